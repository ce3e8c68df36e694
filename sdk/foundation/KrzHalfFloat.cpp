// Float <-> binary16 conversion by bit manipulation (truncating toward zero magnitude).
#include "foundation/KrzHalfFloat.h"

#include <cstring>

namespace krzsdk {

KrzHalfFloat::KrzHalfFloat(float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x7FFFFFu;

    std::uint32_t half = 0;
    if (exponent >= 143) {
        // Magnitudes from 65536 up, infinities and NaNs. 65504 <= |x| < 65536 lands in the
        // normal branch with exponent 142 and truncates to 0x7BFF.
        half = (exponent == 255 && fraction != 0) ? 0x7FFFu : 0x7C00u;
    } else if (exponent >= 113) {
        half = ((exponent - 112u) << 10) | (fraction >> 13);
    } else if (exponent >= 103) {
        half = (0x800000u | fraction) >> (126u - exponent);
    }
    mBits = static_cast<std::uint16_t>(sign | half);
}

float KrzHalfFloat::ToFloat() const noexcept
{
    const std::uint32_t sign = static_cast<std::uint32_t>(mBits & 0x8000u) << 16;
    const std::uint32_t exponent = (mBits >> 10) & 0x1Fu;
    std::uint32_t fraction = mBits & 0x3FFu;

    std::uint32_t bits = 0;
    if (exponent == 31) {
        bits = fraction != 0 ? (sign | 0x7FFFFFFFu) : (sign | 0x7F800000u);
    } else if (exponent == 0 && fraction == 0) {
        bits = sign;
    } else if (exponent == 0) {
        // Subnormal half: F x 2^-24, renormalised so the leading bit becomes implicit.
        std::uint32_t floatExponent = 113;  // biased exponent of 2^-14
        while ((fraction & 0x400u) == 0) {
            fraction <<= 1;
            --floatExponent;
        }
        fraction &= 0x3FFu;
        bits = sign | (floatExponent << 23) | (fraction << 13);
    } else {
        bits = sign | ((exponent + 112u) << 23) | (fraction << 13);
    }
    float result = 0.0f;
    std::memcpy(&result, &bits, sizeof(result));
    return result;
}

} // namespace krzsdk
