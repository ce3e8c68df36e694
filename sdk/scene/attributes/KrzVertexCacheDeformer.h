// KrzVertexCacheDeformer: the deformer that ties its geometry to one channel of a point cache. The
// cache is its first KrzCache source, shared, never owned; "ChannelName", "Active", "CacheSet"
// and "ChannelType" name the cache set and the channel and say what the channel carries.
#pragma once

#include "scene/deformation/KrzDeformers.h"

namespace krzsdk {

class KrzCache;

class KrzVertexCacheDeformer : public KrzDeformer {
    KRZ_OBJECT_CLASS(KrzVertexCacheDeformer, KrzDeformer)

    // What the channel carries ("ChannelType" items).
    enum ChannelType : std::int32_t { Positions = 0, Normals = 1, UVs = 2, UserDefined = 3 };

    std::int32_t GetDeformerType() const noexcept override { return TypeVertexCache; }
    // Same class only: the property values, then the other's cache (both then share it).
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    // Nothing for null; otherwise every cache source is replaced by `cache`.
    void SetCache(KrzCache* cache) noexcept;
    // The first cache source, or null.
    KrzCache* GetCache() const noexcept;

    KrzProperty Active;
    KrzProperty ChannelName;
    KrzProperty CacheSet;
    KrzProperty ChannelTypeProperty;
};

} // namespace krzsdk
