// The import road for ".dxf": a drawing written by our DXF writer (and one written by the test)
// loads through the scene-file loader into the host's scene graph, Z up, +1, right-handed.
#include "KrzImportTestSupport.h"

#include "KrzLoader.h"

#include "formats/polymodel/dxf/KrzDxfWriter.h"
#include "foundation/KrzStatus.h"

#include <fstream>

namespace {

using namespace importtest;

// Loads two small DXF drawings, one typed out as text and one made by KrzDxfWriter, through
// KRZLoader::Load and checks what comes back. Load fills the scene graph and three axis outputs
// and returns flags, of which the tests look at bit 0. CountShapeNodes walks the loaded tree, so
// in the first test the list of shapes and the nodes that place them are checked separately.
class DxfImportRoadTest : public ImportTest {
protected:
    TempFolder folder{"dxfroad"};
};

// Every shape node below the node, with its depth.
int CountShapeNodes(const std::shared_ptr<kiv::SceneNode>& node)
{
    int shapes = 0;
    if (std::dynamic_pointer_cast<kiv::ShapeNode>(node)) ++shapes;
    if (auto group = std::dynamic_pointer_cast<kiv::GroupNode>(node)) {
        for (const auto& child : group->children) shapes += CountShapeNodes(child);
    }
    return shapes;
}

TEST_F(DxfImportRoadTest, ADrawingLoadsZUpRightHanded)
{
    const fs::path file = folder / "plan.dxf";
    std::ofstream(file, std::ios::binary)
        << "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\nwall\n62\n1\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
           "12\n1\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n";
    kiv::SceneGraph graph;
    // The three outputs start at values other than the expected ones, so the checks below fail if
    // the loader leaves them untouched.
    KRZUpAxis up = KRZUpAxisX;
    int sign = -7;
    bool left = true;
    const int flags = kiv::KRZLoader::Load(graph, up, sign, left, W(file));
    EXPECT_EQ(flags & 1, 0) << flags;
    EXPECT_EQ(up, KRZUpAxisZ);
    EXPECT_EQ(sign, 1);
    EXPECT_FALSE(left);
    EXPECT_EQ(graph.shapes.size(), 1u);
    EXPECT_EQ(CountShapeNodes(graph.root), 1);

    // All bits of -1 are set, so the check on bit 0 passes only if the call stores new flags.
    int converterFlags = -1;
    EXPECT_TRUE(kiv::KRZLoader::Load(W(file), converterFlags));
    EXPECT_EQ(converterFlags & 1, 0);
}

TEST_F(DxfImportRoadTest, OurWrittenDrawingLoads)
{
    krzsdk::KrzManager* manager = krzsdk::KrzManager::Create();
    krzsdk::KrzScene* scene = krzsdk::KrzScene::Create(manager, "scene");
    krzsdk::KrzNode* node = krzsdk::KrzNode::Create(scene, "roof");
    krzsdk::KrzMesh* mesh = krzsdk::KrzMesh::Create(scene, "");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(krzsdk::KrzVector4(i % 2, i / 2, 3), i);
    mesh->OpenPolygon(-1);
    // The points are (0,0), (1,0), (0,1) and (1,1) at height 3, so the order 0, 1, 3, 2 follows
    // the outline of the square; 0, 1, 2, 3 would cross itself.
    for (int corner : {0, 1, 3, 2}) mesh->AppendPolygonCorner(corner);
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    const fs::path file = folder / "roof.dxf";
    krzsdk::KrzStatus status;
    {
        krzsdk::KrzDxfWriter writer(manager, 0, &status);
        ASSERT_TRUE(writer.CreateFile(file.string().c_str()));
        ASSERT_TRUE(writer.WriteDocument(scene));
        ASSERT_TRUE(writer.CloseFile());
    }
    // The drawing is on disk by now, and the fixture's TearDown expects that no default manager is
    // left.
    manager->Destroy();

    kiv::SceneGraph graph;
    KRZUpAxis up = KRZUpAxisX;
    int sign = 0;
    bool left = true;
    EXPECT_EQ(kiv::KRZLoader::Load(graph, up, sign, left, W(file)) & 1, 0);
    EXPECT_EQ(up, KRZUpAxisZ);
    EXPECT_EQ(sign, 1);
    EXPECT_FALSE(left);
    ASSERT_EQ(graph.shapes.size(), 1u);
}

} // namespace
