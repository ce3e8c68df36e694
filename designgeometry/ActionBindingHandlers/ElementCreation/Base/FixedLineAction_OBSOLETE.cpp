/*
 * Draws a line on the host's definition that needs a single point, so addPoint goes straight to
 * the base's commit and no point is stored between clicks. previewPoint calls appendElement
 * directly and marks the result as a preview.
 */
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction_OBSOLETE.h"

#include "Quv_Data/DesignGeometryDef.h"

namespace kiv::DesignGeometry {

FixedLineAction_OBSOLETE::FixedLineAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                                                   std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : LineCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {
    setDisplayName(L"FixedLineCreationAction");
}

kiv::DesignGeometryLayoutAction FixedLineAction_OBSOLETE::getActionType() const { return kiv::FixedLine; }

bool FixedLineAction_OBSOLETE::isForcedToBeTangent() const { return false; }

bool FixedLineAction_OBSOLETE::addPoint(const kiv::Vec<3, double>& point) { return commitElement(point); }

bool FixedLineAction_OBSOLETE::previewPoint(const kiv::Vec<3, double>& point) {
    if (!hasDefinition() || !point.isFinite()) return false;
    if (!appendElement(point)) return false;
    // Must follow appendElement, which clears geometryChange before it builds.
    geometryChange.preview = true;
    return true;
}

bool FixedLineAction_OBSOLETE::appendElement(const kiv::Vec<3, double>& point) {
    geometryChange.clear();
    lastElement.reset();
    if (!definition) return false;
    kiv::Vec<3, double> start = firstPoint(), end = point;
    if (lengthApplied) {
        if (!pointAtLength(start, point, lengthValue, end)) return false;
        // Only with a typed length does the line start at the cursor's height: a start at z 5 and
        // a cursor at z 2 give a start at z 2. The change comes after pointAtLength, which thus
        // measures from the true start, and touches only the local copy.
        start.z() = point.z();
    }
    if (!definition->addLineByTwoPoints(start, end, lastElement) || !lastElement) return false;
    geometryChange.addedIds.insert(curveId(*lastElement));
    setSupportingGeometry(2, L"dashed_line", dashedLine({start, start, end}));
    fireStateDataChanged();
    // An element that exists but is not valid has already been recorded and announced; only the
    // answer is false.
    return lastElement->isValid();
}

FixedLineActionBindingHandler_OBSOLETE::FixedLineActionBindingHandler_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action)
    : CreationActionBindingHandlerBase_OBSOLETE(action, {"_length"}, false) {}

} // namespace kiv::DesignGeometry
