// kiv::OskAlignment::getStatusCodeInfo: the user-facing text and notification flags of an
// alignment-library status code. Never fails; every integer code gets an answer.
#pragma once

#include "RuxoAlignment/StatusCode.h"

#include <string>

namespace kiv::OskAlignment {

struct StatusCodeInfo {
    std::string message;
    bool isWarning = false;
    bool isCurveAngleLimit = false;
    bool showNotification = true;
};

// showSolveFailure decides only whether code 101 is shown.
StatusCodeInfo getStatusCodeInfo(RuxoAlignmentCDG::StatusCode code, bool showSolveFailure);

} // namespace kiv::OskAlignment
