/*
 * Tests the byte streams that carry SFF data: plain files, inflating from a source and deflating
 * into a target. The inflating tests compress a known pattern in memory, damage or extend it where
 * needed, wrap it in an input source and compare what comes out. The deflating tests send the
 * pattern through a real file and back, or into a target that refuses it. A read of 0 can mean the
 * end or a failure, and failed() tells the two apart. init() has to come before reading, and
 * finish() before the target file is closed.
 */
#include "SffTestBytes.h"

#include "../foundation/KrzFoundationTestDir.h"

#include "sff/sff_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

namespace {

using sfftest::Bytes;
using sfftest::MemoryInput;

// The i * 7 part repeats every 256 bytes, and i >> 9 alters it every 512, so data from the wrong
// place shows up in a comparison: byte 0 is 0, byte 512 is 0 ^ 1 = 1.
Bytes Counting(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    return bytes;
}

// Collects pieces until a read gives 0. A broken stream ends the loop in the same way, so callers
// that care have to ask failed() afterwards.
Bytes ReadAll(sff_input_stream& stream, std::size_t perCall)
{
    Bytes out;
    Bytes buffer(perCall);
    while (const std::uint64_t got = stream.read(buffer.data(), perCall)) out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    return out;
}

TEST(SffFileInput, ClosedEmptyNullAndLongPaths)
{
    sff_file_is closed;
    std::uint8_t buffer[10];
    EXPECT_EQ(closed.read(buffer, 10), 0u);
    EXPECT_FALSE(closed.rewind());
    EXPECT_FALSE(closed.open(""));
    EXPECT_FALSE(closed.open(nullptr));
    EXPECT_FALSE(closed.open("/no/such/folder/model.sff"));
    EXPECT_FALSE(closed.is_open());

    // A path of 300 characters, folders and all, opens as it is.
    krztest::KrzTempDir dir;
    // Each round adds 41 characters, so a short temporary path ends up 250 to 290 long. After the
    // slash at least 300 - 291 - 4 = 5 letters are left for the file name.
    std::string folder = dir.Path();
    while (folder.size() < 250) folder += "/" + std::string(40, 'd');
    std::filesystem::create_directories(folder);
    std::string path = folder + "/";
    path += std::string(300 - path.size() - 4, 'm') + ".sff";
    ASSERT_EQ(path.size(), 300u);
    {
        sff_file_os out;
        ASSERT_TRUE(out.open(path.c_str()));
        ASSERT_TRUE(out.write("SFF0abc", 7));
        ASSERT_TRUE(out.close());
    }
    sff_file_is file;
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_FALSE(file.open(path.c_str()));  // opened once; the first file stays open
    // A null destination must not use up content: the next read still gets all 7 bytes.
    EXPECT_EQ(file.read(nullptr, 4), 0u);
    EXPECT_EQ(file.read(buffer, 10), 7u);
    EXPECT_EQ(std::string(buffer, buffer + 7), "SFF0abc");
    EXPECT_EQ(file.read(buffer, 10), 0u);
    ASSERT_TRUE(file.rewind());
    EXPECT_EQ(file.read(buffer, 4), 4u);
    // A file stream has no whole content to offer, so its users have to fall back on read().
    std::uint64_t size = 1;
    EXPECT_EQ(file.data(size), nullptr);
}

// Inflating over a source that offers its whole content and over one that gives 7 bytes a call.
class InflatingStream : public ::testing::TestWithParam<bool> {
protected:
    // The 7 limits read() only; when the parameter is true, data() hands over everything at once.
    MemoryInput Source(const Bytes& bytes) const { return MemoryInput(bytes, GetParam(), 7); }
};

TEST_P(InflatingStream, StrayBytesAfterTheStreamAreNotData)
{
    const Bytes body = Counting(5000);
    Bytes compressed = sfftest::Deflate(body);
    // These bytes follow the Adler-32 trailer, so inflating has to stop at the zlib stream's own
    // end, not at the end of its source.
    for (int i = 0; i < 100; ++i) compressed.push_back(static_cast<std::uint8_t>(i));
    MemoryInput source = Source(compressed);
    inflating_input_stream inflating;
    ASSERT_TRUE(inflating.init(&source));
    EXPECT_EQ(ReadAll(inflating, 333), body);
    EXPECT_FALSE(inflating.failed());
    std::uint8_t byte;
    EXPECT_EQ(inflating.read(&byte, 1), 0u);
}

TEST_P(InflatingStream, OneLargeReadSpansOutputBuffers)
{
    const Bytes body = Counting(300000);
    MemoryInput source = Source(sfftest::Deflate(body, 1));
    inflating_input_stream inflating;
    ASSERT_TRUE(inflating.init(&source));
    Bytes out(100000);
    ASSERT_EQ(inflating.read(out.data(), out.size()), 100000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), body.begin()));
    ASSERT_EQ(inflating.read(out.data(), out.size()), 100000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), body.begin() + 100000));
    Bytes rest(200000);
    // Two reads took 200000 of the 300000 bytes, so this request comes back short with the last
    // 100000.
    EXPECT_EQ(inflating.read(rest.data(), rest.size()), 100000u);
    EXPECT_FALSE(inflating.failed());
}

TEST_P(InflatingStream, DamagedOrCutStreamsFailInsteadOfEnding)
{
    const Bytes body = Counting(20000);
    const Bytes compressed = sfftest::Deflate(body);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The whole body can still be decoded here; only the missing checksum makes it a failure.
    Bytes noTrailer(compressed.begin(), compressed.end() - 4);
    Bytes halfway(compressed.begin(), compressed.begin() + compressed.size() / 2);
    // Bytes 0 and 1 are the zlib header, so index 2 is the first deflate byte. The low three bits
    // of 0xFF read as final block, type 3.
    Bytes badBlock = compressed;
    badBlock[2] = 0xFF;  // the first block's header: reserved block type
    Bytes badChecksum = compressed;
    badChecksum.back() ^= 0x01;
    const Case cases[] = {{"without its Adler-32 trailer", noTrailer},
                          {"cut halfway", halfway},
                          {"broken deflate block", badBlock},
                          {"wrong Adler-32", badChecksum},
                          {"empty", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInput source = Source(c.bytes);
        inflating_input_stream inflating;
        // init() succeeds even on the empty source; the damage is reported through failed() once
        // reading has started.
        ASSERT_TRUE(inflating.init(&source));
        const Bytes out = ReadAll(inflating, 4096);
        EXPECT_TRUE(inflating.failed());
        // Bytes decoded ahead of the damage may already have been handed out, but never more than
        // the body held.
        EXPECT_LE(out.size(), body.size());
    }
}

TEST_P(InflatingStream, InitStartsAgainOnAnotherSource)
{
    inflating_input_stream inflating;
    EXPECT_FALSE(inflating.init(nullptr));
    const Bytes first = Counting(1000);
    const Bytes second = Counting(70000);
    MemoryInput a = Source(sfftest::Deflate(first));
    ASSERT_TRUE(inflating.init(&a));
    std::uint8_t some[10];
    ASSERT_EQ(inflating.read(some, 10), 10u);  // left halfway
    MemoryInput b = Source(sfftest::Deflate(second));
    // The second init() has to drop the 990 unread bytes and the decoder state, or they would mix
    // into the second body.
    ASSERT_TRUE(inflating.init(&b));
    EXPECT_EQ(ReadAll(inflating, 65536), second);
}

INSTANTIATE_TEST_SUITE_P(WholeOrChunked, InflatingStream, ::testing::Bool());

TEST(DeflatingStream, RoundTripsThroughFilesAtEveryLevel)
{
    krztest::KrzTempDir dir;
    const Bytes body = Counting(200000);
    // For zlib, -1 is the default level, 0 stores without compressing and 9 compresses hardest.
    for (int level = -1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const std::string path = dir.File("level" + std::to_string(level) + ".z");
        {
            sff_file_os file;
            ASSERT_TRUE(file.open(path.c_str()));
            deflating_output_stream deflating(&file, level);
            // Uneven pieces, one of them empty.
            ASSERT_TRUE(deflating.write(body.data(), 1));
            ASSERT_TRUE(deflating.write(body.data() + 1, 0));
            ASSERT_TRUE(deflating.write(body.data() + 1, body.size() - 1));
            // finish() has to precede close(), since it writes what the compressor still holds and
            // the trailer.
            ASSERT_TRUE(deflating.finish());
            ASSERT_TRUE(file.close());
        }
        sff_file_is file;
        ASSERT_TRUE(file.open(path.c_str()));
        inflating_input_stream inflating;
        ASSERT_TRUE(inflating.init(&file));
        EXPECT_EQ(ReadAll(inflating, 50000), body);
        EXPECT_FALSE(inflating.failed());
    }
}

TEST(DeflatingStream, FailingTargetMakesWritesFail)
{
    struct Refusing : sff_output_stream {
        bool write(const void*, std::uint64_t) override { return false; }
    } refusing;
    deflating_output_stream deflating(&refusing, 0);  // stored blocks: output at once
    const Bytes body = Counting(200000);
    EXPECT_FALSE(deflating.write(body.data(), body.size()));
    // One byte alone would hardly force output, so this shows that the earlier failure sticks.
    EXPECT_FALSE(deflating.write(body.data(), 1));
    EXPECT_FALSE(deflating.finish());
    deflating_output_stream noTarget(nullptr);
    EXPECT_FALSE(noTarget.write(body.data(), 1));
}

} // namespace
