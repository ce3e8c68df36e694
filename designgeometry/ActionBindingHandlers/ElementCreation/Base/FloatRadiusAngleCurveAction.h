// kiv::DesignGeometry::FloatRadiusAngleCurveAction (layout action 4, "Curve (Tangent)"): an arc
// leaving "_startPoint" along the alignment's end tangent. Unlocked it runs through the cursor;
// with "_angle" (degrees) locked its radius follows the cursor; with "_radius" locked its angle
// follows the cursor's ray from the centre; with both locked it is fixed and only its side
// follows the cursor. The radius and angle drawn are published.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ArcCreationActionBase.h"

namespace kiv::DesignGeometry {

class FloatRadiusAngleCurveAction : public ArcCreationActionBase {
public:
    explicit FloatRadiusAngleCurveAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~FloatRadiusAngleCurveAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;

private:
    void publishArc(double newRadius, double newAngle);
};

} // namespace kiv::DesignGeometry
