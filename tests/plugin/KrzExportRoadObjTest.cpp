// The export road to ".obj", ".dxf" and ".3ds": the writer chosen by the extension leaves the OBJ
// file with its MTL library and the diffuse texture beside it, the DXF file on its own and the 3DS
// file with its texture, and each reads back.
#include "KrzExportTestSupport.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace exporttest;

// Exports one small model to three formats and checks both the files on disk and the scene read
// back from them. Export builds the same wall and roof for each test, and the file name passed in
// is the only thing that differs. Its processor is gone when it returns, so the tests look at
// finished output. Text reads a file in binary, so line ends are matched as written; a file that
// cannot be opened gives an empty string, which then fails the searches for expected text.
std::string Text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExportRoadObjTest : public ExportTest {
protected:
    TempFolder folder{"roadobj"};
    TempFolder models{"roadobjmodels"};

    // A wall with a textured effect and a roof with a plain one, written to `file`.
    void Export(const std::string& file)
    {
        WritePng(models / "facade.png", 255);
        kiv::KrzExportConfig config = Config(folder, file);
        config.exportTextures = true;
        // The effect names its texture without a folder, so this path leads to it. The picture
        // lies outside the output folder, so a facade.png found there was put there by the export.
        config.searchPaths = {W(models.path)};
        const kiv::EffectDefinition facade = TexturedEffect(L"facade", L"facade.png");
        const kiv::EffectDefinition plaster = Effect(L"plaster", {200, 190, 180, 255});
        const kiv::TriangleMesh wall = Triangles(2, 0.0, true, true);
        const kiv::TriangleMesh roof = Triangles(1, 10.0, true, true);
        kiv::KrzModelProcessor processor(config);
        processor.BeginModel();
        // The class number sits above bit 48 and the object number below it. The LL suffix
        // matters, because shifting a 32-bit int by 48 is undefined.
        processor.BeginObject((1LL << 48) | 1);
        processor.AddMesh(&wall, &facade);
        processor.AddMesh(&roof, &plaster);
        processor.EndObject();
        processor.EndModel();
    }
};

TEST_F(ExportRoadObjTest, ObjWithItsLibraryAndTextureBesideIt)
{
    Export("model.obj");
    const fs::path obj = folder / "model.obj";
    ASSERT_TRUE(fs::exists(obj));
    const std::string text = Text(obj);
    EXPECT_NE(text.find("mtllib model.mtl\n"), std::string::npos) << text;
    const std::string library = Text(folder / "model.mtl");
    EXPECT_NE(library.find("map_Kd facade.png\n"), std::string::npos) << library;
    EXPECT_TRUE(fs::exists(folder / "facade.png"));
    // LogTexts picks records whose level is exactly 5, so entries at other levels do not fail
    // this.
    EXPECT_TRUE(LogTexts(5).empty());

    ReadBack back(obj);
    ASSERT_TRUE(back.ok) << back.status;
    ASSERT_EQ(back.Root()->GetChildCount(), 1);
    krzsdk::KrzNode* reference = back.Root()->GetChild(0);
    EXPECT_STREQ(reference->GetName(), "model_root");
    int triangles = 0;
    for (int i = 0; i < reference->GetChildCount(); ++i) {
        ASSERT_NE(reference->GetChild(i)->GetMesh(), nullptr);
        triangles += reference->GetChild(i)->GetMesh()->GetPolygonCount();
    }
    // Two wall triangles and one roof triangle, summed over the nodes so that the split into
    // meshes does not matter.
    EXPECT_EQ(triangles, 3);
}

TEST_F(ExportRoadObjTest, DxfOnItsOwn)
{
    Export("model.dxf");
    const fs::path dxf = folder / "model.dxf";
    ASSERT_TRUE(fs::exists(dxf));
    EXPECT_NE(Text(dxf).find("  0\nPOLYLINE\n"), std::string::npos);
    // Export turns texture export on for this format too, yet no picture may appear beside the
    // drawing.
    EXPECT_FALSE(fs::exists(folder / "facade.png"));
    ReadBack back(dxf);
    ASSERT_TRUE(back.ok) << back.status;
    EXPECT_EQ(back.Root()->GetChildCount(), 1);
}

TEST_F(ExportRoadObjTest, ThreeDsWithItsTexture)
{
    Export("model.3ds");
    const fs::path file = folder / "model.3ds";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(LogTexts(5).empty());
    EXPECT_TRUE(fs::exists(folder / "facade.png"));
    ReadBack back(file);
    ASSERT_TRUE(back.ok) << back.status;
    int triangles = 0;
    int textured = 0;
    // An explicit stack visits the whole tree, so the test does not depend on how deep the meshes
    // hang.
    std::vector<krzsdk::KrzNode*> pending{back.Root()};
    while (!pending.empty()) {
        krzsdk::KrzNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        krzsdk::KrzMesh* mesh = node->GetMesh();
        if (!mesh) continue;
        triangles += mesh->GetPolygonCount();
        for (int m = 0; m < node->GetMaterialCount(); ++m) {
            krzsdk::KrzSurfaceMaterial* material = node->GetMaterial(m);
            const krzsdk::KrzProperty diffuse = material ? material->FindProperty("DiffuseColor") : krzsdk::KrzProperty();
            // This counts material slots on nodes, not distinct materials: a textured material on
            // two nodes would count twice. Here the facade gives 1 and the plaster none.
            if (diffuse.IsValid() && diffuse.GetSourceObjectCountAny() > 0) ++textured;
        }
    }
    EXPECT_EQ(triangles, 3);
    EXPECT_EQ(textured, 1);
}

} // namespace
