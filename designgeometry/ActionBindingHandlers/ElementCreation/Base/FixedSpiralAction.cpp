/*
 * Fits one spiral between the start conditions and the cursor. readStartConditions delivers the
 * start, the direction and the last curve; appendElement reduces the start radius to a yes or no
 * for the solver and hands the result to appendCurve.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FixedSpiralAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"

#include <cmath>
#include <limits>

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool FixedSpiralActionRegistered = RegisterCreationAction<FixedSpiralAction>(
    kiv::FixedSpiral, "Fixed Spiral", RuxoAlignmentCDG::kHCurveSpiral, false);
}

using namespace RuxoAlignmentCDG;

FixedSpiralAction::FixedSpiralAction(std::shared_ptr<Alignment3d>& alignment) : ElementCreationActionBase(alignment) {
    addProperty("_startRadius", 3, nullptr);
    addGeomParameter("_startAngle", kiv::Dom(startAngle), startAngle, nullptr, NonNegativeValidator);
}

FixedSpiralAction::~FixedSpiralAction() = default;

kiv::DesignGeometryLayoutAction FixedSpiralAction::getActionType() const { return kiv::FixedSpiral; }

bool FixedSpiralAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    StartConditions at;
    HCurve last;
    if (!readStartConditions(point, startAngle, at, &last)) return false;
    // Infinity stands for a straight start. It remains when the last curve is a line, or when
    // there is no last curve and no usable "_startRadius".
    double startRadius = std::numeric_limits<double>::infinity();
    if (last.isValid()) {
        if (last.getHCurveType() == kHCurveArc) startRadius = last.getArc().getRadius();
        else if (last.getHCurveType() == kHCurveSpiral) startRadius = last.getSpiral().getRadiusEnd();
    } else {
        // Read only without a valid last curve, whose own radius otherwise decides. A value of 200
        // clears fromTangent, and 50 would give the same spiral; 0 leaves it set.
        const kiv::Dom& given = getPropertyValue("_startRadius");
        if (given.isNumber() && given.asDouble(0.0) > 0.0) startRadius = given.asDouble(0.0);
    }
    // A cursor on the start has nothing to draw and counts as success.
    if (at.onStart) return true;
    // Only whether the start has a radius reaches the solver, not the radius itself.
    const bool fromTangent = std::isinf(startRadius) || std::isnan(startRadius);
    return appendCurve(HSolver::makeSpiral_ByPt1DirAndPt2(at.start, at.tangent, at.cursor, fromTangent), change);
}

} // namespace kiv::DesignGeometry
