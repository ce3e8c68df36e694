// Version 5 camera, switcher and character-parameter records written by the version 5 writer and
// read back by the version 5 reader (older layout), and hand-built blocks for the version rules,
// the packed display mode and parameter words that name two rows.
#include "KrzV6FixtureSupport.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzProperty.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"

#include <cmath>

using namespace krzsdk;

namespace {

// Carries records through files and checks what the version 5 reader makes of them. Record tests
// put their fields in one block named "Rec", either through the version 5 writer (WriteV5) or
// field by field (HandRecord); ReadV5 then enters that block in the older layout and hands the
// reader to a callback. The summary and scan test works on whole sections instead, while the
// switcher and cluster tests run the reader on a scene without opening a file. The manager,
// importer, exporter, statuses and path helpers are inherited, and a writer has to close its file
// before a reader opens it.
class V5RecordsIIITest : public krztest::V6FileTest {
protected:
    // Writes one block "Rec" through the version 5 writer's own file.
    std::string WriteV5(const char* name, const std::function<void(KrzFormatWriterV5&)>& body)
    {
        const std::string path = Path(name);
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        EXPECT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        KrzFieldFile* file = writer.GetFieldFile();
        // The wrapper field gives ReadV5 one known place to enter, so the body under test may
        // write its fields without a name or block of its own.
        file->BeginWriteField("Rec");
        file->BeginWriteBlock();
        body(writer);
        file->EndWriteBlockAndField();
        // Closing comes before the return because ReadV5 opens the same path through another file
        // object.
        EXPECT_TRUE(writer.CloseFile()) << writeStatus.Message();
        return path;
    }
    // Opens the file with the version 5 reader, enters "Rec" (older layout) and runs `read`.
    void ReadV5(const std::string& path, const std::function<void(KrzFormatReaderV5&)>& read)
    {
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        // A failed ASSERT leaves this helper only, not the calling test, so the expectations after
        // ReadV5 still run, on an object the reader has not filled.
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        KrzFieldFile* file = reader.GetFieldFile();
        ASSERT_TRUE(file->ReadFirstSection());
        // The layout flag is set before the block is entered and `read` runs, so the record
        // readers called from `read` already find it in place.
        file->SetLegacyLayout(true);
        ASSERT_TRUE(file->FindField("Rec") && file->EnterFieldBlock());
        read(reader);
        reader.CloseFile();
    }
    std::string HandRecord(const char* name, const std::function<void(KrzFieldFile&)>& body)
    {
        // Builds the same "Rec" wrapper as WriteV5, so ReadV5 takes either kind of file. The
        // fields inside are laid down by hand, which lets a test produce versions, names and gaps
        // of its own choosing.
        return HandFile(name, true, [&](KrzFieldFile& file) {
            file.BeginWriteField("Rec");
            file.BeginWriteBlock();
            body(file);
            file.EndWriteBlockAndField();
        });
    }
};

TEST_F(V5RecordsIIITest, CameraRoundTripKeepsFormatsAndTheInvertedOverSampling)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCamera* camera = KrzCamera::Create(scene, "cam");
    KrzNode* node = KrzNode::Create(scene, "camNode");
    node->SetNodeAttribute(camera);
    camera->Position.SetVector({1.0, 2.0, 3.0});
    camera->SetFormat(9);
    camera->UseRealTimeDOFAndAA.SetBool(true);
    // The four plate flags are the exact opposite of what the reader assumes without a
    // "DisplayMode" field (centre and keep-ratio on, fit and crop off), so a reader that fell back
    // to its defaults would fail the checks below.
    camera->BackPlateFitImage.SetBool(true);
    camera->BackPlateCenter.SetBool(false);
    camera->BackPlateKeepRatio.SetBool(false);
    camera->BackPlateCrop.SetBool(true);
    camera->ShowGrid.SetBool(false);
    const std::string path = WriteV5("camera5.krz", [&](KrzFormatWriterV5& writer) { EXPECT_TRUE(writer.WriteCameraBody(camera, false)); });
    KrzCamera* read = KrzCamera::Create(scene, "read");
    ReadV5(path, [&](KrzFormatReaderV5& reader) {
        KrzFieldFile* file = reader.GetFieldFile();
        // The format travels as a name: format 9 is written as "128x128", and the reader has to
        // find number 9 again from that text.
        EXPECT_STREQ(file->ReadStringField("FormatName", ""), "128x128");
        // The fallback of -1 comes back because the field is not at this level of the record.
        EXPECT_EQ(file->ReadIntField("UseOverSamplingTime", -1), -1);  // inside "CameraAndLens"
        // The two lookups above have already searched the block, so it is rewound and the
        // attribute reader starts from its first field.
        file->RewindBlock();
        EXPECT_TRUE(reader.ReadCameraAttribute(read));
    });
    EXPECT_EQ(read->Position.GetVector()[2], 3.0);
    EXPECT_EQ(read->CameraFormat.GetInt(), 9);
    // Written as 0 (the inverse), read back as true.
    EXPECT_TRUE(read->UseRealTimeDOFAndAA.GetBool());
    EXPECT_TRUE(read->BackPlateFitImage.GetBool());
    EXPECT_TRUE(read->BackPlateCrop.GetBool());
    EXPECT_FALSE(read->BackPlateCenter.GetBool());
    EXPECT_FALSE(read->ShowGrid.GetBool());
}

TEST_F(V5RecordsIIITest, CameraVersionRulesAndDefaults)
{
    // The versions sit on both sides of two borders. Up to 209 "Aperture" supplies the field of
    // view (45), and from 210 "FocalLength" supplies the focal length (50). A -1.0 in the table
    // means that the value is not checked for that version.
    const struct {
        std::int32_t version;
        double aspectW;
        double fieldOfView;
        double focalLength;
    } cases[] = {{116, 640.0, 45.0, -1.0}, {117, 640.5, 45.0, -1.0}, {209, 640.5, 45.0, -1.0}, {210, 640.5, -1.0, 50.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string path = HandRecord("rules5.krz", [&](KrzFieldFile& file) {
            file.WriteIntField("Version", c.version);
            // The record holds integer aspect sizes for 116 and doubles for 117, 209 and 210, so
            // the reader meets the field type that goes with the version it was given.
            if (c.version < 117) {
                file.WriteIntField("AspectW", 640);
                file.WriteIntField("AspectH", 480);
            } else {
                file.WriteDoubleField("AspectW", 640.5);
                file.WriteDoubleField("AspectH", 480.0);
            }
            file.WriteIntField("AspectType", 3);
            file.WriteDoubleField("Aperture", 45.0);
            file.WriteDoubleField("FocalLength", 50.0);
            // This text matches no known format. The camera is expected to end at format 0, and
            // reading the record still succeeds.
            file.WriteStringField("FormatName", "Nonsense");
            // The block is present but empty, so the reader enters it and finds no over-sampling
            // field there.
            file.BeginWriteField("CameraAndLens");
            file.BeginWriteBlock();
            file.EndWriteBlockAndField();
        });
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzCamera* camera = KrzCamera::Create(scene, "cam");
        // These start values differ from the expected results. Field of view and focal length
        // begin at -1, so 45 or 50 can only have come from the record, and the over-sampling flag
        // begins as true, so a false at the end was set by the reader.
        camera->FieldOfView.SetDouble(-1.0);
        camera->FocalLength.SetDouble(-1.0);
        camera->UseRealTimeDOFAndAA.SetBool(true);
        ReadV5(path, [&](KrzFormatReaderV5& reader) { EXPECT_TRUE(reader.ReadCameraAttribute(camera)); });
        EXPECT_EQ(camera->CameraFormat.GetInt(), 0);
        // With version 209 only this check runs, and with version 210 only the focal length check
        // below, because the other column holds -1.0.
        if (c.fieldOfView > 0) {
            EXPECT_NEAR(camera->FieldOfView.GetDouble(), c.fieldOfView, 1e-9);
        }
        if (c.focalLength > 0) {
            EXPECT_NEAR(camera->FocalLength.GetDouble(), c.focalLength, 1e-9);
        }
        // "DisplayMode" absent: centre and keep-ratio on, the others off.
        EXPECT_TRUE(camera->BackPlateCenter.GetBool());
        EXPECT_TRUE(camera->BackPlateKeepRatio.GetBool());
        EXPECT_FALSE(camera->BackPlateFitImage.GetBool());
        EXPECT_FALSE(camera->BackPlateCrop.GetBool());
        // "UseOverSamplingTime" absent inside "CameraAndLens": false.
        EXPECT_FALSE(camera->UseRealTimeDOFAndAA.GetBool());
        // The loop makes a new scene for each version, so this one goes before the next pass and
        // no camera state carries over.
        scene->Destroy(true);
    }
}

// The second "ShoulderCorrection" sets the second row of that word; NaN and 1e300 set no integer.
TEST_F(V5RecordsIIITest, ParametersTakeTheRowOfTheirOccurrence)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCharacter* character = scene->GetCharacter(scene->CreateCharacter("hero"));
    ASSERT_NE(character, nullptr);
    const std::string path = HandRecord("params5.krz", [](KrzFieldFile& file) {
        // Each call adds one "PARAM" block with a word and a value. The block carries no row
        // number, so the reader has to count how often a word has occurred so far.
        auto param = [&](const char* name, double value) {
            file.BeginWriteField("PARAM");
            file.BeginWriteBlock();
            file.WriteStringField("NAME", name);
            file.WriteDoubleField("VALUE0", value);
            file.EndWriteBlockAndField();
        };
        // The first occurrence goes to the property "ShoulderCorrection" (11) and the second to
        // "RealisticShoulder" (22), although both blocks carry the same word.
        param("ShoulderCorrection", 11.0);
        param("ShoulderCorrection", 22.0);
        param("ShoulderCorrection", 33.0);  // no third row: nothing
        param("PullIterationCount", std::nan(""));
        // A word without a row is passed over; ReadCharacterParameters still returns true for this
        // record.
        param("NoSuchWord", 5.0);
    });
    const KrzProperty iterations = character->FindProperty("PullIterationCount");
    // The value is noted before reading because the check is that NaN leaves it as it was,
    // whatever the default happens to be.
    const std::int32_t iterationsBefore = iterations.GetInt();
    ReadV5(path, [&](KrzFormatReaderV5& reader) { EXPECT_TRUE(reader.ReadCharacterParameters(character)); });
    EXPECT_EQ(character->FindProperty("ShoulderCorrection").GetDouble(), 11.0);
    EXPECT_EQ(character->FindProperty("RealisticShoulder").GetDouble(), 22.0);
    EXPECT_EQ(iterations.GetInt(), iterationsBefore);

    // Written and read back: the 243 rows come back onto the same properties.
    character->FindProperty("RealisticShoulder").SetDouble(44.0);
    const std::string written = WriteV5("params5w.krz", [&](KrzFormatWriterV5& writer) { EXPECT_TRUE(writer.WriteCharacterParameters(character)); });
    KrzCharacter* copy = scene->GetCharacter(scene->CreateCharacter("copy"));
    ReadV5(written, [&](KrzFormatReaderV5& reader) {
        // The writer puts one "PARAM" block per row, so rows that share a word give separate
        // blocks and their order in the file alone tells them apart.
        EXPECT_EQ(reader.GetFieldFile()->CountFieldInstances("PARAM"), 243);
        EXPECT_TRUE(reader.ReadCharacterParameters(copy));
    });
    // Both values were written under the word "ShoulderCorrection". If the writer swapped the two
    // rows, 44 and 11 would change places here.
    EXPECT_EQ(copy->FindProperty("RealisticShoulder").GetDouble(), 44.0);
    EXPECT_EQ(copy->FindProperty("ShoulderCorrection").GetDouble(), 11.0);
}

// The version 5 summary (summary-form information, media count) and the scan with the version 5
// counts and the persisted scene information.
TEST_F(V5RecordsIIITest, SummaryAndScanOfVersion5Files)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "");
    info->mTitle = KrzString("five");
    scene->SetDocumentInfo(info);
    scene->GetRootNode()->AddChild(KrzNode::Create(scene, "a"));
    const std::string path = Path("summary5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        // A first section is written and ended before the summary, so that WriteSummary follows
        // ordinary content. ReadSummary then has to find the summary and report section 0 in place
        // of the -1 set below.
        writer.GetFieldFile()->WriteIntField("Dummy", 1);
        ASSERT_TRUE(writer.GetFieldFile()->EndSection());
        // The media count is handed in by the caller. This scene has no media of its own, so the 4
        // read back can only come from this argument.
        EXPECT_TRUE(writer.WriteSummary(scene, 4));
        ASSERT_TRUE(writer.CloseFile()) << writeStatus.Message();
    }
    {
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        std::int32_t section = -1;
        ASSERT_TRUE(reader.ReadSummary(section));
        EXPECT_EQ(section, 0);
        // One model is the child node "a"; the scene's root node is not counted.
        EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Model_Count", -1), 1);
        EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Media_Count", -1), 4);
        ASSERT_NE(reader.QueryDocumentInfo(), nullptr);
        EXPECT_STREQ(reader.QueryDocumentInfo()->mTitle.Text(), "five");
        reader.CloseFile();
    }
    const std::string scanned = HandFile("scan5.krz", true, [](KrzFieldFile& file) {
        for (int i = 0; i < 3; ++i) {
            file.BeginWriteField("CHARACTER");
            file.BeginWriteBlock();
            file.EndWriteBlockAndField();
        }
        // An "ACTOR" field without a block still counts as one actor in the scan.
        file.BeginWriteField("ACTOR");
        file.EndWriteField();
        file.BeginWriteField("Constraints");
        file.BeginWriteBlock();
        for (int g = 0; g < 2; ++g) {
            file.BeginWriteField("Group");
            file.PutString("Constraint Group");
            file.BeginWriteBlock();
            // Group 0 gets one constraint and group 1 gets two, which makes the expected 3. The
            // two groups themselves add nothing to the count.
            for (int c = 0; c <= g; ++c) {
                file.BeginWriteField("Constraint");
                file.PutString("c");
                file.EndWriteField();
            }
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
        file.BeginWriteField("Media");
        file.BeginWriteBlock();
        file.BeginWriteField("Video");
        file.BeginWriteBlock();
        // Three entries sit inside the outer "Video" block, but the expected media count is 2,
        // which is the number of "Clip" entries; the "Still" one is left out.
        for (const char* type : {"Clip", "Still", "Clip"}) {
            file.BeginWriteField("Video");
            file.PutString("v");
            file.BeginWriteBlock();
            file.WriteStringField("Type", type);
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        file.BeginWriteField("SceneGenericPersistence");
        file.BeginWriteBlock();
        // The author is three levels deep: "SceneInfo" inside the persistence block, then
        // "MetaData", then "Author". The scan has to follow that path and store the text in the
        // document information.
        file.BeginWriteField("SceneInfo");
        file.PutString("SceneInfo::GlobalInfo");
        file.BeginWriteBlock();
        file.WriteStringField("Type", "UserData");
        file.BeginWriteField("MetaData");
        file.BeginWriteBlock();
        file.WriteStringField("Author", "persisted");
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(scanned.c_str()));
    ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
    EXPECT_TRUE(reader.ScanContentForOptions());
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Character_Count", -1), 3);
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Actor_Count", -1), 1);
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Constraint_Count", -1), 3);
    // The settings object still holds the 4 from the summary read above, so a 2 here shows that
    // the scan replaced it.
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|FileFormat|Krz|Media_Count", -1), 2);
    ASSERT_NE(reader.QueryDocumentInfo(), nullptr);
    EXPECT_STREQ(reader.QueryDocumentInfo()->mAuthor.Text(), "persisted");
    reader.CloseFile();
}

// Unnamed characters are numbered in file order; a control set with a type gets a "_Ctrl" plug
// that becomes the input of type 2; a character index selects the input of type 1.
TEST_F(V5RecordsIIITest, CharactersOfTheOlderLayoutWithTheirPlugsAndInputs)
{
    const std::string path = HandRecord("characters5.krz", [](KrzFieldFile& file) {
        auto character = [&](const char* constraint, std::int32_t inputType, std::int32_t index, std::int32_t setType) {
            file.BeginWriteField("CHARACTER");
            file.BeginWriteBlock();
            // A null name leaves the field out altogether, which is the case where the reader has
            // to make up a name.
            if (constraint != nullptr) file.WriteStringField("CONSTRAINT", constraint);
            file.WriteIntField("INPUTOUTPUTTYPE", inputType);
            file.WriteIntField("CHARACTERINDEX", index);
            file.BeginWriteField("BASE");
            file.BeginWriteBlock();
            file.BeginWriteField("LINK");
            file.PutString("Hips");
            file.BeginWriteBlock();
            file.WriteStringField("NAME", "hipsName");
            file.WriteDoubleField("TOFFSETY", 7.0);
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
            file.BeginWriteField("WP_CONTROLSET");
            file.BeginWriteBlock();
            file.WriteIntField("TYPE", setType);
            file.EndWriteBlockAndField();
            file.EndWriteBlockAndField();
        };
        // In file order: type 4 gets no input, type 2 with control set type 1 gets its own plug,
        // type 1 with index 0 gets the first character, and type 1 with index 9 points past the
        // four characters and stays without an input.
        character(nullptr, 4, -1, 0);
        character(nullptr, 2, -1, 1);
        character(nullptr, 1, 0, 0);
        character("Constraint::Named", 1, 9, 0);
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ReadV5(path, [&](KrzFormatReaderV5& reader) { EXPECT_TRUE(reader.ReadCharacters(scene)); });
    ASSERT_EQ(scene->GetCharacterCount(), 4);
    EXPECT_STREQ(scene->GetCharacter(0)->GetName(), "Character");
    EXPECT_STREQ(scene->GetCharacter(1)->GetName(), "Character1");
    EXPECT_STREQ(scene->GetCharacter(2)->GetName(), "Character2");
    // The part "Constraint::" is cut from the stored name. This character has a name of its own
    // and takes no number.
    EXPECT_STREQ(scene->GetCharacter(3)->GetName(), "Named");
    // Only the second character has a control set type other than 0, so there is a single plug.
    ASSERT_EQ(scene->GetControlSetPlugCount(), 1);
    EXPECT_STREQ(scene->GetControlSetPlug(0)->GetName(), "Character1_Ctrl");
    EXPECT_EQ(scene->GetCharacter(1)->GetInputObject(), scene->GetControlSetPlug(0));
    EXPECT_EQ(scene->GetCharacter(2)->GetInputObject(), scene->GetCharacter(0));
    EXPECT_EQ(scene->GetCharacter(3)->GetInputObject(), nullptr);
    EXPECT_EQ(scene->GetCharacter(0)->GetInputObject(), nullptr);
    KrzCharacterLink link;
    // The "Hips" entry of the "BASE" block arrives as link 0, and its "TOFFSETY" value is the Y
    // component, index 1, of the translation offset.
    ASSERT_TRUE(scene->GetCharacter(0)->GetCharacterLink(0, &link));
    EXPECT_EQ(link.offsetT[1], 7.0);
}

// Version 5 remaps only the first layer of each stack.
TEST_F(V5RecordsIIITest, SwitcherRemappingUsesTheFirstLayerOnly)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (const char* name : {"First", "Second"}) {
        KrzNode* node = KrzNode::Create(scene, (std::string(name) + "Node").c_str());
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(KrzCamera::Create(scene, name));
    }
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
    KrzNode* holder = KrzNode::Create(scene, "Camera Switcher");
    holder->SetNodeAttribute(switcher);
    scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
    // The names are listed in the reverse of the order in which the cameras were made. Key value 1
    // means the first name here, "Second", which is camera number 2 of the scene, so remapping
    // turns 1 into 2.
    switcher->AppendCameraName("Second");
    switcher->AppendCameraName("First");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimCurve* curves[2] = {};
    for (int l = 0; l < 2; ++l) {
        KrzAnimLayer* layer = KrzAnimLayer::Create(scene, l == 0 ? "Base" : "Over");
        stack->AddMember(layer);
        KrzAnimCurveNode* curveNode = switcher->CameraIndex.GetCurveNode(layer, true);
        ASSERT_NE(curveNode, nullptr);
        curves[l] = KrzAnimCurve::Create(scene, "");
        curveNode->ConnectToChannel(curves[l], 0);
        curves[l]->KeyModifyBegin();
        // Both layers get the same key with the same value, so the difference checked at the end
        // can come only from the choice of layer.
        curves[l]->KeySetValue(curves[l]->KeyAdd(KrzTimeValue(1000)), 1.0f);
        curves[l]->KeyModifyEnd();
    }
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    // No file is opened: the remapping needs only the scene, its switcher and the names added
    // above.
    EXPECT_TRUE(reader.RemapCameraSwitcher(scene));
    EXPECT_EQ(curves[0]->KeyGetValue(0), 2.0f);
    EXPECT_EQ(curves[1]->KeyGetValue(0), 1.0f);
}

TEST_F(V5RecordsIIITest, LegacyClusterLinksFindTheirNodesByName)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* group = KrzNode::Create(scene, "group");
    scene->GetRootNode()->AddChild(group);
    KrzNode* bone = KrzNode::Create(scene, "bone");
    // The bone lies below "group" and not directly under the root, so the search by name has to go
    // down the tree.
    group->AddChild(bone);
    KrzNode* other = KrzNode::Create(scene, "other");
    scene->GetRootNode()->AddChild(other);
    KrzNode* holder = KrzNode::Create(scene, "holder");
    group->AddChild(holder);
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    holder->SetNodeAttribute(mesh);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    ASSERT_GE(mesh->AttachDeformer(skin), 0);
    KrzCluster* found = KrzCluster::Create(scene, "found");
    found->SetLinkName("bone");
    found->SetAssociateModelName("other");
    KrzCluster* missing = KrzCluster::Create(scene, "missing");
    // No node has this name. The link stays null, and resolving still returns true.
    missing->SetLinkName("nowhere");
    ASSERT_TRUE(skin->AddCluster(found));
    ASSERT_TRUE(skin->AddCluster(missing));
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    EXPECT_TRUE(reader.ResolveLegacyClusterLinks(scene->GetRootNode(), scene->GetRootNode()));
    EXPECT_EQ(found->GetLink(), bone);
    EXPECT_EQ(found->GetAssociateModel(), other);
    EXPECT_EQ(missing->GetLink(), nullptr);
}

} // namespace
