// Class ids, allocate and create functions of the classes in KrzConstraints.h.
#include "scene/deformation/KrzConstraints.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzControlSetPlug)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraint)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintAim)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintParent)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintPosition)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintRotation)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintScale)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCharacter)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintSingleChainIK)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzConstraintCustom)

} // namespace krzsdk
