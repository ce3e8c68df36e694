// The action base: its properties, change publishing against the preview snapshot, the status
// notification and the continuity constraint.
#include "ActionBindingHandlers/FeaturePropertyActionBase.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

// Exposes the base's protected surface to the tests: the using-declarations republish the members
// without wrapping them, so the tests run the base's own code. The inherited constructors allow an
// action with a shared alignment or without one, and several tests compare the two.
class ProbeAction : public FeaturePropertyActionBase {
public:
    using FeaturePropertyActionBase::FeaturePropertyActionBase;
    using FeaturePropertyActionBase::clearStatus;
    using FeaturePropertyActionBase::getContinuityConstraint;
    using FeaturePropertyActionBase::getStatus;
    using FeaturePropertyActionBase::isShiftKeyDown;
    using FeaturePropertyActionBase::previewSnapshot;
    using FeaturePropertyActionBase::setStatus;
    using FeaturePropertyActionBase::updateNotificationForStatus;
};

// An empty list gives an empty array, not null. The tests depend on that difference: a property
// nobody has written is null, while a published change with nothing in it holds empty arrays.
kiv::Dom ids(std::initializer_list<std::string> list) {
    kiv::Dom array = kiv::Dom::Array();
    for (const std::string& id : list) array.append(id);
    return array;
}

// Builds the complete expected value of "_changeInfo". The four keys are present even when their
// lists are empty, so a change that leaves out an empty list does not compare equal.
kiv::Dom changeDom(std::initializer_list<std::string> added, std::initializer_list<std::string> modified,
                   std::initializer_list<std::string> deleted) {
    kiv::Dom dom = kiv::Dom::Object();
    dom["ResyncWithChangeInfoDom_Added"] = ids(added);
    dom["ResyncWithChangeInfoDom_Modified"] = ids(modified);
    dom["ResyncWithChangeInfoDom_Deleted"] = ids(deleted);
    dom["ResyncWithChangeInfoDom_SkipOverrideBindingHandler"] = kiv::Dom::Array();
    return dom;
}

// Previews `next` appended to the shared alignment, as the creation actions do.
RuxoAlignmentCDG::HCurve showPreview(FeaturePropertyActionBase& action, RuxoAlignmentCDG::Alignment3d& shared,
                                     const RuxoAlignmentCDG::HCurve& next) {
    // The copy has to be taken before addCurve, because it is handed over below as the state
    // without the preview. Taken later it would already contain the curve.
    const RuxoAlignmentCDG::Alignment3d before = shared;
    EXPECT_EQ(shared.hAlignment.addCurve(next), RuxoAlignmentCDG::kSuccess);
    CurveChangeInfo change;
    change.addNew(next);
    // The callers check that the shared alignment is back at its committed curves after this call,
    // so the curve appended above lives in it only for the duration of the preview.
    action.setPreviewChangeInfo(change, shared, before, {});
    return next;
}

using ActionBase = HostRecordersTest;

// A fresh action has its properties registered before anything happens, each with a definite start
// value that handlers can compare against.
TEST_F(ActionBase, NewActionHoldsUnsetPositionsAndStatusZero) {
    ProbeAction action;
    for (const char* name : {"_mouseLocation", "_mouseButtonDown", "_mouseButtonUp"}) {
        SCOPED_TRACE(name);
        const kiv::Dom& value = action.getPropertyValue(name);
        ASSERT_TRUE(value.isArray());
        ASSERT_EQ(value.size(), 3u);
        EXPECT_EQ(value[0].asDouble(1), 0.0);
        EXPECT_EQ(value[1].asDouble(1), 0.0);
        // NaN is unequal to itself, so z needs isnan where x and y can be compared with 0. A start
        // position is therefore a planar origin with no elevation.
        EXPECT_TRUE(std::isnan(value[2].asDouble(0)));
    }
    EXPECT_EQ(action.getPropertyValue("_escapeKeyDown"), kiv::Dom(-1));
    EXPECT_EQ(action.getPropertyValue("_status"), kiv::Dom(0));
    for (const char* name : {"_modifiedIds", "_changeInfo", "_endAction", "_hAlignmentModified",
                             "_hAlignmentReverted", "_cursorUpdate"}) {
        // Tells a property that exists but is null from one that was never added; the assertion
        // stops the test before the value is read.
        ASSERT_TRUE(action.getProperty(name)) << name;
        EXPECT_TRUE(action.getPropertyValue(name).isNull()) << name;
    }
    EXPECT_TRUE(action.lastChangeInfo().isEmpty());
    // The answer comes from the modifier bits passed in: the same untouched action says yes to one
    // bit and no to the bit just below it.
    EXPECT_TRUE(action.isShiftKeyDown(0x2000000));
    EXPECT_FALSE(action.isShiftKeyDown(0x1000000));
}

// With -1 the action looks up the id itself, from the last curve of its shared alignment. With a
// string it publishes that id. Both forms write an array, even for a single id.
TEST_F(ActionBase, ChangingIdsNamesTheLastConnectedCurveOnly) {
    auto alignment = shared(lineThenArc());
    ProbeAction action(alignment);
    action.setChangingIds(-1);
    EXPECT_EQ(action.getPropertyValue("_modifiedIds"), ids({alignment->hAlignment.curves().back().getGuid()}));

    // With no curve to name, the property stays null instead of becoming an empty array. An
    // alignment without curves and an action without an alignment behave alike.
    auto empty = shared();
    ProbeAction onEmpty(empty);
    onEmpty.setChangingIds(-1);
    EXPECT_TRUE(onEmpty.getPropertyValue("_modifiedIds").isNull());
    ProbeAction unshared;
    unshared.setChangingIds(-1);
    EXPECT_TRUE(unshared.getPropertyValue("_modifiedIds").isNull());
    // An explicit id needs no alignment, so it works on the same action that could not resolve -1.
    unshared.setChangingIds(std::string("C1"));
    EXPECT_EQ(unshared.getPropertyValue("_modifiedIds"), ids({"C1"}));
}

// Two previews of the element after a committed line, then the commit of a third version.
TEST_F(ActionBase, PreviewsSendDifferencesAndLeaveTheSharedAlignmentCommitted) {
    RuxoAlignmentCDG::HAlignment committed;
    committed.addCurve(line(0, 0, 10, 0));
    auto alignment = shared(committed);
    ProbeAction action(alignment);
    // Records the order of the writes to these three properties, which the final values alone
    // would not show.
    WriteLog log(action, {"_hAlignmentModified", "_changeInfo", "_hAlignmentReverted"});

    const auto first = showPreview(action, *alignment, line(10, 0, 20, 5));
    // Nothing was previewed before, so the difference holds just the new curve and no deletion.
    EXPECT_EQ(action.getPropertyValue("_changeInfo"), changeDom({first.getGuid()}, {}, {}));
    EXPECT_EQ(alignment->hAlignment.curves(), committed.curves());
    // The order matters: the modified alignment is announced first, then the change, and the
    // reverted alignment last. Swapping them would announce the change outside the span between
    // modification and reversal.
    EXPECT_EQ(log.names(), (std::vector<std::string>{"_hAlignmentModified", "_changeInfo", "_hAlignmentReverted"}));

    const auto second = showPreview(action, *alignment, line(10, 0, 30, -5));
    // The second preview is compared with the first, not with the committed state: the first curve
    // is reported as deleted and the second as added. Otherwise the first preview's curve would
    // stay on display.
    EXPECT_EQ(action.getPropertyValue("_changeInfo"), changeDom({second.getGuid()}, {}, {first.getGuid()}));
    EXPECT_EQ(alignment->hAlignment.curves(), committed.curves());

    // The commit differs from the second preview only: the first preview is long gone.
    const auto third = line(10, 0, 40, 0);
    // A commit adds the curve to the shared alignment directly and, unlike a preview, leaves it
    // there; the last check of this test confirms it.
    alignment->hAlignment.addCurve(third);
    CurveChangeInfo append;
    append.addNew(third);
    action.setPermanentChangeInfo(append, *alignment);
    EXPECT_EQ(action.getPropertyValue("_changeInfo"), changeDom({third.getGuid()}, {}, {second.getGuid()}));
    // Guards the dereference below. The commit keeps a snapshot and marks it permanent instead of
    // dropping it.
    ASSERT_TRUE(action.previewSnapshot);
    EXPECT_TRUE(action.previewSnapshot->permanent);
    // What the undo stack records: the change that was committed, not the first preview's.
    EXPECT_EQ(action.lastChangeInfo(), append);
    EXPECT_EQ(alignment->hAlignment.curves().back(), third);
}

// Escape is handled as a reaction to writing "_escapeKeyDown". It reports the previewed curve as
// deleted, resets the snapshot and hides the notification.
TEST_F(ActionBase, EscapeTakesThePreviewBackAndForgetsTheSnapshot) {
    auto alignment = shared();
    ProbeAction action(alignment);
    action.getProperty("_escapeKeyDown")->setValue(kiv::Dom(27));
    // Without a preview, Escape still publishes a change. It is made of empty lists, so the
    // property is no longer null.
    EXPECT_EQ(action.getPropertyValue("_changeInfo"), changeDom({}, {}, {}));
    EXPECT_FALSE(action.previewSnapshot);

    const auto shown = showPreview(action, *alignment, line(0, 0, 5, 5));
    EXPECT_TRUE(action.getProperty("_escapeKeyDown")->setValue(kiv::Dom(27)));
    EXPECT_EQ(action.getPropertyValue("_changeInfo"), changeDom({}, {}, {shown.getGuid()}));
    EXPECT_FALSE(action.previewSnapshot);
    EXPECT_TRUE(alignment->hAlignment.isEmpty());
    // Calling back() on an empty vector is undefined, hence the assertion first.
    ASSERT_FALSE(notifications().empty());
    EXPECT_FALSE(notifications().back().shown);
}

// Suspending withdraws the preview just as Escape does, with the shown curve listed as deleted.
TEST_F(ActionBase, SuspendedActionDropsThePreviewAndIgnoresWrites) {
    auto alignment = shared();
    ProbeAction action(alignment);
    const auto shown = showPreview(action, *alignment, line(0, 0, 5, 5));
    action.setSuspended();
    EXPECT_EQ(action.getPropertyValue("_changeInfo"), changeDom({}, {}, {shown.getGuid()}));
    // Drops what was dispatched so far, so the check below counts only what the button-up write
    // causes.
    kiv::UserNotificationDispatcher::Instance().clear();
    // The write itself still succeeds and answers true; what suspension stops is the reaction to
    // it.
    EXPECT_TRUE(action.getProperty("_mouseButtonUp")->setValue(point(1, 2)));
    EXPECT_TRUE(notifications().empty());  // the button-up handler no longer runs
}

// Notifications are sent by updateNotificationForStatus, not by setStatus. The dispatcher's record
// grows by one for each show or hide, so the sizes checked here also prove that nothing extra was
// sent.
TEST_F(ActionBase, StatusNotificationFollowsTheStatusAndItsFlags) {
    ProbeAction action;
    action.setStatus(101);
    action.updateNotificationForStatus(true, false);  // a plain solve failure is shown only when asked
    EXPECT_TRUE(notifications().empty());
    action.updateNotificationForStatus(false, false);
    ASSERT_EQ(notifications().size(), 1u);
    const kiv::UserNotification shown = notifications()[0].notification;
    EXPECT_TRUE(notifications()[0].shown);
    EXPECT_EQ(shown.kind, 4);
    EXPECT_EQ(shown.identifier, "kiv::AlignmentStatusCodeInfo");
    EXPECT_EQ(shown.text, "Cannot solve geometry");
    EXPECT_FALSE(shown.flag);
    // With the status cleared, the next update sends a hide record, and a second update sends
    // nothing because the action remembers that its notification is gone.
    action.clearStatus();
    action.updateNotificationForStatus(false, false);
    ASSERT_EQ(notifications().size(), 2u);
    EXPECT_FALSE(notifications()[1].shown);
    action.updateNotificationForStatus(false, false);  // nothing on screen: nothing to hide
    EXPECT_EQ(notifications().size(), 2u);

    action.setStatus(103);
    // Status 103 is shown even with the first argument true, which kept 101 back above. The second
    // argument comes out as the notification's flag: false gave false earlier, true gives true
    // here.
    action.updateNotificationForStatus(true, true);
    ASSERT_EQ(notifications().size(), 3u);
    EXPECT_EQ(notifications()[2].notification.kind, 5);
    EXPECT_TRUE(notifications()[2].notification.flag);
    EXPECT_EQ(notifications()[2].notification.number, 10000);
    {
        // The inner scope forces the destructor to run. The count goes from 3 to 5: one record for
        // showing 102 and one for hiding it on destruction.
        ProbeAction other;
        other.setStatus(102);
        other.updateNotificationForStatus(false, false);
    }
    ASSERT_EQ(notifications().size(), 5u);
    EXPECT_FALSE(notifications()[4].shown);  // destroyed with its notification on screen
}

TEST_F(ActionBase, ContinuityConstraintFromTheProviderSetting) {
    struct Case {
        kiv::Dom setting;
        RuxoAlignmentCDG::ContinuityConstraint::ContinuityType kind;
    };
    // With both switches on, KeepConnected wins over KeepTangential, as the first case below
    // expects.
    kiv::Dom both = kiv::Dom::Object();
    both["KeepConnected"] = true;
    both["KeepTangential"] = true;
    kiv::Dom tangential = kiv::Dom::Object();
    tangential["KeepTangential"] = true;
    // Only an object with the switches in it yields a constraint. An empty object, a bare true and
    // even the text "KeepConnected" fall back to None.
    const Case cases[] = {
        {both, RuxoAlignmentCDG::ContinuityConstraint::KeepConnected},
        {tangential, RuxoAlignmentCDG::ContinuityConstraint::KeepTangential},
        {kiv::Dom::Object(), RuxoAlignmentCDG::ContinuityConstraint::None},
        {kiv::Dom(true), RuxoAlignmentCDG::ContinuityConstraint::None},
        {kiv::Dom("KeepConnected"), RuxoAlignmentCDG::ContinuityConstraint::None},
    };
    for (const Case& c : cases) {
        ProbeAction action;
        // The setting is added after construction, so the action has to look it up when asked, not
        // when built.
        action.addProperty("ContinuityConstraint", c.setting);
        const auto constraint = action.getContinuityConstraint();
        EXPECT_EQ(constraint.getType(), c.kind) << c.setting.ToJson();
        EXPECT_EQ(constraint.getValue(), 1.0);
        EXPECT_TRUE(constraint.getOptions().empty());
    }
    ProbeAction without;
    EXPECT_EQ(without.getContinuityConstraint().getType(), RuxoAlignmentCDG::ContinuityConstraint::None);
    // The toggle too is read on each call: this action was built, and had already answered once,
    // before the toggle was turned on.
    kiv::FeatureToggles::instance().setEnabled("CDG", 4, true);
    EXPECT_TRUE(without.getContinuityConstraint().hasOption(2));
}

} // namespace
