// Value classes: half-float conversion, colour clamping, shared blobs, date-time and distance
// text forms, scene units and the generic operations by type code.
#include "foundation/KrzBlob.h"
#include "foundation/KrzColor.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzHalfFloat.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTypeCode.h"
#include "foundation/KrzTypeConvert.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace krzsdk;

namespace {

// Copies out the stored bit pattern, so tests can tell 0x0000 from 0x8000 and compare NaN results,
// which == on float values cannot do. The copy takes two bytes, the size the type code table
// further down gives for code 8.
std::uint16_t Bits(KrzHalfFloat half)
{
    std::uint16_t bits = 0;
    std::memcpy(&bits, &half, sizeof(bits));
    return bits;
}

// Builds a half directly from its bits, bypassing the float constructor. That makes patterns such
// as 0x7C01 available, which the constructor does not yield for a NaN. The cast to void* tells the
// compiler that writing raw bytes over a class object is intended.
KrzHalfFloat FromBits(std::uint16_t bits)
{
    KrzHalfFloat half;
    std::memcpy(static_cast<void*>(&half), &bits, sizeof(bits));
    return half;
}

// Needed for results that float comparison would blur: -0.0f == 0.0f is true, and a NaN is unequal
// to itself.
std::uint32_t FloatBits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

} // namespace

// Conversion drops extra mantissa bits towards zero instead of rounding. So 65535 still becomes
// the largest finite half, 65504 (0x7BFF), and infinity starts at 65536, which is 2^16.
TEST(KrzHalfFloat, FromFloatTruncatesAndSaturates)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Expected values are bit patterns, so the sign of zero is checked too. 1 + 2^-11 lies halfway
    // between 0x3C00 and 0x3C01 and drops to the lower. In the subnormal range one step is 2^-24:
    // 0x1.ffcp-15 equals 1023.5 steps and gives 1023, or 0x03FF, while 2^-25 is half a step and
    // gives zero with its sign kept.
    struct Case {
        float value;
        std::uint16_t bits;
    } cases[] = {
        {0.0f, 0x0000},          {-0.0f, 0x8000},        {1.0f, 0x3C00},
        {-2.0f, 0xC000},         {1.0f + 0x1p-10f, 0x3C01}, {1.0f + 0x1p-11f, 0x3C00},  // truncation
        {65504.0f, 0x7BFF},      {65535.0f, 0x7BFF},     {65536.0f, 0x7C00},
        {1e30f, 0x7C00},         {-inf, 0xFC00},         {inf, 0x7C00},
        {0x1p-14f, 0x0400},      {0x1p-15f, 0x0200},     {0x1p-24f, 0x0001},
        {0x1p-25f, 0x0000},      {-0x1p-25f, 0x8000},    {1e-40f, 0x0000},  // float subnormal
        {0x1.ffcp-15f, 0x03FF},  {-0x1p-24f, 0x8001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(KrzHalfFloat(c.value)), c.bits) << c.value;
    }
    // A NaN ends up with its exponent and mantissa bits all set, and the sign bit is carried over:
    // 0x7FFF and 0xFFFF.
    EXPECT_EQ(Bits(KrzHalfFloat(std::numeric_limits<float>::quiet_NaN())), 0x7FFF);
    EXPECT_EQ(Bits(KrzHalfFloat(-std::numeric_limits<float>::quiet_NaN())), 0xFFFF);
}

// A float can hold any finite half without loss, so these checks use exact equality and no
// tolerance.
TEST(KrzHalfFloat, ToFloatIsExact)
{
    EXPECT_EQ(FromBits(0x0001).ToFloat(), 0x1p-24f);
    // The largest subnormal: 1023 steps of 2^-24, with no implicit leading one.
    EXPECT_EQ(FromBits(0x03FF).ToFloat(), 1023.0f * 0x1p-24f);
    EXPECT_EQ(FromBits(0x0200).ToFloat(), 0x1p-15f);
    EXPECT_EQ(FromBits(0x7BFF).ToFloat(), 65504.0f);
    EXPECT_EQ(FromBits(0x3C01).ToFloat(), 1.0f + 0x1p-10f);
    EXPECT_EQ(FloatBits(FromBits(0x8000).ToFloat()), 0x80000000u);
    EXPECT_EQ(FromBits(0xFC00).ToFloat(), -std::numeric_limits<float>::infinity());
    // The NaN payload is not preserved. Payload 1 comes back as a float NaN with every mantissa
    // bit set, and just the sign survives.
    EXPECT_EQ(FloatBits(FromBits(0x7C01).ToFloat()), 0x7FFFFFFFu);
    EXPECT_EQ(FloatBits(FromBits(0xFC01).ToFloat()), 0xFFFFFFFFu);
    // Every finite half survives the round trip through float.
    for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
        // An exponent of all ones marks infinities and NaNs. NaNs would fail the comparison, since
        // 0x7C01 returns as 0x7FFF. The loop counter is 32 bits wide because a 16-bit one would
        // wrap from 0xFFFF to 0 and never end.
        if ((bits & 0x7C00u) == 0x7C00u) continue;
        const KrzHalfFloat half = FromBits(static_cast<std::uint16_t>(bits));
        // ASSERT stops at the first mismatch, where EXPECT could print tens of thousands of
        // failures.
        ASSERT_EQ(Bits(KrzHalfFloat(half.ToFloat())), bits);
    }
}

// Construction, copying and assignment from a three-component vector limit channels to 0..1, but
// the index operator hands out the raw channel. A colour can therefore be out of range between a
// write through the index and the next copy, and IsValid is how to find out.
TEST(KrzColor, ClampsOnConstructionButNotThroughIndex)
{
    KrzColor color(1.5, -0.2, 0.5, 2.0);
    EXPECT_EQ(color[0], 1.0);
    EXPECT_EQ(color[1], 0.0);
    EXPECT_EQ(color[2], 0.5);
    EXPECT_EQ(color[3], 1.0);
    EXPECT_TRUE(color.IsValid());
    color[0] = 3.0;
    EXPECT_FALSE(color.IsValid());
    const KrzColor copy(color);  // copying clamps again
    EXPECT_EQ(copy[0], 1.0);

    // Clamping does not replace a NaN, so it reaches the channel unchanged and has to be caught
    // through IsValid.
    KrzColor withNan(std::nan(""), 0.0, 0.0, 1.0);
    EXPECT_TRUE(std::isnan(withNan[0]));
    EXPECT_FALSE(withNan.IsValid());

    KrzColor assigned(0.1, 0.2, 0.3, 0.4);
    // A three-component vector sets the first three channels, clamped from (2.0, 0.5, -1.0) to
    // (1.0, 0.5, 0.0). The fourth keeps its earlier 0.4.
    assigned = KrzVectorTemplate3<double>(2.0, 0.5, -1.0);
    EXPECT_EQ(assigned, KrzColor(1.0, 0.5, 0.0, 0.4));
    EXPECT_EQ(KrzColor(), KrzColor(1.0, 1.0, 1.0, 1.0));
    // Equality has a tolerance: a difference of 5e-7 in one channel still counts as equal, 2e-6
    // does not.
    EXPECT_EQ(KrzColor(0.5, 0.5, 0.5, 0.5), KrzColor(0.5, 0.5, 0.5, 0.5 + 5e-7));
    EXPECT_NE(KrzColor(0.5, 0.5, 0.5, 0.5), KrzColor(0.5, 0.5, 0.5, 0.5 + 2e-6));
}

// Copies point at one buffer until somebody asks for write access. The pointers from Access show
// whether two blobs share, and the guard's live count shows whether each buffer was released.
TEST(KrzBlob, SharesUntilModifiedAndFreesWithTheLastOwner)
{
    // Declared outside the inner block so that the blobs are destroyed before the live count is
    // read at the end.
    krztest::KrzTestAllocGuard guard;
    {
        EXPECT_EQ(KrzBlob(0).Size(), 0);
        // A negative size is treated like 0: no buffer, and equal to any other empty blob.
        EXPECT_EQ(KrzBlob(-5).Access(), nullptr);
        EXPECT_EQ(KrzBlob(0), KrzBlob(-5));

        const char bytes[] = "abcdef";
        KrzBlob first(bytes, 6);
        KrzBlob second(first);
        EXPECT_EQ(first.Access(), second.Access());
        // Modify gives the second blob a buffer of its own before returning the pointer. Without
        // that, writing 'X' would also change the bytes seen through the first.
        static_cast<char*>(second.Modify())[0] = 'X';
        EXPECT_NE(first.Access(), second.Access());
        EXPECT_EQ(std::memcmp(first.Access(), "abcdef", 6), 0);
        EXPECT_EQ(std::memcmp(second.Access(), "Xbcdef", 6), 0);
        EXPECT_NE(first, second);

        // Modify on a sole owner writes in place.
        const void* before = first.Access();
        EXPECT_EQ(first.Modify(), before);

        // The second blob drops its private "Xbcdef" buffer here. If the assignment failed to
        // release it, the live count at the end would not be 0.
        second = first;
        EXPECT_EQ(second, first);
        auto& alias = second;
        second = alias;  // self-assignment keeps the buffer alive
        EXPECT_EQ(std::memcmp(second.Access(), "abcdef", 6), 0);

        // Assign from the blob's own bytes.
        first.Assign(static_cast<const char*>(first.Access()) + 1, 3);
        // Offset 1 and length 3 of "abcdef" select "bcd". The source pointer lies inside the
        // blob's own buffer, so Assign must not lose those bytes before it has copied them.
        EXPECT_EQ(std::memcmp(first.Access(), "bcd", 3), 0);
        first.Reset();
        EXPECT_EQ(first.Size(), 0);
        EXPECT_EQ(first.Access(), nullptr);
    }
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

// The body must hold whichever allocation fails, so it accepts both success and failure at each
// step and checks that the blobs stay usable.
TEST(KrzBlob, AllocationFailureLeavesAValidBlob)
{
    const char bytes[] = "payload";
    krztest::KrzFailEachAllocation([&](int) {
        KrzBlob blob(bytes, 7);
        // A failed construction leaves size 0. The size test comes first so that memcmp is not
        // reached with the null pointer of an empty blob.
        EXPECT_TRUE(blob.Size() == 0 || std::memcmp(blob.Access(), bytes, 7) == 0);
        KrzBlob copy(blob);
        // The copy shares its content with the original, so write access needs a new buffer. A
        // null result means none was provided, and the copy must then be unchanged. A non-null
        // result must differ from the original's buffer.
        void* data = copy.Modify();
        if (data == nullptr) {
            EXPECT_EQ(copy, blob);  // still the shared, intact content
        } else if (blob.Size() != 0) {
            EXPECT_NE(data, blob.Access());
        }
    });
}

// Each field is checked against its own range, without regard to the month's length, which is why
// 31 February passes. A value that fails any check becomes the default, all-cleared one.
TEST(KrzDateTime, ValidityAndSetters)
{
    EXPECT_FALSE(KrzDateTime().IsValid());
    EXPECT_TRUE(KrzDateTime(31, 2, 2020, 0, 0, 0, 0).IsValid());
    // Each row puts one field just outside its range, such as hour 24 or millisecond 1000, while
    // the others stay valid. A failure therefore points at that field's check.
    struct Case {
        int day, month, year, hour, minute, second, millisecond;
    } invalid[] = {
        {1, 13, 2020, 0, 0, 0, 0}, {0, 1, 2020, 0, 0, 0, 0}, {32, 1, 2020, 0, 0, 0, 0},
        {1, 1, -1, 0, 0, 0, 0},    {1, 1, 32768, 0, 0, 0, 0}, {1, 1, 2020, 24, 0, 0, 0},
        {1, 1, 2020, 0, 60, 0, 0}, {1, 1, 2020, 0, 0, 60, 0}, {1, 1, 2020, 0, 0, 0, 1000},
        {257, 1, 2020, 0, 0, 0, 0},  // would wrap to day 1 in an 8-bit field
    };
    for (const Case& c : invalid) {
        EXPECT_EQ(KrzDateTime(c.day, c.month, c.year, c.hour, c.minute, c.second, c.millisecond), KrzDateTime())
            << c.day << "/" << c.month << "/" << c.year;
    }

    KrzDateTime value(5, 3, 2016, 7, 8, 9, 10);
    value.SetTime(23, 59, 59, 999);
    EXPECT_EQ(value, KrzDateTime(5, 3, 2016, 23, 59, 59, 999));
    // Month 0 is refused, and the refusal clears the whole value, including the time set just
    // before, so no half-updated date remains.
    value.SetDate(1, 0, 2016);
    EXPECT_EQ(value, KrzDateTime());
    KrzDateTime cleared;
    cleared.SetTime(1, 2, 3, 4);  // the date fields are still 0
    EXPECT_FALSE(cleared.IsValid());
    EXPECT_TRUE(KrzDateTime::Now().IsValid());
}

TEST(KrzDateTime, TextRoundTripAndRefusals)
{
    const KrzDateTime value(5, 3, 2016, 7, 8, 9, 10);
    // The day comes first, and fields are padded with zeros: millisecond 10 is written as 010. The
    // year may take five digits, so the text is not of fixed length: 23 characters here, 24 for
    // year 32767.
    EXPECT_EQ(value.ToString(), "05/03/2016 07:08:09.010");
    EXPECT_EQ(KrzDateTime().ToString(), "");
    EXPECT_EQ(KrzDateTime(31, 12, 32767, 23, 59, 59, 999).ToString(), "31/12/32767 23:59:59.999");

    KrzDateTime read;
    // The temporary string lives until the end of the full expression, so the pointer from Text
    // stays usable during the call. Storing that pointer for a later statement would leave it
    // dangling.
    ASSERT_TRUE(read.FromString(value.ToString().Text()));
    EXPECT_EQ(read, value);

    ASSERT_TRUE(read.FromString("01/02/0003 04:05:06.1234"));  // a fourth digit is not read
    EXPECT_EQ(read, KrzDateTime(1, 2, 3, 4, 5, 6, 123));

    // A refused text must leave the target as it was. The samples cover month 13, a negative day,
    // a missing time, wrong separators and text that is no date. The first also shows that day and
    // month are not swapped to make a text fit.
    const KrzDateTime kept = read;
    for (const char* text : {"05/13/2016 07:08:09.010", "-1/03/2016 07:08:09.010", "05/03/2016",
                             "05-03-2016 07:08:09.010", "", "garbage"}) {
        EXPECT_FALSE(read.FromString(text)) << text;
        EXPECT_EQ(read, kept);
    }
    EXPECT_FALSE(read.FromString(nullptr));
}

// The scale factor counts centimetres per unit. A name is found when the scale matches a known
// unit and the multiplier is 1, so 2.54 with multiplier 2 is a custom unit. The flag selects the
// abbreviation ("in") or the full word ("meter").
TEST(KrzSceneUnit, NamesEqualityAndFactors)
{
    EXPECT_EQ(KrzSceneUnit(2.54, 1).GetScaleFactorAsString(true), "in");
    EXPECT_EQ(KrzSceneUnit(2.54, 2).GetScaleFactorAsString(true), "custom unit");
    EXPECT_EQ(KrzSceneUnit(100, 1).GetScaleFactorAsString(false), "meter");
    EXPECT_EQ(KrzSceneUnit(10, 1).GetScaleFactorAsString(true), "dm");
    EXPECT_EQ(KrzSceneUnit(0.1, 1).GetPluralName(), "Millimeters");
    EXPECT_EQ(KrzSceneUnit(7, 1).GetPluralName(), "Custom unit");
    EXPECT_EQ(KrzSceneUnit(), KrzSceneUnit::Centimetre);

    // Scale factors are compared with a tolerance: 1.0000005 still equals 1, 1.000002 does not.
    EXPECT_TRUE(KrzSceneUnit(1, 1) == KrzSceneUnit(1.0000005, 1));
    EXPECT_FALSE(KrzSceneUnit(1, 1) == KrzSceneUnit(1.000002, 1));

    // The factor to another unit is this scale divided by the other: 100 / 1 for metres to
    // centimetres and 160934.4 / 30.48 = 5280 for miles to feet. The "From" form swaps the two
    // roles.
    EXPECT_DOUBLE_EQ(KrzSceneUnit::Metre.GetConversionFactorTo(KrzSceneUnit::Centimetre), 100.0);
    EXPECT_DOUBLE_EQ(KrzSceneUnit::Centimetre.GetConversionFactorFrom(KrzSceneUnit::Inch), 2.54);
    EXPECT_DOUBLE_EQ(KrzSceneUnit::Mile.GetConversionFactorTo(KrzSceneUnit::Foot), 5280.0);
    // A tiny positive scale is guarded to 2^-52 rather than dividing by nearly nothing.
    EXPECT_EQ(KrzSceneUnit(1e-300, 1).GetConversionFactorTo(KrzSceneUnit::Centimetre), 0x1p-52);

    // Non-positive or non-finite scale factors are refused: factor 1, nothing rescaled.
    const double inf = std::numeric_limits<double>::infinity();
    // Each bad scale is tried as source, as target and through the "From" form. NaN needs its own
    // entry because it fails every ordered comparison, so a test such as "scale <= 0" alone would
    // let it pass.
    for (double bad : {0.0, -1.0, -100.0, inf, std::nan("")}) {
        EXPECT_EQ(KrzSceneUnit(bad, 1).GetConversionFactorTo(KrzSceneUnit::Centimetre), 1.0) << bad;
        EXPECT_EQ(KrzSceneUnit::Centimetre.GetConversionFactorTo(KrzSceneUnit(bad, 1)), 1.0) << bad;
        EXPECT_EQ(KrzSceneUnit::Metre.GetConversionFactorFrom(KrzSceneUnit(bad, 1)), 1.0) << bad;
    }
}

TEST(KrzSceneUnit, PredefinedListIsOrderedAndBoundsChecked)
{
    // Index and unit belong together: metric units from millimetre to kilometre come first, then
    // inch, foot, yard and mile. Reordering the list changes what a given index means to callers.
    const double expected[] = {0.1, 1, 10, 100, 100000, 2.54, 30.48, 91.44, 160934.4};
    ASSERT_EQ(KrzSceneUnit::PredefinedUnits.GetCount(), 9);
    for (int i = 0; i < 9; ++i) {
        // ASSERT, because the next lines dereference this pointer.
        ASSERT_NE(KrzSceneUnit::PredefinedUnits.GetAt(i), nullptr);
        EXPECT_EQ(KrzSceneUnit::PredefinedUnits.GetAt(i)->GetScaleFactor(), expected[i]);
        EXPECT_EQ(KrzSceneUnit::PredefinedUnits.GetAt(i)->GetMultiplier(), 1.0);
    }
    EXPECT_EQ(KrzSceneUnit::PredefinedUnits.GetAt(-1), nullptr);
    EXPECT_EQ(KrzSceneUnit::PredefinedUnits.GetAt(9), nullptr);
    EXPECT_EQ(KrzSceneUnit::PredefinedUnits.GetAt(1)->GetPluralName(), "Centimeters");
}

TEST(KrzDistance, UnitWordsAndConversion)
{
    // Words match regardless of case, so "M" means metre, and both spellings and the quote marks
    // are accepted. An unknown or empty word falls back to centimetres, so a misspelt unit cannot
    // be told from "cm" afterwards.
    struct Case {
        const char* word;
        double scale;
    } cases[] = {
        {"in", 2.54},   {"\"", 2.54},        {"IN", 2.54},   {"Inches", 2.54}, {"'", 30.48},
        {"feet", 30.48}, {"mm", 0.1},        {"Millimetres", 0.1}, {"dm", 10}, {"M", 100},
        {"kilometers", 100000}, {"yd", 91.44}, {"miles", 160934.4}, {"cm", 1}, {"furlong", 1},
        {"m ", 1},  // the whole word must match
        {"", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KrzDistance(1.0f, c.word).GetUnit(), KrzSceneUnit(c.scale, 1)) << c.word;
    }
    EXPECT_EQ(KrzDistance(1.0f, static_cast<const char*>(nullptr)).GetUnit(), KrzSceneUnit::Centimetre);

    const KrzDistance metre(1.0f, "m");
    // One metre is 100 cm, and 100 / 2.54 = 39.3700787. The tolerance leaves room for float
    // precision.
    EXPECT_NEAR(metre.GetValueInInches(), 39.3700787f, 1e-4f);
    EXPECT_EQ(metre.GetUnitName(), "m");
    EXPECT_FLOAT_EQ(metre.GetValueIn(KrzSceneUnit::Millimetre), 1000.0f);
    EXPECT_EQ(KrzDistance(2.0f, "ft"), KrzDistance(2.0f, KrzSceneUnit::Foot));
    // Equality takes the unit into account: the same number 2 in feet and in inches is not the
    // same distance.
    EXPECT_NE(KrzDistance(2.0f, "ft"), KrzDistance(2.0f, KrzSceneUnit::Inch));
    EXPECT_EQ(KrzDistance().GetUnit(), KrzSceneUnit::Centimetre);
    EXPECT_EQ(KrzDistance().GetValue(), 0.0f);
}

TEST(KrzDistance, TextRoundTripThroughTheUnitWord)
{
    // The text form is "<value> <abbreviated unit>"; readers rebuild a distance from the number
    // and the word, so every abbreviation must name its own unit again.
    for (int i = 0; i < KrzSceneUnit::PredefinedUnits.GetCount(); ++i) {
        // -12.25 has an exact binary form and a short decimal one, so the number can pass through
        // text and still compare equal. It also covers the minus sign.
        const KrzDistance original(-12.25f, *KrzSceneUnit::PredefinedUnits.GetAt(i));
        KrzString text;
        // The destination and its type code come first, then the source and its code. The pointers
        // carry no type, so each code must match the object beside it.
        ASSERT_TRUE(KrzTypeConvert(&text, KrzTypeCode::KString, &original, KrzTypeCode::Distance));
        const char* blank = std::strchr(text.Text(), ' ');
        ASSERT_NE(blank, nullptr) << text.Text();
        // atof stops reading at the blank, and blank + 1 skips it, because a unit word with extra
        // characters would not match and would turn into centimetres.
        const KrzDistance read(static_cast<float>(std::atof(text.Text())), blank + 1);
        EXPECT_EQ(read, original) << text.Text();
    }
}

// Covers both ends of the accepted years, 0 and 32767, plus a leap day whose millisecond 5 needs
// leading zeros to keep its value.
TEST(KrzDateTime, TextRoundTripsAcrossTheRange)
{
    const KrzDateTime values[] = {
        KrzDateTime(1, 1, 0, 0, 0, 0, 0),
        KrzDateTime(31, 12, 32767, 23, 59, 59, 999),
        KrzDateTime(29, 2, 2024, 12, 0, 1, 5),
    };
    for (const KrzDateTime& value : values) {
        KrzDateTime read;
        ASSERT_TRUE(read.FromString(value.ToString().Text())) << value.ToString().Text();
        EXPECT_EQ(read, value);
    }
}

TEST(KrzTypeCode, SizesAndComponentCounts)
{
    // The codes are raw numbers, so renumbering the enumeration breaks this test. Size divided by
    // components gives the element size: code 15 has 32 / 4 = 8 bytes, code 16 has 128 / 16 = 8.
    // Codes 18 to 23 have a size but no components, and -17 is treated like 17.
    struct Case {
        std::int32_t code, size, components;
    } cases[] = {
        {0, 0, 0},   {1, 1, 1},    {2, 1, 1},   {3, 2, 1},   {4, 2, 1},   {5, 4, 1},   {6, 8, 1},
        {7, 8, 1},   {8, 2, 1},    {9, 1, 1},   {10, 4, 1},  {11, 4, 1},  {12, 8, 1},  {13, 16, 2},
        {14, 24, 3}, {15, 32, 4},  {16, 128, 16}, {17, 4, 1}, {-17, 4, 1}, {18, 8, 0},  {19, 8, 0},
        {20, 8, 0},  {21, 24, 0},  {22, 24, 0}, {23, 10, 0}, {24, 0, 0},  {-1, 0, 0},  {-16, 0, 0},
        {-18, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KrzTypeSize(static_cast<KrzTypeCode>(c.code)), c.size) << c.code;
        EXPECT_EQ(KrzTypeComponentCount(static_cast<KrzTypeCode>(c.code)), c.components) << c.code;
    }
}

TEST(KrzTypeCode, AllocateGivesDefaultsAndDeallocateFreesEverything)
{
    krztest::KrzTestAllocGuard guard;
    // Runs past both ends of the known codes. An unknown code must give null from the allocation
    // and false from the deallocation.
    for (std::int32_t raw = -20; raw <= 25; ++raw) {
        const auto code = static_cast<KrzTypeCode>(raw);
        void* value = KrzTypeAllocate(code);
        const bool known = (raw >= 1 && raw <= 23) || raw == -17;
        ASSERT_EQ(value != nullptr, known) << raw;
        EXPECT_EQ(KrzTypeDeallocate(code, value), known) << raw;
    }
    auto* matrix = static_cast<double*>(KrzTypeAllocate(KrzTypeCode::Matrix));
    ASSERT_NE(matrix, nullptr);
    // A new matrix is filled with zeros; it is not the identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i], 0.0);
    KrzTypeDeallocate(KrzTypeCode::Matrix, matrix);

    auto* distance = static_cast<KrzDistance*>(KrzTypeAllocate(KrzTypeCode::Distance));
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->GetValue(), 0.0f);
    EXPECT_EQ(distance->GetUnit().GetScaleFactor(), 1.0);
    EXPECT_EQ(distance->GetUnit().GetMultiplier(), 1.0);
    KrzTypeDeallocate(KrzTypeCode::Distance, distance);

    // Values that own memory are released by deallocation.
    auto* text = static_cast<KrzString*>(KrzTypeAllocate(KrzTypeCode::KString));
    ASSERT_NE(text, nullptr);
    *text = "a text long enough to live on the heap";
    auto* blob = static_cast<KrzBlob*>(KrzTypeAllocate(KrzTypeCode::Blob));
    ASSERT_NE(blob, nullptr);
    blob->Assign("bytes", 5);
    // These values hold memory of their own besides the block from KrzTypeAllocate. Freeing the
    // block without running the destructor would leave that memory in the live count. The code
    // passed must be the one used for allocating, since the pointer does not reveal the type.
    EXPECT_TRUE(KrzTypeDeallocate(KrzTypeCode::KString, text));
    EXPECT_TRUE(KrzTypeDeallocate(KrzTypeCode::Blob, blob));
    // With a known code, null is accepted and reported as success.
    EXPECT_TRUE(KrzTypeDeallocate(KrzTypeCode::KString, nullptr));
    EXPECT_EQ(guard.LiveBlocks(), 0);

    // With a failure armed, the allocation must return null. The check is an EXPECT so that
    // StopFailing is still reached; otherwise later allocations could be hit as well.
    krztest::KrzTestAllocHooks::FailNth(0);
    EXPECT_EQ(KrzTypeAllocate(KrzTypeCode::Number), nullptr);
    krztest::KrzTestAllocHooks::StopFailing();
}

TEST(KrzTypeCode, CompareFollowsEachCodesRule)
{
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    // Float follows numeric comparison: NaN differs from itself, and the two zeros are equal.
    EXPECT_FALSE(KrzTypeCompare(&nanF, &nanF, KrzTypeCode::Float));
    const float zero = 0.0f;
    const float minusZero = -0.0f;
    EXPECT_TRUE(KrzTypeCompare(&zero, &minusZero, KrzTypeCode::Float));
    const KrzHalfFloat nanH(nanF);
    // Half floats behave the other way round, because their bits are compared: the same NaN
    // pattern is equal, while 0x0000 and 0x8000 differ.
    EXPECT_TRUE(KrzTypeCompare(&nanH, &nanH, KrzTypeCode::HalfFloat));
    const KrzHalfFloat zeroH(0.0f);
    const KrzHalfFloat minusZeroH(-0.0f);
    EXPECT_FALSE(KrzTypeCompare(&zeroH, &minusZeroH, KrzTypeCode::HalfFloat));

    int object = 0;
    void* reference = &object;
    // A reference does not compare equal even to itself. None, an unknown code and a null operand
    // also give false.
    EXPECT_FALSE(KrzTypeCompare(&reference, &reference, KrzTypeCode::Reference));
    EXPECT_FALSE(KrzTypeCompare(&object, &object, KrzTypeCode::None));
    EXPECT_FALSE(KrzTypeCompare(&object, &object, static_cast<KrzTypeCode>(99)));
    EXPECT_FALSE(KrzTypeCompare(nullptr, &object, KrzTypeCode::Integer));

    const double a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    double b[16];
    std::memcpy(b, a, sizeof(a));
    EXPECT_TRUE(KrzTypeCompare(a, b, KrzTypeCode::Matrix));
    b[15] = 0;
    EXPECT_FALSE(KrzTypeCompare(a, b, KrzTypeCode::Matrix));
    // The arrays differ at index 15 alone, which the four-component comparison does not reach.
    EXPECT_TRUE(KrzTypeCompare(a, b, KrzTypeCode::Vector4));  // only the first four

    const std::int32_t i1 = 7;
    const std::int32_t i2 = 7;
    // This code compares the 32-bit numbers. Two separate variables show that the value counts and
    // not the address.
    EXPECT_TRUE(KrzTypeCompare(&i1, &i2, KrzTypeCode::StringList));
    const KrzString s1("abc");
    const KrzString s2("abc");
    EXPECT_TRUE(KrzTypeCompare(&s1, &s2, KrzTypeCode::KString));
    const KrzDateTime d1(1, 2, 2003, 4, 5, 6, 7);
    const KrzDateTime d2(1, 2, 2003, 4, 5, 6, 8);
    EXPECT_FALSE(KrzTypeCompare(&d1, &d2, KrzTypeCode::DateTime));
    EXPECT_TRUE(KrzTypeCompare(&d1, &d1, KrzTypeCode::DateTime));
}
