// Geometry (meshes, lines, layer elements, material indices, the geometry's own unit) and
// controllers (skins with clusters, weights, bind matrices and poses; morphs as blend shapes).
#include "KrzColladaTestSupport.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzLayerElementArray.h"
#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzShading.h"

using namespace krzsdk;

namespace {

using ColladaGeometryTest = krztest::ColladaTest;
using krztest::ColladaDocument;
using krztest::QuadGeometry;

// Copies an element's index array into a vector that can be compared in one step. A null element
// or a missing index array gives an empty vector, so a test fails on the comparison instead of
// crashing.
std::vector<int> Indices(const KrzLayerElement* element)
{
    std::vector<int> out;
    const KrzLayerElementArrayInt* indices = element ? element->GetIndexArray() : nullptr;
    for (int i = 0; indices && i < indices->Count(); ++i) out.push_back(indices->GetAt(i));
    return out;
}

// Builds materials m0, m1 and so on, which share the one effect "fx". The ids are those that Bind
// refers to.
std::string Materials(int count)
{
    std::string text = "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert/></technique>"
                       "</profile_COMMON></effect></library_effects><library_materials>";
    for (int i = 0; i < count; ++i) {
        text += "<material id=\"m" + std::to_string(i) + "\"><instance_effect url=\"#fx\"/></material>";
    }
    return text + "</library_materials>";
}

// Binds the symbol at position i to material "m" + i, so Materials must have been asked for at
// least as many as there are symbols here.
std::string Bind(const std::vector<std::string>& symbols)
{
    std::string text = "<bind_material><technique_common>";
    for (size_t i = 0; i < symbols.size(); ++i) {
        text += "<instance_material symbol=\"" + symbols[i] + "\" target=\"#m" + std::to_string(i) + "\"/>";
    }
    return text + "</technique_common></bind_material>";
}

// Two kinds of primitive in one mesh share a single run of polygons: 0 and 1 come from
// `<triangles>`, 2 and 3 from `<polylist>`.
TEST_F(ColladaGeometryTest, TrianglesPolylistAndTheirIndexArrays)
{
    const std::string normals = "<source id=\"g-n\"><float_array count=\"6\">0 0 1 0 1 0</float_array><technique_common>"
                                "<accessor count=\"2\" stride=\"3\"/></technique_common></source>";
    // In the triangles, `<p>` holds pairs of vertex and normal index, so "0 0 1 1 2 0" is the
    // corners 0 1 2 with the normals 0 1 0. The polylist has one input and therefore one index per
    // corner, split by `<vcount>` into 4 and 3.
    const std::string primitives = "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                                   "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/><p>0 0 1 1 2 0 0 1 2 0 3 1</p>"
                                   "</triangles><polylist count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\"/>"
                                   "<vcount>4 3</vcount><p>0 1 2 3 0 1 2</p></polylist>";
    ASSERT_TRUE(Read(ColladaDocument("<library_geometries>" + QuadGeometry("g", primitives, normals) + "</library_geometries>",
                                     "<node id=\"n\"><instance_geometry url=\"#g\"/></node>")));
    KrzMesh* mesh = Node("n")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 4);
    EXPECT_EQ(mesh->PolygonSize(0), 3);
    EXPECT_EQ(mesh->PolygonSize(2), 4);
    EXPECT_EQ(mesh->PolygonSize(3), 3);
    // The second triangle is 0 2 3, so its last corner is point 3.
    EXPECT_EQ(mesh->PolygonCornerPoint(1, 2), 3);
    const KrzLayerElement* normal = mesh->LayerAt(0)->GetNormalElement();
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetMappingMode(), KrzMappingMode::ByPolygonVertex);
    EXPECT_EQ(normal->GetReferenceMode(), KrzReferenceMode::IndexToDirect);
    // Six entries for the two triangles. The seven corners of the polylist, which has no normals,
    // add none; UV indices, in contrast, are padded.
    EXPECT_EQ(Indices(normal), (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(mesh->ControlPointCount(), 4);
    EXPECT_EQ(mesh->GetControlPointAt(2).y, 1.0);
    EXPECT_EQ(mesh->GetControlPointAt(2).w, 1.0);
    EXPECT_STREQ(mesh->GetName(), "g");
    EXPECT_EQ(mesh->FindProperty("COLLADA_ID").GetString(), "g");
}

TEST_F(ColladaGeometryTest, StripsAndFansAreReadAsTheirTriangles)
{
    // The quad's corners 0 1 2 3 counter-clockwise: a strip 0 1 3 2 and a fan 0 1 2 3 each give
    // its two triangles, both counter-clockwise; the second strip repeats a corner to join two
    // strips, and the triangles of no area that makes are left out. Normals follow each corner.
    const std::string normals = "<source id=\"g-n\"><float_array count=\"12\">0 0 1 0 0 2 0 0 3 0 0 4</float_array>"
                                "<technique_common><accessor count=\"4\" stride=\"3\"/></technique_common></source>";
    // The first strip pairs each corner with the normal of the same number. The fan numbers its
    // normals backwards, from 3 to 0, so a vertex index taken for a normal index would show. The
    // second strip, 0 1 1 2, gives (0, 1, 1) and (1, 1, 2), both without area, and so adds no
    // polygon.
    const std::string primitives =
        "<tristrips count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/><p>0 0 1 1 3 3 2 2</p><p>0 0 1 1 1 1 2 2</p></tristrips>"
        "<trifans count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/><p>0 3 1 2 2 1 3 0</p></trifans>";
    ASSERT_TRUE(Read(ColladaDocument("<library_geometries>" + QuadGeometry("g", primitives, normals) + "</library_geometries>",
                                     "<node id=\"n\"><instance_geometry url=\"#g\"/></node>")));
    KrzMesh* mesh = Node("n")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetPolygonCount(), 4);
    // The first two come from the strip 0 1 3 2. Its second triangle would be 1 3 2, which turns
    // the other way, so its first two corners are exchanged to give 3 1 2. The last two come from
    // the fan and share corner 0.
    const std::vector<std::vector<int>> expected = {{0, 1, 3}, {3, 1, 2}, {0, 1, 2}, {0, 2, 3}};
    for (int p = 0; p < 4; ++p) {
        ASSERT_EQ(mesh->PolygonSize(p), 3) << p;
        std::vector<int> corners;
        for (int k = 0; k < 3; ++k) corners.push_back(mesh->PolygonCornerPoint(p, k));
        // Compares the order of the corners and not just the set, because the normals are laid out
        // in the same order.
        EXPECT_EQ(corners, expected[p]) << p;
        // Counter-clockwise seen from +z.
        const KrzVector4 a = mesh->GetControlPointAt(corners[0]), b = mesh->GetControlPointAt(corners[1]),
                         c = mesh->GetControlPointAt(corners[2]);
        // This is the z part of the cross product of b - a and c - a. It is positive for a
        // counter-clockwise triangle and zero for one without area, so it would also catch a
        // degenerate triangle that slipped through.
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y), 0.0) << p;
    }
    // The strip gives 0 1 3 and 3 1 2, exchanged along with its corners. The fan's corners 0 1 2
    // and 0 2 3 carry the normals 3 2 1 and 3 1 0.
    EXPECT_EQ(Indices(mesh->LayerAt(0)->GetNormalElement()), (std::vector<int>{0, 1, 3, 3, 1, 2, 3, 2, 1, 3, 1, 0}));
}

// UV indices have to line up with the corners of the whole mesh, so a primitive without UVs gets a
// 0 for each corner. Mesh g has the bare triangle last, mesh h has it first.
TEST_F(ColladaGeometryTest, UVsArePaddedAndAlignedOverElements)
{
    const std::string uvs = "<source id=\"g-uv\"><float_array count=\"4\">0 0 1 1</float_array><technique_common>"
                            "<accessor count=\"2\" stride=\"2\"/></technique_common></source>"
                            "<source id=\"g-t\"><float_array count=\"3\">1 0 0</float_array><technique_common>"
                            "<accessor count=\"1\" stride=\"3\"/></technique_common></source>";
    // Three offsets make each corner a triple of vertex, UV and tangent: "0 1 0", "1 0 0", "2 1 0"
    // give the UV indices 1 0 1. Both TEXCOORD sets use offset 1 and so read the same index.
    const std::string withUV = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                               "<input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"1\" set=\"0\"/>"
                               "<input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"1\" set=\"1\"/>"
                               "<input semantic=\"TANGENT\" source=\"#g-t\" offset=\"2\"/><p>0 1 0 1 0 0 2 1 0</p></triangles>";
    const std::string withoutUV = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\"/><p>0 2 3</p></triangles>";
    ASSERT_TRUE(Read(ColladaDocument("<library_geometries>" + QuadGeometry("g", withUV + withoutUV, uvs) +
                                         QuadGeometry("h", withoutUV + withUV, uvs) + "</library_geometries>",
                                     "<node id=\"n\"><instance_geometry url=\"#g\"/></node>"
                                     "<node id=\"m\"><instance_geometry url=\"#h\"/></node>")));
    KrzMesh* mesh = Node("n")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The two TEXCOORD sets end up in two layers, set 0 in the first and set 1 in the second.
    ASSERT_EQ(mesh->LayerCount(), 2);
    const KrzLayerElementUV* first = mesh->LayerAt(0)->GetUVElement();
    const KrzLayerElementUV* second = mesh->LayerAt(1)->GetUVElement();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->GetName(), "");
    // 1 0 1 from the first triangle, then three zeros for the triangle without UVs.
    EXPECT_EQ(Indices(first), (std::vector<int>{1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Indices(second), (std::vector<int>{1, 0, 1, 0, 0, 0}));
    // The second UV pair of the source is (1, 1).
    EXPECT_EQ(first->GetDirectArray()->GetAt(1).x, 1.0);
    // TANGENT makes no element; its indices are read and dropped.
    EXPECT_EQ(mesh->LayerAt(0)->GetTangentElement(), nullptr);
    // An element whose predecessor had no UVs still starts at its own first corner.
    EXPECT_EQ(Indices(Node("m")->GetMesh()->LayerAt(0)->GetUVElement()), (std::vector<int>{0, 0, 0, 1, 0, 1}));
}

// The symbol on a primitive is looked up among the instance's bound materials, and the position
// found there becomes the polygon's material index.
TEST_F(ColladaGeometryTest, MaterialSymbolsBecomeIndices)
{
    // "other" has no binding, which gives its polygon the index -1.
    const std::string two = "<triangles count=\"1\" material=\"red\"><input semantic=\"VERTEX\" source=\"#g-v\"/><p>0 1 2</p></triangles>"
                            "<triangles count=\"1\" material=\"blue\"><input semantic=\"VERTEX\" source=\"#g-v\"/><p>0 2 3</p></triangles>"
                            "<triangles count=\"1\" material=\"other\"><input semantic=\"VERTEX\" source=\"#g-v\"/><p>1 2 3</p></triangles>";
    const std::string one = "<triangles count=\"1\" material=\"blue\"><input semantic=\"VERTEX\" source=\"#h-v\"/><p>0 1 2</p></triangles>";
    // Both instances bind red first and blue second, so red is index 0 and blue is index 1 on
    // either node.
    ASSERT_TRUE(Read(ColladaDocument(Materials(2) + "<library_geometries>" + QuadGeometry("g", two) + QuadGeometry("h", one) +
                                         "</library_geometries>",
                                     "<node id=\"n\"><instance_geometry url=\"#g\">" + Bind({"red", "blue"}) +
                                         "</instance_geometry></node><node id=\"m\"><instance_geometry url=\"#h\">" +
                                         Bind({"red", "blue"}) + "</instance_geometry></node>")));
    EXPECT_EQ(Node("n")->GetMaterialCount(), 2);
    const KrzLayerElement* byPolygon = Node("n")->GetMesh()->LayerAt(0)->GetMaterialElement();
    ASSERT_NE(byPolygon, nullptr);
    EXPECT_EQ(byPolygon->GetMappingMode(), KrzMappingMode::ByPolygon);
    // One index per polygon, in the order of the primitives.
    EXPECT_EQ(Indices(byPolygon), (std::vector<int>{0, 1, -1}));
    // Mesh h has a single primitive, so one index covers the whole mesh. It is 1, the place of
    // blue among the node's materials, even though the mesh does not use red.
    const KrzLayerElement* allSame = Node("m")->GetMesh()->LayerAt(0)->GetMaterialElement();
    ASSERT_NE(allSame, nullptr);
    EXPECT_EQ(allSame->GetMappingMode(), KrzMappingMode::AllSame);
    EXPECT_EQ(Indices(allSame), (std::vector<int>{1}));
}

// Three geometries in one read: c with colours per vertex, s with a unit of its own, and l made of
// lines.
TEST_F(ColladaGeometryTest, VertexColoursUnitsAndLines)
{
    // Four colours of four values each. The last value is 0.5 throughout, so that it cannot be
    // mistaken for the alpha of 1 expected below.
    const std::string colors = "<source id=\"c-col\"><float_array count=\"16\">1 0 0 0.5 0 1 0 0.5 0 0 1 0.5 1 1 1 0.5</float_array>"
                               "<technique_common><accessor count=\"4\" stride=\"4\"/></technique_common></source>";
    std::string colored = QuadGeometry("c", "<polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#c-v\"/><p>0 1 2 3</p></polygons>",
                                       colors);
    // A replacement of length 0 inserts the COLOR input just before `</vertices>`. An input placed
    // there belongs to the points and not to polygon corners, which is why the mapping mode below
    // is by control point. The tag must be found, since replace throws when given npos.
    colored.replace(colored.find("</vertices>"), 0, "<input semantic=\"COLOR\" source=\"#c-col\"/>");
    // The geometry is in centimetres and the document in metres, so its points are scaled by 0.01:
    // the z value of 300 becomes 3.
    const std::string scaled = "<geometry id=\"s\"><asset><unit meter=\"0.01\"/></asset><mesh><source id=\"s-p\">"
                               "<float_array count=\"3\">100 200 300</float_array><technique_common><accessor count=\"1\" "
                               "stride=\"3\"/></technique_common></source><vertices id=\"s-v\"><input semantic=\"POSITION\" "
                               "source=\"#s-p\"/></vertices><polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#s-v\"/>"
                               "<p>0 0 0</p></polygons></mesh></geometry>";
    // The segments are 0-1, 1-2 and 5-6. The first two meet at point 1 and form one run; points 3
    // and 4 are used by none.
    const std::string lines = "<geometry id=\"l\"><mesh><source id=\"l-p\"><float_array count=\"21\">0 0 0 1 0 0 2 0 0 3 0 0 4 0 0 5 0 0 6 0 0"
                              "</float_array><technique_common><accessor count=\"7\" stride=\"3\"/></technique_common></source>"
                              "<vertices id=\"l-v\"><input semantic=\"POSITION\" source=\"#l-p\"/></vertices><lines count=\"3\">"
                              "<input semantic=\"VERTEX\" source=\"#l-v\"/><p>0 1 1 2 5 6</p></lines></mesh></geometry>";
    ASSERT_TRUE(Read(ColladaDocument("<library_geometries>" + colored + scaled + lines + "</library_geometries>",
                                     "<node id=\"c\"><instance_geometry url=\"#c\"/></node>"
                                     "<node id=\"s\"><instance_geometry url=\"#s\"/></node>"
                                     "<node id=\"l\"><instance_geometry url=\"#l\"/></node>",
                                     "<unit meter=\"1\"/>")));
    const auto* color = Node("c")->GetMesh()->LayerAt(0)->GetVertexColorElement();
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->GetMappingMode(), KrzMappingMode::ByControlPoint);
    // The second colour is 0 1 0 0.5, so its green is 1.
    EXPECT_EQ(color->GetDirectArray()->GetAt(1)[1], 1.0);
    EXPECT_EQ(color->GetDirectArray()->GetAt(1)[3], 1.0);  // the fourth value is not the alpha
    EXPECT_NEAR(Node("s")->GetMesh()->GetControlPointAt(0).z, 3.0, 1e-9);
    KrzLine* line = Node("l")->GetLine();
    ASSERT_NE(line, nullptr);
    // A geometry made of lines alone gives the node a line and no mesh beside it.
    EXPECT_EQ(Node("l")->GetNodeAttributeCount(), 1);
    std::vector<int> points;
    for (int i = 0; i < line->IndexArraySize(); ++i) points.push_back(line->PointIndexAt(i));
    // Six indices become five, because the shared point 1 is written once.
    EXPECT_EQ(points, (std::vector<int>{0, 1, 2, 5, 6}));
    ASSERT_EQ(line->EndPositionCount(), 2);
    // End positions count places in the index array, not points: the first run ends at place 2,
    // which holds point 2, and the second at place 4, which holds point 6.
    EXPECT_EQ(line->EndPositionAt(0), 2);
    EXPECT_EQ(line->EndPositionAt(1), 4);
}

// One bad primitive costs the whole mesh, but the document still reads: Read returns true, the
// reason is logged and the node is kept without a mesh.
TEST_F(ColladaGeometryTest, BrokenPrimitivesDropTheMeshAndSayWhy)
{
    // This geometry owns the normal source "o-n". No node uses it; it is there for the next
    // geometry to point at.
    const std::string other = QuadGeometry("o", "", "<source id=\"o-n\"><float_array count=\"3\">0 0 1</float_array>"
                                                     "<technique_common><accessor count=\"1\" stride=\"3\"/></technique_common></source>");
    // "o-n" exists in the document but under another geometry, and that does not satisfy a
    // primitive's input. The position source of `<vertices>` is found more widely, as the next
    // test shows.
    const std::string foreign = QuadGeometry("f", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#f-v\" offset=\"0\"/>"
                                                  "<input semantic=\"NORMAL\" source=\"#o-n\" offset=\"1\"/><p>0 0 1 0 2 0</p></triangles>");
    // The quad has four points, 0 to 3, so index 9 lies outside.
    const std::string outside = QuadGeometry("x", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#x-v\"/><p>0 1 9</p></triangles>");
    // Without a VERTEX input nothing says which of the indices are points.
    const std::string noVertex = QuadGeometry("v", "<triangles count=\"1\"><p>0 1 2</p></triangles>");
    ASSERT_TRUE(Read(ColladaDocument("<library_geometries>" + other + foreign + outside + noVertex + "</library_geometries>",
                                     "<node id=\"f\"><instance_geometry url=\"#f\"/></node><node id=\"x\"><instance_geometry url=\"#x\"/>"
                                     "</node><node id=\"v\"><instance_geometry url=\"#v\"/></node>")));
    EXPECT_TRUE(Logged("ERROR: source \"o-n\" not found as <source> for <input>"));
    EXPECT_TRUE(Logged("ERROR: Index out of range in geometry \"x\""));
    EXPECT_TRUE(Logged("ERROR: No vertices defined in mesh "));
    for (const char* node : {"f", "x", "v"}) EXPECT_EQ(Node(node)->GetMesh(), nullptr) << node;
}

TEST_F(ColladaGeometryTest, SourcesOfEveryLibraryAreIndexedAndTheLaterIdWins)
{
    // The position source is defined twice, the second time in a second geometry library: the
    // later one (three points at z = 7) is the one the vertices find.
    const std::string first = "<library_geometries><geometry id=\"g\"><mesh><source id=\"shared\"><float_array count=\"3\">"
                              "0 0 0</float_array><technique_common><accessor count=\"1\" stride=\"3\"/></technique_common>"
                              "</source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#shared\"/></vertices>"
                              "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 1 2</p></triangles>"
                              "</mesh></geometry></library_geometries>";
    // This geometry is not instanced by a node. Its source still counts, because sources are
    // indexed by id across the libraries and not by use.
    const std::string second = "<library_geometries><geometry id=\"other\"><mesh><source id=\"shared\"><float_array "
                               "count=\"9\">0 0 7 1 0 7 0 1 7</float_array><technique_common><accessor count=\"3\" "
                               "stride=\"3\"/></technique_common></source></mesh></geometry></library_geometries>";
    ASSERT_TRUE(Read(ColladaDocument(first + second, "<node id=\"n\"><instance_geometry url=\"#g\"/></node>")));
    KrzMesh* mesh = Node("n")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Three points prove that the later source was taken. The earlier one has a single point, and
    // the triangle 0 1 2 would then be out of range and the mesh dropped.
    ASSERT_EQ(mesh->ControlPointCount(), 3);
    EXPECT_EQ(mesh->GetControlPointAt(2).z, 7.0);
    EXPECT_EQ(mesh->GetPolygonCount(), 1);
}

// A skin of `geometry` over the joints j0 and j1 with the given <vertex_weights> body.
std::string Skin(const char* id, const char* source, const std::string& weights, bool bindShape = false,
                 const char* jointArray = "IDREF_array", const char* joints = "j0 j1")
{
    // The sources are named after `id` with -j, -w and -m added, so two skins can share a
    // document. The inverse bind matrices move x by -1 and -2, the inverses of where kJoints puts
    // its joints. In `weights`, `<v>` holds pairs of joint index and weight index, and the weights
    // to choose from are 0.25 and 0.75. The optional bind shape moves x by 5.
    return std::string("<controller id=\"") + id + "\" name=\"" + id + "\"><skin source=\"#" + source + "\">" +
           (bindShape ? "<bind_shape_matrix>1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>" : "") +
           "<source id=\"" + id + "-j\"><" + jointArray + ">" + joints + "</" + jointArray + "><technique_common><accessor count=\"2\"/>"
           "</technique_common></source><source id=\"" + id + "-w\"><float_array>0.25 0.75</float_array><technique_common>"
           "<accessor count=\"2\"/></technique_common></source><source id=\"" + id + "-m\"><float_array>"
           "1 0 0 -1 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 -2 0 1 0 0 0 0 1 0 0 0 0 1</float_array><technique_common>"
           "<accessor count=\"2\" stride=\"16\"/></technique_common></source><joints><input semantic=\"JOINT\" source=\"#" +
           id + "-j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#" + id + "-m\"/></joints><vertex_weights count=\"4\">"
           "<input semantic=\"JOINT\" source=\"#" + id + "-j\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#" + id +
           "-w\" offset=\"1\"/>" + weights + "</vertex_weights></skin></controller>";
}

// j1 is a child of j0, so their global x positions are 1 and 1 + 1 = 2. Ids and sids differ on
// purpose: IDREF_array finds joints by id, Name_array by sid.
const std::string kJoints = "<node id=\"j0\" sid=\"s0\" type=\"JOINT\"><translate>1 0 0</translate>"
                            "<node id=\"j1\" sid=\"s1\" type=\"JOINT\"><translate>1 0 0</translate></node></node>";

// Two nodes use one skin: the mesh and its deformer are shared, while a bind pose is made for each
// node.
TEST_F(ColladaGeometryTest, SkinClustersWeightsMatricesAndPoses)
{
    // Point 0 has two pairs: joint 0 with weight 0, and joint 1 with weight 1. Point 1 has the
    // pair with joint -1, and points 2 and 3 have none.
    const std::string controllers =
        "<library_controllers>" + Skin("skin", "g", "<vcount>2 1 0 0</vcount><v>0 0 1 1 -1 0</v>") + "</library_controllers>";
    const std::string geometry = "<library_geometries>" +
                                 QuadGeometry("g", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\"/><p>0 1 2</p></triangles>") +
                                 "</library_geometries>";
    ASSERT_TRUE(Read(ColladaDocument(controllers + geometry,
                                     kJoints + "<node id=\"a\"><instance_controller url=\"#skin\"/></node>"
                                               "<node id=\"b\"><instance_controller url=\"#skin\"/></node>")))
        << status.Message();
    KrzMesh* mesh = Node("a")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The second instance reuses the mesh made for the first, so the skin is not added twice.
    EXPECT_EQ(Node("b")->GetMesh(), mesh);
    // The 1 selects skins here; the morph test passes 2 to get blend shapes.
    ASSERT_EQ(mesh->DeformerCount(1), 1);
    auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, 1));
    EXPECT_STREQ(skin->GetName(), "skin");
    ASSERT_EQ(skin->GetClusterCount(), 2);
    KrzCluster* first = skin->GetCluster(0);
    KrzCluster* second = skin->GetCluster(1);
    EXPECT_EQ(first->GetLink(), Node("j0"));
    EXPECT_EQ(second->GetLink(), Node("j1"));
    EXPECT_EQ(first->GetLinkMode(), 0);
    ASSERT_EQ(first->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(first->GetControlPointIndices()[0], 0);
    // j0 holds point 0 with the first weight, 0.25, and j1 below holds the same point with 0.75.
    EXPECT_DOUBLE_EQ(first->GetControlPointWeights()[0], 0.25);
    // The pair with joint -1 adds nothing.
    ASSERT_EQ(second->GetControlPointIndicesCount(), 1);
    EXPECT_DOUBLE_EQ(second->GetControlPointWeights()[0], 0.75);
    // This skin has no `<bind_shape_matrix>`, which stands for the identity.
    EXPECT_TRUE(first->GetTransformMatrix().IsIdentity());
    // The link matrix is the inverse of the inverse bind matrix: x goes from -2 to 2, the global
    // position of j1.
    EXPECT_NEAR(second->GetTransformLinkMatrix().GetTranslation().x, 2.0, 1e-9);
    // One pose per node that holds the geometry.
    ASSERT_EQ(scene->GetPoseCount(), 2);
    KrzPose* pose = scene->GetPose(0);
    EXPECT_TRUE(pose->IsBindPose());
    EXPECT_STREQ(pose->GetName(), "a");
    EXPECT_EQ(pose->GetNode(0), Node("a"));
    // The node itself, which comes first, and the two joints.
    EXPECT_EQ(pose->GetCount(), 3);
}

// Two faults in one skin with different weight: a joint name that matches nothing is logged and
// skipped over, while a bad weight index makes the read fail.
TEST_F(ColladaGeometryTest, SkinByNamesBadWeightIndexAndBindShape)
{
    // The pairs are (0, 0) and (1, 2). Two weights allow the indices 0 and 1, so 2 is one past the
    // end.
    const std::string controllers =
        "<library_controllers>" + Skin("skin", "g", "<vcount>1 1</vcount><v>0 0 1 2</v>", true, "Name_array", "s0 nobody") +
        "</library_controllers>";
    const std::string geometry = "<library_geometries>" +
                                 QuadGeometry("g", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\"/><p>0 1 2</p></triangles>") +
                                 "</library_geometries>";
    // The read returns false, yet what it built stays in the scene and the checks below can look
    // at it.
    EXPECT_FALSE(Read(ColladaDocument(controllers + geometry, kJoints + "<node id=\"a\"><instance_controller url=\"#skin\"/></node>")));
    EXPECT_STREQ(status.Message(), "Bad weight index detected");
    auto* skin = static_cast<KrzSkin*>(Node("a")->GetMesh()->DeformerAt(0, 1));
    // The unknown joint keeps its cluster, only without a link. Dropping it would shift the joint
    // indices used in `<v>`.
    ASSERT_EQ(skin->GetClusterCount(), 2);
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), Node("j0"));
    EXPECT_EQ(skin->GetCluster(1)->GetLink(), nullptr);
    EXPECT_TRUE(Logged("ERROR: There is no joint element with SID \"nobody\""));
    // The weight index equal to the weight count reads 0.
    ASSERT_EQ(skin->GetCluster(1)->GetControlPointIndicesCount(), 1);
    EXPECT_DOUBLE_EQ(skin->GetCluster(1)->GetControlPointWeights()[0], 0.0);
    // The bind shape matrix becomes the transform matrix of the cluster, so its x offset of 5
    // appears here.
    EXPECT_NEAR(skin->GetCluster(0)->GetTransformMatrix().GetTranslation().x, 5.0, 1e-9);
}

// A skin may take a morph as its source instead of a geometry. The chain is followed down to the
// base geometry, and both deformers end up on that one mesh.
TEST_F(ColladaGeometryTest, MorphsAndSkinsOverMorphs)
{
    const std::string geometry = "<library_geometries>" +
                                 QuadGeometry("base", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#base-v\"/><p>0 1 2</p></triangles>") +
                                 QuadGeometry("smile", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#smile-v\"/><p>0 1 2</p></triangles>") +
                                 "</library_geometries>";
    // Three targets but two weights. "smile" gets 0.5, and "missing" has a weight but no geometry
    // behind it.
    const std::string morph = "<controller id=\"morph\"><morph source=\"#base\" method=\"NORMALIZED\"><source id=\"mt\"><IDREF_array>"
                              "smile missing extra</IDREF_array></source><source id=\"mw\"><float_array>0.5 0.25</float_array></source>"
                              "<targets><input semantic=\"MORPH_TARGET\" source=\"#mt\"/><input semantic=\"MORPH_WEIGHT\" "
                              "source=\"#mw\"/></targets></morph></controller>";
    // The skin names the controller "morph" as its source, and the controllers stand before the
    // geometries they use, so references must be resolved by id and not by order in the file.
    const std::string controllers = "<library_controllers>" + morph +
                                    Skin("skin", "morph", "<vcount>1</vcount><v>0 0</v>") + "</library_controllers>";
    ASSERT_TRUE(Read(ColladaDocument(controllers + geometry, kJoints + "<node id=\"a\"><instance_controller url=\"#skin\"/></node>")))
        << status.Message();
    KrzMesh* mesh = Node("a")->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The node shows the base geometry, although its instance names the skin.
    EXPECT_STREQ(mesh->GetName(), "base");
    EXPECT_EQ(mesh->DeformerCount(1), 1);
    ASSERT_EQ(mesh->DeformerCount(2), 1);
    auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(0, 2));
    // "missing" names no geometry; the third target has no weight.
    ASSERT_EQ(blendShape->ChannelCount(), 1);
    KrzBlendShapeChannel* channel = blendShape->ChannelAt(0);
    // COLLADA weights run from 0 to 1 and the channel holds percent, so 0.5 becomes 50.
    EXPECT_DOUBLE_EQ(channel->DeformPercent.GetDouble(), 50.0);
    ASSERT_EQ(channel->TargetCount(), 1);
    EXPECT_STREQ(channel->TargetAt(0)->GetName(), "smile");
    // The target has the four points of the quad, including the one that its triangle 0 1 2 leaves
    // out.
    EXPECT_EQ(channel->TargetAt(0)->ControlPointCount(), 4);
}

} // namespace
