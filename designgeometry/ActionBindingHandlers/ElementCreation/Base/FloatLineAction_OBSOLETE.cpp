/*
 * Appends a straight element that leaves the definition's last element along its tangent and aims
 * at a given point. appendElement fetches the previous element, moves the target when a length is
 * applied, has the definition build the line and then records which element it changed.
 * previewPoint wraps that and marks the result as a preview; both leave their outcome in
 * lastElement and geometryChange.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FloatLineAction_OBSOLETE.h"

#include "Quv_Data/DesignGeometryDef.h"

namespace kiv::DesignGeometry {

FloatLineAction_OBSOLETE::FloatLineAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                                   std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : LineCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {
    setDisplayName(L"FloatLineCreationAction");
}

kiv::DesignGeometryLayoutAction FloatLineAction_OBSOLETE::getActionType() const { return kiv::FloatLine; }

bool FloatLineAction_OBSOLETE::isForcedToBeTangent() const { return true; }

bool FloatLineAction_OBSOLETE::addPoint(const kiv::Vec<3, double>& point) { return commitElement(point); }

bool FloatLineAction_OBSOLETE::previewPoint(const kiv::Vec<3, double>& point) {
    if (!hasDefinition() || !point.isFinite()) return false;
    lastElement.reset();
    if (!appendElement(point)) return false;
    // Set after appendElement, which begins by clearing geometryChange.
    geometryChange.preview = true;
    return true;
}

bool FloatLineAction_OBSOLETE::appendElement(const kiv::Vec<3, double>& point) {
    geometryChange.clear();
    lastElement.reset();
    std::unique_ptr<kiv::DesignGeomElement> last = previousElement();
    if (!last) return false;
    kiv::Vec<3, double> through = point;
    if (lengthApplied) {
        // The length is measured from the end of previousElementCopy when there is one, otherwise
        // from the element just fetched. The end borrows the cursor's z, so both points passed on
        // lie at the same height.
        const kiv::Vec<2, double> end = previousElementCopy ? previousElementCopy->getEndPoint() : last->endPoint();
        if (!pointAtLength(kiv::Vec<3, double>(end.x(), end.y(), point.z()), point, lengthValue, through)) return false;
    }
    if (!definition->addLineFromCurveAndPassThruPoint(*last, through, lastElement) || !lastElement) return false;
    geometryChange.modifiedIds.insert(curveId(*last));
    previousElementCopy = convertDesignGeomElementToSimpleGeomElement(last, nullptr, nullptr);
    return lastElement->isValid();
}

FloatLineActionBindingHandler_OBSOLETE::FloatLineActionBindingHandler_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action)
    : CreationActionBindingHandlerBase_OBSOLETE(action, {"_length"}, false) {}

} // namespace kiv::DesignGeometry
