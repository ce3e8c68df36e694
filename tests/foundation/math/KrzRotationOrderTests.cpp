/*
 * Checks the rotation order object, which converts between angle vectors and matrices under a
 * chosen order, and the helpers that keep Euler angles continuous. Conversions are tested by going
 * to a matrix and back and against a product of single-axis turns. The continuity functions look
 * for the angles nearest to a reference that describe the same rotation, using whole turns and a
 * second, flipped solution. Angles are in degrees.
 */
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzRotationOrder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace krzsdk;

namespace {

// w is left out of the comparison, so the expected vectors may carry any value there.
void ExpectNear(const KrzVector4& actual, const KrzVector4& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(KrzRotationOrder, ClampingAndUncheckedSetters)
{
    KrzRotationOrder order;
    for (int value : {6, 7, -1, 100}) {
        order.SetOrder(value);
        EXPECT_EQ(order.GetOrder(), 0) << value;
    }
    order.SetOrder(5);
    EXPECT_EQ(order.GetOrder(), 5);
    // The unchecked setter stores the value as given, so later conversions have to cope with
    // orders outside 0 to 5.
    order.SetOrderUnchecked(6);
    EXPECT_EQ(order.GetOrder(), 6);
}

TEST(KrzRotationOrder, EveryEulerOrderRoundTripsAndMatchesItsAxisProduct)
{
    // Any of the three axes can be the middle one, depending on the order, so all three angles
    // stay below 90 in size to make the way back unique.
    const KrzVector4 angles(20.0, -35.0, 50.0, 0.0);
    for (int o = 0; o < 6; ++o) {
        KrzRotationOrder order(o);
        KrzMatrix m;
        order.VectorToMatrix(angles, m);
        KrzVector4 back(0.0, 0.0, 0.0, 0.0);
        order.MatrixToVector(m, back);
        ExpectNear(back, angles);
        // Each angle turns about its own fixed axis, first axis first.
        int axes[3];
        KrzRotationOrder::GetAxisSequence(o, axes[0], axes[1], axes[2]);
        KrzMatrix expected;
        for (int step = 0; step < 3; ++step) {
            KrzVector4 single(0.0, 0.0, 0.0, 0.0);
            // Here each component belongs to its own axis whatever the order. For ZYX the first
            // step takes angles.z = 50 about z.
            single[axes[step]] = angles[axes[step]];
            KrzMatrix r;
            r.SetRotationPart(single);
            // The new turn goes on the left because the right operand applies first, which keeps
            // the earlier axes innermost.
            expected = r * expected;
        }
        EXPECT_EQ(m.Compare(expected, 1e-9), 0) << "order " << o;
    }
}

TEST(KrzRotationOrder, OrderZeroKeepsTranslation)
{
    KrzMatrix m;
    m.SetTranslationOnly(KrzVector4(1.0, 2.0, 3.0, 1.0));
    // Only the rotation is written: row 0 turns to (0, 1, 0) while the translation set before
    // stays.
    KrzRotationOrder().VectorToMatrix(KrzVector4(0.0, 0.0, 90.0, 0.0), m);
    ExpectNear(m.GetTranslation(), KrzVector4(1.0, 2.0, 3.0, 0.0));
    ExpectNear(m.GetRow(0), KrzVector4(0.0, 1.0, 0.0, 0.0));
}

TEST(KrzRotationOrder, SphericSingleAxesRoundTripAndTheFlipCase)
{
    KrzRotationOrder spheric;
    // The unchecked setter is used because SetOrder replaces values it does not accept with 0.
    spheric.SetOrderUnchecked(KrzSphericXYZ);
    // Turns about a single axis, and no turn at all, are the inputs expected to come back
    // unchanged, within a looser 1e-7.
    const KrzVector4 cases[] = {{30.0, 0.0, 0.0, 0.0}, {0.0, 40.0, 0.0, 0.0}, {0.0, 0.0, -60.0, 0.0},
                                {-170.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
    for (const KrzVector4& angles : cases) {
        KrzMatrix m;
        spheric.VectorToMatrix(angles, m);
        KrzVector4 back(0.0, 0.0, 0.0, 0.0);
        spheric.MatrixToVector(m, back);
        ExpectNear(back, angles, 1e-7);
    }
    KrzMatrix flipped;
    // A half turn about y is the exception: it is read back as 180 in all three components, so it
    // is kept out of the table above.
    flipped.SetRotationPart(KrzVector4(0.0, 180.0, 0.0, 0.0));
    KrzVector4 angles(0.0, 0.0, 0.0, 0.0);
    spheric.MatrixToVector(flipped, angles);
    ExpectNear(angles, KrzVector4(180.0, 180.0, 180.0, 0.0));
}

TEST(KrzRotationOrder, SphericExtractionStaysFiniteNearItsLimits)
{
    KrzRotationOrder spheric;
    spheric.SetOrderUnchecked(KrzSphericXYZ);
    // The step 0.5 is exact in binary, so the sweep hits 90 itself as well as both sides. No
    // particular angles are expected, only that no division or inverse function yields NaN or
    // infinity.
    for (double y = 80.0; y <= 100.0; y += 0.5) {
        for (double z : {-89.999, 45.0, 89.9999}) {
            KrzMatrix m;
            m.SetRotationPart(KrzVector4(10.0, y, z, 0.0));
            KrzVector4 angles(0.0, 0.0, 0.0, 0.0);
            spheric.MatrixToVector(m, angles);
            EXPECT_TRUE(std::isfinite(angles.x) && std::isfinite(angles.y) && std::isfinite(angles.z)) << y << " " << z;
        }
    }
}

TEST(KrzRotationOrder, OutOfRangeUncheckedOrdersUseTheXYZAxes)
{
    KrzRotationOrder odd;
    odd.SetOrderUnchecked(42);
    KrzMatrix m;
    odd.VectorToMatrix(KrzVector4(10.0, 20.0, 30.0, 0.0), m);
    KrzMatrix expected;
    expected.SetRotationPart(KrzVector4(10.0, 20.0, 30.0, 0.0));
    EXPECT_EQ(m.Compare(expected, 1e-12), 0);
    KrzVector4 out(0.0, 0.0, 0.0, 0.0);
    // Value and reference are equal, so there is no reason to switch to the alternate form, and
    // false is returned.
    EXPECT_FALSE(odd.ClosestVector(out, KrzVector4(10.0, 20.0, 30.0, 0.0), KrzVector4(10.0, 20.0, 30.0, 0.0)));
}

TEST(KrzEulerContinuity, NearestEquivalentAngleAndNormalize)
{
    struct Case {
        // a is shifted by whole turns until it is nearest b, and a distance of exactly 180 leaves
        // it alone: 10 stays for 190 but becomes 370 for 191.
        double a, b, expected;
    } cases[] = {{10.0, 190.0, 10.0}, {10.0, 191.0, 370.0}, {0.0, 350.0, 360.0}, {0.0, -181.0, -360.0},
                 {720.0, 0.0, 0.0}, {5.0, 5.0, 5.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(NearestEquivalentAngle(c.a, c.b), c.expected) << c.a << " " << c.b;
    // The result falls in 0 up to but not including 360, so -90 becomes 270 and two full turns
    // become 0.
    EXPECT_DOUBLE_EQ(NormalizeAngle(-90.0), 270.0);
    EXPECT_DOUBLE_EQ(NormalizeAngle(720.0), 0.0);
    EXPECT_DOUBLE_EQ(NormalizeAngle(359.5), 359.5);
}

TEST(KrzEulerContinuity, ClosestEulerAnglesTable)
{
    struct Case {
        // expected is the output and alternate the return value, which tells whether the flipped
        // form (x + 180, 180 - y, z + 180) was taken. For (180, 180, 180) that form is (360, 0,
        // 360), which whole turns bring to zero.
        KrzVector4 value, reference, expected;
        bool alternate;
    } cases[] = {
        {{10.0, 20.0, 30.0, 0.0}, {10.0, 20.0, 30.0, 0.0}, {10.0, 20.0, 30.0, 0.0}, false},
        {{0.0, 0.0, 0.0, 0.0}, {350.0, 0.0, 0.0, 0.0}, {360.0, 0.0, 0.0, 0.0}, false},
        {{180.0, 180.0, 180.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, true},
        // Gimbal at 90: only x + z matters; the distance is split evenly.
        {{0.0, 90.0, 0.0, 0.0}, {10.0, 90.0, 30.0, 0.0}, {20.0, 90.0, 20.0, 0.0}, false},
    };
    for (const Case& c : cases) {
        KrzVector4 out(0.0, 0.0, 0.0, 0.0);
        // In the locked case the output 20, 90, 20 keeps x minus z at 0, as in the input, and ends
        // up 10 away from the reference in both x and z.
        EXPECT_EQ(ClosestEulerAnglesXYZ(out, c.value, c.reference), c.alternate);
        ExpectNear(out, c.expected, 1e-9);
    }
}

TEST(KrzEulerContinuity, OutputMayBeTheInputAndOrdersUseTheirAxes)
{
    KrzVector4 v(0.0, 0.0, 0.0, 0.0);
    // The output aliases the value, so the input has to be read before it is overwritten. 0 moves
    // to 360, which is 10 from the reference 350 and not 350 away.
    ClosestEulerAnglesXYZ(v, v, KrzVector4(0.0, 0.0, 350.0, 0.0));
    ExpectNear(v, KrzVector4(0.0, 0.0, 360.0, 0.0));

    // Order ZYX: z first, y middle, x last; the alternate form flips around the middle axis y.
    KrzRotationOrder zyx(KrzEulerZYX);
    KrzVector4 out(0.0, 0.0, 0.0, 0.0);
    EXPECT_TRUE(zyx.ClosestVector(out, KrzVector4(180.0, 180.0, 180.0, 0.0), KrzVector4(0.0, 0.0, 0.0, 0.0)));
    ExpectNear(out, KrzVector4(0.0, 0.0, 0.0, 0.0));
}

TEST(KrzEulerContinuity, InvertRotationBlockLeavesTheRestAlone)
{
    KrzMatrix source;
    source.SetRotationPart(KrzVector4(10.0, 20.0, 30.0, 0.0));
    KrzMatrix destination;
    destination.SetTranslationOnly(KrzVector4(4.0, 5.0, 6.0, 1.0));
    // The first argument receives the inverse. Multiplying it by the source must leave no
    // rotation, and the translation set beforehand must still be there.
    InvertRotationBlock(destination, source);
    EXPECT_TRUE((destination * source).GetRotationPartEuler().Length() < 1e-9);
    ExpectNear(destination.GetTranslation(), KrzVector4(4.0, 5.0, 6.0, 0.0));
}
