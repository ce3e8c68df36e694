/*
 * Tests merging the meshes of several nodes into one new node. Each test builds quads with
 * QuadNode, gives them layer elements, skins or materials, passes the nodes in a list to
 * CombineMeshes and inspects the mesh that comes back. Two things recur in the expected values:
 * points and normals are moved by their node's transform, and indices from the second source are
 * shifted by what the first one contributed. List order therefore decides the numbering of the
 * result.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include "KrzGeometryTestSupport.h"

#include <vector>

using namespace krzsdk;
using krztest::Corners;
using krztest::GeometryTest;

namespace {

class CombineOpsTest : public GeometryTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the scene is created in the manager that
        // belongs to the base fixture.
        GeometryTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
    }
    // A node at `at` holding a quad (points (0..1, 0..1, 0) plus `base` in x).
    KrzNode* QuadNode(const KrzVector4& at, double base = 0.0)
    {
        KrzMesh* mesh = KrzMesh::Create(manager, "quad");
        mesh->ResetControlPoints(4);
        const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) mesh->SetControlPoint(KrzVector4(base + xy[i][0], xy[i][1], 0), i);
        // Corners can only be appended between opening and closing the polygon. Corner i refers to
        // point i, so the merged corner list is easy to predict.
        mesh->OpenPolygon();
        for (int i = 0; i < 4; ++i) mesh->AppendPolygonCorner(i);
        mesh->ClosePolygon();
        // Add puts its elements on layer 0, so the layer has to exist before Add is used.
        mesh->AppendLayer();
        KrzNode* node = KrzNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        // The position goes into the node and not into the points, so a merge that ignored node
        // transforms would give visibly wrong coordinates. The w of `at` is not used.
        node->LclTranslation.SetVector(KrzVectorTemplate3<double>(at.x, at.y, at.z));
        return node;
    }
    // Creates an element on layer 0 and sets its modes, leaving the arrays for the caller to fill.
    // The result has the base type, so a caller casts it to the class that matches the kind it
    // asked for.
    KrzLayerElement* Add(KrzNode* node, KrzLayerElementKind kind, KrzMappingMode mapping,
                         KrzReferenceMode reference = KrzReferenceMode::Direct, bool uv = false)
    {
        KrzLayerElement* element = node->GetMesh()->LayerAt(0)->CreateElement(kind, uv);
        element->SetMappingMode(mapping);
        element->SetReferenceMode(reference);
        return element;
    }
    KrzScene* scene = nullptr;
};

} // namespace

TEST_F(CombineOpsTest, PointsPolygonsAndEdgesInWorldSpace)
{
    KrzNode* a = QuadNode({0, 0, 0});
    KrzNode* b = QuadNode({10, 0, 0});
    // Corner 2 of the second quad moves to (1, 2, 3) in local space. With the node at x = 10 it
    // has to appear as point 4 + 2 = 6 at (11, 2, 3).
    b->GetMesh()->SetControlPoint(KrzVector4(1, 2, 3), 2);
    // Both sources have an edge array, so the result is expected to carry their edges too, 4 + 4 =
    // 8.
    a->GetMesh()->BuildEdgeArray();
    b->GetMesh()->BuildEdgeArray();
    KrzArray<KrzNode*> nodes;
    nodes.Add(a);
    nodes.Add(b);
    KrzGeometryOps ops(manager);
    KrzNode* combined = ops.CombineMeshes(nodes, "combined", scene);
    ASSERT_NE(combined, nullptr);
    EXPECT_STREQ(combined->GetName(), "combined");
    KrzMesh* mesh = combined->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->ControlPointCount(), 8);
    // The second quad's corners 0 to 3 become 4 to 7, after the four points of the first.
    EXPECT_EQ(Corners(mesh), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    const KrzVector4 moved = mesh->GetControlPoint(6);
    EXPECT_DOUBLE_EQ(moved.x, 11.0);
    EXPECT_DOUBLE_EQ(moved.y, 2.0);
    EXPECT_DOUBLE_EQ(moved.z, 3.0);
    ASSERT_EQ(mesh->EdgeCount(), 8);
    // Edges 4 to 7 come from the second quad, so both ends must lie among its points. Starting
    // from -1 makes the check fail if EdgeVertices writes nothing.
    for (int e = 4; e < 8; ++e) {
        int from = -1, to = -1;
        mesh->EdgeVertices(e, from, to);
        EXPECT_GE(from, 4);
        EXPECT_GE(to, 4);
    }
}

TEST_F(CombineOpsTest, NothingIsMadeForAnEmptyListOrANodeWithoutMesh)
{
    KrzGeometryOps ops(manager);
    KrzArray<KrzNode*> nodes;
    EXPECT_EQ(ops.CombineMeshes(nodes, "none", scene), nullptr);
    nodes.Add(QuadNode({0, 0, 0}));
    KrzNode* bare = KrzNode::Create(scene, "bare");
    // The first node is usable and only the second lacks a mesh, so a merge that started work
    // before reaching the second would be noticed.
    nodes.Add(bare);
    // The counts are taken after the test's own nodes exist, so a later difference can only come
    // from the refused call.
    const int before = scene->GetSrcObjectCount(KrzNode::ClassId);
    const int meshes = scene->GetSrcObjectCount(KrzMesh::ClassId);
    EXPECT_EQ(ops.CombineMeshes(nodes, "refused", scene), nullptr);
    EXPECT_EQ(scene->GetSrcObjectCount(KrzNode::ClassId), before);
    EXPECT_EQ(scene->GetSrcObjectCount(KrzMesh::ClassId), meshes);
}

TEST_F(CombineOpsTest, ElementsCombineWhereTheSourcesAgree)
{
    KrzNode* a = QuadNode({0, 0, 0});
    KrzNode* b = QuadNode({0, 0, 0});
    // A quarter turn about z makes the second node's normals point along y in the merged mesh,
    // while the first node's stay along x.
    b->LclRotation.SetVector(KrzVectorTemplate3<double>(0, 0, 90));
    for (KrzNode* node : {a, b}) {
        auto* normals = static_cast<KrzLayerElementNormal*>(Add(node, KrzLayerElementKind::Normal, KrzMappingMode::ByPolygonVertex));
        for (int i = 0; i < 4; ++i) normals->GetDirectArray()->Add(KrzVector4(1, 0, 0, 0));
        auto* uv = static_cast<KrzLayerElementUV*>(Add(node, KrzLayerElementKind::TextureDiffuse,
                                                       KrzMappingMode::ByPolygonVertex, KrzReferenceMode::IndexToDirect, true));
        for (int i = 0; i < 4; ++i) {
            uv->GetDirectArray()->Add(KrzVector2(i, 0));
            // The indices run backwards, so they differ from the positions they are stored at. A
            // merge that dropped them or rebuilt them in order would be caught.
            uv->GetIndexArray()->Add(3 - i);
        }
    }
    // Only the first node has a hole element. The merge still has to produce one value per
    // polygon, with false for the polygon whose source has none.
    auto* holes = static_cast<KrzLayerElementHole*>(Add(a, KrzLayerElementKind::Hole, KrzMappingMode::ByPolygon));
    holes->GetDirectArray()->Add(true);
    KrzArray<KrzNode*> nodes;
    nodes.Add(a);
    nodes.Add(b);
    KrzGeometryOps ops(manager);
    KrzMesh* mesh = ops.CombineMeshes(nodes, "combined", scene)->GetMesh();
    const KrzLayer* layer = mesh->LayerAt(0);

    const KrzLayerElementNormal* normals = layer->GetNormalElement();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetDirectArray()->Count(), 8);
    EXPECT_NEAR(normals->GetDirectArray()->GetAt(0).x, 1.0, 1e-12);
    // Entry 4 is the first normal of the rotated quad: (1, 0, 0) has become (0, 1, 0).
    EXPECT_NEAR(normals->GetDirectArray()->GetAt(4).x, 0.0, 1e-12);
    EXPECT_NEAR(normals->GetDirectArray()->GetAt(4).y, 1.0, 1e-12);

    const KrzLayerElementUV* uv = layer->GetUVElement(KrzTextureChannelFirst);
    ASSERT_NE(uv, nullptr);
    EXPECT_STREQ(uv->GetName(), "MergedUVSet0");
    EXPECT_EQ(uv->GetDirectArray()->Count(), 8);
    std::vector<int> indices;
    for (int i = 0; i < uv->GetIndexArray()->Count(); ++i) indices.push_back(uv->GetIndexArray()->GetAt(i));
    // The second source's indices 3, 2, 1, 0 are shifted by the four UVs of the first and become
    // 7, 6, 5, 4.
    EXPECT_EQ(indices, (std::vector<int>{3, 2, 1, 0, 7, 6, 5, 4}));

    const KrzLayerElementHole* combinedHoles = layer->GetHoleElement();
    ASSERT_NE(combinedHoles, nullptr);
    ASSERT_EQ(combinedHoles->GetDirectArray()->Count(), 2);
    EXPECT_TRUE(combinedHoles->GetDirectArray()->GetAt(0));
    EXPECT_FALSE(combinedHoles->GetDirectArray()->GetAt(1));

    // Normals by control point on one source and by polygon vertex on the other: none.
    KrzNode* c = QuadNode({0, 0, 0});
    auto* perPoint = static_cast<KrzLayerElementNormal*>(Add(c, KrzLayerElementKind::Normal, KrzMappingMode::ByControlPoint));
    // Four normals by control point match the count of four by polygon vertex on the other quad,
    // so only the mapping mode tells the sources apart.
    for (int i = 0; i < 4; ++i) perPoint->GetDirectArray()->Add(KrzVector4(0, 0, 1, 0));
    KrzArray<KrzNode*> mixed;
    mixed.Add(a);
    mixed.Add(c);
    EXPECT_EQ(ops.CombineMeshes(mixed, "mixed", scene)->GetMesh()->LayerAt(0)->GetNormalElement(), nullptr);
}

TEST_F(CombineOpsTest, SkinsAndMaterialsMerge)
{
    KrzNode* a = QuadNode({0, 0, 0});
    KrzNode* b = QuadNode({0, 0, 0});
    // Both skins link to this one bone, so their clusters should be joined into one.
    KrzNode* bone = KrzNode::Create(scene, "bone");
    KrzSurfaceMaterial* materials[3] = {KrzSurfacePhong::Create(manager, "A"), KrzSurfacePhong::Create(manager, "B"),
                                        KrzSurfacePhong::Create(manager, "C")};
    int index = 0;
    for (KrzNode* node : {a, b}) {
        KrzSkin* skin = KrzSkin::Create(manager, "skin");
        node->GetMesh()->AttachDeformer(skin);
        KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(1, 0.5);
        skin->AddCluster(cluster);
        // The first node gets A and B, the second B and C. B is shared, so the merged list should
        // hold three materials and not four.
        node->AddMaterial(materials[index]);
        node->AddMaterial(materials[index + 1]);
        auto* material = Add(node, KrzLayerElementKind::Material, KrzMappingMode::ByPolygon, KrzReferenceMode::IndexToDirect);
        // Each polygon uses the second material of its own node: B for the first quad and C for
        // the second.
        material->GetIndexArray()->Add(1);
        ++index;
    }
    KrzArray<KrzNode*> nodes;
    nodes.Add(a);
    nodes.Add(b);
    KrzGeometryOps ops(manager);
    KrzNode* combined = ops.CombineMeshes(nodes, "combined", scene);
    KrzMesh* mesh = combined->GetMesh();
    auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 1);
    KrzCluster* cluster = skin->GetCluster(0);
    EXPECT_EQ(cluster->GetLink(), bone);
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
    // Both clusters influenced point 1 of their own mesh. In the merged mesh those are points 1
    // and 1 + 4 = 5.
    EXPECT_EQ(cluster->GetControlPointIndices()[0], 1);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 5);
    EXPECT_TRUE(cluster->GetTransformMatrix().IsIdentity());

    ASSERT_EQ(combined->GetMaterialCount(), 3);
    // Materials keep the order in which they are first met: A, B, C.
    for (int m = 0; m < 3; ++m) EXPECT_EQ(combined->GetMaterial(m), materials[m]);
    KrzLayerElementArrayInt* indices = nullptr;
    ASSERT_TRUE(mesh->MaterialIndexArray(&indices));
    ASSERT_EQ(indices->Count(), 2);
    // The first quad's local index 1 stays 1. The second quad's local index 1 becomes 2, because
    // its list started at B.
    EXPECT_EQ(indices->GetAt(0), 1);  // B
    EXPECT_EQ(indices->GetAt(1), 2);  // C
}
