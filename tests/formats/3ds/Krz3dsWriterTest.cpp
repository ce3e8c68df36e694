// The 3DS writer, driven through its slots: the records of the files it writes.
#include "Krz3dsSceneTestSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace krzsdk;

namespace krz3ds {
namespace {

using WriterTest = Krz3dsSceneTest;

constexpr double kPi = 3.14159265358979323846;

// Each polygon is a list of indexes into points. The mesh carries no normals, UVs or materials, so
// tests that need them add the layer elements afterwards. It belongs to no node until AddNode
// attaches it.
KrzMesh* MakeMesh(KrzScene* scene, const std::vector<KrzVector4>& points, const std::vector<std::vector<int>>& polygons)
{
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) mesh->SetControlPointAt(points[i], static_cast<int>(i));
    for (const auto& polygon : polygons) {
        mesh->OpenPolygon(-1);
        for (int corner : polygon) mesh->AppendPolygonCorner(corner);
    }
    return mesh;
}

// A null parent means the scene's root node. A node added without an attribute is one of those the
// writer turns into a dummy, unless it is a look-at target.
KrzNode* AddNode(KrzScene* scene, KrzNode* parent, const char* name, KrzNodeAttribute* attribute = nullptr)
{
    KrzNode* node = KrzNode::Create(scene, name);
    (parent ? parent : scene->GetRootNode())->AddChild(node);
    if (attribute) node->SetNodeAttribute(attribute);
    return node;
}

// The corners run around the square, so point 2 is (1, 1, 0). Tests refer to these points by
// index.
const std::vector<KrzVector4> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// A texture of the file in layer 0's diffuse element, for every polygon, with UVs by control point.
KrzFileTexture* Texture(KrzScene* scene, KrzMesh* mesh, const std::string& file, const char* name = "tex")
{
    KrzFileTexture* texture = KrzFileTexture::Create(scene, name);
    texture->SetFileName(file.c_str());
    // The element must hold the index that AttachTexture returned, not an assumed 0, since the
    // mesh may already have textures attached.
    const int index = mesh->AttachTexture(texture, 0, KrzTextureChannelFirst);
    KrzLayerElementTexture* element = mesh->LayerAt(0)->GetTextureElement(KrzTextureChannelFirst);
    element->SetMappingMode(KrzMappingMode::AllSame);
    // The array is given its one entry before SetAt writes to it; with the AllSame mapping that
    // entry serves all polygons.
    element->GetIndexArray()->SetCount(1);
    element->GetIndexArray()->SetAt(0, index);
    auto* uv = static_cast<KrzLayerElementUV*>(mesh->LayerAt(0)->CreateElement(KrzTextureChannelFirst, true));
    uv->SetMappingMode(KrzMappingMode::ByControlPoint);
    uv->SetReferenceMode(KrzReferenceMode::Direct);
    // Point i gets u = 0.25 * i, so a written UV can be traced back to its control point: point 2
    // must come out with u = 0.5.
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) uv->GetDirectArray()->Add(KrzVector2(0.25 * i, 0.5));
    return texture;
}

// Gives an empty list when the manager has no notification log, so tests that check warnings
// create the log before they export.
std::vector<std::string> Details(KrzManager* manager)
{
    std::vector<std::string> details;
    KrzNotificationLog* log = manager->GetNotificationLog();
    for (int i = 0; log && i < log->GetDetailCount(7); ++i) details.push_back(log->GetDetail(7, i));
    return details;
}

// The deleter passes the address of its own copy of the pointer, as the release function asks for
// a pointer to a pointer.
struct MeshRelease {
    void operator()(Krz3dsMesh* record) const { Krz3dsReleaseMesh(&record); }
};
struct MotionRelease {
    void operator()(Krz3dsObjectMotion* record) const { Krz3dsReleaseObjectMotion(&record); }
};

// Looks a mesh up by its written name and hands ownership of the record to the caller. The pointer
// starts as null, so a lookup that stores nothing yields an empty result that a test can check
// for.
std::unique_ptr<Krz3dsMesh, MeshRelease> MeshRecord(Krz3dsDatabase* db, const char* name)
{
    Krz3dsMesh* record = nullptr;
    Krz3dsGetMeshByName(db, name, &record);
    return std::unique_ptr<Krz3dsMesh, MeshRelease>(record);
}

// As MeshRecord, for the keyframer record of an object. Track pointers taken from the result are
// valid only while the result is held.
std::unique_ptr<Krz3dsObjectMotion, MotionRelease> ObjectMotion(Krz3dsDatabase* db, const char* name)
{
    Krz3dsObjectMotion* record = nullptr;
    Krz3dsGetObjectMotionByName(db, name, &record);
    return std::unique_ptr<Krz3dsObjectMotion, MotionRelease>(record);
}

// Lists the object motions in file order. Dummies share one name and differ by instance name, so
// the two are joined with a dot, as in $$$DUMMY.Group1; an object without an instance name is
// listed by name alone.
std::vector<std::string> MotionNames(Krz3dsDatabase* db)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < Krz3dsObjectMotionCount(db); ++i) {
        Krz3dsObjectMotion* motion = nullptr;
        Krz3dsGetObjectMotionByIndex(db, i, &motion);
        names.push_back(std::string(motion->name) + (motion->instanceName[0] ? std::string(".") + motion->instanceName : ""));
        // Each lookup hands out a record of its own, so it is released within the loop once its
        // names have been copied.
        Krz3dsReleaseObjectMotion(&motion);
    }
    return names;
}

// The curves that Keys makes live on this layer, so an animated test calls this before it sets
// keys.
KrzAnimLayer* AnimationLayer(KrzScene* scene)
{
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take 001");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    return layer;
}

// Keys one channel of a property with linear interpolation, which makes the values between two
// keys easy to work out by hand. Times are in seconds.
void Keys(KrzProperty property, KrzAnimLayer* layer, const char* channel, std::initializer_list<std::pair<double, float>> keys)
{
    // The curve node for the layer is made first, as the curve fetched on the next line belongs to
    // it.
    property.GetCurveNode(layer, true);
    KrzAnimCurve* curve = property.GetCurve(layer, channel, nullptr, true);
    curve->KeyModifyBegin();
    int i = 0;
    for (const auto& [seconds, value] : keys) {
        KrzTimeValue time;
        time.SetSecondDouble(seconds);
        // The key index simply counts up, so the keys have to be listed in order of time.
        curve->KeySet(i++, time, value, TzKeyFlags::Linear);
    }
    curve->KeyModifyEnd();
}

// ---------------------------------------------------------------------------------------------
// Names

TEST_F(WriterTest, ShortenerKeepsNamesWithinTheLimitAndUnique)
{
    struct Case {
        const char* what;
        int limit;
        std::vector<std::string> in, out;
    };
    // In the first case all three names cut to Sphere01Lo. The second finds that taken and is cut
    // further to Sphere0; the third finds both taken and gets a count, Sphere01. A full ten-letter
    // name gives up its last letter for the digit, so the limit still holds. Counts skip names in
    // use: with Box and Box1 taken, Box becomes Box2.
    const Case cases[] = {
        {"cut, cut further, count", 10, {"Sphere01Long", "Sphere01Longer", "Sphere01Longest"}, {"Sphere01Lo", "Sphere0", "Sphere01"}},
        {"name space", 15, {"ns::Box", "Box"}, {"Box", "Box1"}},
        {"ten characters", 10, {"ABCDEFGHIJ", "ABCDEFGHIJ", "ABCDEFGHIJ"}, {"ABCDEFGHIJ", "ABCDEFGHI1", "ABCDEFGHI2"}},
        {"a count already taken", 10, {"Box", "Box1", "Box"}, {"Box", "Box1", "Box2"}},
        {"case counts", 10, {"box", "Box"}, {"box", "Box"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The shortener remembers the names it has given out, so each case needs a new one, and
        // within a case the order of the names matters.
        Krz3dsNameShortener shortener;
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            KrzString name(c.in[i].c_str());
            shortener.Shorten(name, c.limit);
            EXPECT_EQ(std::string(name.Text()), c.out[i]);
        }
    }
    // MakeUnique is given no limit, yet cuts to the same ten characters. It returns false here,
    // where the name had to change.
    Krz3dsNameShortener shortener;
    KrzObjectNameRecord record("Sphere01Longer");
    EXPECT_FALSE(shortener.MakeUnique(record));
    EXPECT_STREQ(record.GetName().Text(), "Sphere01Lo");
}

TEST_F(WriterTest, NodeAndMaterialNamesAreShortenedInTheScene)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* a = AddNode(scene, nullptr, "Sphere01Long", MakeMesh(scene, kSquare, {{0, 1, 2, 3}}));
    KrzNode* b = AddNode(scene, nullptr, "Sphere01Longer", MakeMesh(scene, kSquare, {{0, 1, 2, 3}}));
    // The material's name is already short enough, but the second node is cut to exactly this
    // name. Nodes and materials draw on one set of names, so the material has to become Sphere01.
    KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, "Sphere0");
    a->AddMaterial(material);
    const std::string path = mDir.File("names.3ds");
    ASSERT_TRUE(Export(scene, path));
    // The export renames the objects in the scene itself, not just in the file, so these pointers
    // show the new names afterwards.
    EXPECT_STREQ(a->GetName(), "Sphere01Lo");
    EXPECT_STREQ(b->GetName(), "Sphere0");
    EXPECT_STREQ(material->GetName(), "Sphere01");
    Krz3dsDatabase* db = Written(path);
    ASSERT_NE(MeshRecord(db, "Sphere01Lo"), nullptr);
    ASSERT_NE(MeshRecord(db, "Sphere0"), nullptr);
    // The temporary record lives until the end of this statement, long enough for the comparison.
    // A pointer kept from it would dangle.
    EXPECT_STREQ(MeshRecord(db, "Sphere01Lo")->faceGroups[0].name, "Sphere01");
}

// ---------------------------------------------------------------------------------------------
// Meshes

TEST_F(WriterTest, PolygonsBecomeTriangleFans)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // The quad's corners hold the control points a = 3, b = 0, c = 1, d = 2.
    AddNode(scene, nullptr, "QUAD", MakeMesh(scene, kSquare, {{3, 0, 1, 2}}));
    std::vector<KrzVector4> ring;
    // The points lie one radian apart. Five radians is less than a full turn, so the six stay
    // distinct and in order around the circle; the exact shape does not matter.
    for (int i = 0; i < 6; ++i) ring.push_back(KrzVector4(std::cos(i), std::sin(i), 0));
    AddNode(scene, nullptr, "HEX", MakeMesh(scene, ring, {{0, 1, 2, 3, 4, 5}}));
    const std::string path = mDir.File("fans.3ds");
    ASSERT_TRUE(Export(scene, path));
    Krz3dsDatabase* db = Written(path);
    // A null mesh gives an empty list, so a missing record shows up as a failed comparison rather
    // than a crash. The values are copied out, which allows the temporary records below.
    auto faces = [](const Krz3dsMesh* mesh) {
        std::vector<std::array<int, 4>> out;
        for (int f = 0; mesh && f < mesh->faceCount; ++f)
            out.push_back({mesh->faces[f].a, mesh->faces[f].b, mesh->faces[f].c, mesh->faces[f].flags});
        return out;
    };
    // A quad a, b, c, d becomes (a, b, c) and (c, d, a). With the corners 3, 0, 1, 2 that is (3,
    // 0, 1) and (1, 2, 3).
    EXPECT_EQ(faces(MeshRecord(db, "QUAD").get()), (std::vector<std::array<int, 4>>{{3, 0, 1, 7}, {1, 2, 3, 7}}));
    // The first four corners split as a quad does: (0, 1, 2) and (2, 3, 0). What is left is the
    // ring 0, 3, 4, 5, which is split between 3 and 5, not from corner 0. Six corners give four
    // triangles.
    EXPECT_EQ(faces(MeshRecord(db, "HEX").get()),
              (std::vector<std::array<int, 4>>{{0, 1, 2, 7}, {2, 3, 0, 7}, {0, 3, 5, 7}, {3, 4, 5, 7}}));
}

TEST_F(WriterTest, TheLocalMatrixAndVerticesTurnToTheFileAxes)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = AddNode(scene, nullptr, "BOX", MakeMesh(scene, kSquare, {{0, 1, 2, 3}}));
    node->LclTranslation.SetVector({1, 2, 3});
    node->LclScaling.SetVector({1, 2, 3});
    const std::string path = mDir.File("matrix.3ds");
    ASSERT_TRUE(Export(scene, path));
    // The record is held in a variable because the mesh and matrix pointers below point into it.
    const auto record = MeshRecord(Written(path), "BOX");
    const Krz3dsMesh* mesh = record.get();
    ASSERT_NE(mesh, nullptr);
    // Entries 9 to 11 hold the position, and 0, 4 and 8 the diagonal. A point (x, y, z) is written
    // as (x, -z, y), so (1, 2, 3) becomes (1, -3, 2). Scaling swaps y and z in the same way but
    // takes no sign, giving 1, 3, 2.
    const float* m = mesh->localMatrix;
    EXPECT_FLOAT_EQ(m[9], 1);
    EXPECT_FLOAT_EQ(m[10], -3);
    EXPECT_FLOAT_EQ(m[11], 2);
    EXPECT_FLOAT_EQ(m[0], 1);
    EXPECT_FLOAT_EQ(m[4], 3);
    EXPECT_FLOAT_EQ(m[8], 2);
    // Vertex (1, 1, 0) scaled and moved: (2, 4, 3), written (2, -3, 4).
    EXPECT_FLOAT_EQ(mesh->vertices[2].x, 2);
    EXPECT_FLOAT_EQ(mesh->vertices[2].y, -3);
    EXPECT_FLOAT_EQ(mesh->vertices[2].z, 4);
}

TEST_F(WriterTest, ATexturedMeshWithoutMaterialGetsTheGreyDefault)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // Two triangles, so that the face group can be seen to take in both.
    KrzMesh* mesh = MakeMesh(scene, kSquare, {{0, 1, 2}, {0, 2, 3}});
    KrzNode* node = AddNode(scene, nullptr, "TEX", mesh);
    Texture(scene, mesh, mDir.File("wood.jpg"));
    const std::string path = mDir.File("default.3ds");
    ASSERT_TRUE(Export(scene, path));
    // The node had no material before the export. The writer adds the default one to the scene's
    // node, where it stays after the file is written.
    ASSERT_EQ(node->GetMaterialCount(), 1);
    auto* fallback = static_cast<KrzSurfaceLambert*>(node->GetMaterial(0));
    EXPECT_STREQ(fallback->GetName(), "Default");
    EXPECT_TRUE(fallback->IsA(KrzSurfaceLambert::ClassId));
    Vec3Near(fallback->DiffuseColor.GetVector(), 0.588, 0.588, 0.588);
    Krz3dsDatabase* db = Written(path);
    const auto owned = MeshRecord(db, "TEX");
    const Krz3dsMesh* record = owned.get();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->faceGroupCount, 1);
    // The name is built from mesh counter 1, material 0 and texture 0. The face group and the
    // material record must agree on it, because the group finds its material by name.
    EXPECT_STREQ(record->faceGroups[0].name, "1.Mat0Tex0");
    EXPECT_EQ(record->faceGroups[0].faceCount, 2);
    ASSERT_EQ(record->texVertexCount, 4);
    // Point 2 was given u = 0.25 * 2 = 0.5.
    EXPECT_FLOAT_EQ(record->texVertices[2].u, 0.5f);
    Krz3dsMaterial* material = nullptr;
    Krz3dsGetMaterialByName(db, "1.Mat0Tex0", &material);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->textureMap.name, "wood.jpg");
    // The tolerance is one step of an 8-bit colour channel, as the value has been through the
    // file.
    EXPECT_NEAR(material->diffuse[0], 0.588f, 1.0f / 255);
    Krz3dsReleaseMaterial(&material);
}

TEST_F(WriterTest, ConnectedTexturesAndCornerUVsAreUnweldedIntoTheRecord)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzMesh* mesh = MakeMesh(scene, kSquare, {{0, 1, 2}, {0, 2, 3}});
    auto* uv = static_cast<KrzLayerElementUV*>(mesh->LayerAt(0)->CreateElement(KrzTextureChannelFirst, true));
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::Direct);
    // One UV per corner, six in all for four control points. Point 0 is used by corner 0 (u = 0)
    // and corner 3 (u = 0.3), and point 2 by corners 2 and 4 (u = 0.2 and 0.4). A 3DS vertex has a
    // single UV, so the shared points must be split.
    for (int c = 0; c < 6; ++c) uv->GetDirectArray()->Add(KrzVector2(0.1 * c, 0.5));
    KrzLayerElement* materials = mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Material);
    materials->SetMappingMode(KrzMappingMode::AllSame);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    materials->GetIndexArray()->Add(0);
    KrzNode* node = AddNode(scene, nullptr, "UNWELD", mesh);
    KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, "wood");
    node->AddMaterial(material);
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "grain");
    texture->SetFileName(mDir.File("grain.png").c_str());
    // Here the texture hangs on the material's diffuse colour and not in a layer element as the
    // Texture helper does it. The writer has to convert this form before it can make the records.
    material->DiffuseColor.ConnectSourceObject(texture);
    // Counted before the export, so that a leftover unwelded copy would show up as one geometry
    // too many.
    const int geometries = scene->GetGeometryCount();
    const std::string path = mDir.File("unweld.3ds");
    ASSERT_TRUE(Export(scene, path));
    const auto owned = MeshRecord(Written(path), "UNWELD");
    const Krz3dsMesh* record = owned.get();
    ASSERT_NE(record, nullptr);
    // One vertex per corner, each with its corner's UV.
    ASSERT_EQ(record->vertexCount, 6);
    ASSERT_EQ(record->texVertexCount, 6);
    // Corner c keeps u = 0.1 * c, which shows that the split leaves the corners in their order.
    for (int c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(record->texVertices[c].u, static_cast<float>(0.1 * c)) << c;
    ASSERT_EQ(record->faceGroupCount, 1);
    EXPECT_STREQ(record->faceGroups[0].name, "1.Mat0Tex0");
    // The scene keeps its mesh and its connection form (the material made anew by the turn back);
    // the unwelded copy is gone.
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_EQ(scene->GetGeometryCount(), geometries);
    ASSERT_EQ(node->GetMaterialCount(), 1);
    // The material is fetched again from the node: the one created above may have been replaced
    // during the export, so its old pointer is not used any more.
    auto* restored = static_cast<KrzSurfaceLambert*>(node->GetMaterial(0));
    EXPECT_STREQ(restored->GetName(), "wood");
    EXPECT_EQ(restored->DiffuseColor.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzTexture::ClassId)), 1);
}

TEST_F(WriterTest, APatchIsWrittenAsItsTriangleMesh)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzPatch* patch = KrzPatch::Create(scene, "");
    ASSERT_TRUE(patch->SizeGrid(2, KrzPatch::Linear, 2, KrzPatch::Linear));
    // The low bit of i gives x and the next bit gives y, so the four points are (0, 0), (1, 0),
    // (0, 1) and (1, 1), in rows.
    for (int i = 0; i < 4; ++i) patch->SetControlPointAt(KrzVector4(i & 1, i >> 1, 0, 1), i);
    KrzNode* node = AddNode(scene, nullptr, "PATCH", patch);
    const std::string path = mDir.File("patch.3ds");
    ASSERT_TRUE(Export(scene, path));
    // The node now holds the triangle mesh the record was made from.
    ASSERT_NE(node->GetMesh(), nullptr);
    const auto record = MeshRecord(Written(path), "PATCH");
    ASSERT_NE(record, nullptr);
    // Only the presence of faces is checked, as their number depends on how finely the patch is
    // divided.
    EXPECT_GT(record->faceCount, 0);
    EXPECT_EQ(record->texVertexCount, 0);
}

TEST_F(WriterTest, IndexesNamingNothingAndFlatPlanarMappings)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // A flat extent in y: the planar mapping's v is 0, not a division by zero.
    KrzMesh* mesh = MakeMesh(scene, {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}}, {{0, 1, 2}, {2, 1, 0}});
    KrzNode* node = AddNode(scene, nullptr, "FLAT", mesh);
    Texture(scene, mesh, mDir.File("wood.jpg"));
    // This replaces the by-control-point mapping set by Texture. Together with the TexuvbyPoly
    // option turned off, it makes the writer work out planar UVs from the positions and ignore the
    // stored ones.
    mesh->LayerAt(0)->GetUVElement(KrzTextureChannelFirst)->SetMappingMode(KrzMappingMode::AllSame);
    // Material indexes 5 and -1 name no material of the node: both faces take material 0.
    KrzLayerElement* materials = mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Material);
    materials->SetMappingMode(KrzMappingMode::ByPolygon);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    materials->GetIndexArray()->Add(5);
    materials->GetIndexArray()->Add(-1);
    node->AddMaterial(KrzSurfacePhong::Create(scene, "only"));
    const std::string path = mDir.File("flat.3ds");
    ASSERT_TRUE(Export(scene, path, {{"TexuvbyPoly", false}}));
    const auto owned = MeshRecord(Written(path), "FLAT");
    const Krz3dsMesh* record = owned.get();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->faceGroupCount, 1);
    // Had the two bad indexes been kept apart, or one face dropped, there would not be a single
    // group of two faces.
    EXPECT_EQ(record->faceGroups[0].faceCount, 2);
    ASSERT_EQ(record->texVertexCount, 3);
    for (int i = 0; i < 3; ++i) {
        // u is x over the extent in x: 0, 1 and 2 over 2 give 0, 0.5 and 1.
        EXPECT_FLOAT_EQ(record->texVertices[i].u, 0.5f * i) << i;
        EXPECT_FLOAT_EQ(record->texVertices[i].v, 0.0f) << i;
    }
}

TEST_F(WriterTest, SmoothingGroupsMarkFlatFaces)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // Seventeen separate flat triangles, each with its own corners and the face's normal.
    std::vector<KrzVector4> points;
    std::vector<std::vector<int>> triangles;
    for (int f = 0; f < 17; ++f) {
        // Neighbouring triangles touch at a position, such as (1, 0, 0) for the first two, but
        // share no control point.
        points.insert(points.end(), {KrzVector4(f, 0, 0), KrzVector4(f + 1, 0, 0), KrzVector4(f, 1, 0)});
        triangles.push_back({3 * f, 3 * f + 1, 3 * f + 2});
    }
    KrzMesh* flat = MakeMesh(scene, points, triangles);
    // The element is sized to one normal per control point before the loop fills it through the
    // array fetched next.
    flat->PrepareNormalElement(flat->GetControlPointsCount());
    KrzLayerElementArrayTemplate<KrzVector4>* normals = nullptr;
    flat->NormalArray(&normals);
    for (int i = 0; i < normals->Count(); ++i) normals->SetAt(i, KrzVector4(0, 0, 1, 1));
    AddNode(scene, nullptr, "FLAT", flat);
    KrzMesh* plain = MakeMesh(scene, kSquare, {{0, 1, 2}});
    AddNode(scene, nullptr, "PLAIN", plain);
    const std::string path = mDir.File("smooth.3ds");
    ASSERT_TRUE(Export(scene, path));
    Krz3dsDatabase* db = Written(path);
    const auto owned = MeshRecord(db, "FLAT");
    const Krz3dsMesh* record = owned.get();
    ASSERT_NE(record, nullptr);
    // Face f gets bit 2 * f + 2: face 0 has 1 << 2 = 4 and face 14 has 1 << 30. Face 15 would need
    // bit 32, which a 32-bit group mask does not have, so it and the faces after it get 0.
    for (int f = 0; f < 15; ++f) EXPECT_EQ(record->smoothingGroups[f], 1u << (2 * f + 2)) << f;
    EXPECT_EQ(record->smoothingGroups[15], 0u);
    EXPECT_EQ(record->smoothingGroups[16], 0u);
    // PLAIN has no normal element to judge flatness by, and its face gets group 1.
    EXPECT_EQ(MeshRecord(db, "PLAIN")->smoothingGroups[0], 1u);
}

TEST_F(WriterTest, AMeshBeyondTheRecordLimitsIsLeftOutWithAWarning)
{
    // The log has to exist before the export, or the warning could not be read back.
    manager->CreateNotificationLog(nullptr, nullptr);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzMesh* big = KrzMesh::Create(scene, "");
    // The 3DS format stores vertex counts in 16 bits, so 65535 is the most it can hold. The number
    // of points alone goes past that; a single triangle is enough, and its corner 69999 could not
    // be stored as an index either.
    big->InitControlPoints(70000);
    big->OpenPolygon(-1);
    for (int corner : {0, 1, 69999}) big->AppendPolygonCorner(corner);
    AddNode(scene, nullptr, "BIG", big);
    AddNode(scene, nullptr, "SMALL", MakeMesh(scene, kSquare, {{0, 1, 2}}));
    const std::string path = mDir.File("big.3ds");
    // Leaving a mesh out does not fail the export: the rest of the scene is still written.
    ASSERT_TRUE(Export(scene, path));
    Krz3dsDatabase* db = Written(path);
    EXPECT_EQ(Krz3dsMeshCount(db), 1u);
    EXPECT_NE(MeshRecord(db, "SMALL"), nullptr);
    const std::vector<std::string> details = Details(manager);
    ASSERT_EQ(details.size(), 1u);
    // Only the quoted node name is looked for, so the wording of the warning can change without
    // breaking the test.
    EXPECT_NE(details[0].find("\"BIG\""), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Scene settings and the node walk

TEST_F(WriterTest, SceneSettingsSpanReferenceRootAndDummies)
{
    struct Case {
        const char* what;
        bool referenceNode;
        bool withReferenceRoot;
        float masterScale;
        std::vector<std::string> motions;
    };
    // The scale of 0.393700787 is 1 / 2.54, centimetres to inches. A reference root scaled by 2.54
    // cancels it: 2.54 * 0.393700787 = 1. That node takes the place of the RootNode dummy, so the
    // list does not grow, and turning the option off drops only the RootNode entry.
    const Case cases[] = {
        {"plain", true, false, 0.393700787f, {"$$$DUMMY.RootNode", "$$$DUMMY.Group1", "BOX"}},
        {"reference node off", false, false, 0.393700787f, {"$$$DUMMY.Group1", "BOX"}},
        {"reference root", true, true, 1.0f, {"$$$DUMMY.RootNode", "$$$DUMMY.Group1", "BOX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The toolkit's state is process-wide and the previous case left a file open in it, so
        // each case starts from a reset.
        Krz3dsResetToolkit();
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* top = scene->GetRootNode();
        if (c.withReferenceRoot) {
            top = AddNode(scene, nullptr, "Krz_RootNode");
            top->LclScaling.SetVector({2.54, 2.54, 2.54});
        }
        KrzNode* group = AddNode(scene, top, "Group1");
        AddNode(scene, group, "BOX", MakeMesh(scene, kSquare, {{0, 1, 2}}));
        const std::string path = mDir.File(std::string(c.what) + ".3ds");
        ASSERT_TRUE(Export(scene, path, {{"ReferenceNode", c.referenceNode}}));
        Krz3dsDatabase* db = Written(path);
        EXPECT_EQ(MotionNames(db), c.motions);
        Krz3dsMeshSettings* settings = nullptr;
        Krz3dsGetMeshSettings(db, &settings);
        ASSERT_NE(settings, nullptr);
        EXPECT_FLOAT_EQ(settings->masterScale, c.masterScale);
        // The shadow map size and the animation length below do not depend on the case: both are
        // fixed values for these scenes without keys.
        EXPECT_EQ(settings->shadowMapSize, 500);
        Krz3dsReleaseMeshSettings(&settings);
        Krz3dsKfSettings* kf = nullptr;
        Krz3dsGetKfSettings(db, &kf);
        ASSERT_NE(kf, nullptr);
        EXPECT_EQ(kf->animationLength, 100);
        Krz3dsReleaseKfSettings(&kf);
        scene->Destroy(true);
    }
}

TEST_F(WriterTest, ParentNamesNameTheDummiesWritten)
{
    struct Case {
        const char* what;
        bool referenceNode;
        const char* top;
        const char* parent;
    };
    // A null top puts the box under a new Group1, an empty one directly under the scene's root,
    // and other text under a node of that name.
    const Case cases[] = {
        {"group", true, nullptr, "$$$DUMMY.Group1"},
        {"root", false, "", "$$$DUMMY.RootNode"},
        {"reference root on", true, "Krz_Root", "$$$DUMMY.RootNod"},
        {"reference root off", false, "Krz_Root", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Krz3dsResetToolkit();
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* parent = c.top == nullptr ? AddNode(scene, nullptr, "Group1")
                                           : (c.top[0] ? AddNode(scene, nullptr, c.top) : nullptr);
        KrzNode* box = AddNode(scene, parent, "BOX", MakeMesh(scene, kSquare, {{0, 1, 2}}));
        auto writer = Writer({{"ReferenceNode", c.referenceNode}});
        // The record is asked for directly, with no file written, so this checks the name alone
        // and not whether the dummy exists.
        Krz3dsObjectMotion* motion = writer->MakeObjectMotion(box);
        ASSERT_NE(motion, nullptr);
        EXPECT_STREQ(motion->parent, c.parent);
        Krz3dsReleaseObjectMotion(&motion);
        scene->Destroy(true);
    }
}

TEST_F(WriterTest, LightsAndCamerasAndTheirTargets)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzLight* spot = KrzLight::Create(scene, "");
    // Type 2 is written as a spotlight. Type 1, used for the sun below, is the infinite light that
    // gives no record.
    spot->LightType.SetEnum(2);
    spot->OuterAngle.SetDouble(30.0);
    spot->Intensity.SetDouble(50.0);
    // The position (0, 5, 0) turns to (0, 0, 5) in the file axes, which the light record is
    // checked for further down.
    AddNode(scene, nullptr, "SPOT", spot)->LclTranslation.SetVector({0, 5, 0});
    KrzLight* sun = KrzLight::Create(scene, "");
    sun->LightType.SetEnum(1);
    AddNode(scene, nullptr, "SUN", sun);
    KrzCamera* camera = KrzCamera::Create(scene, "");
    camera->SetApertureMode(2);
    // The 40 degrees are measured vertically, while the file wants the horizontal angle. The
    // aperture ratio 0.816 / 0.612 = 4 / 3 converts it: 2 * atan(tan(20) * 4 / 3) is about 51.8
    // degrees.
    camera->FieldOfView.SetDouble(40.0);
    camera->SetApertureWidth(0.816);
    camera->SetApertureHeight(0.612);
    camera->SetSqueezeRatio(1.0);
    AddNode(scene, nullptr, "CAM", camera);
    KrzCamera* aimed = KrzCamera::Create(scene, "");
    KrzNode* aimedNode = AddNode(scene, nullptr, "AIMED", aimed);
    KrzNode* target = AddNode(scene, nullptr, "AIM");
    target->LclTranslation.SetVector({1, 2, 3});
    // With a target node set, the camera's target position comes from that node and not from the
    // camera's own direction.
    aimedNode->SetTarget(target);
    const std::string path = mDir.File("lights.3ds");
    ASSERT_TRUE(Export(scene, path));
    Krz3dsDatabase* db = Written(path);
    EXPECT_EQ(Krz3dsSpotlightCount(db), 1u);
    EXPECT_EQ(Krz3dsOmnilightCount(db), 0u);
    // The look-at target writes no dummy; the infinite light writes nothing.
    EXPECT_EQ(MotionNames(db), std::vector<std::string>{"$$$DUMMY.RootNode"});

    Krz3dsSpotMotion* spotMotion = nullptr;
    Krz3dsGetSpotMotionByName(db, "SPOT", &spotMotion);
    ASSERT_NE(spotMotion, nullptr);
    // Without a target node the light aims ten units along its negative y: from (0, 5, 0) to (0,
    // -5, 0), which is (0, 0, -5) in the file axes.
    const float* spotTarget = Krz3dsTrackFloats(spotMotion->targetPositionTrack);
    EXPECT_NEAR(spotTarget[0], 0.0f, 1e-6);
    EXPECT_NEAR(spotTarget[1], 0.0f, 1e-6);
    EXPECT_NEAR(spotTarget[2], -5.0f, 1e-6);
    EXPECT_FLOAT_EQ(Krz3dsTrackFloats(spotMotion->hotspotTrack)[0], 30.0f);
    EXPECT_FLOAT_EQ(Krz3dsTrackFloats(spotMotion->rollTrack)[0], 0.0f);
    Krz3dsReleaseSpotMotion(&spotMotion);
    Krz3dsLight* spotRecord = nullptr;
    Krz3dsGetSpotlightByIndex(db, 0, &spotRecord);
    ASSERT_NE(spotRecord, nullptr);
    // Intensity is a percentage in the scene and a factor in the file: 50 / 100 = 0.5.
    EXPECT_FLOAT_EQ(spotRecord->multiplier, 0.5f);
    EXPECT_FLOAT_EQ(spotRecord->position[1], 0.0f);
    EXPECT_FLOAT_EQ(spotRecord->position[2], 5.0f);
    Krz3dsReleaseLight(&spotRecord);

    Krz3dsCameraMotion* cameraMotion = nullptr;
    Krz3dsGetCameraMotionByName(db, "CAM", &cameraMotion);
    ASSERT_NE(cameraMotion, nullptr);
    EXPECT_NEAR(Krz3dsTrackFloats(cameraMotion->fovTrack)[0], 2 * std::atan(std::tan(20 * kPi / 180) * 0.816 / 0.612) * 180 / kPi,
                1e-3);
    // The same angle as a plain number, so that a mistake made in both the formula above and the
    // writer would still be noticed.
    EXPECT_NEAR(Krz3dsTrackFloats(cameraMotion->fovTrack)[0], 51.8, 0.05);
    // Unrotated at the origin: looking at (10, 0, 0) with no roll.
    EXPECT_NEAR(Krz3dsTrackFloats(cameraMotion->rollTrack)[0], 0.0f, 1e-6);
    const float* cameraTarget = Krz3dsTrackFloats(cameraMotion->targetPositionTrack);
    EXPECT_NEAR(cameraTarget[0], 10.0f, 1e-6);
    EXPECT_NEAR(cameraTarget[1], 0.0f, 1e-6);
    EXPECT_NEAR(cameraTarget[2], 0.0f, 1e-6);
    Krz3dsReleaseCameraMotion(&cameraMotion);
    Krz3dsGetCameraMotionByName(db, "AIMED", &cameraMotion);
    ASSERT_NE(cameraMotion, nullptr);
    // The target node at (1, 2, 3) is written as (1, -3, 2), so the y entry is -3.
    EXPECT_FLOAT_EQ(Krz3dsTrackFloats(cameraMotion->targetPositionTrack)[1], -3.0f);
    Krz3dsReleaseCameraMotion(&cameraMotion);
    // The target names its node as a dummy (which the file does not hold: it is a look-at target).
    auto writer = Writer();
    // The target's parent is read from a record made directly by a second writer, not from the
    // file written above.
    cameraMotion = writer->MakeCameraMotion(aimedNode);
    ASSERT_NE(cameraMotion, nullptr);
    EXPECT_STREQ(cameraMotion->targetParent, "$$$DUMMY.AIM");
    Krz3dsReleaseCameraMotion(&cameraMotion);
}

// ---------------------------------------------------------------------------------------------
// Keyframer tracks

TEST_F(WriterTest, TracksHoldAKeyPerFrameToTheLastKey)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimLayer* layer = AnimationLayer(scene);
    KrzNode* moving = AddNode(scene, nullptr, "MOVING", MakeMesh(scene, kSquare, {{0, 1, 2}}));
    moving->LclTranslation.SetVector({1, 2, 3});
    // Only x is keyed, from 1 to 4 over one second. y and z keep the static 2 and 3, which show up
    // in the track as -3 and 2 after the turn of axes.
    Keys(moving->LclTranslation, layer, "X", {{0.0, 1.0f}, {1.0, 4.0f}});
    KrzNode* flat = AddNode(scene, nullptr, "FLAT", MakeMesh(scene, kSquare, {{0, 1, 2}}));
    // A scaling of zero is written as 1 on all axes, which the FLAT checks below look for.
    flat->LclScaling.SetVector({0, 0, 0});
    KrzNode* turning = AddNode(scene, nullptr, "TURNING", MakeMesh(scene, kSquare, {{0, 1, 2}}));
    Keys(turning->LclRotation, layer, "Y", {{0.0, 0.0f}, {1.0, 90.0f}});
    const std::string path = mDir.File("tracks.3ds");
    ASSERT_TRUE(Export(scene, path));
    Krz3dsDatabase* db = Written(path);

    auto motion = ObjectMotion(db, "MOVING");
    ASSERT_NE(motion, nullptr);
    // One second at 30 frames per second covers frames 0 to 30, and both ends get a key: 31.
    ASSERT_EQ(motion->positionTrack.keyCount, 31u);
    EXPECT_EQ(motion->positionTrack.keys[30].frame, 30);
    EXPECT_EQ(motion->positionTrack.keys[30].flags, 7);
    const float* position = Krz3dsTrackFloats(motion->positionTrack);
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[1], -3.0f);
    EXPECT_FLOAT_EQ(position[2], 2.0f);
    // A position takes three floats per key, so the x of key 30 is at index 90.
    EXPECT_NEAR(position[30 * 3], 4.0f, 1e-5);

    // Assigning the new record frees the previous one, so the position pointer above must not be
    // used from here on.
    motion = ObjectMotion(db, "FLAT");
    ASSERT_NE(motion, nullptr);
    // Nothing keys this node's scaling, so a single key is enough.
    EXPECT_EQ(motion->scaleTrack.keyCount, 1u);
    const float* scale = Krz3dsTrackFloats(motion->scaleTrack);
    EXPECT_EQ(std::vector<float>(scale, scale + 3), (std::vector<float>{1, 1, 1}));

    motion = ObjectMotion(db, "TURNING");
    ASSERT_NE(motion, nullptr);
    ASSERT_EQ(motion->rotationTrack.keyCount, 31u);
    const float* rotation = Krz3dsTrackFloats(motion->rotationTrack);
    // Four floats per key: the angle, then the axis. The first key holds the starting rotation,
    // here no turn, with (-1, 0, 0) as its axis.
    EXPECT_EQ(std::vector<float>(rotation, rotation + 4), (std::vector<float>{0, -1, 0, 0}));
    double total = 0;
    for (int k = 1; k < 31; ++k) {
        SCOPED_TRACE(k);
        // Later keys hold the turn since the key before, not the total: 90 degrees over 30 steps
        // is 3 degrees, or pi / 60.
        EXPECT_NEAR(rotation[k * 4], -kPi / 60, 1e-5);
        EXPECT_NEAR(rotation[k * 4 + 1], 0.0, 1e-6);
        EXPECT_NEAR(rotation[k * 4 + 2], 0.0, 1e-6);
        // The axis is not of unit length but scaled by the sine of half the angle, 1.5 degrees or
        // pi / 120. It lies along z, which is where the scene's y axis goes in the file.
        EXPECT_NEAR(std::fabs(rotation[k * 4 + 3]), std::sin(kPi / 120), 1e-6);
        total += rotation[k * 4];
    }
    // Adding up the 30 steps must give back the full quarter turn.
    EXPECT_NEAR(std::fabs(total), kPi / 2, 1e-4);
}

TEST_F(WriterTest, AnimationOffWritesOneKeyPerTrack)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimLayer* layer = AnimationLayer(scene);
    KrzNode* moving = AddNode(scene, nullptr, "MOVING", MakeMesh(scene, kSquare, {{0, 1, 2}}));
    Keys(moving->LclTranslation, layer, "X", {{0.0, 1.0f}, {1.0, 4.0f}});
    const std::string path = mDir.File("still.3ds");
    // The same keys give 31 position keys with animation on, so the single key comes from this
    // option alone.
    ASSERT_TRUE(Export(scene, path, {{"Animation", false}}));
    const auto motion = ObjectMotion(Written(path), "MOVING");
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->positionTrack.keyCount, 1u);
    EXPECT_EQ(motion->rotationTrack.keyCount, 1u);
}

TEST_F(WriterTest, AStopTooFarOutFailsTheWriteAndKeepsTheOldFile)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimLayer* layer = AnimationLayer(scene);
    KrzNode* node = AddNode(scene, nullptr, "FAR", MakeMesh(scene, kSquare, {{0, 1, 2}}));
    // At 30 frames per second, 1e8 seconds is 3e9 frames. One key per frame would be more than a
    // signed 32-bit count can hold, and the writer reports it as running out of memory.
    Keys(node->LclTranslation, layer, "X", {{0.0, 1.0f}, {1e8, 2.0f}});
    const std::string path = mDir.File("old.3ds");
    { std::ofstream(path) << "old content"; }
    KrzStatus status;
    EXPECT_FALSE(Export(scene, path, {}, &status));
    EXPECT_STREQ(status.Message(), Krz3dsErrorText(ERR_NO_MEM));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old content");
    // A failed write must also give up its toolkit file. The table is process-wide, so a leftover
    // entry would reach into later work.
    EXPECT_EQ(Krz3dsFiles()->slots, nullptr);
}

TEST_F(WriterTest, ANullDocumentIsRefused)
{
    KrzStatus status;
    // The handler reports into the status it is given here, so the status has to outlive it; the
    // message is read from it after the refused write.
    auto* writer = KrzNewFormatHandler<Krz3dsWriter>(manager, 0, &status);
    ASSERT_TRUE(writer->CreateFile(mDir.File("none.3ds").c_str()));
    EXPECT_FALSE(writer->WriteDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    // The handler is destroyed before the check below, so the test covers what it leaves behind on
    // teardown. Although CreateFile succeeded, no file may remain under the final name.
    KrzDestroyFormatHandler(writer);
    EXPECT_FALSE(std::filesystem::exists(mDir.File("none.3ds")));
}

} // namespace
} // namespace krz3ds
