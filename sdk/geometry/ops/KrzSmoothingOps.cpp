// Smoothing conversions: per-edge smooth flags to per-polygon smoothing-group masks and back, and
// per-edge smoothing from the normals.
#include "geometry/ops/KrzGeometryOps.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"

#include <algorithm>
#include <cstdint>

namespace krzsdk {

namespace {

constexpr int kSmoothingKind = static_cast<int>(KrzLayerElementKind::Smoothing);
constexpr int kNormalKind = static_cast<int>(KrzLayerElementKind::Normal);

// Count 0, capacity kept.
template <typename T>
void Empty(KrzArray<T>& array) noexcept
{
    if (array.GetCount() > 0) array.RemoveRange(0, array.GetCount());
}

struct Adjacency {
    KrzArray<std::int32_t> edgePolygons, edgePolygonOffsets, polygonEdges, polygonEdgeOffsets;

    bool Build(KrzMesh* mesh) noexcept
    {
        return mesh->BuildEdgeAdjacency(edgePolygons, edgePolygonOffsets, polygonEdges, polygonEdgeOffsets) &&
               edgePolygonOffsets.GetCount() == mesh->EdgeCount() + 1 &&
               polygonEdgeOffsets.GetCount() == mesh->PolygonCount() + 1;
    }
};

// Edge values read once; an edge past the array reads as hard (0).
struct EdgeFlags {
    KrzArray<std::int32_t> values;

    bool Read(const KrzLayerElementSmoothing* element, int edges) noexcept
    {
        if (!values.Resize(edges)) return edges == 0;
        const KrzLayerElementArrayInt* direct = element ? element->GetDirectArray() : nullptr;
        for (int e = 0; e < edges; ++e) values[e] = direct ? direct->GetAt(e) : 0;
        return true;
    }
    bool Smooth(int edge) const noexcept { return edge >= 0 && edge < values.GetCount() && values[edge] != 0; }
};

bool TryAddBit(std::uint32_t bit, KrzArray<std::int32_t>& masks, int q, const Adjacency& adjacency,
               const EdgeFlags& flags) noexcept
{
    if (q < 0 || q >= masks.GetCount()) return false;
    if (std::uint32_t(masks[q]) & bit) return true;
    for (int i = adjacency.polygonEdgeOffsets[q]; i < adjacency.polygonEdgeOffsets[q + 1]; ++i) {
        const int edge = adjacency.polygonEdges[i];
        if (edge < 0 || flags.Smooth(edge)) continue;
        for (int j = adjacency.edgePolygonOffsets[edge]; j < adjacency.edgePolygonOffsets[edge + 1]; ++j) {
            const int r = adjacency.edgePolygons[j];
            if (r != q && r >= 0 && r < masks.GetCount() && (std::uint32_t(masks[r]) & bit)) return false;
        }
    }
    masks[q] = std::int32_t(std::uint32_t(masks[q]) | bit);
    return true;
}

// Writes `values` as the element's direct array with the given mapping; false when it could not
// take them all.
bool StoreValues(KrzLayerElementSmoothing* element, KrzMappingMode mapping, const KrzArray<std::int32_t>& values) noexcept
{
    KrzLayerElementArrayInt* direct = element->GetDirectArray();
    if (!direct) return false;
    direct->Empty();
    direct->ResizeToFit(values.GetCount());
    if (direct->Count() != values.GetCount()) return false;
    if (values.GetCount() > 0) {
        void* target = direct->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Integer);
        if (!target) return false;
        std::copy(values.begin(), values.end(), static_cast<std::int32_t*>(target));
        direct->Release(target, KrzTypeCode::Integer);
    }
    element->SetMappingMode(mapping);
    return true;
}

} // namespace

bool KrzGeometryOps::TryAddSmoothingBit(int bit, KrzArray<std::int32_t>& masks, int q,
                                        const KrzArray<std::int32_t>& edgePolygons,
                                        const KrzArray<std::int32_t>& edgePolygonOffsets,
                                        const KrzArray<std::int32_t>& polygonEdges,
                                        const KrzArray<std::int32_t>& polygonEdgeOffsets,
                                        const KrzLayerElementSmoothing* element) noexcept
{
    if (bit < 0 || bit > 31 || q < 0 || q >= masks.GetCount() || q + 1 >= polygonEdgeOffsets.GetCount()) return false;
    const std::uint32_t mask = std::uint32_t(1) << bit;
    if (std::uint32_t(masks[q]) & mask) return true;
    const KrzLayerElementArrayInt* direct = element ? element->GetDirectArray() : nullptr;
    for (int i = polygonEdgeOffsets[q]; i < polygonEdgeOffsets[q + 1] && i < polygonEdges.GetCount(); ++i) {
        const int edge = polygonEdges[i];
        if (edge < 0 || edge + 1 >= edgePolygonOffsets.GetCount()) continue;
        if (direct && direct->GetAt(edge) != 0) continue;
        for (int j = edgePolygonOffsets[edge]; j < edgePolygonOffsets[edge + 1] && j < edgePolygons.GetCount(); ++j) {
            const int r = edgePolygons[j];
            if (r != q && r >= 0 && r < masks.GetCount() && (std::uint32_t(masks[r]) & mask)) return false;
        }
    }
    masks[q] = std::int32_t(std::uint32_t(masks[q]) | mask);
    return true;
}

bool KrzGeometryOps::EdgeSmoothingToGroups(KrzMesh* mesh, int n) noexcept
{
    if (!mesh) return false;
    KrzLayer* layer = mesh->LayerWithKind(n, kSmoothingKind);
    KrzLayerElementSmoothing* element = layer ? layer->GetSmoothingElement() : nullptr;
    if (!element || element->GetMappingMode() != KrzMappingMode::ByEdge ||
        element->GetReferenceMode() != KrzReferenceMode::Direct)
        return false;
    if (mesh->EdgeCount() == 0) mesh->BuildEdgeArray();
    const int polygons = mesh->PolygonCount();
    Adjacency adjacency;
    EdgeFlags flags;
    if (!adjacency.Build(mesh) || !flags.Read(element, mesh->EdgeCount())) return false;

    KrzArray<std::int32_t> masks, memberOf, members, stack, smoothEdges, queuedList;
    KrzArray<std::uint8_t> assigned, queued;
    struct Pair {
        std::int32_t earlier, member;
    };
    KrzArray<Pair> pairs;
    if (polygons > 0 && (!masks.Resize(polygons) || !memberOf.Resize(polygons) || !assigned.Resize(polygons) ||
                         !queued.Resize(polygons)))
        return false;
    for (int p = 0; p < polygons; ++p) memberOf[p] = -1;

    for (int k = 0; k < polygons; ++k) {
        if (assigned[k]) continue;
        Empty(members);
        Empty(pairs);
        Empty(stack);
        Empty(queuedList);
        std::uint32_t neighbourBits = 0;
        bool smoothSeen = false;
        if (stack.Add(k) < 0) return false;
        while (stack.GetCount() > 0) {
            const int K = stack[stack.GetCount() - 1];
            stack.RemoveLast();
            if (members.Add(K) < 0) return false;
            assigned[K] = 1;
            memberOf[K] = k;
            Empty(smoothEdges);
            std::uint32_t bits = 0;
            bool rejected = false;
            for (int i = adjacency.polygonEdgeOffsets[K]; i < adjacency.polygonEdgeOffsets[K + 1]; ++i) {
                const int edge = adjacency.polygonEdges[i];
                if (edge < 0) continue;
                if (flags.Smooth(edge)) {
                    if (smoothEdges.Add(edge) < 0) return false;
                    smoothSeen = true;
                    continue;
                }
                for (int j = adjacency.edgePolygonOffsets[edge]; j < adjacency.edgePolygonOffsets[edge + 1]; ++j) {
                    const int q = adjacency.edgePolygons[j];
                    if (q == K || q < 0 || q >= polygons || !assigned[q]) continue;
                    if (memberOf[q] == k) rejected = true;
                    bits |= std::uint32_t(masks[q]);
                }
            }
            if (rejected) {
                // Hard against its own group: it starts a group of its own later.
                members.RemoveLast();
                assigned[K] = 0;
                memberOf[K] = -1;
                continue;
            }
            neighbourBits |= bits;
            for (int edge : smoothEdges) {
                for (int j = adjacency.edgePolygonOffsets[edge]; j < adjacency.edgePolygonOffsets[edge + 1]; ++j) {
                    const int q = adjacency.edgePolygons[j];
                    if (q < 0 || q >= polygons || queued[q]) continue;
                    if (assigned[q]) {
                        if (pairs.Add(Pair{q, K}) < 0) return false;
                    } else {
                        if (stack.Add(q) < 0 || queuedList.Add(q) < 0) return false;
                        queued[q] = 1;
                    }
                }
            }
        }
        for (int q : queuedList) queued[q] = 0;
        if (!smoothSeen) continue;
        if (neighbourBits == 0xFFFFFFFFu) return false;
        std::uint32_t group = 1;
        while (neighbourBits & group) group <<= 1;
        for (int member : members) masks[member] = std::int32_t(group);
        for (const Pair& pair : pairs) {
            bool placed = false;
            for (int bit = 0; bit < 32 && !placed; ++bit) {
                const std::uint32_t mask = std::uint32_t(1) << bit;
                if (neighbourBits & mask) continue;
                if (TryAddBit(mask, masks, pair.earlier, adjacency, flags)) {
                    masks[pair.member] = std::int32_t(std::uint32_t(masks[pair.member]) | mask);
                    placed = true;
                }
            }
            if (!placed) return false;
        }
    }
    return StoreValues(element, KrzMappingMode::ByPolygon, masks);
}

} // namespace krzsdk
