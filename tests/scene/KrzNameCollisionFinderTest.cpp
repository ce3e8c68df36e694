/*
 * Builds small node trees in a test manager, runs a name collision finder over them and compares
 * its accepted, clashing and seen lists with what the tree should give. A node is accepted when
 * its own name clashes or when it carries a clashing material, texture or video, depending on
 * which group flags are on. The seen lists fill whatever the flags say. Results pile up from run
 * to run, so a finder that is used again for a fresh count must be cleared first.
 */
#include "KrzSceneTestSupport.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNameCollisionFinder.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <vector>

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
    // The loop starts at 1, so group 0 keeps the value the constructor gave it and is the only
    // group that can report the clash below.
    for (int group = 1; group < KrzNameCollisionFinder::GroupCount; ++group) finder.SetGroupFlag(group, 0);
    const KrzArray<KrzNode*>& accepted = finder.Run(root);
    ASSERT_EQ(accepted.GetCount(), 1);
    EXPECT_EQ(accepted[0], second);
    // The second "Bone" is both accepted and clashing, while the first only counts as seen; the
    // three seen nodes include the root.
    ASSERT_EQ(finder.GetClashingNodes().GetCount(), 1);
    EXPECT_EQ(finder.GetSeenNodes().GetCount(), 3);
    EXPECT_EQ(finder.GetRoot(), root);

    // Runs accumulate until Clear: the same tree again clashes everywhere.
    finder.Run(root);
    // One clash from the first run plus one for each of the three nodes in the second makes 4. The
    // clash list can therefore hold a node twice, whereas the seen list stays at 3.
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
    // The defaults have to be read before the loop below overwrites them: the two node groups
    // start on, materials start off.
    EXPECT_EQ(finder.GetGroupFlag(KrzNameCollisionFinder::Nodes), 1);
    EXPECT_EQ(finder.GetGroupFlag(KrzNameCollisionFinder::Materials), 0);
    EXPECT_EQ(finder.GetGroupFlag(KrzNameCollisionFinder::GenericNodes), 1);
    EXPECT_EQ(finder.GetGroupFlag(7), 0);
    for (int group = 0; group < KrzNameCollisionFinder::GroupCount; ++group) finder.SetGroupFlag(group, 0);
    // Both nodes are named "x" and would clash with the node groups on. With every flag at 0
    // nothing is accepted, yet both still count as seen.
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
    // "Taken" occurs once in the searched tree, so the clash can only come from the node inside
    // the scene handed to the constructor.
    KrzNameCollisionFinder finder(scene);
    const KrzArray<KrzNode*>& accepted = finder.Run(root);
    // Were the scene's root node searched too, the tree's root, which has the same name, would be
    // accepted as well and the count would be 2.
    ASSERT_EQ(accepted.GetCount(), 1);
    EXPECT_EQ(accepted[0], taken);
}

TEST_F(NameCollisionFinderTest, DeepChainIsWalkedWithoutRecursion)
{
    KrzNode* root = KrzNode::Create(manager, "n");
    KrzNode* last = root;
    // Each node becomes the child of the one before, giving a chain 2000 levels deep. Steps 0 to
    // 1998 make 1999 nodes named "m", of which 1998 clash with the first; step 1999 adds an "n"
    // that clashes with the root, so 1999 nodes are accepted.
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

TEST_F(NameCollisionFinderTest, ChildLinkLoopIsWalkedOnce)
{
    // A loop that only raw connections can make: x -> y -> x.
    KrzNode* x = KrzNode::Create(manager, "x");
    // Both nodes carry the name "x", so reaching the second one is a clash.
    KrzNode* y = KrzNode::Create(manager, "x");
    x->GetRootProperty().ConnectSourceObject(y);
    y->GetRootProperty().ConnectSourceObject(x);
    KrzNameCollisionFinder finder(nullptr);
    const KrzArray<KrzNode*>& accepted = finder.Run(x);
    // The loop leads back to the start node, which must not be reported as clashing with itself;
    // only the other node is accepted.
    ASSERT_EQ(accepted.GetCount(), 1);
    EXPECT_EQ(accepted[0], y);
    EXPECT_EQ(finder.GetSeenNodes().GetCount(), 2);

    int visits = 0;
    auto count = [&visits](KrzNode*) { ++visits; };
    KrzWalkNodeTree(x, false, count);
    // Two nodes linked in a ring give a single callback, so the walk ends instead of going round
    // again.
    EXPECT_EQ(visits, 1);
}

namespace {

// Copies the pointers into a vector so that EXPECT_EQ compares whole lists, order included, and
// prints them on failure.
template <typename T>
std::vector<T*> Listed(const KrzArray<T*>& array)
{
    return std::vector<T*>(array.begin(), array.end());
}

} // namespace

// A tree of two mesh nodes: materials, textures and videos clash with the scene's names and with
// different objects already seen, never with themselves; an indexed texture element is not read.
TEST_F(NameCollisionFinderTest, MaterialsTexturesAndVideosClashByName)
{
    KrzScene* scene = KrzScene::Create(manager, "reference");
    KrzSurfacePhong::Create(scene, "Taken");

    KrzSurfaceMaterial* taken = KrzSurfacePhong::Create(manager, "Taken");
    KrzSurfaceMaterial* blue = KrzSurfacePhong::Create(manager, "Blue");
    // A Lambert material takes the name of a Phong one: the clash is by name, across material
    // classes.
    KrzSurfaceMaterial* otherBlue = KrzSurfaceLambert::Create(manager, "Blue");
    KrzTexture* wood = KrzFileTexture::Create(manager, "Wood");
    KrzTexture* otherWood = KrzFileTexture::Create(manager, "Wood");
    KrzTexture* hidden = KrzFileTexture::Create(manager, "Hidden");
    KrzVideo* clip = KrzVideo::Create(manager, "clip");
    KrzVideo* otherClip = KrzVideo::Create(manager, "clip");
    // The videos hang on the textures alone, so the finder has to pass through a texture to see
    // them.
    wood->GetRootProperty().ConnectSourceObject(clip);
    otherWood->GetRootProperty().ConnectSourceObject(otherClip);

    // Checks with EXPECT because the ASSERT macros return without a value, which a lambda that
    // returns a pair does not allow.
    auto meshNode = [&](const char* name) {
        KrzNode* node = KrzNode::Create(manager, name);
        KrzMesh* mesh = KrzMesh::Create(manager, name);
        node->SetNodeAttribute(mesh);
        EXPECT_EQ(mesh->AppendLayer(), 0);
        EXPECT_NE(mesh->GetLayer(0)->CreateElement(KrzLayerElementKind::Material), nullptr);
        return std::pair<KrzNode*, KrzMesh*>(node, mesh);
    };
    KrzNode* root = KrzNode::Create(manager, "root");
    const auto [a, meshA] = meshNode("a");
    const auto [b, meshB] = meshNode("b");
    root->AddChild(a);
    a->AddChild(b);
    a->AddMaterial(taken);
    a->AddMaterial(blue);
    // The same object on both nodes: it must be seen once and must not clash with itself.
    b->AddMaterial(blue);
    b->AddMaterial(otherBlue);
    // The same texture on two channels of one geometry.
    meshA->AttachTexture(wood, 0, KrzTextureChannelFirst);
    meshA->AttachTexture(wood, 0, KrzTextureChannelFirst + 1);
    meshB->AttachTexture(otherWood, 0, KrzTextureChannelFirst);
    meshB->AttachTexture(hidden, 0, KrzTextureChannelFirst + 2);
    meshB->GetLayer(0)->GetTextureElement(KrzTextureChannelFirst + 2)->SetReferenceMode(KrzReferenceMode::Index);

    KrzNameCollisionFinder finder(scene);
    for (int group = 0; group < KrzNameCollisionFinder::GroupCount; ++group) finder.SetGroupFlag(group, 1);
    const KrzArray<KrzNode*>& accepted = finder.Run(root);
    // Node a is accepted for "Taken", b for its second "Blue" and "Wood". Each is listed once
    // however many of its objects clash, and no node name clashes.
    EXPECT_EQ(Listed(accepted), (std::vector<KrzNode*>{a, b}));
    EXPECT_EQ(finder.GetClashingNodes().GetCount(), 0);
    EXPECT_EQ(Listed(finder.GetSeenMaterials()), (std::vector<KrzSurfaceMaterial*>{taken, blue, otherBlue}));
    // Only the later of two objects with one name is listed, so otherBlue is here and blue is not.
    EXPECT_EQ(Listed(finder.GetClashingMaterials()), (std::vector<KrzSurfaceMaterial*>{taken, otherBlue}));
    EXPECT_EQ(Listed(finder.GetSeenTextures()), (std::vector<KrzTexture*>{wood, otherWood}));
    EXPECT_EQ(Listed(finder.GetClashingTextures()), (std::vector<KrzTexture*>{otherWood}));
    EXPECT_EQ(Listed(finder.GetSeenVideos()), (std::vector<KrzVideo*>{clip, otherClip}));
    EXPECT_EQ(Listed(finder.GetClashingVideos()), (std::vector<KrzVideo*>{otherClip}));

    // With the object groups off the objects are only seen.
    finder.Clear();
    // Relies on the object groups having consecutive values from Materials to Videos.
    for (int group = KrzNameCollisionFinder::Materials; group <= KrzNameCollisionFinder::Videos; ++group) {
        finder.SetGroupFlag(group, 0);
    }
    EXPECT_EQ(finder.Run(root).GetCount(), 0);
    EXPECT_EQ(finder.GetSeenMaterials().GetCount(), 3);
    EXPECT_EQ(finder.GetSeenTextures().GetCount(), 2);
    EXPECT_EQ(finder.GetSeenVideos().GetCount(), 2);
    // Counts cannot be negative, so a sum of 0 means that all three lists are empty.
    EXPECT_EQ(finder.GetClashingMaterials().GetCount() + finder.GetClashingTextures().GetCount() +
                  finder.GetClashingVideos().GetCount(),
              0);
}
