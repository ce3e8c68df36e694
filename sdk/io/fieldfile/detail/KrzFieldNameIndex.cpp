#include "io/fieldfile/detail/KrzFieldNameIndex.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzKeyedHash.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/detail/KrzLargeBlock.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

namespace krzsdk::detail {

struct KrzFieldNameIndex::Record {
    KrzFieldList list;
    const char* name;
};

struct KrzFieldNameIndex::NameBlock {
    NameBlock* next;
    std::size_t size;
    std::size_t used;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr std::size_t kFirstNameBlock = 512;
constexpr std::size_t kLargestNameBlock = kKrzLargeBlockSize;

inline unsigned Fold(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Keyed and case-folded: names equal ignoring case hash equal, and a file cannot choose names
// that crowd one run of slots.
std::uint32_t HashName(const char* name, std::size_t length) noexcept
{
    const std::uint64_t hash = KrzKeyedHashFolded(name, length);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// The first eight folded bytes, the first in the highest: keys order as the names' starts do, a
// name shorter than eight bytes padded with the zero that ends it.
std::uint64_t NameKey(const char* name) noexcept
{
    std::uint64_t key = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    for (int i = 0; i < 8; ++i) {
        const unsigned c = *p != 0 ? Fold(*p++) : 0;
        key = (key << 8) | c;
    }
    return key;
}

// Folded byte-wise comparison, as KrzStrICmp.
int CompareFolded(const char* a, const char* b) noexcept
{
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (;; ++pa, ++pb) {
        const int ca = static_cast<int>(Fold(*pa));
        const int cb = static_cast<int>(Fold(*pb));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Name order of a stored entry and a probe with their keys: equal keys whose last byte is not the
// end of the names leave the rest of the names to compare.
int CompareWithProbe(std::uint64_t keyA, const char* nameA, std::uint64_t keyB, const char* nameB) noexcept
{
    if (keyA != keyB) return keyA < keyB ? -1 : 1;
    if ((keyA & 0xFF) == 0) return 0;
    return CompareFolded(nameA + 8, nameB + 8);
}

// Stored names are followed by seven zero bytes, so that they can be read eight bytes at a time
// up to their end.
constexpr std::size_t kNamePadding = 7;

// Eight bytes of a stored name, folded, the first in the highest.
inline std::uint64_t FoldedWord(const char* at) noexcept
{
    std::uint64_t x = 0;
    std::memcpy(&x, at, sizeof x);
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
    // Each byte from 'A' to 'Z' gets 0x20: bit 7 of t + 0x3F tells t >= 'A', of t + 0x25 t > 'Z'.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
    const std::uint64_t t = x & kLow7;
    const std::uint64_t upper = (t + 0x3F3F3F3F3F3F3F3Full) & ~(t + 0x2525252525252525ull) & ~x & kHigh;
    return x | (upper >> 2);
}

inline bool HasZeroByte(std::uint64_t x) noexcept
{
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// As CompareFolded for equality, with a probe of `length` bytes that need not be NUL-terminated
// (and hold no NUL).
bool EqualFolded(const char* stored, const char* probe, std::size_t length) noexcept
{
    const auto* ps = reinterpret_cast<const unsigned char*>(stored);
    const auto* pp = reinterpret_cast<const unsigned char*>(probe);
    for (std::size_t i = 0; i < length; ++i) {
        if (Fold(ps[i]) != Fold(pp[i])) return false;
    }
    return ps[length] == 0;
}

// Order of two stored names whose first `at` bytes agree, eight bytes at a time.
int CompareFrom(const char* nameA, const char* nameB, std::size_t at) noexcept
{
    for (;; at += 8) {
        const std::uint64_t a = FoldedWord(nameA + at);
        const std::uint64_t b = FoldedWord(nameB + at);
        if (a != b) return a < b ? -1 : 1;
        if (HasZeroByte(a)) return 0;
    }
}

// Name order of two stored entries.
int CompareEntries(std::uint64_t keyA, const char* nameA, std::uint64_t keyB, const char* nameB) noexcept
{
    if (keyA != keyB) return keyA < keyB ? -1 : 1;
    if ((keyA & 0xFF) == 0) return 0;
    return CompareFrom(nameA, nameB, 8);
}

} // namespace

// Sorts entries whose names agree in their first `depth` bytes and whose keys hold the next eight:
// by the keys, then each run of equal keys by the eight bytes after them, and so on. Names are read
// once per eight bytes they share with another, not once per comparison, and the comparisons stay
// in the contiguous entries. The keys are put back as they were. Past `levels` runs deep the names
// are compared whole, so that the depth of the recursion stays bounded.
void KrzFieldNameIndex::SortEntries(Entry* first, Entry* last, std::size_t depth, int levels) noexcept
{
    std::sort(first, last, [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (Entry* run = first; run != last;) {
        Entry* end = run + 1;
        while (end != last && end->key == run->key) ++end;
        const std::uint64_t key = run->key;
        if (end - run > 1 && (key & 0xFF) != 0) {
            const std::size_t next = depth + 8;
            if (levels == 0) {
                std::sort(run, end, [next](const Entry& a, const Entry& b) { return CompareFrom(a.name, b.name, next) < 0; });
            } else {
                for (Entry* entry = run; entry != end; ++entry) entry->key = FoldedWord(entry->name + next);
                SortEntries(run, end, next, levels - 1);
                for (Entry* entry = run; entry != end; ++entry) entry->key = key;
            }
        }
        run = end;
    }
}

KrzFieldNameIndex::~KrzFieldNameIndex()
{
    // In add order: the lists' memory was taken in that order.
    for (std::int32_t id = 0; id < mCount; ++id) RecordAt(id)->list.~KrzFieldList();
    for (Record* block : mRecords) KrzFreeIfSet(block);
    while (mNames != nullptr) {
        NameBlock* next = mNames->next;
        KrzFree(mNames);
        mNames = next;
    }
    KrzFreeIfSet(mEntries);
    KrzFreeIfSet(mSlots);
}

void KrzFieldNameIndex::Clear() noexcept
{
    // Kept only while clearing them costs no more than a small block's names: a large block's
    // capacity would make every small block after it pay for it.
    constexpr std::size_t kKeptSlots = 64;
    constexpr std::int32_t kKeptEntries = 64;
    for (std::int32_t id = 0; id < mCount; ++id) RecordAt(id)->list.~KrzFieldList();
    mCount = 0;
    mOrdered = 0;
    for (int block = 1; block < kRecordBlocks; ++block) {
        KrzFreeIfSet(mRecords[block]);
        mRecords[block] = nullptr;
    }
    // The oldest name block is the first one made; the others go.
    while (mNames != nullptr && mNames->next != nullptr) {
        NameBlock* next = mNames->next;
        KrzFree(mNames);
        mNames = next;
    }
    if (mNames != nullptr && mNames->size > kFirstNameBlock) {
        KrzFree(mNames);
        mNames = nullptr;
    }
    if (mNames != nullptr) mNames->used = 0;
    if (mSlotCapacity > kKeptSlots) {
        KrzFreeIfSet(mSlots);
        mSlots = nullptr;
        mSlotCapacity = 0;
    } else if (mSlots != nullptr) {
        std::memset(static_cast<void*>(mSlots), 0, mSlotCapacity * sizeof(Slot));
    }
    if (mEntryCapacity > kKeptEntries) {
        KrzFreeIfSet(mEntries);
        mEntries = nullptr;
        mEntryCapacity = 0;
    }
}

KrzFieldNameIndex::Record* KrzFieldNameIndex::RecordAt(std::int32_t id) const noexcept
{
    const auto place = static_cast<std::uint32_t>(id) / kFirstRecordBlock + 1;
    const int block = std::bit_width(place) - 1;
    const std::uint32_t before = static_cast<std::uint32_t>(kFirstRecordBlock) * ((std::uint32_t{1} << block) - 1);
    return mRecords[block] + (static_cast<std::uint32_t>(id) - before);
}

KrzFieldList* KrzFieldNameIndex::Find(const char* name) const noexcept
{
    if (name == nullptr) name = "";
    const std::size_t length = std::strlen(name);
    return Find(name, length, HashName(name, length));
}

KrzFieldList* KrzFieldNameIndex::Find(const char* name, std::size_t length, std::uint32_t hash) const noexcept
{
    if (mCount == 0) return nullptr;
    const std::size_t mask = mSlotCapacity - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot slot = mSlots[i];
        if (slot.idPlusOne == 0) return nullptr;
        if (slot.hash != hash) continue;
        Record* record = RecordAt(static_cast<std::int32_t>(slot.idPlusOne - 1));
        if (EqualFolded(record->name, name, length)) return &record->list;
    }
}

bool KrzFieldNameIndex::GrowSlots() noexcept
{
    const std::size_t capacity = mSlotCapacity == 0 ? 16 : mSlotCapacity * 2;
    if (capacity > SIZE_MAX / sizeof(Slot)) return false;
    auto* slots = static_cast<Slot*>(KrzCalloc(capacity, sizeof(Slot)));
    if (slots == nullptr) return false;
    KrzAdviseLargeBlock(slots, capacity * sizeof(Slot));
    for (std::size_t i = 0; i < mSlotCapacity; ++i) {
        if (mSlots[i].idPlusOne == 0) continue;
        std::size_t j = mSlots[i].hash & (capacity - 1);
        while (slots[j].idPlusOne != 0) j = (j + 1) & (capacity - 1);
        slots[j] = mSlots[i];
    }
    KrzFreeIfSet(mSlots);
    mSlots = slots;
    mSlotCapacity = capacity;
    return true;
}

char* KrzFieldNameIndex::TakeNameRoom(std::size_t bytes) noexcept
{
    if (mNames != nullptr && mNames->size - mNames->used >= bytes) {
        char* room = mNames->Data() + mNames->used;
        mNames->used += bytes;
        return room;
    }
    std::size_t size = mNames == nullptr ? kFirstNameBlock : std::min(mNames->size * 2, kLargestNameBlock);
    if (size < bytes) size = bytes;
    if (size > SIZE_MAX - sizeof(NameBlock)) return nullptr;
    auto* block = static_cast<NameBlock*>(KrzMalloc(sizeof(NameBlock) + size));
    if (block == nullptr) return nullptr;
    KrzAdviseLargeBlock(block, sizeof(NameBlock) + size);
    block->next = mNames;
    block->size = size;
    block->used = bytes;
    mNames = block;
    return block->Data();
}

KrzFieldList* KrzFieldNameIndex::FindOrAdd(const char* name) noexcept
{
    if (name == nullptr) name = "";
    return FindOrAdd(name, std::strlen(name));
}

KrzFieldList* KrzFieldNameIndex::FindOrAdd(const char* name, std::size_t length) noexcept
{
    if (name == nullptr) {
        name = "";
        length = 0;
    }
    const std::uint32_t hash = HashName(name, length);
    if (KrzFieldList* list = Find(name, length, hash)) return list;
    if (mCount == INT32_MAX) return nullptr;

    // Make room everywhere first, so that a failure leaves only unused capacity behind.
    // At most half full, so that probe runs stay short.
    if (static_cast<std::size_t>(mCount + 1) * 2 > mSlotCapacity && !GrowSlots()) return nullptr;
    if (mCount == mEntryCapacity) {
        const std::int64_t capacity = mEntryCapacity == 0 ? 16 : std::min<std::int64_t>(std::int64_t{mEntryCapacity} * 2, INT32_MAX);
        void* grown = KrzRealloc(mEntries, static_cast<std::size_t>(capacity) * sizeof(Entry));
        if (grown == nullptr) return nullptr;
        KrzAdviseLargeBlock(grown, static_cast<std::uint64_t>(capacity) * sizeof(Entry));
        mEntries = static_cast<Entry*>(grown);
        mEntryCapacity = static_cast<std::int32_t>(capacity);
    }
    const std::int32_t id = mCount;
    const int block = std::bit_width(static_cast<std::uint32_t>(id) / kFirstRecordBlock + 1) - 1;
    if (mRecords[block] == nullptr) {
        const std::size_t records = static_cast<std::size_t>(kFirstRecordBlock) << block;
        mRecords[block] = static_cast<Record*>(KrzMalloc(records * sizeof(Record)));
        if (mRecords[block] == nullptr) return nullptr;
        KrzAdviseLargeBlock(mRecords[block], records * sizeof(Record));
    }
    char* copy = TakeNameRoom(length + 1 + kNamePadding);
    if (copy == nullptr) return nullptr;
    if (length > 0) std::memcpy(copy, name, length);
    std::memset(copy + length, 0, 1 + kNamePadding);

    Record* record = RecordAt(id);
    // Default-initialised: the inline instance storage is written only when it is taken.
    auto* list = new (&record->list) KrzFieldList;
    record->name = copy;
    mEntries[id] = Entry{FoldedWord(copy), copy, list};
    std::size_t i = hash & (mSlotCapacity - 1);
    while (mSlots[i].idPlusOne != 0) i = (i + 1) & (mSlotCapacity - 1);
    mSlots[i] = Slot{hash, static_cast<std::uint32_t>(id) + 1};
    ++mCount;
    return list;
}

void KrzFieldNameIndex::Order() noexcept
{
    if (mOrdered == mCount) return;
    const auto before = [](const Entry& a, const Entry& b) {
        return CompareEntries(a.key, a.name, b.key, b.name) < 0;
    };
    // Names added since the last ordering are sorted alone, then merged into the ordered ones.
    Entry* added = mEntries + mOrdered;
    const std::size_t addedCount = static_cast<std::size_t>(mCount - mOrdered);
    SortEntries(added, added + addedCount, 0, kSortLevels);
    if (mOrdered > 0 && before(added[0], added[-1])) {
        auto* buffer = static_cast<Entry*>(KrzMalloc(addedCount * sizeof(Entry)));
        if (buffer == nullptr) {
            SortEntries(mEntries, mEntries + mCount, 0, kSortLevels);  // needs no memory
        } else {
            // From the back, the added names held aside.
            std::memcpy(buffer, added, addedCount * sizeof(Entry));
            std::int64_t left = mOrdered - 1;
            std::int64_t right = static_cast<std::int64_t>(addedCount) - 1;
            std::int64_t out = mCount - 1;
            while (right >= 0) {
                if (left >= 0 && before(buffer[right], mEntries[left])) mEntries[out--] = mEntries[left--];
                else mEntries[out--] = buffer[right--];
            }
            KrzFree(buffer);
        }
    }
    mOrdered = mCount;
}

KrzFieldList* KrzFieldNameIndex::FindInOrder(const char* name, std::int32_t& index) noexcept
{
    index = -1;
    if (name == nullptr) name = "";
    KrzFieldList* list = Find(name);
    if (list == nullptr) return nullptr;
    Order();
    const std::uint64_t key = NameKey(name);
    const Entry* at = std::lower_bound(mEntries, mEntries + mCount, key, [name](const Entry& entry, std::uint64_t probe) {
        return CompareWithProbe(entry.key, entry.name, probe, name) < 0;
    });
    index = static_cast<std::int32_t>(at - mEntries);
    return list;
}

const char* KrzFieldNameIndex::NameAt(std::int32_t index) noexcept
{
    if (index < 0 || index >= mCount) return nullptr;
    Order();
    return mEntries[index].name;
}

KrzFieldList* KrzFieldNameIndex::ListAt(std::int32_t index) noexcept
{
    if (index < 0 || index >= mCount) return nullptr;
    Order();
    return mEntries[index].list;
}

KrzFieldList* KrzFieldNameIndex::ListInAddOrder(std::int32_t index) const noexcept
{
    if (index < 0 || index >= mCount) return nullptr;
    return &RecordAt(index)->list;
}

} // namespace krzsdk::detail
