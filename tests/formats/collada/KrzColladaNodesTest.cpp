// Nodes, instances and node profiles; node transforms in part and baked mode and the animation
// channels bound to them.
#include "KrzColladaTestSupport.h"

#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzCollection.h"

using namespace krzsdk;

namespace {

using ColladaNodeTest = krztest::ColladaTest;
using krztest::ColladaDocument;
using krztest::QuadGeometry;


// Two small meshes with distinct ids, so that a test can tell by name which geometry ended up on
// which node.
std::string Geometries()
{
    return "<library_geometries>" +
           QuadGeometry("g1", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g1-v\"/><p>0 1 2</p></triangles>") +
           QuadGeometry("g2", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g2-v\"/><p>0 2 3</p></triangles>") +
           "</library_geometries>";
}

// The spot light has a direction and the point light has none; the instance test relies on that
// difference for the post-rotations.
std::string Optics()
{
    return "<library_lights><light id=\"spot\" name=\"Spot\"><technique_common><spot><color>1 1 1</color></spot>"
           "</technique_common></light><light id=\"point\"><technique_common><point><color>1 1 1</color></point>"
           "</technique_common></light></library_lights><library_cameras><camera id=\"cam\" name=\"Cam\"><optics>"
           "<technique_common><perspective><yfov>45</yfov></perspective></technique_common></optics></camera>"
           "</library_cameras>";
}

// One animation of `keys` key times 0, 1, ... with the values given (stride values per key).
std::string Animation(const char* id, const char* target, int stride, const std::string& values, int keys = 2)
{
    // Key times are the indices themselves: two keys give "0 1 ". The values must hold keys *
    // stride numbers, so stride 3 with two keys needs six; nothing here checks that.
    std::string times;
    for (int i = 0; i < keys; ++i) times += std::to_string(i) + " ";
    // The ids of the two sources and the sampler are the animation's id with "-i", "-o" and "-s",
    // so each animation in a document needs an id of its own. The time accessor states no stride
    // and so relies on the COLLADA default of 1.
    return std::string("<animation id=\"") + id + "\"><source id=\"" + id + "-i\"><float_array>" + times +
           "</float_array><technique_common><accessor count=\"" + std::to_string(keys) + "\"/></technique_common></source>"
           "<source id=\"" + id + "-o\"><float_array>" + values + "</float_array><technique_common><accessor count=\"" +
           std::to_string(keys) + "\" stride=\"" + std::to_string(stride) + "\"/></technique_common></source>"
           "<sampler id=\"" + id + "-s\"><input semantic=\"INPUT\" source=\"#" + id + "-i\"/><input semantic=\"OUTPUT\" "
           "source=\"#" + id + "-o\"/></sampler><channel source=\"#" + id + "-s\" target=\"" + target + "\"/></animation>";
}

KrzVector4 Vector(const KrzProperty& property)
{
    return KrzVector4(property.GetVector());
}

// The fourth component is not compared, so a difference in w goes unnoticed.
void ExpectXYZ(const KrzVector4& v, double x, double y, double z, double tolerance = 1e-6)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST_F(ColladaNodeTest, ReservedCameraIdsAreSkippedWithTheirSubtree)
{
    // The first node has the reserved word as its id, the second as its name. The id decides:
    // "other" is imported and is then found under the name "persp", while "inside" goes with its
    // skipped parent.
    ASSERT_TRUE(Read(ColladaDocument("", "<node id=\"persp\" name=\"P\"><node id=\"inside\"/></node>"
                                         "<node id=\"other\" name=\"persp\"/>")));
    EXPECT_EQ(Node("P"), nullptr);
    EXPECT_EQ(Node("inside"), nullptr);
    EXPECT_NE(Node("persp"), nullptr);
    EXPECT_TRUE(Logged("Warning: Camera persp will not be imported."));
}

TEST_F(ColladaNodeTest, InstancesAttributesAndDefaults)
{
    const std::string nodes =
        "<node id=\"two\" name=\"Two\"><instance_geometry url=\"#g1\"/><instance_geometry url=\"#g2\"/></node>"
        "<node id=\"empty\"/><node id=\"joint\" name=\"Bone\" type=\"JOINT\"/><node id=\"group\"><node id=\"leaf\"/></node>"
        "<node id=\"spotNode\"><instance_light url=\"#spot\"/></node><node id=\"pointNode\"><instance_light url=\"#point\"/></node>"
        "<node id=\"camNode\"><instance_camera url=\"#cam\"/></node>"
        "<node id=\"hidden\"><extra><technique profile=\"FCOLLADA\"><visibility>0</visibility></technique></extra></node>"
        "<node id=\"vexo\"><extra><technique profile=\"YXO\"><Vexo_Visibility><bool sid=\"visibility\">FALSE</bool>"
        "</Vexo_Visibility></technique></extra></node>";
    ASSERT_TRUE(Read(ColladaDocument(Geometries() + Optics(), nodes)));
    KrzNode* two = Node("Two");
    ASSERT_NE(two, nullptr);
    // A node holds one attribute of its own. The first geometry becomes that attribute, and the
    // second moves to a new child named after the geometry.
    EXPECT_STREQ(two->GetNodeAttribute()->GetName(), "g1");
    ASSERT_EQ(two->GetChildCount(), 1);
    EXPECT_STREQ(two->GetChild(0)->GetName(), "g2");
    EXPECT_STREQ(two->GetChild(0)->GetNodeAttribute()->GetName(), "g2");

    // A node without children or instances gets a null attribute, while "group", which has a
    // child, gets no attribute at all.
    EXPECT_NE(Node("empty")->GetNull(), nullptr);
    KrzSkeleton* skeleton = Node("Bone")->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_STREQ(skeleton->GetName(), "Bone");
    EXPECT_EQ(skeleton->GetSkeletonType(), 2);
    EXPECT_EQ(Node("group")->GetNodeAttribute(), nullptr);

    // COLLADA aims spot lights and cameras down their local -Z, and the import corrects for this
    // with a post-rotation: -90 about X for the light, -90 about Y for the camera. A point light
    // has no direction, so its post-rotation stays zero.
    ExpectXYZ(Node("spotNode")->GetPostRotation(0), -90, 0, 0);
    EXPECT_TRUE(Node("spotNode")->GetRotationActive());
    ExpectXYZ(Node("pointNode")->GetPostRotation(0), 0, 0, 0);
    ExpectXYZ(Node("camNode")->GetPostRotation(0), 0, -90, 0);
    EXPECT_NE(Node("camNode")->GetCamera(), nullptr);
    // Two profiles spell visibility differently: one as a plain 0, the other as the word FALSE in
    // a nested bool found by its sid. Both must hide the node.
    EXPECT_FALSE(Node("hidden")->GetVisibility());
    EXPECT_FALSE(Node("vexo")->GetVisibility());
    EXPECT_EQ(Node("spotNode")->FindProperty("COLLADA_ID").GetString(), "spotNode");
}

TEST_F(ColladaNodeTest, LibraryNodesAreCopiedPerInstanceAndLoopsEnd)
{
    // The two loop nodes instance each other, so following the instances without a check would not
    // end.
    const std::string libraries = "<library_nodes><node id=\"part\" name=\"Part\"><node id=\"sub\" name=\"Sub\"/></node>"
                                  "<node id=\"loopA\" name=\"LoopA\"><instance_node url=\"#loopB\"/></node>"
                                  "<node id=\"loopB\" name=\"LoopB\"><instance_node url=\"#loopA\"/></node></library_nodes>";
    const std::string nodes = "<node id=\"holder\" name=\"Holder\"><instance_node url=\"#part\"/><instance_node url=\"#part\"/>"
                              "</node><node id=\"looped\"><instance_node url=\"#loopA\"/></node>";
    ASSERT_TRUE(Read(ColladaDocument(libraries, nodes)));
    KrzNode* holder = Node("Holder");
    ASSERT_EQ(holder->GetChildCount(), 2);
    // Two instances of one library node give two separate objects, and each copy brings its own
    // subtree, here "Sub".
    EXPECT_NE(holder->GetChild(0), holder->GetChild(1));
    EXPECT_STREQ(holder->GetChild(1)->GetChild(0)->GetName(), "Sub");
    // loopA holds loopB, whose instance of loopA is refused.
    KrzNode* loopA = Node("looped")->GetChild(0);
    ASSERT_NE(loopA, nullptr);
    ASSERT_EQ(loopA->GetChildCount(), 1);
    EXPECT_EQ(loopA->GetChild(0)->GetChildCount(), 0);
    EXPECT_TRUE(Logged("ERROR: The <node> element with ID \"loopA\" instances itself."));
}

TEST_F(ColladaNodeTest, AnInstanceMayNameANodeOfTheVisualScene)
{
    // The second teapot instances the first, which is no library node; an instance of the node
    // it sits in is a loop.
    const std::string nodes = "<node id=\"teapot\" name=\"Teapot\"><node id=\"lid\" name=\"Lid\"/></node>"
                              "<node id=\"second\" name=\"Second\"><translate>5 0 0</translate>"
                              "<instance_node url=\"#teapot\"/></node>"
                              "<node id=\"self\" name=\"Self\"><instance_node url=\"#self\"/></node>"
                              "<node id=\"none\" name=\"None\"><instance_node url=\"#nowhere\"/></node>";
    // The read succeeds even with a self-instance and an unknown target: both are logged, and the
    // nodes that hold them stay without children.
    ASSERT_TRUE(Read(ColladaDocument("", nodes)));
    KrzNode* second = Node("Second");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetChildCount(), 1);
    KrzNode* copy = second->GetChild(0);
    EXPECT_STREQ(copy->GetName(), "Teapot");
    // After the import two nodes are called "Teapot". The check needs the lookup by name to return
    // the original and not the copy.
    EXPECT_NE(copy, Node("Teapot"));
    ASSERT_EQ(copy->GetChildCount(), 1);
    EXPECT_STREQ(copy->GetChild(0)->GetName(), "Lid");
    EXPECT_EQ(Node("Self")->GetChildCount(), 0);
    EXPECT_TRUE(Logged("ERROR: The <node> element with ID \"self\" instances itself."));
    EXPECT_EQ(Node("None")->GetChildCount(), 0);
    EXPECT_TRUE(Logged("ERROR: No <node> element with ID \"nowhere\" exists."));
}

TEST_F(ColladaNodeTest, DisplayLayersAndLookAtTargets)
{
    std::string nodes;
    for (int i = 0; i < 5; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\" layer=\"walls\"/>";
    nodes += "<node id=\"aim\"><extra><technique profile=\"KRZ\"><target>#n0</target><other/></technique></extra></node>";
    ASSERT_TRUE(Read(ColladaDocument("", nodes)));
    // Five nodes with the same layer name share one display layer: the first use makes it and the
    // later ones join it.
    ASSERT_EQ(scene->GetSrcObjectCount(KrzDisplayLayer::ClassId), 1);
    EXPECT_EQ(static_cast<KrzDisplayLayer*>(scene->GetSrcObject(KrzDisplayLayer::ClassId, 0))->GetMemberCount(), 5);
    // The target is written as a "#" reference to a node id and must end up as a link to the
    // imported node itself. The unknown element after it does not disturb this.
    EXPECT_EQ(Node("aim")->GetTarget(), Node("n0"));
}

TEST_F(ColladaNodeTest, NestingIsBounded)
{
    std::string nodes;
    // Goes 20 levels past the limit, so that the cut falls well inside the document and not at its
    // last node.
    const int depth = KrzColladaReader::kMaxNodeDepth + 20;
    for (int i = 0; i < depth; ++i) nodes += "<node id=\"d" + std::to_string(i) + "\">";
    for (int i = 0; i < depth; ++i) nodes += "</node>";
    ASSERT_TRUE(Read(ColladaDocument("", nodes)));
    // Ids count from 0, so the node numbered kMaxNodeDepth - 1 is the last one kept, which makes
    // exactly kMaxNodeDepth levels. The node numbered kMaxNodeDepth is the first one dropped.
    EXPECT_NE(Node(('d' + std::to_string(KrzColladaReader::kMaxNodeDepth - 1)).c_str()), nullptr);
    EXPECT_EQ(Node(('d' + std::to_string(KrzColladaReader::kMaxNodeDepth)).c_str()), nullptr);
    EXPECT_TRUE(Logged("is nested too deeply"));
}

TEST_F(ColladaNodeTest, PartModeKeepsTheParts)
{
    const std::string nodes =
        "<node id=\"a\"><translate sid=\"translate\">1 2 3</translate><rotate sid=\"rotateZ\">0 0 1 30</rotate>"
        "<rotate sid=\"rotateY\">0 1 0 20</rotate><rotate sid=\"rotateX\">1 0 0 10</rotate><scale sid=\"scale\">2 3 4</scale></node>"
        "<node id=\"order\"><rotate sid=\"rotateX\">1 0 0 1</rotate><rotate sid=\"rotateZ\">0 0 1 2</rotate>"
        "<rotate sid=\"rotateY\">0 1 0 3</rotate></node>"
        "<node id=\"pivot\"><translate sid=\"rotatePivot\">1 1 1</translate><translate sid=\"rotatePivotInverse\">-1 -1 -1</translate>"
        "<rotate sid=\"rotateAxisX\">1 0 0 10</rotate><rotate sid=\"rotateX\">0 0.7071 0.7071 30</rotate></node>"
        "<node id=\"origin\"><translate sid=\"translate\">1 0 0</translate><translate sid=\"origin\">0 2 0</translate></node>"
        "<node id=\"twice\"><rotate sid=\"rotateX\">1 0 0 10</rotate><rotate sid=\"rotation_x\">1 0 0 20</rotate></node>"
        "<node id=\"oddScale\"><scale sid=\"size\">5 5 5</scale><skew>1 0 0 0 1 0 0</skew></node>";
    ASSERT_TRUE(Read(ColladaDocument("", nodes)));
    KrzNode* a = Node("a");
    ExpectXYZ(Vector(a->LclTranslation), 1, 2, 3);
    // Three rotate elements, written Z, Y, X, are gathered into one Euler triple with each angle
    // on its own axis: 10, 20, 30.
    ExpectXYZ(Vector(a->LclRotation), 10, 20, 30);
    ExpectXYZ(Vector(a->LclScaling), 2, 3, 4);
    EXPECT_EQ(a->GetRotationOrder(0), 0);
    EXPECT_EQ(a->GetInheritType(), 1);
    EXPECT_FALSE(Logged("\"a\" is not compatible"));
    // Processed last to first: Y, Z, X.
    EXPECT_EQ(Node("order")->GetRotationOrder(0), 2);

    KrzNode* pivot = Node("pivot");
    ExpectXYZ(pivot->GetRotationPivot(0), 1, 1, 1);
    // The axis rotation of 10 degrees is stored as a post-rotation with its sign reversed.
    ExpectXYZ(pivot->GetPostRotation(0), -10, 0, 0);
    KrzVector4 euler;
    // The axis (0, 0.7071, 0.7071) is no coordinate axis, so the 30 degrees cannot go into one
    // Euler angle. The expected triple comes from a quaternion with the half angle of 15 degrees,
    // M_PI / 12: about (0, 0.183, 0.183, 0.966).
    euler.SetEulerFromQuaternion(KrzQuaternion(0, 0.7071 * std::sin(M_PI / 12), 0.7071 * std::sin(M_PI / 12), std::cos(M_PI / 12)));
    ExpectXYZ(Vector(pivot->LclRotation), euler.x, euler.y, euler.z, 1e-6);

    // The two translations add up: (1, 0, 0) + (0, 2, 0).
    ExpectXYZ(Vector(Node("origin")->LclTranslation), 1, 2, 0);
    // The earlier rotate is processed later and its angle stays; a repeated axis gives order 0.
    EXPECT_NEAR(Vector(Node("twice")->LclRotation).x, 10.0, 1e-9);
    EXPECT_EQ(Node("twice")->GetRotationOrder(0), 0);
    // A scale with an unknown sid is left out, so the scaling keeps its default of 1 and does not
    // become 5. Neither it nor the skew counts as a reason to bake the node.
    ExpectXYZ(Vector(Node("oddScale")->LclScaling), 1, 1, 1);
    EXPECT_TRUE(Logged("Warning: Unknown <scale> element with SID \"size\""));
    EXPECT_TRUE(Logged("Warning: <skew> is not supported."));
    EXPECT_FALSE(Logged("\"oddScale\" is not compatible"));
}

// The reader refreshes a node's pivot and limit properties from its pivots only where a pivot,
// limit or rotation order was set: every node must read as if each had been refreshed.
TEST_F(ColladaNodeTest, PivotPropertiesAgreeWithThePivots)
{
    const std::string nodes =
        "<node id=\"bare\"/><node id=\"moved\"><translate sid=\"translate\">1 2 3</translate></node>"
        "<node id=\"sized\"><scale sid=\"scale\">2 3 4</scale></node>"
        "<node id=\"turned\"><rotate sid=\"rotateY\">0 1 0 20</rotate></node>"
        "<node id=\"ordered\"><rotate sid=\"rotateX\">1 0 0 1</rotate><rotate sid=\"rotateZ\">0 0 1 2</rotate>"
        "<rotate sid=\"rotateY\">0 1 0 3</rotate></node>"
        "<node id=\"pivoted\"><translate sid=\"scalePivot\">1 1 1</translate><rotate sid=\"jointOrientX\">1 0 0 5</rotate></node>"
        "<node id=\"baked\"><matrix>1 0 0 4 0 1 0 5 0 0 1 6 0 0 0 1</matrix></node>";
    const std::string document = ColladaDocument("", nodes);
    ASSERT_TRUE(Read(document));
    // The same document is read twice: this first scene stays as the reader left it, and the
    // second is refreshed by hand below. Read and Node work on the fixture's scene member, so a
    // fresh scene has to be put there before the second read.
    krzsdk::KrzScene* read = scene;
    scene = KrzScene::Create(manager, "refreshed");
    ASSERT_TRUE(Read(document));
    for (const char* name : {"bare", "moved", "sized", "turned", "ordered", "pivoted", "baked"}) {
        SCOPED_TRACE(name);
        KrzNode* refreshed = Node(name);
        // The lookup searches the fixture's scene, so the first scene is swapped in for one call
        // and out again at once. Without the second swap, the next round would look for both nodes
        // in the wrong scenes.
        std::swap(scene, read);
        KrzNode* node = Node(name);
        std::swap(scene, read);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(refreshed, nullptr);
        refreshed->UpdatePropertiesFromPivots();
        for (KrzProperty property = node->GetFirstProperty(); property.IsValid(); property = node->GetNextProperty(property)) {
            const KrzString propertyName = property.GetName();
            const KrzProperty counterpart = refreshed->FindProperty(propertyName.Text());
            ASSERT_TRUE(counterpart.IsValid()) << propertyName.Text();
            // The default flag is compared as well as the value, because a property that was set
            // to its default value has the same value as one never touched.
            EXPECT_EQ(property.IsDefaultValue(), counterpart.IsDefaultValue()) << propertyName.Text();
            // For references the flag alone is compared, since each scene holds its own objects.
            if (property.GetType() != KrzTypeCode::Reference) {
                EXPECT_TRUE(property.CompareValue(counterpart)) << propertyName.Text();
            }
        }
    }
}

TEST_F(ColladaNodeTest, BakedModeMultipliesFirstElementOutermost)
{
    // The second rotateX is what makes "four" unfit for part mode. Its translation would turn into
    // (0, 1, 0) if the 90 degrees about Z were applied outside it; with the first element
    // outermost it stays (1, 0, 0).
    const std::string nodes =
        "<node id=\"four\"><translate sid=\"translate\">1 0 0</translate><rotate sid=\"rotateZ\">0 0 1 90</rotate>"
        "<rotate sid=\"rotateY\">0 1 0 0</rotate><rotate sid=\"rotateX\">1 0 0 0</rotate><rotate sid=\"rotateX\">1 0 0 0</rotate>"
        "</node><node id=\"m\"><matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix><scale>2 2 2</scale></node>"
        "<node id=\"late\"><asset/><translate sid=\"odd\">1 2 3</translate></node>";
    const std::string libraries = "<library_animations>" + Animation("rx", "four/rotateX.ANGLE", 1, "0 90") + "</library_animations>";
    ASSERT_TRUE(Read(ColladaDocument(libraries, nodes)));
    KrzNode* four = Node("four");
    ExpectXYZ(Vector(four->LclTranslation), 1, 0, 0);
    ExpectXYZ(Vector(four->LclRotation), 0, 0, 90);
    EXPECT_TRUE(Logged("Warning: The transform of node \"four\" is not compatible with KRZ, so it is baked into TRS."));
    // Baked: the rotate channel is not bound.
    EXPECT_EQ(four->LclRotation.GetCurve(reader->GetDefaultLayer(), "X", nullptr, false), nullptr);
    KrzNode* m = Node("m");
    // The matrix is outermost, so the scale after it does not touch its translation. In the other
    // order the result would be (10, 12, 14).
    ExpectXYZ(Vector(m->LclTranslation), 5, 6, 7);
    ExpectXYZ(Vector(m->LclScaling), 2, 2, 2);
    // An <asset> is met last (the children are read back to front) and ends the reading there.
    EXPECT_TRUE(Logged("ERROR: Structure asset unknown\n"));
    ExpectXYZ(Vector(Node("late")->LclTranslation), 0, 0, 0);
}

TEST_F(ColladaNodeTest, ChannelsBindToTheirTargets)
{
    // The targets cover one component, a whole vector with three values per key, a whole matrix
    // with sixteen, and a node property that no transform element declares.
    const std::string libraries =
        "<library_animations>" + Animation("tx", "a/translate.X", 1, "0 4") + Animation("tv", "b/translate", 3, "0 0 0 1 2 3") +
        Animation("mat", "c/matrix", 16, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 9 0 1 0 8 0 0 1 7 0 0 0 1") +
        Animation("own", "c/xform", 16, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0 1") +
        Animation("vis", "a/visibility", 1, "1 0") + "</library_animations>";
    const std::string nodes = "<node id=\"a\"><translate sid=\"translate\">0 0 0</translate></node>"
                              "<node id=\"b\"><translate sid=\"translate\">0 0 0</translate></node>"
                              "<node id=\"c\"><matrix sid=\"xform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>";
    ASSERT_TRUE(Read(ColladaDocument(libraries, nodes)));
    KrzAnimLayer* layer = reader->GetDefaultLayer();
    KrzNode* a = Node("a");
    KrzAnimCurve* x = a->LclTranslation.GetCurve(layer, "X", nullptr, false);
    ASSERT_NE(x, nullptr);
    EXPECT_FLOAT_EQ(x->KeyGetValue(1), 4.0f);
    // The channel names X alone, so no curve may appear on Y.
    EXPECT_EQ(a->LclTranslation.GetCurve(layer, "Y", nullptr, false), nullptr);
    KrzAnimCurve* visibility = a->Visibility.GetCurve(layer, false);
    ASSERT_NE(visibility, nullptr);
    EXPECT_EQ(visibility->KeyGetCount(), 2);
    KrzAnimCurve* z = Node("b")->LclTranslation.GetCurve(layer, "Z", nullptr, false);
    ASSERT_NE(z, nullptr);
    // The vector channel is split into one curve per component: the second key is 1 2 3, and Z
    // takes the 3.
    EXPECT_FLOAT_EQ(z->KeyGetValue(1), 3.0f);
    // "matrix" is bound whatever the matrix's own sid; the sid itself is not a matrix target.
    KrzAnimCurve* cx = Node("c")->LclTranslation.GetCurve(layer, "X", nullptr, false);
    ASSERT_NE(cx, nullptr);
    // In the second key of "mat" the fourth column is 9, 8, 7. The channel aimed at the sid
    // "xform" has 1, 1, 1 there, so a 9 shows which of the two was bound.
    EXPECT_FLOAT_EQ(cx->KeyGetValue(1), 9.0f);
    EXPECT_FLOAT_EQ(Node("c")->LclTranslation.GetCurve(layer, "Z", nullptr, false)->KeyGetValue(1), 7.0f);
}

TEST_F(ColladaNodeTest, CameraLookAtGivesPositionAndDistance)
{
    // The nine numbers are eye, point of interest and up vector: the eye at (1, 0, 0) looks at the
    // origin. The focus distance is the length between the two, 1, and the eye becomes the
    // camera's position.
    const std::string nodes = "<node id=\"camNode\"><lookat>1 0 0 0 0 0 0 1 0</lookat><instance_camera url=\"#cam\"/></node>";
    ASSERT_TRUE(Read(ColladaDocument(Optics(), nodes)));
    KrzCamera* camera = Node("camNode")->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_DOUBLE_EQ(camera->FocusDistance.GetDouble(), 1.0);
    ExpectXYZ(KrzVector4(camera->Position.GetVector()), 1, 0, 0);
    EXPECT_EQ(camera->FocusSource.GetEnum(), 0);
    // The lookat does not replace the usual correction for cameras, which is the same as for a
    // node without one.
    ExpectXYZ(Node("camNode")->GetPostRotation(0), 0, -90, 0);
}

} // namespace
