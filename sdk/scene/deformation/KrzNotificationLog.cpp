// Notification log.
#include "scene/deformation/KrzNotificationLog.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "objects/KrzManager.h"

#include <new>

namespace krzsdk {

namespace {

struct Entry {
    std::int32_t id = 0;
    std::int32_t level = 0;
    KrzString title;
    KrzString description;
    // Details in arrival order; the set answers "already there" without a walk of the list.
    KrzArray<KrzString*> details;
    KrzRedBlackTree<KrzString> detailSet;

    ~Entry()
    {
        for (int i = 0; i < details.GetCount(); ++i) {
            details[i]->~KrzString();
            KrzFree(details[i]);
        }
        details.Free();
        detailSet.Clear();
    }
};

} // namespace

struct KrzNotificationLog::Entries {
    KrzArray<Entry*> list;
    KrzMap<std::int32_t, Entry*> byId;

    Entry* Find(std::int32_t id) const noexcept
    {
        auto* node = byId.Find(id);
        return node != nullptr ? node->element.value : nullptr;
    }

    ~Entries()
    {
        for (int i = 0; i < list.GetCount(); ++i) {
            list[i]->~Entry();
            KrzFree(list[i]);
        }
        list.Free();
        byId.Clear();
    }
};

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

KrzNotificationLog::~KrzNotificationLog()
{
    if (mEntries == nullptr) return;
    mEntries->~Entries();
    KrzFree(mEntries);
}

int KrzNotificationLog::GetEntryCount() const noexcept
{
    return mEntries != nullptr ? mEntries->list.GetCount() : 0;
}

bool KrzNotificationLog::AddEntry(std::int32_t id, const char* title, const char* description,
                                  std::int32_t level) noexcept
{
    if (mEntries == nullptr) {
        void* memory = KrzMalloc(sizeof(Entries));
        if (memory == nullptr) return false;
        mEntries = ::new (memory) Entries();
    }
    if (mEntries->Find(id) != nullptr) return true;
    void* memory = KrzMalloc(sizeof(Entry));
    if (memory == nullptr) return false;
    Entry* entry = ::new (memory) Entry();
    entry->id = id;
    entry->level = level;
    entry->title = title;
    entry->description = description;
    if (mEntries->list.Add(entry) < 0) {
        entry->~Entry();
        KrzFree(entry);
        return false;
    }
    if (mEntries->byId.Insert(id, entry).node == nullptr) {
        mEntries->list.RemoveLast();
        entry->~Entry();
        KrzFree(entry);
        return false;
    }
    return true;
}

bool KrzNotificationLog::AddDetail(std::int32_t id, const char* text) noexcept
{
    Entry* entry = mEntries != nullptr ? mEntries->Find(id) : nullptr;
    if (entry == nullptr) return false;
    const KrzString detail(text);
    if (entry->detailSet.Find(detail) != nullptr) return true;
    void* memory = KrzMalloc(sizeof(KrzString));
    if (memory == nullptr) return false;
    KrzString* stored = ::new (memory) KrzString(detail);
    if (entry->details.Add(stored) < 0) {
        stored->~KrzString();
        KrzFree(stored);
        return false;
    }
    if (entry->detailSet.Insert(detail).node == nullptr) {
        entry->details.RemoveLast();
        stored->~KrzString();
        KrzFree(stored);
        return false;
    }
    return true;
}

bool KrzNotificationLog::HasEntry(std::int32_t id) const noexcept
{
    return mEntries != nullptr && mEntries->Find(id) != nullptr;
}

const char* KrzNotificationLog::GetEntryTitle(std::int32_t id) const noexcept
{
    const Entry* entry = mEntries != nullptr ? mEntries->Find(id) : nullptr;
    return entry != nullptr ? entry->title.Text() : nullptr;
}

const char* KrzNotificationLog::GetEntryDescription(std::int32_t id) const noexcept
{
    const Entry* entry = mEntries != nullptr ? mEntries->Find(id) : nullptr;
    return entry != nullptr ? entry->description.Text() : nullptr;
}

std::int32_t KrzNotificationLog::GetEntryLevel(std::int32_t id) const noexcept
{
    const Entry* entry = mEntries != nullptr ? mEntries->Find(id) : nullptr;
    return entry != nullptr ? entry->level : -1;
}

int KrzNotificationLog::GetDetailCount(std::int32_t id) const noexcept
{
    const Entry* entry = mEntries != nullptr ? mEntries->Find(id) : nullptr;
    return entry != nullptr ? entry->details.GetCount() : 0;
}

const char* KrzNotificationLog::GetDetail(std::int32_t id, int index) const noexcept
{
    const Entry* entry = mEntries != nullptr ? mEntries->Find(id) : nullptr;
    if (entry == nullptr || index < 0 || index >= entry->details.GetCount()) return nullptr;
    return entry->details[index]->Text();
}

} // namespace krzsdk
