// Our writers and readers together: a placed, multi-material mesh written as OBJ keeps its world
// positions, UVs, normals and material colours; written as DXF it keeps its world positions (under
// the reference node) and the colour numbers of its polygons.
#include "KrzPolyModelTestSupport.h"

#include <algorithm>
#include <cmath>

namespace krztest {
namespace {

using namespace krzsdk;

// Builds one scene in memory, writes it, reads the file into a second scene and compares the two.
// WorldCorners and PolygonColour turn a node into plain values, so the comparison does not depend
// on how a file numbers its points or materials.
class PolyModelRoundTrip : public PolyModelTest {
protected:
    // Three triangles over five points, placed away from the origin, with two materials
    // by polygon, UVs by polygon vertex and one normal per point.
    KrzNode* Placed()
    {
        KrzNode* node = KrzNode::Create(scene, "placed");
        // With a translation and a rotation both set, a writer that put out local instead of world
        // positions would fail the corner comparison.
        node->LclTranslation.SetVector({10, 20, 30});
        node->LclRotation.SetVector({0, 0, 90});
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        const KrzVector4 points[] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {1, 2, 0}};
        mesh->InitControlPoints(5);
        for (int i = 0; i < 5; ++i) mesh->SetControlPointAt(points[i], i);
        mesh->PrepareMaterialMapping(3);
        mesh->PrepareUVMapping(2);
        const std::vector<std::vector<int>> polygons = {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}};
        int corner = 0;
        for (std::size_t p = 0; p < polygons.size(); ++p) {
            // p % 2 gives the three polygons the materials 0, 1, 0, the slots of "red" and "sky"
            // in the order they are added below.
            mesh->OpenPolygon(static_cast<int>(p % 2));
            for (int point : polygons[p]) {
                // U depends on the point and V on the corner, so corners that share a point still
                // differ: point 2 is corner 2, 4 and 7 and gets (0.2, 0.1), (0.2, 0.2) and (0.2,
                // 0.35).
                mesh->AppendUV(KrzVector2(0.1 * point, 0.05 * corner));
                mesh->AppendPolygonCorner(point, corner++);
            }
            mesh->ClosePolygon();
        }
        mesh->PrepareNormalElement(5);
        KrzLayerElementNormal* normals = mesh->LayerAt(0)->GetNormalElement();
        // These vectors have length √2, so a match with the normalized expectation in the OBJ test
        // also shows that the normals were brought to unit length.
        for (int i = 0; i < 5; ++i) normals->GetDirectArray()->SetAt(i, KrzVector4(0, i % 2 == 0 ? 1.0 : -1.0, 1, 0));
        node->SetNodeAttribute(mesh);
        KrzSurfacePhong* red = KrzSurfacePhong::Create(scene, "red");
        red->DiffuseColor.SetVector({1, 0, 0});
        KrzSurfaceLambert* sky = KrzSurfaceLambert::Create(scene, "sky");
        sky->DiffuseColor.SetVector({0, 0.5, 1});
        node->AddMaterial(red);
        node->AddMaterial(sky);
        scene->GetRootNode()->AddChild(node);
        return node;
    }

    // Per polygon its corners' world positions, in corner order.
    static std::vector<std::vector<KrzVector4>> WorldCorners(KrzNode* node)
    {
        std::vector<std::vector<KrzVector4>> corners;
        KrzMesh* mesh = node->GetMesh();
        const KrzMatrix global = node->EvaluateGlobalTransform();
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            corners.emplace_back();
            for (int c = 0; c < mesh->PolygonSize(p); ++c)
                corners.back().push_back(global.TransformPoint(mesh->GetControlPointAt(mesh->PolygonCornerPoint(p, c))));
        }
        return corners;
    }
    static void ExpectSameCorners(const std::vector<std::vector<KrzVector4>>& a, const std::vector<std::vector<KrzVector4>>& b)
    {
        // An ASSERT leaves only this helper, and the calling test goes on. The sizes are checked
        // first because the loops index both sides with the counts of a.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t p = 0; p < a.size(); ++p) {
            ASSERT_EQ(a[p].size(), b[p].size());
            for (std::size_t c = 0; c < a[p].size(); ++c) {
                EXPECT_NEAR(a[p][c].x, b[p][c].x, 1e-5) << p << "/" << c;
                EXPECT_NEAR(a[p][c].y, b[p][c].y, 1e-5) << p << "/" << c;
                EXPECT_NEAR(a[p][c].z, b[p][c].z, 1e-5) << p << "/" << c;
            }
        }
    }
    static KrzVectorTemplate3<double> PolygonColour(KrzNode* node, int polygon)
    {
        KrzLayerElementArrayInt* indices = nullptr;
        node->GetMesh()->MaterialIndexArray(&indices);
        // A Phong material such as "red" passes this cast too. The result -1, -1, -1 lies outside
        // the colour range, so a material of another kind cannot pass for a real colour.
        auto* lambert = KrzPolyModelCast<KrzSurfaceLambert>(node->GetMaterial(indices->GetAt(polygon)));
        return lambert != nullptr ? lambert->DiffuseColor.GetVector() : KrzVectorTemplate3<double>(-1, -1, -1);
    }
};

TEST_F(PolyModelRoundTrip, ObjKeepsPositionsUVsNormalsAndColours)
{
    KrzNode* node = Placed();
    const std::string path = Path("round.obj");
    ASSERT_TRUE(WriteObj(path)) << status.Message();
    const auto written = WorldCorners(node);
    KrzArray<KrzVector2> writtenUVs;
    node->GetMesh()->CornerUVs("", writtenUVs);
    const KrzMatrix rotation = node->EvaluateGlobalTransform();

    KrzScene* read = KrzScene::Create(manager, "read");
    ASSERT_TRUE(ReadObj(path, read)) << status.Message();
    EXPECT_TRUE(Details().empty());
    KrzNode* back = Node("placed", read);
    ASSERT_NE(back, nullptr);
    ExpectSameCorners(WorldCorners(back), written);
    KrzArray<KrzVector2> readUVs;
    ASSERT_TRUE(back->GetMesh()->CornerUVs("", readUVs));
    ASSERT_EQ(readUVs.GetCount(), writtenUVs.GetCount());
    for (int i = 0; i < readUVs.GetCount(); ++i) {
        EXPECT_NEAR(readUVs[i].x, writtenUVs[i].x, 1e-6);
        EXPECT_NEAR(readUVs[i].y, writtenUVs[i].y, 1e-6);
    }
    // Normals come back per corner, turned with the node and of unit length.
    KrzMesh* mesh = back->GetMesh();
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int c = 0; c < mesh->PolygonSize(p); ++c) {
            KrzVector4 normal;
            ASSERT_TRUE(mesh->CornerNormal(p, c, normal));
            // The source mesh gives the point number, because the sign of each normal was chosen
            // by the parity of that number. This relies on polygons and corners coming back in
            // their written order.
            const int point = node->GetMesh()->PolygonCornerPoint(p, c);
            // Normals go through the inverse transpose. For this rotation and translation its 3x3
            // part equals the rotation itself, and transposing takes the translation out of the
            // place where it would shift the result.
            KrzVector4 expected = rotation.Inverse().Transpose().TransformPoint(KrzVector4(0, point % 2 == 0 ? 1.0 : -1.0, 1, 0));
            expected.Normalize();
            EXPECT_NEAR(normal.x, expected.x, 1e-6);
            EXPECT_NEAR(normal.y, expected.y, 1e-6);
            EXPECT_NEAR(normal.z, expected.z, 1e-6);
        }
    }
    // Polygons 0 and 2 are red and 1 is sky blue, so the first and third channels are enough to
    // tell them apart. Both hold only 0 or 1, which permits an exact comparison.
    for (int p = 0; p < 3; ++p) {
        const KrzVectorTemplate3<double> colour = PolygonColour(back, p);
        EXPECT_EQ(colour[0], p % 2 == 0 ? 1.0 : 0.0) << p;
        EXPECT_EQ(colour[2], p % 2 == 0 ? 0.0 : 1.0) << p;
    }
    EXPECT_NE(KrzPolyModelCast<KrzSurfacePhong>(back->GetMaterial(0)), nullptr);
}

TEST_F(PolyModelRoundTrip, DxfKeepsWorldPositionsAndColourNumbers)
{
    KrzNode* node = Placed();
    const std::string path = Path("round.dxf");
    ASSERT_TRUE(WriteDxf(path)) << status.Message();
    const auto written = WorldCorners(node);
    std::vector<int> colours;
    for (int p = 0; p < node->GetMesh()->GetPolygonCount(); ++p) {
        const KrzVectorTemplate3<double> colour = PolygonColour(node, p);
        colours.push_back(KrzDxfWriter::ColorToIndex(colour[0], colour[1], colour[2]));
    }
    // Red (1, 0, 0) has number 1 and sky (0, 0.5, 1) number 150. Fixing the numbers here keeps the
    // later comparison from passing on two equally wrong lists.
    EXPECT_EQ(colours, (std::vector<int>{1, 150, 1}));

    KrzScene* read = KrzScene::Create(manager, "read");
    ASSERT_TRUE(ReadDxf(path, read)) << status.Message();
    KrzNode* back = Node("placed", read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetParent(), Node("Krz_Root", read));
    // The writer puts the corners in reverse order and the reader keeps the file's order, so each
    // polygon comes back with its corners reversed.
    auto reversed = written;
    for (auto& polygon : reversed) std::reverse(polygon.begin(), polygon.end());
    ExpectSameCorners(WorldCorners(back), reversed);
    // Only the numbers are compared: DXF stores an index into a fixed palette, so the RGB values
    // may come back slightly different and still map to the same number.
    for (int p = 0; p < back->GetMesh()->GetPolygonCount(); ++p) {
        const KrzVectorTemplate3<double> colour = PolygonColour(back, p);
        EXPECT_EQ(KrzDxfWriter::ColorToIndex(colour[0], colour[1], colour[2]), colours[p]) << p;
    }
}

} // namespace
} // namespace krztest
