#include "foundation/detail/KrzNumberedRecords.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzHugePages.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace krzsdk::detail {

namespace {

constexpr std::uint64_t kFirstChunkRecords = 64;

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uint64_t kLargeBlock = std::uint64_t{1} << 20;

// A block of `bytes`; from 1 MiB on it starts at a 2 MiB boundary inside a larger allocation and is
// asked for huge pages. These blocks are filled as they are used, and where a page fault is dear
// one fault per 2 MiB instead of one per 4 KiB is most of the cost of filling them; the hint
// changes nothing else, and a refusal nothing at all. `*base` receives what KrzFree takes.
void* AllocateBlock(std::uint64_t bytes, void** base) noexcept
{
    *base = nullptr;
    if (bytes < kLargeBlock) {
        *base = KrzMalloc(static_cast<std::size_t>(bytes));
        return *base;
    }
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    void* memory = KrzMalloc(static_cast<std::size_t>(bytes + kHugePage));
    if (!memory) return nullptr;
    *base = memory;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    KrzAdviseHugePages(reinterpret_cast<void*>(start),
                       reinterpret_cast<std::uintptr_t>(memory) + bytes + kHugePage - start);
    return reinterpret_cast<void*>(start);
}

} // namespace

KrzNumberedRecords::~KrzNumberedRecords()
{
    Clear();
}

void* KrzNumberedRecords::At(std::uint32_t number) const noexcept
{
    const std::uint64_t position = std::uint64_t{number} + kFirstChunkRecords;
    const int chunk = std::bit_width(position) - 7;  // 64 → chunk 0, 128 → chunk 1, …
    const std::uint64_t offset = position - (kFirstChunkRecords << chunk);
    return mChunks[chunk] + offset * mRecordSize;
}

void* KrzNumberedRecords::Next() noexcept
{
    if (mCount == 0xffffffffu) return nullptr;
    const std::uint64_t position = std::uint64_t{mCount} + kFirstChunkRecords;
    const int chunk = std::bit_width(position) - 7;
    if (!mChunks[chunk]) {
        const std::uint64_t bytes = (kFirstChunkRecords << chunk) * mRecordSize;
        if (bytes > SIZE_MAX) return nullptr;
        void* base = nullptr;
        void* memory = AllocateBlock(bytes, &base);
        if (!memory) return nullptr;
        mChunks[chunk] = static_cast<unsigned char*>(memory);
        mBases[chunk] = base;
    }
    return At(mCount);
}

void KrzNumberedRecords::Clear() noexcept
{
    for (int i = 0; i < kChunkLimit; ++i) {
        KrzFreeIfSet(mBases[i]);
        mBases[i] = nullptr;
        mChunks[i] = nullptr;
    }
    mCount = 0;
}

KrzTagIndex::~KrzTagIndex()
{
    Clear();
}

void KrzTagIndex::Clear() noexcept
{
    KrzFreeIfSet(mBase);
    mBase = nullptr;
    mSlots = nullptr;
    mCapacity = 0;
    mShift = 32;
    mCount = 0;
}

bool KrzTagIndex::Reserve(std::uint32_t count) noexcept
{
    // At most three quarters full, so that a look-up for an absent key meets an empty slot soon.
    if (std::uint64_t{count} * 4 <= std::uint64_t{mCapacity} * 3) return true;
    std::uint64_t capacity = mCapacity ? mCapacity : 64;
    while (std::uint64_t{count} * 4 > capacity * 3) capacity *= 2;
    if (capacity > (std::uint64_t{1} << 31)) return false;
    void* base = nullptr;
    auto* slots = static_cast<Slot*>(AllocateBlock(capacity * sizeof(Slot), &base));
    if (!slots) return false;
    std::memset(slots, 0, static_cast<std::size_t>(capacity * sizeof(Slot)));
    const std::uint32_t mask = static_cast<std::uint32_t>(capacity - 1);
    const std::uint32_t shift = 32 - static_cast<std::uint32_t>(std::countr_zero(capacity));
    // Old slots in order land in nearly ascending new slots: both tables are read and written once.
    for (std::uint32_t i = 0; i < mCapacity; ++i) {
        const Slot slot = mSlots[i];
        if (slot.number == 0) continue;
        std::uint32_t at = shift >= 32 ? 0 : slot.tag >> shift;
        while (slots[at].number != 0) at = (at + 1) & mask;
        slots[at] = slot;
    }
    KrzFreeIfSet(mBase);
    mBase = base;
    mSlots = slots;
    mCapacity = static_cast<std::uint32_t>(capacity);
    mShift = shift;
    return true;
}

void KrzTagIndex::Insert(std::uint32_t tag, std::uint32_t number) noexcept
{
    const std::uint32_t mask = mCapacity - 1;
    std::uint32_t at = Home(tag);
    while (mSlots[at].number != 0) at = (at + 1) & mask;
    mSlots[at] = Slot{tag, number + 1};
    ++mCount;
}

bool KrzTagIndex::Remove(std::uint32_t tag, std::uint32_t number) noexcept
{
    if (mCapacity == 0) return false;
    const std::uint32_t mask = mCapacity - 1;
    std::uint32_t hole = Home(tag);
    for (;; hole = (hole + 1) & mask) {
        if (mSlots[hole].number == 0) return false;
        if (mSlots[hole].tag == tag && mSlots[hole].number == number + 1) break;
    }
    // Moves back every later entry of the run whose home does not lie between the hole and it, so
    // that no look-up stops early at the hole (no tombstones: runs stay as short as the entries).
    for (std::uint32_t next = (hole + 1) & mask; mSlots[next].number != 0; next = (next + 1) & mask) {
        const std::uint32_t home = Home(mSlots[next].tag);
        const bool staysPut = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (staysPut) continue;
        mSlots[hole] = mSlots[next];
        hole = next;
    }
    mSlots[hole] = Slot{0, 0};
    --mCount;
    return true;
}

} // namespace krzsdk::detail
