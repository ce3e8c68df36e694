// Files no one here wrote: the public OBJ and DXF samples read through the importer (so through
// the format registry's entries) with the counts their contents give.
#include "KrzPolyModelTestSupport.h"
#include "KrzTestCi.h"

namespace krztest {
namespace {

using namespace krzsdk;

// Imports with KrzImporter, not with the readers directly as ReadObj and ReadDxf do. Each test
// gets its path through KRZ_SAMPLE, imports the file, then compares names and counts.
class PolyModelSamples : public PolyModelTest {
protected:
    // The sample's path, or empty after failing (on CI) or skipping the test when it is missing.
    std::string Sample(const char* relative)
    {
        // This only records the absent path and returns an empty string. The failing or skipping
        // is left to KRZ_SAMPLE, because FAIL and GTEST_SKIP return from the function they are
        // expanded in, which has to be the test body.
        const std::filesystem::path path = PolyModelSamplesFolder() / relative;
        if (std::filesystem::exists(path)) return path.string();
        missing = path.string();
        return std::string();
    }
    bool Import(const std::string& path, KrzScene* into = nullptr)
    {
        KrzImporter* importer = KrzImporter::Create(manager, "");
        if (importer == nullptr) return false;
        bool imported = importer->Setup(path.c_str(), -1, settings);
        if (imported) imported = importer->Import(into != nullptr ? into : scene);
        // The status is copied before Destroy, so a test can still print the reason afterwards. It
        // is taken after a failed Setup as well.
        importerStatus = importer->GetStatus();
        importer->Destroy();
        return imported;
    }
    static int CountTriangles(KrzMesh* mesh)
    {
        int triangles = 0;
        // The comparison adds 1 for a triangle and 0 for any other polygon.
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) triangles += mesh->PolygonSize(p) == 3;
        return triangles;
    }

    std::string missing;
    KrzStatus importerStatus;
};

// Declares the path variable in the test's own scope, so it cannot stand under an unbraced if. A
// test may use it several times with different names; a sample found missing later ends the test
// there, after the earlier checks have run.
#define KRZ_SAMPLE(variable, relative)                                                  \
    const std::string variable = Sample(relative);                                      \
    if (variable.empty()) {                                                             \
        if (KrzRunningOnCi()) FAIL() << "sample missing: " << missing;                  \
        GTEST_SKIP() << "sample missing: " << missing;                                  \
    }

TEST_F(PolyModelSamples, ObjBoxes)
{
    KRZ_SAMPLE(box, "OBJ/box.obj");
    ASSERT_TRUE(Import(box)) << importerStatus.Message();
    KrzNode* reference = Node("box_root");
    ASSERT_NE(reference, nullptr);
    KrzMesh* mesh = Mesh("default");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->ControlPointCount(), 8);
    ASSERT_EQ(mesh->GetPolygonCount(), 6);
    for (int p = 0; p < 6; ++p) EXPECT_EQ(mesh->PolygonSize(p), 4);
    // "usemtl Default" without a library.
    EXPECT_EQ(Details().size(), 1u);

    KRZ_SAMPLE(unended, "OBJ/box_without_lineending.obj");
    // Each variant gets a scene of its own, since all of them have a mesh called "default" and
    // Node searches the whole tree of one scene.
    KrzScene* second = KrzScene::Create(manager, "second");
    ASSERT_TRUE(Import(unended, second));
    ASSERT_NE(Mesh("default", second), nullptr);
    EXPECT_EQ(Mesh("default", second)->GetPolygonCount(), 6);

    KRZ_SAMPLE(longLine, "OBJ/box_longline.obj");
    KrzScene* third = KrzScene::Create(manager, "third");
    ASSERT_TRUE(Import(longLine, third));
    KrzMesh* longMesh = Mesh("default", third);
    ASSERT_NE(longMesh, nullptr);
    ASSERT_EQ(longMesh->GetPolygonCount(), 6);
    // The face line of 936 corners is read whole, not cut at a buffer's end.
    EXPECT_EQ(longMesh->PolygonSize(0), 936);
}

TEST_F(PolyModelSamples, ObjCubeWithAMissingMaterial)
{
    KRZ_SAMPLE(cube, "OBJ/cube_usemtl.obj");
    ASSERT_TRUE(Import(cube)) << importerStatus.Message();
    KrzMesh* mesh = Mesh("cube");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->ControlPointCount(), 8);
    EXPECT_EQ(mesh->GetPolygonCount(), 12);
    EXPECT_EQ(CountTriangles(mesh), 12);
    ASSERT_NE(mesh->LayerAt(0)->GetNormalElement(), nullptr);
    EXPECT_EQ(mesh->LayerAt(0)->GetNormalElement()->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    // Comparing the whole list also shows that the message comes once, although two faces use the
    // material.
    EXPECT_EQ(Details(), std::vector<std::string>{"Unable to read material \"mtl3\" in .mtl file\n"});
    // The two faces of the missing "mtl3" get the default material; the others keep "mtl" and
    // "mtl2" of the library.
    EXPECT_EQ(MaterialIndices(mesh), "0 0 1 1 1 2 2 2 2 1 1 1");
    KrzNode* node = Node("cube");
    // The materials stand in the order in which the faces first use them: face 0 brings "default",
    // face 2 "mtl" and face 5 "mtl2".
    ASSERT_EQ(node->GetMaterialCount(), 3);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "default");
    EXPECT_STREQ(node->GetMaterial(1)->GetName(), "mtl");
    EXPECT_STREQ(node->GetMaterial(2)->GetName(), "mtl2");
}

TEST_F(PolyModelSamples, ObjSpider)
{
    KRZ_SAMPLE(spider, "OBJ/spider.obj");
    ASSERT_TRUE(Import(spider)) << importerStatus.Message();
    KrzNode* reference = Node("spider_root");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetChildCount(false), 19);
    int polygons = 0;
    for (int i = 0; i < reference->GetChildCount(false); ++i) {
        KrzMesh* mesh = reference->GetChild(i)->GetMesh();
        ASSERT_NE(mesh, nullptr);
        // The faces are spread over 19 meshes, so their sum shows whether any were lost or doubled
        // in the split.
        polygons += mesh->GetPolygonCount();
        EXPECT_EQ(reference->GetChild(i)->GetShadingMode(), 5);
    }
    EXPECT_EQ(polygons, 1368);
    // Four materials used, each with its texture found beside the file.
    KrzArray<KrzSurfaceMaterial*> materials;
    for (int i = 0; i < reference->GetChildCount(false); ++i) {
        KrzNode* node = reference->GetChild(i);
        for (int m = 0; m < node->GetMaterialCount(); ++m) {
            // Find compares pointers, so a material shared by several nodes counts once. Separate
            // copies for each mesh would raise the count above 4.
            if (materials.Find(node->GetMaterial(m)) < 0) materials.Add(node->GetMaterial(m));
        }
    }
    ASSERT_EQ(materials.GetCount(), 4);
    for (KrzSurfaceMaterial* material : materials) {
        KrzFileTexture* texture = DiffuseTexture(material);
        ASSERT_NE(texture, nullptr) << material->GetName();
        EXPECT_TRUE(std::filesystem::exists(texture->GetFileName())) << texture->GetFileName();
    }
    EXPECT_TRUE(Details().empty());
}

TEST_F(PolyModelSamples, DxfLineTest)
{
    KRZ_SAMPLE(lines, "DXF/lineTest.dxf");
    ASSERT_TRUE(Import(lines)) << importerStatus.Message();
    KrzNode* reference = Node("Krz_Root");
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(reference->GetChildCount(false), 1);
    KrzNode* node = reference->GetChild(0);
    EXPECT_STREQ(node->GetName(), "1");
    KrzMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->ControlPointCount(), 5);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    // The sum does not depend on which polygon comes first. Seven corners over five points mean
    // that welding made some corners share a point.
    EXPECT_EQ(mesh->PolygonSize(0) + mesh->PolygonSize(1), 7);
    ASSERT_EQ(node->GetMaterialCount(), 1);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "Material0");
    const KrzVectorTemplate3<double> red =
        KrzPolyModelCast<KrzSurfaceLambert>(node->GetMaterial(0))->DiffuseColor.GetVector();
    EXPECT_EQ(red[0], 1.0);
    EXPECT_EQ(red[1], 0.0);

    // Changed only after the first import, which has to run with welding on. SetUp makes new
    // settings for each test, so the change ends with this one.
    settings->SetBoolProp("Import|AdvOptGrp|Dxf|WeldVertices", false);
    KrzScene* unwelded = KrzScene::Create(manager, "unwelded");
    ASSERT_TRUE(Import(lines, unwelded));
    ASSERT_NE(Mesh("1", unwelded), nullptr);
    // Without welding each of the 7 corners keeps a point of its own.
    EXPECT_EQ(Mesh("1", unwelded)->ControlPointCount(), 7);
}

TEST_F(PolyModelSamples, DxfPinkEgg)
{
    KRZ_SAMPLE(egg, "DXF/PinkEggFromLW.dxf");
    ASSERT_TRUE(Import(egg)) << importerStatus.Message();
    KrzMesh* mesh = Mesh("0");
    ASSERT_NE(mesh, nullptr);
    // The pole faces repeat a corner: they stay as triangles instead of leaving holes.
    EXPECT_EQ(mesh->GetPolygonCount(), 288);
    // The counts agree with 24 faces around the egg: two caps of 24 triangles and 10 bands of 24
    // larger faces make 288, and 11 rings of 24 points with 2 poles make 266.
    EXPECT_EQ(CountTriangles(mesh), 48);
    EXPECT_EQ(mesh->ControlPointCount(), 266);
}

TEST_F(PolyModelSamples, DxfWusonFromItsInsert)
{
    KRZ_SAMPLE(wuson, "DXF/wuson.dxf");
    ASSERT_TRUE(Import(wuson)) << importerStatus.Message();
    KrzMesh* mesh = Mesh("Mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->ControlPointCount(), 3205);
    EXPECT_EQ(mesh->GetPolygonCount(), 3732);
    // This equals the polygon count, so every face is a triangle. Their 3 * 3732 = 11196 corners
    // share 3205 points.
    EXPECT_EQ(CountTriangles(mesh), 3732);
}

} // namespace
} // namespace krztest
