// Node attribute classes: cached effects, LOD groups, nulls, markers, lights, skeletons and
// optical references.
#pragma once

#include "scene/scene/KrzNodeAttribute.h"

namespace krzsdk {

class KrzCachedEffect : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzCachedEffect, KrzNodeAttribute)
};

class KrzLODGroup : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLODGroup, KrzNodeAttribute)
};

class KrzNull : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzNull, KrzNodeAttribute)
};

class KrzMarker : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzMarker, KrzNodeAttribute)
};

class KrzLight : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLight, KrzNodeAttribute)
};

class KrzSkeleton : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzSkeleton, KrzNodeAttribute)
};

class KrzOpticalReference : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzOpticalReference, KrzNodeAttribute)
};

} // namespace krzsdk
