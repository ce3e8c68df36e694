// The two steps every open-addressing table of the SDK repeats, for slots of any type: moving the
// used slots into a table of another size, and removing a slot by backward shift (no tombstones,
// so probes stay short however many keys come and go). `home(slot)` gives a slot's hash (its
// first position once masked), `used(slot)` whether it holds an entry. Capacities are powers of
// two. Memory comes through the allocation hooks.
#pragma once

#include "foundation/KrzMemory.h"

#include <cstdint>

namespace krzsdk::detail {

// A zeroed table of `capacity` slots holding every used slot of `from`; null when memory is short
// (`from` is left as it was).
template <typename Slot, typename Home, typename Used>
Slot* KrzRehashSlots(const Slot* from, std::uint32_t fromCapacity, std::uint32_t capacity, Home home, Used used) noexcept
{
    auto* slots = static_cast<Slot*>(KrzCalloc(capacity, sizeof(Slot)));
    if (!slots) return nullptr;
    for (std::uint32_t i = 0; i < fromCapacity; ++i) {
        if (!used(from[i])) continue;
        std::uint32_t position = home(from[i]) & (capacity - 1);
        while (used(slots[position])) position = (position + 1) & (capacity - 1);
        slots[position] = from[i];
    }
    return slots;
}

// Empties the slot at `hole`, moving back the slots after it whose probe sequence crosses it.
template <typename Slot, typename Home, typename Used>
void KrzEraseSlot(Slot* slots, std::uint32_t capacity, std::uint32_t hole, Home home, Used used) noexcept
{
    const std::uint32_t mask = capacity - 1;
    for (std::uint32_t next = (hole + 1) & mask; used(slots[next]); next = (next + 1) & mask) {
        const std::uint32_t start = home(slots[next]) & mask;
        const bool movable = next > hole ? (start <= hole || start > next) : (start <= hole && start > next);
        if (movable) {
            slots[hole] = slots[next];
            hole = next;
        }
    }
    slots[hole] = Slot{};
}

} // namespace krzsdk::detail
