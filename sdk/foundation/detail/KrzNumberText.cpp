// Number text helpers in the "C" locale (see KrzNumberText.h).
#include "foundation/detail/KrzNumberText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace krzsdk::detail {

namespace {

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A failed newlocale leaves null in the static for good, so KrzReadDouble has to test the result
// on each call.
locale_t CLocale() noexcept
{
    // Created once; never freed, it lives as long as the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

double KrzReadDouble(const char* text, const char** end, bool* overflow) noexcept
{
    char* stop = nullptr;
    const int savedErrno = errno;
    // A successful strtod leaves errno alone, so an earlier ERANGE would look like one from this
    // read.
    errno = 0;
    double value = 0.0;
    const locale_t locale = CLocale();
    if (locale != static_cast<locale_t>(nullptr)) {
        value = strtod_l(text, &stop, locale);
    } else {
        value = std::strtod(text, &stop);
    }
    const bool range = errno == ERANGE;
    errno = savedErrno;
    // Underflow may report ERANGE too, hence the infinity test: "1e999" counts as overflow,
    // "1e-999" does not, and the text "inf" gives infinity without ERANGE.
    if (overflow != nullptr) *overflow = range && std::isinf(value);
    if (end != nullptr) *end = stop;
    return value;
}

bool KrzReadDecimal(const char* text, const char** end, bool* negative, std::uint64_t* magnitude) noexcept
{
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool minus = false;
    if (*p == '+' || *p == '-') {
        minus = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') {
        if (end != nullptr) *end = text;
        return false;
    }
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
        // Tested before multiplying, since unsigned arithmetic wraps unnoticed. After
        // 1844674407370955161, a digit 5 gives exactly 2^64 - 1 and passes; a digit 6 lowers the
        // limit to 1844674407370955160 and fails. The loop still runs on, so *end lands after the
        // last digit.
        if (value > (UINT64_MAX - digit) / 10u) tooLarge = true;
        else value = value * 10u + digit;
    }
    if (end != nullptr) *end = p;
    // *negative and *magnitude are written only on success. With *end already past the digits, a
    // caller can tell this failure from a text without digits.
    if (tooLarge) return false;
    *negative = minus;
    *magnitude = value;
    return true;
}

bool KrzOnlyBlanks(const char* text) noexcept
{
    while (IsBlank(*text)) ++text;
    return *text == '\0';
}

KrzTextSink::KrzTextSink(char* buffer, std::size_t capacity) noexcept
    : mBuffer(buffer), mCapacity(capacity)
{
    if (mCapacity > 0) mBuffer[0] = '\0';
}

void KrzTextSink::Append(const char* text, std::size_t length) noexcept
{
    if (mCapacity == 0) return;
    // mLength stays at or below mCapacity - 1, so the subtraction cannot wrap: capacity 8 with 5
    // characters held leaves room for 2 and the terminator.
    const std::size_t room = mCapacity - 1 - mLength;
    const std::size_t count = length < room ? length : room;
    std::memcpy(mBuffer + mLength, text, count);
    mLength += count;
    mBuffer[mLength] = '\0';
}

void KrzTextSink::Append(const char* text) noexcept
{
    Append(text, std::strlen(text));
}

void KrzTextSink::Append(char character) noexcept
{
    Append(&character, 1);
}

void KrzTextSink::AppendFixed(double value, int decimals) noexcept
{
    char text[kKrzFixedTextMax];
    if (std::isnan(value)) {
        Append(std::signbit(value) ? "-nan" : "nan");
        return;
    }
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    // A finite double has at most 309 integer digits; sign, point and 6 decimals make 317, which
    // fits. A longer result adds nothing at all.
    if (result.ec != std::errc()) return;
    Append(text, static_cast<std::size_t>(result.ptr - text));
}

void KrzTextSink::AppendSigned(std::int64_t value) noexcept
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room here.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    Append(text, static_cast<std::size_t>(result.ptr - text));
}

void KrzTextSink::AppendUnsigned(std::uint64_t value) noexcept
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    Append(text, static_cast<std::size_t>(result.ptr - text));
}

} // namespace krzsdk::detail
