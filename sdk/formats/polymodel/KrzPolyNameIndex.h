// KrzPolyNameIndex: the name tables of the polygon-model readers: names (copied) with one pointer
// value each, in the order they were added, found by name in constant expected time, exactly or
// ignoring ASCII case. Hashing is keyed, so names read from a file cannot crowd one bucket. A name
// is held once: adding it again replaces its value. Memory comes through the allocation hooks.
#pragma once

#include "foundation/KrzArray.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzPolyNameIndex {
public:
    explicit KrzPolyNameIndex(bool caseSensitive) noexcept : mCaseSensitive(caseSensitive) {}
    ~KrzPolyNameIndex() { Clear(); }
    KrzPolyNameIndex(const KrzPolyNameIndex&) = delete;
    KrzPolyNameIndex& operator=(const KrzPolyNameIndex&) = delete;

    // The position of the name (addition order), or -1.
    int Find(const char* name) const noexcept;
    int Find(const char* name, std::size_t length) const noexcept;
    // The name's position, added with the value when new (the value replaced otherwise); -1 when
    // memory is short (the index is then unchanged).
    int Set(const char* name, void* value) noexcept;

    int GetCount() const noexcept { return mEntries.GetCount(); }
    // Unchecked: the position must lie in [0, count).
    const char* NameAt(int position) const noexcept { return mEntries[position].name; }
    void* ValueAt(int position) const noexcept { return mEntries[position].value; }
    void SetValueAt(int position, void* value) noexcept { mEntries[position].value = value; }
    // The positions in the order of the names (compared ignoring ASCII case, then byte-wise; equal
    // names by addition); false when memory is short.
    bool SortedPositions(KrzArray<std::int32_t>& positions) const noexcept;

    void Clear() noexcept;

private:
    struct Entry {
        char* name;  // owned, NUL-terminated
        std::size_t length;
        void* value;
        std::uint64_t hash;
    };
    static int CompareNames(const void* a, const void* b) noexcept;
    std::uint64_t Hash(const char* name, std::size_t length) const noexcept;
    bool Same(const Entry& entry, const char* name, std::size_t length) const noexcept;
    bool Grow() noexcept;

    KrzArray<Entry> mEntries;
    // Entry position + 1 per slot (0: empty); a power of two, at most half full.
    std::uint32_t* mSlots = nullptr;
    std::uint32_t mCapacity = 0;
    bool mCaseSensitive;
};

} // namespace krzsdk
