// The motion text file: content lines, the cursor readers, keywords, printing, messages, the
// process locale and memory exhaustion.
#include "KrzMotionTestSupport.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestLocale.h"

#include "formats/motion/KrzMotionTextFile.h"

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <cmath>
#include <limits>

namespace {

using namespace krzsdk;
using krztest::MotionTest;

// The tests write a text to the scratch folder, open it as a KrzMotionTextFile and walk through it
// with the cursor readers. Opening already stands on the first line with content, the readers move
// along that line, and NextLine goes to the next such line until AtEnd. Many checks look at the
// cursor as well as the value, because a failed read must leave both the cursor and the output as
// they were. The write tests compare the file on disk before and after Close, which is the step
// that replaces it. The callback messages, the locale and failing allocations touch state outside
// the object, and those tests set it up themselves.
constexpr char kBlankSet[] = " \t\r\n";
// Comma and parentheses count as blanks here, so "(inf, -inf)" reads as two plain numbers.
constexpr char kAsfSet[] = " \t, ()\r\n";

class MotionTextFileTest : public MotionTest {
protected:
    // A file of the text, opened for reading with the sets given.
    std::unique_ptr<KrzMotionTextFile> OpenText(const std::string& text, const char* separators = kBlankSet,
                                                const char* comments = "#")
    {
        auto file = std::make_unique<KrzMotionTextFile>("AOA", separators, comments, true, false);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(file->Open(WriteText("text.txt", text).c_str(), "r"));
        return file;
    }
    static std::string Word(KrzMotionTextFile& file)
    {
        KrzString word;
        return file.ReadWord(word) ? std::string(word.Text()) : std::string("<none>");
    }
};

TEST_F(MotionTextFileTest, ContentLinesSkipBlankAndCommentLines)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;  // every word of every content line, "|" between lines
        std::vector<int> lineNumbers;    // of each content line
    };
    const Case kCases[] = {
        {"", {}, {}},
        {"# only\n\n   \n\t# more\n#", {}, {}},
        // "#" counts only before the first content character.
        {"   # skipped\nword # other\n", {"word", "#", "other"}, {2}},
        {"a\n\n  b c\n#x\nd", {"a", "|", "b", "c", "|", "d"}, {1, 3, 5}},
        {"a\r\nb\r\n", {"a", "|", "b"}, {1, 2}},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.text);
        auto file = OpenText(entry.text);
        std::vector<std::string> words;
        std::vector<int> numbers;
        bool first = true;
        // There is no NextLine before the loop: Open has already moved to the first content line,
        // or to the end when there is none.
        while (!file->AtEnd()) {
            // The separator keeps the line breaks in the comparison; without it, words that
            // slipped from one line to another would go unnoticed.
            if (!first) words.push_back("|");
            first = false;
            numbers.push_back(file->GetLineNumber());
            KrzString word;
            while (file->ReadWord(word)) words.push_back(word.Text());
            file->NextLine();
        }
        EXPECT_EQ(words, entry.words);
        EXPECT_EQ(numbers, entry.lineNumbers);
        // At the end every reader fails.
        std::int32_t integer = 0;
        double number = 0;
        char character = 0;
        EXPECT_FALSE(file->ReadInt(integer));
        EXPECT_FALSE(file->ReadDouble(number));
        EXPECT_FALSE(file->GetChar(character));
        EXPECT_FALSE(file->NextLine());
    }
}

TEST_F(MotionTextFileTest, LongLinesAreDeliveredWholeAndRewindRestartsTheCount)
{
    const std::string longLine(30000, 'x');
    const std::string lastLine = std::string(20000, 'y') + " end";
    auto file = OpenText("\n# c\n" + longLine + "\n\n" + lastLine);
    EXPECT_EQ(file->GetLineNumber(), 3);
    EXPECT_EQ(std::strlen(file->GetLine()), longLine.size());
    ASSERT_TRUE(file->NextLine());
    EXPECT_EQ(file->GetLineNumber(), 5);
    // The last line has no newline at its end and is still delivered in full.
    EXPECT_EQ(std::string(file->GetLine()), lastLine);
    EXPECT_FALSE(file->NextLine());
    EXPECT_TRUE(file->AtEnd());
    ASSERT_TRUE(file->Rewind());
    EXPECT_EQ(file->GetLineNumber(), 3);
    EXPECT_FALSE(file->AtEnd());
    EXPECT_TRUE(file->Close());
    // A second close has nothing left to close and says so.
    EXPECT_FALSE(file->Close());
}

TEST_F(MotionTextFileTest, WordsStopAtDelimitersAndAtTheirLongestLength)
{
    auto file = OpenText(std::string(2000, 'w') + " next");
    KrzString word;
    ASSERT_TRUE(file->ReadWord(word));
    // A word holds at most 1023 characters. Nothing is lost beyond that: the other 977 of the 2000
    // come as the next word.
    EXPECT_EQ(word.Length(), 1023u);
    ASSERT_TRUE(file->ReadWord(word));
    EXPECT_EQ(word.Length(), 2000u - 1023u);
    EXPECT_EQ(Word(*file), "next");
    EXPECT_TRUE(file->AtLineEnd());

    // The buffer form copies at most its length; a delimiter that is no skip character gives no word.
    auto tabs = OpenText("abcdef\t\tz", "\t", "");
    // The length passed to ReadWord leaves out the terminator, so a length of 3 needs a buffer of
    // 4.
    char small[4];
    ASSERT_TRUE(tabs->ReadWord(small, 3));
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(Word(*tabs), "def");
    // A run of delimiters is skipped as one, so the empty field between the two tabs is not seen.
    // Formats in which empty fields count need the skip set changed, as below.
    EXPECT_EQ(Word(*tabs), "z");
    // Returns the set that was in force, so a caller can put it back. The tab still ends a word
    // but is no longer skipped.
    const char* skip = tabs->SetSkipChars("");
    EXPECT_STREQ(skip, "\t");
    ASSERT_TRUE(tabs->Rewind());
    EXPECT_EQ(Word(*tabs), "abcdef");
    // The cursor stands on the first tab, which ends the word before it begins. GetChar has to
    // take the tab before reading can go on.
    EXPECT_EQ(Word(*tabs), "<none>");
    char tab = 0;
    EXPECT_TRUE(tabs->GetChar(tab));
    EXPECT_EQ(tab, '\t');
}

TEST_F(MotionTextFileTest, KeywordsArePrefixesComparedIgnoringCase)
{
    // The empty keyword closes the table and matches nothing, so a line without a keyword gives -1
    // and not its index.
    KrzMotionKeyword table[] = {{"Frames:", 0}, {"Frame Time:", 0}, {"", 0}};
    auto file = OpenText("frame time: 0.04\nFrames: 12\nFrame\n");
    // FindKeyword only looks: the cursor and the count stay as they are, and MatchKeyword finds
    // the same entry afterwards. MatchKeyword moves past the keyword and the blanks after it, and
    // adds one to its count.
    EXPECT_EQ(file->FindKeyword(table), 1);
    EXPECT_EQ(table[1].count, 0);
    EXPECT_EQ(file->MatchKeyword(table), 1);
    EXPECT_EQ(table[1].count, 1);
    double time = 0;
    EXPECT_TRUE(file->ReadDouble(time));
    EXPECT_DOUBLE_EQ(time, 0.04);
    ASSERT_TRUE(file->NextLine());
    EXPECT_EQ(file->MatchKeyword(table), 0);
    EXPECT_EQ(*file->GetCursor(), '1');  // on the number
    std::int32_t frames = 0;
    EXPECT_TRUE(file->ReadInt(frames));
    EXPECT_EQ(frames, 12);
    ASSERT_TRUE(file->NextLine());
    const char* before = file->GetCursor();
    // The line must hold the whole keyword. "Frame" is only the beginning of both entries, so
    // neither matches.
    EXPECT_EQ(file->MatchKeyword(table), -1);
    EXPECT_EQ(file->GetCursor(), before);
    KrzMotionTextFile::ResetKeywordCounts(table);
    EXPECT_EQ(table[0].count + table[1].count, 0);

    // Only the set is folded to lower case, not the character asked about, so a caller has to pass
    // it in lower case.
    EXPECT_TRUE(KrzMotionTextFile::IsCharInSet("AB", 'a'));
    EXPECT_FALSE(KrzMotionTextFile::IsCharInSet("AB", 'A'));  // set characters fold to lower case
    EXPECT_FALSE(KrzMotionTextFile::IsCharInSet(nullptr, 'a'));
    const char* text = "HIERARCHY root";
    // The result points just behind the match, here 9 letters on.
    EXPECT_EQ(KrzMotionTextFile::MatchPrefix(text, "hierarchy"), text + 9);
    EXPECT_EQ(KrzMotionTextFile::MatchPrefix(text, "HIERARCHYX"), nullptr);
}

TEST_F(MotionTextFileTest, NumbersScaleFiniteValuesAndReadInfinityWords)
{
    const double inf = std::numeric_limits<double>::infinity();
    auto file = OpenText("2.5 7\n-inf 3\n1 2\n2147483648 -2147483648 +12\n");
    double value = 0;
    ASSERT_TRUE(file->ReadDouble(value, 10.0));
    EXPECT_EQ(value, 25.0);
    EXPECT_EQ(*file->GetCursor(), '7');
    ASSERT_TRUE(file->ReadDouble(value, 10.0));
    EXPECT_EQ(value, 70.0);
    ASSERT_TRUE(file->NextLine());
    ASSERT_TRUE(file->ReadDouble(value, 10.0));
    EXPECT_EQ(value, -inf);
    EXPECT_EQ(*file->GetCursor(), '3');
    ASSERT_TRUE(file->NextLine());
    double x = 9, y = 9, z = 9;
    const char* before = file->GetCursor();
    // The line has two numbers where three are wanted. The read takes all or nothing, so the two
    // that are there are not stored either.
    EXPECT_FALSE(file->ReadDouble3(x, y, z));
    EXPECT_EQ(file->GetCursor(), before);
    EXPECT_EQ(x, 9.0);
    ASSERT_TRUE(file->NextLine());
    std::int32_t integer = 5;
    before = file->GetCursor();
    // 2147483648 is one more than the largest 32-bit integer. It is refused, not clamped, and the
    // cursor stays on it, so the ReadDouble below is needed to step over it.
    EXPECT_FALSE(file->ReadInt(integer));  // beyond 32 bits
    EXPECT_EQ(integer, 5);
    EXPECT_EQ(file->GetCursor(), before);
    EXPECT_TRUE(file->ReadDouble(value));
    ASSERT_TRUE(file->ReadInt(integer));
    EXPECT_EQ(integer, INT32_MIN);
    ASSERT_TRUE(file->ReadInt(integer));
    EXPECT_EQ(integer, 12);

    // The ASF separators: a parenthesised pair, each infinity in its own slot, unscaled.
    auto pair = OpenText("limits (inf, -inf) (-INFINITE 5)\n", kAsfSet, "#");
    KrzString word;
    ASSERT_TRUE(pair->ReadWord(word));
    double low = 0, high = 0;
    ASSERT_TRUE(pair->ReadDouble2(low, high, 2.0));
    EXPECT_EQ(low, inf);
    EXPECT_EQ(high, -inf);
    // The long spelling of infinity is accepted too, and the finite 5 is scaled to 5 * 2 = 10.
    ASSERT_TRUE(pair->ReadDouble2(low, high, 2.0));
    EXPECT_EQ(low, -inf);
    EXPECT_EQ(high, 10.0);
    // The closing parenthesis is a separator in this set, so nothing is left on the line.
    EXPECT_TRUE(pair->AtLineEnd());
}

TEST_F(MotionTextFileTest, NumbersIgnoreTheProcessLocale)
{
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    auto file = OpenText("2.5 -1.25e1\n");
    double a = 0, b = 0;
    // The results are only stored here and asserted after the locale is back to "C". A failing
    // ASSERT returns at once and would leave the decimal comma in force for the tests that follow.
    const bool read = file->ReadDouble(a) && file->ReadDouble(b);
    KrzMotionTextFile out("AOA", kBlankSet, "", true, false);
    const std::string path = Path("locale.txt");
    const bool printed = out.Open(path.c_str(), "w") && out.Print(0, "%g %.3f\n", 2.5, -0.125) && out.Close();
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(read);
    EXPECT_EQ(a, 2.5);
    EXPECT_EQ(b, -12.5);
    ASSERT_TRUE(printed);
    EXPECT_EQ(ReadText(path), "2.5 -0.125\n");
}

TEST_F(MotionTextFileTest, PrintIndentsAndAWriteReplacesTheFileOnlyWhenClosedWhole)
{
    const std::string path = WriteText("out.bvh", "old");
    {
        KrzMotionTextFile file("BioVision", kBlankSet, "", true, false);
        ASSERT_TRUE(file.Open(path.c_str(), "w"));
        EXPECT_TRUE(file.AtEnd());
        // Each indent level is two spaces, so 2 gives four. Zero and negative levels give none,
        // which is why "5" and "x" end up side by side.
        EXPECT_TRUE(file.Print(2, "%s\n", "ROOT"));
        EXPECT_TRUE(file.Print(0, "%d", 5));
        EXPECT_TRUE(file.Print(-3, "x\n"));
        EXPECT_EQ(ReadText(path), "old");  // nothing before the close
        ASSERT_TRUE(file.Close());
    }
    EXPECT_EQ(ReadText(path), "    ROOT\n5x\n");
    {
        // Not closed, or closed after a failed write: the old file stays, no temporary is left.
        KrzMotionTextFile abandoned("BioVision", kBlankSet, "", true, false);
        // Two writers are open on the same path at once; neither may touch the file, one because
        // it is never closed and the other because its close fails.
        ASSERT_TRUE(abandoned.Open(path.c_str(), "w"));
        abandoned.Print(0, "new\n");
        KrzMotionTextFile failed("BioVision", kBlankSet, "", true, false);
        ASSERT_TRUE(failed.Open(path.c_str(), "w"));
        failed.Print(0, "new\n");
        failed.FailWrite();
        EXPECT_FALSE(failed.Close());
    }
    EXPECT_EQ(ReadText(path), "    ROOT\n5x\n");
    // The exact listing shows that the unfinished writes left no other file in the folder.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.bvh"});
    KrzMotionTextFile reading("BioVision", kBlankSet, "", true, false);
    EXPECT_FALSE(reading.Print(0, "x"));
    EXPECT_FALSE(reading.Open(Path("missing/none.txt").c_str(), "w"));
    EXPECT_FALSE(reading.Open(path.c_str(), "a"));
    EXPECT_FALSE(reading.Open(Path("none.txt").c_str(), "r"));
    // After a failed open the object behaves like a file at its end, so a read loop on it stops at
    // once.
    EXPECT_TRUE(reading.AtEnd());
}

// KrzMotionVFormat takes a va_list, which only a variadic function can supply.
int Format(char* buffer, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = KrzMotionVFormat(buffer, size, format, args);
    va_end(args);
    return length;
}

// The callbacks are plain function pointers and cannot carry state, so the messages are collected
// in a global. A test has to clear it before use.
std::vector<std::string> gMessages;
void Collect(const char* text)
{
    gMessages.push_back(text);
}

TEST_F(MotionTextFileTest, MessagesCarryTheFormatAndLineAndNeedACallback)
{
    gMessages.clear();
    auto file = OpenText("\n\nline three\n");
    // Off: nothing is delivered; Error still answers true.
    file->SetErrorCallback(&Collect);
    EXPECT_TRUE(file->Error("bad %d", 7));
    EXPECT_TRUE(gMessages.empty());
    file->SetMessagesEnabled(true);
    EXPECT_TRUE(file->Error("bad %d", 7));
    // A message without a callback is dropped and not kept for later, so the count below is 3.
    EXPECT_FALSE(file->Warning("unheard"));  // no warning callback
    file->SetWarningCallback(&Collect);
    file->SetDebugCallback(&Collect);
    EXPECT_FALSE(file->Warning("careful"));
    // The 3000 characters do not fit in a message. It is cut to kMessageSize - 1, which leaves
    // room for the terminator, and the prefix stays whole.
    EXPECT_FALSE(file->Debug("%s", std::string(3000, 'd').c_str()));
    ASSERT_EQ(gMessages.size(), 3u);
    EXPECT_EQ(gMessages[0], "AOA read error (line 3): bad 7");
    EXPECT_EQ(gMessages[1], "AOA read warning (line 3): careful");
    EXPECT_EQ(gMessages[2].size(), KrzMotionTextFile::kMessageSize - 1);
    EXPECT_EQ(gMessages[2].rfind("AOA read debug (line 3): ddd", 0), 0u);

    // Bounded formatting: -1 for a text that does not fit, which is cut.
    char buffer[8];
    // Seven digits and the terminator fill the 8 bytes exactly. Eight digits would need 9, so the
    // call gives -1 and the buffer keeps the first seven.
    EXPECT_EQ(Format(buffer, sizeof buffer, "%d", 1234567), 7);
    EXPECT_EQ(Format(buffer, sizeof buffer, "%d", 12345678), -1);
    EXPECT_STREQ(buffer, "1234567");
}

TEST_F(MotionTextFileTest, ALineBeyondMemoryFailsTheRead)
{
    const std::string path = WriteText("big.txt", "short\n" + std::string(100000, 'z') + "\nafter\n");
    krztest::KrzTestAllocGuard guard;
    KrzMotionTextFile file("TRC", kBlankSet, "", true, false);
    ASSERT_TRUE(file.Open(path.c_str(), "r"));
    EXPECT_FALSE(file.ReadFailed());
    // Open has already read "short", so the first line that needs more memory is the one of 100000
    // characters.
    krztest::KrzTestAllocHooks::FailFrom(0);
    EXPECT_FALSE(file.NextLine());
    krztest::KrzTestAllocHooks::StopFailing();
    // AtEnd is true after a failed read as well as at the real end, so only ReadFailed tells a
    // cut-off file from a finished one.
    EXPECT_TRUE(file.ReadFailed());
    EXPECT_TRUE(file.AtEnd());
    // Rewind clears the failure, and the same line can then be read in full.
    ASSERT_TRUE(file.Rewind());
    EXPECT_FALSE(file.ReadFailed());
    ASSERT_TRUE(file.NextLine());
    EXPECT_EQ(std::strlen(file.GetLine()), 100000u);

    // Every allocation failing in turn: no crash, no leak.
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzMotionTextFile each("TRC", kBlankSet, "", true, false);
        if (!each.Open(path.c_str(), "r")) return;
        while (each.NextLine()) {
        }
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
