// kiv::DesignGeometry::Fixed3pt123ArcAction (layout action 1, "Curve"): an arc through three
// points in their order along it: "_startPoint", the first click (a point on the arc) and the
// second click (its end). Before the first click the preview is the counter-clockwise arc whose
// radius equals the chord. The stored point is dropped by undo and by a new start point.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ArcCreationActionBase.h"

#include <optional>

namespace kiv::DesignGeometry {

class Fixed3pt123ArcAction : public ArcCreationActionBase {
public:
    explicit Fixed3pt123ArcAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~Fixed3pt123ArcAction() override;

    kiv::DesignGeometryLayoutAction getActionType() const override;
    // The first click stores the point on the arc and answers false; the second commits.
    bool addPoint(const kiv::Vec<3, double>& point) override;
    // Drops the stored point.
    bool undo() override;
    bool canUndo() const override;

protected:
    bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) override;

private:
    std::optional<kiv::Vec<3, double>> passThroughPoint;
};

} // namespace kiv::DesignGeometry
