// kiv::DesignGeometry::Float2ptArcLenCurveAction (layout action 0, "Curve (3-point)"): an arc
// leaving "_startPoint" along the alignment's end tangent. The first click fixes the circle
// (through the click, tangent there); the cursor then sets how far along that circle the arc
// runs (to the ray from the centre through the cursor) and the second click commits it. Before
// the first click the preview is the arc of the circle through the cursor. The circle is dropped
// by undo and by a new start point.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"

namespace kiv::DesignGeometry {

class Float2ptArcLenCurveAction : public ElementCreationActionBase {
public:
    explicit Float2ptArcLenCurveAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~Float2ptArcLenCurveAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;
    // The first click selects the circle and answers whether it could ("_pointAdded" false: no
    // element yet); the second commits the arc.
    bool addPoint(const kiv::Vec<3, double>& point) override;
    // Drops the selected circle.
    bool undo() override;
    bool canUndo() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;
    // The circle through the start tangent to the alignment's end tangent and through the point.
    bool selectFirstPoint(const kiv::Vec<3, double>& point);

private:
    bool firstPointSelected = false;
    bool turnFlag = false;  // clockwise
    double circleRadius = 0.0;
    kiv::Vec<3, double> circleCentre;
};

} // namespace kiv::DesignGeometry
