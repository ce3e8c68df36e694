// Scene steps the polygon-model readers and writers share: the turn between a geometry's material
// and texture connections and its layer elements (run after a read and around a write), and the
// entry 7 detail texts of the manager's notification log.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzManager;
class KrzScene;

// The object as a T when its class is T or derives from it, else null.
template <typename T>
T* KrzPolyModelCast(KrzObject* object) noexcept
{
    return object != nullptr && object->IsA(T::ClassId) ? static_cast<T*>(object) : nullptr;
}

// Layer-element materials and textures of every geometry become connections.
void KrzPolyModelElementsToConnections(KrzScene* scene) noexcept;
// Connected materials and textures of every geometry are written into its layer elements.
void KrzPolyModelConnectionsToElements(KrzScene* scene) noexcept;
// Adds a detail text to entry 7 ("Reading or writing file.") when the manager has a log.
void KrzPolyModelAddFileDetail(KrzManager* manager, const char* text) noexcept;

} // namespace krzsdk
