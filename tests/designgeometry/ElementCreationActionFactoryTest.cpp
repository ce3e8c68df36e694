// The action factory as the static library registers it, unknown ids, re-registration and
// creators that fail.
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2LinesRadiusCurveAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2LinesSCSAction.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

using ActionFactory = HostRecordersTest;

// One instance serves the whole program. The fixture's reset does not touch it, so a registration
// made in one test stays in force for the next.
ElementCreationActionFactory& factory() { return ElementCreationActionFactory::Instance(); }

// Puts back the entry that a test replaced. Name, type and tangent flag must agree with row 7 of
// the table below, or that test would depend on the order of running.
void registerFixedLineAgain() {
    RegisterCreationAction<FixedLineAction>(kiv::FixedLine, "Line", RuxoAlignmentCDG::kHCurveLine, false);
}

// This program links the static library: every creation action registered itself while it
// loaded, each under its id, and nothing was registered twice.
TEST_F(ActionFactory, AllFourteenActionsResolveByIdThroughTheStaticLibrary) {
    // The id is a plain int, so it can be compared and printed directly; it is converted to the
    // action type in the loop.
    struct Row {
        int id;
        std::wstring name;
        RuxoAlignmentCDG::HCurveType type;
        bool tangent;
    };
    // Names are not unique: "Curve" stands for ids 1, 2, 3, 5 and 8, so the id is the only key to
    // an action.
    const Row rows[] = {
        {0, L"Curve (3-point)", RuxoAlignmentCDG::kHCurveArc, true},
        {1, L"Curve", RuxoAlignmentCDG::kHCurveArc, false},
        {2, L"Curve", RuxoAlignmentCDG::kHCurveArc, false},
        {3, L"Curve", RuxoAlignmentCDG::kHCurveArc, true},
        {4, L"Curve (Tangent)", RuxoAlignmentCDG::kHCurveArc, true},
        {5, L"Curve", RuxoAlignmentCDG::kHCurveArc, false},
        {6, L"Line (Tangent)", RuxoAlignmentCDG::kHCurveLine, true},
        {7, L"Line", RuxoAlignmentCDG::kHCurveLine, false},
        {8, L"Curve", RuxoAlignmentCDG::kHCurveArc, false},
        {9, L"Spiral Curve Spiral", RuxoAlignmentCDG::kHCurveArc, false},
        {10, L"Spiral Curve Spiral", RuxoAlignmentCDG::kHCurveArc, false},
        {11, L"Fixed Spiral", RuxoAlignmentCDG::kHCurveSpiral, false},
        {12, L"Floating Spiral", RuxoAlignmentCDG::kHCurveSpiral, true},
        {13, L"Spiral Curve", RuxoAlignmentCDG::kHCurveArc, false},
    };
    auto alignment = shared();
    for (const Row& row : rows) {
        const auto id = kiv::DesignGeometryLayoutAction(row.id);
        EXPECT_EQ(factory().getName(id), row.name) << row.id;
        EXPECT_EQ(factory().getElementType(id), row.type) << row.id;
        EXPECT_EQ(factory().isForcedToBeTangent(id), row.tangent) << row.id;
        const auto action = factory().createAction(id, alignment);
        // ASSERT is needed here because the action is dereferenced right after.
        ASSERT_TRUE(action) << row.id;
        EXPECT_EQ(action->getActionType(), id);
        // Two owners are the local pointer and this row's action. The action of the previous row
        // is gone by then, since it lives inside the loop body.
        EXPECT_EQ(alignment.use_count(), 2);  // the action holds a share of the given alignment
        const auto handler = action->createBindingHandler();  // made as a shared object
        ASSERT_TRUE(handler) << row.id;
        // Comparing with the id checks both directions: the special handler appears for its own
        // action and for no other row.
        EXPECT_EQ(dynamic_cast<Float2LinesRadiusCurveActionBindingHandler*>(handler.get()) != nullptr, row.id == 8);
        EXPECT_EQ(dynamic_cast<Float2LinesSCSActionBindingHandler*>(handler.get()) != nullptr, row.id == 9);
    }
    EXPECT_TRUE(kiv::Log::records().empty());
}

TEST_F(ActionFactory, IdsWithoutARegistration) {
    // 14 is one past the last registered id, and -1 lies below the first. Each query gives a
    // neutral answer instead of throwing: no action, an empty name, kHCurveNone and false.
    for (const int id : {14, -1, 99}) {
        const auto action = kiv::DesignGeometryLayoutAction(id);
        EXPECT_FALSE(factory().createAction(action, shared())) << id;
        EXPECT_TRUE(factory().getName(action).empty());
        EXPECT_EQ(factory().getElementType(action), RuxoAlignmentCDG::kHCurveNone);
        EXPECT_FALSE(factory().isForcedToBeTangent(action));
    }
}

TEST_F(ActionFactory, ASecondRegistrationReplacesTheFirstAndIsLogged) {
    // The replacement message has level 3, so a threshold of 3 still lets it through.
    kiv::Log::setThreshold(3);
    // Every value differs from the original entry, so the three checks below show that the whole
    // entry was replaced.
    factory().registerAction(kiv::FixedLine, {}, L"Other", RuxoAlignmentCDG::kHCurveArc, true);
    EXPECT_EQ(factory().getName(kiv::FixedLine), L"Other");
    EXPECT_EQ(factory().getElementType(kiv::FixedLine), RuxoAlignmentCDG::kHCurveArc);
    EXPECT_TRUE(factory().isForcedToBeTangent(kiv::FixedLine));
    // An empty creator creates nothing instead of throwing through the caller.
    EXPECT_FALSE(factory().createAction(kiv::FixedLine, shared()));
    // Read after the failed creation, so the single record also shows that an empty creator adds
    // no message of its own.
    const auto records = kiv::Log::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].text,
              L"The action for type: 7 is already registered and will be overwritten by the new one.");
    EXPECT_EQ(records[0].function, "kiv::DesignGeometry::ElementCreationActionFactory::registerAction");
    EXPECT_NE(records[0].file.find("ElementCreationActionFactory"), std::string::npos);

    // A creator that throws also creates nothing.
    kiv::Log::setThreshold(4);  // level 3 not wanted: nothing is logged
    // The lambda names its return type because a body that only throws would otherwise be deduced
    // as returning void.
    factory().registerAction(
        kiv::FixedLine,
        [](const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>&) -> std::shared_ptr<ElementCreationActionBase> {
            throw std::runtime_error("no");
        },
        L"Line", RuxoAlignmentCDG::kHCurveLine, false);
    // The exception must stop inside the factory; the caller sees a null pointer, as with the
    // empty creator.
    EXPECT_FALSE(factory().createAction(kiv::FixedLine, shared()));
    // Still the one record from the first replacement: neither this replacement nor the throwing
    // creator added another.
    EXPECT_EQ(kiv::Log::records().size(), 1u);

    // Restores the shared factory for the tests that follow; the check after it shows that
    // creation works again.
    registerFixedLineAgain();
    EXPECT_EQ(factory().createAction(kiv::FixedLine, shared())->getActionType(), kiv::FixedLine);
}

} // namespace
