// Meshes built from untrusted bytes (corners may name missing control points, polygons may be
// tiny): edge generation, the edge lookup, edge queries, assignment, adjacency and removal; then
// normals, tangents, clean-up, merging and unsharing on elements whose arrays do not fit, with a
// skin cluster, a blend list and a sparse target whose indexes come from the bytes.
#include "KrzFuzzSeeds.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"

#include <cstddef>
#include <cstdint>

using namespace krzsdk;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Byte 0: control points; then per polygon a size byte and that many signed corner bytes.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x04\x03\x00\x01\x02\x03\x02\x01\x03", 9),
        std::string_view("\x03\x03\x00\x01\x07\x03\xfc\x02\x01\x02\x02\x02", 12),
        std::string_view("\x08\x04\x00\x01\x02\x03\x04\x04\x05\x06\x07\x01\x05", 13),
    });
    return 0;
}

namespace {

// A skin with one cluster and a blend list, and a blend shape with a sparse target, each naming
// points (perhaps missing or negative) read from the bytes; the target's positions and normals
// may be fewer than its indexes.
struct PointLists {
    // Skin, cluster, blend shape, channel, shape.
    KrzObject* objects[5] = {};
    // The deformers live on their own: destroyed here, after the mesh's edits, parts first (an
    // owner destroys the parts it owns).
    ~PointLists()
    {
        for (int at : {1, 4, 3, 0, 2}) {
            if (objects[at]) objects[at]->Destroy();
        }
    }
};

void AttachPointLists(KrzMesh* mesh, const uint8_t* data, size_t size, PointLists& lists) noexcept
{
    KrzManager* manager = mesh->GetManager();
    const int count = static_cast<int>(size < 10 ? size : 10);
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    lists.objects[0] = skin;
    lists.objects[1] = cluster;
    if (skin && cluster && mesh->AttachDeformer(skin) >= 0 && skin->AddCluster(cluster) &&
        cluster->SetControlPointCount(count) && skin->SetBlendCount(count)) {
        for (int k = 0; k < count; ++k) {
            cluster->GetControlPointIndices()[k] = static_cast<int8_t>(data[size - 1 - static_cast<size_t>(k)]) % 40;
            cluster->GetControlPointWeights()[k] = k * 0.125;
            skin->BlendIndices()[k] = data[static_cast<size_t>(k)] % 36;
            skin->BlendWeights()[k] = k;
        }
    }
    KrzBlendShape* blend = KrzBlendShape::Create(manager, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzShape* shape = KrzShape::Create(manager, "shape");
    lists.objects[2] = blend;
    lists.objects[3] = channel;
    lists.objects[4] = shape;
    if (!blend || !channel || !shape || mesh->AttachDeformer(blend) < 0 || !blend->AttachChannel(channel) ||
        !channel->AttachTarget(shape) || !shape->SetControlPointIndexCount(count)) {
        return;
    }
    for (int k = 0; k < count; ++k) shape->ControlPointIndices()[k] = static_cast<int8_t>(data[static_cast<size_t>(k)]) % 34;
    const int points = (data[0] & 0x40) ? count - 1 : count;
    if (points > 0) shape->ResetControlPoints(points);
    if (shape->LayerCount() == 0) shape->AppendLayer();
    KrzLayer* layer = shape->LayerAt(0);
    KrzLayerElement* normals = layer ? layer->CreateElement(KrzLayerElementKind::Normal) : nullptr;
    if (!normals) return;
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    auto* values = static_cast<KrzLayerElementNormal*>(normals)->GetDirectArray();
    for (int k = 0; k < points + (data[0] & 1); ++k) values->Add(KrzVector4(k, 0, 0, 1));
}

// Positions on a coarse grid (so that some coincide) and layer elements of byte-chosen forms
// whose arrays may be too short, then every clean-up and frame operation.
void RunCleanup(KrzMesh* mesh, const uint8_t* data, size_t size) noexcept
{
    for (int i = 0; i < mesh->ControlPointCount(); ++i) {
        const uint8_t b = data[static_cast<size_t>(i) % size];
        mesh->SetControlPoint(KrzVector4((b & 3) * 0.00006, ((b >> 2) & 3) * 0.5, (b >> 4) * 0.25), i);
    }
    KrzLayer* layer = mesh->LayerAt(0);
    if (!layer) return;
    const uint8_t form = data[size - 1];
    auto shape = [&](KrzLayerElement* element, int shift) {
        if (!element) return;
        element->SetMappingMode(static_cast<KrzMappingMode>((form >> shift) % 6));
        element->SetReferenceMode(static_cast<KrzReferenceMode>((form >> (shift + 1)) % 3));
        KrzLayerElementArrayInt* indexes = element->GetIndexArray();
        for (size_t i = 0; i < size && i < 12 && indexes; ++i) indexes->Add(static_cast<int8_t>(data[i]));
    };
    auto* uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst, true));
    shape(uv, 0);
    if (uv) {
        for (size_t i = 0; i < size && i < 10; ++i) uv->GetDirectArray()->Add(KrzVector2(data[i] * 0.1, data[i] * 0.01));
    }
    mesh->ComputeNormals(true, (form & 0x80) != 0, (form & 0x40) != 0);
    mesh->NormalsMatchWinding();
    shape(mesh->LayerAt(0)->GetNormalElement(), 3);
    mesh->ComputeTangentFramesForAllUVSets(true);
    auto* colours = static_cast<KrzLayerElementVertexColor*>(layer->CreateElement(KrzLayerElementKind::VertexColor));
    shape(colours, 5);
    KrzMesh* copy = KrzMesh::Create(mesh->GetManager(), "copy");
    if (copy) {
        copy->Copy(*mesh);
        copy->SmoothNormalsLike(mesh);
        copy->RemoveInvalidPolygons();
        copy->Destroy();
    }
    KrzArray<std::int32_t> found;
    mesh->FindDegeneratePolygons(found, (form & 1) != 0);
    mesh->HasInvalidPolygons();
    mesh->DeletePolygon(static_cast<int8_t>(data[0]) % 4);
    mesh->RemoveDegeneratePolygons();
    PointLists lists;
    AttachPointLists(mesh, data, size, lists);
    KrzArray<std::int32_t> map;
    mesh->FindCoincidentPoints(map);
    if (map.GetCount() > 0 && (form & 2)) map[static_cast<int>(data[0]) % map.GetCount()] = static_cast<int8_t>(data[size / 2]);
    mesh->MergeCoincidentPoints(map);
    mesh->UnshareControlPoints(KrzTextureChannelFirst + (form & 1));
    mesh->GenerateEdges();
    mesh->ComputeNormals(true, false, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static KrzManager* manager = KrzManager::Create();
    if (!manager) return 0;
    KrzMesh* mesh = KrzMesh::Create(manager, "fuzz");
    if (!mesh) return 0;
    const int points = data[0] % 32;
    if (points > 0) mesh->ResetControlPoints(points);
    size_t at = 1;
    while (at < size) {
        const int corners = data[at++] % 8;
        mesh->OpenPolygon(-1, -1, -1, false);
        for (int k = 0; k < corners && at < size; ++k) mesh->AppendPolygonCorner(static_cast<int8_t>(data[at++]));
        mesh->ClosePolygon();
    }
    mesh->GenerateEdges();
    for (int e = 0; e < mesh->EdgeCount(); ++e) {
        int a = 0;
        int b = 0;
        mesh->EdgeEnds(e, a, b);
        mesh->PolygonOfEdge(e);
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) mesh->BeginEdgeLookup();
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            for (int k = -1; k <= mesh->PolygonSize(p); ++k) mesh->EdgeOfCorner(p, k);
        }
        for (size_t i = 1; i + 1 < size && i < 16; ++i) {
            const int a = static_cast<int8_t>(data[i]);
            const int b = static_cast<int8_t>(data[i + 1]);
            mesh->AppendEdge(a, b, (data[i] & 1) != 0);
            mesh->AssignEdge(static_cast<int>(data[i]) - 2, a, b, true);
        }
    }
    mesh->EndEdgeLookup();
    KrzArray<std::int32_t> edgePolygons, edgeOffsets, polygonEdges, polygonOffsets;
    mesh->BuildEdgeAdjacency(edgePolygons, edgeOffsets, polygonEdges, polygonOffsets);
    KrzLayer* layer = mesh->LayerAt(0);
    if (layer) {
        KrzLayerElement* smoothing = layer->CreateElement(KrzLayerElementKind::Smoothing);
        if (smoothing) smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    }
    KrzArray<std::int32_t> removal;
    for (size_t i = 1; i < size && i < 6; ++i) removal.Add(static_cast<int8_t>(data[i]));
    mesh->RemoveEdges(removal);
    RunCleanup(mesh, data, size);
    mesh->Destroy();
    return 0;
}
