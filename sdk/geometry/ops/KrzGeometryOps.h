// KrzGeometryOps: the geometry operations service, a small object built on a manager for the
// length of one call. Every object it creates is created through that manager and owned by it;
// the caller decides whether it stays. Null arguments give null or false; nothing throws.
#pragma once

#include "foundation/KrzArray.h"

#include <cstdint>

namespace krzsdk {

class KrzManager;
class KrzObject;
class KrzGeometryBase;
class KrzPatch;
class KrzNurbs;
class KrzNurbsSurface;
struct KrzMeshPolygon;

class KrzGeometryOps {
public:
    explicit KrzGeometryOps(KrzManager* manager) noexcept : mManager(manager) {}
    ~KrzGeometryOps() = default;
    KrzGeometryOps(const KrzGeometryOps&) = delete;
    KrzGeometryOps& operator=(const KrzGeometryOps&) = delete;

    KrzManager* GetManager() const noexcept { return mManager; }

    // Patch to NURBS forms: orders, types and knot vectors from the patch types (0 Bezier,
    // 3 B-spline, 4 linear; a direction that is not closed is open), the patch's points with
    // w = 1, clones of its deformers, copies of its layers and pivot. Null, nothing created, for
    // another patch type, a grid whose counts overflow or exceed the points held, or no manager.
    KrzNurbs* PatchToNurbs(const KrzPatch* patch) noexcept;
    KrzNurbsSurface* PatchToNurbsSurface(const KrzPatch* patch) noexcept;

    // Make the target a copy of the source (orders, grid, knots, steps, swap flags, deformers,
    // layers, pivot). False, the target unchanged, when an argument is null or the grid cannot be
    // sized.
    bool CopyNurbsSurfaceIntoNurbs(KrzNurbs* nurbs, const KrzNurbsSurface* surface) noexcept;
    bool CopyNurbsIntoNurbsSurface(KrzNurbsSurface* surface, const KrzNurbs* nurbs) noexcept;

    // The control points seen as uCount rows of vCount points become vCount rows of uCount points.
    // False, nothing changed, for negative counts or a grid larger than the points held.
    bool TransposeControlPoints(KrzGeometryBase* geometry, int uCount, int vCount) noexcept;

    // w = 1 in every control point of the geometry (nothing for null).
    static void SetControlPointWeightsToOne(KrzGeometryBase* geometry) noexcept;

    // The object when its class is (or derives from) the named one, else null.
    static KrzNurbs* AsNurbs(KrzObject* object) noexcept;
    static KrzNurbsSurface* AsNurbsSurface(KrzObject* object) noexcept;
    static KrzPatch* AsPatch(KrzObject* object) noexcept;

    // Heap copies with the same count and values, for the caller to release with
    // ReleaseCornerArray / ReleasePolygonTable; null when memory is short.
    static KrzArray<std::int32_t>* CloneCornerArray(const KrzArray<std::int32_t>& corners) noexcept;
    static KrzArray<KrzMeshPolygon>* ClonePolygonTable(const KrzArray<KrzMeshPolygon>& polygons) noexcept;
    static void ReleaseCornerArray(KrzArray<std::int32_t>* corners) noexcept;
    static void ReleasePolygonTable(KrzArray<KrzMeshPolygon>* polygons) noexcept;

private:
    KrzManager* mManager;
};

} // namespace krzsdk
