// kiv::DesignGeometry::Fixed3ptArcAction_OBSOLETE (layout action 2, "Fixed3ptArcCreationAction"):
// an arc from the end of the drawing to the point of the first click (the second point) through
// the cursor, on the host's definition; before that click a dashed chord runs towards the
// cursor. A typed "_length" or "_radius" (both go to one value) gives the chord its length until
// the second point is placed, and afterwards gives the arc its radius; a second edit releases it.
// Its binding handler edits "_radius" and "_length".
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"

namespace kiv::DesignGeometry {

class Fixed3ptArcAction_OBSOLETE : public ArcCreationActionBase_OBSOLETE {
public:
    Fixed3ptArcAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                               std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);
    ~Fixed3ptArcAction_OBSOLETE() override;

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
    bool isValueApplied() const { return valueApplied; }

protected:
    virtual void onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto);

private:
    // The dashed chord from the drawing's end towards the cursor, and the line along it as the
    // preview element; false when the chord has no direction to take a typed length along.
    bool calculateChordLine(const kiv::Vec<3, double>& point);

    std::unique_ptr<kiv::Vec<3, double>> secondPoint;
    bool suppressNextPointerEvent = false;
    bool valueApplied = false;
    double appliedValue = 0.0;
};

class Fixed3ptArcActionBindingHandler_OBSOLETE : public CreationActionBindingHandlerBase_OBSOLETE {
public:
    explicit Fixed3ptArcActionBindingHandler_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action);
};

} // namespace kiv::DesignGeometry
