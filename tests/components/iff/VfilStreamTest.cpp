// The file library's streams in both builds: buffered writes with back-patches, seeks, push-back,
// pointer reads and reserved areas, sequential sources (pipes), spooling, "w+" copies, the
// compression filters and what failures leave behind.
#include "components/iff/VfilStream.h"

#include "KrzTestAllocHooks.h"
#include "KrzTestChild.h"
#include "../ComponentsTestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace krzsdk;

namespace {

// A missing file answers -1, so it can't be mistaken for an empty one, which answers 0.
long long FileSize(const std::string& path)
{
    struct stat entry {};
    return ::stat(path.c_str(), &entry) == 0 ? static_cast<long long>(entry.st_size) : -1;
}

// Test data in which misplaced blocks show. Stepping by 131 alone would repeat every 256 bytes;
// the i / 251 term breaks that. Byte 0 is 0, while byte 256 is (256 * 131 + 1) & 0xFF = 1, so a
// block shifted by a buffer-sized power of two such as 256 or 4096 no longer matches.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// A pipe whose ends the test reaches by path (/proc/self/fd/N): a sequential source or target.
struct Pipe {
    // -1 marks an end that is closed or was never opened; both close methods test for it.
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe() { CloseRead(), CloseWrite(); }
    // Opening this path gives the stream a descriptor of its own on the same pipe. The path only
    // resolves while the test's end is still open, so a stream has to be opened before that end is
    // closed.
    std::string ReadPath() const { return "/proc/self/fd/" + std::to_string(ends[0]); }
    std::string WritePath() const { return "/proc/self/fd/" + std::to_string(ends[1]); }
    void CloseRead()
    {
        if (ends[0] >= 0) ::close(ends[0]);
        // Resetting to -1 makes a second call harmless. Without it the destructor could close a
        // descriptor number that the process has since reused for something else.
        ends[0] = -1;
    }
    void CloseWrite()
    {
        if (ends[1] >= 0) ::close(ends[1]);
        ends[1] = -1;
    }
    // Writes everything before anyone reads, so the bytes must fit in the pipe's own buffer (64
    // KiB by default on Linux) or the write blocks for good. Closing the write end afterwards is
    // what lets the reader see an end of data.
    void Feed(const std::string& bytes)
    {
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        CloseWrite();
    }
    // Reads until the end of data, which a pipe reports only once all its write ends are closed.
    // Both the test's end and the stream's must be closed first, or this call waits forever.
    std::string Drain()
    {
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
};

// Shared ground for the tests that run in both builds. Offset is the position type of the build
// under test; every test gets a temporary folder of its own and must close each stream it opens.
template <typename Offset>
class VfilStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(mFolder.Path().empty());
        mRoot = mFolder.Path();
        // Clears the error left by an earlier test, so that an expected code can only come from
        // this one.
        VfilSetLastError(0);
    }
    // The stream list is process-wide, so a stream left open would also upset the tests that
    // follow. Checking here pins the leak on the test that caused it, while the temporary folder
    // still exists.
    void TearDown() override { EXPECT_TRUE(VfilListIsEmpty(VfilStreamList())) << "a stream stayed open"; }
    std::string At(const std::string& name) const { return mRoot + "/" + name; }
    static VfilStream<Offset>* Open(const std::string& name, const char* mode)
    {
        return VfilOpen<Offset>(name.c_str(), mode);
    }
    // Writes the bytes through a new stream and closes it.
    void WriteThrough(const std::string& name, const std::string& bytes)
    {
        // A fatal assertion leaves only this helper, not the calling test, which then goes on to
        // its own checks.
        VfilStream<Offset>* stream = Open(name, "w");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(WriteRaw(stream, bytes.data(), static_cast<Offset>(bytes.size())), static_cast<Offset>(bytes.size()));
        EXPECT_EQ(VfilClose(stream), 0);
    }
    // Reads a stream to its end.
    static std::string ReadAll(VfilStream<Offset>* stream)
    {
        std::string bytes;
        char piece[1000];
        for (;;) {
            const Offset got = ReadRaw(stream, piece, static_cast<Offset>(sizeof piece));
            // End of data and a read error both end the loop without a word. Callers therefore
            // compare the bytes or look at the result of the close.
            if (got <= 0) break;
            bytes.append(piece, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    krztest::TemporaryFolder mFolder{"vfilstream"};
    std::string mRoot;
};

using Builds = ::testing::Types<std::int32_t, std::int64_t>;
// Runs each TYPED_TEST twice, with TypeParam as the 4-byte and then the 8-byte offset. The fixture
// is a dependent base class there, which is why its members are reached through this->.
TYPED_TEST_SUITE(VfilStreamTest, Builds);

} // namespace

TYPED_TEST(VfilStreamTest, WritesAndReadsBack)
{
    using Offset = TypeParam;
    const std::string bytes = Pattern(6 << 20);  // larger than the write buffer
    this->WriteThrough(this->At("data"), bytes);
    // The file is checked without the stream library first, so a fault in writing can't be hidden
    // by a matching fault in reading.
    EXPECT_EQ(krztest::ReadWholeFile(this->At("data")), bytes);
    VfilStream<Offset>* stream = this->Open(this->At("data"), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->size, static_cast<Offset>(bytes.size()));
    EXPECT_EQ(stream->length, static_cast<Offset>(bytes.size()));
    EXPECT_STREQ(stream->directoryPrefix, "");
    // ReadAll asks for 1000 bytes at a time, and 6291456 is no multiple of that, so the last read
    // is a short one of 456 bytes.
    EXPECT_EQ(this->ReadAll(stream), bytes);
    EXPECT_EQ(VfilTell(stream), static_cast<Offset>(bytes.size()));
    EXPECT_EQ(VfilClose(stream), 0);
}

TYPED_TEST(VfilStreamTest, ArgumentsAndNamesThatAreNoFiles)
{
    using Offset = TypeParam;
    EXPECT_EQ(this->Open(this->At("x"), "a"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorBadArgument);
    EXPECT_EQ(VfilOpen<Offset>(nullptr, "r"), nullptr);
    EXPECT_EQ(VfilOpen<Offset>("x", nullptr), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorBadArgument);
    EXPECT_EQ(this->Open(this->At("missing"), "r"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorSystem);
    // errno has to survive the failed open as well, since VfilErrorSystem alone doesn't tell the
    // cause.
    EXPECT_EQ(errno, ENOENT);
    // A directory is no file, read or written.
    EXPECT_EQ(this->Open(this->mRoot, "r"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorNotAFile);
    EXPECT_EQ(this->Open(this->mRoot, "w"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorNotAFile);
    // An empty file cannot be opened for reading: the compressed-input test finds no bytes.
    krztest::WriteWholeFile(this->At("empty"), "");
    EXPECT_EQ(this->Open(this->At("empty"), "r"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorSystem);
    // Names are paths only.
    for (const char* name : {"|cat", "a:b:c", "&3", "-"}) {
        // Each file holds its own name as content, so bytes that went to another place would show
        // up as a mismatch.
        this->WriteThrough(this->At(name), name);
        EXPECT_EQ(krztest::ReadWholeFile(this->At(name)), name) << name;
    }
}

TYPED_TEST(VfilStreamTest, BackPatchInsideTheBufferTouchesTheFileOnce)
{
    using Offset = TypeParam;
    VfilStream<Offset>* stream = this->Open(this->At("patched"), "w+");
    ASSERT_NE(stream, nullptr);
    const std::string hundred = Pattern(100);
    ASSERT_EQ(WriteRaw(stream, hundred.data(), 100), 100);
    ASSERT_EQ(SeekDirect(stream, 10, 0), 0u);
    ASSERT_EQ(WriteRaw(stream, "PTCH", 4), 4);
    // The patch ended at 14, so this is a forward move of 86 bytes. On a stream that can also
    // read, such a short move is done by reading, and that forces the buffered bytes out to the
    // file.
    ASSERT_EQ(Seek(stream, 100, 0), 0u);
    EXPECT_EQ(VfilTell(stream), 100);
    // The seek forward read the buffer out, once, with the patch in place.
    std::string expected = hundred;
    expected.replace(10, 4, "PTCH");
    // Compared before the close, because closing writes out the buffer anyway and would hide a
    // seek that had not done so.
    EXPECT_EQ(krztest::ReadWholeFile(this->At("patched")), expected);
    EXPECT_EQ(VfilClose(stream), 0);
    EXPECT_EQ(krztest::ReadWholeFile(this->At("patched")), expected);

    // Without the seek nothing reaches the file before the flush.
    stream = this->Open(this->At("buffered"), "w");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(WriteRaw(stream, hundred.data(), 100), 100);
    ASSERT_EQ(SeekDirect(stream, 10, 0), 0u);
    ASSERT_EQ(WriteRaw(stream, "PTCH", 4), 4);
    // The end is taken from the buffered data, not from the file, which is still empty at this
    // point: the position becomes 100.
    ASSERT_EQ(SeekDirect(stream, 0, 2), 0u);
    EXPECT_EQ(FileSize(this->At("buffered")), 0);
    EXPECT_EQ(Flush(stream), 0u);
    EXPECT_EQ(krztest::ReadWholeFile(this->At("buffered")), expected);
    // A write-only stream cannot read forward: a short forward seek repositions.
    EXPECT_EQ(Seek(stream, 50, 1), 0u);
    // The flush left the position at 100, and 100 + 50 = 150 although the file holds only 100
    // bytes.
    EXPECT_EQ(VfilTell(stream), 150);
    EXPECT_EQ(VfilClose(stream), 0);
}

TYPED_TEST(VfilStreamTest, SeeksOnASeekableStream)
{
    using Offset = TypeParam;
    const std::string bytes = Pattern(1000);
    krztest::WriteWholeFile(this->At("f"), bytes);
    VfilStream<Offset>* stream = this->Open(this->At("f"), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Seek(stream, 0, 2), 0u);
    EXPECT_EQ(VfilTell(stream), 1000);
    // From the end the distance counts backwards: 1000 - 10 = 990. A positive value here does not
    // pass the end.
    EXPECT_EQ(Seek(stream, 10, 2), 0u);
    EXPECT_EQ(VfilTell(stream), 990);
    EXPECT_EQ(Seek(stream, 100, 0), 0u);
    char c = 0;
    ASSERT_EQ(ReadRaw(stream, &c, 1), 1);
    EXPECT_EQ(c, bytes[100]);
    // Reading byte 100 moved the position to 101, so -51 leads to byte 50.
    EXPECT_EQ(Seek(stream, -51, 1), 0u);
    ASSERT_EQ(ReadRaw(stream, &c, 1), 1);
    EXPECT_EQ(c, bytes[50]);
    EXPECT_EQ(Seek(stream, 5, 3), VfilErrorBadArgument);
    EXPECT_EQ(VfilClose(stream), 0);

    // Forward by up to 256 bytes reads (and runs out past the end of a 100-byte file); by 257 the
    // stream is repositioned, which may pass the end.
    krztest::WriteWholeFile(this->At("short"), Pattern(100));
    stream = this->Open(this->At("short"), "r");
    ASSERT_NE(stream, nullptr);
    // From 0 this is exactly the longest distance still covered by reading; only 100 bytes arrive,
    // so the seek fails.
    EXPECT_EQ(Seek(stream, 256, 0), VfilErrorSystem);
    EXPECT_EQ(VfilClose(stream), 0);
    stream = this->Open(this->At("short"), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Seek(stream, 257, 0), 0u);
    EXPECT_EQ(VfilTell(stream), 257);
    EXPECT_EQ(VfilClose(stream), 0);
}

TYPED_TEST(VfilStreamTest, PushBackAndChunkCounts)
{
    using Offset = TypeParam;
    krztest::WriteWholeFile(this->At("f"), "abcdefgh");
    VfilStream<Offset>* stream = this->Open(this->At("f"), "r");
    ASSERT_NE(stream, nullptr);
    char buffer[4];
    ASSERT_EQ(ReadRaw(stream, buffer, 4), 4);
    // Set by hand after the four bytes were read, so the count of 4 stands for them as if the
    // chunk had been open all along.
    stream->current->identifier = 1;  // a chunk is current: seeks move its count
    stream->current->count = 4;
    EXPECT_EQ(PushBackRaw(stream, buffer + 2, 2), 2);
    EXPECT_EQ(VfilTell(stream), 2);
    EXPECT_EQ(stream->current->count, 4);  // push-back keeps the count
    // The position goes from 2 to 5 while the count goes from 4 to 7. The two part ways because
    // the push-back moved only the position.
    EXPECT_EQ(Seek(stream, 3, 1), 0u);
    EXPECT_EQ(stream->current->count, 7);
    EXPECT_EQ(SeekDirect(stream, 0, 0), 0u);
    EXPECT_EQ(stream->current->count, 7);  // direct seeks do not
    // Ends the made-up chunk, so that the close doesn't meet one the file never contained.
    stream->current->identifier = 0;
    EXPECT_EQ(VfilClose(stream), 0);
}

TYPED_TEST(VfilStreamTest, PointerReadsAndReservedAreas)
{
    using Offset = TypeParam;
    const std::string bytes = Pattern(3000);
    krztest::WriteWholeFile(this->At("f"), bytes);
    VfilStream<Offset>* stream = this->Open(this->At("f"), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAsPointer(stream, -1), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorBadLength);
    // One byte more than the file has. Its size is known, so the request can be refused before
    // memory is set aside.
    EXPECT_EQ(ReadAsPointer(stream, 3001), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorBadLength);
    long long bytesUsed = 0;
    EXPECT_EQ(MemoryUse(stream, &bytesUsed), 0);  // the refusals allocated nothing
    const void* data = ReadAsPointer(stream, 2000);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, bytes.data(), 2000), 0);
    // Position 2000 leaves 1000 bytes, so 1001 is one too many. The earlier area stays in place
    // and is still counted below.
    EXPECT_EQ(ReadAsPointer(stream, 1001), nullptr);
    EXPECT_EQ(MemoryUse(stream, &bytesUsed), 2000);
    // The return value counts only the data bytes asked for; this total adds the stream object and
    // 32 further bytes for the one area.
    EXPECT_EQ(bytesUsed, 2000 + 32 + static_cast<long long>(sizeof(VfilStream<Offset>)));
    long long all = 0;
    // A null stream asks for the sum over all open streams. It equals the single stream's figures
    // only because no other stream is open.
    EXPECT_EQ(MemoryUse<Offset>(nullptr, &all), 2000);
    EXPECT_EQ(all, bytesUsed);
    EXPECT_EQ(VfilClose(stream), 0);

    stream = this->Open(this->At("reserved"), "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReserveRaw(stream, -3), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorBadLength);
    auto* area = static_cast<char*>(ReserveRaw(stream, 10));
    ASSERT_NE(area, nullptr);
    std::memcpy(area, "0123456789ab", 12);  // n + 8 bytes are there
    // Ten reserved bytes plus eight spare make 18 the largest commit. The refusal leaves the area
    // intact, as the commits that follow use it.
    EXPECT_EQ(CommitRaw(stream, 19), VfilErrorBadLength);
    // Zero means the reserved length, so this writes 10 bytes. The next commit writes 12 from the
    // start of the same area, and -1 writes nothing, which gives the 22 bytes expected at the end.
    EXPECT_EQ(CommitRaw(stream, 0), 0u);
    EXPECT_EQ(CommitRaw(stream, 12), 0u);
    EXPECT_EQ(CommitRaw(stream, -1), 0u);
    EXPECT_EQ(VfilClose(stream), 0);
    EXPECT_EQ(krztest::ReadWholeFile(this->At("reserved")), "0123456789" "0123456789ab");
}

TYPED_TEST(VfilStreamTest, ReopenRewindsOrReopens)
{
    using Offset = TypeParam;
    krztest::WriteWholeFile(this->At("f"), "abcdef");
    VfilStream<Offset>* stream = this->Open(this->At("f"), "r");
    ASSERT_NE(stream, nullptr);
    char buffer[3];
    ASSERT_EQ(ReadRaw(stream, buffer, 3), 3);
    // With the same name and mode the stream is rewound in place, and the caller's pointer stays
    // good.
    EXPECT_EQ(VfilReopen(this->At("f").c_str(), "r", stream), stream);
    EXPECT_EQ(VfilTell(stream), 0);
    ASSERT_EQ(ReadRaw(stream, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // A changed mode may answer with another object, so from here on only the returned pointer is
    // used.
    VfilStream<Offset>* update = VfilReopen(this->At("f").c_str(), "r+", stream);
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->bottom.flags & VfilModeRead, VfilModeRead);
    EXPECT_EQ(VfilTell(update), 0);
    ASSERT_EQ(WriteRaw(update, "XY", 2), 2);
    // A null name means the file the stream already has; the "w" mode then empties it, the "XY"
    // just written included.
    EXPECT_EQ(VfilReopen(nullptr, "w", update), update);
    EXPECT_EQ(krztest::ReadWholeFile(this->At("f")), "");
    // A refused mode still closes the stream that was passed in. The test doesn't close update
    // again, and TearDown insists that nothing is left open.
    EXPECT_EQ(VfilReopen(nullptr, "q", update), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorBadArgument);
    // Without a stream to reuse, a reopen acts as a plain open.
    VfilStream<Offset>* fresh = VfilReopen<Offset>(this->At("f").c_str(), "w", nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(VfilClose(fresh), 0);
}

TYPED_TEST(VfilStreamTest, RemoveOnCloseAndProbes)
{
    using Offset = TypeParam;
    VfilStream<Offset>* stream = this->Open(this->At("gone"), "w");
    ASSERT_NE(stream, nullptr);
    VfilSetRemoveOnClose(stream, true);
    EXPECT_TRUE(stream->bottom.flags & VfilModeRemoveOnClose);
    EXPECT_EQ(VfilClose(stream), 0);
    EXPECT_FALSE(std::filesystem::exists(this->At("gone")));
    EXPECT_TRUE(VfilCreateFile(this->At("probe").c_str()));
    EXPECT_EQ(FileSize(this->At("probe")), 0);
    EXPECT_FALSE(VfilIsTerminal(this->At("probe").c_str()));
    // A name that doesn't exist is answered with false as well, not treated as an error.
    EXPECT_FALSE(VfilIsTerminal(this->At("none").c_str()));
}

TYPED_TEST(VfilStreamTest, SequentialSourcesReadForwardOnly)
{
    using Offset = TypeParam;
    Pipe pipe;
    pipe.Feed("0123456789");
    VfilStream<Offset>* stream = this->Open(pipe.ReadPath(), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->bottom.flags & VfilModeSequential);
    // A pipe can't tell its length in advance, so both fields hold a negative marker instead of a
    // byte count. This is why the seek from the end is refused further down.
    EXPECT_EQ(stream->size, -16);
    EXPECT_EQ(stream->length, -16);
    char buffer[4];
    ASSERT_EQ(ReadRaw(stream, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "012");
    // The bytes pushed back need not be those that were read. The position drops from 3 to 1, and
    // the next read gives "ab" in place of "12", then goes on with "34" from the pipe.
    EXPECT_EQ(PushBackRaw(stream, "ab", 2), 2);
    EXPECT_EQ(VfilTell(stream), 1);
    ASSERT_EQ(ReadRaw(stream, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "ab34");
    // The position is 5 by now, so 1 lies behind it, and a pipe can't go back.
    EXPECT_EQ(Seek(stream, 1, 0), VfilErrorSeekBackwards);
    EXPECT_EQ(Seek(stream, 0, 2), VfilErrorUnknownLength);
    // Skips '5' and '6' by reading them, which makes '7' the next byte.
    EXPECT_EQ(Seek(stream, 2, 1), 0u);
    ASSERT_EQ(ReadRaw(stream, buffer, 1), 1);
    EXPECT_EQ(buffer[0], '7');
    EXPECT_EQ(Seek(stream, 50, 1), VfilErrorSeekPastData);
    EXPECT_EQ(VfilClose(stream), 0);

    // Pointer reads on a pipe take what arrives; a length the source never delivers allocates no
    // more than arrived.
    Pipe second;
    second.Feed("pointer data");
    stream = this->Open(second.ReadPath(), "r");
    ASSERT_NE(stream, nullptr);
    const void* data = ReadAsPointer(stream, 7);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, "pointer", 7), 0);
    // Only the five bytes of " data" are left. The length can't be checked beforehand on a pipe,
    // so memory has to grow with what arrives rather than with what was asked for.
    EXPECT_EQ(ReadAsPointer(stream, 100000000), nullptr);
    EXPECT_LT(MemoryUse(stream, nullptr), 100000);
    EXPECT_EQ(VfilClose(stream), 0);
}

TYPED_TEST(VfilStreamTest, UpdateOnAPipeSpools)
{
    using Offset = TypeParam;
    const std::string bytes = Pattern(40000);  // more than one spool block, within the pipe's buffer
    Pipe pipe;
    pipe.Feed(bytes);
    VfilStream<Offset>* stream = this->Open(pipe.ReadPath(), "r+");
    ASSERT_NE(stream, nullptr);
    // The contents were copied to a seekable place during the open, so the stream no longer counts
    // as sequential and its size is known.
    EXPECT_FALSE(stream->bottom.flags & VfilModeSequential);
    EXPECT_EQ(stream->size, static_cast<Offset>(bytes.size()));
    EXPECT_EQ(Seek(stream, 30000, 0), 0u);
    char c = 0;
    ASSERT_EQ(ReadRaw(stream, &c, 1), 1);
    EXPECT_EQ(c, bytes[30000]);
    ASSERT_EQ(SeekDirect(stream, 0, 0), 0u);
    ASSERT_EQ(WriteRaw(stream, "W", 1), 1);
    ASSERT_EQ(SeekDirect(stream, 0, 0), 0u);
    ASSERT_EQ(ReadRaw(stream, &c, 1), 1);
    EXPECT_EQ(c, 'W');
    EXPECT_EQ(VfilClose(stream), 0);

    Pipe empty;
    // With the write end closed and nothing written, the copy ends at zero bytes, which the open
    // reports as an error of its own.
    empty.CloseWrite();
    EXPECT_EQ(this->Open(empty.ReadPath(), "r+"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorSpoolEmpty);
}

TYPED_TEST(VfilStreamTest, UpdateWriteToAPipeCopiesAtClose)
{
    using Offset = TypeParam;
    Pipe pipe;
    VfilStream<Offset>* stream = this->Open(pipe.WritePath(), "w+");
    ASSERT_NE(stream, nullptr);
    // "w+" needs to seek and a pipe can't, so the stream works on something seekable and remembers
    // the real target here until the close.
    EXPECT_NE(stream->savedTarget, nullptr);
    EXPECT_FALSE(stream->bottom.flags & VfilModeSequential);
    ASSERT_EQ(WriteRaw(stream, "hello world", 11), 11);
    ASSERT_EQ(SeekDirect(stream, 0, 0), 0u);
    ASSERT_EQ(WriteRaw(stream, "J", 1), 1);
    // The stream has its own descriptor, so its copy at close still gets through. If the test kept
    // this end open, Drain would never see the end of the data.
    pipe.CloseWrite();
    EXPECT_EQ(VfilClose(stream), 0);
    EXPECT_EQ(pipe.Drain(), "Jello world");
}

TYPED_TEST(VfilStreamTest, CompressedFilesGoThroughTheFilters)
{
    using Offset = TypeParam;
    // A ".Z" counts when the name ends there or goes on with a mark such as a comma or a dot. A
    // letter after it ("a.Zip"), a small z or a missing dot doesn't ask for compression.
    for (const char* name : {"a.Z", "a.Z,1", "a.Z.b"}) EXPECT_TRUE(VfilNameAsksCompression(name)) << name;
    for (const char* name : {"a.Zip", "a.z", "aZ", "a.ZZ", ""}) EXPECT_FALSE(VfilNameAsksCompression(name)) << name;

    // The long run of one letter makes sure the result gets smaller, which the size check below
    // depends on.
    const std::string bytes = Pattern(200000) + std::string(100000, 'r');
    for (const char* name : {"data.Z", "data.Z,1", "data.Z.b"}) {
        this->WriteThrough(this->At(name), bytes);
        const std::string stored = krztest::ReadWholeFile(this->At(name));
        ASSERT_GE(stored.size(), 2u) << name;
        // 1F 9D is the signature that opens files of the Unix compress format.
        EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0x1F) << name;
        EXPECT_EQ(static_cast<unsigned char>(stored[1]), 0x9D) << name;
        EXPECT_LT(stored.size(), bytes.size());
        VfilStream<Offset>* stream = this->Open(this->At(name), "r");
        ASSERT_NE(stream, nullptr) << name;
        // The data arrives from a filter process through a pipe, so even a regular file can only
        // be read forward here. A plain stream has -1 in filterProcess instead.
        EXPECT_TRUE(stream->bottom.flags & VfilModeSequential);
        EXPECT_GT(stream->filterProcess, 0);
        EXPECT_EQ(this->ReadAll(stream), bytes) << name;
        EXPECT_EQ(VfilClose(stream), 0) << name;
    }
    // Not compressed: the name does not ask for it, and 9D 1F is ordinary data.
    this->WriteThrough(this->At("plain.Zip"), "\x9D\x1Fplain");
    EXPECT_EQ(krztest::ReadWholeFile(this->At("plain.Zip")), "\x9D\x1Fplain");
    VfilStream<Offset>* plain = this->Open(this->At("plain.Zip"), "r");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->filterProcess, -1);
    EXPECT_EQ(this->ReadAll(plain), "\x9D\x1Fplain");
    EXPECT_EQ(VfilClose(plain), 0);

    // A compressed source on a pipe goes through the copying thread; closing early is no error.
    const std::string compressed = krztest::ReadWholeFile(this->At("data.Z"));
    for (bool toTheEnd : {true, false}) {
        Pipe pipe;
        // The compressed data may be more than the pipe's buffer holds, so it has to be written
        // while the stream reads. Feed would block here, since nobody would be reading yet.
        std::thread feeder([&] {
            std::size_t done = 0;
            while (done < compressed.size()) {
                const ssize_t put = ::write(pipe.ends[1], compressed.data() + done, compressed.size() - done);
                // When the reader leaves early the write fails, and the thread has to stop rather
                // than retry.
                if (put <= 0) break;
                done += static_cast<std::size_t>(put);
            }
            pipe.CloseWrite();
        });
        VfilStream<Offset>* stream = this->Open(pipe.ReadPath(), "r");
        ASSERT_NE(stream, nullptr);
        if (toTheEnd) {
            EXPECT_EQ(this->ReadAll(stream), bytes);
        } else {
            char piece[10];
            EXPECT_EQ(ReadRaw(stream, piece, 10), 10);
            EXPECT_EQ(std::string(piece, 10), bytes.substr(0, 10));
        }
        // As long as the test holds a read end, a feeder facing a full pipe gets no error and
        // waits forever. So this end must go before the join.
        pipe.CloseRead();
        EXPECT_EQ(VfilClose(stream), 0);
        feeder.join();
    }
}

TYPED_TEST(VfilStreamTest, AFailingFilterFailsTheClose)
{
    using Offset = TypeParam;
    // The signature is right, so the open succeeds and a filter is started; the FF bytes after it
    // are no valid compressed data. The failure therefore comes up only while the filter is
    // running.
    krztest::WriteWholeFile(this->At("broken"), std::string("\x1F\x9D\x90", 3) + std::string(64, '\xFF'));
    VfilStream<Offset>* stream = this->Open(this->At("broken"), "r");
    ASSERT_NE(stream, nullptr);
    this->ReadAll(stream);
    // Reading simply ended early, so the close is where the caller learns that the data was not
    // complete.
    EXPECT_EQ(VfilClose(stream), -1);
    EXPECT_EQ(VfilLastError(), VfilErrorSystem);
}

TYPED_TEST(VfilStreamTest, AWriteToAGoneReaderIsAnError)
{
    using Offset = TypeParam;
    Pipe pipe;
    VfilStream<Offset>* stream = this->Open(pipe.WritePath(), "w");
    ASSERT_NE(stream, nullptr);
    pipe.CloseRead();
    // Both of the test's ends are gone, which leaves the stream's own write end as the last one on
    // the pipe. It was opened beforehand because its path needs a live descriptor.
    pipe.CloseWrite();
    ASSERT_EQ(WriteRaw(stream, "lost", 4), 4);  // into the write buffer
    // The broken pipe must come back as an error code; the SIGPIPE signal with its default action
    // would end the whole test process.
    EXPECT_EQ(Flush(stream), VfilErrorSystem);
    EXPECT_EQ(errno, EPIPE);
    VfilClose(stream);
}

TYPED_TEST(VfilStreamTest, ObjectSizeAndLevels)
{
    using Offset = TypeParam;
    krztest::WriteWholeFile(this->At("f"), "0123456789");
    // Asks for 64 bytes behind the stream object for the caller's own use; VfilStreamExtra gives
    // their start.
    VfilStream<Offset>* stream = VfilOpenSized<Offset>(this->At("f").c_str(), "r", sizeof(VfilStream<Offset>) + 64);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(VfilStreamExtra(stream), nullptr);
    std::memset(VfilStreamExtra(stream), 0x5A, 64);
    long long bytesUsed = 0;
    MemoryUse(stream, &bytesUsed);
    EXPECT_EQ(bytesUsed, static_cast<long long>(sizeof(VfilStream<Offset>) + 64));
    EXPECT_EQ(static_cast<VfilStreamCommon*>(VfilFindStream(stream->value)), stream);

    stream->bottom.size = 10;
    VfilIffContext<Offset>* level = VfilPushLevel(stream);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(stream->current, level);
    EXPECT_EQ(level->depth, 1);
    // With the size set to 10 by hand and an offset of 0, pushing a level gives 10 + 0 - 4 = 6.
    EXPECT_EQ(stream->bottom.end, 6);  // size + offset - 4
    char buffer[3];
    ASSERT_EQ(ReadRaw(stream, buffer, 3), 3);
    EXPECT_EQ(level->offset, 3);
    VfilPopLevel(stream);
    EXPECT_EQ(stream->current, &stream->bottom);
    // While a level is open the bytes read are counted on it; popping it hands its 3 bytes on to
    // the level below.
    EXPECT_EQ(stream->bottom.count, 3);
    EXPECT_EQ(stream->bottom.offset, 3);
    VfilPushLevel(stream);
    VfilPushLevel(stream);
    EXPECT_EQ(stream->current->depth, 2);
    EXPECT_EQ(VfilClose(stream), 0);  // closing pops them
}

namespace {

int gFinishCalls = 0;

// Stands in for the routine that ends open chunks; the answer 0 reports success, so the close
// isn't failed by it.
unsigned CountFinish(VfilStream8*)
{
    ++gFinishCalls;
    return 0;
}

} // namespace

TEST(VfilStream, ClosingAWriteStreamEndsItsChunks)
{
    const krztest::TemporaryFolder folder("vfilfinish");
    const std::string root = folder.Path();
    const std::string path = root + "/f";
    VfilSetFinishChunks<std::int64_t>(CountFinish);
    gFinishCalls = 0;
    VfilStream8* stream = VfilOpen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(VfilClose(stream), 0);
    EXPECT_EQ(gFinishCalls, 1);
    stream = VfilOpen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    // This way of closing skips the routine, so the count stays at 1.
    EXPECT_EQ(VfilCloseWithoutFinishing(stream), 0);
    EXPECT_EQ(gFinishCalls, 1);
    // The routine is set for the whole process, so it has to be taken out again or later tests
    // would go on calling it.
    VfilSetFinishChunks<std::int64_t>(nullptr);
}

TEST(VfilStream, TheFourByteBuildRefusesPositionsPast31Bits)
{
    const krztest::TemporaryFolder folder("vfilbig");
    const std::string root = folder.Path();
    const std::string big = root + "/big";
    std::FILE* sparse = std::fopen(big.c_str(), "wb");
    ASSERT_NE(sparse, nullptr);
    // Gives the file a length of 3221225479 bytes, beyond the 31-bit limit of 2147483647, without
    // writing any data. The LL matters, since 3 << 30 doesn't fit in an int.
    ASSERT_EQ(::ftruncate(::fileno(sparse), (3LL << 30) + 7), 0);
    std::fclose(sparse);
    EXPECT_EQ(VfilOpen<std::int32_t>(big.c_str(), "r"), nullptr);
    EXPECT_EQ(VfilLastError(), VfilErrorSystem);
    EXPECT_EQ(errno, EOVERFLOW);
    // The 8-byte build takes it.
    VfilStream8* wide = VfilOpen(big.c_str(), "r");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->size, (3LL << 30) + 7);
    EXPECT_EQ(Seek(wide, 0, 2), 0u);
    EXPECT_EQ(VfilClose(wide), 0);

    VfilStream4* narrow = VfilOpen<std::int32_t>((root + "/w").c_str(), "w");
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(SeekDirect(narrow, 0x7FFFFFFE, 0), 0u);
    // Two bytes from 2147483646 would end at 2147483648, one past the largest position. The write
    // is refused as a whole and answers 0, not the one byte that would still fit.
    EXPECT_EQ(WriteRaw(narrow, "ab", 2), 0);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(Seek(narrow, 0x7FFFFFFF, 1), VfilErrorSystem);
    // The refused seek must leave the position as it was, not half moved or wrapped to a negative
    // value.
    EXPECT_EQ(VfilTell(narrow), 0x7FFFFFFE);
    EXPECT_EQ(VfilCloseWithoutFinishing(narrow), 0);
}

TEST(VfilStream, AFullDiskFailsTheClose)
{
    const krztest::TemporaryFolder folder("vfilfull");
    const std::string root = folder.Path();
    const std::string path = root + "/f";
    // The size limit applies to the whole process, so it is set in a child to spare the other
    // tests. The child answers with a text that names the step that failed, or an empty one on
    // success.
    const std::string failure = krztest::KrzRunInChild([&]() -> std::string {
        if (!krztest::KrzSetFileSizeLimit(4096)) return "no limit";
        VfilStream8* stream = VfilOpen(path.c_str(), "w");
        if (!stream) return "not opened";
        const std::string bytes(10000, 'x');
        // All 10000 bytes fit in the write buffer, so the write succeeds in spite of the 4096-byte
        // limit. Only the close sends them to the file, and so it has to report the failure.
        if (WriteRaw(stream, bytes.data(), static_cast<std::int64_t>(bytes.size())) != 10000) return "not buffered";
        if (VfilClose(stream) != -1) return "close answered success";
        if (VfilLastError() != VfilErrorSystem) return "no system error";
        return "";
    });
    EXPECT_EQ(failure, "");
}

TEST(VfilStream, FailedAllocationsReleaseEverything)
{
    const krztest::TemporaryFolder folder("vfilalloc");
    const std::string root = folder.Path();
    const std::string path = root + "/f";
    krztest::WriteWholeFile(path, Pattern(5000));
    // Levels come from a process-wide free list: one made before the runs serves them all.
    VfilStream8* warm = VfilOpen(path.c_str(), "r");
    ASSERT_NE(warm, nullptr);
    VfilPushLevel(warm);
    VfilClose(warm);
    const auto result = krztest::KrzFailEachAllocation([&](int) {
        VfilStream8* stream = VfilOpen(path.c_str(), "r");
        // A null stream is a proper outcome when an allocation fails; what counts is that nothing
        // is left behind.
        if (!stream) return;
        // A failed read is accepted too, but a pointer that does come back must hold the right
        // bytes.
        if (const void* data = ReadAsPointer(stream, 4000)) {
            EXPECT_EQ(std::memcmp(data, Pattern(4000).data(), 4000), 0);
        }
        VfilPushLevel(stream);
        VfilClose(stream);
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    // These tests don't use the fixture and its TearDown check, so the list is checked here: no
    // half-opened stream may stay in it.
    EXPECT_TRUE(VfilListIsEmpty(VfilStreamList()));
}
