// The version 6 camera and switcher records written and read, the system cameras' correction and
// the switcher's remapping, and the scene fix-ups after a read run on scenes set up as a read
// leaves them (nodes in the reader's node list and object map).
#include "KrzV6FixtureSupport.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>

using namespace krzsdk;

namespace {

// Each test builds its scene by hand, puts the reader over it and calls one reader step directly,
// so a failure points at that step. The manager, importer, exporter and statuses come from the
// base fixture.
class V6CameraFixUpsTest : public krztest::V6FileTest {
protected:
    // Makes a node in the scene and gives it the attribute. A null attribute leaves a bare node,
    // which the constraint test needs, and inTree false leaves the node unconnected to the root,
    // so a step that finds it must come by another way than the node tree.
    KrzNode* Hold(KrzScene* scene, KrzNodeAttribute* attribute, const char* name, bool inTree = true)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        if (inTree) scene->GetRootNode()->AddChild(node);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        return node;
    }
    // The node enters the reader's node list and object map as a Model record would.
    static void Enter(KrzFormatReaderV6& reader, KrzNode* node)
    {
        // The two containers use different keys for the same node: the list takes the bare name,
        // the map the name behind "Model::". A node "Camera1" is therefore found in the map only
        // as "Model::Camera1".
        reader.GetImpl()->nodeList.AddUnsorted(node->GetName(), node);
        reader.EnterObject((std::string("Model::") + node->GetName()).c_str(), node);
    }
    // Scans the whole map by value, because the map is keyed by name and an object left under
    // another key would escape a lookup. The pointer is only compared, never followed, so a node
    // that a fix-up has removed can still be asked about.
    static bool MapHolds(KrzFormatReaderV6& reader, const void* object)
    {
        for (auto* entry = reader.GetImpl()->objectMap.GetFirst(); entry != nullptr; entry = reader.GetImpl()->objectMap.GetNext(entry))
            if (entry->element.value == object) return true;
        return false;
    }
    static KrzVectorTemplate3<double> V(double x, double y, double z) { return {x, y, z}; }
};

// --- Records ---------------------------------------------------------------------------------------------

TEST_F(V6CameraFixUpsTest, CameraAndSwitcherRecordsComeBackAndSystemCamerasKeepTheirRecordPlacement)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCamera* camera = KrzCamera::Create(scene, "cam");
    // The node's name, not the camera's own name "cam", marks this as a system camera; the node
    // "Camera1" further down is the counterpart that gets no correction.
    Hold(scene, camera, "Producer Top");
    camera->Position.SetVector(V(1, 2, 3));
    camera->UpVector.SetVector(V(0, 0, 1));
    camera->InterestPosition.SetVector(V(4, 5, 6));
    camera->ShowAudio.SetBool(true);
    camera->ShowInfoOnMoving.SetBool(false);
    camera->AudioColor.SetVector(V(0.5, 0.25, 0));
    camera->OrthoZoom.SetDouble(3.5);
    // Never passed to Hold, so it has no node when the writer is asked for its body.
    KrzCamera* loose = KrzCamera::Create(scene, "loose");
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switch");
    switcher->WriteCameraIndex(2);
    switcher->AppendCameraName("a");
    switcher->AppendCameraName("b");
    const std::string path = Path("camera.krz");
    {
        KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
        ASSERT_TRUE(writer.CreateFile(path.c_str()));
        KrzFieldFile* file = writer.GetFieldFile();
        file->BeginWriteField("Cam");
        file->BeginWriteBlock();
        EXPECT_TRUE(writer.WriteCameraBody(camera));
        // A camera that no node holds writes nothing.
        EXPECT_FALSE(writer.WriteCameraBody(loose));
        // The refused camera was tried inside the still open block. Closing that block and the
        // file without an error shows that the refusal left the writer usable.
        file->EndWriteBlockAndField();
        file->BeginWriteField("Switch");
        file->BeginWriteBlock();
        EXPECT_TRUE(writer.WriteCameraSwitcherBody(switcher));
        file->EndWriteBlockAndField();
        // The close is checked before the scope ends, and the scope ends before the reader opens
        // the same path, so the reader never meets a half-written file.
        ASSERT_TRUE(writer.CloseFile()) << writeStatus.Message();
    }
    KrzScene* copy = KrzScene::Create(manager, "copy");
    KrzCamera* read = KrzCamera::Create(copy, "read");
    KrzNode* holder = Hold(copy, read, "Producer Top");
    KrzCameraSwitcher* readSwitcher = KrzCameraSwitcher::Create(copy, "readSwitch");
    // A name present before the read. The count of exactly 2 after it shows that the names in the
    // record replace the old ones; appending would give 3.
    readSwitcher->AppendCameraName("stale");
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->ReadFirstSection());
    ASSERT_TRUE(file->FindField("Cam") && file->EnterFieldBlock());
    // Looks for one field of the written body and releases it again before the camera is read, so
    // that ReadCameraAttribute starts with no field held inside the block.
    EXPECT_TRUE(file->FindField("GeometryVersion"));
    file->ReleaseField();
    EXPECT_TRUE(reader.ReadCameraAttribute(read));
    // Undoes EnterFieldBlock and FindField in reverse order. Without both, the search for "Switch"
    // would not start from the level at which that field was written.
    file->LeaveFieldBlock();
    file->ReleaseField();
    EXPECT_EQ(read->Position.GetVector()[2], 3.0);
    EXPECT_EQ(read->InterestPosition.GetVector()[1], 5.0);
    EXPECT_TRUE(read->ShowAudio.GetBool());
    EXPECT_FALSE(read->ShowInfoOnMoving.GetBool());
    EXPECT_EQ(read->AudioColor.GetVector()[0], 0.5);
    EXPECT_EQ(read->OrthoZoom.GetDouble(), 3.5);
    ASSERT_TRUE(file->FindField("Switch") && file->EnterFieldBlock());
    EXPECT_TRUE(reader.ReadCameraSwitcherAttribute(readSwitcher));
    file->LeaveFieldBlock();
    file->ReleaseField();
    EXPECT_EQ(readSwitcher->ReadCameraIndex(), 2);
    ASSERT_EQ(readSwitcher->CameraNameCount(), 2);
    EXPECT_STREQ(readSwitcher->CameraNameAt(1), "b");

    // A property block that moved the system camera afterwards loses to the record.
    read->Position.SetVector(V(9, 9, 9));
    // The camera now holds 9, 9, 9 and its block has been left, so the 1 expected below can only
    // come from what this reader kept when it read the record. The correction therefore needs the
    // same reader that ran ReadCameraAttribute.
    EXPECT_TRUE(reader.CorrectProducerCamera(holder));
    EXPECT_EQ(read->Position.GetVector()[0], 1.0);
    EXPECT_EQ(read->UpVector.GetVector()[2], 1.0);
    // An ordinary camera keeps what its properties say.
    KrzCamera* plain = KrzCamera::Create(copy, "plain");
    KrzNode* plainNode = Hold(copy, plain, "Camera1");
    plain->Position.SetVector(V(9, 9, 9));
    // False means that nothing was corrected, and the position set just above must still be 9.
    EXPECT_FALSE(reader.CorrectProducerCamera(plainNode));
    EXPECT_EQ(plain->Position.GetVector()[0], 9.0);
    reader.CloseFile();
}

TEST_F(V6CameraFixUpsTest, SwitcherBlockStripsTheFirstScopeOfItsNames)
{
    const std::string path = HandFile("switcher.krz", true, [](KrzFieldFile& file) {
        file.BeginWriteField("Switcher");
        file.BeginWriteBlock();
        file.WriteIntField("CameraId", 1);
        // Both names are values of one field. The first carries a scope and the second does not,
        // so the test covers the stripping and also a name that has nothing to strip.
        file.BeginWriteField("CameraIndexName");
        file.PutString("Model::Cam A");
        file.PutString("Cam B");
        file.EndWriteField();
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
    // The switcher's node stays out of the tree; the scene's camera settings, filled on the next
    // line, are what ties the switcher to the scene for the read.
    Hold(scene, switcher, "Camera Switcher", false);
    scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
    // Called straight after the section is read, with no FindField before it: the method finds and
    // enters the "Switcher" field itself, unlike ReadCameraSwitcherAttribute, which wants its
    // block already entered.
    EXPECT_TRUE(reader.ReadSwitcherBlock(scene));
    ASSERT_EQ(switcher->CameraNameCount(), 2);
    EXPECT_STREQ(switcher->CameraNameAt(0), "Cam A");
    EXPECT_STREQ(switcher->CameraNameAt(1), "Cam B");
    reader.CloseFile();
}

// Names listed in the opposite order of the cameras' connection turn the numbers round; numbers
// outside the names, NaN and infinities stay.
TEST_F(V6CameraFixUpsTest, SwitcherNumbersFollowTheCamerasPresent)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // Camera and node get different names on purpose. The switcher lists "First" and "Second", so
    // the match must go by the camera's name and not by "FirstNode" or "SecondNode".
    KrzCamera* first = KrzCamera::Create(scene, "First");
    Hold(scene, first, "FirstNode");
    KrzCamera* second = KrzCamera::Create(scene, "Second");
    Hold(scene, second, "SecondNode");
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
    Hold(scene, switcher, "Camera Switcher", false);
    scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
    // Numbers count from 1 into this list. Number 1 means "Second", which is the second camera
    // connected, so 1 becomes 2; number 2 means "First" and becomes 1; number 3 means "Nobody",
    // matches no camera and stays 3.
    switcher->AppendCameraName("Second");
    switcher->AppendCameraName("First");
    switcher->AppendCameraName("Nobody");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Layer");
    stack->AddMember(layer);
    KrzAnimLayer* second2 = KrzAnimLayer::Create(scene, "Layer2");
    stack->AddMember(second2);
    // The curve node sits on the second layer and none is made on the first, so a remapping that
    // looked at the first layer alone would leave every key unchanged.
    KrzAnimCurveNode* curveNode = switcher->CameraIndex.GetCurveNode(second2, true);
    ASSERT_NE(curveNode, nullptr);
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
    curveNode->ConnectToChannel(curve, 0);
    // The last three cannot be turned into an int: in C++ that conversion is undefined for NaN,
    // infinity and values beyond the int range such as 1e20. The remapping has to test the range
    // on the float before it converts.
    const float values[] = {1.0f, 2.0f, 3.0f, 4.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1e20f};
    curve->KeyModifyBegin();
    for (int k = 0; k < 7; ++k) {
        // The times rise with k, so key k lands at index k and the checks below can use the
        // positions in the values array.
        const int at = curve->KeyAdd(KrzTimeValue(1000 * (k + 1)));
        curve->KeySetValue(at, values[k]);
    }
    curve->KeyModifyEnd();
    // The channel's own value, apart from the keys, is a camera number too. It names "First" and
    // must turn from 2 to 1 like the second key.
    curveNode->SetChannelValue(0, 2.0);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    EXPECT_TRUE(reader.RemapCameraSwitcher(scene));
    EXPECT_EQ(curve->KeyGetValue(0), 2.0f);
    EXPECT_EQ(curve->KeyGetValue(1), 1.0f);
    EXPECT_EQ(curve->KeyGetValue(2), 3.0f);  // names no camera
    EXPECT_EQ(curve->KeyGetValue(3), 4.0f);  // beyond the names
    EXPECT_TRUE(std::isnan(curve->KeyGetValue(4)));
    EXPECT_TRUE(std::isinf(curve->KeyGetValue(5)));
    EXPECT_EQ(curve->KeyGetValue(6), 1e20f);
    EXPECT_EQ(curveNode->GetChannelValue(0), 1.0);
}

// --- Fix-ups ------------------------------------------------------------------------------------------

// System cameras and all but the last switcher leave the tree and every index of the read, by
// object (the map is keyed by full record names).
TEST_F(V6CameraFixUpsTest, SystemCamerasAndFormerSwitchersLeaveEveryIndex)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCamera* top = KrzCamera::Create(scene, "topCamera");
    // A marker value: finding 17 in the settings' top camera afterwards shows that the values of
    // the camera read have reached it.
    top->FieldOfView.SetDouble(17.0);
    KrzNode* topNode = Hold(scene, top, "Producer Top", false);
    KrzNode* other = Hold(scene, KrzCamera::Create(scene, "otherCamera"), "Camera1");
    KrzCameraSwitcher* firstSwitcher = KrzCameraSwitcher::Create(scene, "first");
    KrzNode* firstNode = Hold(scene, firstSwitcher, "Camera Switcher", false);
    KrzCameraSwitcher* secondSwitcher = KrzCameraSwitcher::Create(scene, "second");
    KrzNode* secondNode = Hold(scene, secondSwitcher, "Camera Switcher 2", false);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    // The order matters: the second switcher is entered after the first, and the last one is the
    // one that stays.
    for (KrzNode* node : {topNode, other, firstNode, secondNode}) Enter(reader, node);
    ASSERT_TRUE(reader.FixUpScene(scene));
    KrzSceneCameraSettings& settings = *scene->GetSceneCameraSettings();
    EXPECT_DOUBLE_EQ(settings.GetCameraProducerTop()->FieldOfView.GetDouble(), 17.0);
    EXPECT_EQ(settings.GetCameraSwitcher(), secondSwitcher);
    KrzV6ReaderImpl& impl = *reader.GetImpl();
    ASSERT_EQ(impl.nodeList.GetCount(), 2);
    // Compared as a set, so the test does not depend on the order in which the list keeps the
    // nodes. Of the four entered, the system camera and the first switcher are gone.
    const std::set<void*> left = {impl.nodeList.GetAt(0), impl.nodeList.GetAt(1)};
    EXPECT_EQ(left, (std::set<void*>{other, secondNode}));
    EXPECT_FALSE(MapHolds(reader, topNode));
    EXPECT_FALSE(MapHolds(reader, firstNode));
    EXPECT_TRUE(MapHolds(reader, secondNode));
    // The scan above looked by object; this looks by key, so neither a stale name nor a stale
    // pointer may remain.
    EXPECT_EQ(reader.FindObject("Model::Producer Top"), nullptr);
    EXPECT_EQ(reader.FindObject("Model::Camera1"), other);
}

TEST_F(V6CameraFixUpsTest, LightAnglesLayeredAlphasAndTrimRegions)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzLight* light = KrzLight::Create(scene, "light");
    // The angles arrive as loose properties under these two names, and the fix-up carries them
    // into the light's own fields: "HotSpot" 30 into InnerAngle and "Cone angle" 50 into
    // OuterAngle.
    KrzProperty::Create(light, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "HotSpot").SetDouble(30.0);
    KrzProperty::Create(light, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Cone angle").SetDouble(50.0);

    KrzLayeredTexture* layered = KrzLayeredTexture::Create(scene, "layered");
    KrzFileTexture* half = KrzFileTexture::Create(scene, "half");
    half->TextureAlpha.SetDouble(0.5);
    KrzFileTexture* twice = KrzFileTexture::Create(scene, "twice");
    twice->TextureAlpha.SetDouble(2.0);
    layered->GetRootProperty().ConnectSourceObject(half);
    layered->GetRootProperty().ConnectSourceObject(twice);
    // Index 1 is the texture connected second. Its layer already has an alpha, so it keeps 0.75
    // and does not take the texture's 2.0, while layer 0, with none set, takes 0.5 from its
    // texture.
    ASSERT_TRUE(layered->SetTextureAlpha(1, 0.75));

    KrzTrimNurbsSurface* surface = KrzTrimNurbsSurface::Create(scene, "trimmed");
    // An outer boundary opens a new region and the inner ones after it belong to it. Outer ones at
    // 0 and 3 give the regions 0 to 2 and 3 to 4, so the stored ends are 2 and 4, both inclusive.
    for (bool outer : {true, false, false, true, false}) {
        KrzBoundary* boundary = KrzBoundary::Create(scene, "");
        boundary->OuterBoundary.SetBool(outer);
        surface->GetRootProperty().ConnectSourceObject(boundary);
    }
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.FixUpScene(scene));
    EXPECT_EQ(light->InnerAngle.GetDouble(), 30.0);
    EXPECT_EQ(light->OuterAngle.GetDouble(), 50.0);
    double alpha = 0.0;
    ASSERT_TRUE(layered->GetTextureAlpha(0, alpha));
    EXPECT_EQ(alpha, 0.5);
    ASSERT_TRUE(layered->GetTextureAlpha(1, alpha));
    EXPECT_EQ(alpha, 0.75);
    ASSERT_EQ(surface->TrimRegionCount(), 2);
    EXPECT_EQ(surface->RegionEndAt(0), 2);
    EXPECT_EQ(surface->RegionEndAt(1), 4);
}

// A constrained object connected the wrong way round (as a destination) ends as the only source.
TEST_F(V6CameraFixUpsTest, ConstraintLinksStoredTheWrongWayRoundAreTurned)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = Hold(scene, nullptr, "constrained");
    KrzConstraintPosition* constraint = KrzConstraintPosition::Create(scene, "position");
    // Sets up the reversed link: the node hangs on the property as a destination, where the
    // constraint expects it as a source.
    ASSERT_TRUE(constraint->ConstrainedObject.ConnectDestinationObject(node));
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.FixUpScene(scene));
    // The old link must go as well; adding the right one beside it would leave the object
    // connected in both directions.
    EXPECT_EQ(constraint->ConstrainedObject.GetDestinationObjectCountAny(), 0);
    ASSERT_EQ(constraint->ConstrainedObject.GetSourceObjectCountAny(), 1);
    EXPECT_EQ(constraint->ConstrainedObject.GetSourceObjectAt(0), node);
    EXPECT_EQ(constraint->GetConstrainedObject(), node);
}

TEST_F(V6CameraFixUpsTest, SubdivisionLevelsFromTheHoldingNode)
{
    // Three meshes give distinct base and finest levels; a single mesh is the smallest case, and
    // there only the base is checked.
    for (int meshes : {3, 1}) {
        SCOPED_TRACE(meshes);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzSubDiv* subdivision = KrzSubDiv::Create(scene, "subdiv");
        ASSERT_TRUE(subdivision->InitSubdivLevel(meshes, 0, 0));
        KrzNode* node = Hold(scene, subdivision, "holder");
        std::vector<KrzMesh*> levels;
        for (int i = 0; i < meshes; ++i) {
            levels.push_back(KrzMesh::Create(scene, ("level" + std::to_string(i)).c_str()));
            // The subdivision is already the node's attribute, so the meshes follow it as further
            // attributes. The order of adding decides the level: the first mesh becomes the base
            // and, with three, the last becomes the finest.
            ASSERT_TRUE(node->AddNodeAttribute(levels.back()));
        }
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.LinkSubdivLevels(scene));
        EXPECT_EQ(subdivision->GetBaseMesh(), levels[0]);
        if (meshes == 3) {
            EXPECT_EQ(subdivision->GetFinestMesh(), levels[2]);
        }
        // Ends this turn's scene, so the next turn starts with an empty one of the same name.
        scene->Destroy(true);
    }
}

// A weight stored as a property named after the target shape, on the geometry or on its node,
// moves onto the channel with its curve; a second channel of the same target name finds nothing.
TEST_F(V6CameraFixUpsTest, LegacyShapeWeightsMoveOntoTheirChannels)
{
    for (bool onNode : {false, true}) {
        SCOPED_TRACE(onNode);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzMesh* mesh = KrzMesh::Create(scene, "base");
        KrzNode* node = Hold(scene, mesh, "holder");
        KrzBlendShape* blend = KrzBlendShape::Create(scene, "blend");
        // The call returns an index, and a negative one means that the deformer was not attached.
        ASSERT_GE(mesh->AttachDeformer(blend), 0);
        KrzBlendShapeChannel* channels[2];
        for (KrzBlendShapeChannel*& channel : channels) {
            channel = KrzBlendShapeChannel::Create(scene, "channel");
            ASSERT_TRUE(blend->AttachChannel(channel));
            ASSERT_TRUE(channel->AttachTarget(KrzShape::Create(scene, "Smile"), 100.0));
            // A marker that differs from the stored weight of 40, so a channel that the conversion
            // reaches can be told from one it leaves alone.
            channel->DeformPercent.SetDouble(7.0);
        }
        // The cast is needed because the two branches have unrelated pointer types; with one side
        // a KrzObject pointer, the mesh converts by itself.
        KrzObject* owner = onNode ? static_cast<KrzObject*>(node) : mesh;
        // The property's name is the only link to the channel: it equals the name of the target
        // shape, not that of the channel, and both channels have a target of that name.
        KrzProperty weight = KrzProperty::Create(owner, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Smile");
        weight.ModifyFlag(0x2, true);
        weight.SetDouble(40.0);
        KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
        KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Layer");
        stack->AddMember(layer);
        KrzAnimCurveNode* old = weight.GetCurveNode(layer, true);
        ASSERT_NE(old, nullptr);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        old->ConnectToChannel(curve, 0);
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.ConvertLegacyShapeWeights(scene));
        EXPECT_EQ(channels[0]->DeformPercent.GetDouble(), 40.0);
        KrzAnimCurveNode* moved = channels[0]->DeformPercent.GetCurveNode(layer);
        ASSERT_NE(moved, nullptr);
        // The pointers are compared, so the curve itself must have moved; a copy with equal keys
        // would fail.
        EXPECT_EQ(moved->GetCurve(0), curve);
        // The property is removed once its weight has moved. That is why the second "Smile"
        // channel finds nothing and keeps its 7.
        EXPECT_FALSE(owner->FindProperty("Smile").IsValid());
        EXPECT_EQ(channels[1]->DeformPercent.GetDouble(), 7.0);
        scene->Destroy(true);
    }
}

TEST_F(V6CameraFixUpsTest, NestedDocumentPrefixesGoButTheTopDocumentKeepsItsNames)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDocument* nested = KrzDocument::Create(manager, "Doc");
    // Connecting the document as a source of the scene is what makes it nested; it was created
    // with the manager and not within the scene.
    scene->GetRootProperty().ConnectSourceObject(nested);
    KrzObject* inner = KrzObjectMetaData::Create(manager, "Doc::x");
    nested->GetRootProperty().ConnectSourceObject(inner);
    // The prefix equals the scene's own name, just as "Doc::x" matches its document. Only the
    // place of the document, at the top or nested, decides whether the prefix goes.
    KrzObject* outer = KrzObjectMetaData::Create(manager, "scene::y");
    scene->GetRootProperty().ConnectSourceObject(outer);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.StripNestedDocumentPrefixes(scene));
    EXPECT_STREQ(inner->GetName(), "x");
    EXPECT_STREQ(outer->GetName(), "scene::y");
}

// Read whole: a system camera's record fields win over its property block, an ordinary camera keeps
// the block's value.
TEST_F(V6CameraFixUpsTest, SystemCameraRecordFieldsWinOverThePropertyBlockOnRead)
{
    // Writes one camera record whose two sources disagree: the record's field says 1, 2, 3 and the
    // property block says 9, 9, 9. Both cameras get the same body, so only their names can explain
    // a different result.
    auto model = [](KrzFieldFile& file, const char* name) {
        file.BeginWriteField("Model");
        file.PutString(name);
        file.PutString("Camera");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 232);
        const double position[3] = {1.0, 2.0, 3.0};
        const double up[3] = {0.0, 0.0, 1.0};
        const double lookAt[3] = {4.0, 5.0, 6.0};
        file.BeginWriteField("Position");
        file.PutDouble3(position);
        file.EndWriteField();
        file.BeginWriteField("Up");
        file.PutDouble3(up);
        file.EndWriteField();
        file.BeginWriteField("LookAt");
        file.PutDouble3(lookAt);
        file.EndWriteField();
        // The block gives a position but no point of interest, so the 4 expected for the system
        // camera's interest can only come from the "LookAt" field.
        file.BeginWriteField("Properties60");
        file.BeginWriteBlock();
        file.BeginWriteField("Property");
        file.PutString("Position");
        file.PutString("Vector");
        file.PutString("A");
        const double moved[3] = {9.0, 9.0, 9.0};
        file.PutDouble3(moved);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    };
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        // Each form gets its own file name, so the second turn cannot pick up the file of the
        // first.
        const std::string path = HandFile(binary ? "producer.krz" : "producer-ascii.krz", binary, [&](KrzFieldFile& file) {
            krztest::WriteV6Definitions(file, {"Model"});
            file.BeginWriteField("Objects");
            file.BeginWriteBlock();
            model(file, "Model::Producer Top");
            model(file, "Model::Shot");
            file.EndWriteBlockAndField();
            file.BeginWriteField("Connections");
            file.BeginWriteBlock();
            file.EndWriteBlockAndField();
        });
        KrzScene* scene = KrzScene::Create(manager, "read");
        ASSERT_TRUE(Read(scene, path)) << status.Message();
        std::map<std::string, double> x;
        std::map<std::string, double> interestX;
        for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
            auto* node = static_cast<KrzNode*>(scene->GetSrcObject(KrzNode::ClassId, i));
            KrzNodeAttribute* attribute = node->GetNodeAttribute();
            // Nodes with no attribute or with another kind are passed over, which also guards the
            // cast below.
            if (attribute == nullptr || !attribute->IsA(KrzCamera::ClassId)) continue;
            auto* camera = static_cast<KrzCamera*>(attribute);
            x[node->GetName()] = camera->Position.GetVector()[0];
            interestX[node->GetName()] = camera->InterestPosition.GetVector()[0];
        }
        // The system camera has moved into the camera settings when they hold system cameras.
        KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
        // Used only when the walk over the nodes did not find the camera, so a value taken from
        // the tree is never overwritten by the one in the settings.
        if (x.count("Producer Top") == 0 && settings != nullptr && settings->GetCameraProducerTop() != nullptr) {
            x["Producer Top"] = settings->GetCameraProducerTop()->Position.GetVector()[0];
            interestX["Producer Top"] = settings->GetCameraProducerTop()->InterestPosition.GetVector()[0];
        }
        // Comparing whole maps also fails on a camera too many or one missing, not just on a wrong
        // value.
        EXPECT_EQ(x, (std::map<std::string, double>{{"Producer Top", 1.0}, {"Shot", 9.0}}));
        // The index operator adds a missing name with 0, so a camera that was not found shows up
        // here as 0 against 4.
        EXPECT_EQ(interestX["Producer Top"], 4.0);
        scene->Destroy();
    }
}

} // namespace
