/*
 * Adds a radius and a central angle to an element-creating action, each with a lock property of
 * its own. A change to either runs through the shared parameter check of the base class, which
 * stores the number, sets the lock and redraws the preview.
 */
#include "ActionBindingHandlers/ElementCreation/Base/ArcCreationActionBase.h"

#include "Quv_Data/GeometryUtils.h"
#include "RuxoAlignment/HSolver.h"

namespace kiv::DesignGeometry {

using RuxoAlignmentCDG::HCurve;
using RuxoAlignmentCDG::Point2d;
using kiv::GeomUtils::GeometryUtils;

ArcCreationActionBase::ArcCreationActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment,
                                             bool withRadius, bool withAngle)
    : ElementCreationActionBase(alignment) {
    if (withRadius) {
        addChangingProperty("_radius", kiv::Dom(radius), [this](const Property* property, const kiv::Dom& value, bool* veto) {
            onRadiusChanging(property, value, veto);
        });
        // Created after the handler above is bound. That works because the handler reads the
        // member when a change arrives, not when it is bound.
        radiusLockedProperty = addProperty("_radiusLocked", kiv::Dom(false), 3, nullptr);
    }
    if (withAngle) {
        addChangingProperty("_angle", kiv::Dom(angle), [this](const Property* property, const kiv::Dom& value, bool* veto) {
            onAngleChanging(property, value, veto);
        });
        angleLockedProperty = addProperty("_angleLocked", kiv::Dom(false), 3, nullptr);
    }
}

ArcCreationActionBase::~ArcCreationActionBase() {
    radiusLockedProperty.reset();
    angleLockedProperty.reset();
}

std::shared_ptr<ArcCreationActionBase::Property> ArcCreationActionBase::propertyLocked(const std::string& name) {
    if (name == "_radius") return radiusLockedProperty;
    if (name == "_angle") return angleLockedProperty;
    return ElementCreationActionBase::propertyLocked(name);
}

void ArcCreationActionBase::onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    onGeomParamChanging(property, value, radius, veto, radiusLockedProperty, PositiveValidator);
}

void ArcCreationActionBase::onAngleChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    onGeomParamChanging(property, value, angle, veto, angleLockedProperty, PositiveValidator);
}

// Also false when the action was built without a radius, since there is then no lock property.
bool ArcCreationActionBase::isRadiusLocked() const {
    return radiusLockedProperty && radiusLockedProperty->getValue().asBool(false);
}

bool ArcCreationActionBase::isAngleLocked() const {
    return angleLockedProperty && angleLockedProperty->getValue().asBool(false);
}

HCurve ArcCreationActionBase::MakeArcByStartPtDirRadiusEndDir(const Point2d& start, const Point2d& direction,
                                                             double radius, const Point2d& end) {
    double circleRadius = 0;
    Point2d centre;
    bool largeArc = false, clockwise = false;
    // This circle only supplies the side of the turn and the line on which the centre lies; its
    // own radius is not used further.
    if (!GeometryUtils::curvePt1DirPt2(start, direction, end, circleRadius, centre, largeArc, clockwise)) return HCurve();
    const Point2d u = (start - centre).normalized();
    // Slides the centre along the same normal until it is `radius` away from the start. For start
    // (0,0), direction (1,0), end (4,2) and radius 2, the circle's centre is (0,5) and the arc's
    // centre (0,2). The arc then sweeps a quarter turn, has length 3.14 and stops at (2,2), on the
    // ray towards the end point.
    const Point2d arcCentre = start - u * radius;
    const Point2d v = (end - arcCentre).normalized();
    // The operands swap with the turn direction so that the sweep is measured the way the arc
    // runs. It must be in radians, as radius times sweep is passed on as the length.
    const double sweep = clockwise ? GeometryUtils::angleBetweenVec(u, v) : GeometryUtils::angleBetweenVec(v, u);
    return RuxoAlignmentCDG::HSolver::makeArc_ByPt1DirRadiusAndLength(start, direction, radius, radius * sweep,
                                                                     clockwise);
}

} // namespace kiv::DesignGeometry
