/*
 * Passes the scene to a converter that is built for each call and destroyed at its end, so nothing
 * is carried from one direction to the other.
 */
#include "formats/polymodel/3ds/Krz3dsMaterialPass.h"

#include "scene/scene/KrzLayerMaterialConverter.h"

namespace krzsdk {

void Krz3dsConnectionsToLayerElements(KrzManager* manager, KrzScene* scene) noexcept
{
    KrzLayerMaterialConverter converter(manager);
    converter.ConnectionsToLayerElements(scene);
}

void Krz3dsLayerElementsToConnections(KrzManager* manager, KrzScene* scene) noexcept
{
    KrzLayerMaterialConverter converter(manager);
    converter.LayerElementsToConnections(scene);
}

} // namespace krzsdk
