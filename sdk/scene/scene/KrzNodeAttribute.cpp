// Class ids, allocate and create functions of the classes in KrzNodeAttribute.h.
#include "scene/scene/KrzNodeAttribute.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzNodeAttribute)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCamera)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCameraStereo)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCameraSwitcher)

} // namespace krzsdk
