/*
 * Adds an arc that ends at the given point, through one of two calls on the definition depending
 * on whether a typed radius is applied. Editing "_radius" goes through onRadiusChanging, which
 * gives editValue the applied flag, the value and suppressNextPointerEvent together. The two mouse
 * handlers share that last flag, and whichever runs first while it is set clears it and ignores
 * its event.
 */
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptRadiusCurveAction_OBSOLETE.h"

#include "Quv_Data/DesignGeometryDef.h"

namespace kiv::DesignGeometry {

Float2ptRadiusCurveAction_OBSOLETE::Float2ptRadiusCurveAction_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef>& definition, std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : ArcCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {
    setDisplayName(L"Float2ptRadiusCurveCreationAction");
    // The lambda calls a virtual method, so an override of onRadiusChanging in a derived class
    // receives the edits.
    addEditProperty("_radius",
                    [this](const Property* property, const kiv::Dom& value, bool* veto) { onRadiusChanging(property, value, veto); });
    addProperty("_pointAdded", kiv::Dom(false), 3, nullptr);
}

Float2ptRadiusCurveAction_OBSOLETE::~Float2ptRadiusCurveAction_OBSOLETE() = default;

void Float2ptRadiusCurveAction_OBSOLETE::onMouseLocationChanging(const Property* property, const kiv::Dom& value,
                                                                 bool* veto) {
    if (suppressNextPointerEvent) {
        // Cleared at once so that a single event is swallowed; the following move or click is
        // handled normally.
        suppressNextPointerEvent = false;
        return;
    }
    handleMove(property, value, veto);
}

void Float2ptRadiusCurveAction_OBSOLETE::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    if (suppressNextPointerEvent) {
        suppressNextPointerEvent = false;
        return;
    }
    handleClick(property, value, veto);
}

void Float2ptRadiusCurveAction_OBSOLETE::onRadiusChanging(const Property*, const kiv::Dom& value, bool* veto) {
    editValue(value, veto, radiusApplied, radiusValue, suppressNextPointerEvent);
}

kiv::DesignGeometryLayoutAction Float2ptRadiusCurveAction_OBSOLETE::getActionType() const {
    return kiv::Float2ptRadiusCurve;
}

bool Float2ptRadiusCurveAction_OBSOLETE::isForcedToBeTangent() const { return true; }

// A single point is enough, so each call goes straight to commitElement with no state kept between
// clicks.
bool Float2ptRadiusCurveAction_OBSOLETE::addPoint(const kiv::Vec<3, double>& point) { return commitElement(point); }

bool Float2ptRadiusCurveAction_OBSOLETE::previewPoint(const kiv::Vec<3, double>& point) { return previewArc(point, true); }

bool Float2ptRadiusCurveAction_OBSOLETE::appendElement(const kiv::Vec<3, double>& point) {
    // Results of an earlier call are dropped first, so a failure does not leave them looking
    // current.
    geometryChange.clear();
    lastElement.reset();
    const std::unique_ptr<kiv::DesignGeomElement> previous = previousElement();
    if (!previous) return false;
    // radiusValue is read only while radiusApplied is set; its initial 0.0 never reaches the
    // definition as a radius unless editValue applies it.
    const bool added =
        radiusApplied
            ? definition->addCurveByPrevIdEndPointAndRadius(previous->getGeomElementId(), point, radiusValue, false,
                                                            lastElement)
            : definition->addCurveByPrevIdAndEndPoint(previous->getGeomElementId(), point, lastElement);
    if (!added || !lastElement) return false;
    // The previous element is recorded as modified only once the definition has delivered a new
    // one.
    geometryChange.modifiedIds.insert(curveId(*previous));
    return lastElement->isValid();
}

Float2ptRadiusCurveActionBindingHandler_OBSOLETE::Float2ptRadiusCurveActionBindingHandler_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action)
    : CreationActionBindingHandlerBase_OBSOLETE(action, {"_radius"}, true) {}

} // namespace kiv::DesignGeometry
