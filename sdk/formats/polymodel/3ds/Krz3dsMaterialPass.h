// The turn of a scene's materials and textures between node connections and layer elements
// around a 3DS read or write: the reader builds layer elements and turns them into connections
// at the end; the writer reads layer elements and turns them back into connections afterwards.
#pragma once

namespace krzsdk {

class KrzManager;
class KrzScene;

void Krz3dsConnectionsToLayerElements(KrzManager* manager, KrzScene* scene) noexcept;
void Krz3dsLayerElementsToConnections(KrzManager* manager, KrzScene* scene) noexcept;

} // namespace krzsdk
