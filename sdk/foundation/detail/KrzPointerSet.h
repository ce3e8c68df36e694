// KrzPointerSet: a set of addresses (open addressing, through the allocation hooks) for walks that
// must visit each object once. Insert answers whether the address is new; when memory is short it
// answers false and sets Failed(), so a walk stops instead of looping. KrzPointerCounts: the same
// with a counter per address. KrzPointerTable: an address to a pointer, with removal. None is
// synchronised.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

// 32 bits mixed from every bit of an address; any part of them (low bits for a mask, top bits
// for KrzTagIndex) serves as a hash.
std::uint32_t KrzHashAddress(const void* pointer) noexcept;

class KrzPointerSet {
public:
    KrzPointerSet() noexcept = default;
    ~KrzPointerSet();
    KrzPointerSet(const KrzPointerSet&) = delete;
    KrzPointerSet& operator=(const KrzPointerSet&) = delete;

    // True when the address was not yet in the set (and is now); null is never stored.
    bool Insert(const void* pointer) noexcept;
    bool Contains(const void* pointer) const noexcept;
    bool Failed() const noexcept { return mFailed; }
    std::uint32_t Count() const noexcept { return mCount; }
    void Clear() noexcept;

private:
    bool Grow() noexcept;

    const void** mSlots = nullptr;
    std::uint32_t mCapacity = 0;  // a power of two
    std::uint32_t mCount = 0;
    bool mFailed = false;
};

class KrzPointerCounts {
public:
    KrzPointerCounts() noexcept = default;
    ~KrzPointerCounts();
    KrzPointerCounts(const KrzPointerCounts&) = delete;
    KrzPointerCounts& operator=(const KrzPointerCounts&) = delete;

    // The counter of the address, made 0 when new (`inserted` tells); null for a null address or
    // when memory is short.
    std::int32_t* FindOrInsert(const void* pointer, bool* inserted = nullptr) noexcept;
    std::int32_t* Find(const void* pointer) const noexcept;

private:
    struct Slot {
        const void* key;
        std::int32_t count;
    };
    Slot* Probe(const void* pointer) const noexcept;

    Slot* mSlots = nullptr;
    std::uint32_t mCapacity = 0;  // a power of two
    std::uint32_t mCount = 0;
};

// Removal shifts the following entries back (no tombstones), so look-ups stay short however many
// keys come and go. Values are visited in no particular order.
class KrzPointerTable {
public:
    KrzPointerTable() noexcept = default;
    ~KrzPointerTable();
    KrzPointerTable(const KrzPointerTable&) = delete;
    KrzPointerTable& operator=(const KrzPointerTable&) = delete;

    // The key's value, or null.
    void* Find(const void* key) const noexcept;
    // Stores a new key (not yet present) with a non-null value; false for a null key or value or
    // when memory is short, nothing changed.
    bool Insert(const void* key, void* value) noexcept;
    // The value the key had, now removed; null when absent.
    void* Remove(const void* key) noexcept;
    // Gives a key already present a new non-null value; false (nothing changed) otherwise.
    bool Replace(const void* key, void* value) noexcept;
    void Swap(KrzPointerTable& other) noexcept;
    std::uint32_t Count() const noexcept { return mCount; }
    // Frees the table, not what the values point to.
    void Clear() noexcept;

    template <typename Visit>
    void ForEachValue(Visit&& visit) const
    {
        for (std::uint32_t i = 0; i < mCapacity; ++i) {
            if (mSlots[i].key) visit(mSlots[i].value);
        }
    }

private:
    struct Slot {
        const void* key;
        void* value;
    };
    std::uint32_t Position(const void* key) const noexcept;

    Slot* mSlots = nullptr;
    std::uint32_t mCapacity = 0;  // zero or a power of two
    std::uint32_t mCount = 0;
};

} // namespace krzsdk::detail
