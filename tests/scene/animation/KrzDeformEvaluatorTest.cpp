// The deformation evaluator: blend-shape targets by full weight, linear skinning in its three link
// modes, dual quaternions, their blend, and the preconditions of Prepare.
#include "../KrzSceneTestSupport.h"
#include "TzCurveTestSupport.h"

#include "geometry/KrzMesh.h"
#include "scene/animation/KrzDeformEvaluator.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <limits>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

class DeformEvaluatorTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        stack = KrzAnimStack::Create(scene, "Take");
        layer = KrzAnimLayer::Create(stack, "Base");
        scene->SetCurrentAnimationStack(stack);
        node = KrzNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        mesh = KrzMesh::Create(scene, "mesh");
        mesh->SetControlPointCount(2);
        mesh->SetControlPoint(KrzVector4(1.0, 0.0, 0.0, 0.0), 0);
        mesh->SetControlPoint(KrzVector4(0.0, 1.0, 0.0, 0.0), 1);
        node->SetNodeAttribute(mesh);
    }
    std::vector<KrzVector4> Points() const { return {mesh->ControlPoints(), mesh->ControlPoints() + 2}; }
    // A channel with targets (each shape: both points moved by `offset`) at the full weights,
    // and a constant percentage curve.
    void Channel(std::initializer_list<std::pair<double, double>> targets, float percent)
    {
        KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "blend");
        mesh->AttachDeformer(blendShape);
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "channel");
        blendShape->AttachChannel(channel);
        for (const auto& target : targets) {
            KrzShape* shape = KrzShape::Create(scene, "");
            shape->SetControlPointCount(2);
            shape->SetControlPoint(KrzVector4(1.0 + target.second, 0.0, 0.0, 0.0), 0);
            shape->SetControlPoint(KrzVector4(target.second, 1.0, 0.0, 0.0), 1);
            channel->AttachTarget(shape, target.first);
        }
        KrzAnimCurve* curve = mesh->GetShapeChannel(0, 0, layer, true);
        ASSERT_NE(curve, nullptr);
        curve->GetTzCurve()->KeyAdd(Sec(0.0), LinearKey(percent));
    }
    KrzNode* Bone(const char* name, double x)
    {
        KrzNode* bone = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(bone);
        bone->LclTranslation.SetVector({x, 0.0, 0.0});
        return bone;
    }
    KrzCluster* Cluster(KrzSkin* skin, KrzNode* bone, std::initializer_list<std::pair<int, double>> pairs)
    {
        KrzCluster* cluster = KrzCluster::Create(scene, "");
        cluster->SetLink(bone);
        for (const auto& pair : pairs) cluster->AddControlPointIndex(pair.first, pair.second);
        skin->AddCluster(cluster);
        return cluster;
    }
    KrzSkin* Skin(int type)
    {
        KrzSkin* skin = KrzSkin::Create(scene, "skin");
        skin->SetSkinningType(type);
        mesh->AttachDeformer(skin);
        return skin;
    }
    KrzScene* scene = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* layer = nullptr;
    KrzNode* node = nullptr;
    KrzMesh* mesh = nullptr;
};

} // namespace

TEST_F(DeformEvaluatorTest, TargetsByTheirFullWeights)
{
    struct Case {
        float percent;
        double expectedShift;  // of point 0's x
    };
    // Target 0 (full weight 50) moves by 10, target 1 (100) by 20.
    const Case cases[] = {{75.0f, 20.0 * 0.75}, {30.0f, 10.0 * 0.3}, {100.0f, 20.0}, {50.0f, 10.0 * 0.5},
                          {0.0f, 0.0},          {120.0f, 0.0}};
    for (const Case& c : cases) {
        Channel({{50.0, 10.0}, {100.0, 20.0}}, c.percent);
        KrzDeformEvaluator evaluator;
        ASSERT_TRUE(evaluator.Prepare(node, mesh));
        std::vector<KrzVector4> points = Points();
        ASSERT_TRUE(evaluator.ApplyBlendShapes(points.data(), Sec(1.0)));
        EXPECT_NEAR(points[0].x, 1.0 + c.expectedShift, 1e-5) << c.percent;
        // Blend shapes alone: no skin, the points stay where the shapes put them.
        EXPECT_FALSE(evaluator.ApplySkin(points.data(), Sec(1.0)));
        EXPECT_NEAR(points[0].x, 1.0 + c.expectedShift, 1e-5);
        mesh->DetachBlendShapes();
    }
}

TEST_F(DeformEvaluatorTest, LinearSkinningByLinkMode)
{
    KrzNode* a = Bone("a", 2.0);
    KrzNode* b = Bone("b", 4.0);
    KrzSkin* skin = Skin(KrzSkin::SkinLinear);
    KrzCluster* first = Cluster(skin, a, {{0, 0.5}, {1, 0.3}});
    KrzCluster* second = Cluster(skin, b, {{0, 0.5}, {1, 0.3}, {7, 1.0}, {-1, 1.0}});
    struct Case {
        int mode;
        double scale;  // weights multiplied by this
        double x0, x1;
    };
    // Mode 0 divides by the weight sum (0.25/0.25 as 0.5/0.5); "Total1" adds the rest of the
    // undeformed point; "Additive" composes the weighted clusters.
    const Case cases[] = {{KrzCluster::LinkNormalize, 1.0, 1.0 + 3.0, 0.0 + 3.0},
                          {KrzCluster::LinkNormalize, 0.5, 1.0 + 3.0, 0.0 + 3.0},
                          {KrzCluster::LinkTotalOne, 1.0, 1.0 + 3.0, 0.6 * 0.0 + 0.3 * 2.0 + 0.3 * 4.0 + 0.0},
                          {KrzCluster::LinkAdditive, 1.0, 1.0 + 1.0 + 2.0, 0.3 * 2.0 + 0.3 * 4.0}};
    for (const Case& c : cases) {
        first->SetLinkMode(c.mode);
        second->SetLinkMode(c.mode);
        first->GetControlPointWeights()[0] = 0.5 * c.scale;
        second->GetControlPointWeights()[0] = 0.5 * c.scale;
        KrzDeformEvaluator evaluator;
        ASSERT_TRUE(evaluator.Prepare(node, mesh));
        std::vector<KrzVector4> points = Points();
        ASSERT_TRUE(evaluator.ApplySkin(points.data(), Sec(1.0)));
        EXPECT_NEAR(points[0].x, c.x0, 1e-9) << c.mode << " " << c.scale;
        EXPECT_NEAR(points[1].x, c.x1, 1e-9) << c.mode;
        EXPECT_NEAR(points[1].y, 1.0, 1e-9) << c.mode;
    }
}

TEST_F(DeformEvaluatorTest, DualQuaternionsAndTheirBlend)
{
    KrzNode* a = Bone("a", 2.0);
    a->LclRotation.SetVector({0.0, 0.0, 90.0});
    KrzSkin* skin = Skin(KrzSkin::SkinDualQuaternion);
    Cluster(skin, a, {{0, 1.0}, {1, 1.0}});
    // A NaN weight is skipped.
    Cluster(skin, Bone("b", 100.0), {{0, std::numeric_limits<double>::quiet_NaN()}});
    const KrzMatrix bone = a->EvaluateGlobalTransform(Sec(1.0));

    KrzDeformEvaluator evaluator;
    ASSERT_TRUE(evaluator.Prepare(node, mesh));
    std::vector<KrzVector4> rigid = Points();
    ASSERT_TRUE(evaluator.ApplySkin(rigid.data(), Sec(1.0)));
    const KrzVector4 expected = bone.TransformPoint(KrzVector4(1.0, 0.0, 0.0, 1.0));
    ExpectXYZ(rigid[0], expected.x, expected.y, expected.z, 1e-9);

    // Type 3: blend weight 0 is the linear result, 1 the dual-quaternion one (here both rigid).
    skin->SetSkinningType(KrzSkin::SkinBlend);
    skin->SetBlendCount(2);
    skin->BlendWeights()[0] = 0.0;
    skin->BlendWeights()[1] = 1.0;
    std::vector<KrzVector4> blended = Points();
    ASSERT_TRUE(evaluator.ApplySkin(blended.data(), Sec(1.0)));
    ExpectXYZ(blended[0], expected.x, expected.y, expected.z, 1e-9);
    const KrzVector4 second = bone.TransformPoint(KrzVector4(0.0, 1.0, 0.0, 1.0));
    ExpectXYZ(blended[1], second.x, second.y, second.z, 1e-9);

    // The mesh's bounds follow the bone.
    KrzVector4 low, high, centre;
    ASSERT_TRUE(node->EvaluateBoundingBox(low, high, centre, Sec(1.0)));
    EXPECT_NEAR(low.x, std::min(expected.x, second.x), 1e-9);
    EXPECT_NEAR(high.y, std::max(expected.y, second.y), 1e-9);
}

TEST_F(DeformEvaluatorTest, PrepareRefusesWhatCannotBeEvaluated)
{
    KrzDeformEvaluator evaluator;
    EXPECT_FALSE(evaluator.Prepare(nullptr, mesh));
    EXPECT_FALSE(evaluator.Prepare(node, nullptr));
    KrzMesh* loose = KrzMesh::Create(scene, "loose");
    EXPECT_FALSE(evaluator.Prepare(node, loose)) << "not the node's geometry";
    KrzScene* bare = KrzScene::Create(manager, "bare");
    KrzNode* bareNode = KrzNode::Create(bare, "node");
    KrzMesh* bareMesh = KrzMesh::Create(bare, "mesh");
    bareNode->SetNodeAttribute(bareMesh);
    EXPECT_FALSE(evaluator.Prepare(bareNode, bareMesh)) << "no current stack";
    std::vector<KrzVector4> points = Points();
    EXPECT_FALSE(evaluator.ApplyBlendShapes(points.data(), Sec(1.0)));
    EXPECT_FALSE(evaluator.ApplySkin(points.data(), Sec(1.0)));
    EXPECT_EQ(points[0].x, 1.0);

    ASSERT_TRUE(evaluator.Prepare(node, mesh));
    EXPECT_FALSE(evaluator.ApplySkin(points.data(), Sec(1.0))) << "no skin";
    EXPECT_FALSE(evaluator.ApplySkin(nullptr, Sec(1.0)));
}
