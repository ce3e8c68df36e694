/*
 * Compares, formats and tokenizes C strings with results that do not follow the user's locale. The
 * compares fold single bytes with the ASCII helpers, and formatting switches the calling thread to
 * a shared C locale for the length of one call. The tokenizer keeps its position with the caller,
 * so several texts can be split in turn.
 */
#include "foundation/KrzPortableText.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace krzsdk {

int KrzAsciiToLower(int c) noexcept { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
int KrzAsciiToUpper(int c) noexcept { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

bool KrzAsciiIsSpace(int c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int KrzStrICmp(const char* a, const char* b) noexcept
{
    // The largest count never runs out first, so the NUL ends the compare.
    return KrzStrNICmp(a, b, static_cast<std::size_t>(-1));
}

int KrzStrNICmp(const char* a, const char* b, std::size_t count) noexcept
{
    const auto* pa = reinterpret_cast<const unsigned char*>(a ? a : "");
    const auto* pb = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (std::size_t i = 0; i < count; ++i) {
        const int ca = KrzAsciiToLower(pa[i]);
        const int cb = KrzAsciiToLower(pb[i]);
        // Equal bytes that are both 0 end the texts with a result of 0; if only one text ends, its
        // 0 sorts it first.
        if (ca != cb || ca == 0) return ca - cb;
    }
    return 0;
}

namespace {
// One C locale for the process, made on first use; uselocale switches only the calling thread.
locale_t CLocale() noexcept
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

int KrzFormatTextV(char* buffer, std::size_t size, const char* format, va_list args) noexcept
{
    if (size > 0 && buffer) buffer[0] = '\0';
    if (!format) return -1;
    if (!buffer) size = 0;
    const locale_t cLocale = CLocale();
    // If the C locale could not be made, the thread's current locale is used as it is.
    const locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(nullptr);
    const int length = std::vsnprintf(buffer, size, format, args);
    if (cLocale) uselocale(previous);
    if (length < 0 && size > 0) buffer[0] = '\0';
    return length;
}

int KrzFormatText(char* buffer, std::size_t size, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const int length = KrzFormatTextV(buffer, size, format, args);
    va_end(args);
    return length;
}

char* KrzStrTok(char* text, const char* delimiters, char** context) noexcept
{
    if (!context) return nullptr;
    char* cursor = text ? text : *context;
    if (!cursor) return nullptr;
    if (!delimiters) delimiters = "";
    auto isDelimiter = [delimiters](char c) {
        for (const char* d = delimiters; *d; ++d)
            if (*d == c) return true;
        return false;
    };
    while (*cursor && isDelimiter(*cursor)) ++cursor;
    if (!*cursor) {
        *context = cursor;
        return nullptr;
    }
    char* token = cursor;
    while (*cursor && !isDelimiter(*cursor)) ++cursor;
    // Steps past the cut delimiter so the next call starts behind it; at the end of the text the
    // position stays on the NUL and the next call returns null.
    if (*cursor) *cursor++ = '\0';
    *context = cursor;
    return token;
}

} // namespace krzsdk
