// kiv::DesignGeometry::FloatRadiusAngleCurveAction_OBSOLETE (layout action 4,
// "FloatRadiusAngleCurveCreationAction"): the arc leaving the drawing's last element
// tangentially towards the cursor; a typed "_radius" or "_secAngle" (degrees) fixes that value,
// the other following the cursor's circle, and the arc's length is always the radius times the
// angle. A dashed line runs from the drawing's end to the arc's end. Its binding handler edits
// "_radius" and "_secAngle".
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"

namespace kiv::DesignGeometry {

class FloatRadiusAngleCurveAction_OBSOLETE : public ArcCreationActionBase_OBSOLETE {
public:
    FloatRadiusAngleCurveAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                         std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    ~FloatRadiusAngleCurveAction_OBSOLETE() override;

    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    kiv::DesignGeometryLayoutAction getActionType() const override;
    bool isForcedToBeTangent() const override;
    bool addPoint(const kiv::Vec<3, double>& point) override;
    bool previewPoint(const kiv::Vec<3, double>& point) override;
    bool appendElement(const kiv::Vec<3, double>& point) override;

    bool isRadiusApplied() const { return radiusApplied; }
    bool isAngleApplied() const { return angleApplied; }
    double getCurrentRadius() const { return currentRadius; }
    // Radians.
    double getCurrentAngle() const { return currentAngle; }
    double getArcLength() const { return arcLength; }

protected:
    virtual void onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto);
    virtual void onAngleChanging(const Property* property, const kiv::Dom& value, bool* veto);
    // The trial keeps the current radius, angle and circle as they were.
    bool trialAppend(const kiv::Vec<3, double>& point) override;

private:
    // Whether the pointer event is the one ignored after an edit (and uses that up).
    bool consumeSuppressed();
    // The circle leaving the previous element's end along its tangent through the point:
    // currentRadius, circleCenter and turnFlag; false (nothing written) when there is none.
    bool circleThrough(const kiv::DesignGeomElement& previous, const kiv::Vec<2, double>& tangent,
                       const kiv::Vec<3, double>& point);

    bool suppressNextPointerEvent = false;
    bool suppressNextPointerEventAngle = false;
    bool radiusApplied = false;
    bool angleApplied = false;
    double currentRadius = 0.0;
    double currentAngle = 0.0;
    double arcLength = 0.0;
    kiv::Vec<3, double> circleCenter;
    bool turnFlag = false;
    double radiusValue = 0.0;
    double angleValue = 0.0;
};

class FloatRadiusAngleCurveActionBindingHandler_OBSOLETE : public CreationActionBindingHandlerBase_OBSOLETE {
public:
    explicit FloatRadiusAngleCurveActionBindingHandler_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action);
};

} // namespace kiv::DesignGeometry
