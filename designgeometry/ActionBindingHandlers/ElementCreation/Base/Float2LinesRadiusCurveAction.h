// kiv::DesignGeometry::Float2LinesRadiusCurveAction (layout action 8, "Curve"): each click places
// the next PI; the tangent from the previous PI ("_startPoint") is appended, and when the
// alignment ends with a line an arc of "_radius" is fitted between that line and the new one,
// trimming both. When no arc fits the tangent is appended alone. Its handler offers "_radius"
// and "_length" (which the action lacks, so the second entry is empty).
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/PICurveCreationActionBase.h"
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"

namespace kiv::DesignGeometry {

class Float2LinesRadiusCurveAction : public PICurveCreationActionBase {
public:
    explicit Float2LinesRadiusCurveAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~Float2LinesRadiusCurveAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;
    std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> createBindingHandler() override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;
};

class Float2LinesRadiusCurveActionBindingHandler : public ElementCreationActionBindingHandlerBase {
public:
    explicit Float2LinesRadiusCurveActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action);

    // The action's "_radius", then its "_length" (empty for this action), always two entries.
    std::vector<std::shared_ptr<Property>> getEditableProperties() const override;
};

} // namespace kiv::DesignGeometry
