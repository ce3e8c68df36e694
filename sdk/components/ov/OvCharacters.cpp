/*
 * Classifies and converts characters in two parallel overload sets, bytes and UTF-16 units, and
 * builds text conversion and printf-style formatting on top. Locale conversions go through the C
 * runtime and so depend on the current locale, while the UTF-8 ones do not consult it here.
 * Converters share one protocol: called without a destination they return the size needed, and
 * called with one they return 0 when it is too small. The wide formatter swaps the case of the
 * string and character letters in a copy of the format, then parses it and sends its output
 * through a counting sink.
 */
#include "components/ov/OvCharacters.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzTextEncoding.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace krzsdk {

namespace {

// Letter-like code points the wide classification tables do not count as letters; sorted, ended by 0.
constexpr char16_t kExtraLetters[] = {0x2103, 0x3005, 0x309B, 0x309C, 0x309D,
                                      0x309E, 0x30FC, 0x30FD, 0x30FE, 0};

// The parameter is unsigned, so a byte such as 0xE9 reaches the ctype functions as 233. A negative
// value other than EOF would be undefined there.
int Byte(unsigned char c) { return static_cast<int>(c); }
wint_t Wide(char16_t c) { return static_cast<wint_t>(c); }

} // namespace

bool OvIsAscii(unsigned char c) noexcept { return c < 128; }
bool OvIsUpper(unsigned char c) noexcept { return std::isupper(Byte(c)) != 0; }
bool OvIsLower(unsigned char c) noexcept { return std::islower(Byte(c)) != 0; }
bool OvIsDigit(unsigned char c) noexcept { return std::isdigit(Byte(c)) != 0; }
bool OvIsHexDigit(unsigned char c) noexcept { return std::isxdigit(Byte(c)) != 0; }
bool OvIsSpace(unsigned char c) noexcept { return std::isspace(Byte(c)) != 0; }
bool OvIsCntrl(unsigned char c) noexcept { return std::iscntrl(Byte(c)) != 0; }
bool OvIsAlnum(unsigned char c) noexcept { return std::isalnum(Byte(c)) != 0; }
// Derived by taking digits out of the alphanumeric class, the same construction as the wide
// overload.
bool OvIsAlpha(unsigned char c) noexcept { return std::isalnum(Byte(c)) != 0 && std::isdigit(Byte(c)) == 0; }
bool OvIsPunct(unsigned char c) noexcept { return std::ispunct(Byte(c)) != 0; }
bool OvIsPrint(unsigned char c) noexcept { return std::isprint(Byte(c)) != 0; }
bool OvIsGraph(unsigned char c) noexcept { return std::isgraph(Byte(c)) != 0; }
bool OvIsLineBreak(unsigned char c) noexcept { return (c == '\n' || c == '\r') && OvIsCntrl(c); }
bool OvIsTab(unsigned char c) noexcept { return c == '\t' && OvIsCntrl(c); }
// No byte counts as an extra letter, so the byte classifiers rest on the ctype tables alone.
bool OvIsExtraLetter(unsigned char) noexcept { return false; }
unsigned char OvToLower(unsigned char c) noexcept { return static_cast<unsigned char>(std::tolower(Byte(c))); }
unsigned char OvToUpper(unsigned char c) noexcept { return static_cast<unsigned char>(std::toupper(Byte(c))); }

// The scan stops at the first entry above c, so the table must stay sorted: an entry placed after
// a larger one would be missed. For 'A' (0x41) the loop ends at once, because 0x2103 is already
// larger.
bool OvIsExtraLetter(char16_t c) noexcept
{
    for (const char16_t* entry = kExtraLetters; *entry && *entry <= c; ++entry) {
        if (*entry == c) return true;
    }
    return false;
}

bool OvIsAscii(char16_t c) noexcept { return c < 128; }
bool OvIsUpper(char16_t c) noexcept { return std::iswupper(Wide(c)) != 0; }
bool OvIsLower(char16_t c) noexcept { return std::iswlower(Wide(c)) != 0; }
bool OvIsDigit(char16_t c) noexcept { return std::iswdigit(Wide(c)) != 0; }
bool OvIsHexDigit(char16_t c) noexcept { return std::iswxdigit(Wide(c)) != 0; }
bool OvIsSpace(char16_t c) noexcept { return std::iswspace(Wide(c)) != 0; }
bool OvIsCntrl(char16_t c) noexcept { return std::iswcntrl(Wide(c)) != 0; }
bool OvIsAlnum(char16_t c) noexcept { return std::iswalnum(Wide(c)) != 0 || OvIsExtraLetter(c); }
// Extra letters enter through OvIsAlnum, so 0x30FC counts as a letter even where iswalnum rejects
// it.
bool OvIsAlpha(char16_t c) noexcept { return OvIsAlnum(c) && std::iswdigit(Wide(c)) == 0; }
// Extra letters are taken out here so that a code point counted as a letter above is not
// punctuation as well.
bool OvIsPunct(char16_t c) noexcept { return std::iswpunct(Wide(c)) != 0 && !OvIsExtraLetter(c); }
bool OvIsPrint(char16_t c) noexcept
{
    // The tab is settled before iswprint is asked, so a locale that calls it printable does not
    // change the answer.
    if (c == u'\t' && OvIsCntrl(c)) return false;
    return std::iswprint(Wide(c)) != 0 || OvIsExtraLetter(c);
}
bool OvIsGraph(char16_t c) noexcept { return std::iswgraph(Wide(c)) != 0 || OvIsExtraLetter(c); }
bool OvIsLineBreak(char16_t c) noexcept { return (c == u'\n' || c == u'\r') && OvIsCntrl(c); }
bool OvIsTab(char16_t c) noexcept { return c == u'\t' && OvIsCntrl(c); }

char16_t OvToLower(char16_t c) noexcept
{
    const wint_t mapped = std::towlower(Wide(c));
    // A mapping outside the 16-bit range cannot be returned in one unit, so the character then
    // stays as it was.
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

char16_t OvToUpper(char16_t c) noexcept
{
    const wint_t mapped = std::towupper(Wide(c));
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

char OvNarrowReplacement() noexcept
{
    static const char replacement = '?';
    return replacement;
}

char16_t OvWideReplacement() noexcept
{
    static const char16_t replacement = u'?';
    return replacement;
}

int OvUtf8BomLength(const char* text, long long byteCount) noexcept
{
    // A count of 0, 1 or 2 cannot hold the three mark bytes. The value -1 stands for
    // NUL-terminated text, and other negative counts give 0.
    if (!text || (byteCount < 3 && byteCount != -1)) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // With -1 the text is NUL-terminated: each byte tested is not the terminator, so the next exists.
    if (bytes[0] != 0xEF || bytes[1] != 0xBB || bytes[2] != 0xBF) return 0;
    return 3;
}

namespace {

// Puts one code point as UTF-16 units at `units` (when `out` is set); returns the unit count, 0
// for a value that is no character.
std::size_t PutCodePoint(std::uint32_t cp, char16_t* out, std::size_t units)
{
    // Surrogate values are refused because they stand for halves of a pair in UTF-16, not for
    // characters. Callers treat the 0 as a failed conversion.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp >= 0x10000) {
        if (out) {
            // The offset above 0x10000 is split into two 10-bit halves. For 0x1F600 the offset is
            // 0xF600: the high half 0x3D gives 0xD83D and the low half 0x200 gives 0xDE00.
            out[units] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[units + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        return 2;
    }
    if (out) out[units] = static_cast<char16_t>(cp);
    return 1;
}

// The UTF-16 units of a NUL-terminated locale text (written to `out` when set, which has room),
// or -1 when the runtime rejects it.
long long LocaleUnits(const char* text, char16_t* out)
{
    // The shift state is carried from one character to the next, as stateful encodings need.
    // OvLocaleToWide runs this twice, first to count and then to write, so both passes must walk
    // the text identically.
    std::mbstate_t state{};
    const char* p = text;
    std::size_t remaining = std::strlen(text);
    std::size_t units = 0;
    while (remaining > 0) {
        wchar_t wc = 0;
        const std::size_t used = std::mbrtowc(&wc, p, remaining, &state);
        // The value -2 means the text ends inside a multibyte character, which is rejected like an
        // invalid one. Refusing 0 also guarantees that each round of the loop advances.
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0)
            return -1;
        // The wchar_t value is taken directly as a Unicode code point, so this relies on a runtime
        // whose wide characters are code points.
        const std::size_t put = PutCodePoint(static_cast<std::uint32_t>(wc), out, units);
        if (put == 0) return -1;
        units += put;
        p += used;
        remaining -= used;
    }
    return static_cast<long long>(units);
}

// One code point of a UTF-16 text at `p` (before its terminator); advances `p`. Unpaired surrogates
// give a value the locale cannot encode.
std::uint32_t NextCodePoint(const char16_t*& p)
{
    std::uint32_t cp = *p++;
    // Looking at the unit after a high surrogate stays within the text: at worst it is the
    // terminator, which is no low surrogate and is left unread. D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*p++ - 0xDC00u);
    }
    return cp;
}

std::size_t WideLength(const char16_t* text)
{
    std::size_t length = 0;
    while (text[length]) ++length;
    return length;
}

// The locale bytes of a NUL-terminated UTF-16 text (written to `out` when set, which has room),
// or -1 when a character cannot be represented.
long long LocaleBytes(const char16_t* text, char* out)
{
    std::mbstate_t state{};
    std::size_t bytes = 0;
    for (const char16_t* p = text; *p;) {
        const std::uint32_t cp = NextCodePoint(p);
        // NextCodePoint hands back an unpaired surrogate unchanged, so it is caught here before
        // the runtime sees it.
        if (cp >= 0xD800 && cp <= 0xDFFF) return -1;
        char encoded[MB_LEN_MAX];
        const std::size_t used = std::wcrtomb(encoded, static_cast<wchar_t>(cp), &state);
        if (used == static_cast<std::size_t>(-1)) return -1;
        // Each character is encoded into a local buffer first, so the counting pass and the
        // writing pass run the same code and agree on the length.
        if (out) std::memcpy(out + bytes, encoded, used);
        bytes += used;
    }
    return static_cast<long long>(bytes);
}

} // namespace

// The text must be NUL-terminated whatever byteCount says: the count serves solely as the size
// estimate for text the locale rejects. Returned sizes leave out the terminator, so callers
// allocate one unit more.
std::size_t OvLocaleToWide(const char* text, long long byteCount, char16_t* destination,
                           std::size_t capacity) noexcept
{
    if (!text) return 0;
    long long count = LocaleUnits(text, nullptr);
    const bool rejected = count < 0;
    if (rejected) count = byteCount < 0 ? 0 : byteCount;
    if (!destination) return static_cast<std::size_t>(count);
    // Equality fails too, since the terminator needs a unit: "abc" requires a capacity of 4.
    // Nothing is written in this case, and passing the test means the capacity is at least 1.
    if (static_cast<unsigned long long>(count) >= capacity) return 0;
    if (!rejected) {
        LocaleUnits(text, destination);
        destination[count] = 0;
        return static_cast<std::size_t>(count);
    }
    // Lossy: one character at a time; a byte that starts none becomes the replacement.
    std::mbstate_t state{};
    const char* p = text;
    std::size_t remaining = std::strlen(text);
    std::size_t produced = 0;
    const std::size_t longest = MB_CUR_MAX;
    while (remaining > 0 && produced + 1 < capacity) {
        wchar_t wc = 0;
        const std::size_t used = std::mbrtowc(&wc, p, remaining < longest ? remaining : longest, &state);
        std::size_t step = used;
        std::uint32_t cp = static_cast<std::uint32_t>(wc);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0) {
            // After an error the conversion state is unspecified, and after an incomplete
            // character it still holds the bytes consumed. It is cleared so that decoding can
            // resume at the next byte.
            state = std::mbstate_t{};
            cp = OvWideReplacement();
            step = 1;
        }
        // This must agree with what PutCodePoint writes. A value it refuses counts as one unit and
        // is overwritten with the replacement below.
        const std::size_t units = cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1;
        // The loop condition leaves room for one unit and the terminator; a pair needs one more.
        // If it does not fit, the text ends before it and is not cut in half.
        if (produced + units + 1 > capacity) break;
        if (PutCodePoint(cp, destination, produced) == 0) destination[produced] = OvWideReplacement();
        produced += units;
        p += step;
        remaining -= step;
    }
    destination[produced] = 0;
    return produced;
}

// The unnamed count is ignored and the text is read up to its terminator. The lossless flag is set
// on each call that passes one, and turns false when some character has no form in the locale,
// even if the call merely measures.
std::size_t OvWideToLocale(const char16_t* text, long long, char* destination, std::size_t size,
                           bool* lossless) noexcept
{
    if (lossless) *lossless = true;
    if (!text) return 0;
    long long count = LocaleBytes(text, nullptr);
    const bool rejected = count < 0;
    if (rejected) {
        // For rejected text the size is one byte per UTF-16 unit, which is enough because the
        // lossy loop writes a single byte for each character.
        count = static_cast<long long>(WideLength(text));
        if (lossless) *lossless = false;
    }
    if (!destination) return static_cast<std::size_t>(count);
    if (static_cast<unsigned long long>(count) >= size) return 0;
    if (!rejected) {
        LocaleBytes(text, destination);
        destination[count] = '\0';
        return static_cast<std::size_t>(count);
    }
    // Lossy: each character as its single-byte form, or the replacement.
    std::size_t written = 0;
    for (const char16_t* p = text; *p && written + 1 < size;) {
        const std::uint32_t cp = NextCodePoint(p);
        // Each character starts from a fresh state, so a failed conversion does not disturb the
        // ones after it.
        std::mbstate_t state{};
        char encoded[MB_LEN_MAX];
        const std::size_t used = cp >= 0xD800 && cp <= 0xDFFF
                                     ? static_cast<std::size_t>(-1)
                                     : std::wcrtomb(encoded, static_cast<wchar_t>(cp), &state);
        destination[written++] = used == 1 ? encoded[0] : OvNarrowReplacement();
    }
    destination[written] = '\0';
    return static_cast<std::size_t>(count);
}

std::size_t OvUtf8ToWide(const char* text, long long byteCount, char16_t* destination,
                         std::size_t capacity, bool keepMark) noexcept
{
    if (!text || byteCount < -1) return 0;
    // Skipping the mark shortens an explicit count, so input consisting of the mark alone leaves 0
    // bytes and returns 0.
    if (!keepMark && OvUtf8BomLength(text, byteCount) == 3) {
        text += 3;
        if (byteCount != -1) byteCount -= 3;
    }
    // With -1 the terminator is part of the input: "abc" is passed on as 4 bytes. With an explicit
    // count of 3, just those 3 bytes are converted and no terminator is added here.
    const std::size_t bytes =
        byteCount == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(byteCount);
    if (bytes == 0) return 0;
    const std::size_t count = KrzUtf8ToUtf16Counted(text, bytes, nullptr);
    if (!destination) return count;
    // Equality is enough here, unlike in the locale converters, because any terminator is already
    // part of the count.
    if (capacity < count) return 0;
    return KrzUtf8ToUtf16Counted(text, bytes, destination);
}

std::size_t OvWideToUtf8(const char16_t* text, long long characterCount, char* destination,
                         std::size_t size) noexcept
{
    if (!text || characterCount < -1) return 0;
    // As in OvUtf8ToWide, -1 includes the terminator in the conversion, while an explicit count
    // takes exactly that many units.
    const std::size_t units =
        characterCount == -1 ? WideLength(text) + 1 : static_cast<std::size_t>(characterCount);
    if (units == 0) return 0;
    const std::size_t count = KrzUtf16ToUtf8Counted(text, units, nullptr);
    if (!destination) return count;
    if (size < count) return 0;
    return KrzUtf16ToUtf8Counted(text, units, destination);
}

std::size_t OvMbsToWcs(wchar_t* destination, const char* text, std::size_t capacity) noexcept
{
    return std::mbstowcs(destination, text, capacity);
}

long long OvFormatTextCountV(char* buffer, std::size_t size, const char* format, va_list arguments) noexcept
{
    // A null buffer is accepted with size 0, which lets a caller measure a text before allocating
    // for it. The argument list is consumed, so a caller that formats again needs its own copy.
    if (!format || (!buffer && size > 0)) return -1;
    const int length = std::vsnprintf(buffer, size, format, arguments);
    return length < 0 ? -1 : length;
}

int OvFormatTextV(char* buffer, std::size_t size, const char* format, va_list arguments) noexcept
{
    const long long length = OvFormatTextCountV(buffer, size, format, arguments);
    // The size is compared with 0 first because size - 1 would wrap. The text must stay below size
    // - 1 characters: with size 8, 6 characters return 6 and 7 return -1.
    if (length < 0 || size == 0 || static_cast<unsigned long long>(length) >= size - 1) return -1;
    return static_cast<int>(length);
}

int OvFormatText(char* buffer, std::size_t size, const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    const int result = OvFormatTextV(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

// Edits the format in place, so it needs writable memory. "%-8.3s" becomes "%-8.3S", while "%ls"
// keeps its letter because the scan stops at the length modifier.
void OvExchangeFormatLetters(char16_t* format) noexcept
{
    if (!format) return;
    char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            ++p;
            continue;
        }
        ++p;
        // The pair is consumed whole; otherwise the second percent sign of "%%s" would seem to
        // start a conversion.
        if (*p == u'%') {
            ++p;
            continue;
        }
        if (*p == u'-') ++p;
        while (*p >= u'0' && *p <= u'9') ++p;
        if (*p == u'.') {
            ++p;
            while (*p >= u'0' && *p <= u'9') ++p;
        }
        switch (*p) {
        case u's': *p++ = u'S'; break;
        case u'S': *p++ = u's'; break;
        case u'c': *p++ = u'C'; break;
        case u'C': *p++ = u'c'; break;
        default: break;  // scanning goes on at this character
        }
    }
}

namespace {

// Where the wide formatter writes: at most size - 1 characters and a terminator; counts them all.
struct WideSink {
    char16_t* buffer;
    std::size_t size;
    // Keeps growing after the buffer is full, so it is the length the whole text would need and
    // can exceed the size.
    long long total = 0;

    std::size_t Room() const
    {
        // One unit is held back for the terminator. Testing size for 0 and total for the limit
        // first keeps the unsigned subtraction below from wrapping.
        if (size == 0 || total >= static_cast<long long>(size) - 1) return 0;
        return size - 1 - static_cast<std::size_t>(total);
    }
    void Put(char16_t c)
    {
        if (Room() > 0) buffer[total] = c;
        ++total;
    }
    void Repeat(char16_t c, long long count)
    {
        if (count <= 0) return;
        const std::size_t room = Room();
        // Writes what fits but counts everything, so a huge field width costs no more than the
        // buffer. With size 8, total 5 and count 10, two units are written and total becomes 15.
        const std::size_t written = static_cast<unsigned long long>(count) < room ? static_cast<std::size_t>(count) : room;
        for (std::size_t i = 0; i < written; ++i) buffer[static_cast<std::size_t>(total) + i] = c;
        total += count;
    }
    void Terminate()
    {
        if (size == 0) return;
        // The terminator goes after the last unit written: at total for a short text, at size - 1
        // for a truncated one.
        const long long end = total < static_cast<long long>(size) - 1 ? total : static_cast<long long>(size) - 1;
        buffer[end] = 0;
    }
};

enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble, Wide, Int32 };

// Checked after each digit, this limit also keeps the accumulation in ReadNumber far from
// overflow.
constexpr long long kMaxFieldWidth = 1 << 30;

// Reads decimal digits; false when the number exceeds the field limit.
bool ReadNumber(const char16_t*& p, long long& value)
{
    // Having no digits is a success with value 0, so "%.f" gets precision 0.
    value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10 + (*p++ - u'0');
        if (value > kMaxFieldWidth) return false;
    }
    return true;
}

// Writes `text` (units, not terminated) padded to `width`.
void PutPadded(WideSink& sink, const char16_t* text, long long length, long long width, bool left)
{
    const long long pad = width > length ? width - length : 0;
    if (!left) sink.Repeat(u' ', pad);
    for (long long i = 0; i < length; ++i) sink.Put(text[i]);
    if (left) sink.Repeat(u' ', pad);
}

// One numeric conversion through snprintf, widened into the sink; false on a formatter error.
template <typename Value>
bool PutNumber(WideSink& sink, const char* spec, Value value)
{
    char local[128];
    const int needed = std::snprintf(local, sizeof local, spec, value);
    if (needed < 0) return false;
    const char* text = local;
    KrzBufferHolder large;
    std::size_t available = static_cast<std::size_t>(needed);
    // The first call already reported the full length, so just an output of 128 characters or more
    // is formatted a second time.
    if (static_cast<std::size_t>(needed) >= sizeof local) {
        // Only what the buffer can still take is produced; the rest is counted.
        available = sink.Room() < available ? sink.Room() : available;
        large.Reset(KrzMalloc(available + 1));
        if (!large.Get()) return false;
        std::snprintf(large.As<char>(), available + 1, spec, value);
        text = large.As<char>();
    }
    bool ascii = true;
    for (std::size_t i = 0; i < available; ++i) ascii = ascii && static_cast<unsigned char>(text[i]) < 0x80;
    // Output cut to the sink's room may end inside a multibyte character, so it is copied byte by
    // byte rather than converted. With 300 characters needed and room for 50, 50 are put and 250
    // are added to the total.
    if (ascii || available < static_cast<std::size_t>(needed)) {
        for (std::size_t i = 0; i < available; ++i) sink.Put(static_cast<unsigned char>(text[i]));
        sink.total += needed - static_cast<long long>(available);
        return true;
    }
    // A locale's decimal point or grouping may be more than one byte.
    const std::size_t units = OvLocaleToWide(text, needed, nullptr, 0);
    KrzBufferHolder wide(KrzMalloc((units + 1) * sizeof(char16_t)));
    if (!wide.Get()) return false;
    const std::size_t converted = OvLocaleToWide(text, needed, wide.As<char16_t>(), units + 1);
    for (std::size_t i = 0; i < converted; ++i) sink.Put(wide.As<char16_t>()[i]);
    return true;
}

const char* LengthSpec(Length length)
{
    switch (length) {
    case Length::LongDouble: return "L";
    default: return "ll";
    }
}

// Returns the full length, or -1 for a malformed format, an excessive field or a failed
// allocation. Output put before a failure stays in the sink, and the caller terminates it.
// Arguments are fetched in format order, so each type read must match what was passed.
long long FormatWideCore(WideSink& sink, const char16_t* format, va_list arguments)
{
    static const char16_t kNull[] = u"(null)";
    for (const char16_t* p = format; *p;) {
        if (*p != u'%') {
            sink.Put(*p++);
            continue;
        }
        ++p;
        if (*p == u'%') {
            sink.Put(u'%');
            ++p;
            continue;
        }
        char flags[8] = {};
        std::size_t flagCount = 0;
        bool left = false;
        // Units of 128 and above are mapped to 1, since strchr looks at a char: U+0130 would
        // otherwise shrink to 0x30 and match '0'. The test of *p comes first because strchr also
        // finds the terminator. Stopping at 7 keeps the array terminated.
        while (*p && std::strchr("-+ #0'", static_cast<int>(*p < 128 ? *p : 1)) && flagCount < 7) {
            if (*p == u'-') left = true;
            flags[flagCount++] = static_cast<char>(*p++);
        }
        long long width = -1;
        if (*p == u'*') {
            const int given = va_arg(arguments, int);
            if (given < 0) left = true;
            // Widening before the negation keeps INT_MIN from overflowing; its magnitude then
            // fails the limit below.
            width = given < 0 ? -static_cast<long long>(given) : given;
            if (width > kMaxFieldWidth) return -1;
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            if (!ReadNumber(p, width)) return -1;
        }
        long long precision = -1;
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                const int given = va_arg(arguments, int);
                // A negative precision argument counts as none given, as in standard printf.
                precision = given < 0 ? -1 : given;
                if (precision > kMaxFieldWidth) return -1;
                ++p;
            } else if (!ReadNumber(p, precision)) {
                return -1;
            }
        }
        Length length = Length::None;
        switch (*p) {
        case u'h':
            ++p;
            length = Length::Short;
            if (*p == u'h') {
                ++p;
                length = Length::Char;
            }
            break;
        case u'l':
            ++p;
            length = Length::Long;
            if (*p == u'l') {
                ++p;
                length = Length::LongLong;
            }
            break;
        case u'L': ++p; length = Length::LongDouble; break;
        case u'j': ++p; length = Length::IntMax; break;
        case u'z': ++p; length = Length::Size; break;
        case u't': ++p; length = Length::PtrDiff; break;
        case u'w': ++p; length = Length::Wide; break;
        case u'I':
            if (p[1] == u'6' && p[2] == u'4') {
                p += 3;
                length = Length::LongLong;
            } else if (p[1] == u'3' && p[2] == u'2') {
                p += 3;
                length = Length::Int32;
            } else {
                ++p;
                length = Length::Size;
            }
            break;
        default: break;
        }
        const char16_t conversion = *p;
        // The format ended inside a conversion, as in "%5" or "%l".
        if (conversion == 0) return -1;
        ++p;

        // Large enough for the longest specification: percent sign, 7 flags, a 10-digit width, a
        // point with 10 digits, two modifier letters, the conversion letter and the terminator
        // make 33 characters.
        char spec[64];
        // Rebuilds a narrow specification from the parsed parts, with the modifier chosen by the
        // caller instead of the one in the format. For a short, "%-8.3hd" becomes "%-8.3lld".
        auto makeSpec = [&](const char* modifier, char letter) {
            char widthText[24] = "";
            char precisionText[24] = "";
            if (width >= 0) std::snprintf(widthText, sizeof widthText, "%lld", width);
            if (precision >= 0) std::snprintf(precisionText, sizeof precisionText, ".%lld", precision);
            std::snprintf(spec, sizeof spec, "%%%s%s%s%s%c", flags, widthText, precisionText, modifier, letter);
        };

        switch (conversion) {
        case u'd':
        case u'i': {
            long long value = 0;
            switch (length) {
            // Small integers arrive promoted to int and are narrowed back before widening, so
            // "%hhd" with 300 prints 44. Every signed case ends as long long, which is why one
            // "ll" specification serves them all.
            case Length::Char: value = static_cast<signed char>(va_arg(arguments, int)); break;
            case Length::Short: value = static_cast<short>(va_arg(arguments, int)); break;
            case Length::Long: value = va_arg(arguments, long); break;
            case Length::LongLong: value = va_arg(arguments, long long); break;
            case Length::IntMax: value = va_arg(arguments, std::intmax_t); break;
            case Length::Size: value = va_arg(arguments, std::ptrdiff_t); break;
            case Length::PtrDiff: value = va_arg(arguments, std::ptrdiff_t); break;
            default: value = va_arg(arguments, int); break;
            }
            makeSpec("ll", 'd');
            if (!PutNumber(sink, spec, value)) return -1;
            break;
        }
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            unsigned long long value = 0;
            switch (length) {
            // Narrowing to the unsigned type drops the sign extension: "%hx" with -1 prints ffff,
            // not sixteen f digits.
            case Length::Char: value = static_cast<unsigned char>(va_arg(arguments, unsigned)); break;
            case Length::Short: value = static_cast<unsigned short>(va_arg(arguments, unsigned)); break;
            case Length::Long: value = va_arg(arguments, unsigned long); break;
            case Length::LongLong: value = va_arg(arguments, unsigned long long); break;
            case Length::IntMax: value = va_arg(arguments, std::uintmax_t); break;
            case Length::Size: value = va_arg(arguments, std::size_t); break;
            case Length::PtrDiff: value = static_cast<unsigned long long>(va_arg(arguments, std::ptrdiff_t)); break;
            default: value = va_arg(arguments, unsigned); break;
            }
            makeSpec("ll", static_cast<char>(conversion));
            if (!PutNumber(sink, spec, value)) return -1;
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            // A float arrives promoted to double, so long double is the one case read differently.
            // Reading the wrong one of the two would upset the arguments that follow.
            if (length == Length::LongDouble) {
                makeSpec(LengthSpec(length), static_cast<char>(conversion));
                if (!PutNumber(sink, spec, va_arg(arguments, long double))) return -1;
            } else {
                makeSpec("", static_cast<char>(conversion));
                if (!PutNumber(sink, spec, va_arg(arguments, double))) return -1;
            }
            break;
        case u'p':
            makeSpec("", 'p');
            if (!PutNumber(sink, spec, va_arg(arguments, void*))) return -1;
            break;
        case u'c':
        case u'C': {
            // The platform's wide convention: c is wide, C narrow; h and l/w decide when given.
            const bool wide = length == Length::Long || length == Length::Wide ||
                              (length != Length::Short && conversion == u'c');
            const int value = va_arg(arguments, int);
            char16_t character = static_cast<char16_t>(value);
            if (!wide) {
                const char narrow[2] = {static_cast<char>(value), '\0'};
                char16_t converted[3] = {};
                // A zero byte would look like an empty text to the converter and yield no unit. It
                // is handled apart, so that it is still output and counted as one character.
                if (narrow[0] == '\0') {
                    character = 0;
                } else if (OvLocaleToWide(narrow, 1, converted, 3) >= 1) {
                    character = converted[0];
                } else {
                    character = OvWideReplacement();
                }
            }
            PutPadded(sink, &character, 1, width, left);
            break;
        }
        case u's':
        case u'S': {
            const bool wide = length == Length::Long || length == Length::Wide ||
                              (length != Length::Short && conversion == u's');
            const char16_t* text = nullptr;
            KrzBufferHolder converted;
            long long available = 0;
            if (wide) {
                text = va_arg(arguments, const char16_t*);
                if (!text) text = kNull;
                while (text[available] && (precision < 0 || available < precision)) ++available;
            } else {
                const char* narrow = va_arg(arguments, const char*);
                if (!narrow) {
                    text = kNull;
                    while (text[available] && (precision < 0 || available < precision)) ++available;
                } else {
                    const std::size_t units = OvLocaleToWide(narrow, static_cast<long long>(std::strlen(narrow)), nullptr, 0);
                    converted.Reset(KrzMalloc((units + 1) * sizeof(char16_t)));
                    if (!converted.Get()) return -1;
                    // The length comes from the converting call, not the measuring one, because
                    // for text the locale rejects the first figure is just the byte count.
                    available = static_cast<long long>(
                        OvLocaleToWide(narrow, static_cast<long long>(std::strlen(narrow)), converted.As<char16_t>(), units + 1));
                    // Precision limits the converted UTF-16 units, not the bytes of the argument.
                    if (precision >= 0 && available > precision) available = precision;
                    text = converted.As<char16_t>();
                }
            }
            PutPadded(sink, text, available, width, left);
            break;
        }
        default:
            return -1;  // %n and unknown conversions
        }
        // Checked after each conversion. The total is a long long and one field adds a bounded
        // width, so it can pass INT_MAX here without overflowing.
        if (sink.total > static_cast<long long>(INT_MAX)) return -1;
    }
    return sink.total;
}

} // namespace

long long OvFormatWideCountV(char16_t* buffer, std::size_t size, const char16_t* format,
                             va_list arguments) noexcept
{
    if (!format || (!buffer && size > 0)) return -1;
    // The letters are exchanged in a duplicate because the caller's format is const. After the
    // swap, a plain %s takes locale bytes and %S takes UTF-16 text, the reverse of what
    // FormatWideCore assumes by itself.
    KrzBufferHolder exchanged(KrzWideStrDup(format));
    if (!exchanged.Get()) {
        if (size > 0) buffer[0] = 0;
        return -1;
    }
    OvExchangeFormatLetters(exchanged.As<char16_t>());
    WideSink sink{buffer, size};
    va_list copy;
    // Formatting consumes the copy, so the caller's list stays usable for a second pass, for
    // example measuring first and then writing.
    va_copy(copy, arguments);
    const long long length = FormatWideCore(sink, exchanged.As<char16_t>(), copy);
    va_end(copy);
    // Runs on failure too, so a buffer with any size ends in a terminator even when -1 is
    // returned.
    sink.Terminate();
    return length;
}

int OvFormatWideV(char16_t* buffer, std::size_t size, const char16_t* format, va_list arguments) noexcept
{
    const long long length = OvFormatWideCountV(buffer, size, format, arguments);
    // Same limit as in OvFormatTextV. A result of -1 can therefore mean a format error or a text
    // too long for the buffer.
    if (length < 0 || size == 0 || static_cast<unsigned long long>(length) >= size - 1) return -1;
    return static_cast<int>(length);
}

int OvFormatWide(char16_t* buffer, std::size_t size, const char16_t* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    const int result = OvFormatWideV(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

} // namespace krzsdk
