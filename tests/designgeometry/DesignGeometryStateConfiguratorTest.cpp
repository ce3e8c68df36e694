// The state configurator's rules against the factory's table of all fourteen actions.
#include "DrawToolTestSupport.h"
#include "ToolController/DesignGeometryStateConfigurator.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

using Ids = std::vector<kiv::DesignGeometryLayoutAction>;
using RuxoAlignmentCDG::HCurveType;

// Lets the tables below name actions by plain id. The order given is kept, and it matters: the
// results are compared as whole vectors, so the same ids in another order would fail.
Ids ids(std::initializer_list<int> values) {
    Ids result;
    for (const int v : values) result.push_back(kiv::DesignGeometryLayoutAction(v));
    return result;
}

// The configurator's answers rest on the factory table, complete since the library loaded.
class StateConfigurator : public ::testing::Test {
protected:
    // Adds ids 0 to 13 in rising order, so 0 is the first one held. The checks are EXPECT because
    // a function that returns a value cannot use ASSERT. Passing false keeps each action usable
    // after an element as well as at the start.
    static DesignGeometryStateConfigurator withAllActions() {
        DesignGeometryStateConfigurator configurator;
        for (int id = 0; id < 14; ++id) EXPECT_TRUE(configurator.addAction(kiv::DesignGeometryLayoutAction(id), false));
        return configurator;
    }
};

// Pins two queries that do not mirror each other. With no previous element, 6 is missing from the
// next actions, yet isActionAllowed accepts it; after a line, 6 is listed but refused. A change to
// one query must not be assumed to carry over to the other.
TEST_F(StateConfigurator, WorkedTableOfAConfiguratorHoldingEveryAction) {
    DesignGeometryStateConfigurator configurator = withAllActions();
    const Ids all = ids({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    struct Row {
        HCurveType previous;
        Ids next;
        Ids notAllowed;
        int wanted[3];  // lines, arcs, spirals
    };
    // The last column follows from the other two. After a line the wanted line is 7 because 6 is
    // refused there, while after an arc or a spiral it is 6. After a spiral the wanted spiral is
    // 11 because 12 is refused, while after a line it is 12.
    const Row rows[] = {
        {RuxoAlignmentCDG::kHCurveNone, ids({1, 2, 5, 7, 8, 9, 10, 11, 13}), {}, {7, 1, 11}},
        {RuxoAlignmentCDG::kHCurveLine, all, ids({6}), {7, 0, 12}},
        {RuxoAlignmentCDG::kHCurveArc, all, {}, {6, 0, 12}},
        {RuxoAlignmentCDG::kHCurveSpiral, all, ids({12}), {6, 0, 11}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("previous " + std::to_string(row.previous));
        EXPECT_EQ(configurator.getNextActions(row.previous), row.next);
        for (int id = 0; id < 14; ++id) {
            const bool refused = std::count(row.notAllowed.begin(), row.notAllowed.end(), id) != 0;
            EXPECT_EQ(configurator.isActionAllowed(row.previous, kiv::DesignGeometryLayoutAction(id)), !refused) << id;
        }
        for (int wanted = 1; wanted <= 3; ++wanted) {
            EXPECT_EQ(configurator.getNextDefaultActionByElementType(row.previous, HCurveType(wanted)),
                      row.wanted[wanted - 1])
                << "wanted " << wanted;
        }
    }
}

TEST_F(StateConfigurator, TransitionRulesChooseTheNextElementType) {
    // Rule 1 with a line first: lines all the way, tangent ones after an arc.
    DesignGeometryStateConfigurator lines;
    lines.addAction(kiv::FixedLine, false);
    lines.addAction(kiv::FloatLine, false);
    lines.addAction(kiv::Fixed3ptArc, false);
    EXPECT_EQ(lines.getDefaultAction(), kiv::FixedLine);
    EXPECT_EQ(lines.getNextDefaultAction(RuxoAlignmentCDG::kHCurveNone), kiv::FixedLine);
    // The tangent line is refused after a line, so the fixed one is repeated. After an arc both
    // are possible and the tangent one wins, although the fixed line was added first.
    EXPECT_EQ(lines.getNextDefaultAction(RuxoAlignmentCDG::kHCurveLine), kiv::FixedLine);
    EXPECT_EQ(lines.getNextDefaultAction(RuxoAlignmentCDG::kHCurveArc), kiv::FloatLine);

    // Rule 2: the same type again.
    DesignGeometryStateConfigurator same = withAllActions();
    same.setElementTransitionRule(DesignGeometryStateConfigurator::SameElementType);
    // The rule only picks the type; the action then comes from the same choice as in the table
    // above: spiral after spiral gives 11, arc after arc gives 0.
    EXPECT_EQ(same.getNextDefaultAction(RuxoAlignmentCDG::kHCurveSpiral), 11);
    EXPECT_EQ(same.getNextDefaultAction(RuxoAlignmentCDG::kHCurveArc), 0);

    // Rule 3: arc after a line and after a spiral, line after an arc.
    DesignGeometryStateConfigurator alternate = withAllActions();
    alternate.setElementTransitionRule(DesignGeometryStateConfigurator::AlternativeElementType);
    EXPECT_EQ(alternate.getNextElementType(RuxoAlignmentCDG::kHCurveLine), RuxoAlignmentCDG::kHCurveArc);
    EXPECT_EQ(alternate.getNextElementType(RuxoAlignmentCDG::kHCurveArc), RuxoAlignmentCDG::kHCurveLine);
    EXPECT_EQ(alternate.getNextElementType(RuxoAlignmentCDG::kHCurveSpiral), RuxoAlignmentCDG::kHCurveArc);
    EXPECT_EQ(alternate.getNextElementType(RuxoAlignmentCDG::kHCurveNone), RuxoAlignmentCDG::kHCurveNone);
    EXPECT_EQ(alternate.getNextDefaultAction(RuxoAlignmentCDG::kHCurveArc), 6);

    // Another rule value: no type, so the default action.
    alternate.setElementTransitionRule(DesignGeometryStateConfigurator::ElementTransitionRule(9));
    EXPECT_EQ(alternate.getNextDefaultAction(RuxoAlignmentCDG::kHCurveArc), alternate.getDefaultAction());
}

TEST_F(StateConfigurator, EmptyAndStartingOnlyConfigurations) {
    // With nothing held, each query answers NoLayoutAction, whatever the previous element.
    DesignGeometryStateConfigurator empty;
    EXPECT_EQ(empty.getDefaultAction(), kiv::NoLayoutAction);
    for (int previous = 0; previous < 4; ++previous) {
        EXPECT_EQ(empty.getNextDefaultAction(HCurveType(previous)), kiv::NoLayoutAction);
        EXPECT_EQ(empty.getNextDefaultActionByElementType(HCurveType(previous), RuxoAlignmentCDG::kHCurveLine),
                  kiv::NoLayoutAction);
    }

    DesignGeometryStateConfigurator configurator;
    EXPECT_FALSE(configurator.addAction(kiv::FloatLine, true));  // tangent actions cannot start
    // Succeeds because the refused call before it left nothing behind; the repeat after it is
    // refused as a duplicate.
    EXPECT_TRUE(configurator.addAction(kiv::FloatLine, false));
    EXPECT_FALSE(configurator.addAction(kiv::FloatLine, false));
    EXPECT_TRUE(configurator.addAction(kiv::FixedLine, true));
    // The default is the first action added, even one that cannot start an alignment.
    EXPECT_EQ(configurator.getDefaultAction(), kiv::FloatLine);
    EXPECT_EQ(configurator.getNextActions(RuxoAlignmentCDG::kHCurveNone), ids({7}));  // 6 never starts
    // The fixed line was added as starting only, so it is offered with no previous element and
    // drops out after an arc.
    EXPECT_EQ(configurator.getNextActions(RuxoAlignmentCDG::kHCurveArc), ids({6}));
    EXPECT_TRUE(configurator.isActionAllowed(RuxoAlignmentCDG::kHCurveNone, kiv::FixedLine));
    EXPECT_FALSE(configurator.isActionAllowed(RuxoAlignmentCDG::kHCurveArc, kiv::FixedLine));
    EXPECT_FALSE(configurator.isActionAllowed(RuxoAlignmentCDG::kHCurveArc, kiv::Fixed3ptArc));  // not held

    EXPECT_FALSE(configurator.isCheckArcLessThan180());
    configurator.setCheckArcLessThan180(true);
    DesignGeometryStateConfigurator copy = configurator;
    EXPECT_TRUE(copy.isCheckArcLessThan180());
    EXPECT_EQ(copy.getDefaultAction(), kiv::FloatLine);
}

TEST_F(StateConfigurator, SelectionFunctionCanBeReplacedButNotEmptied) {
    DesignGeometryStateConfigurator configurator = withAllActions();
    // An empty function is ignored and the built-in choice stays: 0, as in the table's line row.
    configurator.setNextSuitableActionFunc({});
    EXPECT_EQ(configurator.getNextDefaultActionByElementType(RuxoAlignmentCDG::kHCurveLine, RuxoAlignmentCDG::kHCurveArc), 0);
    HCurveType seen = RuxoAlignmentCDG::kHCurveNone;
    // Taking the last candidate gives 13 where the built-in choice gives 0, so the result shows
    // which function ran. back() needs a non-empty list, which both calls below provide.
    configurator.setNextSuitableActionFunc([&](HCurveType previous, const Ids& candidates) {
        seen = previous;
        return candidates.back();
    });
    EXPECT_EQ(configurator.getNextDefaultActionByElementType(RuxoAlignmentCDG::kHCurveLine, RuxoAlignmentCDG::kHCurveArc), 13);
    EXPECT_EQ(seen, RuxoAlignmentCDG::kHCurveLine);
    DesignGeometryStateConfigurator copy = configurator;  // the function goes with a copy
    // Reset so that the last check can only pass if the copy calls the function itself. The copied
    // function still writes to this local variable, so the copy must not outlive it.
    seen = RuxoAlignmentCDG::kHCurveNone;
    EXPECT_EQ(copy.getNextDefaultActionByElementType(RuxoAlignmentCDG::kHCurveArc, RuxoAlignmentCDG::kHCurveLine), 7);
    EXPECT_EQ(seen, RuxoAlignmentCDG::kHCurveArc);
}

} // namespace
