/*
 * Runs getStatusCodeInfo over a table of codes and compares the four fields of each answer. The
 * table is filled in two steps, by hand and then by a loop for codes that share one message, and a
 * single pass checks it.
 */
#include "Alignment/StatusCodeInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using kiv::OskAlignment::getStatusCodeInfo;

namespace {

const std::string kUnsolvable = "Cannot complete this action due to unsolvable geometry.";
const std::string kUnspecified = "Error: Unspecified status code string";

TEST(StatusCodeInfo, Table) {
    struct Row {
        int code;
        bool showSolveFailure;
        std::string message;
        bool isWarning;
        bool isCurveAngleLimit;
        bool showNotification;
    };
    // Codes below 100 come back as warnings, even 0 and negative ones. Of the two codes tried with
    // both flag values, only 101 changes: it is shown when the flag is set.
    std::vector<Row> rows = {
        {1, false, "Warning: kWarning", true, false, true},
        {2, true, "Warning: kWarningInputPointWasChanged", true, false, false},
        {3, false, "", true, false, true},
        {99, true, "", true, false, true},
        {0, false, "", true, false, true},
        {-1, false, "", true, false, true},
        {100, true, "Cannot solve geometry", false, false, false},
        {100, false, "Cannot solve geometry", false, false, false},
        {101, true, "Cannot solve geometry", false, false, true},
        {101, false, "Cannot solve geometry", false, false, false},
        {103, false, "Curve must be less than 180 degrees.", false, true, true},
        {114, false, kUnspecified, false, false, true},
        {117, true, kUnspecified, false, false, true},
        {INT_MAX, false, kUnspecified, false, false, true},
        {INT_MIN, false, "", true, false, true},
    };
    // 103 and 114 are left out because their messages differ; they have rows above.
    for (int code : {102, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 115, 116})
        rows.push_back({code, false, kUnsolvable, false, false, true});
    for (const Row& row : rows) {
        SCOPED_TRACE("code " + std::to_string(row.code) + (row.showSolveFailure ? " shown" : ""));
        const auto info = getStatusCodeInfo(row.code, row.showSolveFailure);
        EXPECT_EQ(info.message, row.message);
        EXPECT_EQ(info.isWarning, row.isWarning);
        EXPECT_EQ(info.isCurveAngleLimit, row.isCurveAngleLimit);
        EXPECT_EQ(info.showNotification, row.showNotification);
    }
}

} // namespace
