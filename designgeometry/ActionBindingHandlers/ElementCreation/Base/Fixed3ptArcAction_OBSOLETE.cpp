/*
 * Draws an arc through three points on the host's definition, in two stages split by whether
 * secondPoint is set. Before that, previewPoint shows a chord and addPoint stores the point;
 * afterwards previewPoint goes through appendElement and addPoint commits. The pair valueApplied
 * and appliedValue serves both stages, so its meaning depends on when it is read: a length for the
 * chord, a radius for the arc. lastElement is dropped at the start of each preview, so a failed
 * one does not leave the previous element behind.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3ptArcAction_OBSOLETE.h"

#include "Quv_Data/DesignGeometryDef.h"

namespace kiv::DesignGeometry {

Fixed3ptArcAction_OBSOLETE::Fixed3ptArcAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                                       std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : ArcCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {
    setDisplayName(L"Fixed3ptArcCreationAction");
    // One callback serves both properties. The call to the virtual onRadiusChanging is resolved
    // when an edit arrives, so an override in a derived class is reached although the lambda is
    // made in this constructor.
    const auto edit = [this](const Property* property, const kiv::Dom& value, bool* veto) {
        onRadiusChanging(property, value, veto);
    };
    addEditProperty("_radius", edit);
    addEditProperty("_length", edit);
    addProperty("_pointAdded", kiv::Dom(false), 3, nullptr);
}

Fixed3ptArcAction_OBSOLETE::~Fixed3ptArcAction_OBSOLETE() = default;

void Fixed3ptArcAction_OBSOLETE::onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    // The flag is passed to editValue by reference and swallows a single pointer event, a move or
    // a button release, whichever comes first. The swallowed event leaves the veto untouched.
    if (suppressNextPointerEvent) {
        suppressNextPointerEvent = false;
        return;
    }
    handleMove(property, value, veto);
}

void Fixed3ptArcAction_OBSOLETE::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    if (suppressNextPointerEvent) {
        suppressNextPointerEvent = false;
        return;
    }
    handleClick(property, value, veto);
}

void Fixed3ptArcAction_OBSOLETE::onRadiusChanging(const Property*, const kiv::Dom& value, bool* veto) {
    editValue(value, veto, valueApplied, appliedValue, suppressNextPointerEvent);
}

kiv::DesignGeometryLayoutAction Fixed3ptArcAction_OBSOLETE::getActionType() const { return kiv::Fixed3ptArc; }

bool Fixed3ptArcAction_OBSOLETE::isForcedToBeTangent() const { return false; }

bool Fixed3ptArcAction_OBSOLETE::addPoint(const kiv::Vec<3, double>& point) {
    if (!hasDefinition() || !point.isFinite()) return false;
    if (secondPoint) return commitElement(point);
    kiv::Vec<3, double> stored = point;
    // A typed 10 with the drawing's end at (0, 0, 0) and a click at (3, 4, 0) stores (6, 8, 0).
    // The value is released only after the point is found, so a failed click keeps it; left set,
    // it would be taken as the arc's radius next.
    if (valueApplied) {
        if (!pointAtLength(firstPoint(), point, appliedValue, stored)) return false;
        valueApplied = false;
    }
    secondPoint = std::make_unique<kiv::Vec<3, double>>(stored);
    setSupportingGeometry(1, L"3PtCurve_SecondPoint", pointBuffer(stored));
    fireStateDataChanged();
    return false;
}

bool Fixed3ptArcAction_OBSOLETE::previewPoint(const kiv::Vec<3, double>& point) {
    lastElement.reset();
    if (!hasDefinition() || !point.isFinite()) return false;
    if (!secondPoint) return calculateChordLine(point);
    if (!appendElement(point) || !lastElement) return false;
    // Set after appendElement, which clears geometryChange first.
    geometryChange.preview = true;
    return true;
}

bool Fixed3ptArcAction_OBSOLETE::calculateChordLine(const kiv::Vec<3, double>& point) {
    const kiv::Vec<3, double> first = firstPoint();
    kiv::Vec<3, double> end = point;
    if (valueApplied && !pointAtLength(first, point, appliedValue, end)) return false;
    // Keeps the raw cursor position, not the end moved to the typed length.
    lastPreviewLocation = point;
    // A chord of no length gives no line; the dashed chord is still drawn.
    if (definition) definition->addLineByTwoPoints(first, end, lastElement);
    setSupportingGeometry(2, L"dashed_line", dashedLine({first, first, end}));
    fireStateDataChanged();
    return true;
}

bool Fixed3ptArcAction_OBSOLETE::appendElement(const kiv::Vec<3, double>& point) {
    geometryChange.clear();
    lastElement.reset();
    if (!definition) return false;
    kiv::Vec<3, double> first, second, third;
    get3ptCurvePoints(point, first, second, third);
    if (!definition->addCurveByThreePoints(first, second, third, lastElement) || !lastElement) return false;
    if (valueApplied) {
        // The arc is first built through the cursor and then given the typed radius by id. It is
        // fetched again after that change, and the null check below covers a lookup that finds
        // nothing.
        const kiv::DesignGeom::DesignGeomElementID id = lastElement->getGeomElementId();
        if (!definition->setRadius(id, appliedValue)) {
            lastElement.reset();
            return false;
        }
        lastElement = definition->getGeomElement(id);
    }
    if (!lastElement) return false;
    geometryChange.addedIds.insert(curveId(*lastElement));
    fireStateDataChanged();
    return lastElement->isValid();
}

void Fixed3ptArcAction_OBSOLETE::get3ptCurvePoints(const kiv::Vec<3, double>& cursor, kiv::Vec<3, double>& first,
                                                   kiv::Vec<3, double>& second, kiv::Vec<3, double>& third) const {
    // The order follows the arc, not the clicks: the point stored by the first click is its far
    // end and so goes third.
    first = firstPoint();
    second = cursor;
    third = secondPoint ? *secondPoint : kiv::Vec<3, double>();
}

Fixed3ptArcActionBindingHandler_OBSOLETE::Fixed3ptArcActionBindingHandler_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action)
    : CreationActionBindingHandlerBase_OBSOLETE(action, {"_radius", "_length"}, true) {}

} // namespace kiv::DesignGeometry
