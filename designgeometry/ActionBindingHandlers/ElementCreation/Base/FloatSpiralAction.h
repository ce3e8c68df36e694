// kiv::DesignGeometry::FloatSpiralAction (layout action 12, "Floating Spiral"): a spiral attached
// to the end of the alignment's last line or arc and ending at the cursor. After a line it runs
// from a tangent on the line (whose end moves to it) to "_radius" (> 0, locks "_radiusLocked"
// when typed); after an arc it leaves the arc's circle with its radius, turning with it (the
// arc's end moves along the circle). Nothing is built after a spiral or on an empty alignment.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"

namespace kiv::DesignGeometry {

class FloatSpiralAction : public ElementCreationActionBase {
public:
    explicit FloatSpiralAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~FloatSpiralAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;
    // "_radiusLocked" for "_radius"; otherwise the inherited answer.
    std::shared_ptr<Property> propertyLocked(const std::string& name) override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;
    virtual void onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto);

    std::shared_ptr<Property> radiusLockedProperty;
    double radius = 0.0;
};

} // namespace kiv::DesignGeometry
