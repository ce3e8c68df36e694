// kiv::DesignGeometry::Fixed2ptDirRadiusCurveAction (layout action 5, "Curve"): an arc leaving
// "_startPoint" along "_startDir" (or its reverse, whichever faces the cursor) turned by
// "_startAngle" degrees (>= 0) towards the cursor's side, through the cursor, or with the locked
// "_radius" ending on the ray from its centre through the cursor. Nothing without "_startDir".
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ArcCreationActionBase.h"

namespace kiv::DesignGeometry {

class Fixed2ptDirRadiusCurveAction : public ArcCreationActionBase {
public:
    explicit Fixed2ptDirRadiusCurveAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~Fixed2ptDirRadiusCurveAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;

    double startAngle = 0.0;
};

} // namespace kiv::DesignGeometry
