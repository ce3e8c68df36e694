// Patch to NURBS forms, copies between the two NURBS classes, control-point transposition, the
// typed casts and the heap copies of a mesh's polygon arrays.
#include "geometry/ops/KrzGeometryOps.h"

#include "foundation/KrzMemory.h"
#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzSurfaces.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// One direction of a patch expressed as a NURBS direction.
struct PatchDirection {
    int order = 0;
    int nurbsType = KrzNurbsGrid::Open;
};

// Accepting just these three types lets the default branches of DirectionOf and FillPatchKnots
// stand for Linear. A further type needs its own case in both before it is admitted here.
bool ConvertibleType(int patchType) noexcept
{
    return patchType == KrzPatch::Bezier || patchType == KrzPatch::BSpline || patchType == KrzPatch::Linear;
}

// The type fixes the order: 4 for Bezier and B-spline, 2 for linear. The closed flag matters for
// two of them: a closed B-spline direction becomes Periodic and a closed linear one Closed, while
// a Bezier direction is Open either way.
PatchDirection DirectionOf(int patchType, bool closed) noexcept
{
    PatchDirection direction;
    switch (patchType) {
    case KrzPatch::Bezier: direction = {4, KrzNurbsGrid::Open}; break;
    case KrzPatch::BSpline: direction = {4, KrzNurbsGrid::Periodic}; break;
    default: direction = {2, KrzNurbsGrid::Closed}; break;
    }
    if (!closed) direction.nurbsType = KrzNurbsGrid::Open;
    return direction;
}

// Bezier: 0, 0, 0, 0, 1, 1, 1, ..., k, k, k, k; B-spline: 0, 1, ..., T - 1; linear: 0, 0, 1, ...,
// T - 3, T - 3. The last knot repeats the one before it.
void FillPatchKnots(double* knots, int total, int patchType) noexcept
{
    if (!knots || total < 1) return;
    for (int i = 0; i < total; ++i) {
        switch (patchType) {
        // Integer division gives each whole value three knots, and the case i == 0 supplies the
        // fourth zero. With total = 11 the loop yields 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, and the
        // step after the loop turns that last 3 into a 2.
        case KrzPatch::Bezier: knots[i] = i == 0 ? 0.0 : double((i - 1) / 3); break;
        case KrzPatch::BSpline: knots[i] = double(i); break;
        default: knots[i] = i < 2 ? 0.0 : double(i - 1); break;
        }
    }
    // For a linear direction with 6 knots this turns 0, 0, 1, 2, 3, 4 into 0, 0, 1, 2, 3, 3.
    // B-spline knots stay evenly spaced up to the end, so they are left out.
    if (patchType != KrzPatch::BSpline && total >= 2) knots[total - 1] = knots[total - 2];
}

// The patch's grid when its counts are sane and within the points it holds; -1 otherwise.
std::int64_t HeldGridSize(const KrzPatch& patch) noexcept
{
    // Negative counts go first because two of them would multiply to a plausible positive size.
    // The product is then taken in 64 bits, where two int counts cannot overflow.
    if (patch.GetUCount() < 0 || patch.GetVCount() < 0) return -1;
    const std::int64_t size = std::int64_t(patch.GetUCount()) * patch.GetVCount();
    return size <= patch.ControlPointCount() ? size : -1;
}

// Copies as many points as both sides hold, so neither array is overrun when the grids differ in
// size. Whole four-component points are copied, w included.
void CopyPoints(KrzGeometryBase& to, const KrzGeometryBase& from) noexcept
{
    KrzVector4* target = to.ControlPoints();
    const KrzVector4* source = from.ControlPoints();
    const int count = to.ControlPointCount() < from.ControlPointCount() ? to.ControlPointCount()
                                                                        : from.ControlPointCount();
    if (target && source && count > 0) std::memcpy(static_cast<void*>(target), source, std::size_t(count) * sizeof(KrzVector4));
}

void CopyKnots(double* to, int toCount, const double* from, int fromCount) noexcept
{
    const int count = toCount < fromCount ? toCount : fromCount;
    if (to && from && count > 0) std::memcpy(to, from, std::size_t(count) * sizeof(double));
}

int MappedType(int type) noexcept
{
    return type == KrzNurbsGrid::Periodic || type == KrzNurbsGrid::Closed ? type : KrzNurbsGrid::Open;
}

// What a new geometry takes over from the one it is made from: deformers, layers, pivot.
void TakeOverGeometry(KrzGeometry& to, const KrzGeometry& from) noexcept
{
    to.CloneDeformers(from);
    to.CopyLayers(from);
    to.CopyPivotFrom(from);
}

// All checks on the patch come before Create, so a refused patch leaves no object behind. After
// that the order matters: the orders and the grid are set first, and the knots and points are then
// written into the arrays that the sized target reports.
template <typename Target>
Target* ConvertPatch(KrzManager* manager, const KrzPatch* patch) noexcept
{
    if (!manager || !patch) return nullptr;
    if (!ConvertibleType(patch->GetUType()) || !ConvertibleType(patch->GetVType())) return nullptr;
    if (HeldGridSize(*patch) < 0) return nullptr;
    const PatchDirection u = DirectionOf(patch->GetUType(), patch->GetUClosed());
    const PatchDirection v = DirectionOf(patch->GetVType(), patch->GetVClosed());

    Target* target = Target::Create(manager, "");
    if (!target) return nullptr;
    target->SetOrders(u.order, v.order);
    // The half-made target has not been handed to anyone yet, so it is destroyed here before null
    // is returned.
    if (!target->SizeGrid(patch->GetUCount(), u.nurbsType, patch->GetVCount(), v.nurbsType)) {
        target->Destroy();
        return nullptr;
    }
    TakeOverGeometry(*target, *patch);
    target->SetSteps(patch->GetUStep(), patch->GetVStep());
    FillPatchKnots(target->UKnots(), target->UKnotCount(), patch->GetUType());
    FillPatchKnots(target->VKnots(), target->VKnotCount(), patch->GetVType());
    CopyPoints(*target, *patch);
    // Must follow CopyPoints, which brings the patch's own w values along and would overwrite the
    // ones.
    KrzGeometryOps::SetControlPointWeightsToOne(target);
    return target;
}

// Serves both directions between KrzNurbs and KrzNurbsSurface, which offer the same accessors. The
// target is resized to the source's grid before anything is copied, because the copy helpers stop
// at the target's counts.
template <typename Target, typename Source>
bool CopyNurbsForm(Target* target, const Source* source) noexcept
{
    if (!target || !source) return false;
    const int oldUOrder = target->GetUOrder();
    const int oldVOrder = target->GetVOrder();
    target->SetOrders(source->GetUOrder(), source->GetVOrder());
    if (!target->SizeGrid(source->GetUCount(), MappedType(source->GetUType()), source->GetVCount(),
                          MappedType(source->GetVType()))) {
        // The orders were changed before the grid could be sized, so a failure puts the old ones
        // back.
        target->SetOrders(oldUOrder, oldVOrder);
        return false;
    }
    CopyPoints(*target, *source);
    CopyKnots(target->UKnots(), target->UKnotCount(), source->UKnots(), source->UKnotCount());
    CopyKnots(target->VKnots(), target->VKnotCount(), source->VKnots(), source->VKnotCount());
    target->SetSteps(source->GetUStep(), source->GetVStep());
    target->SetSwapUVLinks(source->SwapUVLinksFlag());
    target->SetSwapUV(source->SwapUVFlag());
    TakeOverGeometry(*target, *source);
    return true;
}

// Null means that memory ran out; an empty source gives an empty array, not null. The array object
// is built by placement new inside a KrzMalloc block, so it has to go back through ReleaseArray
// and not through delete.
template <typename T>
KrzArray<T>* CloneArray(const KrzArray<T>& source) noexcept
{
    void* block = KrzMalloc(sizeof(KrzArray<T>));
    if (!block) return nullptr;
    auto* copy = new (block) KrzArray<T>();
    const int count = source.GetCount();
    if (count > 0) {
        if (!copy->Resize(count)) {
            copy->~KrzArray<T>();
            KrzFree(block);
            return nullptr;
        }
        // A bytewise copy suits element types without owned resources or copy logic, so T has to
        // stay of that kind.
        std::memcpy(static_cast<void*>(copy->GetAddressAt(0)), source.GetAddressAt(0), std::size_t(count) * sizeof(T));
    }
    return copy;
}

// Undoes CloneArray in reverse: the destructor runs first, while the object's memory is still
// valid, then the block is freed. Null is accepted.
template <typename T>
void ReleaseArray(KrzArray<T>* array) noexcept
{
    if (!array) return;
    array->~KrzArray<T>();
    KrzFree(array);
}

} // namespace

KrzNurbs* KrzGeometryOps::PatchToNurbs(const KrzPatch* patch) noexcept
{
    return ConvertPatch<KrzNurbs>(mManager, patch);
}

KrzNurbsSurface* KrzGeometryOps::PatchToNurbsSurface(const KrzPatch* patch) noexcept
{
    return ConvertPatch<KrzNurbsSurface>(mManager, patch);
}

bool KrzGeometryOps::CopyNurbsSurfaceIntoNurbs(KrzNurbs* nurbs, const KrzNurbsSurface* surface) noexcept
{
    return CopyNurbsForm(nurbs, surface);
}

bool KrzGeometryOps::CopyNurbsIntoNurbsSurface(KrzNurbsSurface* surface, const KrzNurbs* nurbs) noexcept
{
    return CopyNurbsForm(surface, nurbs);
}

// Reads the points as uCount runs of vCount and writes them as vCount runs of uCount. With uCount
// = 2 and vCount = 3, the old points 0 1 2 3 4 5 end up as 0 3 1 4 2 5. Points past uCount *
// vCount are not touched, and an empty grid succeeds without any work.
bool KrzGeometryOps::TransposeControlPoints(KrzGeometryBase* geometry, int uCount, int vCount) noexcept
{
    if (!geometry || uCount < 0 || vCount < 0) return false;
    const std::int64_t size = std::int64_t(uCount) * vCount;
    if (size > geometry->ControlPointCount()) return false;
    if (size == 0) return true;
    KrzVector4* points = geometry->ControlPoints();
    if (!points) return false;
    // The reordering needs a full copy of the old points, since writing in place would overwrite
    // entries that are still to be read.
    KrzBufferHolder aside(KrzMalloc(std::size_t(size) * sizeof(KrzVector4)));
    KrzVector4* old = aside.As<KrzVector4>();
    if (!old) return false;
    std::memcpy(static_cast<void*>(old), points, std::size_t(size) * sizeof(KrzVector4));
    for (std::int64_t i = 0; i < vCount; ++i) {
        for (std::int64_t j = 0; j < uCount; ++j) points[i * uCount + j] = old[j * vCount + i];
    }
    return true;
}

void KrzGeometryOps::SetControlPointWeightsToOne(KrzGeometryBase* geometry) noexcept
{
    if (!geometry) return;
    KrzVector4* points = geometry->ControlPoints();
    for (int i = 0; points && i < geometry->ControlPointCount(); ++i) points[i].w = 1.0;
}

KrzNurbs* KrzGeometryOps::AsNurbs(KrzObject* object) noexcept
{
    // The class test has to come before the static_cast, which checks nothing at run time.
    return object && object->IsA(KrzNurbs::ClassId) ? static_cast<KrzNurbs*>(object) : nullptr;
}

KrzNurbsSurface* KrzGeometryOps::AsNurbsSurface(KrzObject* object) noexcept
{
    return object && object->IsA(KrzNurbsSurface::ClassId) ? static_cast<KrzNurbsSurface*>(object) : nullptr;
}

KrzPatch* KrzGeometryOps::AsPatch(KrzObject* object) noexcept
{
    return object && object->IsA(KrzPatch::ClassId) ? static_cast<KrzPatch*>(object) : nullptr;
}

KrzArray<std::int32_t>* KrzGeometryOps::CloneCornerArray(const KrzArray<std::int32_t>& corners) noexcept
{
    return CloneArray(corners);
}

KrzArray<KrzMeshPolygon>* KrzGeometryOps::ClonePolygonTable(const KrzArray<KrzMeshPolygon>& polygons) noexcept
{
    return CloneArray(polygons);
}

// Takes arrays made by CloneCornerArray; ReleasePolygonTable is the counterpart for
// ClonePolygonTable.
void KrzGeometryOps::ReleaseCornerArray(KrzArray<std::int32_t>* corners) noexcept
{
    ReleaseArray(corners);
}

void KrzGeometryOps::ReleasePolygonTable(KrzArray<KrzMeshPolygon>* polygons) noexcept
{
    ReleaseArray(polygons);
}

} // namespace krzsdk
