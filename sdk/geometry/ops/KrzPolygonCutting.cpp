// The strip order and its edge positions, and the projected constrained cut of one polygon.
#include "geometry/ops/KrzPolygonCutting.h"

#include "foundation/KrzMemory.h"
#include "scene/attributes/KrzPolygonTriangulator.h"

#include <climits>
#include <cmath>
#include <new>

namespace krzsdk {

namespace {

constexpr double kAxisTolerance = 2.220446049250313e-16;

KrzVector4 PositionOf(const std::int32_t* corners, int i, const KrzVector4* points, int pointCount) noexcept
{
    const int point = corners[i];
    if (!points || point < 0 || point >= pointCount) return KrzVector4(0, 0, 0, 0);
    return points[point];
}

// Room for `extra` more entries, growing by doubling so that many small appends stay linear.
bool EnsureRoom(KrzArray<std::int32_t>& out, int extra) noexcept
{
    const std::int64_t need = std::int64_t(out.GetCount()) + extra;
    if (need <= out.GetCapacity()) return true;
    std::int64_t grown = std::int64_t(out.GetCapacity()) * 2;
    if (grown < need) grown = need;
    if (grown > INT32_MAX) grown = need;
    return need <= INT32_MAX && out.Reserve(int(grown));
}

// Whether the corners lie off one line: some corner stands off the line through the first corner
// and the one farthest from it (by more than the triangulator's collinear tolerance, relatively).
bool SpansAPlane(const std::int32_t* corners, int n, const KrzVector4* points, int pointCount) noexcept
{
    const KrzVector4 a = PositionOf(corners, 0, points, pointCount);
    KrzVector4 far = a;
    double farthest = 0.0;
    for (int i = 1; i < n; ++i) {
        const KrzVector4 p = PositionOf(corners, i, points, pointCount);
        const double d = (p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y) + (p.z - a.z) * (p.z - a.z);
        if (d > farthest) {
            farthest = d;
            far = p;
        }
    }
    if (!(farthest > 0.0) || !std::isfinite(farthest)) return false;
    const double ux = far.x - a.x, uy = far.y - a.y, uz = far.z - a.z;
    for (int i = 1; i < n; ++i) {
        const KrzVector4 p = PositionOf(corners, i, points, pointCount);
        const double vx = p.x - a.x, vy = p.y - a.y, vz = p.z - a.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        const double cross = cx * cx + cy * cy + cz * cz;
        const double scale = farthest * (vx * vx + vy * vy + vz * vz);
        if (cross > 1e-24 * scale) return true;
    }
    return false;
}

double TwiceArea(const KrzPoint2D& a, const KrzPoint2D& b, const KrzPoint2D& c) noexcept
{
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// Whether a cut that gave k < n - 2 triangles left part of the polygon out. The cut leaves out
// triangles of no area (corners on a line) and, for an outline that crosses itself such as a
// bow-tie quad, whole lobes; a bow-tie with lobes of equal size has no normal and projects onto a
// line. So: a quad always gives two triangles unless its corners lie on one line (as every quad of
// the other writers does); a larger polygon loses surface when nothing came of corners that span a
// plane, or when its triangles do not cover the area of its projected outline.
bool LosesSurface(const KrzArray<KrzPoint2D>& projected, const std::int32_t* corners, int n,
                  const KrzVector4* points, int pointCount, const KrzArray<std::int32_t>& triangles) noexcept
{
    const int k = triangles.GetCount() / 3;
    if (k >= n - 2) return false;
    if (n == 4 || k == 0) return SpansAPlane(corners, n, points, pointCount);
    double covered = 0.0;
    for (int t = 0; t < k; ++t) {
        const int a = triangles[3 * t], b = triangles[3 * t + 1], c = triangles[3 * t + 2];
        if (a < 0 || a >= n || b < 0 || b >= n || c < 0 || c >= n) return false;
        covered += std::fabs(TwiceArea(projected[a], projected[b], projected[c]));
    }
    double outline = 0.0;
    for (int i = 0; i < n; ++i) {
        const KrzPoint2D& a = projected[i];
        const KrzPoint2D& b = projected[(i + 1) % n];
        outline += a.x * b.y - b.x * a.y;
    }
    outline = std::fabs(outline);
    return std::fabs(covered - outline) > 1e-9 * (covered + outline);
}

} // namespace

void KrzStripTriangleOrder(std::int32_t* out, int n) noexcept
{
    if (!out) return;
    out[0] = 0;
    out[1] = 1;
    out[2] = 2;
    const std::int64_t total = n >= 3 ? 3 * (std::int64_t(n) - 2) : 3;
    std::int64_t written = 3;
    int j = 3, b = 0, h = n - 1, q = 2;
    while (written < total && j <= h) {
        out[written++] = q;
        out[written++] = j;
        out[written++] = b;
        if (written >= total) break;
        out[written++] = b;
        out[written++] = j;
        out[written++] = h;
        q = j;
        b = h;
        ++j;
        --h;
    }
}

void KrzStripCornerMap(const std::int32_t* strip, int n, int r, std::int32_t* map) noexcept
{
    if (!strip || !map || n < 3) return;
    // Each side i -> i + 1 of the polygon lies in exactly one strip triangle, in the same sense.
    for (int k = 0; k < n - 2; ++k) {
        for (int j = 0; j < 3; ++j) {
            const int from = strip[3 * k + j];
            const int to = strip[3 * k + (j + 1) % 3];
            if (to == (from + 1) % n) map[from] = r + 3 * k + j;
        }
    }
}

void KrzStripInnerSides(const std::int32_t* strip, int n, int r, std::int32_t* inner) noexcept
{
    if (!strip || !inner) return;
    for (int k = 1; k < n - 2; ++k) {
        const std::int32_t* before = strip + 3 * (k - 1);
        const std::int32_t* after = strip + 3 * k;
        auto inAfter = [after](int corner) { return after[0] == corner || after[1] == corner || after[2] == corner; };
        inner[k - 1] = r + 3 * (k - 1);
        for (int j = 0; j < 3; ++j) {
            if (inAfter(before[j]) && inAfter(before[(j + 1) % 3])) {
                inner[k - 1] = r + 3 * (k - 1) + j;
                break;
            }
        }
    }
}

int KrzProjectionCase(const KrzVector4& n) noexcept
{
    const double x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
    const double e = kAxisTolerance;
    char axis;
    if (z - y > e && z - x > e) {
        axis = 'z';
    } else if (y - x > e && y - z > e) {
        axis = 'y';
    } else if (x - y > e && x - z > e) {
        axis = 'x';
    } else if (z - y > e) {
        axis = 'z';
    } else if (x - z > e) {
        axis = 'x';
    } else {
        axis = 'y';
    }
    if (axis == 'z' && n.z > e) return 0;
    if (axis == 'z' && -n.z > e) return 1;
    if (axis == 'y' && n.y > e) return 2;
    if (axis == 'y' && -n.y > e) return 3;
    if (axis == 'x' && n.x > e) return 4;
    if (axis == 'x' && -n.x > e) return 5;
    return 2;
}

KrzPoint2D KrzProjectPoint(const KrzVector4& p, int projectionCase) noexcept
{
    switch (projectionCase) {
    case 0: return {p.x, p.y};
    case 1: return {p.x, -p.y};
    case 3: return {p.x, p.z};
    case 4: return {p.y, p.z};
    case 5: return {-p.y, p.z};
    default: return {-p.x, p.z};
    }
}

KrzProjectedPolygonCutter::KrzProjectedPolygonCutter() noexcept
{
    if (void* memory = KrzMalloc(sizeof(KrzPolygonTriangulator))) mTriangulator = ::new (memory) KrzPolygonTriangulator();
}

KrzProjectedPolygonCutter::~KrzProjectedPolygonCutter()
{
    if (mTriangulator) {
        mTriangulator->~KrzPolygonTriangulator();
        KrzFree(mTriangulator);
    }
}

KrzVector4 KrzProjectedPolygonCutter::NewellNormal(const std::int32_t* corners, int n, const KrzVector4* points,
                                                   int pointCount) noexcept
{
    KrzVector4 normal(0, 0, 0, 0);
    if (!corners || n <= 0) return normal;
    KrzVector4 a = PositionOf(corners, 0, points, pointCount);
    const KrzVector4 first = a;
    for (int i = 0; i < n; ++i) {
        const KrzVector4 b = i + 1 < n ? PositionOf(corners, i + 1, points, pointCount) : first;
        normal.x += (a.z + b.z) * (a.y - b.y);
        normal.y += (a.x + b.x) * (a.z - b.z);
        normal.z += (a.x - b.x) * (a.y + b.y);
        a = b;
    }
    const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    // A length that is zero or not finite leaves no usable direction.
    if (length > 0.0 && std::isfinite(length)) {
        normal.x /= length;
        normal.y /= length;
        normal.z /= length;
    } else {
        normal = KrzVector4(0, 0, 0, 0);
    }
    return normal;
}

int KrzProjectedPolygonCutter::Cut(const std::int32_t* corners, int n, const KrzVector4* points, int pointCount,
                                   KrzArray<std::int32_t>& out) noexcept
{
    if (!corners || n < 3) return 0;
    if (n == 3) {
        if (!EnsureRoom(out, 3)) return -1;
        for (int i = 0; i < 3; ++i) out.Add(corners[i]);
        return 1;
    }
    if (!mTriangulator || !mValid.Resize(n) || !mPoints.Resize(n) || !mLoop.Resize(n + 1) || !mLoopSizes.Resize(1))
        return -1;
    for (int i = 0; i < n; ++i) mValid[i] = corners[i] >= 0 && corners[i] < pointCount ? corners[i] : -1;
    const int projection = KrzProjectionCase(NewellNormal(mValid.GetAddressAt(0), n, points, pointCount));
    for (int i = 0; i < n; ++i) {
        const KrzVector4 p = mValid[i] >= 0 && points ? points[mValid[i]] : KrzVector4(0, 0, 0, 0);
        mPoints[i] = KrzProjectPoint(p, projection);
        mLoop[i] = i;
    }
    mLoop[n] = 0;
    mLoopSizes[0] = n + 1;
    if (mTriangulator->Triangulate(mPoints, 0, mLoop, mLoopSizes, true, mOutput) &&
        !LosesSurface(mPoints, mValid.GetAddressAt(0), n, points, pointCount, mOutput)) {
        const int k = mOutput.GetCount() / 3;
        if (!EnsureRoom(out, 3 * k)) return -1;
        for (int i = 0; i < 3 * k; ++i) {
            const int corner = mOutput[i];
            out.Add(corner >= 0 && corner < n ? mValid[corner] : -1);
        }
        return k;
    }
    const int entries = 3 * (n - 2);
    if (!mStrip.Resize(entries) || !EnsureRoom(out, entries)) return -1;
    KrzStripTriangleOrder(mStrip.GetAddressAt(0), n);
    for (int i = 0; i < entries; ++i) out.Add(mValid[mStrip[i]]);
    return n - 2;
}

} // namespace krzsdk
