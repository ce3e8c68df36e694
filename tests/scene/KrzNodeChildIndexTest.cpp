// FindChild among the direct children (answered by the child index on long child lists) against
// a plain walk of the children, after every kind of change of the child list and of the
// children's names, and with allocations failing.
#include "geometry/KrzMesh.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzConnectionPoint.h"
#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzPropertyDefinition.h"
#include "scene/scene/KrzNode.h"

#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace krzsdk;

// A node that, as it joins a parent, links a sibling to it through the raw handles: the parent
// hears of one change while its list takes two.
class SiblingBringingNode : public KrzNode {
    KRZ_OBJECT_CLASS(SiblingBringingNode, KrzNode)
public:
    // Has to be set before this node is added to a parent; while it is null the node behaves as a
    // plain KrzNode.
    KrzNode* sibling = nullptr;
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override
    {
        // Reacts only once a connection has been made successfully with this node as its source,
        // which is when the destination is the parent's property.
        if (sibling && notification->kind == KrzConnectNotification::ConnectEnd && notification->succeeded &&
            *notification->source == GetRootProperty()) {
            notification->destination->GetHandle().ConnectSource(sibling->GetRootProperty().GetHandle());
            // Cleared so that the sibling is linked once, not again at each later connection.
            sibling = nullptr;
        }
        return KrzNode::ConnectionNotify(notification);
    }
};
KRZ_IMPLEMENT_OBJECT_CLASS(SiblingBringingNode)

namespace {

class NodeChildIndexTest : public krztest::SceneTest {};

// The reference answer: reads the child list afresh on each call and returns the first child in
// list order with exactly this name. A null name is treated as "".
KrzNode* ScanChildren(const KrzNode* parent, const char* name)
{
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        KrzNode* child = parent->GetChild(i);
        if (std::strcmp(child->GetName(), name ? name : "") == 0) return child;
    }
    return nullptr;
}

// Every name a child carries, every name one carried before, a few no child carries, "" and null.
void ExpectLookupsMatchScan(const KrzNode* parent, const std::set<std::string>& namesSeen, const std::string& step)
{
    SCOPED_TRACE(step);
    // Old names are looked up as well, because an index entry left behind by a rename or removal
    // would show up only under a name that no child has any more.
    std::set<std::string> names = namesSeen;
    for (int i = 0; i < parent->GetChildCount(); ++i) names.insert(parent->GetChild(i)->GetName());
    names.insert("");
    names.insert("absent");
    for (const std::string& name : names) {
        // Compares node pointers, not names, so for a repeated name the look-up has to give the
        // first child in list order.
        EXPECT_EQ(parent->FindChild(name.c_str(), false), ScanChildren(parent, name.c_str())) << "'" << name << "'";
    }
    EXPECT_EQ(parent->FindChild(nullptr, false), ScanChildren(parent, nullptr));
}

// Gives the connection point behind a property, or null when the property has no connection record
// of its own.
KrzConnectionPoint* PointOf(const KrzProperty& property)
{
    const KrzPropertyRef handle = property.GetHandle();
    KrzPropertyConnectionRecord* record = handle.GetTable()->GetOwnConnectionRecord(handle.GetId());
    return record ? record->point : nullptr;
}

} // namespace

TEST_F(NodeChildIndexTest, LookupsAnswerAsAWalkAfterEveryChange)
{
    KrzNode* parent = KrzNode::Create(manager, "parent");
    KrzNode* other = KrzNode::Create(manager, "other");
    std::vector<KrzNode*> made;
    auto child = [&](const char* name) {
        KrzNode* node = KrzNode::Create(manager, name);
        made.push_back(node);
        return node;
    };
    std::set<std::string> seen;
    // 24 children, names repeating: "dup" at 3, 9, 15, 21; "twin" at 4 and 5.
    for (int i = 0; i < 24; ++i) {
        std::string name = i % 6 == 3 ? "dup" : (i == 4 || i == 5 ? "twin" : 'c' + std::to_string(i));
        ASSERT_TRUE(parent->AddChild(child(name.c_str())));
        seen.insert(name);
    }
    // Counts positions in the list as it stands at the time of the call. Once the child at 3 is
    // removed, for example, nth(3) is the one that was at 4.
    auto nth = [&](int i) { return parent->GetChild(i); };
    KrzNode* moved = nullptr;
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps run in order on one parent, each starting from the list the previous one left, so
    // moving or dropping a step changes which children the later positions mean. The empty first
    // step checks the list before any change.
    const std::vector<Step> steps = {
        {"built", [] {}},
        {"children appended", [&] {
             parent->AddChild(child("late"));
             parent->AddChild(child("dup"));
         }},
        {"first of a repeated name removed", [&] { parent->RemoveChild(nth(3)); }},
        {"renamed to a name a later child has", [&] {
             // The first "dup" is at position 8 by now, since the one at 3 is gone; the look-up
             // has to switch to position 0.
             nth(0)->SetName("dup");
             seen.insert("c0");
         }},
        {"renamed to a name an earlier child has", [&] { nth(parent->GetChildCount() - 2)->SetName("twin"); }},
        {"first of a name renamed away and back", [&] {
             KrzNode* first = ScanChildren(parent, "twin");
             // No look-up comes between the two renames. The child stands ahead of the other
             // "twin" nodes and must be the first match again afterwards.
             first->SetName("solo");
             first->SetName("twin");
             seen.insert("solo");
         }},
        {"initial name set", [&] { nth(7)->SetInitialName("fresh"); seen.insert("fresh"); }},
        {"name copied from another node", [&] {
             KrzNode* source = KrzNode::Create(manager, "copied");
             // The name changes through Copy, without a SetName call on the child by the test.
             nth(8)->Copy(*source);
             source->Destroy();
             seen.insert("copied");
         }},
        {"child destroyed", [&] { nth(1)->Destroy(); }},
        {"child moved to another parent", [&] {
             // Kept for the final check, which looks this node up under its new parent after the
             // old one is destroyed.
             moved = nth(2);
             other->AddChild(moved);
         }},
        {"child connected from its own side", [&] {
             KrzNode* joined = child("joined");
             // The link is made from the child towards the parent, with no AddChild call, and the
             // child must still be found.
             joined->GetRootProperty().ConnectDestinationObject(parent);
             seen.insert("joined");
         }},
        {"another kind of source connected", [&] {
             // A mesh is a source of the parent's property but not a child node, so from here on
             // positions among the sources and among the children can differ.
             parent->GetRootProperty().ConnectSourceObject(KrzMesh::Create(manager, "late"));
         }},
        {"child linked through the raw handles, then one the usual way", [&] {
             KrzNode* raw = child("raw");
             parent->GetRootProperty().GetHandle().ConnectSource(raw->GetRootProperty().GetHandle());
             // The ordinary addition right after the raw link must not hide it: both new names
             // have to be found.
             parent->AddChild(child("after raw"));
             seen.insert("raw");
             seen.insert("after raw");
         }},
        {"a joining child's own handler links another meanwhile", [&] {
             // Registration supplies the ClassId that CreateObject needs, so it comes first.
             SiblingBringingNode::ClassId = manager->RegisterRuntimeClass(
                 "SiblingBringingNode", KrzNode::ClassId, &SiblingBringingNode::Allocate, "Model", "Null");
             auto* bringer = static_cast<SiblingBringingNode*>(
                 manager->CreateObject(SiblingBringingNode::ClassId, "bringer", nullptr));
             ASSERT_NE(bringer, nullptr);
             made.push_back(bringer);
             // Set before AddChild because the handler that uses it runs during that call.
             bringer->sibling = child("brought");
             parent->AddChild(bringer);
             seen.insert("bringer");
             seen.insert("brought");
         }},
        {"children reordered in the point", [&] {
             // The second "dup" moves in front of the first; two others swap places.
             KrzConnectionPoint* point = PointOf(parent->GetRootProperty());
             ASSERT_NE(point, nullptr);
             std::vector<int> dups;
             // Goes through sources of every kind, so the collected numbers are positions in the
             // connection point, as MoveSource expects, and not child numbers.
             for (int i = 0; i < point->GetSourceCount(); ++i) {
                 const KrzPropertyConnectionRecord* record = point->GetSource(i)->GetOwner();
                 KrzObject* owner = record ? record->table->GetOwner() : nullptr;
                 if (owner && std::strcmp(owner->GetName(), "dup") == 0) dups.push_back(i);
             }
             ASSERT_GE(dups.size(), 2u);
             point->MoveSource(dups[1], dups[0]);
             // Neither the names nor the set of children change here, only the order, and that
             // alone can change which "dup" comes first.
             point->SwapSources(1, point->GetSourceCount() - 1);
         }},
        {"a child listed twice", [&] { parent->GetRootProperty().ConnectSourceObject(nth(4)); }},
        {"the second link of it removed", [&] { parent->GetRootProperty().DisconnectSourceObject(nth(4)); }},
        {"connection caches dropped", [&] {
             parent->GetRootProperty().ClearConnectCache();
             nth(6)->SetName("after caches");
             seen.insert("after caches");
         }},
        {"a child renamed, then removed", [&] {
             KrzNode* leaving = nth(9);
             leaving->SetName("leaving");
             parent->RemoveChild(leaving);
             // The node has already left the parent, so renaming it must not make "gone" turn up
             // there, and "leaving" must not be found either.
             leaving->SetName("gone");
             seen.insert("leaving");
             seen.insert("gone");
         }},
        {"every child renamed to one name", [&] {
             // Goes from the last child to the first, so each rename puts "same" ahead of all the
             // earlier ones and the first match moves every time, ending at child 0.
             for (int i = parent->GetChildCount() - 1; i >= 0; --i) nth(i)->SetName("same");
             seen.insert("same");
         }},
    };
    for (const Step& step : steps) {
        step.change();
        // A failed ASSERT inside a step returns from that step's lambda only, so the loop has to
        // stop the test itself.
        if (HasFatalFailure()) return;
        ExpectLookupsMatchScan(parent, seen, step.name);
    }
    // A parent destroyed with its index; its children renamed afterwards.
    std::vector<KrzNode*> children;
    // The pointers are collected first because nth reads the parent, which is about to be
    // destroyed.
    for (int i = 0; i < parent->GetChildCount(); ++i) children.push_back(nth(i));
    parent->Destroy();
    // The children outlive their parent, and renaming them must not touch the index that went with
    // it.
    for (KrzNode* node : children) node->SetName("orphan");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(other->FindChild(moved->GetName(), false), moved);
}

TEST_F(NodeChildIndexTest, RecursiveAndInitialNameLookupsKeepTheirWalk)
{
    // The index answers direct children by current name only; the other forms walk as before.
    KrzNode* parent = KrzNode::Create(manager, "parent");
    // Makes children "n0" to "n19" and gives "n2" a child named "n7", so that this name exists at
    // two depths.
    for (int i = 0; i < 20; ++i) {
        KrzNode* node = KrzNode::Create(manager, ('n' + std::to_string(i)).c_str());
        parent->AddChild(node);
        if (i == 2) {
            KrzNode* grandchild = KrzNode::Create(manager, "n7");
            node->AddChild(grandchild);
        }
    }
    ASSERT_NE(parent->FindChild("n7", false), nullptr);
    EXPECT_EQ(parent->FindChild("n7", false), parent->GetChild(7));
    // The walk goes into child 2 before it gets to child 7, so the recursive form finds the
    // grandchild first.
    EXPECT_EQ(parent->FindChild("n7", true), parent->GetChild(2)->GetChild(0));  // pre-order
    parent->GetChild(5)->SetName("renamed");
    // SetName leaves the initial name as it was: "n5" still finds the node when initial names are
    // asked for, but no longer by current name.
    EXPECT_EQ(parent->FindChild("n5", false, true), parent->GetChild(5));
    EXPECT_EQ(parent->FindChild("n5", false), nullptr);
}

TEST_F(NodeChildIndexTest, LookupsAnswerAsAWalkWhileAllocationsFail)
{
    const std::set<std::string> names = {"n0", "n3", "n19", "x", "y"};
    // The index of the failing allocation serves only the failure message; -1 marks the plain run.
    auto body = [&](int failIndex) {
        KrzNode* parent = nullptr;
        KrzNode* spare = nullptr;
        std::vector<KrzNode*> nodes;
        {
            // Building the tree is kept out of the failures, so that they hit the look-ups and the
            // changes under test.
            krztest::KrzAllocFailurePause pause;
            parent = KrzNode::Create(manager, "parent");
            for (int i = 0; i < 24; ++i) {
                // With 24 children and names taken modulo 20, "n0" to "n3" occur twice, at 0 to 3
                // and at 20 to 23.
                nodes.push_back(KrzNode::Create(manager, ('n' + std::to_string(i % 20)).c_str()));
                parent->AddChild(nodes.back());
            }
            spare = KrzNode::Create(manager, "x");
            nodes.push_back(spare);
        }
        // Each look-up may build the index; each change may find it short of memory.
        auto expectScan = [&](int phase) {
            for (const std::string& name : names) {
                // Runs before the pause is declared, so the look-up meets the failures and only
                // the reference walk is spared. The pause ends with each round of the loop.
                KrzNode* found = parent->FindChild(name.c_str(), false);
                krztest::KrzAllocFailurePause pause;  // the walk itself needs the child view
                EXPECT_EQ(found, ScanChildren(parent, name.c_str())) << name << ", run " << failIndex << ", phase " << phase;
            }
        };
        expectScan(0);
        // If all four changes succeed, "x" is first found at child 3 before the removal, and "n0"
        // and "n3" fall back to their second holders. None of the results is asserted, because any
        // change may run out of memory; the look-up only has to agree with the list as it then
        // stands.
        parent->GetChild(3)->SetName("x");
        parent->AddChild(spare);
        parent->GetChild(0)->SetName("y");
        parent->RemoveChild(parent->GetChild(1));
        expectScan(1);
        krztest::KrzAllocFailurePause pause;
        parent->Destroy();
        // Destroying the parent leaves the children alive, so each is destroyed here, the spare
        // one included whether or not it was added.
        for (KrzNode* node : nodes) node->Destroy();
    };
    body(-1);  // the manager's lists and the names are in place before the runs count
    const auto result = krztest::KrzFailEachAllocation(body);
    EXPECT_TRUE(result.completed);
}
