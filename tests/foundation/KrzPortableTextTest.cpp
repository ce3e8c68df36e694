/*
 * Pins the text helpers to results that do not depend on the platform or the locale: comparing
 * without case, ASCII classes, bounded formatting and splitting into tokens. Each test stands
 * alone, but the locale test works on a setting of the whole process and has to return it to "C".
 */
#include "foundation/KrzPortableText.h"

#include "KrzTestLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Reduces a comparison result to -1, 0 or 1, because the size of the difference varies from row to
// row.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(KrzPortableText, CaseInsensitiveCompareFoldsAsciiToLower)
{
    struct Case { const char* a; const char* b; int sign; };
    // Null compares equal to the empty text and below anything longer. When one text is the start
    // of the other, the shorter comes first, as "ab" does before "ABC".
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"Name", "name", 0},
        {"abc", "abd", -1},
        {"ab", "ABC", -1},
        {"", "", 0},
        {nullptr, "", 0},
        {"a", nullptr, 1},
        // Folding to lower case puts '_' (0x5F) before letters; folding to upper would not.
        {"_x", "ax", -1},
        {"[", "a", -1},
        // Bytes above 0x7F are not folded and order as unsigned.
        {"\xC3\x89", "\xC3\xA9", -1},
        {"\xE9", "z", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(KrzStrICmp(c.a, c.b)), c.sign) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
    EXPECT_EQ(KrzStrICmp("b", "a"), 1);  // the folded difference, not clamped
    // "D" is folded before subtracting, so the result is 97 - 100 = -3.
    EXPECT_EQ(KrzStrICmp("a", "D"), 'a' - 'd');
    // Three characters match after folding; with a fourth, "x" against "y" decides.
    EXPECT_EQ(KrzStrNICmp("abcX", "ABCy", 3), 0);
    EXPECT_LT(KrzStrNICmp("abcX", "ABCy", 4), 0);
    EXPECT_EQ(KrzStrNICmp("ab", "abc", 2), 0);
}

TEST(KrzPortableText, AsciiClassesIgnoreHighBytes)
{
    EXPECT_EQ(KrzAsciiToUpper('q'), 'Q');
    EXPECT_EQ(KrzAsciiToLower('Q'), 'q');
    EXPECT_EQ(KrzAsciiToUpper(0xE9), 0xE9);
    EXPECT_EQ(KrzAsciiToLower(0xC9), 0xC9);
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) EXPECT_TRUE(KrzAsciiIsSpace(c)) << c;
    // 0xA0 and 0x85 are spaces in Latin-1, so a test for space that followed the locale could
    // accept them.
    for (int c : {0, int('a'), 0xA0, 0x85}) EXPECT_FALSE(KrzAsciiIsSpace(c)) << c;
}

TEST(KrzPortableText, FormatIsBoundedAndTerminated)
{
    char buffer[8];
    // The filling makes a missing terminator visible, as fresh memory might happen to hold a zero.
    std::memset(buffer, 'x', sizeof buffer);
    // The return value is the full length: "abcdef-42" has 9 characters, of which 7 fit beside the
    // terminator.
    EXPECT_EQ(KrzFormatText(buffer, sizeof buffer, "%s-%d", "abcdef", 42), 9);
    EXPECT_STREQ(buffer, "abcdef-");
    EXPECT_EQ(KrzFormatText(buffer, sizeof buffer, "%d", 7), 1);
    EXPECT_STREQ(buffer, "7");
    // With no buffer at all the call still measures the text.
    EXPECT_EQ(KrzFormatText(nullptr, 0, "%d", 12345), 5);
}

TEST(KrzPortableText, FormatUsesThePointWhateverTheLocale)
{
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    char buffer[32];
    KrzFormatText(buffer, sizeof buffer, "%.2f", 1.5);
    // The locale goes back before the check, so that a mismatch is not reported under the changed
    // setting.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_STREQ(buffer, "1.50");
}

TEST(KrzPortableText, TokenizerSkipsDelimiterRuns)
{
    struct Case { const char* text; const char* delimiters; std::vector<std::string> tokens; };
    const Case cases[] = {
        {",a,,b,", ",", {"a", "b"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        // Each row is split in a copy of its own, because the tokenizer takes writable text.
        std::string copy = c.text;
        std::vector<std::string> tokens;
        // The position between calls is kept here; passing null as the text means to go on from
        // it.
        char* context = nullptr;
        for (char* t = KrzStrTok(copy.data(), c.delimiters, &context); t;
             t = KrzStrTok(nullptr, c.delimiters, &context))
            tokens.push_back(t);
        EXPECT_EQ(tokens, c.tokens) << c.text;
        // Asking again after the end keeps giving null.
        EXPECT_EQ(KrzStrTok(nullptr, c.delimiters, &context), nullptr);
    }
}

} // namespace
