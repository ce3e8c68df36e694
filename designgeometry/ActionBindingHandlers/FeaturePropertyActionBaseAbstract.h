// kiv::DesignGeometry::FeaturePropertyActionBaseAbstract: the root of every action. An action is
// a property list of the host's property bus; writes of its input properties ("_mouseLocation",
// "_mouseButtonDown", "_mouseButtonUp", "_escapeKeyDown") reach the virtual handlers below through
// "changing" callbacks owned by the action (unbind(this) silences them), which may veto the write.
// The output properties ("_modifiedIds", "_changeInfo", "_endAction", "_hAlignmentModified",
// "_hAlignmentReverted", "_cursorUpdate") are what the action's binding handler forwards. No
// exception leaves a callback: one thrown by a handler vetoes the write.
#pragma once

#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class FeaturePropertyActionBaseAbstract : public kiv::Platform::Properties::PropertyList {
public:
    using Property = kiv::Platform::Properties::Property;

    FeaturePropertyActionBaseAbstract();
    // As a property list: names and values, no callbacks.
    FeaturePropertyActionBaseAbstract(const FeaturePropertyActionBaseAbstract&) = default;
    FeaturePropertyActionBaseAbstract& operator=(const FeaturePropertyActionBaseAbstract&) = default;
    ~FeaturePropertyActionBaseAbstract() override;

    virtual eGeometryType getGeometryType(const Property& property) = 0;
    // The lock property of a property, or empty (none at this level).
    virtual std::shared_ptr<Property> propertyLocked(const std::string& name);
    // Sets every lock property to false, in name order.
    virtual void clearAllPropertyLocks();
    virtual void setChangingIds(int index) = 0;
    virtual void setChangingIds(const std::string& id);
    virtual void setChangingIds(const kiv::Dom& id);
    // Writes "_modifiedIds" as an array of the ids, in order.
    virtual void setChangingIds(const std::vector<kiv::Dom>& ids);
    virtual void setChangeInfo(const kiv::Dom& changeInfo);
    virtual void setEndAction(const kiv::Dom& endAction);
    virtual void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) = 0;
    // Hides the host's current notification; accepts the write.
    virtual void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto);
    virtual void onMouseButtonDown(const Property* property, const kiv::Dom& value, bool* veto) = 0;
    // Hides the host's current notification; accepts the write.
    virtual void onEscapeKeyDown(const Property* property, const kiv::Dom& value, bool* veto);

protected:
    // Bit 25 of the host's modifier word.
    bool isShiftKeyDown(long long modifiers) const;

    // Runs a "changing" callback body; an exception from it vetoes the write instead of
    // leaving through the bus.
    template <typename Body>
    static void guardedChanging(bool* veto, Body&& body) {
        try {
            body();
        } catch (...) {
            if (veto) *veto = true;
        }
    }
};

} // namespace kiv::DesignGeometry
