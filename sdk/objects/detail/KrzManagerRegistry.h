// The per-manager record behind KrzManager: its file-type class map, external-reference manager,
// the three built-in libraries and the plug-in loader list.
#pragma once

#include "foundation/KrzArray.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzManager.h"

namespace krzsdk {

class KrzLibrary;

struct KrzManager::Registry {
    KrzFileTypeClassMap fileTypeMap;
    KrzXRefManager xrefManager;
    KrzLibrary* rootLibrary = nullptr;
    KrzLibrary* systemLibrary = nullptr;
    KrzLibrary* userLibrary = nullptr;
    KrzArray<void*> pluginLoaders;
};

} // namespace krzsdk
