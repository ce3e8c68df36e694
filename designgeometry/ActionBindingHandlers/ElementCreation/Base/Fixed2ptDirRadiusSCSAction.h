// kiv::DesignGeometry::Fixed2ptDirRadiusSCSAction (layout action 10, "Spiral Curve Spiral"): a
// spiral-arc-spiral group of "_radius" from "_startPoint" to the cursor, leaving along the end
// tangent of the alignment, or along "_startDir" (or its reverse, whichever faces the cursor)
// turned by "_startAngle" degrees towards the cursor. The group is appended whole or not at all.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"

namespace kiv::DesignGeometry {

class Fixed2ptDirRadiusSCSAction : public ElementCreationActionBase {
public:
    explicit Fixed2ptDirRadiusSCSAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~Fixed2ptDirRadiusSCSAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;

    double radius = 0.0;
    double startAngle = 0.0;
};

} // namespace kiv::DesignGeometry
