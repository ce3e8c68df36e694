// kiv::DesignGeometry::ArcCreationActionBase: the base of the actions that append a circular
// arc. It publishes, as its flags ask, the radius "_radius" with its lock "_radiusLocked" and
// the central angle "_angle" (degrees) with "_angleLocked"; both must be > 0, and a typed value
// locks its parameter. An action that computes the radius or the angle itself while unlocked
// publishes it back (publishParameter), so that the host shows what was drawn.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "RuxoAlignment/HCurve.h"

namespace kiv::DesignGeometry {

class ArcCreationActionBase : public ElementCreationActionBase {
public:
    ArcCreationActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment, bool withRadius, bool withAngle);
    ~ArcCreationActionBase() override;

    // "_radiusLocked" for "_radius", "_angleLocked" for "_angle" (empty when not published);
    // otherwise the inherited answer.
    std::shared_ptr<Property> propertyLocked(const std::string& name) override;

protected:
    virtual void onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto);
    virtual void onAngleChanging(const Property* property, const kiv::Dom& value, bool* veto);

    bool isRadiusLocked() const;
    bool isAngleLocked() const;

    // The arc leaving `start` along `direction` with radius `radius` and ending on the ray from
    // its centre through `end`; it turns to the side of `end`, like the circle through `start`
    // tangent to `direction` and through `end`. Empty (invalid) when there is no such circle.
    static RuxoAlignmentCDG::HCurve MakeArcByStartPtDirRadiusEndDir(const kiv::Vec<2, double>& start,
                                                                    const kiv::Vec<2, double>& direction,
                                                                    double radius, const kiv::Vec<2, double>& end);

    std::shared_ptr<Property> radiusLockedProperty;
    double radius = 0.0;
    std::shared_ptr<Property> angleLockedProperty;
    // Degrees.
    double angle = 0.0;
};

} // namespace kiv::DesignGeometry
