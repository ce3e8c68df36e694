// kiv::DesignGeometry::GripCrossDimensioningFeaturePropertySubProvider: while one grip (or one
// element) is selected, publishes how far each matching grip of the parent's "GripLevel" lists
// lies from the nearest cross alignment and the station of the foot there, one
// "ContextualGripXDimension" list per grip, in its container
// "ContextualGripCrossDimensioningLevel". The lists of the previous selection are kept in a
// recycling stock, so a grip that stays selected keeps its list (and the host's UI element).
#pragma once

#include "FeaturePropertyProviders/FeaturePropertySubProviderBase.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertyProviders/ProviderTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

// One grip's cross dimension: the grip's fields, then the distance and the station to the
// nearest cross alignment.
struct GripCrossDimensionInfo {
    bool valid = false;
    kiv::Dom elemId;
    std::string prevElemId;
    std::string nextElemId;
    kiv::Vec<3, double> gripPoint;
    ValueAnnoData unused;
    ValueAnnoData xDimensionAtGrip;
    ValueAnnoData xDimensionStationAtGrip;

    // "_elemId", "_prevElemId", "_nextElemId", "_gripPoint", then "_xDimensionAtGripDom" and
    // "_xDimensionStationAtGripDom" when they have points.
    kiv::Dom toDom() const;
    void writeDom(kiv::Dom& out) const;
};

class GripCrossDimensioningFeaturePropertySubProvider : public FeaturePropertySubProviderBase {
public:
    static std::shared_ptr<IFeaturePropertyProvider> createSubProvider(CdgInfoList crossCdgs);

    explicit GripCrossDimensioningFeaturePropertySubProvider(CdgInfoList crossCdgs);
    GripCrossDimensioningFeaturePropertySubProvider(const GripCrossDimensioningFeaturePropertySubProvider&) = default;
    GripCrossDimensioningFeaturePropertySubProvider& operator=(const GripCrossDimensioningFeaturePropertySubProvider&) =
        default;
    ~GripCrossDimensioningFeaturePropertySubProvider() override;

    // Makes its own container and stock and takes the parent's grip lists.
    void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) override;
    // Publishes the cross dimensions of the grips matching the selection into `lists`.
    void updateContextualElementLayer(const std::vector<kiv::Dom>& elements, PropertyListVectorPtr& lists) override;
    bool isInSyncWithParentProvider() override;
    // Moves the published lists into the stock and records the new single selection.
    void gripSelectionChange(kiv::Dom& gripSelection) override;
    const std::vector<std::string>& getPropertyListContainerNames() const override;

    // The cross dimension of one grip list.
    GripCrossDimensionInfo crossDimensionOf(const PropertyList& grip) const;

protected:
    void addToPL(const char* elemType, const kiv::Dom& value, PropertyListVectorPtr& lists);
    // A grip id matches a list's id: equal, or (an element selected) the guid is one " - " part of
    // the list's junction key. The empty id matches nothing.
    bool isGuidMatch(const std::string& id, const std::string& listId) const;

    CdgInfoList crossCdgs;
    PropertyListVectorPtr gripLists;
    PropertyListVectorPtr crossDimensionLists;
    PropertyListVectorPtr recycledLists;
    bool gripSelectionSeen = false;
    std::vector<kiv::Dom> selectedGripIds;
    bool elementSelected = false;
};

} // namespace kiv::DesignGeometry
