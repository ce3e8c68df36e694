// Scene steps the polygon-model readers and writers share: the turn between a geometry's material
// and texture connections and its layer elements (run after a read and around a write), and the
// entry 7 detail texts of the manager's notification log.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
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

// The outcome of a read or write, so that no false answer goes without a reason: memory that ran
// short since the mark fails it as out of memory (also an answer that was true, for something was
// left out); another false answer with no error recorded yet gives `code` with `message` and the
// file name in place of its "%s".
bool KrzPolyModelOutcome(bool result, KrzStatus* status, const KrzAllocationMark& memory, KrzStatusCode code,
                         const char* message, const char* fileName) noexcept;

} // namespace krzsdk
