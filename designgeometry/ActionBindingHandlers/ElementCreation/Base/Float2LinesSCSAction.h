// kiv::DesignGeometry::Float2LinesSCSAction (layout action 9, "Spiral Curve Spiral"): the PI
// layout of action 8 with a spiral-arc-spiral group of "_radius", "_spiralLengthIn" and
// "_spiralLengthOut" between the tangents. Without all three (each > 0.0001), after an arc or a
// spiral, or when the group does not fit or cannot be appended whole, the tangent is appended
// alone. Its handler offers no property and ignores the keys C and L.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/PICurveCreationActionBase.h"
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"

namespace kiv::DesignGeometry {

class Float2LinesSCSAction : public PICurveCreationActionBase {
public:
    explicit Float2LinesSCSAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~Float2LinesSCSAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;
    std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> createBindingHandler() override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;

    void onSpiralLengthInChanging(const Property* property, const kiv::Dom& value, bool* veto);
    void onSpiralLengthOutChanging(const Property* property, const kiv::Dom& value, bool* veto);

    double spiralLengthIn = 0.0;
    double spiralLengthOut = 0.0;
};

class Float2LinesSCSActionBindingHandler : public ElementCreationActionBindingHandlerBase {
public:
    // Offers nothing, like its base, but ignores the keys 67 and 76 only.
    explicit Float2LinesSCSActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action);
};

} // namespace kiv::DesignGeometry
