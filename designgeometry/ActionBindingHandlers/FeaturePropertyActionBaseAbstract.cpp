/*
 * Builds the property list an action runs on and supplies default behaviour for its handlers.
 * Writes to an input property pass through a guarded "changing" callback into a virtual handler,
 * so a derived class reacts by overriding. Results go the other way: the setters write output
 * properties, where a binding handler can watch them. The id setters for one id wrap it and call
 * the vector form.
 */
#include "ActionBindingHandlers/FeaturePropertyActionBaseAbstract.h"

#include "Quv_CoreAPI/UserNotification.h"

#include <limits>

namespace kiv::DesignGeometry {

namespace {

// The NaN third component equals no number, not even itself, so an unset position can be told from
// one with real coordinates.
kiv::Dom unsetPosition() {
    kiv::Dom position = kiv::Dom::Array();
    position.append(0.0);
    position.append(0.0);
    position.append(std::numeric_limits<double>::quiet_NaN());
    return position;
}

} // namespace

FeaturePropertyActionBaseAbstract::FeaturePropertyActionBaseAbstract() {
    addProperty("_modifiedIds", 3, nullptr);
    addProperty("_changeInfo", 3, nullptr);
    addProperty("_endAction", 3, nullptr);
    addProperty("_hAlignmentModified", 3, nullptr);
    addProperty("_hAlignmentReverted", 3, nullptr);
    addProperty("_cursorUpdate", 3, nullptr);
    addProperty("_mouseLocation", unsetPosition(), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            // Guard and handler share one veto pointer, so a handler can refuse the write itself
            // and an exception ends in the same refusal.
            guardedChanging(veto, [&] { onMouseLocationChanging(property, value, veto); });
        });
    addProperty("_mouseButtonDown", unsetPosition(), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onMouseButtonDown(property, value, veto); });
        });
    addProperty("_mouseButtonUp", unsetPosition(), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onMouseButtonUp(property, value, veto); });
        });
    addProperty("_escapeKeyDown", kiv::Dom(-1), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onEscapeKeyDown(property, value, veto); });
        });
}

FeaturePropertyActionBaseAbstract::~FeaturePropertyActionBaseAbstract() = default;

std::shared_ptr<FeaturePropertyActionBaseAbstract::Property>
FeaturePropertyActionBaseAbstract::propertyLocked(const std::string&) {
    return nullptr;
}

void FeaturePropertyActionBaseAbstract::clearAllPropertyLocks() {
    // Copied: a lock's own write may run callbacks that change the list.
    const PropertyMap properties = getProperties();
    for (const auto& entry : properties) {
        // Without an override of propertyLocked the answer is null for every name, and nothing is
        // written.
        if (const auto lock = propertyLocked(entry.first)) lock->setValue(kiv::Dom(false));
    }
}

void FeaturePropertyActionBaseAbstract::setChangingIds(const std::string& id) {
    setChangingIds(std::vector<kiv::Dom>{kiv::Dom(id)});
}

void FeaturePropertyActionBaseAbstract::setChangingIds(const kiv::Dom& id) {
    setChangingIds(std::vector<kiv::Dom>{id});
}

// Builds the full array before the single write, so the ids go out together; an empty list writes
// an empty array, not null.
void FeaturePropertyActionBaseAbstract::setChangingIds(const std::vector<kiv::Dom>& ids) {
    kiv::Dom value = kiv::Dom::Array();
    for (const kiv::Dom& id : ids) value.append(id);
    setPropertyValue("_modifiedIds", value);
}

void FeaturePropertyActionBaseAbstract::setChangeInfo(const kiv::Dom& changeInfo) {
    setPropertyValue("_changeInfo", changeInfo);
}

void FeaturePropertyActionBaseAbstract::setEndAction(const kiv::Dom& endAction) {
    setPropertyValue("_endAction", endAction);
}

// Leaves the veto untouched, so the write stands. An override that still wants the notification
// hidden has to call this version.
void FeaturePropertyActionBaseAbstract::onMouseButtonUp(const Property*, const kiv::Dom&, bool*) {
    kiv::UserNotificationDispatcher::Instance().hideNotification();
}

void FeaturePropertyActionBaseAbstract::onEscapeKeyDown(const Property*, const kiv::Dom&, bool*) {
    kiv::UserNotificationDispatcher::Instance().hideNotification();
}

// Tests bit 25 alone: 0x2000001 counts as shift, 0x1000000 does not.
bool FeaturePropertyActionBaseAbstract::isShiftKeyDown(long long modifiers) const {
    return (modifiers & 0x2000000LL) != 0;
}

} // namespace kiv::DesignGeometry
