// Notification log.
#include "scene/deformation/KrzNotificationLog.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"

#include <new>

namespace krzsdk {

KrzNotificationLog* KrzNotificationLog::Create(KrzManager* manager) noexcept
{
    if (!manager) return nullptr;
    if (KrzNotificationLog* existing = manager->GetNotificationLog()) return existing;
    void* memory = KrzMalloc(sizeof(KrzNotificationLog));
    if (!memory) return nullptr;
    auto* log = ::new (memory) KrzNotificationLog(manager);
    manager->SetNotificationLog(log);
    return log;
}

void KrzNotificationLog::Destroy(KrzManager* manager) noexcept
{
    if (!manager) return;
    KrzNotificationLog* log = manager->GetNotificationLog();
    if (!log) return;
    log->~KrzNotificationLog();
    KrzFree(log);
    manager->SetNotificationLog(nullptr);
}

} // namespace krzsdk
