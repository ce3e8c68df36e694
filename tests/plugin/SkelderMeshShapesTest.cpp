// Mesh to shape conversion: corner lists per material, the corner order of triangles and quads,
// winding, colours, texture transforms, and meshes whose indices leave their arrays.
#include "KrzImportTestSupport.h"

#include "Skelder/SkelderMeshShapes.h"

#include "foundation/math/KrzMatrix.h"

#include <cmath>
#include <limits>

namespace {

using namespace importtest;
using namespace krzsdk;

// Fixture that builds small meshes in memory, without a file or scene. Mesh supplies points and
// polygons, Add creates a layer element, and the test fills its arrays and puts it on layer 0
// before the conversion.
class MeshShapesTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        manager = KrzManager::Create();
    }
    void TearDown() override
    {
        // Tests do not destroy their meshes and elements one by one; all of them are created under
        // this manager, which goes before the base fixture is torn down.
        manager->Destroy();
        ImportTest::TearDown();
    }
    KrzMesh* Mesh(std::initializer_list<double> points, std::initializer_list<std::vector<int>> polygons)
    {
        // A new owner for every mesh, so that the cases of one test do not share any object.
        KrzObject* owner = KrzObject::Create(manager, "owner");
        return MakeMesh(owner, points, polygons);
    }
    template <typename Element>
    Element* Add(KrzMesh* mesh, KrzMappingMode mapping, KrzReferenceMode reference)
    {
        // The element starts with empty arrays and is not yet part of a layer. The caller must add
        // the entries and call the layer's setter for that element type.
        Element* element = Element::Create(mesh, "element");
        element->SetMappingMode(mapping);
        element->SetReferenceMode(reference);
        return element;
    }
    // The x of every corner of a shape, in list order.
    static std::vector<float> Xs(const kiv::Shape& shape)
    {
        std::vector<float> xs;
        for (const auto& p : shape.positions) xs.push_back(p[0]);
        return xs;
    }

    KrzManager* manager = nullptr;
};

// Points 0-3 of a unit square at x = 0, 1, 2, 3 (so a corner's x names its control point).
#define LINE_POINTS 0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 1, 0, 4, 2, 0, 5, 2, 0

// Checks how polygons are sorted into shapes by material. A material that receives no polygon
// gives no shape, and an index that cannot be used leaves the polygon with the material before it:
// for {1, 7} with two materials, both triangles land in material 1, as 6 corners.
TEST_F(MeshShapesTest, MaterialsOfPolygonsChooseTheShapes)
{
    struct Case {
        const char* name;
        std::vector<int> materials;  // by polygon; empty: an all-same element
        int materialCount;
        std::vector<std::int32_t> shapes;  // material index of each shape
        std::vector<std::size_t> corners;  // corners of each shape
    };
    const Case cases[] = {
        {"two triangles of material 1 of 2", {1, 1}, 2, {1}, {6}},
        {"one each", {0, 1}, 2, {0, 1}, {3, 3}},
        {"an index out of range keeps the current material", {1, 7}, 2, {1}, {6}},
        {"a negative index keeps it too", {1, -1}, 2, {1}, {6}},
        {"a short index array keeps it for the rest", {1}, 2, {1}, {6}},
        {"all same puts everything in 0", {}, 2, {0}, {6}},
        {"one material for any index", {3, 1}, 1, {0}, {6}},
    };
    for (const Case& c : cases) {
        // Two triangles that share no points, so each contributes three corners of its own.
        KrzMesh* mesh = Mesh({LINE_POINTS}, {{0, 1, 2}, {3, 4, 5}});
        if (c.materials.empty()) {
            // An empty list stands for the all-same element; the loop's other branch builds one
            // index per polygon, which may also be too few.
            SetMaterials(mesh, {}, true);
        } else {
            auto* element = Add<KrzLayerElementMaterial>(mesh, KrzMappingMode::ByPolygon, KrzReferenceMode::IndexToDirect);
            for (int index : c.materials) element->GetIndexArray()->Add(index);
            mesh->LayerAt(0)->SetMaterialElement(element);
        }
        // The material count decides which indices are valid. With a count of 1 the indices are
        // not looked at, so {3, 1} still gives material 0.
        const std::vector<kiv::Shape> shapes = buildMeshShapes(mesh, c.materialCount);
        ASSERT_EQ(shapes.size(), c.shapes.size()) << c.name;
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(shapes[i].materialIndex, c.shapes[i]) << c.name;
            EXPECT_EQ(shapes[i].positions.size(), c.corners[i]) << c.name;
        }
    }
}

TEST_F(MeshShapesTest, QuadsSplitAndWindingFollowsTheFrontFaces)
{
    KrzMesh* mesh = Mesh({LINE_POINTS}, {{0, 1, 2, 3}});
    std::vector<kiv::Shape> shapes = buildMeshShapes(mesh, 1);
    ASSERT_EQ(shapes.size(), 1u);
    // The quad becomes the triangles 0, 1, 2 and 2, 3, 0. Corners 0 and 2 are stored twice:
    // positions are listed per corner, not shared.
    EXPECT_EQ(Xs(shapes[0]), (std::vector<float>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(shapes[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(shapes[0].boundsMin, (kiv::Vec<3, float>(0, 0, 0)));
    EXPECT_EQ(shapes[0].boundsMax, (kiv::Vec<3, float>(3, 1, 0)));
    EXPECT_TRUE(shapes[0].colors.empty());
    // Normals and texture coordinates have one entry per corner even though the mesh has neither,
    // whereas colours stay empty when there are none.
    EXPECT_EQ(shapes[0].normals.size(), 6u);
    EXPECT_EQ(shapes[0].texCoords.size(), 6u);

    // A static setting, not one of the mesh, and it is read during the conversion: the same mesh
    // gives another result on the next call.
    Tpx::Devices::Sys::SetFrontIsCounterClockwise(false);
    shapes = buildMeshShapes(mesh, 1);
    ASSERT_EQ(shapes.size(), 1u);
    // The whole index list is reversed, which turns the winding of each triangle and also swaps
    // the order of the triangles.
    EXPECT_EQ(shapes[0].indices, (std::vector<std::uint32_t>{5, 4, 3, 2, 1, 0}));
}

// Each attribute uses a different mapping, so a wrong lookup shows up as a wrong value: normals
// per polygon through indices, texture coordinates per corner, colours per control point.
TEST_F(MeshShapesTest, AttributesByEveryMappingAndReference)
{
    // Two triangles over points 0-5; corner values tell which entry was read.
    KrzMesh* mesh = Mesh({LINE_POINTS}, {{0, 1, 2}, {3, 4, 5}});
    KrzLayer* layer = mesh->LayerAt(0);
    auto* normals = Add<KrzLayerElementNormal>(mesh, KrzMappingMode::ByPolygon, KrzReferenceMode::IndexToDirect);
    normals->GetDirectArray()->Add(KrzVector4(0, 0, 1, 0));
    normals->GetDirectArray()->Add(KrzVector4(0, 1, 0, 0));
    // The indices are crossed on purpose: polygon 0 reads entry 1 and polygon 1 reads entry 0.
    // Reading by polygon number without the index would give the normals the wrong way round.
    normals->GetIndexArray()->Add(1);
    normals->GetIndexArray()->Add(0);
    layer->SetNormalElement(normals);
    auto* uvs = Add<KrzLayerElementUV>(mesh, KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Direct);
    // Corner i has u = 0.1 * i, so corner 5, the last of the second triangle, must show 0.5.
    for (int i = 0; i < 6; ++i) uvs->GetDirectArray()->Add(KrzVector2(0.1 * i, 1.0));
    layer->SetUVElement(uvs, KrzTextureChannelFirst);
    auto* colours = Add<KrzLayerElementVertexColor>(mesh, KrzMappingMode::ByControlPoint, KrzReferenceMode::Direct);
    // Only control point 4 is coloured. It is used by one corner, number 4 in the list.
    for (int i = 0; i < 6; ++i) colours->GetDirectArray()->Add(i == 4 ? KrzColor(1.0, 0.5, 0.0, 1.0) : KrzColor(0, 0, 0, 0));
    layer->SetVertexColorElement(colours);

    const SkelderMaterialVertexLists lists = buildMaterialVertexLists(mesh, 1);
    EXPECT_EQ(lists.flags, std::uint32_t(kSkelderHasNormals | kSkelderHasUVs | kSkelderHasColors));
    ASSERT_EQ(lists.lists.size(), 1u);
    const std::vector<SkelderCorner>& corners = lists.lists[0];
    ASSERT_EQ(corners.size(), 6u);
    EXPECT_EQ(corners[0].normal[1], 1.0f);  // polygon 0: index 1
    EXPECT_EQ(corners[3].normal[2], 1.0f);  // polygon 1: index 0
    EXPECT_FLOAT_EQ(corners[5].uv[0], 0.5f);
    EXPECT_EQ(corners[5].uv[1], 1.0f);
    // Vertex colours are rounded: 0.5 * 255 = 127.5 becomes 128.
    const std::uint8_t expected[4] = {255, 128, 0, 255};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(corners[4].color[c], expected[c]);

    const std::vector<kiv::Shape> shapes = buildMeshShapes(mesh, 1);
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(shapes[0].colors.size(), 6u);
    EXPECT_EQ(shapes[0].colors[4], kiv::Color(255, 128, 0, 255));
}

// Colours mapped by polygon are left out entirely, although the layer has them and one entry per
// polygon. An all-same normal is spread over all corners.
TEST_F(MeshShapesTest, ColoursByPolygonAndAllSameAttributes)
{
    KrzMesh* mesh = Mesh({LINE_POINTS}, {{0, 1, 2}, {3, 4, 5}});
    auto* colours = Add<KrzLayerElementVertexColor>(mesh, KrzMappingMode::ByPolygon, KrzReferenceMode::Direct);
    colours->GetDirectArray()->Add(KrzColor(1, 1, 1, 1));
    colours->GetDirectArray()->Add(KrzColor(1, 1, 1, 1));
    mesh->LayerAt(0)->SetVertexColorElement(colours);
    // An all-same normal: every corner reads entry 0.
    auto* normals = Add<KrzLayerElementNormal>(mesh, KrzMappingMode::AllSame, KrzReferenceMode::Direct);
    normals->GetDirectArray()->Add(KrzVector4(1, 0, 0, 0));
    mesh->LayerAt(0)->SetNormalElement(normals);

    const std::vector<kiv::Shape> shapes = buildMeshShapes(mesh, 1);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_TRUE(shapes[0].colors.empty());
    for (const auto& normal : shapes[0].normals) EXPECT_EQ(normal, (kiv::Vec<3, float>(1, 0, 0)));
}

// First bad corner numbers and polygon sizes, then attribute arrays that are too short. A bad
// corner drops its whole polygon, while a bad attribute index costs only that value.
TEST_F(MeshShapesTest, NothingIsReadOutsideTheMeshArrays)
{
    struct Case {
        const char* name;
        std::vector<std::vector<int>> polygons;
        std::size_t corners;  // of the one shape (0: no shape)
    };
    // The mesh has the control points 0 to 5, so 6 is the first number past the end. In each case
    // that keeps a shape, the triangle 3, 4, 5 is what remains.
    const Case cases[] = {
        {"a corner past the control points skips its polygon", {{0, 1, 6}, {3, 4, 5}}, 3},
        {"a negative corner too", {{0, -2, 2}}, 0},
        {"polygons of 2 and 5 corners are dropped", {{0, 1}, {0, 1, 2, 3, 4}, {3, 4, 5}}, 3},
        {"a mesh without polygons gives nothing", {}, 0},
    };
    for (const Case& c : cases) {
        // Made without polygons and filled by hand below, so that polygons of any size and with
        // any corner number can be added.
        KrzMesh* mesh = Mesh({LINE_POINTS}, {});
        for (const auto& polygon : c.polygons) {
            mesh->OpenPolygon(-1, -1, -1, false);
            for (int corner : polygon) mesh->AppendPolygonCorner(corner, -1);
        }
        const std::vector<kiv::Shape> shapes = buildMeshShapes(mesh, 1);
        if (c.corners == 0) {
            EXPECT_TRUE(shapes.empty()) << c.name;
            // No usable corner means no shape at all, not an empty one.
            continue;
        }
        ASSERT_EQ(shapes.size(), 1u) << c.name;
        EXPECT_EQ(Xs(shapes[0]), (std::vector<float>{3, 4, 5})) << c.name;
    }

    // Indices past (or before) their arrays leave the attribute zero.
    KrzMesh* mesh = Mesh({LINE_POINTS}, {{0, 1, 2}, {3, 4, 5}});
    auto* normals = Add<KrzLayerElementNormal>(mesh, KrzMappingMode::ByControlPoint, KrzReferenceMode::Direct);
    // Only corner 0 lies on control point 0; the other five ask for entries 1 to 5, which do not
    // exist.
    normals->GetDirectArray()->Add(KrzVector4(0, 0, 1, 0));  // one entry for six points
    mesh->LayerAt(0)->SetNormalElement(normals);
    auto* uvs = Add<KrzLayerElementUV>(mesh, KrzMappingMode::ByPolygonVertex, KrzReferenceMode::IndexToDirect);
    uvs->GetDirectArray()->Add(KrzVector2(0.5, 0.5));
    // Index 0 is the only good one. Corner 1 has a negative index, corner 2 points past the single
    // entry, and corners 3 to 5 have no index.
    for (int index : {0, -1, 9}) uvs->GetIndexArray()->Add(index);  // three indices for six corners
    mesh->LayerAt(0)->SetUVElement(uvs, KrzTextureChannelFirst);
    // The reference mode Index is read in the same way as IndexToDirect. There is one index, so
    // corner 0 alone gets the white colour.
    auto* colours = Add<KrzLayerElementVertexColor>(mesh, KrzMappingMode::ByPolygonVertex, KrzReferenceMode::Index);
    colours->GetDirectArray()->Add(KrzColor(1, 1, 1, 1));
    colours->GetIndexArray()->Add(0);
    mesh->LayerAt(0)->SetVertexColorElement(colours);
    const std::vector<kiv::Shape> shapes = buildMeshShapes(mesh, 1);
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(shapes[0].positions.size(), 6u);
    EXPECT_EQ(shapes[0].normals[0], (kiv::Vec<3, float>(0, 0, 1)));
    EXPECT_EQ(shapes[0].texCoords[0], (kiv::Vec<2, float>(0.5f, 0.5f)));
    EXPECT_EQ(shapes[0].colors[0], kiv::Color(255, 255, 255, 255));
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(shapes[0].normals[i], (kiv::Vec<3, float>(0, 0, 0))) << i;
        EXPECT_EQ(shapes[0].texCoords[i], (kiv::Vec<2, float>(0, 0))) << i;
        // The colour list still covers all six corners; those without a readable entry are zero in
        // alpha as well.
        EXPECT_EQ(shapes[0].colors[i], kiv::Color(0, 0, 0, 0)) << i;
    }
}

TEST_F(MeshShapesTest, TextureTransformsAndFloatMatrices)
{
    kiv::Shape shape;
    shape.texCoords = {kiv::Vec<2, float>(0.25f, 0.5f), kiv::Vec<2, float>(1.0f, 0.0f)};
    kiv::Mat<4, float> shift;
    // A new matrix is the identity and the translation sits in row 3, so this adds 0.5 to u: 0.25
    // becomes 0.75, and 1.0 becomes 1.5 without wrapping.
    shift(3, 0) = 0.5f;
    transformTexCoords(shape, shift);
    EXPECT_EQ(shape.texCoords[0], (kiv::Vec<2, float>(0.75f, 0.5f)));
    EXPECT_EQ(shape.texCoords[1], (kiv::Vec<2, float>(1.5f, 0.0f)));
    kiv::Mat<4, float> flip;  // v to 1 - v
    flip(1, 1) = -1.0f;
    // Together with the -1 above this gives v' = -v + 1, so 0.5 stays 0.5 and 0 becomes 1.
    flip(3, 1) = 1.0f;
    // The coordinates are changed in place, so the flip works on the shifted values and u keeps
    // its 0.75 and 1.5.
    transformTexCoords(shape, flip);
    EXPECT_EQ(shape.texCoords[0], (kiv::Vec<2, float>(0.75f, 0.5f)));
    EXPECT_EQ(shape.texCoords[1], (kiv::Vec<2, float>(1.5f, 1.0f)));

    // Translation (1, 2, 3), no rotation and a scale of 2. The translation must turn up in row 3
    // of the converted matrix.
    KrzMatrix matrix(KrzVector4(1, 2, 3, 0), KrzVector4(0, 0, 0, 0), KrzVector4(2, 2, 2, 0));
    // Buffer()[1] is element (0, 1). The value is far beyond the largest float, about 3.4e38, and
    // must become infinity in the conversion.
    matrix.Buffer()[1] = 1e300;
    const kiv::Mat<4, float> converted = toFloatMatrix(matrix);
    EXPECT_EQ(converted(3, 0), 1.0f);
    EXPECT_EQ(converted(3, 2), 3.0f);
    EXPECT_EQ(converted(0, 0), 2.0f);
    EXPECT_EQ(converted(0, 1), std::numeric_limits<float>::infinity());
}

} // namespace
