// Mesh normals from the polygon winding: corner and point accumulators, flat corner normals with
// smoothing by polygon or by edge, and one normal per control point.
#include "geometry/KrzMesh.h"

#include "geometry/KrzLayer.h"

#include <cmath>

namespace krzsdk {

namespace {

KrzVector4 Cross(const KrzVector4& u, const KrzVector4& v) noexcept
{
    return KrzVector4(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 1.0);
}

// x, y, z to unit length, w kept; a zero vector stays zero.
KrzVector4 Normalised(KrzVector4 v) noexcept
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

KrzVector4 FinalNormal(const KrzMeshNormalAccumulator& accumulator) noexcept
{
    if (accumulator.count < 1) return KrzVector4(0, 0, 0, 1);
    const double n = accumulator.count;
    KrzVector4 mean(accumulator.sum.x / n, accumulator.sum.y / n, accumulator.sum.z / n, 1.0);
    return Normalised(mean);
}

} // namespace

bool KrzMesh::CornersAreControlPoints() const noexcept
{
    if (mCorners.GetCount() != ControlPointCount()) return false;
    for (int i = 0; i < mCorners.GetCount(); ++i) {
        if (mCorners[i] != i) return false;
    }
    return true;
}

bool KrzMesh::CornerCrossProduct(int polygon, int corner, bool clockwise, KrzVector4& out) const noexcept
{
    const KrzMeshPolygon* record = PolygonRecord(polygon);
    if (!record || corner < 0 || corner >= record->size) return false;
    const int here = GlobalCorner(polygon, corner);
    const int previous = GlobalCorner(polygon, (corner + record->size - 1) % record->size);
    const int next = GlobalCorner(polygon, (corner + 1) % record->size);
    const int points = ControlPointCount();
    const int c = CornerPoint(here);
    const int p = CornerPoint(previous);
    const int n = CornerPoint(next);
    if (c < 0 || p < 0 || n < 0 || c >= points || p >= points || n >= points) return false;
    const KrzVector4 C = GetControlPoint(c);
    const KrzVector4 toPrevious(GetControlPoint(p).x - C.x, GetControlPoint(p).y - C.y, GetControlPoint(p).z - C.z, 0);
    const KrzVector4 toNext(GetControlPoint(n).x - C.x, GetControlPoint(n).y - C.y, GetControlPoint(n).z - C.z, 0);
    out = clockwise ? Cross(toPrevious, toNext) : Cross(toNext, toPrevious);
    return true;
}

bool KrzMesh::AccumulatePointNormals(KrzArray<KrzMeshNormalAccumulator>& out, bool clockwise) const noexcept
{
    out.Free();
    const int points = ControlPointCount();
    if (points > 0 && !out.Resize(points)) return false;
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        for (int k = 0; k < mPolygons[p].size; ++k) {
            KrzVector4 cross;
            if (!CornerCrossProduct(p, k, clockwise, cross)) continue;
            KrzMeshNormalAccumulator& target = out[CornerPoint(GlobalCorner(p, k))];
            target.sum = KrzVector4(target.sum.x + cross.x, target.sum.y + cross.y, target.sum.z + cross.z,
                                    target.sum.w + cross.w);
            ++target.count;
        }
    }
    return true;
}

bool KrzMesh::AccumulateCornerNormals(KrzArray<KrzMeshNormalAccumulator>& out, bool clockwise) const noexcept
{
    out.Free();
    if (mCorners.GetCount() > 0 && !out.Resize(mCorners.GetCount())) return false;
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        for (int k = 0; k < mPolygons[p].size; ++k) {
            const int global = GlobalCorner(p, k);
            KrzVector4 cross;
            // A corner whose positions are missing keeps an empty accumulator.
            if (global < 0 || !CornerCrossProduct(p, k, clockwise, cross)) continue;
            out[global].sum = Normalised(cross);
            out[global].count = 1;
        }
    }
    return true;
}

bool KrzMesh::ComputeControlPointNormals(bool clockwise) noexcept
{
    KrzArray<KrzMeshNormalAccumulator> points;
    if (!AccumulatePointNormals(points, clockwise)) return false;
    if (!PrepareNormalElement(0)) return false;
    KrzLayerElementNormal* element = LayerAt(0)->GetNormalElement();
    KrzLayerElementArrayVector4* direct = element ? element->GetDirectArray() : nullptr;
    if (!direct) return false;
    for (int i = 0; i < points.GetCount() && i < direct->Count(); ++i) direct->SetAt(i, FinalNormal(points[i]));
    return true;
}

bool KrzMesh::ComputeNormals(bool overwrite, bool perControlPoint, bool clockwise) noexcept
{
    KrzLayer* layer = LayerCount() > 0 ? LayerAt(0) : nullptr;
    if (!layer) return false;
    if (KrzLayerElementNormal* existing = layer->GetNormalElement()) {
        if (!overwrite) return true;
        existing->Clear();
    }
    if (perControlPoint) return ComputeControlPointNormals(clockwise);

    KrzArray<KrzMeshNormalAccumulator> corners;
    AccumulateCornerNormals(corners, clockwise);
    const int smoothingCount = SmoothingElementCount();
    if (smoothingCount > 0 && corners.GetCount() == mCorners.GetCount()) {
        KrzArray<KrzMeshNormalAccumulator> points;
        AccumulatePointNormals(points, clockwise);
        for (KrzMeshNormalAccumulator& point : points) {
            point.sum = FinalNormal(point);
            point.count = 1;
        }
        BeginEdgeLookup();
        BuildCornerSuccessors();
        auto share = [&](int global) noexcept {
            const int point = CornerPoint(global);
            if (point < 0 || point >= points.GetCount()) return;
            corners[global] = points[point];
        };
        for (int f = 0; f < smoothingCount; ++f) {
            const KrzLayerElementSmoothing* smoothing = SmoothingElementAt(f);
            if (!smoothing || !smoothing->GetDirectArray()) continue;
            const KrzLayerElementArrayInt* values = smoothing->GetDirectArray();
            if (smoothing->GetMappingMode() == KrzMappingMode::ByPolygon) {
                const KrzLayerElementArrayInt* indexes = smoothing->GetIndexArray();
                for (int p = 0; p < mPolygons.GetCount(); ++p) {
                    int at = p;
                    if (smoothing->GetReferenceMode() != KrzReferenceMode::Direct) {
                        if (!indexes || p >= indexes->Count()) continue;
                        at = indexes->GetAt(p);
                    }
                    if (at < 0 || at >= values->Count() || values->GetAt(at) <= 0) continue;
                    for (int k = 0; k < mPolygons[p].size; ++k) {
                        const int global = GlobalCorner(p, k);
                        if (global >= 0) share(global);
                    }
                }
            } else if (smoothing->GetMappingMode() == KrzMappingMode::ByEdge) {
                for (int p = 0; p < mPolygons.GetCount(); ++p) {
                    for (int k = 0; k < mPolygons[p].size; ++k) {
                        const int edge = EdgeOfCorner(p, k);
                        if (edge < 0 || edge >= values->Count() || values->GetAt(edge) <= 0) continue;
                        int a = -1;
                        int b = -1;
                        EdgeEnds(edge, a, b);
                        for (int j = 0; j < mPolygons[p].size; ++j) {
                            const int global = GlobalCorner(p, j);
                            const int point = CornerPoint(global);
                            if (global >= 0 && point >= 0 && (point == a || point == b)) share(global);
                        }
                    }
                }
            }
        }
        DropCornerSuccessors();
        EndEdgeLookup();
    }
    if (!PrepareNormalElement(mCorners.GetCount())) return true;
    KrzLayerElementNormal* element = layer->GetNormalElement();
    KrzLayerElementArrayVector4* direct = element ? element->GetDirectArray() : nullptr;
    if (!direct) return true;
    // Mapping by control point only when each corner is its own control point; equal counts
    // alone would pair normals with the wrong points.
    element->SetMappingMode(CornersAreControlPoints() && mCorners.GetCount() > 0 ? KrzMappingMode::ByControlPoint
                                                                                 : KrzMappingMode::ByPolygonVertex);
    for (int i = 0; i < corners.GetCount() && i < direct->Count(); ++i) direct->SetAt(i, FinalNormal(corners[i]));
    return true;
}

} // namespace krzsdk
