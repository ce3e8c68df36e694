/*
 * Exercises a string class that owns its buffer but lets empty strings share one static text. Most
 * tests run a table of cases: each builds a result, copies it into a std::string and compares it
 * with the expected text. Others watch buffer addresses and allocation counts to check when memory
 * is reused, handed over or released. The last test repeats a set of operations with allocations
 * failing in turn, where the string must end up empty or with a listed substitute.
 */
#include "foundation/KrzString.h"

#include "foundation/KrzMemory.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

using namespace krzsdk;
using krztest::KrzAllocFailurePause;
using krztest::KrzTestAllocGuard;

namespace {

// Copies the text up to its terminator, so bytes after an embedded NUL are not compared.
std::string Str(const KrzString& s) { return std::string(s.Text()); }

// The reference for number texts. 400 bytes are enough for a double: -DBL_MAX takes a sign, 309
// digits, the point and 6 decimals, 317 characters before the terminator.
std::string PrintfF(double value)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

TEST(KrzString, EmptyStringsShareTheStaticTextAndNeverAllocate)
{
    KrzTestAllocGuard guard;
    {
        KrzString a;
        KrzString b("");
        KrzString c = a;
        // The cast selects the constructor taking a text; a bare nullptr would not say which
        // pointer type is meant.
        KrzString d(static_cast<const char*>(nullptr));
        KrzString e("abc", 0);
        KrzString f('x', 0);
        b = "";
        c = static_cast<const char*>(nullptr);
        for (const KrzString* s : {&a, &b, &c, &d, &e, &f}) {
            // Compares addresses, not contents: an empty string with a buffer of its own would
            // fail here.
            EXPECT_EQ(s->Text(), KrzString::EmptyText());
            EXPECT_TRUE(s->IsEmpty());
            EXPECT_EQ(s->Length(), 0u);
        }
        EXPECT_EQ((a + b).Text(), KrzString::EmptyText());
        EXPECT_EQ(a.Detach(), nullptr);
    }
    // Checked after the inner scope, so the destructors have run as well. They must not hand the
    // static text to the allocator, which would show up as a free of one kind or the other.
    EXPECT_EQ(guard.Counts().attempts, 0);
    EXPECT_EQ(guard.Counts().frees + guard.Counts().foreignFrees, 0);
}

TEST(KrzString, ConstructionAndNumberTexts)
{
    struct Case { KrzString value; std::string expected; };
    // KrzString(0) is the number 0 and not a null text. The smallest int has no positive
    // counterpart, so a conversion that simply negates it would overflow. Negative zero keeps its
    // sign, as with "%f".
    const Case cases[] = {
        {KrzString("abc"), "abc"},
        {KrzString("abcdef", 3), "abc"},
        {KrzString('*', 4), "****"},
        {KrzString(0), "0"},
        {KrzString(-5), "-5"},
        {KrzString(std::numeric_limits<int>::min()), "-2147483648"},
        {KrzString(1.5), "1.500000"},
        {KrzString(1.5f), "1.500000"},
        {KrzString(-0.0), "-0.000000"},
        {KrzString(1e-7), "0.000000"},
        {KrzString(2.5e-6), "0.000003"},
        {KrzString(123456789.125), "123456789.125000"},
    };
    for (const Case& c : cases) EXPECT_EQ(Str(c.value), c.expected);
}

// Texts far longer than a 50-byte buffer: the result is the full "%f" text, never a failure.
TEST(KrzString, FloatingTextsAreCorrectForAnyDouble)
{
    const double values[] = {1e300, -1e300, DBL_MAX, -DBL_MAX, 1e49, 12345678901234567890.0,
                             DBL_MIN, 0.1, 2.0000005, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), FLT_MAX};
    // Each value goes through construction, assignment, += and +, which must agree. Infinity and
    // NaN are compared with what the C library prints, so their spelling is not fixed here.
    for (double v : values) {
        const std::string expected = PrintfF(v);
        EXPECT_EQ(Str(KrzString(v)), expected);
        KrzString assigned;
        assigned = v;
        EXPECT_EQ(Str(assigned), expected);
        KrzString appended("x");
        appended += v;
        EXPECT_EQ(Str(appended), "x" + expected);
        EXPECT_EQ(Str(KrzString("y") + v), "y" + expected);
    }
    EXPECT_EQ(PrintfF(DBL_MAX).size(), 316u);
    // FLT_MAX is a float, so this takes the operator with a float on the left; widening it to
    // double loses nothing.
    EXPECT_EQ(Str(FLT_MAX + KrzString("!")), PrintfF(FLT_MAX) + "!");
}

TEST(KrzString, EqualLengthAssignmentReusesTheBuffer)
{
    KrzTestAllocGuard guard;
    KrzString s("abc");
    const char* buffer = s.Text();
    s = "xyz";
    EXPECT_EQ(s.Text(), buffer);
    // Assigning from a temporary copies into the existing buffer as well; taking over the
    // temporary's buffer would change the address.
    s = KrzString("123");
    EXPECT_EQ(s.Text(), buffer);
    s = 'q';
    EXPECT_EQ(Str(s), "q");
    s = '\0';  // an owned buffer holding the empty text
    EXPECT_NE(s.Text(), KrzString::EmptyText());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Detach(), nullptr);  // empty: nothing handed out, nothing leaked
    s = "hello";
    // Detach passes ownership to the caller, who has to release the text with KrzFree, and leaves
    // the string on the shared empty text.
    char* detached = s.Detach();
    EXPECT_STREQ(detached, "hello");
    EXPECT_EQ(s.Text(), KrzString::EmptyText());
    KrzFree(detached);
}

TEST(KrzString, CharAccessOutOfRangeTouchesNoString)
{
    KrzString s("abc");
    EXPECT_EQ(s.CharAt(1), 'b');
    s.CharAt(1) = 'B';
    EXPECT_EQ(Str(s), "aBc");
    // Index 3 is the terminator of "abc" and counts as out of range, so it cannot be overwritten
    // through CharAt.
    for (int index : {-1, 3, 100, std::numeric_limits<int>::min()}) {
        char& outside = s.CharAt(index);
        EXPECT_EQ(outside, '\0');
        // The reference leads to a spare character outside the string. It must read as NUL again
        // at the next call, whatever was written to it.
        outside = 'Z';
        EXPECT_EQ(s.CharAt(index), '\0');
        EXPECT_EQ(s.CharValueAt(index), '\0');
    }
    EXPECT_EQ(Str(s), "aBc");
    KrzString empty;
    // A write through an empty string must not reach the static text, or every other empty string
    // would change with it.
    empty.CharAt(0) = 'Z';
    EXPECT_EQ(*KrzString::EmptyText(), '\0');
}

TEST(KrzString, ComparisonIsBytewiseUnsigned)
{
    struct Case { const char* a; const char* b; int sign; };
    // The byte 0xE9 is 233 unsigned and so sorts after 'z' (122); as a signed char it would be -23
    // and sort before it. A null text compares as an empty one.
    const Case cases[] = {
        {"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "abc", 0}, {"\xE9", "z", 1},
        {"", nullptr, 0},   {"a", nullptr, 1}, {"B", "a", -1},    {"", "a", -1},
    };
    for (const Case& c : cases) {
        const KrzString a(c.a);
        const KrzString b(c.b);
        // The right side may be null, which std::string does not accept, so it is replaced by a
        // word for the trace.
        SCOPED_TRACE(std::string(c.a) + " vs " + (c.b ? c.b : "null"));
        EXPECT_EQ(a.Compare(c.b), c.sign);
        // Runs each operator in its three forms: string with string (0), string with plain text
        // (1) and plain text with string (2). Form 2 needs c.a to be non-null, as it is in the
        // table.
        for (int form = 0; form < 3; ++form) {
            auto eq = [&] { return form == 0 ? a == b : form == 1 ? a == c.b : c.a == b; };
            auto lt = [&] { return form == 0 ? a < b : form == 1 ? a < c.b : c.a < b; };
            auto le = [&] { return form == 0 ? a <= b : form == 1 ? a <= c.b : c.a <= b; };
            auto gt = [&] { return form == 0 ? a > b : form == 1 ? a > c.b : c.a > b; };
            auto ge = [&] { return form == 0 ? a >= b : form == 1 ? a >= c.b : c.a >= b; };
            auto ne = [&] { return form == 0 ? a != b : form == 1 ? a != c.b : c.a != b; };
            EXPECT_EQ(eq(), c.sign == 0) << form;
            EXPECT_EQ(ne(), c.sign != 0) << form;
            EXPECT_EQ(lt(), c.sign < 0) << form;
            EXPECT_EQ(le(), c.sign <= 0) << form;
            EXPECT_EQ(gt(), c.sign > 0) << form;
            EXPECT_EQ(ge(), c.sign >= 0) << form;
        }
    }
    EXPECT_EQ(KrzString("abc").CompareIgnoreCase("ABC"), 0);
    // The result is the difference of the folded characters, here -3, not just a sign.
    EXPECT_EQ(KrzString("a").CompareIgnoreCase("D"), 'a' - 'd');
    // '_' (95) is below 'a' (97) but above 'A' (65), so this holds only when folding goes to lower
    // case.
    EXPECT_LT(KrzString("_").CompareIgnoreCase("A"), 0);
    EXPECT_GT(KrzString("a").CompareIgnoreCase(nullptr), 0);
}

TEST(KrzString, DerivedStrings)
{
    const KrzString abc("abc");
    struct Case { KrzString result; const char* expected; };
    // Padded takes a mode: 0 fills on the right, 1 on the left, 2 on both sides with the odd
    // character on the right, and 3 adds nothing. "ab" to width 7 needs 5 characters, 2 before and
    // 3 after. With mode 0, a width below the length cuts the text. Strip uses 0 for the end, 1
    // for the start and 2 for both, and 7 acts like 2; a '\0' to strip stands for white space.
    // Case changes leave bytes such as 0xE9 alone.
    const Case cases[] = {
        {KrzString("MiXed 1\xE9").ToUpper(), "MIXED 1\xE9"},
        {KrzString("MiXed 1\xC9").ToLower(), "mixed 1\xC9"},
        {abc.Substring(1, 100), "bc"},
        {abc.Substring(0, 2), "ab"},
        {abc.Substring(3, 1), ""},
        {abc.Substring(4, 1), ""},
        {abc.Substring(1, 0), ""},
        {abc.Substring(0, 0xFFFFFFFFu), ""},        // low 32 bits negative
        {abc.Substring(0, 0x100000002ull), "abc"},  // low 32 bits positive: clipped
        {abc.SubstringFrom(1), "bc"},
        {abc.SubstringFrom(3), ""},
        {abc.SubstringFrom(9), ""},
        {abc.Prefix(2), "ab"},
        {abc.Prefix(10), "abc"},
        {abc.Suffix(2), "bc"},
        {abc.Suffix(5), "abc"},
        {abc.Suffix(0), ""},
        {abc.Padded(2, 7, '*'), "**abc**"},
        {KrzString("ab").Padded(2, 7, '*'), "**ab***"},
        {abc.Padded(0, 2, '*'), "ab"},
        {abc.Padded(0, 5, '-'), "abc--"},
        {abc.Padded(1, 5, '-'), "--abc"},
        {abc.Padded(3, 5, '-'), "abc"},
        {abc.Padded(1, 3, '-'), "abc"},
        {KrzString(" \tab \n").Strip(2, '\0'), "ab"},
        {KrzString(" \tab \n").Strip(0, '\0'), " \tab"},
        {KrzString(" \tab \n").Strip(1, '\0'), "ab \n"},
        {KrzString("xxaxx").Strip(0, 'x'), "xxa"},
        {KrzString("xxaxx").Strip(1, 'x'), "axx"},
        {KrzString("xxaxx").Strip(7, 'x'), "a"},
        {KrzString("xxx").Strip(1, 'x'), ""},
        {KrzString("xxx").Strip(2, 'x'), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Str(c.result), c.expected);
    // The operations return new strings, so their source must be unchanged after the whole table.
    EXPECT_EQ(Str(abc), "abc");
}

TEST(KrzString, Search)
{
    const KrzString s("abcabc");
    struct Case { int found; int expected; };
    // Searching for '\0' finds the terminator at 6, the length. A negative start counts as 0, and
    // one past the end finds nothing. An empty or null text matches at the start position, while a
    // null set of characters matches nowhere.
    const Case cases[] = {
        {s.Find('b'), 1},           {s.Find('b', 2), 4},        {s.Find('z'), -1},
        {s.Find('\0'), 6},          {s.Find('c', 10), -1},      {s.Find('a', -5), 0},
        {s.FindText("ca"), 2},      {s.FindText("bc", 2), 4},   {s.FindText("x"), -1},
        {s.FindText(nullptr), 0},   {s.FindText(""), 0},        {s.FindText("", 3), 3},
        {s.FindLast('b'), 4},       {s.FindLast('z'), -1},      {s.FindLast('\0'), 6},
        {s.FindAnyOf("cb"), 1},     {s.FindAnyOf("cb", 3), 4},  {s.FindAnyOf(nullptr), -1},
        {s.FindAnyOf("xyz"), -1},   {KrzString().Find('a'), -1}, {KrzString().FindText("a"), -1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].found, cases[i].expected) << i;
}

TEST(KrzString, Replacement)
{
    // The operation changes the string and reports success separately, so both the flag and the
    // text are checked.
    struct Case {
        const char* text;
        std::function<bool(KrzString&)> op;
        bool result;
        const char* expected;
    };
    // Searching goes on behind the text just put in: "aaaa" with "aa" replaced by "a" becomes
    // "aaa", then "aa" from position 1, and stops there. Searching again from the start would
    // leave a single "a". ReplaceFirst, unlike the replacement of all occurrences, accepts an
    // empty text to find and inserts at the start position.
    const Case cases[] = {
        {"aaaa", [](KrzString& s) { return s.ReplaceAllOccurrences("aa", "a"); }, true, "aa"},
        {"a.b.c", [](KrzString& s) { return s.ReplaceAllOccurrences(".", "::"); }, true, "a::b::c"},
        {"abc", [](KrzString& s) { return s.ReplaceAllOccurrences("b", ""); }, true, "ac"},
        // The only replacement put an empty text at 0: reported as false.
        {"abc", [](KrzString& s) { return s.ReplaceAllOccurrences("a", ""); }, false, "bc"},
        {"abc", [](KrzString& s) { return s.ReplaceAllOccurrences("x", "y"); }, false, "abc"},
        {"abc", [](KrzString& s) { return s.ReplaceAllOccurrences("b", nullptr); }, true, "ac"},
        // An empty or null text to find: the loop ends at once and nothing changes.
        {"abc", [](KrzString& s) { return s.ReplaceAllOccurrences("", "x"); }, false, "abc"},
        {"abc", [](KrzString& s) { return s.ReplaceAllOccurrences(nullptr, "x"); }, false, "abc"},
        {"abc", [](KrzString& s) { return s.ReplaceAllOccurrences("", ""); }, false, "abc"},
        {"", [](KrzString& s) { return s.ReplaceAllOccurrences("", "x"); }, false, ""},
        {"abab", [](KrzString& s) { return s.ReplaceFirst("ab", "X"); }, true, "Xab"},
        {"abab", [](KrzString& s) { return s.ReplaceFirst("ab", "X", 1); }, true, "abX"},
        {"abab", [](KrzString& s) { return s.ReplaceFirst("ab", "X", 99); }, false, "abab"},
        {"abc", [](KrzString& s) { return s.ReplaceFirst("", "X", 1); }, true, "aXbc"},
        {"abc", [](KrzString& s) { return s.ReplaceFirst(nullptr, "X", 1); }, true, "aXbc"},
        {"abc", [](KrzString& s) { return s.ReplaceFirst("abc", ""); }, true, ""},
        {"a-b-c", [](KrzString& s) { return s.ReplaceChar('-', '+'); }, true, "a+b+c"},
        {"abc", [](KrzString& s) { return s.ReplaceChar('-', '+'); }, false, "abc"},
        {"", [](KrzString& s) { return s.ReplaceChar('\0', '+'); }, false, ""},
    };
    for (const Case& c : cases) {
        KrzString s(c.text);
        EXPECT_EQ(c.op(s), c.result) << c.text << " -> " << c.expected;
        EXPECT_EQ(Str(s), c.expected);
    }
    KrzString s("abcabc");
    // The position is both the start of the search and, afterwards, the place behind the
    // replacement. "bc" at 1 becomes "XYZ", giving 1 + 3 = 4; the next "bc" is at 5 and becomes
    // empty, giving 5 + 0 = 5.
    int position = 0;
    EXPECT_TRUE(s.ReplaceAt("bc", "XYZ", position));
    EXPECT_EQ(position, 4);
    EXPECT_TRUE(s.ReplaceAt("bc", "", position));
    EXPECT_EQ(position, 5);
    EXPECT_EQ(Str(s), "aXYZa");
    // The text is now "aXYZa" and the search starts at 5, its end, so the 'a' at 4 is no longer
    // seen.
    EXPECT_FALSE(s.ReplaceAt("a", "b", position));
}

TEST(KrzString, Tokens)
{
    struct Case { const char* text; const char* delimiters; int count; const char* tokens[3]; };
    // Delimiters in a row, at the start or at the end produce no empty tokens, so ",a,,b," has
    // two. Without delimiters the whole text is one token.
    const Case cases[] = {
        {",a,,b,", ",", 2, {"a", "b", ""}},
        {"one two\tthree", " \t", 3, {"one", "two", "three"}},
        {"", ",", 0, {"", "", ""}},
        {",,,", ",", 0, {"", "", ""}},
        {"abc", "", 1, {"abc", "", ""}},
        {"abc", nullptr, 1, {"abc", "", ""}},
    };
    for (const Case& c : cases) {
        const KrzString s(c.text);
        EXPECT_EQ(s.CountTokens(c.delimiters), c.count) << c.text;
        // Starts below the first token and ends past the last possible one; an index without a
        // token gives an empty string.
        for (int i = -1; i <= 3; ++i) {
            const char* expected = (i >= 0 && i < 3) ? c.tokens[i] : "";
            EXPECT_EQ(Str(s.TokenAt(i, c.delimiters)), expected) << c.text << " #" << i;
        }
    }
    EXPECT_TRUE(KrzString::IsCharInSet(',', ";,"));
    EXPECT_FALSE(KrzString::IsCharInSet('x', ";,"));
    EXPECT_FALSE(KrzString::IsCharInSet('x', nullptr));
}

TEST(KrzString, AppendAssignAndConcatenate)
{
    struct Case { KrzString result; const char* expected; };
    // Applies one change to a fresh "abc", so that the cases do not depend on each other.
    auto build = [](const std::function<void(KrzString&)>& op) {
        KrzString s("abc");
        op(s);
        return s;
    };
    // Append with a null text or a count of 0 empties the string, whereas += with a null text
    // leaves it as it was. Counts longer than the text are clipped to its length, as in
    // Append("xy", 10).
    const Case cases[] = {
        {build([](KrzString& s) { s.Append(nullptr, 5); }), ""},
        {build([](KrzString& s) { s.Append("xyz", 0); }), ""},
        {build([](KrzString& s) { s.Append("xyz", 2); }), "abcxy"},
        {build([](KrzString& s) { s.Append("xy", 10); }), "abcxy"},
        {build([](KrzString& s) { s += static_cast<const char*>(nullptr); }), "abc"},
        {build([](KrzString& s) { s += "de"; }), "abcde"},
        {build([](KrzString& s) { s += KrzString("de"); }), "abcde"},
        {build([](KrzString& s) { s += 'd'; }), "abcd"},
        {build([](KrzString& s) { s += -12; }), "abc-12"},
        {build([](KrzString& s) { s += 0.25f; }), "abc0.250000"},
        {build([](KrzString& s) { s.Assign("hello", 3); }), "hel"},
        {build([](KrzString& s) { s.Assign("hi", 30); }), "hi"},
        {build([](KrzString& s) { s.Assign(nullptr, 3); }), ""},
        {build([](KrzString& s) { s = 42; }), "42"},
        {build([](KrzString& s) { s = 2.0f; }), "2.000000"},
        {build([](KrzString& s) { s.Clear(); }), ""},
        {KrzString("x") + -5, "x-5"},
        {KrzString("x") + 1.5, "x1.500000"},
        {KrzString("x") + 1.5f, "x1.500000"},
        {7 + KrzString("x"), "7x"},
        {0.5f + KrzString("x"), "0.500000x"},
        {KrzString("x") + 'y', "xy"},
        {'y' + KrzString("x"), "yx"},
        {KrzString("ab") + KrzString("cd"), "abcd"},
        {KrzString("ab") + static_cast<const char*>(nullptr), "ab"},
        {static_cast<const char*>(nullptr) + KrzString("ab"), "ab"},
        {"pre" + KrzString("fix"), "prefix"},
    };
    for (const Case& c : cases) EXPECT_EQ(Str(c.result), c.expected);

    KrzString a("left");
    KrzString b("right");
    a.Swap(b);
    EXPECT_EQ(Str(a), "right");
    EXPECT_EQ(Str(b), "left");
}

// Operations whose input lies inside the string's own buffer.
TEST(KrzString, SelfReferencesAreSafe)
{
    KrzTestAllocGuard guard;
    KrzString s("abc");
    s += s;
    EXPECT_EQ(Str(s), "abcabc");
    // The appended text is the tail "bc" of the string itself, so it has to be read before the old
    // buffer is released.
    s += s.Text() + 4;
    EXPECT_EQ(Str(s), "abcabcbc");
    s = s.Text() + 2;
    EXPECT_EQ(Str(s), "cabcbc");
    auto& alias = s;
    // Assignment to itself must not drop the buffer before reading from it.
    s = alias;
    EXPECT_EQ(Str(s), "cabcbc");
    s.Assign(s.Text() + 1, 3);
    EXPECT_EQ(Str(s), "abc");
    // The arguments are a count and then a start: 2 characters from position 1 of "abc".
    s.AssignSubstring(s, 2, 1);
    EXPECT_EQ(Str(s), "bc");
    s = "xaxbx";
    // Both arguments point into the buffer being replaced: the "x" in front is kept and "bx"
    // follows it, giving "xbx".
    EXPECT_TRUE(s.ReplaceFirst(s.Text() + 1, s.Text() + 3));  // find "axbx", put "bx"
    EXPECT_EQ(Str(s), "xbx");
    s = s + s;
    EXPECT_EQ(Str(s), "xbxxbx");
}

TEST(KrzString, BufferOperations)
{
    KrzTestAllocGuard guard;
    KrzString s("abc");
    char* old = nullptr;
    // Gives the string a new buffer for 4 characters and passes the old one to the caller instead
    // of freeing it, so that its text can still be read while the new one is filled.
    ASSERT_TRUE(s.AllocBuffer(4, old));
    EXPECT_STREQ(old, "abc");  // handed back, still ours to release
    EXPECT_EQ(s.Text()[4], '\0');
    // Copies no terminator; AllocBuffer has already set it at index 4.
    std::memcpy(s.Text(), "wxyz", 4);
    KrzString::ReleaseText(old);
    EXPECT_EQ(Str(s), "wxyz");

    EXPECT_FALSE(s.AllocBuffer(0x80000000u, old));  // negative as a 32-bit count
    EXPECT_EQ(s.Text(), KrzString::EmptyText());
    // Even after a failed call, the caller has to release what came back in old.
    KrzString::ReleaseText(old);

    // Yields an owned buffer, whereas a size of 0 below returns to the shared static text.
    EXPECT_TRUE(s.ResetBuffer(2));  // content undefined but for the terminator
    EXPECT_NE(s.Text(), KrzString::EmptyText());
    EXPECT_EQ(s.Text()[2], '\0');
    EXPECT_TRUE(s.ResetBuffer(0));
    EXPECT_EQ(s.Text(), KrzString::EmptyText());

    EXPECT_TRUE(s.AppendBuffer(2, "xy"));
    EXPECT_TRUE(s.AppendBuffer(0, nullptr));
    // Replaces the content by the two parts joined; the earlier "xy" is not kept.
    EXPECT_TRUE(s.ConcatBuffers(1, "1", 2, "23"));
    EXPECT_EQ(Str(s), "123");
    EXPECT_TRUE(s.ConcatBuffers(0, "", 0, ""));
    EXPECT_EQ(s.Text(), KrzString::EmptyText());
    EXPECT_TRUE(s.AssignBuffer(3, "a\0b"));  // bytes are copied as given; the length stops at NUL
    EXPECT_EQ(s.Length(), 1u);
    // Asks for 1 character from position 4 of a text of length 3. The call fails and empties the
    // target.
    EXPECT_FALSE(s.AssignSubstring(KrzString("abc"), 1, 4));
    EXPECT_EQ(s.Text(), KrzString::EmptyText());
}

// With each allocation of the operation failing in turn, the string ends either right or empty,
// and nothing leaks.
TEST(KrzString, AllocationFailureLeavesTheStringEmpty)
{
    struct Case {
        const char* name;
        std::function<void(KrzString&)> op;
        const char* expected;
        const char* cascade = "";  // a failed intermediate step gives this (documented) result
    };
    // Some operations go on after a failed step. In "concat", a failed s + "!" is empty, and
    // adding 3 to it gives "3". In "padded", losing the copy of "abc" leaves nothing to pad, so
    // all 6 characters are dots.
    const Case cases[] = {
        {"copy-assign", [](KrzString& s) { s = KrzString("longer text"); }, "longer text"},
        {"assign", [](KrzString& s) { s = "xy"; }, "xy"},
        {"assign-int", [](KrzString& s) { s = 12345; }, "12345"},
        {"assign-char", [](KrzString& s) { s = 'c'; }, "c"},
        {"assign-n", [](KrzString& s) { s.Assign("hello", 4); }, "hell"},
        {"append", [](KrzString& s) { s += "def"; }, "abcdef"},
        {"append-self", [](KrzString& s) { s += s; }, "abcabc"},
        {"append-double", [](KrzString& s) { s += 1e300; }, nullptr},
        {"concat", [](KrzString& s) { s = s + "!" + 3; }, "abc!3", "3"},
        {"substring", [](KrzString& s) { s = s.Substring(1, 2); }, "bc"},
        {"padded", [](KrzString& s) { s = s.Padded(2, 6, '.'); }, ".abc..", "......"},
        {"strip", [](KrzString& s) { s = KrzString("  q  ").Strip(); }, "q"},
        {"upper", [](KrzString& s) { s = s.ToUpper(); }, "ABC"},
        {"replace-all", [](KrzString& s) { s.ReplaceAllOccurrences("b", "BB"); }, "aBBc"},
        {"replace-first", [](KrzString& s) { s.ReplaceFirst("c", "CC"); }, "abCC"},
        {"token", [](KrzString& s) { s = KrzString("x,y").TokenAt(1, ","); }, "y"},
        {"fill", [](KrzString& s) { s = KrzString('z', 3); }, "zzz"},
        {"number", [](KrzString& s) { s = KrzString(-7); }, "-7"},
    };
    for (const Case& c : cases) {
        // The text of 1e300 is too long to write into the table, so a null expectation is worked
        // out here.
        const std::string expected = c.expected ? c.expected : "abc" + PrintfF(1e300);
        const auto result = krztest::KrzFailEachAllocation([&](int index) {
            KrzString s;
            {
                // Keeps failures away from the setup, so that they strike only the operation under
                // test. The pause ends with its block, before op runs.
                KrzAllocFailurePause pause;
                s = "abc";
            }
            c.op(s);
            const std::string text = Str(s);
            // Tells the runs with an injected failure from the run where the operation got all its
            // memory and must give the full result.
            const bool failed = krztest::KrzTestAllocHooks::Counts().injectedFailures > 0;
            if (failed) {
                EXPECT_TRUE(text.empty() || text == c.cascade)
                    << c.name << " failing #" << index << ": " << text;
            } else {
                EXPECT_EQ(text, expected) << c.name;
            }
        });
        // Confirms that the repetition ran to its end rather than stopping early.
        EXPECT_TRUE(result.completed) << c.name;
    }
}

} // namespace
