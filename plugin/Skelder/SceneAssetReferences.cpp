#include "Skelder/SceneAssetReferences.h"

#include "objects/KrzManager.h"

SceneAssetReferences::SceneAssetReferences()
    : m_manager(krzsdk::KrzManager::GetDefaultManager()), m_assets(brunvale::platform::assets::GetIAssetLibraryManager())
{
}

bool SceneAssetReferences::Load(krzsdk::KrzScene* scene)
{
    m_scene = scene;
    return false;
}

brunvale::platform::assets::IAssetInstance* SceneAssetReferences::Find(const std::string& /*identifier*/) const
{
    return nullptr;
}
