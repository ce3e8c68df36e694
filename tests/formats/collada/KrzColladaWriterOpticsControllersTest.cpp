// The COLLADA writer's cameras, lights and scene ambient light, the focal-length conversion, and
// the skin and morph controllers with their target geometries.
#include "KrzColladaWriterTestSupport.h"

#include "foundation/KrzColor.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"

using namespace krzsdk;
using namespace krztest;

namespace {

// Each test builds cameras or lights in `scene`, calls Export, and then looks in the parsed
// document. Changes made to the scene after an Export show up only after another one, which also
// frees the document that earlier xmlNodePtr values point into.
class ColladaWriterOptics : public ColladaWriterTest {
protected:
    // Puts the camera on a new node directly below the root. The node's name and the camera's name
    // are passed separately because an empty camera name makes the writer derive the id from the
    // node, as "Cam" shows with "Cam-camera".
    KrzCamera* AddCamera(const char* node, const char* name)
    {
        KrzCamera* camera = KrzCamera::Create(scene, name);
        AddNode(node)->SetNodeAttribute(camera);
        return camera;
    }
    // The type goes in as a plain int through SetEnum, so a test can also pass a type the writer
    // rejects, such as Area.
    KrzLight* AddLight(const char* node, const char* name, int type)
    {
        KrzLight* light = KrzLight::Create(scene, name);
        light->LightType.SetEnum(type);
        AddNode(node)->SetNodeAttribute(light);
        return light;
    }
    // Returns the first element under optics/technique_common, whatever its name, so a test can
    // check whether it is perspective or orthographic. The id must belong to a written camera,
    // because front() needs at least one child.
    xmlNodePtr Projection(const char* camera) const
    {
        return XmlChildren(XmlChild(XmlChild(Find("camera", "id", camera), "optics"), "technique_common")).front();
    }
};

TEST_F(ColladaWriterOptics, CamerasByProjectionAndApertureMode)
{
    // One camera setup and the child elements expected for it, in document order, joined by single
    // spaces as XmlChildNames returns them.
    struct Case {
        const char* node;
        int projection;
        int mode;
        const char* children;
    };
    // The aperture mode picks which angle is written: mode 0 gives both, 1 the horizontal, 2 the
    // vertical, and 3 the horizontal again. Mode 7 matches no known case, so both angles are left
    // out while the aspect ratio and clip planes stay. With projection 1, mode 1 yields xmag in
    // place of xfov.
    const Case cases[] = {
        {"Both", 0, 0, "xfov yfov aspect_ratio znear zfar"},
        {"Wide", 0, 1, "xfov aspect_ratio znear zfar"},
        {"Tall", 0, 2, "yfov aspect_ratio znear zfar"},
        {"Lens", 0, 3, "xfov aspect_ratio znear zfar"},
        {"Odd", 0, 7, "aspect_ratio znear zfar"},
        {"Flat", 1, 1, "xmag aspect_ratio znear zfar"},
    };
    for (const Case& c : cases) {
        KrzCamera* camera = AddCamera(c.node, (std::string(c.node) + "Shape").c_str());
        camera->CameraProjectionType.SetEnum(c.projection);
        camera->ApertureMode.SetEnum(c.mode);
        // Both values are set on every case camera, so the output shows which one the writer
        // picked: 45 must turn up in xfov for "Wide" and 3 in xmag for "Flat".
        camera->FieldOfView.SetDouble(45.0);
        camera->OrthoZoom.SetDouble(3.0);
    }
    // This camera differs from the table's in two ways: it has no name, which tests the fallback
    // id, and it has explicit film dimensions for the aperture check at the end.
    KrzCamera* plain = AddCamera("Cam", "");
    plain->FilmWidth.SetDouble(1.417);
    plain->FilmHeight.SetDouble(0.945);
    // All seven cameras go out in a single export. The assertion stops the test here on failure,
    // since Export then leaves no document to search.
    ASSERT_TRUE(Export());
    for (const Case& c : cases) {
        const std::string id = std::string(c.node) + "Shape";
        xmlNodePtr projection = Projection(id.c_str());
        EXPECT_EQ(XmlName(projection), c.projection == 1 ? "orthographic" : "perspective") << c.node;
        EXPECT_EQ(XmlChildNames(projection), c.children) << c.node;
        EXPECT_EQ(XmlAttr(XmlChild(NodeElement(c.node), "instance_camera"), "url"), "#" + id) << c.node;
    }
    EXPECT_EQ(XmlText(XmlChild(Projection("WideShape"), "xfov")), "45.000000");
    EXPECT_EQ(XmlAttr(XmlChild(Projection("WideShape"), "xfov"), "sid"), "xfov");
    EXPECT_EQ(XmlAttr(XmlChild(Projection("WideShape"), "aspect_ratio"), "sid"), "<none>");
    EXPECT_EQ(XmlText(XmlChild(Projection("FlatShape"), "xmag")), "3.000000");
    EXPECT_TRUE(Logged("Warning: unknown camera aperture mode for camera: OddShape"));
    // An unnamed camera takes the node's name; the film back in centimetres, truncated.
    xmlNodePtr camera = Find("camera", "id", "Cam-camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(XmlAttr(camera, "name"), "Cam-camera");
    xmlNodePtr technique = XmlChild(XmlChild(camera, "optics"), "technique");
    EXPECT_EQ(XmlAttr(technique, "profile"), "FCOLLADA");
    EXPECT_EQ(XmlChildNames(technique), "vertical_aperture horizontal_aperture lens_squeeze");
    // 1.417 * 2.54 is 3.59918 and 0.945 * 2.54 is 2.4003, yet the expected texts are 3.599170 and
    // 2.400290, one step lower in the fifth decimal. A writer that rounded instead of truncating
    // would fail both checks.
    EXPECT_EQ(XmlText(XmlChild(technique, "horizontal_aperture")), "3.599170");
    EXPECT_EQ(XmlText(XmlChild(technique, "vertical_aperture")), "2.400290");
}

TEST_F(ColladaWriterOptics, LightsByType)
{
    KrzLight* spot = AddLight("Spot", "SpotShape", KrzLight::Spot);
    // The two cone angles differ so that the test can tell them apart: falloff_angle must be 50,
    // the outer angle, and the inner 10 must not take its place.
    spot->OuterAngle.SetDouble(50.0);
    spot->InnerAngle.SetDouble(10.0);
    spot->Intensity.SetDouble(100.0);
    spot->Color.SetVector({1.0, 0.5, 0.25});
    AddLight("Sun", "SunShape", KrzLight::Infinite)->Intensity.SetDouble(50.0);
    // With no name of its own, this light gets its id from the node, "Bulb-light", and the
    // instance url must use that same id.
    AddLight("Bulb", "", KrzLight::Point);
    AddLight("Panel", "PanelShape", KrzLight::Area);
    // The export must still succeed although the area light is reported as an error; one
    // unsupported light does not abort the document.
    ASSERT_TRUE(Export());
    xmlNodePtr light = Find("light", "id", "SpotShape");
    ASSERT_NE(light, nullptr);
    xmlNodePtr shape = XmlChild(XmlChild(light, "technique_common"), "spot");
    EXPECT_EQ(XmlChildNames(shape), "color falloff_angle");
    EXPECT_EQ(XmlText(XmlChild(shape, "color")), "1.000000 0.500000 0.250000");
    EXPECT_EQ(XmlAttr(XmlChild(shape, "color"), "sid"), "color");
    EXPECT_EQ(XmlText(XmlChild(shape, "falloff_angle")), "50.000000");
    EXPECT_EQ(XmlAttr(XmlChild(shape, "falloff_angle"), "sid"), "angle");
    xmlNodePtr quillan = XmlChild(light, "technique");
    EXPECT_EQ(XmlAttr(quillan, "profile"), "QUILLAN");
    // Intensity is a percentage in the scene and a factor in the file: 100 becomes 1.0 here, and
    // 50 becomes 0.5 for the sun below. It is written in the profile technique, outside
    // technique_common.
    EXPECT_EQ(XmlText(XmlChild(quillan, "intensity")), "1.000000");
    EXPECT_EQ(XmlChildNames(XmlChild(Find("light", "id", "SunShape"), "technique_common")), "directional");
    EXPECT_EQ(XmlText(XmlChild(XmlChild(Find("light", "id", "SunShape"), "technique"), "intensity")), "0.500000");
    EXPECT_EQ(XmlChildNames(XmlChild(Find("light", "id", "Bulb-light"), "technique_common")), "point");
    EXPECT_EQ(XmlAttr(XmlChild(NodeElement("Bulb"), "instance_light"), "url"), "#Bulb-light");
    // The area light is left out; its node keeps the transform and gets no extra.
    EXPECT_TRUE(Logged("ERROR: Unknown light type: 3"));
    EXPECT_EQ(Find("light", "id", "PanelShape"), nullptr);
    EXPECT_EQ(XmlChild(NodeElement("Panel"), "instance_light"), nullptr);
    EXPECT_EQ(XmlChild(NodeElement("Panel"), "extra"), nullptr);
    // Four lights were added and the area light is dropped, which leaves three. The count also
    // shows that no ambient light was added for a scene whose ambient colour was not set.
    EXPECT_EQ(All("light").size(), 3u);
}

TEST_F(ColladaWriterOptics, SceneAmbientLightOnlyForAColour)
{
    // The first export runs with the global settings untouched and must produce no light library
    // at all, not an empty one.
    ASSERT_TRUE(Export());
    EXPECT_EQ(First("library_lights"), nullptr);
    // A single channel of 0.1 is enough to count as a colour, so the writer must not wait for all
    // three to be non-zero.
    scene->GetGlobalSettings()->SetAmbientColor(KrzColor(0.1, 0.0, 0.0, 1.0));
    ASSERT_TRUE(Export());
    xmlNodePtr light = Find("light", "id", "SceneAmbient");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(XmlAttr(light, "name"), "SceneAmbient");
    xmlNodePtr ambient = XmlChild(XmlChild(light, "technique_common"), "ambient");
    EXPECT_EQ(XmlText(XmlChild(ambient, "color")), "0.100000 0.000000 0.000000");
    EXPECT_EQ(XmlAttr(XmlChild(ambient, "color"), "sid"), "<none>");
    // Unlike the lights taken from nodes, the ambient light has no profile technique and therefore
    // no intensity.
    EXPECT_EQ(XmlChild(light, "technique"), nullptr);
    xmlNodePtr visualScene = First("visual_scene");
    // Nodes come before the visual scene's extra, as the document's order asks.
    EXPECT_EQ(XmlChildNames(visualScene), "node extra");
    // The ambient light has no node in the scene, so the writer adds one to carry the instance. It
    // is written without a name attribute.
    xmlNodePtr node = XmlChildren(visualScene).front();
    EXPECT_EQ(XmlAttr(node, "name"), "<none>");
    EXPECT_EQ(XmlAttr(XmlChild(node, "instance_light"), "url"), "#SceneAmbient");
}

TEST_F(ColladaWriterOptics, FocalLengthKeysBecomeFieldOfViewKeys)
{
    KrzCamera* camera = AddCamera("Cam", "CamShape");
    // Mode 3 is set before the conversion because the expected values below come from this same
    // camera's ComputeFieldOfView, which is then asked under the same settings as the converter.
    camera->ApertureMode.SetEnum(3);
    KrzAnimCurve* focal = KrzAnimCurve::Create(manager, "focal");
    focal->KeyModifyBegin();
    // Two keys, 35 at time zero and 50 one second later, let the loop check that times are copied
    // unchanged while values are converted one by one.
    focal->KeySet(0, KrzTimeValue(0), 35.0f, TzKeyFlags::Linear);
    focal->KeySet(1, KrzTimeValue(KrzTimeValue::TicksPerSecond), 50.0f, TzKeyFlags::Linear);
    focal->KeyModifyEnd();
    KrzAnimCurve* field = KrzAnimCurve::Create(manager, "field");
    KrzColladaWriter::ConvertFocalLengthCurve(field, focal, camera);
    ASSERT_EQ(field->KeyGetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(field->KeyGetTime(i), focal->KeyGetTime(i));
        // Key values are floats and ComputeFieldOfView's result is cast to match, so the
        // comparison takes place in the precision the curve stores.
        EXPECT_FLOAT_EQ(field->KeyGetValue(i), static_cast<float>(camera->ComputeFieldOfView(focal->KeyGetValue(i))));
    }
    // The converted key must not carry the user tangent flag; the source keys are linear, so there
    // is no hand-set slope to keep.
    EXPECT_EQ(field->KeyGetTangentMode(0) & TzKeyFlags::TangeantUser, 0u);
    // A null source must leave the destination as it was: the two keys from the first conversion
    // are still there afterwards.
    KrzColladaWriter::ConvertFocalLengthCurve(field, nullptr, camera);  // nothing to convert
    EXPECT_EQ(field->KeyGetCount(), 2);
}

// Helpers that build skins and morphs by hand, and lookups for the source elements inside a
// controller. Deformers are attached to meshes made by AddCube, so a node "Body" leads to the ids
// "Body-lib" and "BodyController".
class ColladaWriterControllers : public ColladaWriterTest {
protected:
    void SetUp() override
    {
        // The base has to run first, because SetOption writes into the settings object it creates.
        // Triangulation is turned off so that the cube's six quadrilaterals stay six polygons in
        // the output.
        ColladaWriterTest::SetUp();
        SetOption("Triangulate", false);
    }
    // Adds one cluster to the skin. A null link leaves the cluster without a joint, which the
    // warning tests rely on. Weights are passed on as given, so repeated points and points beyond
    // the mesh reach the writer unfiltered.
    KrzCluster* Cluster(KrzSkin* skin, KrzNode* link, std::vector<std::pair<int, double>> weights, int mode = 0)
    {
        KrzCluster* cluster = KrzCluster::Create(scene, "");
        if (link) cluster->SetLink(link);
        cluster->SetLinkMode(mode);
        for (const auto& [point, weight] : weights) cluster->AddControlPointIndex(point, weight);
        skin->AddCluster(cluster);
        return cluster;
    }
    KrzNode* Bone(const char* name)
    {
        KrzNode* node = AddNode(name);
        node->SetNodeAttribute(KrzSkeleton::Create(scene, ""));
        return node;
    }
    // Adds one channel with one target to the blend shape. If a shape is passed it is reused and
    // `name` is ignored, which is how two channels come to share a target; otherwise a new
    // eight-point shape is made, matching the cube's point count.
    KrzShape* Target(KrzBlendShape* blendShape, const char* name, double percent, KrzShape* shape = nullptr)
    {
        if (!shape) {
            shape = KrzShape::Create(scene, name);
            shape->InitControlPoints(8);
            // Point i lies at (i, 0, 0), so point 7 is at x = 7. The cube's own coordinates are
            // just 0 and 1, which makes the target's points recognisable in the output.
            for (int i = 0; i < 8; ++i) shape->SetControlPointAt(KrzVector4(i, 0, 0), i);
        }
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "");
        blendShape->AttachChannel(channel);
        // The target's full weight is 100, so a channel at 50 percent is expected as weight 0.5 in
        // the file.
        channel->AttachTarget(shape, 100.0);
        channel->DeformPercent.SetDouble(percent);
        return shape;
    }
    // Searches the direct source children of `parent`, so a match belongs to that skin, morph or
    // mesh. A missing id gives null, which XmlChild and XmlText turn into an empty result.
    xmlNodePtr Source(xmlNodePtr parent, const std::string& id) const
    {
        for (xmlNodePtr source : XmlChildren(parent, "source")) {
            if (XmlAttr(source, "id") == id) return source;
        }
        return nullptr;
    }
    // Joins the words of the text with single spaces, so expected strings do not depend on how the
    // writer breaks long arrays into lines.
    static std::string Words(xmlNodePtr element)
    {
        std::istringstream in(XmlText(element));
        std::string text;
        for (std::string word; in >> word;) text += (text.empty() ? "" : " ") + word;
        return text;
    }
};

TEST_F(ColladaWriterControllers, SkinJointsWeightsAndMatrices)
{
    KrzNode* a = Bone("A");
    KrzNode* b = Bone("B");
    KrzNode* c = Bone("C");
    KrzNode* d = Bone("D");
    KrzMesh* mesh = AddCube("Body");
    // Cuts the mesh down to four control points, which keeps the per-point lists short and makes
    // index 9 below fall outside the mesh.
    mesh->InitControlPoints(4);
    KrzSkin* first = KrzSkin::Create(scene, "first");
    KrzCluster* bound = Cluster(first, a, {{0, 1.0}, {3, 0.1}});
    // The two matrices end up in different places: the transform (1, 2, 3) becomes the bind shape
    // matrix, while the link transform (0, 5, 0) is inverted into the joint's bind matrix.
    bound->SetTransformMatrix(KrzMatrix(KrzVector4(1, 2, 3), KrzVector4(0, 0, 0), KrzVector4(1, 1, 1)));
    bound->SetTransformLinkMatrix(KrzMatrix(KrzVector4(0, 5, 0), KrzVector4(0, 0, 0), KrzVector4(1, 1, 1)));
    Cluster(first, b, {{1, 0.5}, {1, 0.25}, {9, 1.0}});  // a repeated point and one the mesh lacks
    mesh->AttachDeformer(first);
    // The second skin is merged with the first into one controller: its joints C and D follow A
    // and B, and its weights are added to the same points.
    KrzSkin* second = KrzSkin::Create(scene, "second");
    Cluster(second, c, {{3, 0.9}});
    Cluster(second, d, {{1, 0.5}});
    mesh->AttachDeformer(second);
    ASSERT_TRUE(Export());
    xmlNodePtr controller = Find("controller", "id", "BodyController");
    ASSERT_NE(controller, nullptr);
    xmlNodePtr skin = XmlChild(controller, "skin");
    EXPECT_EQ(XmlAttr(skin, "source"), "#Body-lib");
    EXPECT_EQ(XmlChildNames(skin), "bind_shape_matrix source source source joints vertex_weights");
    {
        std::istringstream shape(XmlText(XmlChild(skin, "bind_shape_matrix")));
        const double expected[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
        for (double value : expected) {
            // If the text runs out early, the read leaves 99.0 in place, which matches no expected
            // value, so a short matrix fails instead of passing as zeros.
            double read = 99.0;
            shape >> read;
            EXPECT_NEAR(read, value, 1e-9);
        }
    }
    EXPECT_EQ(Words(First("Name_array")), "A B C D");
    // The inverse of the link matrix, row by row: the translation -5 in the last column.
    std::istringstream matrices(XmlText(XmlChild(Source(skin, "BodyController-Matrices"), "float_array")));
    std::vector<double> m;
    for (double v; matrices >> v;) m.push_back(v);
    // Four joints with 16 values each. Index 7 is the second row's last column in A's matrix,
    // where the y translation sits.
    ASSERT_EQ(m.size(), 64u);
    EXPECT_DOUBLE_EQ(m[7], -5.0);
    // The leading 1.0 is an extra entry that no pair in "v" refers to, so real weights start at
    // index 1. They are ordered by point: A on point 0, B and D on point 1, then A and C on point
    // 3. B's repeated weight 0.25 and its entry for point 9 are absent.
    EXPECT_EQ(Words(XmlChild(Source(skin, "BodyController-Weights"), "float_array")),
              "1.000000 1.000000 0.500000 0.500000 0.100000 0.900000");
    xmlNodePtr weights = XmlChild(skin, "vertex_weights");
    EXPECT_EQ(XmlAttr(weights, "count"), "4");
    // There is one entry per control point, including a 0 for point 2, which no cluster touches.
    // Leaving it out would shift the influences of point 3 onto point 2.
    EXPECT_EQ(XmlText(XmlChild(weights, "vcount")), "1 2 0 2");
    // Pairs of joint and weight index. Point 0 takes "0 1" (A, 1.0), point 1 takes "1 2 3 3" (B,
    // 0.5 and D, 0.5), and point 3 takes "0 4 2 5" (A, 0.1 and C, 0.9).
    EXPECT_EQ(XmlText(XmlChild(weights, "v")), "0 1 1 2 3 3 0 4 2 5");
    EXPECT_TRUE(Logged("Warning: Skin clusters of mesh Body name control points the mesh does not have"));
    xmlNodePtr instance = XmlChild(NodeElement("Body"), "instance_controller");
    EXPECT_EQ(XmlAttr(instance, "url"), "#BodyController");
    // The joints are found by their sids below the skeleton roots: one per top node of a joint.
    std::vector<std::string> skeletons;
    for (xmlNodePtr skeleton : XmlChildren(instance, "skeleton")) skeletons.push_back(XmlText(skeleton));
    EXPECT_EQ(skeletons, (std::vector<std::string>{"#A", "#B", "#C", "#D"}));
    EXPECT_EQ(XmlAttr(NodeElement("C"), "sid"), "C");
}

TEST_F(ColladaWriterControllers, TheSkeletonIsTheTopNodeOfTheJoints)
{
    // Hip carries the skeleton attribute but has no cluster, while Knee and Foot are plain nodes
    // with clusters. The writer must climb from both joints to Hip and name it once.
    KrzNode* hip = Bone("Hip");
    KrzNode* knee = AddNode("Knee", hip);
    KrzNode* foot = AddNode("Foot", knee);
    KrzMesh* mesh = AddCube("Leg");
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    Cluster(skin, knee, {{0, 1.0}});
    Cluster(skin, foot, {{1, 1.0}});
    mesh->AttachDeformer(skin);
    ASSERT_TRUE(Export());
    xmlNodePtr instance = XmlChild(NodeElement("Leg"), "instance_controller");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(XmlChildNames(instance), "skeleton");
    EXPECT_EQ(XmlText(XmlChild(instance, "skeleton")), "#Hip");
    // Read back, the joints find their nodes.
    KrzScene* read = ReadBack();
    ASSERT_NE(read, nullptr);
    // Both scenes hold nodes of the same names, so `read` must be passed to Node; without it the
    // lookup would search the exported scene and test nothing about the reader.
    KrzMesh* back = Node("Leg", read)->GetMesh();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->DeformerCount(KrzDeformer::TypeSkin), 1);
    auto* backSkin = static_cast<KrzSkin*>(back->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_EQ(backSkin->GetClusterCount(), 2);
    EXPECT_EQ(backSkin->GetCluster(0)->GetLink(), Node("Knee", read));
    EXPECT_EQ(backSkin->GetCluster(1)->GetLink(), Node("Foot", read));
}

TEST_F(ColladaWriterControllers, LinkWarningsAndASkinWithoutClusters)
{
    KrzMesh* mesh = AddCube("Body");
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    // Link mode 1 must be reported by the link's name but still exported as an ordinary joint, as
    // the joint list at the end confirms.
    Cluster(skin, Bone("Additive"), {{0, 1.0}}, 1);
    Cluster(skin, nullptr, {{1, 1.0}});
    mesh->AttachDeformer(skin);
    KrzMesh* other = AddCube("Other");
    // The empty skin is attached before the one with clusters, so the writer meets a first skin
    // that has no cluster to take a bind shape matrix from.
    KrzSkin* empty = KrzSkin::Create(scene, "empty");
    other->AttachDeformer(empty);
    KrzSkin* later = KrzSkin::Create(scene, "later");
    Cluster(later, nullptr, {{1, 1.0}});
    Cluster(later, Bone("Linked"), {{2, 1.0}});
    other->AttachDeformer(later);
    ASSERT_TRUE(Export());
    EXPECT_TRUE(Logged("Warning: link Additive's mode is not supported. It will be treated as mode eTotalOne."));
    // An unlinked cluster in Body's single skin brings no such message, whereas Other, with its
    // empty first skin, must log it.
    EXPECT_FALSE(Logged("Not able to export all links for mesh Body"));
    EXPECT_TRUE(Logged("Warning: Not able to export all links for mesh Other"));
    // The first skin of "Other" has no cluster: the shape is bound where it is.
    xmlNodePtr skinElement = XmlChild(Find("controller", "id", "OtherController"), "skin");
    EXPECT_EQ(Words(XmlChild(skinElement, "bind_shape_matrix")),
              "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 "
              "0.000000 0.000000 0.000000 0.000000 1.000000");
    // The first joint array in the document is Body's. Its unlinked cluster adds no name, so
    // Additive stands alone.
    EXPECT_EQ(Words(First("Name_array")), "Additive");
}

TEST_F(ColladaWriterControllers, MorphsTheirTargetsAndASkinOverAMorph)
{
    KrzMesh* mesh = AddCube("Face");
    KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "shapes");
    mesh->AttachDeformer(blendShape);
    KrzShape* smile = Target(blendShape, "Smile", 50.0);
    // A second channel on the same shape. The file must list the target twice, with weights 0.5
    // and 0.25, but write its geometry once.
    Target(blendShape, "", 25.0, smile);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    Cluster(skin, Bone("Jaw"), {{0, 1.0}});
    mesh->AttachDeformer(skin);
    ASSERT_TRUE(Export());
    std::vector<xmlNodePtr> controllers = All("controller");
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(XmlAttr(controllers[0], "id"), "FaceController");
    // The skin deforms the morph's result, so the sources form a chain: the node instantiates
    // FaceController, which points to Face-lib-morph, which points to the geometry Face-lib.
    EXPECT_EQ(XmlAttr(XmlChild(controllers[0], "skin"), "source"), "#Face-lib-morph");
    EXPECT_EQ(XmlAttr(controllers[1], "id"), "Face-lib-morph");
    xmlNodePtr morph = XmlChild(controllers[1], "morph");
    EXPECT_EQ(XmlAttr(morph, "source"), "#Face-lib");
    EXPECT_EQ(XmlAttr(morph, "method"), "RELATIVE");
    EXPECT_EQ(Words(XmlChild(Source(morph, "Face-lib-morph-targets"), "Name_array")), "Smile-lib Smile-lib");
    EXPECT_EQ(Words(XmlChild(Source(morph, "Face-lib-morph-weights"), "float_array")), "0.500000 0.250000");
    xmlNodePtr accessor = XmlChild(XmlChild(Source(morph, "Face-lib-morph-weights"), "technique_common"), "accessor");
    EXPECT_EQ(XmlAttr(XmlChild(accessor, "param"), "name"), "WEIGHT");
    EXPECT_EQ(XmlChildNames(XmlChild(morph, "targets")), "input input");
    // One geometry for the shared target, named and placed like the mesh's own, with the target's points.
    xmlNodePtr target = Find("geometry", "id", "Smile-lib");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(XmlAttr(target, "name"), "SmileMesh");
    int targets = 0;
    // Adds 1 for each geometry with this id. Find would stop at the first match and miss a
    // duplicate.
    for (xmlNodePtr geometry : All("geometry")) targets += XmlAttr(geometry, "id") == "Smile-lib";
    EXPECT_EQ(targets, 1);
    // Three numbers of eight characters and two spaces make 26, so this compares just the first
    // point, (0, 0, 0).
    EXPECT_EQ(Words(XmlChild(Source(XmlChild(target, "mesh"), "Smile-POSITION"), "float_array")).substr(0, 26),
              "0.000000 0.000000 0.000000");
    EXPECT_NE(XmlText(XmlChild(Source(XmlChild(target, "mesh"), "Smile-POSITION"), "float_array")).find("7.000000 0.000000 0.000000"),
              std::string::npos);
    // The target shape holds points but no polygons of its own here; the six faces are those of
    // the cube it deforms.
    EXPECT_EQ(XmlAttr(XmlChild(XmlChild(target, "mesh"), "polylist"), "count"), "6");
    EXPECT_EQ(XmlAttr(XmlChild(NodeElement("Face"), "instance_controller"), "url"), "#FaceController");
}

} // namespace
