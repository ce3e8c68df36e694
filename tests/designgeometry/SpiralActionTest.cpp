// The spiral creation actions (fixed spiral 11, floating spiral 12, spiral-curve 13) and the
// spiral editing action, driven through their properties.
#include "ActionBindingHandlers/ElementCreation/Base/FixedSpiralAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/FixedSpiralCurveAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatSpiralAction.h"
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "ActionBindingHandlers/SpiralAction.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using RuxoAlignmentCDG::HCurve;

namespace {

// The line ends at (100, 0) heading along +x, so whatever continues this alignment starts there
// with direction (1, 0).
RuxoAlignmentCDG::HAlignment oneLine() {
    RuxoAlignmentCDG::HAlignment alignment;
    alignment.addCurve(line(0, 0, 100, 0));
    return alignment;
}

using SpiralCreation = HostRecordersTest;

// Whether the spiral starts from a tangent follows from what it continues; only that reaches
// the solver, not the radius.
TEST_F(SpiralCreation, FixedSpiralStartsFromATangentUnlessTheStartHasARadius) {
    struct Case {
        const char* what;
        RuxoAlignmentCDG::HAlignment alignment;
        kiv::Dom startDir, startRadius;
        bool fromTangent;
    };
    // The first three rows leave both properties null, so the start radius can only come from the
    // last curve. The other four begin with an empty alignment and state the start through the
    // properties. Only a positive number counts as a radius there: the text "50" and the value -50
    // both give a spiral that starts from a tangent, just as no radius does.
    const Case cases[] = {
        {"after a line", oneLine(), kiv::Dom(), kiv::Dom(), true},
        {"after an arc of radius 200", lineThenArc(), kiv::Dom(), kiv::Dom(), false},
        {"after a spiral to radius 200", lineThenSpiral(), kiv::Dom(), kiv::Dom(), false},
        {"a direction and no radius", {}, point(1, 0), kiv::Dom(), true},
        {"a direction and a radius", {}, point(1, 0), kiv::Dom(50.0), false},
        {"a radius that is text", {}, point(1, 0), kiv::Dom("50"), true},
        {"a negative radius", {}, point(1, 0), kiv::Dom(-50.0), true},
    };
    for (const Case& c : cases) {
        auto alignment = shared(c.alignment);
        // An empty alignment has no end to continue from, so those rows start at the origin. After
        // the single line the start is (100, 0) and the target below becomes (250, 60).
        const Vec3 start = c.alignment.isEmpty() ? Vec3(0, 0, 0) : endOf(c.alignment);
        auto action = startedAction<FixedSpiralAction>(alignment, start);
        action->setPropertyValue("_startDir", c.startDir);
        action->setPropertyValue("_startRadius", c.startRadius);
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(start.x() + 150, start.y() + 60))) << c.what;
        const HCurve& spiral = alignment->hAlignment.curves().back();
        ASSERT_EQ(spiral.getHCurveType(), RuxoAlignmentCDG::kHCurveSpiral) << c.what;
        // An infinite radius marks the tangent end of a spiral. Exactly one end has it: a spiral
        // that leaves a tangent must end with a finite radius, and one that starts with a radius
        // must run out to a tangent.
        EXPECT_EQ(std::isinf(spiral.getSpiral().getRadiusStart()), c.fromTangent) << c.what;
        EXPECT_EQ(std::isinf(spiral.getSpiral().getRadiusEnd()), !c.fromTangent) << c.what;
        EXPECT_NEAR((spiral.getEndPoint() - Point2d(start.x() + 150, start.y() + 60)).length(), 0, 1e-6) << c.what;
        // With an empty alignment the spiral is the only curve, so there is no joint to compare.
        if (!c.alignment.isEmpty()) {
            EXPECT_TRUE(tangentJoints(alignment->hAlignment)) << c.what;
        }
    }
}

TEST_F(SpiralCreation, FixedSpiralStartRules) {
    auto alignment = shared();
    // The tests use ActionProbe wherever they call appendElement themselves. That gives them the
    // result and the change record of a single attempt without a mouse-up that commits it.
    auto action = startedAction<ActionProbe<FixedSpiralAction>>(alignment, Vec3(0, 0, 0));
    CurveChangeInfo change;
    EXPECT_FALSE(action->appendElement(Vec3(100, 50, 0), change));  // nothing to follow, no direction
    action->setPropertyValue("_startDir", point(-1, 0));
    // A true result doesn't mean that something was built. A target 0.005 from the start succeeds
    // with an empty change record, so a caller has to look at the record as well.
    EXPECT_TRUE(action->appendElement(Vec3(0.005, 0, 0), change));  // on the start: nothing to build
    EXPECT_TRUE(change.isEmpty());
    // The direction is turned round to face the cursor, then by the start angle towards it.
    action->setPropertyValue("_mouseLocation", point(1, 1));
    // The cursor at (1, 1) and the target (100, 50) both lie up and to the right. The direction
    // (-1, 0) is therefore reversed to (1, 0), and 10 degrees towards the cursor is an
    // anticlockwise turn, which gives the +10 checked below.
    ASSERT_TRUE(action->setPropertyValue("_startAngle", kiv::Dom(10.0)));
    EXPECT_FALSE(action->setPropertyValue("_startAngle", kiv::Dom(-1.0)));
    // This is accepted but not applied: the tangent measured below is 10 degrees to within 1e-9,
    // while 10.00005 would miss by 0.00005. A difference that small counts as the same angle.
    EXPECT_TRUE(action->setPropertyValue("_startAngle", kiv::Dom(10.00005)));
    ASSERT_TRUE(action->appendElement(Vec3(100, 50, 0), change));
    const HCurve& spiral = change.getAdded().begin()->second;
    Point2d t;
    spiral.getTangent(0.0, t);
    // The factor is 180 / pi, which turns the radians of atan2 into degrees, measured
    // anticlockwise from +x.
    EXPECT_NEAR(std::atan2(t.y(), t.x()) * 57.29577951308232, 10, 1e-9);
    // A missing start point and one with a NaN coordinate are both refused, even though the
    // direction and the angle set above are still in place.
    for (const kiv::Dom& start : {kiv::Dom(), point(kNaN, 0)}) {
        action->setPropertyValue("_startPoint", start);
        EXPECT_FALSE(action->appendElement(Vec3(100, 50, 0), change)) << start.ToJson();
    }
    EXPECT_EQ(action->getActionType(), kiv::FixedSpiral);
    EXPECT_TRUE(action->getPropertyValue("_startRadius").isNull());
}

TEST_F(SpiralCreation, FloatingSpiralAfterALineAnArcAndASpiral) {
    {
        RuxoAlignmentCDG::HAlignment start;
        start.addCurve(line(-500, 50, 0, 50));
        auto alignment = shared(start);
        // A copy, taken before the commit shortens the line, so that its id is at hand for the
        // change record check at the end.
        const HCurve first = alignment->hAlignment.curves()[0];
        auto action = startedAction<ActionProbe<FloatSpiralAction>>(alignment, Vec3(0, 50, 0));
        CurveChangeInfo change;
        EXPECT_FALSE(action->appendElement(Vec3(150, 20, 0), change));  // the radius is still 0
        // The failed move leaves no cursor location behind, which is why the radius typed next is
        // tried against the origin.
        EXPECT_FALSE(action->setPropertyValue("_mouseLocation", point(150, 20)));
        // Typed where no spiral of that radius fits (the unset location reads as the origin, on
        // the line's far side): the old radius comes back, unlocked.
        EXPECT_FALSE(action->setPropertyValue("_radius", kiv::Dom(5.0)));
        EXPECT_EQ(action->getPropertyValue("_radiusLocked"), kiv::Dom(false));
        // A typed radius that can be solved is kept and locks itself. From then on another typed
        // value is refused, so the commit below must still produce 150 and not 120.
        ASSERT_TRUE(action->setPropertyValue("_radius", kiv::Dom(150.0)));
        EXPECT_EQ(action->getPropertyValue("_radiusLocked"), kiv::Dom(true));
        EXPECT_FALSE(action->setPropertyValue("_radius", kiv::Dom(120.0)));  // locked
        // The end point and the end radius are both given here, so the joint is what has to move.
        // The line's end slides back from x = 0 along y = 50 until a spiral of radius 150 can
        // leave it tangentially and reach (150, 20).
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(150, 20)));
        const auto& curves = alignment->hAlignment.curves();
        ASSERT_EQ(curves.size(), 2u);
        EXPECT_EQ(curves[1].getHCurveType(), RuxoAlignmentCDG::kHCurveSpiral);
        EXPECT_NEAR(curves[1].getSpiral().getRadiusEnd(), 150, 1e-9);
        EXPECT_NEAR((curves[1].getEndPoint() - Point2d(150, 20)).length(), 0, 1e-6);
        EXPECT_LT(curves[0].getEndPoint().x(), 0);  // the line ends where the spiral leaves it
        EXPECT_TRUE(tangentJoints(alignment->hAlignment));
        // The shortened line keeps its id and is reported as modified, not as deleted and added
        // again.
        EXPECT_EQ(action->lastChangeInfo().getModified().count(first.getGuid()), 1u);
        EXPECT_EQ(action->qsvData().getPropertyUsageData().size(), 1u);
        // Both calls must return the same property object, so the lock reported for the radius is
        // the flag read above and not a second one.
        EXPECT_EQ(action->propertyLocked("_radius"), action->getProperty("_radiusLocked"));
    }
    {
        auto alignment = shared(lineThenArc());
        // Copied by value, because the commit changes the arc in place and the old state is needed
        // for the comparison below.
        const HCurve arc = alignment->hAlignment.curves().back();
        auto action = startedAction<FloatSpiralAction>(alignment, endOf(alignment->hAlignment));
        // No radius is set in this case. The spiral takes its start radius of 200 from the arc, so
        // the mouse-up alone is enough.
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(279, 81)));
        const auto& curves = alignment->hAlignment.curves();
        ASSERT_EQ(curves.size(), 3u);
        EXPECT_EQ(curves[1].getGuid(), arc.getGuid());
        // The ids are equal but the curves are not, so comparing two curves looks at their
        // geometry as well as their ids.
        EXPECT_NE(curves[1], arc);  // its end moved to where the spiral leaves it
        EXPECT_NEAR(curves[2].getSpiral().getRadiusStart(), 200, 1e-9);
        EXPECT_TRUE(tangentJoints(alignment->hAlignment));
        const CurveChangeInfo change = action->lastChangeInfo();
        ASSERT_EQ(change.getModified().count(arc.getGuid()), 1u);
        // The record holds the arc as it is after the cut, so a reader of the record needn't look
        // it up in the alignment.
        EXPECT_EQ(change.getModified().at(arc.getGuid()), curves[1]);
        EXPECT_EQ(change.getAdded().count(curves[2].getGuid()), 1u);
    }
    // An empty alignment and one whose last curve is a spiral are both refused, and the change
    // record stays empty.
    for (const auto& start : {RuxoAlignmentCDG::HAlignment(), lineThenSpiral()}) {
        auto alignment = shared(start);
        auto action = startedAction<ActionProbe<FloatSpiralAction>>(alignment, Vec3(0, 0, 0));
        CurveChangeInfo change;
        EXPECT_FALSE(action->appendElement(Vec3(300, 100, 0), change));
        EXPECT_TRUE(change.isEmpty());
    }
}

TEST_F(SpiralCreation, SpiralCurveNeedsARadius) {
    auto alignment = shared(oneLine());
    auto action = startedAction<ActionProbe<FixedSpiralCurveAction>>(alignment, Vec3(100, 0, 0));
    CurveChangeInfo change;
    EXPECT_FALSE(action->appendElement(Vec3(300, 150, 0), change));  // radius 0
    action->setPropertyValue("_mouseLocation", point(1, 1));
    EXPECT_TRUE(action->setPropertyValue("_radius", kiv::Dom(0.00005)));  // greater than 0 ...
    EXPECT_FALSE(action->appendElement(Vec3(300, 150, 0), change));        // ... but not within 1e-4 of it
    ASSERT_TRUE(action->setPropertyValue("_radius", kiv::Dom(100.0)));
    EXPECT_TRUE(action->appendElement(Vec3(100.005, 0, 0), change));  // on the start
    EXPECT_TRUE(change.isEmpty());
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(300, 150)));
    const auto& curves = alignment->hAlignment.curves();
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[1].getHCurveType(), RuxoAlignmentCDG::kHCurveSpiral);
    EXPECT_EQ(curves[2].getHCurveType(), RuxoAlignmentCDG::kHCurveArc);
    EXPECT_NEAR(curves[2].getArc().getRadius(), 100, 1e-9);
    EXPECT_NEAR((curves[2].getEndPoint() - Point2d(300, 150)).length(), 0, 1e-6);
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    // The spiral and the arc are both new, and the line they follow is untouched. The floating
    // spiral differs here, since it has to shorten the curve before it.
    EXPECT_EQ(action->lastChangeInfo().getAdded().size(), 2u);
    EXPECT_TRUE(action->lastChangeInfo().getModified().empty());
    // A cursor just beside the new start, inside the circle the arc would need: nothing fits.
    const Vec3 end = endOf(alignment->hAlignment);
    Point2d t;
    curves.back().getTangent(1.0, t);
    action->setPropertyValue("_startPoint", point(end.x(), end.y()));
    // (-t.y, t.x) is the end tangent turned a quarter to the left, the side to which the arc
    // bends. For a heading of (1, 0) the target is (x, y + 1), which is too far from the start to
    // count as on it and too near for an arc of radius 100.
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(end.x() - t.y(), end.y() + t.x())));
    EXPECT_EQ(curves.size(), 3u);
    EXPECT_EQ(action->getActionType(), kiv::FixedSpiralCurve);
}

// line, spiral, arc, spiral, line: a spiral-curve-spiral group between two tangents.
RuxoAlignmentCDG::HAlignment spiralGroup(double turnDegrees) {
    const double pi = 3.141592653589793, radius = 50, spiral = 20;
    const Point2d start(100, 0);
    RuxoAlignmentCDG::HAlignment alignment;
    alignment.addCurve(line(0, 0, 100, 0));
    // The spiral goes from an infinite radius to 50 over a length of 20. It turns by length / (2 *
    // radius), which is 0.2 radians.
    const HCurve in = RuxoAlignmentCDG::HSpiral(start, Point2d(1, 0), kInf, radius, spiral, false);
    alignment.addCurve(in);
    Point2d t;
    in.getTangent(1.0, t);
    // The two spirals together turn spiral / radius = 0.4 radians, and the arc supplies the rest.
    // For 90 degrees its length is 50 * (1.5708 - 0.4), about 58.5; for 180 degrees it is about
    // 137.1. A total turn below 0.4 radians, about 23 degrees, would make the length negative.
    const HCurve arc = RuxoAlignmentCDG::HArc(in.getEndPoint(), t, radius,
                                              radius * (turnDegrees * pi / 180 - spiral / radius), false);
    alignment.addCurve(arc);
    // t is reused for each joint, so it must be read from the arc before the outgoing spiral is
    // built. Otherwise that spiral would start with the heading of the arc's beginning.
    arc.getTangent(1.0, t);
    const HCurve out = RuxoAlignmentCDG::HSpiral(arc.getEndPoint(), t, radius, kInf, spiral, false);
    alignment.addCurve(out);
    out.getTangent(1.0, t);
    alignment.addCurve(RuxoAlignmentCDG::HLine(out.getEndPoint(), out.getEndPoint() + t * 100));
    return alignment;
}

// Builds the value that an edit property expects: the element id as an object, and the number
// under the property's own name. The id is passed as a Dom so that a test can also send one that
// isn't text.
kiv::Dom edit(const std::string& name, const kiv::Dom& id, double value) {
    kiv::Dom elementId = kiv::Dom::Object();
    elementId["BaseId"] = id;
    elementId["SubId"] = "";
    kiv::Dom proposed = kiv::Dom::Object();
    proposed["_elemId"] = elementId;
    proposed[name] = value;
    return proposed;
}

// Members are initialised in the order of declaration, so alignment has to stay first: the action
// and spiralId both read it. Curve 1 is the incoming spiral, after the first line.
struct SpiralEditing : HostRecordersTest {
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment = shared(spiralGroup(90));
    std::shared_ptr<SpiralAction> action = std::make_shared<SpiralAction>(alignment);
    std::shared_ptr<kiv::Platform::Properties::PropertyList> host = hostActionList();
    std::string spiralId = alignment->hAlignment.curves()[1].getGuid();
};

TEST_F(SpiralEditing, ALengthOrAValueRefitsTheGroupAndEndsTheAction) {
    CommonActionBindingHandler handler(action);
    // The host list must be attached before the edit, because the end of the action is read back
    // from that list.
    handler.setActionPropList(host);
    ASSERT_TRUE(action->setPropertyValue("_spiralLength", edit("_spiralLength", spiralId, 30)));
    EXPECT_NEAR(alignment->hAlignment.curves()[1].getLength(), 30, 1e-9);
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    EXPECT_EQ(action->getPropertyValue("_status"), kiv::Dom(0));
    kiv::Dom ended = kiv::Dom::Object();
    ended["SourceOfChange"] = 1;
    EXPECT_EQ(host->getPropertyValue("EndAction"), ended);

    // The A value of a clothoid is the square root of radius times length, so the group began at
    // sqrt(50 * 20), about 31.6. This second edit also shows that the same action still accepts
    // values after it has reported its end.
    ASSERT_TRUE(action->setPropertyValue("_aValue", edit("_aValue", spiralId, 40)));
    EXPECT_NEAR(alignment->hAlignment.curves()[1].getSpiral().getAValue(), 40, 1e-9);
    EXPECT_TRUE(notifications().empty() || !notifications().back().shown);
    EXPECT_EQ(action->getGeometryType(*action->getProperty("_aValue")), eGeometryType(3));
}

TEST_F(SpiralEditing, RefusedEditsLeaveTheAlignmentAsItWas) {
    const auto before = alignment->hAlignment.curves();
    const std::string lineId = before[0].getGuid();
    kiv::Dom noId = kiv::Dom::Object();
    noId["_aValue"] = 40.0;
    struct Case {
        const char* what;
        const char* name;
        kiv::Dom value;
        int status;  // 0: the status stays as it was
    };
    // Without an id that can be read as text, the request is dropped before any status is set.
    // Once there is an id, an unknown element gives 106, an element that isn't a spiral gives 116
    // and an unusable number gives 104. The last row sends a value stored under "_aValue" to
    // "_spiralLength", which finds nothing under its own name.
    const Case cases[] = {
        {"no element id", "_aValue", noId, 0},
        {"not an object", "_aValue", kiv::Dom(40.0), 0},
        {"a numeric id", "_aValue", edit("_aValue", kiv::Dom(7), 40), 0},
        {"unknown id", "_aValue", edit("_aValue", "C999999999999999", 40), 106},
        {"a line's id", "_spiralLength", edit("_spiralLength", lineId, 30), 116},
        {"NaN", "_aValue", edit("_aValue", spiralId, kNaN), 104},
        {"negative", "_spiralLength", edit("_spiralLength", spiralId, -5), 104},
        {"no value", "_spiralLength", edit("_aValue", spiralId, 30), 104},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(action->setPropertyValue(c.name, c.value)) << c.what;
        EXPECT_EQ(alignment->hAlignment.curves(), before) << c.what;
        // One action runs through all the rows and nothing resets its status between them, so only
        // rows that name a code are compared.
        if (c.status) {
            EXPECT_EQ(action->getPropertyValue("_status"), kiv::Dom(c.status)) << c.what;
        }
    }
    // A refused edit must not end the action; the user can still type another value.
    EXPECT_TRUE(action->getPropertyValue("_endAction").isNull());

    // Without an alignment nothing is edited.
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> none;
    // The id and the value are good, so the missing alignment is the only reason left for the
    // refusal.
    SpiralAction orphan(none);
    EXPECT_FALSE(orphan.setPropertyValue("_aValue", edit("_aValue", spiralId, 40)));
}

TEST_F(SpiralEditing, AnEditorFailureIsShownWithItsMessage) {
    // A group that turns half a circle: its tangents never meet.
    auto uTurn = shared(spiralGroup(180));
    auto turning = std::make_shared<SpiralAction>(uTurn);
    const auto before = uTurn->hAlignment.curves();
    // The same kind of edit succeeds on the 90 degree group, so it is the shape and not the value
    // 25 that makes this one fail.
    EXPECT_FALSE(turning->setPropertyValue("_spiralLength", edit("_spiralLength", before[1].getGuid(), 25)));
    EXPECT_EQ(turning->getPropertyValue("_status"), kiv::Dom(112));
    EXPECT_EQ(uTurn->hAlignment.curves(), before);
    ASSERT_FALSE(notifications().empty());
    EXPECT_TRUE(notifications().back().shown);
    EXPECT_EQ(notifications().back().notification.text, "Cannot complete this action due to unsolvable geometry.");
    // The next edit that works hides it again.
    ASSERT_TRUE(action->setPropertyValue("_spiralLength", edit("_spiralLength", spiralId, 30)));
    // The edit above went to the fixture's own action, whose 90 degree group can be refitted. The
    // action that failed now gets the Escape key code, and the last notification must be hidden
    // after both steps.
    ASSERT_TRUE(turning->setPropertyValue("_escapeKeyDown", kiv::Dom(27)));
    EXPECT_FALSE(notifications().back().shown);
}

} // namespace
