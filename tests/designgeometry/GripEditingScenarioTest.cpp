// One session of edits on a line-arc-line-line alignment: each drag commits at mouse-up to a
// connected alignment that keeps the tangencies it promises.
#include "ActionBindingHandlers/ArcAtVertexAction.h"
#include "ActionBindingHandlers/GripPointActions.h"
#include "ActionBindingHandlers/MarkupActions.h"

#include "DrawToolTestSupport.h"
#include "RuxoAlignment/HSolver.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HCurve;

namespace {

using GripEditingScenario = HostRecordersTest;

// Runs one alignment through successive interactive edits, so each block starts from what the
// block before it committed and the order of the blocks matters. Small helpers build the value an
// action receives while dragging, switch an action to keeping tangents, fetch a curve's id by
// position, and check the joints. In the drag blocks, the moves are fed in as mouse locations, the
// button release commits them, and the shared alignment is then measured. A status line reading
// closes the session on the final shape.
kiv::Dom grip(const Vec3& p, const std::string& info) {
    kiv::Dom value = kiv::Dom::Object();
    value["_mouseLocation"] = kiv::DesignGeometry::pointToDom(p);
    value["_gripInfo"] = kiv::Dom::Array();
    value["_gripInfo"].append(info);
    value["_isByMouseDragging"] = true;
    return value;
}

// Both flags are written, so the action gets an explicit choice of tangential over merely
// connected.
void keepTangents(FeaturePropertyActionBase& action) {
    kiv::Dom setting = kiv::Dom::Object();
    setting["KeepConnected"] = false;
    setting["KeepTangential"] = true;
    action.addProperty("ContinuityConstraint", setting, 3, nullptr);
}

// Ids are looked up afresh in each block, since a position can name another curve once an edit has
// inserted one.
std::string idAt(const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& a, int i) {
    return a->hAlignment.curves()[i].getGuid();
}

// Tangent at every joint but the one given (-1: all).
::testing::AssertionResult tangentExcept(const HAlignment& alignment, int kinked) {
    const auto& curves = alignment.curves();
    // Joint i lies between curves i-1 and i, so the exempted number is the index of the later
    // curve. An alignment of one curve or none has no joints and passes.
    for (std::size_t i = 1; i < curves.size(); ++i) {
        const Joint j = jointOf(curves[i - 1], curves[i]);
        // The comparison is negated so that a NaN gap fails too; a plain "greater than" test would
        // let it through. The exempted joint may turn but must still be connected.
        if (!(j.gap < 1e-6)) return ::testing::AssertionFailure() << "gap at " << i;
        if (static_cast<int>(i) != kinked && !(std::abs(j.turn) < 1e-9))
            return ::testing::AssertionFailure() << "turn at " << i << ": " << j.turn;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(GripEditingScenario, PiJointArcAtVertexAndMarkupDragsEachCommit) {
    RuxoAlignmentCDG::HLine first(Point2d(0, 0), Point2d(100, 0)), second(Point2d(100, 0), Point2d(100, 100));
    RuxoAlignmentCDG::RuxoArc arc;
    // The solver also trims the two lines: at a right angle a radius of 30 takes 30 off each,
    // leaving the joints at (70, 0) and (100, 30). The lines are therefore added only after this
    // call.
    ASSERT_EQ(RuxoAlignmentCDG::HSolver::solveArc_BetweenLinesByRadius(first, second, 30, false, arc), 0);
    HAlignment start;
    start.addCurve(first);
    start.addCurve(RuxoAlignmentCDG::HArc(arc));
    start.addCurve(second);
    // This line heads along (0.8, 0.6) while the one before it runs straight up, which makes joint
    // 3 the one deliberate kink of about 53 degrees.
    start.addCurve(line(100, 100, 180, 160));
    auto alignment = shared(start);
    ASSERT_TRUE(tangentExcept(alignment->hAlignment, 3));

    // PI drag.
    {
        PIGripAction action(alignment);
        // The PI is addressed by the id of the arc that rounds it, and both drag steps use the
        // same id.
        const std::string pi = idAt(alignment, 1);
        ASSERT_TRUE(action.setPropertyValue("_mouseLocation", grip(Vec3(105, -5, 0), pi)));
        ASSERT_TRUE(action.setPropertyValue("_mouseLocation", grip(Vec3(110, -8, 0), pi)));
        ASSERT_TRUE(action.setPropertyValue("_mouseButtonUp", point(110, -8)));
        EXPECT_TRUE(tangentExcept(alignment->hAlignment, 3));
    }
    // Joint drag between the last two lines.
    {
        GeometryPointAction action(alignment);
        keepTangents(action);
        // A joint is named by the ids of the curves on either side of it, with a 0 between them.
        const std::string ids = idAt(alignment, 2) + " 0 " + idAt(alignment, 3);
        const Point2d joint = alignment->hAlignment.curves()[2].getEndPoint();
        ASSERT_TRUE(action.setPropertyValue("_mouseLocation", grip(Vec3(joint.x() + 5, joint.y() + 5, 0), ids)));
        ASSERT_TRUE(action.setPropertyValue("_mouseButtonUp", point(0, 0)));
        // Tangent at its start, the line slides: the joint moves along its run.
        const Point2d moved = alignment->hAlignment.curves()[2].getEndPoint();
        // Without this the next check would prove nothing: a joint that had not moved gives a zero
        // vector, whose cross product is zero with any direction.
        EXPECT_GT((moved - joint).length(), 1);
        Point2d run;
        alignment->hAlignment.curves()[2].getTangent(1.0, run);
        EXPECT_NEAR(kiv::cross(run, moved - joint), 0, 1e-6);
        EXPECT_TRUE(tangentExcept(alignment->hAlignment, 3));
    }
    // Arc at the line-line vertex.
    {
        const std::size_t before = alignment->hAlignment.getCurveCount();
        ArcAtVertexAction action(alignment, idAt(alignment, 2), idAt(alignment, 3), 10);
        ASSERT_TRUE(action.setPropertyValue("_radius", kiv::Dom(10.0)));
        ASSERT_TRUE(action.setPropertyValue("_mouseButtonUp", point(0, 0)));
        // The arc goes in between the two lines, which both stay, hence exactly one curve more.
        EXPECT_EQ(alignment->hAlignment.getCurveCount(), before + 1);
        // No joint is exempted any longer, because the new arc has rounded off the kink.
        EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    }
    // Markup drag of the first line.
    {
        // Kept connected: the arc after the line is refitted from its far end and tangent.
        MarkupAction action(alignment);
        const std::string id = idAt(alignment, 0);
        ASSERT_TRUE(action.setPropertyValue("_mouseLocation", grip(Vec3(20, 0, 0), id)));
        // The two steps differ by (0, -2), and that displacement is what the start of the line is
        // expected to show.
        ASSERT_TRUE(action.setPropertyValue("_mouseLocation", grip(Vec3(20, -2, 0), id)));
        ASSERT_TRUE(action.setPropertyValue("_mouseButtonUp", point(20, -2)));
        EXPECT_NEAR(alignment->hAlignment.curves()[0].getStartPoint().y(), -2, 1e-6);
        // Only the joint right after the dragged line may turn; the arc behind it has to stay
        // tangent to what follows.
        EXPECT_TRUE(tangentExcept(alignment->hAlignment, 1));
    }
    // The status line at a point placed at station 50, offset 3.
    StatusLineAction status(alignment);
    Point2d placed;
    // The point is computed from the alignment as it now stands and read back through the action,
    // so the expected 50 and 3 hold whatever shape the earlier edits left.
    ASSERT_EQ(alignment->hAlignment.getPointAtDistance(50, 3, placed), 0);
    ASSERT_TRUE(status.setPropertyValue("_mouseLocation", point(placed.x(), placed.y())));
    const kiv::Dom& text = status.getPropertyValue("_statusLineText");
    EXPECT_NEAR(text[0]["AttrValue"].asDouble(), 50, 1e-9);
    EXPECT_NEAR(text[1]["AttrValue"].asDouble(), 3, 1e-9);
}
