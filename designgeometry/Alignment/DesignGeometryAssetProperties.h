// kiv::DesignGeometryAssetProperties and kiv::IncrementProperties: presentation properties of a
// whole design geometry. The asset set shows the requested measures ("Area", "Perimeter",
// "Length"; names compared exactly) anchored at the geometry's centroid; the increment set shows
// one station label per station increment, anchored at the alignment's point at that station
// with a tick across the alignment. Both fix their members at construction; update only places,
// values and shows or hides them.
#pragma once

#include "Alignment/PresentationProperty.h"
#include "FeaturePropertySystem/Signals.h"
#include "Quv_Platform/Vec.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class IDesignGeometryDef;

class DesignGeometryAssetProperties {
public:
    DesignGeometryAssetProperties(const std::vector<std::string>& names, const IDesignGeometryDef* definition);
    DesignGeometryAssetProperties(const DesignGeometryAssetProperties&) = delete;
    DesignGeometryAssetProperties& operator=(const DesignGeometryAssetProperties&) = delete;
    virtual ~DesignGeometryAssetProperties();

    // In key order.
    std::vector<std::shared_ptr<PresentationProperty>> getPresentationProperties() const;
    // The member's location; (0, 0) for a key the set does not hold or a member never placed.
    kiv::Vec<2, double> getLocation(const std::string& key) const;
    // Values from the definition and every member placed at the geometry's centroid (the centre
    // of its plan box when the centroid is not finite; not placed when neither is, as for a
    // geometry without a finite point). Nothing without a definition.
    void update(const IDesignGeometryDef* definition);

protected:
    void initializeProperties(const IDesignGeometryDef* definition);

private:
    std::map<std::string, std::shared_ptr<PresentationProperty>> properties;
    std::vector<std::string> requestedNames;
    std::vector<signals::connection> connections;
};

class IncrementProperties {
public:
    // The most stations a set makes; a range that needs more makes none.
    static constexpr std::size_t kMaxStations = 100000;

    // Stations start + i * increment from the definition's start station up to its end. An
    // increment that is not positive and finite, non-finite stations, or more than kMaxStations
    // stations create nothing.
    IncrementProperties(double increment, const IDesignGeometryDef* definition);
    IncrementProperties(const IncrementProperties&) = delete;
    IncrementProperties& operator=(const IncrementProperties&) = delete;
    virtual ~IncrementProperties();

    // In ascending station order.
    std::vector<std::shared_ptr<PresentationProperty>> getPresentationProperties() const;
    // Each station shown at its point with a tick of 200 times the direction's length, a quarter
    // turn to the right of the direction; a station without a point is hidden. Nothing without a
    // definition or its constraint manager.
    void update(const IDesignGeometryDef* definition);

protected:
    void initializeProperties(const IDesignGeometryDef* definition);

private:
    std::map<double, std::shared_ptr<PresentationProperty>> properties;
    std::vector<double> stations;
    double increment;
    std::vector<signals::connection> connections;
};

} // namespace kiv
