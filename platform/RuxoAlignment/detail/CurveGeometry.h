// Internal: one plane element as start point, start heading, start and end
// curvature and length (curvature linear in the arc length), with the exact
// evaluations every element kind shares. Lines and arcs use closed forms,
// spirals Gauss-Legendre quadrature of the tangent to ~1e-15 of the length.
#pragma once

#include "Quv_Platform/Vec.h"

namespace RuxoAlignmentCDG::detail {

using Point2 = kiv::Vec<2, double>;

struct Box2 {
    Point2 lower;
    Point2 upper;
    bool empty = true;
    void add(const Point2& p);
    void add(const Box2& b);
    void grow(double margin);
    double distanceTo(const Point2& p) const;
    Point2 centre() const { return (lower + upper) * 0.5; }
};

enum class GeometryKind { Line = 1, Arc = 2, Spiral = 3 };

struct CurveGeometry {
    GeometryKind kind = GeometryKind::Line;
    Point2 start;
    Point2 end;           // kept exact: joins compare end against start
    double heading = 0;   // radians, counter-clockwise from +x
    double k0 = 0;        // signed curvature at the start (left turn positive)
    double k1 = 0;        // signed curvature at the end
    double length = 0;
    bool valid = false;

    static CurveGeometry line(const Point2& a, const Point2& b);
    static CurveGeometry arc(const Point2& start, double heading, double curvature, double length);
    static CurveGeometry spiral(const Point2& start, double heading, double k0, double k1, double length);

    double curvatureAt(double s) const { return length > 0 ? k0 + (k1 - k0) * (s / length) : k0; }
    double headingAt(double s) const;
    Point2 tangentAt(double s) const;
    Point2 pointAt(double s) const;
    // Signed angle the tangent turns over the element.
    double turn() const { return 0.5 * (k0 + k1) * length; }
    // Arc length of the nearest point to q (ends included), and that point.
    double nearest(const Point2& q, Point2& foot) const;
    // Twice the signed area swept from `origin`: the integral of
    // (P - origin) x dP. An origin near the element keeps precision.
    double doubledSweptArea(const Point2& origin) const;
    Box2 bounds() const;
    CurveGeometry reversed() const;
    // The piece from s0 to s1 (0 <= s0 < s1 <= length), in travel direction.
    CurveGeometry piece(double s0, double s1) const;
};

// Displacement from the start after s along a curve with start heading h,
// start curvature k and curvature rate c (dk/ds).
Point2 clothoidDisplacement(double h, double k, double c, double s);
double normalizeAngle(double a);  // into (-pi, pi]

} // namespace RuxoAlignmentCDG::detail
