// kiv::CMLibraryUtility: the plug-in's access to the material-asset library: the process's library
// manager, started once, and the system library. No lock of its own: the import road opens it in
// its one-time initialisation. The stand-in asset library knows no library, so the system library
// stays null; callers treat that as an absent material library.
#pragma once

#include "ymraassetapi/AssetApi.h"

namespace kiv {

class CMLibraryUtility {
public:
    // Starts the manager (once) and looks for the system library while it is not known.
    static void Initialize();
    static const brunvale::platform::assets::IAssetLibrary* Library();
    static brunvale::platform::assets::IAssetLibraryManager* Manager();
    // Shuts the manager down and forgets both; a later call opens them again.
    static void Uninitialize();
};

} // namespace kiv
