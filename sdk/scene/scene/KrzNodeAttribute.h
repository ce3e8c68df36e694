// KrzNodeAttribute: what a node is (camera, light, geometry ...); cameras, stereo cameras and
// camera switchers.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzNodeAttribute : public KrzObject {
    KRZ_OBJECT_CLASS(KrzNodeAttribute, KrzObject)
};

class KrzCamera : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzCamera, KrzNodeAttribute)
};

class KrzCameraStereo : public KrzCamera {
    KRZ_OBJECT_CLASS(KrzCameraStereo, KrzCamera)
};

class KrzCameraSwitcher : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzCameraSwitcher, KrzNodeAttribute)
};

} // namespace krzsdk
