#include "ActionBindingHandlers/ElementCreation/Base/Fixed2ptDirRadiusCurveAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool Fixed2ptDirRadiusCurveActionRegistered = RegisterCreationAction<Fixed2ptDirRadiusCurveAction>(
    kiv::Fixed2ptDirRadiusCurve, "Curve", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

Fixed2ptDirRadiusCurveAction::Fixed2ptDirRadiusCurveAction(std::shared_ptr<Alignment3d>& alignment)
    : ArcCreationActionBase(alignment, true, false) {
    addProperty("_startAngle", kiv::Dom(startAngle), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] {
                onGeomParamChanging(property, value, startAngle, veto, nullptr, NonNegativeValidator);
            });
        });
}

Fixed2ptDirRadiusCurveAction::~Fixed2ptDirRadiusCurveAction() = default;

kiv::DesignGeometryLayoutAction Fixed2ptDirRadiusCurveAction::getActionType() const {
    return kiv::Fixed2ptDirRadiusCurve;
}

bool Fixed2ptDirRadiusCurveAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start3;
    Point2d given;
    if (!startPoint(start3) || !startDirection(given)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    const Point2d direction = RotateDirection(given, cursor - start, startAngle);
    if (!direction.isFinite()) return false;
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return true;
    const bool locked = isRadiusLocked();
    const HCurve arc = locked ? MakeArcByStartPtDirRadiusEndDir(start, direction, radius, cursor)
                              : HCurve(HSolver::makeArc_ByPt1DirAndPt2(start, direction, cursor));
    if (!validateCurve(arc) || !appendCurve(arc, change)) return false;
    if (!locked) {
        radius = arc.getArc().getRadius();
        publishParameter("_radius", radius);
    }
    return true;
}

} // namespace kiv::DesignGeometry
