// kiv::DesignGeometry::FeaturePropertyMgr: the hub between one feature-property provider and the
// host's property bus. It wires the host's general list (resync, selection, undo, suppress,
// mouse and container-visibility events), keeps the provider's containers, has its installer
// create and sweep the bound UI properties, journals what reaches it and bumps "SynchronizeUi"
// when the interface must refresh. Host values are untrusted: malformed ones read as defaults.
// Everything but the check-box slot runs on the host's thread.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "FeaturePropertySystem/BindingHandlerMap.h"
#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "FeaturePropertySystem/Signals.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class FeaturePropertyBindingHandlerInstaller;
class FeaturePropertyConfigurator;
class Journal;

// The elements whose override binding handler is passed over while one change-info resync runs.
class SkipOverrideBindingHandlerHelper {
public:
    SkipOverrideBindingHandlerHelper() = default;
    SkipOverrideBindingHandlerHelper(const SkipOverrideBindingHandlerHelper&) = default;
    SkipOverrideBindingHandlerHelper& operator=(const SkipOverrideBindingHandlerHelper&) = default;
    virtual ~SkipOverrideBindingHandlerHelper() = default;

    // Appends {"BaseId": text, "SubId": ""} per element of an array; anything else adds nothing.
    void setElemIdsDom(const kiv::Dom& ids);
    // Replaces the ids.
    void setElemIdsDom(std::vector<kiv::Dom>& ids);
    bool isElemIdFound(const kiv::Dom& id) const;
    void clear();
    const std::vector<kiv::Dom>& getElemIds() const { return elemIds; }

private:
    std::vector<kiv::Dom> elemIds;
};

class FeaturePropertyMgr {
public:
    using Property = kiv::Platform::Properties::Property;
    using PropertyList = kiv::Platform::Properties::PropertyList;
    using IPropertyBindingHandler = kiv::Platform::Properties::IPropertyBindingHandler;

    // Connects to the check-box state signal.
    FeaturePropertyMgr(std::shared_ptr<FeaturePropertyConfigurator>& configurator, std::shared_ptr<Journal> journal);
    FeaturePropertyMgr(const FeaturePropertyMgr&) = delete;
    FeaturePropertyMgr& operator=(const FeaturePropertyMgr&) = delete;
    // Cuts the check-box connection (waiting for a running slot call) and the callbacks bound on
    // the general list, which may outlive the manager.
    virtual ~FeaturePropertyMgr();

    // Once, right after construction.
    void initParams(std::shared_ptr<IFeaturePropertyProvider>& provider, std::shared_ptr<PropertyList>& uiPropertyList,
                    std::shared_ptr<PropertyList>& generalPropertyList, std::shared_ptr<BindingHandlerMap> customHandlers);
    // Cuts the check-box connection without waiting; the property callbacks stay.
    void markDone();
    // Empties every container not named in `keep`, removing the UI properties bound to its lists.
    void clearContainers(const std::vector<std::string>& keep, bool noUiSync);
    // Empties the contextual containers; the UI list is left alone.
    void clearContextualLayers();
    // Switches the containers off and on again.
    void refreshContainers(const std::vector<std::string>& names);
    void pushCustomBindingHandlers(const std::shared_ptr<BindingHandlerMap>& handlers, bool replace);
    void popCustomBindingHandlers(const std::shared_ptr<BindingHandlerMap>& handlers);

    // The type of the handler in force among a property's handlers: the last attached
    // FeaturePropertyBindingHandlerBase, or the one before it while its element's override is
    // passed over; 0 without one.
    eHandlerType getHandlerType(const Property* property, const std::vector<std::shared_ptr<IPropertyBindingHandler>>& handlers);
    // The element's markup list says status 2.
    bool isElementWarningStatus(const kiv::Dom& elemId);
    void onGripSelectionChanged(const Property* property, kiv::Dom& gripSelection);

    const PropertyListContainers& getPropertyListContainers() const { return propertyListContainers; }
    const std::vector<kiv::Dom>& getCurrentElements() const { return currentElements; }
    const std::vector<std::string>& getHiddenContainers() const { return hiddenContainers; }
    const std::shared_ptr<FeaturePropertyBindingHandlerInstaller>& getInstaller() const { return installer; }

    // Keeps the lists of `lists` that name none of `elements` by "_elemId" (lists without one
    // stay). A first entry without "BaseId" is a change info: its added and modified ids count.
    static void pruneByElements(PropertyListVectorPtr& lists, const std::vector<kiv::Dom>& elements);

protected:
    virtual void onResyncGeometry(const Property* property, const kiv::Dom& value);
    virtual void onResyncWithChangeInfoGeometry(const Property* property, const kiv::Dom& value);
    virtual void onSelectionChanged(const Property* property, const kiv::Dom& value);
    virtual void onUndo(const Property* property, const kiv::Dom& value);
    virtual void onSuppress(const Property* property, const kiv::Dom& value);
    virtual void onMouseEvent(const Property* property, const kiv::Dom& value);
    virtual void onContainerVisibilityChanged(const Property* property, const kiv::Dom& value);

    void establishGeneralCommunication(std::shared_ptr<PropertyList>& generalPropertyList);
    void updateGeometry();
    void updateGeometryWithChangeInfo(const kiv::Dom& changeInfo);
    void synchronizeUi();
    void removePropertiesUsingBindingHandlers(const PropertyListVectorPtr& lists, const BindingHandlerMap& handlers);
    bool skipOverrideBindingHandler(const Property* property);
    void onCheckBoxMenuStateChanged(const std::string& itemName, const kiv::Dom& containerNames, const bool& state);

    std::shared_ptr<IFeaturePropertyProvider> provider;
    std::shared_ptr<PropertyList> uiPropertyList;
    std::shared_ptr<PropertyList> generalPropertyList;
    std::shared_ptr<FeaturePropertyConfigurator> configurator;
    std::shared_ptr<Journal> journal;
    std::shared_ptr<PropertyList> relayPropertyList;
    std::shared_ptr<FeaturePropertyBindingHandlerInstaller> installer;
    PropertyListContainers propertyListContainers;
    std::vector<kiv::Dom> currentElements;
    std::unique_ptr<SkipOverrideBindingHandlerHelper> skipOverrideHelper;
    std::vector<std::string> hiddenContainers;
    signals::connection_list connections;

private:
    // The entry of a container, made (layer 0, no vector) when the map has none.
    PropertyListVectorPtr& containerLists(const std::string& name);
    // Removes from the UI list every property bound to one of the list's properties.
    void removeBoundUiProperties(const kiv::Platform::Properties::PropertyList& list);
    void removeBoundUiProperties(const Property& property);
    std::vector<std::string> contextualContainerNames() const;
    void unbindGeneralList();
};

} // namespace kiv::DesignGeometry
