/*
 * Decides which drawing actions may follow an element and which of them is picked. The base class
 * holds a replaceable selection function and the generic queries; the derived class holds the
 * table of actions filled by addAction, which the queries depend on. A default query turns the
 * previous element type into a wanted type by the transition rule, narrows the held actions by
 * start or continuation, then by wanted type and previous element, and passes the rest to the
 * selection function.
 */
#include "ToolController/DesignGeometryStateConfigurator.h"

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"

#include <algorithm>

namespace kiv::DesignGeometry {

namespace {

using RuxoAlignmentCDG::HCurveType;

// The result depends on the candidates' order. With ids 2, 5 and 9, of which 5 and 9 are forced to
// be tangent, it returns 5 after a line and 2 after a spiral.
kiv::DesignGeometryLayoutAction defaultSelection(HCurveType previous,
                                                 const std::vector<kiv::DesignGeometryLayoutAction>& candidates) {
    if (candidates.empty()) return kiv::NoLayoutAction;
    if (previous == RuxoAlignmentCDG::kHCurveLine || previous == RuxoAlignmentCDG::kHCurveArc) {
        const auto& factory = ElementCreationActionFactory::Instance();
        for (const kiv::DesignGeometryLayoutAction id : candidates) {
            if (factory.isForcedToBeTangent(id)) return id;
        }
    }
    return candidates.front();
}

} // namespace

IDesignGeometryStateConfigurator::IDesignGeometryStateConfigurator() : nextSuitableActionFunc(defaultSelection) {}

IDesignGeometryStateConfigurator::~IDesignGeometryStateConfigurator() = default;

void IDesignGeometryStateConfigurator::setNextSuitableActionFunc(SelectionFunction function) {
    // Calling an empty std::function throws, so an empty argument must not replace a working rule.
    if (function) nextSuitableActionFunc = std::move(function);
}

std::vector<kiv::DesignGeometryLayoutAction> IDesignGeometryStateConfigurator::getNextActions(HCurveType previous) {
    // The previous type counts here only as start or continuation: line, arc and spiral all give
    // the same list. What differs between them is decided in isActionAllowed.
    return getActions(previous == RuxoAlignmentCDG::kHCurveNone);
}

std::vector<kiv::DesignGeometryLayoutAction>
IDesignGeometryStateConfigurator::getNextActionsByElementType(HCurveType previous, HCurveType wanted) {
    const auto& factory = ElementCreationActionFactory::Instance();
    std::vector<kiv::DesignGeometryLayoutAction> matching;
    for (const kiv::DesignGeometryLayoutAction id : getNextActions(previous)) {
        // Filtering keeps the order of getNextActions, so the selection function still sees its
        // candidates in that order.
        if (factory.getElementType(id) == wanted && isActionAllowed(previous, id)) matching.push_back(id);
    }
    return matching;
}

kiv::DesignGeometryLayoutAction IDesignGeometryStateConfigurator::select(
    HCurveType previous, const std::vector<kiv::DesignGeometryLayoutAction>& candidates) const {
    if (candidates.empty() || !nextSuitableActionFunc) return kiv::NoLayoutAction;
    return nextSuitableActionFunc(previous, candidates);
}

kiv::DesignGeometryLayoutAction IDesignGeometryStateConfigurator::getNextDefaultAction(HCurveType previous) {
    return select(previous, getNextActions(previous));
}

kiv::DesignGeometryLayoutAction IDesignGeometryStateConfigurator::getNextDefaultActionByElementType(HCurveType previous,
                                                                                                    HCurveType wanted) {
    return select(previous, getNextActionsByElementType(previous, wanted));
}

DesignGeometryStateConfigurator::DesignGeometryStateConfigurator() = default;

DesignGeometryStateConfigurator::~DesignGeometryStateConfigurator() = default;

kiv::DesignGeometryLayoutAction DesignGeometryStateConfigurator::getDefaultAction() { return defaultAction; }

std::vector<kiv::DesignGeometryLayoutAction> DesignGeometryStateConfigurator::getActions(bool startOfDrawing) {
    const auto& factory = ElementCreationActionFactory::Instance();
    std::vector<kiv::DesignGeometryLayoutAction> ids;
    ids.reserve(allowedActions.size());
    for (const auto& [id, startingOnly] : allowedActions) {
        // The two phases use different tests: at the start there is no element to be tangent to,
        // so forced-tangent ids drop out; later the starting-only ids do.
        if (startOfDrawing ? !factory.isForcedToBeTangent(id) : !startingOnly) ids.push_back(id);
    }
    // A fixed order: the hash map's own would decide which of several candidates is picked.
    std::sort(ids.begin(), ids.end());
    return ids;
}

kiv::DesignGeometryLayoutAction DesignGeometryStateConfigurator::getNextDefaultAction(HCurveType previous) {
    const HCurveType next = getNextElementType(previous);
    // No wanted type means the default action is returned as it is, without passing the filters or
    // the selection function. It is NoLayoutAction while no action has been added.
    if (next == RuxoAlignmentCDG::kHCurveNone) return defaultAction;
    return getNextDefaultActionByElementType(previous, next);
}

bool DesignGeometryStateConfigurator::isActionAllowed(HCurveType previous, kiv::DesignGeometryLayoutAction id) const {
    const auto found = allowedActions.find(id);
    if (found == allowedActions.end()) return false;
    if (previous == RuxoAlignmentCDG::kHCurveNone) return true;
    // An element already exists at this point, so a starting-only action comes too late.
    if (found->second) return false;
    const auto& factory = ElementCreationActionFactory::Instance();
    // A line forced to be tangent to a line would only run on in the same direction, so that pair
    // is refused. A tangent arc after a line passes, and so does a line that is free to turn.
    if (previous == RuxoAlignmentCDG::kHCurveLine)
        return factory.getElementType(id) != RuxoAlignmentCDG::kHCurveLine || !factory.isForcedToBeTangent(id);
    if (previous == RuxoAlignmentCDG::kHCurveSpiral) return id != kiv::FloatSpiral;
    return true;
}

bool DesignGeometryStateConfigurator::isCheckArcLessThan180() const { return checkArcLessThan180; }

HCurveType DesignGeometryStateConfigurator::getNextElementType(HCurveType previous) {
    if (previous == RuxoAlignmentCDG::kHCurveNone) return RuxoAlignmentCDG::kHCurveNone;
    switch (elementTransitionRule) {
    case DefaultElementType: return ElementCreationActionFactory::Instance().getElementType(defaultAction);
    case SameElementType: return previous;
    case AlternativeElementType: return GetAlternativeElemType(previous);
    }
    // Reached when the rule holds a value outside the enum, since the setter does not check it.
    return RuxoAlignmentCDG::kHCurveNone;
}

bool DesignGeometryStateConfigurator::addAction(kiv::DesignGeometryLayoutAction id, bool startingOnly) {
    // The first flag given for an id stays: adding it again with another startingOnly value
    // changes nothing.
    if (allowedActions.count(id)) return false;
    // Such an id could never be offered: getActions drops it at the start for being tangent and
    // afterwards for being starting-only.
    if (startingOnly && ElementCreationActionFactory::Instance().isForcedToBeTangent(id)) return false;
    allowedActions.emplace(id, startingOnly);
    if (defaultAction == kiv::NoLayoutAction) defaultAction = id;
    return true;
}

void DesignGeometryStateConfigurator::setCheckArcLessThan180(bool check) { checkArcLessThan180 = check; }

HCurveType DesignGeometryStateConfigurator::GetAlternativeElemType(HCurveType type) {
    // Repeated use alternates line, arc, line; a spiral leads to an arc.
    if (type == RuxoAlignmentCDG::kHCurveLine || type == RuxoAlignmentCDG::kHCurveSpiral) return RuxoAlignmentCDG::kHCurveArc;
    return RuxoAlignmentCDG::kHCurveLine;
}

} // namespace kiv::DesignGeometry
