// The C3D file layer: header fields and their substitutions, the three processor types' words and
// reals, DEC writing, records and their "next" links, values and their dimensions, and points.
#include "KrzC3dTestSupport.h"
#include "KrzMotionTestSupport.h"

#include "formats/motion/KrzC3dFile.h"

#include <cmath>
#include <limits>

namespace {

using namespace krzsdk;
using krztest::C3dBytes;

// Feeds hand-built bytes to the C3D file layer and checks the header, words, reals, records,
// values and points it returns, then writes through the same layer and reads the result back. Over
// opens a reader on given bytes in a chosen processor type, while Written runs a lambda on a
// writer, closes it and returns the bytes. Both number their files with one counter, so several
// can exist within a test. Written data is read back as DEC, the format the write tests expect.
// Many tests reuse one record or point object, so each read must replace what the last one left.
class C3dFileTest : public krztest::MotionTest {
protected:
    // A file layer reading the bytes from the start, in the processor type given.
    std::unique_ptr<KrzC3dFile> Over(const std::string& bytes, std::int32_t type = KrzC3dIntel)
    {
        const std::string path = WriteText("layer" + std::to_string(files++) + ".c3d", bytes);
        auto file = std::make_unique<KrzC3dFile>();
        file->Attach(std::fopen(path.c_str(), "rb"));
        // The processor type is set directly, so the bytes need no parameter section for
        // DetectProcessor to look at.
        file->fileType = type;
        return file;
    }
    // What a written file layer put in its stream.
    template <typename Writing>
    std::string Written(Writing write, bool closes = true)
    {
        const std::string path = Path("written" + std::to_string(files++) + ".c3d");
        {
            KrzC3dFile file;
            file.Attach(std::fopen(path.c_str(), "wb"));
            write(file);
            // The stream has to be closed before the file is read, or buffered bytes could be
            // missing from the result.
            EXPECT_EQ(file.CloseStream(), closes);
        }
        return ReadText(path);
    }
    static std::string Header(std::uint8_t block, std::uint8_t key, float scale = 0.1f, float rate = 50.0f,
                              int first = 1, int last = 10)
    {
        C3dBytes bytes;
        // By byte offset: 0 the parameter block, 1 the key, 2 the point count (3), 6 and 8 the
        // first and last frame, 12 the scale, 16 the data start (9) and 20 the frame rate. Zeros
        // fill the rest of the 512-byte block.
        std::string header = std::string{char(block), char(key)} + C3dBytes::Word(3) + C3dBytes::Word(0) +
                             C3dBytes::Word(std::uint16_t(first)) + C3dBytes::Word(std::uint16_t(last)) +
                             C3dBytes::Word(0) + C3dBytes::Real(scale) + C3dBytes::Word(9) + C3dBytes::Word(1) +
                             C3dBytes::Real(rate);
        header.resize(512, '\0');
        return header;
    }
    int files = 0;
};

TEST_F(C3dFileTest, TheHeaderKeyBlockAndSubstitutions)
{
    auto file = Over(Header(2, 0x50));
    ASSERT_TRUE(file->ReadHeader(nullptr));
    EXPECT_EQ(file->parameterBlock, 2);
    EXPECT_EQ(file->pointCount, 3);
    EXPECT_EQ(file->firstFrame, 1);
    EXPECT_EQ(file->lastFrame, 10);
    EXPECT_EQ(file->dataStart, 9);
    EXPECT_FLOAT_EQ(file->scale, 0.1f);
    EXPECT_FLOAT_EQ(file->frameRate, 50.0f);
    EXPECT_FALSE(Over(Header(2, 0x60))->ReadHeader(nullptr));
    // Last before first, and a cut header.
    EXPECT_FALSE(Over(Header(2, 0x50, 0.1f, 50.0f, 10, 9))->ReadHeader(nullptr));
    // The fields built by Header end at byte 24, yet 100 bytes are refused: the whole 512-byte
    // block has to be there.
    EXPECT_FALSE(Over(Header(2, 0x50).substr(0, 100))->ReadHeader(nullptr));
    // Frame words are unsigned.
    auto high = Over(Header(2, 0x50, 0.1f, 50.0f, 40000, 65535));
    ASSERT_TRUE(high->ReadHeader(nullptr));
    // Both ends count: 65535 - 40000 + 1 = 25536 frames.
    EXPECT_EQ(high->lastFrame - high->firstFrame + 1, 25536);

    struct Case {
        float scale;
        float rate;
        float readScale;
        float readRate;
    };
    const Case kCases[] = {
        {0.0f, 0.0f, 0.1449f, 30.0f},
        {-0.5f, 5000.0f, -0.5f, 30.0f},
        {0.001f, 1000.0f, 0.1449f, 30.0f},
        {1000.0f, std::numeric_limits<float>::quiet_NaN(), 0.1449f, 30.0f},
        {999.0f, 999.0f, 999.0f, 999.0f},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.scale);
        auto substituted = Over(Header(2, 0x50, entry.scale, entry.rate));
        ASSERT_TRUE(substituted->ReadHeader(nullptr));
        EXPECT_FLOAT_EQ(substituted->scale, entry.readScale);
        EXPECT_FLOAT_EQ(substituted->frameRate, entry.readRate);
    }
}

TEST_F(C3dFileTest, TheProcessorComesFromTheSectionTheHeaderNames)
{
    // Blocks are numbered from 1, so block 3 starts at byte (3 - 1) x 512 = 1024. The processor
    // byte is the fourth of that section, at 1027. Byte 515 is a decoy that would give a different
    // type if the header's block number were ignored.
    std::string bytes = Header(3, 0x50);
    bytes.resize(1536, '\0');
    bytes[515] = char(84);  // where a section at block 2 would keep it
    bytes[1024 + 3] = char(86);
    auto file = Over(bytes);
    // The type is the stored byte less 83: 86 - 83 = 3.
    EXPECT_EQ(file->DetectProcessor(), 3);
    // Detection returns to the start of the file, so the header can still be read afterwards.
    EXPECT_EQ(file->CurrentBlock(), 0);
    // With only the header block in the file the result is what a byte of 0 would give: 0 - 83 =
    // -83. Callers have to expect values that are no processor type.
    EXPECT_EQ(Over(Header(2, 0x50))->DetectProcessor(), -83);  // no section there
}

TEST_F(C3dFileTest, WordsAndRealsInEachProcessorType)
{
    // MIPS stores the high byte first: 00 05 is 5 and 3F 80 00 00 is 1.0. The explicit length of 6
    // is needed because the literal contains zero bytes.
    auto mips = Over(std::string("\x00\x05\x3F\x80\x00\x00", 6), KrzC3dMips);
    std::uint16_t word = 0;
    float real = 0.0f;
    ASSERT_TRUE(mips->ReadWord(word));
    ASSERT_TRUE(mips->ReadFloat(real));
    EXPECT_EQ(word, 5);
    EXPECT_EQ(real, 1.0f);
    EXPECT_FALSE(mips->ReadWord(word));

    // A DEC real keeps its high word first, each word with the low byte first, and its exponent is
    // two higher than in IEEE. So 80 40 00 00 becomes 0x40800000, which is 4.0, and a quarter of
    // that is 1.0.
    auto dec = Over(std::string("\x05\x00\x80\x40\x00\x00\x80\xC0\x00\x00\x00\x80\x00\x00\x80\x00\x00\x00", 18),
                    KrzC3dDec);
    ASSERT_TRUE(dec->ReadWord(word));
    EXPECT_EQ(word, 5);
    ASSERT_TRUE(dec->ReadFloat(real));
    EXPECT_EQ(real, 1.0f);
    ASSERT_TRUE(dec->ReadFloat(real));
    EXPECT_EQ(real, -1.0f);
    // Zero, and an exponent below 2, read as 0 (never wrapped into the sign).
    ASSERT_TRUE(dec->ReadFloat(real));
    EXPECT_EQ(real, 0.0f);
    // The high word here is 0x0080, an exponent of 1. Taking 2 from it would borrow from the sign
    // bit, hence the check that the zero is positive.
    ASSERT_TRUE(dec->ReadFloat(real));
    EXPECT_EQ(real, 0.0f);
    EXPECT_FALSE(std::signbit(real));

    auto intel = Over(C3dBytes::Word(0x1234) + C3dBytes::Real(2.5f));
    ASSERT_TRUE(intel->ReadWord(word));
    ASSERT_TRUE(intel->ReadFloat(real));
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(real, 2.5f);
}

// The word occupies bytes 511 and 512 and the real bytes 1021 to 1024, so each straddles a
// 512-byte block edge and has to be put together from two blocks.
TEST_F(C3dFileTest, AWordAndARealAcrossABlockEdge)
{
    std::string bytes(511, 'a');
    bytes += C3dBytes::Word(0x0102);
    bytes.resize(1021, 'b');
    bytes += C3dBytes::Real(-3.25f);
    auto file = Over(bytes);
    std::uint16_t word = 0;
    float real = 0.0f;
    ASSERT_TRUE(file->SkipBytes(511));
    ASSERT_TRUE(file->ReadWord(word));
    EXPECT_EQ(word, 0x0102);
    // After the word the position is 513, so this skip lands on byte 1021, where the real begins.
    ASSERT_TRUE(file->SkipBytes(1021 - 513));
    ASSERT_TRUE(file->ReadFloat(real));
    EXPECT_EQ(real, -3.25f);
    // The position is now 1025, inside the block with index 2, and also the end of the file.
    EXPECT_EQ(file->CurrentBlock(), 2);
    std::uint8_t byte = 0;
    EXPECT_FALSE(file->ReadByte(byte));
    // Skipping to the file's very end stays inside it; past it fails.
    auto edge = Over(std::string(1024, 'c'));
    EXPECT_TRUE(edge->SkipBytes(1024));
    EXPECT_FALSE(edge->SkipBytes(1));
    // A file that ends on a block edge: a skip to the start of the block after the next one is
    // past its end.
    auto beyond = Over(std::string(1024, 'c'));
    ASSERT_TRUE(beyond->SkipBytes(100));
    // The skip would lead to byte 1536, a whole block past the end at 1024. Landing exactly on a
    // block start must not hide that.
    EXPECT_FALSE(beyond->SkipBytes(1536 - 100));
}

TEST_F(C3dFileTest, ASkipPastTheEndLeavesTheFileExhausted)
{
    // Into the unfilled rest of the last block, past it, and exactly to the start of a block
    // beyond the end (the next block, and one further).
    for (std::int64_t skip : {200, 600, 462, 974}) {
        SCOPED_TRACE(skip);
        // The file has 100 bytes and reading starts from 50, so the four skips aim at bytes 250,
        // 650, 512 and 1024.
        auto file = Over(std::string(100, 'c'));
        ASSERT_TRUE(file->SkipBytes(50));
        EXPECT_FALSE(file->SkipBytes(skip));
        std::uint8_t byte = 0;
        EXPECT_FALSE(file->ReadByte(byte));
    }
    // A record whose "next" reaches past the end is the last one: the next read does not start over
    // at the block's first record.
    const std::string first = C3dBytes::Integers("FIRST", 1, {7});
    // The second record claims 300 bytes although the file stops after its content. Its own value
    // is complete and still has to be read.
    auto file = Over(first + C3dBytes::Parameter("CUT", 1, 2, {}, C3dBytes::Word(9), 300));
    KrzC3dRecord record;
    ASSERT_TRUE(file->NextRecord(record));
    EXPECT_STREQ(record.name, "FIRST");
    ASSERT_TRUE(file->NextRecord(record));
    EXPECT_STREQ(record.name, "CUT");
    EXPECT_EQ(record.value.GetInt32(), 9);
    EXPECT_FALSE(file->NextRecord(record));
    // Asked twice, because the end has to last: a further call must not find FIRST again.
    EXPECT_FALSE(file->NextRecord(record));
}

TEST_F(C3dFileTest, DecWritingAndWhatItRefuses)
{
    std::uint8_t bytes[4];
    // The reverse of the reading rule: four times 1.0 is 0x40800000, stored as 80 40 00 00.
    ASSERT_TRUE(KrzC3dFile::EncodeDecFloat(1.0f, bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string("\x80\x40\x00\x00", 4));
    ASSERT_TRUE(KrzC3dFile::EncodeDecFloat(0.0f, bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string(4, '\0'));
    // Negative zero loses its sign and is stored as four zero bytes.
    ASSERT_TRUE(KrzC3dFile::EncodeDecFloat(-0.0f, bytes));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string(4, '\0'));
    // The stored exponent is two higher than the IEEE one, so magnitudes from 2^127, about
    // 1.7014118e38, do not fit, while 1.0e38 still does.
    for (float value : {1.0f, -2.5f, 123456.78f, 1.0e-30f, -3.0e37f, 1.0e38f})
        ASSERT_TRUE(KrzC3dFile::EncodeDecFloat(value, bytes)) << value;
    // What DEC cannot hold is refused, not written with a flipped sign.
    for (float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 1.7014118e38f, -3.0e38f})
        EXPECT_FALSE(KrzC3dFile::EncodeDecFloat(value, bytes)) << value;
    // Every value written reads back in the DEC format.
    const std::string written = Written([](KrzC3dFile& file) {
        for (float value : {1.0f, -2.5f, 123456.78f, 1.0e-30f, -3.0e37f, 1.0e38f}) EXPECT_TRUE(file.WriteDecFloat(value));
        // A refused real marks the whole stream as failed. CloseStream then reports failure, which
        // is why Written is called with false here.
        EXPECT_FALSE(file.WriteDecFloat(std::numeric_limits<float>::infinity()));
        EXPECT_TRUE(file.WriteFailed());
    }, false);
    auto back = Over(written, KrzC3dDec);
    for (float value : {1.0f, -2.5f, 123456.78f, 1.0e-30f, -3.0e37f, 1.0e38f}) {
        float real = 0.0f;
        ASSERT_TRUE(back->ReadFloat(real));
        // Exact equality is right here: the conversion changes only the exponent and the word
        // order, so no digits are lost.
        EXPECT_EQ(real, value);
    }
}

TEST_F(C3dFileTest, RecordsFollowTheirNextWords)
{
    // A "next" past its content: the bytes in between are skipped.
    std::string records = C3dBytes::Parameter("FIRST", 1, 2, {}, C3dBytes::Word(7), 40);
    // The "next" count starts at the first byte of its own word. Two leading bytes and the five
    // letters of the name put that word at 7, so the following record begins at 7 + 40 = 47.
    records.resize(2 + 5 + 40, 'x');
    // "next" 0, 1, 2 and negative: the following record starts right after the word.
    for (int next : {0, 1, 2, 0xFFF0}) records += std::string{3, 1} + "NIL" + C3dBytes::Word(std::uint16_t(next));
    records += C3dBytes::Parameter("A_VERY_LONG_PARAMETER_NAME_OF_40_CHARS__", 1, -1, {2}, "ab");
    records += C3dBytes::Group("POINT", 1);
    // The negative name length marks the record as locked; its magnitude, 4, is still the number
    // of letters.
    records += std::string{char(-4), 2} + "LOCK" + C3dBytes::Word(3) + std::string(1, '\0');
    // Two zero bytes end the list, which makes the last NextRecord return false.
    records += std::string{0, 0};
    auto file = Over(records);
    KrzC3dRecord record;
    ASSERT_TRUE(file->NextRecord(record));
    EXPECT_STREQ(record.name, "FIRST");
    EXPECT_EQ(record.value.GetInt32(), 7);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(file->NextRecord(record)) << i;
        EXPECT_STREQ(record.name, "NIL");
        // The record object still held the value of FIRST before this loop, so a record without
        // content has to clear it.
        EXPECT_FALSE(record.HasValue());
    }
    ASSERT_TRUE(file->NextRecord(record));
    // Names are cut to 31 characters, but all 40 are consumed from the file; otherwise the "next"
    // word and the value after it would be read from the wrong place.
    EXPECT_STREQ(record.name, "A_VERY_LONG_PARAMETER_NAME_OF_4");
    EXPECT_EQ(std::string(record.value.Text(), 2), "ab");
    ASSERT_TRUE(file->NextRecord(record));
    EXPECT_TRUE(record.IsGroup());
    EXPECT_EQ(record.GroupId(), 1);
    ASSERT_TRUE(file->NextRecord(record));
    EXPECT_TRUE(record.locked);
    EXPECT_STREQ(record.name, "LOCK");
    EXPECT_FALSE(file->NextRecord(record));
}

TEST_F(C3dFileTest, ValuesKeepTheirDimensionsReversed)
{
    // Stored as 4 letters by 3 texts, the fastest dimension first. The value turns this round, so
    // dimension 0 counts the texts and Element(1) is a whole text padded with a blank.
    const std::string texts = C3dBytes::Texts("LABELS", 1, {"ONE", "TWO", "SIX"}, 4);
    // Shorter than its dimensions: zero-filled. Larger than any record: empty.
    const std::string shortValue = std::string{5, 1} + "SHORT" + C3dBytes::Word(9) +
                                   std::string{2, 1, 4} + C3dBytes::Word(9) + C3dBytes::Word(8);
    // The dimensions ask for 255 x 255 x 255 reals of 4 bytes, about 66 million bytes, far beyond
    // what a 16-bit "next" word can span. The name is still read, only the value stays empty.
    const std::string huge = std::string{4, 1} + "HUGE" + C3dBytes::Word(10) + std::string{4, 3, char(255), char(255), char(255)} +
                             std::string(3, '\x01');
    auto file = Over(texts + shortValue + huge + std::string(2, '\0'));
    KrzC3dRecord record;
    ASSERT_TRUE(file->NextRecord(record));
    const KrzC3dValue& value = record.value;
    EXPECT_EQ(value.GetType(), KrzC3dValue::Char);
    EXPECT_EQ(value.GetDimensionCount(), 2);
    EXPECT_EQ(value.DimensionSize(0), 3);
    EXPECT_EQ(value.DimensionSize(1), 4);
    // A dimension past the last one counts as 1.
    EXPECT_EQ(value.DimensionSize(2), 1);
    const KrzC3dValue second = value.Element(1);
    ASSERT_NE(second.Text(), nullptr);
    EXPECT_EQ(std::string(second.Text(), second.ByteCount()), "TWO ");
    // The three texts have the indexes 0 to 2; an index past them gives an empty value.
    EXPECT_TRUE(value.Element(3).IsEmpty());
    ASSERT_TRUE(file->NextRecord(record));
    ASSERT_EQ(record.value.ElementCount(), 4u);
    EXPECT_EQ(record.value.GetInt64At(0), 9);
    EXPECT_EQ(record.value.GetInt64At(1), 8);
    EXPECT_EQ(record.value.GetInt64At(2), 0);  // the record ended after the second word
    ASSERT_TRUE(file->NextRecord(record));
    EXPECT_STREQ(record.name, "HUGE");
    EXPECT_TRUE(record.value.IsEmpty());
}

TEST_F(C3dFileTest, ValueConversionsAndTexts)
{
    KrzC3dValue real;
    // No dimensions means a single number, so no size array is needed.
    ASSERT_TRUE(real.Init(KrzC3dValue::Real32, 0, nullptr));
    ASSERT_TRUE(real.SetDouble(-2.75));
    // Fractions are cut towards zero: -2.75 becomes -2, and in the word below -7.9 becomes -7.
    EXPECT_EQ(real.GetInt32(), -2);
    EXPECT_EQ(real.GetFloat(), -2.75f);
    ASSERT_TRUE(real.SetInt32(300));
    // Narrowing wraps and does not clamp: 300 - 256 = 44.
    EXPECT_EQ(real.GetUInt8(), 44);  // the low byte
    KrzC3dValue word;
    ASSERT_TRUE(word.Init(KrzC3dValue::Int16, 0, nullptr));
    ASSERT_TRUE(word.SetDouble(-7.9));
    EXPECT_EQ(word.GetInt16(), -7);
    EXPECT_EQ(word.GetDouble(), -7.0);
    ASSERT_TRUE(word.SetDouble(std::numeric_limits<double>::quiet_NaN()));
    // NaN has no integer form and is stored as 0.
    EXPECT_EQ(word.GetInt64(), 0);

    const std::int32_t width = 6;
    KrzC3dValue text;
    ASSERT_TRUE(text.Init(KrzC3dValue::Char, 1, &width));
    // The length of 5 includes the zero byte in the middle. The text ends there, and blanks fill
    // it up to the width of 6; a longer text is cut to the width.
    ASSERT_TRUE(text.SetText("ab\0cd", 5));
    EXPECT_EQ(std::string(text.Text(), 6), "ab    ");
    ASSERT_TRUE(text.SetText("abcdefgh", 8));
    EXPECT_EQ(std::string(text.Text(), 6), "abcdef");
    EXPECT_FALSE(word.SetText("x", 1));
    EXPECT_EQ(word.Text(), nullptr);
}

TEST_F(C3dFileTest, PointsInBothFormats)
{
    // Integer data: scale x unit; the fourth word's high byte holds the mask and the invalid bit.
    auto intel = Over(C3dBytes::IntegerPoint(10, -20, 30, 5, 0x21) + C3dBytes::IntegerPoint(1, 1, 1, 0, 0xFF) + "ab" +
                      C3dBytes::IntegerPoint(2, 2, 2));
    KrzC3dPoint point;
    // The arguments after the file are the scale, the bytes to skip after the point and the unit.
    // The stored 10 becomes 10 x 0.5 x 2 = 10.
    ASSERT_TRUE(point.Read(*intel, 0.5, 0, 2.0));
    EXPECT_EQ(point.x, 10.0);
    EXPECT_EQ(point.y, -20.0);
    EXPECT_EQ(point.z, 30.0);
    EXPECT_EQ(point.residual, 10.0);
    EXPECT_EQ(point.cameraMask, 0x21);
    EXPECT_TRUE(point.valid);
    // Mask 0xFF has its top bit set, so the point is invalid. The skip of 2 passes over "ab" and
    // leaves the stream at the next point.
    ASSERT_TRUE(point.Read(*intel, 0.5, 2, 2.0));
    EXPECT_FALSE(point.valid);
    ASSERT_TRUE(point.Read(*intel, 0.5, 0, 2.0));
    EXPECT_EQ(point.x, 2.0);
    EXPECT_FALSE(point.Read(*intel, 0.5, 0, 2.0));
    // MIPS keeps the mask in the first byte of the fourth word.
    auto mips = Over(std::string("\x00\x01\x00\x02\x00\x03\x81\x07", 8), KrzC3dMips);
    // The byte 0x81 splits into the invalid bit 0x80 and the camera mask 1.
    ASSERT_TRUE(point.Read(*mips, 1.0, 0, 1.0));
    EXPECT_EQ(point.z, 3.0);
    EXPECT_EQ(point.cameraMask, 1);
    EXPECT_EQ(point.residual, 7.0);
    EXPECT_FALSE(point.valid);
    // Real data: the fourth value's bit 15.
    auto real = Over(C3dBytes::RealPoint(1.5f, 2, 3, -1.0f) + C3dBytes::RealPoint(1, 2, 3, 0.0f) +
                     C3dBytes::RealPoint(1, 2, 3, std::numeric_limits<float>::quiet_NaN()));
    // A negative scale selects real data, to which only the unit applies: 1.5 x 10 = 15. The
    // fourth value, -1, has bit 15 set as an integer and makes the point invalid; 0 leaves it
    // valid, and NaN counts as invalid.
    ASSERT_TRUE(point.Read(*real, -1.0, 0, 10.0));
    EXPECT_EQ(point.x, 15.0);
    EXPECT_FALSE(point.valid);
    ASSERT_TRUE(point.Read(*real, -1.0, 0, 10.0));
    EXPECT_TRUE(point.valid);
    ASSERT_TRUE(point.Read(*real, -1.0, 0, 10.0));
    EXPECT_FALSE(point.valid);
}

TEST_F(C3dFileTest, WrittenPointsAndWhatDoesNotFit)
{
    const std::string written = Written([](KrzC3dFile& file) {
        KrzC3dPoint point;
        point.x = 1.0;
        point.y = -1.0;
        point.z = 0.25;
        point.valid = true;
        EXPECT_TRUE(point.Write(file, 0.5, 0.1));  // 20, -20, 5
        point.valid = false;
        // The negative scale writes four reals, 16 bytes instead of the 8 of an integer point.
        EXPECT_TRUE(point.Write(file, -1.0, 0.1));
        point.x = 1e6;  // 2e7 steps: no word holds it
        EXPECT_TRUE(point.Write(file, 0.5, 0.1));  // invalid: written as 0
        point.valid = true;
        // The same coordinate that passed as an invalid point is refused for a valid one, since
        // writing 0 would silently move it.
        EXPECT_FALSE(point.Write(file, 0.5, 0.1));
        point.x = 1e38;
        // Divided by the unit of 0.1 this is 1e39, more than a float can hold.
        EXPECT_FALSE(point.Write(file, -1.0, 0.1));
        // The range is checked before anything reaches the stream, so a refused point does not
        // mark the stream as failed, unlike a refused WriteDecFloat.
        EXPECT_FALSE(file.WriteFailed());
    });
    auto back = Over(written, KrzC3dDec);
    KrzC3dPoint point;
    ASSERT_TRUE(point.Read(*back, 0.5, 0, 0.1));
    EXPECT_DOUBLE_EQ(point.x, 1.0);
    EXPECT_DOUBLE_EQ(point.y, -1.0);
    EXPECT_DOUBLE_EQ(point.z, 0.25);
    EXPECT_TRUE(point.valid);
    ASSERT_TRUE(point.Read(*back, -1.0, 0, 0.1));
    EXPECT_NEAR(point.x, 1.0, 1e-6);
    EXPECT_FALSE(point.valid);
    ASSERT_TRUE(point.Read(*back, 0.5, 0, 0.1));
    EXPECT_EQ(point.x, 0.0);
    EXPECT_FALSE(point.valid);
    // Only the three accepted points left bytes: 8 for an integer point, 16 for a real one and 8
    // for the zeroed one.
    EXPECT_EQ(written.size(), 8u + 16u + 8u);
}

TEST_F(C3dFileTest, WrittenRecordsReadBack)
{
    const std::string written = Written([](KrzC3dFile& file) {
        KrzC3dRecord group;
        // The negative id makes this record a group; the parameters below belong to it through the
        // same id, positive. A failed ASSERT leaves only the lambda, so Written still closes and
        // reads the file.
        ASSERT_TRUE(group.Set("POINT", -1, false, "3-D point parameters"));
        EXPECT_TRUE(group.Write(file));
        KrzC3dRecord parameter;
        // Init takes the sizes in file order, the fastest first, so this is two rows of three.
        // Read back, dimension 0 is 2 and dimension 1 is 3.
        const std::int32_t sizes[2] = {3, 2};
        ASSERT_TRUE(parameter.Set("RATES", 1, true));
        ASSERT_TRUE(parameter.value.Init(KrzC3dValue::Real32, 2, sizes));
        float* reals = reinterpret_cast<float*>(parameter.value.Data());
        // The buffer is filled directly, so the count of 6 has to match the 3 x 2 given to Init.
        for (int i = 0; i < 6; ++i) reals[i] = float(i) + 0.5f;
        EXPECT_TRUE(parameter.Write(file));
        KrzC3dRecord scalar;
        ASSERT_TRUE(scalar.Set("USED", 1));
        ASSERT_TRUE(scalar.value.Init(KrzC3dValue::Int16, 0, nullptr));
        scalar.value.SetInt32(-4);
        EXPECT_TRUE(scalar.Write(file));
        // The two zero bytes end the record list; without them the last NextRecord below would not
        // test the end mark.
        file.WriteFill(0, 2);
    });
    auto back = Over(written, KrzC3dDec);
    KrzC3dRecord record;
    ASSERT_TRUE(back->NextRecord(record));
    EXPECT_STREQ(record.description, "3-D point parameters");
    ASSERT_TRUE(back->NextRecord(record));
    EXPECT_TRUE(record.locked);
    EXPECT_EQ(record.value.DimensionSize(0), 2);
    EXPECT_EQ(record.value.DimensionSize(1), 3);
    // The second row starts at index 3, and its first number is 3 + 0.5 = 3.5.
    EXPECT_EQ(record.value.Element(1).GetDouble(), 3.5);
    ASSERT_TRUE(back->NextRecord(record));
    EXPECT_EQ(record.value.GetDimensionCount(), 0);
    EXPECT_EQ(record.value.GetInt16(), -4);
    EXPECT_FALSE(back->NextRecord(record));
}

} // namespace
