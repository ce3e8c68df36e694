// The cache-file library's text layer over arbitrary bytes: the four converters both ways, string
// searches and ReplaceAll, and the letter exchange of wide formats (the formats are exchanged, never
// formatted with). Counts must stay within their bounds and replacements must add up.
#include "KrzFuzzSeeds.h"

#include "components/ov/OvCharacters.h"
#include "components/ov/OvString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

#define Check(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            std::fprintf(stderr, "text check failed, line %d\n", __LINE__);     \
            std::abort();                                                        \
        }                                                                        \
    } while (0)

// Counts matches from left to right without overlap, the way ReplaceAll is expected to: "aa"
// occurs once in "aaa".
std::size_t Occurrences(const std::u16string& text, const std::u16string& needle)
{
    // An empty needle matches everywhere and would never move the search forward, so the loop
    // below would not end.
    if (needle.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::u16string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace

// In the first seed the literal is split after \xBF because a hex escape takes in all hex digits
// that follow, and "caf" consists of them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Text, a newline, a needle, a newline, a replacement.
    krzfuzz::WriteTextSeedsIfAsked({
        "\xEF\xBB\xBF" "caf\xC3\xA9 aaa\na\naa",
        "%-10.3s %5ls %%c %C\n%\n%%",
        "bad \xFF\xFE bytes \xE3\x83\n\xE3\n?",
        "\xF0\x9F\x98\x80\xED\xA0\x80x\nx\n",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const long long count = static_cast<long long>(size);

    // UTF-8 to wide and back: never more units than bytes; an exact buffer takes them all.
    const std::size_t units = OvUtf8ToWide(bytes, count, nullptr, 0, true);
    Check(units <= size);
    std::vector<char16_t> wide(units + 1, 0);
    if (units > 0) {
        Check(OvUtf8ToWide(bytes, count, wide.data(), units, true) == units);
        // A buffer one unit short must give 0, not a cut-off text. A single unit is left out,
        // since its shortened capacity would be 0, as in the measuring call.
        if (units > 1) Check(OvUtf8ToWide(bytes, count, wide.data(), units - 1, true) == 0);
        const std::size_t back = OvWideToUtf8(wide.data(), static_cast<long long>(units), nullptr, 0);
        // One UTF-16 unit needs at most 3 bytes of UTF-8; a surrogate pair needs 4 for its two
        // units, well below 6.
        Check(back <= 3 * units);
        std::vector<char> narrow(back + 1);
        Check(OvWideToUtf8(wide.data(), static_cast<long long>(units), narrow.data(), back) == back);
    }
    OvUtf8BomLength(bytes, count);

    // Locale conversions of the NUL-terminated text.
    const std::string text(bytes, size);
    const std::size_t localeUnits = OvLocaleToWide(text.c_str(), count, nullptr, 0);
    std::vector<char16_t> fromLocale(localeUnits + 2, 0);
    const std::size_t converted = OvLocaleToWide(text.c_str(), count, fromLocale.data(), fromLocale.size());
    // Strictly less, so at least one of the vector's zeros remains as the terminator. The
    // conversion back passes -1 as the length and depends on it.
    Check(converted < fromLocale.size());
    bool lossless = true;
    const std::size_t localeBytes = OvWideToLocale(fromLocale.data(), -1, nullptr, 0, &lossless);
    std::vector<char> toLocale(localeBytes + 2, 0);
    Check(OvWideToLocale(fromLocale.data(), -1, toLocale.data(), toLocale.size(), &lossless) < toLocale.size());

    // Strings: split into text, needle and replacement at the first two newlines.
    const std::size_t first = text.find('\n');
    // The second search is skipped when the first finds nothing, because npos + 1 wraps to 0 and
    // would search from the start again.
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    const std::string haystack = text.substr(0, first);
    // For "ab\nc\nd", first is 2 and second 4, so the needle is substr(3, 1), "c". When second is
    // npos the length is huge and substr cuts it to the rest of the text.
    const std::string needle = first == std::string::npos ? "" : text.substr(first + 1, second - first - 1);
    const std::string replacement = second == std::string::npos ? "" : text.substr(second + 1);
    OvWString subject(haystack.c_str(), OvEncodingUtf8);
    const OvWString what(needle.c_str(), OvEncodingUtf8);
    const OvWString with(replacement.c_str(), OvEncodingUtf8);
    // Taken from the converted string, not from haystack: the conversion stops at a NUL and
    // changes the number of units, so only this copy can be compared with subject later.
    const std::u16string before(subject.CStr(), subject.Length());
    const std::u16string whatText(what.CStr(), what.Length());
    const std::uint32_t found = subject.Find(what);
    const std::uint32_t last = subject.ReverseFind(what);
    // Searching for nothing, or in nothing, must fail in both directions. Otherwise both
    // directions agree on whether there is a match, and the forward one cannot lie behind the
    // backward one.
    if (what.IsEmpty() || subject.IsEmpty()) {
        Check(found == OvWString::npos && last == OvWString::npos);
    } else {
        Check(found == OvWString::npos || found + what.Length() <= subject.Length());
        Check((found == OvWString::npos) == (last == OvWString::npos));
        Check(found == OvWString::npos || found <= last);
    }
    subject.FindIf(OvIsDigit);
    subject.ReverseFindIf(OvIsSpace, static_cast<std::uint32_t>(size));
    // Counted on the saved copy, by code independent of ReplaceAll, so the length check below does
    // not rely on the method it tests.
    const std::size_t hits = Occurrences(before, whatText);
    if (subject.ReplaceAll(what, with)) {
        // A replacement shorter than the needle makes the unsigned difference wrap, and the sum
        // wraps back to the right value: 10 units with 3 hits, 2 replaced by 1, give 7.
        Check(subject.Length() == before.size() + hits * (std::size_t(with.Length()) - whatText.size()));
    } else {
        Check(std::u16string(subject.CStr(), subject.Length()) == before);
    }
    subject.Utf8CStr();
    subject.LocaleCStr();
    subject.TrimLeft();
    subject.TrimRight(u'a');
    // Given an explicit length, so bytes after an inner NUL are handed over too, unlike with
    // subject.
    OvString narrow(haystack.c_str(), static_cast<std::uint32_t>(haystack.size()));
    narrow.Find(needle.c_str());
    narrow.ReverseFind('\0');
    narrow.CompareNoCase(OvString(needle.c_str()));

    // The letter exchange of a wide format made of the input.
    std::u16string format(fromLocale.data(), converted);
    // Puts percent signs back at the input's byte positions, since the locale conversion may have
    // shifted or lost them and the exchange needs conversions to work on.
    for (std::size_t i = 0; i < size && i < format.size(); ++i)
        if (data[i] == '%') format[i] = u'%';
    const std::u16string original = format;
    OvExchangeFormatLetters(format.data());
    Check(format.size() == original.size());
    // The exchange works in place and may only swap s with S and c with C; any other changed unit,
    // or one turned into a different letter, is a failure.
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t a = original[i], b = format[i];
        Check(a == b || (a == u's' && b == u'S') || (a == u'S' && b == u's') || (a == u'c' && b == u'C') ||
              (a == u'C' && b == u'c'));
    }
    return 0;
}
