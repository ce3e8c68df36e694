// The older action framework: the factory of prototypes, the signals and their firing rules, the
// destruction reports, the binding handler's geometry types, "_modifiedIds" of the element at the
// end, and the conversion into simple elements.
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3ptArcAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptRadiusCurveAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatLineAction_OBSOLETE.h"
#include "Alignment/LocalCSTransform.h"
#include "OlderDrawToolSupport.h"
#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"

#include <gtest/gtest.h>

namespace {

using namespace oldertest;
using namespace kiv::DesignGeometry;

// Opens the pending change records of a line action to the tests, so that the firing rules can be
// checked without drawing anything. The inherited constructors let Drawing::make build it like the
// action itself.
struct LineProbe : FixedLineAction_OBSOLETE {
    using FixedLineAction_OBSOLETE::FixedLineAction_OBSOLETE;
    // Returned by reference: what a test writes here lands in the action's own record, which the
    // next fireGeometryChanged reads.
    GeometryInfo& change() { return geometryChange; }
    StateInfo& state() { return stateChange; }
};

TEST(OlderActionFactory, MakesPrototypesOfSevenLayoutActions) {
    struct Case {
        int id;
        int elementType;
        bool tangent;
        const wchar_t* name;
    };
    // The ids are the numeric values of the layout actions and have a gap at 5. The tangent column
    // matters beyond this test, because a forced-tangent action needs an element to leave from and
    // so cannot start a drawing.
    const Case cases[] = {
        {0, 2, true, L"Float2ptArcLenCurveCreationAction"}, {1, 2, false, L"Fixed3pt123ArcCreationAction"},
        {2, 2, false, L"Fixed3ptArcCreationAction"},       {3, 2, true, L"Float2ptRadiusCurveCreationAction"},
        {4, 2, true, L"FloatRadiusAngleCurveCreationAction"}, {6, 1, true, L"FloatLineCreationAction"},
        {7, 1, false, L"FixedLineCreationAction"},
    };
    // One input object serves all the actions; the comparison of pointers further down shows that
    // create hands on this very object and not a copy of it.
    const auto input = std::make_shared<kiv::DesignGeometryDrawToolStateInput>();
    for (const Case& c : cases) {
        const auto action = ElementCreationActionBase_OBSOLETE::create(kiv::DesignGeometryLayoutAction(c.id), input);
        ASSERT_TRUE(action) << c.id;
        EXPECT_EQ(action->getActionType(), c.id);
        EXPECT_EQ(action->getDesignGeomElemType(), c.elementType) << c.id;
        EXPECT_EQ(action->isForcedToBeTangent(), c.tangent) << c.id;
        EXPECT_EQ(action->displayName(), c.name);
        EXPECT_EQ(action->stateInput(), input);
        EXPECT_EQ(action->getGeometryType(*action->getProperty("_mouseLocation")), 0);
        // Without a definition nothing can be added or previewed, and nothing is told.
        Recorder recorder;
        // The recorder has to listen before the points are tried, or an event fired by them would
        // go unnoticed.
        recorder.listenTo(*action);
        EXPECT_FALSE(action->addPoint(V3(10, 0, 0)));
        EXPECT_FALSE(action->previewPoint(V3(10, 0, 0)));
        EXPECT_TRUE(recorder.events.empty()) << c.id;
    }
    // Both the gaps among the known ids and values outside the range, such as -3 and 99, have to
    // give a null action instead of a wrong prototype.
    for (const int none : {5, 8, 9, 10, 13, 14, -3, 99})
        EXPECT_FALSE(ElementCreationActionBase_OBSOLETE::create(kiv::DesignGeometryLayoutAction(none), input)) << none;
}

TEST(OlderActionSignals, FiringRules) {
    Drawing drawing;
    auto action = drawing.make<LineProbe>();
    Recorder recorder;
    recorder.listenTo(*action);
    // Both records are still empty, so neither call may reach the listeners.
    action->fireGeometryChanged();
    action->fireStateDataChanged();
    EXPECT_TRUE(recorder.events.empty());
    // One removed id is enough to make the record count as a change; the preview flag travels
    // along with it.
    action->change().removedIds.insert(4);
    action->change().preview = true;
    action->fireGeometryChanged();
    ASSERT_EQ(recorder.geometries.size(), 1u);
    EXPECT_EQ(recorder.geometries[0].removedIds, std::set<std::uint32_t>{4});
    EXPECT_TRUE(recorder.geometries[0].preview);
    // The entry's map is empty, yet the entry itself makes the state record non-empty, so the
    // signal goes out.
    action->state().entries.emplace_back(1, std::map<std::wstring, kiv::GeometryBuffer>{});
    action->fireStateDataChanged();
    // Undo has no record behind it, so it is not filtered: two calls give two events.
    action->fireRecordUndo();
    action->fireRecordUndo();
    // The complete list in order. The silent calls at the beginning left no trace, otherwise
    // "geometry" or "state" would appear twice.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"geometry", "state", "undo", "undo"}));
}

TEST(OlderActionSignals, DestructionReports) {
    Drawing drawing;
    // The recorders live outside the inner blocks, so they outlast the actions and can still be
    // read after the destructor has reported.
    Recorder untouched;
    {
        auto action = drawing.make<LineProbe>();
        untouched.listenTo(*action);
    }
    EXPECT_TRUE(untouched.events.empty()) << "nothing appended, no copy held";

    // A line whose preview was the last element: removed, as a preview.
    Recorder line;
    {
        auto action = drawing.make<FixedLineAction_OBSOLETE>();
        line.listenTo(*action);
        // The move returns false although it puts a preview line into the drawing; the report
        // below depends on that preview, not on the return value.
        ASSERT_TRUE(action->getProperty("_mouseLocation")->setValue(busPoint(10, 0)) == false);
        // Forgets the events of the preview itself, so that what is recorded from here on comes
        // from the destructor.
        line.clear();
    }
    ASSERT_EQ(line.geometries.size(), 1u);
    // The drawing was empty, so the preview line got id 1.
    EXPECT_EQ(line.geometries[0].removedIds, std::set<std::uint32_t>{1});
    EXPECT_TRUE(line.geometries[0].preview);
    EXPECT_TRUE(line.geometries[0].modifiedIds.empty());

    // An arc action clears its five supporting geometries, in order, each empty.
    Recorder arc;
    {
        auto action = drawing.make<Fixed3ptArcAction_OBSOLETE>();
        arc.listenTo(*action);
    }
    ASSERT_EQ(arc.states.size(), 1u);
    const auto& entries = arc.states[0].entries;
    const std::vector<std::wstring> names = {L"3PtCurve_FirstPoint", L"3PtCurve_SecondPoint", L"3PtCurve_CenterPoint",
                                             L"dashed_line", L"direction_arrow"};
    ASSERT_EQ(entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The supporting geometries are compared by position, so their order is part of what is
        // fixed here. Each entry carries a map with exactly one name, which is why begin() is
        // enough to reach it.
        EXPECT_EQ(entries[i].first, 3);
        ASSERT_EQ(entries[i].second.size(), 1u);
        EXPECT_EQ(entries[i].second.begin()->first, names[i]);
        EXPECT_EQ(entries[i].second.begin()->second.getPointCount(), 0u);
    }
    // No point was previewed, so there is no element to take back and no geometry report.
    EXPECT_TRUE(arc.geometries.empty());

    // A floating line keeps a copy of the element it leaves: reported modified.
    drawing.line(V3(0, 0, 0), V3(50, 0, 0));
    Recorder floating;
    {
        auto action = drawing.make<FloatLineAction_OBSOLETE>();
        floating.listenTo(*action);
        action->getProperty("_mouseLocation")->setValue(busPoint(80, 5));
        // The kept copy is what makes the destructor report element 1 as modified; without it the
        // expectation below would have no cause.
        ASSERT_TRUE(action->previousElementRecord());
        floating.clear();
    }
    ASSERT_EQ(floating.geometries.size(), 1u);
    EXPECT_EQ(floating.geometries[0].modifiedIds, std::set<std::uint32_t>{1});
    // The preview is removed in the same report that names the element before it as modified: one
    // event, not two.
    EXPECT_EQ(floating.geometries[0].removedIds, std::set<std::uint32_t>{2});
}

TEST(OlderActionBindingHandler, GeometryTypesAndModifiedIds) {
    Drawing drawing;
    // Held through the base class, the pointer type both binding handlers are given here.
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE> line = drawing.make<FixedLineAction_OBSOLETE>();
    const FixedLineActionBindingHandler_OBSOLETE lineHandler(line);
    kiv::Platform::Properties::PropertyList list;
    const auto chord = list.addProperty("_chordLine");
    // A name that merely begins with "_chordLine". It shows that the whole name is compared and
    // not just a prefix.
    const auto longer = list.addProperty("_chordLineX");
    EXPECT_EQ(lineHandler.getGeometryType(*chord), 1);
    EXPECT_EQ(lineHandler.getGeometryType(*longer), 0);

    // The curve is forced to be tangent, so it needs an element to leave from.
    drawing.line(V3(0, 0, 0), V3(50, 0, 0));
    auto arcAction = drawing.make<Float2ptRadiusCurveAction_OBSOLETE>();
    // A second pointer to the same action: the handler sees the element that addPoint creates
    // through arcAction.
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE> arc = arcAction;
    const Float2ptRadiusCurveActionBindingHandler_OBSOLETE arcHandler(arc);
    EXPECT_EQ(arcHandler.getGeometryType(*longer), 0) << "no element yet";
    ASSERT_TRUE(arcAction->addPoint(V3(80, 20, 0)));
    // For a name other than the chord line the answer follows the action's element: 0 while there
    // is none, 2 once the arc exists. The chord line stays 1 in both cases.
    EXPECT_EQ(arcHandler.getGeometryType(*longer), 2);
    EXPECT_EQ(arcHandler.getGeometryType(*chord), 1);

    // Only -1 names the element at the end.
    arcAction->setChangingIds(0);
    EXPECT_TRUE(arcAction->getPropertyValue("_modifiedIds").isNull());
    arcAction->setChangingIds(-1);
    const kiv::Dom& ids = arcAction->getPropertyValue("_modifiedIds");
    ASSERT_EQ(ids.size(), 1u);
    // The line drawn first is element 1, so the arc at the end is element 2.
    EXPECT_EQ(ids[0]["BaseId"].asInt(0), 2);
    EXPECT_EQ(ids[0]["SubId"].asInt(-1), 0);
}

TEST(OlderActionConversion, SimpleElementsCarriedBetweenSystems) {
    const kiv::Database db(kiv::SRSCoordSys::WebMercator());
    // Two origins 1000 apart along x. Close to the equator Web Mercator hardly distorts, so local
    // coordinates of the two systems differ by almost exactly that distance.
    kiv::Vec<3, double> west(0, 0, 0), east(1000, 0, 0);
    const auto from = kiv::OskAlignment::InitializeLocalCSTransform(&db, west);
    const auto to = kiv::OskAlignment::InitializeLocalCSTransform(&db, east);
    ASSERT_TRUE(from && to);
    // A half circle of radius 10 about (10, 0), from (0, 0) over (10, 10) to (20, 0); its length
    // is about 3.14 * 10 = 31.4.
    const std::unique_ptr<kiv::DesignGeomElement> arc = std::make_unique<kiv::DesignGeomArc>(
        kiv::DesignGeom::DesignGeomElementID(2, 7), kiv::Vec<2, double>(0, 0), kiv::Vec<2, double>(10, 10),
        kiv::Vec<2, double>(20, 0), 31.4, kiv::Vec<2, double>(10, 0), 10, 3.14, true);
    const auto carried = ElementCreationActionBase_OBSOLETE::convertDesignGeomElementToSimpleGeomElement(arc, from.get(), to.get());
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->getType(), kiv::DesignGeom::eDesignGeomElemArc);
    EXPECT_EQ(carried->getElementId(), kiv::DesignGeom::DesignGeomElementID(2, 7));
    // Seen from the eastern origin the x values drop by 1000: 0, 10 and 20 become -1000, -990 and
    // -980. The tolerance absorbs the small error of the projection.
    EXPECT_NEAR(carried->getStartPoint().x(), -1000, 0.01);
    EXPECT_NEAR(carried->getMidPoint().x(), -990, 0.01);
    EXPECT_NEAR(carried->getEndPoint().x(), -980, 0.01);
    // With the same system on both sides the points must come back exactly, so there is no
    // tolerance here.
    const auto same = ElementCreationActionBase_OBSOLETE::convertDesignGeomElementToSimpleGeomElement(arc, from.get(), from.get());
    EXPECT_EQ(same->getEndPoint(), (kiv::Vec<2, double>(20, 0)));
    // Null transforms are allowed and leave the points as they are.
    const auto none = ElementCreationActionBase_OBSOLETE::convertDesignGeomElementToSimpleGeomElement(arc, nullptr, nullptr);
    EXPECT_EQ(none->getMidPoint(), (kiv::Vec<2, double>(10, 10)));
    // A spiral becomes a line through its points; anything else a zero line.
    const std::unique_ptr<kiv::DesignGeomElement> spiral = std::make_unique<kiv::DesignGeomSpiral>(
        kiv::DesignGeom::DesignGeomElementID(0, 3), kiv::Vec<2, double>(1, 1), kiv::Vec<2, double>(2, 2),
        kiv::Vec<2, double>(3, 3), 5, 1e300, 50);
    EXPECT_EQ(ElementCreationActionBase_OBSOLETE::convertDesignGeomElementToSimpleGeomElement(spiral, nullptr, nullptr)->getType(),
              kiv::DesignGeom::eDesignGeomElemLine);
    // An empty pointer still yields an element, so a caller gets a line with a default id and zero
    // points instead of null.
    const std::unique_ptr<kiv::DesignGeomElement> empty;
    const auto zero = ElementCreationActionBase_OBSOLETE::convertDesignGeomElementToSimpleGeomElement(empty, nullptr, nullptr);
    EXPECT_EQ(zero->getType(), kiv::DesignGeom::eDesignGeomElemLine);
    EXPECT_EQ(zero->getElementId(), kiv::DesignGeom::DesignGeomElementID());
    EXPECT_EQ(zero->getEndPoint(), (kiv::Vec<2, double>()));
}

} // namespace
