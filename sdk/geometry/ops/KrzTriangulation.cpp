// Triangulation of node attributes: the service's entry points, the two triangle-mesh builders and
// the layer elements that follow the triangles.
#include "geometry/ops/KrzGeometryOps.h"
#include "geometry/ops/KrzGeometrySupport.h"

#include "foundation/KrzMemory.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzPolygonCutting.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace krzsdk {

namespace {

constexpr int kSmoothingKind = static_cast<int>(KrzLayerElementKind::Smoothing);
constexpr int kMaterialKind = static_cast<int>(KrzLayerElementKind::Material);
constexpr int kUVKind = static_cast<int>(KrzLayerElementKind::UV);
// Polygons beyond this many corners would overflow the 3(n - 2) triangle corners; none is cut.
constexpr int kMaxCutCorners = INT32_MAX / 3;

// Calls f(target, source) for every element pair of layer i that the triangulation carries:
// kinds 1-13 (the UV slot through channel 14), then the texture and UV element of each channel.
template <typename F>
void ForEachCarriedPair(KrzLayer* target, const KrzLayer* source, F&& f) noexcept
{
    for (int kind = 1; kind <= KrzLayerElementKindCount; ++kind) {
        // The channel loop below reaches the UV element as well. Without this skip it would be
        // handled twice.
        if (kind == kUVKind) continue;
        KrzLayerElement* t = target->GetElement(kind);
        const KrzLayerElement* s = source ? source->GetElement(kind) : nullptr;
        // The callback can receive a null source but never a null target.
        if (t) f(t, s);
    }
    for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
        for (int uv = 0; uv < 2; ++uv) {
            KrzLayerElement* t = target->GetElement(channel, uv != 0);
            const KrzLayerElement* s = source ? source->GetElement(channel, uv != 0) : nullptr;
            if (t) f(t, s);
        }
    }
}

// A smoothing element turned from edges into group masks before the cut, and its masks.
struct ConvertedSmoothing {
    // Points into the layer of the mesh being built, which owns the element.
    KrzLayerElementSmoothing* element = nullptr;
    // One mask per source polygon, kept apart because the element itself is resized to triangles
    // before the masks are written.
    KrzArray<std::int32_t> masks;
};

// What both builders do before cutting: the material switch, the copy, the smoothing conversion.
struct BuildStart {
    // The result under construction. The destructor leaves it alone, as the builder returns it to
    // its caller.
    KrzMesh* mesh = nullptr;
    // Set when the source's material element was changed for the build. The builder has to change
    // it back before it returns.
    bool switched = false;
    // Tells that the mesh had no edges until the smoothing conversion made some, so they need
    // rebuilding even though the source has none.
    bool edgesBuiltForSmoothing = false;
    // Each entry was created by placement new in KrzMalloc memory, so the destructor below runs
    // its destructor by hand and then frees it.
    KrzArray<ConvertedSmoothing*> converted;
    // The material of each source polygon (layer 0, by polygon, indexed); empty when none.
    KrzArray<std::int32_t> materials;
    bool hasMaterials = false;
    // Runs parallel to temporaries: entry i holds a shape's normals as they are, and
    // temporaries[i] collects the ones for the triangles. Writing in place would overwrite normals
    // that later polygons still have to read.
    KrzArray<KrzLayerElementNormal*> shapeElements;
    KrzArray<KrzLayerElementNormal*> temporaries;

    ~BuildStart()
    {
        for (ConvertedSmoothing* c : converted) {
            c->~ConvertedSmoothing();
            KrzFree(c);
        }
    }
    // Gives -1, meaning no material, when none were gathered or the polygon lies beyond the list.
    int MaterialOf(int polygon) const noexcept
    {
        return hasMaterials && polygon < materials.GetCount() ? materials[polygon] : -1;
    }
    // Gives all k triangles cut from polygon p, starting at triangle t, the mask of that polygon.
    // With t = 3 and k = 3, triangles 3, 4 and 5 share it; a polygon without a stored mask gets 0.
    void WriteMasks(int p, int t, int k) noexcept
    {
        for (ConvertedSmoothing* c : converted) {
            KrzLayerElementArrayInt* direct = c->element->GetDirectArray();
            const std::int32_t mask = p < c->masks.GetCount() ? c->masks[p] : 0;
            for (int j = 0; direct && j < k; ++j) direct->SetAt(t + j, mask);
        }
    }
};

// Prepares the copy that both builders fill. The order matters: the source's material is switched
// before the copy so that both have indices, and the smoothing is converted while the copy still
// has its old polygons. It fails only if the mesh cannot be made, before the source is touched.
bool StartBuild(KrzGeometryOps& ops, KrzMesh* source, BuildStart& start) noexcept
{
    start.mesh = KrzMesh::Create(ops.GetManager(), "");
    if (!start.mesh) return false;
    start.switched = ops.IndexDirectMaterialElement(source);
    start.mesh->Copy(*source);
    // The triangles share the source's target shapes, whose normals the cut rewrites.
    KrzGeometryOps::CarryDeformerParts(start.mesh, source, false);
    // Read before the conversion, which may build edges on the mesh.
    const int hadEdges = start.mesh->EdgeCount();
    const int smoothing = start.mesh->CountLayersWithKind(kSmoothingKind);
    for (int i = 0; i < smoothing; ++i) {
        if (!ops.EdgeSmoothingToGroups(start.mesh, i)) continue;
        KrzLayer* layer = start.mesh->LayerWithKind(i, kSmoothingKind);
        KrzLayerElementSmoothing* element = layer ? layer->GetSmoothingElement() : nullptr;
        void* memory = element ? KrzMalloc(sizeof(ConvertedSmoothing)) : nullptr;
        // Short memory is not an error here: the element just goes without saved masks.
        if (!memory) continue;
        auto* converted = ::new (memory) ConvertedSmoothing();
        converted->element = element;
        // Set aside before the resize empties the element.
        const KrzLayerElementArrayInt* direct = element->GetDirectArray();
        const int count = direct ? direct->Count() : 0;
        if (count > 0 && converted->masks.Resize(count)) {
            for (int p = 0; p < count; ++p) converted->masks[p] = direct->GetAt(p);
        }
        // If the list cannot take the entry, nothing else would free it.
        if (start.converted.Add(converted) < 0) {
            converted->~ConvertedSmoothing();
            KrzFree(memory);
        }
    }
    start.edgesBuiltForSmoothing = hadEdges == 0 && start.mesh->EdgeCount() > 0;

    KrzLayerElementArrayInt* indices = nullptr;
    // Taken from the source after the switch, so a direct material element already has the indices
    // 0, 1, 2 and so on.
    const KrzLayer* layer0 = source->LayerCount() > 0 ? source->LayerAt(0) : nullptr;
    const KrzLayerElementMaterial* material = layer0 ? layer0->GetMaterialElement() : nullptr;
    if (material && material->GetMappingMode() == KrzMappingMode::ByPolygon && source->MaterialIndexArray(&indices) &&
        indices) {
        const int count = indices->Count();
        // If the resize fails, hasMaterials stays false and the triangles are opened with material
        // -1.
        if (count > 0 && start.materials.Resize(count)) {
            for (int i = 0; i < count; ++i) start.materials[i] = indices->GetAt(i);
            start.hasMaterials = true;
        }
    }
    return true;
}

// The shape normals written into their temporaries go back onto the shapes.
void FinishShapeNormals(BuildStart& start) noexcept
{
    for (int i = 0; i < start.shapeElements.GetCount() && i < start.temporaries.GetCount(); ++i) {
        KrzLayerElementNormal* shape = start.shapeElements[i];
        KrzLayerElementNormal* temporary = start.temporaries[i];
        if (!shape || !temporary) continue;
        // The temporary's reference mode decides which arrays go back: direct, index or both. The
        // shape then takes over its modes, so that arrays and modes agree.
        const KrzReferenceMode mode = temporary->GetReferenceMode();
        if ((mode == KrzReferenceMode::Direct || mode == KrzReferenceMode::IndexToDirect) && shape->GetDirectArray() &&
            temporary->GetDirectArray())
            shape->GetDirectArray()->AssignFrom(*temporary->GetDirectArray());
        if ((mode == KrzReferenceMode::Index || mode == KrzReferenceMode::IndexToDirect) && shape->GetIndexArray() &&
            temporary->GetIndexArray())
            shape->GetIndexArray()->AssignFrom(*temporary->GetIndexArray());
        shape->SetMappingMode(temporary->GetMappingMode());
        shape->SetReferenceMode(mode);
        temporary->Destroy();
        // Cleared so that the list keeps no pointer to a destroyed element.
        start.temporaries[i] = nullptr;
    }
}

// Elements by edge follow the rebuilt edges: a new edge between the control points of a source
// edge takes its value; an inner side of a cut polygon takes smooth for smoothing, else zero.
void FollowEdges(KrzMesh* mesh, const KrzMesh* source) noexcept
{
    // Sorted by vertex pair first and edge number second, so edges with the same two ends stand
    // together, lowest number first.
    struct Key {
        std::uint64_t pair;
        std::int32_t edge;
        bool operator<(const Key& other) const noexcept
        {
            return pair != other.pair ? pair < other.pair : edge < other.edge;
        }
    };
    auto pairOf = [](int a, int b) {
        // The ends are put in order, so 7 to 3 and 3 to 7 give the same key, with 3 in the upper
        // half and 7 in the lower.
        if (a > b) std::swap(a, b);
        return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
    };
    bool any = false;
    for (int i = 0; i < mesh->LayerCount() && !any; ++i) {
        ForEachCarriedPair(mesh->LayerAt(i), nullptr, [&any](KrzLayerElement* t, const KrzLayerElement*) {
            if (t->GetMappingMode() == KrzMappingMode::ByEdge) any = true;
        });
    }
    // Without an element mapped by edge, the sorting and searching would serve nothing.
    if (!any) return;
    KrzArray<Key> keys;
    const int sourceEdges = source->EdgeCount();
    if (sourceEdges > 0 && !keys.Reserve(sourceEdges)) return;
    for (int e = 0; e < sourceEdges; ++e) {
        int a = -1, b = -1;
        source->EdgeVertices(e, a, b);
        keys.Add(Key{pairOf(a, b), e});
    }
    std::sort(keys.begin(), keys.end());
    const int edges = mesh->EdgeCount();
    KrzArray<std::int32_t> from;
    if (edges > 0 && !from.Resize(edges)) return;
    for (int e = 0; e < edges; ++e) {
        int a = -1, b = -1;
        mesh->EdgeVertices(e, a, b);
        // An edge number of -1 sorts before each real edge of the same pair, so lower_bound lands
        // on the first of them. Duplicate source edges therefore yield the lowest number.
        const Key probe{pairOf(a, b), -1};
        const Key* found = std::lower_bound(keys.begin(), keys.end(), probe);
        // Here -1 marks an edge with no source. If quad 0, 1, 2, 3 is cut into 0, 1, 2 and 0, 2,
        // 3, the edge 0 to 2 is such a one, while 1 to 2 finds its source edge.
        from[e] = found != keys.end() && found->pair == probe.pair ? found->edge : -1;
    }
    for (int i = 0; i < mesh->LayerCount(); ++i) {
        const KrzLayer* sourceLayer = i < source->LayerCount() ? source->LayerAt(i) : nullptr;
        ForEachCarriedPair(mesh->LayerAt(i), sourceLayer, [&](KrzLayerElement* t, const KrzLayerElement* s) {
            if (t->GetMappingMode() != KrzMappingMode::ByEdge) return;
            // Decided by comparing with the layer's smoothing slot, since only there does a new
            // edge get a value other than zero.
            const bool smoothing = t == mesh->LayerAt(i)->GetElement(kSmoothingKind);
            const int arrays = std::min(t->CarriedArrayCount(), s ? s->CarriedArrayCount() : 0);
            for (int a = 0; a < t->CarriedArrayCount(); ++a) {
                KrzLayerElementArray* target = t->CarriedArray(a);
                const KrzLayerElementArray* values = a < arrays ? s->CarriedArray(a) : nullptr;
                if (!target) continue;
                const int size = target->GetElementSize();
                // Emptied first so that no value of the old polygons survives at an edge number
                // that now means something else.
                target->Empty();
                target->ResizeToFit(edges);
                alignas(16) unsigned char value[64];
                // Values are moved through a fixed 64-byte buffer, so an array with larger
                // elements is only resized.
                if (size <= 0 || size > int(sizeof(value))) continue;
                for (int e = 0; e < edges; ++e) {
                    std::memset(value, 0, sizeof(value));
                    // The sizes must agree, because CopyOut and Overwrite move raw bytes.
                    if (from[e] >= 0 && values && values->GetElementSize() == size) {
                        values->CopyOut(from[e], value);
                    } else if (smoothing && size == int(sizeof(std::int32_t))) {
                        const std::int32_t smooth = 1;
                        std::memcpy(value, &smooth, sizeof(smooth));
                    } else {
                        continue;
                    }
                    target->Overwrite(e, value);
                }
            }
        });
    }
}

KrzProperty DeformPercentOf(KrzBlendShapeChannel* channel) noexcept
{
    return channel ? channel->DeformPercent : KrzProperty();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Material switch

bool KrzGeometryOps::IndexDirectMaterialElement(KrzMesh* mesh) noexcept
{
    // Turns the first direct material element into an indexed one and remembers it for
    // RestoreDirectMaterialElement. True tells the caller that a restore is due. Just one element
    // is remembered, and a new call forgets the previous one.
    mSwitchedMaterial = nullptr;
    if (!mesh) return false;
    const int layers = mesh->CountLayersWithKind(kMaterialKind);
    for (int i = 0; i < layers; ++i) {
        KrzLayer* layer = mesh->LayerWithKind(i, kMaterialKind);
        KrzLayerElementMaterial* element = layer ? layer->GetMaterialElement() : nullptr;
        if (!element || element->GetReferenceMode() != KrzReferenceMode::Direct) continue;
        KrzLayerElementArrayInt* indices = element->GetIndexArray();
        if (!indices) return false;
        const int count = KrzMappedEntryCount(mesh, element->GetMappingMode());
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        indices->Empty();
        indices->ResizeToFit(count);
        // Each entry points at its own value, so the meaning does not change: three entries get
        // the indices 0, 1 and 2.
        for (int j = 0; j < count; ++j) indices->SetAt(j, j);
        mSwitchedMaterial = element;
        return true;
    }
    return false;
}

// Undoes IndexDirectMaterialElement by emptying the indices and going back to direct mode. Without
// a remembered element it does nothing.
void KrzGeometryOps::RestoreDirectMaterialElement(KrzMesh* mesh) noexcept
{
    if (!mesh || !mSwitchedMaterial) return;
    // Only while the element still belongs to the mesh.
    for (int i = 0; i < mesh->LayerCount(); ++i) {
        KrzLayer* layer = mesh->LayerAt(i);
        // The pointer is only compared until a match is found, so an element that has left the
        // mesh is not dereferenced.
        if (layer && layer->GetMaterialElement() == mSwitchedMaterial) {
            if (KrzLayerElementArrayInt* indices = mSwitchedMaterial->GetIndexArray()) indices->Empty();
            mSwitchedMaterial->SetReferenceMode(KrzReferenceMode::Direct);
            break;
        }
    }
    mSwitchedMaterial = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Elements

void KrzGeometryOps::ResizeElementsForTriangles(KrzMesh* mesh, int corners, int triangles, bool emptyFirst) noexcept
{
    if (!mesh) return;
    for (int i = 0; i < mesh->LayerCount(); ++i) {
        KrzLayer* layer = mesh->LayerAt(i);
        if (!layer) continue;
        // Resizing looks at the targets alone, hence the null source.
        ForEachCarriedPair(layer, nullptr, [&](KrzLayerElement* t, const KrzLayerElement*) {
            t->ResizeForTriangles(corners, triangles, emptyFirst);
        });
    }
}

// Hands the values of source polygon p to its k triangles, which start at corner c and triangle t
// of the mesh. The elements must already have the size for all triangles.
void KrzGeometryOps::CarryPolygonElements(KrzMesh* mesh, const KrzMesh* source, int p,
                                          const std::int32_t* triangleCorners, int c, int t, int k) noexcept
{
    if (!mesh || !source) return;
    const int n = source->PolygonSize(p);
    const int s = source->PolygonFirstCorner(p);
    const std::int32_t* corners = source->PolygonCornerIndices();
    const int cornerCount = source->CornerCount();
    // Layers are paired by index; a layer that exists on one side only is passed over.
    for (int i = 0; i < mesh->LayerCount() && i < source->LayerCount(); ++i) {
        KrzLayer* layer = mesh->LayerAt(i);
        const KrzLayer* sourceLayer = source->LayerAt(i);
        if (!layer || !sourceLayer) continue;
        ForEachCarriedPair(layer, sourceLayer, [&](KrzLayerElement* target, const KrzLayerElement* from) {
            if (from) target->CarryValues(*from, n, s, p, triangleCorners, corners, cornerCount, c, t, k);
        });
    }
}

// The strip counterpart of CarryPolygonElements. Here c and t are also results: they move on to
// the place of the next polygon.
void KrzGeometryOps::CarryPolygonElementsFast(KrzMesh* mesh, const KrzMesh* source, int p, const std::int32_t* strip,
                                              int& c, int& t) noexcept
{
    if (!mesh || !source) return;
    const int n = source->PolygonSize(p);
    const int s = source->PolygonFirstCorner(p);
    for (int i = 0; i < mesh->LayerCount() && i < source->LayerCount(); ++i) {
        KrzLayer* layer = mesh->LayerAt(i);
        const KrzLayer* sourceLayer = source->LayerAt(i);
        if (!layer || !sourceLayer) continue;
        ForEachCarriedPair(layer, sourceLayer, [&](KrzLayerElement* target, const KrzLayerElement* from) {
            if (from) target->CarryValuesFast(*from, n, s, p, strip, c, t);
        });
    }
    // Advanced only after all layers have written at the same start. A quad adds 6 corners and 2
    // triangles; a polygon below 3 corners adds nothing.
    if (n >= 3) {
        c += 3 * n - 6;
        t += n - 2;
    }
}

// ---------------------------------------------------------------------------------------------
// Builders

KrzMesh* KrzGeometryOps::BuildTriangleMesh(KrzMesh* source) noexcept
{
    // Works in two passes, because the number of triangles is known only after cutting. The first
    // pass cuts every polygon into cornerList and notes its count; the second appends the
    // triangles and carries materials, elements, masks and shape normals along. The source's
    // material element is changed meanwhile and restored at the end.
    if (!source || !mManager) return nullptr;
    BuildStart start;
    if (!StartBuild(*this, source, start)) return nullptr;
    KrzMesh* mesh = start.mesh;

    const int polygons = source->PolygonCount();
    const KrzVector4* points = source->ControlPoints();
    const int pointCount = source->ControlPointCount();
    const std::int32_t* sourceCorners = source->PolygonCornerIndices();
    const int sourceCornerCount = source->CornerCount();
    std::int64_t reserve = 0;
    for (int p = 0; p < polygons; ++p) {
        const int n = source->PolygonSize(p);
        // A polygon of n corners gives at most n - 2 triangles, so a quad reserves 6 corners and a
        // pentagon 9. The sum is kept in 64 bits.
        if (n >= 3 && n <= kMaxCutCorners) reserve += 3 * std::int64_t(n) - 6;
    }
    KrzArray<std::int32_t> cornerList;
    KrzArray<std::int32_t> triangleCounts;
    if (reserve > 0) cornerList.Reserve(int(std::min<std::int64_t>(reserve, INT32_MAX)));
    if (polygons > 0) triangleCounts.Resize(polygons);
    {
        KrzProjectedPolygonCutter cutter;
        // If triangleCounts could not be sized, the loop does not run and the mesh ends up without
        // triangles.
        for (int p = 0; p < polygons && triangleCounts.GetCount() == polygons; ++p) {
            const int n = source->PolygonSize(p);
            const int s = source->PolygonFirstCorner(p);
            int k = 0;
            // The corner range is tested in 64 bits, so a bad first corner can neither overflow
            // the sum nor lead outside the corner list.
            if (n >= 3 && n <= kMaxCutCorners && s >= 0 && std::int64_t(s) + n <= sourceCornerCount) {
                const int before = cornerList.GetCount();
                k = cutter.Cut(sourceCorners + s, n, points, pointCount, cornerList);
                // The second pass finds its corners by adding up the counts, so the list must have
                // grown by exactly 3 * k. Anything else is cut off again.
                if (k < 0 || cornerList.GetCount() != before + 3 * k) {
                    // Memory ran short: the polygon contributes nothing.
                    if (cornerList.GetCount() > before) cornerList.RemoveRange(before, cornerList.GetCount() - before);
                    k = 0;
                }
            }
            triangleCounts[p] = k;
        }
    }
    const int total = cornerList.GetCount();

    // The copied polygons go, while the copied control points stay valid for the new corner
    // indices.
    mesh->ClearPolygons();
    ResizeElementsForTriangles(mesh, total, total / 3, true);
    mesh->CollectShapeNormalElements(start.shapeElements, start.temporaries, total);

    // Running positions in the new mesh. A quad starts at corner 0, triangle 0; a pentagon after
    // it at corner 6, triangle 2; the end is corner 15, triangle 5.
    int c = 0, t = 0;
    for (int p = 0; p < polygons && p < triangleCounts.GetCount(); ++p) {
        const int k = triangleCounts[p];
        const int m = start.MaterialOf(p);
        for (int j = 0; j < k; ++j) {
            mesh->OpenPolygon(m, -1, -1, false);
            for (int i = 0; i < 3; ++i) mesh->AppendPolygonCorner(cornerList[c + 3 * j + i]);
            mesh->ClosePolygon();
        }
        if (k > 0) {
            const std::int32_t* triangles = cornerList.GetAddressAt(c);
            CarryPolygonElements(mesh, source, p, triangles, c, t, k);
            start.WriteMasks(p, t, k);
            const int n = source->PolygonSize(p);
            const int s = source->PolygonFirstCorner(p);
            // The target shapes' normals follow the same cut, read from the shape and written into
            // its temporary.
            for (int i = 0; i < start.shapeElements.GetCount() && i < start.temporaries.GetCount(); ++i) {
                if (start.shapeElements[i] && start.temporaries[i])
                    start.temporaries[i]->CarryValues(*start.shapeElements[i], n, s, p, triangles, sourceCorners,
                                                      sourceCornerCount, c, t, k);
            }
        }
        c += 3 * k;
        t += k;
    }
    // Has to wait for the last polygon, since the loop reads the shapes' old normals.
    FinishShapeNormals(start);
    // Edges are made only if the source had some or the smoothing conversion added them.
    // FollowEdges needs the new edges in place.
    if (source->EdgeCount() > 0 || start.edgesBuiltForSmoothing) {
        mesh->BuildEdgeArray();
        FollowEdges(mesh, source);
    }
    // The switch was made on the caller's mesh, so it is undone there and not on the result.
    if (start.switched) RestoreDirectMaterialElement(source);
    return mesh;
}

KrzMesh* KrzGeometryOps::BuildTriangleMeshFast(KrzMesh* source) noexcept
{
    // Cuts each polygon in a fixed strip order that depends on its corner count alone, never on
    // the positions of its points. The number of triangles is thus known beforehand, and one pass
    // writes everything. Source edges keep their numbers where the corner map can be made.
    if (!source || !mManager) return nullptr;
    BuildStart start;
    if (!StartBuild(*this, source, start)) return nullptr;
    KrzMesh* mesh = start.mesh;

    const int polygons = source->PolygonCount();
    const std::int32_t* sourceCorners = source->PolygonCornerIndices();
    const int sourceCornerCount = source->CornerCount();
    std::int64_t corners = 0, triangles = 0;
    for (int p = 0; p < polygons; ++p) {
        const int n = source->PolygonSize(p);
        const int s = source->PolygonFirstCorner(p);
        // The same test stands in the loop below. If the two differed, the sizes set here would
        // not match the triangles written there.
        if (n < 3 || n > kMaxCutCorners || s < 0 || std::int64_t(s) + n > sourceCornerCount) continue;
        corners += 3 * std::int64_t(n) - 6;
        triangles += n - 2;
    }
    if (corners > INT32_MAX) corners = INT32_MAX;
    mesh->ClearPolygons();
    ResizeElementsForTriangles(mesh, int(corners), int(triangles), true);

    const int sourceEdges = source->EdgeCount();
    const bool carryEdges = sourceEdges > 0;
    // For each source corner, the corner of the new mesh that takes its place.
    KrzArray<std::int32_t> cornerMap;
    // Corners of the new mesh whose sides were created by the cut; they become additional edges.
    KrzArray<std::int32_t> innerSides;
    if (carryEdges && sourceCornerCount > 0) cornerMap.Resize(sourceCornerCount);
    mesh->CollectShapeNormalElements(start.shapeElements, start.temporaries, int(corners));

    std::int32_t fixed[512];
    KrzArray<std::int32_t> large;
    int c = 0, t = 0;
    for (int p = 0; p < polygons; ++p) {
        const int n = source->PolygonSize(p);
        const int s = source->PolygonFirstCorner(p);
        if (n < 3 || n > kMaxCutCorners || s < 0 || std::int64_t(s) + n > sourceCornerCount) continue;
        const int m = start.MaterialOf(p);
        // The polygon's first corner in the new mesh, so it must be read before any triangle is
        // appended.
        const int r = mesh->CornerCount();
        std::int32_t* strip = fixed;
        const int entries = 3 * (n - 2);
        // The fixed buffer serves polygons of up to 172 corners, which need 3 * 170 = 510 entries.
        // One with 173 needs 513 and uses the array.
        if (entries > 512) {
            if (!large.Resize(entries)) continue;
            strip = large.GetAddressAt(0);
        }
        KrzStripTriangleOrder(strip, n);
        for (int k = 0; k < n - 2; ++k) {
            mesh->OpenPolygon(m, -1, -1, false);
            // The strip holds corner numbers within the polygon, so s has to be added to reach the
            // source's list.
            for (int i = 0; i < 3; ++i) mesh->AppendPolygonCorner(sourceCorners[s + strip[3 * k + i]]);
            mesh->ClosePolygon();
        }
        if (carryEdges && cornerMap.GetCount() == sourceCornerCount) {
            // A triangle keeps its corner order, so its map is a plain shift.
            if (n == 3) {
                for (int i = 0; i < 3; ++i) cornerMap[s + i] = r + i;
            } else {
                KrzStripCornerMap(strip, n, r, cornerMap.GetAddressAt(s));
                // Cutting n corners into n - 2 triangles makes n - 3 inner sides: one for a quad,
                // two for a pentagon.
                const int before = innerSides.GetCount();
                if (innerSides.Resize(before + n - 3))
                    KrzStripInnerSides(strip, n, r, innerSides.GetAddressAt(before));
            }
        }
        // Saved because the next call advances c and t, while the masks and shape normals below
        // still need the polygon's start.
        const int firstCorner = c, firstTriangle = t;
        CarryPolygonElementsFast(mesh, source, p, strip, c, t);
        start.WriteMasks(p, firstTriangle, n - 2);
        for (int i = 0; i < start.shapeElements.GetCount() && i < start.temporaries.GetCount(); ++i) {
            if (start.shapeElements[i] && start.temporaries[i])
                start.temporaries[i]->CarryValuesFast(*start.shapeElements[i], n, s, p, strip, firstCorner,
                                                      firstTriangle);
        }
        if (large.GetCount() > 0) large.Free();
    }
    FinishShapeNormals(start);
    // The count test is false if the map could not be allocated; the edges are then rebuilt in the
    // other branch.
    if (carryEdges && cornerMap.GetCount() == sourceCornerCount) {
        KrzArray<std::int32_t> edges;
        if (edges.Resize(sourceEdges + innerSides.GetCount())) {
            for (int e = 0; e < sourceEdges; ++e) {
                const int v = source->EdgeCorner(e);
                edges[e] = v >= 0 && v < sourceCornerCount ? cornerMap[v] : v;
            }
            // Inner sides go behind the source edges, so every source edge keeps its number in the
            // new mesh.
            for (int i = 0; i < innerSides.GetCount(); ++i) edges[sourceEdges + i] = innerSides[i];
            mesh->SetEdgeCorners(edges);
        }
        FollowEdges(mesh, source);
    } else if (carryEdges || start.edgesBuiltForSmoothing) {
        // The copied edges describe the old polygons.
        mesh->BuildEdgeArray();
        FollowEdges(mesh, source);
    }
    if (start.switched) RestoreDirectMaterialElement(source);
    return mesh;
}

// ---------------------------------------------------------------------------------------------
// Blend shapes across a replacement

void KrzGeometryOps::RemoveBlendShapes(KrzGeometry* geometry, bool destroyUnusedCurves) noexcept
{
    // Takes each blend shape apart from the curves upward: curves, curve nodes, channels, then the
    // blend shape. Target shapes are not destroyed here. Each loop reads index 0 again and relies
    // on the removal to move the next item up.
    if (!geometry) return;
    const KrzObjectFilter curveNodes = KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
    while (auto* blendShape = static_cast<KrzBlendShape*>(geometry->DeformerAt(0, KrzDeformer::TypeBlendShape))) {
        while (KrzBlendShapeChannel* channel = blendShape->ChannelAt(0)) {
            KrzProperty percent = DeformPercentOf(channel);
            while (auto* node = static_cast<KrzAnimCurveNode*>(percent.GetSourceObject(curveNodes, 0))) {
                for (int i = 0; i < node->GetChannelsCount(); ++i) {
                    while (KrzAnimCurve* curve = node->GetCurve(i, 0)) {
                        // Without this exit, a curve that cannot be disconnected would come back
                        // as curve 0 forever.
                        if (!node->DisconnectFromChannel(curve, i)) break;
                        // Tested after the disconnect, so this node no longer counts. A curve with
                        // a source or with two or more destinations left is kept.
                        if (destroyUnusedCurves && curve->GetRootProperty().GetSourceObjectCountAny() == 0 &&
                            curve->GetRootProperty().GetDestinationObjectCountAny() <= 1)
                            curve->Destroy();
                    }
                }
                node->Destroy();
            }
            channel->Destroy();
        }
        blendShape->Destroy();
    }
}

// Transfers the channel animation for each layer of each stack, matching blend shapes and channels
// by position. It must run while the old geometry still has its curves, so before
// RemoveBlendShapes.
void KrzGeometryOps::CopyBlendShapeAnimation(KrzScene* scene, KrzGeometry* from, KrzGeometry* to) noexcept
{
    if (!scene || !from || !to || from == to) return;
    const int blendShapes = from->DeformerCount(KrzDeformer::TypeBlendShape);
    if (blendShapes == 0) return;
    for (int i = 0; i < scene->GetSrcObjectCount(KrzAnimStack::ClassId); ++i) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, i));
        for (int l = 0; stack && l < stack->GetSrcObjectCount(KrzAnimLayer::ClassId); ++l) {
            auto* layer = static_cast<KrzAnimLayer*>(stack->GetSrcObject(KrzAnimLayer::ClassId, l));
            for (int j = 0; layer && j < blendShapes; ++j) {
                auto* oldShape = static_cast<KrzBlendShape*>(from->DeformerAt(j, KrzDeformer::TypeBlendShape));
                if (!oldShape || !oldShape->IsA(KrzBlendShape::ClassId)) continue;
                for (int k = 0; k < oldShape->ChannelCount(); ++k) {
                    // The new geometry's blend shape and channel are made when missing.
                    KrzBlendShapeChannel* newChannel = EnsureShapeChannel(to, j, from, k);
                    if (!newChannel) continue;
                    // The last argument keeps the old side from gaining a curve and lets the new
                    // side create the one it needs.
                    if (KrzAnimCurve* curve = from->ShapeChannelCurve(j, k, layer, false)) {
                        if (KrzAnimCurve* copy = to->ShapeChannelCurve(j, k, layer, true)) copy->CopyFrom(*curve, true);
                    } else if (KrzBlendShapeChannel* oldChannel = oldShape->ChannelAt(k)) {
                        // A channel without a curve in this layer hands over its plain percentage
                        // instead.
                        newChannel->SetDeformPercent(oldChannel->GetDeformPercent());
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The service's entry points

KrzNodeAttribute* KrzGeometryOps::TriangulateAttribute(KrzNodeAttribute* attribute, bool replace, bool fast) noexcept
{
    // Three outcomes: null is a failure, the attribute itself means there was nothing to do, and
    // any other result is the new geometry. With replace the old attribute is destroyed on
    // success, so the caller's pointer to it is no longer valid.
    if (!attribute) return nullptr;
    KrzGeometry* created = nullptr;
    switch (attribute->GetAttributeType()) {
    case KrzNodeAttributeKind::Mesh: {
        KrzMesh* mesh = KrzCastToMesh(attribute);
        // Kinds that are not handled and meshes already made of triangles return before any node
        // is touched.
        if (!mesh) return attribute;
        if (mesh->IsTriangleMesh()) return attribute;
        // Corners outside the control points are invalid polygons too: no -1 reaches a triangle.
        if (mesh->HasInvalidPolygons() || mesh->ControlPointCount() <= 0) return nullptr;
        KrzMesh* triangles = fast ? BuildTriangleMeshFast(mesh) : BuildTriangleMesh(mesh);
        if (triangles) triangles->SetSourceTopology(*mesh);
        created = triangles;
        break;
    }
    case KrzNodeAttributeKind::Nurbs:
        created = TessellateNurbs(AsNurbs(attribute));
        break;
    case KrzNodeAttributeKind::Patch:
        created = TessellatePatch(AsPatch(attribute));
        break;
    case KrzNodeAttributeKind::NurbsSurface: {
        // Goes by way of a temporary NURBS. If that conversion fails, null runs through the next
        // two calls and ends in the null return below.
        KrzNurbs* nurbs = ConvertNurbsSurfaceToNurbs(AsNurbsSurface(attribute));
        created = TessellateNurbs(nurbs);
        // The intermediate surface is attached to nothing and of no further use.
        DestroyTemporary(nurbs);
        break;
    }
    default:
        return attribute;
    }
    // Null for an attribute that is no geometry; the blend-shape calls below accept that.
    auto* oldGeometry = attribute->IsA(KrzGeometry::ClassId) ? static_cast<KrzGeometry*>(attribute) : nullptr;
    // Done before the replacement, as RemoveBlendShapes destroys the curves read here.
    if (created && attribute->GetScene()) CopyBlendShapeAnimation(attribute->GetScene(), oldGeometry, created);
    if (!created) return nullptr;

    // Gathered first because removing the attribute changes its node list.
    KrzArray<KrzNode*> nodes;
    const int nodeCount = attribute->GetNodeCount();
    for (int i = 0; i < nodeCount; ++i) {
        if (KrzNode* node = attribute->GetNode(i)) nodes.Add(node);
    }
    for (KrzNode* node : nodes) {
        // Without replace the old attribute stays on the node beside the new one.
        if (replace) node->RemoveNodeAttribute(attribute);
        node->AddNodeAttribute(created);
        // The new geometry was added last, so the last index makes it the default.
        node->SetDefaultNodeAttributeIndex(node->GetNodeAttributeCount() - 1);
    }
    if (replace) {
        RemoveBlendShapes(oldGeometry, true);
        attribute->Destroy();
    }
    return created;
}

// Triangulates the attributes connected to the object. One failure makes the result false but does
// not stop the others.
bool KrzGeometryOps::TriangulateAll(KrzObject* object, bool replace, bool fast) noexcept
{
    if (!object) return false;
    // The list is taken beforehand, since triangulating adds and destroys attributes on the object
    // being read.
    KrzArray<KrzNodeAttribute*> attributes;
    KrzArray<std::int32_t> destinations;
    const int count = object->GetSrcObjectCount(KrzNodeAttribute::ClassId);
    for (int i = 0; i < count; ++i) {
        auto* attribute = static_cast<KrzNodeAttribute*>(object->GetSrcObject(KrzNodeAttribute::ClassId, i));
        if (!attribute) continue;
        attributes.Add(attribute);
        // The number of destinations at the start, compared below to see whether the attribute has
        // lost any since.
        destinations.Add(attribute->GetRootProperty().GetDestinationObjectCountAny());
    }
    // Each call destroys at most the attribute it was given (and deformers, never another
    // attribute), so the gathered pointers stay valid.
    bool result = true;
    for (int i = 0; i < attributes.GetCount(); ++i) {
        KrzNodeAttribute* attribute = attributes[i];
        if (!attribute) continue;
        KrzNodeAttribute* done = TriangulateAttribute(attribute, replace, fast);
        if (!done) {
            result = false;
            continue;
        }
        // The equality also shows that the attribute still exists, because a replaced one has been
        // destroyed by now.
        if (replace && done == attribute) {
            const KrzProperty root = attribute->GetRootProperty();
            const int now = root.GetDestinationObjectCountAny();
            // Destroys an attribute without sources that has at most one destination left and had
            // more before: from 2 down to 1 it goes, while from 1 to 1 it stays.
            if (root.GetSourceObjectCountAny() == 0 && now <= 1 && now < destinations[i]) attribute->Destroy();
        }
    }
    return result;
}

// Cleans the meshes of the whole node tree and lists the nodes whose mesh lost polygons. The
// return value is the root's child count, not the number of polygons or nodes changed.
int KrzGeometryOps::RemoveInvalidPolygons(KrzScene* scene, KrzArray<KrzNode*>* nodes) noexcept
{
    if (nodes) nodes->Free();
    KrzNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root) return 0;
    KrzArray<KrzNode*> pending;
    pending.Add(root);
    // Depth first in child order, without recursion.
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        const int children = node->GetChildCount(false);
        // Pushed in reverse because the last entry is taken first: children A, B, C go on as C, B,
        // A and come off as A, B, C.
        for (int i = children - 1; i >= 0; --i) {
            if (KrzNode* child = node->GetChild(i)) pending.Add(child);
        }
        KrzMesh* mesh = node->GetMesh();
        if (!mesh || mesh->RemoveInvalidPolygons() <= 0) continue;
        bool empty = mesh->PolygonCount() == 0;
        // One remaining polygon with fewer than 3 corners is enough to count the mesh as empty.
        for (int p = 0; p < mesh->PolygonCount() && !empty; ++p) empty = mesh->PolygonSize(p) < 3;
        // The mesh is destroyed, but its node is still listed below.
        if (empty) mesh->Destroy();
        if (nodes) nodes->Add(node);
    }
    return root->GetChildCount(false);
}

} // namespace krzsdk

// ---------------------------------------------------------------------------------------------
// Triangulations held until a write is known good

namespace krzsdk {

// Triangulates without destroying the old attribute and records what Commit or Revert will need.
// Null and the attribute itself mean the same as in TriangulateAttribute, and in both cases no
// record is kept.
KrzNodeAttribute* KrzHeldTriangulations::Triangulate(KrzNodeAttribute* attribute, bool fast) noexcept
{
    if (!attribute) return nullptr;
    // The holders and their defaults as they were, before the new mesh joins them. What cannot
    // be recorded is not triangulated: nothing is destroyed that could not be put back.
    const int firstHolder = mHolders.GetCount();
    const int nodeCount = attribute->GetNodeCount();
    for (int i = 0; i < nodeCount; ++i) {
        KrzNode* node = attribute->GetNode(i);
        // The default index is stored because TriangulateAttribute makes the new mesh the default
        // on each node.
        if (node && mHolders.Add(Holder{node, node->GetDefaultNodeAttributeIndex()}) < 0) {
            mHolders.Resize(firstHolder);
            return nullptr;
        }
    }
    KrzNodeAttribute* result = mOperations.TriangulateAttribute(attribute, false, fast);
    if (!result || result == attribute) {
        mHolders.Resize(firstHolder);
        return result;
    }
    // The entry names its stretch of mHolders by start and length, so holders may only be added or
    // dropped at the end.
    const Held entry{attribute, static_cast<KrzGeometry*>(result), firstHolder, mHolders.GetCount() - firstHolder};
    if (mHeld.Add(entry) < 0) {
        // Undo reads the holder records, so they can be dropped only after it.
        Undo(entry);
        mHolders.Resize(firstHolder);
        return nullptr;
    }
    return result;
}

void KrzHeldTriangulations::Replace(const Held& held) noexcept
{
    // What replace does at once: the old attribute leaves its nodes (the new mesh stays their
    // default) and is destroyed with its blend shapes.
    for (int i = 0; i < held.holderCount; ++i) {
        KrzNode* node = mHolders[held.firstHolder + i].node;
        // A node that has let go of the old attribute in the meantime is left as it is.
        if (node->GetNodeAttributeIndex(held.old) < 0) continue;
        node->RemoveNodeAttribute(held.old);
        // Looked up after the removal, which can shift the positions of the attributes behind it.
        const int index = node->GetNodeAttributeIndex(held.created);
        if (index >= 0) node->SetDefaultNodeAttributeIndex(index);
    }
    auto* oldGeometry = held.old->IsA(KrzGeometry::ClassId) ? static_cast<KrzGeometry*>(held.old) : nullptr;
    KrzGeometryOps::RemoveBlendShapes(oldGeometry, true);
    held.old->Destroy();
}

// Makes the held triangulations final. The old attributes are destroyed, and with the lists
// emptied a later Revert finds nothing to undo.
void KrzHeldTriangulations::Commit() noexcept
{
    for (const Held& held : mHeld) Replace(held);
    mHeld.Free();
    mHolders.Free();
}

// Takes the new mesh off its nodes, restores their former defaults and destroys the mesh. The old
// attribute never left the nodes, so it needs no repair.
void KrzHeldTriangulations::Undo(const Held& held) noexcept
{
    for (int i = 0; i < held.holderCount; ++i) {
        const Holder& holder = mHolders[held.firstHolder + i];
        if (holder.node->GetNodeAttributeIndex(held.created) >= 0) holder.node->RemoveNodeAttribute(held.created);
        // Restored after the removal, when the attribute list is again the one the index was
        // recorded for.
        if (holder.node->GetDefaultNodeAttributeIndex() != holder.defaultIndex)
            holder.node->SetDefaultNodeAttributeIndex(holder.defaultIndex);
    }
    // The new mesh's blend-shape curves are copies: they go with it.
    KrzGeometryOps::RemoveBlendShapes(held.created, true);
    KrzGeometryOps::DestroyTemporary(held.created);
}

void KrzHeldTriangulations::Revert() noexcept
{
    // Newest first, as each record holds the default left by the one before. If a node with two
    // attributes and default 0 has both triangulated, the records are 0 and then 2. Going
    // backwards restores 2 and finally 0, while going forwards would end at 2, where no attribute
    // is left.
    for (int h = mHeld.GetCount() - 1; h >= 0; --h) Undo(mHeld[h]);
    mHeld.Free();
    mHolders.Free();
}

} // namespace krzsdk
