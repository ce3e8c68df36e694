// kiv::GeometryBuffer: a host geometry of one type (points, a polyline or a polygon) as a list of
// vertices. Stand-in for the Quv_Platform class: vertices only (no arcs, rings or attributes),
// so tessellating copies them; no spatial queries.
#pragma once

#include "Quv_Platform/Vec.h"

#include <cstddef>
#include <vector>

namespace kiv {

class GeometryBuffer {
public:
    enum GeometryType : int { Undefined = 0, Points = 1, LineString = 2, Polygon = 3 };

    GeometryBuffer() = default;
    GeometryBuffer(int dimension, bool ignoreZ, GeometryType type)
        : m_dimension(dimension), m_ignoreZ(ignoreZ), m_type(type) {}

    int getDimension() const { return m_dimension; }
    bool getIgnoreZ() const { return m_ignoreZ; }
    GeometryType getGeometryType() const { return m_type; }

    void addPoint(const Vec<3, double>& point) { m_points.push_back(point); }
    const std::vector<Vec<3, double>>& getPoints() const { return m_points; }
    std::size_t getPointCount() const { return m_points.size(); }

    // Writes this geometry's vertices into `out` (z as 0 when z is ignored), replacing what `out`
    // held. False, with `out` unchanged, when the tolerance is not a positive finite number, this
    // buffer holds no vertex or a non-finite one, or `out` differs in dimension or type.
    bool Tessellate(GeometryBuffer& out, double tolerance) const;

private:
    int m_dimension = 3;
    bool m_ignoreZ = false;
    GeometryType m_type = Undefined;
    std::vector<Vec<3, double>> m_points;
};

} // namespace kiv
