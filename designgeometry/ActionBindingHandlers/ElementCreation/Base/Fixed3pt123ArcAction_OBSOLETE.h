// kiv::DesignGeometry::Fixed3pt123ArcAction_OBSOLETE (layout action 1,
// "Fixed3pt123ArcCreationAction"): an arc from the end of the drawing through the point of the
// first click (the second point) to the cursor, on the host's definition; the first click only
// places the second point. Its binding handler edits nothing.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"

namespace kiv::DesignGeometry {

class Fixed3pt123ArcAction_OBSOLETE : public ArcCreationActionBase_OBSOLETE {
public:
    Fixed3pt123ArcAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                  std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    ~Fixed3pt123ArcAction_OBSOLETE() override;

    // The veto follows the preview: a move whose arc cannot be built keeps the old location.
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    kiv::DesignGeometryLayoutAction getActionType() const override;
    bool isForcedToBeTangent() const override;
    bool addPoint(const kiv::Vec<3, double>& point) override;
    bool previewPoint(const kiv::Vec<3, double>& point) override;
    bool appendElement(const kiv::Vec<3, double>& point) override;
    // First the drawing's end, second the cursor, third the second point ((0, 0, 0) without one).
    virtual void get3ptCurvePoints(const kiv::Vec<3, double>& cursor, kiv::Vec<3, double>& first,
                                   kiv::Vec<3, double>& second, kiv::Vec<3, double>& third) const;

    const kiv::Vec<3, double>* getSecondPoint() const { return secondPoint.get(); }

private:
    std::unique_ptr<kiv::Vec<3, double>> secondPoint;
};

class Fixed3pt123ArcActionBindingHandler_OBSOLETE : public CreationActionBindingHandlerBase_OBSOLETE {
public:
    explicit Fixed3pt123ArcActionBindingHandler_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action);
};

} // namespace kiv::DesignGeometry
