// Smoothing conversions: per-edge smooth flags to per-polygon smoothing-group masks and back, and
// per-edge smoothing from the normals.
#include "geometry/ops/KrzGeometryOps.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"

#include <algorithm>
#include <cmath>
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

// Two offset tables over flat lists: the polygons of edge e are
// edgePolygons[edgePolygonOffsets[e]] up to, but not including, edgePolygonOffsets[e + 1], and the
// edges of a polygon are found the same way in the other pair.
struct Adjacency {
    KrzArray<std::int32_t> edgePolygons, edgePolygonOffsets, polygonEdges, polygonEdgeOffsets;

    bool Build(KrzMesh* mesh) noexcept
    {
        // Each offset table must have one entry more than there are edges or polygons. The loops
        // below read offsets[x + 1] without a check of their own and depend on this.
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
        // A failed Resize matters only when there are edges to hold.
        if (!values.Resize(edges)) return edges == 0;
        const KrzLayerElementArrayInt* direct = element ? element->GetDirectArray() : nullptr;
        for (int e = 0; e < edges; ++e) values[e] = direct ? direct->GetAt(e) : 0;
        return true;
    }
    bool Smooth(int edge) const noexcept { return edge >= 0 && edge < values.GetCount() && values[edge] != 0; }
};

// Here `bit` is the mask itself, not a bit number. The bit is refused when a polygon across one of
// q's hard edges already carries it, since a shared bit would make that edge smooth. On refusal
// the mask of q stays as it was.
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
    // ResizeToFit is not asked for a result, so the count shows whether the room was obtained.
    if (direct->Count() != values.GetCount()) return false;
    if (values.GetCount() > 0) {
        void* target = direct->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Integer);
        if (!target) return false;
        std::copy(values.begin(), values.end(), static_cast<std::int32_t*>(target));
        // The pointer from GetLocked has to be given back before the element is used further. The
        // mapping mode is changed last, so it is not switched unless the values are in place.
        direct->Release(target, KrzTypeCode::Integer);
    }
    element->SetMappingMode(mapping);
    return true;
}

} // namespace

// Same rule as TryAddBit, but for arrays supplied by the caller: `bit` is a number from 0 to 31,
// the offsets are checked against the array sizes, and the flags are read straight from the
// element. Without an element or a direct array, every edge counts as hard.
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

// Grows groups of polygons across smooth edges, one seed k at a time, and gives each group the
// lowest bit not used across its hard edges. Smooth edges that lead to a polygon of an earlier
// group are settled afterwards by a bit shared between the two. All work happens in local arrays,
// so a false return before StoreValues leaves the element's values alone. False also results when
// 32 bits are not enough.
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
    // Groups are named by their seed polygon, and 0 is a possible seed, so -1 has to mean no
    // group.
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
        // Depth-first fill: the polygon added last is taken first, and the polygons it reaches
        // over smooth edges are pushed in turn.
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
                // Across a hard edge, polygons that already have a group matter in two ways: one
                // in the current group bars K from it, and the mask of any other adds to the bits
                // this group must avoid. Members of the current group still have mask 0 here.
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
                // Clearing the mark lets the outer loop reach K again as a seed. That is sure to
                // happen, because every polygon below k has been dealt with already, so K is
                // larger than k. Its `bits` are dropped along with it.
                assigned[K] = 0;
                memberOf[K] = -1;
                continue;
            }
            neighbourBits |= bits;
            for (int edge : smoothEdges) {
                for (int j = adjacency.edgePolygonOffsets[edge]; j < adjacency.edgePolygonOffsets[edge + 1]; ++j) {
                    const int q = adjacency.edgePolygons[j];
                    // Polygons pushed during this fill are skipped, whether they were taken or
                    // rejected. The seed is not marked as queued, so it can end up in a pair with
                    // itself or a member; such a pair changes nothing, as the first bit tried is
                    // the group bit both already have.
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
        // Resetting just the listed entries avoids a pass over all polygons for each group.
        for (int q : queuedList) queued[q] = 0;
        // A polygon with no smooth edge stays at mask 0, which means no group.
        if (!smoothSeen) continue;
        // This test also makes sure that the shift loop below ends, since it needs at least one
        // free bit. With neighbour bits 1011 in binary the group becomes 100, that is 4.
        if (neighbourBits == 0xFFFFFFFFu) return false;
        std::uint32_t group = 1;
        while (neighbourBits & group) group <<= 1;
        for (int member : members) masks[member] = std::int32_t(group);
        // Say the earlier polygon has mask 1, the new group has mask 2 and its neighbour bits are
        // 1. Bit 0 is skipped, then 2 is offered to the earlier polygon. If a hard neighbour of
        // that polygon already has 2, the next try is 4, and the masks become 5 and 6, which share
        // 4.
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

namespace krzsdk {

// An edge becomes smooth when all its polygons have at least one group bit in common. Masks 3 and
// 2 share bit 2 and give 1; masks 1 and 2 share nothing and give 0. An edge with a single polygon
// is smooth if that polygon is in some group.
bool KrzGeometryOps::SmoothingPolygonToEdge(KrzMesh* mesh, int n) noexcept
{
    if (!mesh) return false;
    KrzLayer* layer = mesh->LayerWithKind(n, kSmoothingKind);
    KrzLayerElementSmoothing* element = layer ? layer->GetSmoothingElement() : nullptr;
    if (!element || element->GetMappingMode() != KrzMappingMode::ByPolygon ||
        element->GetReferenceMode() != KrzReferenceMode::Direct || !element->GetDirectArray())
        return false;
    if (mesh->EdgeCount() == 0) mesh->BuildEdgeArray();
    Adjacency adjacency;
    if (!adjacency.Build(mesh)) return false;
    const int edges = mesh->EdgeCount();
    const KrzLayerElementArrayInt* masks = element->GetDirectArray();
    // The results are collected apart because StoreValues empties the very array that `masks`
    // reads from.
    KrzArray<std::int32_t> values;
    if (edges > 0 && !values.Resize(edges)) return false;
    for (int e = 0; e < edges; ++e) {
        const int first = adjacency.edgePolygonOffsets[e], last = adjacency.edgePolygonOffsets[e + 1];
        if (first == last) {
            values[e] = 1;
            continue;
        }
        std::uint32_t shared = 0xFFFFFFFFu;
        // A polygon past the mask array reads as in no group.
        for (int j = first; j < last; ++j) shared &= std::uint32_t(masks->GetAt(adjacency.edgePolygons[j]));
        values[e] = shared != 0 ? 1 : 0;
    }
    return StoreValues(element, KrzMappingMode::ByEdge, values);
}

// Replaces the smoothing of the layer found for index 0 with per-edge flags. An edge is smooth
// when its two polygons have matching normals at both of its ends. Normals must be per corner or
// per control point, direct or index to direct; other forms are refused before the mesh is
// changed.
bool KrzGeometryOps::SmoothingFromNormals(KrzMesh* mesh) noexcept
{
    if (!mesh) return false;
    KrzLayer* normalLayer = mesh->LayerWithKind(0, kNormalKind);
    const KrzLayerElementNormal* normals = normalLayer ? normalLayer->GetNormalElement() : nullptr;
    if (!normals) return false;
    const KrzMappingMode mapping = normals->GetMappingMode();
    if ((mapping != KrzMappingMode::ByPolygonVertex && mapping != KrzMappingMode::ByControlPoint) ||
        normals->GetReferenceMode() == KrzReferenceMode::Index)
        return false;
    if (mesh->EdgeCount() == 0) mesh->BuildEdgeArray();
    const int edges = mesh->EdgeCount();

    KrzLayer* target = mesh->LayerWithKind(0, kSmoothingKind);
    if (target) {
        KrzLayerElementSmoothing* old = target->GetSmoothingElement();
        // The old element is detached before it is destroyed, so the layer does not keep a pointer
        // to it.
        target->SetSmoothingElement(nullptr);
        if (old) old->Destroy();
    } else {
        target = mesh->LayerAt(0);
        if (!target) {
            if (mesh->AppendLayer() < 0) return false;
            target = mesh->LayerAt(0);
        }
    }
    KrzLayerElementSmoothing* element = KrzLayerElementSmoothing::Create(mesh, "");
    if (!target || !element) return false;
    element->SetMappingMode(KrzMappingMode::ByEdge);
    element->SetReferenceMode(KrzReferenceMode::Direct);
    target->SetSmoothingElement(element);
    KrzArray<std::int32_t> values;
    if (edges > 0 && !values.Resize(edges)) return false;
    // With one normal per control point, all corners at a point share it, so no edge can show a
    // break.
    if (mapping == KrzMappingMode::ByControlPoint) {
        for (int e = 0; e < edges; ++e) values[e] = 1;
        return StoreValues(element, KrzMappingMode::ByEdge, values);
    }

    // Per edge its ordered pair, then up to two sides (corner at the start, corner at the end).
    struct Keyed {
        std::uint64_t pair;
        std::int32_t edge;
        // The edge number breaks ties, so that among edges with the same pair the lowest one comes
        // first and is the one found.
        bool operator<(const Keyed& o) const noexcept { return pair != o.pair ? pair < o.pair : edge < o.edge; }
    };
    struct Sides {
        std::int32_t count = 0;
        std::int32_t start[2] = {-1, -1};
        std::int32_t end[2] = {-1, -1};
        bool invalid = false;
    };
    // The start point fills the upper 32 bits and the end point the lower, so (1, 2) and (2, 1)
    // are different keys. Going through uint32 keeps a negative index from spreading its sign into
    // the upper half.
    auto pairOf = [](int a, int b) { return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b); };
    KrzArray<Keyed> keys;
    KrzArray<Sides> sides;
    if (edges > 0 && (!keys.Reserve(edges) || !sides.Resize(edges))) return false;
    for (int e = 0; e < edges; ++e) {
        sides[e] = Sides();
        int a = -1, b = -1;
        mesh->EdgeVertices(e, a, b);
        // The result of Add needs no check, as Reserve has already obtained room for all keys.
        keys.Add(Keyed{pairOf(a, b), e});
    }
    std::sort(keys.begin(), keys.end());
    auto find = [&](int a, int b) {
        // The edge number -1 sorts before real edges, so lower_bound lands on the first key with
        // this pair.
        const Keyed probe{pairOf(a, b), -1};
        const Keyed* at = std::lower_bound(keys.begin(), keys.end(), probe);
        return at != keys.end() && at->pair == probe.pair ? at->edge : -1;
    };
    const std::int32_t* corners = mesh->PolygonCornerIndices();
    for (int p = 0; p < mesh->PolygonCount(); ++p) {
        const int size = mesh->PolygonSize(p);
        const int first = mesh->PolygonFirstCorner(p);
        // Polygons whose corner range does not fit the corner array are passed over; the sum is
        // taken in 64 bits so that it cannot overflow.
        if (size <= 0 || first < 0 || std::int64_t(first) + size > mesh->CornerCount()) continue;
        for (int k = 0; k < size; ++k) {
            const int i = first + k;
            const int next = k + 1 < size ? i + 1 : first;
            bool reversed = false;
            int edge = find(corners[i], corners[next]);
            if (edge < 0) {
                // The neighbouring polygon usually runs along the shared edge the other way, so
                // the reversed pair is tried before the side is given up.
                edge = find(corners[next], corners[i]);
                reversed = true;
            }
            if (edge < 0) continue;
            Sides& side = sides[edge];
            if (side.invalid) continue;
            // A third side on the same edge leaves no clear pair to compare, so the edge is marked
            // and ends up hard.
            if (side.count == 2) {
                side.invalid = true;
                continue;
            }
            // Oriented by the edge: the corner at its start control point first.
            side.start[side.count] = reversed ? next : i;
            side.end[side.count] = reversed ? i : next;
            ++side.count;
        }
    }
    const KrzLayerElementArrayVector4* direct = normals->GetDirectArray();
    const KrzLayerElementArrayInt* index =
        normals->GetReferenceMode() == KrzReferenceMode::IndexToDirect ? normals->GetIndexArray() : nullptr;
    if (!direct) return false;
    // With index-to-direct normals the corner number is first looked up in the index array;
    // otherwise it addresses the direct array itself.
    auto normalAt = [&](int corner) { return direct->GetAt(index ? index->GetAt(corner) : corner); };
    auto same = [](const KrzVector4& a, const KrzVector4& b) {
        // Compared component by component, with w ignored. A NaN fails the test, so such an edge
        // turns out hard.
        return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6 && std::fabs(a.z - b.z) <= 1e-6;
    };
    for (int e = 0; e < edges; ++e) {
        const Sides& side = sides[e];
        values[e] = 0;
        // Border edges, with fewer than two sides, stay hard as well.
        if (side.invalid || side.count < 2) continue;
        if (same(normalAt(side.start[0]), normalAt(side.start[1])) && same(normalAt(side.end[0]), normalAt(side.end[1])))
            values[e] = 1;
    }
    return StoreValues(element, KrzMappingMode::ByEdge, values);
}

} // namespace krzsdk
