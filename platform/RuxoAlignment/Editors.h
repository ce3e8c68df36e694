// Element editors of the alignment library stand-in. Each reads an alignment,
// never changes it, and on success fills `result` (a copy with the edit) and
// `change` (the curves it touched); on failure (>= 100) both are untouched.
// This stand-in edits the radius of an arc between two lines only.
#pragma once

#include "RuxoAlignment/ChangeInfo.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/StatusCode.h"

#include <string>

namespace RuxoAlignmentCDG::ArcEditor {

// Refits the arc with the new radius between its neighbouring lines (both
// re-trimmed from their meeting point); kWrongCurveType when the element is
// not an arc or a neighbour is missing or not a line.
StatusCode setRadius(const HAlignment& alignment, const std::string& arcId, double radius, HAlignment& result,
                     ChangeInfo::CurveChangeInfo<HCurve>& change);

} // namespace RuxoAlignmentCDG::ArcEditor
