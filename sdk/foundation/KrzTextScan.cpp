// Locale-free number and word scanning over bounded text spans.
#include "foundation/KrzTextScan.h"

#include "foundation/detail/KrzNumberText.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace krzsdk {

namespace {

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Plain decimals ("12", "-0.5", "3.25") are most of what model files hold. With at most 19
// digits, a mantissa below 2^53 and at most 22 digits after the point, the mantissa and the power
// of ten are both exact doubles, so one division gives the correctly rounded value, the same
// double the full conversion gives. False (nothing read) for anything else: an exponent, "inf",
// "nan", more digits, or no digit at all.
bool ScanPlainDecimal(const char* p, const char* end, double& value, const char*& stop) noexcept
{
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    const char* q = p;
    for (; q < end && *q >= '0' && *q <= '9'; ++q, ++digits) mantissa = mantissa * 10 + unsigned(*q - '0');
    if (q < end && *q == '.') {
        ++q;
        for (; q < end && *q >= '0' && *q <= '9'; ++q, ++digits, ++fraction)
            mantissa = mantissa * 10 + unsigned(*q - '0');
    }
    if (digits == 0 || digits > 19 || fraction > 22 || mantissa > (std::uint64_t(1) << 53)) return false;
    if (q < end && (*q == 'e' || *q == 'E')) return false;
    value = static_cast<double>(mantissa) / kPowersOfTen[fraction];
    stop = q;
    return true;
}

} // namespace

KrzTextCursor::KrzTextCursor(const char* text) noexcept
    : position(text != nullptr ? text : ""), end(position + std::strlen(position))
{}

bool KrzScanDouble(KrzTextCursor& cursor, double& value) noexcept
{
    KrzTextCursor probe = cursor;
    probe.SkipBlanks();
    const char* p = probe.position;
    const char* end = probe.end;
    if (p >= end) return false;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        if (p >= end || *p == '+' || *p == '-') return false;
    }
    const bool hexadecimal = end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hexadecimal) {
        // Rare in model files: the foundation's reader needs a NUL-terminated copy.
        char copy[128];
        const std::size_t length = static_cast<std::size_t>(end - p) < sizeof copy - 1 ? static_cast<std::size_t>(end - p)
                                                                                         : sizeof copy - 1;
        std::memcpy(copy, p, length);
        copy[length] = '\0';
        const char* stop = copy;
        const double read = detail::KrzReadDouble(copy, &stop);
        if (stop == copy) return false;
        value = negative ? -read : read;
        cursor.position = p + (stop - copy);
        return true;
    }
    double read = 0.0;
    const char* plainStop = nullptr;
    if (ScanPlainDecimal(p, end, read, plainStop)) {
        value = negative ? -read : read;
        cursor.position = plainStop;
        return true;
    }
    const std::from_chars_result result = std::from_chars(p, end, read, std::chars_format::general);
    if (result.ptr == p) return false;
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow and underflow as strtod gives them.
        char copy[512];
        const std::size_t length = static_cast<std::size_t>(result.ptr - p) < sizeof copy - 1
                                       ? static_cast<std::size_t>(result.ptr - p)
                                       : sizeof copy - 1;
        std::memcpy(copy, p, length);
        copy[length] = '\0';
        read = detail::KrzReadDouble(copy, nullptr);
    }
    value = negative ? -read : read;
    cursor.position = result.ptr;
    return true;
}

bool KrzScanInt(KrzTextCursor& cursor, std::int32_t& value, bool clamp) noexcept
{
    KrzTextCursor probe = cursor;
    probe.SkipBlanks();
    const char* p = probe.position;
    const char* end = probe.end;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p >= end || *p < '0' || *p > '9') return false;
    std::int64_t magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= std::int64_t(INT_MAX) + 1) magnitude = magnitude * 10 + (*p - '0');
    }
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (!clamp && (signedValue > INT_MAX || signedValue < INT_MIN)) return false;
    if (signedValue > INT_MAX) signedValue = INT_MAX;
    if (signedValue < INT_MIN) signedValue = INT_MIN;
    value = static_cast<std::int32_t>(signedValue);
    cursor.position = p;
    return true;
}

bool KrzScanWord(KrzTextCursor& cursor, const char*& word, std::size_t& length) noexcept
{
    cursor.SkipBlanks();
    if (cursor.AtEnd()) return false;
    word = cursor.position;
    while (cursor.position < cursor.end && !IsBlank(*cursor.position)) ++cursor.position;
    length = static_cast<std::size_t>(cursor.position - word);
    return true;
}

} // namespace krzsdk
