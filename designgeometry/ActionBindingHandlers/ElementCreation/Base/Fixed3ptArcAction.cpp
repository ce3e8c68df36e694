/*
 * Builds a circular arc in two clicks on the working alignment. The optional endPoint is the only
 * thing this class itself keeps between clicks: while it is empty, appendElement makes a
 * provisional arc from start to cursor, and once addPoint has filled it the cursor only shapes the
 * arc. The inherited radius runs both ways: a locked one is read as input, an unlocked one is
 * overwritten from the arc just built and published.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3ptArcAction.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

#include <algorithm>
#include <cmath>

namespace kiv::DesignGeometry {

namespace ActionRegistrations {
// Registration is a side effect of initialising this constant, so it depends on the object file
// being linked in.
const bool Fixed3ptArcActionRegistered =
    RegisterCreationAction<Fixed3ptArcAction>(kiv::Fixed3ptArc, "Curve", RuxoAlignmentCDG::kHCurveArc, false);
}

using namespace RuxoAlignmentCDG;

namespace {
constexpr double kDegreesPerRadian = 57.29577951308232;
}

Fixed3ptArcAction::Fixed3ptArcAction(std::shared_ptr<Alignment3d>& alignment)
    : ArcCreationActionBase(alignment, true, false) {
    // The stored point belongs to the arc from the old start: from a new start it would only
    // give arcs that run back to it.
    getProperty("_startPoint")->bindChanged(this, [this](const Property*, const kiv::Dom&) { endPoint.reset(); });
}

Fixed3ptArcAction::~Fixed3ptArcAction() = default;

kiv::DesignGeometryLayoutAction Fixed3ptArcAction::getActionType() const { return kiv::Fixed3ptArc; }

bool Fixed3ptArcAction::addPoint(const kiv::Vec<3, double>& point) {
    if (!endPoint) {
        endPoint = point;
        return false;
    }
    return ArcCreationActionBase::addPoint(point);
}

bool Fixed3ptArcAction::undo() {
    if (!endPoint) return false;
    endPoint.reset();
    return true;
}

bool Fixed3ptArcAction::canUndo() const { return endPoint.has_value(); }

// The sign gives the side: with tangent (1, 0) and a cursor offset of (3, 2) the cross product is
// -2, so a cursor to the left answers true. Without a previous curve the answer is false.
bool Fixed3ptArcAction::previewSide(const Point2d& start, const Point2d& cursor) const {
    HCurve last;
    Point2d tangent;
    if (!lastConnectedCurve(last) || !last.getTangent(1.0, tangent)) return false;
    return kiv::cross(cursor - start, tangent) < 0;
}

HCurve Fixed3ptArcAction::makeArcBy3PtAndRadius(const Point2d& p1, const Point2d& p2, const Point2d& p3,
                                                double r) const {
    const Point2d u = (p1 - p3).normalized(), v = (p2 - p3).normalized();
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN;
    // hence the clamp. For p1 (0, 0), p2 (10, 0) and p3 (5, 1) the dot product is -24/26 and the
    // cross product 10/26, so m is about +157 and the two flags are true and false.
    double m = std::acos(std::clamp(u.dot(v), -1.0, 1.0)) * kDegreesPerRadian;
    if (kiv::cross(u, v) < 0) m = -m;
    return HSolver::makeArc_By2PtAndRadius(p1, p2, r, m > 0, std::abs(m) < 90);
}

bool Fixed3ptArcAction::appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) {
    kiv::Vec<3, double> start3;
    if (!startPoint(start3)) return false;
    const Point2d start(start3.x(), start3.y()), cursor(point.x(), point.y());
    if (MathUtils::fuzzyEqual(start, cursor, SamePointTolerance)) return false;
    const bool locked = isRadiusLocked();
    HCurve arc;
    if (endPoint) {
        const Point2d end(endPoint->x(), endPoint->y());
        arc = locked ? makeArcBy3PtAndRadius(start, end, cursor, radius) : HCurve(HSolver::makeArc(start, cursor, end));
    } else {
        const double chordRadius = locked ? radius : (cursor - start).length();
        arc = HSolver::makeArc_By2PtAndRadius(start, cursor, chordRadius, previewSide(start, cursor), false);
    }
    if (!appendCurve(arc, change)) return false;
    // A locked radius is the user's input and must survive the preview, so only a free one is
    // measured back.
    if (!locked) {
        radius = arc.getArc().getRadius();
        publishParameter("_radius", radius);
    }
    return true;
}

} // namespace kiv::DesignGeometry
