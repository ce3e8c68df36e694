// The arc-at-vertex action and its two conversions.
#include "ActionBindingHandlers/ArcAtVertexAction.h"

#include "DrawToolTestSupport.h"
#include "RuxoAlignment/CurveUtils.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HArc;
using RuxoAlignmentCDG::HCurve;

namespace {

using ArcAtVertex = HostRecordersTest;

// (0, 0)-(100, 0)-(100, 100): a 90° vertex at (100, 0).
HAlignment corner() {
    // The order matters: index 0 is the leg that ends at the vertex and index 1 the one that
    // leaves it, and the tests pick the curve ids by these indexes.
    HAlignment alignment;
    alignment.addCurve(line(0, 0, 100, 0));
    alignment.addCurve(line(100, 0, 100, 100));
    return alignment;
}

// Shares one alignment between the test and the action, so an edit committed by the action shows
// in f.alignment. The alignment must stay declared before the action, because members are
// initialised in declaration order and id() reads the alignment while the action is being built.
struct Fixture {
    explicit Fixture(const HAlignment& horizontal, double radius = 10)
        : alignment(shared(horizontal)),
          action(std::make_shared<ArcAtVertexAction>(alignment, id(0), id(1), radius)) {}
    std::string id(int i) const { return alignment->hAlignment.curves()[i].getGuid(); }
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment;
    std::shared_ptr<ArcAtVertexAction> action;
};

// Returns the first arc in curve order, or nullptr if there is none. The pointer refers to a curve
// held by the alignment, so use it before that alignment changes or goes away.
const HCurve* arcOf(const HAlignment& alignment) {
    for (const HCurve& c : alignment.curves())
        if (c.getHCurveType() == RuxoAlignmentCDG::kHCurveArc) return &c;
    return nullptr;
}

} // namespace

TEST_F(ArcAtVertex, OnTheVertexTheLargestArcThenMouseUpCommits) {
    Fixture f(corner());
    // A copy taken before the move, to show that moving the mouse only previews: the curves stay
    // equal to it until the button is released.
    const HAlignment before = f.alignment->hAlignment;
    const double largest = f.action->getLargestRadius();
    ASSERT_GT(largest, 0);
    // The point is 0.005 past the vertex, too close to define an arc of its own, so the action
    // falls back to the largest radius.
    ASSERT_TRUE(f.action->setPropertyValue("_mouseLocation", point(100.005, 0)));
    // Its own radius write went through without a second conversion.
    EXPECT_NEAR(f.action->getPropertyValue("_radius").asDouble(), largest, 1e-6 * largest);
    EXPECT_EQ(f.alignment->hAlignment.curves(), before.curves());
    ASSERT_TRUE(f.action->setPropertyValue("_mouseButtonUp", point(100, 0)));
    const HCurve* arc = arcOf(f.alignment->hAlignment);
    ASSERT_NE(arc, nullptr);
    EXPECT_NEAR(arc->getArc().getRadius(), largest, 1e-6 * largest);
    EXPECT_TRUE(tangentJoints(f.alignment->hAlignment));
}

// For a 90° corner the circle centre is (100 - r, r). Passing through (95, 5) gives (r - 5) *
// sqrt(2) = r, so r is about 17.07.
TEST_F(ArcAtVertex, PassThroughAndTypedRadii) {
    Fixture f(corner());
    ASSERT_TRUE(f.action->setPropertyValue("_mouseLocation", point(95, 5)));
    EXPECT_GT(f.action->getPropertyValue("_radius").asDouble(), 0);
    // A point that needs 180° or more: refused.
    EXPECT_FALSE(f.action->setPropertyValue("_mouseLocation", point(150, -50)));
    // Zero radii: the mouse location is cleared, the edit accepted.
    for (double r : {0.0, 0.00005}) {
        // 0.00005 is handled like an exact zero, so the action compares the radius with a
        // tolerance.
        ASSERT_TRUE(f.action->setPropertyValue("_radius", kiv::Dom(r))) << r;
        const kiv::Dom& location = f.action->getPropertyValue("_mouseLocation");
        EXPECT_EQ(location[0].asDouble(), 0) << r;
        EXPECT_TRUE(std::isnan(location[2].asDouble(0.0))) << r;
    }
    // A typed radius previews and the next genuine move still counts.
    ASSERT_TRUE(f.action->setPropertyValue("_radius", kiv::Dom(30.0)));
    // On legs of 100 a 90° corner cannot hold a radius above 100, since the tangent length equals
    // the radius there. The refusal must not block the valid radius typed next.
    EXPECT_FALSE(f.action->setPropertyValue("_radius", kiv::Dom(1e6)));
    EXPECT_FALSE(f.action->setPropertyValue("_mouseLocation", point(150, -50)));
    ASSERT_TRUE(f.action->setPropertyValue("_radius", kiv::Dom(30.0)));
    // The release point is far from the corner, yet the arc keeps radius 30: the commit uses the
    // last accepted value and not the place of the release.
    ASSERT_TRUE(f.action->setPropertyValue("_mouseButtonUp", point(0, 0)));
    const HCurve* arc = arcOf(f.alignment->hAlignment);
    ASSERT_NE(arc, nullptr);
    EXPECT_NEAR(arc->getArc().getRadius(), 30, 1e-9);
    EXPECT_TRUE(tangentJoints(f.alignment->hAlignment));
}

TEST_F(ArcAtVertex, UnsupportedOrUnknownPairsVetoEveryMove) {
    HAlignment arcs;
    arcs.addCurve(HArc(Point2d(0, 0), Point2d(1, 0), 100, 50, false));
    const Point2d end = arcs.curves()[0].getEndPoint();
    Point2d dir;
    arcs.curves()[0].getTangent(1.0, dir);
    // The end direction is turned a quarter clockwise, as (1, 0) becomes (0, -1), so the arcs meet
    // at a real corner. The refusal is then due to the curve types and not to a missing vertex.
    arcs.addCurve(HArc(end, Point2d(dir.y(), -dir.x()), 100, 50, true));
    Fixture arcArc(arcs);
    EXPECT_FALSE(arcArc.action->setPropertyValue("_mouseLocation", point(50, 5)));

    auto alignment = shared(corner());
    const std::string a = alignment->hAlignment.curves()[0].getGuid();
    // One pair has ids that match no curve, the other names the same curve twice. The first pair
    // spells out its type so that the braced {a, a} can convert to it.
    for (const auto& [first, second] : {std::pair<std::string, std::string>{"x", "y"}, {a, a}}) {
        ArcAtVertexAction action(alignment, first, second, 10);
        EXPECT_FALSE(action.setPropertyValue("_mouseLocation", point(95, 5))) << first;
        EXPECT_FALSE(action.setPropertyValue("_radius", kiv::Dom(10.0))) << first;
    }
    // A null alignment is accepted by the constructor and refused only when a value is set.
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> none;
    ArcAtVertexAction without(none, a, a, 10);
    EXPECT_FALSE(without.setPropertyValue("_mouseLocation", point(95, 5)));
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 2u);

    // The handler offers the radius.
    ArcAtVertexBindingHandler handler(arcArc.action);
    // The radius is offered even though this action holds the unsupported pair of arcs.
    ASSERT_EQ(handler.getEditableProperties().size(), 1u);
    EXPECT_EQ(handler.getEditableProperties()[0]->getName(), "_radius");
}

TEST_F(ArcAtVertex, ConversionsWorkWithoutAnAction) {
    const HAlignment alignment = corner();
    const std::string a = alignment.curves()[0].getGuid(), b = alignment.curves()[1].getGuid();
    HAlignment result;
    CurveChangeInfo change;
    ASSERT_TRUE(ArcAtVertexAction::convertToArcByRadius(alignment, a, b, 25, result, change));
    // Both lines are trimmed by 25, to (75, 0) and (100, 25), and the arc is added between them:
    // two modified, one added, three in total.
    EXPECT_EQ(change.getModified().size(), 2u);
    EXPECT_EQ(change.getAdded().size(), 1u);
    EXPECT_EQ(result.getCurveCount(), 3u);
    EXPECT_TRUE(tangentJoints(result));
    // A new, empty alignment, so that isEmpty() shows a failed conversion leaves its output alone.
    HAlignment untouched;
    EXPECT_FALSE(ArcAtVertexAction::convertToArcByRadius(alignment, a, b, 1e6, untouched, change));
    EXPECT_TRUE(untouched.isEmpty());
    // The result still holds the arc of radius 25, which misses (95, 5): its centre (75, 25) is
    // about 28.28 away. The check below can pass only if the conversion replaced it.
    ASSERT_TRUE(ArcAtVertexAction::convertToArcByPassThroughPoint(alignment, a, b, Point2d(95, 5), result, change));
    EXPECT_TRUE(arcOf(result)->isOn(Point2d(95, 5), 1e-6));
}
