// The scene walker's material records: one host effect and texture transform per material of a
// mesh node. Materials that name a stored asset ("YmraAssetReferenceID") take precedence: each is
// looked up in the scene's asset references and translated by the graphics system's asset
// translator into a material instance, which is read back into an effect (colours, opacity,
// glossiness, the base texture and a bump map found among the asset's properties). A node without
// asset references uses its plain surface materials (kiv::KivSurfaceMaterialTranslator). Records
// made from an asset are cached per asset for the loader's life, so an asset used by many nodes is
// translated once. Problems become load flags (2 unresolved, 4 image paths, 8 incomplete) and log
// lines, never a stopped load.
#pragma once

#include "KivSurfaceMaterialTranslator.h"

#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/Mat.h"
#include "TpxDevices/Devices.h"
#include "ymraassetapi/AssetApi.h"

#include <map>
#include <string>
#include <vector>

namespace krzsdk {
class KrzNode;
} // namespace krzsdk

class GlimmetTranslatorWrapper;
class SceneAssetReferences;

struct SkelderMaterialRecord {
    kiv::EffectDefinition effect;
    kiv::Mat<4, float> textureTransform;
};

struct SkelderMaterialCache {
    // Records made from assets, by asset.
    std::map<const brunvale::platform::assets::IAssetInstance*, SkelderMaterialRecord> records;
    // The "krz_" ".dds" files written for base textures that exist only in memory; their owner
    // removes them once the effects that name them are done with.
    std::vector<std::wstring> temporaryFiles;
    void clear()
    {
        records.clear();
        temporaryFiles.clear();
    }
};

// Fills `records` (emptied first) with the node's material records and returns load flags: 8 for a
// node without materials, a missing surface material or an asset the translator cannot translate,
// 2 for an asset reference without asset or an asset of another kind than a basic material, 4
// when the translation left image paths unresolved.
int convertNodeMaterials(krzsdk::KrzNode* node, const SceneAssetReferences* references,
                         GlimmetTranslatorWrapper* translator, const kiv::EffectDefinition& defaultMaterial,
                         SkelderMaterialCache& materialCache, kiv::KrzTextureCache* textureCache,
                         std::vector<SkelderMaterialRecord>& records);

// One asset's record (from the cache when it is there); returns load flags.
int translateMaterial(brunvale::platform::assets::IAssetInstance& asset, GlimmetTranslatorWrapper* translator,
                      const kiv::EffectDefinition& defaultMaterial, SkelderMaterialCache& materialCache,
                      SkelderMaterialRecord& record);

// The effect of a basic material instance and, through `textureTransform`, its base texture's
// transform. A base texture held only in memory is saved to a temporary "krz_" ".dds" file, whose
// name is added to `temporaryFiles` when given.
kiv::EffectDefinition effectFromMaterialInstance(const Tpx::Devices::BasicMaterialEffectInstance& material,
                                                 kiv::Mat<4, float>& textureTransform,
                                                 std::vector<std::wstring>* temporaryFiles = nullptr);

// The bump map of an asset: the path list of the first "_bump_map" property's connected asset
// ("unifiedbitmap_Bitmap"), its last named entry resolved through the asset library's search paths
// (once more with a leading "." as "../"). False when the asset has none; `path` is empty when
// neither resolution succeeded.
bool findBumpMapPath(brunvale::platform::assets::IAssetInstance& asset, std::wstring& path);
