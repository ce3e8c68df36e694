/*
 * Checks the point, unit vector, line, plane, segment, interval and box types against results
 * worked out by hand. Each test builds its own values and shares no state, so the tests can run in
 * any order. Inputs are mostly small whole numbers or binary fractions, which lets many
 * comparisons demand exact equality; a tolerance appears where rounding is expected. The interval
 * and box tests pin down an unusual convention: an empty range contains other values, and
 * extending it, or extending another range by it, gives an empty range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/KrzGeomPrimitives.h"
#include "foundation/math/KrzGeomQueries.h"

using namespace krzsdk;

namespace {
::testing::AssertionResult PointNear(const KrzPoint3D& a, const KrzPoint3D& b, double tolerance = 1e-12) {
    // The limits are inclusive, so a tolerance of 0 asks for equal components. A NaN makes its
    // comparison false and therefore fails the check.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}
}  // namespace

TEST(KrzUnitVector3D, NormalisesOnEveryConstructionAndCopy) {
    struct Case {
        KrzPoint3D input, expected;
        bool valid;
    } cases[] = {
        {{0, 0, 1e-13}, {0, 0, 0}, false},  // 1e-26 is not above 1e-24
        {{0, 0, 2e-12}, {0, 0, 1}, true},
        {{3, 4, 0}, {0.6, 0.8, 0}, true},
        {{0, 0, 0}, {0, 0, 0}, false},
        {{-2, 0, 0}, {-1, 0, 0}, true},
    };
    // Construction from components, construction from a point and assignment from a point must all
    // normalise alike, so each row goes through the three of them.
    for (const Case& c : cases) {
        const KrzUnitVector3D fromComponents(c.input.x, c.input.y, c.input.z);
        const KrzUnitVector3D fromPoint(c.input);
        KrzUnitVector3D assignedValue;
        assignedValue = c.input;
        // The braced list in the loop below needs pointers of one type. The address of the
        // non-const assignedValue would not match the two const ones, hence this const reference.
        const KrzUnitVector3D& assigned = assignedValue;
        for (const KrzUnitVector3D* u : {&fromComponents, &fromPoint, &assigned}) {
            EXPECT_EQ(u->IsValid(), c.valid);
            EXPECT_TRUE(PointNear(u->Vector(), c.expected, 1e-15));
        }
    }
    // A copy normalises again; an exact copy takes the stored components over as they are.
    KrzUnitVector3D raw;
    // Writing the fields directly gives a vector of length 2 that is still flagged valid, a state
    // that normalising would have removed. It lets the next checks tell a normalising copy from an
    // exact one.
    raw.x = 2.0;
    raw.valid = 1;
    const KrzUnitVector3D copied(raw);
    EXPECT_EQ(copied.x, 1.0);
    KrzUnitVector3D exact;
    exact.CopyExact(raw);
    EXPECT_EQ(exact.x, 2.0);

    // A default-constructed unit vector is invalid and zero, and negation keeps both properties.
    // Negative zeros still pass, as they compare equal to 0.
    const KrzUnitVector3D negated = -KrzUnitVector3D();
    EXPECT_FALSE(negated.IsValid());
    EXPECT_TRUE(PointNear(negated.Vector(), {0, 0, 0}, 0));
    EXPECT_TRUE((-KrzUnitVector3D::YAxis()).IsValid());
    EXPECT_EQ((-KrzUnitVector3D::YAxis()).y, -1.0);
}

TEST(KrzUnitVector3D, PerpendicularIsNeverZeroForANonZeroVector) {
    EXPECT_TRUE(PointNear(KrzUnitVector3D::XAxis().Perpendicular(), {0, 0, -1}, 0));
    // The result is not scaled to unit length: (0, 2, -2) has a dot product of 0 with (1, 1, 1).
    EXPECT_TRUE(PointNear(KrzPerpendicular({1, 1, 1}), {0, 2, -2}, 0));
    EXPECT_TRUE(PointNear(KrzPerpendicular({0, 0, 0}), {0, 0, 0}, 0));
    // Axis-aligned, negative and equal-magnitude vectors are included because the choice of a
    // helper direction could make the result collapse to zero for one of them.
    const KrzPoint3D vectors[] = {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 2, 3}, {-1, -2, -3}, {1, -1, 1}, {0, 1, 1}};
    for (const KrzPoint3D& v : vectors) {
        const KrzPoint3D p = KrzPerpendicular(v);
        EXPECT_GT(p.Length(), 0.5) << v.x << v.y << v.z;
        EXPECT_NEAR(p.Dot(v), 0.0, 1e-12);
    }
}

TEST(KrzPoints, ElementWiseFamilies) {
    const KrzPoint3D p(1, 2, 3), q(3, 2, 1);
    EXPECT_TRUE(PointNear(KrzMidpoint(p, q), {2, 2, 2}, 0));
    // 2 * (1, 2, 3) - (3, 2, 1) = (-1, 2, 5).
    EXPECT_TRUE(PointNear(KrzAffineCombination(2.0, p, -1.0, q), {-1, 2, 5}, 0));
    const double weights[] = {2.0, 0.5};
    const KrzPoint3D points[] = {p, q};
    EXPECT_TRUE(PointNear(KrzWeightedSum(1, weights, points), {2, 4, 6}, 0));
    // The weights are not divided by their sum: (2, 4, 6) + (1.5, 1, 0.5) = (3.5, 5, 6.5). With a
    // count of 1, as above, the second weight and point are ignored.
    EXPECT_TRUE(PointNear(KrzWeightedSum(2, weights, points), {3.5, 5, 6.5}, 0));
    EXPECT_TRUE(PointNear(KrzCentroid(1, points), p, 0));
    EXPECT_TRUE(PointNear(KrzCentroid(2, points), {2, 2, 2}, 0));
    // Counts below 1 give the zero point instead of reading an element that is not there.
    EXPECT_TRUE(PointNear(KrzCentroid<KrzPoint3D>(0, nullptr), {0, 0, 0}, 0));
    // The point type is spelled out because it cannot be deduced from nullptr.
    EXPECT_TRUE(PointNear(KrzWeightedSum<KrzPoint3D>(0, nullptr, nullptr), {0, 0, 0}, 0));

    const KrzPoint4D homogeneous[] = {{2, 4, 6, 2}, {0, 0, 0, 2}};
    EXPECT_TRUE(PointNear(homogeneous[0].ToPoint3D(), {1, 2, 3}, 0));
    // The centroid averages w along with the rest, giving (1, 2, 3, 2), and the conversion then
    // divides by w to reach (0.5, 1, 1.5).
    EXPECT_TRUE(PointNear(KrzCentroid(2, homogeneous).ToPoint3D(), {0.5, 1, 1.5}, 0));
    const KrzPoint2F floats[] = {{1, 2}, {3, 4}};
    EXPECT_EQ(KrzMidpoint(floats[0], floats[1]).x, 2.0f);
    EXPECT_TRUE(PointNear(KrzPoint3F(1, 0, 0).Cross(KrzPoint3F(0, 1, 0)).ToPoint3D(), {0, 0, 1}, 0));

    // Equality within a tolerance is strict.
    EXPECT_FALSE(KrzPoint3D(0, 0, 0).EqualsWithin({0.5, 0, 0}, 0.5));
    EXPECT_TRUE(KrzPoint3D(0, 0, 0).EqualsWithin({0.25, 0, 0}, 0.5));
    EXPECT_FALSE(KrzPoint2D(0, 0).EqualsWithin({0, 0.5}, 0.5));
    // NaN is unequal to itself, so a point holding one does not equal an identical point.
    EXPECT_FALSE(KrzPoint3D(NAN, 0, 0) == KrzPoint3D(NAN, 0, 0));

    // A vector that is too short makes Normalize return false and keeps its components, so callers
    // must look at the result before relying on unit length.
    KrzPoint2D tiny(1e-13, 0);
    EXPECT_FALSE(tiny.Normalize());
    EXPECT_EQ(tiny.x, 1e-13);
    KrzPoint2D two(0, 2);
    EXPECT_TRUE(two.Normalize());
    EXPECT_EQ(two.y, 1.0);
    EXPECT_TRUE(KrzPoint2D(1, 2).Perpendicular() == KrzPoint2D(-2, 1));

    KrzPoint3D zero;
    EXPECT_FALSE(zero.Normalize());
    KrzPoint3D long3(0, 3, 4);
    EXPECT_TRUE(long3.Normalize());
    EXPECT_TRUE(PointNear(long3, {0, 0.6, 0.8}, 1e-15));

    EXPECT_EQ(KrzLargest(1, 5, 3), 5);
    EXPECT_EQ(KrzSmallest(4, 2, 3, -1), -1);
    EXPECT_DOUBLE_EQ(KrzDegreesToRadians(180), 3.141592653589793);
}

TEST(KrzLinesAndPlanes, ConstructionTranslationAndReversal) {
    // The difference (0, 0, 4) is stored as a unit direction, so the parameter of PointAt is a
    // distance: 2 leads to z = 3, not to z = 9.
    const KrzLine3D line = KrzLine3D::FromTwoPoints({1, 1, 1}, {1, 1, 5});
    EXPECT_TRUE(PointNear(line.direction.Vector(), {0, 0, 1}, 0));
    EXPECT_TRUE(PointNear(line.PointAt(2), {1, 1, 3}, 0));
    const KrzLine3D moved = line + KrzPoint3D(1, 0, 0);
    EXPECT_TRUE(PointNear(moved.origin, {2, 1, 1}, 0));
    EXPECT_TRUE(moved.direction.Vector() == line.direction.Vector());
    KrzLine3D reversed = line;
    reversed.Reverse();
    EXPECT_EQ(reversed.direction.z, -1.0);

    // Line copies keep the stored direction as it is; SetNormalized normalises again.
    KrzLine3D raw = line;
    raw.direction.z = 3.0;
    const KrzLine3D copy = raw;
    EXPECT_EQ(copy.direction.z, 3.0);
    EXPECT_TRUE(copy == raw);
    KrzLine3D normalised;
    normalised.SetNormalized(raw);
    EXPECT_EQ(normalised.direction.z, 1.0);

    const KrzPlane3D plane = KrzPlane3D::FromThreePoints({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    EXPECT_TRUE(PointNear(plane.normal.Vector(), {0, 0, 1}, 0));
    // The constant is minus the dot product of normal and origin, here -2. The signed distance
    // adds it to normal dot point: -1 - 2 = -3.
    EXPECT_EQ(plane.PlaneConstant(), -2.0);
    EXPECT_EQ(plane.SignedDistanceToPlane({5, 5, -1}), -3.0);
    // The second plane has another origin and, as (0, 1, 0) x (1, 0, 0) = (0, 0, -1), the opposite
    // normal. Neither makes it a different plane.
    EXPECT_TRUE(AreSamePlane(plane, KrzPlane3D::FromOriginAndVectors({3, 4, 2}, {0, 1, 0}, {1, 0, 0})));
    EXPECT_FALSE(AreSamePlane(plane, plane + KrzPoint3D(0, 0, 1e-6)));
    EXPECT_FALSE(KrzPlane3D::FromThreePoints({0, 0, 0}, {1, 0, 0}, {2, 0, 0}).IsValid());

    KrzPlaneFrame3D frame({1, 2, 3}, KrzUnitVector3D::ZAxis(), {1, 0, 0}, {0, 1, 0});
    const KrzPlaneFrame3D shifted = frame + KrzPoint3D(1, 1, 1);
    EXPECT_TRUE(PointNear(shifted.origin, {2, 3, 4}, 0));
    EXPECT_TRUE(shifted.u == frame.u && shifted.v == frame.v && shifted.normal.z == 1.0);
    // Reversing has to keep u x v equal to the normal, so the in-plane axes change as well: the
    // point at (1, 1) moves from (2, 3, 3) to (0, 3, 3).
    frame.Reverse();
    EXPECT_TRUE(PointNear(frame.u.Cross(frame.v), frame.normal.Vector(), 0));
    EXPECT_TRUE(PointNear(frame.PointAt(1, 1), {0, 3, 3}, 0));

    KrzPlaneFrame3D skewed({0, 0, 0}, KrzUnitVector3D::ZAxis(), {2, 0, 0}, {1, 3, 0});
    // Only the part of v along u is removed: (1, 3, 0) becomes (0, 3, 0). Passing true also scales
    // v to the length of u, which is 2.
    skewed.ReprojectV(false);
    EXPECT_TRUE(PointNear(skewed.v, {0, 3, 0}));
    skewed.ReprojectV(true);
    EXPECT_TRUE(PointNear(skewed.v, {0, 2, 0}));
}

TEST(KrzSegments, PointsAndClampedClosestPoints) {
    const KrzSegment3D segment({0, 0, 0}, {2, 0, 0});
    EXPECT_TRUE(PointNear(segment.GetDelta(), {2, 0, 0}, 0));
    EXPECT_TRUE(PointNear(segment.ClosestPointClamped({5, 1, 0}, 0, 1), {2, 0, 0}, 0));
    EXPECT_TRUE(PointNear(segment.ClosestPointClamped({-5, 1, 0}, 0, 1), {0, 0, 0}, 0));
    EXPECT_TRUE(PointNear(segment.ClosestPointClamped({1, 1, 0}, 0, 1), {1, 0, 0}, 0));
    const KrzSegment2D flat({0, 0}, {0, 4});
    // The point projects to parameter 3 / 4 = 0.75, which is clamped to the upper limit 0.5 and
    // gives y = 2.
    EXPECT_TRUE(flat.ClosestPointClamped({3, 3}, 0.0, 0.5) == KrzPoint2D(0, 2));
    EXPECT_TRUE(KrzEqualsWithin({0, 0, 0}, {1, 1, 1}, {0, 0, 1e-9}, {1, 1, 1}, 1e-6));
    EXPECT_FALSE(KrzEqualsWithin({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 2}, 1e-6));
}

TEST(KrzInterval1D, EmptinessExtensionContainmentDistance) {
    KrzInterval1D empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Length(), -1.0);
    empty.Extend(5.0);
    EXPECT_TRUE(empty.IsEmpty());

    KrzInterval1D unit(0, 1);
    unit.Extend(KrzInterval1D());
    EXPECT_TRUE(unit.IsEmpty());

    KrzInterval1D grown(0, 1);
    grown.Extend(-2.0);
    grown.Extend(KrzInterval1D(0.5, 3));
    EXPECT_TRUE(grown == KrzInterval1D(-2, 3));
    EXPECT_EQ(grown.Middle(), 0.5);

    const KrzInterval1D a(0, 1);
    EXPECT_TRUE(a.Contains(1.05, 0.1));
    EXPECT_FALSE(a.Contains(1.2, 0.1));
    // An empty interval acts as if it had no bounds: it contains any value tested here and
    // overlaps a, whereas a does not contain it.
    EXPECT_TRUE(KrzInterval1D().Contains(99.0, 0));
    EXPECT_TRUE(a.Contains(KrzInterval1D(0.2, 1.05), 0.1));
    EXPECT_FALSE(a.Contains(KrzInterval1D(), 0.1));
    EXPECT_TRUE(KrzInterval1D().Contains(a, 0));
    EXPECT_TRUE(a.Overlaps(KrzInterval1D(), 0));
    EXPECT_FALSE(a.Overlaps(KrzInterval1D(1, 2), 0));     // touching is not overlapping
    EXPECT_TRUE(a.Overlaps(KrzInterval1D(1, 2), 0.1));
    EXPECT_FALSE(a.Overlaps(KrzInterval1D(1.5, 2), 0.4));
    EXPECT_EQ(a.DistanceTo(3.0), 2.0);
    EXPECT_EQ(a.DistanceTo(-1.0), 1.0);
    EXPECT_EQ(a.DistanceTo(0.5), 0.0);
    EXPECT_EQ(a.DistanceTo(KrzInterval1D(4, 5)), 3.0);
    EXPECT_EQ(KrzInterval1D(4, 5).DistanceTo(a), 3.0);
    EXPECT_EQ(a.DistanceTo(KrzInterval1D(0.5, 5)), 0.0);
    EXPECT_TRUE(a.EqualsWithin(KrzInterval1D(0.05, 1), 0.1));
    // The tolerance is exclusive: a difference of exactly 0.1 is not within 0.1.
    EXPECT_FALSE(a.EqualsWithin(KrzInterval1D(0.1, 1), 0.1));
}

TEST(KrzBox3D, EmptinessExtensionContainmentDistance) {
    const KrzBox3D empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Volume(), -1.0);
    EXPECT_TRUE(PointNear(empty.Size(), {-1, -1, -1}, 0));
    EXPECT_TRUE(empty.Contains(KrzPoint3D(100, 100, 100), 0));

    const KrzBox3D unit({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(unit.Overlaps(empty, 0));
    EXPECT_TRUE(empty.Contains(unit, 0));
    EXPECT_FALSE(unit.Contains(empty, 0));
    EXPECT_EQ(unit.DistanceTo(KrzPoint3D(2, 0, 0)), 1.0);
    EXPECT_DOUBLE_EQ(unit.DistanceTo(KrzPoint3D(2, 2, 0)), std::sqrt(2.0));
    EXPECT_EQ(unit.DistanceTo(KrzPoint3D(0.5, 0.5, 0.5)), 0.0);
    // The gaps per axis are 1, 2 and 0, so the distance is sqrt(1 + 4 + 0).
    EXPECT_DOUBLE_EQ(unit.DistanceTo(KrzBox3D({2, 3, 0}, {4, 4, 1})), std::sqrt(5.0));
    EXPECT_TRUE(unit.Contains(KrzBox3D({0.5, 0.5, 0.5}, {1, 1, 1.05}), 0.1));
    EXPECT_FALSE(unit.Overlaps(KrzBox3D({1, 0, 0}, {2, 1, 1}), 0));
    EXPECT_TRUE(unit.Overlaps(KrzBox3D({0.5, 0.5, 0.5}, {2, 2, 2}), 0));
    EXPECT_TRUE(PointNear(unit.Center(), {0.5, 0.5, 0.5}, 0));

    KrzBox3D grown(KrzPoint3D(1, 1, 1));
    grown.Extend(KrzPoint3D(-1, 2, 0));
    grown.Extend(KrzPoint3F(0, 0, 3));
    EXPECT_TRUE(grown == KrzBox3D({-1, 0, 0}, {1, 2, 3}));
    EXPECT_EQ(grown.Volume(), 12.0);
    // Points cannot be gathered from a default box, since it stays empty. Start from the first
    // point instead, as grown does above.
    KrzBox3D stillEmpty;
    stillEmpty.Extend(1, 2, 3);
    EXPECT_TRUE(stillEmpty.IsEmpty());
    grown.Extend(KrzBox3D());
    EXPECT_TRUE(grown.IsEmpty());
}
