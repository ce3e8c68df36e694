// The curve-node core's record: construction, the channel tree and its ownership, layer types,
// links and their refusals, change notifications, copies, and allocation failure.
#include "TzCurveNodeTestSupport.h"

#include "KrzTestAllocHooks.h"

#include <string>

using namespace krzsdk;
using namespace krztest;

namespace {

using TzCurveNodeTest = TzNodeFixture;

// Checks the live behaviour of curve nodes: who deletes a channel, which links are refused, when
// callbacks run and what remains after a failed allocation. Callbacks registered on a node write
// into a Calls object through their data pointer, so that object must live as long as the
// registration can fire. A deleted node can no longer be asked anything, so tests take the arrival
// of the ChangeDestroyed mask as proof of deletion. Nodes handed to Keep are left to the fixture;
// others are destroyed by a parent, by their last holder or by the test itself.
struct Calls {
    std::vector<std::uint32_t> masks;
    std::vector<std::string> order;
    int channelsSeen = -1;
    bool curveSeen = false;
};

// The mask comes from the notifier record, not from an argument. Masks pile up call by call, while
// the channel count and the curve flag show only the latest call, which lets a test see how
// complete the node was at that moment.
void Record(TzCurveNode* node, TzCurveNodeNotifier* record, void* data)
{
    auto* calls = static_cast<Calls*>(data);
    calls->masks.push_back(record->pendingMask);
    calls->channelsSeen = node->GetChannelCount();
    calls->curveSeen = node->GetCurve() != nullptr;
}

void RecordFirst(TzCurveNode*, TzCurveNodeNotifier*, void* data) { static_cast<Calls*>(data)->order.push_back("first"); }
void RecordSecond(TzCurveNode*, TzCurveNodeNotifier*, void* data) { static_cast<Calls*>(data)->order.push_back("second"); }

struct SelfRemoving {
    int calls = 0;
};

// Removes the very entry that is being called, so the notifying loop has its callback list changed
// under it. An entry is identified by function and data together, hence the same data pointer.
void RemoveItself(TzCurveNode* node, TzCurveNodeNotifier*, void* data)
{
    auto* self = static_cast<SelfRemoving*>(data);
    ++self->calls;
    node->RemoveChangeCallback(&RemoveItself, data);
}

} // namespace

TEST_F(TzCurveNodeTest, NewNodesHoldTheirDefaults)
{
    TzCurveNode* node = Keep(TzCurveNode::Create("T", Trait("Lcl Translation"), 0, 0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetFlags(), 0x60u);
    // A node that belongs to no layer chain is its own layer root.
    EXPECT_EQ(node->GetLayerRoot(), node);
    EXPECT_EQ(node->GetCandidateTime().Get(), KrzTimeValue::InfiniteTicks);
    EXPECT_EQ(node->GetCandidateState(), 1);
    EXPECT_EQ(node->GetCandidateCacheState(), 1);
    EXPECT_EQ(node->GetChangeCount(), 0);
    EXPECT_EQ(node->GetQuaternionInterpolation(), 0);
    EXPECT_EQ(node->GetReferenceCount(), 0);
    EXPECT_STREQ(node->GetUserName(), "T");
    EXPECT_STREQ(node->GetDataTypeName(), "Lcl Translation");
    // This is not the node's reference count, which is 0 above: the new node itself is the one
    // holder of its identity.
    EXPECT_EQ(node->GetIdentity()->refCount, 1);
    EXPECT_EQ(node->GetCandidateCapacity(), 4);

    TzCurveNode* warp = Keep(TzCurveNode::Create("warp", Trait("TimeWarp"), 0, 0));
    EXPECT_STREQ(warp->GetName(), "warp");
    EXPECT_STREQ(warp->GetUserName(), "") << "a time warp has no user name";
    // An unknown type name does not stop creation. The node has no data type, and the type's name
    // reads as an empty string, not as null.
    TzCurveNode* unknown = Keep(TzCurveNode::CreateByTypeName("n", "user", "No such type", 3, 2));
    EXPECT_EQ(unknown->GetDataType(), nullptr);
    EXPECT_STREQ(unknown->GetDataTypeName(), "");
    EXPECT_STREQ(unknown->GetUserName(), "user");
    EXPECT_EQ(unknown->GetLayerType(), 3);
    EXPECT_EQ(unknown->GetLayerId(), 2);
}

TEST_F(TzCurveNodeTest, BorrowedChannelsAreDetachedNotDeleted)
{
    TzCurveNode* owner = Keep(TzCurveNode::Create("owner", nullptr, 0, 0));
    TzCurveNode* borrower = Keep(TzCurveNode::Create("borrower", nullptr, 0, 0));
    borrower->SetBorrowingChannels(0x8);
    TzCurveNode* a = TzCurveNode::Create("a", nullptr, 0, 0);
    TzCurveNode* b = TzCurveNode::Create("b", nullptr, 0, 0);
    ASSERT_EQ(owner->AddChannel(a), 0);
    ASSERT_EQ(owner->AddChannel(b), 1);
    EXPECT_EQ(a->GetParent(), owner);
    // The same node now stands in two channel arrays, but its parent link still names the owner,
    // which alone is responsible for deleting it.
    ASSERT_EQ(borrower->AddChannel(a), 0);
    EXPECT_EQ(a->GetParent(), owner) << "a borrowing node leaves the parent link alone";

    // RemoveAllChannels of a borrowing node only detaches: `a` lives on in its owner.
    borrower->RemoveAllChannels();
    EXPECT_EQ(borrower->GetChannelCount(), 0);
    EXPECT_EQ(owner->GetChannel(0), a);

    // RemoveChannel deletes even on a borrowing node.
    TzCurveNode* c = TzCurveNode::Create("c", nullptr, 0, 0);
    Calls calls;
    c->AddChangeCallback(&Record, &calls);
    ASSERT_EQ(borrower->AddChannel(c), 0);
    borrower->RemoveChannel(0);
    // One mask in total means that adding the channel to the borrower sent no notification; the
    // only one came from its deletion.
    ASSERT_EQ(calls.masks.size(), 1u);
    EXPECT_EQ(calls.masks[0], TzCurveNode::ChangeDestroyed);

    // Deleting an owned channel takes it out of its parent's array.
    TzCurveNode::Destroy(b);
    EXPECT_EQ(owner->GetChannelCount(), 1);
    EXPECT_EQ(owner->GetChannelIndex(a), 0);
}

TEST_F(TzCurveNodeTest, ChannelsByNameSortedAndRefused)
{
    TzCurveNode* node = Keep(TzCurveNode::Create("node", nullptr, 0, 0));
    // Added as b, A, c, the channels end up as A, b, c, so the ordering ignores case.
    for (const char* name : {"b", "A", "c"}) node->AddChannelSorted(TzCurveNode::Create(name, nullptr, 0, 0));
    ASSERT_EQ(node->GetChannelCount(), 3);
    EXPECT_STREQ(node->GetChannel(0)->GetName(), "A");
    EXPECT_STREQ(node->GetChannel(1)->GetName(), "b");
    EXPECT_STREQ(node->GetChannel(2)->GetName(), "c");
    // "B" counts as equal to "b" and takes index 1, which moves "b" to 2 and "c" to 3. That is why
    // the search for "C" below gives 3.
    EXPECT_EQ(node->AddChannelSorted(TzCurveNode::Create("B", nullptr, 0, 0)), 1) << "an equal name goes before";
    EXPECT_EQ(node->FindChannelIndex("C"), 3);
    EXPECT_EQ(node->FindChannelIndex("d"), -1);
    EXPECT_EQ(node->GetChannel(-1), nullptr);
    // With four channels, index 4 is the first one past the end; like a negative index it gives
    // null.
    EXPECT_EQ(node->GetChannel(4), nullptr);

    // A node is no channel of itself or of its own descendants, and is held once.
    TzCurveNode* child = node->GetChannel(0);
    EXPECT_EQ(node->AddChannel(node), -1);
    EXPECT_EQ(child->AddChannel(node), -1);
    TzCurveNode* grandchild = TzCurveNode::Create("g", nullptr, 0, 0);
    ASSERT_EQ(child->AddChannel(grandchild), 0);
    EXPECT_EQ(grandchild->AddChannel(node), -1);
    EXPECT_EQ(child->AddChannel(grandchild), -1);
    EXPECT_EQ(node->AddChannel(nullptr), -1);
    // Five refused adds have left the count at 4.
    EXPECT_EQ(node->GetChannelCount(), 4);
    // The flag decides whether deeper levels are searched: the grandchild is found only with it
    // set.
    EXPECT_TRUE(node->HasChannel(grandchild, true));
    EXPECT_FALSE(node->HasChannel(grandchild, false));
}

TEST_F(TzCurveNodeTest, FindingChannelsAndTheTransformCurves)
{
    TzCurveNode* model = Keep(TzCurveNode::Create("model", nullptr, 0, 0));
    TzCurveNode* group = TzCurveNode::Create("group", nullptr, 0, 0);
    model->AddChannel(group);
    // The translation sits one level below the model's own channels, so searches of direct
    // channels and deep searches give different answers.
    TzCurveNode* move = Vector("Move", "Lcl Translation", 0, {MakeCurve({}), MakeCurve({}), MakeCurve({})});
    group->AddChannel(move);
    model->AddChannel(Vector("R", "Lcl Rotation", 2, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    // Two curves make only the X and Y channels.
    TzCurveNode* scaling = Vector("S", "Lcl Scaling", 0, {MakeCurve({}), MakeCurve({})});
    model->AddChannel(scaling);

    EXPECT_EQ(model->FindChannel("T"), move) << "T finds the translation by its data type";
    EXPECT_EQ(model->FindChannel("move"), move);
    EXPECT_STREQ(model->FindChannel("x")->GetName(), "X");
    // This variant looks at direct channels only, and the translation is under "group"; the deep
    // variant on the next line finds it.
    EXPECT_EQ(model->FindChannelByDataType(Trait("Lcl Translation")), nullptr);
    EXPECT_EQ(model->FindChannelByDataTypeDeep(Trait("Lcl Translation")), move);

    TzCurve* t[3] = {};
    TzCurve* r[3] = {};
    TzCurve* s[3] = {};
    // False does not mean that nothing was written: the translation and rotation curves are
    // already filled in when the missing third scaling curve is noticed. Callers must go by the
    // return value before using all nine.
    EXPECT_FALSE(model->GetTranslationRotationScalingCurves(t, r, s)) << "S has no Z";
    EXPECT_EQ(t[2], move->GetChannel(2)->GetCurve());
    EXPECT_NE(r[0], nullptr);
    scaling->AddChannel(Leaf("Z", MakeCurve({})));
    EXPECT_TRUE(model->GetTranslationRotationScalingCurves(t, r, s));
    EXPECT_EQ(s[2], scaling->GetChannel(2)->GetCurve());
}

TEST_F(TzCurveNodeTest, LayerTypesAddAndRemoveTheFourthChannel)
{
    TzCurveNode* node = Keep(Vector("R", "Lcl Rotation", 0, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    // Changing to type 4 adds a fourth channel with an empty curve, and changing from 4 to 2 takes
    // it away again.
    node->SetLayerType(4, nullptr);
    ASSERT_EQ(node->GetChannelCount(), 4);
    EXPECT_STREQ(node->GetChannel(3)->GetName(), "W");
    EXPECT_STREQ(node->GetChannel(3)->GetDataTypeName(), "Number");
    ASSERT_NE(node->GetChannel(3)->GetCurve(), nullptr);
    EXPECT_EQ(node->GetChannel(3)->GetCurve()->KeyGetCount(), 0);
    node->SetLayerType(2, nullptr);
    EXPECT_EQ(node->GetChannelCount(), 3);
    EXPECT_EQ(node->GetLayerType(), 2);

    // This node has a fourth channel from the start and was never of type 4, so the change to 2
    // must not remove it.
    TzCurveNode* four = Keep(Vector("Q", "Number", 0, {MakeCurve({}), MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    EXPECT_TRUE(four->SetLayerType(2, nullptr));
    EXPECT_EQ(four->GetChannelCount(), 4) << "only a quaternion node loses W";
    // These are the values just outside the valid range of 0 to 4. A refused change leaves the
    // type at 2.
    for (std::int32_t type : {-1, 5}) {
        EXPECT_FALSE(four->SetLayerType(type, nullptr));
        EXPECT_EQ(four->GetLayerType(), 2);
    }
    // Creation does not fail on an invalid layer type; it falls back to 0.
    TzCurveNode* odd = Keep(TzCurveNode::Create("odd", nullptr, 9, 0));
    EXPECT_EQ(odd->GetLayerType(), 0);
}

TEST_F(TzCurveNodeTest, TimeWarpsAreSharedAndNeverCircular)
{
    // The warp is not passed to Keep, because releasing its last user deletes it, as the end of
    // this test checks.
    TzCurveNode* warp = TzCurveNode::Create("warp", Trait("TimeWarp"), 0, 0);
    Calls calls;
    warp->AddChangeCallback(&Record, &calls);
    TzCurveNode* a = Keep(Leaf("a", MakeCurve({})));
    TzCurveNode* b = Keep(Leaf("b", MakeCurve({})));
    a->SetTimeWarp(warp);
    b->SetTimeWarp(warp);
    EXPECT_EQ(warp->GetReferenceCount(), 2);
    a->SetTimeWarp(nullptr);
    EXPECT_TRUE(calls.masks.empty()) << "the second user still holds the warp";
    EXPECT_EQ(warp->GetReferenceCount(), 1);

    // No warp may reach back to the node it warps.
    b->SetTimeWarp(b);
    // A refused link leaves the previous warp in place instead of clearing it.
    EXPECT_EQ(b->GetTimeWarp(), warp);
    // "b" already uses this warp, so the link would make the two warp each other without end.
    warp->SetTimeWarp(b);
    EXPECT_EQ(warp->GetTimeWarp(), nullptr);
    b->SetTimeWarp(nullptr);
    ASSERT_EQ(calls.masks.size(), 1u);
    EXPECT_EQ(calls.masks[0], TzCurveNode::ChangeDestroyed);
}

TEST_F(TzCurveNodeTest, ChangeNotifications)
{
    // The test destroys this node itself at the end, while the Calls object its callbacks write to
    // is still alive.
    TzCurveNode* node = Vector("T", "Lcl Translation", 0, {MakeCurve({}), MakeCurve({}), MakeCurve({})});
    // The notifier record is created only when a callback is registered, so this change is not
    // counted.
    node->NotifyChange(0x4);
    EXPECT_EQ(node->GetChangeCount(), 0) << "nothing counts without a record";
    EXPECT_TRUE(node->GetNotificationsEnabled());

    Calls calls;
    ASSERT_TRUE(node->AddChangeCallback(&Record, &calls));
    ASSERT_TRUE(node->AddChangeCallback(&RecordFirst, &calls));
    ASSERT_TRUE(node->AddChangeCallback(&RecordSecond, &calls));
    node->NotifyChange(0x1);
    EXPECT_EQ(node->GetChangeCount(), 1);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"second", "first"})) << "the last registered first";

    node->SetNotificationsEnabled(false);
    // Assigning a fresh value empties the object but keeps its address, which the registered
    // callbacks still hold.
    calls = Calls();
    for (std::uint32_t mask : {0x4u, 0x8u, 0x4u}) node->NotifyChange(mask);
    EXPECT_TRUE(calls.masks.empty());
    // Changes go on being counted while notifications are off: one from before plus these three
    // makes 4.
    EXPECT_EQ(node->GetChangeCount(), 4);
    node->SetNotificationsEnabled(true);
    // The held-back masks are merged into a single call, 0x4 | 0x8 | 0x4 = 0xC.
    EXPECT_EQ(calls.masks, (std::vector<std::uint32_t>{0xCu}));
    EXPECT_EQ(calls.order, (std::vector<std::string>{"first", "second"})) << "pending changes go first to last";
    EXPECT_EQ(node->GetNotifier()->pendingCount, 0);

    // A callback may remove itself while it is called: the others still are, once.
    SelfRemoving self;
    // Registered last, this callback is called first, so it removes its entry while the other
    // three are still waiting for their turn.
    node->AddChangeCallback(&RemoveItself, &self);
    calls = Calls();
    node->NotifyChange(0x2);
    node->NotifyChange(0x2);
    EXPECT_EQ(self.calls, 1);
    // Record ran for both notifications although the list shrank during the first, and the removed
    // callback ran only for the first.
    EXPECT_EQ(calls.masks.size(), 2u);

    node->RemoveChangeCallback(&RecordFirst, &calls);
    node->RemoveChangeCallback(&RecordFirst, &calls);  // no such pair any more: nothing
    // Of the three lasting callbacks one was removed, leaving 2; the repeated removal matched
    // nothing.
    EXPECT_EQ(node->GetNotifier()->callbacks.GetCount(), 2);
    TzCurveNode::Destroy(node);
}

TEST_F(TzCurveNodeTest, DestructionNotifiesWhileTheNodeIsComplete)
{
    TzCurveNode* node = Vector("T", "Lcl Translation", 0, {MakeCurve({}), MakeCurve({}), MakeCurve({})});
    node->SetCurve(MakeCurve({}), false);
    Calls calls;
    node->AddChangeCallback(&Record, &calls);
    TzCurveNode::Destroy(node);
    ASSERT_EQ(calls.masks.size(), 1u);
    EXPECT_EQ(calls.masks[0], TzCurveNode::ChangeDestroyed);
    // The count starts at -1, so 3 shows both that the callback ran and that it ran before any
    // channel was released. The curve flag shows the same for the node's own curve.
    EXPECT_EQ(calls.channelsSeen, 3);
    EXPECT_TRUE(calls.curveSeen);
}

TEST_F(TzCurveNodeTest, ClonesAndSources)
{
    TzCurveNode* node = Keep(Vector("T", "Lcl Translation", 1, {MakeCurve({{0, 1.0f}}), MakeCurve({{0, 2.0f}}), MakeCurve({{0, 3.0f}})}));
    node->SetMarked(true, false, false, -1);
    node->SetRotationOrder(3);
    // The last argument is the layer id for the copy and its channels. The copy has curves without
    // keys, shares the layer root, and takes over the layer type, mark and rotation order.
    TzCurveNode* layer = Keep(node->Clone(false, false, true, 5));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetLayerId(), 5);
    EXPECT_EQ(layer->GetLayerRoot(), node->GetLayerRoot());
    EXPECT_EQ(layer->GetLayerType(), 1);
    EXPECT_TRUE(layer->IsMarked());
    EXPECT_EQ(layer->GetRotationOrder(), 3u);
    ASSERT_EQ(layer->GetChannelCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(layer->GetChannel(i)->GetCurve(), nullptr);
        EXPECT_EQ(layer->GetChannel(i)->GetCurve()->KeyGetCount(), 0);
        EXPECT_EQ(layer->GetChannel(i)->GetLayerId(), 5);
    }
    // A plain clone has an identity of its own, unlike the shared clone below.
    EXPECT_NE(layer->GetIdentity(), node->GetIdentity());

    // The shared clone takes a second hold on the same identity, raising its count from 1 to 2,
    // and its curves keep their keys.
    TzCurveNode* shared = Keep(node->CloneShared(true));
    EXPECT_EQ(shared->GetIdentity(), node->GetIdentity());
    EXPECT_EQ(node->GetIdentity()->refCount, 2);
    EXPECT_EQ(shared->GetSource(), node);
    EXPECT_EQ(shared->GetChannel(1)->GetCurve()->KeyGetValue(0), 2.0f);

    // SetSource pairs channels by index as far as both have them.
    TzCurveNode* four = Keep(Vector("Q", "Number", 0, {MakeCurve({}), MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    four->SetSource(node);
    EXPECT_EQ(four->GetIdentity(), node->GetIdentity());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(four->GetChannel(i)->GetSource(), node->GetChannel(i));
    // The source has only three channels, so the fourth has no partner and keeps its own state,
    // including its name.
    EXPECT_EQ(four->GetChannel(3)->GetSource(), nullptr);
    EXPECT_STREQ(four->GetChannel(3)->GetName(), "W");
}

TEST_F(TzCurveNodeTest, LayerChannelsLocksAndMarks)
{
    TzCurveNode* root = Keep(Leaf("v", MakeCurve({})));
    TzCurveNode* one = root->CreateLayer(1, true);
    TzCurveNode* two = one->CreateLayer(2, true);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->GetLayerRoot(), root);
    root->SetLayerChannel(two, false);
    EXPECT_EQ(root->GetLayerChannel(), one) << "a node already in the chain is refused";
    two->SetLayerChannel(root, false);
    EXPECT_EQ(two->GetLayerChannel(), nullptr) << "linking back would close a loop";
    root->SetLayerChannel(root, false);
    // None of the three refused links changed the chain, which is still the root, then layer 1,
    // then layer 2.
    EXPECT_EQ(LayerIds(root), (std::vector<std::int32_t>{0, 1, 2}));

    root->Lock();
    EXPECT_TRUE(two->IsLocked());
    // Locking the root locks its layers as well. The second argument says whether the lock is
    // respected: with true the change is refused, with false it goes through despite the lock.
    EXPECT_FALSE(root->SetPreExtrapolation(2, true));
    EXPECT_TRUE(root->SetPreExtrapolation(2, false));
    EXPECT_EQ(root->GetCurve()->GetPreExtrapolation(), 2);
    root->Unlock();
    EXPECT_FALSE(one->IsLocked());
    TzCurveNode* bare = Keep(TzCurveNode::Create("bare", nullptr, 0, 0));
    EXPECT_FALSE(bare->SetPostExtrapolationCount(3, false)) << "no curve";

    // The second flag marks the curve along with the node, and the third carries the mark to the
    // layers. Unmarking without the third flag touches the root alone, so layer 1 stays marked.
    root->SetMarked(true, true, true, -1);
    EXPECT_TRUE(root->IsMarkedWithCurve());
    EXPECT_TRUE(two->IsMarked());
    root->SetMarked(false, false, false, -1);
    EXPECT_FALSE(root->IsMarked());
    EXPECT_TRUE(one->IsMarked());
}

TEST_F(TzCurveNodeTest, LongChainsAreWalkedAndDeletedWithoutRecursion)
{
    // The chain is long enough that one nested call per layer would risk running out of stack.
    constexpr int kLayers = 20000;
    TzCurveNode* root = Leaf("v", MakeCurve({{0, 1.0f}}));
    TzCurveNode* tail = root;
    for (int id = 1; id <= kLayers; ++id) {
        TzCurveNode* layer = Leaf("v", MakeCurve({{0, 1.0f}}), 0, id);
        tail->SetLayerChannel(layer, false);
        tail = layer;
    }
    double value = 0.0;
    root->Evaluate(&value, Sec(0), nullptr, false);
    // The root and each of the 20000 layers contribute 1.0, which gives 20001. The key count below
    // is the same, as each curve has one key.
    EXPECT_DOUBLE_EQ(value, kLayers + 1.0);
    EXPECT_EQ(root->GetKeyCount(true), kLayers + 1);
    root->SetMarked(true, false, true, -1);
    EXPECT_TRUE(tail->IsMarked());

    // Warps of warps: each maps time to itself.
    TzCurveNode* warped = Leaf("w", MakeCurve({{0, 0.0f}, {10, 10.0f}}));
    TzCurveNode* last = nullptr;
    for (int i = 0; i < 3000; ++i) {
        TzCurveNode* warp = Leaf("warp", MakeCurve({{0, 0.0f}, {10, 10.0f}}));
        // Each new warp takes the previous one as its own warp, so "last" is the head of a chain
        // of 3000.
        if (last) warp->SetTimeWarp(last);
        last = warp;
    }
    warped->SetTimeWarp(last);
    warped->Evaluate(&value, Sec(4), nullptr, false);
    // Every warp returns the time it is given, so 4 seconds should still read 4 at the end; the
    // tolerance absorbs rounding over the many steps.
    EXPECT_NEAR(value, 4.0, 1e-4);
    // The node is the only holder of the first warp, which is the only holder of the second, and
    // so on, so this one call releases the whole chain.
    TzCurveNode::Destroy(warped);
    TzCurveNode::Destroy(root);
}

TEST_F(TzCurveNodeTest, AllocationFailureLeavesNodesAsTheyWere)
{
    // A channel that cannot be inserted: -1 and the array as it was.
    TzCurveNode* node = Keep(TzCurveNode::Create("node", nullptr, 0, 0));
    // A failed add does not take ownership, so the child needs its own Keep.
    TzCurveNode* child = Keep(TzCurveNode::Create("child", nullptr, 0, 0));
    {
        KrzTestAllocGuard guard;
        // From 0 on means that even the very first allocation fails.
        KrzTestAllocHooks::FailFrom(0);
        EXPECT_EQ(node->AddChannel(child), -1);
        KrzTestAllocHooks::StopFailing();
    }
    EXPECT_EQ(node->GetChannelCount(), 0);
    EXPECT_EQ(child->GetParent(), nullptr);

    TzCurveNode* tree = Keep(Vector("T", "Lcl Translation", 0, {MakeCurve({{0, 1.0f}}), MakeCurve({}), MakeCurve({})}));
    TzCurveNode* existing = tree->CreateLayer(2, true);
    ASSERT_NE(existing, nullptr);
    // The body is run repeatedly under failing allocations, so each pass must leave the tree as it
    // found it: the copy is destroyed and layer 1 is removed again.
    const KrzFailEachResult clones = KrzFailEachAllocation([&](int) {
        TzCurveNode* copy = tree->Clone(false, false, true, -1);
        // A null clone is an accepted result here; a clone that lacks channels is not.
        if (copy) {
            EXPECT_EQ(copy->GetChannelCount(), 3);
            TzCurveNode::Destroy(copy);
        }
        TzCurveNode* layer = tree->CreateLayer(1, false);
        // On failure the new layer must be absent and the existing one still linked, so the chain
        // reads 0, 2 as before.
        if (!layer) {
            EXPECT_EQ(LayerIds(tree), (std::vector<std::int32_t>{0, 2}));
            return;
        }
        // The new layer goes in by its id, between the root and layer 2.
        EXPECT_EQ(LayerIds(tree), (std::vector<std::int32_t>{0, 1, 2}));
        tree->RemoveLayer(1, true);
    });
    EXPECT_TRUE(clones.completed);
    EXPECT_TRUE(clones.balanced);
    // After all the passes the root still links to the very same layer node, not to a copy with
    // the same id.
    EXPECT_EQ(tree->GetLayerChannel(), existing);
}
