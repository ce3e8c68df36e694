// Class ids, allocate and create functions of the classes in KrzSurfaces.h, and the grid
// description of patches and NURBS.
#include "scene/attributes/KrzSurfaces.h"

#include "scene/deformation/KrzDeformers.h"

#include <cstring>
#include <utility>

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzShape)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzPatch)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbs)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbsSurface)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbsCurve)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLine)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzTrimNurbsSurface)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBoundary)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProceduralGeometry)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSubDiv)

namespace {

// The geometry base refuses more control points than this; knot vectors get the same bound so
// that an order read from a damaged file cannot ask for gigabytes.
constexpr std::int64_t kMaxGridEntries = std::int64_t(1) << 26;

bool GridFits(int uCount, int vCount) noexcept
{
    if (uCount < 0 || vCount < 0) return false;
    return std::int64_t(uCount) * std::int64_t(vCount) <= kMaxGridEntries;
}

void CopyValues(KrzArray<double>& to, const KrzArray<double>& from) noexcept
{
    const int count = from.GetCount() < to.GetCount() ? from.GetCount() : to.GetCount();
    if (count > 0) std::memcpy(to.GetAddressAt(0), from.GetAddressAt(0), std::size_t(count) * sizeof(double));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Patch

void KrzPatch::ResetFields() noexcept
{
    mUType = Linear;
    mVType = Linear;
    mUCount = 0;
    mVCount = 0;
    mUStep = 0;
    mVStep = 0;
    mUClosed = false;
    mVClosed = false;
    mUCapped[0] = mUCapped[1] = false;
    mVCapped[0] = mVCapped[1] = false;
    mDisplayMode = 4;
}

bool KrzPatch::SizeGrid(int uCount, int uType, int vCount, int vType) noexcept
{
    if (!GridFits(uCount, vCount)) return false;
    if (!ResetControlPoints(uCount * vCount)) return false;
    mUCount = uCount;
    mVCount = vCount;
    mUType = uType;
    mVType = vType;
    return true;
}

KrzObject& KrzPatch::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzPatch&>(other);
    ResetFields();
    mUType = source.mUType;
    mVType = source.mVType;
    mUCount = source.mUCount;
    mVCount = source.mVCount;
    mUStep = source.mUStep;
    mVStep = source.mVStep;
    mUClosed = source.mUClosed;
    mVClosed = source.mVClosed;
    mUCapped[0] = source.mUCapped[0];
    mUCapped[1] = source.mUCapped[1];
    mVCapped[0] = source.mVCapped[0];
    mVCapped[1] = source.mVCapped[1];
    mDisplayMode = source.mDisplayMode;
    KrzGeometry::Copy(other);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// NURBS grid

std::int64_t KrzNurbsGrid::KnotTotal(std::int64_t count, std::int64_t order, std::int32_t type) noexcept
{
    switch (type) {
    case Periodic: return count + 2 * order - 1;
    case Closed: return count + order + 1;
    default: return count + order;
    }
}

int KrzNurbsGrid::ClampedTotal(std::int64_t count, std::int64_t order, std::int32_t type) noexcept
{
    const std::int64_t total = KnotTotal(count, order, type);
    if (total < 0) return 0;
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

bool KrzNurbsGrid::MakeKnotVectors(int uCount, int uType, int vCount, int vType, KrzArray<double>& uKnots,
                                   KrzArray<double>& vKnots) const noexcept
{
    if (!GridFits(uCount, vCount)) return false;
    const std::int64_t uTotal = KnotTotal(uCount, mUOrder, uType);
    const std::int64_t vTotal = KnotTotal(vCount, mVOrder, vType);
    if (uTotal > kMaxGridEntries || vTotal > kMaxGridEntries) return false;
    // An order of 0 with a periodic type leaves a total below zero: no knots then.
    if (uTotal > 0 && !uKnots.Resize(static_cast<int>(uTotal))) return false;
    if (vTotal > 0 && !vKnots.Resize(static_cast<int>(vTotal))) return false;
    return true;
}

void KrzNurbsGrid::StoreGrid(int uCount, int uType, int vCount, int vType, KrzArray<double>& uKnots,
                             KrzArray<double>& vKnots) noexcept
{
    mUCount = uCount;
    mVCount = vCount;
    mUType = uType;
    mVType = vType;
    mUKnots = std::move(uKnots);
    mVKnots = std::move(vKnots);
}

void KrzNurbsGrid::ResetGrid() noexcept
{
    mUOrder = mVOrder = 0;
    mUCount = mVCount = 0;
    mUStep = mVStep = 0;
    mUType = mVType = Open;
    mUKnots.Free();
    mVKnots.Free();
    mDisplayMode = 4;
    mSwapUV = false;
    mSwapUVLinks = false;
}

void KrzNurbsGrid::CopyGrid(const KrzNurbsGrid& other) noexcept
{
    mSwapUV = other.mSwapUV;
    mSwapUVLinks = other.mSwapUVLinks;
    mDisplayMode = other.mDisplayMode;
    mUOrder = other.mUOrder;
    mVOrder = other.mVOrder;
    mUStep = other.mUStep;
    mVStep = other.mVStep;
}

// ---------------------------------------------------------------------------------------------
// NURBS and NURBS surface

bool KrzNurbs::SizeGrid(int uCount, int uType, int vCount, int vType) noexcept
{
    KrzArray<double> uKnots;
    KrzArray<double> vKnots;
    if (!MakeKnotVectors(uCount, uType, vCount, vType, uKnots, vKnots)) return false;
    KrzArray<std::int32_t> uMultiplicities;
    KrzArray<std::int32_t> vMultiplicities;
    if (!uMultiplicities.Resize(uCount) || !vMultiplicities.Resize(vCount)) return false;
    for (std::int32_t& entry : uMultiplicities) entry = 1;
    for (std::int32_t& entry : vMultiplicities) entry = 1;
    if (!ResetControlPoints(uCount * vCount)) return false;
    StoreGrid(uCount, uType, vCount, vType, uKnots, vKnots);
    mUMultiplicities = std::move(uMultiplicities);
    mVMultiplicities = std::move(vMultiplicities);
    return true;
}

KrzObject& KrzNurbs::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzNurbs&>(other);
    ResetGrid();
    mUMultiplicities.Free();
    mVMultiplicities.Free();
    CopyGrid(source);
    if (SizeGrid(source.mUCount, source.mUType, source.mVCount, source.mVType)) {
        CopyValues(mUKnots, source.mUKnots);
        CopyValues(mVKnots, source.mVKnots);
        mUMultiplicities = source.mUMultiplicities;
        mVMultiplicities = source.mVMultiplicities;
    }
    KrzGeometry::Copy(other);
    return *this;
}

void KrzNurbs::Destruct(bool recursive) noexcept
{
    ResetGrid();
    mUMultiplicities.Free();
    mVMultiplicities.Free();
    KrzGeometry::Destruct(recursive);
}

bool KrzNurbsSurface::SizeGrid(int uCount, int uType, int vCount, int vType) noexcept
{
    KrzArray<double> uKnots;
    KrzArray<double> vKnots;
    if (!MakeKnotVectors(uCount, uType, vCount, vType, uKnots, vKnots)) return false;
    if (!ResetControlPoints(uCount * vCount)) return false;
    StoreGrid(uCount, uType, vCount, vType, uKnots, vKnots);
    return true;
}

KrzObject& KrzNurbsSurface::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzNurbsSurface&>(other);
    ResetGrid();
    CopyGrid(source);
    mFlipNormals = source.mFlipNormals;
    if (SizeGrid(source.mUCount, source.mUType, source.mVCount, source.mVType)) {
        CopyValues(mUKnots, source.mUKnots);
        CopyValues(mVKnots, source.mVKnots);
    }
    KrzGeometry::Copy(other);
    return *this;
}

void KrzNurbsSurface::Destruct(bool recursive) noexcept
{
    ResetGrid();
    mFlipNormals = false;
    KrzGeometry::Destruct(recursive);
}

// ---------------------------------------------------------------------------------------------
// KrzShape

KrzObject& KrzShape::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzGeometryBase::Copy(other);
    const KrzArray<std::int32_t>& from = static_cast<const KrzShape&>(other).mIndices;
    KrzArray<std::int32_t> indices(from);
    if (indices.GetCount() == from.GetCount()) mIndices = static_cast<KrzArray<std::int32_t>&&>(indices);
    return *this;
}

void KrzShape::Destruct(bool recursive) noexcept
{
    mIndices.Free();
    KrzGeometryBase::Destruct(recursive);
}

std::int32_t* KrzShape::ControlPointIndices() noexcept
{
    return mIndices.GetCount() > 0 ? mIndices.GetAddressAt(0) : nullptr;
}

const std::int32_t* KrzShape::ControlPointIndices() const noexcept
{
    return mIndices.GetCount() > 0 ? mIndices.GetAddressAt(0) : nullptr;
}

bool KrzShape::AddControlPointIndex(std::int32_t index) noexcept
{
    return index >= 0 && mIndices.Add(index) >= 0;
}

bool KrzShape::SetControlPointIndexCount(int count) noexcept
{
    return count >= 0 && mIndices.Resize(count);
}

KrzGeometry* KrzShape::GetBaseGeometry() const noexcept
{
    const KrzBlendShapeChannel* channel = GetChannel();
    const KrzObject* blendShape = channel ? channel->GetDstObject(KrzBlendShape::ClassId, 0) : nullptr;
    return blendShape ? static_cast<KrzGeometry*>(blendShape->GetDstObject(KrzGeometry::ClassId, 0)) : nullptr;
}

KrzBlendShapeChannel* KrzShape::GetChannel() const noexcept
{
    return static_cast<KrzBlendShapeChannel*>(GetDstObject(KrzBlendShapeChannel::ClassId, 0));
}

bool KrzShape::SetChannel(KrzBlendShapeChannel* channel, double fullWeight) noexcept
{
    KrzBlendShapeChannel* current = GetChannel();
    if (current == channel) return true;
    if (current) current->DetachTarget(this);
    return !channel || channel->AttachTarget(this, fullWeight);
}

void KrzShape::ClearIndicesAndChannel() noexcept
{
    mIndices.Free();
    // Every channel, should the shape have been attached to more than one.
    while (KrzBlendShapeChannel* channel = GetChannel()) {
        if (!channel->DetachTarget(this)) break;
    }
}

} // namespace krzsdk
