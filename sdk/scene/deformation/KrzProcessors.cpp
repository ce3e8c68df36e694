// Class ids, allocate and create functions of the classes in KrzProcessors.h.
#include "scene/deformation/KrzProcessors.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzCameraManipulator)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessor)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorXRefCopy)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorXRefCopyUserLibrary)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProcessorShaderDependency)

} // namespace krzsdk
