/*
 * Builds a three-point arc by editing the horizontal alignment of the definition and writing it
 * back. The first click only stores secondPoint; from then on pointer moves reach appendElement
 * through previewInTransaction and previewPoint, and the next click reaches it through
 * handleClick, addPoint and commitElement. Both roads share lastElement and geometryChange, which
 * appendElement resets on entry, so these describe the latest attempt only.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3pt123ArcAction_OBSOLETE.h"

#include "Quv_Data/DesignGeometryDef.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/HSolver.h"

#include <limits>

namespace kiv::DesignGeometry {

Fixed3pt123ArcAction_OBSOLETE::Fixed3pt123ArcAction_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef>& definition, std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : ArcCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {
    setDisplayName(L"Fixed3pt123ArcCreationAction");
    addProperty("_radius", kiv::Dom(std::numeric_limits<double>::quiet_NaN()), 3, nullptr);
    // Receives the result of addPoint from handleClick, so it is false after the click that only
    // stores the second point.
    addProperty("_pointAdded", kiv::Dom(false), 3, nullptr);
}

Fixed3pt123ArcAction_OBSOLETE::~Fixed3pt123ArcAction_OBSOLETE() = default;

void Fixed3pt123ArcAction_OBSOLETE::onMouseLocationChanging(const Property* property, const kiv::Dom& value,
                                                            bool* veto) {
    kiv::Vec<3, double> point;
    // The order of the tests matters: readBusPoint fills `point` before the preview uses it, and
    // no transaction is begun for a null property, an absent definition or a position that is not
    // finite.
    const bool previewed = property && hasDefinition() && readBusPoint(value, point) &&
                           previewInTransaction(point, &lastPreviewLocation);
    // Unlike the shared handleMove, which vetoes every move, this accepts the new "_mouseLocation"
    // when an arc could be previewed. Before the first click there is no second point, so the move
    // is vetoed.
    if (veto) *veto = !previewed;
}

void Fixed3pt123ArcAction_OBSOLETE::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    handleClick(property, value, veto);
}

kiv::DesignGeometryLayoutAction Fixed3pt123ArcAction_OBSOLETE::getActionType() const { return kiv::Fixed3pt123Arc; }

bool Fixed3pt123ArcAction_OBSOLETE::isForcedToBeTangent() const { return false; }

bool Fixed3pt123ArcAction_OBSOLETE::addPoint(const kiv::Vec<3, double>& point) {
    if (!hasDefinition() || !point.isFinite()) return false;
    if (secondPoint) return commitElement(point);
    secondPoint = std::make_unique<kiv::Vec<3, double>>(point);
    // No element exists yet to show this click, so the point is sent to the listeners as
    // supporting geometry, and false reports that nothing was appended.
    setSupportingGeometry(1, L"3PtCurve_SecondPoint", pointBuffer(point));
    fireStateDataChanged();
    return false;
}

bool Fixed3pt123ArcAction_OBSOLETE::previewPoint(const kiv::Vec<3, double>& point) {
    // Dropped before the checks, so that a preview which fails early does not leave an older
    // element behind for previewInTransaction to take as its own.
    lastElement.reset();
    if (!hasDefinition() || !secondPoint || !point.isFinite()) return false;
    if (!appendElement(point)) return false;
    // Set only after appendElement, because that clears the change record first and an earlier
    // flag might not survive.
    geometryChange.preview = true;
    return true;
}

bool Fixed3pt123ArcAction_OBSOLETE::appendElement(const kiv::Vec<3, double>& point) {
    using namespace RuxoAlignmentCDG;
    geometryChange.clear();
    lastElement.reset();
    if (!definition || !secondPoint) return false;
    // The arc is tried on a local alignment; the definition is written only by
    // resetFromHorizontalAlignment, once the guid comparison has shown the arc to be the last
    // curve.
    HAlignment alignment;
    if (!definition->getHorizontalAlignment(alignment)) return false;
    const kiv::Vec<3, double> first = firstPoint();
    const HCurve arc = HSolver::makeArc(Point2d(first.x(), first.y()), Point2d(secondPoint->x(), secondPoint->y()),
                                        Point2d(point.x(), point.y()));
    // The arc must follow the drawing's end, not come before its start.
    if (alignment.addCurve(arc) != kSuccess || alignment.curves().back().getGuid() != arc.getGuid()) return false;
    if (!definition->resetFromHorizontalAlignment(alignment)) return false;
    // The reset rebuilds the definition from the alignment, so the new element is fetched from its
    // end, and its curve id is the one reported as added.
    if (!definition->getGeomElementAtEnd(lastElement) || !lastElement) return false;
    geometryChange.addedIds.insert(curveId(*lastElement));
    // An element that is not valid gives false although the definition has already been reset, so
    // this must run inside a transaction that the caller can abort.
    return lastElement->isValid();
}

void Fixed3pt123ArcAction_OBSOLETE::get3ptCurvePoints(const kiv::Vec<3, double>& cursor, kiv::Vec<3, double>& first,
                                                      kiv::Vec<3, double>& second, kiv::Vec<3, double>& third) const {
    first = firstPoint();
    second = cursor;
    third = secondPoint ? *secondPoint : kiv::Vec<3, double>();
}

Fixed3pt123ArcActionBindingHandler_OBSOLETE::Fixed3pt123ArcActionBindingHandler_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action)
    : CreationActionBindingHandlerBase_OBSOLETE(action, {}, true) {}

} // namespace kiv::DesignGeometry
