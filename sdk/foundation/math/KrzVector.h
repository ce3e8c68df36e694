// Double-precision vectors of the scene SDK: KrzVector2, KrzVector4 and the plain component
// templates KrzVectorTemplate3/4 used as the stored form of vector, colour and matrix values.
// All are plain values (no heap, no virtual table); KrzVector4's 3-D operations ignore w.
#pragma once

#include <cmath>
#include <cstring>

namespace krzsdk {

class KrzQuaternion;

// Fixed array of three components stored contiguously in index order.
template <typename T>
struct KrzVectorTemplate3 {
    T mData[3]{};

    constexpr KrzVectorTemplate3() = default;
    constexpr KrzVectorTemplate3(const T& a, const T& b, const T& c) : mData{a, b, c} {}

    constexpr T& operator[](int index) { return mData[index]; }
    constexpr const T& operator[](int index) const { return mData[index]; }
    T* Buffer() { return mData; }
    const T* Buffer() const { return mData; }

    // Exact component-wise equality (a NaN component makes the values unequal).
    constexpr bool operator==(const KrzVectorTemplate3& other) const {
        return mData[0] == other.mData[0] && mData[1] == other.mData[1] && mData[2] == other.mData[2];
    }
    constexpr bool operator!=(const KrzVectorTemplate3& other) const { return !(*this == other); }
};

// Fixed array of four components stored contiguously in index order. The 4x4 matrix value is
// KrzVectorTemplate4<KrzVectorTemplate4<double>>: four rows of four doubles, row 0 first.
template <typename T>
struct KrzVectorTemplate4 {
    T mData[4]{};

    constexpr KrzVectorTemplate4() = default;
    constexpr KrzVectorTemplate4(const T& a, const T& b, const T& c, const T& d) : mData{a, b, c, d} {}

    constexpr T& operator[](int index) { return mData[index]; }
    constexpr const T& operator[](int index) const { return mData[index]; }
    T* Buffer() { return mData; }
    const T* Buffer() const { return mData; }

    constexpr bool operator==(const KrzVectorTemplate4& other) const {
        return mData[0] == other.mData[0] && mData[1] == other.mData[1] && mData[2] == other.mData[2] &&
               mData[3] == other.mData[3];
    }
    constexpr bool operator!=(const KrzVectorTemplate4& other) const { return !(*this == other); }
};

namespace detail {
inline bool KrzIsFiniteValue(double value) {
    return value <= 1.7976931348623157e308 && value >= -1.7976931348623157e308;
}
inline bool KrzDoublesAreZero(const double* values, int count) {
    static const double kZero[4] = {0.0, 0.0, 0.0, 0.0};
    return std::memcmp(values, kZero, sizeof(double) * static_cast<size_t>(count)) == 0;
}
}  // namespace detail

// Two doubles, x then y.
class KrzVector2 {
public:
    double x = 0.0;
    double y = 0.0;

    constexpr KrzVector2() = default;
    constexpr KrzVector2(double xValue, double yValue) : x(xValue), y(yValue) {}

    void Set(double xValue, double yValue) { x = xValue; y = yValue; }

    KrzVector2 operator+(double s) const { return {x + s, y + s}; }
    KrzVector2 operator-(double s) const { return {x - s, y - s}; }
    KrzVector2 operator*(double s) const { return {x * s, y * s}; }
    KrzVector2 operator/(double s) const { return {x / s, y / s}; }
    KrzVector2& operator+=(double s) { x += s; y += s; return *this; }
    KrzVector2& operator-=(double s) { x -= s; y -= s; return *this; }
    KrzVector2& operator*=(double s) { x *= s; y *= s; return *this; }
    KrzVector2& operator/=(double s) { x /= s; y /= s; return *this; }
    KrzVector2 operator-() const { return {-x, -y}; }

    KrzVector2 operator+(const KrzVector2& v) const { return {x + v.x, y + v.y}; }
    KrzVector2 operator-(const KrzVector2& v) const { return {x - v.x, y - v.y}; }
    KrzVector2 operator*(const KrzVector2& v) const { return {x * v.x, y * v.y}; }
    KrzVector2 operator/(const KrzVector2& v) const { return {x / v.x, y / v.y}; }
    KrzVector2& operator+=(const KrzVector2& v) { x += v.x; y += v.y; return *this; }
    KrzVector2& operator-=(const KrzVector2& v) { x -= v.x; y -= v.y; return *this; }
    KrzVector2& operator*=(const KrzVector2& v) { x *= v.x; y *= v.y; return *this; }
    KrzVector2& operator/=(const KrzVector2& v) { x /= v.x; y /= v.y; return *this; }

    double DotProduct(const KrzVector2& v) const { return x * v.x + y * v.y; }

    // Exact comparison; a NaN component makes the vectors unequal.
    bool operator==(const KrzVector2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const KrzVector2& v) const { return !(*this == v); }

    double Length() const { return std::sqrt(x * x + y * y); }
    double LengthSquared() const { return x * x + y * y; }
    double Distance(const KrzVector2& v) const { return (*this - v).Length(); }

    // Divides by the length without a guard: the zero vector becomes (NaN, NaN).
    double Normalize() {
        const double length = Length();
        x /= length;
        y /= length;
        return length;
    }

    double* Buffer() { return &x; }
    const double* Buffer() const { return &x; }

    // True when the first `size` components are bitwise zero (-0.0 is not zero).
    // Sizes beyond the two components are limited to two.
    bool IsZero(int size = 2) const {
        if (size <= 0) return true;
        return detail::KrzDoublesAreZero(&x, size > 2 ? 2 : size);
    }

    void ZeroNonFinite() {
        if (!detail::KrzIsFiniteValue(x)) x = 0.0;
        if (!detail::KrzIsFiniteValue(y)) y = 0.0;
    }
};

// Four doubles x, y, z, w, contiguous. Dot, cross, lengths, normalisation, equality and
// Compare use x, y, z only; scalar and component-wise arithmetic use all four.
class KrzVector4 {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    constexpr KrzVector4() = default;
    // Built from three components, a vector is a point (w = 1).
    constexpr KrzVector4(double xValue, double yValue, double zValue, double wValue = 1.0)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}
    constexpr KrzVector4(const KrzVectorTemplate4<double>& v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}
    constexpr KrzVector4(const KrzVectorTemplate3<double>& v) : x(v[0]), y(v[1]), z(v[2]), w(1.0) {}

    KrzVector4& operator=(const KrzVectorTemplate4<double>& v) {
        x = v[0]; y = v[1]; z = v[2]; w = v[3];
        return *this;
    }
    KrzVector4& operator=(const KrzVectorTemplate3<double>& v) {
        x = v[0]; y = v[1]; z = v[2]; w = 1.0;
        return *this;
    }
    constexpr operator KrzVectorTemplate4<double>() const { return {x, y, z, w}; }

    void Set(double xValue, double yValue, double zValue, double wValue = 1.0) {
        x = xValue; y = yValue; z = zValue; w = wValue;
    }

    double& operator[](int index) { return (&x)[index]; }
    const double& operator[](int index) const { return (&x)[index]; }

    KrzVector4 operator+(double s) const { return {x + s, y + s, z + s, w + s}; }
    KrzVector4 operator-(double s) const { return {x - s, y - s, z - s, w - s}; }
    KrzVector4 operator*(double s) const { return {x * s, y * s, z * s, w * s}; }
    KrzVector4 operator/(double s) const { return {x / s, y / s, z / s, w / s}; }
    KrzVector4& operator+=(double s) { x += s; y += s; z += s; w += s; return *this; }
    KrzVector4& operator-=(double s) { x -= s; y -= s; z -= s; w -= s; return *this; }
    KrzVector4& operator*=(double s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    KrzVector4& operator/=(double s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    KrzVector4 operator-() const { return {-x, -y, -z, -w}; }

    KrzVector4 operator+(const KrzVector4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    KrzVector4 operator-(const KrzVector4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    KrzVector4 operator*(const KrzVector4& v) const { return {x * v.x, y * v.y, z * v.z, w * v.w}; }
    KrzVector4 operator/(const KrzVector4& v) const { return {x / v.x, y / v.y, z / v.z, w / v.w}; }
    KrzVector4& operator+=(const KrzVector4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    KrzVector4& operator-=(const KrzVector4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    KrzVector4& operator*=(const KrzVector4& v) { x *= v.x; y *= v.y; z *= v.z; w *= v.w; return *this; }
    KrzVector4& operator/=(const KrzVector4& v) { x /= v.x; y /= v.y; z /= v.z; w /= v.w; return *this; }

    double DotProduct(const KrzVector4& v) const { return x * v.x + y * v.y + z * v.z; }
    // The result is a point: w = 1.
    KrzVector4 CrossProduct(const KrzVector4& v) const {
        return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x, 1.0};
    }

    // Equal when x, y and z each differ by at most 1e-6; w is not compared. A NaN
    // component never compares equal, so a broken value cannot pass for a valid one.
    bool operator==(const KrzVector4& v) const {
        return std::fabs(x - v.x) <= 1e-6 && std::fabs(y - v.y) <= 1e-6 && std::fabs(z - v.z) <= 1e-6;
    }
    bool operator!=(const KrzVector4& v) const { return !(*this == v); }

    double Length() const { return std::sqrt(x * x + y * y + z * z); }
    double LengthSquared() const { return x * x + y * y + z * z; }
    double Distance(const KrzVector4& v) const {
        const double dx = x - v.x, dy = y - v.y, dz = z - v.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // Divides x, y, z by the length; a zero-length vector gets zero x, y, z. w is kept.
    double Normalize() {
        const double length = Length();
        if (length != 0.0) {
            x /= length;
            y /= length;
            z /= length;
        } else {
            x = y = z = 0.0;
        }
        return length;
    }

    // Tolerance 0: byte-wise comparison of x, y, z (tells 0.0 from -0.0). Otherwise 1 when
    // x, y or z differs by more than the tolerance, else 0.
    int Compare(const KrzVector4& v, double tolerance) const {
        if (tolerance == 0.0) return std::memcmp(&x, &v.x, 3 * sizeof(double));
        if (std::fabs(x - v.x) > tolerance || std::fabs(y - v.y) > tolerance || std::fabs(z - v.z) > tolerance)
            return 1;
        return 0;
    }

    void ZeroNonFinite() {
        if (!detail::KrzIsFiniteValue(x)) x = 0.0;
        if (!detail::KrzIsFiniteValue(y)) y = 0.0;
        if (!detail::KrzIsFiniteValue(z)) z = 0.0;
    }

    // True when the first `size` components are bitwise zero (-0.0 is not zero).
    // Sizes beyond the four components are limited to four.
    bool IsZero(int size = 4) const {
        if (size <= 0) return true;
        return detail::KrzDoublesAreZero(&x, size > 4 ? 4 : size);
    }

    double* Buffer() { return &x; }
    const double* Buffer() const { return &x; }

    // Euler angles XYZ (degrees) of the rotation that turns the direction from this point to b
    // into the direction from this point to c; writes out.x, out.y, out.z. Always true.
    bool EulerBetweenDirections(const KrzVector4& b, const KrzVector4& c, KrzVector4& out) const;
    // The same angles, under the name the animation utilities use.
    bool EulerBetweenTargets(const KrzVector4& target1, const KrzVector4& target2, KrzVector4& out) const {
        return EulerBetweenDirections(target1, target2, out);
    }
    // Replaces all four components by the Euler angles XYZ (degrees) of q, w = 0.
    void SetEulerFromQuaternion(const KrzQuaternion& q);
};

static_assert(sizeof(KrzVector2) == 2 * sizeof(double), "KrzVector2 is two contiguous doubles");
static_assert(sizeof(KrzVector4) == 4 * sizeof(double), "KrzVector4 is four contiguous doubles");
static_assert(sizeof(KrzVectorTemplate4<KrzVectorTemplate4<double>>) == 16 * sizeof(double),
              "the stored 4x4 value is 16 contiguous doubles");

}  // namespace krzsdk
