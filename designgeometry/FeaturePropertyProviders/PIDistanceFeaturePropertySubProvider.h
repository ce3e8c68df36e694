// kiv::DesignGeometry::PIDistanceFeaturePropertySubProvider: while an alignment is drawn,
// publishes the distances between consecutive points of the PI chain of the listed curves (the
// PIs of curve groups, and the line ends between them) as "PIDistance" lists, and a "PIGrip"
// list per PI, into the contextual vector its parent fills. It owns no container and does
// nothing in the asset pass.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/Alignment3d.h"
#include "RuxoAlignment/HPI.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

// One point of the distance chain: the guid it stands for, the point, whether it is a PI.
struct PIDistancePoint {
    std::string guid;
    kiv::Vec<2, double> point;
    bool atPI = false;
};

// One distance: {"_elemId", "_piDataPoints": [earlier, later], "_piDistance"}.
struct PIDistanceInfo {
    kiv::Dom elemId;
    std::vector<kiv::Vec<3, double>> points;
    double distance = 0.0;

    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;
};

class PIDistanceFeaturePropertySubProvider : public IFeaturePropertyProvider {
public:
    using PropertyList = kiv::Platform::Properties::PropertyList;

    explicit PIDistanceFeaturePropertySubProvider(std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment);
    PIDistanceFeaturePropertySubProvider(const PIDistanceFeaturePropertySubProvider&) = default;
    PIDistanceFeaturePropertySubProvider& operator=(const PIDistanceFeaturePropertySubProvider&) = default;
    ~PIDistanceFeaturePropertySubProvider() override;

    void setJournal(std::shared_ptr<Journal>& journal) override;
    std::shared_ptr<Journal> getJournal() override;
    void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) override;
    void updateAssetLayer(const kiv::Dom& changeInfo, PropertyListContainers& containers) override;
    // The distances along the first unbroken run of listed curves, then the PI grips.
    void updateContextualElementLayer(const std::vector<kiv::Dom>& elements, PropertyListVectorPtr& lists) override;
    void setMouseEventState(const kiv::Dom& state) override;
    const kiv::LocalCSTransforms* getLocalEditCS() override;
    eTypeOfStatus getElementStatus(std::unique_ptr<kiv::DesignGeomElement>& element, double tolerance) override;
    std::shared_ptr<DataPointsChanged> getDataPointsChanged() override;
    void getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>& handlers) override;
    // NaN: this sub-provider knows no station.
    double getStartStation() override;
    void visitPropertyList(const std::string& name, PropertyListContainers& containers,
                           std::shared_ptr<IFeaturePropertyProviderVisitor>& visitor) override;
    bool isContainerNameUsed(const std::string& name) override;
    void synchronizeProvider(const std::string& name, PropertyListContainers& containers) override;
    bool isInSyncWithParentProvider() override;
    void gripSelectionChange(kiv::Dom& gripSelection) override;
    std::vector<std::shared_ptr<IFeaturePropertyProvider>> getSubProviders() override;
    void addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>& provider) override;

protected:
    // As the sub-provider base's, with "_piDataPoints" forcing the later members.
    virtual bool addOrUpdateSingleProperty(const std::string& elemType, bool isNew, std::shared_ptr<PropertyList>& list,
                                           const kiv::Dom& value, bool unused);

private:
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> getAlignment() const;
    // The first "PIDistance" list of the guid.
    PropertyListVector::iterator findPropertyListBasedOnGuid(const PropertyListVectorPtr& lists,
                                                            const std::string& guid) const;
    void updatePIGripPropertyList(const std::vector<kiv::Dom>& ids, PropertyListVectorPtr& lists);
    void addOrUpdatePIGrip(const RuxoAlignmentCDG::HPI& pi, PropertyListVectorPtr& lists, bool forceNew);

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment;
    std::shared_ptr<Journal> journal;
};

} // namespace kiv::DesignGeometry
