// Element editors of the alignment library stand-in over seeded random chains:
// the input never changes, the record replays the edit, joints stay connected
// (and tangent when asked), and refused edits leave result and record empty.
#include "AlignmentTestChains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>

using namespace RuxoAlignmentCDG;

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kNaN = std::nan("");

// The angle is in radians, counted counterclockwise from +x.
Point2d unitAt(double angle) { return Point2d(std::cos(angle), std::sin(angle)); }

// Takes the angle between the end tangent of a and the start tangent of b from their cross and dot
// products. The result lies between 0 and pi, and headings on either side of the +-pi seam do not
// show up as a jump of nearly a full turn, as they would by subtracting two angles.
double headingJump(const HCurve& a, const HCurve& b) {
    Point2d t, u;
    a.getTangent(1.0, t);
    b.getTangent(0.0, u);
    return std::abs(std::atan2(kiv::cross(t, u), t.dot(u)));
}

using Edit = std::function<StatusCode(const HAlignment&, HAlignment&, EditorChange&)>;

// Runs one edit and checks what every editor promises. Answers the status.
StatusCode checkEdit(const HAlignment& alignment, const Edit& edit, ContinuityConstraint::ContinuityType kind,
                     HAlignment& result, EditorChange& change) {
    // Kept as a copy, both to prove that the edit left its input alone and to know which joints
    // were tangent beforehand.
    const HAlignment before = alignment;
    const StatusCode status = edit(alignment, result, change);
    EXPECT_EQ(alignment.curves(), before.curves());  // the input stays as it was
    // A refusal has to leave result and record empty. Callers must therefore pass in empty ones,
    // as the checks cannot tell old content from new.
    if (isFailure(status)) {
        EXPECT_TRUE(result.isEmpty());
        EXPECT_TRUE(change.isEmpty());
        return status;
    }
    // The record is applied to a fresh copy of the input and has to give exactly the same curves,
    // without a tolerance. An editor that changes a neighbour but does not record it fails here.
    HAlignment replay = alignment;
    EXPECT_EQ(CurveUtils::updateHAlignment(change, replay), kSuccess);
    EXPECT_EQ(replay.curves(), result.curves());
    EXPECT_EQ(result.getCurveCount(), alignment.getCurveCount());
    const auto& curves = result.curves();
    // Written as k + 1 < size because size - 1 would wrap around to a huge number for an empty
    // list.
    for (std::size_t k = 0; k + 1 < curves.size(); ++k) {
        EXPECT_LT((curves[k].getEndPoint() - curves[k + 1].getStartPoint()).length(), 1e-9);
        // Tangency is asked for just at joints that were tangent before the edit; a corner in the
        // input may remain a corner.
        if (kind == ContinuityConstraint::KeepTangential &&
            CurveUtils::areCurvesTangential(before.curves()[k], before.curves()[k + 1], 1e-9)) {
            EXPECT_LT(headingJump(curves[k], curves[k + 1]), 1e-9);
        }
    }
    return status;
}

// Tangent chains of lines and arcs, five elements or more.
HAlignment randomLinesAndArcs(std::mt19937_64& rng) {
    // The generator skips curves that the alignment refuses, so nine attempts can give fewer than
    // nine elements. Chains that come out too short are thrown away and drawn again.
    for (;;) {
        HAlignment chain = ruxo_test::makeRandomChain(rng, 9, false).alignment;
        if (chain.getCurveCount() >= 5) return chain;
    }
}

TEST(PointEditors, MovedJointsStayConnectedAndFarEndsKeepTheirTangent) {
    // The fixed seed makes a run repeatable. The draws share one generator, so an added or removed
    // draw changes the chains and offsets after it.
    std::mt19937_64 rng(71);
    std::uniform_real_distribution<double> u(0, 1);
    int successes = 0;
    for (int round = 0; round < 40; ++round) {
        const HAlignment alignment = randomLinesAndArcs(rng);
        for (const HCurve& curve : alignment.curves()) {
            const std::string id = curve.getGuid();
            // Any direction, at a distance between 0.5 and 3.5, so the new point does not coincide
            // with the old one.
            const Point2d offset = unitAt(2 * kPi * u(rng)) * (0.5 + 3 * u(rng));
            for (auto kind : {ContinuityConstraint::KeepConnected, ContinuityConstraint::KeepTangential}) {
                const ContinuityConstraint constraint(kind);
                HAlignment result;
                EditorChange change;
                if (curve.getHCurveType() == kHCurveLine) {
                    const Point2d point = curve.getStartPoint() + offset;
                    const StatusCode status = checkEdit(
                        alignment,
                        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
                            return LineEditor::setCurveStartPoint(a, id, point, constraint, r, c);
                        },
                        kind, result, change);
                    // Random moves may be impossible. checkEdit has already made sure that such a
                    // refusal left nothing behind, so there is no more to test.
                    if (isFailure(status)) continue;
                    ++successes;
                    HCurve edited;
                    ASSERT_TRUE(result.getCurve(id, edited));
                    // Moving the start must not disturb the far end of the line, whichever
                    // constraint is used.
                    EXPECT_LT((edited.getEndPoint() - curve.getEndPoint()).length(), 1e-9);
                    if (status == kWarningInputPointWasChanged) {
                        // Slid along its own run: same direction.
                        EXPECT_NEAR(edited.getLine().getDirection().dot(curve.getLine().getDirection()), 1, 1e-12);
                    } else {
                        EXPECT_LT((edited.getStartPoint() - point).length(), 1e-9);
                    }
                } else {
                    // Curves that are not lines are tried from both ends, with a fresh result and
                    // record for each try, since checkEdit expects them to be empty on a refusal.
                    for (bool atStart : {true, false}) {
                        const Point2d point = (atStart ? curve.getStartPoint() : curve.getEndPoint()) + offset;
                        HAlignment r2;
                        EditorChange c2;
                        const StatusCode status = checkEdit(
                            alignment,
                            [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
                                return atStart ? ArcEditor::setCurveStartPoint(a, id, point, constraint, r, c, false)
                                               : ArcEditor::setCurveEndPoint(a, id, point, constraint, r, c, false);
                            },
                            kind, r2, c2);
                        if (isFailure(status)) continue;
                        ++successes;
                        HCurve edited;
                        ASSERT_TRUE(r2.getCurve(id, edited));
                        // The moved end reaches the point, the other end and its tangent stay.
                        const HCurve& kept = curve;
                        EXPECT_LT(((atStart ? edited.getStartPoint() : edited.getEndPoint()) - point).length(), 1e-9);
                        EXPECT_LT(((atStart ? edited.getEndPoint() : edited.getStartPoint()) -
                                   (atStart ? kept.getEndPoint() : kept.getStartPoint()))
                                      .length(),
                                  1e-9);
                        Point2d t1, t2;
                        // The parameter picks the end that was not moved: 1 when the start moves,
                        // 0 when the end moves.
                        edited.getTangent(atStart ? 1.0 : 0.0, t1);
                        kept.getTangent(atStart ? 1.0 : 0.0, t2);
                        // The same cross and dot angle as in headingJump, here between the old and
                        // new tangent at the kept end of one curve.
                        EXPECT_LT(std::abs(std::atan2(kiv::cross(t1, t2), t1.dot(t2))), 1e-9);
                    }
                }
            }
        }
    }
    // The loops skip refused edits, so without a minimum the test would still pass if the editors
    // refused everything.
    EXPECT_GT(successes, 200);
}

TEST(PointEditors, MovedElementsKeepTheirShapeAndDragTheirNeighbours) {
    std::mt19937_64 rng(72);
    std::uniform_real_distribution<double> u(0, 1);
    int successes = 0;
    for (int round = 0; round < 40; ++round) {
        const HAlignment alignment = randomLinesAndArcs(rng);
        for (const HCurve& curve : alignment.curves()) {
            const std::string id = curve.getGuid();
            const Point2d offset = unitAt(2 * kPi * u(rng)) * (0.5 + 3 * u(rng));
            // Connection alone is demanded here: shifting an element sideways without turning it
            // generally breaks tangency with its neighbours.
            const ContinuityConstraint constraint(ContinuityConstraint::KeepConnected);
            HAlignment result;
            EditorChange change;
            const StatusCode status = checkEdit(
                alignment,
                [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
                    return curve.getHCurveType() == kHCurveLine ? LineEditor::moveByOffset(a, id, offset, r, c, constraint)
                                                                : ArcEditor::moveByOffset(a, id, offset, r, c, constraint);
                },
                ContinuityConstraint::KeepConnected, result, change);
            if (isFailure(status)) continue;
            ++successes;
            HCurve moved;
            ASSERT_TRUE(result.getCurve(id, moved));
            // Both ends must shift by the same offset. Together with the unchanged length this
            // shows that the element was moved and not stretched or turned.
            EXPECT_LT((moved.getStartPoint() - curve.getStartPoint() - offset).length(), 1e-9);
            EXPECT_LT((moved.getEndPoint() - curve.getEndPoint() - offset).length(), 1e-9);
            EXPECT_NEAR(moved.getLength(), curve.getLength(), 1e-9);
        }
    }
    EXPECT_GT(successes, 50);
}

TEST(PointEditors, RefusedEditsTouchNothing) {
    std::mt19937_64 rng(73);
    HAlignment alignment;
    HCurve line, arc;
    // Draws chains until one holds both a line and an arc, because the refusals below need one of
    // each from the same alignment.
    while (!arc.isValid() || !line.isValid()) {
        alignment = randomLinesAndArcs(rng);
        // Cleared for every new chain. A curve kept from an earlier one would carry an id that the
        // current alignment does not have, and the edits would then be refused for the wrong
        // reason.
        line = arc = HCurve();
        for (const HCurve& c : alignment.curves()) {
            // A later curve overwrites an earlier one, so the last arc and the last line of the
            // chain are used.
            if (c.getHCurveType() == kHCurveArc) arc = c;
            if (c.getHCurveType() == kHCurveLine) line = c;
        }
    }
    const ContinuityConstraint keep(ContinuityConstraint::KeepConnected);
    const Point2d bad(kNaN, 0);
    // The edits break one condition at a time: a NaN coordinate, an id that belongs to the other
    // kind of curve, an empty id, or a point that the geometry cannot reach. The lambdas hold
    // references to line, arc, bad and keep, which must live as long as the list.
    const std::vector<Edit> edits = {
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            return LineEditor::setCurveStartPoint(a, line.getGuid(), bad, keep, r, c);
        },
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            return LineEditor::setCurveStartPoint(a, arc.getGuid(), Point2d(1, 1), keep, r, c);
        },
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            return LineEditor::setCurveStartPoint(a, "", Point2d(1, 1), keep, r, c);
        },
        // Beyond the line's end: it would run back over itself.
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            const Point2d d = line.getLine().getDirection();
            return LineEditor::setCurveStartPoint(a, line.getGuid(), line.getEndPoint() + d * 5, keep, r, c);
        },
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            return LineEditor::moveByOffset(a, arc.getGuid(), Point2d(1, 1), r, c, keep);
        },
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            return ArcEditor::moveByOffset(a, arc.getGuid(), bad, r, c, keep);
        },
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            return ArcEditor::setCurveStartPoint(a, line.getGuid(), Point2d(1, 1), keep, r, c, false);
        },
        // On the arc's end tangent: no arc keeps that tangent and reaches it.
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            Point2d t;
            arc.getTangent(1.0, t);
            // The point lies 10 units back from the arc's end along its tangent line. A circle
            // touches its tangent line just at the point of contact, so it cannot pass through a
            // second point on that line.
            return ArcEditor::setCurveStartPoint(a, arc.getGuid(), arc.getEndPoint() - t * 10, keep, r, c, false);
        },
        [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
            return ArcEditor::setCurveEndPoint(a, arc.getGuid(), bad, keep, r, c, true);
        },
    };
    for (const Edit& edit : edits) {
        HAlignment result;
        EditorChange change;
        // checkEdit looks for the empty result and record when the status is a failure. The
        // comparison with 100 makes sure that the edit was refused at all, since a success would
        // pass the checks inside.
        EXPECT_GE(checkEdit(alignment, edit, ContinuityConstraint::KeepConnected, result, change), 100);
    }
}

// Keeps the fitted pieces next to the alignment built from them, so that tests can name a curve by
// its guid and compare the edited one with the original. The spirals stay at their default when
// the group was made without them.
struct Group {
    HAlignment alignment;
    HLine in, out;
    HArc arc;
    HSpiral spiralIn, spiralOut;
    // The corner where the two lines met before fitting. Neither line reaches it once the arc is
    // in place, so it is remembered here.
    Point2d vertex;
};

// A corner of two lines with an arc (and spirals of the given lengths) fitted.
Group randomGroup(std::mt19937_64& rng, bool spirals) {
    std::uniform_real_distribution<double> u(0, 1);
    Group g;
    g.vertex = Point2d(2000 * u(rng) - 1000, 2000 * u(rng) - 1000);
    const double heading = 2 * kPi * u(rng);
    // The corner turns by 0.5 to 2 radians to either side, which stays clear of a straight run and
    // of a reversal, where an arc would not fit.
    const double turn = (u(rng) < 0.5 ? -1 : 1) * (0.5 + 1.5 * u(rng));
    // Lines of 800 to 1000 units leave ample room: a plain arc of radius 200 at a turn of 2
    // radians uses 200 * tan(1), about 311 units of each.
    g.in = HLine(g.vertex - unitAt(heading) * (800 + 200 * u(rng)), g.vertex);
    g.out = HLine(g.vertex, g.vertex + unitAt(heading + turn) * (800 + 200 * u(rng)));
    const double radius = 100 + 100 * u(rng);
    if (spirals) {
        // The lines go in at full length and are cut back to where the spirals begin and end, so
        // in and out no longer meet at the vertex after this call.
        const StatusCode status = HSolver::solveSCS_BetweenLinesByRadiusSpLen(
            g.in, g.out, radius, 20 + 20 * u(rng), 20 + 20 * u(rng), g.spiralIn, g.arc, g.spiralOut, false);
        EXPECT_EQ(status, kSuccess);
        // The order is that of travel, because addCurve appends at the end and the pieces have to
        // join up. Later checks rely on it when they index the curves.
        for (const HCurve& c : {HCurve(g.in), HCurve(g.spiralIn), HCurve(g.arc), HCurve(g.spiralOut), HCurve(g.out)})
            EXPECT_EQ(g.alignment.addCurve(c), kSuccess);
    } else {
        EXPECT_EQ(HSolver::solveArc_BetweenLinesByRadius(g.in, g.out, radius, false, g.arc), kSuccess);
        for (const HCurve& c : {HCurve(g.in), HCurve(g.arc), HCurve(g.out)}) EXPECT_EQ(g.alignment.addCurve(c), kSuccess);
    }
    return g;
}

TEST(HPIEditor, MovedPIsKeepRadiusSpiralsAndTangentLinesThroughThePoint) {
    std::mt19937_64 rng(74);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 60; ++i) {
        // Odd rounds carry spirals and even ones do not, so both kinds of corner get 30 rounds.
        const bool spirals = i % 2 == 1;
        const Group g = randomGroup(rng, spirals);
        // Moves the vertex by less than 40 units, little enough against lines of 800 or more that
        // the edit has to succeed in every round.
        const Point2d point = g.vertex + unitAt(2 * kPi * u(rng)) * (40 * u(rng));
        const ContinuityConstraint constraint(ContinuityConstraint::KeepTangential);
        HAlignment result;
        EditorChange change;
        ASSERT_EQ(checkEdit(
                      g.alignment,
                      [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
                          return HPIEditor::move(a, g.arc.getGuid(), point, constraint, r, c);
                      },
                      ContinuityConstraint::KeepTangential, result, change),
                  kSuccess);
        HPI pi;
        ASSERT_TRUE(result.getHPI(g.arc.getGuid(), pi));
        Point2d piPoint;
        ASSERT_TRUE(pi.getHPIPoint(piPoint));
        // Looser than the other limits, as the point is worked out again from the edited curves
        // and is not a stored value.
        EXPECT_LT((piPoint - point).length(), 1e-7);
        HCurve arc;
        ASSERT_TRUE(result.getCurve(g.arc.getGuid(), arc));
        EXPECT_NEAR(arc.getArc().getRadius(), g.arc.getRadius(), 1e-9);
        // The outer ends stay fixed, so the lines have to swing about them to meet at the new
        // point.
        EXPECT_LT((result.curves().front().getStartPoint() - g.in.getStartPoint()).length(), 1e-9);
        EXPECT_LT((result.curves().back().getEndPoint() - g.out.getEndPoint()).length(), 1e-9);
        if (spirals) {
            // With spirals the order is line, spiral, arc, spiral, line, which puts the spirals at
            // 1 and 3.
            EXPECT_NEAR(result.curves()[1].getLength(), g.spiralIn.getLength(), 1e-9);
            EXPECT_NEAR(result.curves()[3].getLength(), g.spiralOut.getLength(), 1e-9);
        }
        // Impossible: the PI onto the first line's start leaves no room.
        HAlignment untouched;
        EditorChange none;
        for (const Point2d& bad : {g.in.getStartPoint() + Point2d(0.01, 0.01), Point2d(kNaN, 1)})
            EXPECT_GE(checkEdit(
                          g.alignment,
                          [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
                              return HPIEditor::move(a, g.arc.getGuid(), bad, constraint, r, c);
                          },
                          ContinuityConstraint::KeepTangential, untouched, none),
                      100);
        // A line's id does not name a corner. These two calls do not go through checkEdit, so the
        // empty result and record are checked right after them.
        EXPECT_GE(HPIEditor::move(g.alignment, g.in.getGuid(), point, constraint, untouched, none), 100);
        EXPECT_GE(HPIEditor::move(g.alignment, "", point, constraint, untouched, none), 100);
        EXPECT_TRUE(untouched.isEmpty());
        EXPECT_TRUE(none.isEmpty());
    }
}

TEST(ArcEditor, PassthroughPointRefitsTheSingleArcThroughItBetweenTheSameLines) {
    std::mt19937_64 rng(76);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 60; ++i) {
        const Group g = randomGroup(rng, false);
        // A point on another arc of the same corner, so that one fits.
        HLine in = g.in, out = g.out;
        in = HLine(g.in.getStartPoint(), g.vertex);
        // The fitted lines stop at the arc, so both are rebuilt out to the vertex. The solver then
        // gets the whole corner, as it did when the group was made.
        out = HLine(g.vertex, g.out.getEndPoint());
        HArc other;
        // Radii from 40 to 340 make the second arc smaller or larger than the fitted one. At the
        // sharpest turn the largest uses 340 * tan(1), about 530 units, which still fits on lines
        // of at least 800.
        ASSERT_EQ(HSolver::solveArc_BetweenLinesByRadius(in, out, 40 + 300 * u(rng), false, other), kSuccess);
        // A point that is known to lie on an arc which fits this corner, so the edit must succeed
        // and the radius to expect is known.
        const Point2d point = other.getMidPoint();
        const auto kind = i % 2 ? ContinuityConstraint::KeepTangential : ContinuityConstraint::KeepConnected;
        const ContinuityConstraint constraint(kind);
        HAlignment result;
        EditorChange change;
        ASSERT_EQ(checkEdit(
                      g.alignment,
                      [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
                          return ArcEditor::updateArcByPassthroughPt(a, g.arc.getGuid(), point, constraint, r, c,
                                                                     false);
                      },
                      kind, result, change),
                  kSuccess);
        HCurve arc;
        ASSERT_TRUE(result.getCurve(g.arc.getGuid(), arc));
        // The distance from the centre equals the radius, so the requested point lies on the new
        // circle.
        EXPECT_NEAR((arc.getArc().getCenterPt() - point).length(), arc.getArc().getRadius(), 1e-9);
        // The tolerance grows with the radius, since the editor has to work the radius back out of
        // a single point.
        EXPECT_NEAR(arc.getArc().getRadius(), other.getRadius(), 1e-6 * other.getRadius());
        // Checked in the rounds with KeepConnected too, where checkEdit asks just for connected
        // joints: the refitted arc has to touch both lines in either case.
        for (std::size_t k = 0; k + 1 < result.curves().size(); ++k)
            EXPECT_TRUE(CurveUtils::areCurvesTangential(result.curves()[k], result.curves()[k + 1], 1e-9));
        EXPECT_LT((result.curves().front().getStartPoint() - g.in.getStartPoint()).length(), 1e-9);
        EXPECT_LT((result.curves().back().getEndPoint() - g.out.getEndPoint()).length(), 1e-9);

        // Refused: behind the vertex, NaN, the other search, a line's id, no id.
        HAlignment untouched;
        EditorChange none;
        // The point mirrored through the vertex lies outside the corner, on the side away from the
        // arc.
        const Point2d behind = g.vertex + (g.vertex - point);
        const std::string arcId = g.arc.getGuid();
        // Each row differs from the accepted call in one argument, so a refusal can be put down to
        // that argument.
        for (const auto& [id, p, alternative] : {std::tuple{arcId, behind, false}, std::tuple{arcId, Point2d(kNaN, 0), false},
                                                 std::tuple{arcId, point, true},
                                                 std::tuple{g.in.getGuid(), point, false},
                                                 std::tuple{std::string(), point, false}})
            EXPECT_GE(ArcEditor::updateArcByPassthroughPt(g.alignment, id, p, constraint, untouched, none, alternative),
                      100);
        EXPECT_TRUE(untouched.isEmpty());
        EXPECT_TRUE(none.isEmpty());
    }
    // A group with spirals is not a single arc.
    const Group scs = randomGroup(rng, true);
    HAlignment result;
    EditorChange change;
    // Expects the exact status, because the id does belong to an arc and it is the spirals beside
    // it that make the call unsuitable.
    EXPECT_EQ(ArcEditor::updateArcByPassthroughPt(scs.alignment, scs.arc.getGuid(), scs.arc.getMidPoint(),
                                                  ContinuityConstraint(), result, change, false),
              kWrongCurveType);
}

TEST(SpiralEditor, NewLengthsAndAValuesRefitTheGroupWithTheArcRadiusKept) {
    std::mt19937_64 rng(75);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 60; ++i) {
        const Group g = randomGroup(rng, true);
        // Four rounds cover the combinations: 0 sets the entry spiral's length, 1 the exit
        // spiral's length, 2 the entry spiral's A value and 3 the exit spiral's A value.
        const bool entry = i % 2 == 0, byA = i % 4 >= 2;
        const HSpiral& spiral = entry ? g.spiralIn : g.spiralOut;
        const double length = 10 + 40 * u(rng);
        const double radius = g.arc.getRadius();
        // For a clothoid A * A = radius * length, so both setters aim for the same spiral. With
        // radius 150 and length 30 the A value is sqrt(4500), about 67.1.
        const double value = byA ? std::sqrt(radius * length) : length;
        HAlignment result;
        EditorChange change;
        ASSERT_EQ(checkEdit(
                      g.alignment,
                      [&](const HAlignment& a, HAlignment& r, EditorChange& c) {
                          return byA ? SpiralEditor::setAValue(a, spiral.getGuid(), value, r, c)
                                     : SpiralEditor::setLength(a, spiral.getGuid(), value, r, c);
                      },
                      ContinuityConstraint::KeepTangential, result, change),
                  kSuccess);
        HCurve edited, other, arc;
        ASSERT_TRUE(result.getCurve(spiral.getGuid(), edited));
        // The spiral on the other side of the arc, which must keep its length while the edited one
        // changes.
        ASSERT_TRUE(result.getCurve((entry ? g.spiralOut : g.spiralIn).getGuid(), other));
        ASSERT_TRUE(result.getCurve(g.arc.getGuid(), arc));
        EXPECT_NEAR(edited.getLength(), length, 1e-9);
        // Compared as a square, which is the product of radius and length and saves a square root.
        EXPECT_NEAR(edited.getSpiral().getAValue() * edited.getSpiral().getAValue(), radius * length, 1e-6);
        EXPECT_NEAR(other.getLength(), (entry ? g.spiralOut : g.spiralIn).getLength(), 1e-9);
        EXPECT_NEAR(arc.getArc().getRadius(), radius, 1e-9);

        HAlignment untouched;
        EditorChange none;
        // A spiral of length L that ends at radius R turns by L / (2 R), so 2 R times the corner's
        // angle would use up the whole turn. With R = 150 and an angle of 1 radian that is 300
        // units, which leaves nothing for the arc and the other spiral.
        const double tooLong = 2 * radius * std::abs(std::atan2(kiv::cross(g.in.getDirection(), g.out.getDirection()),
                                                                g.in.getDirection().dot(g.out.getDirection())));
        for (double bad : {0.0, -1.0, kNaN, tooLong}) {
            EXPECT_GE(SpiralEditor::setLength(g.alignment, spiral.getGuid(), bad, untouched, none), 100);
            // Converts just the positive length into an A value. Zero, -1 and NaN are passed on as
            // they are, because the square root would turn -1 into NaN and the negative case would
            // go untested.
            EXPECT_GE(SpiralEditor::setAValue(g.alignment, spiral.getGuid(), bad > 0 ? std::sqrt(bad * radius) : bad,
                                              untouched, none),
                      100);
        }
        // The length itself is valid here, so the refusal comes from the id, which names the arc.
        EXPECT_GE(SpiralEditor::setLength(g.alignment, g.arc.getGuid(), length, untouched, none), 100);
        EXPECT_TRUE(untouched.isEmpty());
        EXPECT_TRUE(none.isEmpty());
    }
}

} // namespace
