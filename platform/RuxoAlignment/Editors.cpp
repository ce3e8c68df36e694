#include "RuxoAlignment/Editors.h"

#include "RuxoAlignment/CurveUtils.h"
#include "RuxoAlignment/HSolver.h"

#include <cmath>

namespace RuxoAlignmentCDG::ArcEditor {

StatusCode setRadius(const HAlignment& alignment, const std::string& arcId, double radius, HAlignment& result,
                     ChangeInfo::CurveChangeInfo<HCurve>& change) {
    if (!(radius > 0) || !std::isfinite(radius)) return kInvalidInput;
    HCurve arc, previous, next;
    if (!alignment.getCurve(arcId, arc, previous, next)) return kUnknownGuid;
    if (arc.getHCurveType() != kHCurveArc || previous.getHCurveType() != kHCurveLine ||
        next.getHCurveType() != kHCurveLine)
        return kWrongCurveType;
    // Both lines run to their meeting point again before the new fit.
    const RuxoLine& in = previous.getLine();
    const RuxoLine& out = next.getLine();
    const Point2d d1 = in.getDirection(), d2 = out.getDirection();
    const double denominator = kiv::cross(d1, d2);
    if (std::abs(denominator) < 1e-12) return kParallelLines;
    const Point2d vertex =
        in.getStartPoint() + d1 * (kiv::cross(out.getStartPoint() - in.getStartPoint(), d2) / denominator);
    HLine first(RuxoLine(in.getStartPoint(), vertex), previous.getGuid());
    HLine second(RuxoLine(vertex, out.getEndPoint()), next.getGuid());
    HArc fitted(RuxoArc(), arcId);
    if (!first.isValid() || !second.isValid()) return kCannotSolve;
    const StatusCode status = HSolver::solveArc_BetweenLinesByRadius(first, second, radius, false, fitted);
    if (status != kSuccess) return status;
    ChangeInfo::CurveChangeInfo<HCurve> record;
    record.addModified(first);
    record.addModified(fitted);
    record.addModified(second);
    HAlignment edited = alignment;
    const StatusCode applied = CurveUtils::updateHAlignment(record, edited);
    if (applied != kSuccess) return applied;
    result = std::move(edited);
    change = std::move(record);
    return kSuccess;
}

} // namespace RuxoAlignmentCDG::ArcEditor
