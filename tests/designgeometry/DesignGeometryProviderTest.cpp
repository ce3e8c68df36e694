// The design-geometry provider: construction, containers, publishing single properties, grips,
// the asset, markup, PI-grip and contextual passes, grip selection and its action handlers.
#include "ProviderTestSupport.h"

#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "ActionBindingHandlers/GripPointActions.h"
#include "FakeFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/GripCrossDimensioningFeaturePropertySubProvider.h"
#include "FeaturePropertyProviders/PIDistanceFeaturePropertySubProvider.h"
#include "FeaturePropertyProviders/SelectionInfo.h"
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"
#include "FeaturePropertySystem/FeaturePropertyProviderVisitor.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Platform/FeatureToggles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv::DesignGeometry;
using namespace providertest;
using dgtest::kNaN;
using dgtest::line;
using dgtest::shared;

namespace {

using ProviderTest = dgtest::HostRecordersTest;

std::shared_ptr<PropertyList> freshList() { return std::make_shared<PropertyList>(); }

// The order of the pairs matters to callers: the provider's handling of "_dataPoints" and
// "_length" depends on which comes first in the object. A name given twice keeps its last value.
Dom object(std::initializer_list<std::pair<const char*, Dom>> members) {
    Dom dom = Dom::Object();
    for (const auto& [name, value] : members) dom[name] = value;
    return dom;
}

// Records the override style it sees while a value passes it.
class StyleRecorder : public FeaturePropertyBindingHandlerBase {
public:
    StyleRecorder() : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, ePropertyLevelElement) {}
    // The style is read while the value is passing, because the provider sets it just for the push
    // and has put it back by the time the call returns. Reading it afterwards would miss it.
    void changing(const Property&, const Property&, const Dom&, bool*, const Dom*&,
                  std::unique_ptr<IContext>&) override {
        styles.push_back(overrideAnnoStyle);
    }
    // Holds one entry per value that went through the handler, so an empty list would mean that
    // the value was set without it.
    std::vector<int> styles;
};

// The messages of the journal's entries, in order.
std::vector<std::string> journalMessages(const Journal& journal) {
    std::vector<std::string> messages;
    for (const Dom& entry : journal.getRoot()["DesignGeometry Journal"].array()) {
        for (const auto& [key, inner] : entry.objects()) {
            for (const auto& [message, data] : inner.objects()) messages.push_back(message);
        }
    }
    return messages;
}

// The containers whose list objects must survive a repeated full pass.
const char* const kLevels[] = {"AssetLevel", "MarkupLevel", "MarkupGripLevel", "GripLevel", "PIGripLevel",
                               "ContextualElementLevel"};

} // namespace

// Covers the answers that don't depend on a published pass: default and given clue types, how
// sub-providers are added and shared, and the path and constraint helpers.
TEST_F(ProviderTest, ConstructionSubProvidersAndFixedAnswers) {
    auto alignment = shared(lineArcLine());
    DesignGeometryFeaturePropertyProvider provider(alignment, nullptr, {}, nullptr, false);
    EXPECT_EQ(provider.getClueTypes(),
              (std::vector<eTypeOfClue>{eTypeOfClue_Collinear, eTypeOfClue_Perpendicular, eTypeOfClue_Tangent}));
    // A list given at construction replaces the three default clue types; it is not added to them.
    DesignGeometryFeaturePropertyProvider nonTangent(alignment, nullptr, {eTypeOfClue_NonTangent}, nullptr, false);
    EXPECT_EQ(nonTangent.getClueTypes(), (std::vector<eTypeOfClue>{eTypeOfClue_NonTangent}));

    auto subs = provider.getSubProviders();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<GripCrossDimensioningFeaturePropertySubProvider>(subs[0]));
    // Adding a sub-provider that is already there, or a null one, changes nothing, so the count
    // stays at one.
    provider.addSubProvider(subs[0]);
    provider.addSubProvider(nullptr);
    EXPECT_EQ(provider.getSubProviders().size(), 1u);
    EXPECT_EQ(provider.getAlignment(), alignment);
    EXPECT_EQ(provider.getStartStation(), 0.0);
    EXPECT_TRUE(provider.isInSyncWithParentProvider());
    EXPECT_EQ(provider.getLocalEditCS(), nullptr);
    std::unique_ptr<kiv::DesignGeomElement> element;
    // The element pointer is null here, and the answer is the zero status.
    EXPECT_EQ(provider.getElementStatus(element, 1e-4), eTypeOfStatus(0));
    EXPECT_EQ(provider.getVisibilityContainerNames(),
              (std::vector<std::string>{"GripLevel", "PIGripLevel", "MarkupGripLevel", "ContextualElementLevel"}));
    Probe probe(alignment);
    EXPECT_EQ(probe.getContinuityConstraint().ToJson(), R"({"KeepConnected":true})");
    // A one-point polyline gives no path; a line gives its two ends without elevation.
    EXPECT_EQ(probe.getElementPath(line(0, 0, 3, 4), nullptr, nullptr, nullptr).size(), 2u);
    // NaN in z stands for "no elevation" throughout these paths, so it must be tested with isnan;
    // an equality test on it would always be false.
    EXPECT_TRUE(std::isnan(probe.getElementPath(line(0, 0, 3, 4), nullptr, nullptr, nullptr)[0].z()));
    // A default-constructed curve has no geometry and so gives an empty path instead of failing.
    EXPECT_TRUE(probe.getElementPath(HCurve(), nullptr, nullptr, nullptr).empty());

    // The creation provider adds the PI-distance sub-provider second; copies share both.
    DesignGeometryCreationFeaturePropertyProvider creation(alignment, nullptr, {}, nullptr, false);
    subs = creation.getSubProviders();
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<GripCrossDimensioningFeaturePropertySubProvider>(subs[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<PIDistanceFeaturePropertySubProvider>(subs[1]));
    creation.addSubProvider(subs[1]);
    EXPECT_EQ(creation.getSubProviders().size(), 2u);
    DesignGeometryCreationFeaturePropertyProvider copy(creation);
    // The same pointer, not an equal object: state set in a sub-provider through one of the two
    // providers is seen by the other as well.
    EXPECT_EQ(copy.getSubProviders()[1].get(), subs[1].get());
}

// A container is a pair of layer and list vector. This test pins which containers exist, which
// have a vector at all, and how calls that name a container travel on to the sub-providers.
TEST_F(ProviderTest, ContainersAndTheirRouting) {
    auto alignment = shared(lineArcLine());
    DesignGeometryFeaturePropertyProvider provider(alignment, nullptr, {}, nullptr, false);
    struct Case {
        bool withGrips;
        const char* name;
        eClassificationLayer layer;
        bool hasList;
    };
    // Without grips the two grip containers are still in the map but hold a null vector, so code
    // that finds the name must check the pointer before using it. The markup containers have a
    // vector in that case.
    const Case cases[] = {
        {true, "AssetLevel", eAssetLayer, true},
        {true, "GripLevel", eAssetLayer, true},
        {true, "PIGripLevel", eAssetLayer, true},
        {true, "ContextualElementLevel", eContextualLayer, true},
        {true, "ContextualGripCrossDimensioningLevel", eContextualLayer, true},
        {false, "MarkupLevel", eAssetLayer, true},
        {false, "MarkupGripLevel", eAssetLayer, true},
        {false, "GripLevel", eAssetLayer, false},
        {false, "PIGripLevel", eAssetLayer, false},
        // The grip cross-dimensioning sub-provider keeps its own container whatever the flag.
        {false, "ContextualGripCrossDimensioningLevel", eContextualLayer, true},
    };
    for (const Case& c : cases) {
        PropertyListContainers containers = containersOf(provider, c.withGrips);
        ASSERT_TRUE(containers.count(c.name)) << c.name;
        EXPECT_EQ(containers[c.name].first, c.layer) << c.name << " " << c.withGrips;
        EXPECT_EQ(static_cast<bool>(containers[c.name].second), c.hasList) << c.name << " " << c.withGrips;
    }
    // Without grip lists a markup pass publishes nothing.
    PropertyListContainers noGrips = containersOf(provider, false);
    // The asset level doesn't depend on the grip lists: its four lists are published all the same.
    provider.updateAssetLayer(Dom(), noGrips);
    EXPECT_TRUE(lists(noGrips, "MarkupLevel")->empty());
    EXPECT_EQ(lists(noGrips, "AssetLevel")->size(), 4u);

    // A second initialisation replaces the lists.
    PropertyListContainers containers = containersOf(provider);
    provider.updateAssetLayer(Dom(), containers);
    // Vector pointers taken from the containers before this call no longer belong to them, so they
    // have to be fetched again.
    provider.initializePropertyListContainer(containers, true);
    EXPECT_TRUE(lists(containers, "MarkupLevel")->empty());

    // Visiting: own names once, other names through the sub-providers that use them.
    auto names = std::make_shared<std::vector<std::string>>();
    auto visitor = std::make_shared<FeaturePropertyProviderVisitor>(names);
    std::shared_ptr<IFeaturePropertyProviderVisitor> asVisitor = visitor;
    auto fake = std::make_shared<fakeprovider::FakeFeaturePropertyProvider>();
    // The fake claims one extra name that the provider itself does not own, which makes it visible
    // in its call record whether a visit was passed on.
    fake->usedContainers = {"Extra"};
    provider.addSubProvider(fake);
    provider.visitPropertyList("MarkupLevel", containers, asVisitor);
    provider.visitPropertyList("Extra", containers, asVisitor);
    // The last recorded call is the one for "Extra".
    EXPECT_EQ(fake->calls.back(), "visitPropertyList Extra");
    // A name can be published into and still not count as used: the markup level answers false
    // here, the grip level true.
    EXPECT_FALSE(provider.isContainerNameUsed("MarkupLevel"));
    EXPECT_TRUE(provider.isContainerNameUsed("GripLevel"));
    // Visiting a name whose entry was erased puts the entry back, but with a null vector. Visiting
    // does not build new lists.
    containers.erase("PIGripLevel");
    provider.visitPropertyList("PIGripLevel", containers, asVisitor);
    ASSERT_TRUE(containers.count("PIGripLevel"));
    EXPECT_FALSE(containers["PIGripLevel"].second);
    provider.synchronizeProvider("GripLevel", containers);
    EXPECT_EQ(fake->calls.back(), "synchronizeProvider GripLevel");

    // The journal reaches every sub-provider.
    auto journal = std::make_shared<Journal>();
    // Set after the fake was added, so the loop below covers the added sub-provider as well as the
    // built-in one.
    provider.setJournal(journal);
    EXPECT_EQ(provider.getJournal(), journal);
    for (const auto& sub : provider.getSubProviders()) EXPECT_EQ(sub->getJournal(), journal);
}

// Follows addOrUpdateSingleProperty through its cases on one provider: a new list, a tracked
// value, dependent members, suppressed keys, members the list lacks, and recorded markups. The
// switches on the provider are turned on and off between the cases, so their order matters.
TEST_F(ProviderTest, PublishingSingleProperties) {
    auto alignment = shared(lineArcLine());
    Probe provider(alignment, nullptr, true);
    auto journal = std::make_shared<Journal>();
    provider.setJournal(journal);
    std::shared_ptr<PropertyList> none;
    // With a null list there is nowhere to put the members; the call answers false and creates no
    // list.
    EXPECT_FALSE(provider.addOrUpdateSingleProperty("Line", true, none, Dom::Object(), false));

    // A new list: its members, "ChangingProps" and "ElemType"; the journal names this site.
    auto list = freshList();
    ASSERT_TRUE(provider.addOrUpdateSingleProperty("Arc", true, list,
                                                   object({{"_elemId", GetElemIdDom("a")}, {"_radius", Dom(50.0)}}), false));
    EXPECT_EQ(list->getPropertyValue("ElemType").asString(), "Arc");
    // Nothing is tracked while changing values are off, but the property is still there with an
    // empty array.
    EXPECT_EQ(list->getPropertyValue("ChangingProps").ToJson(), "[]");
    EXPECT_EQ(list->getProperty("_radius")->getAccess(), 3);
    const Dom& first = journal->getRoot()["DesignGeometry Journal"][0];
    const std::string key = first.objects()[0].first;
    // A reverse search that starts at position 0 can match only at the front, so this is a prefix
    // test. What follows the method name in the key is left open.
    EXPECT_EQ(key.rfind("FeaturePropertyProviders\\DesignGeometryFeaturePropertyProvider.cpp : "
                        "kiv::DesignGeometry::DesignGeometryFeaturePropertyProvider::addOrUpdateSingleProperty : ",
                        0),
              0u)
        << key;
    EXPECT_TRUE(first.objects()[0].second.has("Add Property - Arc"));

    // Changing values: recorded at creation, then pushed plainly or through the handlers.
    kiv::FeatureToggles::instance().setEnabled("CDG", 2, true);
    // Turning on the feature toggle is not enough; the provider must be told as well. Even then
    // the radius is of interest and the length is not.
    EXPECT_FALSE(provider.isChangingPropertyOfInterest("_radius"));
    provider.enableChangingValues();
    EXPECT_TRUE(provider.isChangingPropertyOfInterest("_radius"));
    EXPECT_FALSE(provider.isChangingPropertyOfInterest("_length"));
    // This list is created after tracking was enabled, so its "ChangingProps" takes down the
    // radius of 50. The steps below are measured against that recorded number.
    auto tracked = freshList();
    provider.addOrUpdateSingleProperty("Arc", true, tracked,
                                       object({{"_elemId", GetElemIdDom("a")}, {"_radius", Dom(50)}}), false);
    EXPECT_EQ(tracked->getPropertyValue("ChangingProps").ToJson(), R"([{"Name":"_radius","Value":50}])");
    auto recorder = std::make_shared<StyleRecorder>();
    PropertyList ui;
    const auto uiProperty = ui.addProperty("RadiusAnno - _radius - a -  - Arc", Dom(50), 3);
    // The binding sends each pushed radius through the recorder on its way to the UI property.
    // Without a handler on the binding the provider would have nothing to set a style on.
    tracked->getProperty("_radius")->bindOneWay(uiProperty, true, {recorder});
    struct Step {
        double value;
        std::vector<int> styles;
    };
    // Compared with the value at creation, not the previous one.
    const Step steps[] = {{50.0005, {-1}}, {51, {4}}, {51.0002, {4}}, {50.0001, {0}}};
    // Against the recorded 50: 50.0005 counts as unchanged and passes with the style still at -1.
    // 51 is off by 1 and passes with 4. 51.0002 is only 0.0002 from the value before it, but
    // 1.0002 from 50, so it gets 4 again. 50.0001 is back at the original and passes with 0.
    for (const Step& step : steps) {
        recorder->styles.clear();
        provider.addOrUpdateSingleProperty("Arc", false, tracked, object({{"_radius", Dom(step.value)}}), false);
        EXPECT_EQ(tracked->getPropertyValue("_radius").asDouble(), step.value);
        EXPECT_EQ(recorder->styles, step.styles) << step.value;
        // After a push through the handlers the style is left at 0. Only the first step, which
        // never set it, still shows the initial -1.
        EXPECT_EQ(recorder->overrideAnnoStyle, step.value == 50.0005 ? -1 : 0) << step.value;
    }
    // A list made before changing values were on has no recorded value, and a list whose radius
    // no handler watches has no one to push it through: either way the value is set as it is.
    provider.addOrUpdateSingleProperty("Arc", false, list, object({{"_radius", Dom(60.0)}}), false);
    EXPECT_EQ(list->getPropertyValue("_radius").asDouble(), 60.0);
    auto unwatched = freshList();
    provider.addOrUpdateSingleProperty("Arc", true, unwatched, object({{"_radius", Dom(50.0)}}), false);
    provider.addOrUpdateSingleProperty("Arc", false, unwatched, object({{"_radius", Dom(70.0)}}), false);
    EXPECT_EQ(unwatched->getPropertyValue("_radius").asDouble(), 70.0);
    // The toggle belongs to a singleton, so it is switched off again before the remaining cases
    // and the other tests run.
    kiv::FeatureToggles::instance().setEnabled("CDG", 2, false);

    // "_dataPoints" changed before "_length" sets "_length" again; listed after it does not.
    const Dom points = pointsToDom({Vec3(0, 0, 0), Vec3(1, 0, 0)});
    const Dom moved = pointsToDom({Vec3(0, 0, 0), Vec3(2, 0, 0)});
    for (bool dataFirst : {true, false}) {
        auto target = freshList();
        provider.addOrUpdateSingleProperty("Line", true, target, object({{"_dataPoints", points}, {"_length", Dom(1.0)}}),
                                           false);
        int lengthWrites = 0;
        // The length is 1.0 in both updates, so a count of one can't come from a new length. It
        // shows that the moved points forced the write, which happens only if they are handled
        // before the length is reached.
        target->getProperty("_length")->bindChanged(&lengthWrites, [&](const auto*, const Dom&) { ++lengthWrites; });
        const Dom update = dataFirst ? object({{"_dataPoints", moved}, {"_length", Dom(1.0)}})
                                     : object({{"_length", Dom(1.0)}, {"_dataPoints", moved}});
        provider.addOrUpdateSingleProperty("Line", false, target, update, false);
        EXPECT_EQ(lengthWrites, dataFirst ? 1 : 0);
    }

    // Suppressed keys: a changed one is blanked, a missing one not added, an unchanged one kept.
    provider.suppressKeys = true;
    auto withPath = freshList();
    withPath->addProperty("_xAssetPath", points, 3);
    auto samePath = freshList();
    samePath->addProperty("_xAssetPath", points, 3);
    auto noPath = freshList();
    // The three lists meet the same key in three states: present with other points, present with
    // the same points, and absent. In the first state the property stays in the list with an empty
    // text as its value; it is not removed.
    provider.addOrUpdateSingleProperty("Line", false, withPath, object({{"_xAssetPath", moved}}), false);
    provider.addOrUpdateSingleProperty("Line", false, samePath, object({{"_xAssetPath", points}}), false);
    provider.addOrUpdateSingleProperty("Line", false, noPath, object({{"_xAssetPath", moved}}), false);
    EXPECT_EQ(withPath->getPropertyValue("_xAssetPath").asString(), "");
    EXPECT_EQ(samePath->getPropertyValue("_xAssetPath"), points);
    EXPECT_FALSE(noPath->getProperty("_xAssetPath"));
    // Switched off again because the cases below need their keys written normally.
    provider.suppressKeys = false;

    // Members missing from a list are added, one journal entry each with the whole object.
    journal->root = Dom();
    auto partial = freshList();
    const Dom full = object({{"_a", Dom(1)}, {"_b", Dom(2)}});
    // The call says "update", yet the list is empty, so both members are added one by one. Each of
    // the two journal entries carries the complete object, not just its own member.
    provider.addOrUpdateSingleProperty("Grip", false, partial, full, false);
    EXPECT_EQ(journalMessages(*journal),
              (std::vector<std::string>{"Update Property (Add) - Grip", "Update Property (Add) - Grip"}));
    EXPECT_EQ(journal->getRoot()["DesignGeometry Journal"][1].objects()[0].second["Update Property (Add) - Grip"], full);

    // Markup recording: one entry per changed markup in order, none once frozen.
    std::vector<std::shared_ptr<PropertyList>> markups;
    // The two markups get ids 1 and 2 and lengths 5 and 6, so the recorded changes can be told
    // apart and their order checked.
    for (int i = 0; i < 2; ++i) {
        markups.push_back(freshList());
        provider.addOrUpdateSingleProperty(
            "Line_Markup", true, markups.back(),
            object({{"_elemId", Dom(i + 1)}, {"_markupDataPoints", points}, {"_markuplength", Dom(5.0 + i)}}), true);
    }
    for (auto& markup : markups)
        provider.addOrUpdateSingleProperty("Line_Markup", false, markup, object({{"_markupDataPoints", moved}}), true);
    ASSERT_EQ(provider.markupChanges.size(), 2u);
    // A recorded change keeps the points from before the update. The length 6 comes from the
    // second list itself, since the update carried only points.
    EXPECT_EQ(provider.markupChanges[0].elemId, 1);
    EXPECT_EQ(provider.markupChanges[1].markupLength, 6.0);
    EXPECT_EQ(provider.markupChanges[0].previousPoints, points);
    // Freezing stops the recording, so this change back to the old points is not appended and the
    // count stays at two.
    provider.markupChangesFrozen = true;
    provider.addOrUpdateSingleProperty("Line_Markup", false, markups[0], object({{"_markupDataPoints", points}}), true);
    EXPECT_EQ(provider.markupChanges.size(), 2u);

    // addToPL: the first list of the id is updated; forceNew always appends.
    auto vector = std::make_shared<PropertyListVector>();
    // The first call finds no list for the id and appends one. The second is forced and appends
    // another with the same id, so ids in a vector need not be unique. The third updates the first
    // match and leaves its twin as it was.
    provider.addToPL("Grip", object({{"_elemId", GetElemIdDom("g")}, {"_gripPoint", points}}), vector, false);
    provider.addToPL("Grip", object({{"_elemId", GetElemIdDom("g")}, {"_gripPoint", points}}), vector, true);
    ASSERT_EQ(vector->size(), 2u);
    provider.addToPL("Grip", object({{"_elemId", GetElemIdDom("g")}, {"_gripPoint", moved}}), vector, false);
    EXPECT_EQ((*vector)[0]->getPropertyValue("_gripPoint"), moved);
    EXPECT_EQ((*vector)[1]->getPropertyValue("_gripPoint"), points);
}

// The result is a tuple: the chained points, the station of the first point, that station plus the
// recorded lengths, and the station of the last point. The alignment runs along the x axis from 0
// to 30, so a station can be read off directly as the x value.
TEST_F(ProviderTest, DataPointsChangedChainsTheRecordedMarkups) {
    auto alignment = shared(polyline({{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
    Probe provider(alignment, nullptr, true);
    auto journal = std::make_shared<Journal>();
    provider.setJournal(journal);
    // With no recorded change the tuple still exists, with no points and zero stations, and the
    // journal entry is written all the same.
    auto empty = provider.getDataPointsChanged();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::get<0>(*empty).empty());
    EXPECT_EQ(std::get<1>(*empty), 0);
    EXPECT_EQ(std::get<3>(*empty), 0);
    EXPECT_EQ(journalMessages(*journal), (std::vector<std::string>{"Data Points Changed - "}));

    using Change = DesignGeometryFeaturePropertyProvider::MarkupChange;
    provider.markupChanges = {
        Change{1, pointsToDom({Vec3(2, 0, 0), Vec3(10, 0, 0)}), 8},
        Change{2, pointsToDom({Vec3(10.005, 0, 0), Vec3(15, 0, 0)}), 5},
        Change{3, pointsToDom({Vec3(25, 0, 0), Vec3(28, 0, 0)}), 3},   // does not join: left out
        Change{4, pointsToDom({Vec3(1, 1, 1)}), 1},                       // one point: skipped
    };
    auto chained = provider.getDataPointsChanged();
    // Change 1 ends at x = 10 and change 2 starts at 10.005, a gap small enough to join, so the
    // shared point is kept once and three points remain. Change 3 starts at 25, 10 away from the
    // end of the chain at 15.
    EXPECT_EQ(std::get<0>(*chained).size(), 3u);
    EXPECT_NEAR(std::get<1>(*chained), 2, 1e-9);
    // The third value is a sum, not a projection: station 2 plus the recorded lengths 8 and 5
    // gives 15. Here it agrees with the station of the last point, because the markups lie on the
    // alignment without a real gap.
    EXPECT_NEAR(std::get<2>(*chained), 2 + 8 + 5, 1e-9);
    EXPECT_NEAR(std::get<3>(*chained), 15, 1e-9);

    // A provider that knows no start station passes its NaN on instead of failing.
    struct NoStation : Probe {
        using Probe::Probe;
        double getStartStation() override { return kNaN; }
    } noStation(alignment, nullptr, true);
    // The points lie 1 beside the alignment, so the stations fall back on the start station. That
    // is NaN here, and every sum built on it is NaN too.
    noStation.markupChanges = {Change{1, pointsToDom({Vec3(2, 1, 0), Vec3(10, 1, 0)}), 8}};
    auto unknown = noStation.getDataPointsChanged();
    EXPECT_TRUE(std::isnan(std::get<1>(*unknown)));
    EXPECT_TRUE(std::isnan(std::get<3>(*unknown)));

    // Off the alignment by more than 1e-4: the start station and the alignment's length.
    provider.markupChanges = {Change{1, pointsToDom({Vec3(2, 1, 0), Vec3(10, 1, 0)}), 8}};
    auto off = provider.getDataPointsChanged();
    // The points can't be placed, so the first station is the start station 0. The third value is
    // 0 plus the recorded length 8, and the last is the full 30 of the alignment, not the end of
    // the markup.
    EXPECT_EQ(std::get<1>(*off), 0.0);
    EXPECT_EQ(std::get<2>(*off), 8.0);
    EXPECT_NEAR(std::get<3>(*off), 30, 1e-9);
}

// A grip's id is built from the curves on both sides of it, so the set of ids shows exactly which
// joints and ends received one.
TEST_F(ProviderTest, GripsAtJointsAndEnds) {
    struct Case {
        const char* what;
        HAlignment alignment;
        std::vector<std::string> keys;  // "a - b" with curve indexes, "" for none
    };
    // An index of -1 leaves that side empty: " - a" is the grip at the start of curve a, and "a -
    // " the grip at its end.
    const auto key = [](const HAlignment& a, int before, int after) {
        return (before < 0 ? "" : guidAt(a, before)) + " - " + (after < 0 ? "" : guidAt(a, after));
    };
    HAlignment one = polyline({{0, 0}, {10, 0}});
    HAlignment three = polyline({{0, 0}, {10, 0}, {10, 10}, {20, 10}});
    HAlignment closed = polyline({{0, 0}, {10, 0}, {0, 10}, {0, 0}});
    HAlignment spiralJoint = dgtest::lineThenSpiral();
    // An open chain of n lines has n + 1 grips, as with 2 for one line and 4 for three. Closing
    // the chain replaces the two end grips by one joint from the last curve to the first, so the
    // triangle has 3. A spiral takes away the grips at both of its ends, which leaves the line's
    // start.
    const Case cases[] = {
        {"one line", one, {key(one, -1, 0), key(one, 0, -1)}},
        {"three lines", three, {key(three, -1, 0), key(three, 0, 1), key(three, 1, 2), key(three, 2, -1)}},
        {"closed triangle", closed, {key(closed, 0, 1), key(closed, 1, 2), key(closed, 2, 0)}},
        {"joint at a spiral", spiralJoint, {key(spiralJoint, -1, 0)}},
    };
    for (const Case& c : cases) {
        auto alignment = shared(c.alignment);
        Probe provider(alignment);
        PropertyListContainers containers = containersOf(provider);
        provider.updateAssetLayer(Dom(), containers);
        EXPECT_EQ(asSet(baseIds(lists(containers, "GripLevel"))), asSet(c.keys)) << c.what;
        // Comparing sets alone would hide a grip published twice under the same id, so the number
        // of lists is checked too.
        EXPECT_EQ(lists(containers, "GripLevel")->size(), c.keys.size()) << c.what;
    }
    // The start grip sits at the first path point, the end grip at the last.
    auto alignment = shared(one);
    Probe provider(alignment);
    PropertyListContainers containers = containersOf(provider);
    provider.updateAssetLayer(Dom(), containers);
    const auto start = listOf(lists(containers, "GripLevel"), key(one, -1, 0));
    ASSERT_TRUE(start);
    // A side without a neighbour holds an empty text, so readers can fetch the property without
    // first asking whether it exists.
    EXPECT_EQ(start->getPropertyValue("_prevElemId").asString(), "");
    EXPECT_EQ(start->getPropertyValue("_nextElemId").asString(), guidAt(one, 0));
    EXPECT_EQ(pointFromDom(start->getPropertyValue("_gripPoint")).x(), 0);
    EXPECT_TRUE(std::isnan(pointFromDom(start->getPropertyValue("_gripPoint")).z()));
    EXPECT_EQ(start->getPropertyValue("ElemType").asString(), "Grip");

    // Back-to-back arcs without live update: the joint between two arcs gets no grip.
    HAlignment arcs;
    arcs.addCurve(line(-10, 0, 0, 0));
    arcs.addCurve(RuxoAlignmentCDG::HArc(Point2d(0, 0), Point2d(1, 0), 50, 20, false));
    // The second arc is built from the end point and end direction of the first. The joint is
    // therefore tangent, and what decides about its grip is that two arcs meet, not a kink.
    HCurve firstArc = arcs.curves()[1];
    Point2d end, direction;
    firstArc.getEndPoint(end);
    firstArc.getTangent(1.0, direction);
    arcs.addCurve(RuxoAlignmentCDG::HArc(end, direction, 30, 20, true));
    auto arcAlignment = shared(arcs);
    Probe strict(arcAlignment);
    strict.backToBack = false;
    PropertyListContainers strictContainers = containersOf(strict);
    strict.updateAssetLayer(Dom(), strictContainers);
    // Every joint touches an arc that meets another arc: only the start grip stays.
    EXPECT_EQ(baseIds(lists(strictContainers, "GripLevel")), (std::vector<std::string>{key(arcs, -1, 0)}));
    // A mouse position state marks a live update, and during one the restriction doesn't apply:
    // the same alignment and containers now give all four grips.
    strict.setMouseEventState(Dom("MousePosition"));
    strict.updateAssetLayer(Dom(), strictContainers);
    EXPECT_EQ(asSet(baseIds(lists(strictContainers, "GripLevel"))),
              asSet({key(arcs, -1, 0), key(arcs, 0, 1), key(arcs, 1, 2), key(arcs, 2, -1)}));
}

// The alignment runs 100 along x, turns left on an arc of radius 50 and goes on along y. Extending
// both lines makes them meet at (150, 0), which is where the one PI grip must sit.
TEST_F(ProviderTest, PIGripsAndTheirHelperLines) {
    auto alignment = shared(lineArcLine());
    Probe provider(alignment);
    PropertyListContainers containers = containersOf(provider);
    provider.updateAssetLayer(Dom(), containers);
    const PropertyListVectorPtr piGrips = lists(containers, "PIGripLevel");
    ASSERT_EQ(piGrips->size(), 1u);
    const auto grip = piGrips->front();
    const std::string arc = guidAt(alignment->hAlignment, 1);
    // The PI grip takes the id of the arc as its own, and the group holds the same single id
    // because no spirals belong to this PI.
    EXPECT_EQ(baseIdOf(*grip), arc);
    EXPECT_EQ(grip->getPropertyValue("_groupElemIds"), texts({arc}));
    EXPECT_EQ(grip->getPropertyValue("ElemType").asString(), "PIGrip");
    const Vec3 pi = pointFromDom(grip->getPropertyValue("_piGrip"));
    EXPECT_NEAR(pi.x(), 150, 1e-9);
    EXPECT_NEAR(pi.y(), 0, 1e-9);
    EXPECT_TRUE(std::isnan(pi.z()));
    // Tangents of 50, the mid point 50 (sqrt 2 - 1) from the PI: both factors h / 50 with
    // h = |m| / cos 45 degrees.
    const Dom& helpers = grip->getPropertyValue("_piGripHelperLines");
    ASSERT_EQ(helpers.size(), 2u);
    const double factor = 50 * (std::sqrt(2.0) - 1) / std::cos(M_PI / 4) / 50;
    // The arc's mid point is 50 * 0.4142 = 20.71 from the PI. Divided by cos 45 degrees this is
    // 29.29, and over the tangent of 50 the factor is 0.5858. The first helper line therefore
    // starts at x = 150 - 29.29 = 120.71, and the second ends at y = 29.29. Both have the PI as
    // their other end.
    const Vec3 towardsStart = pointFromDom(helpers[0][0]);
    EXPECT_NEAR(towardsStart.x(), 150 - 50 * factor, 1e-9);
    EXPECT_EQ(pointFromDom(helpers[0][1]).x(), pi.x());
    const Vec3 towardsEnd = pointFromDom(helpers[1][1]);
    EXPECT_NEAR(towardsEnd.y(), 50 * factor, 1e-9);

    // A half circle: no PI point, so the grip sits at the origin without helper lines or ids.
    HAlignment uTurn;
    uTurn.addCurve(line(0, 0, 10, 0));
    uTurn.addCurve(RuxoAlignmentCDG::HArc(Point2d(10, 0), Point2d(1, 0), 10, 10 * M_PI, false));
    uTurn.addCurve(line(10, 20, 0, 20));
    auto uAlignment = shared(uTurn);
    Probe uProvider(uAlignment);
    auto piLists = std::make_shared<PropertyListVector>();
    // Calls the grip step directly for each PI the alignment reports. After a half turn the two
    // lines are parallel and never meet, so there is no point to compute. A list is still
    // published, with an empty id and an empty group, and readers must cope with both.
    for (const auto& p : uAlignment->hAlignment.getHPIs()) uProvider.addOrUpdatePIGrip(p, piLists, false);
    ASSERT_EQ(piLists->size(), 1u);
    EXPECT_EQ(pointFromDom((*piLists)[0]->getPropertyValue("_piGrip")), Vec3(0, 0, 0));
    EXPECT_EQ((*piLists)[0]->getPropertyValue("_piGripHelperLines").size(), 0u);
    EXPECT_EQ(baseIdOf(*(*piLists)[0]), "");
    EXPECT_EQ((*piLists)[0]->getPropertyValue("_groupElemIds").size(), 0u);

    // A PI of a curve whose editing is off gets no grip.
    Probe locked(alignment);
    // Locking a curve takes away its PI grip and its mid-markup grip, but the markup itself stays:
    // all three are still published.
    locked.lockedCurves = {arc};
    PropertyListContainers lockedContainers = containersOf(locked);
    locked.updateAssetLayer(Dom(), lockedContainers);
    EXPECT_TRUE(lists(lockedContainers, "PIGripLevel")->empty());
    EXPECT_TRUE(lists(lockedContainers, "MarkupGripLevel")->empty());
    EXPECT_EQ(lists(lockedContainers, "MarkupLevel")->size(), 3u);
}

// The asset level holds four lists in a fixed order, and the code below picks them by index. NaN
// in x means that a label or line is not to be shown; the property is there in either case.
TEST_F(ProviderTest, AssetListsOfTheAlignment) {
    struct Case {
        const char* what;
        HAlignment alignment;
        bool areaLabel;
        bool closeLine;
    };
    HAlignment closed = polyline({{0, 0}, {10, 0}, {0, 10}, {0, 0}});
    HAlignment clockwise = polyline({{0, 0}, {0, 10}, {10, 0}});
    HAlignment single = polyline({{0, 0}, {10, 0}});
    HAlignment arc;
    arc.addCurve(RuxoAlignmentCDG::HArc(Point2d(0, 0), Point2d(1, 0), 50, 40, false));
    // The close line appears where an open outline has a gap to close: not for the closed triangle
    // and not for a single line, which encloses nothing. The area label also needs an area, and
    // the clockwise outline gets none although it has a close line.
    const Case cases[] = {
        {"line-arc-line", lineArcLine(), true, true},
        {"closed", closed, true, false},
        {"clockwise outline", clockwise, false, true},
        {"single line", single, false, false},
        {"single arc", arc, true, true},
    };
    for (const Case& c : cases) {
        auto alignment = shared(c.alignment);
        Probe provider(alignment);
        PropertyListContainers containers = containersOf(provider);
        provider.updateAssetLayer(Dom(), containers);
        const PropertyListVectorPtr assets = lists(containers, "AssetLevel");
        ASSERT_EQ(elemTypes(assets), (std::vector<std::string>{"Area", "Total length", "StatusLine", "CloseLine"}))
            << c.what;
        const Dom& area = (*assets)[0]->getPropertyValue("_dataPoints");
        EXPECT_EQ(std::isnan(pointFromDom(area[0]).x()), !c.areaLabel) << c.what;
        EXPECT_TRUE(std::isnan(pointFromDom(area[0]).z())) << c.what;
        EXPECT_NEAR((*assets)[0]->getPropertyValue("_area").asDouble(), closedArea2D(c.alignment), 1e-9) << c.what;
        const Dom& close = (*assets)[3]->getPropertyValue("_closeLine");
        ASSERT_EQ(close.size(), 2u);
        EXPECT_EQ(!std::isnan(pointFromDom(close[0]).x()), c.closeLine) << c.what;
        EXPECT_EQ((*assets)[2]->getPropertyValue("_statusLine").asString(), "10.0");
        EXPECT_NEAR((*assets)[1]->getPropertyValue("_totalLength").asDouble(), c.alignment.getLength(), 1e-9);
        // A second pass updates the same four lists.
        const auto before = *assets;
        provider.updateAssetLayer(Dom(), containers);
        // The vectors hold pointers, so equality means that the very same list objects are still
        // in place. Bindings made to their properties after the first pass therefore keep working.
        EXPECT_EQ(*assets, before) << c.what;
    }
    // The total-length anchor: the start when the first curve was added, else the end.
    auto alignment = shared(lineArcLine());
    Probe provider(alignment);
    PropertyListContainers containers = containersOf(provider);
    provider.updateAssetLayer(Dom(), containers);
    const auto lengthList = (*lists(containers, "AssetLevel"))[1];
    EXPECT_NEAR(pointFromDom(lengthList->getPropertyValue("_dataPoints")[0]).y(), 150, 1e-9);
    // changeInfo takes the added, modified and deleted ids in that order. Naming the first curve
    // as added moves the anchor to the start at y = 0; naming the last one moves it back to the
    // end at y = 150.
    provider.updateAssetLayer(changeInfo({guidAt(alignment->hAlignment, 0)}, {}, {}), containers);
    EXPECT_NEAR(pointFromDom(lengthList->getPropertyValue("_dataPoints")[0]).y(), 0, 1e-9);
    provider.updateAssetLayer(changeInfo({guidAt(alignment->hAlignment, 2)}, {}, {}), containers);
    EXPECT_NEAR(pointFromDom(lengthList->getPropertyValue("_dataPoints")[0]).y(), 150, 1e-9);
}

// Runs one set of containers through a chain of edits: a full pass, a changed curve, a deletion,
// an addition and a complete replacement. Each step starts from the lists the step before it left,
// so the steps can't be reordered.
TEST_F(ProviderTest, MarkupPassesRepublishOnlyWhatChanged) {
    auto alignment = shared(lineArcLine());
    Probe provider(alignment);
    auto journal = std::make_shared<Journal>();
    provider.setJournal(journal);
    PropertyListContainers containers = containersOf(provider);
    provider.updateAssetLayer(Dom(), containers);
    // This is a reference to the live alignment, so it shows every later edit. The ids are copied
    // into strings because they are still needed after their curves have been removed.
    const HAlignment& shape = alignment->hAlignment;
    const std::string a = guidAt(shape, 0), b = guidAt(shape, 1), c = guidAt(shape, 2);
    EXPECT_EQ(elemTypes(lists(containers, "MarkupLevel")),
              (std::vector<std::string>{"Line_Markup", "Arc_Markup", "Line_Markup"}));
    // Only the arc has a mid-markup grip.
    EXPECT_EQ(baseIds(lists(containers, "MarkupGripLevel")), (std::vector<std::string>{b}));
    EXPECT_EQ(asSet(baseIds(lists(containers, "GripLevel"))),
              asSet({" - " + a, a + " - " + b, b + " - " + c, c + " - "}));
    // A full pass again updates the same lists.
    std::map<std::string, PropertyListVector> before;
    // Copies the pointers, not the contents, so the comparison after the second pass asks whether
    // each list object was kept, in the same order.
    for (const char* name : kLevels) before[name] = *lists(containers, name);
    provider.updateAssetLayer(Dom(), containers);
    for (const char* name : kLevels) EXPECT_EQ(*lists(containers, name), before[name]) << name;

    // A change naming one curve republishes it alone (its markup and the grips at its ends).
    HCurve moved(RuxoAlignmentCDG::HLine(Point2d(150, 50), Point2d(150, 160), c));
    // The new line carries the id of the curve it stands in for, which is how replaceCurve finds
    // its target; 0 means success. It runs from y = 50 to y = 160, which gives the length 110
    // expected below.
    ASSERT_EQ(alignment->hAlignment.replaceCurve(moved), 0);
    journal->root = Dom();
    provider.updateAssetLayer(changeInfo({}, {c}, {}), containers);
    const auto markupC = listOf(lists(containers, "MarkupLevel"), c);
    EXPECT_NEAR(markupC->getPropertyValue("_markuplength").asDouble(), 110, 1e-9);
    // The other two markups must not have picked up the new length, which would happen if the
    // values of one curve were written into another's list.
    for (const auto& list : *lists(containers, "MarkupLevel")) {
        if (baseIdOf(*list) == c) continue;
        EXPECT_NE(list->getPropertyValue("_markuplength").asDouble(), 110);
    }
    const auto endGrip = listOf(lists(containers, "GripLevel"), c + " - ");
    EXPECT_NEAR(pointFromDom(endGrip->getPropertyValue("_gripPoint")).y(), 160, 1e-9);

    // Deleting the last curve: its lists go, the new end grip comes, every other element is
    // republished.
    HAlignment shorter;
    shorter.addCurve(shape.curves()[0]);
    shorter.addCurve(shape.curves()[1]);
    // The copy is built from the live curves first and assigned afterwards, since the assignment
    // also changes what the reference above shows.
    alignment->hAlignment = shorter;
    // The former joint between b and c is now the end of b. Its id changes from "b - c" to "b - ",
    // so this is a new grip and not an update of the old one.
    provider.updateAssetLayer(changeInfo({}, {}, {c}), containers);
    EXPECT_EQ(baseIds(lists(containers, "MarkupLevel")), (std::vector<std::string>{a, b}));
    EXPECT_EQ(asSet(baseIds(lists(containers, "GripLevel"))), asSet({" - " + a, a + " - " + b, b + " - "}));

    // Adding a curve at the end: the old end grip gives way to the new joint.
    HCurve last;
    alignment->hAlignment.getLastConnectedCurve(last);
    const HCurve added = line(last.getEndPoint().x(), last.getEndPoint().y(), 150, 200);
    // The new line starts where the arc ends, so it joins the chain; its id is then reported as
    // added.
    ASSERT_EQ(alignment->hAlignment.addCurve(added), 0);
    provider.updateAssetLayer(changeInfo({added.getGuid()}, {}, {}), containers);
    EXPECT_EQ(asSet(baseIds(lists(containers, "GripLevel"))),
              asSet({" - " + a, a + " - " + b, b + " - " + added.getGuid(), added.getGuid() + " - "}));

    // Deleting the arc takes its mid-markup grip and its PI grip along.
    HAlignment lines = polyline({{0, 0}, {100, 0}});
    alignment->hAlignment = lines;
    // Everything known so far is named as deleted and one new line as added. Grips that hang on
    // the arc have to go by its id, since the arc is no longer in the alignment to be asked.
    provider.updateAssetLayer(changeInfo({guidAt(lines, 0)}, {}, {a, b, added.getGuid()}), containers);
    EXPECT_TRUE(lists(containers, "MarkupGripLevel")->empty());
    EXPECT_TRUE(lists(containers, "PIGripLevel")->empty());
    EXPECT_EQ(baseIds(lists(containers, "MarkupLevel")), (std::vector<std::string>{guidAt(lines, 0)}));
}

// The curve changes its kind but keeps its id, and is reported as modified, not as deleted and
// added. The pass must therefore look at the present kind of the curve to decide whether the grip
// is needed.
TEST_F(ProviderTest, ALineTurnedArcGetsAMidMarkupGrip) {
    HAlignment straight;
    straight.addCurve(line(0, 0, 10, 0));
    auto alignment = shared(straight);
    Probe provider(alignment);
    PropertyListContainers containers = containersOf(provider);
    provider.updateAssetLayer(Dom(), containers);
    EXPECT_TRUE(lists(containers, "MarkupGripLevel")->empty());
    const std::string id = guidAt(straight, 0);
    HAlignment bent;
    bent.addCurve(RuxoAlignmentCDG::HArc(RuxoAlignmentCDG::RuxoArc(Point2d(0, 0), Point2d(1, 0), 40, 10, false), id));
    alignment->hAlignment = bent;
    provider.updateAssetLayer(changeInfo({}, {id}, {}), containers);
    EXPECT_EQ(baseIds(lists(containers, "MarkupGripLevel")), (std::vector<std::string>{id}));
    EXPECT_EQ(lists(containers, "MarkupLevel")->front()->getPropertyValue("_type").asInt(), 2);
    // Back to a line: the grip goes.
    alignment->hAlignment = straight;
    // The grip from the pass before is still in the container, so leaving it unpublished is not
    // enough; the pass has to remove it.
    provider.updateAssetLayer(changeInfo({}, {id}, {}), containers);
    EXPECT_TRUE(lists(containers, "MarkupGripLevel")->empty());
}

// Contextual lists belong to the selected elements. The same vector goes through several
// selections, so each pass must both add the lists that are new and drop those no longer selected.
TEST_F(ProviderTest, ContextualElementLists) {
    auto alignment = shared(polyline({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}}));
    RuxoAlignmentCDG::HAlignment other;
    other.addCurve(line(-100, 20, 100, 20));
    auto cdgs = std::make_shared<std::vector<std::shared_ptr<CdgInfo>>>();
    // The entry holds the address of the other alignment, not a copy. That alignment is declared
    // before the provider and so outlives it.
    cdgs->push_back(std::make_shared<CdgInfo>(CdgInfo{&other, nullptr}));
    Probe provider(alignment, cdgs);
    auto contextual = std::make_shared<PropertyListVector>();
    const HAlignment& shape = alignment->hAlignment;
    const auto id = [&](int i) { return GetElemIdDom(guidAt(shape, i)); };

    provider.updateContextualElementLayer({id(1)}, contextual);
    ASSERT_EQ(contextual->size(), 1u);
    EXPECT_EQ(contextual->front()->getPropertyValue("ElemType").asString(), "Line");
    // The cross path is published for a single selected element; the second alignment at y = 20 is
    // what it can run to.
    EXPECT_TRUE(contextual->front()->getProperty("_xAssetPath"));
    EXPECT_EQ(contextual->front()->getPropertyValue("_dataPoints").size(), 2u);

    // Elements 1 and 3: both show the start clue (an unselected element between); no cross path.
    provider.updateContextualElementLayer({id(1), id(3)}, contextual);
    ASSERT_EQ(contextual->size(), 2u);
    for (const auto& list : *contextual) {
        EXPECT_TRUE(list->getProperty("_typeOfClueAtStartDom")) << baseIdOf(*list);
    }
    // Checked on element 3 because its list was made by this pass. The list of element 1 dates
    // from the single selection above, where a cross path was published.
    EXPECT_FALSE(listOf(contextual, guidAt(shape, 3))->getProperty("_xAssetPath"));
    auto adjacent = std::make_shared<PropertyListVector>();
    provider.updateContextualElementLayer({id(2), id(3)}, adjacent);
    // Elements 2 and 3 share a joint, so only the first of them shows the clue at its start.
    EXPECT_TRUE(listOf(adjacent, guidAt(shape, 2))->getProperty("_typeOfClueAtStartDom"));
    EXPECT_FALSE(listOf(adjacent, guidAt(shape, 3))->getProperty("_typeOfClueAtStartDom"));

    // A drag leaves the cross path out even for one element.
    auto dragged = std::make_shared<PropertyListVector>();
    provider.setMouseEventState(Dom("MousePosition"));
    provider.updateContextualElementLayer({id(2)}, dragged);
    EXPECT_FALSE(dragged->front()->getProperty("_xAssetPath"));
    // The state stays on the provider until it is changed, so the drag is ended here before the
    // next passes.
    provider.setMouseEventState(Dom());

    // A change record: the deleted curve's list goes, added and modified ones come.
    Dom record = changeInfo({}, {guidAt(shape, 4)}, {guidAt(shape, 1)});
    // The vector held elements 1 and 3. The record deletes 1 and modifies 4, which had no list yet
    // and gets one; 3 is not named and stays, leaving 3 and 4.
    provider.updateContextualElementLayer({record}, contextual);
    EXPECT_EQ(asSet(baseIds(contextual)), asSet({guidAt(shape, 3), guidAt(shape, 4)}));

    // Bad ids: non-objects, unknown guids and empty selections publish nothing and keep running.
    auto junk = std::make_shared<PropertyListVector>();
    provider.updateContextualElementLayer({Dom(5), Dom("x"), GetElemIdDom("unknown")}, junk);
    provider.updateContextualElementLayer({}, junk);
    provider.updateContextualElementLayer({Dom::Object()}, junk);
    EXPECT_TRUE(junk->empty());
    PropertyListVectorPtr nothing;
    // With a null vector there is nowhere to publish; the pass must return without creating one.
    provider.updateContextualElementLayer({id(1)}, nothing);
}

// The members of a contextual list depend on the kind of element, so a change of kind can't be
// handled by updating the old list: members of the old kind would stay behind in it.
TEST_F(ProviderTest, ContextualListsFollowTheElementKind) {
    // A line that becomes an arc gets a new "Arc" list in place of its "Line" list.
    HAlignment straight;
    straight.addCurve(line(0, 0, 10, 0));
    auto alignment = shared(straight);
    Probe provider(alignment);
    auto contextual = std::make_shared<PropertyListVector>();
    const std::string id = guidAt(straight, 0);
    provider.updateContextualElementLayer({GetElemIdDom(id)}, contextual);
    const auto lineList = contextual->front();
    HAlignment bent;
    bent.addCurve(RuxoAlignmentCDG::HArc(RuxoAlignmentCDG::RuxoArc(Point2d(0, 0), Point2d(1, 0), 40, 10, false), id));
    alignment->hAlignment = bent;
    provider.updateContextualElementLayer({changeInfo({}, {id}, {})}, contextual);
    ASSERT_EQ(contextual->size(), 1u);
    // A different object, so whoever holds the old line list no longer sees updates and has to
    // fetch the new one.
    EXPECT_NE(contextual->front(), lineList);
    EXPECT_EQ(contextual->front()->getPropertyValue("ElemType").asString(), "Arc");
    // The length belonged to the line list; that it is gone shows the arc list was built from
    // scratch.
    EXPECT_FALSE(contextual->front()->getProperty("_length"));

    // Spirals are named by their arc neighbours: an arc on each side gives "C<Spiral>C", an end
    // of the alignment none.
    HAlignment compound;
    compound.addCurve(RuxoAlignmentCDG::HArc(Point2d(0, 0), Point2d(1, 0), 100, 30, false));
    // Reads the end point and end direction of the last curve and lets the caller build the next
    // one from them, so the chain stays joined and tangent. An assertion in here leaves only the
    // lambda, not the test.
    const auto append = [&](auto make) {
        HCurve lastCurve;
        compound.getLastConnectedCurve(lastCurve);
        Point2d at, heading;
        lastCurve.getEndPoint(at);
        lastCurve.getTangent(1.0, heading);
        ASSERT_EQ(compound.addCurve(make(at, heading)), 0);
    };
    append([](Point2d at, Point2d heading) { return HCurve(RuxoAlignmentCDG::HSpiral(at, heading, 100, 50, 20, false)); });
    append([](Point2d at, Point2d heading) { return HCurve(RuxoAlignmentCDG::HArc(at, heading, 50, 20, false)); });
    append([](Point2d at, Point2d heading) { return HCurve(RuxoAlignmentCDG::HSpiral(at, heading, 50, dgtest::kInf, 20, false)); });
    auto compoundAlignment = shared(compound);
    Probe compoundProvider(compoundAlignment);
    auto spirals = std::make_shared<PropertyListVector>();
    // Index 1 lies between the arcs of radius 100 and 50 and so has an arc on both sides. Index 3
    // follows the second arc and ends the alignment, so its name has the leading C only.
    compoundProvider.updateContextualElementLayer({GetElemIdDom(guidAt(compound, 1)), GetElemIdDom(guidAt(compound, 3))},
                                                  spirals);
    EXPECT_EQ(elemTypes(spirals), (std::vector<std::string>{"C<Spiral>C", "C<Spiral>"}));
    EXPECT_TRUE(spirals->front()->getProperty("_aValue"));
}

TEST_F(ProviderTest, ContextualPassesTakeTheElementsOwnListsFirst) {
    // The PI-distance sub-provider's lists share the contextual vector and the curves' ids; a
    // curve that changes kind, or goes, takes its own list, not theirs.
    HAlignment straight;
    straight.addCurve(line(0, 0, 10, 0));
    const std::string id = guidAt(straight, 0);
    auto alignment = shared(straight);
    Probe provider(alignment);
    auto contextual = std::make_shared<PropertyListVector>();
    provider.updateContextualElementLayer({GetElemIdDom(id)}, contextual);
    auto distance = freshList();
    // Built by hand with the same element id but without an "ElemType". It is put at the front, so
    // a search by id alone would reach it before the element's own list.
    distance->addProperty("_elemId", GetElemIdDom(id), 3);
    distance->addProperty("_piDistance", Dom(10.0), 3);
    contextual->insert(contextual->begin(), distance);
    ASSERT_EQ(contextual->size(), 2u);
    HAlignment bent;
    bent.addCurve(RuxoAlignmentCDG::HArc(RuxoAlignmentCDG::RuxoArc(Point2d(0, 0), Point2d(1, 0), 40, 10, false), id));
    alignment->hAlignment = bent;
    // Only the second list is replaced. The distance list keeps its place at the front, and the
    // new arc list is appended behind it.
    provider.updateContextualElementLayer({changeInfo({}, {id}, {})}, contextual);
    ASSERT_EQ(contextual->size(), 2u);
    EXPECT_EQ(contextual->front(), distance);
    EXPECT_EQ(contextual->back()->getPropertyValue("ElemType").asString(), "Arc");
    // The curve is gone from the alignment, so its list has to be found from the deleted id in the
    // record; the list of the other owner stays even though its id matches.
    alignment->hAlignment = HAlignment();
    provider.updateContextualElementLayer({changeInfo({}, {}, {id})}, contextual);
    ASSERT_EQ(contextual->size(), 1u);
    EXPECT_EQ(contextual->front(), distance);
}

// The chain is line, spiral, arc, spiral, line with indexes 0 to 4. The three middle curves form
// one PI, so picking any one of them should stand for the whole group.
TEST_F(ProviderTest, GripSelectionWidensToThePIGroup) {
    HAlignment compound;
    compound.addCurve(line(-50, 0, 0, 0));
    const auto append = [&](auto make) {
        HCurve lastCurve;
        compound.getLastConnectedCurve(lastCurve);
        Point2d at, heading;
        lastCurve.getEndPoint(at);
        lastCurve.getTangent(1.0, heading);
        ASSERT_EQ(compound.addCurve(make(at, heading)), 0);
    };
    append([](Point2d at, Point2d h) { return HCurve(RuxoAlignmentCDG::HSpiral(at, h, dgtest::kInf, 100, 20, false)); });
    append([](Point2d at, Point2d h) { return HCurve(RuxoAlignmentCDG::HArc(at, h, 100, 30, false)); });
    append([](Point2d at, Point2d h) { return HCurve(RuxoAlignmentCDG::HSpiral(at, h, 100, dgtest::kInf, 20, false)); });
    append([](Point2d at, Point2d h) { return HCurve(RuxoAlignmentCDG::HLine(at, at + 50 * h)); });
    auto alignment = shared(compound);
    Probe provider(alignment);
    // Builds the selection message the way a host sends it. The ids are moved in, and the type
    // text and the feature id decide below whether the selection may be widened.
    const auto event = [](const std::string& type, std::vector<std::string> ids, kiv::ClassFeatureID cfid) {
        kiv::SelectionInfo info;
        info.typeString = type;
        info.elemIds = std::move(ids);
        info.cfid = cfid;
        Dom dom = Dom::Object();
        dom["ContextMenu_SelectionInfo"] = info.toDom();
        return dom;
    };
    const kiv::ClassFeatureID valid(1, 2);
    Dom picked = event("element", {guidAt(compound, 2)}, valid);
    // The message is edited in place. The single arc, index 2, becomes 1, 2, 3 in the order of the
    // chain, not with the picked element first.
    provider.gripSelectionChange(picked);
    EXPECT_EQ(picked["ContextMenu_SelectionInfo"]["_elemIds"],
              texts({guidAt(compound, 1), guidAt(compound, 2), guidAt(compound, 3)}));
    struct Case {
        const char* what;
        Dom event;
    };
    // Widening needs everything at once: an element selection, exactly one id, a valid feature,
    // and a curve that belongs to a PI. Each row breaks one of these conditions, or has no usable
    // selection at all.
    const Case unchanged[] = {
        {"a line on no PI", event("element", {guidAt(compound, 0)}, valid)},
        {"two elements", event("element", {guidAt(compound, 1), guidAt(compound, 2)}, valid)},
        {"a grip", event("grip", {guidAt(compound, 2)}, valid)},
        {"no feature", event("element", {guidAt(compound, 2)}, kiv::ClassFeatureID())},
        {"no selection", Dom::Object()},
        {"not an object", Dom(3)},
    };
    for (const Case& c : unchanged) {
        // Works on a copy, because the call may edit its argument and the original is needed for
        // the comparison.
        Dom copy = c.event;
        provider.gripSelectionChange(copy);
        EXPECT_EQ(copy["ContextMenu_SelectionInfo"]["_elemIds"], c.event["ContextMenu_SelectionInfo"]["_elemIds"])
            << c.what;
    }
}

TEST_F(ProviderTest, CustomBindingHandlersOwnTheEditingActions) {
    auto alignment = shared(lineArcLine());
    DesignGeometryFeaturePropertyProvider provider(alignment, nullptr, {}, nullptr, false);
    std::shared_ptr<BindingHandlerMap> handlers;
    // The map pointer is null on entry, and the call creates the map; a map that is already there
    // is added to, as the last part shows.
    provider.getCustomBindingHandlers(handlers);
    ASSERT_TRUE(handlers);
    for (const char* name : {"_gripPoint", "_piGrip", "_markupDataPoints", "_midMarkupPt", "_aValue"}) {
        ASSERT_EQ((*handlers)[name].size(), 1u) << name;
        // The handlers are stored under their general base, so the cast checks that each one can
        // carry an action. The constraint read below travels with that action and keeps
        // neighbouring curves connected during an edit.
        auto* handler = dynamic_cast<FeaturePropertyActionBindingHandlerBaseAbstract*>((*handlers)[name][0].get());
        ASSERT_TRUE(handler) << name;
        const auto constraint = handler->getActionProperty("ContinuityConstraint");
        ASSERT_TRUE(constraint) << name;
        EXPECT_EQ(constraint->getValue().ToJson(), R"({"KeepConnected":true})") << name;
    }
    EXPECT_TRUE(dynamic_cast<GeometryPointActionBindingHandler*>((*handlers)["_gripPoint"][0].get()));
    // Two properties of the same curve get separate handlers, so the state of one edit isn't
    // shared with the other.
    EXPECT_NE((*handlers)["_midMarkupPt"][0], (*handlers)["_aValue"][0]);
    // A map that has a handler keeps it first.
    auto existing = std::make_shared<BindingHandlerMap>();
    const auto old = std::make_shared<FeaturePropertyBindingHandlerBase>(eHandlerTypeAnno, ePropertyLevelElement);
    (*existing)["_aValue"].push_back(old);
    provider.getCustomBindingHandlers(existing);
    // The provider's handler is placed behind the one that was there, so the existing handler
    // keeps its turn before it.
    ASSERT_EQ((*existing)["_aValue"].size(), 2u);
    EXPECT_EQ((*existing)["_aValue"][0], old);
}

TEST_F(ProviderTest, MalformedAlignmentsPublishWithoutFailing) {
    // Empty, one curve, closed, spirals at both ends: every pass runs; an empty alignment
    // publishes only the asset lists.
    HAlignment spirals;
    spirals.addCurve(RuxoAlignmentCDG::HSpiral(Point2d(0, 0), Point2d(1, 0), dgtest::kInf, 100, 20, false));
    HCurve first = spirals.curves()[0];
    Point2d at, heading;
    first.getEndPoint(at);
    first.getTangent(1.0, heading);
    // The second spiral starts at the end point and direction of the first, which gives a tangent
    // joint at radius 100 with no arc between them.
    spirals.addCurve(RuxoAlignmentCDG::HSpiral(at, heading, 100, dgtest::kInf, 20, false));
    const HAlignment shapes[] = {HAlignment(), polyline({{0, 0}, {1, 0}}), polyline({{0, 0}, {5, 0}, {0, 5}, {0, 0}}),
                                 spirals};
    for (const HAlignment& shape : shapes) {
        auto alignment = shared(shape);
        // The creation provider is used because it has both built-in sub-providers, so their code
        // runs on these shapes as well.
        DesignGeometryCreationFeaturePropertyProvider provider(alignment, nullptr, {}, nullptr, true);
        PropertyListContainers containers = containersOf(provider);
        provider.updateAssetLayer(Dom(), containers);
        // None of the three ids exists in the alignment. Such a record must neither add lists nor
        // remove the ones published by the full pass.
        provider.updateAssetLayer(changeInfo({"x"}, {"y"}, {"z"}), containers);
        std::vector<Dom> ids;
        for (const auto& curve : shape.curves()) ids.push_back(GetElemIdDom(curve.getGuid()));
        // An empty alignment has no ids to offer, so an unknown one takes their place and the pass
        // still has something to look up.
        provider.updateContextualElementLayer(ids.empty() ? std::vector<Dom>{GetElemIdDom("x")} : ids,
                                              containers["ContextualElementLevel"].second);
        provider.getDataPointsChanged();
        EXPECT_EQ(lists(containers, "AssetLevel")->size(), 4u);
        // One markup per curve, so the empty alignment has none, while its four asset lists are
        // there as always.
        EXPECT_EQ(lists(containers, "MarkupLevel")->size(), shape.getCurveCount());
    }
    // No alignment at all.
    DesignGeometryFeaturePropertyProvider orphan(nullptr, nullptr, {}, nullptr, false);
    // A null alignment is a different case from an empty one: here not even the asset lists are
    // published. The containers are still set up, since that step needs no curves.
    PropertyListContainers containers = containersOf(orphan);
    orphan.updateAssetLayer(Dom(), containers);
    orphan.updateContextualElementLayer({GetElemIdDom("x")}, containers["ContextualElementLevel"].second);
    Dom selection = Dom::Object();
    // The selection has no entry for the context menu, and there is no alignment to look in; the
    // call has to return without touching either.
    orphan.gripSelectionChange(selection);
    EXPECT_TRUE(lists(containers, "AssetLevel")->empty());
}
