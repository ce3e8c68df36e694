#include "formats/polymodel/3ds/Krz3dsMaterialPass.h"

#if __has_include("scene/scene/KrzLayerMaterialConverter.h")
#include "scene/scene/KrzLayerMaterialConverter.h"
#define KRZ_3DS_HAS_MATERIAL_CONVERTER 1
#endif

namespace krzsdk {

void Krz3dsConnectionsToLayerElements(KrzManager* manager, KrzScene* scene) noexcept
{
#ifdef KRZ_3DS_HAS_MATERIAL_CONVERTER
    KrzLayerMaterialConverter converter(manager);
    converter.ConnectionsToLayerElements(scene);
#else
    (void)manager;
    (void)scene;
#endif
}

void Krz3dsLayerElementsToConnections(KrzManager* manager, KrzScene* scene) noexcept
{
#ifdef KRZ_3DS_HAS_MATERIAL_CONVERTER
    KrzLayerMaterialConverter converter(manager);
    converter.LayerElementsToConnections(scene);
#else
    (void)manager;
    (void)scene;
#endif
}

} // namespace krzsdk
