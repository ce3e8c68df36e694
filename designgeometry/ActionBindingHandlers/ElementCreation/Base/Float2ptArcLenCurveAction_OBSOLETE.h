// kiv::DesignGeometry::Float2ptArcLenCurveAction_OBSOLETE (layout action 0,
// "Float2ptArcLenCurveCreationAction"): the first click fixes the circle that leaves the
// drawing's last element tangentially and passes through the click (the second point); every
// later click adds the arc along that circle as far as the cursor's direction from its centre,
// whatever the cursor's distance from it. Its binding handler edits nothing.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"

namespace kiv::DesignGeometry {

class Float2ptArcLenCurveAction_OBSOLETE : public ArcCreationActionBase_OBSOLETE {
public:
    Float2ptArcLenCurveAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                       std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    ~Float2ptArcLenCurveAction_OBSOLETE() override;

    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    kiv::DesignGeometryLayoutAction getActionType() const override;
    bool isForcedToBeTangent() const override;
    bool addPoint(const kiv::Vec<3, double>& point) override;
    bool previewPoint(const kiv::Vec<3, double>& point) override;
    bool appendElement(const kiv::Vec<3, double>& point) override;

    const kiv::Vec<3, double>* getSecondPoint() const { return secondPoint.get(); }
    double getCircleRadius() const { return circleRadius; }
    const kiv::Vec<3, double>& getCircleCenter() const { return circleCenter; }

private:
    // The first click: the circle through it; nothing is kept when there is none.
    bool fixCircle(const kiv::Vec<3, double>& point);

    std::unique_ptr<kiv::Vec<3, double>> secondPoint;
    double circleRadius = 0.0;
    kiv::Vec<3, double> circleCenter;
    bool turnFlag = false;
};

class Float2ptArcLenCurveActionBindingHandler_OBSOLETE : public CreationActionBindingHandlerBase_OBSOLETE {
public:
    explicit Float2ptArcLenCurveActionBindingHandler_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action);
};

} // namespace kiv::DesignGeometry
