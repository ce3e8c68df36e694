// Constraints and characters: aim, parent, position, rotation, scale, single-chain IK and custom
// constraints, characters and control-set plugs.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzControlSetPlug : public KrzObject {
    KRZ_OBJECT_CLASS(KrzControlSetPlug, KrzObject)
};

class KrzConstraint : public KrzObject {
    KRZ_OBJECT_CLASS(KrzConstraint, KrzObject)
};

class KrzConstraintAim : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintAim, KrzConstraint)
};

class KrzConstraintParent : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintParent, KrzConstraint)
};

class KrzConstraintPosition : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintPosition, KrzConstraint)
};

class KrzConstraintRotation : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintRotation, KrzConstraint)
};

class KrzConstraintScale : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintScale, KrzConstraint)
};

class KrzCharacter : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzCharacter, KrzConstraint)
};

class KrzConstraintSingleChainIK : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintSingleChainIK, KrzConstraint)
};

class KrzConstraintCustom : public KrzConstraint {
    KRZ_OBJECT_CLASS(KrzConstraintCustom, KrzConstraint)
};

} // namespace krzsdk
