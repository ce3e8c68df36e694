/*
 * Turns a design-geometry definition into property lists, updating lists in place where they exist
 * and appending new ones where they don't. The asset pass writes the area and its label, then
 * walks the elements once to write their markups and grips; the contextual pass writes lists just
 * for the requested elements. Both end in addOrUpdateSingleProperty, which either fills a new list
 * or writes the members that differ. During an asset pass the geometry pointer and the grip index
 * are kept as members and cleared by scope objects at the end. Moved markup points are collected
 * by the first markup pass that finds some, then frozen, and getDataPointsChanged chains them into
 * one run with stations.
 */
#include "FeaturePropertyProviders/DesignGeometryFeaturePropertyProvider_OBSOLETE.h"

#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertyProviders/ProviderHelpers.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Platform/FeatureToggles.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;
using kiv::Platform::Properties::Property;

namespace {

// Serves as the z of the published label and grip points, which are plan points without a height.
// It also presets the centroid coordinates, so that one left unwritten fails the isfinite test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The label offset of open geometries: +0.01, then -0.01, alternately, for the whole process.
std::atomic<bool> labelShiftNegative{false};

// exchange returns the value from before the flip. From the initial false the first call stores
// true and yields 0.01, the second stores false and yields -0.01.
double nextLabelShift() { return labelShiftNegative.exchange(!labelShiftNegative.load()) ? -0.01 : 0.01; }

// The second part of the id comes first in the text: an id with first 7 and second 3 gives "3-7".
// Grip ids are built from these texts, so a change of format would stop existing grips from being
// matched.
std::string textId(const kiv::DesignGeomElement& element) {
    const kiv::DesignGeom::DesignGeomElementID& id = element.getGeomElementId();
    return std::to_string(id.second) + "-" + std::to_string(id.first);
}

// The text of an element-id value as an index key: the two texts of a grip's id, else its JSON.
std::string keyOf(const kiv::Dom& id) {
    std::string key;
    if (elementIdKey(id, key)) return key;
    return id.ToJson();
}

// Position of the first list per "_elemId", for one pass over a vector.
std::unordered_map<std::string, std::size_t> indexByElemId(const PropertyListVector& lists) {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // emplace leaves a key that is already present alone, which is what makes the first of
        // several equal ids win. Null entries are skipped but still count as positions, so the
        // stored index fits the vector itself.
        if (lists[i]) index.emplace(keyOf(lists[i]->getPropertyValue("_elemId")), i);
    }
    return index;
}

} // namespace

DesignGeometryFeaturePropertyProvider_OBSOLETE::DesignGeometryFeaturePropertyProvider_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef> definition, CrossDefinitions crossDefinitions, bool recordMarkupChanges)
    : definition(std::move(definition)), crossDefinitions(std::move(crossDefinitions)),
      recordMarkupChanges(recordMarkupChanges) {}

DesignGeometryFeaturePropertyProvider_OBSOLETE::~DesignGeometryFeaturePropertyProvider_OBSOLETE() = default;

void DesignGeometryFeaturePropertyProvider_OBSOLETE::setJournal(std::shared_ptr<Journal>& given) { journal = given; }

std::shared_ptr<Journal> DesignGeometryFeaturePropertyProvider_OBSOLETE::getJournal() { return journal; }

// Replaces the entries for all four levels, so lists published earlier under these keys are
// dropped and the next pass starts with new ones. A level that is switched off gets a null pointer
// rather than an empty vector, and the update methods take null as "do not publish".
void DesignGeometryFeaturePropertyProvider_OBSOLETE::initializePropertyListContainer(PropertyListContainers& containers,
                                                                                     bool withGrips) {
    const auto fresh = [] { return std::make_shared<PropertyListVector>(); };
    const bool markup =
        kiv::FeatureToggles::instance().isEnabled(kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), 0);
    containers[Keys::AssetLevel] = {eAssetLayer, fresh()};
    // Without this vector updateMarkupPropertyList returns at once, and as the grips are written
    // in that same loop, they stay unpublished too, even if withGrips is set.
    containers[Keys::MarkupLevel] = {eAssetLayer, markup ? fresh() : PropertyListVectorPtr()};
    containers[Keys::GripLevel] = {eAssetLayer, withGrips ? fresh() : PropertyListVectorPtr()};
    containers[Keys::ContextualElementLevel] = {eContextualLayer, fresh()};
}

// Writes the members of value into one list. A new list takes every member plus "ElemType"; an
// existing one is compared member by member, so unchanged properties are normally not set again.
// Members of the list that value lacks are left as they are. A null list counts as done and
// returns true.
bool DesignGeometryFeaturePropertyProvider_OBSOLETE::addOrUpdateSingleProperty(const std::string& elemType, bool isNew,
                                                                               std::shared_ptr<PropertyList>& list,
                                                                               const kiv::Dom& value, bool recordFlag) {
    if (!list) return true;
    // Held: a host callback run by a write may drop the caller's pointer.
    const std::shared_ptr<PropertyList> target = list;
    if (isNew) {
        DG_JOURNAL_ENTRY(journal, "Add Property - " + elemType, value);
        for (const auto& [name, member] : value.objects()) target->addProperty(name, member, 3, nullptr);
        target->addProperty("ElemType", kiv::Dom(elemType), 3, nullptr);
        return true;
    }
    bool dataPointsSeen = false;
    for (const auto& [name, member] : value.objects()) {
        // A property the list does not have yet is added and not recorded as a markup change,
        // since there is no earlier value to compare with.
        const std::shared_ptr<Property> property = target->getProperty(name);
        if (!property) {
            DG_JOURNAL_ENTRY(journal, "Update Property (Add) - " + elemType, value);
            target->addProperty(name, member, 3, nullptr);
            continue;
        }
        // Equal values are skipped until a changed "_dataPoints" has been written. From then on
        // the members that follow in this call are set even when equal, so the order of the
        // members in value matters.
        if (!dataPointsSeen && isSamePropertyValue(property->getValue(), member)) continue;
        DG_JOURNAL_ENTRY(journal, "Property update : ", kiv::Dom(name));
        if (name == "_dataPoints") dataPointsSeen = true;
        // Only the markup pass sets recordFlag. The list also needs an "_elemId", and nothing more
        // is recorded once the changes are frozen.
        if (name == "_markupDataPoints" && recordFlag && recordMarkupChanges && !markupChangesFrozen &&
            target->getProperty("_elemId")) {
            // This has to run before setValue, while the property still holds the old points.
            markupChanges.push_back(markupChangeOf(*target, *property));
        }
        property->setValue(member);
    }
    return true;
}

// The orientation flag handed to the element and markup records. An area of exactly 0 counts as
// not positive, as does a missing definition or geometry.
bool DesignGeometryFeaturePropertyProvider_OBSOLETE::areaFlag() const {
    if (assetPassGeometry) return assetPassGeometry->PolygonSignedArea(0) > 0;
    const std::shared_ptr<kiv::GeometryBuffer> buffer = definition ? definition->geometry() : nullptr;
    return buffer && buffer->PolygonSignedArea(0) > 0;
}

// Writes "Area" into the first asset list and then passes the elements on to the markup pass. The
// containers must have been set up before, as a null asset vector ends the call.
void DesignGeometryFeaturePropertyProvider_OBSOLETE::updateAssetLayer(const kiv::Dom&,
                                                                      PropertyListContainers& containers) {
    const PropertyListVectorPtr assets = containers[Keys::AssetLevel].second;
    if (!assets || !definition) return;
    PropertyListVectorPtr markup = containers[Keys::MarkupLevel].second;
    PropertyListVectorPtr grips = containers[Keys::GripLevel].second;
    // Read before the vector is padded to two lists, because afterwards the size no longer tells a
    // first pass from a later one.
    const bool isNew = assets->size() < 2;
    while (assets->size() < 2) assets->push_back(std::make_shared<PropertyList>());

    kiv::Dom value = kiv::Dom::Object();
    value["_area"] = definition->getArea2D();
    const std::shared_ptr<kiv::GeometryBuffer> geometry = definition->geometry();
    if (!geometry) return;
    Point3 label(kNaN, kNaN, kNaN);
    bool placed = false;
    if (definition->isClosedGeometry()) {
        double x = kNaN, y = kNaN, z = kNaN;
        // The centroid is used only for closed geometry and only if x and y are finite; z is
        // ignored. Otherwise the label falls back to the middle of the bounding box.
        placed = geometry->Centroid(kiv::GeometryBuffer::AreaCentroid, x, y, z) && std::isfinite(x) && std::isfinite(y);
        if (placed) label = Point3(x, y, kNaN);
    }
    if (!placed) {
        const kiv::BBox<2, double> box = geometry->GetBBox2d();
        // Only x is shifted. A box from (0, 0) to (10, 4) puts the label at (5.01, 2) or (4.99,
        // 2), depending on whose turn it is in the process-wide alternation.
        label = Point3((box.lower.x() + box.upper.x()) * 0.5 + nextLabelShift(), (box.lower.y() + box.upper.y()) * 0.5,
                       kNaN);
    }
    value["_dataPoints"] = pointsToDom({label});
    addOrUpdateSingleProperty("Area", isNew, (*assets)[0], value, false);

    Elements elements;
    definition->getDesignGeomElements(elements);
    // Resets the member on every way out, exceptions included. The scope object is declared after
    // the shared pointer geometry and so is destroyed before it, which means the raw pointer never
    // outlives the buffer it refers to.
    struct GeometryScope {
        const kiv::GeometryBuffer*& held;
        ~GeometryScope() { held = nullptr; }
    } scope{assetPassGeometry};
    assetPassGeometry = geometry.get();
    updateMarkupPropertyList(elements, markup, grips);
}

// Matches markups to elements by position, not by id: list i belongs to element i. Grips are
// written in the same loop but are found by their id. An empty element vector changes nothing, so
// existing markups stay.
void DesignGeometryFeaturePropertyProvider_OBSOLETE::updateMarkupPropertyList(const Elements& elements,
                                                                              PropertyListVectorPtr& markupLists,
                                                                              PropertyListVectorPtr& grips) {
    if (elements.empty() || !markupLists) return;
    // A copy of the shared pointer, which keeps the vector alive through the loop even if a write
    // causes the caller's pointer to be reset.
    const PropertyListVectorPtr markup = markupLists;
    struct PassScope {
        DesignGeometryFeaturePropertyProvider_OBSOLETE& owner;
        // The index starts empty for each pass, so the first grip builds it and the later ones
        // reuse it. The destructor clears it again, so no pointer to an old grip vector is left to
        // be compared with a later one.
        explicit PassScope(DesignGeometryFeaturePropertyProvider_OBSOLETE& o) : owner(o) {
            owner.inMarkupPass = true;
            owner.gripIndex = GripIndex();
        }
        ~PassScope() {
            owner.inMarkupPass = false;
            owner.gripIndex = GripIndex();
        }
    } scope(*this);
    const bool orientation = areaFlag();
    const std::size_t oldCount = markup->size();
    const std::size_t count = elements.size();
    // Drops the surplus lists at the end when there are fewer elements than before. With 5 lists
    // and 3 elements, lists 0 to 2 are updated and none is new.
    if (oldCount > count) markup->resize(count);
    const kiv::Vec<2, double> gap = elements.back()->endPoint() - elements.front()->startPoint();
    // The limit applies to the squared length, so ends up to 1e-4 apart count as joined: a gap of
    // 0.00005 gives 2.5e-9 and is closed, one of 0.001 gives 1e-6 and is open. A single element is
    // never closed, even if it ends where it starts.
    const bool closed = count >= 2 && gap.lengthSquared() <= 1e-8;
    double offset = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // The status question takes the caller's element as the interface hands it.
        std::unique_ptr<kiv::DesignGeomElement>& element = const_cast<std::unique_ptr<kiv::DesignGeomElement>&>(elements[i]);
        if (!element) continue;
        if (grips) addOrUpdateGripAtElement(i, elements, count, closed, grips);
        const bool isNew = i >= oldCount;
        std::shared_ptr<PropertyList> target = isNew ? std::make_shared<PropertyList>() : (*markup)[i];
        // offset is the summed length of the elements before this one: for lengths 10 and 5 the
        // calls get 0 and then 10. The method is virtual, so an override can derive a status from
        // it; the one here ignores both arguments.
        const eTypeOfStatus status = getElementStatus(element, offset);
        const ObsoleteMarkupInfo record(*element, orientation, status);
        const char* name = nullptr;
        switch (element->getDesignGeomElemType()) {
        case kiv::DesignGeom::eDesignGeomElemLine: name = "Line_Markup"; break;
        case kiv::DesignGeom::eDesignGeomElemArc: name = "Arc_Markup"; break;
        case kiv::DesignGeom::eDesignGeomElemSpiral: name = "Spiral_Markup"; break;
        default: break;
        }
        if (name) addOrUpdateSingleProperty(name, isNew, target, record.toDom(), true);
        // A new list is appended even when the element type has no markup name and nothing was
        // written. This keeps list i and element i at the same position for the next pass.
        if (isNew) markup->push_back(target);
        offset += element->length();
    }
    // The first pass that recorded something closes the record, and nothing in this class reopens
    // it. Freezing waits until after the loop so that all the elements moved by that one edit are
    // included.
    if (!markupChangesFrozen && !markupChanges.empty()) markupChangesFrozen = true;
}

// A grip is identified by the pair of elements it joins, with "First" and "End" taking the place
// of a missing neighbour. Moving the geometry therefore updates the same grip, while a new
// neighbour makes a new one.
void DesignGeometryFeaturePropertyProvider_OBSOLETE::publishGrip(const kiv::DesignGeomElement* before,
                                                                 const kiv::DesignGeomElement* after,
                                                                 PropertyListVectorPtr& grips) {
    GripAtElementInfo grip;
    grip.prevElemId = before ? textId(*before) : "First";
    grip.nextElemId = after ? textId(*after) : "End";
    grip.elemId = kiv::Dom::Object();
    grip.elemId[Keys::BaseId] = grip.prevElemId;
    grip.elemId[Keys::SubId] = grip.nextElemId;
    kiv::Vec<2, double> point;
    // The end of the preceding element is preferred. The start of the following one is used if
    // there is no preceding element, or if that one is invalid and a following one exists.
    if (before && (before->isValid() || !after)) point = before->endPoint();
    else if (after) point = after->startPoint();
    grip.gripPoint = Point3(point.x(), point.y(), kNaN);

    // A pass finds its grips through an index of the vector; a call outside one indexes afresh.
    const std::string key = keyOf(grip.elemId);
    // Within a pass the index is rebuilt only when the grip vector is a different one. Outside a
    // pass it is rebuilt on each call, as the vector may have changed in between.
    if (!inMarkupPass || gripIndex.lists != grips.get()) {
        gripIndex.positions = indexByElemId(*grips);
        gripIndex.lists = grips.get();
    }
    const auto found = gripIndex.positions.find(key);
    // The position found is checked again for range, null and the id itself, because the vector
    // can change after the index was built. A stale entry then leads to a new list instead of
    // overwriting another grip.
    const bool isNew = found == gripIndex.positions.end() || found->second >= grips->size() ||
                       !(*grips)[found->second] || (*grips)[found->second]->getPropertyValue("_elemId") != grip.elemId;
    std::shared_ptr<PropertyList> target = isNew ? std::make_shared<PropertyList>() : (*grips)[found->second];
    addOrUpdateSingleProperty("Grip", isNew, target, grip.toDom(), false);
    if (!isNew) return;
    grips->push_back(target);
    // Assigned rather than emplaced, so that a stale entry under this key now points to the list
    // just appended.
    gripIndex.positions[key] = grips->size() - 1;
}

// Each index publishes the joint after its element, and index 0 of open geometry publishes the
// open start as well. Three open elements give First-0, 0-1, 1-2 and 2-End; three closed ones give
// 0-1, 1-2 and 2-0. Calling it once for each index thus covers every joint once.
void DesignGeometryFeaturePropertyProvider_OBSOLETE::addOrUpdateGripAtElement(std::size_t index,
                                                                              const Elements& elements,
                                                                              std::size_t count, bool closed,
                                                                              PropertyListVectorPtr& grips) {
    if (!grips || count == 0 || index >= count || count > elements.size()) return;
    const auto at = [&](std::size_t i) { return elements[i].get(); };
    if (closed) {
        if (index == 0) publishGrip(at(0), at(1), grips);
        else if (index == count - 1) publishGrip(at(count - 1), at(0), grips);
        else publishGrip(at(index), at(index + 1), grips);
        return;
    }
    if (index > 0) {
        if (index == count - 1) publishGrip(at(index), nullptr, grips);
        else publishGrip(at(index), at(index + 1), grips);
        return;
    }
    publishGrip(nullptr, at(0), grips);
    // A lone element has both open ends, so this one call publishes First-0 and 0-End.
    if (count >= 2) publishGrip(at(0), at(1), grips);
    else publishGrip(at(0), nullptr, grips);
}

// Publishes lists for the elements whose ids were asked for, in the order of the geometry and not
// of the request. Ids that match no element are ignored. Lists of elements no longer asked for are
// not removed here, apart from those cut off when the vector is longer than the element count.
void DesignGeometryFeaturePropertyProvider_OBSOLETE::updateContextualElementLayer(const std::vector<kiv::Dom>& elementIds,
                                                                                  PropertyListVectorPtr& given) {
    if (!given || !definition) return;
    const PropertyListVectorPtr lists = given;
    Elements elements;
    if (!definition->getDesignGeomElements(elements) || elements.empty()) return;
    const bool orientation = areaFlag();
    const std::size_t count = elements.size();
    if (lists->size() > count) lists->resize(count);
    std::unordered_set<std::string> wanted;
    for (const kiv::Dom& id : elementIds) wanted.insert(keyOf(id));
    // Built after the resize, so its positions are within range. From here on lists are only
    // appended, and these are entered as well.
    std::unordered_map<std::string, std::size_t> existing = indexByElemId(*lists);
    const kiv::LocalCSTransforms* localEditCS = definition->getLocalEditCS();
    for (std::size_t i = 0; i < count; ++i) {
        const kiv::DesignGeomElement& element = *elements[i];
        const kiv::Dom id = GetElemIdDom(element.getGeomElementId());
        const std::string key = keyOf(id);
        if (!wanted.count(key)) continue;
        // Neighbours wrap around whether or not the geometry is closed. Of 4 elements, element 0
        // has element 3 as its previous one and element 3 has element 0 as its next; a single
        // element is its own neighbour on both sides.
        const kiv::DesignGeomElement& previous = *elements[i > 0 ? i - 1 : count - 1];
        const kiv::DesignGeomElement& next = *elements[i + 1 < count ? i + 1 : 0];
        const auto found = existing.find(key);
        const bool isNew = found == existing.end() || found->second >= lists->size() || !(*lists)[found->second] ||
                           (*lists)[found->second]->getPropertyValue("_elemId") != id;
        std::shared_ptr<PropertyList> target = isNew ? std::make_shared<PropertyList>() : (*lists)[found->second];
        bool published = true;
        switch (element.getDesignGeomElemType()) {
        case kiv::DesignGeom::eDesignGeomElemLine: {
            const ObsoleteElementInfo record(element, localEditCS, orientation, crossDefinitions, previous, next);
            addOrUpdateSingleProperty("Line", isNew, target, record.toDom(), false);
            break;
        }
        case kiv::DesignGeom::eDesignGeomElemArc: {
            const ObsoleteArcElementInfo record(element, localEditCS, orientation, crossDefinitions, previous, next);
            addOrUpdateSingleProperty("Arc", isNew, target, record.toDom(), false);
            break;
        }
        case kiv::DesignGeom::eDesignGeomElemSpiral: {
            const ObsoleteSpiralElementInfo record(element, localEditCS, orientation, crossDefinitions, previous, next);
            std::string name = "<Spiral>";
            // The name shows on which sides an arc adjoins: "C<Spiral>C" between two arcs,
            // "<Spiral>C" between a line and an arc, "<Spiral>" with none.
            if (previous.getDesignGeomElemType() == kiv::DesignGeom::eDesignGeomElemArc) name = "C" + name;
            if (next.getDesignGeomElemType() == kiv::DesignGeom::eDesignGeomElemArc) name += "C";
            addOrUpdateSingleProperty(name, isNew, target, record.toDom(), false);
            break;
        }
        // Unlike in the markup pass, an element of another type adds no empty list, since lists
        // are found by id here and need no fixed position.
        default: published = false; break;
        }
        if (isNew && published) {
            lists->push_back(target);
            existing.emplace(key, lists->size() - 1);
        }
    }
}

// Returns the chained points and three stations: the start, the start plus the chained length, and
// the station at the last point. It leaves the recorded changes in place, so it can be called
// repeatedly. With fewer than two points the stations stay 0.
std::shared_ptr<DataPointsChanged> DesignGeometryFeaturePropertyProvider_OBSOLETE::getDataPointsChanged() {
    auto result = std::make_shared<DataPointsChanged>(Points3(), 0.0, 0.0, 0.0);
    // A reference into the result, so assigning the chain below fills the returned tuple directly.
    Points3& points = std::get<0>(*result);
    double lengths = 0.0;
    // In plan: markup points carry no height (z NaN), so a 3-D distance would never chain.
    points = chainMarkupChanges(
        markupChanges,
        [](const Point3& last, const Point3& first) {
            // A squared distance again: points up to 1e-3 apart in plan are taken as the same
            // joint.
            return kiv::Vec<2, double>(last.x() - first.x(), last.y() - first.y()).lengthSquared() <= 1e-6;
        },
        lengths);
    if (points.size() > 1 && definition) {
        // The station of a point on the geometry (within 1e-4 of it), else the fallback.
        const auto stationOf = [&](const Point3& point, double fallback) {
            double station = 0.0, offset = 0.0;
            if (definition->getStationOffset(kiv::Vec<2, double>(point.x(), point.y()), station, offset, true, 1e-4) &&
                std::abs(offset) <= 1e-4)
                return station;
            return fallback;
        };
        const double start = stationOf(points.front(), definition->getStartStation());
        std::get<1>(*result) = start;
        // With a start station of 100 and 25 of chained length this is 125. The third value is
        // looked up on the geometry instead, so the two can differ.
        std::get<2>(*result) = start + lengths;
        std::get<3>(*result) = stationOf(points.back(), definition->getEndStation());
    }
    DG_JOURNAL_ENTRY(journal, "Data Points Changed - ", pointsToDom(points));
    return result;
}

void DesignGeometryFeaturePropertyProvider_OBSOLETE::setMouseEventState(const kiv::Dom&) {}

const kiv::LocalCSTransforms* DesignGeometryFeaturePropertyProvider_OBSOLETE::getLocalEditCS() {
    return definition ? definition->getLocalEditCS() : nullptr;
}

// Reports status value 0 for every element.
eTypeOfStatus DesignGeometryFeaturePropertyProvider_OBSOLETE::getElementStatus(std::unique_ptr<kiv::DesignGeomElement>&,
                                                                               double) {
    return eTypeOfStatus(0);
}

void DesignGeometryFeaturePropertyProvider_OBSOLETE::getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>&) {}

double DesignGeometryFeaturePropertyProvider_OBSOLETE::getStartStation() {
    return definition ? definition->getStartStation() : 0.0;
}

// This and the remaining overrides complete the interface with fixed answers or empty bodies: no
// container name is claimed, the provider counts as in sync, and a sub-provider passed in is not
// kept, so getSubProviders stays empty.
void DesignGeometryFeaturePropertyProvider_OBSOLETE::visitPropertyList(const std::string&, PropertyListContainers&,
                                                                       std::shared_ptr<IFeaturePropertyProviderVisitor>&) {}

bool DesignGeometryFeaturePropertyProvider_OBSOLETE::isContainerNameUsed(const std::string&) { return false; }

void DesignGeometryFeaturePropertyProvider_OBSOLETE::synchronizeProvider(const std::string&, PropertyListContainers&) {}

bool DesignGeometryFeaturePropertyProvider_OBSOLETE::isInSyncWithParentProvider() { return true; }

void DesignGeometryFeaturePropertyProvider_OBSOLETE::gripSelectionChange(kiv::Dom&) {}

std::vector<std::shared_ptr<IFeaturePropertyProvider>> DesignGeometryFeaturePropertyProvider_OBSOLETE::getSubProviders() {
    return {};
}

void DesignGeometryFeaturePropertyProvider_OBSOLETE::addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>&) {}

} // namespace kiv::DesignGeometry
