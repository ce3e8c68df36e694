// AbcHashIndex: an open-addressing map from 64-bit keys to 32-bit values on the SDK's allocation
// hooks, for the look-ups the archive walk makes once per group or object (a tree costs a cache
// miss per level there). The table doubles at half load; an insert that cannot grow it fails and
// leaves it as it was.
#pragma once

#include "foundation/KrzMemory.h"

#include <cstdint>
#include <cstring>

namespace krzsdk::abc {

class AbcHashIndex {
public:
    AbcHashIndex() noexcept = default;
    AbcHashIndex(const AbcHashIndex&) = delete;
    AbcHashIndex& operator=(const AbcHashIndex&) = delete;
    ~AbcHashIndex() { clear(); }

    // The value of key, or null.
    const std::int32_t* find(std::uint64_t key) const noexcept
    {
        if (mSlots == nullptr) return nullptr;
        for (std::uint64_t at = Hash(key) & mMask;; at = (at + 1) & mMask) {
            const Slot& slot = mSlots[at];
            if (!slot.used) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }
    // Stores key → value when the key is new; false when it is present (its value kept) or the
    // table cannot grow.
    bool insert(std::uint64_t key, std::int32_t value) noexcept
    {
        if ((mCount + 1) * 2 > mCapacity && !grow()) return false;
        for (std::uint64_t at = Hash(key) & mMask;; at = (at + 1) & mMask) {
            Slot& slot = mSlots[at];
            if (slot.used) {
                if (slot.key == key) return false;
                continue;
            }
            slot = Slot{key, value, true};
            ++mCount;
            return true;
        }
    }
    void clear() noexcept
    {
        KrzFreeIfSet(mSlots);
        mSlots = nullptr;
        mCount = mCapacity = mMask = 0;
    }
    std::uint64_t size() const noexcept { return mCount; }

private:
    struct Slot {
        std::uint64_t key;
        std::int32_t value;
        bool used;
    };
    static std::uint64_t Hash(std::uint64_t key) noexcept
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return key;
    }
    bool grow() noexcept
    {
        const std::uint64_t capacity = mCapacity == 0 ? 64 : mCapacity * 2;
        if (capacity > (std::uint64_t(1) << 40)) return false;
        auto* slots = static_cast<Slot*>(KrzCalloc(static_cast<std::size_t>(capacity), sizeof(Slot)));
        if (slots == nullptr) return false;
        const std::uint64_t mask = capacity - 1;
        for (std::uint64_t i = 0; i < mCapacity; ++i) {
            if (!mSlots[i].used) continue;
            std::uint64_t at = Hash(mSlots[i].key) & mask;
            while (slots[at].used) at = (at + 1) & mask;
            slots[at] = mSlots[i];
        }
        KrzFreeIfSet(mSlots);
        mSlots = slots;
        mCapacity = capacity;
        mMask = mask;
        return true;
    }

    Slot* mSlots = nullptr;
    std::uint64_t mCount = 0;
    std::uint64_t mCapacity = 0;
    std::uint64_t mMask = 0;
};

} // namespace krzsdk::abc
