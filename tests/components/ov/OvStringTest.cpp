// The 8-bit and wide strings: edits, searches, trimming, replacement, formatting, the narrow cache
// and what failed allocations and bad positions leave behind.
#include "components/ov/OvString.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::KrzAllocFailurePause;
using krztest::KrzFailEachAllocation;
using krztest::KrzTestAllocGuard;

namespace {

// Passing the length keeps embedded NULs in the comparison, which a conversion from the pointer
// alone would cut off.
std::u16string Text(const OvWString& s) { return std::u16string(s.CStr(), s.Length()); }

// Holds what RecordAndRefuse saw, since a plain function has no state of its own. It lives as long
// as the program, so a test must clear it before use.
std::vector<char16_t>& Visited()
{
    static std::vector<char16_t> visited;
    return visited;
}

// Refusing every character forces the search through the whole text, which makes the order of
// visits visible.
bool RecordAndRefuse(char16_t c)
{
    Visited().push_back(c);
    return false;
}

bool IsB(char16_t c) { return c == u'b'; }

} // namespace

TEST(OvString, IndexesOfEmptyAndShortStrings)
{
    const OvWString empty;
    const OvWString one(u'x');
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsNull());
    // LastIndex is 0 both for an empty string and for one character, so it cannot tell the two
    // apart; IsEmpty has to be asked first.
    EXPECT_EQ(empty.LastIndex(), 0u);
    EXPECT_EQ(one.LastIndex(), 0u);
    EXPECT_EQ(one.FirstIndex(), 0u);
    EXPECT_EQ(OvWString(u"abc").LastIndex(), 2u);
    EXPECT_EQ(empty.LengthLimit(), 0xFFFFFFFEu);
    // The size includes the terminator: 3 + 1 bytes here, and (3 + 1) * 2 = 8 for the wide string
    // below.
    EXPECT_EQ(OvString("abc").ByteSize(), 4u);
    EXPECT_EQ(OvWString(u"abc").ByteSize(), 8u);
    EXPECT_EQ(OvWString(3, u'z'), u"zzz");
    EXPECT_EQ(OvString(2, 'q'), "qq");
    EXPECT_EQ(Text(OvWString(u"a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(OvString, SearchesAnswerNposForEmptyNeedleOrText)
{
    // In this text "bc" begins at 1 and 4. A forward search from 2 therefore finds 4, and one from
    // 6 or 100 finds nothing. A backward search takes its position as the highest allowed start:
    // from 3 it finds 1, and a position of 100 is treated as the end and finds 4.
    const OvWString text(u"abcabc");
    struct Case {
        std::uint32_t found;
        std::uint32_t expected;
    } cases[] = {
        {text.Find(u""), OvWString::npos},
        {OvWString().Find(u"a"), OvWString::npos},
        {OvWString().ReverseFind(u"a"), OvWString::npos},
        {text.ReverseFind(OvWString()), OvWString::npos},
        {text.Find(u"bc"), 1},
        {text.Find(u"bc", 2), 4},
        {text.Find(u"bc", 6), OvWString::npos},
        {text.Find(u"bc", 100), OvWString::npos},
        {text.Find(u'c'), 2},
        {text.Find(OvWString(u"ca")), 2},
        {text.ReverseFind(u"bc"), 4},
        {text.ReverseFind(u"bc", 3), 1},
        {text.ReverseFind(u"bc", 100), 4},
        {text.ReverseFind(u'a', 2), 0},
        {text.Find(u"zz"), OvWString::npos},
        {text.FindIf(IsB), 1},
        {text.FindIf(IsB, 2), 4},
        {text.ReverseFindIf(IsB), 4},
        {text.ReverseFindIf(IsB, 3), 1},
        {text.ReverseFindIf(IsB, 100), 4},
        {OvWString().FindIf(IsB), OvWString::npos},
        {OvString("xyz").Find("y"), 1},
        {OvString("xyz").FindIf(OvIsDigit), OvString::npos},
        {OvString("x1z").FindIf(OvIsDigit), 1},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].found, cases[i].expected) << "case " << i;
}

TEST(OvString, ReverseFindIfFromNposTestsDownwards)
{
    Visited().clear();
    EXPECT_EQ(OvWString(u"abc").ReverseFindIf(RecordAndRefuse), OvWString::npos);
    // The order shows that the search starts at the last character, not at the terminator, and
    // also tests index 0 before it gives up.
    EXPECT_EQ(std::u16string(Visited().begin(), Visited().end()), u"cba");
}

TEST(OvString, Trimming)
{
    OvWString spaces(u"   ");
    spaces.TrimRight();
    EXPECT_TRUE(spaces.IsEmpty());
    // Trimming on the left stops at the first other character, so the x behind the a survives
    // until TrimRight.
    OvWString xs(u"xxax");
    xs.TrimLeft(u'x');
    EXPECT_EQ(xs, u"ax");
    xs.TrimRight(u'x');
    EXPECT_EQ(xs, u"a");
    // Without an argument, tabs and line breaks are trimmed along with spaces, and the space
    // between the letters stays.
    OvString padded(" \t a b \n");
    padded.TrimLeft();
    padded.TrimRight();
    EXPECT_EQ(padded, "a b");
    OvString nothing;
    nothing.TrimLeft('x');
    EXPECT_TRUE(nothing.IsEmpty());
}

TEST(OvString, ReplaceAllNeverSearchesWhatItProduced)
{
    // The search resumes behind the inserted text, so "a" to "aa" turns three letters into six and
    // ends. Matches do not overlap: "aaaa" holds "aa" twice. An empty search text matches nothing
    // and still reports success.
    struct Case {
        const char16_t* text;
        const char16_t* what;
        const char16_t* with;
        const char16_t* result;
    } cases[] = {
        {u"aaa", u"a", u"aa", u"aaaaaa"},
        {u"abab", u"ab", u"", u""},
        {u"aaaa", u"aa", u"b", u"bb"},
        {u"xax", u"a", u"aXa", u"xaXax"},
        {u"abc", u"", u"z", u"abc"},
        {u"", u"a", u"b", u""},
        {u"hello world", u"o", u"0", u"hell0 w0rld"},
    };
    for (const Case& c : cases) {
        OvWString text(c.text);
        EXPECT_TRUE(text.ReplaceAll(c.what, c.with));
        EXPECT_EQ(Text(text), std::u16string(c.result)) << std::string(c.text, c.text + 0);
        // The overload that takes string objects must give the same result as the one with
        // pointers.
        OvWString again(c.text);
        EXPECT_TRUE(again.ReplaceAll(OvWString(c.what), OvWString(c.with)));
        EXPECT_EQ(again, text);
    }
}

TEST(OvString, EditsAndPositionsPastTheLength)
{
    OvWString s(u"abc");
    EXPECT_TRUE(s.Append(u'd'));
    EXPECT_TRUE(s.Prepend(u"<"));
    EXPECT_TRUE(s.Insert(1, OvWString(u"_")));
    EXPECT_EQ(s, u"<_abcd");
    // Position 2 and count 2 cover "ab", and the replacement may be longer than what it replaces.
    EXPECT_TRUE(s.Replace(2, 2, u"XYZ"));
    EXPECT_EQ(s, u"<_XYZcd");
    // A count that reaches beyond the end is cut to what is there: from index 5 only "cd" is
    // replaced.
    EXPECT_TRUE(s.Replace(5, 100, u'!'));
    EXPECT_EQ(s, u"<_XYZ!");
    EXPECT_TRUE(s.Erase(0, 2));
    EXPECT_EQ(s, u"XYZ!");
    // Past the length: refused, nothing changed.
    EXPECT_FALSE(s.Insert(5, u"q"));
    EXPECT_FALSE(s.Replace(9, 1, u"q"));
    EXPECT_FALSE(s.Erase(5, 1));
    EXPECT_EQ(s, u"XYZ!");
    EXPECT_TRUE(s.SubString(5).IsEmpty());
    EXPECT_EQ(s.SubString(1, 2), u"YZ");
    // A position equal to the length is still valid and gives an empty string.
    EXPECT_EQ(s.SubString(4), u"");
    EXPECT_EQ(s.At(10), nullptr);
    // Index 4 is the length and points at the terminator; only positions beyond it give null.
    EXPECT_EQ(*s.At(4), u'\0');
    EXPECT_EQ(s.CharAt(1), u'Y');
    // CharAt answers 0 out of range, which looks the same as a NUL stored in the text.
    EXPECT_EQ(s.CharAt(9), 0u);
    // Appending the string to itself doubles it.
    EXPECT_TRUE(s.Append(s));
    EXPECT_EQ(s, u"XYZ!XYZ!");
    s.ToLower();
    EXPECT_EQ(s, u"xyz!xyz!");
    // Position 0 equals the length of an empty string, so erasing there succeeds and does nothing.
    EXPECT_TRUE(OvWString().Erase(0));
}

TEST(OvString, ComparisonsAndCase)
{
    EXPECT_EQ(OvWString(u"ABC").CompareNoCase(OvWString(u"abc")), 0);
    // Compare goes by character value, and "A" (0x41) lies before "a" (0x61).
    EXPECT_LT(OvWString(u"ABC").Compare(OvWString(u"abc")), 0);
    // Once case is ignored the shorter text is a prefix of the longer one and sorts first.
    EXPECT_LT(OvWString(u"ab").CompareNoCase(OvWString(u"ABC")), 0);
    EXPECT_TRUE(OvString("a") < OvString("b"));
    EXPECT_TRUE(OvString("b") >= OvString("b"));
    EXPECT_TRUE(OvString("\xE9") > OvString("z"));  // ordinal on unsigned bytes
    EXPECT_TRUE(OvString("x") == "x");
    EXPECT_TRUE(OvString("x") != "y");
    // A null pointer is accepted and sorts below the text.
    EXPECT_EQ(OvString("abc").Compare(static_cast<const char*>(nullptr)), 1);
    EXPECT_EQ(OvString("").Collate(OvString("")), 0);
    EXPECT_LT(OvWString(u"a").Collate(OvWString(u"b")), 0);
    EXPECT_EQ(OvWString(u"Q").CollateNoCase(OvWString(u"q")), 0);
    EXPECT_EQ(OvString("Q").CollateNoCase(OvString("q")), 0);
    EXPECT_TRUE(OvWString().IsAscii());
    EXPECT_TRUE(OvString("plain").IsAscii());
    EXPECT_FALSE(OvWString(u"caf\u00E9").IsAscii());
    EXPECT_EQ(OvWString(u"ab") + OvWString(u"cd"), u"abcd");
}

TEST(OvString, FormatGrowsAndKeepsTheTextOnEmptyResults)
{
    OvWString s(u"kept");
    // An empty result gives npos, the same answer as a failure, and leaves the old text in place.
    // A caller who wants an empty string has to clear it separately.
    EXPECT_EQ(s.Format(u"%s", ""), OvWString::npos);
    EXPECT_EQ(s, u"kept");
    EXPECT_EQ(s.Format(u"%d-%S", 7, u"x"), 3u);
    EXPECT_EQ(s, u"7-x");
    // A text longer than the starting buffer doubles it until it fits.
    const std::string longText(1000, 'q');
    // The first argument is the starting size. Doubling from 4 passes 512, which is too small for
    // 1002 units and the terminator, and stops at 1024.
    EXPECT_EQ(s.Format(4, u"<%s>", longText.c_str()), 1002u);
    EXPECT_EQ(s.Length(), 1002u);
    EXPECT_EQ(s.CharAt(1001), u'>');
    // A starting size of 0 could not grow by doubling and is refused.
    EXPECT_EQ(s.Format(0, u"x"), OvWString::npos);
    // An 8-bit format for the wide string; a format given as a string object.
    EXPECT_EQ(s.Format("%d%%", 50), 3u);
    EXPECT_EQ(s, u"50%");
    const OvWString format(u"[%d]");
    EXPECT_EQ(s.Format(format, 5), 3u);
    EXPECT_EQ(s, u"[5]");
    OvString narrow;
    EXPECT_EQ(narrow.Format("%s=%d", "a", 1), 3u);
    EXPECT_EQ(narrow, "a=1");
    EXPECT_EQ(narrow.Format("%s", ""), OvString::npos);
    EXPECT_EQ(narrow, "a=1");
}

TEST(OvString, NarrowCopyFollowsTheTextAndTheEncoding)
{
    OvWString s(u"caf\u00E9");
    // The narrow copy is made on demand, so a new string starts out stale; asking for the copy
    // builds it, and an edit makes it stale again.
    EXPECT_TRUE(s.IsNarrowStale());
    EXPECT_STREQ(s.Utf8CStr(), "caf\xC3\xA9");
    EXPECT_FALSE(s.IsNarrowStale());
    EXPECT_TRUE(s.Append(u'!'));
    EXPECT_TRUE(s.IsNarrowStale());
    EXPECT_STREQ(s.Utf8CStr(), "caf\xC3\xA9!");
    // The C locale has no e acute: the locale copy is rebuilt though the text did not change.
    EXPECT_STREQ(s.LocaleCStr(), "caf?!");
    // Going back to UTF-8 needs another rebuild, because the copy last made holds the "?" of the
    // locale.
    EXPECT_STREQ(s.Utf8CStr(), "caf\xC3\xA9!");
    // UTF-8 needs 3 + 2 + 1 bytes and a terminator, 7 in all. In the C locale the accented letter
    // shrinks to one byte, which leaves 6.
    EXPECT_EQ(s.NarrowByteSize(), 7u);
    EXPECT_EQ(s.NarrowByteSize(OvEncodingLocale), 6u);
    EXPECT_EQ(s.ToUtf8String(), "caf\xC3\xA9!");
    // The duplicate is separate from the string's own narrow copy and belongs to the caller, who
    // frees it with KrzFree.
    char* copy = s.NarrowDup(OvEncodingUtf8);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "caf\xC3\xA9!");
    KrzFree(copy);
    // Any encoding value other than UTF-8 is the locale.
    EXPECT_STREQ(s.NarrowCStr(static_cast<OvStringEncoding>(7)), "caf?!");
    // An empty string gives an empty narrow text and not null, so the pointer can be used
    // directly.
    EXPECT_STREQ(OvWString().Utf8CStr(), "");
}

TEST(OvString, SwapMarksBothNarrowCopiesStale)
{
    OvWString a(u"first");
    OvWString b(u"second");
    // Both narrow copies are built before the swap. If they were still taken for current
    // afterwards, the checks below would see the old texts.
    EXPECT_STREQ(a.Utf8CStr(), "first");
    EXPECT_STREQ(b.Utf8CStr(), "second");
    a.Swap(b);
    EXPECT_STREQ(a.Utf8CStr(), "second");
    EXPECT_STREQ(b.Utf8CStr(), "first");
}

TEST(OvString, FromNarrowText)
{
    EXPECT_TRUE(OvWString("\xEF\xBB\xBF", OvEncodingUtf8).IsEmpty());
    EXPECT_EQ(OvWString("\xEF\xBB\xBFok", OvEncodingUtf8), u"ok");
    EXPECT_EQ(OvWString("\xE3\x83\xBC", OvEncodingUtf8), u"\u30FC");
    EXPECT_EQ(OvWString("bad\xFF", OvEncodingUtf8), u"bad\uFFFD");
    // The same bad byte becomes "?" through the locale but U+FFFD through UTF-8.
    EXPECT_EQ(OvWString("bad\xFF", OvEncodingLocale), u"bad?");
    EXPECT_EQ(OvWString(OvString("abc"), OvEncodingUtf8), u"abc");
    EXPECT_EQ(OvWString('z', OvEncodingLocale), u"z");
    EXPECT_EQ(OvWString(3, 'k', OvEncodingUtf8), u"kkk");
    // A null pointer is treated as empty text.
    EXPECT_TRUE(OvWString(static_cast<const char*>(nullptr), OvEncodingUtf8).IsEmpty());
    OvWString s(u"old");
    // Empty input counts as success and clears the old text, unlike Format, which keeps it.
    EXPECT_TRUE(s.SetFromNarrow("", OvEncodingUtf8));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(OvString, HeapStrings)
{
    // Everything allocated below is given back before the guard goes out of scope.
    KrzTestAllocGuard guard;
    OvString* narrow = OvStringNew("heap");
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(*narrow, "heap");
    const char* text = "pointer";
    // Takes the address of the pointer, not the text itself.
    OvString* fromPointer = OvStringNewFromPointer(&text);
    ASSERT_NE(fromPointer, nullptr);
    EXPECT_EQ(*fromPointer, "pointer");
    OvWString* wide = OvWStringNew();
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(wide->IsEmpty());
    // The duplicate outlives the temporary string it came from and must be freed with KrzFree.
    char16_t* dup = OvWString(u"dup").Dup();
    EXPECT_EQ(std::u16string(dup), u"dup");
    KrzFree(dup);
    OvStringDelete(narrow);
    OvStringDelete(fromPointer);
    OvStringDelete(wide);
}

TEST(OvString, FailedAllocationsLeaveTheTextUnchanged)
{
    const auto result = KrzFailEachAllocation([](int) {
        OvWString* text = nullptr;
        {
            // Setting up must not fail, so failures are paused for this block only; the scope ends
            // before the first operation under test.
            KrzAllocFailurePause pause;
            text = OvWStringNew();
            text->Assign(u"abcabc");
        }
        const std::u16string before = Text(*text);
        // Allows two outcomes: a reported success with the complete new text, or a reported
        // failure with the text as it was. Anything in between, such as a half-made replacement,
        // fails.
        auto check = [&](bool done, const std::u16string& after) {
            EXPECT_EQ(Text(*text), done ? after : before);
        };
        check(text->ReplaceAll(u"b", u"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"),
              u"aBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBcaBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBc");
        {
            // The step before may have succeeded, so the text is set back to the value in before,
            // on which the next check relies.
            KrzAllocFailurePause pause;
            text->Assign(u"abcabc");
        }
        const std::u16string longTail(300, u'z');
        check(text->Append(longTail.c_str()), before + longTail);
        {
            KrzAllocFailurePause pause;
            text->Assign(u"abcabc");
        }
        const std::uint32_t formatted = text->Format(u"%s%d", std::string(400, 'y').c_str(), 5);
        // Here npos can only mean failure, since the formatted text is 401 units long and not
        // empty.
        check(formatted != OvWString::npos, std::u16string(400, u'y') + u"5");
        const char* narrow = text->Utf8CStr();
        // If the narrow copy cannot be built the answer is an empty string, not null. Otherwise it
        // is complete, and as the text is plain ASCII its bytes equal its length.
        EXPECT_TRUE(std::string(narrow).empty() || std::string(narrow).size() == text->Length());
        KrzAllocFailurePause pause;
        OvStringDelete(text);
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    // Guards against a test that proves nothing: with only a few runs, hardly any of the
    // allocations above would have been made to fail.
    EXPECT_GT(result.runs, 3);
}
