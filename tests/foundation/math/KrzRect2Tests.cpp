/*
 * Checks a 2D rectangle kept as a low and a high corner, and a plane frame made of an origin, a
 * normal and two in-plane vectors. A rectangle whose low x exceeds its high x stands for the whole
 * plane, and this reading runs through containment, overlap, distance, union and intersection. A
 * default rectangle is therefore not an empty box to grow from. The frame tests follow how v is
 * made perpendicular to u, with or without taking over its length, and how loosely two frames may
 * match.
 */
#include "foundation/math/KrzRect2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/math/KrzGeomPrimitives.h"

using namespace krzsdk;

namespace {

// A rectangle from its corners in the order given.
KrzRect2 Rect(double lowX, double lowY, double highX, double highY)
{
    // The corners are passed on unsorted, so a test can build an inverted rectangle by giving a
    // low value above the high one.
    return KrzRect2(KrzPoint2D(lowX, lowY), KrzPoint2D(highX, highY));
}

} // namespace

TEST(KrzRect2, InvertedIsTheUnboundedPlane)
{
    const KrzRect2 unbounded;
    EXPECT_TRUE(unbounded.IsUnbounded());
    // The size is (-1, -1), whose plain product would be +1, so the area of the unbounded plane is
    // a marker and not width times height.
    EXPECT_EQ(unbounded.Area(), -1.0);
    EXPECT_EQ(unbounded.Size(), KrzPoint2D(-1, -1));
    EXPECT_TRUE(unbounded.Contains(KrzPoint2D(1e9, -1e9), 0));
    EXPECT_TRUE(unbounded.Contains(Rect(0, 0, 5, 5), 0));
    EXPECT_TRUE(unbounded.Contains(unbounded, 0));
    EXPECT_TRUE(unbounded.Overlaps(KrzRect2(7, 7), 0));
    EXPECT_TRUE(KrzRect2(7, 7).Overlaps(unbounded, 0));
    EXPECT_EQ(unbounded.Distance(KrzPoint2D(100, 100)), 0.0);
    EXPECT_EQ(unbounded.Distance(KrzRect2(100, 100)), 0.0);
    // No tolerance lets a bounded rectangle contain the whole plane.
    EXPECT_FALSE(Rect(0, 0, 1, 1).Contains(unbounded, 10));
    // Extending never bounds it: a bounding box starts from its first point.
    KrzRect2 extended;
    extended.Extend(3, 4);
    extended.Extend(KrzPoint2F(1, 1));
    EXPECT_TRUE(extended.IsUnbounded());
    EXPECT_TRUE(KrzRect2(extended, KrzPoint2D(2, 2)).IsUnbounded());
    // Only the x pair decides; KrzRect2D reads the same inversion as empty.
    EXPECT_FALSE(Rect(0, 5, 1, 2).IsUnbounded());
    EXPECT_TRUE(KrzRect2D().IsEmpty());
}

TEST(KrzRect2, PointsCornersAndSizes)
{
    const KrzRect2 point(KrzPoint2D(2, 3));
    EXPECT_EQ(point.Area(), 0.0);
    EXPECT_EQ(point.LowCorner(), KrzPoint2D(2, 3));
    EXPECT_EQ(point.HighCorner(), KrzPoint2D(2, 3));
    EXPECT_EQ(KrzRect2(KrzPoint2F(1.5f, 2.5f)).HighCorner(), KrzPoint2D(1.5, 2.5));
    KrzRect2 box(KrzPoint2D(1, 1));
    box.Extend(KrzPoint2D(4, -1));
    box.Extend(2, 5);
    // (1, 1) grows with (4, -1) to x 1..4 and y -1..1, then (2, 5) lifts the top to 5. Width 3 and
    // height 6 give the area 18 and the centre (2.5, 2).
    EXPECT_EQ(box, Rect(1, -1, 4, 5));
    EXPECT_EQ(box.Centre(), KrzPoint2D(2.5, 2));
    EXPECT_EQ(box.Size(), KrzPoint2D(3, 6));
    EXPECT_EQ(box.Area(), 18.0);
    // Corners are taken in the order given.
    EXPECT_EQ(Rect(5, 5, 4, 6).LowCorner(), KrzPoint2D(5, 5));
    EXPECT_TRUE(Rect(5, 5, 4, 6).IsUnbounded());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so a rectangle holding one differs even from an identical copy,
    // and != has to agree with that.
    EXPECT_FALSE(KrzRect2(nan, 1) == KrzRect2(nan, 1));
    EXPECT_TRUE(KrzRect2(nan, 1) != KrzRect2(nan, 1));
    EXPECT_TRUE(box.EqualsWithin(Rect(1.05, -1, 4, 5.05), 0.1));
    EXPECT_FALSE(box.EqualsWithin(Rect(1.1, -1, 4, 5), 0.1));  // strict
}

TEST(KrzRect2, UnionIntersectionContainmentAndDistance)
{
    const KrzRect2 a = Rect(0, 0, 2, 2);
    const KrzRect2 b = Rect(1, 1, 4, 3);
    KrzRect2 u = a;
    u.Union(b);
    EXPECT_EQ(u, Rect(0, 0, 4, 3));
    // The plane absorbs the bounded operand whichever side it is on, and the result equals a
    // default rectangle.
    u.Union(KrzRect2());
    EXPECT_TRUE(u.IsUnbounded());
    EXPECT_EQ(u, KrzRect2());
    KrzRect2 keep;
    keep.Union(a);
    EXPECT_TRUE(keep.IsUnbounded());

    KrzRect2 i = a;
    i.Intersect(b);
    EXPECT_EQ(i, Rect(1, 1, 2, 2));
    // For intersection the plane is neutral: the bounded operand comes back unchanged from either
    // side.
    i.Intersect(KrzRect2());
    EXPECT_EQ(i, Rect(1, 1, 2, 2));
    KrzRect2 copy;
    copy.Intersect(b);
    EXPECT_EQ(copy, b);
    // Disjoint rectangles intersect into an inverted one, which then reads as unbounded.
    KrzRect2 disjoint = a;
    // The larger low corner is (5, 5) and the smaller high corner is (2, 2), so x is inverted.
    // Callers who need to know about an empty result must test Overlaps first, because afterwards
    // it contains every point.
    disjoint.Intersect(Rect(5, 5, 6, 6));
    EXPECT_TRUE(disjoint.IsUnbounded());
    EXPECT_EQ(disjoint.Area(), -1.0);
    EXPECT_TRUE(disjoint.Contains(KrzPoint2D(-50, 50), 0));

    EXPECT_TRUE(a.Contains(KrzPoint2D(2, 2), 0));
    EXPECT_FALSE(a.Contains(KrzPoint2D(2.1, 2), 0));
    EXPECT_TRUE(a.Contains(KrzPoint2D(2.1, 2), 0.2));
    EXPECT_TRUE(a.Contains(Rect(0.5, 0.5, 2.1, 2), 0.2));
    EXPECT_FALSE(a.Contains(b, 0));
    EXPECT_TRUE(a.Overlaps(b, 0));
    EXPECT_FALSE(a.Overlaps(Rect(2, 0, 3, 1), 0));  // touching is no overlap
    // The tolerance widens the test, so rectangles sharing the edge x = 2 overlap with 0.01, while
    // the gap of 0.5 below is too wide for 0.1.
    EXPECT_TRUE(a.Overlaps(Rect(2, 0, 3, 1), 0.01));
    EXPECT_FALSE(a.Overlaps(Rect(0, 2.5, 1, 3), 0.1));

    EXPECT_EQ(a.Distance(KrzPoint2D(1, 1)), 0.0);
    // The gaps beyond the corner (2, 2) are 3 and 4, which gives 5. Where one axis overlaps, only
    // the other gap counts.
    EXPECT_EQ(a.Distance(KrzPoint2D(5, 6)), 5.0);
    EXPECT_EQ(a.Distance(KrzPoint2D(-3, 1)), 3.0);
    EXPECT_EQ(a.Distance(Rect(5, 6, 7, 7)), 5.0);
    EXPECT_EQ(a.Distance(Rect(1, 4, 3, 5)), 2.0);
    EXPECT_EQ(a.Distance(b), 0.0);
    // An inverted y range counts as no gap on that axis.
    EXPECT_EQ(a.Distance(Rect(5, 9, 6, 8)), 3.0);
}

TEST(KrzPlaneFrame, ConstructionOrthogonalisingAndComparison)
{
    const KrzPlaneFrame fromPoints({1, 1, 0}, {3, 1, 0}, {2, 4, 0});
    ASSERT_TRUE(fromPoints.Normal().IsValid());
    EXPECT_EQ(fromPoints.Normal().Vector(), KrzPoint3D(0, 0, 1));
    // The first point is the origin and u runs to the second. v starts as (2, 4, 0) - (1, 1, 0) =
    // (1, 3, 0) and loses its part along u, leaving (0, 3, 0).
    EXPECT_EQ(fromPoints.u, KrzPoint3D(2, 0, 0));
    EXPECT_NEAR(fromPoints.v.x, 0.0, 1e-15);
    EXPECT_NEAR(fromPoints.v.y, 2.0, 1e-15);  // rescaled to the length of u
    // (1, 1, 0) + 0.5 * (2, 0, 0) + 1 * (0, 2, 0) = (2, 3, 0), so the coordinates count in lengths
    // of u and v, not in world units.
    EXPECT_TRUE(fromPoints.PointAt(KrzPoint2D(0.5, 1)).EqualsWithin(KrzPoint3D(2, 3, 0), 1e-15));
    EXPECT_EQ(fromPoints.PointAlongNormal(-2), KrzPoint3D(1, 1, -2));

    // Collinear points: invalid, zero normal and a zero v.
    const KrzPlaneFrame line({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_FALSE(line.Normal().IsValid());
    EXPECT_EQ(line.Normal().Vector(), KrzPoint3D(0, 0, 0));
    EXPECT_EQ(line.v, KrzPoint3D(0, 0, 0));

    // Here the second and third arguments are directions, not points, and the flag chooses whether
    // v takes over the length of u.
    const KrzPlaneFrame axes({0, 0, 5}, {2, 0, 0}, {1, 3, 0}, false);
    EXPECT_EQ(axes.Normal().Vector(), KrzPoint3D(0, 0, 1));
    EXPECT_NEAR(axes.v.x, 0.0, 1e-15);
    EXPECT_NEAR(axes.v.y, 3.0, 1e-15);  // projected, length kept
    const KrzPlaneFrame equal({0, 0, 5}, {2, 0, 0}, {1, 3, 0}, true);
    EXPECT_NEAR(equal.v.y, 2.0, 1e-15);
    const KrzPlaneFrame parts({0, 0, 5}, KrzUnitVector3D::ZAxis(), {2, 0, 0}, {1, 3, 0}, true);
    EXPECT_EQ(parts, equal);
    KrzPlaneFrame reprojected({0, 0, 5}, KrzUnitVector3D::ZAxis(), {2, 0, 0}, {1, 3, 0});
    reprojected.ReprojectV(true);  // the tree's name of Orthogonalise
    EXPECT_EQ(reprojected, equal);

    // Opposite normals match approximately, never exactly.
    KrzPlaneFrame flipped = equal;
    // Turning the normal around describes the same plane, which is enough for the approximate test
    // but not for ==.
    flipped.normal = -equal.normal;
    EXPECT_TRUE(flipped.EqualsApproximately(equal));
    EXPECT_NE(flipped, equal);
    KrzPlaneFrame shifted = equal;
    shifted.origin.x += 1e-13;
    EXPECT_TRUE(shifted.EqualsApproximately(equal));
    // The origin is now off by 1.1e-12 in total, past what is accepted, while 1e-13 was within it.
    shifted.origin.x += 1e-12;
    EXPECT_FALSE(shifted.EqualsApproximately(equal));
    KrzPlaneFrame tilted = equal;
    tilted.normal = KrzUnitVector3D(0, 1e-6, 1);
    EXPECT_FALSE(tilted.EqualsApproximately(equal));
    EXPECT_FALSE(line.EqualsApproximately(line));  // an invalid normal never matches
}
