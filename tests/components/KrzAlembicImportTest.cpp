// Alembic archives imported into scenes: mesh winding, normals and UVs, refused topologies,
// materials and file textures, nodes, transforms and their keys, cache deformers, the animation
// stack, the public samples end to end, and the format reader.
#include "KrzAlembicTestSupport.h"
#include "KrzDocumentCompare.h"
#include "KrzTestAllocHooks.h"

#include "components/alembic/KrzAlembicCache.h"
#include "components/alembic/KrzAlembicImport.h"
#include "components/alembic/KrzAlembicReader.h"
#include "components/cache/KrzCache.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace krzsdk;
using namespace krztest;
namespace build = krztest::abcbuild;

// A manager and scene with one archive imported into it.
struct Import {
    // Opening and reading happen in the constructor and failures are only recorded. When Open
    // fails, && skips ReadScene and read stays false, yet the scene exists, so Count can still be
    // used on a refused archive. Tests that need the content check read first.
    explicit Import(const std::string& path, std::int32_t keepTransforms = 1) : cache(keepTransforms)
    {
        manager = KrzManager::Create();
        scene = KrzScene::Create(manager, "scene");
        opened = cache.Open(path.c_str(), 1);
        read = opened && cache.ReadScene(scene);
    }
    // Destroys the manager that the scene was created with. The cache member is destroyed after
    // this body has run, so it outlives the manager by that much.
    ~Import() { manager->Destroy(); }
    // A copy would hold the same manager pointer, and both destructors would then destroy it.
    Import(const Import&) = delete;
    Import& operator=(const Import&) = delete;

    // The node reached from the root through the names; null when a step is missing.
    KrzNode* Node(std::initializer_list<const char*> names) const
    {
        KrzNode* node = scene->GetRootNode();
        // Walks one level per name. A name without a match sets node to null, which stops the
        // inner loop for the remaining names, so the null reaches the caller. The inner loop does
        // not break on a match: of several children with one name, the last is taken.
        for (const char* name : names) {
            KrzNode* next = nullptr;
            for (int i = 0; node != nullptr && i < node->GetChildCount(); ++i)
                if (std::string(node->GetChild(i)->GetName()) == name) next = node->GetChild(i);
            node = next;
        }
        return node;
    }
    // Null when the path is broken, when the node has no attribute, and when the attribute is of
    // another class. The class is checked before the cast, so a test can tell "no mesh" from a
    // mesh without looking at the attribute itself.
    KrzMesh* Mesh(std::initializer_list<const char*> names) const
    {
        KrzNode* node = Node(names);
        KrzNodeAttribute* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
        return attribute != nullptr && attribute->GetClassInfo().Is(KrzMesh::ClassId) ? static_cast<KrzMesh*>(attribute) : nullptr;
    }
    // Counts the objects connected to the scene as sources, whether or not a node uses them. This
    // is how the tests see that a refused mesh left no stray deformer or cache behind.
    int Count(const KrzClassInfo& classId) const { return scene->GetSrcObjectCount(classId); }
    KrzAnimStack* Stack() const { return static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0)); }

    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzAlembicCache cache;
    bool opened = false;
    bool read = false;
};

// Depth-first search that tests the node itself before its children and answers the first match.
// Unlike Import::Node it needs no path, which suits sample files whose nesting the test does not
// spell out. A null start node comes back as null.
KrzNode* Find(KrzNode* node, const char* name)
{
    if (node == nullptr || std::string(node->GetName()) == name) return node;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (KrzNode* found = Find(node->GetChild(i), name); found != nullptr) return found;
    return nullptr;
}

// The control point indices of one polygon in stored order, so that comparing the vectors also
// compares the winding and the starting corner: {3, 2, 1, 0} and {0, 3, 2, 1} are the same loop
// but not equal here.
std::vector<int> Corners(const KrzMesh* mesh, int polygon)
{
    std::vector<int> corners;
    for (int c = 0; c < mesh->PolygonSize(polygon); ++c) corners.push_back(mesh->PolygonCornerPoint(polygon, c));
    return corners;
}

// Reads straight from the direct array, so for an IndexToDirect element the index is that of a
// stored value and not of a polygon corner. The index must lie within the array's count.
KrzVector4 Normal(const KrzLayerElementNormal* element, int index)
{
    KrzVector4 value;
    element->GetDirectArrayBase()->CopyOut(index, &value);
    return value;
}

// Answers an empty vector for an element without an index array as well as for one with an empty
// array, so the Direct cases can be compared with {} like the others.
std::vector<int> Indices(const KrzLayerElement* element)
{
    std::vector<int> values;
    const KrzLayerElementArrayInt* array = element->GetIndexArray();
    for (int i = 0; array != nullptr && i < array->Count(); ++i) {
        std::int32_t value = 0;
        array->CopyOut(i, &value);
        values.push_back(value);
    }
    return values;
}

// Counter-clockwise seen from +z.
const std::vector<std::vector<float>> kQuad{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}};

// Builds a geometry parameter of one sample in either of its two layouts. Without indices it is a
// plain float array; with them it is a compound of ".vals" and ".indices". The geoScope text goes
// on the outermost property in both layouts, so on the compound and not on its members. The extent
// is the number of floats in a value: 3 for normals, 2 for UVs.
build::Property Param(const char* name, int extent, const std::vector<float>& values, const char* scope,
                      const std::vector<std::uint32_t>* indices = nullptr)
{
    const std::string meta = std::string("geoScope=") + scope;
    if (indices == nullptr) return build::Array<float>(name, build::F32, extent, {values}, 0, meta);
    return build::Compound(name,
                           {build::Array<float>(".vals", build::F32, extent, {values}),
                            build::Array<std::uint32_t>(".indices", build::U32, 1, {*indices})},
                           meta);
}

class AlembicImportTest : public AlembicTest {
protected:
    // Copies the base archive and adds the object as a further top-level child. The base is where
    // a test supplies time samplings. The fixed file name "scene.abc" matters, since the stack and
    // the cache are named after the file.
    std::string One(const build::Object& object, const build::Archive& base = build::Archive())
    {
        build::Archive archive = base;
        archive.top.children.push_back(object);
        return SaveArchive("scene.abc", archive);
    }
};

// ---------------------------------------------------------------------------------------------
// Meshes

TEST_F(AlembicImportTest, PolygonsAreStoredReversedAndComputedNormalsFollowThem)
{
    struct Case {
        std::vector<float> points;
        std::vector<std::int32_t> indices;
        std::vector<std::int32_t> counts;
        std::vector<std::vector<int>> stored;
    };
    // Each face comes out with its corner list reversed, first corner included: {0, 1, 2, 3}
    // becomes {3, 2, 1, 0} and {0, 3, 2, 1} becomes {1, 2, 3, 0}. In the last row the counts 3, 0,
    // 3 cut the indices into 0 1 2, nothing, and 2 3 0, which give {2, 1, 0} and {0, 3, 2}.
    const Case cases[] = {
        {kQuad[0], {0, 1, 2, 3}, {4}, {{3, 2, 1, 0}}},
        {kQuad[0], {0, 3, 2, 1}, {4}, {{1, 2, 3, 0}}},
        // Corners 4, 0 and 1 on one line.
        {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 0, 0}, {0, 1, 2, 3, 4}, {5}, {{4, 3, 2, 1, 0}}},
        // A face of no corners adds no polygon; the next face keeps its own corners.
        {kQuad[0], {0, 1, 2, 2, 3, 0}, {3, 0, 3}, {{2, 1, 0}, {0, 3, 2}}},
    };
    for (const Case& c : cases) {
        Import in(One(build::PolyMesh("mesh", {c.points}, c.indices, c.counts)));
        ASSERT_TRUE(in.read);
        KrzMesh* mesh = in.Mesh({"mesh"});
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), static_cast<int>(c.stored.size()));
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) EXPECT_EQ(Corners(mesh, p), c.stored[p]);
        // Points are three floats each, so the 15 floats of the five-sided case make 5 control
        // points. The reversal touches the corner lists and leaves the number of points alone.
        EXPECT_EQ(mesh->GetControlPointsCount(), static_cast<int>(c.points.size() / 3));
    }
    // This mesh carries no normals, so they are computed from the stored corners. These run (0,1),
    // (1,1), (1,0), (0,0), clockwise seen from +z, which is why the expected normal is -z.
    Import in(One(build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4})));
    KrzMesh* mesh = in.Mesh({"mesh"});
    ASSERT_NE(mesh, nullptr);
    KrzVector4 normal;
    ASSERT_TRUE(mesh->CornerNormal(0, 0, normal));
    EXPECT_NEAR(normal[2], -1.0, 1e-9) << "the archive's clockwise quad faces -z";
}

TEST_F(AlembicImportTest, NormalsByScopeAndCount)
{
    // The z values 1 to 4 differ so that the order can be read off the result. They are not unit
    // vectors either: finding 2, 3 and 4 again shows that the import does not normalize what it
    // takes over.
    const std::vector<float> four{0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4};
    struct Case {
        const char* label;
        std::vector<float> values;
        const char* scope;
        KrzMappingMode mapping;
        KrzReferenceMode reference;
        std::vector<double> z;  // the direct array's z values, empty: computed (-1 per corner)
        std::vector<int> indices;
    };
    // Which row applies depends on the scope together with the number of values. Four per-point
    // values keep their order, four per-corner values are reversed with the corners to 4, 3, 2, 1.
    // One value under "var" is stored once and indexed 0 by all four corners. The same single
    // value under "uni", "fvr" or "vtx" is not taken, and computed normals stand in its place.
    const Case cases[] = {
        {"per point", four, "vtx", KrzMappingMode::ByControlPoint, KrzReferenceMode::Direct, {1, 2, 3, 4}, {}},
        {"per corner", four, "fvr", KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct, {4, 3, 2, 1}, {}},
        {"per polygon", {0, 0, 5}, "var", KrzMappingMode::ByPolygonVertex, KrzReferenceMode::IndexToDirect, {5}, {0, 0, 0, 0}},
        {"uniform", {0, 0, 5}, "uni", KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct, {}, {}},
        {"face-varying per polygon", {0, 0, 5}, "fvr", KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct, {}, {}},
        {"vertex per polygon", {0, 0, 5}, "vtx", KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Import in(One(build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4}, 0, {Param("N", 3, c.values, c.scope)})));
        KrzMesh* mesh = in.Mesh({"mesh"});
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetNormalElementCount(), 1);
        const KrzLayerElementNormal* element = mesh->GetNormalElement(0);
        EXPECT_EQ(element->GetMappingMode(), c.mapping);
        EXPECT_EQ(element->GetReferenceMode(), c.reference);
        const int count = element->GetDirectArrayBase()->Count();
        // An empty z list marks the rows whose normals are computed. The reversed quad then has
        // four of them, one per corner, each pointing to -z; an imported value would show as z =
        // 5.
        if (c.z.empty()) {
            ASSERT_EQ(count, 4);
            for (int i = 0; i < count; ++i) EXPECT_NEAR(Normal(element, i)[2], -1.0, 1e-9);
        } else {
            ASSERT_EQ(count, static_cast<int>(c.z.size()));
            // Compared exactly, since small whole numbers pass from float to double unchanged.
            for (int i = 0; i < count; ++i) EXPECT_EQ(Normal(element, i)[2], c.z[i]);
            EXPECT_EQ(Normal(element, 0)[3], 1.0);
        }
        EXPECT_EQ(Indices(element), c.indices);
    }
}

TEST_F(AlembicImportTest, UVsFollowTheCornersOrThePoints)
{
    // Four pairs, one for each corner of the unit square, so all four values are distinct.
    const std::vector<float> values{0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<std::uint32_t> corner{0, 1, 2, 3}, reversed{3, 2, 1, 0}, three{0, 1, 2};
    struct Case {
        const char* label;
        build::Property uv;
        bool made;
        KrzMappingMode mapping;
        KrzReferenceMode reference;
        std::vector<int> indices;
    };
    // The direct array keeps the archive's four values in their order, and the reversal of the
    // corners goes into the index array: corner indices 0 1 2 3 are stored as 3 2 1 0. Per-point
    // indices are not reversed, so {3, 2, 1, 0} stays as written, and an identity index per point
    // is dropped for a Direct element. Three indices for four corners make no element at all.
    const Case cases[] = {
        {"indexed per corner", Param("uv", 2, values, "fvr", &corner), true, KrzMappingMode::ByPolygonVertex,
         KrzReferenceMode::IndexToDirect, {3, 2, 1, 0}},
        {"plain per corner", Param("uv", 2, values, "fvr"), true, KrzMappingMode::ByPolygonVertex,
         KrzReferenceMode::IndexToDirect, {3, 2, 1, 0}},
        {"indexed per point", Param("uv", 2, values, "vtx", &reversed), true, KrzMappingMode::ByControlPoint,
         KrzReferenceMode::IndexToDirect, {3, 2, 1, 0}},
        {"identity per point", Param("uv", 2, values, "vtx", &corner), true, KrzMappingMode::ByControlPoint,
         KrzReferenceMode::Direct, {}},
        {"three indices", Param("uv", 2, values, "fvr", &three), false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Import in(One(build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4}, 0, {c.uv})));
        KrzMesh* mesh = in.Mesh({"mesh"});
        ASSERT_NE(mesh, nullptr);
        const KrzLayerElementUV* element = mesh->FindUVElement("uv");
        // Compares presence with the expectation in both directions, so a UV set that should have
        // been refused fails here just as a missing one does.
        ASSERT_EQ(element != nullptr, c.made);
        if (!c.made) continue;
        EXPECT_EQ(element->GetMappingMode(), c.mapping);
        EXPECT_EQ(element->GetReferenceMode(), c.reference);
        EXPECT_EQ(element->GetDirectArrayBase()->Count(), 4);
        EXPECT_EQ(Indices(element), c.indices);
    }
}

TEST_F(AlembicImportTest, TopologiesThatDoNotFitThePointsLeaveNoMesh)
{
    struct Case {
        const char* label;
        std::vector<std::int32_t> indices;
        std::vector<std::int32_t> counts;
    };
    // The quad has points 0 to 3, so index 4 is the first one past them. The counts {5, -1} add up
    // to 4, the number of indices, so a check of the sum alone would let them through; the
    // negative count itself has to be noticed. The last row's first count goes far past the four
    // indices.
    const Case cases[] = {
        {"index past the points", {0, 1, 2, 4}, {4}},
        {"negative index", {0, 1, 2, -1}, {4}},
        {"negative count", {0, 1, 2, 3}, {5, -1}},
        {"counts short of the indices", {0, 1, 2, 3}, {3}},
        {"counts past the indices", {0, 1, 2, 3}, {396698760, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Two samples of the points, so that the refused mesh is one with more than a single
        // sample. The deformer and cache counts below then check that refusal leaves neither of
        // them in the scene.
        build::Object mesh = build::PolyMesh("mesh", {kQuad[0], kQuad[0]}, c.indices, c.counts);
        build::Archive archive;
        // The pushed record is addressed as sampling 1, since 0 is the archive's default sampling.
        // Other tests push a second record and address it as 2.
        archive.samplings.push_back(build::TimeSamplingRecord{1, 1.0 / 24.0, {0.0}});
        mesh.props[0].children[2].timeSampling = 1;
        Import in(One(mesh, archive));
        ASSERT_TRUE(in.read);
        // The object keeps its place in the hierarchy: the node is made, and just its attribute is
        // absent. The read as a whole still counts as successful.
        ASSERT_NE(in.Node({"mesh"}), nullptr);
        EXPECT_EQ(in.Node({"mesh"})->GetNodeAttribute(), nullptr);
        EXPECT_EQ(in.Count(KrzMesh::ClassId), 0);
        EXPECT_EQ(in.Count(KrzVertexCacheDeformer::ClassId), 0);
        EXPECT_EQ(in.Count(KrzCache::ClassId), 0);
    }
    // No face counts at all.
    build::Object mesh = build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4});
    // The face counts are the first child of the geometry compound, so erasing the first child
    // removes them and leaves the indices and points.
    mesh.props[0].children.erase(mesh.props[0].children.begin());
    Import in(One(mesh));
    EXPECT_EQ(in.Count(KrzMesh::ClassId), 0);
}

// ---------------------------------------------------------------------------------------------
// Materials

build::Property NetworkNode(const char* name, const char* type, std::vector<build::Property> params,
                            const std::vector<std::string>& connections = {})
{
    // A network node is a compound with its type as a string, its parameters in a nested compound
    // and, where there are any, its connections as a flat string array. That array runs in pairs:
    // the parameter that is fed, then "node.output" of the source, as in {"color",
    // "file1.outColor"}.
    std::vector<build::Property> members{build::StringScalar("type", {type}), build::Compound("params", std::move(params))};
    if (!connections.empty()) members.push_back(build::StringArray(".connections", connections));
    return build::Compound(name, std::move(members));
}

// The nodes are written in the order given. That order is part of what the texture test checks, so
// it must not be sorted or otherwise changed here.
build::Object MaterialObject(const char* name, std::vector<build::Property> nodes)
{
    build::Object object;
    object.name = name;
    object.meta = build::kMaterialMeta;
    object.props.push_back(build::Compound(".material", {build::Compound(".nodes", std::move(nodes))},
                                           "schema=AbcMaterial_Material_v1"));
    return object;
}

// One float of extent 1. Passing it for a parameter that wants three floats, as in Float("color",
// 0.5f), is how a test makes a mistyped parameter.
build::Property Float(const char* name, float value)
{
    return build::Scalar<float>(name, build::F32, 1, {{value}});
}

// One value of extent 3, not three values, which is the shape the colour parameters are read in.
build::Property Colour(const char* name, float r, float g, float b)
{
    return build::Scalar<float>(name, build::F32, 3, {{r, g, b}});
}

// The argument is the texture's file name, that is the value. The property's own name is fixed as
// "fileTextureName".
build::Property FileName(const char* name)
{
    return build::StringScalar("fileTextureName", {name});
}

// Runs the material import on one object without reading a whole scene. The archive must have a
// top-level object named "mat". The map lives as long as this struct, so several calls of Run
// share it and the test can look at its entries afterwards.
struct MaterialImport {
    explicit MaterialImport(const std::string& path)
    {
        manager = KrzManager::Create();
        scene = KrzScene::Create(manager, "scene");
        archive = abc::IFactory().getArchive(path.c_str());
        object = abc::IObject(archive.getTop(), "mat");
    }
    ~MaterialImport() { manager->Destroy(); }
    // Answers null when the network holds no material node. Repeated calls pass the same map,
    // through which the second call finds the material made by the first.
    KrzSurfaceLambert* Run() { return KrzAlembicImportMaterial(&map, object, scene, 0.0); }

    KrzManager* manager;
    KrzScene* scene;
    abc::IArchive archive;
    abc::IObject object;
    KrzMap<KrzString, KrzSurfaceLambert*> map;
};

TEST_F(AlembicImportTest, MaterialClassesAndParameters)
{
    {
        MaterialImport in(One(MaterialObject("mat", {NetworkNode("lambert1", "lambert", {Colour("color", 0.2f, 0.4f, 0.6f), Float("diffuse", 0.8f)})})));
        KrzSurfaceLambert* material = in.Run();
        ASSERT_NE(material, nullptr);
        EXPECT_FALSE(material->GetClassInfo().Is(KrzSurfacePhong::ClassId));
        EXPECT_STREQ(material->GetName(), "mat");
        const KrzVectorTemplate3<double> colour = material->DiffuseColor.GetVector();
        // The expected value is the float widened to double, not the literal 0.2: the archive
        // stores floats, and double(0.2f) differs from 0.2 in its later digits. An exact
        // comparison works only in this form.
        EXPECT_EQ(colour[0], double(0.2f));
        EXPECT_EQ(colour[1], double(0.4f));
        EXPECT_EQ(colour[2], double(0.6f));
        EXPECT_EQ(material->DiffuseFactor.GetDouble(), double(0.8f));
        // The repeated run must not add a material to the scene either, which the count of 1
        // checks.
        EXPECT_EQ(in.Run(), material) << "a second import answers the same material";
        EXPECT_EQ(in.scene->GetSrcObjectCount(KrzSurfaceLambert::ClassId), 1);
    }
    struct Case {
        const char* type;
        float eccentricity;
        double exponent;
    };
    // Both "phong" and "blinn" nodes become a KrzSurfacePhong, and the eccentricity is turned into
    // a shininess exponent. A small eccentricity gives a sharp highlight and so a large exponent:
    // 0.01 gives 300 and 0.05 gives 274.75, while 0.9 gives 2.1525. The comparison allows 0.01
    // because the expected numbers are rounded.
    const Case cases[] = {{"phong", 0.3f, 6.3118}, {"blinn", 0.01f, 300.0}, {"blinn", 0.9f, 2.1525}, {"blinn", 0.05f, 274.75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eccentricity);
        MaterialImport in(One(MaterialObject("mat", {NetworkNode("m", c.type, {Float("eccentricity", c.eccentricity), Colour("specularColor", 1, 0, 0)})})));
        KrzSurfaceLambert* material = in.Run();
        ASSERT_NE(material, nullptr);
        ASSERT_TRUE(material->GetClassInfo().Is(KrzSurfacePhong::ClassId));
        auto* phong = static_cast<KrzSurfacePhong*>(material);
        EXPECT_NEAR(phong->ShininessExponent.GetDouble(), c.exponent, 0.01);
        EXPECT_EQ(phong->SpecularColor.GetVector()[0], 1.0);
    }
    // Phong-only names and mistyped parameters leave a Lambert as it was.
    MaterialImport in(One(MaterialObject("mat", {NetworkNode("l", "lambert", {Float("cosinePower", 9), Float("color", 0.5f), FileName("x")})})));
    KrzSurfaceLambert* material = in.Run();
    ASSERT_NE(material, nullptr);
    // Compares with a newly created material instead of a written-out default, so the test holds
    // whatever colour a new Lambert has. A single float for "color" must not be spread over the
    // three channels.
    EXPECT_EQ(material->DiffuseColor.GetVector()[0], KrzSurfaceLambert::Create(in.scene, "fresh")->DiffuseColor.GetVector()[0]);
}

TEST_F(AlembicImportTest, FileTexturesConnectOnlyFromEarlierNodes)
{
    // The two nodes are lambdas so that every block builds its own copies and can put them in the
    // order it needs.
    const auto file = [] { return NetworkNode("file1", "file", {FileName("brick.png")}); };
    const auto phong = [] { return NetworkNode("phong1", "phong", {}, {"color", "file1.outColor"}); };
    {
        MaterialImport in(One(MaterialObject("mat", {file(), phong()})));
        KrzSurfaceLambert* material = in.Run();
        ASSERT_NE(material, nullptr);
        ASSERT_EQ(in.scene->GetSrcObjectCount(KrzFileTexture::ClassId), 1);
        auto* texture = static_cast<KrzFileTexture*>(in.scene->GetSrcObject(KrzFileTexture::ClassId, 0));
        // The file name is taken over as it stands in the archive, without a folder put in front
        // of it.
        EXPECT_STREQ(texture->GetFileName(), "brick.png");
        EXPECT_EQ(material->DiffuseColor.GetSourceObjectAt(0), texture);
        // The phong node sets no colour of its own. Once the texture is connected, the diffuse
        // colour reads as white, which leaves the texture's colours unchanged when the two are
        // multiplied.
        EXPECT_EQ(material->DiffuseColor.GetVector()[0], 1.0);
        EXPECT_EQ(material->DiffuseColor.GetVector()[2], 1.0);
    }
    {
        // The same two nodes in the other order. The phong's connection names a node that has not
        // been met yet, so it is passed over, and the file node that follows makes no texture
        // object by itself.
        MaterialImport in(One(MaterialObject("mat", {phong(), file()})));
        ASSERT_NE(in.Run(), nullptr);
        EXPECT_EQ(in.scene->GetSrcObjectCount(KrzFileTexture::ClassId), 0);
    }
    {
        MaterialImport in(One(MaterialObject("mat", {file()})));
        // A file node alone is no material. The null answer is also not remembered: the map stays
        // empty.
        EXPECT_EQ(in.Run(), nullptr);
        EXPECT_EQ(in.map.GetCount(), 0);
    }
    {
        // Two material nodes: the first is the one answered, mapped and textured.
        MaterialImport in(One(MaterialObject("mat", {file(), NetworkNode("l", "lambert", {}), phong()})));
        KrzSurfaceLambert* material = in.Run();
        ASSERT_NE(material, nullptr);
        EXPECT_FALSE(material->GetClassInfo().Is(KrzSurfacePhong::ClassId));
        // The Lambert has no connections of its own, and the only one in this network belongs to
        // the phong node. So the one source found here shows that the later node's connection was
        // applied to the first material.
        EXPECT_EQ(material->DiffuseColor.GetSourceObjectCountAny(), 1);
    }
    {
        // A wide file name stays UTF-8 whatever the locale.
        const char* before = std::setlocale(LC_ALL, nullptr);
        // Copied at once, because the string setlocale returns may be overwritten by the next
        // call, and it is needed again to restore the locale.
        const std::string saved = before != nullptr ? before : "C";
        std::setlocale(LC_ALL, "C");
        build::Property wide;
        wide.name = "fileTextureName";
        wide.type = 1;
        wide.pod = build::WStr;
        // One 32-bit unit per character, with the closing 0 written as part of the data. U+00EB
        // lies above the 7-bit range, so in UTF-8 it takes two bytes: 0xC3 for its upper bits and
        // 0xAB for its lower six.
        const std::vector<std::uint32_t> units{U't', U'\u00eb', U'x', U't', U'u', U'r', U'e', U'.', U'p', U'n', U'g', 0};
        wide.samples.push_back(build::Sample{build::Pack(units), {}});
        MaterialImport in(One(MaterialObject("mat", {NetworkNode("file1", "file", {wide}), phong()})));
        ASSERT_NE(in.Run(), nullptr);
        std::setlocale(LC_ALL, saved.c_str());
        ASSERT_EQ(in.scene->GetSrcObjectCount(KrzFileTexture::ClassId), 1);
        auto* texture = static_cast<KrzFileTexture*>(in.scene->GetSrcObject(KrzFileTexture::ClassId, 0));
        // The \xab escape ends before the following x because x is not a hexadecimal digit. A
        // letter from a to f in that place would be swallowed by the escape.
        EXPECT_STREQ(texture->GetFileName(), "t\xc3\xabxture.png");
    }
}

// ---------------------------------------------------------------------------------------------
// Scenes

build::Archive At24(std::uint32_t samples)
{
    build::Archive archive;
    // Samples lie 1/24 s apart from time 0, so sample i is at i/24 s. Properties that use this
    // record name it as sampling 1, and a record pushed after it is sampling 2.
    archive.samplings.push_back(build::TimeSamplingRecord{samples, 1.0 / 24.0, {0.0}});
    return archive;
}

// Only the z of the first point moves, and it equals the sample's index: sample 3 has that point
// at (0, 0, 3). No two samples are alike, so none can be stored as a repeat of another.
std::vector<std::vector<float>> MovingQuad(int count)
{
    std::vector<std::vector<float>> samples;
    for (int i = 0; i < count; ++i) {
        std::vector<float> points = kQuad[0];
        points[2] = static_cast<float>(i);
        samples.push_back(points);
    }
    return samples;
}

TEST_F(AlembicImportTest, AnimatedMeshGetsACacheDeformerAndTheStackSpansItsSamples)
{
    // Ten samples on the sampling at 24 a second, on a mesh one level down, so that the channel
    // name has to contain the whole path and not just the mesh's name.
    build::Archive archive = At24(10);
    build::Object group;
    group.name = "group1";
    group.meta = build::kXformMeta;
    group.children.push_back(build::PolyMesh("mesh1", MovingQuad(10), {0, 1, 2, 3}, {4}, 1));
    archive.top.children.push_back(group);
    Import in(SaveArchive("scene.abc", archive));
    ASSERT_TRUE(in.read);
    KrzNode* mesh1 = in.Node({"group1", "mesh1"});
    ASSERT_NE(mesh1, nullptr);
    KrzMesh* mesh = in.Mesh({"group1", "mesh1"});
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetDeformerCount(), 1);
    auto* deformer = static_cast<KrzVertexCacheDeformer*>(mesh->GetDeformer(0));
    ASSERT_TRUE(deformer->GetClassInfo().Is(KrzVertexCacheDeformer::ClassId));
    EXPECT_STREQ(deformer->GetName(), "mesh1");
    // The channel is the object's full path in the archive followed by the property's name in
    // brackets. The same text is used at the end to look the channel up in the cache, so both
    // sides must build it alike.
    EXPECT_STREQ(deformer->ChannelName.GetString().Text(), "/group1/mesh1[P]");
    EXPECT_EQ(deformer->ChannelTypeProperty.GetEnum(), 0);
    EXPECT_TRUE(deformer->Active.GetBool());
    ASSERT_EQ(in.Count(KrzCache::ClassId), 1);
    KrzCache* cache = static_cast<KrzCache*>(in.scene->GetSrcObject(KrzCache::ClassId, 0));
    EXPECT_STREQ(cache->GetName(), "scene.abcCache");
    EXPECT_EQ(cache->GetFileType(), 3);
    // The deformer refers to the scene's one cache object, which stands for the whole archive.
    EXPECT_EQ(deformer->GetCache(), cache);
    KrzString relative, absolute;
    cache->GetFileNames(relative, absolute);
    // The relative name is the bare file name and the absolute name is the full path the archive
    // was opened with.
    EXPECT_STREQ(relative.Text(), "scene.abc");
    EXPECT_STREQ(absolute.Text(), (folder / "scene.abc").string().c_str());

    KrzAnimStack* stack = in.Stack();
    ASSERT_NE(stack, nullptr);
    EXPECT_STREQ(stack->GetName(), "scene.abc");
    EXPECT_EQ(stack->GetLocalRange().start.GetSecondDouble(), 0.0);
    // Ten samples start at 0, 1/24, and so on up to 9/24 s, and the range ends one sample spacing
    // after the last of them, at 10/24 s. Code that counts steps over the range must therefore
    // expect one more than there are samples.
    EXPECT_NEAR(stack->GetLocalRange().stop.GetSecondDouble(), 10.0 / 24.0, 1e-9);
    EXPECT_EQ(stack->GetReferenceRange().stop, stack->GetLocalRange().stop);
    ASSERT_EQ(stack->GetAnimLayerCount(), 1);
    EXPECT_STREQ(stack->AnimLayerAt(0)->GetName(), "BaseLayer");

    // The cache reads the deformer's channel.
    KrzStatus status;
    // Goes past the object model and opens the archive through the cache, since a deformer with a
    // channel name the cache cannot find would be of no use. A negative channel index means it was
    // not found.
    ASSERT_TRUE(cache->OpenForReading(&status)) << status.Message();
    EXPECT_GE(cache->FindChannel("/group1/mesh1[P]", &status), 0);
}

TEST_F(AlembicImportTest, DeformersPerAnimatedPropertyWithTheirChannelTypes)
{
    build::Archive archive = At24(3);
    // The second and third samples are equal, but the first differs from them, so the property
    // still counts as animated.
    const build::Property normals = build::Array<float>("N", build::F32, 3, {std::vector<float>(12, 1.0f), std::vector<float>(12, 0.5f),
                                                                             std::vector<float>(12, 0.5f)}, 1, "geoScope=vtx");
    const build::Property other = build::Array<float>("v", build::F32, 3, {std::vector<float>(12, 1.0f), std::vector<float>(12, 2.0f),
                                                                           std::vector<float>(12, 3.0f)}, 1);
    // One sample on the animated sampling. What counts is whether there is more than one sample to
    // play, not which sampling is named, so this property gets no deformer and is absent from the
    // expected list.
    const build::Property still = build::Array<float>("w", build::F32, 3, {std::vector<float>(12, 1.0f)}, 1);
    archive.top.children.push_back(build::PolyMesh("mesh1", MovingQuad(3), {0, 1, 2, 3}, {4}, 1, {normals, other, still}));
    Import in(SaveArchive("scene.abc", archive));
    ASSERT_TRUE(in.read);
    KrzMesh* mesh = in.Mesh({"mesh1"});
    ASSERT_NE(mesh, nullptr);
    std::vector<std::pair<std::string, int>> found;
    for (int i = 0; i < mesh->GetDeformerCount(); ++i) {
        auto* deformer = static_cast<KrzVertexCacheDeformer*>(mesh->GetDeformer(i));
        found.emplace_back(deformer->ChannelName.GetString().Text(), deformer->ChannelTypeProperty.GetEnum());
    }
    // The points come first, then the normals, then the further property, and the order is part of
    // the comparison. The channel types asserted are 0 for the points, 1 for the normals and 5 for
    // the other property.
    const std::vector<std::pair<std::string, int>> expected{{"/mesh1[P]", 0}, {"/mesh1[N]", 1}, {"/mesh1[v]", 5}};
    EXPECT_EQ(found, expected);
    // A type past the property's items survives a copy.
    auto* last = static_cast<KrzVertexCacheDeformer*>(mesh->GetDeformer(2));
    KrzVertexCacheDeformer* copy = KrzVertexCacheDeformer::Create(in.scene, "copy");
    copy->Copy(*last);
    EXPECT_EQ(copy->ChannelTypeProperty.GetEnum(), 5);
    // The connection to the cache has to come along with the copied properties; without it the
    // copy would name a channel but have nothing to read it from.
    EXPECT_EQ(copy->GetCache(), last->GetCache());
}

// The stack and its one layer are made for a scene without any animation too, so callers can ask
// for them after every successful read of such an archive.
TEST_F(AlembicImportTest, StaticMeshKeepsNoCacheButGetsTheStack)
{
    Import in(One(build::PolyMesh("mesh1", kQuad, {0, 1, 2, 3}, {4})));
    ASSERT_TRUE(in.read);
    EXPECT_NE(in.Mesh({"mesh1"}), nullptr);
    EXPECT_EQ(in.Count(KrzCache::ClassId), 0);
    EXPECT_EQ(in.Count(KrzVertexCacheDeformer::ClassId), 0);
    ASSERT_NE(in.Stack(), nullptr);
    EXPECT_EQ(in.Stack()->GetAnimLayerCount(), 1);
}

TEST_F(AlembicImportTest, XformsAreKeyedOverTheSceneAndConstantCurvesGo)
{
    // The record pushed here is sampling 1 and the cyclic one below is sampling 2, which is what
    // the last argument of the Xform and PolyMesh calls refers to; 0 is used for the still one.
    build::Archive archive = At24(20);
    // Cyclic: two samples a cycle of 1 s, at 0.25 and 0.5.
    archive.samplings.push_back(build::TimeSamplingRecord{2, 1.0, {0.25, 0.5}});
    std::vector<std::vector<double>> moving;
    // The x translation equals the sample index, so the key at step i must hold i.
    for (int i = 0; i < 10; ++i) moving.push_back({double(i), 0, 0});
    archive.top.children.push_back(build::Xform("moving", {0x10}, moving, 1));
    archive.top.children.push_back(build::Xform("still", {0x10}, {{4, 5, 6}}, 0));
    archive.top.children.push_back(build::Xform("cyclic", {0x10}, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 2));
    // A longer mesh stretches the scene to 20 samples.
    archive.top.children.push_back(build::PolyMesh("long", MovingQuad(20), {0, 1, 2, 3}, {4}, 1));
    Import in(SaveArchive("scene.abc", archive));
    ASSERT_TRUE(in.read);
    KrzAnimLayer* layer = in.Stack()->AnimLayerAt(0);
    const KrzTimeRange range = in.Stack()->GetLocalRange();
    EXPECT_EQ(range.start.GetSecondDouble(), 0.0);

    KrzNode* moving_ = in.Node({"moving"});
    ASSERT_NE(moving_, nullptr);
    KrzAnimCurve* x = moving_->LclTranslation.GetCurveForChannel(layer, "X");
    ASSERT_NE(x, nullptr);
    // Both ends of the range are steps, hence the + 1: a range of 20/24 s has 21 of them. It is
    // rounded because the product with 24 need not come out as a whole number.
    const int steps = static_cast<int>(std::llround((range.stop.GetSecondDouble() - range.start.GetSecondDouble()) * 24.0)) + 1;
    // A key at every step (the constant tail past the Xform's own samples folds away).
    ASSERT_GE(x->KeyGetCount(), 10);
    // Fewer keys than steps shows that the held tail was folded. Without the longer range there
    // would be hardly any tail to fold, which is why the long mesh is part of this archive.
    ASSERT_LT(x->KeyGetCount(), steps);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(x->KeyGetTime(i).GetSecondDouble(), i / 24.0, 1e-9);
        EXPECT_EQ(x->KeyGetValue(i), static_cast<float>(i));
    }
    EXPECT_EQ(x->KeyGetValue(x->KeyGetCount() - 1), 9.0f) << "past its own range the last sample holds";
    // A property that does not change loses its curve node as well as its keys, so the node's own
    // value is what remains.
    EXPECT_EQ(moving_->LclRotation.GetCurveNode(layer), nullptr) << "constant rotation curves are destroyed";
    EXPECT_EQ(moving_->LclScaling.GetCurveNode(layer), nullptr);

    KrzNode* still = in.Node({"still"});
    ASSERT_NE(still, nullptr);
    // An Xform that does not move has its value set on the node directly, and needs no curve for
    // it.
    EXPECT_EQ(still->LclTranslation.GetVector()[1], 5.0);
    EXPECT_EQ(still->LclTranslation.GetCurveNode(layer), nullptr);
    // The archive gives this Xform a translation and no scale, so the scale must come out as 1 and
    // not as 0.
    EXPECT_EQ(still->LclScaling.GetVector()[0], 1.0);

    KrzNode* cyclic = in.Node({"cyclic"});
    ASSERT_NE(cyclic, nullptr);
    KrzAnimCurve* cx = cyclic->LclTranslation.GetCurveForChannel(layer, "X");
    ASSERT_NE(cx, nullptr);
    // Keys only at its own sample times inside the range (and the range's ends), not every step.
    std::vector<double> times;
    for (int i = 0; i < cx->KeyGetCount(); ++i) times.push_back(cx->KeyGetTime(i).GetSecondDouble());
    ASSERT_GE(times.size(), 3u);
    // Four samples and the two ends of the range make six times at the most. Keying every step
    // would give far more than that.
    ASSERT_LE(times.size(), 6u);
    // The samples lie at 0.25 and 0.5 in the first cycle and at 1 + 0.25 and 1 + 0.5 in the
    // second. These are the last three of the four times.
    for (double t : {0.5, 1.25, 1.5}) {
        bool found = false;
        // The times have been through whole ticks, so they are compared with a small tolerance
        // instead of for equality.
        for (double k : times) found = found || std::fabs(k - t) < 1e-9;
        EXPECT_TRUE(found) << t;
    }
    // Strictly rising times also mean that no key appears twice, for instance where a sample falls
    // on an end of the range.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);
}

// Each transform curve of the node as "property axis: ticks=value ..." lines; "property: none"
// for a property whose curves were folded away.
std::string TransformKeys(KrzNode* node, KrzAnimLayer* layer)
{
    std::string text;
    const std::pair<const char*, KrzProperty*> properties[3] = {
        {"T", &node->LclTranslation}, {"R", &node->LclRotation}, {"S", &node->LclScaling}};
    for (const auto& [name, property] : properties) {
        // This test looks only for the presence of a curve node. A node that is there but has no
        // keys left is listed with its three axes, each of them empty.
        if (property->GetCurveNode(layer) == nullptr) {
            text += std::string(name) + ": none\n";
            continue;
        }
        for (const char* axis : {"X", "Y", "Z"}) {
            text += std::string(name) + " " + axis + ":";
            // An axis without a curve and an axis whose curve has no keys print the same empty
            // list.
            KrzAnimCurve* curve = property->GetCurveForChannel(layer, axis);
            for (int i = 0; curve != nullptr && i < curve->KeyGetCount(); ++i) {
                char key[64];
                // The time is printed in whole ticks and so exactly, the value rounded to six
                // significant digits, and the interpolation as its number.
                std::snprintf(key, sizeof key, " %lld=%.6g/%u", static_cast<long long>(curve->KeyGetTime(i).Get()),
                              static_cast<double>(curve->KeyGetValue(i)), curve->KeyGetInterpolation(i));
                text += key;
            }
            text += "\n";
        }
    }
    return text;
}

TEST_F(AlembicImportTest, FewSamplesOverALongRangeKeepTheirKeys)
{
    // Steps far past an Xform's last sample all hold that sample; the curves must come out as
    // they always did: the samples' keys, the hold folded away to its ends.
    build::Archive archive = At24(400);
    // The samples of this sampling are 1/6 s apart, which is 4 steps of 1/24 s. That is why the
    // keys of the Xform using it are expected at multiples of 4 * 1924423250 = 7697693000 ticks.
    archive.samplings.push_back(build::TimeSamplingRecord{3, 1.0 / 6.0, {0.0}});
    // Translate, rotate about X, scale: the ops have one sample, the values one per sample.
    archive.top.children.push_back(build::Xform(
        "few", {0x10, 0x40, 0x00}, {{0, 0, 0, 0, 1, 1, 1}, {1, 2, 0, 30, 1, 2, 1}, {1, 2, 0, 45, 1, 2, 1}}, 1));
    // Each value changes at a different sample: y goes to 3 at the second one and z to 1 at the
    // third. The two curves therefore end at different times, although they belong to one
    // property.
    archive.top.children.push_back(build::Xform("coarse", {0x10}, {{0, 0, 0}, {0, 3, 0}, {0, 3, 1}}, 2));
    archive.top.children.push_back(build::PolyMesh("long", MovingQuad(400), {0, 1, 2, 3}, {4}, 1));
    Import in(SaveArchive("scene.abc", archive));
    ASSERT_TRUE(in.read);
    KrzAnimLayer* layer = in.Stack()->AnimLayerAt(0);
    // The expected texts follow one pattern: of a run of equal values its first and last key
    // matter, and a final hold is closed by one further key. The rotation reaches 45 at step 2, so
    // a second 45 stands at step 3, and nothing follows for the hundreds of steps after it.
    ASSERT_NE(layer, nullptr);
    KrzNode* few = in.Node({"few"});
    KrzNode* coarse = in.Node({"coarse"});
    ASSERT_NE(few, nullptr);
    ASSERT_NE(coarse, nullptr);
    // One step of 1/24 s is 1924423250 ticks; interpolation 8 is cubic. A curve that stays
    // constant inside an animated property keeps no key.
    EXPECT_EQ(TransformKeys(few, layer), "T X: 0=0/8 1924423250=1/8 3848846500=1/8\n"
                                         "T Y: 0=0/8 1924423250=2/8 3848846500=2/8\n"
                                         "T Z:\n"
                                         "R X: 0=0/8 1924423250=30/8 3848846500=45/8 5773269750=45/8\n"
                                         "R Y:\n"
                                         "R Z:\n"
                                         "S X:\n"
                                         "S Y: 0=1/8 1924423250=2/8 3848846500=2/8\n"
                                         "S Z:\n");
    // The z curve shows a hold at its start: it is 0 at both the first and the second sample, and
    // both keys stay, because the change begins only at the second. It reaches 1 at 15395386000
    // and closes with a second 1 four steps later. This Xform has a translation alone, so rotation
    // and scale are constant and have no curve node.
    EXPECT_EQ(TransformKeys(coarse, layer), "T X:\n"
                                            "T Y: 0=0/8 7697693000=3/8 15395386000=3/8\n"
                                            "T Z: 0=0/8 7697693000=0/8 15395386000=1/8 23093079000=1/8\n"
                                            "R: none\n"
                                            "S: none\n");
}

// Every key of the node's nine transform curves, exactly (time, value bits, flags, data words);
// "property: none" for a property without an animated curve node.
std::string ExactTransformKeys(KrzNode* node, KrzAnimLayer* layer)
{
    std::string text;
    const std::pair<const char*, KrzProperty*> properties[3] = {
        {"T", &node->LclTranslation}, {"R", &node->LclRotation}, {"S", &node->LclScaling}};
    for (const auto& [name, property] : properties) {
        KrzAnimCurveNode* curveNode = property->GetCurveNode(layer);
        // A curve node that exists but has no animation left counts as none here. This is needed
        // for the comparisons: the reference keeps its emptied curve nodes, while the import
        // removes them, and the two must still give the same text.
        if (curveNode == nullptr || !curveNode->IsAnimated(false)) {
            text += std::string(name) + ": none\n";
            continue;
        }
        for (const char* axis : {"X", "Y", "Z"}) {
            text += std::string(name) + " " + axis + ":";
            KrzAnimCurve* curve = property->GetCurveForChannel(layer, axis);
            const TzCurve* core = curve != nullptr ? curve->GetTzCurve() : nullptr;
            for (int i = 0; core != nullptr && i < core->KeyGetCount(); ++i) {
                const TzCurveKey key = core->KeyGet(i);
                char line[160];
                // The value is printed as a hexadecimal float, which loses no bits, so values that
                // would look alike when rounded and zeros of different sign give different texts.
                // Flags and data words are included so that a difference in interpolation or
                // tangents shows as well.
                std::snprintf(line, sizeof line, " %lld=%a/%x/%x,%x,%x,%x", static_cast<long long>(key.time.Get()),
                              static_cast<double>(key.value), key.flags, key.data[0], key.data[1], key.data[2], key.data[3]);
                text += line;
            }
            text += "\n";
        }
    }
    return text;
}

// The reference of a transform import: the node keyed at every step of the range with what the
// Xform reads there, then the constant key reduction. Answers the number of steps.
int KeyEveryStepThenReduce(KrzNode* node, KrzAnimLayer* layer, const abc::IObject& object, const KrzTimeRange& range)
{
    KrzProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
    const abc::IXform xform(object);
    const abc::IXformSchema& schema = xform.getSchema();
    // The step is turned into ticks once and then added as a whole number, so the step times do
    // not drift however long the range is.
    KrzTimeValue step;
    step.SetSecondDouble(1.0 / 24.0);
    int steps = 0;
    // The end of the range is itself a step. The counter stands in the loop's increment, which
    // continue also runs, so steps whose sample cannot be read are counted although they get no
    // key.
    for (KrzTimeValue t = range.start; t <= range.stop; t += step, ++steps) {
        abc::XformSample sample;
        // Takes the sample nearest to the time. Past the last sample this stays the last one,
        // which is where the held tails come from.
        if (!schema.get(sample, abc::ISampleSelector(t.GetSecondDouble(), abc::ISampleSelector::kNearIndex))) continue;
        double values[3][3];
        sample.getTranslation(values[0]);
        values[1][0] = sample.getXRotation();
        values[1][1] = sample.getYRotation();
        values[1][2] = sample.getZRotation();
        sample.getScale(values[2]);
        for (int p = 0; p < 3; ++p) {
            for (int axis = 0; axis < 3; ++axis) {
                const char channel[2] = {"XYZ"[axis], '\0'};
                // The last argument has the curve made if it is missing, and its curve node with
                // it, so this works on a node without any animation.
                KrzAnimCurve* curve = properties[p]->GetCurveForChannel(layer, channel, true);
                const int index = curve != nullptr ? curve->KeyAdd(t) : -1;
                if (index >= 0) curve->KeySetValue(index, static_cast<float>(values[p][axis]));
            }
        }
    }
    // Reduces after all keys are set. The reducer empties the curves but leaves the curve nodes in
    // place, which is why callers ask IsAnimated and not merely whether a node exists.
    KrzConstantKeyReducer reducer;
    for (KrzProperty* property : properties) reducer.Apply(property->GetCurveNode(layer), nullptr);
    return steps;
}

// Runs of one value of many lengths, values within a reduction band of each other, zeros of both
// signs and NaN, differently on each channel, in an Xform of 160 samples at 24 a second.
build::Archive HeldSamples()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double levels[] = {0.0, -0.0, 1.0, 1.00005, 1.0001, 0.0, 2.0, nan, nan, 2.0, 1.003, 1.006, 30.0, 30.008, 30.0};
    const int lengths[] = {1, 2, 3, 4, 5, 6, 9, 1, 2, 7, 3, 1, 12, 4, 2, 40};
    constexpr int kSamples = 160;
    std::vector<std::vector<double>> samples(kSamples, std::vector<double>(7, 1.0));
    for (int c = 0; c < 7; ++c) {
        // The run number r starts at the channel's number, so the channels do not change value
        // together. On channel 0 the first run takes levels[0] = 0 for 1 sample, the second
        // levels[7] = NaN for 2 samples, the third levels[14] = 30 for 3 samples.
        for (int s = 0, r = c; s < kSamples; ++r) {
            // NaN only on the translation's X: in another value it would spoil the whole sample.
            const double level = levels[(r * 7 + c) % 15];
            // On the other channels a NaN level is replaced by 3.0. Zeros of either sign pass
            // through unchanged.
            const double value = c != 0 && std::isnan(level) ? 3.0 : level;
            // s advances inside the body, so the outer loop goes on where the run ended. The
            // second condition cuts the last run off at the end of the samples.
            for (int k = 0; k < lengths[r % 16] && s < kSamples; ++k) samples[s++][c] = value;
        }
    }
    // A long stretch of NaN, 20 samples, on top of the runs of one and two above. It spans many
    // steps, so holding a NaN is covered as well as passing over one.
    for (int s = 100; s < 120; ++s) samples[s][0] = nan;
    build::Archive archive = At24(kSamples);
    // Translate, rotate about X, scale.
    archive.top.children.push_back(build::Xform("held", {0x10, 0x40, 0x00}, samples, 1));
    return archive;
}

// An archive whose first object is the named Xform, imported: the layer, the Xform's node and
// object, and the reference curves of a fresh node keyed at every step and reduced.
struct XformImport {
    XformImport(const std::string& path, const char* name) : in(path)
    {
        // Leaves ok false. The tests must check ok before they use layer, node or object, all of
        // which are unset in that case.
        if (!in.read || in.Stack() == nullptr) return;
        layer = in.Stack()->AnimLayerAt(0);
        node = in.Node({name});
        // The Xform must be the first object the cache lists, so tests have to add it to the
        // archive before anything else. The name is compared to catch an archive in which it is
        // not.
        ok = layer != nullptr && node != nullptr && in.cache.GetObjectAt(0, object) &&
             std::string(object.getName().Text()) == name;
    }
    std::string Reference(int* steps = nullptr)
    {
        // The reference is a new node in the same scene and layer. Its curves therefore count in
        // later totals of the scene's curves and curve nodes.
        KrzNode* reference = KrzNode::Create(in.scene, "reference");
        if (reference == nullptr) return "no reference node";
        const int count = KeyEveryStepThenReduce(reference, layer, object, in.Stack()->GetLocalRange());
        if (steps != nullptr) *steps = count;
        return ExactTransformKeys(reference, layer);
    }

    // Declared before object, so it is destroyed after it: the handle to the archive's object is
    // released while the import it came from still exists.
    Import in;
    KrzAnimLayer* layer = nullptr;
    KrzNode* node = nullptr;
    abc::IObject object;
    bool ok = false;
};

TEST_F(AlembicImportTest, HeldSamplesKeyLikeEveryStepKeyedThenReduced)
{
    XformImport held(SaveArchive("scene.abc", HeldSamples()), "held");
    ASSERT_TRUE(held.ok);
    int steps = 0;
    const std::string expected = held.Reference(&steps);
    // With fewer steps than samples, part of the runs would go unread and the comparison would
    // prove less than it seems to.
    ASSERT_GE(steps, 160);
    EXPECT_EQ(ExactTransformKeys(held.node, held.layer), expected);
    // The runs did fold: far fewer keys than steps are left.
    EXPECT_LT(std::count(expected.begin(), expected.end(), '='), 9 * steps / 2);

    // A curve that had a key, and a curve node with quaternion interpolation (which the reduction
    // passes over), keyed on fresh nodes: still the reference's curves.
    const KrzTimeRange range = held.in.Stack()->GetLocalRange();
    for (int kind = 0; kind < 2; ++kind) {
        // Both nodes are prepared in the same way. The first is then keyed by the import's own
        // function and the second by the reference, so a difference can only come from the keying.
        KrzNode* pair[2] = {KrzNode::Create(held.in.scene, "keyed"), KrzNode::Create(held.in.scene, "expected")};
        for (KrzNode* node : pair) {
            ASSERT_NE(node, nullptr);
            if (kind == 0) {
                // A linear key between two steps, inside the run of zeros of the Y rotation.
                KrzAnimCurve* curve = node->LclRotation.GetCurveForChannel(held.layer, "Y", true);
                ASSERT_NE(curve, nullptr);
                KrzTimeValue between;
                // Half a step past step 80, so no step's key falls on this time and replaces it.
                // The extra key has to take its place among the others and be treated like them in
                // the reduction.
                between.SetSecondDouble(80.5 / 24.0);
                const int index = curve->KeyAdd(between);
                ASSERT_GE(index, 0);
                curve->KeySetValue(index, 0.0f);
                curve->KeySetInterpolation(index, TzKeyFlags::Linear);
            } else {
                KrzAnimCurveNode* curveNode = node->LclRotation.GetCurveNode(held.layer, true);
                ASSERT_NE(curveNode, nullptr);
                ASSERT_TRUE(curveNode->SetQuaternionInterpolation(1));
            }
        }
        KrzAlembicAnimateTransform(&range.start, &range.stop, held.object, pair[0], held.layer);
        KeyEveryStepThenReduce(pair[1], held.layer, held.object, range);
        const std::string keys = ExactTransformKeys(pair[1], held.layer);
        EXPECT_EQ(ExactTransformKeys(pair[0], held.layer), keys) << kind;
        // The prepared nodes must not end up like the plain one. If they did, the preparation
        // would have had no effect and the comparison above would have repeated the first one.
        EXPECT_NE(keys, expected) << kind;
    }
}

TEST_F(AlembicImportTest, UnreadableSamplesAreSkippedLikeAtEveryStep)
{
    // Samples one value short cannot be read: runs of them between readable runs, some of equal
    // values, some single. Steps on them get no key, exactly as when every step is read.
    constexpr int kSamples = 90;
    std::vector<std::vector<double>> samples;
    for (int s = 0; s < kSamples; ++s) {
        // Runs are six samples long, and every third run, starting with samples 6 to 11, is made
        // unreadable. Samples 40 and 77 lie in readable runs and are taken out singly.
        const int run = s / 6;
        std::vector<double> values{double(run % 4), 0, double(s % 3 == 0), 10.0 * (run % 2), 1, 1.0 + run % 3, 1};
        // The three ops need 3 + 1 + 3 = 7 values, so a sample with 6 cannot be decoded.
        if (run % 3 == 1 || s == 40 || s == 77) values.pop_back();
        samples.push_back(values);
    }
    build::Archive archive = At24(kSamples);
    archive.top.children.push_back(build::Xform("gaps", {0x10, 0x40, 0x00}, samples, 1));
    XformImport gaps(SaveArchive("scene.abc", archive), "gaps");
    ASSERT_TRUE(gaps.ok);
    EXPECT_EQ(ExactTransformKeys(gaps.node, gaps.layer), gaps.Reference());
    // Keys before, between and after the gaps.
    KrzAnimCurve* x = gaps.node->LclTranslation.GetCurveForChannel(gaps.layer, "X");
    ASSERT_NE(x, nullptr);
    ASSERT_GE(x->KeyGetCount(), 4);
    // The keys must span more than 70 steps of 1924423250 ticks out of the 90 samples. An import
    // that stopped at the first gap would not get there.
    EXPECT_GT(x->KeyGetTime(x->KeyGetCount() - 1).Get() - x->KeyGetTime(0).Get(), 70 * 1924423250LL);
}

TEST_F(AlembicImportTest, ConstantTransformsLeaveWhatKeyingAndReducingLeaves)
{
    // Properties whose channels each hold one value throughout come out as a fresh node keyed at
    // every step and reduced: the same keys, a curve node only where keys are left, no curve
    // without its node, and the properties marked animated all the same. Values of many kinds (both
    // zeros, the extremes, a denormal, infinities, NaN, a difference within the reduction's band),
    // over ranges of one step and more, and unreadable samples among them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row holds three translations, the angle about X and three scales. Keys hold floats, so
    // 3e38 is close to the largest value they can have, and 1e-45 rounds to the smallest one above
    // zero.
    const std::vector<std::vector<double>> kinds{
        {0, 0, 0, 0, 1, 1, 1},        {-0.0, 0, -0.0, -0.0, -1, -1, -1}, {3e38, -3e38, 1e-45, 90, 2e38, 1e-40, 1},
        {inf, 0, 0, 0, 1, 1, 1},      {0, 0, 0, -inf, 1, 1, 1},          {nan, 0, 0, 0, 1, 1, 1},
        {5, 6, 7, 1e30, 1e-30, 1, 1}, {1, 2, 3, 0, 1, 1, 1}};
    // Small counts are covered one by one because each has its own shape: with 1 sample there is
    // no change at all, with 2 the first and last are all there is, and 3 is the first count with
    // a sample between them.
    for (const std::uint32_t samples : {1u, 2u, 3u, 4u, 30u}) {
        SCOPED_TRACE(samples);
        build::Archive archive = At24(samples);
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            std::vector<std::vector<double>> held(samples, kinds[k]);
            // The last kind changes within the band at its last sample, and its middle samples
            // cannot be read (one value short).
            if (k + 1 == kinds.size() && held.size() > 1) held.back()[4] = 1.00001;
            // Runs from the second sample to the last but one, so the first and last stay
            // readable. With 3 samples one is cut short, with 30 it is 28; with 1 or 2 the loop
            // does nothing.
            for (std::size_t s = 1; k + 1 == kinds.size() && s + 1 < held.size(); ++s) held[s].pop_back();
            archive.top.children.push_back(build::Xform("x" + std::to_string(k), {0x10, 0x40, 0x00}, held, 1));
        }
        Import in(SaveArchive("scene.abc", archive));
        ASSERT_TRUE(in.read);
        KrzAnimLayer* layer = in.Stack()->AnimLayerAt(0);
        ASSERT_NE(layer, nullptr);
        // Each curve node here has three curves, one per axis. A curve left behind after its node
        // was removed would make the left side larger.
        EXPECT_EQ(in.Count(KrzAnimCurve::ClassId), 3 * in.Count(KrzAnimCurveNode::ClassId));
        const KrzTimeRange range = in.Stack()->GetLocalRange();
        int kept = 0;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(kinds.size()); ++i) {
            abc::IObject object;
            ASSERT_TRUE(in.cache.GetObjectAt(i, object));
            SCOPED_TRACE(object.getName().Text());
            KrzNode* node = in.Node({object.getName().Text()});
            KrzNode* reference = KrzNode::Create(in.scene, "reference");
            ASSERT_NE(node, nullptr);
            ASSERT_NE(reference, nullptr);
            KeyEveryStepThenReduce(reference, layer, object, range);
            EXPECT_EQ(ExactTransformKeys(node, layer), ExactTransformKeys(reference, layer));
            KrzProperty* own[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
            KrzProperty* keyed[3] = {&reference->LclTranslation, &reference->LclRotation, &reference->LclScaling};
            for (int p = 0; p < 3; ++p) {
                // The reference has a curve node for every property it keyed, with or without keys
                // left. The import must have one exactly where this node is still animated.
                const KrzAnimCurveNode* expected = keyed[p]->GetCurveNode(layer);
                ASSERT_NE(expected, nullptr);
                EXPECT_EQ(own[p]->GetCurveNode(layer) != nullptr, expected->IsAnimated(false)) << p;
                // Covers the mark that stays behind on a property whose curve node is gone: keying
                // sets it on the reference, so the import has to set it even where it makes no
                // keys.
                EXPECT_EQ(own[p]->GetFlags(), keyed[p]->GetFlags()) << p;
                kept += expected->IsAnimated(false) ? 1 : 0;
            }
        }
        // Some properties keep their keys (so both kinds of property are met).
        EXPECT_GT(kept, 0);
        // There are three properties for each kind. At least one of them must have lost its keys,
        // or the case of a removed curve node would not have been tested.
        EXPECT_LT(kept, static_cast<int>(3 * kinds.size()));

        // A constant property that already has a curve node, unkeyed or with a key of another
        // time, is keyed and reduced on that node like on a fresh one, and loses it alike.
        abc::IObject first;
        ASSERT_TRUE(in.cache.GetObjectAt(0, first));
        for (int kind = 0; kind < 2; ++kind) {
            KrzNode* pair[2] = {KrzNode::Create(in.scene, "keyed"), KrzNode::Create(in.scene, "expected")};
            for (KrzNode* node : pair) {
                ASSERT_NE(node, nullptr);
                // Making the curve for one axis brings the curve node into being before any
                // keying, so the function finds a node already there and cannot treat the property
                // as untouched.
                KrzAnimCurve* curve = node->LclScaling.GetCurveForChannel(layer, "Z", true);
                ASSERT_NE(curve, nullptr);
                // Tick 7 lies between step 0 and step 1, which is at 1924423250 ticks, so the
                // steps do not overwrite this key. Its value of 1 is the scale of the Xform used
                // here, so the key adds a time but no change.
                if (kind == 1) curve->KeySetValue(curve->KeyAdd(KrzTimeValue(7)), 1.0f);
            }
            // Uses the first Xform, whose values are constant in all three properties. The
            // constant case is therefore met on a node that is not fresh.
            ASSERT_TRUE(KrzAlembicAnimateTransform(&range.start, &range.stop, first, pair[0], layer));
            KeyEveryStepThenReduce(pair[1], layer, first, range);
            EXPECT_EQ(ExactTransformKeys(pair[0], layer), ExactTransformKeys(pair[1], layer)) << kind;
            const KrzAnimCurveNode* expected = pair[1]->LclScaling.GetCurveNode(layer);
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(pair[0]->LclScaling.GetCurveNode(layer) != nullptr, expected->IsAnimated(false)) << kind;
        }
    }
}

TEST_F(AlembicImportTest, LongMovesBesideConstantPropertiesKeyLikeEveryStep)
{
    // Thousands of distinct samples (the reads kept ahead of keying run out and the rest are read
    // again) in a moving translation beside a constant rotation and scale.
    constexpr int kSamples = 4500;
    std::vector<std::vector<double>> samples;
    for (int s = 0; s < kSamples; ++s) {
        // The x translation is new in each sample and y jumps to 1 on every seventh, so the
        // translation cannot be folded into a few holds. The rotation of 15 and the scale of 2
        // stay constant but differ from the values of a new node.
        std::vector<double> values{0.5 * s, s % 7 == 0 ? 1.0 : 0.0, 0, 15, 2, 2, 2};
        samples.push_back(values);
    }
    build::Archive archive = At24(kSamples);
    archive.top.children.push_back(build::Xform("long", {0x10, 0x40, 0x00}, samples, 1));
    XformImport moving(SaveArchive("scene.abc", archive), "long");
    ASSERT_TRUE(moving.ok);
    int steps = 0;
    const std::string expected = moving.Reference(&steps);
    // 4500 samples at 24 a second end the range at 4500/24 s, and with both ends counted that is
    // more steps than samples.
    ASSERT_GT(steps, kSamples);
    EXPECT_EQ(ExactTransformKeys(moving.node, moving.layer), expected);
    EXPECT_NE(moving.node->LclTranslation.GetCurveNode(moving.layer), nullptr);
    EXPECT_EQ(moving.node->LclRotation.GetCurveNode(moving.layer), nullptr);
    EXPECT_EQ(moving.node->LclScaling.GetCurveNode(moving.layer), nullptr);
    // Three curves to a curve node, in the whole scene. The reference node's curves are part of
    // both counts and do not disturb the balance.
    EXPECT_EQ(moving.in.Count(KrzAnimCurve::ClassId) - 3 * moving.in.Count(KrzAnimCurveNode::ClassId), 0);
}

TEST_F(AlembicImportTest, MovesHeldPastTheirSamplesKeyLikeEveryStep)
{
    // Samples held before and after a short move (the writer stores such repeats once, so many
    // sample indices read one stored sample), ops that change on a sampling of their own, values
    // in an array property, a property of one sample beside moving ones, all over a range far past
    // the Xforms' own samples: each node keys like a fresh one keyed at every step and reduced.
    constexpr int kSteps = 300;
    build::Archive archive = At24(kSteps);
    // This sampling starts at 0.1 s, which is step 2.4, so its samples do not fall on the steps. A
    // change in the ops then comes at a time that the values' own sampling does not show.
    archive.samplings.push_back(build::TimeSamplingRecord{3, 1.0 / 6.0, {0.1}});
    std::vector<std::vector<double>> held(120, {0, 0, 0, 0, 1, 1, 1});
    // k runs from 1 to 20 over samples 60 to 79 and then stays at 20, so the motion is held before
    // and after. At sample 60 the x translation is 0.25 and the angle 3; from sample 79 on they
    // are 5 and 60.
    for (int s = 60; s < 120; ++s) {
        const int k = s < 80 ? s - 59 : 20;
        held[s] = {0.25 * k, 1, 0, 3.0 * k, 1, 1.0 + 0.5 * (k % 3), 1};
    }
    archive.top.children.push_back(build::Xform("held", {0x10, 0x40, 0x00}, held, 1));

    // Rotation about X for four samples of the ops' own sampling, then about Z, and held.
    std::vector<std::vector<double>> turns;
    // The divisions are whole-number ones: z rises by 1 every ten samples and the angle by 5 every
    // thirty, so it takes the values 0, 5 and 10. The plateaus of the two are of different length.
    for (int s = 0; s < 90; ++s) turns.push_back({0, 0, double(s / 10), 5.0 * (s / 30), 1, 1, 1});
    build::Object turning = build::Xform("turning", {0x10, 0x40, 0x00}, turns, 1);
    std::vector<std::vector<std::uint8_t>> ops(12, {0x10, 0x60, 0x00});
    for (int s = 0; s < 4; ++s) ops[s] = {0x10, 0x40, 0x00};
    // Replaces the ops that the builder wrote with ones on sampling 2. Both variants take seven
    // values, so the values need no change when the axis does; the angle just moves from X to Z.
    turning.props[0].children[1] = build::Scalar<std::uint8_t>(".ops", build::U8, 3, ops, 2);
    archive.top.children.push_back(turning);

    // One translation of three values a sample, from a double array that holds its third sample.
    build::Object listed = build::Xform("listed", {0x10}, std::vector<std::vector<double>>(40, {0, 0, 0}), 1);
    // Replaces the values the builder wrote, so the 40 samples of zeros above only serve to make
    // the object. In the array x goes from 1 to 2 at the third sample, z from 3 to 4 at the
    // second, and y stays 2.
    listed.props[0].children[2] =
        build::Array<double>(".vals", build::F64, 1, {{1, 2, 3}, {1, 2, 4}, {2, 2, 4}, {2, 2, 4}, {2, 2, 4}, {2, 2, 4}}, 1);
    archive.top.children.push_back(listed);
    archive.top.children.push_back(build::PolyMesh("long", MovingQuad(kSteps), {0, 1, 2, 3}, {4}, 1));

    Import in(SaveArchive("scene.abc", archive));
    ASSERT_TRUE(in.read);
    KrzAnimLayer* layer = in.Stack()->AnimLayerAt(0);
    ASSERT_NE(layer, nullptr);
    const KrzTimeRange range = in.Stack()->GetLocalRange();
    // The first three objects are the Xforms, in the order they were added. The mesh comes after
    // them and is there to stretch the range.
    for (std::int32_t i = 0; i < 3; ++i) {
        abc::IObject object;
        ASSERT_TRUE(in.cache.GetObjectAt(i, object));
        SCOPED_TRACE(object.getName().Text());
        KrzNode* node = in.Node({object.getName().Text()});
        KrzNode* reference = KrzNode::Create(in.scene, "reference");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(reference, nullptr);
        ASSERT_GE(KeyEveryStepThenReduce(reference, layer, object, range), kSteps);
        const std::string expected = ExactTransformKeys(reference, layer);
        EXPECT_EQ(ExactTransformKeys(node, layer), expected);
        // The translation moves in each of them, and keys are left.
        EXPECT_EQ(expected.find("T: none"), std::string::npos);
        EXPECT_GT(std::count(expected.begin(), expected.end(), '='), 4);
    }
}

TEST_F(AlembicImportTest, MaterialAssignmentAndCamerasAndEmptyArchives)
{
    build::Archive archive;
    archive.top.children.push_back(MaterialObject("mat", {NetworkNode("lambert1", "lambert", {})}));
    build::Object mesh = build::PolyMesh("mesh", kQuad, {0, 1, 2, 3}, {4});
    // The material is assigned by its full path in the archive, as a string on the geometry
    // compound.
    mesh.props[0].children.push_back(build::StringScalar(".material.assign", {"/mat"}));
    build::Object other = build::PolyMesh("other", kQuad, {0, 1, 2, 3}, {4});
    other.props[0].children.push_back(build::StringScalar(".material.assign", {"/missing"}));
    build::Object camera;
    camera.name = "camera";
    camera.meta = build::kCameraMeta;
    camera.children.push_back(other);
    archive.top.children.push_back(mesh);
    archive.top.children.push_back(camera);
    Import in(SaveArchive("scene.abc", archive));
    ASSERT_TRUE(in.read);
    KrzNode* node = in.Node({"mesh"});
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetMaterialCount(), 1);
    EXPECT_STREQ(node->GetMaterial(0)->GetName(), "mat");
    KrzMesh* meshObject = in.Mesh({"mesh"});
    ASSERT_EQ(meshObject->MaterialElementCount(), 1);
    const KrzLayerElementMaterial* element = meshObject->MaterialElementAt(0);
    EXPECT_EQ(element->GetMappingMode(), KrzMappingMode::AllSame);
    EXPECT_EQ(element->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    // One index for the whole mesh, 0, which is the place of the node's one material.
    EXPECT_EQ(Indices(element), std::vector<int>{0});

    EXPECT_EQ(in.Node({"camera"}), nullptr);
    KrzNode* under = in.Node({"other"});
    ASSERT_NE(under, nullptr) << "a camera's children hang under its parent";
    // A path that leads to no object is passed over: neither the node nor the mesh gets a
    // material, and the read still succeeds.
    EXPECT_EQ(under->GetMaterialCount(), 0);
    EXPECT_EQ(in.Mesh({"other"})->MaterialElementCount(), 0);

    // An archive without objects is still a valid one. It reads successfully and gives a stack
    // whose range starts and stops at time 0.
    Import empty(SaveArchive("empty.abc", build::Archive()));
    ASSERT_TRUE(empty.read);
    ASSERT_NE(empty.Stack(), nullptr);
    EXPECT_EQ(empty.Stack()->GetLocalRange().start, KrzTimeValue(0));
    EXPECT_EQ(empty.Stack()->GetLocalRange().stop, KrzTimeValue(0));
    EXPECT_FALSE(empty.cache.ReadScene(nullptr));
}

// What the object model comparison does not see: every mesh's points, polygons and layer
// elements, and every node's transform keys.
std::string SceneData(KrzScene* scene)
{
    // Everything goes into one text so that two scenes can be compared with a single equality and
    // a difference can be read in the failure message.
    std::string text;
    char item[96];
    for (int m = 0; m < scene->GetSrcObjectCount(KrzMesh::ClassId); ++m) {
        auto* mesh = static_cast<KrzMesh*>(scene->GetSrcObject(KrzMesh::ClassId, m));
        text += std::string("mesh ") + mesh->GetName() + ":";
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
            const KrzVector4 point = mesh->GetControlPoints()[i];
            std::snprintf(item, sizeof item, " (%g %g %g)", point[0], point[1], point[2]);
            text += item;
        }
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            text += " [";
            for (int corner : Corners(mesh, p)) text += ' ' + std::to_string(corner);
            text += " ]";
        }
        for (int e = 0; e < mesh->RegisteredElementCount(); ++e) {
            const KrzLayerElement* element = mesh->RegisteredElementAt(e);
            std::snprintf(item, sizeof item, "\n  element '%s' %d/%d:", element->GetName(),
                          static_cast<int>(element->GetMappingMode()), static_cast<int>(element->GetReferenceMode()));
            text += item;
            // A material element's direct array holds material addresses.
            const bool material = mesh->MaterialElementCount() > 0 && element == mesh->MaterialElementAt(0);
            // Material addresses differ from run to run, so that array is left out. The material
            // element's mapping and indices are still written.
            const KrzLayerElementArray* direct = material ? nullptr : element->GetDirectArrayBase();
            for (int i = 0; direct != nullptr && i < direct->Count(); ++i) {
                unsigned char bytes[64] = {};
                // Values are taken as raw bytes, which works for any element type without knowing
                // it. An element larger than 64 bytes is not copied and shows as zeros, so for
                // such a type only the number of values would be compared.
                if (direct->GetElementSize() > 0 && direct->GetElementSize() <= 64) direct->CopyOut(i, bytes);
                text += " ";
                for (int b = 0; b < direct->GetElementSize() && b < 64; ++b) {
                    std::snprintf(item, sizeof item, "%02x", bytes[b]);
                    text += item;
                }
            }
            text += " |";
            for (int index : Indices(element)) text += ' ' + std::to_string(index);
        }
        text += "\n";
    }
    // Keys are taken from the first stack's first layer. Without a stack the node part is left out
    // and the text ends with the meshes.
    const auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    for (int n = 0; layer != nullptr && n < scene->GetSrcObjectCount(KrzNode::ClassId); ++n) {
        auto* node = static_cast<KrzNode*>(scene->GetSrcObject(KrzNode::ClassId, n));
        text += std::string("node ") + node->GetName() + ":\n" + ExactTransformKeys(node, layer);
    }
    return text;
}

TEST_F(AlembicImportTest, ImportIsWholeOrFailsForMemoryWhateverAllocationFails)
{
    // A small archive that still reaches many parts of the import: a moving Xform, a mesh with
    // moving points, normals, UVs and an assigned material, and a file texture. It is kept small
    // because the import is run again and again with a different allocation failing.
    build::Archive archive = At24(3);
    build::Object mesh = build::PolyMesh("mesh", MovingQuad(3), {0, 1, 2, 3}, {4}, 1,
                                         {Param("N", 3, {0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4}, "fvr"),
                                          Param("uv", 2, {0, 0, 1, 0, 1, 1, 0, 1}, "fvr")});
    mesh.props[0].children.push_back(build::StringScalar(".material.assign", {"/mat"}));
    archive.top.children.push_back(build::Xform("x", {0x10}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 1, {mesh}));
    archive.top.children.push_back(MaterialObject("mat", {NetworkNode("file1", "file", {FileName("a.png")}),
                                                          NetworkNode("phong1", "phong", {Float("eccentricity", 0.3f)},
                                                                      {"color", "file1.outColor"})}));
    const std::string path = SaveArchive("alloc.abc", archive);
    // The differences from the whole scene, the import's with memory. It is made anew for each
    // comparison: while a second manager lives, some blocks of a failed run outlive the run's
    // own manager, and the runs' balance would count them.
    const auto differences = [&](KrzScene* scene) {
        Import whole(path);
        if (!whole.read) return std::string("no whole scene");
        // Two comparisons add up to one answer: the object model first, then the mesh data and
        // keys. An empty text means that nothing differed.
        std::string text = CompareDocuments(whole.scene, scene);
        const std::string expected = SceneData(whole.scene), actual = SceneData(scene);
        if (actual != expected) text += "data:\n" + expected + "vs\n" + actual;
        return text;
    };
    {
        // Once first, so that what the SDK makes once per process is made.
        Import whole(path);
        ASSERT_TRUE(whole.read);
        // Makes sure that the data text does contain transform keys. If it did not, two scenes
        // without keys would compare as equal.
        ASSERT_NE(SceneData(whole.scene).find("T X: 0="), std::string::npos);
    }

    int failed = 0;
    const KrzFailEachResult result = KrzFailEachAllocation([&](int index) {
        KrzManager* manager = nullptr;
        KrzScene* scene = nullptr;
        KrzStatus status;
        KrzAlembicReader* reader = nullptr;
        bool opened = false;
        {
            // The archive layer has its own such test; here only the import fails.
            const KrzAllocFailurePause pause;
            manager = KrzManager::Create();
            scene = KrzScene::Create(manager, "scene");
            // The reader reports into the status given here, which is what the failing runs are
            // judged by.
            reader = new KrzAlembicReader(manager, 0, &status);
            opened = reader->OpenFile(path.c_str());
        }
        // The one statement that runs outside a pause, so a failing allocation can hit nothing but
        // the import into the scene.
        const bool read = opened && reader->ReadDocument(scene);
        {
            // The checks and the clean-up allocate too, so failures are paused again before them.
            const KrzAllocFailurePause pause;
            SCOPED_TRACE("allocation " + std::to_string(index));
            EXPECT_TRUE(opened);
            if (read) {
                // A run that reports success must have the whole scene. An import that left
                // something out because of a failed allocation and still answered true is caught
                // by the comparison.
                EXPECT_EQ(status.code, KrzStatusCode::Success);
                EXPECT_EQ(differences(scene), "");
            } else {
                ++failed;
                EXPECT_EQ(status.code, KrzStatusCode::InsufficientMemory);
                EXPECT_STREQ(status.Message(), "Insufficient memory");
            }
            // The reader goes before the manager it was made with.
            delete reader;
            manager->Destroy();
        }
    });
    EXPECT_TRUE(result.completed);
    // Without one failing run, the branch for failures would not have been tested at all.
    EXPECT_GT(failed, 0);
}

// ---------------------------------------------------------------------------------------------
// Samples

TEST(AlembicImportSamples, CubeIsAnOutwardCubeUnderItsTransform)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    Import in((samples / "cube.abc").string());
    ASSERT_TRUE(in.read);
    KrzMesh* mesh = in.Mesh({"cube1", "cube1Shape"});
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 8);
    ASSERT_EQ(mesh->GetPolygonCount(), 6);
    EXPECT_EQ(Corners(mesh, 0), (std::vector<int>{3, 2, 0, 1}));
    // Every corner normal points away from the cube's centre.
    KrzVector4 centre;
    // The mean of the eight points, built up in eighths. In the same way sum below becomes the
    // middle of a face from four quarters.
    for (int i = 0; i < 8; ++i) centre = centre + mesh->GetControlPoints()[i] * (1.0 / 8.0);
    for (int p = 0; p < 6; ++p) {
        KrzVector4 normal, sum;
        for (int c = 0; c < 4; ++c) sum = sum + mesh->GetControlPoints()[mesh->PolygonCornerPoint(p, c)] * 0.25;
        ASSERT_TRUE(mesh->CornerNormal(p, 0, normal));
        const KrzVector4 out = sum - centre;
        // A positive dot product means that the normal points to the same side as the way from the
        // cube's centre to the face, so outward. The sign is enough, whatever the lengths of the
        // two vectors and wherever the cube stands.
        EXPECT_GT(out[0] * normal[0] + out[1] * normal[1] + out[2] * normal[2], 0.0) << "polygon " << p;
    }
    // The cache object is made for animation of any kind, so it is there although no mesh has a
    // deformer.
    EXPECT_EQ(in.Count(KrzCache::ClassId), 1);
    EXPECT_EQ(in.Count(KrzVertexCacheDeformer::ClassId), 0) << "only the parent animates";
    ASSERT_NE(in.Stack(), nullptr);
    EXPECT_STREQ(in.Stack()->GetName(), "cube.abc");
    EXPECT_STREQ(in.Stack()->AnimLayerAt(0)->GetName(), "BaseLayer");
}

TEST(AlembicImportSamples, OtherSamplesImportSoundly)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    {
        Import in((samples / "polyMesh1.abc").string());
        ASSERT_TRUE(in.read);
        KrzNode* meshy = Find(in.scene->GetRootNode(), "meshy");
        // Searched by name at any depth. The node is there and its attribute is not, the same
        // outcome as for the refused topologies above.
        ASSERT_NE(meshy, nullptr);
        EXPECT_EQ(meshy->GetNodeAttribute(), nullptr);
        EXPECT_EQ(in.Count(KrzMesh::ClassId), 0);
        EXPECT_EQ(in.Count(KrzCache::ClassId), 0);
        ASSERT_NE(in.Stack(), nullptr);
        EXPECT_EQ(in.Stack()->GetLocalRange().start.GetSecondDouble(), 0.0);
        EXPECT_NEAR(in.Stack()->GetLocalRange().stop.GetSecondDouble(), 2.0, 1e-9);
    }
    for (const char* file : {"curves1.abc", "nurbs1.abc", "facesetSubD1.abc"}) {
        SCOPED_TRACE(file);
        Import in((samples / file).string());
        ASSERT_TRUE(in.read);
        // The hierarchy is still built for objects whose geometry is not turned into a mesh.
        EXPECT_GT(in.scene->GetRootNode()->GetChildCount(true), 0);
        EXPECT_EQ(in.Count(KrzMesh::ClassId), 0);
    }
    {
        Import in((samples / "camera1.abc").string());
        ASSERT_TRUE(in.read);
        // A camera makes no node, so this archive leaves the root empty, and its stack has the
        // same zero range as that of an empty archive.
        EXPECT_EQ(in.scene->GetRootNode()->GetChildCount(true), 0);
        EXPECT_EQ(in.Stack()->GetLocalRange().start, KrzTimeValue(0));
        EXPECT_EQ(in.Stack()->GetLocalRange().stop, KrzTimeValue(0));
    }
    {
        Import in((samples / "MaterialAssignment.abc").string());
        ASSERT_TRUE(in.read);
        EXPECT_EQ(in.Count(KrzSurfaceLambert::ClassId), 0);
    }
    {
        Import in((samples / "hdf5" / "cube.abc").string());
        ASSERT_TRUE(in.read);
        ASSERT_EQ(in.Count(KrzVertexCacheDeformer::ClassId), 2);  // P and N
        auto* deformer = static_cast<KrzVertexCacheDeformer*>(in.scene->GetSrcObject(KrzVertexCacheDeformer::ClassId, 0));
        EXPECT_STREQ(deformer->ChannelName.GetString().Text(), "/root/world/xform/pCube1/pCubeShape1[P]");
        KrzCache* cache = deformer->GetCache();
        ASSERT_NE(cache, nullptr);
        KrzStatus status;
        ASSERT_TRUE(cache->OpenForReading(&status)) << status.Message();
        const int channel = cache->FindChannel(deformer->ChannelName.GetString().Text(), &status);
        ASSERT_GE(channel, 0);
        // Room for the 8 points of the cube, three floats each; ReadFloats is told the number of
        // points and not of floats.
        float points[24];
        KrzTimeValue at;
        // Frame 1001 at 24 a second, so the cache must answer for a time far from 0.
        at.SetSecondDouble(1001.0 / 24.0);
        EXPECT_TRUE(cache->ReadFloats(channel, at, points, 8, &status));
        // Goes from the deformer back to the mesh it acts on, which also checks that the two are
        // connected.
        KrzMesh* mesh = static_cast<KrzMesh*>(deformer->GetDstObject(KrzMesh::ClassId, 0));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetNormalElementCount(), 1);
        EXPECT_EQ(mesh->GetNormalElement(0)->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    }
}

TEST(AlembicImportSamples, MalformedArchivesFailOrImportSoundly)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(samples / "malformed")) {
        if (!item.is_regular_file()) continue;
        ++files;
        SCOPED_TRACE(item.path().filename().string());
        Import in(item.path().string());
        // Refusing to open a malformed file is a fine outcome. Once a file has opened, though, the
        // read must succeed and leave out what it cannot use. Running to the end without a crash
        // is part of the test.
        if (in.opened) {
            EXPECT_TRUE(in.read);
        }
    }
    // Guards against an empty or partly copied folder, with which the loop would pass without
    // testing much. It has to be changed when files are added or removed.
    EXPECT_EQ(files, 43);
    for (const char* file : {"polyMesh1.abc", "wrapTest1.abc", "polyMeshLayerA.abc", "cube2.abc"}) {
        SCOPED_TRACE(file);
        // Neither opening nor reading is asserted for these files, since the point is that no mesh
        // and no deformer comes of them.
        Import in((samples / file).string());
        EXPECT_EQ(in.Count(KrzMesh::ClassId), 0);
        EXPECT_EQ(in.Count(KrzVertexCacheDeformer::ClassId), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The reader

TEST_F(AlembicImportTest, ReaderOpensReadsAndCloses)
{
    const std::string path = One(build::PolyMesh("mesh1", kQuad, {0, 1, 2, 3}, {4}));
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzStatus own;
    KrzAlembicReader reader(manager, 0, &own);
    // Minor and revision start at 9 so that the zeros checked below must have been written by the
    // call. It answers false and fills in 1, 0, 0 all the same.
    std::int32_t major = 0, minor = 9, revision = 9;
    EXPECT_FALSE(reader.QueryFileVersion(major, minor, revision));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(revision, 0);
    EXPECT_TRUE(reader.GetOptions(true));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.OpenFile(""));
    EXPECT_EQ(own.code, KrzStatusCode::InvalidParameter);
    // Cleared after each refusal, so that the next check sees the code set by its own call and not
    // one left over.
    own.Clear();
    EXPECT_FALSE(reader.OpenFile((folder / "none.abc").string().c_str()));
    EXPECT_EQ(own.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(own.Message(), "File not opened");
    own.Clear();
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    // Opening a file on a reader that is already open succeeds and leaves it open.
    EXPECT_TRUE(reader.OpenFile(path.c_str()));
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_FALSE(reader.ReadDocument(nullptr));
    EXPECT_EQ(own.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(own.Message(), "Invalid document handle");
    own.Clear();
    // A document that is not a scene is refused with false alone. The status stays at success,
    // unlike with the null document before it, so a caller has to look at the answer and not just
    // at the status.
    EXPECT_FALSE(reader.ReadDocument(KrzDocument::Create(manager, "document")));
    EXPECT_EQ(own.code, KrzStatusCode::Success);
    ASSERT_TRUE(reader.ReadDocument(scene));
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    EXPECT_TRUE(reader.CloseFile());
    EXPECT_FALSE(reader.IsOpen());
    own.Clear();
    // A closed reader does not open again, not even the file it had open before. A new reader is
    // needed for each further pass.
    EXPECT_FALSE(reader.OpenFile(path.c_str()));
    EXPECT_EQ(own.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(own.Message(), "File not opened");
    EXPECT_FALSE(reader.ReadDocument(scene));

    // Readers made without a status share one.
    KrzAlembicReader first(manager, 0), second(manager, 0);
    // Since the status is shared, an error reported through one such reader is seen through the
    // other as well. Callers that need to tell them apart must pass a status of their own.
    EXPECT_EQ(first.GetStatus(), second.GetStatus());
    EXPECT_EQ(first.GetStatus(), KrzAlembicReader::GetSharedStatus());
    manager->Destroy();
}

// Every cut of an archive, a damaged first byte and a file that is not an archive: a refused
// set-up carries a reason, never code 0 with an empty message.
TEST_F(AlembicImportTest, RefusedArchivesSayWhy)
{
    KRZ_ALEMBIC_SAMPLES(samples);
    std::ifstream in(samples / "cube.abc", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An archive that could not be read would give an empty string, and then there would be
    // nothing to cut.
    ASSERT_GT(whole.size(), 16u);
    std::vector<std::pair<std::string, std::string>> files;
    // Cuts at lengths 0, 7, 14 and so on, so the empty file is among them. The step of 7 keeps the
    // number of files down and, being odd, does not stay on even offsets.
    for (std::size_t size = 0; size < whole.size(); size += 7) files.emplace_back("cut " + std::to_string(size), whole.substr(0, size));
    std::string damaged = whole;
    // The exclusive or with a value other than 0 is certain to change the byte, whatever it was.
    damaged[0] = static_cast<char>(damaged[0] ^ 0x55);
    files.emplace_back("first byte", damaged);
    files.emplace_back("garbage", std::string(512, 'x'));
    KrzManager* manager = KrzManager::Create();
    const std::string path = (folder / "refused.abc").string();
    int refused = 0;
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        // The stream is a temporary, so it is closed and its bytes are written by the end of this
        // statement, before the importer opens the file. Truncating removes what a longer file of
        // an earlier round left.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        KrzImporter* importer = KrzImporter::Create(manager, "");
        // A cut archive may also be accepted, and that is no failure here. What is checked is that
        // every refusal carries the code and a message with the file's name.
        if (!importer->Setup(path.c_str(), -1, nullptr)) {
            ++refused;
            EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::InvalidFile);
            EXPECT_STREQ(importer->GetStatus().Message(), "File is corrupted refused.abc");
        }
        importer->Destroy();
    }
    // At least one file must have been refused, or no message would have been looked at.
    EXPECT_GT(refused, 0);
    manager->Destroy();
}

TEST_F(AlembicImportTest, ImporterReadsArchivesThroughTheRegistry)
{
    const std::string path = One(build::PolyMesh("mesh1", kQuad, {0, 1, 2, 3}, {4}));
    KrzManager* manager = KrzManager::Create();
    KrzImporter* importer = KrzImporter::Create(manager, "");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // The importer is not told to use the Alembic reader by any call here; the set-up has to
    // arrive at it from the path. The status message is printed on failure.
    ASSERT_TRUE(importer->Setup(path.c_str(), -1, nullptr)) << importer->GetStatus().Message();
    ASSERT_TRUE(importer->Import(scene)) << importer->GetStatus().Message();
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
    // The stack carries the file's name on this way as well, just as when the cache reads the
    // scene directly.
    EXPECT_NE(scene->FindAnimStack("scene.abc"), nullptr);
    importer->Destroy();
    manager->Destroy();
}

} // namespace
