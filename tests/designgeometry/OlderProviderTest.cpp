// The older design-geometry provider: its containers, the asset pass (area label, markups, grips
// at the ends and joints), the contextual pass with the older element records, the markup points
// that an edit moved, and the journal.
#include "FeaturePropertyProviders/DesignGeometryFeaturePropertyProvider_OBSOLETE.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "OlderDrawToolSupport.h"
#include "Quv_Platform/FeatureToggles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace oldertest;
using namespace kiv::DesignGeometry;
namespace Keys = FeaturePropertyKeys;
using Element = std::unique_ptr<kiv::DesignGeomElement>;

// Checks what the provider writes into its property lists for a small definition of a line, an arc
// and a second line. The containers have to be initialised first, with a flag that asks for grips;
// each asset pass then fills or updates the area, markup and grip lists in them, while the
// contextual pass works on a list that the test hands over. The test of moved markup points
// switches recording on through the last constructor argument and runs several passes on one
// provider, because a change shows only against the points of an earlier pass.
constexpr double kPi = 3.141592653589793;

// The feature toggles are one shared instance, so TearDown resets them to keep a test from
// affecting the next. googletest builds a new fixture for each test, which gives each one empty
// containers.
class OlderProvider : public ::testing::Test {
protected:
    void SetUp() override { kiv::FeatureToggles::instance().setEnabled("CDG", 0, true); }
    void TearDown() override { kiv::FeatureToggles::instance().reset(); }

    // Line (0,0)-(100,0), a left quarter arc of radius 50, line up 100: three open elements.
    static std::shared_ptr<kiv::DesignGeometryDef> threeElements(bool closed = false) {
        // The calls have to run in this order, since the arc is attached to the line's id and the
        // open last line to the arc. A length of 25π at radius 50 is a quarter turn, so the arc
        // goes from (100, 0) to (150, 50) and ends heading up. The closed variant instead runs
        // from there straight back to (0, 0).
        auto definition = emptyDefinition();
        Element line, arc, up;
        definition->addLineByTwoPoints(V3(0, 0, 0), V3(100, 0, 0), line);
        definition->addCurveByPrevIdRadiusAndLength(line->getGeomElementId(), 50, 25 * kPi, false, arc);
        if (closed) {
            definition->addLineByTwoPoints(V3(150, 50, 0), V3(0, 0, 0), up);
        } else {
            definition->addLineFromCurveAndPassThruPoint(*arc, V3(150, 150, 0), up);
        }
        return definition;
    }

    PropertyListContainers containers;
};

// at() throws on a missing list, which fails the test instead of reading past the end.
const kiv::Dom& value(const PropertyListVector& lists, std::size_t i, const char* name) {
    return lists.at(i)->getPropertyValue(name);
}

TEST_F(OlderProvider, WithoutTheMarkupToggleOnlyTheArea) {
    // Undoes the toggle that SetUp enabled; this is the one test that runs without it.
    kiv::FeatureToggles::instance().reset();
    DesignGeometryFeaturePropertyProvider_OBSOLETE provider(threeElements(), nullptr, false);
    provider.initializePropertyListContainer(containers, true);
    // The markup list is not even created, whereas the grip list, asked for by the flag, exists
    // further down but stays empty.
    EXPECT_FALSE(containers[Keys::MarkupLevel].second);
    EXPECT_EQ(containers[Keys::ContextualElementLevel].first, eContextualLayer);
    provider.updateAssetLayer(kiv::Dom(), containers);
    const PropertyListVector& assets = *containers[Keys::AssetLevel].second;
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(value(assets, 0, "ElemType").asString(), "Area");
    EXPECT_TRUE(assets[1]->getProperties().empty());
    EXPECT_TRUE(containers[Keys::GripLevel].second->empty());

    DesignGeometryFeaturePropertyProvider_OBSOLETE noGrips(threeElements(), nullptr, false);
    PropertyListContainers plain;
    noGrips.initializePropertyListContainer(plain, false);
    // Without the grip flag the pointer itself is null, so code that uses the containers has to
    // check it before looking for an empty list.
    EXPECT_FALSE(plain[Keys::GripLevel].second);
}

TEST_F(OlderProvider, AreaLabelAlternatesAroundTheBoxCentre) {
    DesignGeometryFeaturePropertyProvider_OBSOLETE provider(threeElements(), nullptr, false);
    provider.initializePropertyListContainer(containers, false);
    provider.updateAssetLayer(kiv::Dom(), containers);
    // Reads the container afresh on each call and returns a plain number, so the first value
    // survives the second pass over the same list.
    const auto labelX = [&] { return value(*containers[Keys::AssetLevel].second, 0, "_dataPoints")[0][0].asDouble(0); };
    const double first = labelX();
    provider.updateAssetLayer(kiv::Dom(), containers);
    const double second = labelX();
    // The label moves 0.01 to either side of the centre, (0 + 150) / 2 = 75, so two passes give
    // 74.99 and 75.01 in one order or the other. The test leaves the order open.
    EXPECT_NEAR(std::abs(first - second), 0.02, 1e-9);
    EXPECT_NEAR((first + second) / 2, 75.0, 1e-9) << "the box runs from x 0 to 150";
    EXPECT_TRUE(std::isnan(value(*containers[Keys::AssetLevel].second, 0, "_dataPoints")[0][2].asDouble(0)));

    // A closed geometry takes its centroid.
    DesignGeometryFeaturePropertyProvider_OBSOLETE closed(threeElements(true), nullptr, false);
    PropertyListContainers closedContainers;
    closed.initializePropertyListContainer(closedContainers, false);
    closed.updateAssetLayer(kiv::Dom(), closedContainers);
    const double x = value(*closedContainers[Keys::AssetLevel].second, 0, "_dataPoints")[0][0].asDouble(0);
    // A range instead of an exact value: the centre of area of this outline is near x = 93.5, from
    // a triangle of 2500 around x 83.3 and the arc's segment of about 713 around x 129.2.
    EXPECT_GT(x, 60.0);
    EXPECT_LT(x, 110.0);
    EXPECT_GT(value(*closedContainers[Keys::AssetLevel].second, 0, "_area").asDouble(0), 0.0);
}

TEST_F(OlderProvider, MarkupsAndGripsAtEndsAndJoints) {
    DesignGeometryFeaturePropertyProvider_OBSOLETE provider(threeElements(), nullptr, false);
    provider.initializePropertyListContainer(containers, true);
    provider.updateAssetLayer(kiv::Dom(), containers);
    const PropertyListVector& markup = *containers[Keys::MarkupLevel].second;
    ASSERT_EQ(markup.size(), 3u);
    EXPECT_EQ(value(markup, 0, "ElemType").asString(), "Line_Markup");
    EXPECT_EQ(value(markup, 1, "ElemType").asString(), "Arc_Markup");
    // The moved-points test below counts on these 33 points for an arc.
    EXPECT_EQ(value(markup, 1, "_markupDataPoints").size(), 33u);
    EXPECT_NEAR(value(markup, 1, "_markuplength").asDouble(0), 25 * kPi, 1e-9);
    const PropertyListVector& grips = *containers[Keys::GripLevel].second;
    // An open chain of n elements has n + 1 grips, one at each end and one at each joint: 3 + 1 =
    // 4.
    ASSERT_EQ(grips.size(), 4u);
    // Each pair names the elements before and after the grip; "First" and "End" fill the place of
    // the neighbour that the ends of the chain lack.
    const std::vector<std::pair<std::string, std::string>> ids = {{"First", "1-0"}, {"1-0", "2-0"}, {"2-0", "3-0"}, {"3-0", "End"}};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(value(grips, i, "_elemId")["BaseId"].asString(), ids[i].first);
        EXPECT_EQ(value(grips, i, "_elemId")["SubId"].asString(), ids[i].second);
        EXPECT_EQ(value(grips, i, "_prevElemId").asString(), ids[i].first);
        EXPECT_EQ(value(grips, i, "_nextElemId").asString(), ids[i].second);
        EXPECT_TRUE(std::isnan(value(grips, i, "_gripPoint")[2].asDouble(0)));
    }
    // The fallback -1 keeps a missing coordinate from passing as the expected 0.
    EXPECT_EQ(value(grips, 0, "_gripPoint")[0].asDouble(-1), 0.0);
    EXPECT_EQ(value(grips, 1, "_gripPoint")[0].asDouble(-1), 100.0);
    // A second pass updates the same lists.
    provider.updateAssetLayer(kiv::Dom(), containers);
    // Both references were taken before the second pass, so this shows that the lists were updated
    // in place and none were appended.
    EXPECT_EQ(grips.size(), 4u);
    EXPECT_EQ(markup.size(), 3u);

    DesignGeometryFeaturePropertyProvider_OBSOLETE closed(threeElements(true), nullptr, false);
    PropertyListContainers closedContainers;
    closed.initializePropertyListContainer(closedContainers, true);
    closed.updateAssetLayer(kiv::Dom(), closedContainers);
    const PropertyListVector& joints = *closedContainers[Keys::GripLevel].second;
    // A closed chain has no ends, so three elements give three grips, and the last one joins 3-0
    // back to 1-0.
    ASSERT_EQ(joints.size(), 3u);
    EXPECT_EQ(value(joints, 2, "_elemId")["BaseId"].asString(), "3-0");
    EXPECT_EQ(value(joints, 2, "_elemId")["SubId"].asString(), "1-0");

    // One open element still has both ends.
    auto single = emptyDefinition();
    Element line;
    single->addLineByTwoPoints(V3(0, 0, 0), V3(10, 0, 0), line);
    DesignGeometryFeaturePropertyProvider_OBSOLETE one(single, nullptr, false);
    PropertyListContainers oneContainers;
    one.initializePropertyListContainer(oneContainers, true);
    one.updateAssetLayer(kiv::Dom(), oneContainers);
    EXPECT_EQ(oneContainers[Keys::GripLevel].second->size(), 2u);
}

TEST_F(OlderProvider, MovedMarkupPointsChainUntilTheFirstPassWithChanges) {
    auto definition = threeElements();
    DesignGeometryFeaturePropertyProvider_OBSOLETE provider(definition, nullptr, true);
    provider.initializePropertyListContainer(containers, false);
    provider.updateAssetLayer(kiv::Dom(), containers);
    // The first pass has no earlier points to compare with, so it can record nothing even though
    // recording is on.
    EXPECT_TRUE(provider.getMarkupChanges().empty()) << "new lists record nothing";

    // Move the first joint: the first two elements change, and their old points chain.
    RuxoAlignmentCDG::HAlignment moved;
    moved.addCurve(RuxoAlignmentCDG::HLine({0, 0}, {100, 10}));
    moved.addCurve(RuxoAlignmentCDG::HLine({100, 10}, {150, 50}));
    moved.addCurve(RuxoAlignmentCDG::HLine({150, 50}, {150, 150}));
    // The first line now ends at (100, 10) and the arc is replaced by a straight line, while the
    // third element keeps both its points. That makes two changes.
    definition->resetFromHorizontalAlignment(moved);
    provider.updateAssetLayer(kiv::Dom(), containers);
    ASSERT_EQ(provider.getMarkupChanges().size(), 2u);
    EXPECT_TRUE(provider.areMarkupChangesFrozen());
    const auto changed = provider.getDataPointsChanged();
    const auto& points = std::get<0>(*changed);
    // These are the points from before the move: 2 of the line and 33 of the arc, less the joint
    // at (100, 0) that both share, so 34.
    EXPECT_EQ(points.size(), 2u + 33u - 1u);
    EXPECT_EQ(points.front().x(), 0.0);
    // The other two values of the tuple span the old length of the changed stretch: 100 + 25π,
    // about 178.5.
    EXPECT_NEAR(std::get<2>(*changed) - std::get<1>(*changed), 100 + 25 * kPi, 1e-9);

    // Frozen: a later pass records no more.
    RuxoAlignmentCDG::HAlignment again;
    again.addCurve(RuxoAlignmentCDG::HLine({0, 0}, {90, 0}));
    again.addCurve(RuxoAlignmentCDG::HLine({90, 0}, {150, 60}));
    definition->resetFromHorizontalAlignment(again);
    provider.updateAssetLayer(kiv::Dom(), containers);
    // This reset changes elements again, but the first recorded changes have to stay as they were.
    EXPECT_EQ(provider.getMarkupChanges().size(), 2u);
    EXPECT_EQ(containers[Keys::MarkupLevel].second->size(), 2u) << "cut to the element count";

    // Changes of elements that do not meet: the later one is dropped.
    auto gapped = threeElements();
    DesignGeometryFeaturePropertyProvider_OBSOLETE apart(gapped, nullptr, true);
    PropertyListContainers apartContainers;
    apart.initializePropertyListContainer(apartContainers, false);
    apart.updateAssetLayer(kiv::Dom(), apartContainers);
    // Element 0 and element 2 change, the arc between them does not.
    RuxoAlignmentCDG::HAlignment ends;
    // Moves the start of the first line from (0, 0) to (0, -5) and keeps its end, so the joint
    // with the arc does not move.
    ends.addCurve(RuxoAlignmentCDG::HLine({0, -5}, {100, 0}));
    RuxoAlignmentCDG::HAlignment original;
    gapped->getHorizontalAlignment(original);
    // Reuses the definition's own arc, so its points compare equal and it counts as unchanged.
    ends.addCurve(original.curves()[1]);
    ends.addCurve(RuxoAlignmentCDG::HLine(original.curves()[2].getStartPoint(), {150, 200}));
    gapped->resetFromHorizontalAlignment(ends);
    apart.updateAssetLayer(kiv::Dom(), apartContainers);
    // Both changes are recorded; the gap takes effect only when the points are chained below.
    ASSERT_EQ(apart.getMarkupChanges().size(), 2u);
    const auto chained = apart.getDataPointsChanged();
    EXPECT_EQ(std::get<0>(*chained).size(), 2u) << "the gap drops the third element's points";
}

TEST_F(OlderProvider, ContextualRecordsOfAskedElements) {
    auto crossDefinitions = std::make_shared<std::vector<std::shared_ptr<kiv::IDesignGeometryDef>>>();
    // The cross definition is one line at y = -20 that reaches past both ends of the tested line,
    // so the distance from (0, 0) straight across to it is 20.
    auto cross = emptyDefinition();
    Element crossLine;
    cross->addLineByTwoPoints(V3(-50, -20, 0), V3(200, -20, 0), crossLine);
    crossDefinitions->push_back(cross);
    auto journal = std::make_shared<Journal>();
    DesignGeometryFeaturePropertyProvider_OBSOLETE provider(threeElements(), crossDefinitions, false);
    // Has to be set before the pass, so that the pass has a journal to write to.
    provider.setJournal(journal);
    auto lists = std::make_shared<PropertyListVector>();
    // The second number selects the element: 1 is the line and 2 the arc, as the records below
    // show.
    const kiv::Dom line = GetElemIdDom(kiv::DesignGeom::DesignGeomElementID(0, 1));
    const kiv::Dom arc = GetElemIdDom(kiv::DesignGeom::DesignGeomElementID(0, 2));
    provider.updateContextualElementLayer({line, arc}, lists);
    ASSERT_EQ(lists->size(), 2u);
    EXPECT_EQ(value(*lists, 0, "ElemType").asString(), "Line");
    EXPECT_EQ(value(*lists, 0, "_length").asDouble(0), 100.0);
    EXPECT_EQ(value(*lists, 0, "_typeOfClueAtEndDom")["_value"].asString(), "Tangent");
    // The sign depends on the side on which the cross line lies, so the test compares the size
    // alone.
    EXPECT_NEAR(std::abs(value(*lists, 0, "_xDimensionAtStartDom")["_value"].asDouble(0)), 20.0, 1e-9);
    EXPECT_TRUE(value(*lists, 0, "_xDimensionStationAtStartDom").isObject());
    EXPECT_EQ(value(*lists, 1, "ElemType").asString(), "Arc");
    // A missing property comes back as a null pointer, which is how the test tells it from one
    // that is present but empty.
    EXPECT_FALSE(lists->at(1)->getProperty("_length")) << "an arc carries its arc length instead";
    EXPECT_NEAR(value(*lists, 1, "_radius").asDouble(0), 50, 1e-9);
    // In degrees: 25π / 50 = π / 2, which is 90.
    EXPECT_NEAR(value(*lists, 1, "_secAngle").asDouble(0), 90, 1e-9);
    EXPECT_EQ(value(*lists, 1, "_chordLine").size(), 2u);
    EXPECT_FALSE(lists->at(1)->getProperty("_xDimensionAtStartDom")) << "no cross distances for an arc";
    // Asked again, the lists are reused.
    provider.updateContextualElementLayer({arc}, lists);
    // One element was asked for but both lists remain: unlike the markup pass, this one does not
    // cut the vector to the number of elements.
    EXPECT_EQ(lists->size(), 2u);
    ASSERT_TRUE(journal->getRoot()[Journal::kJournalKey].isArray());
    const auto& first = *journal->getRoot()[Journal::kJournalKey].array().begin();
    // The key of the entry's first member is the call site, made up of a source path and a
    // function name.
    const std::string site = first.objects().begin()->first;
    // A substring search leaves the leading folders open, but the test depends on the folder, the
    // file name and the method name, so renaming any of them means changing these strings too.
    EXPECT_NE(site.find("FeaturePropertyProviders\\DesignGeometryFeaturePropertyProvider_OBSOLETE.cpp"), std::string::npos) << site;
    EXPECT_NE(site.find("kiv::DesignGeometry::DesignGeometryFeaturePropertyProvider_OBSOLETE::addOrUpdateSingleProperty"),
              std::string::npos) << site;
}

} // namespace
