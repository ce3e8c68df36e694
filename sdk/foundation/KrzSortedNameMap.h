// KrzSortedNameMap: a sorted array of (owned name copy, untyped pointer) entries, grown by whole
// blocks through KrzRealloc (the block count doubles, so growth is linear overall), looked up by
// binary search; n additions in any order cost n log n. Names compare with ASCII case folding
// unless the map is case-sensitive (byte-wise unsigned). Not synchronised: even lookups may sort.
#pragma once

#include "foundation/detail/KrzSortedArray.h"

#include <cstdint>

namespace krzsdk {

struct KrzSortedNameMapEntry {
    char* name;  // copy made with KrzStrDup, owned by the map
    void* data;  // not owned
};

class KrzSortedNameMap {
public:
    // A block size below 1 counts as 1.
    explicit KrzSortedNameMap(int blockSize, bool caseSensitive = false) noexcept;
    ~KrzSortedNameMap();
    KrzSortedNameMap(const KrzSortedNameMap&) = delete;
    KrzSortedNameMap& operator=(const KrzSortedNameMap&) = delete;

    // Inserts a copy of the name (null counts as "") with the data at its sorted place. False when
    // the name copy or the growth cannot be allocated; the map is then unchanged.
    bool Add(const char* name, void* data) noexcept;
    // As Add, but appends and leaves the sorting to the next lookup: n appends and one sort cost
    // n log n where n sorted insertions cost n squared. The caller keeps names unique. The map's
    // copy of the name, or null when an allocation fails (the map is then unchanged).
    const char* AddUnsorted(const char* name, void* data) noexcept;

    // Sorts first when needed; the data of an entry with that name and its index, or null and -1.
    void* Find(const char* name, int* index = nullptr) noexcept;

    // Binary search as the entries stand (no sorting): the entry or null.
    KrzSortedNameMapEntry* FindEntry(const char* name) const noexcept;

    // Removes one entry with that name; false when there is none.
    bool Remove(const char* name) noexcept;

    // Null for an index outside [0, count); else sorts when needed, gives the name and returns the data.
    void* GetAt(int index, const char** name = nullptr) noexcept;

    // Unchecked: the index must lie in [0, count). Both sort first when needed.
    void*& DataAt(int index) noexcept;
    void RemoveAt(int index) noexcept;  // frees the name; the capacity stays

    void Sort() noexcept;
    void Clear() noexcept;  // frees every name and the entry array

    int GetCount() const noexcept { return mEntries.Count(); }
    int GetBlockSize() const noexcept { return mEntries.BlockSize(); }
    bool IsCaseSensitive() const noexcept { return mCaseSensitive != 0; }
    // Changing the comparison re-sorts the entries before the next lookup.
    void SetCaseSensitive(bool caseSensitive) noexcept;

private:
    detail::KrzEntryCompare Compare() const noexcept;

    // Entries, count, capacity in blocks, block size and the needs-sorting flag.
    detail::KrzSortedArray<KrzSortedNameMapEntry> mEntries;
    std::uint8_t mCaseSensitive;
};

} // namespace krzsdk
