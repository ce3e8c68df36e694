// KrzPointerSet: a set of addresses (open addressing, through the allocation hooks) for walks that
// must visit each object once. Insert answers whether the address is new; when memory is short it
// answers false and sets Failed(), so a walk stops instead of looping. KrzPointerCounts: the same
// with a counter per address. Neither is synchronised.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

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

} // namespace krzsdk::detail
