// KrzQuaternion (x, y, z vector part, w scalar part; identity by default) and the rotation
// orders of node rotations. Hamilton product, right-handed; q1 * q2 applies q2 first, like
// the matrix product. Angles are in degrees. Plain value, no heap memory.
#pragma once

#include "foundation/math/KrzVector.h"

namespace krzsdk {

// Indexes of the rotation orders (the values of KrzRotationOrder, foundation/math/KrzRotationOrder.h).
// The ordered Euler conversions accept 0-5 and treat every other index as 0; order 6 is converted
// with KrzQuaternion::FromSphericAngles/ToSphericAngles.
inline constexpr int KrzEulerXYZ = 0;
inline constexpr int KrzEulerXZY = 1;
inline constexpr int KrzEulerYZX = 2;
inline constexpr int KrzEulerYXZ = 3;
inline constexpr int KrzEulerZXY = 4;
inline constexpr int KrzEulerZYX = 5;
inline constexpr int KrzSphericXYZ = 6;

// The node property text of an order ("Euler XYZ" ... "Spheric XYZ"); null outside 0-6.
const char* KrzGetRotationOrderText(int order);

class KrzQuaternion {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;

    constexpr KrzQuaternion() = default;
    constexpr KrzQuaternion(double xValue, double yValue, double zValue, double wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}
    // Rotation by `angle` degrees about `axis` (see SetAxisAngle).
    KrzQuaternion(const KrzVector4& axis, double angle) { SetAxisAngle(axis, angle); }

    void Set(double xValue, double yValue, double zValue, double wValue) {
        x = xValue; y = yValue; z = zValue; w = wValue;
    }
    double& operator[](int index) { return (&x)[index]; }
    const double& operator[](int index) const { return (&x)[index]; }
    double GetAt(int index) const { return (&x)[index]; }
    void SetAt(int index, double value) { (&x)[index] = value; }
    double* Buffer() { return &x; }
    const double* Buffer() const { return &x; }

    // A scalar added or subtracted changes only the scalar part.
    KrzQuaternion operator+(double s) const { return {x, y, z, w + s}; }
    KrzQuaternion operator-(double s) const { return {x, y, z, w - s}; }
    KrzQuaternion& operator+=(double s) { w += s; return *this; }
    KrzQuaternion& operator-=(double s) { w -= s; return *this; }
    KrzQuaternion operator*(double s) const { return {x * s, y * s, z * s, w * s}; }
    KrzQuaternion operator/(double s) const { return *this * (1.0 / s); }
    KrzQuaternion& operator*=(double s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    KrzQuaternion& operator/=(double s) { return *this *= (1.0 / s); }
    KrzQuaternion operator-() const { return {-x, -y, -z, -w}; }

    KrzQuaternion operator+(const KrzQuaternion& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
    KrzQuaternion operator-(const KrzQuaternion& q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
    KrzQuaternion& operator+=(const KrzQuaternion& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
    KrzQuaternion& operator-=(const KrzQuaternion& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }

    // Hamilton product this (x) other; `out` may be this quaternion or `other`.
    void Product(const KrzQuaternion& other, KrzQuaternion& out) const;
    KrzQuaternion operator*(const KrzQuaternion& q) const;
    KrzQuaternion& operator*=(const KrzQuaternion& q);
    // this (x) inverse of q.
    KrzQuaternion operator/(const KrzQuaternion& q) const;
    KrzQuaternion& operator/=(const KrzQuaternion& q);

    double DotProduct(const KrzQuaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    double Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    // No guard: the zero quaternion becomes non-finite.
    void Normalize() { *this /= Length(); }
    void Conjugate() { x = -x; y = -y; z = -z; }
    // The zero quaternion inverts to zero.
    void Inverse();

    // Axis used as given (not normalised), then the result is normalised; degrees.
    void SetAxisAngle(const KrzVector4& axis, double angle);
    // (a x b, a.b + |a||b|) over x, y, z, not normalised.
    void SetFromDirections(const KrzVector4& a, const KrzVector4& b);
    KrzQuaternion Slerp(const KrzQuaternion& other, double t) const;

    // Rotation of the "Spheric XYZ" order from angles in degrees, and back (within +-90).
    void FromSphericAngles(const KrzVector4& angles);
    KrzVector4 ToSphericAngles() const;

    // Equal when no component differs by more than 1e-6.
    bool operator==(const KrzQuaternion& q) const { return Compare(q, 1e-6) == 0; }
    bool operator!=(const KrzQuaternion& q) const { return Compare(q, 1e-6) != 0; }
    // Tolerance 0: byte-wise comparison of the four components; otherwise 0 or 1.
    int Compare(const KrzQuaternion& q, double tolerance) const;
};

}  // namespace krzsdk
