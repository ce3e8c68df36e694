// The action factory as the static library registers it, unknown ids, re-registration and
// creators that fail.
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

using ActionFactory = HostRecordersTest;

ElementCreationActionFactory& factory() { return ElementCreationActionFactory::Instance(); }

void registerFixedLineAgain() {
    RegisterCreationAction<FixedLineAction>(kiv::FixedLine, "Line", RuxoAlignmentCDG::kHCurveLine, false);
}

// This program links the static library: the line actions registered themselves while it loaded.
TEST_F(ActionFactory, LineActionsResolveByIdThroughTheStaticLibrary) {
    struct Row {
        kiv::DesignGeometryLayoutAction id;
        std::wstring name;
        RuxoAlignmentCDG::HCurveType type;
        bool tangent;
    };
    const Row rows[] = {
        {kiv::FloatLine, L"Line (Tangent)", RuxoAlignmentCDG::kHCurveLine, true},
        {kiv::FixedLine, L"Line", RuxoAlignmentCDG::kHCurveLine, false},
    };
    auto alignment = shared();
    for (const Row& row : rows) {
        EXPECT_EQ(factory().getName(row.id), row.name);
        EXPECT_EQ(factory().getElementType(row.id), row.type);
        EXPECT_EQ(factory().isForcedToBeTangent(row.id), row.tangent);
        const auto action = factory().createAction(row.id, alignment);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->getActionType(), row.id);
        EXPECT_EQ(alignment.use_count(), 2);  // the action holds a share of the given alignment
        EXPECT_TRUE(action->createBindingHandler());  // made as a shared object
    }
    EXPECT_TRUE(kiv::Log::records().empty());  // nothing was registered twice at load
}

TEST_F(ActionFactory, IdsWithoutARegistration) {
    for (const int id : {14, -1, 99}) {
        const auto action = kiv::DesignGeometryLayoutAction(id);
        EXPECT_FALSE(factory().createAction(action, shared())) << id;
        EXPECT_TRUE(factory().getName(action).empty());
        EXPECT_EQ(factory().getElementType(action), RuxoAlignmentCDG::kHCurveNone);
        EXPECT_FALSE(factory().isForcedToBeTangent(action));
    }
}

TEST_F(ActionFactory, ASecondRegistrationReplacesTheFirstAndIsLogged) {
    kiv::Log::setThreshold(3);
    factory().registerAction(kiv::FixedLine, {}, L"Other", RuxoAlignmentCDG::kHCurveArc, true);
    EXPECT_EQ(factory().getName(kiv::FixedLine), L"Other");
    EXPECT_EQ(factory().getElementType(kiv::FixedLine), RuxoAlignmentCDG::kHCurveArc);
    EXPECT_TRUE(factory().isForcedToBeTangent(kiv::FixedLine));
    // An empty creator creates nothing instead of throwing through the caller.
    EXPECT_FALSE(factory().createAction(kiv::FixedLine, shared()));
    const auto records = kiv::Log::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].text,
              L"The action for type: 7 is already registered and will be overwritten by the new one.");
    EXPECT_EQ(records[0].function, "kiv::DesignGeometry::ElementCreationActionFactory::registerAction");
    EXPECT_NE(records[0].file.find("ElementCreationActionFactory"), std::string::npos);

    // A creator that throws also creates nothing.
    kiv::Log::setThreshold(4);  // level 3 not wanted: nothing is logged
    factory().registerAction(
        kiv::FixedLine,
        [](const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>&) -> std::shared_ptr<ElementCreationActionBase> {
            throw std::runtime_error("no");
        },
        L"Line", RuxoAlignmentCDG::kHCurveLine, false);
    EXPECT_FALSE(factory().createAction(kiv::FixedLine, shared()));
    EXPECT_EQ(kiv::Log::records().size(), 1u);

    registerFixedLineAgain();
    EXPECT_EQ(factory().createAction(kiv::FixedLine, shared())->getActionType(), kiv::FixedLine);
}

} // namespace
