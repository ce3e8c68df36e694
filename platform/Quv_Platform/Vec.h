// kiv::Vec<N, T>: the host's small fixed-size vector (points and directions in
// plan and 3-D). Stand-in for the Quv_Platform value type: components are
// zero-initialised, indexed 0..N-1 and named x, y, z, w; no SIMD, no
// expression templates, no I/O, and no range check beyond a debug assert.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>

namespace kiv {

template <int N, typename T>
class Vec {
    static_assert(N >= 1 && N <= 4, "Vec holds one to four components");

public:
    using value_type = T;
    static constexpr int dimension = N;

    constexpr Vec() : m_values{} {}
    // One value per component; unlisted components stay zero.
    constexpr Vec(T x, T y) : m_values{x, y} { static_assert(N >= 2); }
    constexpr Vec(T x, T y, T z) : m_values{x, y, z} { static_assert(N >= 3); }
    constexpr Vec(T x, T y, T z, T w) : m_values{x, y, z, w} { static_assert(N >= 4); }
    // The first components of another dimension; the rest are zero (a
    // plan point from a 3-D one drops z, a 3-D point from a plan one gets z = 0).
    template <int M>
    constexpr explicit Vec(const Vec<M, T>& other) : m_values{} {
        for (int i = 0; i < N && i < M; ++i) m_values[i] = other[i];
    }

    constexpr T& operator[](int i) { assert(i >= 0 && i < N); return m_values[i]; }
    constexpr const T& operator[](int i) const { assert(i >= 0 && i < N); return m_values[i]; }

    constexpr T& x() { return m_values[0]; }
    constexpr T& y() { static_assert(N >= 2); return m_values[1]; }
    constexpr T& z() { static_assert(N >= 3); return m_values[2]; }
    constexpr T& w() { static_assert(N >= 4); return m_values[3]; }
    constexpr const T& x() const { return m_values[0]; }
    constexpr const T& y() const { static_assert(N >= 2); return m_values[1]; }
    constexpr const T& z() const { static_assert(N >= 3); return m_values[2]; }
    constexpr const T& w() const { static_assert(N >= 4); return m_values[3]; }

    constexpr T* data() { return m_values; }
    constexpr const T* data() const { return m_values; }
    static constexpr int size() { return N; }

    constexpr Vec& operator+=(const Vec& o) { for (int i = 0; i < N; ++i) m_values[i] += o.m_values[i]; return *this; }
    constexpr Vec& operator-=(const Vec& o) { for (int i = 0; i < N; ++i) m_values[i] -= o.m_values[i]; return *this; }
    constexpr Vec& operator*=(T s) { for (int i = 0; i < N; ++i) m_values[i] *= s; return *this; }
    constexpr Vec& operator/=(T s) { for (int i = 0; i < N; ++i) m_values[i] /= s; return *this; }

    friend constexpr Vec operator+(Vec a, const Vec& b) { return a += b; }
    friend constexpr Vec operator-(Vec a, const Vec& b) { return a -= b; }
    friend constexpr Vec operator*(Vec a, T s) { return a *= s; }
    friend constexpr Vec operator*(T s, Vec a) { return a *= s; }
    friend constexpr Vec operator/(Vec a, T s) { return a /= s; }
    friend constexpr Vec operator-(Vec a) { for (int i = 0; i < N; ++i) a.m_values[i] = -a.m_values[i]; return a; }

    // Exact component-wise comparison (NaN is never equal); tolerant
    // comparisons belong to the caller.
    friend constexpr bool operator==(const Vec& a, const Vec& b) {
        for (int i = 0; i < N; ++i)
            if (!(a.m_values[i] == b.m_values[i])) return false;
        return true;
    }
    friend constexpr bool operator!=(const Vec& a, const Vec& b) { return !(a == b); }

    constexpr T dot(const Vec& o) const {
        T sum{};
        for (int i = 0; i < N; ++i) sum += m_values[i] * o.m_values[i];
        return sum;
    }
    constexpr T lengthSquared() const { return dot(*this); }
    T length() const { return std::sqrt(lengthSquared()); }
    T distance(const Vec& o) const { return (*this - o).length(); }

    // The unit vector along this one; a zero or non-finite vector comes back
    // unchanged (no division by zero), so callers test the length themselves.
    Vec normalized() const {
        const T len = length();
        if (!(len > T{}) || !std::isfinite(len)) return *this;
        return *this / len;
    }
    bool normalize() {
        const T len = length();
        if (!(len > T{}) || !std::isfinite(len)) return false;
        *this /= len;
        return true;
    }

    bool isFinite() const {
        for (int i = 0; i < N; ++i)
            if (!std::isfinite(m_values[i])) return false;
        return true;
    }

private:
    T m_values[N];
};

// z of the 3-D cross product of two plan vectors: positive when b lies
// counter-clockwise of a.
template <typename T>
constexpr T cross(const Vec<2, T>& a, const Vec<2, T>& b) { return a[0] * b[1] - a[1] * b[0]; }

template <typename T>
constexpr Vec<3, T> cross(const Vec<3, T>& a, const Vec<3, T>& b) {
    return Vec<3, T>(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

template <int N, typename T>
constexpr T dot(const Vec<N, T>& a, const Vec<N, T>& b) { return a.dot(b); }

using Vec2d = Vec<2, double>;
using Vec3d = Vec<3, double>;

} // namespace kiv
