#include "Skelder/SkelderMaterials.h"

#include "Skelder/SceneAssetReferences.h"

#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <string>

int convertNodeMaterials(krzsdk::KrzNode* node, const SceneAssetReferences* references,
                         GlimmetTranslatorWrapper* /*translator*/, const kiv::EffectDefinition& /*defaultMaterial*/,
                         SkelderMaterialCache& /*materialCache*/, kiv::KrzTextureCache* textureCache,
                         std::vector<SkelderMaterialRecord>& records)
{
    using namespace krzsdk;
    records.clear();
    if (node == nullptr) return 8;
    std::vector<std::string> identifiers;
    const KrzProperty root = node->GetRootProperty();
    const int sources = root.GetSourceObjectCountAny();
    for (int i = 0; i < sources; ++i) {
        const KrzObject* object = root.GetSourceObjectAt(i);
        if (object == nullptr) continue;
        const KrzProperty reference = object->FindProperty(SceneAssetReferences::kReferenceIdProperty, true);
        if (reference.IsValid()) identifiers.emplace_back(reference.GetString().Text());
    }
    const std::size_t assets = identifiers.size();
    const std::size_t surfaces = assets == 0 ? static_cast<std::size_t>(node->GetSrcObjectCount(KrzSurfaceMaterial::ClassId)) : 0;
    if (assets + surfaces == 0) return 8;
    int flags = 0;
    records.resize(assets + surfaces);
    brunvale::platform::assets::IAssetLibraryManager* library = brunvale::platform::assets::GetIAssetLibraryManager();
    for (std::size_t i = 0; i < records.size(); ++i) {
        SkelderMaterialRecord& record = records[i];
        if (i < surfaces) {
            KrzObject* object = node->GetSrcObject(KrzSurfaceMaterial::ClassId, static_cast<int>(i));
            if (object == nullptr) {
                flags |= 8;
                continue;
            }
            record.effect = kiv::KivSurfaceMaterialTranslator::TranslateMaterial(
                record.textureTransform, static_cast<KrzSurfaceMaterial*>(object), library, textureCache);
        } else {
            const brunvale::platform::assets::IAssetInstance* asset =
                references != nullptr ? references->Find(identifiers[i - surfaces]) : nullptr;
            // Found assets are translated by the material library road, which this build lacks.
            if (asset == nullptr) flags |= 2;
        }
    }
    return flags;
}
