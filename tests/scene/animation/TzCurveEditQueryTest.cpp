// Curve key editing (shape-keeping insertion, ranges, copies) and curve queries (slopes, extrema,
// statistics, kinds of keys).
#include "TzCurveTestSupport.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzStatus.h"

#include <cmath>

using namespace krzsdk;
using namespace krztest;

namespace {

// Edits keys and queries curves, comparing times, slopes and counts before and after each
// operation. Insertion works through the cache: a time and value are put there first, and the
// insert call turns them into a key. Since the left slope of a key lives in the record of the key
// before it, inserting and removing keys must carry slopes from one record to another, which
// several tests measure. The query tests run on the same fixture under a second name and cover
// slopes, extrema, periods and key kinds.
class TzCurveEditTest : public TzPoolFixture {
protected:
    TzCurve curve;
};

using TzCurveQueryTest = TzCurveEditTest;

// Inserts a cubic user key on the curve itself: the cache is filled with the value the curve
// already has at that time, so the new key lies on the old shape. Returns what the insertion
// reports.
bool Inserted(TzCurve& curve, double seconds)
{
    const KrzTimeValue t = Sec(seconds);
    curve.SetCache(t, curve.Evaluate(t));
    return curve.KeyInsertAtCachedTime(nullptr, TzKeyFlags::Cubic, TzKeyFlags::TangeantUser, 0, true, KrzTimeValue(INT64_MAX), 0.0);
}

} // namespace

TEST_F(TzCurveEditTest, InsertingKeepsTheShapeAroundTheNewKey)
{
    curve.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 2.0f, -1.0f));
    curve.KeyAdd(Sec(2), CubicKey(1.0f, TzKeyFlags::TangeantUser, 0.5f, 0.0f));
    // Both are read before the insertion, as the new key replaces the segment they come from. With
    // u = 0.8 / 2 = 0.4 the cubic gives value 1.12 and slope 0.8.
    const float slope = curve.EvaluateLeftDerivative(Sec(0.8));
    const float value = curve.Evaluate(Sec(0.8));
    ASSERT_TRUE(Inserted(curve, 0.8));
    ASSERT_EQ(curve.KeyGetCount(), 3);
    EXPECT_EQ(curve.KeyGetTime(1), Sec(0.8));
    EXPECT_EQ(curve.KeyGetValue(1), value);
    // A cubic segment is fixed by its end values and end slopes. Matching the old slope on both
    // sides of the new key, with the outer slopes untouched, therefore keeps both halves on the
    // old curve.
    EXPECT_NEAR(curve.KeyGetLeftDerivative(1), slope, 1e-4);
    EXPECT_NEAR(curve.KeyGetRightDerivative(1), slope, 1e-4);
    EXPECT_NEAR(curve.KeyGetRightDerivative(0), 2.0f, 1e-6) << "the key before keeps its right tangent";
    EXPECT_NEAR(curve.KeyGetLeftDerivative(2), -1.0f, 1e-6) << "the key after keeps its left tangent";
}

TEST_F(TzCurveEditTest, InsertingOnAKeyOrAfterTheLastKey)
{
    curve.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 2.0f, 3.0f));
    curve.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantUser, 4.0f, 0.0f));
    // On an existing key: value and kind overwritten, its tangents put back.
    curve.SetCache(Sec(1), 7.0f);
    ASSERT_TRUE(curve.KeyInsertAtCachedTime(nullptr, TzKeyFlags::Cubic, TzKeyFlags::TangeantUser, 0, true, KrzTimeValue(INT64_MAX), 0.0));
    EXPECT_EQ(curve.KeyGetCount(), 2);
    EXPECT_EQ(curve.KeyGetValue(1), 7.0f);
    // This slope is stored with key 0 and must survive the overwrite of key 1.
    EXPECT_NEAR(curve.KeyGetLeftDerivative(1), 3.0f, 1e-6);
    // After the last user key: that key's right tangent becomes its left one.
    ASSERT_TRUE(Inserted(curve, 3.0));
    EXPECT_EQ(curve.KeyGetCount(), 3);
    // The right slope of key 1 was 4 and takes over the left slope of 3, so the key that used to
    // end the curve runs on without a corner.
    EXPECT_NEAR(curve.KeyGetRightDerivative(1), curve.KeyGetLeftDerivative(1), 1e-6);
    // The keep-shape kind refuses a key that is already there.
    curve.SetCache(Sec(3), 1.0f);
    EXPECT_FALSE(curve.KeyInsertAtCachedTime(nullptr, 8, 0x400, TzCurve::InsertOnlyKeepShape, true, KrzTimeValue(INT64_MAX), 0.0));
    // The insertion takes its time from the cache, so without a valid one it has to fail and leave
    // the keys alone.
    curve.InvalidateCache();
    EXPECT_FALSE(curve.KeyInsertAtCachedTime(nullptr, 8, 0x400, 0, true, KrzTimeValue(INT64_MAX), 0.0));
    EXPECT_EQ(curve.KeyGetCount(), 3);
}

TEST_F(TzCurveEditTest, InsertKindsOfBrokenTangents)
{
    struct Case {
        std::uint32_t mode;
        std::uint32_t kind;
        std::uint32_t expectedMode;
        float tension, continuity;
    };
    // An auto key is broken by its flag, 0x100 becoming 0x900. A TCB key keeps mode 0x200 and is
    // broken through its parameters instead: tension 1 flattens both slopes, continuity -1 leaves
    // a corner.
    const Case cases[] = {
        {TzKeyFlags::TangeantAuto, 0, 0x100, 0, 0},
        {TzKeyFlags::TangeantAuto, TzCurve::InsertBreakTension, 0x900, 0, 0},
        {TzKeyFlags::TangeantTCB, TzCurve::InsertBreakTension, 0x200, 1.0f, 0.0f},
        {TzKeyFlags::TangeantTCB, TzCurve::InsertBreakContinuity, 0x200, 0.0f, -1.0f},
        {TzKeyFlags::TangeantUser, TzCurve::InsertOnlyKeepShape, 0x400, 0, 0},
    };
    for (const Case& c : cases) {
        TzCurve edited;
        edited.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 1.0f, 1.0f));
        edited.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantUser, 1.0f, 1.0f));
        edited.SetCache(Sec(0.5), edited.Evaluate(Sec(0.5)));
        ASSERT_TRUE(edited.KeyInsertAtCachedTime(nullptr, 8, c.mode, c.kind, true, KrzTimeValue(INT64_MAX), 0.0)) << c.kind;
        ASSERT_EQ(edited.KeyGetCount(), 3);
        EXPECT_EQ(edited.KeyGetFlags(1) & 0xf00u, c.expectedMode) << std::hex << c.mode << " kind " << c.kind;
        // In the other modes these two words hold slopes or auto values, so they can be read as
        // tension and continuity for TCB keys alone.
        if (c.mode == TzKeyFlags::TangeantTCB) {
            EXPECT_EQ(Float(edited.KeyGetAttribute(1)->data[0]), c.tension);
            EXPECT_EQ(Float(edited.KeyGetAttribute(1)->data[1]), c.continuity);
        }
        EXPECT_TRUE(edited.CheckStorage());
    }
}

TEST_F(TzCurveEditTest, KeyInsertAddsAtTheCurveValue)
{
    for (int i = 0; i < 3; ++i) curve.KeyAdd(Sec(i), LinearKey(static_cast<float>(i * 10)));
    EXPECT_EQ(curve.KeyInsert(Sec(1)), 1) << "a key already there is kept";
    EXPECT_EQ(curve.KeyGetCount(), 3);
    // The result is the index of the new key. 1.5 s lies halfway between 10 and 20, giving 15, and
    // the key takes over the linear kind of its segment.
    EXPECT_EQ(curve.KeyInsert(Sec(1.5)), 2);
    EXPECT_EQ(curve.KeyGetValue(2), 15.0f);
    EXPECT_EQ(curve.KeyGetFlags(2) & 0xeu, TzKeyFlags::Linear);
    EXPECT_EQ(curve.KeyInsert(Sec(5)), 4);
    // Past the last key the curve holds its end value, so the new key gets 20 and not a continued
    // slope.
    EXPECT_EQ(curve.KeyGetValue(4), 20.0f);
}

TEST_F(TzCurveEditTest, RemovingRangesAndSpans)
{
    for (int i = 0; i < 10; ++i) curve.KeyAdd(Sec(i), CubicKey(static_cast<float>(i), TzKeyFlags::TangeantUser, 0.0f, static_cast<float>(i)));
    const float leftOfFive = curve.KeyGetLeftDerivative(5);
    ASSERT_TRUE(curve.KeyRemove(2, 4));
    EXPECT_EQ(curve.KeyGetCount(), 7);
    EXPECT_EQ(curve.KeyGetTime(2), Sec(5));
    // The left slope of the key at 5 s is 4 and sits in the record of key 4, which is removed. It
    // has to move into the record of key 1, whose own stored value was 1.
    EXPECT_EQ(curve.KeyGetLeftDerivative(2), leftOfFive);
    EXPECT_FALSE(curve.KeyRemove(5, 9)) << "a range past the keys is refused";
    EXPECT_FALSE(curve.KeyRemove(-1, 2));
    // A reversed range counts as empty: the call succeeds and removes nothing.
    EXPECT_TRUE(curve.KeyRemove(4, 3));
    EXPECT_EQ(curve.KeyGetCount(), 7);
    EXPECT_TRUE(curve.CheckStorage());

    struct Case {
        bool inclusive;
        std::int32_t left;
    };
    // Keys lie exactly on both ends of the span from 1 to 2 s and none between them. The exclusive
    // form thus removes nothing, the inclusive one removes two of the five.
    for (const Case c : {Case{false, 5}, Case{true, 3}}) {
        TzCurve spans;
        for (int i = 0; i < 5; ++i) spans.KeyAdd(Sec(i), LinearKey(0));
        EXPECT_TRUE(spans.KeyRemoveTimeSpan(Sec(1), Sec(2), c.inclusive));
        EXPECT_EQ(spans.KeyGetCount(), c.left) << c.inclusive;
    }
    TzCurve all;
    for (int i = 0; i < 3; ++i) all.KeyAdd(Sec(i), LinearKey(static_cast<float>(i + 4)));
    EXPECT_TRUE(all.KeyRemove(0, 2));
    EXPECT_EQ(all.KeyGetCount(), 0);
    // Once all keys are gone the value of the first one, 4, becomes the default value, so the
    // empty curve still answers with it.
    EXPECT_EQ(all.GetDefaultValue(), 4.0f);
    EXPECT_FALSE(all.KeyRemoveTimeSpan(Sec(0), Sec(9), true));
}

TEST_F(TzCurveEditTest, CopiesAndClones)
{
    for (int i = 0; i < 50; ++i) curve.KeyAppend(Sec(i), static_cast<float>(i));
    curve.SetDefaultValue(2.0f);
    const float red[3] = {0.5f, 0.0f, 0.0f};
    curve.SetColor(red);
    curve.SetPostExtrapolation(3);
    curve.SetTag(9);

    // Copying a curve onto itself or from null must leave it as it was; a copy that cleared its
    // target first would lose the 50 keys.
    curve.CopyFrom(&curve, true);
    curve.CopyFrom(nullptr, true);
    EXPECT_EQ(curve.KeyGetCount(), 50);

    TzCurve copy;
    copy.CopyFrom(&curve, true);
    EXPECT_TRUE(copy.IsEqual(curve));
    // This compares addresses, not contents: both curves point to the same attribute record.
    // Values are held per curve, so the write below separates the two.
    EXPECT_EQ(copy.KeyGetAttribute(49), curve.KeyGetAttribute(49));
    copy.KeyWriteValue(3, 3.001f);
    EXPECT_FALSE(copy.IsEqual(curve));

    TzCurve settings;
    settings.CopyFrom(&curve, false);
    EXPECT_EQ(settings.KeyGetCount(), 0);
    EXPECT_EQ(settings.GetDefaultValue(), 2.0f);
    EXPECT_EQ(settings.GetColor()[0], 0.5f);
    EXPECT_EQ(settings.GetPostExtrapolation(), 3);

    TzCurve* full = curve.Clone(KrzTimeValue(-INT64_MAX), KrzTimeValue(INT64_MAX));
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->IsEqual(curve));
    // Clones are handed back through Destroy, which also accepts null.
    TzCurve::Destroy(full);
    TzCurve* part = curve.Clone(Sec(0), Sec(10));
    ASSERT_NE(part, nullptr);
    // A clone over a limited span comes without keys, even though the source has keys within it,
    // but still carries settings such as the tag.
    EXPECT_EQ(part->KeyGetCount(), 0);
    EXPECT_EQ(part->GetTag(), 9);
    TzCurve::Destroy(part);
    TzCurve::Destroy(nullptr);
}

TEST_F(TzCurveQueryTest, SlopesInsideAndAtKeys)
{
    curve.KeyAdd(Sec(0), LinearKey(0));
    curve.KeyAdd(Sec(2), CubicKey(10.0f, TzKeyFlags::TangeantUser, 0.0f, 0.0f));
    curve.KeyAdd(Sec(3), CubicKey(11.0f, TzKeyFlags::TangeantUser, 0.0f, 0.0f));
    // The linear segment rises 10 over 2 s, a slope of 5. Halfway through the flat-ended cubic the
    // slope is 1.5 times the average of 1.
    EXPECT_NEAR(curve.EvaluateLeftDerivative(Sec(0.7)), 5.0f, 1e-5);
    EXPECT_NEAR(curve.EvaluateRightDerivative(Sec(1.3)), 5.0f, 1e-5);
    EXPECT_NEAR(curve.EvaluateLeftDerivative(Sec(2.5)), 1.5f, 1e-5);
    EXPECT_EQ(curve.EvaluateLeftDerivative(Sec(2)), curve.KeyGetLeftDerivative(1));
    EXPECT_EQ(curve.EvaluateRightDerivative(Sec(2)), curve.KeyGetRightDerivative(1));
    // Before the first and after the last key the curve is held constant, hence slope 0.
    EXPECT_EQ(curve.EvaluateLeftDerivative(Sec(-1)), 0.0f);
    EXPECT_EQ(curve.EvaluateRightDerivative(Sec(5)), 0.0f);
}

TEST_F(TzCurveQueryTest, ExtremaOfACubicSegment)
{
    curve.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 1.0f, 1.0f));
    curve.KeyAdd(Sec(1), CubicKey(0.0f, TzKeyFlags::TangeantUser, 1.0f, 1.0f));
    KrzTimeValue first, second;
    float low = 0, high = 0;
    // The segment is 2s³ - 3s² + s, whose derivative 6s² - 6s + 1 has the roots 0.5 ± √3 / 6,
    // about 0.211 and 0.789. The earlier one is the maximum.
    ASSERT_EQ(curve.FindExtrema(0, &first, &high, &second, &low), 2);
    EXPECT_NEAR(first.GetSecondDouble(), 0.5 - std::sqrt(3.0) / 6.0, 1e-6);
    EXPECT_NEAR(second.GetSecondDouble(), 0.5 + std::sqrt(3.0) / 6.0, 1e-6);
    EXPECT_GT(high, 0.0f);
    EXPECT_LT(low, 0.0f);
    // Key 1 is the last and starts no segment; a negative index is answered with 0 as well.
    EXPECT_EQ(curve.FindExtremumTimes(1, &first, &second), 0);
    EXPECT_EQ(curve.FindExtremumTimes(-3, &first, &second), 0);

    // A = 0 with B ≠ 0: the derivative is linear and has one root.
    TzCurve parabola;
    parabola.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 2.0f, -2.0f));
    parabola.KeyAdd(Sec(1), CubicKey(0.0f, TzKeyFlags::TangeantUser, 0.0f, 0.0f));
    // The segment is 2s - 2s², with derivative 2 - 4s and its root at 0.5. The pointer for the
    // second time may be null.
    ASSERT_EQ(parabola.FindExtremumTimes(0, &first, nullptr), 1);
    EXPECT_NEAR(first.GetSecondDouble(), 0.5, 1e-6);
}

TEST_F(TzCurveQueryTest, StatisticsKindsAndCounts)
{
    KrzTimeValue average, shortest, longest;
    curve.GetKeyPeriodStatistics(&average, &shortest, &longest);
    EXPECT_EQ(average.Get(), INT64_MAX);
    EXPECT_EQ(longest.Get(), 0);
    EXPECT_EQ(curve.KeyGetExpandedCount(), 0);
    EXPECT_EQ(TzCurveTimeBeforeFirstKey(curve, Sec(1)).Get(), 0);
    EXPECT_EQ(TzCurveTimeAfterLastKey(curve, Sec(1)).Get(), 0);
    KrzStatus status;
    std::int32_t bits = -1;
    EXPECT_FALSE(TzCurveCollectInterpolations(&bits, curve, &status));
    EXPECT_STREQ(status.Message(), "No keys");
    // Starting from -1 shows that the failing call still resets the bits.
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(TzCurveLastCollectionMixed(), 0);

    for (const int ticks : {0, 10, 40}) curve.KeyAdd(KrzTimeValue(ticks), LinearKey(static_cast<float>(ticks)));
    curve.KeyAdd(KrzTimeValue(50), CubicKey(0.0f, TzKeyFlags::TangeantAuto));
    curve.KeyAdd(KrzTimeValue(60), CubicKey(0.0f, TzKeyFlags::TangeantTCB));
    curve.GetKeyPeriodStatistics(&average, &shortest, &longest);
    // The gaps are 10, 30, 10 and 10 ticks, so the average is 60 / 4 = 15.
    EXPECT_EQ(average.Get(), 15);
    EXPECT_EQ(shortest.Get(), 10);
    EXPECT_EQ(longest.Get(), 30);
    EXPECT_TRUE(TzCurveCollectInterpolations(&bits, curve, nullptr));
    // Bit 0x4 comes from the linear keys and 0x8 from the cubic ones. Two kinds together also set
    // the mixed state, which is kept outside the curve and describes the latest collection.
    EXPECT_EQ(bits, 0xc);
    EXPECT_EQ(TzCurveLastCollectionMixed(), 1);
    std::int32_t counters[7];
    EXPECT_TRUE(TzCurveCountKeyKinds(curve, counters));
    const std::int32_t expected[7] = {0, 3, 1, 0, 0, 0, 1};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(counters[k], expected[k]) << k;
    EXPECT_EQ(TzCurveTimeBeforeFirstKey(curve, KrzTimeValue(-5)).Get(), 5);
    // The result is last key minus time, 60 - 70, so it is negative past the end. For INT64_MIN
    // that difference would not fit into 64 bits, and 0 is returned.
    EXPECT_EQ(TzCurveTimeAfterLastKey(curve, KrzTimeValue(70)).Get(), -10);
    EXPECT_EQ(TzCurveTimeAfterLastKey(curve, KrzTimeValue(INT64_MIN)).Get(), 0);

    curve.SetPreExtrapolationCount(2);
    curve.SetPostExtrapolationCount(1);
    // Each of the three repetitions adds 4 keys rather than 5, since neighbouring copies share the
    // key at the seam.
    EXPECT_EQ(curve.KeyGetExpandedCount(), 5 + 3 * 4) << "5 keys, counts 2 and 1";
    curve.SetPostExtrapolationCount(-1);
    // A count of -1 repeats without end, so the number is capped at the largest 32-bit value.
    EXPECT_EQ(curve.KeyGetExpandedCount(), INT32_MAX);

    KrzArray<std::int32_t> found;
    EXPECT_TRUE(curve.KeyCollectInValueRange(found, -5, 99, 5.0, 40.0));
    // The key values are 0, 10, 40, 0 and 0. The upper limit of 40 is inclusive, so key 2 belongs
    // to the result.
    ASSERT_EQ(found.GetCount(), 2);
    EXPECT_EQ(found[0], 1);
    EXPECT_EQ(found[1], 2);
}
