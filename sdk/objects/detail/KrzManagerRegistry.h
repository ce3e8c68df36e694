// The per-manager record behind KrzManager: its file-type class map, external-reference manager,
// the three built-in libraries and the plug-in loader list.
#pragma once

#include "foundation/KrzArray.h"
#include "objects/KrzManager.h"

namespace krzsdk {

class KrzLibrary;
class KrzPluginContainer;
class KrzXRefManager;

struct KrzManager::Registry {
    KrzFileTypeClassMap fileTypeMap;
    KrzXRefManager* xrefManager = nullptr;  // made and released through the assembly unit
    KrzLibrary* rootLibrary = nullptr;
    KrzLibrary* systemLibrary = nullptr;
    KrzLibrary* userLibrary = nullptr;
    KrzArray<KrzPluginContainer*> pluginLoaders;  // owned, in loading order
};

} // namespace krzsdk
