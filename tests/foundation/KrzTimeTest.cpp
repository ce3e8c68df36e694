// Time values: table, compose/split in every mode, drop-frame blocks, text forms and their parser,
// global mode, arithmetic limits, ranges.
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// One second is 46186158000 ticks, so a frame at 30 fps is exactly 1539538600. At 30000/1001 fps
// it is 1541078138.6, and the constant drops the fraction; several expectations below add it back
// by hand.
constexpr int64_t kFrame30 = 1539538600;
constexpr int64_t kNtsc = 1541078138;

// Lets the tables name modes by number, including values without a usable table entry such as 7,
// 18 or -1.
KrzTimeMode M(int value) { return static_cast<KrzTimeMode>(value); }

// Every test starts and ends with the load-time global state: 30 fps, frame count, custom rate 12.5.
class KrzTimeTest : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore()
    {
        // The custom rate goes first, because setting it also makes custom the current mode. The
        // next call moves the mode back to 30 fps and leaves the 12.5 rate in place.
        KrzSetGlobalTimeMode(KrzTimeMode::Custom, 12.5);
        KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
        KrzSetGlobalTimeProtocol(KrzTimeProtocol::FrameCount);
    }
};

// Returns a copy of the text and drops the size that the call writes back; the buffer-size test
// checks that size directly.
std::string Format(int64_t ticks, int element, KrzTimeMode mode, KrzTimeProtocol protocol)
{
    char buffer[64];
    uint16_t size = sizeof(buffer);
    KrzTimeValue(ticks).FormatTimeText(buffer, size, element, mode, protocol);
    return buffer;
}

// The defaulted comparison lets one expectation check the whole split, so a wrong carry between
// units cannot pass unnoticed.
struct Parts {
    int32_t h, m, s, f, field, residual;
    bool operator==(const Parts&) const = default;
};

// Ignores the success flag of SplitTime. The test of unsupported modes calls SplitTime itself,
// since the flag matters there.
Parts Split(KrzTimeValue t, KrzTimeMode mode)
{
    Parts p{};
    t.SplitTime(p.h, p.m, p.s, p.f, p.field, p.residual, mode);
    return p;
}

} // namespace

TEST_F(KrzTimeTest, TableEntriesAndBoundsCheckedAccessors)
{
    // Expected table content by mode number. A legacy code of 0 is shared by several modes, so it
    // does not identify one.
    struct Row {
        int mode;
        const char* shortName;
        const char* label;
        int64_t ticksPerFrame;
        int32_t legacyCode;
        uint32_t flags;
    };
    const Row rows[] = {
        {1, "120", "120 fps", 384884650, 8, 3},       {2, "100", "100 fps", 461861580, 7, 3},
        {3, "60", "60 fps", 769769300, 6, 3},         {4, "50", "50 fps", 923723160, 5, 3},
        {5, "48", "48 fps", 962211625, 0, 3},         {6, "30", "30 fps", 1539538600, 3, 3},
        {8, "29.97 drop", "NTSC Drop", kNtsc, 4, 3},  {9, "29.97 full", "NTSC Full", kNtsc, 9, 3},
        {10, "25", "PAL", 1847446320, 2, 3},          {11, "24", "24 fps", 1924423250, 1, 3},
        {12, "1000", "1000 fps", 46186158, 11, 0},    {13, "23.976", "23.976 fps", 1926347673, 0, 3},
        {14, "12.5", "Custom", 3694892640, 0, 3},  // name as the fixture set it
        {15, "96", "96 fps", 481105812, 0, 3},
        {16, "72", "72 fps", 641474416, 0, 3},        {17, "59.94", "59.94 fps", 770539069, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        const KrzTimeModeInfo* info = KrzGetTimeModeInfo(M(row.mode));
        // Stops the test here on a null entry, because the pointer is dereferenced in the next
        // line.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mode, M(row.mode));
        EXPECT_STREQ(KrzGetTimeModeShortName(M(row.mode)), row.shortName);
        EXPECT_STREQ(KrzGetTimeModeLabel(M(row.mode)), row.label);
        EXPECT_EQ(KrzTicksPerFrame(M(row.mode)), row.ticksPerFrame);
        EXPECT_EQ(KrzGetLegacyTimeModeCode(M(row.mode)), row.legacyCode);
        // Mode 12, at 1000 fps, is the row with flags 0, and it is also the one missing from the
        // name list tested further down.
        EXPECT_EQ(info->listFlags, row.flags);
        // The ticks per frame are the exact frame length truncated.
        const double exact = 46186158000.0 / KrzGetTimeModeRate(M(row.mode));
        // Truncation loses less than one tick: 96 fps is 481105812.5 exactly and 481105812 in the
        // table.
        EXPECT_LT(std::fabs(exact - static_cast<double>(row.ticksPerFrame)), 1.0);
    }
    // The rate is the exact fraction, not the rounded 29.97 of the short name.
    EXPECT_DOUBLE_EQ(KrzGetFrameRate(M(8)), 30000.0 / 1001.0);
    // Names reach further than the other data: 7 and 18 have a name although they have no label or
    // rate, while 19 has none.
    EXPECT_STREQ(KrzGetTimeModeName(M(7)), "Frames30_DROP");
    EXPECT_STREQ(KrzGetTimeModeName(M(18)), "TimeModeCount");

    // Empty entries, mode 0 and values outside the table.
    for (int mode : {0, 7, -1, 18, 1000000}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(KrzGetTimeModeShortName(M(mode)), nullptr);
        EXPECT_EQ(KrzGetTimeModeLabel(M(mode)), nullptr);
        EXPECT_EQ(KrzGetLegacyTimeModeCode(M(mode)), 0);
        EXPECT_EQ(KrzGetTimeModeRate(M(mode)), 0.0);
    }
    // Mode 0 is left out here because these two accessors resolve it to the global mode, whereas
    // KrzGetTimeModeRate above returns 0.0 for it.
    for (int mode : {7, -1, 18, 1000000}) {
        EXPECT_EQ(KrzTicksPerFrame(M(mode)), 0);
        EXPECT_EQ(KrzGetFrameRate(M(mode)), 0.0);
    }
    EXPECT_EQ(KrzGetTimeModeInfo(M(18)), nullptr);
    EXPECT_EQ(KrzGetTimeModeInfo(M(-1)), nullptr);
    EXPECT_EQ(KrzGetTimeModeName(M(19)), nullptr);
    // Mode 0 resolves to the global mode where the accessor says so.
    EXPECT_EQ(KrzTicksPerFrame(KrzTimeMode::Default), kFrame30);
    EXPECT_EQ(KrzGetFrameRate(KrzTimeMode::Default), 30.0);
}

TEST_F(KrzTimeTest, LookupsByRateNameAndLegacyCode)
{
    // Both 29.97 modes lie within the tolerance, and the drop-frame one is returned. 30 fps is
    // 0.03 away and does not match.
    EXPECT_EQ(KrzConvertFrameRateToTimeMode(29.97, 0.01), KrzTimeMode::NTSC_DropFrame);
    EXPECT_EQ(KrzConvertFrameRateToTimeMode(25, 0), KrzTimeMode::PAL);
    EXPECT_EQ(KrzConvertFrameRateToTimeMode(12.5, 0), KrzTimeMode::Custom);
    // The nearest rate, 30, is a full 1.0 away from 31, so the lookup reports no match as Default.
    EXPECT_EQ(KrzConvertFrameRateToTimeMode(31, 0.5), KrzTimeMode::Default);
    EXPECT_EQ(KrzConvertFrameRateToTimeMode(NAN, 1), KrzTimeMode::Default);

    // Code 10 maps to 30 fps as well, although that mode reports 3 as its own code, so the mapping
    // does not run one to one in both directions.
    EXPECT_EQ(KrzTimeModeFromLegacyCode(10), KrzTimeMode::Frames30);
    // Code 0 stands for several modes in the table, so the way back yields Default instead of
    // picking one.
    EXPECT_EQ(KrzTimeModeFromLegacyCode(0), KrzTimeMode::Default);
    EXPECT_EQ(KrzTimeModeFromLegacyCode(11), KrzTimeMode::Frames1000);
    EXPECT_EQ(KrzGetLegacyTimeModeCode(M(17)), 0);

    // Either the label or the short name finds a mode.
    EXPECT_EQ(KrzTimeModeFromName("30 fps"), KrzTimeMode::Frames30);
    EXPECT_EQ(KrzTimeModeFromName("30"), KrzTimeMode::Frames30);
    EXPECT_EQ(KrzTimeModeFromName("29.97 full"), KrzTimeMode::NTSC_FullFrame);
    EXPECT_EQ(KrzTimeModeFromName("Custom"), KrzTimeMode::Custom);
    // 7 is no valid custom rate: the custom rate stays.
    EXPECT_EQ(KrzTimeModeFromName("7"), KrzTimeMode::Custom);
    EXPECT_EQ(KrzGetTimeModeRate(KrzTimeMode::Custom), 12.5);
    // Trailing text is not a rate either.
    EXPECT_EQ(KrzTimeModeFromName("8 fps"), KrzTimeMode::Custom);
    EXPECT_EQ(KrzGetTimeModeRate(KrzTimeMode::Custom), 12.5);
    // Custom is also the result for null and for unusable text, so the return value alone does not
    // say whether a rate was taken over.
    EXPECT_EQ(KrzTimeModeFromName(nullptr), KrzTimeMode::Custom);
    // A lookup with a side effect: text that is a valid rate, and names no mode yet, becomes the
    // new custom rate, with its short name and ticks per frame.
    EXPECT_EQ(KrzTimeModeFromName("8"), KrzTimeMode::Custom);
    EXPECT_EQ(KrzGetTimeModeRate(KrzTimeMode::Custom), 8.0);
    EXPECT_STREQ(KrzGetTimeModeShortName(KrzTimeMode::Custom), "8");
    EXPECT_EQ(KrzTicksPerFrame(KrzTimeMode::Custom), 5773269750);
    // The custom short name now finds the custom mode by name.
    EXPECT_EQ(KrzTimeModeFromName("8"), KrzTimeMode::Custom);
}

TEST_F(KrzTimeTest, CustomRates)
{
    // A rate is accepted when a frame is a whole number of ticks: 8 fps gives 5773269750 and 12.5
    // gives 3694892640, while 7 leaves a fraction. 0.5 would divide evenly too but lies below 1.
    EXPECT_TRUE(KrzIsValidCustomFrameRate(8));
    EXPECT_TRUE(KrzIsValidCustomFrameRate(12.5));
    EXPECT_FALSE(KrzIsValidCustomFrameRate(7));
    EXPECT_FALSE(KrzIsValidCustomFrameRate(0.5));
    EXPECT_FALSE(KrzIsValidCustomFrameRate(INFINITY));
    EXPECT_FALSE(KrzIsValidCustomFrameRate(NAN));

    double found = 0;
    // Searches upward from the given rate: 7 is not valid, and 8 is the next one that is.
    EXPECT_TRUE(KrzFindValidCustomFrameRate(7, found));
    EXPECT_EQ(found, 8.0);
    // Far below 1 the search still starts at 1 (and does not step through every integer on the way).
    EXPECT_TRUE(KrzFindValidCustomFrameRate(-1e20, found));
    EXPECT_EQ(found, 1.0);
    found = -1;
    // 6000 would divide the second evenly, into 7697693 ticks, yet the search refuses it, so there
    // is an upper limit. On failure the output keeps its former value.
    EXPECT_FALSE(KrzFindValidCustomFrameRate(6000, found));
    EXPECT_FALSE(KrzFindValidCustomFrameRate(NAN, found));
    EXPECT_EQ(found, -1);

    // An invalid rate makes the mode custom but keeps the previous rate and name.
    KrzSetGlobalTimeMode(KrzTimeMode::Custom, 7);
    EXPECT_EQ(KrzGetGlobalTimeMode(), KrzTimeMode::Custom);
    EXPECT_EQ(KrzGetTimeModeRate(KrzTimeMode::Custom), 12.5);
    KrzSetGlobalTimeMode(KrzTimeMode::Custom, 62.5);
    EXPECT_STREQ(KrzGetTimeModeShortName(KrzTimeMode::Custom), "62.5");
    // 46186158000 / 62.5 is 738978528. Default resolves to the custom mode here, because the
    // setter above also made it global.
    EXPECT_EQ(KrzTicksPerFrame(KrzTimeMode::Default), 738978528);
    KrzTimeValue t;
    t.SetTime(0, 0, 1, 3, 0, KrzTimeMode::Default);
    // One full second plus three custom frames; the split below has to find the same parts through
    // the explicit mode.
    EXPECT_EQ(t.Get(), 46186158000 + 3 * int64_t{738978528});
    EXPECT_EQ(Split(t, KrzTimeMode::Custom), (Parts{0, 0, 1, 3, 0, 0}));
}

TEST_F(KrzTimeTest, RateFractions)
{
    // A customRate of 0 means the row leaves the custom rate alone. Whole rates come back over 1,
    // the others over a large power of ten or half of one.
    struct Row {
        int mode;
        double customRate;
        uint32_t numerator, denominator;
    };
    // 30000/1001 scaled by 100000000 is 2997002997. For 59.94 the scaled value, 5994005994, would
    // pass the 32-bit limit of 4294967295, so that row expects half of both numbers.
    const Row rows[] = {
        {6, 0, 30, 1},
        {8, 0, 2997002997u, 100000000u},
        {9, 0, 2997002997u, 100000000u},
        {13, 0, 2397602397u, 100000000u},
        {17, 0, 2997002997u, 50000000u},
        {0, 0, 0, 1},
        {14, 12.5, 1250000000u, 100000000u},
        // 62.5 x 100,000,000 does not fit 32 bits: the denominator shrinks.
        {14, 62.5, 625000000u, 10000000u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        if (row.customRate > 0)
            KrzSetGlobalTimeMode(KrzTimeMode::Custom, row.customRate);
        // Preset to 7 so that a call which writes nothing fails, even on the row for mode 0 that
        // expects 0 over 1.
        uint32_t numerator = 7, denominator = 7;
        KrzGetTimeModeInfo(M(row.mode))->GetRateFraction(numerator, denominator);
        EXPECT_EQ(numerator, row.numerator);
        EXPECT_EQ(denominator, row.denominator);
    }
}

TEST_F(KrzTimeTest, GlobalModeAndProtocol)
{
    EXPECT_EQ(KrzGetGlobalTimeMode(), KrzTimeMode::Frames30);
    EXPECT_EQ(KrzGetGlobalTimeProtocol(), KrzTimeProtocol::FrameCount);

    KrzSetGlobalTimeMode(KrzTimeMode::PAL);
    EXPECT_EQ(KrzGetGlobalTimeMode(), KrzTimeMode::PAL);
    KrzTimeValue t;
    t.SetTime(0, 0, 0, 1, 0, KrzTimeMode::Default);
    // One PAL frame, 46186158000 / 25, which shows that Default follows the global mode when a
    // time is set.
    EXPECT_EQ(t.Get(), 1847446320);

    // Modes without a table entry never become global.
    for (int mode : {0, 7, 18, -3}) {
        KrzSetGlobalTimeMode(M(mode));
        EXPECT_EQ(KrzGetGlobalTimeMode(), KrzTimeMode::PAL);
    }
    // The global mode is still PAL, as the rejected values above did not replace it, so Default is
    // not drop-frame yet.
    EXPECT_FALSE(KrzIsDropFrameMode(KrzTimeMode::Default));
    KrzSetGlobalTimeMode(KrzTimeMode::NTSC_DropFrame);
    EXPECT_TRUE(KrzIsDropFrameMode(KrzTimeMode::Default));
    EXPECT_EQ(KrzTimeValue().GetFrameSeparator(KrzTimeMode::Default), ';');
    EXPECT_EQ(KrzTimeValue().GetFrameSeparator(KrzTimeMode::Frames30), ':');

    // The if-changed setter cannot change the custom rate while custom is current.
    KrzSetGlobalTimeMode(KrzTimeMode::Custom, 8);
    // Custom is already the current mode, so the call counts as no change and the rate of 10 is
    // ignored. The plain setter two lines down does apply it.
    KrzSetGlobalTimeModeIfChanged(KrzTimeMode::Custom, 10);
    EXPECT_EQ(KrzGetTimeModeRate(KrzTimeMode::Custom), 8.0);
    KrzSetGlobalTimeMode(KrzTimeMode::Custom, 10);
    EXPECT_EQ(KrzGetTimeModeRate(KrzTimeMode::Custom), 10.0);
    KrzSetGlobalTimeModeIfChanged(KrzTimeMode::Frames24);
    EXPECT_EQ(KrzGetGlobalTimeMode(), KrzTimeMode::Frames24);

    KrzSetGlobalTimeProtocol(KrzTimeProtocol::SMPTE);
    EXPECT_EQ(KrzGetGlobalTimeProtocol(), KrzTimeProtocol::SMPTE);
}

TEST_F(KrzTimeTest, NameListWritesIntoSizedBuffer)
{
    // Labels in mode order joined by a tilde. The empty entry 7 and the 1000 fps mode are skipped.
    const std::string expected = "120 fps~100 fps~60 fps~50 fps~48 fps~30 fps~NTSC Drop~NTSC Full~PAL~24 fps~"
                                 "23.976 fps~Custom~96 fps~72 fps~59.94 fps";
    for (KrzTimeProtocol protocol : {KrzTimeProtocol::SMPTE, KrzTimeProtocol::FrameCount}) {
        char buffer[256];
        // The result is the text length without the terminator, and it is the same for both
        // protocols.
        EXPECT_EQ(KrzGetTimeModeNameList(buffer, sizeof(buffer), protocol), expected.size());
        EXPECT_EQ(buffer, expected);
    }
    // Too small by one byte (the terminator): nothing written past the buffer, the text left empty.
    std::vector<char> tight(expected.size() + 2, 'x');
    // Passes the bare text length as the capacity, though the vector is two bytes longer, so a
    // write past the stated size would overwrite the x checked below.
    EXPECT_EQ(KrzGetTimeModeNameList(tight.data(), expected.size(), KrzTimeProtocol::FrameCount),
              expected.size());
    EXPECT_EQ(tight[0], '\0');
    EXPECT_EQ(tight[expected.size()], 'x');
    // A null buffer measures the text: the full length is returned, to which a caller adds one for
    // the terminator.
    EXPECT_EQ(KrzGetTimeModeNameList(nullptr, 0, KrzTimeProtocol::SMPTE), expected.size());
    char buffer[8] = "abc";
    // The default protocol is not replaced by the global one here. It gives length 0 and clears
    // the text that was in the buffer.
    EXPECT_EQ(KrzGetTimeModeNameList(buffer, sizeof(buffer), KrzTimeProtocol::DefaultProtocol), 0u);
    EXPECT_STREQ(buffer, "");

    // Positions count from 0 in the list above, so 23.976 fps, after the skipped 1000 fps, sits at
    // 10.
    EXPECT_EQ(KrzGetTimeModeListPosition(KrzTimeMode::Frames120), 0);
    EXPECT_EQ(KrzGetTimeModeListPosition(KrzTimeMode::NTSC_DropFrame), 6);
    EXPECT_EQ(KrzGetTimeModeListPosition(KrzTimeMode::Film_FullFrame), 10);
    // Modes outside the list also answer 0, the position of 120 fps, so 0 does not prove that a
    // mode is listed.
    EXPECT_EQ(KrzGetTimeModeListPosition(KrzTimeMode::Frames1000), 0);
    EXPECT_EQ(KrzGetTimeModeListPosition(M(7)), 0);
    EXPECT_EQ(KrzGetTimeModeListPosition(M(40)), 0);
}

TEST_F(KrzTimeTest, ComposeKnownValues)
{
    struct Row {
        int32_t h, m, s;
        int64_t f;
        int32_t field;
        int mode;
        int64_t ticks;
    };
    // Fractions of a tick count within a second but do not build up beyond it. At 96 fps frame 1
    // truncates to 481105812 and frame 2 is exactly 962211625. For drop-frame, 5 frames gain 5 x
    // 0.6 = 3 ticks, while a full NTSC second is 30 truncated frames with nothing added.
    const Row rows[] = {
        {0, 0, 1, 0, 0, 6, 46186158000},
        {0, 0, 0, 1, 0, 6, kFrame30},
        {0, 0, 0, 0, 1, 6, 769769300},
        {0, 0, 0, 1, 0, 15, 481105812},
        {0, 0, 0, 2, 0, 15, 962211625},
        {0, 0, 0, 3, 0, 16, 3 * 641474416 + 2},
        {0, 1, 0, 2, 0, 8, 1800 * kNtsc},
        {0, 10, 0, 0, 0, 8, 17982 * kNtsc},
        {0, 0, 0, 5, 0, 8, 5 * kNtsc + 3},
        {0, 0, 1, 0, 0, 9, 30 * kNtsc},
        {0, 0, 0, 1, 1, 13, int64_t{1926347673} + 963173836},
        {0, 0, 1, 0, 0, 17, 46232344140},
        {1, 0, 0, 0, 0, 11, 166270168800000},
        {0, 0, 0, -1, 0, 6, -kFrame30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        KrzTimeValue t;
        t.ComposeTime(row.h, row.m, row.s, row.f, row.field, M(row.mode));
        EXPECT_EQ(t.Get(), row.ticks);
    }
    // Unsupported modes leave the value as it was.
    for (int mode : {7, 18, -1}) {
        KrzTimeValue t(123);
        t.SetTime(1, 2, 3, 4, 0, M(mode));
        EXPECT_EQ(t.Get(), 123);
        t.SetFrameCount(10, M(mode));
        EXPECT_EQ(t.Get(), 123);
        // The outputs start at 9 to show that a failed split writes zeros into them instead of
        // leaving them as they were.
        int32_t h = 9, m = 9, s = 9, f = 9, field = 9, residual = 9;
        EXPECT_FALSE(t.SplitTime(h, m, s, f, field, residual, M(mode)));
        EXPECT_EQ((Parts{h, m, s, f, field, residual}), (Parts{0, 0, 0, 0, 0, 0}));
    }
    // A composition beyond the tick range clamps instead of wrapping.
    KrzTimeValue big;
    // An hour is 166270168800000 ticks, so about 55 thousand hours fill the 64-bit range and this
    // count would overflow it many times.
    big.ComposeTime(INT32_MAX, 0, 0, 0, 0, KrzTimeMode::Frames30);
    EXPECT_EQ(big, KrzTimeValue::Infinite);
    big.ComposeTime(0, 0, 0, INT64_MIN, 0, KrzTimeMode::NTSC_DropFrame);
    EXPECT_EQ(big, KrzTimeValue::MinusInfinite);
}

TEST_F(KrzTimeTest, ComposeSplitRoundTripInEveryMode)
{
    // The custom rate becomes 8 so that a second holds a whole number of frames; the next call
    // makes 30 fps global again while the custom rate stays.
    KrzSetGlobalTimeMode(KrzTimeMode::Custom, 8);
    KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
    // Indexed by mode number: 6, 8, 9, 10, 13 and 17 split a frame into two fields, the others do
    // not.
    const bool fieldModes[18] = {false, false, false, false, false, false, true, false, true,
                                 true,  true,  false, false, true,  false, false, false, true};
    for (int mode = 1; mode < 18; ++mode) {
        if (mode == 7)
            continue;
        SCOPED_TRACE(mode);
        // Rounds the rate up to the frames counted per second, 29.97 to 30 and 23.976 to 24. The
        // small subtraction keeps a rate that is whole, apart from floating-point noise, from
        // gaining a frame.
        const int frameCount = static_cast<int>(std::ceil(KrzGetTimeModeRate(M(mode)) - 1e-9));
        const int fieldCount = fieldModes[mode] ? 2 : 1;
        // The loops run from the largest unit to the smallest, so composed times must rise
        // strictly. Starting at -1 lets the first time, 0, pass the same check.
        int64_t previous = -1;
        for (int32_t h : {0, 1, 27})
            for (int32_t m : {0, 1, 9, 10, 11, 59})
                for (int32_t s : {0, 1, 30, 59})
                    for (int32_t f : {0, 1, 2, frameCount / 2, frameCount - 1})
                        for (int32_t field = 0; field < fieldCount; ++field) {
                            // These numbers do not exist in drop-frame code. They compose to the
                            // same time as frame 2, which would break both the round trip and the
                            // strict order.
                            if (mode == 8 && m % 10 != 0 && s == 0 && f < 2)
                                continue; // dropped frames
                            KrzTimeValue t;
                            t.SetTime(h, m, s, f, field, M(mode));
                            // Field 1 begins halfway through the frame, hence a residual of 50
                            // hundredths.
                            ASSERT_EQ(Split(t, M(mode)), (Parts{h, m, s, f, field, field * 50}))
                                << h << ":" << m << ":" << s << ":" << f << "." << field;
                            EXPECT_GT(t.Get(), previous);
                            previous = t.Get();
                        }
    }
}

TEST_F(KrzTimeTest, DropFrameTenMinuteBlockFrameByFrame)
{
    // Block 7 of the day: 1:10:00;00 up to 1:19:59;29.
    KrzTimeValue blockStart;
    blockStart.SetTime(1, 10, 0, 0, 0, KrzTimeMode::NTSC_DropFrame);
    // 1:10 is seven ten-minute blocks of 17982 frames, and one block is 17982 x 1541078138 =
    // 27711667077516 ticks.
    EXPECT_EQ(blockStart.Get(), 7 * 27711667077516);
    int64_t index = 0;
    for (int32_t m = 10; m < 20; ++m)
        for (int32_t s = 0; s < 60; ++s)
            for (int32_t f = 0; f < 30; ++f) {
                // Skips frames 0 and 1 of each minute whose number is not a multiple of ten, as
                // drop-frame counting does.
                if (m % 10 != 0 && s == 0 && f < 2)
                    continue;
                for (int32_t field = 0; field < 2; ++field) {
                    KrzTimeValue t;
                    t.SetTime(1, m, s, f, field, KrzTimeMode::NTSC_DropFrame);
                    const int64_t offset = t.Get() - blockStart.Get();
                    // The frame sits at its index in the block; the corrections stay inside one field.
                    ASSERT_EQ(offset / kNtsc, index) << m << ":" << s << ";" << f;
                    // The same check at half-frame steps: a correction that reached the next field
                    // would change this quotient.
                    ASSERT_EQ(offset / (kNtsc / 2), 2 * index + field);
                    ASSERT_EQ(Split(t, KrzTimeMode::NTSC_DropFrame), (Parts{1, m, s, f, field, field * 50}))
                        << m << ":" << s << ";" << f << "." << field;
                }
                // Counts existing frames, not the numbers tried, so the index is the true position
                // inside the block.
                ++index;
            }
    // 10 x 60 x 30 = 18000 numbers less 2 dropped in each of 9 minutes.
    EXPECT_EQ(index, 17982);
    KrzTimeValue next;
    next.SetTime(1, 20, 0, 0, 0, KrzTimeMode::NTSC_DropFrame);
    // The next block starts exactly 17982 truncated frames later, so the corrections inside a
    // block do not leak into the following one.
    EXPECT_EQ(next.Get() - blockStart.Get(), 17982 * kNtsc);
    // A dropped frame composes to the first frame of its minute.
    KrzTimeValue dropped, first;
    dropped.SetTime(0, 1, 0, 0, 0, KrzTimeMode::NTSC_DropFrame);
    first.SetTime(0, 1, 0, 2, 0, KrzTimeMode::NTSC_DropFrame);
    EXPECT_EQ(dropped, first);
}

TEST_F(KrzTimeTest, SplitNegativeAndExtremeTimes)
{
    // Negative times split downward: the hours carry the sign and the other parts count forward
    // from there. One tick before zero is hour -1 plus 59:59:29 and 99 hundredths. At 24 fps,
    // which has no fields, the field stays 0.
    EXPECT_EQ(Split(KrzTimeValue(-1), KrzTimeMode::Frames30), (Parts{-1, 59, 59, 29, 1, 99}));
    EXPECT_EQ(Split(KrzTimeValue(-1), KrzTimeMode::Frames24), (Parts{-1, 59, 59, 23, 0, 99}));
    const Parts drop = Split(KrzTimeValue(-1), KrzTimeMode::NTSC_DropFrame);
    EXPECT_EQ(drop, (Parts{-1, 59, 59, 29, 1, 99}));
    // The last tick of a 23.976 frame lies beyond two truncated fields: it stays in field 1.
    EXPECT_EQ(Split(KrzTimeValue(1926347672), KrzTimeMode::Film_FullFrame), (Parts{0, 0, 0, 0, 1, 99}));
    // Half of 770539069 truncates to 385269534, so tick 770539068 already holds two such halves
    // and a plain division would give field 2.
    EXPECT_EQ(Split(KrzTimeValue(770539068), KrzTimeMode::Frames5994), (Parts{0, 0, 0, 0, 1, 99}));
    for (int mode = 1; mode < 18; ++mode) {
        if (mode == 7)
            continue;
        SCOPED_TRACE(mode);
        // At the limits of the tick type the parts must still be in range, so taking the value
        // apart must not overflow on the way. The hours are left unchecked.
        for (int64_t ticks : {INT64_MIN, -INT64_MAX, INT64_MAX}) {
            const Parts p = Split(KrzTimeValue(ticks), M(mode));
            EXPECT_GE(p.m, 0);
            EXPECT_GE(p.residual, 0);
            EXPECT_LT(p.residual, 100);
        }
    }
}

TEST_F(KrzTimeTest, FrameCountsResidualAndSnapping)
{
    // 12.3 frames: 12 whole frames, 24 whole fields because 0.3 is under half a frame, and a
    // residual of 30.
    KrzTimeValue t(12 * kFrame30 + kFrame30 * 3 / 10);
    EXPECT_EQ(t.GetWholeFrames(KrzTimeMode::Frames30), 12);
    EXPECT_EQ(t.GetWholeFields(KrzTimeMode::Frames30), 24);
    EXPECT_EQ(t.GetResidual(KrzTimeMode::Frames30), 30);
    EXPECT_DOUBLE_EQ(t.GetFramesDouble(KrzTimeMode::Frames30), 12.3);
    // An unsupported mode counts as zero frames, so the result cannot be told apart from a time of
    // 0.
    EXPECT_EQ(t.GetWholeFrames(M(7)), 0);
    EXPECT_EQ(t.GetFramesDouble(M(7)), 0.0);

    KrzTimeValue seconds;
    seconds.SetSecondDouble(-1.0);
    EXPECT_EQ(seconds.Get(), -46186158000);
    EXPECT_EQ(seconds.GetWholeSeconds(), -1);
    seconds.SetSecondDouble(2.5);
    EXPECT_DOUBLE_EQ(seconds.GetSecondDouble(), 2.5);
    // Values beyond the tick range, infinities included, clamp to the limit of their sign, and NaN
    // becomes 0.
    seconds.SetSecondDouble(1e300);
    EXPECT_EQ(seconds, KrzTimeValue::Infinite);
    seconds.SetSecondDouble(-INFINITY);
    EXPECT_EQ(seconds, KrzTimeValue::MinusInfinite);
    seconds.SetSecondDouble(NAN);
    EXPECT_EQ(seconds.Get(), 0);
    KrzTimeValue hours(3 * KrzTimeValue::TicksPerHour + 5);
    EXPECT_EQ(hours.GetWholeHours(), 3);
    EXPECT_EQ(hours.GetWholeMinutes(), 180);

    KrzTimeValue frames;
    frames.SetFrameCountDouble(2.5, KrzTimeMode::Frames30);
    // A fractional frame is scaled in ticks, so 2.5 frames are two frames and half of 1539538600.
    EXPECT_EQ(frames.Get(), 2 * kFrame30 + kFrame30 / 2);
    frames.SetFrameCountDouble(1e30, KrzTimeMode::Frames30);
    EXPECT_EQ(frames, KrzTimeValue::Infinite);

    // Snapping uses the global mode (30 fps); a tie goes to the later frame.
    EXPECT_EQ(KrzTimeValue(kFrame30 + kFrame30 / 2).SnapToFrame(true).Get(), 2 * kFrame30);
    // One tick short of the middle goes back to frame 1, which pins the boundary of the tie above.
    EXPECT_EQ(KrzTimeValue(kFrame30 + kFrame30 / 2 - 1).SnapToFrame(true).Get(), kFrame30);
    EXPECT_EQ(KrzTimeValue(kFrame30 + kFrame30 / 2).SnapToFrame(false).Get(), kFrame30);
    // Without rounding the cut goes toward zero, so just below frame -1 gives -1 and not -2.
    // SplitTime, in contrast, counts down for negative times.
    EXPECT_EQ(KrzTimeValue(-kFrame30 - 5).SnapToFrame(false).Get(), -kFrame30);
    // Near the end of the tick range the later frame would lie beyond it.
    const KrzTimeValue last = KrzTimeValue::Infinite.SnapToFrame(true);
    EXPECT_LT(KrzTimeValue::InfiniteTicks - last.Get(), kFrame30);

    KrzTimeValue residual;
    // The residual is in hundredths of a frame: 50 adds half a frame, and 0 below adds nothing.
    residual.SetTimeWithResidual(0, 0, 0, 2, 0, 50, KrzTimeMode::Frames30);
    EXPECT_EQ(residual.Get(), 2 * kFrame30 + kFrame30 / 2);
    residual.SetTimeWithResidual(0, 0, 0, 2, 0, 0, KrzTimeMode::Frames30);
    EXPECT_EQ(residual.Get(), 2 * kFrame30);
}

TEST_F(KrzTimeTest, ArithmeticClampsAndDivisionByZero)
{
    const KrzTimeValue a(7), b(-3);
    EXPECT_EQ((a + b).Get(), 4);
    EXPECT_EQ((a - b).Get(), 10);
    EXPECT_EQ((a * 3).Get(), 21);
    EXPECT_EQ((a * b).Get(), -21);
    // Division truncates toward zero: 7 / -3 is -2.
    EXPECT_EQ((a / b).Get(), -2);

    struct Row {
        KrzTimeValue result, expected;
    };
    // This is 2 to the power 62, so doubling it passes the largest value by exactly one.
    const KrzTimeValue big(INT64_MAX / 2 + 1);
    // The sign of the true result picks the limit. Division by zero follows the dividend: 7 gives
    // Infinite, -3 gives MinusInfinite, 0 stays 0. The lowest 64-bit value divided by -1 has no
    // 64-bit result and clamps as well. Infinite takes part as an ordinary number, so Infinite
    // minus itself is 0.
    const Row rows[] = {
        {KrzTimeValue::Infinite + KrzTimeValue(1), KrzTimeValue::Infinite},
        {KrzTimeValue::MinusInfinite - KrzTimeValue(5), KrzTimeValue::MinusInfinite},
        {big * 2, KrzTimeValue::Infinite},
        {big * -3, KrzTimeValue::MinusInfinite},
        {big * big, KrzTimeValue::Infinite},
        {big * KrzTimeValue(-big.Get()), KrzTimeValue::MinusInfinite},
        {a / KrzTimeValue(0), KrzTimeValue::Infinite},
        {b / KrzTimeValue(0), KrzTimeValue::MinusInfinite},
        {KrzTimeValue(0) / KrzTimeValue(0), KrzTimeValue(0)},
        {KrzTimeValue(INT64_MIN) / KrzTimeValue(-1), KrzTimeValue::Infinite},
        {KrzTimeValue::Infinite - KrzTimeValue::Infinite, KrzTimeValue(0)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.result, row.expected);

    KrzTimeValue sum(5);
    sum += KrzTimeValue(2);
    sum -= KrzTimeValue(10);
    EXPECT_EQ(sum.Get(), -3);
}

TEST_F(KrzTimeTest, FormatTimeTextTable)
{
    // 3723 seconds of 46186158000 ticks plus 4 frames of 1539538600.
    const int64_t t1h = 171957224388400; // 1:02:03:04 at 30 fps
    const int64_t t12_3 = 12 * kFrame30 + kFrame30 * 3 / 10;
    // 5.7 frames below zero. The frame number is cut toward zero, while the residual counts up
    // from the frame below, -6, and is therefore 30.
    const int64_t tMinus5_7 = -5 * kFrame30 - kFrame30 * 7 / 10;
    const KrzTimeProtocol tc = KrzTimeProtocol::SMPTE, fc = KrzTimeProtocol::FrameCount;
    const KrzTimeMode m30 = KrzTimeMode::Frames30, drop = KrzTimeMode::NTSC_DropFrame;
    struct Row {
        int64_t ticks;
        // Picks how much is shown: in time code 1 to 4 add hours, minutes, seconds and frames; 5
        // appends a star when a residual is left, and 6 writes that residual in parentheses.
        // Values outside 1 to 6 give an empty text.
        int element;
        KrzTimeMode mode;
        KrzTimeProtocol protocol;
        const char* text;
    };
    // In time code the hours alone carry the sign, so -1 tick reads as hour -1 plus 59:59:29. The
    // limits of the range print dashes; in the frame count elements 1 to 4 drop their sign, while
    // 5 and 6 keep it.
    const Row rows[] = {
        // Time code.
        {0, 4, m30, tc, "000:00:00:00"},
        {0, 4, drop, tc, "000:00:00;00"},
        {t1h, 1, m30, tc, "001"},
        {t1h, 2, m30, tc, "001:02"},
        {t1h, 3, m30, tc, "001:02:03"},
        {t1h, 4, m30, tc, "001:02:03:04"},
        {t1h, 5, m30, tc, "001:02:03:04"},
        {t1h + kFrame30 / 2, 5, m30, tc, "001:02:03:04*"},
        {t1h + kFrame30 / 2, 6, m30, tc, "001:02:03:04 (50)"},
        {-1, 4, m30, tc, "-01:59:59:29"},
        {-1, 5, m30, tc, "-01:59:59:29*"},
        {-1, 6, m30, tc, "-01:59:59:29 (99)"},
        {INT64_MAX, 5, drop, tc, "---:--:--;--"},
        {-INT64_MAX, 5, drop, tc, "- ---:--:--;--"},
        {INT64_MIN, 5, m30, tc, "- ---:--:--:--"},
        {INT64_MAX, 6, m30, tc, "---:--:--:-- (--)"},
        {-INT64_MAX, 6, m30, tc, "- ---:--:--:-- (--)"},
        {0, 4, M(7), tc, ""},
        {0, 4, M(99), tc, ""},
        {0, 0, m30, tc, ""},
        {0, 7, m30, tc, ""},
        // Frame count.
        {t12_3, 4, m30, fc, "12"},
        {t12_3, 5, m30, fc, "12*"},
        {t12_3, 6, m30, fc, "12 (30)"},
        {12 * kFrame30, 5, m30, fc, "12"},
        {tMinus5_7, 4, m30, fc, "- 5"},
        {tMinus5_7, 5, m30, fc, "- 5*"},
        {tMinus5_7, 6, m30, fc, "- 5 (30)"},
        {-kFrame30 * 3 / 10, 6, m30, fc, "- 0 (70)"},
        {INT64_MAX, 1, m30, fc, "---"},
        {-INT64_MAX, 4, m30, fc, "---"},
        {INT64_MAX, 5, m30, fc, "  ---"},
        {-INT64_MAX, 5, m30, fc, "- ---"},
        {INT64_MIN, 5, m30, fc, "- ---"},
        {INT64_MAX, 6, m30, fc, "  --- (--)"},
        {-INT64_MAX, 6, m30, fc, "- --- (--)"},
        {0, 0, m30, fc, ""},
        {0, 7, m30, fc, ""},
        {5 * kNtsc + 3, 4, drop, fc, "5"},
        // Protocol 2 and mode 0 use the global protocol (frame count) and mode (30 fps).
        {t12_3, 5, KrzTimeMode::Default, KrzTimeProtocol::DefaultProtocol, "12*"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Format(row.ticks, row.element, row.mode, row.protocol), row.text);
    }
}

TEST_F(KrzTimeTest, FormatTimeTextRespectsBufferSize)
{
    const KrzTimeValue t(-1);
    char buffer[16];
    // Filled with x so that bytes the call did not touch can be recognised afterwards.
    std::memset(buffer, 'x', sizeof(buffer));
    uint16_t size = 12; // "-01:59:59:29" needs 13 bytes
    EXPECT_EQ(t.FormatTimeText(buffer, size, 4, KrzTimeMode::Frames30, KrzTimeProtocol::SMPTE), buffer);
    EXPECT_STREQ(buffer, "");
    // The size goes in as the capacity and comes back as the text length without the terminator,
    // on failure too. A caller that retries has to add one, as the 13 below does.
    EXPECT_EQ(size, 12);
    EXPECT_EQ(buffer[1], 'x');
    size = 13;
    t.FormatTimeText(buffer, size, 4, KrzTimeMode::Frames30, KrzTimeProtocol::SMPTE);
    EXPECT_STREQ(buffer, "-01:59:59:29");
    EXPECT_EQ(size, 12);
    size = 0;
    // Null with size 0 is the way to ask for the length: nothing is written, null is returned, and
    // size becomes 12.
    EXPECT_EQ(t.FormatTimeText(nullptr, size, 4, KrzTimeMode::Frames30, KrzTimeProtocol::SMPTE), nullptr);
    EXPECT_EQ(size, 12);
}

TEST_F(KrzTimeTest, FormatTimeStringTable)
{
    const int64_t t1h = 171957224388400 + kFrame30 / 2; // 1:02:03:04 and half a frame
    const KrzTimeProtocol tc = KrzTimeProtocol::SMPTE, fc = KrzTimeProtocol::FrameCount;
    const KrzTimeMode m30 = KrzTimeMode::Frames30;
    struct Row {
        int64_t ticks;
        // Zero-based part numbers: 0 to 3 are hours to frames, 4 the star and 5 the residual. This
        // differs from the one-based element of FormatTimeText.
        int first, last;
        KrzTimeMode mode;
        KrzTimeProtocol protocol;
        const char* text;
    };
    // A last part below a valid first one shows the first alone: 2 to 1 gives the seconds. A first
    // part past 5 shows the whole text, and a negative first starts at the hours. In the frame
    // count no blank follows the minus sign, and the upper limit prints as a number, where
    // FormatTimeText writes dashes.
    const Row rows[] = {
        {t1h, 0, 5, m30, tc, "001:02:03:04* (50)"},
        {t1h, 0, 3, m30, tc, "001:02:03:04"},
        {t1h, 3, 3, m30, tc, "04"},
        {t1h, 2, 1, m30, tc, "03"},
        {t1h, -1, 2, m30, tc, "001:02:03"},
        {t1h, 6, 9, m30, tc, "001:02:03:04* (50)"},
        {t1h, 6, 2, m30, tc, "001:02:03:04* (50)"},
        {t1h, -1, -3, m30, tc, ""},
        {t1h, 5, 5, m30, tc, "(50)"},
        {0, 0, 3, KrzTimeMode::NTSC_DropFrame, tc, "000:00:00;00"},
        // One sign for a negative time code, whether or not the hours are shown.
        {-1, 0, 3, m30, tc, "-01:59:59:29"},
        {-1, 1, 3, m30, tc, "-59:59:29"},
        {0, 0, 3, M(7), tc, ""},
        {12 * kFrame30 + kFrame30 * 3 / 10, 0, 0, m30, fc, "12*"},
        {-12 * kFrame30, 0, 0, m30, fc, "-12"},
        {0, 0, 0, m30, fc, "0"},
        {INT64_MAX, 0, 0, KrzTimeMode::Frames1000, fc, "199699919548*"},
        {0, 0, 3, m30, static_cast<KrzTimeProtocol>(5), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const KrzString text = KrzTimeValue(row.ticks).FormatTimeString(row.first, row.last, row.mode, row.protocol);
        EXPECT_STREQ(text.Text(), row.text);
    }
}

TEST_F(KrzTimeTest, ParseTimeTextTable)
{
    const KrzTimeProtocol tc = KrzTimeProtocol::SMPTE, fc = KrzTimeProtocol::FrameCount;
    const KrzTimeMode m30 = KrzTimeMode::Frames30;
    // A value that no row expects as a result, so a failed parse that still wrote to the object is
    // noticed.
    constexpr int64_t kUnchanged = 777;
    struct Row {
        const char* text;
        KrzTimeMode mode;
        KrzTimeProtocol protocol;
        bool ok;
        int64_t ticks;
    };
    // Time code fills from the left, so 1:2 is one hour and two minutes, and the minus applies to
    // the hours alone: -1 h plus 59:59:29 is one frame below zero. Digits after the point are a
    // frame fraction, .05 being 5 hundredths. In the frame count -5 (30) means -6 frames plus 0.3,
    // and the result sits one tick above -8775370020, which still reads back as 30.
    const Row rows[] = {
        // Time code.
        {"1:2:3:4", m30, tc, true, 171957224388400},
        {"1:2:3:4.5", m30, tc, true, 171957994157700},
        {"1:2:3:4.05", m30, tc, true, 171957301365330},
        {"001:02:03:04 (50)", m30, tc, true, 171957994157700},
        {"000:00:00:05*", m30, tc, true, 5 * kFrame30},
        {"000:00:00;05", KrzTimeMode::NTSC_DropFrame, tc, true, 5 * kNtsc + 3},
        {"-01:59:59:29", m30, tc, true, -kFrame30},
        {"1:2", m30, tc, true, 3720 * 46186158000},
        {" 7", m30, tc, true, 7 * KrzTimeValue::TicksPerHour},
        {"0:0:0:45", m30, tc, true, 45 * kFrame30}, // frames are not range-checked
        {"---:--:--:--", m30, tc, true, INT64_MAX},
        {"- ---:--:--;--", m30, tc, true, -INT64_MAX},
        {"---:--:--:-- (--)", m30, tc, true, INT64_MAX},
        {"", m30, tc, false, kUnchanged},
        {"0000000000000000001", m30, tc, false, kUnchanged}, // 19 characters
        {"1:2:3:4:5:6", m30, tc, false, kUnchanged},
        {"1:2x", m30, tc, false, kUnchanged},
        {"1 2", m30, tc, false, kUnchanged},
        {"1::2", m30, tc, false, kUnchanged},
        {":1", m30, tc, false, kUnchanged},
        {"99999999999", m30, tc, false, kUnchanged},
        {"2147483647:0", m30, tc, false, kUnchanged}, // beyond the tick range
        {"1:2", M(7), tc, false, kUnchanged},
        {"*1", m30, tc, false, kUnchanged},
        // Frame count.
        {"12", m30, fc, true, 12 * kFrame30},
        {"12*", m30, fc, true, 12 * kFrame30},
        {"12 (30)", m30, fc, true, 18936324780},
        {"12(30)", m30, fc, true, 18936324780},
        {"-5 (30)", m30, fc, true, -8775370019},
        {"- 5 (30)", m30, fc, true, -8775370019},
        {"- 5*", m30, fc, true, -5 * kFrame30},
        {"- 0 (70)", m30, fc, true, -kFrame30 * 3 / 10 + 1},
        {"2.5", m30, fc, true, 2 * kFrame30 + kFrame30 / 2},
        {"(30)", m30, fc, true, 461861580},
        {"-(30)", m30, fc, true, -1077677019},
        {"5", KrzTimeMode::Frames96, fc, true, 5 * int64_t{481105812} + 2},
        {"  ---", m30, fc, true, INT64_MAX},
        {"---", m30, fc, true, INT64_MAX},
        {"- ---", m30, fc, true, -INT64_MAX},
        {"  --- (--)", m30, fc, true, INT64_MAX},
        {"- --- (--)", m30, fc, true, -INT64_MAX},
        {"12x", m30, fc, false, kUnchanged},
        {"12 (30", m30, fc, false, kUnchanged},
        {"12 (30) 4", m30, fc, false, kUnchanged},
        {"12**", m30, fc, false, kUnchanged},
        {"abc", m30, fc, false, kUnchanged},
        {"- -5", m30, fc, false, kUnchanged},
        {"1e300", m30, fc, false, kUnchanged},
        {"1e10", m30, fc, false, kUnchanged},       // 1e10 frames are beyond the tick range
        {"0x10", m30, fc, false, kUnchanged},
        {"nan", m30, fc, false, kUnchanged},
        {"12 (99999999999)", m30, fc, false, kUnchanged},
        {"----", m30, fc, false, kUnchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A fresh object per row, so that a value accepted earlier cannot hide a failed parse.
        KrzTimeValue t(kUnchanged);
        EXPECT_EQ(t.ParseTimeText(row.text, row.mode, row.protocol), row.ok);
        EXPECT_EQ(t.Get(), row.ticks);
    }
    KrzTimeValue t(kUnchanged);
    EXPECT_FALSE(t.ParseTimeText(nullptr, m30, fc));
    EXPECT_EQ(t.Get(), kUnchanged);
    // Mode 0 and protocol 2 follow the global state.
    KrzSetGlobalTimeMode(KrzTimeMode::PAL);
    KrzSetGlobalTimeProtocol(KrzTimeProtocol::SMPTE);
    // Called without mode and protocol, it uses the PAL and time code settings made just above:
    // one second and two frames of 1847446320 ticks.
    EXPECT_TRUE(t.ParseTimeText("0:0:1:2"));
    EXPECT_EQ(t.Get(), 46186158000 + 2 * int64_t{1847446320});
}

TEST_F(KrzTimeTest, ParseReadsBackEveryFormattedText)
{
    // Covers zero, one tick either side, half a frame, a negative fraction, times past an hour and
    // the limits, where the text consists of dashes.
    const int64_t samples[] = {0,        1,  -1, kFrame30 / 2, -kFrame30 * 57 / 10, 171957994157700,
                               -171957994157700, 3 * kNtsc + 17, INT64_MAX, -INT64_MAX, INT64_MIN};
    // A custom rate of whole frames per second: at 12.5 fps the residual, taken from the time code that
    // restarts every second, does not belong to the frame count's grid.
    KrzSetGlobalTimeMode(KrzTimeMode::Custom, 8);
    KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
    const int modes[] = {6, 8, 9, 10, 11, 13, 15, 16, 17, 1, 12, 14};
    // Tries each listed mode with both protocols and the six elements, so text written by
    // FormatTimeText is checked against what ParseTimeText accepts.
    for (int mode : modes)
        for (KrzTimeProtocol protocol : {KrzTimeProtocol::SMPTE, KrzTimeProtocol::FrameCount})
            for (int element = 1; element <= 6; ++element)
                for (int64_t ticks : samples) {
                    const std::string text = Format(ticks, element, M(mode), protocol);
                    if (text.size() > 18)
                        continue; // beyond what the parser reads
                    // The lowest hour count of the range composes to less than minus infinite.
                    if (protocol == KrzTimeProtocol::SMPTE && element < 5 && ticks <= -INT64_MAX)
                        continue;
                    SCOPED_TRACE(text);
                    SCOPED_TRACE(mode);
                    KrzTimeValue parsed;
                    ASSERT_TRUE(parsed.ParseTimeText(text.c_str(), M(mode), protocol));
                    // Element 6 carries frame and residual, so its text comes back unchanged; the
                    // shorter elements drop the residual. Negative times of the modes whose frames are
                    // no whole number of ticks may come back a hundredth lower: their compositions
                    // truncate the fractional ticks toward zero.
                    const bool wholeTicks = mode == 1 || mode == 6 || mode == 10 || mode == 11 ||
                                            mode == 12 || mode == 14;
                    if (element == 6 && (ticks >= 0 || wholeTicks)) {
                        // Compares texts and not ticks: the text holds hundredths of a frame, so a
                        // sample such as 1 tick comes back as 0 although its text is the same.
                        EXPECT_EQ(Format(parsed.Get(), element, M(mode), protocol), text);
                    }
                }
}

TEST_F(KrzTimeTest, Ranges)
{
    const KrzTimeRange forward{KrzTimeValue(10), KrzTimeValue(20)};
    const KrzTimeRange reversed{KrzTimeValue(20), KrzTimeValue(10)};
    EXPECT_TRUE(forward.IsInside(KrzTimeValue(10)));
    EXPECT_FALSE(forward.IsInside(KrzTimeValue(20)));
    // The smaller end is inside and the larger one outside, whichever of the two is the start.
    EXPECT_TRUE(reversed.IsInside(KrzTimeValue(10)));
    EXPECT_FALSE(reversed.IsInside(KrzTimeValue(20)));
    EXPECT_FALSE(forward.IsInside(KrzTimeValue(9)));

    auto range = [](int64_t a, int64_t b) { return KrzTimeRange{KrzTimeValue(a), KrzTimeValue(b)}; };
    EXPECT_EQ(forward.Intersect(range(15, 30)), range(15, 20));
    EXPECT_EQ(forward.Intersect(range(25, 30)), range(0, 0));
    // The spans overlap from 15 to 20, but ranges running in opposite directions have no
    // intersection and give the zero range.
    EXPECT_EQ(forward.Intersect(range(30, 15)), range(0, 0));
    // Two reversed ranges do intersect, and the result stays reversed: 20 down to 15.
    EXPECT_EQ(reversed.Intersect(range(30, 15)), range(20, 15));
    EXPECT_EQ(reversed.Intersect(range(5, 0)), range(0, 0));
    EXPECT_NE(forward, reversed);

    KrzTimeRange merged = forward;
    // With 1 the range grows to cover both: the smaller start, 5, and the larger end, 20.
    merged.Merge(range(5, 15), 1);
    EXPECT_EQ(merged, range(5, 20));
    // With 0 it shrinks to the common part: the larger start, 12, and the smaller end, 20.
    merged.Merge(range(12, 40), 0);
    EXPECT_EQ(merged, range(12, 20));
    merged.Merge(range(30, 40), 2);
    EXPECT_EQ(merged, range(30, 20)); // no emptiness check
}

TEST_F(KrzTimeTest, TimeStamp)
{
    KrzTimeStamp stamp;
    // The clock decides the values, so only plausible bounds can be checked. Month and day count
    // from 1.
    stamp.SetToLocalNow();
    EXPECT_GE(stamp.year, 2000);
    EXPECT_GE(stamp.month, 1);
    EXPECT_LE(stamp.month, 12);
    EXPECT_GE(stamp.day, 1);
    EXPECT_LE(stamp.day, 31);
    EXPECT_LT(stamp.millisecond, 1000);
    // Clearing sets month and day to 0 as well, so a cleared stamp is not a calendar date and can
    // be told from a real one.
    stamp.Clear();
    EXPECT_EQ(stamp.year + stamp.month + stamp.day + stamp.hour + stamp.minute + stamp.second + stamp.millisecond,
              0);
}
