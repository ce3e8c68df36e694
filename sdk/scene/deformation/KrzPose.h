// KrzPose (bind and rest poses) and KrzCharacterPose. The manager destroys character poses with
// the fast-destroy switch on, so their owned sources survive them.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzPose : public KrzObject {
    KRZ_OBJECT_CLASS(KrzPose, KrzObject)
};

class KrzCharacterPose : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCharacterPose, KrzObject)
};

} // namespace krzsdk
