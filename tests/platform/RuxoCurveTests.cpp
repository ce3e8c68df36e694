// Elements of the alignment library stand-in: clothoid positions, derivatives,
// validity, reverse, transform, paths and the held-kind access.
#include "AlignmentTestChains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <typeinfo>

using namespace RuxoAlignmentCDG;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Direction of travel at parameter t in radians, from -pi to pi, with t running from 0 at the
// start to 1 at the end.
double headingOf(const HCurve& c, double t) {
    Point2d d;
    EXPECT_TRUE(c.getTangent(t, d));
    return std::atan2(d.y(), d.x());
}

// The parameter a satisfies a * a = radius * length, and the heading at the end is length / (2 *
// radius). For a = 60 and length 120 the end radius is 3600 / 120 = 30, and the heading is 120 /
// 60 = 2.0.
struct ClothoidCase {
    double a, length;
    Point2d end;
    double heading;
};

// Clothoids from a tangent at the origin heading +x, turning left.
const ClothoidCase kClothoids[] = {
    {100, 100, Point2d(97.52876882003445, 16.37140473757006), 0.5},
    {60, 120, Point2d(80.11162177766020, 59.85742267952528), 2.0},
};

TEST(RuxoSpiral, ClothoidsFromATangentEndWhereTheFresnelIntegralsSay) {
    for (const ClothoidCase& c : kClothoids) {
        const double radius = c.a * c.a / c.length;
        for (bool clockwise : {false, true}) {
            // An infinite start radius means zero curvature, so the spiral leaves the origin as a
            // straight line would.
            const HSpiral spiral(Point2d(0, 0), Point2d(1, 0), kInf, radius, c.length, clockwise);
            ASSERT_TRUE(spiral.isValid());
            EXPECT_NEAR(spiral.getAValue(), c.a, 1e-9);
            EXPECT_DOUBLE_EQ(spiral.getRadiusEnd(), radius);
            const double side = clockwise ? -1 : 1;  // a right turn mirrors y
            EXPECT_NEAR(spiral.getEndPoint().x(), c.end.x(), 1e-9);
            EXPECT_NEAR(spiral.getEndPoint().y(), side * c.end.y(), 1e-9);
            const HCurve curve(spiral);
            EXPECT_NEAR(headingOf(curve, 1.0), side * c.heading, 1e-12);

            HCurve reversed = curve;
            reversed.reverse();
            EXPECT_NEAR(reversed.getStartPoint().x(), c.end.x(), 1e-9);
            EXPECT_NEAR(reversed.getStartPoint().y(), side * c.end.y(), 1e-9);
            EXPECT_NEAR(reversed.getEndPoint().x(), 0, 1e-9);
            EXPECT_NEAR(reversed.getEndPoint().y(), 0, 1e-9);
            // Driven backwards, a left turn becomes a right turn and the two radii change places,
            // while the parameter a stays the same.
            EXPECT_EQ(reversed.getSpiral().isClockwise(), !clockwise);
            EXPECT_DOUBLE_EQ(reversed.getSpiral().getRadiusStart(), radius);
            EXPECT_EQ(reversed.getSpiral().getRadiusEnd(), kInf);
            EXPECT_NEAR(reversed.getSpiral().getAValue(), c.a, 1e-9);
        }
    }
}

// Composite Simpson with many panels: an independent, slow reference.
Point2d simpsonEnd(const Point2d& start, double heading, double k0, double k1, double length) {
    // Simpson's rule works on pairs of panels, so this number must be even.
    const int n = 200000;
    const double h = length / n;
    double sx = 0, sy = 0;
    for (int i = 0; i <= n; ++i) {
        const double s = i * h;
        // Curvature goes linearly from k0 to k1, and the heading is its integral. At s = length
        // the formula gives the start heading plus the mean curvature times the length.
        const double theta = heading + k0 * s + 0.5 * (k1 - k0) / length * s * s;
        // Simpson weights 1, 4, 2, 4, ..., 4, 1; the common factor h / 3 is applied once at the
        // end.
        const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
        sx += w * std::cos(theta);
        sy += w * std::sin(theta);
    }
    return start + Point2d(sx, sy) * (h / 3);
}

TEST(RuxoSpiral, AnyStartAndEndCurvatureAgreesWithAnIndependentQuadrature) {
    // The fixed seed makes each run test the same spirals, so the index printed on a failure
    // identifies the case.
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 20; ++i) {
        const double r0 = 20 + 500 * u(rng), r1 = 20 + 500 * u(rng);
        // Nearly equal radii make almost an arc, for which the parameter a grows without bound.
        // Radii of 200 and 204 differ by about 0.000098 in curvature and are skipped.
        if (std::abs(1 / r0 - 1 / r1) < 1e-4) continue;
        const double length = 10 + 300 * u(rng);
        const bool clockwise = u(rng) < 0.5;
        const Point2d start(1000 * u(rng), -1000 * u(rng));
        const double heading = 6 * u(rng) - 3;
        const HSpiral spiral(start, Point2d(std::cos(heading), std::sin(heading)), r0, r1, length, clockwise);
        ASSERT_TRUE(spiral.isValid());
        // Radii are given as positive numbers and the flag carries the direction. The reference
        // needs signed curvature, with left turns positive.
        const double sign = clockwise ? -1 : 1;
        const Point2d expected = simpsonEnd(start, heading, sign / r0, sign / r1, length);
        // The tolerance grows with the length: a spiral of length 300 may be off by 3e-8.
        EXPECT_LT((spiral.getEndPoint() - expected).length(), 1e-12 * length * 100) << i;
        // General form of the relation for a: its square is the length divided by the change in
        // curvature. From a straight start to radius 100 over length 100, that is 100 / 0.01 =
        // 10000.
        EXPECT_NEAR(spiral.getAValue() * spiral.getAValue(), length / std::abs(1 / r1 - 1 / r0), 1e-6 * length);
    }
}

TEST(HCurve, PointsTangentsAndCurvaturesAgreeWithCentralDifferences) {
    std::mt19937_64 rng(7);
    const ruxo_test::RandomChain chain = ruxo_test::makeRandomChain(rng, 60);
    for (const HCurve& c : chain.alignment.curves()) {
        const double length = c.getLength();
        // The step h is a distance along the curve, while parameters are fractions of it, hence h
        // / length below. That is 0.0001, so both neighbours of every tested t stay within 0 and
        // 1.
        const double h = 1e-4 * length;
        for (double t : {0.1, 0.37, 0.5, 0.9}) {
            Point2d before, after, tangent, tangentBefore, tangentAfter;
            ASSERT_TRUE(c.getPointAtParam(t - h / length, before));
            ASSERT_TRUE(c.getPointAtParam(t + h / length, after));
            ASSERT_TRUE(c.getTangent(t, tangent));
            EXPECT_NEAR(tangent.length(), 1.0, 1e-14);
            // Differentiating the position by distance travelled gives a vector of length one,
            // which can be compared with the unit tangent directly.
            const Point2d difference = (after - before) / (2 * h);
            EXPECT_LT((difference - tangent).length(), 1e-7);
            ASSERT_TRUE(c.getTangent(t - h / length, tangentBefore));
            ASSERT_TRUE(c.getTangent(t + h / length, tangentAfter));
            // Signed angle between the neighbouring tangents. Taking it from cross and dot product
            // avoids the jump by 2 * pi that subtracting two headings could produce.
            const double turning = std::atan2(kiv::cross(tangentBefore, tangentAfter), tangentBefore.dot(tangentAfter));
            double curvature = 0;
            ASSERT_TRUE(c.getCurvature(t, curvature));
            EXPECT_NEAR(turning / (2 * h), curvature, 1e-7);
            if (c.getHCurveType() == kHCurveArc) {
                const double side = c.getArc().isClockwise() ? -1 : 1;
                // Curvature is signed: positive for a left turn, negative for a clockwise one.
                EXPECT_NEAR(curvature, side / c.getArc().getRadius(), 1e-15);
            }
            if (c.getHCurveType() == kHCurveSpiral && c.getSpiral().getRadiusStart() == kInf) {
                const double a = c.getSpiral().getAValue();
                // From a straight start, curvature is the distance travelled over a * a. With a =
                // 100 and length 100, halfway along it is 50 / 10000 = 0.005.
                EXPECT_NEAR(std::abs(curvature), t * length / (a * a), 1e-14);
            }
        }
    }
}

TEST(HCurve, InvalidInputGivesInvalidElements) {
    const Point2d o(0, 0), x(1, 0);
    // Arcs and spirals take a start point, a direction, one or two radii, a length and the
    // clockwise flag. A length of 2 * pi * 10 on radius 10 is a full turn and is refused, as a
    // length of 0 is. A spiral needs two different end radii, so infinity twice and 100 twice both
    // fail.
    const HCurve invalid[] = {
        HLine(o, o),
        HLine(o, Point2d(kNaN, 1)),
        HLine(o, Point2d(kInf, 1)),
        HArc(o, x, 0, 10, false),
        HArc(o, x, -5, 10, false),
        HArc(o, x, kNaN, 10, false),
        HArc(o, x, kInf, 10, false),
        HArc(o, x, 10, 0, false),
        HArc(o, x, 10, 2 * kPi * 10, false),
        HArc(o, Point2d(0, 0), 10, 5, false),
        HSpiral(o, x, kInf, 100, 0, false),
        HSpiral(o, x, kInf, kInf, 10, false),
        HSpiral(o, x, 100, 100, 10, false),
        HSpiral(o, x, kInf, kNaN, 10, false),
        HSpiral(o, x, kInf, -1, 10, false),
        HSpiral(Point2d(kNaN, 0), x, kInf, 100, 10, false),
        HCurve(),
    };
    for (const HCurve& c : invalid) {
        EXPECT_FALSE(c.isValid());
        Point2d p;
        EXPECT_FALSE(c.getPointAtParam(0.5, p));
        EXPECT_FALSE(c.getTangent(0.5, p));
        EXPECT_TRUE(c.path(32).empty());
        HAlignment alignment;
        // A result of 100 or more means the curve was refused, and the alignment must then stay
        // empty.
        EXPECT_GE(alignment.addCurve(c), 100);
        EXPECT_TRUE(alignment.isEmpty());
    }
}

TEST(HCurve, ParametersOutsideTheElementAndNonFinitePointsAnswerFalse) {
    const HCurve arc = HArc(Point2d(0, 0), Point2d(1, 0), 50, 20, false);
    Point2d p;
    // Both ends of the range 0 to 1 are valid parameters, so these values lie just outside it or
    // are not finite.
    for (double t : {-0.01, 1.01, kNaN, kInf}) {
        EXPECT_FALSE(arc.getPointAtParam(t, p));
        EXPECT_FALSE(arc.getTangent(t, p));
    }
    EXPECT_FALSE(arc.getTangent(Point2d(kNaN, 0), p));
    EXPECT_FALSE(arc.isOn(Point2d(kNaN, 0), 1));
}

TEST(RuxoArc, HalfCircleHasTheLengthAndCentreOfItsRadius) {
    // A left turn of radius 50 from the origin heading +x has its centre at (0, 50), passes (50,
    // 50) halfway and ends at (0, 100). Its angle is length / radius = pi.
    const HArc arc(Point2d(0, 0), Point2d(1, 0), 50, 50 * kPi, false);
    ASSERT_TRUE(arc.isValid());
    EXPECT_NEAR(arc.getAngle(), kPi, 1e-15);
    EXPECT_NEAR(arc.getLength(), 50 * kPi, 1e-12);
    EXPECT_NEAR((arc.getCenterPt() - Point2d(0, 50)).length(), 0, 1e-12);
    EXPECT_NEAR((arc.getEndPoint() - Point2d(0, 100)).length(), 0, 1e-12);
    EXPECT_NEAR((arc.getMidPoint() - Point2d(50, 50)).length(), 0, 1e-12);
    EXPECT_TRUE(arc.isOn(Point2d(50, 50), 1e-9));
    EXPECT_FALSE(arc.isOn(Point2d(-50, 50), 1e-3));  // the other half of the circle
    EXPECT_FALSE(arc.isClockwise());

    // For a half circle, centre and ends are the same for both directions, so only the flag
    // decides which half is meant. Clockwise takes the one through (-50, 50).
    const RuxoArc fromCenter = RuxoArc::fromCenter(Point2d(0, 50), Point2d(0, 0), Point2d(0, 100), true);
    EXPECT_TRUE(fromCenter.isClockwise());
    EXPECT_NEAR((fromCenter.getMidPoint() - Point2d(-50, 50)).length(), 0, 1e-12);
}

TEST(HCurve, ReverseTwiceAndTransformThereAndBackAreIdentities) {
    struct Rigid : ITransformer {
        double angle, dx, dy;
        bool mirror;
        Rigid(double a, double x, double y, bool m) : angle(a), dx(x), dy(y), mirror(m) {}
        bool transform(kiv::Vec<2, double>& p) const override {
            // The mirror is applied first, then the rotation, then the shift.
            const double y = mirror ? -p.y() : p.y();
            p = Point2d(std::cos(angle) * p.x() - std::sin(angle) * y + dx,
                        std::sin(angle) * p.x() + std::cos(angle) * y + dy);
            return true;
        }
        bool reverseTransform(kiv::Vec<2, double>& p) const override {
            // Undoes the three steps in opposite order: the shift, then the rotation, and the
            // mirror last.
            const double x = p.x() - dx, y = p.y() - dy;
            p = Point2d(std::cos(angle) * x + std::sin(angle) * y, -std::sin(angle) * x + std::cos(angle) * y);
            if (mirror) p.y() = -p.y();
            return true;
        }
    };
    // Swaps the two directions of another transformer, so that transforming a curve with it undoes
    // the move. It keeps a reference only, so the wrapped object must live at least as long.
    struct Back : ITransformer {
        const ITransformer& forward;
        explicit Back(const ITransformer& f) : forward(f) {}
        bool transform(kiv::Vec<2, double>& p) const override { return forward.reverseTransform(p); }
        bool reverseTransform(kiv::Vec<2, double>& p) const override { return forward.transform(p); }
    };
    struct Refusing : ITransformer {
        bool transform(kiv::Vec<2, double>&) const override { return false; }
        bool reverseTransform(kiv::Vec<2, double>&) const override { return false; }
    };
    std::mt19937_64 rng(11);
    const ruxo_test::RandomChain chain = ruxo_test::makeRandomChain(rng, 30);
    // The second move mirrors, which turns left curves into right ones; the first keeps their
    // side.
    const Rigid moves[] = {Rigid(0.7, 1000, -250, false), Rigid(-2.1, -5, 3, true)};
    for (const HCurve& original : chain.alignment.curves()) {
        HCurve twice = original;
        twice.reverse();
        twice.reverse();
        // Reversing changes the geometry but not the identity, so the id is kept.
        EXPECT_EQ(twice.getGuid(), original.getGuid());
        EXPECT_LT((twice.getStartPoint() - original.getStartPoint()).length(), 1e-9);
        EXPECT_LT((twice.getEndPoint() - original.getEndPoint()).length(), 1e-9);
        EXPECT_LT((twice.getMidPoint() - original.getMidPoint()).length(), 1e-9);

        for (const Rigid& move : moves) {
            HCurve moved = original;
            ASSERT_TRUE(moved.transform(move));
            // The midpoint is compared because the ends alone would not reveal an arc or spiral
            // that bends to the wrong side after mirroring.
            Point2d expectedMid = original.getMidPoint();
            move.transform(expectedMid);
            EXPECT_LT((moved.getMidPoint() - expectedMid).length(), 1e-9);
            EXPECT_NEAR(moved.getLength(), original.getLength(), 1e-9);
            ASSERT_TRUE(moved.transform(Back(move)));
            EXPECT_LT((moved.getStartPoint() - original.getStartPoint()).length(), 1e-9);
            EXPECT_LT((moved.getEndPoint() - original.getEndPoint()).length(), 1e-9);
            EXPECT_LT((moved.getMidPoint() - original.getMidPoint()).length(), 1e-9);
            EXPECT_EQ(moved.getHCurveType(), original.getHCurveType());
        }
        HCurve untouched = original;
        // A transformer that refuses a point makes the whole transformation fail, and the curve
        // must then be unchanged, not partly moved.
        EXPECT_FALSE(untouched.transform(Refusing()));
        EXPECT_TRUE(untouched == original);
    }
}

TEST(HCurve, PathKeepsTheExactEndsAndItsLengthApproachesTheLengthFromBelow) {
    const HCurve curves[] = {
        HArc(Point2d(3, 4), Point2d(0, 1), 50, 120, true),
        HSpiral(Point2d(-7, 2), Point2d(1, 1), 300, 80, 150, false),
        HLine(Point2d(0, 0), Point2d(30, 40)),
    };
    for (const HCurve& c : curves) {
        double previous = 0;
        // Each count is a multiple of the one before, so refining the path should not make it
        // shorter.
        for (int n : {1, 4, 32, 256}) {
            const std::vector<Point2d> path = c.path(n);
            ASSERT_GE(path.size(), 2u);
            EXPECT_TRUE(path.front() == c.getStartPoint());
            EXPECT_TRUE(path.back() == c.getEndPoint());
            double length = 0;
            for (std::size_t i = 1; i < path.size(); ++i) length += (path[i] - path[i - 1]).length();
            // Straight pieces between points of a curve cannot add up to more than the curve
            // itself; the small allowance covers rounding.
            EXPECT_LE(length, c.getLength() + 1e-9);
            EXPECT_GE(length, previous - 1e-9);
            previous = length;
        }
        // A line is exact at any count. For the arc of length 120 and radius 50, 256 equal chords
        // fall short by about 120^3 / (24 * 50^2 * 256^2) = 0.00044, which is within 0.001.
        EXPECT_NEAR(previous, c.getLength(), c.getHCurveType() == kHCurveLine ? 1e-12 : 1e-3);
        EXPECT_EQ(c.path(0).size(), c.path(1).size());                     // n <= 0 is one segment
        EXPECT_LE(c.path(std::numeric_limits<int>::max()).size(), 4097u);  // huge n is clamped
    }
    // A straight line needs only its two ends, even when 32 segments are asked for.
    EXPECT_EQ(curves[2].path(32).size(), 2u);
}

TEST(HCurve, TakingOutTheWrongKindThrowsBadCast) {
    HCurve line = HLine(Point2d(0, 0), Point2d(1, 0));
    EXPECT_NO_THROW(line.getLine());
    // Asking for a kind the curve does not hold throws and gives no default element, so code must
    // look at getHCurveType first. An empty curve throws as well.
    EXPECT_THROW(line.getArc(), std::bad_cast);
    EXPECT_THROW(line.getHSpiral(), std::bad_cast);
    EXPECT_THROW(HCurve().getHLine(), std::bad_cast);
    EXPECT_EQ(HCurve().getHCurveType(), kHCurveNone);
    EXPECT_EQ(line.getHCurveType(), kHCurveLine);
    EXPECT_EQ(HCurve(HArc(Point2d(0, 0), Point2d(1, 0), 5, 1, false)).getHCurveType(), kHCurveArc);
}

TEST(Guid, IdsHaveOneWidthAreUniqueAndReproducibleFromAReservedStart) {
    // The counter is shared by everything that creates ids and cannot be lowered. The start must
    // therefore lie above any number already used in this process, or the exact comparison below
    // fails.
    reserveGuidsFrom(500000000000000ULL);
    const std::string first = newGuid();
    EXPECT_EQ(first, guidForNumber(500000000000000ULL));
    // Creating an element takes one id from the same counter, here the number right after the
    // first.
    const std::string second = HLine(Point2d(0, 0), Point2d(1, 0)).getGuid();
    EXPECT_EQ(second, guidForNumber(500000000000001ULL));
    EXPECT_EQ(first.size(), kGuidLength);
    EXPECT_EQ(guidForNumber(1).size(), kGuidLength);
    EXPECT_EQ(guidForNumber(12).find(guidForNumber(1)), std::string::npos);  // no id inside another
    reserveGuidsFrom(5);  // never lowers the counter
    // The comparison is between strings, so it also needs later ids to sort after earlier ones.
    EXPECT_GT(newGuid(), second);
}

TEST(MathUtils, TolerantComparisons) {
    EXPECT_TRUE(MathUtils::fuzzyEqual(1.0, 1.00005, 1e-4));
    EXPECT_FALSE(MathUtils::fuzzyEqual(1.0, 1.0002, 1e-4));
    // NaN compares as unequal even to itself and under a generous tolerance.
    EXPECT_FALSE(MathUtils::fuzzyEqual(kNaN, kNaN, 1));
    // Points are compared by distance, not by coordinate. Offsets of 0.006 give about 0.0085 and
    // pass, while offsets of 0.008 give about 0.0113 and fail although each is below 0.01.
    EXPECT_TRUE(MathUtils::fuzzyEqual(Point2d(0, 0), Point2d(0.006, 0.006), 0.01));
    EXPECT_FALSE(MathUtils::fuzzyEqual(Point2d(0, 0), Point2d(0.008, 0.008), 0.01));
    EXPECT_TRUE(MathUtils::fuzzyEqual(kiv::Vec<3, double>(1, 2, 3), kiv::Vec<3, double>(1, 2, 3.005), 0.01));
    EXPECT_FALSE(MathUtils::fuzzyEqual(kiv::Vec<3, double>(1, 2, 3), kiv::Vec<3, double>(1, 2, kNaN), 0.01));
    // The tolerance widens the upper bound: 0.00005 is above 0 but within 0.0001 of it, while
    // 0.0002 is not.
    EXPECT_TRUE(MathUtils::fuzzyLessThanEq(0.00005, 0, 1e-4));
    EXPECT_FALSE(MathUtils::fuzzyLessThanEq(0.0002, 0, 1e-4));
    EXPECT_FALSE(MathUtils::fuzzyLessThanEq(kNaN, 0, 1e-4));
    EXPECT_TRUE(MathUtils::fuzzyZero(-0.00009, 1e-4));
    EXPECT_FALSE(MathUtils::fuzzyZero(kNaN, 1e-4));
}

} // namespace
