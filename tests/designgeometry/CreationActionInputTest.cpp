// What every creation action makes of input a host should not send: typed parameters that are
// not positive finite numbers, and cursors on the start, behind it, on its tangent or far away.
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

using CreationInput = HostRecordersTest;

// The plain number is cast to the layout action enum, so the table and the loop below can name
// actions by id. The alignment is handed over as a shared pointer, and the tests read the result
// of the action back through that same pointer.
std::shared_ptr<ElementCreationActionBase> create(int id, std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment) {
    return ElementCreationActionFactory::Instance().createAction(kiv::DesignGeometryLayoutAction(id), alignment);
}

// Each row gets its own action and alignment, so a value accepted in one row can't affect the
// next. Only the start angle rows accept zero; lengths, radii and the swept angle must be above
// it.
TEST_F(CreationInput, TypedParametersMustBeFiniteAndValid) {
    struct Parameter {
        int id;
        const char* name;
        bool zeroAllowed;
    };
    const Parameter parameters[] = {
        {2, "_radius", false},         {3, "_radius", false},          {4, "_radius", false},
        {4, "_angle", false},          {5, "_radius", false},          {5, "_startAngle", true},
        {8, "_radius", false},         {8, "_piDistance", false},      {9, "_radius", false},
        {9, "_piDistance", false},     {9, "_spiralLengthIn", false},  {9, "_spiralLengthOut", false},
        {10, "_radius", false},        {10, "_startAngle", true},      {11, "_startAngle", true},
        {12, "_radius", false},        {13, "_radius", false},         {13, "_startAngle", true},
    };
    // Besides negative and non-finite numbers, the wrong kinds of value are refused too: the text
    // "5" is not converted to a number, and neither an empty value nor a point counts as one.
    const kiv::Dom refused[] = {kiv::Dom(-1.0), kiv::Dom(kNaN), kiv::Dom(kInf), kiv::Dom(-kInf), kiv::Dom("5"),
                                kiv::Dom(), point(1, 2)};
    for (const Parameter& p : parameters) {
        RuxoAlignmentCDG::HAlignment start;
        start.addCurve(line(0, 0, 100, 0));
        auto alignment = shared(start);
        const auto action = create(p.id, alignment);
        ASSERT_TRUE(action) << p.id;
        action->setPropertyValue("_startPoint", point(100, 0));
        action->setPropertyValue("_startDir", point(1, 0));
        // Read after the start point and direction are set, so that any effect those two have on
        // the parameter is already part of the baseline.
        const kiv::Dom before = action->getPropertyValue(p.name);
        for (const kiv::Dom& value : refused) {
            EXPECT_FALSE(action->setPropertyValue(p.name, value)) << p.id << p.name << value.ToJson();
            EXPECT_EQ(action->getPropertyValue(p.name).ToJson(), before.ToJson());
        }
        // Zero comes last because it may be accepted, and an accepted zero would make the baseline
        // of the loop above stale.
        EXPECT_EQ(action->setPropertyValue(p.name, kiv::Dom(0.0)), p.zeroAllowed) << p.id << p.name;
        // Not every parameter has a lock, so a null result is passed over. Where there is one,
        // neither the refused values nor the zero may have closed it.
        if (const auto lock = action->propertyLocked(p.name)) {
            EXPECT_EQ(lock->getValue(), kiv::Dom(false));
        }
        // Setting parameters alone draws nothing: the one line put in at the start is still the
        // only curve.
        EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u);
    }
}

// Whatever the cursor, an action leaves one chain of valid curves; a cursor on the start point
// appends nothing.
TEST_F(CreationInput, CursorsOnTheStartBehindItOnItsTangentAndFarAway) {
    // The start point is (100, 0). The first cursor is 0.004 from it and counts as being on it.
    // The square of 1e308 overflows to infinity and the square of 1e-300 underflows to zero, so a
    // length computed from squared differences breaks down at those cursors although each
    // coordinate is finite.
    const Point2d cursors[] = {{100.004, 0}, {50, 0}, {-20, 5}, {300, 0}, {1e308, 1e308}, {-1e308, 3}, {100, 1e-300}};
    for (int id = 0; id < 14; ++id) {
        for (const Point2d& cursor : cursors) {
            RuxoAlignmentCDG::HAlignment start;
            start.addCurve(line(0, 0, 100, 0));
            auto alignment = shared(start);
            const auto action = create(id, alignment);
            ASSERT_TRUE(action) << id;
            action->setPropertyValue("_startPoint", point(100, 0));
            for (const char* name : {"_radius", "_spiralLengthIn", "_spiralLengthOut"}) {
                // The ids take different parameters, so each name is set only where the action has
                // such a property.
                if (action->getProperty(name)) action->setPropertyValue(name, kiv::Dom(30.0));
            }
            action->setPropertyValue("_mouseLocation", point(cursor.x(), cursor.y()));
            action->setPropertyValue("_mouseButtonUp", point(cursor.x(), cursor.y()));
            // The exact comparison works because the cursor holds the same literal as the table,
            // with no arithmetic in between.
            if (cursor.x() == 100.004) {
                EXPECT_EQ(action->getPropertyValue("_pointAdded"), kiv::Dom(false)) << id;
                EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u) << id;
                continue;
            }
            // Again beside it: the three-point actions only stored the first click.
            action->setPropertyValue("_mouseButtonUp", point(cursor.x() + 1, cursor.y() + 1));
            for (const auto& curve : alignment->hAlignment.curves()) EXPECT_TRUE(curve.isValid()) << id;
            EXPECT_TRUE(joined(alignment->hAlignment)) << id << " at " << cursor.x();
        }
    }
}

} // namespace
