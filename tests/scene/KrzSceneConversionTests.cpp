// Axis and unit conversion of whole scenes, through a "Krz_Root" node and below a node: node
// transforms and their curves, pivots and limits, cameras, lights, clusters, poses and the units
// and conventions recorded in the global settings.
#include "KrzSceneTestSupport.h"

#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "geometry/KrzMesh.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/deformation/KrzSceneConversion.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

// The infinite time, passed to the evaluators in place of a frame when a test wants bind
// transforms, pivots or resting positions.
const KrzTimeValue kStored(KrzTimeValue::InfiniteTicks);

// Converts a frame number at 30 frames per second, so frame 15 is 0.5 seconds and frame 30 is one
// second.
KrzTimeValue Frame(int frame)
{
    KrzTimeValue time;
    time.SetSecondDouble(frame / 30.0);
    return time;
}

KrzVector4 Vec(const KrzProperty& property)
{
    return KrzVector4(property.GetVector());
}

// Gives each test a Y-up, right-handed scene in centimetres with one animation layer. Tests add
// nodes through Child and keys through Animate, then convert to zUp or to another unit and compare
// with values worked out beforehand.
class SceneConversionTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        settings = scene->GetGlobalSettings();
        // The source convention and unit are set explicitly because the expected numbers depend on
        // them. Without this they would rest on whatever a new scene starts with.
        settings->SetAxisConvention(KrzAxisConvention(KrzAxisPreset::YUpRightHanded));
        settings->SetSceneUnit(KrzSceneUnit::Centimetre);
        stack = KrzAnimStack::Create(scene, "Take 1");
        layer = KrzAnimLayer::Create(stack, "base");
    }
    // A null parent places the node directly under the scene's root, which makes it a top-level
    // node. The conversions treat that level differently from the nodes below it, so the choice of
    // parent decides what a test expects.
    KrzNode* Child(KrzNode* parent, const char* name, const KrzVector4& translation = {0, 0, 0, 0})
    {
        KrzNode* node = KrzNode::Create(scene, name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        node->LclTranslation.SetVector({translation.x, translation.y, translation.z});
        return node;
    }
    // Linear keys (frame, value) on one channel of a property in the base layer.
    KrzAnimCurve* Animate(KrzProperty& property, const char* channel, std::vector<std::pair<int, float>> keys)
    {
        // A null channel picks the overload without a channel name, as used for single-valued
        // properties such as a light's intensity. The final true asks for the curve to be created
        // when there is none.
        KrzAnimCurve* curve = channel != nullptr ? property.GetCurve(layer, channel, nullptr, true) : property.GetCurve(layer, true);
        EXPECT_NE(curve, nullptr);
        // EXPECT_NE does not stop the function, so a missing curve must return here before it is
        // dereferenced. Callers then receive null.
        if (curve == nullptr) return nullptr;
        curve->KeyModifyBegin();
        for (const auto& [frame, value] : keys) {
            // Value and interpolation are set through the index that KeyAdd returns, inside the
            // begin and end pair that brackets the edit.
            const int index = curve->KeyAdd(Frame(frame));
            curve->KeySetValue(index, value);
            curve->KeySetInterpolation(index, TzKeyFlags::Linear);
        }
        curve->KeyModifyEnd();
        return curve;
    }
    // The target comes first and the source second; swapping them would ask for the opposite
    // conversion. The result serves as an independent reference for what a scene conversion should
    // have done.
    KrzMatrix ConversionMatrix(const KrzAxisConvention& target, const KrzAxisConvention& source) const
    {
        KrzGeneralMatrix general;
        target.GetConversionMatrixFrom(source, general);
        return general.ToAffine();
    }

    KrzScene* scene = nullptr;
    KrzGlobalSettings* settings = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* layer = nullptr;
    const KrzAxisConvention yUp{KrzAxisPreset::YUpRightHanded};
    const KrzAxisConvention zUp{KrzAxisPreset::ZUpRightHanded};
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Axes

TEST_F(SceneConversionTest, AxesMoveTopLevelTransformsAndTheirCurves)
{
    KrzNode* top = Child(nullptr, "top", {1, 2, 3, 0});
    KrzNode* below = Child(top, "below", {4, 5, 6, 0});
    // The first keys repeat the stored translation, Z 3 and Y 2, and the later ones differ, so
    // both sign and channel can be followed through the conversion.
    KrzAnimCurve* zCurve = Animate(top->LclTranslation, "Z", {{0, 3.0f}, {30, 6.0f}});
    KrzAnimCurve* yCurve = Animate(top->LclTranslation, "Y", {{0, 2.0f}, {30, 8.0f}});
    zUp.ApplyToScene(scene);

    // Going from Y-up to Z-up, a point (x, y, z) becomes (x, -z, y), so (1, 2, 3) turns into (1,
    // -3, 2).
    ExpectXYZ(Vec(top->LclTranslation), 1, -3, 2);
    ExpectXYZ(Vec(below->LclTranslation), 4, 5, 6);  // below the top level the parent carries it
    // Curves are moved between channels rather than copied. The curve node is therefore checked
    // for the same curve pointers in new places, with index 1 for Y and index 2 for Z.
    KrzAnimCurveNode* curveNode = top->LclTranslation.GetCurveNode(layer);
    ASSERT_NE(curveNode, nullptr);
    EXPECT_EQ(curveNode->GetCurve(1), zCurve);  // Z now drives Y, negated
    EXPECT_FLOAT_EQ(zCurve->KeyGetValue(0), -3.0f);
    EXPECT_FLOAT_EQ(zCurve->KeyGetValue(1), -6.0f);
    EXPECT_EQ(curveNode->GetCurve(2), yCurve);  // Y drives Z as it was
    EXPECT_FLOAT_EQ(yCurve->KeyGetValue(1), 8.0f);
    EXPECT_TRUE(settings->GetAxisConvention() == zUp);

    // A second conversion into the same system changes nothing.
    zUp.ApplyToScene(scene);
    // Were the conversion applied twice, the translation would be (1, -2, -3) and the Z curve
    // would have been moved on to another channel.
    ExpectXYZ(Vec(top->LclTranslation), 1, -3, 2);
    EXPECT_FLOAT_EQ(zCurve->KeyGetValue(0), -3.0f);
    EXPECT_EQ(curveNode->GetCurve(1), zCurve);
}

TEST_F(SceneConversionTest, AxesMapCamerasClustersPosesAndLimits)
{
    const KrzMatrix c = ConversionMatrix(zUp, yUp);
    // The camera sits on a second-level node, yet its position, up vector and interest position
    // are still converted. Depth matters for node translations but not for these camera values.
    KrzNode* eye = Child(Child(nullptr, "rig"), "eye");
    KrzCamera* camera = KrzCamera::Create(scene, "camera");
    eye->SetNodeAttribute(camera);
    camera->Position.SetVector({1, 2, 3});
    camera->UpVector.SetVector({0, 1, 0});
    camera->InterestPosition.SetVector({0, 0, 10});

    KrzNode* skinned = Child(nullptr, "skinned");
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    skinned->SetNodeAttribute(mesh);
    Child(nullptr, "instance")->SetNodeAttribute(mesh);  // a second holder: the clusters change once
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    skin->AddCluster(cluster);
    // Built from translation, rotation and scale. With none of them trivial except the scale, the
    // comparison with c * m also catches a wrong multiplication order.
    const KrzMatrix m(KrzVector4(5, 6, 7, 0), KrzVector4(10, 20, 30, 0), KrzVector4(1, 1, 1, 0));
    cluster->SetTransformMatrix(m);
    cluster->SetTransformLinkMatrix(m);

    KrzPose* pose = KrzPose::Create(scene, "bind");
    KrzNode* a = Child(nullptr, "a");
    KrzNode* b = Child(nullptr, "b");
    KrzNode* d = Child(nullptr, "d");
    KrzNode* local = Child(nullptr, "local");
    // The three global entries are unit steps along X, Y and Z, so each can be recognised after
    // the conversion. The true passed for the entry between them marks it as a local matrix.
    pose->Add(a, KrzGeneralMatrix(KrzMatrix(KrzVector4(1, 0, 0, 0), KrzVector4(0, 0, 0, 0), KrzVector4(1, 1, 1, 0))));
    pose->Add(local, KrzGeneralMatrix(m), true);
    pose->Add(b, KrzGeneralMatrix(KrzMatrix(KrzVector4(0, 1, 0, 0), KrzVector4(0, 0, 0, 0), KrzVector4(1, 1, 1, 0))));
    pose->Add(d, KrzGeneralMatrix(KrzMatrix(KrzVector4(0, 0, 1, 0), KrzVector4(0, 0, 0, 0), KrzVector4(1, 1, 1, 0))));

    // Translation limits of a top-level node: Z becomes -Y, so the Z limits swap and negate.
    KrzNode* limited = Child(nullptr, "limited");
    KrzRangeLimits& limits = limited->GetTranslationLimits();
    // The Z range 1 to 5 becomes the Y range -5 to -1, and the Y range 20 to 21 moves to Z
    // unchanged. Negation turns a minimum into a maximum, so the active flags must travel with
    // their values: the active Z minimum ends as an active Y maximum.
    limits.SetMin(10, 20, 1);
    limits.SetMax(11, 21, 5);
    limits.SetMinActive(true, false, true);
    limits.SetMaxActive(false, true, false);

    zUp.ApplyToScene(scene);

    ExpectXYZ(Vec(camera->Position), 1, -3, 2);
    ExpectXYZ(Vec(camera->UpVector), 0, 0, 1);
    ExpectXYZ(Vec(camera->InterestPosition), 0, -10, 0);
    // One factor of c is expected. The mesh hangs on two nodes, and converting its clusters once
    // per node would give c * c * m.
    EXPECT_EQ(cluster->GetTransformMatrix().Compare(c * m, 1e-9), 0);
    EXPECT_EQ(cluster->GetTransformLinkMatrix().Compare(c * m, 1e-9), 0);

    // Local entries keep their place; the global ones follow them, last first.
    ASSERT_EQ(pose->GetCount(), 4);
    // The entries were added as a, local, b, d and now read local, d, b, a. An index taken before
    // the conversion therefore no longer names the same entry.
    EXPECT_EQ(pose->GetNode(0), local);
    EXPECT_EQ(pose->GetMatrix(0).Compare(KrzGeneralMatrix(m), 1e-12), 0);
    EXPECT_EQ(pose->GetNode(1), d);
    EXPECT_EQ(pose->GetNode(2), b);
    EXPECT_EQ(pose->GetNode(3), a);
    // This is the entry of d, whose translation (0, 0, 1) becomes (0, -1, 0).
    ExpectXYZ(pose->GetMatrix(1).ToAffine().GetTranslation(), 0, -1, 0);
    EXPECT_FALSE(pose->IsLocalMatrix(1));

    ExpectXYZ(limits.GetMin(), 10, -5, 20);
    ExpectXYZ(limits.GetMax(), 11, -1, 21);
    bool x, y, z;
    // The minimum flags read true, false, false: X keeps its own, Y takes the inactive Z maximum,
    // and Z takes the inactive Y minimum.
    limits.GetMinActive(x, y, z);
    EXPECT_EQ((std::vector<bool>{x, y, z}), (std::vector<bool>{true, false, false}));
    limits.GetMaxActive(x, y, z);
    EXPECT_EQ((std::vector<bool>{x, y, z}), (std::vector<bool>{false, true, true}));
}

TEST_F(SceneConversionTest, ThroughARootNodeTheRootCarriesTheRotation)
{
    KrzNode* root = Child(nullptr, "Krz_Root");
    KrzNode* inside = Child(root, "inside", {1, 2, 3, 0});
    // Placed under the scene root just like the root node, but with a different name, to show that
    // being a top-level node is not enough.
    KrzNode* plain = Child(nullptr, "plain");
    zUp.ApplyToSceneThroughRoot(scene, plain);  // not a root node: nothing
    // The refused call must also leave the recorded convention alone. Otherwise the settings would
    // claim a conversion that never happened, and the next call would find nothing to do.
    EXPECT_TRUE(settings->GetAxisConvention() == yUp);

    zUp.ApplyToSceneThroughRoot(scene, root);
    // The root node started without rotation, so its new rotation is exactly that of the
    // conversion matrix.
    ExpectXYZ(Vec(root->LclRotation), ConversionMatrix(zUp, yUp).GetRotation().x,
              ConversionMatrix(zUp, yUp).GetRotation().y, ConversionMatrix(zUp, yUp).GetRotation().z);
    ExpectXYZ(Vec(inside->LclTranslation), 1, 2, 3);  // the children are not pushed
    EXPECT_TRUE(settings->GetAxisConvention() == zUp);
    // The child's place in the scene is the converted one.
    ExpectXYZ(inside->EvaluateGlobalTransform(kStored).GetTranslation(), 1, -3, 2, 1e-9);
}

TEST_F(SceneConversionTest, ConventionsThatAreNoFrameConvertNothing)
{
    KrzNode* top = Child(nullptr, "top", {1, 2, 3, 0});
    // The settings read an axis outside 0-2 as 0 and any sign but a negative one as +1, so from a
    // file only clashing axes come through; a convention value can hold anything.
    struct Case {
        const char* what;
        std::int32_t axes[6];
        bool fromSettings;
    } cases[] = {
        {"up axis 7", {7, 1, 2, 1, 0, 1}, true},
        {"sign 0", {1, 0, 2, 1, 0, 1}, false},
        {"two equal axes", {1, 1, 1, 1, 0, 1}, true},
        {"negative axis", {-1, 1, 2, 1, 0, 1}, false},
    };
    for (const Case& c : cases) {
        KrzAxisConvention stored;
        stored.SetAxes(c.axes[0], c.axes[1], c.axes[2], c.axes[3], c.axes[4], c.axes[5]);
        EXPECT_FALSE(KrzIsValidAxisConvention(stored)) << c.what;
        if (c.fromSettings) {
            // The properties are written one by one, as values loaded from a file would be, so
            // that GetAxisConvention has to interpret them.
            settings->UpAxis.SetInt(c.axes[0]);
            settings->UpAxisSign.SetInt(c.axes[1]);
            settings->FrontAxis.SetInt(c.axes[2]);
            settings->FrontAxisSign.SetInt(c.axes[3]);
            settings->CoordAxis.SetInt(c.axes[4]);
            settings->CoordAxisSign.SetInt(c.axes[5]);
            const KrzAxisConvention read = settings->GetAxisConvention();
            EXPECT_FALSE(KrzIsValidAxisConvention(read)) << c.what;
            zUp.ApplyToScene(scene);
            ExpectXYZ(Vec(top->LclTranslation), 1, 2, 3);
            // The convention must stay as it was read. Recording Z-up here would mislabel data
            // that was not converted.
            EXPECT_TRUE(settings->GetAxisConvention() == read) << c.what;
        }
        // Into such a convention neither.
        settings->SetAxisConvention(yUp);
        stored.ApplyToScene(scene);
        ExpectXYZ(Vec(top->LclTranslation), 1, 2, 3);
        // This call is given its source convention directly instead of taking it from the
        // settings, and must refuse the broken target as well.
        stored.ApplyToChildren(scene->GetRootNode(), yUp);
        ExpectXYZ(Vec(top->LclTranslation), 1, 2, 3);
    }
    // The counterpart to the refusals: presets 0 to 6 must all pass the same check.
    for (int preset = 0; preset < 7; ++preset) EXPECT_TRUE(KrzIsValidAxisConvention(KrzAxisConvention(preset)));
}

// ---------------------------------------------------------------------------------------------
// Units

TEST_F(SceneConversionTest, CentimetresToMetresScaleTheTopLevelAndRecordTheUnits)
{
    KrzNode* top = Child(nullptr, "top", {100, 0, 0, 0});
    KrzNode* below = Child(top, "below", {50, 0, 0, 0});
    KrzAnimCurve* curve = Animate(top->LclTranslation, "X", {{0, 100.0f}, {30, 300.0f}});
    // One centimetre is 0.01 metres. That factor goes into the translation, its curve and the
    // scaling of the top-level node, while the child keeps its 50 and shrinks through its parent:
    // 1 + 50 * 0.01 = 1.5.
    KrzSceneUnit::Metre.RescaleScene(scene, KrzUnitRescaleAll);

    ExpectXYZ(Vec(top->LclTranslation), 1, 0, 0);
    ExpectXYZ(Vec(top->LclScaling), 0.01, 0.01, 0.01);
    ExpectXYZ(Vec(below->LclTranslation), 50, 0, 0);
    EXPECT_FLOAT_EQ(curve->KeyGetValue(1), 3.0f);
    // Scale factors count centimetres per unit, so a metre reads 100 and a centimetre 1.
    EXPECT_NEAR(settings->GetSceneUnit().GetScaleFactor(), 100.0, 1e-12);
    // The original unit is the one the scene had just before the call, which is why it changes to
    // 100 after the second, otherwise idle call below.
    EXPECT_NEAR(settings->GetOriginalSceneUnit().GetScaleFactor(), 1.0, 1e-12);
    // The child sits where it was, in metres.
    ExpectXYZ(below->EvaluateGlobalTransform(kStored).GetTranslation(), 1.5, 0, 0, 1e-9);

    // Already in metres: nothing moves, the units are recorded again.
    KrzSceneUnit::Metre.RescaleScene(scene, KrzUnitRescaleAll);
    ExpectXYZ(Vec(top->LclTranslation), 1, 0, 0);
    EXPECT_NEAR(settings->GetOriginalSceneUnit().GetScaleFactor(), 100.0, 1e-12);
}

TEST_F(SceneConversionTest, AMultiplierScalesTheTopLevelFirst)
{
    KrzNode* top = Child(nullptr, "top");
    // A unit of 100 centimetres with a multiplier of 2. The factor becomes 0.01 * 2 = 0.02.
    const KrzSceneUnit doubledMetre(100.0, 2.0);
    doubledMetre.RescaleScene(scene, KrzUnitRescaleAll);
    ExpectXYZ(Vec(top->LclScaling), 0.02, 0.02, 0.02, 1e-12);
}

TEST_F(SceneConversionTest, PivotsAreRecomputedSoTheLocalTransformOnlyScales)
{
    // Rotation, uneven scaling, both pivots and both offsets are all set, so a value wrongly left
    // in centimetres would show in the local matrix.
    KrzNode* top = Child(nullptr, "top", {100, 20, 0, 0});
    top->LclRotation.SetVector({0, 30, 45});
    top->LclScaling.SetVector({2, 3, 4});
    top->SetRotationPivot(0, KrzVector4(10, 0, 5, 0));
    top->SetRotationOffset(0, KrzVector4(1, 2, 3, 0));
    top->SetScalingPivot(0, KrzVector4(0, 7, 0, 0));
    top->SetScalingOffset(0, KrzVector4(4, 0, 0, 0));
    const KrzMatrix before = top->EvaluateLocalTransform(kStored, 0, false, true);
    KrzSceneUnit::Metre.RescaleScene(scene, KrzUnitRescaleAll);
    // The scaling is multiplied on the left of the old local matrix: the whole transform,
    // translation included, must come out as a copy scaled by 0.01.
    KrzMatrix expected;
    expected.SetScaling(KrzVector4(0.01, 0.01, 0.01, 0));
    expected = expected * before;
    EXPECT_EQ(top->EvaluateLocalTransform(kStored, 0, false, true).Compare(expected, 1e-9), 0);
}

TEST_F(SceneConversionTest, LightsCamerasAndLimitsFollowTheirOptions)
{
    KrzNode* lamp = Child(nullptr, "lamp");
    KrzLight* light = KrzLight::Create(scene, "light");
    lamp->SetNodeAttribute(light);
    // With quadratic decay, brightness depends on distance squared, so the intensity keys have to
    // shrink by the square of the length factor to light the scene as before.
    light->DecayTypeProperty.SetEnum(KrzLight::Quadratic);
    KrzAnimCurve* intensity = Animate(light->Intensity, nullptr, {{0, 100.0f}, {30, 200.0f}});
    // These two properties are added by name and hold lengths, a number and a vector, so both must
    // follow the factor: 50 becomes 0.5 and 100 becomes 1.
    KrzProperty::Create(light, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "disc_radius").SetDouble(50.0);
    KrzProperty::Create(light, KrzGetBuiltInDataType(KrzBuiltInDataType::Vector), "cylinder_axis")
        .SetVector({0, 100, 0});
    KrzNode* dark = Child(nullptr, "dark");
    KrzLight* plain = KrzLight::Create(scene, "plain");
    dark->SetNodeAttribute(plain);
    // This light keeps the decay it was created with. It is the control that shows intensity is
    // not scaled for lights in general.
    KrzAnimCurve* steady = Animate(plain->Intensity, nullptr, {{0, 100.0f}});
    KrzNode* eye = Child(nullptr, "eye");
    KrzCamera* camera = KrzCamera::Create(scene, "camera");
    eye->SetNodeAttribute(camera);
    camera->NearPlane.SetDouble(100.0);
    camera->FarPlane.SetDouble(40000.0);
    // The limits object is a temporary. A second one, built from the same node after the
    // conversion, reads the values back, so they must be held by the node.
    KrzNodeRangeLimits(eye).SetMax(KrzNodeRangeLimits::Translation, KrzVector4(100, 200, 300, 0));

    KrzSceneUnit::Metre.RescaleScene(scene, KrzUnitRescaleAll);
    ASSERT_NE(intensity, nullptr);
    EXPECT_NEAR(intensity->KeyGetValue(1), 0.02f, 1e-6);  // 200 * 0.01^2
    EXPECT_FLOAT_EQ(steady->KeyGetValue(0), 100.0f);      // no decay: unchanged
    EXPECT_NEAR(light->FindProperty("disc_radius").GetDouble(), 0.5, 1e-12);
    ExpectXYZ(Vec(light->FindProperty("cylinder_axis")), 0, 1, 0, 1e-12);
    EXPECT_NEAR(camera->NearPlane.GetDouble(), 1.0, 1e-9);
    EXPECT_NEAR(camera->FarPlane.GetDouble(), 400.0, 1e-9);
    ExpectXYZ(KrzNodeRangeLimits(eye).GetMax(KrzNodeRangeLimits::Translation), 1, 2, 3, 1e-12);

    // Nothing of it with the options off.
    const KrzUnitRescaleOptions none{false, false, false, false, false, false};
    // From metres to kilometres the factor would be 0.001. If the options were ignored, the near
    // plane would drop from 1 to 0.001.
    KrzSceneUnit::Kilometre.RescaleScene(scene, none);
    EXPECT_NEAR(camera->NearPlane.GetDouble(), 1.0, 1e-9);
    EXPECT_NEAR(intensity->KeyGetValue(1), 0.02f, 1e-6);
}

TEST_F(SceneConversionTest, PoseEntriesGlobalOrUnderTheRootAreRescaled)
{
    KrzNode* top = Child(nullptr, "top");
    // The nodes are at different depths on purpose: a global entry deep in the tree, a local entry
    // below a top-level node, and a local entry for the top-level node itself.
    KrzNode* deep = Child(Child(top, "middle"), "deep");
    KrzNode* deepLocal = Child(top, "deepLocal");
    KrzPose* pose = KrzPose::Create(scene, "bind");
    const KrzMatrix m(KrzVector4(100, 0, 0, 0), KrzVector4(0, 0, 0, 0), KrzVector4(1, 1, 1, 0));
    pose->Add(deep, KrzGeneralMatrix(m));
    pose->Add(deepLocal, KrzGeneralMatrix(m), true);
    pose->Add(top, KrzGeneralMatrix(m), true);
    KrzSceneUnit::Metre.RescaleScene(scene, KrzUnitRescaleAll);
    // Entries are looked up by node because a conversion may reorder them.
    ExpectXYZ(pose->GetMatrix(pose->Find(deep)).ToAffine().GetTranslation(), 1, 0, 0, 1e-12);
    // A local matrix below the top level keeps its 100: its parents already carry the factor, and
    // scaling it too would apply the factor twice.
    ExpectXYZ(pose->GetMatrix(pose->Find(deepLocal)).ToAffine().GetTranslation(), 100, 0, 0, 1e-12);
    EXPECT_TRUE(pose->IsLocalMatrix(pose->Find(deepLocal)));
    ExpectXYZ(pose->GetMatrix(pose->Find(top)).ToAffine().GetTranslation(), 1, 0, 0, 1e-12);
    // The top-level entry went in as local and comes back as global, besides being rescaled.
    EXPECT_FALSE(pose->IsLocalMatrix(pose->Find(top)));
}

TEST_F(SceneConversionTest, ThroughARootNodeTheRootCarriesTheFactor)
{
    KrzNode* root = Child(nullptr, "Krz_Root");
    KrzNode* inside = Child(root, "inside", {100, 0, 0, 0});
    KrzNode* plain = Child(nullptr, "plain");
    KrzSceneUnit::Metre.RescaleSceneByRootNode(scene, plain, KrzUnitRescaleAll);
    // A node that is not the root node gets no scaling, and the recorded unit stays at
    // centimetres.
    ExpectXYZ(Vec(plain->LclScaling), 1, 1, 1);
    EXPECT_NEAR(settings->GetSceneUnit().GetScaleFactor(), 1.0, 1e-12);

    // The factor 0.01 is written to the root node alone. The child keeps its 100, which now stands
    // for 100 * 0.01 = 1 metre.
    KrzSceneUnit::Metre.RescaleSceneByRootNode(scene, root, KrzUnitRescaleAll);
    ExpectXYZ(Vec(root->LclScaling), 0.01, 0.01, 0.01, 1e-12);
    ExpectXYZ(Vec(inside->LclTranslation), 100, 0, 0);
    EXPECT_NEAR(settings->GetSceneUnit().GetScaleFactor(), 100.0, 1e-12);
    EXPECT_NEAR(settings->GetOriginalSceneUnit().GetScaleFactor(), 1.0, 1e-12);  // left as it was
}

TEST_F(SceneConversionTest, UnitsThatCannotConvertLeaveTheSceneAndItsUnits)
{
    KrzNode* top = Child(nullptr, "top", {100, 0, 0, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, a negative value, NaN and infinity cannot yield a usable factor. A single one let
    // through would spoil the transforms for the rounds that follow, since the scene is shared by
    // them.
    for (double scale : {0.0, -1.0, nan, inf}) {
        // A broken target ...
        KrzSceneUnit(scale, 1.0).RescaleScene(scene, KrzUnitRescaleAll);
        ExpectXYZ(Vec(top->LclTranslation), 100, 0, 0);
        EXPECT_NEAR(settings->GetSceneUnit().GetScaleFactor(), 1.0, 1e-12) << scale;
        // The same target is tried through the call that takes its source unit directly, without
        // going through the scene's settings.
        KrzSceneUnit(scale, 1.0).RescaleHierarchy(scene->GetRootNode(), KrzSceneUnit::Centimetre, KrzUnitRescaleAll);
        ExpectXYZ(Vec(top->LclScaling), 1, 1, 1);
        // ... and a broken unit in the file.
        settings->UnitScaleFactor.SetDouble(scale);
        KrzSceneUnit::Metre.RescaleScene(scene, KrzUnitRescaleAll);
        ExpectXYZ(Vec(top->LclTranslation), 100, 0, 0);
        // Puts a valid unit back, so that the next round tests its broken target against a sound
        // source.
        settings->SetSceneUnit(KrzSceneUnit::Centimetre);
    }
    // Here the scale is valid and the multiplier is not; it must be refused all the same.
    KrzSceneUnit(100.0, nan).RescaleScene(scene, KrzUnitRescaleAll);
    ExpectXYZ(Vec(top->LclScaling), 1, 1, 1);
}

// ---------------------------------------------------------------------------------------------
// Both, on an animated scene with a camera, a skin and a bind pose

TEST_F(SceneConversionTest, GlobalTranslationsAtEveryFrameAreTheOriginalsConverted)
{
    KrzNode* hips = Child(nullptr, "hips", {0, 90, 0, 0});
    KrzNode* knee = Child(hips, "knee", {10, -40, 5, 0});
    // Translation and rotation are animated on the top-level node and rotation on its child, so
    // the converted curves have to work together through the hierarchy to give the right child
    // positions.
    Animate(hips->LclTranslation, "Z", {{0, 0.0f}, {30, 120.0f}});
    Animate(hips->LclRotation, "Y", {{0, 0.0f}, {30, 90.0f}});
    Animate(knee->LclRotation, "X", {{0, 0.0f}, {15, 45.0f}, {30, 10.0f}});
    KrzNode* eye = Child(nullptr, "eye", {0, 150, 500, 0});
    KrzCamera* camera = KrzCamera::Create(scene, "camera");
    eye->SetNodeAttribute(camera);
    KrzNode* body = Child(nullptr, "body");
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    body->SetNodeAttribute(mesh);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    skin->AddCluster(cluster);
    cluster->SetLink(knee);
    KrzPose* pose = KrzPose::Create(scene, "bind");
    pose->SetPoseType(true);
    // The pose is filled from global transforms before any conversion, so its entries must be
    // converted by the same rules as the nodes.
    for (KrzNode* node : {hips, knee, body}) pose->Add(node, KrzGeneralMatrix(node->EvaluateGlobalTransform(kStored)));

    // Taken before the conversions, because afterwards the evaluators would return converted
    // positions and there would be nothing independent to compare with.
    const KrzVector4 kneeBind = knee->EvaluateGlobalTransform(kStored).GetTranslation();
    std::vector<std::pair<KrzNode*, std::vector<KrzVector4>>> before;
    for (KrzNode* node : {hips, knee, eye, body}) {
        std::vector<KrzVector4> path;
        // Samples frames 0, 5 and so on up to 30, so entry i of a path belongs to frame i * 5. The
        // comparison below relies on that.
        for (int frame = 0; frame <= 30; frame += 5) path.push_back(node->EvaluateGlobalTransform(Frame(frame)).GetTranslation());
        before.emplace_back(node, path);
    }
    const KrzMatrix c = ConversionMatrix(zUp, yUp);
    zUp.ApplyToScene(scene);
    KrzSceneUnit::Metre.RescaleScene(scene, KrzUnitRescaleAll);
    for (const auto& [node, path] : before) {
        for (int i = 0; i < static_cast<int>(path.size()); ++i) {
            // Axes first, then units: a point at (0, 90, 120) centimetres becomes (0, -120, 90)
            // and then (0, -1.2, 0.9) metres.
            const KrzVector4 expected = c.TransformPoint(path[i]) * 0.01;
            ExpectXYZ(node->EvaluateGlobalTransform(Frame(i * 5), 0, false, true).GetTranslation(), expected.x,
                      expected.y, expected.z, 1e-4);
        }
    }
    const KrzVector4 bind = c.TransformPoint(kneeBind) * 0.01;
    // The pose entry and the evaluated node are both held to the same converted point, so the two
    // cannot drift apart. The tolerances are tighter than for the animated frames, whose keys are
    // written as floats.
    ExpectXYZ(pose->GetMatrix(pose->Find(knee)).ToAffine().GetTranslation(), bind.x, bind.y, bind.z, 1e-9);
    ExpectXYZ(knee->EvaluateGlobalTransform(kStored, 0, false, true).GetTranslation(), bind.x, bind.y, bind.z, 1e-6);
}
