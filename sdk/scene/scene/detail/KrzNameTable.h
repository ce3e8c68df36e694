// KrzNameTable: the registries of the name-clash code: name records (a name and a use counter) in
// registration order, found by name exactly or ignoring ASCII case in constant expected time. A
// name may be registered more than once; both look-ups find its first registration. Hashing is
// keyed, so names read from a file cannot crowd one bucket. Private to the name-clash classes.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

// A registered name and the number of its duplicates numbered so far (0 when registered).
struct KrzNameCount {
    KrzString name;
    std::int32_t counter = 0;
};

namespace detail {

class KrzNameTable {
public:
    KrzNameTable() noexcept = default;
    ~KrzNameTable() { Clear(); }
    KrzNameTable(const KrzNameTable&) = delete;
    KrzNameTable& operator=(const KrzNameTable&) = delete;

    // Null when the name (null counts as "") is not registered.
    KrzNameCount* Find(const char* name) const noexcept;
    KrzNameCount* FindIgnoreCase(const char* name) const noexcept;
    // A new record with counter 0; null when memory is short (the table is then unchanged).
    KrzNameCount* Add(const char* name) noexcept;
    // Frees every record and the indexes.
    void Clear() noexcept;

    int GetCount() const noexcept { return mRecords.GetCount(); }
    // Registration order; null outside [0, count).
    KrzNameCount* GetAt(int index) const noexcept;

private:
    struct Record;
    // Slot arrays hold the record index + 1 (0: empty); capacity a power of two, at most half full.
    struct Index {
        std::uint32_t* slots = nullptr;
        std::uint32_t capacity = 0;
    };

    KrzNameCount* Lookup(const Index& index, const char* name, bool folded) const noexcept;
    bool Grow(Index& index, bool folded) noexcept;
    void Insert(Index& index, std::uint32_t recordIndex, bool folded) noexcept;

    // Records live in blocks of kBlockRecords, so that registering a name costs no allocation of
    // its own beyond the name's text.
    static constexpr int kBlockRecords = 256;
    KrzArray<Record*> mRecords;
    KrzArray<void*> mBlocks;
    int mBlockUsed = kBlockRecords;
    Index mExact;
    Index mFolded;
};

// `entry`'s name + mark + its next count whose text `table` does not hold (the count is taken);
// empty once the counter is exhausted. Nothing is registered.
KrzString KrzNextFreeName(KrzNameCount& entry, const char* mark, const KrzNameTable& table) noexcept;

} // namespace detail
} // namespace krzsdk
