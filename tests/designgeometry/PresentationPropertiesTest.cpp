// Presentation properties: one property with its signals, lock and binds; the set of one design
// element built and refreshed from the host's element data; the element's edit context.
#include "Alignment/DesignGeometryPresentationProperties.h"
#include "Alignment/PresentationProperty.h"

#include "Quv_Data/DesignGeomElement.h"
#include "Quv_Platform/StringUtils.h"

#include "DesignGeometryDataSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using kiv::DesignGeometryPresentationProperties;
using kiv::ElementStatePropertyType;
using kiv::PresentationProperty;
using kiv::UnitType;
using kiv::DesignGeom::DesignGeomElementID;
using Point = kiv::Vec<2, double>;
using Path = PresentationProperty::Path;
using namespace datatest;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Records the signals of a property (but `destroyed`, which outlives a recorder) by name, in order.
struct Recorder {
    // The connected lambdas hold `this` and are not disconnected. A recorder must therefore stay
    // where it was built, and the property must not emit one of these signals once the recorder is
    // gone. The tests declare the property first, so the recorder goes first and only `destroyed`
    // can still fire.
    explicit Recorder(PresentationProperty& property) {
        const std::pair<PresentationProperty::Signal*, const char*> signals[] = {
            {&property.valueChanged, "valueChanged"},         {&property.valueLockedChanged, "valueLockedChanged"},
            {&property.valueSet, "valueSet"},                 {&property.unlockRequested, "unlockRequested"},
            {&property.locationChanged, "locationChanged"},   {&property.visibilityChanged, "visibilityChanged"}};
        // The name is copied through an initialiser in the capture, since C++17 does not let a
        // lambda capture a structured binding directly.
        for (const auto& [signal, name] : signals)
            signal->connect([this, name = std::string(name)](const PresentationProperty*) { events.push_back(name); });
    }
    // Hands out the events and empties the list in one step, so each expectation sees just what
    // was emitted since the call before.
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

// The object is built straight in the caller's variable, because returning a temporary this way
// involves no copy or move in C++17. It starts hidden, read-only and with the value 0.
PresentationProperty lengthProperty() {
    return PresentationProperty(ElementStatePropertyType::Length, "ElementLength", L"Length", UnitType::Length, 0, true);
}

// Keeps the order in which the set holds its members, so comparing with a literal list checks the
// order as well as the keys.
std::vector<std::string> keysOf(const DesignGeometryPresentationProperties& set) {
    std::vector<std::string> keys;
    for (const auto& property : set.getPresentationProperties()) keys.push_back(property->id());
    return keys;
}

// Returns null for a key that the set does not hold, so a test that dereferences the result
// directly relies on the member being there.
std::shared_ptr<PresentationProperty> memberOf(const DesignGeometryPresentationProperties& set, const std::string& key) {
    for (const auto& property : set.getPresentationProperties())
        if (property->id() == key) return property;
    return nullptr;
}

std::unique_ptr<kiv::DesignGeomElement> elementAt(const kiv::DesignGeometryDef& definition, std::uint32_t curve,
                                                  std::uint32_t element = 0) {
    // Mind the argument order: this helper takes the curve first, but the id takes the element
    // within the curve first. elementAt(d, 2, 1) asks for element 1 of curve 2.
    return definition.getGeomElement(DesignGeomElementID(element, curve));
}

} // namespace

TEST(PresentationProperty, NewPropertyAndItsPlainSetters) {
    PresentationProperty property(ElementStatePropertyType::Radius, "ArcRadius", L"Radius", UnitType::Length, 12.5, false);
    EXPECT_EQ(property.type(), ElementStatePropertyType::Radius);
    EXPECT_EQ(property.id(), "ArcRadius");
    EXPECT_EQ(property.displayName(), L"Radius");
    EXPECT_EQ(property.unitType(), UnitType::Length);
    EXPECT_EQ(property.value(), 12.5);
    EXPECT_FALSE(property.readOnly());
    EXPECT_FALSE(property.isVisible());
    EXPECT_FALSE(property.isValueLocked());
    EXPECT_EQ(property.getFeatureOffset(), 0.0);
    // Both outputs are filled beforehand, so the checks below show that a getter returning false
    // leaves its argument as it was.
    Point location(3, 4);
    Path path{{1, 1}};
    EXPECT_FALSE(property.location(location));
    EXPECT_FALSE(property.locationPath(path));
    EXPECT_EQ(location, Point(3, 4));
    EXPECT_EQ(path.size(), 1u);

    Recorder recorder(property);
    property.setDisplayName(L"R");
    property.setReadOnly(true);
    property.setUnitType(UnitType::Station);
    property.setFeatureOffset(2.5);
    // Name, read-only flag, unit and offset change silently; a listener that shows them gets no
    // signal to refresh.
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(property.displayName(), L"R");
    EXPECT_TRUE(property.readOnly());
    EXPECT_EQ(property.unitType(), UnitType::Station);
    EXPECT_EQ(property.getFeatureOffset(), 2.5);
}

TEST(PresentationProperty, SettersEmitTheirSignals) {
    PresentationProperty property = lengthProperty();
    Recorder recorder(property);
    // Setting a value on a hidden property also shows it. The visibility signal comes first, so a
    // listener on valueSet already finds the property visible.
    property.setValue(7);
    EXPECT_TRUE(property.isVisible());
    EXPECT_EQ(property.value(), 7);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"visibilityChanged", "valueSet"}));
    // The property is already visible, yet this call emits too. Visibility signals are sent per
    // call and not per change, hence two events for the two calls.
    property.setVisibility(true);
    property.setVisibility(false);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"visibilityChanged", "visibilityChanged"}));
    EXPECT_FALSE(property.isVisible());

    property.setLocation(Point(1, 2), {Point(0, 0), Point(2, 4)});
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"locationChanged"});
    // A location without a path keeps the path set earlier, which is why the two points from the
    // call above are still expected below.
    property.setLocation(Point(5, 6));
    Point location;
    Path path;
    ASSERT_TRUE(property.location(location));
    ASSERT_TRUE(property.locationPath(path));
    EXPECT_EQ(location, Point(5, 6));
    EXPECT_EQ(path, (Path{Point(0, 0), Point(2, 4)}));
    property.setLocationPath({Point(9, 9)});
    ASSERT_TRUE(property.locationPath(path));
    EXPECT_EQ(path, Path{Point(9, 9)});
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"locationChanged", "locationChanged"}));

    // The request is emitted even though nothing is locked, so a receiver cannot conclude from the
    // signal that a lock exists.
    property.unlockValue();
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"unlockRequested"});
}

TEST(PresentationProperty, BoundValuesAndTheLock) {
    PresentationProperty property = lengthProperty();
    // The value is set before the recorder is connected, so its signals do not appear in the first
    // expectation.
    property.setValue(3);
    Recorder recorder(property);
    // An equal value is dropped, and so is NaN. NaN needs its own test in the property, since it
    // compares unequal to everything and would otherwise pass as a change.
    for (const double same : {3.0, kNaN}) {
        property.onBoundValueChanged(same);
        EXPECT_EQ(property.value(), 3);
    }
    EXPECT_TRUE(recorder.take().empty());
    // A value from a bound source is announced as valueChanged and not as valueSet. As valueSet is
    // the signal handed out by bindValue, this keeps a source from getting its own value back.
    property.onBoundValueChanged(4);
    EXPECT_EQ(property.value(), 4);
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"valueChanged"});

    // Locking takes over the lock's value, here 5 in place of 4, but announces it through
    // valueLockedChanged alone, without a valueChanged.
    property.onBoundValueLockedChanged(true, 5);
    double lock = 0;
    EXPECT_TRUE(property.isValueLocked());
    ASSERT_TRUE(property.isValueLocked(lock));
    EXPECT_EQ(lock, 5);
    EXPECT_EQ(property.value(), 5);
    // The number that comes with an unlock is ignored: the value stays at 5 and does not become 8.
    property.onBoundValueLockedChanged(false, 8);
    EXPECT_FALSE(property.isValueLocked());
    // The marker -1 shows that the overload with an output writes to it only while a lock is held.
    lock = -1;
    EXPECT_FALSE(property.isValueLocked(lock));
    EXPECT_EQ(lock, -1);
    EXPECT_EQ(property.value(), 5);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"valueLockedChanged", "valueLockedChanged"}));
}

// Each bind does two things: it hands the property's own signals to the caller's functions, and it
// connects the property to the given source where there is one. Signals are told apart by address,
// so a "?" in the list means that the wrong one was handed over.
TEST(PresentationProperty, BindsHandOverSignalsOnceAndConnectTheSources) {
    PresentationProperty::ValueSource values;
    PresentationProperty::LockSource locks;
    auto property = std::make_unique<PresentationProperty>(ElementStatePropertyType::Length, "ElementLength",
                                                           L"Length", UnitType::Length, 0, true);
    std::vector<std::string> handed;
    int unlocks = 0;
    property->bindValue(
        values, [&](PresentationProperty::Signal& s) { handed.push_back(&s == &property->valueSet ? "valueSet" : "?"); },
        [&](PresentationProperty::Signal& s) { handed.push_back(&s == &property->destroyed ? "destroyed" : "?"); });
    // Besides noting the signal, this function connects to it, as a real owner of the lock would.
    // The later unlockValue call must then reach the counter once.
    property->bindValueLocked(locks, [&](PresentationProperty::Signal& s) {
        handed.push_back(&s == &property->unlockRequested ? "unlockRequested" : "?");
        s.connect([&](const PresentationProperty*) { ++unlocks; });
    });
    property->bindLocation([&](PresentationProperty::Signal& s) {
        handed.push_back(&s == &property->locationChanged ? "locationChanged" : "?");
    });
    property->bindVisibilty([&](PresentationProperty::Signal& s) {
        handed.push_back(&s == &property->visibilityChanged ? "visibilityChanged" : "?");
    });
    EXPECT_EQ(handed, (std::vector<std::string>{"valueSet", "destroyed", "unlockRequested", "locationChanged",
                                                "visibilityChanged"}));

    // These emits prove the other half of the binds: the property listens to both sources without
    // any further call.
    values.emit(12);
    EXPECT_EQ(property->value(), 12);
    locks.emit(true, 20);
    EXPECT_TRUE(property->isValueLocked());
    property->unlockValue();
    EXPECT_EQ(unlocks, 1);

    // A property destroyed before its sources says so first and is not reached afterwards.
    int destroyedCalls = 0;
    property->destroyed.connect([&](const PresentationProperty* gone) {
        ++destroyedCalls;
        // The property can still be read while `destroyed` is emitted. The value is 20 because the
        // lock emitted above replaced the 12.
        EXPECT_EQ(gone->value(), 20);
    });
    property.reset();
    EXPECT_EQ(destroyedCalls, 1);
    // The sources outlive the property. Had its destructor left the connections in place, these
    // emits would call into freed memory.
    values.emit(99);
    locks.emit(false, 1);
}

TEST(PresentationProperty, EmptyFunctionArgumentsRaiseBeforeAnythingIsConnected) {
    PresentationProperty::ValueSource values;
    PresentationProperty::LockSource locks;
    PresentationProperty property = lengthProperty();
    int calls = 0;
    // A working function is paired with an empty one in both positions. The count of 0 shows that
    // both arguments are checked before either is called.
    const PresentationProperty::GiveSignal counting = [&](PresentationProperty::Signal&) { ++calls; };
    EXPECT_THROW(property.bindValue(values, counting, nullptr), std::bad_function_call);
    EXPECT_THROW(property.bindValue(values, nullptr, counting), std::bad_function_call);
    EXPECT_THROW(property.bindValueLocked(locks, nullptr), std::bad_function_call);
    EXPECT_THROW(property.bindLocation(nullptr), std::bad_function_call);
    EXPECT_THROW(property.bindVisibilty(nullptr), std::bad_function_call);
    EXPECT_EQ(calls, 0);
    // A connection left behind by a failed bind would keep feeding a property whose caller
    // believes that it is not bound.
    EXPECT_EQ(values.target_count(), 0u);
    EXPECT_EQ(locks.target_count(), 0u);
}

TEST(PresentationProperties, MembersByElementKind) {
    const auto plain = definitionOf(lineQuarterArcLine());
    const auto grouped = definitionOf(lineSpiralArcSpiralLine());
    struct Case {
        const char* name;
        std::unique_ptr<kiv::DesignGeomElement> element;
        const kiv::IDesignGeometryDef* definition;
        std::vector<std::string> keys;
    };
    // The members depend on the element's kind and on its curve group. In a group, arc and spiral
    // get the same two keys, radius and spiral lengths. Without the definition the group cannot be
    // recognised, so a spiral has no members at all, while a plain arc keeps its three.
    Case cases[] = {
        {"line", elementAt(*plain, 1), plain.get(), {"ElementLength"}},
        {"arc", elementAt(*plain, 2), plain.get(), {"ArcRadius", "ElementArcAngle", "ElementLength"}},
        {"arc without definition", elementAt(*plain, 2), nullptr, {"ArcRadius", "ElementArcAngle", "ElementLength"}},
        {"spiral of a group", elementAt(*grouped, 2, 0), grouped.get(), {"ArcRadius", "SpiralLengths"}},
        {"arc of a group", elementAt(*grouped, 2, 1), grouped.get(), {"ArcRadius", "SpiralLengths"}},
        {"spiral of a group, no definition", elementAt(*grouped, 2, 0), nullptr, {}},
        {"line beside a group", elementAt(*grouped, 3), grouped.get(), {"ElementLength"}},
        {"no element", nullptr, plain.get(), {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesignGeometryPresentationProperties set(c.element.get(), c.definition, 1.5);
        EXPECT_EQ(keysOf(set), c.keys);
        for (const auto& property : set.getPresentationProperties()) {
            EXPECT_TRUE(property->readOnly());
            // Construction only creates the members. They hold 0 and stay hidden until update()
            // fills them.
            EXPECT_EQ(property->value(), 0);
            EXPECT_EQ(property->isVisible(), false);
        }
    }
    const DesignGeometryPresentationProperties arc(kiv::DesignGeom::eDesignGeomElemArc, 0);
    const auto angle = memberOf(arc, DesignGeometryPresentationProperties::ArcAngle);
    ASSERT_TRUE(angle);
    EXPECT_EQ(angle->id(), "ElementArcAngle");
    EXPECT_EQ(angle->displayName(), L"Angle");
    EXPECT_EQ(angle->type(), ElementStatePropertyType::ArcAngle);
    EXPECT_EQ(angle->unitType(), UnitType::Angle);
    EXPECT_EQ(memberOf(arc, "ArcRadius")->displayName(), L"Radius");
    EXPECT_EQ(memberOf(arc, "ElementLength")->type(), ElementStatePropertyType::Length);
    // Built from the kind alone there is no group to look at, so a spiral gets an empty set, as it
    // does without a definition above.
    EXPECT_TRUE(keysOf(DesignGeometryPresentationProperties(kiv::DesignGeom::eDesignGeomElemSpiral, 0)).empty());
    // The element is a temporary that is gone after this statement, so the members read below must
    // not depend on it.
    const DesignGeometryPresentationProperties group(elementAt(*grouped, 2).get(), grouped.get(), 0);
    EXPECT_EQ(memberOf(group, "SpiralLengths")->displayName(), L"Spiral Lengths");
    EXPECT_EQ(memberOf(group, "SpiralLengths")->type(), ElementStatePropertyType::SpiralLength);
}

TEST(PresentationProperties, UpdateOfAnArcShowsTheAngleOnlyOnceVisible) {
    const auto definition = definitionOf(lineQuarterArcLine());
    const auto arc = elementAt(*definition, 2);
    DesignGeometryPresentationProperties set(arc.get(), definition.get(), 2.5);
    // The angle is hidden at this point, so the first update skips it and leaves it at 0. Radius
    // and length are filled and shown without being asked for.
    set.update(arc.get(), definition.get());
    const auto angle = memberOf(set, "ElementArcAngle");
    const auto radius = memberOf(set, "ArcRadius");
    const auto length = memberOf(set, "ElementLength");
    EXPECT_EQ(angle->value(), 0);
    EXPECT_FALSE(angle->isVisible());
    EXPECT_NEAR(radius->value(), 50, 1e-12);
    EXPECT_TRUE(radius->isVisible());
    Point location;
    Path path;
    ASSERT_TRUE(radius->location(location));
    // The arc has radius 50 and its centre at (100, 50). The radius is located at that centre, and
    // its path runs from a point on the arc to the centre.
    EXPECT_NEAR((location - Point(100, 50)).length(), 0, 1e-9);
    ASSERT_TRUE(radius->locationPath(path));
    ASSERT_EQ(path.size(), 2u);
    EXPECT_NEAR((path[1] - Point(100, 50)).length(), 0, 1e-9);
    EXPECT_NEAR(path[0].distance(Point(100, 50)), 50, 1e-9);

    // The length's path samples the element (its length 25 pi asks for 4 * 19 = 76 segments).
    EXPECT_NEAR(length->value(), 25 * M_PI, 1e-9);
    ASSERT_TRUE(length->locationPath(path));
    EXPECT_EQ(path.size(), 77u);
    EXPECT_EQ(length->getFeatureOffset(), 2.5);
    ASSERT_TRUE(length->location(location));
    EXPECT_EQ(location, arc->midPoint());

    // Making the angle visible does not compute it; the next update does. The value is in degrees,
    // 90 for the quarter arc.
    set.setVisibility("ElementArcAngle", true);
    set.update(arc.get(), definition.get());
    EXPECT_NEAR(angle->value(), 90, 1e-9);
    ASSERT_TRUE(angle->location(location));
    EXPECT_NEAR((location - Point(100, 50)).length(), 0, 1e-9);

    // Without a definition the length has no path: its location is the mid point alone.
    DesignGeometryPresentationProperties bare(arc.get(), nullptr, 2.5);
    bare.update(arc.get(), nullptr);
    EXPECT_FALSE(memberOf(bare, "ElementLength")->locationPath(path));
    EXPECT_TRUE(memberOf(bare, "ElementLength")->location(location));
    // The offset of 2.5 given to the constructor is applied together with the path, so without a
    // definition it stays 0.
    EXPECT_EQ(memberOf(bare, "ElementLength")->getFeatureOffset(), 0);
}

TEST(PresentationProperties, UpdateOrderOfNotifications) {
    const auto definition = definitionOf(lineQuarterArcLine());
    const auto line = elementAt(*definition, 1);
    DesignGeometryPresentationProperties set(line.get(), definition.get(), 0);
    Recorder recorder(*memberOf(set, "ElementLength"));
    set.update(line.get(), definition.get());
    // The value is stored before the location, and storing it on a hidden member shows that member
    // first, which gives this order. A listener on locationChanged can therefore rely on the value
    // being up to date.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"visibilityChanged", "valueSet", "locationChanged"}));
}

TEST(PresentationProperties, SampleCountsOfTheLengthPath) {
    struct Case {
        double length;
        int samples;
    };
    // Below 128 the count is the length divided by 4, rounded down, times 4: 127.9 gives 31 * 4 =
    // 124 and 3.9 gives 0. From 128 on it is a flat 32, even for 1e300, which no int could hold.
    // NaN, infinity and negative lengths ask for 0.
    const Case cases[] = {{3.9, 0},   {4, 4},    {100, 100}, {127.9, 124}, {128, 32},
                          {500, 32},  {kNaN, 0}, {datatest::kInfinity, 0},   {-8, 0}, {1e300, 32}};
    BentDefinition definition;
    definition.resetFromHorizontalAlignment(lineQuarterArcLine());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // The length is passed separately from the points, which stay 100 apart, so the count can
        // only come from the stated length.
        const kiv::DesignGeomElement line(DesignGeomElementID(0, 1), kiv::DesignGeom::eDesignGeomElemLine, Point(0, 0),
                                          Point(50, 0), Point(100, 0), c.length);
        DesignGeometryPresentationProperties set(&line, &definition, 0);
        // Clearing after the construction leaves just the requests made by update(). The expected
        // list has one entry in each case, so a count of 0 is still passed on as a request.
        definition.sampleCounts.clear();
        set.update(&line, &definition);
        EXPECT_EQ(definition.sampleCounts, std::vector<int>{c.samples});
        const auto length = memberOf(set, "ElementLength");
        // NaN is not equal to itself, so it needs its own check. Infinity and -8 reach the value
        // unchanged, although they give no samples.
        if (std::isnan(c.length)) {
            EXPECT_TRUE(std::isnan(length->value()));
        } else {
            EXPECT_EQ(length->value(), c.length);
        }
    }
}

TEST(PresentationProperties, UpdateOfACurveGroupTakesItsFirstArcAndSpiral) {
    const auto definition = definitionOf(lineSpiralArcSpiralLine());
    // Element 2 is the last piece of the group, behind the entry spiral and the arc. The set still
    // reports the arc's radius of 200 and a spiral length of 50, whichever piece was picked.
    const auto spiral = elementAt(*definition, 2, 2);
    DesignGeometryPresentationProperties set(spiral.get(), definition.get(), 0);
    set.update(spiral.get(), definition.get());
    const auto radius = memberOf(set, "ArcRadius");
    const auto spiralLength = memberOf(set, "SpiralLengths");
    EXPECT_NEAR(radius->value(), 200, 1e-9);
    EXPECT_NEAR(spiralLength->value(), 50, 1e-9);
    Path path;
    ASSERT_TRUE(radius->locationPath(path));
    EXPECT_EQ(path.size(), 2u);
    // Without the definition the group is not known: the spiral's own kind has nothing to set.
    DesignGeometryPresentationProperties other(spiral.get(), definition.get(), 0);
    // The set has the group's members because it was built with the definition, but this update
    // sees a lone spiral. It therefore leaves them hidden at 0 and does not clear or recreate
    // anything.
    other.update(spiral.get(), nullptr);
    EXPECT_EQ(memberOf(other, "ArcRadius")->value(), 0);
    EXPECT_FALSE(memberOf(other, "ArcRadius")->isVisible());
    // A null element is accepted and changes nothing.
    other.update(nullptr, definition.get());
    EXPECT_FALSE(memberOf(other, "SpiralLengths")->isVisible());
}

// The set passes on its members' signals with the member as argument, and finds a member by key
// for the calls that follow. Keys that it does not hold are ignored.
TEST(PresentationProperties, SetForwardsMemberSignalsWhileItLives) {
    auto set = std::make_unique<DesignGeometryPresentationProperties>(kiv::DesignGeom::eDesignGeomElemArc, 0);
    std::vector<const PresentationProperty*> changed, locked;
    set->valueChanged.connect([&](const PresentationProperty* p) { changed.push_back(p); });
    set->valueLockedChanged.connect([&](const PresentationProperty* p) { locked.push_back(p); });
    // This shared pointer keeps the member alive after the set is gone, which the end of the test
    // depends on.
    const auto radius = memberOf(*set, "ArcRadius");
    radius->onBoundValueChanged(30);
    // Locking reaches `locked` only, although it also changes the value to 31, so `changed` keeps
    // its single entry.
    radius->onBoundValueLockedChanged(true, 31);
    EXPECT_EQ(changed, std::vector<const PresentationProperty*>{radius.get()});
    EXPECT_EQ(locked, std::vector<const PresentationProperty*>{radius.get()});
    EXPECT_TRUE(set->isValueLocked("ArcRadius"));
    double lock = 0;
    EXPECT_TRUE(set->isValueLocked("ArcRadius", lock));
    EXPECT_EQ(lock, 31);
    // No lock source is bound here, and still the lock is gone right after the call.
    set->unlockValue("ArcRadius");
    EXPECT_FALSE(set->isValueLocked("ArcRadius"));
    set->setReadOnly("ArcRadius", false);
    EXPECT_FALSE(radius->readOnly());
    // Keys the set does not hold.
    lock = -1;
    EXPECT_FALSE(set->isValueLocked("SpiralLengths", lock));
    EXPECT_EQ(lock, -1);
    set->setVisibility("SpiralLengths", true);
    set->unlockValue("nothing");

    set.reset();
    // The member outlives the set and still takes new values, but its link to the set must have
    // been cut; otherwise it would emit through a destroyed object.
    radius->onBoundValueChanged(40);
    EXPECT_EQ(radius->value(), 40);
    EXPECT_EQ(changed.size(), 1u);
}

// The context follows the element's kind, refined by the definition: arc and spiral become their
// group variants only where the definition places them in a group.
TEST(PresentationProperties, EditContextOfElements) {
    const auto plain = definitionOf(lineQuarterArcLine());
    const auto grouped = definitionOf(lineSpiralArcSpiralLine());
    using Context = kiv::DesignGeometryElementEditContext;
    // Curve 99 is not in the grouped definition, so looking it up has to end in the plain spiral
    // context and not in a failure.
    const kiv::DesignGeomSpiral looseSpiral(DesignGeomElementID(0, 99), Point(0, 0), Point(1, 0), Point(2, 0), 2,
                                            datatest::kInfinity, 100);
    const kiv::DesignGeomElement unknown(DesignGeomElementID(0, 99), kiv::DesignGeom::eDesignGeomElemNone, Point(),
                                         Point(), Point(), 0);
    struct Case {
        const char* name;
        std::unique_ptr<kiv::DesignGeomElement> element;
        const kiv::IDesignGeometryDef* definition;
        Context context;
    };
    // Each case owns its element, which is why the two loose ones are cloned into the table. A
    // null element and one without a kind both give None.
    Case cases[] = {
        {"line", elementAt(*plain, 1), plain.get(), Context::Line},
        {"arc", elementAt(*plain, 2), plain.get(), Context::Arc},
        {"group spiral", elementAt(*grouped, 2, 0), grouped.get(), Context::GroupSpiral},
        {"group arc", elementAt(*grouped, 2, 1), grouped.get(), Context::GroupArc},
        {"group arc without definition", elementAt(*grouped, 2, 1), nullptr, Context::Arc},
        {"spiral the definition does not hold", looseSpiral.clone(), grouped.get(), Context::Spiral},
        {"no kind", unknown.clone(), nullptr, Context::None},
        {"no element", nullptr, plain.get(), Context::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesignGeometryPresentationProperties::GetDesignGeometryElementEditContext(c.element.get(),
                                                                                              c.definition),
                  c.context);
    }
}
