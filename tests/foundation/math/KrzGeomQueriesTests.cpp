/*
 * Checks the free query functions on lines, planes, segments, intervals, rectangles, boxes and
 * triangles, together with the quadratic solver. Much of the work is in tables whose rows run
 * through one loop, with the inputs streamed into many failure messages to identify the row.
 * Output arguments are often preset to values no result would produce, such as 9 or 99, to show
 * whether a function wrote them. Degenerate input is covered throughout, since these functions
 * report it by a return value or a fixed fallback result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/KrzGeomQueries.h"

using namespace krzsdk;

namespace {

const double kPi = 3.141592653589793;

::testing::AssertionResult PointNear(const KrzPoint3D& a, const KrzPoint3D& b, double tolerance = 1e-12) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// The normal may have any non-zero length, as KrzUnitVector3D scales it.
KrzPlane3D Plane(const KrzPoint3D& origin, const KrzPoint3D& normal) {
    return KrzPlane3D(origin, KrzUnitVector3D(normal));
}

// The direction is normalised too, so parameters along the resulting line are distances and not
// multiples of the vector passed in.
KrzLine3D Line(const KrzPoint3D& origin, const KrzPoint3D& direction) {
    return KrzLine3D::FromPointAndVector(origin, direction);
}

}  // namespace

TEST(KrzGeomQueries, ProjectionsAndDistances) {
    double t = 0;
    // The parameter is not clamped to the segment: (3, 1, 0) dot (2, 0, 0) / 4 = 1.5, which puts
    // the closest point beyond the end at x = 3.
    const KrzPoint3D beyond = ClosestPointOnSegment({3, 1, 0}, KrzSegment3D({0, 0, 0}, {2, 0, 0}), t);
    EXPECT_EQ(t, 1.5);
    EXPECT_TRUE(PointNear(beyond, {3, 0, 0}, 0));
    // A segment this short has no usable direction. The parameter is then 0 instead of a quotient
    // by a squared length near 1e-26.
    EXPECT_EQ(SegmentParameter(KrzPoint3D(1, 1, 1), KrzSegment3D({0, 0, 0}, {0, 0, 1e-13})), 0.0);
    EXPECT_EQ(VectorParameter(KrzPoint2D(1, 1), KrzPoint2D(0, 2)), 0.5);
    ClosestPointOnSegment(KrzPoint2D(1, 3), KrzSegment2D({0, 0}, {0, 2}), t);
    EXPECT_EQ(t, 1.5);

    const KrzLine3D line = Line({1, 0, 0}, {0, 0, 2});
    EXPECT_TRUE(PointNear(ClosestPointOnLine({4, 0, 5}, line, t), {1, 0, 5}, 0));
    EXPECT_EQ(t, 5.0);
    EXPECT_EQ(SignedDistanceAlong({4, 0, -2}, line), -2.0);
    // The offset from the line's origin is (3, 4, 7). Without its z part, which runs along the
    // line, (3, 4) has length 5.
    EXPECT_EQ(DistanceToLine({4, 4, 7}, line), 5.0);
    // Only the direction of the line counts here. Its origin (1, 0, 0) is not subtracted, or x
    // would come out as 0.
    EXPECT_TRUE(PointNear(RejectFromDirection({1, 2, 3}, line), {1, 2, 0}, 0));
    EXPECT_TRUE(PointNear(ProjectOntoDirection({1, 2, 3}, line.direction), {0, 0, 3}, 0));

    const KrzPlane3D plane = Plane({0, 0, 1}, {0, 0, 1});
    EXPECT_TRUE(PointNear(ProjectOntoPlane({3, 4, 5}, plane), {3, 4, 1}, 0));
    EXPECT_EQ(DistanceToPlane({3, 4, -5}, plane), 6.0);
    // The tolerance works in favour of the point: 1e-9 below the plane still counts as above,
    // while 0.5 below does not.
    EXPECT_TRUE(IsAbovePlane({0, 0, 1 - 1e-9}, plane, 1e-6));
    EXPECT_FALSE(IsAbovePlane({0, 0, 0.5}, plane, 1e-6));

    KrzLine3D projected;
    EXPECT_TRUE(ProjectLineOntoPlane(Line({0, 0, 5}, {1, 0, 1}), plane, projected));
    EXPECT_TRUE(PointNear(projected.origin, {0, 0, 1}, 0));
    EXPECT_TRUE(PointNear(projected.direction.Vector(), {1, 0, 0}, 1e-15));
    // A line along the normal projects to a single point, so there is no direction to return and
    // the call fails.
    EXPECT_FALSE(ProjectLineOntoPlane(Line({0, 0, 5}, {0, 0, 1}), plane, projected));

    const KrzPlaneFrame3D frame({1, 1, 0}, KrzUnitVector3D::ZAxis(), {2, 0, 0}, {0, 0.5, 0});
    double u = 0, v = 0;
    // The axes are not unit vectors, and the coordinates count in multiples of them: the offset
    // (4, 1) gives u = 4 / 2 and v = 1 / 0.5, both 2.
    EXPECT_TRUE(PointNear(ProjectOntoPlaneFrame({5, 2, 7}, frame, u, v), {5, 2, 0}, 0));
    EXPECT_EQ(u, 2.0);
    EXPECT_EQ(v, 2.0);
    const KrzPlaneFrame3D flat({0, 0, 0}, KrzUnitVector3D::ZAxis(), {1, 0, 0}, {0, 0, 0});
    // A zero axis gets the coordinate 0 instead of a division by its zero length.
    PlaneFrameCoordinates({3, 3, 3}, flat, u, v);
    EXPECT_EQ(u, 3.0);
    EXPECT_EQ(v, 0.0);
}

TEST(KrzGeomQueries, AnglesAndDirectionRotations) {
    const KrzUnitVector3D x = KrzUnitVector3D::XAxis(), y = KrzUnitVector3D::YAxis();
    KrzUnitVector3D rounded(1, 1e-9, 0);
    // 4e-16 is about two steps of double precision at 1, so the sum does not round back to 1.
    // Without the clamp, acos would return NaN.
    rounded.x = 1.0 + 1e-16 * 4;  // a dot product slightly above 1 is clamped
    EXPECT_EQ(AngleBetween(x, x), 0.0);
    EXPECT_EQ(AngleBetween(x, rounded), 0.0);
    double angle = 0;
    EXPECT_FALSE(AngleBetween(x, KrzUnitVector3D(), angle));
    // The angle is written even on failure: the zero vector has a dot product of 0, which
    // corresponds to pi / 2. Callers must test the return value to tell this from a true right
    // angle.
    EXPECT_EQ(angle, 1.5707963267948966);
    EXPECT_TRUE(AngleBetween(x, y, angle));
    EXPECT_DOUBLE_EQ(angle, kPi / 2);

    EXPECT_DOUBLE_EQ(PolarAngle(-y, {1, 0, 0}, {0, 1, 0}, false), -kPi / 2);
    // The flag selects the range of the result: with true, the negative angle -pi / 2 is moved up
    // by a full turn to 3 pi / 2.
    EXPECT_DOUBLE_EQ(PolarAngle(-y, {1, 0, 0}, {0, 1, 0}, true), 1.5 * kPi);
    EXPECT_EQ(PolarAngle(KrzUnitVector3D(), {1, 0, 0}, {0, 1, 0}, true), 0.0);

    EXPECT_TRUE(AreParallel(x, -x, KrzGeomTolerance::AngleCosine));
    EXPECT_FALSE(AreParallel(x, KrzUnitVector3D(1, 1e-3, 0), KrzGeomTolerance::AngleCosine));
    EXPECT_FALSE(AreParallel(x, KrzUnitVector3D(), 0.0));
    EXPECT_TRUE(ArePerpendicular(x, y, 1e-12));
    // The dot product with a zero vector is 0 and would pass as perpendicular, above all at this
    // loose limit, so an invalid direction has to be refused separately.
    EXPECT_FALSE(ArePerpendicular(KrzUnitVector3D(), y, 1.0));
    // Neither the opposite direction nor a different origin on the line matters; a sideways offset
    // of 0.001 in the next check does.
    EXPECT_TRUE(AreSameLine(Line({0, 1, 0}, {1, 0, 0}), Line({5, 1, 0}, {-2, 0, 0})));
    EXPECT_FALSE(AreSameLine(Line({0, 1, 0}, {1, 0, 0}), Line({5, 1.001, 0}, {-2, 0, 0})));

    EXPECT_TRUE(PointNear(RotateAboutAxis({1, 0, 0}, KrzUnitVector3D::ZAxis(), kPi / 2), {0, 1, 0}, 1e-15));
    EXPECT_TRUE(PointNear(RotateAboutAxis({1, 2, 3}, KrzUnitVector3D(), 1.0), {1, 2, 3}, 0));
    // Opposite directions leave the plane of rotation open. The expected -Y is X turned by a
    // quarter about (0, 0, -1), the vector that Perpendicular gives for X.
    EXPECT_TRUE(PointNear(RotateTowards(x, -x, 0.5).Vector(), {0, -1, 0}, 1e-15));
    EXPECT_TRUE(PointNear(RotateTowards(x, y, 0.5).Vector(), {std::sqrt(0.5), std::sqrt(0.5), 0}, 1e-15));
    EXPECT_TRUE(PointNear(RotateTowards(x, x, 0.5).Vector(), {1, 0, 0}, 0));
    EXPECT_TRUE(PointNear(RotateTowards(KrzUnitVector3D(), x, 0.5).Vector(), {0, 0, 0}, 0));

    // Direction and length are interpolated separately: the lengths 2 and 4 give 3, at 45 degrees.
    // Interpolating the components would give (1, 2, 0) instead.
    EXPECT_TRUE(PointNear(InterpolateVectors({2, 0, 0}, {0, 4, 0}, 0.5), {3 * std::sqrt(0.5), 3 * std::sqrt(0.5), 0}));
    EXPECT_TRUE(PointNear(InterpolateVectors({0, 0, 0}, {0, 4, 0}, 0.5), {0, 0, 0}, 0));
}

TEST(KrzGeomQueries, LinesAndPlanes) {
    const KrzPlane3D ground = Plane({0, 0, 0}, {0, 0, 1});
    KrzPoint3D point;
    // This line lies in the plane, so no single point can be chosen. The call returns false but
    // sets the point to the line's origin.
    EXPECT_FALSE(IntersectLinePlane(Line({1, 2, 0}, {1, 1, 0}), ground, KrzGeomTolerance::AngleSineSquared, point));
    EXPECT_TRUE(PointNear(point, {1, 2, 0}, 0));
    EXPECT_TRUE(IntersectLinePlane(Line({1, 2, 3}, {0, 1, -1}), ground, KrzGeomTolerance::AngleSineSquared, point));
    EXPECT_TRUE(PointNear(point, {1, 5, 0}));

    // The point of the second line nearest to the first.
    EXPECT_TRUE(NearestPointBetweenLines(Line({0, 0, 0}, {1, 0, 0}), Line({5, -3, 2}, {0, 1, 0}),
                                         KrzGeomTolerance::AngleSineSquared, point));
    EXPECT_TRUE(PointNear(point, {5, 0, 2}));
    // Parallel lines have no unique nearest point. The call returns false and the point becomes
    // the origin of the first line, not that of the second at y = 1.
    EXPECT_FALSE(NearestPointBetweenLines(Line({0, 0, 0}, {1, 0, 0}), Line({0, 1, 0}, {-1, 0, 0}),
                                          KrzGeomTolerance::AngleSineSquared, point));
    EXPECT_TRUE(PointNear(point, {0, 0, 0}, 0));

    KrzLine3D line;
    // Opposite normals still mean parallel planes. The output line is written all the same, with
    // the origin and normal of the first plane, so it must not be taken for an intersection.
    EXPECT_FALSE(IntersectPlanes(ground, Plane({0, 0, 1}, {0, 0, -1}), line));
    EXPECT_TRUE(PointNear(line.origin, {0, 0, 0}, 0));
    EXPECT_EQ(line.direction.z, 1.0);
    EXPECT_TRUE(IntersectPlanes(ground, Plane({0, 0, 0}, {1, 0, 0}), line));
    // The sign of the direction is left open, hence the absolute value.
    EXPECT_NEAR(std::fabs(line.direction.y), 1.0, 1e-15);
    EXPECT_NEAR(line.origin.x, 0.0, 1e-15);
    EXPECT_NEAR(line.origin.z, 0.0, 1e-15);
    EXPECT_TRUE(IntersectPlanes(Plane({0, 0, 2}, {0, 0, 1}), Plane({3, 0, 0}, {1, 1, 0}), line));
    // Any point of the intersection may serve as the origin, so it is checked against the two
    // plane equations, z = 2 and x + y = 3, and not against fixed coordinates.
    EXPECT_NEAR(line.origin.z, 2.0, 1e-12);
    EXPECT_NEAR(line.origin.x + line.origin.y, 3.0, 1e-12);

    point = KrzPoint3D(9, 9, 9);
    EXPECT_TRUE(IntersectThreePlanes(Plane({1, 2, 3}, {1, 0, 0}), Plane({1, 2, 3}, {0, 1, 0}),
                                     Plane({1, 2, 3}, {0, 0, 1}), point));
    EXPECT_TRUE(PointNear(point, {1, 2, 3}));
    point = KrzPoint3D(9, 9, 9);
    // Using the same plane twice leaves a whole line of common points. Unlike the line and plane
    // queries above, this failure keeps the old value of the point.
    EXPECT_FALSE(IntersectThreePlanes(ground, ground, Plane({0, 0, 0}, {1, 0, 0}), point));
    EXPECT_TRUE(PointNear(point, {9, 9, 9}, 0));  // not written
}

TEST(KrzGeomQueries, ClippingAndCylinders) {
    const KrzBox3D unit({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(ClipLineToBox(Line({0, 0.5, 0.5}, {1, 0, 0}), unit) == KrzInterval1D(0, 1));
    EXPECT_TRUE(ClipLineToBox(Line({0, 2, 0.5}, {1, 0, 0}), unit).IsEmpty());
    const KrzInterval1D diagonal = ClipLineToBox(Line({-1, -1, -1}, {1, 1, 1}), unit);
    // The direction has unit length, so each step of 1 along the axes takes sqrt(3) along the
    // line. It enters at the box's lower corner after one such step and leaves at the upper corner
    // after two.
    EXPECT_NEAR(diagonal.lower, std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(diagonal.upper, 2 * std::sqrt(3.0), 1e-12);

    double first = 99, second = 99;
    const KrzLine3D zAxis = Line({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(IntersectLineCylinder(Line({0, 0, 0}, {1, 0, 0}), zAxis, 2.0, first, second), 2);
    EXPECT_DOUBLE_EQ(first, -2.0);
    EXPECT_DOUBLE_EQ(second, 2.0);
    first = second = 99;
    // At y = 2 the line only touches the cylinder. The count is 1 and second keeps its preset
    // value, so callers must read no more results than the count says.
    EXPECT_EQ(IntersectLineCylinder(Line({0, 2, 0}, {1, 0, 0}), zAxis, 2.0, first, second), 1);
    EXPECT_DOUBLE_EQ(first, 0.0);
    EXPECT_EQ(second, 99);
    EXPECT_EQ(IntersectLineCylinder(Line({0, 5, 0}, {1, 0, 0}), zAxis, 2.0, first, second), 0);
    EXPECT_EQ(IntersectLineCylinder(Line({1, 0, 0}, {0, 0, 1}), zAxis, 2.0, first, second), 0);  // parallel
    // An axis off the origin and along X: the line along Y through (5, -10, 1) meets it at y = +-1.
    EXPECT_EQ(IntersectLineCylinder(Line({5, -10, 1}, {0, 1, 0}), Line({0, 0, 1}, {-1, 0, 0}), 1.0, first, second), 2);
    // Starting from y = -10, the surface is reached at y = -1 after 9 units and at y = 1 after 11.
    EXPECT_NEAR(first, 9.0, 1e-9);
    EXPECT_NEAR(second, 11.0, 1e-9);
}

TEST(KrzGeomQueries, TwoDimensionalIntersections) {
    double s = 0, t = 0;
    bool inside = true;
    EXPECT_TRUE(IntersectLines2D(KrzSegment2D({0, 0}, {2, 0}), KrzSegment2D({1, -1}, {1, 1}), s, t, inside));
    EXPECT_EQ(s, 0.5);
    EXPECT_EQ(t, 0.5);
    EXPECT_TRUE(inside);
    // The return value speaks of the infinite lines, which meet at x = 3, or s = 3 / 2. Whether
    // the segments themselves meet is told by inside alone.
    EXPECT_TRUE(IntersectLines2D(KrzSegment2D({0, 0}, {2, 0}), KrzSegment2D({3, -1}, {3, 1}), s, t, inside));
    EXPECT_EQ(s, 1.5);
    EXPECT_FALSE(inside);
    EXPECT_FALSE(IntersectLines2D(KrzSegment2D({0, 0}, {2, 0}), KrzSegment2D({0, 1}, {2, 1}), s, t, inside));
    // Parallel lines reset the parameter to 0, as the 1.5 from the previous call shows.
    EXPECT_EQ(s, 0.0);
    EXPECT_FALSE(inside);

    // A 9 in the last two columns means that the parameters are expected to keep their preset
    // value. The ray test can also succeed without a single point, when the segment lies ahead on
    // the ray's own line; s and t are not set then.
    struct RayCase {
        KrzPoint2D start, direction, a, b;
        bool result, singlePoint;
        double s, t;
    } rays[] = {
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, true, true, 2.0, 0.5},     // crossing
        {{0, 0}, {1, 0}, {-2, -1}, {-2, 1}, false, true, -2.0, 0.5}, // behind the ray
        {{0, 0}, {1, 0}, {2, 1}, {2, 3}, false, true, 2.0, -0.5},    // misses the segment
        {{0, 0}, {1, 0}, {0, 1}, {3, 1}, false, true, 0.0, 0.0},     // parallel and apart
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, true, false, 9, 9},         // on the ray's line ahead
        {{0, 0}, {1, 0}, {0, 0}, {-3, 0}, true, true, 0.0, 0.0},     // starts at the ray start, goes back
        {{0, 0}, {1, 0}, {-3, 0}, {-2, 0}, false, true, 9, 9},       // on the line behind
        {{0, 0}, {1, 0}, {-3, 0}, {0, 0}, true, true, 0.0, 1.0},     // ends at the ray start
        {{0, 0}, {0, 0}, {-3, 0}, {0, 0}, false, false, 9, 9},       // no direction
        {{0, 0}, {1, 0}, {1, 1}, {1, 1}, false, false, 9, 9},        // no segment
    };
    for (const RayCase& c : rays) {
        double rs = 9, rt = 9;
        bool single = true;
        EXPECT_EQ(IntersectRaySegment2D(c.start, c.direction, c.a, c.b, rs, rt, single), c.result)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
        EXPECT_EQ(single, c.singlePoint) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
        EXPECT_DOUBLE_EQ(rs, c.s) << c.a.x << "," << c.a.y;
        EXPECT_DOUBLE_EQ(rt, c.t) << c.a.x << "," << c.a.y;
    }

    // The result column tells whether the segments meet, found whether a crossing point was
    // computed. Lines that cross beyond a segment give found without result, and a collinear
    // overlap gives result without found; its parameter is where the overlap starts on the first
    // segment, such as 3 / 4 for the piece from 3 to 5. Without either, the parameter is -1.
    struct SegmentCase {
        KrzPoint2D p0, p1, q0, q1;
        bool result, found;
        double parameter;
        KrzPoint2D point;
    } segments[] = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, true, true, 0.5, {1, 0}},
        {{0, 0}, {1, 0}, {1, 0}, {2, 0}, false, false, -1, {7, 7}},     // collinear, overlap without length
        {{0, 0}, {4, 0}, {1, 0}, {2, 0}, true, false, 0.25, {7, 7}},    // collinear overlap
        {{0, 0}, {4, 0}, {3, 0}, {5, 0}, true, false, 0.75, {7, 7}},
        {{0, 0}, {2, 0}, {3, -1}, {3, 1}, false, true, -1, {3, 0}},     // crossing beyond the first
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false, false, -1, {7, 7}},     // parallel
        {{0, 0}, {2, 0}, {2 + 1e-10, -1}, {2 + 1e-10, 1}, true, true, 1.0 + 5e-11, {2 + 1e-10, 0}},  // end within e
        {{0, 0}, {0, 0}, {1, -1}, {1, 1}, false, false, -1, {7, 7}},    // zero length
    };
    for (const SegmentCase& c : segments) {
        double parameter = 5;
        // The point (7, 7) lies on no segment in the table, so finding it again shows that the
        // function left the point alone.
        KrzPoint2D point(7, 7);
        bool found = true;
        EXPECT_EQ(IntersectSegments2D(c.p0, c.p1, c.q0, c.q1, 1e-9, parameter, point, found), c.result)
            << c.q0.x << "," << c.q0.y;
        EXPECT_EQ(found, c.found) << c.q0.x << "," << c.q0.y;
        // This limit is tight enough to see that a hit accepted just past the end is not clamped
        // to 1: (2 + 1e-10) / 2 = 1 + 5e-11.
        EXPECT_NEAR(parameter, c.parameter, 1e-12) << c.q0.x << "," << c.q0.y;
        EXPECT_NEAR(point.x, c.point.x, 1e-12);
        EXPECT_NEAR(point.y, c.point.y, 1e-12);
    }
}

TEST(KrzGeomQueries, IntervalRectangleAndBoxIntersections) {
    // An empty operand is neutral and returns the other one. A gap wider than the tolerance gives
    // (0, 0), which is a zero-length interval and not the empty one.
    struct Case {
        KrzInterval1D a, b;
        double tolerance;
        KrzInterval1D expected;
    } cases[] = {
        {{0, 1}, {1.5, 2}, 0.6, {1, 1.5}},  // a narrow gap comes back reversed
        {{0, 1}, {1.5, 2}, 0.1, {0, 0}},
        {{0, 2}, {1, 3}, 0.0, {1, 2}},
        {{}, {1, 3}, 0.0, {1, 3}},
        {{0, 2}, {}, 0.0, {0, 2}},
    };
    for (const Case& c : cases) {
        const KrzInterval1D r = IntersectIntervals(c.a, c.b, c.tolerance);
        EXPECT_TRUE(r == c.expected) << r.lower << " " << r.upper;
    }
    // In x the ranges overlap from 1 to 2. In y there is a gap of 1 between 2 and 3, within the
    // tolerance, so the gap itself becomes the y range.
    const KrzRect2D rect = IntersectRects({0, 0, 2, 2}, {1, 3, 3, 4}, 2.0);
    EXPECT_TRUE(rect == KrzRect2D(1, 2, 2, 3));
    EXPECT_TRUE(IntersectRects(KrzRect2D(), {1, 3, 3, 4}, 0) == KrzRect2D(1, 3, 3, 4));
    // The axes are handled independently. The z gap of 3 exceeds the tolerance and only z becomes
    // 0 to 0, so a miss on one axis cannot be seen from x and y.
    const KrzBox3D box = IntersectBoxes({{0, 0, 0}, {2, 2, 2}}, {{1, 1, 5}, {3, 3, 6}}, 0.5);
    EXPECT_TRUE(box == KrzBox3D({1, 1, 0}, {2, 2, 0}));
    EXPECT_TRUE(IntersectBoxes({{0, 0, 0}, {2, 2, 2}}, KrzBox3D(), 0) == KrzBox3D({0, 0, 0}, {2, 2, 2}));
}

TEST(KrzGeomQueries, RectangleAndTriangleTests) {
    const KrzRect2D rect(0, 0, 2, 1);
    // Code 4 leaves the question open: of its two rows, the first segment passes the corner at (0,
    // 1.25) and misses, while the second runs through (1, 0.5) inside the rectangle.
    struct Case {
        KrzPoint2D p1, p2;
        int code;
    } cases[] = {
        {{-1, 0.5}, {-1, 2}, 0},   // both left
        {{0.5, 0.5}, {1, 0.5}, 1}, // inside
        {{0.5, 0.5}, {5, 0.5}, 2}, // one end inside
        {{-1, 0.5}, {3, 0.5}, 3},  // left to right at mid height
        {{1, -1}, {1, 2}, 3},      // below to above
        {{-1, 0.5}, {1, 2}, 4},    // left to above
        {{-1, -1}, {3, 2}, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifySegmentRect(rect, c.p1, c.p2), c.code) << c.p1.x << c.p1.y;

    EXPECT_TRUE(LineOverlapsRect2D({-1, 0.5}, {1, 0}, rect, 0, 10));
    EXPECT_FALSE(LineOverlapsRect2D({-1, 0.5}, {1, 0}, rect, 0, 0.5));  // stops before the rectangle
    EXPECT_TRUE(LineOverlapsRect2D({1, -5}, {0, 1}, rect, 0, 10));
    // The line is within the rectangle's y range for parameters 5 to 6, so a range starting at 6.5
    // comes too late.
    EXPECT_FALSE(LineOverlapsRect2D({1, -5}, {0, 1}, rect, 6.5, 10));
    EXPECT_TRUE(LineOverlapsRect2D({-1, -1}, {1, 1}, rect, 0, 10));
    EXPECT_FALSE(LineOverlapsRect2D({-1, 0}, {1, -1}, rect, -10, 10));
    // Both axes must agree on a common stretch: x allows parameters 1 to 3 and y allows 2 to 3,
    // which leaves 2 to 3.
    EXPECT_TRUE(LineOverlapsRect2D({3, 3}, {-1, -1}, rect, 0, 10));
    EXPECT_TRUE(LineOverlapsRect2D({9, 9}, {1, 0}, KrzRect2D(), 0, 1));

    // The box is given by centre and half size, so it spans -1 to 1. In the row that needs the
    // edge axis, the bounds overlap in x and y, but the edge lies on x + y = 2.4 and the box
    // corner reaches only 2.
    struct Triangle {
        KrzPoint2F p0, p1, p2;
        bool overlaps;
    } triangles[] = {
        {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}, true},  // inside
        {{2.0f, 0.0f}, {3.0f, 0.0f}, {2.5f, 1.0f}, false},    // right of the box
        {{1.0f, 0.0f}, {2.0f, 0.0f}, {2.0f, 1.0f}, true},     // touching
        {{2.4f, 0.0f}, {0.0f, 2.4f}, {3.0f, 3.0f}, false},    // only the edge axis separates
        {{-5.0f, -5.0f}, {5.0f, -5.0f}, {0.0f, 5.0f}, true},  // covering the box
    };
    for (const Triangle& c : triangles)
        EXPECT_EQ(TriangleOverlapsBox2D({0, 0}, {1, 1}, c.p0, c.p1, c.p2), c.overlaps) << c.p0.x << " " << c.p0.y;
}

TEST(KrzGeomQueries, DegenerateTriangles) {
    // What counts is the height over the longest edge: 0.001 here, which is degenerate at a
    // tolerance of 0.01 but not at 0.0001.
    struct Case {
        KrzPoint3D a, b, c;
        double tolerance;
        bool degenerate;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-3, 0}, 1e-2, true},
        {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-3, 0}, 1e-4, false},
        {{0.5, 1e-3, 0}, {0, 0, 0}, {1, 0, 0}, 1e-2, true},  // the longest edge found in any position
        {{0, 0, 0}, {0.5, 1e-3, 0}, {1, 0, 0}, 1e-4, false},
        {{0, 0, 0}, {1, 1, 1}, {1e-9, 0, 0}, 1e-6, true},    // two coinciding vertices
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.1, false},
        {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 1e-12, true},      // collinear
    };
    for (const Case& c : cases) EXPECT_EQ(IsDegenerateTriangle(c.a, c.b, c.c, c.tolerance), c.degenerate);
}

TEST(KrzGeomQueries, SolveQuadratic) {
    // Two roots are expected in ascending order, also for a negative a. A double root counts as 2
    // with equal values, and a = 0 falls back to the linear equation: 2x - 4 = 0 gives the one
    // root 2. For (-4, 1e-8, 1) the expected values take the tiny linear term as zero; the exact
    // roots lie 1.25e-9 higher.
    struct Case {
        double a, b, c;
        int count;
        double first, second;
    } cases[] = {
        {1, -3, 2, 2, 1, 2},
        {-2, 6, -4, 2, 1, 2},
        {0, 2, -4, 1, 2, 0},
        {1, 0, 1, 0, 0, 0},
        {0, 0, 5, 0, 0, 0},
        {1, 2, 1, 2, -1, -1},
        {1, 0, -4, 2, -2, 2},
        {1, 0, 0, 2, 0, 0},
        // A negative leading coefficient in the small-beta branch: real roots, never NaN.
        {-1, 0, 4, 2, -2, 2},
        {-1, 0, -4, 0, 0, 0},
        {-4, 1e-8, 1, 2, -0.5, 0.5},
        {1, 1e-7, 1e9, 0, 0, 0},
        {1e6, -3e6, 2e6, 2, 1, 2},
    };
    for (const Case& c : cases) {
        // Starting at 0 gives the NaN check at the end defined values even when the solver finds
        // no root.
        double first = 0, second = 0;
        const int count = SolveQuadratic(c.a, c.b, c.c, first, second);
        EXPECT_EQ(count, c.count) << c.a << " " << c.b << " " << c.c;
        // Only as many roots as were counted are compared; the remaining table entries are
        // fillers.
        if (count >= 1) {
            EXPECT_NEAR(first, c.first, 1e-9) << c.a << " " << c.b << " " << c.c;
        }
        if (count == 2) {
            EXPECT_NEAR(second, c.second, 1e-9) << c.a << " " << c.b << " " << c.c;
        }
        EXPECT_FALSE(std::isnan(first) || std::isnan(second));
    }
}
