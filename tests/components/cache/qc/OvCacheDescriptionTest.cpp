// Cache description files: the writer's document read back, the older root name, defaults of
// missing attributes, escaped extras, type words, and the refusals of malformed files.
#include "components/cache/qc/OvCacheDescription.h"

#include "../../ComponentsTestFiles.h"

#include <gtest/gtest.h>

#include <string>

using namespace krzsdk;

namespace {

// The test framework builds a new fixture object for each test, so each has its own folder member
// and a file written by one test is not read by another.
class OvCacheDescriptionTest : public ::testing::Test {
protected:
    std::string Path() const { return folder.At("pts.xml"); }
    OvWString WidePath() const { return OvWString(Path().c_str(), OvEncodingUtf8); }
    krztest::TemporaryFolder folder{"ovdesc"};
};

TEST_F(OvCacheDescriptionTest, WrittenFileReadsBackWholeWithEscapedExtras)
{
    {
        // The writer lives in its own block, so the second description can get its values only
        // from the file.
        OvCacheDescription d(WidePath());
        d.cacheType = OvCacheOneFile;
        d.format = u"qcx";
        d.SetTimeRange(-500, 1000);
        d.timePerFrame = 250;
        d.version = u"2.0";
        // These characters have a meaning in XML and must be escaped in the file, then restored on
        // reading. The empty extra after it must survive as an entry of its own, which makes the
        // count 2.
        d.AddExtra(u"a < b & c");
        d.AddExtra(u"");
        // XML turns a raw line break inside an attribute into a space, so this name reads back
        // unchanged only if the break is written as a character reference.
        d.AddChannelInfo(u"points\nsecond", OvCacheDoubleVectorArray, u"Points", OvCacheIrregular, 0, -500, 1000);
        d.AddChannelInfo(u"weights", OvCacheFloatArray, u"", OvCacheRegular, 250, 0, 750);
        ASSERT_TRUE(d.Write());
    }
    const std::string text = krztest::ReadWholeFile(Path());
    EXPECT_NE(text.find("<Brunvale_Cache_File>"), std::string::npos);
    EXPECT_NE(text.find("a &lt; b &amp; c"), std::string::npos);
    // Channel elements are numbered from 1 in the file, while the getters count from 0.
    EXPECT_NE(text.find("<channel1 "), std::string::npos);
    EXPECT_NE(text.find("ChannelType=\"FloatArray\""), std::string::npos);

    OvCacheDescription d(WidePath());
    ASSERT_TRUE(d.Read());
    EXPECT_EQ(d.cacheType, OvCacheOneFile);
    EXPECT_TRUE(d.format == u"qcx");
    EXPECT_TRUE(d.hasTimeRange);
    EXPECT_EQ(d.startTime, -500);
    EXPECT_EQ(d.endTime, 1000);
    EXPECT_TRUE(d.hasTimePerFrame);
    EXPECT_EQ(d.timePerFrame, 250);
    EXPECT_TRUE(d.version == u"2.0");
    ASSERT_EQ(d.GetExtraCount(), 2);
    OvWString extra;
    d.GetExtra(0, extra);
    EXPECT_TRUE(extra == u"a < b & c");
    ASSERT_EQ(d.GetChannelCount(), 2);
    OvWString name;
    ASSERT_TRUE(d.GetChannelName(0, name));
    EXPECT_TRUE(name == u"points\nsecond");
    std::int32_t type = 0;
    ASSERT_TRUE(d.GetChannelDataType(1, type));
    EXPECT_EQ(type, OvCacheFloatArray);
    EXPECT_EQ(d.GetChannelSamplingType(0), OvCacheIrregular);
    EXPECT_EQ(d.GetChannelSamplingRate(1), 250);
    EXPECT_EQ(d.GetChannelEndTime(1), 750);
    // An index past the last channel is answered with fixed values, 1 for the sampling type and -1
    // for the start time, and does not reach into the list.
    EXPECT_EQ(d.GetChannelSamplingType(7), 1);
    EXPECT_EQ(d.GetChannelStartTime(7), -1);
}

TEST_F(OvCacheDescriptionTest, OlderRootAndMissingOptionalAttributesRead)
{
    krztest::WriteWholeFile(Path(), R"(<?xml version="1.0"?>
<Sorel_Cache_File>
  <!-- any order, unknown elements ignored -->
  <Channels><c SamplingType="irregular" ChannelType="Bogus" ChannelName="n" ChannelInterpretation="i"
     SamplingRate="x" StartTime="5" EndTime="9"/></Channels>
  <unknown/>
  <cacheType Type="OneFilePerFrame"/>
  <time Range="-500-1000"/>
  <extra/>
</Sorel_Cache_File>)");
    OvCacheDescription d(WidePath());
    // The format is set beforehand to show that Read replaces it with the default qcc when the
    // file names none. Values from before the read must not show through.
    d.format = u"qcx";
    ASSERT_TRUE(d.Read());
    EXPECT_TRUE(d.format == u"qcc");
    EXPECT_EQ(d.cacheType, OvCacheOneFilePerFrame);
    // In "-500-1000" the first minus is a sign and the second separates the two times, so the
    // range cannot simply be split at its first minus.
    EXPECT_EQ(d.startTime, -500);
    EXPECT_EQ(d.endTime, 1000);
    EXPECT_FALSE(d.hasTimePerFrame);
    // An extra element without text still counts as an entry.
    EXPECT_EQ(d.GetExtraCount(), 1);
    EXPECT_EQ(d.GetChannelSamplingType(0), OvCacheIrregular);
    std::int32_t type = -1;
    d.GetChannelDataType(0, type);
    // An unknown type word does not refuse the file; the channel is kept with unknown data. In the
    // same way the rate "x" reads as 0.
    EXPECT_EQ(type, OvCacheUnknownData);
    EXPECT_EQ(d.GetChannelSamplingRate(0), 0);
    EXPECT_EQ(d.GetChannelStartTime(0), 5);
}

TEST_F(OvCacheDescriptionTest, MalformedFilesAreRefused)
{
    // Each text breaks one rule: a foreign root, an unknown or missing cache type, a version
    // without its value, a channel lacking required attributes, numbers beyond 32 bits, an
    // unclosed root and an empty file. The range end 4294967296 is 2 to the power 32, which would
    // pass as 0 if it were cut to 32 bits.
    const char* const cases[] = {
        "<Other_Root/>",
        "<Brunvale_Cache_File><cacheType Type=\"Many\"/></Brunvale_Cache_File>",
        "<Brunvale_Cache_File><cacheType/></Brunvale_Cache_File>",
        "<Brunvale_Cache_File><cacheVersion/></Brunvale_Cache_File>",
        "<Brunvale_Cache_File><Channels><c ChannelName=\"n\"/></Channels></Brunvale_Cache_File>",
        "<Brunvale_Cache_File><cacheTimePerFrame TimePerFrame=\"99999999999\"/></Brunvale_Cache_File>",
        "<Brunvale_Cache_File><time Range=\"0-4294967296\"/></Brunvale_Cache_File>",
        "<Brunvale_Cache_File><cacheType Type=\"OneFile\">",
        "",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        krztest::WriteWholeFile(Path(), text);
        // A new description for each text keeps the result of one case from affecting the next.
        OvCacheDescription d(WidePath());
        EXPECT_FALSE(d.Read());
    }
    OvCacheDescription missing(OvWString(folder.At("none.xml").c_str(), OvEncodingUtf8));
    EXPECT_FALSE(missing.Read());
}

TEST_F(OvCacheDescriptionTest, RefusedWriteLeavesTheOldFile)
{
    // The old content serves as a marker: a refused write must find the problem before it opens or
    // empties the target file.
    krztest::WriteWholeFile(Path(), "old");
    OvCacheDescription d(WidePath());
    d.cacheType = 0;
    EXPECT_FALSE(d.Write());
    d.cacheType = OvCacheOneFile;
    // The cache type is valid by now, so this refusal can come only from the channel, whose
    // sampling type 7 is unknown.
    d.AddChannelInfo(u"n", OvCacheDoubleArray, u"", 7, 0, 0, 0);
    EXPECT_FALSE(d.Write());
    EXPECT_EQ(krztest::ReadWholeFile(Path()), "old");
    // This description is valid, so the write fails only because the target folder does not exist.
    OvCacheDescription elsewhere(OvWString(folder.At("no/such/dir.xml").c_str(), OvEncodingUtf8));
    elsewhere.cacheType = OvCacheOneFile;
    EXPECT_FALSE(elsewhere.Write());
}

TEST(OvCacheDataTypeNameTest, WordsAndCodes)
{
    EXPECT_STREQ(OvCacheDataTypeName(3), "DoubleVectorArray");
    EXPECT_STREQ(OvCacheDataTypeName(5), "FloatArray");
    EXPECT_STREQ(OvCacheDataTypeName(0), "UnknownData");
    // A code outside the table gives the same word as code 0, so it never indexes past the names.
    EXPECT_STREQ(OvCacheDataTypeName(42), "UnknownData");
    EXPECT_EQ(OvCacheDataTypeFromName("Int32Array"), 4);
    EXPECT_EQ(OvCacheDataTypeFromName("FloatArray"), 5);
    // Type words are matched with their exact case, and a word that is not found gives 0, the code
    // for unknown data. The sampling type, by contrast, was accepted in lower case above.
    EXPECT_EQ(OvCacheDataTypeFromName("int32array"), 0);
}

} // namespace
