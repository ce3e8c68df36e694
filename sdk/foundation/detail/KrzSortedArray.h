// The one implementation behind KrzSortedNameMap and KrzSortedPointerMap: an array of fixed-size
// entries grown in whole blocks through KrzRealloc, kept sorted by a qsort-style comparison, with
// insertion at the lower bound, deferred sorting and binary search. The block count doubles at each
// growth, so n insertions cost O(n) copies while the first growth still adds exactly one block.
// Not synchronised.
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
    // Lower bound of `probe`: ends on an equal entry when the search meets one, else on the first
    // greater one.
    int LowerBound(const void* probe, KrzEntryCompare compare, std::size_t entrySize) const noexcept;
    // Needs room (Reserve); the entries from `place` on move up one place.
    void InsertAt(int place, const void* entry, std::size_t entrySize) noexcept;
    // Needs room (Reserve); the entry goes to the end and the array sorts before its next lookup.
    void Append(const void* entry, std::size_t entrySize) noexcept;
    void RemoveAt(int index, std::size_t entrySize) noexcept;
    // Sorts when flagged (or always, `force`), then clears the flag.
    void Sort(KrzEntryCompare compare, std::size_t entrySize, bool force = false) noexcept;
    // Binary search as the entries stand.
    void* Search(const void* probe, KrzEntryCompare compare, std::size_t entrySize) const noexcept;
    // Copies the other's entries into a block of whole blocks of this array's size; false (this
    // array unchanged) when that cannot be allocated.
    bool Assign(const KrzSortedArrayCore& other, std::size_t entrySize) noexcept;
    void Clear() noexcept;

    void* Entries() const noexcept { return mEntries; }
    int Count() const noexcept { return mCount; }
    void SetCount(int count) noexcept { mCount = count; }
    int BlockSize() const noexcept { return mBlockSize; }
    int CapacityBlocks() const noexcept { return mCapacityBlocks; }
    bool NeedsSorting() const noexcept { return mNeedsSorting != 0; }
    void MarkUnsorted() noexcept { mNeedsSorting = mCount > 1 ? 1 : 0; }

private:
    void* mEntries = nullptr;
    std::int32_t mCount = 0;
    std::int32_t mCapacityBlocks = 0;
    std::int32_t mBlockSize;
    std::uint8_t mNeedsSorting = 0;
};

template <typename Entry>
class KrzSortedArray : public KrzSortedArrayCore {
public:
    using KrzSortedArrayCore::KrzSortedArrayCore;

    Entry* Data() const noexcept { return static_cast<Entry*>(Entries()); }
    Entry& operator[](int index) const noexcept { return Data()[index]; }
    bool Reserve() noexcept { return KrzSortedArrayCore::Reserve(sizeof(Entry)); }
    int LowerBound(const Entry& probe, KrzEntryCompare compare) const noexcept
    {
        return KrzSortedArrayCore::LowerBound(&probe, compare, sizeof(Entry));
    }
    void InsertAt(int place, const Entry& entry) noexcept { KrzSortedArrayCore::InsertAt(place, &entry, sizeof(Entry)); }
    void Append(const Entry& entry) noexcept { KrzSortedArrayCore::Append(&entry, sizeof(Entry)); }
    void RemoveAt(int index) noexcept { KrzSortedArrayCore::RemoveAt(index, sizeof(Entry)); }
    void Sort(KrzEntryCompare compare, bool force = false) noexcept
    {
        KrzSortedArrayCore::Sort(compare, sizeof(Entry), force);
    }
    Entry* Search(const Entry& probe, KrzEntryCompare compare) const noexcept
    {
        return static_cast<Entry*>(KrzSortedArrayCore::Search(&probe, compare, sizeof(Entry)));
    }
    bool Assign(const KrzSortedArray& other) noexcept { return KrzSortedArrayCore::Assign(other, sizeof(Entry)); }
};

} // namespace krzsdk::detail
