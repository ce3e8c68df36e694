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
