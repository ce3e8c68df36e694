// The geometry operations on a scene built from untrusted bytes: a mesh (polygons whose corners may
// name missing points, repeated or huge positions, layer elements whose arrays do not fit, material
// indices outside the node's materials, edge smoothing, a skin and a blend shape), a patch and a
// NURBS; then both triangulation paths, the service's entry points, split per material, combining,
// and the smoothing conversions.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include <cstddef>
#include <cstdint>

using namespace krzsdk;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Byte 0: points; byte 1: polygons; per polygon a size byte, a material byte and corner bytes;
    // then element lengths, a smoothing pattern and the surface settings.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x06\x02\x04\x00\x00\x01\x02\x03\x04\x01\x01\x04\x05\x02\x08\x08\x03\x05", 18),
        std::string_view("\x08\x03\x06\x01\x00\x01\x02\x03\x04\x05\x03\xff\x05\x06\x07\x04\x02\x00\x02\x06\x07\x18\x18\x18\x01", 25),
        std::string_view("\x05\x01\x05\x00\x00\x01\x02\x03\x04\x09\x09\x09\x00\x04\x04\x04\x04\x01\x01", 19),
    });
    return 0;
}

namespace {

KrzMesh* MeshFrom(KrzManager* manager, krzfuzz::ByteCursor& in)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    const int points = in.Byte() % 40;
    mesh->ResetControlPoints(points);
    for (int i = 0; i < points; ++i) {
        const std::uint8_t shape = in.Byte();
        // Mostly small integers, sometimes a raw double (NaN, huge) or a repeat of point 0.
        const double x = shape == 0xff ? in.Double() : shape % 7, y = (shape / 7) % 5;
        mesh->SetControlPoint(shape == 0xfe && i > 0 ? mesh->GetControlPoint(0) : KrzVector4(x, y, (shape & 1) * 0.5), i);
    }
    mesh->AppendLayer();
    auto* material = mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Material);
    material->SetMappingMode(KrzMappingMode::ByPolygon);
    material->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    const int polygons = in.Byte() % 16;
    for (int p = 0; p < polygons; ++p) {
        const int size = in.Byte() % 12;
        mesh->OpenPolygon(static_cast<std::int8_t>(in.Byte()) % 5, -1, -1, false);
        for (int k = 0; k < size; ++k) mesh->AppendPolygonCorner(static_cast<std::int8_t>(in.Byte()) % 48);
        mesh->ClosePolygon();
    }
    KrzLayer* layer = mesh->LayerAt(0);
    // UVs by polygon vertex with indices from the bytes, normals by polygon vertex, both of
    // lengths from the bytes.
    auto* uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst, true));
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    const int uvs = in.Byte() % 40;
    for (int i = 0; i < uvs; ++i) {
        uv->GetIndexArray()->Add(static_cast<std::int8_t>(in.Byte()));
        uv->GetDirectArray()->Add(KrzVector2(i, 0));
    }
    auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(in.Byte() & 1 ? KrzMappingMode::ByPolygonVertex : KrzMappingMode::ByControlPoint);
    normals->SetReferenceMode(KrzReferenceMode::Direct);
    const int normalCount = in.Byte() % 40;
    for (int i = 0; i < normalCount; ++i) normals->GetDirectArray()->Add(KrzVector4(0, 0, i % 3, 0));
    mesh->BuildEdgeArray();
    auto* smoothing = static_cast<KrzLayerElementSmoothing*>(layer->CreateElement(KrzLayerElementKind::Smoothing));
    smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    smoothing->SetReferenceMode(KrzReferenceMode::Direct);
    const std::uint8_t pattern = in.Byte();
    const int edges = mesh->EdgeCount() - (pattern >> 6);  // sometimes short
    for (int e = 0; e < edges; ++e) smoothing->GetDirectArray()->Add((pattern >> (e % 6)) & 1);
    return mesh;
}

void AttachDeformers(KrzMesh* mesh, krzfuzz::ByteCursor& in)
{
    KrzManager* manager = mesh->GetManager();
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    mesh->AttachDeformer(skin);
    skin->AddCluster(cluster);
    for (int k = 0; k < 6; ++k) cluster->AddControlPointIndex(static_cast<std::int8_t>(in.Byte()) % 44, 0.5);
    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzShape* shape = KrzShape::Create(manager, "shape");
    mesh->AttachDeformer(blendShape);
    blendShape->AttachChannel(channel);
    channel->AttachTarget(shape, 100.0);
    const int shapePoints = in.Byte() % 44;
    shape->ResetControlPoints(shapePoints);
    for (int k = 0; k < 3; ++k) shape->AddControlPointIndex(in.Byte() % 44);
}

void Surfaces(KrzScene* scene, krzfuzz::ByteCursor& in)
{
    KrzManager* manager = scene->GetManager();
    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    const int uCount = in.Byte() % 7, vCount = in.Byte() % 7;
    patch->SizeGrid(uCount, in.Byte() % 6, vCount, in.Byte() % 6);
    patch->SetSteps(static_cast<std::int8_t>(in.Byte()) % 5, in.Byte() % 5);
    patch->SetClosedFlags(in.Byte() & 1, in.Byte() & 1);
    for (int i = 0; i < patch->ControlPointCount(); ++i) patch->SetControlPoint(KrzVector4(i % 3, i / 3, in.Byte() % 3), i);
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "nurbs");
    nurbs->SetOrders(in.Byte() % 6, in.Byte() % 6);
    nurbs->SizeGrid(in.Byte() % 7, in.Byte() % 3, in.Byte() % 7, in.Byte() % 3);
    nurbs->SetSteps(in.Byte() % 4, in.Byte() % 4);
    for (int i = 0; i < nurbs->ControlPointCount(); ++i) nurbs->SetControlPoint(KrzVector4(i % 4, i / 4, 0, 1 + in.Byte() % 3), i);
    for (int i = 0; i < nurbs->UKnotCount(); ++i) nurbs->UKnots()[i] = i / 2;
    for (int i = 0; i < nurbs->VKnotCount(); ++i) nurbs->VKnots()[i] = in.Byte() % 4;  // maybe decreasing
    for (KrzGeometry* surface : {static_cast<KrzGeometry*>(patch), static_cast<KrzGeometry*>(nurbs)}) {
        KrzNode* node = KrzNode::Create(scene, "surface");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(surface);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KrzManager* manager = KrzManager::Create();
    if (!manager) return 0;
    krzfuzz::ByteCursor in{data, size};
    {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzMesh* mesh = MeshFrom(manager, in);
        AttachDeformers(mesh, in);
        KrzNode* node = KrzNode::Create(scene, "Box");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        for (int m = 0; m < 3; ++m) node->AddMaterial(KrzSurfacePhong::Create(manager, "material"));
        Surfaces(scene, in);
        KrzGeometryOps ops(manager);
        const std::uint8_t plan = in.Byte();

        // The builders run on any mesh: they must not fail on what the service would refuse.
        if (KrzMesh* strip = ops.BuildTriangleMeshFast(mesh)) strip->Destroy();
        if (KrzMesh* projected = ops.BuildTriangleMesh(mesh)) {
            // The triangles related back to their source by normal rays, skin and shapes carried.
            KrzIndexMapping mapping(mesh->ControlPointCount(), projected->ControlPointCount());
            ops.MapConvertedGeometry(mesh, projected, &mapping, true);
            projected->Destroy();
        }
        ops.SmoothingPolygonToEdge(mesh, 0);
        ops.SmoothingFromNormals(mesh);
        if (plan & 1) ops.SplitMeshByMaterial(mesh, (plan & 2) != 0);
        KrzArray<KrzNode*> nodes;
        for (int i = 0; i < scene->GetRootNode()->GetChildCount(false); ++i) nodes.Add(scene->GetRootNode()->GetChild(i));
        ops.CombineMeshes(nodes, "combined", scene);
        if (plan & 4) {
            KrzArray<KrzNode*> changed;
            ops.RemoveInvalidPolygons(scene, &changed);
        }
        if (plan & 32) {
            // Surfaces sampled beside themselves through a weighted map, deformers following.
            for (int i = 0; i < scene->GetRootNode()->GetChildCount(false); ++i)
                ops.TessellateNodeSurface(scene->GetRootNode()->GetChild(i), 1 + plan % 3);
        }
        ops.TriangulateAll(scene, (plan & 8) != 0, (plan & 16) != 0);
        ops.InsertCentringNode(scene, 0.0);
    }
    manager->Destroy();
    return 0;
}
