// Class ids, allocate and create functions of the classes in KrzProcessors.h, and the processor walk.
#include "scene/deformation/KrzProcessors.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzCameraManipulator)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessor)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorXRefCopy)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorXRefCopyUserLibrary)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorShaderDependency)

bool KrzProcessor::ApplyToCollection(KrzObject* collection) noexcept
{
    if (!BeginCollection(collection)) return false;
    const bool result = HandleCollection(collection);
    EndCollection(collection);
    return result;
}

bool KrzProcessor::HandleCollection(KrzObject* collection) noexcept
{
    if (collection == nullptr) return true;
    // Counted once: members that HandleObject disconnects shift the later ones down.
    const int count = collection->GetSrcObjectCount(KrzObject::ClassId);
    for (int i = 0; i < count; ++i) {
        KrzObject* member = collection->GetSrcObject(KrzObject::ClassId, i);
        if (member == nullptr) break;
        HandleObject(member);
    }
    return true;
}

} // namespace krzsdk
