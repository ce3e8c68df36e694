#include "Quv_Platform/GeometryBuffer.h"

#include <cmath>

namespace kiv {

bool GeometryBuffer::Tessellate(GeometryBuffer& out, double tolerance) const {
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return false;
    if (m_points.empty() || out.m_dimension != m_dimension || out.m_type != m_type) return false;
    std::vector<Vec<3, double>> points;
    points.reserve(m_points.size());
    for (Vec<3, double> point : m_points) {
        if (m_ignoreZ || m_dimension < 3) point.z() = 0.0;
        if (!point.isFinite()) return false;
        points.push_back(point);
    }
    out.m_points = std::move(points);
    return true;
}

} // namespace kiv
