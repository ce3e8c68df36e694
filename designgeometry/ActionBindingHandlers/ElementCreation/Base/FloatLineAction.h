// kiv::DesignGeometry::FloatLineAction (layout action 6, "Line (Tangent)"): a line leaving the end
// of the alignment's last arc or spiral along its tangent; the cursor sets only how far it runs.
// After an arc, the arc's end moves so that its tangent passes through the cursor (the arc is
// recorded as modified). Nothing is built after a line or on an empty alignment.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/LineCreationActionBase.h"

namespace kiv::DesignGeometry {

class FloatLineAction : public LineCreationActionBase {
public:
    explicit FloatLineAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    kiv::DesignGeometryLayoutAction getActionType() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;
};

} // namespace kiv::DesignGeometry
