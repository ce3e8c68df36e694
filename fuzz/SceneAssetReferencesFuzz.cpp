// Untrusted bytes as the stored asset library of a scene (the blob of its version 3 reference
// object), loaded through SceneAssetReferences::Load with a reference library of kind 3 and objects
// naming the references "a", "b" and "c". Fails when the load leaves a temporary file behind, keeps
// a library open or an asset alive after the references are gone, or rewrites a stored path into
// the media folder that climbs out of it.
#include "KrzFuzzSeeds.h"

#include "Skelder/SceneAssetReferences.h"

#include "Quv_Platform/StringUtils.h"
#include "ymraassetapi/AssetApi.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzSystem.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;
namespace assets = brunvale::platform::assets;
using namespace krzsdk;

namespace {

// The scratch folder of this process. The process id in its name, as in sceneassetsfuzz_42, keeps
// parallel runs out of each other's files, which the test for an empty tmp folder needs.
struct Folder {
    fs::path path;
    Folder()
    {
        path = fs::temp_directory_path() / ("sceneassetsfuzz_" + std::to_string(::getpid()));
        std::error_code error;
        fs::create_directories(path / "tmp", error);
    }
    ~Folder()
    {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the process.
        std::error_code error;
        fs::remove_all(path, error);
    }
};

const Folder& Work()
{
    // Made on first use and removed at normal exit. An abort runs no destructors, so the folder of
    // a failed run stays on disk.
    static const Folder folder;
    return folder;
}

// Writes and opens an empty reference library and a materials library with one asset, Brick. Both
// stay open for the whole run and so belong to the counts each input starts from. Any failure
// aborts, since the inputs would otherwise run without them.
void OpenLibraries()
{
    assets::IAssetLibraryManager* manager = assets::GetIAssetLibraryManager();
    const std::wstring reference = kiv::Utf8ToW((Work().path / "reference.ymralib").string());
    const std::wstring materials = kiv::Utf8ToW((Work().path / "materials.ymralib").string());
    auto* brick = new assets::AssetInstance(L"Brick", L"", L"material");
    brick->AddProperty(L"maps", 4);
    const bool written = assets::WriteLibraryFile(reference, SceneAssetReferences::kReferenceLibraryIdentifier, {}) &&
                         assets::WriteLibraryFile(materials, L"fuzz-materials", {brick});
    // Gives up the reference held since new; the library file is already written by then.
    brick->Release();
    manager->AddLibraryEntry(reference, 3);
    manager->AddLibraryEntry(materials, 5);
    if (!written || manager->OpenLibrary(reference) == nullptr || manager->OpenLibrary(materials) == nullptr) std::abort();
}

// Whether a path in the media folder climbs out of it.
bool Climbs(const std::wstring& path)
{
    // The first two forms are looked for anywhere, the third only at the end: "/../b.png" and
    // "/a/.." climb, "/a..b.png" does not. The size test keeps size() - 3 from wrapping around on
    // short paths.
    return path.find(L"/../") != std::wstring::npos || path.find(L"\\..") != std::wstring::npos ||
           (path.size() >= 3 && path.compare(path.size() - 3, 3, L"/..") == 0);
}

// Looks at the asset's own paths, then follows its connected assets. The caller keeps its
// reference to the asset passed in.
void CheckPaths(assets::IAssetInstance& asset, const std::wstring& media, int depth)
{
    for (std::size_t p = 0; p < asset.PropertyCount(); ++p) {
        assets::IProperty* property = asset.PropertyAt(p);
        // The cast gives null for a property whose value holds no paths, and such a property is
        // passed over.
        if (const auto* uris = dynamic_cast<const assets::IProperty::IUriValue*>(property->Value())) {
            for (std::size_t i = 0; i < uris->Count(); ++i) {
                const std::wstring uri = uris->Get(i);
                // The part handed on keeps its leading slash, so a ".." right after the media
                // folder is seen as "/../". An empty media folder is left out, as every path
                // starting with a slash would otherwise count as inside it.
                if (!media.empty() && uri.rfind(media + L"/", 0) == 0 && Climbs(uri.substr(media.size()))) std::abort();
            }
        }
        // Ends the descent on very deep or circular connections; the asset's own paths are still
        // checked at the last level.
        if (depth > 80) continue;
        for (std::size_t c = 0; c < property->ConnectedAssetCount(); ++c) {
            assets::IAssetInstance* connected = property->ConnectedAsset(c);
            CheckPaths(*connected, media, depth + 1);
            // Each connected asset fetched here must be released, or the count of live assets
            // would not return to its starting value.
            connected->Release();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string lib = R"("libraries":[{"path":"/elsewhere/materials.ymralib","identifier":"fuzz-materials"}])";
    krzfuzz::WriteTextSeedsIfAsked({
        R"({"format":"ymraassets","identifier":"s","options":[0,0,0,0,1,0,1],)" + lib +
            R"(,"assets":[{"reference":"a","asset":"Brick","library":"fuzz-materials","libraryIndex":0,"type":"material","properties":[{"id":"maps","type":4,"values":["qsv:?asset=/tex/a.png","qsv:?asset=/../b.png"]}]}]})",
        R"({"format":"ymraassets","identifier":"s","assets":[{"reference":"b","asset":"Lamp","type":"light","properties":[{"id":"power","type":7,"values":[1.5],"unit":8193},{"id":"map","type":3,"connected":[{"asset":"Bitmap","properties":[{"id":"unifiedbitmap_Bitmap","type":4,"values":["qsv:?asset=\\x.png"]}]}]}]},{"reference":"c","asset":"Sky","type":"environment"}]})",
        R"({"format":"ymraassets","identifier":"s","libraries":[{"path":"","identifier":"gone"}],"assets":[{"reference":"a","asset":"Brick","libraryIndex":0}]})",
    });
    KrzManager::Create();  // the default manager of the run
    // The per-input check looks into this folder, so the temporary path has to point there before
    // the first load.
    if (!KrzSetTempPath((Work().path / "tmp").string().c_str())) std::abort();
    OpenLibraries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KrzManager* manager = KrzManager::GetDefaultManager();
    assets::IAssetLibraryManager* library = assets::GetIAssetLibraryManager();
    // Both counts are taken before anything is loaded and compared at the end.
    const std::size_t open = library->OpenLibraryCount();
    const std::int64_t live = assets::AssetInstance::LiveCount();
    // One scene serves the run, emptied after each input: making one costs several times the load.
    static KrzScene* const scene = KrzScene::Create(manager, "scene");
    if (scene == nullptr) return 0;
    scene->GetDocumentInfo()->SrcDocumentUrl.SetString(KrzString((Work().path / "scene.krz").string().c_str()));
    KrzObject* stored = KrzObject::Create(manager, "YmraAssetReferencesVersion3.0");
    KrzProperty::Create(stored, KrzManager::GetDataTypeFromName("Blob"), "YmraAssetReferencesBlobVersion3.0", "")
        .SetBlob(KrzBlob(data, static_cast<std::int32_t>(size)));
    scene->GetRootProperty().ConnectSourceObject(stored);
    // The size must match the number of ids in the loop below, which fills the array by position.
    KrzObject* users[3] = {};
    int made = 0;
    for (const char* id : {"a", "b", "c"}) {
        KrzObject* user = KrzObject::Create(manager, id);
        users[made++] = user;
        KrzProperty::Create(user, KrzManager::GetDataTypeFromName("KString"), SceneAssetReferences::kReferenceIdProperty, "")
            .SetString(KrzString(id));
        scene->GetRootProperty().ConnectSourceObject(user);
    }
    {
        // The block ends the life of the references before the scene is taken apart and the counts
        // are compared; what they hold must be given back by then.
        SceneAssetReferences references;
        references.Load(scene);
        for (const char* id : {"a", "b", "c"})
            if (assets::IAssetInstance* asset = references.Find(qsv::UTF8String(id))) CheckPaths(*asset, references.MediaFolder(), 0);
    }
    // The scene is used again for the next input, so objects left in it would be found by the next
    // load.
    for (KrzObject* user : users) user->Destroy();
    stored->Destroy();
    scene->Clear();
    std::error_code error;
    if (!fs::is_empty(Work().path / "tmp", error) || error) std::abort();
    // Compared for inequality, so closing or releasing too much fails just as a leak does.
    if (library->OpenLibraryCount() != open || assets::AssetInstance::LiveCount() != live) std::abort();
    return 0;
}
