/*
 * Supplies the longer operations of the geometry value types: building perpendiculars and plane
 * frames, clamped closest points on segments, and extending and querying intervals and boxes. An
 * empty interval or box acts in the queries as if it were unbounded: it contains and overlaps
 * everything and lies at distance 0. Extension keeps to this, since an empty operand on either
 * side leaves the result empty. Box queries largely repeat the interval rules per axis, partly
 * through Axis, so the two sets should change together.
 */
#include "foundation/math/KrzGeomPrimitives.h"

#include <cmath>

#include "foundation/math/KrzGeomQueries.h"

namespace krzsdk {

KrzPoint3D KrzPerpendicular(const KrzPoint3D& v) {
    // Crossing v with a rotated copy of its own components fails only when all three are equal, as
    // the copy is then parallel to v. Flipping one component when all signs agree prevents that:
    // (1, 1, 1) uses (-1, 1, 1) and yields (0, 2, -2).
    KrzPoint3D helper(v.z, v.x, v.y);
    if (v.x * v.y > 0.0 && v.z * v.y > 0.0) helper.x = -v.z;
    return helper.Cross(v);
}

KrzPlaneFrame3D::KrzPlaneFrame3D(const KrzPoint3D& p0, const KrzPoint3D& p1, const KrzPoint3D& p2)
    : origin(p0), normal((p1 - p0).Cross(p2 - p0)), u(p1 - p0), v(p2 - p0) {
    // For points (0, 0, 0), (2, 0, 0), (1, 3, 0), V is first projected to (0, 3, 0), then rescaled
    // to the length of U as (0, 2, 0).
    Orthogonalise(true);
}

KrzPlaneFrame3D::KrzPlaneFrame3D(const KrzPoint3D& originPoint, const KrzPoint3D& uAxis, const KrzPoint3D& vAxis,
                                 bool equalLength)
    : origin(originPoint), normal(uAxis.Cross(vAxis)), u(uAxis), v(vAxis) {
    Orthogonalise(equalLength);
}

// Changes V alone; normal and U must be set beforehand. The signed dot product keeps V on its
// original side of U, even if that opposes normal x U.
void KrzPlaneFrame3D::Orthogonalise(bool equalLength) {
    const KrzUnitVector3D d(normal.Cross(u));
    v = d.Vector() * d.Dot(v);
    if (equalLength) {
        const double length = v.Length();
        // The guard avoids dividing by zero when the projection vanished, for instance with V
        // parallel to U.
        if (length > 0.0) v = v * (u.Length() / length);
    }
}

bool KrzPlaneFrame3D::EqualsApproximately(const KrzPlaneFrame3D& other) const {
    // A frame with an invalid normal does not match anything, not even itself.
    if (!normal.IsValid() || !other.normal.IsValid()) return false;
    // Writing the test as a negated >= also rejects a NaN dot product.
    if (!(std::fabs(normal.Dot(other.normal.Vector())) >= KrzGeomTolerance::AngleCosine)) return false;
    constexpr double tolerance = KrzGeomTolerance::Zero;
    return origin.EqualsWithin(other.origin, tolerance) && u.EqualsWithin(other.u, tolerance) &&
           v.EqualsWithin(other.v, tolerance);
}

KrzPoint3D KrzSegment3D::ClosestPointClamped(const KrzPoint3D& p, double lower, double upper) const {
    double t = SegmentParameter(p, *this);
    // The bounds are fractions of delta, so 0 and 1 are the segment's ends and a parameter of 1.4
    // clamped to them gives the end point. A NaN parameter fails both comparisons and gives upper.
    t = t < lower ? lower : (t < upper ? t : upper);
    return PointAt(t);
}

KrzPoint2D KrzSegment2D::ClosestPointClamped(const KrzPoint2D& p, double lower, double upper) const {
    double t = SegmentParameter(p, *this);
    t = t < lower ? lower : (t < upper ? t : upper);
    return PointAt(t);
}

// --- KrzInterval1D ---------------------------------------------------------------------------

void KrzInterval1D::Extend(double value) {
    // The default interval therefore cannot seed an accumulation; start from SetValue. SetValue(3)
    // followed by Extend(5) and Extend(1) gives [1, 5].
    if (IsEmpty()) return;
    if (value < lower) lower = value;
    if (value > upper) upper = value;
}

void KrzInterval1D::Extend(const KrzInterval1D& other) {
    if (other.IsEmpty()) {
        SetEmpty();
        return;
    }
    if (IsEmpty()) return;
    if (other.lower < lower) lower = other.lower;
    if (other.upper > upper) upper = other.upper;
}

bool KrzInterval1D::Contains(double value, double tolerance) const {
    if (IsEmpty()) return true;
    return lower - tolerance <= value && value <= upper + tolerance;
}

bool KrzInterval1D::Contains(const KrzInterval1D& other, double tolerance) const {
    // Testing this interval first matters when both are empty: the answer is then true.
    if (IsEmpty()) return true;
    if (other.IsEmpty()) return false;
    return other.lower >= lower - tolerance && other.upper <= upper + tolerance;
}

bool KrzInterval1D::Overlaps(const KrzInterval1D& other, double tolerance) const {
    if (IsEmpty() || other.IsEmpty()) return true;
    // Touching ends do not overlap at tolerance 0, though Contains accepts its end values: [0, 1]
    // and [1, 2] overlap only once the tolerance is positive.
    return !(other.upper <= lower - tolerance || other.lower >= upper + tolerance);
}

double KrzInterval1D::DistanceTo(double value) const {
    if (IsEmpty()) return 0.0;
    if (value < lower) return lower - value;
    if (value > upper) return value - upper;
    return 0.0;
}

double KrzInterval1D::DistanceTo(const KrzInterval1D& other) const {
    if (IsEmpty() || other.IsEmpty()) return 0.0;
    // Measures from the end of the interval that starts first to the start of the other: [0, 2]
    // and [5, 6] give 3. Overlapping intervals give a negative gap, which becomes 0.
    const double gap = lower < other.lower ? other.lower - upper : lower - other.upper;
    return gap < 0.0 ? 0.0 : gap;
}

// --- KrzBox3D --------------------------------------------------------------------------------

double KrzBox3D::Volume() const {
    // The value -1 tells an empty box from a flat one, whose volume is 0.
    if (IsEmpty()) return -1.0;
    const KrzPoint3D size = high - low;
    return size.x * size.y * size.z;
}

// Any index other than 0 or 1 selects z.
KrzInterval1D KrzBox3D::Axis(int axis) const {
    if (axis == 0) return {low.x, high.x};
    if (axis == 1) return {low.y, high.y};
    return {low.z, high.z};
}

void KrzBox3D::Extend(const KrzPoint3D& p) {
    if (IsEmpty()) return;
    if (p.x < low.x) low.x = p.x;
    if (p.y < low.y) low.y = p.y;
    if (p.z < low.z) low.z = p.z;
    if (p.x > high.x) high.x = p.x;
    if (p.y > high.y) high.y = p.y;
    if (p.z > high.z) high.z = p.z;
}

void KrzBox3D::Extend(const KrzBox3D& other) {
    if (other.IsEmpty()) {
        SetEmpty();
        return;
    }
    if (IsEmpty()) return;
    // Adding the two opposite corners is enough to enclose the whole other box.
    Extend(other.low);
    Extend(other.high);
}

bool KrzBox3D::Contains(const KrzPoint3D& p, double tolerance) const {
    if (IsEmpty()) return true;
    return low.x - tolerance <= p.x && p.x <= high.x + tolerance && low.y - tolerance <= p.y &&
           p.y <= high.y + tolerance && low.z - tolerance <= p.z && p.z <= high.z + tolerance;
}

bool KrzBox3D::Contains(const KrzBox3D& other, double tolerance) const {
    if (IsEmpty()) return true;
    if (other.IsEmpty()) return false;
    return other.low.x >= low.x - tolerance && other.high.x <= high.x + tolerance && other.low.y >= low.y - tolerance &&
           other.high.y <= high.y + tolerance && other.low.z >= low.z - tolerance &&
           other.high.z <= high.z + tolerance;
}

bool KrzBox3D::Overlaps(const KrzBox3D& other, double tolerance) const {
    if (IsEmpty() || other.IsEmpty()) return true;
    for (int axis = 0; axis < 3; ++axis) {
        const KrzInterval1D a = Axis(axis), b = other.Axis(axis);
        // One separated axis is enough to rule out overlap, and boxes that only share a face count
        // as separate at tolerance 0.
        if (b.upper <= a.lower - tolerance || b.lower >= a.upper + tolerance) return false;
    }
    return true;
}

double KrzBox3D::DistanceTo(const KrzPoint3D& p) const {
    if (IsEmpty()) return 0.0;
    // Axes on which p lies within the box add nothing. For the unit box and the point (4, 5, 1)
    // the gaps are 3, 4 and 0, so the distance is 5.
    const double gx = Axis(0).DistanceTo(p.x), gy = Axis(1).DistanceTo(p.y), gz = Axis(2).DistanceTo(p.z);
    return std::sqrt(gx * gx + gy * gy + gz * gz);
}

double KrzBox3D::DistanceTo(const KrzBox3D& other) const {
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        // Emptiness is handled by the interval call: the value set by SetEmpty is inverted on all
        // three axes, so each gap is 0.
        const double gap = Axis(axis).DistanceTo(other.Axis(axis));
        sum += gap * gap;
    }
    return std::sqrt(sum);
}

}  // namespace krzsdk
