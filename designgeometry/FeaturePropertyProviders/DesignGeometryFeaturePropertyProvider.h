// kiv::DesignGeometry::DesignGeometryFeaturePropertyProvider: publishes one horizontal alignment
// to the host's interface as property lists: the asset properties (area, total length, status
// line, closing line), a markup per element with a mid-markup grip per arc, grips where elements
// meet and at every PI, and the contextual lists of the selected or changed elements with their
// clues and cross dimensions. It supplies the editing actions' binding handlers, journals what it
// publishes and reports which markup points an edit moved. Its sub-providers follow its passes.
// Host values are untrusted: malformed ones read as the fallbacks of the record readers.
#pragma once

#include "FeaturePropertyProviders/ContextualElementData.h"
#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertyProviders/ProviderHelpers.h"
#include "FeaturePropertyProviders/ProviderTypes.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/Alignment3d.h"
#include "RuxoAlignment/HCurve.h"
#include "RuxoAlignment/HPI.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class DesignGeometryFeaturePropertyProvider : public IFeaturePropertyProvider {
public:
    using PropertyList = kiv::Platform::Properties::PropertyList;
    using HCurve = RuxoAlignmentCDG::HCurve;
    using Points = std::vector<kiv::Vec<3, double>>;

    using MarkupChange = kiv::DesignGeometry::MarkupChange;

    // An empty clue list stands for collinear, perpendicular and tangent. Starts with one
    // sub-provider, the grip cross-dimensioning one on `crossCdgs`.
    DesignGeometryFeaturePropertyProvider(std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment,
                                          const kiv::LocalCSTransforms* localEditCS,
                                          const std::vector<eTypeOfClue>& clueTypes, CdgInfoList crossCdgs,
                                          bool recordMarkupChanges);
    DesignGeometryFeaturePropertyProvider(const DesignGeometryFeaturePropertyProvider&) = default;
    DesignGeometryFeaturePropertyProvider& operator=(const DesignGeometryFeaturePropertyProvider&) = default;
    ~DesignGeometryFeaturePropertyProvider() override;

    void setJournal(std::shared_ptr<Journal>& journal) override;
    std::shared_ptr<Journal> getJournal() override;
    void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) override;
    void updateAssetLayer(const kiv::Dom& changeInfo, PropertyListContainers& containers) override;
    void updateContextualElementLayer(const std::vector<kiv::Dom>& elements, PropertyListVectorPtr& lists) override;
    void setMouseEventState(const kiv::Dom& state) override;
    const kiv::LocalCSTransforms* getLocalEditCS() override;
    eTypeOfStatus getElementStatus(std::unique_ptr<kiv::DesignGeomElement>& element, double tolerance) override;
    // The points of the recorded markups chained into one polyline, with its start station, the
    // start station plus the chained markups' lengths, and its end station.
    std::shared_ptr<DataPointsChanged> getDataPointsChanged() override;
    // The five editing actions' handlers, then the sub-providers'.
    void getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>& handlers) override;
    double getStartStation() override;
    void visitPropertyList(const std::string& name, PropertyListContainers& containers,
                           std::shared_ptr<IFeaturePropertyProviderVisitor>& visitor) override;
    bool isContainerNameUsed(const std::string& name) override;
    void synchronizeProvider(const std::string& name, PropertyListContainers& containers) override;
    bool isInSyncWithParentProvider() override;
    // Picking one curve of a PI selects the whole PI group.
    void gripSelectionChange(kiv::Dom& gripSelection) override;
    std::vector<std::shared_ptr<IFeaturePropertyProvider>> getSubProviders() override;
    void addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>& provider) override;
    // Tracks a changing radius through its handlers from now on.
    virtual void enableChangingValues();

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> getAlignment() const;
    // "GripLevel", "PIGripLevel", "MarkupGripLevel", "ContextualElementLevel".
    const std::vector<std::string>& getVisibilityContainerNames() const;
    const std::vector<eTypeOfClue>& getClueTypes() const { return clueTypes; }
    const std::vector<MarkupChange>& getMarkupChanges() const { return markupChanges; }

protected:
    // The curve's polyline of 32 segments as (x, y, NaN); empty when it has fewer than two
    // points. The places and the counter are not used here.
    virtual Points getElementPath(const HCurve& curve, unsigned* firstPlace, unsigned* lastPlace,
                                  std::size_t* counter) const;
    virtual eTypeOfStatus getElementStatus(const std::vector<std::string>& changedGuids, HCurve& previous,
                                           HCurve& curve, HCurve& next, double offset, ElementInfoCacher* cacher,
                                           std::map<std::string, eTypeOfStatus>& statuses);
    virtual ElementInfoCacher* getElementInfoCacher() const;
    // Publishes the members of `props` into the list: all of them into a new list (with
    // "ChangingProps" and "ElemType"), only the changed ones into an existing list. False for an
    // empty list pointer.
    virtual bool addOrUpdateSingleProperty(const std::string& elemType, bool isNew, std::shared_ptr<PropertyList>& list,
                                           const kiv::Dom& props, bool trackMarkup);
    virtual bool isChangingPropertyOfInterest(const std::string& name) const;
    virtual kiv::Dom getContinuityConstraint() const;
    virtual bool isBackToBackCurveGripSupported() const;
    virtual double getDefaultTol() const;
    virtual void addOrUpdatePIGrip(const RuxoAlignmentCDG::HPI& pi, PropertyListVectorPtr& lists, bool forceNew);
    virtual bool isEditingEnabledForCurve(const std::string& guid) const;

    CdgInfoList getCrossCdgs() const;
    // Updates the first list of the item's "_elemId", or (none, or `forceNew`) appends a new one.
    void addToPL(const char* elemType, const kiv::Dom& props, PropertyListVectorPtr& lists, bool forceNew);

    std::vector<std::shared_ptr<IFeaturePropertyProvider>> subProviders;
    std::vector<eTypeOfClue> clueTypes;
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment;
    const kiv::LocalCSTransforms* localEditCS = nullptr;
    std::vector<std::string> suppressedKeys;
    bool suppressKeys = false;
    kiv::Dom mouseEventState;
    CdgInfoList crossCdgs;
    bool recordMarkupChanges = false;
    std::vector<MarkupChange> markupChanges;
    bool markupChangesFrozen = false;
    bool changingValuesEnabled = false;
    std::shared_ptr<Journal> journal;

private:
    using ListIterator = PropertyListVector::iterator;

    ListIterator findPropertyListBasedOnGuid(const PropertyListVectorPtr& lists, const std::string& guid);
    bool isMatchGuid(const std::shared_ptr<PropertyList>& list, const std::string& guid) const;
    bool isLiveUpdate() const;
    bool isSuppressedKey(const std::string& name) const;
    // The changing-value rule for a tracked property.
    void setChangingValue(PropertyList& list, kiv::Platform::Properties::Property& property, const kiv::Dom& value);

    void updateAssetPropertyList(const kiv::Dom& changeInfo, std::vector<HCurve>& curves, PropertyListVectorPtr& lists);
    void updateMarkupAndGripPropertyList(const kiv::Dom& changeInfo, std::vector<HCurve>& curves,
                                         PropertyListVectorPtr& markup, PropertyListVectorPtr& markupGrip,
                                         PropertyListVectorPtr& grips);
    void updatePIGripPropertyList(const kiv::Dom& changeInfo, PropertyListVectorPtr& lists);
    void addOrUpdateGripAtElement(int index, std::vector<HCurve>& curves, int count, const Points& points, bool closed,
                                  PropertyListVectorPtr& lists, bool withStartGrip, bool forceNew);
    void publishGrip(const HCurve& before, const HCurve& after, const kiv::Vec<3, double>& point,
                     PropertyListVectorPtr& lists, bool forceNew);

    PassIndexes passIndexes;
    GripSweep gripSweep;
};

} // namespace kiv::DesignGeometry
