/*
 * Appends an arc tangent to the last element, choosing between three constructions. With the
 * radius unlocked the cursor determines the arc and the resulting radius is published. With it
 * locked the solver works on a copy of the last line or arc, and both results go into
 * workingAlignment; if there is no acceptable solution, an arc from the start point along the end
 * tangent is used instead.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptRadiusCurveAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool Float2ptRadiusCurveActionRegistered = RegisterCreationAction<Float2ptRadiusCurveAction>(
    kiv::Float2ptRadiusCurve, "Curve", RuxoAlignmentCDG::kHCurveArc, true);
}

using namespace RuxoAlignmentCDG;

Float2ptRadiusCurveAction::Float2ptRadiusCurveAction(std::shared_ptr<Alignment3d>& alignment)
    : ArcCreationActionBase(alignment, true, false) {}

Float2ptRadiusCurveAction::~Float2ptRadiusCurveAction() = default;

kiv::DesignGeometryLayoutAction Float2ptRadiusCurveAction::getActionType() const { return kiv::Float2ptRadiusCurve; }

bool Float2ptRadiusCurveAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start3;
    if (!startPoint(start3)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    // Succeeds without an element: a cursor on the start gives no arc to build.
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return true;
    HCurve last;
    if (!lastConnectedCurve(last)) return false;

    if (!isRadiusLocked()) {
        Point2d end = last.getEndPoint(), tangent;
        if (!last.getTangent(end, tangent)) return false;
        const HCurve arc = HSolver::makeArc_ByPt1DirAndPt2(end, tangent, cursor);
        if (!validateCurve(arc) || !appendCurve(arc, change)) return false;
        // Stored and published only after the arc has been appended, so a refused arc leaves the
        // previous radius in place.
        radius = arc.getArc().getRadius();
        publishParameter("_radius", radius);
        return true;
    }

    // The solver trims its own copy: the fallback leaves the element as it stands.
    HCurve trimmed = last;
    // The curve must already hold an arc, because the solver writes its result through getArc().
    HCurve arc = HArc();
    // A spiral matches neither branch below, so this initial status sends it to the fallback.
    StatusCode status = kCannotSolve;
    bool accepted = false;
    if (last.getHCurveType() == kHCurveLine) {
        status = HSolver::solveArc_PostLineByRadiusAndPt(trimmed.getLine(), radius, cursor, false, arc.getArc());
        accepted = validateCurve(arc);
    } else if (last.getHCurveType() == kHCurveArc) {
        status = HSolver::solveArc_PostArcByRadiusAndPt(trimmed.getArc(), radius, cursor, false, arc.getArc());
        // Here the element being trimmed is an arc as well, so it has to pass validation along
        // with the new one.
        accepted = validateCurve(trimmed) && validateCurve(arc);
    }
    if (accepted && status == kSuccess) {
        // No fallback from here on: replaceCurve may already have changed workingAlignment when
        // addCurve fails.
        if (!trimmed.isValid() || workingAlignment.replaceCurve(trimmed) != kSuccess || !arc.isValid() ||
            workingAlignment.addCurve(arc) != kSuccess)
            return false;
        change.addModified(trimmed, true);
        change.addNew(arc, true);
        return true;
    }
    Point2d tangent;
    if (!last.getTangent(1.0, tangent)) return false;
    const HCurve fallback = MakeArcByStartPtDirRadiusEndDir(start, tangent, radius, cursor);
    return validateCurve(fallback) && appendCurve(fallback, change);
}

} // namespace kiv::DesignGeometry
