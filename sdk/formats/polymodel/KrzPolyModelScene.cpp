// Scene steps shared by the polygon-model readers and writers.
#include "formats/polymodel/KrzPolyModelScene.h"

#include "objects/KrzManager.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

void KrzPolyModelElementsToConnections(KrzScene* scene) noexcept
{
    if (scene == nullptr) return;
    KrzLayerMaterialConverter converter(scene->GetManager());
    converter.LayerElementsToConnections(scene);
}

void KrzPolyModelConnectionsToElements(KrzScene* scene) noexcept
{
    if (scene == nullptr) return;
    KrzLayerMaterialConverter converter(scene->GetManager());
    converter.ConnectionsToLayerElements(scene);
}

void KrzPolyModelAddFileDetail(KrzManager* manager, const char* text) noexcept
{
    KrzNotificationLog* log = manager != nullptr ? manager->GetNotificationLog() : nullptr;
    if (log != nullptr && text != nullptr) log->AddDetail(KrzNotificationLog::ReadingOrWritingFile, text);
}

} // namespace krzsdk
