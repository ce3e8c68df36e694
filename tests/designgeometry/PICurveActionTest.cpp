// The PI layouts (radius curve 8, spiral-curve-spiral 9), the fixed spiral-curve-spiral 10 and
// their binding handlers, driven through their properties as the draw tool drives them.
#include "ActionBindingHandlers/ElementCreation/Base/Fixed2ptDirRadiusSCSAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2LinesRadiusCurveAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2LinesSCSAction.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using RuxoAlignmentCDG::HCurve;

namespace {

// Opens up one layout action for direct checks. The using declaration in the public section lets a
// test call createTangentLine without a mouse event, so the tangent rule can be checked apart from
// preview and commit.
template <typename Action>
class PIProbe : public ActionProbe<Action> {
public:
    using ActionProbe<Action>::ActionProbe;
    using Action::createTangentLine;
    // The base depends on the template parameter, so piDistance is found only through `this->`.
    // Reading the member matters because the property "_piDistance" shows NaN while unset, where
    // the member holds 0.
    double piDistanceMember() const { return this->piDistance; }
};

using RadiusProbe = PIProbe<Float2LinesRadiusCurveAction>;
using SCSProbe = PIProbe<Float2LinesSCSAction>;

// The line runs along the x axis from the origin, so it ends at (length, 0) with end tangent (1,
// 0). The expected coordinates in the tests below rest on that.
RuxoAlignmentCDG::HAlignment oneLine(double length = 100) {
    RuxoAlignmentCDG::HAlignment alignment;
    alignment.addCurve(line(0, 0, length, 0));
    return alignment;
}

// The types of the alignment's curves in order.
std::vector<int> typesOf(const RuxoAlignmentCDG::HAlignment& alignment) {
    // In the lists compared below, 1 is a line, 2 an arc and 3 a spiral, so {1, 3, 2, 3, 1} reads
    // as tangent, entry spiral, arc, exit spiral, tangent.
    std::vector<int> types;
    for (const auto& curve : alignment.curves()) types.push_back(curve.getHCurveType());
    return types;
}

// Sets the mouse location (so that typed values are taken) and types the values.
void type(kiv::Platform::Properties::PropertyList& action, const std::vector<std::pair<std::string, double>>& values,
          const kiv::Dom& at) {
    // The result is not checked, because a preview may fail here, for example while the action
    // still lacks a parameter that is typed next.
    action.setPropertyValue("_mouseLocation", at);
    // Values go in one by one in the listed order, and each must be accepted. A failing ASSERT
    // leaves only this helper: the calling test records the failure but runs on with the remaining
    // values untyped.
    for (const auto& [name, value] : values) ASSERT_TRUE(action.setPropertyValue(name, kiv::Dom(value))) << name;
}

// A working copy of `committed` in which the id that the action's arc gets on an append at
// `cursor` is already taken, by a line joined before the chain's start at (0, 0): the id is
// learnt from a first append with ids from `first` on, the second append starts at first + 1000.
template <typename Action>
RuxoAlignmentCDG::HAlignment workingCopyTakingTheArcId(Action& action, const RuxoAlignmentCDG::HAlignment& committed,
                                                      const Vec3& cursor, std::uint64_t first) {
    // Pinning the id counter makes the ids of the first append predictable, so the arc's position
    // in the sequence can be expressed as an offset from `first`.
    RuxoAlignmentCDG::reserveGuidsFrom(first);
    CurveChangeInfo probe;
    action.workingAlignment = committed;
    // This append has to succeed: it shows that the geometry itself can be built, so a failure of
    // the later append comes from the taken id and not from the parameters.
    EXPECT_TRUE(action.appendElement(cursor, probe));
    std::uint64_t arcOffset = 0;
    for (const auto& [id, curve] : probe.getAdded()) {
        // An id is one leading character followed by a number. Dropping that character and
        // subtracting `first` leaves the offset: an arc numbered first + 2 gives 2.
        if (curve.getHCurveType() == RuxoAlignmentCDG::kHCurveArc) arcOffset = std::stoull(id.substr(1)) - first;
    }
    // An offset of 0 would mean that no arc was found among the added curves, and the line below
    // would then take the id of some other piece.
    EXPECT_GT(arcOffset, 0u);
    // The second append draws the same sequence of ids shifted by 1000. With an offset of 2 the
    // arc asks for first + 1002, which is the id given to the planted line.
    RuxoAlignmentCDG::reserveGuidsFrom(first + 1000);
    RuxoAlignmentCDG::HAlignment planted;
    // The planted line ends at (0, 0), where the committed chain starts, so the chain stays joined
    // and its far end, from which the action continues, does not move.
    planted.addCurve(RuxoAlignmentCDG::HLine(Point2d(-50, 0), Point2d(0, 0),
                                             RuxoAlignmentCDG::guidForNumber(first + 1000 + arcOffset)));
    // The committed curves follow in their old order, so the last curve and its end tangent are
    // those of `committed`.
    for (const HCurve& curve : committed.curves()) planted.addCurve(curve);
    return planted;
}

using PICurveBase = HostRecordersTest;
using RadiusCurve = HostRecordersTest;
using SpiralCurveSpiral = HostRecordersTest;

// Checks when createTangentLine yields a line and where it ends. An empty alignment, a preceding
// line and a cursor on the start point give an invalid curve; a preceding arc or spiral gives a
// line along its end tangent.
TEST_F(PICurveBase, TangentLineAfterArcsAndSpirals) {
    struct Case {
        const char* what;
        RuxoAlignmentCDG::HAlignment alignment;
        Point2d cursor;
        double locked;  // NaN: unlocked
        bool built;
    };
    const RuxoAlignmentCDG::HAlignment arc = lineThenArc(), spiral = lineThenSpiral();
    // The cursor of the last case is left at its default, because the start point is known only
    // inside the loop, where it is filled in.
    const Case cases[] = {
        {"empty", {}, {50, 50}, kNaN, false},
        {"after a line", oneLine(), {150, 20}, kNaN, false},
        {"after an arc", arc, {400, 300}, kNaN, true},
        {"after a spiral", spiral, {300, 80}, kNaN, true},
        {"behind the arc's end", arc, {0, 0}, kNaN, true},
        {"locked at 50", arc, {-700, 900}, 50, true},
        {"on the start point", arc, {}, kNaN, false},
    };
    for (const Case& c : cases) {
        auto alignment = shared(c.alignment);
        const Vec3 start = c.alignment.isEmpty() ? Vec3(0, 0, 0) : endOf(c.alignment);
        auto action = startedAction<RadiusProbe>(alignment, start);
        Point2d cursor = c.cursor;
        // A cursor 0.005 away from the start still counts as lying on it, so no direction can be
        // taken from it and no tangent is built.
        if (std::string(c.what) == "on the start point") cursor = Point2d(start.x() + 0.005, start.y());
        if (!std::isnan(c.locked)) {
            // The mouse location has to come first, since a typed PI distance is checked against a
            // preview. The point (5, 5) off the start gives that preview something to build.
            ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(start.x() + 5, start.y() + 5)));
            ASSERT_TRUE(action->setPropertyValue("_piDistance", kiv::Dom(c.locked)));
            ASSERT_EQ(action->getPropertyValue("_piDistanceLocked"), kiv::Dom(true));
        }
        const HCurve tangent = action->createTangentLine(Vec3(cursor.x(), cursor.y(), 0));
        ASSERT_EQ(tangent.isValid(), c.built) << c.what;
        // An invalid curve has no points to compare, and for the empty alignment the back() below
        // would have no element to return.
        if (!c.built) continue;
        const HCurve& last = c.alignment.curves().back();
        Point2d t;
        ASSERT_TRUE(last.getTangent(1.0, t));
        const Point2d end = last.getEndPoint();
        // Unlocked, the PI is the foot of the cursor on the end tangent: with the end at (100, 0),
        // t = (1, 0) and a cursor at (150, 20) the dot product is 50 and the PI (150, 0). A cursor
        // behind the end gives a negative product, so the line runs backwards. Locked, the cursor
        // has no influence at all.
        const Point2d pi = std::isnan(c.locked) ? end + t * (cursor - end).dot(t) : end + t * c.locked;
        EXPECT_EQ(tangent.getHCurveType(), RuxoAlignmentCDG::kHCurveLine) << c.what;
        EXPECT_NEAR((tangent.getStartPoint() - end).length(), 0, 1e-9) << c.what;
        EXPECT_NEAR((tangent.getEndPoint() - pi).length(), 0, 1e-9) << c.what;
    }
    // A start point of two numbers reads as the origin.
    auto alignment = shared(lineThenArc());
    auto action = std::make_shared<RadiusProbe>(alignment);
    // Unlike a null start point, which makes appendElement fail, an array that is too short is
    // still read, and neither 5 is used.
    kiv::Dom two = kiv::Dom::Array();
    two.append(5.0);
    two.append(5.0);
    action->setPropertyValue("_startPoint", two);
    const HCurve fromOrigin = action->createTangentLine(Vec3(300, 200, 0));
    ASSERT_TRUE(fromOrigin.isValid());
    EXPECT_EQ(fromOrigin.getStartPoint(), Point2d(0, 0));
}

// The PI distance belongs to the previewed tangent and not to committed elements. On that last
// shown element it takes the place of the length, while the committed line keeps its length.
TEST_F(PICurveBase, PIDistanceIsOfferedOnlyOnTheShownLastElement) {
    auto alignment = shared(oneLine());
    auto action = startedAction<RadiusProbe>(alignment, Vec3(100, 0, 0));
    const std::string first = alignment->hAlignment.curves()[0].getGuid();
    // No snapshot yet: no element gets the PI distance.
    EXPECT_FALSE(action->getElementProperty(first, "_piDistance"));
    EXPECT_FALSE(action->isPropertyVisible(first, "_piDistance"));
    EXPECT_TRUE(action->isPropertyVisible(first, "_length"));
    EXPECT_TRUE(action->getElementProperty(first, "_radius"));

    // The mouse move builds the preview, and with it the snapshot from which the action knows
    // which element is shown last.
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(200, 50)));
    // The preview shows one line after the committed one.
    ASSERT_EQ(action->lastChangeInfo().getAdded().size(), 1u);
    // The radius has not been set, so the preview adds the line alone. The only entry of the map
    // is therefore the shown last element, and its key is the id to ask for.
    const std::string shownLast = action->lastChangeInfo().getAdded().begin()->first;
    EXPECT_TRUE(action->getElementProperty(shownLast, "_piDistance"));
    EXPECT_TRUE(action->isPropertyVisible(shownLast, "_piDistance"));
    EXPECT_FALSE(action->isPropertyVisible(shownLast, "_length"));
    EXPECT_FALSE(action->getElementProperty(shownLast, "_length"));  // the action has none
    EXPECT_FALSE(action->getElementProperty(first, "_piDistance"));
    EXPECT_FALSE(action->isPropertyVisible(first, "_piDistance"));
    EXPECT_TRUE(action->isPropertyVisible(first, "_length"));
    EXPECT_TRUE(action->isPropertyVisible(first, "_radius"));
}

// Covers which typed values are refused, when a PI distance becomes locked, and what happens to a
// value whose preview fails.
TEST_F(PICurveBase, TypedRadiusAndPIDistance) {
    auto alignment = shared(oneLine());
    auto action = startedAction<RadiusProbe>(alignment, Vec3(100, 0, 0));
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(200, 100)));
    // Zero, negative numbers, NaN, both infinities, a numeric string and null are all refused, for
    // the radius as for the PI distance. The lock check after the loop shows that a refused value
    // does not lock anything.
    for (const kiv::Dom& bad : {kiv::Dom(0.0), kiv::Dom(-5.0), kiv::Dom(kNaN), kiv::Dom(kInf), kiv::Dom(-kInf),
                                kiv::Dom("100"), kiv::Dom()}) {
        EXPECT_FALSE(action->setPropertyValue("_radius", bad)) << bad.ToJson();
        EXPECT_FALSE(action->setPropertyValue("_piDistance", bad)) << bad.ToJson();
    }
    EXPECT_EQ(action->getPropertyValue("_piDistanceLocked"), kiv::Dom(false));
    // Unlocked, the PI distance follows the previewed tangent.
    EXPECT_NEAR(action->piDistanceMember(), std::hypot(100, 100), 1e-9);
    // A value within 5e-5 of the one shown counts as unchanged: the call succeeds but sets no
    // lock, so confirming the displayed number does not pin the distance.
    EXPECT_TRUE(action->setPropertyValue("_piDistance", kiv::Dom(std::hypot(100, 100) + 5e-5)));  // the same
    EXPECT_EQ(action->getPropertyValue("_piDistanceLocked"), kiv::Dom(false));
    // 80 differs clearly from 141.42, so it is taken as a new value and locks the distance. A
    // further value is then refused while the lock holds.
    ASSERT_TRUE(action->setPropertyValue("_piDistance", kiv::Dom(80.0)));
    EXPECT_EQ(action->getPropertyValue("_piDistanceLocked"), kiv::Dom(true));
    EXPECT_FALSE(action->setPropertyValue("_piDistance", kiv::Dom(60.0)));  // locked
    EXPECT_EQ(action->propertyLocked("_piDistance"), action->getProperty("_piDistanceLocked"));
    EXPECT_FALSE(action->propertyLocked("_radius"));

    // A PI distance the preview cannot honour is rolled back: no start point, no tangent.
    auto other = std::make_shared<RadiusProbe>(alignment);
    other->setPropertyValue("_mouseLocation", point(1, 1));
    EXPECT_FALSE(other->setPropertyValue("_piDistance", kiv::Dom(40.0)));
    EXPECT_EQ(other->getPropertyValue("_piDistanceLocked"), kiv::Dom(false));
    // Value and lock are rolled back together; keeping either one would make the next preview use
    // a distance that was reported as refused.
    EXPECT_EQ(other->piDistanceMember(), 0.0);
    // A radius has no lock: its value stays even when the preview fails.
    EXPECT_FALSE(other->setPropertyValue("_mouseLocation", point(2, 2)));
    EXPECT_TRUE(other->setPropertyValue("_radius", kiv::Dom(40.0)));
    EXPECT_EQ(other->getPropertyValue("_radius"), kiv::Dom(40.0));
}

// Two clicks make a line, then an arc fitted between that line and a new one. The committed line
// is shortened in place and keeps its id, so the change lists it as modified and just the other
// two curves as added.
TEST_F(RadiusCurve, FirstClickLaysTheTangentSecondFitsTheArc) {
    auto alignment = shared();
    auto action = startedAction<RadiusProbe>(alignment, Vec3(0, 0, 0));
    type(*action, {{"_radius", 100}}, point(1, 1));
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(100, 0)));
    EXPECT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{1}));
    EXPECT_EQ(alignment->hAlignment.curves()[0].getEndPoint(), Point2d(100, 0));

    // The click does not move the start here, so the test sets it to the end of the line just laid
    // before it clicks again.
    action->setPropertyValue("_startPoint", point(100, 0));
    // Taken as a copy, because the next click changes the alignment's first curve and the id must
    // be compared with the one from before.
    const HCurve first = alignment->hAlignment.curves()[0];
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(200, 100)));
    const auto& curves = alignment->hAlignment.curves();
    ASSERT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(curves[0].getGuid(), first.getGuid());
    // The trim is R * tan(deflection / 2). From (1, 0) towards (200, 100) the direction turns by
    // 45 degrees, so 100 * tan(22.5 degrees) is about 41.42 and the first line now ends near x =
    // 58.58.
    const double trim = 100 * std::tan(3.141592653589793 / 8);
    EXPECT_NEAR(curves[0].getEndPoint().x(), 100 - trim, 1e-9);
    EXPECT_NEAR(curves[1].getArc().getRadius(), 100, 1e-9);
    EXPECT_EQ(curves[2].getEndPoint(), Point2d(200, 100));
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    const CurveChangeInfo change = action->lastChangeInfo();
    EXPECT_EQ(change.getModified().size(), 1u);
    EXPECT_EQ(change.getModified().count(first.getGuid()), 1u);
    EXPECT_EQ(change.getAdded().size(), 2u);
    EXPECT_EQ(change.getAdded().count(curves[1].getGuid()), 1u);
    EXPECT_EQ(change.getAdded().count(curves[2].getGuid()), 1u);
}

TEST_F(RadiusCurve, ARadiusThatDoesNotFitGivesTheNewLineAlone) {
    // At 45 degrees a radius of 1000 needs about 414.2 of each tangent, but the lines are 100 and
    // about 141.4 long. The second case leaves the radius at its unset value of 0.
    for (const double radius : {1000.0, 0.0}) {  // too large; never set
        auto alignment = shared(oneLine());
        const HCurve first = alignment->hAlignment.curves()[0];
        auto action = startedAction<RadiusProbe>(alignment, Vec3(100, 0, 0));
        // Zero cannot be typed, since the setter refuses it and type() would fail, so that case
        // skips typing.
        if (radius > 0) type(*action, {{"_radius", radius}}, point(1, 1));
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(200, 100))) << radius;
        ASSERT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{1, 1}));
        // The whole curve is compared, not just its end: falling back to the plain line must leave
        // the committed one untrimmed.
        EXPECT_EQ(alignment->hAlignment.curves()[0], first);
        EXPECT_EQ(alignment->hAlignment.curves()[1].getStartPoint(), Point2d(100, 0));
        EXPECT_EQ(alignment->hAlignment.curves()[1].getEndPoint(), Point2d(200, 100));
        EXPECT_TRUE(action->lastChangeInfo().getModified().empty());
    }
}

TEST_F(RadiusCurve, LockedPIDistanceAndTheTangentAfterACurve) {
    // Locked at 80: the PI lies 80 from the previous one, towards the cursor.
    auto alignment = shared();
    auto action = startedAction<RadiusProbe>(alignment, Vec3(10, 10, 0));
    // The mouse at (20, 20) is about 14.14 from the start, so 80 counts as a different value and
    // locks.
    type(*action, {{"_piDistance", 80}}, point(20, 20));
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(310, 410)));
    // From (10, 10) to the cursor is (300, 400), 500 long, which gives the direction (0.6, 0.8).
    // Eighty along it is (48, 64), hence the PI at (58, 74).
    EXPECT_NEAR((alignment->hAlignment.curves()[0].getEndPoint() - Point2d(58, 74)).length(), 0, 1e-9);

    // After an arc the tangent follows the arc's end tangent: 50 from its end when locked, the
    // foot of the cursor when not; no curve is made.
    for (const bool locked : {true, false}) {
        auto arcAlignment = shared(lineThenArc());
        const HCurve arc = arcAlignment->hAlignment.curves().back();
        auto afterArc = startedAction<RadiusProbe>(arcAlignment, endOf(arcAlignment->hAlignment));
        // A usable radius is typed on purpose, so that the absence of a new arc below comes from
        // the preceding arc and not from an unset parameter.
        type(*afterArc, {{"_radius", 100}}, point(0, 0));
        if (locked) {
            ASSERT_TRUE(afterArc->setPropertyValue("_piDistance", kiv::Dom(50.0)));
        }
        const Point2d cursor(500, 400);
        ASSERT_TRUE(afterArc->setPropertyValue("_mouseButtonUp", point(cursor.x(), cursor.y())));
        ASSERT_EQ(typesOf(arcAlignment->hAlignment), (std::vector<int>{1, 2, 1}));
        EXPECT_EQ(arcAlignment->hAlignment.curves()[1], arc);
        Point2d t;
        arc.getTangent(1.0, t);
        const Point2d end = arc.getEndPoint();
        const Point2d pi = locked ? end + t * 50.0 : end + t * (cursor - end).dot(t);
        EXPECT_NEAR((arcAlignment->hAlignment.curves()[2].getEndPoint() - pi).length(), 0, 1e-9) << locked;
        EXPECT_TRUE(tangentJoints(arcAlignment->hAlignment));
        if (!locked) {
            // Without a lock the member follows the tangent that was really built, measured to the
            // foot of the cursor and not to the cursor itself.
            EXPECT_NEAR(afterArc->piDistanceMember(), (pi - end).length(), 1e-9);
        }
    }
}

TEST_F(RadiusCurve, CursorOnTheStartAndMissingStart) {
    auto alignment = shared(oneLine());
    auto action = startedAction<RadiusProbe>(alignment, Vec3(100, 0, 0));
    CurveChangeInfo change;
    // Being about 0.0057 from the start is not an error: the append succeeds and reports an empty
    // change. A null start point, by contrast, makes it fail.
    EXPECT_TRUE(action->appendElement(Vec3(100.004, 0.004, 0), change));
    EXPECT_TRUE(change.isEmpty());
    action->setPropertyValue("_startPoint", kiv::Dom());
    EXPECT_FALSE(action->appendElement(Vec3(200, 100, 0), change));
    EXPECT_EQ(action->getActionType(), kiv::Float2LinesRadiusCurve);
}

TEST_F(RadiusCurve, HandlerOffersRadiusAndAnEmptyLength) {
    auto alignment = shared();
    auto action = startedAction<Float2LinesRadiusCurveAction>(alignment, Vec3(0, 0, 0));
    const auto handler = std::dynamic_pointer_cast<Float2LinesRadiusCurveActionBindingHandler>(action->createBindingHandler());
    ASSERT_TRUE(handler);
    const auto editable = handler->getEditableProperties();
    // The list has two entries although the second is null, so code that walks it has to test each
    // pointer before using it.
    ASSERT_EQ(editable.size(), 2u);
    EXPECT_EQ(editable[0], action->getProperty("_radius"));
    EXPECT_FALSE(editable[1]);
    EXPECT_EQ(handler->getIgnoreKeys(), (std::vector<kiv::Key>{kiv::Key(67), kiv::Key(76), kiv::Key(81)}));
    EXPECT_FALSE(handler->isDashed(*editable[0]));
    EXPECT_TRUE(handler->isMtbLockable(*editable[0]));
    EXPECT_TRUE(handler->isGroupMtb());

    auto scs = startedAction<Float2LinesSCSAction>(alignment, Vec3(0, 0, 0));
    const auto scsHandler = std::dynamic_pointer_cast<Float2LinesSCSActionBindingHandler>(scs->createBindingHandler());
    ASSERT_TRUE(scsHandler);
    EXPECT_TRUE(scsHandler->getEditableProperties().empty());
    EXPECT_EQ(scsHandler->getIgnoreKeys(), (std::vector<kiv::Key>{kiv::Key(67), kiv::Key(76)}));
    // The spiral-curve-spiral handler offers no editable property of its own, so the radius
    // property of the other action serves as the argument for these queries.
    EXPECT_TRUE(scsHandler->isMtbLockable(*editable[0]));
    EXPECT_TRUE(scsHandler->isGroupMtb());
    EXPECT_FALSE(scsHandler->isDashed(*editable[0]));
}

TEST_F(SpiralCurveSpiral, WithoutAllThreeParametersOnlyTheTangent) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, double>> typed;
    };
    // The tiny values pass the setter, as type() requires, but 0.00005 and 0.0001 are too small to
    // build from. They lead to the same result as an unset parameter: the tangent alone, with the
    // first line untouched.
    const Case cases[] = {
        {"nothing set", {}},
        {"no exit length", {{"_radius", 200}, {"_spiralLengthIn", 30}}},
        {"tiny entry", {{"_radius", 200}, {"_spiralLengthIn", 0.00005}, {"_spiralLengthOut", 40}}},
        {"tiny radius", {{"_radius", 0.0001}, {"_spiralLengthIn", 30}, {"_spiralLengthOut", 40}}},
    };
    for (const Case& c : cases) {
        auto alignment = shared(oneLine(300));
        auto action = startedAction<SCSProbe>(alignment, Vec3(300, 0, 0));
        type(*action, c.typed, point(1, 1));
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(600, 300))) << c.what;
        EXPECT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{1, 1})) << c.what;
        EXPECT_TRUE(action->lastChangeInfo().getModified().empty()) << c.what;
    }
    // Unset, the properties show NaN while the members are 0.
    auto alignment = shared();
    auto fresh = startedAction<SCSProbe>(alignment, Vec3(0, 0, 0));
    EXPECT_TRUE(std::isnan(fresh->getPropertyValue("_spiralLengthIn").asDouble(0)));
    EXPECT_TRUE(std::isnan(fresh->getPropertyValue("_spiralLengthOut").asDouble(0)));
    EXPECT_TRUE(std::isnan(fresh->getPropertyValue("_piDistance").asDouble(0)));
    EXPECT_EQ(fresh->getActionType(), kiv::Float2LinesSCS);
}

// With all three parameters set, one click adds entry spiral, arc, exit spiral and tangent, and
// trims the line before them. At 45 degrees, or 0.785 rad, the spirals turn 30 / 400 + 40 / 400 =
// 0.175 rad, which leaves about 0.61 rad for the arc.
TEST_F(SpiralCurveSpiral, GroupBetweenTwoTangents) {
    auto alignment = shared(oneLine(300));
    const std::string first = alignment->hAlignment.curves()[0].getGuid();
    auto action = startedAction<SCSProbe>(alignment, Vec3(300, 0, 0));
    type(*action, {{"_radius", 200}, {"_spiralLengthIn", 30}, {"_spiralLengthOut", 40}}, point(1, 1));
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(600, 300)));
    const auto& curves = alignment->hAlignment.curves();
    ASSERT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{1, 3, 2, 3, 1}));
    // The spiral parameter satisfies A * A = R * L: 200 * 30 = 6000 on entry and 200 * 40 = 8000
    // on exit. Checking both shows that the two lengths are not swapped.
    EXPECT_NEAR(curves[1].getSpiral().getAValue(), std::sqrt(6000.0), 1e-9);
    EXPECT_NEAR(curves[3].getSpiral().getAValue(), std::sqrt(8000.0), 1e-9);
    EXPECT_NEAR(curves[2].getArc().getRadius(), 200, 1e-9);
    EXPECT_EQ(curves[4].getEndPoint(), Point2d(600, 300));
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    const CurveChangeInfo change = action->lastChangeInfo();
    EXPECT_EQ(change.getModified().count(first), 1u);
    EXPECT_EQ(change.getAdded().size(), 4u);
    // The next PI after the group's tangent line gets its own group.
    action->setPropertyValue("_startPoint", point(600, 300));
    // The typed values stay in force for the next click. The fifth curve is now the tangent before
    // the new group, and it stays a single line between the two groups.
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(900, 300)));
    EXPECT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{1, 3, 2, 3, 1, 3, 2, 3, 1}));
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));
}

// A piece that the working copy refuses (here: its id is already taken) must not leave half a
// group: the tangent is appended alone instead.
TEST_F(SpiralCurveSpiral, APieceThatCannotBeAppendedFailsTheWholeGroup) {
    auto alignment = shared(oneLine(300));
    auto action = startedAction<SCSProbe>(alignment, Vec3(300, 0, 0));
    type(*action, {{"_radius", 200}, {"_spiralLengthIn", 30}, {"_spiralLengthOut", 40}}, point(1, 1));
    // The helper's own append works on the action's working copy, so its result has to be assigned
    // afterwards to replace what that append used.
    action->workingAlignment = workingCopyTakingTheArcId(*action, alignment->hAlignment, Vec3(600, 300, 0),
                                                         900000000000000ULL);
    CurveChangeInfo change;
    ASSERT_TRUE(action->appendElement(Vec3(600, 300, 0), change));
    // Lines alone may be left in the working copy: no spiral of the refused group survives,
    // whichever piece the refusal struck.
    EXPECT_EQ(typesOf(action->workingAlignment), (std::vector<int>{1, 1}));
    // The line before the PI must not be listed as trimmed, because without the group nothing
    // would fill the gap between its shortened end and the PI.
    EXPECT_TRUE(change.getModified().empty());
    ASSERT_EQ(change.getAdded().size(), 1u);
    const HCurve& tangent = change.getAdded().begin()->second;
    EXPECT_EQ(tangent.getStartPoint(), Point2d(300, 0));
    EXPECT_EQ(tangent.getEndPoint(), Point2d(600, 300));
}

// The group needs a line before the PI that it can trim. After an arc the tangent is laid alone,
// even though all three parameters are set.
TEST_F(SpiralCurveSpiral, AfterAnArcTheTangentFollowsIt) {
    auto alignment = shared(lineThenArc());
    auto action = startedAction<SCSProbe>(alignment, endOf(alignment->hAlignment));
    type(*action, {{"_radius", 200}, {"_spiralLengthIn", 30}, {"_spiralLengthOut", 40}}, point(1, 1));
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(500, 400)));
    EXPECT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{1, 2, 1}));
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    // A start point that is not finite builds nothing, nor does an action without alignment.
    action->setPropertyValue("_startPoint", point(kNaN, 0));
    CurveChangeInfo change;
    EXPECT_FALSE(action->appendElement(Vec3(700, 400, 0), change));
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> none;
    auto orphan = startedAction<SCSProbe>(none, Vec3(0, 0, 0));
    EXPECT_FALSE(orphan->appendElement(Vec3(10, 10, 0), change));
}

using FixedSCS = HostRecordersTest;
using FixedSCSProbe = ActionProbe<Fixed2ptDirRadiusSCSAction>;

// Separates two outcomes: a lacking or unusable parameter makes the append fail, while an end on
// the start succeeds with nothing built. The change stays empty in both.
TEST_F(FixedSCS, NeedsARadiusAndADirection) {
    auto alignment = shared();
    auto action = startedAction<FixedSCSProbe>(alignment, Vec3(0, 0, 0));
    CurveChangeInfo change;
    EXPECT_FALSE(action->appendElement(Vec3(300, 200, 0), change));  // radius 0
    type(*action, {{"_radius", 100}}, point(1, 1));
    EXPECT_FALSE(action->appendElement(Vec3(300, 200, 0), change));  // "_startDir" null, nothing to follow
    kiv::Dom two = kiv::Dom::Array();
    two.append(1.0);
    two.append(0.0);
    // A zero vector has no heading, two numbers are not taken as a vector here, and NaN, infinity
    // and a string give no usable direction. The setter's result is ignored, because the refusal
    // is expected from appendElement.
    for (const kiv::Dom& bad : {point(0, 0), two, point(kNaN, 1), point(1, kInf), kiv::Dom("east")}) {
        action->setPropertyValue("_startDir", bad);
        EXPECT_FALSE(action->appendElement(Vec3(300, 200, 0), change)) << bad.ToJson();
    }
    EXPECT_TRUE(change.isEmpty());
    action->setPropertyValue("_startDir", point(1, 0));
    EXPECT_TRUE(action->appendElement(Vec3(0.005, 0.005, 0), change));  // on the start: nothing to build
    EXPECT_TRUE(change.isEmpty());
}

TEST_F(FixedSCS, LeavesAlongTheGivenDirectionOrItsReverse) {
    // Start directions (2, 0) and (-2, 0) must both give a curve that leaves along (1, 0), towards
    // the end at x = 300. The length of 2 shows that the direction need not be a unit vector.
    for (const double sense : {1.0, -1.0}) {
        auto alignment = shared();
        auto action = startedAction<FixedSCSProbe>(alignment, Vec3(0, 0, 0));
        action->setPropertyValue("_startDir", point(sense * 2, 0));
        type(*action, {{"_radius", 100}, {"_startAngle", 0}}, point(1, 1));
        ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(300, 200))) << sense;
        // Unlike the PI layouts, this one joins its two points without any tangent line, so the
        // spirals are the outer curves.
        ASSERT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{3, 2, 3}));
        Point2d t;
        alignment->hAlignment.curves()[0].getTangent(0.0, t);
        EXPECT_NEAR((t - Point2d(1, 0)).length(), 0, 1e-12);
        EXPECT_NEAR((alignment->hAlignment.curves()[2].getEndPoint() - Point2d(300, 200)).length(), 0, 1e-6);
        EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    }
    // Without "_startDir" it follows the alignment's end tangent.
    auto alignment = shared(oneLine());
    auto action = startedAction<FixedSCSProbe>(alignment, Vec3(100, 0, 0));
    type(*action, {{"_radius", 100}}, point(1, 1));
    // The end lies below the line, so this also covers a curve that turns to the other side than
    // the ones above. The line is followed, not trimmed, and stays first.
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(400, -200)));
    EXPECT_EQ(typesOf(alignment->hAlignment), (std::vector<int>{1, 3, 2, 3}));
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    EXPECT_EQ(action->getActionType(), kiv::Fixed2ptDirRadiusSCS);
}

TEST_F(FixedSCS, APieceThatCannotBeAppendedFailsTheGroup) {
    auto alignment = shared(oneLine());
    auto action = startedAction<FixedSCSProbe>(alignment, Vec3(100, 0, 0));
    type(*action, {{"_radius", 100}}, point(1, 1));
    action->workingAlignment = workingCopyTakingTheArcId(*action, alignment->hAlignment, Vec3(400, -200, 0),
                                                         910000000000000ULL);
    CurveChangeInfo change;
    // There is no tangent to fall back on in this layout, so a refused piece makes the whole
    // append fail, where the PI layout still succeeds with its line.
    EXPECT_FALSE(action->appendElement(Vec3(400, -200, 0), change));
}

} // namespace
