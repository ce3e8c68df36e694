/*
 * Registers an arc action with the creation factory during static initialisation and builds its
 * arc from the start conditions worked out for the cursor. The radius runs both ways: locked, it
 * is an input that shapes the arc; otherwise it is read back from the finished arc and published.
 * A refused curve returns before that step, so "_radius" is not changed here by an arc that was
 * not appended.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Fixed2ptDirRadiusCurveAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool Fixed2ptDirRadiusCurveActionRegistered = RegisterCreationAction<Fixed2ptDirRadiusCurveAction>(
    kiv::Fixed2ptDirRadiusCurve, "Curve", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

Fixed2ptDirRadiusCurveAction::Fixed2ptDirRadiusCurveAction(std::shared_ptr<Alignment3d>& alignment)
    : ArcCreationActionBase(alignment, true, false) {
    addGeomParameter("_startAngle", kiv::Dom(startAngle), startAngle, nullptr, NonNegativeValidator);
}

Fixed2ptDirRadiusCurveAction::~Fixed2ptDirRadiusCurveAction() = default;

kiv::DesignGeometryLayoutAction Fixed2ptDirRadiusCurveAction::getActionType() const {
    return kiv::Fixed2ptDirRadiusCurve;
}

bool Fixed2ptDirRadiusCurveAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    // Without "_startDir" there is nothing to leave along (the alignment's tangent is not taken).
    Point2d given;
    StartConditions at;
    // `given` is only a test that a start direction exists; the arc itself leaves along
    // at.tangent, which already includes the turn by startAngle.
    if (!startDirection(given) || !readStartConditions(point, startAngle, at)) return false;
    // Success without a curve: `change` is not touched here, so a true result does not prove that
    // an arc was added.
    if (at.onStart) return true;
    const bool locked = isRadiusLocked();
    const HCurve arc = locked ? MakeArcByStartPtDirRadiusEndDir(at.start, at.tangent, radius, at.cursor)
                              : HCurve(HSolver::makeArc_ByPt1DirAndPt2(at.start, at.tangent, at.cursor));
    if (!validateCurve(arc) || !appendCurve(arc, change)) return false;
    if (!locked) {
        radius = arc.getArc().getRadius();
        publishParameter("_radius", radius);
    }
    return true;
}

} // namespace kiv::DesignGeometry
