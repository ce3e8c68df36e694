// Split per material: one mesh per material slot of a node with its own control points, layer
// values, skin weights and targets; and the re-centring node above a scene's root children.
#include "geometry/ops/KrzGeometryOps.h"

#include "foundation/KrzString.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

constexpr int kMaterialKind = static_cast<int>(KrzLayerElementKind::Material);
// The UV channels a split mesh gets (the last channel is left out).
constexpr int kLastSplitUVChannel = KrzTextureChannelLast - 1;

// Both modes look a value up through an index array, so an appended value also needs an index
// entry or no element would refer to it.
bool UsesIndex(KrzReferenceMode mode) noexcept
{
    return mode == KrzReferenceMode::Index || mode == KrzReferenceMode::IndexToDirect;
}

// Appends the value of `from` at position x (through its index array when index to direct) to
// `to`'s direct array, and its position there to `to`'s index array when `to` is indexed.
void AppendValue(KrzLayerElement* to, const KrzLayerElement* from, int x) noexcept
{
    const KrzLayerElementArray* values = from->GetDirectArrayBase();
    KrzLayerElementArray* target = to->GetDirectArrayBase();
    if (!values || !target || values->GetElementSize() != target->GetElementSize()) return;
    // Elements are moved as raw bytes of equal size, so one routine serves normals, colours and
    // UVs alike. Anything larger than 64 bytes is skipped rather than overrunning the buffer.
    alignas(16) unsigned char value[64];
    const int size = values->GetElementSize();
    if (size <= 0 || size > int(sizeof(value))) return;
    // Only index to direct is resolved here; in other modes x is used as a direct position. With
    // source indices {2, 0} and x = 1, the value read is direct entry 0.
    if (from->GetReferenceMode() == KrzReferenceMode::IndexToDirect && from->GetIndexArray())
        x = from->GetIndexArray()->GetAt(x);
    // Zeroed first, so bytes that CopyOut leaves unwritten are zero and not leftover stack
    // contents.
    std::memset(value, 0, sizeof(value));
    values->CopyOut(x, value);
    // The count before the append is the new value's position. Values are not shared again after
    // the split: each append makes a fresh direct entry, so if 5 values are present the new index
    // entry is 5.
    const int position = target->Count();
    if (target->Append(value) < 0) return;
    if (UsesIndex(to->GetReferenceMode()) && to->GetIndexArray()) to->GetIndexArray()->Add(position);
}

// The three cases of a split value: per polygon, a control point's first use, a later use.
void AppendByCase(KrzLayerElement* to, const KrzLayerElement* from, int b, int h, int d, bool reused,
                  bool perPolygon) noexcept
{
    // b is the polygon, h the source control point and d the corner's position across the whole
    // source mesh. Source and split must have the same mapping mode for a value to be written;
    // other modes, such as AllSame, add nothing here.
    const KrzMappingMode a = from->GetMappingMode(), z = to->GetMappingMode();
    if (perPolygon) {
        if (a == KrzMappingMode::ByPolygon && z == KrzMappingMode::ByPolygon) AppendValue(to, from, b);
        return;
    }
    // Skipping reused points keeps one value per copied control point, in the order the copies
    // were numbered. Appending on every use would shift the values of all later points.
    if (!reused && a == KrzMappingMode::ByControlPoint && z == KrzMappingMode::ByControlPoint) AppendValue(to, from, h);
    if (a == KrzMappingMode::ByPolygonVertex && z == KrzMappingMode::ByPolygonVertex) AppendValue(to, from, d);
}

// Makes the same choice as AppendByCase, but settles on a single source position x first, because
// an element holds several fields that are all read at that position. An x of -1 means no case
// applies and nothing is appended.
void AppendUserDataByCase(KrzLayerElementUserData* to, const KrzLayerElementUserData* from, int b, int h, int d,
                          bool reused, bool perPolygon) noexcept
{
    const KrzMappingMode a = from->GetMappingMode(), z = to->GetMappingMode();
    int x = -1;
    if (perPolygon) {
        if (a == KrzMappingMode::ByPolygon && z == KrzMappingMode::ByPolygon) x = b;
    } else if (!reused && a == KrzMappingMode::ByControlPoint && z == KrzMappingMode::ByControlPoint) {
        x = h;
    } else if (a == KrzMappingMode::ByPolygonVertex && z == KrzMappingMode::ByPolygonVertex) {
        x = d;
    }
    if (x < 0) return;
    // Resolved once here, since AppendUserDataValue expects a position in the direct arrays and
    // does not look at the index array.
    if (from->GetReferenceMode() == KrzReferenceMode::IndexToDirect && from->GetIndexArray())
        x = from->GetIndexArray()->GetAt(x);
    for (int j = 0; j < from->GetFieldCount(); ++j) {
        const int position = KrzGeometryOps::AppendUserDataValue(from, to, j, x);
        if (position != -1 && UsesIndex(to->GetReferenceMode()) && to->GetIndexArray()) to->GetIndexArray()->Add(position);
    }
}

int CornerPointOf(const KrzMesh* mesh, int polygon, int corner) noexcept
{
    return mesh->PolygonCornerPoint(polygon, corner);
}

// One corner moved into a split mesh.
struct CornerRecord {
    std::int32_t polygon;
    std::int32_t point;
    std::int32_t position;
    std::int16_t reused;
};

// Keeps of (index, weight) pairs those whose index has a copy in the slot, renumbered.
template <typename Map>
void FilterPairs(const std::int32_t* indices, const double* weights, int count, Map map, KrzArray<std::int32_t>& keptIndices,
                 KrzArray<double>& keptWeights) noexcept
{
    // Both outputs are emptied first, so the caller can reuse the same arrays for each cluster.
    // Null inputs or a zero count leave them empty.
    keptIndices.Free();
    keptWeights.Free();
    for (int i = 0; i < count && indices && weights; ++i) {
        // The map returns a negative number for a point outside the slot. If points 3 and 9 became
        // copies 1 and 3, the pairs (3, 0.5), (4, 1.0), (9, 0.25) come out as (1, 0.5), (3, 0.25),
        // in their old order.
        const int mapped = map(indices[i]);
        if (mapped < 0) continue;
        keptIndices.Add(mapped);
        keptWeights.Add(weights[i]);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Split elements

bool KrzGeometryOps::CreateSplitElements(KrzMesh* split, const KrzMesh* source) noexcept
{
    if (!split || !source) return false;
    // Layers are matched by index, so the split gets as many layers as the source even where one
    // holds none of the handled elements. AppendSplitValues relies on this pairing. Values are not
    // copied here; this only prepares the elements that later calls fill corner by corner.
    for (int i = 0; i < source->LayerCount(); ++i) {
        while (split->LayerCount() <= i) {
            if (split->AppendLayer() < 0) return false;
        }
        const KrzLayer* from = source->LayerAt(i);
        KrzLayer* to = split->LayerAt(i);
        if (!from || !to) return false;
        auto adopt = [](KrzLayerElement* made, const KrzLayerElement* model) {
            made->SetMappingMode(model->GetMappingMode());
            made->SetReferenceMode(model->GetReferenceMode());
            made->SetName(model->GetName());
        };
        if (const KrzLayerElementNormal* normal = from->GetNormalElement()) {
            if (KrzLayerElementNormal* made = KrzLayerElementNormal::Create(split, "")) {
                adopt(made, normal);
                to->SetNormalElement(made);
            }
        }
        if (const KrzLayerElementMaterial* material = from->GetMaterialElement()) {
            if (KrzLayerElementMaterial* made = KrzLayerElementMaterial::Create(split, "")) {
                adopt(made, material);
                // Overrides the modes just adopted: a split mesh has one material for all its
                // polygons, so a single index entry is enough. The 0 is a starting value;
                // SplitMeshByMaterial writes the slot number over it on layer 0.
                made->SetMappingMode(KrzMappingMode::AllSame);
                made->SetReferenceMode(KrzReferenceMode::IndexToDirect);
                if (made->GetIndexArray()) {
                    made->GetIndexArray()->Empty();
                    made->GetIndexArray()->Add(0);
                }
                to->SetMaterialElement(made);
            }
        }
        if (const KrzLayerElementVertexColor* colors = from->GetVertexColorElement()) {
            if (KrzLayerElementVertexColor* made = KrzLayerElementVertexColor::Create(split, "")) {
                adopt(made, colors);
                to->SetVertexColorElement(made);
            }
        }
        if (const KrzLayerElementUserData* userData = from->GetUserDataElement()) {
            // Cloned rather than created, because AppendUserDataValue pairs the fields of both
            // elements by number and needs the same fields on each side. The copied values and
            // indices are then cleared, since the split's own are appended later.
            if (KrzLayerElementUserData* made = KrzLayerElementUserData::Clone(split, *userData)) {
                adopt(made, userData);
                made->ResizeAllFieldArrays(0);
                if (made->GetIndexArray()) made->GetIndexArray()->Empty();
                to->SetUserDataElement(made);
            }
        }
        for (int channel = KrzTextureChannelFirst; channel <= kLastSplitUVChannel; ++channel) {
            const KrzLayerElementUV* uv = from->GetUVElement(channel);
            if (!uv) continue;
            if (KrzLayerElementUV* made = KrzLayerElementUV::Create(split, "")) {
                adopt(made, uv);
                to->SetUVElement(made, channel);
            }
        }
    }
    return true;
}

// Works on the geometry base so that it serves both meshes and shape targets. Only layer 0 is
// looked at. A true result means both sides have a normal element, not that a value was appended:
// the mapping modes may still rule that out.
bool KrzGeometryOps::AppendSplitNormal(KrzGeometryBase* split, const KrzGeometryBase* source, int a, int h, int p,
                                       bool reused, bool perPolygon) noexcept
{
    if (!split || !source || split->LayerCount() == 0 || source->LayerCount() == 0) return false;
    KrzLayerElementNormal* to = split->LayerAt(0)->GetNormalElement();
    const KrzLayerElementNormal* from = source->LayerAt(0)->GetNormalElement();
    if (!to || !from) return false;
    AppendByCase(to, from, a, h, p, reused, perPolygon);
    return true;
}

// Copies one value of field j, at direct position l, and returns where it landed in the split's
// array. It returns -1 and appends nothing for a missing field array, a type outside the four
// scalar ones, or differing element sizes.
int KrzGeometryOps::AppendUserDataValue(const KrzLayerElementUserData* source, KrzLayerElementUserData* split, int j,
                                        int l) noexcept
{
    if (!source || !split || j < 0 || j >= source->GetFieldCount()) return -1;
    const KrzLayerElementArray* from = source->GetFieldArray(j);
    KrzLayerElementArray* to = split->GetFieldArray(j);
    if (!from || !to) return -1;
    const KrzTypeCode type = source->GetFieldType(j).GetType();
    if (type != KrzTypeCode::Bool && type != KrzTypeCode::Integer && type != KrzTypeCode::Float &&
        type != KrzTypeCode::Number)
        return -1;
    // The local buffer holds 8 bytes, and Append reads an element of the target's size from it, so
    // both sizes have to agree and fit.
    if (from->GetElementSize() != to->GetElementSize() || from->GetElementSize() > 8) return -1;
    alignas(8) unsigned char value[8] = {};
    from->CopyOut(l, value);
    const int position = to->Count();
    return to->Append(value) < 0 ? -1 : position;
}

// Meant to be called once per corner with perPolygon false, then once per polygon with it true.
// The two kinds of call write disjoint values: the first fills control point and polygon vertex
// mappings, the second fills only polygon mappings. Corner c counts within the polygon, while d
// counts across the whole source mesh.
bool KrzGeometryOps::AppendSplitValues(KrzMesh* split, const KrzMesh* source, int b, int c, int d, bool reused,
                                       bool perPolygon) noexcept
{
    if (!split || !source) return false;
    // The per-polygon case reads neither the corner nor the control point, so it passes -1 instead
    // of looking one up.
    const int h = perPolygon ? -1 : CornerPointOf(source, b, c);
    AppendSplitNormal(split, source, b, h, d, reused, perPolygon);
    for (int i = 0; i < split->LayerCount() && i < source->LayerCount(); ++i) {
        KrzLayer* to = split->LayerAt(i);
        const KrzLayer* from = source->LayerAt(i);
        if (!to || !from) continue;
        if (to->GetVertexColorElement() && from->GetVertexColorElement())
            AppendByCase(to->GetVertexColorElement(), from->GetVertexColorElement(), b, h, d, reused, perPolygon);
        if (to->GetUserDataElement() && from->GetUserDataElement())
            AppendUserDataByCase(to->GetUserDataElement(), from->GetUserDataElement(), b, h, d, reused, perPolygon);
        for (int channel = KrzTextureChannelFirst; channel <= kLastSplitUVChannel; ++channel) {
            if (to->GetUVElement(channel) && from->GetUVElement(channel))
                AppendByCase(to->GetUVElement(channel), from->GetUVElement(channel), b, h, d, reused, perPolygon);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Split

bool KrzGeometryOps::SplitMeshByMaterial(KrzMesh* mesh, bool replace) noexcept
{
    // The mesh's first node supplies the name, the material count and the geometry whose layers
    // are examined, so a mesh without a node cannot be split. True is also returned when there is
    // nothing to split, in which case the mesh stays in place even if replace is set.
    if (!mesh || !mManager || mesh->GetNodeCount() == 0) return false;
    KrzNode* node = mesh->GetNode(0);
    KrzGeometry* geometry = node ? node->GetGeometry() : nullptr;
    // With more than one material layer, a polygon would have no single slot to go to, so the
    // split is refused.
    if (!geometry || geometry->CountLayersWithKind(kMaterialKind) > 1) return false;

    const KrzLayer* materialLayer = geometry->LayerWithKind(0, kMaterialKind);
    const KrzLayerElementMaterial* material = materialLayer ? materialLayer->GetMaterialElement() : nullptr;
    const int materials = node->GetMaterialCount();
    const int polygons = mesh->PolygonCount();
    if (!material || material->GetMappingMode() != KrzMappingMode::ByPolygon) return true;
    // The slot of each polygon: its material, or the extra slot for none or one out of range.
    KrzArray<std::int32_t> slotOf;
    if (polygons > 0 && !slotOf.Resize(polygons)) return false;
    bool extra = false;
    const KrzLayerElementArrayInt* indices = material->GetIndexArray();
    for (int p = 0; p < polygons; ++p) {
        // An index array shorter than the polygons reads as material 0.
        const int index = indices ? indices->GetAt(p) : 0;
        // With 3 materials, indices {0, 2, 5, -1} give slots {0, 2, 3, 3}. The extra slot sits
        // just past the last material, which makes 4 slots in total, and slot 1 stays unused and
        // gets no mesh.
        const bool valid = index >= 0 && index < materials;
        slotOf[p] = valid ? index : materials;
        extra = extra || !valid;
    }
    const int slots = materials + (extra ? 1 : 0);
    if (slots < 2) return true;
    KrzArray<std::uint8_t> used;
    if (!used.Resize(slots)) return false;
    for (int p = 0; p < polygons; ++p) used[slotOf[p]] = 1;
    // Tangents are not among the elements CreateSplitElements makes, so they are generated anew
    // for each split mesh when the source has them.
    const bool tangents = geometry->LayerCount() > 0 && geometry->LayerAt(0)->GetTangentElement();

    // Every holder of the source, gathered before the new meshes join them.
    KrzArray<KrzNode*> holders;
    for (int i = 0; i < mesh->GetNodeCount(); ++i) {
        if (KrzNode* holder = mesh->GetNode(i)) holders.Add(holder);
    }
    // Per control point the copy made for the current slot: valid while its stamp is the slot.
    const int points = mesh->ControlPointCount();
    KrzArray<std::int32_t> stamp, copyOf;
    if (points > 0 && (!stamp.Resize(points) || !copyOf.Resize(points))) return false;
    // -1 equals no slot number, so no point counts as copied before slot 0 begins.
    for (int i = 0; i < points; ++i) stamp[i] = -1;

    KrzMesh* firstMade = nullptr;
    bool handledBlendShape = false;
    const KrzVector4* positions = mesh->ControlPoints();
    KrzArray<CornerRecord> records;
    KrzArray<std::int32_t> newToOld;
    for (int u = 0; u < slots; ++u) {
        if (!used[u]) continue;
        KrzString name(node->GetName());
        name += "_Material";
        name += u;
        KrzMesh* split = KrzMesh::Create(mManager, name.Text());
        if (!split) continue;
        if (!firstMade) firstMade = split;
        // Each node sharing the source receives every split mesh, so instances keep showing the
        // whole shape.
        for (KrzNode* holder : holders) holder->AddNodeAttribute(split);
        CreateSplitElements(split, mesh);
        if (split->LayerCount() > 0) {
            if (KrzLayerElementMaterial* own = split->LayerAt(0)->GetMaterialElement()) {
                if (own->GetIndexArray()) {
                    own->GetIndexArray()->Empty();
                    // The split hangs on the same nodes as the source, so the slot number still
                    // picks the same entry in their material lists.
                    own->GetIndexArray()->Add(u);
                }
            }
        }
        // The slot's control points, in order of first use.
        records.Free();
        newToOld.Free();
        for (int p = 0; p < polygons; ++p) {
            if (slotOf[p] != u) continue;
            const int size = mesh->PolygonSize(p);
            const int first = mesh->PolygonFirstCorner(p);
            for (int k = 0; k < size; ++k) {
                const int h = mesh->PolygonCornerPoint(p, k);
                // A corner with an invalid point is dropped here, before it is recorded, so the
                // later lookups in copyOf and positions stay in range.
                if (h < 0 || h >= points) continue;
                // Stamping with the slot number avoids clearing both arrays for every slot. If a
                // slot's polygons use points 7, 3, 5 and then 5, 3, 9, the corners become copies
                // 0, 1, 2 and 2, 1, 3; newToOld ends as {7, 3, 5, 9}, and the second 5 and 3 are
                // marked reused.
                const bool reused = stamp[h] == u;
                if (!reused) {
                    stamp[h] = u;
                    copyOf[h] = newToOld.GetCount();
                    newToOld.Add(h);
                }
                records.Add(CornerRecord{p, h, first + k, std::int16_t(reused ? 1 : 0)});
            }
        }
        split->InitControlPoints(newToOld.GetCount());
        for (int g = 0; g < newToOld.GetCount() && positions; ++g) split->SetControlPointAt(positions[newToOld[g]], g);
        int r = 0;
        for (int p = 0; p < polygons; ++p) {
            if (slotOf[p] != u) continue;
            split->OpenPolygon(-1, -1, -1, false);
            const int first = mesh->PolygonFirstCorner(p);
            // The records were gathered in this same polygon order, so the single cursor r moves
            // on from one polygon to the next without searching. Changing the order or the skip
            // test of either loop alone would leave corners behind.
            for (; r < records.GetCount() && records[r].polygon == p; ++r) {
                const CornerRecord& record = records[r];
                split->AppendPolygonCorner(copyOf[record.point]);
                AppendSplitValues(split, mesh, p, record.position - first, record.position, record.reused != 0, false);
            }
            split->ClosePolygon();
            // One extra call per polygon adds the values mapped by polygon, so they follow the
            // split's own polygon order.
            AppendSplitValues(split, mesh, p, 0, 0, false, true);
        }
        if (tangents) split->GenerateTangents(false);

        // Deformers: clones of the node geometry's, holding only this slot's points.
        auto mapped = [&](int h) { return h >= 0 && h < points && stamp[h] == u ? copyOf[h] : -1; };
        split->CloneDeformers(*geometry);
        CarryDeformerParts(split, geometry, true);
        KrzScene* scene = node->GetScene();
        KrzArray<std::int32_t> keptIndices;
        KrzArray<double> keptWeights;
        // Source and cloned deformers are paired by position, as are the clusters, channels and
        // targets below. The type checks on both sides guard the casts if a pair does not match.
        for (int i = 0; i < mesh->DeformerCount() && i < split->DeformerCount(); ++i) {
            KrzDeformer* from = mesh->DeformerAt(i);
            KrzDeformer* to = split->DeformerAt(i);
            if (!from || !to) continue;
            if (from->IsA(KrzSkin::ClassId) && to->IsA(KrzSkin::ClassId)) {
                auto* skin = static_cast<KrzSkin*>(from);
                auto* clone = static_cast<KrzSkin*>(to);
                FilterPairs(skin->BlendIndices(), skin->BlendWeights(), skin->BlendIndexCount(), mapped, keptIndices,
                            keptWeights);
                // The count is set before the arrays are written through their pointers, and
                // nothing is written if that fails.
                if (clone->SetBlendCount(keptIndices.GetCount())) {
                    for (int k = 0; k < keptIndices.GetCount(); ++k) {
                        clone->BlendIndices()[k] = keptIndices[k];
                        clone->BlendWeights()[k] = keptWeights[k];
                    }
                }
                for (int k = 0; k < skin->GetClusterCount() && k < clone->GetClusterCount(); ++k) {
                    KrzCluster* cluster = skin->GetCluster(k);
                    KrzCluster* target = clone->GetCluster(k);
                    if (!cluster || !target) continue;
                    // A cluster that influences none of the slot's points stays in the clone with
                    // no points, which keeps the cluster numbering equal to the source's.
                    FilterPairs(cluster->GetControlPointIndices(), cluster->GetControlPointWeights(),
                                cluster->GetControlPointIndicesCount(), mapped, keptIndices, keptWeights);
                    if (!target->SetControlPointCount(keptIndices.GetCount())) continue;
                    for (int e = 0; e < keptIndices.GetCount(); ++e) {
                        target->GetControlPointIndices()[e] = keptIndices[e];
                        target->GetControlPointWeights()[e] = keptWeights[e];
                    }
                }
            } else if (from->IsA(KrzBlendShape::ClassId) && to->IsA(KrzBlendShape::ClassId)) {
                handledBlendShape = true;
                auto* blendShape = static_cast<KrzBlendShape*>(from);
                auto* clone = static_cast<KrzBlendShape*>(to);
                for (int c = 0; c < blendShape->ChannelCount() && c < clone->ChannelCount(); ++c) {
                    KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
                    KrzBlendShapeChannel* cloneChannel = clone->ChannelAt(c);
                    if (!channel || !cloneChannel) continue;
                    CopyDeformPercentAnimation(scene, channel, cloneChannel);
                    for (int t = 0; t < channel->TargetCount() && t < cloneChannel->TargetCount(); ++t) {
                        KrzShape* sourceTarget = channel->TargetAt(t);
                        KrzShape* target = cloneChannel->TargetAt(t);
                        if (!sourceTarget || !target) continue;
                        // The cloned target still lists the source's point numbers, so the list is
                        // emptied here and rebuilt at the end with the new ones.
                        target->SetControlPointIndexCount(0);
                        target->InitControlPoints(newToOld.GetCount());
                        // The target gets a position for each point of the split, in newToOld
                        // order, so point g means the same thing in the shape and in the mesh.
                        for (int g = 0; g < newToOld.GetCount(); ++g)
                            target->SetControlPointAt(sourceTarget->GetControlPointAt(newToOld[g]), g);
                        if (target->LayerCount() > 0) {
                            if (KrzLayerElementNormal* normals = target->LayerAt(0)->GetNormalElement()) {
                                // The cloned normals follow the source's numbering. They are
                                // cleared and appended again from the records, using the same
                                // first-use marks as the mesh.
                                if (normals->GetDirectArray()) normals->GetDirectArray()->Empty();
                                if (normals->GetReferenceMode() == KrzReferenceMode::IndexToDirect && normals->GetIndexArray())
                                    normals->GetIndexArray()->Empty();
                                for (const CornerRecord& record : records) {
                                    AppendSplitNormal(target, sourceTarget, record.polygon, record.point,
                                                      record.position, record.reused != 0, false);
                                }
                            }
                        }
                        const std::int32_t* listed = sourceTarget->ControlPointIndices();
                        for (int k = 0; listed && k < sourceTarget->ControlPointIndexCount(); ++k) {
                            const int g = mapped(listed[k]);
                            if (g >= 0) target->AddControlPointIndex(g);
                        }
                    }
                }
            }
        }
    }

    if (replace) {
        // Each node's default becomes the first new mesh.
        for (KrzNode* holder : holders) {
            // Removed before the index is looked up, because taking out an attribute can shift the
            // positions of those after it. If no split was made or it is not found, the default
            // falls back to 0.
            holder->RemoveNodeAttribute(mesh);
            const int index = firstMade ? holder->GetNodeAttributeIndex(firstMade) : 0;
            holder->SetDefaultNodeAttributeIndex(index >= 0 ? index : 0);
        }
        RemoveBlendShapes(mesh, !handledBlendShape);
        // The source's skins and their clusters serve nothing once it is gone.
        KrzArray<KrzSkin*> skins;
        for (int i = 0; i < mesh->DeformerCount(KrzDeformer::TypeSkin); ++i) {
            KrzDeformer* deformer = mesh->DeformerAt(i, KrzDeformer::TypeSkin);
            if (deformer && deformer->IsA(KrzSkin::ClassId)) skins.Add(static_cast<KrzSkin*>(deformer));
        }
        for (KrzSkin* skin : skins) {
            // The source has to let go of the skin first, or it would itself count as a geometry
            // still using it. A skin that another geometry uses is left whole.
            mesh->GetRootProperty().DisconnectSourceObject(skin);
            // A scene or document holding it is no use of it.
            if (skin->GetDstObjectCount(KrzGeometry::ClassId) > 0) continue;
            // Always takes cluster 0, since each removal shortens the list. A cluster is destroyed
            // only once no other skin holds it.
            while (skin->GetClusterCount() > 0) {
                KrzCluster* cluster = skin->GetCluster(0);
                skin->RemoveCluster(cluster);
                if (cluster && cluster->GetDstObjectCount(KrzSkin::ClassId) == 0) cluster->Destroy();
            }
            skin->Destroy();
        }
        // Comes last because the steps above still read the mesh's deformers and its root
        // property.
        mesh->Destroy();
    }
    return true;
}

// Goes through each animation layer of each stack and carries the channel's curve node to the same
// layer of the copy. Layers where the source has no curve node are skipped.
void KrzGeometryOps::CopyDeformPercentAnimation(KrzScene* scene, KrzBlendShapeChannel* from,
                                                KrzBlendShapeChannel* to) noexcept
{
    if (!scene || !from || !to) return;
    for (int i = 0; i < scene->GetSrcObjectCount(KrzAnimStack::ClassId); ++i) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, i));
        for (int l = 0; stack && l < stack->GetSrcObjectCount(KrzAnimLayer::ClassId); ++l) {
            auto* layer = static_cast<KrzAnimLayer*>(stack->GetSrcObject(KrzAnimLayer::ClassId, l));
            KrzAnimCurveNode* source = layer ? KrzFindCurveNodeInLayer(from->DeformPercent, layer) : nullptr;
            if (!source) continue;
            KrzAnimCurveNode* target = to->DeformPercent.GetCurveNode(layer, true);
            if (!target) continue;
            target->Copy(*source);
            // Without animation, copying the node is enough; there are no curves to connect.
            if (!source->IsAnimated(false)) continue;
            // The curves are shared, not copied.
            for (int channel = 0; channel < source->GetChannelsCount(); ++channel) {
                for (int k = 0; k < source->GetCurveCount(channel); ++k) {
                    // Both channels now use the same curve object, so a later edit of its keys
                    // shows in the source and in every split made from it.
                    if (KrzAnimCurve* curve = source->GetCurve(channel, k)) target->ConnectToChannel(curve, channel, false);
                }
            }
        }
    }
}

// The meshes are listed before any is split, because splitting creates new meshes and, with
// replace, destroys old ones. One failure does not stop the rest, but it makes the final result
// false.
bool KrzGeometryOps::SplitAllMeshesByMaterial(KrzObject* object, bool replace) noexcept
{
    if (!object) return false;
    KrzArray<KrzMesh*> meshes;
    for (int i = 0; i < object->GetSrcObjectCount(KrzMesh::ClassId); ++i) {
        if (auto* mesh = static_cast<KrzMesh*>(object->GetSrcObject(KrzMesh::ClassId, i))) meshes.Add(mesh);
    }
    bool result = true;
    for (KrzMesh* mesh : meshes) {
        if (!SplitMeshByMaterial(mesh, replace)) result = false;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Re-centring

bool KrzGeometryOps::InsertCentringNode(KrzScene* scene, double minimumDistance) noexcept
{
    // False means that the scene was left as it was: no children under the root, no bounds, a
    // centre nearer the origin than the minimum, or no node created.
    KrzNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root || root->GetChildCount(false) == 0) return false;
    KrzVector4 lowest, highest, centre;
    if (!KrzScene::ComputeBounds(scene, lowest, highest, centre, false,
                                 KrzTimeValue(KrzTimeValue::InfiniteTicks)))
        return false;
    const double length = std::sqrt(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z);
    // Written as a negated comparison so that a NaN on either side also returns false. A centre at
    // (3, 0, 4) has length 5, so a minimum of 5 still goes ahead and gives a translation of (-3,
    // 0, -4).
    if (!(minimumDistance <= length)) return false;
    KrzNode* centring = KrzNode::Create(scene, "Re-center Root Node");
    if (!centring) return false;
    centring->LclTranslation.SetVector(KrzVectorTemplate3<double>(-centre.x, -centre.y, -centre.z));
    // Collected first, since RemoveChild shortens the list that the index runs over.
    KrzArray<KrzNode*> children;
    for (int i = 0; i < root->GetChildCount(false); ++i) {
        if (KrzNode* child = root->GetChild(i)) children.Add(child);
    }
    for (KrzNode* child : children) {
        root->RemoveChild(child);
        centring->AddChild(child);
    }
    // Added only after the old children have moved, so the new node is never in the list and
    // cannot become its own child.
    root->AddChild(centring);
    return true;
}

} // namespace krzsdk
