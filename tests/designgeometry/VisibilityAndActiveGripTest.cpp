/*
 * Drives three helpers directly, with small recording handlers in place of real ones: the
 * collection of bound property names, the visibility rules per view and per custom hiding, and the
 * choice of a new active shape when the current one goes away. The recorders log callbacks as
 * strings in call order, so the expectations check the sequence as well as the content. The
 * controller and grip tests build up state step by step, so later expectations depend on the
 * earlier calls, and the logs are cleared between steps.
 */
#include "FeaturePropertySystem/ActiveGripManipulator.h"
#include "FeaturePropertySystem/FeaturePropertyProviderVisitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kiv::DesignGeometry;
using kiv::Platform::Properties::PropertyList;

namespace {

struct RecordingVisibility : IFeaturePropertyVisibilityHandler {
    void setVisibility(const std::string& name, bool visible) override {
        told.push_back(name + (visible ? ":1" : ":0"));
    }
    std::vector<std::string> told;
};

// The visitor writes into the vector it was given, and what it collects is the name of the bound
// target, not of the source property. For the filled list that gives ui-a, ui-b1, ui-b2: b was
// added before a, yet a's target comes first, b contributes both of its bindings, and the unbound
// property adds nothing.
TEST(ProviderVisitor, CollectsBoundNames) {
    auto names = std::make_shared<std::vector<std::string>>();
    FeaturePropertyProviderVisitor visitor(names);
    auto lists = std::make_shared<PropertyListVector>();
    visitor.processPropertyList(lists);
    EXPECT_TRUE(names->empty());

    auto list = std::make_shared<PropertyList>();
    PropertyList ui;
    const auto b = list->addProperty("b");
    const auto a = list->addProperty("a");
    list->addProperty("unbound");
    b->bindOneWay(ui.addProperty("ui-b1"), true);
    b->bindOneWay(ui.addProperty("ui-b2"), true);
    a->bindOneWay(ui.addProperty("ui-a"), true);
    // A null entry is skipped, while the list pushed twice is visited twice, so its three names
    // appear twice in the result: duplicates are not filtered.
    lists->push_back(nullptr);
    lists->push_back(list);
    lists->push_back(list);
    FeaturePropertyProviderVisitor copy = visitor;  // fills the same vector
    copy.processPropertyList(lists);
    EXPECT_EQ(*names, (std::vector<std::string>{"ui-a", "ui-b1", "ui-b2", "ui-a", "ui-b1", "ui-b2"}));
    // A null vector pointer must be accepted as well, not just an empty vector.
    PropertyListVectorPtr none;
    visitor.processPropertyList(none);
}

TEST(VisibilityController, ViewsAndCustomHiding) {
    RecordingVisibility handler;
    // The second argument is the starting view, here plan: Iso, recorded for the isometric view,
    // is therefore invisible before any view change.
    VisibilityController controller(&handler, true);
    controller.setViewBasedVisibility("Both", "Plan");
    controller.setViewBasedVisibility("Both", "Isometric");
    controller.setViewBasedVisibility("Iso", "Isometric");
    controller.setViewBasedVisibility("Hidden", "Plan");
    controller.setViewBasedVisibility("Lower", "plan");
    // Two hides followed by one show still leave the name hidden, so a single show does not cancel
    // repeated hides.
    controller.setCustomVisibility("Hidden", false);
    controller.setCustomVisibility("Hidden", false);
    controller.setCustomVisibility("Hidden", true);
    EXPECT_TRUE(controller.isCustomHide("Hidden"));
    EXPECT_FALSE(controller.isVisible("Hidden"));
    EXPECT_TRUE(controller.isVisible("Lower"));  // nothing recorded for it
    EXPECT_FALSE(controller.isVisible("Iso"));
    EXPECT_FALSE(controller.isVisible("Both"));  // the isometric record is asked first

    // The view is already plan and the second argument is false, so nothing is told; with true the
    // same view is reported again.
    controller.onViewChange(true, false);
    EXPECT_TRUE(handler.told.empty());
    controller.onViewChange(true, true);
    // Plan records are told before isometric ones, so Both gets 1 from its plan record and then 0
    // from its isometric record, and the last call agrees with isVisible. Hidden is left out
    // because of its custom hiding, and Lower because its view name did not match.
    EXPECT_EQ(handler.told, (std::vector<std::string>{"Both:1", "Both:0", "Iso:0"}));
    handler.told.clear();
    controller.onViewChange(false, false);
    EXPECT_EQ(handler.told, (std::vector<std::string>{"Both:0", "Both:1", "Iso:1"}));
    EXPECT_FALSE(controller.isPlanView());
    handler.told.clear();
    // A reset tells the handler about the one given name: Hidden stays at 0, and Iso gets 1
    // because the view is now isometric.
    controller.resetVisibilityBasedOnCurrentViewDirection("Hidden");
    controller.resetVisibilityBasedOnCurrentViewDirection("Iso");
    EXPECT_EQ(handler.told, (std::vector<std::string>{"Hidden:0", "Iso:1"}));

    // This drops the view record along with the custom hiding: the view is isometric, so a
    // remaining Plan record would still make Hidden invisible.
    controller.removeFromCache("Hidden");
    EXPECT_FALSE(controller.isCustomHide("Hidden"));
    EXPECT_TRUE(controller.isVisible("Hidden"));

    VisibilityController silent(nullptr, false);
    silent.setViewBasedVisibility("Iso", "Isometric");
    silent.onViewChange(true, true);
    silent.resetVisibilityBasedOnCurrentViewDirection("Iso");
    EXPECT_FALSE(silent.isPlanView());  // without a handler the view is not taken
}

// Puts all three callbacks into one log, so their relative order can be checked; a trailing "!"
// marks a call with active false. The test sets found to choose what the lookup answers, with -1
// standing for no shape.
struct RecordingGrips : IFeaturePropertyActiveGripHandler {
    void setShapeActive(int index, bool active) override { calls.push_back("active " + std::to_string(index) + (active ? "" : "!")); }
    int findShapeIndex(const std::string& name) override {
        calls.push_back("find " + name);
        return found;
    }
    void setGripActive(const std::string& name, bool active) override { calls.push_back("grip " + name + (active ? "" : "!")); }
    int found = -1;
    std::vector<std::string> calls;
};

TEST(ActiveGripManipulator, DescriptionParts) {
    struct Case {
        const char* description;
        const char* previous;
        const char* last;
    };
    // Blanks inside a part are removed, so "a b" becomes "ab". The previous part is filled from
    // three parts on: "one - two" gives a last part but an empty previous one, and a text without
    // a separator gives neither.
    for (const Case& c : {Case{"grip - a b - c d", "ab", "cd"}, Case{"one - two", "", "two"}, Case{"none", "", ""},
                          Case{"x - y - z - w", "z", "w"}}) {
        const ActiveGripManipulator manipulator(nullptr, "g", c.description, 0);
        EXPECT_EQ(manipulator.getPreviousPart(), c.previous) << c.description;
        EXPECT_EQ(manipulator.getLastPart(), c.last) << c.description;
    }
}

TEST(ActiveGripManipulator, CandidatesAndRemoval) {
    RecordingGrips grips;
    // Shape 4 starts as the active one; the added shapes can become the candidate that replaces
    // it.
    ActiveGripManipulator manipulator(&grips, "GripA-B", "Grip - A - B", 4);
    manipulator.addShapeIndex(7, "nothing");
    manipulator.addShapeIndex(8, " - B");
    EXPECT_EQ(manipulator.getCandidateIndex(), -1);
    manipulator.addShapeIndex(9, "B  - A");  // left is the last part written with blanks: no match by it
    EXPECT_EQ(manipulator.getCandidateIndex(), -1);
    manipulator.addShapeIndex(10, "Grip - X");
    EXPECT_EQ(manipulator.getCandidateIndex(), 10);
    manipulator.addShapeIndex(11, "Q - Grip");
    EXPECT_EQ(manipulator.getCandidateIndex(), 11);  // a later match overwrites

    manipulator.removeShapeIndex(3);  // not the active one
    EXPECT_TRUE(grips.calls.empty());
    EXPECT_EQ(manipulator.getCandidateIndex(), 11);

    // Removing the active shape first asks the handler for a shape by the grip's name. The answer
    // is -1, so candidate 11 is activated and the candidate is used up.
    manipulator.removeShapeIndex(4);
    EXPECT_EQ(grips.calls, (std::vector<std::string>{"find GripA-B", "active 11"}));
    EXPECT_EQ(manipulator.getActiveIndex(), 11);
    EXPECT_EQ(manipulator.getCandidateIndex(), -1);

    grips.calls.clear();
    // A successful lookup takes precedence over a waiting candidate: the grip is activated first,
    // then shape 20, and candidate 12 is discarded unused.
    grips.found = 20;
    manipulator.addShapeIndex(12, "Grip - X");
    manipulator.removeShapeIndex(11);
    EXPECT_EQ(grips.calls, (std::vector<std::string>{"find GripA-B", "grip GripA-B", "active 20"}));
    EXPECT_EQ(manipulator.getCandidateIndex(), -1);

    grips.calls.clear();
    // With neither a lookup result nor a candidate there is nothing to activate, and the removed
    // index 20 stays recorded as the active one.
    grips.found = -1;
    manipulator.removeShapeIndex(20);
    EXPECT_EQ(grips.calls, (std::vector<std::string>{"find GripA-B"}));
    EXPECT_EQ(manipulator.getActiveIndex(), 20);

    // Without a handler candidates are still collected, but removing the active shape changes
    // nothing: active stays 1 and candidate 2 is not promoted.
    ActiveGripManipulator orphan(nullptr, "g", "a - b", 1);
    orphan.addShapeIndex(2, "g - x");
    orphan.removeShapeIndex(1);
    EXPECT_EQ(orphan.getActiveIndex(), 1);
    EXPECT_EQ(orphan.getCandidateIndex(), 2);
}

} // namespace
