// The sub-providers: their base, the PI-distance chain, grip cross-dimensioning with its
// recycling stock, and the 3-D point grip.
#include "ProviderTestSupport.h"

#include "FeaturePropertyProviders/FeaturePropertySubProviderBase.h"
#include "FeaturePropertyProviders/GripCrossDimensioningFeaturePropertySubProvider.h"
#include "FeaturePropertyProviders/PIDistanceFeaturePropertySubProvider.h"
#include "FeaturePropertyProviders/Point3DFeaturePropertySubProvider.h"
#include "FeaturePropertyProviders/SelectionInfo.h"
#include "FeaturePropertySystem/FeaturePropertyProviderVisitor.h"
#include "FeaturePropertySystem/PointList.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv::DesignGeometry;
using namespace providertest;
using dgtest::kNaN;
using dgtest::line;
using dgtest::shared;

namespace {

// A sub-provider of one container that records its passes.
class RecordingSubProvider : public FeaturePropertySubProviderBase {
public:
    using FeaturePropertySubProviderBase::addOrUpdateSingleProperty;
    // The list is static because a reference to it is returned and has to outlive the call.
    const std::vector<std::string>& getPropertyListContainerNames() const override {
        static const std::vector<std::string> names = {"OwnLevel", "SecondLevel"};
        return names;
    }
    // Notes whether the change was null, which tells a refresh without a change record from a pass
    // that carries one.
    void updateAssetLayer(const Dom& change, PropertyListContainers&) override {
        calls.push_back(change.isNull() ? "asset(null)" : "asset");
    }
    // The entry holds the number of ids and whether a list was handed over, so the test can see a
    // pass that was made for a container with a null list.
    void updateContextualElementLayer(const std::vector<Dom>& ids, PropertyListVectorPtr& lists) override {
        calls.push_back("contextual " + std::to_string(ids.size()) + (lists ? " list" : " none"));
    }
    std::vector<std::string> calls;
};

// Members keep the order in which they are written. The publishing test depends on this, because
// an update handles them in that order.
Dom object(std::initializer_list<std::pair<const char*, Dom>> members) {
    Dom dom = Dom::Object();
    for (const auto& [name, value] : members) dom[name] = value;
    return dom;
}

std::size_t journalSize(const Journal& journal) { return journal.getRoot()["DesignGeometry Journal"].size(); }

// Each journal entry is an object whose first key is the place in the source that wrote it. The
// value under that key is another object, and its first key is the message.
std::string journalMessage(const Journal& journal, std::size_t i) {
    return journal.getRoot()["DesignGeometry Journal"][i].objects()[0].second.objects()[0].first;
}

Dom gripSelection(const std::string& type, const std::vector<std::string>& ids) {
    kiv::SelectionInfo info;
    info.typeString = type;
    info.elemIds = ids;
    Dom event = Dom::Object();
    event["ContextMenu_SelectionInfo"] = info.toDom();
    return event;
}

// A minimal grip. The key joins the ids of the elements on either side, as in "A - B", and the
// selection is matched against it.
std::shared_ptr<PropertyList> gripList(const std::string& key, const Vec3& at) {
    auto list = std::make_shared<PropertyList>();
    list->addProperty("_elemId", GetElemIdDom(key), 3);
    list->addProperty("_gripPoint", pointToDom(at), 3);
    return list;
}

// Only the bare pointers are stored, so the alignments have to outlive the provider that gets this
// list. Their order matters too, since it settles ties in distance.
CdgInfoList cdgsOf(std::initializer_list<const HAlignment*> alignments) {
    auto cdgs = std::make_shared<std::vector<std::shared_ptr<CdgInfo>>>();
    for (const auto* a : alignments) cdgs->push_back(std::make_shared<CdgInfo>(CdgInfo{a, nullptr}));
    return cdgs;
}

} // namespace

TEST(SubProviderBase, NeutralAnswersRoutingAndPublishing) {
    RecordingSubProvider sub;
    EXPECT_TRUE(sub.isContainerNameUsed("OwnLevel"));
    EXPECT_FALSE(sub.isContainerNameUsed("ownlevel"));
    EXPECT_EQ(sub.getStartStation(), 0.0);
    EXPECT_FALSE(sub.getDataPointsChanged());
    EXPECT_TRUE(sub.getSubProviders().empty());
    // The base has no children of its own: adding one is accepted without effect, and the list
    // stays empty.
    sub.addSubProvider(std::make_shared<RecordingSubProvider>());
    EXPECT_TRUE(sub.getSubProviders().empty());
    auto handlers = std::make_shared<BindingHandlerMap>();
    sub.getCustomBindingHandlers(handlers);
    EXPECT_TRUE(handlers->empty());

    PropertyListContainers containers;
    auto names = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<IFeaturePropertyProviderVisitor> visitor = std::make_shared<FeaturePropertyProviderVisitor>(names);
    sub.visitPropertyList("Other", containers, visitor);
    EXPECT_TRUE(containers.empty());
    // An own name makes the container entry in the asset layer but leaves its list pointer null. A
    // foreign name, as above, doesn't even make an entry.
    sub.visitPropertyList("OwnLevel", containers, visitor);
    ASSERT_TRUE(containers.count("OwnLevel"));
    EXPECT_EQ(containers["OwnLevel"].first, eAssetLayer);
    EXPECT_FALSE(containers["OwnLevel"].second);
    // Any name refreshes every own container.
    sub.synchronizeProvider("whatever", containers);
    // One asset pass comes first, with a null change, and then a contextual pass for each of the
    // two own containers, without ids or lists. The comparison is exact, so it also shows that the
    // visits above ran no pass.
    EXPECT_EQ(sub.calls, (std::vector<std::string>{"asset(null)", "contextual 0 none", "contextual 0 none"}));

    // Publishing: a new list gets the members and "ElemType"; updates set what changed, and a
    // changed "_dataPoints" every member after it.
    auto journal = std::make_shared<Journal>();
    std::shared_ptr<Journal> given = journal;
    sub.setJournal(given);
    auto list = std::make_shared<PropertyList>();
    const Dom point = pointToDom(Vec3(1, 2, 3));
    // The two members and the added "ElemType" make three properties, yet the journal gets a
    // single entry for the whole list.
    ASSERT_TRUE(sub.addOrUpdateSingleProperty("Grip", true, list, object({{"_elemId", GetElemIdDom("g")}, {"_gripPoint", point}})));
    EXPECT_EQ(list->getProperties().size(), 3u);
    EXPECT_EQ(list->getPropertyValue("ElemType").asString(), "Grip");
    ASSERT_EQ(journalSize(*journal), 1u);
    EXPECT_EQ(journalMessage(*journal, 0), "Add Property - Grip");
    // rfind with position 0 can only match at the very beginning, so this tests the prefix and
    // leaves the rest of the key open.
    EXPECT_EQ(journal->getRoot()["DesignGeometry Journal"][0].objects()[0].first.rfind(
                  "FeaturePropertyProviders\\FeaturePropertySubProviderBase.cpp : "
                  "kiv::DesignGeometry::FeaturePropertySubProviderBase::addOrUpdateSingleProperty : ",
                  0),
              0u);
    const Dom before = pointsToDom({Vec3(0, 0, 0), Vec3(1, 0, 0)});
    const Dom after = pointsToDom({Vec3(0, 0, 0), Vec3(2, 0, 0)});
    // "_length" stays 1.0 in both rounds. When it follows the changed "_dataPoints" it is written
    // again all the same, giving two journal entries. When it comes first it is compared before
    // any change is seen and skipped, giving one.
    for (bool dataFirst : {true, false}) {
        auto target = std::make_shared<PropertyList>();
        sub.addOrUpdateSingleProperty("Length", true, target, object({{"_dataPoints", before}, {"_length", Dom(1.0)}}));
        // Drops the entry made by creating the list, so that only the update is counted.
        journal->root = Dom();
        sub.addOrUpdateSingleProperty("Length", false, target,
                                      dataFirst ? object({{"_dataPoints", after}, {"_length", Dom(1.0)}})
                                                : object({{"_length", Dom(1.0)}, {"_dataPoints", after}}));
        EXPECT_EQ(journalSize(*journal), dataFirst ? 2u : 1u);
        EXPECT_EQ(target->getPropertyValue("_dataPoints"), after);
    }
    // Without a journal the lists change the same way.
    std::shared_ptr<Journal> noJournal;
    sub.setJournal(noJournal);
    auto quiet = std::make_shared<PropertyList>();
    sub.addOrUpdateSingleProperty("Grip", true, quiet, object({{"_gripPoint", point}}));
    // An update may also bring a member that the list doesn't have yet: "_new" is added beside the
    // replaced grip point.
    sub.addOrUpdateSingleProperty("Grip", false, quiet, object({{"_gripPoint", before}, {"_new", Dom(1)}}));
    EXPECT_EQ(quiet->getPropertyValue("_gripPoint"), before);
    EXPECT_EQ(quiet->getPropertyValue("_new").asInt(), 1);
}

TEST(PIDistanceSubProvider, DistancesAlongThePIChain) {
    auto alignment = shared(lineArcLine());
    PIDistanceFeaturePropertySubProvider sub(alignment);
    // This provider answers NaN where the base answers 0.
    EXPECT_TRUE(std::isnan(sub.getStartStation()));
    EXPECT_FALSE(sub.isContainerNameUsed("ContextualElementLevel"));
    const HAlignment& shape = alignment->hAlignment;
    const std::string l1 = guidAt(shape, 0), a1 = guidAt(shape, 1), l2 = guidAt(shape, 2);
    std::vector<Dom> all = {GetElemIdDom(l1), GetElemIdDom(a1), GetElemIdDom(l2)};

    auto lists = std::make_shared<PropertyListVector>();
    sub.updateContextualElementLayer({}, lists);
    // Neither an empty set of ids nor a null list pointer may do anything; the second must not be
    // dereferenced.
    PropertyListVectorPtr none;
    sub.updateContextualElementLayer(all, none);
    EXPECT_TRUE(lists->empty());

    // L1 - A1 (its own PI) - L2: L1's start, the PI, L2's end.
    sub.updateContextualElementLayer(all, lists);
    // Distances and PI grips arrive mixed in one vector and can only be told apart by "ElemType".
    std::vector<std::shared_ptr<PropertyList>> distances, grips;
    for (const auto& list : *lists) {
        (list->getPropertyValue("ElemType").asString() == "PIDistance" ? distances : grips).push_back(list);
    }
    ASSERT_EQ(distances.size(), 2u);
    // Three chain points give two distances. Each is filed under the element that supplied its far
    // point: the arc for the PI, and L2 for its own end.
    EXPECT_EQ(baseIdOf(*distances[0]), a1);
    EXPECT_EQ(baseIdOf(*distances[1]), l2);
    EXPECT_NEAR(distances[0]->getPropertyValue("_piDistance").asDouble(), 150, 1e-9);
    EXPECT_NEAR(distances[1]->getPropertyValue("_piDistance").asDouble(), 150, 1e-9);
    const Dom& ends = distances[0]->getPropertyValue("_piDataPoints");
    EXPECT_EQ(pointFromDom(ends[0]).x(), 0);
    // The chain is flat, so its points carry NaN as their height instead of 0.
    EXPECT_TRUE(std::isnan(pointFromDom(ends[1]).z()));
    ASSERT_EQ(grips.size(), 1u);
    EXPECT_EQ(baseIdOf(*grips[0]), a1);
    EXPECT_EQ(grips[0]->getPropertyValue("ElemType").asString(), "PIGrip");
    // A second pass updates the same lists.
    sub.updateContextualElementLayer(all, lists);
    EXPECT_EQ(lists->size(), 3u);

    // A change record with deletions only: their distance lists go, nothing is published.
    const Dom deletedOnly = changeInfo({}, {}, {l2});
    // L2 is still in the alignment; the provider goes by the record alone. Of the three lists,
    // L2's distance is dropped, while the arc's distance and its PI grip remain.
    sub.updateContextualElementLayer({deletedOnly}, lists);
    EXPECT_EQ(lists->size(), 2u);
}

TEST(PIDistanceSubProvider, ChainShapes) {
    // Two lines meeting without a curve: L1's start, L2's start (for L1), L2's end (for L2).
    auto lines = shared(polyline({{0, 0}, {10, 0}, {10, 5}}));
    PIDistanceFeaturePropertySubProvider sub(lines);
    auto lists = std::make_shared<PropertyListVector>();
    const std::string l1 = guidAt(lines->hAlignment, 0), l2 = guidAt(lines->hAlignment, 1);
    sub.updateContextualElementLayer({GetElemIdDom(l1), GetElemIdDom(l2)}, lists);
    // Exactly two lists, both of them distances: a corner without a curve gets no PI grip.
    ASSERT_EQ(baseIds(lists), (std::vector<std::string>{l1, l2}));
    EXPECT_NEAR((*lists)[0]->getPropertyValue("_piDistance").asDouble(), 10, 1e-9);
    EXPECT_NEAR((*lists)[1]->getPropertyValue("_piDistance").asDouble(), 5, 1e-9);

    // Curves 1, 2 and 4 listed (3 not): only the run of 1 and 2 is walked.
    auto four = shared(polyline({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}));
    PIDistanceFeaturePropertySubProvider fourSub(four);
    auto fourLists = std::make_shared<PropertyListVector>();
    const HAlignment& s = four->hAlignment;
    // The gap at index 2 ends the run, so the curve at index 3 gets no distance although its id is
    // listed.
    fourSub.updateContextualElementLayer({GetElemIdDom(guidAt(s, 0)), GetElemIdDom(guidAt(s, 1)), GetElemIdDom(guidAt(s, 3))},
                                         fourLists);
    EXPECT_EQ(baseIds(fourLists), (std::vector<std::string>{guidAt(s, 0), guidAt(s, 1)}));

    // A spiral-arc-spiral PI enters the chain once.
    HAlignment compound;
    compound.addCurve(line(-50, 0, 0, 0));
    // Starts each new curve at the end point and heading of the last connected one, which keeps
    // the chain tangent. A failed ASSERT inside a lambda leaves only the lambda, so the test body
    // would carry on with a shorter alignment.
    const auto append = [&](auto make) {
        HCurve last;
        compound.getLastConnectedCurve(last);
        Point2d at, heading;
        last.getEndPoint(at);
        last.getTangent(1.0, heading);
        ASSERT_EQ(compound.addCurve(make(at, heading)), 0);
    };
    append([](Point2d at, Point2d h) { return HCurve(RuxoAlignmentCDG::HSpiral(at, h, dgtest::kInf, 100, 20, false)); });
    append([](Point2d at, Point2d h) { return HCurve(RuxoAlignmentCDG::HArc(at, h, 100, 30, false)); });
    append([](Point2d at, Point2d h) { return HCurve(RuxoAlignmentCDG::HSpiral(at, h, 100, dgtest::kInf, 20, false)); });
    append([](Point2d at, Point2d h) { return HCurve(RuxoAlignmentCDG::HLine(at, at + 50 * h)); });
    auto compoundAlignment = shared(compound);
    PIDistanceFeaturePropertySubProvider compoundSub(compoundAlignment);
    std::vector<Dom> ids;
    // The ids come from compound while the provider works on the shared copy, which relies on the
    // copy keeping the ids.
    for (const auto& curve : compound.curves()) ids.push_back(GetElemIdDom(curve.getGuid()));
    auto compoundLists = std::make_shared<PropertyListVector>();
    compoundSub.updateContextualElementLayer(ids, compoundLists);
    std::vector<std::string> distanceIds;
    for (const auto& list : *compoundLists) {
        if (list->getPropertyValue("ElemType").asString() == "PIDistance") distanceIds.push_back(baseIdOf(*list));
    }
    // The curves at indexes 1 to 3 share one PI, so five curves give three chain points and two
    // distances. The PI is filed under the last curve of its group, the outgoing spiral at index
    // 3.
    EXPECT_EQ(distanceIds, (std::vector<std::string>{guidAt(compound, 3), guidAt(compound, 4)}));
}

TEST(GripCrossDimensioningSubProvider, SelectionMatchingAndTheStock) {
    HAlignment above, below, further;
    above.addCurve(line(-100, 5, 100, 5));
    below.addCurve(line(-100, -5, 100, -5));
    further.addCurve(line(-100, 6, 100, 6));
    // below is listed first on purpose. A grip on y = 0 is 5 away from both lines, and the order
    // decides for y = -5.
    GripCrossDimensioningFeaturePropertySubProvider sub(cdgsOf({&below, &above}));
    EXPECT_EQ(sub.getPropertyListContainerNames(), (std::vector<std::string>{"ContextualGripCrossDimensioningLevel"}));
    PropertyListContainers containers;
    containers["GripLevel"] = {eAssetLayer, std::make_shared<PropertyListVector>()};
    const PropertyListVectorPtr grips = containers["GripLevel"].second;
    grips->push_back(gripList(" - A", Vec3(0, 0, kNaN)));
    grips->push_back(gripList("A - B", Vec3(10, 0, kNaN)));
    grips->push_back(gripList("B - C", Vec3(20, 0, kNaN)));
    // This key contains "B - C" as text, so it would be picked up for element B if ids were
    // matched by part of the key.
    grips->push_back(gripList("XB - C", Vec3(30, 0, kNaN)));
    // The provider sees the containers only in this call, and "GripLevel" among them is where it
    // finds the grips later. It has to run before any selection or update.
    sub.initializePropertyListContainer(containers, false);
    PropertyListVectorPtr own = containers["ContextualGripCrossDimensioningLevel"].second;
    ASSERT_TRUE(own);
    EXPECT_EQ(containers["ContextualGripCrossDimensioningLevel"].first, eContextualLayer);

    // Before any grip selection nothing is published.
    sub.updateContextualElementLayer({}, own);
    EXPECT_TRUE(own->empty());

    // One grip: only its own list; the nearer alignment (a tie keeps the first listed).
    Dom event = gripSelection("grip", {"A - B"});
    sub.gripSelectionChange(event);
    sub.updateContextualElementLayer({}, own);
    ASSERT_EQ(baseIds(own), (std::vector<std::string>{"A - B"}));
    const auto list = own->front();
    EXPECT_EQ(list->getPropertyValue("ElemType").asString(), "ContextualGripXDimension");
    const Dom& distance = list->getPropertyValue("_xDimensionAtGripDom");
    EXPECT_NEAR(distance["_value"].asDouble(), 5, 1e-9);
    EXPECT_NEAR(pointFromDom(distance["_annoPts"][1]).y(), -5, 1e-9);
    const Dom& station = list->getPropertyValue("_xDimensionStationAtGripDom");
    // The station is measured along the chosen line from its start at x = -100, so the grip at x =
    // 10 is at 110.
    EXPECT_NEAR(station["_value"].asDouble(), 110, 1e-9);
    const Vec3 from = pointFromDom(station["_annoPts"][0]), to = pointFromDom(station["_annoPts"][1]);
    EXPECT_TRUE(std::isnan(to.z()));
    EXPECT_NEAR(std::hypot(to.x() - from.x(), to.y() - from.y()), 40, 1e-9);
    // The annotation is 40 long and ends at -5 - 40 = -45, so it runs on past the alignment, away
    // from the grip.
    EXPECT_NEAR(to.y(), -45, 1e-9);
    EXPECT_EQ(list->getPropertyValue("_prevElemId").asString(), "");

    // The same grip again: its list comes back from the stock, not made anew.
    sub.gripSelectionChange(event);
    // The selection change itself empties the published vector and puts its lists aside; the next
    // update takes them back. Until that update nothing is shown.
    EXPECT_TRUE(own->empty());
    sub.updateContextualElementLayer({}, own);
    ASSERT_EQ(own->size(), 1u);
    // Compares the pointers, not the contents: a host that is bound to the list keeps its binding.
    EXPECT_EQ(own->front(), list);

    // An element: the grips at both its ends, whole ids only.
    Dom element = gripSelection("element", {"B"});
    sub.gripSelectionChange(element);
    sub.updateContextualElementLayer({}, own);
    // Compared as sets, because the order of the two lists isn't part of the rule.
    EXPECT_EQ(asSet(baseIds(own)), asSet({"A - B", "B - C"}));

    // Two grips at once: the stock goes, nothing new is published.
    Dom two = gripSelection("grip", {"A - B", "B - C"});
    sub.gripSelectionChange(two);
    sub.updateContextualElementLayer({}, own);
    EXPECT_TRUE(own->empty());

    // The empty id matches nothing; bad events read as no selection.
    Dom empty = gripSelection("element", {""});
    sub.gripSelectionChange(empty);
    sub.updateContextualElementLayer({}, own);
    EXPECT_TRUE(own->empty());
    // The events are null, a number, an object without a selection, and a selection whose ids are
    // text instead of a list. Each must clear the selection without failing.
    for (Dom bad : {Dom(), Dom(3), Dom::Object(), object({{"ContextMenu_SelectionInfo", object({{"_elemIds", Dom("abc")}})}})}) {
        sub.gripSelectionChange(bad);
        sub.updateContextualElementLayer({}, own);
        EXPECT_TRUE(own->empty());
    }

    // 6 and 5: the nearer second one wins.
    GripCrossDimensioningFeaturePropertySubProvider nearer(cdgsOf({&further, &above}));
    nearer.initializePropertyListContainer(containers, false);
    // Read again after this provider's own initialisation, so that the test works on whichever
    // vector the entry holds now.
    PropertyListVectorPtr nearerLists = containers["ContextualGripCrossDimensioningLevel"].second;
    nearer.gripSelectionChange(event);
    nearer.updateContextualElementLayer({}, nearerLists);
    ASSERT_EQ(nearerLists->size(), 1u);
    EXPECT_NEAR(nearerLists->front()->getPropertyValue("_xDimensionAtGripDom")["_value"].asDouble(), 5, 1e-9);

    // No cross alignment to project on: no list.
    HAlignment nowhere;
    // An alignment without curves gives no point to project on, so the grip is skipped and no list
    // with empty values appears.
    GripCrossDimensioningFeaturePropertySubProvider lost(cdgsOf({&nowhere}));
    lost.initializePropertyListContainer(containers, false);
    PropertyListVectorPtr lostLists = containers["ContextualGripCrossDimensioningLevel"].second;
    lost.gripSelectionChange(event);
    lost.updateContextualElementLayer({}, lostLists);
    EXPECT_TRUE(lostLists->empty());
    // Even the list of alignments may be null; the result is then marked as not valid.
    GripCrossDimensioningFeaturePropertySubProvider noList(nullptr);
    EXPECT_FALSE(noList.crossDimensionOf(*grips->front()).valid);
}

TEST(Point3DSubProvider, OneGripAtTheHostsPoint) {
    // The provider shares this point with the host, so a value written through the pointer later
    // is picked up by the next pass without another call.
    auto point = std::make_shared<Vec3>(1, 2, 3);
    Point3DFeaturePropertySubProvider sub(point);
    EXPECT_EQ(sub.getPropertyListContainerNames(), (std::vector<std::string>{"GripLevel"}));
    PropertyListContainers containers;
    sub.initializePropertyListContainer(containers, false);
    EXPECT_FALSE(containers["GripLevel"].second);
    // The entry exists but its list is null, and an update leaves it that way. Only an
    // initialisation with true creates the list.
    sub.updateAssetLayer(Dom(), containers);
    EXPECT_FALSE(containers["GripLevel"].second);

    sub.initializePropertyListContainer(containers, true);
    const PropertyListVectorPtr grips = containers["GripLevel"].second;
    sub.updateAssetLayer(Dom(), containers);
    ASSERT_EQ(grips->size(), 1u);
    const auto grip = grips->front();
    EXPECT_EQ(grip->getPropertyValue("_gripPoint").ToJson(), "[1.0,2.0,3.0]");
    EXPECT_EQ(grip->getPropertyValue("ElemType").asString(), "Grip");
    int writes = 0;
    // The callback counts real changes of the property. A pass with the same point must leave the
    // count at 0, so that those bound to the grip aren't woken for nothing.
    grip->getProperty("_gripPoint")->bindChanged(&writes, [&](const auto*, const Dom&) { ++writes; });
    sub.updateAssetLayer(Dom(), containers);
    EXPECT_EQ(writes, 0);
    *point = Vec3(4, 5, 6);
    // Synchronising runs the asset pass again, which reads the new point and writes it once into
    // the existing grip; no second list is added.
    sub.synchronizeProvider("GripLevel", containers);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(grip->getPropertyValue("_gripPoint").ToJson(), "[4.0,5.0,6.0]");
    EXPECT_EQ(grips->size(), 1u);

    // No point: a new list gets only its type; an existing list stays as it was.
    Point3DFeaturePropertySubProvider empty(nullptr);
    // This provider has no point but is given the other one's containers, so the grip already
    // there must survive the pass.
    empty.updateAssetLayer(Dom(), containers);
    EXPECT_EQ(grip->getPropertyValue("_gripPoint").ToJson(), "[4.0,5.0,6.0]");
    PropertyListContainers fresh;
    empty.initializePropertyListContainer(fresh, true);
    empty.updateAssetLayer(Dom(), fresh);
    ASSERT_EQ(fresh["GripLevel"].second->size(), 1u);
    // The single property is "ElemType"; no "_gripPoint" is made up for a point that doesn't
    // exist.
    EXPECT_EQ(fresh["GripLevel"].second->front()->getProperties().size(), 1u);
}
