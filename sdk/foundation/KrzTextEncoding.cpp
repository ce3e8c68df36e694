#include "foundation/KrzTextEncoding.h"

#include "foundation/KrzMemory.h"

#include <cstring>
#include <string>

namespace krzsdk {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::size_t WideLength(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

// Decodes one UTF-8 sequence at `p`, reading no byte at or past `end`; invalid input yields U+FFFD
// for its longest valid prefix (at least one byte), as the platform converters do. Returns the bytes
// consumed.
std::size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& out)
{
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    int trailing = 0;
    char32_t value = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        out = kReplacement;
        return 1;
    }
    for (int i = 1; i <= trailing; ++i) {
        if (p + i >= end) {
            out = kReplacement;
            return static_cast<std::size_t>(i);
        }
        const unsigned char c = p[i];  // a NUL stops here: it is never a continuation byte
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (c < min || c > max) {
            out = kReplacement;
            return static_cast<std::size_t>(i);
        }
        value = (value << 6) | (c & 0x3F);
    }
    out = value;
    return static_cast<std::size_t>(trailing) + 1;
}

// Converts `bytes` bytes (NULs included) to UTF-16 units without a terminator; with a null output
// only counts them. No sequence yields more units than it has bytes.
std::size_t Utf8ToUtf16Counted(const unsigned char* p, std::size_t bytes, char16_t* output)
{
    const unsigned char* end = p + bytes;
    std::size_t units = 0;
    while (p < end) {
        char32_t cp;
        p += DecodeUtf8(p, end, cp);
        if (cp >= 0x10000) {
            if (output) {
                output[units] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                output[units + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            units += 2;
        } else {
            if (output) output[units] = static_cast<char16_t>(cp);
            ++units;
        }
    }
    return units;
}

// Converts the whole text including its terminator. With a null output only counts the units.
// The capacity is at least the unit count of the input's bytes + 1, which always suffices.
std::size_t Utf8ToUtf16(const char* input, char16_t* output)
{
    const std::size_t units =
        Utf8ToUtf16Counted(reinterpret_cast<const unsigned char*>(input), std::strlen(input), output);
    if (output) output[units] = 0;
    return units + 1;
}

// One UTF-16 character at `p` (before `end`) as UTF-8 into `encoded`; unpaired surrogates become
// U+FFFD. Advances `p` and returns the byte count.
std::size_t EncodeUtf16Character(const char16_t*& p, const char16_t* end, unsigned char (&encoded)[4])
{
    char32_t cp = *p++;
    if (cp >= 0xD800 && cp <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*p++ - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        encoded[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        encoded[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        encoded[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        encoded[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        encoded[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        encoded[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    encoded[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    encoded[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    encoded[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    encoded[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// Converts the whole text including its terminator into at most `capacity` bytes (0 with a null
// output: count only). A character that does not fit, with room for the terminator, ends the
// text there. Unpaired surrogates become U+FFFD. Returns the bytes written or needed.
std::size_t Utf16ToUtf8(const char16_t* input, char* output, std::size_t capacity)
{
    std::size_t bytes = 0;
    const char16_t* end = input + WideLength(input);
    for (const char16_t* p = input; p < end;) {
        unsigned char encoded[4];
        const std::size_t length = EncodeUtf16Character(p, end, encoded);
        if (output) {
            if (bytes + length + 1 > capacity) break;
            std::memcpy(output + bytes, encoded, length);
        }
        bytes += length;
    }
    if (output) output[bytes] = '\0';
    return bytes + 1;
}

// UTF-8 (or ANSI, the same here) to a wide buffer of strlen + 1 units.
void ToWide(const char* input, char16_t*& output, std::size_t* size, bool zeroFill)
{
    output = nullptr;
    if (!input) return;
    const std::size_t units = std::strlen(input) + 1;
    if (size) *size = units;
    auto* buffer = static_cast<char16_t*>(KrzMalloc(units * sizeof(char16_t)));
    if (!buffer) return;
    if (zeroFill) std::memset(buffer, 0, units * sizeof(char16_t));
    Utf8ToUtf16(input, buffer);
    output = buffer;
}

// A wide text to a byte buffer of bytesPerUnit x units + bytesPerUnit.
void FromWide(const char16_t* input, char*& output, std::size_t* size, std::size_t bytesPerUnit)
{
    output = nullptr;
    if (!input) return;
    const std::size_t bytes = bytesPerUnit * WideLength(input) + bytesPerUnit;
    if (size) *size = bytes;
    auto* buffer = static_cast<char*>(KrzMalloc(bytes));
    if (!buffer) return;
    Utf16ToUtf8(input, buffer, bytes);
    output = buffer;
}

} // namespace

std::size_t KrzDecodeUtf8(const unsigned char* p, char32_t& out) noexcept
{
    // A sequence holds at most four bytes; none is read past the text's NUL.
    std::size_t length = 0;
    while (length < 4 && p[length]) ++length;
    return DecodeUtf8(p, p + (length > 0 ? length : 1), out);
}

void KrzUtf8ToWide(const char* input, char16_t*& output, std::size_t* size) noexcept
{
    ToWide(input, output, size, true);
}

void KrzAnsiToWide(const char* input, char16_t*& output, std::size_t* size) noexcept
{
    ToWide(input, output, size, false);
}

void KrzWideToUtf8(const char16_t* input, char*& output, std::size_t* size) noexcept
{
    FromWide(input, output, size, 8);
}

void KrzWideToAnsi(const char16_t* input, char*& output, std::size_t* size) noexcept
{
    FromWide(input, output, size, 2);
}

void KrzAnsiToUtf8(const char* input, char*& output, std::size_t* size) noexcept
{
    output = nullptr;
    if (!input) return;
    const std::size_t units = Utf8ToUtf16(input, nullptr);
    KrzBufferHolder wide(KrzMalloc(units * sizeof(char16_t)));
    if (!wide.Get()) return;
    Utf8ToUtf16(input, wide.As<char16_t>());
    const std::size_t bytes = Utf16ToUtf8(wide.As<char16_t>(), nullptr, 0);
    auto* buffer = static_cast<char*>(KrzMalloc(bytes));
    if (!buffer) return;
    Utf16ToUtf8(wide.As<char16_t>(), buffer, bytes);
    if (size) *size = bytes;
    output = buffer;
}

void KrzUtf8ToAnsi(const char* input, char*& output, std::size_t* size) noexcept
{
    output = nullptr;
    if (!input) return;
    const std::size_t length = std::strlen(input) + 1;
    if (size) *size = length;
    auto* buffer = static_cast<char*>(KrzMalloc(length));
    if (!buffer) return;
    auto* wide = static_cast<char16_t*>(KrzMalloc(length * sizeof(char16_t)));
    if (!wide) {
        KrzFree(buffer);
        return;
    }
    Utf8ToUtf16(input, wide);
    Utf16ToUtf8(wide, buffer, length);
    KrzFree(wide);
    output = buffer;
}

std::size_t KrzUtf8ToUtf16Counted(const char* input, std::size_t bytes, char16_t* output) noexcept
{
    if (!input) return 0;
    return Utf8ToUtf16Counted(reinterpret_cast<const unsigned char*>(input), bytes, output);
}

std::size_t KrzUtf16ToUtf8Counted(const char16_t* input, std::size_t units, char* output) noexcept
{
    if (!input) return 0;
    std::size_t bytes = 0;
    const char16_t* end = input + units;
    for (const char16_t* p = input; p < end;) {
        unsigned char encoded[4];
        const std::size_t length = EncodeUtf16Character(p, end, encoded);
        if (output) std::memcpy(output + bytes, encoded, length);
        bytes += length;
    }
    return bytes;
}

} // namespace krzsdk
