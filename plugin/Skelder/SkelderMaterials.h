// The scene walker's material records: one host effect and texture transform per material of a
// mesh node. Plain surface materials go through kiv::KivSurfaceMaterialTranslator; materials that
// name a stored asset ("YmraAssetReferenceID") are looked up in the scene's asset references, and
// one that is not found counts as not resolved through the material library (flag 2). This first
// form translates no asset: found assets are left to the material library road.
#pragma once

#include "KivSurfaceMaterialTranslator.h"

#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/Mat.h"
#include "ymraassetapi/AssetApi.h"

#include <map>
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

// Records made from assets, by asset (lives as long as the loader).
using SkelderMaterialCache = std::map<const brunvale::platform::assets::IAssetInstance*, SkelderMaterialRecord>;

// Fills `records` (emptied first) with the node's material records; returns load flags: 8 for a
// node without materials or a missing surface material, 2 for an asset reference without asset.
int convertNodeMaterials(krzsdk::KrzNode* node, const SceneAssetReferences* references,
                         GlimmetTranslatorWrapper* translator, const kiv::EffectDefinition& defaultMaterial,
                         SkelderMaterialCache& materialCache, kiv::KrzTextureCache* textureCache,
                         std::vector<SkelderMaterialRecord>& records);
