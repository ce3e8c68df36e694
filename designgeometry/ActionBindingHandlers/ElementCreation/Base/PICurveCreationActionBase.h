// kiv::DesignGeometry::PICurveCreationActionBase: the base of the actions that lay the alignment
// out by points of intersection (PIs). It adds the curve radius "_radius" (> 0), the PI distance
// "_piDistance" (> 0, locks "_piDistanceLocked" when typed) and the incoming tangent line after
// an arc or a spiral. The PI distance is offered only on the last element of the alignment the
// host was last shown (the preview snapshot), whose length is hidden.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "RuxoAlignment/HCurve.h"

namespace kiv::DesignGeometry {

class PICurveCreationActionBase : public ElementCreationActionBase {
public:
    explicit PICurveCreationActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~PICurveCreationActionBase() override;

    // "_piDistanceLocked" for "_piDistance"; otherwise the inherited answer.
    std::shared_ptr<Property> propertyLocked(const std::string& name) override;
    // "_length" and "_piDistance" only for the last element of the snapshot's alignment.
    std::shared_ptr<Property> getElementProperty(const std::string& elementId, const std::string& name) const override;
    // "_piDistance" shown only on, "_length" hidden only on, that element.
    bool isPropertyVisible(const std::string& elementId, const std::string& name) const override;

protected:
    // The line from "_startPoint" to the PI on the end tangent of the alignment's last arc or
    // spiral: the PI distance from its end when locked, else the foot of the cursor (which may
    // lie behind the end). Empty without a start point, on the start point, after a line or on
    // an empty alignment.
    RuxoAlignmentCDG::HCurve createTangentLine(const kiv::Vec<3, double>& cursor);

    bool piDistanceLocked() const;
    // The tangent line from the start S towards the cursor, or to the PI distance from S when it
    // is locked; `start` receives S. Invalid when S is missing or the cursor is on it (then
    // `sameAsStart` is set).
    RuxoAlignmentCDG::HCurve tangentFromStart(const kiv::Vec<3, double>& cursor, kiv::Vec<3, double>& start,
                                              bool& sameAsStart) const;
    // The common end of both PI layouts: without a curve the line gets the PI distance along
    // its own direction; the PI distance follows the line unless locked; the line is appended.
    // True when the curve was made or the line appended.
    bool finishWithTangent(RuxoAlignmentCDG::HCurve tangent, const kiv::Vec<3, double>& start, bool curveMade,
                           CurveChangeInfo& change);

    double radius = 0.0;
    double piDistance = 0.0;
    std::shared_ptr<Property> piDistanceLockedProperty;

private:
    // The id of the last element of the alignment last shown; empty without a snapshot.
    std::string shownLastId() const;
};

} // namespace kiv::DesignGeometry
