// Combining the meshes of several nodes into one new node and mesh in world space: control points,
// polygons, edges, skins, materials and the layer elements of each kind.
#include "geometry/ops/KrzGeometryOps.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometrySupport.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

using Meshes = KrzArray<KrzMesh*>;

// The first element of a kind over the layers (kinds 1-13).
KrzLayerElement* FirstElement(KrzMesh* mesh, int kind) noexcept
{
    KrzLayer* layer = mesh->LayerWithKind(0, kind);
    return layer ? layer->GetElement(kind) : nullptr;
}

// The first UV element over the layers and channels.
KrzLayerElementUV* FirstUV(KrzMesh* mesh) noexcept
{
    // Layer order outranks channel order: a later channel on the first layer is preferred to the
    // first channel on the second.
    for (int i = 0; i < mesh->LayerCount(); ++i) {
        KrzLayer* layer = mesh->LayerAt(i);
        for (int channel = KrzTextureChannelFirst; layer && channel <= KrzTextureChannelLast; ++channel) {
            if (KrzLayerElementUV* uv = layer->GetUVElement(channel)) return uv;
        }
    }
    return nullptr;
}

// Turns entry j of an element into a position in its direct array. With an index array {2, 0},
// entry 0 gives 2; in Direct mode, or without an index array, it gives 0.
int EntryIndex(const KrzLayerElement* element, int j) noexcept
{
    if (element->GetReferenceMode() == KrzReferenceMode::Direct || !element->GetIndexArray()) return j;
    return element->GetIndexArray()->GetAt(j);
}

bool Accepted(KrzMappingMode mode, std::initializer_list<KrzMappingMode> accepted) noexcept
{
    for (KrzMappingMode m : accepted) {
        if (m == mode) return true;
    }
    return false;
}

// The shared mapping of the sources' first elements of the kind, all present and accepted; None
// otherwise.
KrzMappingMode CommonMapping(const Meshes& meshes, int kind, std::initializer_list<KrzMappingMode> accepted) noexcept
{
    // None doubles as the refusal, which works because the accepted lists passed in here do not
    // contain it. An empty mesh list gives None too.
    KrzMappingMode common = KrzMappingMode::None;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const KrzLayerElement* element = FirstElement(meshes[i], kind);
        // One source without the element drops the kind for the whole result: its entries would be
        // missing from the middle of the joined array and shift the later sources' values.
        if (!element || !Accepted(element->GetMappingMode(), accepted)) return KrzMappingMode::None;
        if (i == 0) common = element->GetMappingMode();
        if (element->GetMappingMode() != common) return KrzMappingMode::None;
    }
    return common;
}

// Creates an element on the first layer, appending that layer when the mesh has none; null when
// either step fails. With uv set, kind is a texture channel rather than an element kind.
KrzLayerElement* CreateOnLayer0(KrzMesh* mesh, int kind, KrzMappingMode mapping, KrzReferenceMode reference,
                                bool uv = false) noexcept
{
    if (mesh->LayerCount() == 0 && mesh->AppendLayer() < 0) return nullptr;
    KrzLayer* layer = mesh->LayerAt(0);
    KrzLayerElement* element = layer ? layer->CreateElement(kind, uv) : nullptr;
    if (!element) return nullptr;
    element->SetMappingMode(mapping);
    element->SetReferenceMode(reference);
    return element;
}

// The direction part of a row-vector transform: no translation, w kept.
KrzVector4 Direction(const KrzMatrix& m, const KrzVector4& v) noexcept
{
    // Row 3, where a row-vector matrix keeps its translation, is not read. The result is not
    // renormalised, so a scale of 2 turns (1, 0, 0) into (2, 0, 0).
    const KrzVector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2);
    return {v.x * r0.x + v.y * r1.x + v.z * r2.x, v.x * r0.y + v.y * r1.y + v.z * r2.y,
            v.x * r0.z + v.y * r1.z + v.z * r2.z, v.w};
}

// Normals have to stay perpendicular to the surface under uneven scaling. With x scaled by 2, the
// surface direction (1, -1, 0) becomes (2, -1, 0); the normal (1, 1, 0) has to become (0.5, 1, 0),
// whose dot product with it is 0, while the plain matrix would give (2, 1, 0) and a product of 3.
enum class VectorRule { Normal, Forward };

// Joins one vector kind by appending each source's entries in mesh order, the order in which
// CombineMeshes appends points and polygons, so entry n of the result belongs to point, corner or
// polygon n. Indexed sources are expanded to one value per entry, because the new element is
// Direct.
void CombineVectors(const Meshes& meshes, KrzMesh* mesh, int kind,
                    std::initializer_list<KrzMappingMode> accepted, VectorRule rule) noexcept
{
    const KrzMappingMode mapping = CommonMapping(meshes, kind, accepted);
    if (mapping == KrzMappingMode::None) return;
    auto* made = static_cast<KrzLayerElementTemplate<KrzVector4>*>(CreateOnLayer0(mesh, kind, mapping, KrzReferenceMode::Direct));
    if (!made || !made->GetDirectArray()) return;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const auto* element = static_cast<const KrzLayerElementTemplate<KrzVector4>*>(FirstElement(meshes[i], kind));
        KrzMatrix m;
        KrzNodeGeometricGlobalTransform(meshes[i]->GetNode(0), m);
        // Normals by the inverse transpose, tangents and binormals by the matrix itself.
        const KrzMatrix used = rule == VectorRule::Normal ? m.Inverse().Transpose() : m;
        // The count comes from the mesh and the mapping, not from the array's length, and a source
        // without a direct array adds zero vectors, so the sources after it stay aligned.
        const int count = KrzMappedEntryCount(meshes[i], mapping);
        for (int j = 0; j < count; ++j) {
            const KrzVector4 v = element->GetDirectArray() ? element->GetDirectArray()->GetAt(EntryIndex(element, j))
                                                           : KrzVector4(0, 0, 0, 0);
            made->GetDirectArray()->Add(Direction(used, v));
        }
    }
}

// Same path as CombineVectors without a transform. Values are copied unchanged, so a number used
// by two sources stays the same number in the result; a missing direct array gives zeros.
void CombineIntegers(const Meshes& meshes, KrzMesh* mesh, int kind, std::initializer_list<KrzMappingMode> accepted) noexcept
{
    const KrzMappingMode mapping = CommonMapping(meshes, kind, accepted);
    if (mapping == KrzMappingMode::None) return;
    auto* made = static_cast<KrzLayerElementTemplate<std::int32_t>*>(CreateOnLayer0(mesh, kind, mapping, KrzReferenceMode::Direct));
    if (!made || !made->GetDirectArray()) return;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const auto* element = static_cast<const KrzLayerElementTemplate<std::int32_t>*>(FirstElement(meshes[i], kind));
        const int count = KrzMappedEntryCount(meshes[i], mapping);
        for (int j = 0; j < count; ++j)
            made->GetDirectArray()->Add(element->GetDirectArray() ? element->GetDirectArray()->GetAt(EntryIndex(element, j)) : 0);
    }
}

// Kinds with a default for sources without them: the sources that have the element share its
// mapping; a used mapping appends values or defaults per entry of each source.
template <typename T>
void CombineWithDefaults(const Meshes& meshes, KrzMesh* mesh, int kind, std::initializer_list<KrzMappingMode> used,
                         T fallback) noexcept
{
    // Sources without the element are passed over here and filled with the fallback later. Two
    // sources that disagree on the mapping end the work before an element is made.
    KrzMappingMode mapping = KrzMappingMode::None;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const KrzLayerElement* element = FirstElement(meshes[i], kind);
        if (!element) continue;
        if (mapping == KrzMappingMode::None) {
            mapping = element->GetMappingMode();
        } else if (element->GetMappingMode() != mapping) {
            return;
        }
    }
    if (mapping == KrzMappingMode::None) return;
    auto* made = static_cast<KrzLayerElementTemplate<T>*>(CreateOnLayer0(mesh, kind, mapping, KrzReferenceMode::Direct));
    // The element is created before its mapping is tested, so a mapping outside `used` leaves an
    // element that has the mapping but no values.
    if (!made || !made->GetDirectArray() || !Accepted(mapping, used)) return;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const auto* element = static_cast<const KrzLayerElementTemplate<T>*>(FirstElement(meshes[i], kind));
        const int count = KrzMappedEntryCount(meshes[i], mapping);
        for (int j = 0; j < count; ++j) {
            // If the first source has 2 polygons and no element, and the second has 3 with one
            // mapped by polygon, the result is two fallbacks followed by the second source's three
            // values.
            T value = fallback;
            if (element && element->GetDirectArray()) value = element->GetDirectArray()->GetAt(EntryIndex(element, j));
            made->GetDirectArray()->Add(value);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Steps

void KrzGeometryOps::AppendTransformedControlPoints(KrzNode* node, KrzMesh* mesh, int offset) noexcept
{
    // Writes into slots starting at offset rather than appending, so the mesh needs its points
    // made beforehand; CombineMeshes does that with InitControlPoints for the total of the
    // sources.
    KrzMesh* source = node ? node->GetMesh() : nullptr;
    if (!source || !mesh) return;
    KrzMatrix m;
    KrzNodeGeometricGlobalTransform(node, m);
    const KrzVector4* points = source->ControlPoints();
    for (int i = 0; points && i < source->ControlPointCount(); ++i) mesh->SetControlPointAt(m.TransformPoint(points[i]), offset + i);
}

// Copies polygons in order and corner for corner; the edge renumbering in CombineMeshes relies on
// this. Only the point numbers change: point 2 of a source whose points start at 8 becomes 10.
void KrzGeometryOps::AppendPolygons(const KrzMesh* source, KrzMesh* mesh, int offset) noexcept
{
    if (!source || !mesh) return;
    for (int p = 0; p < source->PolygonCount(); ++p) {
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int k = 0; k < source->PolygonSize(p); ++k) mesh->AppendPolygonCorner(source->PolygonCornerPoint(p, k) + offset);
        mesh->ClosePolygon();
    }
}

// Called once per source and adds to what earlier calls left on the mesh. Skins are matched by
// position, then clusters by linked node, so sources bound to the same bone share one cluster.
void KrzGeometryOps::CombineSkins(const KrzMesh* source, KrzMesh* mesh, int offset, KrzObject* container) noexcept
{
    if (!source || !mesh) return;
    // Every skin of the source joins the new skin of the same position.
    const int skins = source->DeformerCount(KrzDeformer::TypeSkin);
    for (int s = 0; s < skins; ++s) {
        KrzDeformer* deformer = source->DeformerAt(s, KrzDeformer::TypeSkin);
        if (!deformer || !deformer->IsA(KrzSkin::ClassId)) continue;
        auto* skin = static_cast<KrzSkin*>(deformer);
        // Found when an earlier source already had a skin at this position; otherwise the skin is
        // made now, in the container if there is one and in the manager if not.
        auto* target = static_cast<KrzSkin*>(mesh->DeformerAt(s, KrzDeformer::TypeSkin));
        if (!target) {
            target = container ? KrzSkin::Create(container, "") : KrzSkin::Create(GetManager(), "");
            if (!target) continue;
            mesh->AttachDeformer(target);
        }
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            KrzCluster* cluster = skin->GetCluster(c);
            if (!cluster) continue;
            KrzNode* link = cluster->GetLink();
            KrzCluster* same = nullptr;
            // A cluster without a link skips this search, so it gets a cluster of its own instead
            // of joining another unlinked one.
            for (int k = 0; link && k < target->GetClusterCount() && !same; ++k) {
                if (target->GetCluster(k) && target->GetCluster(k)->GetLink() == link) same = target->GetCluster(k);
            }
            const std::int32_t* indices = cluster->GetControlPointIndices();
            const double* weights = cluster->GetControlPointWeights();
            if (same) {
                // Only the influences are added; the cluster's matrices remain those of the source
                // that created it.
                for (int k = 0; indices && weights && k < cluster->GetControlPointIndicesCount(); ++k)
                    same->AddControlPointIndex(indices[k] + offset, weights[k]);
                continue;
            }
            KrzCluster* made = container ? KrzCluster::Create(container, "") : KrzCluster::Create(GetManager(), "");
            if (!made) continue;
            made->Copy(*cluster);
            made->SetLink(link);
            made->SetAssociateModel(cluster->GetAssociateModel());
            // The new mesh's points are already in world space, so the source mesh's transform no
            // longer applies and a default matrix takes its place.
            made->SetTransformMatrix(KrzMatrix());
            std::int32_t* own = made->GetControlPointIndices();
            // The copied indices still count from the source's first point: index 5 with offset
            // 100 becomes 105.
            for (int k = 0; own && k < made->GetControlPointIndicesCount(); ++k) own[k] += offset;
            // A cluster the skin does not take would be left without a place in the result, so it
            // is destroyed.
            if (!target->AddCluster(made)) made->Destroy();
        }
    }
}

void KrzGeometryOps::CombineMaterials(const KrzArray<KrzNode*>& nodes, KrzNode* node) noexcept
{
    if (!node) return;
    KrzArray<KrzSurfaceMaterial*> list;
    for (KrzNode* listed : nodes) {
        // One node without materials ends the step before the new mesh is touched, so the result
        // has neither a material element nor materials.
        if (!listed || listed->GetMaterialCount() == 0) return;
        // A material shared by several nodes gets a single position: nodes with {A, B} and {B, C}
        // give the list {A, B, C}.
        for (int m = 0; m < listed->GetMaterialCount(); ++m) list.AddIfAbsent(listed->GetMaterial(m));
    }
    KrzMesh* mesh = node->GetMesh();
    if (!mesh) return;
    KrzLayerElement* made = CreateOnLayer0(mesh, static_cast<int>(KrzLayerElementKind::Material), KrzMappingMode::ByPolygon,
                                           KrzReferenceMode::IndexToDirect);
    KrzLayerElementArrayInt* out = made ? made->GetIndexArray() : nullptr;
    if (!out) return;
    // Entry p has to mean polygon p, so the array must be empty before appending starts.
    out->Empty();
    KrzArray<std::int32_t> positions;
    for (KrzNode* listed : nodes) {
        positions.Free();
        // Translates a node's own material positions to list positions. For the node with {B, C}
        // above this is {1, 2}, so its polygons with material 0 are written as 1.
        for (int m = 0; m < listed->GetMaterialCount(); ++m) positions.Add(list.Find(listed->GetMaterial(m)));
        // Each node needs a mesh by now, since it is used without a test; CombineMeshes refuses
        // the nodes before this point if one has none.
        KrzMesh* source = listed->GetMesh();
        const KrzLayerElement* element = FirstElement(source, static_cast<int>(KrzLayerElementKind::Material));
        // One entry per polygon whatever the source holds: no material (-1) where it says none
        // or names a position outside its node's materials.
        auto mapped = [&positions](int index) { return index >= 0 && index < positions.GetCount() ? positions[index] : -1; };
        const int polygons = source->PolygonCount();
        for (int p = 0; p < polygons; ++p) {
            // Mappings other than ByPolygon and AllSame keep this -1. AllSame repeats entry 0 for
            // each polygon of the source.
            int index = -1;
            if (element && element->GetMappingMode() == KrzMappingMode::ByPolygon) {
                index = EntryIndex(element, p);
            } else if (element && element->GetMappingMode() == KrzMappingMode::AllSame) {
                index = EntryIndex(element, 0);
            }
            out->Add(mapped(index));
        }
    }
    // The indices written above are positions in the list, so the materials are added in list
    // order. They match only if the node had no materials before, as with the new node from
    // CombineMeshes.
    for (KrzSurfaceMaterial* material : list) node->AddMaterial(material);
}

void KrzGeometryOps::CombineNormalElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    CombineVectors(meshes, mesh, static_cast<int>(KrzLayerElementKind::Normal),
                   {KrzMappingMode::ByControlPoint, KrzMappingMode::ByPolygonVertex, KrzMappingMode::ByPolygon},
                   VectorRule::Normal);
}

void KrzGeometryOps::CombineTangentElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    // Unlike normals, tangents are not accepted by control point: sources mapped that way leave
    // the result without tangents.
    CombineVectors(meshes, mesh, static_cast<int>(KrzLayerElementKind::Tangent),
                   {KrzMappingMode::ByPolygonVertex, KrzMappingMode::ByPolygon}, VectorRule::Forward);
}

void KrzGeometryOps::CombineBinormalElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    CombineVectors(meshes, mesh, static_cast<int>(KrzLayerElementKind::Binormal),
                   {KrzMappingMode::ByPolygonVertex, KrzMappingMode::ByPolygon}, VectorRule::Forward);
}

void KrzGeometryOps::CombineSmoothingElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    // Values mapped by edge line up because CombineMeshes joins the edge lists in the same source
    // order.
    CombineIntegers(meshes, mesh, static_cast<int>(KrzLayerElementKind::Smoothing),
                    {KrzMappingMode::ByPolygon, KrzMappingMode::ByEdge});
}

void KrzGeometryOps::CombinePolygonGroupElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    CombineIntegers(meshes, mesh, static_cast<int>(KrzLayerElementKind::PolygonGroup),
                    {KrzMappingMode::ByPolygonVertex, KrzMappingMode::ByPolygon});
}

// Joins the first UV set of each source; further sets are not carried over. The direct values are
// concatenated and the indices shifted, so shared UVs stay shared instead of being expanded.
void KrzGeometryOps::CombineUVElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    KrzMappingMode mapping = KrzMappingMode::None;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const KrzLayerElementUV* uv = FirstUV(meshes[i]);
        // Both loops below depend on this check: the second pass uses each source's UV element and
        // index array without testing them again.
        if (!uv || uv->GetReferenceMode() != KrzReferenceMode::IndexToDirect ||
            (uv->GetMappingMode() != KrzMappingMode::ByControlPoint && uv->GetMappingMode() != KrzMappingMode::ByPolygonVertex))
            return;
        if (i == 0) mapping = uv->GetMappingMode();
        if (uv->GetMappingMode() != mapping) return;
    }
    if (mapping == KrzMappingMode::None) return;
    auto* made = static_cast<KrzLayerElementUV*>(
        CreateOnLayer0(mesh, KrzTextureChannelFirst, mapping, KrzReferenceMode::IndexToDirect, true));
    if (!made || !made->GetDirectArray() || !made->GetIndexArray()) return;
    made->SetName("MergedUVSet0");
    // Number of UV values added by earlier sources. After a source with 4 values, index 1 of the
    // next becomes 5. It must grow only after that source's indices are written.
    int before = 0;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const KrzLayerElementUV* uv = FirstUV(meshes[i]);
        const int values = uv->GetDirectArray() ? uv->GetDirectArray()->Count() : 0;
        for (int v = 0; v < values; ++v) made->GetDirectArray()->Add(uv->GetDirectArray()->GetAt(v));
        const int count = KrzMappedEntryCount(meshes[i], mapping);
        for (int j = 0; j < count; ++j) made->GetIndexArray()->Add(uv->GetIndexArray()->GetAt(j) + before);
        before += values;
    }
}

void KrzGeometryOps::CombineVertexColorElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    const int kind = static_cast<int>(KrzLayerElementKind::VertexColor);
    const KrzMappingMode mapping = CommonMapping(meshes, kind, {KrzMappingMode::ByControlPoint, KrzMappingMode::ByPolygonVertex});
    if (mapping == KrzMappingMode::None) return;
    auto* made = static_cast<KrzLayerElementVertexColor*>(CreateOnLayer0(mesh, kind, mapping, KrzReferenceMode::Direct));
    if (!made || !made->GetDirectArray()) return;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const auto* element = static_cast<const KrzLayerElementVertexColor*>(FirstElement(meshes[i], kind));
        const int count = KrzMappedEntryCount(meshes[i], mapping);
        for (int j = 0; j < count; ++j) {
            // A source whose colour element has no direct array adds default colours, one per
            // entry, to keep later sources aligned.
            made->GetDirectArray()->Add(element->GetDirectArray() ? element->GetDirectArray()->GetAt(EntryIndex(element, j))
                                                                  : KrzColor());
        }
    }
}

void KrzGeometryOps::CombineEdgeCreaseElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    // Sources without creases add 0.0 for each of their edges.
    CombineWithDefaults<double>(meshes, mesh, static_cast<int>(KrzLayerElementKind::EdgeCrease), {KrzMappingMode::ByEdge},
                                0.0);
}

void KrzGeometryOps::CombineHoleElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    CombineWithDefaults<bool>(meshes, mesh, static_cast<int>(KrzLayerElementKind::Hole), {KrzMappingMode::ByPolygon},
                              false);
}

void KrzGeometryOps::CombineVisibilityElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    // The fallback is true here, unlike for holes: a source without visibility data counts as
    // visible.
    CombineWithDefaults<bool>(meshes, mesh, static_cast<int>(KrzLayerElementKind::Visibility),
                              {KrzMappingMode::ByPolygonVertex, KrzMappingMode::ByPolygon, KrzMappingMode::ByEdge}, true);
}

void KrzGeometryOps::CombineUserDataElements(const Meshes& meshes, KrzMesh* mesh) noexcept
{
    // The fields are combined where every source that has user data has the first one's layout.
    const KrzLayerElementUserData* model = nullptr;
    // The first element found becomes the model for the layout. A later one that differs in
    // mapping, field count or a field's type ends the step with nothing made; sources without user
    // data do not count against it.
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const KrzLayer* layer = meshes[i]->LayerWithKind(0, static_cast<int>(KrzLayerElementKind::UserData));
        const KrzLayerElementUserData* element = layer ? layer->GetUserDataElement() : nullptr;
        if (!element) continue;
        if (!model) {
            model = element;
            continue;
        }
        if (element->GetMappingMode() != model->GetMappingMode() || element->GetFieldCount() != model->GetFieldCount())
            return;
        for (int f = 0; f < model->GetFieldCount(); ++f) {
            if (!(element->GetFieldType(f) == model->GetFieldType(f))) return;
        }
    }
    if (!model) return;
    const KrzMappingMode mapping = model->GetMappingMode();
    if (mesh->LayerCount() == 0 && mesh->AppendLayer() < 0) return;
    // The clone brings the model's field layout. Its arrays are then emptied, so the values
    // appended below start at entry 0, including those of the model's own source.
    KrzLayerElementUserData* made = KrzLayerElementUserData::Clone(mesh, *model);
    if (!made) return;
    made->SetMappingMode(mapping);
    made->SetReferenceMode(KrzReferenceMode::Direct);
    made->SetName(model->GetName());
    made->ResizeAllFieldArrays(0);
    mesh->LayerAt(0)->SetUserDataElement(made);
    // For other mappings the element stays on the layer with its fields but without values.
    if (!Accepted(mapping, {KrzMappingMode::ByPolygonVertex, KrzMappingMode::ByPolygon, KrzMappingMode::ByEdge})) return;
    for (int i = 0; i < meshes.GetCount(); ++i) {
        const KrzLayer* layer = meshes[i]->LayerWithKind(0, static_cast<int>(KrzLayerElementKind::UserData));
        const KrzLayerElementUserData* element = layer ? layer->GetUserDataElement() : nullptr;
        const int count = KrzMappedEntryCount(meshes[i], mapping);
        for (int f = 0; f < made->GetFieldCount(); ++f) {
            KrzLayerElementArray* to = made->GetFieldArray(f);
            const KrzLayerElementArray* from = element ? element->GetFieldArray(f) : nullptr;
            if (!to) continue;
            // Field values pass through as raw bytes, which works because the field types were
            // found equal above. Eight aligned bytes hold a double, the widest of the usual scalar
            // types.
            alignas(8) unsigned char value[8];
            for (int j = 0; j < count; ++j) {
                // Cleared for each entry, so a source without the field adds zero values rather
                // than what the previous entry left behind.
                std::memset(value, 0, sizeof(value));
                if (from && from->GetElementSize() <= int(sizeof(value))) from->CopyOut(EntryIndex(element, j), value);
                to->Append(value);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Combining

KrzNode* KrzGeometryOps::CombineMeshes(const KrzArray<KrzNode*>& nodes, const char* name, KrzObject* container) noexcept
{
    // Checks the sources, makes the node and mesh, appends points, polygons, edges and skins
    // source by source, then joins the materials and layer elements. Null means nothing was kept
    // for the caller: no nodes, no manager, a node without a mesh, too many points or a failed
    // node creation.
    if (nodes.GetCount() == 0 || !mManager) return nullptr;
    // Every node is checked before anything is made.
    Meshes meshes;
    // Summed in 64 bits so the limit can be tested before the cast to int: two meshes of 1.5
    // billion points each make 3 billion, above the limit of 2147483647.
    std::int64_t total = 0;
    for (KrzNode* node : nodes) {
        KrzMesh* mesh = node ? node->GetMesh() : nullptr;
        if (!mesh || meshes.Add(mesh) < 0) return nullptr;
        total += mesh->ControlPointCount();
    }
    if (total > INT32_MAX) return nullptr;
    KrzNode* node = container ? KrzNode::Create(container, name ? name : "") : KrzNode::Create(mManager, name ? name : "");
    if (!node) return nullptr;
    KrzMesh* mesh = container ? KrzMesh::Create(container, "") : KrzMesh::Create(mManager, "");
    // The node exists by now, so a failed mesh creation returns it without a mesh; callers have to
    // check for that.
    if (!mesh) return node;
    node->AddNodeAttribute(mesh);
    mesh->InitControlPoints(int(total));

    int offset = 0;
    KrzArray<std::int32_t> edges;
    for (int i = 0; i < nodes.GetCount(); ++i) {
        KrzMesh* source = meshes[i];
        // Must be read before AppendPolygons, which raises the corner count. After a cube with 24
        // corners, edge corner 3 of the next source becomes 27.
        const int cornerOffset = mesh->CornerCount();
        AppendTransformedControlPoints(nodes[i], mesh, offset);
        AppendPolygons(source, mesh, offset);
        // The polygons come over corner for corner, so each edge's corner moves by the corners
        // before it.
        for (int e = 0; e < source->EdgeCount(); ++e) {
            const int corner = source->EdgeCorner(e);
            // An edge with a corner out of range keeps its place as -1. Dropping it would move the
            // later edges away from their values in elements mapped by edge.
            edges.Add(corner >= 0 && corner < source->CornerCount() ? corner + cornerOffset : -1);
        }
        CombineSkins(source, mesh, offset, container);
        // Advanced last, since the points, polygons and skins of this source all use the offset of
        // its first point.
        offset += source->ControlPointCount();
    }
    // The edge corners refer to the joined mesh, so they are set once the polygons of the last
    // source are in.
    if (edges.GetCount() > 0) mesh->SetEdgeCorners(edges);
    // From here on each step decides for itself whether its kind can be joined. One that cannot is
    // left out without stopping the others, and the caller is not told.
    CombineMaterials(nodes, node);
    CombineNormalElements(meshes, mesh);
    CombineSmoothingElements(meshes, mesh);
    CombineUVElements(meshes, mesh);
    CombineVertexColorElements(meshes, mesh);
    CombineTangentElements(meshes, mesh);
    CombineBinormalElements(meshes, mesh);
    CombinePolygonGroupElements(meshes, mesh);
    CombineEdgeCreaseElements(meshes, mesh);
    CombineHoleElements(meshes, mesh);
    CombineVisibilityElements(meshes, mesh);
    CombineUserDataElements(meshes, mesh);
    return node;
}

} // namespace krzsdk
