/*
 * Tests the check that looks for loops among the nodes reachable from a scene's root, and the one
 * for empty animation layers. Graphs are built from raw child links, since the normal way of
 * adding a child refuses loops. A checker is then constructed on the scene, its answers are read,
 * and the status passed to the constructor is compared.
 */
#include "foundation/KrzStatus.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneCycleCheck.h"

#include "KrzSceneTestSupport.h"

#include <vector>

using namespace krzsdk;

namespace {

class CycleCheckTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        ASSERT_NE(scene, nullptr);
        root = scene->GetRootNode();
    }
    // A new node is not below the root until a test links it there. The unreachable shape depends
    // on that.
    KrzNode* Node(const char* name) { return KrzNode::Create(scene, name); }
    // A raw child link, as a reader makes it (AddChild refuses loops).
    static void Link(KrzNode* parent, KrzNode* child) { parent->GetRootProperty().ConnectSourceObject(child); }

    KrzScene* scene = nullptr;
    KrzNode* root = nullptr;
};

} // namespace

TEST_F(CycleCheckTest, LoopsReachableFromTheRootAreFound)
{
    enum Shape { Tree, Diamond, Self, Ancestor, ThroughNonMember, Unreachable };
    struct Row {
        Shape shape;
        bool cycle;
    };
    const Row rows[] = {{Tree, false},     {Diamond, false},          {Self, true},
                        {Ancestor, true}, {ThroughNonMember, true}, {Unreachable, false}};
    for (const Row& row : rows) {
        // Removes the nodes and links of the previous row, so that a loop from one shape cannot
        // show up in the next.
        scene->Clear();
        KrzNode* a = Node("a");
        KrzNode* b = Node("b");
        KrzNode* c = Node("c");
        switch (row.shape) {
        case Tree: Link(root, a); Link(a, b); Link(root, c); break;
        // Node c is reached by two paths, but no path returns to itself. A check that merely
        // reported nodes seen twice would get this wrong.
        case Diamond: Link(root, a); Link(root, b); Link(a, c); Link(b, c); break;
        case Self: Link(root, a); Link(a, root); break;  // the root is its own descendant
        case Ancestor: Link(root, a); Link(a, b); Link(b, c); Link(c, a); break;
        case ThroughNonMember: {
            KrzNode* outside = KrzNode::Create(manager, "outside");
            Link(root, a);
            Link(a, outside);
            // The node leaves the scene's members before the link back is made, yet the loop must
            // be found: the search has to follow links, not membership.
            scene->RemoveMember(outside);
            Link(outside, a);
            break;
        }
        // Nodes b and c form a loop, but no link leads there from the root, so the scene counts as
        // valid.
        case Unreachable: Link(root, a); Link(b, c); Link(c, b); break;
        }
        KrzStatus status;
        KrzSceneCycleCheck check(scene, &status);
        EXPECT_EQ(check.HasCycle(), row.cycle) << row.shape;
        EXPECT_EQ(check.IsValid(), !row.cycle) << row.shape;
        if (row.cycle) {
            EXPECT_EQ(status.code, KrzStatusCode::MalformedScene) << row.shape;
            EXPECT_STREQ(status.Message(), "Cycle(s) detected in the scene graph");
        } else {
            EXPECT_EQ(status.code, KrzStatusCode::Success) << row.shape;
        }
    }
}

TEST_F(CycleCheckTest, NullStatusNullSceneAndADeepChain)
{
    KrzNode* a = Node("a");
    Link(root, a);
    Link(a, root);
    EXPECT_FALSE(KrzSceneCycleCheck(scene, nullptr).IsValid());
    // A null scene has nothing to search and counts as valid; a null status is accepted too.
    EXPECT_TRUE(KrzSceneCycleCheck(nullptr, nullptr).IsValid());

    scene->Clear();
    KrzNode* parent = root;
    KrzNode* first = nullptr;
    // At 100,000 levels, a search that used one call frame per level could overflow the stack.
    for (int i = 0; i < 100000; ++i) {
        KrzNode* child = Node("n");
        Link(parent, child);
        if (!first) first = child;
        parent = child;
    }
    EXPECT_TRUE(KrzSceneCycleCheck(scene, nullptr).IsValid());
    // Closes the loop from the deepest node to the first child, so it is found only after
    // descending the full chain.
    Link(parent, first);
    KrzStatus status;
    EXPECT_FALSE(KrzSceneCycleCheck(scene, &status).IsValid());
    EXPECT_EQ(status.code, KrzStatusCode::MalformedScene);
    scene->DestroyAll();
}

TEST_F(CycleCheckTest, EmptyAnimationLayersAreNoticed)
{
    EXPECT_FALSE(KrzSceneCycleCheck(nullptr, nullptr).HasEmptyAnimationLayers());
    ASSERT_TRUE(scene->CreateAnimStack("take"));
    // A newly created stack that the test puts no animation into is enough to be reported, while
    // the null scene above reports nothing.
    EXPECT_TRUE(KrzSceneCycleCheck(scene, nullptr).HasEmptyAnimationLayers());
}
