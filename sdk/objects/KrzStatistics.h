// KrzStatistics: item names with counts that a reader reports for a file (the importer sums the counts
// to size its progress). Names are owned heap copies kept in parallel with the counts; allocation
// failures leave the affected item out; nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzStatistics {
public:
    KrzStatistics() noexcept = default;
    KrzStatistics(const KrzStatistics& other) noexcept;
    // Resets, then copies every item of `other` in order.
    KrzStatistics& operator=(const KrzStatistics& other) noexcept;
    virtual ~KrzStatistics();

    // Hook for records that gather their items on demand; this one has nothing to gather.
    virtual bool Refresh() { return false; }

    // Frees every name and both lists.
    void Reset() noexcept;
    int32_t GetItemCount() const noexcept { return mItemNames.GetCount(); }
    // Copies the item's name and count out; false (outputs unchanged) for an index outside the list.
    bool GetItemAt(int32_t index, KrzString& name, int32_t& count) const noexcept;
    // Appends an item; false when it cannot be stored.
    bool AddItem(const char* name, int32_t count) noexcept;

private:
    KrzArray<KrzString*> mItemNames;
    KrzArray<int32_t> mItemCounts;
};

} // namespace krzsdk
