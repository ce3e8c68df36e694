// Cache data files: the golden bytes of a per-frame file, typed round trips in both forms, the
// searches (time groups, channels), the further chunk operations, files of another form, and what
// failed writes and cut files leave behind.
#include "components/cache/qc/OvCacheFileIO.h"

#include "components/cache/qc/OvCacheChannel.h"

#include "../../ComponentsTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Writes v with its most significant byte first, whatever the byte order of the machine: the
// shifts are 24, 16, 8 and 0, so 250 becomes the bytes 00 00 00 FA.
std::string Be32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

// Goes through memcpy because reading a double through an integer pointer is undefined, then puts
// the high word first. 1.0 has the bits 3FF0000000000000 and gives 3F F0 followed by six zero
// bytes.
std::string BeDouble(double d)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    return Be32(static_cast<std::uint32_t>(bits >> 32)) + Be32(static_cast<std::uint32_t>(bits));
}

// Chunk header: four id characters, then the size of the data in bytes. id must point to at least
// four characters, since exactly four are copied without looking for a terminator.
std::string H4(const char* id, std::uint32_t size) { return std::string(id, 4) + Be32(size); }

class OvCacheFileIOTest : public ::testing::Test {
protected:
    OvWString Wide(const std::string& name) const { return OvWString(folder.At(name).c_str(), OvEncodingUtf8); }
    krztest::TemporaryFolder folder{"ovcacheio"};
};

const double kPoints[6] = {1.0, 2.0, 3.0, -4.5, 5.25, 6.0};

// The ASSERT macros return from this helper only, so after a failure the calling test still runs
// on. No WriteTime call is made: the time stands only in the header, as both start and end.
void WriteFrameFile(OvCacheFileIO& io, const OvWString& name)
{
    ASSERT_TRUE(io.Open(name));
    ASSERT_TRUE(io.WriteHeader(u"0.1", 250, 250));
    ASSERT_TRUE(io.BeginTimeGroup());
    ASSERT_TRUE(io.WriteChannelName(u"points"));
    ASSERT_TRUE(io.WriteDoubleVectorArray(kPoints, 2));
    ASSERT_TRUE(io.EndTimeGroup());
    ASSERT_TRUE(io.Close());
}

TEST_F(OvCacheFileIOTest, PerFrameFileHasItsGoldenBytes)
{
    OvCacheFileIffIO io(OvCacheWrite, u"qcc");
    WriteFrameFile(io, Wide("ptsFrame1.qc"));
    std::string points;
    for (double d : kPoints) points += BeDouble(d);
    // Sizes count the data after the 8-byte header, including a group's four-byte type. First
    // group: 4 + 3 * (8 + 4) = 40. Second: 4 for MYCH, 8 + 8 for the name, 8 + 4 for SIZE and 8 +
    // 48 for the doubles, which is 88. The name's size 7 is "points" with its terminator; the
    // eighth byte is padding, counted by the group but not by the chunk.
    const std::string expected = H4("FOR4", 40) + "CACH" + H4("VRSN", 4) + std::string("0.1\0", 4) + H4("STIM", 4) + Be32(250) +
                                 H4("ETIM", 4) + Be32(250) + H4("FOR4", 88) + "MYCH" + H4("CHNM", 7) +
                                 std::string("points\0\0", 8) + H4("SIZE", 4) + Be32(2) + H4("DVCA", 48) + points;
    const std::string bytes = krztest::ReadWholeFile(folder.At("ptsFrame1.qc"));
    // Two group headers of 8 bytes plus 40 and 88 bytes of data make 144.
    EXPECT_EQ(bytes.size(), 144u);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(std::u16string(io.GetDataFileExtension()), u"qc");

    OvCacheFileIffIO reader(OvCacheRead, u"qcc");
    ASSERT_TRUE(reader.Open(Wide("ptsFrame1.qc")));
    EXPECT_EQ(reader.startTime, 250);
    EXPECT_TRUE(reader.version == u"0.1");
    ASSERT_TRUE(reader.NextTimeGroup());
    ASSERT_TRUE(reader.FindChannel(u"points"));
    // The count is in vectors, so 2 means six doubles in the buffer. It is read before the array
    // because SIZE precedes DVCA in the group.
    ASSERT_EQ(reader.ReadSize(), 2u);
    double out[6] = {};
    ASSERT_TRUE(reader.ReadDoubleVectorArray(out, 2));
    EXPECT_EQ(std::memcmp(out, kPoints, sizeof out), 0);
}

TEST_F(OvCacheFileIOTest, EveryArrayTypeRoundTripsInBothForms)
{
    // -0.0f equals 0.0f under ==, so only the memcmp checks further down can notice a lost sign.
    // 0.1 has no exact binary value and the integers sit at both ends of their range, which shows
    // up rounding or narrowing on the way.
    const double doubles[3] = {0.1, -2.5e300, 4.0};
    const float floats[6] = {1.5f, -0.0f, 3.25f, 1e-30f, 7.0f, -8.5f};
    const std::int32_t ints[3] = {INT32_MIN, 0, INT32_MAX};
    for (const char16_t* format : {u"qcc", u"qcx"}) {
        SCOPED_TRACE(std::string(format[2] == u'x' ? "qcx" : "qcc"));
        const OvWString name = Wide(format[2] == u'x' ? "one.qcx" : "one.qc");
        {
            OvCacheFileIffIO io(OvCacheWrite, format);
            ASSERT_TRUE(io.Open(name));
            ASSERT_TRUE(io.WriteHeader(u"0.1", 0, 1));
            for (std::int32_t t : {0, 250}) {
                ASSERT_TRUE(io.BeginTimeGroup());
                ASSERT_TRUE(io.WriteTime(t));
                ASSERT_TRUE(io.WriteChannelName(u"d"));
                ASSERT_TRUE(io.WriteDoubleArray(doubles, 3));
                ASSERT_TRUE(io.WriteChannelName(u"f"));
                ASSERT_TRUE(io.WriteFloatArray(floats, 6));
                ASSERT_TRUE(io.WriteChannelName(u"i"));
                ASSERT_TRUE(io.WriteInt32Array(ints, 3));
                ASSERT_TRUE(io.WriteChannelName(u"fv"));
                ASSERT_TRUE(io.WriteFloatVectorArray(floats, 2));
                ASSERT_TRUE(io.WriteChannelName(u"dv"));
                ASSERT_TRUE(io.WriteDoubleVectorArray(kPoints, 2));
                ASSERT_TRUE(io.EndTimeGroup());
            }
            ASSERT_TRUE(io.Close());
        }
        OvCacheFileIffIO io(OvCacheRead, format);
        ASSERT_TRUE(io.Open(name));
        std::int32_t found = 0;
        ASSERT_TRUE(io.SeekToTime(250, found));
        double d[3];
        float f[6];
        std::int32_t i[3];
        ASSERT_TRUE(io.FindChannel(u"i"));
        ASSERT_EQ(io.ReadSize(), 3u);
        ASSERT_TRUE(io.ReadInt32Array(i, 3));
        EXPECT_EQ(std::memcmp(i, ints, sizeof i), 0);
        ASSERT_TRUE(io.FindChannel(u"dv"));
        ASSERT_EQ(io.ReadSize(), 2u);
        // d has room for one vector, but the channel holds two. The read must fail instead of
        // giving the first vector, and the reader must stay usable for the steps that follow.
        ASSERT_TRUE(io.ReadDoubleVectorArray(d, 1) == false);  // count mismatch
        ASSERT_TRUE(io.LeaveTimeGroup());
        ASSERT_TRUE(io.SeekToTime(0, found));
        ASSERT_TRUE(io.FindChannel(u"d"));
        io.ReadSize();
        ASSERT_TRUE(io.ReadDoubleArray(d, 3));
        EXPECT_EQ(std::memcmp(d, doubles, sizeof d), 0);
        ASSERT_TRUE(io.FindChannel(u"f"));
        io.ReadSize();
        ASSERT_TRUE(io.ReadFloatArray(f, 6));
        EXPECT_EQ(std::memcmp(f, floats, sizeof f), 0);
        ASSERT_TRUE(io.FindChannel(u"fv"));
        io.ReadSize();
        ASSERT_TRUE(io.ReadFloatVectorArray(f, 2));
        EXPECT_EQ(std::memcmp(f, floats, sizeof f), 0);
        EXPECT_FALSE(io.FindChannel(u"missing"));
    }
}

TEST_F(OvCacheFileIOTest, SeekToTimeSearchesForwardAndRewindsOnce)
{
    const OvWString name = Wide("seek.qc");
    {
        OvCacheFileIffIO io(OvCacheWrite, u"qcc");
        ASSERT_TRUE(io.Open(name));
        ASSERT_TRUE(io.WriteHeader(u"0.1", 0, 1));
        // The gaps are uneven, so 500 falls between two groups without matching either.
        for (std::int32_t t : {0, 250, 750}) {
            ASSERT_TRUE(io.BeginTimeGroup());
            ASSERT_TRUE(io.WriteTime(t));
            ASSERT_TRUE(io.EndTimeGroup());
        }
        ASSERT_TRUE(io.Close());
    }
    OvCacheFileIffIO io(OvCacheRead, u"qcc");
    ASSERT_TRUE(io.Open(name));
    std::int32_t found = 0;
    EXPECT_FALSE(io.SeekToTime(500, found));
    {
        // A file being written is never reopened (that would begin it anew).
        OvCacheFileIffIO writer(OvCacheWrite, u"qcc");
        ASSERT_TRUE(writer.Open(Wide("other.qc")));
        EXPECT_FALSE(writer.Rewind());
    }
    ASSERT_TRUE(io.SeekToTime(750, found));  // the search stopped before 750
    ASSERT_TRUE(io.LeaveTimeGroup());
    EXPECT_FALSE(io.NextTimeGroup());  // after the last group
    // Time 0 lies behind the current position at the end of the file, so this succeeds only by
    // starting over from the beginning.
    ASSERT_TRUE(io.SeekToTime(0, found));
    EXPECT_EQ(found, 0);
}

TEST_F(OvCacheFileIOTest, NamesWithLineFeedsAndFurtherChunks)
{
    const OvWString name = Wide("extra.qc");
    {
        OvCacheFileIffIO io(OvCacheWrite, u"qcc");
        ASSERT_TRUE(io.Open(name));
        ASSERT_TRUE(io.WriteHeader(u"0.1", 0, 1));
        // Opens the group by its type, the same MYCH that BeginTimeGroup produces in the per-frame
        // bytes, which is why EndTimeGroup can close it.
        ASSERT_TRUE(io.BeginGroup(OvIffId("MYCH")));
        ASSERT_TRUE(io.WriteChannelName(u"two\nlines"));
        ASSERT_TRUE(io.WriteBool(true));
        ASSERT_TRUE(io.WriteInt(-7));
        ASSERT_TRUE(io.WriteIntChunk(OvIffId("SIZE"), 3));
        // Goes past the typed writers to make a SIZE chunk of unusual length: 8 bytes holding 3 as
        // a big-endian 64-bit number. A return of 0 means success here.
        ASSERT_EQ(io.IffFile()->WriteChunk(OvIffId("SIZE"), 8, "\0\0\0\0\0\0\0\3"), 0u);
        ASSERT_TRUE(io.EndTimeGroup());
        ASSERT_TRUE(io.Close());
    }
    std::string bytes = krztest::ReadWholeFile(folder.At("extra.qc"));
    OvCacheFileIffIO io(OvCacheRead, u"qcc");
    ASSERT_TRUE(io.Open(name));
    ASSERT_TRUE(io.NextTimeGroup());
    ASSERT_TRUE(io.FindChannel(u"two\nlines"));
    bool flag = false;
    ASSERT_TRUE(io.ReadBool(flag));
    EXPECT_TRUE(flag);
    std::int32_t value = 0;
    ASSERT_TRUE(io.ReadInt(value));
    EXPECT_EQ(value, -7);
    EXPECT_EQ(io.ReadSize(), 3u);
    EXPECT_EQ(io.ReadSize(), 0u);  // a "SIZE" of 8 bytes

    // A BOOL byte 'X' fails.
    const std::size_t at = bytes.find("BOOL");
    ASSERT_NE(at, std::string::npos);
    // The id and the size take four bytes each, so the first data byte is 8 past the start of
    // BOOL.
    bytes[at + 8] = 'X';
    krztest::WriteWholeFile(folder.At("extra.qc"), bytes);
    OvCacheFileIffIO bad(OvCacheRead, u"qcc");
    ASSERT_TRUE(bad.Open(name));
    ASSERT_TRUE(bad.NextTimeGroup());
    ASSERT_TRUE(bad.FindChannel(u"two\nlines"));
    EXPECT_FALSE(bad.ReadBool(flag));
}

TEST_F(OvCacheFileIOTest, FileOfAnotherFormFailsItsHeader)
{
    krztest::WriteWholeFile(folder.At("other.qc"), H4("FORM", 4) + "CACH");
    OvCacheFileIffIO io(OvCacheRead, u"none");
    EXPECT_FALSE(io.Open(Wide("other.qc")));
    ASSERT_NE(io.IffFile(), nullptr);
    EXPECT_NE(dynamic_cast<OvIffFile8*>(io.IffFile()), nullptr);
    EXPECT_FALSE(io.Open(OvWString()));
    EXPECT_EQ(OvCacheContainerOfFile(Wide("missing.qc")), OvIffId());
    const unsigned char for8[4] = {'F', 'O', 'R', '8'};
    EXPECT_EQ(OvCacheContainerOfBytes(for8), OvIffIdFOR8);
}

TEST_F(OvCacheFileIOTest, FailedWriteLeavesTheOldFile)
{
    const OvWString name = Wide("ptsFrame1.qc");
    {
        OvCacheFileIffIO io(OvCacheWrite, u"qcc");
        WriteFrameFile(io, name);
    }
    const std::string old = krztest::ReadWholeFile(folder.At("ptsFrame1.qc"));
    {
        OvCacheFileIffIO io(OvCacheWrite, u"qcc");
        ASSERT_TRUE(io.Open(name));
        ASSERT_TRUE(io.WriteHeader(u"0.1", 500, 500));
        // A null array with a count of 3 is rejected, and the failure sticks: Close then returns
        // false and leaves the earlier file in place. The header time 500 instead of 250 would
        // make a replaced file differ.
        EXPECT_FALSE(io.WriteDoubleArray(nullptr, 3));
        EXPECT_FALSE(io.Close());
    }
    EXPECT_EQ(krztest::ReadWholeFile(folder.At("ptsFrame1.qc")), old);
    // Nothing else is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(OvCacheFileIOTest, WriteNotClosedLeavesTheOldFile)
{
    const OvWString name = Wide("ptsFrame1.qc");
    {
        OvCacheFileIffIO io(OvCacheWrite, u"qcc");
        WriteFrameFile(io, name);
    }
    const std::string old = krztest::ReadWholeFile(folder.At("ptsFrame1.qc"));
    for (const bool discard : {false, true}) {
        {
            // A complete write, destroyed (or discarded) instead of closed.
            OvCacheFileIffIO io(OvCacheWrite, u"qcc");
            ASSERT_TRUE(io.Open(name));
            ASSERT_TRUE(io.WriteHeader(u"0.1", 500, 500));
            ASSERT_TRUE(io.BeginTimeGroup());
            ASSERT_TRUE(io.WriteChannelName(u"points"));
            // One vector at time 500, against two at 250 in the old file, so a wrongly replaced
            // file cannot compare equal.
            ASSERT_TRUE(io.WriteDoubleVectorArray(kPoints, 1));
            ASSERT_TRUE(io.EndTimeGroup());
            if (discard) {
                io.Discard();
                EXPECT_FALSE(io.IsOpen());
                EXPECT_TRUE(io.Close()) << "nothing left to close";
            }
        }
        EXPECT_EQ(krztest::ReadWholeFile(folder.At("ptsFrame1.qc")), old) << discard;
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
        EXPECT_EQ(entries, 1) << "the temporary is removed";
    }
}

TEST_F(OvCacheFileIOTest, EveryCutOfADataFileFailsItsReads)
{
    const OvWString name = Wide("ptsFrame1.qc");
    {
        OvCacheFileIffIO io(OvCacheWrite, u"qcc");
        WriteFrameFile(io, name);
    }
    const std::string whole = krztest::ReadWholeFile(folder.At("ptsFrame1.qc"));
    // Covers lengths 0 to 143. The full length is left out because that read would succeed. Each
    // pass writes a prefix of the bytes held in memory, so an earlier cut has no effect on a later
    // one.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        krztest::WriteWholeFile(folder.At("ptsFrame1.qc"), whole.substr(0, cut));
        OvCacheFileIffIO io(OvCacheRead, u"qcc");
        double out[6];
        // The && chain stops at the first step that fails, and which one that is does not matter.
        // The doubles start at byte 96, so a cut of 143 lacks just the last byte of 6.0, and even
        // then the chain must not come out true.
        const bool read = io.Open(name) && io.NextTimeGroup() && io.FindChannel(u"points") && io.ReadSize() == 2 &&
                          io.ReadDoubleVectorArray(out, 2);
        EXPECT_FALSE(read);
    }
}

} // namespace
