// Poses: entries by node and by index through any mix of additions, removals by index and nodes
// destroyed in any order, each pose within its own manager.
#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <random>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

using PoseTest = krztest::SceneTest;

// Gives a matrix a recognisable value by putting it in the x translation. The tests read it back
// with Get(3, 0), since translation is held in the last row.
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
    // The plain model: a vector whose positions must match the pose's indices. The mark tells
    // which addition an entry came from, so an entry paired with the wrong matrix is noticed.
    struct Held {
        KrzNode* node;
        double mark;
    };
    KrzPose* pose = KrzPose::Create(manager, "bind");
    ASSERT_NE(pose, nullptr);
    std::vector<Held> model;
    std::vector<KrzNode*> loose;  // nodes not in the pose
    // The fixed seed repeats the same sequence of steps in every run, so the step number in a
    // failure message can be reached again.
    std::mt19937 random(41);
    // Compares the whole pose with the model in both directions, index to node and node to index.
    // A failed ASSERT inside the lambda leaves only the lambda, so the loop of steps goes on after
    // it.
    auto check = [&](int step) {
        ASSERT_EQ(pose->GetCount(), static_cast<int>(model.size())) << "step " << step;
        for (int i = 0; i < static_cast<int>(model.size()); ++i) {
            ASSERT_EQ(pose->GetNode(i), model[i].node) << "step " << step << " index " << i;
            ASSERT_EQ(pose->Find(model[i].node), i) << "step " << step;
            ASSERT_EQ(pose->GetMatrix(i).Get(3, 0), model[i].mark) << "step " << step;
            // Additions pass step % 2 == 1 as the local flag and the step as the mark, so an odd
            // mark means a local matrix and the model needs no field for it.
            ASSERT_EQ(pose->IsLocalMatrix(i), static_cast<int>(model[i].mark) % 2 == 1) << "step " << step;
        }
        for (KrzNode* node : loose) ASSERT_EQ(pose->Find(node), -1) << "step " << step;
        ASSERT_EQ(pose->GetNode(static_cast<int>(model.size())), nullptr);
        ASSERT_EQ(pose->GetMatrix(-1).Get(3, 0), 0.0);
    };
    for (int step = 0; step < 3000; ++step) {
        // Of ten values, 0 to 4 add a node, 5 and 6 remove an entry by index, and 7 to 9 destroy a
        // node. An empty model forces an addition, which also keeps the modulo by model.size()
        // below from dividing by zero.
        const unsigned choice = random() % 10;
        if (choice < 5 || model.empty()) {
            KrzNode* node = nullptr;
            // About half of the additions reuse a node that was removed earlier, when there is
            // one, so a stale trace of its old entry would show.
            if (!loose.empty() && random() % 2) {
                node = loose.back();
                loose.pop_back();
            } else {
                node = KrzNode::Create(manager, "n");
            }
            const double mark = step;
            // New entries go to the end, so the index returned equals the count before the
            // addition.
            ASSERT_EQ(pose->Add(node, Marked(mark), step % 2 == 1), static_cast<int>(model.size()));
            model.push_back({node, mark});
        } else if (choice < 7) {
            const int index = static_cast<int>(random() % model.size());
            ASSERT_TRUE(pose->Remove(index));
            // The node is saved before the erase, after which the same index would name the
            // following entry or none.
            loose.push_back(model[index].node);
            model.erase(model.begin() + index);
        } else {
            // Newest first, oldest first, or anywhere.
            const int index = choice == 7 ? static_cast<int>(model.size()) - 1
                              : choice == 8 ? 0
                                            : static_cast<int>(random() % model.size());
            // The pose is not told directly: destroying the node must take its entry out. The
            // pointer does not go into loose, since it no longer points to a live node and must
            // not be added again.
            model[index].node->Destroy();
            model.erase(model.begin() + index);
        }
        // Comparing everything after each of the 3000 steps would be slow, so it is done at every
        // 97th; check(3000) covers the final state.
        if (step % 97 == 0) check(step);
    }
    check(3000);
    // A node already held keeps its entry.
    ASSERT_FALSE(model.empty());
    // The answer is the index of the entry already held, so a caller cannot tell from it alone
    // whether its matrix was stored. The mark -5 is dropped here.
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
    // The poses are filled in an order other than that of their creation: third gets the node
    // before first does. The expected result, first and then third, can therefore come only from
    // the creation order.
    EXPECT_EQ(third->Add(node, KrzMatrix()), 0);
    EXPECT_EQ(first->Add(other, KrzMatrix()), 0);
    EXPECT_EQ(first->Add(node, KrzMatrix()), 1);
    EXPECT_EQ(second->Add(other, KrzMatrix()), 0);
    KrzArray<KrzPose*> poses;
    KrzArray<int> indices;
    // The two arrays run in parallel: indices[i] is the position of the node inside poses[i].
    // Second holds only the other node and is left out.
    ASSERT_EQ(KrzPose::CollectPosesWithNode(manager, node, poses, indices), 2);
    EXPECT_EQ(poses[0], first);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(poses[1], third);
    EXPECT_EQ(indices[1], 0);

    KrzManager* elsewhere = KrzManager::Create();
    ASSERT_NE(elsewhere, nullptr);
    KrzPose* foreign = KrzPose::Create(elsewhere, "foreign");
    KrzNode* foreignNode = KrzNode::Create(elsewhere, "f");
    // Refused in both directions: a foreign pose with a node of this manager, and a pose of this
    // manager with a foreign node.
    EXPECT_EQ(foreign->Add(node, KrzMatrix()), -1);
    EXPECT_EQ(first->Add(foreignNode, KrzMatrix()), -1);
    EXPECT_EQ(foreign->Add(foreignNode, KrzMatrix()), 0);
    EXPECT_EQ(KrzPose::CollectPosesWithNode(elsewhere, node, poses, indices), 0);

    // Second held the other node too, so once it is destroyed the last search must find first
    // alone.
    second->Destroy();
    node->Destroy();
    EXPECT_EQ(first->GetCount(), 1);
    EXPECT_EQ(first->GetNode(0), other);
    EXPECT_EQ(third->GetCount(), 0);
    EXPECT_EQ(foreign->GetCount(), 1);
    ASSERT_EQ(KrzPose::CollectPosesWithNode(manager, other, poses, indices), 1);
    EXPECT_EQ(poses[0], first);
    poses.Free();
    indices.Free();
    elsewhere->Destroy();
}

// Out of memory, an addition changes nothing and a removal still takes the entry out.
TEST_F(PoseTest, AllocationFailuresLeaveAConsistentPose)
{
    // The nodes are made before failures are switched on, so a failing allocation can hit the
    // pose's own work but not the making of a node.
    std::vector<KrzNode*> nodes;
    for (int i = 0; i < 40; ++i) nodes.push_back(KrzNode::Create(manager, "n"));
    // Each round uses a new pose and moves the failing allocation one further along, from 0 to 11,
    // so that different steps of the same sequence are hit.
    for (int failAt = 0; failAt < 12; ++failAt) {
        SCOPED_TRACE(failAt);
        KrzPose* pose = KrzPose::Create(manager, "p");
        ASSERT_NE(pose, nullptr);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(pose->Add(nodes[i], Marked(i)), i);
        std::vector<KrzNode*> model(nodes.begin(), nodes.begin() + 20);
        {
            // The leak check is off because the pose outlives this block and rightly keeps memory
            // it obtained inside it.
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            krztest::KrzTestAllocHooks::FailNth(failAt);
            // The first removals need the counts of the slots.
            ASSERT_TRUE(pose->Remove(3));
            model.erase(model.begin() + 3);
            for (int i = 20; i < 30; ++i) {
                const int index = pose->Add(nodes[i], Marked(i));
                // An addition may fail here and then answers a negative index. The model takes
                // over only those that succeeded, and each of these must have landed at the end.
                if (index >= 0) {
                    EXPECT_EQ(index, static_cast<int>(model.size()));
                    model.push_back(nodes[i]);
                }
            }
            ASSERT_TRUE(pose->Remove(0));
            model.erase(model.begin());
            // Failures end before the comparison and before the pose is destroyed, so these run
            // under normal conditions.
            krztest::KrzTestAllocHooks::StopFailing();
        }
        ASSERT_EQ(pose->GetCount(), static_cast<int>(model.size()));
        for (int i = 0; i < static_cast<int>(model.size()); ++i) {
            EXPECT_EQ(pose->GetNode(i), model[i]);
            // The search by node is checked besides the list, since a half-finished addition or
            // removal could leave the two out of step.
            EXPECT_EQ(pose->Find(model[i]), i);
        }
        pose->Destroy();
    }
}

namespace {

// The "Nodes" sources in order.
std::vector<KrzObject*> NodeSources(const KrzPose& pose)
{
    std::vector<KrzObject*> out;
    for (int i = 0; i < pose.Nodes.GetSourceObjectCountAny(); ++i) out.push_back(pose.Nodes.GetSourceObjectAt(i));
    return out;
}

} // namespace

TEST_F(PoseTest, TypeEntriesAndTheirNodeConnections)
{
    KrzPose* pose = KrzPose::Create(manager, "pose");
    ASSERT_NE(pose, nullptr);
    EXPECT_STREQ(pose->GetTypeName(), "RestPose");
    EXPECT_FALSE(pose->IsBindPose());
    // SetPoseType() answers with a letter for the type now set, 'b' for a bind pose and 'r' for a
    // rest pose. A new pose starts as a rest pose.
    EXPECT_EQ(pose->SetPoseType(true), 'b');
    EXPECT_STREQ(pose->GetTypeName(), "BindPose");
    EXPECT_EQ(pose->SetPoseType(false), 'r');
    EXPECT_TRUE(pose->Nodes.GetFlag(0x40));
    EXPECT_EQ(pose->Find(nullptr), -1);

    KrzNode* a = KrzNode::Create(manager, "a");
    KrzNode* b = KrzNode::Create(manager, "b");
    KrzNode* c = KrzNode::Create(manager, "c");
    EXPECT_EQ(pose->Add(a, Marked(1.0), true, true), 0);
    EXPECT_EQ(pose->Add(a, Marked(2.0), false, true), 0);  // the first entry stays
    EXPECT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->GetMatrix(0).Get(3, 0), 1.0);
    EXPECT_TRUE(pose->IsLocalMatrix(0));
    EXPECT_EQ(pose->Add(b, Marked(3.0)), 1);
    EXPECT_EQ(pose->Add(c, Marked(4.0)), 2);
    // The connections follow the entries in number and order. The refused second addition of a
    // must not have connected it twice.
    EXPECT_EQ(NodeSources(*pose), (std::vector<KrzObject*>{a, b, c}));

    const KrzPoseEntry* entry = pose->GetEntry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->node, b);
    EXPECT_EQ(entry->matrix.Get(3, 0), 3.0);
    EXPECT_FALSE(entry->local);
    // With three entries, -1 and 3 are the nearest indices outside the range. Both give neutral
    // answers: null, false, a default matrix and an empty name.
    for (const int outside : {-1, 3}) {
        EXPECT_EQ(pose->GetEntry(outside), nullptr);
        EXPECT_EQ(pose->GetNode(outside), nullptr);
        EXPECT_FALSE(pose->IsLocalMatrix(outside));
        EXPECT_TRUE(pose->GetMatrix(outside) == KrzGeneralMatrix());
        EXPECT_STREQ(pose->GetNodeName(outside).GetName().Text(), "");
    }
    EXPECT_STREQ(pose->GetNodeName(2).GetName().Text(), "c");

    // Removing an entry moves the later ones down, so b goes from index 1 to 0. An index kept from
    // before a removal names a different entry.
    EXPECT_TRUE(pose->Remove(0));
    EXPECT_EQ(pose->GetNode(0), b);
    EXPECT_EQ(pose->GetNode(1), c);
    EXPECT_EQ(NodeSources(*pose), (std::vector<KrzObject*>{b, c}));
    EXPECT_FALSE(pose->Nodes.IsConnectedSourceObject(a));
    // A destroyed node takes its entry and its connection with it.
    b->Destroy();
    EXPECT_EQ(pose->GetCount(), 1);
    EXPECT_EQ(pose->GetNode(0), c);
    EXPECT_EQ(NodeSources(*pose), (std::vector<KrzObject*>{c}));
}

// Without skipMatrixCheck a held node answers its index only for the same matrix within 1e-6; a
// bind pose also agrees with the other bind poses of every scene of the manager, a rest pose with
// none.
TEST_F(PoseTest, MatrixCheckAgainstTheEntryAndOtherBindPoses)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzScene* otherScene = KrzScene::Create(manager, "other");
    KrzNode* node = KrzNode::Create(scene, "node");
    KrzPose* pose = KrzPose::Create(manager, "pose");
    // The fourth argument is skipMatrixCheck; false turns the check on. For a node that is not yet
    // held, a rest pose has nothing to compare with.
    ASSERT_EQ(pose->Add(node, Marked(1.0), false, false), 0);
    EXPECT_EQ(pose->Add(node, Marked(1.0 + 1e-5), false, false), -1);
    // A difference of 1e-7 lies within 1e-6 and is accepted, while 1e-5 above was refused.
    // Accepting does not store the new matrix: the entry keeps exactly 1.0.
    EXPECT_EQ(pose->Add(node, Marked(1.0 + 1e-7), false, false), 0);
    EXPECT_EQ(pose->GetMatrix(0).Get(3, 0), 1.0);

    for (KrzScene* holder : {scene, otherScene}) {
        SCOPED_TRACE(holder->GetName());
        KrzPose* held = KrzPose::Create(manager, "held");
        held->SetPoseType(true);
        ASSERT_TRUE(holder->AddPose(held));
        ASSERT_EQ(held->Add(node, Marked(5.0)), 0);
        KrzPose* bind = KrzPose::Create(manager, "bind");
        bind->SetPoseType(true);
        KrzPose* rest = KrzPose::Create(manager, "rest");
        // The bind pose is still empty, but the one held by the scene has mark 5 for this node, so
        // 6 contradicts it and nothing is added.
        EXPECT_EQ(bind->Add(node, Marked(6.0), false, false), -1);
        EXPECT_EQ(bind->GetCount(), 0);
        EXPECT_EQ(bind->Add(node, Marked(5.0), false, false), 0);
        EXPECT_EQ(rest->Add(node, Marked(6.0), false, false), 0);
        EXPECT_EQ(bind->Add(node, Marked(6.0), false, true), 0);  // skipped check: held index
        // All three go at the end of the round. A pose left in the first scene would take part in
        // the check of the second round, which would then not prove that the second scene is
        // searched.
        held->Destroy();
        bind->Destroy();
        rest->Destroy();
    }
}

TEST_F(PoseTest, FindByNameComparesNamesWithoutTheirTypePrefix)
{
    KrzPose* pose = KrzPose::Create(manager, "pose");
    KrzNode* spine = KrzNode::Create(manager, "Spine");
    KrzNode* hips = KrzNode::Create(manager, "Hips");
    hips->SetInitialName("Model::Pelvis");
    // Set after the initial name, so that the current name ends as "Hips" and the two names of
    // this node differ.
    hips->SetName("Hips");
    // The two long names differ only in character 301, beyond the 255 that are compared, so they
    // count as equal.
    const std::string longName(300, 'x');
    KrzNode* longNode = KrzNode::Create(manager, (longName + "a").c_str());
    pose->Add(spine, KrzMatrix());
    pose->Add(hips, KrzMatrix());
    pose->Add(longNode, KrzMatrix());
    const struct {
        const char* initial;
        const char* current;
        int mask;
        int expected;
    } rows[] = {
        {"", "Model::Hips", 2, 1},
        {"", "Model::Hips", 0, -1},
        {"", "Model::Hips", 1, -1},
        {"Pelvis", "", 1, 1},
        {"Geometry::Pelvis", "Spine", 3, 0},  // the first entry that matches either
        {"", "Hip", 2, -1},
        {"", "Model::Model::Hips", 2, -1},  // only the first prefix goes
        {"", "Model::", 2, -1},
    };
    // Mask bit 1 compares initial names and bit 2 current names. In the row with mask 3, the
    // initial name matches hips at index 1 and the current name matches spine at index 0, so 0 is
    // the answer.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.initial) + "|" + row.current + "|" + std::to_string(row.mask));
        KrzObjectNameRecord record;
        record.SetInitialName(row.initial);
        record.SetName(row.current);
        EXPECT_EQ(pose->FindByName(record, row.mask), row.expected);
    }
    // Names over 255 characters compare on their first 255.
    KrzObjectNameRecord record;
    record.SetName((longName + "b").c_str());
    EXPECT_EQ(pose->FindByName(record, 2), 2);
}

TEST_F(PoseTest, LookUpsByNodeInScenesAndManagerByKind)
{
    KrzScene* first = KrzScene::Create(manager, "first");
    KrzScene* second = KrzScene::Create(manager, "second");
    KrzNode* node = KrzNode::Create(first, "node");
    KrzNode* filler = KrzNode::Create(first, "filler");
    KrzPose* bind = KrzPose::Create(manager, "bind");
    bind->SetPoseType(true);
    KrzPose* rest = KrzPose::Create(manager, "rest");
    KrzPose* other = KrzPose::Create(manager, "other");
    other->SetPoseType(true);
    KrzPose* loose = KrzPose::Create(manager, "loose");  // in no scene
    // Rest enters the scene before bind although it was created later. The expected lists begin
    // with rest, so the order is that of the scene and not of creation.
    first->AddPose(rest);
    first->AddPose(bind);
    second->AddPose(other);
    // The filler pushes the node to index 1 in rest and in other, while it is at 0 in bind. A
    // search that always reported 0 would fail.
    rest->Add(filler, KrzMatrix());
    rest->Add(node, KrzMatrix());
    bind->Add(node, KrzMatrix());
    other->Add(filler, KrzMatrix());
    other->Add(node, KrzMatrix());
    loose->Add(node, KrzMatrix());

    using SceneForm = bool (*)(const KrzScene*, const KrzNode*, KrzArray<KrzPose*>&, KrzArray<int>&) noexcept;
    using ManagerForm = bool (*)(const KrzManager*, const KrzNode*, KrzArray<KrzPose*>&, KrzArray<int>&) noexcept;
    // Each function name has a form for a scene and one for a manager; the pointer types of the
    // two fields choose between them. The manager's lists cover both scenes but leave out loose,
    // which is in neither.
    const struct {
        SceneForm inScene;
        ManagerForm inManager;
        std::vector<KrzPose*> scenePoses;
        std::vector<int> sceneIndices;
        std::vector<KrzPose*> managerPoses;
        bool inSecond;
    } rows[] = {
        {&KrzPose::FindPosesWithNode, &KrzPose::FindPosesWithNode, {rest, bind}, {1, 0}, {rest, bind, other}, true},
        {&KrzPose::FindBindPosesWithNode, &KrzPose::FindBindPosesWithNode, {bind}, {0}, {bind, other}, true},
        {&KrzPose::FindRestPosesWithNode, &KrzPose::FindRestPosesWithNode, {rest}, {1}, {rest}, false},
    };
    for (const auto& row : rows) {
        KrzArray<KrzPose*> poses;
        KrzArray<int> indices;
        EXPECT_TRUE(row.inScene(first, node, poses, indices));
        ASSERT_EQ(poses.GetCount(), static_cast<int>(row.scenePoses.size()));
        for (int i = 0; i < poses.GetCount(); ++i) {
            EXPECT_EQ(poses[i], row.scenePoses[i]);
            EXPECT_EQ(indices[i], row.sceneIndices[i]);
        }
        poses.Free();
        indices.Free();
        EXPECT_TRUE(row.inManager(manager, node, poses, indices));
        ASSERT_EQ(poses.GetCount(), static_cast<int>(row.managerPoses.size()));
        for (int i = 0; i < poses.GetCount(); ++i) EXPECT_EQ(poses[i], row.managerPoses[i]);
        // Null arguments and nothing found leave the lists as they are.
        EXPECT_FALSE(row.inScene(nullptr, node, poses, indices));
        EXPECT_FALSE(row.inScene(first, nullptr, poses, indices));
        EXPECT_FALSE(row.inManager(nullptr, node, poses, indices));
        EXPECT_EQ(poses.GetCount(), static_cast<int>(row.managerPoses.size()));
        // Appended after what the lists hold.
        EXPECT_EQ(row.inScene(second, node, poses, indices), row.inSecond);
        // The second scene holds a single pose, a bind pose. The search for rest poses therefore
        // appends nothing and answers false, while the other two append one.
        EXPECT_EQ(poses.GetCount(), static_cast<int>(row.managerPoses.size()) + (row.inSecond ? 1 : 0));
        EXPECT_EQ(indices.GetCount(), poses.GetCount());
        poses.Free();
        indices.Free();
    }
    KrzArray<KrzPose*> poses;
    KrzArray<int> indices;
    EXPECT_TRUE(KrzPose::GetBindPosesContaining(manager, filler, poses, indices));
    // The filler is in rest and in other, and of these only other is a bind pose.
    ASSERT_EQ(poses.GetCount(), 1);
    EXPECT_EQ(poses[0], other);
    poses.Free();
    indices.Free();
}

// A copy takes the type and the entries of nodes it does not hold; its own entries stay, and its
// nodes come back from the connections on the next access.
TEST_F(PoseTest, CopyAddsTheOthersEntriesAndResolvesItsNodes)
{
    KrzPose* source = KrzPose::Create(manager, "source");
    source->SetPoseType(true);
    std::vector<KrzNode*> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(KrzNode::Create(manager, "n"));
        ASSERT_EQ(source->Add(nodes.back(), Marked(i), i % 2 == 1), i);
    }
    KrzPose* copy = KrzPose::Create(manager, "copy");
    copy->Copy(*source);
    EXPECT_TRUE(copy->IsBindPose());
    ASSERT_EQ(copy->GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // The copy refers to the same nodes as the source; the nodes themselves are not
        // duplicated.
        EXPECT_EQ(copy->GetNode(i), nodes[i]);
        EXPECT_EQ(copy->GetMatrix(i).Get(3, 0), i);
        EXPECT_EQ(copy->IsLocalMatrix(i), i % 2 == 1);
    }
    EXPECT_EQ(NodeSources(*copy), std::vector<KrzObject*>(nodes.begin(), nodes.end()));

    KrzPose* mixed = KrzPose::Create(manager, "mixed");
    KrzNode* own = KrzNode::Create(manager, "own");
    mixed->Add(own, Marked(9.0));
    mixed->Add(nodes[2], Marked(8.0));
    mixed->Copy(*source);
    EXPECT_TRUE(mixed->IsBindPose());
    // Two own entries plus the source's four, less nodes[2] which is held already, make 5. Nodes
    // 0, 1 and 3 are appended in the source's order at indices 2, 3 and 4.
    ASSERT_EQ(mixed->GetCount(), 5);
    EXPECT_EQ(mixed->GetNode(0), own);
    // For the shared node the pose's own matrix wins: the mark stays 8, not the source's 2.
    EXPECT_EQ(mixed->GetMatrix(1).Get(3, 0), 8.0);
    EXPECT_EQ(mixed->GetNode(2), nodes[0]);
    EXPECT_EQ(mixed->GetNode(4), nodes[3]);
    // Copying a pose onto itself finds every node held already and must not double the entries.
    mixed->Copy(*mixed);
    EXPECT_EQ(mixed->GetCount(), 5);
    mixed->Copy(*own);  // not a pose
    EXPECT_EQ(mixed->GetCount(), 5);

    // A connection taken away behind the pose's back: resolving pairs each entry with the
    // source at its position, and the entries past the sources have no node.
    copy->Nodes.DisconnectSourceObject(nodes[1]);
    // The sources left are nodes 0, 2 and 3, against four entries. Entry 1 now gets nodes[2],
    // entry 2 gets nodes[3], and entry 3 is left with none.
    copy->ResolveNodes();
    EXPECT_EQ(copy->GetCount(), 4);
    EXPECT_EQ(copy->GetNode(0), nodes[0]);
    EXPECT_EQ(copy->GetNode(1), nodes[2]);
    EXPECT_EQ(copy->GetNode(2), nodes[3]);
    EXPECT_EQ(copy->GetNode(3), nullptr);
    EXPECT_EQ(copy->Find(nodes[2]), 1);
    EXPECT_EQ(copy->Find(nodes[1]), -1);
    EXPECT_EQ(copy->GetMatrix(1).Get(3, 0), 1.0);  // matrices stay with their entries
    // An entry without a node can still be removed by its index. It has no source of its own, so
    // the three connections stay as they are.
    EXPECT_TRUE(copy->Remove(3));
    EXPECT_EQ(copy->GetCount(), 3);
    EXPECT_EQ(NodeSources(*copy), (std::vector<KrzObject*>{nodes[0], nodes[2], nodes[3]}));
}
