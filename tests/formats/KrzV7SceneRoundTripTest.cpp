// A textured scene (node tree, meshes with normals, two UV layers, colours and materials by
// polygon, Phong and Lambert materials, a file texture behind a layered texture, an embedded
// video) written through the exporter in binary and ASCII and read back through the importer.
#include "../io/KrzIOTestUtil.h"
#include "KrzDocumentCompare.h"

#include "krzsdk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// With quads set, builds a cube of eight points and six quads, otherwise a flat square of the
// first four points split into two triangles. The polygons have to be added before the normals are
// computed and before the second UV set is filled, because both work from the corners the mesh has
// by then.
KrzMesh* BuildMesh(KrzScene* scene, const char* name, bool quads)
{
    KrzMesh* mesh = KrzMesh::Create(scene, name);
    static const double kPoints[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    const int points = quads ? 8 : 4;
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i)
        mesh->SetControlPointAt(KrzVector4(kPoints[i][0], kPoints[i][1], quads ? kPoints[i][2] : 0.0, 1.0), i);
    mesh->ResetUVs(0);
    // Gives the UVs (0,0), (1,0), (1,1), (0,1) for i = 0 to 3, the corners of a unit square in
    // order.
    for (int i = 0; i < 4; ++i) mesh->AppendUV(KrzVector2(i == 1 || i == 2 ? 1.0 : 0.0, i >= 2 ? 1.0 : 0.0));
    if (quads) {
        for (int f = 0; f < 6; ++f) {
            // The faces alternate between material 0 and 1, the two materials SetUp puts on the
            // body node. The panel uses only 0, as its node carries one material.
            mesh->OpenPolygon(f % 2);
            for (int c = 0; c < 4; ++c) mesh->AppendPolygonCorner(kFaces[f][c], c);
        }
    } else {
        // The two triangles share the diagonal from point 0 to point 2. The same number serves as
        // point index and UV index, since the panel's four points run in the same order as the
        // four UVs.
        for (const auto& triangle : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 2, 3}}) {
            mesh->OpenPolygon(0);
            for (int corner : triangle) mesh->AppendPolygonCorner(corner, corner);
        }
    }
    mesh->ComputeNormals(true);
    KrzLayerElementUV* second = KrzLayerElementUV::Create(mesh, "detail");
    second->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    second->SetReferenceMode(KrzReferenceMode::Direct);
    // Adds one value per corner, 24 for the cube and 6 for the panel, as direct mapping by polygon
    // vertex needs. Corner 5, for example, gets (0.25, 0.5).
    for (int c = 0; c < mesh->CornerCount(); ++c) second->GetDirectArray()->Add(KrzVector2(0.25 * (c % 4), 0.5 * (c % 2)));
    // The second set goes on a layer of its own, so the UV element already on the first layer
    // stays in place.
    mesh->LayerAt(mesh->AppendLayer())->SetUVElement(second);
    KrzLayerElementVertexColor* colours = mesh->AddVertexColorElement();
    colours->SetMappingMode(KrzMappingMode::ByControlPoint);
    colours->SetReferenceMode(KrzReferenceMode::Direct);
    // The bits of the point index become red, green and blue: point 5 is binary 101 and gets (1,
    // 0, 1).
    for (int i = 0; i < points; ++i) colours->GetDirectArray()->Add(KrzColor(i & 1, (i >> 1) & 1, (i >> 2) & 1, 1.0));
    return mesh;
}

// Points, corners, per-corner normals and both UV sets, materials per polygon.
std::string MeshSummary(KrzMesh* mesh)
{
    // A missing mesh gives a text of its own, so it shows up as a failed comparison instead of a
    // null access.
    if (mesh == nullptr) return "no mesh";
    std::string out;
    char buffer[160];
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KrzVector4& p = mesh->GetControlPoints()[i];
        // The %g format prints six significant digits, so smaller rounding differences between the
        // original and the copy do not count.
        std::snprintf(buffer, sizeof buffer, "p %g %g %g\n", p[0], p[1], p[2]);
        out += buffer;
    }
    KrzLayerElementArrayInt* materials = nullptr;
    mesh->MaterialIndexArray(&materials);
    for (int polygon = 0; polygon < mesh->GetPolygonCount(); ++polygon) {
        out += "polygon";
        // The array pointer may still be null and the array may be shorter than the polygon count;
        // such polygons are listed without a material.
        if (materials != nullptr && polygon < materials->Count()) out += " m" + std::to_string((*materials)[polygon]);
        for (int corner = 0; corner < mesh->PolygonSize(polygon); ++corner) {
            KrzVector4 normal;
            mesh->CornerNormal(polygon, corner, normal);
            std::snprintf(buffer, sizeof buffer, " %d(%g %g %g)", mesh->PolygonVertex(polygon, corner), normal[0], normal[1],
                          normal[2]);
            out += buffer;
        }
        out += "\n";
    }
    for (const char* set : {"", "detail"}) {
        KrzArray<KrzVector2> uvs;
        mesh->CornerUVs(set, uvs);
        out += std::string("uv '") + set + "'";
        for (int i = 0; i < uvs.GetCount(); ++i) {
            std::snprintf(buffer, sizeof buffer, " %g,%g", uvs[i].x, uvs[i].y);
            out += buffer;
        }
        out += "\n";
    }
    // Only the number of colour elements enters the summary, not their values.
    out += "colours " + std::to_string(mesh->VertexColorElementCount()) + "\n";
    return out;
}

// Builds the source scene in SetUp as a chain of nodes, root, body, lid, base, so each has at most
// one child and the test can reach it by index 0. The files a test writes are noted in paths for
// TearDown.
class V7SceneRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = KrzManager::Create();
        media = krztest::TempPath("wood") + ".png";
        // The temporary stream closes at the end of this statement, so the picture is complete on
        // disk before the texture and the video name it.
        std::ofstream(media, std::ios::binary) << "\x89PNG\r\n\x1a\n-picture-";
        scene = KrzScene::Create(manager, "scene");
        KrzNode* body = KrzNode::Create(scene, "body");
        KrzNode* lid = KrzNode::Create(scene, "lid");
        KrzNode* base = KrzNode::Create(scene, "base");
        scene->GetRootNode()->AddChild(body);
        body->AddChild(lid);
        lid->AddChild(base);
        body->LclTranslation.SetVector(KrzVectorTemplate3<double>(0, 2, 0));
        body->SetNodeAttribute(BuildMesh(scene, "cube", true));
        lid->SetNodeAttribute(BuildMesh(scene, "panel", false));
        KrzSurfacePhong* shiny = KrzSurfacePhong::Create(scene, "shiny");
        KrzSurfaceLambert* matte = KrzSurfaceLambert::Create(scene, "matte");
        shiny->ShininessExponent.SetDouble(32.0);
        matte->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.2, 0.6, 0.2));
        // The order matters: shiny becomes material 0 and matte material 1 of the body, which is
        // what the cube's polygon indices refer to.
        body->AddMaterial(shiny);
        body->AddMaterial(matte);
        lid->AddMaterial(matte);
        KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
        KrzLayeredTexture* layered = KrzLayeredTexture::Create(scene, "layers");
        KrzVideo* clip = KrzVideo::Create(scene, "clip");
        wood->SetFileName(media.c_str());
        clip->SetFileName(media.c_str());
        // The chain runs from the video to the file texture, to the layered texture, to the
        // diffuse colour of the Phong material.
        wood->GetRootProperty().ConnectSourceObject(clip);
        layered->GetRootProperty().ConnectSourceObject(wood);
        shiny->DiffuseColor.ConnectSourceObject(layered);
    }
    void TearDown() override
    {
        // This also runs after a failed ASSERT has left the test early, so the files noted so far
        // are still removed.
        for (const std::string& path : paths) std::remove(path.c_str());
        std::remove(media.c_str());
        manager->Destroy();
    }

    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    std::string media;
    std::vector<std::string> paths;
};

// The differences left once the legacy material values are set aside: the writer adds them for
// older readers, and a read keeps them as the file's own properties.
std::string DifferencesBeyondLegacyMaterialValues(const std::string& differences)
{
    static const char* const kLegacy[] = {"Emissive", "Ambient", "Diffuse", "Specular", "Shininess", "Opacity",
                                          "Reflectivity"};
    std::string kept;
    std::size_t start = 0;
    while (start < differences.size()) {
        std::size_t end = differences.find('\n', start);
        if (end == std::string::npos) end = differences.size();
        const std::string line = differences.substr(start, end - start);
        bool legacy = false;
        // A line counts as legacy when it ends in, say, ".Diffuse: unexpected"; 13 is the length
        // of the dot plus ": unexpected". The size check must come first: for a line one character
        // shorter than the ending, the subtraction would wrap to npos, the very value find returns
        // when nothing matches.
        if (line.rfind("Material|", 0) == 0)
            for (const char* name : kLegacy)
                if (line.size() > std::strlen(name) + 13 &&
                    line.find(std::string(".") + name + ": unexpected") == line.size() - std::strlen(name) - 13)
                    legacy = true;
        if (!legacy) kept += line + "\n";
        // Steps over the newline. After a last line without one, start passes the end of the text
        // and the loop stops.
        start = end + 1;
    }
    return kept;
}

} // namespace

TEST_F(V7SceneRoundTripTest, BinaryAndAsciiReadBackEqual)
{
    for (const char* description : {"KRZ binary (*.krz)", "KRZ ascii (*.krz)"}) {
        SCOPED_TRACE(description);
        // Noted before the export, so that a file left by a failed export is removed too.
        paths.push_back(krztest::TempPath("scene") + ".krz");
        KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
        const int writer = manager->GetFormatRegistry()->WriterIndexForDescription(description);
        ASSERT_GE(writer, 0);
        ASSERT_TRUE(exporter->Setup(paths.back().c_str(), writer, nullptr)) << exporter->GetStatus().Message();
        // Set after Setup and before Export, so it applies to this exporter's run.
        exporter->GetIOSettings()->SetBoolProp("Export|IncludeGrp|EmbedTextureGrp|EmbedTexture", true);
        ASSERT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
        exporter->Destroy();

        KrzImporter* importer = KrzImporter::Create(manager, "importer");
        KrzScene* copy = KrzScene::Create(manager, "copy");
        // The index -1 names no reader, so the importer has to recognise the binary and the ASCII
        // file by itself.
        ASSERT_TRUE(importer->Setup(paths.back().c_str(), -1, nullptr)) << importer->GetStatus().Message();
        ASSERT_TRUE(importer->Import(copy)) << importer->GetStatus().Message();
        importer->Destroy();

        EXPECT_EQ(DifferencesBeyondLegacyMaterialValues(krztest::CompareDocuments(scene, copy)), "");
        // A root with any other number of children gives null here and stops at the assertion
        // below, so GetChild is not called with an index that may not exist.
        KrzNode* body = copy->GetRootNode()->GetChildCount() == 1 ? copy->GetRootNode()->GetChild(0) : nullptr;
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(body->GetChildCount(), 1);
        KrzNode* lid = body->GetChild(0);
        EXPECT_EQ(body->GetMaterialCount(), 2);
        EXPECT_EQ(lid->GetMaterialCount(), 1);
        EXPECT_EQ(MeshSummary(body->GetMesh()), MeshSummary(scene->GetRootNode()->GetChild(0)->GetMesh()));
        EXPECT_EQ(MeshSummary(lid->GetMesh()), MeshSummary(scene->GetRootNode()->GetChild(0)->GetChild(0)->GetMesh()));
        EXPECT_EQ(copy->GetVideoCount(), 1);
        copy->Destroy(true);
    }
}
