/*
 * Builds an arc in two clicks, with the optional passThroughPoint as the only state between them.
 * While it is empty, addPoint stores the click and appendElement draws a provisional arc from
 * start to cursor; once it is set, the next click goes on to the base class and appendElement uses
 * all three points. Undo and a changed "_startPoint" both empty it, which returns the action to
 * its first click.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3pt123ArcAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
const bool Fixed3pt123ArcActionRegistered =
    RegisterCreationAction<Fixed3pt123ArcAction>(kiv::Fixed3pt123Arc, "Curve", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

Fixed3pt123ArcAction::Fixed3pt123ArcAction(std::shared_ptr<Alignment3d>& alignment)
    : ArcCreationActionBase(alignment, false, false) {
    // The stored point belongs to the arc from the old start.
    getProperty("_startPoint")->bindChanged(this, [this](const Property*, const kiv::Dom&) { passThroughPoint.reset(); });
}

Fixed3pt123ArcAction::~Fixed3pt123ArcAction() = default;

kiv::DesignGeometryLayoutAction Fixed3pt123ArcAction::getActionType() const { return kiv::Fixed3pt123Arc; }

bool Fixed3pt123ArcAction::addPoint(const kiv::Vec<3, double>& point) {
    if (!passThroughPoint) {
        passThroughPoint = point;
        return false;
    }
    return ArcCreationActionBase::addPoint(point);
}

bool Fixed3pt123ArcAction::undo() {
    // False means that no click is pending; arcs already appended are not taken back here.
    if (!passThroughPoint) return false;
    passThroughPoint.reset();
    return true;
}

bool Fixed3pt123ArcAction::canUndo() const { return passThroughPoint.has_value(); }

bool Fixed3pt123ArcAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start3;
    if (!startPoint(start3)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    // Checked ahead of both branches, since either arc needs two distinct ends.
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return false;
    // With the radius equal to the chord, the centre forms an equilateral triangle with start and
    // cursor, so a circle exists for any two distinct points: (0, 0) and (10, 0) give radius 10.
    const HCurve arc = passThroughPoint
                           ? HCurve(HSolver::makeArc(start, Point2d(passThroughPoint->x(), passThroughPoint->y()), cursor))
                           : HCurve(HSolver::makeArc_By2PtAndRadius(start, cursor, (cursor - start).length(), false, false));
    return appendCurve(arc, change);
}

} // namespace kiv::DesignGeometry
