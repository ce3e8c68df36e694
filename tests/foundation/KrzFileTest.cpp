/*
 * Covers KrzFile on disk files and on streams, the text readers that KrzStream supplies by
 * default, the temporary-file stream, and the functions that work on paths. Disk tests run in a
 * KrzTempDir, whose own Write and Read prepare and inspect contents apart from the class being
 * tested. MemoryStream takes the place of a caller's stream: what KrzFile forwards ends up in its
 * public fields, where the tests look. Several tests carry one object or folder through successive
 * steps, so the order of their statements matters.
 */
#include "foundation/KrzFile.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzSystem.h"

#include "KrzFoundationTestDir.h"
#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace krzsdk;
using krztest::KrzTempDir;

namespace {

// An in-memory stream that records what the file forwards to it.
class MemoryStream : public KrzStream {
public:
    std::string bytes;
    // May lie beyond the end of bytes: Write then fills the gap and Read returns nothing.
    std::int64_t position = 0;
    // Records the last Open or Close and is not consulted by Read or Write, so the KrzStream tests
    // can use the stream without opening it.
    int state = NeverOpened;
    int closeCalls = 0;

    int GetState() override { return state; }
    // The argument is kept so that a test can verify which pointer KrzFile passed on.
    bool Open(void* data) override
    {
        openData = data;
        state = Opened;
        return true;
    }
    bool Close() override
    {
        ++closeCalls;
        state = Closed;
        return true;
    }
    bool Release() override
    {
        bytes.clear();
        return true;
    }
    // Overwrites in place and grows past the end: with "abc" at position 2, writing "XY" gives
    // "abXY". A position beyond the end first pads the gap with zero bytes.
    int Write(const void* data, int size) override
    {
        if (position > static_cast<std::int64_t>(bytes.size())) bytes.resize(position);
        bytes.replace(static_cast<std::size_t>(position), static_cast<std::size_t>(size),
                      static_cast<const char*>(data), static_cast<std::size_t>(size));
        position += size;
        return size;
    }
    int Read(void* buffer, int size) override
    {
        const std::int64_t left = static_cast<std::int64_t>(bytes.size()) - position;
        // The count is the smaller of the request and what is left, and never negative for a
        // position past the end. With 13 bytes at position 2, a request for 16 yields 11.
        const int n = static_cast<int>(left < size ? (left > 0 ? left : 0) : size);
        std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
        position += n;
        return n;
    }
    int GetReaderId() override { return -1; }
    int GetWriterId() override { return -1; }
    void Seek(const std::int64_t& offset, const int& origin) override
    {
        // Origin 1 counts from the current position and 2 from the end; other values count from
        // the start.
        const std::int64_t base =
            origin == 1 ? position : origin == 2 ? static_cast<std::int64_t>(bytes.size()) : 0;
        position = base + offset;
    }
    std::int64_t GetPosition() override { return position; }
    void SetPosition(std::int64_t p) override { position = p; }
    // A fixed value that differs from the 0 a closed KrzFile reports, so a test can tell that the
    // stream was asked.
    int GetError() override { return 7; }
    void ClearError() override {}

    void* openData = nullptr;
};

// Collects pieces until ReadString returns null. With a size of 1 no character can ever be stored,
// so null must come at once or this loop would not end.
std::vector<std::string> ReadAllLines(KrzFile& file, int size)
{
    std::vector<std::string> lines;
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, 'x');
    while (file.ReadString(buffer.data(), size, false)) lines.emplace_back(buffer.data());
    return lines;
}

TEST(KrzFile, OpenRefusesMissingFolderAndBadModesWithoutChangingState)
{
    KrzTempDir dir;
    dir.Write("present.bin", "abc");
    struct Case {
        std::string path;
        int mode;
    };
    const Case cases[] = {
        {dir.File("missing.bin"), KrzFile::ReadOnly},
        {dir.Path(), KrzFile::ReadOnly},
        {dir.Path(), KrzFile::ReadWrite},
        {dir.Path(), KrzFile::CreateWriteOnly},
        {dir.Path(), KrzFile::Append},
        {dir.File("present.bin"), 0},
        {dir.File("present.bin"), 6},
        {dir.File("no/such/folder.bin"), KrzFile::CreateWriteOnly},
    };
    for (const Case& c : cases) {
        KrzFile file;
        EXPECT_FALSE(file.Open(c.path.c_str(), c.mode, true)) << c.path << " mode " << c.mode;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetMode(), 0);
        EXPECT_TRUE(file.GetFilePath().IsEmpty());
    }
    // The refused modes 0 and 6 must not have truncated or altered the existing file.
    EXPECT_EQ(dir.Read("present.bin"), "abc");
}

TEST(KrzFile, ClosedFileOperationsAreHarmless)
{
    KrzFile file;
    // Serves as the target of the calls below and is compared at the end: on a closed file neither
    // the reads nor GetBuffer may change what the caller passed in.
    char buffer[8] = "keep";
    void* out = buffer;
    EXPECT_TRUE(file.Close());
    file.Seek(10, 0);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write("abc", 3), 0u);
    EXPECT_EQ(file.ReadString(buffer, 8, false), nullptr);
    EXPECT_FALSE(file.Print("%d", 1));
    EXPECT_FALSE(file.Truncate(0));
    // AtEnd is false on a closed file, so a loop that waits for it to become true would never
    // finish.
    EXPECT_FALSE(file.AtEnd());
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.GetError(), 0);
    file.GetBuffer(&out);
    EXPECT_EQ(out, buffer);
    EXPECT_STREQ(buffer, "keep");
}

TEST(KrzFile, WriteSeekReadSizeAndClose)
{
    KrzTempDir dir;
    const std::string path = dir.File("data.bin");
    KrzFile file;
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::CreateReadWrite, true));
    EXPECT_EQ(file.GetMode(), KrzFile::CreateReadWrite);
    EXPECT_STREQ(file.GetFilePath().Text(), path.c_str());
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    file.Seek(3, 0);
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.Tell(), 3);  // GetSize leaves the position where it was
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_STREQ(buffer, "3456");
    // Two bytes before the end of ten leaves "89", so a request for 8 returns 2. That short read
    // is what makes AtEnd true afterwards.
    file.Seek(-2, 2);
    EXPECT_EQ(file.Read(buffer, 8), 2u);
    EXPECT_TRUE(file.AtEnd());
    EXPECT_TRUE(file.Truncate(4));
    EXPECT_EQ(file.GetSize(), 4);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetMode(), 0);
    EXPECT_TRUE(file.GetFilePath().IsEmpty());
    EXPECT_EQ(dir.Read("data.bin"), "0123");

    // The closed object can be opened again, and the append lands after the four bytes that
    // Truncate kept.
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::Append, false));
    EXPECT_TRUE(file.Print("%s=%d;%.2f", "n", 42, 1.5));
    file.Close();
    EXPECT_EQ(dir.Read("data.bin"), "0123n=42;1.50");
}

TEST(KrzFile, PrintRefusesTextLongerThanItsBuffer)
{
    KrzTempDir dir;
    KrzFile file;
    ASSERT_TRUE(file.Open(dir.File("p.txt").c_str(), KrzFile::CreateWriteOnly, true));
    // 16383 characters and a terminator fill 16384 bytes exactly. One character more and Print
    // writes nothing at all, not a shortened text, so the file ends up with just the first string.
    const std::string fits(16383, 'a');
    const std::string tooLong(16384, 'b');
    EXPECT_TRUE(file.Print("%s", fits.c_str()));
    EXPECT_FALSE(file.Print("%s", tooLong.c_str()));
    file.Close();
    EXPECT_EQ(dir.Read("p.txt"), fits);
}

TEST(KrzFile, OffsetsBeyondFourGigabytesAreKept)
{
    KrzTempDir dir;
    // 2^32 + 5 has 5 as its low 32 bits, which is why offset 5 is probed at the end. The range
    // skipped by the seek reads back as zero bytes.
    const std::int64_t far = (std::int64_t(1) << 32) + 5;
    KrzFile file;
    ASSERT_TRUE(file.Open(dir.File("sparse.bin").c_str(), KrzFile::CreateReadWrite, true));
    file.Seek(far, 0);
    ASSERT_EQ(file.Tell(), far);
    ASSERT_EQ(file.Write("Z", 1), 1u);
    EXPECT_EQ(file.GetSize(), far + 1);
    file.Seek(far, 0);
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'Z');
    file.Seek(5, 0);
    EXPECT_EQ(file.Read(&c, 1), 1u);
    EXPECT_EQ(c, 0);  // the low 32 bits alone would have landed on the written byte
}

struct LineCase {
    const char* name;
    std::string content;
    // Capacity handed to ReadString, terminator included, so a piece holds at most size - 1
    // characters.
    int size;
    std::vector<std::string> lines;
};

TEST(KrzFile, ReadStringReadsLinesAcrossBufferSizes)
{
    // "\r\n" and a lone '\r' each end a line and stay in the text. When the pair does not fit, it
    // is split: size 4 has room for "ab\r", and the '\n' comes back as a line of its own. Callers
    // that count lines need a buffer large enough to avoid this.
    const LineCase cases[] = {
        {"crlf fits", "ab\r\ncd", 8, {"ab\r\n", "cd"}},
        {"crlf split", "ab\r\n", 4, {"ab\r", "\n"}},
        {"lone cr", "ab\rcd\r", 8, {"ab\r", "cd\r"}},
        {"lf", "a\nb\n\n", 8, {"a\n", "b\n", "\n"}},
        {"long line in pieces", "abcdefg\n", 3, {"ab", "cd", "ef", "g\n"}},
        {"size one stores nothing", "abc", 1, {}},
        {"empty file", "", 8, {}},
        {"cr at end", "x\r", 2, {"x", "\r"}},
    };
    KrzTempDir dir;
    for (const LineCase& c : cases) {
        dir.Write("lines.txt", c.content);
        KrzFile file;
        ASSERT_TRUE(file.Open(dir.File("lines.txt").c_str(), KrzFile::ReadOnly, true));
        EXPECT_EQ(ReadAllLines(file, c.size), c.lines) << c.name;
    }
}

TEST(KrzFile, ReadStringReadsWords)
{
    KrzTempDir dir;
    // Leading blanks are skipped, and the blank or tab that ends a word is not returned. The
    // default reader of KrzStream differs, as it gives an empty word for a leading blank.
    dir.Write("words.txt", "   first second\tabcdefghij");
    KrzFile file;
    ASSERT_TRUE(file.Open(dir.File("words.txt").c_str(), KrzFile::ReadOnly, false));
    char buffer[8];
    ASSERT_NE(file.ReadString(buffer, 8, true), nullptr);
    EXPECT_STREQ(buffer, "first");
    ASSERT_NE(file.ReadString(buffer, 8, true), nullptr);
    EXPECT_STREQ(buffer, "second");
    ASSERT_NE(file.ReadString(buffer, 8, true), nullptr);
    EXPECT_STREQ(buffer, "abcdefg");  // at most size - 1 characters
    ASSERT_NE(file.ReadString(buffer, 8, true), nullptr);
    EXPECT_STREQ(buffer, "hij");
    EXPECT_EQ(file.ReadString(buffer, 8, true), nullptr);
}

TEST(KrzFile, StreamBackedFileForwardsToTheStream)
{
    MemoryStream stream;
    KrzFile file;
    EXPECT_FALSE(file.OpenStream(nullptr, nullptr));
    EXPECT_FALSE(file.IsStream());
    // Its address is what matters; the value is not used.
    int token = 0;
    ASSERT_TRUE(file.OpenStream(&stream, &token));
    EXPECT_EQ(stream.openData, &token);
    EXPECT_TRUE(file.IsStream());
    EXPECT_EQ(file.Write("hello\nworld", 11), 11u);
    EXPECT_TRUE(file.Print("!%d", 5));
    EXPECT_EQ(stream.bytes, "hello\nworld!5");
    // GetSize must find all 13 bytes and then put the stream back at 2, or the line read below
    // would not start at "llo".
    file.Seek(2, 0);
    EXPECT_EQ(file.GetSize(), 13);
    EXPECT_EQ(file.Tell(), 2);
    char buffer[16];
    ASSERT_NE(file.ReadString(buffer, 16, false), nullptr);
    EXPECT_STREQ(buffer, "llo\n");
    EXPECT_FALSE(file.AtEnd());
    // Truncate is refused on a stream even while it is open.
    EXPECT_FALSE(file.Truncate(1));
    EXPECT_EQ(file.GetError(), 7);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(stream.closeCalls, 1);
    EXPECT_TRUE(file.IsStream());  // the association stays after Close
    // MemoryStream would accept this write in any state, so the 0 shows that KrzFile itself stops
    // writing after Close.
    EXPECT_EQ(file.Write("x", 1), 0u);

    // Opening by path while the stream is open closes the stream and leaves it.
    KrzTempDir dir;
    ASSERT_TRUE(file.OpenStream(&stream, nullptr));
    ASSERT_TRUE(file.Open(dir.File("f.bin").c_str(), KrzFile::CreateWriteOnly, true));
    // One close came from the explicit Close above and the second from Open, which has to let go
    // of the reopened stream first.
    EXPECT_EQ(stream.closeCalls, 2);
    EXPECT_FALSE(file.IsStream());
    EXPECT_EQ(file.Write("abc", 3), 3u);
    file.Close();
    EXPECT_EQ(dir.Read("f.bin"), "abc");
}

// MemoryStream does not override ReadString, so the base class version runs here. It treats '\r'
// as the end of a line by itself, which makes "\r\n" come back as two reads where KrzFile keeps
// the pair together.
TEST(KrzStream, DefaultReadStringPairsNothingAndSplitsWords)
{
    struct Case {
        const char* name;
        std::string content;
        bool words;
        int size;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {"crlf gives two reads", "ab\r\ncd", false, 8, {"ab\r", "\n", "cd"}},
        {"line cut at size", "abcdef\n", false, 4, {"abc", "def", "\n"}},
        {"leading blank is an empty word", " a", true, 8, {"", "a"}},
        {"words", "one\ttwo\nthree", true, 8, {"one", "two", "three"}},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.bytes = c.content;
        std::vector<std::string> reads;
        char buffer[16];
        while (stream.ReadString(buffer, c.size, c.words)) reads.emplace_back(buffer);
        EXPECT_EQ(reads, c.reads) << c.name;
    }
}

TEST(KrzStream, ReadTextReadsLinesAndTokensThroughOneByteReads)
{
    struct Case {
        const char* name;
        std::string content;
        bool tokens;
        std::vector<std::string> reads;
    };
    // In token mode the delimiter is consumed but not stored. A blank at the start therefore gives
    // an empty token, whereas one at the very end gives none: after "c" and its '\r' the next call
    // returns null.
    const Case cases[] = {
        {"lines keep their terminator", "ab\ncd", false, {"ab\n", "cd"}},
        {"tokens drop their delimiter", "ab cd", true, {"ab", "cd"}},
        {"a leading blank is an empty token", " ab", true, {"", "ab"}},
        {"every control blank ends a token", "a\vb\fc\r", true, {"a", "b", "c"}},
        {"nothing to read", "", false, {}},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.bytes = c.content;
        std::vector<std::string> reads;
        char buffer[16];
        while (stream.ReadText(buffer, sizeof buffer, c.tokens)) reads.emplace_back(buffer);
        EXPECT_EQ(reads, c.reads) << c.name;
    }

    MemoryStream stream;
    stream.bytes = "abc";
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // A size of 1 succeeds with an empty text and consumes nothing, so repeating such a call would
    // go on forever. KrzFile::ReadString returns null in the same case.
    EXPECT_EQ(stream.ReadText(buffer, 1, false), buffer);  // room for the terminator only
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(stream.position, 0);
    buffer[0] = 'x';
    // Sizes of zero or less and a null buffer are refused before the stream is read.
    EXPECT_EQ(stream.ReadText(buffer, 0, false), nullptr);
    EXPECT_EQ(stream.ReadText(buffer, -5, true), nullptr);
    EXPECT_EQ(stream.ReadText(nullptr, 4, false), nullptr);
    EXPECT_EQ(buffer[0], 'x');  // nothing written
    EXPECT_EQ(stream.position, 0);
}

TEST(KrzStdioStream, LivesInAPrivateTemporaryFile)
{
    KrzTempDir dir;
    // The temporary path outlives this test unless it is reset, hence the call with null at the
    // end. The slash is part of the argument because the file name is expected directly after it.
    ASSERT_TRUE(KrzSetTempPath((dir.Path() + "/").c_str()));
    KrzStdioStream stream;
    EXPECT_EQ(stream.GetState(), KrzStream::NeverOpened);
    EXPECT_EQ(stream.Write("x", 1), 0);
    ASSERT_TRUE(stream.Open(nullptr));
    EXPECT_EQ(stream.GetState(), KrzStream::Opened);
    // Copied into a std::string, since the name is still needed after Release and after the next
    // Open has replaced it.
    const std::string first = stream.GetFilePath().Text();
    EXPECT_EQ(first.rfind(dir.Path() + "/tolp", 0), 0u) << first;
    struct stat record;
    ASSERT_EQ(stat(first.c_str(), &record), 0);
    // Only the owner may read and write the file, with nothing granted to group or others.
    EXPECT_EQ(record.st_mode & 0777, 0600u);

    EXPECT_EQ(stream.Write("abcdef", 6), 6);
    std::int64_t offset = -2;
    int origin = 2;
    stream.Seek(offset, origin);
    char buffer[4] = {};
    EXPECT_EQ(stream.Read(buffer, 3), 2);
    EXPECT_STREQ(buffer, "ef");
    // Just past 2^31, where a signed 32-bit position would turn negative.
    const std::int64_t far = (std::int64_t(1) << 31) + 3;
    stream.SetPosition(far);
    EXPECT_EQ(stream.Write("Q", 1), 1);
    EXPECT_EQ(stream.GetPosition(), far + 1);

    // Release also closes the stream and deletes its file. A later Open starts a new file under
    // another name, so contents do not carry over.
    EXPECT_TRUE(stream.Release());
    EXPECT_EQ(stream.GetState(), KrzStream::Closed);
    EXPECT_NE(stat(first.c_str(), &record), 0);
    ASSERT_TRUE(stream.Open(nullptr));
    EXPECT_NE(std::string(stream.GetFilePath().Text()), first);
    const std::string second = stream.GetFilePath().Text();
    stream.Release();
    EXPECT_NE(stat(second.c_str(), &record), 0);
    KrzSetTempPath(nullptr);
}

TEST(KrzFileUtils, QueriesOfMissingAndPresentFiles)
{
    KrzTempDir dir;
    const std::string missing = dir.File("missing");
    EXPECT_FALSE(KrzFileExists(missing.c_str()));
    // A missing file has size 0, just like an empty one; KrzFileExists is needed to tell them
    // apart.
    EXPECT_EQ(KrzFileGetSize(missing.c_str()), 0);
    EXPECT_FALSE(KrzFileIsReadOnly(missing.c_str()));
    EXPECT_EQ(KrzFileGetModificationTime(missing.c_str()), 0u);
    KrzFileStatRecord record;
    EXPECT_FALSE(KrzFileStat(&record, missing.c_str()));

    dir.Write("f.txt", "12345");
    const std::string path = dir.File("f.txt");
    EXPECT_TRUE(KrzFileExists(path.c_str()));
    EXPECT_TRUE(KrzFileExists(dir.Path().c_str()));
    EXPECT_EQ(KrzFileGetSize(path.c_str()), 5);
    EXPECT_FALSE(KrzFileIsReadOnly(path.c_str()));
    chmod(path.c_str(), 0444);
    EXPECT_TRUE(KrzFileIsReadOnly(path.c_str()));
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(KrzFileSetTime(path.c_str(), 1000000000));
    EXPECT_EQ(KrzFileGetModificationTime(path.c_str()), 1000000000u);
    // The two values differ so that swapped access and modification times would show up below.
    const KrzFileTimes times = {5000, 6000};
    ASSERT_TRUE(KrzFileSetTimes(path.c_str(), &times));
    ASSERT_TRUE(KrzFileStat(&record, path.c_str()));
    EXPECT_EQ(record.accessTime, 5000);
    EXPECT_EQ(record.modificationTime, 6000);
    EXPECT_EQ(record.size, 5);
    EXPECT_EQ(record.mode & 0x8000u, 0x8000u);

    // Backslashes are separators too.
    std::string backslashed = path;
    // Replaces the separator between the folder and the file name, at the index just past the
    // folder's path.
    backslashed[dir.Path().size()] = '\\';
    EXPECT_TRUE(KrzFileExists(backslashed.c_str()));
}

TEST(KrzFileUtils, RenameReplacingSwapsTheTargetInOneStep)
{
    KrzTempDir dir;
    dir.Write("new", "NEW");
    dir.Write("old", "OLD");
    // An existing target is replaced here, whereas KrzFileRename refuses it.
    EXPECT_TRUE(KrzFileRenameReplacing(dir.File("new").c_str(), dir.File("old").c_str()));
    EXPECT_EQ(dir.Read("old"), "NEW");
    EXPECT_FALSE(KrzFileExists(dir.File("new").c_str()));
    // No target yet, a missing source, a folder as target.
    dir.Write("a", "A");
    EXPECT_TRUE(KrzFileRenameReplacing(dir.File("a").c_str(), dir.File("fresh").c_str()));
    EXPECT_EQ(dir.Read("fresh"), "A");
    EXPECT_FALSE(KrzFileRenameReplacing(dir.File("missing").c_str(), dir.File("fresh").c_str()));
    ASSERT_TRUE(KrzCreateDirectoryTree(dir.File("folder").c_str()));
    // A refused rename must leave the source in place, which the read after it confirms.
    EXPECT_FALSE(KrzFileRenameReplacing(dir.File("fresh").c_str(), dir.File("folder").c_str()));
    EXPECT_EQ(dir.Read("fresh"), "A");
}

TEST(KrzFileUtils, RemoveAndRename)
{
    KrzTempDir dir;
    dir.Write("a", "A");
    dir.Write("b", "B");
    // Neither file may change when the target exists; the later rename to "c" relies on "a" still
    // being there.
    EXPECT_FALSE(KrzFileRename(dir.File("a").c_str(), dir.File("b").c_str()));
    EXPECT_EQ(dir.Read("b"), "B");
    EXPECT_TRUE(KrzFileRename(dir.File("a").c_str(), dir.File("c").c_str()));
    EXPECT_EQ(dir.Read("c"), "A");
    EXPECT_FALSE(KrzFileExists(dir.File("a").c_str()));
    EXPECT_TRUE(KrzFileRemove(dir.File("c").c_str()));
    EXPECT_FALSE(KrzFileRemove(dir.File("c").c_str()));
    ASSERT_TRUE(KrzCreateDirectoryTree(dir.File("sub").c_str()));
    // KrzFileRemove deletes files and refuses a folder, even an empty one.
    EXPECT_FALSE(KrzFileRemove(dir.File("sub").c_str()));
    EXPECT_TRUE(KrzDirectoryExists(dir.File("sub").c_str()));
}

TEST(KrzFileUtils, CopyReplacesTheDestinationOnlyWhenComplete)
{
    KrzTempDir dir;
    dir.Write("empty", "");
    // The destination comes first and the source second, the reverse of the rename functions.
    EXPECT_TRUE(KrzFileCopy(dir.File("empty.copy").c_str(), dir.File("empty").c_str()));
    EXPECT_TRUE(KrzFileExists(dir.File("empty.copy").c_str()));
    EXPECT_EQ(KrzFileGetSize(dir.File("empty.copy").c_str()), 0);

    // The 17 extra bytes keep the size from being a multiple of a round buffer size, so the last
    // piece is a partial one. The changing byte pattern would reveal pieces lost or out of order.
    std::string big(3 * 1048576 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
    dir.Write("big", big);
    dir.Write("dest", "old");
    // The copy must keep the permissions of the file it replaces, so the mode is set to one that
    // can be recognised afterwards.
    chmod(dir.File("dest").c_str(), 0640);
    ASSERT_TRUE(KrzFileCopy(dir.File("dest").c_str(), dir.File("big").c_str()));
    EXPECT_EQ(dir.Read("dest"), big);
    struct stat record;
    ASSERT_EQ(stat(dir.File("dest").c_str(), &record), 0);
    EXPECT_EQ(record.st_mode & 0777, 0640u);

    EXPECT_FALSE(KrzFileCopy(dir.File("x").c_str(), dir.File("missing").c_str()));
    EXPECT_FALSE(KrzFileCopy(dir.File("x").c_str(), dir.Path().c_str()));
    EXPECT_FALSE(KrzFileExists(dir.File("x").c_str()));

    // Whichever allocation of the copy fails, the destination holds the old or the whole new text.
    const auto result = krztest::KrzFailEachAllocation([&](int) {
        {
            // Setting up the old text allocates as well, so failures are suspended here and the
            // injected one is left for the copy. The file is rewritten each round because an
            // earlier round may have replaced it.
            krztest::KrzAllocFailurePause pause;
            dir.Write("dest", "old");
        }
        const bool copied = KrzFileCopy(dir.File("dest").c_str(), dir.File("big").c_str());
        // The check must read the file back without being hit by the injected failure.
        krztest::KrzAllocFailurePause pause;
        const std::string now = dir.Read("dest");
        EXPECT_TRUE(copied ? now == big : now == "old");
    });
    EXPECT_TRUE(result.completed);
    dir.Write("dest", "old");
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".krzcopy"), std::string::npos)
            << "temporary file left behind";

    // A read-only destination is not replaced.
    chmod(dir.File("dest").c_str(), 0444);
    // A privileged user may write to the file despite mode 0444, so the refusal is expected only
    // where the system really denies write access.
    if (access(dir.File("dest").c_str(), W_OK) != 0) {
        EXPECT_FALSE(KrzFileCopy(dir.File("dest").c_str(), dir.File("empty").c_str()));
        EXPECT_EQ(dir.Read("dest"), "old");
    }
}

} // namespace
