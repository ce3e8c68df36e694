// Mesh clean-up and topology edits: degenerate and invalid polygons, polygon deletion with the
// edges and layer elements that follow it, coincident-point merging, control-point unsharing and
// the sample cube of the module's self-checks.
#include "geometry/KrzMesh.h"

#include "geometry/KrzLayer.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

std::uint64_t SideKey(int a, int b) noexcept
{
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    return (std::uint64_t(std::uint32_t(low)) << 32) | std::uint32_t(high);
}

struct KeyedCorner {
    std::uint64_t key;
    std::int32_t corner;
    bool operator<(const KeyedCorner& other) const noexcept
    {
        return key != other.key ? key < other.key : corner < other.corner;
    }
};

// Removes, in one pass, the entries whose index is flagged (flags past the end count as kept).
// A locked array is left to its own removal, entry by entry from the last.
void RemoveFlagged(KrzLayerElementArray* array, const KrzArray<std::uint8_t>& flags) noexcept
{
    if (!array) return;
    const int count = array->Count();
    if (count <= 0) return;
    KrzLayerElementStorage* storage = array->GetStorage();
    if (!storage || array->IsLocked() || array->GetElementSize() > 64) {
        alignas(16) unsigned char scratch[64];
        if (array->GetElementSize() > static_cast<int>(sizeof scratch)) return;
        for (int i = (count < flags.GetCount() ? count : flags.GetCount()) - 1; i >= 0; --i) {
            if (flags[i]) array->RemoveAt(i, scratch);
        }
        return;
    }
    const std::size_t size = static_cast<std::size_t>(storage->GetElementSize());
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (i < flags.GetCount() && flags[i]) continue;
        if (kept != i) std::memmove(storage->At(kept), storage->At(i), size);
        ++kept;
    }
    storage->LowerCount(kept);
}

// The element's own entries in the Direct mode: its direct array, or each field of user data.
void RemoveDirectEntries(KrzLayerElement* element, bool userData, const KrzArray<std::uint8_t>& flags) noexcept
{
    if (userData) {
        auto* data = static_cast<KrzLayerElementUserData*>(element);
        for (int f = 0; f < data->GetFieldCount(); ++f) RemoveFlagged(data->GetFieldArray(f), flags);
        return;
    }
    RemoveFlagged(element->GetDirectArrayBase(), flags);
}

// What a removal touches of one element kind.
struct RemovalRule {
    bool byPolygon = false;
    bool byCorner = false;
    bool byEdge = false;
    bool byPoint = false;
    bool directToo = true;  // false: only index arrays change (materials)
    bool userData = false;
};

// Applies the rule: by-polygon, by-corner and by-edge entries use the flags given; by edge only
// the Direct and IndexToDirect modes are handled.
void RemoveEntries(KrzLayerElement* element, const RemovalRule& rule, const KrzArray<std::uint8_t>* polygons,
                   const KrzArray<std::uint8_t>* corners, const KrzArray<std::uint8_t>* edges,
                   const KrzArray<std::uint8_t>* points) noexcept
{
    if (!element) return;
    const KrzArray<std::uint8_t>* flags = nullptr;
    const KrzMappingMode mode = element->GetMappingMode();
    if (mode == KrzMappingMode::ByPolygon && rule.byPolygon) flags = polygons;
    else if (mode == KrzMappingMode::ByPolygonVertex && rule.byCorner) flags = corners;
    else if (mode == KrzMappingMode::ByEdge && rule.byEdge) flags = edges;
    else if (mode == KrzMappingMode::ByControlPoint && rule.byPoint) flags = points;
    if (!flags) return;
    const KrzReferenceMode reference = element->GetReferenceMode();
    if (mode == KrzMappingMode::ByEdge && reference == KrzReferenceMode::Index) return;
    if (reference == KrzReferenceMode::Direct) {
        if (rule.directToo) RemoveDirectEntries(element, rule.userData, *flags);
        return;
    }
    RemoveFlagged(element->GetIndexArray(), *flags);
}

// Runs the removal over every element of every layer, each element once.
void RemoveFromLayers(KrzLayerContainer& mesh, const KrzArray<std::uint8_t>* polygons, const KrzArray<std::uint8_t>* corners,
                      const KrzArray<std::uint8_t>* edges, const KrzArray<std::uint8_t>* points, bool pointsOnly,
                      const KrzLayerElement* skip) noexcept
{
    KrzArray<const KrzLayerElement*> done;
    auto apply = [&](KrzLayerElement* element, RemovalRule rule) noexcept {
        if (!element || element == skip) return;
        for (const KrzLayerElement* seen : done) {
            if (seen == element) return;
        }
        done.Add(element);
        if (pointsOnly) {
            rule = RemovalRule{false, false, false, true, rule.directToo, rule.userData};
        }
        RemoveEntries(element, rule, polygons, corners, edges, points);
    };
    const RemovalRule perFace{true, true, false, true, true, false};
    for (int l = 0; l < mesh.LayerCount(); ++l) {
        KrzLayer* layer = mesh.LayerAt(l);
        apply(layer->GetNormalElement(), perFace);
        apply(layer->GetTangentElement(), perFace);
        apply(layer->GetBinormalElement(), perFace);
        apply(layer->GetVertexColorElement(), perFace);
        apply(layer->GetPolygonGroupElement(), perFace);
        apply(layer->GetMaterialElement(), RemovalRule{true, true, false, true, false, false});
        for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
            apply(layer->GetTextureElement(channel), perFace);
            apply(layer->GetUVElement(channel), perFace);
        }
        apply(layer->GetSmoothingElement(), RemovalRule{true, false, true, true, true, false});
        apply(layer->GetUserDataElement(), RemovalRule{true, true, true, true, true, true});
        apply(layer->GetVisibilityElement(), RemovalRule{true, true, true, true, true, false});
        apply(layer->GetEdgeCreaseElement(), RemovalRule{false, false, true, true, true, false});
        // A deleted polygon takes its hole flag with it.
        apply(layer->GetHoleElement(), RemovalRule{true, false, false, true, true, false});
        apply(layer->GetVertexCreaseElement(), RemovalRule{false, false, false, true, true, false});
    }
}

bool HasRepeatedPoint(const std::int32_t* points, int n, KrzArray<std::int32_t>& scratch) noexcept
{
    if (n <= 16) {
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                if (points[i] == points[j]) return true;
            }
        }
        return false;
    }
    // Large polygons are sorted instead of compared pairwise; the answer is the same.
    if (!scratch.Resize(n)) return false;
    std::memcpy(scratch.GetAddressAt(0), points, static_cast<std::size_t>(n) * sizeof(std::int32_t));
    std::sort(scratch.begin(), scratch.end());
    return std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end();
}

// Appends, from entry `first` on, one copy of entry sources[j] for each j; a source outside the
// array gives a zero entry. The array grows to fit; a locked array is left alone.
void CopyEntries(KrzLayerElementArray* array, int first, const KrzArray<std::int32_t>& sources) noexcept
{
    if (!array || sources.GetCount() == 0 || array->IsLocked()) return;
    const int count = array->Count();
    const std::int64_t end = std::int64_t(first) + sources.GetCount();
    if (first < 0 || end > INT32_MAX) return;
    if (end > count) {
        array->SetCount(static_cast<int>(end));
        if (array->Count() < end) return;
    }
    KrzLayerElementStorage* storage = array->GetStorage();
    if (!storage) return;
    const std::size_t size = static_cast<std::size_t>(storage->GetElementSize());
    for (int j = 0; j < sources.GetCount(); ++j) {
        const int from = sources[j];
        unsigned char* to = storage->At(first + j);
        // Sources lie before `first`, so no copy reads an entry written here.
        if (from >= 0 && from < count && from < first) std::memcpy(to, storage->At(from), size);
        else std::memset(to, 0, size);
    }
}

// Gives every element of the container that maps by `mode` the entries from `first` on, copied
// from `sources` (the element's own entries in the Direct mode, its indexes otherwise; material
// and texture references are never copied). Elements in `skip` are left alone.
void CopyInLayers(KrzLayerContainer& container, KrzMappingMode mode, int first, const KrzArray<std::int32_t>& sources,
                  std::initializer_list<const KrzLayerElement*> skip) noexcept
{
    if (sources.GetCount() == 0) return;
    KrzArray<const KrzLayerElement*> done;
    for (const KrzLayerElement* element : skip) {
        if (element) done.Add(element);
    }
    enum What { Plain, References, UserData };
    auto apply = [&](KrzLayerElement* element, What what) noexcept {
        if (!element || element->GetMappingMode() != mode) return;
        for (const KrzLayerElement* seen : done) {
            if (seen == element) return;
        }
        done.Add(element);
        if (element->GetReferenceMode() != KrzReferenceMode::Direct) {
            CopyEntries(element->GetIndexArray(), first, sources);
        } else if (what == UserData) {
            auto* data = static_cast<KrzLayerElementUserData*>(element);
            for (int f = 0; f < data->GetFieldCount(); ++f) CopyEntries(data->GetFieldArray(f), first, sources);
        } else if (what == Plain) {
            CopyEntries(element->GetDirectArrayBase(), first, sources);
        }
    };
    for (int l = 0; l < container.LayerCount(); ++l) {
        KrzLayer* layer = container.LayerAt(l);
        for (int kind = 1; kind <= static_cast<int>(KrzLayerElementKind::Visibility); ++kind) {
            const What what = kind == static_cast<int>(KrzLayerElementKind::Material)   ? References
                              : kind == static_cast<int>(KrzLayerElementKind::UserData) ? UserData
                                                                                        : Plain;
            apply(layer->GetElement(kind), what);
        }
        for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
            apply(layer->GetElement(channel, true), Plain);
            apply(layer->GetElement(channel, false), References);
        }
    }
}

// Keeps the values whose entry is not flagged, in order; the new count.
template <typename T>
int KeepUnflagged(T* values, int count, const KrzArray<std::uint8_t>& dropped) noexcept
{
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        if (!dropped[k]) values[kept++] = values[k];
    }
    return kept;
}

// The lists outside the layers that name control points of a mesh: the clusters and blend lists
// of its skins and its blend-shape targets, each once.
struct PointLists {
    KrzArray<KrzCluster*> clusters;
    KrzArray<KrzSkin*> skins;
    KrzArray<KrzShape*> shapes;
};

template <typename T>
void SortUnique(KrzArray<T*>& list) noexcept
{
    std::sort(list.begin(), list.end());
    T** end = std::unique(list.begin(), list.end());
    list.RemoveRange(static_cast<int>(end - list.begin()), static_cast<int>(list.end() - end));
}

bool CollectPointLists(const KrzMesh& mesh, PointLists& lists) noexcept
{
    // Every skin, not only the first: a second skin's clusters would otherwise name lost points.
    for (int s = 0; s < mesh.GetSrcObjectCount(KrzSkin::ClassId); ++s) {
        auto* skin = static_cast<KrzSkin*>(mesh.GetSrcObject(KrzSkin::ClassId, s));
        if (!skin) continue;
        if (lists.skins.Add(skin) < 0) return false;
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            KrzCluster* cluster = skin->GetCluster(c);
            if (cluster && lists.clusters.Add(cluster) < 0) return false;
        }
    }
    for (int d = 0; d < mesh.GetSrcObjectCount(KrzBlendShape::ClassId); ++d) {
        const KrzObject* blend = mesh.GetSrcObject(KrzBlendShape::ClassId, d);
        for (int c = 0; blend && c < blend->GetSrcObjectCount(KrzBlendShapeChannel::ClassId); ++c) {
            const KrzObject* channel = blend->GetSrcObject(KrzBlendShapeChannel::ClassId, c);
            for (int t = 0; channel && t < channel->GetSrcObjectCount(KrzShape::ClassId); ++t) {
                auto* shape = static_cast<KrzShape*>(channel->GetSrcObject(KrzShape::ClassId, t));
                if (shape && shape != static_cast<const KrzObject*>(&mesh) && lists.shapes.Add(shape) < 0) return false;
            }
        }
    }
    SortUnique(lists.skins);
    SortUnique(lists.clusters);
    SortUnique(lists.shapes);
    return true;
}

// How a target holds its positions: one per mesh point (dense), one per entry of its index list
// (sparse), or neither (left alone). A list 0, 1, ... as long as the mesh is both; dense wins.
enum class TargetForm { Dense, Sparse, Other };

TargetForm FormOf(const KrzShape& shape, int points) noexcept
{
    const int listed = shape.ControlPointIndexCount();
    const int count = shape.ControlPointCount();
    if (listed > 0 && count == listed) {
        if (count != points) return TargetForm::Sparse;
        const std::int32_t* indexes = shape.ControlPointIndices();
        for (int k = 0; k < listed; ++k) {
            if (indexes[k] != k) return TargetForm::Sparse;
        }
    }
    return count == points ? TargetForm::Dense : TargetForm::Other;
}

// A merge seen by the point lists: the map, each remaining point's new index, and one slot per
// point (all -1 between uses).
struct MergeView {
    const KrzArray<std::int32_t>& map;
    const KrzArray<std::int32_t>& newIndex;
    KrzArray<std::int32_t>& slots;
};

// Re-points one list of point indexes through a merge: each remaining point keeps one entry, its
// own when it has one, else the first of the points merged into it; entries outside the points
// go. Indexes are rewritten in place, the dropped entries flagged. False when memory is short.
bool FilterMerged(std::int32_t* indexes, int count, const MergeView& merge, KrzArray<std::uint8_t>& dropped) noexcept
{
    dropped.Free();
    if (count == 0) return true;
    if (!dropped.Resize(count)) return false;
    const int n = merge.map.GetCount();
    for (int k = 0; k < count; ++k) {
        const int point = indexes[k];
        if (point < 0 || point >= n) {
            dropped[k] = 1;
            continue;
        }
        const int keeper = merge.map[point];
        const int held = merge.slots[keeper];
        if (held < 0) {
            merge.slots[keeper] = k;
        } else if (point == keeper && indexes[held] != keeper) {
            dropped[held] = 1;
            merge.slots[keeper] = k;
        } else {
            dropped[k] = 1;
        }
    }
    for (int k = 0; k < count; ++k) {
        const int point = indexes[k];
        if (point < 0 || point >= n) continue;
        merge.slots[merge.map[point]] = -1;
        if (!dropped[k]) indexes[k] = merge.newIndex[merge.map[point]];
    }
    return true;
}

// The entries an unshare adds to one list of point indexes: for each new point (in order) whose
// original point is listed, the new point and the list entry it copies (that point's first).
// `origins` holds the original point of each new point n, n + 1, ...; slots as in MergeView.
bool SplitEntries(const std::int32_t* indexes, int count, const KrzArray<std::int32_t>& origins,
                  KrzArray<std::int32_t>& slots, KrzArray<std::int32_t>& newPoints, KrzArray<std::int32_t>& sources) noexcept
{
    newPoints.Free();
    sources.Free();
    const int n = slots.GetCount();
    for (int k = count - 1; k >= 0; --k) {
        if (indexes[k] >= 0 && indexes[k] < n) slots[indexes[k]] = k;
    }
    bool ok = true;
    for (int j = 0; j < origins.GetCount() && ok; ++j) {
        const int entry = slots[origins[j]];
        if (entry >= 0) ok = newPoints.Add(n + j) >= 0 && sources.Add(entry) >= 0;
    }
    for (int k = 0; k < count; ++k) {
        if (indexes[k] >= 0 && indexes[k] < n) slots[indexes[k]] = -1;
    }
    return ok && newPoints.GetCount() == sources.GetCount();
}

// The (point, weight) lists of skins: a cluster's pairs and a skin's blend list.
struct WeightList {
    std::int32_t* indexes;
    double* weights;
    int count;
};

WeightList WeightsOf(KrzCluster& cluster) noexcept
{
    return {cluster.GetControlPointIndices(), cluster.GetControlPointWeights(), cluster.GetControlPointIndicesCount()};
}

WeightList WeightsOf(KrzSkin& skin) noexcept
{
    return {skin.BlendIndices(), skin.BlendWeights(), skin.BlendIndexCount()};
}

bool ResizeWeights(KrzCluster& cluster, int count) noexcept { return cluster.SetControlPointCount(count); }
bool ResizeWeights(KrzSkin& skin, int count) noexcept { return skin.SetBlendCount(count); }

template <typename Owner>
void MergeWeights(Owner& owner, const MergeView& merge, KrzArray<std::uint8_t>& dropped) noexcept
{
    const WeightList list = WeightsOf(owner);
    if (list.count == 0 || !FilterMerged(list.indexes, list.count, merge, dropped)) return;
    KeepUnflagged(list.weights, list.count, dropped);
    ResizeWeights(owner, KeepUnflagged(list.indexes, list.count, dropped));
}

// Each new point gets the weight of the point it was split from.
template <typename Owner>
void SplitWeights(Owner& owner, const KrzArray<std::int32_t>& origins, KrzArray<std::int32_t>& slots,
                  KrzArray<std::int32_t>& added, KrzArray<std::int32_t>& sources) noexcept
{
    const WeightList before = WeightsOf(owner);
    if (!SplitEntries(before.indexes, before.count, origins, slots, added, sources) || added.GetCount() == 0) return;
    if (!ResizeWeights(owner, before.count + added.GetCount())) return;
    const WeightList list = WeightsOf(owner);
    for (int a = 0; a < added.GetCount(); ++a) {
        list.indexes[before.count + a] = added[a];
        list.weights[before.count + a] = list.weights[sources[a]];
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Degenerate and invalid polygons

bool KrzMesh::FindPolygons(KrzArray<std::int32_t>& polygons, bool stopAtFirst, bool checkRange) const noexcept
{
    polygons.Free();
    KrzArray<std::int32_t> scratch;
    const int points = ControlPointCount();
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        const KrzMeshPolygon& record = mPolygons[p];
        const std::int64_t end = std::int64_t(record.firstCorner) + record.size;
        bool listed = record.size < 3;
        if (!listed && (record.firstCorner < 0 || end > mCorners.GetCount())) listed = checkRange;
        if (!listed && record.firstCorner >= 0 && end <= mCorners.GetCount()) {
            const std::int32_t* corners = mCorners.GetAddressAt(record.firstCorner);
            if (checkRange) {
                for (int k = 0; k < record.size && !listed; ++k) listed = corners[k] < 0 || corners[k] >= points;
            }
            if (!listed && HasRepeatedPoint(corners, record.size, scratch)) {
                if (stopAtFirst) return true;
                listed = true;
            }
        }
        if (listed) {
            if (stopAtFirst && checkRange) return true;
            polygons.Add(p);
        }
    }
    return polygons.GetCount() > 0;
}

bool KrzMesh::FindDegeneratePolygons(KrzArray<std::int32_t>& polygons, bool stopAtFirst) const noexcept
{
    return FindPolygons(polygons, stopAtFirst, false);
}

bool KrzMesh::HasDegeneratePolygons() const noexcept
{
    KrzArray<std::int32_t> scratch;
    return FindDegeneratePolygons(scratch, true);
}

int KrzMesh::RemoveDegeneratePolygons() noexcept
{
    KrzArray<std::int32_t> polygons;
    if (!FindDegeneratePolygons(polygons, false)) return 0;
    DeletePolygons(polygons);
    return polygons.GetCount();
}

bool KrzMesh::FindInvalidPolygons(KrzArray<std::int32_t>& polygons) const noexcept
{
    return FindPolygons(polygons, false, true);
}

bool KrzMesh::HasInvalidPolygons() const noexcept
{
    KrzArray<std::int32_t> scratch;
    return FindPolygons(scratch, true, true);
}

int KrzMesh::RemoveInvalidPolygons() noexcept
{
    KrzArray<std::int32_t> polygons;
    if (!FindInvalidPolygons(polygons)) return 0;
    DeletePolygons(polygons);
    return polygons.GetCount();
}

// ---------------------------------------------------------------------------------------------
// Polygon deletion

int KrzMesh::DeletePolygon(int polygon) noexcept
{
    if (polygon < 0 || polygon >= mPolygons.GetCount()) return -1;
    KrzArray<std::int32_t> list;
    if (list.Add(polygon) < 0) return -1;
    return DeletePolygons(list) == 1 ? polygon : -1;
}

int KrzMesh::DeletePolygons(const KrzArray<std::int32_t>& polygons) noexcept
{
    const int n = polygons.GetCount();
    for (int i = 0; i < n; ++i) {
        if (polygons[i] < 0 || polygons[i] >= mPolygons.GetCount() || (i > 0 && polygons[i] <= polygons[i - 1])) return -1;
    }
    if (n == 0) return 0;
    KrzArray<std::uint8_t> deleted;
    if (!deleted.Resize(mPolygons.GetCount())) return -1;
    for (int i = 0; i < n; ++i) deleted[polygons[i]] = 1;
    return DeleteFlaggedPolygons(deleted, n);
}

int KrzMesh::DeleteFlaggedPolygons(const KrzArray<std::uint8_t>& deleted, int count) noexcept
{
    DropEdgePairs();  // corners, polygons or edges change in place below
    const int cornerCount = mCorners.GetCount();
    const int edgeCount = mEdges.GetCount();
    KrzArray<std::uint8_t> cornerGone;
    KrzArray<std::uint8_t> edgeGone;
    if ((cornerCount > 0 && !cornerGone.Resize(cornerCount)) || (edgeCount > 0 && !edgeGone.Resize(edgeCount))) return -1;
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        if (!deleted[p]) continue;
        const KrzMeshPolygon& record = mPolygons[p];
        const std::int64_t begin = record.firstCorner < 0 ? 0 : record.firstCorner;
        const std::int64_t end = std::min<std::int64_t>(std::int64_t(record.firstCorner) + record.size, cornerCount);
        for (std::int64_t c = begin; c < end; ++c) cornerGone[static_cast<int>(c)] = 1;
    }

    // Everything this edit needs is obtained before anything changes.
    bool edgesMove = false;
    for (int e = 0; e < edgeCount && !edgesMove; ++e) {
        const int polygon = PolygonOfCorner(mEdges[e]);
        edgesMove = polygon >= 0 && deleted[polygon];
    }
    KrzArray<KeyedCorner> sides;
    KrzArray<std::int32_t> removedBefore;
    if ((edgesMove && cornerCount > 0 && !sides.Reserve(cornerCount)) || !removedBefore.Resize(cornerCount + 1)) return -1;

    // Working tables describe the mesh before the edit.
    DropEdgeLookup();
    DropCornerSuccessors();

    // Materials stored directly become indexed so that their per-polygon entries can go.
    for (int l = 0; l < LayerCount(); ++l) {
        const KrzLayerElement* material = LayerAt(l)->GetMaterialElement();
        if (material && material->GetReferenceMode() == KrzReferenceMode::Direct) IndexMaterialElement(l);
    }

    // An edge of a deleted polygon moves to the first remaining side joining the same points
    // (polygon order, then corner order), else it goes. Deleting one polygon after another from
    // the last ends the same way.
    if (edgesMove) {
        for (int p = 0; p < mPolygons.GetCount(); ++p) {
            if (deleted[p]) continue;
            const KrzMeshPolygon& record = mPolygons[p];
            for (int k = 0; k < record.size; ++k) {
                const int global = GlobalCorner(p, k);
                if (global >= 0) sides.Add(KeyedCorner{SideKey(mCorners[global], NextCornerPoint(global)), global});
            }
        }
        std::sort(sides.begin(), sides.end());
    }
    for (int e = 0; e < edgeCount; ++e) {
        const int corner = mEdges[e];
        const int polygon = PolygonOfCorner(corner);
        if (polygon < 0 || !deleted[polygon]) continue;
        if (corner >= cornerCount) {
            edgeGone[e] = 1;
            continue;
        }
        const KeyedCorner probe{SideKey(mCorners[corner], NextCornerPoint(corner)), INT32_MIN};
        const KeyedCorner* found = std::lower_bound(sides.begin(), sides.end(), probe);
        if (found != sides.end() && found->key == probe.key) mEdges[e] = found->corner;
        else edgeGone[e] = 1;
    }

    RemoveFromLayers(*this, &deleted, &cornerGone, &edgeGone, nullptr, false, nullptr);

    // Renumber: kept corners, kept edges shifted past the removed corners, polygons closed up.
    int removed = 0;
    for (int c = 0; c < cornerCount; ++c) {
        removedBefore[c] = removed;
        removed += cornerGone[c];
    }
    removedBefore[cornerCount] = removed;
    int keptEdges = 0;
    for (int e = 0; e < edgeCount; ++e) {
        if (edgeGone[e]) continue;
        std::int32_t corner = mEdges[e];
        if (corner >= cornerCount) corner -= removed;
        else if (corner >= 0) corner -= removedBefore[corner];
        mEdges[keptEdges++] = corner;
    }
    mEdges.RemoveRange(keptEdges, edgeCount - keptEdges);
    int keptCorners = 0;
    for (int c = 0; c < cornerCount; ++c) {
        if (!cornerGone[c]) mCorners[keptCorners++] = mCorners[c];
    }
    mCorners.RemoveRange(keptCorners, cornerCount - keptCorners);
    std::int64_t shift = 0;
    int keptPolygons = 0;
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        KrzMeshPolygon record = mPolygons[p];
        if (deleted[p]) {
            shift += record.size;
            continue;
        }
        record.firstCorner = static_cast<std::int32_t>(record.firstCorner - shift);
        mPolygons[keptPolygons++] = record;
    }
    mPolygons.RemoveRange(keptPolygons, mPolygons.GetCount() - keptPolygons);
    return count;
}

// ---------------------------------------------------------------------------------------------
// Coincident points

namespace {

struct CellEntry {
    std::int64_t x, y, z;
    std::int32_t index;
    bool SameCell(const CellEntry& other) const noexcept { return x == other.x && y == other.y && z == other.z; }
    bool operator<(const CellEntry& other) const noexcept
    {
        if (x != other.x) return x < other.x;
        if (y != other.y) return y < other.y;
        if (z != other.z) return z < other.z;
        return index < other.index;
    }
};

constexpr double kCoincident = 0.0001;

std::int64_t CellOf(double value) noexcept
{
    // Cells twice the tolerance wide: points within it lie in the same or a neighbouring cell.
    const double cell = std::floor(value / (2 * kCoincident));
    constexpr double limit = 4503599627370496.0;  // 2^52: beyond it cells merge, still correct
    return static_cast<std::int64_t>(cell < -limit ? -limit : (cell > limit ? limit : cell));
}

bool Near(const KrzVector4& a, const KrzVector4& b) noexcept
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) < kCoincident;
}

} // namespace

bool KrzMesh::FindCoincidentPoints(KrzArray<std::int32_t>& map) const noexcept
{
    map.Free();
    const int n = ControlPointCount();
    if (n == 0 || !map.Resize(n)) return false;
    // Walking the points in order, each later near point takes the entry of the earlier one, so
    // a point ends with the entry of the last earlier point near it, or its own index. That last
    // point is found in the neighbouring cells instead of by comparing every pair.
    KrzArray<CellEntry> cells;
    if (!cells.Reserve(n)) {
        map.Free();
        return false;
    }
    const KrzVector4* points = ControlPoints();
    for (int i = 0; i < n; ++i) {
        const KrzVector4& p = points[i];
        // A point with a coordinate that is not finite is near nothing.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        cells.Add(CellEntry{CellOf(p.x), CellOf(p.y), CellOf(p.z), i});
    }
    std::sort(cells.begin(), cells.end());
    bool any = false;
    for (int j = 0; j < n; ++j) map[j] = j;
    // Walking the sorted entries, each neighbour probe only moves forward: one cursor per
    // neighbouring cell, advanced by galloping, keeps the walk linear after the sort.
    const CellEntry* cursors[27];
    for (const CellEntry*& cursor : cursors) cursor = cells.begin();
    for (int c = 0; c < cells.GetCount(); ++c) {
        const CellEntry here = cells[c];
        const KrzVector4& point = points[here.index];
        int best = -1;
        int d = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz, ++d) {
                    const CellEntry probe{here.x + dx, here.y + dy, here.z + dz, here.index};
                    const CellEntry* low = cursors[d];
                    std::ptrdiff_t step = 1;
                    const CellEntry* high = low;
                    while (high < cells.end() && *high < probe) {
                        low = high + 1;
                        high = cells.end() - high > step ? high + step : cells.end();
                        step *= 2;
                    }
                    const CellEntry* at = std::lower_bound(low, high, probe);
                    cursors[d] = at;
                    // Walk back through the cell's earlier points, latest first.
                    while (at != cells.begin()) {
                        --at;
                        if (!at->SameCell(probe) || at->index <= best) break;
                        if (Near(points[at->index], point)) {
                            best = at->index;
                            break;
                        }
                    }
                }
            }
        }
        if (best >= 0) {
            any = true;
            map[here.index] = best;
        }
    }
    // Resolved in index order: the earlier point's entry is final before the later one reads it.
    for (int j = 0; j < n; ++j) map[j] = map[j] == j ? j : map[map[j]];
    return any;
}

bool KrzMesh::MergeCoincidentPoints(const KrzArray<std::int32_t>& map) noexcept
{
    DropEdgePairs();  // corners, polygons or edges change in place below
    const int n = ControlPointCount();
    if (map.GetCount() != n || n == 0) return false;
    for (int i = 0; i < n; ++i) {
        if (map[i] < 0 || map[i] >= n || map[map[i]] != map[i]) return false;
    }
    KrzArray<std::uint8_t> gone;
    KrzArray<std::int32_t> newIndex;
    if (!gone.Resize(n) || !newIndex.Resize(n)) return false;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        gone[i] = map[i] != i;
        newIndex[i] = kept;
        if (!gone[i]) ++kept;
    }
    const bool anyGone = kept < n;
    KrzArray<KeyedCorner> pairs;
    KrzArray<std::uint8_t> keep;
    KrzArray<std::uint8_t> edgeGone;
    const int edgeCount = mEdges.GetCount();
    if (edgeCount > 0 && (!pairs.Reserve(edgeCount) || !keep.Resize(edgeCount) || !edgeGone.Resize(edgeCount))) return false;
    PointLists lists;
    KrzArray<std::int32_t> slots;
    KrzArray<TargetForm> forms;
    if (anyGone) {
        if (!CollectPointLists(*this, lists) || !slots.Resize(n) ||
            (lists.shapes.GetCount() > 0 && !forms.Reserve(lists.shapes.GetCount()))) {
            return false;
        }
        for (std::int32_t& slot : slots) slot = -1;
        for (const KrzShape* shape : lists.shapes) forms.Add(FormOf(*shape, n));
    }
    DropEdgeLookup();
    DropCornerSuccessors();

    // Normals of layer 0 stored per control point become per corner, each corner keeping the
    // normal of the point it used before, so that no normal is lost with its point.
    KrzLayerElementNormal* normals = LayerCount() > 0 ? LayerAt(0)->GetNormalElement() : nullptr;
    const KrzLayerElement* converted = nullptr;
    if (anyGone && normals && normals->GetMappingMode() == KrzMappingMode::ByControlPoint && normals->GetDirectArray()) {
        KrzArray<KrzVector4> perCorner;
        if (mCorners.GetCount() > 0 && !perCorner.Resize(mCorners.GetCount())) return false;
        const KrzLayerElementArrayVector4* direct = normals->GetDirectArray();
        const KrzLayerElementArrayInt* indexes =
            normals->GetReferenceMode() == KrzReferenceMode::Direct ? nullptr : normals->GetIndexArray();
        for (int c = 0; c < mCorners.GetCount(); ++c) {
            int at = mCorners[c];
            if (indexes) at = at >= 0 && at < indexes->Count() ? indexes->GetAt(at) : -1;
            perCorner[c] = at >= 0 && at < direct->Count() ? direct->GetAt(at) : KrzVector4(0, 0, 0, 0);
        }
        KrzLayerElementArrayVector4* target = normals->GetDirectArray();
        target->Empty();
        target->SetCount(perCorner.GetCount());
        for (int c = 0; c < perCorner.GetCount(); ++c) target->SetAt(c, perCorner[c]);
        if (normals->GetIndexArray()) normals->GetIndexArray()->Empty();
        normals->SetReferenceMode(KrzReferenceMode::Direct);
        normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        converted = normals;
    }

    // Every corner refers to its point's representative.
    for (std::int32_t& corner : mCorners) {
        if (corner >= 0 && corner < n) corner = map[corner];
    }

    // Edges: the first edge of each pair of points stays; values stored per edge go with the
    // edges that do not.
    if (edgeCount > 0) {
        for (int e = 0; e < edgeCount; ++e) {
            const int corner = mEdges[e];
            if (PolygonOfCorner(corner) < 0) continue;
            const int a = mCorners[corner];
            const int b = NextCornerPoint(corner);
            if (a < 0 || b < 0 || a >= n || b >= n) continue;
            pairs.Add(KeyedCorner{SideKey(a, b), e});
        }
        std::sort(pairs.begin(), pairs.end());
        for (int i = 0; i < pairs.GetCount(); ++i) {
            if (i == 0 || pairs[i].key != pairs[i - 1].key) keep[pairs[i].corner] = 1;
        }
        keep[0] = 1;
        int next = 0;
        for (int e = 0; e < edgeCount; ++e) {
            edgeGone[e] = !keep[e];
            if (keep[e]) mEdges[next++] = mEdges[e];
        }
        if (next < edgeCount) RemoveFromLayers(*this, nullptr, nullptr, &edgeGone, nullptr, false, nullptr);
        mEdges.RemoveRange(next, edgeCount - next);
    }

    if (!anyGone) return true;
    // Every element stored per control point keeps one entry per remaining point.
    RemoveFromLayers(*this, nullptr, nullptr, nullptr, &gone, true, converted);
    auto compact = [&](KrzGeometryBase& geometry, const KrzArray<std::uint8_t>& dropped) noexcept {
        const int count = geometry.ControlPointCount();
        if (count > 0) geometry.SetControlPointCount(KeepUnflagged(geometry.ControlPoints(), count, dropped));
    };
    compact(*this, gone);
    for (std::int32_t& corner : mCorners) {
        if (corner >= 0 && corner < n) corner = newIndex[corner];
    }

    // Skin weights: the clusters and blend lists name remaining points only, one entry each.
    const MergeView view{map, newIndex, slots};
    KrzArray<std::uint8_t> dropped;
    for (KrzCluster* cluster : lists.clusters) MergeWeights(*cluster, view, dropped);
    for (KrzSkin* skin : lists.skins) MergeWeights(*skin, view, dropped);
    // Targets: a dense one keeps the positions and per-point elements of the remaining points; a
    // sparse one keeps one entry per remaining point it moves, with that entry's position and
    // per-point elements.
    for (int t = 0; t < lists.shapes.GetCount(); ++t) {
        KrzShape& shape = *lists.shapes[t];
        const int listed = shape.ControlPointIndexCount();
        if (forms[t] == TargetForm::Other) continue;
        if (forms[t] == TargetForm::Dense) {
            compact(shape, gone);
            RemoveFromLayers(shape, nullptr, nullptr, nullptr, &gone, true, nullptr);
        }
        if (listed == 0 || !FilterMerged(shape.ControlPointIndices(), listed, view, dropped)) continue;
        if (forms[t] == TargetForm::Sparse) {
            compact(shape, dropped);
            RemoveFromLayers(shape, nullptr, nullptr, nullptr, &dropped, true, nullptr);
        }
        shape.SetControlPointIndexCount(KeepUnflagged(shape.ControlPointIndices(), listed, dropped));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Unsharing control points

namespace {

struct UnshareRecord {
    std::int32_t corner;
    std::int32_t point;
    KrzVector4 normal;
    KrzVector2 uv;
};

} // namespace

bool KrzMesh::UnshareControlPoints(int uvChannel) noexcept
{
    DropEdgePairs();  // corners, polygons or edges change in place below
    KrzLayer* layer = LayerCount() > 0 ? LayerAt(0) : nullptr;
    if (!layer) return false;
    const int n = ControlPointCount();
    const int corners = mCorners.GetCount();
    const int edgeCount = mEdges.GetCount();
    DropEdgeLookup();
    DropCornerSuccessors();

    const KrzLayerElementNormal* normals = NormalElementAt(0);
    const KrzLayerElementUV* diffuse = layer->GetUVElement(KrzTextureChannelFirst);
    // Records in corner order; the first corner of a point keeps it, later ones get new points.
    KrzArray<UnshareRecord> records;
    KrzArray<std::uint8_t> met;
    if ((corners > 0 && !records.Reserve(corners)) || (n > 0 && !met.Resize(n))) return false;
    std::int64_t next = n;
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        for (int k = 0; k < mPolygons[p].size; ++k) {
            const int global = GlobalCorner(p, k);
            const int point = CornerPoint(global);
            if (point < 0 || point >= n) continue;
            UnshareRecord record{global, point, KrzVector4(0, 0, 0, 0), KrzVector2()};
            if (met[point]) {
                if (next >= INT32_MAX) return false;
                record.point = static_cast<std::int32_t>(next++);
            }
            met[point] = 1;
            if (normals && (normals->GetMappingMode() == KrzMappingMode::ByPolygonVertex ||
                            normals->GetMappingMode() == KrzMappingMode::ByControlPoint)) {
                CornerVector4(normals, p, k, record.normal, true);
            }
            if (diffuse && (diffuse->GetMappingMode() == KrzMappingMode::ByPolygonVertex ||
                            diffuse->GetMappingMode() == KrzMappingMode::ByControlPoint)) {
                CornerVector2(diffuse, p, k, record.uv, true);
            }
            records.Add(record);
        }
    }
    const int total = static_cast<int>(next);
    // The point each new point was split from, and the lists outside the layers that follow.
    KrzArray<std::int32_t> origins;
    PointLists lists;
    KrzArray<TargetForm> forms;
    KrzArray<std::int32_t> slots;
    if (total > n) {
        if (!origins.Resize(total - n) || !CollectPointLists(*this, lists) || !slots.Resize(n) ||
            (lists.shapes.GetCount() > 0 && !forms.Reserve(lists.shapes.GetCount()))) {
            return false;
        }
        for (const UnshareRecord& record : records) {
            if (record.point >= n) origins[record.point - n] = mCorners[record.corner];
        }
        for (std::int32_t& slot : slots) slot = -1;
        for (const KrzShape* shape : lists.shapes) forms.Add(FormOf(*shape, n));
    }
    // The old edge of each corner that starts none, for the values stored per edge.
    KrzArray<std::int32_t> newEdgeCorners;
    KrzArray<std::int32_t> newEdgeSources;
    if (edgeCount > 0 && corners > 0) {
        KrzArray<std::uint8_t> starts;
        KrzArray<KeyedCorner> sides;
        if (!starts.Resize(corners) || !sides.Reserve(edgeCount)) return false;
        for (int e = 0; e < edgeCount; ++e) {
            const int corner = mEdges[e];
            if (corner < 0 || corner >= corners) continue;
            starts[corner] = 1;
            sides.Add(KeyedCorner{SideKey(mCorners[corner], NextCornerPoint(corner)), e});
        }
        std::sort(sides.begin(), sides.end());
        for (int c = 0; c < corners; ++c) {
            if (starts[c]) continue;
            const KeyedCorner probe{SideKey(mCorners[c], NextCornerPoint(c)), INT32_MIN};
            const KeyedCorner* found = std::lower_bound(sides.begin(), sides.end(), probe);
            const int source = found != sides.end() && found->key == probe.key ? found->corner : -1;
            if (newEdgeCorners.Add(c) < 0 || newEdgeSources.Add(source) < 0) return false;
        }
    }
    if (!SetControlPointCount(total)) return false;

    KrzLayerElementUV* uvs = KrzIsTextureChannel(uvChannel) ? layer->GetUVElement(uvChannel) : nullptr;
    KrzLayerElementArrayVector2* uvValues = uvs ? uvs->GetDirectArray() : nullptr;
    KrzLayerElementNormal* layerNormals = layer->GetNormalElement();
    KrzLayerElementArrayVector4* normalValues = nullptr;
    if (layerNormals && layerNormals->GetMappingMode() != KrzMappingMode::ByPolygon && layerNormals->GetDirectArray()) {
        normalValues = layerNormals->GetDirectArray();
    }
    // Every other element stored per control point gives each new point its original's entry.
    CopyInLayers(*this, KrzMappingMode::ByControlPoint, n, origins, {uvValues ? uvs : nullptr, normalValues ? layerNormals : nullptr});
    if (uvValues) {
        uvValues->Empty();
        uvValues->SetCount(total);
        if (uvs->GetIndexArray()) uvs->GetIndexArray()->Empty();
        uvs->SetReferenceMode(KrzReferenceMode::Direct);
        uvs->SetMappingMode(KrzMappingMode::ByControlPoint);
    }
    if (normalValues) {
        normalValues->Empty();
        normalValues->SetCount(total);
        if (layerNormals->GetReferenceMode() != KrzReferenceMode::Direct && layerNormals->GetIndexArray()) {
            KrzLayerElementArrayInt* identity = layerNormals->GetIndexArray();
            identity->Empty();
            identity->SetCount(total);
            for (int i = 0; i < total; ++i) identity->SetAt(i, i);
        }
        layerNormals->SetMappingMode(KrzMappingMode::ByControlPoint);
    }
    KrzVector4* positions = ControlPoints();
    for (const UnshareRecord& record : records) {
        const int from = mCorners[record.corner];
        if (record.point != from) {
            positions[record.point] = positions[from];
            mCorners[record.corner] = record.point;
        }
        if (normalValues) normalValues->SetAt(record.point, record.normal);
        if (uvValues) uvValues->SetAt(record.point, record.uv);
    }

    // Skin weights: each new point takes the weight of the point it was split from.
    KrzArray<std::int32_t> added;
    KrzArray<std::int32_t> sources;
    for (KrzCluster* cluster : lists.clusters) SplitWeights(*cluster, origins, slots, added, sources);
    for (KrzSkin* skin : lists.skins) SplitWeights(*skin, origins, slots, added, sources);

    // Targets: each new point takes the position and per-point elements of the point it was
    // split from; a sparse target gains an entry for each new point of a point it moves.
    for (int t = 0; t < lists.shapes.GetCount(); ++t) {
        KrzShape& shape = *lists.shapes[t];
        if (forms[t] == TargetForm::Other) continue;
        const int listed = shape.ControlPointIndexCount();
        if (forms[t] == TargetForm::Dense && shape.SetControlPointCount(total)) {
            KrzVector4* shapePoints = shape.ControlPoints();
            for (int j = 0; j < origins.GetCount(); ++j) shapePoints[n + j] = shapePoints[origins[j]];
            CopyInLayers(shape, KrzMappingMode::ByControlPoint, n, origins, {});
        }
        if (!SplitEntries(shape.ControlPointIndices(), listed, origins, slots, added, sources) || added.GetCount() == 0) continue;
        if (!shape.SetControlPointIndexCount(listed + added.GetCount())) continue;
        std::int32_t* indexes = shape.ControlPointIndices();
        for (int a = 0; a < added.GetCount(); ++a) indexes[listed + a] = added[a];
        if (forms[t] == TargetForm::Sparse && shape.SetControlPointCount(listed + added.GetCount())) {
            KrzVector4* shapePoints = shape.ControlPoints();
            for (int a = 0; a < added.GetCount(); ++a) shapePoints[listed + a] = shapePoints[sources[a]];
            CopyInLayers(shape, KrzMappingMode::ByControlPoint, listed, sources, {});
        }
    }

    // Every side is now its own edge: corners that start no edge start new ones, taking the
    // values stored for the edge they were a side of.
    if (edgeCount > 0) {
        const int first = mEdges.GetCount();
        for (const std::int32_t corner : newEdgeCorners) mEdges.Add(corner);
        if (mEdges.GetCount() == first + newEdgeCorners.GetCount()) {
            CopyInLayers(*this, KrzMappingMode::ByEdge, first, newEdgeSources, {});
        }
        // Smoothing by edge no longer matches the new sides.
        const int smoothingLayer = LayerIndexWithKind(0, static_cast<int>(KrzLayerElementKind::Smoothing));
        KrzLayer* owner = LayerAt(smoothingLayer);
        if (owner && owner->GetSmoothingElement()) {
            KrzLayerElementSmoothing* smoothing = owner->GetSmoothingElement();
            owner->SetSmoothingElement(nullptr);
            smoothing->Release();
        }
    }
    return n > 0;
}

// ---------------------------------------------------------------------------------------------
// Sample cube

KrzMesh* KrzMesh::CreateSampleCube(KrzManager* manager) noexcept
{
    if (!manager) return nullptr;
    KrzMesh* mesh = KrzMesh::Create(manager, "TestMesh");
    if (!mesh) return nullptr;
    mesh->ResetControlPoints(8);
    static const int kQuads[6][4] = {{0, 1, 3, 2}, {2, 3, 5, 4}, {4, 5, 7, 6}, {6, 7, 1, 0}, {1, 7, 5, 3}, {6, 0, 2, 4}};
    for (const auto& quad : kQuads) {
        mesh->OpenPolygon(-1, -1, -1, true);
        for (int point : quad) mesh->AppendPolygonCorner(point, -1);
        mesh->ClosePolygon();
    }
    return mesh;
}

} // namespace krzsdk
