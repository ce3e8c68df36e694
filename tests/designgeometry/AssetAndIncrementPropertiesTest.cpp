// Asset properties (area, perimeter, length at the centroid) and station labels along an
// alignment, with the host definition's constraint manager giving the direction at a point.
#include "Alignment/DesignGeometryAssetProperties.h"

#include "Quv_Data/ConstraintManager.h"
#include "Quv_Platform/GeometryBuffer.h"

#include "DesignGeometryDataSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using kiv::DesignGeometryAssetProperties;
using kiv::ElementStatePropertyType;
using kiv::IncrementProperties;
using kiv::PresentationProperty;
using kiv::UnitType;
using Point = kiv::Vec<2, double>;
using Path = PresentationProperty::Path;
using namespace datatest;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A closed square of side 100 from (0, 0), counter-clockwise.
HAlignment square() {
    // Each line starts where the last one ended, so the heading has to be set before the line it
    // applies to. The first line uses the heading the chain starts with.
    Chain chain;
    chain.line(100);
    chain.heading = Point(0, 1);
    chain.line(100);
    chain.heading = Point(-1, 0);
    chain.line(100);
    chain.heading = Point(0, -1);
    chain.line(100);
    return chain.alignment;
}

// Keeps the order of the list, so comparing the keys also checks the order in which the properties
// are made.
std::vector<std::string> keysOf(const std::vector<std::shared_ptr<PresentationProperty>>& properties) {
    std::vector<std::string> keys;
    for (const auto& property : properties) keys.push_back(property->id());
    return keys;
}

std::vector<double> valuesOf(const std::vector<std::shared_ptr<PresentationProperty>>& properties) {
    std::vector<double> values;
    for (const auto& property : properties) values.push_back(property->value());
    return values;
}

// A line from (0, 5) to (100, 5), direction (1, 0).
HAlignment lineAtFive() {
    HAlignment alignment;
    alignment.addCurve(RuxoAlignmentCDG::HLine(Point(0, 5), Point(100, 5)));
    return alignment;
}

} // namespace

// Properties come out in a fixed order whatever the order of the request: Length, Area gives Area,
// Length. Unknown names are dropped, case and trailing spaces count, and a repeated name gives one
// property.
TEST(AssetProperties, RequestedNamesAreMatchedExactly) {
    const auto definition = definitionOf(square());
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {{"Length", "Area", "Volume"}, {"Area", "Length"}},
        {{"length", "AREA", "Area "}, {}},
        {{"Perimeter", "Perimeter"}, {"Perimeter"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const DesignGeometryAssetProperties set(c.names, definition.get());
        EXPECT_EQ(keysOf(set.getPresentationProperties()), c.keys);
        for (const auto& property : set.getPresentationProperties()) {
            EXPECT_TRUE(property->isVisible());
            EXPECT_TRUE(property->readOnly());
        }
    }
    // Without a definition even known names give no properties.
    EXPECT_TRUE(DesignGeometryAssetProperties({"Area", "Length"}, nullptr).getPresentationProperties().empty());

    const DesignGeometryAssetProperties set({"Area", "Perimeter", "Length"}, definition.get());
    const auto properties = set.getPresentationProperties();
    ASSERT_EQ(properties.size(), 3u);
    EXPECT_EQ(properties[0]->type(), ElementStatePropertyType::Area);
    EXPECT_EQ(properties[0]->unitType(), UnitType::Area);
    EXPECT_EQ(properties[0]->displayName(), L"Area");
    EXPECT_NEAR(properties[0]->value(), 10000, 1e-6);
    // The property for Length carries the display name Perimeter, so tell the two apart by key or
    // type and not by the label. On the square, four sides of 100 give 400.
    EXPECT_EQ(properties[2]->type(), ElementStatePropertyType::Length);
    EXPECT_EQ(properties[2]->unitType(), UnitType::Length);
    EXPECT_EQ(properties[2]->displayName(), L"Perimeter");
    EXPECT_NEAR(properties[2]->value(), 400, 1e-9);
}

// The function members of the definition stand in for single queries, so each step can change one
// input and leave the rest to the real geometry.
TEST(AssetProperties, UpdateValuesAndAnchorsAtTheCentroid) {
    BentDefinition definition;
    definition.resetFromHorizontalAlignment(square());
    DesignGeometryAssetProperties set({"Area", "Perimeter", "Length"}, &definition);
    // Before the first update a known key gives (0, 0), the same answer as an unknown one, so this
    // value alone does not tell whether a key exists.
    EXPECT_EQ(set.getLocation("Area"), Point(0, 0));
    EXPECT_EQ(set.getLocation("Volume"), Point(0, 0));
    definition.area = [] { return 123.0; };
    definition.length = [] { return 45.0; };
    set.update(&definition);
    // The order is Area, Perimeter, Length, and the last two both read the definition's length.
    EXPECT_EQ(valuesOf(set.getPresentationProperties()), (std::vector<double>{123, 45, 45}));
    for (const char* key : {"Area", "Perimeter", "Length"}) {
        // The centroid is still that of the square although the reported area is now 123, so the
        // location comes from the geometry and not from the area value.
        const Point at = set.getLocation(key);
        EXPECT_NEAR(at.x(), 50, 1e-9) << key;
        EXPECT_NEAR(at.y(), 50, 1e-9) << key;
    }

    // No finite centroid (no area): the centre of the plan box.
    definition.buffer = [] {
        // All points lie on one line, so the area is zero. The box runs from 0 to 30 and its
        // centre is 15, while the mean of the points would be about 13.3, so the two cannot be
        // confused.
        auto flat = std::make_shared<kiv::GeometryBuffer>(3, false, kiv::GeometryBuffer::LineString);
        flat->MoveTo(0, 0, 0);
        flat->LineTo(10, 0, 0);
        flat->LineTo(30, 0, 0);
        return flat;
    };
    set.update(&definition);
    EXPECT_EQ(set.getLocation("Area"), Point(15, 0));

    // Nothing finite at all: values refresh, locations stay.
    definition.buffer = [] {
        // No point has a finite x, so neither a centroid nor a box centre can be found.
        auto lost = std::make_shared<kiv::GeometryBuffer>(3, false, kiv::GeometryBuffer::LineString);
        lost->MoveTo(kNaN, 0, 0);
        lost->LineTo(kNaN, kNaN, 0);
        return lost;
    };
    // Changing the length in the same update shows that values are refreshed even when the
    // location cannot be.
    definition.length = [] { return kNaN; };
    set.update(&definition);
    EXPECT_EQ(set.getLocation("Length"), Point(15, 0));
    EXPECT_TRUE(std::isnan(set.getPresentationProperties()[1]->value()));
    // A null buffer is handled like one without finite points: the last location is kept.
    definition.buffer = [] { return std::shared_ptr<kiv::GeometryBuffer>(); };
    set.update(&definition);
    EXPECT_EQ(set.getLocation("Length"), Point(15, 0));
    // Passing null must simply return; the call itself is the check.
    set.update(nullptr);
}

TEST(IncrementProperties, StationsFromStartToEnd) {
    BentDefinition definition;
    definition.resetFromHorizontalAlignment(lineAtFive());
    struct Case {
        const char* name;
        double start, end, increment;
        std::vector<double> stations;
    };
    // Stations run from the start while they do not pass the end: 0 to 99.9 by 20 stops at 80, as
    // 100 is beyond. With tenths the third step is 0.30000000000000004 in doubles, just over 0.3,
    // so only three remain. Invalid numbers and ranges over the cap give an empty list, not a
    // shortened one.
    const Case cases[] = {
        {"end on a station", 0, 100, 20, {0, 20, 40, 60, 80, 100}},
        {"end short of a station", 0, 99.9, 20, {0, 20, 40, 60, 80}},
        {"start equal to end", 7, 7, 20, {7}},
        {"start beyond the end", 8, 7, 1, {}},
        {"repeated tenths stop at the end", 0, 0.3, 0.1, {0, 0.1, 0.2}},
        {"zero increment", 0, 100, 0, {}},
        {"negative increment", 0, 100, -5, {}},
        {"increment that is no number", 0, 100, kNaN, {}},
        {"infinite increment", 0, 100, kInfinity, {}},
        {"start that is no number", kNaN, 100, 10, {}},
        {"infinite end", 0, kInfinity, 10, {}},
        {"more stations than the cap", 0, 1e9, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start and end must be set before the set is built, because the constructor lays out the
        // stations; no update is called here.
        definition.start = [&] { return c.start; };
        definition.end = [&] { return c.end; };
        const IncrementProperties set(c.increment, &definition);
        const auto properties = set.getPresentationProperties();
        // Stops the case on a wrong count, so the loop below cannot read past the expected
        // stations.
        ASSERT_EQ(properties.size(), c.stations.size());
        for (std::size_t i = 0; i < properties.size(); ++i) {
            EXPECT_NEAR(properties[i]->value(), c.stations[i], 1e-12);
            EXPECT_EQ(properties[i]->id(), "StationProperty");
            EXPECT_EQ(properties[i]->displayName(), L"Station");
            EXPECT_EQ(properties[i]->type(), ElementStatePropertyType::Station);
            EXPECT_EQ(properties[i]->unitType(), UnitType::Station);
            EXPECT_TRUE(properties[i]->isVisible());
        }
    }
    // A step far below the stations' resolution ends: equal stations share one property.
    definition.start = [] { return 1e17; };
    // Doubles near 1e17 are 16 apart, so 1e17 + 1 is 1e17 again and a loop that waits for the sum
    // to grow would never end.
    definition.end = [] { return 1e17 + 1000; };
    const IncrementProperties coarse(1, &definition);
    // The upper bound is the start plus 1000 steps of 1.
    EXPECT_LE(coarse.getPresentationProperties().size(), 1001u);
    EXPECT_FALSE(coarse.getPresentationProperties().empty());
    EXPECT_TRUE(IncrementProperties(10, nullptr).getPresentationProperties().empty());
}

TEST(IncrementProperties, UpdatePlacesTicksAndHidesStationsWithoutAPoint) {
    BentDefinition definition;
    definition.resetFromHorizontalAlignment(lineAtFive());
    IncrementProperties set(10, &definition);
    // The list holds shared pointers, so later updates of the set are seen through it without
    // fetching it again. Index i is station 10 * i, from 0 to 100.
    const auto properties = set.getPresentationProperties();
    ASSERT_EQ(properties.size(), 11u);
    set.update(&definition);
    Point location;
    Path path;
    ASSERT_TRUE(properties[1]->location(location));
    EXPECT_EQ(location, Point(10, 5));
    ASSERT_TRUE(properties[1]->locationPath(path));
    ASSERT_EQ(path.size(), 2u);
    EXPECT_NEAR((path[0] - Point(10, 5)).length(), 0, 1e-12);
    // The tick starts at the station's point and runs 200 to the right of the direction (1, 0),
    // that is along (0, -1): 5 - 200 = -195.
    EXPECT_NEAR((path[1] - Point(10, -195)).length(), 0, 1e-9);

    // Past the alignment's reach: hidden, then shown again once the point is found.
    definition.pointAt = [&](double station, Point& point) {
        // Station 50 is still found and 60 is not, which puts the change between index 5 and index
        // 6.
        if (station > 50) return false;
        // The qualified name calls the base class version directly; a plain call would come back
        // to this function.
        return definition.DesignGeometryDef::getPointAtStation(station, point);
    };
    set.update(&definition);
    EXPECT_TRUE(properties[5]->isVisible());
    EXPECT_FALSE(properties[6]->isVisible());
    EXPECT_FALSE(properties[10]->isVisible());
    // An empty function brings back the normal lookup, so the hidden stations get their points
    // again.
    definition.pointAt = nullptr;
    set.update(&definition);
    EXPECT_TRUE(properties[10]->isVisible());

    // A point off the geometry gives no direction: the location moves, the old path stays.
    definition.pointAt = [](double, Point& point) {
        // This is 45 away from the line at y = 5. The lookup succeeds, so the station stays
        // placed, but the constraint manager finds no geometry there to take a direction from.
        point = Point(10, 50);
        return true;
    };
    set.update(&definition);
    ASSERT_TRUE(properties[1]->location(location));
    EXPECT_EQ(location, Point(10, 50));
    ASSERT_TRUE(properties[1]->locationPath(path));
    EXPECT_NEAR((path[1] - Point(10, -195)).length(), 0, 1e-9);

    // Without a constraint manager nothing changes.
    definition.pointAt = nullptr;
    definition.noManager = true;
    // Hidden by hand because a normal update would show station 30 again, as its point can be
    // found. Staying hidden proves that the update stopped early.
    properties[3]->setVisibility(false);
    set.update(&definition);
    EXPECT_FALSE(properties[3]->isVisible());
    set.update(nullptr);
}

TEST(ConstraintManagerNearPoint, DirectionAndStatus) {
    const HAlignment alignment = lineQuarterArcLine();
    bool ok = false;
    // The constructor reports its outcome through the last argument, so that flag is checked
    // before the manager is used.
    const kiv::ConstraintManager manager(L"", L"", kiv::Vec<3, double>(), alignment,
                                         RuxoAlignmentCDG::ContinuityConstraint::KeepConnected, ok);
    ASSERT_TRUE(ok);
    kiv::ConstraintManager::GeomLocationData location;
    kiv::GeomCacheData cache;
    // The height of 9 does not count as distance from the geometry: the match is made in plan, or
    // this point would fail the tolerance of 1e-4.
    ASSERT_EQ(manager.getGeomDataNearPoint(kiv::Vec<3, double>(50, 0, 9), location, cache, true, 1e-4),
              kiv::ConstraintManager::GeomStatusSuccess);
    EXPECT_NEAR(location.station, 50, 1e-9);
    EXPECT_NEAR((location.direction - Point(1, 0)).length(), 0, 1e-12);
    // On the arc's end the direction points up.
    ASSERT_EQ(manager.getGeomDataNearPoint(kiv::Vec<3, double>(150, 50, 0), location, cache, true, 1e-4),
              kiv::ConstraintManager::GeomStatusSuccess);
    EXPECT_NEAR((location.direction - Point(0, 1)).length(), 0, 1e-9);

    // Holds the last good result, at the arc's end. The failing calls below write to the same
    // variable, and its station must stay as it is.
    const kiv::ConstraintManager::GeomLocationData before = location;
    struct Case {
        const char* name;
        kiv::Vec<3, double> point;
        bool onGeometry;
        double tolerance;
        kiv::ConstraintManager::GeomStatus status;
    };
    // (50, 3) is beside the line by far more than the tolerance, and (-10, 0) is on the line's
    // extension but before its start, so both are off the geometry. A NaN in the point or the
    // tolerance is reported as invalid input instead.
    const Case cases[] = {
        {"off the geometry", {50, 3, 0}, true, 1e-4, kiv::ConstraintManager::GeomStatusNotOnGeometry},
        {"before the start", {-10, 0, 0}, true, 1e-4, kiv::ConstraintManager::GeomStatusNotOnGeometry},
        {"point that is no number", {kNaN, 0, 0}, true, 1e-4, kiv::ConstraintManager::GeomStatusInvalidInput},
        {"tolerance that is no number", {50, 0, 0}, true, kNaN, kiv::ConstraintManager::GeomStatusInvalidInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.getGeomDataNearPoint(c.point, location, cache, c.onGeometry, c.tolerance), c.status);
        EXPECT_EQ(location.station, before.station);
    }
    // Anywhere, when the point need not lie on the geometry.
    EXPECT_EQ(manager.getGeomDataNearPoint(kiv::Vec<3, double>(50, 3, 0), location, cache, false, 0),
              kiv::ConstraintManager::GeomStatusSuccess);
    // The point is 3 to the left of a line heading along +x, which gives a positive offset. The
    // tolerance of 0 does not matter when the point may lie off the geometry.
    EXPECT_NEAR(location.offset, 3, 1e-12);
}
