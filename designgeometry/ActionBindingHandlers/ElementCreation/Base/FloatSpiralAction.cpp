/*
 * Attaches a spiral to the alignment's last line or arc so that it ends at the cursor, and
 * registers the action with the creation factory. appendElement works on a copy of the last curve,
 * picks the solver by that curve's type, then writes the adjusted curve and the new spiral to
 * workingAlignment. The radius edited through onRadiusChanging matters only after a line; the
 * solver used after an arc is given the arc instead.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FloatSpiralAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool FloatSpiralActionRegistered = RegisterCreationAction<FloatSpiralAction>(
    kiv::FloatSpiral, "Floating Spiral", RuxoAlignmentCDG::kHCurveSpiral, true);
}

using namespace RuxoAlignmentCDG;

FloatSpiralAction::FloatSpiralAction(std::shared_ptr<Alignment3d>& alignment) : ElementCreationActionBase(alignment) {
    addChangingProperty("_radius", kiv::Dom(radius), [this](const Property* property, const kiv::Dom& value, bool* veto) {
        onRadiusChanging(property, value, veto);
    });
    radiusLockedProperty = addProperty("_radiusLocked", kiv::Dom(false), 3, nullptr);
}

FloatSpiralAction::~FloatSpiralAction() = default;

kiv::DesignGeometryLayoutAction FloatSpiralAction::getActionType() const { return kiv::FloatSpiral; }

std::shared_ptr<FloatSpiralAction::Property> FloatSpiralAction::propertyLocked(const std::string& name) {
    if (name == "_radius") return radiusLockedProperty;
    return ElementCreationActionBase::propertyLocked(name);
}

void FloatSpiralAction::onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    onGeomParamChanging(property, value, radius, veto, radiusLockedProperty, PositiveValidator);
}

bool FloatSpiralAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    HCurve last;
    if (!lastConnectedCurve(last)) return false;
    const Point2d cursor(point.x(), point.y());
    HCurve spiral = HSpiral();
    StatusCode status = kCannotSolve;
    switch (last.getHCurveType()) {
    case kHCurveArc: {
        // A reference into `last`, so an end moved by the solver is carried by the curve that is
        // written back below.
        RuxoArc& arc = last.getArc();
        status = HSolver::solveSpiral_PostArcByPt(arc, cursor, arc.isClockwise(), spiral.getSpiral());
        break;
    }
    case kHCurveLine:
        status = HSolver::solveSpiral_PostLineByPtAndRadius(last.getLine(), cursor, radius, spiral.getSpiral());
        break;
    default: return false;
    }
    // The last curve is checked as well as the spiral, because solving may have altered it.
    if (status != kSuccess || !spiral.isValid() || !last.isValid()) return false;
    // The adjusted curve goes in before the spiral, so that the spiral is added to an alignment
    // that already ends where it begins. The change record is filled only when both steps succeed.
    if (workingAlignment.replaceCurve(last) != kSuccess || workingAlignment.addCurve(spiral) != kSuccess) return false;
    change.addModified(last);
    change.addNew(spiral);
    return true;
}

} // namespace kiv::DesignGeometry
