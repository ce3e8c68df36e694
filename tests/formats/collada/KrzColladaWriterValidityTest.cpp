// What makes a written document one that every reader takes: unique ids of the form an XML id
// must have, references that each name one of them, texts in UTF-8, polygons in the primitive that
// can hold them, elements in the order of the document's schema, and no element left empty.
#include "KrzColladaWriterTestSupport.h"

#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzSceneObjects.h"

#include <map>
#include <regex>
#include <set>

using namespace krzsdk;
using namespace krztest;

namespace {

class ColladaWriterValidity : public ColladaWriterTest {
protected:
    static KrzLayer* Layer(KrzMesh* mesh, int index)
    {
        while (mesh->LayerCount() <= index) mesh->AppendLayer();
        return mesh->LayerAt(index);
    }
    // The material on the node and on every polygon of its mesh.
    static void OneMaterial(KrzNode* node, KrzMesh* mesh, KrzSurfaceMaterial* material)
    {
        node->AddMaterial(material);
        auto* element = static_cast<KrzLayerElementMaterial*>(Layer(mesh, 0)->CreateElement(KrzLayerElementKind::Material));
        element->SetMappingMode(KrzMappingMode::AllSame);
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        element->GetIndexArray()->Add(0);
    }
};

// Every element below `parent`, in document order.
void Elements(xmlNodePtr parent, std::vector<xmlNodePtr>& out)
{
    for (xmlNodePtr child : XmlChildren(parent)) {
        out.push_back(child);
        Elements(child, out);
    }
}

TEST_F(ColladaWriterValidity, IdsAreUniqueXmlIdsAndEveryReferenceNamesOne)
{
    // Names that clash across kinds (a node, a material and a light named alike), names with
    // characters an id cannot hold, one document id given to two nodes, a camera two nodes share.
    KrzNode* box = nullptr;
    KrzMesh* mesh = AddCube("Box", &box);
    KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, "Box");
    OneMaterial(box, mesh, material);
    KrzNode* lamp = AddNode("Lamp");
    lamp->SetNodeAttribute(KrzLight::Create(scene, "Box"));
    KrzNode* odd = AddNode("a b#c&d");
    KrzProperty::Create(odd, KrzGetDataTypeFromName("KString"), "COLLADA_ID").SetString(KrzString("x y"));
    for (const char* name : {"First", "Second"}) {
        KrzNode* twin = AddNode(name);
        KrzProperty::Create(twin, KrzGetDataTypeFromName("KString"), "COLLADA_ID").SetString(KrzString("dup"));
    }
    KrzCamera* camera = KrzCamera::Create(scene, "Lens");
    AddNode("EyeA")->SetNodeAttribute(camera);
    AddNode("EyeB")->SetNodeAttribute(camera);
    AddNode("Watcher")->SetTarget(odd);
    ASSERT_TRUE(Export());

    std::vector<xmlNodePtr> elements;
    Elements(Root(), elements);
    const std::regex name("[A-Za-z_][A-Za-z0-9._-]*");
    std::map<std::string, xmlNodePtr> ids;
    for (xmlNodePtr element : elements) {
        const std::string id = XmlAttr(element, "id");
        if (id == "<none>") continue;
        EXPECT_TRUE(std::regex_match(id, name)) << id;
        EXPECT_TRUE(ids.emplace(id, element).second) << "twice: " << id;
    }
    // Each reference names an element of the kind it wants.
    auto expectReference = [&](const std::string& reference, const char* kind) {
        ASSERT_FALSE(reference.empty());
        ASSERT_EQ(reference[0], '#') << reference;
        auto found = ids.find(reference.substr(1));
        ASSERT_NE(found, ids.end()) << reference;
        if (kind) {
            EXPECT_EQ(XmlName(found->second), kind) << reference;
        }
    };
    int references = 0;
    for (xmlNodePtr element : elements) {
        const std::string elementName = XmlName(element);
        if (elementName.rfind("instance_", 0) == 0 && elementName != "instance_material") {
            expectReference(XmlAttr(element, "url"), elementName.substr(9).c_str());
            ++references;
        }
        if (elementName == "instance_material") {
            expectReference(XmlAttr(element, "target"), "material");
            ++references;
        }
        if (elementName == "input" || elementName == "accessor") {
            expectReference(XmlAttr(element, "source"), nullptr);
            ++references;
        }
    }
    EXPECT_GE(references, 10);
    // The material, the light and the node named "Box" each have an id of their own, and the
    // binding names the material's.
    EXPECT_EQ(XmlAttr(NodeElement("Box"), "id"), "Box");
    const std::string materialId = XmlAttr(First("material"), "id");
    EXPECT_NE(materialId, "Box");
    EXPECT_EQ(XmlAttr(First("instance_material"), "symbol"), materialId);
    EXPECT_EQ(XmlAttr(First("triangles"), "material"), materialId);
    EXPECT_NE(XmlAttr(First("light"), "id"), "Box");
    // Names are kept as they are; ids take the characters an id may hold.
    EXPECT_EQ(XmlAttr(NodeElement("a b#c&d"), "id"), "x_y");
    EXPECT_EQ(XmlAttr(NodeElement("a b#c&d"), "sid"), "a_b_c_d");
    EXPECT_EQ(XmlText(XmlChild(XmlChildren(XmlChild(NodeElement("Watcher"), "extra"), "technique")[1], "target")), "#x_y");
    EXPECT_NE(XmlAttr(NodeElement("First"), "id"), XmlAttr(NodeElement("Second"), "id"));
    // The shared camera is written once; both nodes name it.
    EXPECT_EQ(All("camera").size(), 1u);
    EXPECT_EQ(XmlAttr(XmlChild(NodeElement("EyeB"), "instance_camera"), "url"), "#Lens");

    // Read back, the references still meet: the material is bound, the look-at target found.
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(Node("Box", read)->GetMaterialCount(), 1);
    EXPECT_STREQ(Node("Box", read)->GetMaterial(0)->GetName(), "Box");
    EXPECT_EQ(Node("Watcher", read)->GetTarget(), Node("a b#c&d", read));
}

TEST_F(ColladaWriterValidity, TextsAreWrittenInUtf8)
{
    // A node name in UTF-8, a material name in Latin-1 (as an MTL file gives it), a comment with a
    // control character no XML document may hold.
    AddNode("Caf\xC3\xA9");
    KrzNode* ground = nullptr;
    KrzMesh* mesh = AddCube("Ground", &ground);
    OneMaterial(ground, mesh, KrzSurfaceLambert::Create(scene, "Terraind\xE6k"));
    KrzDocumentInfo* info = scene->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    info->mComment = "line\x01one";
    // Export parses the document strictly: a byte that is no UTF-8 would fail it.
    ASSERT_TRUE(Export());
    EXPECT_NE(NodeElement("Caf\xC3\xA9"), nullptr);
    EXPECT_EQ(XmlAttr(First("material"), "name"), "Terraind\xEF\xBF\xBDk");
    EXPECT_EQ(XmlAttr(First("material"), "id"), "Terraind_k");
    EXPECT_EQ(XmlText(First("comments")), "line\xEF\xBF\xBDone");
}

TEST_F(ColladaWriterValidity, ImagePathsAreEscapedAsUris)
{
    KrzNode* box = nullptr;
    KrzMesh* mesh = AddCube("Box", &box);
    KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, "Painted");
    OneMaterial(box, mesh, material);
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "Wood");
    const std::string file = folder + "/my wood #2 100%.png";
    texture->SetFileName(file.c_str());
    texture->SetMaterialUse(0);
    material->DiffuseColor.ConnectSourceObject(texture);
    ASSERT_TRUE(Export());
    const std::string uri = XmlText(XmlChild(First("image"), "init_from"));
    EXPECT_EQ(uri, "file://" + folder + "/my%20wood%20%232%20100%25.png");
    // Read back, the texture names the same file.
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);
    KrzSurfaceMaterial* back = Node("Box", read)->GetMaterial(0);
    ASSERT_NE(back, nullptr);
    KrzObject* image = back->FindProperty("DiffuseColor").GetSourceObjectAt(0);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->GetClassInfo().Is(KrzFileTexture::ClassId));
    EXPECT_EQ(std::string(static_cast<KrzFileTexture*>(image)->GetFileName()), file);
}

TEST_F(ColladaWriterValidity, PolygonsTheTriangulationLeavesAreWrittenAsAPolylist)
{
    // A polygon that visits a control point twice (a hole joined to its outline) cannot be
    // triangulated: its mesh is written as it is, in a polylist; the cube next to it in triangles.
    AddCube("Cube");
    KrzNode* keyhole = AddNode("Keyhole");
    KrzMesh* mesh = KrzMesh::Create(scene, "KeyholeShape");
    const double points[8][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {1, 3}, {3, 3}, {3, 1}};
    mesh->InitControlPoints(8);
    for (int i = 0; i < 8; ++i) mesh->SetControlPointAt(KrzVector4(points[i][0], points[i][1], 0.0), i);
    mesh->OpenPolygon();
    for (int corner : {0, 1, 2, 3, 0, 4, 5, 6, 7, 4}) mesh->AppendPolygonCorner(corner);
    mesh->ClosePolygon();
    keyhole->SetNodeAttribute(mesh);
    ASSERT_TRUE(Export());
    xmlNodePtr cube = XmlChild(Find("geometry", "id", "Cube-lib"), "mesh");
    EXPECT_EQ(XmlChildren(cube, "triangles").size(), 1u);
    EXPECT_EQ(XmlAttr(XmlChild(cube, "triangles"), "count"), "12");
    xmlNodePtr hole = XmlChild(Find("geometry", "id", "Keyhole-lib"), "mesh");
    EXPECT_EQ(XmlChild(hole, "triangles"), nullptr);
    xmlNodePtr polylist = XmlChild(hole, "polylist");
    ASSERT_NE(polylist, nullptr);
    EXPECT_EQ(XmlAttr(polylist, "count"), "1");
    EXPECT_EQ(XmlText(XmlChild(polylist, "vcount")), "10 ");
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);
    ASSERT_NE(Node("Keyhole", read)->GetMesh(), nullptr);
    EXPECT_EQ(Node("Keyhole", read)->GetMesh()->PolygonSize(0), 10);
    EXPECT_EQ(Node("Cube", read)->GetMesh()->GetPolygonCount(), 12);
}

TEST_F(ColladaWriterValidity, ChildNodesComeBeforeTheExtraOfTheirParent)
{
    KrzNode* parent = AddNode("Parent");
    AddNode("Child", parent);
    AddNode("Other", parent);
    ASSERT_TRUE(Export());
    EXPECT_EQ(XmlChildNames(NodeElement("Parent")), "matrix node node extra");
}

TEST_F(ColladaWriterValidity, CurvesOfOneKeyWriteNoAnimation)
{
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    KrzNode* still = AddNode("Still");
    still->LclTranslation.SetVector({1.0, 2.0, 3.0});
    for (const char* channel : {"X", "Y", "Z"}) {
        KrzAnimCurve* curve = still->LclTranslation.GetCurve(layer, channel, nullptr, true);
        curve->KeyModifyBegin();
        curve->KeySet(0, KrzTimeValue(0), 1.0f, 4);
        curve->KeyModifyEnd();
    }
    for (const bool singleMatrix : {true, false}) {
        SCOPED_TRACE(singleMatrix);
        SetOption("SingleMatrix", singleMatrix);
        ASSERT_TRUE(Export());
        EXPECT_EQ(First("library_animations"), nullptr);
        EXPECT_EQ(First("animation"), nullptr);
    }
}

} // namespace
