#include "ActionBindingHandlers/ElementCreation/Base/FixedSpiralAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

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
    addProperty("_startAngle", kiv::Dom(startAngle), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] {
                onGeomParamChanging(property, value, startAngle, veto, nullptr, NonNegativeValidator);
            });
        });
}

FixedSpiralAction::~FixedSpiralAction() = default;

kiv::DesignGeometryLayoutAction FixedSpiralAction::getActionType() const { return kiv::FixedSpiral; }

bool FixedSpiralAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start3;
    if (!startPoint(start3)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    Point2d tangent;
    HCurve last;
    if (!startTangent(start, cursor, startAngle, tangent, &last)) return false;
    double startRadius = std::numeric_limits<double>::infinity();
    if (last.isValid()) {
        if (last.getHCurveType() == kHCurveArc) startRadius = last.getArc().getRadius();
        else if (last.getHCurveType() == kHCurveSpiral) startRadius = last.getSpiral().getRadiusEnd();
    } else {
        const kiv::Dom& given = getPropertyValue("_startRadius");
        if (given.isNumber() && given.asDouble(0.0) > 0.0) startRadius = given.asDouble(0.0);
    }
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return true;
    // Only whether the start has a radius reaches the solver, not the radius itself.
    const bool fromTangent = std::isinf(startRadius) || std::isnan(startRadius);
    return appendCurve(HSolver::makeSpiral_ByPt1DirAndPt2(start, tangent, cursor, fromTangent), change);
}

} // namespace kiv::DesignGeometry
