/*
 * Converts text between UTF-8 and wide strings and offers small helpers for numbers, searching,
 * splitting, identifiers and colours. Both conversions go code point by code point through
 * decodeOne and appendUtf8, and malformed input becomes a replacement character instead of an
 * error. Wide strings are treated as UTF-16 where wchar_t has two bytes and as whole code points
 * elsewhere. The helpers return new values, and the colour parser reports bad input by returning
 * false.
 */
#include "Quv_Platform/StringUtils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwctype>
#include <random>

namespace kiv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one sequence at text[i] and advances i past it.
char32_t decodeOne(std::string_view text, std::size_t& i) {
    // The caller must ensure that i is inside the text. At least one byte is consumed on each
    // call, so decoding loops come to an end.
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int need;
    char32_t value;
    char32_t minimum;
    // The lead byte gives the number of continuation bytes and the top bits of the value. The
    // minimum exposes overlong forms: C0 80 decodes to 0, which is below 0x80. For E2 82 AC the
    // value goes from 2 to 0x82 to 0x20AC.
    if (lead >= 0xC0 && lead <= 0xDF) { need = 1; value = lead & 0x1F; minimum = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { need = 2; value = lead & 0x0F; minimum = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF7) { need = 3; value = lead & 0x07; minimum = 0x10000; }
    else return kReplacement;  // stray continuation byte or F8..FF
    int got = 0;
    // Stops at the first byte that does not continue the sequence and leaves it for the next call,
    // so E2 82 41 yields a replacement and then the letter A.
    while (got < need && i < text.size() && isContinuation(static_cast<unsigned char>(text[i]))) {
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        ++i;
        ++got;
    }
    if (got < need || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    return value;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values past the Unicode range have no UTF-8 form, so an unpaired surrogate
    // from a wide string ends up as the replacement character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::wstring Utf8ToW(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = decodeOne(text, i);
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0x10000) {
                // A surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and
                // whose lower ten bits give DE00.
                out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
                out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                continue;
            }
        }
        out += static_cast<wchar_t>(cp);
    }
    return out;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto cp = static_cast<char32_t>(static_cast<std::uint32_t>(text[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                const auto low = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
                // Joined only when a low surrogate really follows; otherwise the next unit is left
                // to be converted by itself.
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        appendUtf8(out, cp);
    }
    return out;
}

namespace StringUtils {

std::wstring Int2String(long long value, int width, wchar_t fill) {
    // Digits of the magnitude, built from the unsigned value so that the most negative number has one.
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::wstring digits;
    // The body runs once even for zero, which would otherwise have no digits.
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t length = digits.size() + (negative ? 1 : 0);
    const std::size_t padding = width > 0 && static_cast<std::size_t>(width) > length ? width - length : 0;
    std::wstring out;
    // The width includes the sign. Zeros go between sign and digits, other fills before the sign:
    // -42 at width 5 becomes -0042 with zeros, or two spaces and -42 with spaces.
    if (fill == L'0') {
        if (negative) out += L'-';
        out.append(padding, fill);
    } else {
        out.append(padding, fill);
        if (negative) out += L'-';
    }
    return out + digits;
}

std::wstring Replace(const std::wstring& text, const std::wstring& from, const std::wstring& to) {
    // An empty pattern matches at the start position without advancing it, so the loop would never
    // end.
    if (from.empty()) return text;
    std::wstring out;
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::wstring::npos; found = text.find(from, start)) {
        out.append(text, start, found - start);
        out += to;
        // Continues after the match in the source text, so inserted text is not searched again and
        // replacing a with aa terminates.
        start = found + from.size();
    }
    out.append(text, start, std::wstring::npos);
    return out;
}

std::wstring TrimRight(const std::wstring& text) {
    std::size_t end = text.size();
    while (end > 0 && std::iswspace(static_cast<wint_t>(text[end - 1]))) --end;
    return text.substr(0, end);
}

std::wstring CreateGuid() {
    // One engine per thread, seeded on first use, so no lock is needed.
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = engine();
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    // Sets the version 4 and variant bits of a random UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += L'-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

bool Contains(const std::wstring& text, const std::wstring& part, bool ignoreCase) {
    if (!ignoreCase) return text.find(part) != std::wstring::npos;
    // Folds only the letters A to Z; accented letters must match exactly.
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                   [&](wchar_t a, wchar_t b) { return lower(a) == lower(b); });
    // An empty part is found even in an empty text, where the search result equals the end; this
    // agrees with the case-sensitive branch.
    return part.empty() || found != text.end();
}

std::vector<std::string> Split(const std::string& text, const std::string& delimiters, const SplitCallback& callback) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (true) {
        // Empty pieces are kept: a,,b split at commas gives three tokens, and an empty text gives
        // one empty token.
        const std::size_t end = delimiters.empty() ? std::string::npos : text.find_first_of(delimiters, start);
        std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool keepGoing = true;
        if (!callback || callback(token, keepGoing)) tokens.push_back(std::move(token));
        // Tested after the token was stored, so a callback can keep a token and stop the split
        // with the same call.
        if (!keepGoing || end == std::string::npos) break;
        start = end + 1;
    }
    return tokens;
}

namespace {

int hexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool decimalChannel(std::wstring_view part, std::uint8_t& out) {
    while (!part.empty() && part.front() == L' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == L' ') part.remove_suffix(1);
    // Three digits at most keep the value under 1000, so it cannot overflow before the range test.
    // Spaces between digits are refused below.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (const wchar_t c : part) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + (c - L'0');
    }
    if (value > 255) return false;
    out = static_cast<std::uint8_t>(value);
    return true;
}

} // namespace

// Accepts # with six or eight hex digits, or three or four decimal channels separated by commas.
// Alpha is 255 when left out, and color is assigned only after the whole text has been accepted.
bool String2Color(const std::wstring& text, kiv::Color& color) {
    if (!text.empty() && text.front() == L'#') {
        if (text.size() != 7 && text.size() != 9) return false;
        std::uint8_t channels[4] = {0, 0, 0, 255};
        // i counts hex digits after the #, two per channel: #FF8000 gives 255 at i = 0, 128 at i =
        // 2 and 0 at i = 4.
        for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) return false;
            channels[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
        }
        color = kiv::Color{channels[0], channels[1], channels[2], channels[3]};
        return true;
    }
    std::uint8_t channels[4] = {0, 0, 0, 255};
    std::size_t count = 0;
    std::size_t start = 0;
    const std::wstring_view view(text);
    while (true) {
        const std::size_t comma = view.find(L',', start);
        // Must come before the parse, which would write a fifth channel past the end of the array.
        if (count == 4) return false;
        if (!decimalChannel(view.substr(start, comma == std::wstring_view::npos ? std::wstring_view::npos : comma - start),
                            channels[count]))
            return false;
        ++count;
        if (comma == std::wstring_view::npos) break;
        start = comma + 1;
    }
    if (count < 3) return false;
    color = kiv::Color{channels[0], channels[1], channels[2], channels[3]};
    return true;
}

} // namespace StringUtils

} // namespace kiv
