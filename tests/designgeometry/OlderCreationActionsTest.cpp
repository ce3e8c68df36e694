// The seven older creation actions on a definition: pointer moves, clicks and typed values over
// the property bus, what each builds, the records it sends and what it refuses; and their binding
// handlers.
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3pt123ArcAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3ptArcAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptArcLenCurveAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptRadiusCurveAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatLineAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatRadiusAngleCurveAction_OBSOLETE.h"
#include "OlderDrawToolSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace oldertest;
using namespace kiv::DesignGeometry;
using V2 = kiv::Vec<2, double>;

// Drives the seven creation actions the way the pointer and the input boxes do, by writing values
// to their properties, and checks the results in the action, the definition and the recorded
// signals. A Drawing holds the definition and the state input that its action shares, so an
// element built by one click is what the next click continues from. Typed values need a set order:
// a move supplies a direction or location, the value follows, the next pointer event is swallowed,
// and the click after that builds. The last test builds a binding handler for each action and
// compares its answers.
constexpr double kPi = 3.141592653589793;

// Returns whether the property took the value, which is not whether a preview ran: the fixed line
// previews and still vetoes the move, while a three-point arc that can be built accepts it.
bool move(ElementCreationActionBase_OBSOLETE& action, double x, double y) {
    return action.getProperty("_mouseLocation")->setValue(busPoint(x, y));
}
// Drops the setter's result and reads the outcome from "_pointAdded". False therefore covers a
// swallowed click, a refused one and one that just places a second point; the tests tell these
// apart by other checks.
bool click(ElementCreationActionBase_OBSOLETE& action, double x, double y) {
    action.getProperty("_mouseButtonUp")->setValue(busPoint(x, y));
    return action.getPropertyValue("_pointAdded").asBool(false);
}
// True means that the value was accepted, not that it is in force. A fixed line accepts a length
// of 0 and applies nothing, so the tests ask the action separately.
bool type(ElementCreationActionBase_OBSOLETE& action, const char* name, const kiv::Dom& value) {
    return action.getProperty(name)->setValue(value);
}
// The reset pointer is (0, 0, NaN). The fallbacks are picked to fail the test: 1 for x and y and 0
// for z, so entries that are not numbers do not pass as a reset.
bool isUnset(const kiv::Dom& location) {
    return location[0].asDouble(1) == 0 && location[1].asDouble(1) == 0 && std::isnan(location[2].asDouble(0));
}
// The result stays null when the definition hands out no element, so callers that dereference it
// do so after a click that should have added one.
std::unique_ptr<kiv::DesignGeomElement> lastElementOf(const Drawing& drawing) {
    std::unique_ptr<kiv::DesignGeomElement> last;
    drawing.definition->getGeomElementAtEnd(last);
    return last;
}
// A null pointer or an element that is not an arc gives -1, which matches no radius expected here,
// so a wrong element type fails the comparison instead of crashing.
double radiusOf(const kiv::DesignGeomElement* element) {
    const auto* arc = dynamic_cast<const kiv::DesignGeomArc*>(element);
    return arc ? arc->radius() : -1;
}

TEST(OlderFixedLine, MovesPreviewClicksAdd) {
    Drawing drawing(V3(0, 0, 0));
    auto action = drawing.make<FixedLineAction_OBSOLETE>();
    Recorder recorder;
    recorder.listenTo(*action);
    EXPECT_FALSE(move(*action, 100, 0)) << "a move is always vetoed";
    EXPECT_TRUE(isUnset(action->getPropertyValue("_mouseLocation")));
    EXPECT_EQ(elementCount(*drawing.definition), 0u) << "the preview was rolled back";
    // The rolled-back preview still reports its id. The fallback 0 differs from the expected 1, so
    // a missing id fails.
    EXPECT_EQ(action->getPropertyValue("_modifiedIds")[0]["BaseId"].asInt(0), 1);
    ASSERT_EQ(recorder.states.size(), 1u);
    const auto& dashed = recorder.states[0].entries.at(0);
    EXPECT_EQ(dashed.first, 2);
    EXPECT_EQ(dashed.second.at(L"dashed_line").getPointCount(), 3u);
    EXPECT_TRUE(action->geometryChangeInfo().preview);

    recorder.clear();
    EXPECT_TRUE(click(*action, 100, 0));
    // The undo signal has to come before the two change records. The recorder was cleared after
    // the move, so these are the click's signals alone.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"undo", "state", "geometry"}));
    ASSERT_EQ(recorder.geometries.size(), 1u);
    // The added line gets id 1, the same id as the preview had: rolling a preview back uses up no
    // id.
    EXPECT_EQ(recorder.geometries[0].addedIds, std::set<std::uint32_t>{1});
    EXPECT_FALSE(recorder.geometries[0].preview);
    // The shared state input has to gain the element type together with the definition's new
    // element; the two are kept in step.
    EXPECT_EQ(drawing.input->elementTypes, std::vector<kiv::DesignGeom::DesignGeomElemType>{kiv::DesignGeom::eDesignGeomElemLine});

    // A second click at the same place adds nothing and records no undo point.
    recorder.clear();
    // The drawing now ends at (100, 0), so this line would have no length.
    EXPECT_FALSE(click(*action, 100, 0));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(elementCount(*drawing.definition), 1u);
    // A click that cannot add (the same place as the drawing's end) records none either.
    EXPECT_FALSE(click(*action, 100, 1e-9));
    // The recorder was not cleared between the two refused clicks, so this covers both of them.
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(drawing.input->elementTypes.size(), 1u);
}

TEST(OlderFixedLine, TypedLengths) {
    Drawing drawing(V3(0, 0, 0));
    auto action = drawing.make<FixedLineAction_OBSOLETE>();
    // Values that give no length: accepted, the pointer reset, nothing applied.
    for (const kiv::Dom& value : {kiv::Dom(0.0), kiv::Dom(-1.0), kiv::Dom(kNaN), kiv::Dom("long")}) {
        // Each round moves first because the typed value before it has reset the pointer.
        move(*action, 30, 40);
        EXPECT_TRUE(type(*action, "_length", value));
        EXPECT_TRUE(isUnset(action->getPropertyValue("_mouseLocation")));
        EXPECT_FALSE(action->isLengthApplied());
        // The reset used up the ignored event: the next move previews again.
        move(*action, 30, 40);
        EXPECT_EQ(action->getPropertyValue("_modifiedIds")[0]["BaseId"].asInt(0), 1);
    }
    // 50 along the last previewed direction; the next pointer event is ignored once.
    move(*action, 30, 40);
    // The move to (30, 40) is sqrt(900 + 1600) = 50 from the start, so the typed length matches
    // the previewed one.
    ASSERT_TRUE(type(*action, "_length", kiv::Dom(50.0)));
    EXPECT_TRUE(action->isLengthApplied());
    // This point lies on the same ray as the move, so the line would look right even if the event
    // were used; the return value shows that it was swallowed.
    EXPECT_FALSE(click(*action, 300, 400)) << "ignored once";
    // The click gives the direction and the typed value gives the length: (6, 8) is 10 long, its
    // unit vector is (0.6, 0.8), and 50 times that is (30, 40).
    EXPECT_TRUE(click(*action, 6, 8));
    const auto line = lastElementOf(drawing);
    EXPECT_NEAR(line->endPoint().x(), 30, 1e-9);
    EXPECT_NEAR(line->endPoint().y(), 40, 1e-9);
    // A second edit releases the length whatever its value.
    EXPECT_TRUE(type(*action, "_length", kiv::Dom(80.0)));
    EXPECT_FALSE(action->isLengthApplied());
}

TEST(OlderFixedLine, NothingThatIsNotAPlaceBecomesGeometry) {
    Drawing drawing(V3(0, 0, 0));
    auto action = drawing.make<FixedLineAction_OBSOLETE>();
    Recorder recorder;
    recorder.listenTo(*action);
    // An array with x and y but no third entry, unlike the three numbers that busPoint writes.
    kiv::Dom twoNumbers = kiv::Dom::Array();
    twoNumbers.append(1.0);
    twoNumbers.append(2.0);
    for (const kiv::Dom& value : {busPoint(kNaN, 5), busPoint(5, INFINITY), twoNumbers, kiv::Dom("x"), kiv::Dom()}) {
        EXPECT_FALSE(action->getProperty("_mouseLocation")->setValue(value));
        action->getProperty("_mouseButtonUp")->setValue(value);
        // The fallback is true here, the reverse of click(), so the property has to hold an
        // explicit false after each bad value.
        EXPECT_FALSE(action->getPropertyValue("_pointAdded").asBool(true));
    }
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(elementCount(*drawing.definition), 0u);
    // A typed length with the cursor on the start point has no direction: refused.
    move(*action, 0, 0);
    // The cursor is on the first point (0, 0), which leaves a zero vector. Here the setter itself
    // returns false, whereas a length of 0 or -1 is accepted and then not applied.
    EXPECT_FALSE(type(*action, "_length", kiv::Dom(20.0)));
    EXPECT_FALSE(action->isLengthApplied());
}

// The end tangent of the first line runs along +x, so a click is projected onto that ray: (80, 10)
// gives the end (80, 0). The new end is then at x 80, which puts the later click at x 10 behind
// it.
TEST(OlderFloatLine, LeavesTheLastElementAlongItsTangent) {
    Drawing drawing(V3(0, 0, 0));
    drawing.line(V3(0, 0, 0), V3(50, 0, 0));
    auto action = drawing.make<FloatLineAction_OBSOLETE>();
    Recorder recorder;
    recorder.listenTo(*action);
    EXPECT_TRUE(click(*action, 80, 10));
    const auto line = lastElementOf(drawing);
    EXPECT_NEAR(line->startPoint().x(), 50, 1e-9);
    EXPECT_NEAR(line->endPoint().x(), 80, 1e-9);
    EXPECT_NEAR(line->endPoint().y(), 0, 1e-9);
    ASSERT_EQ(recorder.geometries.size(), 1u);
    EXPECT_EQ(recorder.geometries[0].addedIds, std::set<std::uint32_t>{2});
    // The element being left is reported as modified next to the added one; the fixed line at the
    // start of a drawing has no such neighbour.
    EXPECT_EQ(recorder.geometries[0].modifiedIds, std::set<std::uint32_t>{1});
    EXPECT_TRUE(recorder.states.empty()) << "no supporting geometry";
    // Behind the end there is nothing to draw.
    EXPECT_FALSE(click(*action, 10, 10));
    // Without an element to leave it adds nothing.
    Drawing bare;
    // This drawing has a first point but no element, and so no tangent to follow.
    auto none = bare.make<FloatLineAction_OBSOLETE>();
    EXPECT_FALSE(click(*none, 10, 0));
}

// The start is (0, 0), the first click fixes the middle point (50, 20) and the second click the
// end (100, 0). The first click returns false although it succeeds, since no element is added yet.
TEST(OlderThreePointArcs, TheFirstClickPlacesTheSecondPoint) {
    Drawing drawing(V3(0, 0, 0));
    auto action = drawing.make<Fixed3pt123ArcAction_OBSOLETE>();
    Recorder recorder;
    recorder.listenTo(*action);
    EXPECT_FALSE(move(*action, 30, 30)) << "no arc before the second point";
    EXPECT_FALSE(click(*action, 50, 20));
    ASSERT_TRUE(action->getSecondPoint());
    ASSERT_EQ(recorder.states.size(), 1u);
    EXPECT_EQ(recorder.states[0].entries.at(0).first, 1);
    EXPECT_EQ(recorder.states[0].entries.at(0).second.at(L"3PtCurve_SecondPoint").getPointCount(), 1u);
    EXPECT_TRUE(recorder.events.size() == 1 && recorder.events[0] == "state") << "no undo point for it";
    EXPECT_TRUE(move(*action, 100, 0)) << "an arc that can be built takes the move";
    // An accepted move is still a preview, so the definition has to stay empty until the click.
    EXPECT_EQ(elementCount(*drawing.definition), 0u);
    EXPECT_TRUE(click(*action, 100, 0));
    const auto arc = lastElementOf(drawing);
    EXPECT_EQ(arc->getDesignGeomElemType(), kiv::DesignGeom::eDesignGeomElemArc);
    EXPECT_NEAR(arc->endPoint().x(), 100, 1e-9);
    EXPECT_FALSE(move(*action, 50, 20)) << "through coincident points: refused";
}

// Here the second point is the far end of the arc, and the last click picks a point that the arc
// bends through. One applied flag serves both typed values: the length is used up when the second
// point is placed, which leaves the flag free for the radius.
TEST(OlderThreePointArcs, TypedLengthPlacesTheSecondPointThenFixesTheRadius) {
    Drawing drawing(V3(0, 0, 0));
    auto action = drawing.make<Fixed3ptArcAction_OBSOLETE>();
    move(*action, 10, 0);
    ASSERT_TRUE(type(*action, "_length", kiv::Dom(50.0)));
    EXPECT_TRUE(action->isValueApplied());
    EXPECT_FALSE(click(*action, 300, 400)) << "the event after an edit is ignored";
    // (60, 80) is 100 long, so its direction is (0.6, 0.8) and the typed 50 puts the second point
    // at (30, 40).
    EXPECT_FALSE(click(*action, 60, 80));
    ASSERT_TRUE(action->getSecondPoint());
    EXPECT_NEAR(action->getSecondPoint()->x(), 30, 1e-9);
    EXPECT_NEAR(action->getSecondPoint()->y(), 40, 1e-9);
    EXPECT_FALSE(action->isValueApplied()) << "used up by the second point";

    // Then a radius: the arc keeps its ends and takes the radius.
    move(*action, 20, 5);
    // The chord from (0, 0) to (30, 40) is 50 long, so a radius of 40 is possible: it is more than
    // half the chord, 25.
    ASSERT_TRUE(type(*action, "_radius", kiv::Dom(40.0)));
    EXPECT_TRUE(click(*action, 0, 0) == false) << "ignored once";
    // The circle through (0, 0), (20, 5) and (30, 40) would have a radius of about 28.9, so the 40
    // found below can come only from the typed value.
    EXPECT_TRUE(click(*action, 20, 5));
    const auto arc = lastElementOf(drawing);
    EXPECT_NEAR(radiusOf(arc.get()), 40, 1e-9);
    EXPECT_NEAR(arc->endPoint().x(), 30, 1e-9);
    // A second edit releases it without a preview.
    EXPECT_TRUE(type(*action, "_radius", kiv::Dom(10.0)));
    EXPECT_FALSE(action->isValueApplied());
}

TEST(OlderArcLengthCurve, TheFirstClickFixesTheCircle) {
    Drawing drawing(V3(0, 0, 0));
    drawing.line(V3(0, 0, 0), V3(100, 0, 0));
    auto action = drawing.make<Float2ptArcLenCurveAction_OBSOLETE>();
    Recorder recorder;
    recorder.listenTo(*action);
    // The circle touches the line's end (100, 0) along +x and passes through the click. With dx
    // and dy measured from that end, the radius is (dx² + dy²) / (2 dy): (2500 + 2500) / 100 = 50,
    // which puts the centre at (100, 50).
    EXPECT_FALSE(click(*action, 150, 50));
    ASSERT_TRUE(action->getSecondPoint());
    EXPECT_NEAR(action->getCircleRadius(), 50, 1e-9);
    EXPECT_NEAR(action->getCircleCenter().x(), 100, 1e-9);
    EXPECT_NEAR(action->getCircleCenter().y(), 50, 1e-9);
    ASSERT_EQ(recorder.states.size(), 1u);
    const auto& entries = recorder.states[0].entries;
    // The order of the entries is part of the check: the second point first, then the centre.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second.at(L"3PtCurve_SecondPoint").GetPoint(0), V3(150, 50, 0));
    EXPECT_EQ(entries[1].second.at(L"3PtCurve_CenterPoint").GetPoint(0), V3(100, 50, 0));

    // Far out along the centre's direction to (300, 50): still the quarter circle of radius 50.
    recorder.clear();
    // Seen from the centre (100, 50), the click lies along +x, so the arc ends at (150, 50). It
    // starts at (100, 0), a quarter turn earlier, and its length is 50 × π / 2 = 25π.
    EXPECT_TRUE(click(*action, 300, 50));
    const auto arc = lastElementOf(drawing);
    EXPECT_NEAR(radiusOf(arc.get()), 50, 1e-9);
    EXPECT_NEAR(arc->length(), 25 * kPi, 1e-9);
    EXPECT_NEAR(arc->endPoint().x(), 150, 1e-9);
    ASSERT_EQ(recorder.geometries.size(), 1u);
    EXPECT_EQ(recorder.geometries[0].modifiedIds, std::set<std::uint32_t>{1});
    EXPECT_EQ(recorder.geometries[0].addedIds, std::set<std::uint32_t>{2});

    // A first click on the tangent line gives no circle: nothing is kept.
    Drawing straight(V3(0, 0, 0));
    straight.line(V3(0, 0, 0), V3(100, 0, 0));
    auto onLine = straight.make<Float2ptArcLenCurveAction_OBSOLETE>();
    // With dy = 0 the radius formula divides by zero: the click lies on the extension of the line.
    EXPECT_FALSE(click(*onLine, 200, 0));
    EXPECT_FALSE(onLine->getSecondPoint());
}

TEST(OlderRadiusCurve, TypedRadiusPreviewsAtTheLastLocation) {
    Drawing drawing(V3(0, 0, 0));
    drawing.line(V3(0, 0, 0), V3(100, 0, 0));
    auto action = drawing.make<Float2ptRadiusCurveAction_OBSOLETE>();
    Recorder recorder;
    recorder.listenTo(*action);
    // Without a typed value the cursor sets the radius: dx = 10 and dy = 30 give 1000 / 60, about
    // 16.7.
    move(*action, 110, 30);
    ASSERT_EQ(recorder.geometries.size(), 1u) << "the preview is told";
    EXPECT_TRUE(recorder.geometries[0].preview);
    recorder.clear();
    ASSERT_TRUE(type(*action, "_radius", kiv::Dom(25.0)));
    EXPECT_TRUE(action->isRadiusApplied());
    // Typing the radius sends a preview record by itself, with no pointer event in between, and
    // the definition is rolled back to its one line.
    ASSERT_EQ(recorder.geometries.size(), 1u);
    EXPECT_EQ(recorder.geometries[0].modifiedIds, std::set<std::uint32_t>{1});
    EXPECT_EQ(elementCount(*drawing.definition), 1u);
    EXPECT_FALSE(click(*action, 400, 400)) << "ignored once";
    // The same place as the first move, but the radius is now the typed 25 instead of about 16.7.
    EXPECT_TRUE(click(*action, 110, 30));
    EXPECT_NEAR(radiusOf(lastElementOf(drawing).get()), 25, 1e-9);
    EXPECT_TRUE(type(*action, "_radius", kiv::Dom(5.0)));
    EXPECT_FALSE(action->isRadiusApplied());
    // A radius too small to reach from the tangent: refused, not applied.
    move(*action, 200, 100);
    // The refusal shows in the return value. Releasing a radius, as above, also leaves nothing
    // applied but returns true.
    EXPECT_FALSE(type(*action, "_radius", kiv::Dom(1e-3)));
    EXPECT_FALSE(action->isRadiusApplied());
}

TEST(OlderRadiusAngleCurve, TypedAngleAndRadius) {
    Drawing drawing(V3(0, 0, 0));
    drawing.line(V3(0, 0, 0), V3(100, 0, 0));
    auto action = drawing.make<FloatRadiusAngleCurveAction_OBSOLETE>();
    move(*action, 150, 50);
    // The cursor's circle through (150, 50), tangent at (100, 0), has a radius of 5000 / 100 = 50.
    EXPECT_NEAR(action->getCurrentRadius(), 50, 1e-9);
    // The property takes degrees while getCurrentAngle() gives radians, so 90 comes back as π / 2.
    ASSERT_TRUE(type(*action, "_secAngle", kiv::Dom(90.0)));
    EXPECT_TRUE(action->isAngleApplied());
    EXPECT_NEAR(action->getCurrentAngle(), kPi / 2, 1e-12);
    EXPECT_NEAR(action->getArcLength(), action->getCurrentRadius() * action->getCurrentAngle(), 1e-12);
    EXPECT_FALSE(click(*action, 0, 500)) << "ignored once";
    // The radius now follows the cursor's circle, the angle stays.
    EXPECT_TRUE(click(*action, 200, 100));
    const auto arc = lastElementOf(drawing);
    // (200, 100) is 100 across and 100 up from the line's end, so the radius is 20000 / 200 = 100.
    EXPECT_NEAR(radiusOf(arc.get()), 100, 1e-9);
    // The typed quarter turn at the new radius gives 100 × π / 2, about 157.1.
    EXPECT_NEAR(arc->length(), 100 * kPi / 2, 1e-9);

    // A cursor on the tangent line gives no circle: the preview fails instead of using a stale one.
    Drawing straight(V3(0, 0, 0));
    straight.line(V3(0, 0, 0), V3(100, 0, 0));
    auto onLine = straight.make<FloatRadiusAngleCurveAction_OBSOLETE>();
    move(*onLine, 150, 50);
    ASSERT_TRUE(type(*onLine, "_radius", kiv::Dom(50.0)));
    // A direct call does not go through the pointer properties, so the event to be ignored after
    // the typed radius is still pending and the next click uses it up.
    EXPECT_FALSE(onLine->appendElement(V3(300, 0, 0)));
    EXPECT_FALSE(click(*onLine, 0, 0)) << "ignored once";
    EXPECT_FALSE(click(*onLine, 300, 0));
    EXPECT_EQ(elementCount(*straight.definition), 1u);
}

TEST(OlderCreationBindingHandlers, EditableDashedAndKeys) {
    Drawing drawing(V3(0, 0, 0));
    drawing.line(V3(0, 0, 0), V3(100, 0, 0));
    // One row of the table: an action, its handler, the editable names in the expected order, and
    // whether the handler draws the chord line dashed.
    struct Case {
        std::shared_ptr<FeaturePropertyActionBase_OBSOLETE> action;
        std::shared_ptr<CreationActionBindingHandlerBase_OBSOLETE> handler;
        std::vector<std::string> editable;
        bool arc;
    };
    std::vector<Case> cases;
    const auto add = [&](auto action, auto makeHandler, std::vector<std::string> editable, bool arc) {
        // The factories take a non-const reference to a base pointer, so the conversion needs a
        // named variable; a temporary would not bind.
        std::shared_ptr<FeaturePropertyActionBase_OBSOLETE> base = action;
        cases.push_back({base, makeHandler(base), std::move(editable), arc});
    };
    using Base = std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>;
    add(drawing.make<FixedLineAction_OBSOLETE>(), [](Base& a) { return std::make_shared<FixedLineActionBindingHandler_OBSOLETE>(a); }, {"_length"}, false);
    add(drawing.make<FloatLineAction_OBSOLETE>(), [](Base& a) { return std::make_shared<FloatLineActionBindingHandler_OBSOLETE>(a); }, {"_length"}, false);
    add(drawing.make<Fixed3pt123ArcAction_OBSOLETE>(), [](Base& a) { return std::make_shared<Fixed3pt123ArcActionBindingHandler_OBSOLETE>(a); }, {}, true);
    add(drawing.make<Fixed3ptArcAction_OBSOLETE>(), [](Base& a) { return std::make_shared<Fixed3ptArcActionBindingHandler_OBSOLETE>(a); }, {"_radius", "_length"}, true);
    add(drawing.make<Float2ptArcLenCurveAction_OBSOLETE>(), [](Base& a) { return std::make_shared<Float2ptArcLenCurveActionBindingHandler_OBSOLETE>(a); }, {}, true);
    add(drawing.make<Float2ptRadiusCurveAction_OBSOLETE>(), [](Base& a) { return std::make_shared<Float2ptRadiusCurveActionBindingHandler_OBSOLETE>(a); }, {"_radius"}, true);
    add(drawing.make<FloatRadiusAngleCurveAction_OBSOLETE>(), [](Base& a) { return std::make_shared<FloatRadiusAngleCurveActionBindingHandler_OBSOLETE>(a); }, {"_radius", "_secAngle"}, true);
    // These two properties belong to none of the actions, so the handlers have to answer from the
    // property they are given and their own action's state.
    kiv::Platform::Properties::PropertyList list;
    const auto chord = list.addProperty("_chordLine");
    const auto other = list.addProperty("_radius");
    for (Case& c : cases) {
        std::vector<std::string> names;
        // A null entry becomes "-", so it shows up as a mismatch in the comparison instead of
        // being dereferenced.
        for (const auto& property : c.handler->getEditableProperties()) names.push_back(property ? property->getName() : "-");
        EXPECT_EQ(names, c.editable);
        EXPECT_EQ(c.handler->getIgnoreKeys(), (std::vector<kiv::Key>{kiv::Key(67), kiv::Key(76), kiv::Key(81)}));
        EXPECT_TRUE(c.handler->isMtbLockable(*other));
        EXPECT_FALSE(c.handler->isGroupMtb());
        EXPECT_EQ(c.handler->isDashed(*chord), c.arc);
        EXPECT_FALSE(c.handler->isDashed(*other));
    }
    // While a three-point arc's element is its chord line, everything draws dashed.
    auto& chordAction = static_cast<Fixed3ptArcAction_OBSOLETE&>(*cases[3].action);
    // Index 3 is the Fixed3ptArcAction added fourth, and the static_cast above depends on that
    // order. No second point has been placed, so the move leaves a chord line as the element.
    move(chordAction, 130, 40);
    ASSERT_EQ(chordAction.getElementType(), kiv::DesignGeom::eDesignGeomElemLine);
    // The same property was not dashed in the loop above: the answer follows the action's current
    // element as well as the property.
    EXPECT_TRUE(cases[3].handler->isDashed(*other));
}

} // namespace
