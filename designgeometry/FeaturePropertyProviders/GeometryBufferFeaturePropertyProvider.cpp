/*
 * Turns a host geometry buffer into property lists in two passes that must run in order. The asset
 * pass measures a corner-smoothed copy, places the centroid marker, then writes one grip list per
 * vertex and remembers the grip vector. The contextual pass needs that vector: it adds, updates or
 * removes the length lists of segments and switches the angles at the vertices on or off. Both
 * passes number items with the same walk over the contours, which is what ties a selected id to
 * its list. Values are copied from prepared forms and go through addOrUpdateSingleProperty, which
 * writes only what is needed.
 */
#include "FeaturePropertyProviders/GeometryBufferFeaturePropertyProvider.h"

#include "FeaturePropertyProviders/AngleAnnoData.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace kiv::DesignGeometry {

namespace {

using Point3 = kiv::Vec<3, double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSmoothingStep = 3.0;
constexpr int kScratchSize = 16;

// Segment k runs from point j - 1 to point j, and vertex k is point j itself, so both share the
// number k and only the sub-id tells them apart.
constexpr std::int64_t kSegmentSubId = 0;
constexpr std::int64_t kVertexSubId = 1;

kiv::Dom itemId(std::int64_t k, std::int64_t subId) {
    kiv::Dom id = kiv::Dom::Object();
    id[FeaturePropertyKeys::BaseId] = static_cast<long long>(k);
    id[FeaturePropertyKeys::SubId] = static_cast<long long>(subId);
    return id;
}

// The number k of an id of this provider's form {"BaseId": k, "SubId": subId}, both integers and
// nothing else (what Dom equality with the provider's own ids comes to); -1 for any other value.
std::int64_t itemNumber(const kiv::Dom& id, std::int64_t subId) {
    if (!id.isObject() || id.size() != 2) return -1;
    const kiv::Dom& base = id[FeaturePropertyKeys::BaseId];
    const kiv::Dom& sub = id[FeaturePropertyKeys::SubId];
    if (!base.isInt() || !sub.isInt() || sub.asInt(-1) != subId) return -1;
    return base.asInt(-1);
}

// The height is left out on purpose: points of a 2D buffer carry NaN as z and must still count as
// usable.
bool isPlanFinite(const Point3& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

// The Dom forms this provider publishes, built once per pass and copied for each item: a copy
// allocates every array and object at its size, where building one member by member grows each.
struct ValueForms {
    ValueForms() {
        AngleAnnoData angle;
        angle.anglePts.assign(3, Point3());
        // The vertex pass overwrites the points, the visibility and the number in its copy but not
        // this value, so the published "_value" stays NaN.
        angle.value = kNaN;
        vertex = kiv::Dom::Object();
        vertex["_angle"] = angle.toDom();
        vertex["_dataPoints"] = pointsToDom(angle.anglePts);
        vertex["_elemId"] = itemId(0, kVertexSubId);
        bareVertex = kiv::Dom::Object();
        bareVertex["_elemId"] = itemId(0, kVertexSubId);
        segment = kiv::Dom::Object();
        segment["_length"] = 0.0;
        segment["_elemId"] = itemId(0, kSegmentSubId);
        segment["_dataPoints"] = pointsToDom({Point3(), Point3()});
    }
    kiv::Dom vertex;      // {"_angle": {"_anglePts", "_value", "_visible"}, "_dataPoints", "_elemId"}
    kiv::Dom bareVertex;  // {"_elemId"}
    kiv::Dom segment;     // {"_length", "_elemId", "_dataPoints"}
};

// Writes in place, so the slot must already be an array of three, as the ones in ValueForms are.
void setPoint(kiv::Dom& slot, const Point3& point) {
    slot[0] = point.x();
    slot[1] = point.y();
    slot[2] = point.z();
}

// Whether an "_angle" value has exactly the form this provider writes, so that reading it as an
// annotation and writing it back changes nothing but "_visible".
bool isOwnAngleForm(const kiv::Dom& angle) {
    if (!angle.isObject() || angle.size() != 3) return false;
    const auto members = angle.objects();
    // The order of the members is part of the form, so the same three in another order do not
    // match and are rewritten by the contextual pass.
    if (members[0].first != "_anglePts" || members[1].first != "_value" || members[2].first != "_visible") return false;
    if (!members[1].second.isDouble() || !members[2].second.isBool() || !members[0].second.isArray()) return false;
    for (const kiv::Dom& point : members[0].second.array()) {
        if (!point.isArray() || point.size() != 3) return false;
        for (const kiv::Dom& coordinate : point.array())
            if (!coordinate.isDouble()) return false;
    }
    return true;
}

// The point is its index in the whole buffer, not k and not a position within the contour: point 5
// in contour 1 gives "Vertex_Grip1_5".
std::string itemType(const char* kind, int contour, std::int64_t point) {
    return std::string(kind) + std::to_string(contour) + "_" + std::to_string(point);
}

// Calls visit(contour, first, last, j, k) for every point j of every contour whose bounds lie
// within the points (first <= last < point_count), but each contour's first; k counts the calls.
// Returns the count.
template <typename Visit>
std::int64_t walkVertices(const kiv::GeometryBuffer& buffer, Visit&& visit) {
    // With contours over points 0 to 3 and 4 to 6, the calls are j = 1, 2, 3 with k = 0, 1, 2,
    // then j = 5, 6 with k = 3, 4, and the result is 5. Both update passes depend on getting the
    // same k for the same point.
    const std::int64_t points = buffer.point_count();
    std::int64_t k = 0;
    const int contours = buffer.cntr_count();
    for (int c = 0; c < contours; ++c) {
        const std::int64_t first = buffer.contour_start_point(c);
        const std::int64_t last = buffer.contour_end_point(c);
        // A contour passed over here does not advance k, so the numbers stay without gaps. A
        // contour of a single point passes the test but makes no call.
        if (first < 0 || last < first || last >= points) continue;
        for (std::int64_t j = first + 1; j <= last; ++j, ++k) visit(c, first, last, j, k);
    }
    return k;
}

} // namespace

// The buffer is shared with the caller, while the coordinate system is a plain pointer that is not
// owned here and must outlive its use through getLocalEditCS.
GeometryBufferFeaturePropertyProvider::GeometryBufferFeaturePropertyProvider(
    std::shared_ptr<kiv::GeometryBuffer>& geometry, kiv::GeometryBuffer::CornerCurveType cornerType,
    double parameter, const kiv::LocalCSTransforms* system)
    : buffer(geometry), cornerCurveType(cornerType), cornerParameter(parameter), localEditCS(system) {}

GeometryBufferFeaturePropertyProvider::~GeometryBufferFeaturePropertyProvider() = default;

void GeometryBufferFeaturePropertyProvider::setJournal(std::shared_ptr<Journal>& given) { journal = given; }

std::shared_ptr<Journal> GeometryBufferFeaturePropertyProvider::getJournal() { return journal; }

void GeometryBufferFeaturePropertyProvider::setMouseEventState(const kiv::Dom&) {}

const kiv::LocalCSTransforms* GeometryBufferFeaturePropertyProvider::getLocalEditCS() { return localEditCS; }

eTypeOfStatus GeometryBufferFeaturePropertyProvider::getElementStatus(std::unique_ptr<kiv::DesignGeomElement>&,
                                                                      double) {
    return eTypeOfStatus(0);
}

std::shared_ptr<DataPointsChanged> GeometryBufferFeaturePropertyProvider::getDataPointsChanged() {
    return std::make_shared<DataPointsChanged>(dataPoints, 0.0, 0.0, 0.0);
}

void GeometryBufferFeaturePropertyProvider::getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>&) {}

double GeometryBufferFeaturePropertyProvider::getStartStation() { return 0.0; }

void GeometryBufferFeaturePropertyProvider::visitPropertyList(const std::string&, PropertyListContainers&,
                                                              std::shared_ptr<IFeaturePropertyProviderVisitor>&) {}

bool GeometryBufferFeaturePropertyProvider::isContainerNameUsed(const std::string&) { return false; }

// Does nothing: the containers are refreshed through updateAssetLayer and
// updateContextualElementLayer only.
void GeometryBufferFeaturePropertyProvider::synchronizeProvider(const std::string&, PropertyListContainers&) {}

bool GeometryBufferFeaturePropertyProvider::isInSyncWithParentProvider() { return true; }

void GeometryBufferFeaturePropertyProvider::gripSelectionChange(kiv::Dom&) {}

std::vector<std::shared_ptr<IFeaturePropertyProvider>> GeometryBufferFeaturePropertyProvider::getSubProviders() {
    return {};
}

void GeometryBufferFeaturePropertyProvider::addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>&) {}

bool GeometryBufferFeaturePropertyProvider::isPolygonKind() const {
    const int type = buffer ? buffer->geom_type() : 0;
    return type == kiv::GeometryBuffer::Polygon || type == kiv::GeometryBuffer::MultiPolygon;
}

bool GeometryBufferFeaturePropertyProvider::isLineKind() const {
    const int type = buffer ? buffer->geom_type() : 0;
    return type == kiv::GeometryBuffer::LineString || type == kiv::GeometryBuffer::MultiLineString;
}

// Reads the buffer without a null test, so callers check it first, as both measures do.
kiv::GeometryBuffer GeometryBufferFeaturePropertyProvider::smoothedCopy() const {
    kiv::GeometryBuffer scratch(kScratchSize, kiv::GeometryBuffer::Dimensionality2D, false);
    kiv::GeometryBuffer::SmoothPolygon(scratch, *buffer, cornerCurveType, cornerParameter, kSmoothingStep);
    return scratch;
}

double GeometryBufferFeaturePropertyProvider::calcLength() const {
    if (!buffer) return 0.0;
    const kiv::GeometryBuffer scratch = smoothedCopy();
    double length = 0.0;
    for (int i = 0; i < scratch.cntr_count(); ++i) length += scratch.PolylineLength(i);
    return length;
}

bool GeometryBufferFeaturePropertyProvider::calcPolygonArea(double& area) const {
    area = 0.0;
    if (!buffer) return false;
    // A closed triangle already takes four points, because its closing point repeats the first.
    if (isPolygonKind() && buffer->point_count() > 3) {
        const kiv::GeometryBuffer scratch = smoothedCopy();
        const std::int64_t contours = buffer->cntr_count();
        // The geometry sizes come from the original buffer but the areas from the copy, and they
        // are matched by contour index. If smoothing changed the number of contours, the indexes
        // would no longer agree, so the area stays 0.
        if (scratch.cntr_count() == contours) {
            double sum = 0.0;
            std::int64_t c = 0;
            bool fits = true;
            for (int g = 0; g < buffer->geom_count() && fits; ++g) {
                const std::int64_t n = buffer->geom_size(g);
                // Geometry sizes that run past the contours say nothing trustworthy.
                if (n < 0 || c + n > contours) {
                    fits = false;
                    break;
                }
                for (std::int64_t j = c; j < c + n; ++j) {
                    const double a = scratch.PolygonArea(static_cast<int>(j));
                    // The first contour of each geometry is its outline and the others are holes.
                    // Sizes {2, 1} with contour areas 100, 20 and 50 give 100 - 20 + 50 = 130.
                    sum += j == c ? a : -a;
                }
                c += n;
            }
            // The sum is handed over only if all sizes fitted, so a partial sum never gets out.
            if (fits) area = sum;
        }
    }
    return area > 0;
}

void GeometryBufferFeaturePropertyProvider::initializePropertyListContainer(PropertyListContainers& containers,
                                                                            bool withGrips) {
    containers[FeaturePropertyKeys::AssetLevel] = {eAssetLayer, std::make_shared<PropertyListVector>()};
    // The entry exists even without grips, but its vector is null. That null pointer makes the
    // grip pass return at once and, once kept in gripLists, the contextual pass too.
    containers[FeaturePropertyKeys::GripLevel] = {
        eAssetLayer, withGrips ? std::make_shared<PropertyListVector>() : PropertyListVectorPtr()};
    containers[FeaturePropertyKeys::ContextualElementLevel] = {eContextualLayer,
                                                               std::make_shared<PropertyListVector>()};
}

void GeometryBufferFeaturePropertyProvider::updateAssetLayer(const kiv::Dom&, PropertyListContainers& containers) {
    if (!buffer) return;
    const PropertyListVectorPtr assets = containers[FeaturePropertyKeys::AssetLevel].second;
    if (!assets) return;
    // A null pointer in the first slot counts as no list, and is replaced in that slot so that the
    // marker's list stays at the front.
    bool isNew = assets->empty() || !assets->front();
    if (isNew) {
        if (assets->empty()) assets->push_back(std::make_shared<PropertyList>());
        else assets->front() = std::make_shared<PropertyList>();
    }

    // Stays Null until a measure is stored, and the test below uses that: a polygon without a
    // positive area, or a buffer that is neither polygon nor line, leaves the marker alone.
    kiv::Dom value;
    const bool polygon = isPolygonKind();
    if (polygon) {
        double area = 0.0;
        if (calcPolygonArea(area)) value["_area"] = area;
    } else if (isLineKind()) {
        value["_totalLength"] = calcLength();
    }
    if (!value.isNull()) {
        // Starting from NaN means that a centroid that is not computed fails the finite test below
        // and falls back to the centre of the box.
        double x = kNaN, y = kNaN;
        buffer->Centroid(polygon ? kiv::GeometryBuffer::AreaCentroid : kiv::GeometryBuffer::LineCentroid, &x, &y,
                         nullptr, false);
        kiv::Vec<2, double> centroid(x, y);
        if (!centroid.isFinite()) {
            const kiv::BBox<2, double> box = buffer->GetBBox2d();
            centroid = (box.lower + box.upper) * 0.5;
            // The sign flips on each fallback, so repeated passes over an unchanged box with its
            // centre at x = 5 place the marker at 5.01, then 4.99, then 5.01 again.
            centroid.x() += centroidNudge;
            centroidNudge = -centroidNudge;
        }
        // A buffer without one finite point has no place for the marker.
        if (centroid.isFinite()) {
            value["_dataPoints"] = pointsToDom({Point3(centroid.x(), centroid.y(), kNaN)});
            std::shared_ptr<PropertyList> first = assets->front();
            addOrUpdateSingleProperty("Centroid", isNew, first, std::move(value));
        }
    }

    PropertyListVectorPtr markup = containers[FeaturePropertyKeys::MarkupLevel].second;
    // Kept for the contextual pass, which receives only its own vector. Until this line has run,
    // or after it stored null, that pass does nothing.
    gripLists = containers[FeaturePropertyKeys::GripLevel].second;
    updateMarkupPropertyList(markup, gripLists);
}

void GeometryBufferFeaturePropertyProvider::updateMarkupPropertyList(PropertyListVectorPtr&,
                                                                     PropertyListVectorPtr& grips) {
    if (!buffer || !grips) return;
    // Held: a host callback run by a write may drop the caller's pointer.
    const PropertyListVectorPtr lists = grips;
    // The size before the walk: vertices numbered from here on get new lists.
    const std::size_t known = lists->size();
    const bool polygon = isPolygonKind();
    const bool threeD = buffer->Is3D();
    const ValueForms forms;
    auto pointAt = [&](std::int64_t index) {
        Point3 point = buffer->GetPoint(static_cast<int>(index));
        // NaN marks a height that the buffer does not have, where 0 would look like a real one.
        if (!threeD) point.z() = kNaN;
        return point;
    };
    const std::int64_t vertices = walkVertices(*buffer, [&](int c, std::int64_t first, std::int64_t last,
                                                            std::int64_t j, std::int64_t k) {
        const Point3 previous = pointAt(j - 1);
        const Point3 current = pointAt(j);
        // An empty slot within the known size is treated like a missing list and filled in place
        // further down.
        const bool isNew = static_cast<std::size_t>(k) >= known || !(*lists)[static_cast<std::size_t>(k)];
        std::shared_ptr<PropertyList> list = isNew ? std::make_shared<PropertyList>()
                                                   : (*lists)[static_cast<std::size_t>(k)];
        // The angle's "_visible" as the annotation record reads it (false when Null or absent).
        const bool visible = !isNew && list->getPropertyValue("_angle")["_visible"].asBool(false);
        // A polygon's closing point repeats its first.
        const std::int64_t size = polygon ? last - first : last - first + 1;
        Point3 following(kNaN, kNaN, kNaN);
        // The last point of an open line has nothing after it, so it gets the bare form with the
        // id alone. So does each point of a contour with fewer than three distinct positions by
        // this count.
        if (size > 2 && (polygon || j < last)) {
            std::int64_t next = j + 1;
            // Wraps past the closing point to the one after the first. For a square over points 0
            // to 4, size is 4, and at j = 4 next becomes 4 + 1 - 4 = 1, since point 4 already
            // stands for point 0.
            if (polygon && next > last) next = j + 1 - size;
            if (next >= first && next <= last) following = pointAt(next);
        }
        // An angle needs its three points; a point that is no number gives the vertex none.
        const bool angled = isPlanFinite(previous) && isPlanFinite(current) && isPlanFinite(following);
        kiv::Dom value = angled ? forms.vertex : forms.bareVertex;
        if (angled) {
            kiv::Dom& angle = value["_angle"];
            kiv::Dom& legs = angle["_anglePts"];
            kiv::Dom& points = value["_dataPoints"];
            const Point3* three[] = {&previous, &current, &following};
            for (int i = 0; i < 3; ++i) {
                setPoint(legs[i], *three[i]);
                // The same three points serve as the legs of the angle and as the data points of
                // the grip, so the two must be written together.
                setPoint(points[i], *three[i]);
            }
            // Visibility is carried over from the existing list, because only the contextual pass
            // knows the selection; without this, an asset pass would hide the angles shown at
            // selected vertices.
            angle["_visible"] = visible;
        }
        value["_elemId"][FeaturePropertyKeys::BaseId] = static_cast<long long>(k);
        addOrUpdateSingleProperty(itemType("Vertex_Grip", c, j), isNew, list, std::move(value));
        if (!isNew) return;
        // A new list enters the vector only once it is filled. Since k rises without gaps,
        // appending puts it at index k, where the contextual pass looks for it.
        if (static_cast<std::size_t>(k) < lists->size()) (*lists)[static_cast<std::size_t>(k)] = list;
        else lists->push_back(list);
    });
    // Lists of vertices the buffer no longer has would otherwise stay as they were.
    if (lists->size() > static_cast<std::size_t>(vertices)) lists->resize(static_cast<std::size_t>(vertices));
}

void GeometryBufferFeaturePropertyProvider::updateContextualElementLayer(const std::vector<kiv::Dom>& ids,
                                                                         PropertyListVectorPtr& given) {
    // A buffer without contours walks no segment: the lists of the segments it had go below.
    if (!buffer || !given || !gripLists) return;
    // Local owners keep both vectors alive during the walk, whose writes may run host callbacks.
    const PropertyListVectorPtr lists = given;
    const PropertyListVectorPtr grips = gripLists;
    const std::size_t gripCount = grips->size();

    // The selected segments and vertices by number, so that each look-up costs the same.
    std::unordered_set<std::int64_t> segments, vertices;
    // An id goes into at most one of the sets, as its sub-id must match, and an id of any other
    // form is ignored.
    for (const kiv::Dom& id : ids) {
        if (const std::int64_t k = itemNumber(id, kSegmentSubId); k >= 0) segments.insert(k);
        if (const std::int64_t k = itemNumber(id, kVertexSubId); k >= 0) vertices.insert(k);
    }
    // The first list of each segment, as a walk through the vector would find it.
    std::unordered_map<std::int64_t, std::size_t> firstOfSegment;
    for (std::size_t i = 0; i < lists->size(); ++i) {
        const auto& list = (*lists)[i];
        if (!list) continue;
        // Lists whose "_elemId" is not a segment id stay out of the map, so this pass neither
        // updates nor removes them.
        const std::int64_t k = itemNumber(list->getPropertyValue("_elemId"), kSegmentSubId);
        if (k >= 0) firstOfSegment.emplace(k, i);
    }
    // Removals are only marked and new lists collected apart, because the map holds positions in
    // the vector that must stay valid until the walk ends.
    std::vector<bool> erased(lists->size(), false);
    std::vector<std::shared_ptr<PropertyList>> added;

    const bool threeD = buffer->Is3D();
    const ValueForms forms;
    auto pointAt = [&](std::int64_t index) {
        Point3 point = buffer->GetPoint(static_cast<int>(index));
        if (!threeD) point.z() = kNaN;
        return point;
    };
    const std::int64_t walked = walkVertices(*buffer, [&](int c, std::int64_t, std::int64_t, std::int64_t j,
                                                          std::int64_t k) {
        const auto found = firstOfSegment.find(k);
        const bool hasList = found != firstOfSegment.end();
        const Point3 previous = pointAt(j - 1);
        const Point3 current = pointAt(j);
        // A segment with an end that is no number has no length to show.
        if (segments.count(k) && isPlanFinite(previous) && isPlanFinite(current)) {
            std::shared_ptr<PropertyList> list = hasList ? (*lists)[found->second] : std::make_shared<PropertyList>();
            kiv::Dom value = forms.segment;
            // Measured in plan between the buffer's own points, without height or corner
            // smoothing: from (0, 0) to (3, 4) it is 5 whatever the z values are.
            value["_length"] = std::sqrt((previous.x() - current.x()) * (previous.x() - current.x()) +
                                         (previous.y() - current.y()) * (previous.y() - current.y()));
            value["_elemId"][FeaturePropertyKeys::BaseId] = static_cast<long long>(k);
            kiv::Dom& points = value["_dataPoints"];
            setPoint(points[0], previous);
            setPoint(points[1], current);
            // For a segment that already has a list this updates it in place, so it keeps its
            // position in the vector.
            addOrUpdateSingleProperty(itemType("Length", c, j), !hasList, list, std::move(value));
            if (!hasList) added.push_back(list);
        } else if (hasList) {
            // Reached when the segment is no longer selected, and also when it is selected but one
            // of its ends is not finite.
            erased[found->second] = true;
        }
        // The grip lists date from the last asset pass, so a buffer that has gained points since
        // then can have vertices without a grip here.
        if (static_cast<std::size_t>(k) < gripCount) {
            std::shared_ptr<PropertyList> grip = (*grips)[static_cast<std::size_t>(k)];
            // Leaves only this vertex and the walk goes on. Vertices published in the bare form
            // have no angle to switch.
            if (!grip || !grip->getProperty("_angle")) return;
            const bool shown = vertices.count(k) != 0;
            // An angle of this provider's own form already showing what it should would be written
            // back unchanged: only the journal would hear of it.
            const kiv::Dom& current = grip->getPropertyValue("_angle");
            if (!journal && isOwnAngleForm(current) && current["_visible"].asBool(false) == shown) return;
            AngleAnnoData angle;
            // Reading the stored annotation and changing only its visibility keeps its points and
            // value. The object written holds "_angle" alone, so the other members of the grip are
            // not touched.
            angle.read(grip->getPropertyValue("_angle"));
            angle.visible = shown;
            kiv::Dom value = kiv::Dom::Object();
            value["_angle"] = angle.toDom();
            addOrUpdateSingleProperty(itemType("Vertex_Grip", c, j), false, grip, std::move(value));
        }
    });
    // Lists of segments the buffer no longer has go with the deselected ones.
    for (const auto& [k, position] : firstOfSegment) {
        // The walk never reached these numbers and so could not mark them: with 5 segments walked,
        // a list for segment 6 is dropped here, selected or not.
        if (k >= walked) erased[position] = true;
    }

    // Remaining lists keep their order and new ones follow by segment number. With lists for
    // segments 2 and 5 and a selection of 1 and 5, the result is 5, then 1.
    PropertyListVector kept;
    kept.reserve(lists->size() + added.size());
    for (std::size_t i = 0; i < lists->size(); ++i) {
        // A list appended to the vector while the walk ran has no mark, so the size test comes
        // first and the list is kept.
        if (i < erased.size() && erased[i]) continue;
        kept.push_back((*lists)[i]);
    }
    for (auto& list : added) kept.push_back(std::move(list));
    *lists = std::move(kept);
}

void GeometryBufferFeaturePropertyProvider::addOrUpdateSingleProperty(const std::string& elemType, bool isNew,
                                                                      std::shared_ptr<PropertyList>& list,
                                                                      const kiv::Dom& value) {
    // The explicit copy selects the overload that takes its argument over, leaving the caller's
    // value intact.
    addOrUpdateSingleProperty(elemType, isNew, list, kiv::Dom(value));
}

void GeometryBufferFeaturePropertyProvider::addOrUpdateSingleProperty(const std::string& elemType, bool isNew,
                                                                      std::shared_ptr<PropertyList>& list,
                                                                      kiv::Dom&& value) {
    if (!list) return;
    // Holds the list for the whole call, since a write may lead to the caller's pointer being
    // reset.
    const std::shared_ptr<PropertyList> target = list;
    if (isNew) {
        // Must come before the loop, which moves the members out of the value and would leave
        // nothing to record.
        DG_JOURNAL_ENTRY(journal, "Add Property - " + elemType, value);
        for (auto& [name, member] : value.objects()) target->addProperty(name, std::move(member), 3, nullptr);
        target->addProperty("ElemType", kiv::Dom(elemType), 3, nullptr);
        return;
    }
    // On an existing list elemType goes into the journal text only; the stored "ElemType" is not
    // written again.
    DG_JOURNAL_ENTRY(journal, "Update Property - " + elemType, value);
    bool forceAll = false;
    for (const auto& [name, member] : value.objects()) {
        const std::shared_ptr<kiv::Platform::Properties::Property> property = target->getProperty(name);
        if (!property) {
            // Adding a missing member does not set forceAll, even when that member is
            // "_dataPoints".
            target->addProperty(name, member, 3, nullptr);
            continue;
        }
        // The order of the members matters: once "_dataPoints" has been set, the ones after it
        // skip this comparison and are written even if equal, while those before it were written
        // only if different.
        if (!forceAll && isSamePropertyValue(property->getValue(), member)) continue;
        property->setValue(member);
        if (!forceAll) forceAll = name == "_dataPoints";
    }
}

} // namespace kiv::DesignGeometry
