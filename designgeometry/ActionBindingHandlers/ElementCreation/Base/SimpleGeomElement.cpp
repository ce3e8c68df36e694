#include "ActionBindingHandlers/ElementCreation/Base/SimpleGeomElement.h"

#include "Quv_Data/GeometryUtils.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv::DesignGeometry {

namespace {

using Point = SimpleGeomElement::Point;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSegmentTolerance = 1e-12;
constexpr double kCircleTolerance = 1e-9;
constexpr double kNearestBound = 9999999.99;

double largestCoordinate(std::initializer_list<Point> points) {
    double largest = 1.0;
    for (const Point& p : points) largest = std::max({largest, std::abs(p.x()), std::abs(p.y())});
    return largest;
}

// The circle of an arc's three points.
struct Circle {
    double radius = 0.0;
    Point centre;
    double startAngle = 0.0;
    double endAngle = 0.0;
    double length = 0.0;
    bool clockwise = false;
};

bool circleOf(const Point& start, const Point& mid, const Point& end, Circle& out) {
    kiv::Vec<3, double> centre(0.0, 0.0, 0.0);
    bool largeArc = false;
    if (!kiv::GeomUtils::GeometryUtils::curveThreePts(start, mid, end, out.radius, centre, out.startAngle,
                                                      out.endAngle, out.length, largeArc, out.clockwise))
        return false;
    out.centre = Point(centre.x(), centre.y());
    return true;
}

double angleAround(const Point& centre, const Point& p) {
    double angle = std::atan2(p.y() - centre.y(), p.x() - centre.x());
    if (angle < 0) angle += kTwoPi;
    if (angle >= kTwoPi) angle = 0.0;
    return angle;
}

// Whether an angle in [0, 2 pi) lies in the counter-clockwise range from a0 to a1.
bool angleInRange(double theta, double a0, double a1) {
    const double e = a0 <= a1 ? a1 : a1 + kTwoPi;
    const bool wraps = e > kTwoPi;
    if (theta >= a0 && (theta < e - 1e-13 || (e - theta) * (e - theta) <= 1e-26)) return true;
    return wraps && (theta < a1 - 1e-13 || (a1 - theta) * (a1 - theta) <= 1e-26);
}

// The points where the line through o along v meets the circle (c, r) within the range from a0
// to a1: those ahead of o first, then those behind; each point at most once.
std::vector<Point> intersectInRange(const Point& o, const Point& v, const Point& c, double r, double a0, double a1) {
    std::vector<Point> found;
    const double r2 = r * r;
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass looks behind o: v turned by pi.
        Point g = pass == 0 ? v
                            : Point(v.x() * -1.0 - v.y() * 1.2246467991473532e-16,
                                    v.x() * 1.2246467991473532e-16 + v.y() * -1.0);
        if (!g.normalize()) return found;
        const Point f = o + g * (c - o).dot(g);
        const double d2 = (f - c).lengthSquared();
        if (!(r2 >= d2)) return found;
        if (r2 == d2) {
            if (angleInRange(angleAround(c, f), a0, a1)) return {f};
            return found;
        }
        const double h = d2 == 0 ? r : std::sqrt(r2 - d2);
        for (const Point& q : {f + g * h, f - g * h}) {
            if ((q - o).dot(g) > 0 && angleInRange(angleAround(c, q), a0, a1)) found.push_back(q);
        }
    }
    return found;
}

// Whether p lies on the segment from a to b: within the tolerance of it by the sum of the
// distances to its ends, by the distance from its line, and between its ends in x. The
// tolerance grows with the coordinates beyond 1, so that rounding of far-off points does not
// take them off.
bool onSegment(const Point& a, const Point& b, const Point& p, double t) {
    if (!a.isFinite() || !b.isFinite() || !p.isFinite()) return false;
    const double tolerance = t * largestCoordinate({a, b});
    const double length = (b - a).length();
    if (!(length > tolerance)) return (a - p).length() <= tolerance;
    if (std::abs(length - ((p - a).length() + (b - p).length())) > tolerance) return false;
    if (std::abs(kiv::cross(b - a, p - a)) / length > tolerance) return false;
    return p.x() >= std::min(a.x(), b.x()) - tolerance && p.x() <= std::max(a.x(), b.x()) + tolerance;
}

} // namespace

SimpleGeomElement::SimpleGeomElement(kiv::DesignGeom::DesignGeomElemType type, const Point& start, const Point& mid,
                                     const Point& end, const kiv::DesignGeom::DesignGeomElementID& id)
    : kind(type), elementId(id), startPoint(start), endPoint(end), midPoint(mid) {}

Point SimpleGeomElement::getDir() const {
    Point direction = endPoint - startPoint;
    if (!direction.normalize()) return Point(0.0, 0.0);
    return direction;
}

double SimpleGeomElement::getLength() const {
    if (kind == kiv::DesignGeom::eDesignGeomElemLine) return (endPoint - startPoint).length();
    if (kind != kiv::DesignGeom::eDesignGeomElemArc) return 0.0;
    Circle circle;
    return circleOf(startPoint, midPoint, endPoint, circle) ? circle.length : 0.0;
}

std::pair<bool, Point> SimpleGeomElement::getNearIntersectionFrom(const Point& origin, const Point& direction) const {
    const std::pair<bool, Point> none(false, Point(0.0, 0.0));
    if (kind == kiv::DesignGeom::eDesignGeomElemLine) {
        const Point u = getDir();
        const double k = u.y() * direction.x() - u.x() * direction.y();
        if (!(k != 0) || !std::isfinite(k)) return none;
        const Point w = origin - startPoint;
        const Point q = origin + direction * ((w.y() * u.x() - w.x() * u.y()) / k);
        return {onSegment(startPoint, endPoint, q, kSegmentTolerance), q};
    }
    if (kind != kiv::DesignGeom::eDesignGeomElemArc) return none;
    Circle circle;
    if (!circleOf(startPoint, midPoint, endPoint, circle)) return none;
    if (!origin.isFinite() || !direction.isFinite()) return none;
    double from = circle.startAngle, to = circle.endAngle;
    if (circle.clockwise) std::swap(from, to);
    const std::vector<Point> found = intersectInRange(origin, direction, circle.centre, circle.radius, from, to);
    Point nearest(0.0, 0.0);
    double bound = kNearestBound;
    for (const Point& q : found) {
        const double distance = (q - origin).length();
        if (distance < bound) {
            bound = distance;
            nearest = q;
        }
    }
    return {!found.empty(), nearest};
}

bool SimpleGeomElement::isPointOnElement(const Point& p) const {
    if (kind == kiv::DesignGeom::eDesignGeomElemLine) return onSegment(startPoint, endPoint, p, kSegmentTolerance);
    // An element of another kind has no shape to leave.
    if (kind != kiv::DesignGeom::eDesignGeomElemArc) return true;
    if (!p.isFinite()) return false;
    Circle circle;
    if (!circleOf(startPoint, midPoint, endPoint, circle)) return false;
    const double tolerance = kCircleTolerance * std::max(largestCoordinate({circle.centre}), circle.radius);
    if (!(std::abs((p - circle.centre).length() - circle.radius) <= tolerance)) return false;
    double from = circle.startAngle, to = circle.endAngle;
    if (circle.clockwise) std::swap(from, to);
    return angleInRange(angleAround(circle.centre, p), from, to);
}

void SimpleGeomElement::reverse() { std::swap(startPoint, endPoint); }

bool SimpleGeomElement::shorten(double distance, bool atStart) {
    if (kind == kiv::DesignGeom::eDesignGeomElemLine) {
        const double length = getLength();
        // The cut must lie on the line: the segment test's tolerance would let a line grow.
        if (!(length > 0) || !(distance >= 0 && distance <= length)) return false;
        const double x = atStart ? distance : length - distance;
        const Point p = startPoint + getDir() * x;
        SimpleGeomElement copy = *this;
        SimpleGeomElement before = *this;
        if (!before.splitAt(p, copy)) return false;
        if (atStart) {
            startPoint = copy.startPoint;
            midPoint = copy.midPoint;
            endPoint = copy.endPoint;
        } else {
            *this = before;
        }
        return true;
    }
    if (kind != kiv::DesignGeom::eDesignGeomElemArc) return false;
    Circle circle;
    if (!circleOf(startPoint, midPoint, endPoint, circle)) return false;
    const double length = circle.length;
    if (!(length > 0) || !(distance >= 0 && distance <= length)) return false;
    const double x = atStart ? distance : length - distance;
    double sweep = circle.endAngle - circle.startAngle;
    if (circle.clockwise && circle.endAngle > circle.startAngle) sweep -= kTwoPi;
    if (!circle.clockwise && circle.endAngle < circle.startAngle) sweep += kTwoPi;
    const double phi = circle.startAngle + sweep * x / length;
    const Point cut = circle.centre + Point(std::cos(phi), std::sin(phi)) * circle.radius;
    adjustArcPoints(*this, cut, !atStart);
    return true;
}

bool SimpleGeomElement::splitAt(const Point& p, SimpleGeomElement& rest) {
    if (kind == kiv::DesignGeom::eDesignGeomElemLine) {
        if (!onSegment(startPoint, endPoint, p, kSegmentTolerance)) return false;
        const Point end = endPoint;
        rest.startPoint = p;
        rest.endPoint = end;
        rest.midPoint = (end + p) * 0.5;
        endPoint = p;
        midPoint = (p + startPoint) * 0.5;
        return true;
    }
    // Another kind has nothing to split: it stays as it is.
    if (kind != kiv::DesignGeom::eDesignGeomElemArc) return true;
    if (!isPointOnElement(p)) return false;
    adjustArcPoints(*this, p, true);
    adjustArcPoints(rest, p, false);
    return true;
}

void SimpleGeomElement::adjustArcPoints(SimpleGeomElement& arc, const Point& p, bool atEnd) {
    Circle circle;
    if (arc.kind != kiv::DesignGeom::eDesignGeomElemArc || !p.isFinite()) return;
    if (!circleOf(arc.startPoint, arc.midPoint, arc.endPoint, circle)) return;
    const double theta = angleAround(circle.centre, p);
    const Point& staying = atEnd ? arc.startPoint : arc.endPoint;
    const Point m = (p + staying) * 0.5;
    // The counter-clockwise range the new arc covers. A clockwise arc whose end moves runs from
    // its start clockwise to p: from theta up to the start angle.
    double from = 0.0, to = 0.0;
    if (!circle.clockwise) {
        from = atEnd ? circle.startAngle : theta;
        to = atEnd ? theta : circle.endAngle;
    } else {
        from = atEnd ? theta : circle.endAngle;
        to = atEnd ? circle.startAngle : theta;
    }
    const Point towardCentre = circle.centre - m;
    const double away = towardCentre.length();
    Point mid;
    if (!(away > 1e-12 * circle.radius)) {
        // A half circle: the chord's middle is the centre and gives no direction. The old mid
        // point stays while it lies on the new arc; otherwise the point halfway round it.
        if (angleInRange(angleAround(circle.centre, arc.midPoint), from, to)) {
            mid = arc.midPoint;
        } else {
            const double end = from <= to ? to : to + kTwoPi;
            const double half = (from + end) * 0.5;
            mid = circle.centre + Point(std::cos(half), std::sin(half)) * circle.radius;
        }
    } else {
        const std::vector<Point> found =
            intersectInRange(m, towardCentre / away, circle.centre, circle.radius, from, to);
        mid = found.empty() ? m + (m - circle.centre) / away * (circle.radius - away) : found.front();
    }
    arc.midPoint = mid;
    if (atEnd) arc.endPoint = p;
    else arc.startPoint = p;
}

} // namespace kiv::DesignGeometry
