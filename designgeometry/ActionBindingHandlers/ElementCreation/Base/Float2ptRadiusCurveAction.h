// kiv::DesignGeometry::Float2ptRadiusCurveAction (layout action 3, "Curve"): an arc leaving the
// end of the alignment's last element tangentially and ending at the cursor. With "_radius"
// locked, after a line or an arc the solver fits the arc of that radius (moving the element's
// end to the tangent point); where it cannot, or after a spiral, the arc of that radius leaves
// the start along the end tangent and ends on the ray through the cursor. Unlocked, the arc
// through the cursor, whose radius is then published.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ArcCreationActionBase.h"

namespace kiv::DesignGeometry {

class Float2ptRadiusCurveAction : public ArcCreationActionBase {
public:
    explicit Float2ptRadiusCurveAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~Float2ptRadiusCurveAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;
};

} // namespace kiv::DesignGeometry
