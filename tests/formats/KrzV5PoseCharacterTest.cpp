// Version 5 records of characters and control sets, inline clusters, poses and character poses,
// the settings blocks, constraints and the header blocks' take list: files of the older layout
// written by the version 5 writer (models first, so that the reader knows them by name) and read
// back, hand-built blocks for the rules, and a failed summary append on a disk file.
#include "KrzV6FixtureSupport.h"

#include "KrzTestAllocHooks.h"
#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include <sys/resource.h>

using namespace krzsdk;

namespace {

// Shared ground for the tests below, which use two pairs of helpers. WriteLegacy puts the models
// in front of the records under test, and ReadLegacy reads the whole document before the records,
// so that names resolve to nodes. HandRecord wraps hand-made fields in a block "Rec", and
// ReadRecord enters that same block without a document read. Writers report to writeStatus and
// readers to status, so a failed read is not mixed up with a failed write.
class KrzV5PoseCharacterTest : public krztest::V6FileTest {
protected:
    // A null parent means the scene's root node. The order of the calls is the order of the
    // children, and so the order in which WriteModels writes the records.
    KrzNode* AddNode(KrzScene* scene, const char* name, KrzNode* parent = nullptr)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    // A file of the older layout: the scene's models, then what `body` writes at the top level.
    std::string WriteLegacy(const char* name, KrzScene* scene, const std::function<void(KrzFormatWriterV5&)>& body)
    {
        const std::string path = Path(name);
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        // The checks here are EXPECT and not ASSERT because the function returns a string, and a
        // fatal assertion can only stand in a function that returns void. After a failure the path
        // is still returned and the caller goes on.
        EXPECT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        // A fatal failure in WriteModels leaves that helper alone, so `body` still runs
        // afterwards. The models must come first: links, poses and effectors name their nodes by
        // text, and those names have to be known when the records are read.
        WriteModels(writer, scene->GetRootNode());
        body(writer);
        EXPECT_TRUE(writer.CloseFile()) << writeStatus.Message();
        return path;
    }
    void WriteModels(KrzFormatWriterV5& writer, KrzNode* parent)
    {
        // Walks the tree depth first, but the records lie flat: a model's block is closed before
        // the recursion starts, so a child's record follows its parent's and is not nested in it.
        // Hips with a child Spine1, then Ref, gives the order Hips, Spine1, Ref. The tree itself
        // has to come back from what WriteModelChildren writes.
        for (int i = 0; i < parent->GetChildCount(); ++i) {
            KrzNode* node = parent->GetChild(i);
            ASSERT_TRUE(writer.BeginModel(node));
            writer.WriteModelBody(node);
            writer.WriteModelChildren(node);
            writer.GetRecordFile()->EndWriteBlockAndField();
            WriteModels(writer, node);
        }
    }
    // Reads the file into the scene through the read frame (which makes the models known by
    // name), then runs `records` on the first section's block.
    void ReadLegacy(const std::string& path, KrzScene* scene, const std::function<void(KrzFormatReaderV5&)>& records)
    {
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        // ReadDocument has to come before `records`, since it fills the scene with the nodes that
        // the records refer to. A fatal failure here returns from the helper and not from the
        // test, so `records` is then not run and the caller's own checks on the scene decide.
        ASSERT_TRUE(reader.ReadDocument(scene)) << status.Message();
        KrzFieldFile* file = reader.GetFieldFile();
        // Guards the tests against a file that was taken for another layout, in which case the
        // records would be read by different rules and the expectations would say nothing about
        // the older one.
        ASSERT_TRUE(file->IsLegacyLayout());
        // The records read the first section where the read left it (open again otherwise).
        if (file->GetSectionIndex() == -1) {
            ASSERT_TRUE(file->ReadFirstSection());
        }
        // The document read may have moved past fields of this block. Going back to its start lets
        // `records` look for its fields from the beginning, whatever was consumed before.
        file->RewindBlock();
        records(reader);
        reader.CloseFile();
    }
    // Opens the file, enters the block "Rec" in the older layout and runs `read`.
    void ReadRecord(const std::string& path, const std::function<void(KrzFormatReaderV5&, KrzFieldFile&)>& read,
                    bool legacy = true)
    {
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        KrzFieldFile* file = reader.GetFieldFile();
        ASSERT_TRUE(file->ReadFirstSection());
        // No document read takes place here to settle the layout, so it is set by hand, after the
        // section is opened and before the block is entered. A caller passes false to have the
        // same fields read by the rules of the newer layout.
        file->SetLegacyLayout(legacy);
        // The block is entered only if the field was found, as the right side is not evaluated
        // after a false left side. The callback then starts inside "Rec" and sees its fields as
        // the current level.
        ASSERT_TRUE(file->FindField("Rec") && file->EnterFieldBlock());
        read(reader, *file);
        reader.CloseFile();
    }
    std::string HandRecord(const char* name, const std::function<void(KrzFieldFile&)>& body)
    {
        // The name "Rec" has to match the one that ReadRecord looks for. The block is closed here,
        // so `body` must leave closed whatever it opened itself.
        return HandFile(name, true, [&](KrzFieldFile& file) {
            file.BeginWriteField("Rec");
            file.BeginWriteBlock();
            body(file);
            file.EndWriteBlockAndField();
        });
    }
    // Looks in the scene that is passed in, so an expectation can compare node pointers within the
    // read scene. The search has to reach below the root's own children, as Spine1 sits under Hips
    // and B under A.
    static KrzNode* Child(KrzScene* scene, const char* name) { return scene->GetRootNode()->FindChild(name, true); }
};

// Writes a field with an optional value and a block, and closes both after `body`, so nested calls
// give nested blocks. A null value writes no value at all, while an empty string writes a value
// that is empty. The test of groups by position depends on that difference.
void Block(KrzFieldFile& file, const char* name, const char* value, const std::function<void()>& body)
{
    file.BeginWriteField(name);
    if (value != nullptr) file.PutString(value);
    file.BeginWriteBlock();
    body();
    file.EndWriteBlockAndField();
}

std::string FileBytes(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk, which a byte for byte comparison needs. A
    // file that cannot be opened gives an empty string and no error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- Characters ------------------------------------------------------------------------------------------

// Links find their nodes through "MODEL", the control set keeps its links, effectors and first
// auxiliary pivots, the "_Ctrl" plug and the character input come back, and the "Constraints"
// block counts the characters.
TEST_F(KrzV5PoseCharacterTest, CharactersTravelWithLinksControlSetsAndInputs)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* hips = AddNode(scene, "Hips");
    KrzNode* spine = AddNode(scene, "Spine1", hips);
    KrzNode* reference = AddNode(scene, "Ref");
    KrzNode* effectorNode = AddNode(scene, "Eff");
    KrzNode* pivot = AddNode(scene, "Pivot");
    // CreateCharacter hands back an index, which GetCharacter turns into the object. Hero is made
    // first and Rider second, and the read scene is expected to keep that order at 0 and 1.
    KrzCharacter* hero = scene->GetCharacter(scene->CreateCharacter("Hero"));
    KrzCharacter* rider = scene->GetCharacter(scene->CreateCharacter("Rider"));
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(rider, nullptr);
    KrzCharacterLink link;
    link.node = hips;
    link.templateName = KrzString("hipsTemplate");
    // The three components differ, so a mix-up of axes would show: the check after the read looks
    // at index 2 and expects 3.0. The scale offset is set apart from it, at 2.0.
    link.offsetT = KrzVector4(1.0, 2.0, 3.0, 0.0);
    link.offsetS = KrzVector4(2.0, 2.0, 2.0, 0.0);
    ASSERT_TRUE(hero->SetCharacterLink(0, link));
    KrzCharacterLink spineLink;
    spineLink.node = spine;
    // Slot 10 is the one that the file names "Spine1"; the test on groups reaches the same slot
    // through that name. Its node lies one level below Hips, so the link also depends on nested
    // models being known by name.
    ASSERT_TRUE(hero->SetCharacterLink(10, spineLink));
    KrzCharacterLink referenceLink;
    referenceLink.node = reference;
    ASSERT_TRUE(hero->SetCharacterLink(KrzCharacter::ReferenceNodeId, referenceLink));
    KrzControlSet* set = hero->GetControlSet();
    set->SetType(1);
    set->SetLockTransform(true);
    ASSERT_TRUE(set->SetControlSetLink(0, KrzControlSetLink{hips, KrzString("setHips")}));
    KrzControlSetEffector effector;
    effector.node = effectorNode;
    // The two flags get opposite values, so reading one in place of the other would fail one of
    // the two checks further down.
    effector.show = false;
    effector.tActive = true;
    ASSERT_TRUE(set->SetEffector(3, effector));
    // The last argument is the auxiliary channel. Channel 1 corresponds to the block
    // "EFFECTOR_AUX1" that the next test writes by hand, and the pivot is asked for again under
    // the same effector 3 and channel 1.
    ASSERT_TRUE(set->SetEffectorAux(3, pivot, 1));
    // One character drives another. After the read the input must be the Hero of the read scene,
    // so the reference has to be resolved between characters and not only between nodes.
    rider->SetInput(KrzCharacterInputTypes::Character, hero);
    KrzProperty iterations = hero->FindProperty("PullIterationCount");
    ASSERT_TRUE(iterations.IsValid());
    iterations.SetInt(7);

    const std::string path = WriteLegacy("characters5.krz", scene, [&](KrzFormatWriterV5& writer) {
        EXPECT_TRUE(writer.WriteCharacters(scene));
        EXPECT_TRUE(writer.WriteConstraintsSummary(scene));
    });

    {
        // A second look at the file, field by field, before the real read. It fixes what is on
        // disk, which a round trip alone would not do if the writer and the reader shared the same
        // mistake.
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        KrzFieldFile& file = *reader.GetFieldFile();
        ASSERT_TRUE(file.ReadFirstSection());
        // Unset nodes of version 4000 or earlier are written with default offsets, later ones not.
        ASSERT_TRUE(file.FindField("CHARACTER") && file.EnterFieldBlock());
        ASSERT_TRUE(file.FindField("AUXILIARY") && file.EnterFieldBlock());
        // The older layout writes entries for unset slots too, so the counts are higher than the
        // links set above: no auxiliary link was set, yet five entries stand in the block.
        EXPECT_EQ(file.CountFieldInstances("LINK"), 5);
        // Leaving the block and releasing its field go together, in this order, before a sibling
        // is looked for. Without them the search for "BASE" would start inside "AUXILIARY".
        file.LeaveFieldBlock();
        file.ReleaseField();
        ASSERT_TRUE(file.FindField("BASE") && file.EnterFieldBlock());
        EXPECT_EQ(file.CountFieldInstances("LINK"), 15);
        file.LeaveFieldBlock();
        file.ReleaseField();
        file.LeaveFieldBlock();
        file.ReleaseField();
        // By now both nested blocks and "CHARACTER" itself have been left, so the scan starts at
        // the top level of the section, where the "Constraints" summary was written. Its counts go
        // into the import settings checked below.
        EXPECT_TRUE(reader.ScanContentForOptions());
        reader.CloseFile();
    }
    // The two characters are counted as constraints although no constraint object was made. The
    // default of -1 tells a setting that was not written from one that was written as zero.
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Constraint_Count", -1), 2);
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Character_Count", -1), 2);

    KrzScene* read = KrzScene::Create(manager, "read");
    ReadLegacy(path, read, [&](KrzFormatReaderV5& reader) {
        // The frame may read the characters itself once it calls this step.
        if (read->GetCharacterCount() == 0) {
            EXPECT_TRUE(reader.ReadCharacters(read));
        }
    });
    ASSERT_EQ(read->GetCharacterCount(), 2);
    KrzCharacter* readHero = read->GetCharacter(0);
    KrzCharacter* readRider = read->GetCharacter(1);
    EXPECT_STREQ(readHero->GetName(), "Hero");
    EXPECT_EQ(readHero->FindProperty("PullIterationCount").GetInt(), 7);
    KrzCharacterLink back;
    ASSERT_TRUE(readHero->GetCharacterLink(0, &back));
    EXPECT_EQ(back.node, Child(read, "Hips"));
    EXPECT_STREQ(back.templateName.Text(), "hipsTemplate");
    EXPECT_EQ(back.offsetT[2], 3.0);
    EXPECT_EQ(back.offsetS[0], 2.0);
    ASSERT_TRUE(readHero->GetCharacterLink(10, &back));
    EXPECT_EQ(back.node, Child(read, "Spine1"));
    ASSERT_TRUE(readHero->GetCharacterLink(KrzCharacter::ReferenceNodeId, &back));
    EXPECT_EQ(back.node, Child(read, "Ref"));
    // A default-written slot binds nothing.
    EXPECT_FALSE(readHero->GetCharacterLink(1, &back));

    const KrzControlSet* readSet = readHero->GetControlSet();
    EXPECT_EQ(readSet->GetType(), 1);
    EXPECT_TRUE(readSet->GetLockTransform());
    KrzControlSetLink setLink;
    ASSERT_TRUE(readSet->GetControlSetLink(0, &setLink));
    EXPECT_EQ(setLink.node, Child(read, "Hips"));
    EXPECT_STREQ(setLink.templateName.Text(), "setHips");
    KrzControlSetEffector readEffector;
    ASSERT_TRUE(readSet->GetEffector(3, &readEffector));
    EXPECT_EQ(readEffector.node, Child(read, "Eff"));
    EXPECT_FALSE(readEffector.show);
    EXPECT_TRUE(readEffector.tActive);
    KrzNode* readPivot = nullptr;
    ASSERT_TRUE(readSet->GetEffectorAux(3, &readPivot, 1));
    EXPECT_EQ(readPivot, Child(read, "Pivot"));

    // There are two characters but one plug: only Hero was given a control set type other than the
    // initial one, together with links. The plug's name is the character's name followed by
    // "_Ctrl", so "Hero" gives "Hero_Ctrl".
    ASSERT_EQ(read->GetControlSetPlugCount(), 1);
    EXPECT_STREQ(read->GetControlSetPlug(0)->GetName(), "Hero_Ctrl");
    EXPECT_EQ(readRider->GetInputObject(), readHero);
}

// A re-read link replaces the former record whole, its node included; names and effectors
// whose models are unknown are skipped; a control-set link with a name alone is kept.
TEST_F(KrzV5PoseCharacterTest, LinksAndEffectorsNeedKnownModels)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    AddNode(scene, "Hips");
    AddNode(scene, "Other");
    const std::string path = WriteLegacy("rules5.krz", scene, [](KrzFormatWriterV5& writer) {
        KrzFieldFile& file = *writer.GetRecordFile();
        Block(file, "CHARACTER", nullptr, [&] {
            file.WriteStringField("CONSTRAINT", "Constraint::Hand");
            Block(file, "BASE", nullptr, [&] {
                // Two records for the same slot follow each other. The first binds Hips with an
                // offset of 5.0 and the second binds Other without any offset. The expected result
                // is Other with offset 0.0, since merging the two would leave the 5.0 behind.
                Block(file, "LINK", "Hips", [&] {
                    file.WriteStringField("MODEL", "Model::Hips");
                    file.WriteDoubleField("TOFFSETX", 5.0);
                });
                Block(file, "LINK", "Hips", [&] {
                    file.WriteStringField("MODEL", "Model::Other");
                    Block(file, "ROTATIONSPACE", nullptr, [&] {
                        // Only "MIN" is written. The maximum is then expected to be 1, 2, 3 as
                        // well, which the check reads as 3.0 at index 2.
                        const double minimum[3] = {1.0, 2.0, 3.0};
                        file.WriteDoublesField("MIN", minimum, 3);
                    });
                });
                // The slot name is known but the model is not. The record still leaves an entry in
                // slot 1, with a null node and the template name "leg", so callers have to expect
                // links without a node.
                Block(file, "LINK", "LeftUpLeg", [&] {
                    file.WriteStringField("MODEL", "Model::Nobody");
                    file.WriteStringField("NAME", "leg");
                });
            });
            Block(file, "WP_CONTROLSET", nullptr, [&] {
                file.WriteIntField("TYPE", 0);
                Block(file, "REFERENCE", nullptr, [&] { file.WriteStringField("NAME", "refName"); });
                // Each of the first two entries lacks one thing. "Bogus" is no effector name
                // although its model exists, and "LeftAnkleEffector" is a known name whose model
                // does not exist. Only "HipsEffector" has both, so slot 0 is filled and slot 1
                // stays empty.
                Block(file, "EFFECTOR", nullptr, [&] {
                    Block(file, "LINK", nullptr, [&] {
                        file.WriteStringField("NAME", "Bogus");
                        file.WriteStringField("MODEL", "Model::Hips");
                    });
                    Block(file, "LINK", nullptr, [&] {
                        file.WriteStringField("NAME", "LeftAnkleEffector");
                        file.WriteStringField("MODEL", "Model::Nobody");
                    });
                    Block(file, "LINK", nullptr, [&] {
                        file.WriteStringField("NAME", "HipsEffector");
                        file.WriteStringField("MODEL", "Model::Hips");
                        file.WriteIntField("RACTIVE", 1);
                    });
                });
                Block(file, "EFFECTOR_AUX1", nullptr, [&] {
                    Block(file, "LINK", nullptr, [&] {
                        file.WriteStringField("NAME", "HipsEffector");
                        file.WriteStringField("MODEL", "Model::Other");
                    });
                });
            });
        });
    });
    KrzScene* read = KrzScene::Create(manager, "read");
    ReadLegacy(path, read, [&](KrzFormatReaderV5& reader) {
        if (read->GetCharacterCount() == 0) {
            EXPECT_TRUE(reader.ReadCharacters(read));
        }
    });
    ASSERT_EQ(read->GetCharacterCount(), 1);
    KrzCharacter* character = read->GetCharacter(0);
    KrzNode* hips = Child(read, "Hips");
    KrzNode* other = Child(read, "Other");
    KrzCharacterLink link;
    ASSERT_TRUE(character->GetCharacterLink(0, &link));
    EXPECT_EQ(link.node, other);
    EXPECT_EQ(link.offsetT[0], 0.0);  // the second record starts anew
    ASSERT_TRUE(link.hasRotationSpace);
    EXPECT_EQ(link.rotationLimits.GetMax()[2], 3.0);  // a missing "MAX" repeats "MIN"
    // The first node was let go when its link was replaced (it keeps its effector's entry).
    for (int i = 0; i < hips->GetCharacterLinkCount(); ++i) {
        KrzCharacter* owner = nullptr;
        int linkType = -1;
        int nodeId = -1;
        int extra = -1;
        ASSERT_TRUE(hips->GetCharacterLink(i, &owner, &linkType, &nodeId, &extra));
        EXPECT_NE(linkType, 0) << nodeId;
    }
    ASSERT_TRUE(character->GetCharacterLink(1, &link));
    EXPECT_EQ(link.node, nullptr);
    EXPECT_STREQ(link.templateName.Text(), "leg");

    const KrzControlSet* set = character->GetControlSet();
    KrzControlSetLink setLink;
    ASSERT_TRUE(set->GetControlSetLink(KrzCharacter::ReferenceNodeId, &setLink));
    EXPECT_EQ(setLink.node, nullptr);
    EXPECT_STREQ(setLink.templateName.Text(), "refName");
    KrzControlSetEffector effector;
    EXPECT_FALSE(set->GetEffector(1, &effector));
    ASSERT_TRUE(set->GetEffector(0, &effector));
    EXPECT_EQ(effector.node, hips);
    EXPECT_TRUE(effector.rActive);
    KrzNode* pivot = nullptr;
    ASSERT_TRUE(set->GetEffectorAux(0, &pivot, 1));
    EXPECT_EQ(pivot, other);
    // The control set has type 0 here, and no plug is made even though it holds a reference name
    // and an effector. In the test before this one type 1 goes with one plug.
    EXPECT_EQ(read->GetControlSetPlugCount(), 0);
}

// A group block is read by name over the groups up to its own when its first "LINK" is named,
// else by position, where fields beyond the group's nodes are skipped.
TEST_F(KrzV5PoseCharacterTest, GroupsReadByNameOrPosition)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // The models have names that are no slot names, so a match can come only from the value of
    // "LINK" or from its position, and not by chance from the model's own name.
    for (const char* name : {"H", "S", "A"}) AddNode(scene, name);
    const std::string path = WriteLegacy("groups5.krz", scene, [](KrzFormatWriterV5& writer) {
        KrzFieldFile& file = *writer.GetRecordFile();
        Block(file, "CHARACTER", nullptr, [&] {
            Block(file, "SPINE", nullptr, [&] {
                // This first value decides how the whole block is read. "Hips" is a name, so the
                // entries are looked up by name, and slot 0 is found although the block is
                // "SPINE". "LeftHandThumb1" is named in the same way but belongs to a later group,
                // so slot 37 stays empty.
                Block(file, "LINK", "Hips", [&] { file.WriteStringField("MODEL", "Model::H"); });
                Block(file, "LINK", "Spine1", [&] { file.WriteStringField("MODEL", "Model::S"); });
                Block(file, "LINK", "LeftHandThumb1", [&] { file.WriteStringField("MODEL", "Model::A"); });
            });
            Block(file, "AUXILIARY", nullptr, [&] {
                for (int i = 0; i < 10; ++i) {
                    // The value is written but empty, so the entries count as unnamed and go by
                    // their position. The same node is bound in all of them, and the offset, which
                    // equals the running index, is what tells the slots apart.
                    Block(file, "LINK", "", [&] {
                        file.WriteStringField("MODEL", "Model::A");
                        file.WriteDoubleField("TOFFSETX", i);
                    });
                }
            });
        });
    });
    KrzScene* read = KrzScene::Create(manager, "read");
    ReadLegacy(path, read, [&](KrzFormatReaderV5& reader) {
        if (read->GetCharacterCount() == 0) {
            EXPECT_TRUE(reader.ReadCharacters(read));
        }
    });
    ASSERT_EQ(read->GetCharacterCount(), 1);
    KrzCharacter* character = read->GetCharacter(0);
    KrzCharacterLink link;
    ASSERT_TRUE(character->GetCharacterLink(0, &link));
    EXPECT_EQ(link.node, Child(read, "H"));
    ASSERT_TRUE(character->GetCharacterLink(10, &link));
    EXPECT_EQ(link.node, Child(read, "S"));
    // A node of a later group than the block's is not searched.
    EXPECT_FALSE(character->GetCharacterLink(37, &link));
    // By position: the nine nodes of the group, the tenth field skipped.
    for (int i = 0; i < KrzCharacter::GetGroupCount(1); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(character->GetCharacterLink(KrzCharacter::GetGroupNodeId(1, i), &link));
        EXPECT_EQ(link.offsetT[0], static_cast<double>(i));
    }
}

// --- Constraints ----------------------------------------------------------------------------------------

// Version 5 takes the rotation offset from a property with ".Offset R" anywhere in its name.
TEST_F(KrzV5PoseCharacterTest, OlderParentOffsetsTakeTheSuffixAnywhere)
{
    const std::string path = HandRecord("offset5.krz", [](KrzFieldFile& file) {
        file.WriteIntField("Version", 101);
        file.BeginWriteField("Offset");
        // Nine numbers make three triples for one source. The first triple, 1 2 3, is the
        // rotation, so its x is 1.0. The second, 4 5 6, is the translation, so its z is 6.0. The
        // third triple is not checked.
        for (int i = 1; i <= 9; ++i) file.PutDouble(i);
        file.EndWriteField();
    });
    // The first name ends with the suffix and the second has text after it. Both must receive the
    // same rotation. Each pass works on a scene of its own, so the properties of the first pass
    // cannot be found in the second.
    for (const char* name : {"src.Offset R", "src.Offset R extra"}) {
        SCOPED_TRACE(name);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzConstraintParent* constraint = KrzConstraintParent::Create(scene, "c");
        const KrzDataType vector = KrzGetBuiltInDataType(KrzBuiltInDataType::Vector);
        // The two properties exist before the read, as the values have to land in properties found
        // by their names. The translation keeps its plain name in both passes and so serves as a
        // control.
        KrzProperty rotation = KrzProperty::Create(constraint, vector, name);
        KrzProperty translation = KrzProperty::Create(constraint, vector, "src.Offset T");
        ReadRecord(path, [&](KrzFormatReaderV5& reader, KrzFieldFile&) { EXPECT_TRUE(reader.ReadConstraint(constraint)); });
        EXPECT_EQ(rotation.GetVector()[0], 1.0);
        EXPECT_EQ(translation.GetVector()[2], 6.0);
        scene->Destroy(true);
    }
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Constraint", false);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    // With the option off the call answers false, here on a reader that has not opened a file.
    // Callers must therefore not take false to mean that the record was damaged.
    EXPECT_FALSE(reader.ReadConstraint(KrzConstraintParent::Create(scene, "c")));
}

// --- Inline clusters -------------------------------------------------------------------------------------

TEST_F(KrzV5PoseCharacterTest, InlineClustersTravelByName)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* bone = AddNode(scene, "bone");
    KrzNode* model = AddNode(scene, "model");
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    ASSERT_GE(mesh->AttachDeformer(skin), 0);
    KrzCluster* linked = KrzCluster::Create(scene, "linked");
    linked->SetLink(bone);
    linked->SetAssociateModel(model);
    linked->SetLinkMode(KrzCluster::LinkTotalOne);
    // The count has to be set before the indices and weights are filled in, since the lines below
    // write through raw pointers into arrays of that size.
    ASSERT_TRUE(linked->SetControlPointCount(2));
    linked->GetControlPointIndices()[0] = 4;
    linked->GetControlPointIndices()[1] = 7;
    linked->GetControlPointWeights()[0] = 0.25;
    linked->GetControlPointWeights()[1] = 0.75;
    KrzMatrix transform;
    transform.SetTranslation(KrzVector4(1.0, 2.0, 3.0, 1.0));
    KrzMatrix linkMatrix;
    linkMatrix.SetTranslation(KrzVector4(10.0, 0.0, 0.0, 1.0));
    linked->SetTransformMatrix(transform);
    linked->SetTransformLinkMatrix(linkMatrix);
    KrzCluster* unlinked = KrzCluster::Create(scene, "unlinked");
    ASSERT_TRUE(skin->AddCluster(linked));
    ASSERT_TRUE(skin->AddCluster(unlinked));
    const std::string path = Path("links5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        KrzFieldFile& file = *writer.GetRecordFile();
        file.BeginWriteField("Rec");
        file.BeginWriteBlock();
        // A cluster without a link node is refused and the call returns false. The geometry-wide
        // write below still returns true with this cluster in the skin, so it skips it and does
        // not fail on it.
        EXPECT_FALSE(writer.WriteLinkCluster(unlinked));
        EXPECT_TRUE(writer.WriteGeometryLinkClusters(mesh));
        // Prefixed names, weights shorter than the indices, no link matrix.
        file.BeginWriteField("Link");
        file.PutString("Model::prefixed");
        file.BeginWriteBlock();
        file.BeginWriteField("Indexes");
        for (std::int32_t index : {1, 2, 3}) file.PutInt(index);
        file.EndWriteField();
        // One weight stands against three indices. The read must give each index a weight all the
        // same, which makes the list 0.5, 0.0, 0.0, so code that walks both arrays by the index
        // count stays within bounds.
        const double weights[1] = {0.5};
        file.WriteDoublesField("Weights", weights, 1);
        file.BeginWriteField("AssociateModel");
        file.PutString("Model::assoc");
        file.EndWriteField();
        file.BeginWriteField("Transform");
        file.PutDoubles(transform.Buffer(), 16);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        ASSERT_TRUE(writer.CloseFile()) << writeStatus.Message();
    }
    KrzMesh* read = KrzMesh::Create(scene, "read");
    ReadRecord(path, [&](KrzFormatReaderV5& reader, KrzFieldFile& file) {
        // Two fields are expected: one for the linked cluster and one made by hand. A third would
        // mean that the unlinked cluster had been written after all.
        EXPECT_EQ(file.CountFieldInstances("Link"), 2);
        EXPECT_TRUE(reader.ReadGeometryLinkClusters(read));
    });
    auto* readSkin = static_cast<KrzSkin*>(read->DeformerAt(0, KrzDeformer::TypeSkin));
    ASSERT_NE(readSkin, nullptr);
    ASSERT_EQ(readSkin->GetClusterCount(), 2);
    KrzCluster* first = readSkin->GetCluster(0);
    // The clusters come back with names and not with node pointers, so the link is still to be
    // resolved by whoever uses them. In the hand-made record the names carried a "Model::" prefix,
    // which must be gone after the read.
    EXPECT_STREQ(first->GetLinkName().Text(), "bone");
    EXPECT_STREQ(first->GetAssociateModelName().Text(), "model");
    EXPECT_EQ(first->GetLinkMode(), KrzCluster::LinkTotalOne);
    ASSERT_EQ(first->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(first->GetControlPointIndices()[1], 7);
    EXPECT_EQ(first->GetControlPointWeights()[1], 0.75);
    // The link matrix moves x by 10, but the transform must come back with x at 1 and not at 11 or
    // -9. Whatever the file stores for the pair, writing and reading have to cancel out.
    EXPECT_NEAR(first->GetTransformMatrix().GetTranslation()[0], 1.0, 1e-9);
    EXPECT_NEAR(first->GetTransformLinkMatrix().GetTranslation()[0], 10.0, 1e-9);
    KrzCluster* second = readSkin->GetCluster(1);
    EXPECT_STREQ(second->GetLinkName().Text(), "prefixed");
    EXPECT_STREQ(second->GetAssociateModelName().Text(), "assoc");
    ASSERT_EQ(second->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(second->GetControlPointWeights()[0], 0.5);
    EXPECT_EQ(second->GetControlPointWeights()[2], 0.0);
    EXPECT_NEAR(second->GetTransformMatrix().GetTranslation()[2], 3.0, 1e-9);

    // With the link option off the fields make nothing.
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Link", false);
    KrzMesh* off = KrzMesh::Create(scene, "off");
    // The call still returns true with the option off. Leaving out the clusters on request is no
    // failure, and no empty skin may be attached to the mesh either.
    ReadRecord(path, [&](KrzFormatReaderV5& reader, KrzFieldFile&) { EXPECT_TRUE(reader.ReadGeometryLinkClusters(off)); });
    EXPECT_EQ(off->DeformerAt(0, KrzDeformer::TypeSkin), nullptr);
}

// Skin and cluster objects of the 5.8 layout: "MultiLayer", the matrices multiplied back by the
// link, the parent transform marked set, weights beyond the indices not read.
TEST_F(KrzV5PoseCharacterTest, SkinAndClusterObjectsOfTheNewerLayout)
{
    const auto matrix = [](KrzFieldFile& file, const char* name, double x) {
        // The translation stands in the last row, so `x` is element 12 of the sixteen. All the
        // matrices here are pure shifts along x, which lets the products below be worked out by
        // adding.
        const double values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
        file.WriteDoublesField(name, values, 16);
    };
    const std::string path = HandFile("objects58.krz", true, [&](KrzFieldFile& file) {
        Block(file, "Skin", nullptr, [&] {
            file.WriteIntField("Version", 100);
            file.WriteIntField("MultiLayer", 1);
            // The field name has to be spelled like this, as it is the name under which the reader
            // is expected to find the accuracy of 25.0.
            file.WriteDoubleField("Link_DeformAcuracy", 25.0);
        });
        Block(file, "Cluster", nullptr, [&] {
            file.WriteIntField("Version", 100);
            file.WriteIntField("MultiLayer", 1);
            file.WriteStringField("Mode", "ADDITIVE");
            file.BeginWriteField("Indexes");
            file.PutInt(3);
            file.EndWriteField();
            // This is the reverse of the inline case: two weights for one index. The index count
            // rules, so 0.5 is kept and 0.9 is not read.
            const double weights[2] = {0.5, 0.9};
            file.WriteDoublesField("Weights", weights, 2);
            matrix(file, "Transform", 1.0);
            matrix(file, "TransformLink", 10.0);
            Block(file, "AssociateModel", nullptr, [&] { matrix(file, "Transform", 2.0); });
            matrix(file, "TransformParent", 7.0);
        });
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->ReadFirstSection());
    // The newer layout is chosen by hand, as in ReadRecord. It has to be set before the objects
    // are parsed because the two layouts are read by different rules.
    file->SetLegacyLayout(false);
    ASSERT_TRUE(file->FindField("Skin") && file->EnterFieldBlock());
    EXPECT_TRUE(reader.ParseSkin(skin));
    file->LeaveFieldBlock();
    file->ReleaseField();
    ASSERT_TRUE(file->FindField("Cluster") && file->EnterFieldBlock());
    EXPECT_TRUE(reader.ReadCluster(cluster));
    reader.CloseFile();
    EXPECT_TRUE(skin->GetMultiLayer());
    EXPECT_EQ(skin->GetDeformAccuracy(), 25.0);
    EXPECT_TRUE(cluster->GetMultiLayer());
    EXPECT_EQ(cluster->GetLinkMode(), KrzCluster::LinkAdditive);
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(cluster->GetControlPointWeights()[0], 0.5);
    // The file's transform of 1 is multiplied by the link's 10 and gives 11, and the associate
    // model's 2 gives 12 in the same way. The link matrix itself stays at 10, and the parent
    // transform is taken as it stands, at 7.
    EXPECT_NEAR(cluster->GetTransformMatrix().GetTranslation()[0], 11.0, 1e-9);
    EXPECT_NEAR(cluster->GetTransformLinkMatrix().GetTranslation()[0], 10.0, 1e-9);
    EXPECT_NEAR(cluster->GetTransformAssociateModelMatrix().GetTranslation()[0], 12.0, 1e-9);
    ASSERT_TRUE(cluster->IsTransformParentSet());
    EXPECT_NEAR(cluster->GetTransformParentMatrix().GetTranslation()[0], 7.0, 1e-9);
}

// --- Poses ------------------------------------------------------------------------------------------------

TEST_F(KrzV5PoseCharacterTest, PosesAndCharacterPosesTravelInTheSceneBlock)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* a = AddNode(scene, "A");
    KrzNode* b = AddNode(scene, "B", a);
    // The poses are created on the manager and join the scene only through AddPose. Their entries
    // refer to nodes of this scene, which WriteLegacy writes as models ahead of the pose records.
    KrzPose* bind = KrzPose::Create(manager, "bind");
    bind->SetPoseType(true);
    KrzMatrix moved;
    moved.SetTranslation(KrzVector4(1.0, 2.0, 3.0, 1.0));
    ASSERT_GE(bind->Add(a, KrzGeneralMatrix(moved)), 0);
    ASSERT_GE(bind->Add(b, KrzGeneralMatrix(KrzMatrix())), 0);
    ASSERT_TRUE(scene->AddPose(bind));
    KrzPose* rest = KrzPose::Create(manager, "rest");
    rest->SetPoseType(false);
    // The last argument marks the matrix as local. The bind pose leaves it out and is expected to
    // come back as not local, so both states of the flag are covered.
    ASSERT_GE(rest->Add(b, KrzGeneralMatrix(moved), true), 0);
    ASSERT_TRUE(scene->AddPose(rest));
    KrzCharacterPose* characterPose = scene->GetCharacterPose(scene->CreateCharacterPose("stance"));
    ASSERT_NE(characterPose, nullptr);
    // A character pose has a scene of its own. PoseBone is added there and not to the main scene,
    // so after the read it must be found under the pose scene's root.
    AddNode(characterPose->GetPoseScene(), "PoseBone");
    KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
    info->mTitle = KrzString("persisted");
    scene->SetDocumentInfo(info);
    // Both options are set to true beforehand so that a change left behind can be seen. Writing or
    // reading the nested pose scene switches options for a while, and the outer run must find them
    // as they were.
    settings->SetBoolProp("Export|AdvOptGrp|Krz|Material", true);
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Model", true);

    const std::string path = WriteLegacy("poses5.krz", scene, [&](KrzFormatWriterV5& writer) {
        EXPECT_TRUE(writer.WriteSceneGenericPersistence(scene));
    });
    // The pose scene's write puts back every option it turned off.
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Krz|Material", false));

    KrzScene* read = KrzScene::Create(manager, "read");
    ReadLegacy(path, read, [&](KrzFormatReaderV5& reader) {
        if (read->GetPoseCount() == 0) {
            EXPECT_TRUE(reader.ReadSceneGenericPersistence(read));
        }
    });
    // The counterpart on the read side of the check on the export option. The default is false, so
    // the check fails as well if the setting is no longer there.
    EXPECT_TRUE(settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Model", false));
    ASSERT_EQ(read->GetPoseCount(), 2);
    KrzPose* readBind = read->GetPose(0);
    KrzPose* readRest = read->GetPose(1);
    EXPECT_STREQ(readBind->GetName(), "bind");
    EXPECT_TRUE(readBind->IsBindPose());
    ASSERT_EQ(readBind->GetCount(), 2);
    EXPECT_EQ(readBind->GetNode(0), Child(read, "A"));
    EXPECT_NEAR(readBind->GetMatrix(0).ToAffine().GetTranslation()[1], 2.0, 1e-9);
    EXPECT_FALSE(readBind->IsLocalMatrix(0));
    EXPECT_FALSE(readRest->IsBindPose());
    ASSERT_EQ(readRest->GetCount(), 1);
    EXPECT_TRUE(readRest->IsLocalMatrix(0));
    ASSERT_EQ(read->GetCharacterPoseCount(), 1);
    KrzScene* poseScene = read->GetCharacterPose(0)->GetPoseScene();
    ASSERT_NE(poseScene, nullptr);
    EXPECT_NE(poseScene->GetRootNode()->FindChild("PoseBone", true), nullptr);
    ASSERT_NE(read->GetDocumentInfo(), nullptr);
    EXPECT_STREQ(read->GetDocumentInfo()->mTitle.Text(), "persisted");
}

// Counts bound the entries, a node listed twice keeps its first matrix, unknown nodes and pose
// types are dropped, a pose scene that cannot be read takes its character pose with it, and
// with the character option off character poses are skipped.
TEST_F(KrzV5PoseCharacterTest, PoseFieldsOfHandBuiltBlocks)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    AddNode(scene, "A");
    // Writes one entry of a pose. The matrix is a shift by `x`, which serves as a mark that shows
    // which of several entries for the same node was kept.
    const auto poseNode = [](KrzFieldFile& file, const char* node, double x) {
        Block(file, "PoseNode", nullptr, [&] {
            file.WriteStringField("Node", node);
            double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
            file.WriteDoublesField("Matrix", matrix, 16);
        });
    };
    const std::string path = WriteLegacy("handposes5.krz", scene, [&](KrzFormatWriterV5& writer) {
        KrzFieldFile& file = *writer.GetRecordFile();
        Block(file, "SceneGenericPersistence", nullptr, [&] {
            // The failing pose stands first on purpose, so the two poses after it show that the
            // reader goes on with the next record when a nested read has failed.
            Block(file, "Pose", "Pose::broken", [&] {
                file.WriteStringField("Type", "CharacterPose");
                // Two models naming each other as child: the nested read fails.
                Block(file, "PoseScene", nullptr, [&] {
                    Block(file, "Model", "Model::X", [&] { file.WriteStringField("Children", "Model::Y"); });
                    Block(file, "Model", "Model::Y", [&] { file.WriteStringField("Children", "Model::X"); });
                });
            });
            Block(file, "Pose", "Pose::bind", [&] {
                file.WriteStringField("Type", "BindPose");
                // The count claims the largest signed 32-bit number while three entries follow.
                // The reader has to stop at the entries that are there and must not rely on the
                // number for its loop or for memory.
                file.WriteIntField("NbPoseNodes", 2147483647);
                // Of the three entries one is left. A with 1.0 is kept, A with 2.0 is a repeat,
                // and Nobody is no known node, so the pose ends with a count of 1 and a shift of
                // 1.0.
                poseNode(file, "Model::A", 1.0);
                poseNode(file, "Model::A", 2.0);
                poseNode(file, "Model::Nobody", 3.0);
            });
            Block(file, "Pose", "Pose::odd", [&] { file.WriteStringField("Type", "Other"); });
        });
    });
    // Both passes expect no character pose, but for different reasons. With the option on the
    // record is read and its broken scene removes it again, and with the option off it is skipped.
    // The bind pose must come through in both.
    for (const bool characterOption : {true, false}) {
        SCOPED_TRACE(characterOption);
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Character", characterOption);
        KrzScene* read = KrzScene::Create(manager, "read");
        ReadLegacy(path, read, [&](KrzFormatReaderV5& reader) {
            if (read->GetPoseCount() == 0) {
                EXPECT_TRUE(reader.ReadSceneGenericPersistence(read));
            }
        });
        EXPECT_EQ(read->GetCharacterPoseCount(), 0);
        ASSERT_EQ(read->GetPoseCount(), 1);
        KrzPose* pose = read->GetPose(0);
        ASSERT_EQ(pose->GetCount(), 1);
        EXPECT_EQ(pose->GetNode(0), Child(read, "A"));
        EXPECT_NEAR(pose->GetMatrix(0).ToAffine().GetTranslation()[0], 1.0, 1e-9);
        read->Destroy(true);
        // The readers of both passes share the fixture's status. Without the reset, an error left
        // by the nested read of the first pass could be taken for one of the second.
        status.Clear();
    }
}

// --- Settings blocks ----------------------------------------------------------------------------------------

TEST_F(KrzV5PoseCharacterTest, SettingsOfTheOlderLayoutRoundTrip)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSceneLightSettings* light = scene->GetSceneLightSettings();
    light->SetFogEnable(true);
    light->SetFogEnd(3000.0);
    light->SetFogStart(2000.0);
    // One plane differs in its origin and is disabled, and the other has the default values. The
    // count of 2 shows that a default plane is written too, and index 0 shows that the order is
    // kept.
    KrzShadowPlane plane;
    plane.mOrigin = KrzVector4(0.0, 5.0, 0.0, 0.0);
    plane.mNormal = KrzVector4(0.0, 1.0, 0.0, 0.0);
    plane.mEnable = false;
    ASSERT_GE(light->AddShadowPlane(plane), 0);
    ASSERT_GE(light->AddShadowPlane(KrzShadowPlane()), 0);
    light->SetShadowIntensity(40.0);
    KrzGlobalSettings* global = scene->GetGlobalSettings();
    global->SetAmbientColor(KrzColor(0.5, 0.25, 0.125, 1.0));
    // The time mode is set through the older numeric code 2, so the same number can be checked
    // twice: raw in the file's "TimeMode" field, and again after the read by converting the mode
    // back to its code.
    global->SetTimeMode(KrzTimeModeFromLegacyCode(2));
    for (const char* name : {"first", "second"}) {
        KrzTimeMarker marker;
        marker.mName = KrzString(name);
        marker.mTime = KrzTimeValue(1000);
        marker.mLoop = true;
        global->AddTimeMarker(marker);
    }
    // Index 1 is the second marker, so it is set after both have been added. The markers share
    // time and loop flag and differ by name alone, which is what the read is checked by.
    global->SetCurrentTimeMarker(1);
    global->SetDefaultCamera("Producer Top");
    KrzSceneCameraSettings* cameras = scene->GetSceneCameraSettings();
    cameras->GetCameraProducerTop()->Position.SetVector({0.0, 777.0, 0.0});
    cameras->SetDefaultViewingMode(2);

    const std::string path = Path("settings5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        EXPECT_TRUE(writer.WriteSettingsBlocks(scene));
        ASSERT_TRUE(writer.CloseFile()) << writeStatus.Message();
    }
    // The producer cameras' nodes are hidden before they are written.
    EXPECT_FALSE(cameras->GetCameraProducerTop()->GetNode(0)->Show.GetBool());

    KrzScene* read = KrzScene::Create(manager, "read");
    // The read scene starts with another default camera in its global settings. If it still says
    // "Producer Front" at the end, the older layout has left that value alone; with no value set
    // beforehand this could not be told.
    read->GetGlobalSettings()->SetDefaultCamera("Producer Front");
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->ReadFirstSection());
    file->SetLegacyLayout(true);
    // This is what sets the two layouts apart on disk: the older one has its blocks at the top
    // level, while the test after this one puts them inside "Version5".
    EXPECT_EQ(file->CountFieldInstances("Version5"), 0);
    ASSERT_TRUE(file->FindField("Settings") && file->EnterFieldBlock());
    EXPECT_EQ(file->CountFieldInstances("Camera"), 7);
    EXPECT_EQ(file->CountFieldInstances("TimeLineStartTime"), 0);
    EXPECT_EQ(file->ReadIntField("TimeMode", -1), 2);
    // The settings block was opened only to look at raw fields. It must be left again before
    // ReadSettingsBlocks, which looks for the blocks from the top level.
    file->LeaveFieldBlock();
    file->ReleaseField();
    EXPECT_TRUE(reader.ReadSettingsBlocks(read));
    reader.CloseFile();

    const KrzSceneLightSettings* readLight = read->GetSceneLightSettings();
    EXPECT_TRUE(readLight->GetFogEnable());
    EXPECT_EQ(readLight->GetFogStart(), 2000.0);
    EXPECT_EQ(readLight->GetFogEnd(), 3000.0);
    ASSERT_EQ(readLight->GetShadowPlaneCount(), 2);
    EXPECT_EQ(read->GetSceneLightSettings()->GetShadowPlane(0)->mOrigin[1], 5.0);
    EXPECT_FALSE(read->GetSceneLightSettings()->GetShadowPlane(0)->mEnable);
    EXPECT_EQ(readLight->GetShadowIntensity(), 40.0);
    KrzGlobalSettings* readGlobal = read->GetGlobalSettings();
    EXPECT_EQ(readGlobal->GetAmbientColor()[1], 0.25);
    EXPECT_EQ(KrzGetLegacyTimeModeCode(readGlobal->GetTimeMode()), 2);
    ASSERT_EQ(readGlobal->GetTimeMarkerCount(), 2);
    EXPECT_STREQ(readGlobal->GetTimeMarker(1).mName.Text(), "second");
    EXPECT_EQ(readGlobal->GetCurrentTimeMarker(), 1);
    // The older layout's default camera goes to the camera settings alone.
    EXPECT_STREQ(read->GetSceneCameraSettings()->GetDefaultCamera(), "Producer Top");
    EXPECT_STREQ(readGlobal->GetDefaultCamera().Text(), "Producer Front");
    EXPECT_EQ(read->GetSceneCameraSettings()->GetDefaultViewingMode(), 2);
    EXPECT_EQ(read->GetSceneCameraSettings()->GetCameraProducerTop()->Position.GetVector()[1], 777.0);
}

// The 5.8 layout reads its settings inside "Version5" and keeps no timeline span from there.
TEST_F(KrzV5PoseCharacterTest, SettingsOfTheNewerLayoutComeFromVersion5)
{
    const std::string path = HandFile("settings58.krz", true, [](KrzFieldFile& file) {
        Block(file, "Version5", nullptr, [&] {
            Block(file, "ShadowPlanes", nullptr, [&] {
                file.WriteIntField("Count", 0);
                // The flag says 1 but the count says 0, and the light settings are expected to end
                // with shadows off. A stored flag without any plane does not switch them on.
                file.WriteIntField("UseShadow", 1);
            });
            Block(file, "Settings", nullptr, [&] {
                // The frame rate is text and holds zero, while the time mode holds 2. The mode
                // must come out as 2, so a zero rate does not win over it.
                file.WriteStringField("FrameRate", "0.0");
                file.WriteIntField("TimeMode", 2);
                file.WriteInt64Field("TimeLineStartTime", 5);
                file.WriteInt64Field("TimeLineStopTime", 99);
            });
            // The prefix is removed from the camera's name. Unlike in the older layout, the name
            // has to arrive in the global settings here.
            Block(file, "RendererSetting", nullptr, [&] { file.WriteStringField("DefaultCamera", "Model::Producer Top"); });
        });
    });
    KrzScene* read = KrzScene::Create(manager, "read");
    // The span is noted before the read because the expectation is that nothing changes. The
    // file's 5 and 99 would show up as a new start or stop if they were taken over.
    const KrzTimeRange before = read->GetGlobalSettings()->GetTimelineDefaultTimeRange();
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
    reader.GetFieldFile()->SetLegacyLayout(false);
    EXPECT_TRUE(reader.ReadSettingsBlocks(read));
    reader.CloseFile();
    KrzGlobalSettings* global = read->GetGlobalSettings();
    EXPECT_EQ(KrzGetLegacyTimeModeCode(global->GetTimeMode()), 2);
    EXPECT_EQ(global->GetTimelineDefaultTimeRange().start.Get(), before.start.Get());
    EXPECT_EQ(global->GetTimelineDefaultTimeRange().stop.Get(), before.stop.Get());
    EXPECT_STREQ(global->GetDefaultCamera().Text(), "Producer Top");
    EXPECT_FALSE(read->GetSceneLightSettings()->GetUseShadow());
}

// --- Switcher block ---------------------------------------------------------------------------------------

// The block names the scene's cameras with their prefix; a scene without cameras gets none, even
// with a switcher.
TEST_F(KrzV5PoseCharacterTest, SwitcherBlockNamesTheSceneCameras)
{
    // Makes a switcher with a node to hold it and registers it with the scene's camera settings.
    // The node is not added below the root. The read scene needs a switcher as well, since the
    // names are checked on that object after the read.
    const auto makeSwitcher = [](KrzScene* scene) {
        KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
        KrzNode* holder = KrzNode::Create(scene, "Camera Switcher");
        holder->SetNodeAttribute(switcher);
        scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
        return switcher;
    };
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzScene* bare = KrzScene::Create(manager, "bare");
    makeSwitcher(bare);
    // The nodes are called FirstNode and SecondNode and the cameras First and Second. The expected
    // names are those of the cameras, so a block that listed node names would fail the test.
    for (const char* name : {"First", "Second"}) AddNode(scene, (std::string(name) + "Node").c_str())->SetNodeAttribute(KrzCamera::Create(scene, name));
    makeSwitcher(scene)->WriteCameraIndex(2);
    const std::string path = Path("switcher5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        KrzFieldFile& file = *writer.GetRecordFile();
        // The scene without cameras is written into a block of its own, so its count of zero can
        // be checked apart from the real switcher block at the top level. The call returns true
        // even though it writes nothing.
        Block(file, "Bare", nullptr, [&] { EXPECT_TRUE(writer.WriteSwitcherBlock(bare)); });
        EXPECT_TRUE(writer.WriteSwitcherBlock(scene));
        ASSERT_TRUE(writer.CloseFile()) << writeStatus.Message();
    }
    KrzScene* read = KrzScene::Create(manager, "read");
    KrzCameraSwitcher* readSwitcher = makeSwitcher(read);
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->ReadFirstSection());
    file->SetLegacyLayout(true);
    ASSERT_TRUE(file->FindField("Bare") && file->EnterFieldBlock());
    EXPECT_EQ(file->CountFieldInstances("Switcher"), 0);
    file->LeaveFieldBlock();
    file->ReleaseField();
    EXPECT_TRUE(reader.ReadSwitcherBlock(read));
    reader.CloseFile();
    ASSERT_EQ(readSwitcher->CameraNameCount(), 2);
    EXPECT_STREQ(readSwitcher->CameraNameAt(0), "First");
    EXPECT_STREQ(readSwitcher->CameraNameAt(1), "Second");
}

// --- Header blocks ---------------------------------------------------------------------------------------

// The summary carries the selected takes (never "Default") with the scene thumbnail; the reader's
// take list is what its own appended summary lists again.
TEST_F(KrzV5PoseCharacterTest, SummaryTakeListAndThumbnail)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "");
    thumbnail->SetSize(KrzThumbnail::e64x64);
    // The buffer's length is asked for after SetSize, as the number of bytes follows from the
    // chosen size. All bytes have the same value, so checking any one of them, here index 5, is
    // enough to see that the image arrived.
    std::string pixels(static_cast<std::size_t>(thumbnail->GetSizeInBytes()), '\x2a');
    ASSERT_TRUE(thumbnail->SetThumbnailImage(reinterpret_cast<const std::uint8_t*>(pixels.data())));
    ASSERT_TRUE(info->SetSceneThumbnail(thumbnail));
    scene->SetDocumentInfo(info);
    for (const char* name : {"Default", "Walk", "Hidden"}) {
        KrzAnimStack::Create(scene, name);
        KrzTakeInfo take;
        take.name = KrzString(name);
        take.description = KrzString("about ") + name;
        // Default and Walk are selected and Hidden is not. The summary must list Walk alone:
        // Hidden is missing because it is not selected, and Default is left out although it is.
        take.selected = std::strcmp(name, "Hidden") == 0 ? 0 : 1;
        ASSERT_TRUE(scene->SetTakeInfo(take));
    }
    const std::string path = Path("takes5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        // The first section gets a take of another name than those in the scene. The name in the
        // reader's list therefore tells whether it came from this section or from the summary.
        writer.GetFieldFile()->BeginWriteField("Takes");
        writer.GetFieldFile()->BeginWriteBlock();
        writer.GetFieldFile()->BeginWriteField("Take");
        writer.GetFieldFile()->PutString("Scanned");
        writer.GetFieldFile()->BeginWriteBlock();
        writer.GetFieldFile()->EndWriteBlockAndField();
        writer.GetFieldFile()->EndWriteBlockAndField();
        // The first section has to be ended before the summary is written, because the summary is
        // a section of its own. The read follows the same split, with ReadSummary first and
        // ReadFirstSection later.
        ASSERT_TRUE(writer.GetFieldFile()->EndSection());
        EXPECT_TRUE(writer.WriteSummary(scene, 0));
        ASSERT_TRUE(writer.CloseFile()) << writeStatus.Message();
    }
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    std::int32_t section = -1;
    ASSERT_TRUE(reader.ReadSummary(section));
    KrzArray<KrzTakeInfo*>* takes = reader.QueryTakeList();
    ASSERT_NE(takes, nullptr);
    ASSERT_EQ(takes->GetCount(), 1);
    EXPECT_STREQ((*takes)[0]->name.Text(), "Walk");
    EXPECT_STREQ((*takes)[0]->description.Text(), "about Walk");
    ASSERT_NE(reader.QueryDocumentInfo(), nullptr);
    const KrzThumbnail* readThumbnail = reader.QueryDocumentInfo()->GetSceneThumbnail();
    ASSERT_NE(readThumbnail, nullptr);
    EXPECT_EQ(readThumbnail->GetSize(), KrzThumbnail::e64x64);
    EXPECT_EQ(readThumbnail->GetThumbnailImage()[5], 0x2a);
    // The scan of the first section reads its take list.
    ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
    EXPECT_TRUE(reader.ScanContentForOptions());
    // The count is still one, so the scan replaces the list that the summary had filled and does
    // not add to it. The list is asked for anew here, and the pointer taken before the scan is not
    // used again.
    ASSERT_EQ(reader.QueryTakeList()->GetCount(), 1);
    EXPECT_STREQ((*reader.QueryTakeList())[0]->name.Text(), "Scanned");
    reader.CloseFile();
}

// A summary append that fails on the way cuts a disk file back to its old length: the file is
// then byte for byte as before, or it holds exactly one more section. Allocations fail before
// any byte of the summary is written; a write refused beyond a file size limit fails after.
TEST_F(KrzV5PoseCharacterTest, FailedSummaryAppendCutsADiskFileBack)
{
    // A long scene comment makes the summary outgrow the file's buffer, so that a failure part
    // way leaves bytes on the disk.
    const std::string comment(200000, 'c');
    const std::string source = HandFile("source.krz", true, [&](KrzFieldFile& file) {
        file.BeginWriteField("Model");
        file.PutString("Model::top");
        file.EndWriteField();
        Block(file, "SceneGenericPersistence", nullptr, [&] {
            Block(file, "SceneInfo", "SceneInfo::GlobalInfo", [&] {
                file.WriteStringField("Type", "UserData");
                Block(file, "MetaData", nullptr, [&] { file.WriteStringField("Comment", comment.c_str()); });
            });
        });
    });
    // These bytes serve twice: as the content copied to the disk file at the start of each
    // attempt, and as the reference that the file is compared with afterwards.
    const std::string before = FileBytes(source);
    const std::string path = Path("appended.krz");
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Template", false);
    settings->SetStringProp("Import|AdvOptGrp|FileFormat|Krz|Current_Take_Name", KrzString(""));
    // The option pass on a disk copy of the source open for reading and writing; the number of
    // sections appended. `limit` (when not 0) refuses file bytes past it during the pass.
    const auto append = [&](bool version5, std::uint64_t limit) -> int {
        // The objects are declared outside the inner block so that they outlive the pause on
        // failing allocations in it. Setting up may not fail, while the pass that follows must be
        // open to failure. A result of -1 means that the setting up itself went wrong.
        std::unique_ptr<KrzFile> disk;
        std::unique_ptr<KrzFieldFile> file;
        std::unique_ptr<KrzFormatReaderV5> reader5;
        std::unique_ptr<KrzFormatReaderV6> reader6;
        KrzStatus fileStatus;
        KrzStatus readStatus;
        {
            krztest::KrzAllocFailurePause pause;
            disk = std::make_unique<KrzFile>();
            // The file is created anew for each attempt, so bytes from an earlier append cannot be
            // left over. Writing the source moves the position to the end, and the seek further
            // down brings it back to the start for the reader.
            if (!disk->Open(path.c_str(), KrzFile::CreateReadWrite, true)) return -1;
            if (disk->Write(before.data(), before.size()) != before.size()) return -1;
            disk->Seek(0, 0);
            file = std::make_unique<KrzFieldFile>(false, &fileStatus);
            // The field file gets a plain pointer and `disk` keeps the ownership. The disk file
            // must therefore live until the field file has been closed and destroyed.
            if (!file->OpenKrzFile(disk.get(), nullptr, false, false, nullptr)) return -1;
            reader5 = std::make_unique<KrzFormatReaderV5>(manager, importer, 0, &readStatus);
            reader6 = std::make_unique<KrzFormatReaderV6>(manager, importer, 0, &readStatus);
        }
        rlimit former{};
        void (*formerHandler)(int) = SIG_DFL;
        if (limit != 0) {
            getrlimit(RLIMIT_FSIZE, &former);
            // Only the soft limit is lowered. The hard limit stays as it was, so the process may
            // raise the soft one again without special rights.
            rlimit limited = former;
            limited.rlim_cur = static_cast<rlim_t>(limit);
            // By default this signal ends the process when a write goes beyond the limit. Once it
            // is ignored the write fails with an error, which is the path that the test wants to
            // see. It has to be ignored before the limit is lowered.
            formerHandler = std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        if (version5) {
            // The option pass's steps: scan, end, append.
            reader5->SetRecordFile(file.get());
            if (file->ReadFirstSection()) {
                // The results are not checked, as a failure is expected in many runs. What counts
                // is the number of appended sections and the bytes on disk, which the caller
                // compares.
                reader5->ScanContentForOptions();
                file->EndSection();
                reader5->AppendSummary();
            }
        } else {
            reader6->ReadOptions(file.get(), true);
        }
        // From here to the end of the function allocations work again, so that closing and tearing
        // down cannot fail by injection and blur the result. The section count is read before the
        // file is closed.
        krztest::KrzAllocFailurePause pause;
        const int sections = file->GetAppendedSectionCount();
        file->CloseWithEmbeddedData(nullptr, nullptr);
        // The readers go first because they were handed the field file, then the field file
        // because it works on the disk file, and the disk file last.
        reader5.reset();
        reader6.reset();
        file.reset();
        disk.reset();
        if (limit != 0) {
            // The limit is lifted after the disk file is gone, so bytes written while closing meet
            // it as well. It is restored before the signal handler, which leaves no moment with
            // the low limit and the default action together.
            setrlimit(RLIMIT_FSIZE, &former);
            std::signal(SIGXFSZ, formerHandler);
        }
        return sections;
    };
    for (const bool version5 : {true, false}) {
        SCOPED_TRACE(version5);
        int unchanged = 0;
        int appended = 0;
        // Runs the whole pass again and again with an allocation failing at a different place. The
        // fatal check on -1 leaves this one run only, and the outcomes are sorted by whether a
        // section was appended.
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int failIndex) {
            const int sections = append(version5, 0);
            ASSERT_GE(sections, 0) << failIndex;
            const std::string after = FileBytes(path);
            if (sections == 0) {
                ++unchanged;
                // The strings are compared inside EXPECT_TRUE so that a failure prints the two
                // sizes and not two texts of more than 200000 bytes.
                EXPECT_TRUE(after == before) << failIndex << ": " << after.size() << " bytes, " << before.size() << " before";
            } else {
                ++appended;
                EXPECT_EQ(sections, 1) << failIndex;
                EXPECT_GT(after.size(), before.size()) << failIndex;
            }
        });
        EXPECT_TRUE(result.completed);
        // Both outcomes must have occurred at least once. Otherwise the loop could pass without
        // having seen a failed append, or without having seen one that worked.
        EXPECT_GT(unchanged, 0);
        EXPECT_GT(appended, 0);
        // The disk refuses the summary's bytes half way: the section goes, the file is cut back.
        EXPECT_EQ(append(version5, before.size() + 256), 0);
        const std::string cut = FileBytes(path);
        EXPECT_TRUE(cut == before) << cut.size() << " bytes, " << before.size() << " before";
    }
}

} // namespace
