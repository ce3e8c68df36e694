// Curve evaluation: extrapolation modes and counts, interpolation kinds, auto tangents, clamping,
// the cache, and defined results for every mode, time and value.
#include "TzCurveTestSupport.h"

#include <cmath>
#include <limits>

using namespace krzsdk;
using namespace krztest;

namespace {

// Evaluates curves inside, at and beyond their keys and compares the results with values worked
// out by hand. The early tests use a two-key line, where each extrapolation rule can be followed
// in the head; later ones build cubic segments, clamped keys and NaN input. Results pass through
// extrapolation, then the segment's interpolation, then the slopes of its end keys, so a wrong
// value can come from any of these. Edits between evaluations must also drop the cached value.
class TzCurveEvaluateTest : public TzPoolFixture {
protected:
    // Linear keys (0 s, 0) and (1 s, 10).
    void MakeLine()
    {
        curve.KeyAdd(Sec(0), LinearKey(0));
        curve.KeyAdd(Sec(1), LinearKey(10));
    }
    TzCurve curve;
};

} // namespace

TEST_F(TzCurveEvaluateTest, ExtrapolationModesAndCounts)
{
    MakeLine();
    struct Case {
        std::int32_t preMode, preCount, postMode, postCount;
        double seconds;
        float value;
    };
    // The period is 1 s and the rise 10. At 1.25 s mode 2 repeats (2.5), mode 3 mirrors to 0.75 s
    // (7.5) and mode 5 repeats with the rise added (12.5); mode 4 continues the end slope. A count
    // of -1 has no end and 0 holds the end key. With count 2, modes 4 and 5 stop after two periods
    // at 30.
    const Case cases[] = {
        {1, 0, 1, 0, 0.25, 2.5f},   {1, 0, 1, 0, -1.0, 0.0f},   {1, 0, 1, 0, 3.0, 10.0f},
        {1, 0, 2, -1, 1.25, 2.5f},  {1, 0, 2, -1, 2.0, 0.0f},   {1, 0, 2, 1, 2.5, 10.0f},
        {1, 0, 2, 0, 1.5, 10.0f},   {1, 0, 3, -1, 1.25, 7.5f},  {1, 0, 3, -1, 2.25, 2.5f},
        {1, 0, 5, -1, 1.25, 12.5f}, {1, 0, 5, -1, 2.25, 22.5f}, {5, -1, 1, 0, -0.75, -7.5f},
        {2, -1, 1, 0, -0.75, 2.5f}, {3, -1, 1, 0, -0.25, 2.5f}, {1, 0, 4, -1, 1.5, 15.0f},
        {1, 0, 4, 0, 1.5, 10.0f},   {1, 0, 4, 2, 3.0, 30.0f},   {1, 0, 4, 2, 7.0, 30.0f},
        {4, -1, 1, 0, -2.0, -20.0f}, {1, 0, 5, 2, 9.25, 30.0f},
        // Modes without a rule hold the end key.
        {0, 0, 0, 0, -3.0, 0.0f},   {0, 0, 0, 0, 3.0, 10.0f},   {99, 7, -5, 7, 3.0, 10.0f},
        {-5, 7, 99, 7, -3.0, 0.0f},
    };
    for (const Case& c : cases) {
        // The curve is reused, so each case sets all four values; otherwise settings of the case
        // before would leak in.
        curve.SetPreExtrapolation(c.preMode);
        curve.SetPreExtrapolationCount(c.preCount);
        curve.SetPostExtrapolation(c.postMode);
        curve.SetPostExtrapolationCount(c.postCount);
        EXPECT_NEAR(curve.Evaluate(Sec(c.seconds)), c.value, 1e-4)
            << "pre " << c.preMode << "/" << c.preCount << " post " << c.postMode << "/" << c.postCount << " at " << c.seconds;
    }
}

TEST_F(TzCurveEvaluateTest, ExtremeTimesAndZeroPeriodsGiveDefinedValues)
{
    // Distances from these times to a key can exceed the 64-bit range, and INT64_MIN has no
    // positive counterpart.
    const KrzTimeValue times[] = {KrzTimeValue(INT64_MAX), KrzTimeValue(-INT64_MAX), KrzTimeValue(INT64_MIN), Sec(0), Sec(1e8)};
    for (int keys = 1; keys <= 3; ++keys) {
        TzCurve c;
        // Three keys all land on 0 s, and a single key spans no time either, so the repeating
        // modes meet a period of zero, by which they must not divide.
        for (int i = 0; i < keys; ++i) c.KeyAppend(keys == 3 ? Sec(0) : Sec(i), static_cast<float>(i));
        for (std::int32_t mode = 0; mode <= 6; ++mode)
            for (const std::int32_t count : {0, 1, -1, INT32_MAX, INT32_MIN}) {
                c.SetPreExtrapolation(mode);
                c.SetPostExtrapolation(mode);
                c.SetPreExtrapolationCount(count);
                c.SetPostExtrapolationCount(count);
                for (const KrzTimeValue t : times) {
                    const float v = c.Evaluate(t);
                    EXPECT_FALSE(std::isnan(v)) << keys << " keys, mode " << mode << " count " << count << " at " << t.Get();
                    if (keys == 1) {
                        EXPECT_EQ(v, 0.0f);
                    }
                }
            }
    }
    TzCurve empty;
    empty.SetDefaultValue(3.0f);
    EXPECT_EQ(empty.Evaluate(Sec(5)), 3.0f);
    EXPECT_EQ(empty.EvaluateIndex(2.5), 3.0f);
}

TEST_F(TzCurveEvaluateTest, EvaluateIndexStaysOnTheKeys)
{
    MakeLine();
    // Besides plain overshoot, NaN fails every ordered comparison and slips through a simple
    // clamp, and 1e300 does not fit an integer. Either end value is accepted for these inputs.
    const double indices[] = {-5.0, -0.5, 1.5, 1e300, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
    for (const double x : indices) {
        const float v = curve.EvaluateIndex(x);
        EXPECT_TRUE(v == 0.0f || v == 10.0f) << x;
    }
    EXPECT_EQ(curve.EvaluateIndex(0.5), 5.0f);
}

TEST_F(TzCurveEvaluateTest, InterpolationKinds)
{
    struct Case {
        std::uint32_t flags;
        float value;
    };
    // Halfway between 1 and 3, Constant keeps the first value, ConstantNext takes the next one and
    // Linear gives 2. Flags that do not name exactly one kind give 0 instead of a key value.
    const Case cases[] = {{TzKeyFlags::Constant, 1.0f}, {TzKeyFlags::Constant | TzKeyFlags::ConstantNext, 3.0f},
                          {TzKeyFlags::Linear, 2.0f},   {0x0, 0.0f}, {0xe, 0.0f}, {0x6, 0.0f}};
    for (const Case& c : cases) {
        TzCurve segment;
        TzCurveKey first = LinearKey(1.0f);
        first.flags = c.flags;
        segment.KeyAdd(Sec(0), first);
        segment.KeyAdd(Sec(1), LinearKey(3.0f));
        EXPECT_EQ(segment.Evaluate(Sec(0.5)), c.value) << std::hex << c.flags;
    }
}

TEST_F(TzCurveEvaluateTest, CubicSegments)
{
    // Flat user tangents: smoothstep.
    curve.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser));
    curve.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantUser));
    for (const double s : {0.1, 0.25, 0.5, 0.8}) EXPECT_NEAR(curve.Evaluate(Sec(s)), 3 * s * s - 2 * s * s * s, 1e-5) << s;

    // Weights of one third match the unweighted segment.
    TzCurve plain, weighted;
    for (TzCurve* c : {&plain, &weighted}) {
        c->KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 4.0f, 0.0f));
        c->KeyAdd(Sec(2), CubicKey(1.0f, TzKeyFlags::TangeantUser, -3.0f, 0.0f));
        // The left slope of key 1 lives in the record of key 0, which was added with 0 there. It
        // can be set once both keys exist.
        c->KeySetLeftDerivative(1, -3.0f);
    }
    weighted.KeySetRightTangentWeight(0, 1.0f / 3.0f, false);
    weighted.KeySetLeftTangentWeight(1, 1.0f / 3.0f, false);
    // Without this check the comparison below could pass by comparing two unweighted curves.
    // Weights of one third place the control points evenly in time, so time runs linearly along
    // the segment and the shapes agree.
    ASSERT_TRUE(weighted.KeyGetFlags(0) & TzKeyFlags::WeightedMask);
    for (const double s : {0.1, 0.7, 1.0, 1.3, 1.9})
        EXPECT_NEAR(weighted.Evaluate(Sec(s)), plain.Evaluate(Sec(s)), 2e-4) << s;
    // Heavier weights pull the value towards the tangent.
    weighted.KeySetRightTangentWeight(0, 0.9f, false);
    EXPECT_GT(weighted.Evaluate(Sec(0.5)), plain.Evaluate(Sec(0.5)));
}

TEST_F(TzCurveEvaluateTest, AutoTangents)
{
    // L = 2 over 1 s, R = 1 over 2 s: auto gives (L + R) / 2, time independence the central slope.
    const double times[] = {0, 1, 3};
    const float values[] = {0.0f, 2.0f, 4.0f};
    for (int i = 0; i < 3; ++i) curve.KeyAdd(Sec(times[i]), CubicKey(values[i], TzKeyFlags::TangeantAuto));
    // The plain average is (2 + 1) / 2 = 1.5. Passing false below adds time independence, which
    // uses the slope between the outer keys, (4 - 0) / 3.
    EXPECT_NEAR(curve.KeyGetRightDerivative(1), 1.5f, 1e-5);
    EXPECT_NEAR(curve.KeyGetLeftDerivative(1), 1.5f, 1e-5);
    curve.KeySetTangentMode(1, TzKeyFlags::TangeantAuto, false);
    EXPECT_NEAR(curve.KeyGetRightDerivative(1), 4.0f / 3.0f, 1e-5);
    EXPECT_NEAR(curve.KeyGetLeftDerivative(1), 4.0f / 3.0f, 1e-5);

    // Left auto value 700 with L = 2 and R = 1: 5 + 160.
    TzCurve steep;
    // The 700 belongs to the left side of key 1. As that key is auto, the number is read as an
    // auto value and not as a slope.
    steep.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 0.0f, 700.0f));
    steep.KeyAdd(Sec(1), CubicKey(2.0f, TzKeyFlags::TangeantAuto));
    steep.KeyAdd(Sec(2), CubicKey(3.0f, TzKeyFlags::TangeantAuto));
    EXPECT_NEAR(steep.KeyGetLeftDerivative(1), 165.0f, 1e-3);
}

TEST_F(TzCurveEvaluateTest, ClampedAutoKeysAreFlat)
{
    for (const bool broken : {false, true}) {
        TzCurve clamped;
        const std::uint32_t mode = TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClamp | (broken ? TzKeyFlags::GenericBreak : 0);
        clamped.KeyAdd(Sec(0), CubicKey(1.0f, TzKeyFlags::TangeantAuto));
        // The value is only 0.00005 away from the key before, close enough to clamp the left side.
        // An unbroken key carries this over to the right, while a broken one keeps a slope towards
        // 5.
        clamped.KeyAdd(Sec(1), CubicKey(1.00005f, mode));
        clamped.KeyAdd(Sec(2), CubicKey(5.0f, TzKeyFlags::TangeantAuto));
        bool left = false, right = false;
        clamped.KeyGetClamping(1, &left, &right);
        EXPECT_TRUE(left);
        EXPECT_EQ(right, !broken);
        EXPECT_EQ(clamped.KeyGetLeftDerivative(1), 0.0f);
        EXPECT_EQ(clamped.KeyGetRightDerivative(1) == 0.0f, !broken);
    }
}

TEST_F(TzCurveEvaluateTest, CacheAndBezierPoints)
{
    MakeLine();
    EXPECT_EQ(curve.EvaluateCached(Sec(0.5)), 5.0);
    EXPECT_TRUE(curve.IsCacheValid());
    KrzTimeValue cached;
    EXPECT_EQ(curve.GetCachedTime(cached), Sec(0.5));
    curve.KeyWriteValue(1, 20.0f);
    // Writing a key value has to drop the cache, or the old 5 at 0.5 s would be returned.
    EXPECT_FALSE(curve.IsCacheValid());
    EXPECT_EQ(curve.EvaluateCached(KrzTimeValue(INT64_MAX)), 20.0) << "the empty-cache time is evaluated, not cached";
    // The control points lie a third of the way along the segment: 0 + 20 / 3 on the right of key
    // 0, and 20 - 20 / 3 on the left of key 1.
    EXPECT_NEAR(curve.KeyGetRightBezierTangent(0), 20.0f / 3.0f, 1e-5);
    EXPECT_NEAR(curve.KeyGetLeftBezierTangent(1), 20.0f - 20.0f / 3.0f, 1e-5);
}

TEST_F(TzCurveEvaluateTest, NaNValuesGiveDefinedResults)
{
    curve.KeyAdd(Sec(0), CubicKey(NAN, TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClampProgressive, NAN, NAN));
    curve.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClamp));
    curve.KeyAdd(Sec(2), CubicKey(2.0f, TzKeyFlags::TangeantTCB, NAN, 1.0f));
    curve.KeySetRightTangentWeight(1, NAN, false);
    // A NaN reaches exactly the spans it touches: keys of finite value answer that value, the
    // constant extrapolations hold their end key, and no NaN turns into an invented number.
    struct Case {
        double seconds;
        float value;  // NaN: the result must be NaN
    };
    // The span up to 1 s is NaN through the value of key 0, the next one through the tension of
    // the TCB key, whose first data word is NaN. Before 0 s the constant extrapolation holds the
    // NaN key itself.
    const Case cases[] = {{-1.0, NAN}, {0.0, NAN}, {0.5, NAN}, {1.0, 1.0f}, {1.5, NAN}, {2.0, 2.0f}, {3.0, 2.0f}};
    for (const Case& c : cases) {
        const float value = curve.Evaluate(Sec(c.seconds));
        // NaN is unequal even to itself, so a plain comparison would fail here.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value)) << "at " << c.seconds << " s: " << value;
        } else {
            EXPECT_EQ(value, c.value) << "at " << c.seconds << " s";
        }
    }
    curve.KeySetLeftDerivative(1, NAN);
    curve.KeySetRightAuto(1, NAN);
    EXPECT_TRUE(std::isnan(curve.KeyGetLeftDerivative(1)));
    EXPECT_TRUE(std::isnan(curve.KeyGetRightDerivative(1)));
    EXPECT_TRUE(std::isnan(curve.EvaluateLeftDerivative(Sec(1.5))));
    // Zero times NaN is still NaN, so a finite answer at a key means its value is returned without
    // running through the cubic formula.
    EXPECT_EQ(curve.Evaluate(Sec(1.0)), 1.0f);
    EXPECT_EQ(curve.Evaluate(Sec(2.0)), 2.0f);
    EXPECT_EQ(curve.KeyGetValue(1), 1.0f);
    EXPECT_EQ(curve.KeyGetValue(2), 2.0f);
}
