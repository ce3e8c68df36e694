// kiv::DesignGeometry::Float2ptRadiusCurveAction_OBSOLETE (layout action 3,
// "Float2ptRadiusCurveCreationAction"): the arc leaving the drawing's last element tangentially
// and ending at the cursor; while a typed "_radius" is applied, the arc of that radius ending at
// the cursor, to which the element before is trimmed. Its binding handler edits "_radius".
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"

namespace kiv::DesignGeometry {

class Float2ptRadiusCurveAction_OBSOLETE : public ArcCreationActionBase_OBSOLETE {
public:
    Float2ptRadiusCurveAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                       std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    ~Float2ptRadiusCurveAction_OBSOLETE() override;

    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    kiv::DesignGeometryLayoutAction getActionType() const override;
    bool isForcedToBeTangent() const override;
    bool addPoint(const kiv::Vec<3, double>& point) override;
    bool previewPoint(const kiv::Vec<3, double>& point) override;
    bool appendElement(const kiv::Vec<3, double>& point) override;

    bool isRadiusApplied() const { return radiusApplied; }

protected:
    virtual void onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto);

private:
    bool suppressNextPointerEvent = false;
    bool radiusApplied = false;
    double radiusValue = 0.0;
};

class Float2ptRadiusCurveActionBindingHandler_OBSOLETE : public CreationActionBindingHandlerBase_OBSOLETE {
public:
    explicit Float2ptRadiusCurveActionBindingHandler_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action);
};

} // namespace kiv::DesignGeometry
