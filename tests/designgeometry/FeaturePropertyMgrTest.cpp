/*
 * Drives a feature-property manager against a scripted provider and checks which UI properties
 * appear, which go, and what is journalled. A fixture wires manager, fake provider, UI list and
 * general list together; a test may first adjust the fake, and then init() connects them. From
 * there most control goes through the general list: writing a key such as "SelectionChanged" runs
 * the manager, which calls the provider, fills or prunes named containers and publishes UI
 * properties. Results are read back from the containers, the UI names, the announcements, the
 * "SynchronizeUi" counter and the journal. Feature toggles and checkbox states are process-wide,
 * so the tests that change them clean up afterwards.
 */
#include "FakeFeaturePropertyProvider.h"

#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertySystem/AnnoBindingHandlers.h"
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerInstaller.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyMgr.h"
#include "FeaturePropertySystem/FeaturePropertySystemCheckboxStateSerializer.h"
#include "FeaturePropertySystem/GripBindingHandlers.h"
#include "Quv_Json/DomJson.h"
#include "Quv_Platform/FeatureToggles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace kiv::DesignGeometry;
using fakeprovider::elemId;
using fakeprovider::FakeFeaturePropertyProvider;
using fakeprovider::makeList;
using kiv::Dom;
using kiv::Platform::Properties::Property;
using kiv::Platform::Properties::PropertyList;

namespace {

// Opens the protected paths for the tests.
class TestMgr : public FeaturePropertyMgr {
public:
    using FeaturePropertyMgr::FeaturePropertyMgr;
    using FeaturePropertyMgr::establishGeneralCommunication;
    using FeaturePropertyMgr::onContainerVisibilityChanged;
    using FeaturePropertyMgr::onSelectionChanged;
    using FeaturePropertyMgr::skipOverrideHelper;
    using FeaturePropertyMgr::synchronizeUi;
    using FeaturePropertyMgr::updateGeometryWithChangeInfo;
};

// Builds the record written to "ResyncWithChangeInfo". The added key is present even when empty,
// as an empty array, while the modified key appears only when there are ids for it, so both a
// partly filled and a full record can be made.
Dom changeInfo(const std::vector<std::string>& added, const std::vector<std::string>& modified) {
    Dom info = Dom::Object();
    info["ResyncWithChangeInfoDom_Added"].toArray();
    for (const auto& id : added) info["ResyncWithChangeInfoDom_Added"].append(id);
    if (!modified.empty()) {
        for (const auto& id : modified) info["ResyncWithChangeInfoDom_Modified"].append(id);
    }
    return info;
}

// One record holds one entry, and its single state applies to all the names in it. The state text
// is passed through unchanged, which lets a test send a spelling such as "On" that the manager
// does not take for "on".
Dom visibility(const std::vector<std::string>& names, const char* state) {
    Dom entry = Dom::Object();
    entry["ContainerName"].toArray();
    for (const auto& name : names) entry["ContainerName"].append(name);
    entry["ContainerState"] = state;
    Dom record = Dom::Object();
    record["ContainerNameAndState"].append(entry);
    return record;
}

// Wraps each id as an element id in an array, the form "SelectionChanged" takes; an empty vector
// gives an empty array rather than null.
Dom selection(const std::vector<std::string>& ids) {
    Dom value = Dom::Array();
    for (const auto& id : ids) value.append(elemId(id));
    return value;
}

// Resets the process-wide toggles in its destructor, so they are restored even when an ASSERT
// leaves the test early. Without it a toggle set in one test would change the pruning seen by
// later ones.
struct TogglesReset {
    ~TogglesReset() { kiv::FeatureToggles::instance().reset(); }
};

// Holds a manager and everything it is wired to. The constructor creates the manager but does not
// connect it, so a test can still change the fake's lists or add properties to the general list
// before calling init().
struct Fixture {
    explicit Fixture(std::vector<std::string> sections = {"_radius", "_length", "_markupDataPoints"}) {
        configurator = std::make_shared<FeaturePropertyConfigurator>();
        for (const auto& section : sections) configurator->addDom(section, Dom("On"));
        // The counter starts at 41 rather than 0, so a reset would not go unnoticed. The tests
        // count from here: 42 means one bump since the start, 43 means two.
        general->addProperty("SynchronizeUi", Dom(41), 3);
        general->addProperty("CreateNewUiELem", Dom(), 3);
        // Records the name of each UI property as it is announced, in order. The address of the
        // vector serves as the observer key, which keeps this binding apart from those that other
        // parties attach to the same property.
        general->getProperty("CreateNewUiELem")->bindChanged(&announced, [this](const Property*, const Dom& value) {
            announced.push_back(value.asString());
        });
        // The one asset list a test starts with: base id 17, sub id 2, type Arc and a radius.
        // Together with the "_radius" section it yields the UI property named in kRadiusUi.
        fake->assetLists["AssetLevel"] = {makeList(elemId("17", "2"), "Arc", {{"_radius", Dom(50.0)}})};
        // Selected or added elements get a Line list with a "_length". Their ids carry no sub id,
        // which is why the expected UI names have an empty place between two dashes, as in "5 -  -
        // Line".
        fake->makeElementList = [](const std::string& base) {
            return makeList(GetElemIdDom(base), "Line", {{"_length", Dom(10.0)}});
        };
        mgr = std::make_unique<TestMgr>(configurator, journal);
    }
    void init() { mgr->initParams(provider, ui, general, nullptr); }
    // Gives the manager's own vector, not a copy, so a test can change what the manager sees. The
    // name must be in the map, since at() throws otherwise, and its container must have a vector.
    PropertyListVector& lists(const std::string& name) {
        return *mgr->getPropertyListContainers().at(name).second;
    }
    std::int64_t sync() const { return general->getPropertyValue("SynchronizeUi").asInt(); }
    bool hasUi(const std::string& name) const { return ui->getProperty(name) != nullptr; }
    // Flattens the journal into message names in the order they were written: the root array holds
    // entries, an entry maps a call site to a record, and a record maps messages to values. Sites
    // and values are dropped.
    std::vector<std::string> journalMessages() const {
        std::vector<std::string> messages;
        for (const Dom& entry : journal->root["DesignGeometry Journal"].array()) {
            for (const auto& [site, record] : entry.objects()) {
                for (const auto& [message, value] : record.objects()) messages.push_back(message);
            }
        }
        return messages;
    }

    std::shared_ptr<FeaturePropertyConfigurator> configurator;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeFeaturePropertyProvider> fake = std::make_shared<FakeFeaturePropertyProvider>();
    // Shares ownership with `fake` and so must be declared after it. The manager gets this
    // interface pointer, while the tests keep the concrete one to script the provider and read its
    // recorded calls.
    std::shared_ptr<IFeaturePropertyProvider> provider = fake;
    std::shared_ptr<PropertyList> ui = std::make_shared<PropertyList>();
    std::shared_ptr<PropertyList> general = std::make_shared<PropertyList>();
    std::vector<std::string> announced;
    // Declared last and therefore destroyed first, while the lists, the provider and the journal
    // are still held by the fixture.
    std::unique_ptr<TestMgr> mgr;
};

// Shows how a UI name is put together: handler name, property name, base id, sub id and element
// type, joined by " - ". For the fixture's asset that is "_radiusAnno", "_radius", 17, 2 and Arc.
const char kRadiusUi[] = "_radiusAnno - _radius - 17 - 2 - Arc";

TEST(FeaturePropertyMgr, WiringTheGeneralList) {
    Fixture f;
    // The host has already added "Resync" with the value 7. Wiring must reuse that very property
    // and set it to 0; replacing it would cut off whoever holds the old pointer.
    const auto resync = f.general->addProperty("Resync", Dom(7), 3);
    f.init();
    EXPECT_EQ(f.general->getProperty("Resync"), resync);
    EXPECT_EQ(resync->getValue(), Dom(0));
    ASSERT_EQ(resync->getBoundProperties().size(), 1u);
    EXPECT_EQ(resync->getBoundProperties()[0]->getName(), "Resync");
    // The selection key starts as an array holding a single 0, unlike the keys checked in the loop
    // below, which start as a plain 0.
    Dom zero = Dom::Array();
    zero.append(Dom(0));
    EXPECT_EQ(f.general->getPropertyValue("SelectionChanged"), zero);
    for (const char* key : {"ResyncWithChangeInfo", "Undo", "SuppressPropsName", "MouseEvent", "ContainerVisible"})
        EXPECT_EQ(f.general->getPropertyValue(key), Dom(0)) << key;
    // Wiring a second time must change nothing: the same number of properties, and still one
    // binding on "Resync". A doubled binding would run the resync twice for one write.
    const std::size_t count = f.general->getProperties().size();
    auto general = f.general;
    f.mgr->establishGeneralCommunication(general);
    EXPECT_EQ(f.general->getProperties().size(), count);
    EXPECT_EQ(resync->getBoundProperties().size(), 1u);

    // The provider was asked in the manager's order; its asset list got its UI, announced once.
    EXPECT_EQ(f.fake->calls, (std::vector<std::string>{"getCustomBindingHandlers", "initializePropertyListContainer",
                                                       "updateAssetLayer(null)"}));
    // The fixture's sections do not include "_gripPoint", so the provider is not asked for grip
    // lists.
    EXPECT_FALSE(f.fake->gripListsWanted);
    EXPECT_EQ(f.announced, (std::vector<std::string>{kRadiusUi}));
    EXPECT_TRUE(f.hasUi(kRadiusUi));
}

TEST(FeaturePropertyMgr, ResyncsAndTheirJournal) {
    Fixture f;
    // Makes the fake publish a list in the markup container for the elements of a change info,
    // which the size check on "MarkupLevel" below relies on.
    f.fake->changeContainers = {"MarkupLevel"};
    f.init();
    f.general->setPropertyValue("Resync", Dom(1));
    EXPECT_EQ(f.fake->calls.back(), "updateAssetLayer(null)");
    const Dom& entries = f.journal->root["DesignGeometry Journal"];
    ASSERT_FALSE(entries.array().empty());
    // The newest entry is the last one in the array. Its key is the call site, of which a fixed
    // part is searched for so that the text around it may vary.
    const auto& [site, record] = entries[entries.size() - 1].objects()[0];
    EXPECT_NE(site.find("FeaturePropertySystem\\FeaturePropertyMgr.cpp : "
                        "kiv::DesignGeometry::FeaturePropertyMgr::onResyncGeometry : "),
              std::string::npos)
        << site;
    Dom expected = Dom::Object();
    expected["Resync"] = 1;
    EXPECT_EQ(record["bindChanged - Resync"], expected);

    // A change info names one added element: its contextual and markup lists are published, with UI.
    f.general->setPropertyValue("ResyncWithChangeInfo", changeInfo({"e1"}, {}));
    EXPECT_EQ(f.lists("ContextualElementLevel").size(), 1u);
    EXPECT_EQ(f.lists("MarkupLevel").size(), 1u);
    EXPECT_TRUE(f.hasUi("_lengthAnno - _length - e1 -  - Line"));
    // The change info is remembered whole, as a single current element, and not split into its
    // ids. Pruning accepts that form, as PruningByChangeInfo shows.
    EXPECT_EQ(f.mgr->getCurrentElements(), (std::vector<Dom>{changeInfo({"e1"}, {})}));
    EXPECT_TRUE(f.mgr->skipOverrideHelper->getElemIds().empty());
}

TEST(FeaturePropertyMgr, SynchronizeUiCounts) {
    Fixture f;
    f.init();
    // The names passed to clearContainers are the containers to leave alone. With these six named,
    // the asset list and its UI survive both calls below; with an empty vector they are cleared.
    const std::vector<std::string> all = {"AssetLevel", "MarkupLevel", "MarkupGripLevel", "GripLevel",
                                          "PIGripLevel", "ContextualElementLevel"};
    // With false as the second argument the counter goes from 41 to 42, although nothing was
    // cleared. The same call with true leaves it at 42, so the flag keeps the host from being
    // told.
    f.mgr->clearContainers(all, false);
    EXPECT_EQ(f.sync(), 42);
    f.mgr->clearContainers(all, true);
    EXPECT_EQ(f.sync(), 42);
    EXPECT_TRUE(f.hasUi(kRadiusUi));
    // Popping a null handler map is accepted and does not count as a change.
    f.mgr->popCustomBindingHandlers(nullptr);
    EXPECT_EQ(f.sync(), 42);

    f.mgr->clearContainers({}, true);
    EXPECT_FALSE(f.hasUi(kRadiusUi));
    EXPECT_TRUE(f.lists("AssetLevel").empty());

    // When the host has no counter property, synchronizeUi must not create one.
    f.general->removeProperty("SynchronizeUi");
    f.mgr->synchronizeUi();
    EXPECT_FALSE(f.general->getProperty("SynchronizeUi"));
    // Starts the counter at the largest 64-bit value. A plain signed addition would be undefined
    // there, so the expected result of the next bump is the smallest value.
    f.general->addProperty("SynchronizeUi", Dom(std::numeric_limits<long long>::max()), 3);
    f.mgr->synchronizeUi();  // wraps instead of overflowing
    EXPECT_EQ(f.sync(), std::numeric_limits<long long>::min());
}

TEST(FeaturePropertyMgr, PruningByChangeInfo) {
    Fixture f;
    f.init();
    // A reference to the manager's own vector, so the entries pushed here are the ones
    // updateGeometryWithChangeInfo prunes at the end. The five entries are a, b, c, a list without
    // an element id, and a null pointer.
    auto& contextual = f.lists("ContextualElementLevel");
    const auto plain = std::make_shared<PropertyList>();
    for (const char* id : {"a", "b", "c"}) contextual.push_back(makeList(GetElemIdDom(id), "Line", {}));
    contextual.push_back(plain);
    contextual.push_back(nullptr);

    // Prunes a copy, so the vector in the manager keeps its five entries for the later steps.
    auto kept = std::make_shared<PropertyListVector>(contextual);
    // A change info keeps the union of its added and modified ids. Here c and a stay and b goes,
    // leaving 5 - 1 = 4 in their old order; the list without an id and the null entry are not
    // touched.
    FeaturePropertyMgr::pruneByElements(kept, {changeInfo({"c"}, {"a"})});
    ASSERT_EQ(kept->size(), 4u);
    EXPECT_EQ((*kept)[0]->getPropertyValue("_elemId"), GetElemIdDom("a"));
    EXPECT_EQ((*kept)[1]->getPropertyValue("_elemId"), GetElemIdDom("c"));
    EXPECT_EQ((*kept)[2], plain);

    auto byIds = std::make_shared<PropertyListVector>(contextual);
    // Plain element ids work as well: only b matches, and with the list without an id and the null
    // entry that leaves 3.
    FeaturePropertyMgr::pruneByElements(byIds, {GetElemIdDom("b")});
    EXPECT_EQ(byIds->size(), 3u);
    // An empty vector of elements means there is nothing to prune by, so the 3 entries stay. An
    // empty change info is different: it is a criterion that matches no id, as the last step of
    // this test shows.
    FeaturePropertyMgr::pruneByElements(byIds, {});
    EXPECT_EQ(byIds->size(), 3u);

    // A change info without added and modified ids drops every list that has an element id.
    f.mgr->updateGeometryWithChangeInfo(Dom::Object());
    // What remains of the five is the list without an id and the null entry.
    EXPECT_EQ(contextual.size(), 2u);
    EXPECT_EQ(contextual[0], plain);
}

TEST(FeaturePropertyMgr, SelectionPaths) {
    const TogglesReset reset;
    Fixture f;
    f.init();
    // A selection makes the element's contextual list, publishes its UI and remembers the id as
    // the current element.
    f.general->setPropertyValue("SelectionChanged", selection({"5"}));
    EXPECT_TRUE(f.hasUi("_lengthAnno - _length - 5 -  - Line"));
    EXPECT_EQ(f.mgr->getCurrentElements(), (std::vector<Dom>{elemId("5")}));

    // Writing an empty selection does not forget the last element: 5 stays current, and its list
    // and UI remain.
    f.general->setPropertyValue("SelectionChanged", Dom::Array());
    EXPECT_EQ(f.mgr->getCurrentElements(), (std::vector<Dom>{elemId("5")}));
    EXPECT_TRUE(f.hasUi("_lengthAnno - _length - 5 -  - Line"));  // still bound: the sweep keeps it
    f.fake->calls.clear();
    f.general->setPropertyValue("Resync", Dom(2));
    // Because an element is still current, a resync goes on to the contextual layer after the
    // assets. Without a current element it ends with the asset call, as in ResyncsAndTheirJournal.
    EXPECT_EQ(f.fake->calls, (std::vector<std::string>{"updateAssetLayer(null)", "updateContextualElementLayer"}));

    // Another element: the first one's list is pruned and its UI swept.
    f.general->setPropertyValue("SelectionChanged", selection({"6"}));
    EXPECT_EQ(f.lists("ContextualElementLevel").size(), 1u);
    EXPECT_FALSE(f.hasUi("_lengthAnno - _length - 5 -  - Line"));
    EXPECT_TRUE(f.hasUi("_lengthAnno - _length - 6 -  - Line"));

    // With toggle 0 nothing is pruned after a selection.
    kiv::FeatureToggles::instance().setEnabled(kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), 0, true);
    f.general->setPropertyValue("SelectionChanged", selection({"7"}));
    // With pruning off the list for 6 stays beside the new one for 7, hence 2 lists where the
    // previous step left 1.
    EXPECT_EQ(f.lists("ContextualElementLevel").size(), 2u);
    EXPECT_TRUE(f.hasUi("_lengthAnno - _length - 6 -  - Line"));

    // Grip selection and mouse go to the provider.
    Dom grip = Dom::Array();
    f.mgr->onGripSelectionChanged(nullptr, grip);
    // The array went in empty and comes back with one item: the provider receives the caller's own
    // array and can change it.
    EXPECT_EQ(grip.size(), 1u);
    f.general->setPropertyValue("MouseEvent", Dom("MousePosition"));
    EXPECT_EQ(f.fake->mouseState, Dom("MousePosition"));
}

TEST(FeaturePropertyMgr, HiddenContainersInstallNothingOnSelection) {
    Fixture f;
    // A sub-provider serving the cross-dimension container.
    auto sub = std::make_shared<FakeFeaturePropertyProvider>();
    // The sub-provider serves one container and makes lists of type X, so its UI names can be told
    // from the main provider's Line names for the same element 5.
    sub->containerNames = {{"ContextualGripCrossDimensioningLevel", eContextualLayer}};
    sub->makeElementList = [](const std::string& base) {
        return makeList(GetElemIdDom(base), "X", {{"_length", Dom(1.0)}});
    };
    f.fake->containerNames.push_back({"ContextualGripCrossDimensioningLevel", eContextualLayer});
    // The null entry checks that a sub-provider list with a gap in it does not stop the pass.
    f.fake->subProviders = {sub, nullptr};
    f.init();

    f.mgr->onContainerVisibilityChanged(nullptr, visibility({"ContextualGripCrossDimensioningLevel"}, "off"));
    f.general->setPropertyValue("SelectionChanged", selection({"5"}));
    // Hiding affects the UI alone: the provider still fills the container, but no UI property is
    // installed from it.
    EXPECT_EQ(f.lists("ContextualGripCrossDimensioningLevel").size(), 1u);
    EXPECT_FALSE(f.hasUi("_lengthAnno - _length - 5 -  - X"));  // the container switched off stays off
    EXPECT_TRUE(f.hasUi("_lengthAnno - _length - 5 -  - Line"));

    f.mgr->onContainerVisibilityChanged(nullptr, visibility({"ContextualElementLevel"}, "off"));
    f.general->setPropertyValue("SelectionChanged", selection({"8"}));
    // The list for 5 was pruned by the new selection and the list for 8 took its place, so the
    // size is 1 again although the container is hidden.
    EXPECT_EQ(f.lists("ContextualElementLevel").size(), 1u);  // the provider still updated it
    EXPECT_FALSE(f.hasUi("_lengthAnno - _length - 8 -  - Line"));
}

TEST(FeaturePropertyMgr, ContainerVisibility) {
    Fixture f;
    // The status 2 is used at the end of the test, where isElementWarningStatus finds it in this
    // list.
    f.fake->assetLists["MarkupLevel"] = {
        makeList(GetElemIdDom("m"), "Line", {{"_markupDataPoints", Dom::Array()}, {"_typeOfStatus", Dom(2)}})};
    f.init();
    const std::string markupUi = "_markupDataPointsMarkup - _markupDataPoints - m -  - Line";
    ASSERT_TRUE(f.hasUi(markupUi));

    f.general->setPropertyValue("ContainerVisible", visibility({"MarkupLevel"}, "off"));
    EXPECT_FALSE(f.hasUi(markupUi));
    // Removing the UI bumped the counter once, from 41 to 42. The second "off" below removes
    // nothing and so leaves it at 42.
    EXPECT_EQ(f.sync(), 42);
    f.general->setPropertyValue("ContainerVisible", visibility({"MarkupLevel"}, "On"));  // not "on": off
    // A container hidden twice is recorded twice. The later "on" must therefore drop every
    // occurrence, or the container would stay hidden.
    EXPECT_EQ(f.mgr->getHiddenContainers(), (std::vector<std::string>{"MarkupLevel", "MarkupLevel"}));
    EXPECT_EQ(f.sync(), 42);  // nothing left to remove
    const std::vector<std::string> messages = f.journalMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Remove UI Property - " + markupUi), messages.end());

    f.fake->calls.clear();
    f.general->setPropertyValue("ContainerVisible", visibility({"MarkupLevel"}, "on"));
    EXPECT_TRUE(f.mgr->getHiddenContainers().empty());
    EXPECT_TRUE(f.hasUi(markupUi));
    EXPECT_TRUE(f.fake->calls.empty());  // lists there: no synchronisation

    // An empty container is synchronised before its UI is made.
    f.lists("MarkupLevel").clear();
    // Calls the handler directly instead of writing the property. The vector is empty, so the
    // provider has to refill it before any UI can be made from it.
    f.mgr->onContainerVisibilityChanged(nullptr, visibility({"MarkupLevel"}, "on"));
    EXPECT_EQ(f.fake->calls, (std::vector<std::string>{"synchronizeProvider MarkupLevel"}));
    EXPECT_EQ(f.lists("MarkupLevel").size(), 1u);

    // Names the map does not hold are remembered but never entered.
    f.mgr->onContainerVisibilityChanged(nullptr, visibility({"Nowhere"}, "off"));
    // Looks the name up with count, since at() would throw for it and operator[] would enter it.
    EXPECT_EQ(f.mgr->getPropertyListContainers().count("Nowhere"), 0u);

    // Records of any shape do nothing harmful.
    for (const char* text : {"5", "\"x\"", "[]", "{}", R"({"ContainerNameAndState": {}})",
                             R"({"ContainerNameAndState": []})", R"({"ContainerNameAndState": [7, null, {}]})",
                             R"({"ContainerNameAndState": [{"ContainerName": "MarkupLevel", "ContainerState": "off"}]})",
                             R"({"ContainerNameAndState": [{"ContainerName": [1, {}], "ContainerState": 3}]})"}) {
        Dom record;
        ASSERT_TRUE(kiv::DomReaderJson::FromString(record, text));
        f.general->setPropertyValue("ContainerVisible", record);
    }
    // Checks the records above as a group. The nearest to a valid one names "MarkupLevel" as a
    // text rather than an array and asks for "off", yet the markup UI is still there.
    EXPECT_TRUE(f.hasUi(markupUi));

    // refreshContainers switches off and on again, unjournalled.
    const std::size_t before = f.journalMessages().size();
    f.mgr->refreshContainers({"MarkupLevel"});
    EXPECT_TRUE(f.hasUi(markupUi));
    // Since the 42 checked earlier the counter has moved by one, so switching off and on again
    // tells the host once and not twice.
    EXPECT_EQ(f.sync(), 43);
    const std::vector<std::string> after = f.journalMessages();
    // Looks only at messages written after `before` was taken, which works because new entries go
    // to the end. The rfind call with position 0 is a prefix test.
    EXPECT_TRUE(std::none_of(after.begin() + before, after.end(),
                             [](const std::string& m) { return m.rfind("bindChanged", 0) == 0; }));

    // The status is read from the element's list at the time of the call: 2 counts as a warning, 3
    // does not, and an element with no list gives false.
    EXPECT_TRUE(f.mgr->isElementWarningStatus(GetElemIdDom("m")));
    f.lists("MarkupLevel")[0]->setPropertyValue("_typeOfStatus", Dom(3));
    EXPECT_FALSE(f.mgr->isElementWarningStatus(GetElemIdDom("m")));
    EXPECT_FALSE(f.mgr->isElementWarningStatus(GetElemIdDom("other")));
}

TEST(FeaturePropertyMgr, UndoAndSuppress) {
    Fixture f;
    f.init();
    f.general->setPropertyValue("SelectionChanged", selection({"a", "b", "c"}));
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(f.hasUi(std::string("_lengthAnno - _length - ") + id + " -  - Line"));
    // Undo takes away the UI of the last selected element: of a, b and c only c loses its length.
    f.general->setPropertyValue("Undo", Dom(1));
    EXPECT_TRUE(f.hasUi("_lengthAnno - _length - a -  - Line"));
    EXPECT_TRUE(f.hasUi("_lengthAnno - _length - b -  - Line"));
    EXPECT_FALSE(f.hasUi("_lengthAnno - _length - c -  - Line"));

    Dom names = Dom::Array();
    names.append("_length");
    names.append("_radius");
    // A number among the names must not keep the two valid ones from being suppressed. "_length"
    // lies in the contextual container and "_radius" in the asset container, so both are searched.
    names.append(5);
    f.general->setPropertyValue("SuppressPropsName", names);
    EXPECT_FALSE(f.hasUi("_lengthAnno - _length - a -  - Line"));
    EXPECT_FALSE(f.hasUi(kRadiusUi));
    // No expectation follows this write or the next: the test passes if a text in place of an
    // array, and a null undo value, are taken without a crash.
    f.general->setPropertyValue("SuppressPropsName", Dom("not an array"));
    f.general->setPropertyValue("Undo", Dom());
}

TEST(FeaturePropertyMgr, HandlerTypeAndSkipList) {
    Fixture f;
    f.init();
    // The element id is not passed to getHandlerType, so it has to be found through the property's
    // own list; `list` keeps that list alive for the calls below.
    auto list = makeList(GetElemIdDom("e"), "Line", {{"_gripPoint", Dom()}});
    const auto property = list->getProperty("_gripPoint");
    const std::shared_ptr<kiv::Platform::Properties::IPropertyBindingHandler> length =
        std::make_shared<Anno::LengthAnnoBindingHandler>();
    const std::shared_ptr<kiv::Platform::Properties::IPropertyBindingHandler> grip =
        std::make_shared<GripBindingHandler>();
    Dom skipped = Dom::Array();
    skipped.append("e");
    // Puts element e on the skip list. With both handlers given, the type is then the length
    // handler's 1 instead of the overriding grip handler's 13.
    f.mgr->skipOverrideHelper->setElemIdsDom(skipped);
    EXPECT_EQ(f.mgr->getHandlerType(property.get(), {grip}), 13);
    EXPECT_EQ(f.mgr->getHandlerType(property.get(), {length, grip, nullptr}), 1);
    // A null property has no element id to look up, so the skip list does not apply and the
    // override's 13 is returned. With no handlers at all the type is 0.
    EXPECT_EQ(f.mgr->getHandlerType(nullptr, {length, grip}), 13);
    EXPECT_EQ(f.mgr->getHandlerType(property.get(), {}), 0);
    f.mgr->skipOverrideHelper->clear();
    // The same two handlers as before, but with the skip list cleared the override counts again:
    // 13 instead of 1.
    EXPECT_EQ(f.mgr->getHandlerType(property.get(), {length, grip}), 13);

    SkipOverrideBindingHandlerHelper helper;
    Dom two = Dom::Array();
    two.append("x");
    two.append("y");
    Dom one = Dom::Array();
    one.append(3);
    // Passing an array adds to the ids already held: 2 and then 1 make 3, and the text that is no
    // array adds nothing.
    helper.setElemIdsDom(two);
    helper.setElemIdsDom(one);
    helper.setElemIdsDom(Dom("not an array"));
    ASSERT_EQ(helper.getElemIds().size(), 3u);
    EXPECT_TRUE(helper.isElemIdFound(GetElemIdDom("y")));
    // The number 3 was not dropped: it is held as an id with an empty base id, which is what this
    // lookup finds.
    EXPECT_TRUE(helper.isElemIdFound(GetElemIdDom("")));
    std::vector<Dom> replacement{GetElemIdDom("z")};
    // The overload taking a vector replaces the ids instead of adding to them, so of the earlier
    // three none is left.
    helper.setElemIdsDom(replacement);
    EXPECT_EQ(helper.getElemIds(), replacement);
}

TEST(FeaturePropertyMgr, CustomHandlersPushedAndPopped) {
    Fixture f;
    f.init();
    f.general->setPropertyValue("SelectionChanged", selection({"a"}));
    const std::string before = "_lengthAnno - _length - a -  - Line";
    ASSERT_TRUE(f.hasUi(before));
    // Maps a property name to the handlers that take over for it; here a grip handler takes the
    // place of the length annotation.
    auto handlers = std::make_shared<BindingHandlerMap>();
    (*handlers)["_length"] = {std::make_shared<GripBindingHandler>()};
    f.mgr->pushCustomBindingHandlers(handlers, false);
    EXPECT_FALSE(f.hasUi(before));  // the property goes; the next pass publishes it anew
    // Only the property was removed from the element's list; the list itself stays in the
    // container.
    EXPECT_TRUE(f.lists("ContextualElementLevel")[0]->getProperty("_length") == nullptr);
    EXPECT_EQ(f.sync(), 42);
    // Pushing a null map is accepted and changes nothing, so the counter stays at 42.
    f.mgr->pushCustomBindingHandlers(nullptr, false);
    EXPECT_EQ(f.sync(), 42);
    // Lets the fake make the contextual list anew for the element already selected, so "_length"
    // comes back and can be published under the pushed handler.
    f.fake->remakeContextual = true;
    f.general->setPropertyValue("SelectionChanged", selection({"a"}));
    EXPECT_TRUE(f.hasUi("_lengthGrip - _length - a -  - Line"));
    f.mgr->popCustomBindingHandlers(handlers);
    EXPECT_EQ(f.sync(), 43);
    // Popping restores the length handler, whose type is 1, and counts as a change, which takes
    // the counter to 43.
    EXPECT_EQ(f.mgr->getInstaller()->registeredHandlerType("_length"), 1);
}

TEST(FeaturePropertyMgr, CheckBoxStatesThroughTheSerializer) {
    Fixture f;
    f.fake->assetLists["MarkupLevel"] = {makeList(GetElemIdDom("m"), "Line", {{"_markupDataPoints", Dom::Array()}})};
    f.init();
    const std::string markupUi = "_markupDataPointsMarkup - _markupDataPoints - m -  - Line";
    // The serializer is shared by the whole process, hence a checkbox name of its own here and the
    // clean-up at the end. The context array names the containers the checkbox controls.
    auto& serializer = kiv::FeaturePropertySystemCheckboxStateSerializer::Instance();
    Dom context = Dom::Array();
    context.append("MarkupLevel");
    const std::string name = "manager-markup-checkbox";
    serializer.setCheckboxState(name, kiv::eSerializationLevelModelSession, context, true, false);
    EXPECT_TRUE(f.hasUi(markupUi));
    serializer.setCheckboxState(name, kiv::eSerializationLevelModelSession, context, false, false);
    EXPECT_FALSE(f.hasUi(markupUi));
    EXPECT_EQ(f.sync(), 42);
    EXPECT_EQ(f.mgr->getHiddenContainers(), (std::vector<std::string>{"MarkupLevel"}));

    // After markDone the manager no longer follows the checkboxes: switching this one on neither
    // restores the UI nor empties the hidden list. Its callbacks on the general list still work.
    f.mgr->markDone();
    serializer.setCheckboxState(name, kiv::eSerializationLevelModelSession, context, true, false);
    EXPECT_FALSE(f.hasUi(markupUi));
    EXPECT_EQ(f.mgr->getHiddenContainers().size(), 1u);
    f.general->setPropertyValue("Resync", Dom(1));  // the property callbacks stay
    EXPECT_EQ(f.fake->calls.back(), "updateAssetLayer(null)");
    // Removes the model-session states this test left, which would otherwise outlast the fixture.
    serializer.clearModelSessionCheckboxes();
}

TEST(FeaturePropertyMgr, GeneralListOutlivesTheManager) {
    Fixture f;
    f.init();
    // Destroys the manager while the general list lives on. Its callbacks must be gone by then, or
    // the writes below would call into a dead object.
    f.mgr.reset();
    for (const char* key : {"Resync", "ResyncWithChangeInfo", "SelectionChanged", "Undo", "SuppressPropsName",
                            "MouseEvent", "ContainerVisible"})
        EXPECT_TRUE(f.general->setPropertyValue(key, visibility({"MarkupLevel"}, "off"))) << key;
    EXPECT_TRUE(f.general->getProperty("Resync")->getBoundProperties().empty());
    // The "off" record had no one to act on it, so the counter still has its starting value.
    EXPECT_EQ(f.sync(), 41);
    // UI properties and their bindings stay usable without the manager.
    f.ui->getProperty(kRadiusUi)->setValue(Dom(5.0));
    // The write went from the UI property to the published one directly: their binding does not
    // run through the manager.
    EXPECT_EQ(f.fake->assetLists["AssetLevel"][0]->getPropertyValue("_radius"), Dom(5.0));
}

TEST(FeaturePropertyMgr, UntrustedHostValues) {
    Fixture f;
    // A null list among the asset lists has to be passed over during wiring as well.
    f.fake->assetLists["AssetLevel"].push_back(nullptr);
    f.init();
    for (const char* text : {"5", "null", "\"abc\"", "{}", "[{}]", "[1, 2]", R"([{"SubId": "x"}])",
                             R"([{"BaseId": 3}])", R"([{"BaseId": ""}])"}) {
        Dom value;
        ASSERT_TRUE(kiv::DomReaderJson::FromString(value, text));
        // Writes each of the nine values to each of the six keys. Nothing is expected inside the
        // loop; the point is that the manager survives values of the wrong form.
        for (const char* key : {"SelectionChanged", "ResyncWithChangeInfo", "Undo", "SuppressPropsName", "MouseEvent",
                                "ContainerVisible"})
            f.general->setPropertyValue(key, value);
    }
    Dom info = Dom::Object();
    // Gives the right keys contents of the wrong kind: an object for the added ids, an array as a
    // modified id, and a number for the skip list.
    info["ResyncWithChangeInfoDom_Added"] = Dom::Object();
    info["ResyncWithChangeInfoDom_Modified"].append(Dom::Array());
    info["ResyncWithChangeInfoDom_SkipOverrideBindingHandler"] = 4;
    f.general->setPropertyValue("ResyncWithChangeInfo", info);

    // A host callback that takes properties away while UI properties are announced.
    f.general->getProperty("CreateNewUiELem")->bindChanged(f.general.get(), [&f](const Property*, const Dom& value) {
        // Removes the UI property that was just announced, and the properties behind it, while the
        // manager is still publishing. The manager must not rely on a list or property staying
        // unchanged across an announcement.
        f.ui->removeProperty(value.asString());
        for (const auto& list : f.lists("ContextualElementLevel")) {
            if (list) list->removeProperty("_length");
        }
    });
    // Two elements are selected so that the pass still has work to do after the callback has first
    // changed the lists.
    f.general->setPropertyValue("SelectionChanged", selection({"q", "r"}));
    EXPECT_FALSE(f.hasUi("_lengthAnno - _length - q -  - Line"));
}

TEST(FeaturePropertyMgr, NoProviderNoJournal) {
    // Neither a configurator nor a journal nor a provider is given. Each path must cope with that
    // and publish nothing.
    std::shared_ptr<FeaturePropertyConfigurator> none;
    TestMgr mgr(none, nullptr);
    std::shared_ptr<IFeaturePropertyProvider> provider;
    auto ui = std::make_shared<PropertyList>();
    auto general = std::make_shared<PropertyList>();
    mgr.initParams(provider, ui, general, nullptr);
    general->setPropertyValue("Resync", Dom(1));
    general->setPropertyValue("ResyncWithChangeInfo", changeInfo({"a"}, {}));
    general->setPropertyValue("SelectionChanged", selection({"a"}));
    general->setPropertyValue("ContainerVisible", visibility({"AssetLevel"}, "off"));
    EXPECT_TRUE(ui->getProperties().empty());
    EXPECT_FALSE(mgr.isElementWarningStatus(GetElemIdDom("a")));
    mgr.clearContextualLayers();
    mgr.markDone();
    // The second call checks that finishing twice is harmless; the destructor still follows at the
    // end of the test.
    mgr.markDone();
}

} // namespace

namespace {

// The host drives a manager through its general list only: UI properties are created and
// announced, pruned with their lists, swept when nothing is bound to them, and journalled.
TEST(FeaturePropertyMgrEndToEnd, CreatesAnnouncesPrunesAndSweeps) {
    Fixture f;
    f.fake->assetLists["MarkupLevel"] = {
        makeList(GetElemIdDom("a"), "Line", {{"_markupDataPoints", Dom::Array()}}),
        makeList(GetElemIdDom("b"), "Line", {{"_markupDataPoints", Dom::Array()}})};
    f.fake->changeContainers = {"MarkupLevel"};
    // Gives changed elements a new markup list, with the same id and type as the old one. The UI
    // name therefore stays the same, and only the announcement shows that the property was made
    // again.
    f.fake->makeChangedList = [](const std::string& base) {
        return makeList(GetElemIdDom(base), "Line", {{"_markupDataPoints", Dom::Array()}});
    };
    const auto markup = [](const std::string& id) { return "_markupDataPointsMarkup - _markupDataPoints - " + id + " -  - Line"; };
    const auto length = [](const std::string& id) { return "_lengthAnno - _length - " + id + " -  - Line"; };
    f.init();
    f.fake->assetLists.clear();  // the containers alone hold the lists now
    // The order is part of the check: the asset container comes before the markup container, and
    // within one the lists keep their order.
    EXPECT_EQ(f.announced, (std::vector<std::string>{kRadiusUi, markup("a"), markup("b")}));

    f.announced.clear();
    f.general->setPropertyValue("SelectionChanged", selection({"a"}));
    EXPECT_EQ(f.announced, (std::vector<std::string>{length("a")}));  // its markup UI exists already

    // c is added and a modified: a's markup list is made anew, so its old UI goes and a new one
    // is announced; c gets its lists and UI.
    f.announced.clear();
    f.general->setPropertyValue("ResyncWithChangeInfo", changeInfo({"c"}, {"a"}));
    // The contextual container is served first, then markup. The length of a is not announced
    // again, since its contextual list was kept, while both markup lists are new.
    EXPECT_EQ(f.announced, (std::vector<std::string>{length("c"), markup("a"), markup("c")}));
    EXPECT_EQ(f.lists("ContextualElementLevel").size(), 2u);
    for (const char* id : {"a", "b", "c"}) EXPECT_TRUE(f.hasUi(markup(id))) << id;

    // Only a is modified now: c's contextual list is pruned and its UI swept; its markup stays.
    f.announced.clear();
    f.general->setPropertyValue("ResyncWithChangeInfo", changeInfo({}, {"a"}));
    EXPECT_EQ(f.lists("ContextualElementLevel").size(), 1u);
    EXPECT_FALSE(f.hasUi(length("c")));
    EXPECT_TRUE(f.hasUi(length("a")));
    EXPECT_TRUE(f.hasUi(markup("c")));
    // Of the two elements only a was modified, so its markup alone is made and announced again.
    EXPECT_EQ(f.announced, (std::vector<std::string>{markup("a")}));

    // Every UI property is bound to a published property.
    for (const auto& [name, property] : f.ui->getProperties()) EXPECT_FALSE(property->getBindingProperties().empty()) << name;

    // The journal has to hold the host's writes as well as the additions and removals that
    // followed from them.
    const std::vector<std::string> messages = f.journalMessages();
    for (const char* expected : {"bindChanged - SelectionChanged", "bindChanged - ResyncWithChangeInfo",
                                        "Add UI Property - _lengthAnno", "Remove Handler Properties"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end()) << expected;
}

} // namespace
