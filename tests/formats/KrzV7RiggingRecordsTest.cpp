// Pose, character, selection, binding-table, container and animation records of version 7 files:
// a rigged and animated scene through the writer and reader (binary and text, three target
// versions), and hand-made records for what the writer never produces.
#include "../io/KrzIOTestUtil.h"
#include "KrzDocumentCompare.h"
#include "KrzV7HandFile.h"

#include "foundation/math/KrzGeneralMatrix.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Writes scenes with poses, characters, selections and curves, reads them back and compares the
// two documents. Some tests search or edit the written text before reading it, and others write
// single records by hand. SetUp gives each test a scene with Hips under the root and Spine under
// Hips; BuildRig adds the rest where a test wants it. Options, paths, the manager and the status
// come from the base fixture, so a check on the status belongs right after the read it concerns.
KrzTimeValue Seconds(double s) { return KrzTimeValue(static_cast<std::int64_t>(s * KrzTimeValue::TicksPerSecond)); }

// Binary mode keeps the bytes as they are, so the searches for line feeds and tabs match on each
// platform and Save can write the same text back. A file that cannot be opened gives an empty
// string, on which the searches then fail.
std::string Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Save(const std::string& path, const std::string& text)
{
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the caller opens it for reading.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int NodeId(const char* name)
{
    // The lookup's result is not checked; starting from -1 gives the id a defined value if the
    // name sets none.
    int id = -1;
    KrzCharacter::GetNodeIdByName(name, id);
    return id;
}

// Gives the first node of that name in the scene's order, or null. With two nodes of one name, as
// in the pose scene with two "a", the later one has to be reached through its parent.
KrzNode* FindNode(KrzScene* scene, const char* name)
{
    for (int i = 0; i < scene->GetNodeCount(); ++i)
        if (std::string(scene->GetNode(i)->GetName()) == name) return scene->GetNode(i);
    return nullptr;
}

// Searches the sources of the document's root property, so an object that is not connected there
// is not found. The class is tested before the name, which makes the cast valid and lets objects
// of other classes share the name. The first match wins: after BuildRig there are two curves
// called "x".
template <typename T>
T* FindObject(KrzDocument* document, const char* name)
{
    const KrzProperty root = document->GetRootProperty();
    for (int i = 0; i < root.GetSourceObjectCountAny(); ++i) {
        KrzObject* object = root.GetSourceObjectAt(i);
        if (object != nullptr && object->IsA(T::ClassId) && std::string(object->GetName()) == name) return static_cast<T*>(object);
    }
    return nullptr;
}

class V7RiggingRecordsTest : public krztest::V7OptionsTest {
protected:
    void SetUp() override
    {
        // The manager used on the next line is inherited, so the base set-up has to come first.
        V7OptionsTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        hips = KrzNode::Create(scene, "Hips");
        scene->GetRootNode()->AddChild(hips);
        hips->LclTranslation.SetVector({0.0, 10.0, 0.0});
        spine = KrzNode::Create(scene, "Spine");
        hips->AddChild(spine);
        spine->LclTranslation.SetVector({0.0, 5.0, 0.0});
    }

    // Keys at the seconds given on the node's translation x in the stack's first layer.
    KrzAnimCurve* Animate(KrzAnimStack* stack, KrzNode* node, const std::vector<double>& keys)
    {
        // The stack must already have a layer, since the result is used unchecked. Callers
        // therefore create "Base" before they call this.
        KrzAnimLayer* layer = stack->AnimLayerAt(0);
        KrzAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "x");
        curve->KeyModifyBegin();
        // Each value is twice its time in seconds, so the key at 4 s holds 8. Tests rely on this
        // to recognise a key after reading.
        for (const double key : keys) curve->KeySetValue(curve->KeyAdd(Seconds(key)), static_cast<float>(key * 2));
        curve->KeyModifyEnd();
        EXPECT_TRUE(curveNode->ConnectToChannel(curve, 0));
        return curve;
    }

    // Fills the scene with one or more objects of each record kind under test. A failed ASSERT in
    // here returns from this helper and not from the calling test, which then goes on with a
    // partly built scene.
    void BuildRig()
    {
        KrzPose* bind = KrzPose::Create(scene, "bind");
        bind->SetPoseType(true);
        // The three vectors are translation, rotation and scaling. Translation lands in row 3 of
        // the matrix, which is why the read test expects 2 at (3, 1).
        bind->Add(hips, KrzGeneralMatrix(KrzMatrix(KrzVector4(1, 2, 3), KrzVector4(0, 45, 0), KrzVector4(1, 1, 1))));
        bind->Add(spine, KrzGeneralMatrix());
        KrzPose* rest = KrzPose::Create(scene, "rest");
        // The last argument marks the matrix as local. With no rotation, the scaling of 2 stands
        // unchanged at (0, 0), where the read test looks for it.
        rest->Add(spine, KrzGeneralMatrix(KrzMatrix(KrzVector4(0, 5, 0), KrzVector4(), KrzVector4(2, 2, 2))), true);

        KrzCharacter* hero = KrzCharacter::Create(scene, "hero");
        hero->FindProperty("LockXForm").SetBool(true);
        KrzCharacterLink link;
        link.node = hips;
        link.templateName = "HipsTemplate";
        link.offsetT = KrzVector4(1, 2, 3);
        link.offsetS = KrzVector4(2, 2, 2);
        link.hasRotationSpace = true;
        link.preRotation = KrzVector4(10, 0, 0);
        link.rotationOrder = 2;
        link.axisLength = 3.5;
        // The minimum is made active without a value and the maximum gets values without being
        // active, so the read test can tell whether flags and limits are stored apart from each
        // other.
        link.rotationLimits.SetMinXActive(true);
        link.rotationLimits.SetMax(KrzVector4(30, 40, 50));
        ASSERT_TRUE(hero->SetCharacterLink(NodeId("Hips"), link));
        // This link sets nothing but its node. It shows that defaults come back as defaults, such
        // as no rotation space and a scaling of 1.
        KrzCharacterLink spineLink;
        spineLink.node = spine;
        ASSERT_TRUE(hero->SetCharacterLink(NodeId("Spine"), spineLink));

        const int index = scene->CreateCharacterPose("pose");
        KrzCharacterPose* pose = scene->GetCharacterPose(index);
        // A character pose owns a scene and a character of its own. Its nodes must be created in
        // that scene, and they have names of their own so that a lookup cannot take them for the
        // rig's Hips and Spine.
        KrzScene* poseScene = pose->GetPoseScene();
        KrzNode* poseHips = KrzNode::Create(poseScene, "PoseHips");
        poseScene->GetRootNode()->AddChild(poseHips);
        poseHips->LclTranslation.SetVector({0.0, 90.0, 0.0});
        KrzNode* poseSpine = KrzNode::Create(poseScene, "PoseSpine");
        poseHips->AddChild(poseSpine);
        poseSpine->LclRotation.SetVector({0.0, 0.0, 15.0});
        poseSpine->LclScaling.SetVector({1.0, 2.0, 1.0});
        KrzCharacterLink poseLink;
        poseLink.node = poseHips;
        poseLink.templateName = "PoseHipsTemplate";
        poseLink.offsetR = KrzVector4(0, 0, 9);
        ASSERT_TRUE(pose->GetCharacter()->SetCharacterLink(NodeId("Hips"), poseLink));

        // The set gets a plain model, a selection node with vertex and polygon indices, and a
        // selection node that carries just a flag and no object. The model is added first on
        // purpose: the written record lists the selection nodes ahead of it.
        KrzSelectionSet* set = KrzSelectionSet::Create(scene, "set");
        KrzSelectionNode* first = KrzSelectionNode::Create(scene, "first");
        first->SetSelectionObject(hips);
        first->mVertexIndexArray.Add(4);
        first->mVertexIndexArray.Add(7);
        first->mPolygonIndexArray.Add(1);
        KrzSelectionNode* second = KrzSelectionNode::Create(scene, "second");
        second->mIsTheNodeInSet = true;
        set->AddMember(spine);
        set->AddMember(first);
        set->AddMember(second);

        KrzBindingTable* table = KrzBindingTable::Create(scene, "table");
        // Two entries make the order visible. Entry 1 must come back as "specular" with the
        // destination "specularColour".
        for (const char* source : {"diffuse", "specular"}) {
            KrzBindingRecord& entry = table->AddEntry();
            entry.SetSource(source);
            entry.SetEntryType(KrzPropertyEntryTypeName, true);
            entry.SetDestination((std::string(source) + "Colour").c_str());
            entry.SetEntryType(KrzSemanticEntryTypeName, false);
        }
        KrzGenericNode::Create(scene, "generic");

        for (const char* name : {"Walk", "Run"}) {
            KrzAnimStack* stack = KrzAnimStack::Create(scene, name);
            KrzAnimLayer::Create(stack, "Base");
            // "Walk" moves Hips and "Run" moves Spine, so each stack has a curve of its own on a
            // different node.
            Animate(stack, name[0] == 'W' ? hips : spine, {0.0, 0.5, 1.0});
        }
    }

    KrzScene* scene = nullptr;
    KrzNode* hips = nullptr;
    KrzNode* spine = nullptr;
};

// --- Whole scenes ----------------------------------------------------------------------------------

TEST_F(V7RiggingRecordsTest, RiggedAnimatedSceneReadsBackEqual)
{
    BuildRig();
    for (const char* version : {"KRZ201600", "KRZ201300", "KRZ201100"}) {
        // Three targets in two forms give six passes over the same source scene, so a change that
        // writing made to the scene would carry over into the later passes.
        for (const Form form : {Binary, Text}) {
            SCOPED_TRACE(std::string(version) + (form == Binary ? " binary" : " text"));
            KrzScene* read = Read(Write(scene, form, version));
            // The older targets' characters come back in the older settings layout; their upgrade
            // belongs to the read's post-processing (a no-op on an upgraded character).
            for (KrzCharacter* character : {FindObject<KrzCharacter>(read, "hero")})
                if (character != nullptr && character->IsLegacyVersion()) character->UpgradeVersion();
            // The comparison returns a description of the differences, empty when there are none.
            // The checks after it look at chosen values directly and do not depend on what the
            // comparison covers.
            EXPECT_EQ(krztest::CompareDocuments(scene, read), "");

            KrzPose* bind = FindObject<KrzPose>(read, "bind");
            ASSERT_NE(bind, nullptr);
            EXPECT_TRUE(bind->IsBindPose());
            ASSERT_EQ(bind->GetCount(), 2);
            EXPECT_STREQ(bind->GetNode(0)->GetName(), "Hips");
            EXPECT_EQ(bind->GetMatrix(0).Get(3, 1), 2.0);
            KrzPose* rest = FindObject<KrzPose>(read, "rest");
            ASSERT_NE(rest, nullptr);
            ASSERT_EQ(rest->GetCount(), 1);
            EXPECT_TRUE(rest->IsLocalMatrix(0));
            EXPECT_EQ(rest->GetMatrix(0).Get(0, 0), 2.0);

            KrzCharacter* hero = FindObject<KrzCharacter>(read, "hero");
            ASSERT_NE(hero, nullptr);
            EXPECT_TRUE(hero->FindProperty("LockXForm").GetBool());
            KrzCharacterLink link;
            ASSERT_TRUE(hero->GetCharacterLink(NodeId("Hips"), &link));
            // The pointer is compared with the node of the scene just read, so a link bound to a
            // node elsewhere, such as the source scene's Hips, fails here.
            EXPECT_EQ(link.node, FindNode(read, "Hips"));
            EXPECT_EQ(std::string(link.templateName.Text()), "HipsTemplate");
            EXPECT_EQ(link.offsetT[2], 3.0);
            EXPECT_EQ(link.offsetS[0], 2.0);
            EXPECT_TRUE(link.hasRotationSpace);
            EXPECT_EQ(link.preRotation[0], 10.0);
            EXPECT_EQ(link.rotationOrder, 2);
            EXPECT_EQ(link.axisLength, 3.5);
            EXPECT_TRUE(link.rotationLimits.GetMinXActive());
            // The maximum was given values but never made active. The flag must stay off while the
            // value 50 is still kept.
            EXPECT_FALSE(link.rotationLimits.GetMaxXActive());
            EXPECT_EQ(link.rotationLimits.GetMax()[2], 50.0);
            // The same link object is filled again, so values of the Hips link must not remain:
            // its rotation space has to go, and its scaling of 2 has to become 1.
            ASSERT_TRUE(hero->GetCharacterLink(NodeId("Spine"), &link));
            EXPECT_EQ(link.node, FindNode(read, "Spine"));
            EXPECT_FALSE(link.hasRotationSpace);
            EXPECT_EQ(link.offsetS[1], 1.0);

            KrzSelectionSet* set = FindObject<KrzSelectionSet>(read, "set");
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->GetMemberCount(), 3);
            KrzSelectionNode* first = FindObject<KrzSelectionNode>(read, "first");
            ASSERT_NE(first, nullptr);
            ASSERT_EQ(first->mVertexIndexArray.GetCount(), 2);
            EXPECT_EQ(first->mVertexIndexArray[1], 7);
            ASSERT_EQ(first->mPolygonIndexArray.GetCount(), 1);
            EXPECT_EQ(first->mEdgeIndexArray.GetCount(), 0);
            KrzSelectionNode* second = FindObject<KrzSelectionNode>(read, "second");
            ASSERT_NE(second, nullptr);
            EXPECT_TRUE(second->mIsTheNodeInSet);

            KrzBindingTable* table = FindObject<KrzBindingTable>(read, "table");
            ASSERT_NE(table, nullptr);
            ASSERT_EQ(table->GetEntryCount(), 2u);
            EXPECT_STREQ(table->GetEntry(1).GetSource(), "specular");
            EXPECT_STREQ(table->GetEntry(1).GetDestination(), "specularColour");
            EXPECT_STREQ(table->GetEntry(1).GetEntryType(true), KrzPropertyEntryTypeName);
            EXPECT_STREQ(table->GetEntry(1).GetEntryType(false), KrzSemanticEntryTypeName);

            // The character pose: nodes, their parent chain and local transforms from 7300 on.
            ASSERT_EQ(read->GetCharacterPoseCount(), 1);
            KrzCharacterPose* pose = read->GetCharacterPose(0);
            KrzScene* poseScene = pose->GetPoseScene();
            ASSERT_NE(poseScene, nullptr);
            // The oldest target writes its pose scene in another layout, without pose-node
            // records, so these checks leave it out. The next test looks at that layout.
            if (std::string(version) != "KRZ201100") {
                KrzNode* poseHips = FindNode(poseScene, "PoseHips");
                KrzNode* poseSpine = FindNode(poseScene, "PoseSpine");
                ASSERT_NE(poseHips, nullptr);
                ASSERT_NE(poseSpine, nullptr);
                EXPECT_EQ(poseHips->GetParent(), poseScene->GetRootNode());
                EXPECT_EQ(poseSpine->GetParent(), poseHips);
                EXPECT_EQ(poseHips->LclTranslation.GetVector()[1], 90.0);
                EXPECT_EQ(poseSpine->LclRotation.GetVector()[2], 15.0);
                EXPECT_EQ(poseSpine->LclScaling.GetVector()[1], 2.0);
                // Pose links come back by name and offsets; nothing in the block binds their nodes.
                ASSERT_TRUE(pose->GetCharacter()->GetCharacterLink(NodeId("Hips"), &link));
                EXPECT_EQ(std::string(link.templateName.Text()), "PoseHipsTemplate");
                EXPECT_EQ(link.offsetR[2], 9.0);
            }
            // Each pass reads into a new scene; this one is destroyed so that read scenes do not
            // pile up in the shared manager.
            read->Destroy(true);
        }
    }
}

TEST_F(V7RiggingRecordsTest, OldLayoutPoseSceneRestoresOptionsAndSkipFlag)
{
    BuildRig();
    const char* exportOption = "Export|AdvOptGrp|Krz|Material";
    const char* importOption = "Import|AdvOptGrp|FileFormat|Krz|Material";
    // Both options are switched on first, because the test is about their state afterwards.
    // Writing or reading the old pose scene may change them for a while, but both must be true
    // again at the end.
    SetBool(exportOption, true);
    SetBool(importOption, true);
    const std::string path = Path("old.krz");
    {
        KrzStatus writeStatus;
        // The writer is used directly because the test asks its field file for the skip flag,
        // which has to happen before CloseFile. The reader below is used directly for the same
        // reason.
        KrzFormatWriterV7 writer(manager, exporter, Text, 0, &writeStatus);
        writer.SetFileVersion(KrzString("KRZ201100"));
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        ASSERT_TRUE(writer.WriteDocument(scene));
        EXPECT_FALSE(writer.GetFieldFile()->GetSkipEmbeddedMedia());
        writer.CloseFile();
    }
    EXPECT_TRUE(settings->GetBoolProp(exportOption, false));
    const std::string text = Load(path);
    // The older layout's pose scene: no pose-node records inside "PoseScene".
    const std::size_t poseScene = text.find("PoseScene");
    ASSERT_NE(poseScene, std::string::npos);
    // The piece searched runs from the word "PoseScene" to the first closing brace. A pose-node
    // record in the block would begin before that brace, so its name would fall inside the piece.
    EXPECT_EQ(text.substr(poseScene, text.find('}', poseScene) - poseScene).find("PoseNode"), std::string::npos);

    KrzScene* read = KrzScene::Create(manager, "read");
    // The status may still hold something from earlier steps; clearing it ties it to this read.
    status.Clear();
    KrzFormatReaderV7 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    EXPECT_TRUE(reader.ReadDocument(read));
    EXPECT_FALSE(reader.GetFieldFile()->GetSkipEmbeddedMedia());
    reader.CloseFile();
    EXPECT_TRUE(settings->GetBoolProp(importOption, false));
    // The pose comes back with its scene, read in the older layout.
    ASSERT_EQ(read->GetCharacterPoseCount(), 1);
    EXPECT_NE(FindNode(read->GetCharacterPose(0)->GetPoseScene(), "PoseSpine"), nullptr);
}

TEST_F(V7RiggingRecordsTest, WrittenFieldsOfSelectionsCharactersAndCurves)
{
    BuildRig();
    KrzCharacter* old = KrzCharacter::Create(scene, "old");
    // Puts this character in an older settings layout, whose record must then lack the "Version"
    // field that the check further down searches for.
    old->SetVersion(459);
    KrzAnimStack* stack = FindObject<KrzAnimStack>(scene, "Walk");
    KrzAnimCurve* keyless = KrzAnimCurve::Create(scene, "keyless");
    // The curve is connected like one with keys, so its absence from the file can come only from
    // its having no keys and not from being unreachable.
    stack->AnimLayerAt(0)->CreateCurveNode(spine->LclRotation)->ConnectToChannel(keyless, 0);
    const std::string text = Load(Write(scene, Text));
    // "NbMembers" counts every member; the selection nodes come first.
    const std::size_t members = text.find("NbMembers: 3");
    ASSERT_NE(members, std::string::npos);
    const std::size_t firstNode = text.find("Member: \"SelectionNode::first\"", members);
    const std::size_t secondNode = text.find("Member: \"SelectionNode::second\"", members);
    const std::size_t model = text.find("Member: \"Model::Spine\"", members);
    ASSERT_NE(model, std::string::npos);
    // A missing word gives npos, the largest value of its type. Since the model is known to be
    // found, the two comparisons also prove that both selection nodes are there.
    EXPECT_LT(firstNode, secondNode);
    EXPECT_LT(secondNode, model);
    EXPECT_NE(text.find("LOCK_XFORM: 1"), std::string::npos);
    // A character of an older settings layout carries no "Version".
    const std::size_t oldRecord = text.find("\"Constraint::old\"");
    ASSERT_NE(oldRecord, std::string::npos);
    // Only the part between the record's name and its property block is searched, so a "Version"
    // in the properties or in a later record cannot disturb the result.
    EXPECT_EQ(text.substr(oldRecord, text.find("Properties70", oldRecord) - oldRecord).find("Version"), std::string::npos);
    // A curve without keys is no record; its curve node keeps its own.
    EXPECT_EQ(text.find("AnimationCurve::keyless"), std::string::npos);
    EXPECT_NE(text.find("KeyVer: 4009"), std::string::npos);
}

// Characters are counted under "Character": their records are written against that row's template,
// so a character stores only the properties that differ from it and reads back whole.
TEST_F(V7RiggingRecordsTest, CharacterStoresOnlyWhatDiffersFromItsTemplate)
{
    KrzCharacter* hero = KrzCharacter::Create(scene, "hero");
    // This is the one property the test changes. It must appear in the record, while "Posture",
    // which is left alone, must be absent because the template already gives its value.
    ASSERT_TRUE(hero->FindProperty("PullIterationCount").SetInt(7));
    const std::string text = Load(Write(scene, Text));
    const std::size_t row = text.find("ObjectType: \"Character\"");
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(text.find("PropertyTemplate: \"KrzCharacter\"", row), std::string::npos);
    const std::size_t record = text.find("\"Constraint::hero\"");
    ASSERT_NE(record, std::string::npos);
    // The record ends at a closing brace indented by one tab. Blocks inside the record close with
    // deeper indentation, so they do not cut the text short.
    const std::string body = text.substr(record, text.find("\n\t}", record) - record);
    EXPECT_NE(body.find("P: \"PullIterationCount\""), std::string::npos);
    EXPECT_EQ(body.find("P: \"Posture\""), std::string::npos);
    // The search above used the text form; the binary form is what is read back here. Together
    // they show that the value left out and the value stored both survive.
    KrzScene* read = Read(Write(scene, Binary));
    KrzCharacter* back = FindObject<KrzCharacter>(read, "hero");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FindProperty("PullIterationCount").GetInt(), 7);
    EXPECT_EQ(krztest::CompareDocuments(scene, read), "");
}

// --- Animation curves --------------------------------------------------------------------------------

TEST_F(V7RiggingRecordsTest, CurveAttributeRunsComeBackShared)
{
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurve* curve = Animate(stack, hips, {0, 1, 2, 3, 4});
    // Keys 3 and 4 get another tangent mode than keys 0 to 2, which gives the five keys two
    // different sets of attributes.
    curve->KeySetTangentMode(3, TzKeyFlags::TangeantUser);
    curve->KeySetTangentMode(4, TzKeyFlags::TangeantUser);
    TzCurve* core = curve->GetTzCurve();
    // After merging, keys 0 to 2 share one attribute and keys 3 and 4 share another. The two
    // assertions confirm this before writing, since the rest of the test would mean nothing
    // without it.
    core->MergeAttributes(0, 2);
    core->MergeAttributes(3, 4);
    ASSERT_EQ(core->KeyGetAttribute(0), core->KeyGetAttribute(2));
    ASSERT_NE(core->KeyGetAttribute(2), core->KeyGetAttribute(3));
    for (const Form form : {Binary, Text}) {
        const std::string path = Write(scene, form);
        if (form == Text) {
            // The array has two elements, one for each run of keys with a shared attribute: 3 + 2
            // = 5, the number of keys.
            EXPECT_NE(Load(path).find("KeyAttrRefCount: *2 {\n\t\t\ta: 3,2"), std::string::npos);
        }
        KrzScene* read = Read(path);
        EXPECT_EQ(krztest::CompareDocuments(scene, read), "");
        KrzAnimCurve* back = FindObject<KrzAnimCurve>(read, "x");
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->KeyGetCount(), 5);
        const TzCurve* backCore = back->GetTzCurve();
        // Equal attributes are not enough here. Keys of one run must refer to the same attribute
        // again, and the two runs must stay apart.
        EXPECT_EQ(backCore->KeyGetAttribute(0), backCore->KeyGetAttribute(2));
        EXPECT_EQ(backCore->KeyGetAttribute(3), backCore->KeyGetAttribute(4));
        EXPECT_NE(backCore->KeyGetAttribute(2), backCore->KeyGetAttribute(3));
        read->Destroy(true);
    }
}

TEST_F(V7RiggingRecordsTest, OldestTargetStoresKeyVersion4007)
{
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurve* curve = Animate(stack, hips, {0, 1, 2});
    curve->SetPostExtrapolation(5);
    // Key 1 rises from 2 to 7, above its neighbours at 0 and 4, and gets an automatic tangent with
    // progressive clamping. Its slopes are taken before writing, because the file keeps them as a
    // user tangent.
    curve->KeySetValue(1, 7.0f);
    curve->KeySetTangentMode(1, TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClampProgressive);
    const float left = curve->KeyGetLeftDerivative(1);
    const float right = curve->KeyGetRightDerivative(1);
    const int curvesBefore = scene->GetRootProperty().GetSourceObjectCountAny();
    const std::string text = Load(Write(scene, Text, "KRZ201100"));
    // Whatever the writer converts for the old key version must not show in the source: the scene
    // has as many objects as before and the curve still has its clamp flag.
    EXPECT_EQ(scene->GetRootProperty().GetSourceObjectCountAny(), curvesBefore);
    EXPECT_NE(curve->KeyGetTangentMode(1, true) & TzKeyFlags::GenericClampProgressive, 0u);
    EXPECT_NE(text.find("KeyVer: 4007"), std::string::npos);
    // Float data words even in a text file, and mode 5 as "C".
    const std::size_t data = text.find("KeyAttrDataFloat: *");
    ASSERT_NE(data, std::string::npos);
    EXPECT_NE(text.substr(data, 200).find('.'), std::string::npos);
    const std::size_t post = text.find("Post-Extrapolation");
    ASSERT_NE(post, std::string::npos);
    EXPECT_NE(text.substr(post, 60).find("Type: C"), std::string::npos);

    const std::string path = Path("old.krz");
    Save(path, text);
    KrzScene* read = Read(path);
    KrzAnimCurve* back = FindObject<KrzAnimCurve>(read, "x");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->KeyGetCount(), 3);
    // The automatic mode comes back as a user tangent with the slopes measured before writing. The
    // shape of the curve is kept, but not the rule that produced it.
    EXPECT_EQ(back->KeyGetTangentMode(1, true) & TzKeyFlags::TangentModeWithOverridesMask, TzKeyFlags::TangeantUser);
    EXPECT_FLOAT_EQ(back->KeyGetLeftDerivative(1), left);
    EXPECT_FLOAT_EQ(back->KeyGetRightDerivative(1), right);
    // Mode 5 does not survive this target. It is written with the letter "C", and that letter is
    // read as mode 1.
    EXPECT_EQ(back->GetPostExtrapolation(), 1);
}

TEST_F(V7RiggingRecordsTest, DamagedKeyArraysAreReportedAndTheReadGoesOn)
{
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurve* curve = Animate(stack, hips, {0, 1, 2, 3, 4});
    curve->KeySetTangentMode(3, TzKeyFlags::TangeantUser);
    curve->KeySetTangentMode(4, TzKeyFlags::TangeantUser);
    curve->GetTzCurve()->MergeAttributes(0, 2);
    curve->GetTzCurve()->MergeAttributes(3, 4);
    const std::string text = Load(Write(scene, Text));
    // Each call starts from the undamaged text and changes the first match, so the cases do not
    // build on each other. A pattern that is not found fails the test at once; otherwise an
    // unchanged file would be read as if it were damaged.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string out = text;
        const std::size_t at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) out.replace(at, from.size(), to);
        return out;
    };
    struct Case {
        const char* what;
        std::string text;
        bool corrupted;
        int keys;
    };
    // Runs of 3 and 3 cover six keys where there are five. Two attributes take eight data words,
    // and dropping the first leaves seven. Both must be reported and still leave five keys. Values
    // under the double-precision name are a valid alternative and raise no report.
    const Case cases[] = {
        {"run lengths 3, 3", replaced("KeyAttrRefCount: *2 {\n\t\t\ta: 3,2", "KeyAttrRefCount: *2 {\n\t\t\ta: 3,3"), true, 5},
        {"seven data words", replaced("KeyAttrDataFloat: *8 {\n\t\t\ta: 0,", "KeyAttrDataFloat: *7 {\n\t\t\ta: "), true, 5},
        {"values as doubles", replaced("KeyValueFloat", "KeyValueDouble"), false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("damaged.krz");
        Save(path, c.text);
        KrzScene* read = Read(path);
        EXPECT_EQ(std::string(status.Message()).find("Corrupted animation data.") != std::string::npos, c.corrupted)
            << status.Message();
        // A node that has nothing to do with the curve is still there, which shows that the bad
        // arrays did not end the read.
        EXPECT_NE(FindNode(read, "Spine"), nullptr);
        KrzAnimCurve* back = FindObject<KrzAnimCurve>(read, "x");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->KeyGetCount(), c.keys);
        // The last key is compared just for the valid case, where it must hold 4 * 2 = 8. For the
        // damaged ones the test asks for the number of keys and nothing about their values.
        if (!c.corrupted) {
            EXPECT_EQ(back->KeyGetValue(4), 8.0f);
        }
        read->Destroy(true);
    }
    // A negative element count is refused by the field layer: the file fails as damaged.
    const std::string path = Path("negative.krz");
    Save(path, replaced("KeyTime: *5", "KeyTime: *-1"));
    KrzScene* read = KrzScene::Create(manager, "negative");
    KrzFormatReaderV7 reader(manager, importer, 0, &status);
    // Either step may refuse the file. If opening already fails there is nothing to read, and in
    // both cases the status must show an error.
    if (reader.OpenFile(path.c_str())) {
        EXPECT_FALSE(reader.ReadDocument(read));
    }
    EXPECT_NE(status.code, KrzStatusCode::Success);
}

TEST_F(V7RiggingRecordsTest, UnknownExtrapolationLetterReadsModeZero)
{
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurve* curve = Animate(stack, hips, {0, 1});
    // Mode 2 is written with the letter "R". The edit below swaps the seven characters of "Type:
    // R" for as many with an unknown letter and leaves the rest of the file as it was.
    curve->SetPreExtrapolation(2);
    std::string text = Load(Write(scene, Text));
    const std::size_t pre = text.find("Type: R");
    ASSERT_NE(pre, std::string::npos);
    text.replace(pre, 7, "Type: Z");
    const std::string path = Path("letter.krz");
    Save(path, text);
    KrzScene* read = Read(path);
    KrzAnimCurve* back = FindObject<KrzAnimCurve>(read, "x");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPreExtrapolation(), 0);
}

TEST_F(V7RiggingRecordsTest, StackCarriesTheSceneThumbnailOnlyForOlderTargets)
{
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer::Create(stack, "Base");
    KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "thumb");
    thumbnail->SetSize(KrzThumbnail::e64x64);
    scene->GetDocumentInfo()->SetSceneThumbnail(thumbnail);
    // The same scene is written for both targets, so the version alone decides whether the stack's
    // record carries the image.
    for (const auto& [version, carried] : {std::pair<const char*, bool>{"KRZ201400", true}, {"KRZ201600", false}}) {
        const std::string text = Load(Write(scene, Text, version));
        const std::size_t record = text.find("AnimationStack: ");
        ASSERT_NE(record, std::string::npos);
        // The search is limited to the text from the stack's record to the next layer record.
        // Without this limit, a thumbnail stored elsewhere in the file would be counted as the
        // stack's.
        const std::size_t end = text.find("AnimationLayer: ", record);
        EXPECT_EQ(text.substr(record, end - record).find("Thumbnail {"), carried ? text.substr(record, end - record).find("Thumbnail {") : std::string::npos);
        EXPECT_EQ(text.substr(record, end - record).find("ImageData") != std::string::npos, carried) << version;
    }
}

// --- Hand-made records -------------------------------------------------------------------------------

class V7RiggingHandFileTest : public V7RiggingRecordsTest {
protected:
    // A file with the model records Hips (1) and Spine (2), the record `objects` writes, and the
    // connections that put the models under the root.
    template <typename Objects>
    KrzScene* ReadHandFile(bool binary, const std::vector<const char*>& typeWords, const Objects& objects)
    {
        // Each form has its own file name, so the two files of one test do not overwrite each
        // other.
        const std::string path = Path(binary ? "hand.krz" : "hand.txt.krz");
        krztest::KrzV7HandFile hand(path, binary);
        EXPECT_TRUE(hand.Ok());
        // "Model" is put in front because the two model records below are always written. Callers
        // name just the types that they add.
        std::vector<const char*> words = {"Model"};
        words.insert(words.end(), typeWords.begin(), typeWords.end());
        hand.Definitions(words);
        KrzFieldFile& file = hand.File();
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        // The ids 1 and 2 are taken here, so the records of a callback need others; the tests use
        // 10, 11 and 20.
        for (const auto& [id, name] : {std::pair<std::int64_t, const char*>{1, "Model::Hips"}, {2, "Model::Spine"}}) {
            file.BeginWriteField("Model");
            file.PutInt64(id);
            file.PutString(name);
            file.PutString("Null");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 232);
            file.EndWriteBlockAndField();
        }
        // The callback runs inside the open "Objects" block. It has to close each field and block
        // that it opens, or the next line would close one of those instead of "Objects".
        objects(file);
        file.EndWriteBlockAndField();
        // Each pair is a child and its parent: Hips (1) goes under the root, which has id 0, and
        // Spine (2) goes under Hips.
        hand.ChildLinks({{1, 0}, {2, 1}});
        EXPECT_TRUE(hand.Close());
        return Read(path);
    }
    // Element i holds i + 1, so a test can tell from a value where it was stored. A count of 0
    // writes the field with an empty array, which is not the same as leaving it out.
    static void Matrix(KrzFieldFile& file, int count)
    {
        std::vector<double> values(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = i + 1;
        file.BeginWriteField("Matrix");
        file.PutDoubleArray(count, values.data());
        file.EndWriteField();
    }
    // A negative number of matrix values or a negative local flag leaves that field out. This lets
    // a test separate a missing field from one that is empty or 0.
    static void PoseNode(KrzFieldFile& file, std::int64_t id, int matrixValues, int local)
    {
        file.BeginWriteField("PoseNode");
        file.BeginWriteBlock();
        file.WriteInt64Field("Node", id);
        if (matrixValues >= 0) Matrix(file, matrixValues);
        if (local >= 0) file.WriteIntField("Local", local);
        file.EndWriteBlockAndField();
    }
    // Leaves the record's block open for the caller, who adds the entries and then ends block and
    // field.
    static void PoseHeader(KrzFieldFile& file, std::int64_t id, const char* name, const char* subtype)
    {
        file.BeginWriteField("Pose");
        file.PutInt64(id);
        file.PutString(name);
        file.PutString(subtype);
        file.BeginWriteBlock();
    }
};

TEST_F(V7RiggingHandFileTest, PoseEntriesAsTheirFieldsSay)
{
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        KrzScene* read = ReadHandFile(binary, {"Pose"}, [](KrzFieldFile& file) {
            PoseHeader(file, 10, "Pose::rest", "RestPose");
            file.WriteIntField("NbPoseNodes", 5);
            PoseNode(file, 1, 0, 1);     // an empty matrix: zero
            PoseNode(file, 2, 3, 0);     // three values, the rest 0
            PoseNode(file, -1, 16, 0);   // no node
            PoseNode(file, 99, 16, 0);   // no object has the id
            PoseNode(file, 1, 40, 0);    // held already
            file.EndWriteBlockAndField();
            PoseHeader(file, 11, "Pose::bind", "BindPose");
            // The count claims far more entries than there are: the loop ends with the records.
            file.WriteIntField("NbPoseNodes", 2147483647);
            // This entry has no matrix and claims to be local. It is kept with an identity matrix,
            // and the flag is ignored because the pose is a bind pose.
            PoseNode(file, 2, -1, 1);
            file.EndWriteBlockAndField();
        });
        KrzPose* rest = FindObject<KrzPose>(read, "rest");
        ASSERT_NE(rest, nullptr);
        // Of the five entries, two remain: the first for each model. The entry without a node, the
        // one with an unknown id and the second one for Hips are dropped.
        ASSERT_EQ(rest->GetCount(), 2);
        EXPECT_TRUE(rest->IsLocalMatrix(0));
        EXPECT_EQ(rest->GetMatrix(0).Get(0, 0), 0.0);
        // An empty matrix field gives zero everywhere, even in the last corner, and not the
        // identity that a missing field gives.
        EXPECT_EQ(rest->GetMatrix(0).Get(3, 3), 0.0);
        EXPECT_FALSE(rest->IsLocalMatrix(1));
        // The three values 1, 2, 3 fill the start of row 0, so (0, 2) holds 3 and the next place
        // holds 0.
        EXPECT_EQ(rest->GetMatrix(1).Get(0, 2), 3.0);
        EXPECT_EQ(rest->GetMatrix(1).Get(0, 3), 0.0);
        KrzPose* bind = FindObject<KrzPose>(read, "bind");
        ASSERT_NE(bind, nullptr);
        ASSERT_EQ(bind->GetCount(), 1);
        EXPECT_FALSE(bind->IsLocalMatrix(0));
        EXPECT_EQ(bind->GetMatrix(0).Get(1, 1), 1.0);
        read->Destroy(true);
    }
}

TEST_F(V7RiggingHandFileTest, PoseSceneNodesFindTheirParentsBackwards)
{
    KrzScene* read = ReadHandFile(true, {"Pose"}, [](KrzFieldFile& file) {
        PoseHeader(file, 10, "Pose::pose", "CharacterPose");
        file.BeginWriteField("PoseScene");
        file.BeginWriteBlock();
        file.WriteIntField("NbPoseNodes", 2147483647);
        // The order matters, because a parent is looked for among the nodes read before. The
        // second "a" finds the first one, "c" finds nothing but itself and "d" names a node that
        // does not exist.
        for (const auto& [node, parent] : {std::pair<const char*, const char*>{"a", "RootNode"},
                                           {"b", "a"},
                                           {"a", "a"},
                                           {"c", "c"},
                                           {"d", "nobody"}}) {
            file.BeginWriteField("PoseNode");
            file.BeginWriteBlock();
            file.WriteStringField("Node", node);
            file.WriteStringField("Parent", parent);
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        // A character pose record without a pose scene. It must not add a pose, so the count
        // checked below stays at 1.
        PoseHeader(file, 11, "Pose::none", "CharacterPose");
        file.EndWriteBlockAndField();
    });
    ASSERT_EQ(read->GetCharacterPoseCount(), 1);
    KrzScene* poseScene = read->GetCharacterPose(0)->GetPoseScene();
    // Five records and the root make six nodes. Those without a parent still exist in the scene,
    // but they are not hung under the root, which has one child.
    ASSERT_EQ(poseScene->GetNodeCount(), 6);
    KrzNode* root = poseScene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 1);
    KrzNode* a = root->GetChild(0);
    ASSERT_EQ(a->GetChildCount(), 2);
    EXPECT_STREQ(a->GetChild(0)->GetName(), "b");
    // The second "a" names itself: it goes under the first, never under itself.
    KrzNode* second = a->GetChild(1);
    EXPECT_STREQ(second->GetName(), "a");
    EXPECT_EQ(second->GetChildCount(), 0);
    KrzNode* c = FindNode(poseScene, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_EQ(FindNode(poseScene, "d")->GetParent(), nullptr);
}

TEST_F(V7RiggingHandFileTest, CharacterLinksNamedPositionalAndUnknown)
{
    // The scaling field can be left out, so a test can see that a link without it keeps the
    // scaling of 1.
    const auto link = [](KrzFieldFile& file, const char* name, double tx, bool withScaling) {
        file.BeginWriteField("LINK");
        file.PutString(name);
        file.BeginWriteBlock();
        file.WriteDoubleField("TOFFSETX", tx);
        if (withScaling) file.WriteDoubleField("SOFFSETY", 4.0);
        file.EndWriteBlockAndField();
    };
    KrzScene* read = ReadHandFile(false, {"Constraint"}, [&](KrzFieldFile& file) {
        file.BeginWriteField("Constraint");
        file.PutInt64(20);
        file.PutString("Constraint::hero");
        file.PutString("Character");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 201650);
        file.WriteIntField("LOCK_PICK", 1);
        file.BeginWriteField("LEFTHAND");
        // Here the first link has a name, so links are matched by name. The unknown bone is passed
        // over without upsetting the next one, and "ns:" is dropped before the comparison.
        file.BeginWriteBlock();
        // Named links, some missing, one unknown, one with a name-space prefix.
        link(file, "LeftHandIndex1", 1.0, true);
        link(file, "NoSuchBone", 2.0, false);
        link(file, "ns:LeftHandMiddle2", 3.0, false);
        file.EndWriteBlockAndField();
        file.BeginWriteField("SPINE");
        file.BeginWriteBlock();
        // An empty first name: by position.
        link(file, "", 5.0, false);
        link(file, "whatever", 6.0, false);
        file.EndWriteBlockAndField();
        // The reference node differs from the other groups: its name stands directly in the block,
        // without a "LINK" record around it.
        file.BeginWriteField("REFERENCE");
        file.BeginWriteBlock();
        file.WriteStringField("NAME", "RefTemplate");
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    });
    KrzCharacter* hero = FindObject<KrzCharacter>(read, "hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetVersion(), 201650);
    // The field LOCK_PICK sets the property, while the lock that the record does not mention stays
    // off.
    EXPECT_TRUE(hero->FindProperty("LockPick").GetBool());
    EXPECT_FALSE(hero->FindProperty("LockXForm").GetBool());
    KrzCharacterLink out;
    ASSERT_TRUE(hero->GetCharacterLink(KrzCharacter::ReferenceNodeId, &out));
    EXPECT_EQ(std::string(out.templateName.Text()), "RefTemplate");
    // The offsets of a link read without its scaling fields: scaling 1, 1, 1.
    EXPECT_EQ(out.offsetS[0], 1.0);
    EXPECT_EQ(out.offsetS[2], 1.0);
    // Links without a node or a name hold their offsets only.
    const KrzCharacterLink* index = hero->GetCharacterLinkPtr(NodeId("LeftHandIndex1"));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->offsetT[0], 1.0);
    // Just the y scaling was written, so y is 4 and x keeps its default of 1.
    EXPECT_EQ(index->offsetS[1], 4.0);
    EXPECT_EQ(index->offsetS[0], 1.0);
    const KrzCharacterLink* middle = hero->GetCharacterLinkPtr(NodeId("LeftHandMiddle2"));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->offsetT[0], 3.0);
    // Missing links stay as they were.
    EXPECT_EQ(hero->GetCharacterLinkPtr(NodeId("LeftHandRing1"))->offsetT[0], 0.0);
    // Positional: the first two elements of the spine group.
    for (int i = 0; i < 2; ++i) {
        const KrzCharacterLink* positional = hero->GetCharacterLinkPtr(KrzCharacter::GetGroupNodeId(2, i));
        ASSERT_NE(positional, nullptr);
        // With an empty first name the whole group goes by position, and the second link's name
        // "whatever" plays no part. Element 0 gets 5 and element 1 gets 6.
        EXPECT_EQ(positional->offsetT[0], 5.0 + i) << i;
    }
}

TEST_F(V7RiggingHandFileTest, ContainerTemplatesExtractOnlyInsideTheirFolder)
{
    const std::string base = Path("base.template");
    // The base template extends a second one that lies in the same folder. With embedding switched
    // on below, both files must travel inside the scene file.
    Save(base, "<templates><template name=\"base\"><extends template=\"pkg.parent\"/></template></templates>");
    Save(Path("parent.template"), "<templates><template name=\"parent\"/></templates>");
    SetBool("Export|AdvOptGrp|Krz|EMBEDDED", true);
    // Dots in a name become folders, so "pkg.base" is extracted to pkg/base.template. The other
    // name contains a step to the parent folder and must not be turned into a path at all.
    for (const char* name : {"pkg.base", "a./../x"}) {
        SCOPED_TRACE(name);
        KrzScene* source = KrzScene::Create(manager, "source");
        KrzContainer* container = KrzContainer::Create(source, "box");
        container->TemplateName.SetString(KrzString(name));
        container->TemplatePath.SetString(KrzString(base.c_str()));
        container->GetContainerTemplate()->AddExtendTemplate("pkg.parent");
        const std::string path = Write(source, Binary, "", "container.krz");
        // Removes what an earlier pass or the writer may have left in the media folder, so that
        // the files found afterwards come from this read.
        std::filesystem::remove_all(Path("container.krm"));
        KrzScene* read = Read(path);
        KrzContainer* back = FindObject<KrzContainer>(read, "box");
        ASSERT_NE(back, nullptr);
        KrzContainerTemplate* containerTemplate = back->GetContainerTemplate();
        if (std::string(name) == "pkg.base") {
            const std::string extracted = containerTemplate->ContainerTemplatePath.GetString().Text();
            EXPECT_EQ(extracted, Path("container.krm") + "/templates/pkg/base.template");
            EXPECT_EQ(Load(extracted), Load(base));
            // The extended template is extracted next to the base, with its content unchanged,
            // although the container itself names just the base.
            EXPECT_EQ(Load(Path("container.krm") + "/templates/pkg/parent.template"), Load(Path("parent.template")));
            ASSERT_EQ(containerTemplate->GetExtendTemplateCount(), 1);
            EXPECT_STREQ(containerTemplate->GetExtendTemplateName(0), "pkg.parent");
        } else {
            // For the refused name the template path stays empty, no file turns up at the places
            // checked, and the extended templates are not taken over either. The container itself
            // is still read.
            EXPECT_STREQ(containerTemplate->ContainerTemplatePath.GetString().Text(), "");
            EXPECT_FALSE(std::filesystem::exists(Path("x.template")));
            EXPECT_FALSE(std::filesystem::exists(folder + "/../x.template"));
            EXPECT_EQ(containerTemplate->GetExtendTemplateCount(), 0);
        }
        read->Destroy(true);
        source->Destroy(true);
    }
}

} // namespace
