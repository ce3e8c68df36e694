/*
 * Registers an action that solves a spiral, an arc and a second spiral in one step and appends
 * them to the alignment one after the other. The start conditions and the typed radius feed the
 * solver, whose three results pass through a common loop. There is no rollback here, so after a
 * false result it is for the caller to discard pieces already appended.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Fixed2ptDirRadiusSCSAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"


namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool Fixed2ptDirRadiusSCSActionRegistered = RegisterCreationAction<Fixed2ptDirRadiusSCSAction>(
    kiv::Fixed2ptDirRadiusSCS, "Spiral Curve Spiral", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

Fixed2ptDirRadiusSCSAction::Fixed2ptDirRadiusSCSAction(std::shared_ptr<Alignment3d>& alignment)
    : ElementCreationActionBase(alignment) {
    addGeomParameter("_radius", kiv::Dom(radius), radius, nullptr, PositiveValidator);
    addGeomParameter("_startAngle", kiv::Dom(startAngle), startAngle, nullptr, NonNegativeValidator);
}

Fixed2ptDirRadiusSCSAction::~Fixed2ptDirRadiusSCSAction() = default;

kiv::DesignGeometryLayoutAction Fixed2ptDirRadiusSCSAction::getActionType() const { return kiv::Fixed2ptDirRadiusSCS; }

bool Fixed2ptDirRadiusSCSAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    // The radius starts at 0.0, so nothing is built until "_radius" has been given a positive
    // value.
    if (MathUtils::fuzzyLessThanEq(radius, 0.0, 1e-4)) return false;
    StartConditions at;
    if (!readStartConditions(point, startAngle, at)) return false;
    if (at.onStart) return true;

    // Each HCurve is created around an empty piece of the right kind, because getSpiral() and
    // getArc() hand the solver the objects that it fills in place.
    HCurve entry = HSpiral(), arc = HArc(), exit = HSpiral();
    if (HSolver::solveSCS_ByPt1DirPt2AndRadius(at.start, at.tangent, at.cursor, radius, entry.getSpiral(), arc.getArc(),
                                               exit.getSpiral()) != kSuccess)
        return false;
    // The arc is the one piece that must pass; a spiral that is not valid is skipped in the loop,
    // and the rest is still appended.
    if (!validateCurve(arc)) return false;
    bool appended = false;
    for (const HCurve* piece : {&entry, &arc, &exit}) {
        if (!piece->isValid()) continue;
        // A piece the alignment refuses fails the group: the pieces before it would be
        // committed as half a curve.
        if (!appendCurve(*piece, change)) return false;
        appended = true;
    }
    return appended;
}

} // namespace kiv::DesignGeometry
