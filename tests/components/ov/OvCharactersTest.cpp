// Character classes, the four converters, the byte-order mark and the length-limited formatters.
#include "components/ov/OvCharacters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

using namespace krzsdk;

namespace {

// Switches LC_ALL for a scope (the tests run in the C locale otherwise).
class LocaleScope {
public:
    // Calling setlocale with a null name only queries. The answer is copied into a std::string
    // because a later setlocale call may overwrite the storage it points to.
    explicit LocaleScope(const char* name) : mPrevious(std::setlocale(LC_ALL, nullptr))
    {
        // A null result means the locale is not installed and the current one stays in force, so
        // callers have to look at Active() before relying on the switch.
        mActive = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, mPrevious.c_str()); }
    bool Active() const { return mActive; }

private:
    std::string mPrevious;
    bool mActive = false;
};

// The explicit count lets a comparison run past an embedded NUL and ignore stale units after the
// result.
std::u16string Wide(const char16_t* text, std::size_t count) { return std::u16string(text, count); }

} // namespace

TEST(OvCharacters, WideClassesCountTheExtraLettersAsLetters)
{
    // U+30FC (the prolonged sound mark) is no letter to the C tables of the default locale.
    EXPECT_TRUE(OvIsAlpha(char16_t(0x30FC)));
    EXPECT_TRUE(OvIsAlnum(char16_t(0x30FC)));
    EXPECT_FALSE(OvIsPunct(char16_t(0x30FC)));
    EXPECT_TRUE(OvIsPrint(char16_t(0x30FC)));
    EXPECT_TRUE(OvIsGraph(char16_t(0x30FC)));
    for (char16_t letter : {0x2103, 0x3005, 0x309B, 0x309C, 0x309D, 0x309E, 0x30FC, 0x30FD, 0x30FE})
        EXPECT_TRUE(OvIsExtraLetter(letter)) << std::hex << int(letter);
    // The values sit directly beside the accepted ones, such as 0x2102 before 0x2103 and 0x309F
    // after 0x309E, to catch a range that is one too wide. 0x0041 shows that an ordinary letter is
    // not an extra one.
    for (char16_t other : {0x2102, 0x3004, 0x309A, 0x309F, 0x30FB, 0x30FF, 0x0041})
        EXPECT_FALSE(OvIsExtraLetter(other)) << std::hex << int(other);
    // The 8-bit form never has extra letters; alpha is alnum without the digits.
    for (int c = 0; c < 256; ++c) EXPECT_FALSE(OvIsExtraLetter(static_cast<unsigned char>(c)));
    // The cast picks the 8-bit overload, while char16_t(...) picks the wide one.
    EXPECT_TRUE(OvIsAlpha(static_cast<unsigned char>('q')));
    EXPECT_FALSE(OvIsAlpha(static_cast<unsigned char>('7')));
    EXPECT_FALSE(OvIsAlpha(char16_t(u'7')));
}

TEST(OvCharacters, TabAndLineBreaks)
{
    // A tab has a class of its own and does not count as printable.
    EXPECT_FALSE(OvIsPrint(char16_t(u'\t')));
    EXPECT_TRUE(OvIsTab(char16_t(u'\t')));
    EXPECT_TRUE(OvIsTab(static_cast<unsigned char>('\t')));
    EXPECT_FALSE(OvIsTab(char16_t(u' ')));
    for (char16_t c : {u'\n', u'\r'}) {
        EXPECT_TRUE(OvIsLineBreak(c));
        EXPECT_TRUE(OvIsLineBreak(static_cast<unsigned char>(c)));
    }
    EXPECT_FALSE(OvIsLineBreak(char16_t(u'\v')));
    EXPECT_EQ(OvToUpper(char16_t(u'q')), u'Q');
    EXPECT_EQ(OvToLower(static_cast<unsigned char>('Q')), 'q');
    // 127 is the last ASCII value, so 127 and 128 test both sides of the limit.
    EXPECT_TRUE(OvIsAscii(static_cast<unsigned char>(127)));
    EXPECT_FALSE(OvIsAscii(static_cast<unsigned char>(128)));
}

TEST(OvCharacters, Utf8ToWideSkipsOrKeepsTheMark)
{
    // The literal is split because a hex escape swallows every hex digit that follows, and "A" is
    // one.
    const char text[] = "\xEF\xBB\xBF" "A";
    char16_t out[8] = {};
    // A null destination of size 0 only counts: three mark bytes are skipped and "A" gives one
    // unit.
    EXPECT_EQ(OvUtf8ToWide(text, 4, nullptr, 0), 1u);
    ASSERT_EQ(OvUtf8ToWide(text, 4, out, 8), 1u);
    EXPECT_EQ(out[0], u'A');
    ASSERT_EQ(OvUtf8ToWide(text, 4, out, 8, true), 2u);
    EXPECT_EQ(Wide(out, 2), std::u16string(u"\xFEFF" u"A"));
    // A mark alone converts to nothing; with -1 the terminator counts.
    EXPECT_EQ(OvUtf8ToWide(text, 3, nullptr, 0), 0u);
    EXPECT_EQ(OvUtf8ToWide("ab", -1, nullptr, 0), 3u);
    // The terminator is already in the count, so three units are exactly enough.
    ASSERT_EQ(OvUtf8ToWide("ab", -1, out, 3), 3u);
    EXPECT_EQ(std::u16string(out), u"ab");
    // Too small a destination gives 0; invalid bytes become U+FFFD; a NUL inside a count converts.
    EXPECT_EQ(OvUtf8ToWide("abc", 3, out, 2), 0u);
    // 0xFF occurs in no valid UTF-8 sequence, so it yields one replacement unit and conversion
    // goes on with "b".
    ASSERT_EQ(OvUtf8ToWide("a\xFF" "b", 3, out, 8), 3u);
    EXPECT_EQ(Wide(out, 3), std::u16string(u"a\xFFFD" u"b"));
    ASSERT_EQ(OvUtf8ToWide("a\0b", 3, out, 8), 3u);
    // Without the count of 3 the expected string would end at the NUL.
    EXPECT_EQ(Wide(out, 3), std::u16string(u"a\0b", 3));
    EXPECT_EQ(OvUtf8ToWide(nullptr, -1, out, 8), 0u);
    // A cut sequence at the end of the count is one replacement character.
    ASSERT_EQ(OvUtf8ToWide("\xE3\x83", 2, out, 8), 1u);
    EXPECT_EQ(out[0], 0xFFFD);
}

TEST(OvCharacters, ByteOrderMarkLength)
{
    EXPECT_EQ(OvUtf8BomLength("\xEF\xBB\xBF", -1), 3);
    EXPECT_EQ(OvUtf8BomLength("\xEF\xBB\xBFx", 4), 3);
    // Two of the three mark bytes are no mark, whether the count or the terminator ends them. The
    // complete mark with a count of 2 is refused as well, so bytes beyond the count do not matter.
    EXPECT_EQ(OvUtf8BomLength("\xEF\xBB", 2), 0);
    EXPECT_EQ(OvUtf8BomLength("\xEF\xBB", -1), 0);
    EXPECT_EQ(OvUtf8BomLength("\xEF\xBB\xBF", 2), 0);
    EXPECT_EQ(OvUtf8BomLength(nullptr, -1), 0);
}

TEST(OvCharacters, WideToUtf8Counts)
{
    char out[16] = {};
    // U+00E9 takes two bytes and U+30FC three, which makes 5. Four bytes of room give 0 rather
    // than a partial count, and five suffice because no terminator is added for an explicit count.
    EXPECT_EQ(OvWideToUtf8(u"\u00E9\u30FC", 2, nullptr, 0), 5u);
    EXPECT_EQ(OvWideToUtf8(u"\u00E9\u30FC", 2, out, 4), 0u);
    ASSERT_EQ(OvWideToUtf8(u"\u00E9\u30FC", 2, out, 5), 5u);
    EXPECT_EQ(std::string(out, 5), "\xC3\xA9\xE3\x83\xBC");
    ASSERT_EQ(OvWideToUtf8(u"ab", -1, out, 16), 3u);
    EXPECT_STREQ(out, "ab");
    // A lone surrogate becomes U+FFFD; a pair becomes one four-byte character.
    ASSERT_EQ(OvWideToUtf8(u"\xD800", 1, out, 16), 3u);
    EXPECT_EQ(std::string(out, 3), "\xEF\xBF\xBD");
    // The character is two UTF-16 units, hence the count of 2 for four bytes of output.
    ASSERT_EQ(OvWideToUtf8(u"\U0001F600", 2, out, 16), 4u);
    EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x98\x80");
}

TEST(OvCharacters, LocaleConversionsNeedRoomForTheTerminator)
{
    char narrow[8] = {};
    char16_t wide[8] = {};
    // Unlike the UTF-8 converters, these need room for a terminator even with an explicit count,
    // yet leave it out of the result: three characters need 4 and return 3.
    EXPECT_EQ(OvWideToLocale(u"abc", 3, narrow, 3), 0u);
    EXPECT_EQ(OvWideToLocale(u"abc", 3, narrow, 4), 3u);
    EXPECT_STREQ(narrow, "abc");
    EXPECT_EQ(OvLocaleToWide("abc", 3, wide, 3), 0u);
    EXPECT_EQ(OvLocaleToWide("abc", 3, wide, 4), 3u);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(OvLocaleToWide("abc", 3, nullptr, 0), 3u);
    EXPECT_EQ(OvLocaleToWide(nullptr, 3, wide, 4), 0u);
}

TEST(OvCharacters, LocaleConversionsReplaceWhatTheLocaleCannotHold)
{
    // The C locale holds ASCII only.
    char narrow[8] = {};
    bool lossless = true;
    // A count of 0 here means the text up to its terminator.
    EXPECT_EQ(OvWideToLocale(u"a\u00E9b", 0, narrow, sizeof narrow, &lossless), 3u);
    EXPECT_STREQ(narrow, "a?b");
    EXPECT_FALSE(lossless);
    // The flag is written on every call, also when only counting, so the false from the call
    // before turns back into true.
    EXPECT_EQ(OvWideToLocale(u"ab", 0, nullptr, 0, &lossless), 2u);
    EXPECT_TRUE(lossless);
    char16_t wide[8] = {};
    EXPECT_EQ(OvLocaleToWide("a\xFF" "b", 3, wide, 8), 3u);
    EXPECT_EQ(std::u16string(wide), u"a?b");

    LocaleScope utf8("C.UTF-8");
    // The rest depends on this locale being installed, so the test stops here if the switch
    // failed.
    ASSERT_TRUE(utf8.Active());
    EXPECT_EQ(OvWideToLocale(u"a\u00E9", 0, narrow, sizeof narrow, &lossless), 3u);
    EXPECT_STREQ(narrow, "a\xC3\xA9");
    EXPECT_TRUE(lossless);
    // Two bytes give one unit and the four-byte character gives a surrogate pair, three units in
    // total.
    EXPECT_EQ(OvLocaleToWide("\xC3\xA9\xF0\x9F\x98\x80", 6, wide, 8), 3u);
    EXPECT_EQ(std::u16string(wide), u"\u00E9\U0001F600");
}

TEST(OvCharacters, FormatTextCountsExactFitAsNoFit)
{
    char buffer[4];
    // Three characters and a terminator would fill the four bytes exactly, but that already counts
    // as no fit. The longest accepted text is therefore two below the buffer size.
    EXPECT_EQ(OvFormatText(buffer, 4, "%s", "abc"), -1);
    EXPECT_EQ(OvFormatText(buffer, 4, "%s", "ab"), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(OvFormatText(buffer, 0, "x"), -1);
    EXPECT_EQ(OvFormatText(nullptr, 4, "x"), -1);
}

TEST(OvCharacters, WideFormatLetterExchange)
{
    // Only a plain s or c changes case; "-", width and precision are stepped over. An l prefix, a
    // "+" or a "*" leaves the conversion alone, "%%" is consumed as a pair so the s after it is
    // text, and a lone "%" at the end is harmless.
    struct Case {
        const char16_t* format;
        const char16_t* exchanged;
    } cases[] = {
        {u"%-10.3s", u"%-10.3S"}, {u"%5ls", u"%5ls"},   {u"%s %S", u"%S %s"}, {u"%c%C", u"%C%c"},
        {u"%%s", u"%%s"},         {u"%+s", u"%+s"},     {u"%d %s", u"%d %S"}, {u"%.2c", u"%.2C"},
        {u"%*s", u"%*s"},         {u"100%", u"100%"},
    };
    for (const Case& c : cases) {
        // The exchange works in place, so it needs a writable copy of the literal.
        std::u16string copy(c.format);
        OvExchangeFormatLetters(copy.data());
        EXPECT_EQ(copy, std::u16string(c.exchanged)) << std::string(copy.begin(), copy.end());
    }
}

TEST(OvCharacters, WideFormatterTakesNarrowAndWideArguments)
{
    char16_t buffer[64];
    // In a wide format %s and %c take narrow arguments, while %S, %C and %ls take wide ones. A
    // wrong pairing would read the argument as the wrong type.
    const int length = OvFormatWide(buffer, 64, u"%s|%S|%c|%C|%d|%5.1f|%-4s|%x|%ls", "narrow", u"wide", 'n', u'w',
                                    -42, 3.14159, "ab", 255u, u"L");
    const std::u16string expected = u"narrow|wide|n|w|-42|  3.1|ab  |ff|L";
    ASSERT_EQ(length, static_cast<int>(expected.size()));
    EXPECT_EQ(std::u16string(buffer), expected);
    // The fit rule of the 8-bit form; %n and unknown conversions are refused.
    EXPECT_EQ(OvFormatWide(buffer, 4, u"%s", "abc"), -1);
    EXPECT_EQ(OvFormatWide(buffer, 4, u"%s", "ab"), 2);
    int count = 0;
    EXPECT_EQ(OvFormatWide(buffer, 64, u"ab%n", &count), -1);
    EXPECT_EQ(OvFormatWide(buffer, 64, u"%q"), -1);
    // A null string is no error: it produces six units of text instead of -1.
    EXPECT_EQ(OvFormatWide(buffer, 64, u"%s", static_cast<const char*>(nullptr)), 6);
    // Too small a buffer still ends with a terminator; the needed length is reported by the count form.
    EXPECT_EQ(OvFormatWide(buffer, 3, u"%s", "abcdef"), -1);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // %hhd narrows 300 to one byte, 300 - 256 = 44, and "-5 7 44" has seven units.
    EXPECT_EQ(OvFormatWide(buffer, 16, u"%lld %zu %hhd", -5LL, std::size_t(7), 300), 7);
    EXPECT_EQ(std::u16string(buffer), u"-5 7 44");
}
