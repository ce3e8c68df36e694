/*
 * Relays an action's output properties to the host's property list and answers questions about the
 * action's properties. Constructing a handler with an action binds it to the watched properties; a
 * change is then translated into a write under a host key or a step of a counter. The list arrives
 * separately through setActionPropList, and until it does these writes are dropped. Callbacks are
 * registered under the handler's address, so they are taken off before it dies or changes action.
 */
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"

#include "FeaturePropertySystem/FeaturePropertyKeys.h"

#include <array>
#include <string_view>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;

namespace {

// The action's output properties a handler forwards.
constexpr std::array<const char*, 6> kWatchedProperties = {
    "_modifiedIds", "_changeInfo", "_endAction", "_hAlignmentModified", "_hAlignmentReverted", "_cursorUpdate",
};

} // namespace

FeaturePropertyCustomBindingHandlerBase::~FeaturePropertyCustomBindingHandlerBase() = default;

void FeaturePropertyCustomBindingHandlerBase::setActionPropList(std::shared_ptr<PropertyList>& list) {
    actionPropList = list;
}

FeaturePropertyActionBindingHandlerBaseAbstract::FeaturePropertyActionBindingHandlerBaseAbstract(
    std::shared_ptr<FeaturePropertyActionBaseAbstract> action)
    : action(std::move(action)) {
    // Works on the member, already filled by the initializer list; the parameter of the same name
    // is empty by now.
    bindToAction();
}

// The copy shares the action but is not bound to it: callbacks belong to one handler's address,
// and bindToAction is not called here.
FeaturePropertyActionBindingHandlerBaseAbstract::FeaturePropertyActionBindingHandlerBaseAbstract(
    const FeaturePropertyActionBindingHandlerBaseAbstract& other)
    : FeaturePropertyCustomBindingHandlerBase(other), action(other.action), ignoreKeys(other.ignoreKeys),
      validation(other.validation) {}

FeaturePropertyActionBindingHandlerBaseAbstract& FeaturePropertyActionBindingHandlerBaseAbstract::operator=(
    const FeaturePropertyActionBindingHandlerBaseAbstract& other) {
    // Self-assignment would otherwise remove this handler's callbacks, and nothing below binds
    // them again.
    if (this == &other) return *this;
    // Callbacks under this handler's name must not outlive it on the action it leaves.
    unbindFromAction();
    FeaturePropertyCustomBindingHandlerBase::operator=(other);
    action = other.action;
    ignoreKeys = other.ignoreKeys;
    validation = other.validation;
    return *this;
}

// The action is shared and can outlive this handler, while the callbacks hold a raw pointer to the
// handler.
FeaturePropertyActionBindingHandlerBaseAbstract::~FeaturePropertyActionBindingHandlerBaseAbstract() {
    unbindFromAction();
}

void FeaturePropertyActionBindingHandlerBaseAbstract::bindToAction() {
    if (!action) return;
    for (const char* name : kWatchedProperties) {
        const auto property = action->getProperty(name);
        if (!property) continue;
        const bool changeInfo = std::string_view(name) == "_changeInfo";
        property->bindChanged(this, [this, changeInfo](const Property* changed, const kiv::Dom& value) {
            // Nothing thrown here may leave through the bus.
            try {
                if (changeInfo) onChangeInfoPropertyChanged(changed, value);
                else onPropertyChanged(changed, value);
            } catch (...) {
            }
        });
    }
}

void FeaturePropertyActionBindingHandlerBaseAbstract::unbindFromAction() {
    if (!action) return;
    for (const char* name : kWatchedProperties) {
        // Removes just the callbacks registered under this handler; other handlers on the same
        // action stay bound.
        if (const auto property = action->getProperty(name)) property->unbind(this);
    }
}

std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract::Property>
FeaturePropertyActionBindingHandlerBaseAbstract::editablePropertyLocked(const std::string& name) const {
    return action ? action->propertyLocked(name) : nullptr;
}

std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract::Property>
FeaturePropertyActionBindingHandlerBaseAbstract::getActionProperty(const std::string& name) const {
    return action ? action->getProperty(name) : nullptr;
}

void FeaturePropertyActionBindingHandlerBaseAbstract::onPropertyChanged(const Property* property,
                                                                        const kiv::Dom& value) {
    if (!property || !action) return;
    const std::string& name = property->getName();
    if (name == "_modifiedIds") {
        // The order matters to anyone watching the list: the resync counter steps, the ids go out
        // as the selection, and the UI counter steps last, when both are already there.
        synchronize();
        synchronize(value);
        synchronizeUi();
    } else if (name == "_endAction") {
        // A null end still has to carry the source mark, so it becomes an object holding just
        // SourceOfChange = 1. A value that is neither null nor an object, such as a number, passes
        // through unmarked.
        kiv::Dom endAction = value.isNull() ? kiv::Dom::Object() : value;
        if (endAction.isObject()) endAction[Keys::SourceOfChange] = kiv::Dom(1);
        writeToList(Keys::EndAction, endAction);
    } else if (name == "_hAlignmentModified") {
        writeToList(Keys::HAlignmentModified, value);
    } else if (name == "_hAlignmentReverted") {
        writeToList(Keys::HAlignmentReverted, value);
    } else if (name == "_cursorUpdate") {
        writeToList(Keys::CursorUpdate, value);
    }
}

void FeaturePropertyActionBindingHandlerBaseAbstract::onChangeInfoPropertyChanged(const Property* property,
                                                                                  const kiv::Dom& value) {
    if (!property || !action || property->getName() != "_changeInfo") return;
    // The record goes out before the UI counter steps, so whoever reacts to the counter finds the
    // new record on the list. The resync counter and the selection are left alone here.
    synchronizeWithChangeInfo(value);
    synchronizeUi();
}

std::vector<kiv::Key> FeaturePropertyActionBindingHandlerBaseAbstract::getIgnoreKeys() const { return ignoreKeys; }

std::vector<FeaturePropertyActionBindingHandlerBaseAbstract::ValidationRange>
FeaturePropertyActionBindingHandlerBaseAbstract::getValidation() const {
    return validation;
}

eGeometryType FeaturePropertyActionBindingHandlerBaseAbstract::getGeometryType(const Property& property) const {
    return action ? action->getGeometryType(property) : eGeometryType(0);
}

void FeaturePropertyActionBindingHandlerBaseAbstract::synchronize(const kiv::Dom& value) {
    writeToList(Keys::SelectionChanged, value);
}

void FeaturePropertyActionBindingHandlerBaseAbstract::synchronize() { stepCounter(Keys::Resync); }

void FeaturePropertyActionBindingHandlerBaseAbstract::synchronizeUi() { stepCounter(Keys::SynchronizeUi); }

void FeaturePropertyActionBindingHandlerBaseAbstract::synchronizeWithChangeInfo(const kiv::Dom& value) {
    writeToList(Keys::ResyncWithChangeInfo, value);
}

void FeaturePropertyActionBindingHandlerBaseAbstract::writeToList(const char* name, const kiv::Dom& value) {
    if (actionPropList) actionPropList->setPropertyValue(name, value);
}

// Signals by changing a number: 4 becomes 5, and a value that does not read as an integer counts
// as 0 and becomes 1. A counter the list lacks is not created, and the signal is dropped.
void FeaturePropertyActionBindingHandlerBaseAbstract::stepCounter(const char* name) {
    if (!actionPropList) return;
    const auto counter = actionPropList->getProperty(name);
    if (!counter) return;
    counter->setValue(kiv::Dom(counter->getValue().asInt(0) + 1));
}

FeaturePropertyActionBindingHandlerBase::FeaturePropertyActionBindingHandlerBase(
    const std::shared_ptr<FeaturePropertyActionBase>& action)
    : FeaturePropertyActionBindingHandlerBaseAbstract(action) {}

std::shared_ptr<FeaturePropertyActionBindingHandlerBase::Property>
FeaturePropertyActionBindingHandlerBase::getEditableProperty(const std::string& curveId, const std::string& name) const {
    // Checked first, so a blocked curve yields null whatever the action would offer.
    if (nonEditableCurves.count(curveId)) return nullptr;
    const auto* base = dynamic_cast<const FeaturePropertyActionBase*>(action.get());
    return base ? base->getElementProperty(curveId, name) : nullptr;
}

// With no action, or one of another kind, the property counts as visible. The non-editable curves
// are not consulted, so such a curve can still show its properties.
bool FeaturePropertyActionBindingHandlerBase::isPropertyVisible(const std::string& curveId,
                                                               const std::string& name) const {
    const auto* base = dynamic_cast<const FeaturePropertyActionBase*>(action.get());
    return base ? base->isPropertyVisible(curveId, name) : true;
}

// Replaces the earlier set rather than adding to it; an empty set lifts the block from every
// curve.
void FeaturePropertyActionBindingHandlerBase::setNonEditableCurves(const std::set<std::string>& curves) {
    nonEditableCurves = curves;
}

CommonActionBindingHandler::CommonActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action)
    : FeaturePropertyActionBindingHandlerBase(action) {}

// Leaves the veto and the output arguments untouched, so this handler raises no objection to a
// write.
void CommonActionBindingHandler::changing(const Property&, const Property&, const kiv::Dom&, bool*, const kiv::Dom*&,
                                          std::unique_ptr<IContext>&) {}

std::vector<std::shared_ptr<CommonActionBindingHandler::Property>> CommonActionBindingHandler::getEditableProperties()
    const {
    return {};
}

bool CommonActionBindingHandler::isDashed(const Property&) const { return false; }

bool CommonActionBindingHandler::isMtbLockable(const Property&) const { return false; }

bool CommonActionBindingHandler::isGroupMtb() const { return false; }

ElementCreationActionBindingHandlerBase::ElementCreationActionBindingHandlerBase(
    const std::shared_ptr<FeaturePropertyActionBase>& action)
    : FeaturePropertyActionBindingHandlerBase(action) {
    ignoreKeys.push_back(kiv::Key(67));
    ignoreKeys.push_back(kiv::Key(76));
    ignoreKeys.push_back(kiv::Key(81));
}

void ElementCreationActionBindingHandlerBase::changing(const Property&, const Property&, const kiv::Dom&, bool*,
                                                       const kiv::Dom*&, std::unique_ptr<IContext>&) {}

std::vector<std::shared_ptr<ElementCreationActionBindingHandlerBase::Property>>
ElementCreationActionBindingHandlerBase::getEditableProperties() const {
    return {};
}

bool ElementCreationActionBindingHandlerBase::isDashed(const Property&) const { return false; }

// Lockable and grouped are both true for element creation, where CommonActionBindingHandler
// answers false to both.
bool ElementCreationActionBindingHandlerBase::isMtbLockable(const Property&) const { return true; }

bool ElementCreationActionBindingHandlerBase::isGroupMtb() const { return true; }

} // namespace kiv::DesignGeometry
