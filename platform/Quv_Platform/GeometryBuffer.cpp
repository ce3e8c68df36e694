#include "Quv_Platform/GeometryBuffer.h"

#include <cmath>
#include <limits>

namespace kiv {

GeometryBuffer::GeometryBuffer(int figure, Dimensionality dimensionality, bool)
    : m_dimension(dimensionality == Dimensionality3D ? 3 : 2), m_ignoreZ(dimensionality != Dimensionality3D),
      m_type(figure == kPolygonFigure ? Polygon : Undefined) {}

void GeometryBuffer::addPoint(const Vec<3, double>& point) {
    if (m_contourStarts.empty()) m_contourStarts.push_back(m_points.size());
    m_points.push_back(point);
}

void GeometryBuffer::MoveTo(double x, double y, double z) {
    m_contourStarts.push_back(m_points.size());
    m_points.emplace_back(x, y, z);
}

void GeometryBuffer::LineTo(double x, double y, double z) { addPoint(Vec<3, double>(x, y, z)); }

void GeometryBuffer::CloseFigure() {
    if (m_contourStarts.empty()) return;
    const std::size_t first = m_contourStarts.back();
    if (first >= m_points.size()) return;
    const Vec<3, double> start = m_points[first];
    if (!(m_points.back() == start)) m_points.push_back(start);
}

bool GeometryBuffer::Centroid(int operation, double& x, double& y, double& z, bool) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    x = y = z = nan;
    if (operation != kAreaCentroid || m_points.empty()) return false;
    // Relative to the first vertex, so far-off coordinates keep their precision.
    const Vec<3, double> origin = m_points.front();
    double area2 = 0.0, cx = 0.0, cy = 0.0, zSum = 0.0;
    for (std::size_t c = 0; c < m_contourStarts.size(); ++c) {
        const std::size_t begin = m_contourStarts[c];
        const std::size_t end = c + 1 < m_contourStarts.size() ? m_contourStarts[c + 1] : m_points.size();
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t j = i + 1 < end ? i + 1 : begin;
            const double x0 = m_points[i].x() - origin.x(), y0 = m_points[i].y() - origin.y();
            const double x1 = m_points[j].x() - origin.x(), y1 = m_points[j].y() - origin.y();
            const double cross = x0 * y1 - x1 * y0;
            area2 += cross;
            cx += (x0 + x1) * cross;
            cy += (y0 + y1) * cross;
            zSum += m_points[i].z();
        }
    }
    if (!(area2 != 0.0) || !std::isfinite(area2)) return false;
    const double gx = origin.x() + cx / (3.0 * area2);
    const double gy = origin.y() + cy / (3.0 * area2);
    if (!std::isfinite(gx) || !std::isfinite(gy)) return false;
    x = gx;
    y = gy;
    z = m_ignoreZ || m_dimension < 3 ? 0.0 : zSum / static_cast<double>(m_points.size());
    return true;
}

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
    out.m_contourStarts = m_contourStarts;
    return true;
}

} // namespace kiv
