/*
 * Checks the conversion helpers of KrzUtil one at a time, and then the whole path of
 * KrzExporter::Save from a scene graph to a file on disk. The helper tests build SDK objects on a
 * manager made for each test and look at them directly. The exporter tests save a graph into a
 * temporary folder, open the result through ReadBack and compare node names, shared meshes,
 * versions and units. Expected messages are taken from the log, so a test that counts them depends
 * on what was logged before.
 */
#include "KrzExportTestSupport.h"

#include "KrzExporter.h"
#include "KrzUtil.h"

#include "Quv_VisAPI/GeoOffset.h"
#include "Quv_VisAPI/SceneGraph.h"

#include "geometry/KrzLayer.h"
#include "io/KrzIOSettings.h"
#include "geometry/KrzLayerElement.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzGlobalSettings.h"

#include <cmath>
#include <limits>

namespace {

using namespace exporttest;
using kiv::KrzUtil;
using krzsdk::KrzNode;

// The offset belongs in row 3, because these matrices keep the images of the axes in rows 0 to 2.
// Everything else relies on a default-constructed Mat being the identity.
kiv::Mat<4, float> Translation(float x, float y, float z)
{
    kiv::Mat<4, float> m;
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// Builds three separate vertices per triangle and sets no indices, so consecutive triples have to
// be read as triangles: Shape(2) is expected back with two polygons. Vertex i sits at x = i, and
// every third one is raised to y = 1, so triangle 1 has the corners (3,0), (4,0) and (5,1) and is
// never degenerate.
std::shared_ptr<kiv::TriangleSet> Shape(int triangles, const std::wstring& effect = L"grey")
{
    auto shape = std::make_shared<kiv::TriangleSet>();
    for (int i = 0; i < 3 * triangles; ++i) {
        shape->positions.emplace_back(float(i), float(i % 3 == 2), 0.0f);
        shape->texCoords.emplace_back(0.5f, 0.25f);
    }
    shape->effect = Effect(effect);
    return shape;
}

// Fetches the first file texture connected to the property. The class filter is what makes the
// static_cast valid, and the result is null when no such texture is connected, which the mask
// tests use to show that there is no opacity map.
krzsdk::KrzFileTexture* TextureOf(const krzsdk::KrzProperty& property)
{
    return static_cast<krzsdk::KrzFileTexture*>(
        property.GetSourceObject(krzsdk::KrzObjectFilter::ObjectClass(krzsdk::KrzFileTexture::ClassId), 0));
}

// Gives each test its own manager and scene. The tests hold nodes, meshes and materials as raw
// pointers and delete none of them; Destroy on the manager is the only clean-up.
class KrzUtilTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        manager = krzsdk::KrzManager::Create();
        manager->SetIOSettings(krzsdk::KrzIOSettings::Create(manager, "IOSRoot"));
        scene = krzsdk::KrzScene::Create(manager, "Scene");
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the manager goes first, then the base fixture. The scene
        // pointer must not be used after this.
        manager->Destroy();
        ExportTest::TearDown();
    }
    krzsdk::KrzManager* manager = nullptr;
    krzsdk::KrzScene* scene = nullptr;
    TempFolder folder{"util"};
};

TEST_F(KrzUtilTest, NodesAreNamedAndPlaced)
{
    std::int32_t counter = 1;
    krzsdk::KrzMesh* mesh = krzsdk::KrzMesh::Create(manager, "m");
    krzsdk::KrzSurfacePhong* material = krzsdk::KrzSurfacePhong::Create(manager, "Material");
    // The counter is passed by reference and read before it is raised: starting at 1, the node
    // becomes "Mesh 1" and the next call would use 2.
    KrzUtil::AddMesh2Node(manager, mesh, material, scene->GetRootNode(), counter);
    EXPECT_EQ(counter, 2);
    KrzNode* node = scene->GetRootNode()->GetChild(0);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), "Mesh 1");
    EXPECT_EQ(node->GetMesh(), mesh);
    EXPECT_EQ(node->GetMaterial(0), material);
    EXPECT_EQ(node->GetShadingMode(), 4);

    // A name that is not empty wins over the id and is converted to UTF-8, so the accented letter
    // becomes the bytes c3 a9. Without a name, the low 32 bits of the id are shown as a signed
    // number: 4294967295 has all 32 bits set and gives -1, and (7 << 48) | 3 loses its upper part
    // and gives 3.
    struct Case {
        std::int64_t id;
        const wchar_t* name;
        const char* expected;
    };
    for (const Case& c : {Case{5, L"", "ID 5"}, Case{4294967295LL, L"", "ID -1"}, Case{(7LL << 48) | 3, L"", "ID 3"},
                          Case{-2, L"", "ID -2"}, Case{5, L"Tower \u00e9", "Tower \xc3\xa9"}}) {
        KrzNode* created = KrzUtil::CreateNode(manager, c.id, c.name, Translation(1.5f, 2.0f, -3.0f));
        ASSERT_NE(created, nullptr);
        EXPECT_STREQ(created->GetName(), c.expected);
        EXPECT_EQ(created->LclTranslation.GetVector(), (krzsdk::KrzVectorTemplate3<double>{1.5, 2.0, -3.0}));
    }
}

TEST_F(KrzUtilTest, ColoursAndMatricesConvert)
{
    krzsdk::KrzVectorTemplate3<double> rgb;
    double alpha = 0;
    KrzUtil::ConvertColor(kiv::Color(255, 0, 51, 102), rgb, alpha);
    // This comparison is exact, so the expected value is written as a product with the rounded
    // constant for 1/255; 51 / 255.0 might differ in the last bit. Alpha comes back separately:
    // 102 / 255 = 0.4.
    EXPECT_EQ(rgb, (krzsdk::KrzVectorTemplate3<double>{1.0, 0.0, 51 * 0.00392156862745098}));
    EXPECT_DOUBLE_EQ(alpha, 0.4);

    // A quarter turn about z, scaled by 2, moved to (4, 5, 6): rows are the axis images.
    kiv::Mat<4, float> m;
    m(0, 0) = 0;
    m(0, 1) = 2;
    m(1, 0) = -2;
    m(1, 1) = 0;
    m(2, 2) = 2;
    m(3, 0) = 4;
    m(3, 1) = 5;
    m(3, 2) = 6;
    krzsdk::KrzMatrix converted;
    KrzUtil::ConvertMatrix(m, converted);
    // The two off-diagonal entries differ in sign, so a transposed copy would show here as 2
    // instead of -2, and the translation would be missing from row 3.
    EXPECT_EQ(converted.Get(1, 0), -2.0);
    EXPECT_EQ(converted.Get(3, 2), 6.0);
    KrzNode* node = krzsdk::KrzNode::Create(manager, "n");
    KrzUtil::ApplyXForm(node, m);
    EXPECT_EQ(node->LclTranslation.GetVector(), (krzsdk::KrzVectorTemplate3<double>{4, 5, 6}));
    const krzsdk::KrzVectorTemplate3<double> s = node->LclScaling.GetVector();
    const krzsdk::KrzVectorTemplate3<double> r = node->LclRotation.GetVector();
    // Each of the first three rows has length 2, which is the scaling. The x axis lands on (0, 2,
    // 0), which is a turn of +90 about z, so the rotation is stored in degrees.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], 2.0, 1e-12);
    EXPECT_NEAR(r[0], 0.0, 1e-9);
    EXPECT_NEAR(r[1], 0.0, 1e-9);
    EXPECT_NEAR(r[2], 90.0, 1e-9);
}

TEST_F(KrzUtilTest, TriangleSetsBecomeMeshes)
{
    kiv::TriangleSet set;
    set.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    set.normals.assign(4, {0, 0, 1});
    set.colors.assign(4, kiv::Color(255, 255, 255, 255));
    set.texCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    set.indices = {0, 1, 2, 2, 1, 3, 3, 4, 0, 1};  // the third triangle is out of range, the tail incomplete
    // Stray indices do not make a mesh invalid; ConvertMesh deals with those itself. What turns
    // the answer to false further down is a NaN coordinate, while a set without any vertices still
    // counts as valid.
    EXPECT_TRUE(KrzUtil::ValidMesh(set));
    krzsdk::KrzMesh* mesh = krzsdk::KrzMesh::Create(manager, "m");
    KrzUtil::ConvertMesh(mesh, set, true);
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    // Of the ten indices, 0 1 2 and 2 1 3 survive. The triple 3 4 0 goes because the last vertex
    // is 3, and the single 1 left over makes no triangle.
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    // Corner 2 of polygon 1 is the last entry of 2 1 3, so the corner order is kept as given.
    EXPECT_EQ(mesh->PolygonCornerPoint(1, 2), 3);
    krzsdk::KrzLayer* layer = mesh->LayerAt(0);
    ASSERT_NE(layer->GetUVElement(krzsdk::KrzTextureChannelFirst), nullptr);
    EXPECT_EQ(layer->GetUVElement(krzsdk::KrzTextureChannelFirst)->GetDirectArray()->GetAt(3).x, 1.0);
    EXPECT_NE(layer->GetNormalElement(), nullptr);
    EXPECT_NE(layer->GetVertexColorElement(), nullptr);
    EXPECT_EQ(layer->GetMaterialElement(), nullptr);  // the caller's
    // Only the whole triangle with a bad corner is counted; the incomplete tail is dropped without
    // a message.
    EXPECT_EQ(LogTexts(5), std::vector<std::wstring>{L"KrzExport: Dropped 1 triangles with a corner past the 4 vertices of a mesh."});

    // The same set with the last argument false: its texture coordinates are present but must not
    // reach the mesh.
    krzsdk::KrzMesh* noUVs = krzsdk::KrzMesh::Create(manager, "n");
    KrzUtil::ConvertMesh(noUVs, set, false);
    EXPECT_EQ(noUVs->LayerAt(0)->GetUVElement(krzsdk::KrzTextureChannelFirst), nullptr);

    set.positions[2][1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(KrzUtil::ValidMesh(set));
    EXPECT_TRUE(KrzUtil::ValidMesh(kiv::TriangleSet()));
}

TEST_F(KrzUtilTest, ConvertMaterialMasksImagesWithAlpha)
{
    // Both folders end in a slash because the expected names below are plain concatenations of
    // folder and file.
    const std::wstring base = W(folder.path) + L"/";
    const std::wstring masks = W(folder / "masks") + L"/";
    kiv::EffectDefinition effect = TexturedEffect(L"glass", L"sub/glass.png");
    // The texture is doubled and the front copy then turned into another type with another path.
    // The converter therefore has to choose by type; taking the first entry would connect
    // bump.png.
    effect.textures.insert(effect.textures.begin(), effect.textures[0]);
    effect.textures[0].type = 3;  // not the standard texture
    effect.textures[0].path = L"bump.png";
    effect.textures[1].image = Image(128);
    krzsdk::KrzSurfacePhong* material = krzsdk::KrzSurfacePhong::Create(manager, "Material");
    KrzUtil::ConvertMaterial(manager, effect, material, true, base, masks);
    ASSERT_NE(TextureOf(material->DiffuseColor), nullptr);
    EXPECT_EQ(kiv::Utf8ToW(TextureOf(material->DiffuseColor)->GetFileName()), base + L"sub/glass.png");
    krzsdk::KrzFileTexture* opacity = TextureOf(material->TransparentColor);
    ASSERT_NE(opacity, nullptr);
    // The mask is named after the image without its folder or extension: sub/glass.png becomes
    // glass_opacity.png directly in the masks folder.
    EXPECT_EQ(kiv::Utf8ToW(opacity->GetFileName()), masks + L"glass_opacity.png");
    // ConvertMaterial changes the effect it is given: the mask is appended as a third texture with
    // path and image, besides being written to disk. Its pixels carry the alpha of the source,
    // hence 128 below.
    ASSERT_EQ(effect.textures.size(), 3u);
    EXPECT_EQ(effect.textures[2].path, masks + L"glass_opacity.png");
    ASSERT_NE(effect.textures[2].image, nullptr);
    EXPECT_EQ(effect.textures[2].image->data()[0], 128);
    EXPECT_NE(kiv::ImageIO::Load(masks + L"glass_opacity.png"), nullptr);

    // Opaque images get no mask (any other hint does); a texture without an image is reported.
    kiv::EffectDefinition opaque = TexturedEffect(L"wall", L"/abs/wall.png");
    opaque.textures[0].image = Image(255);
    krzsdk::KrzSurfacePhong* wall = krzsdk::KrzSurfacePhong::Create(manager, "Material");
    KrzUtil::ConvertMaterial(manager, opaque, wall, true, base, masks);
    EXPECT_EQ(TextureOf(wall->TransparentColor), nullptr);
    EXPECT_EQ(opaque.textures.size(), 1u);
    kiv::EffectDefinition unused = TexturedEffect(L"unused", L"unused.png");
    // Alpha 0 is handled like any other value below 255, so a mask is still connected.
    unused.textures[0].image = Image(0);
    krzsdk::KrzSurfacePhong* third = krzsdk::KrzSurfacePhong::Create(manager, "Material");
    KrzUtil::ConvertMaterial(manager, unused, third, true, base, masks);
    EXPECT_NE(TextureOf(third->TransparentColor), nullptr);
    kiv::EffectDefinition pathOnly = TexturedEffect(L"p", L"/abs/p.png");
    KrzUtil::ConvertMaterial(manager, pathOnly, krzsdk::KrzSurfacePhong::Create(manager, "Material"), true, base, masks);
    // The list has this single entry, so the three conversions before it must not have added one.
    // The absolute path is reported without the base folder in front.
    EXPECT_EQ(LogTexts(4), std::vector<std::wstring>{L"Could not find texture /abs/p.png"});
}

TEST_F(KrzUtilTest, WriteKrzFileWritesVersion7400UnlessKept)
{
    const fs::path file = folder / "util.krz";
    // An empty scene counts as success although nothing is written, so true does not mean that the
    // file exists.
    EXPECT_TRUE(KrzUtil::writeKRZFile(scene, manager, W(file), false));
    EXPECT_TRUE(Logged(4, L"Krz Export: Skipping empty scene ('" + W(file) + L")."));
    EXPECT_FALSE(fs::exists(file));

    // A single node without a mesh is enough for the scene not to count as empty.
    scene->GetRootNode()->AddChild(KrzUtil::CreateNode(manager, 1, L"one", kiv::Mat<4, float>()));
    // The second round writes over the file of the first. ReadBack lives inside the loop body, so
    // it is gone before the next write.
    for (bool keep : {false, true}) {
        ASSERT_TRUE(KrzUtil::writeKRZFile(scene, manager, W(file), keep));
        ReadBack back(file);
        ASSERT_TRUE(back.ok) << back.status;
        EXPECT_EQ(back.major, 7);
        EXPECT_EQ(back.minor, keep ? 5 : 4);
        EXPECT_EQ(ReadBack::ChildNames(back.Root()), std::vector<std::string>{"one"});
    }
    // Cleared so that the count below covers only the failing write, whose target folder does not
    // exist.
    kiv::Log::clear();
    EXPECT_FALSE(KrzUtil::writeKRZFile(scene, manager, W(folder / "no" / "such.krz"), false));
    ASSERT_EQ(LogTexts(5).size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(LogTexts(5)[0].rfind(L"Failed to export to krz file. ", 0), 0u);
}

class SceneGraphExportTest : public ExportTest {
protected:
    void TearDown() override
    {
        // Some tests lower this static limit. Resetting it here also works when an ASSERT ends a
        // test early, since TearDown still runs; otherwise the small limit would leak into later
        // tests.
        kiv::KrzExporter::setShapeLimit(kiv::KrzExporter::kShapeLimit);
        ExportTest::TearDown();
    }
    bool Save(const kiv::SceneGraph& graph, const std::shared_ptr<kiv::SRSCoordSys>& coordSys = nullptr,
              bool keepVersion = false)
    {
        // The masks folder is given as a relative path; the exporter resolves it against the
        // folder of the saved file.
        return kiv::KrzExporter::Save(W(file), graph, coordSys, kiv::Vec<3, float>(1, 2, 3), 0.0f, true, keepVersion,
                                      L"masks/");
    }
    static std::shared_ptr<kiv::GroupNode> Group(const std::wstring& name, std::int64_t id = 0,
                                                 kiv::Mat<4, float> matrix = kiv::Mat<4, float>())
    {
        auto group = std::make_shared<kiv::GroupNode>();
        group->name = name;
        group->id = id;
        group->matrix = matrix;
        return group;
    }
    // Has the same name as the node type, which therefore has to be written as kiv::ShapeNode
    // inside this fixture. The shapes are shared pointers, so several nodes can show the very same
    // object.
    static std::shared_ptr<kiv::ShapeNode> ShapeNode(std::vector<std::shared_ptr<kiv::TriangleSet>> shapes,
                                                     kiv::Mat<4, float> matrix = kiv::Mat<4, float>())
    {
        auto node = std::make_shared<kiv::ShapeNode>();
        node->shapes = std::move(shapes);
        node->matrix = matrix;
        return node;
    }

    TempFolder folder{"scenegraph"};
    fs::path file = folder / "graph.krz";
};

TEST_F(SceneGraphExportTest, GroupsShapesAndSharedMeshes)
{
    kiv::SceneGraph graph;
    const auto house = Shape(2, L"brick");
    const auto tree = Shape(1, L"leaf");
    graph.shapes = {house, tree};
    auto block = Group(L"Block");
    auto unnamed = Group(L"", 4294967295LL, Translation(0, 0, 5));
    block->children = {ShapeNode({house, tree}), ShapeNode({tree}, Translation(10, 0, 0)), unnamed};
    unnamed->children = {ShapeNode({house})};
    graph.root->children = {block};
    ASSERT_TRUE(Save(graph));

    ReadBack back(file);
    ASSERT_TRUE(back.ok) << back.status;
    // The identity root adds no node; every deeper group does.
    ASSERT_EQ(ReadBack::ChildNames(back.Root()), std::vector<std::string>{"Block"});
    KrzNode* blockNode = back.Root()->GetChild(0);
    // A shape node with the identity matrix puts its meshes straight into the group, while one
    // with a transform gets a node "Meshes" to carry it. The unnamed group takes its name from its
    // id, cut to 32 bits.
    EXPECT_EQ(ReadBack::ChildNames(blockNode), (std::vector<std::string>{"Mesh 1", "Mesh 2", "Meshes", "ID -1"}));
    KrzNode* meshes = blockNode->GetChild(2);
    EXPECT_EQ(meshes->LclTranslation.GetVector()[0], 10.0);
    EXPECT_EQ(ReadBack::ChildNames(meshes), std::vector<std::string>{"Mesh 1"});
    KrzNode* idNode = blockNode->GetChild(3);
    EXPECT_EQ(idNode->LclTranslation.GetVector()[2], 5.0);
    // Shapes shown twice share their mesh and material.
    EXPECT_EQ(blockNode->GetChild(1)->GetMesh(), meshes->GetChild(0)->GetMesh());
    EXPECT_EQ(blockNode->GetChild(0)->GetMesh(), idNode->GetChild(0)->GetMesh());
    // Nodes and meshes are numbered apart. The node below "Meshes" starts again at "Mesh 1", yet
    // the mesh it shows is the one named "Mesh 2".
    EXPECT_STREQ(blockNode->GetChild(0)->GetMesh()->GetName(), "Mesh 1");
    EXPECT_STREQ(blockNode->GetChild(1)->GetMesh()->GetName(), "Mesh 2");
    EXPECT_EQ(blockNode->GetChild(0)->GetMesh()->GetPolygonCount(), 2);
    EXPECT_EQ(back.major, 7);
    EXPECT_EQ(back.minor, 4);
    // Positions are written as they are (the offset only goes into the geo offset file).
    EXPECT_EQ(blockNode->GetChild(1)->GetMesh()->GetControlPointAt(1).x, 1.0);
}

TEST_F(SceneGraphExportTest, ARootWithATransformGetsANode)
{
    kiv::SceneGraph graph;
    graph.shapes = {Shape(1)};
    graph.root->id = 12;
    graph.root->matrix = Translation(1, 0, 0);
    graph.root->children = {ShapeNode(graph.shapes)};
    auto nan = Group(L"NaN");
    nan->matrix(0, 1) = std::numeric_limits<float>::quiet_NaN();  // not a difference from the identity
    nan->children = {ShapeNode(graph.shapes)};
    graph.root->children.push_back(nan);
    // The version is kept here, which is why the minor number at the end is 5 and not 4.
    ASSERT_TRUE(Save(graph, nullptr, true));
    ReadBack back(file);
    ASSERT_TRUE(back.ok) << back.status;
    ASSERT_EQ(ReadBack::ChildNames(back.Root()), std::vector<std::string>{"ID 12"});
    EXPECT_EQ(ReadBack::ChildNames(back.Root()->GetChild(0)), (std::vector<std::string>{"Mesh 1", "NaN"}));
    EXPECT_EQ(back.minor, 5);
}

TEST_F(SceneGraphExportTest, ShapesAtTheLimitAreLeftOut)
{
    // The limit itself is already too much: with 4, three triangles pass and four do not.
    kiv::KrzExporter::setShapeLimit(4);
    kiv::SceneGraph graph;
    auto fits = std::make_shared<kiv::TriangleSet>();
    fits->positions.assign(3, {0, 0, 0});
    // All corners are vertex 0, since only the counts matter. The three degenerate triangles are
    // still exported, as the polygon count at the end shows.
    fits->indices.assign(9, 0);  // three triangles
    auto tooMany = std::make_shared<kiv::TriangleSet>(*fits);
    tooMany->indices.assign(12, 0);  // four triangles
    auto tooManyNormals = std::make_shared<kiv::TriangleSet>(*fits);
    // Four normals on three vertices: the normals are held against the limit too, although the
    // message names only vertices and triangles and so reports 3 and 3.
    tooManyNormals->normals.assign(4, {0, 0, 1});
    auto empty = std::make_shared<kiv::TriangleSet>();
    graph.shapes = {empty, tooMany, fits, tooManyNormals};
    graph.root->children = {ShapeNode(graph.shapes)};
    ASSERT_TRUE(Save(graph));
    EXPECT_EQ(LogTexts(5), (std::vector<std::wstring>{
                               L"3D model too large for KRZ export (requires 3 vertices, 4 triangles), limit 4",
                               L"3D model too large for KRZ export (requires 3 vertices, 3 triangles), limit 4"}));
    ReadBack back(file);
    ASSERT_TRUE(back.ok);
    // Shapes left out use up no number, so the third shape in the list becomes "Mesh 1". The empty
    // one disappears without a message.
    ASSERT_EQ(ReadBack::ChildNames(back.Root()), std::vector<std::string>{"Mesh 1"});
    EXPECT_EQ(back.Root()->GetChild(0)->GetMesh()->GetPolygonCount(), 3);
}

TEST_F(SceneGraphExportTest, UnitsGeoOffsetAndEmptyGraphs)
{
    kiv::SceneGraph empty;
    const auto feet = std::make_shared<kiv::SRSCoordSys>(kiv::SRSCoordSys::Kind::Unlinked, "ft", 7, 0.3048);
    // The geo offset file is written even though the empty graph leaves no KRZ file, and the call
    // still succeeds.
    EXPECT_TRUE(Save(empty, feet));
    EXPECT_TRUE(Logged(4, L"No shapes found in scenegraph."));
    EXPECT_TRUE(Logged(4, L"Krz Export: Skipping empty scene ('" + W(file) + L")."));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(kiv::ToUtf8(kiv::geoOffsetFilePath(W(file)))));
    fs::remove(kiv::ToUtf8(kiv::geoOffsetFilePath(W(file))));

    kiv::SceneGraph graph;
    graph.shapes = {Shape(1)};
    graph.root->children = {ShapeNode(graph.shapes)};
    ASSERT_TRUE(Save(graph, feet));
    {
        // The inner block closes the reader before the same file is saved again.
        ReadBack back(file);
        ASSERT_TRUE(back.ok);
        // The scene unit counts in centimetres: 0.3048 metres to the foot times 100 gives 30.48.
        EXPECT_NEAR(back.scene->GetGlobalSettings()->GetSceneUnit().GetScaleFactor(), 30.48, 1e-12);
    }
    // Without a coordinate system: the default unit and no geo offset file.
    fs::remove(kiv::ToUtf8(kiv::geoOffsetFilePath(W(file))));
    ASSERT_TRUE(Save(graph));
    // The offset file of the save before has just been removed, so one found here could only come
    // from this save.
    EXPECT_FALSE(fs::exists(kiv::ToUtf8(kiv::geoOffsetFilePath(W(file)))));
    ReadBack back(file);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.scene->GetGlobalSettings()->GetSceneUnit(), krzsdk::KrzSceneUnit());

    // A file that cannot be written answers false.
    file = folder / "missing" / "graph.krz";
    EXPECT_FALSE(Save(graph));
}

TEST_F(SceneGraphExportTest, ShapesKeepTheirMaskedEffectAndCyclesEnd)
{
    kiv::SceneGraph graph;
    auto glass = Shape(1, L"glass");
    glass->effect.textures.push_back({});
    glass->effect.textures[0].path = L"glass.png";
    glass->effect.textures[0].image = Image(100);
    graph.shapes = {glass};
    auto loop = Group(L"Loop");
    // Followed blindly, this would recurse without end. Meeting the group again below itself must
    // add nothing, so "Loop" ends up with just "Mesh 1".
    loop->children = {ShapeNode({glass}), loop};  // a group below itself
    graph.root->children = {loop};
    ASSERT_TRUE(Save(graph));
    // Save takes the graph as const, but the shapes hang on shared pointers, so the mask added
    // during export stays in the caller's effect.
    ASSERT_EQ(glass->effect.textures.size(), 2u);
    EXPECT_EQ(glass->effect.textures[1].path, W(folder / "masks" / "glass_opacity.png"));
    EXPECT_TRUE(fs::exists(folder / "masks" / "glass_opacity.png"));
    ReadBack back(file);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(ReadBack::ChildNames(back.Root()), std::vector<std::string>{"Loop"});
    EXPECT_EQ(ReadBack::ChildNames(back.Root()->GetChild(0)), std::vector<std::string>{"Mesh 1"});
    loop->children.clear();  // the graph's own cycle would keep it alive
}

} // namespace
