/*
 * Joins a spiral and an arc between the start and the cursor in one solver call. Both pieces are
 * checked before either is added, and change is filled only once both are in the working
 * alignment, so it does not report half a pair.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FixedSpiralCurveAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool FixedSpiralCurveActionRegistered = RegisterCreationAction<FixedSpiralCurveAction>(
    kiv::FixedSpiralCurve, "Spiral Curve", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

FixedSpiralCurveAction::FixedSpiralCurveAction(std::shared_ptr<Alignment3d>& alignment)
    : ElementCreationActionBase(alignment) {
    addGeomParameter("_radius", kiv::Dom(radius), radius, nullptr, PositiveValidator);
    addGeomParameter("_startAngle", kiv::Dom(startAngle), startAngle, nullptr, NonNegativeValidator);
}

FixedSpiralCurveAction::~FixedSpiralCurveAction() = default;

kiv::DesignGeometryLayoutAction FixedSpiralCurveAction::getActionType() const { return kiv::FixedSpiralCurve; }

bool FixedSpiralCurveAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    // The radius starts at 0, so nothing is built until one is given. The tolerance also refuses
    // tiny values such as 0.00005, and the test comes first, so this fails even with the cursor on
    // the start.
    if (MathUtils::fuzzyLessThanEq(radius, 0.0, 1e-4)) return false;
    StartConditions at;
    if (!readStartConditions(point, startAngle, at)) return false;
    if (at.onStart) return true;

    // Each curve is created with its own type so that getSpiral and getArc have a matching piece
    // for the solver to fill.
    HCurve spiral = HSpiral(), arc = HArc();
    if (HSolver::solveSpiralArc_ByPt1DirPt2AndRadius(at.start, at.tangent, at.cursor, radius, spiral.getSpiral(),
                                                     arc.getArc()) != kSuccess ||
        !spiral.isValid() || !arc.isValid())
        return false;
    // The spiral alone stays in the working copy only until the next call copies it afresh.
    if (workingAlignment.addCurve(spiral) != kSuccess || workingAlignment.addCurve(arc) != kSuccess) return false;
    // Reported in the order in which they were added, which is their order along the path.
    change.addNew(spiral);
    change.addNew(arc);
    return true;
}

} // namespace kiv::DesignGeometry
