// KrzIOSettings: the object that holds the import and export option trees.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzIOSettings : public KrzObject {
    KRZ_OBJECT_CLASS(KrzIOSettings, KrzObject)
};

} // namespace krzsdk
