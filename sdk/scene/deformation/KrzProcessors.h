// The camera manipulator and the scene processors (external-reference copy, its user-library
// form, shader dependencies).
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzCameraManipulator : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCameraManipulator, KrzObject)
};

class KrzProcessor : public KrzObject {
    KRZ_OBJECT_CLASS(KrzProcessor, KrzObject)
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
