// The vertex-cache deformer: its four properties and the cache link.
#include "scene/attributes/KrzVertexCacheDeformer.h"

#include "components/cache/KrzCache.h"
#include "objects/KrzTextList.h"
#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

// Adds four properties to those of KrzDeformer and keeps the cache as a source connection of the
// root property rather than in a member. Copy runs the base copy first and then passes the other's
// GetCache result to SetCache, which clears old cache sources before it connects the new one.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzVertexCacheDeformer)

void KrzVertexCacheDeformer::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzDeformer::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    static const char* const channelTypes[] = {"Positions", "Normals", "UVs", "UserDefined"};
    ChannelName = declare.Add("ChannelName", KrzBuiltInDataType::KString, KrzString());
    Active = declare.Add("Active", KrzBuiltInDataType::Bool, true);
    CacheSet = declare.Add("CacheSet", KrzBuiltInDataType::KString, KrzString("KrzCacheExport"));
    ChannelTypeProperty = declare.AddEnum("ChannelType", Positions, channelTypes, 4);
}

KrzObject& KrzVertexCacheDeformer::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzDeformer::Copy(other);
    // SetCache ignores null, so this call disconnects nothing when the other deformer has no
    // cache.
    SetCache(static_cast<const KrzVertexCacheDeformer&>(other).GetCache());
    return *this;
}

KrzTextList& KrzVertexCacheDeformer::GetTypeWords(KrzTextList& list) const noexcept
{
    list.Clear();
    list.Add("Deformer");
    return list;
}

void KrzVertexCacheDeformer::SetCache(KrzCache* cache) noexcept
{
    if (!cache) return;
    KrzProperty root = GetRootProperty();
    while (KrzObject* old = GetSrcObject(KrzCache::ClassId, 0)) {
        // After a failed disconnect GetSrcObject would return the same cache again, so without
        // this break the loop would not end.
        if (!root.DisconnectSourceObject(old)) break;
    }
    root.ConnectSourceObject(cache);
}

KrzCache* KrzVertexCacheDeformer::GetCache() const noexcept
{
    return static_cast<KrzCache*>(GetSrcObject(KrzCache::ClassId, 0));
}

} // namespace krzsdk
