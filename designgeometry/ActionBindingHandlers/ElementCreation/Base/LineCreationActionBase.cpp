/*
 * Gives line actions an editable length and the flag that locks it. An edit passes through
 * onLengthChanging, which hands the shared handler the length field, the lock property and the
 * positive-value check; lengthLocked then reads the flag back.
 */
#include "ActionBindingHandlers/ElementCreation/Base/LineCreationActionBase.h"

#include <limits>

namespace kiv::DesignGeometry {

LineCreationActionBase::LineCreationActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment)
    : ElementCreationActionBase(alignment) {
    lengthLockedProperty = addProperty("_lengthLocked", kiv::Dom(false), 3, nullptr);
    // NaN marks the length as not yet known, which a real number such as 0 could not do.
    addChangingProperty("_length", kiv::Dom(std::numeric_limits<double>::quiet_NaN()),
                        [this](const Property* property, const kiv::Dom& value, bool* veto) {
                            onLengthChanging(property, value, veto);
                        });
}

LineCreationActionBase::~LineCreationActionBase() = default;

std::shared_ptr<LineCreationActionBase::Property> LineCreationActionBase::propertyLocked(const std::string& name) {
    if (name == "_length") return lengthLockedProperty;
    return ElementCreationActionBase::propertyLocked(name);
}

void LineCreationActionBase::onLengthChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    onGeomParamChanging(property, value, length, veto, lengthLockedProperty, PositiveValidator);
}

// A missing property or a value that is not a boolean counts as unlocked.
bool LineCreationActionBase::lengthLocked() const {
    return lengthLockedProperty && lengthLockedProperty->getValue().asBool(false);
}

} // namespace kiv::DesignGeometry
