// The circle helpers of the data module stand-in: the circle through a point with a tangent
// there and a second point, and the clockwise angle between vectors.
#include "Quv_Data/GeometryUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kiv::GeomUtils::GeometryUtils;
using V = kiv::Vec<2, double>;

constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(GeometryUtils, CircleThroughAPointWithATangentAndASecondPoint) {
    struct Case {
        V start, direction, end;
        double radius;
        V centre;
        bool largeArc, clockwise;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, {10, 10}, 10, {0, 10}, false, false},
        {{0, 0}, {2, 0}, {10, -10}, 10, {0, -10}, false, true},     // the direction's length does not matter
        {{0, 0}, {1, 0}, {-10, 10}, 10, {0, 10}, true, false},      // behind the start: past half a circle
        {{5, 5}, {0, 1}, {5 - 8, 5 + 4}, 5, {0, 5}, false, false},  // heading north, turning left
        {{0, 0}, {1, 0}, {100, 1e-3}, 5e6 + 5e-4, {0, 5e6 + 5e-4}, false, false},  // wide, but a circle
    };
    for (const Case& c : cases) {
        double radius = 0;
        V centre;
        bool largeArc = !c.largeArc, clockwise = !c.clockwise;
        ASSERT_TRUE(GeometryUtils::curvePt1DirPt2(c.start, c.direction, c.end, radius, centre, largeArc, clockwise));
        EXPECT_NEAR(radius, c.radius, 1e-12 * c.radius);
        EXPECT_NEAR((centre - c.centre).length(), 0, 1e-12 * c.radius);
        EXPECT_EQ(largeArc, c.largeArc);
        EXPECT_EQ(clockwise, c.clockwise);
        EXPECT_NEAR((c.start - centre).length(), radius, 1e-12 * radius);
        EXPECT_NEAR((c.end - centre).length(), radius, 1e-12 * radius);
    }
    // No circle: the second point on (or all but on) the tangent line or on the start, no
    // direction, not finite.
    const V refused[][3] = {
        {{0, 0}, {1, 0}, {20, 0}}, {{0, 0}, {1, 0}, {-20, 0}}, {{0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {0, 0}, {3, 4}},
        {{0, 0}, {1, 0}, {100, 1e-5}},  // a circle of five million chords: a line
        {{0, 0}, {1, 0}, {kNaN, 4}}, {{kInf, 0}, {1, 0}, {3, 4}}, {{0, 0}, {kInf, 1}, {3, 4}},
    };
    for (const auto& r : refused) {
        double radius = -1;
        V centre(7, 7);
        bool largeArc = true, clockwise = true;
        EXPECT_FALSE(GeometryUtils::curvePt1DirPt2(r[0], r[1], r[2], radius, centre, largeArc, clockwise));
        EXPECT_EQ(radius, -1);
        EXPECT_EQ(centre, V(7, 7));
    }
}

TEST(GeometryUtils, AngleBetweenVectorsIsMeasuredClockwise) {
    struct Case {
        V from, to;
        double angle;
    };
    const Case cases[] = {
        {{1, 0}, {0, -1}, kPi / 2}, {{1, 0}, {0, 1}, 3 * kPi / 2}, {{1, 0}, {-3, 0}, kPi},
        {{2, 2}, {1, 1}, 0},        {{0, 0}, {1, 0}, 0},           {{1, 0}, {0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(GeometryUtils::angleBetweenVec(c.from, c.to), c.angle, 1e-15);
    EXPECT_TRUE(std::isnan(GeometryUtils::angleBetweenVec(V(kNaN, 0), V(1, 0))));
    // With the turn flag of curvePt1DirPt2 the radius times the angle is the length along the turn.
    double radius = 0;
    V centre;
    bool largeArc = false, clockwise = false;
    ASSERT_TRUE(GeometryUtils::curvePt1DirPt2(V(0, 0), V(1, 0), V(10, -10), radius, centre, largeArc, clockwise));
    ASSERT_TRUE(clockwise);
    EXPECT_NEAR(radius * GeometryUtils::angleBetweenVec(V(0, 0) - centre, V(10, -10) - centre), 10 * kPi / 2, 1e-12);
}

} // namespace
