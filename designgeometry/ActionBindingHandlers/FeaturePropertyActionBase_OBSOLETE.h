// The older generation's action root and binding-handler root. An older action edits a design-
// geometry definition of the host (kiv::IDesignGeometryDef) instead of the shared alignment and
// reports to its driver through signals (ElementCreationActionBase_OBSOLETE), so its pointer
// handlers do nothing here, it has no status and shows no notification. Its binding handler
// tells the host which geometry type a property draws.
#pragma once

#include "ActionBindingHandlers/FeaturePropertyActionBaseAbstract.h"
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv {
class IDesignGeometryDef;
}

namespace kiv::DesignGeometry {

class FeaturePropertyActionBase_OBSOLETE : public FeaturePropertyActionBaseAbstract {
public:
    // Takes a share of the caller's definition (which may be empty).
    explicit FeaturePropertyActionBase_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition);
    // As a property list (names and values, no callbacks), sharing the definition.
    FeaturePropertyActionBase_OBSOLETE(const FeaturePropertyActionBase_OBSOLETE&) = default;
    FeaturePropertyActionBase_OBSOLETE& operator=(const FeaturePropertyActionBase_OBSOLETE&) = default;
    ~FeaturePropertyActionBase_OBSOLETE() override;

    // 0.
    eGeometryType getGeometryType(const Property& property) override;
    // Only -1 (the element at the end) writes: "_modifiedIds" becomes [the element-id Dom of the
    // definition's last element]; nothing without a definition or an element.
    void setChangingIds(int index) override;
    void setChangingIds(const std::string& id) override;
    void setChangingIds(const kiv::Dom& id) override;
    void setChangingIds(const std::vector<kiv::Dom>& ids) override;
    // All four accept the write and do nothing.
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonDown(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onEscapeKeyDown(const Property* property, const kiv::Dom& value, bool* veto) override;

    const std::shared_ptr<kiv::IDesignGeometryDef>& designGeometry() const { return definition; }

protected:
    std::shared_ptr<kiv::IDesignGeometryDef> definition;

private:
    FeaturePropertyActionBase_OBSOLETE();
};

class FeaturePropertyActionBindingHandlerBase_OBSOLETE : public FeaturePropertyActionBindingHandlerBaseAbstract {
public:
    explicit FeaturePropertyActionBindingHandlerBase_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action);
    FeaturePropertyActionBindingHandlerBase_OBSOLETE(const FeaturePropertyActionBindingHandlerBase_OBSOLETE&) = default;
    FeaturePropertyActionBindingHandlerBase_OBSOLETE& operator=(const FeaturePropertyActionBindingHandlerBase_OBSOLETE&) =
        default;

    // 1 for a property named exactly "_chordLine"; otherwise 2 or 3 while a creation action's
    // element is an arc or a spiral; 0 for anything else.
    eGeometryType getGeometryType(const Property& property) const override;

protected:
    // The element type of the creation action's current element; 0 for another kind of action.
    int actionElementType() const;
};

} // namespace kiv::DesignGeometry
