// The geometry kit's plain value types: points (2-D/3-D, double/float, homogeneous), unit
// vectors with a validity flag, lines, planes, plane frames, segments, intervals, rectangles
// and boxes, with the kit's process-wide tolerances. Angles are in radians. No heap memory.
#pragma once

#include <cmath>
#include <cstdint>

namespace krzsdk {

// Tolerances of the geometry kit; constants of the library.
struct KrzGeomTolerance {
    static constexpr double Zero = 1e-12;                       // lengths, determinants, parameters
    static constexpr double SquaredLength = 1e-24;              // normalisation of unit vectors
    static constexpr double Angle = 1.7453292519943297e-07;     // 1e-5 degree in radians
    static constexpr double AngleSineSquared = 3.046174197867056e-14;
    static constexpr double AngleCosine = 0.9999999999999848;
};

class KrzUnitVector3D;

// --- points ----------------------------------------------------------------------------

struct KrzPoint3D {
    double x = 0.0, y = 0.0, z = 0.0;

    constexpr KrzPoint3D() = default;
    constexpr KrzPoint3D(double xValue, double yValue, double zValue) : x(xValue), y(yValue), z(zValue) {}

    // Exact comparison; a NaN component makes the points unequal.
    bool operator==(const KrzPoint3D& p) const { return x == p.x && y == p.y && z == p.z; }
    bool operator!=(const KrzPoint3D& p) const { return !(*this == p); }
    // Every component differs by less than the tolerance (strictly).
    bool EqualsWithin(const KrzPoint3D& p, double tolerance) const {
        return std::fabs(x - p.x) < tolerance && std::fabs(y - p.y) < tolerance && std::fabs(z - p.z) < tolerance;
    }

    void Negate() { x = -x; y = -y; z = -z; }
    double Dot(const KrzPoint3D& p) const { return x * p.x + y * p.y + z * p.z; }
    // Never normalised.
    KrzPoint3D Cross(const KrzPoint3D& p) const { return {y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x}; }
    double Length() const { return std::sqrt(x * x + y * y + z * z); }
    double LengthSquared() const { return x * x + y * y + z * z; }
    double Distance(const KrzPoint3D& p) const;
    double DistanceSquared(const KrzPoint3D& p) const;
    // Becomes its own unit vector (zero when that is invalid); returns the validity.
    bool Normalize();
};

inline KrzPoint3D operator+(const KrzPoint3D& a, const KrzPoint3D& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline KrzPoint3D operator-(const KrzPoint3D& a, const KrzPoint3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline KrzPoint3D operator-(const KrzPoint3D& a) { return {-a.x, -a.y, -a.z}; }
inline KrzPoint3D operator*(const KrzPoint3D& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline KrzPoint3D operator*(double s, const KrzPoint3D& a) { return {a.x * s, a.y * s, a.z * s}; }
inline KrzPoint3D operator/(const KrzPoint3D& a, double s) { return a * (1.0 / s); }
inline KrzPoint3D& operator+=(KrzPoint3D& a, const KrzPoint3D& b) { return a = a + b; }
inline KrzPoint3D& operator-=(KrzPoint3D& a, const KrzPoint3D& b) { return a = a - b; }
inline KrzPoint3D& operator*=(KrzPoint3D& a, double s) { return a = a * s; }
inline double KrzPoint3D::Distance(const KrzPoint3D& p) const { return (*this - p).Length(); }
inline double KrzPoint3D::DistanceSquared(const KrzPoint3D& p) const { return (*this - p).LengthSquared(); }

struct KrzPoint2D {
    double x = 0.0, y = 0.0;

    constexpr KrzPoint2D() = default;
    constexpr KrzPoint2D(double xValue, double yValue) : x(xValue), y(yValue) {}

    void Set(double xValue, double yValue) { x = xValue; y = yValue; }
    bool operator==(const KrzPoint2D& p) const { return x == p.x && y == p.y; }
    bool operator!=(const KrzPoint2D& p) const { return !(*this == p); }
    bool EqualsWithin(const KrzPoint2D& p, double tolerance) const {
        return std::fabs(x - p.x) < tolerance && std::fabs(y - p.y) < tolerance;
    }
    double Dot(const KrzPoint2D& p) const { return x * p.x + y * p.y; }
    // x * p.y - y * p.x
    double Cross(const KrzPoint2D& p) const { return x * p.y - y * p.x; }
    double Length() const { return std::sqrt(x * x + y * y); }
    double LengthSquared() const { return x * x + y * y; }
    double Distance(const KrzPoint2D& p) const;
    double DistanceSquared(const KrzPoint2D& p) const;
    KrzPoint2D Perpendicular() const { return {-y, x}; }
    // False and unchanged when shorter than 1e-12, else divided by the length.
    bool Normalize() {
        const double length = Length();
        if (length < KrzGeomTolerance::Zero) return false;
        x /= length;
        y /= length;
        return true;
    }
    KrzPoint3D ToPoint3D() const { return {x, y, 0.0}; }
};

inline KrzPoint2D operator+(const KrzPoint2D& a, const KrzPoint2D& b) { return {a.x + b.x, a.y + b.y}; }
inline KrzPoint2D operator-(const KrzPoint2D& a, const KrzPoint2D& b) { return {a.x - b.x, a.y - b.y}; }
inline KrzPoint2D operator-(const KrzPoint2D& a) { return {-a.x, -a.y}; }
inline KrzPoint2D operator*(const KrzPoint2D& a, double s) { return {a.x * s, a.y * s}; }
inline KrzPoint2D operator*(double s, const KrzPoint2D& a) { return {a.x * s, a.y * s}; }
inline KrzPoint2D operator/(const KrzPoint2D& a, double s) { return a * (1.0 / s); }
inline double KrzPoint2D::Distance(const KrzPoint2D& p) const { return (*this - p).Length(); }
inline double KrzPoint2D::DistanceSquared(const KrzPoint2D& p) const { return (*this - p).LengthSquared(); }

struct KrzPoint3F {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr KrzPoint3F() = default;
    constexpr KrzPoint3F(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    KrzPoint3F Cross(const KrzPoint3F& p) const { return {y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x}; }
    float DistanceSquared(const KrzPoint3F& p) const {
        const float dx = x - p.x, dy = y - p.y, dz = z - p.z;
        return dx * dx + dy * dy + dz * dz;
    }
    float Distance(const KrzPoint3F& p) const { return std::sqrt(DistanceSquared(p)); }
    KrzPoint3D ToPoint3D() const { return {x, y, z}; }
};

inline KrzPoint3F operator+(const KrzPoint3F& a, const KrzPoint3F& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline KrzPoint3F operator*(const KrzPoint3F& a, double s) {
    return {static_cast<float>(a.x * s), static_cast<float>(a.y * s), static_cast<float>(a.z * s)};
}
inline KrzPoint3F operator/(const KrzPoint3F& a, double s) { return a * (1.0 / s); }

struct KrzPoint2F {
    float x = 0.0f, y = 0.0f;

    constexpr KrzPoint2F() = default;
    constexpr KrzPoint2F(float xValue, float yValue) : x(xValue), y(yValue) {}

    float DistanceSquared(const KrzPoint2F& p) const {
        const float dx = x - p.x, dy = y - p.y;
        return dx * dx + dy * dy;
    }
    float Distance(const KrzPoint2F& p) const { return std::sqrt(DistanceSquared(p)); }
};

inline KrzPoint2F operator+(const KrzPoint2F& a, const KrzPoint2F& b) { return {a.x + b.x, a.y + b.y}; }
inline KrzPoint2F operator-(const KrzPoint2F& a, const KrzPoint2F& b) { return {a.x - b.x, a.y - b.y}; }
inline KrzPoint2F operator-(const KrzPoint2F& a) { return {-a.x, -a.y}; }
inline KrzPoint2F operator*(const KrzPoint2F& a, double s) {
    return {static_cast<float>(a.x * s), static_cast<float>(a.y * s)};
}
inline KrzPoint2F operator/(const KrzPoint2F& a, double s) { return a * (1.0 / s); }

// Homogeneous point.
struct KrzPoint4D {
    double x = 0.0, y = 0.0, z = 0.0, w = 0.0;

    constexpr KrzPoint4D() = default;
    constexpr KrzPoint4D(double xValue, double yValue, double zValue, double wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}

    // x, y, z multiplied by 1 / w.
    KrzPoint3D ToPoint3D() const {
        const double inverse = 1.0 / w;
        return {x * inverse, y * inverse, z * inverse};
    }
};

inline KrzPoint4D operator+(const KrzPoint4D& a, const KrzPoint4D& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline KrzPoint4D operator*(const KrzPoint4D& a, double s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

// Element-wise families shared by every point type.
template <typename Point>
Point KrzMidpoint(const Point& a, const Point& b) {
    return (a + b) * 0.5;
}
template <typename Point>
Point KrzAffineCombination(double s, const Point& a, double t, const Point& b) {
    return a * s + b * t;
}
// Sum of weights[i] * points[i] in index order. A count below 1 gives the zero point.
template <typename Point>
Point KrzWeightedSum(int count, const double* weights, const Point* points) {
    if (count < 1 || !weights || !points) return Point();
    Point sum = points[0] * weights[0];
    for (int i = 1; i < count; ++i) sum = sum + points[i] * weights[i];
    return sum;
}
// Sum of the points times 1 / count. A count below 1 gives the zero point.
template <typename Point>
Point KrzCentroid(int count, const Point* points) {
    if (count < 1 || !points) return Point();
    Point sum = points[0];
    for (int i = 1; i < count; ++i) sum = sum + points[i];
    return sum * (1.0 / count);
}

inline double KrzLargest(double a, double b, double c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
inline double KrzLargest(double a, double b, double c, double d) {
    const double abc = KrzLargest(a, b, c);
    return abc > d ? abc : d;
}
inline double KrzSmallest(double a, double b, double c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
inline double KrzSmallest(double a, double b, double c, double d) {
    const double abc = KrzSmallest(a, b, c);
    return abc < d ? abc : d;
}
inline double KrzDegreesToRadians(double degrees) { return degrees * 0.017453292519943295; }
inline double KrzRadiansToDegrees(double radians) { return radians * 57.29577951308232; }

// --- unit vector -------------------------------------------------------------------------

// A direction, always normalised: every construction, assignment and copy normalises again;
// a squared length not above 1e-24 gives the invalid (zero) vector.
class KrzUnitVector3D {
public:
    double x = 0.0, y = 0.0, z = 0.0;
    uint8_t valid = 0;

    KrzUnitVector3D() = default;  // the invalid value
    KrzUnitVector3D(double xValue, double yValue, double zValue) { Assign(xValue, yValue, zValue); }
    explicit KrzUnitVector3D(const KrzPoint3D& v) { Assign(v.x, v.y, v.z); }
    KrzUnitVector3D(const KrzUnitVector3D& other) { Assign(other.x, other.y, other.z); }
    KrzUnitVector3D& operator=(const KrzUnitVector3D& other) {
        Assign(other.x, other.y, other.z);
        return *this;
    }
    KrzUnitVector3D& operator=(const KrzPoint3D& v) {
        Assign(v.x, v.y, v.z);
        return *this;
    }

    static KrzUnitVector3D Invalid() { return KrzUnitVector3D(); }
    static KrzUnitVector3D XAxis() { return KrzUnitVector3D(1.0, 0.0, 0.0); }
    static KrzUnitVector3D YAxis() { return KrzUnitVector3D(0.0, 1.0, 0.0); }
    static KrzUnitVector3D ZAxis() { return KrzUnitVector3D(0.0, 0.0, 1.0); }

    bool IsValid() const { return valid != 0; }
    // Components and flag taken over unchanged (no normalisation).
    void CopyExact(const KrzUnitVector3D& other) {
        x = other.x;
        y = other.y;
        z = other.z;
        valid = other.valid;
    }

    operator KrzPoint3D() const { return {x, y, z}; }
    KrzPoint3D Vector() const { return {x, y, z}; }
    double Dot(const KrzPoint3D& v) const { return x * v.x + y * v.y + z * v.z; }
    KrzPoint3D Cross(const KrzPoint3D& v) const { return Vector().Cross(v); }

    // Validity kept.
    KrzUnitVector3D operator-() const {
        KrzUnitVector3D result;
        result.x = -x;
        result.y = -y;
        result.z = -z;
        result.valid = valid;
        return result;
    }
    // A vector perpendicular to this one, not normalised; zero only for the zero vector.
    KrzPoint3D Perpendicular() const;

private:
    void Assign(double xValue, double yValue, double zValue) {
        const double s = xValue * xValue + yValue * yValue + zValue * zValue;
        if (s > KrzGeomTolerance::SquaredLength) {
            const double inverse = 1.0 / std::sqrt(s);
            x = xValue * inverse;
            y = yValue * inverse;
            z = zValue * inverse;
            valid = 1;
        } else {
            x = y = z = 0.0;
            valid = 0;
        }
    }
};

// Perpendicular of any vector (the rule of KrzUnitVector3D::Perpendicular).
KrzPoint3D KrzPerpendicular(const KrzPoint3D& v);
inline KrzPoint3D KrzUnitVector3D::Perpendicular() const { return KrzPerpendicular(Vector()); }

inline bool KrzPoint3D::Normalize() {
    const KrzUnitVector3D unit(*this);
    x = unit.x;
    y = unit.y;
    z = unit.z;
    return unit.IsValid();
}

// --- lines, planes, frames, segments -------------------------------------------------------

// Infinite line through the origin along a unit direction. Copies take the direction and its
// flag over unchanged; SetNormalized copies with a fresh normalisation.
struct KrzLine3D {
    KrzPoint3D origin;
    KrzUnitVector3D direction;

    KrzLine3D() = default;
    KrzLine3D(const KrzPoint3D& originPoint, const KrzUnitVector3D& unitDirection) : origin(originPoint) {
        direction.CopyExact(unitDirection);
    }
    // Origin and the unit vector of `vector`.
    static KrzLine3D FromPointAndVector(const KrzPoint3D& point, const KrzPoint3D& vector) {
        return KrzLine3D(point, KrzUnitVector3D(vector));
    }
    // Origin `first`, direction the unit vector of second - first.
    static KrzLine3D FromTwoPoints(const KrzPoint3D& first, const KrzPoint3D& second) {
        return KrzLine3D(first, KrzUnitVector3D(second - first));
    }
    KrzLine3D(const KrzLine3D& other) : origin(other.origin) { direction.CopyExact(other.direction); }
    KrzLine3D& operator=(const KrzLine3D& other) {
        origin = other.origin;
        direction.CopyExact(other.direction);
        return *this;
    }
    void SetNormalized(const KrzLine3D& other) {
        origin = other.origin;
        direction = other.direction;
    }

    const KrzUnitVector3D& GetDirection() const { return direction; }
    bool IsValid() const { return direction.IsValid(); }
    // origin + t * direction
    KrzPoint3D PointAt(double t) const { return origin + direction.Vector() * t; }
    void Reverse() { direction = -direction; }
    KrzLine3D operator+(const KrzPoint3D& v) const { return KrzLine3D(origin + v, direction); }
    KrzLine3D operator-(const KrzPoint3D& v) const { return KrzLine3D(origin - v, direction); }
    bool operator==(const KrzLine3D& other) const {
        return origin == other.origin && direction.Vector() == other.direction.Vector() &&
               direction.valid == other.direction.valid;
    }
    bool operator!=(const KrzLine3D& other) const { return !(*this == other); }
};

// Plane through the origin with a unit normal; copies as for KrzLine3D.
struct KrzPlane3D {
    KrzPoint3D origin;
    KrzUnitVector3D normal;

    KrzPlane3D() = default;
    KrzPlane3D(const KrzPoint3D& originPoint, const KrzUnitVector3D& unitNormal) : origin(originPoint) {
        normal.CopyExact(unitNormal);
    }
    // Origin a, normal the unit vector of (b - a) x (c - a).
    static KrzPlane3D FromThreePoints(const KrzPoint3D& a, const KrzPoint3D& b, const KrzPoint3D& c) {
        return KrzPlane3D(a, KrzUnitVector3D((b - a).Cross(c - a)));
    }
    // Normal the unit vector of u x v.
    static KrzPlane3D FromOriginAndVectors(const KrzPoint3D& originPoint, const KrzPoint3D& u, const KrzPoint3D& v) {
        return KrzPlane3D(originPoint, KrzUnitVector3D(u.Cross(v)));
    }
    KrzPlane3D(const KrzPlane3D& other) : origin(other.origin) { normal.CopyExact(other.normal); }
    KrzPlane3D& operator=(const KrzPlane3D& other) {
        origin = other.origin;
        normal.CopyExact(other.normal);
        return *this;
    }
    void SetNormalized(const KrzPlane3D& other) {
        origin = other.origin;
        normal = other.normal;
    }

    const KrzUnitVector3D& GetDirection() const { return normal; }
    bool IsValid() const { return normal.IsValid(); }
    // -(normal . origin)
    double PlaneConstant() const { return -normal.Dot(origin); }
    double SignedDistanceToPlane(const KrzPoint3D& p) const { return normal.Dot(p - origin); }
    void Reverse() { normal = -normal; }
    KrzPlane3D operator+(const KrzPoint3D& v) const { return KrzPlane3D(origin + v, normal); }
    KrzPlane3D operator-(const KrzPoint3D& v) const { return KrzPlane3D(origin - v, normal); }
    bool operator==(const KrzPlane3D& other) const {
        return origin == other.origin && normal.Vector() == other.normal.Vector() &&
               normal.valid == other.normal.valid;
    }
    bool operator!=(const KrzPlane3D& other) const { return !(*this == other); }
};

// Plane with two in-plane axes: point (u, v) = origin + u U + v V.
struct KrzPlaneFrame3D {
    KrzPoint3D origin;
    KrzUnitVector3D normal;
    KrzPoint3D u;
    KrzPoint3D v;

    KrzPlaneFrame3D() = default;
    KrzPlaneFrame3D(const KrzPoint3D& originPoint, const KrzUnitVector3D& unitNormal, const KrzPoint3D& uAxis,
                    const KrzPoint3D& vAxis)
        : origin(originPoint), u(uAxis), v(vAxis) {
        normal.CopyExact(unitNormal);
    }
    KrzPlaneFrame3D(const KrzPlaneFrame3D& other) : origin(other.origin), u(other.u), v(other.v) {
        normal.CopyExact(other.normal);
    }
    KrzPlaneFrame3D& operator=(const KrzPlaneFrame3D& other) {
        origin = other.origin;
        normal.CopyExact(other.normal);
        u = other.u;
        v = other.v;
        return *this;
    }

    // Origin p0, U = p1 - p0, normal = unit(U x (p2 - p0)), V = the part of p2 - p0 along
    // unit(normal x U), rescaled to the length of U. Collinear points give a zero, invalid normal
    // and a zero V: callers that need a frame test the normal's flag.
    KrzPlaneFrame3D(const KrzPoint3D& p0, const KrzPoint3D& p1, const KrzPoint3D& p2);
    // Normal = unit(U x V), then Orthogonalise(equalLength).
    KrzPlaneFrame3D(const KrzPoint3D& originPoint, const KrzPoint3D& uAxis, const KrzPoint3D& vAxis, bool equalLength);
    // The parts as given, then Orthogonalise(equalLength).
    KrzPlaneFrame3D(const KrzPoint3D& originPoint, const KrzUnitVector3D& unitNormal, const KrzPoint3D& uAxis,
                    const KrzPoint3D& vAxis, bool equalLength)
        : KrzPlaneFrame3D(originPoint, unitNormal, uAxis, vAxis) {
        Orthogonalise(equalLength);
    }

    const KrzUnitVector3D& Normal() const { return normal; }
    KrzPoint3D PointAt(double uValue, double vValue) const { return origin + u * uValue + v * vValue; }
    KrzPoint3D PointAt(const KrzPoint2D& p) const { return PointAt(p.x, p.y); }
    KrzPoint3D PointAlongNormal(double t) const { return origin + normal.Vector() * t; }
    // V becomes its projection onto the unit direction of normal x U; with `equalLength` it then
    // gets the length of U. U parallel to the normal leaves V zero.
    void Orthogonalise(bool equalLength);
    void ReprojectV(bool scale) { Orthogonalise(scale); }
    // Origin, normal (x, y, z), U and V compared exactly; NaN is never equal.
    bool operator==(const KrzPlaneFrame3D& other) const {
        return origin == other.origin && normal.Vector() == other.normal.Vector() && u == other.u && v == other.v;
    }
    bool operator!=(const KrzPlaneFrame3D& other) const { return !(*this == other); }
    // Both normals valid and parallel within 1e-5 degree (opposite normals match too); origin, U
    // and V within 1e-12 per coordinate.
    bool EqualsApproximately(const KrzPlaneFrame3D& other) const;
    // Normal and U negated, V kept: U x V keeps pointing along the normal.
    void Reverse() {
        normal = -normal;
        u = -u;
    }
    KrzPlaneFrame3D operator+(const KrzPoint3D& shift) const { return {origin + shift, normal, u, v}; }
    KrzPlaneFrame3D operator-(const KrzPoint3D& shift) const { return {origin - shift, normal, u, v}; }
};

using KrzPlaneFrame = KrzPlaneFrame3D;

// Points start + t delta, t in [0, 1].
struct KrzSegment3D {
    KrzPoint3D start;
    KrzPoint3D delta;

    KrzSegment3D() = default;
    // start = first, delta = second - first.
    KrzSegment3D(const KrzPoint3D& first, const KrzPoint3D& second) : start(first), delta(second - first) {}
    static KrzSegment3D FromStartAndDelta(const KrzPoint3D& startPoint, const KrzPoint3D& deltaVector) {
        KrzSegment3D segment;
        segment.start = startPoint;
        segment.delta = deltaVector;
        return segment;
    }

    const KrzPoint3D& GetDelta() const { return delta; }
    KrzPoint3D End() const { return start + delta; }
    KrzPoint3D PointAt(double t) const { return start + delta * t; }
    // The point at the segment parameter of p, clamped to [lower, upper].
    KrzPoint3D ClosestPointClamped(const KrzPoint3D& p, double lower, double upper) const;
    KrzSegment3D operator+(const KrzPoint3D& v) const { return FromStartAndDelta(start + v, delta); }
    KrzSegment3D operator-(const KrzPoint3D& v) const { return FromStartAndDelta(start - v, delta); }
    bool operator==(const KrzSegment3D& other) const { return start == other.start && delta == other.delta; }
    bool operator!=(const KrzSegment3D& other) const { return !(*this == other); }
};

struct KrzSegment2D {
    KrzPoint2D start;
    KrzPoint2D delta;

    KrzSegment2D() = default;
    KrzSegment2D(const KrzPoint2D& first, const KrzPoint2D& second) : start(first), delta(second - first) {}
    static KrzSegment2D FromStartAndDelta(const KrzPoint2D& startPoint, const KrzPoint2D& deltaVector) {
        KrzSegment2D segment;
        segment.start = startPoint;
        segment.delta = deltaVector;
        return segment;
    }

    const KrzPoint2D& GetDelta() const { return delta; }
    KrzPoint2D End() const { return start + delta; }
    KrzPoint2D PointAt(double t) const { return start + delta * t; }
    KrzPoint2D ClosestPointClamped(const KrzPoint2D& p, double lower, double upper) const;
    bool operator==(const KrzSegment2D& other) const { return start == other.start && delta == other.delta; }
    bool operator!=(const KrzSegment2D& other) const { return !(*this == other); }
};

// Both points of the first pair equal those of the second within the tolerance.
inline bool KrzEqualsWithin(const KrzPoint3D& a0, const KrzPoint3D& a1, const KrzPoint3D& b0, const KrzPoint3D& b1,
                            double tolerance) {
    return a0.EqualsWithin(b0, tolerance) && a1.EqualsWithin(b1, tolerance);
}

// --- intervals, rectangles, boxes ------------------------------------------------------------

// Empty when lower > upper; the empty value (and the default) is (1, 0).
struct KrzInterval1D {
    double lower = 1.0;
    double upper = 0.0;

    constexpr KrzInterval1D() = default;
    constexpr KrzInterval1D(double lowerValue, double upperValue) : lower(lowerValue), upper(upperValue) {}

    void SetEmpty() { lower = 1.0; upper = 0.0; }
    void Set(double lowerValue, double upperValue) { lower = lowerValue; upper = upperValue; }
    void SetValue(double value) { lower = upper = value; }
    bool IsEmpty() const { return lower > upper; }
    double Middle() const { return (lower + upper) * 0.5; }
    // -1 when empty.
    double Length() const { return IsEmpty() ? -1.0 : upper - lower; }
    // An empty interval stays empty.
    void Extend(double value);
    // Extending by an empty interval makes this one empty; an empty one stays empty.
    void Extend(const KrzInterval1D& other);
    bool Contains(double value, double tolerance) const;
    bool Contains(const KrzInterval1D& other, double tolerance) const;
    bool Overlaps(const KrzInterval1D& other, double tolerance) const;
    double DistanceTo(double value) const;
    double DistanceTo(const KrzInterval1D& other) const;
    bool EqualsWithin(const KrzInterval1D& other, double tolerance) const {
        return std::fabs(lower - other.lower) < tolerance && std::fabs(upper - other.upper) < tolerance;
    }
    bool operator==(const KrzInterval1D& other) const { return lower == other.lower && upper == other.upper; }
    bool operator!=(const KrzInterval1D& other) const { return !(*this == other); }
};

// Empty when the lowest x is above the highest x.
struct KrzRect2D {
    double lowX = 1.0, lowY = 1.0, highX = 0.0, highY = 0.0;

    constexpr KrzRect2D() = default;
    constexpr KrzRect2D(double lowestX, double lowestY, double highestX, double highestY)
        : lowX(lowestX), lowY(lowestY), highX(highestX), highY(highestY) {}

    void SetEmpty() { *this = KrzRect2D(); }
    bool IsEmpty() const { return lowX > highX; }
    bool operator==(const KrzRect2D& o) const {
        return lowX == o.lowX && lowY == o.lowY && highX == o.highX && highY == o.highY;
    }
    bool operator!=(const KrzRect2D& o) const { return !(*this == o); }
};

// Empty when the lowest x is above the highest x; the empty value (and the default) has the
// lower corner (1, 1, 1) and the upper corner (0, 0, 0).
struct KrzBox3D {
    KrzPoint3D low{1.0, 1.0, 1.0};
    KrzPoint3D high{0.0, 0.0, 0.0};

    KrzBox3D() = default;
    KrzBox3D(const KrzPoint3D& lowCorner, const KrzPoint3D& highCorner) : low(lowCorner), high(highCorner) {}
    explicit KrzBox3D(const KrzPoint3D& p) : low(p), high(p) {}
    explicit KrzBox3D(const KrzPoint3F& p) : low(p.ToPoint3D()), high(p.ToPoint3D()) {}
    KrzBox3D(double x, double y, double z) : low(x, y, z), high(x, y, z) {}

    void SetEmpty() { *this = KrzBox3D(); }
    bool IsEmpty() const { return low.x > high.x; }
    void GetCorners(KrzPoint3D& lowCorner, KrzPoint3D& highCorner) const {
        lowCorner = low;
        highCorner = high;
    }
    KrzPoint3D Center() const { return (low + high) * 0.5; }
    // (-1, -1, -1) / -1 when empty.
    KrzPoint3D Size() const { return IsEmpty() ? KrzPoint3D(-1.0, -1.0, -1.0) : high - low; }
    double Volume() const;
    KrzInterval1D Axis(int axis) const;

    // An empty box stays empty.
    void Extend(const KrzPoint3D& p);
    void Extend(const KrzPoint3F& p) { Extend(p.ToPoint3D()); }
    void Extend(double x, double y, double z) { Extend(KrzPoint3D(x, y, z)); }
    // Extending by an empty box makes this one empty; an empty one stays empty.
    void Extend(const KrzBox3D& other);
    bool Contains(const KrzPoint3D& p, double tolerance) const;
    bool Contains(const KrzBox3D& other, double tolerance) const;
    bool Overlaps(const KrzBox3D& other, double tolerance) const;
    double DistanceTo(const KrzPoint3D& p) const;
    double DistanceTo(const KrzBox3D& other) const;
    bool operator==(const KrzBox3D& other) const { return low == other.low && high == other.high; }
    bool operator!=(const KrzBox3D& other) const { return !(*this == other); }
};

}  // namespace krzsdk
