// Solvers of the alignment library stand-in: seeded random inputs checked for
// G1 joints, trimmed neighbours on their old lines, radii, pass-through points,
// A^2 = R L, and impossible requests that leave every argument untouched.
#include "AlignmentTestChains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace RuxoAlignmentCDG;

namespace {

constexpr double kPi = 3.14159265358979323846;
// std::nan is not constexpr in the standard library, so this one is a plain const. NaN compares
// false with everything, so a bare "radius <= 0" guard would let it through; the failure cases
// below use it to ask for an explicit check.
const double kNaN = std::nan("");

Point2d unitAt(double angle) { return Point2d(std::cos(angle), std::sin(angle)); }

// Gap and heading jump between the end of a and the start of b.
void expectG1(const RuxoCurve& a, const RuxoCurve& b) {
    // The gap is checked on the coordinates of both ends, so the joint has to close in position as
    // well as in heading.
    EXPECT_LT((a.getEndPoint() - b.getStartPoint()).length(), 1e-9);
    const Point2d t = a.getEndDirection(), u = b.getStartDirection();
    // atan2 of cross and dot gives the signed turn from t to u. The cross product alone would be
    // zero for two opposite headings too; here they give pi and the check fails.
    EXPECT_LT(std::abs(std::atan2(kiv::cross(t, u), t.dot(u))), 1e-9);
}

// The trimmed line keeps its direction and lies on the old line's run.
void expectOnOldLine(const RuxoLine& trimmed, const RuxoLine& old) {
    const Point2d d = old.getDirection();
    // A dot product of 1 between unit directions means the same heading. A line that was trimmed
    // past its other end and so flipped would give -1.
    EXPECT_NEAR(trimmed.getDirection().dot(d), 1.0, 1e-12);
    // With a unit direction the cross product is the perpendicular distance to the infinite line
    // through the old one. The old ends are not limits here, so a solver may lengthen a line as
    // well as shorten it.
    EXPECT_NEAR(kiv::cross(d, trimmed.getStartPoint() - old.getStartPoint()), 0, 1e-9);
    EXPECT_NEAR(kiv::cross(d, trimmed.getEndPoint() - old.getStartPoint()), 0, 1e-9);
}

// Two directed lines: "in" ends at the shared vertex and "out" starts there, so travel runs from
// in to out.
struct Corner {
    HLine in, out;
};

// Two long lines meeting at a random vertex with a turn between 10 and 170 degrees.
Corner randomCorner(std::mt19937_64& rng) {
    // Every draw comes from the caller's generator. Adding, removing or reordering a draw changes
    // all later inputs of the same seeded test, and with them the counts some tests ask for.
    std::uniform_real_distribution<double> u(0, 1);
    const Point2d vertex(2000 * u(rng) - 1000, 2000 * u(rng) - 1000);
    const double heading = 2 * kPi * u(rng);
    // The size of the turn runs from 0.17 to 2.97 radians, which keeps it clear of 0 and pi, where
    // the lines would be parallel and no finite fillet would exist. A positive sign turns left, a
    // negative one right.
    const double turn = (u(rng) < 0.5 ? -1 : 1) * (0.17 + 2.8 * u(rng));
    // Both lines are between 500 and 1000 long. The shorter one limits the fillet, since an arc of
    // radius R uses up R * tan(turn / 2) of each line, measured from the vertex.
    return {HLine(vertex - unitAt(heading) * (500 + 500 * u(rng)), vertex),
            HLine(vertex, vertex + unitAt(heading + turn) * (500 + 500 * u(rng)))};
}

// Runs the arc factories on random points and checks each result against the quantities that were
// asked for, then asks for arcs that cannot exist and expects an invalid one back instead of a
// status code.
TEST(HSolver, MadeArcsHaveTheAskedShape) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 100; ++i) {
        const Point2d a(100 * u(rng), 100 * u(rng)), b(100 * u(rng), 100 * u(rng)), c(100 * u(rng), 100 * u(rng));
        const HArc three = HSolver::makeArc(a, b, c);
        // The cross product is twice the area of the triangle. Below 1 the points are nearly in
        // line, the radius grows huge and absolute tolerances of 1e-9 lose their meaning. The skip
        // also leaves out the other factories for this round.
        if (std::abs(kiv::cross(b - a, c - a)) < 1) continue;
        ASSERT_TRUE(three.isValid());
        const Point2d centre = three.getCenterPt();
        // Equal distances from the centre prove only that the circle is right. The isOn and end
        // point checks that follow are about the arc on it, which has to pass b and stop at c.
        EXPECT_NEAR((a - centre).length(), three.getRadius(), 1e-9);
        EXPECT_NEAR((b - centre).length(), three.getRadius(), 1e-9);
        EXPECT_NEAR((c - centre).length(), three.getRadius(), 1e-9);
        EXPECT_TRUE(three.isOn(b, 1e-9));
        EXPECT_LT((three.getEndPoint() - c).length(), 1e-9);

        // Half the chord is the smallest radius that can join two points, so the factor starts at
        // 1. For a chord of 10 the radius falls between 5 and 20.
        const double radius = 0.5 * (c - a).length() * (1 + 3 * u(rng));
        // For a given chord and radius there are four arcs: either sense of rotation, each with a
        // sweep below or above pi. The loops ask for all four, and the checks on sense and sweep
        // tell them apart.
        for (bool clockwise : {false, true}) {
            for (bool larger : {false, true}) {
                const HArc two = HSolver::makeArc_By2PtAndRadius(a, c, radius, clockwise, larger);
                ASSERT_TRUE(two.isValid());
                EXPECT_NEAR(two.getRadius(), radius, 1e-9);
                EXPECT_LT((two.getEndPoint() - c).length(), 1e-9);
                EXPECT_EQ(two.isClockwise(), clockwise);
                EXPECT_EQ(two.getAngle() > kPi, larger);
            }
        }
        const Point2d direction = unitAt(2 * kPi * u(rng));
        const HArc tangent = HSolver::makeArc_ByPt1DirAndPt2(a, direction, c);
        // This factory may refuse a random target, so only a valid arc is checked. A refusal that
        // must happen is tested after the loop.
        if (tangent.isValid()) {
            EXPECT_LT((tangent.getEndPoint() - c).length(), 1e-9);
            EXPECT_NEAR(tangent.getStartDirection().dot(direction), 1, 1e-12);
        }
        // A length of half the radius is a sweep of 0.5 radians, whatever the radius.
        const HArc byLength = HSolver::makeArc_ByPt1DirRadiusAndLength(a, direction, radius, 0.5 * radius, true);
        EXPECT_NEAR(byLength.getLength(), 0.5 * radius, 1e-12);
        EXPECT_NEAR(byLength.getRadius(), radius, 1e-12);
    }
    EXPECT_FALSE(HSolver::makeArc(Point2d(0, 0), Point2d(1, 1), Point2d(2, 2)).isValid());
    // The points are 10 apart, so a radius of at least 5 is needed and 4.9 just misses.
    EXPECT_FALSE(HSolver::makeArc_By2PtAndRadius(Point2d(0, 0), Point2d(10, 0), 4.9, false, false).isValid());
    EXPECT_FALSE(HSolver::makeArc_By2PtAndRadius(Point2d(0, 0), Point2d(10, 0), kNaN, false, false).isValid());
    // The target lies on the start tangent. Only a straight line reaches it, and that would be an
    // arc of infinite radius.
    EXPECT_FALSE(HSolver::makeArc_ByPt1DirAndPt2(Point2d(0, 0), Point2d(1, 0), Point2d(5, 0)).isValid());
}

// Builds single spirals from a start point and heading to a target, both from straight to curved
// and from curved to straight.
TEST(HSolver, SpiralsFromADirectionReachThePoint) {
    std::mt19937_64 rng(37);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 50; ++i) {
        const Point2d start(100 * u(rng), 100 * u(rng));
        const Point2d direction = unitAt(2 * kPi * u(rng));
        const double side = u(rng) < 0.5 ? -1 : 1;
        // The target lies 50 to 100 ahead and 5 to 25 to one side. Staying off the tangent and in
        // front of the start keeps every request solvable, which is why the validity check in the
        // loop is an ASSERT.
        const Point2d target = start + direction * (50 + 50 * u(rng)) +
                               Point2d(-direction.y(), direction.x()) * (side * (5 + 20 * u(rng)));
        for (bool fromTangent : {true, false}) {
            const HSpiral spiral = HSolver::makeSpiral_ByPt1DirAndPt2(start, direction, target, fromTangent);
            ASSERT_TRUE(spiral.isValid());
            EXPECT_LT((spiral.getEndPoint() - target).length(), 1e-9);
            EXPECT_NEAR(spiral.getStartDirection().dot(direction), 1, 1e-12);
            // The sideways vector is the left normal, so side = 1 puts the target on the left and
            // needs a counterclockwise spiral, and side = -1 a clockwise one.
            EXPECT_EQ(spiral.isClockwise(), side < 0);
            // A spiral from the tangent is straight at its start and has its finite radius at the
            // end; the other kind is the reverse. A^2 = R L holds with the radius of the curved
            // end, so that one is picked.
            const double radius = fromTangent ? spiral.getRadiusEnd() : spiral.getRadiusStart();
            // Dividing by the radius shows what the tolerance means: A^2 / R may differ from the
            // length by 1e-6, whatever the size of the radius.
            EXPECT_NEAR(spiral.getAValue() * spiral.getAValue(), radius * spiral.getLength(), 1e-6 * radius);
        }
    }
    // Two targets with no solution: one on the start tangent, where nothing has to bend, and one
    // behind the start.
    EXPECT_FALSE(HSolver::makeSpiral_ByPt1DirAndPt2(Point2d(0, 0), Point2d(1, 0), Point2d(9, 0), true).isValid());
    EXPECT_FALSE(HSolver::makeSpiral_ByPt1DirAndPt2(Point2d(0, 0), Point2d(1, 0), Point2d(-9, 1), true).isValid());
}

// Takes one random corner through three solvers in turn: by radius, by a point on the arc just
// found, and with a spiral on either side. Each solver trims its line arguments in place, so each
// stage starts from fresh copies of the corner.
TEST(HSolver, ArcsBetweenLinesAreTangentAndTrimTheLines) {
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 200; ++i) {
        const Corner corner = randomCorner(rng);
        HLine in = corner.in, out = corner.out;
        HArc arc;
        // The radius stays between 5 and 95 percent of the largest that fits, so the solver has no
        // reason to refuse and success is asserted.
        const double radius = CurveUtils::getMaxRadiusOfArcBetweenCurves(in, out) * (0.05 + 0.9 * u(rng));
        ASSERT_EQ(HSolver::solveArc_BetweenLinesByRadius(in, out, radius, false, arc), kSuccess) << i;
        EXPECT_NEAR(arc.getRadius(), radius, 1e-9);
        expectG1(in, arc);
        expectG1(arc, out);
        expectOnOldLine(in, corner.in);
        expectOnOldLine(out, corner.out);
        EXPECT_EQ(in.getGuid(), corner.in.getGuid());  // trimmed in place

        // Through a point on that arc the same arc comes back.
        HLine in2 = corner.in, out2 = corner.out;
        HArc through;
        ASSERT_EQ(HSolver::solveArc_BetweenLinesByPoint(in2, out2, arc.getMidPoint(), false, through), kSuccess) << i;
        EXPECT_TRUE(through.isOn(arc.getMidPoint(), 1e-9));
        // Two circles tangent to both lines pass through this point: a larger one with the point
        // on its side towards the vertex, and a smaller one with it on the far side. The fillet is
        // the larger, so comparing radii shows that the right one was chosen.
        EXPECT_NEAR(through.getRadius(), radius, 1e-6);
        expectG1(in2, through);
        expectG1(through, out2);

        // Spiral, arc, spiral: A^2 = R L and the asked radius.
        HLine in3 = corner.in, out3 = corner.out;
        HSpiral s1, s2;
        HArc middle;
        // A spiral of length L that ends at radius R turns by L / (2 R). When both spirals
        // together turn more than the corner does, no room is left for the arc, so small radii or
        // shallow corners can be refused here.
        const double l1 = 5 + 20 * u(rng), l2 = 5 + 20 * u(rng);
        const StatusCode scs =
            HSolver::solveSCS_BetweenLinesByRadiusSpLen(in3, out3, radius, l1, l2, s1, middle, s2, false);
        if (scs != kSuccess) {
            // A refusal is allowed but has to be a failure code, which these tests take to be 100
            // or more. The outputs are not looked at after one.
            EXPECT_GE(scs, 100);
            continue;
        }
        EXPECT_NEAR(middle.getRadius(), radius, 1e-9);
        // The length used here is the one asked for, not the spiral's own, so this also shows that
        // the solver kept the requested length.
        EXPECT_NEAR(s1.getAValue() * s1.getAValue(), radius * l1, 1e-6 * radius);
        EXPECT_NEAR(s2.getAValue() * s2.getAValue(), radius * l2, 1e-6 * radius);
        expectG1(in3, s1);
        expectG1(s1, middle);
        expectG1(middle, s2);
        expectG1(s2, out3);
        expectOnOldLine(in3, corner.in);
        expectOnOldLine(out3, corner.out);
    }
}

// Covers two solvers that continue an existing element to a point: an arc after a line, and a line
// after an arc. The first may fail on random input, the second must not.
TEST(HSolver, ArcsAndLinesAfterAnElementPassThroughThePoint) {
    std::mt19937_64 rng(43);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 200; ++i) {
        const Point2d start(100 * u(rng), 100 * u(rng));
        const Point2d direction = unitAt(2 * kPi * u(rng));
        const HLine original(start, start + direction * 100);
        const Point2d normal(-direction.y(), direction.x());
        // The point lies between 10 behind and 20 beyond the line's end and up to 20 to either
        // side. Some of these cannot be reached with the given radius, so both outcomes are
        // checked.
        const Point2d point = original.getEndPoint() + direction * (30 * u(rng) - 10) + normal * (40 * u(rng) - 20);
        const double radius = 25 + 50 * u(rng);
        HLine line = original;
        HArc arc;
        const StatusCode status = HSolver::solveArc_PostLineByRadiusAndPt(line, radius, point, false, arc);
        if (status == kSuccess) {
            expectG1(line, arc);
            expectOnOldLine(line, original);
            EXPECT_NEAR(arc.getRadius(), radius, 1e-9);
            EXPECT_LT((arc.getEndPoint() - point).length(), 1e-9);
            // With the flag false the arc has to be the one that sweeps less than pi, even where a
            // longer arc of the same radius also passes through the point.
            EXPECT_LT(arc.getAngle(), kPi);
        } else {
            EXPECT_GE(status, 100);
            // After a refusal the line must equal the original as a whole curve; a partly trimmed
            // line would fail here.
            EXPECT_TRUE(HCurve(line) == HCurve(original));
        }

        // The length is 0.2 to 1.2 times the radius, so the sweep is 0.2 to 1.2 radians.
        HArc curve(start, direction, radius, radius * (0.2 + u(rng)), u(rng) < 0.5);
        const HArc before = curve;
        // At 1.1 to 2.1 radii from the centre the point is always outside the circle, so a tangent
        // exists at any bearing. Of the two tangents from such a point only one leaves in the
        // arc's direction of travel.
        const Point2d outside = curve.getCenterPt() + unitAt(2 * kPi * u(rng)) * (radius * (1.1 + u(rng)));
        HLine tangent;
        ASSERT_EQ(HSolver::solveLine_PostArcByPt(curve, outside, tangent), kSuccess);
        expectG1(curve, tangent);
        EXPECT_LT((tangent.getEndPoint() - outside).length(), 1e-9);
        EXPECT_LT((curve.getCenterPt() - before.getCenterPt()).length(), 1e-9);  // the arc keeps its circle
        // The arc's end moves to the tangent point, which may shorten or lengthen it. Its start
        // must not move at all, hence the exact comparison.
        EXPECT_TRUE(curve.getStartPoint() == before.getStartPoint());
    }
}

// Each request here has no answer. The solvers have to return a failure code, and the copies taken
// beforehand show that the arguments kept their values.
TEST(HSolver, ImpossibleRequestsFailAndTouchNothing) {
    const HLine in(Point2d(0, 0), Point2d(100, 0));
    const HLine right(Point2d(100, 0), Point2d(100, 100));
    const HLine straight(Point2d(100, 0), Point2d(200, 0));
    // Runs back over the first line, a half turn on the same axis, so the two lines have no single
    // crossing point.
    const HLine back(Point2d(100, 0), Point2d(0, 0));
    struct Case {
        const char* name;
        HLine second;
        double radius;
    };
    const Case cases[] = {
        {"radius too large", right, 150},
        {"parallel", straight, 10},
        {"coincident, reversed", back, 10},
        {"NaN radius", right, kNaN},
        {"zero radius", right, 0},
        {"negative radius", right, -5},
    };
    for (const Case& c : cases) {
        HLine a = in, b = c.second;
        HArc arc;
        // The output arc is compared as well, so a solver may write its result only once it is
        // sure of success.
        const HArc untouched = arc;
        EXPECT_GE(HSolver::solveArc_BetweenLinesByRadius(a, b, c.radius, false, arc), 100) << c.name;
        EXPECT_TRUE(HCurve(a) == HCurve(in)) << c.name;
        EXPECT_TRUE(HCurve(b) == HCurve(c.second)) << c.name;
        EXPECT_TRUE(HCurve(arc) == HCurve(untouched)) << c.name;
        HSpiral s1, s2;
        // Uses the same a and b again, which still hold the original lines because the call before
        // had to leave them alone.
        EXPECT_GE(HSolver::solveSCS_BetweenLinesByRadiusSpLen(a, b, c.radius, 10, 10, s1, arc, s2, false), 100);
        EXPECT_TRUE(HCurve(a) == HCurve(in)) << c.name;
    }
    // Spirals longer than the turn allows.
    HLine a = in, b = right;
    HSpiral s1, s2;
    HArc arc;
    // Each spiral turns by 20 / (2 * 10) = 1 radian. Together that is 2, more than the corner's pi
    // / 2 of about 1.57. This case asks for one particular code, not just any failure.
    EXPECT_EQ(HSolver::solveSCS_BetweenLinesByRadiusSpLen(a, b, 10, 20, 20, s1, arc, s2, false), kRadiusTooLarge);
    EXPECT_GE(HSolver::solveSCS_BetweenLinesByRadiusSpLen(a, b, 10, kNaN, 1, s1, arc, s2, false), 100);
    // A point inside the arc's circle has no tangent line.
    HArc circle(Point2d(0, 0), Point2d(1, 0), 50, 20, false);
    const HArc circleBefore = circle;
    HLine line;
    // The arc starts at (0, 0) heading along x and turns left, so its centre is (0, 50). The point
    // is 10 from it, well inside the radius of 50.
    EXPECT_GE(HSolver::solveLine_PostArcByPt(circle, circle.getCenterPt() + Point2d(10, 0), line), 100);
    EXPECT_TRUE(HCurve(circle) == HCurve(circleBefore));
    // A point behind the vertex lies outside the turn.
    EXPECT_GE(HSolver::solveArc_BetweenLinesByPoint(a, b, Point2d(150, -50), false, arc), 100);
}

// Ties getMaxRadiusOfArcBetweenCurves to the solver: the value it returns must be accepted as it
// stands, and one slightly larger must be refused. The two have to agree on tolerances, so a
// change to either can break this test.
TEST(CurveUtils, MaxRadiusOfAnArcBetweenTwoLinesFitsAndNothingLargerDoes) {
    std::mt19937_64 rng(47);
    for (int i = 0; i < 100; ++i) {
        const Corner corner = randomCorner(rng);
        const double largest = CurveUtils::getMaxRadiusOfArcBetweenCurves(corner.in, corner.out);
        ASSERT_GT(largest, 0);
        HLine a = corner.in, b = corner.out;
        HArc arc;
        EXPECT_EQ(HSolver::solveArc_BetweenLinesByRadius(a, b, largest, false, arc), kSuccess) << i;
        // The successful call trimmed both lines, so they are restored before the next request.
        a = corner.in;
        b = corner.out;
        // At the limit the arc uses up the whole of the shorter line, 500 to 1000 long. A radius
        // larger by 1e-6 of itself needs 0.0005 to 0.001 more, far above rounding error.
        EXPECT_GE(HSolver::solveArc_BetweenLinesByRadius(a, b, largest * (1 + 1e-6), false, arc), 100) << i;
    }
    const HLine in(Point2d(0, 0), Point2d(1, 0));
    // The second line continues the first without a turn. Zero or less is how the function says
    // that no arc fits.
    EXPECT_LE(CurveUtils::getMaxRadiusOfArcBetweenCurves(in, HLine(Point2d(1, 0), Point2d(2, 0))), 0);
    // An arc already tangent at the line's end leaves only a zero-length fit.
    EXPECT_LE(CurveUtils::getMaxRadiusOfArcBetweenCurves(in, HArc(Point2d(1, 0), Point2d(1, 0), 5, 1, false)), 0);
    {
        RuxoLine line = in;
        RuxoArc arc = HArc(Point2d(1, 0), Point2d(1, 0), 5, 1, false), fitted;
        // The solver has to agree with the limit just checked for the same line and arc, and must
        // not return an arc of zero length as a success.
        EXPECT_GE(HSolver::solveArc_BetweenLineAndArcByRadius(line, arc, 100, false, fitted), 100);
        EXPECT_FALSE(fitted.isValid());
    }
    // A default-constructed curve holds no geometry to fit against, so it has to give the "no arc"
    // answer as well.
    EXPECT_LE(CurveUtils::getMaxRadiusOfArcBetweenCurves(HCurve(), in), 0);
}

} // namespace

namespace {

// Edits the arc in a line, arc, line alignment and checks three things: the edited chain, the
// untouched input, and a change record that turns a copy of the input into the same result.
TEST(ArcEditor, SetRadiusRefitsBetweenTheLinesAndItsRecordReplaysTheEdit) {
    std::mt19937_64 rng(53);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 50; ++i) {
        const Corner corner = randomCorner(rng);
        HLine in = corner.in, out = corner.out;
        HArc arc;
        const double largest = CurveUtils::getMaxRadiusOfArcBetweenCurves(in, out);
        // The first arc has 0.3 of the largest radius. A later radius below that makes the
        // neighbours longer and one above it makes them shorter, so the edit has to work in both
        // directions.
        ASSERT_EQ(HSolver::solveArc_BetweenLinesByRadius(in, out, largest * 0.3, false, arc), kSuccess);
        HAlignment alignment;
        for (const HCurve& c : {HCurve(in), HCurve(arc), HCurve(out)}) ASSERT_EQ(alignment.addCurve(c), kSuccess);
        const HAlignment before = alignment;
        HAlignment result;
        ChangeInfo::CurveChangeInfo<HCurve> change;
        // The limit was measured before trimming and still holds, because trimming moves neither
        // the vertex nor the far ends of the lines.
        const double radius = largest * (0.05 + 0.9 * u(rng));
        ASSERT_EQ(ArcEditor::setRadius(alignment, arc.getGuid(), radius, result, change), kSuccess);
        EXPECT_EQ(alignment.curves(), before.curves());  // the input stays as it was
        HCurve edited;
        ASSERT_TRUE(result.getCurve(arc.getGuid(), edited));
        EXPECT_NEAR(edited.getArc().getRadius(), radius, 1e-9);
        // Compares each element with the next. Writing k + 1 < size avoids size - 1, which would
        // wrap around to a huge number if the list were empty.
        for (std::size_t k = 0; k + 1 < result.curves().size(); ++k)
            EXPECT_TRUE(CurveUtils::areCurvesTangential(result.curves()[k], result.curves()[k + 1], 1e-9));
        HAlignment replay = alignment;
        ASSERT_EQ(CurveUtils::updateHAlignment(change, replay), kSuccess);
        // The replayed chain must equal the result exactly, with no tolerance, so the record has
        // to carry the final curves and not values to be solved again.
        EXPECT_EQ(replay.curves(), result.curves());

        // Impossible radii and unknown ids change nothing.
        HAlignment untouched;
        ChangeInfo::CurveChangeInfo<HCurve> none;
        // untouched and none are passed to every refused call in this round, so the two isEmpty
        // checks at the end cover all of them.
        for (double bad : {largest * 1.5, 0.0, -1.0, kNaN})
            EXPECT_GE(ArcEditor::setRadius(alignment, arc.getGuid(), bad, untouched, none), 100);
        // The id belongs to a line in the alignment, so finding the element is not enough; it also
        // has to be an arc.
        EXPECT_GE(ArcEditor::setRadius(alignment, in.getGuid(), radius, untouched, none), 100);
        EXPECT_GE(ArcEditor::setRadius(alignment, "", radius, untouched, none), 100);
        EXPECT_TRUE(untouched.isEmpty());
        EXPECT_TRUE(none.isEmpty());
    }
}

} // namespace

namespace {

// Covers an arc after an arc and a spiral after a line. Random requests may be refused, so each
// outcome has its own checks, followed by fixed requests that must fail.
TEST(HSolver, ElementsAfterAnArcOrLineReachThePointTangentially) {
    std::mt19937_64 rng(54);
    std::uniform_real_distribution<double> u(0, 1);
    // Counts of solved requests. Without the minimum asked for after the loop, a solver that
    // refused everything would pass.
    int arcs = 0, spirals = 0;
    for (int i = 0; i < 200; ++i) {
        const bool clockwise = u(rng) < 0.5;
        const RuxoArc old(Point2d(200 * u(rng), 200 * u(rng)), unitAt(2 * kPi * u(rng)), 50 + 150 * u(rng),
                          100 * (0.3 + u(rng)), clockwise);
        const Point2d t = old.getEndDirection(), n(-t.y(), t.x());
        // The point is 20 to 100 ahead of the arc's end and up to 60 to either side, so the new
        // arc may turn with the old one or against it.
        const Point2d point = old.getEndPoint() + t * (20 + 80 * u(rng)) + n * (120 * u(rng) - 60);
        const double radius = 20 + 300 * u(rng);
        RuxoArc arc = old, fitted;
        const StatusCode status = HSolver::solveArc_PostArcByRadiusAndPt(arc, radius, point, false, fitted);
        if (isFailure(status)) {
            EXPECT_EQ(arc.geometry().start, old.geometry().start);
            EXPECT_EQ(arc.getLength(), old.getLength());
            EXPECT_FALSE(fitted.isValid());
        } else {
            ++arcs;
            expectG1(arc, fitted);
            // Start, centre and radius together pin the old arc down, so its end is the only thing
            // that may have moved.
            EXPECT_LT((arc.getStartPoint() - old.getStartPoint()).length(), 1e-9);
            EXPECT_LT((arc.getCenterPt() - old.getCenterPt()).length(), 1e-9);
            EXPECT_NEAR(arc.getRadius(), old.getRadius(), 1e-9);
            EXPECT_NEAR(fitted.getRadius(), radius, 1e-9);
            EXPECT_LT((fitted.getEndPoint() - point).length(), 1e-9);
        }

        // The end is offset by 400 and the two random points are at most about 141 apart, so the
        // line is at least 258 long and leaves room to move its end back.
        const HLine oldLine(Point2d(100 * u(rng), 100 * u(rng)), Point2d(100 * u(rng), 100 * u(rng)) + unitAt(u(rng)) * 400);
        const Point2d d = oldLine.getDirection(), m(-d.y(), d.x());
        const Point2d target = oldLine.getEndPoint() + d * (50 * u(rng)) + m * (30 * u(rng) - 15);
        RuxoLine line = oldLine;
        RuxoSpiral spiral;
        const double spiralRadius = 30 + 200 * u(rng);
        if (isFailure(HSolver::solveSpiral_PostLineByPtAndRadius(line, target, spiralRadius, spiral))) {
            EXPECT_EQ(line.getEndPoint(), oldLine.getEndPoint());
            EXPECT_FALSE(spiral.isValid());
            // Skips only the spiral checks below; the arc part of this round is already done.
            continue;
        }
        ++spirals;
        expectG1(line, spiral);
        expectOnOldLine(line, oldLine);
        EXPECT_LT((spiral.getEndPoint() - target).length(), 1e-9);
        // The spiral leaves the line straight and has its finite radius at the target, so this is
        // the radius that was asked for.
        EXPECT_NEAR(spiral.getRadiusEnd(), spiralRadius, 1e-9 * spiralRadius);
        EXPECT_NEAR(spiral.getAValue() * spiral.getAValue(), spiralRadius * spiral.getLength(), 1e-6 * spiralRadius);
    }
    EXPECT_GT(arcs, 100);
    EXPECT_GT(spirals, 100);

    // Impossible requests touch nothing.
    const RuxoArc old(Point2d(0, 0), Point2d(1, 0), 100, 50, false);
    const HLine oldLine(Point2d(0, 0), Point2d(100, 0));
    for (double bad : {0.0, -5.0, kNaN}) {
        RuxoArc arc = old, fitted;
        EXPECT_GE(HSolver::solveArc_PostArcByRadiusAndPt(arc, bad, Point2d(80, 40), false, fitted), 100);
        RuxoLine line = oldLine;
        RuxoSpiral spiral;
        EXPECT_GE(HSolver::solveSpiral_PostLineByPtAndRadius(line, Point2d(120, 10), bad, spiral), 100);
        EXPECT_EQ(line.getEndPoint(), oldLine.getEndPoint());
        EXPECT_FALSE(spiral.isValid() || fitted.isValid());
        EXPECT_EQ(arc.getLength(), old.getLength());
    }
    RuxoLine line = oldLine;
    RuxoSpiral spiral;
    // Far off to the side: a spiral ending with this small radius never reaches it.
    EXPECT_GE(HSolver::solveSpiral_PostLineByPtAndRadius(line, Point2d(120, 5000), 10, spiral), 100);
    // The target lies on the line's own extension, while a spiral tangent to the line bends away
    // from it.
    EXPECT_GE(HSolver::solveSpiral_PostLineByPtAndRadius(line, Point2d(120, 0), 10, spiral), 100);
    RuxoArc arc = old, fitted;
    // A compound curve with the old radius would run on the old circle.
    const Point2d onLeft = old.getEndPoint() + old.getEndDirection() * 30 +
                           Point2d(-old.getEndDirection().y(), old.getEndDirection().x()) * 5;
    EXPECT_GE(HSolver::solveArc_PostArcByRadiusAndPt(arc, 100, onLeft, false, fitted), 100);
    EXPECT_EQ(line.getEndPoint(), oldLine.getEndPoint());
    EXPECT_EQ(arc.getLength(), old.getLength());
    EXPECT_FALSE(spiral.isValid() || fitted.isValid());
}

} // namespace

namespace {

// Joins a start point and heading to a target with a spiral that runs into an arc of given radius.
// Nothing is trimmed; the two outputs are all the solver may write, and on failure both must stay
// invalid.
TEST(HSolver, SpiralThenArcFromADirectionReachesThePoint) {
    std::mt19937_64 rng(55);
    std::uniform_real_distribution<double> u(0, 1);
    int solved = 0;
    for (int i = 0; i < 200; ++i) {
        const Point2d start(200 * u(rng), 200 * u(rng)), direction = unitAt(2 * kPi * u(rng));
        const Point2d n(-direction.y(), direction.x());
        const Point2d point = start + direction * (50 + 200 * u(rng)) + n * (200 * u(rng) - 100);
        const double radius = 30 + 300 * u(rng);
        RuxoSpiral spiral;
        RuxoArc arc;
        if (isFailure(HSolver::solveSpiralArc_ByPt1DirPt2AndRadius(start, direction, point, radius, spiral, arc))) {
            EXPECT_FALSE(spiral.isValid() || arc.isValid());
            continue;
        }
        ++solved;
        EXPECT_LT((spiral.getStartPoint() - start).length(), 1e-9);
        // Position and heading at the start are both given, so they are checked apart from the
        // joint between the two elements.
        EXPECT_NEAR(spiral.getStartDirection().dot(direction), 1, 1e-12);
        expectG1(spiral, arc);
        EXPECT_NEAR(arc.getRadius(), radius, 1e-9 * radius);
        EXPECT_NEAR(spiral.getAValue() * spiral.getAValue(), radius * spiral.getLength(), 1e-6 * radius);
        EXPECT_LT((arc.getEndPoint() - point).length(), 1e-8);
    }
    EXPECT_GT(solved, 50);
    // Both outputs are shared by the four requests below. For the second, the circle of radius 100
    // tangent at the start has its centre at (0, 100), and (1, 5) is about 95 from it, so inside.
    RuxoSpiral spiral;
    RuxoArc arc;
    // On the start tangent, inside the first circle, or with a bad radius: nothing.
    for (const auto& [point, radius] : std::vector<std::pair<Point2d, double>>{
             {Point2d(50, 0), 10.0}, {Point2d(1, 5), 100.0}, {Point2d(50, 20), 0.0}, {Point2d(50, 20), kNaN}})
        EXPECT_GE(HSolver::solveSpiralArc_ByPt1DirPt2AndRadius(Point2d(0, 0), Point2d(1, 0), point, radius, spiral, arc),
                  100);
    EXPECT_FALSE(spiral.isValid() || arc.isValid());
}

} // namespace

namespace {

// The counterpart of expectOnOldLine for arcs. It says nothing about the ends, so a caller that
// needs one end kept has to check that itself.
void expectOnOldCircle(const RuxoArc& trimmed, const RuxoArc& old) {
    EXPECT_LT((trimmed.getCenterPt() - old.getCenterPt()).length(), 1e-9);
    EXPECT_NEAR(trimmed.getRadius(), old.getRadius(), 1e-9);
    EXPECT_EQ(trimmed.isClockwise(), old.isClockwise());
}

// An arc, then a line starting ahead of its end, roughly along it.
struct ArcThenLine {
    RuxoArc arc;
    HLine line;
};

// The line starts 30 to 130 ahead of the arc's end and up to 40 to the side, with a heading within
// 0.8 radians of the arc's final one. The gap between them is deliberate input: the fitted arc has
// to bridge it.
ArcThenLine randomArcThenLine(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    const RuxoArc arc(Point2d(200 * u(rng), 200 * u(rng)), unitAt(2 * kPi * u(rng)), 50 + 200 * u(rng),
                      100 * (0.3 + u(rng)), u(rng) < 0.5);
    const Point2d t = arc.getEndDirection(), n(-t.y(), t.x());
    const Point2d lineStart = arc.getEndPoint() + t * (30 + 100 * u(rng)) + n * (80 * u(rng) - 40);
    return {arc, HLine(lineStart, lineStart + unitAt(std::atan2(t.y(), t.x()) + 1.6 * u(rng) - 0.8) * 500)};
}

TEST(HSolver, ArcsBetweenAnArcAndALineAreTangentAndTrimBoth) {
    std::mt19937_64 rng(56);
    std::uniform_real_distribution<double> u(0, 1);
    int solved = 0;
    for (int i = 0; i < 300; ++i) {
        const auto [oldArc, oldLine] = randomArcThenLine(rng);
        const double radius = 20 + 200 * u(rng);
        // Odd rounds reverse both elements and swap their order, which is the same figure
        // travelled backwards. One generator thus exercises both solver functions.
        const bool lineFirst = i % 2 == 1;
        RuxoArc arc = oldArc, fitted;
        RuxoLine line = oldLine;
        StatusCode status;
        RuxoLine reversedOld(oldLine.geometry().reversed());
        RuxoArc reversedArc(oldArc.geometry().reversed());
        if (lineFirst) {
            line = reversedOld;
            arc = reversedArc;
            status = HSolver::solveArc_BetweenLineAndArcByRadius(line, arc, radius, false, fitted);
        } else {
            status = HSolver::solveArc_BetweenArcAndLineByRadius(arc, line, radius, false, fitted);
        }
        // The checks below read the old shapes through these two references, so they need not know
        // which order was used. The cast gives both branches of the line's conditional the same
        // type.
        const RuxoArc& arcBefore = lineFirst ? reversedArc : oldArc;
        const RuxoLine& lineBefore = lineFirst ? reversedOld : static_cast<const RuxoLine&>(oldLine);
        if (isFailure(status)) {
            EXPECT_EQ(arc.getLength(), arcBefore.getLength());
            EXPECT_EQ(line.getStartPoint(), lineBefore.getStartPoint());
            EXPECT_FALSE(fitted.isValid());
            continue;
        }
        ++solved;
        EXPECT_NEAR(fitted.getRadius(), radius, 1e-9 * radius);
        EXPECT_LT(fitted.getAngle(), kPi);
        expectOnOldCircle(arc, arcBefore);
        expectOnOldLine(line, lineBefore);
        if (lineFirst) {
            expectG1(line, fitted);
            expectG1(fitted, arc);
            // Only the side next to the fitted arc may move. When the arc comes second that is its
            // start, so its end must stay; when it comes first it is the other way round.
            EXPECT_LT((arc.getEndPoint() - arcBefore.getEndPoint()).length(), 1e-9);
        } else {
            expectG1(arc, fitted);
            expectG1(fitted, line);
            EXPECT_LT((arc.getStartPoint() - arcBefore.getStartPoint()).length(), 1e-9);
        }
    }
    EXPECT_GT(solved, 100);
    const RuxoArc oldArc(Point2d(0, 0), Point2d(1, 0), 100, 50, false);
    const HLine oldLine(Point2d(100, 100), Point2d(200, 150));
    // Besides the values that are no radius at all, 1e7 is a proper number but far too large to
    // fit between these two elements.
    for (double bad : {0.0, -1.0, kNaN, 1e7}) {
        RuxoArc arc = oldArc, fitted;
        RuxoLine line = oldLine;
        EXPECT_GE(HSolver::solveArc_BetweenArcAndLineByRadius(arc, line, bad, false, fitted), 100);
        EXPECT_EQ(arc.getLength(), oldArc.getLength());
        EXPECT_EQ(line.getStartPoint(), oldLine.getStartPoint());
        EXPECT_FALSE(fitted.isValid());
    }
}

} // namespace

namespace {

// Arc then line and line then arc: the largest radius fits, 1e-6 more does not.
TEST(CurveUtils, MaxRadiusOfAnArcBetweenAnArcAndALineFitsAndNothingLargerDoes) {
    std::mt19937_64 rng(58);
    std::uniform_real_distribution<double> u(0, 1);
    int found = 0;
    for (int i = 0; i < 120; ++i) {
        const auto [oldArc, oldLine] = randomArcThenLine(rng);
        const bool lineFirst = i % 2 == 1;
        HCurve first = HArc(oldArc), second = oldLine;
        if (lineFirst) {
            // Reverses both elements in odd rounds, so that the line leads into the arc.
            first = HLine(RuxoLine(oldLine.geometry().reversed()));
            second = HArc(RuxoArc(oldArc.geometry().reversed()));
        }
        const double largest = CurveUtils::getMaxRadiusOfArcBetweenCurves(first, second);
        // Tells whether the solver accepts a radius. It works on fresh copies each time, so one
        // call cannot trim the input of the next.
        const auto fits = [&](double radius) {
            RuxoArc fitted;
            if (lineFirst) {
                RuxoLine line = first.getLine();
                RuxoArc arc = second.getArc();
                return HSolver::solveArc_BetweenLineAndArcByRadius(line, arc, radius, false, fitted) == kSuccess;
            }
            RuxoArc arc = first.getArc();
            RuxoLine line = second.getLine();
            return HSolver::solveArc_BetweenArcAndLineByRadius(arc, line, radius, false, fitted) == kSuccess;
        };
        if (largest <= 0) {
            // When the function reports that no arc fits, the solver has to agree. Four radii from
            // 1 to 400 are tried as samples.
            for (double radius : {1.0, 20.0, 100.0, 400.0}) EXPECT_FALSE(fits(radius)) << i;
            continue;
        }
        ++found;
        EXPECT_TRUE(fits(largest)) << i;
        EXPECT_FALSE(fits(largest * (1 + 1e-6))) << i;
        // A radius just above the limit is not the whole story, since fitting radii might form
        // more than one range. Doubling it looks for a further range higher up.
        EXPECT_FALSE(fits(largest * 2)) << i;
    }
    EXPECT_GT(found, 60);
    // Arc to arc has no answer here.
    const HArc arc(Point2d(0, 0), Point2d(1, 0), 50, 20, false);
    EXPECT_LE(CurveUtils::getMaxRadiusOfArcBetweenCurves(arc, arc), 0);
}

// Lets an arc run out into a straight end: the spiral starts with the arc's radius and reaches
// infinite radius at the point. The arc may be trimmed, so it is the place where the spiral leaves
// that has to be found.
TEST(HSolver, SpiralsAfterAnArcLeaveItsCircleAndReachThePoint) {
    std::mt19937_64 rng(57);
    std::uniform_real_distribution<double> u(0, 1);
    int solved = 0;
    for (int i = 0; i < 200; ++i) {
        const RuxoArc old(Point2d(200 * u(rng), 200 * u(rng)), unitAt(2 * kPi * u(rng)), 50 + 200 * u(rng),
                          100 * (0.3 + u(rng)), u(rng) < 0.5);
        const Point2d t = old.getEndDirection(), n(-t.y(), t.x());
        const Point2d point = old.getEndPoint() + t * (30 + 100 * u(rng)) + n * (40 * u(rng) - 20);
        RuxoArc arc = old;
        RuxoSpiral spiral;
        // The arc's own sense is passed on, so the spiral keeps turning the same way while it
        // straightens.
        if (isFailure(HSolver::solveSpiral_PostArcByPt(arc, point, old.isClockwise(), spiral))) {
            EXPECT_EQ(arc.getLength(), old.getLength());
            EXPECT_FALSE(spiral.isValid());
            continue;
        }
        ++solved;
        expectOnOldCircle(arc, old);
        EXPECT_LT((arc.getStartPoint() - old.getStartPoint()).length(), 1e-9);
        expectG1(arc, spiral);
        EXPECT_NEAR(spiral.getRadiusStart(), old.getRadius(), 1e-9 * old.getRadius());
        // An infinite radius is how a spiral reports a straight end.
        EXPECT_TRUE(std::isinf(spiral.getRadiusEnd()));
        EXPECT_LT((spiral.getEndPoint() - point).length(), 1e-8);
    }
    EXPECT_GT(solved, 100);
    const RuxoArc old(Point2d(0, 0), Point2d(1, 0), 100, 50, false);
    // The arc's centre is (0, 100). The first point below is 10 from it and so inside the circle.
    // The second, (100, 0), is about 141 away and outside, but is asked for with the opposite
    // sense.
    RuxoArc arc = old;
    RuxoSpiral spiral;
    // Inside the circle, against the arc's sense, or not a number.
    EXPECT_GE(HSolver::solveSpiral_PostArcByPt(arc, old.getCenterPt() + Point2d(10, 0), false, spiral), 100);
    EXPECT_GE(HSolver::solveSpiral_PostArcByPt(arc, Point2d(100, 0), true, spiral), 100);
    EXPECT_GE(HSolver::solveSpiral_PostArcByPt(arc, Point2d(kNaN, 0), false, spiral), 100);
    EXPECT_EQ(arc.getLength(), old.getLength());
    EXPECT_FALSE(spiral.isValid());
}

} // namespace

namespace {

TEST(HSolver, ArcsBetweenAnArcAndALineThroughAPointPassItTangentially) {
    std::mt19937_64 rng(58);
    std::uniform_real_distribution<double> u(0, 1);
    int solved = 0;
    for (int i = 0; i < 200; ++i) {
        const auto [oldArc, oldLine] = randomArcThenLine(rng);
        // A point on some fitting arc, so that one exists.
        RuxoArc a0 = oldArc, f0;
        RuxoLine l0 = oldLine;
        // A first solve by radius supplies the point. Rounds where that radius does not fit are
        // dropped, and the trimmed a0 and l0 are not used again.
        if (isFailure(HSolver::solveArc_BetweenArcAndLineByRadius(a0, l0, 20 + 200 * u(rng), false, f0))) continue;
        const Point2d point = f0.getMidPoint();
        const bool lineFirst = i % 2 == 1;
        // Copies, unlike the references in the test by radius, so the reversed shapes need no
        // variables of their own.
        const RuxoArc arcBefore = lineFirst ? RuxoArc(oldArc.geometry().reversed()) : oldArc;
        const RuxoLine lineBefore = lineFirst ? RuxoLine(oldLine.geometry().reversed()) : RuxoLine(oldLine);
        RuxoArc arc = arcBefore, fitted;
        RuxoLine line = lineBefore;
        const StatusCode status = lineFirst ? HSolver::solveArc_BetweenLineAndArcByPoint(line, arc, point, false, fitted)
                                            : HSolver::solveArc_BetweenArcAndLineByPoint(arc, line, point, false, fitted);
        if (isFailure(status)) {
            EXPECT_EQ(arc.getLength(), arcBefore.getLength());
            EXPECT_EQ(line.getLength(), lineBefore.getLength());
            EXPECT_FALSE(fitted.isValid());
            continue;
        }
        ++solved;
        // The tolerance grows with the radius, as rounding in the centre does, but never falls
        // below 1e-9. The radius is not compared with that of f0, so another tangent arc through
        // the same point passes too.
        EXPECT_TRUE(fitted.isOn(point, 1e-9 * std::max(1.0, fitted.getRadius())));
        expectOnOldCircle(arc, arcBefore);
        expectOnOldLine(line, lineBefore);
        if (lineFirst) {
            expectG1(line, fitted);
            expectG1(fitted, arc);
        } else {
            expectG1(arc, fitted);
            expectG1(fitted, line);
        }
    }
    EXPECT_GT(solved, 50);
    const RuxoArc oldArc(Point2d(0, 0), Point2d(1, 0), 100, 50, false);
    const HLine oldLine(Point2d(100, 100), Point2d(200, 150));
    // The line runs from (100, 100) to (200, 150), half a unit up for each unit along, so (300,
    // 200) lies on its extension beyond the end.
    for (const Point2d& bad : {Point2d(kNaN, 0), Point2d(300, 200)}) {  // not a number, on the line's run
        RuxoArc arc = oldArc, fitted;
        RuxoLine line = oldLine;
        EXPECT_GE(HSolver::solveArc_BetweenArcAndLineByPoint(arc, line, bad, false, fitted), 100);
        EXPECT_EQ(arc.getLength(), oldArc.getLength());
        EXPECT_EQ(line.getStartPoint(), oldLine.getStartPoint());
        EXPECT_FALSE(fitted.isValid());
    }
}

} // namespace

namespace {

// Joins a start point and heading to a target with spiral, arc and spiral, all at one given
// radius. A failure must leave all three outputs invalid.
TEST(HSolver, SpiralArcSpiralFromADirectionReachesThePoint) {
    std::mt19937_64 rng(59);
    std::uniform_real_distribution<double> u(0, 1);
    int solved = 0;
    for (int i = 0; i < 200; ++i) {
        const Point2d start(200 * u(rng), 200 * u(rng)), direction = unitAt(2 * kPi * u(rng));
        const Point2d n(-direction.y(), direction.x());
        const Point2d point = start + direction * (100 + 200 * u(rng)) + n * (200 * u(rng) - 100);
        const double radius = 30 + 200 * u(rng);
        RuxoSpiral in, out;
        RuxoArc arc;
        if (isFailure(HSolver::solveSCS_ByPt1DirPt2AndRadius(start, direction, point, radius, in, arc, out))) {
            EXPECT_FALSE(in.isValid() || arc.isValid() || out.isValid());
            continue;
        }
        ++solved;
        EXPECT_LT((in.getStartPoint() - start).length(), 1e-9);
        EXPECT_NEAR(in.getStartDirection().dot(direction), 1, 1e-12);
        expectG1(in, arc);
        expectG1(arc, out);
        EXPECT_NEAR(arc.getRadius(), radius, 1e-9 * radius);
        // Equal spirals are what settles the answer: the target gives two conditions, and the
        // common spiral length and the arc length are the two unknowns.
        EXPECT_NEAR(in.getLength(), out.getLength(), 1e-9);
        for (const RuxoSpiral* s : {&in, &out})
            EXPECT_NEAR(s->getAValue() * s->getAValue(), radius * s->getLength(), 1e-6 * radius);
        // The end of the last spiral depends on all three elements, so this single distance checks
        // the whole chain.
        EXPECT_LT((out.getEndPoint() - point).length(), 1e-8);
    }
    EXPECT_GT(solved, 50);
    RuxoSpiral in, out;
    RuxoArc arc;
    for (const auto& [point, radius] : std::vector<std::pair<Point2d, double>>{
             {Point2d(50, 0), 10.0}, {Point2d(1, 5), 100.0}, {Point2d(50, 20), 0.0}, {Point2d(kNaN, 20), 10.0}})
        EXPECT_GE(HSolver::solveSCS_ByPt1DirPt2AndRadius(Point2d(0, 0), Point2d(1, 0), point, radius, in, arc, out), 100);
    // One check after the loop is enough, because all four refused requests wrote to the same
    // three outputs.
    EXPECT_FALSE(in.isValid() || arc.isValid() || out.isValid());
}

} // namespace
