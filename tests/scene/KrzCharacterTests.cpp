// Characters: declared settings, link properties and their tags, inputs, reset, copy and clone;
// the node table's groups; character poses; the settings version with its roll conversion and
// the older formats' parameter names.
#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzPose.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <utility>
#include <string>
#include <vector>

namespace krztest {
namespace {

using namespace krzsdk;

// Exercises a character from all sides: its properties, link slots, control set, inputs, version
// and clones, plus the static tables behind them. A test builds characters and nodes in the
// fixture's fresh scene, changes a binding from one side and reads it back from the others. Those
// sides are the property's source objects, the character's slot and the entries kept on the node,
// and they have to agree after each change. The roll tests add animation stacks and layers,
// because a version change rewrites curve keys as well as property values. The node table and
// legacy name tests mostly call static lookups and concentrate on bounds and untouched outputs.
class CharacterTest : public SceneTest {
protected:
    // The base step has to come first, because the scene is created from the manager the base
    // fixture provides.
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
    }
    // Creation answers an index, and a negative one becomes null here. Most tests dereference the
    // result directly, so a failed creation would crash them rather than report a failure.
    KrzCharacter* NewCharacter(const char* name = "character")
    {
        const int index = scene->CreateCharacter(name);
        return index >= 0 ? scene->GetCharacter(index) : nullptr;
    }
    // The node is hung under the root so that it belongs to the scene's tree. The scene clone test
    // depends on this, as it looks for the copied node with FindChild on the copy's root.
    KrzNode* NewNode(const char* name)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        return node;
    }
    // How often the node carries the entry.
    static int Entries(const KrzNode* node, const KrzCharacter* character, int kind, int index, int sub)
    {
        // An entry is told apart by character, kind, index and sub. As the tests use them, kind 0
        // is a character link, 1 a control-set link, 2 an effector and 3 an auxiliary effector.
        // For kind 3 the sub is one less than the auxiliary number: number 14 is entry 13, number
        // 3 is entry 2. Counting instead of answering yes or no makes a doubled entry fail the
        // comparison with 1.
        int count = 0;
        for (int i = 0; i < node->GetCharacterLinkCount(); ++i) {
            KrzCharacter* c = nullptr;
            int k = 0, n = 0, s = 0;
            node->GetCharacterLink(i, &c, &k, &n, &s);
            if (c == character && k == kind && n == index && s == sub) ++count;
        }
        return count;
    }
    KrzScene* scene = nullptr;
};

// Reads a setting as a double and reports a failed read under the setting's name. The check is an
// EXPECT because ASSERT macros need a function returning void. The start value -1 matches none of
// the values the callers expect, so a read that writes nothing also fails their comparison.
double Number(const KrzObject* object, const char* name)
{
    double value = -1.0;
    EXPECT_TRUE(object->FindProperty(name).Get(&value, KrzTypeCode::Number)) << name;
    return value;
}

// ---- Declared settings ------------------------------------------------------------------------

TEST_F(CharacterTest, NewCharacterHasTheTablesSettings)
{
    // The second character instances the first one's template page: both must read alike.
    for (KrzCharacter* character : {NewCharacter("first"), NewCharacter("second")}) {
        // Fatal, since everything below dereferences the pointer.
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(character->GetVersion(), 201650);
        EXPECT_FALSE(character->IsLegacyVersion());
        EXPECT_EQ(character->GetConstraintType(), KrzConstraintType::Character);
        EXPECT_STREQ(character->GetFileSubType(), "Character");
        EXPECT_STREQ(character->GetObjectTypePrefix().Text(), "Constraint::");
        EXPECT_EQ(character->GetInputType(), KrzCharacterInputType::NoInput);
        EXPECT_EQ(character->GetInputObject(), nullptr);
        EXPECT_NE(character->GetControlSet(), nullptr);
        KrzTextList words;
        character->GetTypeFlags(words);
        ASSERT_EQ(words.GetCount(), 1);
        EXPECT_STREQ(words.GetTextAt(0), "Character");
        // With a null output the call just answers whether the slot holds a link. A new character
        // has to say no for each node id, even though the link properties already exist.
        for (int id = 0; id < KrzCharacter::NodeIdCount; ++id) EXPECT_FALSE(character->GetCharacterLink(id, nullptr));

        const struct {
            const char* name;
            double value;
        } numbers[] = {
            {"ScaleCompensation", 100},  {"MassCenterCompensation", 80}, {"LeftLegRoll", 60},
            {"RightLegRoll", 60},        {"LeftUpLegRoll", 0},           {"LeftLegRollEx", 80},
            {"RightArmRollEx", 40},      {"LeafRightForeArmRoll5", 50},  {"ReachActorLeftAnkleRotation", 100},
            {"CtrlEnforceGravity", 60},  {"CtrlPullRightHand", 100},     {"CtrlResistRightElbow", 50},
            {"FootBackToAnkle", 4.5},    {"FootMiddleToAnkle", 13},      {"FootFrontToMiddle", 7},
            {"FootInToAnkle", 5},        {"FootOutToAnkle", 5},          {"HandContactSize", 100},
            {"LeftHandThumbTip", 0.5},   {"RightFootExtraFingerTip", 0.5}, {"QimVersion", 1},
            {"ExtraCollarRatio", 50},    {"RightArmMaxExtensionAngle", 180}, {"StretchStartArmsAndLegs", 90},
            {"StretchStopArmsAndLegs", 110}, {"SnSSpineFreedom", 10},    {"SnSNeckFreedom", 10},
            {"SnSReachHead", 0},
        };
        // Exact comparison is fine here: the expected values are whole numbers or halves, which a
        // double holds without rounding.
        for (const auto& row : numbers) EXPECT_EQ(Number(character, row.name), row.value) << row.name;

        // This setting is stored as an integer, so it is read with the Integer type code instead
        // of going through Number.
        std::int32_t iterations = 0;
        ASSERT_TRUE(character->FindProperty("PullIterationCount").Get(&iterations, KrzTypeCode::Integer));
        EXPECT_EQ(iterations, 10);
        // Component 1 is the Y part, the same numbering the legacy name "HipsTOffsetY" maps to.
        EXPECT_EQ(character->FindProperty("HipsTOffset").GetVector()[1], 0.0);

        // The value is an index into the items, so their order matters as much as their text.
        // ScaleCompensationMode 1 is "Auto" in a list that starts with "Off", while
        // DisplacementMemoryMode reaches "Auto" with 0.
        const struct {
            const char* name;
            std::int32_t value;
            std::vector<std::string> items;
        } enums[] = {
            {"Posture", 0, {"Biped", "Quadruped"}},
            {"ScaleCompensationMode", 1, {"Off", "Auto", "User"}},
            {"OrientationDampingMode", 1, {"Off", "Auto", "User"}},
            {"DisplacementMemoryMode", 0, {"Auto", "User"}},
            {"AnkleStabilizationDampingMode", 0, {"Off", "Auto", "User"}},
            {"AnkleStabilizationRecoveryTimeMode", 1, {"Off", "Auto", "User"}},
            {"RollExtractionMode", 0, {"Relative", "Absolute"}},
            {"FootFloorPivot", 0, {"Auto", "Ankle", "Toes"}},
            {"HandFloorPivot", 0, {"Auto", "Ankle", "Toes"}},
            {"HipsTranslationMode", 0, {"World Rigid", "Body Rigid"}},
            {"FootContactType", 0, {"Normal", "Ankle", "ToeBase", "Hoof"}},
            {"HandContactType", 0, {"Normal", "Wrist", "FingerBase", "Hoof"}},
            {"HandFingerContactMode", 1, {"Sticky", "Spread", "Sticky & Spread"}},
            {"ContactBehaviour", 0, {"Never Sync", "Sync On Key", "Always Sync"}},
        };
        for (const auto& row : enums) {
            const KrzProperty property = character->FindProperty(row.name);
            // Stops the test before the enum calls below run on an invalid property.
            ASSERT_TRUE(property.IsValid()) << row.name;
            EXPECT_EQ(property.GetEnum(), row.value) << row.name;
            // The items are collected into a vector so that one comparison covers count, order and
            // text together.
            std::vector<std::string> items;
            for (int i = 0; i < property.GetEnumCount(); ++i) items.emplace_back(property.GetEnumValue(i));
            EXPECT_EQ(items, row.items) << row.name;
        }

        for (const char* name : {"LeftUpLegRollMode", "RightForeArmRollExMode", "LeafLeftUpLegRoll1Mode",
                                 "FingerSolving", "Characterize"})
            EXPECT_TRUE(character->FindProperty(name).GetBool()) << name;
        for (const char* name : {"ForceActorSpace", "ApplyLimits", "MirrorMode", "SyncMode", "LockXForm"})
            EXPECT_FALSE(character->FindProperty(name).GetBool()) << name;

        // Flags: animatable values, plain modes, the hidden and the not-saved ones.
        const struct {
            // Each row gives the bits that must be on and the bits that must be off; bits in
            // neither mask are not checked. For "SyncMode", 0x21 and 0x42 mean that 0x1 and 0x20
            // are on while 0x2 and 0x40 are off. "LockXForm" has the last two the other way round:
            // 0x40 on, 0x20 off.
            const char* name;
            std::uint32_t set, clear;
        } flags[] = {
            {"LeftLegRoll", 0x3, 0x60},      {"LeftLegRollMode", 0x1, 0x62}, {"ScaleCompensationMode", 0x1, 0x2},
            {"FootBackToAnkle", 0x1, 0x2},   {"HipsTOffset", 0x3, 0},        {"SyncMode", 0x21, 0x42},
            {"LockXForm", 0x41, 0x22},       {"LockPick", 0x41, 0x22},       {"SourceObject", 0x1, 0x62},
            {"ShoulderCorrection", 0x3, 0},  {"QimVersion", 0x1, 0x2},
        };
        for (const auto& row : flags) {
            const KrzProperty property = character->FindProperty(row.name);
            EXPECT_EQ(property.GetFlags() & row.set, row.set) << row.name;
            EXPECT_EQ(property.GetFlags() & row.clear, 0u) << row.name;
        }
        // The base's three, the table's 320 and one link property per node id, each once.
        EXPECT_EQ(character->GetPropertyCount(), 3 + KrzCharacter::SettingCount + KrzCharacter::NodeIdCount);
    }
}

// ---- Link properties --------------------------------------------------------------------------

TEST_F(CharacterTest, LinkPropertiesBindAndClearTheirSlots)
{
    // The first character builds the class template; the second one inherits from it.
    KrzCharacter* first = NewCharacter("first");
    KrzCharacter* character = NewCharacter();
    // A link property's user tag is 1000 plus its node id. "LeftFootLink" with 1003 therefore
    // serves slot 3, and 1240 belongs to id 240. The tag is what leads from a changed property to
    // the slot, so name, tag and id have to stay in step.
    const struct {
        const char* name;
        int tag;
    } tags[] = {{"HipsLink", 1000}, {"LeftFootLink", 1003}, {"ReferenceLink", 1067}, {"LeafRightForeArmRoll5Link", 1240}};
    for (KrzCharacter* c : {first, character}) {
        for (const auto& row : tags) {
            const KrzProperty property = c->FindProperty(row.name);
            ASSERT_TRUE(property.IsValid()) << row.name;
            EXPECT_EQ(property.GetUserTag(), row.tag) << row.name;
            EXPECT_EQ(property.GetPropertyDataType(), KrzGetBuiltInDataType(KrzBuiltInDataType::Object)) << row.name;
        }
    }
    // The slot remembers its property before any node is bound, so a non-null slot pointer does
    // not mean that a link is present. GetCharacterLink is the call that answers that.
    EXPECT_EQ(character->GetCharacterLinkPtr(0)->linkProperty, character->FindProperty("HipsLink"));
    // 241 is one past the last node id, 240, and answers null instead of reading beyond the names.
    EXPECT_EQ(KrzCharacter::GetLinkPropertyName(241), nullptr);

    KrzNode* foot = NewNode("foot");
    KrzNode* spare = NewNode("spare");
    const KrzProperty leftFoot = character->FindProperty("LeftFootLink");
    ASSERT_TRUE(leftFoot.ConnectSourceObject(foot));
    // The connection was made on the second character. The first one, whose properties the second
    // inherits from, must neither bind the node nor gain a source.
    EXPECT_FALSE(first->GetCharacterLink(3, nullptr));
    EXPECT_EQ(first->FindProperty("LeftFootLink").GetSourceObjectCountAny(), 0);
    KrzCharacterLink link;
    ASSERT_TRUE(character->GetCharacterLink(3, &link));
    EXPECT_EQ(link.node, foot);
    // The binding is recorded on the node too, as kind 0 with the slot's index. The total of 1 on
    // the next line shows that nothing else was added with it.
    EXPECT_EQ(Entries(foot, character, 0, 3, 0), 1);
    EXPECT_EQ(foot->GetCharacterLinkCount(), 1);

    // A second node on the property takes the slot; the first one leaving does not clear it.
    ASSERT_TRUE(leftFoot.ConnectSourceObject(spare));
    // Both nodes are now sources of the property, but the slot holds one node and the latest wins.
    // The earlier node loses its entry at that moment, although it is still connected.
    EXPECT_EQ(character->GetCharacterLinkPtr(3)->node, spare);
    EXPECT_EQ(foot->GetCharacterLinkCount(), 0);
    // This succeeds because foot is still a source. The slot may be cleared just when the leaving
    // node is the one it holds; without that comparison, removing foot would unbind spare.
    ASSERT_TRUE(leftFoot.DisconnectSourceObject(foot));
    EXPECT_EQ(character->GetCharacterLinkPtr(3)->node, spare);
    ASSERT_TRUE(leftFoot.DisconnectSourceObject(spare));
    EXPECT_FALSE(character->GetCharacterLink(3, nullptr));
    EXPECT_EQ(spare->GetCharacterLinkCount(), 0);

    // Connected from the node's side as well; a source that is not a node binds nothing.
    ASSERT_TRUE(foot->GetRootProperty().ConnectDestinationProperty(character->FindProperty("HipsLink")));
    EXPECT_EQ(character->GetCharacterLinkPtr(0)->node, foot);
    // A constraint is an object the property may receive but not a node, so the slot for id 20,
    // the head, has to stay empty whatever the connection itself answers.
    KrzConstraint* notANode = KrzConstraint::Create(scene, "x");
    character->FindProperty("HeadLink").ConnectSourceObject(notANode);
    EXPECT_FALSE(character->GetCharacterLink(20, nullptr));

    // Set with the property step: the property follows the slot.
    KrzCharacterLink head;
    // The slot is filled directly this time, with an offset. Connecting the property would
    // normally bind the slot by itself, so the checks below make sure that this second path
    // neither resets offsetR nor adds a second entry to the node.
    head.node = spare;
    head.offsetR = KrzVector4(0, 90, 0, 1);
    ASSERT_TRUE(character->SetCharacterLink(20, head, true));
    const KrzProperty headLink = character->FindProperty("HeadLink");
    EXPECT_EQ(headLink.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzNode::ClassId)), 1);
    EXPECT_EQ(character->GetCharacterLinkPtr(20)->offsetR.y, 90.0);
    EXPECT_EQ(Entries(spare, character, 0, 20, 0), 1);
    // A template-only link is present, and leaves its property without sources.
    KrzCharacterLink templateOnly;
    // A link counts as present when it has a node or a template name. Replacing spare with a name
    // alone must therefore keep the slot readable while the property's source and the node's entry
    // both go.
    templateOnly.templateName = KrzString("TemplateHead");
    ASSERT_TRUE(character->SetCharacterLink(20, templateOnly, true));
    EXPECT_EQ(headLink.GetSourceObjectCountAny(), 0);
    ASSERT_TRUE(character->GetCharacterLink(20, &link));
    EXPECT_EQ(link.node, nullptr);
    EXPECT_STREQ(link.templateName.Text(), "TemplateHead");
    EXPECT_EQ(spare->GetCharacterLinkCount(), 0);
}

// ---- Inputs -----------------------------------------------------------------------------------

TEST_F(CharacterTest, PlugOrCharacterOnTheRootBecomesTheInput)
{
    KrzCharacter* character = NewCharacter();
    KrzControlSetPlug* plug = KrzControlSetPlug::Create(scene, "plug");
    KrzNode* hips = NewNode("hips");
    // The plug is filled before it is connected, because connecting is the moment its content is
    // taken over: type 2 and the hips node on property 0 are expected in the control set below.
    plug->ControlSetType.SetEnum(2);
    plug->GetNodeProperty(0).ConnectSourceObject(hips);

    ASSERT_TRUE(character->GetRootProperty().ConnectSourceObject(plug));
    EXPECT_EQ(character->GetInputType(), KrzCharacterInputType::ControlSetPlug);
    EXPECT_EQ(character->GetInputObject(), plug);
    EXPECT_EQ(character->FindProperty("ControlSet").GetSourceObjectAt(0), plug);
    // The plug's content went into the control set first.
    EXPECT_EQ(character->GetControlSet()->GetType(), 2);
    KrzControlSetLink link;
    ASSERT_TRUE(character->GetControlSet()->GetControlSetLink(0, &link));
    EXPECT_EQ(link.node, hips);
    // The same source a second time is refused.
    EXPECT_FALSE(character->GetRootProperty().ConnectSourceObject(plug));
    // Counted through a class filter, so other sources of the root property cannot disturb the
    // result.
    EXPECT_EQ(character->GetRootProperty().GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzControlSetPlug::ClassId)), 1);

    // Refused inputs change nothing.
    KrzCharacter* other = NewCharacter("other");
    KrzNode* stranger = NewNode("stranger");
    // Input type 1 stands for a character and 2 for a control-set plug. The five calls each break
    // that pairing: a character as a plug, a plug as a character, type 3, a plain node, and null.
    // The last one shows that passing null does not remove the current input.
    character->SetInput(2, other);
    character->SetInput(1, plug);
    character->SetInput(3, other);
    character->SetInput(1, stranger);
    character->SetInput(1, nullptr);
    EXPECT_EQ(character->GetInputObject(), plug);
    EXPECT_EQ(character->FindProperty("Character").GetSourceObjectCountAny(), 0);

    // Another character: "SourceObject" and "Character" change, "ControlSet" keeps its plug.
    character->SetInput(1, other);
    EXPECT_EQ(character->GetInputType(), KrzCharacterInputType::Character);
    EXPECT_EQ(character->FindProperty("Character").GetSourceObjectAt(0), other);
    // The count of 1 shows that the new input replaced the plug on "SourceObject" instead of
    // joining it.
    EXPECT_EQ(character->FindProperty("SourceObject").GetSourceObjectCountAny(), 1);
    EXPECT_EQ(character->FindProperty("ControlSet").GetSourceObjectAt(0), plug);

    // The same root connection that accepted a plug above accepts a character, and the input type
    // follows the class of the connected object.
    KrzCharacter* driven = NewCharacter("driven");
    ASSERT_TRUE(driven->GetRootProperty().ConnectSourceObject(other));
    EXPECT_EQ(driven->GetInputType(), KrzCharacterInputType::Character);
    EXPECT_EQ(driven->GetInputObject(), other);
    // Something else as "SourceObject" is no input.
    const KrzProperty sourceObject = driven->FindProperty("SourceObject");
    // The old source is removed first so that the plain node is the sole one. The input type then
    // has to fall back to NoInput, since it depends on what is connected and not on an earlier
    // choice.
    sourceObject.DisconnectAllSourceObjects();
    ASSERT_TRUE(sourceObject.ConnectSourceObject(stranger));
    EXPECT_EQ(driven->GetInputType(), KrzCharacterInputType::NoInput);
}

// ---- Reset, copy, clone -----------------------------------------------------------------------

TEST_F(CharacterTest, ResetEmptiesLinksAndNamesButKeepsSettings)
{
    KrzCharacter* character = NewCharacter("named");
    KrzNode* node = NewNode("node");
    // 12 differs from the default of 60, so the check after Reset can tell a kept value from one
    // that went back to its default.
    character->FindProperty("LeftLegRoll").SetDouble(12.0);
    ASSERT_TRUE(character->FindProperty("LeftFootLink").ConnectSourceObject(node));
    // Binds the node a second time, through the control set. The entry count of 0 after Reset
    // therefore covers both ways the character held it.
    character->GetControlSet()->SetEffector(3, KrzControlSetEffector{node, true, true, true, true, true});
    character->GetControlSet()->SetType(1);
    character->Reset();
    EXPECT_STREQ(character->GetName(), "");
    EXPECT_STREQ(character->GetInitialName(), "");
    EXPECT_FALSE(character->GetCharacterLink(3, nullptr));
    // The slot itself is still there but has forgotten its property, while the property goes on
    // existing on the character. Code that runs after Reset must not expect a slot to lead back to
    // its property.
    EXPECT_FALSE(character->GetCharacterLinkPtr(3)->linkProperty.IsValid());
    EXPECT_TRUE(character->FindProperty("LeftFootLink").IsValid());
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
    EXPECT_EQ(character->GetControlSet()->GetType(), 0);
    EXPECT_EQ(Number(character, "LeftLegRoll"), 12.0);

    // Destroyed first, a character leaves no entry behind on its nodes.
    KrzCharacter* second = NewCharacter("second");
    ASSERT_TRUE(second->FindProperty("HipsLink").ConnectSourceObject(node));
    // Auxiliary numbers are given from 1 here, so number 14 appears on the node as sub 13.
    second->GetControlSet()->SetEffectorAux(0, node, 14);
    EXPECT_EQ(Entries(node, second, 3, 0, 13), 1);
    // Destroying the character has to clear the node's link and auxiliary entries, because each
    // entry refers to the character and would otherwise point at a destroyed object.
    second->Destroy();
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
}

// Copy takes over settings, template names, offsets, control-set type and lock, but no node
// bindings. A slot that holds a name survives without its node; one that held nothing but a node
// is gone from the target.
TEST_F(CharacterTest, CopyCarriesNoNodes)
{
    KrzCharacter* source = NewCharacter("source");
    KrzCharacter* target = NewCharacter("target");
    KrzNode* hips = NewNode("hips");
    KrzNode* old = NewNode("old");
    KrzCharacterLink link;
    link.node = hips;
    // Node, name and offset are all set on one link, so the copy can be seen to drop the first and
    // keep the other two.
    link.templateName = KrzString("TplHips");
    link.offsetT = KrzVector4(1, 2, 3, 1);
    source->SetCharacterLink(0, link, true);
    source->FindProperty("LeftLegRoll").SetDouble(7.0);
    KrzControlSet& set = *source->GetControlSet();
    set.SetType(2);
    set.SetLockTransform(true);
    set.SetControlSetLink(4, KrzControlSetLink{hips, KrzString("Toe")});
    set.SetEffector(7, KrzControlSetEffector{hips, false, true, true, true, true});
    set.SetEffectorAux(7, hips, 2);
    // The target's own binding of that slot goes.
    target->FindProperty("HipsLink").ConnectSourceObject(old);
    target->GetControlSet()->SetEffector(7, KrzControlSetEffector{old, true, true, false, false, false});

    target->Copy(*source);
    KrzCharacterLink copied;
    ASSERT_TRUE(target->GetCharacterLink(0, &copied));
    EXPECT_EQ(copied.node, nullptr);
    EXPECT_STREQ(copied.templateName.Text(), "TplHips");
    EXPECT_EQ(copied.offsetT.y, 2.0);
    // The target's slot changed, so its property has to follow: leaving old connected would make
    // the property disagree with a slot that has no node.
    EXPECT_EQ(target->FindProperty("HipsLink").GetSourceObjectCountAny(), 0);
    // Zero covers two bindings, the character link on slot 0 and effector 7, both of which pointed
    // at old before the copy.
    EXPECT_EQ(old->GetCharacterLinkCount(), 0);
    EXPECT_EQ(Number(target, "LeftLegRoll"), 7.0);
    const KrzControlSet& copiedSet = *target->GetControlSet();
    EXPECT_EQ(copiedSet.GetType(), 2);
    EXPECT_TRUE(copiedSet.GetLockTransform());
    KrzControlSetLink csLink;
    ASSERT_TRUE(copiedSet.GetControlSetLink(4, &csLink));
    EXPECT_EQ(csLink.node, nullptr);
    EXPECT_STREQ(csLink.templateName.Text(), "Toe");
    // An effector has no template name to keep it present. With its node left out, effector 7
    // reads as empty, whereas control-set link 4 above is still there through "Toe".
    EXPECT_FALSE(copiedSet.GetEffector(7, nullptr));
    EXPECT_FALSE(copiedSet.GetEffectorAux(7, nullptr, 2));
    // The source keeps everything; another class copies nothing.
    EXPECT_EQ(Entries(hips, source, 0, 0, 0), 1);
    KrzConstraint* plain = KrzConstraint::Create(scene, "plain");
    // 1 is neither the default 60 nor the copied 7, so any transfer or reset by the next call
    // would show.
    target->FindProperty("LeftLegRoll").SetDouble(1.0);
    target->Copy(*plain);
    EXPECT_EQ(Number(target, "LeftLegRoll"), 1.0);
}

// Without a map, Clone makes copies of the nodes the control set refers to and binds the new
// character to them. Hips is reached by a link, an effector and an auxiliary effector, yet all
// three have to end at one copy.
TEST_F(CharacterTest, CloneWithoutMapClonesEachBoundNodeOnce)
{
    KrzCharacter* character = NewCharacter();
    KrzNode* hips = NewNode("hips");
    KrzNode* hand = NewNode("hand");
    KrzControlSet& set = *character->GetControlSet();
    set.SetControlSetLink(0, KrzControlSetLink{hips, KrzString("Hips")});
    set.SetEffector(0, KrzControlSetEffector{hips, true, true, false, true, false});
    set.SetEffectorAux(0, hips, 3);
    set.SetEffector(18, KrzControlSetEffector{hand, true, false, true, false, true});
    // The character reaches the node through its link as well: the node's copy must not come
    // back for the character.
    ASSERT_TRUE(character->FindProperty("HipsLink").ConnectSourceObject(hips));
    KrzScene* other = KrzScene::Create(manager, "other");
    // Taken after the second scene exists, so the difference further down counts what Clone made
    // and not the scene's own objects.
    const int objectsBefore = manager->GetObjectCount();
    KrzObject* cloned = character->Clone(0, other);
    ASSERT_NE(cloned, nullptr);
    ASSERT_TRUE(cloned->IsA(KrzCharacter::ClassId));
    auto* clone = static_cast<KrzCharacter*>(cloned);
    const KrzControlSet& cloneSet = *clone->GetControlSet();
    KrzControlSetLink link;
    ASSERT_TRUE(cloneSet.GetControlSetLink(0, &link));
    // Kept as the reference for the checks that follow: effector 0 and its auxiliary node have to
    // be this very object, not a second copy with the same name.
    KrzNode* hipsClone = link.node;
    ASSERT_NE(hipsClone, nullptr);
    EXPECT_NE(hipsClone, hips);
    EXPECT_STREQ(hipsClone->GetName(), "hips");
    EXPECT_STREQ(link.templateName.Text(), "Hips");
    KrzControlSetEffector effector;
    ASSERT_TRUE(cloneSet.GetEffector(0, &effector));
    EXPECT_EQ(effector.node, hipsClone);
    EXPECT_TRUE(effector.candidateTActive);
    EXPECT_FALSE(effector.rActive);
    KrzNode* aux = nullptr;
    ASSERT_TRUE(cloneSet.GetEffectorAux(0, &aux, 3));
    EXPECT_EQ(aux, hipsClone);
    ASSERT_TRUE(cloneSet.GetEffector(18, &effector));
    EXPECT_NE(effector.node, hand);
    EXPECT_STREQ(effector.node->GetName(), "hand");
    // The copied node has to name the new character, once for each kind. An entry carried over
    // from the original node would name the old character and give 0 here.
    EXPECT_EQ(Entries(hipsClone, clone, 1, 0, 0), 1);
    EXPECT_EQ(Entries(hipsClone, clone, 2, 0, 0), 1);
    EXPECT_EQ(Entries(hipsClone, clone, 3, 0, 2), 1);
    // The untouched effectors keep their defaults.
    KrzControlSetEffector defaults;
    // An effector without a node does not read as present, so its flags cannot be inspected
    // directly. Setting just the node reference, kind 2 and index 1, makes effector 1 readable and
    // leaves its flags at their defaults.
    ASSERT_TRUE(clone->SetNodeReference(2, 1, 0, hipsClone));
    ASSERT_TRUE(cloneSet.GetEffector(1, &defaults));
    EXPECT_TRUE(defaults.candidateRActive);
    // One clone of the character, of hips and of hand: nothing else was made.
    EXPECT_EQ(manager->GetObjectCount() - objectsBefore, 3);
    // The source's control set must still belong to the source, and its node must still carry the
    // source's entry.
    EXPECT_EQ(set.GetOwner(), character);
    EXPECT_EQ(Entries(hips, character, 1, 0, 0), 1);

    // With a map: a node it holds a clone of is taken, one it does not hold maps to none, and a
    // character it already cloned answers that clone.
    KrzCopySet map;
    // The map is told that hand is the finished copy of hips. Hand as an original is not recorded,
    // so link 0 comes out as hand while effector 18, which was bound to hand, ends up empty.
    KrzCopySetRecordFinished(map, hips, hand);
    KrzObject* mapped = character->Clone(0, other, &map);
    ASSERT_NE(mapped, nullptr);
    const KrzControlSet& mappedSet = *static_cast<KrzCharacter*>(mapped)->GetControlSet();
    ASSERT_TRUE(mappedSet.GetControlSetLink(0, &link));
    EXPECT_EQ(link.node, hand);
    EXPECT_FALSE(mappedSet.GetEffector(18, nullptr));
    // Recorded after the call above, because with this pair already in the map Clone would have
    // answered the existing clone instead of building the character under test.
    KrzCopySetRecordFinished(map, character, clone);
    EXPECT_EQ(character->Clone(0, other, &map), clone);
}

// Cloning the whole scene has to lead each binding to the copy's own nodes: character links with
// their offsets, control-set links, effectors, and the plug that serves as input.
TEST_F(CharacterTest, SceneCloneCarriesEveryBinding)
{
    KrzCharacter* character = NewCharacter();
    KrzNode* hips = NewNode("hips");
    KrzNode* foot = NewNode("foot");
    // Moves foot from the root to hips, so the copy has to resolve a node that is not directly
    // under the root.
    hips->AddChild(foot);
    KrzCharacterLink link;
    link.node = hips;
    link.offsetT = KrzVector4(0, 5, 0, 1);
    character->SetCharacterLink(0, link, true);
    // The same link object is reused with another node, so slot 3 gets the offset of slot 0 as
    // well.
    link.node = foot;
    character->SetCharacterLink(3, link, true);
    character->GetControlSet()->SetControlSetLink(3, KrzControlSetLink{foot, KrzString()});
    character->GetControlSet()->SetEffector(1, KrzControlSetEffector{foot, true, true, true, true, true});
    const int plugIndex = scene->CreateControlSetPlug("plug");
    KrzControlSetPlug* plug = scene->GetControlSetPlug(plugIndex);
    plug->GetNodeProperty(0).ConnectSourceObject(hips);
    character->SetInput(2, plug);

    KrzObject* cloned = scene->Clone(0);
    ASSERT_NE(cloned, nullptr);
    auto* copy = static_cast<KrzScene*>(cloned);
    ASSERT_EQ(copy->GetCharacterCount(), 1);
    KrzCharacter* clone = copy->GetCharacter(0);
    KrzNode* hipsClone = copy->GetRootNode()->FindChild("hips", false);
    ASSERT_NE(hipsClone, nullptr);
    KrzNode* footClone = hipsClone->FindChild("foot", false);
    ASSERT_NE(footClone, nullptr);
    // The lookup must give the copy's node. Were it the original, the comparisons below would
    // accept bindings that still point into the source scene.
    ASSERT_NE(hipsClone, hips);

    KrzCharacterLink read;
    ASSERT_TRUE(clone->GetCharacterLink(0, &read));
    EXPECT_EQ(read.node, hipsClone);
    EXPECT_EQ(read.offsetT.y, 5.0);
    ASSERT_TRUE(clone->GetCharacterLink(3, &read));
    EXPECT_EQ(read.node, footClone);
    EXPECT_EQ(Entries(footClone, clone, 0, 3, 0), 1);
    KrzControlSetLink csLink;
    ASSERT_TRUE(clone->GetControlSet()->GetControlSetLink(3, &csLink));
    EXPECT_EQ(csLink.node, footClone);
    KrzControlSetEffector effector;
    ASSERT_TRUE(clone->GetControlSet()->GetEffector(1, &effector));
    EXPECT_EQ(effector.node, footClone);
    KrzObject* input = clone->GetInputObject();
    ASSERT_NE(input, nullptr);
    // The input has to be the copied plug. One left pointing at the original would tie the new
    // scene to the old one.
    ASSERT_NE(input, plug);
    ASSERT_TRUE(input->IsA(KrzControlSetPlug::ClassId));
    EXPECT_EQ(clone->GetInputType(), KrzCharacterInputType::ControlSetPlug);
    EXPECT_EQ(static_cast<KrzControlSetPlug*>(input)->GetNodeProperty(0).GetSourceObjectAt(0), hipsClone);
    // The originals are as they were.
    EXPECT_EQ(character->GetCharacterLinkPtr(3)->node, foot);
    // Three entries: character link 3, control-set link 3 and effector 1. Entries for the cloned
    // character on this node would raise the count.
    EXPECT_EQ(foot->GetCharacterLinkCount(), 3);
}

// A failed allocation must be reported as false and leave slot, property and node entry all
// unchanged, so that no side claims a binding the others do not have.
TEST_F(CharacterTest, SlotsThatCannotBeStoredLeaveEverythingAsItWas)
{
    KrzCharacter* character = NewCharacter();
    KrzNode* node = NewNode("node");
    KrzCharacterLink link;
    link.node = node;
    {
        KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
        // Allocations fail from the first one on until StopFailing. The character, node and link
        // are made beforehand, so the calls under test are the ones that meet the failure.
        KrzTestAllocHooks::FailFrom(0);
        EXPECT_FALSE(character->SetCharacterLink(3, link, true));
        // No slot could be stored, so the pointer is null here. Callers of GetCharacterLinkPtr
        // have to expect that, even though other tests use it directly on slots known to exist.
        EXPECT_EQ(character->GetCharacterLinkPtr(3), nullptr);
        EXPECT_FALSE(character->SetNodeReference(0, 3, 0, node));
        KrzControlSet& set = *character->GetControlSet();
        EXPECT_FALSE(set.SetControlSetLink(4, KrzControlSetLink{node, KrzString()}));
        EXPECT_FALSE(set.SetEffectorAux(2, node, 1));
        // Clearing what was never stored needs no memory.
        EXPECT_TRUE(set.SetControlSetLink(4, KrzControlSetLink{}));
        EXPECT_TRUE(set.SetEffectorAux(2, nullptr, 1));
        KrzTestAllocHooks::StopFailing();
    }
    // A nonzero count would mean that the node's entry was written before the slot was secured and
    // not taken back.
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
    EXPECT_FALSE(character->GetCharacterLink(3, nullptr));
    EXPECT_FALSE(character->GetControlSet()->GetControlSetLink(4, nullptr));
    EXPECT_EQ(character->FindProperty("LeftFootLink").GetSourceObjectCountAny(), 0);
    // With memory the same calls go through.
    EXPECT_TRUE(character->SetCharacterLink(3, link, true));
    EXPECT_TRUE(character->GetControlSet()->SetEffectorAux(2, node, 1));
    // One character link and one auxiliary effector; nothing from the failed attempts turns up
    // late.
    EXPECT_EQ(node->GetCharacterLinkCount(), 2);
}

// ---- Node table -------------------------------------------------------------------------------

TEST(KrzCharacterNodeTable, EveryElementIsFoundByItsIdAndNameAndIndicesAreChecked)
{
    // Goes from position to id and back again. The way back also proves that ids and names are
    // unique: if two elements shared one, the lookup could return just one position or id, and the
    // other element would fail its comparison.
    for (int g = 0; g < KrzCharacter::GroupCount; ++g) {
        for (int i = 0; i < KrzCharacter::GetGroupCount(g); ++i) {
            const int id = KrzCharacter::GetGroupNodeId(g, i);
            int group = -1, index = -1;
            ASSERT_TRUE(KrzCharacter::FindGroupNodeById(id, group, index)) << id;
            EXPECT_EQ(group, g) << id;
            EXPECT_EQ(index, i) << id;
            const char* name = nullptr;
            ASSERT_TRUE(KrzCharacter::GetNodeNameById(id, name));
            EXPECT_STREQ(name, KrzCharacter::GetGroupNodeName(g, i));
            int version = 0;
            ASSERT_TRUE(KrzCharacter::GetNodeVersionById(id, version));
            EXPECT_EQ(version, KrzCharacter::GetGroupNodeVersion(g, i));
            int byName = -1;
            ASSERT_TRUE(KrzCharacter::GetNodeIdByName(name, byName));
            EXPECT_EQ(byName, id);
        }
    }
    // Indices from files: out of range answers -1, null or 0.
    const std::pair<int, int> outside[] = {{-1, 0}, {13, 0}, {0, 15}, {4, 1}, {0, -1}, {1 << 30, 0}};
    // The pairs break the limits one at a time, with negative, slightly too large and very large
    // values. The index limit belongs to the group: 1 is already outside for group 4. The large
    // group also shows that the check has to come before any arithmetic on it.
    for (const auto& at : outside) {
        EXPECT_EQ(KrzCharacter::GetGroupNodeId(at.first, at.second), -1);
        EXPECT_EQ(KrzCharacter::GetGroupNodeName(at.first, at.second), nullptr);
        EXPECT_EQ(KrzCharacter::GetGroupNodeVersion(at.first, at.second), 0);
    }
    EXPECT_EQ(KrzCharacter::GetGroupCount(-1), 0);
    // The values are chosen so that a write by a failing lookup would show. Outputs are to be left
    // alone on failure, so callers may keep earlier values in them.
    int group = 7, index = 7, version = 7;
    const char* name = "untouched";
    for (int bad : {-1, 241, 1 << 30}) {
        EXPECT_FALSE(KrzCharacter::FindGroupNodeById(bad, group, index)) << bad;
        EXPECT_FALSE(KrzCharacter::GetNodeVersionById(bad, version)) << bad;
        EXPECT_FALSE(KrzCharacter::GetNodeNameById(bad, name)) << bad;
    }
    EXPECT_EQ(group, 7);
    EXPECT_EQ(version, 7);
    EXPECT_STREQ(name, "untouched");
    // A negative bound searches nothing.
    group = -1;
    // The group argument is also an input: it limits the search. With -1 nothing lies within the
    // limit, whichever way the flag is set, so names that exist are still not found.
    EXPECT_FALSE(KrzCharacter::FindGroupNodeByName("Hips", true, group, index));
    EXPECT_FALSE(KrzCharacter::FindGroupNodeByName("Reference", false, group, index));
}

// ---- Control-set plug tags --------------------------------------------------------------------

TEST_F(CharacterTest, PlugPropertiesWithTagsOutsideTheirRangesAreSkipped)
{
    KrzCharacter* character = NewCharacter();
    KrzControlSetPlug* plug = KrzControlSetPlug::Create(scene, "plug");
    KrzNode* node = NewNode("node");
    for (int tag : {999, 1241, -5}) {
        // The tag is changed before the node is connected, so the connection is already made under
        // the tag outside the range. The same two properties are used again with a new tag in each
        // pass.
        KrzProperty nodeProperty = plug->GetNodeProperty(0);
        nodeProperty.SetUserTag(tag);
        nodeProperty.ConnectSourceObject(node);
        KrzProperty effectorProperty = plug->GetEffectorProperty(0);
        // Node and effector tags have different upper ends. 1241 is just outside for nodes, while
        // 1044 is the value used as outside for effectors.
        effectorProperty.SetUserTag(tag == 1241 ? 1044 : tag);
        effectorProperty.ConnectSourceObject(node);
        character->GetControlSet()->FromPlug(*plug);
        EXPECT_EQ(node->GetCharacterLinkCount(), 0) << tag;
        character->GetControlSet()->ToPlug(*plug);
        // ToPlug has to empty such properties instead of leaving the node connected. The next pass
        // relies on it too, since it connects the same node again and a source that is already
        // there would be refused.
        EXPECT_EQ(nodeProperty.GetSourceObjectCountAny(), 0) << tag;
        EXPECT_EQ(effectorProperty.GetSourceObjectCountAny(), 0) << tag;
    }
    // A link property whose tag was moved outside 1000-1240 binds nothing.
    KrzProperty hipsLink = character->FindProperty("HipsLink");
    hipsLink.SetUserTag(1241);
    hipsLink.ConnectSourceObject(node);
    EXPECT_FALSE(character->GetCharacterLink(0, nullptr));
    EXPECT_EQ(node->GetCharacterLinkCount(), 0);
}

// ---- Character poses --------------------------------------------------------------------------

TEST_F(CharacterTest, PoseHoldsAPrivateSceneWithItsCharacter)
{
    const int index = scene->CreateCharacterPose("pose");
    ASSERT_GE(index, 0);
    KrzCharacterPose* pose = scene->GetCharacterPose(index);
    KrzScene* poseScene = pose->GetPoseScene();
    ASSERT_NE(poseScene, nullptr);
    ASSERT_EQ(poseScene->GetCharacterCount(), 1);
    KrzCharacter* character = pose->GetCharacter();
    ASSERT_EQ(character, poseScene->GetCharacter(0));
    EXPECT_STREQ(character->GetName(), "PoseCharacter");
    EXPECT_EQ(pose->GetRootNode(), poseScene->GetRootNode());
    KrzMatrix matrix;
    // Two different reasons for false: id 0 is valid but its slot is empty, while 241 is not a
    // node id. In both cases the caller gets no usable matrix.
    EXPECT_FALSE(pose->GetOffset(0, matrix));
    EXPECT_FALSE(pose->GetOffset(241, matrix));

    KrzCharacterLink link;
    link.offsetT = KrzVector4(1, 2, 3, 1);
    link.offsetR = KrzVector4(0, 90, 0, 1);
    link.offsetS = KrzVector4(1, 1, 1, 1);
    // The name makes the link present without a node, which is enough for GetOffset: it is built
    // from the link's translation, rotation and scaling alone.
    link.templateName = KrzString("Hips");
    character->SetCharacterLink(0, link, true);
    ASSERT_TRUE(pose->GetOffset(0, matrix));
    KrzMatrix expected;
    expected.SetTranslationRotationScaling(link.offsetT, link.offsetR, link.offsetS);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(matrix.Get(r, c), expected.Get(r, c), 1e-12) << r << c;
    // Without a node the positions are not known.
    KrzVector4 t, r, s;
    EXPECT_FALSE(pose->GetLocalPosition(0, t, r, s));
    EXPECT_FALSE(pose->GetGlobalPosition(0, matrix));

    // Created in the pose's private scene, not in the fixture's, because the character that will
    // bind it lives there.
    KrzNode* hips = KrzNode::Create(poseScene, "hips");
    poseScene->GetRootNode()->AddChild(hips);
    hips->LclTranslation.SetVector({4, 5, 6});
    ASSERT_TRUE(character->FindProperty("HipsLink").ConnectSourceObject(hips));
    ASSERT_TRUE(pose->GetLocalPosition(0, t, r, s));
    ExpectXYZ(t, 4, 5, 6);
    ExpectXYZ(s, 1, 1, 1);
    ASSERT_TRUE(pose->GetGlobalPosition(0, matrix));
    // The parent is the root, which has no transform of its own here, so the global z equals the
    // local 6.
    EXPECT_NEAR(matrix.GetTranslation().z, 6.0, 1e-12);

    // A clone brings a scene of its own, whose character binds that scene's nodes.
    KrzCopySet map;
    KrzObject* cloned = pose->Clone(0, scene, &map);
    ASSERT_NE(cloned, nullptr);
    auto* clone = static_cast<KrzCharacterPose*>(cloned);
    ASSERT_NE(clone->GetPoseScene(), nullptr);
    EXPECT_NE(clone->GetPoseScene(), poseScene);
    ASSERT_NE(clone->GetCharacter(), nullptr);
    EXPECT_NE(clone->GetCharacter(), character);
    EXPECT_STREQ(clone->GetCharacter()->GetName(), "PoseCharacter");
    ASSERT_TRUE(clone->GetLocalPosition(0, t, r, s));
    ExpectXYZ(t, 4, 5, 6);
    // The cloned character has to bind a node of its own scene. A node of the source pose's scene
    // would be left dangling once that pose is destroyed.
    EXPECT_EQ(clone->GetCharacter()->GetCharacterLinkPtr(0)->node->GetScene(), clone->GetPoseScene());
    KrzCopySetRecordFinished(map, pose, clone);
    EXPECT_EQ(pose->Clone(0, scene, &map), clone);

    // Reset: a cleared scene with a new character.
    pose->ResetPoseScene();
    // The scene object is kept and its contents are replaced. Pointers to the scene stay usable,
    // but the character and nodes read earlier do not, so the checks ask the pose for its
    // character again.
    EXPECT_EQ(pose->GetPoseScene(), poseScene);
    EXPECT_EQ(poseScene->GetCharacterCount(), 1);
    EXPECT_STREQ(pose->GetCharacter()->GetName(), "PoseCharacter");
    EXPECT_FALSE(pose->GetOffset(0, matrix));
    EXPECT_EQ(poseScene->GetRootNode()->GetChildCount(), 0);

    // Copy alone leaves no scene; the accessors then answer none.
    clone->Copy(*pose);
    // Copy takes away the scene the clone already had. Callers have to test these accessors for
    // null after a Copy.
    EXPECT_EQ(clone->GetPoseScene(), nullptr);
    EXPECT_EQ(clone->GetRootNode(), nullptr);
    EXPECT_EQ(clone->GetCharacter(), nullptr);
    EXPECT_FALSE(clone->GetOffset(0, matrix));
    // A pose of another mode of cloning has no scene either; destroying poses frees their scenes.
    KrzObject* reference = pose->Clone(1, scene);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(static_cast<KrzCharacterPose*>(reference)->GetPoseScene(), nullptr);
    pose->Destroy();
    clone->Destroy();
}

// ---- Settings version -------------------------------------------------------------------------

class RollConversionTest : public CharacterTest {
protected:
    // A curve with the keys on the property's channel 0 in the layer.
    static KrzAnimCurve* Keys(const KrzProperty& property, KrzAnimLayer* layer, std::initializer_list<float> values)
    {
        // Passing true creates the property's curve node in the layer when there is none yet. Null
        // is handed on to the caller, and the tests check it before they use the curve.
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        if (!curveNode) return nullptr;
        KrzAnimCurve* curve = curveNode->CreateCurve(0);
        if (!curve) return nullptr;
        std::int64_t time = 0;
        // Each key is appended at the current count and the time grows by 100 within the call, so
        // the keys lie at 100, 200 and so on, in ascending order.
        for (float value : values) curve->KeySet(curve->KeyGetCount(), KrzTimeValue(time += 100), value);
        return curve;
    }
    // Reads the key values alone, in key order; key times are not compared.
    static std::vector<float> Values(const KrzAnimCurve* curve)
    {
        std::vector<float> values;
        for (int k = 0; k < curve->KeyGetCount(); ++k) values.push_back(curve->KeyGetValue(k));
        return values;
    }
};

// Below version 460 a roll is stored as 100 minus today's value, and UpgradeVersion turns it
// round. The boundary is exact: 459 converts and 460 does not, and zero or a negative version
// counts as old.
TEST_F(RollConversionTest, VersionsBelow460HoldTheRollsInverted)
{
    const struct {
        std::int32_t version;
        bool converts;
    } cases[] = {{459, true}, {0, true}, {-3, true}, {460, false}, {201650, false}, {201651, false}};
    for (const auto& row : cases) {
        KrzCharacter* character = NewCharacter();
        // Setting the version just labels the character. Had it converted values as well, the
        // upgrade would turn them a second time and LeftLegRoll would be back at 60 instead of 40.
        character->SetVersion(row.version);
        EXPECT_EQ(character->IsLegacyVersion(), row.converts) << row.version;
        character->FindProperty("RightForeArmRoll").SetDouble(30.0);
        character->UpgradeVersion();
        // The version ends at 201650 even for 201651, which is newer and has nothing converted.
        EXPECT_EQ(character->GetVersion(), 201650) << row.version;
        EXPECT_EQ(Number(character, "LeftLegRoll"), row.converts ? 40.0 : 60.0) << row.version;
        EXPECT_EQ(Number(character, "RightLegRoll"), row.converts ? 40.0 : 60.0) << row.version;
        EXPECT_EQ(Number(character, "LeftForeArmRoll"), row.converts ? 100.0 : 0.0) << row.version;
        // Worked through: 30 becomes 100 - 30 = 70, and the untouched LeftLegRoll above goes from
        // its default 60 to 40.
        EXPECT_EQ(Number(character, "RightForeArmRoll"), row.converts ? 70.0 : 30.0) << row.version;
        // Not each roll setting is part of the conversion. An inverted LeftArmRoll would read 100
        // here.
        EXPECT_EQ(Number(character, "LeftArmRoll"), 0.0) << row.version;
        // A second upgrade changes nothing.
        character->UpgradeVersion();
        // Inverting twice gives back the first value, so the upgrade has to store the new version.
        // Otherwise this second call would turn 40 into 60 again.
        EXPECT_EQ(Number(character, "LeftLegRoll"), row.converts ? 40.0 : 60.0) << row.version;
    }
}

// The conversion also has to reach the animation of a roll, in the layers of the scene's own
// stacks. Each curve may be turned just once however many ways lead to it, because a second turn
// undoes the first.
TEST_F(RollConversionTest, CurvesOfTheScenesStacksConvertOnce)
{
    KrzCharacter* character = NewCharacter();
    const KrzProperty roll = character->FindProperty("LeftLegRoll");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurve* curve = Keys(roll, layer, {10, 100});
    ASSERT_NE(curve, nullptr);
    // A second stack shares the layer; a layer of another scene's stack is not this scene's.
    KrzAnimStack* sharing = KrzAnimStack::Create(scene, "Sharing");
    ASSERT_TRUE(sharing->GetRootProperty().ConnectSourceObject(layer));
    KrzScene* elsewhere = KrzScene::Create(manager, "elsewhere");
    KrzAnimLayer* outside = KrzAnimLayer::Create(KrzAnimStack::Create(elsewhere, "Other"), "Base");
    // The same property gets a curve in a layer of another scene, which the conversion must not
    // touch although the property leads to it.
    KrzAnimCurve* untouched = Keys(roll, outside, {10, 100});
    ASSERT_NE(untouched, nullptr);
    // Another property's curve stays as it is.
    KrzAnimCurve* other = Keys(character->FindProperty("LeftArmRoll"), layer, {10});
    ASSERT_NE(other, nullptr);

    // Goes from the current version to an old one, so the rolls are inverted here too. The
    // conversion is its own reverse, which lets one operation serve both directions.
    character->SetVersionAndConvert(0);
    EXPECT_EQ(character->GetVersion(), 0);
    EXPECT_TRUE(character->IsLegacyVersion());
    // 10 becomes 90 and 100 becomes 0. The layer hangs under two stacks; turning its curve once
    // per stack would show 10 and 100 again.
    EXPECT_EQ(Values(curve), (std::vector<float>{90, 0}));
    EXPECT_EQ(Values(untouched), (std::vector<float>{10, 100}));
    EXPECT_EQ(Values(other), (std::vector<float>{10}));
    EXPECT_EQ(Number(character, "LeftLegRoll"), 40.0);
    // The curve node keeps a channel value of its own beside the property's, and it has to be
    // converted with it. It is held as a float, hence the tolerance.
    EXPECT_NEAR(roll.GetCurveNode(layer)->GetChannelValue(0), 40.0f, 1e-6);

    // Back again: keys, values and the version.
    character->RestoreVersion();
    EXPECT_EQ(character->GetVersion(), 201650);
    EXPECT_EQ(Values(curve), (std::vector<float>{10, 100}));
    EXPECT_EQ(Number(character, "LeftLegRoll"), 60.0);
    EXPECT_NEAR(roll.GetCurveNode(layer)->GetChannelValue(0), 60.0f, 1e-6);

    // The same curve under the property's curve node of a second layer is still converted once.
    KrzAnimLayer* upper = KrzAnimLayer::Create(stack, "Upper");
    // A second curve node for the same property, joined to the same curve below. The curve now has
    // two owners, and the conversion has to recognise it when it meets it again.
    KrzAnimCurveNode* upperNode = roll.GetCurveNode(upper, true);
    ASSERT_NE(upperNode, nullptr);
    ASSERT_NE(upperNode, roll.GetCurveNode(layer));
    ASSERT_TRUE(upperNode->ConnectToChannel(curve, 0));
    // Called directly, this inverts the property and its curves without touching the version. The
    // property goes from 60 to 40 again.
    character->InvertRollProperty(roll);
    EXPECT_EQ(Values(curve), (std::vector<float>{90, 0}));
    // Skipping a curve that was already turned must not skip the node: the second curve node's own
    // channel value still changes from 60 to 40.
    EXPECT_NEAR(upperNode->GetChannelValue(0), 40.0f, 1e-6);

    // A character read from an older file: UpgradeVersion turns its rolls and their keys.
    character->SetVersion(300);
    character->UpgradeVersion();
    EXPECT_EQ(character->GetVersion(), 201650);
    EXPECT_EQ(Values(curve), (std::vector<float>{10, 100}));
    EXPECT_EQ(Number(character, "LeftLegRoll"), 60.0);
}

// InvertRollProperty handles each property by its type: numbers become 100 minus the value,
// booleans are negated and other types are left as they are.
TEST_F(RollConversionTest, BooleansNegateAndOddPropertiesAreLeftAlone)
{
    KrzCharacter* character = NewCharacter();
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    const KrzProperty mirror = character->FindProperty("MirrorMode");
    // The handle is const, so the flag is changed through a temporary one that refers to the same
    // property.
    ASSERT_TRUE(KrzProperty(mirror).ModifyFlag(0x2, true));
    KrzAnimCurve* curve = Keys(mirror, layer, {0, 1, 0.5f});
    ASSERT_NE(curve, nullptr);
    character->InvertRollProperty(mirror);
    EXPECT_TRUE(mirror.GetBool());
    // Key values of a boolean count as true when they are not zero. So 0.5 becomes 0, not 0.5 or
    // 99.5.
    EXPECT_EQ(Values(curve), (std::vector<float>{1, 0, 0}));

    // An invalid property, a vector, and a curve node without channels or keys: nothing breaks.
    character->InvertRollProperty(KrzProperty());
    const KrzProperty offset = character->FindProperty("HipsTOffset");
    KrzProperty(offset).SetVector({1, 2, 3});
    character->InvertRollProperty(offset);
    // A vector is no roll, so the first component stays 1 instead of becoming 99.
    EXPECT_EQ(offset.GetVector()[0], 1.0);
    const KrzProperty roll = character->FindProperty("RightLegRoll");
    // Connected by hand so that the property has a curve node in the layer but no channel for the
    // conversion to read.
    KrzAnimCurveNode* bare = KrzAnimCurveNode::Create(layer, "bare");
    ASSERT_NE(bare, nullptr);
    ASSERT_TRUE(roll.ConnectSourceObject(bare));
    ASSERT_NE(roll.GetCurveNode(layer), nullptr);
    character->InvertRollProperty(roll);
    // The property's own value is still converted, 100 - 60 = 40, even though its curve node has
    // nothing to offer.
    EXPECT_EQ(Number(character, "RightLegRoll"), 40.0);
    KrzAnimCurveNode* emptyKeys = character->FindProperty("LeftForeArmRoll").GetCurveNode(layer, true);
    ASSERT_NE(emptyKeys, nullptr);
    // The other empty case: the channel exists and has a curve, but the curve has no keys.
    ASSERT_NE(emptyKeys->CreateCurve(0), nullptr);
    character->InvertRollProperty(character->FindProperty("LeftForeArmRoll"));
    EXPECT_EQ(Number(character, "LeftForeArmRoll"), 100.0);
}

// ---- Legacy parameters ------------------------------------------------------------------------

TEST_F(CharacterTest, LegacyParametersNameTodaysProperties)
{
    // Valid rows are therefore 0 to 242. The test reads the last one and then the first beyond it.
    EXPECT_EQ(KrzCharacter::GetLegacyParameterCount(), 243);
    const char* value = "untouched";
    const char* mode = "untouched";
    const char* legacy = "untouched";
    int component = -1;
    ASSERT_TRUE(KrzCharacter::GetLegacyParameter(242, value, mode, component, legacy));
    EXPECT_STREQ(legacy, "RightArmFullRollExtraction");
    EXPECT_STREQ(value, "RightArmFullRollExtraction");
    // A null mode means that the old parameter sets a value and has no mode to go with it.
    EXPECT_EQ(mode, nullptr);
    for (int row : {-1, 243, 1 << 30}) {
        // Reset in each pass, so a write made for one row cannot hide behind the result of
        // another.
        value = mode = legacy = "untouched";
        component = -1;
        EXPECT_FALSE(KrzCharacter::GetLegacyParameter(row, value, mode, component, legacy)) << row;
        EXPECT_STREQ(value, "untouched");
        EXPECT_STREQ(legacy, "untouched");
        EXPECT_EQ(component, -1);
    }

    // One old name can stand for a value, a mode or both, so either pointer may be null. "Mirror"
    // has just a mode, while "FloorContact" gives the same property as both. The component picks a
    // part of a vector: "HipsTOffsetY" is component 1 of "HipsTOffset".
    const struct {
        const char* legacy;
        const char* value;
        const char* mode;
        int component;
    } cases[] = {
        {"HipsTOffsetY", "HipsTOffset", nullptr, 1},
        {"ChestTOffsetZ", "ChestTOffset", nullptr, 2},
        {"Mirror", nullptr, "MirrorMode", 0},
        {"ShoulderCorrection", "ShoulderCorrection", nullptr, 0},
        {"ReachActorLeftAnkleRotationRotation", "ReachActorLeftAnkleRotation", nullptr, 0},
        {"ScaleCompensation", "ScaleCompensation", "ScaleCompensationMode", 0},
        {"LeafRightArmRoll3", "LeafRightArmRoll3", "LeafRightArmRoll3Mode", 0},
        {"FloorContact", "FootFloorContact", "FootFloorContact", 0},
        {"Orientation", "OrientationDamping", "OrientationDampingMode", 0},
        {"PullIterationCount", "PullIterationCount", nullptr, 0},
    };
    for (const auto& row : cases) {
        value = mode = "untouched";
        component = -1;
        ASSERT_TRUE(KrzCharacter::FindLegacyParameter(row.legacy, value, mode, component)) << row.legacy;
        // A std::string must not be built from a null pointer, so null is turned into the word
        // "null" first. This also lets null and text be compared in one expression.
        EXPECT_EQ(value ? std::string(value) : "null", row.value ? std::string(row.value) : "null") << row.legacy;
        EXPECT_EQ(mode ? std::string(mode) : "null", row.mode ? std::string(row.mode) : "null") << row.legacy;
        EXPECT_EQ(component, row.component) << row.legacy;
    }
    // The second "ShoulderCorrection" row is reached by index only.
    ASSERT_TRUE(KrzCharacter::GetLegacyParameter(176, value, mode, component, legacy));
    EXPECT_STREQ(legacy, "ShoulderCorrection");
    EXPECT_STREQ(value, "RealisticShoulder");
    // Unknown names leave the outputs alone.
    for (const char* unknown : {"NoSuchParameter", "mirror", "", static_cast<const char*>(nullptr)}) {
        value = mode = "untouched";
        component = -1;
        // The match is case-sensitive, which is why "mirror" fails although "Mirror" exists. An
        // empty name and a null pointer are accepted as input and simply not found.
        EXPECT_FALSE(KrzCharacter::FindLegacyParameter(unknown, value, mode, component));
        EXPECT_STREQ(value, "untouched");
        EXPECT_STREQ(mode, "untouched");
        EXPECT_EQ(component, -1);
    }

    // Every property a row names is a setting of a new character.
    KrzCharacter* character = NewCharacter();
    // Ties the name table to the settings: renaming or removing a property without adjusting its
    // row fails here with the row number.
    for (int row = 0; row < KrzCharacter::GetLegacyParameterCount(); ++row) {
        ASSERT_TRUE(KrzCharacter::GetLegacyParameter(row, value, mode, component, legacy));
        if (value) {
            EXPECT_TRUE(character->FindProperty(value).IsValid()) << row << " " << value;
        }
        if (mode) {
            EXPECT_TRUE(character->FindProperty(mode).IsValid()) << row << " " << mode;
        }
        // A row with neither a value nor a mode would be found by name and then lead nowhere.
        EXPECT_TRUE(value || mode) << row;
    }
}

} // namespace
} // namespace krztest
