// The stored form of curve-node cores and the time-warp set it resolves "TimeWarpID" against.
#include "TzCurveNodeTestSupport.h"
#include "TzStoredFormTestSupport.h"

#include "foundation/KrzSortedPointerMap.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/timewarp/KrzTimeWarpSet.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// Checks that curve nodes survive being stored and read back, and that hand-written or damaged
// input gives the expected tree. Stored() turns a node into bytes; ReadNew() builds a new root
// from them, while ReadChild() reads into a tree that already exists. Both reading helpers leave
// the reader's message and status code in the fixture, where the next read through them overwrites
// both. Time-warp ids resolve against one installed set that outlives a test body, so TearDown
// clears it before the base fixture does its own work.
class TzCurveNodeStoredForm : public TzNodeFixture {
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, so the installed set may still point at a
        // map that was local to that body. Clearing it first keeps the base fixture's clean-up
        // from working with a dangling set.
        InstallTimeWarpSet(nullptr);
        TzNodeFixture::TearDown();
    }
    // The node stored as the native writers store it, then read into a new root.
    static std::vector<unsigned char> Stored(TzCurveNode* node, bool binary = true, bool defaultOnly = false,
                                             bool shortNames = true, bool noUserName = false, int keyVersion = 4005)
    {
        return StoredBytes(binary, [&](KrzFieldFile& file) {
            // The field is named "Channel" for the root as well as for nested channels, which is
            // why the tests search for that name at each level.
            node->Store(&file, defaultOnly, shortNames, noUserName, "Channel", true, keyVersion);
        });
    }
    TzCurveNode* ReadNew(const std::vector<unsigned char>& bytes)
    {
        StoredReader reader(bytes);
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // node; EXPECT only records the failure, and reading is still tried.
        EXPECT_TRUE(reader.IsOpen());
        TzCurveNode* node = TzCurveNode::RetrieveNew(&reader.File(), false, true);
        // The reader is local, so its message and status are copied out before it goes.
        message = reader.Message();
        code = reader.Status().code;
        return node ? Keep(node) : nullptr;
    }
    // Reads the stored node into an existing tree, as a child of `parent`.
    TzCurveNode* ReadChild(const std::vector<unsigned char>& bytes, TzCurveNode* parent, bool createMissing)
    {
        StoredReader reader(bytes);
        TzCurveNode* child = TzCurveNode::RetrieveChildChannel(&reader.File(), parent, false, createMissing, true);
        message = reader.Message();
        code = reader.Status().code;
        return child;
    }
    std::string message;
    KrzStatusCode code = KrzStatusCode::Success;
};

TzCurveNode* Translation(const char* name)
{
    // Each pair is a time and a value. The curves differ on purpose: two keys on the first axis,
    // one key of value 3 on the second and one of value 5 on the third, so a test can tell which
    // axis it got back. The caller must either Keep the node or add it to a parent.
    TzCurveNode* node = Vector(name, "Lcl Translation", 0, {MakeCurve({{0, 1}, {1, 2}}), MakeCurve({{0, 3}}), MakeCurve({{0, 5}})});
    node->SetLayerType(1, nullptr);
    return node;
}

} // namespace

TEST_F(TzCurveNodeStoredForm, ATreeComesBackWithItsCurvesNamesAndLayers)
{
    TzCurveNode* root = Keep(TzCurveNode::Create("Model", Trait("Number"), 0, 0));
    root->AddChannel(Translation("Lcl Translation"));
    TzCurveNode* rotation = Vector("Lcl Rotation", "Lcl Rotation", 2, {MakeCurve({{0, 10}, {2, 90}}), MakeCurve({}), MakeCurve({})});
    // Adding the channel hands it over to the root, so only the root went through Keep.
    root->AddChannel(rotation);
    TzCurveNode* layer = rotation->CreateLayer(1, true);
    ASSERT_NE(layer, nullptr);
    // The base rotation's third curve has no keys, so a value of 45 read back later can only have
    // come from the layer.
    layer->GetChannel(2)->GetCurve()->KeyAdd(Sec(1), LinearKey(45.0f));
    // The same tree goes through the binary and the non-binary form, and both must give the same
    // result.
    for (bool binary : {true, false}) {
        TzCurveNode* back = ReadNew(Stored(root, binary));
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back->GetName(), "Model");
        ASSERT_EQ(back->GetChannelCount(), 2);
        // Short names on the way out; the stored "T" is the node's name when read into a new root.
        TzCurveNode* t = back->GetChannel(0);
        EXPECT_STREQ(t->GetName(), "T");
        EXPECT_EQ(t->GetLayerType(), 1);
        ASSERT_EQ(t->GetChannelCount(), 3);
        EXPECT_EQ(t->GetChannel(0)->GetCurve()->KeyGetCount(), 2);
        EXPECT_EQ(t->GetChannel(2)->GetCurve()->KeyGetValue(0), 5.0f);
        TzCurveNode* r = back->GetChannel(1);
        EXPECT_EQ(r->GetLayerType(), 2);
        ASSERT_NE(r->GetLayerChannel(), nullptr);
        EXPECT_EQ(r->GetLayerChannel()->GetLayerId(), 1);
        EXPECT_EQ(r->GetLayerChannel()->GetLayerRoot(), r);
        ASSERT_EQ(r->GetLayerChannel()->GetChannelCount(), 3);
        TzCurveNode* z = r->GetLayerChannel()->GetChannel(2);
        EXPECT_EQ(z->GetCurve()->KeyGetValue(0), 45.0f);
        // The layer's channel shares the identity of the root's channel of that name.
        EXPECT_EQ(z->GetIdentity(), r->GetChannel(2)->GetIdentity());
        EXPECT_EQ(code, KrzStatusCode::Success) << message;
    }
}

TEST_F(TzCurveNodeStoredForm, StoredChildrenFindTheirChannels)
{
    // A translation stored under the short name is found by its data type, whatever its name.
    TzCurveNode* stored = Keep(Translation("Lcl Translation"));
    TzCurveNode* tree = Keep(TzCurveNode::Create("Model", Trait("Number"), 0, 0));
    TzCurveNode* target = Translation("Position");
    // With the target's keys cleared, the two keys counted after the read must have come from the
    // stored bytes.
    for (std::int32_t c = 0; c < 3; ++c) target->GetChannel(c)->GetCurve()->KeyClear();
    tree->AddChannel(target);
    EXPECT_EQ(ReadChild(Stored(stored), tree, false), target);
    EXPECT_EQ(target->GetChannel(0)->GetCurve()->KeyGetCount(), 2);

    // "name  (suffix)" finds the child "name" when none has the full name.
    TzCurveNode* suffixed = Keep(Leaf("Weight  (percent)", MakeCurve({{0, 4}})));
    TzCurveNode* weight = Leaf("Weight", MakeCurve({}));
    tree->AddChannel(weight);
    // The fourth argument turns short names off, so the name is stored in full with its suffix,
    // and the lookup has to fall back to the part before it.
    EXPECT_EQ(ReadChild(Stored(suffixed, true, false, false), tree, false), weight);
    EXPECT_EQ(weight->GetCurve()->KeyGetValue(0), 4.0f);

    // Unknown channels: created with the create-missing flag, skipped without it.
    TzCurveNode* extra = Keep(Leaf("Extra", MakeCurve({{0, 1}})));
    // The tree holds the translation and "Weight" by now, so the count is 2: it must stay 2 after
    // the refused read and become 3 after the creating one.
    const std::int32_t before = tree->GetChannelCount();
    EXPECT_EQ(ReadChild(Stored(extra), tree, false), nullptr);
    EXPECT_EQ(tree->GetChannelCount(), before);
    TzCurveNode* made = ReadChild(Stored(extra), tree, true);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "Extra");
    EXPECT_EQ(tree->GetChannelCount(), before + 1);
}

TEST_F(TzCurveNodeStoredForm, UserNamesCurvesAndColours)
{
    // A user name equal to the name is not written; one that differs is.
    TzCurveNode* same = Keep(Leaf("Same", MakeCurve({{0, 1}})));
    TzCurveNode* other = Keep(Leaf("Other", MakeCurve({{0, 1}})));
    other->SetUserName("Shown");
    // Looks inside the node's own block: the reader must enter the "Channel" field first, since
    // the search for "UserName" is meant for that level.
    auto hasUserName = [](const std::vector<unsigned char>& bytes) {
        StoredReader reader(bytes);
        EXPECT_TRUE(reader->FindField("Channel"));
        EXPECT_TRUE(reader->EnterFieldBlock());
        return reader->FindField("UserName");
    };
    EXPECT_FALSE(hasUserName(Stored(same)));
    EXPECT_TRUE(hasUserName(Stored(other)));
    // The last argument suppresses user names altogether, even one that differs from the name.
    EXPECT_FALSE(hasUserName(Stored(other, true, false, true, true)));
    TzCurveNode* named = Keep(Leaf("Other", MakeCurve({})));
    named->SetUserName("Kept");
    TzCurveNode* parent = Keep(TzCurveNode::Create("P", Trait("Number"), 0, 0));
    parent->AddChannel(named);
    ReadChild(Stored(same), parent, false);
    EXPECT_STREQ(named->GetUserName(), "Kept");
    // Here the stored name matches the existing channel, so the stored user name "Shown" replaces
    // "Kept".
    ReadChild(Stored(other), parent, false);
    EXPECT_STREQ(named->GetUserName(), "Shown");

    // A node with children stored with a curve gets no curve back unless it had one.
    TzCurveNode* grouped = Keep(Translation("Group"));
    // The group now has a curve of its own beside the three on its channels.
    grouped->SetCurve(MakeCurve({{0, 8}}), false);
    TzCurveNode* without = Keep(Translation("Group"));
    {
        StoredReader reader(Stored(grouped));
        // The children are read as usual although the group's own curve is dropped: the first
        // channel still ends up with its two keys.
        ASSERT_TRUE(TzCurveNode::RetrieveFromChannelField(without, &reader.File(), false, false, true));
    }
    EXPECT_EQ(without->GetCurve(), nullptr);
    EXPECT_EQ(without->GetChannel(0)->GetCurve()->KeyGetCount(), 2);
    TzCurveNode* withCurve = Keep(Translation("Group"));
    // An empty curve is enough to receive the stored one; afterwards its first key has the value
    // 8.
    withCurve->SetCurve(MakeCurve({}), false);
    StoredReader reader(Stored(grouped));
    ASSERT_TRUE(TzCurveNode::RetrieveFromChannelField(withCurve, &reader.File(), false, false, true));
    EXPECT_EQ(withCurve->GetCurve()->KeyGetValue(0), 8.0f);

    // The channel read in place of a skipped one is read without its colour; later ones with it.
    const float red[3] = {1.0f, 0.0f, 0.0f};
    TzCurveNode* source = Keep(TzCurveNode::Create("Root", Trait("Number"), 0, 0));
    // "Unknown" has no counterpart in the target and is skipped, "A" is the channel read in its
    // place, and "B" is the first one after that.
    for (const char* name : {"Unknown", "A", "B"}) {
        TzCurveNode* leaf = Leaf(name, MakeCurve({{0, 1}}));
        leaf->GetCurve()->SetColor(red);
        source->AddChannel(leaf);
    }
    TzCurveNode* into = Keep(TzCurveNode::Create("Root", Trait("Number"), 0, 0));
    TzCurveNode* a = Leaf("A", MakeCurve({}));
    TzCurveNode* b = Leaf("B", MakeCurve({}));
    into->AddChannel(a);
    into->AddChannel(b);
    StoredReader colours(Stored(source));
    // Retrieve() on an existing node expects the reader to stand on the node's field already,
    // unlike RetrieveFromChannelField(), which is given a freshly opened reader above.
    ASSERT_TRUE(colours->FindField("Channel"));
    ASSERT_TRUE(into->Retrieve(&colours.File(), false, false, true));
    // Component 1 tells the cases apart: it is 0 in the stored red but 1 in the colour a new curve
    // starts with. "A" therefore still has its initial colour and "B" has taken the stored one.
    EXPECT_EQ(a->GetCurve()->GetColor()[1], 1.0f);
    EXPECT_EQ(b->GetCurve()->GetColor()[1], 0.0f);
}

TEST_F(TzCurveNodeStoredForm, DefaultOnlyStoresDefaultsAndNoLayers)
{
    TzCurveNode* node = Keep(Translation("Lcl Translation"));
    // The layer exists only so that its absence from the stored bytes means something.
    ASSERT_NE(node->CreateLayer(1, true), nullptr);
    const auto bytes = Stored(node, true, true);
    StoredReader reader(bytes);
    ASSERT_TRUE(reader->FindField("Channel"));
    ASSERT_TRUE(reader->EnterFieldBlock());
    EXPECT_FALSE(reader->FindField("LayerChannel"));
    // This second "Channel" is the first axis, one level below the node. Its curve has two keys,
    // so a missing "KeyVer" shows that keys were left out and not that there were none.
    ASSERT_TRUE(reader->FindField("Channel"));
    ASSERT_TRUE(reader->EnterFieldBlock());
    EXPECT_TRUE(reader->FindField("Default"));
    // The search for "Default" succeeded, so that field is released before the next search in the
    // same block.
    reader->ReleaseField();
    EXPECT_FALSE(reader->FindField("KeyVer"));
    EXPECT_FALSE(reader->FindField("Color"));
}

TEST_F(TzCurveNodeStoredForm, TimeWarpsByIdAndTheirTargets)
{
    // The test holds the warp too: its holders come and go.
    TzCurveNode* warp = Keep(Leaf("Warp", MakeCurve({{0, 0}, {1, 2}})));
    // A warp is destroyed when its last reference goes. Without this extra one, clearing the
    // holders at the end would delete the warp before its count is checked.
    warp->AddReference();
    TzCurveNode* other = Keep(Leaf("Other", MakeCurve({})));
    KrzSortedPointerMap set(20);
    EXPECT_EQ(FindTimeWarpById(7), nullptr);
    // The id itself serves as the pointer key and is never followed as an address; the value is
    // the node's address held as an integer.
    set.Add(reinterpret_cast<const void*>(std::uintptr_t(7)), reinterpret_cast<std::uintptr_t>(warp));
    // On a 64-bit platform this key is 4294967303, distinct from 7 in the map, yet cut to 32 bits
    // it is 7 as well.
    set.Add(reinterpret_cast<const void*>(std::uintptr_t(0x100000007ull)), reinterpret_cast<std::uintptr_t>(other));
    InstallTimeWarpSet(&set);
    // Two keys with the same low 32 bits: the one at the lower index.
    EXPECT_EQ(FindTimeWarpById(7), warp);
    // The odd starting value shows that a failed lookup leaves the output untouched.
    std::int32_t id = -5;
    EXPECT_FALSE(FindTimeWarpId(&id, Keep(Leaf("Stranger", nullptr))));
    EXPECT_EQ(id, -5);
    EXPECT_TRUE(FindTimeWarpId(&id, warp));
    EXPECT_EQ(id, 7);

    // An axis channel with layer id 0 gives its parent the warp; another node keeps it.
    TzCurveNode* vector = Keep(Translation("Lcl Translation"));
    // The warp is set on the second axis only. After the round trip it is found on the parent, and
    // the axis has none.
    vector->GetChannel(1)->SetTimeWarp(warp);
    TzCurveNode* named = Keep(Leaf("Amount", MakeCurve({{0, 1}})));
    named->SetTimeWarp(warp);
    TzCurveNode* back = ReadNew(Stored(vector));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTimeWarp(), warp);
    EXPECT_EQ(back->GetChannel(1)->GetTimeWarp(), nullptr);
    TzCurveNode* amount = ReadNew(Stored(named));
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->GetTimeWarp(), warp);
    // An id the set does not know is ignored.
    InstallTimeWarpSet(nullptr);
    const auto bytes = StoredBytes(true, [&](KrzFieldFile& file) {
        file.BeginWriteField("Channel");
        file.PutString("Amount");
        file.BeginWriteBlock();
        // Writing the field by hand puts an id in the bytes that no installed set can resolve.
        file.WriteIntField("TimeWarpID", 12);
        file.EndWriteBlock();
        file.EndWriteField();
    });
    TzCurveNode* plain = ReadNew(bytes);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetTimeWarp(), nullptr);
    // Four nodes hold the warp here and the test holds it once more, so the count falls from 5 to
    // 1. The holders must let go before the test drops its own reference.
    for (TzCurveNode* holder : {vector->GetChannel(1), named, back, amount}) holder->SetTimeWarp(nullptr);
    EXPECT_EQ(warp->GetReferenceCount(), 1);
    warp->DropReference();
}

TEST_F(TzCurveNodeStoredForm, LayerTypeRepair)
{
    // A row gives the name to store, how many empty axis channels to put under it, the layer type
    // to store and the type expected after reading. A stored type of 0 means that the field is
    // left out.
    struct Case {
        const char* name;
        const char* type;
        std::int32_t channels;
        std::int32_t storedType;
        std::int32_t expected;
    };
    // The name and the channel count can overrule the stored type. "R" with three channels and no
    // stored type becomes 2, but with only two channels a stored 2 falls back to 0. "T" stored as
    // 3 becomes 1, while "Other" matches no transform name and keeps its 4.
    const Case cases[] = {
        {"R", "Number", 3, 0, 2},          {"R", "Number", 2, 2, 0},
        {"Translation", "Number", 0, 0, 1}, {"T", "Number", 0, 3, 1},
        {"S", "Number", 0, 0, 3},          {"Scaling", "Number", 0, 1, 3},
        {"Other", "Number", 0, 4, 4},
    };
    for (const Case& c : cases) {
        const auto bytes = StoredBytes(true, [&](KrzFieldFile& file) {
            file.BeginWriteField("Channel");
            file.PutString(c.name);
            file.BeginWriteBlock();
            for (std::int32_t k = 0; k < c.channels; ++k) {
                file.BeginWriteField("Channel");
                file.PutString(k == 0 ? "X" : k == 1 ? "Y" : "Z");
                file.BeginWriteBlock();
                file.EndWriteBlock();
                file.EndWriteField();
            }
            // Omitting the field for 0 also covers reading a node that has no stored layer type at
            // all.
            if (c.storedType) file.WriteIntField("LayerType", c.storedType);
            file.EndWriteBlock();
            file.EndWriteField();
        });
        TzCurveNode* node = ReadNew(bytes);
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(node->GetLayerType(), c.expected) << c.name;
    }
}

TEST_F(TzCurveNodeStoredForm, DamagedTreesAreReadSoundly)
{
    // An empty name is reported; reading goes on.
    const auto nameless = StoredBytes(true, [](KrzFieldFile& file) {
        file.BeginWriteField("Channel");
        file.PutString("");
        file.BeginWriteBlock();
        // The value 3 is there to prove that the rest of the block is still read after the name
        // was found empty.
        file.WriteDoubleField("Default", 3.0);
        file.EndWriteBlock();
        file.EndWriteField();
    });
    TzCurveNode* node = ReadNew(nameless);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(message, "Incomplete Animation data.");
    EXPECT_EQ(node->GetCurve()->GetDefaultValue(), 3.0f);

    // A layer whose id does not rise above its predecessor's is skipped, and nothing leaks.
    const auto falling = StoredBytes(true, [](KrzFieldFile& file) {
        file.BeginWriteField("Channel");
        file.PutString("X");
        file.BeginWriteBlock();
        // The node and its layer both carry id 2. Ids must rise strictly along a chain, so an
        // equal id is refused just like a lower one.
        file.WriteIntField("LayerID", 2);
        file.BeginWriteField("LayerChannel");
        file.PutString("X");
        file.BeginWriteBlock();
        file.WriteIntField("LayerID", 2);
        file.EndWriteBlock();
        file.EndWriteField();
        file.EndWriteBlock();
        file.EndWriteField();
    });
    TzCurveNode* chain = ReadNew(falling);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetLayerChannel(), nullptr);
    EXPECT_EQ(message, "Corrupted animation data.");

    // Reading a layer channel again replaces (and destroys) the one there.
    TzCurveNode* layered = Keep(Translation("Lcl Translation"));
    ASSERT_NE(layered->CreateLayer(1, true), nullptr);
    const auto twice = Stored(layered);
    TzCurveNode* target = Keep(Translation("Lcl Translation"));
    // The target starts with layer 3 while the bytes hold layer 1. A merge would give the chain 1,
    // 3; a replacement leaves layer 1 alone with nothing after it, as checked below.
    ASSERT_NE(target->CreateLayer(3, true), nullptr);
    {
        StoredReader reader(twice);
        ASSERT_TRUE(reader->FindField("Channel"));
        ASSERT_TRUE(target->Retrieve(&reader.File(), false, false, true));
    }
    ASSERT_NE(target->GetLayerChannel(), nullptr);
    EXPECT_EQ(target->GetLayerChannel()->GetLayerId(), 1);
    EXPECT_EQ(target->GetLayerChannel()->GetLayerChannel(), nullptr);

    // Channels nested deeper than the stored form allows are skipped and reported.
    const int depth = 70;
    const auto deep = StoredBytes(true, [&](KrzFieldFile& file) {
        for (int d = 0; d < depth; ++d) {
            file.BeginWriteField("Channel");
            file.PutString("N");
            file.BeginWriteBlock();
        }
        // The blocks are closed in a second loop because each one must stay open while the deeper
        // ones are written inside it.
        for (int d = 0; d < depth; ++d) {
            file.EndWriteBlock();
            file.EndWriteField();
        }
    });
    TzCurveNode* nested = ReadNew(deep);
    ASSERT_NE(nested, nullptr);
    int levels = 0;
    // Every level has at most one channel, so following index 0 visits the whole tree.
    // GetChannel(0) gives null on a node without channels, which ends the walk.
    for (TzCurveNode* n = nested; n; n = n->GetChannel(0)) ++levels;
    EXPECT_LE(levels, TzCurveNode::MaxStoredDepth + 1);
    EXPECT_EQ(message, "Corrupted animation data.");

    // A layer child whose layer root has no channel of its name keeps its own identity.
    const auto stray = StoredBytes(true, [](KrzFieldFile& file) {
        file.BeginWriteField("Channel");
        file.PutString("Root");
        file.BeginWriteBlock();
        file.BeginWriteField("LayerChannel");
        file.PutString("Root");
        file.BeginWriteBlock();
        file.WriteIntField("LayerID", 1);
        file.BeginWriteField("Channel");
        // The base root has no channels at all, so there is no "Lonely" there whose identity this
        // layer channel could share. It must still arrive in the layer.
        file.PutString("Lonely");
        file.BeginWriteBlock();
        file.WriteIntField("LayerID", 1);
        file.EndWriteBlock();
        file.EndWriteField();
        file.EndWriteBlock();
        file.EndWriteField();
        file.EndWriteBlock();
        file.EndWriteField();
    });
    TzCurveNode* root = ReadNew(stray);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->GetLayerChannel(), nullptr);
    ASSERT_EQ(root->GetLayerChannel()->GetChannelCount(), 1);
    EXPECT_STREQ(root->GetLayerChannel()->GetChannel(0)->GetName(), "Lonely");
}

TEST_F(TzCurveNodeStoredForm, NodesForDataTypes)
{
    struct Case {
        const char* type;
        std::int32_t layerType;
        std::int32_t channels;
    };
    // The layer type follows the data type: 2 for the rotation, 3 for both scalings and 1 for the
    // rest, even for "Number", which has no channels. The channel count is independent of it, as
    // "Scaling" with 3 and "Matrix Scaling" with 16 show.
    const Case cases[] = {{"Lcl Rotation", 2, 3}, {"Scaling", 3, 3}, {"Matrix Scaling", 3, 16}, {"Number", 1, 0}, {"Vector4", 1, 4}, {"Matrix", 1, 16}};
    for (const Case& c : cases) {
        TzCurveNode* node = Keep(TzCurveNode::CreateForDataType(Trait(c.type), "P"));
        ASSERT_NE(node, nullptr) << c.type;
        EXPECT_EQ(node->GetLayerType(), c.layerType) << c.type;
        ASSERT_EQ(node->GetChannelCount(), c.channels) << c.type;
        // Only nodes with four or more channels have an index 3 to look at. That channel is named
        // with a single space and has no data type, unlike the "W" that a change of layer type
        // adds.
        if (c.channels >= 4) {
            EXPECT_STREQ(node->GetChannel(2)->GetName(), "Z");
            EXPECT_STREQ(node->GetChannel(3)->GetName(), " ");
            EXPECT_EQ(node->GetChannel(3)->GetDataType(), nullptr);
        }
    }
}
