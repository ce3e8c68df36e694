/*
 * Draws an arc in two stages: one point fixes a circle tangent to the last element, a later point
 * says how far round it the arc runs. secondPoint is the switch between the stages: while it is
 * null addPoint calls fixCircle and appendElement refuses, afterwards addPoint commits. The
 * circle's radius, centre and turning direction are stored with it and turned by appendElement
 * into an arc length for the definition.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptArcLenCurveAction_OBSOLETE.h"

#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Data/GeometryUtils.h"

#include <cmath>
#include <limits>

namespace kiv::DesignGeometry {

namespace {
constexpr double kPi = 3.141592653589793;
}

Float2ptArcLenCurveAction_OBSOLETE::Float2ptArcLenCurveAction_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef>& definition, std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : ArcCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {
    setDisplayName(L"Float2ptArcLenCurveCreationAction");
    addProperty("_radius", kiv::Dom(std::numeric_limits<double>::quiet_NaN()), 3, nullptr);
    addProperty("_pointAdded", kiv::Dom(false), 3, nullptr);
}

Float2ptArcLenCurveAction_OBSOLETE::~Float2ptArcLenCurveAction_OBSOLETE() = default;

void Float2ptArcLenCurveAction_OBSOLETE::onMouseLocationChanging(const Property* property, const kiv::Dom& value,
                                                                 bool* veto) {
    handleMove(property, value, veto);
}

void Float2ptArcLenCurveAction_OBSOLETE::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    handleClick(property, value, veto);
}

kiv::DesignGeometryLayoutAction Float2ptArcLenCurveAction_OBSOLETE::getActionType() const {
    return kiv::Float2ptArcLenCurve;
}

bool Float2ptArcLenCurveAction_OBSOLETE::isForcedToBeTangent() const { return true; }

bool Float2ptArcLenCurveAction_OBSOLETE::addPoint(const kiv::Vec<3, double>& point) {
    if (!hasDefinition() || !point.isFinite()) return false;
    if (!secondPoint) {
        fixCircle(point);
        // False even when the circle was found, since no element has been added yet.
        return false;
    }
    return commitElement(point);
}

// Everything that can fail comes before the first member is written, so a failed click leaves
// secondPoint null and the next click tries again.
bool Float2ptArcLenCurveAction_OBSOLETE::fixCircle(const kiv::Vec<3, double>& point) {
    const std::unique_ptr<kiv::DesignGeomElement> previous = previousElement();
    kiv::Vec<2, double> tangent, centre;
    double radius = 0.0;
    bool largeArc = false, clockwise = false;
    if (!previous || !previous->getTangent(1.0, tangent)) return false;
    // The start is the end of the previous element, matching the tangent taken at 1.0. largeArc is
    // not kept, because the sweep is worked out later from the cursor.
    if (!kiv::GeomUtils::GeometryUtils::curvePt1DirPt2(previous->endPoint(), tangent,
                                                       kiv::Vec<2, double>(point.x(), point.y()), radius, centre,
                                                       largeArc, clockwise))
        return false;
    secondPoint = std::make_unique<kiv::Vec<3, double>>(point);
    circleRadius = radius;
    circleCenter = kiv::Vec<3, double>(centre.x(), centre.y(), 0.0);
    turnFlag = clockwise;
    kiv::GeometryBuffer buffer = pointBuffer(point);
    setSupportingGeometry(1, L"3PtCurve_SecondPoint", buffer);
    // The buffer made for the clicked point is reused for the centre. Its entry must be in
    // stateChange before fireStateDataChanged is called.
    buffer.SetPoint(0, circleCenter);
    std::map<std::wstring, kiv::GeometryBuffer> centreEntry;
    centreEntry.emplace(L"3PtCurve_CenterPoint", buffer);
    stateChange.entries.emplace_back(1, std::move(centreEntry));
    fireStateDataChanged();
    return true;
}

bool Float2ptArcLenCurveAction_OBSOLETE::previewPoint(const kiv::Vec<3, double>& point) { return previewArc(point, true); }

bool Float2ptArcLenCurveAction_OBSOLETE::appendElement(const kiv::Vec<3, double>& point) {
    if (!secondPoint) return false;
    // Cleared before the remaining checks, so a failure below does not leave the result of an
    // earlier call behind.
    geometryChange.clear();
    lastElement.reset();
    const std::unique_ptr<kiv::DesignGeomElement> previous = previousElement();
    kiv::Vec<2, double> normal;
    if (!previous || !previous->getNormal(1.0, normal)) return false;
    kiv::Vec<2, double> towards(point.x() - circleCenter.x(), point.y() - circleCenter.y());
    // A cursor on the centre has no direction and therefore gives no arc.
    if (!towards.normalize()) return false;
    // For a clockwise arc the end normal points from the centre to the start, so this angle is
    // already the sweep. For a counter-clockwise arc the start lies at pi: an angle of pi/2 gives
    // pi - pi/2 = pi/2, and 3pi/2 gives (2pi - 3pi/2) + pi = 3pi/2.
    double angle = kiv::GeomUtils::GeometryUtils::angleBetweenVec(normal, towards);
    if (!std::isfinite(angle)) return false;
    // The angle is measured clockwise; a counter-clockwise arc sweeps the other way from the
    // opposite side of the circle.
    if (!turnFlag) angle = angle >= kPi ? (2.0 * kPi - angle) + kPi : kPi - angle;
    // The definition takes a length, not an angle: radius 100 with a sweep of pi/2 gives about
    // 157.08.
    if (!definition->addCurveByPrevIdRadiusAndLength(previous->getGeomElementId(), circleRadius, circleRadius * angle,
                                                     turnFlag, lastElement) ||
        !lastElement)
        return false;
    geometryChange.modifiedIds.insert(curveId(*previous));
    return lastElement->isValid();
}

Float2ptArcLenCurveActionBindingHandler_OBSOLETE::Float2ptArcLenCurveActionBindingHandler_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action)
    : CreationActionBindingHandlerBase_OBSOLETE(action, {}, true) {}

} // namespace kiv::DesignGeometry
