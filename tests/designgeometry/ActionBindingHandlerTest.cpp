// The action binding handlers: what they forward from an action to the host's action property
// list, and the answers of the two ready-made handlers.
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

// An action of the older generation: the abstract root only.
class OlderAction : public FeaturePropertyActionBaseAbstract {
public:
    using FeaturePropertyActionBaseAbstract::setChangingIds;
    // The value 7 differs from the 0 that a plain FeaturePropertyActionBase leads to, so a handler
    // that answers 7 must have asked this action.
    eGeometryType getGeometryType(const Property&) override { return eGeometryType(7); }
    // Overriding the int overload alone would hide the string overload from callers; the
    // using-declaration above keeps setChangingIds(std::string) callable on this class.
    void setChangingIds(int) override {}
    void onMouseLocationChanging(const Property*, const kiv::Dom&, bool*) override {}
    void onMouseButtonDown(const Property*, const kiv::Dom&, bool*) override {}
};

// gtest builds a new fixture for each test, so the action and the host list start fresh and the
// pulse counts below can be compared with absolute numbers.
struct Forwarding : HostRecordersTest {
    std::shared_ptr<FeaturePropertyActionBase> action = std::make_shared<FeaturePropertyActionBase>();
    std::shared_ptr<kiv::Platform::Properties::PropertyList> host = hostActionList();
};

TEST_F(Forwarding, EndActionIsMarkedAsComingFromTheAction) {
    ElementCreationActionBindingHandlerBase handler(action);
    handler.setActionPropList(host);
    // An empty value still reaches the host as an object that holds just the mark, so the host can
    // tell the source even when there is nothing else to say.
    action->setEndAction(kiv::Dom());
    kiv::Dom expected = kiv::Dom::Object();
    expected["SourceOfChange"] = 1;
    EXPECT_EQ(host->getPropertyValue("EndAction"), expected);

    // A value that is already an object keeps its fields and gains the mark beside them. The mark
    // has to go on a copy, or the last check of this test would find it in the action's own value.
    kiv::Dom given = kiv::Dom::Object();
    given["a"] = 2;
    action->setEndAction(given);
    expected = kiv::Dom::Object();
    expected["a"] = 2;
    expected["SourceOfChange"] = 1;
    EXPECT_EQ(host->getPropertyValue("EndAction"), expected);
    EXPECT_EQ(action->getPropertyValue("_endAction"), given);  // the action keeps its own value
}

// Resync and SynchronizeUi act as counters that go up by one per change, while SelectionChanged
// and ResyncWithChangeInfo carry the value itself.
TEST_F(Forwarding, ModifiedIdsAndChangeInfoStepThePulses) {
    CommonActionBindingHandler handler(action);
    handler.setActionPropList(host);
    // The log records the order of the writes, which the final values alone can't show: each id
    // change must write Resync, then SelectionChanged, then SynchronizeUi.
    WriteLog log(*host, {"Resync", "SelectionChanged", "SynchronizeUi", "ResyncWithChangeInfo"});
    action->setChangingIds(std::string("C1"));
    action->setChangingIds(std::string("C2"));
    EXPECT_EQ(host->getPropertyValue("Resync"), kiv::Dom(2));
    EXPECT_EQ(host->getPropertyValue("SynchronizeUi"), kiv::Dom(2));
    EXPECT_EQ(log.names(), (std::vector<std::string>{"Resync", "SelectionChanged", "SynchronizeUi", "Resync",
                                                     "SelectionChanged", "SynchronizeUi"}));
    // The selection is an array with the latest id only; C1 was replaced by C2, not kept beside
    // it.
    kiv::Dom selection = kiv::Dom::Array();
    selection.append("C2");
    EXPECT_EQ(host->getPropertyValue("SelectionChanged"), selection);

    // Change info takes another route: it is passed on unchanged and steps SynchronizeUi from 2 to
    // 3.
    kiv::Dom change = kiv::Dom::Object();
    change["x"] = 1;
    action->setChangeInfo(change);
    EXPECT_EQ(host->getPropertyValue("ResyncWithChangeInfo"), change);
    EXPECT_EQ(host->getPropertyValue("SynchronizeUi"), kiv::Dom(3));

    // These properties are passed on as they are. Each one is given its own name as the value, so
    // a mix-up between two targets would show as a wrong string.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"_hAlignmentModified", "HAlignmentModified"},
             {"_hAlignmentReverted", "HAlignmentReverted"},
             {"_cursorUpdate", "CursorUpdate"}}) {
        action->setPropertyValue(from, kiv::Dom(from));
        EXPECT_EQ(host->getPropertyValue(to), kiv::Dom(from));
    }
}

TEST_F(Forwarding, WithoutAListOrAfterTheHandlerNothingIsWritten) {
    {
        // The handler is bound to the action but has no list yet, so these two changes have
        // nowhere to go and must not fail.
        ElementCreationActionBindingHandlerBase handler(action);
        action->setChangingIds(std::string("C1"));
        action->setPropertyValue("_cursorUpdate", kiv::Dom("Hand"));
        handler.setActionPropList(host);
    }
    // A gone handler's callbacks are gone with it.
    action->setChangingIds(std::string("C2"));
    action->setPropertyValue("_cursorUpdate", kiv::Dom("Hand"));
    // Zero covers two rules at once: setting the list doesn't replay the changes made before it,
    // and the change made after the handler's end isn't forwarded.
    EXPECT_EQ(host->getPropertyValue("Resync"), kiv::Dom(0));
    EXPECT_TRUE(host->getPropertyValue("CursorUpdate").isNull());

    // The host list need not offer the expected properties. The handler must skip the missing ones
    // rather than create them, so the list stays empty.
    auto sparse = std::make_shared<kiv::Platform::Properties::PropertyList>();
    ElementCreationActionBindingHandlerBase handler(action);
    handler.setActionPropList(sparse);
    action->setChangingIds(std::string("C3"));  // a list without the properties takes nothing
    EXPECT_TRUE(sparse->getProperties().empty());
}

TEST_F(Forwarding, AnAssignedHandlerLeavesNoCallbackOnItsOldAction) {
    auto other = std::make_shared<FeaturePropertyActionBase>();
    // Held by pointer so that the test can destroy the handler while the action it was first bound
    // to lives on.
    auto handler = std::make_unique<CommonActionBindingHandler>(action);
    handler->setActionPropList(host);
    // Bound to the other action, so after the assignment neither handler has any business with the
    // first one. The assignment must drop the old subscription before it takes over the new
    // binding.
    CommonActionBindingHandler replacement(other);
    *handler = replacement;
    handler.reset();
    action->setChangingIds(std::string("C1"));  // would reach the destroyed handler
    EXPECT_EQ(host->getPropertyValue("Resync"), kiv::Dom(0));
}

// Both handlers are const here, so these answers have to be available without changing the
// handler.
TEST_F(Forwarding, AnswersOfTheReadyMadeHandlers) {
    const ElementCreationActionBindingHandlerBase creation(action);
    const CommonActionBindingHandler common(action);
    EXPECT_EQ(creation.getIgnoreKeys(), (std::vector<kiv::Key>{kiv::Key(67), kiv::Key(76), kiv::Key(81)}));
    EXPECT_TRUE(common.getIgnoreKeys().empty());
    const auto property = action->getProperty("_status");
    EXPECT_TRUE(creation.isMtbLockable(*property));
    EXPECT_TRUE(creation.isGroupMtb());
    EXPECT_FALSE(creation.isDashed(*property));
    EXPECT_FALSE(common.isMtbLockable(*property));
    EXPECT_FALSE(common.isGroupMtb());
    EXPECT_TRUE(creation.getEditableProperties().empty());
    EXPECT_TRUE(creation.getValidation().empty());
    EXPECT_EQ(creation.getGeometryType(*property), eGeometryType(0));
    // The lookup hands out the action's own property object, not a copy: the shared pointers are
    // equal.
    EXPECT_EQ(creation.getActionProperty("_status"), property);
    EXPECT_FALSE(creation.editablePropertyLocked("_status"));

    CommonActionBindingHandler editing(action);
    EXPECT_EQ(editing.getEditableProperty("C9", "_status"), property);
    // The lock works per curve id. C9 now gets a null property, while C8 still gets the real one,
    // and visibility is a separate question that the lock leaves alone.
    editing.setNonEditableCurves({"C9"});
    EXPECT_FALSE(editing.getEditableProperty("C9", "_status"));
    EXPECT_EQ(editing.getEditableProperty("C8", "_status"), property);
    EXPECT_TRUE(editing.isPropertyVisible("C9", "_status"));
}

TEST_F(Forwarding, AnOlderGenerationActionHasNoElementProperties) {
    auto older = std::make_shared<OlderAction>();
    // The older handlers take the abstract action; this one reaches the base through it.
    struct Handler : FeaturePropertyActionBindingHandlerBaseAbstract {
        using FeaturePropertyActionBindingHandlerBaseAbstract::FeaturePropertyActionBindingHandlerBaseAbstract;
        void changing(const Property&, const Property&, const kiv::Dom&, bool*, const kiv::Dom*&,
                      std::unique_ptr<IContext>&) override {}
        std::vector<std::shared_ptr<Property>> getEditableProperties() const override { return {}; }
        bool isDashed(const Property&) const override { return true; }
        bool isMtbLockable(const Property&) const override { return false; }
        bool isGroupMtb() const override { return false; }
    } handler(older);
    // Forwarding of changed ids needs no more than the abstract action, so one change takes Resync
    // from 0 to 1 here too.
    handler.setActionPropList(host);
    older->setChangingIds(std::string("C1"));
    EXPECT_EQ(host->getPropertyValue("Resync"), kiv::Dom(1));
    const auto property = older->getProperty("_modifiedIds");
    EXPECT_EQ(handler.getGeometryType(*property), eGeometryType(7));

    // A base-class handler given something that is not a FeaturePropertyActionBase.
    struct Probe : FeaturePropertyActionBindingHandlerBase {
        // The base is built with null and its action member is set afterwards, which puts the
        // older action where the handler would otherwise hold a FeaturePropertyActionBase.
        explicit Probe(std::shared_ptr<FeaturePropertyActionBaseAbstract> other)
            : FeaturePropertyActionBindingHandlerBase(nullptr) {
            action = std::move(other);
        }
        void changing(const Property&, const Property&, const kiv::Dom&, bool*, const kiv::Dom*&,
                      std::unique_ptr<IContext>&) override {}
        std::vector<std::shared_ptr<Property>> getEditableProperties() const override { return {}; }
        bool isDashed(const Property&) const override { return false; }
        bool isMtbLockable(const Property&) const override { return false; }
        bool isGroupMtb() const override { return false; }
    } probe(older);
    // Without element properties the handler falls back: the property counts as visible, the
    // editable property is null, and the plain lookup by name still finds the action's own object.
    EXPECT_TRUE(probe.isPropertyVisible("C1", "_modifiedIds"));
    EXPECT_FALSE(probe.getEditableProperty("C1", "_modifiedIds"));
    EXPECT_EQ(probe.getActionProperty("_modifiedIds"), property);
}

} // namespace
