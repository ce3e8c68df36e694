/*
 * Feeds JSON records to the waypoint logger and reads back what reached the analytics, covering
 * records that must be ignored, the filtering of attributes, and non-ASCII texts. The logger and
 * the assertions meet in the static list of reached waypoints, which the fixture empties around
 * each test so that counts and indexes start from zero.
 */
#include "Alignment/WaypointLogger.h"

#include "Quv_CoreAPI/Analytics.h"
#include "Quv_Json/DomJson.h"

#include <gtest/gtest.h>

using kiv::Dom;

namespace {

Dom parse(const char* text) {
    Dom dom;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a Dom.
    EXPECT_TRUE(kiv::DomReaderJson::FromString(dom, text, &error)) << error;
    return dom;
}

class WaypointLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { kiv::Analytics::ClearReachedWaypoints(); }
    void TearDown() override { kiv::Analytics::ClearReachedWaypoints(); }
    kiv::WaypointLogger logger;
};

TEST_F(WaypointLoggerTest, RecordsThatReportNothing) {
    // A report needs a non-zero numeric WayPointType, a text Waypoint and a non-empty text State.
    // Most object records here break one of these conditions, for example the type given as the
    // string "1"; the null, array and plain text records check that a value that is not an object
    // is ignored too.
    const char* records[] = {
        "null",
        R"({"WayPointType": 0, "Waypoint": "W", "State": "S"})",
        R"({"Waypoint": "W", "State": "S"})",
        R"({"WayPointType": 1, "Waypoint": "W"})",
        R"({"WayPointType": 2, "Waypoint": "W", "State": ""})",
        R"({"WayPointType": 1, "Waypoint": 5, "State": "S"})",
        R"({"WayPointType": "1", "Waypoint": "W", "State": "S"})",
        R"([1, 2, 3])",
        R"("text")",
    };
    for (const char* record : records) {
        SCOPED_TRACE(record);
        logger.logWaypoint(parse(record));
        // The list must still be empty after each record, so nothing has to be cleared inside the
        // loop; the trace names the record that failed.
        EXPECT_TRUE(kiv::Analytics::ReachedWaypoints().empty());
    }
}

TEST_F(WaypointLoggerTest, ReportsNameStateAndAttributes) {
    logger.logWaypoint(parse(R"({"WayPointType": 1, "Waypoint": "W", "State": "S"})"));
    // Two of the six attribute entries survive: X with its nested value intact, and NoValue with a
    // null value. The empty key, the missing key, the bare 7 and the numeric key are dropped
    // without stopping the entries after them.
    logger.logWaypoint(parse(R"({"WayPointType": 2, "Waypoint": "NQD.OperationUsage",
        "State": "NQD.OperationUsage.Counter", "Extra": true,
        "Attributes": [{"AttrKey": "", "AttrValue": 1}, {"AttrKey": "X", "AttrValue": {"a": [1, 2]}},
                       {"AttrValue": 3}, 7, {"AttrKey": "NoValue"}, {"AttrKey": 4, "AttrValue": 4}]})"));
    // A negative type is reported like a positive one, and Attributes given as an object instead
    // of an array yields no attributes but does not suppress the waypoint.
    logger.logWaypoint(parse(R"({"WayPointType": -3, "Waypoint": "W2", "State": "S2", "Attributes": {"AttrKey": "K"}})"));
    const auto reached = kiv::Analytics::ReachedWaypoints();
    ASSERT_EQ(reached.size(), 3u);
    EXPECT_EQ(reached[0].getName(), L"W");
    EXPECT_EQ(reached[0].getState(), L"S");
    EXPECT_TRUE(reached[0].getAttributes().empty());
    EXPECT_EQ(reached[1].getName(), L"NQD.OperationUsage");
    ASSERT_EQ(reached[1].getAttributes().size(), 2u);
    EXPECT_EQ(reached[1].getAttributes()[0].first, L"X");
    EXPECT_EQ(reached[1].getAttributes()[0].second, parse(R"({"a": [1, 2]})"));
    EXPECT_EQ(reached[1].getAttributes()[1].first, L"NoValue");
    EXPECT_TRUE(reached[1].getAttributes()[1].second.isNull());
    EXPECT_TRUE(reached[2].getAttributes().empty());
}

TEST_F(WaypointLoggerTest, NonAsciiTextsArriveUnchanged) {
    logger.logWaypoint(parse(R"({"WayPointType": 1, "Waypoint": "Straße", "State": "道路",
        "Attributes": [{"AttrKey": "Straße", "AttrValue": "道路"}]})"));
    const auto reached = kiv::Analytics::ReachedWaypoints();
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].getName(), L"Stra\u00dfe");
    EXPECT_EQ(reached[0].getState(), L"\u9053\u8def");
    ASSERT_EQ(reached[0].getAttributes().size(), 1u);
    EXPECT_EQ(reached[0].getAttributes()[0].first, L"Stra\u00dfe");
    // Names, states and keys arrive as wide strings, whereas the attribute value remains a Dom and
    // is compared with the narrow text.
    EXPECT_EQ(reached[0].getAttributes()[0].second, Dom("道路"));
}

} // namespace
