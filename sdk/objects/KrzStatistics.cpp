// Statistics records: parallel lists of owned names and counts.
#include "objects/KrzStatistics.h"

#include "foundation/KrzMemory.h"

#include <new>

namespace krzsdk {

KrzStatistics::KrzStatistics(const KrzStatistics& other) noexcept { *this = other; }

KrzStatistics& KrzStatistics::operator=(const KrzStatistics& other) noexcept
{
    if (this == &other)
        return *this;
    Reset();
    for (int32_t index = 0; index < other.GetItemCount(); ++index) {
        const KrzString* itemName = other.mItemNames[index];
        AddItem(itemName ? itemName->Text() : nullptr, other.mItemCounts[index]);
    }
    return *this;
}

KrzStatistics::~KrzStatistics() { Reset(); }

void KrzStatistics::Reset() noexcept
{
    for (KrzString* itemName : mItemNames) {
        if (!itemName)
            continue;
        itemName->~KrzString();
        KrzFree(itemName);
    }
    mItemNames.Free();
    mItemCounts.Free();
}

bool KrzStatistics::GetItemAt(int32_t index, KrzString& name, int32_t& count) const noexcept
{
    if (index < 0 || index >= GetItemCount() || index >= mItemCounts.GetCount())
        return false;
    const KrzString* itemName = mItemNames[index];
    name = itemName ? itemName->Text() : "";
    count = mItemCounts[index];
    return true;
}

bool KrzStatistics::AddItem(const char* name, int32_t count) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzString));
    if (!memory)
        return false;
    auto* itemName = new (memory) KrzString(name);
    // A name that could not be copied comes back empty. Both lists must stay in step: a name goes in
    // only together with its count.
    const bool nameLost = name && *name && itemName->IsEmpty();
    if (nameLost || mItemCounts.Add(count) < 0) {
        itemName->~KrzString();
        KrzFree(memory);
        return false;
    }
    if (mItemNames.Add(itemName) < 0) {
        mItemCounts.RemoveLast();
        itemName->~KrzString();
        KrzFree(memory);
        return false;
    }
    return true;
}

} // namespace krzsdk
