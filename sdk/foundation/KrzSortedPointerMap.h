// KrzSortedPointerMap: a sorted array of (key pointer, 64-bit value) entries ordered by key address
// as an unsigned number, grown by whole blocks through KrzRealloc (the block count doubles), looked
// up by binary search; n additions in any order cost n log n. Equal keys may repeat, the newest
// first. Not synchronised: even lookups may sort.
#pragma once

#include "foundation/detail/KrzSortedArray.h"

#include <cstdint>

namespace krzsdk {

struct KrzSortedPointerMapEntry {
    const void* key;
    std::uint64_t value;
};

class KrzSortedPointerMap {
public:
    // A block size below 1 counts as 1.
    explicit KrzSortedPointerMap(int blockSize) noexcept;
    // Empty with the other's block size, then assigned from it (empty when that cannot allocate).
    KrzSortedPointerMap(const KrzSortedPointerMap& other) noexcept;
    // Copies the entries; on allocation failure this map keeps its own.
    KrzSortedPointerMap& operator=(const KrzSortedPointerMap& other) noexcept;
    ~KrzSortedPointerMap();

    // Inserts at the sorted place (before an equal key met by the search). False only when the
    // growth cannot be allocated; the map is then unchanged.
    bool Add(const void* key, std::uint64_t value) noexcept;
    // As Add, but appends and leaves the sorting to the next lookup or indexed access, so that an
    // addition moves no entry however the keys come. The caller keeps keys unique. False only when
    // the growth cannot be allocated; the map is then unchanged.
    bool AddUnsorted(const void* key, std::uint64_t value) noexcept;

    // Sorts first when needed; the value of an entry with that key and its index, or 0 and -1.
    std::uint64_t Find(const void* key, int* index = nullptr) noexcept;

    // Replaces the value of an entry with that key; false when there is none.
    bool SetValue(const void* key, std::uint64_t value) noexcept;

    bool Remove(const void* key) noexcept;     // one entry with that key; false when absent
    bool RemoveAt(int index) noexcept;         // false for an index outside [0, count)
    bool RemoveValue(std::uint64_t value) noexcept;  // every entry with that value

    // 0 for an index outside [0, count); else sorts when needed, gives the key and returns the value.
    std::uint64_t GetAt(int index, const void** key = nullptr) noexcept;

    // Exchanges key and value in every entry, then sorts by the new keys.
    void Invert() noexcept;
    void Sort() noexcept;
    void Clear() noexcept;  // frees the entry array, not what keys or values refer to

    int GetCount() const noexcept { return mEntries.Count(); }
    int GetBlockSize() const noexcept { return mEntries.BlockSize(); }

private:
    KrzSortedPointerMapEntry* FindEntry(const void* key, int* index = nullptr) noexcept;

    // Entries, count, capacity in blocks, block size and the needs-sorting flag.
    detail::KrzSortedArray<KrzSortedPointerMapEntry> mEntries;
};

} // namespace krzsdk
