// kiv::CMLibraryUtility: the plug-in's access to the material-asset library: the process's library
// manager, started once, and the system library (the one open under the system identifier, else
// the first library entry of kind 9, whose media folder — its path up to the last "." with
// ".krm/" — then joins the search paths). No lock of its own: the import road opens it in its
// one-time initialisation, other callers must not race with it.
#pragma once

#include "ymraassetapi/AssetApi.h"

namespace kiv {

class CMLibraryUtility {
public:
    CMLibraryUtility() = default;
    CMLibraryUtility(const CMLibraryUtility&) = default;
    CMLibraryUtility& operator=(const CMLibraryUtility&) = default;
    CMLibraryUtility& operator=(CMLibraryUtility&&) = default;

    // Starts the manager (once) and looks for the system library while it is not known.
    static void Initialize();
    static const brunvale::platform::assets::IAssetLibrary* Library();
    static brunvale::platform::assets::IAssetLibraryManager* Manager();
    // Releases the system library (when this utility opened it), shuts the manager down and
    // forgets both; a later call opens them again.
    static void Uninitialize();
};

} // namespace kiv
