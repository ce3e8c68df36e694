/*
 * Evaluates lines, arcs and spirals given by a start point, a heading, curvatures at both ends and
 * a length. The line, arc and spiral factories fill these values, store the end point and set the
 * valid flag; the queries divide by length, and for arcs by curvature, so they need a valid
 * geometry. Lines and arcs are solved in closed form, while spirals integrate their tangent
 * through clothoidDisplacement, with panelCount choosing the number of steps from the amount of
 * turning. Curvature is signed, positive for a bend to the left, and the centre, area and reversal
 * formulas depend on that sign.
 */
#include "RuxoAlignment/detail/CurveGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RuxoAlignmentCDG::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Ten-point Gauss-Legendre rule on [-1, 1]: exact for polynomials of degree 19,
// so with at most 0.3 rad of turn per panel the error is far below 1e-15.
constexpr double kNodes[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244,
                              0.8650633666889845, 0.9739065285171717};
constexpr double kWeights[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820,
                                0.1494513491505806, 0.0666713443086881};
constexpr double kTurnPerPanel = 0.3;
// Bounds the work for absurd inputs (a turn of tens of thousands of radians)
// instead of looping; precision then degrades gracefully.
constexpr int kMaxPanels = 1 << 16;

// Divides an upper bound on the turning over s by the turn allowed per panel. Curvature 0.01 over
// length 100 with no change turns 1 rad, and 1 / 0.3 rounds up to 4 panels. Zero or NaN turning
// gives one panel.
int panelCount(double k, double c, double s) {
    const double variation = std::abs(k) * s + 0.5 * std::abs(c) * s * s;
    if (!(variation > 0)) return 1;
    const double panels = std::ceil(variation / kTurnPerPanel);
    // The limit is tested before the cast, so a huge or infinite count never reaches the
    // conversion to int.
    return panels >= kMaxPanels ? kMaxPanels : std::max(1, static_cast<int>(panels));
}

// Dividing this normal by a signed curvature gives the vector to the centre, which falls on the
// right when the curvature is negative.
Point2 leftNormal(const Point2& t) { return Point2(-t.y(), t.x()); }

} // namespace

// The result lies in (-pi, pi]: remainder can return -pi, which is moved to pi. For example, 3 pi
// / 2 becomes -pi / 2. Non-finite input is returned unchanged.
double normalizeAngle(double a) {
    if (!std::isfinite(a)) return a;
    a = std::remainder(a, kTwoPi);
    if (a <= -kPi) a += kTwoPi;
    return a;
}

void Box2::add(const Point2& p) {
    if (empty) {
        lower = upper = p;
        empty = false;
        return;
    }
    lower = Point2(std::min(lower.x(), p.x()), std::min(lower.y(), p.y()));
    upper = Point2(std::max(upper.x(), p.x()), std::max(upper.y(), p.y()));
}

void Box2::add(const Box2& b) {
    // The corners of an empty box are placeholders and must not be merged as if they were points.
    if (b.empty) return;
    add(b.lower);
    add(b.upper);
}

void Box2::grow(double margin) {
    lower -= Point2(margin, margin);
    upper += Point2(margin, margin);
}

// Zero inside the box, otherwise the gap to its border: from a box (0,0)-(4,2) to the point (7,6)
// the gaps are 3 and 4, so the distance is 5. ChainIndex::nearest relies on this never exceeding
// the distance to a curve within the box.
double Box2::distanceTo(const Point2& p) const {
    if (empty) return std::numeric_limits<double>::infinity();
    const double dx = std::max({lower.x() - p.x(), 0.0, p.x() - upper.x()});
    const double dy = std::max({lower.y() - p.y(), 0.0, p.y() - upper.y()});
    return std::hypot(dx, dy);
}

// Integrates the unit tangent from 0 to s for a curve with starting heading h, starting curvature
// k and curvature change c per unit of length. A zero, negative or NaN s gives no displacement.
Point2 clothoidDisplacement(double h, double k, double c, double s) {
    if (!(s > 0)) return Point2();
    const int panels = panelCount(k, c, s);
    const double width = s / panels;
    const double half = 0.5 * width;
    double sx = 0, sy = 0;
    for (int p = 0; p < panels; ++p) {
        const double mid = (p + 0.5) * width;
        for (int i = 0; i < 5; ++i) {
            for (int sign = -1; sign <= 1; sign += 2) {
                const double u = mid + sign * kNodes[i] * half;
                const double theta = h + u * (k + 0.5 * c * u);
                sx += kWeights[i] * std::cos(theta);
                sy += kWeights[i] * std::sin(theta);
            }
        }
    }
    // The ten weights of a panel sum to 2, the width of [-1, 1], so half the panel width scales
    // the sum to real length.
    return Point2(sx * half, sy * half);
}

CurveGeometry CurveGeometry::line(const Point2& a, const Point2& b) {
    CurveGeometry g;
    g.kind = GeometryKind::Line;
    g.start = a;
    g.end = b;
    const Point2 d = b - a;
    g.length = d.length();
    g.heading = std::atan2(d.y(), d.x());
    // Coincident ends give heading 0 from atan2 but length 0, so the line is marked invalid.
    g.valid = a.isFinite() && b.isFinite() && g.length > 0 && std::isfinite(g.length);
    return g;
}

// The sign of the curvature sets the turning side. Curvature 0.01 allows a length of 628, a turn
// of 6.28 rad, but not 629, which passes 2 pi.
CurveGeometry CurveGeometry::arc(const Point2& start, double heading, double curvature, double length) {
    CurveGeometry g;
    g.kind = GeometryKind::Arc;
    g.start = start;
    g.heading = normalizeAngle(heading);
    g.k0 = g.k1 = curvature;
    g.length = length;
    // A full circle or more would overlap itself; a zero radius has no centre.
    g.valid = start.isFinite() && std::isfinite(heading) && std::isfinite(curvature) && curvature != 0 &&
              std::isfinite(length) && length > 0 && std::abs(curvature) * length < kTwoPi;
    // pointAt answers the stored end for s = length once valid: compute it first.
    const bool valid = g.valid;
    g.valid = false;
    g.end = valid ? g.pointAt(length) : start;
    // The end is checked as well, because finite inputs can still overflow while it is computed.
    g.valid = valid && g.end.isFinite();
    return g;
}

// Curvature runs linearly from k0 to k1. Equal values are refused, as the curve would then be a
// line or an arc.
CurveGeometry CurveGeometry::spiral(const Point2& start, double heading, double k0, double k1, double length) {
    CurveGeometry g;
    g.kind = GeometryKind::Spiral;
    g.start = start;
    g.heading = normalizeAngle(heading);
    g.k0 = k0;
    g.k1 = k1;
    g.length = length;
    g.valid = start.isFinite() && std::isfinite(heading) && std::isfinite(k0) && std::isfinite(k1) && k0 != k1 &&
              std::isfinite(length) && length > 0;
    // pointAt answers the stored end for s = length once valid: compute it first.
    const bool valid = g.valid;
    g.valid = false;
    g.end = valid ? g.pointAt(length) : start;
    g.valid = valid && g.end.isFinite();
    return g;
}

// Integral of the linear curvature, not normalized, so it can run past pi. From curvature 0 to
// 0.01 over length 100, the heading at the end has grown by 0.5 rad.
double CurveGeometry::headingAt(double s) const {
    return heading + s * (k0 + 0.5 * (length > 0 ? (k1 - k0) / length : 0.0) * s);
}

Point2 CurveGeometry::tangentAt(double s) const {
    if (kind == GeometryKind::Line) return (end - start) / length;
    const double h = headingAt(s);
    return Point2(std::cos(h), std::sin(h));
}

// Stations outside the curve are held to its ends. Returning the stored end rather than a computed
// one keeps joints with the next curve exact.
Point2 CurveGeometry::pointAt(double s) const {
    if (s <= 0) return start;
    if (s >= length && valid) return end;
    switch (kind) {
    case GeometryKind::Line:
        return start + (end - start) * (s / length);
    case GeometryKind::Arc: {
        // Chord form: no cancellation for short pieces of large circles.
        const double half = 0.5 * k0 * s;
        // The chord runs along the heading at the middle of the arc piece. Curvature 0.01 and s =
        // 100 give a half turn of 0.5 rad and a chord of about 95.885. For a right-hand arc the
        // sine and k0 are both negative, so the chord stays positive.
        const double chord = 2.0 * std::sin(half) / k0;
        const double h = heading + half;
        return start + Point2(std::cos(h), std::sin(h)) * chord;
    }
    case GeometryKind::Spiral:
        return start + clothoidDisplacement(heading, k0, (k1 - k0) / length, s);
    }
    return start;
}

// Returns the station of the nearest point, measured from this curve's start, and puts the point
// itself in foot.
double CurveGeometry::nearest(const Point2& q, Point2& foot) const {
    if (kind == GeometryKind::Line) {
        const Point2 d = end - start;
        double t = (q - start).dot(d) / d.lengthSquared();
        t = std::clamp(t, 0.0, 1.0);
        foot = t <= 0 ? start : (t >= 1 ? end : start + d * t);
        return t * length;
    }
    if (kind == GeometryKind::Arc) {
        const Point2 centre = start + leftNormal(tangentAt(0)) / k0;
        const Point2 a = start - centre;
        const Point2 b = q - centre;
        // Angle travelled from the start to the ray through q, taken in the direction of travel
        // and wrapped to [0, 2 pi). With curvature 0.01 and length 100 the sweep is 1 rad, so an
        // angle of 0.5 gives station 50, while 2 lies off the arc and the nearer end is used.
        double phi = std::atan2(kiv::cross(a, b), a.dot(b));
        if (k0 < 0) phi = -phi;
        if (phi < 0) phi += kTwoPi;
        const double sweep = std::abs(k0) * length;
        // At the centre no direction exists and the arc is equally far throughout, so q falls
        // through to the end comparison, where a tie goes to the start.
        if (b.lengthSquared() > 0 && phi <= sweep) {
            const double s = phi / std::abs(k0);
            foot = pointAt(s);
            return s;
        }
        if ((q - start).lengthSquared() <= (q - end).lengthSquared()) {
            foot = start;
            return 0;
        }
        foot = end;
        return length;
    }
    // Spiral: sample densely enough that the distance has one minimum between
    // neighbouring samples, then refine on the derivative of the distance.
    const double c = (k1 - k0) / length;
    const int samples = std::clamp(panelCount(k0, c, length) * 3 + 8, 8, 4096);
    const double step = length / samples;
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    // Positions are accumulated panel by panel: one quadrature per sample.
    Point2 p = start;
    for (int i = 0; i <= samples; ++i) {
        if (i > 0) {
            const double s0 = (i - 1) * step;
            // The last sample uses the stored end, so rounding gathered along the way does not
            // shift it.
            p = (i == samples) ? end : p + clothoidDisplacement(headingAt(s0), curvatureAt(s0), c, step);
        }
        const double d = (p - q).lengthSquared();
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    // The bracket reaches one sample to each side of the best one, cut off at the ends of the
    // curve.
    double lo = std::max(0, best - 1) * step;
    double hi = std::min(samples, best + 1) * step;
    // Half the derivative of the squared distance: negative while the curve approaches q, positive
    // while it moves away. A change from negative to positive therefore encloses a minimum.
    const auto slope = [&](double s) { return (pointAt(s) - q).dot(tangentAt(s)); };
    double flo = slope(lo), fhi = slope(hi);
    double s = best * step;
    if (flo < 0 && fhi > 0) {
        // Safeguarded Newton: bisection whenever a step leaves the bracket.
        for (int iteration = 0; iteration < 100 && hi - lo > 1e-15 * std::max(1.0, length); ++iteration) {
            const Point2 r = pointAt(s) - q;
            const Point2 t = tangentAt(s);
            const double f = r.dot(t);
            if (f == 0) break;
            // The bracket shrinks before the step is chosen, so the new station is checked against
            // the tightened limits.
            if (f < 0) lo = s; else hi = s;
            // Derivative of f along the curve. It is zero or negative when q lies at or beyond the
            // centre of curvature, where a Newton step would not lead to a minimum, so the bracket
            // is halved instead.
            const double df = 1.0 + curvatureAt(s) * r.dot(leftNormal(t));
            double next = df > 0 ? s - f / df : 0.5 * (lo + hi);
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            if (std::abs(next - s) <= 1e-16 * std::max(1.0, length)) {
                s = next;
                break;
            }
            s = next;
        }
    } else {
        // No sign change: the minimum sits at an end of the bracket or the
        // distance is flat there; golden section on the distance itself.
        const double g = 0.6180339887498949;
        double a = lo, b = hi;
        for (int iteration = 0; iteration < 200 && b - a > 1e-15 * std::max(1.0, length); ++iteration) {
            const double x1 = b - g * (b - a), x2 = a + g * (b - a);
            if ((pointAt(x1) - q).lengthSquared() <= (pointAt(x2) - q).lengthSquared()) b = x2; else a = x1;
        }
        s = 0.5 * (a + b);
    }
    s = std::clamp(s, 0.0, length);
    foot = pointAt(s);
    // The ends are compared once more because refinement may stop just short of them; an end that
    // is strictly nearer replaces the foot with its exact point and station.
    if ((start - q).lengthSquared() < (foot - q).lengthSquared()) {
        foot = start;
        s = 0;
    }
    if ((end - q).lengthSquared() < (foot - q).lengthSquared()) {
        foot = end;
        s = length;
    }
    return s;
}

// Twice the signed area swept by the ray from origin to the moving point. Summed around a closed
// chain, it gives twice the enclosed area, positive when the loop runs counter-clockwise.
double CurveGeometry::doubledSweptArea(const Point2& origin) const {
    if (kind == GeometryKind::Line) return kiv::cross(start - origin, end - origin);
    if (kind == GeometryKind::Arc) {
        const Point2 centre = start + leftNormal(tangentAt(0)) / k0;
        // The chord seen from the centre plus radius times length, with the sign of k0. A quarter
        // circle of radius 10 about the origin has length 15.708 and gives 157.08, twice its
        // sector area of 78.54.
        return kiv::cross(centre - origin, end - start) + length / k0;
    }
    // Integral of (start + r(s)) x t(s) = start x (end - start) + integral of r x t.
    const double c = (k1 - k0) / length;
    const int panels = panelCount(k0, c, length);
    const double width = length / panels;
    const double half = 0.5 * width;
    double sum = 0;
    Point2 r;  // displacement at the panel's start
    for (int p = 0; p < panels; ++p) {
        const double a = p * width;
        const double ha = headingAt(a), ka = curvatureAt(a);
        for (int i = 0; i < 5; ++i) {
            for (int sign = -1; sign <= 1; sign += 2) {
                const double u = half + sign * kNodes[i] * half;
                // Each node integrates afresh from the panel's start, using the heading and
                // curvature found there, so r must stay at that start until all ten nodes are
                // done.
                const Point2 ru = r + clothoidDisplacement(ha, ka, c, u);
                const double h = headingAt(a + u);
                sum += kWeights[i] * kiv::cross(ru, Point2(std::cos(h), std::sin(h)));
            }
        }
        r += clothoidDisplacement(ha, ka, c, width);
    }
    return kiv::cross(start - origin, end - start) + sum * half;
}

// The box must contain the whole curve: if it were too small, ChainIndex::nearest could skip the
// curve that holds the nearest point.
Box2 CurveGeometry::bounds() const {
    Box2 box;
    box.add(start);
    box.add(end);
    if (kind == GeometryKind::Line) return box;
    if (kind == GeometryKind::Arc) {
        const double radius = 1.0 / std::abs(k0);
        const Point2 centre = start + leftNormal(tangentAt(0)) / k0;
        const Point2 a = start - centre;
        const double startAngle = std::atan2(a.y(), a.x());
        const double sweep = std::abs(k0) * length;
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const double axis = quadrant * 0.5 * kPi;
            // Travel angle from the arc's start to this axis direction. Only directions within the
            // sweep add an extreme point: an arc from -45 to 45 degrees reaches 0 after 45 degrees
            // but would need 135 to reach 90.
            double phi = k0 > 0 ? axis - startAngle : startAngle - axis;
            phi = std::fmod(phi, kTwoPi);
            if (phi < 0) phi += kTwoPi;
            if (phi <= sweep) box.add(centre + Point2(std::cos(axis), std::sin(axis)) * radius);
        }
        return box;
    }
    const double c = (k1 - k0) / length;
    const int samples = std::clamp(panelCount(k0, c, length) * 2 + 4, 4, 4096);
    const double step = length / samples;
    Point2 p = start;
    for (int i = 1; i < samples; ++i) {
        const double s0 = (i - 1) * step;
        p += clothoidDisplacement(headingAt(s0), curvatureAt(s0), c, step);
        box.add(p);
    }
    // A chord of length h on a curve of curvature k strays at most k h^2 / 8.
    const double kmax = std::max(std::abs(k0), std::abs(k1));
    // With curvature 0.01 and a step of 10, the first term is 0.01 * 100 / 8 = 0.125.
    box.grow(kmax * step * step / 8.0 + 1e-12 * length);
    return box;
}

// Travelling back, the end curvatures swap places and change sign, since a left bend becomes a
// right one: 0 to 0.01 becomes -0.01 to 0. Length and validity carry over.
CurveGeometry CurveGeometry::reversed() const {
    CurveGeometry g = *this;
    g.start = end;
    g.end = start;
    g.heading = normalizeAngle(headingAt(length) + kPi);
    g.k0 = -k1;
    g.k1 = -k0;
    return g;
}

// Expects 0 <= s0 < s1 <= length: pointAt holds the points to the curve, but the new length is not
// limited in the same way. A spiral from 0 to 0.01 over 100, cut from 20 to 60, keeps its rate of
// change, with curvatures 0.002 and 0.006 and length 40. An empty or backward range gives an
// invalid piece.
CurveGeometry CurveGeometry::piece(double s0, double s1) const {
    CurveGeometry g = *this;
    g.start = pointAt(s0);
    g.end = pointAt(s1);
    g.heading = kind == GeometryKind::Line ? heading : normalizeAngle(headingAt(s0));
    g.k0 = curvatureAt(s0);
    g.k1 = curvatureAt(s1);
    g.length = s1 - s0;
    g.valid = valid && g.length > 0;
    return g;
}

} // namespace RuxoAlignmentCDG::detail
