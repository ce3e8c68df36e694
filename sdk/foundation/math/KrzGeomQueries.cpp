/*
 * Answers geometric queries in 2D and 3D: projections, distances, angles, rotations,
 * intersections, clipping and overlap tests. The functions keep no state between calls; results
 * come back as return values or through reference parameters, with a bool or a count saying
 * whether they apply. Larger queries are built from smaller ones: three planes go through two
 * planes, which go through a line and a plane, and the cylinder test ends in the quadratic solver.
 * Much of the arithmetic takes a dot product with a unit direction to be a true distance, so those
 * directions must be normalized before they arrive here.
 */
#include "foundation/math/KrzGeomQueries.h"

#include <cmath>

#include "foundation/math/KrzTransform3x4.h"

namespace krzsdk {

namespace {
// One absolute cutoff serves lengths, cross products, parameters and polynomial coefficients
// alike, so changing it moves decisions in functions that otherwise have nothing in common. It
// does not scale with the size of the model.
constexpr double kZero = KrzGeomTolerance::Zero;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Tests low first and passes a NaN through unchanged, since both comparisons are then false.
double Clamp(double value, double low, double high) { return value < low ? low : (value > high ? high : value); }
}  // namespace

// --- projections and distances ---------------------------------------------------------------

double VectorParameter(const KrzPoint3D& a, const KrzPoint3D& b) {
    // Returning 0 for a vanishing b avoids the division and makes a zero-length segment answer
    // with its start. Otherwise the result is a fraction of b, not a distance: a = (3, 4, 0) on b
    // = (6, 0, 0) gives 18 / 36 = 0.5.
    if (b.Length() < kZero) return 0.0;
    return a.Dot(b) / b.LengthSquared();
}

double VectorParameter(const KrzPoint2D& a, const KrzPoint2D& b) {
    if (b.Length() < kZero) return 0.0;
    return a.Dot(b) / b.LengthSquared();
}

double SegmentParameter(const KrzPoint3D& p, const KrzSegment3D& segment) {
    // The value is not limited to 0..1: below 0 lies before the start and above 1 past the end.
    // IntersectSegments2D depends on seeing those outside values.
    return VectorParameter(p - segment.start, segment.delta);
}

double SegmentParameter(const KrzPoint2D& p, const KrzSegment2D& segment) {
    return VectorParameter(p - segment.start, segment.delta);
}

double SignedDistanceAlong(const KrzPoint3D& p, const KrzLine3D& line) { return line.direction.Dot(p - line.origin); }

KrzPoint3D ProjectOntoDirection(const KrzPoint3D& v, const KrzUnitVector3D& d) { return d.Vector() * d.Dot(v); }

KrzPoint3D RejectFromDirection(const KrzPoint3D& v, const KrzLine3D& line) {
    return v - ProjectOntoDirection(v, line.direction);
}

KrzPoint3D RejectFromDirection(const KrzPoint3D& v, const KrzPlane3D& plane) {
    return v - ProjectOntoDirection(v, plane.normal);
}

KrzPoint3D ClosestPointOnLine(const KrzPoint3D& p, const KrzLine3D& line) {
    double parameter;
    return ClosestPointOnLine(p, line, parameter);
}

// The parameter is a signed distance from the origin, because the direction has unit length. The
// result is complete before the parameter is written, so the caller may pass a variable that is
// also part of the input.
KrzPoint3D ClosestPointOnLine(const KrzPoint3D& p, const KrzLine3D& line, double& parameter) {
    const double t = line.direction.Dot(p - line.origin);
    const KrzPoint3D result = line.origin + line.direction.Vector() * t;
    parameter = t;
    return result;
}

KrzPoint3D ClosestPointOnSegment(const KrzPoint3D& p, const KrzSegment3D& segment, double& parameter) {
    // The parameter stays unclamped, so a point beyond an end is reported with a value outside
    // 0..1 instead of being pulled back to that end.
    const double t = SegmentParameter(p, segment);
    const KrzPoint3D result = segment.PointAt(t);
    parameter = t;
    return result;
}

KrzPoint2D ClosestPointOnSegment(const KrzPoint2D& p, const KrzSegment2D& segment, double& parameter) {
    const double t = SegmentParameter(p, segment);
    const KrzPoint2D result = segment.PointAt(t);
    parameter = t;
    return result;
}

KrzPoint3D ProjectOntoPlane(const KrzPoint3D& p, const KrzPlane3D& plane) {
    return p - plane.normal.Vector() * plane.normal.Dot(p - plane.origin);
}

// Projects the offset onto u and v separately, which gives true frame coordinates only when the
// two axes are perpendicular. They need not have unit length, as each coordinate is a multiple of
// its axis. An axis of vanishing length contributes 0.
void PlaneFrameCoordinates(const KrzPoint3D& p, const KrzPlaneFrame3D& frame, double& u, double& v) {
    const KrzPoint3D offset = p - frame.origin;
    const double uValue = frame.u.Length() < kZero ? 0.0 : offset.Dot(frame.u) / frame.u.LengthSquared();
    const double vValue = frame.v.Length() < kZero ? 0.0 : offset.Dot(frame.v) / frame.v.LengthSquared();
    u = uValue;
    v = vValue;
}

KrzPoint3D ProjectOntoPlaneFrame(const KrzPoint3D& p, const KrzPlaneFrame3D& frame, double& u, double& v) {
    double uValue, vValue;
    PlaneFrameCoordinates(p, frame, uValue, vValue);
    u = uValue;
    v = vValue;
    return frame.PointAt(uValue, vValue);
}

bool ProjectLineOntoPlane(const KrzLine3D& line, const KrzPlane3D& plane, KrzLine3D& projected) {
    const KrzPoint3D origin = ProjectOntoPlane(line.origin, plane);
    // A line running along the plane normal has nothing left after the rejection, so its direction
    // cannot be normalized and the result is false. The projected line is still written in that
    // case, with a usable origin only.
    const KrzUnitVector3D direction(RejectFromDirection(line.direction.Vector(), plane));
    projected = KrzLine3D(origin, direction);
    return direction.IsValid();
}

double DistanceToLine(const KrzPoint3D& p, const KrzLine3D& line) {
    const KrzPoint3D offset = p - line.origin;
    return (offset - line.direction.Vector() * line.direction.Dot(offset)).Length();
}

double DistanceToPlane(const KrzPoint3D& p, const KrzPlane3D& plane) {
    return std::fabs(plane.normal.Dot(p - plane.origin));
}

bool IsAbovePlane(const KrzPoint3D& p, const KrzPlane3D& plane, double tolerance) {
    // The tolerance widens the upper side: with 0.1, a point 0.05 below the plane still counts as
    // above it, and so does one exactly 0.1 below.
    return plane.normal.Dot(p - plane.origin) >= -tolerance;
}

// --- angles and directions -------------------------------------------------------------------

double AngleBetween(const KrzUnitVector3D& a, const KrzUnitVector3D& b) {
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN; the clamp prevents that.
    return std::acos(Clamp(a.Dot(b.Vector()), -1.0, 1.0));
}

// Checked form of the overload above: an invalid direction yields a right angle and false, so the
// output is set on both paths.
bool AngleBetween(const KrzUnitVector3D& a, const KrzUnitVector3D& b, double& angle) {
    if (!a.IsValid() || !b.IsValid()) {
        angle = kHalfPi;
        return false;
    }
    angle = AngleBetween(a, b);
    return true;
}

double PolarAngle(const KrzUnitVector3D& d, const KrzPoint3D& u, const KrzPoint3D& v, bool positive) {
    if (!d.IsValid()) return 0.0;
    // Only the ratio of the two dot products matters, so u and v may have any common length but
    // should be perpendicular. The part of d outside their plane is ignored. atan2 returns
    // -pi..pi; with the positive flag, -pi/2 becomes 3pi/2.
    double angle = std::atan2(d.Dot(v), d.Dot(u));
    if (positive && angle < 0.0) angle += kTwoPi;
    return angle;
}

// The absolute value makes opposite directions count as parallel. An invalid direction is neither
// parallel nor perpendicular to anything, so false here does not imply that the vectors differ in
// angle.
bool AreParallel(const KrzUnitVector3D& a, const KrzUnitVector3D& b, double cosineThreshold) {
    return a.IsValid() && b.IsValid() && std::fabs(a.Dot(b.Vector())) >= cosineThreshold;
}

bool ArePerpendicular(const KrzUnitVector3D& a, const KrzUnitVector3D& b, double cosineThreshold) {
    return a.IsValid() && b.IsValid() && std::fabs(a.Dot(b.Vector())) <= cosineThreshold;
}

bool AreSameLine(const KrzLine3D& a, const KrzLine3D& b) {
    // Checking one origin is enough once the directions agree. Lines that run in opposite senses
    // still compare as the same line, and the planes below likewise ignore which way their normals
    // face.
    return AreParallel(a.direction, b.direction, KrzGeomTolerance::AngleCosine) && DistanceToLine(a.origin, b) < kZero;
}

bool AreSamePlane(const KrzPlane3D& a, const KrzPlane3D& b) {
    return AreParallel(a.normal, b.normal, KrzGeomTolerance::AngleCosine) && DistanceToPlane(a.origin, b) < kZero;
}

// Rodrigues rotation: the part p along the axis stays fixed, while q, perpendicular to it, turns
// in the plane spanned by q and w, which is q turned by a quarter. With v = X, k = Z and an angle
// of pi/2, p is zero and w is Y, so the result is Y. An invalid axis leaves v unchanged.
KrzPoint3D RotateAboutAxis(const KrzPoint3D& v, const KrzUnitVector3D& k, double angle) {
    if (!k.IsValid()) return v;
    const KrzPoint3D p = k.Vector() * k.Dot(v);
    const KrzPoint3D q = v - p;
    const KrzPoint3D w = k.Cross(q);
    return p + q * std::cos(angle) + w * std::sin(angle);
}

// Turns a by a share of the angle to b, about their common normal: 0 gives a and 1 gives b. The
// fraction is not limited, so values outside 0..1 overshoot.
KrzUnitVector3D RotateTowards(const KrzUnitVector3D& a, const KrzUnitVector3D& b, double fraction) {
    if (!a.IsValid() || !b.IsValid()) return a;
    KrzUnitVector3D axis(a.Cross(b.Vector()));
    const double theta = std::acos(Clamp(a.Dot(b.Vector()), -1.0, 1.0));
    // The cross product vanishes for equal and for opposite directions alike, so the angle has to
    // tell them apart. Opposite directions have no unique plane of rotation, and some
    // perpendicular of a is used as the axis.
    if (!axis.IsValid()) {
        if (!(theta > kHalfPi)) return a;  // equal directions
        axis = KrzUnitVector3D(a.Perpendicular());
    }
    return KrzUnitVector3D(RotateAboutAxis(a.Vector(), axis, fraction * theta));
}

KrzPoint3D InterpolateVectors(const KrzPoint3D& a, const KrzPoint3D& b, double fraction) {
    const double lengthA = a.Length(), lengthB = b.Length();
    const KrzUnitVector3D direction = RotateTowards(KrzUnitVector3D(a), KrzUnitVector3D(b), fraction);
    // Direction and length are blended separately, so the length does not dip midway as it would
    // in a straight blend. Halfway between (2, 0, 0) and (0, 4, 0) the result points at 45 degrees
    // with length 3.
    return direction.Vector() * ((1.0 - fraction) * lengthA + fraction * lengthB);
}

// --- intersections ---------------------------------------------------------------------------

bool IntersectLinePlane(const KrzLine3D& line, const KrzPlane3D& plane, double threshold, KrzPoint3D& point) {
    // For unit vectors x is the cosine between line and normal, so the threshold limits how nearly
    // parallel to the plane the line may run. A line lying in the plane is also rejected, and the
    // point then falls back to the line's origin.
    const double x = line.direction.Dot(plane.normal.Vector());
    if (std::fabs(x) < threshold) {
        point = line.origin;
        return false;
    }
    // The signed height of the line's origin over the plane, divided by the height gained per unit
    // of travel. The value may be negative, as the line extends both ways.
    const double t = -(plane.normal.Dot(line.origin) - plane.normal.Dot(plane.origin)) / x;
    point = line.origin + line.direction.Vector() * t;
    return true;
}

bool NearestPointBetweenLines(const KrzLine3D& a, const KrzLine3D& b, double threshold, KrzPoint3D& point) {
    const KrzPoint3D c = a.direction.Cross(b.direction.Vector());
    // For unit directions this is the squared sine of the angle between the lines, so the
    // threshold must be a squared sine as well.
    if (c.LengthSquared() < threshold) {
        point = a.origin;
        return false;
    }
    // The plane through a's origin containing line a and the common perpendicular.
    const KrzPlane3D plane(a.origin, KrzUnitVector3D(c.Cross(a.direction.Vector())));
    KrzPoint3D result;
    // The hit is the point of line b nearest to line a; for skew lines it does not lie on a. The
    // return value can be ignored: the cosine tested inside equals the sine of the angle between
    // the lines, which exceeds its own square's threshold for any threshold below 1.
    IntersectLinePlane(b, plane, threshold, result);
    point = result;
    return true;
}

bool IntersectPlanes(const KrzPlane3D& first, const KrzPlane3D& second, KrzLine3D& line) {
    const KrzUnitVector3D direction(first.normal.Cross(second.normal.Vector()));
    if (!direction.IsValid()) {
        line = KrzLine3D(first.origin, first.normal);
        return false;
    }
    const KrzPoint3D nA = first.normal.Vector(), nB = second.normal.Vector();
    // The first normal with its part along the second removed: it lies in the second plane, at
    // right angles to the common line. Walking along it from the second origin is therefore the
    // direct way to reach the first plane.
    const KrzUnitVector3D across(nA - nB * nA.Dot(nB));
    KrzPoint3D origin;
    const bool found = IntersectLinePlane(KrzLine3D(second.origin, across), first, 1e-24, origin);
    line = KrzLine3D(origin, direction);
    return found;
}

bool IntersectThreePlanes(const KrzPlane3D& first, const KrzPlane3D& second, const KrzPlane3D& third,
                          KrzPoint3D& point) {
    KrzLine3D line;
    // Two parallel planes among the first pair end the search with the point untouched, whereas a
    // third plane parallel to the common line writes the fallback point of IntersectLinePlane.
    if (!IntersectPlanes(first, second, line)) return false;
    return IntersectLinePlane(line, third, KrzGeomTolerance::AngleSineSquared, point);
}

KrzInterval1D ClipLineToBox(const KrzLine3D& line, const KrzBox3D& box) {
    // The normalized copy keeps the parallel threshold a pure angle test, while the returned
    // parameters are measured in units of the direction as given.
    const KrzLine3D unitLine(line.origin, KrzUnitVector3D(line.direction.Vector()));
    const KrzPoint3D d = line.direction.Vector();
    const KrzUnitVector3D normals[3] = {KrzUnitVector3D::XAxis(), KrzUnitVector3D::YAxis(), KrzUnitVector3D::ZAxis()};
    const KrzPoint3D corners[2] = {box.low, box.high};
    int hits = 0;
    double lowest = 0.0, highest = 0.0;
    for (const KrzPoint3D& corner : corners) {
        for (const KrzUnitVector3D& normal : normals) {
            KrzPoint3D p;
            if (!IntersectLinePlane(unitLine, KrzPlane3D(corner, normal), KrzGeomTolerance::AngleSineSquared, p))
                continue;
            // A face's plane extends beyond the box, so a hit counts only if the point is in the
            // box. The small margin keeps hits on the faces from being lost to rounding.
            if (!box.Contains(p, kZero)) continue;
            const double t = d.Length() < kZero ? 0.0 : (p - line.origin).Dot(d) / d.LengthSquared();
            if (hits == 0 || t < lowest) lowest = t;
            if (hits == 0 || t > highest) highest = t;
            ++hits;
        }
    }
    // A line through an edge or corner hits several planes at one point and so yields an interval
    // of zero length. Along X from x = -1 through a box spanning 0..2, the hits are at 1 and 3.
    if (hits < 2) return KrzInterval1D();
    return {lowest, highest};
}

int IntersectLineCylinder(const KrzLine3D& line, const KrzLine3D& axis, double radius, double& first,
                          double& second) {
    // Rigid frame that puts the axis on Z through the origin; parameters are unchanged.
    KrzTransform3x4 frame;
    frame.RotateBetween(axis.direction, KrzUnitVector3D::ZAxis());
    frame.Translate(-axis.origin);
    const KrzPoint3D o = frame.TransformPoint(line.origin);
    const KrzPoint3D d = frame.TransformVector(line.direction.Vector());
    double r0, r1;
    // With the axis on Z, only x and y matter: the squared distance from the axis at parameter t
    // must equal radius squared. For o = (-5, 0), d = (1, 0) and radius 3 this is t^2 - 10t + 16 =
    // 0, giving 2 and 8.
    const int count = SolveQuadratic(d.x * d.x + d.y * d.y, 2.0 * (o.x * d.x + o.y * d.y),
                                     o.x * o.x + o.y * o.y - radius * radius, r0, r1);
    // A line parallel to the axis loses both t terms and is reported as no hit, even if it lies on
    // the surface.
    if (count != 2) return 0;
    first = r0;
    // Nearly equal roots mean the line touches the surface; second is then left unwritten.
    if (std::fabs(r1 - r0) < kZero) return 1;
    second = r1;
    return 2;
}

bool IntersectLines2D(const KrzSegment2D& a, const KrzSegment2D& b, double& s, double& t, bool& inside) {
    const KrzPoint2D da = a.delta, db = b.delta;
    // The cross product is zero for parallel segments, which are rejected even when they overlap.
    // Otherwise s and t are fractions along a and b: from (0, 0) by (2, 0) and from (1, -1) by (0,
    // 4), e is 8, s is 0.5 and t is 0.25.
    const double e = da.Cross(db);
    if (std::fabs(e) < kZero) {
        s = t = 0.0;
        inside = false;
        return false;
    }
    const KrzPoint2D w = a.start - b.start;
    const double sValue = (db.x * w.y - db.y * w.x) / e;
    const double tValue = (da.x * w.y - da.y * w.x) / e;
    s = sValue;
    t = tValue;
    // The return value says only that the carrying lines cross; this flag says whether the
    // crossing lies on both segments, ends included.
    inside = sValue >= 0.0 && sValue <= 1.0 && tValue >= 0.0 && tValue <= 1.0;
    return true;
}

bool IntersectRaySegment2D(const KrzPoint2D& rayStart, const KrzPoint2D& rayDirection, const KrzPoint2D& a,
                           const KrzPoint2D& b, double& s, double& t, bool& singlePoint) {
    const KrzPoint2D r = rayStart, d = rayDirection, pa = a, pb = b;  // outputs may alias inputs
    singlePoint = false;
    if (d.Length() < kZero || (std::fabs(pa.x - pb.x) < kZero && std::fabs(pa.y - pb.y) < kZero)) return false;
    const KrzPoint2D e = pb - pa, w = r - pa;
    const double m = d.x * e.y - d.y * e.x;
    const double side = w.y * e.x - w.x * e.y;
    if (std::fabs(m) >= kZero) {
        // s counts in lengths of the ray direction and t in fractions of the segment. Both are
        // written even when the crossing falls outside the accepted range.
        s = side / m;
        t = (w.y * d.x - w.x * d.y) / m;
        singlePoint = true;
        return s >= 0.0 && t >= 0.0 && t <= 1.0;
    }
    if (std::fabs(side) >= kZero) {  // parallel and apart
        singlePoint = true;
        s = t = 0.0;
        return false;
    }
    // On one line.
    const double lengthSquared = d.LengthSquared();
    // The segment's ends are expressed as ray parameters, so a negative value lies behind the
    // ray's start. Returning true with singlePoint false means a shared stretch, and s and t are
    // then left as they were.
    const double paParam = (pa - r).Dot(d) / lengthSquared;
    const double pbParam = (pb - r).Dot(d) / lengthSquared;
    if (std::fabs(paParam) < kZero && pbParam < 0.0) {
        singlePoint = true;
        s = t = 0.0;
        return true;
    }
    if (std::fabs(pbParam) >= kZero) {
        if (paParam >= 0.0 || pbParam >= 0.0) return true;
        singlePoint = true;
        return false;
    }
    if (paParam >= 0.0) return true;
    singlePoint = true;
    s = 0.0;
    t = 1.0;
    return true;
}

bool IntersectSegments2D(const KrzPoint2D& p0, const KrzPoint2D& p1, const KrzPoint2D& q0, const KrzPoint2D& q1,
                         double tolerance, double& parameter, KrzPoint2D& point, bool& pointFound) {
    const KrzPoint3D a0 = p0.ToPoint3D(), a1 = p1.ToPoint3D(), b0 = q0.ToPoint3D(), b1 = q1.ToPoint3D();
    parameter = -1.0;
    pointFound = false;
    const KrzSegment3D first(a0, a1), second(b0, b1);
    const KrzUnitVector3D firstDirection(first.delta), secondDirection(second.delta);
    if (!firstDirection.IsValid() || !secondDirection.IsValid()) return false;

    double t0, t1;
    const KrzPoint3D c0 = ClosestPointOnSegment(b0, first, t0);
    const KrzPoint3D c1 = ClosestPointOnSegment(b1, first, t1);
    const double toleranceSquared = tolerance * tolerance;
    // Both ends of the second segment lie near the first one's line, so this is an overlap of
    // parameter ranges rather than a crossing. Ends at 0.4 and 1.3 leave 0.4..1, and the parameter
    // reports where the overlap begins.
    if (c0.DistanceSquared(b0) < toleranceSquared && c1.DistanceSquared(b1) < toleranceSquared) {
        const double lower = t0 < t1 ? t0 : t1, upper = t0 < t1 ? t1 : t0;
        if (!(upper > 0.0 && lower < 1.0)) return false;
        const double h = lower > 0.0 ? lower : 0.0;
        const double k = upper < 1.0 ? upper : 1.0;
        if (k - h < 0.001) {
            const KrzPoint3D atH = first.PointAt(h), atK = first.PointAt(k);
            if (atH.EqualsWithin(atK, tolerance)) {
                pointFound = true;
                point = KrzPoint2D(atH.x, atK.y);
            }
        }
        parameter = h;
        return true;
    }

    KrzPoint3D x;
    // From here pointFound means that the lines cross. It can stay true, with point filled in,
    // although the function returns false because the crossing misses a segment.
    pointFound = NearestPointBetweenLines(KrzLine3D(a0, firstDirection), KrzLine3D(b0, secondDirection),
                                          KrzGeomTolerance::AngleSineSquared, x);
    if (!pointFound) return false;
    point = KrzPoint2D(x.x, x.y);
    const KrzPoint2D x2(x.x, x.y);
    const double g = SegmentParameter(x, first);
    const double l = SegmentParameter(x, second);
    // Past an end, the crossing is still accepted if it is within tolerance of that end point. The
    // reported parameter can therefore be slightly below 0 or above 1.
    const bool gAccepted = (g >= 0.0 && g <= 1.0) || (g < 0.0 && x2.EqualsWithin(p0, tolerance)) ||
                           (g > 1.0 && x2.EqualsWithin(p1, tolerance));
    const bool lAccepted = (l >= 0.0 && l <= 1.0) || (l < 0.0 && x2.EqualsWithin(q0, tolerance)) ||
                           (l > 1.0 && x2.EqualsWithin(q1, tolerance));
    if (!gAccepted || !lAccepted) return false;
    parameter = g;
    return true;
}

namespace {
// One axis of the interval rule: the overlap, the narrow gap reversed, or (0, 0).
void IntersectRange(double aLow, double aHigh, double bLow, double bHigh, double tolerance, double& low,
                    double& high) {
    const double lo = aLow > bLow ? aLow : bLow;
    const double hi = aHigh < bHigh ? aHigh : bHigh;
    if (lo <= hi) {
        low = lo;
        high = hi;
    } else if (lo - hi < tolerance) {
        low = hi;
        high = lo;
    } else {
        low = high = 0.0;
    }
}
}  // namespace

KrzInterval1D IntersectIntervals(const KrzInterval1D& a, const KrzInterval1D& b, double tolerance) {
    // An empty operand acts as no restriction, so the other one is returned whole instead of an
    // empty result.
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    KrzInterval1D result;
    IntersectRange(a.lower, a.upper, b.lower, b.upper, tolerance, result.lower, result.upper);
    return result;
}

KrzRect2D IntersectRects(const KrzRect2D& a, const KrzRect2D& b, double tolerance) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    KrzRect2D result;
    // The axes are handled independently: rectangles that are apart in x alone get 0..0 there but
    // keep their real overlap in y.
    IntersectRange(a.lowX, a.highX, b.lowX, b.highX, tolerance, result.lowX, result.highX);
    IntersectRange(a.lowY, a.highY, b.lowY, b.highY, tolerance, result.lowY, result.highY);
    return result;
}

KrzBox3D IntersectBoxes(const KrzBox3D& a, const KrzBox3D& b, double tolerance) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    KrzBox3D result;
    IntersectRange(a.low.x, a.high.x, b.low.x, b.high.x, tolerance, result.low.x, result.high.x);
    IntersectRange(a.low.y, a.high.y, b.low.y, b.high.y, tolerance, result.low.y, result.high.y);
    IntersectRange(a.low.z, a.high.z, b.low.z, b.high.z, tolerance, result.low.z, result.high.z);
    return result;
}

namespace {
// One bit per side: 1 below the x range, 2 above it, 4 below the y range, 8 above it. Points on
// the border get 0.
int OutCode(const KrzRect2D& rect, const KrzPoint2D& p) {
    int code = 0;
    if (p.x < rect.lowX) code += 1;
    else if (p.x > rect.highX) code += 2;
    if (p.y < rect.lowY) code += 4;
    else if (p.y > rect.highY) code += 8;
    return code;
}
}  // namespace

// Returns 0 if both ends lie beyond the same side, 1 if both are inside, 2 if one is, 3 for a
// certain crossing between opposite sides and 4 if undecided. For a rectangle of 0..10, (-5, 5) to
// (15, 5) has codes 1 and 2 and gives 3; (-5, 5) to (5, 15) has codes 1 and 8, may only cut past
// the corner, and gives 4.
int ClassifySegmentRect(const KrzRect2D& rect, const KrzPoint2D& p1, const KrzPoint2D& p2) {
    const int c1 = OutCode(rect, p1), c2 = OutCode(rect, p2);
    if (c1 & c2) return 0;
    if (c1 == 0 || c2 == 0) return c1 == c2 ? 1 : 2;
    const int both = c1 | c2;
    if (both == 3 || both == 12) return 3;
    return 4;
}

bool LineOverlapsRect2D(const KrzPoint2D& origin, const KrzPoint2D& direction, const KrzRect2D& rect, double t0,
                        double t1) {
    if (rect.IsEmpty()) return true;
    const KrzPoint2D o = origin, d = direction;
    if (std::fabs(d.x) < kZero) {
        const double ya = (rect.lowY - o.y) / d.y, yb = (rect.highY - o.y) / d.y;
        const double low = ya < yb ? ya : yb, high = ya < yb ? yb : ya;
        return t1 > low && t0 < high;
    }
    const double inverseX = 1.0 / d.x;
    // The sign of the direction decides which side is met first, so near never exceeds far. With
    // o.x = 0, d.x = -2 and sides at 2 and 4, near is -2 and far is -1.
    double nearValue = ((inverseX >= 0.0 ? rect.lowX : rect.highX) - o.x) * inverseX;
    double farValue = ((inverseX >= 0.0 ? rect.highX : rect.lowX) - o.x) * inverseX;
    if (std::fabs(d.y) >= kZero) {
        const double inverseY = 1.0 / d.y;
        const double nearY = ((inverseY >= 0.0 ? rect.lowY : rect.highY) - o.y) * inverseY;
        const double farY = ((inverseY >= 0.0 ? rect.highY : rect.lowY) - o.y) * inverseY;
        if (nearValue > farY || nearY > farValue) return false;
        if (nearY > nearValue) nearValue = nearY;
        if (farY < farValue) farValue = farY;
    }
    return t1 > nearValue && t0 < farValue;
}

// Separating-axis test with the box centered on the origin: the two box axes come first, then the
// normal of each triangle edge. One axis with a gap proves the shapes apart; mere contact counts
// as overlap.
bool TriangleOverlapsBox2D(const KrzPoint2F& center, const KrzPoint2F& halfSize, const KrzPoint2F& p0,
                           const KrzPoint2F& p1, const KrzPoint2F& p2) {
    const KrzPoint2F q[3] = {p0 - center, p1 - center, p2 - center};
    const float h[2] = {halfSize.x, halfSize.y};
    for (int axis = 0; axis < 2; ++axis) {
        const float a = axis == 0 ? q[0].x : q[0].y, b = axis == 0 ? q[1].x : q[1].y, c = axis == 0 ? q[2].x : q[2].y;
        const float smallest = a < b ? (a < c ? a : c) : (b < c ? b : c);
        const float largest = a > b ? (a > c ? a : c) : (b > c ? b : c);
        if (h[axis] < smallest || -h[axis] > largest) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const KrzPoint2F& start = q[i];
        const KrzPoint2F& end = q[(i + 1) % 3];
        const KrzPoint2F& third = q[(i + 2) % 3];
        const KrzPoint2F e = end - start;
        // Both ends of an edge project to the same value on its normal, so this value and the
        // opposite corner's span the whole triangle. The radius is the box's half extent on that
        // unnormalized normal.
        const float onEdge = e.y * start.x - e.x * start.y;
        const float opposite = e.y * third.x - e.x * third.y;
        const float radius = std::fabs(e.x) * halfSize.y + std::fabs(e.y) * halfSize.x;
        const float smaller = onEdge < opposite ? onEdge : opposite;
        const float larger = onEdge < opposite ? opposite : onEdge;
        if (smaller > radius || larger < -radius) return false;
    }
    return true;
}

// Moeller-Trumbore test that accepts either side of the triangle, as the determinant may have
// either sign. The outputs are written on a hit only; t counts in lengths of the direction and may
// be negative.
bool KrzRayHitsTriangle(const KrzPoint3D& origin, const KrzPoint3D& direction, const KrzPoint3D& a,
                        const KrzPoint3D& b, const KrzPoint3D& c, double& t, double& u, double& v) {
    const KrzPoint3D e1 = b - a, e2 = c - a;
    const KrzPoint3D p = direction.Cross(e2);
    const double det = e1.Dot(p);
    // Written as a negated range so that a NaN determinant is no hit either.
    if (!(det <= -1e-6 || det >= 1e-6)) return false;
    const KrzPoint3D s = origin - a;
    const double hitU = s.Dot(p) / det;
    if (!(hitU >= 0.0 && hitU <= 1.0)) return false;
    const KrzPoint3D q = s.Cross(e1);
    const double hitV = direction.Dot(q) / det;
    if (!(hitV >= 0.0 && hitU + hitV <= 1.0)) return false;
    t = e2.Dot(q) / det;
    u = hitU;
    v = hitV;
    return true;
}

bool KrzRayTriangleBarycentric(const KrzPoint3D& origin, const KrzPoint3D& direction, const KrzPoint3D& a,
                               const KrzPoint3D& b, const KrzPoint3D& c, double& wa, double& wc, double& wb) {
    double t = 0.0, u = 0.0, v = 0.0;
    if (!KrzRayHitsTriangle(origin, direction, a, b, c, t, u, v)) return false;
    // u weights b and v weights c, with a taking the rest. Note the parameter order, in which wc
    // comes before wb.
    wa = 1.0 - u - v;
    wc = v;
    wb = u;
    return true;
}

bool IsDegenerateTriangle(const KrzPoint3D& a, const KrzPoint3D& b, const KrzPoint3D& c, double tolerance) {
    if (a.EqualsWithin(b, tolerance) || b.EqualsWithin(c, tolerance) || a.EqualsWithin(c, tolerance)) return true;
    const double ab = a.DistanceSquared(b), ac = a.DistanceSquared(c), bc = b.DistanceSquared(c);
    KrzPoint3D start, end, opposite;
    if (bc > ac && bc > ab) {
        start = b, end = c, opposite = a;
    } else if (ac > ab) {
        start = a, end = c, opposite = b;
    } else {
        start = a, end = b, opposite = c;
    }
    const KrzPoint3D edge = end - start;
    const double m = edge.LengthSquared();
    const KrzPoint3D w = opposite - KrzMidpoint(start, end);
    const double along = w.Dot(edge);
    const double scaled = tolerance * m;
    // Compares squares to avoid a root: the right side minus along squared is the triangle's
    // height squared times m. The test thus means height <= tolerance * longest edge. With an edge
    // of 10, a height of 0.05 and a tolerance of 0.01, 1 >= 0.25 holds, so the triangle is
    // degenerate.
    return scaled * scaled + along * along >= w.LengthSquared() * m;
}

int SolveQuadratic(double a, double b, double c, double& first, double& second) {
    // Without a square term the equation is linear: one root, with second left unwritten, or none
    // if b vanishes too.
    if (std::fabs(a) < kZero) {
        if (std::fabs(b) < kZero) return 0;
        first = -c / b;
        return 1;
    }
    const double beta = b / (2.0 * a);
    if (std::fabs(beta * a * beta) < kZero) {
        // a t^2 + c = 0: real roots need c and a of opposite signs, whatever the sign of a.
        if (std::fabs(c) < kZero) {
            first = second = 0.0;
            return 2;
        }
        const double square = -c / a;
        if (!(square > 0.0)) return 0;
        const double root = std::sqrt(square);
        first = -root;
        second = root;
        return 2;
    }
    // gamma equals 4ac / b^2, so a value above 1 means no real roots. For t^2 - 3t + 2, beta is
    // -1.5, gamma 8/9 and f 1/3, giving roots 2 and 1, returned in ascending order.
    const double gamma = c / (a * beta * beta);
    if (1.0 - gamma < 0.0) return 0;
    const double f = std::sqrt(1.0 - gamma);
    const double r1 = -(1.0 + f) * beta;
    // Equal to -(1 - f) * beta, but written without the subtraction, which would lose digits when
    // f is close to 1.
    const double r2 = gamma * beta / (-1.0 - f);
    first = r1 < r2 ? r1 : r2;
    second = r1 < r2 ? r2 : r1;
    return 2;
}

}  // namespace krzsdk
