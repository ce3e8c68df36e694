/*
 * Checks how node transforms, bounding boxes, ray hits and animation intervals are worked out,
 * mostly by comparing them with numbers small enough to follow by hand. Most tests build nodes
 * from the fixture's `manager`, some inside a scene, set local values, links, meshes or curves,
 * and then ask the node, the scene or the evaluator for a result. Evaluators keep a state per node
 * between calls, so several tests evaluate first, change something, and evaluate again to see that
 * nothing stale is returned. Mesh helpers in the middle build boxes with known corners and
 * winding, on which the bounds and culling checks rely. Failing, null and looping input is covered
 * beside the ordinary cases.
 */
#include "geometry/KrzMesh.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"

#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

// The infinite time, passed where a test wants the values stored in the properties and not a
// moment of an animation. A few tests also pass a finite time such as 0, since evaluation must
// agree there when nothing is animated.
const KrzTimeValue kStored(KrzTimeValue::InfiniteTicks);

// Adds nothing to the shared scene fixture, which supplies `manager`; the separate name only
// groups these tests.
class EvaluationTest : public krztest::SceneTest {};

} // namespace

TEST_F(EvaluationTest, NodesPickTheScenesEvaluatorElseTheDefaultOne)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // An ASSERT, because the next line already calls through this pointer.
    ASSERT_NE(scene->GetAnimationEvaluator(), nullptr);
    EXPECT_STREQ(scene->GetAnimationEvaluator()->GetName(), "KrzSdkSceneEvaluator");
    KrzNode* inScene = KrzNode::Create(scene, "in");
    KrzNode* outside = KrzNode::Create(manager, "out");
    EXPECT_EQ(inScene->GetAnimEvaluator(), scene->GetAnimationEvaluator());
    // A property has no evaluator of its own to offer: it must give the same one as the node it
    // belongs to.
    EXPECT_EQ(inScene->LclTranslation.GetAnimEvaluator(), scene->GetAnimationEvaluator());
    EXPECT_EQ(outside->GetAnimEvaluator(), manager->GetDefaultEvaluator());
}

// The parent's matrix stands on the left of the product. Its turn of 90 degrees about z takes the
// child's (1, 0, 0) to (0, 1, 0), and adding the parent's (10, 0, 0) gives (10, 1, 0). With the
// factors swapped the child's offset would not be turned.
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
    // The child was evaluated above, so its state must be renewed although only its parent was
    // written. The turned offset (0, 1, 0) stays and the new parent translation (0, 0, 5) is added
    // to it.
    ExpectXYZ(child->EvaluateGlobalTransform(kStored).GetTranslation(), 0.0, 1.0, 5.0);
}

// A move in the tree changes the global transforms of the moved node and its subtree: evaluated
// before and after a move, they equal a fresh evaluation, in a scene and outside one.
TEST_F(EvaluationTest, MovesInTheTreeRenewTheGlobalTransformsBelow)
{
    struct Tree {
        KrzNode* top;       // the scene's root node, or a free node standing for it
        KrzNode* shifted;   // translated by (10, 0, 0)
        KrzNode* turned;    // turned by 90 degrees about z and translated by (0, 5, 0)
        KrzNode* moved;     // local (1, 0, 0), first a child of the top
        KrzNode* below;     // local (0, 1, 0), a child of `moved`
    };
    // One way to change the tree. The lambdas capture nothing, which lets them convert to a plain
    // function pointer, so a move can reach nodes only through the tree handed to it.
    struct Move {
        const char* name;
        void (*apply)(Tree&);
    };
    const Move moves[] = {
        {"under a translated parent", [](Tree& t) { t.shifted->AddChild(t.moved); }},
        {"under a turned parent", [](Tree& t) { t.turned->AddChild(t.moved); }},
        {"to another parent", [](Tree& t) {
             t.shifted->AddChild(t.moved);
             // Evaluating between two moves fills the states under the first parent. Without this
             // the second move would have no newer results to make stale, and the case would test
             // little more than a single move.
             t.moved->EvaluateGlobalTransform(kStored);
             t.below->EvaluateGlobalTransform(kStored);
             t.turned->AddChild(t.moved);
         }},
        {"made a root again", [](Tree& t) {
             t.turned->AddChild(t.moved);
             t.below->EvaluateGlobalTransform(kStored);
             t.turned->RemoveChild(t.moved);
         }},
        {"an ancestor moved", [](Tree& t) {
             t.shifted->AddChild(t.moved);
             t.below->EvaluateGlobalTransform(kStored);
             // Here `moved` and `below` keep their direct parents and only the node above them
             // changes place, so the change has to travel down two levels. By hand, `moved` is at
             // (11, 0, 0) within `shifted`, which `turned` takes to (0, 11, 0) and then to (0, 16,
             // 0).
             t.turned->AddChild(t.shifted);
         }},
        {"linked through the root property", [](Tree& t) {
             // Changes the parent without AddChild, by the object link alone. The old link is
             // taken off first so that the node hangs from one parent, and the states below must
             // be renewed all the same.
             t.top->GetRootProperty().DisconnectSourceObject(t.moved);
             t.turned->GetRootProperty().ConnectSourceObject(t.moved);
         }},
    };
    for (const bool inScene : {true, false}) {
        for (const Move& move : moves) {
            SCOPED_TRACE(std::string(move.name) + (inScene ? " in a scene" : " outside a scene"));
            KrzScene* scene = inScene ? KrzScene::Create(manager, "scene") : nullptr;
            auto make = [&](const char* name) { return scene ? KrzNode::Create(scene, name) : KrzNode::Create(manager, name); };
            // The initialisers follow the order of the fields in Tree. In a scene the existing
            // root node takes the part of the top; outside one a free node does, so the moves can
            // be the same for both.
            Tree t{scene ? scene->GetRootNode() : make("top"), make("shifted"), make("turned"), make("moved"), make("below")};
            t.shifted->LclTranslation.SetVector({10.0, 0.0, 0.0});
            t.turned->LclTranslation.SetVector({0.0, 5.0, 0.0});
            t.turned->LclRotation.SetVector({0.0, 0.0, 90.0});
            t.moved->LclTranslation.SetVector({1.0, 0.0, 0.0});
            t.below->LclTranslation.SetVector({0.0, 1.0, 0.0});
            for (KrzNode* node : {t.shifted, t.turned, t.moved}) t.top->AddChild(node);
            t.moved->AddChild(t.below);
            // Fills the evaluator's states before the move. This step is what makes the test
            // meaningful: with nothing evaluated yet, every result after the move would be fresh
            // anyway.
            for (KrzNode* node : {t.shifted, t.turned, t.moved, t.below}) node->EvaluateGlobalTransform(kStored);

            move.apply(t);
            // Copies, not references: both matrices must outlive the reset below and still hold
            // what was answered before it. For "under a turned parent" they have the translations
            // (0, 6, 0) and (-1, 6, 0).
            const KrzMatrix moved = t.moved->EvaluateGlobalTransform(kStored);
            const KrzMatrix below = t.below->EvaluateGlobalTransform(kStored);
            // Drops what the evaluator holds, so the two calls that follow compute from the
            // properties and links alone. Comparing against them spares the table an expected
            // matrix for each move.
            t.moved->GetAnimEvaluator()->ResetState();
            EXPECT_EQ(moved.Compare(t.moved->EvaluateGlobalTransform(kStored), 1e-9), 0);
            EXPECT_EQ(below.Compare(t.below->EvaluateGlobalTransform(kStored), 1e-9), 0);
            // Each of the twelve rounds, six moves in a scene and six outside, builds its own tree
            // and takes it away again, so no round starts with the links or states of the one
            // before.
            if (scene) scene->Destroy(true);
            else for (KrzNode* node : {t.top, t.shifted, t.turned, t.moved, t.below}) node->Destroy();
        }
    }
}

TEST_F(EvaluationTest, PivotsAndWritesOutsideAScene)
{
    KrzNode* node = KrzNode::Create(manager, "n");
    // Only set 0 takes part in the transform. With the pivot at (1, 0, 0), the node's origin lies
    // at (-1, 0, 0) from it, is turned by 90 degrees to (0, -1, 0), and moved back by the pivot to
    // (1, -1, 0).
    node->SetRotationPivot(0, KrzVector4(1.0, 0.0, 0.0, 0.0));
    node->LclRotation.SetVector({0.0, 0.0, 90.0});
    // The local translation is the node's own value; the pivot moves the transform only.
    ExpectXYZ(node->EvaluateLocalTranslation(kStored), 0.0, 0.0, 0.0);
    ExpectXYZ(node->EvaluateGlobalTransform(kStored).GetTranslation(), 1.0, -1.0, 0.0);
    node->LclTranslation.SetVector({3.0, 0.0, 0.0});  // invalidates the default evaluator's state
    ExpectXYZ(node->EvaluateGlobalTransform(kStored).GetTranslation(), 4.0, -1.0, 0.0);

    KrzAnimEvaluator* evaluator = node->GetAnimEvaluator();
    // A null node is answered with a transform that moves nothing, not with a failure.
    ExpectXYZ(evaluator->GetNodeGlobalTransform(nullptr, kStored).GetTranslation(), 0.0, 0.0, 0.0);
    // Throwing away all states must not alter a result, only cause it to be computed again; the
    // same (4, -1, 0) is expected as before.
    evaluator->ResetState();
    ExpectXYZ(node->EvaluateGlobalTransform(kStored).GetTranslation(), 4.0, -1.0, 0.0);
    // A state for a destroyed node never answers for the next one.
    node->Destroy();
    // The new node may be given the address of the one just destroyed. If the old state were still
    // found under that address, the answer would be (4, -1, 0) and not the origin.
    KrzNode* next = KrzNode::Create(manager, "next");
    ExpectXYZ(next->EvaluateGlobalTransform(kStored).GetTranslation(), 0.0, 0.0, 0.0);
}

// Two nodes linked into each other through their root properties, without AddChild, make each the
// parent of the other. Walking up the parents then has no natural end. The test asks only that
// evaluation returns with a finite number; which of the two translations count is left open.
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

// Node states live in a hash of node addresses that grows and loses entries as nodes go: a kept
// node keeps its one state, a node made later (perhaps at a freed address) starts afresh.
TEST_F(EvaluationTest, NodeStatesFollowTheirNodesThroughGrowthAndRemoval)
{
    KrzAnimEvaluator* evaluator = manager->GetDefaultEvaluator();
    ASSERT_NE(evaluator, nullptr);
    std::vector<KrzNode*> nodes;
    // Addresses of states, kept while the table takes in hundreds more nodes. The test therefore
    // requires that growth and removal do not move a state, since references handed out earlier
    // would dangle otherwise.
    std::vector<const KrzAnimEvalNodeState*> states;
    for (int i = 0; i < 300; ++i) {
        nodes.push_back(KrzNode::Create(manager, "node"));
        // Each node gets its own x, so a state that belongs to another node shows up as a wrong
        // number.
        nodes.back()->LclTranslation.SetVector({double(i), 0.0, 0.0});
        states.push_back(&evaluator->GetNodeState(nodes.back(), kStored));
        ExpectXYZ(states.back()->mGlobalTransform.GetTranslation(), double(i), 0.0, 0.0);
    }
    // Destroys the nodes at 0, 3, 6 and so on up to 297: 100 of the 300, spread over the whole
    // range. The slots are set to null so that the later loops can skip them.
    for (std::size_t i = 0; i < nodes.size(); i += 3) {
        nodes[i]->Destroy();
        nodes[i] = nullptr;
    }
    for (int j = 0; j < 100; ++j) {
        KrzNode* fresh = KrzNode::Create(manager, "fresh");
        // The new nodes move along y while the old ones moved along x. An old state found for a
        // reused address would betray itself by an x other than 0.
        fresh->LclTranslation.SetVector({0.0, double(j), 0.0});
        ExpectXYZ(fresh->EvaluateGlobalTransform(kStored).GetTranslation(), 0.0, double(j), 0.0);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i]) continue;
        const KrzAnimEvalNodeState& state = evaluator->GetNodeState(nodes[i], kStored);
        // Compares addresses, not contents: a kept node must still be served by the very state it
        // got at the start, after 100 removals and 100 additions.
        EXPECT_EQ(&state, states[i]) << i;
        ExpectXYZ(state.mGlobalTransform.GetTranslation(), double(i), 0.0, 0.0);
    }
    // Indices 1 and 2 are not multiples of three, so both nodes survived the removal. Invalidating
    // one marks only its state; asking for that state again evaluates it and makes it valid once
    // more.
    evaluator->InvalidateNode(nodes[1]);
    EXPECT_FALSE(states[1]->mValid);
    EXPECT_TRUE(states[2]->mValid);
    EXPECT_TRUE(evaluator->GetNodeState(nodes[1], kStored).mValid);
    evaluator->GetNodeState(nodes[1], KrzTimeValue(5));  // a new time: every state is stale
    EXPECT_FALSE(states[2]->mValid);
}

// A longer loop than the pair above, so that a guard which notices only a direct return to the
// last node would not be enough.
TEST_F(EvaluationTest, ALongLoopOfRawLinksEnds)
{
    std::vector<KrzNode*> loop;
    for (int i = 0; i < 40; ++i) loop.push_back(KrzNode::Create(manager, "link"));
    for (int i = 0; i < 40; ++i) {
        // Makes link i + 1 a child of link i; the remainder closes the ring, as link 39 takes link
        // 0 for its child. Every node thus has a parent and none is a root.
        loop[static_cast<std::size_t>(i)]->GetRootProperty().ConnectSourceObject(loop[static_cast<std::size_t>((i + 1) % 40)]);
        loop[static_cast<std::size_t>(i)]->LclTranslation.SetVector({1.0, 0.0, 0.0});
    }
    const KrzVector4 t = loop[7]->EvaluateGlobalTransform(kStored).GetTranslation();
    EXPECT_TRUE(std::isfinite(t.x));
    // No link is turned or scaled, so each one counted adds 1 to x. At least the node's own
    // translation must be in the result; how many others were added before the walk stopped is not
    // fixed.
    EXPECT_GE(t.x, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Bounds, ray picking and point buffers

namespace {

// The largest finite double. Bounds start with the minimum at +kL and the maximum at -kL, so the
// first point measured replaces both.
constexpr double kL = 1.7976931348623157e308;

// An axis-aligned box mesh from `low` to `high`, as twelve triangles facing outwards.
KrzMesh* BoxMesh(KrzManager* manager, const KrzVector4& low, const KrzVector4& high, bool triangles = true)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "box");
    // The bits of the index choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5,
    // binary 101, is (high.x, low.y, high.z). The quads below are written in terms of this
    // numbering.
    for (int i = 0; i < 8; ++i) {
        mesh->SetControlPoint(KrzVector4((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y,
                                         (i & 4) ? high.z : low.z, 1.0),
                              i);
    }
    // The order of the corners makes each face point outwards, which the culling tests depend on.
    // For {0, 2, 3, 1} the first edge runs along +y and the diagonal along +x +y, so their cross
    // product points to -z, away from the box.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        // Splits a quad along the diagonal from its first corner, keeping the winding: {0, 2, 3,
        // 1} becomes {0, 2, 3} and {0, 3, 1}. With `triangles` false the quads stay whole, for the
        // test that ray picking passes them over.
        if (triangles) {
            const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
            for (const auto& t : tris) {
                mesh->OpenPolygon();
                for (int c : t) mesh->AppendPolygonCorner(c);
                mesh->ClosePolygon();
            }
        } else {
            mesh->OpenPolygon();
            for (int c : q) mesh->AppendPolygonCorner(c);
            mesh->ClosePolygon();
        }
    }
    return mesh;
}

// Side 1 and centred on the origin, so a node's translation is also the centre of its cube.
KrzMesh* UnitCube(KrzManager* manager, bool triangles = true)
{
    return BoxMesh(manager, KrzVector4(-0.5, -0.5, -0.5, 1.0), KrzVector4(0.5, 0.5, 0.5, 1.0), triangles);
}

// What a failed measurement leaves in its outputs: a minimum above every point, a maximum below
// every point, and a centre of zero. Callers have to look at the returned flag, because these are
// numbers and not an error mark.
void ExpectStartingBounds(const KrzVector4& minimum, const KrzVector4& maximum, const KrzVector4& centre)
{
    EXPECT_EQ(minimum.x, kL);
    EXPECT_EQ(minimum.z, kL);
    EXPECT_EQ(minimum.w, 0.0);
    EXPECT_EQ(maximum.y, -kL);
    EXPECT_EQ(maximum.w, 0.0);
    ExpectXYZ(centre, 0.0, 0.0, 0.0);
    EXPECT_EQ(centre.w, 0.0);
}

} // namespace

TEST_F(EvaluationTest, BoundingBoxOfATranslatedAndATurnedCube)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    // Filled with ones so that the check below proves the failing call wrote its starting bounds,
    // and did not merely leave zeros behind.
    KrzVector4 minimum(1, 1, 1, 1);
    KrzVector4 maximum(1, 1, 1, 1);
    KrzVector4 centre(1, 1, 1, 1);
    EXPECT_FALSE(node->EvaluateBoundingBox(minimum, maximum, centre));
    ExpectStartingBounds(minimum, maximum, centre);

    // A loaded mesh without control points is not measured.
    KrzMesh* empty = KrzMesh::Create(manager, "empty");
    node->AddNodeAttribute(empty);
    EXPECT_FALSE(node->EvaluateBoundingBox(minimum, maximum, centre));
    ExpectStartingBounds(minimum, maximum, centre);

    // The empty mesh stays attached to the node from here on, so the following boxes also show
    // that it neither widens a result nor makes it fail.
    node->AddNodeAttribute(UnitCube(manager));
    node->LclTranslation.SetVector({10.0, 0.0, 0.0});
    ASSERT_TRUE(node->EvaluateBoundingBox(minimum, maximum, centre));
    ExpectXYZ(minimum, 9.5, -0.5, -0.5);
    ExpectXYZ(maximum, 10.5, 0.5, 0.5);
    ExpectXYZ(centre, 10.0, 0.0, 0.0);
    EXPECT_EQ(minimum.w, 0.0);

    // Turned about z, the box's own corners reach out to half the diagonal.
    const double half = std::sqrt(0.5);
    node->LclRotation.SetVector({0.0, 0.0, 45.0});
    ASSERT_TRUE(node->EvaluateBoundingBox(minimum, maximum, centre, KrzTimeValue(0)));
    ExpectXYZ(minimum, 10.0 - half, -half, -0.5);
    ExpectXYZ(maximum, 10.0 + half, half, 0.5);
    ExpectXYZ(centre, 10.0, 0.0, 0.0);

    // The geometric transform moves the meshes, not the node; a second mesh widens the box.
    node->LclRotation.SetVector({0.0, 0.0, 0.0});
    node->SetGeometricTranslation(0, KrzVector4(0.0, 0.0, 1.0, 0.0));
    // The node and geometric translations place this mesh at x 10 to 11, y 0 to 4, z 1 to 2,
    // beside the cube at x 9.5 to 10.5, y -0.5 to 0.5, z 0.5 to 1.5. The result is the union of
    // the two, and the centre is the middle of that union, not a mean of the mesh centres.
    node->AddNodeAttribute(BoxMesh(manager, KrzVector4(0, 0, 0, 1), KrzVector4(1, 4, 1, 1)));
    ASSERT_TRUE(node->EvaluateBoundingBox(minimum, maximum, centre));
    ExpectXYZ(minimum, 9.5, -0.5, 0.5);
    ExpectXYZ(maximum, 11.0, 4.0, 2.0);
    ExpectXYZ(centre, 10.25, 1.75, 1.25);
}

TEST_F(EvaluationTest, SceneBoxOfTheShownNodes)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* a = KrzNode::Create(scene, "a");
    KrzNode* b = KrzNode::Create(scene, "b");
    scene->GetRootNode()->AddChild(a);
    scene->GetRootNode()->AddChild(b);
    a->AddNodeAttribute(BoxMesh(manager, KrzVector4(0, 0, 0, 1), KrzVector4(1, 1, 1, 1)));
    b->AddNodeAttribute(BoxMesh(manager, KrzVector4(2, 2, 2, 1), KrzVector4(3, 3, 3, 1)));

    KrzVector4 minimum;
    KrzVector4 maximum;
    KrzVector4 centre;
    ASSERT_TRUE(scene->ComputeBoundingBox(minimum, maximum, centre, false, kStored));
    ExpectXYZ(minimum, 0.0, 0.0, 0.0);
    ExpectXYZ(maximum, 3.0, 3.0, 3.0);
    ExpectXYZ(centre, 1.5, 1.5, 1.5);
    // The static form takes the scene as an argument and can therefore be asked about a null one,
    // as the end of this test does.
    EXPECT_TRUE(KrzScene::ComputeBounds(scene, minimum, maximum, centre, false, kStored));

    // Marked nodes only.
    b->SetSelected(true);
    ASSERT_TRUE(scene->ComputeBoundingBox(minimum, maximum, centre, true, kStored));
    ExpectXYZ(minimum, 2.0, 2.0, 2.0);
    ExpectXYZ(centre, 2.5, 2.5, 2.5);

    // Shown nodes without meshes: false with the starting bounds; nothing shown: outputs untouched.
    a->Show.SetBool(false);
    b->Show.SetBool(false);
    ASSERT_FALSE(scene->ComputeBoundingBox(minimum, maximum, centre, false, kStored));
    ExpectStartingBounds(minimum, maximum, centre);
    // The root node was still shown in the step before, which is why that call counted as having
    // shown nodes. Hiding it too leaves nothing to visit.
    scene->GetRootNode()->Show.SetBool(false);
    // One vector stands for all three outputs, so a write through any of them would be noticed.
    KrzVector4 untouched(7, 7, 7, 7);
    EXPECT_FALSE(scene->ComputeBoundingBox(untouched, untouched, untouched, false, kStored));
    ExpectXYZ(untouched, 7.0, 7.0, 7.0);
    EXPECT_FALSE(KrzScene::ComputeBounds(nullptr, untouched, untouched, untouched));
}

TEST(RayTriangleTest, HitsMissesAndTheirLimits)
{
    // The edges from p0 are (2, 0, 0) and (1, 2, 0); their cross product is (0, 0, 4), so the
    // front of the triangle looks along +z. A ray travelling along -z meets the front, one along
    // +z the back.
    const KrzVector4 p0(-1.0, -1.0, 0.0, 1.0);
    const KrzVector4 p1(1.0, -1.0, 0.0, 1.0);
    const KrzVector4 p2(0.0, 1.0, 0.0, 1.0);  // counter-clockwise seen from -z... facing +z
    struct Case {
        const char* label;
        KrzVector4 origin;
        KrzVector4 direction;
        bool cull;
        bool hit;
        double t;
    };
    // Points are written as p0 + u (2, 0, 0) + v (1, 2, 0). "Beside the triangle" has u = 1.25,
    // already too large alone. "Past the third side" has u = 0.475 and v = 0.95, each within 0 to
    // 1, and is refused only because their sum is 1.425. Hits at a t of 0 or 5e-7 count as misses,
    // as do those behind the origin.
    const Case cases[] = {
        {"through the plane z = 0", {0.2, 0.1, -5.0, 1.0}, {0.0, 0.0, 1.0, 0.0}, false, true, 5.0},
        {"towards the front face", {0.0, 0.0, 5.0, 1.0}, {0.0, 0.0, -1.0, 0.0}, true, true, 5.0},
        {"culled: the triangle faces away", {0.2, 0.1, -5.0, 1.0}, {0.0, 0.0, 1.0, 0.0}, true, false, 0.0},
        {"parallel to the triangle", {0.0, 0.0, 1.0, 1.0}, {1.0, 0.0, 0.0, 0.0}, false, false, 0.0},
        {"nearly parallel", {0.0, 0.0, 1.0, 1.0}, {1.0, 0.0, 1e-7, 0.0}, false, false, 0.0},
        {"starting on the triangle", {0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 1.0, 0.0}, false, false, 0.0},
        {"hit closer than 1e-6", {0.0, 0.0, -5e-7, 1.0}, {0.0, 0.0, 1.0, 0.0}, false, false, 0.0},
        {"behind the origin", {0.0, 0.0, 5.0, 1.0}, {0.0, 0.0, 1.0, 0.0}, false, false, 0.0},
        {"beside the triangle", {2.0, 0.0, -5.0, 1.0}, {0.0, 0.0, 1.0, 0.0}, false, false, 0.0},
        {"past the third side", {0.9, 0.9, -5.0, 1.0}, {0.0, 0.0, 1.0, 0.0}, false, false, 0.0},
    };
    for (const Case& c : cases) {
        // -1 is no valid distance, so the last check of the loop also proves that a miss leaves
        // `t` as it was.
        double t = -1.0;
        EXPECT_EQ(KrzRayTriangleIntersect(t, c.origin, c.direction, p0, p1, p2, c.cull), c.hit) << c.label;
        EXPECT_NEAR(t, c.hit ? c.t : -1.0, 1e-12) << c.label;
    }
}

TEST_F(EvaluationTest, RaysPickTheNearestTriangleOfTheNodesMeshes)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    node->LclTranslation.SetVector({10.0, 0.0, 0.0});
    // Sevens mark the point as unwritten: a miss must return false and leave the caller's value
    // alone.
    KrzVector4 point(7, 7, 7, 7);
    // The direction is +z, so the rays that start at z = -5 enter a box through its face of lowest
    // z.
    const KrzVector4 down(0.0, 0.0, 1.0, 0.0);
    EXPECT_FALSE(node->EvaluateRayIntersection(point, KrzVector4(10.0, 0.0, -5.0, 1.0), down));
    ExpectXYZ(point, 7.0, 7.0, 7.0);

    // Quads are not picked; triangles are, at the nearest face.
    node->AddNodeAttribute(UnitCube(manager, false));
    EXPECT_FALSE(node->EvaluateRayIntersection(point, KrzVector4(10.0, 0.0, -5.0, 1.0), down));
    node->AddNodeAttribute(UnitCube(manager));
    // Off the cube's centre on purpose: in the node's space the ray passes at (0.1, 0.2), clear of
    // the diagonal x = y shared by the two triangles of each z face, so it meets just one of them
    // there.
    ASSERT_TRUE(node->EvaluateRayIntersection(point, KrzVector4(10.1, 0.2, -5.0, 1.0), down));
    ExpectXYZ(point, 10.1, 0.2, -0.5);
    EXPECT_EQ(point.w, 1.0);
    // Culling back faces: the entry face is a front face, the exit face from inside is not.
    ASSERT_TRUE(node->EvaluateRayIntersection(point, KrzVector4(10.1, 0.2, -5.0, 1.0), down, true));
    ExpectXYZ(point, 10.1, 0.2, -0.5);
    EXPECT_FALSE(node->EvaluateRayIntersection(point, KrzVector4(10.1, 0.2, 0.0, 1.0), down, true));
    ASSERT_TRUE(node->EvaluateRayIntersection(point, KrzVector4(10.1, 0.2, 0.0, 1.0), down, false));
    ExpectXYZ(point, 10.1, 0.2, 0.5);
    // A nearer mesh later in the list wins; a farther one does not move the point.
    node->AddNodeAttribute(BoxMesh(manager, KrzVector4(-1, -1, -3, 1), KrzVector4(1, 1, -2, 1)));
    node->AddNodeAttribute(BoxMesh(manager, KrzVector4(-1, -1, 3, 1), KrzVector4(1, 1, 4, 1)));
    ASSERT_TRUE(node->EvaluateRayIntersection(point, KrzVector4(10.1, 0.2, -5.0, 1.0), down));
    ExpectXYZ(point, 10.1, 0.2, -3.0);
    // The two wider boxes end at x = 11, so a ray at x = 12 passes all the meshes.
    EXPECT_FALSE(node->EvaluateRayIntersection(point, KrzVector4(12.0, 0.0, -5.0, 1.0), down));
}

TEST_F(EvaluationTest, DamagedCornersAddNoTriangle)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    mesh->SetControlPoint(KrzVector4(-1, -1, 0, 1), 0);
    mesh->SetControlPoint(KrzVector4(1, -1, 0, 1), 1);
    mesh->SetControlPoint(KrzVector4(0, 1, 0, 1), 2);
    // The mesh has control points 0 to 2, so 99 lies beyond the end and -1 before the start. Both
    // polygons still have three corners and look like triangles until their indices are checked.
    for (int bad : {99, -1}) {
        mesh->OpenPolygon();
        mesh->AppendPolygonCorner(0);
        mesh->AppendPolygonCorner(bad);
        mesh->AppendPolygonCorner(2);
        mesh->ClosePolygon();
    }
    node->AddNodeAttribute(mesh);
    KrzVector4 point;
    EXPECT_FALSE(node->EvaluateRayIntersection(point, KrzVector4(0, 0, -5, 1), KrzVector4(0, 0, 1, 0)));
    // A whole triangle is added to the same mesh after a ray has already been tried. The hit shows
    // that the damaged polygons do not spoil their neighbours, and that picking takes account of
    // polygons added since the last ray.
    mesh->OpenPolygon();
    for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
    mesh->ClosePolygon();
    ASSERT_TRUE(node->EvaluateRayIntersection(point, KrzVector4(0, 0, -5, 1), KrzVector4(0, 0, 1, 0)));
    ExpectXYZ(point, 0.0, 0.0, 0.0);
}

TEST_F(EvaluationTest, ANodeWithALargeGridAnswersBoundsAndARay)
{
    constexpr int cells = 150;  // 45,000 triangles
    KrzMesh* grid = KrzMesh::Create(manager, "grid");
    // The grid has one more point than cells each way: 151 by 151, or 22,801 control points, made
    // in one go before they are filled in.
    ASSERT_TRUE(grid->ResetControlPoints((cells + 1) * (cells + 1)));
    for (int y = 0; y <= cells; ++y) {
        // Points are numbered row by row, so (x, y) has index 151 y + x. The height 0.01 x makes
        // the grid one sloping plane, and the height at any hit can be told from its x alone.
        for (int x = 0; x <= cells; ++x) grid->SetControlPoint(KrzVector4(x, y, 0.01 * x, 1.0), y * (cells + 1) + x);
    }
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            const int a = y * (cells + 1) + x;
            // Two triangles share the diagonal from a to a + 152, the point one row up and one
            // column on. For the first cell they are {0, 1, 152} and {0, 152, 151}.
            const int tris[2][3] = {{a, a + 1, a + cells + 2}, {a, a + cells + 2, a + cells + 1}};
            for (const auto& t : tris) {
                grid->OpenPolygon();
                for (int c : t) grid->AppendPolygonCorner(c);
                grid->ClosePolygon();
            }
        }
    }
    KrzNode* node = KrzNode::Create(manager, "node");
    node->AddNodeAttribute(grid);
    node->LclTranslation.SetVector({0.0, 0.0, 100.0});
    KrzVector4 minimum;
    KrzVector4 maximum;
    KrzVector4 centre;
    ASSERT_TRUE(node->EvaluateBoundingBox(minimum, maximum, centre));
    ExpectXYZ(minimum, 0.0, 0.0, 100.0);
    ExpectXYZ(maximum, cells, cells, 100.0 + 0.01 * cells);
    KrzVector4 point;
    // The ray falls in cell (120, 30), whose first point is 30 * 151 + 120 = 4650, at (0.25, 0.5)
    // within the cell. That is above the diagonal, so the second triangle {4650, 4802, 4801} is
    // hit, at height 1.2025 before the node's 100 is added.
    ASSERT_TRUE(node->EvaluateRayIntersection(point, KrzVector4(120.25, 30.5, 0.0, 1.0), KrzVector4(0, 0, 1, 0)));
    ExpectXYZ(point, 120.25, 30.5, 100.0 + 1.2025, 1e-9);
}

TEST_F(EvaluationTest, UndeformedMeshesHaveNoDeformedBounds)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    KrzMesh* cube = UnitCube(manager);
    node->AddNodeAttribute(cube);
    KrzVector4 minimum(1, 1, 1, 1);
    KrzVector4 maximum(1, 1, 1, 1);
    // A count of 0 says that no deformed bounds were made; the outputs are set to the starting
    // bounds even so. A null node or mesh gives the same 0.
    EXPECT_EQ(KrzNode::ComputeDeformedMeshBounds(minimum, maximum, KrzTimeValue(0), node, cube), 0);
    EXPECT_EQ(minimum.x, kL);
    EXPECT_EQ(maximum.z, -kL);
    EXPECT_EQ(KrzNode::ComputeDeformedMeshBounds(minimum, maximum, KrzTimeValue(0), nullptr, cube), 0);
    EXPECT_EQ(KrzNode::ComputeDeformedMeshBounds(minimum, maximum, KrzTimeValue(0), node, nullptr), 0);

    // Rigid points: global times geometric, at a real time as at the infinite one.
    node->LclTranslation.SetVector({0.0, 5.0, 0.0});
    node->SetGeometricScaling(0, KrzVector4(2.0, 2.0, 2.0, 0.0));
    KrzVector4 points[2] = {KrzVector4(1, 0, 0, 1), KrzVector4(0, 0, 1, 1)};
    // The points are changed in place. The geometric scaling comes first and the node's
    // translation after it: (1, 0, 0) becomes (2, 0, 0) and then (2, 5, 0). In the other order y
    // would be 10.
    KrzNode::EvaluateMeshPoints(node, cube, KrzTimeValue(0), points, 2);
    ExpectXYZ(points[0], 2.0, 5.0, 0.0);
    ExpectXYZ(points[1], 0.0, 5.0, 2.0);
    // Without a node or a mesh the points are left as they are. Had either call gone through, (2,
    // 5, 0) would have been transformed a second time.
    KrzNode::EvaluateMeshPoints(nullptr, cube, kStored, points, 2);
    KrzNode::EvaluateMeshPoints(node, nullptr, kStored, points, 2);
    ExpectXYZ(points[0], 2.0, 5.0, 0.0);
}

TEST_F(EvaluationTest, PointBuffersKeepTheirCount)
{
    // Declared before the first buffer, so that it is alive through every allocation and release
    // of the test.
    krztest::KrzTestAllocGuard guard;
    KrzVector4* buffer = KrzNewVector4Array(3);
    ASSERT_NE(buffer, nullptr);
    // The count is asked with nothing but the pointer, so the number has to be kept with the
    // buffer. Only pointers that KrzNewVector4Array returned, or null, are passed here.
    EXPECT_EQ(KrzVector4ArrayCount(buffer), 3);
    for (int i = 0; i < 3; ++i) {
        ExpectXYZ(buffer[i], 0.0, 0.0, 0.0);
        EXPECT_EQ(buffer[i].w, 0.0);
    }
    // Keeping a count with the buffer must not push the elements off the alignment that their
    // doubles need.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % alignof(double), 0u);
    KrzDeleteVector4Array(buffer);
    // A length of zero is a proper request whose result is counted and deleted like any other. A
    // negative length is refused with null, and null in turn counts as 0 and may be deleted.
    KrzVector4* none = KrzNewVector4Array(0);
    EXPECT_EQ(KrzVector4ArrayCount(none), 0);
    KrzDeleteVector4Array(none);
    EXPECT_EQ(KrzNewVector4Array(-1), nullptr);
    EXPECT_EQ(KrzVector4ArrayCount(nullptr), 0);
    KrzDeleteVector4Array(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Animation interval

namespace {

// Only the times matter to an interval, so the keys carry default values. A failed ASSERT leaves
// this helper but not the test that called it; the checks there then go on without the keys.
void KeyCurve(KrzAnimCurve* curve, std::initializer_list<std::int64_t> times)
{
    ASSERT_NE(curve, nullptr);
    for (std::int64_t t : times) curve->GetCore()->KeyAdd(KrzTimeValue(t), TzCurveKey{});
}

} // namespace

TEST_F(EvaluationTest, AnimationIntervalOfANodeItsAttributeAndItsChildren)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    // A range with real times in it, so the failing call is seen to replace it. What it leaves
    // runs from +infinite to -infinite, an empty range that takes on the first interval united
    // with it.
    KrzTimeRange span{KrzTimeValue(5), KrzTimeValue(6)};
    EXPECT_FALSE(node->GetAnimationInterval(span));  // no stack
    EXPECT_EQ(span.start.Get(), KrzTimeValue::InfiniteTicks);
    EXPECT_EQ(span.stop.Get(), -KrzTimeValue::InfiniteTicks);
    KrzNode* outside = KrzNode::Create(manager, "outside");
    EXPECT_FALSE(outside->GetAnimationInterval(span));

    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    EXPECT_FALSE(node->GetAnimationInterval(span));  // no layer
    KrzAnimLayer* base = KrzAnimLayer::Create(stack, "Base");
    KrzAnimLayer* other = KrzAnimLayer::Create(stack, "Other");
    EXPECT_FALSE(node->GetAnimationInterval(span));  // nothing animated
    EXPECT_EQ(span.start.Get(), KrzTimeValue::InfiniteTicks);

    KeyCurve(node->LclTranslation.GetCurve(base, "X", nullptr, true), {100, 300});
    KrzNode* child = KrzNode::Create(scene, "child");
    KrzNode* grandchild = KrzNode::Create(scene, "grandchild");
    node->AddChild(child);
    child->AddChild(grandchild);
    KeyCurve(grandchild->LclRotation.GetCurve(base, "Z", nullptr, true), {50, 120});
    // Keys far outside the others, on the second layer: if layers were mixed up, the base result
    // would jump to -900 and 9000.
    KeyCurve(child->LclScaling.GetCurve(other, "Y", nullptr, true), {-900, 9000});  // another layer
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    child->AddNodeAttribute(mesh);
    // An attribute's colour is not animatable unless made so.
    KrzProperty color = mesh->FindProperty("Color");
    EXPECT_EQ(color.GetCurve(base, "X", nullptr, true), nullptr);
    color.ModifyFlag(0x2, true);
    // A curve's interval needs two keys.
    KeyCurve(color.GetCurve(base, "X", nullptr, true), {350, 400});

    // With no stack or layer named, the base layer is used. The node gives 100 to 300, the
    // grandchild 50 to 120, and the colour of the child's mesh 350 to 400; the result is 50 to
    // 400, and the gap between 300 and 350 does not split it.
    ASSERT_TRUE(node->GetAnimationInterval(span));
    EXPECT_EQ(span.start.Get(), 50);
    EXPECT_EQ(span.stop.Get(), 400);
    ASSERT_TRUE(node->GetAnimationInterval(span, stack, 1));
    EXPECT_EQ(span.start.Get(), -900);
    EXPECT_EQ(span.stop.Get(), 9000);
    // The stack has layers 0 and 1 only, so index 2 fails like a missing layer.
    EXPECT_FALSE(node->GetAnimationInterval(span, stack, 2));
    ASSERT_TRUE(grandchild->GetAnimationInterval(span));
    EXPECT_EQ(span.stop.Get(), 120);

    // Uniting widens what is there; a raw link back to the top ends.
    grandchild->GetRootProperty().ConnectSourceObject(node);
    // Starts earlier than any key and ends before most of them, so one end must stay at -5 and the
    // other move out to 400. Resetting the range first, as GetAnimationInterval does, would lose
    // the -5.
    KrzTimeRange wide{KrzTimeValue(-5), KrzTimeValue(60)};
    ASSERT_TRUE(KrzNode::UniteAnimationInterval(child, wide, base));
    EXPECT_EQ(wide.start.Get(), -5);
    EXPECT_EQ(wide.stop.Get(), 400);
    EXPECT_FALSE(KrzNode::UniteAnimationInterval(nullptr, wide, base));
    EXPECT_FALSE(KrzNode::UniteAnimationInterval(child, wide, nullptr));
}

TEST_F(EvaluationTest, DeformersThatCannotBePreparedLeaveTheRigidTransform)
{
    KrzNode* node = KrzNode::Create(manager, "node");
    node->LclTranslation.SetVector({10.0, 0.0, 0.0});
    KrzMesh* skinned = UnitCube(manager);
    // The skin is attached but given nothing to deform by, so it cannot supply deformed points
    // although the mesh does have a deformer.
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    ASSERT_GE(skinned->AttachDeformer(skin), 0);
    KrzMesh* plain = BoxMesh(manager, KrzVector4(0, 0, 0, 1), KrzVector4(1, 1, 1, 1));
    node->AddNodeAttribute(skinned);
    node->AddNodeAttribute(plain);

    KrzVector4 minimum;
    KrzVector4 maximum;
    EXPECT_EQ(KrzNode::ComputeDeformedMeshBounds(minimum, maximum, KrzTimeValue(0), node, skinned), 0);
    EXPECT_EQ(minimum.x, kL);

    // At a real time the skinned mesh is placed rigidly, and the other mesh still follows the node.
    KrzVector4 centre;
    // The skinned cube covers x 9.5 to 10.5 and the plain box 10 to 11, so the minimum comes from
    // one mesh and the maximum from the other. Leaving either mesh out would show at one end.
    ASSERT_TRUE(node->EvaluateBoundingBox(minimum, maximum, centre, KrzTimeValue(0)));
    ExpectXYZ(minimum, 9.5, -0.5, -0.5);
    ExpectXYZ(maximum, 11.0, 1.0, 1.0);
    KrzVector4 points[1] = {KrzVector4(0.5, 0.0, 0.0, 1.0)};
    KrzNode::EvaluateMeshPoints(node, skinned, KrzTimeValue(0), points, 1);
    ExpectXYZ(points[0], 10.5, 0.0, 0.0);
    KrzVector4 point;
    // The ray also runs through the plain box, whose near face is at z = 0; the rigidly placed
    // cube is met first, at z = -0.5. Leaving the skinned mesh out of picking would therefore
    // change the answer.
    ASSERT_TRUE(node->EvaluateRayIntersection(point, KrzVector4(10.1, 0.2, -5.0, 1.0), KrzVector4(0, 0, 1, 0), false,
                                              KrzTimeValue(0)));
    ExpectXYZ(point, 10.1, 0.2, -0.5);
}
