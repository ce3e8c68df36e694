// The name look-up of the 3DS reader and writer: exact (byte-wise) names to pointers in constant
// expected time, where the scene's own look-ups walk every connected object. The first pointer
// registered under a name is the one found, as a walk in connection order would find it. Names
// are copied; hashing is keyed, so names read from a file cannot crowd one bucket.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail3ds {

class NameLookup {
public:
    NameLookup() noexcept = default;
    ~NameLookup() { Clear(); }
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // The pointer first registered under the name (null counts as ""), or null.
    void* Find(const char* name) const noexcept;
    // Registers the name unless it is registered already (the first pointer stays). False only
    // when memory is short (the look-up is then unchanged).
    bool Add(const char* name, void* value) noexcept;
    void Clear() noexcept;
    std::uint32_t GetCount() const noexcept { return mCount; }

private:
    struct Slot {
        char* name;  // owned; null while the slot is empty
        std::uint64_t hash;
        void* value;
    };
    bool Grow() noexcept;

    Slot* mSlots = nullptr;
    std::uint32_t mCapacity = 0;  // a power of two, at most half full
    std::uint32_t mCount = 0;
};

} // namespace krzsdk::detail3ds
