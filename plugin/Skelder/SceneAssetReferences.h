// SceneAssetReferences: the material-library assets a scene file stores for its objects. A stored
// library is the blob property of an asset-reference object connected to the scene, and every
// object that uses one of its assets carries the asset's reference identifier in a text property
// "YmraAssetReferenceID". Load reads the newest stored version it finds (the kind of the
// reference library's entry gives the newest to try; older versions use other names), rewrites
// the assets' "qsv:?asset=/" paths into the scene's ".krm" media folder and indexes the assets by
// reference identifier; Find looks them up. Save stores the assets attached to the scene's objects
// (AttachAsset) the other way round, in the reference library's version and in version 1. Each
// attempt goes through a temporary "YmraAssets_" ... ".ymralib" file that is removed again on every
// path. One object serves one scene read or write on the caller's thread.
#pragma once

#include "ymraassetapi/AssetApi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace krzsdk {
class KrzManager;
class KrzObject;
class KrzScene;
} // namespace krzsdk

class QSVMemStream;

class SceneAssetReferences {
public:
    static constexpr const char* kReferenceIdProperty = "YmraAssetReferenceID";
    static constexpr const char* kNameSpacePrefix = "YmraAsset";
    // The library whose entry's kind is the newest stored version.
    static constexpr const wchar_t* kReferenceLibraryIdentifier = L"3c7e9b21-6d4f-4a8e-b5c2-0f1a9d8e7b64";

    // On the scene SDK's default manager and the process's asset library manager.
    SceneAssetReferences();
    // Releases every indexed asset, every asset handed to the writer and the writer.
    ~SceneAssetReferences();
    SceneAssetReferences(const SceneAssetReferences&) = delete;
    SceneAssetReferences& operator=(const SceneAssetReferences&) = delete;

    // Whether one stored version was loaded.
    bool Load(krzsdk::KrzScene* scene);
    // The asset of a reference identifier, or null; the object keeps it.
    brunvale::platform::assets::IAssetInstance* Find(const qsv::IString& identifier) const;
    // Stores the assets of the scene's objects; false for a null scene or a failed write.
    bool Save(krzsdk::KrzScene* scene);

    // The asset an object carries for Save (not owned; null detaches).
    static void AttachAsset(krzsdk::KrzObject& object, brunvale::platform::assets::IAssetInstance* asset);
    static brunvale::platform::assets::IAssetInstance* AttachedAsset(const krzsdk::KrzObject& object);

    // The names in use: the reference object's and its blob property's.
    const char* ReferenceObjectName() const noexcept { return m_objectName; }
    const char* BlobPropertyName() const noexcept { return m_blobName; }
    bool IsLegacy() const noexcept { return m_legacy; }
    const std::wstring& MediaFolder() const noexcept { return m_mediaFolder; }
    std::size_t Size() const noexcept { return m_index.size(); }

private:
    // The names of a stored version; other numbers keep the names in use.
    void SelectNames(std::int64_t version);
    // The reference library's entry kind; false when the library is not open or has no entry.
    bool ReferenceKind(std::int32_t& kind) const;
    bool LoadVersion(krzsdk::KrzObject& reference);
    void RewritePaths(brunvale::platform::assets::IAssetInstance& asset, int depth);
    bool Store();
    krzsdk::KrzObject* FindReferenceObject() const;

    krzsdk::KrzManager* m_manager;
    krzsdk::KrzScene* m_scene = nullptr;
    brunvale::platform::assets::IAssetLibraryManager* m_assets;
    const char* m_objectName;
    const char* m_blobName;
    const char* m_referenceIdName = kReferenceIdProperty;
    std::map<qsv::UTF8String, brunvale::platform::assets::IAssetInstance*> m_index;
    brunvale::platform::assets::IAssetLibrary* m_loading = nullptr;
    bool m_legacy = false;
    std::wstring m_mediaFolder;
    brunvale::platform::assets::IAssetWriter* m_writer = nullptr;
    std::vector<brunvale::platform::assets::IAssetInstance*> m_written;
};
