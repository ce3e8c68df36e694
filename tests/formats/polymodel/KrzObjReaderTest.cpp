// The OBJ and MTL reader on small files written by the tests: faces and their indices, groups,
// smoothing, materials and textures, statements joined by "\", surfaces, refused files and the
// locale.
#include "KrzPolyModelTestSupport.h"
#include "KrzDocumentCompare.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestLocale.h"
#include "objects/detail/KrzSdkGlobals.h"

#include <clocale>
#include <cstdio>
#include <cmath>
#include <functional>

namespace krztest {
namespace {

using namespace krzsdk;

using ObjReader = PolyModelTest;

constexpr const char* kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST_F(ObjReader, FaceLinesAsTheyResolve)
{
    struct Case {
        const char* text;
        const char* corners;  // of node "default"; "no mesh" when there is none
    };
    const Case cases[] = {
        {"f 1 2 3\n", "0 1 2"},
        {"f -3 -2 -1\n", "0 1 2"},
        {"f 0 1 2\n", "no mesh"},          // a zero index refuses the face
        {"f 1 2 99\n", "0 1"},             // vertex 99 is left out
        {"f 1 2\n", "no mesh"},            // fewer than three corners
        {"f 1 x 3\n", "no mesh"},          // a corner that does not parse
        {"f 97 98 99\n", "no mesh"},       // no corner names a vertex read so far
        {"f 1/1 2/1 3/1 4\n", "0 1 2"},    // "4" names no vertex yet
        {"f 3 1 2\nf 2 3 1\n", "2 0 1|1 2 0"},
    };
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadObj(WriteText("faces.obj", std::string(kTriangle) + c.text), read));
        EXPECT_EQ(Corners(Mesh("default", read)), c.corners);
    }
}

TEST_F(ObjReader, CornersCarryUVsAndNormalsByPolygonVertex)
{
    const std::string uvs = "vt 0 0\nvt 1 0\nvt 0 1\n";
    const std::string normals = "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\n";
    ASSERT_TRUE(ReadObj(WriteText("full.obj", kTriangle + uvs + normals + "g full\nf 1/1/1 2/2/2 3/3/3\n" +
                                               "g bare\nf 1//3 2//2 3//1\n")));
    KrzMesh* full = Mesh("full");
    ASSERT_NE(full, nullptr);
    KrzArray<KrzVector2> corners;
    ASSERT_TRUE(full->CornerUVs("", corners));
    ASSERT_EQ(corners.GetCount(), 3);
    EXPECT_EQ(corners[1].x, 1.0);
    EXPECT_EQ(corners[2].y, 1.0);
    KrzVector4 normal;
    ASSERT_TRUE(full->CornerNormal(0, 0, normal));
    EXPECT_EQ(normal.z, 1.0);
    ASSERT_NE(full->LayerAt(0)->GetNormalElement(), nullptr);
    EXPECT_EQ(full->LayerAt(0)->GetNormalElement()->GetMappingMode(), KrzMappingMode::ByPolygonVertex);

    // Normals without UVs: the file's texture coordinates still give the group UVs, repeated
    // from the corner before when a corner has none.
    KrzMesh* bare = Mesh("bare");
    ASSERT_NE(bare, nullptr);
    ASSERT_TRUE(bare->CornerNormal(0, 0, normal));
    EXPECT_EQ(normal.x, 1.0);
}

// Corners whose texture-coordinate and normal numbers equal the vertex number, then differ from
// it (from the first corner on, or within a face, or after refused faces): every corner keeps its
// own texture coordinate and normal.
TEST_F(ObjReader, CornersNumberedAlikeOrNot)
{
    struct Case {
        const char* faces;
        const char* uvs;      // u of each corner's texture coordinate, in polygon order
        const char* normals;  // x of each corner's normal
    };
    const Case cases[] = {
        {"f 1/1/1 2/2/2 3/3/3\nf 2/2/2 3/3/3 4/4/4\n", "1 2 3 2 3 4", "1 2 3 2 3 4"},
        {"f 1/2/3 2/3/4 3/4/1\n", "2 3 4", "3 4 1"},
        {"f 1/1/1 2/2/2 3/3/3\nf 1/1/1 2/2/2 0/0/0\nf 2/2/2 3/4/3 4/4/1\nf 1/1/1 2/2/2 x\nf 4/4/4 1/1/1 2/3/2\n",
         "1 2 3 2 4 4 4 1 3", "1 2 3 2 3 1 4 1 2"},
        {"f 1/1/1 2/2/2 3/3/3\nf 1/1/1 2/4/2 9/9/9\nf 3/3/3 2/2/4 1/1/1\n", "1 2 3 1 4 3 2 1", "1 2 3 1 2 3 4 1"},
        {"f -4/-4/-4 -3/-3/-3 -2/-1/-2\n", "1 2 4", "1 2 3"},
    };
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", false);
    const std::string points = std::string(kTriangle) + "v 1 1 0\n";
    const std::string uvs = "vt 1 0\nvt 2 0\nvt 3 0\nvt 4 0\n";
    const std::string normals = "vn 1 0 0\nvn 2 0 0\nvn 3 0 0\nvn 4 0 0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces);
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadObj(WriteText("alike.obj", points + uvs + normals + c.faces), read));
        KrzMesh* mesh = Mesh("default", read);
        ASSERT_NE(mesh, nullptr);
        KrzArray<KrzVector2> corners;
        ASSERT_TRUE(mesh->CornerUVs("", corners));
        std::string uvText, normalText;
        int corner = 0;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            for (int k = 0; k < mesh->PolygonSize(p); ++k, ++corner) {
                ASSERT_LT(corner, corners.GetCount());
                if (corner > 0) uvText += ' ';
                uvText += std::to_string(static_cast<int>(corners[corner].x));
                KrzVector4 normal;
                ASSERT_TRUE(mesh->CornerNormal(p, k, normal));
                if (corner > 0) normalText += ' ';
                normalText += std::to_string(static_cast<int>(normal.x));
            }
        }
        EXPECT_EQ(uvText, c.uvs);
        EXPECT_EQ(normalText, c.normals);
    }
}

TEST_F(ObjReader, GroupsNodesAndSmoothing)
{
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "v " + std::to_string(i) + " 0 0\n";
    text += "g a\nf 10 11 20\ng b\nf 1 2 5\ng left wing\nf 1 2 3\n";
    text += "g smooth\ns 2\nf 1 2 3\ns 1\nf 4 5 6\ns off\nf 7 8 9\n";
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", false);
    ASSERT_TRUE(ReadObj(WriteText("groups.obj", text)));
    ASSERT_NE(Mesh("a"), nullptr);
    EXPECT_EQ(Mesh("a")->ControlPointCount(), 11);
    EXPECT_EQ(Corners(Mesh("a")), "0 1 10");
    EXPECT_EQ(Mesh("b")->ControlPointCount(), 5);
    EXPECT_NE(Node("left_wing"), nullptr);
    // Smoothing groups in ascending number: 0, then 1, then 2; the element holds each polygon's.
    KrzMesh* smooth = Mesh("smooth");
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(Corners(smooth), "6 7 8|3 4 5|0 1 2");
    KrzLayerElementSmoothing* smoothing = smooth->LayerAt(0)->GetSmoothingElement();
    ASSERT_NE(smoothing, nullptr);
    EXPECT_EQ(smoothing->GetDirectArray()->GetAt(1), 1);
    EXPECT_EQ(smoothing->GetDirectArray()->GetAt(2), 2);
    // Groups hang under the root in the order of their names.
    EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "a");
}

TEST_F(ObjReader, ReferenceNodeIsNamedAfterTheFile)
{
    ASSERT_TRUE(ReadObj(WriteText("ship.obj", std::string(kTriangle) + "f 1 2 3\n")));
    KrzNode* reference = Node("ship_root");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetParent(), scene->GetRootNode());
    ASSERT_EQ(reference->GetChildCount(false), 1);
    EXPECT_STREQ(reference->GetChild(0)->GetName(), "default");
}

TEST_F(ObjReader, MaterialsFromTheLibrary)
{
    WriteText("lib/materials.mtl",
              "newmtl matte\nKd 0.2 0.4 0.6\nillum 1\nd 0.25\n"
              "newmtl shiny\nKa 0.1 0.1 0.1\nKd 0.5 0.5 0.5\nKs 1 1 1\nNs 32\nTr 0.4\n"
              "newmtl glass\nTf 0.4 0.4 0.4\n"
              "newmtl wood\nKd 0 0 0\nmap_Kd tex\\wood.png\n");
    const std::string text = std::string("mtllib lib\\materials.mtl\n") + kTriangle +
                             "g one\nusemtl matte\nf 1 2 3\nusemtl shiny\nf 1 2 3\nusemtl MATTE\nf 1 2 3\n"
                             "g two\nusemtl glass\nf 1 2 3\ng three\nusemtl wood\nf 1 2 3\n";
    ASSERT_TRUE(ReadObj(WriteText("materials.obj", text)));
    EXPECT_TRUE(Details().empty());

    KrzNode* one = Node("one");
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->GetMaterialCount(), 2);
    EXPECT_EQ(MaterialIndices(one->GetMesh()), "0 1 0");
    auto* matte = KrzPolyModelCast<KrzSurfaceLambert>(one->GetMaterial(0));
    ASSERT_NE(matte, nullptr);
    EXPECT_EQ(KrzPolyModelCast<KrzSurfacePhong>(matte), nullptr);
    EXPECT_DOUBLE_EQ(matte->TransparencyFactor.GetDouble(), 0.75);
    EXPECT_DOUBLE_EQ(matte->DiffuseColor.GetVector()[2], 0.6);
    auto* shiny = KrzPolyModelCast<KrzSurfacePhong>(one->GetMaterial(1));
    ASSERT_NE(shiny, nullptr);
    EXPECT_DOUBLE_EQ(shiny->ShininessExponent.GetDouble(), 32.0);
    EXPECT_DOUBLE_EQ(shiny->TransparencyFactor.GetDouble(), 0.4);
    EXPECT_DOUBLE_EQ(shiny->SpecularColor.GetVector()[0], 1.0);
    auto* glass = KrzPolyModelCast<KrzSurfacePhong>(Node("two")->GetMaterial(0));
    ASSERT_NE(glass, nullptr);
    EXPECT_NEAR(glass->TransparencyFactor.GetDouble(), 0.6, 1e-12);

    // A diffuse texture: black "Kd" becomes white, the nodes get texture shading, and "\" in the
    // names is a separator. After the read the texture hangs on the material's diffuse channel.
    KrzNode* three = Node("three");
    auto* wood = KrzPolyModelCast<KrzSurfaceLambert>(three->GetMaterial(0));
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->DiffuseColor.GetVector()[0], 1.0);
    EXPECT_EQ(three->GetShadingMode(), 5);
    KrzFileTexture* texture = DiffuseTexture(wood);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(std::string(texture->GetFileName()), (folder / "tex/wood.png").string());
    EXPECT_EQ(DiffuseTexture(matte), nullptr);
}

// A group's faces keep the material they were read with when other groups' faces, refused faces
// and smoothing groups come between: the polygons in visiting order (smoothing group, then file
// order) carry their own faces' materials.
TEST_F(ObjReader, FacesKeepTheirMaterialsAcrossGroupsAndSmoothing)
{
    WriteText("looks.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nnewmtl wood\nKd 0 0 0\nmap_Kd wood.png\n");
    // Group a: red in smoothing group 2, blue and wood in 1, a refused face, red in 2 again.
    const char* faces = "g a\nusemtl red\ns 2\nf 1 2 3\ng b\nusemtl blue\nf 1 2 4\ng a\ns 1\nf 2 3 4\n"
                        "usemtl wood\nf 1 2 0\nf 1 3 4\nusemtl red\ns 2\nf 1 2 4\n";
    ASSERT_TRUE(ReadObj(WriteText("looks.obj", std::string("mtllib looks.mtl\n") + kTriangle + "v 1 1 0\n" + faces)));
    KrzNode* a = Node("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Corners(a->GetMesh()), "1 2 3|0 2 3|0 1 2|0 1 3");
    EXPECT_EQ(MaterialIndices(a->GetMesh()), "0 1 2 2");
    // One material index per polygon.
    ASSERT_NE(a->GetMesh()->LayerAt(0)->GetMaterialElement(), nullptr);
    EXPECT_EQ(a->GetMesh()->LayerAt(0)->GetMaterialElement()->GetIndexArray()->Count(), 4);
    ASSERT_EQ(a->GetMaterialCount(), 3);
    EXPECT_STREQ(a->GetMaterial(0)->GetName(), "blue");
    EXPECT_STREQ(a->GetMaterial(1)->GetName(), "wood");
    EXPECT_STREQ(a->GetMaterial(2)->GetName(), "red");
    EXPECT_NE(DiffuseTexture(a->GetMaterial(1)), nullptr);
    KrzNode* b = Node("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MaterialIndices(b->GetMesh()), "0");
    ASSERT_EQ(b->GetMaterialCount(), 1);
    EXPECT_STREQ(b->GetMaterial(0)->GetName(), "blue");
}

TEST_F(ObjReader, MissingMaterialsAreNotedAndTheirFacesGetTheDefault)
{
    WriteText("one.mtl", "newmtl red\nKd 1 0 0\n");
    const std::string text = std::string("mtllib one.mtl\n") + kTriangle +
                             "usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl blue\nf 1 2 3\nl 1 2\nl 2 3\n";
    ASSERT_TRUE(ReadObj(WriteText("missing.obj", text)));
    const std::vector<std::string> expected = {"Unable to read material \"blue\" in .mtl file\n",
                                               "Object not supported : l\n"};
    EXPECT_EQ(Details(), expected);
    // Only the faces of the missing material go without: they get the default material, at index
    // 0, and the face of "red" keeps it.
    KrzMesh* mesh = Mesh("default");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(MaterialIndices(mesh), "1 0 0");
    KrzNode* node = Node("default");
    ASSERT_EQ(node->GetMaterialCount(), 2);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "default");
    EXPECT_STREQ(node->GetMaterial(1)->GetName(), "red");
    // A group whose faces all lack a material needs no default.
    KrzScene* none = KrzScene::Create(manager, "none");
    ASSERT_TRUE(ReadObj(WriteText("none.obj", std::string("mtllib one.mtl\n") + kTriangle + "usemtl blue\nf 1 2 3\n"), none));
    ASSERT_NE(Node("default", none), nullptr);
    EXPECT_EQ(Node("default", none)->GetMaterialCount(), 0);
}

TEST_F(ObjReader, ByteOrderMarks)
{
    const std::string triangle = std::string(kTriangle) + "f 1 2 3\n";
    // UTF-8 with its mark: the first statement is read as it stands.
    ASSERT_TRUE(ReadObj(WriteText("marked.obj", "\xEF\xBB\xBF" + triangle)));
    KrzMesh* mesh = Mesh("default");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->ControlPointCount(), 3);
    // UTF-16, either byte order (and UTF-32 little endian): refused, not read as an empty scene.
    for (const std::string& mark : {std::string("\xFF\xFE"), std::string("\xFE\xFF"), std::string("\xFF\xFE\0\0", 4)}) {
        std::string wide = mark;
        for (char c : triangle) {
            if (mark[0] == '\xFE') wide += '\0';
            wide += c;
            if (mark[0] == '\xFF') wide += '\0';
        }
        KrzScene* other = KrzScene::Create(manager, "wide");
        status = KrzStatus();
        EXPECT_FALSE(ReadObj(WriteText("wide.obj", wide), other));
        EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
        EXPECT_STREQ(status.Message(), "File is corrupted");
        EXPECT_EQ(other->GetRootNode()->GetChildCount(), 0);
    }
}

TEST_F(ObjReader, StatementsJoinAcrossBackslashesAndTheLastLineCounts)
{
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", false);
    // A continued line longer than the shortest buffer, a last line without a line end.
    std::string text = "v 1 2 \\\n3\nv 4 5 6\n  \n\nv 7 8 9\nf 1 2 3 \\\n";
    text += std::string(2000, ' ') + "\\\n\n";
    text += "mtllib nothing_here.mtl";
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& variant : {text, crlf}) {
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadObj(WriteText("joined.obj", variant), read));
        KrzMesh* mesh = Mesh("default", read);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetControlPointAt(0).z, 3.0);
        EXPECT_EQ(Corners(mesh), "0 1 2");
    }
    EXPECT_EQ(Details(), std::vector<std::string>{"Unable to load material library\n"});
}

TEST_F(ObjReader, RationalBSplineSurfaces)
{
    const std::string points = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0 2\n";
    const std::string surface = "cstype rat bspline\ndeg 1 1\ng patch\n";
    const std::string parameters = "parm u 0 0 1 1\nparm v 0 0 1 1\nend\n";
    ASSERT_TRUE(ReadObj(WriteText("surface.obj", points + surface + "surf 0 1 0 1 1 2 3 4\n" + parameters)));
    KrzNode* node = Node("patch");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), scene->GetRootNode());
    KrzNurbs* nurbs = node->GetNurbs();
    ASSERT_NE(nurbs, nullptr);
    EXPECT_EQ(nurbs->GetUCount(), 2);
    EXPECT_EQ(nurbs->GetVCount(), 2);
    EXPECT_EQ(nurbs->GetUOrder(), 2);
    // Control point j (u fastest) sits at j / cu + (j mod cu) * cv.
    EXPECT_EQ(nurbs->GetControlPointAt(1).y, 1.0);
    EXPECT_EQ(nurbs->GetControlPointAt(2).x, 1.0);
    EXPECT_EQ(nurbs->GetControlPointAt(3).w, 2.0);

    for (const char* record : {"surf 0 1 0 1 1 2 3\n",      // fewer control points than the grid
                               "surf 0 1 0 1 1 2 3 4 1 2\n",  // more
                               "surf 0 1 0\n"}) {              // no parameter range
        SCOPED_TRACE(record);
        KrzScene* other = KrzScene::Create(manager, "other");
        ASSERT_TRUE(ReadObj(WriteText("bad_surface.obj", points + surface + record + parameters), other));
        EXPECT_EQ(Node("patch", other), nullptr);
    }
    // Degrees that leave no control point in a direction.
    KrzScene* flat = KrzScene::Create(manager, "flat");
    ASSERT_TRUE(ReadObj(WriteText("flat.obj", points + "cstype rat bspline\ndeg 3 3\ng patch\nsurf 0 1 0 1 1 2 3 4\n" +
                                                   parameters),
                        flat));
    EXPECT_EQ(Node("patch", flat), nullptr);
}

TEST_F(ObjReader, RefusedFiles)
{
    // Each says why, read directly or through the importer.
    for (const char* text : {"v 1 2\n", "vn 1 0\n", "vt\n", "vp\n", "surf 0 1 0 1 1 2 3 4\nend\n"}) {
        SCOPED_TRACE(text);
        KrzScene* other = KrzScene::Create(manager, "other");
        status.Clear();
        const std::string path = WriteText("refused.obj", text);
        EXPECT_FALSE(ReadObj(path, other));
        EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
        EXPECT_STREQ(status.Message(), "File is corrupted refused.obj");
        ExpectImportFailsWithAReason(path);
    }
    KrzObjReader reader(manager, 0, &status);
    EXPECT_FALSE(reader.OpenFile(Path("absent.obj").c_str()));
    EXPECT_STREQ(status.Message(), "File not opened");
    ASSERT_TRUE(reader.OpenFile(WriteText("ok.obj", kTriangle).c_str()));
    EXPECT_FALSE(reader.ReadDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    EXPECT_FALSE(reader.ReadDocument(KrzLibrary::Create(manager, "library")));
    EXPECT_STREQ(status.Message(), "Document not supported");
}

TEST_F(ObjReader, NumbersReadInTheCFormWhateverTheLocale)
{
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    WriteText("locale.mtl", "newmtl m\nKd 0.25 0.5 0.75\n");
    const bool read = ReadObj(WriteText("locale.obj", "mtllib locale.mtl\nv 0.5 1.25 -2.5e1\nv 1 0 0\nv 0 1 0\n"
                                                      "usemtl m\nf 1 2 3\n"));
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(read);
    KrzNode* node = Node("default");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetMesh()->GetControlPointAt(0).y, 1.25);
    EXPECT_EQ(node->GetMesh()->GetControlPointAt(0).z, -25.0);
    EXPECT_EQ(KrzPolyModelCast<KrzSurfaceLambert>(node->GetMaterial(0))->DiffuseColor.GetVector()[1], 0.5);
}


TEST_F(ObjReader, StatementsReadAlikeAcrossTheReadersBlockEdges)
{
    // Far more than one 64 KiB block of vertices and faces in every corner form, so that many
    // statements straddle a block edge (a "\r\n" pair too, in the second variant).
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", false);
    const int count = 9000;
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "v " + std::to_string(i) + ".25 " + std::to_string(i % 7) + " -" + std::to_string(i) + "\n";
        text += "vt 0.5 0.25\nvn 0 0 1\n";
    }
    const char* const forms[] = {"%d", "%d/%d", "%d/%d/%d", "%d//%d"};
    std::string corners;
    for (int f = 0; f + 2 < count; f += 3) {
        text += "f";
        for (int k = 0; k < 3; ++k) {
            char corner[64];
            const int index = f + k + 1;
            std::snprintf(corner, sizeof corner, forms[(f / 3) % 4], index, index, index);
            text += std::string(" ") + corner;
        }
        text += "\n";
        if (!corners.empty()) corners += "|";
        corners += std::to_string(f) + " " + std::to_string(f + 1) + " " + std::to_string(f + 2);
    }
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& variant : {text, crlf}) {
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadObj(WriteText("blocks.obj", variant), read));
        KrzMesh* mesh = Mesh("default", read);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->ControlPointCount(), count);
        for (int i = 0; i < count; i += 997) {
            SCOPED_TRACE(i);
            EXPECT_EQ(mesh->GetControlPointAt(i).x, i + 0.25);
            EXPECT_EQ(mesh->GetControlPointAt(i).y, i % 7);
            EXPECT_EQ(mesh->GetControlPointAt(i).z, -i);
        }
        EXPECT_EQ(Corners(mesh), corners);
    }
}

// A grid in one group and one smoothing group, its mesh made over the vertex and corner arrays
// read, with and without vertices before it that no face names: every corner's point, texture
// coordinate and normal is the one its indices name, every face's smoothing group is written, and
// a second read gives the same document.
TEST_F(ObjReader, GridCornersCarryTheirOwnValues)
{
    constexpr int kSide = 60;
    constexpr int kRow = kSide + 1;
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Obj|ReferenceNode", false);
    for (const int unused : {0, 2}) {
        SCOPED_TRACE(unused);
        std::string text;
        for (int i = 0; i < unused; ++i) text += "v -1 -1 -1\nvt 0 0\nvn 0 0 0\n";
        for (int i = 0; i < kRow * kRow; ++i) {
            const std::string x = std::to_string(i % kRow), y = std::to_string(i / kRow);
            text += "v " + x + ".25 " + y + ".5 0.125\nvt " + x + ".5 " + y + ".75\nvn " + x + " 1 " + y + "\n";
        }
        // Each corner names vertex, texture coordinate and normal alike (1-based).
        const auto triangle = [&text, unused](int a, int b, int c) {
            text += "f";
            for (const int corner : {a, b, c}) {
                const std::string n = std::to_string(corner + unused + 1);
                text += " " + n + "/" + n + "/" + n;
            }
            text += "\n";
        };
        text += "g grid\ns 3\n";
        for (int cell = 0; cell < kSide * kSide; ++cell) {
            const int first = (cell / kSide) * kRow + cell % kSide;
            triangle(first, first + 1, first + kRow + 1);
            triangle(first, first + kRow + 1, first + kRow);
        }
        const std::string path = WriteText("grid.obj", text);
        KrzScene* read = KrzScene::Create(manager, "read");
        ASSERT_TRUE(ReadObj(path, read)) << status.Message();
        KrzMesh* mesh = Mesh("grid", read);
        ASSERT_NE(mesh, nullptr);
        const int corners = 6 * kSide * kSide;
        ASSERT_EQ(mesh->GetPolygonCount(), 2 * kSide * kSide);
        ASSERT_EQ(mesh->CornerCount(), corners);
        ASSERT_EQ(mesh->ControlPointCount(), kRow * kRow);
        KrzArray<KrzVector2> uvs;
        KrzArray<KrzVector4> normals;
        ASSERT_TRUE(mesh->CornerUVs("", uvs));
        ASSERT_TRUE(mesh->CornerNormals(normals));
        ASSERT_EQ(uvs.GetCount(), corners);
        ASSERT_EQ(normals.GetCount(), corners);
        const std::int32_t* points = static_cast<const KrzMesh*>(mesh)->PolygonCornerIndices();
        ASSERT_NE(points, nullptr);
        int wrong = 0;
        for (int i = 0; i < corners; ++i) {
            const KrzVector4 point = mesh->GetControlPointAt(points[i]);
            const double x = point.x - 0.25, y = point.y - 0.5;
            if (uvs[i].x != x + 0.5 || uvs[i].y != y + 0.75 || normals[i].x != x || normals[i].y != 1.0 ||
                normals[i].z != y || normals[i].w != 0.0 || point.z != 0.125)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        const KrzLayerElementSmoothing* smoothing = mesh->LayerAt(0)->GetSmoothingElement();
        ASSERT_NE(smoothing, nullptr);
        ASSERT_EQ(smoothing->GetDirectArray()->Count(), 2 * kSide * kSide);
        int unsmoothed = 0;
        for (int i = 0; i < 2 * kSide * kSide; ++i) unsmoothed += smoothing->GetDirectArray()->GetAt(i) != 3;
        EXPECT_EQ(unsmoothed, 0);
        KrzScene* again = KrzScene::Create(manager, "again");
        ASSERT_TRUE(ReadObj(path, again));
        EXPECT_EQ(CompareDocuments(read, again), "");
    }
}

class ObjReaderMemory : public PolyModelTest {
protected:
    static std::string DescribeRead(KrzScene* read);
};

// What a read gives: the node tree with each node's materials, shading and geometry (points,
// polygons, corner UVs and normals, smoothing, material indices; a surface's grid, knots and
// points), the details noted and every object of the scene with its properties.
std::string ObjReaderMemory::DescribeRead(KrzScene* read)
{
    std::ostringstream out;
    out.precision(17);
    const auto vector4 = [&out](const KrzVector4& v) { out << v.x << "," << v.y << "," << v.z << "," << v.w << " "; };
    const std::function<void(KrzNode*, int)> node = [&](KrzNode* at, int depth) {
        out << std::string(static_cast<std::size_t>(depth), ' ') << at->GetName() << " shading " << at->GetShadingMode()
            << "\n";
        for (int i = 0; i < at->GetMaterialCount(); ++i) {
            KrzSurfaceMaterial* material = at->GetMaterial(i);
            out << " material " << material->GetName() << " " << material->GetRuntimeClassInfo().GetName();
            if (auto* lambert = KrzPolyModelCast<KrzSurfaceLambert>(material)) {
                const auto diffuse = lambert->DiffuseColor.GetVector();
                out << " kd " << diffuse[0] << "," << diffuse[1] << "," << diffuse[2] << " tr "
                    << lambert->TransparencyFactor.GetDouble();
            }
            if (KrzFileTexture* texture = DiffuseTexture(material))
                out << " map " << texture->GetName() << " " << texture->GetFileName();
            out << "\n";
        }
        if (KrzMesh* mesh = at->GetMesh()) {
            out << " points ";
            for (int i = 0; i < mesh->ControlPointCount(); ++i) vector4(mesh->GetControlPointAt(i));
            out << "\n polygons " << Corners(mesh) << "\n materials "
                << MaterialIndices(mesh) << "\n uvs ";
            KrzArray<KrzVector2> uvs;
            if (mesh->CornerUVs("", uvs)) {
                for (const KrzVector2& uv : uvs) out << uv.x << "," << uv.y << " ";
            }
            out << "\n normals ";
            KrzArray<KrzVector4> normals;
            if (mesh->CornerNormals(normals)) {
                for (const KrzVector4& normal : normals) vector4(normal);
            }
            out << "\n smoothing ";
            if (const KrzLayerElementSmoothing* smoothing = mesh->LayerAt(0)->GetSmoothingElement()) {
                for (int i = 0; i < smoothing->GetDirectArray()->Count(); ++i) out << smoothing->GetDirectArray()->GetAt(i) << " ";
            }
            out << "\n";
        }
        if (KrzNurbs* nurbs = at->GetNurbs()) {
            out << " surface " << nurbs->GetUCount() << "x" << nurbs->GetVCount() << " orders " << nurbs->GetUOrder() << ","
                << nurbs->GetVOrder() << " knots";
            for (int i = 0; i < nurbs->UKnotCount(); ++i) out << " " << nurbs->UKnots()[i];
            out << " /";
            for (int i = 0; i < nurbs->VKnotCount(); ++i) out << " " << nurbs->VKnots()[i];
            out << "\n points ";
            for (int i = 0; i < nurbs->ControlPointCount(); ++i) vector4(nurbs->GetControlPointAt(i));
            out << "\n";
        }
        for (int i = 0; i < at->GetChildCount(false); ++i) node(at->GetChild(i), depth + 1);
    };
    node(read->GetRootNode(), 0);
    if (KrzNotificationLog* log = read->GetManager()->GetNotificationLog()) {
        for (int i = 0; i < log->GetDetailCount(7); ++i) out << "detail " << log->GetDetail(7, i);
    }
    const KrzProperty members = read->GetRootProperty();
    for (int i = 0; i < members.GetSourceObjectCountAny(); ++i) {
        const KrzObject* object = members.GetSourceObjectAt(i);
        out << object->GetRuntimeClassInfo().GetName() << " " << object->GetName() << "\n";
        for (const std::string& line : DescribeProperties(*object)) out << " " << line << "\n";
    }
    return out.str();
}

// A file of a few hundred statements: three groups over shared vertices with UVs and normals,
// smoothing groups, four library materials (one textured) and one missing, a statement joined by
// "\", one not supported and a rational B-spline surface.
std::string MidSizeObj()
{
    std::string text = "# mid\nmtllib mid.mtl\n";
    constexpr int kSide = 8;
    for (int i = 0; i < (kSide + 1) * (kSide + 1); ++i) {
        const std::string x = std::to_string(i % (kSide + 1)), y = std::to_string(i / (kSide + 1));
        text += "v " + x + ".5 " + y + ".25 0.125\nvt 0." + x + " 0." + y + "\nvn 0 " + x + " 1\n";
    }
    const char* const looks[] = {"red", "blue", "wood", "absent", "shiny"};
    for (int cell = 0; cell < kSide * kSide; ++cell) {
        if (cell % (kSide * 3) == 0) text += std::string("g part") + std::to_string(cell / (kSide * 3)) + "\n";
        if (cell % 5 == 0) text += std::string("usemtl ") + looks[(cell / 5) % 5] + "\n";
        if (cell % 7 == 0) text += "s " + std::to_string(cell % 3) + "\n";
        const int a = (cell / kSide) * (kSide + 1) + cell % kSide + 1;
        const int b = a + 1, c = a + kSide + 2, d = a + kSide + 1;
        if (cell % 2 == 0) {
            text += "f " + std::to_string(a) + "/" + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) +
                    "/" + std::to_string(b) + "/" + std::to_string(b) + " \\\n  " + std::to_string(c) + "/" +
                    std::to_string(c) + "/" + std::to_string(c) + "\n";
            text += "f " + std::to_string(a) + "//" + std::to_string(c) + " " + std::to_string(c) + "//" + std::to_string(a) +
                    " " + std::to_string(d) + "//" + std::to_string(b) + "\n";
        } else {
            text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
        }
    }
    text += "l 1 2\ncstype rat bspline\ndeg 1 1\ng patch\nsurf 0 1 0 1 1 2 10 11\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n";
    return text;
}

// Every allocation of an open and read failing in turn, on a small and a mid-size file with a
// material library: the read answers true with exactly what a read without failures gives, or
// false with "Insufficient memory"; nothing is left allocated either way.
TEST_F(ObjReaderMemory, EveryAllocationFailingInTurn)
{
    // Each read has a manager of its own, made and destroyed around it.
    manager->Destroy();
    manager = nullptr;
    WriteText("small.mtl", "newmtl red\nKd 1 0 0\nnewmtl wood\nKd 0 0 0\nmap_Kd wood.png\n");
    WriteText("mid.mtl", "newmtl red\nKd 1 0 0\nillum 1\nnewmtl blue\nKd 0 0 1\nd 0.5\n"
                         "newmtl wood\nKd 0 0 0\nmap_Kd tex\\wood.png\nnewmtl shiny\nKs 1 1 1\nNs 20\n");
    const std::string small = WriteText("small.obj", std::string("mtllib small.mtl\n") + kTriangle +
                                                         "vt 0 0\nvn 0 0 1\nusemtl red\nf 1/1/1 2/1/1 3/1/1\n"
                                                         "g b\nusemtl wood\ns 1\nf 3 2 1\n");
    const std::string mid = WriteText("mid.obj", MidSizeObj());
    for (const std::string& path : {small, mid}) {
        SCOPED_TRACE(path);
        // One open and read with a manager of its own, made and destroyed around it: whether it
        // answered true, with its status and (when true) what it read.
        const auto readOnce = [&path](KrzStatus& readStatus, std::string& description) {
            KrzManager* local = nullptr;
            KrzScene* target = nullptr;
            KrzIOSettings* options = nullptr;
            {
                krztest::KrzAllocFailurePause pause;
                local = KrzManager::Create();
                local->CreateNotificationLog("", "");
                target = KrzScene::Create(local, "scene");
                options = KrzIOSettings::Create(local, "IOSRoot");
                local->FillIOSettings(options, true);
                local->FillIOSettings(options, false);
            }
            bool done = false;
            {
                KrzObjReader reader(local, 0, &readStatus);
                reader.SetSettingsTree(options);
                done = reader.OpenFile(path.c_str()) && reader.GetOptions(true) && reader.ReadDocument(target);
                reader.CloseFile();
            }
            krztest::KrzAllocFailurePause pause;
            if (done) description = DescribeRead(target);
            local->Destroy();
            return done;
        };
        std::string whole;
        KrzStatus wholeStatus;
        ASSERT_TRUE(readOnce(wholeStatus, whole)) << wholeStatus.Message();
        ASSERT_NE(whole.find(std::filesystem::path(path).stem().string() + "_root"), std::string::npos);
        int failed = 0;
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int index) {
            KrzStatus readStatus;
            std::string description;
            if (readOnce(readStatus, description)) {
                EXPECT_EQ(description, whole) << index;
            } else {
                ++failed;
                EXPECT_EQ(readStatus.code, KrzStatusCode::InsufficientMemory) << index << " " << readStatus.Message();
                EXPECT_STREQ(readStatus.Message(), "Insufficient memory") << index;
            }
            EXPECT_TRUE(KrzSdkGlobalStateIsClear()) << index;
        });
        EXPECT_TRUE(result.completed);
        EXPECT_GT(failed, 20);
    }
}

// A file refused after its materials were read: the read leaves no object outside the scene it
// read into (none of the materials and textures it made for faces that never became a mesh).
TEST_F(ObjReader, RefusedFilesLeaveNoObjectOutsideTheScene)
{
    WriteText("looks.mtl", "newmtl red\nKd 1 0 0\nnewmtl wood\nKd 0 0 0\nmap_Kd wood.png\n");
    const std::string faces = std::string("mtllib looks.mtl\n") + kTriangle + "usemtl red\nf 1 2 3\nusemtl wood\nf 1 2 3\n";
    for (const std::string& text : {faces + "v 1 2\n", faces + "g other\nusemtl red\nsurf 0 1 0 1 1 2 3\nend\n"}) {
        SCOPED_TRACE(text);
        const int before = manager->GetObjectCount();
        KrzScene* read = KrzScene::Create(manager, "read");
        status.Clear();
        EXPECT_FALSE(ReadObj(WriteText("refused.obj", text), read));
        EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
        read->DestroyAll();
        EXPECT_EQ(manager->GetObjectCount(), before);
    }
}

} // namespace
} // namespace krztest
