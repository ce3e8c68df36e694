// The point-cache object on PC2 files and qc caches: PC2 header checks and writes, opening with
// the name fall-backs, frame rates, channels, typed reads and writes, ReadSample, the PC2 sample
// operations, writers that keep the old file, and the conversions between the two kinds.
#include "components/cache/KrzCache.h"
#include "components/cache/KrzPc2CacheIO.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "objects/KrzManager.h"

#include "../ComponentsTestFiles.h"
#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <optional>
#include <vector>

namespace {

using namespace krzsdk;
using krztest::ReadWholeFile;
using krztest::TemporaryFolder;
using krztest::WriteWholeFile;

// Checks the cache layer at three levels: KrzPc2CacheIO on raw PC2 bytes, KrzCache objects of the
// PC2 and qc types, and the conversions between the two. Word and Float append little-endian
// words, and Pc2Bytes joins them into whole files that serve both as input for readers and as the
// expected output of writers. CacheTest gives its tests a manager, a temporary folder and a status
// that the assertions inspect. Two allocation sweeps repeat a run with a later failure each time
// until a run finishes with none injected.
void Word(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Copies the bits with memcpy, since reading the float through an integer pointer would break the
// aliasing rules. 1.0f becomes 0x3f800000 and is stored as the bytes 00 00 80 3f.
void Float(std::string& out, float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, 4);
    Word(out, word);
}

// A PC2 file whose sample s holds point p at (s, p, s + p) (or the bytes of a bad header).
std::string Pc2Bytes(std::int32_t points, std::int32_t samples, float start = 0.0f, float rate = 1.0f, std::int32_t version = 1,
                     char twelfth = '\0')
{
    // The signature has 11 characters, so the separate twelfth byte completes a 12-byte field;
    // five words of 4 bytes follow and make a 32-byte header.
    std::string out("POINTCACHE2");
    out.push_back(twelfth);
    Word(out, static_cast<std::uint32_t>(version));
    Word(out, static_cast<std::uint32_t>(points));
    Float(out, start);
    Float(out, rate);
    Word(out, static_cast<std::uint32_t>(samples));
    // Zero or negative counts add nothing here, so a bad count yields a bare header. Otherwise a
    // point takes 12 bytes: 2 points and 3 samples make 72.
    for (int s = 0; s < samples; ++s)
        for (int p = 0; p < points; ++p) {
            Float(out, float(s));
            Float(out, float(p));
            Float(out, float(s + p));
        }
    return out;
}

// Compares the written file with Pc2Bytes(2, 3) and its header also with a literal that does not
// depend on the helper, then reads it back with right and wrong point counts and sample numbers.
TEST(Pc2CacheIO, GoldenHeaderAndRoundTrip)
{
    TemporaryFolder folder;
    const std::string path = folder.At("a.pc2");
    KrzPc2CacheIO writer;
    ASSERT_TRUE(writer.Open(path.c_str(), true));
    ASSERT_TRUE(writer.WriteHeader(2, 3, 0.0f, 1.0f));
    std::vector<float> block(6);
    for (int s = 0; s < 3; ++s) {
        // Same pattern as Pc2Bytes: sample 2 holds (2, 0, 2) for point 0 and (2, 1, 3) for point
        // 1.
        for (int p = 0; p < 2; ++p) block[p * 3] = float(s), block[p * 3 + 1] = float(p), block[p * 3 + 2] = float(s + p);
        ASSERT_TRUE(writer.WriteFrame(s, block.data()));
    }
    EXPECT_FALSE(writer.WriteFrame(3, block.data())) << "past the announced count";
    ASSERT_TRUE(writer.Close());
    const std::string bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes, Pc2Bytes(2, 3));
    // The explicit length is needed because the literal contains NUL bytes; without it the string
    // would end after the signature.
    EXPECT_EQ(bytes.substr(0, 32), std::string("POINTCACHE2\0\1\0\0\0\2\0\0\0\0\0\0\0\0\0\x80\x3f\3\0\0\0", 32));

    KrzPc2CacheIO reader;
    ASSERT_TRUE(reader.Open(path.c_str(), false));
    // The count is input and output at once: 5 does not match, so the read fails and stores 2,
    // with which the next call succeeds.
    std::int32_t points = 5;
    float values[6];
    EXPECT_FALSE(reader.ReadFrame(1, values, &points));
    EXPECT_EQ(points, 2) << "a wrong count learns the file's";
    ASSERT_TRUE(reader.ReadFrame(2, values, &points));
    // Indices 3 and 5 are the first and third float of point 1 in sample 2, so s = 2 and s + p =
    // 3.
    EXPECT_EQ(values[3], 2.0f);
    EXPECT_EQ(values[5], 3.0f);
    EXPECT_FALSE(reader.ReadFrame(3, values, &points));
    EXPECT_FALSE(reader.ReadFrame(-1, values, &points));
}

// A reader may open a file only if its header values are usable and the file is long enough for
// the counts it announces. The twelfth byte is the one deviation that is tolerated.
TEST(Pc2CacheIO, HeaderChecks)
{
    TemporaryFolder folder;
    const std::string path = folder.At("h.pc2");
    std::string cut = Pc2Bytes(4, 3);
    // 4 points and 3 samples need 32 + 4 * 3 * 12 = 176 bytes; with 175 the last float is
    // incomplete.
    cut.resize(cut.size() - 1);
    std::string renamed = Pc2Bytes(1, 1);
    renamed[3] = 'X';
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    };
    // The last case keeps 28 bytes of a header and appends INT32_MAX as the sample count. With
    // INT32_MAX points as well, the data size is about 5.5e19 bytes, more than 64 bits hold, so a
    // wrapped product must not pass the length check.
    const Case cases[] = {
        {"12th byte not NUL", Pc2Bytes(1, 1, 0, 1, 1, 'x'), true},
        {"version 2", Pc2Bytes(1, 1, 0, 1, 2), false},
        {"points 0", Pc2Bytes(0, 1), false},
        {"points negative", Pc2Bytes(-1, 1), false},
        {"samples 0", Pc2Bytes(1, 0), false},
        {"rate 0", Pc2Bytes(1, 1, 0, 0), false},
        {"rate negative", Pc2Bytes(1, 1, 0, -1), false},
        {"rate NaN", Pc2Bytes(1, 1, 0, std::numeric_limits<float>::quiet_NaN()), false},
        {"rate infinite", Pc2Bytes(1, 1, 0, std::numeric_limits<float>::infinity()), false},
        {"start NaN", Pc2Bytes(1, 1, std::numeric_limits<float>::quiet_NaN()), false},
        {"cut by one byte", cut, false},
        {"header only", Pc2Bytes(1, 1).substr(0, 32), false},
        {"short header", Pc2Bytes(1, 1).substr(0, 20), false},
        {"other signature", renamed, false},
        {"huge counts", Pc2Bytes(INT32_MAX, 0).substr(0, 28) + std::string("\xff\xff\xff\x7f", 4), false},
    };
    for (const Case& c : cases) {
        WriteWholeFile(path, c.bytes);
        KrzPc2CacheIO reader;
        EXPECT_EQ(reader.Open(path.c_str(), false), c.opens) << c.what;
    }
}

// The text "old" has to stay readable at the path through refused frames, a failed Close and a
// destruction without Close; new data may only appear there once it is complete.
TEST(Pc2CacheIO, WritesInOrderAndKeepsTheOldFileUntilComplete)
{
    TemporaryFolder folder;
    const std::string path = folder.At("w.pc2");
    WriteWholeFile(path, "old");
    float block[3] = {1, 2, 3};
    {
        KrzPc2CacheIO writer;
        ASSERT_TRUE(writer.Open(path.c_str(), true));
        // A refused header leaves the writer usable: a negative rate, no points and no samples are
        // turned down, and the valid fourth call is still accepted.
        EXPECT_FALSE(writer.WriteHeader(1, 2, 0.0f, -1.0f));
        EXPECT_FALSE(writer.WriteHeader(0, 2, 0.0f, 1.0f)) << "a file readers refuse";
        EXPECT_FALSE(writer.WriteHeader(1, 0, 0.0f, 1.0f));
        ASSERT_TRUE(writer.WriteHeader(1, 2, 0.0f, 1.0f));
        EXPECT_FALSE(writer.WriteFrame(1, block)) << "1 before 0";
        ASSERT_TRUE(writer.WriteFrame(0, block));
        EXPECT_FALSE(writer.WriteFrame(0, block)) << "repeated";
        EXPECT_EQ(ReadWholeFile(path), "old");
        // Two samples were announced and only sample 0 was accepted, so Close has to report
        // failure.
        EXPECT_FALSE(writer.Close()) << "one sample missing";
    }
    EXPECT_EQ(ReadWholeFile(path), "old");
    {
        KrzPc2CacheIO writer;
        ASSERT_TRUE(writer.Open(path.c_str(), true));
        ASSERT_TRUE(writer.WriteHeader(1, 1, 0.0f, 1.0f));
        ASSERT_TRUE(writer.WriteFrame(0, block));
    } // destroyed without Close
    EXPECT_EQ(ReadWholeFile(path), "old");
    // A default-constructed directory_iterator is the end, so the distance is the number of
    // entries: w.pc2 alone may remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()), 1)
        << "no temporary left behind";
}

// --- the cache object ------------------------------------------------------------------------------

class CacheTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but GoogleTest still calls TearDown, which
    // therefore checks the manager for null.
    void SetUp() override
    {
        manager = KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        cache = KrzCache::Create(manager, "cache");
        ASSERT_NE(cache, nullptr);
    }
    // Runs before the members are destroyed, so the manager goes first and the folder after it.
    // Caches that a test does not destroy itself are left to this call.
    void TearDown() override
    {
        if (manager) manager->Destroy();
    }
    // A cache of the type on the file `name` of the folder.
    KrzCache* Cache(std::int32_t type, const std::string& name, const std::string& relative = "")
    {
        // Without a relative name the plain file name serves as one; the absolute name lies in the
        // fixture's folder in either case.
        KrzCache* made = KrzCache::Create(manager, name.c_str());
        made->SetFileType(type);
        made->SetFileNames(relative.empty() ? name.c_str() : relative.c_str(), folder.At(name).c_str());
        return made;
    }
    // A qc cache of one DoubleVectorArray channel of `points` points at frames 0 ... frames - 1 (24 fps).
    void WriteQc(const std::string& name, std::int32_t layout, bool use64, int points, int frames)
    {
        KrzCache* writer = Cache(KrzCacheQc, name);
        // ASSERT returns from the enclosing void function only, so a failure here ends this helper
        // while the calling test goes on.
        ASSERT_TRUE(writer->OpenForWriting(layout, 24.0, "pts", use64, 3, nullptr, &status)) << status.Message();
        std::vector<double> values(points * 3);
        for (int f = 0; f < frames; ++f) {
            // Frames lie 1000 apart: coordinate 4 of frame 1 is 1004.
            for (int i = 0; i < points * 3; ++i) values[i] = f * 1000 + i;
            KrzTimeValue at;
            at.SetFrameCount(f, KrzTimeMode::Frames24);
            ASSERT_TRUE(writer->WriteDoubles(0, at, values.data(), points, &status)) << status.Message();
        }
        ASSERT_TRUE(writer->Close(&status)) << status.Message();
        writer->Destroy();
    }
    // Names the 24 fps mode explicitly, matching the rate the qc caches are opened with, so that
    // one frame is 250 cache ticks whatever the default mode is.
    KrzTimeValue Frame24(int f)
    {
        KrzTimeValue at;
        at.SetFrameCount(f, KrzTimeMode::Frames24);
        return at;
    }

    TemporaryFolder folder;
    KrzManager* manager = nullptr;
    KrzCache* cache = nullptr;
    // Reused by successive calls, so an assertion on it has to come before the next call that
    // receives it.
    KrzStatus status;
};

// With these three type values each query has to fail in its own manner, by false, -1 or cleared
// outputs, while Close still succeeds with nothing open.
TEST_F(CacheTest, FileTypesOutsideTheServedOnes)
{
    for (std::int32_t type : {-1, 0, 7}) {
        cache->SetFileType(type);
        EXPECT_FALSE(cache->OpenForReading(&status)) << type;
        if (type == 0) {
            EXPECT_STREQ(status.Message(), "Invalid/unspecified cache format");
        }
        EXPECT_FALSE(cache->IsOpen(&status));
        EXPECT_STREQ(status.Message(), "Invalid/unspecified cache format");
        EXPECT_EQ(cache->GetChannelCount(&status), -1);
        EXPECT_EQ(cache->FindChannel("x", &status), -1);
        // Start values other than null and 0 prove that a failed ReadSample resets both outputs.
        // The pointer is never dereferenced.
        float* data = reinterpret_cast<float*>(1);
        std::uint32_t count = 9;
        EXPECT_FALSE(cache->ReadSample(data, count, KrzTimeValue(0), 0));
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(cache->Close(&status));
    }
}

TEST_F(CacheTest, OpensPc2ByNamesWithFallBacks)
{
    WriteWholeFile(folder.At("shot.pc2"), Pc2Bytes(2, 6, 10.0f));
    KrzCache* pc2 = Cache(KrzCachePc2, "shot.pc2");
    EXPECT_FALSE(pc2->IsOpen(&status));
    ASSERT_TRUE(pc2->OpenForReading(&status)) << status.Message();
    EXPECT_TRUE(pc2->OpenForReading(&status)) << "twice";
    // Refused because the object is open for reading, yet the status stays at Success, so a caller
    // has to look at the returned value.
    EXPECT_FALSE(pc2->OpenPc2ForWriting(0, 24, 1, 1, &status)) << "open for the other mode";
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    EXPECT_EQ(pc2->GetChannelCount(&status), 1);
    KrzString name("x");
    EXPECT_TRUE(pc2->GetChannelName(0, name, &status));
    EXPECT_TRUE(name.IsEmpty());
    // The PC2 header has no place for channel names, so whatever name is asked for finds channel
    // 0.
    EXPECT_EQ(pc2->FindChannel("anything", &status), 0);
    EXPECT_EQ(pc2->FindChannel("", &status), 0);
    EXPECT_EQ(pc2->GetPc2SampleCount(&status), 6);
    EXPECT_EQ(pc2->GetPc2ValueCount(&status), 6);
    EXPECT_EQ(pc2->GetPc2StartFrame(&status), 10.0);
    std::int32_t dataType = 0;
    EXPECT_FALSE(pc2->GetChannelDataType(0, dataType, &status));
    EXPECT_STREQ(status.Message(), "Invalid/unspecified cache format");
    int index = 0;
    EXPECT_FALSE(pc2->AddChannel("c", 3, "Points", index, &status));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    EXPECT_TRUE(pc2->Close(&status));
    EXPECT_FALSE(pc2->IsOpen(&status));

    // The absolute name is gone, the relative one resolves under the current folder.
    const KrzString previous = KrzGetCurrentDirectory();
    std::filesystem::create_directories(folder.At("caches"));
    WriteWholeFile(folder.At("caches/found.pc2"), Pc2Bytes(1, 1));
    KrzSetCurrentDirectory(folder.Path().c_str());
    // The folder "nowhere" does not exist, which forces the relative name; its back slash has to
    // work as a separator.
    KrzCache* moved = Cache(KrzCachePc2, "nowhere/found.pc2", "caches\\found.pc2");
    EXPECT_TRUE(moved->OpenForReading(&status)) << status.Message();
    KrzCache* missing = Cache(KrzCachePc2, "gone.pc2", "caches/alsogone.pc2");
    EXPECT_FALSE(missing->OpenForReading(&status));
    // The message lists both places that were tried, the absolute name first.
    EXPECT_EQ(std::string(status.Message()),
              "Cache file not found: " + folder.At("gone.pc2") + ", " + folder.At("caches/alsogone.pc2"));
    // The current folder belongs to the whole process, so without this call later tests would
    // inherit this test's folder.
    KrzSetCurrentDirectory(previous.Text());
}

// Error messages quote a name after it was normalised, which makes them the means of checking here
// how back slashes and extensions were treated.
TEST_F(CacheTest, QcNamesWithBackSlashesAndDots)
{
    cache->SetFileType(KrzCacheQc);
    cache->SetFileNames("shot.xml", "D:\\caches\\shot.xml");
    EXPECT_FALSE(cache->OpenForReading(&status));
    // rfind with position 0 is a starts-with test. What follows the prefix depends on the current
    // folder and is left out of the comparison.
    EXPECT_EQ(std::string(status.Message()).rfind("Cache file not found: D:/caches/shot.xml, ", 0), 0u) << status.Message();
    // Only the last extension is dropped for writing: shot.take2.xml gives the base shot.take2,
    // not shot.
    cache->SetFileNames("x", "D:/old/shot.take2.xml");
    EXPECT_FALSE(cache->OpenForWriting(KrzCacheOneFile, 24.0, nullptr, false, 3, nullptr, &status));
    EXPECT_STREQ(status.Message(), "Cache file could not be created: D:/old/shot.take2");
    EXPECT_FALSE(cache->OpenForWriting(7, 24.0, nullptr, false, 3, nullptr, &status)) << "no such layout";
    cache->SetFileType(KrzCachePc2);
    cache->SetFileNames("", "");
    EXPECT_FALSE(cache->OpenPc2ForWriting(0, 24, 1, 1, &status)) << "no name, no file";
    EXPECT_EQ(std::string(status.Message()).rfind("Cache file could not be created: ", 0), 0u);
    KrzCache* alembic = Cache(KrzCacheAlembic, "a.abc");
    EXPECT_FALSE(alembic->OpenForWriting(KrzCacheOneFile, 24.0, nullptr, false, 3, nullptr, &status));
    EXPECT_STREQ(status.Message(), "Alembic Cache file write is not supported");
}

// The expected period is a second of 46186158000 time units divided by the whole part of the rate:
// 24 gives 1924423250, 29.97 counts as 29 and gives 1592626137, and 0.5 counts as 0 and gives 0.
// GetFrameRate still returns the rate with its fraction.
TEST_F(CacheTest, FramePeriodFromTheRate)
{
    struct Case {
        float rate;
        std::int64_t period;
    };
    for (const Case& c : {Case{24.0f, 1924423250}, Case{29.97f, 1592626137}, Case{0.5f, 0}}) {
        WriteWholeFile(folder.At("r.pc2"), Pc2Bytes(1, 1, 0, c.rate));
        KrzCache* pc2 = Cache(KrzCachePc2, "r.pc2");
        ASSERT_TRUE(pc2->OpenForReading(&status));
        // Starts at 7 so that the case with period 0 shows the output being written and not merely
        // left alone.
        KrzTimeValue period(7);
        EXPECT_EQ(pc2->GetFramePeriod(period, &status).Get(), c.period) << c.rate;
        EXPECT_EQ(period.Get(), c.period);
        EXPECT_FLOAT_EQ(float(pc2->GetFrameRate(&status)), c.rate);
        pc2->Destroy();
    }
    // Two samples one frame apart at 24 fps have to give the same period as the PC2 file of rate
    // 24.
    WriteQc("q.xml", KrzCacheOneFile, false, 2, 2);
    KrzCache* qc = Cache(KrzCacheQc, "q.xml");
    ASSERT_TRUE(qc->OpenForReading(&status)) << status.Message();
    EXPECT_EQ(qc->GetFrameRate(&status), 24.0);
    KrzTimeValue period;
    EXPECT_EQ(qc->GetFramePeriod(period).Get(), 1924423250);
}

// The file starts at frame 3 with rate 2, and neither shifts the lookup: frame 5 reads sample 5.
// The channel index has no effect either, as 17 is accepted.
TEST_F(CacheTest, ReadSampleOnPc2TakesTheFrameNumberAndReusesItsBuffer)
{
    WriteWholeFile(folder.At("s.pc2"), Pc2Bytes(100, 8, 3.0f, 2.0f));
    KrzCache* pc2 = Cache(KrzCachePc2, "s.pc2");
    ASSERT_TRUE(pc2->OpenForReading(&status));
    float* data = nullptr;
    std::uint32_t count = 0;
    KrzTimeValue at;
    at.SetFrameCount(5);
    ASSERT_TRUE(pc2->ReadSample(data, count, at, 17));
    ASSERT_EQ(count, 300u);
    EXPECT_EQ(data[0], 5.0f) << "sample 5 whatever the start frame";
    // Third float of point 99, the last one: 5 + 99 = 104.
    EXPECT_EQ(data[299], 104.0f);
    float* first = data;
    at.SetFrameCount(6);
    ASSERT_TRUE(pc2->ReadSample(data, count, at, 0));
    // The pointer leads into a buffer the cache keeps, and the next read overwrites it, so a
    // caller that wants to keep a sample has to copy it.
    EXPECT_EQ(data, first);
    EXPECT_EQ(data[0], 6.0f);
    // The 8 samples are numbered 0 to 7, so 8 is the first number past the end.
    at.SetFrameCount(8);
    EXPECT_FALSE(pc2->ReadSample(data, count, at, 0));
    EXPECT_EQ(data, nullptr);

    std::vector<double> values(300);
    // The point count has to match the file's 100; a smaller buffer is refused and not partly
    // filled.
    EXPECT_FALSE(pc2->GetPc2Frame(2, values.data(), 99, &status));
    EXPECT_STREQ(status.Message(), "Error reading sample data");
    ASSERT_TRUE(pc2->GetPc2Frame(2, values.data(), 100, &status));
    EXPECT_EQ(values[4], 1.0);
    EXPECT_FALSE(pc2->GetPc2Frame(8, values.data(), 100, &status));
    EXPECT_FALSE(pc2->PutPc2Frame(0, values.data(), &status));
    EXPECT_STREQ(status.Message(), "Invalid open flag");
}

// Takes one object through refused opens, an incomplete write and a complete one, which also shows
// that it can be opened again after a failed Close.
TEST_F(CacheTest, Pc2WriterPutsTheFileInPlaceOnlyWhenComplete)
{
    const std::string path = folder.At("out.pc2");
    WriteWholeFile(path, "old");
    KrzCache* writer = Cache(KrzCachePc2, "out.pc2");
    // The arguments are start frame, rate, frame count and point count: here the rate is 0, in the
    // next attempt the point count.
    EXPECT_FALSE(writer->OpenPc2ForWriting(0, 0, 2, 1, &status));
    EXPECT_STREQ(status.Message(), "Invalid sampling rate");
    EXPECT_FALSE(writer->OpenPc2ForWriting(0, 24, 2, 0, &status));
    EXPECT_EQ(std::string(status.Message()), "Cache file could not be created: " + folder.Path() + "/out");
    EXPECT_FALSE(writer->IsOpen());
    ASSERT_TRUE(writer->OpenPc2ForWriting(4, 24, 2, 1, &status)) << status.Message();
    const double values[3] = {1, 2, 3};
    EXPECT_FALSE(writer->PutPc2Frame(1, values, &status));
    EXPECT_STREQ(status.Message(), "Error writing sample data");
    EXPECT_FALSE(writer->PutPc2Frame(0, nullptr, &status));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    ASSERT_TRUE(writer->PutPc2Frame(0, values, &status));
    EXPECT_FALSE(writer->Close(&status)) << "one frame short";
    EXPECT_NE(status.code, KrzStatusCode::Success);
    EXPECT_EQ(ReadWholeFile(path), "old");

    ASSERT_TRUE(writer->OpenPc2ForWriting(4, 24, 2, 1, &status));
    ASSERT_TRUE(writer->PutPc2Frame(0, values, &status));
    ASSERT_TRUE(writer->PutPc2Frame(1, values, &status));
    ASSERT_TRUE(writer->Close(&status));
    // 32 header bytes plus 2 samples of one 12-byte point make 56.
    EXPECT_EQ(ReadWholeFile(path).size(), 32u + 24u);
    ASSERT_TRUE(writer->OpenForReading(&status));
    EXPECT_EQ(writer->GetPc2StartFrame(), 4.0);
    // The rate in the file is the distance between samples in frames, so 1 comes back and not the
    // 24 given on opening.
    EXPECT_EQ(writer->GetFrameRate(), 1.0) << "samples one frame apart";
}

// Follows one cache with a double vector channel and an integer channel from writing to reading,
// including the refusals on the way: wrong mode, wrong element type, bad indices and a time out of
// range.
TEST_F(CacheTest, QcNamesChannelsAndDataFiles)
{
    KrzCache* writer = Cache(KrzCacheQc, "shot.take2.xml");
    writer->SetFileNames("caches\\shot.take2.xml", (folder.Path() + "\\shot.take2.xml").c_str());
    // Back-slashes in the absolute name become separators.
    ASSERT_TRUE(writer->OpenForWriting(KrzCacheOneFile, 24.0, nullptr, false, 3, nullptr, &status)) << status.Message();
    // No channel name was passed, so the first channel takes the file's base name with only .xml
    // removed.
    KrzString name, interpretation;
    ASSERT_TRUE(writer->GetChannelName(0, name, &status));
    EXPECT_STREQ(name.Text(), "shot.take2");
    ASSERT_TRUE(writer->GetChannelInterpretation(0, interpretation, &status));
    EXPECT_STREQ(interpretation.Text(), "Points");
    EXPECT_FALSE(writer->OpenForReading(&status)) << "open for writing";
    const double point[3] = {1, 2, 3};
    EXPECT_TRUE(writer->WriteDoubles(0, Frame24(0), point, 1, &status)) << "one channel needs no BeginWriteAt";
    int second = -1;
    // A second channel changes the calling order: from here on a time step has to be enclosed by
    // BeginWriteAt and FinishWrite.
    ASSERT_TRUE(writer->AddChannel("ids", 4, "Ids", second, &status));
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(writer->AddChannel("ids", 4, "Ids", second, &status)) << "a name that exists";
    EXPECT_FALSE(writer->WriteDoubles(0, Frame24(1), point, 1, &status));
    EXPECT_STREQ(status.Message(), "BeginWriteAt not called");
    ASSERT_TRUE(writer->BeginWriteAt(Frame24(1), &status));
    // Counts are in points for vector channels and in elements for plain arrays: 1 covers three
    // doubles here, while 2 covers two integers below.
    EXPECT_TRUE(writer->WriteDoubles(0, Frame24(1), point, 1, &status));
    const std::int32_t ids[2] = {7, 8};
    EXPECT_TRUE(writer->WriteInts(1, Frame24(1), ids, 2, &status));
    // Channel 1 holds integers and takes no doubles. The refusal does not spoil the time step, as
    // FinishWrite still succeeds.
    EXPECT_FALSE(writer->WriteDoubles(1, Frame24(1), point, 1, &status));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    ASSERT_TRUE(writer->FinishWrite(&status));
    ASSERT_TRUE(writer->Close(&status)) << status.Message();
    EXPECT_TRUE(std::filesystem::exists(folder.At("shot.take2.xml")));

    KrzCache* reader = Cache(KrzCacheQc, "shot.take2.xml", "caches/shot.take2.xml");
    ASSERT_TRUE(reader->OpenForReading(&status)) << status.Message();
    std::int32_t layout = -1;
    ASSERT_TRUE(reader->GetFileLayout(layout, &status));
    EXPECT_EQ(layout, KrzCacheOneFile);
    EXPECT_EQ(reader->GetDataFileCount(), 1);
    KrzString relative, absolute;
    ASSERT_TRUE(reader->GetDataFileName(0, relative, absolute, &status)) << status.Message();
    // The data file is reported in the folder of the description's relative name:
    // caches/shot.take2.xml leads to caches/shot.take2.qc.
    EXPECT_STREQ(relative.Text(), "caches/shot.take2.qc");
    EXPECT_EQ(std::string(absolute.Text()), folder.At("shot.take2.qc"));
    EXPECT_FALSE(reader->GetDataFileName(1, relative, absolute, &status));
    EXPECT_STREQ(status.Message(), "The file index is invalid");
    EXPECT_EQ(reader->FindChannel("ids", &status), 1);
    EXPECT_EQ(reader->FindChannel("", &status), 0);
    EXPECT_EQ(reader->FindChannel("none", &status), -1);
    double doubles[3];
    EXPECT_FALSE(reader->ReadDoubles(1, Frame24(1), doubles, 2, &status));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    std::int32_t readIds[2] = {};
    ASSERT_TRUE(reader->ReadInts(1, Frame24(1), readIds, 2, &status));
    EXPECT_EQ(readIds[1], 8);
    // With two channels, 2 is the first index past the end; INT_MAX would expose a check that
    // overflows by adding to the index.
    for (int index : {-1, 2, INT_MAX}) {
        EXPECT_FALSE(reader->GetChannelInterpretation(index, interpretation, &status));
        EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange) << index;
    }
    // The same kind of bad index gives InvalidParameter here and IndexOutOfRange in the calls
    // around it, a difference that callers testing the code can see.
    EXPECT_FALSE(reader->GetChannelName(-1, name, &status));
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    KrzTimeValue start, stop;
    EXPECT_FALSE(reader->GetChannelTimeRange(2, start, stop, &status));
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    ASSERT_TRUE(reader->GetChannelTimeRange(0, start, stop, &status));
    EXPECT_EQ(start.Get(), 0);
    // Channel 0 received samples at frames 0 and 1, so its range ends at frame 1.
    EXPECT_EQ(stop.Get(), Frame24(1).Get());
    std::uint32_t points = 0;
    EXPECT_FALSE(reader->GetChannelPointCount(0, KrzTimeValue(-1), points, &status));
    EXPECT_STREQ(status.Message(), "Specified time is out of range");
    ASSERT_TRUE(reader->GetChannelPointCount(0, KrzTimeValue(0), points, &status));
    EXPECT_EQ(points, 1u);
    EXPECT_FALSE(reader->WriteDoubles(0, Frame24(2), point, 1, &status));
    EXPECT_STREQ(status.Message(), "Invalid open flag");
}

// The old cache has 3 points and the abandoned write uses 4, so data that reached the old files
// too early would show up in the comparison.
TEST_F(CacheTest, QcWriteDestroyedWithoutCloseLeavesTheOldFiles)
{
    WriteQc("k.xml", KrzCacheOneFile, false, 3, 2);
    const std::string oldData = ReadWholeFile(folder.At("k.qc"));
    const std::string oldDescription = ReadWholeFile(folder.At("k.xml"));
    int before = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++before;
    KrzCache* writer = Cache(KrzCacheQc, "k.xml");
    ASSERT_TRUE(writer->OpenForWriting(KrzCacheOneFile, 24.0, "pts", false, 3, nullptr, &status)) << status.Message();
    const std::vector<double> values(12, 7.0);
    ASSERT_TRUE(writer->WriteDoubles(0, Frame24(0), values.data(), 4, &status)) << status.Message();
    // Stands in for Close: the frame already written has to be discarded together with its
    // temporary files.
    writer->Destroy();
    EXPECT_EQ(ReadWholeFile(folder.At("k.qc")), oldData);
    EXPECT_EQ(ReadWholeFile(folder.At("k.xml")), oldDescription);
    int after = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++after;
    EXPECT_EQ(after, before) << "no temporary is left";
}

// Channels of different element types are written in one time step and come back through
// ReadSample as floats, its single output type.
TEST_F(CacheTest, ReadSampleConvertsEveryQcType)
{
    KrzCache* writer = Cache(KrzCacheQc, "t.xml");
    ASSERT_TRUE(writer->OpenForWriting(KrzCacheOneFilePerFrame, 24.0, "v", true, 3, nullptr, &status)) << status.Message();
    int floats = -1, ints = -1, single = -1;
    ASSERT_TRUE(writer->AddChannel("f", 5, "F", floats, &status));
    ASSERT_TRUE(writer->AddChannel("i", 4, "I", ints, &status));
    ASSERT_TRUE(writer->AddChannel("d", 1, "D", single, &status));
    std::vector<float> wide(300);
    // Halves up to 299.5 are exact in float and double, so the values can be compared exactly
    // after being widened and narrowed again.
    for (int i = 0; i < 300; ++i) wide[i] = float(i) + 0.5f;
    const std::int32_t numbers[4] = {1, 2, 3, 4};
    const float four[4] = {9, 8, 7, 6};
    // More than one channel exists, so the step has to be opened first. The Double channel is
    // given no data in it.
    ASSERT_TRUE(writer->BeginWriteAt(Frame24(0), &status));
    ASSERT_TRUE(writer->WriteFloats(0, Frame24(0), wide.data(), 100, &status)) << "widened to doubles";
    ASSERT_TRUE(writer->WriteFloats(floats, Frame24(0), four, 4, &status));
    ASSERT_TRUE(writer->WriteInts(ints, Frame24(0), numbers, 4, &status));
    ASSERT_TRUE(writer->FinishWrite(&status));
    ASSERT_TRUE(writer->Close(&status)) << status.Message();

    KrzCache* reader = Cache(KrzCacheQc, "t.xml");
    ASSERT_TRUE(reader->OpenForReading(&status)) << status.Message();
    std::int32_t layout = 0;
    ASSERT_TRUE(reader->GetFileLayout(layout));
    EXPECT_EQ(layout, KrzCacheOneFilePerFrame);
    float* data = nullptr;
    std::uint32_t count = 0;
    ASSERT_TRUE(reader->ReadSample(data, count, Frame24(0), 0));
    ASSERT_EQ(count, 300u);
    EXPECT_EQ(data[299], 299.5f);
    ASSERT_TRUE(reader->ReadSample(data, count, Frame24(0), floats));
    // The count follows the channel that was read: 4 now, after 300 for the previous one.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(data[3], 6.0f);
    ASSERT_TRUE(reader->ReadSample(data, count, Frame24(0), ints));
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(data[0], 1.0f);
    EXPECT_EQ(data[3], 4.0f);
    EXPECT_FALSE(reader->ReadSample(data, count, Frame24(0), single)) << "a Double channel has no elements";
    EXPECT_FALSE(reader->ReadSample(data, count, Frame24(0), 9));
    std::vector<double> doubles(300);
    ASSERT_TRUE(reader->ReadDoubles(floats, Frame24(0), doubles.data(), 4, &status));
    EXPECT_EQ(doubles[1], 8.0);
    std::int32_t type = 0;
    ASSERT_TRUE(reader->GetChannelSamplingType(0, type, &status));
    KrzTimeValue period;
    // This test holds a single sample and accepts either sampling type. A period can be had for
    // type 0 only; otherwise the call has to give the reason.
    if (type == 0) {
        ASSERT_TRUE(reader->GetChannelSamplingPeriod(0, period, &status));
    } else {
        EXPECT_FALSE(reader->GetChannelSamplingPeriod(0, period, &status));
        EXPECT_STREQ(status.Message(), "Sampling type for this channel is irregular");
    }
}

// A cache tick is 7697693 time units, 6000 to the second, and a tick count has to fit into 32
// bits.
TEST_F(CacheTest, TickConversions)
{
    std::int32_t ticks = 0;
    EXPECT_TRUE(KrzCacheTicksFromTime(KrzTimeValue(KrzTimeValue::TicksPerSecond), ticks));
    EXPECT_EQ(ticks, 6000);
    // 46186158 / 6 * 5 is 38488465, exactly five ticks. One unit further below zero still gives
    // -5, where rounding down would give -6.
    EXPECT_TRUE(KrzCacheTicksFromTime(KrzTimeValue(-46186158 / 6 * 5 - 1), ticks));
    EXPECT_EQ(ticks, -5) << "truncated toward zero";
    EXPECT_FALSE(KrzCacheTicksFromTime(KrzTimeValue::Infinite, ticks));
    // 400000 seconds are 2.4e9 ticks, above the 32-bit limit of about 2.147e9.
    EXPECT_FALSE(KrzCacheTicksFromTime(KrzTimeValue(KrzTimeValue::TicksPerSecond * 400000), ticks));
    EXPECT_EQ(KrzCacheTimeFromTicks(250).Get(), 1924423250);
    EXPECT_EQ(KrzCacheTicksPerFrame(24), 250);
    // 6000 / 29.97 is about 200.2 and is cut to 200. The tiny rate below gives a quotient far
    // beyond 32 bits, for which 0 is returned.
    EXPECT_EQ(KrzCacheTicksPerFrame(29.97), 200);
    EXPECT_EQ(KrzCacheTicksPerFrame(1e-300), 0);
}

// Each allocation of creating, opening, reading and writing fails in turn: no crash, no block left
// alive, a failed read hands out nothing and a successful one the whole sample.
TEST_F(CacheTest, FailedAllocationsFailCleanly)
{
    WriteWholeFile(folder.At("m.pc2"), Pc2Bytes(3, 2));
    WriteQc("m.xml", KrzCacheOneFile, false, 3, 2);
    WriteQc("n.xml", KrzCacheOneFilePerFrame, true, 3, 2);
    // A separate folder for the write runs, so that the listing at the end sees nothing but their
    // output.
    TemporaryFolder out;
    // Set by the sweep and captured by reference, so the messages inside run can name the
    // allocation that failed.
    int failing = -1;
    const auto run = [&](std::int32_t type, const std::string& name, bool write) {
        // The status lives in the run: its message is freed with it, so every block can be counted.
        KrzStatus status;
        KrzCache* each = KrzCache::Create(manager, "each");
        if (each == nullptr) return;
        each->SetFileType(type);
        if (write) {
            each->SetFileNames(name.c_str(), out.At(name).c_str());
            const double values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
            // Writes one frame of 3 points. Any step may fail here, so no result is asserted; the
            // sweep and the final listing do the judging.
            if (each->OpenPc2ForWriting(0, 24, 1, 3, &status) && each->PutPc2Frame(0, values, &status)) each->Close(&status);
        } else {
            each->SetFileNames(name.c_str(), folder.At(name).c_str());
            float* data = nullptr;
            std::uint32_t count = 0;
            // Both frames on one object: the second read reuses what the first one left.
            for (int frame = 0; frame < 2 && each->OpenForReading(&status); ++frame) {
                if (each->ReadSample(data, count, Frame24(frame), 0)) {
                    // Success means the whole sample: 3 points of 3 values.
                    EXPECT_NE(data, nullptr);
                    EXPECT_EQ(count, 9u) << name << " frame " << frame << ", failed allocation " << failing;
                } else {
                    EXPECT_EQ(data, nullptr);
                    EXPECT_EQ(count, 0u);
                }
            }
        }
        each->Destroy();
    };
    const auto sweep = [&](std::int32_t type, const char* name, bool write) {
        // The guard's own leak check is off because the loop compares the live blocks after each
        // run itself.
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        for (int index = 0; index < 2000; ++index) {
            krztest::KrzTestAllocHooks::ResetCounts();
            krztest::KrzTestAllocHooks::FailNth(index);
            failing = index;
            run(type, name, write);
            krztest::KrzTestAllocHooks::StopFailing();
            EXPECT_EQ(krztest::KrzTestAllocHooks::Counts().liveBlocks, 0) << name << ", failed allocation " << index;
            // Once the index lies past the run's last allocation nothing is injected, which means
            // every allocation has had its turn. Not getting there within 2000 runs counts as a
            // failure.
            if (krztest::KrzTestAllocHooks::Counts().injectedFailures == 0) return true;
        }
        return false;
    };
    EXPECT_TRUE(sweep(KrzCachePc2, "m.pc2", false));
    EXPECT_TRUE(sweep(KrzCacheQc, "m.xml", false));
    EXPECT_TRUE(sweep(KrzCacheQc, "n.xml", false));
    // A name text that could not be stored must not send the write elsewhere.
    const KrzString previous = KrzGetCurrentDirectory();
    KrzSetCurrentDirectory(out.Path().c_str());
    EXPECT_TRUE(sweep(KrzCachePc2, "w.pc2", true));
    KrzSetCurrentDirectory(previous.Text());
    // Another entry would be a file written under a damaged name or a temporary left behind.
    for (const auto& entry : std::filesystem::directory_iterator(out.Path()))
        EXPECT_EQ(entry.path().filename().string(), "w.pc2");
}

// A qc write with each allocation failing in turn: the write either succeeds and reads back whole,
// or fails and leaves the old files.
TEST_F(CacheTest, QcWriteUnderFailedAllocationsKeepsOldOrWritesWhole)
{
    // The old cache holds 1 point in 1 frame and the new one 3 points in 2 frames, so their files
    // differ and can be told apart.
    WriteQc("q.xml", KrzCacheOneFile, false, 1, 1);
    const std::string oldData = ReadWholeFile(folder.At("q.qc"));
    const std::string oldDescription = ReadWholeFile(folder.At("q.xml"));
    // Data files found in place after failed writes, with the index of the run. They can only be
    // judged at the end, once a clean run has shown the whole file.
    std::vector<std::pair<int, std::string>> dataInPlace;
    std::string newData;
    for (int index = 0; index < 3000; ++index) {
        bool closed = false;
        std::int64_t injected = 0;
        {
            // Lives in an inner block so that the guard is gone before the files are compared and
            // read back.
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            krztest::KrzTestAllocHooks::FailNth(index);
            // Held in an optional so that reset() can free the status message before the live
            // blocks are counted.
            std::optional<KrzStatus> holder(std::in_place);
            KrzStatus* local = &*holder;
            if (KrzCache* writer = KrzCache::Create(manager, "w"); writer != nullptr) {
                writer->SetFileType(KrzCacheQc);
                writer->SetFileNames("q.xml", folder.At("q.xml").c_str());
                bool ok = writer->OpenForWriting(KrzCacheOneFile, 24.0, "pts", false, 3, nullptr, local);
                std::vector<double> values(9);
                for (int f = 0; ok && f < 2; ++f) {
                    for (int i = 0; i < 9; ++i) values[i] = f * 100 + i;
                    ok = writer->WriteDoubles(0, Frame24(f), values.data(), 3, local);
                }
                // Close is tried only if each write succeeded; after a failure, Destroy has to
                // drop the unfinished files.
                closed = ok && writer->Close(local);
                writer->Destroy();
            }
            holder.reset();
            krztest::KrzTestAllocHooks::StopFailing();
            injected = krztest::KrzTestAllocHooks::Counts().injectedFailures;
            EXPECT_EQ(krztest::KrzTestAllocHooks::Counts().liveBlocks, 0) << "failed allocation " << index;
        }
        if (!closed) {
            // The data file goes in place before the description: a failure between the two leaves the
            // old description and the whole new data file (compared with the clean run below).
            EXPECT_EQ(ReadWholeFile(folder.At("q.xml")), oldDescription) << "failed allocation " << index;
            const std::string data = ReadWholeFile(folder.At("q.qc"));
            if (data != oldData) {
                dataInPlace.emplace_back(index, data);
                // Puts the old data back, so the next run starts from the same pair of files.
                WriteWholeFile(folder.At("q.qc"), oldData);
            }
        } else {
            // Reached whenever the write succeeded, which may also happen in a run where an
            // allocation failed.
            newData = ReadWholeFile(folder.At("q.qc"));
            EXPECT_NE(newData, oldData) << "failed allocation " << index;
            EXPECT_NE(ReadWholeFile(folder.At("q.xml")), oldDescription) << "failed allocation " << index;
            KrzCache* reader = Cache(KrzCacheQc, "q.xml");
            ASSERT_TRUE(reader->OpenForReading(&status)) << "failed allocation " << index;
            for (int f = 0; f < 2; ++f) {
                float* data = nullptr;
                std::uint32_t count = 0;
                ASSERT_TRUE(reader->ReadSample(data, count, Frame24(f), 0)) << "failed allocation " << index;
                ASSERT_EQ(count, 9u) << "failed allocation " << index;
                // Last of the 9 values: 8 in frame 0 and 108 in frame 1.
                EXPECT_EQ(data[8], f * 100 + 8);
            }
            reader->Destroy();
            // Back to the old files for the next run.
            WriteWholeFile(folder.At("q.qc"), oldData);
            WriteWholeFile(folder.At("q.xml"), oldDescription);
        }
        // This clean run has just set newData, so the data files kept from failed runs can now be
        // compared with it.
        if (injected == 0) {
            EXPECT_TRUE(closed);
            for (const auto& [failed, data] : dataInPlace) EXPECT_EQ(data, newData) << "failed allocation " << failed;
            return;
        }
    }
    ADD_FAILURE() << "the sweep did not end";
}

// --- conversions -----------------------------------------------------------------------------------

TEST_F(CacheTest, Pc2ToQcAndBackKeepsTheSamples)
{
    // The samples are small whole numbers that pass through float and double without loss, and
    // start 0 and rate 1 are what the way back writes, so the files can be compared byte for byte.
    const std::string original = Pc2Bytes(4, 5);
    struct Case {
        std::int32_t layout;
        bool use64;
    };
    for (const Case c : {Case{KrzCacheOneFile, false}, Case{KrzCacheOneFile, true}, Case{KrzCacheOneFilePerFrame, false},
                         Case{KrzCacheOneFilePerFrame, true}}) {
        // A fresh folder for each case keeps the files of one layout from standing in for those of
        // the next.
        TemporaryFolder here;
        WriteWholeFile(here.At("shot.pc2"), original);
        KrzCache* pc2 = KrzCache::Create(manager, "p");
        pc2->SetFileType(KrzCachePc2);
        pc2->SetFileNames("shot.pc2", here.At("shot.pc2").c_str());
        ASSERT_TRUE(pc2->ConvertPc2ToQc(c.layout, 24.0, c.use64, &status)) << status.Message();
        EXPECT_FALSE(pc2->IsOpen()) << "the object does not change";
        ASSERT_TRUE(std::filesystem::exists(here.At("shot.xml")));
        // The one-file layout has a fixed data name, ending in .qcx for 64 bits and .qc otherwise;
        // for the per-frame layout the check is skipped.
        const std::string data = c.layout == KrzCacheOneFile ? (c.use64 ? "shot.qcx" : "shot.qc") : "";
        if (!data.empty()) {
            EXPECT_TRUE(std::filesystem::exists(here.At(data))) << data;
        }
        // Removed so that the file compared at the end can only come from the conversion back.
        std::filesystem::remove(here.At("shot.pc2"));

        KrzCache* qc = KrzCache::Create(manager, "q");
        qc->SetFileType(KrzCacheQc);
        qc->SetFileNames("shot.xml", here.At("shot.xml").c_str());
        ASSERT_TRUE(qc->OpenForReading(&status)) << status.Message();
        KrzString name;
        ASSERT_TRUE(qc->GetChannelName(0, name));
        EXPECT_STREQ(name.Text(), "shot");
        KrzTimeValue time;
        // With start 0 and one frame between samples, sample 4 lies at 4 * 250 = 1000 ticks.
        ASSERT_TRUE(qc->GetChannelSampleTime(0, 4, time, &status));
        EXPECT_EQ(time.Get(), KrzCacheTimeFromTicks(1000).Get());
        qc->Close();
        ASSERT_TRUE(qc->ConvertQcToPc2(24.0, 0, &status)) << status.Message();
        EXPECT_EQ(ReadWholeFile(here.At("shot.pc2")), original) << c.layout << c.use64;
        pc2->Destroy();
        qc->Destroy();
    }
}

// Sample k lies at (start + k * rate) * 250 ticks, so start 10 and rate 0.5 give 2500, 2625 and
// 2750.
TEST_F(CacheTest, Pc2ToQcTimesComeFromStartAndRate)
{
    WriteWholeFile(folder.At("r.pc2"), Pc2Bytes(1, 3, 10.0f, 0.5f));
    ASSERT_TRUE(KrzConvertPc2ToQc(folder.At("r.pc2").c_str(), (folder.Path() + "/").c_str(), "r", false, "qcc", 250));
    KrzCache* qc = Cache(KrzCacheQc, "r.xml");
    ASSERT_TRUE(qc->OpenForReading(&status)) << status.Message();
    for (int k = 0; k < 3; ++k) {
        KrzTimeValue time;
        ASSERT_TRUE(qc->GetChannelSampleTime(0, k, time, &status));
        EXPECT_EQ(time.Get(), KrzCacheTimeFromTicks(2500 + 125 * k).Get()) << k;
    }
    // A missing source has to fail without leaving a description file behind.
    EXPECT_FALSE(KrzConvertPc2ToQc(folder.At("none.pc2").c_str(), (folder.Path() + "/").c_str(), "n", false, "qcc", 250));
    EXPECT_FALSE(std::filesystem::exists(folder.At("n.xml")));
}

// Converts a cache with uneven sample times to PC2, where the spacing is fixed, and then tries the
// channels and steps that cannot be converted.
TEST_F(CacheTest, QcToPc2OfIrregularAndOtherTypes)
{
    KrzCache* writer = Cache(KrzCacheQc, "irr.xml");
    ASSERT_TRUE(writer->OpenForWriting(KrzCacheOneFile, 24.0, "v", false, 6, nullptr, &status)) << status.Message();
    int doubles = -1;
    ASSERT_TRUE(writer->AddChannel("d", 2, "D", doubles, &status));
    const float point[3] = {1, 2, 3};
    const double values[1] = {4};
    // The gaps of 100 and 900 ticks make the sampling irregular. Each step stores the same point,
    // so resampling in between cannot change the expected values.
    for (std::int64_t ticks : {0, 100, 1000}) {
        const KrzTimeValue at = KrzCacheTimeFromTicks(ticks);
        ASSERT_TRUE(writer->BeginWriteAt(at, &status));
        ASSERT_TRUE(writer->WriteFloats(0, at, point, 1, &status));
        ASSERT_TRUE(writer->WriteDoubles(doubles, at, values, 1, &status));
        ASSERT_TRUE(writer->FinishWrite(&status));
    }
    ASSERT_TRUE(writer->Close(&status)) << status.Message();
    std::int32_t type = -1;
    ASSERT_TRUE(writer->OpenForReading(&status));
    ASSERT_TRUE(writer->GetChannelSamplingType(0, type, &status));
    EXPECT_EQ(type, 1);
    writer->Close();

    const std::string folderText = folder.Path() + "/";
    ASSERT_TRUE(KrzConvertQcToPc2(folder.At("irr.pc2").c_str(), folderText.c_str(), "irr", 0, 250));
    KrzPc2CacheIO read;
    ASSERT_TRUE(read.Open(folder.At("irr.pc2").c_str(), false));
    // From 0 to 1000 ticks in steps of 250 there are samples at 0, 250, 500, 750 and 1000: five,
    // although three were written.
    EXPECT_EQ(read.GetSampleCount(), 5);
    EXPECT_EQ(read.GetStartFrame(), 0.0f);
    EXPECT_EQ(read.GetSampleRate(), 1.0f);
    float sample[3];
    std::int32_t points = 1;
    ASSERT_TRUE(read.ReadFrame(4, sample, &points));
    EXPECT_EQ(sample[2], 3.0f) << "FloatVectorArray copied";
    read.Close();

    // The marker text replaces the good result, so that a failing conversion which still touches
    // the target is noticed.
    WriteWholeFile(folder.At("irr.pc2"), "old");
    EXPECT_FALSE(KrzConvertQcToPc2(folder.At("irr.pc2").c_str(), folderText.c_str(), "irr", 1, 250)) << "DoubleArray";
    EXPECT_FALSE(KrzConvertQcToPc2(folder.At("irr.pc2").c_str(), folderText.c_str(), "irr", 2, 250)) << "no channel";
    EXPECT_FALSE(KrzConvertQcToPc2(folder.At("irr.pc2").c_str(), folderText.c_str(), "irr", 0, 0)) << "no step";
    EXPECT_EQ(ReadWholeFile(folder.At("irr.pc2")), "old") << "a failed conversion keeps the old file";
    // Through the object, the DoubleArray channel ends in the general conversion message, while a
    // rate of 0 gets a message of its own.
    EXPECT_FALSE(writer->ConvertQcToPc2(24.0, 1, &status));
    EXPECT_STREQ(status.Message(), "Conversion from QC to PC2 failed");
    EXPECT_FALSE(writer->ConvertQcToPc2(0.0, 0, &status));
    EXPECT_STREQ(status.Message(), "Invalid sampling rate");
    EXPECT_FALSE(writer->ConvertPc2ToQc(0, 24.0, false, &status)) << "not a PC2 cache";
    KrzCache* missing = Cache(KrzCachePc2, "gone.pc2", "gone.pc2");
    EXPECT_FALSE(missing->ConvertPc2ToQc(0, 24.0, false, &status));
    // Only the start is compared, since the second path depends on the current folder.
    EXPECT_EQ(std::string(status.Message()).rfind("Cache file not found: " + folder.At("gone.pc2") + ", ", 0), 0u) << status.Message();
}

} // namespace
