// KrzNotificationLog: the per-manager log of notifications about a scene (bind poses, skins,
// missing plug-in extensions ...). Made on demand by Create, which stores it in the manager;
// Destroy (run by the manager's end) clears the manager's pointer again. An entry is made once per
// id and collects detail texts, each distinct text once, in the order they came.
#pragma once

#include <cstdint>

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
    int GetEntryCount() const noexcept;
    // The manager's emitter, given by the manager whenever it installs one; not owned.
    KrzMessageEmitter* GetMessageEmitter() const noexcept { return mEmitter; }
    void SetMessageEmitter(KrzMessageEmitter* emitter) noexcept { mEmitter = emitter; }

    // Makes entry `id` with its texts and level; an id already present keeps its first texts.
    // False only when the entry cannot be stored.
    bool AddEntry(std::int32_t id, const char* title, const char* description, std::int32_t level) noexcept;
    // Appends the text to entry `id` unless that entry already holds the same text (byte-wise).
    // False for an unknown id, or when the text cannot be stored.
    bool AddDetail(std::int32_t id, const char* text) noexcept;

    // Entry queries by id: false, null, 0 or -1 for an unknown id or a detail index out of range.
    bool HasEntry(std::int32_t id) const noexcept;
    const char* GetEntryTitle(std::int32_t id) const noexcept;
    const char* GetEntryDescription(std::int32_t id) const noexcept;
    std::int32_t GetEntryLevel(std::int32_t id) const noexcept;
    int GetDetailCount(std::int32_t id) const noexcept;
    const char* GetDetail(std::int32_t id, int index) const noexcept;

    KrzNotificationLog(const KrzNotificationLog&) = delete;
    KrzNotificationLog& operator=(const KrzNotificationLog&) = delete;

private:
    struct Entries;

    explicit KrzNotificationLog(KrzManager* manager) noexcept : mManager(manager) {}
    ~KrzNotificationLog();

    KrzManager* mManager;
    Entries* mEntries = nullptr;
    KrzMessageEmitter* mEmitter = nullptr;
};

} // namespace krzsdk
