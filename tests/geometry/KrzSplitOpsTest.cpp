/*
 * Checks two mesh operations on small scenes: splitting a mesh into one mesh per used material
 * slot, and putting a centring node above the children of the scene's root. The split tests share
 * a fixture that builds a strip of quads on a node, runs the split, then reads the node's
 * attribute list to see which meshes were made and in what order. The points, UVs, normals and
 * cluster weights are chosen so that each value tells which source point or corner it came from.
 * The centring test builds its own mesh instead of using the strip.
 */
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include "KrzGeometryTestSupport.h"

#include <string>
#include <vector>

using namespace krzsdk;
using krztest::Corners;
using krztest::GeometryTest;

namespace {

class SplitOpsTest : public GeometryTest {
protected:
    // The base set-up runs first because the scene is created with the manager that comes from the
    // base fixture.
    void SetUp() override
    {
        GeometryTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
    }
    // Quads over a strip of points 0-1 / 2-3 / 4-5 ...: quad q uses 2q, 2q + 1, 2q + 3, 2q + 2,
    // with the given material indices (by polygon, index to direct), on a node "Box" with
    // `materials` materials.
    KrzMesh* Boxes(const std::vector<int>& polygonMaterials, int materials)
    {
        const int quads = int(polygonMaterials.size());
        KrzMesh* mesh = KrzMesh::Create(manager, "box");
        // Neighbouring quads share an edge of two points, so two quads need 6 points, not 8.
        mesh->ResetControlPoints(2 * quads + 2);
        // Both divisions are on integers: point 5 lands at (2, 1, 0), so x tells which pair a
        // point belongs to.
        for (int i = 0; i < 2 * quads + 2; ++i) mesh->SetControlPoint(KrzVector4(i / 2, i % 2, 0), i);
        mesh->AppendLayer();
        auto* element = mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Material);
        element->SetMappingMode(KrzMappingMode::ByPolygon);
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        // The corner order walks round the cell instead of crossing it: quad 1 uses 2, 3, 5, 4.
        // The tests rely on this order, since the split numbers its new points by it.
        for (int q = 0; q < quads; ++q) {
            mesh->OpenPolygon(polygonMaterials[q], -1, -1, false);
            for (int point : {2 * q, 2 * q + 1, 2 * q + 3, 2 * q + 2}) mesh->AppendPolygonCorner(point);
            mesh->ClosePolygon();
        }
        // Each call makes another node and points `node` at it, so AttributeNames and Attribute
        // describe the strip built last.
        node = KrzNode::Create(scene, "Box");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        // The number of materials is independent of the indices on the polygons, which lets a case
        // use an index that no material answers to.
        for (int m = 0; m < materials; ++m)
            node->AddMaterial(KrzSurfacePhong::Create(manager, ("material" + std::to_string(m)).c_str()));
        return mesh;
    }
    std::vector<std::string> AttributeNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < node->GetNodeAttributeCount(); ++i) names.push_back(node->GetNodeAttributeByIndex(i)->GetName());
        return names;
    }
    // The cast is unchecked: `i` must be a valid attribute index and that attribute must be a
    // mesh.
    KrzMesh* Attribute(int i) const { return static_cast<KrzMesh*>(node->GetNodeAttributeByIndex(i)); }
    KrzScene* scene = nullptr;
    // Null until Boxes has run, so the two attribute helpers need a call to it first.
    KrzNode* node = nullptr;
};

std::vector<int> IndexValues(const KrzLayerElement* element)
{
    // A null element gives an empty list through the loop condition, so a comparison fails instead
    // of crashing.
    std::vector<int> values;
    for (int i = 0; element && i < element->GetIndexArray()->Count(); ++i) values.push_back(element->GetIndexArray()->GetAt(i));
    return values;
}

} // namespace

TEST_F(SplitOpsTest, OneMeshPerUsedMaterialSlot)
{
    struct Case {
        const char* label;
        std::vector<int> materials;
        int nodeMaterials;
        std::vector<std::string> made;  // after the source
    };
    // Names carry the slot number, so an unused slot leaves a gap. Indices outside the node's
    // materials share one extra slot numbered after the last material: with 2 materials both -1
    // and 7 end in Box_Material2. A mesh with one material reports success but gains no part.
    const Case cases[] = {
        {"two halves", {0, 1}, 2, {"Box_Material0", "Box_Material1"}},
        {"one slot used of three", {1, 1}, 3, {"Box_Material1"}},
        {"-1 gets the extra slot", {0, -1, 1}, 2, {"Box_Material0", "Box_Material1", "Box_Material2"}},
        {"past the materials too", {0, 7}, 2, {"Box_Material0", "Box_Material2"}},
        {"a single material", {0, 0}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KrzMesh* source = Boxes(c.materials, c.nodeMaterials);
        KrzGeometryOps ops(manager);
        ASSERT_TRUE(ops.SplitMeshByMaterial(source, false));
        std::vector<std::string> expected = {"box"};
        expected.insert(expected.end(), c.made.begin(), c.made.end());
        EXPECT_EQ(AttributeNames(), expected);
        EXPECT_EQ(node->GetNodeAttribute(), source);  // still the default
    }
    // The two halves share the points 2 and 3: each mesh has its own copy.
    KrzMesh* source = Boxes({0, 1}, 2);
    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.SplitMeshByMaterial(source, false));
    // Attribute 0 is still the source, so the parts are 1 and 2 and their slots are i - 1. New
    // points are numbered in the order the corners meet them: the second quad's 2, 3, 5, 4 become
    // 0, 1, 2, 3, and its point 0 is old point 2 at x = 1.
    for (int i : {1, 2}) {
        KrzMesh* part = Attribute(i);
        EXPECT_EQ(part->ControlPointCount(), 4);
        EXPECT_EQ(Corners(part), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(part->GetControlPoint(0).x, i - 1.0);
        const KrzLayerElement* material = part->LayerAt(0)->GetMaterialElement();
        EXPECT_EQ(material->GetMappingMode(), KrzMappingMode::AllSame);
        EXPECT_EQ(IndexValues(material), (std::vector<int>{i - 1}));
    }
}

TEST_F(SplitOpsTest, RefusalsChangeNothing)
{
    KrzGeometryOps ops(manager);
    EXPECT_FALSE(ops.SplitMeshByMaterial(nullptr, true));
    KrzMesh* loose = KrzMesh::Create(manager, "loose");
    EXPECT_FALSE(ops.SplitMeshByMaterial(loose, true));
    // The same strip splits in the test above; the second layer's material element is the
    // difference that makes this call fail.
    KrzMesh* twoLayers = Boxes({0, 1}, 2);
    twoLayers->AppendLayer();
    twoLayers->LayerAt(1)->CreateElement(KrzLayerElementKind::Material);
    EXPECT_FALSE(ops.SplitMeshByMaterial(twoLayers, true));
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_FALSE(ops.SplitAllMeshesByMaterial(nullptr, true));
}

TEST_F(SplitOpsTest, ReplaceMovesTheDefaultAndSplitsSkinsAndValues)
{
    KrzMesh* source = Boxes({0, 1}, 2);
    // UVs by polygon vertex (index to direct), normals by control point.
    auto* uv = static_cast<KrzLayerElementUV*>(source->LayerAt(0)->CreateElement(KrzLayerElementKind::TextureDiffuse, true));
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // The index runs backwards, so corner c gets the UV with x = 7 - c and a part that ignored the
    // index array would show wrong values.
    for (int i = 0; i < 8; ++i) {
        uv->GetDirectArray()->Add(KrzVector2(i, 0));
        uv->GetIndexArray()->Add(7 - i);
    }
    auto* normals = static_cast<KrzLayerElementNormal*>(source->LayerAt(0)->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    normals->SetReferenceMode(KrzReferenceMode::Direct);
    for (int i = 0; i < 6; ++i) normals->GetDirectArray()->Add(KrzVector4(0, 0, i, 0));
    // A skin whose cluster weighs points of both halves.
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    source->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    // Weights are a quarter of the point number: 0, 0.75 and 1.25. Point 3 is shared, so its
    // weight must turn up in both parts.
    for (int point : {0, 3, 5}) cluster->AddControlPointIndex(point, 0.25 * point);
    skin->AddCluster(cluster);
    // The held pointers read null once their object is destroyed; `source` and `skin` must not be
    // used after the split.
    KrzHeldPointer<KrzMesh> old;
    old.Hold(source);
    KrzHeldPointer<KrzSkin> oldSkin;
    oldSkin.Hold(skin);

    KrzGeometryOps ops(manager);
    ASSERT_TRUE(ops.SplitMeshByMaterial(source, true));
    EXPECT_EQ(old.Get(), nullptr);
    EXPECT_EQ(oldSkin.Get(), nullptr);  // nothing else used it
    EXPECT_EQ(AttributeNames(), (std::vector<std::string>{"Box_Material0", "Box_Material1"}));
    EXPECT_EQ(node->GetNodeAttribute(), Attribute(0));
    struct Expect {
        std::vector<int> clusterPoints;
        std::vector<double> weights;
        double firstNormal;
    };
    // Old points 0 and 3 are 0 and 2 in the first part; old points 3 and 5 are 1 and 2 in the
    // second. The first normal is that of old point 0 or 2, whose z equals its number.
    const Expect expected[] = {{{0, 2}, {0.0, 0.75}, 0.0}, {{1, 2}, {0.75, 1.25}, 2.0}};
    for (int i = 0; i < 2; ++i) {
        KrzMesh* part = Attribute(i);
        const KrzLayerElementUV* partUV = part->LayerAt(0)->GetUVElement(KrzTextureChannelFirst);
        ASSERT_NE(partUV, nullptr);
        EXPECT_EQ(IndexValues(partUV), (std::vector<int>{0, 1, 2, 3}));
        ASSERT_EQ(partUV->GetDirectArray()->Count(), 4);
        // The second part starts at old corner 4, so its first UV has x = 7 - 4 = 3. Its direct
        // array holds just its own four values, renumbered from 0.
        EXPECT_EQ(partUV->GetDirectArray()->GetAt(0).x, 7 - 4 * i);
        const KrzLayerElementNormal* partNormals = part->LayerAt(0)->GetNormalElement();
        ASSERT_EQ(partNormals->GetDirectArray()->Count(), 4);  // once per new point
        EXPECT_EQ(partNormals->GetDirectArray()->GetAt(0).z, expected[i].firstNormal);
        auto* partSkin = static_cast<KrzSkin*>(part->DeformerAt(0, KrzDeformer::TypeSkin));
        ASSERT_NE(partSkin, nullptr);
        ASSERT_EQ(partSkin->GetClusterCount(), 1);
        KrzCluster* partCluster = partSkin->GetCluster(0);
        ASSERT_EQ(partCluster->GetControlPointIndicesCount(), int(expected[i].clusterPoints.size()));
        for (size_t k = 0; k < expected[i].clusterPoints.size(); ++k) {
            EXPECT_EQ(partCluster->GetControlPointIndices()[k], expected[i].clusterPoints[k]);
            EXPECT_DOUBLE_EQ(partCluster->GetControlPointWeights()[k], expected[i].weights[k]);
        }
    }
}

TEST_F(SplitOpsTest, CentringNodeAboveTheRootChildren)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "far");
    mesh->ResetControlPoints(2);
    // The two points span a box centred on (30, 40, 0), which is 50 from the origin. A threshold
    // of 100 leaves the scene alone, while 50 inserts the node.
    mesh->SetControlPoint(KrzVector4(29, 39, -1), 0);
    mesh->SetControlPoint(KrzVector4(31, 41, 1), 1);
    mesh->OpenPolygon();
    for (int point : {0, 1, 0}) mesh->AppendPolygonCorner(point);
    KrzNode* child = KrzNode::Create(scene, "far");
    scene->GetRootNode()->AddChild(child);
    child->SetNodeAttribute(mesh);
    KrzGeometryOps ops(manager);
    EXPECT_FALSE(ops.InsertCentringNode(scene, 100.0));
    EXPECT_EQ(scene->GetRootNode()->GetChild(0), child);
    ASSERT_TRUE(ops.InsertCentringNode(scene, 50.0));
    ASSERT_EQ(scene->GetRootNode()->GetChildCount(false), 1);
    KrzNode* centring = scene->GetRootNode()->GetChild(0);
    EXPECT_STREQ(centring->GetName(), "Re-center Root Node");
    EXPECT_EQ(child->GetParent(), centring);
    // The new node is moved by the negated centre, which brings the box to the origin without
    // changing the mesh.
    const KrzVectorTemplate3<double> t = centring->LclTranslation.GetVector();
    EXPECT_DOUBLE_EQ(t[0], -30.0);
    EXPECT_DOUBLE_EQ(t[1], -40.0);
    EXPECT_DOUBLE_EQ(t[2], 0.0);
    EXPECT_FALSE(ops.InsertCentringNode(nullptr, 0.0));
    // A scene with nothing under its root is refused even at threshold 0.
    EXPECT_FALSE(ops.InsertCentringNode(KrzScene::Create(manager, "bare"), 0.0));
}
