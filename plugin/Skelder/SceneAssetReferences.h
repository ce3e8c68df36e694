// SceneAssetReferences: the material assets a scene file stores for its objects, by reference
// identifier (the "YmraAssetReferenceID" text property of the objects that use them). This first
// form reads no stored asset library: Load finds nothing and every lookup gives null, so the scene
// walker reports asset-referenced materials as unresolved.
#pragma once

#include "ymraassetapi/AssetApi.h"

#include <string>

namespace krzsdk {
class KrzManager;
class KrzScene;
} // namespace krzsdk

class SceneAssetReferences {
public:
    static constexpr const char* kReferenceIdProperty = "YmraAssetReferenceID";

    // On the scene SDK's default manager and the process's asset library manager.
    SceneAssetReferences();
    SceneAssetReferences(const SceneAssetReferences&) = delete;
    SceneAssetReferences& operator=(const SceneAssetReferences&) = delete;

    // Whether a stored version was loaded (never, in this form).
    bool Load(krzsdk::KrzScene* scene);
    // The asset of a reference identifier (UTF-8), or null; the object keeps it.
    brunvale::platform::assets::IAssetInstance* Find(const std::string& identifier) const;

private:
    krzsdk::KrzManager* m_manager;
    krzsdk::KrzScene* m_scene = nullptr;
    brunvale::platform::assets::IAssetLibraryManager* m_assets;
};
