/*
 * Wraps one geometry record (start, heading, curvature at both ends, length) as line, arc or
 * spiral. The constructors turn radius and handedness into a signed curvature, positive for
 * counter-clockwise, and mark bad input as invalid instead of throwing. HCurve holds one of the
 * three in a variant, whose index 0 means empty, and answers its queries through the shared
 * geometry. Changes of shape, such as reversing and transforming, compute a new record and store
 * it through setGeometry, which keeps the guid.
 */
#include "RuxoAlignment/HCurve.h"

#include "RuxoAlignment/Guid.h"
#include "RuxoAlignment/ITransformer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace RuxoAlignmentCDG {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kMaxPathSegments = 4096;

// Unit direction of a vector; a zero or non-finite one gives NaN so that the
// element built from it is invalid.
Point2d unitOrNaN(const Point2d& v) {
    const double len = v.length();
    if (!(len > 0) || !std::isfinite(len)) return Point2d(std::nan(""), std::nan(""));
    return v / len;
}

double curvatureOf(double radius, bool clockwise) {
    // An infinite radius is a tangent end; zero, negative and NaN radii make
    // the element invalid (NaN curvature).
    if (!(radius > 0)) return std::nan("");
    if (std::isinf(radius)) return 0.0;
    return clockwise ? -1.0 / radius : 1.0 / radius;
}

} // namespace

bool RuxoCurve::isOn(const Point2d& point, double tol) const {
    // The negated comparison also refuses a NaN tolerance.
    if (!m_geometry.valid || !point.isFinite() || !(tol >= 0)) return false;
    Point2d foot;
    m_geometry.nearest(point, foot);
    return (foot - point).length() <= tol;
}

RuxoArc::RuxoArc(const Point2d& start, const Point2d& startDirection, double radius, double length, bool clockwise) {
    const Point2d d = unitOrNaN(startDirection);
    m_geometry = detail::CurveGeometry::arc(start, std::atan2(d.y(), d.x()), curvatureOf(radius, clockwise), length);
    // An infinite radius gives zero curvature, which is allowed at the end of a spiral but is no
    // arc, so it is ruled out here.
    if (std::isinf(radius) || !d.isFinite()) m_geometry.valid = false;
}

// The radius comes from start alone; end only sets the direction in which the sweep stops. The
// sweep is brought into (0, 2 pi]: round the origin from (1, 0) to (0, 1) it is pi/2
// counter-clockwise and 3 pi/2 clockwise, and equal directions give a full circle.
RuxoArc RuxoArc::fromCenter(const Point2d& center, const Point2d& start, const Point2d& end, bool clockwise) {
    const Point2d a = start - center;
    const Point2d b = end - center;
    const double radius = a.length();
    double sweep = std::atan2(kiv::cross(a, b), a.dot(b));
    if (clockwise) sweep = -sweep;
    if (sweep <= 0) sweep += 2.0 * 3.14159265358979323846;
    // The tangent at start is the radial vector turned a quarter in the direction of travel; from
    // (1, 0) that is (0, 1) counter-clockwise and (0, -1) clockwise.
    const Point2d left = clockwise ? Point2d(a.y(), -a.x()) : Point2d(-a.y(), a.x());
    return RuxoArc(start, left, radius, radius * sweep, clockwise);
}

double RuxoArc::getRadius() const { return m_geometry.k0 != 0 ? 1.0 / std::abs(m_geometry.k0) : kInfinity; }
double RuxoArc::getAngle() const { return std::abs(m_geometry.k0) * m_geometry.length; }
Point2d RuxoArc::getCenterPt() const {
    const Point2d t = m_geometry.tangentAt(0);
    // Dividing by the signed curvature picks the side: heading (1, 0) with curvature -0.02 puts
    // the centre 50 to the right of start.
    return m_geometry.start + Point2d(-t.y(), t.x()) / m_geometry.k0;
}

RuxoSpiral::RuxoSpiral(const Point2d& start, const Point2d& startDirection, double radiusStart, double radiusEnd,
                       double length, bool clockwise) {
    const Point2d d = unitOrNaN(startDirection);
    m_geometry = detail::CurveGeometry::spiral(start, std::atan2(d.y(), d.x()), curvatureOf(radiusStart, clockwise),
                                               curvatureOf(radiusEnd, clockwise), length);
    if (!d.isFinite()) m_geometry.valid = false;
}

double RuxoSpiral::getRadiusStart() const { return m_geometry.k0 != 0 ? 1.0 / std::abs(m_geometry.k0) : kInfinity; }
double RuxoSpiral::getRadiusEnd() const { return m_geometry.k1 != 0 ? 1.0 / std::abs(m_geometry.k1) : kInfinity; }
double RuxoSpiral::getAValue() const {
    if (!m_geometry.valid) return 0.0;
    // Uses the change of curvature, so it also holds when neither end is straight. A length of 50
    // from a straight end to radius 200 gives sqrt(50 / 0.005) = 100.
    return std::sqrt(m_geometry.length / std::abs(m_geometry.k1 - m_geometry.k0));
}

std::string HLine::newId() { return newGuid(); }
std::string HArc::newId() { return newGuid(); }
std::string HSpiral::newId() { return newGuid(); }

// The case numbers are the positions of the types in the variant. An empty curve answers with one
// shared default record, so callers can read it without a null check, but must ask isValid before
// they trust the values.
const detail::CurveGeometry& HCurve::geometry() const {
    static const detail::CurveGeometry empty;
    switch (m_curve.index()) {
    case 1: return std::get<1>(m_curve).geometry();
    case 2: return std::get<2>(m_curve).geometry();
    case 3: return std::get<3>(m_curve).geometry();
    default: return empty;
    }
}

void HCurve::setGeometry(const detail::CurveGeometry& geometry) {
    // Copied by value because getGuid returns a reference into the variant that is about to be
    // assigned.
    const std::string guid = getGuid();
    switch (geometry.kind) {
    case detail::GeometryKind::Line: m_curve = HLine(RuxoLine(geometry), guid); break;
    case detail::GeometryKind::Arc: m_curve = HArc(RuxoArc(geometry), guid); break;
    case detail::GeometryKind::Spiral: m_curve = HSpiral(RuxoSpiral(geometry), guid); break;
    }
}

bool HCurve::isValid() const { return m_curve.index() != 0 && geometry().valid; }
// The cast relies on the enum values following the order of the types in the variant; reordering
// either one breaks it.
HCurveType HCurve::getHCurveType() const { return static_cast<HCurveType>(m_curve.index()); }

const std::string& HCurve::getGuid() const {
    static const std::string empty;
    switch (m_curve.index()) {
    case 1: return std::get<1>(m_curve).getGuid();
    case 2: return std::get<2>(m_curve).getGuid();
    case 3: return std::get<3>(m_curve).getGuid();
    default: return empty;
    }
}

// An empty curve has nowhere to keep a guid, so the call has no effect on it.
void HCurve::setGuid(const std::string& guid) {
    switch (m_curve.index()) {
    case 1: std::get<1>(m_curve).setGuid(guid); break;
    case 2: std::get<2>(m_curve).setGuid(guid); break;
    case 3: std::get<3>(m_curve).setGuid(guid); break;
    default: break;
    }
}

double HCurve::getLength() const { return isValid() ? geometry().length : 0.0; }
Point2d HCurve::getStartPoint() const { return geometry().start; }
Point2d HCurve::getEndPoint() const { return geometry().end; }
Point2d HCurve::getMidPoint() const { return geometry().pointAt(0.5 * geometry().length); }

bool HCurve::getStartPoint(Point2d& out) const {
    if (!isValid()) return false;
    out = getStartPoint();
    return true;
}
bool HCurve::getEndPoint(Point2d& out) const {
    if (!isValid()) return false;
    out = getEndPoint();
    return true;
}
bool HCurve::getMidPoint(Point2d& out) const {
    if (!isValid()) return false;
    out = getMidPoint();
    return true;
}

// The parameter is a fraction of the length, so 0.25 on a curve 80 long is the point at 20. Values
// outside 0 to 1 and NaN are refused, and out is then untouched.
bool HCurve::getPointAtParam(double t, Point2d& out) const {
    if (!isValid() || !(t >= 0 && t <= 1)) return false;
    out = geometry().pointAt(t * geometry().length);
    return true;
}

bool HCurve::getTangent(double t, Point2d& out) const {
    if (!isValid() || !(t >= 0 && t <= 1)) return false;
    out = geometry().tangentAt(t * geometry().length);
    return true;
}

// The point need not lie on the curve; the tangent is taken at the nearest point on it.
bool HCurve::getTangent(const Point2d& point, Point2d& out) const {
    if (!isValid() || !point.isFinite()) return false;
    Point2d foot;
    out = geometry().tangentAt(geometry().nearest(point, foot));
    return true;
}

bool HCurve::getCurvature(double t, double& out) const {
    if (!isValid() || !(t >= 0 && t <= 1)) return false;
    out = geometry().curvatureAt(t * geometry().length);
    return true;
}

bool HCurve::getNearestPoint(const Point2d& point, double& station, Point2d& foot) const {
    if (!isValid() || !point.isFinite()) return false;
    station = geometry().nearest(point, foot);
    return true;
}

bool HCurve::isOn(const Point2d& point, double tol) const {
    switch (m_curve.index()) {
    case 1: return std::get<1>(m_curve).isOn(point, tol);
    case 2: return std::get<2>(m_curve).isOn(point, tol);
    case 3: return std::get<3>(m_curve).isOn(point, tol);
    default: return false;
    }
}

void HCurve::reverse() {
    // Without this test an empty curve would be given the default record and turn into a real
    // type.
    if (m_curve.index() == 0) return;
    setGeometry(geometry().reversed());
}

// The first and last points are the stored ends rather than computed ones, so they match
// getStartPoint and getEndPoint exactly. An arc of length 80 with n = 4 gives five points, at 0,
// 20, 40, 60 and 80.
std::vector<Point2d> HCurve::path(int n) const {
    std::vector<Point2d> points;
    if (!isValid()) return points;
    const detail::CurveGeometry& g = geometry();
    const int segments = g.kind == detail::GeometryKind::Line ? 1 : std::clamp(n, 1, kMaxPathSegments);
    points.reserve(static_cast<std::size_t>(segments) + 1);
    points.push_back(g.start);
    for (int i = 1; i < segments; ++i) points.push_back(g.pointAt(g.length * i / segments));
    points.push_back(g.end);
    return points;
}

// Moves sample points and rebuilds the geometry from them, since the transformer only handles
// points. Nothing is stored until the new geometry has proved valid, so a failure leaves the curve
// unchanged.
bool HCurve::transform(const ITransformer& transformer) {
    if (!isValid()) return false;
    const detail::CurveGeometry& g = geometry();
    Point2d start = g.start, end = g.end;
    if (!transformer.transform(start) || !transformer.transform(end)) return false;
    if (g.kind == detail::GeometryKind::Line) {
        const detail::CurveGeometry moved = detail::CurveGeometry::line(start, end);
        if (!moved.valid) return false;
        setGeometry(moved);
        return true;
    }
    // Direction and handedness from points one length ahead and to the left,
    // so that a rigid motion (or a mirror) is carried exactly.
    const double reach = std::max(1.0, g.length);
    const Point2d t = g.tangentAt(0);
    Point2d ahead = g.start + t * reach, left = g.start + Point2d(-t.y(), t.x()) * reach;
    if (!transformer.transform(ahead) || !transformer.transform(left)) return false;
    const Point2d t2 = (ahead - start).normalized();
    // In the original the left point lies counter-clockwise of the one ahead; a negative cross
    // product after the move means that the plane was flipped.
    const bool mirrored = kiv::cross(ahead - start, left - start) < 0;
    const double sign = mirrored ? -1.0 : 1.0;
    const double heading = std::atan2(t2.y(), t2.x());
    detail::CurveGeometry moved;
    if (g.kind == detail::GeometryKind::Arc) {
        // The circle through the three moved points: a scaling transformer
        // changes the radius, and the length follows it.
        Point2d mid = g.pointAt(0.5 * g.length);
        if (!transformer.transform(mid)) return false;
        const Point2d u = mid - start, v = end - start;
        // Zero when the three moved points lie on one line or when start and end coincide; no
        // single circle is then defined, and the division below would fail.
        const double d = 2.0 * kiv::cross(u, v);
        if (!(d != 0) || !std::isfinite(d)) return false;
        // The circumcentre, worked out relative to start. With start (0, 0), mid (1, 1) and end
        // (2, 0), d is -4 and the centre comes out as (-4, 0) / -4 = (1, 0), with radius 1.
        const Point2d centre = start + Point2d(v.y() * u.lengthSquared() - u.y() * v.lengthSquared(),
                                               u.x() * v.lengthSquared() - v.x() * u.lengthSquared()) / d;
        const Point2d radial = start - centre;
        const double r = radial.length();
        // A left turn at mid means counter-clockwise travel, so a mirror needs no separate sign
        // here.
        const bool counterClockwise = kiv::cross(u, end - mid) > 0;
        const Point2d tangent = counterClockwise ? Point2d(-radial.y(), radial.x()) : Point2d(radial.y(), -radial.x());
        // The swept angle is kept and the length follows the new radius: doubling the scale
        // doubles both.
        const double sweep = std::abs(g.k0) * g.length;
        moved = detail::CurveGeometry::arc(start, std::atan2(tangent.y(), tangent.x()),
                                           counterClockwise ? 1.0 / r : -1.0 / r, sweep * r);
        // The end computed from heading and length can differ by rounding; taking the transformed
        // end keeps the joint with the next curve exact.
        if (moved.valid) moved.end = end;
    } else {
        // A mirror flips both curvature signs, so a left-hand spiral becomes a right-hand one of
        // the same length.
        moved = detail::CurveGeometry::spiral(start, heading, sign * g.k0, sign * g.k1, g.length);
    }
    if (!moved.valid) return false;
    // Must come last: g refers into the variant that this call overwrites.
    setGeometry(moved);
    return true;
}

// The guid counts as part of the value, so the same shape under two ids is unequal. Heading,
// curvatures and length are compared without tolerance, and two empty curves are equal.
bool HCurve::operator==(const HCurve& other) const {
    if (m_curve.index() != other.m_curve.index() || getGuid() != other.getGuid()) return false;
    if (m_curve.index() == 0) return true;
    const detail::CurveGeometry& a = geometry();
    const detail::CurveGeometry& b = other.geometry();
    return a.valid == b.valid && a.start == b.start && a.end == b.end && a.heading == b.heading && a.k0 == b.k0 &&
           a.k1 == b.k1 && a.length == b.length;
}

// The typed getters throw std::bad_cast on a mismatch, so callers should check getHCurveType
// first. The reference points into this curve, and changes made through it change the curve.
HLine& HCurve::getHLine() {
    if (m_curve.index() != 1) throw std::bad_cast();
    return std::get<1>(m_curve);
}
const HLine& HCurve::getHLine() const {
    if (m_curve.index() != 1) throw std::bad_cast();
    return std::get<1>(m_curve);
}
HArc& HCurve::getHArc() {
    if (m_curve.index() != 2) throw std::bad_cast();
    return std::get<2>(m_curve);
}
const HArc& HCurve::getHArc() const {
    if (m_curve.index() != 2) throw std::bad_cast();
    return std::get<2>(m_curve);
}
HSpiral& HCurve::getHSpiral() {
    if (m_curve.index() != 3) throw std::bad_cast();
    return std::get<3>(m_curve);
}
const HSpiral& HCurve::getHSpiral() const {
    if (m_curve.index() != 3) throw std::bad_cast();
    return std::get<3>(m_curve);
}

} // namespace RuxoAlignmentCDG
