/*
 * Turns an alignment status code into a message and display flags, combining a fixed table with a
 * few rules for particular codes. Codes below 100 count as warnings.
 */
#include "Alignment/StatusCodeInfo.h"

#include <map>

namespace kiv::OskAlignment {
namespace {

const char* const kUnsolvable = "Cannot complete this action due to unsolvable geometry.";

// Built when the library loads and only read afterwards. 114 has no entry on purpose.
const std::map<RuxoAlignmentCDG::StatusCode, std::string> statusMessages = {
    {1, "Warning: kWarning"},
    {2, "Warning: kWarningInputPointWasChanged"},
    {100, "Cannot solve geometry"},
    {101, "Cannot solve geometry"},
    {102, kUnsolvable},
    {103, "Curve must be less than 180 degrees."},
    {104, kUnsolvable},
    {105, kUnsolvable},
    {106, kUnsolvable},
    {107, kUnsolvable},
    {108, kUnsolvable},
    {109, kUnsolvable},
    {110, kUnsolvable},
    {111, kUnsolvable},
    {112, kUnsolvable},
    {113, kUnsolvable},
    {115, kUnsolvable},
    {116, kUnsolvable},
};

} // namespace

// Code 7 gives a warning with an empty message; 114, which is not in the table, gets the
// unspecified-error text.
StatusCodeInfo getStatusCodeInfo(RuxoAlignmentCDG::StatusCode code, bool showSolveFailure) {
    StatusCodeInfo info;
    info.isWarning = code < 100;
    // The table is filled during static initialization, so a call from another static initializer
    // could come before it exists.
    const auto found = statusMessages.find(code);
    if (found != statusMessages.end()) info.message = found->second;
    // Codes not named here keep the default and are shown, 103 included.
    if (code == 2 || code == 100) info.showNotification = false;
    else if (code == 101) info.showNotification = showSolveFailure;
    if (code >= 100) {
        if (info.message.empty()) info.message = "Error: Unspecified status code string";
        if (code == 103) info.isCurveAngleLimit = true;
    }
    return info;
}

} // namespace kiv::OskAlignment
