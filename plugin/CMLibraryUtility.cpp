#include "CMLibraryUtility.h"

namespace kiv {
namespace {

using brunvale::platform::assets::IAssetLibrary;
using brunvale::platform::assets::IAssetLibraryManager;

IAssetLibraryManager* gManager = nullptr;
IAssetLibrary* gSystemLibrary = nullptr;

// The system library's identifier in the asset library.
constexpr const wchar_t* kSystemLibraryIdentifier = L"system";

} // namespace

void CMLibraryUtility::Initialize()
{
    if (gSystemLibrary != nullptr) return;
    if (gManager == nullptr) {
        gManager = brunvale::platform::assets::GetIAssetLibraryManager();
        gManager->Startup();
    }
    gSystemLibrary = gManager->FindLibrary(kSystemLibraryIdentifier);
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
    if (gManager != nullptr) gManager->Shutdown();
    gManager = nullptr;
    gSystemLibrary = nullptr;
}

} // namespace kiv
