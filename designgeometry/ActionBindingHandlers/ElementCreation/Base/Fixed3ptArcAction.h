// kiv::DesignGeometry::Fixed3ptArcAction (layout action 2, "Curve"): an arc from "_startPoint" to
// the point of the first click; the cursor shapes it until the second click commits it (through
// the cursor, or with the locked "_radius" on the cursor's side of the chord, the larger arc when
// the cursor sees the chord under less than 90 degrees). Before the first click the preview is
// the arc whose radius equals the chord, bulging by the side of the cursor against the
// alignment's end tangent. The stored point is dropped by undo and by a new start point.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ArcCreationActionBase.h"

#include <optional>

namespace kiv::DesignGeometry {

class Fixed3ptArcAction : public ArcCreationActionBase {
public:
    explicit Fixed3ptArcAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~Fixed3ptArcAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;
    // The first click stores the end point and answers false (nothing committed); the second
    // commits the arc.
    bool addPoint(const kiv::Vec<3, double>& point) override;
    // Drops the stored end point.
    bool undo() override;
    bool canUndo() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;

private:
    // The arc of radius r from p1 to p2 on the side of p3, the larger one when p3 sees the chord
    // under less than 90 degrees.
    RuxoAlignmentCDG::HCurve makeArcBy3PtAndRadius(const kiv::Vec<2, double>& p1, const kiv::Vec<2, double>& p2,
                                                   const kiv::Vec<2, double>& p3, double r) const;
    // The side of the preview arc before the end point: the cursor's side of the end tangent.
    bool previewSide(const kiv::Vec<2, double>& start, const kiv::Vec<2, double>& cursor) const;

    std::optional<kiv::Vec<3, double>> endPoint;
};

} // namespace kiv::DesignGeometry
