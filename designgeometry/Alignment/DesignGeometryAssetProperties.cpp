/*
 * Builds the labelled values shown for a whole design geometry and keeps them current. Both
 * classes make their PresentationProperty objects once, in the constructor, and hand out shared
 * pointers to them, so a later update changes the very objects a caller already holds.
 * DesignGeometryAssetProperties keys them by measure name and places them at one common anchor.
 * IncrementProperties keys them by station and asks the definition, then its constraint manager,
 * for a point and direction at each. A set constructed without a definition stays empty, because
 * update adds no members.
 */
#include "Alignment/DesignGeometryAssetProperties.h"

#include "Quv_Data/ConstraintManager.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/StringUtils.h"

#include <cmath>

namespace kiv {

namespace {

constexpr double kNearPointTolerance = 0.0001;
// A factor on the direction vector, so the tick is 200 long only where that vector has length 1.
constexpr double kTickLength = 200.0;

// The measure a member was made from.
double measureOf(const std::string& key, const IDesignGeometryDef& definition) {
    // Each key other than "Area" reads the length. That holds because initializeProperties admits
    // just "Area", "Perimeter" and "Length"; a new measure needs a branch both there and here.
    return key == "Area" ? definition.getArea2D() : definition.getLength();
}

} // namespace

DesignGeometryAssetProperties::DesignGeometryAssetProperties(const std::vector<std::string>& names,
                                                             const IDesignGeometryDef* definition)
    : requestedNames(names) {
    initializeProperties(definition);
}

DesignGeometryAssetProperties::~DesignGeometryAssetProperties() {
    properties.clear();
    for (signals::connection& connection : connections) connection.disconnect(true);
}

// Unknown names are skipped without an error. A name requested twice still gives one entry, since
// the second property replaces the first under the same key.
void DesignGeometryAssetProperties::initializeProperties(const IDesignGeometryDef* definition) {
    if (!definition) return;
    for (const std::string& name : requestedNames) {
        std::shared_ptr<PresentationProperty> property;
        if (name == "Area") {
            property = std::make_shared<PresentationProperty>(ElementStatePropertyType::Area, name, kiv::Utf8ToW(name),
                                                              UnitType::Area, definition->getArea2D(), true);
        } else if (name == "Perimeter" || name == "Length") {
            property = std::make_shared<PresentationProperty>(ElementStatePropertyType::Length, name,
                                                              kiv::Utf8ToW(name), UnitType::Length,
                                                              definition->getLength(), true);
        } else {
            continue;
        }
        properties[name] = property;
        property->setVisibility(true);
    }
}

std::vector<std::shared_ptr<PresentationProperty>> DesignGeometryAssetProperties::getPresentationProperties() const {
    std::vector<std::shared_ptr<PresentationProperty>> out;
    out.reserve(properties.size());
    for (const auto& [key, property] : properties) out.push_back(property);
    return out;
}

kiv::Vec<2, double> DesignGeometryAssetProperties::getLocation(const std::string& key) const {
    kiv::Vec<2, double> location(0.0, 0.0);
    const auto found = properties.find(key);
    if (found != properties.end()) found->second->location(location);
    return location;
}

void DesignGeometryAssetProperties::update(const IDesignGeometryDef* definition) {
    if (!definition || properties.empty()) return;
    // One anchor for all members.
    kiv::Vec<2, double> anchor(std::nan(""), std::nan(""));
    // The anchor starts as NaN, so a definition without geometry fails the isFinite test below:
    // values are refreshed while locations stay as they were.
    if (const std::shared_ptr<GeometryBuffer> geometry = definition->geometry()) {
        double x = std::nan(""), y = std::nan("");
        geometry->Centroid(GeometryBuffer::AreaCentroid, &x, &y, nullptr, false);
        anchor = kiv::Vec<2, double>(x, y);
        // One bad coordinate is enough to drop the centroid, since mixing it with a good one would
        // give a point unrelated to the shape. A box from (0, 0) to (10, 4) then gives the anchor
        // (5, 2).
        if (!std::isfinite(x) || !std::isfinite(y)) {
            const BBox<2, double> box = geometry->GetBBox2d();
            anchor = (box.lower + box.upper) * 0.5;
        }
    }
    for (const auto& [key, property] : properties) {
        property->setValue(measureOf(key, *definition));
        // A geometry without one finite point has no anchor to give.
        if (anchor.isFinite()) property->setLocation(anchor);
    }
}

IncrementProperties::IncrementProperties(double step, const IDesignGeometryDef* definition) : increment(step) {
    initializeProperties(definition);
}

IncrementProperties::~IncrementProperties() {
    properties.clear();
    for (signals::connection& connection : connections) connection.disconnect(true);
}

void IncrementProperties::initializeProperties(const IDesignGeometryDef* definition) {
    if (!definition) return;
    const double start = definition->getStartStation();
    const double end = definition->getEndStation();
    // A step that is not a positive distance or stations that are not numbers would never reach
    // the end; neither would a step too small to move the station.
    if (!(increment > 0) || !std::isfinite(increment) || !std::isfinite(start) || !std::isfinite(end)) return;
    // Equal stations pass and give a single label at the start.
    if (start > end) return;
    // Whole steps that fit in the range: from 0 to 25 by 10 the quotient 2.5 becomes 2, for
    // stations 0, 10 and 20.
    const double steps = std::floor((end - start) / increment);
    // The start station is not counted as a step, so 99999 is the largest step count accepted. A
    // quotient that overflows to infinity is refused here too, before the cast to an integer
    // below.
    if (!(steps < static_cast<double>(kMaxStations))) return;
    const std::wstring displayName = kiv::Utf8ToW("Station");
    // Each station from the start, not by repeated addition: the count is fixed before the loop.
    for (std::size_t i = 0; i <= static_cast<std::size_t>(steps) + 1; ++i) {
        const double station = start + static_cast<double>(i) * increment;
        // The loop tries one index beyond the step count in case the division rounded down, and
        // this test drops it when it lies past the end: in the example above, index 3 gives 30,
        // which exceeds 25.
        if (!(station <= end)) break;
        auto property = std::make_shared<PresentationProperty>(ElementStatePropertyType::Station, "StationProperty",
                                                               displayName, UnitType::Station, station, true);
        property->setVisibility(true);
        // The same double goes into the map and the vector, so the exact lookup in update finds it
        // without a tolerance.
        properties[station] = std::move(property);
        stations.push_back(station);
    }
}

std::vector<std::shared_ptr<PresentationProperty>> IncrementProperties::getPresentationProperties() const {
    std::vector<std::shared_ptr<PresentationProperty>> out;
    out.reserve(properties.size());
    for (const auto& [station, property] : properties) out.push_back(property);
    return out;
}

void IncrementProperties::update(const IDesignGeometryDef* definition) {
    if (!definition) return;
    const ConstraintManager* manager = definition->getConstraintManager();
    if (!manager) return;
    ConstraintManager::GeomLocationData location;
    GeomCacheData cache;
    for (const double station : stations) {
        const auto found = properties.find(station);
        if (found == properties.end()) continue;
        PresentationProperty& property = *found->second;
        kiv::Vec<2, double> point;
        // A hidden label keeps its last location and returns as soon as a later update finds a
        // point for its station again.
        if (!definition->getPointAtStation(station, point)) {
            property.setVisibility(false);
            continue;
        }
        property.setVisibility(true);
        if (manager->getGeomDataNearPoint(kiv::Vec<3, double>(point.x(), point.y(), 0.0), location, cache, true,
                                          kNearPointTolerance) == ConstraintManager::GeomStatusSuccess) {
            // (y, -x) turns the direction clockwise: at point (50, 10) with direction (1, 0) the
            // tick vector is (0, -1) and the line runs from (50, 10) to (50, -190).
            const kiv::Vec<2, double> tick(location.direction.y(), -location.direction.x());
            property.setLocation(point, {point, point + tick * kTickLength});
        } else {
            // Without a direction the label is still placed and shown, but no tick points are
            // passed.
            property.setLocation(point);
        }
    }
}

} // namespace kiv
