#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"

#include "KrzSceneTestSupport.h"

#include <cmath>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

const KrzTimeValue kStored(KrzTimeValue::InfiniteTicks);

class EvaluationTest : public krztest::SceneTest {};

} // namespace

TEST_F(EvaluationTest, NodesPickTheScenesEvaluatorElseTheDefaultOne)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_NE(scene->GetAnimationEvaluator(), nullptr);
    EXPECT_STREQ(scene->GetAnimationEvaluator()->GetName(), "KrzSdkSceneEvaluator");
    KrzNode* inScene = KrzNode::Create(scene, "in");
    KrzNode* outside = KrzNode::Create(manager, "out");
    EXPECT_EQ(inScene->GetAnimEvaluator(), scene->GetAnimationEvaluator());
    EXPECT_EQ(inScene->LclTranslation.GetAnimEvaluator(), scene->GetAnimationEvaluator());
    EXPECT_EQ(outside->GetAnimEvaluator(), manager->GetDefaultEvaluator());
}

TEST_F(EvaluationTest, AChildIsItsParentsGlobalTimesItsLocal)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* parent = KrzNode::Create(scene, "parent");
    KrzNode* child = KrzNode::Create(scene, "child");
    parent->AddChild(child);
    parent->LclTranslation.SetVector({10.0, 0.0, 0.0});
    parent->LclRotation.SetVector({0.0, 0.0, 90.0});
    child->LclTranslation.SetVector({1.0, 0.0, 0.0});
    child->LclScaling.SetVector({2.0, 2.0, 2.0});

    const KrzMatrix& global = child->EvaluateGlobalTransform(kStored);
    ExpectXYZ(global.GetTranslation(), 10.0, 1.0, 0.0);
    const KrzMatrix expected = parent->EvaluateGlobalTransform(kStored) * child->EvaluateLocalTransform(kStored);
    EXPECT_EQ(child->EvaluateGlobalTransform(kStored).Compare(expected, 1e-9), 0);
    ExpectXYZ(child->EvaluateLocalScaling(kStored), 2.0, 2.0, 2.0);
    ExpectXYZ(parent->EvaluateLocalRotation(kStored), 0.0, 0.0, 90.0);

    // A write on the parent is seen through the child.
    parent->LclTranslation.SetVector({0.0, 0.0, 5.0});
    ExpectXYZ(child->EvaluateGlobalTransform(kStored).GetTranslation(), 0.0, 1.0, 5.0);
}

TEST_F(EvaluationTest, PivotsAndWritesOutsideAScene)
{
    KrzNode* node = KrzNode::Create(manager, "n");
    node->SetRotationPivot(0, KrzVector4(1.0, 0.0, 0.0, 0.0));
    node->LclRotation.SetVector({0.0, 0.0, 90.0});
    ExpectXYZ(node->EvaluateLocalTranslation(kStored), 1.0, -1.0, 0.0);
    ExpectXYZ(node->EvaluateGlobalTransform(kStored).GetTranslation(), 1.0, -1.0, 0.0);
    node->LclTranslation.SetVector({3.0, 0.0, 0.0});  // invalidates the default evaluator's state
    ExpectXYZ(node->EvaluateGlobalTransform(kStored).GetTranslation(), 4.0, -1.0, 0.0);

    KrzAnimEvaluator* evaluator = node->GetAnimEvaluator();
    ExpectXYZ(evaluator->GetNodeGlobalTransform(nullptr, kStored).GetTranslation(), 0.0, 0.0, 0.0);
    evaluator->ResetState();
    ExpectXYZ(node->EvaluateGlobalTransform(kStored).GetTranslation(), 4.0, -1.0, 0.0);
    // A state for a destroyed node never answers for the next one.
    node->Destroy();
    KrzNode* next = KrzNode::Create(manager, "next");
    ExpectXYZ(next->EvaluateGlobalTransform(kStored).GetTranslation(), 0.0, 0.0, 0.0);
}

TEST_F(EvaluationTest, LoopingRawLinksEnd)
{
    KrzNode* a = KrzNode::Create(manager, "a");
    KrzNode* b = KrzNode::Create(manager, "b");
    a->GetRootProperty().ConnectSourceObject(b);
    b->GetRootProperty().ConnectSourceObject(a);
    a->LclTranslation.SetVector({1.0, 0.0, 0.0});
    b->LclTranslation.SetVector({0.0, 1.0, 0.0});
    const KrzVector4 t = a->EvaluateGlobalTransform(kStored).GetTranslation();
    EXPECT_TRUE(std::isfinite(t.x));
}
