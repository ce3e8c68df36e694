// kiv::DesignGeometry::DesignGeometryFeaturePropertyProvider_OBSOLETE: the provider of the older
// generation. It publishes a design-geometry definition of the host (not the alignment library's
// alignment) as property lists: the enclosed area with its label, a markup per element, grips at
// the ends and joints of the elements, and the contextual lists of asked elements with clues and
// cross dimensions towards other definitions. It has no sub-providers, no PI or mid-markup grips
// and no live update, and reports which markup points the first edit moved.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/ObsoleteElementInfo.h"
#include "FeaturePropertyProviders/ProviderHelpers.h"
#include "Quv_Data/DesignGeomElement.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {
class IDesignGeometryDef;
}

namespace kiv::DesignGeometry {

class DesignGeometryFeaturePropertyProvider_OBSOLETE : public IFeaturePropertyProvider {
public:
    using PropertyList = kiv::Platform::Properties::PropertyList;
    using Elements = std::vector<std::unique_ptr<kiv::DesignGeomElement>>;

    using MarkupChange = kiv::DesignGeometry::MarkupChange;

    DesignGeometryFeaturePropertyProvider_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef> definition,
                                                   CrossDefinitions crossDefinitions, bool recordMarkupChanges);
    DesignGeometryFeaturePropertyProvider_OBSOLETE(const DesignGeometryFeaturePropertyProvider_OBSOLETE&) = default;
    DesignGeometryFeaturePropertyProvider_OBSOLETE& operator=(const DesignGeometryFeaturePropertyProvider_OBSOLETE&) =
        default;
    ~DesignGeometryFeaturePropertyProvider_OBSOLETE() override;

    void setJournal(std::shared_ptr<Journal>& journal) override;
    std::shared_ptr<Journal> getJournal() override;
    // "AssetLevel", "MarkupLevel" (a list only with the CDG toggle 0), "GripLevel" (with grips)
    // and "ContextualElementLevel".
    void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) override;
    // "Area" with its label, then the markups and grips; the change information is not read.
    void updateAssetLayer(const kiv::Dom& changeInfo, PropertyListContainers& containers) override;
    void updateContextualElementLayer(const std::vector<kiv::Dom>& elements, PropertyListVectorPtr& lists) override;
    void setMouseEventState(const kiv::Dom& state) override;
    const kiv::LocalCSTransforms* getLocalEditCS() override;
    eTypeOfStatus getElementStatus(std::unique_ptr<kiv::DesignGeomElement>& element, double offset) override;
    std::shared_ptr<DataPointsChanged> getDataPointsChanged() override;
    void getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>& handlers) override;
    double getStartStation() override;
    void visitPropertyList(const std::string& name, PropertyListContainers& containers,
                           std::shared_ptr<IFeaturePropertyProviderVisitor>& visitor) override;
    bool isContainerNameUsed(const std::string& name) override;
    void synchronizeProvider(const std::string& name, PropertyListContainers& containers) override;
    bool isInSyncWithParentProvider() override;
    void gripSelectionChange(kiv::Dom& gripSelection) override;
    std::vector<std::shared_ptr<IFeaturePropertyProvider>> getSubProviders() override;
    void addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>& provider) override;
    virtual void updateMarkupPropertyList(const Elements& elements, PropertyListVectorPtr& markup,
                                          PropertyListVectorPtr& grips);
    virtual void addOrUpdateGripAtElement(std::size_t index, const Elements& elements, std::size_t count, bool closed,
                                          PropertyListVectorPtr& grips);

    const std::vector<MarkupChange>& getMarkupChanges() const { return markupChanges; }
    bool areMarkupChangesFrozen() const { return markupChangesFrozen; }

private:
    bool addOrUpdateSingleProperty(const std::string& elemType, bool isNew, std::shared_ptr<PropertyList>& list,
                                   const kiv::Dom& value, bool recordFlag);
    // Whether the signed area of the definition's geometry is positive (of the asset pass's
    // geometry while one runs).
    bool areaFlag() const;
    // The grip between elements p and q (either may be absent at an open end) published.
    void publishGrip(const kiv::DesignGeomElement* before, const kiv::DesignGeomElement* after,
                     PropertyListVectorPtr& grips);

    std::shared_ptr<kiv::IDesignGeometryDef> definition;
    CrossDefinitions crossDefinitions;
    bool recordMarkupChanges = false;
    std::vector<MarkupChange> markupChanges;
    bool markupChangesFrozen = false;
    std::shared_ptr<Journal> journal;

    // During a markup pass: where each grip list of the pass's grip vector lies, by "_elemId".
    struct GripIndex {
        const PropertyListVector* lists = nullptr;
        std::unordered_map<std::string, std::size_t> positions;
    };
    bool inMarkupPass = false;
    GripIndex gripIndex;
    // The definition's geometry while an asset pass runs, so that it is built once per pass.
    const kiv::GeometryBuffer* assetPassGeometry = nullptr;
};

} // namespace kiv::DesignGeometry
