/*
 * Gathers bound property names from property lists and decides which containers show in the
 * current view. The visitor appends to a vector shared with its creator. The controller keeps
 * three name lists and the current view kind: the setters only record names, isVisible answers
 * from the lists, and the handler hears of a change when onViewChange or the reset method is
 * called.
 */
#include "FeaturePropertySystem/FeaturePropertyProviderVisitor.h"

#include <algorithm>

namespace kiv::DesignGeometry {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Removes a single occurrence, so a name hidden twice stays hidden after one show: {A, A} becomes
// {A}.
void eraseFirst(std::vector<std::string>& names, const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) names.erase(found);
}

} // namespace

FeaturePropertyProviderVisitor::FeaturePropertyProviderVisitor(std::shared_ptr<std::vector<std::string>> names)
    : boundPropertyNames(std::move(names)) {}

void FeaturePropertyProviderVisitor::processPropertyList(PropertyListVectorPtr& lists) {
    if (!lists || !boundPropertyNames) return;
    for (const auto& list : *lists) {
        if (!list) continue;
        for (const auto& entry : list->getProperties()) {
            // Names are added to what the shared vector already holds, so repeated visits
            // accumulate and a name bound twice appears twice.
            for (const auto& bound : entry.second->getBoundProperties()) boundPropertyNames->push_back(bound->getName());
        }
    }
}

VisibilityController::VisibilityController(IFeaturePropertyVisibilityHandler* visibilityHandler, bool planView)
    : planView(planView), visibilityHandler(visibilityHandler) {}

VisibilityController::~VisibilityController() = default;

void VisibilityController::setViewBasedVisibility(const std::string& containerName, const std::string& viewType) {
    if (viewType == "Isometric") isometricViewNames.push_back(containerName);
    else if (viewType == "Plan") planViewNames.push_back(containerName);
}

void VisibilityController::setCustomVisibility(const std::string& containerName, bool visible) {
    if (!visible) customHiddenNames.push_back(containerName);
    else eraseFirst(customHiddenNames, containerName);
}

bool VisibilityController::isCustomHide(const std::string& containerName) const {
    return contains(customHiddenNames, containerName);
}

bool VisibilityController::isPlanView() { return planView; }

bool VisibilityController::isVisible(const std::string& containerName) {
    if (isCustomHide(containerName)) return false;
    // A custom hide wins over both view lists, and the isometric list wins over the plan list. A
    // name in no list is visible.
    if (contains(isometricViewNames, containerName)) return !planView;
    if (contains(planViewNames, containerName)) return planView;
    return true;
}

void VisibilityController::onViewChange(bool newPlanView, bool force) {
    if (!visibilityHandler) return;
    if (newPlanView == planView && !force) return;
    // Copies: the handler may change this controller's lists.
    const std::vector<std::string> plan = planViewNames;
    const std::vector<std::string> isometric = isometricViewNames;
    for (const std::string& name : plan) {
        // The hidden check reads the live list, not a copy, so a name the handler hides during
        // this loop is skipped from then on.
        if (!isCustomHide(name)) visibilityHandler->setVisibility(name, newPlanView);
    }
    // Running the isometric names last matches isVisible: on a change to plan view, a name in both
    // lists is sent true, then false, and isVisible gives false too.
    for (const std::string& name : isometric) {
        if (!isCustomHide(name)) visibilityHandler->setVisibility(name, !newPlanView);
    }
    // Stored after the loops, so a handler that asks isVisible from within setVisibility still
    // gets the answer for the previous view.
    planView = newPlanView;
}

void VisibilityController::resetVisibilityBasedOnCurrentViewDirection(const std::string& containerName) {
    if (visibilityHandler) visibilityHandler->setVisibility(containerName, isVisible(containerName));
}

void VisibilityController::removeFromCache(const std::string& containerName) {
    eraseFirst(planViewNames, containerName);
    eraseFirst(isometricViewNames, containerName);
    eraseFirst(customHiddenNames, containerName);
}

} // namespace kiv::DesignGeometry
