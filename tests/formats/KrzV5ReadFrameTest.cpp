// The version 5 read sequence after the models: the objects of the 5.8 layout by type word and
// subtype, producer cameras leaving the tree, camera background textures by name, the scene
// information of "SceneGenericPersistence", the take list of the summary, and the fix-ups.
#include "KrzV6FixtureSupport.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <functional>
#include <string>

using namespace krzsdk;

namespace {

// Fixture whose tests mostly write a small file, read it back through KrzFormatReaderV5 and
// compare the resulting scene with what was written. The manager, importer, exporter, settings and
// the two status objects are inherited, so helpers and test bodies share them. Files are either
// laid down field by field with KrzFieldFile, when a layout has to be exact, or produced by
// KrzFormatWriterV5 from a scene.
class KrzV5ReadFrameTest : public krztest::V6FileTest {
protected:
    // A 5800 file with "Definitions" (the 5.8 layout); `objects` fills the "Objects" block and
    // `rest` puts the top-level records after it.
    std::string ObjectFile(const char* name, const std::vector<const char*>& types,
                           const std::function<void(KrzFieldFile&)>& objects,
                           const std::function<void(KrzFieldFile&)>& rest = {})
    {
        const std::string path = Path(name);
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        // A gtest ASSERT macro needs a function that returns void, so a failure here is only
        // recorded with EXPECT and the helper runs on to return the path.
        EXPECT_TRUE(file.CreateFile(path.c_str(), nullptr, false, false, &info)) << fileStatus.Message();
        // The definitions come before "Objects", and their list decides which type words the
        // reader takes up. A record whose type word is not in `types` is written to the file but
        // yields no object.
        krztest::WriteV6Definitions(file, types);
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        objects(file);
        file.EndWriteBlockAndField();
        // Calling an empty std::function throws, so the default for `rest` has to be tested first.
        // Tests use this slot for "Connections" and for settings blocks, which thus follow the
        // objects they refer to.
        if (rest) rest(file);
        // The file is closed before its path is handed out, so a reader that opens it finds the
        // whole content.
        EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
        return path;
    }

    // One object record: its head (full name, subtype when given) and a block `body` fills.
    static void Record(KrzFieldFile& file, const char* type, const char* fullName, const char* subtype = nullptr,
                       const std::function<void(KrzFieldFile&)>& body = {})
    {
        file.BeginWriteField(type);
        file.PutString(fullName);
        // A null subtype and an empty one give different heads. "Model::Boat" with no subtype
        // writes one value, while "Material::Paint" with "" writes two, the second being an empty
        // string.
        if (subtype != nullptr) file.PutString(subtype);
        file.BeginWriteBlock();
        // Without a body the record still gets its block, only an empty one.
        if (body) body(file);
        file.EndWriteBlockAndField();
    }

    // Writes one link as a flat list of values: the link kind, the source and then the
    // destination. {"OO", "Model::Mast", "Model::Boat"} therefore puts Mast below Boat. A "PO"
    // link has four values, because the property name follows the source object that owns it.
    static void Connect(KrzFieldFile& file, std::initializer_list<const char*> values)
    {
        file.BeginWriteField("Connect");
        for (const char* value : values) file.PutString(value);
        file.EndWriteField();
    }

    // Puts the links in a top-level block of their own. The tests call it from the `rest` argument
    // of ObjectFile, so every object named in a link has already been written by then.
    static void Connections(KrzFieldFile& file, const std::function<void(KrzFieldFile&)>& links)
    {
        file.BeginWriteField("Connections");
        file.BeginWriteBlock();
        links(file);
        file.EndWriteBlockAndField();
    }

    // Runs the whole sequence in the order open, options pass, document, close. False means that
    // either the opening or the document read failed, and `status` then holds the message that
    // callers print.
    bool ReadV5(KrzScene* scene, const std::string& path)
    {
        // The status is shared by all reads of a test, and some tests read the same file twice, so
        // an old error must not show up in the message of a later read.
        status.Clear();
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        if (!reader.OpenFile(path.c_str())) return false;
        // The argument true lets the options pass scan the content, which a file without a summary
        // needs. Its result is not used here, since only the document read decides the outcome.
        reader.GetOptions(true);
        // The result is kept in a local so that the file can be closed before returning, whether
        // or not the read succeeded.
        const bool read = reader.ReadDocument(scene);
        reader.CloseFile();
        return read;
    }

    // A node of the scene by name, wherever it hangs.
    static KrzNode* NodeNamed(KrzScene* scene, const char* name)
    {
        // Walks the flat node list of the scene instead of the tree, so a node that no link
        // attached to the root is found too. This is also why a null result is good evidence that
        // a node is gone and not merely detached. With duplicate names the first one wins.
        for (int i = 0; i < scene->GetNodeCount(); ++i) {
            if (std::string(scene->GetNode(i)->GetName()) == name) return scene->GetNode(i);
        }
        return nullptr;
    }

    // The class id filters the scene's sources, and that filter is what justifies the static_cast.
    // The count is checked first, so a scene without such an object gives null.
    template <typename T>
    static T* FirstOf(KrzScene* scene)
    {
        return scene->GetSrcObjectCount(T::ClassId) > 0 ? static_cast<T*>(scene->GetSrcObject(T::ClassId, 0)) : nullptr;
    }
};

TEST_F(KrzV5ReadFrameTest, EveryObjectKindIsMadeByTypeWordAndSubtype)
{
    // Each type word used by a record below has to be in this list, or the record would be passed
    // over and the test would fail for the wrong reason.
    const std::string path = ObjectFile(
        "kinds.krz",
        {"SceneInfo", "Model", "Material", "Texture", "Video", "Deformer", "Pose", "GenericNode", "Constraint", "ControlSetPlug"},
        [](KrzFieldFile& file) {
            // The title sits one level down, inside "MetaData", so finding "Harbour" later shows
            // that the nested block was read as well.
            Record(file, "SceneInfo", "SceneInfo::GlobalInfo", "UserData", [](KrzFieldFile& f) {
                f.WriteIntField("Version", 100);
                f.BeginWriteField("MetaData");
                f.BeginWriteBlock();
                f.WriteStringField("Title", "Harbour");
                f.EndWriteBlockAndField();
            });
            Record(file, "Model", "Model::Boat");
            Record(file, "Model", "Model::Mast");
            Record(file, "Material", "Material::Paint", "");
            Record(file, "Texture", "Texture::Wood", "");
            Record(file, "Video", "Video::Clip", "Clip");
            Record(file, "Deformer", "Deformer::Hull", "Skin", [](KrzFieldFile& f) { f.WriteIntField("MultiLayer", 1); });
            // The two lists run in parallel: index 0 has weight 0.5 and index 2 has weight 1.0.
            // Skipping index 1 makes a position in the list differ from the value stored there.
            Record(file, "Deformer", "Deformer::Rib", "Cluster", [](KrzFieldFile& f) {
                f.BeginWriteField("Indexes");
                f.PutInt(0);
                f.PutInt(2);
                f.EndWriteField();
                f.BeginWriteField("Weights");
                f.PutDouble(0.5);
                f.PutDouble(1.0);
                f.EndWriteField();
            });
            // Subtypes the table does not know make nothing.
            Record(file, "Deformer", "Deformer::Odd", "Wobble");
            Record(file, "Pose", "Pose::Rest", "BindPose", [](KrzFieldFile& f) {
                // The count announces two nodes, but only "Model::Boat" exists. The pose must end
                // with one entry, so the result follows the names that resolve and not this
                // number.
                f.WriteIntField("NbPoseNodes", 2);
                for (const char* node : {"Model::Boat", "Model::Nobody"}) {
                    f.BeginWriteField("PoseNode");
                    f.BeginWriteBlock();
                    f.WriteStringField("Node", node);
                    f.EndWriteBlockAndField();
                }
            });
            // A second pose with an unknown subtype. It must not raise the pose count above one.
            Record(file, "Pose", "Pose::Other", "Sideways");
            Record(file, "GenericNode", "GenericNode::Helper", "");
            Record(file, "Constraint", "Constraint::Follow", "Position From Positions");
            // "Custom" has a class of its own in the scene library, yet a record of this subtype
            // is expected to create nothing.
            Record(file, "Constraint", "Constraint::Mine", "Custom");
            // The type word alone does not settle the class: a "Constraint" record of subtype
            // "Character" has to come out as a character.
            Record(file, "Constraint", "Constraint::Captain", "Character");
            Record(file, "ControlSetPlug", "ControlSetPlug::Rig", "ControlSetPlug");
            // Here the type word is known and only the subtype is wrong, so this plug must be left
            // out while "Rig" is kept.
            Record(file, "ControlSetPlug", "ControlSetPlug::NotOne", "Other");
        },
        [](KrzFieldFile& file) {
            Connections(file, [](KrzFieldFile& f) {
                // "Model::Scene" stands for the root node. No record has that name, yet Boat is
                // looked up directly from the root further down.
                Connect(f, {"OO", "Model::Boat", "Model::Scene"});
                Connect(f, {"OO", "Model::Mast", "Model::Boat"});
                Connect(f, {"OO", "Material::Paint", "Model::Boat"});
                Connect(f, {"OO", "Deformer::Rib", "Deformer::Hull"});
            });
        });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(ReadV5(scene, path)) << status.Message();

    ASSERT_NE(scene->GetDocumentInfo(), nullptr);
    EXPECT_EQ(std::string(scene->GetDocumentInfo()->mTitle.Text()), "Harbour");
    KrzNode* boat = scene->GetRootNode()->FindChild("Boat", false);
    ASSERT_NE(boat, nullptr);
    ASSERT_NE(boat->FindChild("Mast", false), nullptr);
    ASSERT_EQ(scene->GetMaterialCount(), 1);
    EXPECT_STREQ(scene->GetMaterial(0)->GetName(), "Paint");
    // The material record carries neither a shading model nor any property, so Phong is what a
    // bare "Material" record turns into.
    EXPECT_TRUE(scene->GetMaterial(0)->IsA(KrzSurfacePhong::ClassId));
    // The full names resolve in "Connections".
    EXPECT_EQ(boat->GetSrcObjectCount(KrzSurfaceMaterial::ClassId), 1);
    ASSERT_EQ(scene->GetTextureCount(), 1);
    EXPECT_TRUE(scene->GetTexture(0)->IsA(KrzFileTexture::ClassId));
    EXPECT_EQ(scene->GetVideoCount(), 1);

    EXPECT_EQ(scene->GetSrcObjectCount(KrzSkin::ClassId), 1);
    // Three "Deformer" records were written. One skin and one sub-deformer account for Hull and
    // Rib, so anything of these kinds made for "Wobble" would show as a higher count.
    EXPECT_EQ(scene->GetSrcObjectCount(KrzSubDeformer::ClassId), 1);
    KrzSkin* skin = FirstOf<KrzSkin>(scene);
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(skin->GetMultiLayer());
    // The cluster belongs to the skin only through the "OO" link from Rib to Hull, so this checks
    // the link and not just the two records.
    ASSERT_EQ(skin->GetClusterCount(), 1);
    KrzCluster* cluster = FirstOf<KrzCluster>(scene);
    ASSERT_NE(cluster, nullptr);
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 2);
    EXPECT_DOUBLE_EQ(cluster->GetControlPointWeights()[0], 0.5);

    // The pose entry of an unknown node is dropped; the pose is still added.
    ASSERT_EQ(scene->GetPoseCount(), 1);
    KrzPose* pose = scene->GetPose(0);
    EXPECT_TRUE(pose->IsBindPose());
    ASSERT_EQ(pose->GetCount(), 1);
    // Comparing pointers shows that the name in the pose entry was resolved to the very node in
    // the tree, not to a copy with the same name.
    EXPECT_EQ(pose->GetNode(0), boat);

    EXPECT_EQ(scene->GetSrcObjectCount(KrzGenericNode::ClassId), 1);
    // Of the three "Constraint" records, Follow is the position constraint, Mine gives nothing and
    // Captain is counted as a character below.
    EXPECT_EQ(scene->GetSrcObjectCount(KrzConstraintPosition::ClassId), 1);
    EXPECT_EQ(scene->GetSrcObjectCount(KrzConstraintCustom::ClassId), 0);
    ASSERT_EQ(scene->GetCharacterCount(), 1);
    EXPECT_STREQ(scene->GetCharacter(0)->GetName(), "Captain");
    ASSERT_EQ(scene->GetControlSetPlugCount(), 1);
    EXPECT_STREQ(scene->GetControlSetPlug(0)->GetName(), "Rig");
}

TEST_F(KrzV5ReadFrameTest, TypeWordsDefinitionsLacksAreNotRead)
{
    // Only "Model" is listed, although the block holds three kinds of records. The model comes
    // first and must survive, which shows that the other two were skipped without stopping the
    // read.
    const std::string path = ObjectFile("unlisted.krz", {"Model"}, [](KrzFieldFile& file) {
        Record(file, "Model", "Model::Kept");
        Record(file, "Material", "Material::Unlisted", "");
        Record(file, "Constraint", "Constraint::Unlisted", "Aim");
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
    // No link attaches this node to the root, so it is looked up in the node list of the scene.
    EXPECT_NE(NodeNamed(scene, "Kept"), nullptr);
    EXPECT_EQ(scene->GetMaterialCount(), 0);
    // The filter is the general constraint class, so that a constraint of whatever subtype would
    // be noticed.
    EXPECT_EQ(scene->GetSrcObjectCount(KrzConstraint::ClassId), 0);
}

TEST_F(KrzV5ReadFrameTest, ProducerCameraTakesOverAndLeavesNoNode)
{
    const std::string path = ObjectFile("producer.krz", {"Model"}, [](KrzFieldFile& file) {
        // The camera is recognised from its name together with the "Type" field inside the block,
        // since the head of the record has no subtype here.
        Record(file, "Model", "Model::Producer Perspective", nullptr, [](KrzFieldFile& f) {
            f.WriteIntField("Version", 232);
            f.WriteStringField("Type", "Camera");
            // A distinctive value that is read back from the scene's camera settings. It shows
            // that the data of the record was taken over, not merely that some producer camera
            // exists.
            f.WriteDoubleField("CameraOrthoZoom", 3.5);
        });
        // A camera of any other name stays a node.
        Record(file, "Model", "Model::Shot", nullptr, [](KrzFieldFile& f) {
            f.WriteIntField("Version", 232);
            f.WriteStringField("Type", "Camera");
        });
    }, [](KrzFieldFile& file) {
        // Links naming the camera that went reach nothing.
        Connections(file, [](KrzFieldFile& f) {
            // The two links name the removed camera once as source and once as destination.
            // Neither may fail the read or bring the node back.
            Connect(f, {"OO", "Model::Producer Perspective", "Model::Scene"});
            Connect(f, {"OO", "Model::Shot", "Model::Producer Perspective"});
        });
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
    EXPECT_EQ(NodeNamed(scene, "Producer Perspective"), nullptr);
    KrzCamera* perspective = scene->GetSceneCameraSettings()->GetCameraProducerPerspective();
    ASSERT_NE(perspective, nullptr);
    EXPECT_DOUBLE_EQ(perspective->OrthoZoom.GetDouble(), 3.5);
    // Its only link led to the removed camera, so Shot is not searched for below the root but in
    // the scene's node list.
    KrzNode* shot = NodeNamed(scene, "Shot");
    ASSERT_NE(shot, nullptr);
    EXPECT_NE(shot->GetCamera(), nullptr);
}

TEST_F(KrzV5ReadFrameTest, ReversedConstraintLinkEndsAsItsOnlySource)
{
    const std::string path = ObjectFile("constraint.krz", {"Model", "Constraint"}, [](KrzFieldFile& file) {
        Record(file, "Model", "Model::Follower");
        // A second model that the constraint never mentions. With it in the scene, a reader that
        // picked just any node as the constrained object could fail the final comparison.
        Record(file, "Model", "Model::Other");
        Record(file, "Constraint", "Constraint::Stick", "Position From Positions");
    }, [](KrzFieldFile& file) {
        Connections(file, [](KrzFieldFile& f) {
            Connect(f, {"OO", "Model::Follower", "Model::Scene"});
            Connect(f, {"OO", "Model::Other", "Model::Scene"});
            // Version 5 files connect the constrained object as a destination of the property.
            Connect(f, {"PO", "Constraint::Stick", "Constrained Object", "Model::Follower"});
        });
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
    auto* constraint = FirstOf<KrzConstraintPosition>(scene);
    ASSERT_NE(constraint, nullptr);
    const KrzProperty property = constraint->FindProperty("Constrained Object");
    ASSERT_TRUE(property.IsValid());
    // No destination may remain. Adding the link in the right direction without removing the one
    // from the file would leave 1 here and still satisfy the source check that follows.
    EXPECT_EQ(property.GetDestinationObjectCountAny(), 0);
    ASSERT_EQ(property.GetSourceObjectCountAny(), 1);
    EXPECT_EQ(property.GetSourceObjectAt(0), scene->GetRootNode()->FindChild("Follower", true));
}

TEST_F(KrzV5ReadFrameTest, CamerasGetTheFileTexturesTheyName)
{
    // No file is involved: cameras and textures are made in memory, and the reader is used only
    // for its list of links, which is filled first and resolved against the scene afterwards.
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCamera* first = KrzCamera::Create(scene, "first");
    KrzCamera* second = KrzCamera::Create(scene, "second");
    KrzCamera* third = KrzCamera::Create(scene, "third");
    KrzFileTexture* sky = KrzFileTexture::Create(scene, "Sky");
    KrzFileTexture* old = KrzFileTexture::Create(scene, "Old");
    // A texture that no camera asks for, so that the name has to decide among several candidates.
    KrzFileTexture::Create(scene, "Ground");
    // The first camera starts with a source already connected, which the resolved link has to
    // replace and not join.
    first->BackgroundTexture.ConnectSourceObject(old);
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    // Two cameras naming one texture both get it; an earlier source gives way; an unknown name
    // changes nothing.
    ASSERT_TRUE(reader.AddCameraTextureLink(first, "Sky"));
    ASSERT_TRUE(reader.AddCameraTextureLink(second, "Sky"));
    // Recording a link does not look the name up, so this succeeds. The resolving call also
    // returns true for it and leaves the camera without a texture.
    ASSERT_TRUE(reader.AddCameraTextureLink(third, "Nowhere"));
    EXPECT_TRUE(reader.ResolveCameraTextureLinks(*scene));
    for (KrzCamera* camera : {first, second}) {
        SCOPED_TRACE(camera->GetName());
        // For the first camera a count of 1 means that "Old" was disconnected. Had the new texture
        // just been added, the count would be 2.
        ASSERT_EQ(camera->BackgroundTexture.GetSourceObjectCountAny(), 1);
        EXPECT_EQ(camera->BackgroundTexture.GetSourceObjectAt(0), sky);
    }
    EXPECT_EQ(third->BackgroundTexture.GetSourceObjectCountAny(), 0);
}

TEST_F(KrzV5ReadFrameTest, FixUpsTurnOlderLightAnglesAndKeepTheRest)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    struct Case {
        const char* property;
        double value;
        bool inner;
    };
    // Each row names an older property, the angle stored in it and which of the two current angles
    // it must end up in: "HotSpot" goes to the inner one, "Cone angle" to the outer one.
    const Case cases[] = {{"HotSpot", 30.0, true}, {"Cone angle", 70.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        KrzNode* node = KrzNode::Create(scene, c.property);
        scene->GetRootNode()->AddChild(node);
        KrzLight* light = KrzLight::Create(scene, "");
        node->SetNodeAttribute(light);
        // The starting angles differ from each other and from the values of both cases, so a
        // change to the wrong angle or an unwanted reset can be seen.
        light->InnerAngle.SetDouble(1.0);
        light->OuterAngle.SetDouble(2.0);
        // The property is added to the light by name, as the older name is not among its current
        // members. It has to be there before the fix-up runs.
        KrzProperty older = KrzProperty::Create(light, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), c.property);
        ASSERT_TRUE(older.IsValid());
        older.SetDouble(c.value);
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        EXPECT_TRUE(reader.FixUpAfterRead(*scene, true));
        // With "HotSpot" at 30 the angles become 30 and 2. With "Cone angle" at 70 they become 1
        // and 70. The angle that has no older property keeps its starting value.
        EXPECT_DOUBLE_EQ(light->InnerAngle.GetDouble(), c.inner ? c.value : 1.0);
        EXPECT_DOUBLE_EQ(light->OuterAngle.GetDouble(), c.inner ? 2.0 : c.value);
        // The scene is shared by the cases, so this node goes before the next fix-up passes over
        // it.
        node->Destroy();
    }
}

TEST_F(KrzV5ReadFrameTest, SceneInformationOfThePersistenceBlock)
{
    // The older layout: models straight in the first section, the block after them.
    const std::string path = Path("persisted.krz");
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        ASSERT_TRUE(file.CreateFile(path.c_str(), nullptr, false, false, &info)) << fileStatus.Message();
        // The model stands at the top level, with no definitions and no "Objects" block around it.
        // ObjectFile cannot be used here because it writes both.
        Record(file, "Model", "Model::Solo", nullptr, [](KrzFieldFile& f) { f.WriteIntField("Version", 194); });
        file.BeginWriteField("SceneGenericPersistence");
        file.BeginWriteBlock();
        // In this layout the head holds just the name, and the subtype "UserData" moves into the
        // block as the "Type" field.
        Record(file, "SceneInfo", "SceneInfo::GlobalInfo", nullptr, [](KrzFieldFile& f) {
            f.WriteStringField("Type", "UserData");
            f.WriteIntField("Version", 100);
            f.BeginWriteField("MetaData");
            f.BeginWriteBlock();
            f.WriteStringField("Author", "Ahab");
            f.EndWriteBlockAndField();
        });
        file.EndWriteBlockAndField();
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
    }
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
    // The file has no "Connections" block, so the read itself has to put the model below the root.
    EXPECT_NE(scene->GetRootNode()->FindChild("Solo", true), nullptr);
    ASSERT_NE(scene->GetDocumentInfo(), nullptr);
    EXPECT_EQ(std::string(scene->GetDocumentInfo()->mAuthor.Text()), "Ahab");
}

TEST_F(KrzV5ReadFrameTest, TakesOfTheSummaryListAreRead)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* mover = KrzNode::Create(scene, "mover");
    scene->GetRootNode()->AddChild(mover);
    // The stack and the take information set further down share the name "Take". That name is also
    // what the take list and the read-back stack are checked against.
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    // The argument true creates the curve node on this layer, as the new property has none yet.
    // The lookup after the read passes false, so it cannot create what it is meant to find.
    KrzAnimCurveNode* curveNode = mover->FindProperty("Lcl Translation").GetCurveNode(layer, true);
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "curve");
    curve->KeyModifyBegin();
    // KeyAdd returns the index of the new key, which KeySetValue then fills. The keys lie at one
    // and two seconds with the values 4 and 6, and both belong between KeyModifyBegin and
    // KeyModifyEnd.
    curve->KeySetValue(curve->KeyAdd(KrzTimeValue(1 * KrzTimeValue::TicksPerSecond)), 4.0f);
    curve->KeySetValue(curve->KeyAdd(KrzTimeValue(2 * KrzTimeValue::TicksPerSecond)), 6.0f);
    curve->KeyModifyEnd();
    curveNode->ConnectToChannel(curve, 0);
    KrzTakeInfo take;
    take.name = KrzString("Take");
    take.importName = take.name;
    // The span runs from the first key to the last, one to two seconds, so both keys lie inside
    // the take.
    take.localTimeSpan = KrzTimeRange{KrzTimeValue(1 * KrzTimeValue::TicksPerSecond), KrzTimeValue(2 * KrzTimeValue::TicksPerSecond)};
    ASSERT_TRUE(scene->SetTakeInfo(take));
    const std::string path = Path("takes.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        ASSERT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        ASSERT_TRUE(writer.WriteBody(scene, nullptr)) << writeStatus.Message();
        // The summary is written after the body and before the file is closed. The first half of
        // the loop below depends on it, because the take list is asked for before the document is
        // read.
        ASSERT_TRUE(writer.WriteSummary(scene, 0)) << writeStatus.Message();
        ASSERT_TRUE(writer.CloseFile());
    }
    struct Case {
        bool animation;
        bool stackRead;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.animation ? "animation on" : "animation off");
        // Set before the reader is created, so the option is in place for both the options pass
        // and the document read.
        settings->SetBoolProp("Import|IncludeGrp|Animation", c.animation);
        KrzScene* copy = KrzScene::Create(manager, "copy");
        status.Clear();
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        // The summary answers the options pass without a parse.
        EXPECT_TRUE(reader.GetOptions(false)) << status.Message();
        ASSERT_NE(reader.QueryTakeList(), nullptr);
        // Expected in both cases: switching animation off keeps the stack out of the scene but
        // does not empty the list of takes.
        ASSERT_EQ(reader.QueryTakeList()->GetCount(), 1);
        EXPECT_STREQ((*reader.QueryTakeList())[0]->name.Text(), "Take");
        ASSERT_TRUE(reader.ReadDocument(copy)) << status.Message();
        reader.CloseFile();
        // Searches by name and not by position, so a stack with another name cannot be mistaken
        // for the one that was written.
        KrzAnimStack* readStack = nullptr;
        for (int i = 0; i < copy->GetSrcObjectCount(KrzAnimStack::ClassId); ++i) {
            KrzObject* candidate = copy->GetSrcObject(KrzAnimStack::ClassId, i);
            if (std::string(candidate->GetName()) == "Take") readStack = static_cast<KrzAnimStack*>(candidate);
        }
        ASSERT_EQ(readStack != nullptr, c.stackRead);
        // Reached with null only when the check above expected no stack, so there are no curves to
        // look at in this case.
        if (readStack == nullptr) continue;
        KrzNode* readMover = copy->GetRootNode()->FindChild("mover", true);
        ASSERT_NE(readMover, nullptr);
        KrzAnimCurveNode* readNode = readMover->FindProperty("Lcl Translation").GetCurveNode(readStack->AnimLayerAt(0), false);
        ASSERT_NE(readNode, nullptr);
        KrzAnimCurve* readCurve = readNode->GetCurve(0, 0);
        ASSERT_NE(readCurve, nullptr);
        EXPECT_EQ(readCurve->KeyGetCount(), 2);
    }
    // The last case turned animation off, so the option is switched back on.
    settings->SetBoolProp("Import|IncludeGrp|Animation", true);
}

TEST_F(KrzV5ReadFrameTest, Version5SettingsBlockUnderItsOption)
{
    const std::string path = ObjectFile("settings.krz", {"Model"}, [](KrzFieldFile& file) { Record(file, "Model", "Model::Lamp"); },
                                        [](KrzFieldFile& file) {
                                            file.BeginWriteField("Version5");
                                            file.BeginWriteBlock();
                                            file.BeginWriteField("FogOptions");
                                            file.BeginWriteBlock();
                                            // The reader has to accept the field under exactly
                                            // this spelling, because the fog state checked below
                                            // comes from it.
                                            file.WriteIntField("FlogEnable", 1);
                                            file.WriteDoubleField("FogDensity", 0.25);
                                            // This closes "FogOptions", and the next call closes
                                            // "Version5" around it.
                                            file.EndWriteBlockAndField();
                                            file.EndWriteBlockAndField();
                                        });
    for (const bool option : {true, false}) {
        SCOPED_TRACE(option ? "settings on" : "settings off");
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Global_Settings", option);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
        KrzSceneLightSettings* light = scene->GetSceneLightSettings();
        ASSERT_NE(light, nullptr);
        // The file says 1 in both passes. With the option off the fog must stay disabled, so the
        // block is ignored and not half applied.
        EXPECT_EQ(light->GetFogEnable(), option);
        if (option) {
            EXPECT_DOUBLE_EQ(light->GetFogDensity(), 0.25);
        }
    }
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Global_Settings", true);
}

TEST_F(KrzV5ReadFrameTest, OlderLayoutCharactersAreReadAfterTheModels)
{
    const std::string path = Path("characters.krz");
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        ASSERT_TRUE(file.CreateFile(path.c_str(), nullptr, false, false, &info)) << fileStatus.Message();
        Record(file, "Model", "Model::Hips", nullptr, [](KrzFieldFile& f) { f.WriteIntField("Version", 194); });
        // The empty entry stands for a character block without a "CONSTRAINT" field, which tests
        // the name given by default.
        for (const char* name : {"Constraint::Hero", ""}) {
            file.BeginWriteField("CHARACTER");
            file.BeginWriteBlock();
            if (*name != '\0') file.WriteStringField("CONSTRAINT", name);
            file.EndWriteBlockAndField();
        }
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
    }
    for (const bool option : {true, false}) {
        SCOPED_TRACE(option ? "characters on" : "characters off");
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Character", option);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
        // Both blocks count when the option is on, including the one without a name. With it off
        // neither may appear.
        ASSERT_EQ(scene->GetCharacterCount(), option ? 2 : 0);
        if (!option) continue;
        // "Constraint::Hero" loses its prefix and becomes "Hero", while the block that names
        // nothing ends up as "Character". The order follows the file.
        EXPECT_STREQ(scene->GetCharacter(0)->GetName(), "Hero");
        EXPECT_STREQ(scene->GetCharacter(1)->GetName(), "Character");
    }
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Character", true);
}

TEST_F(KrzV5ReadFrameTest, OptionsPassTakesTheSummaryElseScansTheContent)
{
    constexpr const char* kModels = "Import|AdvOptGrp|FileFormat|Krz|Model_Count";
    constexpr const char* kCharacters = "Import|AdvOptGrp|FileFormat|Krz|Character_Count";
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (const char* name : {"a", "b"}) scene->GetRootNode()->AddChild(KrzNode::Create(scene, name));
    const std::string summarised = Path("summarised.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        ASSERT_TRUE(writer.CreateFile(summarised.c_str())) << writeStatus.Message();
        ASSERT_TRUE(writer.WriteBody(scene, nullptr)) << writeStatus.Message();
        ASSERT_TRUE(writer.WriteSummary(scene, 0)) << writeStatus.Message();
        ASSERT_TRUE(writer.CloseFile());
    }
    const std::string plain = Path("plain.krz");
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        ASSERT_TRUE(file.CreateFile(plain.c_str(), nullptr, false, false, &info)) << fileStatus.Message();
        // Three models against two in the summarised file, so the counts also tell which file an
        // answer came from.
        for (const char* name : {"Model::x", "Model::y", "Model::z"})
            Record(file, "Model", name, nullptr, [](KrzFieldFile& f) { f.WriteIntField("Version", 194); });
        file.BeginWriteField("CHARACTER");
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
    }
    struct Case {
        const std::string* path;
        bool parse;
        bool result;
        std::int32_t models;  // -1: the pass sets nothing
        std::int32_t characters;
    };
    // The summarised file gives 2 models and 0 characters whether or not parsing is allowed. The
    // plain file fails without parsing and leaves both settings alone; with parsing, its 3 models
    // and 1 character are counted from the content.
    const Case cases[] = {{&summarised, false, true, 2, 0}, {&summarised, true, true, 2, 0},
                          {&plain, false, false, -1, -1}, {&plain, true, true, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path + (c.parse ? " parsed" : " not parsed"));
        // The settings outlive each pass, so -1 is planted first. If it is still there afterwards,
        // the pass wrote nothing.
        settings->SetIntProp(kModels, -1);
        settings->SetIntProp(kCharacters, -1);
        status.Clear();
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(c.path->c_str())) << status.Message();
        EXPECT_EQ(reader.GetOptions(c.parse), c.result) << status.Message();
        // The second argument, -2, is not an expected value in any row, so it cannot be confused
        // with the planted -1.
        EXPECT_EQ(settings->GetIntProp(kModels, -2), c.models);
        EXPECT_EQ(settings->GetIntProp(kCharacters, -2), c.characters);
        if (c.result) {
            EXPECT_TRUE(reader.GetFieldFile()->IsLegacyLayout());
        }
        // The pass leaves the file where the read expects it.
        KrzScene* copy = KrzScene::Create(manager, "copy");
        // This runs for every row, including the one whose options pass returned false, so a pass
        // without an answer must not spoil the read either.
        EXPECT_TRUE(reader.ReadDocument(copy)) << status.Message();
        // Comparing addresses is enough here, as each case points at one of the two path strings
        // above.
        EXPECT_EQ(copy->GetRootNode()->GetChildCount(), c.path == &summarised ? 2 : 3);
        reader.CloseFile();
    }
}

TEST_F(KrzV5ReadFrameTest, CharacterPoseCarriesItsSceneOrGoes)
{
    const std::string path = ObjectFile("characterpose.krz", {"Pose"}, [](KrzFieldFile& file) {
        Record(file, "Pose", "Pose::Stance", "CharacterPose", [](KrzFieldFile& f) {
            f.BeginWriteField("PoseScene");
            f.BeginWriteBlock();
            // The records of the nested scene use the older form, in which a model lists its
            // children by full name.
            Record(f, "Model", "Model::Spine", nullptr, [](KrzFieldFile& m) {
                m.WriteIntField("Version", 194);
                m.BeginWriteField("Children");
                m.PutString("Model::Neck");
                m.EndWriteField();
            });
            // Neck is written beside Spine and not inside it. Only the "Children" entry makes it a
            // child, and that entry comes before the record it names.
            Record(f, "Model", "Model::Neck", nullptr, [](KrzFieldFile& m) { m.WriteIntField("Version", 194); });
            f.EndWriteBlockAndField();
        });
        // Without a nested scene the character pose is made and destroyed again.
        Record(file, "Pose", "Pose::Empty", "CharacterPose");
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
    // Two character poses were written, so a count of 1 means that "Empty" did not stay in the
    // scene.
    ASSERT_EQ(scene->GetCharacterPoseCount(), 1);
    KrzCharacterPose* pose = scene->GetCharacterPose(0);
    EXPECT_STREQ(pose->GetName(), "Stance");
    KrzScene* nested = pose->GetPoseScene();
    ASSERT_NE(nested, nullptr);
    KrzNode* spine = nested->GetRootNode()->FindChild("Spine", false);
    ASSERT_NE(spine, nullptr);
    EXPECT_NE(spine->FindChild("Neck", false), nullptr);
}

TEST_F(KrzV5ReadFrameTest, LastSwitcherModelWinsAndTheOneItReplacedIsNamedNoMore)
{
    const std::string path = ObjectFile("switchers.krz", {"Model"}, [](KrzFieldFile& file) {
        // Both records are switchers by their "Type" field. The names differ so that the survivor
        // can be told from the one it replaced.
        for (const char* name : {"Model::Camera Switcher", "Model::Switch2"}) {
            Record(file, "Model", name, nullptr, [](KrzFieldFile& f) {
                f.WriteIntField("Version", 232);
                f.WriteStringField("Type", "CameraSwitcher");
            });
        }
    }, [](KrzFieldFile& file) {
        // The first switcher's node is destroyed when the second takes over: links naming it reach nothing.
        Connections(file, [](KrzFieldFile& f) {
            // The replaced switcher is named once as source and once as destination, so both ends
            // of a link are tried with a node that no longer exists.
            Connect(f, {"OO", "Model::Camera Switcher", "Model::Scene"});
            Connect(f, {"OO", "Model::Switch2", "Model::Camera Switcher"});
        });
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_TRUE(ReadV5(scene, path)) << status.Message();
    KrzCameraSwitcher* held = scene->GetSceneCameraSettings()->GetCameraSwitcher();
    ASSERT_NE(held, nullptr);
    // The settings hold the switcher attribute, and its node tells which record it came from. The
    // second one must have won.
    ASSERT_NE(held->GetNode(0), nullptr);
    EXPECT_STREQ(held->GetNode(0)->GetName(), "Switch2");
    EXPECT_EQ(NodeNamed(scene, "Camera Switcher"), nullptr);
}

} // namespace
