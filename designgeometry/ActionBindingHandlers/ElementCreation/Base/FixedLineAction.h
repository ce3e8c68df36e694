// kiv::DesignGeometry::FixedLineAction (layout action 7, "Line"): a line from "_startPoint"
// towards the cursor, tangent to nothing.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/LineCreationActionBase.h"

namespace kiv::DesignGeometry {

class FixedLineAction : public LineCreationActionBase {
public:
    explicit FixedLineAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    kiv::DesignGeometryLayoutAction getActionType() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;
};

} // namespace kiv::DesignGeometry
