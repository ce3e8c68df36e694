/*
 * Keeps the names in one open-addressed table with linear probing: a name starts at its hash
 * masked by the capacity minus 1 and steps on slot by slot, wrapping at the end. Add and Find must
 * follow the same path, and both need the free slots that Grow provides to end a probe. Each slot
 * stores the full hash, so growing does not read the names again.
 */
#include "formats/polymodel/3ds/Krz3dsNameLookup.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzKeyedHash.h"

#include <cstring>

namespace krzsdk::detail3ds {

namespace {

std::uint64_t HashOf(const char* name, std::size_t length) noexcept
{
    return detail::KrzKeyedHash(name, length);
}

} // namespace

void* NameLookup::Find(const char* name) const noexcept
{
    // Also covers the table before its first Add and after Clear, when mSlots is null.
    if (mCount == 0) return nullptr;
    if (!name) name = "";
    const std::size_t length = std::strlen(name);
    const std::uint64_t hash = HashOf(name, length);
    const std::uint32_t mask = mCapacity - 1;
    for (std::uint32_t position = static_cast<std::uint32_t>(hash) & mask; mSlots[position].name;
         position = (position + 1) & mask) {
        const Slot& slot = mSlots[position];
        if (slot.hash == hash && std::strcmp(slot.name, name) == 0) return slot.value;
    }
    return nullptr;
}

bool NameLookup::Grow() noexcept
{
    const std::uint32_t capacity = mCapacity ? mCapacity * 2 : 16;
    // Doubling 2^31 slots wraps to 0, which is caught here before the old table is touched.
    if (capacity < mCapacity) return false;
    auto* slots = static_cast<Slot*>(KrzCalloc(capacity, sizeof(Slot)));
    if (!slots) return false;
    const std::uint32_t mask = capacity - 1;
    for (std::uint32_t i = 0; i < mCapacity; ++i) {
        if (!mSlots[i].name) continue;
        std::uint32_t position = static_cast<std::uint32_t>(mSlots[i].hash) & mask;
        while (slots[position].name) position = (position + 1) & mask;
        // The name pointer moves with the slot, so the old table is freed without its names.
        slots[position] = mSlots[i];
    }
    KrzFree(mSlots);
    mSlots = slots;
    mCapacity = capacity;
    return true;
}

bool NameLookup::Add(const char* name, void* value) noexcept
{
    if (!name) name = "";
    if (Find(name)) return true;
    // With 16 slots the eighth name still fits (16 > 16 fails); the ninth doubles the table to 32.
    if ((static_cast<std::uint64_t>(mCount) + 1) * 2 > mCapacity && !Grow()) return false;
    const std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(KrzMalloc(length + 1));
    if (!copy) return false;
    std::memcpy(copy, name, length + 1);
    const std::uint64_t hash = HashOf(name, length);
    const std::uint32_t mask = mCapacity - 1;
    std::uint32_t position = static_cast<std::uint32_t>(hash) & mask;
    while (mSlots[position].name) {
        // A null value registered earlier under this name: keep the first registration.
        if (mSlots[position].hash == hash && std::strcmp(mSlots[position].name, name) == 0) {
            KrzFree(copy);
            return true;
        }
        position = (position + 1) & mask;
    }
    mSlots[position] = Slot{copy, hash, value};
    ++mCount;
    return true;
}

void NameLookup::Clear() noexcept
{
    for (std::uint32_t i = 0; i < mCapacity; ++i) KrzFree(mSlots[i].name);
    KrzFree(mSlots);
    mSlots = nullptr;
    mCapacity = 0;
    mCount = 0;
}

} // namespace krzsdk::detail3ds
