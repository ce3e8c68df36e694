// Cache files end to end: per-frame and one-file caches written and read back in both formats,
// frame file names (ticks, negative times), the sample times found in a directory, file
// enumeration, interpolation between samples, memory mode and the read-ahead buffer.
#include "components/cache/qc/OvCacheFile.h"

#include "KrzTestAllocHooks.h"
#include "../../ComponentsTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

OvWString W(const std::string& text) { return OvWString(text.c_str(), OvEncodingUtf8); }

// Utf8CStr may return null, and building a std::string from null is undefined, so null becomes an
// empty string.
std::string N(const OvWString& text) { return text.Utf8CStr() ? text.Utf8CStr() : ""; }

// Releases the cache at the end of a scope.
struct CacheHolder {
    // Holds the one reference that Create gives. The destructor releases it, so a holder must be
    // passed by reference: a copy would release the same reference a second time.
    OvCacheFile* cache = OvCacheFile::Create();
    ~CacheHolder()
    {
        if (cache) cache->Release();
    }
    OvCacheFile* operator->() const { return cache; }
};

class OvCacheFileTest : public ::testing::Test {
protected:
    std::string Dir() const { return folder.Path() + "/"; }
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) names.insert(entry.path().filename().string());
        return names;
    }

    // A cache prepared for writing: one channel "c" of the type.
    void PrepareWriter(CacheHolder& writer, std::int32_t layout, const char16_t* format, std::int32_t type)
    {
        writer->SetDirectory(W(Dir()));
        writer->SetBaseName(u"pts");
        writer->SetCacheType(layout);
        writer->SetFormat(format);
        writer->SetIO(OvCacheCreateFileIO(OvCacheWrite, format));
        std::int32_t index = -1;
        ASSERT_TRUE(writer->AddChannel(u"c", u"Points", type, index));
        // With one file for all samples, the data file must be open and have its header before the
        // first sample. In the per-frame layout each sample ends up in a file of its own, so there
        // is nothing to open here.
        if (layout == OvCacheOneFile) {
            OvWString name;
            ASSERT_TRUE(writer->GetDataFileName(name));
            ASSERT_TRUE(writer->io->Open(name));
            ASSERT_TRUE(writer->io->WriteHeader(u"0.1", 0, 1));
        }
    }

    // count is in elements of the channel's type, not in bytes or single numbers: 4 elements of a
    // vector array take 12 numbers from data. If WriteChannelData fails, the assertion returns
    // before EndWrite.
    void WriteSample(CacheHolder& writer, std::int32_t t, const void* data, std::int32_t count)
    {
        writer->BeginWrite(t);
        ASSERT_TRUE(writer->WriteChannelData(0, t, data, count));
        writer->EndWrite();
    }

    // The description comes first, as the channels, the layout and the base name come from it. The
    // data file is opened here for the one-file layout alone; per-frame files depend on the time
    // being read.
    void PrepareReader(CacheHolder& reader, std::int32_t layout, const char16_t* format)
    {
        ASSERT_TRUE(reader->ReadDescription(u"pts", W(Dir())));
        ASSERT_EQ(reader->cacheType, layout);
        reader->SetIO(OvCacheCreateFileIO(OvCacheRead, format));
        if (layout == OvCacheOneFile) {
            OvWString name;
            ASSERT_TRUE(reader->GetDataFileName(name));
            ASSERT_TRUE(reader->io->Open(name));
        }
    }

    // Doubles 10 at 0 and 20 at 250 in a per-frame DoubleArray cache, read back by `reader`.
    void TwoDoubleSamples(CacheHolder& reader, std::int32_t type = OvCacheDoubleArray)
    {
        {
            CacheHolder writer;
            PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", type);
            // Samples go in as const void*, so the values must really have the channel's element
            // type. The helper serves OvCacheInt32Array with 1 and 2, and double arrays with 10
            // and 20.
            if (type == OvCacheInt32Array) {
                const std::int32_t a = 1, b = 2;
                WriteSample(writer, 0, &a, 1);
                WriteSample(writer, 250, &b, 1);
            } else {
                const double a = 10.0, b = 20.0;
                WriteSample(writer, 0, &a, 1);
                WriteSample(writer, 250, &b, 1);
            }
            ASSERT_TRUE(writer->WriteDescription());
        }
        PrepareReader(reader, OvCacheOneFilePerFrame, u"qcc");
    }

    krztest::TemporaryFolder folder{"ovcache"};
};

// Create hands out one reference. With AddRef there are two, so the first Release must keep the
// object and the second must free it; live blocks above 0 and then back at 0 show both.
TEST(OvCacheFileLifetimeTest, ReferenceCountDestroysOnTheLastRelease)
{
    krztest::KrzTestAllocGuard guard;
    OvCacheFile* cache = OvCacheFile::Create();
    ASSERT_NE(cache, nullptr);
    cache->Release();
    EXPECT_EQ(krztest::KrzTestAllocHooks::Counts().liveBlocks, 0);
    cache = OvCacheFile::Create();
    cache->AddRef();
    cache->Release();
    EXPECT_GT(krztest::KrzTestAllocHooks::Counts().liveBlocks, 0);
    cache->Release();
    EXPECT_EQ(krztest::KrzTestAllocHooks::Counts().liveBlocks, 0);
}

TEST_F(OvCacheFileTest, PerFrameCacheNamesItsFilesAndDescribesARegularChannel)
{
    const double value = 1.0;
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", OvCacheDoubleArray);
        for (std::int32_t t : {0, 250, 500}) WriteSample(writer, t, &value, 1);
        std::int32_t index = -1;
        // The name is already taken by channel 0, so the call returns false, yet index is still
        // set, here to 1. A caller cannot take a changed index as success.
        EXPECT_FALSE(writer->AddChannel(u"c", u"", OvCacheDoubleArray, index));
        EXPECT_EQ(index, 1);
        EXPECT_TRUE(writer->IsChannelSamplingRegular(0));
        ASSERT_TRUE(writer->WriteDescription());
        // The description plus three frame files. Index 0 is the description and the samples
        // follow in time order, so index 3 is the third sample, frame 2, and index 4 is past the
        // end.
        EXPECT_EQ(writer->GetFileCount(), 4);
        OvWString name;
        ASSERT_TRUE(writer->GetFileName(3, name));
        EXPECT_EQ(N(name), Dir() + "ptsFrame2.qc");
        ASSERT_TRUE(writer->GetFileName(0, name));
        EXPECT_EQ(N(name), Dir() + "pts.xml");
        EXPECT_FALSE(writer->GetFileName(4, name));
    }
    EXPECT_EQ(Files(), (std::set<std::string>{"pts.xml", "ptsFrame0.qc", "ptsFrame1.qc", "ptsFrame2.qc"}));
    const std::string xml = krztest::ReadWholeFile(folder.At("pts.xml"));
    EXPECT_NE(xml.find("SamplingType=\"Regular\" SamplingRate=\"250\" StartTime=\"0\" EndTime=\"500\""), std::string::npos);
    EXPECT_NE(xml.find("Range=\"0-500\""), std::string::npos);

    CacheHolder reader;
    PrepareReader(reader, OvCacheOneFilePerFrame, u"qcc");
    EXPECT_EQ(reader->GetFileCount(), 4);
    double out = 0;
    std::int32_t read = 0;
    EXPECT_TRUE(reader->ReadChannelData(0, 500, 1, &out, read));
    EXPECT_EQ(out, 1.0);
}

TEST_F(OvCacheFileTest, FrameFileNamesKeepTicksAndNegativeTimesReadBack)
{
    const double value = 2.0;
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", OvCacheDoubleArray);
        // The frame is the time divided by 250, rounded down, and the tick is what remains, from 0
        // to 249. So -300 is frame -2 with tick 200 (-500 + 200), -250 is frame -1 with no tick
        // part, and 100 is frame 0 with tick 100.
        for (std::int32_t t : {-300, -250, 100}) WriteSample(writer, t, &value, 1);
        ASSERT_TRUE(writer->WriteDescription());
    }
    EXPECT_EQ(Files(), (std::set<std::string>{"pts.xml", "ptsFrame-2Tick200.qc", "ptsFrame-1.qc", "ptsFrame0Tick100.qc"}));
    krztest::WriteWholeFile(folder.At("ptsFrameX"), "");           // frame 0
    krztest::WriteWholeFile(folder.At("ptsFrame99999999999.qc"), "");  // beyond 32 bits: skipped
    krztest::WriteWholeFile(folder.At("other.qc"), "");

    CacheHolder reader;
    PrepareReader(reader, OvCacheOneFilePerFrame, u"qcc");
    KrzArray<std::int32_t> times;
    ASSERT_TRUE(reader->ListFrameFileTimes(times));
    // A multiset drops the directory order but keeps duplicates, so a time listed twice would
    // still be seen. The 0 comes from ptsFrameX alone, as no sample was written there.
    std::multiset<std::int32_t> listed(times.begin(), times.end());
    EXPECT_EQ(listed, (std::multiset<std::int32_t>{-300, -250, 0, 100}));
    double out = 0;
    std::int32_t read = 0;
    EXPECT_TRUE(reader->ReadStoredChannelData(0, -300, 1, &out, read));
    EXPECT_EQ(out, 2.0);
}

TEST_F(OvCacheFileTest, IrregularChannelFindsItsTimesInTheDirectory)
{
    const double value = 3.0;
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", OvCacheDoubleArray);
        // Steps of 250 and 500 differ, so a single rate cannot describe the times, and the reader
        // has to get them from the file names.
        for (std::int32_t t : {0, 250, 750}) WriteSample(writer, t, &value, 1);
        EXPECT_FALSE(writer->IsChannelSamplingRegular(0));
        ASSERT_TRUE(writer->WriteDescription());
    }
    krztest::WriteWholeFile(folder.At("ptsFrame3.txt"), "");  // 750 again, in directory order
    CacheHolder reader;
    PrepareReader(reader, OvCacheOneFilePerFrame, u"qcc");
    // ptsFrame3.txt and ptsFrame3.qc both stand for 3 * 250 = 750. The channel's own list holds
    // that time once, as its last entry, while ListFrameFileTimes further down still returns four
    // entries.
    EXPECT_EQ(reader->GetChannelSampleCount(0), 3);
    std::int32_t t = 0;
    ASSERT_TRUE(reader->GetChannelSampleTime(0, 2, t));
    EXPECT_EQ(t, 750);
    KrzArray<std::int32_t> times;
    ASSERT_TRUE(reader->ListFrameFileTimes(times));
    EXPECT_EQ(times.GetCount(), 4);
}

TEST_F(OvCacheFileTest, CountMismatchReportsTheHeldCount)
{
    std::vector<double> twelve(12, 1.5);
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", OvCacheDoubleArray);
        WriteSample(writer, 0, twelve.data(), 12);
        ASSERT_TRUE(writer->WriteDescription());
    }
    CacheHolder reader;
    PrepareReader(reader, OvCacheOneFilePerFrame, u"qcc");
    std::vector<double> out(12);
    std::int32_t read = 0;
    // Asking for 10 of 12 elements is a failure and not a shortened read. read then reports the 12
    // that are stored, so a caller can size its buffer and ask again.
    EXPECT_FALSE(reader->ReadStoredChannelData(0, 0, 10, out.data(), read));
    EXPECT_EQ(read, 12);
    std::int32_t count = 0;
    ASSERT_TRUE(reader->GetElementCount(0, 0, count));
    EXPECT_EQ(count, 12);
    std::int32_t index = 0;
    // The channel is added to the cache only, so the file at time 0 has no data for it and both
    // lookups fail, while channel 0 is still found afterwards.
    ASSERT_TRUE(reader->AddChannel(u"absent", u"", OvCacheDoubleArray, index));
    EXPECT_FALSE(reader->GetElementCount(index, 0, count));
    EXPECT_FALSE(reader->HasChannelData(index, 0));
    EXPECT_TRUE(reader->HasChannelData(0, 0));
}

TEST_F(OvCacheFileTest, EveryArrayTypeRoundTripsBitForBit)
{
    const std::int32_t types[] = {OvCacheDoubleArray, OvCacheDoubleVectorArray, OvCacheInt32Array, OvCacheFloatArray,
                                  OvCacheFloatVectorArray};
    for (std::int32_t layout : {OvCacheOneFile, OvCacheOneFilePerFrame}) {
        for (const char16_t* format : {u"qcc", u"qcx"}) {
            for (std::int32_t type : types) {
                SCOPED_TRACE(std::to_string(layout) + (format[2] == u'x' ? " qcx " : " qcc ") + std::to_string(type));
                // Two layouts, two formats and five types give 20 runs in the same folder with the
                // same base name. Without emptying it, a run could read files left by the one
                // before.
                std::filesystem::remove_all(folder.Path());
                std::filesystem::create_directory(folder.Path());
                const std::size_t bytes = OvCacheElementBytes(type) * 4;
                std::vector<unsigned char> samples[3];
                for (int s = 0; s < 3; ++s) {
                    samples[s].resize(bytes);
                    // The cast keeps the low eight bits: with k = 7 and s = 0, 7 * 37 + 1 = 260 is
                    // stored as 4. The term s * 11 makes the three samples differ in every byte,
                    // so a read from the wrong time cannot match.
                    for (std::size_t k = 0; k < bytes; ++k) samples[s][k] = static_cast<unsigned char>(k * 37 + s * 11 + 1);
                }
                {
                    CacheHolder writer;
                    PrepareWriter(writer, layout, format, type);
                    for (int s = 0; s < 3; ++s) WriteSample(writer, s * 250, samples[s].data(), 4);
                    ASSERT_TRUE(writer->WriteDescription());
                }
                CacheHolder reader;
                PrepareReader(reader, layout, format);
                EXPECT_TRUE(reader->format == format);
                // Starting at 500, then 0, then 250 makes a one-file reader go back as well as
                // forward in the file.
                for (int s : {2, 0, 1}) {
                    std::vector<unsigned char> out(bytes);
                    std::int32_t read = 0;
                    ASSERT_TRUE(reader->ReadChannelData(0, s * 250, 4, out.data(), read));
                    EXPECT_EQ(out, samples[s]);
                }
            }
        }
    }
}

TEST_F(OvCacheFileTest, DescriptionReadTwiceAppendsExtrasOnlyAndRefusesBadTicks)
{
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", OvCacheDoubleArray);
        writer->AddExtra(u"note");
        ASSERT_TRUE(writer->WriteDescription());
    }
    CacheHolder reader;
    ASSERT_TRUE(reader->ReadDescription(u"pts", W(Dir())));
    ASSERT_TRUE(reader->ReadDescription(u"pts", W(Dir())));
    // The second read appends the extras again, giving 2 from the single note, while the channel
    // is not added twice.
    EXPECT_EQ(reader->GetExtraCount(), 2);
    EXPECT_EQ(reader->GetChannelCount(), 1);

    std::string xml = krztest::ReadWholeFile(folder.At("pts.xml"));
    const std::size_t at = xml.find("TimePerFrame=\"250\"");
    ASSERT_NE(at, std::string::npos);
    // TimePerFrame="250" is 18 characters long. The replacement is made on a copy of xml, so the
    // offsets found for the next change still refer to the text as first written.
    krztest::WriteWholeFile(folder.At("pts.xml"), std::string(xml).replace(at, 18, "TimePerFrame=\"0\""));
    CacheHolder zero;
    EXPECT_FALSE(zero->ReadDescription(u"pts", W(Dir())));
    const std::size_t element = xml.find("<cacheTimePerFrame");
    const std::size_t close = xml.find("/>", element);
    krztest::WriteWholeFile(folder.At("pts.xml"), std::string(xml).erase(element, close + 2 - element));
    CacheHolder missing;
    // A value other than the default, to show that a description without the element sets
    // ticksPerFrame to 250 and does not keep what was there.
    missing->ticksPerFrame = 7;
    ASSERT_TRUE(missing->ReadDescription(u"pts", W(Dir())));
    EXPECT_EQ(missing->ticksPerFrame, 250);
}

TEST_F(OvCacheFileTest, ReadsNeverTruncateDataFiles)
{
    const double value = 4.0;
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", OvCacheDoubleArray);
        for (std::int32_t t : {0, 100, 250}) WriteSample(writer, t, &value, 1);
        ASSERT_TRUE(writer->WriteDescription());
    }
    const std::string before = krztest::ReadWholeFile(folder.At("ptsFrame0.qc"));
    CacheHolder reader;
    ASSERT_TRUE(reader->ReadDescription(u"pts", W(Dir())));
    reader->SetIO(OvCacheCreateFileIO(OvCacheRead, u"qcc"));
    // From here on the cache holds an IO object made for writing. Finding the sample times and
    // reading a sample must still work, and the bytes of ptsFrame0.qc must stay as they were.
    EXPECT_TRUE(reader->ReplaceIO(OvCacheCreateFileIO(OvCacheWrite, u"qcc")));
    EXPECT_EQ(reader->GetChannelSampleCount(0), 3);
    double out = 0;
    std::int32_t read = 0;
    EXPECT_TRUE(reader->ReadChannelData(0, 0, 1, &out, read));
    EXPECT_EQ(krztest::ReadWholeFile(folder.At("ptsFrame0.qc")), before);
}

TEST_F(OvCacheFileTest, OneFileIrregularTimesAreScannedAndRangesClamped)
{
    const double value = 6.0;
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFile, u"qcc", OvCacheDoubleArray);
        std::int32_t index = 0;
        ASSERT_TRUE(writer->AddChannel(u"line\nfeed", u"", OvCacheDoubleArray, index));
        for (std::int32_t t : {0, 100, 400}) {
            writer->BeginWrite(t);
            ASSERT_TRUE(writer->WriteChannelData(0, t, &value, 1));
            // Channel 1 skips 100 and so has a single step of 400, which counts as regular.
            // Channel 0 has steps of 100 and 300, so its times have to be found by going through
            // the data file.
            if (t != 100) {
                ASSERT_TRUE(writer->WriteChannelData(1, t, &value, 1));
            }
            writer->EndWrite();
        }
        ASSERT_TRUE(writer->WriteDescription());
    }
    CacheHolder reader;
    PrepareReader(reader, OvCacheOneFile, u"qcc");
    EXPECT_EQ(reader->GetChannelSampleCount(0), 3);
    EXPECT_EQ(reader->GetChannelSampleCount(1), 2);  // regular: 0 and 400
    std::int32_t t = 0;
    // Looks over both channels and takes the nearest time: after 0, channel 0 offers 100 and
    // channel 1 offers 400. Going back from 400 the offers are 100 and 0, and again 100 is the
    // nearest.
    ASSERT_TRUE(reader->GetNextTimeWithDataAnyChannel(0, t));
    EXPECT_EQ(t, 100);
    ASSERT_TRUE(reader->GetPreviousTimeWithDataAnyChannel(400, t));
    EXPECT_EQ(t, 100);
    EXPECT_TRUE(reader->HasChannelData(1, 400));
    EXPECT_FALSE(reader->HasChannelData(1, 100));
    std::int32_t start = 0, end = 0;
    ASSERT_TRUE(reader->GetTimeRange(start, end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 400);
    ASSERT_TRUE(reader->ClampTimeRange(50, 300));
    ASSERT_TRUE(reader->GetTimeRange(start, end));
    EXPECT_EQ(start, 50);
    EXPECT_EQ(end, 300);
}

TEST_F(OvCacheFileTest, OneFileCacheCountsTwoFiles)
{
    const double value = 5.0;
    CacheHolder writer;
    PrepareWriter(writer, OvCacheOneFile, u"qcx", OvCacheDoubleArray);
    WriteSample(writer, 0, &value, 1);
    // One description and one data file, however many samples there are. The description has not
    // been written yet and is counted all the same.
    EXPECT_EQ(writer->GetFileCount(), 2);
    OvWString name;
    ASSERT_TRUE(writer->GetFileName(1, name));
    EXPECT_EQ(N(name), Dir() + "pts.qcx");
    EXPECT_FALSE(writer->GetFileName(2, name));
}

TEST_F(OvCacheFileTest, InterpolationBetweenTwoSamples)
{
    CacheHolder reader;
    TwoDoubleSamples(reader);
    struct Case {
        std::int32_t interpolation;
        std::int32_t time;
        double expected;
    };
    // The samples are 10 at 0 and 20 at 250. Linear at 100 gives 10 + 10 * 100 / 250 = 14. Times
    // outside the samples take the nearest one, so -50 gives 10 and 400 gives 20. Cubic at the
    // midpoint 125 gives 15.
    const Case cases[] = {{InterpolationLinear, 100, 14.0}, {InterpolationLinear, -50, 10.0}, {InterpolationLinear, 400, 20.0},
                          {InterpolationPrevious, 100, 10.0}, {InterpolationNext, 100, 20.0}, {InterpolationCubic, 125, 15.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.interpolation) + " at " + std::to_string(c.time));
        ASSERT_TRUE(reader->SetChannelInterpolation(0, &c.interpolation));
        double out = 0;
        std::int32_t read = 0;
        ASSERT_TRUE(reader->ReadChannelData(0, c.time, 1, &out, read));
        EXPECT_DOUBLE_EQ(out, c.expected);
    }
    const std::int32_t none = InterpolationNone;
    reader->SetChannelInterpolation(0, &none);
    double out = 0;
    std::int32_t read = 0;
    EXPECT_FALSE(reader->ReadChannelData(0, 100, 1, &out, read));
}

TEST_F(OvCacheFileTest, IntegerInterpolationTruncates)
{
    CacheHolder reader;
    TwoDoubleSamples(reader, OvCacheInt32Array);
    const std::int32_t linear = InterpolationLinear;
    reader->SetChannelInterpolation(0, &linear);
    std::int32_t out = 0, read = 0;
    // Halfway between 1 and 2 is 1.5, which is cut to 1; rounding would give 2.
    ASSERT_TRUE(reader->ReadChannelData(0, 125, 1, &out, read));
    EXPECT_EQ(out, 1);
}

TEST_F(OvCacheFileTest, MissingFrameFileOfARegularChannelIsBridged)
{
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", OvCacheDoubleArray);
        for (std::int32_t t : {0, 250, 500, 750}) {
            const double value = t / 10.0;
            WriteSample(writer, t, &value, 1);
        }
        ASSERT_TRUE(writer->WriteDescription());
    }
    // Removed after the description was written, which still promises a regular channel from 0 to
    // 750 with a sample at 250.
    std::filesystem::remove(folder.At("ptsFrame1.qc"));
    {
        CacheHolder reader;
        PrepareReader(reader, OvCacheOneFilePerFrame, u"qcc");
        // The sample before 300 is the one at 250, whose file is gone. This mode fails there and
        // does not fall back to the sample at 0.
        const std::int32_t previous = InterpolationPrevious;
        reader->SetChannelInterpolation(0, &previous);
        double out = 0;
        std::int32_t read = 0;
        EXPECT_FALSE(reader->ReadChannelData(0, 300, 1, &out, read));
    }
    CacheHolder reader;
    PrepareReader(reader, OvCacheOneFilePerFrame, u"qcc");
    double out = 0;
    std::int32_t read = 0;
    ASSERT_TRUE(reader->ReadChannelData(0, 300, 1, &out, read));
    EXPECT_DOUBLE_EQ(out, 30.0);  // 0 and 50 blended at 300 of 0..500
    // The values lie on the line t / 10, so 30 would also come out with frame 1 in place. That the
    // channel no longer counts as regular is what shows that the missing file was noticed.
    EXPECT_FALSE(reader->IsChannelSamplingRegular(0));
}

TEST_F(OvCacheFileTest, MemoryModeAnswersFromTheStore)
{
    CacheHolder cache;
    std::int32_t index = 0;
    ASSERT_TRUE(cache->AddChannel(u"c", u"", OvCacheDoubleArray, index));
    ASSERT_TRUE(cache->AddChannel(u"d", u"", OvCacheDouble, index));
    cache->SetMemoryMode(true);
    const double a[2] = {1.0, 2.0}, b[2] = {3.0, 6.0};
    EXPECT_TRUE(cache->WriteChannelData(0, 0, a, 2));
    EXPECT_TRUE(cache->WriteChannelData(0, 250, b, 2));
    EXPECT_TRUE(cache->HasChannelData(0, 250));
    std::int32_t count = 0;
    ASSERT_TRUE(cache->GetElementCount(0, 250, count));
    EXPECT_EQ(count, 2);
    double out[2] = {};
    std::int32_t read = 0;
    ASSERT_TRUE(cache->ReadChannelData(0, 125, 2, out, read));
    EXPECT_DOUBLE_EQ(out[1], 4.0);
    EXPECT_TRUE(cache->StoreDoubleValue(1, 7.5, 100));
    double value = 0;
    ASSERT_TRUE(cache->GetDoubleValue(1, 100, value));
    EXPECT_EQ(value, 7.5);
    // The 7.5 is no longer looked up in the store once the mode is off, and no IO object was set
    // that could supply it from a file.
    cache->SetMemoryMode(false);
    EXPECT_FALSE(cache->GetDoubleValue(1, 100, value));
}

TEST_F(OvCacheFileTest, ReadAheadBufferFillsItsWindowAndReports)
{
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFile, u"qcc", OvCacheDoubleArray);
        std::int32_t index = 0;
        ASSERT_TRUE(writer->AddChannel(u"second", u"", OvCacheDoubleArray, index));
        for (std::int32_t t : {0, 250, 500, 750}) {
            const double value = t;
            writer->BeginWrite(t);
            // A channel the reader does not know comes first in each group.
            ASSERT_TRUE(writer->WriteChannelData(1, t, &value, 1));
            ASSERT_TRUE(writer->WriteChannelData(0, t, &value, 1));
            writer->EndWrite();
        }
        ASSERT_TRUE(writer->WriteDescription());
    }
    std::string xml = krztest::ReadWholeFile(folder.At("pts.xml"));
    // Cuts out the element of the second channel, up to and including its closing mark, so the
    // reader knows channel c alone while the data file still holds both.
    const std::size_t at = xml.find("<channel1");
    xml.erase(at, xml.find("/>", at) + 2 - at);
    krztest::WriteWholeFile(folder.At("pts.xml"), xml);

    CacheHolder reader;
    PrepareReader(reader, OvCacheOneFile, u"qcc");
    ASSERT_EQ(reader->GetChannelCount(), 1);
    // A second IO object on the same data file, with a position of its own, so filling the buffer
    // does not move the one used for ordinary reads.
    OvCacheFileIO* bufferIO = OvCacheCreateFileIO(OvCacheRead, u"qcc");
    OvWString name;
    ASSERT_TRUE(reader->GetDataFileName(name));
    ASSERT_TRUE(bufferIO->Open(name));
    reader->SetBufferIO(bufferIO);
    reader->SetBufferStart(250);
    KrzArray<std::int32_t> window;
    reader->BuildBufferWindow(250, window);
    // The window begins at the start time, goes on to 500 and then takes 0 from before the start.
    // It holds three times here and leaves 750 out.
    EXPECT_EQ(std::vector<std::int32_t>(window.begin(), window.end()), (std::vector<std::int32_t>{250, 500, 0}));
    std::int32_t t = 0;
    // Gives the first time of the window that is not stored yet, so once 250 and 500 are filled
    // the answer is 0, and after 0 there is none.
    ASSERT_TRUE(reader->GetNextTimeToBuffer(t));
    EXPECT_EQ(t, 250);
    ASSERT_TRUE(reader->FillBuffer(250));
    ASSERT_TRUE(reader->FillBuffer(500));
    EXPECT_EQ(reader->GetChannel(0)->GetStoredCount(), 2);
    reader->SetBufferReport(true);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader->GetNextTimeToBuffer(t));
    // Two of three times are stored: 200 / 3 is 66.67, shown as 66 without rounding up.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cacheBuffer 66% full\n");
    EXPECT_EQ(t, 0);
    ASSERT_TRUE(reader->FillBuffer(0));
    EXPECT_FALSE(reader->GetNextTimeToBuffer(t));
    double out = 0;
    std::int32_t read = 0;
    reader->SetMemoryMode(true);
    ASSERT_TRUE(reader->ReadStoredChannelData(0, 500, 1, &out, read));
    EXPECT_EQ(out, 500.0);
}

TEST_F(OvCacheFileTest, AllocationFailuresLeaveOldOrNewFilesAndFailReads)
{
    const double oldValue = 1.0, newValue = 2.0;
    {
        CacheHolder writer;
        PrepareWriter(writer, OvCacheOneFilePerFrame, u"qcc", OvCacheDoubleArray);
        WriteSample(writer, 0, &oldValue, 1);
        ASSERT_TRUE(writer->WriteDescription());
    }
    const std::string oldBytes = krztest::ReadWholeFile(folder.At("ptsFrame0.qc"));
    std::string newBytes;
    {
        // The new bytes are made in a folder of their own, so ptsFrame0.qc in the main folder
        // still holds the old ones when the failing runs begin.
        krztest::TemporaryFolder other{"ovcachenew"};
        CacheHolder writer;
        writer->SetDirectory(W(other.Path() + "/"));
        writer->SetBaseName(u"pts");
        writer->SetCacheType(OvCacheOneFilePerFrame);
        writer->SetIO(OvCacheCreateFileIO(OvCacheWrite, u"qcc"));
        std::int32_t index = 0;
        writer->AddChannel(u"c", u"Points", OvCacheDoubleArray, index);
        WriteSample(writer, 0, &newValue, 1);
        newBytes = krztest::ReadWholeFile(other.At("ptsFrame0.qc"));
    }
    ASSERT_NE(oldBytes, newBytes);
    // Built before the loop, so the runs spend their allocations on the cache calls and not on
    // making these arguments.
    const OvWString directory = W(Dir()), base(u"pts"), format(u"qcc"), name(u"c"), points(u"Points");
    const auto written = krztest::KrzFailEachAllocation([&](int failIndex) {
        OvCacheFile* writer = OvCacheFile::Create();
        if (!writer) return;
        // Either setter may fail for lack of memory. Writing with an incomplete directory or base
        // name could put the file somewhere else, so the write below waits for both to have
        // succeeded.
        const bool named = writer->SetDirectory(directory) && writer->SetBaseName(base);
        writer->SetCacheType(OvCacheOneFilePerFrame);
        writer->SetIO(OvCacheCreateFileIO(OvCacheWrite, format));
        std::int32_t index = 0;
        if (named && writer->io && writer->AddChannel(name, points, OvCacheDoubleArray, index)) {
            writer->BeginWrite(0);
            writer->WriteChannelData(0, 0, &newValue, 1);
            writer->EndWrite();
        }
        writer->Release();
        const std::string now = krztest::ReadWholeFile(folder.At("ptsFrame0.qc"));
        // Whole old or whole new content is accepted, nothing in between. Once a run has written
        // the new file, later runs start from that one.
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "failing allocation " << failIndex;
    });
    EXPECT_TRUE(written.completed);
    EXPECT_EQ(krztest::ReadWholeFile(folder.At("ptsFrame0.qc")), newBytes);

    // A read may fail at any allocation, but if it reports success the value must be right. By now
    // the file holds 2.
    const auto read = krztest::KrzFailEachAllocation([&](int) {
        OvCacheFile* reader = OvCacheFile::Create();
        if (!reader) return;
        if (reader->ReadDescription(base, directory)) {
            reader->SetIO(OvCacheCreateFileIO(OvCacheRead, format));
            double out = 0;
            std::int32_t count = 0;
            if (reader->ReadChannelData(0, 0, 1, &out, count)) {
                EXPECT_EQ(out, newValue);
            }
        }
        reader->Release();
    });
    EXPECT_TRUE(read.completed);
    // Nothing was written anywhere else.
    EXPECT_EQ(Files(), (std::set<std::string>{"pts.xml", "ptsFrame0.qc"}));
}

TEST(OvCacheFileBufferTest, ShrinkBufferSteps)
{
    CacheHolder cache;
    // The size drops by a tenth at 10 and 50 and by one at 4, while 3 stays 3.
    for (auto [from, to] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 3}, {4, 3}, {10, 9}, {50, 45}}) {
        cache->bufferSize = from;
        cache->ShrinkBuffer();
        EXPECT_EQ(cache->bufferSize, to) << from;
    }
}

TEST_F(OvCacheFileTest, CopyStructureAndSamplesToAnotherCache)
{
    CacheHolder source;
    TwoDoubleSamples(source);
    source->AddExtra(u"x");
    const std::string other = Dir() + "copy/";
    std::filesystem::create_directory(other);
    {
        CacheHolder target;
        target->SetDirectory(W(other));
        target->SetBaseName(u"pts");
        target->SetCacheType(OvCacheOneFilePerFrame);
        target->SetIO(OvCacheCreateFileIO(OvCacheWrite, u"qcc"));
        ASSERT_TRUE(source->CopyStructureTo(*target.cache));
        EXPECT_EQ(target->GetExtraCount(), 1);
        // The source has no sample at 125. With the last argument true the copy stores the
        // interpolated value there, halfway between 10 and 20. The two other times have samples of
        // their own.
        for (std::int32_t t : {0, 125, 250}) {
            target->BeginWrite(t);
            EXPECT_TRUE(source->CopyChannelSampleByName(u"c", *target.cache, u"c", t, true));
            target->EndWrite();
        }
        ASSERT_TRUE(target->WriteDescription());
    }
    CacheHolder copy;
    ASSERT_TRUE(copy->ReadDescription(u"pts", W(other)));
    copy->SetIO(OvCacheCreateFileIO(OvCacheRead, u"qcc"));
    double out = 0;
    std::int32_t read = 0;
    // Asks for the stored sample and not an interpolated one, so 15 must really be in the copy's
    // file for 125.
    ASSERT_TRUE(copy->ReadStoredChannelData(0, 125, 1, &out, read));
    EXPECT_DOUBLE_EQ(out, 15.0);
}

} // namespace
