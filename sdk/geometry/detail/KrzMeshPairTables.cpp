/*
 * Two hash tables keyed by a 64-bit packed pair of control points: a plain set, and an index
 * holding an edge record per pair. Both store the key plus one, so a zero slot reads as free, and
 * they share the hash, load limit and capacity rule below. An insertion looks the key up first,
 * grows through Reserve and Rehash if the limit would be passed, then probes linearly for a free
 * slot. Single entries are not removed, so a probe may stop at the first free slot.
 */
#include "geometry/detail/KrzMeshPairTables.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzOpenAddressing.h"

namespace krzsdk::detail {

namespace {

// Every bit of the pair reaches the low bits a mask keeps: both points count.
std::uint32_t HashPair(std::uint64_t key) noexcept
{
    // A product's low bits depend only on its factors' low bits, so the upper point is folded down
    // before multiplying and the mixed high bits are folded down after.
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return static_cast<std::uint32_t>(key);
}

// At most three quarters full.
bool NeedsRoom(std::uint32_t count, std::uint32_t capacity) noexcept
{
    // Widened to 64 bits because count * 4 would wrap from 2^30 on. With capacity 0, one entry
    // already needs room.
    return std::uint64_t(count) * 4 > std::uint64_t(capacity) * 3;
}

// The smallest power of two from 32 that holds `count` entries at three quarters; 0 when none.
std::uint32_t CapacityFor(std::uint32_t count) noexcept
{
    // 24 entries stay at 32 slots (96 against 96); 25 give 64.
    std::uint32_t capacity = 32;
    while (NeedsRoom(count, capacity)) {
        if (capacity > 0x20000000u) return 0;
        capacity *= 2;
    }
    return capacity;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KrzPointPairSet

void KrzPointPairSet::Clear() noexcept
{
    KrzFreeIfSet(mSlots);
    mSlots = nullptr;
    mCapacity = 0;
    mCount = 0;
}

bool KrzPointPairSet::Rehash(std::uint32_t capacity) noexcept
{
    // The stored plus one is undone before hashing. The old slots go only once the new ones exist.
    std::uint64_t* slots = KrzRehashSlots(
        mSlots, mCapacity, capacity, [](std::uint64_t slot) { return HashPair(slot - 1); },
        [](std::uint64_t slot) { return slot != 0; });
    if (!slots) return false;
    KrzFreeIfSet(mSlots);
    mSlots = slots;
    mCapacity = capacity;
    return true;
}

bool KrzPointPairSet::Reserve(std::uint32_t count) noexcept
{
    if (!NeedsRoom(count, mCapacity)) return true;
    const std::uint32_t capacity = CapacityFor(count);
    return capacity != 0 && Rehash(capacity);
}

bool KrzPointPairSet::Contains(std::uint64_t pair) const noexcept
{
    if (!mCapacity) return false;
    const std::uint32_t mask = mCapacity - 1;
    // The load limit leaves a free slot, which ends the loop.
    for (std::uint32_t position = HashPair(pair) & mask; mSlots[position]; position = (position + 1) & mask) {
        if (mSlots[position] == pair + 1) return true;
    }
    return false;
}

bool KrzPointPairSet::Insert(std::uint64_t pair) noexcept
{
    if (Contains(pair)) return true;
    if (NeedsRoom(mCount + 1, mCapacity) && !Reserve(mCount + 1)) return false;
    const std::uint32_t mask = mCapacity - 1;
    std::uint32_t position = HashPair(pair) & mask;
    while (mSlots[position]) position = (position + 1) & mask;
    mSlots[position] = pair + 1;
    ++mCount;
    return true;
}

// ---------------------------------------------------------------------------------------------
// KrzEdgePairIndex

void KrzEdgePairIndex::Clear() noexcept
{
    KrzFreeIfSet(mSlots);
    mSlots = nullptr;
    mCapacity = 0;
    mCount = 0;
    mBuilt = false;
    mShape = Shape();
}

bool KrzEdgePairIndex::Rehash(std::uint32_t capacity) noexcept
{
    Entry* slots = KrzRehashSlots(
        mSlots, mCapacity, capacity, [](const Entry& entry) { return HashPair(entry.keyPlusOne - 1); },
        [](const Entry& entry) { return entry.keyPlusOne != 0; });
    if (!slots) return false;
    KrzFreeIfSet(mSlots);
    mSlots = slots;
    mCapacity = capacity;
    return true;
}

bool KrzEdgePairIndex::Reserve(std::uint32_t count) noexcept
{
    if (!NeedsRoom(count, mCapacity)) return true;
    const std::uint32_t capacity = CapacityFor(count);
    return capacity != 0 && Rehash(capacity);
}

KrzEdgePairIndex::Entry* KrzEdgePairIndex::Find(std::uint64_t key) const noexcept
{
    if (!mCapacity) return nullptr;
    const std::uint32_t mask = mCapacity - 1;
    for (std::uint32_t position = HashPair(key) & mask; mSlots[position].keyPlusOne; position = (position + 1) & mask) {
        if (mSlots[position].keyPlusOne == key + 1) return &mSlots[position];
    }
    return nullptr;
}

KrzEdgePairIndex::Entry* KrzEdgePairIndex::FindOrAdd(std::uint64_t key) noexcept
{
    if (Entry* found = Find(key)) return found;
    // Growth replaces the slot array, so Entry pointers from earlier calls do not survive it.
    if (NeedsRoom(mCount + 1, mCapacity) && !Reserve(mCount + 1)) return nullptr;
    const std::uint32_t mask = mCapacity - 1;
    std::uint32_t position = HashPair(key) & mask;
    while (mSlots[position].keyPlusOne) position = (position + 1) & mask;
    mSlots[position] = Entry{key + 1, kNone, 0, kNone};
    ++mCount;
    return &mSlots[position];
}

} // namespace krzsdk::detail
