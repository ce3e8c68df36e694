// kiv::DesignGeomElement with its arc and spiral kinds (kiv::DesignGeomArc, kiv::DesignGeomSpiral)
// and kiv::DesignGeom::DesignGeomElementID: one element of the host's older design-geometry data
// model as a definition hands it out, and the id it is known by. Stand-in for the Quv_Data
// classes: plain values given at construction (a definition fills them from its geometry, a test
// may give any, NaN included), nothing checked. A definition also gives each element its shape
// (the curve it was made from), from which tangents, normals and the geometry buffer come; an
// element without a shape answers them from its plain values (a line's ends, an arc's centre and
// sense) and refuses them otherwise.
#pragma once

#include "Quv_Data/DesignGeomElemType.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Vec.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace RuxoAlignmentCDG {
class HCurve;
}

namespace kiv {

namespace DesignGeom {

// Two unsigned 32-bit words: the first is the element's own number within its curve, the second
// the curve's number.
struct DesignGeomElementID {
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    DesignGeomElementID() = default;
    DesignGeomElementID(std::uint32_t element, std::uint32_t curve) : first(element), second(curve) {}

    // The curve's number (the older model's name for it).
    std::uint32_t getCurveID_OBSOLETE() const { return second; }

    friend bool operator==(const DesignGeomElementID& a, const DesignGeomElementID& b) {
        return a.first == b.first && a.second == b.second;
    }
    friend bool operator!=(const DesignGeomElementID& a, const DesignGeomElementID& b) { return !(a == b); }
};

} // namespace DesignGeom

class DesignGeomElement {
public:
    DesignGeomElement() = default;
    DesignGeomElement(const DesignGeom::DesignGeomElementID& id, DesignGeom::DesignGeomElemType type,
                      const Vec<2, double>& start, const Vec<2, double>& mid, const Vec<2, double>& end, double length)
        : m_id(id), m_type(type), m_start(start), m_mid(mid), m_end(end), m_length(length) {}
    virtual ~DesignGeomElement() = default;

    // A copy of the element as its own kind.
    virtual std::unique_ptr<DesignGeomElement> clone() const { return std::make_unique<DesignGeomElement>(*this); }

    const DesignGeom::DesignGeomElementID& getGeomElementId() const { return m_id; }
    DesignGeom::DesignGeomElemType getDesignGeomElemType() const { return m_type; }
    Vec<2, double> startPoint() const { return m_start; }
    Vec<2, double> midPoint() const { return m_mid; }
    Vec<2, double> endPoint() const { return m_end; }
    double length() const { return m_length; }
    // A line, arc or spiral with finite ends and a finite length of at least 0.
    bool isValid() const {
        return m_type >= DesignGeom::eDesignGeomElemLine && m_type <= DesignGeom::eDesignGeomElemSpiral &&
               m_start.isFinite() && m_end.isFinite() && std::isfinite(m_length) && m_length >= 0;
    }
    // Whether both are known by the same id.
    bool isIdentifierEqual(const DesignGeomElement& other) const { return m_id == other.m_id; }

    // The unit tangent along travel at parameter t in [0, 1] (0 the start, 1 the end); false,
    // `out` unchanged, when it cannot be had.
    bool getTangent(double t, Vec<2, double>& out) const;
    // The tangent turned a quarter turn counter-clockwise (to the left of travel).
    bool getNormal(double t, Vec<2, double>& out) const;
    // The element as a polyline buffer (type 2) with z 0: a line's two ends, an arc or spiral
    // `segments` segments (clamped to [1, 4096]); null when it has no geometry to give.
    std::shared_ptr<GeometryBuffer> getGeometryBuffer(int segments) const;

    // The curve the element was made from; null for an element built from plain values.
    const std::shared_ptr<const RuxoAlignmentCDG::HCurve>& shape() const { return m_shape; }
    void setShape(std::shared_ptr<const RuxoAlignmentCDG::HCurve> shape) { m_shape = std::move(shape); }

protected:
    // The plain-value answers of an element without a shape.
    virtual bool plainTangent(double t, Vec<2, double>& out) const;

    std::shared_ptr<const RuxoAlignmentCDG::HCurve> m_shape;
    DesignGeom::DesignGeomElementID m_id;
    DesignGeom::DesignGeomElemType m_type = DesignGeom::eDesignGeomElemNone;
    Vec<2, double> m_start, m_mid, m_end;
    double m_length = 0.0;
};

class DesignGeomArc : public DesignGeomElement {
public:
    DesignGeomArc() { m_type = DesignGeom::eDesignGeomElemArc; }
    DesignGeomArc(const DesignGeom::DesignGeomElementID& id, const Vec<2, double>& start, const Vec<2, double>& mid,
                  const Vec<2, double>& end, double length, const Vec<2, double>& center, double radius, double angle,
                  bool clockwise)
        : DesignGeomElement(id, DesignGeom::eDesignGeomElemArc, start, mid, end, length), m_center(center),
          m_radius(radius), m_angle(angle), m_clockwise(clockwise) {}

    std::unique_ptr<DesignGeomElement> clone() const override { return std::make_unique<DesignGeomArc>(*this); }

    double radius() const { return m_radius; }
    Vec<2, double> centerPt() const { return m_center; }
    // Swept angle in radians.
    double angle() const { return m_angle; }
    bool isClockwise() const { return m_clockwise; }

protected:
    bool plainTangent(double t, Vec<2, double>& out) const override;

private:
    Vec<2, double> m_center;
    double m_radius = 0.0;
    double m_angle = 0.0;
    bool m_clockwise = false;
};

class DesignGeomSpiral : public DesignGeomElement {
public:
    DesignGeomSpiral() { m_type = DesignGeom::eDesignGeomElemSpiral; }
    // Radii of infinity are tangent ends.
    DesignGeomSpiral(const DesignGeom::DesignGeomElementID& id, const Vec<2, double>& start, const Vec<2, double>& mid,
                     const Vec<2, double>& end, double length, double radiusStart, double radiusEnd)
        : DesignGeomElement(id, DesignGeom::eDesignGeomElemSpiral, start, mid, end, length),
          m_radiusStart(radiusStart), m_radiusEnd(radiusEnd) {}

    std::unique_ptr<DesignGeomElement> clone() const override { return std::make_unique<DesignGeomSpiral>(*this); }

    double radiusStart() const { return m_radiusStart; }
    double radiusEnd() const { return m_radiusEnd; }
    // The clothoid's A with A^2 = length / |1/radiusEnd - 1/radiusStart| (infinite radii are
    // tangent ends); 0 when the curvature does not change or the values give no finite A.
    double aValue() const {
        const double change = std::abs(1.0 / m_radiusEnd - 1.0 / m_radiusStart);
        if (!(change > 0) || !std::isfinite(change) || !(m_length > 0)) return 0.0;
        const double a = std::sqrt(m_length / change);
        return std::isfinite(a) ? a : 0.0;
    }

private:
    double m_radiusStart = 0.0;
    double m_radiusEnd = 0.0;
};

} // namespace kiv
