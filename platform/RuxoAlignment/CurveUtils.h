// RuxoAlignmentCDG::CurveUtils: applying change records to alignments, the
// difference between a shown and a target alignment, and joint tests. Every
// operation that changes an alignment is all or nothing.
#pragma once

#include "RuxoAlignment/ChangeInfo.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/StatusCode.h"

namespace RuxoAlignmentCDG::CurveUtils {

using CurveChangeInfo = ChangeInfo::CurveChangeInfo<HCurve>;

// Deletes, replaces and adds the record's curves. Deleted and modified ids
// must be in the alignment, added ids not; the result must be one chain.
// On any failure (>= 100) the alignment is unchanged.
StatusCode updateHAlignment(const CurveChangeInfo& change, HAlignment& alignment);

// Brings `shown` (what the viewer holds, reached through `shownChange`) to
// `target` (reached through `change`) and answers in `delta` exactly the
// curves that differ: added, deleted and modified by id. The curves compared
// are those named by either record; `shown` is left unchanged on failure.
StatusCode updateHAlignmentByChangeInfoDelta(const CurveChangeInfo& change, const HAlignment& target,
                                             const CurveChangeInfo& shownChange, HAlignment& shown,
                                             CurveChangeInfo& delta);

// The first curve's end meets the second's start (within tol) with one
// tangent (angle within tol radians).
bool areCurvesTangential(const HCurve& first, const HCurve& second, double tol);
// The two lines' directions are perpendicular: |cos| of their angle <= tol.
bool areLinesPerpendicular(const RuxoLine& a, const RuxoLine& b, double tol);
bool areLinesPerpendicular(const HCurve& a, const HCurve& b, double tol);

// The largest radius of an arc tangent to both curves whose tangent points
// stay on them (first, then second in travel order): two lines, a line and an
// arc, or an arc and a line (the radius the matching HSolver::solveArc_...
// ByRadius accepts, to 1e-13 relative, searched from 1e-6 to 1e4 times the
// pair's size). Any other pair, parallel lines, invalid curves or no fitting
// radius answer -1 (no arc fits).
double getMaxRadiusOfArcBetweenCurves(const HCurve& first, const HCurve& second);

} // namespace RuxoAlignmentCDG::CurveUtils
