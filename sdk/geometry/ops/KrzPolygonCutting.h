// Cutting one polygon into triangles: the fixed strip order, where its sides and inner sides land
// in the new mesh, and the projected cut that follows the polygon's shape.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/math/KrzGeomPrimitives.h"
#include "foundation/math/KrzVector.h"

#include <cstdint>
#include <memory>

namespace krzsdk {

class KrzPolygonTriangulator;

// The strip order of an n-corner polygon: 3(n - 2) local corner numbers (3 for n < 3: 0, 1, 2),
// each triangle in the polygon's own cyclic order. `out` holds at least that many ints.
void KrzStripTriangleOrder(std::int32_t* out, int n) noexcept;
// With the strip triangles stored from position r: map[i] is the position of the triangle corner i
// whose side runs from i to i + 1 (n entries); inner[k - 1] the position in triangle k - 1 of the
// corner where the side it shares with triangle k starts (n - 3 entries). n >= 4.
void KrzStripCornerMap(const std::int32_t* strip, int n, int r, std::int32_t* map) noexcept;
void KrzStripInnerSides(const std::int32_t* strip, int n, int r, std::int32_t* inner) noexcept;

// The axis plane a polygon is projected on: 0 (x, y), 1 (x, -y), 2 (-x, z), 3 (x, z), 4 (y, z),
// 5 (-y, z), from its unit Newell normal.
int KrzProjectionCase(const KrzVector4& normal) noexcept;
KrzPoint2D KrzProjectPoint(const KrzVector4& point, int projectionCase) noexcept;

// The projected cut, reusing its working arrays from one polygon to the next.
class KrzProjectedPolygonCutter {
public:
    KrzProjectedPolygonCutter() noexcept;
    ~KrzProjectedPolygonCutter();
    KrzProjectedPolygonCutter(const KrzProjectedPolygonCutter&) = delete;
    KrzProjectedPolygonCutter& operator=(const KrzProjectedPolygonCutter&) = delete;

    // Appends the control points of the triangles of the polygon (n corners) to `out`, three per
    // triangle, and gives their number: the polygon itself for n = 3; none for a degenerate
    // outline; the strip order when the constrained cut fails or leaves part of the polygon out (a
    // quad always gives two triangles, a bow-tie too). Corners not below pointCount count
    // as the origin and come out as -1. -1 when memory is short (nothing appended).
    int Cut(const std::int32_t* corners, int n, const KrzVector4* points, int pointCount,
            KrzArray<std::int32_t>& out) noexcept;
    // The unit Newell normal of the polygon (zero when degenerate); corners out of range count as
    // the origin.
    static KrzVector4 NewellNormal(const std::int32_t* corners, int n, const KrzVector4* points, int pointCount) noexcept;

private:
    KrzPolygonTriangulator* mTriangulator = nullptr;
    KrzArray<std::int32_t> mValid;
    KrzArray<KrzPoint2D> mPoints;
    KrzArray<std::int32_t> mLoop;
    KrzArray<std::int32_t> mLoopSizes;
    KrzArray<std::int32_t> mOutput;
    KrzArray<std::int32_t> mStrip;
};

} // namespace krzsdk
