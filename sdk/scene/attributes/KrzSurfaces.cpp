// Class ids, allocate and create functions of the classes in KrzSurfaces.h; shapes, patches, the
// NURBS grid, NURBS and NURBS surfaces, procedural geometry and subdivision surfaces. Curves and
// lines are in KrzCurves.cpp, boundaries and trimmed surfaces in KrzTrimSurfaces.cpp.
#include "scene/attributes/KrzSurfaces.h"

#include "objects/KrzManager.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/detail/KrzSurfaceLimits.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace krzsdk {

// Implements the state handling of the geometry attributes: sizing control-point grids with their
// knot vectors, copying, cloning and streaming them, and tracking the meshes of a subdivision
// surface. The sizing methods validate the counts and do their allocations before storing the new
// grid description, so a refused size leaves the old description in place. Orders are not sizing
// arguments: they are read from the object and must be set beforehand, which is why the NURBS
// copies run CopyGrid before SizeGrid. The subdivision surface does not own its level meshes; a
// watch in each mesh's handler list clears the surface's pointers when that mesh is destroyed.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzShape)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzPatch)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbs)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbsSurface)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProceduralGeometry)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSubDiv)

namespace {

using detail::kKrzMaxGridEntries;

// The product is formed in 64 bits, because callers go on to multiply the counts as int: 70000 by
// 70000 is 4,900,000,000, which a 32-bit int cannot hold. A count of zero is accepted, a negative
// one is not.
bool GridFits(int uCount, int vCount) noexcept
{
    if (uCount < 0 || vCount < 0) return false;
    return std::int64_t(uCount) * std::int64_t(vCount) <= kKrzMaxGridEntries;
}

// Copies as many values as the shorter array holds and never resizes the destination, so a caller
// must have sized it first. The element addresses are taken only when there is something to copy.
void CopyValues(KrzArray<double>& to, const KrzArray<double>& from) noexcept
{
    const int count = from.GetCount() < to.GetCount() ? from.GetCount() : to.GetCount();
    if (count > 0) std::memcpy(to.GetAddressAt(0), from.GetAddressAt(0), std::size_t(count) * sizeof(double));
}

// Little-endian fields of the patch content header.
void PutInt(unsigned char* at, std::int32_t value) noexcept
{
    // Shifting the unsigned form is well defined for negative values, and writing single bytes
    // needs neither alignment nor a particular host byte order. For example 258 is stored as 2, 1,
    // 0, 0.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::int32_t GetInt(const unsigned char* at) noexcept
{
    // Collected unsigned so that a top byte of 128 or more is not shifted into the sign bit of an
    // int.
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t(at[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// A short write counts as failure, just as a missing stream does; the rest is not retried.
bool WriteAll(KrzStream* stream, const void* data, int size) noexcept
{
    return stream && stream->Write(data, size) == size;
}

// Reads exactly `size` bytes (a stream may deliver them in pieces); false when it ends first.
bool ReadAll(KrzStream* stream, void* data, int size) noexcept
{
    if (!stream) return false;
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        // Zero or a negative answer ends the read. An answer above the request is refused too,
        // since it would drive size below zero and the pointer past the buffer.
        const int part = stream->Read(bytes, size);
        if (part <= 0 || part > size) return false;
        bytes += part;
        size -= part;
    }
    return true;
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

bool KrzPatch::InitProperties(KrzObject* source) noexcept
{
    if (!KrzGeometry::InitProperties(source)) return false;
    ResetFields();
    return true;
}

void KrzPatch::Destruct(bool recursive) noexcept
{
    ResetFields();
    KrzGeometry::Destruct(recursive);
}

// The counts and types are stored only after the control points could be resized, so they are
// unchanged when the call answers false.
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
    // Copying from itself or from an object of another class leaves this patch as it was, without
    // any error to the caller.
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzPatch&>(other);
    ResetFields();
    mDisplayMode = source.mDisplayMode;
    mUStep = source.mUStep;
    mVStep = source.mVStep;
    mUClosed = source.mUClosed;
    mVClosed = source.mVClosed;
    mUCapped[0] = source.mUCapped[0];
    mUCapped[1] = source.mUCapped[1];
    mVCapped[0] = source.mVCapped[0];
    mVCapped[1] = source.mVCapped[1];
    mUCount = source.mUCount;
    mVCount = source.mVCount;
    mUType = source.mUType;
    mVType = source.mVType;
    if (GridFits(mUCount, mVCount)) ResetControlPoints(mUCount * mVCount);
    KrzGeometry::Copy(other);
    return *this;
}

bool KrzPatch::WriteContent(KrzStream* stream)
{
    // Layout: six 4-byte integers at 0 to 23, six flag bytes at 24 to 29, and the display mode at
    // 30 to 33, so ContentHeaderSize must be at least 34. ReadContent uses the same offsets; a
    // change here has to be made there as well.
    unsigned char header[ContentHeaderSize];
    const std::int32_t ints[6] = {mUType, mVType, mUCount, mVCount, mUStep, mVStep};
    for (int i = 0; i < 6; ++i) PutInt(header + 4 * i, ints[i]);
    header[24] = mUClosed ? 1 : 0;
    header[25] = mVClosed ? 1 : 0;
    header[26] = mUCapped[0] ? 1 : 0;
    header[27] = mUCapped[1] ? 1 : 0;
    header[28] = mVCapped[0] ? 1 : 0;
    header[29] = mVCapped[1] ? 1 : 0;
    PutInt(header + 30, mDisplayMode);
    return WriteAll(stream, header, ContentHeaderSize) && KrzGeometryBase::WriteContent(stream);
}

bool KrzPatch::ReadContent(KrzStream* stream)
{
    // The four extra bytes are the point count that follows the header. It is taken here because
    // the grid has to be checked against it before the body is read, and ReadContentBody then
    // receives it as an argument.
    unsigned char header[ContentHeaderSize + 4];
    if (!ReadAll(stream, header, ContentHeaderSize + 4)) return false;
    std::int32_t ints[6];
    for (int i = 0; i < 6; ++i) ints[i] = GetInt(header + 4 * i);
    const std::int32_t pointsHeld = GetInt(header + ContentHeaderSize);
    // Counts index the grid: a damaged header must not describe more than it holds. Steps are
    // stored as they were set, negative ones too, so that what was written reads back.
    if (ints[2] < 0 || ints[3] < 0) return false;
    // The 64-bit product cannot overflow for two 32-bit counts. A 4 by 6 grid needs 24 points and
    // is refused when only 20 are held, while a 4 by 5 grid passes; surplus points are allowed.
    if (std::int64_t(ints[2]) * ints[3] > pointsHeld) return false;
    if (!ReadContentBody(stream, pointsHeld)) return false;
    // The patch fields are assigned only once the body has been read, so a failed read does not
    // leave them describing a grid that never arrived.
    mUType = ints[0];
    mVType = ints[1];
    mUCount = ints[2];
    mVCount = ints[3];
    mUStep = ints[4];
    mVStep = ints[5];
    mUClosed = header[24] != 0;
    mVClosed = header[25] != 0;
    mUCapped[0] = header[26] != 0;
    mUCapped[1] = header[27] != 0;
    mVCapped[0] = header[28] != 0;
    mVCapped[1] = header[29] != 0;
    mDisplayMode = GetInt(header + 30);
    return true;
}

// ---------------------------------------------------------------------------------------------
// NURBS grid

std::int64_t KrzNurbsGrid::KnotTotal(std::int64_t count, std::int64_t order, std::int32_t type) noexcept
{
    // With 5 control points and order 4, a periodic direction takes 5 + 8 - 1 = 12 knots, a closed
    // one 10 and an open one 9. Any unknown type is counted as open. The 64-bit arguments keep the
    // sum from overflowing for int counts and orders.
    switch (type) {
    case Periodic: return count + 2 * order - 1;
    case Closed: return count + order + 1;
    default: return count + order;
    }
}

// Brings the total into the range of int: periodic with count 0 and order 0 gives -1, which
// becomes 0.
int KrzNurbsGrid::ClampedTotal(std::int64_t count, std::int64_t order, std::int32_t type) noexcept
{
    const std::int64_t total = KnotTotal(count, order, type);
    if (total < 0) return 0;
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

// Without control points the answer is -1. Otherwise, with count 5 and order 4, it is 5 spans for
// periodic, 3 for closed and 2 for open. Too few points for the order give zero or less, as an
// open direction of 3 points and order 4 gives 0, so callers must not assume a positive result.
int KrzNurbsGrid::SpanCount(int controlPoints, int count, int order, std::int32_t type) noexcept
{
    if (controlPoints <= 0) return -1;
    std::int64_t spans = 0;
    switch (type) {
    case Periodic: spans = count; break;
    case Closed: spans = std::int64_t(count) + 2 - order; break;
    default: spans = std::int64_t(count) + 1 - order; break;
    }
    if (spans < INT32_MIN) return INT32_MIN;
    return spans > INT32_MAX ? INT32_MAX : static_cast<int>(spans);
}

// Sizes the caller's arrays and changes no member, so a later failure in SizeGrid can simply drop
// them. The knot values are left for the caller to supply; only the lengths follow from count,
// order and type.
bool KrzNurbsGrid::MakeKnotVectors(int uCount, int uType, int vCount, int vType, KrzArray<double>& uKnots,
                                   KrzArray<double>& vKnots) const noexcept
{
    if (!GridFits(uCount, vCount) || mUOrder < 0 || mVOrder < 0) return false;
    const std::int64_t uTotal = KnotTotal(uCount, mUOrder, uType);
    const std::int64_t vTotal = KnotTotal(vCount, mVOrder, vType);
    // Checked while the totals are still 64-bit, before they are narrowed to int for Resize.
    if (uTotal > kKrzMaxGridEntries || vTotal > kKrzMaxGridEntries) return false;
    // An order of 0 with a periodic type leaves a total below zero: no knots then.
    if (uTotal > 0 && !uKnots.Resize(static_cast<int>(uTotal))) return false;
    if (vTotal > 0 && !vKnots.Resize(static_cast<int>(vTotal))) return false;
    return true;
}

// The committing step of both NURBS SizeGrid methods. It takes over the contents of the knot
// arrays and reports no failure, so it belongs after everything that can fail.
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

// Exchanges only the description of the two directions. The control points are not reordered here,
// and the swap flags keep their values.
void KrzNurbsGrid::SwapGridDirections() noexcept
{
    std::swap(mUOrder, mVOrder);
    std::swap(mUCount, mVCount);
    std::swap(mUStep, mVStep);
    std::swap(mUType, mVType);
    KrzArray<double> knots(static_cast<KrzArray<double>&&>(mUKnots));
    mUKnots = static_cast<KrzArray<double>&&>(mVKnots);
    mVKnots = static_cast<KrzArray<double>&&>(knots);
}

// The multiplicities are kept outside KrzNurbsGrid, so SwapGridDirections does not reach them; a
// full exchange of directions on a KrzNurbs needs both calls.
void KrzNurbs::SwapMultiplicities() noexcept
{
    KrzArray<std::int32_t> multiplicities(static_cast<KrzArray<std::int32_t>&&>(mUMultiplicities));
    mUMultiplicities = static_cast<KrzArray<std::int32_t>&&>(mVMultiplicities);
    mVMultiplicities = static_cast<KrzArray<std::int32_t>&&>(multiplicities);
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

// Counts, types and knots are left out on purpose: SizeGrid sets the first two and makes room for
// the knots, whose values the Copy methods then transfer.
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

namespace {

// One direction: for each i up to K - k - 1, the knots t[i + 1 ... i + k] may not lie below t[i]
// and at most k of t[i ... i + k] may be equal to it.
bool KnotVectorValid(const KrzArray<double>& knots, int total, int order) noexcept
{
    // Extra knots beyond the total are accepted and not looked at; a shorter array is invalid.
    if (knots.GetCount() < total) return false;
    // With 9 knots and order 4 this is 4, so windows start at knots 0 to 4 and the last one ends
    // at knot 8. A total no larger than the order gives a negative value, and no window is tested.
    const std::int64_t last = std::int64_t(total) - order - 1;
    for (std::int64_t i = 0; i <= last && i < total; ++i) {
        const double start = knots[static_cast<int>(i)];
        int run = 1;
        for (std::int64_t j = i + 1; j <= i + order && j < total; ++j) {
            const double step = knots[static_cast<int>(j)] - start;
            if (step < 0.0) return false;
            // Closeness is measured from the window's first knot, not from the neighbour. For
            // order 4, knots starting 0, 0, 0, 0, 1 give a run of 4 and pass; a fifth 0 makes the
            // run 5 and fails.
            if (step < 1e-6) ++run;
        }
        if (run > order) return false;
    }
    return true;
}

// The tolerance lets weights that differ from 1 only by rounding count as 1. Missing points give
// false.
bool AnyWeightNotOne(const KrzVector4* points, int count) noexcept
{
    for (int i = 0; points && i < count; ++i) {
        if (std::fabs(points[i].w - 1.0) > 1e-6) return true;
    }
    return false;
}

} // namespace

bool KrzNurbsGrid::GridKnotsValid() const noexcept
{
    return KnotVectorValid(mUKnots, UKnotTotal(), mUOrder) && KnotVectorValid(mVKnots, VKnotTotal(), mVOrder);
}

// ---------------------------------------------------------------------------------------------
// NURBS

void KrzNurbs::ResetNurbs() noexcept
{
    ResetGrid();
    mUMultiplicities.Free();
    mVMultiplicities.Free();
}

bool KrzNurbs::InitProperties(KrzObject* source) noexcept
{
    if (!KrzGeometry::InitProperties(source)) return false;
    ResetNurbs();
    return true;
}

// All new arrays are built in locals and the control points are reset last among the steps that
// can fail. From StoreGrid on, everything is a move, so knots, counts and multiplicities change
// together or not at all.
bool KrzNurbs::SizeGrid(int uCount, int uType, int vCount, int vType) noexcept
{
    KrzArray<double> uKnots;
    KrzArray<double> vKnots;
    if (!MakeKnotVectors(uCount, uType, vCount, vType, uKnots, vKnots)) return false;
    KrzArray<std::int32_t> uMultiplicities;
    KrzArray<std::int32_t> vMultiplicities;
    if (!uMultiplicities.Resize(uCount) || !vMultiplicities.Resize(vCount)) return false;
    // One entry per control point of the direction, each starting at 1; Copy replaces them with
    // the source's values.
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
    ResetNurbs();
    // Must come before SizeGrid: ResetNurbs has just set the orders to 0, and 5 open control
    // points of order 4 would then get 5 knots instead of 9.
    CopyGrid(source);
    // When sizing fails, the grid keeps the zero counts and empty knots from the reset, and the
    // base copy below still runs.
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
    ResetNurbs();
    KrzGeometry::Destruct(recursive);
}

// ---------------------------------------------------------------------------------------------
// NURBS surface

void KrzNurbsSurface::ResetSurface() noexcept
{
    // Clears the grid data and the flag only; curve nodes connected to the surface stay connected.
    ResetGrid();
    mFlipNormals = false;
}

bool KrzNurbsSurface::InitProperties(KrzObject* source) noexcept
{
    if (!KrzGeometry::InitProperties(source)) return false;
    ResetSurface();
    return true;
}

// Same order as KrzNurbs::SizeGrid but without multiplicities: knots in locals, then control
// points, then the commit.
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
    ResetSurface();
    CopyGrid(source);
    mFlipNormals = source.mFlipNormals;
    if (SizeGrid(source.mUCount, source.mUType, source.mVCount, source.mVType)) {
        CopyValues(mUKnots, source.mUKnots);
        CopyValues(mVKnots, source.mVKnots);
    }
    CopyCurvesOnSurface(source);
    KrzGeometry::Copy(other);
    return *this;
}

// Replaces this surface's curve nodes by clones of the other's, so the two surfaces do not share
// nodes.
void KrzNurbsSurface::CopyCurvesOnSurface(const KrzNurbsSurface& other) noexcept
{
    KrzProperty root = GetRootProperty();
    // Index 0 is taken each time because the remaining nodes move up after a disconnect. Stopping
    // at a refused disconnect keeps the loop from running forever on the same node.
    while (KrzNode* node = CurveOnSurfaceAt(0)) {
        if (!root.DisconnectSourceObject(node)) break;
    }
    const int count = other.CurveOnSurfaceCount();
    for (int i = 0; i < count; ++i) {
        KrzNode* node = const_cast<KrzNode*>(other.CurveOnSurfaceAt(i));
        // The node is cloned with the curve it carries: a plain node clone would lose the curve.
        KrzNode* clone = node ? node->CloneWithAttributes() : nullptr;
        // A clone may already be connected when it comes back; the test avoids connecting it a
        // second time.
        if (clone && !root.IsConnectedSourceObject(clone)) root.ConnectSourceObject(clone);
    }
}

void KrzNurbsSurface::Destruct(bool recursive) noexcept
{
    ResetSurface();
    KrzGeometry::Destruct(recursive);
}

// True as soon as one control point's w is more than 1e-6 away from 1.
bool KrzNurbsSurface::IsRational() const noexcept
{
    return AnyWeightNotOne(ControlPoints(), ControlPointCount());
}

bool KrzNurbsSurface::KnotVectorsValid() const noexcept
{
    return GridKnotsValid();
}

// Adding a node that is already connected succeeds without making a second connection.
bool KrzNurbsSurface::AddCurveOnSurface(KrzNode* node) noexcept
{
    if (!node) return false;
    const KrzProperty root = GetRootProperty();
    if (root.IsConnectedSourceObject(node)) return true;
    return root.ConnectSourceObject(node);
}

bool KrzNurbsSurface::RemoveCurveOnSurface(KrzNode* node) noexcept
{
    return node && GetRootProperty().DisconnectSourceObject(node);
}

// Counts every connected source object of the node class; CurveOnSurfaceAt uses the same filter,
// so its indices run from 0 to this count less one.
int KrzNurbsSurface::CurveOnSurfaceCount() const noexcept
{
    return GetSrcObjectCount(KrzNode::ClassId);
}

KrzNode* KrzNurbsSurface::CurveOnSurfaceAt(int index) noexcept
{
    return index >= 0 ? static_cast<KrzNode*>(GetSrcObject(KrzNode::ClassId, index)) : nullptr;
}

const KrzNode* KrzNurbsSurface::CurveOnSurfaceAt(int index) const noexcept
{
    return index >= 0 ? static_cast<const KrzNode*>(GetSrcObject(KrzNode::ClassId, index)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// KrzShape

KrzObject& KrzShape::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzShape&>(other);
    Reset();
    KrzGeometryBase::Copy(other);
    // An ordinary copy joins the source's blend shape channel as a further target with the
    // source's full weight, or 100.0 when the channel has no weight for it. During a clone the
    // flag suppresses this.
    if (!TestFlags(FlagCloning)) {
        if (KrzBlendShapeChannel* channel = source.BlendShapeChannel()) {
            const int target = channel->TargetIndex(&source);
            SetBlendShapeChannel(channel, target >= 0 && target < channel->TargetFullWeightCount()
                                              ? channel->TargetFullWeightAt(target)
                                              : 100.0);
        }
    }
    KrzArray<std::int32_t> indices(source.mIndices);
    // Equal counts show that the local copy is complete. If it fell short, the shape keeps the
    // empty list left by Reset rather than part of the indices.
    if (indices.GetCount() == source.mIndices.GetCount()) mIndices = std::move(indices);
    return *this;
}

KrzObject* KrzShape::Clone(int cloneType, KrzObject* container, void* cloneSet) noexcept
{
    if (cloneType != 0) return KrzGeometryBase::Clone(cloneType, container, cloneSet);
    // The clone flag keeps the copy from joining this shape's channel.
    KrzObject* created = CloneCopying(KrzShape::ClassId, container);
    if (!created) return nullptr;
    if (auto* set = static_cast<KrzCopySet*>(cloneSet)) {
        // Records the clone under this shape in the caller's copy set: an existing entry is
        // updated, otherwise a new one is inserted. Without a set nothing is recorded.
        if (KrzCopyEntry* entry = KrzCopySetFind(*set, this)) {
            entry->clone = created;
        } else {
            KrzCopyEntry record(0, 0, KrzCopyEntry::CopyIndependent);
            record.clone = created;
            KrzCopySetInsert(*set, this, record);
        }
    }
    return created;
}

void KrzShape::Destruct(bool recursive) noexcept
{
    mIndices.Free();
    KrzGeometryBase::Destruct(recursive);
}

void KrzShape::ShrinkToFit() noexcept
{
    mIndices.ShrinkToFit();
    KrzGeometryBase::ShrinkToFit();
}

KrzTextList& KrzShape::GetTypeWords(KrzTextList& list) const noexcept
{
    list.Clear();
    list.Add("Shape");
    return list;
}

std::int32_t* KrzShape::ControlPointIndices() noexcept
{
    return mIndices.GetCount() > 0 ? mIndices.GetAddressAt(0) : nullptr;
}

const std::int32_t* KrzShape::ControlPointIndices() const noexcept
{
    return mIndices.GetCount() > 0 ? mIndices.GetAddressAt(0) : nullptr;
}

// Negative indices are refused; a negative answer from Add is reported as failure.
bool KrzShape::AddControlPointIndex(std::int32_t index) noexcept
{
    return index >= 0 && mIndices.Add(index) >= 0;
}

bool KrzShape::SetControlPointIndexCount(int count) noexcept
{
    return count >= 0 && mIndices.Resize(count);
}

void KrzShape::Reset() noexcept
{
    // Only the index list goes. The channel connection stays, which is what separates this from
    // ClearIndicesAndChannel.
    mIndices.Free();
}

KrzGeometry* KrzShape::BaseGeometry() const noexcept
{
    // Follows the destination connections from shape to channel to blend shape to geometry, taking
    // the first match at each step; a missing link gives null.
    const KrzBlendShapeChannel* channel = BlendShapeChannel();
    const KrzObject* blendShape = channel ? channel->GetDstObject(KrzBlendShape::ClassId, 0) : nullptr;
    return blendShape ? static_cast<KrzGeometry*>(blendShape->GetDstObject(KrzGeometry::ClassId, 0)) : nullptr;
}

KrzBlendShapeChannel* KrzShape::BlendShapeChannel() const noexcept
{
    return static_cast<KrzBlendShapeChannel*>(GetDstObject(KrzBlendShapeChannel::ClassId, 0));
}

bool KrzShape::SetBlendShapeChannel(KrzBlendShapeChannel* channel, double fullWeight) noexcept
{
    KrzBlendShapeChannel* current = BlendShapeChannel();
    // Setting the channel the shape is already in succeeds at once and leaves its full weight as
    // it is. A null channel just detaches.
    if (current == channel) return true;
    // Through the channel's own operations, so its full weights stay one per target.
    if (current) current->DetachTarget(this);
    return !channel || channel->AttachTarget(this, fullWeight);
}

void KrzShape::ClearIndicesAndChannel() noexcept
{
    Reset();
    // Every channel, should the shape have been attached to more than one.
    while (KrzBlendShapeChannel* channel = BlendShapeChannel()) {
        // A refused detach would return the same channel again, so the loop has to stop here.
        if (!channel->DetachTarget(this)) break;
    }
}

// ---------------------------------------------------------------------------------------------
// Subdivision surface

// Rides in a level mesh's handler list: the list destroys it when the mesh goes, and its
// destructor tells the subdivision surface to forget the mesh. It handles no event.
class KrzSubDiv::MeshWatch : public KrzEventCallback {
public:
    MeshWatch(KrzSubDiv* owner, KrzMesh* mesh) noexcept : mOwner(owner), mMesh(mesh) {}
    ~MeshWatch() override
    {
        // Reached with an owner only when the mesh's list destroys the watch; Release and Discard
        // clear mOwner first so that this callback is skipped.
        if (mOwner) mOwner->ForgetMesh(mMesh);
    }
    std::int32_t HandledEventType() const noexcept override { return -1; }
    void HandleEvent(const KrzEventBase&) noexcept override {}

    KrzMesh* Mesh() const noexcept { return mMesh; }
    // The owner removes the watch itself: nothing to tell it then.
    void Release() noexcept
    {
        mOwner = nullptr;
        mMesh->GetEventHandlers().RemoveHandler(this);
    }
    // For a watch no list took.
    void Discard() noexcept
    {
        mOwner = nullptr;
        // Undoes KrzNewEventHandler by hand: destructor first, then the memory. The watch must not
        // be touched afterwards.
        this->~MeshWatch();
        KrzFree(this);
    }

private:
    // Borrowed, like mMesh. A null owner means the surface no longer wants to be told.
    KrzSubDiv* mOwner;
    KrzMesh* mMesh;
};

KrzMesh* KrzSubDiv::EntryAt(int index) const noexcept
{
    return index >= 0 && index < mLevelMeshes.GetCount() ? mLevelMeshes[index] : nullptr;
}

// Drops the watch but leaves the mesh pointer in mLevelMeshes, so callers must overwrite or
// discard that entry themselves. The slot is cleared before Release, so it never refers to a watch
// being removed.
void KrzSubDiv::Unwatch(int index) noexcept
{
    if (index < 0 || index >= mWatches.GetCount() || !mWatches[index]) return;
    MeshWatch* watch = mWatches[index];
    mWatches[index] = nullptr;
    watch->Release();
}

void KrzSubDiv::UnwatchAll() noexcept
{
    for (int i = 0; i < mWatches.GetCount(); ++i) Unwatch(i);
}

// Puts a mesh and its watch at one level, dropping the previous watch first; a null mesh empties
// the entry. True means that the entry was written, which may be with null if the mesh could not
// be watched. Both arrays must already have room, which InitSubdivLevel provides.
bool KrzSubDiv::StoreEntry(int index, KrzMesh* mesh) noexcept
{
    if (index < 0 || index >= mLevelMeshes.GetCapacity() || index >= mWatches.GetCapacity()) return false;
    Unwatch(index);
    MeshWatch* watch = mesh ? KrzNewEventHandler<MeshWatch>(this, mesh) : nullptr;
    if (watch && !mesh->GetEventHandlers().AddHandler(watch)) {
        watch->Discard();
        watch = nullptr;
    }
    // Without a watch the mesh cannot be followed: it is not kept.
    if (mesh && !watch) mesh = nullptr;
    mLevelMeshes.SetAt(index, mesh);
    mWatches.SetAt(index, watch);
    return true;
}

// Called from a watch's destructor while the mesh is going away. A mesh held at several levels has
// a watch for each, so the first call clears all matching entries and the later ones find nothing.
// The watches are only forgotten here, because the mesh's list destroys them.
void KrzSubDiv::ForgetMesh(const KrzMesh* mesh) noexcept
{
    for (int i = 0; i < mLevelMeshes.GetCount(); ++i) {
        if (mLevelMeshes[i] != mesh) continue;
        mLevelMeshes[i] = nullptr;
        if (i < mWatches.GetCount()) mWatches[i] = nullptr;
    }
    if (mBaseMesh == mesh) mBaseMesh = nullptr;
    if (mFinestMesh == mesh) mFinestMesh = nullptr;
}

bool KrzSubDiv::InitSubdivLevel(int levelCount, int option1, int option2) noexcept
{
    if (levelCount < 0) return false;
    // The resizing is done on copies, and a copy with a differing count is treated as a failed
    // one. Until all four steps succeed, levels, watches and options stay untouched.
    KrzArray<KrzMesh*> meshes(mLevelMeshes);
    KrzArray<MeshWatch*> watches(mWatches);
    if (meshes.GetCount() != mLevelMeshes.GetCount() || watches.GetCount() != mWatches.GetCount() ||
        !meshes.Resize(levelCount) || !watches.Resize(levelCount)) {
        return false;
    }
    // The entries past the new count are no longer held.
    for (int i = levelCount; i < mWatches.GetCount(); ++i) Unwatch(i);
    // Runs on the old arrays before they are replaced, since the resized copies no longer contain
    // these watches. Going from 4 levels to 2 releases the watches of levels 2 and 3; those of
    // levels 0 and 1 carry on in the copies.
    mLevelMeshes = std::move(meshes);
    mWatches = std::move(watches);
    mLevelCount = levelCount;
    mOption1 = option1;
    mOption2 = option2;
    mBaseMesh = EntryAt(0);
    // With zero levels the index is -1 and EntryAt answers null.
    mFinestMesh = EntryAt(levelCount - 1);
    return true;
}

bool KrzSubDiv::SetBaseMesh(KrzMesh* mesh) noexcept
{
    StoreEntry(0, mesh);
    // Read back from the array instead of taken from the argument, so a mesh that could not be
    // watched is not remembered here either.
    mBaseMesh = EntryAt(0);
    return true;
}

bool KrzSubDiv::SetFinestMesh(KrzMesh* mesh) noexcept
{
    // Without levels the index is -1 and StoreEntry refuses it, leaving the finest mesh null.
    StoreEntry(mLevelCount - 1, mesh);
    mFinestMesh = EntryAt(mLevelCount - 1);
    return true;
}

void KrzSubDiv::SetMesh(int level, KrzMesh* mesh) noexcept
{
    // Levels are not created on demand: InitSubdivLevel has to set the level count first, and a
    // level beyond it is ignored.
    if (level >= mLevelCount) return;
    StoreEntry(level, mesh);
    mCurrentLevel = level;
}

KrzMesh* KrzSubDiv::GetBaseMesh() const noexcept
{
    return EntryAt(0);
}

KrzMesh* KrzSubDiv::GetFinestMesh() const noexcept
{
    return mLevelMeshes.GetCount() ? EntryAt(mLevelCount - 1) : nullptr;
}

KrzMesh* KrzSubDiv::GetMesh(int level) const noexcept
{
    // Level 0 answers null here; the base mesh is available through GetBaseMesh.
    return level > 0 ? EntryAt(level) : nullptr;
}

KrzMesh* KrzSubDiv::GetFinestOrBaseMesh() const noexcept
{
    if (mLevelMeshes.GetCount() == 0) return nullptr;
    // The cached pointer only decides which entry to use; the mesh itself comes from the level
    // array.
    return mFinestMesh ? EntryAt(mLevelCount - 1) : EntryAt(0);
}

void KrzSubDiv::Destruct(bool recursive) noexcept
{
    // Must come before the arrays are freed, because the watches are found through mWatches. A
    // mesh that outlives this surface would otherwise call ForgetMesh on a destroyed object.
    UnwatchAll();
    mLevelMeshes.Free();
    mWatches.Free();
    mBaseMesh = nullptr;
    mFinestMesh = nullptr;
    KrzGeometry::Destruct(recursive);
}

} // namespace krzsdk
