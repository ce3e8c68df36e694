// The camera manipulator and the scene processors (external-reference copy, its user-library
// form, shader dependencies).
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzCameraManipulator : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCameraManipulator, KrzObject)
};

// A walk over the members of a collection (the source objects of its root property): begin, each
// member handed to HandleObject, end. The walk is one level deep; a processor that wants nested
// collections applies itself to them from its HandleObject.
class KrzProcessor : public KrzObject {
    KRZ_OBJECT_CLASS(KrzProcessor, KrzObject)

    // BeginCollection; when it agrees, HandleCollection, then EndCollection (its answer ignored).
    // The result of HandleCollection, false when BeginCollection refused. The collection must exist.
    bool ApplyToCollection(KrzObject* collection) noexcept;
    // Exactly HandleObject.
    bool ApplyToObject(KrzObject* object) noexcept { return HandleObject(object); }

    virtual bool BeginCollection(KrzObject* /*collection*/) noexcept { return true; }
    virtual bool EndCollection(KrzObject* /*collection*/) noexcept { return true; }
    virtual bool HandleObject(KrzObject* /*object*/) noexcept { return false; }
    // Counts the members once, then hands each to HandleObject by index (their answers ignored),
    // stopping at the first index that yields none; true.
    virtual bool HandleCollection(KrzObject* collection) noexcept;
};

class KrzProcessorXRefCopy : public KrzProcessor {
    KRZ_OBJECT_CLASS(KrzProcessorXRefCopy, KrzProcessor)
};

class KrzProcessorXRefCopyUserLibrary : public KrzProcessorXRefCopy {
    KRZ_OBJECT_CLASS(KrzProcessorXRefCopyUserLibrary, KrzProcessorXRefCopy)
};

class KrzProcessorShaderDependency : public KrzProcessor {
    KRZ_OBJECT_CLASS(KrzProcessorShaderDependency, KrzProcessor)
};

} // namespace krzsdk
