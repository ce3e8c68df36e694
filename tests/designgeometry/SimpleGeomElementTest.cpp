// The simple geometry element: lines and three-point arcs with their direction, length,
// intersection with a line, point test, reversal, shortening and splitting, and the host's
// three-point circle they rest on.
#include "ActionBindingHandlers/ElementCreation/Base/SimpleGeomElement.h"

#include "Quv_Data/GeometryUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kiv::DesignGeometry::SimpleGeomElement;
using kiv::GeomUtils::GeometryUtils;
using Point = SimpleGeomElement::Point;
using kiv::DesignGeom::DesignGeomElementID;

namespace {

// Comparisons with NaN are false, so a range check has to be written to refuse it rather than let
// it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kDegree = M_PI / 180.0;

// Builds a point from an angle in degrees, counter-clockwise from the x axis: polar(90, 10) is (0,
// 10) up to rounding, so results are compared with a tolerance.
Point polar(double degrees, double radius = 1.0, Point centre = Point(0, 0)) {
    return centre + Point(std::cos(degrees * kDegree), std::sin(degrees * kDegree)) * radius;
}

// The mid point is derived from the ends, and the id differs from the one arcs get, so a test can
// see whether an operation kept it.
SimpleGeomElement line(Point a, Point b) {
    return SimpleGeomElement(kiv::DesignGeom::eDesignGeomElemLine, a, (a + b) * 0.5, b, DesignGeomElementID(3, 7));
}

// An arc on the unit circle (or of `radius`) from `from` degrees over `mid` to `to`.
SimpleGeomElement arc(double from, double mid, double to, double radius = 1.0) {
    // The order of the three angles sets the sense: 0, 45, 90 runs counter-clockwise over a
    // quarter, while 90, -45, 180 runs clockwise over 270 degrees.
    return SimpleGeomElement(kiv::DesignGeom::eDesignGeomElemArc, polar(from, radius), polar(mid, radius),
                             polar(to, radius), DesignGeomElementID(1, 2));
}

void expectNear(const Point& actual, const Point& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// Compares with equality instead of a tolerance, since a refused operation must leave the points
// alone and not recompute them to nearly the same values.
void expectUnchanged(const SimpleGeomElement& element, const SimpleGeomElement& before) {
    EXPECT_EQ(element.getStartPoint(), before.getStartPoint());
    EXPECT_EQ(element.getMidPoint(), before.getMidPoint());
    EXPECT_EQ(element.getEndPoint(), before.getEndPoint());
}

// The arc's sweep in degrees from its three points.
double sweepOf(const SimpleGeomElement& element) {
    // Length over radius gives the sweep in radians, without a sign for the sense: 47.12 / 10 =
    // 4.712, which is 270 degrees. Points without a circle give NaN, which fails a near
    // comparison.
    double radius = 0, s = 0, e = 0, length = 0;
    kiv::Vec<3, double> centre;
    bool large = false, clockwise = false;
    if (!GeometryUtils::curveThreePts(element.getStartPoint(), element.getMidPoint(), element.getEndPoint(), radius,
                                      centre, s, e, length, large, clockwise))
        return kNaN;
    return length / radius / kDegree;
}

} // namespace

TEST(CurveThreePoints, CircleAnglesLengthAndSense) {
    double radius = 0, s = 0, e = 0, length = 0;
    // The outputs start with wrong values, so the checks show that the call writes them, including
    // the zero z of the centre and both flags.
    kiv::Vec<3, double> centre(5, 5, 5);
    bool large = true, clockwise = true;
    ASSERT_TRUE(GeometryUtils::curveThreePts(Point(3, 2), polar(45, 1, Point(2, 2)), Point(2, 3), radius, centre, s, e,
                                             length, large, clockwise));
    EXPECT_NEAR(radius, 1, 1e-12);
    expectNear(Point(centre.x(), centre.y()), Point(2, 2));
    EXPECT_EQ(centre.z(), 0);
    EXPECT_NEAR(s, 0, 1e-12);
    EXPECT_NEAR(e, M_PI / 2, 1e-12);
    EXPECT_NEAR(length, M_PI / 2, 1e-12);
    EXPECT_FALSE(large);
    EXPECT_FALSE(clockwise);

    // Clockwise the long way round: 270 degrees.
    ASSERT_TRUE(GeometryUtils::curveThreePts(polar(90), polar(-45), polar(180), radius, centre, s, e, length, large,
                                             clockwise));
    EXPECT_TRUE(clockwise);
    EXPECT_TRUE(large);
    EXPECT_NEAR(length, 1.5 * M_PI, 1e-12);
    // Start and end are the angles of the points themselves, whatever the sense. The end stays at
    // pi although the clockwise sweep arrives there as -180 degrees; only the length and the flags
    // tell the long way from the short one.
    EXPECT_NEAR(s, M_PI / 2, 1e-12);
    EXPECT_NEAR(e, M_PI, 1e-12);

    // In order: collinear points, start equal to mid, start equal to end, a mid point only 1e-12
    // off the chord, and a coordinate that is no number.
    const Point refused[][3] = {
        {Point(0, 0), Point(1, 1), Point(2, 2)},
        {Point(0, 0), Point(0, 0), Point(2, 2)},
        {Point(0, 0), Point(1, 1), Point(0, 0)},
        {Point(0, 0), Point(1, 1e-12), Point(2, 0)},
        {Point(kNaN, 0), Point(1, 1), Point(2, 0)},
    };
    for (const auto& points : refused) {
        // A marker no circle could have: a refused call must leave the caller's radius as it was.
        radius = -1;
        EXPECT_FALSE(GeometryUtils::curveThreePts(points[0], points[1], points[2], radius, centre, s, e, length, large,
                                                  clockwise));
        EXPECT_EQ(radius, -1);
    }
}

TEST(SimpleGeomElement, LineMeasuresAndPointTest) {
    const SimpleGeomElement element = line(Point(0, 0), Point(10, 0));
    EXPECT_EQ(element.getType(), kiv::DesignGeom::eDesignGeomElemLine);
    EXPECT_EQ(element.getElementId(), DesignGeomElementID(3, 7));
    EXPECT_EQ(element.getLength(), 10);
    EXPECT_EQ(element.getDir(), Point(1, 0));
    struct Case {
        Point p;
        bool on;
    };
    // Both ends belong to the line. On a length of 10, a point 1e-6 to the side or 1e-3 before the
    // start is already off it.
    for (const Case& c : {Case{{5, 0}, true}, Case{{5, 1e-6}, false}, Case{{11, 0}, false}, Case{{0, 0}, true},
                          Case{{10, 0}, true}, Case{{-1e-3, 0}, false}, Case{{kNaN, 0}, false}}) {
        EXPECT_EQ(element.isPointOnElement(c.p), c.on) << c.p.x() << ", " << c.p.y();
    }
    // Far from the origin rounding does not take points off.
    const SimpleGeomElement far = line(Point(1e6, 1e6), Point(1e6 + 3, 1e6 + 7));
    // Near 1e6 neighbouring doubles lie about 1.2e-10 apart, so a fixed tolerance such as 1e-12
    // would be smaller than the rounding of the coordinates.
    EXPECT_TRUE(far.isPointOnElement(Point(1e6 + 1.5, 1e6 + 3.5)));
    EXPECT_TRUE(far.getNearIntersectionFrom(Point(1e6, 1e6 + 3.5), Point(1, 0)).first);
}

TEST(SimpleGeomElement, LineIntersections) {
    const SimpleGeomElement element = line(Point(0, 0), Point(10, 0));
    struct Case {
        Point origin, direction;
        bool on;
        Point at;
    };
    // A crossing beyond the segment is still returned, as (15, 0), with the flag false. A
    // parallel, zero or NaN direction has no crossing and gives (0, 0), so callers must read the
    // flag before the point.
    const Case cases[] = {
        {{5, -5}, {0, 1}, true, {5, 0}},
        {{5, -5}, {1, 0}, false, {0, 0}},
        {{15, -5}, {0, 1}, false, {15, 0}},
        {{5, 5}, {0, 1}, true, {5, 0}},  // behind the origin counts too
        {{5, -5}, {0, 0}, false, {0, 0}},
        {{5, -5}, {kNaN, 1}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        const auto [on, at] = element.getNearIntersectionFrom(c.origin, c.direction);
        EXPECT_EQ(on, c.on);
        expectNear(at, c.at);
    }
    // A vertical segment: the crossing's x may round; it still lies on it.
    const SimpleGeomElement upright = line(Point(0.1, 0), Point(0.1, 10));
    // The direction has length 0.3, so it need not be a unit vector: the crossing is 7.4 / 0.3
    // steps from the origin, a quotient that does not come out exact.
    EXPECT_TRUE(upright.getNearIntersectionFrom(Point(-7.3, 3), Point(0.3, 0)).first);
}

TEST(SimpleGeomElement, LineShortenAndSplit) {
    struct Case {
        const char* name;
        double distance;
        bool atStart;
        bool done;
        Point start, mid, end;
    };
    // The accepted distances run from 0 to the full length, both included, and the mid point
    // follows the ends: 4 off the end leaves 0 to 6 with its middle at 3. Cutting the whole length
    // succeeds and leaves a point at the end that did not move.
    const Case cases[] = {
        {"off the end", 4, false, true, {0, 0}, {3, 0}, {6, 0}},
        {"off the start", 4, true, true, {4, 0}, {7, 0}, {10, 0}},
        {"more than its length", 11, true, false, {0, 0}, {5, 0}, {10, 0}},
        {"negative", -1, false, false, {0, 0}, {5, 0}, {10, 0}},
        {"a hair below nothing, which the segment test would take", -1e-13, false, false, {0, 0}, {5, 0}, {10, 0}},
        {"a hair more than its length", 10 + 1e-13, true, false, {0, 0}, {5, 0}, {10, 0}},
        {"no number", kNaN, true, false, {0, 0}, {5, 0}, {10, 0}},
        {"all of it", 10, true, true, {10, 0}, {10, 0}, {10, 0}},
        {"nothing", 0, false, true, {0, 0}, {5, 0}, {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimpleGeomElement element = line(Point(0, 0), Point(10, 0));
        EXPECT_EQ(element.shorten(c.distance, c.atStart), c.done);
        expectNear(element.getStartPoint(), c.start);
        expectNear(element.getMidPoint(), c.mid);
        expectNear(element.getEndPoint(), c.end);
        EXPECT_EQ(element.getElementId(), DesignGeomElementID(3, 7));
    }

    SimpleGeomElement element = line(Point(0, 0), Point(10, 0));
    SimpleGeomElement rest = element;
    // The element keeps the part before the cut and `rest` receives the part after it, each with a
    // new middle: 0 to 2 around 1, and 2 to 10 around 6.
    ASSERT_TRUE(element.splitAt(Point(2, 0), rest));
    expectNear(element.getEndPoint(), Point(2, 0));
    expectNear(element.getMidPoint(), Point(1, 0));
    expectNear(rest.getStartPoint(), Point(2, 0));
    expectNear(rest.getMidPoint(), Point(6, 0));
    expectNear(rest.getEndPoint(), Point(10, 0));
    const SimpleGeomElement before = element;
    // The element now ends at (2, 0), and (1, 1) lies beside it, so the split must refuse and
    // change nothing.
    EXPECT_FALSE(element.splitAt(Point(1, 1), rest));
    expectUnchanged(element, before);

    // A line without length has no direction, no crossing and nothing to cut.
    SimpleGeomElement point = line(Point(3, 3), Point(3, 3));
    // The direction is a zero vector, not the NaN that dividing by a zero length would give.
    EXPECT_EQ(point.getDir(), Point(0, 0));
    EXPECT_FALSE(point.getNearIntersectionFrom(Point(0, 0), Point(1, 1)).first);
    // Even a distance of 0 is refused here, although a line with length accepts it.
    EXPECT_FALSE(point.shorten(0, true));
}

TEST(SimpleGeomElement, ReverseKeepsTheMidPoint) {
    SimpleGeomElement element = arc(0, 45, 90);
    // Swapping the ends while keeping the mid point leaves the same curve, now run clockwise from
    // 90 to 0 degrees.
    element.reverse();
    expectNear(element.getStartPoint(), polar(90));
    expectNear(element.getEndPoint(), polar(0));
    expectNear(element.getMidPoint(), polar(45));
}

TEST(SimpleGeomElement, QuarterArcShortenedByHalf) {
    SimpleGeomElement element = arc(0, 45, 90);
    EXPECT_NEAR(element.getLength(), M_PI / 2, 1e-12);
    // Half of 90 degrees goes, so the end moves to 45, exactly where the mid point was. The mid
    // point has to move to 22.5, or two of the three points would coincide and no circle could be
    // found.
    ASSERT_TRUE(element.shorten(element.getLength() / 2, false));
    expectNear(element.getStartPoint(), polar(0));
    expectNear(element.getEndPoint(), polar(45));
    expectNear(element.getMidPoint(), polar(22.5));

    SimpleGeomElement fromStart = arc(0, 45, 90);
    ASSERT_TRUE(fromStart.shorten(M_PI / 4, true));
    expectNear(fromStart.getStartPoint(), polar(45));
    expectNear(fromStart.getMidPoint(), polar(67.5));
    expectNear(fromStart.getEndPoint(), polar(90));
}

TEST(SimpleGeomElement, ClockwiseArcOverHalfACircleKeepsItsSide) {
    // Clockwise from 90 degrees over -45 to 180: 270 degrees.
    SimpleGeomElement element = arc(90, -45, 180, 10);
    ASSERT_NEAR(sweepOf(element), 270, 1e-9);
    const double length = element.getLength();
    // A sixth of 270 is 45 degrees, so the end goes back from 180 to -135 and 225 degrees remain.
    // The middle of that sweep is -22.5; the opposite point at 157.5 would describe the short arc
    // instead.
    ASSERT_TRUE(element.shorten(length / 6, false));
    EXPECT_NEAR(sweepOf(element), 225, 1e-9);
    EXPECT_NEAR(element.getLength(), length * 5 / 6, 1e-9);
    expectNear(element.getEndPoint(), polar(-135, 10), 1e-9);
    expectNear(element.getMidPoint(), polar(-22.5, 10), 1e-9);

    // The start moving on a clockwise arc.
    SimpleGeomElement other = arc(90, -45, 180, 10);
    // Trimming the start follows the clockwise sense, so its angle falls from 90 to 45 instead of
    // growing.
    ASSERT_TRUE(other.shorten(length / 6, true));
    EXPECT_NEAR(sweepOf(other), 225, 1e-9);
    expectNear(other.getStartPoint(), polar(45, 10), 1e-9);
}

TEST(SimpleGeomElement, HalfCircleKeepsItsMidPoint) {
    // Counter-clockwise from 0 over 135 to 270; its end cut back to 180 leaves a half circle.
    SimpleGeomElement element = arc(0, 135, 270);
    // With exactly half a circle left, the middle of the chord is the centre and shows no side for
    // the mid point. The old one at 135 stays, and it still lies between 0 and 180, so the arc
    // keeps its side.
    ASSERT_TRUE(element.shorten(element.getLength() / 3, false));
    expectNear(element.getEndPoint(), polar(180));
    expectNear(element.getMidPoint(), polar(135));
    EXPECT_NEAR(sweepOf(element), 180, 1e-9);
}

TEST(SimpleGeomElement, ArcIntersectionsAndPointTest) {
    const SimpleGeomElement element = arc(0, 45, 90);
    struct Case {
        const char* name;
        Point origin, direction;
        bool on;
        Point at;
    };
    // Crossings with the full circle count only if they fall within the sweep. At height 0.5 the
    // circle is met at 30 and 150 degrees, and only 30 is on the arc. Unlike a line, an arc that
    // is passed by returns (0, 0) and not the crossing that lies off it.
    const Case cases[] = {
        {"through the middle from inside", {0, 0}, {1, 1}, true, polar(45)},
        {"from outside, nearest of one", {2, 0.5}, {-1, 0}, true, Point(std::sqrt(0.75), 0.5)},
        {"behind the origin", {0.5, 3}, {0, 1}, true, Point(0.5, std::sqrt(0.75))},
        {"passing the arc by", {-2, -0.5}, {1, 0}, false, {0, 0}},
        {"missing the circle", {0, 5}, {1, 0}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [on, at] = element.getNearIntersectionFrom(c.origin, c.direction);
        EXPECT_EQ(on, c.on);
        expectNear(at, c.at);
    }
    struct OnCase {
        Point p;
        bool on;
    };
    // A point must match both the circle and the sweep: 120 degrees has the right radius but lies
    // past the end, and radius 1.001 has the right angle but lies off the circle. Both ends count
    // as on the arc.
    for (const OnCase& c : {OnCase{polar(30), true}, OnCase{polar(0), true}, OnCase{polar(90), true},
                            OnCase{polar(120), false}, OnCase{polar(30, 1.001), false}, OnCase{{0, 0}, false},
                            OnCase{{kNaN, 1}, false}}) {
        EXPECT_EQ(element.isPointOnElement(c.p), c.on) << c.p.x() << ", " << c.p.y();
    }
    // Clockwise, the range runs the other way round.
    const SimpleGeomElement clockwise = arc(90, 45, 0);
    EXPECT_TRUE(clockwise.isPointOnElement(polar(60)));
    EXPECT_FALSE(clockwise.isPointOnElement(polar(200)));
    EXPECT_TRUE(clockwise.getNearIntersectionFrom(Point(0, 0), Point(1, 1)).first);
}

TEST(SimpleGeomElement, ArcShortenAndSplitRefuseWhatIsNotOnIt) {
    SimpleGeomElement element = arc(0, 45, 90);
    const SimpleGeomElement before = element;
    // The quarter arc is about 1.571 long, so 2.0 is more than there is to cut.
    for (const double distance : {-0.1, 2.0, kNaN}) {
        EXPECT_FALSE(element.shorten(distance, true));
        EXPECT_FALSE(element.shorten(distance, false));
        expectUnchanged(element, before);
    }
    SimpleGeomElement rest = element;
    // The first point is on the circle but outside the sweep; the second is in the right direction
    // but only 0.707 from the centre. Neither element may change, including the one meant to
    // receive the rest.
    EXPECT_FALSE(element.splitAt(polar(180), rest));
    EXPECT_FALSE(element.splitAt(Point(0.5, 0.5), rest));
    expectUnchanged(element, before);
    expectUnchanged(rest, before);

    // The cut at 30 gives sweeps of 30 and 60 degrees with middles at 15 and 60, and together they
    // keep the original length.
    ASSERT_TRUE(element.splitAt(polar(30), rest));
    expectNear(element.getEndPoint(), polar(30));
    expectNear(element.getMidPoint(), polar(15));
    expectNear(rest.getStartPoint(), polar(30));
    expectNear(rest.getMidPoint(), polar(60));
    expectNear(rest.getEndPoint(), polar(90));
    EXPECT_NEAR(element.getLength() + rest.getLength(), M_PI / 2, 1e-12);
}

// A collinear arc has no circle: it refuses. A kind other than line or arc has no shape either,
// but every point counts as on it and a split leaves it as it is.
TEST(SimpleGeomElement, ElementsWithoutAShapeRefuse) {
    const SimpleGeomElement collinear(kiv::DesignGeom::eDesignGeomElemArc, Point(0, 0), Point(1, 0), Point(2, 0),
                                      DesignGeomElementID());
    const SimpleGeomElement spiral(kiv::DesignGeom::eDesignGeomElemSpiral, Point(0, 0), Point(1, 1), Point(2, 0),
                                   DesignGeomElementID());
    const SimpleGeomElement none(kiv::DesignGeom::eDesignGeomElemNone, Point(0, 0), Point(1, 1), Point(2, 0),
                                 DesignGeomElementID());
    // Works on a copy of each shape, so the original stays available for checking that nothing
    // moved.
    for (const SimpleGeomElement& shape : {collinear, spiral, none}) {
        SimpleGeomElement element = shape;
        EXPECT_EQ(element.getLength(), 0);
        EXPECT_FALSE(element.getNearIntersectionFrom(Point(1, -1), Point(0, 1)).first);
        const bool otherKind = shape.getType() != kiv::DesignGeom::eDesignGeomElemArc;
        // The point (1, 0) is the collinear arc's own mid point, yet it is refused because without
        // a circle there is nothing to test against.
        EXPECT_EQ(element.isPointOnElement(Point(1, 0)), otherKind);
        EXPECT_EQ(element.isPointOnElement(Point(7, -3)), otherKind);
        EXPECT_FALSE(element.shorten(0.5, true));
        SimpleGeomElement rest = element;
        // For the other kinds the split reports success although neither element changes, so true
        // does not prove that a cut was made.
        EXPECT_EQ(element.splitAt(Point(1, 0), rest), otherKind);
        expectUnchanged(element, shape);
        expectUnchanged(rest, shape);
        SimpleGeomElement::adjustArcPoints(element, Point(5, 5), true);
        expectUnchanged(element, shape);
    }
    // The direction comes from the start and end alone, (0, 0) to (2, 0); the mid point at (1, 1)
    // plays no part.
    EXPECT_EQ(spiral.getDir(), Point(1, 0));
}

TEST(SimpleGeomElement, AdjustArcPointsMovesTheGivenArc) {
    const SimpleGeomElement caller = line(Point(0, 0), Point(1, 0));
    SimpleGeomElement target = arc(0, 45, 90);
    // Only the arc passed in changes, not the object the call is made through. True moves the end,
    // here beyond the old arc from 90 to 120, and the mid point goes to 60.
    caller.adjustArcPoints(target, polar(120), true);
    expectNear(target.getEndPoint(), polar(120));
    expectNear(target.getMidPoint(), polar(60));
    expectNear(caller.getEndPoint(), Point(1, 0));
    // False moves the start: from -30 to 120 the sweep is 150 degrees, with its middle at 45.
    SimpleGeomElement::adjustArcPoints(target, polar(-30), false);
    expectNear(target.getStartPoint(), polar(-30));
    expectNear(target.getMidPoint(), polar(45));
    const SimpleGeomElement before = target;
    SimpleGeomElement::adjustArcPoints(target, Point(kNaN, 0), true);
    expectUnchanged(target, before);
}
