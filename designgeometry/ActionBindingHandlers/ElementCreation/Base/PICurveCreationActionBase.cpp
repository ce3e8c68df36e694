/*
 * Supplies the radius, the PI distance and the tangent-line geometry shared by the layouts that
 * work from points of intersection. createTangentLine extends the last curve's end tangent, while
 * tangentFromStart aims straight at the cursor; finishWithTangent then settles the PI distance and
 * appends the line. Which element shows the PI distance is decided from the preview snapshot, not
 * from the working alignment, so the answer matches what the host displays.
 */
#include "ActionBindingHandlers/ElementCreation/Base/PICurveCreationActionBase.h"

#include "RuxoAlignment/MathUtils.h"

#include <limits>

namespace kiv::DesignGeometry {

using RuxoAlignmentCDG::HCurve;
using RuxoAlignmentCDG::Point2d;

PICurveCreationActionBase::PICurveCreationActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment)
    : ElementCreationActionBase(alignment) {
    piDistanceLockedProperty = addProperty("_piDistanceLocked", kiv::Dom(false), 3, nullptr);
    // The radius is given no lock property, unlike the PI distance.
    addGeomParameter("_radius", kiv::Dom(radius), radius, nullptr, PositiveValidator);
    addGeomParameter("_piDistance", kiv::Dom(std::numeric_limits<double>::quiet_NaN()), piDistance,
                     piDistanceLockedProperty, PositiveValidator);
}

PICurveCreationActionBase::~PICurveCreationActionBase() = default;

std::shared_ptr<PICurveCreationActionBase::Property> PICurveCreationActionBase::propertyLocked(const std::string& name) {
    if (name == "_piDistance") return piDistanceLockedProperty;
    return ElementCreationActionBase::propertyLocked(name);
}

std::string PICurveCreationActionBase::shownLastId() const {
    HCurve last;
    if (!previewSnapshot || !previewSnapshot->alignment.hAlignment.getLastConnectedCurve(last)) return std::string();
    return last.getGuid();
}

std::shared_ptr<PICurveCreationActionBase::Property>
PICurveCreationActionBase::getElementProperty(const std::string& elementId, const std::string& name) const {
    if (name == "_length" || name == "_piDistance") {
        const std::string last = shownLastId();
        // The empty test matters because an empty elementId would otherwise match when there is no
        // snapshot.
        if (last.empty() || elementId != last) return nullptr;
    }
    return ElementCreationActionBase::getElementProperty(elementId, name);
}

bool PICurveCreationActionBase::isPropertyVisible(const std::string& elementId, const std::string& name) const {
    if (name == "_piDistance" || name == "_length") {
        const std::string last = shownLastId();
        const bool onLast = !last.empty() && elementId == last;
        // The two names have opposite rules: on the last element "_piDistance" passes and
        // "_length" is refused, on the others it is the reverse. Passing here still leaves the
        // final word to the base class.
        if (name == "_piDistance" ? !onLast : onLast) return false;
    }
    return ElementCreationActionBase::isPropertyVisible(elementId, name);
}

bool PICurveCreationActionBase::piDistanceLocked() const {
    return piDistanceLockedProperty && piDistanceLockedProperty->getValue().asBool(false);
}

HCurve PICurveCreationActionBase::createTangentLine(const kiv::Vec<3, double>& cursor) {
    if (!sharedAlignment) return HCurve();
    kiv::Vec<3, double> start;
    if (!startPoint(start)) return HCurve();
    const Point2d from(start.x(), start.y());
    const Point2d to(cursor.x(), cursor.y());
    if (RuxoAlignmentCDG::MathUtils::fuzzyEqual(from, to, SamePointTolerance)) return HCurve();
    HCurve last;
    if (!sharedAlignment->hAlignment.getLastConnectedCurve(last) || last.getHCurveType() == RuxoAlignmentCDG::kHCurveLine)
        return HCurve();
    const Point2d end = last.getEndPoint();
    Point2d tangent;
    if (!last.getTangent(end, tangent)) return HCurve();
    const double length = tangent.length();
    // Written as a negation so that a NaN length is refused along with zero, before the division.
    if (!(length > 0)) return HCurve();
    tangent = tangent / length;
    // The dot product is the signed distance along the unit tangent. With end (10, 0), tangent (1,
    // 0) and cursor (14, 3) the PI is (14, 0); a cursor at (7, 3) gives (7, 0), behind the end. A
    // locked distance of 6 gives (16, 0) for both.
    const Point2d pi = piDistanceLocked() ? end + tangent * piDistance : end + tangent * (to - end).dot(tangent);
    return RuxoAlignmentCDG::HLine(from, pi);
}

HCurve PICurveCreationActionBase::tangentFromStart(const kiv::Vec<3, double>& cursor, kiv::Vec<3, double>& start,
                                                   bool& sameAsStart) const {
    sameAsStart = false;
    if (!startPoint(start)) return HCurve();
    const Point2d from(start.x(), start.y());
    Point2d pi(cursor.x(), cursor.y());
    if (RuxoAlignmentCDG::MathUtils::fuzzyEqual(from, pi, SamePointTolerance)) {
        sameAsStart = true;
        return HCurve();
    }
    // The direction can be normalised because a cursor on the start point has already returned.
    // From (0, 0) towards (3, 4) with a locked distance of 10, the PI becomes (6, 8).
    if (piDistanceLocked()) pi = from + (pi - from).normalized() * piDistance;
    return RuxoAlignmentCDG::HLine(from, pi);
}

bool PICurveCreationActionBase::finishWithTangent(HCurve tangent, const kiv::Vec<3, double>& start, bool curveMade,
                                                  CurveChangeInfo& change) {
    bool appended = false;
    if (tangent.isValid()) {
        // Measured from the start S rather than from the line's own beginning, which need not be S
        // once a curve has been made. It comes before the length update, so an unlocked line
        // starting at S keeps its length and a locked one gets the fixed distance.
        if (!piDistanceLocked()) piDistance = (tangent.getEndPoint() - Point2d(start.x(), start.y())).length();
        if (!curveMade) UpdateLineLength(tangent, piDistance);
        appended = appendCurve(tangent, change);
    }
    // A curve already made counts as success even if the remaining tangent is invalid or could not
    // be appended.
    return curveMade || appended;
}

} // namespace kiv::DesignGeometry
