// Node attribute classes: cached effects, LOD groups, nulls, markers, lights, skeletons and
// optical references.
#pragma once

#include "scene/scene/KrzNodeAttribute.h"

#include <cstdint>

namespace krzsdk {

class KrzCachedEffect : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzCachedEffect, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::CachedEffect; }
};

class KrzLODGroup : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLODGroup, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::LODGroup; }
};

class KrzNull : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzNull, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Null; }
};

class KrzMarker : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzMarker, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Marker; }
};

// Only "FileName" (the light's image file) is declared so far.
class KrzLight : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLight, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Light; }
    void DeclareProperties(bool buildingTemplate) noexcept override;

    KrzProperty FileName;
};

class KrzSkeleton : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzSkeleton, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Skeleton; }

    // The skeleton's type; 0 is told apart from the others by the node range limits.
    std::int32_t GetSkeletonType() const noexcept { return mSkeletonType; }
    void SetSkeletonType(std::int32_t type) noexcept { mSkeletonType = type; }

private:
    std::int32_t mSkeletonType = 0;
};

class KrzOpticalReference : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzOpticalReference, KrzNodeAttribute)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::OpticalReference; }
};

} // namespace krzsdk
