/*
 * Answers direction and outline questions for one design element. The attached curve is the source
 * when there is one, the plain points and angle only otherwise. getTangent checks the parameter
 * and picks the source, calling the virtual plainTangent so that an arc can answer from its own
 * geometry; getNormal builds on getTangent.
 */
#include "Quv_Data/DesignGeomElement.h"

#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/HCurve.h"

#include <algorithm>

namespace kiv {

namespace {

bool unitOf(const Vec<2, double>& v, Vec<2, double>& out) {
    Vec<2, double> unit = v;
    if (!unit.normalize()) return false;
    out = unit;
    return true;
}

} // namespace

bool DesignGeomElement::getTangent(double t, Vec<2, double>& out) const {
    if (!std::isfinite(t) || t < 0.0 || t > 1.0) return false;
    if (m_shape) {
        RuxoAlignmentCDG::Point2d tangent;
        if (!m_shape->getTangent(t, tangent) || !tangent.isFinite()) return false;
        out = tangent;
        return true;
    }
    return plainTangent(t, out);
}

// A straight line has one direction, so the parameter is unused. An arc has its own override; a
// spiral without a shape ends up here and is refused.
bool DesignGeomElement::plainTangent(double, Vec<2, double>& out) const {
    if (m_type != DesignGeom::eDesignGeomElemLine) return false;
    return unitOf(m_end - m_start, out);
}

bool DesignGeomArc::plainTangent(double t, Vec<2, double>& out) const {
    if (!(m_radius > 0) || !std::isfinite(m_angle) || !m_start.isFinite() || !m_center.isFinite()) return false;
    // The radius at the start turned through t of the swept angle, in the arc's sense.
    const Vec<2, double> radial = m_start - m_center;
    const double a = (m_clockwise ? -1.0 : 1.0) * m_angle * t;
    const Vec<2, double> at(radial.x() * std::cos(a) - radial.y() * std::sin(a),
                            radial.x() * std::sin(a) + radial.y() * std::cos(a));
    // With the start at (1, 0), the centre at (0, 0), a counter-clockwise quarter turn and t = 1,
    // `at` is (0, 1) and the tangent (-1, 0).
    const Vec<2, double> tangent = m_clockwise ? Vec<2, double>(at.y(), -at.x()) : Vec<2, double>(-at.y(), at.x());
    return unitOf(tangent, out);
}

bool DesignGeomElement::getNormal(double t, Vec<2, double>& out) const {
    Vec<2, double> tangent;
    if (!getTangent(t, tangent)) return false;
    out = Vec<2, double>(-tangent.y(), tangent.x());
    return true;
}

std::shared_ptr<GeometryBuffer> DesignGeomElement::getGeometryBuffer(int segments) const {
    std::vector<Vec<2, double>> points;
    if (m_shape) {
        if (!m_shape->isValid()) return nullptr;
        points = m_shape->path(std::clamp(segments, 1, RuxoAlignmentCDG::kMaxSegmentsPerCurve));
    } else if (m_type == DesignGeom::eDesignGeomElemLine) {
        points = {m_start, m_end};
    } else if (m_type == DesignGeom::eDesignGeomElemArc || m_type == DesignGeom::eDesignGeomElemSpiral) {
        // Without a curve to sample, `segments` has no effect: the bend is drawn as two chords
        // through the middle point.
        points = {m_start, m_mid, m_end};
    } else {
        return nullptr;
    }
    auto buffer = std::make_shared<GeometryBuffer>(3, false, GeometryBuffer::LineString);
    for (const Vec<2, double>& point : points) buffer->addPoint(Vec<3, double>(point.x(), point.y(), 0.0));
    return buffer;
}

} // namespace kiv
