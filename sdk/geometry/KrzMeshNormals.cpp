// Mesh normals from the polygon winding: corner and point accumulators, flat corner normals with
// smoothing by polygon or by edge, and one normal per control point.
#include "geometry/KrzMesh.h"

#include "geometry/KrzLayer.h"
#include "geometry/detail/KrzMeshVectors.h"

#include <cmath>
#include <new>
#include <utility>

namespace krzsdk {

namespace {

using detail::MeshCross;
using detail::MeshNormalised;
using detail::MeshSameVector;

// An empty accumulator gives (0, 0, 0, 1), a zero direction with w 1, so the division below never
// sees a count of 0. Otherwise the mean is taken first and then normalised: a sum of (0, 0, 6)
// over 3 corners becomes (0, 0, 2) and then (0, 0, 1).
KrzVector4 FinalNormal(const KrzMeshNormalAccumulator& accumulator) noexcept
{
    if (accumulator.count < 1) return KrzVector4(0, 0, 0, 1);
    const double n = accumulator.count;
    KrzVector4 mean(accumulator.sum.x / n, accumulator.sum.y / n, accumulator.sum.z / n, 1.0);
    return MeshNormalised(mean);
}

} // namespace

// True when corner i names control point i for the whole mesh: corners {0, 1, 2} over three points
// pass, {0, 2, 1} do not. A mesh with no corners and no points also passes, so callers that choose
// a mapping mode from this test the corner count as well.
bool KrzMesh::CornersAreControlPoints() const noexcept
{
    if (mCorners.GetCount() != ControlPointCount()) return false;
    for (int i = 0; i < mCorners.GetCount(); ++i) {
        if (mCorners[i] != i) return false;
    }
    return true;
}

namespace {

// The winding product at corner k of a polygon whose corners are `corners` (size n), positions
// read from `points` (count of them); false when a control point is missing.
bool CrossAt(const std::int32_t* corners, int n, int k, const KrzVector4* points, int count, bool clockwise,
             KrzVector4& out) noexcept
{
    // The neighbours wrap around the polygon: with n = 4, corner 0 uses corners 3 and 1, and
    // corner 3 uses 2 and 0.
    const int c = corners[k];
    const int p = corners[k == 0 ? n - 1 : k - 1];
    const int q = corners[k + 1 == n ? 0 : k + 1];
    // All three indices are checked before a position is read, and `out` is left unwritten on
    // failure, so callers must skip the corner when this returns false.
    if (c < 0 || p < 0 || q < 0 || c >= count || p >= count || q >= count) return false;
    const KrzVector4& C = points[c];
    const KrzVector4 toPrevious(points[p].x - C.x, points[p].y - C.y, points[p].z - C.z, 0);
    const KrzVector4 toNext(points[q].x - C.x, points[q].y - C.y, points[q].z - C.z, 0);
    // Swapping the operands flips the sign. With the corner at the origin, the next point at (1,
    // 0, 0) and the previous at (0, 1, 0), the counter-clockwise order gives (0, 0, 1) and the
    // clockwise one (0, 0, -1). The length is not normalised here; the point accumulator relies on
    // that for its weighting.
    out = clockwise ? MeshCross(toPrevious, toNext) : MeshCross(toNext, toPrevious);
    return true;
}

// Writes the final normals into a direct array through one borrowed buffer.
void WriteFinalNormals(KrzLayerElementArrayVector4* direct, const KrzArray<KrzMeshNormalAccumulator>& values) noexcept
{
    // The shorter of the two arrays sets the limit, so neither is read or written past its end;
    // direct entries beyond the accumulators keep their values.
    const int n = values.GetCount() < direct->Count() ? values.GetCount() : direct->Count();
    if (n <= 0) return;
    void* buffer = direct->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    // With no buffer to borrow, the same values go in one at a time through SetAt. Nothing was
    // locked on this path, so there is nothing to release.
    if (!buffer) {
        for (int i = 0; i < n; ++i) direct->SetAt(i, FinalNormal(values[i]));
        return;
    }
    auto* out = static_cast<KrzVector4*>(buffer);
    for (int i = 0; i < n; ++i) out[i] = FinalNormal(values[i]);
    direct->Release(buffer);
}

// Flat corner normals straight into the direct array: each corner's final normal is that of its
// own normalised product.
void WriteFlatNormals(const KrzMesh& mesh, KrzLayerElementArrayVector4* direct, bool clockwise) noexcept
{
    const int cornerCount = mesh.CornerCount();
    const int n = direct->Count() < cornerCount ? direct->Count() : cornerCount;
    if (n <= 0) return;
    void* buffer = direct->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    // Without a buffer the work goes through a temporary accumulator array instead. If that array
    // cannot be allocated it stays empty, and WriteFinalNormals then writes nothing.
    if (!buffer) {
        KrzArray<KrzMeshNormalAccumulator> corners;
        mesh.AccumulateCornerNormals(corners, clockwise);
        WriteFinalNormals(direct, corners);
        return;
    }
    auto* out = static_cast<KrzVector4*>(buffer);
    // Corners of no polygon, or whose positions are missing, read as an empty accumulator.
    for (int i = 0; i < n; ++i) out[i] = KrzVector4(0, 0, 0, 1);
    const KrzVector4* positions = mesh.ControlPoints();
    const int points = mesh.ControlPointCount();
    const std::int32_t* allCorners = mesh.PolygonCornerIndices();
    for (int p = 0; p < mesh.GetPolygonCount(); ++p) {
        const KrzMeshPolygon* polygon = mesh.PolygonRecord(p);
        // The sum is taken in 64 bits because firstCorner + size could overflow an int. A polygon
        // whose corners run past n is skipped whole, so its entries keep the empty normal written
        // above.
        if (polygon->size < 1 || polygon->firstCorner < 0 || std::int64_t(polygon->firstCorner) + polygon->size > n) continue;
        const std::int32_t* corners = allCorners + polygon->firstCorner;
        for (int k = 0; k < polygon->size; ++k) {
            KrzVector4 cross;
            if (!CrossAt(corners, polygon->size, k, positions, points, clockwise, cross)) continue;
            // Going through a one-entry accumulator applies the same rounding steps as
            // AccumulateCornerNormals followed by WriteFinalNormals, which is the path taken when
            // no buffer can be borrowed.
            KrzMeshNormalAccumulator single;
            single.sum = MeshNormalised(cross);
            single.count = 1;
            out[polygon->firstCorner + k] = FinalNormal(single);
        }
    }
    direct->Release(buffer);
}

// Smoothing: corners listed by each smoothing element take the normal of their control point.
void ShareSmoothNormals(KrzMesh& mesh, KrzLayerElementArrayVector4* direct, int smoothingCount, bool clockwise) noexcept
{
    const int polygons = mesh.GetPolygonCount();
    const int cornerCount = mesh.CornerCount();
    const std::int32_t* cornerPoints = std::as_const(mesh).PolygonCornerIndices();
    // A missing record counts as size 0. The loops below call `global` only for positions under
    // this size, which is why `global` can use the record without testing it.
    auto sizeOf = [&](int p) noexcept {
        const KrzMeshPolygon* record = mesh.PolygonRecord(p);
        return record ? record->size : 0;
    };
    // Turns position k of polygon p into an index over all corners of the mesh, or -1 when it
    // falls outside them. With firstCorner 6, k = 2 gives corner 8.
    auto global = [&](int p, int k) noexcept {
        const std::int64_t at = std::int64_t(mesh.PolygonRecord(p)->firstCorner) + k;
        return at >= 0 && at < cornerCount ? static_cast<int>(at) : -1;
    };
    KrzArray<KrzMeshNormalAccumulator> points;
    // Leaving here keeps the flat normals already in the direct array. It also comes before the
    // buffer is borrowed and the edge lookup is opened, so nothing has to be undone.
    if (!mesh.AccumulatePointNormals(points, clockwise)) return;
    // A listed corner's accumulator becomes its point's normal with count 1.
    for (KrzMeshNormalAccumulator& point : points) {
        point.sum = FinalNormal(point);
        point.count = 1;
        point.sum = FinalNormal(point);
    }
    const int n = direct->Count();
    void* buffer = direct->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    auto* out = static_cast<KrzVector4*>(buffer);
    // The lookup and the successor table are set up once around all the EdgeOfCorner calls below,
    // and are taken down in the reverse order after the loops. An early return added between the
    // two would leave them open and the buffer unreleased.
    mesh.BeginEdgeLookup();
    mesh.BuildCornerSuccessors();
    // Overwrites one corner with its control point's normal, through the buffer or, if none was
    // borrowed, through SetAt. Writing the same corner twice is harmless, since the point normals
    // no longer change; a corner or point out of range is left flat.
    auto share = [&](int corner) noexcept {
        if (corner < 0 || corner >= n || corner >= cornerCount) return;
        const int point = cornerPoints[corner];
        if (point < 0 || point >= points.GetCount()) return;
        if (out) out[corner] = points[point].sum;
        else direct->SetAt(corner, points[point].sum);
    };
    // Elements only add smoothing. A corner made smooth by one element stays so even if a later
    // element marks its polygon or edge with 0.
    for (int f = 0; f < smoothingCount; ++f) {
        const KrzLayerElementSmoothing* smoothing = mesh.SmoothingElementAt(f);
        if (!smoothing || !smoothing->GetDirectArray()) continue;
        const KrzLayerElementArrayInt* values = smoothing->GetDirectArray();
        if (smoothing->GetMappingMode() == KrzMappingMode::ByPolygon) {
            const KrzLayerElementArrayInt* indexes = smoothing->GetIndexArray();
            for (int p = 0; p < polygons; ++p) {
                int at = p;
                // An indexed element reaches its value in two steps: with indexes {0, 0, 1} and
                // values {0, 1}, polygon 2 reads index 1 and then value 1, so it is smooth, while
                // polygons 0 and 1 read 0 and stay flat.
                if (smoothing->GetReferenceMode() != KrzReferenceMode::Direct) {
                    if (!indexes || p >= indexes->Count()) continue;
                    at = indexes->GetAt(p);
                }
                if (at < 0 || at >= values->Count() || values->GetAt(at) <= 0) continue;
                for (int k = 0; k < sizeOf(p); ++k) share(global(p, k));
            }
        } else if (smoothing->GetMappingMode() == KrzMappingMode::ByEdge) {
            for (int p = 0; p < polygons; ++p) {
                const int size = sizeOf(p);
                for (int k = 0; k < size; ++k) {
                    const int edge = mesh.EdgeOfCorner(p, k);
                    // Values of zero or less mean a hard edge. The edge number is used directly as
                    // the position in the value array.
                    if (edge < 0 || edge >= values->Count() || values->GetAt(edge) <= 0) continue;
                    int a = -1;
                    int b = -1;
                    mesh.EdgeEnds(edge, a, b);
                    // Only this polygon's corners at the two ends of the edge change; a neighbour
                    // across the edge is handled when the outer loop reaches that polygon. The
                    // normal they take is averaged over all polygons at the point, not just the
                    // two that meet at this edge.
                    for (int j = 0; j < size; ++j) {
                        const int corner = global(p, j);
                        const int point = corner >= 0 ? cornerPoints[corner] : -1;
                        if (point >= 0 && (point == a || point == b)) share(corner);
                    }
                }
            }
        }
    }
    mesh.DropCornerSuccessors();
    mesh.EndEdgeLookup();
    if (out) {
        void* release = out;
        direct->Release(release);
    }
}

} // namespace

// `corner` is the position within the polygon, not an index over the whole mesh. The polygon's
// corner range is checked here because CrossAt trusts the corner pointer and size it is given; it
// checks only the control points they name.
bool KrzMesh::CornerCrossProduct(int polygon, int corner, bool clockwise, KrzVector4& out) const noexcept
{
    const KrzMeshPolygon* record = PolygonRecord(polygon);
    if (!record || corner < 0 || corner >= record->size) return false;
    const std::int64_t end = std::int64_t(record->firstCorner) + record->size;
    if (record->firstCorner < 0 || end > mCorners.GetCount()) return false;
    return CrossAt(mCorners.GetAddressAt(record->firstCorner), record->size, corner, ControlPoints(), ControlPointCount(),
                   clockwise, out);
}

// Adds raw products, so a corner between long edges pulls harder than one between short edges: (0,
// 0, 3) and (1, 0, 0) sum to (1, 0, 3), which leans towards the first. `out` is emptied first and,
// on success, holds one entry per control point; points used by no valid corner keep their empty
// accumulator.
bool KrzMesh::AccumulatePointNormals(KrzArray<KrzMeshNormalAccumulator>& out, bool clockwise) const noexcept
{
    out.Free();
    const int points = ControlPointCount();
    if (points > 0 && !out.Resize(points)) return false;
    const KrzVector4* positions = ControlPoints();
    for (const KrzMeshPolygon& polygon : mPolygons) {
        if (polygon.size < 1 || polygon.firstCorner < 0 || std::int64_t(polygon.firstCorner) + polygon.size > mCorners.GetCount()) {
            continue;
        }
        const std::int32_t* corners = mCorners.GetAddressAt(polygon.firstCorner);
        for (int k = 0; k < polygon.size; ++k) {
            KrzVector4 cross;
            if (!CrossAt(corners, polygon.size, k, positions, points, clockwise, cross)) continue;
            // Indexing `out` by the corner's point is in range because CrossAt has just checked
            // that same point against the count `out` was sized with.
            KrzMeshNormalAccumulator& target = out[corners[k]];
            target.sum = KrzVector4(target.sum.x + cross.x, target.sum.y + cross.y, target.sum.z + cross.z,
                                    target.sum.w + cross.w);
            ++target.count;
        }
    }
    return true;
}

// Gives one entry per corner of the mesh, indexed by firstCorner + k. Each product is normalised
// before it is stored, so unlike the per-point sums these entries carry no weight from the edge
// lengths.
bool KrzMesh::AccumulateCornerNormals(KrzArray<KrzMeshNormalAccumulator>& out, bool clockwise) const noexcept
{
    out.Free();
    if (mCorners.GetCount() > 0 && !out.Resize(mCorners.GetCount())) return false;
    const KrzVector4* positions = ControlPoints();
    const int points = ControlPointCount();
    for (const KrzMeshPolygon& polygon : mPolygons) {
        if (polygon.size < 1 || polygon.firstCorner < 0 || std::int64_t(polygon.firstCorner) + polygon.size > mCorners.GetCount()) {
            continue;
        }
        const std::int32_t* corners = mCorners.GetAddressAt(polygon.firstCorner);
        for (int k = 0; k < polygon.size; ++k) {
            KrzVector4 cross;
            // A corner whose positions are missing keeps an empty accumulator.
            if (!CrossAt(corners, polygon.size, k, positions, points, clockwise, cross)) continue;
            KrzMeshNormalAccumulator& target = out[polygon.firstCorner + k];
            target.sum = MeshNormalised(cross);
            target.count = 1;
        }
    }
    return true;
}

bool KrzMesh::ComputeControlPointNormals(bool clockwise) noexcept
{
    KrzArray<KrzMeshNormalAccumulator> points;
    // Accumulating comes before the element is prepared, so when the accumulators cannot be
    // allocated this method returns without touching the element itself.
    if (!AccumulatePointNormals(points, clockwise)) return false;
    if (!PrepareNormalElement(0)) return false;
    KrzLayerElementNormal* element = LayerAt(0)->GetNormalElement();
    KrzLayerElementArrayVector4* direct = element ? element->GetDirectArray() : nullptr;
    if (!direct) return false;
    WriteFinalNormals(direct, points);
    return true;
}

// Needs layer 0 to exist. With `overwrite` off, a normal element that is already there is kept as
// it is and the call succeeds; with it on, the element is cleared before new normals are made.
bool KrzMesh::ComputeNormals(bool overwrite, bool perControlPoint, bool clockwise) noexcept
{
    KrzLayer* layer = LayerCount() > 0 ? LayerAt(0) : nullptr;
    if (!layer) return false;
    if (KrzLayerElementNormal* existing = layer->GetNormalElement()) {
        if (!overwrite) return true;
        existing->Clear();
    }
    if (perControlPoint) return ComputeControlPointNormals(clockwise);

    if (!PrepareNormalElement(mCorners.GetCount())) return true;
    KrzLayerElementNormal* element = layer->GetNormalElement();
    KrzLayerElementArrayVector4* direct = element ? element->GetDirectArray() : nullptr;
    if (!direct) return true;
    // Mapping by control point only when each corner is its own control point; equal counts
    // alone would pair normals with the wrong points.
    element->SetMappingMode(CornersAreControlPoints() && mCorners.GetCount() > 0 ? KrzMappingMode::ByControlPoint
                                                                                 : KrzMappingMode::ByPolygonVertex);
    // Every corner first takes its own product; smooth corners then take their point's normal.
    WriteFlatNormals(*this, direct, clockwise);
    // Without a smoothing element the flat normals are the final result.
    const int smoothingCount = SmoothingElementCount();
    if (smoothingCount > 0) ShareSmoothNormals(*this, direct, smoothingCount, clockwise);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Winding check and smoothing transfer

bool KrzMesh::NormalsMatchWinding() const noexcept
{
    const KrzLayer* layer = Layer0();
    const KrzLayerElementNormal* element = layer ? layer->GetNormalElement() : nullptr;
    const KrzLayerElementArrayVector4* direct = element ? element->GetDirectArray() : nullptr;
    if (!direct || direct->Count() < 1) return false;
    const KrzLayerElementArrayInt* indexes = nullptr;
    if (element->GetReferenceMode() != KrzReferenceMode::Direct) {
        indexes = element->GetIndexArray();
        // An index array is accepted only with one entry per control point, because the loop below
        // looks it up by point number.
        if (!indexes || indexes->Count() != ControlPointCount()) return false;
    }
    KrzArray<KrzMeshNormalAccumulator> points;
    if (!AccumulatePointNormals(points, false)) return false;
    // Stored normals are read one per control point whatever the mapping says.
    for (int i = 0; i < points.GetCount(); ++i) {
        const int at = indexes ? indexes->GetAt(i) : i;
        if (at < 0 || at >= direct->Count()) continue;
        const KrzVector4 winding = FinalNormal(points[i]);
        const KrzVector4 stored = direct->GetAt(at);
        const double dx = winding.x - stored.x;
        const double dy = winding.y - stored.y;
        const double dz = winding.z - stored.z;
        // For unit vectors this distance is close to the angle in radians, so 0.01 allows a little
        // over half a degree. Exactly opposite normals are 2 apart.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.01) return true;
    }
    return false;
}

namespace {

// Compares modes and array sizes, not contents. SmoothNormalsLike depends on the equal direct
// counts, as it checks an index against its own array and then uses it to read the reference's. A
// missing index array counts as length 0.
bool SameNormalLayout(const KrzLayerElementNormal* a, const KrzLayerElementNormal* b) noexcept
{
    if (!a || !b || !a->GetDirectArray() || !b->GetDirectArray()) return false;
    if (a->GetMappingMode() != b->GetMappingMode() || a->GetReferenceMode() != b->GetReferenceMode()) return false;
    if (a->GetDirectArray()->Count() != b->GetDirectArray()->Count()) return false;
    if (a->GetReferenceMode() == KrzReferenceMode::Direct) return true;
    const int ia = a->GetIndexArray() ? a->GetIndexArray()->Count() : 0;
    const int ib = b->GetIndexArray() ? b->GetIndexArray()->Count() : 0;
    return ia == ib;
}

} // namespace

// Averages this mesh's normals around each control point wherever the reference has matching
// normals. The reference must have the same points count, polygon sizes, corner indices and normal
// layout; all of this is checked before the first write, so a false return leaves the normals
// unchanged.
bool KrzMesh::SmoothNormalsLike(const KrzMesh* reference) noexcept
{
    if (!reference || reference == this) return false;
    if (reference->ControlPointCount() != ControlPointCount() || reference->mPolygons.GetCount() != mPolygons.GetCount() ||
        reference->mCorners.GetCount() != mCorners.GetCount()) {
        return false;
    }
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        if (mPolygons[p].size != reference->mPolygons[p].size) return false;
    }
    for (int c = 0; c < mCorners.GetCount(); ++c) {
        if (mCorners[c] != reference->mCorners[c]) return false;
    }
    const int elements = NormalElementCount();
    if (elements != reference->NormalElementCount()) return false;
    for (int j = 0; j < elements; ++j) {
        if (!SameNormalLayout(NormalElementAt(j), reference->NormalElementAt(j))) return false;
    }
    KrzControlPointCorners lists;
    lists.Build(this);
    if (!lists.HasLists()) return false;
    KrzArray<std::int32_t> mapped;
    KrzArray<std::uint8_t> shared;
    for (int j = 0; j < elements; ++j) {
        KrzLayerElementNormal* element = NormalElementAt(j);
        const KrzLayerElementArrayVector4* theirs = reference->NormalElementAt(j)->GetDirectArray();
        KrzLayerElementArrayVector4* ours = element->GetDirectArray();
        const KrzLayerElementArrayInt* indexes =
            element->GetReferenceMode() == KrzReferenceMode::Direct ? nullptr : element->GetIndexArray();
        for (int point = 0; point < lists.Count(); ++point) {
            const KrzArray<std::int32_t>* corners = lists.ListAt(point);
            const int n = corners ? corners->GetCount() : 0;
            // One or two corners are left as they are.
            if (n < 3) continue;
            // Grown only, so the walk allocates once per size reached, not once per point.
            if ((mapped.GetCount() < n && !mapped.Resize(n)) || (shared.GetCount() < n && !shared.Resize(n))) continue;
            // Both work arrays still hold entries from earlier points, so each of the first n
            // slots is set again. An index outside the direct array becomes -1 and takes no part
            // in the grouping.
            for (int i = 0; i < n; ++i) {
                int at = (*corners)[i];
                if (indexes) at = at < indexes->Count() ? indexes->GetAt(at) : -1;
                mapped[i] = at >= 0 && at < ours->Count() ? at : -1;
                shared[i] = 0;
            }
            // An index joins as soon as one other corner's reference value agrees with its own.
            for (int f = 0; f < n; ++f) {
                if (shared[f] || mapped[f] < 0) continue;
                const KrzVector4 value = theirs->GetAt(mapped[f]);
                for (int g = 0; g < n; ++g) {
                    if (g == f || mapped[g] < 0 || !MeshSameVector(value, theirs->GetAt(mapped[g]))) continue;
                    shared[f] = 1;
                    shared[g] = 1;
                    break;
                }
            }
            // Each index once, however many corners map to it.
            KrzVector4 sum(0, 0, 0, 0);
            int count = 0;
            for (int i = 0; i < n; ++i) {
                if (!shared[i]) continue;
                bool repeated = false;
                for (int k = 0; k < i && !repeated; ++k) repeated = shared[k] && mapped[k] == mapped[i];
                // With mapped indexes {4, 4, 7} all joined, the second 4 is dropped: entry 4 is
                // summed once, the count is 2 and the mean goes to entries 4 and 7. Counting it
                // twice would pull the mean towards entry 4.
                if (repeated) {
                    shared[i] = 0;
                    continue;
                }
                // The values averaged are this mesh's own; the reference only decides which
                // indexes join. All reads finish before the mean is written back.
                const KrzVector4 value = ours->GetAt(mapped[i]);
                sum = KrzVector4(sum.x + value.x, sum.y + value.y, sum.z + value.z, sum.w + value.w);
                ++count;
            }
            if (count == 0) continue;
            const KrzVector4 mean =
                MeshNormalised(KrzVector4(sum.x / count, sum.y / count, sum.z / count, sum.w / count));
            for (int i = 0; i < n; ++i) {
                if (shared[i]) ours->SetAt(mapped[i], mean);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Control-point corner lists

void KrzControlPointCorners::Build(const KrzMesh* mesh) noexcept
{
    if (!mesh) return;
    const int points = mesh->ControlPointCount();
    const int first = mLists.GetCount();
    if (points <= 0 || !mLists.Reserve(first + points)) return;
    for (int p = 0; p < points; ++p) {
        void* memory = KrzMalloc(sizeof(KrzArray<std::int32_t>));
        if (!memory) {
            // Running out of memory drops every list, including those from earlier calls, so no
            // partial set is left behind.
            Clear();
            return;
        }
        mLists.Add(::new (memory) KrzArray<std::int32_t>());
    }
    const int corners = mesh->CornerCount();
    const std::int32_t* indices = mesh->PolygonCornerIndices();
    // Counted first so that each list is sized once.
    KrzArray<std::int32_t> counts;
    // Counting only saves reallocations. If the counters cannot be allocated, the Add calls below
    // still fill the lists.
    if (corners > 0 && counts.Resize(points)) {
        for (int c = 0; c < corners; ++c) {
            if (indices[c] >= 0 && indices[c] < points) ++counts[indices[c]];
        }
        for (int p = 0; p < points; ++p) {
            if (counts[p] > 0) mLists[first + p]->Reserve(counts[p]);
        }
    }
    for (int c = 0; c < corners; ++c) {
        if (indices[c] >= 0 && indices[c] < points) mLists[first + indices[c]]->Add(c);
    }
    for (int p = 0; p < points; ++p) mLists[first + p]->ShrinkToFit();
}

// The returned list belongs to this object and is gone after Clear. A point without corners has an
// empty list; null means the index is out of range.
const KrzArray<std::int32_t>* KrzControlPointCorners::ListAt(int index) const noexcept
{
    return index >= 0 && index < mLists.GetCount() ? mLists[index] : nullptr;
}

void KrzControlPointCorners::Clear() noexcept
{
    for (KrzArray<std::int32_t>* list : mLists) {
        // The lists were constructed in memory from KrzMalloc, so each needs its destructor run by
        // hand and its memory given back with KrzFree. Both must happen before the pointer array
        // itself is freed.
        list->~KrzArray<std::int32_t>();
        KrzFree(list);
    }
    mLists.Free();
}

} // namespace krzsdk
