#include "ActionBindingHandlers/ElementCreation/Base/Float2ptArcLenCurveAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "Quv_Data/GeometryUtils.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool Float2ptArcLenCurveActionRegistered = RegisterCreationAction<Float2ptArcLenCurveAction>(
    kiv::Float2ptArcLenCurve, "Curve (3-point)", RuxoAlignmentCDG::kHCurveArc, true);
}

using namespace RuxoAlignmentCDG;
using kiv::GeomUtils::GeometryUtils;

namespace {
constexpr double kPi = 3.141592653589793;
}

Float2ptArcLenCurveAction::Float2ptArcLenCurveAction(std::shared_ptr<Alignment3d>& alignment)
    : ElementCreationActionBase(alignment) {
    // The circle belongs to the old start: from a new one the arc could only follow it.
    getProperty("_startPoint")->bindChanged(this, [this](const Property*, const kiv::Dom&) { firstPointSelected = false; });
}

Float2ptArcLenCurveAction::~Float2ptArcLenCurveAction() = default;

kiv::DesignGeometryLayoutAction Float2ptArcLenCurveAction::getActionType() const { return kiv::Float2ptArcLenCurve; }

bool Float2ptArcLenCurveAction::selectFirstPoint(const kiv::Vec<3, double>& point) {
    kiv::Vec<3, double> start;
    HCurve last;
    Point2d tangent;
    if (!startPoint(start) || !lastConnectedCurve(last) || !last.getTangent(1.0, tangent)) return false;
    // A click on the start point is the start point: its circle would be a dot, and the arcs on
    // it specks whose direction no longer follows the tangent.
    const Point2d from(start.x(), start.y()), through(point.x(), point.y());
    if (MathUtils::fuzzyEqual(from, through, SamePointTolerance)) return false;
    double foundRadius = 0;
    Point2d centre;
    bool largeArc = false, clockwise = false;
    if (!GeometryUtils::curvePt1DirPt2(from, tangent, through, foundRadius, centre, largeArc, clockwise))
        return false;
    circleRadius = foundRadius;
    circleCentre = kiv::Vec<3, double>(centre.x(), centre.y(), 0.0);
    turnFlag = clockwise;
    return true;
}

bool Float2ptArcLenCurveAction::addPoint(const kiv::Vec<3, double>& point) {
    if (firstPointSelected) return ElementCreationActionBase::addPoint(point);
    firstPointSelected = selectFirstPoint(point);
    // This click appends nothing: "_pointAdded" must not go on saying true from the commit
    // before, or the controller would record an element that is not there.
    setPropertyValue("_pointAdded", kiv::Dom(false));
    return firstPointSelected;
}

bool Float2ptArcLenCurveAction::undo() {
    if (!firstPointSelected) return false;
    firstPointSelected = false;
    return true;
}

bool Float2ptArcLenCurveAction::canUndo() const { return firstPointSelected; }

bool Float2ptArcLenCurveAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start3;
    if (!startPoint(start3)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return true;
    if (!firstPointSelected && !selectFirstPoint(point)) return false;
    const Point2d centre(circleCentre.x(), circleCentre.y());
    const Point2d u = (start - centre).normalized(), v = (cursor - centre).normalized();
    const Point2d end = centre + v * circleRadius;
    // A cursor on the ray through the start ends the arc where it begins: no element (what
    // rounding left of it would be a speck off the tangent).
    if (MathUtils::fuzzyEqual(start, end, SamePointTolerance)) return false;
    const double sweep = turnFlag ? GeometryUtils::angleBetweenVec(u, v) : GeometryUtils::angleBetweenVec(v, u);
    const HCurve arc = HSolver::makeArc_By2PtAndRadius(start, end, circleRadius, turnFlag, sweep > kPi);
    if (!arc.isValid() || !validateCurve(arc) || !sharedAlignment) return false;
    return appendCurve(arc, change);
}

} // namespace kiv::DesignGeometry
