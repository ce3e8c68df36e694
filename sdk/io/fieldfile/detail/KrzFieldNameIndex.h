// The field names of one tree, each once (ASCII case folded), with the field list of each. While a
// block is read, names are added in file order and found by hash; the name order that numbers the
// fields is made by one sort on the first request after additions. Names and lists live in blocks
// that never move: a name or list stays valid as long as the index.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk {
class KrzFieldList;
}

namespace krzsdk::detail {

class KrzFieldNameIndex {
public:
    KrzFieldNameIndex() noexcept = default;
    ~KrzFieldNameIndex();
    KrzFieldNameIndex(const KrzFieldNameIndex&) = delete;
    KrzFieldNameIndex& operator=(const KrzFieldNameIndex&) = delete;

    std::int32_t Count() const noexcept { return mCount; }
    // Empties the index for another block: the lists are destroyed, the first blocks (enough for
    // a small block's names) are kept, so that such a block allocates nothing.
    void Clear() noexcept;
    // The list of the name (null counts as ""), made empty with a copy of the name when the name
    // is new; null when memory runs out (the index is then unchanged).
    KrzFieldList* FindOrAdd(const char* name) noexcept;
    // The same for the `length` bytes at `name`, which need not be NUL-terminated and hold no NUL.
    KrzFieldList* FindOrAdd(const char* name, std::size_t length) noexcept;
    // The list of a name that compares equal ignoring ASCII case, or null; never sorts.
    KrzFieldList* Find(const char* name) const noexcept;
    // As Find, with the name's place in name order (-1 when absent); sorts when needed.
    KrzFieldList* FindInOrder(const char* name, std::int32_t& index) noexcept;
    // The name and list at a place in name order (sorts when needed); null outside [0, Count()).
    const char* NameAt(std::int32_t index) noexcept;
    KrzFieldList* ListAt(std::int32_t index) noexcept;
    // The list of the index-th name added; null outside [0, Count()).
    KrzFieldList* ListInAddOrder(std::int32_t index) const noexcept;

private:
    struct Record;
    struct NameBlock;
    // One name in name order: its first eight folded bytes (most comparisons end there), the name,
    // its list.
    struct Entry {
        std::uint64_t key;
        const char* name;
        KrzFieldList* list;
    };
    // Hash slot: the name's hash and its add-order number plus one (0: empty).
    struct Slot {
        std::uint32_t hash;
        std::uint32_t idPlusOne;
    };
    // Records (list and name) in add order, in blocks of doubling size that never move.
    static constexpr std::int32_t kFirstRecordBlock = 16;
    static constexpr int kRecordBlocks = 28;

    Record* RecordAt(std::int32_t id) const noexcept;
    KrzFieldList* Find(const char* name, std::size_t length, std::uint32_t hash) const noexcept;
    bool GrowSlots() noexcept;
    char* TakeNameRoom(std::size_t bytes) noexcept;
    void Order() noexcept;
    // Runs of names sharing more than this many eight-byte words sort by whole-name comparisons.
    static constexpr int kSortLevels = 32;
    static void SortEntries(Entry* first, Entry* last, std::size_t depth, int levels) noexcept;

    Record* mRecords[kRecordBlocks] = {};
    NameBlock* mNames = nullptr;  // the newest first
    Entry* mEntries = nullptr;
    std::int32_t mEntryCapacity = 0;
    std::int32_t mCount = 0;
    // Entries [0, mOrdered) are in name order; the rest in add order.
    std::int32_t mOrdered = 0;
    Slot* mSlots = nullptr;
    std::size_t mSlotCapacity = 0;  // a power of two, or 0
};

} // namespace krzsdk::detail
