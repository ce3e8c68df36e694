/*
 * Builds an arc that starts on the alignment's end tangent and registers the action that does so
 * with the creation factory. appendElement picks one of two routes: with nothing locked the solver
 * gets the cursor as the arc's end; otherwise it gets a radius, a length and a side worked out
 * from the circle through the cursor. Both routes validate the arc, append it and finish in
 * publishArc. Angles are kept and published in degrees, while the solver works in radians.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FloatRadiusAngleCurveAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "Quv_Data/GeometryUtils.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool FloatRadiusAngleCurveActionRegistered = RegisterCreationAction<FloatRadiusAngleCurveAction>(
    kiv::FloatRadiusAngleCurve, "Curve (Tangent)", RuxoAlignmentCDG::kHCurveArc, true);
}

using namespace RuxoAlignmentCDG;
using kiv::GeomUtils::GeometryUtils;

namespace {
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
} // namespace

FloatRadiusAngleCurveAction::FloatRadiusAngleCurveAction(std::shared_ptr<Alignment3d>& alignment)
    : ArcCreationActionBase(alignment, true, true) {}

FloatRadiusAngleCurveAction::~FloatRadiusAngleCurveAction() = default;

kiv::DesignGeometryLayoutAction FloatRadiusAngleCurveAction::getActionType() const {
    return kiv::FloatRadiusAngleCurve;
}

void FloatRadiusAngleCurveAction::publishArc(double newRadius, double newAngle) {
    radius = newRadius;
    angle = newAngle;
    publishParameter("_radius", radius);
    publishParameter("_angle", angle);
}

bool FloatRadiusAngleCurveAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start3;
    if (!startPoint(start3)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    // A cursor still on the start point counts as success with nothing appended, because no arc
    // can be formed there.
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return true;
    HCurve last;
    Point2d tangent;
    if (!lastConnectedCurve(last) || !last.getTangent(1.0, tangent)) return false;

    const bool radiusLocked = isRadiusLocked(), angleLocked = isAngleLocked();
    if (!radiusLocked && !angleLocked) {
        const HCurve arc = HSolver::makeArc_ByPt1DirAndPt2(start, tangent, cursor);
        if (!arc.isValid() || !validateCurve(arc) || !appendCurve(arc, change)) return false;
        publishArc(arc.getArc().getRadius(), arc.getArc().getAngle() * kDegreesPerRadian);
        return true;
    }

    double circleRadius = 0;
    Point2d centre;
    bool largeArc = false, clockwise = false;
    // This circle is needed even with both values locked, since its clockwise result decides the
    // side on which the arc turns.
    if (!GeometryUtils::curvePt1DirPt2(start, tangent, cursor, circleRadius, centre, largeArc, clockwise)) return false;
    double arcRadius = radiusLocked ? radius : circleRadius;
    double arcAngle = angle;
    if (!angleLocked) {
        const Point2d u = (start - centre).normalized();
        // The centre is first slid along the start's radius to suit arcRadius. With start (0, 0),
        // tangent (1, 0) and cursor (10, 10) the circle's centre is (0, 10); a locked radius of 5
        // moves it to (0, 5), and the ray towards (10, 5) gives about 116.6 degrees.
        const Point2d v = (cursor - (start - u * arcRadius)).normalized();
        arcAngle = (clockwise ? GeometryUtils::angleBetweenVec(u, v) : GeometryUtils::angleBetweenVec(v, u)) *
                   kDegreesPerRadian;
    }
    // Length is the angle in radians times the radius: 90 degrees at radius 10 gives about 15.71.
    const HCurve arc = HSolver::makeArc_ByPt1DirRadiusAndLength(start, tangent, arcRadius,
                                                                arcAngle * kRadiansPerDegree * arcRadius, clockwise);
    if (!arc.isValid() || !validateCurve(arc) || !appendCurve(arc, change)) return false;
    publishArc(arcRadius, arcAngle);
    return true;
}

} // namespace kiv::DesignGeometry
