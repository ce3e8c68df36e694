// kiv::DesignGeometry::IFeaturePropertyProvider and IFeaturePropertyProviderVisitor: what the
// feature-property manager asks of a provider that publishes an alignment (or a part of it) as
// property lists, and the container map those lists live in. Interfaces only; the providers
// implement them.
#pragma once

#include "FeaturePropertySystem/BindingHandlerMap.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Vec.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv {
class DesignGeomElement;
class LocalCSTransforms;
} // namespace kiv

namespace kiv::DesignGeometry {

class Journal;

// One property list per published item (element, grip, markup, annotation).
using PropertyListVector = std::vector<std::shared_ptr<kiv::Platform::Properties::PropertyList>>;
using PropertyListVectorPtr = std::shared_ptr<PropertyListVector>;
// Container name -> (classification layer, the shared list vector; may be null).
using PropertyListContainers = std::map<std::string, std::pair<eClassificationLayer, PropertyListVectorPtr>>;

// Chained points of the markups changed by the last edit, with their station range.
using DataPointsChanged = std::tuple<std::vector<kiv::Vec<3, double>>, double, double, double>;

class IFeaturePropertyProviderVisitor {
public:
    IFeaturePropertyProviderVisitor() = default;
    IFeaturePropertyProviderVisitor(const IFeaturePropertyProviderVisitor&) = default;
    IFeaturePropertyProviderVisitor& operator=(const IFeaturePropertyProviderVisitor&) = default;
    virtual ~IFeaturePropertyProviderVisitor() = default;

    virtual void processPropertyList(PropertyListVectorPtr& lists) = 0;
};

class IFeaturePropertyProvider {
public:
    IFeaturePropertyProvider() = default;
    IFeaturePropertyProvider(const IFeaturePropertyProvider&) = default;
    IFeaturePropertyProvider& operator=(const IFeaturePropertyProvider&) = default;
    virtual ~IFeaturePropertyProvider() = default;

    virtual void setJournal(std::shared_ptr<Journal>& journal) = 0;
    virtual std::shared_ptr<Journal> getJournal() = 0;
    // Adds this provider's containers with empty vectors; `withGrips`: grip lists are wanted.
    virtual void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) = 0;
    // A null change info asks for a full rebuild.
    virtual void updateAssetLayer(const kiv::Dom& changeInfo, PropertyListContainers& containers) = 0;
    virtual void updateContextualElementLayer(const std::vector<kiv::Dom>& elements, PropertyListVectorPtr& lists) = 0;
    virtual void setMouseEventState(const kiv::Dom& state) = 0;
    virtual const kiv::LocalCSTransforms* getLocalEditCS() = 0;
    virtual eTypeOfStatus getElementStatus(std::unique_ptr<kiv::DesignGeomElement>& element, double tolerance) = 0;
    virtual std::shared_ptr<DataPointsChanged> getDataPointsChanged() = 0;
    // Adds this provider's handlers, creating the map when it is empty.
    virtual void getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>& handlers) = 0;
    virtual double getStartStation() = 0;
    virtual void visitPropertyList(const std::string& name, PropertyListContainers& containers,
                                   std::shared_ptr<IFeaturePropertyProviderVisitor>& visitor) = 0;
    virtual bool isContainerNameUsed(const std::string& name) = 0;
    virtual void synchronizeProvider(const std::string& name, PropertyListContainers& containers) = 0;
    virtual bool isInSyncWithParentProvider() = 0;
    // May widen the grip selection in place.
    virtual void gripSelectionChange(kiv::Dom& gripSelection) = 0;
    virtual std::vector<std::shared_ptr<IFeaturePropertyProvider>> getSubProviders() = 0;
    virtual void addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>& provider) = 0;
};

} // namespace kiv::DesignGeometry
