// The usage counters of a creation action and of a drawing.
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionQSVData.h"
#include "DrawToolTestSupport.h"
#include "ToolController/DrawToolControllerQSVData.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

using UsageData = HostRecordersTest;

// The fixture clears the log and sets its threshold to 0 before the test, so the records checked
// here come from this test alone.
TEST_F(UsageData, OnlyLengthRadiusAndPIDistanceAreCounted) {
    ElementCreationActionQSVData data;
    // "_length" is logged twice and the other two keys once, which gives the counts 2, 1 and 1
    // below.
    for (const char* key : {"_length", "_radius", "_piDistance", "_length"}) data.logPropertyUsage(key);
    const std::map<std::wstring, int> expected{
        {L"PropertyUsage.Length", 2}, {L"PropertyUsage.PIDistance", 1}, {L"PropertyUsage.Radius", 1}};
    EXPECT_EQ(data.getPropertyUsageData(), expected);
    EXPECT_TRUE(kiv::Log::records().empty());

    // A refused key adds no counter and leaves the others alone. Each refusal writes one record,
    // so two bad keys make two.
    data.logPropertyUsage("_angle");
    data.logPropertyUsage("_Length");  // exact text only
    EXPECT_EQ(data.getPropertyUsageData(), expected);
    const auto records = kiv::Log::records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 4);
    EXPECT_EQ(records[0].text, L"_angle is not supported by QSV.");
    EXPECT_EQ(records[0].file, "ActionBindingHandlers\\ElementCreation\\Base\\ElementCreationActionQSVData");
    EXPECT_EQ(records[0].function, "kiv::DesignGeometry::ElementCreationActionQSVData::logPropertyUsage");

    // The earlier records are cleared first, then the threshold goes above the message's level 4,
    // so the same refusal now leaves no record.
    kiv::Log::clear();
    kiv::Log::setThreshold(5);
    data.logPropertyUsage("_angle");
    EXPECT_TRUE(kiv::Log::records().empty());
}

TEST_F(UsageData, DrawingCountersAndMergedUsage) {
    DrawToolControllerQSVData drawing(nullptr);
    EXPECT_EQ(drawing.getFirstNewCurveType(false), "Unknown");
    drawing.setDefaultAction(kiv::FixedLine);
    // Logging the default action is no change. The two different ids that follow count one each,
    // NoLayoutAction included.
    drawing.logActionChange(kiv::FixedLine);
    EXPECT_EQ(drawing.getActionChangeCount(), 0);
    drawing.logActionChange(kiv::FloatLine);
    drawing.logActionChange(kiv::NoLayoutAction);
    EXPECT_EQ(drawing.getActionChangeCount(), 2);
    drawing.logCreationAction();
    EXPECT_EQ(drawing.getCreationActionCount(), 1);
    drawing.addPropertyUsageData({{L"PropertyUsage.Length", 1}});
    // Merging adds per key: Length becomes 1 + 2 = 3, and Radius, new in this call, starts at 1.
    drawing.addPropertyUsageData({{L"PropertyUsage.Length", 2}, {L"PropertyUsage.Radius", 1}});
    const std::map<std::wstring, int> merged{{L"PropertyUsage.Length", 3}, {L"PropertyUsage.Radius", 1}};
    EXPECT_EQ(drawing.getPropertyUsageData(), merged);
}

// Appends an element of the kind leaving the alignment's end tangentially.
void appendTangent(RuxoAlignmentCDG::HAlignment& alignment, RuxoAlignmentCDG::HCurveType type) {
    // The alignment must already hold a curve, because back() on an empty list is undefined. End
    // point and tangent are read before addCurve changes the list.
    const auto& last = alignment.curves().back();
    const Point2d end = last.getEndPoint();
    Point2d tangent;
    last.getTangent(1.0, tangent);
    RuxoAlignmentCDG::HCurve next;
    if (type == RuxoAlignmentCDG::kHCurveLine) next = RuxoAlignmentCDG::HLine(end, end + tangent * 10);
    else if (type == RuxoAlignmentCDG::kHCurveArc) next = RuxoAlignmentCDG::HArc(end, tangent, 50, 10, false);
    else next = RuxoAlignmentCDG::HSpiral(end, tangent, kInf, 50, 10, false);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(alignment.addCurve(next), RuxoAlignmentCDG::kSuccess);
}

TEST_F(UsageData, FirstNewCurveTypeCountsFromTheElementsPresentAtTheStart) {
    RuxoAlignmentCDG::HAlignment start;
    start.addCurve(line(0, 0, 10, 0));
    appendTangent(start, RuxoAlignmentCDG::kHCurveArc);
    appendTangent(start, RuxoAlignmentCDG::kHCurveLine);
    auto alignment = shared(start);
    // The counters are built while three elements are present, so index 3 will be the first new
    // one.
    DrawToolControllerQSVData drawing(alignment);
    EXPECT_EQ(drawing.getFirstNewCurveType(false), "Unknown");  // nothing new yet
    appendTangent(alignment->hAlignment, RuxoAlignmentCDG::kHCurveSpiral);
    EXPECT_EQ(drawing.getFirstNewCurveType(false), "Spiral");
    appendTangent(alignment->hAlignment, RuxoAlignmentCDG::kHCurveArc);
    // The list is now line, arc, line, spiral, arc, at indexes 0 to 4.
    ASSERT_EQ(alignment->hAlignment.getCurveCount(), 5u);
    EXPECT_EQ(drawing.getFirstNewCurveType(false), "Spiral");  // element 3
    EXPECT_EQ(drawing.getFirstNewCurveType(true), "Arc");      // element 1
    // The copy must keep the starting count of 3. Counting afresh from the five elements would
    // leave nothing new and give "Unknown".
    const DrawToolControllerQSVData copy = drawing;
    EXPECT_EQ(copy.getFirstNewCurveType(false), "Spiral");
}

} // namespace
