// The bind-pose check against the skins of the scene (its lists, status texts and log
// categories) and the bind pose the manager makes for skinned meshes that have none.
#include "KrzSceneTestSupport.h"

#include "foundation/KrzStatus.h"
#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace krztest {
namespace {

using namespace krzsdk;

class BindPoseTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        ASSERT_NE(scene, nullptr);
    }

    // The default offset of 1 along X gives the nodes of a chain distinct global matrices: with
    // Root at x = 1, Hips stands at 2 and Spine at 3. An offset of 0 puts a node exactly on its
    // parent.
    KrzNode* Child(KrzNode* parent, const char* name, double x = 1.0)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        parent->AddChild(node);
        node->LclTranslation.SetVector({x, 0.0, 0.0});
        return node;
    }

    // The matrix is returned by value, so what goes into a cluster or a pose is a snapshot that
    // does not follow later moves of the node.
    static KrzMatrix Global(KrzNode* node) { return node->EvaluateGlobalTransform(); }

    // A mesh on the node with a skin of one cluster per bone, bound where everything stands now.
    KrzSkin* Skinned(KrzNode* node, const std::vector<KrzNode*>& bones)
    {
        KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
        node->SetNodeAttribute(mesh);
        KrzSkin* skin = KrzSkin::Create(scene, "skin");
        mesh->AttachDeformer(skin);
        for (KrzNode* bone : bones) {
            KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
            skin->AddCluster(cluster);
            cluster->SetLink(bone);
            // The link matrix is the bone's global matrix and the transform matrix the mesh
            // node's. A pose that stores the same two globals agrees with the cluster, so a skin
            // made here passes until a test changes one of them.
            cluster->SetTransformLinkMatrix(Global(bone));
            cluster->SetTransformMatrix(Global(node));
        }
        return skin;
    }

    KrzPose* BindPoseOf(const std::vector<KrzNode*>& nodes)
    {
        KrzPose* pose = KrzPose::Create(manager, "bind");
        // A pose is not a bind pose until it is marked as one; unmarked it would be refused before
        // any of its nodes is looked at.
        pose->SetPoseType(true);
        scene->AddPose(pose);
        // Entries follow the order of the vector, and each matrix is the node's global one at this
        // moment.
        for (KrzNode* node : nodes) pose->Add(node, Global(node));
        return pose;
    }

    // The order is kept, so comparing with an expected vector checks the order of the findings as
    // well as their number.
    static std::vector<KrzNode*> Listed(const KrzArray<KrzNode*>& list)
    {
        return std::vector<KrzNode*>(list.begin(), list.end());
    }

    // The active categories of the log with their details.
    static std::vector<std::string> Active(const KrzNotificationLog& log)
    {
        std::vector<std::string> out;
        for (int i = 0; i < log.GetCategoryCount(); ++i) {
            const KrzNotificationEntry* entry = log.GetCategoryAt(i);
            // Categories without entries are left out, so an empty result means that nothing was
            // reported.
            if (entry->IsInactive()) continue;
            std::string line = entry->GetTitleText();
            // A category gives a single string however many details it has: the title, then each
            // detail after a space.
            for (int d = 0; d < entry->GetDetailCount(); ++d) line += std::string(" ") + entry->GetDetail(d)->Text();
            out.push_back(line);
        }
        return out;
    }

    KrzScene* scene = nullptr;
};

// A root without attributes, a chain hips .. hand with two fingers, a skinned body under the root.
class BindPoseCheckTest : public BindPoseTest {
protected:
    void SetUp() override
    {
        BindPoseTest::SetUp();
        root = Child(scene->GetRootNode(), "Root");
        hips = Child(root, "Hips");
        spine = Child(hips, "Spine");
        arm = Child(spine, "Arm");
        forearm = Child(arm, "Forearm");
        hand = Child(forearm, "Hand");
        fingers[0] = Child(hand, "Finger1");
        fingers[1] = Child(hand, "Finger2");
        body = Child(root, "Body", 0.5);
        // The skin comes last because it records the global matrices of nodes that must already be
        // in place. Cluster 0 is linked to the spine and cluster 1 to the hand; the other bones
        // matter only as ancestors.
        skin = Skinned(body, {spine, hand});
    }

    // Tests erase by position: index 0 is the hips and index 3 the forearm. The root and the body
    // are not included, so a test that needs the body adds it.
    std::vector<KrzNode*> Skeleton() const { return {hips, spine, arm, forearm, hand, fingers[0], fingers[1]}; }

    KrzNode* root = nullptr;
    KrzNode* hips = nullptr;
    KrzNode* spine = nullptr;
    KrzNode* arm = nullptr;
    KrzNode* forearm = nullptr;
    KrzNode* hand = nullptr;
    KrzNode* fingers[2] = {};
    KrzNode* body = nullptr;
    KrzSkin* skin = nullptr;
};

TEST_F(BindPoseCheckTest, WrongPoseKindOrRootFailsAtOnce)
{
    KrzPose* rest = KrzPose::Create(manager, "Rest");
    // The pose holds only the hips, which does not matter here: a null root fails before the
    // entries are examined.
    KrzPose* bind = BindPoseOf({hips});
    KrzNotificationLog* log = manager->CreateNotificationLog(nullptr, nullptr);
    ASSERT_NE(log, nullptr);
    const struct {
        KrzPose* pose;
        KrzNode* root;
        KrzStatusCode code;
        const char* message;
        std::vector<std::string> logged;
    } rows[] = {
        {rest, root, KrzStatusCode::UnknownError, "Invalid bind pose object", {"BindPose - Invalid BindPose Rest"}},
        {bind, nullptr, KrzStatusCode::InvalidParameter, nullptr, {"BindPose - Invalid Argument"}},
    };
    for (const auto& row : rows) {
        KrzStatus status;
        // The null root is the row that gives no message text to compare, so for it only the code
        // is checked.
        EXPECT_FALSE(row.pose->IsValidBindPose(row.root, 0.001, &status));
        EXPECT_EQ(status.code, row.code);
        if (row.message) {
            EXPECT_STREQ(status.Message(), row.message);
        }
        EXPECT_FALSE(row.pose->IsValidBindPose(row.root, 0.001));  // no status to fill
        // Closing and reopening starts the log afresh, so each call is judged by its own entries
        // and the occurrence count of 1 is not a running total.
        log->Close();
        log->Open();
        EXPECT_FALSE(row.pose->IsValidBindPose(row.root, log, 0.001, &status));
        EXPECT_EQ(Active(*log), row.logged);
        EXPECT_EQ(log->GetOccurrenceCount(), 1);
        // Without a status of the caller's the log is told all the same.
        log->Close();
        log->Open();
        EXPECT_FALSE(row.pose->IsValidBindPose(row.root, log, 0.001));
        EXPECT_EQ(Active(*log), row.logged);
    }
}

TEST_F(BindPoseCheckTest, UnstoredAncestorsAreListedOnce)
{
    std::vector<KrzNode*> stored = Skeleton();
    stored.erase(stored.begin() + 3);  // the forearm
    stored.push_back(body);
    KrzPose* pose = BindPoseOf(stored);
    // The lists take, in this order, unstored parents, unstored links, unstored parents of links,
    // and links with mismatched matrices.
    KrzArray<KrzNode*> lists[4];
    KrzStatus status;
    EXPECT_FALSE(pose->IsValidBindPose(root, &lists[0], &lists[1], &lists[2], &lists[3], 1e-6, &status));
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "Not all the parents are stored in this BindPose");
    // The hand and both fingers lie below the forearm, yet it is listed once. The hand is also a
    // link, but a stored one, so its missing ancestor goes into this list and not into the one for
    // parents of links.
    EXPECT_EQ(Listed(lists[0]), std::vector<KrzNode*>{forearm});
    for (int i = 1; i < 4; ++i) EXPECT_EQ(lists[i].GetCount(), 0) << i;

    KrzNotificationLog* log = manager->CreateNotificationLog(nullptr, nullptr);
    EXPECT_FALSE(pose->IsValidBindPose(root, log, 1e-6, &status));
    EXPECT_EQ(Active(*log), std::vector<std::string>{"BindPose - Incomplete BindPose [nodes parents] Forearm"});
    for (auto& list : lists) list.Free();
}

// A top node below a root without geometry or skeleton need not be stored; below a root with a
// skeleton it must. The exception never clears a failure found before it.
TEST_F(BindPoseCheckTest, TopNodeBelowAPlainRootNeedNotBeStored)
{
    std::vector<KrzNode*> stored = Skeleton();
    stored.erase(stored.begin());  // the hips
    KrzPose* pose = BindPoseOf(stored);
    KrzStatus status;
    // The hips are missing, but they stand directly below a root that has no attribute, so the
    // pose still passes.
    EXPECT_TRUE(pose->IsValidBindPose(root, 1e-6, &status));
    EXPECT_EQ(status.code, KrzStatusCode::Success);

    // The forearm is no top node, so its absence is a failure, and the excused hips must neither
    // hide it nor appear beside it.
    pose->Remove(pose->Find(forearm));
    KrzArray<KrzNode*> missing;
    EXPECT_FALSE(pose->IsValidBindPose(root, &missing, nullptr, nullptr, nullptr, 1e-6, &status));
    EXPECT_EQ(Listed(missing), std::vector<KrzNode*>{forearm});
    // The list is emptied between checks so that the next comparison sees the findings of one
    // check alone.
    missing.Free();

    root->SetNodeAttribute(KrzSkeleton::Create(scene, "skeleton"));
    // Storing the forearm again leaves the hips as the one missing node. The skeleton now on the
    // root is therefore what makes the check fail.
    pose->Add(forearm, Global(forearm));
    EXPECT_FALSE(pose->IsValidBindPose(root, &missing, nullptr, nullptr, nullptr, 1e-6, &status));
    EXPECT_EQ(Listed(missing), std::vector<KrzNode*>{hips});
    missing.Free();
}

TEST_F(BindPoseCheckTest, ClusterMatricesAgainstThePoseWithinTheTolerance)
{
    std::vector<KrzNode*> stored = Skeleton();
    stored.push_back(body);
    KrzPose* pose = BindPoseOf(stored);
    KrzNotificationLog* log = manager->CreateNotificationLog(nullptr, nullptr);
    // Clusters and pose were filled from the same global matrices, so even a very small tolerance
    // passes.
    EXPECT_TRUE(pose->IsValidBindPose(root, log, 1e-9));
    EXPECT_TRUE(Active(*log).empty());

    // The spine's cluster bound 0.01 away.
    KrzMatrix moved = Global(body);
    moved.SetTranslation(moved.GetTranslation() + KrzVector4(0.0, 0.01, 0.0, 0.0));
    // Only the mesh matrix of cluster 0 moves, by 0.01 along Y. That is more than the tolerance of
    // 0.001 used first and less than the 0.1 used after it.
    skin->GetCluster(0)->SetTransformMatrix(moved);
    KrzArray<KrzNode*> lists[4];
    KrzStatus status;
    EXPECT_FALSE(pose->IsValidBindPose(root, &lists[0], &lists[1], &lists[2], &lists[3], 0.001, &status));
    EXPECT_STREQ(status.Message(), "The relative matrices do not match");
    // What gets listed is the bone the cluster links to, not the skinned mesh.
    EXPECT_EQ(Listed(lists[3]), std::vector<KrzNode*>{spine});
    EXPECT_TRUE(pose->IsValidBindPose(root, 0.1, &status));
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    for (auto& list : lists) list.Free();

    // The mismatched list takes the link once per cluster.
    skin->GetCluster(1)->SetLink(spine);
    skin->GetCluster(1)->SetTransformLinkMatrix(Global(spine));
    skin->GetCluster(1)->SetTransformMatrix(moved);
    EXPECT_FALSE(pose->IsValidBindPose(root, log, 0.001));
    EXPECT_EQ(Active(*log), std::vector<std::string>{"BindPose - Mismatched Matrices Spine"});
    // Both clusters are now bound away from the pose and linked to the spine: two occurrences are
    // counted, while the category's text names the bone once.
    EXPECT_EQ(log->GetOccurrenceCount(), 2);
}

TEST_F(BindPoseCheckTest, UnstoredLinksAndTheirAncestors)
{
    KrzNode* holder = Child(root, "Holder");
    KrzNode* prop = Child(holder, "Prop");
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    skin->AddCluster(cluster);
    // Only the link is set on this cluster. Its matrices do not matter, because a link missing
    // from the pose is not compared, as the empty fourth list confirms.
    cluster->SetLink(prop);
    std::vector<KrzNode*> stored = Skeleton();
    stored.push_back(body);
    KrzPose* pose = BindPoseOf(stored);
    KrzArray<KrzNode*> lists[4];
    KrzStatus status;
    // With all four lists given the check runs on through every kind, and the status keeps the
    // message of the last problem found.
    EXPECT_FALSE(pose->IsValidBindPose(root, &lists[0], &lists[1], &lists[2], &lists[3], 1e-6, &status));
    EXPECT_STREQ(status.Message(), "Not all the deformers parents are stored in this BindPose");  // the last one
    EXPECT_EQ(lists[0].GetCount(), 0);
    EXPECT_EQ(Listed(lists[1]), std::vector<KrzNode*>{prop});
    EXPECT_EQ(Listed(lists[2]), std::vector<KrzNode*>{holder});  // no exception for link parents
    EXPECT_EQ(lists[3].GetCount(), 0);
    for (auto& list : lists) list.Free();

    // Without the list of a kind the check ends at its first problem: later kinds stay empty.
    pose->Remove(pose->Find(forearm));
    // The first list is null, so the missing forearm ends the check before the prop and the holder
    // are reached.
    EXPECT_FALSE(pose->IsValidBindPose(root, nullptr, &lists[1], &lists[2], &lists[3], 1e-6, &status));
    EXPECT_STREQ(status.Message(), "Not all the parents are stored in this BindPose");
    for (int i = 1; i < 4; ++i) EXPECT_EQ(lists[i].GetCount(), 0) << i;
    EXPECT_FALSE(pose->IsValidBindPose(root, 1e-6, &status));
    EXPECT_STREQ(status.Message(), "Not all the parents are stored in this BindPose");

    KrzNotificationLog* log = manager->CreateNotificationLog(nullptr, nullptr);
    // The variant with a log takes no lists but still goes through every kind, so all three
    // problems are reported by one call.
    EXPECT_FALSE(pose->IsValidBindPose(root, log, 1e-6));
    EXPECT_EQ(Active(*log), (std::vector<std::string>{"BindPose - Incomplete BindPose [nodes parents] Forearm",
                                                      "BindPose - Incomplete BindPose [link nodes] Prop",
                                                      "BindPose - Incomplete BindPose [link nodes parents] Holder"}));
}

// An entry whose node was lost (its connection gone) is skipped.
TEST_F(BindPoseCheckTest, EntriesWithoutNodesAreSkipped)
{
    KrzNode* loose = Child(forearm, "Loose");
    std::vector<KrzNode*> stored = {loose};
    for (KrzNode* node : Skeleton()) stored.push_back(node);
    stored.push_back(body);
    KrzPose* source = BindPoseOf(stored);
    KrzPose* pose = KrzPose::Create(manager, "copy");
    // The copy is never marked as a bind pose here. That it passes the check below shows that Copy
    // carries the kind over along with the entries.
    pose->Copy(*source);
    scene->AddPose(pose);
    pose->Nodes.DisconnectAllSourceObjects();
    // The entry itself is still there but yields no node; without this precondition the test would
    // only repeat the check of a complete pose.
    ASSERT_EQ(pose->GetNode(0), nullptr);
    KrzStatus status;
    EXPECT_TRUE(pose->IsValidBindPose(root, 1e-6, &status));
    EXPECT_EQ(status.code, KrzStatusCode::Success);
}

// With tolerance 0 the values are compared as bytes: -0.0 and 0.0 differ.
TEST_F(BindPoseCheckTest, ZeroToleranceComparesBytes)
{
    KrzNode* bone = Child(root, "Bone", 0.0);
    KrzNode* mesh = Child(root, "Mesh", 0.0);
    KrzSkin* own = Skinned(mesh, {bone});
    KrzMatrix bound;
    // The negative zero is put in on purpose: it has to survive the multiplication below for the
    // test to say anything.
    bound.SetTranslation(KrzVector4(1.0, -0.0, -3.0, 0.0));
    own->GetCluster(0)->SetTransformMatrix(bound);
    KrzMatrix link;
    KrzMatrix transform;
    own->GetCluster(0)->GetTransformLinkMatrix(link);
    own->GetCluster(0)->GetTransformMatrix(transform);
    // The mesh matrix relative to the bone is the quantity that the check compares between cluster
    // and pose.
    const KrzMatrix inCluster = link.Inverse() * transform;
    // The mesh's pose matrix: the same values with every zero positive.
    KrzGeneralMatrix meshMatrix(inCluster);
    bool negativeZero = false;
    for (int i = 0; i < 16; ++i) {
        const double value = inCluster.Buffer()[i];
        negativeZero = negativeZero || (value == 0.0 && std::signbit(value));
        // Adding 0.0 turns -0.0 into +0.0 and leaves every other value as it is, so the two
        // matrices are equal in value but not in their bytes.
        meshMatrix.Set(i / 4, i % 4, value + 0.0);
    }
    ASSERT_TRUE(negativeZero);
    KrzPose* pose = KrzPose::Create(manager, "bind");
    pose->SetPoseType(true);
    // With the bone stored at identity, the mesh relative to the bone is simply the mesh's stored
    // matrix, and no further arithmetic can disturb the signs of its zeros.
    pose->Add(bone, KrzMatrix());
    pose->Add(mesh, meshMatrix);
    KrzArray<KrzNode*> lists[4];
    // The smallest positive double is a tolerance that still compares by value: the difference
    // between the two zeros is 0 and passes. Only a tolerance of exactly 0 switches to bytes.
    EXPECT_TRUE(pose->IsValidBindPose(root, &lists[0], &lists[1], &lists[2], &lists[3],
                                      std::numeric_limits<double>::denorm_min()));
    EXPECT_FALSE(pose->IsValidBindPose(root, &lists[0], &lists[1], &lists[2], &lists[3], 0.0));
    EXPECT_EQ(Listed(lists[3]), std::vector<KrzNode*>{bone});
    for (auto& list : lists) list.Free();
}

// ---------------------------------------------------------------------------------------------
// The manager's missing bind pose

class MissingBindPoseTest : public BindPoseTest {
protected:
    void SetUp() override
    {
        BindPoseTest::SetUp();
        top = scene->GetRootNode();
        // Here the hips hang directly from the scene's root node, at x = 1 with the spine at 2;
        // there is no separate root as in the check tests.
        hips = Child(top, "Hips");
        spine = Child(hips, "Spine");
    }

    // The manager's pose is recognised by its name. Poses from BindPoseOf are called "bind" and so
    // are not mistaken for it. Null means that none was made.
    KrzPose* Created() const
    {
        for (int i = 0; i < scene->GetPoseCount(); ++i) {
            if (std::string(scene->GetPose(i)->GetName()) == "KrzSDKBindPose") return scene->GetPose(i);
        }
        return nullptr;
    }

    // Nodes come back in entry order, which the tests use to check how the manager walks the
    // scene.
    static std::vector<KrzNode*> Nodes(const KrzPose& pose)
    {
        std::vector<KrzNode*> out;
        for (int i = 0; i < pose.GetCount(); ++i) out.push_back(pose.GetNode(i));
        return out;
    }

    KrzNode* top = nullptr;
    KrzNode* hips = nullptr;
    KrzNode* spine = nullptr;
};

TEST_F(MissingBindPoseTest, SkinnedMeshesGetOneValidPose)
{
    KrzNode* plain = Child(top, "Plain");
    plain->SetNodeAttribute(KrzMesh::Create(scene, "unskinned"));
    manager->CreateMissingBindPose(scene);
    // A mesh without a skin needs no bind pose, so no pose is added, not even an empty one.
    EXPECT_EQ(scene->GetPoseCount(), 0);

    KrzNode* body = Child(top, "Body", 0.0);
    Skinned(body, {hips, spine});
    KrzNode* head = Child(top, "Head", 0.0);
    Skinned(head, {spine});
    manager->CreateMissingBindPose(scene);
    KrzPose* pose = Created();
    ASSERT_NE(pose, nullptr);
    EXPECT_TRUE(pose->IsBindPose());
    EXPECT_EQ(manager->GetBindPoseCount(scene), 1);
    // Each mesh is followed by its links. The spine is linked by both skins but stored once, so
    // the head adds only itself.
    EXPECT_EQ(Nodes(*pose), (std::vector<KrzNode*>{body, hips, spine, head}));
    EXPECT_TRUE(pose->GetMatrix(2) == Global(spine));

    KrzNotificationLog* log = manager->CreateNotificationLog(nullptr, nullptr);
    EXPECT_TRUE(pose->IsValidBindPose(top, log, 1e-6));
    EXPECT_TRUE(Active(*log).empty());

    // Everything is covered now, by this pose too.
    manager->CreateMissingBindPose(scene);
    // A second call finds both meshes covered by the pose from the first one and adds nothing, so
    // repeated calls do not pile up poses.
    EXPECT_EQ(scene->GetPoseCount(), 1);
    manager->CreateMissingBindPose(nullptr);

    KrzPose* rest = KrzPose::Create(manager, "rest");
    scene->AddPose(rest);
    // Only poses marked as bind poses count: the scene now has two poses, but the unmarked one
    // leaves the number at 1. For a null scene the count is 0.
    EXPECT_EQ(manager->GetBindPoseCount(scene), 1);
    EXPECT_EQ(manager->GetBindPoseCount(nullptr), 0);
}

TEST_F(MissingBindPoseTest, PosedAndSharedMeshesAreSkipped)
{
    KrzNode* posed = Child(top, "Posed", 0.0);
    Skinned(posed, {hips});
    KrzNode* sharing = Child(top, "Sharing", 0.0);
    // Two nodes now carry the same mesh, while the pose below stores only one of them.
    sharing->SetNodeAttribute(posed->GetNodeAttribute());
    KrzPose* held = BindPoseOf({posed, hips});
    manager->CreateMissingBindPose(scene);
    EXPECT_EQ(scene->GetPoseCount(), 1);

    KrzNode* free = Child(top, "Free", 0.0);
    Skinned(free, {spine});
    manager->CreateMissingBindPose(scene);
    ASSERT_NE(Created(), nullptr);
    // The new pose covers just the mesh that had none; the posed mesh and its hips are not
    // repeated in it.
    EXPECT_EQ(Nodes(*Created()), (std::vector<KrzNode*>{free, spine}));
    EXPECT_EQ(manager->GetBindPoseCount(scene), 2);
    held->Destroy();
}

// Identity links with differing transforms give no pose: the walk ends there.
TEST_F(MissingBindPoseTest, IdentityLinksWithDifferingTransformsStopTheWalk)
{
    KrzNode* first = Child(top, "First", 0.0);
    Skinned(first, {hips});
    KrzNode* broken = Child(top, "Broken", 0.0);
    KrzSkin* skin = Skinned(broken, {hips, spine});
    // Both link matrices become identity while the transforms differ: cluster 0 keeps the mesh's
    // global matrix, which is identity here, and cluster 1 is moved 0.6 along Y.
    for (int c = 0; c < 2; ++c) skin->GetCluster(c)->SetTransformLinkMatrix(KrzMatrix());
    KrzMatrix away;
    away.SetTranslation(KrzVector4(0.0, 0.6, 0.0, 0.0));
    skin->GetCluster(1)->SetTransformMatrix(away);
    KrzNode* last = Child(top, "Last", 0.0);
    Skinned(last, {spine});
    manager->CreateMissingBindPose(scene);
    ASSERT_NE(Created(), nullptr);
    // What was gathered before the broken mesh is kept, so a pose exists with the first mesh and
    // its link. The last mesh is sound but comes after the stop and is left out.
    EXPECT_EQ(Nodes(*Created()), (std::vector<KrzNode*>{first, hips}));
}

// Under a moved parent the pose holds the mesh's global matrix and links recomputed from it.
TEST_F(MissingBindPoseTest, MeshUnderARotatedParent)
{
    KrzNode* rig = Child(top, "Rig", 2.0);
    // Rig stands at x = 2 and is turned 90 degrees about Z. The body has no offset of its own, so
    // its global matrix equals Rig's.
    rig->LclRotation.SetVector({0.0, 0.0, 90.0});
    KrzNode* body = Child(rig, "Body", 0.0);
    KrzSkin* skin = Skinned(body, {hips, spine});
    // Bound while the mesh stood at the origin.
    for (int c = 0; c < 2; ++c) skin->GetCluster(c)->SetTransformMatrix(KrzMatrix());
    manager->CreateMissingBindPose(scene);
    KrzPose* pose = Created();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(Nodes(*pose), (std::vector<KrzNode*>{body, hips, spine}));
    const KrzMatrix global = Global(body);
    EXPECT_TRUE(pose->GetMatrix(0) == global);
    // The hips' origin at (1, 0, 0) is turned to (0, 1, 0) and moved to (2, 1, 0). With this
    // matrix the mesh relative to the hips is inverse(hips) * inverse(global) * global =
    // inverse(hips), which is what the cluster holds for an identity transform. The hips' own
    // global matrix would not give that.
    EXPECT_TRUE(pose->GetMatrix(1) == global * Global(hips));
    EXPECT_FALSE(pose->GetMatrix(1) == Global(hips));
    KrzStatus status;
    // The recomputed links are what lets the pose pass although the mesh has moved since it was
    // bound.
    EXPECT_TRUE(pose->IsValidBindPose(top, 1e-6, &status)) << status.Message();
}

} // namespace
} // namespace krztest
