// KrzHalfFloat: an IEEE 754 binary16 number in one 16-bit word. Conversion from float truncates
// the fraction (never rounds); conversion back to float is exact. Plain value, no heap.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzHalfFloat {
public:
    KrzHalfFloat() noexcept = default;
    KrzHalfFloat(float value) noexcept;  // NOLINT: implicit like the float it stands for
    KrzHalfFloat(const KrzHalfFloat&) noexcept = default;
    KrzHalfFloat& operator=(const KrzHalfFloat&) noexcept = default;

    // Bit comparison: +0 and -0 differ, an identical NaN is equal.
    bool operator==(const KrzHalfFloat& other) const noexcept { return mBits == other.mBits; }
    bool operator!=(const KrzHalfFloat& other) const noexcept { return mBits != other.mBits; }

    float ToFloat() const noexcept;

private:
    std::uint16_t mBits = 0;
};

static_assert(sizeof(KrzHalfFloat) == 2);

} // namespace krzsdk
