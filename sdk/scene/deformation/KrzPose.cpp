// Class ids, allocate and create functions of the classes in KrzPose.h.
#include "scene/deformation/KrzPose.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzPose)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCharacterPose)

} // namespace krzsdk
