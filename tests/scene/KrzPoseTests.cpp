// Poses: entries by node and by index through any mix of additions, removals by index and nodes
// destroyed in any order, each pose within its own manager.
#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"

#include <random>
#include <vector>

using namespace krzsdk;

namespace {

using PoseTest = krztest::SceneTest;

KrzMatrix Marked(double value)
{
    KrzMatrix matrix;
    matrix.SetTranslationOnly(KrzVector4(value, 0.0, 0.0, 0.0));
    return matrix;
}

} // namespace

// The pose against a plain list of (node, mark) after every step: count, index of each node,
// node, matrix and flag of each index.
TEST_F(PoseTest, AgreesWithAPlainListThroughAdditionsRemovalsAndDestroyedNodes)
{
    struct Held {
        KrzNode* node;
        double mark;
    };
    KrzPose* pose = KrzPose::Create(manager, "bind");
    ASSERT_NE(pose, nullptr);
    std::vector<Held> model;
    std::vector<KrzNode*> loose;  // nodes not in the pose
    std::mt19937 random(41);
    auto check = [&](int step) {
        ASSERT_EQ(pose->GetCount(), static_cast<int>(model.size())) << "step " << step;
        for (int i = 0; i < static_cast<int>(model.size()); ++i) {
            ASSERT_EQ(pose->GetNode(i), model[i].node) << "step " << step << " index " << i;
            ASSERT_EQ(pose->Find(model[i].node), i) << "step " << step;
            ASSERT_EQ(pose->GetMatrix(i).Get(3, 0), model[i].mark) << "step " << step;
            ASSERT_EQ(pose->IsLocalMatrix(i), static_cast<int>(model[i].mark) % 2 == 1) << "step " << step;
        }
        for (KrzNode* node : loose) ASSERT_EQ(pose->Find(node), -1) << "step " << step;
        ASSERT_EQ(pose->GetNode(static_cast<int>(model.size())), nullptr);
        ASSERT_EQ(pose->GetMatrix(-1).Get(3, 0), 0.0);
    };
    for (int step = 0; step < 3000; ++step) {
        const unsigned choice = random() % 10;
        if (choice < 5 || model.empty()) {
            KrzNode* node = nullptr;
            if (!loose.empty() && random() % 2) {
                node = loose.back();
                loose.pop_back();
            } else {
                node = KrzNode::Create(manager, "n");
            }
            const double mark = step;
            ASSERT_EQ(pose->Add(node, Marked(mark), step % 2 == 1), static_cast<int>(model.size()));
            model.push_back({node, mark});
        } else if (choice < 7) {
            const int index = static_cast<int>(random() % model.size());
            ASSERT_TRUE(pose->Remove(index));
            loose.push_back(model[index].node);
            model.erase(model.begin() + index);
        } else {
            // Newest first, oldest first, or anywhere.
            const int index = choice == 7 ? static_cast<int>(model.size()) - 1
                              : choice == 8 ? 0
                                            : static_cast<int>(random() % model.size());
            model[index].node->Destroy();
            model.erase(model.begin() + index);
        }
        if (step % 97 == 0) check(step);
    }
    check(3000);
    // A node already held keeps its entry.
    ASSERT_FALSE(model.empty());
    EXPECT_EQ(pose->Add(model[0].node, Marked(-5.0), false), 0);
    EXPECT_EQ(pose->GetMatrix(0).Get(3, 0), model[0].mark);
    EXPECT_EQ(pose->GetCount(), static_cast<int>(model.size()));
    EXPECT_FALSE(pose->Remove(-1));
    EXPECT_FALSE(pose->Remove(pose->GetCount()));
    EXPECT_EQ(pose->Add(nullptr, KrzMatrix(), false), -1);
}

// Destroyed nodes leave the poses of their manager, found in creation order; a pose takes no node
// of another manager, whose destruction could not reach it.
TEST_F(PoseTest, PosesBelongToTheirManager)
{
    KrzNode* node = KrzNode::Create(manager, "n");
    KrzNode* other = KrzNode::Create(manager, "o");
    KrzPose* first = KrzPose::Create(manager, "first");
    KrzPose* second = KrzPose::Create(manager, "second");
    KrzPose* third = KrzPose::Create(manager, "third");
    EXPECT_EQ(third->Add(node, KrzMatrix()), 0);
    EXPECT_EQ(first->Add(other, KrzMatrix()), 0);
    EXPECT_EQ(first->Add(node, KrzMatrix()), 1);
    EXPECT_EQ(second->Add(other, KrzMatrix()), 0);
    KrzArray<KrzPose*> poses;
    KrzArray<int> indices;
    ASSERT_EQ(KrzPose::FindPosesWithNode(manager, node, poses, indices), 2);
    EXPECT_EQ(poses[0], first);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(poses[1], third);
    EXPECT_EQ(indices[1], 0);

    KrzManager* elsewhere = KrzManager::Create();
    ASSERT_NE(elsewhere, nullptr);
    KrzPose* foreign = KrzPose::Create(elsewhere, "foreign");
    KrzNode* foreignNode = KrzNode::Create(elsewhere, "f");
    EXPECT_EQ(foreign->Add(node, KrzMatrix()), -1);
    EXPECT_EQ(first->Add(foreignNode, KrzMatrix()), -1);
    EXPECT_EQ(foreign->Add(foreignNode, KrzMatrix()), 0);
    EXPECT_EQ(KrzPose::FindPosesWithNode(elsewhere, node, poses, indices), 0);

    second->Destroy();
    node->Destroy();
    EXPECT_EQ(first->GetCount(), 1);
    EXPECT_EQ(first->GetNode(0), other);
    EXPECT_EQ(third->GetCount(), 0);
    EXPECT_EQ(foreign->GetCount(), 1);
    ASSERT_EQ(KrzPose::FindPosesWithNode(manager, other, poses, indices), 1);
    EXPECT_EQ(poses[0], first);
    poses.Free();
    indices.Free();
    elsewhere->Destroy();
}

// Out of memory, an addition changes nothing and a removal still takes the entry out.
TEST_F(PoseTest, AllocationFailuresLeaveAConsistentPose)
{
    std::vector<KrzNode*> nodes;
    for (int i = 0; i < 40; ++i) nodes.push_back(KrzNode::Create(manager, "n"));
    for (int failAt = 0; failAt < 12; ++failAt) {
        SCOPED_TRACE(failAt);
        KrzPose* pose = KrzPose::Create(manager, "p");
        ASSERT_NE(pose, nullptr);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(pose->Add(nodes[i], Marked(i)), i);
        std::vector<KrzNode*> model(nodes.begin(), nodes.begin() + 20);
        {
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            krztest::KrzTestAllocHooks::FailNth(failAt);
            // The first removals need the counts of the slots.
            ASSERT_TRUE(pose->Remove(3));
            model.erase(model.begin() + 3);
            for (int i = 20; i < 30; ++i) {
                const int index = pose->Add(nodes[i], Marked(i));
                if (index >= 0) {
                    EXPECT_EQ(index, static_cast<int>(model.size()));
                    model.push_back(nodes[i]);
                }
            }
            ASSERT_TRUE(pose->Remove(0));
            model.erase(model.begin());
            krztest::KrzTestAllocHooks::StopFailing();
        }
        ASSERT_EQ(pose->GetCount(), static_cast<int>(model.size()));
        for (int i = 0; i < static_cast<int>(model.size()); ++i) {
            EXPECT_EQ(pose->GetNode(i), model[i]);
            EXPECT_EQ(pose->Find(model[i]), i);
        }
        pose->Destroy();
    }
}
