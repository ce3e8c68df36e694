/*
 * Appends a line tangent to the alignment's last element, which must be a spiral or an arc. After
 * a spiral the line is computed here by projection; after an arc the solver finds it and may alter
 * the arc. Both cases then share one path, which puts the last element back, adds the line,
 * applies a locked length and records the change.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FloatLineAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool FloatLineActionRegistered =
    RegisterCreationAction<FloatLineAction>(kiv::FloatLine, "Line (Tangent)", RuxoAlignmentCDG::kHCurveLine, true);
}

FloatLineAction::FloatLineAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment)
    : LineCreationActionBase(alignment) {}

kiv::DesignGeometryLayoutAction FloatLineAction::getActionType() const { return kiv::FloatLine; }

bool FloatLineAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    using namespace RuxoAlignmentCDG;
    kiv::Vec<3, double> start;
    if (!startPoint(start)) return false;
    const Point2d cursor(point.x(), point.y());
    // Counts as success although no line is added.
    if (MathUtils::fuzzyEqual(Point2d(start.x(), start.y()), cursor, SamePointTolerance)) return true;

    HCurve last;
    if (!sharedAlignment || !sharedAlignment->hAlignment.getLastConnectedCurve(last) || !last.isValid()) return false;
    HLine line;
    StatusCode status = kCannotSolve;
    switch (last.getHCurveType()) {
    case kHCurveSpiral: {
        Point2d tangent;
        if (!last.getTangent(1.0, tangent)) return false;
        // With the end at (10, 0), tangent (1, 0) and cursor (14, 3) the dot product is 4, so the
        // line runs to (14, 0).
        const Point2d end = last.getEndPoint();
        // The foot of the cursor on the end tangent; behind the end when the cursor is.
        line = HLine(end, end + tangent * (cursor - end).dot(tangent));
        status = kSuccess;
        break;
    }
    case kHCurveArc: {
        HArc arc = last.getHArc();
        status = HSolver::solveLine_PostArcByPt(arc, cursor, line);
        // The solver's arc must be carried back into last, since that is what gets validated,
        // replaced and recorded below.
        last = arc;
        // A refused arc fails the element whatever the solver answered.
        if (!validateCurve(last)) return false;
        break;
    }
    // After a line, or any other type, nothing is appended.
    default: return false;
    }
    HCurve added = line;
    if (status != kSuccess || !added.isValid() || !last.isValid()) return false;
    // The last element is put back first, so that the line joins the end it was computed for.
    if (workingAlignment.replaceCurve(last) != kSuccess || workingAlignment.addCurve(added) != kSuccess) return false;
    if (lengthLocked()) {
        // The alignment and the change record must both hold the line at the locked length.
        if (!UpdateLineLength(added, length) || workingAlignment.replaceCurve(added) != kSuccess) return false;
    } else {
        // Unlocked, the length follows the line just built, 4 in the example above.
        length = added.getLength();
    }
    change.addModified(last);
    change.addNew(added);
    return true;
}

} // namespace kiv::DesignGeometry
