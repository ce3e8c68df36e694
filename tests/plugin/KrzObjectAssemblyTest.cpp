/*
 * Checks the node tree and the meshes a processor builds from the host's calls, before or after
 * the scene is written. BeginObject and EndObject nest; an object's meshes are merged by effect
 * and vertex format into mesh nodes, and AddInstanceMesh adds a placed node for a model read from
 * an sff file. An object's id carries its class, which decides the node's name and which top-level
 * objects share a node. Top-level nodes reach the root only through placeTopLevelNodes, so the
 * tests go through the Root helper. Mesh names count on through the whole processor, while node
 * names start again at 1 in each object.
 */
#include "KrzExportTestSupport.h"

#include "KrzModelProcessorImpl.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using namespace exporttest;
using krzsdk::KrzMesh;
using krzsdk::KrzNode;

constexpr long long kBuilding = 1;
constexpr long long kTree = 2;

// The class sits above bit 47 and the number below it, so a number must stay under 2^48 or it
// would change the class. Id(kBuilding, 5) is 281474976710661 and its node is named "Building 5".
long long Id(long long classId, long long number) { return (classId << 48) | number; }

// Reads the names of the meshes, which differ from the names of the nodes that hold them. A node
// without a mesh adds a placeholder, so positions still match the child indices.
std::vector<std::string> MeshNames(const KrzNode* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        const KrzMesh* mesh = node->GetChild(i)->GetMesh();
        names.emplace_back(mesh != nullptr ? mesh->GetName() : "(none)");
    }
    return names;
}

class ObjectAssemblyTest : public ExportTest {
protected:
    // A processor writing `file` with the test's class table; the file is never needed here.
    kiv::KrzModelProcessor Processor(const std::string& file = "assembly.krz", bool textures = false)
    {
        kiv::KrzExportConfig config = Config(folder, file);
        config.exportTextures = textures;
        // Links the class part of an id to the name used for its node. An object of class 1 is
        // called "Building" plus its number.
        config.classInfos = {{kBuilding, {L"Building"}}, {kTree, {L"Tree"}}};
        config.searchPaths = {W(folder.path)};
        return kiv::KrzModelProcessor(config);
    }
    // The scene's root with the top-level nodes placed as the write places them.
    static KrzNode* Root(const kiv::KrzModelProcessor& processor)
    {
        // Tests call this more than once on one processor and go on adding objects in between, so
        // placing the nodes must be repeatable without duplicating them.
        processor.impl()->placeTopLevelNodes();
        return processor.impl()->scene->GetRootNode();
    }

    TempFolder folder{"assembly"};
    kiv::EffectDefinition red = Effect(L"red");
    kiv::EffectDefinition blue = Effect(L"blue", {0, 0, 255, 255});
};

TEST_F(ObjectAssemblyTest, TopLevelObjectsOfOneClassShareTheFirstOnesNode)
{
    kiv::KrzModelProcessor processor = Processor();
    const kiv::TriangleMesh mesh = Triangles(1);
    // The two buildings are separated by a tree on purpose: the second one has to find the class
    // node again although another class came in between.
    for (long long id : {Id(kBuilding, 5), Id(kTree, 9), Id(kBuilding, 6)}) {
        processor.BeginObject(id);
        processor.AddMesh(&mesh, &red);
        processor.EndObject();
    }
    KrzNode* root = Root(processor);
    // The class node moves behind the nodes added since it was last used.
    EXPECT_EQ(ReadBack::ChildNames(root), (std::vector<std::string>{"Tree 9", "Building 5"}));
    KrzNode* buildings = root->GetChild(1);
    // Both nodes are called "Mesh 1" because the node count starts again for each object, even
    // where two objects share a parent. Code must not look up a child by name here.
    EXPECT_EQ(ReadBack::ChildNames(buildings), (std::vector<std::string>{"Mesh 1", "Mesh 1"}));
    // The mesh counter runs on in the order the objects ended: building 5 took 1, the tree 2 and
    // building 6 took 3.
    EXPECT_EQ(MeshNames(buildings), (std::vector<std::string>{"Mesh 1", "Mesh 3"}));
    EXPECT_EQ(MeshNames(root->GetChild(0)), std::vector<std::string>{"Mesh 2"});
}

TEST_F(ObjectAssemblyTest, DeepObjectsAddTheirMeshesToTheNearestAncestorWithANode)
{
    kiv::KrzModelProcessor processor = Processor();
    const kiv::TriangleMesh mesh = Triangles(1);
    // Opens five nested objects. Just the first three levels get nodes of their own, so the meshes
    // of levels 4 and 5 have to move up to level 3.
    for (long long depth = 1; depth <= 5; ++depth) processor.BeginObject(Id(kBuilding, depth));
    processor.AddMesh(&mesh, &red);  // depth 5
    processor.EndObject();
    processor.AddMesh(&mesh, &blue);  // depth 4
    processor.EndObject();
    processor.EndObject();  // depth 3: its node now holds the meshes of 4 and 5
    processor.EndObject();
    processor.EndObject();
    KrzNode* top = Root(processor)->GetChild(0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetName(), std::string("Building 1"));
    KrzNode* second = top->GetChild(0);
    ASSERT_EQ(ReadBack::ChildNames(second), std::vector<std::string>{"Building 3"});
    EXPECT_EQ(ReadBack::ChildNames(second->GetChild(0)), (std::vector<std::string>{"Mesh 1", "Mesh 1"}));
    // The innermost object ends first, so its mesh gets number 1 and the mesh of level 4 gets
    // number 2.
    EXPECT_EQ(MeshNames(second->GetChild(0)), (std::vector<std::string>{"Mesh 1", "Mesh 2"}));
}

TEST_F(ObjectAssemblyTest, MeshesOfOneObjectMergeByEffectAndFormatAndNamesCountOn)
{
    kiv::KrzModelProcessor processor = Processor();
    const kiv::TriangleMesh plain = Triangles(2);
    // Same effect as the plain meshes, but normals make it a different vertex format, so it cannot
    // be merged with them.
    const kiv::TriangleMesh withNormals = Triangles(1, 5.0, true);
    const kiv::EffectDefinition redAgain = red;  // another object, equivalent
    processor.BeginObject(Id(kBuilding, 1));
    processor.AddMesh(&plain, &red);
    processor.AddMesh(&plain, &redAgain);
    processor.AddMesh(&withNormals, &red);
    processor.AddMesh(&plain, &blue);
    processor.EndObject();
    processor.BeginObject(Id(kTree, 1));
    processor.AddMesh(&plain, &red);
    processor.EndObject();

    KrzNode* building = Root(processor)->GetChild(0);
    ASSERT_EQ(ReadBack::ChildNames(building), (std::vector<std::string>{"Mesh 1", "Mesh 2", "Mesh 3"}));
    // Effects in their order (blue before red), then formats.
    EXPECT_EQ(MeshNames(building), (std::vector<std::string>{"Mesh 1", "Mesh 2", "Mesh 3"}));
    EXPECT_EQ(building->GetChild(0)->GetMesh()->GetPolygonCount(), 2);
    // Two plain red meshes of two triangles each have become one mesh with four.
    EXPECT_EQ(building->GetChild(1)->GetMesh()->GetPolygonCount(), 4);
    // Merging has to shift the indices of the second mesh by the six vertices of the first. Its
    // last corner was vertex 5 and is now 5 + 6 = 11; without the shift it would point into the
    // first mesh.
    EXPECT_EQ(building->GetChild(1)->GetMesh()->PolygonCornerPoint(3, 2), 11);
    EXPECT_EQ(building->GetChild(2)->GetMesh()->GetPolygonCount(), 1);
    // The red meshes share one material; every node has its one material at index 0.
    EXPECT_EQ(building->GetChild(1)->GetMaterial(0), building->GetChild(2)->GetMaterial(0));
    EXPECT_NE(building->GetChild(0)->GetMaterial(0), building->GetChild(1)->GetMaterial(0));
    KrzNode* tree = Root(processor)->GetChild(1);
    EXPECT_EQ(ReadBack::ChildNames(tree), std::vector<std::string>{"Mesh 1"});
    // Three meshes were made for the building, so the tree's first one is number 4 although its
    // node is again "Mesh 1".
    EXPECT_EQ(MeshNames(tree), std::vector<std::string>{"Mesh 4"});
    // The material cache belongs to the processor, not to the object, so objects of different
    // classes share the red material as well.
    EXPECT_EQ(tree->GetChild(0)->GetMaterial(0), building->GetChild(1)->GetMaterial(0));
    EXPECT_EQ(tree->GetChild(0)->GetShadingMode(), 4);
}

TEST_F(ObjectAssemblyTest, MeshLayersFromTheHostArrays)
{
    kiv::KrzExportConfig config = Config(folder, "layers.krz");
    // The offset is subtracted from the positions. The last vertex, at (106, 200, 301), therefore
    // ends up at (6, 0, 1), as checked below.
    config.offset = kiv::Vec<3, double>(100.0, 200.0, 300.0);
    kiv::TriangleMesh mesh;
    for (int i = 0; i < 7; ++i) {
        mesh.positions.emplace_back(100.0 + i, 200.0, 301.0);
        mesh.normals.emplace_back(0.0f, 1.0f, 0.0f);
        mesh.colors.push_back(0xFF008040u);  // bytes 0x40, 0x80, 0x00, 0xFF
        mesh.texCoords[0].emplace_back(0.25 * i, 0.5);
    }
    // The same mesh is exported with textures off and on. The texture coordinates are the one
    // layer that depends on the setting; normals, colours and the material stay.
    for (bool textures : {false, true}) {
        config.exportTextures = textures;
        kiv::KrzModelProcessor processor(config);
        processor.BeginObject(1);
        processor.AddMesh(&mesh, &red);
        processor.EndObject();
        KrzMesh* krzMesh = Root(processor)->GetChild(0)->GetChild(0)->GetMesh();
        ASSERT_NE(krzMesh, nullptr);
        // Seven vertices without indices: two triangles, the seventh vertex stays a control point.
        EXPECT_EQ(krzMesh->GetControlPointsCount(), 7);
        EXPECT_EQ(krzMesh->GetPolygonCount(), 2);
        const krzsdk::KrzVector4 last = krzMesh->GetControlPointAt(6);
        EXPECT_EQ(last.x, 6.0);
        EXPECT_EQ(last.y, 0.0);
        EXPECT_EQ(last.z, 1.0);
        EXPECT_EQ(last.w, 1.0);
        krzsdk::KrzLayer* layer = krzMesh->LayerAt(0);
        ASSERT_NE(layer->GetNormalElement(), nullptr);
        EXPECT_STREQ(layer->GetNormalElement()->GetName(), "Normals");
        ASSERT_NE(layer->GetVertexColorElement(), nullptr);
        // The lowest byte of the packed colour is the first channel: 0x40 is 64 and gives about
        // 0.251, and the highest byte, 0xFF, gives an alpha of 1.
        const krzsdk::KrzColor colour = layer->GetVertexColorElement()->GetDirectArray()->GetAt(3);
        EXPECT_NEAR(colour[0], 0x40 * 0.003921569f, 1e-7);
        EXPECT_NEAR(colour[3], 1.0, 1e-7);
        EXPECT_EQ(layer->GetUVElement(krzsdk::KrzTextureChannelFirst) != nullptr, textures);
        if (textures) {
            EXPECT_STREQ(layer->GetUVElement(krzsdk::KrzTextureChannelFirst)->GetName(), "DiffuseUV");
        }
        ASSERT_NE(layer->GetMaterialElement(), nullptr);
        EXPECT_STREQ(layer->GetMaterialElement()->GetName(), "Diffuse Material");
        // The count matches the two polygons, not the seven vertices, although there is just one
        // material to point to.
        EXPECT_EQ(layer->GetMaterialElement()->GetIndexArray()->Count(), 2);
    }
}

TEST_F(ObjectAssemblyTest, BadHostMeshesAreDroppedOrTrimmed)
{
    kiv::KrzModelProcessor processor = Processor();
    kiv::TriangleMesh invalid = Triangles(1);
    // A single coordinate that is not a number is enough to drop the whole mesh, unlike a bad
    // index, which costs its triangle alone.
    invalid.positions[1][2] = std::numeric_limits<double>::quiet_NaN();
    kiv::TriangleMesh stray = Triangles(2, 0.0, true);
    stray.indices[4] = 6;  // the second triangle points past the six vertices
    stray.normals.pop_back();  // one normal short: no normals at all
    stray.colors.assign(6, 0xFFFFFFFFu);

    processor.AddMesh(&stray, &red);  // no open object
    processor.EndObject();            // nothing to end
    processor.BeginObject(1);
    processor.AddMesh(nullptr, &red);
    processor.AddMesh(&invalid, &red);
    processor.AddMesh(&stray, &red);
    processor.EndObject();
    // The whole list is compared, so each bad call must log exactly once and in call order. None
    // of them may end the export.
    EXPECT_EQ(LogTexts(5), (std::vector<std::wstring>{
                               L"KrzExport: Ignored a mesh outside any object.",
                               L"KrzExport: Ignored the end of an object that was not begun.",
                               L"KrzExport: Ignored a null mesh.",
                               L"KrzExport: Dropped an invalid mesh.",
                               L"KrzExport: Dropped 1 triangles with a corner past the 6 vertices of a mesh.",
                           }));
    KrzMesh* mesh = Root(processor)->GetChild(0)->GetChild(0)->GetMesh();
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
    // Each vertex array is judged by itself: five normals for six vertices are dropped, while the
    // six colours are kept.
    EXPECT_EQ(mesh->LayerAt(0)->GetNormalElement(), nullptr);
    EXPECT_NE(mesh->LayerAt(0)->GetVertexColorElement(), nullptr);
}

TEST_F(ObjectAssemblyTest, MeshesWithoutAnEffectShareOneDefaultMaterial)
{
    kiv::KrzModelProcessor processor = Processor();
    const kiv::TriangleMesh mesh = Triangles(1);
    // The objects differ in class, so the shared material cannot come from a shared node.
    for (long long id : {Id(kBuilding, 1), Id(kTree, 1)}) {
        processor.BeginObject(id);
        processor.AddMesh(&mesh, nullptr);
        processor.EndObject();
    }
    krzsdk::KrzSurfaceMaterial* first = Root(processor)->GetChild(0)->GetChild(0)->GetMaterial(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "Material");
    // Compares addresses, not contents: a second material with the same name and colours would
    // fail here.
    EXPECT_EQ(first, Root(processor)->GetChild(1)->GetChild(0)->GetMaterial(0));
}

TEST_F(ObjectAssemblyTest, ObjectsWithoutMeshesLeaveNoNodes)
{
    const fs::path file = folder / "sparse.krz";
    {
        kiv::KrzModelProcessor processor = Processor("sparse.krz");
        const kiv::TriangleMesh mesh = Triangles(1);
        processor.BeginObject(Id(kBuilding, 1));  // empty: its class node leaves the tree
        processor.BeginObject(Id(kBuilding, 2));  // empty child
        processor.EndObject();
        processor.EndObject();
        // Opening an object already makes its node, so an object that ends empty has to take it
        // out again, together with the node of its empty child.
        EXPECT_EQ(Root(processor)->GetChildCount(), 0);
        processor.BeginObject(Id(kTree, 1));
        processor.AddMesh(&mesh, &red);
        processor.EndObject();
        processor.BeginObject(Id(kBuilding, 3));  // the class node comes back
        processor.AddMesh(&mesh, &red);
        processor.EndObject();
        // The class node kept the name it got from the empty object 1, although the mesh came from
        // object 3. It also stands behind the tree, because it came back later.
        EXPECT_EQ(ReadBack::ChildNames(Root(processor)), (std::vector<std::string>{"Tree 1", "Building 1"}));
    }
    ReadBack back(file);
    ASSERT_TRUE(back.ok) << back.status;
    EXPECT_EQ(ReadBack::ChildNames(back.Root()), (std::vector<std::string>{"Tree 1", "Building 1"}));
    // Root, two object nodes and their two mesh nodes: no stray node went into the file.
    EXPECT_EQ(back.scene->GetNodeCount(), 5);
}

class InstanceTest : public ObjectAssemblyTest {
protected:
    // The base class is set up first. The three models cover the cases the tests need: one with
    // two triangles, one with a valid start but no geometry, and one whose first bytes are wrong.
    void SetUp() override
    {
        ObjectAssemblyTest::SetUp();
        WriteSff(folder / "tree.sff", 2);
        std::ofstream(folder / "empty.sff", std::ios::binary) << "SFF0";
        std::ofstream(folder / "broken.sff", std::ios::binary) << "SFX1garbage";
    }
    // The translation sits in the fourth row, not in the fourth column, and the scale is the same
    // on all axes. Placement(20, 0, 2) moves by 20 along x and doubles the size.
    static kiv::Mat<4, double> Placement(double x, double y, double scale)
    {
        kiv::Mat<4, double> m;
        m(0, 0) = m(1, 1) = m(2, 2) = scale;
        m(3, 0) = x;
        m(3, 1) = y;
        return m;
    }
};

TEST_F(InstanceTest, AModelUsedTwiceSharesItsMeshesOnlyForKrzAnd3ds)
{
    struct Case {
        const char* file;
        bool shared;
    };
    for (const Case& c : {Case{"shared.krz", true}, Case{"shared.3ds", true}, Case{"shared.obj", false}, Case{"shared.dae", false}}) {
        kiv::KrzModelProcessor processor = Processor(c.file);
        processor.BeginObject(Id(kTree, 1));
        processor.AddInstanceMesh(Placement(10, 0, 1), L"tree.sff");
        // The second reference uses the full path where the first used the bare name. Sharing must
        // go by the resolved file, not by the text the host passed.
        processor.AddInstanceMesh(Placement(20, 0, 2), W(folder / "tree.sff").c_str());
        processor.EndObject();
        KrzNode* tree = Root(processor)->GetChild(0);
        ASSERT_EQ(tree->GetChildCount(), 2) << c.file;
        KrzNode* first = tree->GetChild(0);
        KrzNode* second = tree->GetChild(1);
        EXPECT_STREQ(first->GetName(), "");
        EXPECT_EQ(ReadBack::ChildNames(first), std::vector<std::string>{"Mesh 1"});
        EXPECT_EQ(first->GetChild(0)->GetMesh() == second->GetChild(0)->GetMesh(), c.shared) << c.file;
        // For the sharing formats the second use makes no new mesh, so the counter stays at 1. For
        // the others each instance has its own mesh and the counter reaches 2.
        EXPECT_EQ(processor.impl()->meshCounter, c.shared ? 1 : 2) << c.file;
        EXPECT_EQ(first->GetChild(0)->GetMesh()->GetPolygonCount(), 2);
        // The placement belongs to the instance node and not to the mesh. That is what lets one
        // mesh serve two instances with different positions and sizes.
        EXPECT_EQ(second->LclTranslation.GetVector()[0], 20.0);
        EXPECT_NEAR(second->LclScaling.GetVector()[1], 2.0, 1e-12);
    }
}

TEST_F(InstanceTest, InstancesAreScaledIntoSceneUnitsAndShiftedByTheOffset)
{
    kiv::KrzExportConfig config = Config(folder, "feet.krz");
    config.searchPaths = {W(folder.path)};
    config.offset = kiv::Vec<3, double>(5.0, 1.0, 0.0);
    config.coordSys = std::make_shared<kiv::SRSCoordSys>(kiv::SRSCoordSys::Kind::Unlinked, "ft", 7, 0.3048);
    kiv::KrzModelProcessor processor(config);
    processor.AddInstanceMesh(Placement(10, 0, 1), L"tree.sff");  // outside any object: under the root
    KrzNode* instance = Root(processor)->GetChild(0);
    ASSERT_NE(instance, nullptr);
    // The placement is already in scene units, so just the offset is taken off: 10 - 5 = 5 and 0 -
    // 1 = -1, with no division by 0.3048.
    const krzsdk::KrzVectorTemplate3<double> t = instance->LclTranslation.GetVector();
    EXPECT_EQ(t[0], 5.0);
    EXPECT_EQ(t[1], -1.0);
    const krzsdk::KrzVector4 point = instance->GetChild(0)->GetMesh()->GetControlPointAt(1);
    // The model's own points are in metres and do get scaled: 1 m becomes about 3.281 ft. The
    // offset must not be applied here as well, or it would count twice.
    EXPECT_NEAR(point.x, 1.0 / 0.3048, 1e-9);  // model metres in feet, not shifted
}

TEST_F(InstanceTest, ReferencesThatCannotBeReadAreSkipped)
{
    kiv::KrzModelProcessor processor = Processor();
    processor.BeginObject(Id(kTree, 1));
    processor.AddInstanceMesh(Placement(0, 0, 1), nullptr);
    processor.AddInstanceMesh(Placement(0, 0, 1), L"");
    // tree.sff does exist, but the extension has to be in lower case, so this reference is
    // refused.
    processor.AddInstanceMesh(Placement(0, 0, 1), L"tree.SFF");
    processor.AddInstanceMesh(Placement(0, 0, 1), L"missing.sff");
    processor.AddInstanceMesh(Placement(0, 0, 1), L"broken.sff");
    processor.EndObject();
    // Five references are refused, but the exact lists allow one line at level 5 and one at level
    // 4, so the remaining ones are skipped without a message at these levels.
    EXPECT_EQ(LogTexts(5), std::vector<std::wstring>{L"Invalid instanced model reference (no sff file"});
    EXPECT_EQ(LogTexts(4), std::vector<std::wstring>{L"Could not resolve instance reference missing.sff."});
    // None of the references produced a node, so the object counts as empty and leaves nothing
    // under the root.
    EXPECT_EQ(Root(processor)->GetChildCount(), 0);
}

TEST_F(InstanceTest, AnSffFileWithoutGeometryStillGivesItsNode)
{
    kiv::KrzModelProcessor processor = Processor();
    processor.BeginObject(Id(kTree, 1));
    // Unlike broken.sff, this file is accepted. It gives an instance node without a mesh child, so
    // code that walks instances cannot rely on a first child.
    processor.AddInstanceMesh(Placement(0, 0, 1), L"empty.sff");
    processor.EndObject();
    KrzNode* tree = Root(processor)->GetChild(0);
    ASSERT_NE(tree, nullptr);  // the instance node keeps the object's node in the tree
    ASSERT_EQ(tree->GetChildCount(), 1);
    EXPECT_EQ(tree->GetChild(0)->GetChildCount(), 0);
}

} // namespace
