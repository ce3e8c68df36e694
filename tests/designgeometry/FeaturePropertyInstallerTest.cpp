/*
 * Drives FeaturePropertyBindingHandlerInstaller from both ends: which binding handlers end up
 * registered under which property name, and which UI properties are then made for feature
 * properties. Handlers come from configurator sections, custom maps and later pushes. An update
 * walks the lists in the named containers and makes a UI property for each feature property whose
 * name has an entry in the registry. New names are announced through the general list's
 * "CreateNewUiELem" property and recorded in the journal. Handlers therefore have to be installed
 * before an update, and the journal handed over before anything is expected in it.
 */
#include "FakeFeaturePropertyProvider.h"

#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertySystem/AnnoBindingHandlers.h"
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerInstaller.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/GizmoBindingHandlers.h"
#include "FeaturePropertySystem/GripBindingHandlers.h"
#include "FeaturePropertySystem/ThemingBindingHandlers.h"
#include "Quv_Platform/FeatureToggles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

using namespace kiv::DesignGeometry;
using fakeprovider::elemId;
using fakeprovider::makeList;
using kiv::Dom;
using kiv::Platform::Properties::IPropertyBindingHandler;
using kiv::Platform::Properties::Property;
using kiv::Platform::Properties::PropertyList;

namespace {

// Default handlers are installed by section, so a name left out here gets none. With only
// "_radius" passed, "_gripPoint" stays unregistered until a custom map brings it.
std::shared_ptr<FeaturePropertyConfigurator> configuratorWith(const std::vector<std::string>& sections) {
    auto configurator = std::make_shared<FeaturePropertyConfigurator>();
    for (const std::string& section : sections) configurator->addDom(section, Dom("On"));
    return configurator;
}

// An action binding handler that only remembers the general list it was given.
class RecordingCustomHandler : public FeaturePropertyCustomBindingHandlerBase {
public:
    // Leaves the flag, the Dom pointer and the context as they come in, so this handler has no
    // influence on the value that crosses a binding.
    void changing(const Property&, const Property&, const Dom&, bool*, const Dom*&,
                  std::unique_ptr<IContext>&) override {}
    // Opens up the list held by the base class, so a test can see that installing or pushing the
    // handler also handed it the general list.
    const std::shared_ptr<PropertyList>& general() const { return actionPropList; }
};

// The toggles live in one instance shared by the whole process. Resetting them in a destructor
// also covers a failed ASSERT, which returns from the test at once; otherwise the setting would
// leak into later tests.
struct TogglesReset {
    ~TogglesReset() { kiv::FeatureToggles::instance().reset(); }
};

void setToggle(int number, bool on) {
    kiv::FeatureToggles::instance().setEnabled(kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), number, on);
}

// Holds what an update needs: an installer with handlers for "_radius" and "_length" only, a UI
// list, a general list that collects announcements, a journal and one container. Every other
// property name stays without UI until a test pushes a handler for it.
struct UiFixture {
    UiFixture() : installer(configuratorWith({"_radius", "_length"})) {
        installer.installDefaultHandlers();
        installer.installHandlers(general, nullptr);
        general->addProperty("CreateNewUiELem", Dom(), 3);
        // The name of each new UI property is written to this property, so announced keeps the
        // names in the order of creation. The lambda holds this, so the fixture must stay where it
        // was built and must not be copied.
        general->getProperty("CreateNewUiELem")->bindChanged(this, [this](const Property*, const Dom& value) {
            announced.push_back(value.asString());
        });
        containers["ContextualElementLevel"] = {eContextualLayer, std::make_shared<PropertyListVector>()};
    }
    // Relies on the entry made in the constructor: operator[] on an absent key would insert a pair
    // whose list pointer is null, and this would dereference it.
    PropertyListVector& lists() { return *containers["ContextualElementLevel"].second; }
    void update(const std::vector<Dom>& ids) {
        // "Missing" has no entry in containers at first, so each update also covers a level name
        // that the host has not filled.
        installer.updateUiElements(ui, containers, {"ContextualElementLevel", "Missing"}, ids, general, journal);
    }

    FeaturePropertyBindingHandlerInstaller installer;
    std::shared_ptr<PropertyList> ui = std::make_shared<PropertyList>();
    std::shared_ptr<PropertyList> general = std::make_shared<PropertyList>();
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    PropertyListContainers containers;
    std::vector<std::string> announced;
};

// Follows the registry from a single section to custom handlers, then repeats the custom part
// without a configurator.
TEST(BindingHandlerInstaller, OneSectionOnAndCustomHandlers) {
    FeaturePropertyBindingHandlerInstaller installer(configuratorWith({"_radius"}));
    auto general = std::make_shared<PropertyList>();
    installer.installDefaultHandlers();
    installer.installHandlers(general, nullptr);
    ASSERT_EQ(installer.getHandlerRegistry().size(), 1u);
    const auto& radius = installer.getHandlerRegistry().at("_radius");
    ASSERT_EQ(radius.size(), 1u);
    EXPECT_NE(dynamic_cast<Anno::RadiusAnnoBindingHandler*>(radius[0].get()), nullptr);
    EXPECT_FALSE(installer.hasHandlers("_gripPoint"));

    installer.installDefaultHandlers();  // again: nothing new
    EXPECT_EQ(installer.getHandlerRegistry().size(), 1u);

    auto custom = std::make_shared<RecordingCustomHandler>();
    auto other = std::make_shared<Anno::LengthAnnoBindingHandler>();
    auto customs = std::make_shared<BindingHandlerMap>();
    (*customs)["_gripPoint"] = {custom};
    (*customs)["_notInTheTable"] = {other, custom};
    // Custom handlers do not depend on sections: "_gripPoint" is registered although its section
    // is not on, and a name unknown to the default table is accepted with its handlers in the
    // given order.
    installer.installHandlers(general, customs);
    EXPECT_TRUE(installer.hasHandlers("_gripPoint"));
    EXPECT_EQ(installer.getHandlerRegistry().at("_notInTheTable"), (BindingHandlerList{other, custom}));
    EXPECT_EQ(custom->general(), general);
    // A list with just the custom handler reports 0, while the list that starts with the length
    // handler reports 1, the number that handler has in the default table.
    EXPECT_EQ(installer.registeredHandlerType("_gripPoint"), 0);
    EXPECT_EQ(installer.registeredHandlerType("_notInTheTable"), 1);

    // Without a configurator no default is installed, and the two names in customs are the whole
    // registry.
    FeaturePropertyBindingHandlerInstaller none(nullptr);
    none.installAllHandlers(general, customs);
    EXPECT_EQ(none.getHandlerRegistry().size(), 2u);  // only the custom names
}

// When a section and a custom map both supply a name, the two handlers share one list with the
// default first. The order shows in the type: 13 belongs to the grip handler, whereas the custom
// handler alone gives 0.
TEST(BindingHandlerInstaller, DefaultHandlerStandsBeforeTheCustomOne) {
    FeaturePropertyBindingHandlerInstaller installer(configuratorWith({"_gripPoint"}));
    auto general = std::make_shared<PropertyList>();
    auto custom = std::make_shared<RecordingCustomHandler>();
    auto customs = std::make_shared<BindingHandlerMap>();
    (*customs)["_gripPoint"] = {custom};
    installer.installAllHandlers(general, customs);
    const auto& grip = installer.getHandlerRegistry().at("_gripPoint");
    ASSERT_EQ(grip.size(), 2u);
    EXPECT_NE(dynamic_cast<GripBindingHandler*>(grip[0].get()), nullptr);
    EXPECT_EQ(grip[1], custom);
    EXPECT_EQ(custom->general(), general);
    EXPECT_EQ(installer.registeredHandlerType("_gripPoint"), 13);
}

// The section alone is not enough for this name: with the section on in both passes, the handler
// appears only in the pass that has toggle 5 enabled.
TEST(BindingHandlerInstaller, TestStationsNeedToggleFive) {
    const TogglesReset reset;
    for (const bool toggle : {false, true}) {
        setToggle(5, toggle);
        // A new installer for each pass keeps the registry of one pass from reaching the next, and
        // it is built after the toggle has been set.
        FeaturePropertyBindingHandlerInstaller installer(configuratorWith({"_test_stations_in_plan_view"}));
        installer.installDefaultHandlers();
        ASSERT_EQ(installer.hasHandlers("_test_stations_in_plan_view"), toggle);
        if (toggle) {
            const auto& handlers = installer.getHandlerRegistry().at("_test_stations_in_plan_view");
            ASSERT_EQ(handlers.size(), 1u);
            EXPECT_NE(dynamic_cast<Anno::MultiAnnosBindingHandler*>(handlers[0].get()), nullptr);
        }
    }
}

// Pins the complete default table. A handler added, renamed or given another type number has to be
// changed in these rows and in the two counts as well.
TEST(BindingHandlerInstaller, EverySectionOnGivesTheWholeTable) {
    const TogglesReset reset;
    // One of the names below, "_test_stations_in_plan_view", is registered only with this toggle
    // on; without it the registry would hold 64 names instead of 65.
    setToggle(5, true);
    using namespace Anno;
    using namespace Theming;
    // One handler class, the type number expected from registeredHandlerType, and all property
    // names that the class serves.
    struct Row {
        std::type_index kind;
        int type;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {typeid(AreaAnnoBindingHandler), 1, {"_area"}},
        {typeid(TotalLengthAnnoBindingHandler), 1, {"_totalLength", "_station"}},
        {typeid(LengthAnnoBindingHandler), 1,
         {"_vLowLength", "_vHighLength", "_vHeightLength", "_length", "_arcLength", "_lengthOnViewDir",
          "_arcLengthOnViewDir", "_hLowLength"}},
        {typeid(MultiAnnosBindingHandler), 2,
         {"_stations", "_elevations", "_superelevation_stations", "_stations_in_plan_view",
          "_test_stations_in_plan_view", "_designSpeedAnnotations"}},
        {typeid(ValueAnnoBindingHandler), 1,
         {"_stations_in_isometric_view", "_elevations_in_isometric_view", "_hStation", "_speed"}},
        {typeid(DoubleValueAnnoDomBindingHandler), 1,
         {"_stationDom", "_xDimensionAtStartDom", "_xDimensionStationAtStartDom", "_xDimensionAtMiddleDom",
          "_xDimensionStationAtMiddleDom", "_xDimensionAtEndDom", "_xDimensionStationAtEndDom",
          "_xDimensionAtGripDom", "_xDimensionStationAtGripDom"}},
        {typeid(AngleAnnoBindingHandler), 1, {"_angle"}},
        {typeid(SpiralLengthAnnoBindingHandler), 1, {"_spiralLength"}},
        {typeid(RadiusAnnoBindingHandler), 1, {"_radius"}},
        {typeid(AValueAnnoBindingHandler), 1, {"_aValue"}},
        {typeid(PIDistanceAnnoBindingHandler), 1, {"_piDistance"}},
        {typeid(CloseLineAnnoBindingHandler), 8, {"_closeLine"}},
        {typeid(PVHorizontalLengthAnnoBindingHandler), 21, {"_pvVCurveLength", "_pvLength"}},
        {typeid(PVDoubleValueAnnoBindingHandler), 21, {"_pvVCurveKValue", "_pvGrade"}},
        {typeid(PVVCurveStartPointStnElevAnnoBindingHandler), 21, {"_pvVCurveStartPointStation", "_pvVCurveStartPointElev"}},
        {typeid(PVVCurveEndPointStnElevAnnoBindingHandler), 21, {"_pvVCurveEndPointStation", "_pvVCurveEndPointElev"}},
        {typeid(PVHACriticalPointAnnoBindingHandler), 21, {"_pvCriticalPointText"}},
        {typeid(AssetLevelThemingBindingHandler), 7, {"_assetLevelThemeArea"}},
        {typeid(CustomPolygonThemingBindingHandler), 7, {"_xAssetPath"}},
        {typeid(ElemLevelThemingBindingHandler), 7, {"_elemLevelThemeArea"}},
        {typeid(GripBindingHandler), 13, {"_gripPoint"}},
        {typeid(PIGripBindingHandler), 13, {"_piGrip"}},
        {typeid(MidPointGripBindingHandler), 13, {"_midMarkupPt"}},
        {typeid(PVGripBindingHandler), 19, {"_pvVCurveStartPoint", "_pvVCurveEndPoint"}},
        {typeid(PVPVIGripBindingHandler), 19, {"_pvPVIGripPoint"}},
        {typeid(HelperGizmoBindingHandler), 3, {"_dataPoints"}},
        {typeid(ChordLineHelperGizmoBindingHandler), 3, {"_chordLine"}},
        {typeid(HighlightHelperGizmoBindingHandler), 3, {"_highlightPoints"}},
        {typeid(PVIHelperGizmoBindingHandler), 3, {"_vaPVIDataPoints"}},
        {typeid(MarkupGizmoBindingHandler), 11, {"_markupDataPoints"}},
        {typeid(VAMarkupGizmoBindingHandler), 11, {"_vaMarkupDataPoints"}},
        {typeid(PVMarkupGizmoBindingHandler), 20, {"_pvMarkupDataPoints"}},
        {typeid(DesignGeometryClueBindingHandler), 4, {"_pvCulvertDataPoint", "_typeOfClueAtStartDom", "_typeOfClueAtEndDom"}},
        {typeid(StatusLineBindingHandler), 16, {"_statusLine"}},
    };
    // The same names serve as the sections to switch on and as the expected keys. A name listed
    // twice would still count towards 65 here but leave the registry at 64, so the two size checks
    // together also prove the names distinct.
    std::vector<std::string> all;
    for (const Row& row : rows) all.insert(all.end(), row.names.begin(), row.names.end());
    ASSERT_EQ(all.size(), 65u);

    FeaturePropertyBindingHandlerInstaller installer(configuratorWith(all));
    installer.installAllHandlers(std::make_shared<PropertyList>(), nullptr);
    ASSERT_EQ(installer.getHandlerRegistry().size(), 65u);
    for (const Row& row : rows) {
        for (const std::string& name : row.names) {
            const auto& handlers = installer.getHandlerRegistry().at(name);
            ASSERT_EQ(handlers.size(), 1u) << name;
            // typeid on a reference to a polymorphic object gives its dynamic class. The match is
            // therefore exact, where a dynamic_cast would also accept a class derived from the
            // expected one.
            const IPropertyBindingHandler& handler = *handlers[0];
            EXPECT_EQ(std::type_index(typeid(handler)), row.kind) << name;
            EXPECT_EQ(installer.registeredHandlerType(name), row.type) << name;
        }
    }
    // The gizmos get the installer's drawing configuration; the grips their colour.
    auto* markup = dynamic_cast<MarkupGizmoBindingHandler*>(installer.getHandlerRegistry().at("_markupDataPoints")[0].get());
    ASSERT_NE(markup, nullptr);
    EXPECT_EQ(markup->getFirstNumber(), 0.5);
    EXPECT_EQ(markup->getSecondNumber(), 1.4);
    EXPECT_TRUE(markup->getFirstFlag());
    EXPECT_FALSE(markup->getSecondFlag());
    EXPECT_EQ(markup->getGizmoColor(), (kiv::Color{0, 0, 0, 0}));
    EXPECT_EQ(markup->getGizmoText(), L"");

    // Stands in for the drawing side: the returned id tells which kind of shape was asked for, and
    // colors keeps the colour of each request in call order.
    struct Shapes : IFeaturePropertyGripShapeCreator {
        void createPointShape(std::string& id, const float3&, const float3&, const kiv::Color& color,
                              const std::string&) override {
            // Assigning a char replaces the whole string, so the id becomes exactly "p", whatever
            // it held before.
            id = 'p';
            colors.push_back(color);
        }
        void createSegmentShape(std::string& id, const float3&, const float3&, float, const kiv::Color& color, int,
                                const std::string&) override {
            id = 's';
            colors.push_back(color);
        }
        float getElevationAt(const float3&) override { return 0; }
        std::vector<kiv::Color> colors;
    };
    auto shapes = std::make_shared<Shapes>();
    PropertyList list;
    const auto property = list.addProperty("_midMarkupPt", Dom());
    // Fetched through the common grip base, since createShape is called the same way on both and
    // only the resulting shape should differ.
    auto* mid = dynamic_cast<GripBindingHandlerBase*>(installer.getHandlerRegistry().at("_midMarkupPt")[0].get());
    auto* grip = dynamic_cast<GripBindingHandlerBase*>(installer.getHandlerRegistry().at("_gripPoint")[0].get());
    ASSERT_NE(mid, nullptr);
    ASSERT_NE(grip, nullptr);
    // Both calls pass the same property, so the segment and the point come from the handlers and
    // not from the property's name.
    EXPECT_EQ(mid->createShape(*property, shapes, 1.0f), "s");
    EXPECT_EQ(grip->createShape(*property, shapes, 1.0f), "p");
    // Two entries mean one shape per call. The first colour is that of the midpoint grip and the
    // second that of the plain grip, following the order of the two calls above.
    EXPECT_EQ(shapes->colors, (std::vector<kiv::Color>{{0, 152, 73, 204}, {67, 67, 65, 150}}));
}

// Covers how a UI name is put together: prefix, property name, base id, sub id and element type,
// joined by " - ". The prefix is the property name followed by the name of its handler type.
TEST(FeaturePropertyCreator, UiPropertyNamesAndPrefixes) {
    FeaturePropertyBindingHandlerInstaller installer(configuratorWith({"_radius", "_statusLine"}));
    auto custom = std::make_shared<RecordingCustomHandler>();
    auto customs = std::make_shared<BindingHandlerMap>();
    (*customs)["_gripPoint"] = {custom};
    auto general = std::make_shared<PropertyList>();
    installer.installAllHandlers(general, customs);

    const auto arc = makeList(elemId("17", "2"), "Arc", {{"_radius", Dom(50.0)}, {"_gripPoint", Dom()}, {"_statusLine", Dom()}});
    // Only the prefix is passed in; the ids "17" and "2" and the type "Arc" are read from the list
    // that owns the property.
    EXPECT_EQ(installer.makeUiElementName("_radiusAnno", arc->getProperty("_radius")), "_radiusAnno - _radius - 17 - 2 - Arc");
    // A list without a sub id and without an element type. Both parts become empty but their
    // separators stay, so the name ends in "17 -  - " and the positions of the parts do not shift.
    auto noSub = std::make_shared<PropertyList>();
    Dom id = Dom::Object();
    id["BaseId"] = "17";
    noSub->addProperty("_elemId", id);
    const auto radius = noSub->addProperty("_radius", Dom(1.0));
    EXPECT_EQ(installer.makeUiElementName("_radiusAnno", radius), "_radiusAnno - _radius - 17 -  - ");

    auto ui = std::make_shared<PropertyList>();
    // Type 1 of "_radius" yields "Anno". The custom handler's 0 and the status line's 16 have no
    // name of their own, so both prefixes end in "Undefined".
    for (const char* name : {"_radius", "_gripPoint", "_statusLine"})
        installer.createUiElement(ui, arc->getProperty(name), general);
    EXPECT_TRUE(ui->getProperty("_radiusAnno - _radius - 17 - 2 - Arc"));
    EXPECT_TRUE(ui->getProperty("_gripPointUndefined - _gripPoint - 17 - 2 - Arc"));
    EXPECT_TRUE(ui->getProperty("_statusLineUndefined - _statusLine - 17 - 2 - Arc"));
    EXPECT_EQ(FeaturePropertyCreator::handlerTypeName(eHandlerType(12)), "Undefined");
    EXPECT_EQ(FeaturePropertyCreator::handlerTypeName(eHandlerType(0)), "Undefined");
    EXPECT_EQ(FeaturePropertyCreator::handlerTypeName(eHandlerType(10)), "Panel");

    // The two are bound both ways; the registered handlers go on the way to the UI.
    const auto feature = arc->getProperty("_radius");
    const auto uiRadius = ui->getProperty("_radiusAnno - _radius - 17 - 2 - Arc");
    EXPECT_EQ(uiRadius->getValue(), Dom(50.0));
    // The feature property keeps the registered handlers for its binding to this UI property, and
    // the flag differs by direction: true towards the UI, false on the way back.
    EXPECT_EQ(feature->getBindingHandlers(uiRadius.get()), installer.getHandlerRegistry().at("_radius"));
    EXPECT_TRUE(feature->getBindingFlag(uiRadius.get()));
    EXPECT_FALSE(uiRadius->getBindingFlag(feature.get()));
    // A value set on either side reaches the other: 60 goes from the feature to the UI, then 70
    // goes from the UI to the feature.
    feature->setValue(Dom(60.0));
    EXPECT_EQ(uiRadius->getValue(), Dom(60.0));
    uiRadius->setValue(Dom(70.0));
    EXPECT_EQ(feature->getValue(), Dom(70.0));
}

// Shows how the handler list of a name changes after installation. The order within the list
// matters, so whole lists are compared and not just their sizes.
TEST(FeaturePropertyCreator, RegistryPushPopAndReplace) {
    FeaturePropertyBindingHandlerInstaller installer(configuratorWith({"_radius"}));
    auto general = std::make_shared<PropertyList>();
    installer.installAllHandlers(general, nullptr);
    const auto original = installer.getHandlerRegistry().at("_radius")[0];
    auto custom = std::make_shared<RecordingCustomHandler>();
    auto map = std::make_shared<BindingHandlerMap>();
    (*map)["_radius"] = {custom};
    // Without replacement a push appends and does not look for duplicates, so pushing the same map
    // twice leaves the custom handler in the list twice.
    installer.pushHandlers(general, map, false);
    installer.pushHandlers(general, map, false);
    EXPECT_EQ(installer.getHandlerRegistry().at("_radius"), (BindingHandlerList{original, custom, custom}));
    EXPECT_EQ(custom->general(), general);
    // Each handler named in the map takes out one occurrence, not all of them: {original, custom,
    // custom} becomes {original, custom}. Pushes and pops of the same map therefore have to
    // balance.
    installer.popHandlers(map);
    EXPECT_EQ(installer.getHandlerRegistry().at("_radius"), (BindingHandlerList{original, custom}));

    // Replacement takes the place of the last handler of the same class.
    auto replacement = std::make_shared<Anno::RadiusAnnoBindingHandler>();
    auto replacing = std::make_shared<BindingHandlerMap>();
    (*replacing)["_radius"] = {replacement};
    (*replacing)["_newName"] = {std::make_shared<Anno::LengthAnnoBindingHandler>()};
    // The replacement has the class of the original, so it takes index 0 and the custom handler
    // keeps its place. "_newName" holds nothing to replace: its key is entered, but the handler is
    // not added.
    installer.pushHandlers(general, replacing, true);
    EXPECT_EQ(installer.getHandlerRegistry().at("_radius"), (BindingHandlerList{replacement, custom}));
    EXPECT_TRUE(installer.getHandlerRegistry().at("_newName").empty());
    installer.pushHandlers(nullptr, replacing, false);  // no general list: nothing
    EXPECT_EQ(installer.getHandlerRegistry().at("_radius").size(), 2u);

    auto all = std::make_shared<BindingHandlerMap>();
    (*all)["_radius"] = {replacement, custom, custom};
    (*all)["_unknown"] = {custom};
    // The map names custom twice while the registry holds it once; the surplus is ignored. An
    // emptied name keeps its key, so hasHandlers stays true for it, and popping an unknown name
    // does not create one.
    installer.popHandlers(all);
    EXPECT_TRUE(installer.getHandlerRegistry().at("_radius").empty());
    EXPECT_TRUE(installer.hasHandlers("_radius"));
    EXPECT_FALSE(installer.hasHandlers("_unknown"));
    // A null map has to be accepted without effect.
    installer.popHandlers(nullptr);
}

// A UI property is announced and journalled when it is made, not when it is asked for again.
TEST(FeaturePropertyCreator, AnnouncesOnceAndJournals) {
    UiFixture f;
    const auto list = makeList(elemId("17", "2"), "Arc", {{"_radius", Dom(50.0)}});
    f.installer.createUiElement(f.ui, list->getProperty("_radius"), f.general);
    f.installer.updateUiElements(f.ui, f.containers, {}, {}, f.general, f.journal);  // sets the journal
    // The property already exists from before the journal was set, so this second request makes
    // nothing: there is still one announcement and the journal stays empty.
    f.installer.createUiElement(f.ui, list->getProperty("_radius"), f.general);
    EXPECT_EQ(f.announced, (std::vector<std::string>{"_radiusAnno - _radius - 17 - 2 - Arc"}));
    EXPECT_TRUE(f.journal->root.isNull());

    const auto second = makeList(elemId("18"), "Line", {{"_radius", Dom(5.0)}});
    f.installer.createUiElement(f.ui, second->getProperty("_radius"), f.general);
    // Taken as a reference, so the entry added by the later change shows up in it too.
    const Dom& entries = f.journal->root["DesignGeometry Journal"];
    ASSERT_EQ(entries.size(), 1u);
    const auto& [site, record] = entries[0].objects()[0];
    // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
    // end of the site text open.
    EXPECT_EQ(site.rfind("FeaturePropertySystem\\FeaturePropertyCreator.cpp : "
                         "kiv::DesignGeometry::FeaturePropertyCreator::addNew : ",
                         0),
              0u)
        << site;
    EXPECT_EQ(record["Add UI Property - _radiusAnno"], Dom(5.0));

    // A change of the UI property is journalled as long as the creator lives.
    const auto uiSecond = f.ui->getProperty("_radiusAnno - _radius - 18 -  - Line");
    // The element has no sub id, which leaves two spaces between the dashes in its name.
    ASSERT_TRUE(uiSecond);
    uiSecond->setValue(Dom(6.0));
    ASSERT_EQ(entries.size(), 2u);
    Dom change = Dom::Object();
    change["before_change"] = 5.0;
    change["after_change"] = 6.0;
    Dom expected = Dom::Object();
    expected["bindChanging - _radiusAnno - _radius - 18 -  - Line"] = change;
    // The entry for a change carries a site whose first two parts are empty, unlike the entry for
    // the new property above. The record names the UI property in full and holds the values 5 and
    // 6.
    EXPECT_EQ(entries[1][" :  : 0"], expected);
}

// The binding between feature and UI belongs to the properties and survives the installer, but the
// journalling of changes ends with it.
TEST(FeaturePropertyCreator, UiPropertiesOutliveTheirCreator) {
    auto ui = std::make_shared<PropertyList>();
    const auto list = makeList(elemId("18"), "Line", {{"_radius", Dom(5.0)}});
    auto journal = std::make_shared<Journal>();
    {
        FeaturePropertyBindingHandlerInstaller installer(configuratorWith({"_radius"}));
        // Neither a general list nor custom handlers are required: the UI property is still made,
        // only without an announcement.
        installer.installAllHandlers(nullptr, nullptr);
        PropertyListContainers containers;
        installer.updateUiElements(ui, containers, {}, {}, nullptr, journal);
        installer.createUiElement(ui, list->getProperty("_radius"), nullptr);
    }
    // Read after the installer is gone, so it already includes whatever was journalled during its
    // lifetime; the change to 9 must not add to it.
    const std::size_t before = journal->root["DesignGeometry Journal"].size();
    ASSERT_EQ(ui->getProperties().size(), 1u);
    ui->getProperties().begin()->second->setValue(Dom(9.0));
    EXPECT_EQ(list->getPropertyValue("_radius"), Dom(9.0));
    EXPECT_EQ(journal->root["DesignGeometry Journal"].size(), before);
}

// Separates two things an update does: making UI properties, which depends on the lists, and
// sweeping unbound ones, which happens only when the set of element ids differs from the last one.
TEST(BindingHandlerInstaller, UpdateUiElementsAndSweeps) {
    UiFixture f;
    f.lists().push_back(makeList(elemId("a"), "Line", {{"_length", Dom(10.0)}, {"_other", Dom(1)}}));
    // A container may hold null lists; the update has to pass over them.
    f.lists().push_back(nullptr);
    f.update({elemId("a")});
    // "_other" has no handler, so the list's two properties give one UI property.
    EXPECT_EQ(f.announced, (std::vector<std::string>{"_lengthAnno - _length - a -  - Line"}));
    EXPECT_EQ(f.ui->getProperties().size(), 1u);
    EXPECT_TRUE(f.containers.count("Missing"));  // entered on first use

    // The same ids again: nothing created, nothing removed, even with an unbound UI property.
    f.ui->addProperty("stray", Dom(), 3);
    f.update({elemId("a")});
    EXPECT_EQ(f.announced.size(), 1u);
    EXPECT_TRUE(f.ui->getProperty("stray"));

    // The list made anew mid-drag (a line turned arc) with the same ids still gets its UI.
    f.lists()[0] = makeList(elemId("a"), "Arc", {{"_length", Dom(10.0)}, {"_radius", Dom(5.0)}});
    f.update({elemId("a")});
    // Both names end in "Arc" because the element type is part of the name. The "Line" property is
    // left behind without its feature, but the ids are the same, so it is not swept yet.
    EXPECT_EQ(f.announced, (std::vector<std::string>{"_lengthAnno - _length - a -  - Line",
                                                     "_lengthAnno - _length - a -  - Arc",
                                                     "_radiusAnno - _radius - a -  - Arc"}));
    EXPECT_TRUE(f.ui->getProperty("stray"));
    f.update({elemId("a")});
    EXPECT_EQ(f.announced.size(), 3u);

    // A change info whose added array names one element: the ids are that element's (the same
    // set, so nothing is swept).
    Dom changeInfo = Dom::Object();
    changeInfo["ResyncWithChangeInfoDom_Added"].append("a");
    changeInfo["ResyncWithChangeInfoDom_Modified"] = "not an array";
    // With a change info in front, the ids come from its arrays: the "ignored" id after it is not
    // used, and the modified value, being text, contributes nothing.
    f.update({changeInfo, elemId("ignored")});
    EXPECT_EQ(f.installer.getLastElementIds(), (std::vector<Dom>{elemId("a")}));
    EXPECT_TRUE(f.ui->getProperty("stray"));
    // A new set sweeps the unbound UI properties and journals each; a non-text id reads as "".
    changeInfo["ResyncWithChangeInfoDom_Added"].append(5);
    // The added array now holds "a" and 5, giving the ids "a" and "". That differs from the last
    // set {"a"}, so this update sweeps.
    f.update({changeInfo});
    EXPECT_EQ(f.installer.getLastElementIds(), (std::vector<Dom>{elemId("a"), elemId("")}));
    EXPECT_FALSE(f.ui->getProperty("stray"));
    EXPECT_FALSE(f.ui->getProperty("_lengthAnno - _length - a -  - Line"));
    // The two "Arc" properties are still bound to the current list and remain, while "stray" and
    // the old "Line" property go.
    EXPECT_EQ(f.ui->getProperties().size(), 2u);
    const Dom& entries = f.journal->root["DesignGeometry Journal"];
    std::vector<std::string> removed;
    // The journal also holds entries for added properties, so only those with the removal key are
    // collected; has is asked first because the entries differ in shape.
    for (const Dom& entry : entries.array()) {
        if (entry.has(" :  : 0") && entry[" :  : 0"].has("Remove Handler Properties"))
            removed.push_back(entry[" :  : 0"]["Remove Handler Properties"].asString());
    }
    EXPECT_EQ(removed, (std::vector<std::string>{"_lengthAnno - _length - a -  - Line", "stray"}));

    // Clearing forgets the remembered ids, and an update with no ids leaves them empty.
    f.installer.clearUiElements(f.ui);
    EXPECT_TRUE(f.installer.getLastElementIds().empty());
    f.update({});
    EXPECT_TRUE(f.installer.getLastElementIds().empty());
}

// A list published again unchanged keeps its UI properties without new ones; whatever changed
// since (the list in place, the UI list, the registry) is made up for on the next update.
TEST(BindingHandlerInstaller, UpdateMakesUpForEveryChangeSinceTheLastOne) {
    UiFixture f;
    const auto list = makeList(elemId("a"), "Line", {{"_length", Dom(10.0)}, {"_other", Dom(1)}});
    f.lists().push_back(list);
    f.update({elemId("a")});
    f.update({elemId("a")});
    EXPECT_EQ(f.announced, (std::vector<std::string>{"_lengthAnno - _length - a -  - Line"}));

    // The host drops the UI property: it is made again.
    f.ui->removeProperty("_lengthAnno - _length - a -  - Line");
    // The feature property and its list are unchanged, so the absence of the UI property alone
    // must be enough to have it made and announced again.
    f.update({elemId("a")});
    EXPECT_EQ(f.announced.size(), 2u);
    EXPECT_TRUE(f.ui->getProperty("_lengthAnno - _length - a -  - Line"));

    // The list changes in place: a new element type names a new UI property, and a property
    // added with a handler gets its own.
    list->setPropertyValue("ElemType", Dom("Arc"));
    f.update({elemId("a")});
    list->addProperty("_radius", Dom(5.0), 3);
    // Two updates, two new names: first "_length" under the new type "Arc", then the added
    // "_radius". That brings the count from two to four.
    f.update({elemId("a")});
    EXPECT_EQ(f.announced, (std::vector<std::string>{"_lengthAnno - _length - a -  - Line",
                                                     "_lengthAnno - _length - a -  - Line",
                                                     "_lengthAnno - _length - a -  - Arc",
                                                     "_radiusAnno - _radius - a -  - Arc"}));

    // A handler pushed for a name the list holds already.
    auto handlers = std::make_shared<BindingHandlerMap>();
    (*handlers)["_other"].push_back(std::make_shared<RecordingCustomHandler>());
    // "_other" has been in the list from the start, but only now does its name have a handler. A
    // custom handler has type 0, hence the "Undefined" in the UI name.
    f.installer.pushHandlers(f.general, handlers, false);
    f.update({elemId("a")});
    EXPECT_EQ(f.announced.back(), "_otherUndefined - _other - a -  - Arc");
    EXPECT_EQ(f.announced.size(), 5u);

    // Another UI list gets the UI properties of the same, unchanged list.
    const auto other = std::make_shared<PropertyList>();
    // The other UI list starts empty, so "_length", "_radius" and "_other" each get a property
    // there: five announcements become eight. Returning to the first UI list adds none, as its
    // properties still exist.
    f.installer.updateUiElements(other, f.containers, {"ContextualElementLevel"}, {elemId("a")}, f.general, f.journal);
    EXPECT_EQ(other->getProperties().size(), 3u);
    EXPECT_EQ(f.announced.size(), 8u);
    f.update({elemId("a")});
    EXPECT_EQ(f.announced.size(), 8u);
}

// No update has run, so there are no ids to forget, and the unbound "stray" stays. The sweep
// itself must also accept a null UI list.
TEST(BindingHandlerInstaller, ClearUiElementsRightAfterConstruction) {
    UiFixture f;
    f.ui->addProperty("stray", Dom(), 3);
    f.installer.clearUiElements(f.ui);
    EXPECT_TRUE(f.ui->getProperty("stray"));
    f.installer.removeUnboundUiElements(nullptr);
}

} // namespace
