// kiv::DesignGeometry::FixedSpiralCurveAction (layout action 13, "Spiral Curve"): a spiral from a
// tangent at "_startPoint" to "_radius" followed by the arc of that radius to the cursor, leaving
// along the alignment's end tangent or along "_startDir" turned by "_startAngle" degrees towards
// the cursor. Both pieces or nothing.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"

namespace kiv::DesignGeometry {

class FixedSpiralCurveAction : public ElementCreationActionBase {
public:
    explicit FixedSpiralCurveAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~FixedSpiralCurveAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;

    double radius = 0.0;
    double startAngle = 0.0;
};

} // namespace kiv::DesignGeometry
