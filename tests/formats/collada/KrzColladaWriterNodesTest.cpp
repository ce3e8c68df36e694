// The COLLADA writer's nodes: identity attributes, the decomposed transform and the single
// matrix, the geometric-offset child, attribute instances and warnings, and the node extras.
#include "KrzColladaWriterTestSupport.h"

#include "foundation/math/KrzMatrix.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "objects/KrzDataType.h"
#include "scene/scene/KrzCollection.h"

#include <cmath>

using namespace krzsdk;
using namespace krztest;

namespace {

// Checks what the COLLADA writer puts into a node element. The tests set transforms, attributes or
// properties on scene nodes, export, and compare the element found by the node's name; Transforms
// flattens its transform children into one string, so that presence, order and values are checked
// together. SetUp asks for separate translate, rotate and scale elements, and tests of the single
// matrix switch that option back on before they export.
class ColladaWriterNodes : public ColladaWriterTest {
protected:
    void SetUp() override
    {
        ColladaWriterTest::SetUp();
        SetOption("SingleMatrix", false);
    }
    // The transform elements of the node element, as "sid=text" joined by "|".
    static std::string Transforms(xmlNodePtr node)
    {
        std::string text;
        for (xmlNodePtr child : XmlChildren(node)) {
            const std::string name = XmlName(child);
            // Other children, such as instances and extras, are skipped. Only direct children are
            // seen, so the transforms of a pivot child are not mixed in. The order is kept because
            // COLLADA composes transforms in document order.
            if (name != "translate" && name != "rotate" && name != "scale" && name != "matrix") continue;
            if (!text.empty()) text += '|';
            text += XmlAttr(child, "sid") + "=" + XmlText(child);
        }
        return text;
    }
    static std::vector<double> Numbers(xmlNodePtr element)
    {
        // Used where rounding matters: numbers are compared with a tolerance instead of as text.
        std::istringstream in(XmlText(element));
        std::vector<double> values;
        for (double v; in >> v;) values.push_back(v);
        return values;
    }
};

TEST_F(ColladaWriterNodes, DecomposedTransforms)
{
    struct Case {
        const char* name;
        KrzVector4 translation;
        KrzVector4 rotation;
        int order;
        const char* expected;
    };
    // Zero transforms are left out, so "plain" expects nothing, but a rotation order other than
    // the default writes all three axes even at zero. The axis that turns first is listed last:
    // order 0 gives Z, Y, X. The last two rows enclose the tolerance: 5e-7 counts as zero, while
    // 1e-6 is written and just shows in six decimals.
    const Case cases[] = {
        {"plain", {0, 0, 0}, {0, 0, 0}, 0, ""},
        {"yxz", {0, 0, 0}, {0, 0, 0}, 3,
         "rotateZ=0 0 1 0.000000|rotateX=1 0 0 0.000000|rotateY=0 1 0 0.000000"},
        {"xyz", {0, 0, 0}, {10, 20, 30}, 0, "rotateZ=0 0 1 30.000000|rotateY=0 1 0 20.000000|rotateX=1 0 0 10.000000"},
        {"zyx", {0, 0, 0}, {10, 0, 0}, 5,
         "rotateX=1 0 0 10.000000|rotateY=0 1 0 0.000000|rotateZ=0 0 1 0.000000"},
        {"below", {0, 0, 5e-7}, {0, 0, 0}, 0, ""},
        {"above", {0, 0, 1e-6}, {0, 0, 0}, 0, "translate=0.000000 0.000000 0.000001"},
    };
    for (const Case& c : cases) {
        KrzNode* node = AddNode(c.name);
        node->LclTranslation.SetVector({c.translation.x, c.translation.y, c.translation.z});
        node->LclRotation.SetVector({c.rotation.x, c.rotation.y, c.rotation.z});
        node->SetRotationOrder(0, c.order);
    }
    // One export covers every row, since each row has a node of its own.
    ASSERT_TRUE(Export());
    for (const Case& c : cases) EXPECT_EQ(Transforms(NodeElement(c.name)), c.expected) << c.name;
}

TEST_F(ColladaWriterNodes, PivotsPreAndPostRotationsAndScaling)
{
    // Each value is set on its own property so that it can be told apart in the chain. Local
    // translation and rotation stay zero and add no elements.
    KrzNode* node = AddNode("Pivoted");
    node->SetRotationOffset(0, KrzVector4(1, 0, 0));
    node->SetRotationPivot(0, KrzVector4(0, 2, 0));
    // The Y part is zero, so the chain has jointOrientZ and jointOrientX but no element for Y.
    node->SetPreRotation(0, KrzVector4(5, 0, 7));
    node->SetPostRotation(0, KrzVector4(0, -3, 0));
    node->SetScalingOffset(0, KrzVector4(0, 0, 4));
    node->SetScalingPivot(0, KrzVector4(1, 1, 1));
    node->LclScaling.SetVector({2.0, 1.0, 1.0});
    ASSERT_TRUE(Export());
    // Each pivot is undone after the part it encloses: the rotation pivot (0, 2, 0) returns as
    // (-0, -2, -0), and the scaling pivot frames the scale in the same way. The "-0.000000" is the
    // sign of a negated zero, and the text comparison needs it.
    EXPECT_EQ(Transforms(NodeElement("Pivoted")),
              "rotatePivotTranslation=1.000000 0.000000 0.000000|rotatePivot=0.000000 2.000000 0.000000|"
              "jointOrientZ=0 0 1 7.000000|jointOrientX=1 0 0 5.000000|post-rotationY=0 1 0 -3.000000|"
              "rotatePivotInverse=-0.000000 -2.000000 -0.000000|scalePivotTranslation=0.000000 0.000000 4.000000|"
              "scalePivot=1.000000 1.000000 1.000000|scale=2.000000 1.000000 1.000000|"
              "scalePivotInverse=-1.000000 -1.000000 -1.000000");
}

// A zero transform is normally left out, but a channel with a curve needs an element for the
// animation to target. All values here stay zero, so whatever is written is there because of the
// key.
TEST_F(ColladaWriterNodes, AnimatedChannelsKeepTheirElements)
{
    KrzNode* spun = AddNode("Spun");
    KrzNode* turned = AddNode("Turned");
    KrzNode* moved = AddNode("Moved");
    ASSERT_TRUE(Export());  // makes the "dummy" stack the writer animates from
    // The keys must go on this stack's layer, so the first export has to come before this line.
    auto* layer = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0))->AnimLayerAt(0);
    auto key = [layer](const KrzProperty& property, const char* channel) {
        KrzAnimCurve* curve = property.GetCurve(layer, channel, nullptr, true);
        curve->KeyModifyBegin();
        // One key is enough to make the channel count as animated.
        curve->KeyAdd(KrzTimeValue(0));
        curve->KeyModifyEnd();
    };
    key(spun->LclRotation, "Z");
    key(turned->LclRotation, "X");
    key(moved->LclTranslation, "Y");
    ASSERT_TRUE(Export());
    // Rotation is kept axis by axis: the key on Z brings back rotateZ alone.
    EXPECT_EQ(Transforms(NodeElement("Spun")), "rotateZ=0 0 1 0.000000");
    EXPECT_EQ(Transforms(NodeElement("Turned")), "rotateX=1 0 0 0.000000");
    // Translation is one element, so a key on Y keeps all three numbers.
    EXPECT_EQ(Transforms(NodeElement("Moved")), "translate=0.000000 0.000000 0.000000");
}

TEST_F(ColladaWriterNodes, SingleMatrixIsLocalToTheParent)
{
    SetOption("SingleMatrix", true);
    KrzNode* parent = AddNode("Parent");
    parent->LclTranslation.SetVector({10.0, 0.0, 0.0});
    KrzNode* child = AddNode("Child", parent);
    child->LclTranslation.SetVector({0.0, 5.0, 0.0});
    // An offset on the root, which must not appear in its children's matrices.
    scene->GetRootNode()->LclTranslation.SetVector({0.0, 0.0, 100.0});
    ASSERT_TRUE(Export());
    xmlNodePtr childMatrix = XmlChild(NodeElement("Child"), "matrix");
    EXPECT_EQ(XmlAttr(childMatrix, "sid"), "matrix");
    // Row by row, the translation in the last column.
    const std::vector<double> m = Numbers(childMatrix);
    ASSERT_EQ(m.size(), 16u);
    // Places 3, 7 and 11 are the last column. The child shows its own 5 in Y and not the parent's
    // 10 in X, so the matrix is local.
    EXPECT_NEAR(m[3], 0.0, 1e-6);
    EXPECT_NEAR(m[7], 5.0, 1e-6);
    EXPECT_NEAR(m[11], 0.0, 1e-6);
    const std::vector<double> p = Numbers(XmlChild(NodeElement("Parent"), "matrix"));
    EXPECT_NEAR(p[3], 10.0, 1e-6);
    // The root's 100 in Z is left out of the parent's matrix.
    EXPECT_NEAR(p[11], 0.0, 1e-6);
    // The matrix replaces the separate elements; both together would apply the translation twice.
    EXPECT_EQ(Transforms(NodeElement("Parent")).find("translate"), std::string::npos);
}

TEST_F(ColladaWriterNodes, GeometricOffsetGetsAPivotChild)
{
    KrzNode* turned = AddNode("Turned");
    turned->SetGeometricRotation(0, KrzVector4(90, 0, 0));
    turned->SetNodeAttribute(KrzSkeleton::Create(scene, "bone"));
    KrzNode* nearly = AddNode("Nearly");
    // Off from 1 by 5e-7, which counts as no offset, so this node gets no pivot child.
    nearly->SetGeometricScaling(0, KrzVector4(1, 1, 1.0000005));
    ASSERT_TRUE(Export());
    xmlNodePtr pivot = XmlChild(NodeElement("Turned"), "node");
    ASSERT_NE(pivot, nullptr);
    EXPECT_EQ(XmlAttr(pivot, "id"), "Turned-Pivot");
    EXPECT_EQ(XmlAttr(pivot, "name"), "Turned-Pivot");
    EXPECT_EQ(XmlAttr(pivot, "sid"), "<none>");
    // The translate is written though the offset is zero, and there is no scale because the
    // scaling is one.
    EXPECT_EQ(XmlChildNames(pivot), "translate rotate");
    const std::vector<double> rotate = Numbers(XmlChild(pivot, "rotate"));
    ASSERT_EQ(rotate.size(), 4u);
    // The rotation is a single axis and angle. It must lie along X, and the sign of the axis is
    // left open.
    EXPECT_NEAR(std::fabs(rotate[0]), 1.0, 1e-6);
    EXPECT_NEAR(rotate[1], 0.0, 1e-6);
    // A wider tolerance than for the axis, as the angle is in degrees.
    EXPECT_NEAR(rotate[3], 90.0, 1e-4);
    // The attribute goes into the child, the extra stays on the node.
    EXPECT_EQ(XmlAttr(pivot, "type"), "JOINT");
    EXPECT_EQ(XmlAttr(NodeElement("Turned"), "type"), "<none>");
    EXPECT_NE(XmlChild(NodeElement("Turned"), "extra"), nullptr);
    EXPECT_EQ(XmlChild(NodeElement("Nearly"), "node"), nullptr);
}

TEST_F(ColladaWriterNodes, IdentityLayerTargetAndVisibility)
{
    KrzNode* named = AddNode("Named");
    // This property replaces the id attribute, while the sid keeps the node's name.
    KrzProperty id = KrzProperty::Create(named, KrzGetDataTypeFromName("KString"), "COLLADA_ID");
    id.SetString(KrzString("doc-id"));
    KrzDisplayLayer* layer = KrzDisplayLayer::Create(scene, "Front");
    layer->AddMember(named);
    KrzNode* watcher = AddNode("Watcher");
    watcher->SetTarget(named);
    watcher->Visibility.SetDouble(0.0);
    ASSERT_TRUE(Export());
    xmlNodePtr element = NodeElement("Named");
    EXPECT_EQ(XmlAttr(element, "id"), "doc-id");
    EXPECT_EQ(XmlAttr(element, "sid"), "Named");
    EXPECT_EQ(XmlAttr(element, "layer"), "Front");
    xmlNodePtr extra = XmlChild(NodeElement("Watcher"), "extra");
    const std::vector<xmlNodePtr> techniques = XmlChildren(extra, "technique");
    // Visibility and target are in separate techniques, in this order.
    ASSERT_EQ(techniques.size(), 2u);
    EXPECT_EQ(XmlAttr(techniques[0], "profile"), "FCOLLADA");
    EXPECT_EQ(XmlText(XmlChild(techniques[0], "visibility")), "0.000000");
    EXPECT_EQ(XmlAttr(techniques[1], "profile"), "KRZ");
    // The target is a reference: it names the target node's id.
    EXPECT_EQ(XmlText(XmlChild(techniques[1], "target")), "#doc-id");
}

TEST_F(ColladaWriterNodes, AttributesWithoutAFormKeepTheirTransform)
{
    struct Case {
        const char* node;
        KrzNodeAttribute* attribute;
        const char* warning;
    };
    // The texts end in a space because the common second sentence is appended to them below. The
    // last row is a type that the writer has no name for.
    const Case cases[] = {
        {"N", KrzNull::Create(scene, "n"), "Warning: 'Null' type not supported by COLLADA. "},
        {"M", KrzMarker::Create(scene, "m"), "Warning: 'Marker' type not supported by COLLADA. "},
        {"S", KrzCameraSwitcher::Create(scene, "s"), "Warning: 'CameraSwitcher' type not supported by COLLADA. "},
        {"U", KrzNurbsSurface::Create(scene, "u"), "Warning: Unknown type. "},
    };
    for (const Case& c : cases) {
        KrzNode* node = AddNode(c.node);
        node->SetNodeAttribute(c.attribute);
        // A transform that is not zero, so that keeping it can be seen.
        node->LclTranslation.SetVector({1.0, 0.0, 0.0});
    }
    ASSERT_TRUE(Export());
    for (const Case& c : cases) {
        const std::string tail = std::string("Only the transform data of node: '") + c.node + "' will be saved.";
        EXPECT_TRUE(Logged(c.warning + tail)) << c.node;
        EXPECT_EQ(Transforms(NodeElement(c.node)), "translate=1.000000 0.000000 0.000000") << c.node;
        // The full child list also proves that no instance of the attribute was written.
        EXPECT_EQ(XmlChildNames(NodeElement(c.node)), "translate extra") << c.node;
    }
    EXPECT_EQ(First("library_geometries"), nullptr);
}

TEST_F(ColladaWriterNodes, NurbsAreTriangulatedAlsoWithoutTheOption)
{
    SetOption("Triangulate", false);
    KrzNurbs* nurbs = KrzNurbs::Create(scene, "surface");
    // Order 2 is linear in each direction, so two points per direction are enough for a flat
    // sheet.
    nurbs->SetOrders(2, 2);
    ASSERT_TRUE(nurbs->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
    // Walks the 2 by 2 grid with U fastest: (0,0), (1,0), (0,1), (1,1).
    for (int i = 0; i < 4; ++i) nurbs->SetControlPoint(KrzVector4(i % 2, i / 2, 0, 1.0), i);
    // Two points plus order 2 make four knots per direction; the doubled ends tie the sheet to its
    // border points.
    const double knots[] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
        nurbs->UKnots()[k] = knots[k];
        nurbs->VKnots()[k] = knots[k];
    }
    nurbs->SetSteps(1, 1);
    AddNode("Sheet")->SetNodeAttribute(nurbs);
    ASSERT_TRUE(Export());
    EXPECT_TRUE(Logged("Warning: Nurbs and Patches not supported by COLLADA. Node 'Sheet' will be triangulated."));
    EXPECT_EQ(XmlAttr(XmlChild(NodeElement("Sheet"), "instance_geometry"), "url"), "#Sheet-lib");
    // The option names the element; the polygons are triangles either way.
    xmlNodePtr polylist = First("polylist");
    ASSERT_NE(polylist, nullptr);
    std::istringstream counts(XmlText(XmlChild(polylist, "vcount")));
    int total = 0;
    for (int n; counts >> n; ++total) EXPECT_EQ(n, 3);
    // Without this an empty vcount would pass, as the loop would check nothing.
    EXPECT_GT(total, 0);
}

TEST_F(ColladaWriterNodes, ASkinnedMeshWritesNoTransformEvenAsOneMatrix)
{
    SetOption("SingleMatrix", true);
    KrzNode* bone = AddNode("Bone");
    bone->SetNodeAttribute(KrzSkeleton::Create(scene, "BoneShape"));
    KrzMesh* mesh = AddCube("Skinned");
    // A translation that would show up if the node's transform were written.
    Node("Skinned")->LclTranslation.SetVector({3.0, 0.0, 0.0});
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    cluster->SetLink(bone);
    // One weighted point is enough to make the mesh skinned.
    cluster->AddControlPointIndex(0, 1.0);
    skin->AddCluster(cluster);
    mesh->AttachDeformer(skin);
    ASSERT_TRUE(Export());
    // No matrix either, although the option asks for one.
    EXPECT_EQ(Transforms(NodeElement("Skinned")), "");
    EXPECT_EQ(XmlAttr(XmlChild(NodeElement("Skinned"), "instance_controller"), "url"), "#SkinnedController");
    // The bone does get its matrix, so the option is in force and the empty result above comes
    // from the skin.
    EXPECT_NE(XmlChild(NodeElement("Bone"), "matrix"), nullptr);
}

} // namespace
