// KrzNotificationLog: the per-manager log of notifications about a scene (bind poses, skins ...).
// Made on demand by Create, which stores it in the manager; Destroy (run by the manager's end)
// clears the manager's pointer again.
#pragma once

namespace krzsdk {

class KrzManager;
class KrzMessageEmitter;

class KrzNotificationLog {
public:
    // The manager's log, made when it has none; null for a null manager or when memory is short.
    static KrzNotificationLog* Create(KrzManager* manager) noexcept;
    // Destroys the manager's log, if any, and clears the manager's pointer.
    static void Destroy(KrzManager* manager) noexcept;

    KrzManager* GetManager() const noexcept { return mManager; }
    int GetEntryCount() const noexcept { return mEntryCount; }
    // The manager's emitter, given by the manager whenever it installs one; not owned.
    KrzMessageEmitter* GetMessageEmitter() const noexcept { return mEmitter; }
    void SetMessageEmitter(KrzMessageEmitter* emitter) noexcept { mEmitter = emitter; }

    KrzNotificationLog(const KrzNotificationLog&) = delete;
    KrzNotificationLog& operator=(const KrzNotificationLog&) = delete;

private:
    explicit KrzNotificationLog(KrzManager* manager) noexcept : mManager(manager) {}
    ~KrzNotificationLog() = default;

    KrzManager* mManager;
    int mEntryCount = 0;
    KrzMessageEmitter* mEmitter = nullptr;
};

} // namespace krzsdk
