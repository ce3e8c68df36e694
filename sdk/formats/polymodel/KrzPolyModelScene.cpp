// Scene steps shared by the polygon-model readers and writers.
#include "formats/polymodel/KrzPolyModelScene.h"

#include "objects/KrzManager.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

// A null scene is ignored. The converter lives only for this call and works with the scene's own
// manager.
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

// A missing manager, log or text makes this a silent no-op, so callers need not check first.
void KrzPolyModelAddFileDetail(KrzManager* manager, const char* text) noexcept
{
    KrzNotificationLog* log = manager != nullptr ? manager->GetNotificationLog() : nullptr;
    if (log != nullptr && text != nullptr) log->AddDetail(KrzNotificationLog::ReadingOrWritingFile, text);
}

bool KrzPolyModelOutcome(bool result, KrzStatus* status, const KrzAllocationMark& memory, KrzStatusCode code,
                         const char* message, const char* fileName) noexcept
{
    // Tested first, because running out of memory overrides even an error already recorded in the
    // status. The general code below fills only a status that still says success, so a more
    // precise earlier error survives. The status may be null; the returned answer is the same.
    if (KrzAllocationFailedSince(memory)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (!result && status != nullptr && status->code == KrzStatusCode::Success)
        status->SetCode(code, message, fileName != nullptr ? fileName : "");
    return result;
}

} // namespace krzsdk
