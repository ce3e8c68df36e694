/*
 * Turns ASCII text into numbers and numbers into text without regard to the process locale, so the
 * decimal separator is a point. The integer readers share ReadMagnitude and then bring its result
 * into range with Signed or Unsigned. The formatters write at most 63 characters, add no
 * terminating null and return the length, so the caller provides 63 bytes and ends the string
 * itself.
 */
#include "io/fieldfile/detail/KrzAsciiNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace krzsdk::detail {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The "C" locale object, made once; null when the platform cannot make one.
locale_t CLocale()
{
    // A failed attempt is remembered as well, so later calls go on getting null.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Sign and magnitude of the decimal digits after optional whitespace and sign; the magnitude
// saturates at UINT64_MAX (overflow set).
struct Magnitude {
    bool negative = false;
    bool overflow = false;
    std::uint64_t value = 0;
};

Magnitude ReadMagnitude(const char* text)
{
    Magnitude m;
    if (text == nullptr) return m;
    while (IsSpace(*text)) ++text;
    if (*text == '+' || *text == '-') m.negative = *text++ == '-';
    for (; *text >= '0' && *text <= '9'; ++text) {
        const unsigned digit = static_cast<unsigned>(*text - '0');
        if (m.overflow) continue;
        // Tests before multiplying: after 1844674407370955161 a digit 5 still gives UINT64_MAX,
        // while a 6 overflows.
        if (m.value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            m.overflow = true;
            m.value = std::numeric_limits<std::uint64_t>::max();
            continue;
        }
        m.value = m.value * 10 + digit;
    }
    return m;
}

std::int64_t Signed(const Magnitude& m, std::int64_t minimum, std::int64_t maximum)
{
    // Negating INT64_MIN itself would overflow, so 1 is added before the negation and again after
    // it; INT32_MIN gives the limit 2147483648.
    const std::uint64_t limit = m.negative ? static_cast<std::uint64_t>(-(minimum + 1)) + 1 : static_cast<std::uint64_t>(maximum);
    if (m.overflow || m.value > limit) return m.negative ? minimum : maximum;
    return m.negative ? static_cast<std::int64_t>(0 - m.value) : static_cast<std::int64_t>(m.value);
}

std::uint64_t Unsigned(const Magnitude& m, std::uint64_t maximum)
{
    if (m.overflow || m.value > maximum) return maximum;
    // A negative number whose magnitude is in range wraps as unsigned arithmetic does: "-1" read
    // with the 32-bit maximum gives 4294967295.
    return m.negative ? (0 - m.value) & maximum : m.value;
}

} // namespace

double KrzAsciiToDouble(const char* text) noexcept
{
    if (text == nullptr) return 0.0;
    if (const locale_t locale = CLocale()) return strtod_l(text, nullptr, locale);
    // No locale object: the locale-free parser, which knows no leading "+" or "0x".
    while (IsSpace(*text)) ++text;
    if (*text == '+') ++text;
    double value = 0.0;
    const char* end = text;
    while (*end != '\0') ++end;
    const auto result = std::from_chars(text, end, value);
    if (result.ec == std::errc::result_out_of_range) return *text == '-' ? -HUGE_VAL : HUGE_VAL;
    return result.ec == std::errc() ? value : 0.0;
}

std::int32_t KrzAsciiToLong32(const char* text) noexcept
{
    return static_cast<std::int32_t>(Signed(ReadMagnitude(text), INT32_MIN, INT32_MAX));
}

std::uint32_t KrzAsciiToULong32(const char* text) noexcept
{
    return static_cast<std::uint32_t>(Unsigned(ReadMagnitude(text), UINT32_MAX));
}

std::int64_t KrzAsciiToInt64(const char* text) noexcept
{
    return Signed(ReadMagnitude(text), INT64_MIN, INT64_MAX);
}

std::uint64_t KrzAsciiToUInt64(const char* text) noexcept
{
    return Unsigned(ReadMagnitude(text), UINT64_MAX);
}

int KrzFormatDouble15g(char* out, double value) noexcept
{
    const auto result = std::to_chars(out, out + 63, value, std::chars_format::general, 15);
    return result.ec == std::errc() ? static_cast<int>(result.ptr - out) : 0;
}

int KrzFormatFloat7g(char* out, float value) noexcept
{
    // Widening to double is exact, so the 7 digits are rounded from the float's own value: 0.1f
    // gives 0.1.
    const auto result = std::to_chars(out, out + 63, static_cast<double>(value), std::chars_format::general, 7);
    return result.ec == std::errc() ? static_cast<int>(result.ptr - out) : 0;
}

int KrzFormatFloatTrimmed(char* out, double value) noexcept
{
    // A float widened to double has at most 39 integer digits: "%f" fits in 64 bytes.
    const auto result = std::to_chars(out, out + 63, value, std::chars_format::fixed, 6);
    // A double too long for the buffer ends here: 1e60 would need 68 characters and gives 0.
    if (result.ec != std::errc()) return 0;
    int length = static_cast<int>(result.ptr - out);
    bool point = false;
    for (int i = 0; i < length; ++i) point = point || out[i] == '.';
    if (!point) return length;  // inf and nan
    while (length > 0 && out[length - 1] == '0') --length;
    // 1.5 arrives as 1.500000 and leaves as 1.5; for 100.000000 the trimming of zeros stops at the
    // point, which is dropped here, so the zeros of 100 survive.
    if (length > 0 && out[length - 1] == '.') --length;
    return length;
}

int KrzFormatInt64(char* out, std::int64_t value) noexcept
{
    // The error code needs no check, as the longest value, INT64_MIN, takes 20 characters.
    return static_cast<int>(std::to_chars(out, out + 63, value).ptr - out);
}

int KrzFormatUInt64(char* out, std::uint64_t value) noexcept
{
    return static_cast<int>(std::to_chars(out, out + 63, value).ptr - out);
}

} // namespace krzsdk::detail
