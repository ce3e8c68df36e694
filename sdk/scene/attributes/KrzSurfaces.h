// Surface and curve classes: shapes, patches, NURBS, NURBS surfaces and curves, lines, trimmed
// surfaces, boundaries, procedural geometry and subdivision surfaces. Patches and the two NURBS
// classes hold their grid description (control points U fastest, knot vectors sized to the knot
// totals); nothing here evaluates a surface.
#pragma once

#include "foundation/KrzArray.h"
#include "geometry/KrzLayerContainer.h"

#include <cstdint>

namespace krzsdk {

class KrzBlendShapeChannel;

// A blend-shape target: its own control points and layers, plus the list of the base geometry's
// control points it covers (empty: all of them, in order). Its channel is its first destination
// object of class KrzBlendShapeChannel.
class KrzShape : public KrzGeometryBase {
    KRZ_OBJECT_CLASS(KrzShape, KrzGeometryBase)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Shape; }

    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;

    int ControlPointIndexCount() const noexcept { return mIndices.GetCount(); }
    // Null while the list is empty.
    std::int32_t* ControlPointIndices() noexcept;
    const std::int32_t* ControlPointIndices() const noexcept;
    // Non-negative indices only (false otherwise or when memory is short).
    bool AddControlPointIndex(std::int32_t index) noexcept;
    // Resizes the list (new entries 0, 0 frees it); false for a negative count or short memory.
    bool SetControlPointIndexCount(int count) noexcept { return mIndices.Resize(count); }

    KrzBlendShapeChannel* GetChannel() const noexcept;
    // Leaves the current channel (taking its full weight with it) and becomes a target of
    // `channel` with the given full weight; null only leaves. False when the new target is refused.
    bool SetChannel(KrzBlendShapeChannel* channel, double fullWeight = 100.0) noexcept;
    // Empties the index list and leaves the channel.
    void ClearIndicesAndChannel() noexcept;

private:
    KrzArray<std::int32_t> mIndices;
};

class KrzPatch : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzPatch, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Patch; }

    // Patch types per direction.
    enum PatchType : std::int32_t { Bezier = 0, BezierQuadric = 1, Cardinal = 2, BSpline = 3, Linear = 4 };

    // Fields, then the geometry (points, layers) of another patch; nothing for another class.
    KrzObject& Copy(const KrzObject& other) noexcept override;

    // Stores the counts and types and makes uCount x vCount zeroed control points (U fastest).
    // A negative count or a grid past the control-point limit is refused: false, nothing changed.
    bool SizeGrid(int uCount, int uType, int vCount, int vType) noexcept;
    void SetSteps(int uStep, int vStep) noexcept { mUStep = uStep; mVStep = vStep; }
    void SetClosedFlags(bool uClosed, bool vClosed) noexcept { mUClosed = uClosed; mVClosed = vClosed; }
    void SetUCaps(bool first, bool second) noexcept { mUCapped[0] = first; mUCapped[1] = second; }
    void SetVCaps(bool first, bool second) noexcept { mVCapped[0] = first; mVCapped[1] = second; }
    void SetDisplayMode(int mode) noexcept { mDisplayMode = mode; }

    int GetUType() const noexcept { return mUType; }
    int GetVType() const noexcept { return mVType; }
    int GetUCount() const noexcept { return mUCount; }
    int GetVCount() const noexcept { return mVCount; }
    int GetUStep() const noexcept { return mUStep; }
    int GetVStep() const noexcept { return mVStep; }
    bool GetUClosed() const noexcept { return mUClosed; }
    bool GetVClosed() const noexcept { return mVClosed; }
    bool GetUCapped(int which) const noexcept { return which == 0 || which == 1 ? mUCapped[which] : false; }
    bool GetVCapped(int which) const noexcept { return which == 0 || which == 1 ? mVCapped[which] : false; }
    int GetDisplayMode() const noexcept { return mDisplayMode; }

private:
    void ResetFields() noexcept;

    std::int32_t mUType = Linear;
    std::int32_t mVType = Linear;
    std::int32_t mUCount = 0;
    std::int32_t mVCount = 0;
    std::int32_t mUStep = 0;
    std::int32_t mVStep = 0;
    bool mUClosed = false;
    bool mVClosed = false;
    bool mUCapped[2] = {false, false};
    bool mVCapped[2] = {false, false};
    std::int32_t mDisplayMode = 4;
};

// The grid description shared by the two rational surface classes: per direction an order, a
// control-point count, a step, a type (0 periodic, 1 closed, 2 open) and a knot vector whose
// length is the direction's knot total, sized by SizeGrid from the orders then in force.
class KrzNurbsGrid {
public:
    enum KnotType : std::int32_t { Periodic = 0, Closed = 1, Open = 2 };

    // count + 2 x order - 1 (periodic), count + order + 1 (closed), count + order (open), in 64 bits.
    static std::int64_t KnotTotal(std::int64_t count, std::int64_t order, std::int32_t type) noexcept;

    int UKnotTotal() const noexcept { return ClampedTotal(mUCount, mUOrder, mUType); }
    int VKnotTotal() const noexcept { return ClampedTotal(mVCount, mVOrder, mVType); }
    // Null before the first SizeGrid (or for a total of 0).
    double* UKnots() noexcept { return mUKnots.GetCount() ? mUKnots.GetAddressAt(0) : nullptr; }
    double* VKnots() noexcept { return mVKnots.GetCount() ? mVKnots.GetAddressAt(0) : nullptr; }
    const double* UKnots() const noexcept { return mUKnots.GetCount() ? mUKnots.GetAddressAt(0) : nullptr; }
    const double* VKnots() const noexcept { return mVKnots.GetCount() ? mVKnots.GetAddressAt(0) : nullptr; }
    // The lengths the knot vectors were given (the totals of the orders in force at SizeGrid).
    int UKnotCount() const noexcept { return mUKnots.GetCount(); }
    int VKnotCount() const noexcept { return mVKnots.GetCount(); }

    void SetOrders(int uOrder, int vOrder) noexcept { mUOrder = uOrder; mVOrder = vOrder; }
    void SetSteps(int uStep, int vStep) noexcept { mUStep = uStep; mVStep = vStep; }
    void SetDisplayMode(int mode) noexcept { mDisplayMode = mode; }
    void SetSwapUV(bool on) noexcept { mSwapUV = on; }
    void SetSwapUVLinks(bool on) noexcept { mSwapUVLinks = on; }
    bool SwapUVFlag() const noexcept { return mSwapUV; }
    bool SwapUVLinksFlag() const noexcept { return mSwapUVLinks; }

    int GetUOrder() const noexcept { return mUOrder; }
    int GetVOrder() const noexcept { return mVOrder; }
    int GetUCount() const noexcept { return mUCount; }
    int GetVCount() const noexcept { return mVCount; }
    int GetUStep() const noexcept { return mUStep; }
    int GetVStep() const noexcept { return mVStep; }
    int GetUType() const noexcept { return mUType; }
    int GetVType() const noexcept { return mVType; }
    int GetUForm() const noexcept { return mUType; }
    int GetVForm() const noexcept { return mVType; }
    int GetDisplayMode() const noexcept { return mDisplayMode; }

protected:
    static int ClampedTotal(std::int64_t count, std::int64_t order, std::int32_t type) noexcept;
    // Checks the counts and totals and makes the knot vectors (zeroed) into the given arrays;
    // false, nothing made, for a negative count, a grid past the control-point limit or a total
    // that cannot be allocated.
    bool MakeKnotVectors(int uCount, int uType, int vCount, int vType, KrzArray<double>& uKnots,
                         KrzArray<double>& vKnots) const noexcept;
    void StoreGrid(int uCount, int uType, int vCount, int vType, KrzArray<double>& uKnots,
                   KrzArray<double>& vKnots) noexcept;
    void ResetGrid() noexcept;
    void CopyGrid(const KrzNurbsGrid& other) noexcept;

    std::int32_t mUOrder = 0;
    std::int32_t mVOrder = 0;
    std::int32_t mUCount = 0;
    std::int32_t mVCount = 0;
    std::int32_t mUStep = 0;
    std::int32_t mVStep = 0;
    std::int32_t mUType = Open;
    std::int32_t mVType = Open;
    KrzArray<double> mUKnots;
    KrzArray<double> mVKnots;
    std::int32_t mDisplayMode = 4;
    bool mSwapUV = false;
    bool mSwapUVLinks = false;
};

class KrzNurbs : public KrzGeometry, public KrzNurbsGrid {
    KRZ_OBJECT_CLASS(KrzNurbs, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Nurbs; }

    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // uCount x vCount zeroed control points, knot vectors of the knot totals (zeroed) and
    // multiplicities of uCount and vCount entries, all 1. False, nothing changed, for a negative
    // count, a grid past the control-point limit or memory that cannot be had.
    bool SizeGrid(int uCount, int uType, int vCount, int vType) noexcept;
    std::int32_t* UMultiplicities() noexcept { return mUMultiplicities.GetCount() ? mUMultiplicities.GetAddressAt(0) : nullptr; }
    std::int32_t* VMultiplicities() noexcept { return mVMultiplicities.GetCount() ? mVMultiplicities.GetAddressAt(0) : nullptr; }
    const std::int32_t* UMultiplicities() const noexcept
    {
        return mUMultiplicities.GetCount() ? mUMultiplicities.GetAddressAt(0) : nullptr;
    }
    const std::int32_t* VMultiplicities() const noexcept
    {
        return mVMultiplicities.GetCount() ? mVMultiplicities.GetAddressAt(0) : nullptr;
    }

private:
    KrzArray<std::int32_t> mUMultiplicities;
    KrzArray<std::int32_t> mVMultiplicities;
};

class KrzNurbsSurface : public KrzGeometry, public KrzNurbsGrid {
    KRZ_OBJECT_CLASS(KrzNurbsSurface, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::NurbsSurface; }

    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // As for KrzNurbs, without multiplicities.
    bool SizeGrid(int uCount, int uType, int vCount, int vType) noexcept;
    void SetFlipNormals(bool on) noexcept { mFlipNormals = on; }
    bool FlipNormalsFlag() const noexcept { return mFlipNormals; }

private:
    bool mFlipNormals = false;
};

class KrzNurbsCurve : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbsCurve, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::NurbsCurve; }
};

class KrzLine : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzLine, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Line; }
};

class KrzTrimNurbsSurface : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzTrimNurbsSurface, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::TrimNurbsSurface; }
};

class KrzBoundary : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzBoundary, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Boundary; }
};

class KrzProceduralGeometry : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzProceduralGeometry, KrzGeometry)
};

class KrzSubDiv : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzSubDiv, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::SubDiv; }
};

} // namespace krzsdk
