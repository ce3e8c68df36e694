// Surface and curve classes: shapes, patches, NURBS, NURBS surfaces and curves, lines, trimmed
// surfaces, boundaries, procedural geometry and subdivision surfaces. Patches and the two NURBS
// classes hold their grid description (control points U fastest, knot vectors sized to the knot
// totals); curves and lines hold their knots and index lists. Every count, order, index and knot
// read from a file is checked before use: refusals answer false, -1, 0 or null and change nothing.
#pragma once

#include "foundation/KrzArray.h"
#include "geometry/KrzLayerContainer.h"

#include <cstdint>

namespace krzsdk {

class KrzBlendShapeChannel;
class KrzLine;
class KrzMesh;
class KrzNode;
class KrzStatus;

// A blend-shape target: its own control points and layers, plus the list of the base geometry's
// control points it covers (empty: all of them, in order). Its channel is its first destination
// object of class KrzBlendShapeChannel.
class KrzShape : public KrzGeometryBase {
    KRZ_OBJECT_CLASS(KrzShape, KrzGeometryBase)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Shape; }

    // Same class only: the index list and the geometry of the other shape; unless this shape is
    // being cloned (flag 0x10000) it also becomes a target of the other's channel.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    // Type 0: a new shape in `container` copying this one without its channel link, recorded in
    // the copy set `cloneSet` (a KrzCopySet*) when given; other types as for every object.
    KrzObject* Clone(int cloneType, KrzObject* container = nullptr, void* cloneSet = nullptr) noexcept override;
    void Destruct(bool recursive) noexcept override;
    // Releases the spare room of the index list, then the geometry's.
    void ShrinkToFit() noexcept override;
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;

    int ControlPointIndexCount() const noexcept { return mIndices.GetCount(); }
    // Null while the list is empty.
    std::int32_t* ControlPointIndices() noexcept;
    const std::int32_t* ControlPointIndices() const noexcept;
    // Non-negative indices only (false otherwise or when memory is short).
    bool AddControlPointIndex(std::int32_t index) noexcept;
    // Resizes the index list (new entries 0); false, nothing changed, for a negative count or when
    // memory is short.
    bool SetControlPointIndexCount(int count) noexcept;
    // Frees the index list; the channel link stays.
    void Reset() noexcept;

    // The first destination of class KrzBlendShapeChannel, or null.
    KrzBlendShapeChannel* BlendShapeChannel() const noexcept;
    // True when `channel` already is the channel; otherwise leaves the current channel (taking its
    // full weight with it) and becomes a target of `channel` with the given full weight. Null only
    // leaves (true). False when the new target is refused.
    bool SetBlendShapeChannel(KrzBlendShapeChannel* channel, double fullWeight = 100.0) noexcept;
    // The geometry the shape is a target of: its channel's blend shape's geometry; null when any
    // link of that chain is missing.
    KrzGeometry* BaseGeometry() const noexcept;

    // The same operations under their other names.
    KrzGeometry* GetBaseGeometry() const noexcept { return BaseGeometry(); }
    KrzBlendShapeChannel* GetChannel() const noexcept { return BlendShapeChannel(); }
    bool SetChannel(KrzBlendShapeChannel* channel, double fullWeight = 100.0) noexcept
    {
        return SetBlendShapeChannel(channel, fullWeight);
    }
    // Empties the index list and leaves every channel.
    void ClearIndicesAndChannel() noexcept;

private:
    KrzArray<std::int32_t> mIndices;
};

// A non-rational surface: a grid of control points (U fastest, w = 1) and a patch type per
// direction, with steps, closed and capped flags and a display mode. Its content stream is a
// 34-byte header (the fields, little-endian, in declaration order) before the geometry content.
class KrzPatch : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzPatch, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Patch; }

    // Patch types per direction.
    enum PatchType : std::int32_t { Bezier = 0, BezierQuadric = 1, Cardinal = 2, BSpline = 3, Linear = 4 };
    static constexpr int ContentHeaderSize = 34;

    // Fields, then the geometry (points, layers) of another patch; nothing for another class.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;
    // The header, then the geometry content; false as soon as a write falls short.
    bool WriteContent(KrzStream* stream) override;
    // Safe for untrusted streams. The whole header is read before anything changes: a short
    // header, negative counts or steps, or a grid larger than the points that follow are refused
    // with nothing changed. The fields are taken once the geometry content has been read.
    bool ReadContent(KrzStream* stream) override;

    // Stores the counts and types and makes uCount x vCount zeroed control points (U fastest).
    // A negative count or a grid past the control-point limit is refused: false, nothing changed.
    bool SizeGrid(int uCount, int uType, int vCount, int vType) noexcept;
    // Plain stores, unchecked.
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
// control-point count, a step, a form (0 periodic, 1 closed, 2 open) and a knot vector whose
// length is the direction's knot total, sized by SizeGrid from the orders then in force.
class KrzNurbsGrid {
public:
    enum KnotType : std::int32_t { Periodic = 0, Closed = 1, Open = 2 };

    // count + order + (order - 1 periodic, 1 closed, 0 open), in 64 bits.
    static std::int64_t KnotTotal(std::int64_t count, std::int64_t order, std::int32_t type) noexcept;
    // The span count of a direction of `count` points: n periodic, n + 2 - k closed, n + 1 - k
    // open; -1 when the geometry holds no control point.
    static int SpanCount(int controlPoints, int count, int order, std::int32_t type) noexcept;

    // The knot totals from the current fields (0 when they come out negative).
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

    // Exchanges the U and V order, count, step, type and knot vector (the vectors change owner;
    // nothing is copied). The control points are the caller's.
    void SwapGridDirections() noexcept;

protected:
    static int ClampedTotal(std::int64_t count, std::int64_t order, std::int32_t type) noexcept;
    // Checks the counts, orders and totals and makes the knot vectors (zeroed) into the given
    // arrays; false, nothing made, for a negative count or order, a grid past the control-point
    // limit or a total that cannot be allocated.
    bool MakeKnotVectors(int uCount, int uType, int vCount, int vType, KrzArray<double>& uKnots,
                         KrzArray<double>& vKnots) const noexcept;
    void StoreGrid(int uCount, int uType, int vCount, int vType, KrzArray<double>& uKnots,
                   KrzArray<double>& vKnots) noexcept;
    void ResetGrid() noexcept;
    void CopyGrid(const KrzNurbsGrid& other) noexcept;
    // Both knot vectors against their totals and orders: nowhere decreasing, no value repeated
    // more often than the order allows. False when a vector is shorter than its total.
    bool GridKnotsValid() const noexcept;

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
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // uCount x vCount zeroed control points, knot vectors of the knot totals (zeroed) and
    // multiplicities of uCount and vCount entries, all 1. False, nothing changed, for a negative
    // count or order, a grid past the control-point limit or memory that cannot be had.
    bool SizeGrid(int uCount, int uType, int vCount, int vType) noexcept;
    int USpanCount() const noexcept { return SpanCount(ControlPointCount(), mUCount, mUOrder, mUType); }
    int VSpanCount() const noexcept { return SpanCount(ControlPointCount(), mVCount, mVOrder, mVType); }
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

    // The U and V multiplicity vectors change owner.
    void SwapMultiplicities() noexcept;

private:
    void ResetNurbs() noexcept;

    KrzArray<std::int32_t> mUMultiplicities;
    KrzArray<std::int32_t> mVMultiplicities;
};

// A NURBS surface also carries a normal-flip flag and its curves on the surface: source nodes
// each holding a KrzNurbsCurve (two-dimensional ones lie in the parameter plane, x in U, y in V).
class KrzNurbsSurface : public KrzGeometry, public KrzNurbsGrid {
    KRZ_OBJECT_CLASS(KrzNurbsSurface, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::NurbsSurface; }

    // Same class only: the grid, the flags, the knots and the geometry; the curves on the surface
    // are replaced by clones of the other's (each node cloned with its attributes).
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // As for KrzNurbs, without multiplicities.
    bool SizeGrid(int uCount, int uType, int vCount, int vType) noexcept;
    int USpanCount() const noexcept { return SpanCount(ControlPointCount(), mUCount, mUOrder, mUType); }
    int VSpanCount() const noexcept { return SpanCount(ControlPointCount(), mVCount, mVOrder, mVType); }
    void SetFlipNormals(bool on) noexcept { mFlipNormals = on; }
    bool FlipNormalsFlag() const noexcept { return mFlipNormals; }

    // Some control point's w differs from 1 by more than 1e-6.
    bool IsRational() const noexcept;
    // Both knot vectors nowhere decrease and repeat no value more often than the order; false
    // when a vector is missing or shorter than its knot total.
    bool KnotVectorsValid() const noexcept;

    // True when the node already is a curve on the surface; otherwise the connection's result.
    bool AddCurveOnSurface(KrzNode* node) noexcept;
    bool RemoveCurveOnSurface(KrzNode* node) noexcept;
    int CurveOnSurfaceCount() const noexcept;
    // Null past the end.
    KrzNode* CurveOnSurfaceAt(int index) noexcept;
    const KrzNode* CurveOnSurfaceAt(int index) const noexcept;

private:
    void ResetSurface() noexcept;
    void CopyCurvesOnSurface(const KrzNurbsSurface& other) noexcept;

    bool mFlipNormals = false;
};

// A rational B-spline curve: order, form (0 open, 1 closed, 2 periodic, numbered unlike the
// surface forms), dimension (3, or 2 for a curve in a surface's parameter plane) and a knot
// vector of KnotCount() values sized by SizeCurve; the weights are the control points' w.
class KrzNurbsCurve : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbsCurve, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::NurbsCurve; }

    enum Form : std::int32_t { Open = 0, Closed = 1, Periodic = 2 };

    // Same class only: order, dimension, form, the knots and the geometry; the stored rational
    // flag goes back to true (writers use IsRational()).
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Set the order first. Stores the form, makes `count` zeroed control points and a knot vector
    // of KnotCount() values (zeroed). False, nothing changed, for a negative count or order, a
    // count past the control-point limit or a knot vector that cannot be had.
    bool SizeCurve(int count, int form) noexcept;
    // Control-point count + order + (0 open, 1 closed, order - 1 periodic); 0 when negative.
    int KnotCount() const noexcept;
    // Null before SizeCurve (or for no knots); KnotArraySize() values.
    double* Knots() noexcept { return mKnots.GetCount() ? mKnots.GetAddressAt(0) : nullptr; }
    const double* Knots() const noexcept { return mKnots.GetCount() ? mKnots.GetAddressAt(0) : nullptr; }
    // The length the knot vector was given (KnotCount() of the order in force at SizeCurve).
    int KnotArraySize() const noexcept { return mKnots.GetCount(); }

    // Plain stores, as the readers set them.
    void SetOrder(int order) noexcept { mOrder = order; }
    void SetForm(int form) noexcept { mForm = form; }
    void SetDimension(int dimension) noexcept { mDimension = dimension; }
    void SetRationalFlag(bool on) noexcept { mRational = on; }
    int GetOrder() const noexcept { return mOrder; }
    int GetForm() const noexcept { return mForm; }
    int GetDimension() const noexcept { return mDimension; }
    bool RationalFlag() const noexcept { return mRational; }

    // Some control point's w differs from 1 by more than 1e-6.
    bool IsRational() const noexcept;
    // -1 without control points; otherwise n - k + 1 open, n - k + 2 closed, n periodic.
    int SpanCount() const noexcept;
    // Every span a Bezier segment: the inner knots come in runs of the degree. False when the
    // knots are missing or shorter than KnotCount().
    bool IsPiecewiseBezier() const noexcept;
    // The first and the last `order` knots are each equal. False when the knots are missing or
    // shorter than KnotCount().
    bool IsClampedAtEnds() const noexcept;
    // Appends `resolution` samples per run of equal knots (one for the last run; a negative
    // resolution counts as 0) and returns how many it appended; samples with a parameter below 0
    // or a zero weight sum are left out. Reads only within the knots and control points.
    int SamplePoints(KrzArray<KrzVector4>& out, int resolution) const noexcept;
    // A new line in the curve's manager, named like the curve, through the samples in order with
    // one end position; null when no sample came out or memory is short.
    KrzLine* TessellateToLine(int resolution) const noexcept;

private:
    void ResetCurve() noexcept;
    std::int64_t KnotCountFor(std::int64_t count, std::int32_t form) const noexcept;
    // The span limit of the evaluation: n open, n + 1 closed, n + degree periodic.
    std::int64_t SpanLimit() const noexcept;
    // The knots when the vector holds at least KnotCount() values, else null.
    const double* FullKnots() const noexcept;

    bool mRational = true;
    KrzArray<double> mKnots;
    std::int32_t mForm = Open;
    std::int32_t mOrder = -1;
    std::int32_t mDimension = 3;
};

// A set of polylines: a list of control-point indices cut into lines by a strictly increasing
// list of end positions (positions into the index list).
class KrzLine : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzLine, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Line; }

    // Same class only: the geometry, then both index lists.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Resizes the index list (new entries 0, 0 frees); false, nothing changed, for a negative size
    // or one past the control-point limit.
    bool SetIndexArraySize(int size) noexcept;
    int IndexArraySize() const noexcept { return mPointIndices.GetCount(); }
    // -1 outside [0, IndexArraySize()).
    int PointIndexAt(int position) const noexcept;
    // False for a position outside the index list or a point index outside the control points;
    // with `asEndPosition` the position is then also appended as an end position (false, with the
    // index stored, when it would not increase the end positions).
    bool SetPointIndexAt(int pointIndex, int position, bool asEndPosition) noexcept;
    // Appends a point index (false for one outside the control points); with `asEndPosition` its
    // position ends a line (false when that would not increase the end positions).
    bool AddPointIndex(int pointIndex, bool asEndPosition) noexcept;
    // False for a position outside the index list or not after the last end position.
    bool AddEndPosition(int position) noexcept;
    // -1 outside [0, EndPositionCount()).
    int EndPositionAt(int index) const noexcept;
    int EndPositionCount() const noexcept { return mEndPositions.GetCount(); }

    KrzProperty Renderable;

private:
    void ResetLine() noexcept;
    bool AppendEndPosition(int position) noexcept;

    KrzArray<std::int32_t> mPointIndices;
    KrzArray<std::int32_t> mEndPositions;
};

// One closed outline in a surface's parameter plane: a chain of two-dimensional curves (its
// KrzNurbsCurve sources, in order) and "OuterBoundary". The geometric tests work on the curves'
// control polygons.
class KrzBoundary : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzBoundary, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Boundary; }

    // Same class only: this boundary's curves are destroyed, then the geometry is copied; the
    // other's curves are not (CopyCurves does that).
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;

    bool AddCurve(KrzNurbsCurve* curve) noexcept;
    int CurveCount() const noexcept;
    // Null past the end.
    KrzNurbsCurve* CurveAt(int index) noexcept;
    const KrzNurbsCurve* CurveAt(int index) const noexcept;
    // Destroys every curve, the last first.
    void ClearCurves() noexcept;
    // Connects a clone of each of the other's curves, in order.
    void CopyCurves(const KrzBoundary& other) noexcept;
    // "OuterBoundary" back to false.
    void ResetOuterBoundary() noexcept;

    // Every curve two-dimensional with at least two control points; one curve must be closed or
    // periodic, several must all be open and, with `checkContinuity`, chain end to start (the
    // last back to the first) where both are clamped.
    bool IsValid(bool checkContinuity) const noexcept;
    // The control polygon, all curves in order, turns counter-clockwise (or is degenerate at its
    // rightmost point). False without points or when every point has one x.
    bool IsCounterClockwise() const noexcept;
    // Even-odd ray test against the curves' control polygons, in x and y.
    bool IsPointInControlHull(const KrzVector4& point) const noexcept;
    // A point just inside the outline near the start of the first curve; (0, 0, 0, 0) when the
    // first or the last curve has fewer than two control points.
    KrzVector4 ComputeInsidePoint() const noexcept;

    KrzProperty OuterBoundary;

private:
    bool CollectPoints(KrzArray<KrzVector4>& points) const noexcept;
};

// A NURBS surface (its KrzNurbsSurface source) cut down by boundaries (its KrzBoundary sources,
// in order) grouped into trim regions: each region is an outer boundary and the holes after it.
// The control points are answered from the surface.
class KrzTrimNurbsSurface : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzTrimNurbsSurface, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::TrimNurbsSurface; }

    // Same class only: this surface's boundaries are destroyed and the geometry and the flip flag
    // copied; no boundary, region or surface link is copied (CopyBoundaries adds the boundaries).
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;

    // Forwarded to the surface (the reuse flag off); false without a surface.
    bool SetControlPointWithNormal(const KrzVector4& point, const KrzVector4& normal, int index,
                                   bool reuseEqualNormal = false) noexcept override;
    // The surface's; 0 without one.
    int ControlPointCount() const noexcept override;
    // The surface's points (the status cleared); null with status code 1 without a surface.
    KrzVector4* ControlPoints(KrzStatus* status = nullptr) const noexcept override;

    // Leaves at most one surface: every surface source is disconnected, then `surface` connected.
    void SetNurbsSurface(KrzNurbsSurface* surface) noexcept;
    KrzNurbsSurface* NurbsSurface() noexcept;
    const KrzNurbsSurface* NurbsSurface() const noexcept;

    // The next boundary added opens a new region.
    void BeginTrimRegion() noexcept { mRegionPending = true; }
    void EndTrimRegion() noexcept { mRegionPending = true; }
    // Connects the boundary and marks it outer when it opens a region (always when there is no
    // region yet). False for null, a boundary without "OuterBoundary" or a refused connection.
    bool AddBoundary(KrzBoundary* boundary) noexcept;
    int TrimRegionCount() const noexcept { return mRegionEnds.GetCount(); }
    // -1 for a region out of range.
    int BoundaryCount(int region) const noexcept;
    // Null for a region out of range or an index outside [0, BoundaryCount(region)).
    KrzBoundary* BoundaryAt(int index, int region) noexcept;
    const KrzBoundary* BoundaryAt(int index, int region) const noexcept;
    // The position of region r's last boundary among the connected boundaries; -1 out of range.
    int RegionEndAt(int region) const noexcept;
    void SetFlipNormals(bool on) noexcept { mFlipNormals = on; }
    bool FlipNormalsFlag() const noexcept { return mFlipNormals; }

    // Every region valid; true without regions.
    bool IsValid(bool checkContinuity) const noexcept;
    // At least one boundary, the first counter-clockwise, every one valid, and a surface.
    bool IsTrimRegionValid(int region, bool checkContinuity) const noexcept;
    // Regions again from the boundaries' "OuterBoundary", in connection order; the first readable
    // boundary is made outer and opens region 0.
    void RebuildRegions() noexcept;
    // Destroys the boundaries of every region (last first) and forgets the regions.
    void ClearBoundaries() noexcept;
    // Appends the other's regions: each of its boundaries cloned and added, region by region.
    void CopyBoundaries(const KrzTrimNurbsSurface& other) noexcept;

private:
    int ConnectedBoundaryCount() const noexcept;
    KrzBoundary* ConnectedBoundaryAt(int position) const noexcept;

    bool mFlipNormals = false;
    KrzArray<std::int32_t> mRegionEnds;
    bool mRegionPending = true;
};

// A geometry kind with nothing of its own beyond KrzGeometry.
class KrzProceduralGeometry : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzProceduralGeometry, KrzGeometry)
};

// A subdivision surface as a stack of meshes, base (level 0) to finest, which it refers to but
// neither owns nor computes. A level mesh destroyed elsewhere reads null from then on.
class KrzSubDiv : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzSubDiv, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::SubDiv; }

    void Destruct(bool recursive) noexcept override;

    // Stores the three values and gives the level list `levelCount` entries (new ones null, 0 frees
    // it); the cached base and finest meshes become entries 0 and levelCount - 1. False, nothing
    // changed, for a negative count or when memory is short.
    bool InitSubdivLevel(int levelCount, int option1, int option2) noexcept;
    // Store at entry 0 / entry LevelCount() - 1 when the list has room for it; true either way.
    bool SetBaseMesh(KrzMesh* mesh) noexcept;
    bool SetFinestMesh(KrzMesh* mesh) noexcept;
    // Nothing for a level at or past LevelCount(); otherwise stores the mesh when the list has
    // room for the level and makes it the current level.
    void SetMesh(int level, KrzMesh* mesh) noexcept;
    // Entry 0 / entry LevelCount() - 1; null when the list is empty.
    KrzMesh* GetBaseMesh() const noexcept;
    KrzMesh* GetFinestMesh() const noexcept;
    // Entries 1 ... count - 1 only (the base mesh is GetBaseMesh's); null otherwise.
    KrzMesh* GetMesh(int level) const noexcept;
    // The finest mesh once one is set, else the base mesh.
    KrzMesh* GetFinestOrBaseMesh() const noexcept;

    int LevelCount() const noexcept { return mLevelCount; }
    int CurrentLevel() const noexcept { return mCurrentLevel; }
    void SetCurrentLevel(int level) noexcept { mCurrentLevel = level; }
    int Smoothness() const noexcept { return mSmoothness; }
    void SetSmoothness(int value) noexcept { mSmoothness = value; }
    int Option1() const noexcept { return mOption1; }
    void SetOption1(int value) noexcept { mOption1 = value; }
    int Option2() const noexcept { return mOption2; }
    void SetOption2(int value) noexcept { mOption2 = value; }

    // Called by the watch a level mesh carries when that mesh goes.
    void ForgetMesh(const KrzMesh* mesh) noexcept;

private:
    class MeshWatch;

    KrzMesh* EntryAt(int index) const noexcept;
    // Stores `mesh` at an entry within the list's room, watching it; false when out of room.
    bool StoreEntry(int index, KrzMesh* mesh) noexcept;
    void Unwatch(int index) noexcept;
    void UnwatchAll() noexcept;

    KrzArray<KrzMesh*> mLevelMeshes;
    KrzArray<MeshWatch*> mWatches;  // one per entry of mLevelMeshes, null where nothing is stored
    KrzMesh* mBaseMesh = nullptr;
    KrzMesh* mFinestMesh = nullptr;
    std::int32_t mCurrentLevel = 0;
    std::int32_t mLevelCount = 0;
    std::int32_t mOption1 = 0;
    std::int32_t mOption2 = 0;
    std::int32_t mSmoothness = 0;
};

} // namespace krzsdk
