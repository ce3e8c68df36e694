// kiv::ElementStatePropertyType, the kind of value a presentation property shows, and
// kiv::DesignGeometryElementEditContext, what kind of element an edit works on. Values not named
// here belong to the configurators.
#pragma once

#include <cstdint>

namespace kiv {

enum class ElementStatePropertyType : std::int32_t {
    Length = 1,        // an element's length, an asset's perimeter or length
    Radius = 2,        // an arc's radius
    SpiralLength = 4,  // the spiral length of a curve group
    Station = 5,       // a station label
    Area = 6,          // an asset's area
    ArcAngle = 7,      // an arc's angle
};

enum class DesignGeometryElementEditContext : std::int32_t {
    None = 0,
    Line = 1,
    Arc = 2,
    Spiral = 3,
    GroupArc = 4,     // the arc of a spiral-arc-spiral curve group
    GroupSpiral = 5,  // a spiral of such a group
};

} // namespace kiv
