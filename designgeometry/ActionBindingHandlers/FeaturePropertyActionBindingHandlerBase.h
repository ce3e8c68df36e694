// The binding handlers of the current generation of actions: the action's voice towards the
// host. A handler watches its action's output properties and writes each change to the host's
// action property list ("Resync", "SelectionChanged", "SynchronizeUi", "ResyncWithChangeInfo",
// "EndAction", "HAlignmentModified", "HAlignmentReverted", "CursorUpdate"); until that list is
// set, or where it lacks a property, nothing is written. It also answers the host's questions
// about the action's properties. A handler keeps its action alive and removes its callbacks from
// the action's properties when it is destroyed. Copies share the action but bind nothing.
#pragma once

#include "ActionBindingHandlers/FeaturePropertyActionBase.h"
#include "ActionBindingHandlers/FeaturePropertyActionBaseAbstract.h"
#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Key.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Unit.h"

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kiv::DesignGeometry {

class FeaturePropertyCustomBindingHandlerBase : public kiv::Platform::Properties::IPropertyBindingHandler {
public:
    using Property = kiv::Platform::Properties::Property;
    using PropertyList = kiv::Platform::Properties::PropertyList;

    ~FeaturePropertyCustomBindingHandlerBase() override;

    void changing(const Property& property, const Property& source, const kiv::Dom& proposed, bool* veto,
                  const kiv::Dom*& replacement, std::unique_ptr<IContext>& context) override = 0;
    // The host-side list that the forwarded values are written to.
    virtual void setActionPropList(std::shared_ptr<PropertyList>& list);

protected:
    std::shared_ptr<PropertyList> actionPropList;
};

class FeaturePropertyActionBindingHandlerBaseAbstract : public FeaturePropertyCustomBindingHandlerBase {
public:
    using ValidationRange = std::tuple<kiv::Unit, double, double>;

    // Binds a "changed" callback on each of the action's output properties it has.
    explicit FeaturePropertyActionBindingHandlerBaseAbstract(std::shared_ptr<FeaturePropertyActionBaseAbstract> action);
    FeaturePropertyActionBindingHandlerBaseAbstract(const FeaturePropertyActionBindingHandlerBaseAbstract& other);
    FeaturePropertyActionBindingHandlerBaseAbstract& operator=(const FeaturePropertyActionBindingHandlerBaseAbstract& other);
    ~FeaturePropertyActionBindingHandlerBaseAbstract() override;

    virtual std::vector<std::shared_ptr<Property>> getEditableProperties() const = 0;
    // The action's lock property of the name; empty without an action.
    virtual std::shared_ptr<Property> editablePropertyLocked(const std::string& name) const;
    // The action's property of the name; empty without an action.
    virtual std::shared_ptr<Property> getActionProperty(const std::string& name) const;
    virtual void onPropertyChanged(const Property* property, const kiv::Dom& value);
    virtual void onChangeInfoPropertyChanged(const Property* property, const kiv::Dom& value);
    virtual bool isDashed(const Property& property) const = 0;
    virtual bool isMtbLockable(const Property& property) const = 0;
    // Key codes the input widgets ignore.
    virtual std::vector<kiv::Key> getIgnoreKeys() const;
    virtual bool isGroupMtb() const = 0;
    // Unit ranges that validate a typed value.
    virtual std::vector<ValidationRange> getValidation() const;
    // The action's geometry type; 0 without an action.
    virtual eGeometryType getGeometryType(const Property& property) const;

protected:
    // "SelectionChanged" = value.
    virtual void synchronize(const kiv::Dom& value);
    // One step of the pulse "Resync".
    virtual void synchronize();
    // One step of the pulse "SynchronizeUi".
    virtual void synchronizeUi();
    // "ResyncWithChangeInfo" = value.
    virtual void synchronizeWithChangeInfo(const kiv::Dom& value);

    std::shared_ptr<FeaturePropertyActionBaseAbstract> action;
    std::vector<kiv::Key> ignoreKeys;
    std::vector<ValidationRange> validation;

private:
    void bindToAction();
    void unbindFromAction();
    void writeToList(const char* name, const kiv::Dom& value);
    void stepCounter(const char* name);
};

class FeaturePropertyActionBindingHandlerBase : public FeaturePropertyActionBindingHandlerBaseAbstract {
public:
    explicit FeaturePropertyActionBindingHandlerBase(const std::shared_ptr<FeaturePropertyActionBase>& action);

    // Empty for a curve in the non-editable set; otherwise the action's element property.
    virtual std::shared_ptr<Property> getEditableProperty(const std::string& curveId, const std::string& name) const;
    virtual bool isPropertyVisible(const std::string& curveId, const std::string& name) const;
    virtual void setNonEditableCurves(const std::set<std::string>& curves);

protected:
    std::set<std::string> nonEditableCurves;
};

// For grip and editing actions: nothing editable, nothing dashed, no mini toolbar.
class CommonActionBindingHandler : public FeaturePropertyActionBindingHandlerBase {
public:
    explicit CommonActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action);

    void changing(const Property& property, const Property& source, const kiv::Dom& proposed, bool* veto,
                  const kiv::Dom*& replacement, std::unique_ptr<IContext>& context) override;
    std::vector<std::shared_ptr<Property>> getEditableProperties() const override;
    bool isDashed(const Property& property) const override;
    bool isMtbLockable(const Property& property) const override;
    bool isGroupMtb() const override;
};

// For element-creation actions: the input widgets ignore the keys C, L and Q (67, 76, 81).
class ElementCreationActionBindingHandlerBase : public FeaturePropertyActionBindingHandlerBase {
public:
    explicit ElementCreationActionBindingHandlerBase(const std::shared_ptr<FeaturePropertyActionBase>& action);

    void changing(const Property& property, const Property& source, const kiv::Dom& proposed, bool* veto,
                  const kiv::Dom*& replacement, std::unique_ptr<IContext>& context) override;
    std::vector<std::shared_ptr<Property>> getEditableProperties() const override;
    bool isDashed(const Property& property) const override;
    bool isMtbLockable(const Property& property) const override;
    bool isGroupMtb() const override;
};

} // namespace kiv::DesignGeometry
