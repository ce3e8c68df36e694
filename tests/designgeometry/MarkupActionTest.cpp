// The markup drag that moves a whole element, and the status-line readout.
#include "ActionBindingHandlers/MarkupActions.h"

#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HCurve;

namespace {

using MarkupEditing = HostRecordersTest;

// Builds the value the markup action takes for "_mouseLocation": the cursor point together with
// the ids of the gripped elements, here a single one. A caller that wants several ids appends them
// to "_gripInfo" afterwards.
kiv::Dom markupValue(const Vec3& p, const std::string& id) {
    kiv::Dom value = kiv::Dom::Object();
    value["_mouseLocation"] = kiv::DesignGeometry::pointToDom(p);
    value["_gripInfo"] = kiv::Dom::Array();
    value["_gripInfo"].append(id);
    return value;
}

// A line of three between two others: (0, 0)-(0, 50)-(100, 50)-(100, 100).
HAlignment threeLines() {
    HAlignment alignment;
    alignment.addCurve(line(0, 0, 0, 50));
    // The outer lines run along y, so moving this middle line in y just lengthens or shortens them
    // and the joints can stay closed.
    alignment.addCurve(line(0, 50, 100, 50));
    alignment.addCurve(line(100, 50, 100, 100));
    return alignment;
}

} // namespace

TEST_F(MarkupEditing, ADragMovesTheElementByTheCursorsOffsetFromTheAnchor) {
    auto alignment = shared(threeLines());
    // A copy by value: it keeps the curves as they were while the action works on the shared
    // alignment.
    const HAlignment before = alignment->hAlignment;
    MarkupAction action(alignment);
    const std::string id = alignment->hAlignment.curves()[1].getGuid();
    WriteLog log(action, {"_changeInfo", "_cursorUpdate"});
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(50, 50, 0), id)));
    EXPECT_TRUE(log.entries.empty());  // the anchor only
    // The offset counts from the anchor (50, 50), not from the previous move. The two moves give 5
    // and then 7, so the line ends up shifted by 7, not by 12.
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(50, 55, 0), id)));
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(50, 57, 0), id)));
    EXPECT_EQ(action.getPropertyValue("_cursorUpdate").asString(), "ClosedHandCursor");
    // Moves leave the alignment itself untouched; the shift is applied at mouse-up.
    EXPECT_EQ(alignment->hAlignment.curves(), before.curves());
    ASSERT_TRUE(action.setPropertyValue("_mouseButtonUp", point(50, 57)));
    // 50 + (57 - 50) = 57. The neighbours must take over the new end points, or the chain would
    // come apart.
    EXPECT_NEAR(alignment->hAlignment.curves()[1].getStartPoint().y(), 57, 1e-9);
    EXPECT_TRUE(joined(alignment->hAlignment));

    // After mouse-up and after escape a new drag starts from a fresh anchor.
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(0, 0, 0), id)));
    // Escape drops the anchor (0, 0). If it survived, the mouse-up at (10, 13) would shift the
    // line by 13, to y = 70.
    ASSERT_TRUE(action.setPropertyValue("_escapeKeyDown", kiv::Dom(1)));
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(10, 10, 0), id)));
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(10, 13, 0), id)));
    ASSERT_TRUE(action.setPropertyValue("_mouseButtonUp", point(10, 13)));
    // The line already stood at 57 and the new anchor is (10, 10), so 13 - 10 = 3 is added: 60.
    EXPECT_NEAR(alignment->hAlignment.curves()[1].getStartPoint().y(), 60, 1e-9);
}

// A refused drag shows in the cursor and in a notification, not in the return value: the move and
// the mouse-up both return true, and the curves stay as they were.
TEST_F(MarkupEditing, ASpiralCannotBeDragged) {
    auto alignment = shared(lineThenSpiral());
    const HAlignment before = alignment->hAlignment;
    MarkupAction action(alignment);
    const std::string id = alignment->hAlignment.curves()[1].getGuid();
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(120, 5, 0), id)));
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(125, 5, 0), id)));
    EXPECT_EQ(action.getPropertyValue("_cursorUpdate").asString(), "ForbiddenCursor");
    const auto shown = notifications();
    // back() on an empty list is undefined, so this must stop the test first.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().notification.text, "Cannot drag to move curve.");
    EXPECT_EQ(shown.back().notification.identifier, "kiv::MarkupAction");
    EXPECT_EQ(shown.back().notification.kind, 5);
    ASSERT_TRUE(action.setPropertyValue("_mouseButtonUp", point(125, 5)));
    EXPECT_EQ(alignment->hAlignment.curves(), before.curves());

    // Two strings or an unknown id: ignored.
    kiv::Dom two = markupValue(Vec3(130, 5, 0), id);
    two["_gripInfo"].append(id);
    EXPECT_TRUE(action.setPropertyValue("_mouseLocation", two));
    EXPECT_TRUE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(130, 5, 0), "unknown")));
    // A coordinate that is not a number makes the write fail, whereas the two ignored values above
    // are accepted without effect.
    EXPECT_FALSE(action.setPropertyValue("_mouseLocation", markupValue(Vec3(kNaN, 5, 0), id)));
    EXPECT_EQ(alignment->hAlignment.curves(), before.curves());
}

TEST_F(MarkupEditing, StatusLineReadsStationAndUnsignedOffset) {
    HAlignment straight;
    straight.addCurve(line(0, 0, 100, 0));
    auto alignment = shared(straight);
    StatusLineAction action(alignment);
    // The point lies 3.5 below a line along x: the station is the distance from the start, 50, and
    // the offset loses its sign.
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", point(50, -3.5)));
    const kiv::Dom& text = action.getPropertyValue("_statusLineText");
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0]["AttrKey"].asString(), "Station : ");
    EXPECT_DOUBLE_EQ(text[0]["AttrValue"].asDouble(), 50);
    EXPECT_EQ(text[0]["AttrUnitType"].asInt(), 4);
    EXPECT_EQ(text[1]["AttrKey"].asString(), "Offset : ");
    EXPECT_DOUBLE_EQ(text[1]["AttrValue"].asDouble(), 3.5);
    EXPECT_EQ(text[1]["AttrUnitType"].asInt(), 2);

    // Beyond the end there is no station: both values null, the move accepted.
    ASSERT_TRUE(action.setPropertyValue("_mouseLocation", point(150, 2)));
    EXPECT_TRUE(action.getPropertyValue("_statusLineText")[0]["AttrValue"].isNull());
    EXPECT_TRUE(action.getPropertyValue("_statusLineText")[1]["AttrValue"].isNull());

    // With no alignment at all the write is refused, unlike the point beyond the end, which is
    // accepted with null values.
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> none;
    StatusLineAction without(none);
    EXPECT_FALSE(without.setPropertyValue("_mouseLocation", point(1, 1)));
}
