// Strict, locale-independent scalar parsers.
#include "foundation/KrzValueParsers.h"

#include "foundation/detail/KrzNumberText.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// Accepts only the six ASCII blanks up to the end of the text. For the four bytes "12", NUL, "3"
// the number ends at the NUL, which is no blank and lies before the end, so the text is refused.
bool RestIsBlank(const KrzString& text, const char* position) noexcept
{
    // Compare against the stored length so an embedded NUL followed by text is refused too.
    const char* end = text.Text() + text.Length();
    while (position < end && (*position == ' ' || *position == '\t' || *position == '\n' ||
                              *position == '\v' || *position == '\f' || *position == '\r')) {
        ++position;
    }
    return position == end;
}

// Both results may already be written when the trailing check fails, so callers pass locals and
// write their own destination only once the whole text has passed.
bool ReadWholeDecimal(const KrzString& text, bool& negative, std::uint64_t& magnitude) noexcept
{
    const char* end = nullptr;
    if (!detail::KrzReadDecimal(text.Text(), &end, &negative, &magnitude)) return false;
    return RestIsBlank(text, end);
}

// Signed destination of `bits` bits: -2^(bits-1) .. 2^(bits-1) - 1.
template <typename T>
bool ParseSigned(T& destination, const KrzString& text, int bits) noexcept
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ReadWholeDecimal(text, negative, magnitude)) return false;
    // The limit is the magnitude of the lowest value, one more than the highest. For 8 bits it is
    // 128: "-128" passes, while "128" and "-129" are refused.
    const std::uint64_t limit = std::uint64_t{1} << (bits - 1);
    if (negative ? magnitude > limit : magnitude >= limit) return false;
    // Two's complement negation in unsigned arithmetic, then the low bits.
    const std::uint64_t bitsValue = negative ? (~magnitude + 1u) : magnitude;
    // For "-128" the negated magnitude ends in the byte 0x80, which the cast keeps and an 8-bit
    // signed type reads as -128.
    destination = static_cast<T>(bitsValue);
    return true;
}

// Unsigned destination; negatives allowed down to -2^(bits-1) only when acceptNegative is set.
template <typename T>
bool ParseUnsigned(T& destination, const KrzString& text, int bits, bool acceptNegative) noexcept
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ReadWholeDecimal(text, negative, magnitude)) return false;
    // A "-0" skips this branch and is read as 0, even where negative texts are refused.
    if (negative && magnitude != 0) {
        if (!acceptNegative || magnitude > (std::uint64_t{1} << (bits - 1))) return false;
        // With 32 bits "-1" becomes 4294967295 and "-2147483648" becomes 2147483648.
        destination = static_cast<T>(~magnitude + 1u);
        return true;
    }
    // Shifting a 64-bit value by 64 is undefined, so the full-width maximum is taken as a
    // constant.
    const std::uint64_t maximum = bits == 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1u;
    if (magnitude > maximum) return false;
    destination = static_cast<T>(magnitude);
    return true;
}

bool ReadWholeDouble(const KrzString& text, double& value) noexcept
{
    const char* end = nullptr;
    bool overflow = false;
    const double parsed = detail::KrzReadDouble(text.Text(), &end, &overflow);
    // An end still at the start means that no number was read. The value is written only after all
    // three checks, so callers may pass their real destination directly.
    if (end == text.Text() || overflow || !RestIsBlank(text, end)) return false;
    value = parsed;
    return true;
}

} // namespace

bool KrzParseDouble(double& destination, const KrzString& text) noexcept
{
    return ReadWholeDouble(text, destination);
}

bool KrzParseBool(bool& destination, const KrzString& text) noexcept
{
    destination = text == "true";
    return true;
}

bool KrzParseInt(std::int32_t& destination, const KrzString& text) noexcept
{
    return ParseSigned(destination, text, 32);
}

bool KrzParseInt8(std::int8_t& destination, const KrzString& text) noexcept
{
    return ParseSigned(destination, text, 8);
}

bool KrzParseUInt8(std::uint8_t& destination, const KrzString& text) noexcept
{
    return ParseUnsigned(destination, text, 8, false);
}

bool KrzParseInt16(std::int16_t& destination, const KrzString& text) noexcept
{
    return ParseSigned(destination, text, 16);
}

bool KrzParseUInt16(std::uint16_t& destination, const KrzString& text) noexcept
{
    return ParseUnsigned(destination, text, 16, false);
}

bool KrzParseUInt32(std::uint32_t& destination, const KrzString& text) noexcept
{
    return ParseUnsigned(destination, text, 32, true);
}

bool KrzParseInt64(std::int64_t& destination, const KrzString& text) noexcept
{
    return ParseSigned(destination, text, 64);
}

bool KrzParseUInt64(std::uint64_t& destination, const KrzString& text) noexcept
{
    return ParseUnsigned(destination, text, 64, true);
}

bool KrzParseHalfFloat(KrzHalfFloat& destination, const KrzString& text) noexcept
{
    double value = 0.0;
    if (!ReadWholeDouble(text, value)) return false;
    // Beyond the float range the half float is infinite anyway; avoid the undefined cast.
    float narrowed = 0.0f;
    // NaN fails every ordered comparison, so without its own test it would end as negative
    // infinity below. A finite 1e39 fits a double but not a float and becomes infinity here
    // instead of being refused.
    if (std::isnan(value) || std::fabs(value) <= FLT_MAX) narrowed = static_cast<float>(value);
    else narrowed = value > 0 ? HUGE_VALF : -HUGE_VALF;
    destination = KrzHalfFloat(narrowed);
    return true;
}

} // namespace krzsdk
