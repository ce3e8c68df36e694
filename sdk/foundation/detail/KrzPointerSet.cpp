/*
 * Hash tables keyed by address, with linear probing: a plain set, a counter per address and a map
 * from address to pointer. Each probe starts at KrzHashAddress masked by the capacity minus one
 * and walks on, wrapping at the end, until it meets the key or an empty slot. A null key marks an
 * empty slot, which is why null is refused as a key. Insertion grows a table before it would pass
 * three quarters full, so an empty slot is left to end each probe. Growth moves the entries to new
 * memory, so a slot or counter address does not outlive it.
 */
#include "foundation/detail/KrzPointerSet.h"

#include "foundation/KrzMemory.h"

namespace krzsdk::detail {

std::uint32_t KrzHashAddress(const void* pointer) noexcept
{
    std::uint64_t key = reinterpret_cast<std::uintptr_t>(pointer);
    // Objects aligned to 16 bytes have four zero low bits, and a multiplication carries only
    // upwards, so it would leave those zeros in place. Masked for 32 slots, such keys would share
    // slots 0 and 16; the shifts bring higher bits down to prevent that.
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    // Folding the upper half in reaches the top bits as well as the bottom ones.
    key ^= key >> 33;
    return static_cast<std::uint32_t>(key);
}

namespace {

// Doubles a table of {key, ...} slots (from 32), placing every entry anew; false when it cannot.
template <typename Slot>
bool GrowSlots(Slot*& slots, std::uint32_t& capacity) noexcept
{
    // The last doubling allowed is from 2^29 to 2^30 slots. At 2^30 the callers' mCapacity * 3 is
    // 3221225472, which still fits 32 bits; at 2^31 it would wrap.
    if (capacity > 0x20000000u) return false;
    const std::uint32_t grown = capacity ? capacity * 2 : 32;
    auto* fresh = static_cast<Slot*>(KrzCalloc(grown, sizeof(Slot)));
    if (!fresh) return false;
    for (std::uint32_t i = 0; i < capacity; ++i) {
        if (!slots[i].key) continue;
        // The mask has changed, so each entry needs a new home. Keys are already distinct, so the
        // probe looks only for an empty slot and compares nothing.
        std::uint32_t position = KrzHashAddress(slots[i].key) & (grown - 1);
        while (fresh[position].key) position = (position + 1) & (grown - 1);
        fresh[position] = slots[i];
    }
    // The old table goes only after the last entry is copied; a failed allocation above returns
    // with it intact.
    KrzFreeIfSet(slots);
    slots = fresh;
    capacity = grown;
    return true;
}

} // namespace

KrzPointerSet::~KrzPointerSet()
{
    Clear();
}

void KrzPointerSet::Clear() noexcept
{
    KrzFreeIfSet(mSlots);
    mSlots = nullptr;
    mCapacity = 0;
    mCount = 0;
    // Resetting the failure mark as well lets the same set serve another walk.
    mFailed = false;
}

// Same steps as GrowSlots, for slots that are bare addresses without a key member.
bool KrzPointerSet::Grow() noexcept
{
    if (mCapacity > 0x20000000u) return false;
    const std::uint32_t capacity = mCapacity ? mCapacity * 2 : 32;
    auto* slots = static_cast<const void**>(KrzCalloc(capacity, sizeof(const void*)));
    if (!slots) return false;
    for (std::uint32_t i = 0; i < mCapacity; ++i) {
        if (!mSlots[i]) continue;
        std::uint32_t position = KrzHashAddress(mSlots[i]) & (capacity - 1);
        while (slots[position]) position = (position + 1) & (capacity - 1);
        slots[position] = mSlots[i];
    }
    KrzFreeIfSet(mSlots);
    mSlots = slots;
    mCapacity = capacity;
    return true;
}

bool KrzPointerSet::Contains(const void* pointer) const noexcept
{
    // With no table yet, mCapacity - 1 would wrap and the probe would read through a null mSlots.
    if (!pointer || !mCapacity) return false;
    for (std::uint32_t position = KrzHashAddress(pointer) & (mCapacity - 1); mSlots[position];
         position = (position + 1) & (mCapacity - 1)) {
        if (mSlots[position] == pointer) return true;
    }
    return false;
}

bool KrzPointerSet::Insert(const void* pointer) noexcept
{
    if (!pointer || Contains(pointer)) return false;
    // At 32 slots the 24th address gives 96 > 96 and stays, the 25th gives 100 > 96 and doubles
    // the table. Capacity 0 always grows. Only this failure sets mFailed; a null or repeated
    // address does not.
    if ((mCount + 1) * 4 > mCapacity * 3 && !Grow()) {
        mFailed = true;
        return false;
    }
    std::uint32_t position = KrzHashAddress(pointer) & (mCapacity - 1);
    while (mSlots[position]) position = (position + 1) & (mCapacity - 1);
    mSlots[position] = pointer;
    ++mCount;
    return true;
}

KrzPointerCounts::~KrzPointerCounts()
{
    KrzFreeIfSet(mSlots);
}

// Gives the slot holding the address, or the empty slot where it belongs. Needs a nonzero
// capacity, which both callers ensure.
KrzPointerCounts::Slot* KrzPointerCounts::Probe(const void* pointer) const noexcept
{
    std::uint32_t position = KrzHashAddress(pointer) & (mCapacity - 1);
    while (mSlots[position].key && mSlots[position].key != pointer) position = (position + 1) & (mCapacity - 1);
    return &mSlots[position];
}

std::int32_t* KrzPointerCounts::Find(const void* pointer) const noexcept
{
    if (!pointer || !mCapacity) return nullptr;
    Slot* slot = Probe(pointer);
    return slot->key ? &slot->count : nullptr;
}

std::int32_t* KrzPointerCounts::FindOrInsert(const void* pointer, bool* inserted) noexcept
{
    if (inserted) *inserted = false;
    if (!pointer) return nullptr;
    // An address already present returns before the growth check, so finding it neither allocates
    // nor moves other counters.
    if (std::int32_t* found = Find(pointer)) return found;
    if ((mCount + 1) * 4 > mCapacity * 3 && !GrowSlots(mSlots, mCapacity)) return nullptr;
    // Probed only now, because growth replaces the slots and the mask.
    Slot* slot = Probe(pointer);
    *slot = Slot{pointer, 0};
    ++mCount;
    if (inserted) *inserted = true;
    return &slot->count;
}

KrzPointerTable::~KrzPointerTable()
{
    Clear();
}

void KrzPointerTable::Clear() noexcept
{
    KrzFreeIfSet(mSlots);
    mSlots = nullptr;
    mCapacity = 0;
    mCount = 0;
}

// The key's slot, or the empty slot where it would go.
std::uint32_t KrzPointerTable::Position(const void* key) const noexcept
{
    const std::uint32_t mask = mCapacity - 1;
    std::uint32_t position = KrzHashAddress(key) & mask;
    while (mSlots[position].key && mSlots[position].key != key) position = (position + 1) & mask;
    return position;
}

void* KrzPointerTable::Find(const void* key) const noexcept
{
    if (!key || !mCapacity) return nullptr;
    // An absent key lands on an empty slot, whose value is null because new tables are zeroed and
    // Remove clears both fields.
    return mSlots[Position(key)].value;
}

bool KrzPointerTable::Insert(const void* key, void* value) noexcept
{
    if (!key || !value) return false;
    if ((mCount + 1) * 4 > mCapacity * 3 && !GrowSlots(mSlots, mCapacity)) return false;
    // Presence is not checked: for a key already stored this would overwrite the value and still
    // raise mCount, so callers must use Replace there.
    mSlots[Position(key)] = Slot{key, value};
    ++mCount;
    return true;
}

bool KrzPointerTable::Replace(const void* key, void* value) noexcept
{
    if (!key || !value || !mCapacity) return false;
    Slot& slot = mSlots[Position(key)];
    if (!slot.key) return false;
    slot.value = value;
    return true;
}

// Exchanges only the three fields, so it allocates nothing and cannot fail.
void KrzPointerTable::Swap(KrzPointerTable& other) noexcept
{
    Slot* slots = mSlots;
    const std::uint32_t capacity = mCapacity;
    const std::uint32_t count = mCount;
    mSlots = other.mSlots;
    mCapacity = other.mCapacity;
    mCount = other.mCount;
    other.mSlots = slots;
    other.mCapacity = capacity;
    other.mCount = count;
}

void* KrzPointerTable::Remove(const void* key) noexcept
{
    if (!key || !mCapacity) return nullptr;
    const std::uint32_t mask = mCapacity - 1;
    std::uint32_t hole = Position(key);
    void* value = mSlots[hole].value;
    if (!mSlots[hole].key) return nullptr;
    // Moves back every later entry of the run whose home does not lie between the hole and it.
    for (std::uint32_t next = (hole + 1) & mask; mSlots[next].key; next = (next + 1) & mask) {
        const std::uint32_t home = KrzHashAddress(mSlots[next].key) & mask;
        // The second form covers a run that wraps. With 32 slots, hole 30 and next 1, an entry
        // with home 31 stays, since its probe never crosses 30; one with home 30 moves back.
        const bool staysPut = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (staysPut) continue;
        mSlots[hole] = mSlots[next];
        hole = next;
    }
    mSlots[hole] = Slot{nullptr, nullptr};
    --mCount;
    return value;
}

} // namespace krzsdk::detail
