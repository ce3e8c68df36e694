// The character node table, the effector names and the control-set plug built from them.
#include "KrzSceneTestSupport.h"

#include "scene/deformation/KrzConstraints.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <set>
#include <string>

namespace krztest {
namespace {

using namespace krzsdk;

TEST(KrzCharacterNodeTable, GroupsCoverEveryIdOnce)
{
    // The expected group sizes add up to 240, the total checked after the loop.
    const int counts[KrzCharacter::GroupCount] = {15, 9, 9, 56, 1, 30, 30, 5, 12, 9, 30, 30, 4};
    std::set<int> ids;
    int total = 0;
    for (int g = 0; g < KrzCharacter::GroupCount; ++g) {
        EXPECT_EQ(KrzCharacter::GetGroupCount(g), counts[g]);
        for (int i = 0; i < KrzCharacter::GetGroupCount(g); ++i) {
            ids.insert(KrzCharacter::GetGroupNodeId(g, i));
            ++total;
        }
    }
    // An equal total and set size prove that no id occurs twice. The range 0 to 240 has 241
    // values, so with 67 absent every other id must be present.
    EXPECT_EQ(total, 240);
    EXPECT_EQ(ids.size(), 240u);
    EXPECT_EQ(ids.count(67), 0u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 240);

    // Ids do not follow the index order within a group: index 12 gives 93 and index 13 gives 92.
    // An id must be looked up, not computed from the group's first id.
    EXPECT_EQ(KrzCharacter::GetGroupNodeId(3, 12), 93);
    EXPECT_EQ(KrzCharacter::GetGroupNodeId(3, 13), 92);
    EXPECT_STREQ(KrzCharacter::GetGroupNodeName(0, 0), "Hips");
    EXPECT_STREQ(KrzCharacter::GetGroupNodeName(12, 3), "RightHandFloorContact");
    const struct {
        int group, index, version;
    } versions[] = {{1, 4, 4000}, {1, 5, 4500}, {3, 7, 4000}, {3, 8, 4600}, {3, 16, 2016500}, {9, 0, 4500}};
    for (const auto& row : versions) EXPECT_EQ(KrzCharacter::GetGroupNodeVersion(row.group, row.index), row.version);
    // Out of range: neutral answers, no reads outside the table.
    EXPECT_EQ(KrzCharacter::GetGroupCount(13), 0);
    EXPECT_EQ(KrzCharacter::GetGroupNodeId(0, 15), -1);
    EXPECT_EQ(KrzCharacter::GetGroupNodeName(-1, 0), nullptr);
}

TEST(KrzCharacterNodeTable, LookupsByNameAndId)
{
    // The start values differ from the expected 0 and 0, so the checks show that both outputs were
    // written.
    int group = 5;
    int index = -1;
    EXPECT_TRUE(KrzCharacter::FindGroupNodeByName("Hips", true, group, index));
    EXPECT_EQ(group, 0);
    EXPECT_EQ(index, 0);
    group = 3;
    index = -1;
    EXPECT_FALSE(KrzCharacter::FindGroupNodeByName("Neck1", true, group, index));
    EXPECT_EQ(group, 3);  // nothing written
    EXPECT_EQ(index, -1);
    // The same name is found only once the flag is false, so true makes the search narrower.
    // Matching is case-sensitive in either case, as "hips" shows.
    EXPECT_TRUE(KrzCharacter::FindGroupNodeByName("Neck1", false, group, index));
    EXPECT_EQ(group, 9);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(KrzCharacter::FindGroupNodeByName("hips", false, group, index));

    // Id 67 belongs to no group, yet the lookups by id and by name know it. Code that walks only
    // the groups will miss "Reference".
    EXPECT_FALSE(KrzCharacter::FindGroupNodeById(67, group, index));
    const char* name = nullptr;
    ASSERT_TRUE(KrzCharacter::GetNodeNameById(67, name));
    EXPECT_STREQ(name, "Reference");
    int version = 0;
    ASSERT_TRUE(KrzCharacter::GetNodeVersionById(67, version));
    EXPECT_EQ(version, 4000);
    int id = -1;
    ASSERT_TRUE(KrzCharacter::GetNodeIdByName("Reference", id));
    EXPECT_EQ(id, 67);
    ASSERT_TRUE(KrzCharacter::GetNodeIdByName("LeafRightForeArmRoll5", id));
    EXPECT_EQ(id, 240);
    EXPECT_FALSE(KrzCharacter::GetNodeNameById(241, name));
    EXPECT_FALSE(KrzCharacter::GetNodeNameById(-1, name));
    EXPECT_FALSE(KrzCharacter::GetNodeIdByName(nullptr, id));

    EXPECT_STREQ(KrzControlSet::GetEffectorName(0), "HipsEffector");
    EXPECT_STREQ(KrzControlSet::GetEffectorName(43), "RightFootExtraFingerEffector");
    EXPECT_EQ(KrzControlSet::GetEffectorName(44), nullptr);
    EXPECT_EQ(KrzControlSet::GetEffectorIdByName("HeadEffector"), 15);
    // The full name with its "Effector" suffix is required; a bare node name gives -1.
    EXPECT_EQ(KrzControlSet::GetEffectorIdByName("Head"), -1);
}

using ControlSetPlugTest = SceneTest;

TEST_F(ControlSetPlugTest, DefaultsAndOneReferencePerNodeAndEffector)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    const int index = scene->CreateControlSetPlug("plug");
    ASSERT_GE(index, 0);
    KrzControlSetPlug* plug = scene->GetControlSetPlug(index);
    ASSERT_NE(plug, nullptr);
    EXPECT_TRUE(plug->UseAxis.GetBool());
    EXPECT_EQ(plug->ControlSetType.GetEnum(), KrzControlSetPlug::KindNode);
    ASSERT_EQ(plug->ControlSetType.GetEnumCount(), 3);
    EXPECT_STREQ(plug->ControlSetType.GetEnumValue(1), "FK IK");
    EXPECT_STREQ(plug->ControlSetType.GetEnumValue(2), "IK Only");
    EXPECT_EQ(plug->Character.GetSourceObjectCountAny(), 0);
    KrzTextList words;
    plug->GetTypeFlags(words);
    ASSERT_EQ(words.GetCount(), 1);
    EXPECT_STREQ(words.GetTextAt(0), "ControlSetPlug");

    // There are 241 known ids, 240 in groups plus 67, but only 221 get a property. The other 20
    // are left out, including the names tested as absent below.
    ASSERT_EQ(plug->GetNodePropertyCount(), 221);
    ASSERT_EQ(plug->GetEffectorPropertyCount(), 44);
    const KrzProperty reference = plug->FindProperty("Reference");
    ASSERT_TRUE(reference.IsValid());
    EXPECT_EQ(reference.GetUserTag(), 1067);
    for (const char* absent : {"HipsTranslation", "LeftHandFloorContact", "RightHandFloorContact", "Props0",
                               "GameModeParentRightElbowRoll"}) {
        EXPECT_FALSE(plug->FindProperty(absent).IsValid()) << absent;
    }
    EXPECT_TRUE(plug->FindProperty("LeftFloorContact").IsValid());
    // Node properties in id order, tags id + 1000.
    int previous = 999;
    // Starting from 999 lets the first tag, 1000, pass the strict comparison. Strictly rising tags
    // rule out duplicates, and subtracting 1000 recovers the id whose name the property must
    // carry.
    for (int i = 0; i < plug->GetNodePropertyCount(); ++i) {
        const KrzProperty property = plug->GetNodeProperty(i);
        EXPECT_GT(property.GetUserTag(), previous);
        previous = property.GetUserTag();
        const char* name = nullptr;
        ASSERT_TRUE(KrzCharacter::GetNodeNameById(previous - 1000, name));
        EXPECT_STREQ(property.GetName().Text(), name);
    }
    EXPECT_EQ(previous, 1240);
    EXPECT_STREQ(plug->GetEffectorProperty(0).GetName().Text(), "HipsEffector");
    // Effector tags use the same base of 1000 as node tags, so "HipsEffector" and "Hips" share tag
    // 1000. A tag identifies a property only together with its kind.
    EXPECT_EQ(plug->GetEffectorProperty(0).GetUserTag(), 1000);
    EXPECT_STREQ(plug->GetEffectorProperty(43).GetName().Text(), "RightFootExtraFingerEffector");
    EXPECT_EQ(plug->GetEffectorProperty(43).GetUserTag(), 1043);
    EXPECT_FALSE(plug->GetEffectorProperty(44).IsValid());
    EXPECT_FALSE(plug->GetNodeProperty(-1).IsValid());

    // The properties take nodes like any reference property.
    KrzNode* hips = KrzNode::Create(scene, "Hips");
    ASSERT_TRUE(plug->FindProperty("Hips").ConnectSourceObject(hips));
    // Lookup by name and lookup by index reach the same property, so a node connected through one
    // is visible through the other.
    EXPECT_EQ(plug->GetNodeProperty(0).GetSourceObjectAt(0), hips);
}

} // namespace
} // namespace krztest
