// kiv::DesignGeometry::FeaturePropertyCreator: the registry of binding handlers per
// feature-property name, and the making of UI elements: for one published property a UI property
// named "<prefix> - <name> - <BaseId> - <SubId> - <ElemType>", bound both ways to it (the
// registered handlers on the way to the UI) and announced through the general list's
// "CreateNewUiELem". A name is never made twice; nothing here removes a UI property.
#pragma once

#include "FeaturePropertySystem/BindingHandlerMap.h"
#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class Journal;

class FeaturePropertyCreator {
public:
    using Property = kiv::Platform::Properties::Property;
    using PropertyList = kiv::Platform::Properties::PropertyList;
    using IPropertyBindingHandler = kiv::Platform::Properties::IPropertyBindingHandler;

    FeaturePropertyCreator();
    FeaturePropertyCreator(const FeaturePropertyCreator&) = delete;
    FeaturePropertyCreator& operator=(const FeaturePropertyCreator&) = delete;
    virtual ~FeaturePropertyCreator();

    virtual void installDefaultHandlers() = 0;
    virtual void installHandlers(const std::shared_ptr<PropertyList>& generalPropertyList,
                                 std::shared_ptr<BindingHandlerMap> customHandlers) = 0;
    virtual void installAllHandlers(const std::shared_ptr<PropertyList>& generalPropertyList,
                                    std::shared_ptr<BindingHandlerMap> customHandlers) = 0;
    // The registry has the name, even with no handler left.
    virtual bool hasHandlers(const std::string& name);
    // Appends each handler to its name's list; with `replace` instead puts it in place of the
    // last registered handler of the same class (and adds nothing when there is none).
    virtual void pushHandlers(const std::shared_ptr<PropertyList>& generalPropertyList,
                              const std::shared_ptr<BindingHandlerMap>& handlers, bool replace);
    // Removes the first registered occurrence of each handler object; names stay.
    virtual void popHandlers(const std::shared_ptr<BindingHandlerMap>& handlers);
    // Makes the UI property of one feature property unless it exists, and announces it.
    virtual void createUiElement(const std::shared_ptr<PropertyList>& uiPropertyList,
                                 const std::shared_ptr<Property>& property,
                                 const std::shared_ptr<PropertyList>& generalPropertyList);

    // The new, bound UI property; empty when one of that name exists.
    std::shared_ptr<Property> addNew(const std::shared_ptr<PropertyList>& uiPropertyList,
                                     const std::shared_ptr<Property>& featureProperty, const std::string& prefix,
                                     const BindingHandlerList& handlers);
    std::string makeUiElementName(const std::string& prefix, const std::shared_ptr<Property>& featureProperty);
    // "Anno", "MultiAnnos", ... "Grip" for 1-11 and 13; "Undefined" for every other value.
    static std::string handlerTypeName(eHandlerType type);
    // The type of the last registered FeaturePropertyBindingHandlerBase of the name; 0 without one.
    eHandlerType registeredHandlerType(const std::string& name);

    const BindingHandlerMap& getHandlerRegistry() const { return handlerRegistry; }
    const std::vector<kiv::Dom>& getLastElementIds() const { return lastElementIds; }
    const std::shared_ptr<Journal>& getJournal() const { return journal; }

protected:
    // What createUiElement does, answering the UI property of the feature property (made now or
    // found by its name; empty without a list or property).
    std::shared_ptr<Property> makeOrFindUiElement(const std::shared_ptr<PropertyList>& uiPropertyList,
                                                  const std::shared_ptr<Property>& property,
                                                  const std::shared_ptr<PropertyList>& generalPropertyList);

    std::vector<kiv::Dom> lastElementIds;
    std::shared_ptr<Journal> journal;
    BindingHandlerMap handlerRegistry;
    // Grows with every change to the registry's handler lists (its size tells names added).
    std::uint64_t registryRevision = 0;

private:
    // addNew with the UI property's name made already (the journal names addNew as the site).
    std::shared_ptr<Property> addNew(const std::shared_ptr<PropertyList>& uiPropertyList,
                                          const std::shared_ptr<Property>& featureProperty, const std::string& prefix,
                                          const std::string& uiName, const BindingHandlerList& handlers);

    // Lets the journalling callbacks on UI properties, which may outlive this creator, find it.
    std::shared_ptr<FeaturePropertyCreator*> self;
};

} // namespace kiv::DesignGeometry
