// IFF files in both forms: the framing bytes of groups and chunks on files and pipes, unknown sizes
// ended by back-patching, "GEND" and "EOVC", the refusal codes of the reader, the buffered group
// mode, Parse and the hostile sizes and depths a reader must survive.
#include "components/iff/OvIffFile.h"

#include "KrzTestAllocHooks.h"
#include "../ComponentsTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

// Gives the four bytes most significant first, whatever the host's own order: the shift runs 24,
// 16, 8, 0, so 36 becomes 00 00 00 24. The cast to char keeps just the low byte of each shifted
// value.
std::string Be32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

std::string Be64(std::uint64_t v) { return Be32(static_cast<std::uint32_t>(v >> 32)) + Be32(static_cast<std::uint32_t>(v)); }

// Eight bytes: the id, then the size. The explicit length 4 takes the id's characters without
// their terminating null.
std::string Header4(const char* id, std::uint32_t size) { return std::string(id, 4) + Be32(size); }
// Sixteen bytes: the id, four zero bytes, then the 64-bit size. The zeros put the size at offset
// 8, which is why sums for this form count 16 for a header where the short form counts 8.
std::string Header8(const char* id, std::uint64_t size) { return std::string(id, 4) + std::string(4, '\0') + Be64(size); }

// A group of two chunks of 5 and 8 bytes, written through any file class.
void WriteTwoChunkGroup(OvIffBuffer& file)
{
    // GroupId(0) lets one helper serve both forms: the golden bytes show "FOR4" from OvIffFile4
    // and "FOR8" from OvIffFile8. A failed ASSERT here returns from the helper only, and the
    // calling test goes on.
    ASSERT_EQ(file.BeginGroup(file.GroupId(0), OvIffId("TEST")), 0u);
    ASSERT_EQ(file.WriteChunk(OvIffId("AAAA"), 5, "12345"), 0u);
    ASSERT_EQ(file.WriteChunk(OvIffId("BBBB"), 8, "abcdefgh"), 0u);
    ASSERT_EQ(file.EndGroup(), 0u);
}

// The group size 36 is 4 for the type, 8 + 5 + 3 for AAAA and 8 + 8 for BBBB. A chunk's own size
// leaves out its padding, so AAAA says 5, but the size of the group around it counts the three
// zero bytes.
const std::string kGolden4 = Header4("FOR4", 36) + "TEST" + Header4("AAAA", 5) + "12345" + std::string(3, '\0') +
                             Header4("BBBB", 8) + "abcdefgh";
// The same data with 16-byte headers: 4 + (16 + 5 + 3) + (16 + 8) = 52. Five bytes round up to 8
// by fours as well as by eights, so the two forms differ here in their headers alone.
const std::string kGolden8 = Header8("FOR8", 52) + "TEST" + Header8("AAAA", 5) + "12345" + std::string(3, '\0') +
                             Header8("BBBB", 8) + "abcdefgh";

// Owns both ends of a pipe and closes what is still open at destruction; -1 marks an end that is
// already closed. The file classes reach it by path. Opening such a path yields a descriptor of
// its own, so closing the file leaves these ends open.
struct Pipe {
    int ends[2] = {-1, -1};
    // EXPECT and not ASSERT, because a fatal assertion returns from its function in a way a
    // constructor does not allow.
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe()
    {
        for (int e : ends)
            if (e >= 0) ::close(e);
    }
    std::string ReadPath() const { return "/proc/self/fd/" + std::to_string(ends[0]); }
    std::string WritePath() const { return "/proc/self/fd/" + std::to_string(ends[1]); }
    void CloseWrite()
    {
        ::close(ends[1]);
        // Without the reset the destructor would close this number a second time, when it may
        // already belong to another file.
        ends[1] = -1;
    }
    // Writes everything before anyone reads, so the bytes must fit the pipe's own buffer or the
    // call would block for good. The write end is closed afterwards so that a reader meets the end
    // of the data instead of waiting for more.
    void Feed(const std::string& bytes)
    {
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        CloseWrite();
    }
    std::string Drain()
    {
        std::string out;
        char piece[4096];
        // read answers 0 once no write end is open any more, so this loop blocks until the
        // writer's descriptor and ends[1] are both closed.
        for (ssize_t got; (got = ::read(ends[0], piece, sizeof piece)) > 0;) out.append(piece, static_cast<std::size_t>(got));
        return out;
    }
};

class OvIffFileTest : public ::testing::Test {
protected:
    // The buffered mode and its chunks are static, not part of one file object. A test that leaves
    // early through an ASSERT could hand them on to the next test, so they are reset here.
    void TearDown() override
    {
        OvIffBuffer::SetBufferedGroupMode(false);
        OvIffBuffer::FreeBufferedChunks();
    }
    krztest::TemporaryFolder folder{"oviff"};
};

TEST_F(OvIffFileTest, GroupOfTwoChunksHasItsGoldenBytesInBothForms)
{
    const std::string path4 = folder.At("a.iff");
    {
        OvIffFile4 file;
        ASSERT_TRUE(file.Open(path4.c_str(), "w"));
        WriteTwoChunkGroup(file);
        EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(krztest::ReadWholeFile(path4), kGolden4);

    const std::string path8 = folder.At("a.iff8");
    {
        OvIffFile8 file(path8.c_str(), "w");
        ASSERT_TRUE(file.IsOpen());
        // No Close follows: the destructor at the end of this scope finishes the file, and the
        // bytes may be read back only after that.
        WriteTwoChunkGroup(file);
    }
    EXPECT_EQ(krztest::ReadWholeFile(path8), kGolden8);  // 68 bytes: the group gets no end padding
}

TEST_F(OvIffFileTest, BufferedGroupIsWrittenWithTheSameBytesExactlyAndByOverflow)
{
    const std::string exact = folder.At("exact.iff");
    {
        OvIffFile4 file(exact.c_str(), "w");
        OvIffBuffer::SetBufferedGroupMode(true);
        WriteTwoChunkGroup(file);
        // The mode holds for one group: EndGroup wrote the buffered bytes and switched it off, so
        // a second buffered group has to ask for it again.
        EXPECT_FALSE(OvIffBuffer::BufferedGroupMode());
    }
    EXPECT_EQ(krztest::ReadWholeFile(exact), kGolden4);

    // 70,000 bytes do not fit the buffer: the group goes out with a patched size.
    const std::string big(70000, 'x');
    const std::string overflow = folder.At("overflow.iff");
    {
        OvIffFile8 file(overflow.c_str(), "w");
        OvIffBuffer::SetBufferedGroupMode(true);
        ASSERT_EQ(file.BeginGroup(OvIffIdFOR8, OvIffId("TEST")), 0u);
        ASSERT_EQ(file.WriteChunk(OvIffId("AAAA"), 5, "12345"), 0u);
        ASSERT_EQ(file.BeginChunk(OvIffId("BIGC"), static_cast<std::int64_t>(big.size())), 0u);
        ASSERT_EQ(file.Write(big.data(), static_cast<std::int64_t>(big.size())), static_cast<std::int64_t>(big.size()));
        // The large Write has already ended the mode, before EndChunk and EndGroup. From here on
        // the group is an ordinary one, and the caller's remaining calls stay the same.
        EXPECT_FALSE(OvIffBuffer::BufferedGroupMode());
        ASSERT_EQ(file.EndChunk(), 0u);
        ASSERT_EQ(file.EndGroup(), 0u);
    }
    // The group size is 4 for the type, 16 + 8 for AAAA with its padding, 16 for the header of
    // BIGC and 70,000 of data, 70,044 together. 70,000 divides by 8, so BIGC needs no padding.
    const std::string expected = Header8("FOR8", 4 + 24 + 16 + 70000) + "TEST" + Header8("AAAA", 5) + "12345" +
                                 std::string(3, '\0') + Header8("BIGC", 70000) + big;
    EXPECT_EQ(krztest::ReadWholeFile(overflow), expected);
}

TEST_F(OvIffFileTest, BufferedGroupIsFinishedWhenTheFileCloses)
{
    const std::string path = folder.At("closed.iff");
    {
        OvIffFile4 file(path.c_str(), "w");
        OvIffBuffer::SetBufferedGroupMode(true);
        ASSERT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId("TEST")), 0u);
        ASSERT_EQ(file.WriteChunk(OvIffId("AAAA"), 5, "12345"), 0u);
        // EndGroup is left out on purpose: the destructor has to end the group and write out what
        // is buffered.
        ASSERT_EQ(file.WriteChunk(OvIffId("BBBB"), 8, "abcdefgh"), 0u);
    }
    EXPECT_EQ(krztest::ReadWholeFile(path), kGolden4);
}

TEST_F(OvIffFileTest, BufferedCallsOutOfOrderAnswerAnErrorAndChangeNothing)
{
    const std::string path = folder.At("order.iff");
    OvIffFile4 file(path.c_str(), "w");
    OvIffBuffer::SetBufferedGroupMode(true);
    // The mode is on but no group has begun, so there is nothing to end or to write into. EndGroup
    // and EndChunk answer the call-order code, while Write reports through its count of 0.
    EXPECT_EQ(file.EndGroup(), static_cast<unsigned>(OvIffErrorCallOrder));
    EXPECT_EQ(file.EndChunk(), static_cast<unsigned>(OvIffErrorCallOrder));
    EXPECT_EQ(file.Write("x", 1), 0);
    ASSERT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId("TEST")), 0u);
    // A buffered group cannot hold another group. The refused call must leave the open one intact,
    // which the golden bytes at the end prove.
    EXPECT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId("TEST")), static_cast<unsigned>(OvIffErrorCallOrder));
    ASSERT_EQ(file.WriteChunk(OvIffId("AAAA"), 5, "12345"), 0u);
    ASSERT_EQ(file.WriteChunk(OvIffId("BBBB"), 8, "abcdefgh"), 0u);
    ASSERT_EQ(file.EndGroup(), 0u);
    file.Close();
    EXPECT_EQ(krztest::ReadWholeFile(path), kGolden4);
}

TEST_F(OvIffFileTest, PipeKeepsUnknownSizesAndEndsWithGendAndEovc)
{
    Pipe pipe;
    std::string written;
    // Drains at the same time as the writer works, so a full pipe cannot block it. The thread ends
    // only after the file and the pipe's own write end are closed, and written may be looked at
    // only after join.
    std::thread drain([&] { written = pipe.Drain(); });
    {
        OvIffFile4 file(pipe.WritePath().c_str(), "w");
        ASSERT_TRUE(file.IsOpen());
        ASSERT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId("TEST")), 0u);
        ASSERT_EQ(file.WriteChunk(OvIffId("AAAA"), 5, "12345"), 0u);
        ASSERT_EQ(file.BeginChunkUnsized(OvIffId("UUUU")), 0u);
        ASSERT_EQ(file.Write("xyz", 3), 3);
        ASSERT_EQ(file.EndChunk(), 0u);
        ASSERT_EQ(file.EndGroup(), 0u);
        EXPECT_EQ(file.Close(), 0);
    }
    pipe.CloseWrite();
    drain.join();
    // Sizes cannot be patched on a pipe, so the group and UUUU keep 0x80000002 as their size. AAAA
    // was begun with its size and shows 5. UUUU is padded from 3 to 4 bytes and closed by "EOVC";
    // "GEND" then closes the group.
    const std::string expected = Header4("FOR4", 0x80000002u) + "TEST" + Header4("AAAA", 5) + "12345" +
                                 std::string(3, '\0') + Header4("UUUU", 0x80000002u) + "xyz" + std::string(1, '\0') +
                                 Header4("EOVC", 0x80000000u) + Header4("GEND", 0);
    EXPECT_EQ(written, expected);

    // Read back from a pipe: the chunk of unknown size is skipped up to its marker.
    Pipe input;
    // The second group stands directly behind the first one's "GEND". Entering it works only if
    // the reader consumed both end markers exactly and stopped at the right byte.
    input.Feed(expected + kGolden4);
    OvIffFile4 reader(input.ReadPath().c_str(), "r");
    ASSERT_TRUE(reader.IsOpen());
    OvIffId id, type;
    std::int64_t size = 0;
    ASSERT_EQ(reader.EnterGroup(id, type), 0u);
    EXPECT_EQ(type, OvIffId("TEST"));
    EXPECT_EQ(reader.ReadChunkHeader(id, size), 0u);
    EXPECT_EQ(reader.SkipChunk(), 0u);
    EXPECT_EQ(reader.ReadChunkHeader(id, size), 0u);
    EXPECT_EQ(id, OvIffId("UUUU"));
    EXPECT_EQ(reader.SkipChunk(), 0u);
    // 1 is no error code: it says that the group has no further chunk. LeaveGroup comes next,
    // before another group can be entered.
    EXPECT_EQ(reader.ReadChunkHeader(id, size), 1u);
    EXPECT_EQ(reader.LeaveGroup(), 0u);
    ASSERT_EQ(reader.EnterGroup(id, type), 0u);
    const void* data = reader.ReadChunk(id, size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 5), "12345");
}

TEST_F(OvIffFileTest, EovcScanStopsAtTheEndOfAPipe)
{
    Pipe input;
    // UUUU has an unknown size, but the eight bytes after its header hold no "EOVC". The scan must
    // answer an error at the end of the pipe, not wait or loop.
    input.Feed(Header4("FOR4", 0x80000002u) + "TEST" + Header4("UUUU", 0x80000002u) + "xyzw" + "more");
    OvIffFile4 reader(input.ReadPath().c_str(), "r");
    OvIffId id, type;
    std::int64_t size = 0;
    ASSERT_EQ(reader.EnterGroup(id, type), 0u);
    ASSERT_EQ(reader.ReadChunkHeader(id, size), 0u);
    EXPECT_EQ(reader.SkipChunk(), static_cast<unsigned>(OvIffErrorNoEndMarker));
}

TEST_F(OvIffFileTest, GendResolvesASizeZeroGroupAndAMisplacedOneIsRefused)
{
    const std::string path = folder.At("gend.iff");
    // Size 0 leaves the first group open-ended even in a plain file. Its "GEND" supplies the end,
    // and the golden group after it shows where reading resumes.
    krztest::WriteWholeFile(path, Header4("FOR4", 0) + "TEST" + Header4("AAAA", 4) + "1234" + Header4("GEND", 0) + kGolden4);
    OvIffFile4 file(path.c_str(), "r");
    OvIffId id, type;
    std::int64_t size = 0;
    ASSERT_EQ(file.EnterGroup(id, type), 0u);
    ASSERT_EQ(file.ReadChunkHeader(id, size), 0u);
    EXPECT_EQ(file.SkipChunk(), 0u);
    EXPECT_EQ(file.ReadChunkHeader(id, size), 1u);
    EXPECT_EQ(file.LeaveGroup(), 0u);
    ASSERT_EQ(file.EnterGroup(id, type), 0u);
    EXPECT_EQ(type, OvIffId("TEST"));
    // 8 for the first header, 24 for its content (type 4, AAAA 8 + 4, "GEND" 8) and 12 for the
    // header and type of the second group: 44.
    EXPECT_EQ(file.Tell(), 8 + 24 + 12);  // the group's size counts up to its "GEND"

    const std::string misplaced = folder.At("misplaced.iff");
    // This group announces its size: 4 + 12 + 8 + 8 = 32. When "GEND" turns up, 8 bytes of the
    // group are still left, so the marker contradicts the size and is refused.
    krztest::WriteWholeFile(misplaced, Header4("FOR4", 32) + "TEST" + Header4("AAAA", 4) + "1234" + Header4("GEND", 0) +
                                           std::string(8, '\0'));
    OvIffFile4 bad(misplaced.c_str(), "r");
    ASSERT_EQ(bad.EnterGroup(id, type), 0u);
    ASSERT_EQ(bad.ReadChunkHeader(id, size), 0u);
    EXPECT_EQ(bad.SkipChunk(), 0u);
    EXPECT_EQ(bad.ReadChunkHeader(id, size), static_cast<unsigned>(OvIffErrorGroupEnd));
}

// Files whose first header the reader must refuse, with the code it answers.
TEST_F(OvIffFileTest, ReaderRefusalsHaveTheirCodes)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool enter;  // enter the first group, then read the next header
        unsigned code;
    };
    // Each case breaks one rule. "5 bytes left": 9 less 4 for the type leaves 5, too few for an
    // 8-byte header. "chunk beyond its group": 16 less the type and a header leaves 4, but AAAA
    // announces 8. A wrong unknown size gets the top-level code on the outermost header and the
    // bad-size code inside a group.
    const Case cases[] = {
        {"top-level data chunk", Header4("AAAA", 4) + "1234", false, OvIffErrorTopLevel},
        {"FOR3", Header4("FOR3", 4) + "TEST", false, OvIffErrorGroupVariant},
        {"PROP in FOR4", Header4("FOR4", 16) + "TEST" + Header4("PROP", 4) + "TYPE", true, OvIffErrorPropertyPlace},
        {"5 bytes left", Header4("FOR4", 9) + "TEST" + "12345", true, OvIffErrorNoHeaderRoom},
        {"chunk beyond its group", Header4("FOR4", 16) + "TEST" + Header4("AAAA", 8) + "1234", true, OvIffErrorBadSize},
        {"bad unknown size", Header4("FOR4", 0x80000010u) + "TEST", false, OvIffErrorTopLevel},
        {"bad unknown size inside", Header4("FOR4", 16) + "TEST" + Header4("AAAA", 0x80000004u) + "1234", true,
         OvIffErrorBadSize},
        {"PATH", Header4("FOR4", 16) + "TEST" + Header4("PATH", 4) + "1234", true, OvIffErrorPath},
        {"size beyond the file", Header4("FOR4", 0x7FFFFFF0u) + "TEST" + std::string(8, '\0'), false, OvIffErrorBadSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.At("refused.iff");
        krztest::WriteWholeFile(path, c.bytes);
        OvIffFile4 file(path.c_str(), "r");
        ASSERT_TRUE(file.IsOpen());
        OvIffId id, type;
        std::int64_t size = 0;
        if (c.enter) {
            ASSERT_EQ(file.EnterGroup(id, type), 0u);
        }
        EXPECT_EQ(file.ReadChunkHeader(id, size), c.code);
        // The code is both returned and stored as the last error, so a caller may use either.
        EXPECT_EQ(VfilLastError(), c.code);
    }
}

TEST_F(OvIffFileTest, WriterRefusalsHaveTheirCodesAndClearTheLevel)
{
    const std::string path = folder.At("w.iff");
    OvIffFile4 file(path.c_str(), "w");
    EXPECT_EQ(file.BeginChunk(OvIffId("AAAA"), 4), static_cast<unsigned>(OvIffErrorTopLevel));
    // "FOR3" is a group id of an unsupported width. That answer takes precedence over the
    // top-level code that "AAAA" gets in the same place.
    EXPECT_EQ(file.BeginChunk(OvIffId("FOR3"), 4), static_cast<unsigned>(OvIffErrorGroupVariant));
    EXPECT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId(0x80000000u)), static_cast<unsigned>(OvIffErrorGroupType));
    ASSERT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId("TEST")), 0u);
    EXPECT_EQ(file.BeginGroup(OvIffIdPRO4, OvIffId("TEST")), static_cast<unsigned>(OvIffErrorPropertyPlace));
    ASSERT_EQ(file.BeginChunk(OvIffId("AAAA"), 4), 0u);
    // A Write that does not fit is refused whole: none of the 5 bytes goes out, and the chunk
    // still has room for 4.
    EXPECT_EQ(file.Write("12345", 5), 0);  // beyond the announced size
    EXPECT_EQ(VfilLastError(), static_cast<unsigned>(OvIffErrorNoRoom));
    ASSERT_EQ(file.Write("123", 3), 3);
    // 3 of the 4 announced bytes were written, so the header would be wrong. EndChunk reports that
    // but still closes the chunk.
    EXPECT_EQ(file.EndChunk(), static_cast<unsigned>(OvIffErrorBadSize));
    // The level is clear: the next chunk begins normally.
    EXPECT_EQ(file.WriteChunk(OvIffId("BBBB"), 4, "abcd"), 0u);
    EXPECT_EQ(file.EndGroup(), 0u);
}

TEST_F(OvIffFileTest, ReadChunkBeforeAGroupAnswersNullWithoutError)
{
    const std::string path = folder.At("nested.iff");
    {
        OvIffFile4 file(path.c_str(), "w");
        ASSERT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId("OUTR")), 0u);
        ASSERT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId("INNR")), 0u);
        ASSERT_EQ(file.WriteChunk(OvIffId("AAAA"), 2, "hi"), 0u);
        // Close ends both groups.
    }
    OvIffFile4 file(path.c_str(), "r");
    OvIffId id, type;
    std::int64_t size = 0;
    EXPECT_EQ(file.ReadChunk(id, size), nullptr);
    // Null has two meanings that only the last error tells apart: outside a group it is an error,
    // with a code of its own, not the one ReadChunkHeader gives.
    EXPECT_EQ(VfilLastError(), static_cast<unsigned>(OvIffErrorTopLevelRead));
    ASSERT_EQ(file.EnterGroup(id, type), 0u);
    // Cleared because the code of the failed call above would otherwise still stand and hide that
    // the next null sets none.
    VfilSetLastError(0);
    EXPECT_EQ(file.ReadChunk(id, size), nullptr);
    EXPECT_EQ(VfilLastError(), 0u);
    // The null answer left the position in front of the nested group, so its header can still be
    // entered here.
    ASSERT_EQ(file.EnterGroup(id, type), 0u);
    EXPECT_EQ(type, OvIffId("INNR"));
    const void* data = file.ReadChunk(id, size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(file.ReadChunkHeader(id, size), 1u);
}

struct Recorder {
    std::vector<std::string> seen;
};
// The callbacks are plain function pointers without a context argument, so they find their
// recorder through this global. It must point to a live Recorder while Parse runs.
Recorder* gRecorder = nullptr;

int RecordGroup(OvIffBuffer*, OvIffId group, OvIffId type)
{
    // Five characters: the four of the id and the terminating null that the string constructor
    // needs.
    char a[5], b[5];
    group.ToText(a);
    type.ToText(b);
    gRecorder->seen.push_back(std::string(a) + ":" + b);
    return 0;
}

int RecordChunk(OvIffBuffer*, OvIffId chunk, std::int64_t size)
{
    char a[5];
    chunk.ToText(a);
    gRecorder->seen.push_back(std::string(a) + "=" + std::to_string(size));
    return 0;
}

TEST_F(OvIffFileTest, ParseWalksGroupsAndEndsWithGend)
{
    const std::string path = folder.At("parse.iff");
    krztest::WriteWholeFile(path, kGolden4);
    Recorder recorder;
    gRecorder = &recorder;
    OvIffFile4 file(path.c_str(), "r");
    file.formGroupCallback = &RecordGroup;
    file.chunkCallback = &RecordChunk;
    // 1 means that the walk reached the end of the file in good order; errors and stops answer
    // other values.
    EXPECT_EQ(file.Parse(), 1u);
    // The file holds no "GEND" at all. Parse itself reports the end of the sized group as a "GEND"
    // of size 0, so callbacks see the same end for each kind of group.
    const std::vector<std::string> expected = {"FOR4:TEST", "AAAA=5", "BBBB=8", "GEND=0"};
    EXPECT_EQ(recorder.seen, expected);

    // An open-ended group that the file ends without "GEND": one "GEND" call.
    const std::string open = folder.At("open.iff");
    krztest::WriteWholeFile(open, Header4("FOR4", 0) + "TEST" + Header4("AAAA", 4) + "1234");
    // The recorder is reused, and the second file sets no group callback, so "FOR4:TEST" is
    // missing from its list.
    recorder.seen.clear();
    OvIffFile4 unended(open.c_str(), "r");
    unended.chunkCallback = &RecordChunk;
    EXPECT_EQ(unended.Parse(), 1u);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"AAAA=4", "GEND=0"}));
    gRecorder = nullptr;
}

// Set 2 records what it sees; set 1 would not.
struct SecondSet : OvIffBufferImpl {
    std::vector<std::string> seen;
    int FormGroup2(OvIffBuffer*, OvIffId group, OvIffId) override
    {
        char a[5];
        group.ToText(a);
        seen.push_back(a);
        return 0;
    }
    int Chunk2(OvIffBuffer*, OvIffId chunk, std::int64_t) override
    {
        char a[5];
        chunk.ToText(a);
        seen.push_back(a);
        // The id is recorded before the answer is given, so the chunk that asks for the stop still
        // shows in seen. 0 lets the walk go on.
        return chunk == OvIffId("BBBB") ? static_cast<int>(OvIffStopped) : 0;
    }
};

TEST_F(OvIffFileTest, ParseCallsTheSelectedHandlerSetAndStopsWhenAsked)
{
    const std::string path = folder.At("handler.iff");
    krztest::WriteWholeFile(path, kGolden4);
    SecondSet handler;
    // A selector outside the valid range answers -1 and must not spoil the valid call after it.
    EXPECT_EQ(handler.SetSelector(5), -1);
    EXPECT_EQ(handler.SetSelector(2), 1);
    OvIffFile4 file(path.c_str(), "r");
    file.handler = &handler;
    VfilSetLastError(0);
    EXPECT_EQ(file.Parse(), static_cast<unsigned>(OvIffStopped));
    EXPECT_EQ(VfilLastError(), 0u);  // a stop is no error
    // No "GEND" entry follows "BBBB": a stop also drops the end call of the group that was open.
    EXPECT_EQ(handler.seen, (std::vector<std::string>{"FOR4", "AAAA", "BBBB"}));
}

TEST_F(OvIffFileTest, DeepNestingEndsInAnError)
{
    std::string bytes;
    // Size 0 leaves each group open-ended, so each one contains all that follow and no size limits
    // the nesting. The walk must end by its own depth limit, well before 100,000 levels could use
    // up the stack.
    for (int i = 0; i < 100000; ++i) bytes += Header4("FOR4", 0) + "DEEP";
    const std::string path = folder.At("deep.iff");
    krztest::WriteWholeFile(path, bytes);
    OvIffFile4 file(path.c_str(), "r");
    EXPECT_EQ(file.Parse(), static_cast<unsigned>(OvIffErrorTooDeep));
}

TEST_F(OvIffFileTest, HugeAnnouncedChunkAllocatesNothing)
{
    const std::string path = folder.At("huge.iff");
    // The group size 12 covers its type and one bare header, so the header of AAAA is valid while
    // the data it announces has no room.
    krztest::WriteWholeFile(path, Header4("FOR4", 12) + "TEST" + Header4("AAAA", 0x7FFFFFF0u));
    OvIffFile4 file(path.c_str(), "r");
    OvIffId id, type;
    std::int64_t size = 0;
    ASSERT_EQ(file.EnterGroup(id, type), 0u);
    // Placed after opening and entering, so that the count of 0 below concerns ReadChunk alone.
    // The size has to be refused before a buffer is requested for it.
    krztest::KrzTestAllocGuard guard;
    EXPECT_EQ(file.ReadChunk(id, size), nullptr);
    EXPECT_EQ(VfilLastError(), static_cast<unsigned>(OvIffErrorBadSize));
    EXPECT_EQ(krztest::KrzTestAllocHooks::Counts().allocations, 0);
}

TEST_F(OvIffFileTest, EightByteFormReportsSizesBeyond32Bits)
{
    const std::string path = folder.At("big.iff8");
    const std::uint64_t chunk = (1ull << 32) + 5;
    krztest::WriteWholeFile(path, Header8("FOR8", 4 + 16 + chunk + 3) + "TEST" + Header8("AAAA", chunk));
    // truncate extends the file with zeros to its full length, 4,294,967,340 bytes, without
    // writing 4 GiB. The 3 is the padding that brings the chunk up to a multiple of 8.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(16 + 4 + 16 + chunk + 3)), 0);
    OvIffFile8 file(path.c_str(), "r");
    OvIffId id, type;
    std::int64_t size = 0;
    ASSERT_EQ(file.EnterGroup(id, type), 0u);
    ASSERT_EQ(file.ReadChunkHeader(id, size), 0u);
    EXPECT_EQ(size, static_cast<std::int64_t>(chunk));
    EXPECT_EQ(file.SkipChunk(), 0u);
    EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(16 + 4 + 16 + chunk + 3));
    EXPECT_EQ(file.ReadChunkHeader(id, size), 1u);

    // A size at the 64-bit limit is refused without overflowing.
    const std::string huge = folder.At("huge.iff8");
    krztest::WriteWholeFile(huge, Header8("FOR8", 0x7FFFFFFFFFFFFFFFull) + "TEST" + Header8("AAAA", 0x7FFFFFFFFFFFFFFFull));
    OvIffFile8 hostile(huge.c_str(), "r");
    // The group is already refused on entry, because its size exceeds the file; the chunk inside
    // is not reached.
    EXPECT_EQ(hostile.EnterGroup(id, type), static_cast<unsigned>(OvIffErrorBadSize));
}

TEST_F(OvIffFileTest, ReservedChunksAndCopiesKeepTheBytes)
{
    const std::string source = folder.At("source.iff");
    {
        OvIffFile4 file(source.c_str(), "w");
        ASSERT_EQ(file.BeginGroup(OvIffIdFOR4, OvIffId("TEST")), 0u);
        auto* area = static_cast<char*>(file.ReserveChunk(OvIffId("AAAA"), 8));
        ASSERT_NE(area, nullptr);
        std::memcpy(area, "12345", 5);
        // Commits fewer bytes than were reserved: the header must say 5, and the three bytes
        // behind the data must come out as zero padding to match the golden bytes.
        ASSERT_EQ(file.CommitChunk(5), 0u);
        ASSERT_EQ(file.WriteChunk(OvIffId("BBBB"), 8, "abcdefgh"), 0u);
        ASSERT_EQ(file.EndGroup(), 0u);
    }
    EXPECT_EQ(krztest::ReadWholeFile(source), kGolden4);

    const std::string target = folder.At("target.iff");
    {
        OvIffFile4 from(source.c_str(), "r");
        OvIffFile4 to(target.c_str(), "w");
        EXPECT_EQ(to.CopyFrom(from), 0u);
        // The first call copied one whole group, and the source has no other. 1 again means the
        // end, not an error.
        EXPECT_EQ(to.CopyFrom(from), 1u);
    }
    EXPECT_EQ(krztest::ReadWholeFile(target), kGolden4);
}

TEST_F(OvIffFileTest, FramChunksRunToTheNextOneAndWordChunksSplitTheirWord)
{
    const std::string path = folder.At("fram.iff");
    // The group size is 4 + 16 + 16 + 12 = 48. Both "FRAM" headers say 0, so their lengths have to
    // be found from what follows them.
    krztest::WriteWholeFile(path, Header4("FOR4", 4 + (8 + 5 + 3) + (8 + 8) + (8 + 4)) + "TEST" + Header4("WORD", 5) + "W123x" +
                                      std::string(3, '\0') + Header4("FRAM", 0) + "abcdefgh" + Header4("FRAM", 0) + "ijkl");
    OvIffFile4 file(path.c_str(), "r");
    OvIffId id, type;
    std::int64_t size = 0;
    ASSERT_EQ(file.EnterGroup(id, type), 0u);
    std::uint32_t word = 0;
    const auto* data = static_cast<const char*>(file.ReadChunkWithWord(id, size, word));
    ASSERT_NE(data, nullptr);
    // The first 4 of the chunk's 5 bytes go into word, and size counts just the rest.
    EXPECT_EQ(size, 1);
    // Compared as bytes, so the check holds for either byte order of the host: word keeps the
    // order of the file.
    EXPECT_EQ(std::memcmp(&word, "W123", 4), 0);
    EXPECT_EQ(data[0], 'x');
    ASSERT_EQ(file.ReadChunkHeader(id, size), 0u);
    EXPECT_EQ(size, 8);  // up to the next "FRAM"
    char line[16];
    ASSERT_NE(file.ReadLine(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "abcdefgh");
    // Two bytes go back into the chunk. SkipChunk must allow for them and still land on the second
    // "FRAM".
    EXPECT_EQ(file.PushBack("gh", 2), 2);
    EXPECT_EQ(file.PushBack("x", 9), 0);  // more than was read
    EXPECT_EQ(file.SkipChunk(), 0u);
    ASSERT_EQ(file.ReadChunkHeader(id, size), 0u);
    EXPECT_EQ(size, 4);  // the room left: no further "FRAM"
    EXPECT_EQ(file.SkipChunk(), 0u);
    EXPECT_EQ(file.ReadChunkHeader(id, size), 1u);
}

TEST_F(OvIffFileTest, EveryCutOfAFileFailsOrEndsItsWalk)
{
    // Cuts run from 1 to 43 of the 44 bytes. Some fall inside headers, others inside data or
    // padding, and the last one lacks a single data byte. None may answer 1, the result of a
    // complete walk.
    for (std::size_t cut = 1; cut < kGolden4.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string path = folder.At("cut.iff");
        krztest::WriteWholeFile(path, kGolden4.substr(0, cut));
        OvIffFile4 file(path.c_str(), "r");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_NE(file.Parse(), 1u);
    }
}

} // namespace
