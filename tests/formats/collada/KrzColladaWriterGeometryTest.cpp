// The COLLADA writer's geometry and shading: sources, vertices and primitive elements of a mesh,
// materials by polygon, broken index arrays, and the materials, effects, images and texture
// references.
#include "KrzColladaWriterTestSupport.h"

#include "foundation/KrzColor.h"
#include "geometry/KrzLayerElement.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzShading.h"

using namespace krzsdk;
using namespace krztest;

namespace {

// Checks how a mesh and its surface materials come out as COLLADA. Most tests build cubes in the
// fixture's scene, hang layer elements and materials on them through the static helpers, call
// Export, and then look up elements of the written document by tag or id. One test skips Export
// and calls the writer's WritePrimitives directly, to reach argument combinations one by one. The
// scene has to be complete before Export, and elements are looked up after it. Many expected
// numbers follow from the cube: 8 control points and 6 quads, so 24 polygon corners.
class ColladaWriterGeometry : public ColladaWriterTest {
protected:
    void SetUp() override
    {
        // An override replaces the base SetUp, so it has to be called by hand, and before the
        // options are set.
        ColladaWriterTest::SetUp();
        // Off, so that the cubes keep their quads and the counts below are in polygons of four
        // corners. The first test turns it on to compare.
        SetOption("Triangulate", false);
        SetOption("SingleMatrix", false);
    }
    // Appends layers until the index exists, so index 1 on a mesh without layers makes layers 0
    // and 1. A layer that is already there is returned as it is, which lets UVs, normals and
    // materials share layer 0.
    static KrzLayer* Layer(KrzMesh* mesh, int index)
    {
        while (mesh->LayerCount() <= index) mesh->AppendLayer();
        return mesh->LayerAt(index);
    }
    // The node's materials, all polygons on the first, or one index per polygon.
    static void AssignMaterials(KrzNode* node, KrzMesh* mesh, const std::vector<KrzSurfaceMaterial*>& materials,
                                const std::vector<int>& perPolygon = {})
    {
        // The indexes added below refer to places in the node's material list, so they match this
        // vector if the node had no materials before the call.
        for (KrzSurfaceMaterial* material : materials) node->AddMaterial(material);
        auto* element = static_cast<KrzLayerElementMaterial*>(Layer(mesh, 0)->CreateElement(KrzLayerElementKind::Material));
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        // An empty list stands for "all the same", so this helper cannot make a by-polygon element
        // without indexes. MaterialsByPolygon needs one and changes the element afterwards.
        element->SetMappingMode(perPolygon.empty() ? KrzMappingMode::AllSame : KrzMappingMode::ByPolygon);
        // AllSame takes a single index for the whole mesh, here 0 for the first material.
        if (perPolygon.empty()) element->GetIndexArray()->Add(0);
        for (int index : perPolygon) element->GetIndexArray()->Add(index);
    }
    // Per-corner normals (direct): corner c gets (c, 0, 1).
    static KrzLayerElementNormal* CornerNormals(KrzMesh* mesh, int layer, int corners)
    {
        auto* normals = static_cast<KrzLayerElementNormal*>(Layer(mesh, layer)->CreateElement(KrzLayerElementKind::Normal));
        normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        normals->SetReferenceMode(KrzReferenceMode::Direct);
        // The x value differs for each corner, so no two normals are equal. Passing fewer corners
        // than the mesh has leaves the last ones without a normal, which the broken-array test
        // relies on.
        for (int c = 0; c < corners; ++c) normals->GetDirectArray()->Add(KrzVector4(c, 0, 1, 0));
        return normals;
    }
    static KrzLayerElementUV* UVs(KrzMesh* mesh, int layer, int corners)
    {
        auto* uvs = static_cast<KrzLayerElementUV*>(Layer(mesh, layer)->CreateElement(KrzLayerElementKind::UV));
        uvs->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        uvs->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        // Bit 0 gives u and bit 1 gives v: c = 0, 1, 2, 3 makes (0,0), (1,0), (0,1), (1,1).
        for (int c = 0; c < 4; ++c) uvs->GetDirectArray()->Add(KrzVector2(c & 1, c >> 1));
        // The indexes run 0 1 2 3 0 1 ..., so corner c has UV c % 4, which repeats for each quad.
        // The index array can be shorter than the corners, while the four UVs are there in any
        // case.
        for (int c = 0; c < corners; ++c) uvs->GetIndexArray()->Add(c % 4);
        return uvs;
    }
    // The i-th primitive element's "p" text as numbers.
    std::vector<int> Indices(xmlNodePtr primitive) const
    {
        // The list is interleaved: each corner has one number per input offset, so the size is
        // corners times offsets, and input k of corner c is at c * offsets + k.
        std::istringstream in(XmlText(XmlChild(primitive, "p")));
        std::vector<int> values;
        // Reading ends at the first text that is not a number, so a malformed list shows up as a
        // size that is too small.
        for (int v; in >> v;) values.push_back(v);
        return values;
    }
    // "semantic:offset:set:source" of each input.
    static std::string Inputs(xmlNodePtr parent)
    {
        std::string text;
        for (xmlNodePtr input : XmlChildren(parent, "input")) {
            // The separator goes between inputs and not after the last. Inputs keep their document
            // order, so the expected strings check the order as well.
            if (!text.empty()) text += '|';
            text += XmlAttr(input, "semantic") + ":" + XmlAttr(input, "offset") + ":" +
                    XmlAttr(input, "set") + ":" + XmlAttr(input, "source");
        }
        return text;
    }
    // An effect is found by its material's name plus "-fx", the same id that the material's
    // instance_effect url points to.
    xmlNodePtr Effect(const std::string& material) const { return Find("effect", "id", material + "-fx"); }
    // The shading element of an effect ("phong", "lambert" ...).
    xmlNodePtr Shading(const std::string& material) const
    {
        // Takes the technique's first child element as the shading. front() needs at least one
        // child, so the material must have been exported before this is called.
        return XmlChildren(XmlChild(XmlChild(Effect(material), "profile_COMMON"), "technique")).front();
    }
    static std::string ChannelColor(xmlNodePtr shading, const char* channel)
    {
        // Gives the four numbers red, green, blue and alpha as one text. A channel that holds a
        // texture has no color child, so this is for plain channels.
        return XmlText(XmlChild(XmlChild(shading, channel), "color"));
    }
};

TEST_F(ColladaWriterGeometry, CubeAsPolylistAndAsTriangles)
{
    AddCube("Box");
    ASSERT_TRUE(Export());
    xmlNodePtr polylist = First("polylist");
    // An ASSERT ends the test here, so the lines below do not read from a null element.
    ASSERT_NE(polylist, nullptr);
    EXPECT_EQ(XmlAttr(polylist, "count"), "6");
    EXPECT_EQ(XmlAttr(polylist, "material"), "<none>");
    // Each count is followed by a space, the last one too, so the expected text ends in one.
    EXPECT_EQ(XmlText(XmlChild(polylist, "vcount")), "4 4 4 4 4 4 ");
    const std::string p = XmlText(XmlChild(polylist, "p"));
    // In "p" the space comes before each number instead, so the text begins with one.
    EXPECT_EQ(p.front(), ' ');
    // 6 quads of 4 corners with a single input offset make 24 numbers.
    EXPECT_EQ(Indices(polylist).size(), 24u);
    EXPECT_EQ(Inputs(polylist), "VERTEX:0:<none>:#Box-VERTEX");
    EXPECT_EQ(Inputs(First("vertices")), "POSITION:<none>:<none>:#Box-POSITION");
    EXPECT_EQ(XmlAttr(First("geometry"), "id"), "Box-lib");
    EXPECT_EQ(XmlAttr(First("geometry"), "name"), "BoxMesh");
    // 8 control points of 3 coordinates each. It happens to equal the corner count, but positions
    // are stored once per control point.
    EXPECT_EQ(XmlAttr(First("float_array"), "count"), "24");

    SetOption("Triangulate", true);
    ASSERT_TRUE(Export());
    // Looked up afresh after the second export; the polylist pointer from the first one is not
    // used again.
    xmlNodePtr triangles = First("triangles");
    ASSERT_NE(triangles, nullptr);
    // Each quad becomes two triangles: 6 * 2 = 12, and 12 * 3 = 36 indexes. A triangle's corner
    // count is fixed, so there is no vcount.
    EXPECT_EQ(XmlAttr(triangles, "count"), "12");
    EXPECT_EQ(XmlChild(triangles, "vcount"), nullptr);
    EXPECT_EQ(Indices(triangles).size(), 36u);
}

// Normals by corner need an index of their own and become a second input of the primitive. Normals
// by control point follow the position index, so they move into the vertices element and the
// primitive keeps one input.
TEST_F(ColladaWriterGeometry, NormalsByCornerOrByControlPoint)
{
    KrzMesh* cube = AddCube("Corners");
    CornerNormals(cube, 0, 24);
    KrzMesh* other = AddCube("Points");
    auto* normals = static_cast<KrzLayerElementNormal*>(Layer(other, 0)->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    normals->SetReferenceMode(KrzReferenceMode::Direct);
    // One normal for each of the cube's 8 control points, all equal, since this half of the test
    // looks at where the input goes and not at the values.
    for (int i = 0; i < 8; ++i) normals->GetDirectArray()->Add(KrzVector4(0, 0, 1, 0));
    ASSERT_TRUE(Export());
    const std::vector<xmlNodePtr> polylists = All("polylist");
    ASSERT_EQ(polylists.size(), 2u);
    EXPECT_EQ(Inputs(polylists[0]), "VERTEX:0:<none>:#Corners-VERTEX|NORMAL:1:<none>:#Corners-Normal0");
    const std::vector<int> p = Indices(polylists[0]);
    // 24 corners with two offsets, vertex and normal, make 48 numbers.
    ASSERT_EQ(p.size(), 48u);
    // Odd places hold the normal index. The normals are direct, so the corner number itself is the
    // index: corner 5 has its normal index 5 at p[11].
    for (int c = 0; c < 24; ++c) EXPECT_EQ(p[2 * c + 1], c);
    EXPECT_NE(Find("source", "id", "Corners-Normal0"), nullptr);
    EXPECT_EQ(Inputs(polylists[1]), "VERTEX:0:<none>:#Points-VERTEX");
    EXPECT_EQ(Inputs(Find("vertices", "id", "Points-VERTEX")),
              "POSITION:<none>:<none>:#Points-POSITION|NORMAL:<none>:<none>:#Points-Normal0");
}

// The set of an input is the number of its layer and not a count per kind: the colours are the
// first of their kind, yet they get set 1 because they are on layer 1. The offsets simply go up by
// one from input to input.
TEST_F(ColladaWriterGeometry, SecondUVLayerAndColoursGetTheirSets)
{
    KrzMesh* mesh = AddCube("Box");
    UVs(mesh, 0, 24);
    UVs(mesh, 1, 24);
    auto* colors = static_cast<KrzLayerElementVertexColor*>(Layer(mesh, 1)->CreateElement(KrzLayerElementKind::VertexColor));
    colors->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    colors->SetReferenceMode(KrzReferenceMode::Direct);
    for (int c = 0; c < 24; ++c) colors->GetDirectArray()->Add(KrzColor(1, 0, 0, 1));
    // No content is needed; the element's presence on the layer is enough for the warning checked
    // at the end.
    Layer(mesh, 1)->CreateElement(KrzLayerElementKind::PolygonGroup);
    ASSERT_TRUE(Export());
    xmlNodePtr polylist = First("polylist");
    EXPECT_EQ(Inputs(polylist), "VERTEX:0:<none>:#Box-VERTEX|TEXCOORD:1:0:#Box-UV0|TEXCOORD:2:1:#Box-UV1|"
                                "COLOR:3:1:#Box-VERTEX_COLOR1");
    // Sources: positions, the UV sources of every layer, then the colours.
    std::string sources;
    for (xmlNodePtr source : XmlChildren(First("mesh"), "source")) sources += XmlAttr(source, "id") + " ";
    EXPECT_EQ(sources, "Box-POSITION Box-UV0 Box-UV1 Box-VERTEX_COLOR1 ");
    // Colours are written with alpha, so a reader steps 4 numbers per colour.
    EXPECT_EQ(XmlAttr(XmlChild(XmlChild(Find("source", "id", "Box-VERTEX_COLOR1"), "technique_common"), "accessor"),
                      "stride"),
              "4");
    EXPECT_TRUE(Logged("Warning: Polygon groups are not supported (node Box)"));
}

TEST_F(ColladaWriterGeometry, MaterialsByPolygon)
{
    KrzNode* node = nullptr;
    KrzMesh* mesh = AddCube("Box", &node);
    KrzSurfaceMaterial* red = KrzSurfacePhong::Create(scene, "Red");
    KrzSurfaceMaterial* blue = KrzSurfaceLambert::Create(scene, "Blue");
    // Polygons 0, 3 and 4 are red and 1, 2 and 5 are blue, which gives the counts of 3 and 3
    // below.
    AssignMaterials(node, mesh, {red, blue}, {0, 1, 1, 0, 0, 1});
    KrzNode* emptyNode = nullptr;
    KrzMesh* empty = AddCube("Empty", &emptyNode);
    // With the empty list the helper makes an AllSame element holding index 0. The next two lines
    // turn it into a by-polygon element with no index at all, so no polygon has a material.
    AssignMaterials(emptyNode, empty, {red, blue}, {});
    empty->LayerAt(0)->GetMaterialElement()->SetMappingMode(KrzMappingMode::ByPolygon);
    empty->LayerAt(0)->GetMaterialElement()->GetIndexArray()->Empty();
    ASSERT_TRUE(Export());
    // Searched inside one geometry, since the document also holds the polylists of the second
    // cube.
    const std::vector<xmlNodePtr> polylists = XmlChildren(XmlChild(Find("geometry", "id", "Box-lib"), "mesh"), "polylist");
    ASSERT_EQ(polylists.size(), 2u);
    EXPECT_EQ(XmlAttr(polylists[0], "material"), "Red");
    EXPECT_EQ(XmlAttr(polylists[0], "count"), "3");
    EXPECT_EQ(XmlAttr(polylists[1], "material"), "Blue");
    EXPECT_EQ(XmlAttr(polylists[1], "count"), "3");
    // 3 quads of 4 corners with the vertex input alone make 12 numbers.
    EXPECT_EQ(Indices(polylists[1]).size(), 12u);
    // Polygons that no material holds are not lost: one element more, without a material, takes them.
    const std::vector<xmlNodePtr> none = XmlChildren(XmlChild(Find("geometry", "id", "Empty-lib"), "mesh"), "polylist");
    // One element for each of the two materials, even though both are empty, and one more for the
    // 6 polygons left over.
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(XmlAttr(none[0], "count"), "0");
    EXPECT_EQ(XmlAttr(none[1], "count"), "0");
    EXPECT_EQ(XmlAttr(none[2], "count"), "6");
    EXPECT_EQ(XmlAttr(none[2], "material"), "<none>");
    // One material and one effect each, however many nodes use them; the binding names both.
    EXPECT_EQ(All("material").size(), 2u);
    EXPECT_EQ(All("effect").size(), 2u);
    std::string bound;
    for (xmlNodePtr instance : All("instance_material")) bound += XmlAttr(instance, "symbol") + "=" + XmlAttr(instance, "target") + " ";
    // Each node binds its whole material list in order. The second cube binds both too, though
    // none of its polygons uses either.
    EXPECT_EQ(bound, "Red=#Red Blue=#Blue Red=#Red Blue=#Blue ");
    EXPECT_EQ(XmlAttr(Find("material", "id", "Red"), "name"), "Red");
    EXPECT_EQ(XmlAttr(XmlChild(Find("material", "id", "Red"), "instance_effect"), "url"), "#Red-fx");
    EXPECT_EQ(XmlName(Shading("Red")), "phong");
    EXPECT_EQ(XmlName(Shading("Blue")), "lambert");
    // A Lambert has neither the specular nor the reflection channels that the Phong shows below.
    // The comparison covers the order too.
    EXPECT_EQ(XmlChildNames(Shading("Blue")), "emission ambient diffuse transparent transparency");
    EXPECT_EQ(XmlChildNames(Shading("Red")),
              "emission ambient diffuse specular shininess reflective reflectivity transparent transparency");
    // With RGB_ZERO a transparent colour of zero means opaque, so a reader that ignored the
    // attribute would turn the transparency around.
    EXPECT_EQ(XmlAttr(XmlChild(Shading("Red"), "transparent"), "opaque"), "RGB_ZERO");
}

TEST_F(ColladaWriterGeometry, PolygonsOfMaterialIndexesBeyondTheMaterialsAreInNoPrimitive)
{
    KrzNode* node = nullptr;
    KrzMesh* mesh = AddCube("Box", &node);
    // The node has two materials, so 0 and 1 are valid. Polygons 2, 3 and 4 hold 2, -1 and 7,
    // which name no material.
    AssignMaterials(node, mesh, {KrzSurfaceLambert::Create(scene, "A"), KrzSurfaceLambert::Create(scene, "B")},
                    {0, 1, 2, -1, 7, 1});
    // Used without Export, so each call below makes one primitive element and its result can be
    // checked alone.
    KrzColladaWriter writer(manager, 0, &status);
    // This element is linked to no document, so the test owns it and has to free it at the end.
    xmlNodePtr meshElement = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("mesh"));
    struct Case {
        int index;
        bool all;
        const char* count;
    };
    // Material 0 has polygon 0, and material 1 has polygons 1 and 5. Index 2 gives 0 although
    // polygon 2 holds that very value, because the node has no third material. With the last flag
    // set the index is ignored and all 6 polygons are taken.
    const Case cases[] = {{0, false, "1"}, {1, false, "2"}, {2, false, "0"}, {0, true, "6"}};
    for (const Case& c : cases) {
        xmlNodePtr primitive = writer.WritePrimitives(meshElement, mesh, "M", c.index, "Box", c.all);
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(XmlAttr(primitive, "count"), c.count) << c.index;
    }
    // An index array shorter than the polygons selects only the polygons it covers.
    mesh->LayerAt(0)->GetMaterialElement()->GetIndexArray()->SetCount(2);
    // The array now holds 0 and 1 only. Polygon 5 has lost its index, so the count for material 1
    // falls from 2 to 1.
    EXPECT_EQ(XmlAttr(writer.WritePrimitives(meshElement, mesh, "M", 1, "Box", false), "count"), "1");
    // A mesh that no node holds has primitives only for every polygon.
    KrzMesh* loose = KrzMesh::Create(scene, "loose");
    // Without a node there is no material list to select from, so asking for material 0 gives null
    // and not an empty element.
    EXPECT_EQ(writer.WritePrimitives(meshElement, loose, "", 0, "loose", false), nullptr);
    EXPECT_NE(writer.WritePrimitives(meshElement, loose, "", 0, "loose", true), nullptr);
    // xmlFreeNode frees the children along with the element, so primitives must not be read after
    // this.
    xmlFreeNode(meshElement);
}

// A bad index is replaced by 0 instead of being left out. Each corner thus keeps its three
// numbers, and the corners after it stay in step.
TEST_F(ColladaWriterGeometry, BrokenIndexArraysWriteZeroWithAWarning)
{
    KrzMesh* mesh = AddCube("Broken");
    // Normals exist for corners 0 to 4 only.
    auto* normals = CornerNormals(mesh, 0, 5);  // fewer normals than corners
    (void)normals;
    // Indexes exist for corners 0 to 9 only. Index 99 in place of the first adds the other case:
    // an index that is there but points past the four UVs.
    KrzLayerElementUV* uvs = UVs(mesh, 0, 10);  // fewer indexes than corners
    uvs->GetIndexArray()->SetAt(0, 99);          // and one beyond the UVs
    ASSERT_TRUE(Export());
    const std::vector<int> p = Indices(First("polylist"));
    // 24 corners with vertex, normal and UV make 72 numbers. Corner c starts at 3 * c, with its
    // normal at +1 and its UV at +2.
    ASSERT_EQ(p.size(), 72u);
    EXPECT_EQ(p[1], 0);   // normal of corner 0
    EXPECT_EQ(p[2], 0);   // UV index 99 is beyond the four UVs
    // Corner 4 has the last normal there is, so its index is kept; the next line is the first one
    // beyond.
    EXPECT_EQ(p[3 * 4 + 1], 4);
    EXPECT_EQ(p[3 * 5 + 1], 0);   // normal 5 does not exist
    EXPECT_EQ(p[3 * 10 + 2], 0);  // UV index 10 does not exist
    // Corner 1 has valid data, which shows that zeros replace just the bad entries.
    EXPECT_EQ(p[3 * 1 + 2], 1);
    EXPECT_TRUE(Logged("Warning: Index out of range in the polygons or layer elements of node Broken"));
}

TEST_F(ColladaWriterGeometry, ShadingModelsAndColourRules)
{
    struct Case {
        const char* name;
        const char* model;  // null: a Phong
        const char* shading;
        const char* children;
    };
    // The model name is compared with its case: "Blinn" ends up as phong and "blinn" as blinn. The
    // child lists depend on the class as well, so a plain material written as phong has four
    // channels where a real Phong has nine.
    const Case cases[] = {
        {"P", nullptr, "phong",
         "emission ambient diffuse specular shininess reflective reflectivity transparent transparency"},
        {"BlinnCapital", "Blinn", "phong", "emission ambient diffuse specular"},
        {"BlinnLower", "blinn", "blinn", "emission ambient diffuse specular"},
        {"Flat", "constant", "constant", "emission"},
    };
    KrzNode* node = nullptr;
    KrzMesh* mesh = AddCube("Box", &node);
    std::vector<KrzSurfaceMaterial*> materials;
    for (const Case& c : cases) {
        KrzSurfaceMaterial* material = c.model ? KrzSurfaceMaterial::Create(scene, c.name)
                                               : static_cast<KrzSurfaceMaterial*>(KrzSurfacePhong::Create(scene, c.name));
        // The Phong keeps the model it was created with; the plain materials get theirs from the
        // table.
        if (c.model) material->ShadingModel.SetString(KrzString(c.model));
        materials.push_back(material);
    }
    auto* phong = static_cast<KrzSurfacePhong*>(materials[0]);
    phong->DiffuseColor.SetVector({1.0, 0.5, 0.0});
    phong->DiffuseFactor.SetDouble(0.5);
    // Flat is a plain material, so the factor has to be created as a property. It gets no emissive
    // colour to go with it, which is the case tested below.
    KrzProperty::Create(materials[3], KrzGetDataTypeFromName("Number"), "EmissiveFactor").SetDouble(0.3);
    // Each of the four materials has at least one polygon; the last two polygons go to the first
    // material again.
    AssignMaterials(node, mesh, materials, {0, 1, 2, 3, 0, 0});
    ASSERT_TRUE(Export());
    for (const Case& c : cases) {
        EXPECT_EQ(XmlName(Shading(c.name)), c.shading) << c.name;
        EXPECT_EQ(XmlChildNames(Shading(c.name)), c.children) << c.name;
    }
    // The factor is multiplied into the colour: (1, 0.5, 0) * 0.5 = (0.5, 0.25, 0). Alpha is not
    // scaled and stays 1.
    EXPECT_EQ(ChannelColor(Shading("P"), "diffuse"), "0.500000 0.250000 0.000000 1.000000");
    EXPECT_EQ(XmlAttr(XmlChild(XmlChild(Shading("P"), "diffuse"), "color"), "sid"), "diffuse");
    // A factor without a colour counts as grey of that strength, here 0.3 in all three.
    EXPECT_EQ(ChannelColor(Shading("Flat"), "emission"), "0.300000 0.300000 0.300000 1.000000");
    // With neither colour nor factor the channel is still written, as black.
    EXPECT_EQ(ChannelColor(Shading("BlinnLower"), "diffuse"), "0.000000 0.000000 0.000000 1.000000");
    EXPECT_EQ(XmlAttr(Effect("P"), "name"), "P");
    EXPECT_EQ(XmlAttr(XmlChild(XmlChild(Effect("P"), "profile_COMMON"), "technique"), "sid"), "standard");
}

TEST_F(ColladaWriterGeometry, TexturesOnEffectsAndTheirImages)
{
    KrzNode* node = nullptr;
    KrzMesh* mesh = AddCube("Box", &node);
    UVs(mesh, 0, 24);
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(scene, "Painted");
    KrzSurfaceMaterial* flat = KrzSurfaceMaterial::Create(scene, "Flat");
    // A constant effect has emission alone, so the diffuse texture connected below finds no
    // channel there.
    flat->ShadingModel.SetString(KrzString("constant"));
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "Wood");
    // The old drive form with a bar; the image's address below has "C:" in its place.
    texture->SetFileName("C|/textures/wood.png");
    // Only U is changed. The V direction keeps its default, so the test sees FALSE for wrapU and
    // TRUE for wrapV.
    texture->WrapModeU.SetEnum(1);
    // With 0 the texture belongs to the material it is connected to and is written into that
    // effect. With 1 it would get a material of its own, as the last test shows.
    texture->SetMaterialUse(0);
    texture->CurrentTextureBlendMode.SetEnum(0);
    phong->DiffuseColor.ConnectSourceObject(texture);
    // The same texture on a second channel, to check that image and parameters are not written
    // twice.
    phong->AmbientColor.ConnectSourceObject(texture);
    // A plain material has no DiffuseColor, so the property is created to have something to
    // connect to.
    KrzProperty::Create(flat, KrzGetDataTypeFromName("Color"), "DiffuseColor").ConnectSourceObject(texture);
    AssignMaterials(node, mesh, {phong, flat}, {0, 0, 0, 1, 1, 1});
    ASSERT_TRUE(Export());
    xmlNodePtr image = Find("image", "id", "Wood-image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XmlAttr(image, "name"), "Wood");
    EXPECT_EQ(XmlText(XmlChild(image, "init_from")), "file://C:/textures/wood.png");
    // Three connections to the texture, but one image.
    EXPECT_EQ(All("image").size(), 1u);
    xmlNodePtr diffuse = XmlChild(Shading("Painted"), "diffuse");
    // The texture takes the place of the colour; a channel does not hold both.
    EXPECT_EQ(XmlChild(diffuse, "color"), nullptr);
    const std::vector<xmlNodePtr> references = XmlChildren(diffuse, "texture");
    ASSERT_EQ(references.size(), 1u);
    // The texture names a sampler of the effect, which reads a surface of the image.
    EXPECT_EQ(XmlAttr(references[0], "texture"), "Wood-image-sampler");
    xmlNodePtr common = XmlChild(Effect("Painted"), "profile_COMMON");
    // One surface and one sampler serve both the diffuse and the ambient channel, and they come
    // before the technique that uses them.
    EXPECT_EQ(XmlChildNames(common), "newparam newparam technique");
    const std::vector<xmlNodePtr> parameters = XmlChildren(common, "newparam");
    EXPECT_EQ(XmlAttr(parameters[0], "sid"), "Wood-image-surface");
    EXPECT_EQ(XmlAttr(XmlChild(parameters[0], "surface"), "type"), "2D");
    EXPECT_EQ(XmlText(XmlChild(XmlChild(parameters[0], "surface"), "init_from")), "Wood-image");
    EXPECT_EQ(XmlAttr(parameters[1], "sid"), "Wood-image-sampler");
    EXPECT_EQ(XmlText(XmlChild(XmlChild(parameters[1], "sampler2D"), "source")), "Wood-image-surface");
    EXPECT_EQ(XmlAttr(references[0], "texcoord"), "CHANNEL0");
    xmlNodePtr technique = XmlChild(XmlChild(references[0], "extra"), "technique");
    EXPECT_EQ(XmlAttr(technique, "profile"), "QUILLAN");
    EXPECT_EQ(XmlChildNames(technique), "wrapU wrapV blend_mode");
    EXPECT_EQ(XmlText(XmlChild(technique, "wrapU")), "FALSE");
    EXPECT_EQ(XmlAttr(XmlChild(technique, "wrapU"), "sid"), "wrapU0");
    EXPECT_EQ(XmlText(XmlChild(technique, "wrapV")), "TRUE");
    EXPECT_EQ(XmlText(XmlChild(technique, "blend_mode")), "NONE");
    EXPECT_EQ(XmlChildren(XmlChild(Shading("Painted"), "ambient"), "texture").size(), 1u);
    // A constant effect has no channel to take it.
    EXPECT_TRUE(Logged("Warning: Could not find phong node in library effect #Flat-fx. Could not export texture "
                       "Wood-image."));
    // Diffuse and ambient of Painted; the one on Flat was dropped with the warning.
    EXPECT_EQ(All("texture").size(), 2u);
    // The scene gets its material connections back.
    KrzSurfaceMaterial* painted = node->GetMaterial(0);
    ASSERT_NE(painted, nullptr);
    // Exporting must leave the scene as it was, so the connection has to be found again
    // afterwards.
    EXPECT_TRUE(painted->FindProperty("DiffuseColor").IsConnectedSourceObject(texture));
}

TEST_F(ColladaWriterGeometry, AMeshThatFailsLastIsLeftOutAndTheDocumentIsSaved)
{
    // A sound mesh beside the broken one, to show that the failure stays with its own node.
    AddCube("Good");
    // A texture that uses its material, on a mesh whose material element no material can be
    // found through: the mesh fails, and it is the last step of the node pass.
    KrzNode* node = nullptr;
    KrzMesh* mesh = AddCube("Broken", &node);
    auto* materials = static_cast<KrzLayerElementMaterial*>(Layer(mesh, 0)->CreateElement(KrzLayerElementKind::Material));
    // No index is added and the mapping is by control point, so no material can be derived for a
    // polygon.
    materials->SetMappingMode(KrzMappingMode::ByControlPoint);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    auto* textures = static_cast<KrzLayerElementTexture*>(Layer(mesh, 0)->CreateElement(KrzLayerElementKind::TextureDiffuse));
    ASSERT_NE(textures, nullptr);
    textures->SetMappingMode(KrzMappingMode::ByControlPoint);
    textures->SetReferenceMode(KrzReferenceMode::Direct);
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "Stone");
    texture->SetFileName("/textures/stone.png");
    // The texture asks to be used with its material, which makes the missing material an error.
    texture->SetMaterialUse(0);
    textures->GetDirectArray()->Add(texture);
    // Export still reports success: the error is logged and the mesh is left out, but the document
    // is written.
    ASSERT_TRUE(Export());
    EXPECT_TRUE(Logged("ERROR: Could not find a material to export the texture 0 of layer 0 in mesh Broken."));
    EXPECT_TRUE(Logged("Warning: Mapping mode not supported for textures: 1"));
    EXPECT_NE(Find("geometry", "id", "Good-lib"), nullptr);
    // The failed mesh must leave no half-written geometry behind, and the node must not refer to
    // one either.
    EXPECT_EQ(Find("geometry", "id", "Broken-lib"), nullptr);
    EXPECT_EQ(XmlChild(NodeElement("Broken"), "instance_geometry"), nullptr);
    // The extra is missing too, while a node whose pass succeeds gets one.
    EXPECT_EQ(XmlChild(NodeElement("Broken"), "extra"), nullptr);
    EXPECT_NE(XmlChild(NodeElement("Good"), "instance_geometry"), nullptr);
}

TEST_F(ColladaWriterGeometry, ATextureOutsideItsMaterialGetsAMaterialOfItsOwn)
{
    KrzNode* node = nullptr;
    KrzMesh* mesh = AddCube("Box", &node);
    UVs(mesh, 0, 24);
    KrzSurfaceLambert* lambert = KrzSurfaceLambert::Create(scene, "Base");
    KrzFileTexture* decal = KrzFileTexture::Create(scene, "Decal");
    decal->SetFileName("/textures/decal.png");
    // Now the texture does not belong to the material it is connected to, so the writer makes a
    // material named after the texture and the channel.
    decal->SetMaterialUse(1);
    lambert->DiffuseColor.ConnectSourceObject(decal);
    // With no list per polygon all six use Base, so each of them is claimed by both Base and the
    // texture.
    AssignMaterials(node, mesh, {lambert});
    ASSERT_TRUE(Export());
    const std::vector<xmlNodePtr> polylists = All("polylist");
    // Guards the two index accesses below.
    ASSERT_GE(polylists.size(), 2u);
    // Each polygon lands in one element: the texture's own material takes them all.
    EXPECT_EQ(XmlAttr(polylists[0], "material"), "Decal-diffuse-Material");
    EXPECT_EQ(XmlAttr(polylists[0], "count"), "6");
    EXPECT_EQ(XmlAttr(polylists[1], "material"), "Base");
    // The element for Base is still written, but empty: 6 + 0 keeps the total at the cube's 6
    // polygons.
    EXPECT_EQ(XmlAttr(polylists[1], "count"), "0");
    xmlNodePtr own = Shading("Decal-diffuse-Material");
    ASSERT_NE(own, nullptr);
    // The new material is a phong although the texture came from a Lambert.
    EXPECT_EQ(XmlName(own), "phong");
    EXPECT_EQ(ChannelColor(own, "emission"), "0.000000 0.000000 0.000000 1.000000");
    EXPECT_EQ(XmlAttr(XmlChild(XmlChild(own, "diffuse"), "texture"), "texture"), "Decal-image-sampler");
    EXPECT_EQ(XmlAttr(Find("instance_material", "symbol", "Decal-diffuse-Material"), "target"), "#Decal-diffuse-Material");
    // The texture's material is one of the node's now, and is bound once.
    EXPECT_EQ(All("instance_material").size(), 2u);
}

} // namespace
