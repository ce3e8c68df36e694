// Chains of the alignment library stand-in: building, station/offset queries,
// area, paths, reverse, PIs, change records and the preview delta.
#include "AlignmentTestChains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace RuxoAlignmentCDG;
using CurveChangeInfo = ChangeInfo::CurveChangeInfo<HCurve>;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

HAlignment polygon(const std::vector<Point2d>& corners) {
    HAlignment alignment;
    // The modulo joins the last corner back to the first, so n corners give n sides and a closed
    // loop. The corners must be given in travel order, since each side has to start where the one
    // before it ended.
    for (std::size_t i = 0; i < corners.size(); ++i)
        EXPECT_EQ(alignment.addCurve(HLine(corners[i], corners[(i + 1) % corners.size()])), kSuccess);
    return alignment;
}

std::vector<std::string> guidsOf(const HAlignment& alignment) {
    std::vector<std::string> ids;
    // The ids are listed in chain order, so comparing two such lists checks the order of the
    // curves as well as which ones are there.
    for (const HCurve& c : alignment.curves()) ids.push_back(c.getGuid());
    return ids;
}

TEST(HAlignment, CurvesGoWhereTheirEndsJoin) {
    HAlignment alignment;
    const HCurve middle = HLine(Point2d(10, 0), Point2d(20, 0));
    // The arc takes its start point, the direction there, the radius, the length along the curve
    // and a clockwise flag; false turns left.
    const HCurve after = HArc(Point2d(20, 0), Point2d(1, 0), 30, 10, false);
    const HCurve before = HLine(Point2d(0, 0), Point2d(10, 0));
    ASSERT_EQ(alignment.addCurve(middle), kSuccess);
    ASSERT_EQ(alignment.addCurve(after), kSuccess);
    ASSERT_EQ(alignment.addCurve(before), kSuccess);  // its end joins the start: prepended
    EXPECT_EQ(guidsOf(alignment), (std::vector<std::string>{before.getGuid(), middle.getGuid(), after.getGuid()}));
    HCurve first, last;
    ASSERT_TRUE(alignment.getFirstConnectedCurve(first));
    ASSERT_TRUE(alignment.getLastConnectedCurve(last));
    EXPECT_EQ(first.getGuid(), before.getGuid());
    EXPECT_EQ(last.getGuid(), after.getGuid());

    // Refusals leave the chain as it was.
    const StatusCode refused[] = {
        alignment.addCurve(HLine(Point2d(50, 50), Point2d(60, 50))),  // joins neither end
        alignment.addCurve(middle),                                     // duplicate id
        alignment.addCurve(HLine(Point2d(0, 0), Point2d(0, 0))),        // zero length
        alignment.addCurve(HCurve()),
    };
    // Codes from 100 upwards mean failure. Only that is asked here, not which reason each refusal
    // gives.
    for (StatusCode status : refused) EXPECT_GE(status, 100);
    EXPECT_EQ(alignment.getCurveCount(), 3u);

    // The keys are positions in the chain, not in the request. The last curve therefore comes back
    // under 2 although the middle one was not asked for, and the unknown and empty ids are left
    // out.
    const std::map<unsigned, std::string> ordered =
        alignment.getOrderedConnectedGuids({after.getGuid(), "unknown", before.getGuid(), ""});
    EXPECT_EQ(ordered, (std::map<unsigned, std::string>{{0u, before.getGuid()}, {2u, after.getGuid()}}));

    HAlignment empty;
    EXPECT_FALSE(empty.getFirstConnectedCurve(first));
    EXPECT_FALSE(empty.getLastConnectedCurve(last));
    std::vector<HCurve> none;
    EXPECT_FALSE(empty.getConnectedCurves(none));
}

TEST(HAlignment, GetCurveGivesNeighboursAndTangencyAndRefusesUnknownIds) {
    const HLine in(Point2d(-10, 0), Point2d(0, 0));
    const HArc arc(Point2d(0, 0), Point2d(1, 0), 20, 10, false);
    const HLine kink(arc.getEndPoint(), arc.getEndPoint() + Point2d(0, 10));
    HAlignment alignment;
    for (const HCurve& c : {HCurve(in), HCurve(arc), HCurve(kink)}) ASSERT_EQ(alignment.addCurve(c), kSuccess);
    HCurve curve, previous, next;
    // Both flags start as the opposite of the expected answer, so a call that failed to set them
    // would be noticed.
    bool toPrevious = false, toNext = true;
    ASSERT_TRUE(alignment.getCurve(arc.getGuid(), curve, previous, next, toPrevious, toNext));
    EXPECT_EQ(previous.getGuid(), in.getGuid());
    EXPECT_EQ(next.getGuid(), kink.getGuid());
    EXPECT_TRUE(toPrevious);
    // The arc turns by 10 / 20 = 0.5 radians and so ends heading about 29 degrees left of the x
    // axis, while the next line goes straight up. The two meet in a corner.
    EXPECT_FALSE(toNext);
    ASSERT_TRUE(alignment.getCurve(in.getGuid(), curve, previous, next));
    EXPECT_FALSE(previous.isValid());  // open start: no neighbour
    // An id must match as a whole: the empty one, an unknown one and the first ten characters of a
    // real one are refused alike.
    for (const std::string& id : {std::string(), std::string("C1"), arc.getGuid().substr(0, 10)})
        EXPECT_FALSE(alignment.getCurve(id, curve)) << id;

    EXPECT_TRUE(CurveUtils::areCurvesTangential(in, arc, 1e-4));
    EXPECT_FALSE(CurveUtils::areCurvesTangential(arc, kink, 1e-4));
    EXPECT_FALSE(CurveUtils::areCurvesTangential(arc, in, 1e-4));  // not in travel order
    EXPECT_TRUE(CurveUtils::areLinesPerpendicular(in, HLine(Point2d(0, 0), Point2d(0, 5)), 1e-4));
    // A direction of (1, 5) is about 11 degrees off the perpendicular, far beyond the tolerance.
    EXPECT_FALSE(CurveUtils::areLinesPerpendicular(in, HLine(Point2d(0, 0), Point2d(1, 5)), 1e-4));
}

TEST(HAlignment, ReplaceCurveKeepsTheChainJoined) {
    HAlignment alignment = polygon({Point2d(0, 0), Point2d(10, 0), Point2d(10, 10)});
    // Three corners make a closed triangle; a replacement must keep both joins.
    ASSERT_TRUE(alignment.isClosedGeometry());
    const HCurve second = alignment.curves()[1];
    // The new end lies one unit above (10, 10), where the third side starts, so the replacement
    // would open that joint.
    EXPECT_EQ(alignment.replaceCurve(HLine(Point2d(10, 0), Point2d(10, 11), second.getGuid())), kNotConnected);
    // The geometry fits exactly here, so the unknown id is the only ground for refusal.
    EXPECT_EQ(alignment.replaceCurve(HLine(Point2d(10, 0), Point2d(10, 10), "C999")), kUnknownGuid);
    EXPECT_TRUE(alignment.curves()[1] == second);
    // The new line does start at a corner of the triangle, but a closed chain has no free end to
    // extend.
    EXPECT_GE(alignment.addCurve(HLine(Point2d(0, 0), Point2d(-5, 0))), 100);  // closed: nothing more

    HAlignment open;
    const HLine a(Point2d(0, 0), Point2d(10, 0)), b(Point2d(10, 0), Point2d(20, 0));
    ASSERT_EQ(open.addCurve(a), kSuccess);
    ASSERT_EQ(open.addCurve(b), kSuccess);
    // The last curve may move its free end.
    EXPECT_EQ(open.replaceCurve(HLine(Point2d(10, 0), Point2d(30, 5), b.getGuid())), kSuccess);
    EXPECT_NEAR(open.getLength(), 10 + std::hypot(20, 5), 1e-12);
}

// Curves replaced together may move the joint they share; a set that leaves any joint open, an
// unknown, invalid or repeated id changes nothing.
TEST(HAlignment, ReplaceCurvesMovesSharedJointsAllOrNothing) {
    HAlignment alignment;
    const HLine a(Point2d(0, 0), Point2d(10, 0)), b(Point2d(10, 0), Point2d(20, 0)), c(Point2d(20, 0), Point2d(30, 0));
    for (const HLine& line : {a, b, c}) ASSERT_EQ(alignment.addCurve(line), kSuccess);
    const std::vector<HCurve> before = alignment.curves();
    // Together these two move the joint between the first and second line from (10, 0) to (10, 2).
    // Each keeps the id of the line it replaces and leaves the outer ends where they were.
    const HLine movedA(Point2d(0, 0), Point2d(10, 2), a.getGuid()), movedB(Point2d(10, 2), Point2d(20, 0), b.getGuid());
    struct Case {
        const char* what;
        std::vector<HCurve> curves;
        StatusCode status;
    };
    // Each set breaks one rule. In the first, the moved line ends at (10, 2) while its neighbour
    // still starts at (10, 0). In the last, that joint closes, but the second line now ends at
    // (21, 0) and the third starts at (20, 0).
    const std::vector<Case> refused = {
        {"one side of the joint", {movedA}, kNotConnected},
        {"an unknown id", {movedA, HLine(Point2d(10, 2), Point2d(20, 0), "C999")}, kUnknownGuid},
        {"a repeated id", {movedA, movedA}, kDuplicateGuid},
        {"an invalid curve", {movedA, HCurve()}, kInvalidInput},
        {"a joint left open further on", {movedA, HLine(Point2d(10, 2), Point2d(21, 0), b.getGuid())}, kNotConnected},
    };
    for (const Case& test : refused) {
        EXPECT_EQ(alignment.replaceCurves(test.curves), test.status) << test.what;
        // The curves are compared after every refusal, so a set applied in part would show at once
        // and could not spoil the following cases unnoticed.
        EXPECT_TRUE(alignment.curves() == before) << test.what;
    }
    EXPECT_NEAR(alignment.getLength(), 30, 1e-12);
    // The set is given in the opposite of chain order: curves are matched by id, and the chain
    // keeps its own order.
    ASSERT_EQ(alignment.replaceCurves({movedB, movedA}), kSuccess);
    EXPECT_EQ(guidsOf(alignment), std::vector<std::string>({a.getGuid(), b.getGuid(), c.getGuid()}));
    EXPECT_TRUE(alignment.curves()[0] == HCurve(movedA));
    EXPECT_TRUE(alignment.curves()[1] == HCurve(movedB));
    // The station index is made again for the new lengths.
    EXPECT_NEAR(alignment.getLength(), 2 * std::hypot(10, 2) + 10, 1e-12);
    EXPECT_EQ(alignment.getCurveIndex(c.getGuid()), 2);
}

TEST(HAlignment, StationOffsetRoundTripsOnRandomChains) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        // A fixed seed makes each chain repeatable, and the seed is printed with a failure so that
        // the case can be run again.
        std::mt19937_64 rng(seed);
        const ruxo_test::RandomChain chain = ruxo_test::makeRandomChain(rng, 40);
        const HAlignment& alignment = chain.alignment;
        const double length = alignment.getLength();
        // Offsets stay within 0.3 of the smallest radius. A point beyond the centre of a tight arc
        // could lie nearer to another part of the curve, and the station found for it would then
        // not be the one it was made from.
        const double reach = std::min(1.0, 0.3 * chain.smallestRadius);
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < 200; ++i) {
            const double station = length * u(rng);
            const double offset = reach * (2 * u(rng) - 1);
            Point2d point;
            ASSERT_EQ(alignment.getPointAtDistance(station, offset, point), kSuccess);
            // NaN fails a closeness check against a number, so an output the call left unset
            // cannot pass by chance.
            double s = kNaN, o = kNaN;
            // The points were made from stations on the chain, so the flag for points beyond an
            // open end must make no difference.
            for (bool onAlignment : {true, false}) {
                ASSERT_EQ(alignment.getDistanceAtPoint(point, s, o, onAlignment), kSuccess);
                EXPECT_NEAR(s, station, 1e-9) << seed << " " << i;
                EXPECT_NEAR(o, offset, 1e-9) << seed << " " << i;
            }
        }
        // Stations are continuous across joints.
        double joint = 0;
        // Writing k + 1 < size rather than k < size - 1 avoids unsigned wrap-around for an empty
        // chain. The last curve is left out because no joint follows it.
        for (std::size_t k = 0; k + 1 < alignment.curves().size(); ++k) {
            joint += alignment.curves()[k].getLength();
            Point2d before, after;
            ASSERT_EQ(alignment.getPointAtDistance(joint - 1e-7, before), kSuccess);
            ASSERT_EQ(alignment.getPointAtDistance(joint + 1e-7, after), kSuccess);
            // The two stations are 2e-7 apart, so the points can be no further apart than that on
            // a joined chain. The bound leaves room for rounding, while a larger gap at the joint
            // would exceed it.
            EXPECT_LT((after - before).length(), 3e-7);
        }
    }
}

TEST(HAlignment, ReversingMapsStationsToLengthMinusStationAndFlipsOffsets) {
    std::mt19937_64 rng(99);
    const ruxo_test::RandomChain chain = ruxo_test::makeRandomChain(rng, 25);
    HAlignment reversed = chain.alignment;
    reversed.reverse();
    const double length = chain.alignment.getLength();
    EXPECT_NEAR(reversed.getLength(), length, 1e-9);
    // Running the same shape the other way changes the sign of its area. The tolerance is
    // relative, with a fixed part added so that an area near zero does not demand an exact result.
    EXPECT_NEAR(reversed.getArea2D(), -chain.alignment.getArea2D(), 1e-6 * std::abs(chain.alignment.getArea2D()) + 1e-6);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 50; ++i) {
        const double station = length * u(rng), offset = 0.5 * (2 * u(rng) - 1);
        Point2d point;
        ASSERT_EQ(chain.alignment.getPointAtDistance(station, offset, point), kSuccess);
        double s = 0, o = 0;
        ASSERT_EQ(reversed.getDistanceAtPoint(point, s, o, true), kSuccess);
        EXPECT_NEAR(s, length - station, 1e-8);
        // What was left of travel is now on the right, so the same point has the opposite offset.
        EXPECT_NEAR(o, -offset, 1e-9);
    }
    HAlignment twice = reversed;
    twice.reverse();
    ASSERT_EQ(twice.getCurveCount(), chain.alignment.getCurveCount());
    for (std::size_t k = 0; k < twice.getCurveCount(); ++k) {
        EXPECT_EQ(twice.curves()[k].getGuid(), chain.alignment.curves()[k].getGuid());
        // Ids must return exactly, but midpoints only within a small distance, since reversing a
        // curve twice may round.
        EXPECT_LT((twice.curves()[k].getMidPoint() - chain.alignment.curves()[k].getMidPoint()).length(), 1e-9);
    }
}

// A reversal keeps the look-up it had (positions counted from the other end): every answer must be
// the one an alignment built afresh from the same curves gives, bit for bit, once and twice over,
// while a copy taken before the reversal keeps answering for the old direction.
TEST(HAlignment, SetCurvesKnowsTheGuidsItWasGiven) {
    HAlignment alignment;
    ASSERT_EQ(alignment.addCurve(HLine(Point2d(0, 0), Point2d(10, 0))), kSuccess);
    ASSERT_EQ(alignment.addCurve(HLine(Point2d(10, 0), Point2d(20, 0))), kSuccess);
    // The same guids in place, the second curve's end moved.
    std::vector<HCurve> edited = alignment.curves();
    // Passing the old id to the constructor makes this an edited version of the second curve
    // instead of a new one.
    edited[1] = HLine(Point2d(10, 0), Point2d(20, 5), edited[1].getGuid());
    ASSERT_EQ(alignment.setCurves(edited), kSuccess);
    EXPECT_EQ(alignment.getCurveIndex(edited[1].getGuid()), 1);
    // The line joins the free end at (20, 5), so its place is valid and only the id it shares with
    // the first curve can cause the refusal.
    EXPECT_EQ(alignment.addCurve(HLine(Point2d(20, 5), Point2d(30, 5), edited[0].getGuid())), kDuplicateGuid);
    // In place but invalid, or with another guid, a duplicate or a gap: refused, the chain kept.
    std::vector<HCurve> invalid = alignment.curves();
    invalid[0] = HCurve();
    EXPECT_EQ(alignment.setCurves(invalid), kInvalidInput);
    std::vector<HCurve> twice = alignment.curves();
    // The geometry is that of the present chain, so the repeated id is the only thing wrong with
    // this set.
    twice[1] = HLine(Point2d(10, 0), Point2d(20, 5), twice[0].getGuid());
    EXPECT_EQ(alignment.setCurves(twice), kDuplicateGuid);
    ASSERT_EQ(alignment.getCurveCount(), 2u);
    // The end at y = 5 comes from the accepted edit: the refused sets neither changed the chain
    // nor brought back the state before that edit.
    EXPECT_EQ(alignment.curves()[1].getEndPoint().y(), 5.0);
    EXPECT_EQ(alignment.curves()[1].getGuid(), edited[1].getGuid());
    // Another guid: the new one is known, the old one no longer.
    std::vector<HCurve> renamed = alignment.curves();
    renamed[1] = HLine(Point2d(10, 0), Point2d(20, 5), "other");
    ASSERT_EQ(alignment.setCurves(renamed), kSuccess);
    EXPECT_EQ(alignment.getCurveIndex("other"), 1);
    EXPECT_EQ(alignment.getCurveIndex(edited[1].getGuid()), -1);
    // Once the rename has dropped the old id it is free again, so a new curve may carry it.
    EXPECT_EQ(alignment.addCurve(HLine(Point2d(20, 5), Point2d(30, 5), edited[1].getGuid())), kSuccess);
}

TEST(HAlignment, ReversedAlignmentAnswersAsOneBuiltFromItsCurves) {
    std::mt19937_64 rng(7);
    const ruxo_test::RandomChain chain = ruxo_test::makeRandomChain(rng, 40);
    HAlignment alignment = chain.alignment;
    const std::string middle = alignment.curves()[20].getGuid();
    ASSERT_EQ(alignment.getCurveIndex(middle), 20);  // builds the look-up
    // The copy is made after the look-up was built and before the first reversal. That is the
    // moment at which sharing between the two could go wrong, and the copy is read again after
    // both turns.
    const HAlignment before = alignment;
    std::uniform_real_distribution<double> u(0, 1);
    for (int turn = 0; turn < 2; ++turn) {
        alignment.reverse();
        HAlignment fresh;
        // The reference is built from the reversed curves themselves, so both alignments hold the
        // same geometry and can differ only in how they look things up.
        ASSERT_EQ(fresh.setCurves(alignment.curves()), kSuccess);
        ASSERT_EQ(guidsOf(fresh), guidsOf(alignment));
        for (const HCurve& c : alignment.curves())
            EXPECT_EQ(alignment.getCurveIndex(c.getGuid()), fresh.getCurveIndex(c.getGuid())) << turn;
        // These comparisons have no tolerance on purpose. Lengths added up in another order could
        // differ in their last bits, and that would count as a failure here.
        EXPECT_EQ(alignment.getLength(), fresh.getLength());
        for (int i = 0; i < 30; ++i) {
            const double station = fresh.getLength() * u(rng);
            Point2d a, b;
            ASSERT_EQ(alignment.getPointAtDistance(station, 0.25, a), kSuccess);
            ASSERT_EQ(fresh.getPointAtDistance(station, 0.25, b), kSuccess);
            EXPECT_TRUE(a == b) << station;
            // The probe is moved by up to 1.5 in x and in y, so it need not project back to the
            // station it came from, and the search for the nearest curve has to decide.
            const Point2d probe(a.x() + 3 * (u(rng) - 0.5), a.y() + 3 * (u(rng) - 0.5));
            double s1 = 0, o1 = 0, s2 = 0, o2 = 0;
            // The status codes are compared with each other rather than with success, and both
            // pairs of outputs start at zero, so the alignments must also agree if a probe is
            // refused.
            EXPECT_EQ(alignment.getDistanceAtPoint(probe, s1, o1, false), fresh.getDistanceAtPoint(probe, s2, o2, false));
            EXPECT_EQ(s1, s2);
            EXPECT_EQ(o1, o2);
        }
    }
    EXPECT_EQ(before.getCurveIndex(middle), 20);
    EXPECT_EQ(before.getCurveIndex(before.curves()[15].getGuid()), 15);
}

TEST(HAlignment, BadStationsAndPointsFailWithoutWrapping) {
    HAlignment closed = polygon({Point2d(0, 0), Point2d(10, 0), Point2d(10, 10), Point2d(0, 10)});
    ASSERT_TRUE(closed.isClosedGeometry());
    Point2d p(7, 7);
    // The square has a perimeter of 40, so 40.5 lies half a unit past the end. It must be refused
    // and not wrapped round to 0.5.
    for (double station : {kNaN, -0.5, 40.5, kInf, -kInf}) {
        EXPECT_EQ(closed.getPointAtDistance(station, p), kOutOfRange) << station;
        // A refused call leaves the output alone. The value (7, 7) lies on no side of the square,
        // so an overwrite with a point of the chain would be seen.
        EXPECT_TRUE(p == Point2d(7, 7));
    }
    ASSERT_EQ(closed.getPointAtDistance(40.0, p), kSuccess);
    EXPECT_TRUE(p == Point2d(0, 0));  // the seam: the end of the last side
    ASSERT_EQ(closed.getPointAtDistance(0.0, p), kSuccess);
    EXPECT_TRUE(p == Point2d(0, 0));
    double s = 0, o = 0;
    EXPECT_GE(closed.getDistanceAtPoint(Point2d(kNaN, 1), s, o, false), 100);
    ASSERT_EQ(closed.getDistanceAtPoint(Point2d(5, 5), s, o, true), kSuccess);
    // The centre is 5 away from each of the four sides. Which side answers is therefore open, and
    // only the offset is checked, not the station.
    EXPECT_NEAR(std::abs(o), 5, 1e-12);
    EXPECT_GT(o, 0);  // inside a counter-clockwise loop is left of travel

    // Beyond an open end: the flag decides.
    HAlignment open;
    ASSERT_EQ(open.addCurve(HLine(Point2d(0, 0), Point2d(10, 0))), kSuccess);
    EXPECT_EQ(open.getDistanceAtPoint(Point2d(-3, 4), s, o, true), kNotOnCurve);
    ASSERT_EQ(open.getDistanceAtPoint(Point2d(-3, 4), s, o, false), kSuccess);
    EXPECT_EQ(s, 0);
    // The point lies 3 before the start and 4 to the left. The station is held at 0, and the
    // offset is the distance to the end point, 5, not the 4 measured square to the line.
    EXPECT_NEAR(o, 5, 1e-12);
    EXPECT_EQ(open.getDistanceAtPoint(Point2d(13, -4), s, o, true), kNotOnCurve);
    ASSERT_EQ(open.getDistanceAtPoint(Point2d(13, -4), s, o, false), kSuccess);
    // Three past the end and four to the right gives 5 again, negative because the point is right
    // of travel.
    EXPECT_NEAR(o, -5, 1e-12);

    HAlignment empty;
    EXPECT_GE(empty.getPointAtDistance(0, p), 100);
    EXPECT_GE(empty.getDistanceAtPoint(Point2d(0, 0), s, o, false), 100);
}

TEST(HAlignment, SignedAreaIsExactForLinesArcsAndSpirals) {
    EXPECT_NEAR(polygon({Point2d(0, 0), Point2d(10, 0), Point2d(10, 10), Point2d(0, 10)}).getArea2D(), 100, 1e-12);
    EXPECT_NEAR(polygon({Point2d(0, 0), Point2d(0, 10), Point2d(10, 10), Point2d(10, 0)}).getArea2D(), -100, 1e-12);

    HAlignment circle;
    // The circle lies millions of units from the origin. Products of such coordinates reach about
    // 1e12, where a double cannot resolve 1e-6, so an area summed from raw coordinates could miss
    // the tolerance below.
    const HArc first(Point2d(1e6, 2e6), Point2d(1, 0), 50, 50 * kPi, false);
    ASSERT_EQ(circle.addCurve(first), kSuccess);
    // Half a circle turns the heading from (1, 0) to (-1, 0), so the second half starts in the
    // opposite direction and ends where the first began.
    ASSERT_EQ(circle.addCurve(HArc(first.getEndPoint(), Point2d(-1, 0), 50, 50 * kPi, false)), kSuccess);
    EXPECT_TRUE(circle.isClosedGeometry());
    EXPECT_NEAR(circle.getLength(), 100 * kPi, 1e-9);
    EXPECT_NEAR(circle.getArea2D(), 2500 * kPi, 1e-6);

    // Open random chains count as closed by their chord: compare with a fine polygon.
    std::mt19937_64 rng(5);
    const ruxo_test::RandomChain chain = ruxo_test::makeRandomChain(rng, 20);
    const std::vector<Point2d> path = chain.alignment.getPath(4096, {});
    double doubled = 0;
    // This is the usual cross-product sum for twice a polygon's area. Corners are taken relative
    // to the first one to keep the products small, and the modulo adds the closing chord.
    for (std::size_t i = 0; i < path.size(); ++i)
        doubled += kiv::cross(path[i] - path[0], path[(i + 1) % path.size()] - path[0]);
    // The factors combine to one millionth of the area, or 1e-6 outright for areas below 1, which
    // leaves room for the polygon cutting across the curves.
    EXPECT_NEAR(chain.alignment.getArea2D(), 0.5 * doubled, 1e-3 * std::max(1.0, std::abs(0.5 * doubled)) * 1e-3);
}

TEST(HAlignment, PathsSampleEveryElementAndClampTheirCount) {
    std::mt19937_64 rng(3);
    const ruxo_test::RandomChain chain = ruxo_test::makeRandomChain(rng, 15);
    const HAlignment& alignment = chain.alignment;
    const std::vector<Point2d> whole = alignment.getPath(4, {});
    ASSERT_GE(whole.size(), 2u);
    EXPECT_TRUE(whole.front() == alignment.curves().front().getStartPoint());
    EXPECT_TRUE(whole.back() == alignment.curves().back().getEndPoint());
    // If both neighbours contributed their common end point, two samples in a row would coincide
    // and this length would be zero.
    for (std::size_t i = 1; i < whole.size(); ++i) EXPECT_GT((whole[i] - whole[i - 1]).length(), 0);  // joints once

    const double length = alignment.getLength();
    const std::vector<Point2d> part = alignment.getPath(0.25 * length, 0.75 * length, 32, {});
    Point2d from, to;
    ASSERT_EQ(alignment.getPointAtDistance(0.25 * length, from), kSuccess);
    ASSERT_EQ(alignment.getPointAtDistance(0.75 * length, to), kSuccess);
    ASSERT_GE(part.size(), 2u);
    EXPECT_LT((part.front() - from).length(), 1e-9);
    EXPECT_LT((part.back() - to).length(), 1e-9);
    // A range that runs backwards, or has NaN as a limit, yields an empty path rather than a
    // reversed or partial one.
    EXPECT_TRUE(alignment.getPath(10.0, 5.0, 32, {}).empty());
    EXPECT_TRUE(alignment.getPath(kNaN, 5.0, 32, {}).empty());
    // A count below one is raised to one.
    EXPECT_EQ(alignment.getPath(-5, {}).size(), alignment.getPath(1, {}).size());
    // The count is also limited from above, to 4096 steps for each curve; the one extra point is
    // the start of the chain. Without the limit this call would ask for about a billion points per
    // curve.
    EXPECT_LE(alignment.getPath(1 << 30, {}).size(), alignment.getCurveCount() * 4096 + 1);
}

TEST(HAlignment, PIsGroupEachArcWithItsSpirals) {
    // line - arc - line
    const HLine in(Point2d(-100, 0), Point2d(0, 0));
    // A quarter turn of radius 100 to the left takes the chain from the origin to (100, 100),
    // heading straight up.
    const HArc arc(Point2d(0, 0), Point2d(1, 0), 100, 100 * kPi / 2, false);
    const HLine out(arc.getEndPoint(), arc.getEndPoint() + Point2d(0, 50));
    HAlignment simple;
    for (const HCurve& c : {HCurve(in), HCurve(arc), HCurve(out)}) ASSERT_EQ(simple.addCurve(c), kSuccess);
    const std::vector<HPI> pis = simple.getHPIs();
    ASSERT_EQ(pis.size(), 1u);
    EXPECT_EQ(pis[0].getType(), 0);
    std::vector<std::string> ids;
    ASSERT_TRUE(pis[0].getGuids(ids));
    EXPECT_EQ(ids, std::vector<std::string>{arc.getGuid()});
    Point2d pi;
    ASSERT_TRUE(pis[0].getHPIPoint(pi));
    // The tangents are y = 0 at the start and x = 100 at the end, and they cross at (100, 0).
    EXPECT_NEAR((pi - Point2d(100, 0)).length(), 0, 1e-9);
    HPI byId;
    EXPECT_TRUE(simple.getHPI(arc.getGuid(), byId));
    EXPECT_FALSE(simple.getHPI(in.getGuid(), byId));  // lines belong to no PI

    // line - spiral - arc - spiral - line, symmetric
    const double radius = 200, spiralLength = 60;
    const HLine l1(Point2d(-100, 0), Point2d(0, 0));
    // An infinite radius means straight, so the spiral leaves the line without a jump in curvature
    // and tightens to the radius of the arc. The last argument makes the whole group turn right.
    const HSpiral s1(Point2d(0, 0), Point2d(1, 0), kInf, radius, spiralLength, true);
    HCurve s1c(s1);
    Point2d t;
    // The parameter 1.0 asks for the tangent at the end of the curve. Each following curve starts
    // at that point in that direction, which keeps the joints tangential; the same step is
    // repeated after the arc and after the second spiral.
    s1c.getTangent(1.0, t);
    const HArc a(s1.getEndPoint(), t, radius, 80, true);
    HCurve ac(a);
    ac.getTangent(1.0, t);
    const HSpiral s2(a.getEndPoint(), t, radius, kInf, spiralLength, true);
    HCurve s2c(s2);
    s2c.getTangent(1.0, t);
    const HLine l2(s2.getEndPoint(), s2.getEndPoint() + t * 100);
    HAlignment scs;
    for (const HCurve& c : {HCurve(l1), s1c, ac, s2c, HCurve(l2)}) ASSERT_EQ(scs.addCurve(c), kSuccess);
    std::vector<HPI> groups;
    ASSERT_TRUE(scs.getHPIs(groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].getType(), 1);
    ASSERT_TRUE(groups[0].getGuids(ids));
    // The ids come in travel order. They are read from the original objects, so turning a curve
    // into an HCurve must keep its id.
    EXPECT_EQ(ids, (std::vector<std::string>{s1.getGuid(), a.getGuid(), s2.getGuid()}));
    ASSERT_TRUE(groups[0].getHPIPoint(pi));
    // The PI lies on both tangent lines.
    EXPECT_NEAR(pi.y(), 0, 1e-9);
    // The cross product with the direction of the last line is zero exactly when the point lies on
    // that line or its extension.
    EXPECT_NEAR(kiv::cross(t, pi - l2.getStartPoint()), 0, 1e-9);
    Point2d mid;
    ASSERT_TRUE(groups[0].getMidPoint(mid));
    EXPECT_LT((mid - a.getMidPoint()).length(), 1e-12);
    // The group goes by the id of its arc, not by that of the spiral it starts with.
    EXPECT_EQ(groups[0].getId(), a.getGuid());

    // A 180-degree turn, and a group built from nothing, give no PI point.
    const HPI half(std::vector<HCurve>{HArc(Point2d(0, 0), Point2d(1, 0), 50, 50 * kPi, false)});
    EXPECT_TRUE(half.isValid());
    // The tangents at the two ends are parallel, so they have no crossing point, although the
    // group itself is valid.
    EXPECT_FALSE(half.getHPIPoint(pi));
    const HPI nothing{std::vector<HCurve>{}};
    EXPECT_FALSE(nothing.valid);
    EXPECT_FALSE(nothing.getGuids(ids));
    EXPECT_FALSE(nothing.getHPIPoint(pi));
}

// Undo records as a draw tool keeps them: deleted -> added, added -> deleted,
// modified -> the earlier version.
CurveChangeInfo inverseOf(const CurveChangeInfo& change, const HAlignment& before) {
    CurveChangeInfo inverse;
    for (const auto& entry : change.getDeleted()) inverse.addNew(entry.second);
    for (const auto& entry : change.getAdded()) inverse.addDeleted(entry.second);
    // The record holds only the new version of a modified curve, so the earlier one has to come
    // from the alignment as it was. The caller must therefore copy that alignment before applying
    // the change.
    for (const auto& entry : change.getModified()) {
        HCurve earlier;
        if (before.getCurve(entry.first, earlier)) inverse.addModified(earlier);
    }
    return inverse;
}

TEST(CurveChangeInfo, RecordingWithReplacementKeepsAnIdInOneMap) {
    const HCurve line = HLine(Point2d(0, 0), Point2d(1, 0));
    CurveChangeInfo change;
    change.addNew(line);
    // Recording the same curve as modified takes its id out of the added map, so that an update
    // does not meet two instructions for one id.
    change.addModified(line);
    EXPECT_TRUE(change.getAdded().empty());
    EXPECT_EQ(change.getModified().count(line.getGuid()), 1u);
    change.addDeleted(line, false);  // without replacement an earlier record stays
    EXPECT_TRUE(change.getDeleted().empty());
    change.addDeleted(line);
    EXPECT_TRUE(change.getModified().empty());
    EXPECT_EQ(change.getDeleted().size(), 1u);
    change.clear();
    EXPECT_TRUE(change.isEmpty());

    ContinuityConstraint constraint(ContinuityConstraint::KeepTangential, 2.5);
    constraint.addOption(2);
    EXPECT_EQ(constraint.getType(), 2);
    EXPECT_TRUE(constraint.hasOption(2));
    EXPECT_FALSE(constraint.hasOption(0));
    EXPECT_EQ(constraint.getValue(), 2.5);
}

TEST(CurveUtils, UpdateIsAllOrNothingAndInverseRecordsRestoreTheChain) {
    std::mt19937_64 rng(17);
    ruxo_test::RandomChain chain = ruxo_test::makeRandomChain(rng, 12);
    HAlignment alignment = chain.alignment;
    const HAlignment original = alignment;
    std::vector<CurveChangeInfo> undo;
    // Appends, each with the trimmed last curve recorded as modified.
    for (int i = 0; i < 5; ++i) {
        HCurve last;
        ASSERT_TRUE(alignment.getLastConnectedCurve(last));
        Point2d t;
        last.getTangent(1.0, t);
        const HCurve added = HLine(last.getEndPoint(), last.getEndPoint() + t * 20.0);
        CurveChangeInfo change;
        change.addNew(added);
        // The last curve is recorded just as it stands, so each record holds an addition and a
        // modification, and its inverse has to handle both.
        change.addModified(last);
        const HAlignment before = alignment;
        ASSERT_EQ(CurveUtils::updateHAlignment(change, alignment), kSuccess);
        undo.push_back(inverseOf(change, before));
    }
    EXPECT_EQ(alignment.getCurveCount(), original.getCurveCount() + 5);
    // The records are undone latest first, because each inverse fits only the chain that its own
    // change left behind. Taking out the first appended line while four more follow it would leave
    // a gap.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) ASSERT_EQ(CurveUtils::updateHAlignment(*it, alignment), kSuccess);
    // The curves are compared for equality, with no tolerance: undoing puts back the stored
    // versions and does not work them out again.
    EXPECT_EQ(alignment.curves(), original.curves());

    // Refused records change nothing.
    const HCurve middle = alignment.curves()[5];
    // The four records fail for different reasons: a deletion of an id that is not in the chain, a
    // deletion that opens a gap, a modification that pulls a middle curve away from its
    // neighbours, and an addition of an id already present.
    CurveChangeInfo unknown;
    unknown.addDeleted(HLine(Point2d(0, 0), Point2d(1, 0)));
    CurveChangeInfo broken;
    broken.addDeleted(middle);  // leaves a gap
    CurveChangeInfo moved;
    moved.addModified(HLine(Point2d(0, 0), Point2d(1, 1), middle.getGuid()));
    CurveChangeInfo duplicate;
    duplicate.addNew(middle);
    for (const CurveChangeInfo* record : {&unknown, &broken, &moved, &duplicate}) {
        EXPECT_GE(CurveUtils::updateHAlignment(*record, alignment), 100);
        EXPECT_EQ(alignment.curves(), original.curves());
    }
    // Deleting everything is allowed.
    CurveChangeInfo all;
    // The record is judged by its final result, so the gaps that removing the curves one by one
    // would open do not matter.
    for (const HCurve& c : original.curves()) all.addDeleted(c);
    EXPECT_EQ(CurveUtils::updateHAlignment(all, alignment), kSuccess);
    EXPECT_TRUE(alignment.isEmpty());
}

TEST(CurveUtils, PreviewDeltaBringsTheShownAlignmentToTheTargetAndListsOnlyDifferences) {
    std::mt19937_64 rng(23);
    const HAlignment committed = ruxo_test::makeRandomChain(rng, 10).alignment;
    HCurve last;
    ASSERT_TRUE(committed.getLastConnectedCurve(last));
    Point2d t;
    last.getTangent(1.0, t);
    const Point2d end = last.getEndPoint();
    std::uniform_real_distribution<double> u(0, 1);

    // The first preview is shown as a whole; each further one as a delta.
    HAlignment shown = committed;
    CurveChangeInfo shownChange;
    for (int step = 0; step < 30; ++step) {
        // Each target is built from the committed chain, not from the preview now shown, so
        // previews replace one another instead of piling up.
        HAlignment target = committed;
        CurveChangeInfo change;
        // A random preview: a line, or two, appended; sometimes the last curve
        // replaced by a longer version of itself.
        const HCurve first = HLine(end, end + Point2d(t.x() + u(rng), t.y() + u(rng)) * (5 + 20 * u(rng)));
        change.addNew(first);
        if (u(rng) < 0.5) change.addNew(HLine(first.getEndPoint(), first.getEndPoint() + Point2d(u(rng), 1) * 7.0));
        ASSERT_EQ(CurveUtils::updateHAlignment(change, target), kSuccess);

        HAlignment temporary = shown;
        CurveChangeInfo delta;
        // The call gets the change that leads to the target, the target itself and the change that
        // led to what is shown. It brings the temporary alignment up to date and writes the steps
        // it needed into the delta.
        ASSERT_EQ(CurveUtils::updateHAlignmentByChangeInfoDelta(change, target, shownChange, temporary, delta),
                  kSuccess);
        EXPECT_EQ(temporary.curves(), target.curves());
        // Applying the delta by itself to a second copy shows that it is complete, and that the
        // temporary alignment was not merely overwritten with the target.
        HAlignment replay = shown;
        ASSERT_EQ(CurveUtils::updateHAlignment(delta, replay), kSuccess);
        EXPECT_EQ(replay.curves(), target.curves());
        for (const auto& entry : delta.getModified()) {
            HCurve before;
            ASSERT_TRUE(shown.getCurve(entry.first, before));
            // A curve that is the same in both alignments must not be listed as modified, since it
            // would then be redrawn for nothing.
            EXPECT_FALSE(before == entry.second);
        }
        // An added id must be absent from what was shown and a deleted id absent from the target;
        // a negative index means that the id is unknown.
        for (const auto& entry : delta.getAdded()) EXPECT_LT(shown.getCurveIndex(entry.first), 0);
        for (const auto& entry : delta.getDeleted()) EXPECT_LT(target.getCurveIndex(entry.first), 0);
        shown = temporary;
        // Both values move on together: the change kept here must describe how the shown alignment
        // differs from the committed one when the next step begins.
        shownChange = change;
    }

    // Records that do not tell the whole story still give the target.
    HAlignment elsewhere;
    ASSERT_EQ(elsewhere.addCurve(HLine(Point2d(1e5, 0), Point2d(1e5 + 1, 0))), kSuccess);
    HAlignment temporary = shown;
    CurveChangeInfo delta;
    // Both records are empty although the two alignments have no curve in common. The difference
    // must then be found from the curves themselves: one addition, and a deletion for every curve
    // shown.
    ASSERT_EQ(CurveUtils::updateHAlignmentByChangeInfoDelta(CurveChangeInfo(), elsewhere, CurveChangeInfo(), temporary,
                                                            delta),
              kSuccess);
    EXPECT_EQ(temporary.curves(), elsewhere.curves());
    EXPECT_EQ(delta.getAdded().size(), 1u);
    EXPECT_EQ(delta.getDeleted().size(), shown.getCurveCount());
}

TEST(Alignment3d, HoldsAHorizontalAlignmentByValue) {
    Alignment3d a;
    ASSERT_EQ(a.hAlignment.addCurve(HLine(Point2d(0, 0), Point2d(3, 4))), kSuccess);
    Alignment3d copy = a;
    // Clearing the copy must not reach the original, which keeps its line from (0, 0) to (3, 4)
    // with length 5.
    copy.getHAlignment().clear();
    EXPECT_EQ(a.getHAlignment().getLength(), 5);
    EXPECT_TRUE(copy.getHAlignment().isEmpty());
    EXPECT_TRUE(a.getVAlignment().isEmpty());
}

} // namespace
