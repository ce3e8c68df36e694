/*
 * Publishes the distance and station to the nearest cross alignment for the grips that match the
 * current single selection. The order of calls matters: initializePropertyListContainer creates
 * the published vector and the stock and picks up the grip lists, gripSelectionChange swaps the
 * contents of the two vectors and stores the selected id, and updateContextualElementLayer
 * computes the values and hands them to addToPL. That method prefers a list already published,
 * then one from the stock, then a new one. The update empties the stock once it has run through
 * the grips.
 */
#include "FeaturePropertyProviders/GripCrossDimensioningFeaturePropertySubProvider.h"

#include "FeaturePropertyProviders/ContextualElementData.h"
#include "FeaturePropertyProviders/ProviderHelpers.h"
#include "FeaturePropertyProviders/SelectionInfo.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"

#include <cmath>
#include <limits>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;

namespace {

std::string baseIdOf(const kiv::Dom& id) { return id[Keys::BaseId].asString(); }

} // namespace

kiv::Dom GripCrossDimensionInfo::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    writeDom(dom);
    return dom;
}

void GripCrossDimensionInfo::writeDom(kiv::Dom& out) const {
    out["_elemId"] = elemId;
    out["_prevElemId"] = prevElemId;
    out["_nextElemId"] = nextElemId;
    out["_gripPoint"] = pointToDom(gripPoint);
    // A dimension without points is left out of the object altogether, so a reader has to test
    // whether the member exists.
    if (!xDimensionAtGrip.annoPts.empty()) out["_xDimensionAtGripDom"] = xDimensionAtGrip.toDom();
    if (!xDimensionStationAtGrip.annoPts.empty()) out["_xDimensionStationAtGripDom"] = xDimensionStationAtGrip.toDom();
}

std::shared_ptr<IFeaturePropertyProvider> GripCrossDimensioningFeaturePropertySubProvider::createSubProvider(
    CdgInfoList crossCdgs) {
    return std::make_shared<GripCrossDimensioningFeaturePropertySubProvider>(std::move(crossCdgs));
}

GripCrossDimensioningFeaturePropertySubProvider::GripCrossDimensioningFeaturePropertySubProvider(CdgInfoList crossCdgs)
    : crossCdgs(std::move(crossCdgs)) {}

GripCrossDimensioningFeaturePropertySubProvider::~GripCrossDimensioningFeaturePropertySubProvider() = default;

const std::vector<std::string>& GripCrossDimensioningFeaturePropertySubProvider::getPropertyListContainerNames() const {
    static const std::vector<std::string> names = {Keys::ContextualGripCrossDimensioningLevel};
    return names;
}

bool GripCrossDimensioningFeaturePropertySubProvider::isInSyncWithParentProvider() { return true; }

void GripCrossDimensioningFeaturePropertySubProvider::initializePropertyListContainer(
    PropertyListContainers& containers, bool) {
    recycledLists = std::make_shared<PropertyListVector>();
    crossDimensionLists = std::make_shared<PropertyListVector>();
    containers[Keys::ContextualGripCrossDimensioningLevel] = {eContextualLayer, crossDimensionLists};
    // The GripLevel container must already be in the map at this point. If it is not, gripLists
    // keeps its earlier value, null at first, and with null every update returns at once.
    const auto grips = containers.find(Keys::GripLevel);
    if (grips != containers.end()) gripLists = grips->second.second;
}

void GripCrossDimensioningFeaturePropertySubProvider::gripSelectionChange(kiv::Dom& event) {
    // The contents are swapped, not the pointers, so the vector registered in the container map
    // stays the same object for everyone who holds it.
    if (crossDimensionLists && recycledLists && crossDimensionLists != recycledLists)
        crossDimensionLists->swap(*recycledLists);
    selectedGripIds.clear();
    const kiv::SelectionInfo info(event["ContextMenu_SelectionInfo"]);
    gripSelectionSeen = true;
    // Just a selection of exactly one id is recorded. With none or several, selectedGripIds stays
    // empty, so the next update finds no grip to publish and the stock has no further use.
    if (info.elemIds.size() == 1) {
        elementSelected = info.typeString == "element";
        selectedGripIds.push_back(GetElemIdDom(info.elemIds.front()));
    } else if (recycledLists) {
        recycledLists->clear();
    }
}

bool GripCrossDimensioningFeaturePropertySubProvider::isGuidMatch(const std::string& id,
                                                                 const std::string& listId) const {
    if (id.empty()) return false;
    if (id == listId) return true;
    return elementSelected && isJunctionPart(listId, id);
}

GripCrossDimensionInfo GripCrossDimensioningFeaturePropertySubProvider::crossDimensionOf(const PropertyList& grip) const {
    GripCrossDimensionInfo info;
    const kiv::Dom& id = grip.getPropertyValue("_elemId");
    info.elemId = kiv::Dom::Object();
    info.elemId[Keys::BaseId] = id[Keys::BaseId];
    info.elemId[Keys::SubId] = id[Keys::SubId];
    info.gripPoint = pointFromDom(grip.getPropertyValue("_gripPoint"), kiv::Vec<3, double>(0.0, 0.0, 0.0));
    if (!crossCdgs) return info;
    // Only x and y of the grip enter the search; its height has no influence on which alignment is
    // nearest.
    const CrossProjection best =
        nearestCrossProjection(kiv::Vec<2, double>(info.gripPoint.x(), info.gripPoint.y()), crossCdgs);
    // The distance is tested by itself because it can be known without a valid projection. The
    // station below needs a valid projection and a line that can be extended.
    if (!std::isnan(best.distance)) {
        info.xDimensionAtGrip.value = kiv::Dom(best.distance);
        info.xDimensionAtGrip.annoPts = best.line;
    }
    if (best.valid() && !best.line.empty()) {
        info.xDimensionStationAtGrip.value = kiv::Dom(best.station);
        info.xDimensionStationAtGrip.annoPts = extensionOfDimensionLine(best.line);
    }
    // Points decide validity, not values: a distance with an empty line leaves nothing to draw,
    // and the caller skips such a grip.
    info.valid = !info.xDimensionAtGrip.annoPts.empty() || !info.xDimensionStationAtGrip.annoPts.empty();
    return info;
}

void GripCrossDimensioningFeaturePropertySubProvider::updateContextualElementLayer(const std::vector<kiv::Dom>&,
                                                                                   PropertyListVectorPtr& lists) {
    if (!gripSelectionSeen || !gripLists) return;
    // The ids and the vector pointer are copied so that a callback which changes the selection or
    // replaces the grip lists cannot invalidate the running loops.
    const std::vector<kiv::Dom> selected = selectedGripIds;
    const PropertyListVectorPtr grips = gripLists;
    for (const kiv::Dom& id : selected) {
        const std::string key = baseIdOf(id);
        const PropertyListVector snapshot = *grips;  // publishing runs host callbacks
        for (const auto& grip : snapshot) {
            if (!grip || !isGuidMatch(key, baseIdOf(grip->getPropertyValue("_elemId")))) continue;
            const GripCrossDimensionInfo info = crossDimensionOf(*grip);
            if (info.valid) addToPL("ContextualGripXDimension", info.toDom(), lists);
        }
    }
    // Whatever addToPL did not take back belongs to grips that are no longer published, so the
    // stock's hold on those lists ends here.
    if (recycledLists) recycledLists->clear();
}

void GripCrossDimensioningFeaturePropertySubProvider::addToPL(const char* elemType, const kiv::Dom& value,
                                                              PropertyListVectorPtr& lists) {
    if (!lists) return;
    const std::string id = baseIdOf(value["_elemId"]);
    std::shared_ptr<PropertyList> list;
    for (const auto& candidate : *lists) {
        // With an element selected this match is looser than equality, so a value can update a
        // published list whose junction key merely contains its id.
        if (candidate && isGuidMatch(id, baseIdOf(candidate->getPropertyValue("_elemId")))) {
            list = candidate;
            break;
        }
    }
    // The stock is searched by exact id, even when an element is selected. A list found there goes
    // back into the published vector before its value is written.
    if (!list && recycledLists && !id.empty()) {
        const PropertyListVector stock = *recycledLists;
        for (const auto& candidate : stock) {
            if (!candidate || baseIdOf(candidate->getPropertyValue("_elemId")) != id) continue;
            lists->push_back(candidate);
            list = candidate;
        }
    }
    const bool isNew = !list;
    if (isNew) list = std::make_shared<PropertyList>();
    // A new list is appended after its property was written successfully, so a failed write leaves
    // no empty list in the container.
    if (addOrUpdateSingleProperty(elemType ? elemType : "", isNew, list, value) && isNew) lists->push_back(list);
}

} // namespace kiv::DesignGeometry
