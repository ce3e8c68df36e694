// Key attribute encodings and writers: default record, weights and velocities, tangent modes, TCB,
// derivative setters and the whole-curve mode changes.
#include "TzCurveTestSupport.h"

#include <cmath>

using namespace krzsdk;
using namespace krztest;

namespace {

// Checks how a key's four data words pack slopes, weights and velocities, and how the setters
// rewrite them. A record describes the segment after its key: data[0] and the low halves of
// data[2] and data[3] belong to the key's own right side, data[1] and the high halves to the left
// side of the next key. Calls on the left of key 1 are therefore checked on key 0. TCB keys reuse
// the first three words as plain floats.
class TzCurveAttributesTest : public TzPoolFixture {
protected:
    // Three user keys at 0, 1 and 2 s.
    void MakeUserCurve(std::uint32_t mode = TzKeyFlags::TangeantUser)
    {
        for (int i = 0; i < 3; ++i) curve.KeyAdd(Sec(i), CubicKey(static_cast<float>(i % 2), mode, 1.0f, 1.0f));
    }
    // Columns 2 and 3 are the low and high half of data[2], 4 and 5 those of data[3]: column 5
    // gives word 2 + 3 / 2 = 3 and, being odd, its high half. The result is signed because
    // velocities can be negative. Other columns would index the wrong word.
    std::int16_t Half(std::int32_t key, int column) const
    {
        const std::uint32_t word = curve.KeyGetAttribute(key)->data[2 + (column - 2) / 2];
        return static_cast<std::int16_t>(column % 2 == 0 ? word & 0xffff : word >> 16);
    }

    TzCurve curve;
};

} // namespace

TEST_F(TzCurveAttributesTest, DefaultRecordAndDefaultKeys)
{
    const TzKeyAttribute* shared = TzKeyDefaultAttribute();
    EXPECT_EQ(shared->flags, 0x2108u);
    EXPECT_EQ(shared->data[0], 0u);
    EXPECT_EQ(shared->data[1], 0u);
    // 0x0D05 is 3333, and 3333 / 9999 is the one third read back below. Both halves hold it even
    // though the key counts as unweighted.
    EXPECT_EQ(shared->data[2], 0x0D050D05u);
    EXPECT_EQ(shared->data[3], 0u);
    curve.KeyAddAtCurrentValue(Sec(0));
    curve.KeyAddAtCurrentValue(Sec(1));
    const TzCurveKey key = curve.KeyGet(0);
    EXPECT_EQ(key.flags, 0x2108u);
    EXPECT_EQ(key.data[2], 0x0D050D05u);
    const KrzAnimCurveTangentInfo right = curve.KeyGetRightDerivativeInfo(0);
    EXPECT_FLOAT_EQ(right.weight, 0.33333334f);
    EXPECT_EQ(right.velocity, 0.0f);
    EXPECT_FALSE(right.weighted);
}

TEST_F(TzCurveAttributesTest, WeightAndVelocityEncodings)
{
    MakeUserCurve();
    struct Case {
        int column;
        float value;
        std::int16_t stored;
    };
    // Values are scaled by 9999 and truncated. Weights are first held within limits: 1.0 becomes
    // 0.99 * 9999 = 9899.01, stored as 9899, while tiny, negative and NaN weights end at 1 rather
    // than 0. Velocities keep their sign, saturate at the 16-bit limits, and turn NaN into 0.
    const Case cases[] = {
        {2, 1.0f, 9899}, {2, 0.00001f, 1}, {3, 2.0f, 9899}, {3, -1.0f, 1}, {3, NAN, 1},
        {4, 1.5f, 14998}, {5, -1.5f, -14998}, {4, 10.0f, 32767}, {5, -10.0f, -32768}, {4, NAN, 0},
    };
    for (const Case& c : cases) {
        curve.KeySetDataFloat(1, c.column, c.value);
        EXPECT_EQ(Half(1, c.column), c.stored) << "column " << c.column << " value " << c.value;
    }
    // The weight family goes through the same clamp.
    curve.KeySetLeftTangentWeight(1, 2.0f, false);
    EXPECT_EQ(Half(0, 3), 9899);
    curve.KeySetLeftTangentWeight(1, 0.00001f, false);
    EXPECT_EQ(Half(0, 3), 1);
    EXPECT_TRUE(curve.KeyIsLeftTangentWeighted(1));
    curve.KeySetRightTangentVelocity(0, 1.5f);
    EXPECT_EQ(Half(0, 4), 14998);
    EXPECT_NEAR(curve.KeyGetRightTangentVelocity(0), 1.49995f, 1e-5);
    // No record precedes the first key, so its left weight falls back to the default one third.
    EXPECT_FLOAT_EQ(curve.KeyGetLeftTangentWeight(0), 0.33333334f);
    EXPECT_FLOAT_EQ(curve.KeyGetRightTangentWeight(2), 0.33333334f);
}

TEST_F(TzCurveAttributesTest, WeightWithTangentAdjustment)
{
    MakeUserCurve();
    curve.KeySetLeftTangentWeight(1, 0.005f, true);
    EXPECT_EQ(Half(0, 3), 49);
    // 0.005 * 9999 = 49.995 is stored as 49. The slope of 1 grows by 49.995 / 49, so slope times
    // stored weight still equals slope times requested weight.
    EXPECT_NEAR(Float(curve.KeyGetAttribute(0)->data[1]), 49.995 / 49.0, 1e-5);
}

TEST_F(TzCurveAttributesTest, TangentModeTCBAndComposedSet)
{
    MakeUserCurve();
    curve.KeySetTangentMode(0, 0x100, false);
    // With false as last argument a cubic key also gains 0x2000, the time independence bit.
    // Passing true, or a key that is not cubic, leaves the bare 0x100.
    EXPECT_EQ(curve.KeyGetFlags(0) & 0x7f00u, 0x2100u);
    curve.KeySetTangentMode(1, 0x100, true);
    EXPECT_EQ(curve.KeyGetFlags(1) & 0x7f00u, 0x100u);
    curve.KeySetInterpolation(2, TzKeyFlags::Linear);
    curve.KeySetTangentMode(2, 0x100, false);
    EXPECT_EQ(curve.KeyGetFlags(2) & 0x7f00u, 0x100u);

    curve.KeySetTangentWeightedFlags(1, 0x3000000, 0xffffffff);
    curve.KeySelectAll();
    ASSERT_TRUE(curve.KeySetTCB(1, Sec(1), 5.0f, 0.5f, 0.1f, -0.2f));
    // The exact comparison shows that the weight and selection bits set just before are gone:
    // data[2] now holds the bias as a float, so it can no longer carry two packed weights.
    EXPECT_EQ(curve.KeyGetFlags(1), 0x208u);
    EXPECT_EQ(Float(curve.KeyGetAttribute(1)->data[2]), -0.2f);

    ASSERT_TRUE(curve.KeySet(2, Sec(2), 1.0f, TzKeyFlags::Cubic, 0x100, 1.0f, 2.0f, 0x1000000, 1.0f, 0.00001f, 1.5f, -1.5f));
    const TzCurveKey key = curve.KeyGet(2);
    EXPECT_EQ(key.flags & 0x7f0eu, 0x2108u);
    EXPECT_EQ(key.flags & 0x3000000u, 0x1000000u);
    EXPECT_EQ(key.data[2], (1u << 16) | 9899u);
    EXPECT_EQ(key.data[3], (static_cast<std::uint32_t>(static_cast<std::uint16_t>(-14998)) << 16) | 14998u);
}

TEST_F(TzCurveAttributesTest, LeftDerivativeOfUserKeysFollowsTheBreak)
{
    for (const std::uint32_t mode : {TzKeyFlags::TangeantUser, TzKeyFlags::TangeantUserBreak}) {
        TzCurve user;
        for (int i = 0; i < 3; ++i) user.KeyAdd(Sec(i), CubicKey(0.0f, mode, 1.0f, 1.0f));
        user.KeySetLeftDerivative(1, 4.0f);
        EXPECT_EQ(user.KeyGetLeftDerivative(1), 4.0f);
        // An unbroken user key keeps both sides equal, so the left setter also moves the right
        // slope. A broken one keeps its right slope of 1.
        EXPECT_EQ(user.KeyGetRightDerivative(1), mode == TzKeyFlags::TangeantUser ? 4.0f : 1.0f) << std::hex << mode;
    }
}

TEST_F(TzCurveAttributesTest, AutoDerivativesRoundTripThroughTheSetters)
{
    // Slopes L = 2 and R = 1 around key 1; auto keys store auto values that give the set derivative.
    const float values[] = {0.0f, 2.0f, 3.0f};
    for (int i = 0; i < 3; ++i) curve.KeyAdd(Sec(i), CubicKey(values[i], TzKeyFlags::TangeantAuto));
    // 1.2 and 1.5 lie between the two slopes, 10 and -7 far outside them. Each side is read
    // straight after its own setter, before the other one runs.
    for (const float d : {1.5f, 1.2f, 2.0f, 10.0f, -7.0f}) {
        curve.KeySetRightDerivative(1, d);
        EXPECT_NEAR(curve.KeyGetRightDerivative(1), d, 1e-3 * (1 + std::fabs(d))) << d;
        curve.KeySetLeftDerivative(1, d);
        EXPECT_NEAR(curve.KeyGetLeftDerivative(1), d, 1e-3 * (1 + std::fabs(d))) << d;
    }
}

TEST_F(TzCurveAttributesTest, InterpolationChangesKeepTheSlopes)
{
    for (int i = 0; i < 3; ++i) curve.KeyAdd(Sec(i), LinearKey(static_cast<float>(i * i)));
    const float right = curve.KeyGetRightDerivative(1);
    const float left = curve.KeyGetLeftDerivative(2);
    // Broken user tangents hold both sides of a key apart.
    curve.KeySetTangentModeAll(false, TzKeyFlags::TangeantUserBreak);
    // The segments have slopes 1 and 3, so key 1 needs different sides. The break must be in place
    // before the keys turn cubic.
    curve.KeySetInterpolationAll(false, TzKeyFlags::Cubic);
    EXPECT_NEAR(curve.KeyGetRightDerivative(1), right, 1e-4);
    EXPECT_NEAR(curve.KeyGetLeftDerivative(2), left, 1e-4);
    EXPECT_EQ(curve.KeyGetAttribute(1)->data[2], 0x0D050D05u);
    EXPECT_FLOAT_EQ(curve.KeyGetRightTangentWeight(1), 0.33333334f);
}

TEST_F(TzCurveAttributesTest, MultDerivativeByOneChangesNothing)
{
    MakeUserCurve();
    const std::uint32_t counter = curve.GetModificationCounter();
    curve.KeyMultDerivative(0, 1.0f);
    // A factor of 1 must not count as a modification.
    EXPECT_EQ(curve.GetModificationCounter(), counter);
    curve.KeyMultDerivative(0, 2.0f);
    EXPECT_EQ(Float(curve.KeyGetAttribute(0)->data[0]), 2.0f);
    EXPECT_EQ(Float(curve.KeyGetAttribute(0)->data[1]), 2.0f);
}

TEST_F(TzCurveAttributesTest, TCBFromDerivativesInvertsTheTCBSlopes)
{
    const float values[] = {0.0f, 1.0f, 3.0f};
    for (int i = 0; i < 3; ++i) curve.KeyAdd(Sec(i), CubicKey(values[i], TzKeyFlags::TangeantTCB));
    curve.KeySetTCB(1, Sec(1), 1.0f, 0.0f, 0.3f, -0.4f);
    const float in = curve.KeyGetLeftDerivative(1), out = curve.KeyGetRightDerivative(1);
    float tension = 0.0f, continuity = 0.0f, bias = 0.0f;
    curve.KeyTCBFromDerivatives(in, out, &tension, &continuity, &bias, 1);
    // Two slopes cannot fix three parameters, so the comparison covers continuity and bias, with
    // tension set to 0.
    EXPECT_NEAR(continuity, 0.3f, 1e-4);
    EXPECT_NEAR(bias, -0.4f, 1e-4);
}
