/*
 * Builds the tangential arc on the host's definition and keeps the circle it came from as state
 * between calls. Pointer events pass through consumeSuppressed before the inherited move and click
 * handling, while edits of the radius and angle go to editValue with their own value and flags.
 * appendElement compares the typed values with currentRadius and currentAngle to tell a fresh edit
 * from one already taken up, so those fields steer the next call as well as describing the last
 * arc. trialAppend therefore puts them back after each trial.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FloatRadiusAngleCurveAction_OBSOLETE.h"

#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Data/GeometryUtils.h"

#include <cmath>

namespace kiv::DesignGeometry {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

bool differs(double a, double b) { return (a - b) * (a - b) > 1e-8; }

} // namespace

FloatRadiusAngleCurveAction_OBSOLETE::FloatRadiusAngleCurveAction_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef>& definition, std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : ArcCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {
    setDisplayName(L"FloatRadiusAngleCurveCreationAction");
    addEditProperty("_radius",
                    [this](const Property* property, const kiv::Dom& value, bool* veto) { onRadiusChanging(property, value, veto); });
    addEditProperty("_secAngle",
                    [this](const Property* property, const kiv::Dom& value, bool* veto) { onAngleChanging(property, value, veto); });
    addProperty("_pointAdded", kiv::Dom(false), 3, nullptr);
}

FloatRadiusAngleCurveAction_OBSOLETE::~FloatRadiusAngleCurveAction_OBSOLETE() = default;

void FloatRadiusAngleCurveAction_OBSOLETE::onMouseLocationChanging(const Property* property, const kiv::Dom& value,
                                                                   bool* veto) {
    if (consumeSuppressed()) return;
    handleMove(property, value, veto);
}

void FloatRadiusAngleCurveAction_OBSOLETE::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    if (consumeSuppressed()) return;
    handleClick(property, value, veto);
}

// If both flags are set, the next two pointer events are swallowed, whether they are moves or
// button releases.
bool FloatRadiusAngleCurveAction_OBSOLETE::consumeSuppressed() {
    // The radius edit's flag first, then the angle edit's; one event uses up one flag.
    for (bool* flag : {&suppressNextPointerEvent, &suppressNextPointerEventAngle}) {
        if (*flag) {
            *flag = false;
            return true;
        }
    }
    return false;
}

void FloatRadiusAngleCurveAction_OBSOLETE::onRadiusChanging(const Property*, const kiv::Dom& value, bool* veto) {
    editValue(value, veto, radiusApplied, radiusValue, suppressNextPointerEvent);
}

void FloatRadiusAngleCurveAction_OBSOLETE::onAngleChanging(const Property*, const kiv::Dom& value, bool* veto) {
    editValue(value, veto, angleApplied, angleValue, suppressNextPointerEventAngle);
}

kiv::DesignGeometryLayoutAction FloatRadiusAngleCurveAction_OBSOLETE::getActionType() const {
    return kiv::FloatRadiusAngleCurve;
}

bool FloatRadiusAngleCurveAction_OBSOLETE::isForcedToBeTangent() const { return true; }

bool FloatRadiusAngleCurveAction_OBSOLETE::addPoint(const kiv::Vec<3, double>& point) { return commitElement(point); }

bool FloatRadiusAngleCurveAction_OBSOLETE::previewPoint(const kiv::Vec<3, double>& point) { return previewArc(point, false); }

// The inherited trial can end up in appendElement, which chooses its branch by comparing typed
// values with the current ones. Without the restore, a trial could make a fresh edit look already
// taken up and change what the real append builds. The typed values themselves need no saving, as
// appendElement only reads them.
bool FloatRadiusAngleCurveAction_OBSOLETE::trialAppend(const kiv::Vec<3, double>& point) {
    const double radius = currentRadius, angle = currentAngle, length = arcLength;
    const kiv::Vec<3, double> centre = circleCenter;
    const bool turn = turnFlag;
    const bool ok = ArcCreationActionBase_OBSOLETE::trialAppend(point);
    currentRadius = radius;
    currentAngle = angle;
    arcLength = length;
    circleCenter = centre;
    turnFlag = turn;
    return ok;
}

// The results go into locals first and reach the members only on success. The large-arc answer is
// dropped, because appendElement works out the angle itself.
bool FloatRadiusAngleCurveAction_OBSOLETE::circleThrough(const kiv::DesignGeomElement& previous,
                                                         const kiv::Vec<2, double>& tangent,
                                                         const kiv::Vec<3, double>& point) {
    double radius = 0.0;
    kiv::Vec<2, double> centre;
    bool largeArc = false, clockwise = false;
    if (!kiv::GeomUtils::GeometryUtils::curvePt1DirPt2(previous.endPoint(), tangent,
                                                       kiv::Vec<2, double>(point.x(), point.y()), radius, centre,
                                                       largeArc, clockwise))
        return false;
    currentRadius = radius;
    circleCenter = kiv::Vec<3, double>(centre.x(), centre.y(), 0.0);
    turnFlag = clockwise;
    return true;
}

bool FloatRadiusAngleCurveAction_OBSOLETE::appendElement(const kiv::Vec<3, double>& point) {
    using kiv::GeomUtils::GeometryUtils;
    // Cleared before any check, so an early return leaves no element or change from a previous
    // call behind.
    geometryChange.clear();
    lastElement.reset();
    // Both are read before the arc is added, so they describe the drawing as it stood without it.
    const kiv::Vec<3, double> first = firstPoint();
    const std::unique_ptr<kiv::DesignGeomElement> previous = previousElement();
    kiv::Vec<2, double> tangent, normal;
    if (!previous || !previous->getTangent(1.0, tangent) || !previous->getNormal(1.0, normal)) return false;
    const auto fromCentre = [&]() {
        kiv::Vec<2, double> v(point.x() - circleCenter.x(), point.y() - circleCenter.y());
        return v.normalized();
    };
    bool added = false;
    if (!radiusApplied && !angleApplied) {
        // With nothing typed, the definition fits the arc to the end point by itself. The circle
        // is computed only to refresh the current values, and its failure does not undo the
        // append.
        added = definition->addCurveByPrevIdAndEndPoint(previous->getGeomElementId(), point, lastElement);
        if (circleThrough(*previous, tangent, point)) currentAngle = GeometryUtils::angleBetweenVec(normal, fromCentre());
    } else {
        const double typedAngle = angleValue * kRadiansPerDegree;
        if (angleApplied && !radiusApplied) {
            // The first call after an edit takes the new angle and keeps the current radius and
            // side. Once they match, the radius follows the cursor: typing 90 against a current
            // 0.8 stores about 1.5708, and the next call solves the circle anew.
            if (differs(typedAngle, currentAngle)) currentAngle = typedAngle;
            else if (!circleThrough(*previous, tangent, point)) return false;
        } else if (radiusApplied && !angleApplied) {
            if (differs(radiusValue, currentRadius)) {
                currentRadius = radiusValue;
            } else {
                if (!circleThrough(*previous, tangent, point)) return false;
                // circleThrough has just overwritten currentRadius with the radius of the cursor's
                // circle, so the typed one is put back. It sets the arc's length below and lets
                // the next call see the edit as already taken up.
                currentRadius = radiusValue;
                const kiv::Vec<2, double> v = fromCentre();
                currentAngle = turnFlag ? GeometryUtils::angleBetweenVec(normal, v) : GeometryUtils::angleBetweenVec(v, -normal);
            }
        } else {
            // With both values typed, the circle mainly supplies turnFlag; its radius is replaced
            // below unless both values already agree within the tolerance.
            if (!circleThrough(*previous, tangent, point)) return false;
            if (differs(radiusValue, currentRadius) || differs(typedAngle, currentAngle)) {
                currentRadius = radiusValue;
                currentAngle = typedAngle;
            }
        }
        // The definition takes a length rather than an angle: radius 20 with 90 degrees (about
        // 1.5708) gives about 31.42.
        arcLength = currentRadius * currentAngle;
        added = definition->addCurveByPrevIdRadiusAndLength(previous->getGeomElementId(), currentRadius, arcLength,
                                                            turnFlag, lastElement);
    }
    if (!added || !lastElement) return false;
    const kiv::Vec<2, double> end = lastElement->endPoint();
    setSupportingGeometry(2, L"dashed_line", dashedLine({first, first, kiv::Vec<3, double>(end.x(), end.y(), 0.0)}));
    fireStateDataChanged();
    return lastElement->isValid();
}

FloatRadiusAngleCurveActionBindingHandler_OBSOLETE::FloatRadiusAngleCurveActionBindingHandler_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action)
    : CreationActionBindingHandlerBase_OBSOLETE(action, {"_radius", "_secAngle"}, true) {}

} // namespace kiv::DesignGeometry
