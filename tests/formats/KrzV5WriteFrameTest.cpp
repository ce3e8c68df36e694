// The version 5 write sequence: the top-level blocks of a whole file (switcher, characters,
// constraint summary, persistence, settings, summary) and the options that drop them, the
// preparation for the one target that asks for it, the record services, and writes that fail on
// any allocation or are cancelled keeping the previous file.
#include "KrzTestAllocHooks.h"
#include "KrzV6FixtureSupport.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "foundation/KrzProgress.h"
#include "objects/KrzDataType.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "geometry/KrzMesh.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

// The tests build a scene, write it with KrzFormatWriterV5 to a path of the fixture, then inspect
// the result either field by field through InFirstSection or by reading it into a second scene.
// The manager, exporter, importer, settings and the two statuses are inherited; writeStatus
// belongs to the writers and status to the readers, so a failing assertion can print the message
// of the side that failed.
class KrzV5WriteFrameTest : public krztest::V6FileTest {
protected:
    // Answers true only when creating, writing and closing all succeed. The version is handed on
    // even when it is empty; an empty one does not select the prepared target, as
    // PreparationActsOnlyForItsTarget shows.
    bool WriteV5(KrzScene* scene, const std::string& path, const char* version = "")
    {
        // Several tests write more than once, so the status is emptied first; a message printed
        // later then belongs to this write and not to an earlier one.
        writeStatus.Clear();
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        writer.SetFileVersion(KrzString(version));
        if (!writer.CreateFile(path.c_str())) return false;
        const bool written = writer.WriteDocument(scene);
        // CloseFile stands on the left of the && so that it runs even after a failed write. With
        // the operands swapped, a false written would skip the close.
        return writer.CloseFile() && written;
    }

    static std::string Bytes(const std::string& path)
    {
        // Binary mode keeps the bytes free of line-end translation. A path that cannot be opened
        // gives an empty string, so comparing the result with "previous" also fails when the file
        // has vanished.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // A curve with one key on the channel of the property in the scene's current stack.
    static void Animate(KrzScene* scene, KrzProperty& property, int channel)
    {
        KrzAnimStack* stack = scene->GetCurrentAnimationStack();
        // The first call in a scene makes the stack with its one layer and sets it current; later
        // calls find that stack, so all curves of a test end up in the same layer.
        if (stack == nullptr) {
            stack = KrzAnimStack::Create(scene, "Take");
            stack->AddMember(KrzAnimLayer::Create(scene, "Base"));
            scene->SetCurrentAnimationStack(stack);
        }
        // The true asks for the curve node to be created when the property has none. A failing
        // ASSERT here returns from this helper alone, and the calling test carries on with its
        // remaining steps.
        KrzAnimCurveNode* node = property.GetCurveNode(stack->AnimLayerAt(0), true);
        ASSERT_NE(node, nullptr);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        ASSERT_TRUE(node->ConnectToChannel(curve, channel));
        curve->KeyModifyBegin();
        // KeyAdd gives the index of the new key, which KeySetValue then fills, both between
        // KeyModifyBegin and KeyModifyEnd. The tests ask whether a channel has a curve and never
        // look at the key's value.
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(1000)), 1.0f);
        curve->KeyModifyEnd();
    }

    // Two cameras under a switcher, a character linked to a node, a bind pose, scene information.
    KrzScene* RichScene()
    {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* hips = KrzNode::Create(scene, "Hips");
        scene->GetRootNode()->AddChild(hips);
        // Three nodes hang from the root in the end: Hips, Left and Right. The tests rely on this
        // number as the model count, and on Left coming before Right as the order of the names in
        // the switcher block.
        for (const char* name : {"Left", "Right"}) {
            KrzNode* node = KrzNode::Create(scene, name);
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(KrzCamera::Create(scene, name));
        }
        KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
        // The holder is not added under the root node, and the expected model count stays at
        // three. The switcher is reached through the scene's camera settings instead, where it is
        // registered below.
        KrzNode* holder = KrzNode::Create(scene, "Camera Switcher");
        holder->SetNodeAttribute(switcher);
        scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
        // The order of creation fixes the positions in the file: Actor is 0 and Follower is 1. The
        // follower's record refers to the actor by that 0, so creating them the other way round
        // would break the expected indices.
        const int first = scene->CreateCharacter("Actor");
        const int second = scene->CreateCharacter("Follower");
        KrzCharacter* actor = scene->GetCharacter(first);
        KrzCharacterLink link;
        link.node = hips;
        // The components differ so that a mixed-up axis shows: the file test expects TOFFSETY to
        // be 2.0, the second value.
        link.offsetT = KrzVector4(1.0, 2.0, 3.0, 0.0);
        EXPECT_TRUE(actor->SetCharacterLink(KrzCharacter::GetGroupNodeId(0, 0), link));
        scene->GetCharacter(second)->SetInput(KrzCharacterInputTypes::Character, actor);
        KrzPose* bind = KrzPose::Create(scene, "bind");
        // The true makes it a bind pose, which the file test finds as the type "BindPose"; the
        // single node added next gives its NbPoseNodes of 1.
        bind->SetPoseType(true);
        bind->Add(hips, KrzGeneralMatrix());
        scene->AddPose(bind);
        KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
        info->mTitle = KrzString("five");
        scene->SetDocumentInfo(info);
        return scene;
    }

    // The first section's fields, looked at by the test; the file is closed afterwards.
    void InFirstSection(const std::string& path, const std::function<void(KrzFieldFile&)>& look)
    {
        // A failing ASSERT inside look leaves only that lambda, so the section and the file are
        // still closed below. The calling test goes on as well, because an ASSERT in a helper does
        // not end its caller.
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, false, nullptr)) << fileStatus.Message();
        ASSERT_TRUE(file.ReadFirstSection());
        look(file);
        file.EndSection();
        file.CloseWithEmbeddedData(nullptr, nullptr);
    }

    // Enters the named top-level field's block (false when absent).
    static bool Enter(KrzFieldFile& file, const char* name)
    {
        // On true the field is found and its block entered, and the caller owes one Leave. On
        // false nothing stays held: a field that exists but has no block is released here before
        // returning.
        if (!file.FindField(name)) return false;
        if (file.EnterFieldBlock()) return true;
        file.ReleaseField();
        return false;
    }
    static void Leave(KrzFieldFile& file)
    {
        // Undoes Enter from the inside out, the block before the field. It also closes blocks
        // opened by hand with FindField or FindFieldInstance followed by EnterFieldBlock, which
        // the tests use for repeated fields or when they need a value ahead of the block.
        file.LeaveFieldBlock();
        file.ReleaseField();
    }
};

// One written file is examined in three passes: its fields, its summary section, and a full read
// into a second scene. Nested blocks are left in the reverse order of entering, since the lookups
// that follow work on the block that is current.
TEST_F(KrzV5WriteFrameTest, WholeFileCarriesTheTopLevelBlocksInTheOlderLayout)
{
    KrzScene* scene = RichScene();
    const std::string path = Path("rich.krz");
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    InFirstSection(path, [](KrzFieldFile& file) {
        // WriteV5 was called without a version, so 5800 is what the writer uses when none is
        // named.
        EXPECT_EQ(file.GetFileVersion(), 5800);
        EXPECT_EQ(file.CountFieldInstances("Definitions"), 0);
        // The switcher names every camera of the scene.
        ASSERT_TRUE(Enter(file, "Switcher"));
        ASSERT_TRUE(file.FindField("CameraIndexName"));
        // Two names for Left and Right. The producer cameras, seven of which appear in the
        // "Settings" block further down, are not counted among the switcher's cameras.
        EXPECT_EQ(file.GetValueCount(), 2);
        file.ReleaseField();
        Leave(file);
        // One "CHARACTER" per character; the follower names the actor by position.
        ASSERT_EQ(file.CountFieldInstances("CHARACTER"), 2);
        ASSERT_TRUE(file.FindFieldInstance("CHARACTER", 1));
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_STREQ(file.ReadStringField("CONSTRAINT", ""), "Constraint::Follower");
        // The default of -9 is a value the file is not expected to hold. It keeps a missing field
        // apart from a written -1, which ACTORINDEX two lines down really carries.
        EXPECT_EQ(file.ReadIntField("INPUTOUTPUTTYPE", -9), 1);
        EXPECT_EQ(file.ReadIntField("CHARACTERINDEX", -9), 0);
        EXPECT_EQ(file.ReadIntField("ACTORINDEX", -9), -1);
        EXPECT_EQ(file.CountFieldInstances("FILTERSET"), 1);
        EXPECT_EQ(file.CountFieldInstances("GAMEMODEPARENT"), 1);
        EXPECT_EQ(file.CountFieldInstances("WP_CONTROLSET"), 1);
        Leave(file);
        // The actor's set link carries its node and offsets; unset old nodes get neutral ones.
        ASSERT_TRUE(file.FindFieldInstance("CHARACTER", 0));
        ASSERT_TRUE(file.EnterFieldBlock());
        ASSERT_TRUE(Enter(file, "BASE"));
        // Link 0 is the one RichScene set on Hips; link 1 was never set and stands for the neutral
        // case, without a MODEL but with a scale of 1.0. The default of 0.0 passed for SOFFSETZ
        // means an absent field cannot pass for that 1.0.
        ASSERT_GE(file.CountFieldInstances("LINK"), 2);
        ASSERT_TRUE(file.FindFieldInstance("LINK", 0));
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_STREQ(file.ReadStringField("MODEL", ""), "Model::Hips");
        EXPECT_EQ(file.ReadDoubleField("TOFFSETY", 0.0), 2.0);
        Leave(file);
        ASSERT_TRUE(file.FindFieldInstance("LINK", 1));
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_EQ(file.CountFieldInstances("MODEL"), 0);
        EXPECT_EQ(file.ReadDoubleField("SOFFSETZ", 0.0), 1.0);
        Leave(file);
        // Leaves BASE after the LINK above it. The CHARACTER block stays entered, because
        // REFERENCE is looked up beside BASE and not inside it; the last of the following calls
        // closes CHARACTER.
        Leave(file);
        ASSERT_TRUE(Enter(file, "REFERENCE"));
        EXPECT_EQ(file.CountFieldInstances("TOFFSETX"), 1);
        EXPECT_EQ(file.CountFieldInstances("PARENTROFFSETX"), 0);
        Leave(file);
        Leave(file);
        // The constraint summary lists both characters.
        ASSERT_TRUE(Enter(file, "Constraints"));
        ASSERT_TRUE(Enter(file, "Group"));
        EXPECT_EQ(file.CountFieldInstances("Constraint"), 2);
        Leave(file);
        Leave(file);
        // Poses and the scene information in the persistence block.
        ASSERT_TRUE(Enter(file, "SceneGenericPersistence"));
        ASSERT_TRUE(Enter(file, "Pose"));
        EXPECT_STREQ(file.ReadStringField("Type", ""), "BindPose");
        EXPECT_EQ(file.ReadIntField("NbPoseNodes", 0), 1);
        Leave(file);
        EXPECT_EQ(file.CountFieldInstances("SceneInfo"), 1);
        Leave(file);
        // The settings blocks stand at the top level.
        for (const char* name : {"AmbientRenderSettings", "FogOptions", "RendererSetting", "Settings"}) {
            EXPECT_EQ(file.CountFieldInstances(name), 1) << name;
        }
        EXPECT_EQ(file.CountFieldInstances("Version5"), 0);
        // The version 5 "Settings": the producer cameras, then the time fields without a timeline.
        ASSERT_TRUE(Enter(file, "Settings"));
        ASSERT_EQ(file.CountFieldInstances("Camera"), 7);
        // Instances count from 0, so the seven producer cameras run from 0, the perspective one,
        // to 6, the bottom one. The name is a value of the field itself and is read without
        // entering a block.
        ASSERT_TRUE(file.FindFieldInstance("Camera", 0));
        EXPECT_STREQ(file.NextString(), "Producer Perspective");
        file.ReleaseField();
        ASSERT_TRUE(file.FindFieldInstance("Camera", 6));
        EXPECT_STREQ(file.NextString(), "Producer Bottom");
        file.ReleaseField();
        EXPECT_EQ(file.CountFieldInstances("TimeMode"), 1);
        EXPECT_EQ(file.CountFieldInstances("FrameRate"), 1);
        EXPECT_EQ(file.CountFieldInstances("TimeLineStartTime"), 0);
        Leave(file);
    });
    // RichScene sets up no producer cameras itself. After the write the perspective one must exist
    // on a node of its own, with Show off so that it does not appear among the visible nodes.
    KrzCamera* perspective = scene->GetSceneCameraSettings()->GetCameraProducerPerspective();
    ASSERT_NE(perspective, nullptr);
    ASSERT_NE(perspective->GetNode(), nullptr);
    EXPECT_FALSE(perspective->GetNode()->Show.GetBool());
    // The summary section follows the scene section.
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    // Starting at -1 makes the expected 0 meaningful: ReadSummary has to have set it. The same
    // holds for the counts below, which the summary read leaves in the import settings and whose
    // default is also -1.
    std::int32_t section = -1;
    ASSERT_TRUE(reader.ReadSummary(section));
    EXPECT_EQ(section, 0);
    ASSERT_NE(reader.QueryDocumentInfo(), nullptr);
    EXPECT_STREQ(reader.QueryDocumentInfo()->mTitle.Text(), "five");
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Character_Count", -1), 2);
    // Hips, Left and Right make three; neither the root, nor the switcher's holder, nor the nodes
    // of the producer cameras are counted.
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Model_Count", -1), 3);
    reader.CloseFile();
    // And the scene reads back through the version 5 reader.
    KrzScene* copy = KrzScene::Create(manager, "copy");
    KrzFormatReaderV5 again(manager, importer, 0, &status);
    ASSERT_TRUE(again.OpenFile(path.c_str()));
    again.GetOptions(true);
    EXPECT_TRUE(again.ReadDocument(copy)) << status.Message();
    again.CloseFile();
    EXPECT_NE(copy->GetRootNode()->FindChild("Hips", true), nullptr);
    EXPECT_NE(copy->GetRootNode()->FindChild("Right", true), nullptr);
}

TEST_F(KrzV5WriteFrameTest, CharactersReadBackThroughTheRecordReader)
{
    KrzScene* scene = RichScene();
    KrzCharacter* actor = scene->GetCharacter(0);
    KrzCharacterLink named;
    // This link has a template name and no node, so it tests that a link is written for its name
    // alone. Of the scale (2, 3, 4) the read-back checks index 1, which must be 3.0.
    named.templateName = KrzString("LeftFootTemplate");
    named.offsetS = KrzVector4(2.0, 3.0, 4.0, 0.0);
    ASSERT_TRUE(actor->SetCharacterLink(KrzCharacter::GetGroupNodeId(0, 3), named));
    actor->GetControlSet()->SetType(1);
    KrzNode* hips = scene->GetRootNode()->FindChild("Hips", true);
    KrzControlSetLink controlLink;
    controlLink.node = hips;
    // The same group and slot as the character link from RichScene, but in the control set. The
    // two are written to separate places, under CHARACTER directly and under WP_CONTROLSET, and
    // must not be mixed up.
    ASSERT_TRUE(actor->GetControlSet()->SetControlSetLink(KrzCharacter::GetGroupNodeId(0, 0), controlLink));
    KrzControlSetEffector effector;
    effector.node = hips;
    // Only the translation flag is switched on. The checks below therefore use opposite defaults,
    // 0 for TACTIVE and 1 for RACTIVE, so that a field missing from the file fails in either case.
    effector.tActive = true;
    ASSERT_TRUE(actor->GetControlSet()->SetEffector(0, effector));
    const std::string path = Path("characters.krz");
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    // The control set's own links and effectors, at field level (no reader takes them yet).
    InFirstSection(path, [&](KrzFieldFile& file) {
        ASSERT_TRUE(file.FindFieldInstance("CHARACTER", 0));
        ASSERT_TRUE(file.EnterFieldBlock());
        ASSERT_TRUE(Enter(file, "WP_CONTROLSET"));
        EXPECT_EQ(file.ReadIntField("TYPE", 0), 1);
        EXPECT_EQ(file.CountFieldInstances("PROPS"), 0);
        ASSERT_TRUE(Enter(file, "BASE"));
        ASSERT_TRUE(file.FindFieldInstance("LINK", 0));
        // The link's name is a value of the LINK field, so it is read before the block is entered.
        // Links in the EFFECTOR block differ: they carry the name as a NAME field inside.
        EXPECT_STREQ(file.NextString(), KrzCharacter::GetGroupNodeName(0, 0));
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_STREQ(file.ReadStringField("MODEL", ""), "Model::Hips");
        // Control set links carry a model but no offsets, unlike the character links, where
        // TOFFSETX and its companions are written.
        EXPECT_EQ(file.CountFieldInstances("TOFFSETX"), 0);
        Leave(file);
        Leave(file);
        ASSERT_TRUE(Enter(file, "EFFECTOR"));
        ASSERT_EQ(file.CountFieldInstances("LINK"), 1);
        ASSERT_TRUE(Enter(file, "LINK"));
        EXPECT_STREQ(file.ReadStringField("NAME", ""), KrzControlSet::GetEffectorName(0));
        EXPECT_STREQ(file.ReadStringField("MODEL", ""), "Model::Hips");
        EXPECT_EQ(file.ReadIntField("TACTIVE", 0), 1);
        EXPECT_EQ(file.ReadIntField("RACTIVE", 1), 0);
        // The four calls leave LINK, EFFECTOR, WP_CONTROLSET and CHARACTER in that order.
        Leave(file);
        Leave(file);
        Leave(file);
        Leave(file);
    });

    KrzScene* copy = KrzScene::Create(manager, "copy");
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    // ReadCharacters is called on its own here, not through ReadDocument, so the test has to enter
    // the first section and switch the field file to the legacy layout itself before the call.
    ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
    reader.GetFieldFile()->SetLegacyLayout(true);
    EXPECT_TRUE(reader.ReadCharacters(copy));
    reader.CloseFile();
    ASSERT_EQ(copy->GetCharacterCount(), 2);
    KrzCharacter* readActor = copy->GetCharacter(0);
    KrzCharacter* follower = copy->GetCharacter(1);
    EXPECT_STREQ(readActor->GetName(), "Actor");
    EXPECT_STREQ(follower->GetName(), "Follower");
    EXPECT_EQ(follower->GetInputType(), KrzCharacterInputTypes::Character);
    // Comparing with readActor, an object of the copy, shows that the written index 0 was resolved
    // to the new scene's own character.
    EXPECT_EQ(follower->GetInputObject(), readActor);
    KrzCharacterLink link;
    ASSERT_TRUE(readActor->GetCharacterLink(KrzCharacter::GetGroupNodeId(0, 3), &link));
    EXPECT_STREQ(link.templateName.Text(), "LeftFootTemplate");
    EXPECT_EQ(link.offsetS[1], 3.0);
    // A control set of a non-zero type comes back as a plug the actor takes as its input.
    EXPECT_EQ(readActor->GetControlSet()->GetType(), 1);
    // The actor alone was given a type other than zero, so one plug is expected for the two
    // characters. Its name is the character's name with "_Ctrl" added.
    ASSERT_EQ(copy->GetControlSetPlugCount(), 1);
    EXPECT_STREQ(copy->GetControlSetPlug(0)->GetName(), "Actor_Ctrl");
}

TEST_F(KrzV5WriteFrameTest, SwitcherBlockReadsBackIntoTheSwitcher)
{
    KrzScene* scene = RichScene();
    const std::string path = Path("switcher.krz");
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    KrzScene* copy = KrzScene::Create(manager, "copy");
    // ReadSwitcherBlock is given only the scene and fills the switcher registered in its camera
    // settings. The copy therefore needs a switcher in place before the block is read.
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(copy, "switcher");
    KrzNode* holder = KrzNode::Create(copy, "Camera Switcher");
    holder->SetNodeAttribute(switcher);
    copy->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
    // The block is read straight from the opened section, without the rest of the document. The
    // copy has no cameras at all, so what is checked below are the stored names and not links to
    // camera objects.
    EXPECT_TRUE(reader.ReadSwitcherBlock(copy));
    reader.CloseFile();
    ASSERT_EQ(switcher->CameraNameCount(), 2);
    EXPECT_STREQ(switcher->CameraNameAt(0), "Left");
    EXPECT_STREQ(switcher->CameraNameAt(1), "Right");
}

TEST_F(KrzV5WriteFrameTest, MediaFollowTheTextureOptionIntoTheSummary)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->GetRootNode()->AddChild(KrzNode::Create(scene, "Only"));
    // The texture belongs to the scene without being connected to a material; that is enough for
    // it to be written as a "Media" block.
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "wood");
    texture->SetFileName("wood.png");
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "texture on" : "texture off");
        // The option is set before the writer is created inside WriteV5. Both passes use the same
        // path, so the second also shows that the new file replaces the one that had a media
        // block.
        settings->SetBoolProp("Export|AdvOptGrp|Krz|Texture", on);
        const std::string path = Path("media.krz");
        ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
        InFirstSection(path, [&](KrzFieldFile& file) { EXPECT_EQ(file.CountFieldInstances("Media"), on ? 1 : 0); });
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        std::int32_t section = -1;
        ASSERT_TRUE(reader.ReadSummary(section));
        // Import settings outlive the reader, so the 1 of the first pass is still stored when the
        // second begins. The summary must write 0 explicitly for the second pass to succeed.
        EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Media_Count", -1), on ? 1 : 0);
        reader.CloseFile();
    }
    // Puts the option back to true after the pass that ended with it off.
    settings->SetBoolProp("Export|AdvOptGrp|Krz|Texture", true);
}

TEST_F(KrzV5WriteFrameTest, DocumentChecksOfTheWriteEntry)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDocument* plain = KrzDocument::Create(manager, "plain");
    struct Case {
        KrzDocument* document;
        bool withFile;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, true, "Invalid document handle"},
        {plain, true, "Document not supported"},
        {scene, false, "File not created"},
    };
    const std::string path = Path("checks.krz");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The temporary stream is destroyed at the end of the statement, so the content is flushed
        // and the file closed before the writer opens the path. It is written anew for each case,
        // so no case depends on the one before.
        std::ofstream(path, std::ios::binary) << "previous";
        KrzStatus checkStatus;
        KrzFormatWriterV5 writer(manager, exporter, 0, &checkStatus);
        // For the "File not created" case WriteDocument is called on a writer that has no file.
        // There is nothing to close afterwards, so the CloseFile check is skipped too.
        if (c.withFile) {
            ASSERT_TRUE(writer.CreateFile(path.c_str()));
        }
        EXPECT_FALSE(writer.WriteDocument(c.document));
        EXPECT_STREQ(checkStatus.Message(), c.message);
        // The caller's close after a refused write keeps the previous file.
        if (c.withFile) {
            EXPECT_FALSE(writer.CloseFile());
        }
        EXPECT_EQ(Bytes(path), "previous");
    }
    // The body refuses what is no scene without a word.
    KrzStatus bodyStatus;
    KrzFormatWriterV5 writer(manager, exporter, 0, &bodyStatus);
    // WriteBody answers false for a document that is no scene and leaves the status at Success, so
    // callers have to look at the return value. The close that follows fails for its own reason:
    // no file was ever created on this writer.
    EXPECT_FALSE(writer.WriteBody(plain, nullptr));
    EXPECT_EQ(bodyStatus.code, KrzStatusCode::Success);
    EXPECT_FALSE(writer.CloseFile());
    EXPECT_STREQ(bodyStatus.Message(), "File not opened");
}

TEST_F(KrzV5WriteFrameTest, CharacterPoseCarriesItsSceneInline)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->GetRootNode()->AddChild(KrzNode::Create(scene, "Body"));
    // Without document information the pose is the one thing that calls for a
    // SceneGenericPersistence block. The last check of the test depends on this.
    scene->SetDocumentInfo(nullptr);
    const int index = scene->CreateCharacterPose("Stance");
    ASSERT_GE(index, 0);
    KrzCharacterPose* pose = scene->GetCharacterPose(index);
    ASSERT_NE(pose->GetPoseScene(), nullptr);
    // The node is created in the pose's own scene, not in the outer one, so finding "PoseHips"
    // after the read proves that the nested scene itself was written.
    pose->GetRootNode()->AddChild(KrzNode::Create(pose->GetPoseScene(), "PoseHips"));
    const std::string path = Path("pose.krz");
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    // The options a nested scene switches off are back.
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Krz|Model", false));
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Krz|Animation", false));
    InFirstSection(path, [&](KrzFieldFile& file) {
        ASSERT_TRUE(Enter(file, "SceneGenericPersistence"));
        ASSERT_TRUE(file.FindField("Pose"));
        // The name is read between finding the field and entering its block, which is why Enter is
        // not used here. The Leave further down still closes both.
        EXPECT_STREQ(file.NextString(), "Pose::Stance");
        ASSERT_TRUE(file.EnterFieldBlock());
        EXPECT_STREQ(file.ReadStringField("Type", ""), "CharacterPose");
        ASSERT_TRUE(Enter(file, "PoseScene"));
        KrzScene* copy = KrzScene::Create(manager, "copy");
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        file.SetLegacyLayout(true);
        // The reader has opened no file of its own: it reads from the caller's file at the block
        // just entered. The legacy layout is set on that file first, as the version 5 fields need
        // it.
        EXPECT_TRUE(reader.Read(copy, &file)) << status.Message();
        EXPECT_NE(copy->GetRootNode()->FindChild("PoseHips", true), nullptr);
        Leave(file);
        Leave(file);
        Leave(file);
    });
    // With the Character option off the pose is left out, and so is the block it alone needed.
    settings->SetBoolProp("Export|AdvOptGrp|Krz|Character", false);
    ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
    settings->SetBoolProp("Export|AdvOptGrp|Krz|Character", true);
    InFirstSection(path, [](KrzFieldFile& file) { EXPECT_EQ(file.CountFieldInstances("SceneGenericPersistence"), 0); });
}

TEST_F(KrzV5WriteFrameTest, OptionsDropTheirBlocks)
{
    // Each case switches one option off, then lists fields that must be absent and fields that
    // must still be there. The second list guards against an option that drops more than its own
    // blocks.
    struct Case {
        const char* option;
        std::vector<const char*> gone;
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        {"Export|AdvOptGrp|Krz|Character", {"CHARACTER", "Constraints"}, {"SceneGenericPersistence", "Settings"}},
        {"Export|AdvOptGrp|Krz|Global_Settings", {"Settings", "RendererSetting", "AmbientRenderSettings"}, {"CHARACTER"}},
    };
    KrzScene* scene = RichScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        settings->SetBoolProp(c.option, false);
        const std::string path = Path("options.krz");
        ASSERT_TRUE(WriteV5(scene, path)) << writeStatus.Message();
        // Set back before the file is inspected, so the next case runs with its own option as the
        // only one off.
        settings->SetBoolProp(c.option, true);
        InFirstSection(path, [&](KrzFieldFile& file) {
            for (const char* name : c.gone) EXPECT_EQ(file.CountFieldInstances(name), 0) << name;
            for (const char* name : c.kept) EXPECT_GE(file.CountFieldInstances(name), 1) << name;
        });
    }
    // A scene without cameras, poses, characters or information has none of the blocks.
    KrzScene* bare = KrzScene::Create(manager, "bare");
    bare->GetRootNode()->AddChild(KrzNode::Create(bare, "Only"));
    bare->SetDocumentInfo(nullptr);
    const std::string path = Path("bare.krz");
    ASSERT_TRUE(WriteV5(bare, path)) << writeStatus.Message();
    InFirstSection(path, [](KrzFieldFile& file) {
        for (const char* name : {"Switcher", "CHARACTER", "Constraints", "SceneGenericPersistence"})
            EXPECT_EQ(file.CountFieldInstances(name), 0) << name;
        // The root node is not written as a model, so a scene with one child gives exactly one.
        EXPECT_EQ(file.CountFieldInstances("Model"), 1);
    });
}

TEST_F(KrzV5WriteFrameTest, InlineBodyPutsItsBlocksIntoTheCallersFile)
{
    KrzScene* scene = RichScene();
    const std::string path = Path("inline.krz");
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        ASSERT_TRUE(file.CreateFile(path.c_str(), nullptr, true, false, &info));
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        file.BeginWriteField("PoseScene");
        file.BeginWriteBlock();
        // Given a file, WriteBody writes into the block that is currently open and leaves the
        // writer's own file unopened, which the IsOpen check confirms.
        EXPECT_TRUE(writer.WriteBody(scene, &file)) << writeStatus.Message();
        file.EndWriteBlockAndField();
        // Written after the body at the top level. Reading it back shows that the body closed
        // every block it opened; a leftover one would have taken this field inside it.
        file.WriteIntField("After", 7);
        EXPECT_TRUE(writer.IsOpen() == false);
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
    }
    InFirstSection(path, [](KrzFieldFile& file) {
        EXPECT_EQ(file.ReadIntField("After", 0), 7);
        ASSERT_TRUE(Enter(file, "PoseScene"));
        EXPECT_EQ(file.CountFieldInstances("CHARACTER"), 2);
        EXPECT_EQ(file.CountFieldInstances("Switcher"), 1);
        ASSERT_TRUE(Enter(file, "SceneGenericPersistence"));
        EXPECT_EQ(file.CountFieldInstances("SceneInfo"), 1);
        Leave(file);
        Leave(file);
    });
}

TEST_F(KrzV5WriteFrameTest, PreparationActsOnlyForItsTarget)
{
    for (const char* version : {"KRZ53_WP55", "KRZ60_WP60", ""}) {
        SCOPED_TRACE(version);
        const bool target = std::string(version) == "KRZ53_WP55";
        // A fresh scene for each version, because preparation changes names and adds curve nodes
        // that would otherwise be carried into the next pass.
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* a = KrzNode::Create(scene, "Twin");
        KrzNode* b = KrzNode::Create(scene, "Twin");
        scene->GetRootNode()->AddChild(a);
        a->AddChild(b);
        KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
        KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
        stack->AddMember(layer);
        scene->SetCurrentAnimationStack(stack);
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        writer.SetFileVersion(KrzString(version));
        writer.PrepareScene(scene);
        EXPECT_EQ(writer.IsPreparedTarget(), target);
        // None of these properties is animated. For the target, preparation still adds curve nodes
        // in the layer, on the child's rotation and even on the root node's scaling; for the other
        // versions GetCurveNode, called here without asking for creation, must find none.
        EXPECT_EQ(b->LclRotation.GetCurveNode(layer) != nullptr, target);
        EXPECT_EQ(scene->GetRootNode()->LclScaling.GetCurveNode(layer) != nullptr, target);
        EXPECT_EQ(std::string(a->GetName()) != b->GetName(), target) << a->GetName() << " " << b->GetName();
        writer.RestoreScene(scene);
        // RestoreScene does not reset the target flag: it follows the version set on the writer
        // and not the state of the scene.
        EXPECT_EQ(writer.IsPreparedTarget(), target);
    }
}

// The prepared target's write with each allocation in turn failing: the names it makes unique
// stay (the target keeps its preparation), but one that ran short on the way leaves every name
// as it was, none emptied or cut; a write that answers true encoded them all.
TEST_F(KrzV5WriteFrameTest, PreparedTargetWritesShortOfMemoryLeaveNoNameHalfEncoded)
{
    const std::vector<std::string> original = {"Twin", "Twin", "Twin"};
    // Of three equal names the first stays as it is and the later ones get a suffix with a running
    // number, "_ncl1_1" and then "_ncl1_2".
    const std::vector<std::string> encoded = {"Twin", "Twin_ncl1_1", "Twin_ncl1_2"};
    const auto nodeNames = [](KrzScene* scene) {
        std::vector<std::string> names;
        for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
            KrzObject* node = scene->GetSrcObject(KrzNode::ClassId, i);
            // The root is skipped so that the list lines up with the names above. They are copied
            // into strings, so the comparison does not depend on the scene's own storage.
            if (node != scene->GetRootNode()) names.push_back(node->GetName());
        }
        return names;
    };
    const std::string path = Path("names.krz");
    int failed = 0;
    // Pass 0 fails the first allocation, pass 1 the second, and so on. The loop has no upper bound
    // and stops at the first pass in which no failure was injected, as the write then made fewer
    // requests than the counter.
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        // Names that were made unique stay so after a write, so each pass needs a new scene with
        // the three equal names.
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* parent = scene->GetRootNode();
        for (std::size_t n = 0; n < original.size(); ++n) {
            KrzNode* node = KrzNode::Create(scene, original[n].c_str());
            parent->AddChild(node);
            parent = node;
        }
        bool written = false;
        bool injected = false;
        {
            writeStatus.Clear();
            // The version named before the failures start: only the write's own allocations fail.
            KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
            ASSERT_TRUE(writer.SetFileVersion(KrzString("KRZ53_WP55")));
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            krztest::KrzTestAllocHooks::FailNth(failing);
            if (writer.CreateFile(path.c_str())) {
                const bool body = writer.WriteDocument(scene);
                // The close runs whether or not the body succeeded, and both have to succeed for
                // written to be true.
                written = writer.CloseFile() && body;
            }
            // Read while the guard is still alive, and before failing is stopped. The names are
            // gathered afterwards, so the test's own allocations cannot be hit.
            injected = guard.Counts().injectedFailures > 0;
            krztest::KrzTestAllocHooks::StopFailing();
        }
        const std::vector<std::string> names = nodeNames(scene);
        if (!written) {
            ++failed;
            // Both outcomes are valid for a failed write: the original names if it stopped before
            // or during the renaming, the encoded ones if it stopped later. A mixture such as
            // "Twin", "Twin_ncl1_1", "Twin" matches neither list and fails.
            EXPECT_TRUE(names == original || names == encoded) << names[1] << " " << names[2];
        } else {
            EXPECT_EQ(names, encoded);
        }
        scene->Destroy(true);
        // HasFailure ends the loop at the first broken pass, which keeps one fault from being
        // reported again for all the later allocations.
        if (!injected || HasFailure()) break;
    }
    // Guards against a run in which no write failed at all, which would leave the check for
    // half-encoded names untested.
    EXPECT_GT(failed, 0);
}

TEST_F(KrzV5WriteFrameTest, ShapeNamesArePreparedForTheWriteAndPutBack)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* parent = KrzNode::Create(scene, "Parent");
    KrzNode* node = KrzNode::Create(scene, "Face");
    scene->GetRootNode()->AddChild(parent);
    parent->AddChild(node);
    KrzMesh* mesh = KrzMesh::Create(scene, "face");
    mesh->InitControlPoints(3);
    node->SetNodeAttribute(mesh);
    KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "channel");
    // The chain runs from mesh to blend shape, channel and shape. The animated property sits on
    // the channel while the name to use comes from the shape, so the writer has to follow the
    // chain to rename the curve node.
    ASSERT_TRUE(blendShape->AttachChannel(channel));
    KrzShape* shape = KrzShape::Create(scene, "smile");
    shape->InitControlPoints(3);
    ASSERT_TRUE(channel->AttachTarget(shape, 100.0));
    mesh->AttachDeformer(blendShape);
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    // Created with the stack as its container, where the other tests create the layer in the scene
    // and add it as a member.
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurve* curve = channel->DeformPercent.GetCurve(layer, true);
    ASSERT_NE(curve, nullptr);
    curve->GetCore()->KeyAppend(KrzTimeValue(0), 1.0f);
    KrzAnimCurveNode* curveNode = KrzFindCurveNodeInLayer(channel->DeformPercent, layer);
    ASSERT_NE(curveNode, nullptr);
    const std::string before = curveNode->GetName();

    // No version is named here, so the shape names are handled in ordinary writes too and not just
    // for the prepared target.
    ASSERT_TRUE(WriteV5(scene, Path("shapes.krz"))) << writeStatus.Message();
    // The curve node went by the shape's name for the write and came back under the geometry's
    // own shape-property name; nothing stays remembered.
    EXPECT_STREQ(shape->GetName(), "smile");
    EXPECT_STREQ(curveNode->GetName(), KrzGeometry::ShapePropertyName("smile").Text()) << before;
    EXPECT_EQ(mesh->ShapeNameMapCount(), 0);
}

// The older layout has no NURBS surfaces: the preparation turns them into NURBS of the same name.
TEST_F(KrzV5WriteFrameTest, PreparationTurnsSurfacesIntoNurbs)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "Sheet");
    scene->GetRootNode()->AddChild(node);
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(scene, "sheet");
    surface->SetOrders(2, 2);
    // Three points by two, both directions open, gives the six control points filled in the next
    // line.
    ASSERT_TRUE(surface->SizeGrid(3, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open));
    for (int i = 0; i < 6; ++i) surface->SetControlPoint(KrzVector4(i, 0, 0, 1.0), i);
    node->SetNodeAttribute(surface);
    // A writer without a version goes first and must leave the surface alone. The order matters,
    // since the second writer converts the attribute of this same scene.
    KrzFormatWriterV5 other(manager, exporter, 0, &writeStatus);
    other.PrepareScene(scene);
    ASSERT_NE(node->GetNodeAttribute(), nullptr);
    EXPECT_TRUE(node->GetNodeAttribute()->IsA(KrzNurbsSurface::ClassId));
    KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
    writer.SetFileVersion(KrzString("KRZ53_WP55"));
    writer.PrepareScene(scene);
    ASSERT_NE(node->GetNodeAttribute(), nullptr);
    EXPECT_TRUE(node->GetNodeAttribute()->IsA(KrzNurbs::ClassId));
    EXPECT_STREQ(node->GetNodeAttribute()->GetName(), "sheet");
}

TEST_F(KrzV5WriteFrameTest, LegacyMaterialValuesByClass)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(scene, "phong");
    phong->AmbientColor.SetVector(KrzVectorTemplate3<double>(0.5, 0.25, 0.0));
    phong->AmbientFactor.SetDouble(2.0);
    phong->SpecularColor.SetVector(KrzVectorTemplate3<double>(1.0, 1.0, 1.0));
    phong->SpecularFactor.SetDouble(0.5);
    phong->TransparentColor.SetVector(KrzVectorTemplate3<double>(1.0, 0.5, 0.0));
    phong->TransparencyFactor.SetDouble(0.5);
    phong->ShininessExponent.SetDouble(12.0);
    phong->ReflectionFactor.SetDouble(0.3);
    KrzSurfaceLambert* lambert = KrzSurfaceLambert::Create(scene, "lambert");
    lambert->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.2, 0.4, 0.6));
    lambert->DiffuseFactor.SetDouble(0.5);
    lambert->TransparentColor.SetVector(KrzVectorTemplate3<double>(0.0, 0.0, 0.0));
    lambert->TransparencyFactor.SetDouble(1.0);
    // Expected values worked out from the colours and factors above. Phong ambient: (0.5, 0.25, 0)
    // times 2 gives (1, 0.5, 0); specular: 1 times 0.5 gives 0.5. Its opacity of 0.75 agrees with
    // 1 minus the mean transparent colour 0.5 times the factor 0.5. Lambert diffuse: (0.2, 0.4,
    // 0.6) times 0.5 gives (0.1, 0.2, 0.3), and black transparency leaves it fully opaque at 1.
    struct Case {
        KrzSurfaceMaterial* material;
        KrzVector4 ambient, diffuse, specular;
        double shininess, opacity, reflectivity;
    };
    const Case cases[] = {
        {phong, KrzVector4(1.0, 0.5, 0.0, 0.0), KrzVector4(), KrzVector4(0.5, 0.5, 0.5, 0.0), 12.0, 0.75, 0.3},
        {lambert, KrzVector4(), KrzVector4(0.1, 0.2, 0.3, 0.0), KrzVector4(), 0.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material->GetName());
        // Colours the case leaves out are whatever the class starts with: compare what it sets.
        KrzString shading;
        KrzVector4 ambient, diffuse, specular, emissive;
        // The -1.0 lies outside the expected results, so an output the function forgets to set is
        // noticed. A Lambert material has no shininess or reflectivity of its own and must still
        // yield 0.0 for both.
        double shininess = -1.0, opacity = -1.0, reflectivity = -1.0;
        KrzFormatWriterV5::GetLegacyMaterialValues(c.material, shading, ambient, diffuse, specular, emissive, shininess,
                                                   opacity, reflectivity);
        EXPECT_EQ(shading, c.material->ShadingModel.GetString());
        for (int i = 0; i < 3; ++i) {
            // A zero in the case means "not compared" for ambient and diffuse, which also covers
            // the third ambient component of the Phong case. Specular is compared in full, so for
            // Lambert it must be zero.
            if (c.ambient[i] != 0.0) {
                EXPECT_DOUBLE_EQ(ambient[i], c.ambient[i]) << i;
            }
            if (c.diffuse[i] != 0.0) {
                EXPECT_DOUBLE_EQ(diffuse[i], c.diffuse[i]) << i;
            }
            EXPECT_DOUBLE_EQ(specular[i], c.specular[i]) << i;
        }
        EXPECT_DOUBLE_EQ(shininess, c.shininess);
        EXPECT_DOUBLE_EQ(opacity, c.opacity);
        EXPECT_DOUBLE_EQ(reflectivity, c.reflectivity);
    }
    // Without a material every output keeps its neutral value.
    KrzString shading("x");
    // The outputs start with values that are not neutral, so the checks below show that a null
    // material resets them: black ambient, opacity 1, shininess 0.
    KrzVector4 ambient(9, 9, 9, 9), diffuse, specular, emissive;
    double shininess = 5, opacity = 5, reflectivity = 5;
    KrzFormatWriterV5::GetLegacyMaterialValues(nullptr, shading, ambient, diffuse, specular, emissive, shininess, opacity,
                                               reflectivity);
    EXPECT_EQ(ambient[0], 0.0);
    EXPECT_EQ(opacity, 1.0);
    EXPECT_EQ(shininess, 0.0);
}

TEST_F(KrzV5WriteFrameTest, AnimatedChannelsOfMaterialsAndProperties)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, "skin");
    scene->GetRootNode()->AddMaterial(material);
    // One channel of the colour is enough to mark the whole property. Together with the next line
    // it leads to the two entries "Diffuse" and "Opacity" expected in the file.
    Animate(scene, material->DiffuseColor, 1);
    Animate(scene, material->TransparencyFactor, 0);
    KrzSurfacePhong* still = KrzSurfacePhong::Create(scene, "still");
    scene->GetRootNode()->AddMaterial(still);
    KrzNode* node = KrzNode::Create(scene, "Mover");
    scene->GetRootNode()->AddChild(node);
    Animate(scene, node->LclTranslation, 2);
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "wood");
    texture->SetFileName("wood.png");
    Animate(scene, texture->Translation, 1);
    Animate(scene, texture->TextureAlpha, 0);

    // Data types by their registered names.
    const char* translation = KrzGetBuiltInDataType(KrzBuiltInDataType::LclTranslation).GetName();
    const char* rotation = KrzGetBuiltInDataType(KrzBuiltInDataType::LclRotation).GetName();
    EXPECT_TRUE(KrzFormatWriterV5::HasAnimatedPropertyOfType(node, translation));
    EXPECT_FALSE(KrzFormatWriterV5::HasAnimatedPropertyOfType(node, rotation));
    EXPECT_FALSE(KrzFormatWriterV5::HasAnimatedPropertyOfType(nullptr, translation));
    // A curve node without curves is no animation.
    KrzNode* idle = KrzNode::Create(scene, "Idle");
    // The curve node is created on purpose and left without a curve, so the check after it can
    // tell an empty node from real animation.
    ASSERT_NE(idle->LclRotation.GetCurveNode(scene->GetCurrentAnimationStack()->AnimLayerAt(0), true), nullptr);
    EXPECT_FALSE(KrzFormatWriterV5::HasAnimatedPropertyOfType(idle, rotation));

    const std::string path = Path("materials.krz");
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        ASSERT_TRUE(file.CreateFile(path.c_str(), nullptr, true, false, &info));
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        // The record services write into this file directly, without CreateFile or WriteDocument
        // on the writer. The file stays the test's own, so it is detached again before it is
        // closed.
        writer.SetRecordFile(&file);
        // Has to come before the records: WriteMaterial and WriteTexture take their lists of
        // animated channels from the flags collected here. The third material record, written
        // after the flags are cleared, has no lists although its curves are still there.
        ASSERT_TRUE(writer.CollectChannelFlags(scene));
        EXPECT_TRUE(writer.WriteMaterial(material));
        EXPECT_TRUE(writer.WriteMaterial(still));
        EXPECT_TRUE(writer.WriteTexture(texture));
        writer.ClearChannelFlags();
        // Once cleared, no flag is left.
        EXPECT_TRUE(writer.WriteMaterial(material));
        writer.SetRecordFile(nullptr);
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
    }
    InFirstSection(path, [](KrzFieldFile& file) {
        ASSERT_EQ(file.CountFieldInstances("Material"), 3);
        // In the order written: the animated material, the still one, and the animated one again
        // after clearing. A zero means that neither list may be present at all, not that it is
        // empty.
        const int expected[] = {2, 0, 0};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(file.FindFieldInstance("Material", i));
            ASSERT_TRUE(file.EnterFieldBlock());
            // The same two entries are stored under both field names, so one set of checks serves
            // for both.
            for (const char* name : {"AnimatedProperty", "Animated"}) {
                if (expected[i] == 0) {
                    EXPECT_EQ(file.CountFieldInstances(name), 0);
                    continue;
                }
                ASSERT_TRUE(file.FindField(name));
                ASSERT_EQ(file.GetValueCount(), 2);
                EXPECT_STREQ(file.NextString(), "Diffuse");
                EXPECT_STREQ(file.NextString(), "Opacity");
                file.ReleaseField();
            }
            // Present in all three records, with or without animated channels; the default of -1.0
            // would reveal a missing field.
            EXPECT_EQ(file.ReadDoubleField("Alpha", -1.0), 1.0);
            Leave(file);
        }
        // Each animated channel is a value of its own, as in the material lists.
        ASSERT_TRUE(Enter(file, "Texture"));
        for (const char* name : {"AnimatedProperty", "Animated"}) {
            ASSERT_TRUE(file.FindField(name));
            ASSERT_EQ(file.GetValueCount(), 2);
            EXPECT_STREQ(file.NextString(), "Translation");
            EXPECT_STREQ(file.NextString(), "Alpha");
            file.ReleaseField();
        }
        Leave(file);
    });
}

TEST_F(KrzV5WriteFrameTest, FailedOrCancelledWritesKeepThePreviousFile)
{
    KrzScene* scene = RichScene();
    const std::string path = Path("keep.krz");
    std::ofstream(path, std::ios::binary) << "previous";
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        KrzProgress progress;
        // Cancelled before the write starts, so WriteDocument meets the request without depending
        // on timing.
        progress.Cancel();
        writer.AttachProgress(&progress);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        EXPECT_FALSE(writer.WriteDocument(scene));
        EXPECT_EQ(writeStatus.code, KrzStatusCode::Cancelled);
        // A cancelled write does not close the file by itself. The caller still has to call
        // CloseFile, which then answers false and leaves the earlier content in place.
        EXPECT_TRUE(writer.IsOpen());
        EXPECT_FALSE(writer.CloseFile());
        EXPECT_EQ(Bytes(path), "previous");
    }
    // The n-th allocation failing: false and the old file, or a whole file when the write could
    // go on without that block. A whole write makes thousands of requests: a spread of about 150
    // of them, first and last included, keeps the run short under the sanitizers.
    std::int64_t total = 0;
    {
        // The handler is created before counting starts, and likewise before failing starts in the
        // loop below. Allocation numbers thus begin at CreateFile in both places and can be
        // compared.
        auto* writer = KrzNewFormatHandler<KrzFormatWriterV5>(manager, exporter, 0, &writeStatus);
        ASSERT_NE(writer, nullptr);
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        const std::int64_t before = krztest::KrzTestAllocHooks::Counts().attempts;
        ASSERT_TRUE(writer->CreateFile(path.c_str()) && writer->WriteDocument(scene) && writer->CloseFile())
            << writeStatus.Message();
        total = krztest::KrzTestAllocHooks::Counts().attempts - before;
        KrzDestroyFormatHandler(writer);
        // The counting write succeeded and replaced the file, so the old content is put back
        // before the failing runs compare against it.
        std::ofstream(path, std::ios::binary) << "previous";
    }
    ASSERT_GT(total, 0);
    // With a total of 3000, for example, the stride is 3000 / 150 + 1 = 21. For totals under 150
    // it is 1, so no allocation is passed over.
    const std::int64_t stride = total / 150 + 1;
    bool finished = false;
    // Steps by the stride while that stays below the total, then jumps to the last allocation,
    // then goes on one at a time until a run sees no failure. With 3000 and a stride of 21: 0, 21
    // and so on to 2982, then 2999, then 3000, which is past the end of a write as counted and
    // normally ends the loop.
    for (std::int64_t nth = 0; !finished; nth = nth + stride < total ? nth + stride : (nth < total - 1 ? total - 1 : nth + 1)) {
        SCOPED_TRACE(nth);
        KrzStatus failStatus;
        auto* writer = KrzNewFormatHandler<KrzFormatWriterV5>(manager, exporter, 0, &failStatus);
        ASSERT_NE(writer, nullptr);
        bool created = false, written = false;
        {
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            const std::int64_t before = krztest::KrzTestAllocHooks::Counts().injectedFailures;
            krztest::KrzTestAllocHooks::FailNth(nth);
            created = writer->CreateFile(path.c_str());
            // Unlike in WriteV5, a failed write skips CloseFile here. Destroying the handler with
            // its file still open must therefore also keep the previous content, which is compared
            // only after the destruction.
            written = created && writer->WriteDocument(scene) && writer->CloseFile();
            // The difference from the count taken before the run tells whether this run was hit,
            // whatever the counter held at its start.
            finished = krztest::KrzTestAllocHooks::Counts().injectedFailures == before;
            krztest::KrzTestAllocHooks::StopFailing();
        }
        KrzDestroyFormatHandler(writer);
        // A run may succeed although an allocation failed. Its file must then still hold the
        // essential blocks: three models, two characters and one settings block.
        if (written) {
            InFirstSection(path, [](KrzFieldFile& file) {
                EXPECT_EQ(file.CountFieldInstances("Model"), 3);
                EXPECT_EQ(file.CountFieldInstances("CHARACTER"), 2);
                EXPECT_EQ(file.CountFieldInstances("Settings"), 1);
            });
            // Restores the old content, since the next run may fail and is then checked against
            // it.
            std::ofstream(path, std::ios::binary) << "previous";
        } else {
            // A write that fails must have had a failure injected; failing in an undisturbed run
            // would be an error of its own.
            EXPECT_FALSE(finished) << failStatus.Message();
            EXPECT_EQ(Bytes(path), "previous") << created << failStatus.Message();
        }
    }
    EXPECT_TRUE(finished);
}

} // namespace
