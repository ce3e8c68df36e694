// The per-manager record behind KrzManager: its file-type class map, external-reference manager,
// the three built-in libraries, the plug-in loader list, the blocks of its connection points and
// records, its poses and the I/O layer's prepared option tree.
#pragma once

#include "foundation/KrzArray.h"
#include "objects/KrzConnectionPoint.h"
#include "objects/KrzManager.h"
#include "objects/detail/KrzPropertyDefinition.h"
#include "objects/detail/KrzSmallBlockPool.h"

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
    // Points of the manager's objects and their views: a scene holds two per node, and freeing
    // them one by one through the C library costs most of a large teardown.
    detail::KrzSmallBlockPool pointBlocks{sizeof(KrzConnectionPoint)};
    detail::KrzSmallBlockPool recordBlocks{sizeof(KrzPropertyConnectionRecord)};
    KrzManager::ObjectList poses;
    void* ioSettingsPrototype = nullptr;
    void (*releaseIOSettingsPrototype)(void*) noexcept = nullptr;
};

} // namespace krzsdk
