#include "KrzSceneTestSupport.h"

#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNameCollisionFinder.h"
#include "scene/scene/KrzNode.h"

using namespace krzsdk;

using NameCollisionFinderTest = krztest::SceneTest;

TEST_F(NameCollisionFinderTest, SecondNodeOfANameClashes)
{
    KrzNode* root = KrzNode::Create(manager, "root");
    KrzNode* first = KrzNode::Create(manager, "Bone");
    KrzNode* second = KrzNode::Create(manager, "Bone");
    root->AddChild(first);
    first->AddChild(second);

    KrzNameCollisionFinder finder(nullptr);
    for (int group = 1; group < KrzNameCollisionFinder::GroupCount; ++group) finder.SetGroupFlag(group, 0);
    const KrzArray<KrzNode*>& accepted = finder.Run(root);
    ASSERT_EQ(accepted.GetCount(), 1);
    EXPECT_EQ(accepted[0], second);
    ASSERT_EQ(finder.GetClashingNodes().GetCount(), 1);
    EXPECT_EQ(finder.GetSeenNodes().GetCount(), 3);
    EXPECT_EQ(finder.GetRoot(), root);

    // Runs accumulate until Clear: the same tree again clashes everywhere.
    finder.Run(root);
    EXPECT_EQ(finder.GetClashingNodes().GetCount(), 4);
    EXPECT_EQ(finder.GetSeenNodes().GetCount(), 3);
    finder.Clear();
    EXPECT_EQ(finder.GetClashingNodes().GetCount(), 0);
    EXPECT_EQ(finder.GetAcceptedNodes().GetCount(), 0);
}

TEST_F(NameCollisionFinderTest, FlagsOffReportNothingAndSeeEveryNode)
{
    KrzNode* root = KrzNode::Create(manager, "x");
    root->AddChild(KrzNode::Create(manager, "x"));
    KrzNameCollisionFinder finder(nullptr);
    EXPECT_EQ(finder.GetGroupFlag(KrzNameCollisionFinder::Nodes), 1);
    EXPECT_EQ(finder.GetGroupFlag(KrzNameCollisionFinder::Materials), 0);
    EXPECT_EQ(finder.GetGroupFlag(KrzNameCollisionFinder::GenericNodes), 1);
    EXPECT_EQ(finder.GetGroupFlag(7), 0);
    for (int group = 0; group < KrzNameCollisionFinder::GroupCount; ++group) finder.SetGroupFlag(group, 0);
    EXPECT_EQ(finder.Run(root).GetCount(), 0);
    EXPECT_EQ(finder.GetSeenNodes().GetCount(), 2);
}

TEST_F(NameCollisionFinderTest, NamesBelowTheSceneRootClash)
{
    KrzScene* scene = KrzScene::Create(manager, "reference");
    KrzNode* sceneRoot = scene->GetRootNode();
    KrzNode* inScene = KrzNode::Create(scene, "Taken");
    sceneRoot->AddChild(inScene);

    KrzNode* root = KrzNode::Create(manager, sceneRoot->GetName());  // the root itself is not searched
    KrzNode* taken = KrzNode::Create(manager, "Taken");
    root->AddChild(taken);
    KrzNameCollisionFinder finder(scene);
    const KrzArray<KrzNode*>& accepted = finder.Run(root);
    ASSERT_EQ(accepted.GetCount(), 1);
    EXPECT_EQ(accepted[0], taken);
}

TEST_F(NameCollisionFinderTest, DeepChainIsWalkedWithoutRecursion)
{
    KrzNode* root = KrzNode::Create(manager, "n");
    KrzNode* last = root;
    for (int i = 0; i < 2000; ++i) {
        KrzNode* next = KrzNode::Create(manager, i == 1999 ? "n" : "m");
        last->AddChild(next);
        last = next;
    }
    KrzNameCollisionFinder finder(nullptr);
    const KrzArray<KrzNode*>& accepted = finder.Run(root);
    // Every "m" after the first, and the last "n".
    EXPECT_EQ(accepted.GetCount(), 1999);
    EXPECT_EQ(accepted.GetLast(), last);
}
