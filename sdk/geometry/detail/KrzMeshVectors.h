// The vector steps of the mesh's normal and tangent computations: cross products give w = 1,
// normalisation acts on x, y, z only and leaves a zero vector zero. Internal to the mesh sources.
#pragma once

#include "foundation/math/KrzVector.h"

#include <cmath>

namespace krzsdk::detail {

inline KrzVector4 MeshCross(const KrzVector4& u, const KrzVector4& v) noexcept
{
    return KrzVector4(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 1.0);
}

inline KrzVector4 MeshNormalised(KrzVector4 v) noexcept
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    } else {
        v.x = v.y = v.z = 0.0;
    }
    return v;
}

// All four components within 0.000001.
inline bool MeshSameVector(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return std::fabs(a.x - b.x) <= 0.000001 && std::fabs(a.y - b.y) <= 0.000001 && std::fabs(a.z - b.z) <= 0.000001 &&
           std::fabs(a.w - b.w) <= 0.000001;
}

} // namespace krzsdk::detail
