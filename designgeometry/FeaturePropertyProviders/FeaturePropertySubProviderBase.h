// kiv::DesignGeometry::FeaturePropertySubProviderBase: the base of the small providers that hang
// under a parent provider and publish one extra kind of item into the parent's containers. Every
// operation of the provider interface has the neutral answer of a provider with nothing of its
// own; a derived class names its containers and publishes value objects with
// addOrUpdateSingleProperty.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class FeaturePropertySubProviderBase : public IFeaturePropertyProvider {
public:
    using PropertyList = kiv::Platform::Properties::PropertyList;

    FeaturePropertySubProviderBase() = default;
    FeaturePropertySubProviderBase(const FeaturePropertySubProviderBase&) = default;
    FeaturePropertySubProviderBase& operator=(const FeaturePropertySubProviderBase&) = default;
    ~FeaturePropertySubProviderBase() override;

    void setJournal(std::shared_ptr<Journal>& journal) override;
    std::shared_ptr<Journal> getJournal() override;
    void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) override;
    void updateAssetLayer(const kiv::Dom& changeInfo, PropertyListContainers& containers) override;
    void updateContextualElementLayer(const std::vector<kiv::Dom>& elements, PropertyListVectorPtr& lists) override;
    void setMouseEventState(const kiv::Dom& state) override;
    const kiv::LocalCSTransforms* getLocalEditCS() override;
    eTypeOfStatus getElementStatus(std::unique_ptr<kiv::DesignGeomElement>& element, double tolerance) override;
    std::shared_ptr<DataPointsChanged> getDataPointsChanged() override;
    void getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>& handlers) override;
    double getStartStation() override;
    // Hands the container of an own name (made when missing) to the visitor.
    void visitPropertyList(const std::string& name, PropertyListContainers& containers,
                           std::shared_ptr<IFeaturePropertyProviderVisitor>& visitor) override;
    // Whether the name is one of getPropertyListContainerNames(), exactly.
    bool isContainerNameUsed(const std::string& name) override;
    // Refreshes every own container: the asset pass, then a contextual pass per container.
    void synchronizeProvider(const std::string& name, PropertyListContainers& containers) override;
    bool isInSyncWithParentProvider() override;
    void gripSelectionChange(kiv::Dom& gripSelection) override;
    std::vector<std::shared_ptr<IFeaturePropertyProvider>> getSubProviders() override;
    void addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>& provider) override;

    // The containers this sub-provider fills; the list lives as long as the program.
    virtual const std::vector<std::string>& getPropertyListContainerNames() const = 0;

protected:
    // Adds every member of `value` (then "ElemType") to a new list, or sets the changed members
    // of an existing one (all later ones too once "_dataPoints" changed). Always true.
    bool addOrUpdateSingleProperty(const std::string& elemType, bool isNew, std::shared_ptr<PropertyList>& list,
                                   const kiv::Dom& value, bool unused = false);

    std::shared_ptr<Journal> journal;
};

} // namespace kiv::DesignGeometry
