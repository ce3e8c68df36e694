// The scene walker: which nodes become group nodes, shared shapes per geometry and geometric
// transform, materials of the shapes, the current directory around a read, search paths, units
// and the axis convention.
#include "KrzImportTestSupport.h"

#include "Skelder/GlimmetTranslatorWrapper.h"
#include "Skelder/SkelderLoader.h"

#include "Quv_VisAPI/ModelConverter.h"
#include "Quv_Visualization/TpxGraphicsShare.h"

#include "foundation/math/KrzAxisConvention.h"
#include "scene/attributes/KrzNodeAttributes.h"

namespace {

using namespace importtest;
using brunvale::platform::assets::GetIAssetLibraryManager;
using krzsdk::KrzNode;

// Counts finished reads. The fixture keeps one observer for the whole test, so the count adds up
// over several Read() calls.
struct CountingObserver : SkelderLoaderObserver {
    void ReadDone() override { ++reads; }
    int reads = 0;
};

class SkelderLoaderTest : public ImportTest {
protected:
    // A read of `file` by a loader set up as kiv::KRZLoader does (with an observer); the loader is
    // gone afterwards.
    int Read(const fs::path& file, kiv::SceneGraph& graph, int* upAxis = nullptr, int* unit = nullptr)
    {
        SkelderLoader loader(kiv::TpxGraphicsShare::Instance().device(), kiv::ModelConverter::CreateDefaultMaterial(), 0, 0,
                             false);
        // Setup() comes before Read(), as the observer must be in place when the read reports that
        // it is done.
        loader.Setup(&observer, nullptr, nullptr);
        const int flags = loader.Read(W(file), graph);
        // The getters are asked here because the loader is destroyed on return. A null pointer
        // means the caller does not want that value.
        if (upAxis != nullptr) *upAxis = loader.GetUpAxis();
        if (unit != nullptr) *unit = loader.Translator()->GetSceneUnit();
        return flags;
    }
    // Names the group nodes directly under the root, in order. Children of other types are
    // skipped, so the result can be shorter than the list of children.
    static std::vector<std::wstring> GroupNames(const kiv::SceneGraph& graph)
    {
        std::vector<std::wstring> names;
        for (const auto& child : graph.root->children)
            if (auto* group = dynamic_cast<const kiv::GroupNode*>(child.get())) names.push_back(group->name);
        return names;
    }
    // The index counts all children of the root. at() throws when it is too large, but the cast is
    // unchecked, so the child has to be a group node.
    static const kiv::GroupNode& Group(const kiv::SceneGraph& graph, std::size_t i)
    {
        return static_cast<const kiv::GroupNode&>(*graph.root->children.at(i));
    }
    // Same contract one level down: the child has to be a shape node.
    static const kiv::ShapeNode& Instance(const kiv::GroupNode& group, std::size_t i)
    {
        return static_cast<const kiv::ShapeNode&>(*group.children.at(i));
    }

    TempFolder folder{"walker"};
    CountingObserver observer;
};

TEST_F(SkelderLoaderTest, VisibleMeshNodesShareTheirShapes)
{
    ASSERT_TRUE(WriteRoadScene(folder / "road.krz", folder / "image.png"));
    kiv::SceneGraph graph;
    EXPECT_EQ(Read(folder / "road.krz", graph), 0);
    EXPECT_EQ(observer.reads, 1);
    // Hidden and attribute-less nodes give nothing; the root has no group either.
    EXPECT_EQ(GroupNames(graph), (std::vector<std::wstring>{L"A", L"B"}));
    ASSERT_EQ(graph.shapes.size(), 2u);  // one set: material 0 (the quad) and 1 (the triangle)
    for (std::size_t g = 0; g < 2; ++g) {
        const kiv::GroupNode& group = Group(graph, g);
        ASSERT_EQ(group.children.size(), 2u);
        // Both groups are compared with the same entry of graph.shapes, so the nodes must refer to
        // one shape object and not to equal copies.
        EXPECT_EQ(Instance(group, 0).shapes.at(0), graph.shapes[0]);
        EXPECT_EQ(Instance(group, 1).shapes.at(0), graph.shapes[1]);
        EXPECT_EQ(Instance(group, 0).matrix, (kiv::Mat<4, float>()));
    }
    // The translation sits in the last row, so (3, 0) is the x offset.
    EXPECT_EQ(Group(graph, 0).matrix(3, 0), 0.0f);
    EXPECT_EQ(Group(graph, 1).matrix(3, 0), 10.0f);  // the node's global transform

    // Shape k takes material k: the textured red one has a white diffuse, the blue one stays blue.
    const kiv::Shape& quad = *graph.shapes[0];
    const kiv::Shape& triangle = *graph.shapes[1];
    EXPECT_EQ(quad.materialIndex, 0);
    // Positions are not indexed: the quad becomes two triangles with 2 * 3 = 6 entries, the
    // triangle has 3.
    EXPECT_EQ(quad.positions.size(), 6u);
    EXPECT_EQ(triangle.positions.size(), 3u);
    EXPECT_EQ(quad.effect.diffuse, (kiv::EffectDefinition::Color{255, 255, 255, 255}));
    ASSERT_EQ(quad.effect.textures.size(), 1u);
    EXPECT_EQ(triangle.effect.diffuse, (kiv::EffectDefinition::Color{0, 0, 255, 255}));
    EXPECT_TRUE(triangle.effect.textures.empty());
    // The diffuse texture's default UV transform flipped v (the file's texture scales v by -1 too).
    EXPECT_TRUE(quad.colors.empty());
}

TEST_F(SkelderLoaderTest, GeometricTransformsKeepSharedShapesApart)
{
    {
        SceneBuilder builder;
        // All three nodes carry the same mesh; only "two" gets a geometric translation, which is
        // what has to split the sharing.
        krzsdk::KrzMesh* mesh = TriangleAndQuad(builder.scene);
        for (const char* name : {"one", "two", "three"}) {
            KrzNode* node = builder.Node(name, mesh);
            node->AddMaterial(builder.Phong("grey"));
            if (std::string(name) == "two") node->SetGeometricTranslation(0, krzsdk::KrzVector4(0, 5, 0, 0));
        }
        ASSERT_TRUE(builder.Write(folder / "placed.krz"));
    }
    kiv::SceneGraph graph;
    EXPECT_EQ(Read(folder / "placed.krz", graph), 0);
    ASSERT_EQ(GroupNames(graph), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    // Each node has one material, so a set is a single shape here, unlike the two-material road
    // scene. Two distinct geometric transforms therefore give two shapes for three nodes.
    ASSERT_EQ(graph.shapes.size(), 2u);  // "one" and "three" share, "two" has its own
    const kiv::ShapeNode& two = Instance(Group(graph, 1), 0);
    EXPECT_EQ(two.shapes.at(0), graph.shapes[1]);
    // The geometric offset arrives in the matrix of the shape's instance, where (3, 1) is y.
    EXPECT_EQ(two.matrix(3, 1), 5.0f);
    EXPECT_EQ(Instance(Group(graph, 0), 0).shapes.at(0), graph.shapes[0]);
    EXPECT_EQ(Instance(Group(graph, 2), 0).shapes.at(0), graph.shapes[0]);
    EXPECT_EQ(Instance(Group(graph, 2), 0).matrix, (kiv::Mat<4, float>()));
}

TEST_F(SkelderLoaderTest, NodesWithoutMaterialsTakeTheDefaultAndReportIt)
{
    {
        SceneBuilder builder;
        builder.Node("bare", TriangleAndQuad(builder.scene));
        // A light without a stored asset reference.
        builder.Node("lamp", krzsdk::KrzLight::Create(builder.manager, "lamp"));
        // A material naming a stored asset: the scene holds none.
        KrzNode* referenced = builder.Node("referenced", TriangleAndQuad(builder.scene));
        // The reference is a string property attached to the material under a fixed name. As
        // nothing in the scene answers to "asset-1", the lookup has to fail.
        krzsdk::KrzSurfacePhong* material = builder.Phong("asset");
        krzsdk::KrzProperty reference = krzsdk::KrzProperty::Create(
            material, builder.manager->GetDataTypeFromName("KString"), "YmraAssetReferenceID");
        reference.SetAs(krzsdk::KrzString("asset-1"));
        referenced->AddMaterial(material);
        ASSERT_TRUE(builder.Write(folder / "bare.krz"));
    }
    kiv::SceneGraph graph;
    // The flags combine as bits, so 10 means that two kinds of problem were reported in one read.
    // Neither stops it: both meshes still give their shapes.
    EXPECT_EQ(Read(folder / "bare.krz", graph), 8 | 2);
    // One shape for each mesh node, in node order; the lamp adds none.
    ASSERT_EQ(graph.shapes.size(), 2u);
    // Read() passes this same default material to the loader, so the bare node shows the loader's
    // default unchanged.
    EXPECT_EQ(graph.shapes[0]->effect, kiv::ModelConverter::CreateDefaultMaterial());
    // The unresolved asset's record stays default-constructed.
    EXPECT_EQ(graph.shapes[1]->effect, kiv::EffectDefinition());
    EXPECT_TRUE(Logged(4, L"Could not load Glimmet light properly."));
}

TEST_F(SkelderLoaderTest, ABadFileReturnsOneAndTheDirectoryStays)
{
    { std::ofstream(folder / "bad.krz", std::ios::binary) << "not a scene"; }
    const fs::path before = fs::current_path();
    // Three ways to fail: a file with the wrong content, a path that does not exist, and a folder
    // in place of a file.
    for (const fs::path& file : {folder / "bad.krz", folder / "missing.krz", folder.path}) {
        kiv::SceneGraph graph;
        EXPECT_EQ(Read(file, graph), 1) << file;
        // The current directory belongs to the whole process, so a failed read has to leave it as
        // it was too.
        EXPECT_EQ(fs::current_path(), before) << file;
        EXPECT_TRUE(graph.root->children.empty());
    }
    // The observer has seen all three reads, so 0 means that ReadDone() was not called for any of
    // them.
    EXPECT_EQ(observer.reads, 0);  // no read got past the import
}

TEST_F(SkelderLoaderTest, RelativePathsAndBareFileNamesRead)
{
    ASSERT_TRUE(WriteRoadScene(folder / "road.krz", folder / "image.png"));
    const fs::path before = fs::current_path();
    // A bare name reads in "."; a relative path with a folder is taken in the current folder.
    fs::current_path(folder.path);
    kiv::SceneGraph bare;
    EXPECT_EQ(Read("road.krz", bare), 0);
    EXPECT_EQ(bare.root->children.size(), 2u);
    // One level up, the file is reached as the folder's own name plus "road.krz", which tests a
    // relative path with a folder in it.
    fs::current_path(folder.path.parent_path());
    kiv::SceneGraph relative;
    EXPECT_EQ(Read(folder.path.filename() / "road.krz", relative), 0);
    EXPECT_EQ(relative.root->children.size(), 2u);
    // A read that changed the directory and did not restore it would show up here.
    EXPECT_EQ(fs::current_path(), folder.path.parent_path());
    // Put back for the tests that follow in this process. The checks since the first change are
    // EXPECTs, so a failing one does not skip this line.
    fs::current_path(before);
}

TEST_F(SkelderLoaderTest, UnitsReachTheTranslatorAndTheUpAxisTheGetters)
{
    const struct {
        double centimetres;
        int unit;
    } cases[] = {{100.0, 0x2001}, {5.0, 0x1001}, {0.1, 0x200E}, {30.48, 0x2017}};
    // Each case goes through a real file, overwritten in every round, to show that the unit gets
    // from the scene settings to the translator.
    for (const auto& c : cases) {
        {
            SceneBuilder builder;
            builder.Unit(c.centimetres);
            // The first argument is the signed up axis, so 3 is the value expected from
            // GetUpAxis() below, whatever the unit.
            builder.scene->GetGlobalSettings()->SetAxisConvention(krzsdk::KrzAxisConvention(3, -2, 0));
            builder.Node("n", TriangleAndQuad(builder.scene))->AddMaterial(builder.Phong("m"));
            ASSERT_TRUE(builder.Write(folder / "unit.krz"));
        }
        kiv::SceneGraph graph;
        int upAxis = 0, unit = 0;
        EXPECT_EQ(Read(folder / "unit.krz", graph, &upAxis, &unit), 0);
        EXPECT_EQ(unit, c.unit) << c.centimetres;
        EXPECT_EQ(upAxis, 3);
    }
    const struct {
        double centimetres;
        int unit;
    } table[] = {{10, 0x200C}, {1, 0x200D}, {100000, 0x2009}, {2.54, 0x2016}, {160934.4, 0x2021}, {91.44, 0x201D}};
    // The remaining sizes ask the conversion directly, which needs no file.
    for (const auto& c : table) EXPECT_EQ(SkelderLoader::UnitTypeOf(krzsdk::KrzSceneUnit(c.centimetres, 1.0)), c.unit);
}

TEST_F(SkelderLoaderTest, DxfFilesAreZUpWhateverTheySay)
{
    int upAxis = 0, upSign = 0;
    // Starts as true so that the EXPECT_FALSE below proves the call wrote to it.
    bool leftHanded = true;
    // With 1 as first argument the convention passed in is ignored: up axis 2 and left-handed go
    // in, 3 and right-handed come out.
    SkelderLoader::AxisConventionOf(1, krzsdk::KrzAxisConvention(2, 1, 1), upAxis, upSign, leftHanded);
    EXPECT_EQ(upAxis, 3);
    EXPECT_EQ(upSign, 1);
    EXPECT_FALSE(leftHanded);
    // With 0 the convention counts: -2 is split into axis 2 and sign -1, and the handedness is
    // kept.
    SkelderLoader::AxisConventionOf(0, krzsdk::KrzAxisConvention(-2, 1, 1), upAxis, upSign, leftHanded);
    EXPECT_EQ(upAxis, 2);
    EXPECT_EQ(upSign, -1);
    EXPECT_TRUE(leftHanded);
}

TEST_F(SkelderLoaderTest, SearchPathsGoBeforeTheLastEntryOnce)
{
    auto* manager = GetIAssetLibraryManager();
    // Takes a fresh snapshot of the manager's list in search order at each call.
    auto paths = [&] {
        std::vector<std::wstring> out;
        for (std::size_t i = 0; i < manager->SearchPathCount(); ++i) out.push_back(manager->SearchPathAt(i));
        return out;
    };
    SkelderLoader::RegisterAssetSearchPaths(L"/m/a.b/model.krz");
    // The order fits two inserts, each just before the last entry: first the ".krm/" folder into
    // the empty list, then the model's folder in front of it. The dot in "a.b" belongs to a folder
    // and must not be taken for the extension.
    EXPECT_EQ(paths(), (std::vector<std::wstring>{L"/m/a.b", L"/m/a.b/model.krm/"}));
    SkelderLoader::RegisterAssetSearchPaths(L"/m/a.b/model.krz");
    // Registering the same model again adds nothing.
    EXPECT_EQ(paths().size(), 2u);
    manager->ClearSearchPaths();
    manager->InsertSearchPath(0, L"/library");
    SkelderLoader::RegisterAssetSearchPaths(L"C:\\models\\bridge.krz");
    // With "/library" already there, the same two inserts give a different order: "bridge.krm/"
    // goes before "/library", then "C:\models" goes between them. Backslashes separate folders
    // too, though the added ending is a forward slash.
    EXPECT_EQ(paths(), (std::vector<std::wstring>{L"C:\\models\\bridge.krm/", L"C:\\models", L"/library"}));
    manager->ClearSearchPaths();
    SkelderLoader::RegisterAssetSearchPaths(L"model");  // no folder, no extension
    // Without a folder part there is only the ".krm/" entry; no empty path is registered.
    EXPECT_EQ(paths(), (std::vector<std::wstring>{L"model.krm/"}));
}

TEST_F(SkelderLoaderTest, WithoutAPreviewCameraNoCameraIsApplied)
{
    // The last argument is true here, where Read() passes false; the two checks that follow depend
    // on this setup.
    SkelderLoader loader(kiv::TpxGraphicsShare::Instance().device(), kiv::EffectDefinition(), 0, 0, true);
    EXPECT_TRUE(loader.OwnsDefaultManager());
    // Null is accepted for the observer and the other two arguments.
    loader.Setup(nullptr, nullptr, nullptr);
    EXPECT_TRUE(loader.Translator()->GetConstructionFlag());
    EXPECT_EQ(loader.GraphicScheme()->InstanceCount(), 0u);
    // Without a scene there is no camera to find, so the result is false and not a crash.
    EXPECT_FALSE(loader.ApplyCamera(nullptr, "EditorPreviewCamera"));
    loader.ApplyEnvironment(nullptr);
    // Neither the camera nor the environment call may leave an instance behind when given nothing.
    EXPECT_EQ(loader.GraphicScheme()->InstanceCount(), 0u);
}

} // namespace
