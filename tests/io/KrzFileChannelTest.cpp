// Memory and buffered files, the plain and CRC channels, and the array codec.
#include "KrzIOTestUtil.h"

#include "KrzTestAllocHooks.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzStream.h"
#include "io/fieldfile/KrzBufferedFile.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/KrzZlibContext.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// The iterators copy the raw stream buffer up to its end, and the binary mode keeps line ends as
// they are. A path that cannot be opened gives an empty result and no error, so callers compare
// the content or the size.
Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The default open mode empties an existing file first, so the bytes replace the old content. The
// stream is closed when it goes out of scope, so the data has left it when the function returns.
void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// --- Memory file ------------------------------------------------------------------------------

TEST(KrzMemoryFile, WritingPastTheEndGrowsTheBlockExactly)
{
    KrzTestAllocGuard guard;
    // The block comes from the Krz allocator, as does the growth, and growing it may move it. That
    // is why the test later frees the pointer it takes from the file and not this one.
    void* block = KrzCalloc(1, 100);
    KrzMemoryFile file;
    EXPECT_FALSE(file.Attach(nullptr, 0));
    ASSERT_TRUE(file.Attach(block, 100));
    file.Seek(90, 0);
    const Bytes twenty(20, 0xAB);
    // Starting at 90, the first ten bytes overwrite the old end of the block and the other ten lie
    // past it, so the size becomes 90 + 20 = 110 and the position ends there.
    EXPECT_EQ(file.Write(twenty.data(), 20), 20u);
    EXPECT_EQ(file.GetSize(), 110);
    EXPECT_EQ(file.Tell(), 110);
    EXPECT_TRUE(file.AtEnd());

    // A growth that fails writes nothing and keeps the content.
    KrzTestAllocHooks::FailNth(0);
    // The position already equals the size of 110, so none of these bytes fits without growing,
    // and the write is sure to meet the failing allocation.
    EXPECT_EQ(file.Write(twenty.data(), 20), 0u);
    KrzTestAllocHooks::StopFailing();
    EXPECT_EQ(file.GetSize(), 110);

    void* taken = nullptr;
    // The block has to be taken while the file is still attached. From here on the test holds it,
    // and it stays valid across Close until the KrzFree at the end.
    file.GetBuffer(&taken);
    ASSERT_NE(taken, nullptr);
    // Index 109 is the last of the twenty bytes, 90 + 20 - 1. It shows that the refused write did
    // not damage the grown block.
    EXPECT_EQ(static_cast<unsigned char*>(taken)[109], 0xAB);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Write(twenty.data(), 20), 0u);
    EXPECT_FALSE(file.AtEnd());  // a closed file answers false like every other query
    KrzFree(taken);
}

// Formatted text goes through each file's own Write; a text too long for the format buffer is
// refused whole.
TEST(KrzMemoryFile, PrintWritesThroughTheFileAndRefusesOverlongText)
{
    const std::string path = TempPath("print");
    const std::string overlong(20000, 'x');
    {
        KrzBufferedFile buffered;
        // The 64-byte buffer holds the short text easily, so the six characters may stay pending
        // until Close. The disk is therefore read only after the Close below.
        buffered.SetCapacity(64);
        ASSERT_TRUE(buffered.Open(path.c_str(), KrzFile::CreateWriteOnly, true));
        EXPECT_TRUE(buffered.Print("%d-%s;", 12, "ab"));
        // A refusal must leave no part of the text behind: the file compared below holds exactly
        // the six characters of the first Print.
        EXPECT_FALSE(buffered.Print("%s", overlong.c_str()));
        buffered.Close();
    }
    const Bytes onDisk = ReadFileBytes(path);
    EXPECT_EQ(std::string(onDisk.begin(), onDisk.end()), "12-ab;");

    KrzMemoryFile memory;
    EXPECT_FALSE(memory.Print("closed"));
    // Attach needs a real block even for an empty file, since a null pointer with size 0 is
    // refused. One byte is allocated for that, and the size of 0 makes the first Print write at
    // the start.
    ASSERT_TRUE(memory.Attach(KrzMalloc(1), 0));
    EXPECT_TRUE(memory.Print("%.1f|%s", 2.5, "t"));
    EXPECT_FALSE(memory.Print("%s", overlong.c_str()));
    // Only the five characters of "2.5\|t" count; the refused text added nothing to the size.
    EXPECT_EQ(memory.GetSize(), 5);
    void* taken = nullptr;
    memory.GetBuffer(&taken);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(taken), 5), "2.5|t");
    memory.Close();
    KrzFree(taken);
}

// The position is kept within 0 to the size. A seek does not grow the file; only a write does.
TEST(KrzMemoryFile, SeekingPastTheSizeStopsAtTheSize)
{
    unsigned char* block = static_cast<unsigned char*>(KrzMalloc(10));
    KrzMemoryFile file;
    ASSERT_TRUE(file.Attach(block, 10));
    file.Seek(15, 0);
    EXPECT_EQ(file.Tell(), 10);
    unsigned char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    // Origin 2 counts from the end: 10 - 4 = 6.
    file.Seek(-4, 2);
    EXPECT_EQ(file.Tell(), 6);
    // The target is 6 - 100 = -94, which as an unsigned number is far above the size. It therefore
    // meets the same upper limit as a seek that is too long and ends at 10, not at 0.
    file.Seek(-100, 1);  // below the start: positions compare unsigned
    EXPECT_EQ(file.Tell(), 10);
    // A memory file works on an attached block only, so opening by path and truncating answer
    // false, even while a block is attached.
    EXPECT_FALSE(file.Open("x", 1, true));
    EXPECT_FALSE(file.Truncate(0));
    file.Close();
    // The file never grew, so the block was not reallocated and the original pointer is still the
    // right one. Close does not free it.
    KrzFree(block);
}

// The last argument of ReadString picks the unit: false reads a line and keeps its newline, true
// reads a word. A null result means that nothing was left to read, which differs from the empty
// string of a word read that stands on a blank.
TEST(KrzMemoryFile, ReadsLinesAndWords)
{
    const std::string text = "first line\nsecond";
    void* block = KrzMalloc(text.size());
    // No terminating zero is copied, so the last line has to end at the attached size and not at a
    // zero byte.
    std::memcpy(block, text.data(), text.size());
    KrzMemoryFile file;
    ASSERT_TRUE(file.Attach(block, static_cast<std::int64_t>(text.size())));
    char buffer[64];
    EXPECT_STREQ(file.ReadString(buffer, sizeof buffer, false), "first line\n");
    EXPECT_STREQ(file.ReadString(buffer, sizeof buffer, false), "second");
    EXPECT_EQ(file.ReadString(buffer, sizeof buffer, false), nullptr);
    file.Seek(0, 0);
    // A buffer of 4 holds "fir" and the terminator, leaving the position at 3. The word read that
    // follows picks up "st" and stops at the blank at index 5, so a caller looping over words has
    // to step over the blank itself.
    EXPECT_STREQ(file.ReadString(buffer, 4, false), "fir");  // size - 1 bytes at most
    EXPECT_STREQ(file.ReadString(buffer, sizeof buffer, true), "st");  // stops before the blank
    EXPECT_STREQ(file.ReadString(buffer, sizeof buffer, true), "");    // and does not consume it
    file.Close();
    KrzFree(block);
}

// A memory file answers its open mode like any file, and a channel holding it writes.
TEST(KrzMemoryFile, ModeIsTheOpenModeAndChannelsMapIt)
{
    KrzTestAllocGuard guard;
    void* block = KrzMalloc(4);
    KrzMemoryFile file;
    EXPECT_EQ(file.GetMode(), 0);
    ASSERT_TRUE(file.Attach(block, 4));
    EXPECT_EQ(file.GetMode(), KrzFile::CreateReadWrite);
    EXPECT_EQ(file.GetMemoryMode(), KrzFile::CreateReadWrite);
    KrzTokenStream channel;
    ASSERT_TRUE(channel.Attach(&file));
    EXPECT_EQ(channel.GetMode(), KrzTokenStream::WriteMode);
    void* taken = nullptr;
    // The block is taken through the channel before the channel is closed, and is then the test's
    // to free. After the close the file reports mode 0, as it did before Attach.
    channel.TakeMemoryBlock(&taken);
    EXPECT_TRUE(channel.Close());
    EXPECT_EQ(file.GetMode(), 0);
    KrzFree(taken);
}

// Growth past the small sizes is geometric (few reallocations for many writes), yet the block the
// caller takes holds exactly the file's bytes and is exactly that large.
TEST(KrzMemoryFile, GeometricGrowthStillHandsOutAnExactBlock)
{
    KrzTestAllocGuard guard;
    KrzMemoryFile file;
    ASSERT_TRUE(file.Attach(KrzMalloc(1), 0));
    Bytes expected;
    for (int i = 0; i < 20000; ++i) {
        // The first two bytes carry the low and high part of the counter, so a piece that is lost,
        // doubled or moved by a reallocation shows up in the comparison with the expected bytes.
        const unsigned char piece[3] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 7};
        ASSERT_EQ(file.Write(piece, 3), 3u);
        expected.insert(expected.end(), piece, piece + 3);
    }
    EXPECT_EQ(file.GetSize(), 60000);
    EXPECT_LT(guard.Counts().reallocations, 1500);  // exact growth would take 20000
    void* taken = nullptr;
    file.GetBuffer(&taken);
    ASSERT_NE(taken, nullptr);
    // Live bytes equal to the file size mean that the spare room left by the geometric growth is
    // gone once the buffer has been handed out. The vector with the expected bytes holds as many
    // again and is not in this count.
    EXPECT_EQ(guard.Counts().liveBytes, 60000);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), static_cast<unsigned char*>(taken)));
    // Writing on after the block was taken still works from the exact block.
    file.Seek(0, 2);
    ASSERT_EQ(file.Write(expected.data(), 5), 5u);
    // The five new bytes did not fit the exact block, so it had to grow and may have moved. The
    // pointer is fetched again, and only this latest one may be freed.
    file.GetBuffer(&taken);
    EXPECT_EQ(file.GetSize(), 60005);
    EXPECT_EQ(guard.Counts().liveBytes, 60005);
    file.Close();
    KrzFree(taken);
}

// --- Buffered file ----------------------------------------------------------------------------

TEST(KrzBufferedFile, CapacityRule)
{
    const std::string path = TempPath("capacity");
    // Each pair is the capacity asked for and the one in force after Open. Zero picks 8192, values
    // such as 100 and 32768 are used as they are, and 65536 becomes 33554432, which is 512 times
    // as much.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {8192, 8192}, {0, 8192}, {32768, 32768}, {65536, 33554432}, {100, 100}};
    for (const auto& [asked, expected] : cases) {
        KrzBufferedFile file;
        // The capacity is set before Open, here and in the other tests that choose one, and is
        // checked only once the file is open.
        file.SetCapacity(asked);
        ASSERT_TRUE(file.Open(path.c_str(), KrzFile::CreateWriteOnly, false));
        EXPECT_EQ(file.GetCapacity(), expected) << asked;
        file.Close();
    }
    KrzBufferedFile file;
    EXPECT_FALSE(file.Open((path + ".missing").c_str(), KrzFile::ReadOnly, true));
    EXPECT_FALSE(file.Open(path.c_str(), 0, true));
    // The loop has left a file at this path, so Append is refused for the mode itself and not
    // because the file is absent.
    EXPECT_FALSE(file.Open(path.c_str(), KrzFile::Append, true));
    std::remove(path.c_str());
}

TEST(KrzBufferedFile, OverwritingInsideTheBuffer)
{
    const std::string path = TempPath("overwrite");
    KrzBufferedFile file;
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::CreateReadWrite, true));
    const unsigned char ten[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(file.Write(ten, 10), 10u);
    // Origin 1 counts from the current position: 10 - 5 = 5, still among the pending bytes.
    file.Seek(-5, 1);
    EXPECT_EQ(file.Tell(), 5);
    const unsigned char two[] = {0xA0, 0xA1};
    file.Write(two, 2);
    // After the patch the position is 7 while ten bytes are pending. Close has to write all ten,
    // or 7, 8 and 9 would be missing from the file.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFileBytes(path), (Bytes{0, 1, 2, 3, 4, 0xA0, 0xA1, 7, 8, 9}));
    std::remove(path.c_str());
}

TEST(KrzBufferedFile, WritesOfEverySizeAndSeeksReachTheDiskInOrder)
{
    const std::string path = TempPath("sizes");
    Bytes expected;
    {
        KrzBufferedFile file;
        file.SetCapacity(64);
        ASSERT_TRUE(file.Open(path.c_str(), KrzFile::CreateWriteOnly, true));
        // The sizes sit around the capacity of 64: 1 and 63 fill the buffer exactly, 64 is one
        // whole buffer, 65 is one byte more, and 200 and 128 span several. Small writes in between
        // check that pending bytes go out before larger ones. Together they make 531 bytes.
        for (int size : {1, 63, 64, 65, 200, 3, 128, 7}) {
            Bytes piece(static_cast<std::size_t>(size));
            // Each piece starts from its own size, so neighbouring pieces differ and a wrong order
            // cannot pass unnoticed.
            for (int i = 0; i < size; ++i) piece[static_cast<std::size_t>(i)] = static_cast<unsigned char>(size + i);
            EXPECT_EQ(file.Write(piece.data(), piece.size()), piece.size());
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        // Tell counts the bytes still waiting in the buffer, not just those already on disk.
        EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(expected.size()));
        // Patch a header-like word far behind the buffer, then go on at the end.
        const unsigned char word[] = {0xDE, 0xAD};
        file.Seek(2, 0);
        file.Write(word, 2);
        expected[2] = 0xDE;
        expected[3] = 0xAD;
        // The end must be found with the patch possibly still pending, and the last byte has to
        // land at offset 531, not behind the patched word.
        file.Seek(0, 2);
        file.Write(word, 1);
        expected.push_back(0xDE);
        file.Close();
    }
    EXPECT_EQ(ReadFileBytes(path), expected);

    // Reading back in pieces of every size, with seeks inside and outside the buffer.
    KrzBufferedFile file;
    file.SetCapacity(64);
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::ReadWrite, true));  // opened read-only
    EXPECT_EQ(file.GetMode(), KrzFile::ReadOnly);
    Bytes got;
    // The first five reads take 238 bytes, so the last one asks for 500 and gets the 294 left of
    // 532. The piece is cut down to the count returned before it is appended.
    for (int size : {3, 70, 1, 64, 100, 500}) {
        Bytes piece(static_cast<std::size_t>(size));
        piece.resize(file.Read(piece.data(), piece.size()));
        got.insert(got.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(file.AtEnd());
    file.Seek(100, 0);
    unsigned char byte = 0;
    ASSERT_EQ(file.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, expected[100]);
    EXPECT_EQ(file.Tell(), 101);
    file.Close();
    std::remove(path.c_str());
}

TEST(KrzBufferedFile, SeekInsideTheReadBufferDoesNotTouchTheDisk)
{
    const std::string path = TempPath("seek");
    WriteFileBytes(path, Bytes{10, 11, 12, 13, 14});
    KrzBufferedFile file;
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::ReadOnly, true));
    unsigned char bytes[3];
    // Only three bytes are asked for, but the buffer takes in more of the small file, so the seek
    // and the read below can do without the disk.
    ASSERT_EQ(file.Read(bytes, 3), 3u);
    // Change the file behind the buffer's back: a read served from the buffer cannot see it.
    WriteFileBytes(path, Bytes{0, 0, 0, 0, 0});
    // Offset 1 lies inside the buffered bytes. A seek that dropped the buffer would make the next
    // read return the zeros now on disk instead of 11 and 12.
    file.Seek(1, 0);
    ASSERT_EQ(file.Read(bytes, 2), 2u);
    EXPECT_EQ(bytes[0], 11);
    EXPECT_EQ(bytes[1], 12);
    file.Close();
    std::remove(path.c_str());
}

TEST(KrzBufferedFile, ReadingBackWhileWritingKeepsPendingBytes)
{
    const std::string path = TempPath("readback");
    KrzBufferedFile file;
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::CreateReadWrite, true));
    const unsigned char data[] = {1, 2, 3, 4, 5, 6};
    file.Write(data, 6);
    file.Seek(2, 0);
    unsigned char two[2] = {};
    // The six bytes may still be pending, and the read has to see them: from offset 2 it gets 3
    // and 4 and leaves the position at 4.
    ASSERT_EQ(file.Read(two, 2), 2u);
    EXPECT_EQ(two[0], 3);
    EXPECT_EQ(file.Tell(), 4);
    // This write belongs at offset 4, where the read stopped, and replaces the 5 with a 1. The 6
    // behind it has to survive the switch back to writing.
    file.Write(data, 1);
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), (Bytes{1, 2, 3, 4, 1, 6}));
    std::remove(path.c_str());
}

// Switching from writing to reading goes through a flush and a seek: no written byte is lost,
// whatever the size of the pending and of the direct writes.
TEST(KrzBufferedFile, ReadAfterWriteLosesNoByte)
{
    // Each open mode is paired with a count that stays within the default buffer of 8192 bytes
    // (100) and one that does not (15348).
    struct Case {
        int mode;
        std::size_t written;
    };
    for (const Case c : {Case{KrzFile::CreateReadWrite, 100}, Case{KrzFile::CreateReadWrite, 15348},
                         Case{KrzFile::CreateWriteOnly, 100}, Case{KrzFile::CreateWriteOnly, 15348}}) {
        const std::string path = TempPath("switch");
        Bytes data(c.written);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13);
        KrzBufferedFile file;
        ASSERT_TRUE(file.Open(path.c_str(), c.mode, true));
        ASSERT_EQ(file.Write(data.data(), data.size()), data.size());
        Bytes sink(5000);
        // The position is at the end, so a readable file has nothing to give, and a write-only
        // file cannot be read. Both answer 0, and the position must not move.
        EXPECT_EQ(file.Read(sink.data(), sink.size()), 0u) << c.mode << " " << c.written;
        EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(c.written));
        // Writing goes on where the read left the file.
        ASSERT_EQ(file.Write(data.data(), 10), 10u);
        EXPECT_TRUE(file.Close());
        Bytes expected = data;
        expected.insert(expected.end(), data.begin(), data.begin() + 10);
        EXPECT_EQ(ReadFileBytes(path), expected) << c.mode << " " << c.written;
        std::remove(path.c_str());
    }
}

// A read too large for the buffer bypasses it and drops it: a later seek into the old window
// reads the file, not the stale bytes of another offset.
TEST(KrzBufferedFile, ReadBypassingTheBufferDropsIt)
{
    const std::string path = TempPath("bypass");
    Bytes data(30000);
    // i * 7 alone repeats every 256 bytes; adding i >> 8 shifts each block of 256 by one, so that
    // bytes taken from a wrong offset do not match.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    WriteFileBytes(path, data);
    KrzBufferedFile file;
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::ReadOnly, true));
    Bytes piece(10000);
    ASSERT_EQ(file.Read(piece.data(), 100), 100u);
    ASSERT_EQ(file.Read(piece.data(), 8092), 8092u);  // ends exactly at the buffer's end
    // These 10000 bytes exceed the buffer and cover offsets 8192 to 18191, while the buffer still
    // holds 0 to 8191.
    ASSERT_EQ(file.Read(piece.data(), 10000), 10000u);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + 8192));
    // If the old buffer were taken to end at the current position of 18192, offset 12000 would
    // seem to lie inside it, and the read would return bytes from near the start of the file.
    file.Seek(12000, 0);
    unsigned char four[4] = {};
    ASSERT_EQ(file.Read(four, 4), 4u);
    EXPECT_EQ(file.Tell(), 12004);
    EXPECT_TRUE(std::equal(four, four + 4, data.begin() + 12000));
    file.Close();
    std::remove(path.c_str());
}

// Asking a read channel for its end (a seek to the end and back) keeps the read buffer, and a
// channel being written reports the end it has grown to.
TEST(KrzBufferedFile, FindingTheEndKeepsTheReadBufferAndFollowsWrites)
{
    const std::string path = TempPath("end");
    WriteFileBytes(path, Bytes{10, 11, 12, 13, 14});
    {
        KrzTokenStream channel;
        ASSERT_TRUE(channel.Open(path.c_str(), KrzFile::ReadOnly, true, 8));
        unsigned char bytes[3];
        ASSERT_EQ(channel.Read(bytes, 3), 3);
        // The end query has to put the position back: three bytes have been read, and Tell must
        // still answer 3 afterwards.
        EXPECT_EQ(channel.GetEndPosition(), 5);
        EXPECT_EQ(channel.Tell(), 3);
        WriteFileBytes(path, Bytes{0, 0, 0, 0, 0});  // behind the buffer's back
        ASSERT_EQ(channel.Seek(1, 0), 0);
        ASSERT_EQ(channel.Read(bytes, 2), 2);
        EXPECT_EQ(bytes[0], 11);  // served from the buffer that the end query kept
        EXPECT_EQ(bytes[1], 12);
        channel.Seek(0, 2);
        EXPECT_EQ(channel.Tell(), 5);
        EXPECT_EQ(channel.Read(bytes, 1), 0);
        channel.Close();
    }
    // Cache size 8 gives a buffered file and 0 a plain one; the end position has to come out the
    // same for both.
    for (int cache : {8, 0}) {
        KrzTokenStream channel;
        ASSERT_TRUE(channel.Open(path.c_str(), KrzFile::CreateReadWrite, true, cache));
        const Bytes hundred(100, 0x5A);
        channel.Write(hundred.data(), 100);
        EXPECT_EQ(channel.GetEndPosition(), 100) << cache;
        channel.Seek(40, 0);
        // Writing 100 bytes from offset 40 overwrites 60 and adds 40, so the end moves from 100 to
        // 140.
        channel.Write(hundred.data(), 100);
        EXPECT_EQ(channel.GetEndPosition(), 140) << cache;
        EXPECT_EQ(channel.Tell(), 140) << cache;
        EXPECT_TRUE(channel.Close());
        EXPECT_EQ(ReadFileBytes(path).size(), 140u) << cache;
    }
    std::remove(path.c_str());
}

// A file that cannot take the bytes: the writes latch the failure and return short counts, the
// field stream reports it, and closing the channel answers false.
TEST(KrzBufferedFile, WritesToAFullDeviceFailAndCloseSaysSo)
{
    // On Linux, /dev/full can be opened but fails each write as if the disk were full. Other
    // systems do not have it, so the test is skipped there.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::vector<double> doubles(200, 0.5);
    for (bool withArrays : {true, false}) {
        KrzTokenStream channel;
        ASSERT_TRUE(channel.Open("/dev/full", KrzFile::CreateWriteOnly, true, 8));
        KrzStatus status;
        KrzFieldStream64 stream(&status);
        stream.SetChannel(&channel);
        stream.SetVersion7Mode(true);
        stream.ResetRecordState();
        for (int i = 0; i < 100; ++i) {
            stream.BeginField("Field");
            stream.PutInt32Value(i);
            // 200 doubles of 8 bytes are 1600 bytes a field, or 160000 over the hundred fields,
            // far more than the buffer of 8192. Writes therefore reach the device, and fail, while
            // the fields are still being written.
            if (withArrays) stream.PutDoubleArray(static_cast<std::int32_t>(doubles.size()), doubles.data());
            stream.EndField();
        }
        stream.WriteNullRecord();
        // 100 small fields never leave the buffer before the close; 160 KB of arrays do.
        EXPECT_EQ(status.code != KrzStatusCode::Success, withArrays);
        // Without arrays the status is still Success at this point, and the flush inside Close is
        // the first step to touch the device. A caller that ignores the result of Close would take
        // the file for complete.
        EXPECT_FALSE(channel.Close()) << withArrays;
    }
    KrzBufferedFile file;
    ASSERT_TRUE(file.Open("/dev/full", KrzFile::CreateWriteOnly, true));
    const Bytes big(20000, 1);
    // 20000 bytes do not fit the default buffer, so the failure shows in the count of this very
    // call and not only at the close.
    EXPECT_LT(file.Write(big.data(), big.size()), big.size());
    EXPECT_TRUE(file.HasWriteFailed());
    // Ten bytes would fit the buffer, yet the answer is 0: after one failure nothing more is
    // accepted, so no later data can follow a gap.
    EXPECT_EQ(file.Write(big.data(), 10), 0u);  // latched
    EXPECT_FALSE(file.Close());
}

// --- Channels ---------------------------------------------------------------------------------

TEST(KrzTokenStream, OpenPicksTheFileKindByCacheSize)
{
    const std::string path = TempPath("channel");
    KrzTokenStream channel;
    ASSERT_TRUE(channel.Open(path.c_str(), KrzFile::CreateWriteOnly, true, 8));
    // The file kind is visible only through its dynamic type. Cache size 8 gives a buffered file
    // of 8192 bytes, while 0 gives one that is not a KrzBufferedFile.
    auto* buffered = dynamic_cast<KrzBufferedFile*>(channel.GetFile());
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(buffered->GetCapacity(), 8192);
    EXPECT_EQ(channel.GetMode(), KrzTokenStream::WriteMode);
    channel.Close();
    EXPECT_EQ(channel.GetMode(), KrzTokenStream::Closed);
    ASSERT_TRUE(channel.Open(path.c_str(), KrzFile::ReadOnly, true, 0));
    EXPECT_EQ(dynamic_cast<KrzBufferedFile*>(channel.GetFile()), nullptr);
    EXPECT_EQ(channel.GetMode(), KrzTokenStream::ReadMode);
    channel.Close();
    // A failed Open leaves the channel closed, so that GetMode does not report the mode that was
    // asked for.
    EXPECT_FALSE(channel.Open((path + ".missing").c_str(), KrzFile::ReadOnly, true, 8));
    EXPECT_EQ(channel.GetMode(), KrzTokenStream::Closed);
    std::remove(path.c_str());
}

TEST(KrzTokenStream, CallerStreamsAndAttachedFiles)
{
    KrzStdioStream stream;
    KrzTokenStream channel;
    ASSERT_TRUE(channel.OpenStream(&stream, nullptr, "wb"));
    EXPECT_EQ(channel.GetMode(), KrzTokenStream::StreamWriteMode);
    EXPECT_EQ(channel.Write("abc", 3), 3);
    // The write mode of a caller's stream still allows seeking back and reading what was written.
    channel.Seek(0, 0);
    char text[4] = {};
    EXPECT_EQ(channel.Read(text, 3), 3);
    EXPECT_STREQ(text, "abc");
    channel.Close();
    // Closing the channel did not end the caller's stream: it can be opened again through the same
    // channel, and the test releases it itself when done.
    ASSERT_TRUE(channel.OpenStream(&stream, nullptr, "rb"));
    EXPECT_EQ(channel.GetMode(), KrzTokenStream::ReadMode);
    channel.Close();
    stream.Release();

    const std::string path = TempPath("attach");
    KrzFile file;
    ASSERT_TRUE(file.Open(path.c_str(), KrzFile::CreateWriteOnly, true));
    {
        KrzTokenStream attached;
        // The channel is not closed explicitly; it goes out of scope at the end of the block, and
        // its destructor must leave the attached file open.
        ASSERT_TRUE(attached.Attach(&file));
        EXPECT_EQ(attached.GetMode(), KrzTokenStream::WriteMode);
        EXPECT_TRUE(attached.IsOpen());
    }
    // The channel did not own the file: it is still open and usable.
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Write("x", 1), 1u);
    file.Close();
    std::remove(path.c_str());
}

TEST(KrzTokenStream, StackedChannelReportsTheBottomFile)
{
    const std::string path = TempPath("stacked");
    // The bottom channel is created with KrzIONew and not freed here, because the true passed to
    // the top channel hands it over. Closing the top also closes the bottom, so the file can be
    // read back afterwards.
    auto* bottom = detail::KrzIONew<KrzTokenStream>();
    ASSERT_TRUE(bottom->Open(path.c_str(), KrzFile::CreateReadWrite, true, 0));
    KrzTokenStream top(0, bottom, KrzTokenStream::WriteMode, true);
    EXPECT_TRUE(top.IsOpen());
    EXPECT_EQ(std::string(top.GetName()), path);
    EXPECT_EQ(top.GetError(), 0);
    EXPECT_TRUE(top.Print("%d-%s", 12, "ab"));
    EXPECT_EQ(top.Tell(), 5);
    top.Close();
    EXPECT_FALSE(top.IsOpen());
    EXPECT_FALSE(top.Print("x"));
    EXPECT_EQ(ReadFileBytes(path), (Bytes{'1', '2', '-', 'a', 'b'}));
    std::remove(path.c_str());
}

TEST(KrzTokenStream, CrcVectors)
{
    const std::string check = "123456789";
    KrzTokenStreamDerived crc;
    // CRC-32/BZIP2 of the check text is 0xFC891918: the register before the final complement.
    EXPECT_EQ(~crc.Update(0xFFFFFFFFu, check.data(), 9), 0xFC891918u);
    // No input leaves the register as it was, and the complement of 0xFFFFFFFF is 0.
    EXPECT_EQ(~crc.Update(0xFFFFFFFFu, "", 0), 0u);
    // Eight bytes a step must agree with one byte a step, from any register, at every length.
    std::vector<unsigned char> bytes(131);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    // Lengths 0 to 131 cover each remainder of a division by eight, with up to sixteen full steps
    // before it, so both the wide loop and the leftover bytes are compared.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        std::uint32_t stepwise = 0x12345678u;
        for (std::size_t i = 0; i < length; ++i) stepwise = crc.Update(stepwise, &bytes[i], 1);
        ASSERT_EQ(crc.Update(0x12345678u, bytes.data(), static_cast<std::int64_t>(length)), stepwise) << length;
    }

    KrzByteBuilder file;
    // The checksum 0xFC891918 is stored with its highest byte first. Running the register on over
    // these four bytes brings it to a fixed residue, which lets the verifier check a file without
    // knowing where the data ends.
    file.Text(check).U8(0xFC).U8(0x89).U8(0x19).U8(0x18);
    KrzMemoryChannel inner(file.Get());
    // The last argument is false because the inner channel belongs to the KrzMemoryChannel object;
    // the verifier must not free it.
    KrzTokenStreamDerived verifier(0, inner.get(), KrzTokenStream::ReadMode, false);
    EXPECT_EQ(verifier.ComputeRegister(), KrzTokenStreamDerived::kResidue);
    EXPECT_TRUE(verifier.VerifyChecksum());
    for (std::size_t i = 0; i < file.Size(); ++i) {
        Bytes changed = file.Get();
        // One bit is flipped in each of the 13 bytes in turn, the four checksum bytes included. A
        // CRC detects any single flipped bit.
        changed[i] ^= 0x04;
        KrzMemoryChannel bad(changed);
        KrzTokenStreamDerived badVerifier(0, bad.get(), KrzTokenStream::ReadMode, false);
        EXPECT_FALSE(badVerifier.VerifyChecksum()) << i;
    }
}

TEST(KrzTokenStream, ClosingAWritingCrcChannelAppendsAVerifyingChecksum)
{
    const std::string path = TempPath("crc");
    {
        auto* bottom = detail::KrzIONew<KrzTokenStream>();
        ASSERT_TRUE(bottom->Open(path.c_str(), KrzFile::CreateReadWrite, true, 8));
        KrzTokenStreamDerived writer(0, bottom, KrzTokenStream::WriteMode, true);
        const std::string body(10000, 'q');
        writer.Write(body.data(), static_cast<std::int64_t>(body.size()));
        // Close appends the checksum and also closes the bottom channel, which gets the remaining
        // buffered bytes to disk. The file then holds the 10000 body bytes and 4 more.
        writer.Close();
    }
    EXPECT_EQ(ReadFileBytes(path).size(), 10004u);
    auto* bottom = detail::KrzIONew<KrzTokenStream>();
    ASSERT_TRUE(bottom->Open(path.c_str(), KrzFile::ReadOnly, true, 8));
    KrzTokenStreamDerived reader(0, bottom, KrzTokenStream::ReadMode, true);
    EXPECT_TRUE(reader.VerifyChecksum());
    reader.Close();
    std::remove(path.c_str());
}

// --- Array codec ------------------------------------------------------------------------------

struct CollectSink : KrzArrayCodec {
    Bytes bytes;
    // The return value is the number of bytes accepted. Returning the full count keeps the deflate
    // going; a smaller count is a refusal, as the sinks further down show.
    std::int64_t Put(const void* data, std::int64_t count) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }
};

TEST(KrzZlibContext, DeflateAndInflateRoundTrip)
{
    KrzTestAllocGuard guard;
    Bytes data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * i) >> 3);
    CollectSink compressed;
    KrzZlibContext* handle = nullptr;
    // The input is described as 10000 items of one byte, and the stride of 0 means that they are
    // packed. The handle starts null, and Release sets it back to null, so the same variable
    // serves the next call.
    const std::int64_t written = KrzZlibContext::DeflateAll(handle, &compressed, data.data(), 10000, 1, 0, 1);
    KrzZlibContext::Release(handle);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(written, static_cast<std::int64_t>(compressed.bytes.size()));
    ASSERT_GT(written, 0);

    struct Case {
        std::int64_t capacity;
        bool ok;
    };
    // The target is exactly large enough, one byte too small, or ten bytes too large. Only the
    // short one fails, and spare room is no error.
    for (const Case c : {Case{10000, true}, Case{9999, false}, Case{10010, true}}) {
        Bytes target(static_cast<std::size_t>(c.capacity), 0x77);
        KrzArrayInflater sink(target.data(), c.capacity);
        const std::int64_t consumed = KrzZlibContext::InflateAll(handle, &sink, compressed.bytes.data(), written);
        KrzZlibContext::Release(handle);
        EXPECT_EQ(consumed == written, c.ok) << c.capacity;
        if (!c.ok) continue;
        EXPECT_EQ(sink.GetFilled(), 10000);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), target.begin()));
        if (c.capacity > 10000) {
            EXPECT_EQ(target[10000], 0x77);  // the tail stays untouched
        }
    }
    // A truncated stream fails in strict mode.
    Bytes target(10000);
    KrzArrayInflater sink(target.data(), 10000);
    // Without its last 4 bytes the stream never reaches its end. The target has room for all the
    // data, so the negative result comes from the cut alone.
    EXPECT_LT(KrzZlibContext::InflateAll(handle, &sink, compressed.bytes.data(), written - 4), 0);
    KrzZlibContext::Release(handle);
}

TEST(KrzZlibContext, StridedItemsCompressLikePackedOnes)
{
    for (const int itemSize : {12, 1500}) {
        const int count = 300;
        // A gap of 28 bytes follows each item, giving strides of 40 and 1528.
        const int stride = itemSize + 28;
        Bytes packed(static_cast<std::size_t>(count * itemSize));
        // The gaps hold 0xCC, so a gap byte fed to the deflate would change its output.
        Bytes strided(static_cast<std::size_t>(count * stride), 0xCC);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < itemSize; ++j) {
                const auto v = static_cast<unsigned char>(i * 7 + j);
                packed[static_cast<std::size_t>(i * itemSize + j)] = v;
                strided[static_cast<std::size_t>(i * stride + j)] = v;
            }
        CollectSink a, b;
        KrzZlibContext* handle = nullptr;
        KrzZlibContext::DeflateAll(handle, &a, packed.data(), count, itemSize, 0, 1);
        KrzZlibContext::Release(handle);
        KrzZlibContext::DeflateAll(handle, &b, strided.data(), count, itemSize, stride, 1);
        KrzZlibContext::Release(handle);
        // The compressed bytes themselves must match, which is stricter than a round trip: the way
        // strided items are collected may not influence the stream.
        EXPECT_EQ(a.bytes, b.bytes) << itemSize;
    }
}

TEST(KrzZlibContext, LevelAndWorthRules)
{
    KrzZlibContext* handle = nullptr;
    // A level out of range is not clamped to the nearest end: both 12 and -1 leave the level at 3,
    // while 9 is accepted.
    KrzZlibContext::SetLevel(handle, 12);
    EXPECT_EQ(KrzZlibContext::Get(handle)->GetLevel(), 3);
    KrzZlibContext::SetLevel(handle, -1);
    EXPECT_EQ(KrzZlibContext::Get(handle)->GetLevel(), 3);
    KrzZlibContext::SetLevel(handle, 9);
    EXPECT_EQ(KrzZlibContext::Get(handle)->GetLevel(), 9);
    // The limit applies to count times item size: 1023 bytes are too few, while 1024 single bytes
    // or 128 items of 8 are enough. The data pointer is null, so the answer here rests on the
    // sizes alone.
    EXPECT_FALSE(KrzZlibContext::WorthCompressing(handle, nullptr, 1023, 1, 1));
    EXPECT_TRUE(KrzZlibContext::WorthCompressing(handle, nullptr, 1024, 1, 1));
    EXPECT_TRUE(KrzZlibContext::WorthCompressing(handle, nullptr, 128, 8, 1));
    // One stream of each kind at a time.
    KrzZlibContext::Stream* stream = KrzZlibContext::BeginDeflate(handle);
    ASSERT_NE(stream, nullptr);
    // A second deflate is refused with null while the first is running, but an inflate may run
    // beside it.
    EXPECT_EQ(KrzZlibContext::BeginDeflate(handle), nullptr);
    EXPECT_NE(KrzZlibContext::BeginInflate(handle), nullptr);
    KrzZlibContext::Release(handle);  // ends both running streams
}

TEST(KrzZlibContext, ShortWritingSinkFailsTheDeflate)
{
    struct ShortSink : KrzArrayCodec {
        // No call is ever accepted in full: a count of 10 gets 9 and a count of 1 gets 0.
        std::int64_t Put(const void*, std::int64_t count) override { return count > 1 ? count - 1 : 0; }
    } sink;
    Bytes data(5000, 3);
    KrzZlibContext* handle = nullptr;
    EXPECT_LT(KrzZlibContext::DeflateAll(handle, &sink, data.data(), 5000, 1, 0, 1), 0);
    KrzZlibContext::Release(handle);
}

// A sink that refuses bytes fails the deflate even when it took none in the failing step: the
// result is never the positive count of a stream that cannot inflate.
TEST(KrzZlibContext, RefusalWithNothingTakenIsStillAFailure)
{
    struct LimitedSink : KrzArrayCodec {
        explicit LimitedSink(std::int64_t room) : room(room) {}
        std::int64_t Put(const void*, std::int64_t count) override
        {
            // The sink takes what fits and lowers its room by that much, so once it is full each
            // further call takes 0 bytes.
            const std::int64_t taken = count < room ? count : room;
            room -= taken;
            return taken;
        }
        std::int64_t room;
    };
    for (std::int64_t room : {0, 1, 2, 3}) {
        LimitedSink sink(room);
        KrzZlibContext* handle = nullptr;
        const std::int64_t result = KrzZlibContext::DeflateAll(handle, &sink, "abc", 3, 1, 0, 1);
        // The failure has to be asked for before Release, which resets the handle. With no room at
        // all the result is 0, so the sign alone cannot tell a failure.
        EXPECT_TRUE(KrzZlibContext::DeflateFailed(handle)) << room;
        KrzZlibContext::Release(handle);
        EXPECT_LE(result, 0) << room;
        // The room used up is the number of bytes taken: a sink with room for 2 ends at 0, and the
        // result is -2.
        EXPECT_EQ(-result, room - sink.room) << room;  // minus the bytes taken
    }
}

} // namespace
