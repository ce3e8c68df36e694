// kiv::DesignGeometry::FeaturePropertyProviderVisitor collects the names of the UI properties
// bound to the property lists a provider hands it (so that a container switched off can take
// them away). VisibilityController remembers which containers show only in plan view, only in
// isometric view, or not at all because the user hid them, and tells the host's
// IFeaturePropertyVisibilityHandler when the view changes.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class FeaturePropertyProviderVisitor : public IFeaturePropertyProviderVisitor {
public:
    // The names go into `boundPropertyNames`, which the creator reads after the visit.
    explicit FeaturePropertyProviderVisitor(std::shared_ptr<std::vector<std::string>> boundPropertyNames);

    // Appends, list by list and property by property in name order, the names of the
    // properties each one is bound to; null lists are passed over.
    void processPropertyList(PropertyListVectorPtr& lists) override;

private:
    std::shared_ptr<std::vector<std::string>> boundPropertyNames;
};

// Implemented by the host.
class IFeaturePropertyVisibilityHandler {
public:
    virtual ~IFeaturePropertyVisibilityHandler() = default;
    virtual void setVisibility(const std::string& containerName, bool visible) = 0;
};

class VisibilityController {
public:
    // The handler is not owned and may be null.
    VisibilityController(IFeaturePropertyVisibilityHandler* visibilityHandler, bool planView);
    VisibilityController(const VisibilityController&) = default;
    VisibilityController& operator=(const VisibilityController&) = default;
    virtual ~VisibilityController();

    // "Isometric" or "Plan" (exact texts) records the name for that view; other texts nothing.
    void setViewBasedVisibility(const std::string& containerName, const std::string& viewType);
    // Hiding appends the name (it may be there more than once); showing removes one occurrence.
    void setCustomVisibility(const std::string& containerName, bool visible);
    bool isCustomHide(const std::string& containerName) const;
    bool isPlanView();
    bool isVisible(const std::string& containerName);
    // Tells the handler the visibility of every view-bound name that is not hidden, when the view
    // kind changes or `force` is set.
    void onViewChange(bool planView, bool force);
    void resetVisibilityBasedOnCurrentViewDirection(const std::string& containerName);
    // Forgets one occurrence of the name in each list.
    void removeFromCache(const std::string& containerName);

private:
    std::vector<std::string> planViewNames;
    std::vector<std::string> isometricViewNames;
    std::vector<std::string> customHiddenNames;
    bool planView;
    IFeaturePropertyVisibilityHandler* visibilityHandler;
};

} // namespace kiv::DesignGeometry
