/*
 * Writes and reads the marks that are appended to names: a duplicate mark with a counter, and a
 * case mark with bit masks of the letters whose case differs from a registered spelling.
 * KrzMakeCaseSuffix compares two spellings and writes the masks; KrzDecodeCaseMark finds the last
 * case mark, reads the masks back, cuts the suffix off and restores the letters. Both sides share
 * one layout: the letter at position i is bit i % 32 of word i / 32. The masks are written as
 * decimal words joined by underscores, "ul" before "lu", and the reader accepts only that order.
 */
#include "scene/scene/detail/KrzNameMarks.h"

#include "foundation/KrzArray.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace krzsdk::detail {

namespace {

// Both readers skip this many characters to get past a mark, so the two marks must keep the same
// length.
constexpr std::size_t kMarkLength = 6;  // "_ncl1_" and "_ncl2_"

// The last occurrence of `needle` in the first `length` bytes of `text`, or -1.
int FindLast(const char* text, std::size_t length, const char* needle) noexcept
{
    const std::size_t size = std::strlen(needle);
    if (size > length) return -1;
    // Tests from the back without letting the unsigned index wrap: with length 10 and size 6, `at`
    // starts at 5 and the offsets tested are 4 down to 0.
    for (std::size_t at = length - size + 1; at-- > 0;)
        if (std::memcmp(text + at, needle, size) == 0) return static_cast<int>(at);
    return -1;
}

// Trailing zero words are dropped and an empty mask writes nothing, not even its tag. With the tag
// "ul", the words 5, 0, 1, 0 become "ul5_0_1"; the zero in the middle stays because a word's place
// is its index.
void AppendMask(KrzString& out, const char* tag, const KrzArray<std::uint32_t>& words) noexcept
{
    int last = words.GetCount() - 1;
    while (last >= 0 && words[last] == 0) --last;
    if (last < 0) return;
    out += tag;
    char digits[16];
    for (int w = 0; w <= last; ++w) {
        std::snprintf(digits, sizeof digits, w == 0 ? "%u" : "_%u", static_cast<unsigned>(words[w]));
        out += digits;
    }
}

// Reads "d[_d]..." from p up to `stop` (a "lu" when stopAtLu, else the end), keeping the words
// below `wordCount`. Empty groups read as 0. False on any other character or a group beyond 32 bits.
bool ReadMask(const char*& p, const char* end, bool stopAtLu, KrzArray<std::uint32_t>& words, int wordCount) noexcept
{
    int word = 0;
    std::uint64_t value = 0;
    for (;; ++p) {
        // The end is tested first, so `*p` is never read there. On a stop at "lu", p is left on
        // the tag for the caller.
        const bool atStop = p == end || (stopAtLu && end - p >= 2 && p[0] == 'l' && p[1] == 'u');
        if (atStop || *p == '_') {
            // Groups past the last word are still checked for form, but their values are dropped.
            if (word < wordCount) words[word] = static_cast<std::uint32_t>(value);
            if (atStop) return true;
            ++word;
            value = 0;
            continue;
        }
        if (!KrzIsAsciiDigit(static_cast<unsigned char>(*p))) return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
        // Checked after each digit, so the 64-bit value cannot overflow on a long run of digits.
        if (value > 0xFFFFFFFFull) return false;
    }
}

void ApplyMask(char* text, std::size_t length, const KrzArray<std::uint32_t>& words, bool lower) noexcept
{
    for (int w = 0; w < words.GetCount(); ++w) {
        for (int bit = 0; bit < 32; ++bit) {
            if ((words[w] & (1u << bit)) == 0) continue;
            const std::size_t position = static_cast<std::size_t>(w) * 32u + static_cast<std::size_t>(bit);
            // Positions only grow, so once one is past the text the rest are too. Word 1, bit 3 is
            // position 35.
            if (position >= length) return;
            text[position] = lower ? KrzAsciiLower(text[position]) : KrzAsciiUpper(text[position]);
        }
    }
}

// One bit per character, rounded up to whole words: 32 characters need 1 word, 33 need 2. Callers
// use the words without clearing them, so they count on Resize handing out zeros.
bool SizeWords(KrzArray<std::uint32_t>& words, std::size_t length) noexcept
{
    const std::size_t count = (length + 31) / 32;
    if (count > 0x7FFFFFFF) return false;
    return words.Resize(static_cast<int>(count));
}

} // namespace

KrzString KrzWithDuplicateSuffix(const KrzString& name, int counter) noexcept
{
    KrzString result = name;
    result += kKrzDuplicateMark;
    result += counter;
    return result;
}

// Appends to `suffix`, and only on success. False when the spellings are equal, differ in length
// or differ in more than ASCII case. For the name "abC" registered as "Abc", position 0 sets upper
// bit 0 and position 2 sets lower bit 2, so "ul1lu4" follows the mark.
bool KrzMakeCaseSuffix(const char* name, const char* registered, KrzString& suffix) noexcept
{
    if (name == nullptr || registered == nullptr) return false;
    const std::size_t length = std::strlen(name);
    if (std::strlen(registered) != length) return false;
    KrzArray<std::uint32_t> upper;
    KrzArray<std::uint32_t> lower;
    if (!SizeWords(upper, length) || !SizeWords(lower, length)) return false;
    bool differs = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == registered[i]) continue;
        const std::uint32_t bit = 1u << (i % 32);
        const int word = static_cast<int>(i / 32);
        if (KrzAsciiUpper(name[i]) == registered[i]) {
            upper[word] |= bit;
        } else if (KrzAsciiLower(name[i]) == registered[i]) {
            lower[word] |= bit;
        } else {
            return false;
        }
        differs = true;
    }
    if (!differs) return false;
    suffix += kKrzCaseMark;
    AppendMask(suffix, "ul", upper);
    AppendMask(suffix, "lu", lower);
    return true;
}

// Gives the offset of the last duplicate mark when nothing but digits follow it up to the end,
// else -1. A mark with no digits after it counts too.
int KrzFindTrailingDuplicateMark(const char* text, int length) noexcept
{
    if (text == nullptr || length <= 0) return -1;
    const int at = FindLast(text, static_cast<std::size_t>(length), kKrzDuplicateMark);
    if (at < 0) return -1;
    for (int i = at + static_cast<int>(kMarkLength); i < length; ++i)
        if (!KrzIsAsciiDigit(static_cast<unsigned char>(text[i]))) return -1;
    return at;
}

// `name` changes only at the final swap, so each false return leaves it as it was. For "Abc" with
// a mark and "ul1lu4", position 0 is lowered and position 2 raised, which gives "abC" again.
bool KrzDecodeCaseMark(KrzString& name) noexcept
{
    const std::size_t length = name.Length();
    const int at = FindLast(name.Text(), length, kKrzCaseMark);
    if (at < 0) return false;
    const char* p = name.Text() + at + kMarkLength;
    const char* end = name.Text() + length;
    KrzArray<std::uint32_t> upper;  // "ul": positions to lower
    KrzArray<std::uint32_t> lower;  // "lu": positions to raise
    // The masks are sized to the text before the mark, the only part they describe.
    const std::size_t cut = static_cast<std::size_t>(at);
    if (!SizeWords(upper, cut) || !SizeWords(lower, cut)) return false;
    if (end - p >= 2 && p[0] == 'u' && p[1] == 'l') {
        p += 2;
        if (!ReadMask(p, end, true, upper, upper.GetCount())) return false;
    }
    if (end - p >= 2 && p[0] == 'l' && p[1] == 'u') {
        p += 2;
        if (!ReadMask(p, end, false, lower, lower.GetCount())) return false;
    }
    // Either tag may be absent, but anything left over means that this is not a case suffix.
    if (p != end) return false;
    KrzString restored = name.Prefix(cut);
    if (restored.Length() != cut) return false;  // short of memory
    ApplyMask(restored.Text(), cut, upper, true);
    ApplyMask(restored.Text(), cut, lower, false);
    name.Swap(restored);
    return true;
}

} // namespace krzsdk::detail
