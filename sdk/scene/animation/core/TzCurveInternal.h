// Helpers shared by the curve-core sources: data-word bit views, the 16-bit weight and velocity
// encodings (saturating, NaN as 0) and seconds of tick differences without 64-bit overflow.
#pragma once

#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveTypes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace krzsdk::tzdetail {

inline float WordFloat(std::uint32_t word) noexcept
{
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

inline std::uint32_t FloatWord(float value) noexcept
{
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

inline bool IsCubic(std::uint32_t flags) noexcept { return (flags & TzKeyFlags::InterpolationMask) == TzKeyFlags::Cubic; }
inline std::uint32_t Interp(std::uint32_t flags) noexcept { return flags & TzKeyFlags::InterpolationMask; }
inline std::uint32_t Mode(std::uint32_t flags) noexcept { return flags & TzKeyFlags::TangentModeMask; }
inline bool IsAutoMode(std::uint32_t flags) noexcept
{
    const std::uint32_t mode = Mode(flags);
    return mode == TzKeyFlags::TangeantAuto || mode == TzKeyFlags::TangeantAutoBreak;
}
inline bool IsUserMode(std::uint32_t flags) noexcept
{
    const std::uint32_t mode = Mode(flags);
    return mode == TzKeyFlags::TangeantUser || mode == TzKeyFlags::TangeantUserBreak;
}

// trunc(x × 9999) in a signed 16-bit field, saturating; NaN gives 0.
inline std::int16_t EncodeScaled(double x) noexcept
{
    const double scaled = std::trunc(x * TzKeyData::Scale);
    if (!(scaled == scaled)) return 0;
    if (scaled >= 32767.0) return 32767;
    if (scaled <= -32768.0) return -32768;
    return static_cast<std::int16_t>(scaled);
}

inline float ClampWeight(float weight) noexcept
{
    if (!(weight == weight)) return TzKeyData::MinimumWeight;
    if (weight < TzKeyData::MinimumWeight) return TzKeyData::MinimumWeight;
    if (weight > TzKeyData::MaximumWeight) return TzKeyData::MaximumWeight;
    return weight;
}

// Column 2..5: halves of words 2 and 3.
inline std::int16_t GetHalf(const std::uint32_t* data, int column) noexcept
{
    const std::uint32_t word = data[2 + (column - 2) / 2];
    const std::uint16_t half = (column % 2 == 0) ? static_cast<std::uint16_t>(word & 0xffffu) : static_cast<std::uint16_t>(word >> 16);
    return static_cast<std::int16_t>(half);
}

inline void SetHalf(std::uint32_t* data, int column, std::int16_t value) noexcept
{
    std::uint32_t& word = data[2 + (column - 2) / 2];
    const std::uint32_t bits = static_cast<std::uint16_t>(value);
    word = (column % 2 == 0) ? ((word & 0xffff0000u) | bits) : ((word & 0x0000ffffu) | (bits << 16));
}

inline float DecodeHalf(const std::uint32_t* data, int column) noexcept
{
    return static_cast<float>(GetHalf(data, column) / TzKeyData::Scale);
}

constexpr double kTicksPerSecond = 46186158000.0;

// Seconds from a to b (b - a), exact in the tick domain before the division.
inline double SecondsBetween(KrzTimeValue a, KrzTimeValue b) noexcept
{
    std::int64_t narrow;
    if (!__builtin_sub_overflow(b.Get(), a.Get(), &narrow)) return static_cast<double>(narrow) / kTicksPerSecond;
    const __int128 difference = static_cast<__int128>(b.Get()) - a.Get();
    return static_cast<double>(difference) / kTicksPerSecond;
}

// A quotient whose zero divisor gives 0 (keys sharing a time).
inline double SafeDivide(double numerator, double divisor) noexcept
{
    return divisor == 0.0 ? 0.0 : numerator / divisor;
}

inline bool SameAttributeData(std::uint32_t flagsA, const std::uint32_t* dataA, std::uint32_t flagsB, const std::uint32_t* dataB) noexcept
{
    if (flagsA != flagsB) return false;
    for (int w = 0; w < 4; ++w)
        if (dataA[w] != dataB[w] && !(WordFloat(dataA[w]) == WordFloat(dataB[w]))) return false;
    return true;
}

// Fraction of t between two key times a < b: the quotient of the tick differences, exact in
// 64 bits where they fit.
inline double TimeFraction(std::int64_t a, std::int64_t t, std::int64_t b) noexcept
{
    std::int64_t part, whole;
    if (!__builtin_sub_overflow(t, a, &part) && !__builtin_sub_overflow(b, a, &whole))
        return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    return SafeDivide(SecondsBetween(KrzTimeValue(a), KrzTimeValue(t)), SecondsBetween(KrzTimeValue(a), KrzTimeValue(b)));
}

// The auto-tangent rule: a key's auto value h and the slopes L (incoming) and R (outgoing) give the
// derivative of its left or right side.
inline double LeftAutoMap(double h, double L, double R) noexcept
{
    if (std::fabs(h - 100.0) < 1e-5) return L;
    if (std::fabs(h + 100.0) < 1e-5) return R;
    double D = ((h + 100.0) / 100.0 * L + (100.0 - h) / 100.0 * R) * 0.5;
    if (h > 500.0) {
        const double q = (h - 500.0) / 500.0;
        D += (L > R ? 1000.0 : -1000.0) * q * q;
    }
    if (h < -500.0) {
        const double q = (h + 500.0) / -500.0;
        D += (L > R ? -1000.0 : 1000.0) * q * q;
    }
    return D;
}

inline double RightAutoMap(double h, double L, double R) noexcept
{
    double D = ((100.0 - h) / 100.0 * L + (h + 100.0) / 100.0 * R) * 0.5;
    if (h > 500.0) {
        const double q = (h - 500.0) / 500.0;
        D += (R >= L ? 1000.0 : -1000.0) * q * q;
    }
    if (h < -500.0) {
        const double q = (h + 500.0) / -500.0;
        D += (R >= L ? -1000.0 : 1000.0) * q * q;
    }
    return D;
}

} // namespace krzsdk::tzdetail

namespace krzsdk {

// The keys next to the hint: what the search finds in one step, with its hint position.
inline bool TzCurve::FindInBracket(std::int64_t t, std::int32_t& hint, double* x) const noexcept
{
    const std::int32_t c = hint < 0 ? 0 : (hint > mCount - 1 ? mCount - 1 : hint);
    const std::int64_t tc = Slot(c)->time.Get();
    if (t == tc) {
        hint = c;
        *x = c;
        return true;
    }
    if (t < tc) {
        if (c == 0) return false;
        const std::int64_t tp = Slot(c - 1)->time.Get();
        if (tp > t) return false;
        hint = c - 1;
        *x = (c - 1) + tzdetail::TimeFraction(tp, t, tc);
        return true;
    }
    if (c >= mCount - 1) return false;
    const std::int64_t tn = Slot(c + 1)->time.Get();
    if (tn < t) return false;
    hint = c + 1;
    *x = c + tzdetail::TimeFraction(tc, t, tn);
    return true;
}

} // namespace krzsdk
