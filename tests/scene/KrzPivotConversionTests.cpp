// Pivot reset and pivot animation conversion: the motion stays, the pivot sets end at their
// defaults; baking pivots into offsets; shared geometries; limits reset; scaling inheritance.
#include "KrzSceneTestSupport.h"

#include "foundation/math/KrzGeneralMatrix.h"
#include "geometry/KrzMesh.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <utility>
#include <vector>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

const KrzVector4 kZero(0, 0, 0, 0);

// Converts a frame number to time at 30 frames per second: frame 15 becomes 0.5 s and frame 30
// becomes 1 s. The conversions below are given the same rate, 30.0, so their frames and these
// samples fall on the same times.
KrzTimeValue Frame(int frame)
{
    KrzTimeValue time;
    time.SetSecondDouble(frame / 30.0);
    return time;
}

class PivotConversionTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        stack = KrzAnimStack::Create(scene, "Take 1");
        layer = KrzAnimLayer::Create(stack, "base");
    }
    // Makes a node in the scene and hangs it under the parent, or under the scene's root when the
    // parent is null. Conversions started from the root therefore reach it.
    KrzNode* Child(KrzNode* parent, const char* name)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    // Keys one channel of a property on the fixture's layer, making the curve if it is missing.
    // Linear interpolation makes the value between two keys easy to predict: 0 at frame 0 and 90
    // at frame 30 give 45 at frame 15.
    KrzAnimCurve* Animate(KrzProperty& property, const char* channel, std::vector<std::pair<int, float>> keys)
    {
        KrzAnimCurve* curve = property.GetCurve(layer, channel, nullptr, true);
        curve->KeyModifyBegin();
        for (const auto& [frame, value] : keys) {
            // KeyAdd() returns the position of the key, and the value and interpolation are set
            // through it, so the key has to be added first.
            const int index = curve->KeyAdd(Frame(frame));
            curve->KeySetValue(index, value);
            curve->KeySetInterpolation(index, TzKeyFlags::Linear);
        }
        curve->KeyModifyEnd();
        return curve;
    }
    // Samples the global transform at frames 0 to 30, 31 matrices in all. It has to run before a
    // conversion, since its result is what ExpectSamePath() compares against afterwards.
    std::vector<KrzMatrix> Path(KrzNode* node)
    {
        std::vector<KrzMatrix> path;
        for (int frame = 0; frame <= 30; ++frame) path.push_back(node->EvaluateGlobalTransform(Frame(frame), 0, false, true));
        return path;
    }
    // Evaluates the same 31 frames again and compares the matrices element by element. The
    // tolerance of 1e-4 leaves room for rounding in the converted curves, and the message names
    // the node, frame and cell that differ.
    void ExpectSamePath(KrzNode* node, const std::vector<KrzMatrix>& path)
    {
        for (int frame = 0; frame <= 30; ++frame) {
            const KrzMatrix now = node->EvaluateGlobalTransform(Frame(frame), 0, false, true);
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 4; ++column)
                    EXPECT_NEAR(now.Get(row, column), path[frame].Get(row, column), 1e-4)
                        << node->GetName() << " frame " << frame << " [" << row << "][" << column << "]";
            }
        }
    }
    // Defaults are zero for every vector except geometric scaling, which is one, and 0 for the
    // rotation order.
    static void ExpectDefaultSet(const KrzNode* node, int set)
    {
        for (const KrzVector4& v : {node->GetRotationPivot(set), node->GetRotationOffset(set), node->GetScalingPivot(set),
                                    node->GetScalingOffset(set), node->GetPreRotation(set), node->GetPostRotation(set),
                                    node->GetGeometricTranslation(set), node->GetGeometricRotation(set)})
            ExpectXYZ(v, 0, 0, 0);
        ExpectXYZ(node->GetGeometricScaling(set), 1, 1, 1);
        EXPECT_EQ(node->GetRotationOrder(set), 0);
    }

    KrzScene* scene = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* layer = nullptr;
};

} // namespace

TEST_F(PivotConversionTest, AnimatedPivotsBakeIntoTheCurvesAndTheMotionStays)
{
    // Each case changes only set 0 and leaves set 1 as created, so the two sets differ and there
    // is something to convert.
    struct Case {
        const char* what;
        void (*setUp)(KrzNode*);
    } cases[] = {
        {"rotation pivot", [](KrzNode* n) { n->SetRotationPivot(0, KrzVector4(0, 10, 0, 0)); }},
        {"pre-rotation and offset",
         [](KrzNode* n) {
             n->SetPreRotation(0, KrzVector4(0, 0, 30, 0));
             n->SetRotationOffset(0, KrzVector4(1, 2, 3, 0));
             n->LclTranslation.SetVector({5, 0, 0});
         }},
        {"scaling pivot and offset",
         [](KrzNode* n) {
             n->SetScalingPivot(0, KrzVector4(2, 0, 0, 0));
             n->SetScalingOffset(0, KrzVector4(0, 0, 4, 0));
         }},
        {"rotation order", [](KrzNode* n) { n->SetRotationOrder(0, 3); }},
    };
    for (const Case& c : cases) {
        KrzNode* node = Child(nullptr, c.what);
        KrzNode* child = Child(node, "child");
        child->LclTranslation.SetVector({0, 5, 0});
        node->SetRotationActive(true);
        c.setUp(node);
        // Two axes turn at once because the order of rotation has no effect when a single axis
        // turns; the rotation order case would then prove nothing.
        Animate(node->LclRotation, "Z", {{0, 0.0f}, {30, 90.0f}});
        Animate(node->LclRotation, "X", {{0, 10.0f}, {30, 40.0f}});
        Animate(node->LclScaling, "X", {{0, 1.0f}, {30, 2.0f}});
        // Both paths are taken after the curves are in place and before the conversion rewrites
        // them.
        const std::vector<KrzMatrix> path = Path(node);
        const std::vector<KrzMatrix> childPath = Path(child);
        node->ResetPivotSetAndConvertAnimation(30.0, false, true, true);
        SCOPED_TRACE(c.what);
        ExpectDefaultSet(node, 0);
        ExpectDefaultSet(node, 1);
        ExpectSamePath(node, path);
        // The child was given no pivots or curves, but it sits 5 units away from its parent. An
        // error in the parent's converted rotation or scaling would therefore move it as well.
        ExpectSamePath(child, childPath);
        // A conversion took place, so the switch is turned off. The next test covers the opposite:
        // without a conversion it stays on.
        EXPECT_FALSE(node->RotationActive.GetBool());
        // Both nodes go before the next case starts. The child is destroyed separately because
        // destroying its parent does not take it along.
        node->Destroy();
        child->Destroy();
    }
}

TEST_F(PivotConversionTest, EqualSetsNeedNoConversion)
{
    KrzNode* node = Child(nullptr, "plain");
    node->LclTranslation.SetVector({1, 2, 3});
    node->SetRotationActive(true);
    // The node has a translation but no pivot values, so sets 0 and 1 are equal and the call must
    // leave the translation and the switch alone.
    node->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
    ExpectXYZ(KrzVector4(node->LclTranslation.GetVector()), 1, 2, 3);
    EXPECT_EQ(node->LclRotation.GetCurveNode(layer), nullptr);  // no curves were made
    EXPECT_TRUE(node->RotationActive.GetBool());                // limit switches only follow a conversion
}

TEST_F(PivotConversionTest, BakingHandsThePivotDifferenceToTheChildren)
{
    KrzNode* parent = Child(nullptr, "parent");
    KrzNode* child = Child(parent, "child");
    parent->SetRotationPivot(0, KrzVector4(3, 0, 0, 0));
    parent->SetScalingOffset(0, KrzVector4(0, 1, 0, 0));
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    parent->SetNodeAttribute(mesh);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    // The cluster hangs on the parent's mesh through the skin, and the pose holds the parent
    // itself. Both store matrices relative to the old pivot, so the baking has to find and correct
    // them too.
    skin->AddCluster(cluster);
    KrzPose* pose = KrzPose::Create(scene, "bind");
    pose->SetPoseType(true);
    pose->Add(parent, KrzGeneralMatrix());
    parent->BakePivotsIntoOffset(kZero);
    // d = p - c = (3, -1, 0).
    ExpectXYZ(parent->GetRotationOffset(0), 3, 0, 0);
    ExpectXYZ(parent->GetRotationPivot(0), 0, 0, 0);
    ExpectXYZ(parent->GetScalingPivot(0), -3, 1, 0);
    // The mesh and the child node receive -d = (-3, 1, 0), while the cluster and the pose matrix
    // receive d itself. Added to the new rotation offset (3, 0, 0), -d gives (0, 1, 0), the
    // scaling offset set above.
    ExpectXYZ(parent->GetGeometricTranslation(0), -3, 1, 0);
    ExpectXYZ(child->GetRotationOffset(0), -3, 1, 0);
    ExpectXYZ(cluster->GetTransformMatrix().GetTranslation(), 3, -1, 0);
    ExpectXYZ(pose->GetMatrix(pose->Find(parent)).ToAffine().GetTranslation(), 3, -1, 0);
}

TEST_F(PivotConversionTest, ASharedGeometryPivotIsConvertedOncePerRun)
{
    // One mesh is held by three nodes, each with a geometric translation of 5 in z. Converted
    // once, the point (1, 0, 0) ends at z = 5; converted for every holder it would end at 15.
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    mesh->SetControlPointCount(1);
    mesh->SetControlPoint(KrzVector4(1, 0, 0, 1), 0);
    std::vector<KrzNode*> holders;
    for (const char* name : {"a", "b", "c"}) {
        KrzNode* node = Child(nullptr, name);
        node->SetNodeAttribute(mesh);
        node->SetGeometricTranslation(0, KrzVector4(0, 0, 5, 0));
        holders.push_back(node);
    }
    // Starting at the root brings all three holders into the same run, which is the span within
    // which the mesh may be converted only once.
    scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, false);
    ExpectXYZ(mesh->GetControlPoint(0), 1, 0, 5);
    KrzMatrix pivot;
    // The mesh must not keep the shift as a pivot of its own, or it would be applied on top of the
    // moved point.
    mesh->CopyPivot(pivot);
    EXPECT_TRUE(pivot.IsIdentity());
    for (KrzNode* node : holders) ExpectXYZ(node->GetGeometricTranslation(0), 0, 0, 0);
}

TEST_F(PivotConversionTest, ResettingLimitsLeavesScalingAtOne)
{
    KrzNode* node = Child(nullptr, "limited");
    KrzNode* child = Child(node, "child");
    for (KrzNode* n : {node, child}) {
        n->TranslationActive.SetBool(true);
        n->TranslationMaxX.SetBool(true);
        n->TranslationMax.SetVector({5, 5, 5});
        n->ScalingActive.SetBool(true);
        n->ScalingMin.SetVector({0.5, 0.5, 0.5});
        n->UpdatePivotsFromProperties();
    }
    // Only the upper node is passed; the child is checked below as well, which covers the
    // recursion.
    KrzNode::ResetLimitsRecursive(node);
    for (KrzNode* n : {node, child}) {
        EXPECT_FALSE(n->TranslationActive.GetBool());
        EXPECT_FALSE(n->TranslationMaxX.GetBool());
        ExpectXYZ(KrzVector4(n->TranslationMax.GetVector()), 0, 0, 0);
        // Scaling limits go back to 1, not to 0 as the translation limits do, since 1 is the value
        // that leaves a size unchanged.
        ExpectXYZ(KrzVector4(n->ScalingMin.GetVector()), 1, 1, 1);
        ExpectXYZ(KrzVector4(n->ScalingMax.GetVector()), 1, 1, 1);
        // The limits are read through the node's limits object besides the property, so a reset of
        // the properties alone would not be enough.
        EXPECT_FALSE(n->GetTranslationLimits().GetActive());
    }
}

TEST_F(PivotConversionTest, ScalingInheritanceBecomesRSrsOnce)
{
    KrzNode* parent = Child(Child(nullptr, "top"), "parent");
    parent->LclScaling.SetVector({2, 2, 2});
    KrzNode* child = Child(parent, "child");
    child->LclScaling.SetVector({4, 4, 4});
    // Inherit type 2 marks the nodes that get converted, and the conversion changes it to 1. That
    // change is what keeps a later pass from dividing again.
    child->SetInheritType(2);
    // No curves at all: the static value is divided and the node stops inheriting scale, so a
    // second pass leaves it alone.
    scene->ConvertRrsToRSrs(scene->GetRootNode(), nullptr);
    ExpectXYZ(KrzVector4(child->LclScaling.GetVector()), 2, 2, 2);
    EXPECT_EQ(child->GetInheritType(), 1);
    scene->ConvertRrsToRSrs(scene->GetRootNode(), nullptr);
    // The first pass gave 4 / 2 = 2; dividing a second time would have given 1.
    ExpectXYZ(KrzVector4(child->LclScaling.GetVector()), 2, 2, 2);

    // A keyed child under a still parent is scaled by the divided value's inverse.
    KrzNode* keyed = Child(parent, "keyed");
    keyed->SetInheritType(2);
    keyed->LclScaling.SetVector({4, 4, 4});
    // The keys are 4 and 8 and the parent scales by 2 without curves, so each key is multiplied by
    // 1 / 2 and the second becomes 4.
    KrzAnimCurve* curve = Animate(keyed->LclScaling, "X", {{0, 4.0f}, {30, 8.0f}});
    scene->ConvertRrsToRSrs(parent, nullptr);
    EXPECT_EQ(keyed->GetInheritType(), 1);
    EXPECT_NEAR(curve->KeyGetValue(1), 4.0f, 1e-5);
    // A parent scaling of 0 divides nothing.
    KrzNode* flat = Child(parent, "flat");
    parent->LclScaling.SetVector({0, 2, 2});
    flat->SetInheritType(2);
    flat->LclScaling.SetVector({3, 3, 3});
    scene->ConvertRrsToRSrs(parent, nullptr);
    // The axes are handled separately: x has a parent scaling of 0 and keeps its 3, while y and z
    // become 3 / 2 = 1.5.
    ExpectXYZ(KrzVector4(flat->LclScaling.GetVector()), 3, 1.5, 1.5);
}
