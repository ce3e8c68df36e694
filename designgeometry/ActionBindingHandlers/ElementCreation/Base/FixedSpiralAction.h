// kiv::DesignGeometry::FixedSpiralAction (layout action 11, "Fixed Spiral"): one spiral from
// "_startPoint" to the cursor, leaving along the alignment's end tangent or along "_startDir"
// turned by "_startAngle" degrees towards the cursor. It starts from a tangent unless the start
// has a radius: the end radius of the alignment's last arc or spiral, or "_startRadius" beside
// "_startDir" (a value that is not a positive number counts as none); the spiral then ends on a
// tangent.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"

namespace kiv::DesignGeometry {

class FixedSpiralAction : public ElementCreationActionBase {
public:
    explicit FixedSpiralAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~FixedSpiralAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;

    double startAngle = 0.0;
};

} // namespace kiv::DesignGeometry
