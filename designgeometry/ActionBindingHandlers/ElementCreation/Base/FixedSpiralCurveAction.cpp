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
    addProperty("_radius", kiv::Dom(radius), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onGeomParamChanging(property, value, radius, veto, nullptr, PositiveValidator); });
        });
    addProperty("_startAngle", kiv::Dom(startAngle), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] {
                onGeomParamChanging(property, value, startAngle, veto, nullptr, NonNegativeValidator);
            });
        });
}

FixedSpiralCurveAction::~FixedSpiralCurveAction() = default;

kiv::DesignGeometryLayoutAction FixedSpiralCurveAction::getActionType() const { return kiv::FixedSpiralCurve; }

bool FixedSpiralCurveAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    if (MathUtils::fuzzyLessThanEq(radius, 0.0, 1e-4)) return false;
    kiv::Vec<3, double> start3;
    if (!startPoint(start3)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    Point2d tangent;
    if (!startTangent(start, cursor, startAngle, tangent, nullptr)) return false;
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return true;

    HCurve spiral = HSpiral(), arc = HArc();
    if (HSolver::solveSpiralArc_ByPt1DirPt2AndRadius(start, tangent, cursor, radius, spiral.getSpiral(),
                                                     arc.getArc()) != kSuccess ||
        !spiral.isValid() || !arc.isValid())
        return false;
    // The spiral alone stays in the working copy only until the next call copies it afresh.
    if (workingAlignment.addCurve(spiral) != kSuccess || workingAlignment.addCurve(arc) != kSuccess) return false;
    change.addNew(spiral);
    change.addNew(arc);
    return true;
}

} // namespace kiv::DesignGeometry
