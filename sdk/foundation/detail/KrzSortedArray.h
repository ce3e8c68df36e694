// The one implementation behind KrzSortedNameMap and KrzSortedPointerMap: an array of fixed-size
// entries grown in whole blocks through KrzRealloc, ordered by a qsort-style comparison, with
// deferred sorting and binary search. The block count doubles at each growth, so n insertions cost
// O(n) copies while the first growth still adds exactly one block. An insertion that does not go
// at the end joins a few short sorted runs behind the sorted part (sizes the binary digits of their
// total, merged as they pair up, folded into the sorted part once as long), so n insertions in any
// order cost n log n; indexed access merges the runs first. Among equal entries the newest comes
// first. Not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

using KrzEntryCompare = int (*)(const void*, const void*);

// Untyped core; every operation takes the entry size. Use it through KrzSortedArray<Entry>.
class KrzSortedArrayCore {
public:
    explicit KrzSortedArrayCore(int blockSize) noexcept : mBlockSize(blockSize < 1 ? 1 : blockSize) {}
    ~KrzSortedArrayCore();
    KrzSortedArrayCore(const KrzSortedArrayCore&) = delete;
    KrzSortedArrayCore& operator=(const KrzSortedArrayCore&) = delete;

    // Room for one more entry: grows when full. False when growing fails (nothing changes).
    bool Reserve(std::size_t entrySize) noexcept;
    // Needs room (Reserve); the entry takes its ordered place, before the entries equal to it.
    // Sorts first when flagged. Never fails.
    void Insert(const void* entry, KrzEntryCompare compare, std::size_t entrySize) noexcept;
    // Needs room (Reserve); the entry goes to the end and the array sorts before its next lookup.
    void Append(const void* entry, std::size_t entrySize) noexcept;
    // The index counts in the full order (pending runs are merged first unless flagged unsorted).
    void RemoveAt(int index, KrzEntryCompare compare, std::size_t entrySize) noexcept;
    // Brings the entries into their full order: sorts when flagged (or always, `force`), then
    // clears the flag; otherwise merges pending runs. Afterwards entry i is the i-th in order.
    void Sort(KrzEntryCompare compare, std::size_t entrySize, bool force = false) noexcept;
    // An entry equal to the probe, or null; `index` (optional) gets the place that entry holds
    // once sorted, or -1. Flagged unsorted: a binary search of the entries as they stand.
    void* Search(const void* probe, KrzEntryCompare compare, std::size_t entrySize,
                 int* index = nullptr) const noexcept;
    // Copies the other's entries into a block of whole blocks of this array's size; false (this
    // array unchanged) when that cannot be allocated.
    bool Assign(const KrzSortedArrayCore& other, std::size_t entrySize) noexcept;
    void Clear() noexcept;

    // Raw entries in storage order: the full order only after Sort.
    void* Entries() const noexcept { return mEntries; }
    int Count() const noexcept { return mCount; }
    // Keeps the first `count` entries; the array must be in its full order (Sort).
    void SetCount(int count) noexcept { mCount = mSorted = count; }
    int BlockSize() const noexcept { return mBlockSize; }
    int CapacityBlocks() const noexcept { return mCapacityBlocks; }
    bool NeedsSorting() const noexcept { return mNeedsSorting != 0; }
    void MarkUnsorted() noexcept;

private:
    void MergeRuns(KrzEntryCompare compare, std::size_t entrySize) noexcept;

    void* mEntries = nullptr;
    std::int32_t mCount = 0;
    std::int32_t mCapacityBlocks = 0;
    std::int32_t mBlockSize;
    std::uint8_t mNeedsSorting = 0;
    // Entries [0, mSorted) are in order; the rest are the pending runs (unless flagged unsorted).
    std::int32_t mSorted = 0;
};

template <typename Entry>
class KrzSortedArray : public KrzSortedArrayCore {
public:
    using KrzSortedArrayCore::KrzSortedArrayCore;

    Entry* Data() const noexcept { return static_cast<Entry*>(Entries()); }
    Entry& operator[](int index) const noexcept { return Data()[index]; }
    bool Reserve() noexcept { return KrzSortedArrayCore::Reserve(sizeof(Entry)); }
    void Insert(const Entry& entry, KrzEntryCompare compare) noexcept
    {
        KrzSortedArrayCore::Insert(&entry, compare, sizeof(Entry));
    }
    void Append(const Entry& entry) noexcept { KrzSortedArrayCore::Append(&entry, sizeof(Entry)); }
    void RemoveAt(int index, KrzEntryCompare compare) noexcept
    {
        KrzSortedArrayCore::RemoveAt(index, compare, sizeof(Entry));
    }
    void Sort(KrzEntryCompare compare, bool force = false) noexcept
    {
        KrzSortedArrayCore::Sort(compare, sizeof(Entry), force);
    }
    Entry* Search(const Entry& probe, KrzEntryCompare compare, int* index = nullptr) const noexcept
    {
        return static_cast<Entry*>(KrzSortedArrayCore::Search(&probe, compare, sizeof(Entry), index));
    }
    bool Assign(const KrzSortedArray& other) noexcept { return KrzSortedArrayCore::Assign(other, sizeof(Entry)); }
};

} // namespace krzsdk::detail
