// The arc creation base, the three-point arcs (1, 2) and the two-point and radius-angle curves
// (0, 3, 4, 5), driven through their properties as the draw tool drives them.
#include "ActionBindingHandlers/ElementCreation/Base/Fixed2ptDirRadiusCurveAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3pt123ArcAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3ptArcAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptArcLenCurveAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptRadiusCurveAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatRadiusAngleCurveAction.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using RuxoAlignmentCDG::HCurve;

namespace {

constexpr double kPi = 3.141592653589793;

// Adds access to the arc construction that the action classes inherit, so that it can be tested
// with plain points and no running action. It is named through Action because the base depends on
// the template parameter.
template <typename Action>
class Probe : public ActionProbe<Action> {
public:
    using ActionProbe<Action>::ActionProbe;
    using Action::MakeArcByStartPtDirRadiusEndDir;
};

RuxoAlignmentCDG::HAlignment lineTo(double x0, double y0, double x1, double y1) {
    RuxoAlignmentCDG::HAlignment alignment;
    alignment.addCurve(line(x0, y0, x1, y1));
    return alignment;
}

// The one arc an append recorded.
HCurve builtArc(const CurveChangeInfo& change) {
    // Curves of other types among the added ones are passed over, and the first arc found is
    // returned.
    for (const auto& [id, curve] : change.getAdded()) {
        if (curve.getHCurveType() == RuxoAlignmentCDG::kHCurveArc) return curve;
    }
    // The default curve stands for "no arc"; callers test it with isValid before they read the
    // arc.
    return HCurve();
}

// The arc a preview at the cursor shows (the shared alignment keeps what is committed).
HCurve previewArc(ElementCreationActionBase& action, const Point2d& cursor) {
    // The preview's result is taken from the change info it leaves behind. Both a refused preview
    // and one that succeeds without building anything end up as the default curve.
    if (!action.previewPoint(Vec3(cursor.x(), cursor.y(), 0))) return HCurve();
    return builtArc(action.lastChangeInfo());
}

// In radians from the x axis, counter-clockwise positive: 0 for a start along x and pi / 2 for one
// along y.
double headingAtStart(const HCurve& curve) {
    Point2d t;
    curve.getTangent(0.0, t);
    return std::atan2(t.y(), t.x());
}

using ArcBase = HostRecordersTest;
using ThreePointArcs = HostRecordersTest;
using TwoPointCurves = HostRecordersTest;

TEST_F(ArcBase, ArcOfARadiusEndingOnTheRayThroughAPoint) {
    using P = Probe<Fixed3ptArcAction>;
    // The start heads along x and the point lies to its left, so the centre is (0, 10). The ray
    // from there through (10, 10) meets the circle in that very point, after a quarter turn.
    const HCurve quarter = P::MakeArcByStartPtDirRadiusEndDir(Point2d(0, 0), Point2d(1, 0), 10, Point2d(10, 10));
    ASSERT_TRUE(quarter.isValid());
    EXPECT_NEAR((quarter.getEndPoint() - Point2d(10, 10)).length(), 0, 1e-9);
    EXPECT_NEAR(quarter.getArc().getAngle(), kPi / 2, 1e-12);
    EXPECT_FALSE(quarter.getArc().isClockwise());

    // The radius is now too small to reach the point. The centre is (0, 5), and the arc ends where
    // the ray towards (10, 10) crosses the circle, at about (4.47, 7.24).
    const HCurve smaller = P::MakeArcByStartPtDirRadiusEndDir(Point2d(0, 0), Point2d(1, 0), 5, Point2d(10, 10));
    ASSERT_TRUE(smaller.isValid());
    EXPECT_NEAR(smaller.getArc().getRadius(), 5, 1e-12);
    EXPECT_NEAR((smaller.getArc().getCenterPt() - Point2d(0, 5)).length(), 0, 1e-12);
    const Point2d ray = (Point2d(10, 10) - Point2d(0, 5)).normalized();
    EXPECT_NEAR((smaller.getEndPoint() - (Point2d(0, 5) + ray * 5)).length(), 0, 1e-9);
    EXPECT_NEAR(headingAtStart(smaller), 0, 1e-12);

    // Turning right, and the cases without a circle.
    const HCurve right = P::MakeArcByStartPtDirRadiusEndDir(Point2d(0, 0), Point2d(1, 0), 10, Point2d(10, -10));
    EXPECT_TRUE(right.getArc().isClockwise());
    EXPECT_NEAR((right.getEndPoint() - Point2d(10, -10)).length(), 0, 1e-9);
    // A point straight ahead gives no side to turn to, a zero direction no tangent, and a radius
    // that is no number no circle. Each returns an invalid curve instead of a guess.
    EXPECT_FALSE(P::MakeArcByStartPtDirRadiusEndDir(Point2d(0, 0), Point2d(1, 0), 10, Point2d(20, 0)).isValid());
    EXPECT_FALSE(P::MakeArcByStartPtDirRadiusEndDir(Point2d(0, 0), Point2d(0, 0), 10, Point2d(20, 5)).isValid());
    EXPECT_FALSE(P::MakeArcByStartPtDirRadiusEndDir(Point2d(0, 0), Point2d(1, 0), kNaN, Point2d(20, 5)).isValid());
}

TEST_F(ArcBase, RadiusAndAngleEditsAndLocks) {
    auto alignment = shared(lineTo(0, 0, 100, 0));
    auto action = startedAction<FloatRadiusAngleCurveAction>(alignment, Vec3(100, 0, 0));
    // A usable cursor is set first, so that the refusals below are down to the values alone.
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(150, 40)));
    for (const char* name : {"_radius", "_angle"}) {
        // Radius and angle must be positive, finite numbers. The text "30" is refused as well and
        // not converted.
        for (const kiv::Dom& bad : {kiv::Dom(0.0), kiv::Dom(-3.0), kiv::Dom(kNaN), kiv::Dom(kInf), kiv::Dom("30")}) {
            EXPECT_FALSE(action->setPropertyValue(name, bad)) << name << bad.ToJson();
        }
    }
    // The lock of a property is found as the action's own object under the name with "Locked"
    // added, so changing either one changes the same lock.
    EXPECT_EQ(action->propertyLocked("_radius"), action->getProperty("_radiusLocked"));
    EXPECT_EQ(action->propertyLocked("_angle"), action->getProperty("_angleLocked"));
    auto threePoint = startedAction<Fixed3ptArcAction>(alignment, Vec3(100, 0, 0));
    // The set of properties depends on the action: this one has a radius with its lock but no
    // angle, and the next has neither. A lookup of something the action lacks returns null.
    EXPECT_TRUE(threePoint->propertyLocked("_radius"));
    EXPECT_FALSE(threePoint->propertyLocked("_angle"));
    EXPECT_FALSE(threePoint->getProperty("_angle"));
    auto through = startedAction<Fixed3pt123ArcAction>(alignment, Vec3(100, 0, 0));
    EXPECT_FALSE(through->getProperty("_radius"));
    EXPECT_FALSE(through->propertyLocked("_radius"));
}

TEST_F(ThreePointArcs, PreviewBeforeTheEndPointHasTheChordAsRadius) {
    auto alignment = shared();
    auto action = startedAction<Probe<Fixed3ptArcAction>>(alignment, Vec3(0, 0, 0));
    // The chord from (0, 0) to (30, 40) is 50 long. With a radius of the same length, the two ends
    // and the centre form an equilateral triangle, so the arc spans 60 degrees.
    const HCurve arc = previewArc(*action, Point2d(30, 40));
    ASSERT_TRUE(arc.isValid());
    EXPECT_NEAR(arc.getArc().getRadius(), 50, 1e-9);
    EXPECT_NEAR(arc.getArc().getAngle(), kPi / 3, 1e-12);
    EXPECT_FALSE(arc.getArc().isClockwise());  // no element: the counter-clockwise side
    EXPECT_FALSE(previewArc(*action, Point2d(0.005, 0.005)).isValid());  // on the start
}

// The preview's side comes from the cursor against the end tangent, wherever the origin lies.
TEST_F(ThreePointArcs, PreviewSideFollowsTheCursorAgainstTheEndTangent) {
    // The origins away from zero would expose a side test that takes the cursor as a vector from
    // (0, 0) instead of from the start point.
    for (const Point2d origin : {Point2d(0, 0), Point2d(1000, -500), Point2d(-3000, 2500)}) {
        // The line comes in along x and ends at the origin, so the sign of the cursor's y offset
        // alone decides the side.
        auto alignment = shared(lineTo(origin.x() - 100, origin.y(), origin.x(), origin.y()));
        auto action = startedAction<Probe<Fixed3ptArcAction>>(alignment, Vec3(origin.x(), origin.y(), 0));
        const HCurve left = previewArc(*action, origin + Point2d(10, 10));
        const HCurve right = previewArc(*action, origin + Point2d(10, -10));
        ASSERT_TRUE(left.isValid() && right.isValid());
        // A cursor left of the line gives a clockwise arc, which bulges to the left of its chord;
        // a cursor on the right gives the mirror image.
        EXPECT_TRUE(left.getArc().isClockwise()) << origin.x();
        EXPECT_FALSE(right.getArc().isClockwise()) << origin.x();
    }
}

// With the end point stored and the radius fixed, four arcs are possible: two circles, each with a
// smaller and a larger arc. The cursor chooses among them by its side of the chord and by the
// angle under which it sees the chord.
TEST_F(ThreePointArcs, LockedRadiusFlipsAcrossTheChordAndTakesTheLargerArcWhenSeenNarrowly) {
    auto alignment = shared();
    auto action = startedAction<Probe<Fixed3ptArcAction>>(alignment, Vec3(0, 0, 0));
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(5, 3)));
    // Entering a radius also locks it. From here on the cursor can no longer change the 10, only
    // the choice of arc.
    ASSERT_TRUE(action->setPropertyValue("_radius", kiv::Dom(10.0)));
    EXPECT_FALSE(action->addPoint(Vec3(12, 0, 0)));  // stores the end point
    struct Case {
        Point2d cursor;
        bool clockwise, larger;
    };
    // The centres are (6, 8) and (6, -8), as 6 and 8 give the radius 10. From (6, 2) the chord is
    // seen under about 143 degrees, so the smaller arc of about 74 degrees is taken; from (6, 15)
    // it is about 44 degrees, so the larger one of about 286 is.
    const Case cases[] = {
        {{6, 2}, true, false},    // above the chord, seeing it widely
        {{6, -2}, false, false},  // below
        {{6, 15}, true, true},    // above, seeing it under less than 90 degrees
        {{6, -15}, false, true},
    };
    for (const Case& c : cases) {
        const HCurve arc = previewArc(*action, c.cursor);
        ASSERT_TRUE(arc.isValid()) << c.cursor.y();
        EXPECT_NEAR(arc.getArc().getRadius(), 10, 1e-9);
        EXPECT_NEAR((arc.getEndPoint() - Point2d(12, 0)).length(), 0, 1e-9);
        EXPECT_EQ(arc.getArc().isClockwise(), c.clockwise) << c.cursor.y();
        // Both arcs of one circle have the same radius and ends, so only an angle above or below
        // pi tells them apart.
        EXPECT_EQ(arc.getArc().getAngle() > kPi, c.larger) << c.cursor.y();
    }
}

TEST_F(ThreePointArcs, StoredPointUndoAndTheCommittedRadius) {
    auto alignment = shared(lineTo(-100, 0, 0, 0));
    auto action = startedAction<Fixed3ptArcAction>(alignment, Vec3(0, 0, 0));
    EXPECT_FALSE(action->canUndo());
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(40, 0)));  // stores, commits nothing
    // The click returned false because no curve was committed, yet the point was stored. Undo must
    // therefore go by the stored point and not by the returned value.
    EXPECT_TRUE(action->canUndo());
    EXPECT_EQ(action->getPropertyValue("_pointAdded"), kiv::Dom(false));
    // Undo takes back the stored point only. The second call finds nothing and says so, and the
    // line in the alignment is never touched.
    EXPECT_TRUE(action->undo());
    EXPECT_FALSE(action->canUndo());
    EXPECT_FALSE(action->undo());
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u);

    // The end point is stored again. The click almost on the start is then refused without losing
    // it, as the next click still completes the arc.
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(40, 0)));
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(0.004, 0)));  // on the start
    // The arc starts at (0, 0), passes (20, 20) and ends at (40, 0): half a circle round (20, 0)
    // with radius 20.
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(20, 20)));
    const HCurve& arc = alignment->hAlignment.curves().back();
    EXPECT_NEAR((arc.getArc().getCenterPt() - Point2d(20, 0)).length(), 0, 1e-9);
    // The radius drawn is published for display, but it stays unlocked, so it doesn't bind the
    // next arc.
    EXPECT_NEAR(action->getPropertyValue("_radius").asDouble(0), 20, 1e-9);
    EXPECT_EQ(action->getPropertyValue("_radiusLocked"), kiv::Dom(false));
    EXPECT_EQ(action->getActionType(), kiv::Fixed3ptArc);
}

// After a commit the controller may keep the action with a new start point: what was stored
// for the old start must not shape the next arc.
TEST_F(ThreePointArcs, ANewStartPointDropsTheStoredPoint) {
    auto alignment = shared();
    auto second = startedAction<Fixed3ptArcAction>(alignment, Vec3(0, 0, 0));
    auto through = startedAction<Fixed3pt123ArcAction>(alignment, Vec3(0, 0, 0));
    // The casts give both actions one type, which the braced list needs for the loop.
    for (ElementCreationActionBase* action : {static_cast<ElementCreationActionBase*>(second.get()),
                                              static_cast<ElementCreationActionBase*>(through.get())}) {
        EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(40, 10)));
        EXPECT_TRUE(action->canUndo());
        // The coordinates are the same as before. Setting the start point is enough to drop the
        // stored point, whether or not the value differs.
        action->setPropertyValue("_startPoint", point(0, 0));
        EXPECT_FALSE(action->canUndo());
    }
    auto arcLength = startedAction<Float2ptArcLenCurveAction>(alignment, Vec3(0, 0, 0));
    // This curve needs an end tangent to leave along. The alignment is shared with the action, so
    // a line added after the start still counts.
    alignment->hAlignment.addCurve(line(-10, 0, 0, 0));
    // Unlike the three-point arcs, this action returns true for the click that only picks the
    // circle, so canUndo is what shows that something is stored.
    EXPECT_TRUE(arcLength->setPropertyValue("_mouseButtonUp", point(40, 10)));
    EXPECT_TRUE(arcLength->canUndo());
    arcLength->setPropertyValue("_startPoint", point(0, 0));
    EXPECT_FALSE(arcLength->canUndo());
}

// The same three points are clicked in two orders, and both must lead to one circle: centre (30,
// -16), radius 34, because (30 * 30 + 18 * 18) / (2 * 18) = 34.
TEST_F(ThreePointArcs, ThroughThreePointsInOrderEqualsTheEndPointThenTheMiddle) {
    const Point2d middle(30, 18), end(60, 0);
    // Each action has its own alignment, so each arc is the first curve of its list and neither
    // affects the other.
    auto alignment123 = shared(), alignment2 = shared();
    auto ordered = startedAction<Fixed3pt123ArcAction>(alignment123, Vec3(0, 0, 0));
    EXPECT_FALSE(ordered->setPropertyValue("_mouseButtonUp", point(middle.x(), middle.y())));
    ASSERT_TRUE(ordered->setPropertyValue("_mouseButtonUp", point(end.x(), end.y())));
    auto endFirst = startedAction<Fixed3ptArcAction>(alignment2, Vec3(0, 0, 0));
    EXPECT_FALSE(endFirst->setPropertyValue("_mouseButtonUp", point(end.x(), end.y())));
    ASSERT_TRUE(endFirst->setPropertyValue("_mouseButtonUp", point(middle.x(), middle.y())));
    const HCurve& a = alignment123->hAlignment.curves()[0];
    const HCurve& b = alignment2->hAlignment.curves()[0];
    EXPECT_TRUE(a.isOn(middle, 1e-9));
    EXPECT_NEAR((a.getEndPoint() - end).length(), 0, 1e-9);
    EXPECT_NEAR(a.getArc().getRadius(), b.getArc().getRadius(), 1e-9);
    EXPECT_NEAR((a.getArc().getCenterPt() - b.getArc().getCenterPt()).length(), 0, 1e-9);
    EXPECT_NEAR(a.getArc().getAngle(), b.getArc().getAngle(), 1e-12);
    EXPECT_EQ(a.getArc().isClockwise(), b.getArc().isClockwise());
    EXPECT_EQ(ordered->getActionType(), kiv::Fixed3pt123Arc);
    // Its preview before the first click: radius of the chord, counter-clockwise.
    auto fresh = startedAction<ActionProbe<Fixed3pt123ArcAction>>(alignment123, Vec3(60, 0, 0));
    // The cursor is 40 straight above the start, so the radius is 40. The arc already in the
    // alignment doesn't change the side.
    const HCurve preview = previewArc(*fresh, Point2d(60, 40));
    EXPECT_NEAR(preview.getArc().getRadius(), 40, 1e-9);
    EXPECT_FALSE(preview.getArc().isClockwise());
}

TEST_F(TwoPointCurves, ACursorOnTheStartBuildsNothingAndSucceeds) {
    auto alignment = shared(lineTo(0, 0, 100, 0));
    // About 0.007 away from the start in the plane, which still counts as the same point.
    const Vec3 onStart(100.005, 0.005, 0);
    CurveChangeInfo change;
    auto arcLength = startedAction<ActionProbe<Float2ptArcLenCurveAction>>(alignment, Vec3(100, 0, 0));
    auto radius = startedAction<ActionProbe<Float2ptRadiusCurveAction>>(alignment, Vec3(100, 0, 0));
    auto radiusAngle = startedAction<ActionProbe<FloatRadiusAngleCurveAction>>(alignment, Vec3(100, 0, 0));
    auto direction = startedAction<ActionProbe<Fixed2ptDirRadiusCurveAction>>(alignment, Vec3(100, 0, 0));
    // This action takes its direction from the property and not from the line, and without it
    // appendElement fails for a reason other than the one tested here.
    direction->setPropertyValue("_startDir", point(1, 0));
    // Nothing to draw is not an error: the calls return true and the change info they share stays
    // empty.
    EXPECT_TRUE(arcLength->appendElement(onStart, change));
    EXPECT_TRUE(radius->appendElement(onStart, change));
    EXPECT_TRUE(radiusAngle->appendElement(onStart, change));
    EXPECT_TRUE(direction->appendElement(onStart, change));
    EXPECT_TRUE(change.isEmpty());
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u);
    for (ElementCreationActionBase* action : {static_cast<ElementCreationActionBase*>(arcLength.get()),
                                              static_cast<ElementCreationActionBase*>(radius.get()),
                                              static_cast<ElementCreationActionBase*>(radiusAngle.get()),
                                              static_cast<ElementCreationActionBase*>(direction.get())}) {
        // A missing start point, by contrast, is a failure, even with a cursor far enough away for
        // a curve.
        action->setPropertyValue("_startPoint", kiv::Dom());
        EXPECT_FALSE(action->setPropertyValue("_mouseLocation", point(150, 50))) << action->getActionType();
    }
}

TEST_F(TwoPointCurves, ArcLengthCurveFollowsTheCircleOfTheFirstClick) {
    auto alignment = shared(lineTo(0, 0, 100, 0));
    auto action = startedAction<ActionProbe<Float2ptArcLenCurveAction>>(alignment, Vec3(100, 0, 0));
    // A circle tangent to the line at its end can't pass through a point straight ahead, so this
    // click stores nothing; nor does the one on the start.
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(200, 0)));  // on the tangent: no circle
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(100.003, 0.004)));  // on the start: a dot
    EXPECT_FALSE(action->canUndo());
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(150, 50)));  // centre (100, 50), radius 50
    EXPECT_TRUE(action->canUndo());
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u);
    // The arc starts at -90 degrees as seen from the centre, so these cursors give arcs of 30,
    // 100, 170 and 290 degrees, below and above half a circle.
    for (const double degrees : {-60.0, 10.0, 80.0, 200.0}) {
        const double a = degrees * kPi / 180;
        // The cursor is 80 from the centre and the circle's radius is 50: only the direction of
        // the cursor counts, and the arc ends on the circle along that ray.
        const Point2d cursor = Point2d(100, 50) + Point2d(std::cos(a), std::sin(a)) * 80;
        const HCurve arc = previewArc(*action, cursor);
        ASSERT_TRUE(arc.isValid()) << degrees;
        EXPECT_NEAR(arc.getArc().getRadius(), 50, 1e-9);
        EXPECT_NEAR((arc.getArc().getCenterPt() - Point2d(100, 50)).length(), 0, 1e-9);
        EXPECT_NEAR((arc.getEndPoint() - (Point2d(100, 50) + Point2d(std::cos(a), std::sin(a)) * 50)).length(), 0, 1e-9);
        EXPECT_NEAR(headingAtStart(arc), 0, 1e-9);
    }
    // On the ray from the centre through the start the arc would end where it begins.
    EXPECT_FALSE(action->setPropertyValue("_mouseLocation", point(100 + 1e-9, -40)));
    // The cursor lies at 0 degrees from the centre, so the committed arc is the quarter that ends
    // at (150, 50).
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(180, 50)));
    ASSERT_EQ(alignment->hAlignment.getCurveCount(), 2u);
    EXPECT_NEAR((alignment->hAlignment.curves()[1].getEndPoint() - Point2d(150, 50)).length(), 0, 1e-9);
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));

    // The next circle, from the new start: its selecting click adds nothing, and says so.
    action->setPropertyValue("_startPoint", point(150, 50));
    // This is still the answer to the previous click. The next one must reset it, because its
    // return value is true although it adds no curve.
    EXPECT_EQ(action->getPropertyValue("_pointAdded"), kiv::Dom(true));
    EXPECT_TRUE(action->setPropertyValue("_mouseButtonUp", point(200, 100)));
    EXPECT_EQ(action->getPropertyValue("_pointAdded"), kiv::Dom(false));
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 2u);
    EXPECT_EQ(action->getActionType(), kiv::Float2ptArcLenCurve);
}

TEST_F(TwoPointCurves, RadiusCurveSolvesAfterALineAndFallsBackAfterASpiral) {
    {
        auto alignment = shared(lineTo(0, 0, 100, 0));
        // A copy from before the click, whose id is used below to find the line among the modified
        // curves.
        const HCurve first = alignment->hAlignment.curves()[0];
        auto action = startedAction<Float2ptRadiusCurveAction>(alignment, Vec3(100, 0, 0));
        ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(150, 60)));
        ASSERT_TRUE(action->setPropertyValue("_radius", kiv::Dom(50.0)));
        // The centre is at height 50, above the tangent point t on the line. The arc must reach
        // (160, 70), so (160 - t) squared + 20 squared = 50 squared, which gives t = 160 -
        // sqrt(2100), about 114.17.
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(160, 70)));
        const auto& curves = alignment->hAlignment.curves();
        ASSERT_EQ(curves.size(), 2u);
        // The line's end moved to the tangent point, beyond its old end here.
        EXPECT_NEAR(curves[0].getEndPoint().x(), 160 - std::sqrt(2100.0), 1e-9);
        EXPECT_NEAR(curves[1].getArc().getRadius(), 50, 1e-9);
        EXPECT_NEAR((curves[1].getEndPoint() - Point2d(160, 70)).length(), 0, 1e-9);
        EXPECT_TRUE(tangentJoints(alignment->hAlignment));
        // The line was stretched and not replaced: it is reported as modified under its old id.
        EXPECT_EQ(action->lastChangeInfo().getModified().count(first.getGuid()), 1u);
        EXPECT_EQ(action->qsvData().getPropertyUsageData().size(), 1u);
    }
    {
        // The spiral before the arc is not adjusted, so a radius of 60 and an end on the cursor
        // can't both be had. The radius wins, and the arc ends on the ray from its centre to the
        // cursor.
        auto alignment = shared(lineThenSpiral());
        const HCurve spiral = alignment->hAlignment.curves().back();
        const Vec3 start = endOf(alignment->hAlignment);
        auto action = startedAction<Float2ptRadiusCurveAction>(alignment, start);
        ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(start.x() + 50, start.y() + 30)));
        ASSERT_TRUE(action->setPropertyValue("_radius", kiv::Dom(60.0)));
        const Point2d cursor(start.x() + 60, start.y() + 40);
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(cursor.x(), cursor.y())));
        const auto& curves = alignment->hAlignment.curves();
        ASSERT_EQ(curves.size(), 3u);
        // The spiral must equal the copy taken before the click, and nothing may be reported as
        // modified.
        EXPECT_EQ(curves[1], spiral);
        EXPECT_NEAR(curves[2].getArc().getRadius(), 60, 1e-9);
        const Point2d centre = curves[2].getArc().getCenterPt();
        // The cross product is zero when the arc's end and the cursor lie on one line through the
        // centre.
        EXPECT_NEAR(kiv::cross(curves[2].getEndPoint() - centre, cursor - centre), 0, 1e-6);
        EXPECT_TRUE(tangentJoints(alignment->hAlignment));
        EXPECT_TRUE(action->lastChangeInfo().getModified().empty());
    }
    {
        auto alignment = shared(lineTo(0, 0, 100, 0));
        auto action = startedAction<Float2ptRadiusCurveAction>(alignment, Vec3(100, 0, 0));
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(150, 50)));  // unlocked: through the cursor
        // The cursor is 50 ahead and 50 to the left, so the tangent circle through it has the
        // radius (50 * 50 + 50 * 50) / (2 * 50) = 50.
        EXPECT_NEAR(alignment->hAlignment.curves()[1].getArc().getRadius(), 50, 1e-9);
        EXPECT_NEAR(action->getPropertyValue("_radius").asDouble(0), 50, 1e-9);
        EXPECT_EQ(action->getPropertyValue("_radiusLocked"), kiv::Dom(false));
        EXPECT_TRUE(tangentJoints(alignment->hAlignment));
        EXPECT_EQ(action->getActionType(), kiv::Float2ptRadiusCurve);
    }
}

TEST_F(TwoPointCurves, RadiusAngleCurveWithItsLocks) {
    auto alignment = shared(lineTo(0, 0, 100, 0));
    auto action = startedAction<ActionProbe<FloatRadiusAngleCurveAction>>(alignment, Vec3(100, 0, 0));
    // Unlocked: through the cursor; what was drawn is published.
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(150, 30)));
    // The cursor is 50 ahead and 30 to the left: the radius is (2500 + 900) / (2 * 30), about
    // 56.67. The arc turns by twice the angle between chord and tangent, about 61.9 degrees.
    EXPECT_NEAR(action->getPropertyValue("_radius").asDouble(0), 3400.0 / 60, 1e-9);
    EXPECT_NEAR(action->getPropertyValue("_angle").asDouble(0), 2 * std::atan2(30, 50) * 180 / kPi, 1e-9);
    EXPECT_EQ(action->getPropertyValue("_angleLocked"), kiv::Dom(false));

    // Entering the angle locks it. With the radius still free, the cursor goes on to set the size
    // and the side.
    ASSERT_TRUE(action->setPropertyValue("_angle", kiv::Dom(90.0)));
    ASSERT_EQ(action->getPropertyValue("_angleLocked"), kiv::Dom(true));
    for (const Point2d cursor : {Point2d(130, 20), Point2d(200, 60), Point2d(180, -30)}) {
        const HCurve arc = previewArc(*action, cursor);
        ASSERT_TRUE(arc.isValid());
        EXPECT_NEAR(arc.getArc().getAngle(), kPi / 2, 1e-12);
        EXPECT_NEAR(headingAtStart(arc), 0, 1e-12);
        // The radius of the circle through the cursor, tangent at the start.
        const Point2d w = cursor - Point2d(100, 0);
        // For the cursor (130, 20) this is (900 + 400) / 40 = 32.5. The arc has that radius but
        // turns 90 degrees regardless, so it need not end at the cursor.
        EXPECT_NEAR(arc.getArc().getRadius(), w.lengthSquared() / (2 * std::abs(w.y())), 1e-9);
    }
    // With both values locked the shape is fixed, and the cursor only decides whether the arc
    // turns left or right.
    ASSERT_TRUE(action->setPropertyValue("_radius", kiv::Dom(40.0)));
    const HCurve left = previewArc(*action, Point2d(150, 30)), right = previewArc(*action, Point2d(150, -30));
    ASSERT_TRUE(left.isValid() && right.isValid());
    for (const HCurve* arc : {&left, &right}) {
        EXPECT_NEAR(arc->getArc().getRadius(), 40, 1e-12);
        EXPECT_NEAR(arc->getArc().getAngle(), kPi / 2, 1e-12);
    }
    EXPECT_FALSE(left.getArc().isClockwise());
    EXPECT_TRUE(right.getArc().isClockwise());

    // Only the radius locked: the arc runs to the cursor's ray from its centre.
    action->setPropertyValue("_angleLocked", kiv::Dom(false));
    // The radius of 40 puts the centre at (100, 40), level with the cursor. The ray runs along x,
    // and the arc ends at (140, 40) after a quarter turn.
    const HCurve toRay = previewArc(*action, Point2d(200, 40));
    ASSERT_TRUE(toRay.isValid());
    const Point2d centre = toRay.getArc().getCenterPt();
    EXPECT_NEAR((centre - Point2d(100, 40)).length(), 0, 1e-9);
    EXPECT_NEAR(kiv::cross(toRay.getEndPoint() - centre, Point2d(200, 40) - centre), 0, 1e-9);
    EXPECT_NEAR(action->getPropertyValue("_angle").asDouble(0), 90, 1e-9);
    EXPECT_EQ(action->getActionType(), kiv::FloatRadiusAngleCurve);
}

TEST_F(TwoPointCurves, DirectionCurveLeavesTurnedByTheStartAngle) {
    auto alignment = shared();
    auto action = startedAction<ActionProbe<Fixed2ptDirRadiusCurveAction>>(alignment, Vec3(0, 0, 0));
    CurveChangeInfo change;
    // The alignment is empty and no direction has been given, so there is nothing to leave along
    // and the append fails.
    EXPECT_FALSE(action->appendElement(Vec3(100, 100, 0), change));  // no "_startDir"
    action->setPropertyValue("_startDir", point(-1, 0));  // faces away: turned round
    // A negative start angle is refused: the side comes from the cursor, as the two headings of 30
    // and -30 below show.
    EXPECT_FALSE(action->setPropertyValue("_startAngle", kiv::Dom(-30.0)));
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(100, 100)));
    ASSERT_TRUE(action->setPropertyValue("_startAngle", kiv::Dom(30.0)));
    const double degrees = 180 / kPi;
    EXPECT_NEAR(headingAtStart(previewArc(*action, Point2d(100, 100))) * degrees, 30, 1e-9);
    EXPECT_NEAR(headingAtStart(previewArc(*action, Point2d(100, -100))) * degrees, -30, 1e-9);
    EXPECT_TRUE(previewArc(*action, Point2d(100, 100)).isOn(Point2d(100, 100), 1e-9));
    // The cursors (100, 100) and (100, -100) are mirror images and give the same radius, so the
    // check holds whichever argument is evaluated first.
    EXPECT_NEAR(action->getPropertyValue("_radius").asDouble(0), previewArc(*action, Point2d(100, -100)).getArc().getRadius(),
                1e-9);
    // With the radius locked the arc ends on the cursor's ray from its centre.
    ASSERT_TRUE(action->setPropertyValue("_radius", kiv::Dom(80.0)));
    // The locked radius takes away the freedom to pass through the cursor, but the start still
    // leaves at 30 degrees.
    const HCurve locked = previewArc(*action, Point2d(150, 100));
    ASSERT_TRUE(locked.isValid());
    EXPECT_NEAR(locked.getArc().getRadius(), 80, 1e-12);
    EXPECT_NEAR(headingAtStart(locked) * degrees, 30, 1e-9);
    // A zero vector, a component that is no number and a text are no directions, and each makes
    // the append fail.
    for (const kiv::Dom& bad : {point(0, 0), point(kNaN, 1), kiv::Dom("north")}) {
        action->setPropertyValue("_startDir", bad);
        EXPECT_FALSE(action->appendElement(Vec3(100, 100, 0), change)) << bad.ToJson();
    }
    EXPECT_EQ(action->getActionType(), kiv::Fixed2ptDirRadiusCurve);
}

TEST_F(TwoPointCurves, HalfCirclesAreRefusedWhenChecked) {
    kiv::FeatureToggles::instance().setEnabled("CDG", 4, true);
    auto alignment = shared(lineTo(0, 0, 100, 0));
    auto action = startedAction<FloatRadiusAngleCurveAction>(alignment, Vec3(100, 0, 0));
    // The cursor used below is 10 behind the start and 20 beside it. The tangent circle through it
    // has the radius 500 / 40 = 12.5, and the arc turns by about 233 degrees, more than the check
    // allows.
    action->setPropertyValue("_checkArcLessThan180", kiv::Dom(true));
    // Behind the start, beside the line: through it the arc turns past half a circle.
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(90, 20)));
    // The refusal is reported through the status, and the alignment keeps its single line.
    EXPECT_EQ(action->getPropertyValue("_status"), kiv::Dom(103));
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u);
    // The same click succeeds once the check is off, which shows that the check alone had refused
    // it.
    action->setPropertyValue("_checkArcLessThan180", kiv::Dom(false));
    EXPECT_TRUE(action->setPropertyValue("_mouseButtonUp", point(90, 20)));
}

} // namespace
