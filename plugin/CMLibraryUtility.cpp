/*
 * Keeps one library manager and one system library in file-wide pointers and hands them out on
 * demand. Both accessors run Initialize first, so a caller needs no set-up call, but either
 * pointer can still come back null. Once the system library is known, Initialize returns at once;
 * until then each call searches again with the manager already started. Uninitialize clears the
 * shared state, and the next access starts over.
 */
#include "CMLibraryUtility.h"

namespace kiv {
namespace {

using brunvale::platform::assets::IAssetLibrary;
using brunvale::platform::assets::IAssetLibraryManager;

// The library entries' kind of the system library.
constexpr std::int32_t kSystemLibraryKind = 9;

IAssetLibraryManager* gManager = nullptr;
IAssetLibrary* gSystemLibrary = nullptr;
// Whether gSystemLibrary was opened here (a library found open belongs to whoever opened it).
bool gOpenedHere = false;

// Before the last search path (at the start of an empty list), once.
void placeSearchPath(IAssetLibraryManager& manager, const std::wstring& folder)
{
    const std::size_t count = manager.SearchPathCount();
    for (std::size_t i = 0; i < count; ++i)
        if (manager.SearchPathAt(i) == folder) return;
    manager.InsertSearchPath(count > 0 ? count - 1 : 0, folder);
}

} // namespace

void CMLibraryUtility::Initialize()
{
    if (gSystemLibrary != nullptr) return;
    if (gManager == nullptr) {
        gManager = brunvale::platform::assets::GetIAssetLibraryManager();
        if (gManager == nullptr) return;
        gManager->Startup();
    }
    if (IAssetLibrary* open = gManager->FindLibrary(IAssetLibraryManager::kSystemLibraryIdentifier)) {
        gSystemLibrary = open;
        gOpenedHere = false;
        return;
    }
    std::wstring path;
    bool found = false;
    const std::size_t entries = gManager->LibraryEntryCount();
    for (std::size_t i = 0; i < entries; ++i) {
        if (gManager->LibraryEntryKind(i) != kSystemLibraryKind || !gManager->LibraryEntryPath(i, path)) continue;
        // The first entry of the right kind that has a path ends the search even when opening it
        // fails; gSystemLibrary then stays null and the next call tries again.
        gSystemLibrary = gManager->OpenLibrary(path);
        gOpenedHere = gSystemLibrary != nullptr;
        found = true;
        break;
    }
    if (!found) return;
    // For example, "C:/lib/base.abc" gives the folder "C:/lib/base.krm/".
    const std::size_t dot = path.find_last_of(L'.');
    placeSearchPath(*gManager, (dot == std::wstring::npos ? path : path.substr(0, dot)) + L".krm/");
}

const IAssetLibrary* CMLibraryUtility::Library()
{
    Initialize();
    return gSystemLibrary;
}

IAssetLibraryManager* CMLibraryUtility::Manager()
{
    Initialize();
    return gManager;
}

void CMLibraryUtility::Uninitialize()
{
    if (gManager != nullptr) {
        // The release goes through the manager, so it has to come before Shutdown.
        if (gSystemLibrary != nullptr && gOpenedHere) gManager->ReleaseLibrary(gSystemLibrary);
        gManager->Shutdown();
    }
    gManager = nullptr;
    gSystemLibrary = nullptr;
    gOpenedHere = false;
}

} // namespace kiv
