// Model, node-attribute and shading records written through the exporter and read back through
// the importer, in binary and text form; older or damaged records made by editing a text file.
#include "KrzV7SceneFileFixture.h"
#include "KrzDocumentCompare.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace krzsdk;
namespace fs = std::filesystem;

namespace {

// Adds text editing and lookup by name to the scene file fixture. A typical test builds a scene,
// calls Write, changes the text with Load, Replace and Save where it wants an older or damaged
// record, then calls Read and looks up the results with Find.
class V7RecordsTest : public krztest::V7SceneFileTest {
protected:
    // A failed assertion in a void helper returns from the helper alone. The test is marked as
    // failed but goes on running; the same holds for Replace.
    void SetOption(const char* path, bool value) { ASSERT_TRUE(settings->SetBoolProp(path, value)) << path; }

    // Binary mode keeps line ends as they are in the file, so the edits work on the exact bytes. A
    // file that cannot be opened gives an empty string.
    static std::string Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Truncates, so a test can write its edited text over the file it was loaded from without
    // leaving a tail of the old content. The stream is flushed and closed on return, before the
    // file is read again.
    static void Save(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Replaces the first occurrence after `after` (which must exist).
    static void Replace(std::string& text, const std::string& from, const std::string& to, const std::string& after = "")
    {
        // The search begins at the anchor itself, not behind it. An anchor naming one record keeps
        // the edit away from equal text earlier in the file, but not from a later record if this
        // one lacks the text.
        const std::size_t start = after.empty() ? 0 : text.find(after);
        ASSERT_NE(start, std::string::npos) << after;
        const std::size_t at = text.find(from, start);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }

    // Returns the first object of class T with exactly this name, or null. Asking for KrzObject
    // finds the object whatever class the reader gave it, which is how tests check the class
    // afterwards.
    template <typename T>
    static T* Find(KrzDocument* document, const char* name)
    {
        const int count = document->GetSrcObjectCount(T::ClassId);
        for (int i = 0; i < count; ++i) {
            KrzObject* object = document->GetSrcObject(T::ClassId, i);
            if (std::string(object->GetName()) == name) return static_cast<T*>(object);
        }
        return nullptr;
    }

    // Creates the node directly below the root, so it is reached when the scene is written.
    // Without an attribute it stays a bare node.
    KrzNode* AddNode(KrzScene* scene, const char* name, KrzNodeAttribute* attribute = nullptr)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        return node;
    }
};

// ---- Models ----

TEST_F(V7RecordsTest, ModelShadingCullingAndLegacyMarkBothWays)
{
    // Each pass builds its own scene, so nothing from the binary pass can hide a loss in the text
    // pass.
    for (Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        struct Row {
            const char* name;
            std::int32_t shading, culling, shadingRead, cullingRead;
        };
        // The first and last rows keep their values. In the middle row culling 7 comes back as 0,
        // while its shading 0 stays 0, so a culling value without a name in the file falls back to
        // off.
        const Row rows[] = {{"yellow", 3, 2, 3, 2}, {"none", 0, 7, 0, 0}, {"user", 5, 1, 5, 1}};
        for (const Row& row : rows) {
            KrzNode* node = AddNode(scene, row.name);
            node->SetShadingMode(row.shading);
            node->SetCullingMode(row.culling);
            node->SetPostTargetRotation(KrzVector4(1, 2, 3, 0));
        }
        KrzScene* back = Read(Write(scene, form));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            KrzNode* node = Find<KrzNode>(back, row.name);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->GetShadingMode(), row.shadingRead);
            EXPECT_EQ(node->GetCullingMode(), row.cullingRead);
            // A model record of the current version leaves the flag at 0; the next test lowers the
            // version to see it set.
            EXPECT_EQ(node->GetLegacyFileFlag(), 0);
            // Never written: both read as zero.
            EXPECT_EQ(node->GetPostTargetRotation().x, 0.0);
        }
    }
}

// Shading 0 is expressed by leaving the Shading field out, whereas culling is written even when it
// is off. Lowering the model's version from 232 to 231 is enough for the reader to mark the node
// as coming from an older file.
TEST_F(V7RecordsTest, TextModelRecordsOfOlderWriters)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    AddNode(scene, "old")->SetShadingMode(0);
    std::string text = Load(Write(scene, Text));
    EXPECT_EQ(text.find("Shading:"), std::string::npos);
    EXPECT_NE(text.find("\"CullingOff\""), std::string::npos);
    // The anchor "Model::old" ties the change to this model's record, since other records carry
    // Version fields too.
    Replace(text, "Version: 232", "Version: 231", "Model::old");
    const std::string path = Path("old.krz");
    Save(path, text);
    KrzScene* back = Read(path);
    KrzNode* node = Find<KrzNode>(back, "old");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetLegacyFileFlag(), 1);
}

// ---- Node attributes ----

TEST_F(V7RecordsTest, NodeAttributesRoundTripByKind)
{
    // Sets at least one value off its default on most of these attributes, then checks both the
    // document comparison and the single values, so a failure names the attribute concerned.
    for (Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNull* null = KrzNull::Create(scene, "null");
        null->Size.SetDouble(7.0);
        AddNode(scene, "nullNode", null);
        KrzMarker* marker = KrzMarker::Create(scene, "marker");
        marker->ChangeMarkerType(KrzMarker::IKEffector);
        AddNode(scene, "markerNode", marker);
        KrzSkeleton* joint = KrzSkeleton::Create(scene, "joint");
        joint->ChangeSkeletonType(KrzSkeleton::LimbNode);
        joint->SetLimbColour(KrzColor(0.1, 0.2, 0.3, 1.0));
        AddNode(scene, "jointNode", joint);
        KrzLight* light = KrzLight::Create(scene, "light");
        light->LightType.SetEnum(KrzLight::Spot);
        AddNode(scene, "lightNode", light);
        KrzCamera* camera = KrzCamera::Create(scene, "camera");
        camera->OrthoZoom.SetDouble(2.5);
        camera->AudioColor.SetVector({0.25, 0.5, 0.75});
        camera->Position.SetVector({1.0, 2.0, 3.0});
        AddNode(scene, "cameraNode", camera);
        // This camera gets no node. It must still be saved as an object of the scene and be found
        // again at the end.
        KrzCamera* loose = KrzCamera::Create(scene, "loose");
        (void)loose;

        const std::string path = Write(scene, form);
        if (form == Text) {
            const std::string text = Load(path);
            // The camera no node holds has its header and properties only.
            std::size_t zooms = 0;
            // Counts how often the field name occurs, moving on one character after each hit. The
            // scene has two cameras, but only the one on a node writes its camera fields, so the
            // count is 1.
            for (std::size_t at = text.find("CameraOrthoZoom"); at != std::string::npos;
                 at = text.find("CameraOrthoZoom", at + 1)) {
                ++zooms;
            }
            EXPECT_EQ(zooms, 1u);
            EXPECT_NE(text.find("\"Light\""), std::string::npos);
        }
        KrzScene* back = Read(path);
        // The comparison returns a description of the difference, or an empty string if there is
        // none, so a failure prints what was lost.
        EXPECT_EQ(krztest::CompareDocuments(scene, back), "");
        KrzNull* nullBack = Find<KrzNull>(back, "null");
        ASSERT_NE(nullBack, nullptr);
        EXPECT_DOUBLE_EQ(nullBack->Size.GetDouble(), 7.0);
        KrzMarker* markerBack = Find<KrzMarker>(back, "marker");
        ASSERT_NE(markerBack, nullptr);
        EXPECT_EQ(markerBack->MarkerType(), KrzMarker::IKEffector);
        // The pull property belongs to the IK effector kind, so finding it shows that the kind was
        // restored as more than a number.
        EXPECT_TRUE(markerBack->GetPullProperty().IsValid());
        KrzSkeleton* jointBack = Find<KrzSkeleton>(back, "joint");
        ASSERT_NE(jointBack, nullptr);
        EXPECT_EQ(jointBack->SkeletonType(), KrzSkeleton::LimbNode);
        // Compared with a small tolerance because 0.2 has no exact binary form and the colour goes
        // through text in one of the two passes.
        EXPECT_NEAR(jointBack->GetLimbColour()[1], 0.2, 1e-12);
        KrzLight* lightBack = Find<KrzLight>(back, "light");
        ASSERT_NE(lightBack, nullptr);
        EXPECT_EQ(lightBack->LightType.GetEnum(), KrzLight::Spot);
        KrzCamera* cameraBack = Find<KrzCamera>(back, "camera");
        ASSERT_NE(cameraBack, nullptr);
        EXPECT_DOUBLE_EQ(cameraBack->OrthoZoom.GetDouble(), 2.5);
        EXPECT_DOUBLE_EQ(cameraBack->AudioColor.GetVector()[2], 0.75);
        EXPECT_DOUBLE_EQ(cameraBack->Position.GetVector()[1], 2.0);
        EXPECT_NE(Find<KrzCamera>(back, "loose"), nullptr);
    }
}

// One file is written and then edited in several independent places, each in a different
// attribute's record. A single read then has to cope with all of them.
TEST_F(V7RecordsTest, TextAttributeRecordsOfOlderWritersAndOddSubtypes)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSkeleton* limb = KrzSkeleton::Create(scene, "limb");
    limb->ChangeSkeletonType(KrzSkeleton::Limb);
    AddNode(scene, "limbNode", limb);
    KrzSkeleton* limbs = KrzSkeleton::Create(scene, "limbs");
    // Starts out the same as "limb". Only this one's record is edited below, so the pair shows
    // that the subtype text alone decides the class.
    limbs->ChangeSkeletonType(KrzSkeleton::Limb);
    AddNode(scene, "limbsNode", limbs);
    KrzSkeleton* joint = KrzSkeleton::Create(scene, "joint");
    joint->ChangeSkeletonType(KrzSkeleton::LimbNode);
    AddNode(scene, "jointNode", joint);
    KrzCamera* camera = KrzCamera::Create(scene, "camera");
    AddNode(scene, "cameraNode", camera);
    KrzNull* zero = KrzNull::Create(scene, "zero");
    AddNode(scene, "zeroNode", zero);

    std::string text = Load(Write(scene, Text));
    // "Limbs" is not a known subtype. The record still creates an object, but a plain node
    // attribute instead of a skeleton, as the checks on "limbs" show.
    Replace(text, "\"Limb\"", "\"Limbs\"", "NodeAttribute::limbs");
    // A bare "Size" of the oldest limb nodes is in hundredths.
    Replace(text, "{", "{\n\t\tSize: 0.5", "NodeAttribute::joint");
    // With a prefix in front, the reader no longer recognises these fields, as if an older writer
    // had left them out. The camera then keeps its defaults: zoom 1.0 and an audio colour whose
    // second component is 1 and first is 0.
    for (const char* field : {"CameraOrthoZoom:", "AudioColor:"}) {
        const std::size_t at = text.find(field);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(field).size(), std::string("Ignored") + field);
    }
    // A record with id 0 creates nothing.
    const std::size_t zeroName = text.find("\"NodeAttribute::zero\"");
    ASSERT_NE(zeroName, std::string::npos);
    // The id stands before the name, so the search runs backwards from the name to the start of
    // its own record. The text up to the next comma is the id, and just that is replaced.
    const std::size_t idStart = text.rfind("NodeAttribute: ", zeroName) + std::string("NodeAttribute: ").size();
    text.replace(idStart, text.find(',', idStart) - idStart, "0");
    const std::string path = Path("edited.krz");
    Save(path, text);
    KrzScene* back = Read(path);
    // Looked up as KrzObject so that the record could not hide behind another class.
    EXPECT_EQ(Find<KrzObject>(back, "zero"), nullptr);

    KrzObject* limbBack = Find<KrzObject>(back, "limb");
    ASSERT_NE(limbBack, nullptr);
    ASSERT_TRUE(limbBack->IsA(KrzSkeleton::ClassId));
    EXPECT_EQ(static_cast<KrzSkeleton*>(limbBack)->SkeletonType(), KrzSkeleton::Limb);
    KrzObject* limbsBack = Find<KrzObject>(back, "limbs");
    ASSERT_NE(limbsBack, nullptr);
    EXPECT_FALSE(limbsBack->IsA(KrzSkeleton::ClassId));
    EXPECT_TRUE(limbsBack->IsA(KrzNodeAttribute::ClassId));
    auto* jointBack = Find<KrzSkeleton>(back, "joint");
    ASSERT_NE(jointBack, nullptr);
    // 0.5 in the bare field times 100 gives the property value 50.
    EXPECT_DOUBLE_EQ(jointBack->Size.GetDouble(), 50.0);
    auto* cameraBack = Find<KrzCamera>(back, "camera");
    ASSERT_NE(cameraBack, nullptr);
    EXPECT_DOUBLE_EQ(cameraBack->OrthoZoom.GetDouble(), 1.0);
    EXPECT_DOUBLE_EQ(cameraBack->AudioColor.GetVector()[1], 1.0);
    EXPECT_DOUBLE_EQ(cameraBack->AudioColor.GetVector()[0], 0.0);
}

// The names are appended as B, A so that a reader or writer that sorted them would fail. The
// camera index is kept next to the list and must come back unchanged.
TEST_F(V7RecordsTest, CameraSwitcherNamesRoundTrip)
{
    for (Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
        switcher->WriteCameraIndex(2);
        switcher->AppendCameraName("B");
        switcher->AppendCameraName("A");
        AddNode(scene, "switcherNode", switcher);
        KrzScene* back = Read(Write(scene, form));
        auto* read = Find<KrzCameraSwitcher>(back, "switcher");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->ReadCameraIndex(), 2);
        ASSERT_EQ(read->CameraNameCount(), 2);
        EXPECT_STREQ(read->CameraNameAt(0), "B");
        EXPECT_STREQ(read->CameraNameAt(1), "A");
    }
}

// Every kind that is not a geometry, with values off their defaults: every declared property
// equal, kinds, levels and links kept.
TEST_F(V7RecordsTest, EveryNonGeometryAttributeKindReadsBackEqual)
{
    // The whole-document comparison covers the declared properties. The single checks further down
    // cover what sits beside them, such as kinds, levels, names and links, and show which value
    // was lost.
    for (Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        KrzScene* scene = KrzScene::Create(manager, "scene");

        KrzLight* light = KrzLight::Create(scene, "light");
        light->LightType.SetEnum(KrzLight::Area);
        light->Intensity.SetDouble(250.0);
        light->DecayTypeProperty.SetEnum(KrzLight::Quadratic);
        light->LeftBarnDoor.SetFloat(-30.0f);
        light->ShadowColor.SetVector({0.1, 0.2, 0.3});
        light->EnableBarnDoor.SetBool(true);
        AddNode(scene, "lightNode", light);

        KrzSkeleton* skeleton = KrzSkeleton::Create(scene, "limb");
        skeleton->ChangeSkeletonType(KrzSkeleton::Limb);
        skeleton->LimbLength.SetDouble(3.5);
        skeleton->SetLimbColour(KrzColor(0.5, 0.25, 0.125, 1.0));
        AddNode(scene, "limbNode", skeleton);

        KrzNull* null = KrzNull::Create(scene, "null");
        null->Size.SetDouble(12.0);
        null->LookProperty.SetEnum(KrzNull::None);
        AddNode(scene, "nullNode", null);

        // Each kind gets its own marker, named after its number, so the reading half can find it
        // again by the same rule.
        const std::int32_t kinds[] = {KrzMarker::Standard, KrzMarker::Optical, KrzMarker::FKEffector,
                                      KrzMarker::IKEffector};
        for (std::int32_t kind : kinds) {
            const std::string name = "marker" + std::to_string(kind);
            KrzMarker* marker = KrzMarker::Create(scene, name.c_str());
            marker->ChangeMarkerType(kind);
            // The size depends on the kind, so markers that were swapped on the way would not
            // match.
            marker->Size.SetDouble(10.0 + kind);
            // Occlusion and pull are set on all four kinds, but a kind without the property
            // ignores the call. On reading, occlusion is 0.75 for Optical and pull is 0.5 for
            // IKEffector, and both are 0 elsewhere.
            marker->SetOcclusion(0.75);
            marker->SetPull(0.5);
            AddNode(scene, (name + "Node").c_str(), marker);
        }

        AddNode(scene, "opticalNode", KrzOpticalReference::Create(scene, "optical"));

        KrzLODGroup* lod = KrzLODGroup::Create(scene, "lod");
        // A threshold has a value and a unit, and both have to survive. The last one, 500 metres
        // at index 2, is checked below.
        for (float distance : {5.0f, 50.0f, 500.0f}) ASSERT_TRUE(lod->AddThreshold(KrzDistance(distance, KrzSceneUnit::Metre)));
        ASSERT_TRUE(lod->AddDisplayLevel(1));
        lod->MinMaxDistance.SetBool(true);
        lod->MaxDistance.SetDouble(900.0);
        AddNode(scene, "lodNode", lod);

        KrzCameraStereo* stereo = KrzCameraStereo::Create(scene, "stereo");
        stereo->Stereo.SetEnum(KrzCameraStereo::OffAxis);
        stereo->InteraxialSeparation.SetDouble(6.5);
        stereo->ZeroParallax.SetDouble(120.0);
        stereo->FocalLength.SetDouble(42.0);
        // The left and right cameras are attributes of their own, each on its own node. The stereo
        // camera merely refers to them, so the reader has to restore two links between attributes.
        KrzCamera* left = KrzCamera::Create(scene, "left");
        KrzCamera* right = KrzCamera::Create(scene, "right");
        AddNode(scene, "leftNode", left);
        AddNode(scene, "rightNode", right);
        stereo->SetLeftCamera(left);
        stereo->SetRightCamera(right);
        AddNode(scene, "stereoNode", stereo);

        KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
        switcher->WriteCameraIndex(2);
        switcher->AppendCameraName("left");
        switcher->AppendCameraName("right");
        AddNode(scene, "switcherNode", switcher);

        KrzCachedEffect* effect = KrzCachedEffect::Create(scene, "effect");
        // The effect refers to a separate cache object and carries the category 5. Both the link
        // and the number are checked after reading.
        ASSERT_TRUE(effect->SetCache(KrzCache::Create(scene, "cache"), 5));
        AddNode(scene, "effectNode", effect);

        KrzScene* back = Read(Write(scene, form));
        // Even with this many kinds in one file, neither writing nor reading may leave an error in
        // the shared status.
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        EXPECT_EQ(krztest::CompareDocuments(scene, back), "");

        KrzLight* lightBack = Find<KrzLight>(back, "light");
        ASSERT_NE(lightBack, nullptr);
        EXPECT_EQ(lightBack->LightType.GetEnum(), KrzLight::Area);
        EXPECT_FLOAT_EQ(lightBack->LeftBarnDoor.GetFloat(), -30.0f);
        KrzSkeleton* skeletonBack = Find<KrzSkeleton>(back, "limb");
        ASSERT_NE(skeletonBack, nullptr);
        EXPECT_EQ(skeletonBack->SkeletonType(), KrzSkeleton::Limb);
        EXPECT_DOUBLE_EQ(skeletonBack->LimbLength.GetDouble(), 3.5);
        EXPECT_NEAR(skeletonBack->GetLimbColour()[2], 0.125, 1e-12);
        KrzNull* nullBack = Find<KrzNull>(back, "null");
        ASSERT_NE(nullBack, nullptr);
        EXPECT_EQ(nullBack->LookProperty.GetEnum(), KrzNull::None);
        for (std::int32_t kind : kinds) {
            SCOPED_TRACE(kind);
            // Builds the same name as the writing loop, so a marker that lost its name or kind
            // ends in the null check.
            KrzMarker* marker = Find<KrzMarker>(back, ("marker" + std::to_string(kind)).c_str());
            ASSERT_NE(marker, nullptr);
            EXPECT_EQ(marker->MarkerType(), kind);
            EXPECT_DOUBLE_EQ(marker->Size.GetDouble(), 10.0 + kind);
            EXPECT_DOUBLE_EQ(marker->GetOcclusion(), kind == KrzMarker::Optical ? 0.75 : 0.0);
            EXPECT_DOUBLE_EQ(marker->GetPull(), kind == KrzMarker::IKEffector ? 0.5 : 0.0);
        }
        KrzOpticalReference* optical = Find<KrzOpticalReference>(back, "optical");
        ASSERT_NE(optical, nullptr);
        EXPECT_EQ(static_cast<int>(optical->GetAttributeType()), 11);
        KrzLODGroup* lodBack = Find<KrzLODGroup>(back, "lod");
        ASSERT_NE(lodBack, nullptr);
        ASSERT_EQ(lodBack->GetNumThresholds(), 3);
        EXPECT_EQ(lodBack->GetNumDisplayLevels(), 1);
        KrzDistance threshold;
        ASSERT_TRUE(lodBack->GetThreshold(2, threshold));
        EXPECT_FLOAT_EQ(threshold.GetValue(), 500.0f);
        EXPECT_TRUE(threshold.GetUnit() == KrzSceneUnit::Metre);
        EXPECT_DOUBLE_EQ(lodBack->MaxDistance.GetDouble(), 900.0);
        KrzCameraStereo* stereoBack = Find<KrzCameraStereo>(back, "stereo");
        ASSERT_NE(stereoBack, nullptr);
        EXPECT_EQ(stereoBack->Stereo.GetEnum(), KrzCameraStereo::OffAxis);
        // The null check comes first because the name is read through the link; a lost connection
        // then fails the test instead of crashing it.
        ASSERT_NE(stereoBack->GetLeftCamera(), nullptr);
        EXPECT_STREQ(stereoBack->GetLeftCamera()->GetName(), "left");
        ASSERT_NE(stereoBack->GetRightCamera(), nullptr);
        EXPECT_STREQ(stereoBack->GetRightCamera()->GetName(), "right");
        KrzCameraSwitcher* switcherBack = Find<KrzCameraSwitcher>(back, "switcher");
        ASSERT_NE(switcherBack, nullptr);
        EXPECT_EQ(switcherBack->ReadCameraIndex(), 2);
        ASSERT_EQ(switcherBack->CameraNameCount(), 2);
        EXPECT_STREQ(switcherBack->CameraNameAt(1), "right");
        KrzCachedEffect* effectBack = Find<KrzCachedEffect>(back, "effect");
        ASSERT_NE(effectBack, nullptr);
        EXPECT_EQ(effectBack->GetCategory(), 5);
        ASSERT_NE(effectBack->GetCache(), nullptr);
        EXPECT_STREQ(effectBack->GetCache()->GetName(), "cache");
        EXPECT_STREQ(effectBack->GetTypeName(), "CachedEffect");
    }
}

// ---- Shading ----

TEST_F(V7RecordsTest, TextureFieldsRoundTrip)
{
    // Both forms must return equal values; the text form is also searched to fix how the fields
    // are spelled in the file.
    for (Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzFileTexture* texture = KrzFileTexture::Create(scene, "tex");
        // The arguments are not in storage order: the second one, 3, lands in the third member and
        // the third one, 2, in the second. Reading the members in order thus gives 1, 2, 3, 4,
        // which is also what the file holds.
        texture->SetCropping(1, 3, 2, 4);  // members 1, 2, 3, 4
        texture->SetUVTranslation(KrzVector2(0.25, 0.5));
        texture->SetAlphaSource(KrzTextureAlphaSource::Alpha_Black);
        texture->SetRelativeFileName("maps/tex.png");
        const std::string path = Write(scene, form);
        if (form == Text) {
            const std::string text = Load(path);
            EXPECT_NE(text.find("Cropping: 1,2,3,4"), std::string::npos);
            EXPECT_NE(text.find("ModelUVTranslation: 0.25,0.5"), std::string::npos);
        }
        KrzScene* back = Read(path);
        EXPECT_EQ(krztest::CompareDocuments(scene, back), "");
        auto* read = Find<KrzFileTexture>(back, "tex");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetCroppingFirst(), 1);
        EXPECT_EQ(read->GetCroppingSecond(), 2);
        EXPECT_EQ(read->GetCroppingThird(), 3);
        EXPECT_EQ(read->GetCroppingFourth(), 4);
        EXPECT_DOUBLE_EQ(read->GetUVTranslation().x, 0.25);
        EXPECT_DOUBLE_EQ(read->GetUVTranslation().y, 0.5);
        EXPECT_EQ(read->GetAlphaSource(), KrzTextureAlphaSource::Alpha_Black);
        EXPECT_STREQ(read->GetRelativeFileName(), "maps/tex.png");
    }
}

// One layered texture goes through three files: the current binary form, an older version that has
// no alphas, and a text file with values out of range.
TEST_F(V7RecordsTest, LayeredTexturesByVersionAndDamagedLayers)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzLayeredTexture* layered = KrzLayeredTexture::Create(scene, "layers");
    // Layers come from connected textures, so the two connections make the layer count 2. They
    // have to be made before blend modes and alphas can be set by layer index.
    for (const char* name : {"a", "b"}) layered->GetRootProperty().ConnectSourceObject(KrzFileTexture::Create(scene, name));
    ASSERT_EQ(layered->GetLayerCount(), 2);
    layered->SetTextureBlendMode(0, 12);
    layered->SetTextureAlpha(0, 0.5);
    layered->SetTextureAlpha(1, 0.25);

    KrzScene* current = Read(Write(scene, Binary));
    auto* read = Find<KrzLayeredTexture>(current, "layers");
    ASSERT_NE(read, nullptr);
    double alpha = 0.0;
    std::int32_t mode = 0;
    ASSERT_TRUE(read->GetTextureAlpha(0, alpha));
    EXPECT_DOUBLE_EQ(alpha, 0.5);
    ASSERT_TRUE(read->GetTextureBlendMode(0, mode));
    EXPECT_EQ(mode, 12);

    // Writing for an older target version lowers the record version to 100 and leaves the alphas
    // out. The 0.25 of layer 1 is therefore lost, and reading gives the default 1.0.
    std::string text = Load(Write(scene, Text, "KRZ201100", "old.krz"));
    EXPECT_NE(text.find("LayeredTexture: 100"), std::string::npos);
    EXPECT_EQ(text.find("Alphas:"), std::string::npos);
    KrzScene* old = Read(Path("old.krz"));
    read = Find<KrzLayeredTexture>(old, "layers");
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->GetTextureAlpha(1, alpha));
    EXPECT_DOUBLE_EQ(alpha, 1.0);

    // Starts from a fresh file of the current version, since the old one has no Alphas to damage.
    text = Load(Write(scene, Text, "", "damaged.krz"));
    Replace(text, "BlendModes: 12,", "BlendModes: 31,");
    // Three values for two layers, two of them outside 0 to 1. On reading, 1.5 becomes 1.0 and
    // -0.2 becomes 0.0, and the layer count stays 2.
    Replace(text, "Alphas: 0.5,0.25", "Alphas: 1.5,-0.2,0.7");
    Save(Path("damaged.krz"), text);
    KrzScene* damaged = Read(Path("damaged.krz"));
    // The status reports the bad alphas, yet the document is still read and the texture is there,
    // so the damage costs a warning value and not the whole scene.
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    EXPECT_STREQ(status.Message(), "Invalid parameter while reading layered texture Alphas");
    read = Find<KrzLayeredTexture>(damaged, "layers");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetLayerCount(), 2);
    read->GetTextureBlendMode(0, mode);
    // The blend mode 31 is out of range and is replaced by 5. The variable last held 12, so the 5
    // does come from this call.
    EXPECT_EQ(mode, 5);
    read->GetTextureAlpha(0, alpha);
    EXPECT_DOUBLE_EQ(alpha, 1.0);
    read->GetTextureAlpha(1, alpha);
    EXPECT_DOUBLE_EQ(alpha, 0.0);
}

// Covers a material with extra values for older readers, a plain lambert, and a shading model that
// has no class of its own.
TEST_F(V7RecordsTest, MaterialsByShadingModelAndLegacyValues)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(scene, "phong");
    phong->ReflectionColor.SetVector({0.5, 0.5, 0.5});
    phong->ReflectionFactor.SetDouble(0.5);
    phong->TransparentColor.SetVector({1.0, 1.0, 1.0});
    phong->TransparencyFactor.SetDouble(0.25);
    KrzSurfaceLambert::Create(scene, "lambert");
    // The base class with a free shading model name. Since "toon" maps to no subclass, the reader
    // must create the base class again and keep the name as a string.
    KrzSurfaceMaterial* toon = KrzSurfaceMaterial::Create(scene, "toon");
    toon->ShadingModel.SetString(KrzString("toon"));

    std::string text = Load(Write(scene, Text));
    // These two texts stem from the extra values the writer adds for older readers; none of the
    // properties set above is called Opacity.
    EXPECT_NE(text.find("0.125"), std::string::npos);
    EXPECT_NE(text.find("\"Opacity\""), std::string::npos);
    EXPECT_NE(text.find("ShadingModel: \"lambert\""), std::string::npos);
    // Legacy values exist only while the record is written.
    EXPECT_FALSE(phong->FindProperty("Reflectivity").IsValid());

    // Changes only the letter case. The material still has to become a lambert, so the shading
    // model name is compared without regard to case.
    Replace(text, "ShadingModel: \"lambert\"", "ShadingModel: \"LAMBERT\"");
    Save(Path("edited.krz"), text);
    KrzScene* back = Read(Path("edited.krz"));
    KrzObject* object = Find<KrzObject>(back, "lambert");
    ASSERT_NE(object, nullptr);
    // Compares the exact class. IsA would also accept a subclass, and phong could then pass where
    // lambert is meant.
    EXPECT_EQ(object->GetClassInfo(), KrzSurfaceLambert::ClassId);
    object = Find<KrzObject>(back, "phong");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetClassInfo(), KrzSurfacePhong::ClassId);
    // The writer's extra legacy values must not flow back into the real factor, so it still reads
    // 0.5.
    EXPECT_DOUBLE_EQ(static_cast<KrzSurfacePhong*>(object)->ReflectionFactor.GetDouble(), 0.5);
    object = Find<KrzObject>(back, "toon");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetClassInfo(), KrzSurfaceMaterial::ClassId);
    EXPECT_STREQ(static_cast<KrzSurfaceMaterial*>(object)->ShadingModel.GetString().Text(), "toon");
}

// The three videos differ in one point each: a file that can be embedded, the same file marked as
// an image sequence, and a file that does not exist.
TEST_F(V7RecordsTest, VideosEmbedTheirMediaAndImageSequencesStayOutside)
{
    const std::string media = Path("clip.png");
    // The content is plain text, not a real image. Embedding copies bytes without decoding them,
    // and the short text is easy to compare after reading.
    Save(media, "PNGDATA");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzVideo* clip = KrzVideo::Create(scene, "clip");
    clip->SetFileName(media.c_str());
    KrzVideo* sequence = KrzVideo::Create(scene, "sequence");
    sequence->SetFileName(media.c_str());
    sequence->SetImageSequence(true);
    KrzVideo* missing = KrzVideo::Create(scene, "missing");
    missing->SetFileName(Path("nowhere.png").c_str());
    // The log has to exist before Write, because the exporter's message about the missing file is
    // looked up in it afterwards.
    KrzNotificationLog::Create(manager);

    SetOption("Export|AdvOptGrp|Krz|EMBEDDED", true);
    const std::string path = Write(scene, Binary);
    KrzNotificationLog* log = manager->GetNotificationLog();
    ASSERT_NE(log, nullptr);
    // Exactly one entry: the missing file is reported, while the image sequence, left out on
    // purpose, is not counted as a failure.
    ASSERT_EQ(log->GetDetailCount(6), 1);
    EXPECT_EQ(std::string(log->GetDetail(6, 0)), Path("nowhere.png"));
    EXPECT_STREQ(log->GetEntryTitle(6), "Embed Media:");

    // With the original gone, the content checked below can only come from inside the written
    // file.
    fs::remove(media);
    KrzScene* back = Read(path);
    auto* clipBack = Find<KrzVideo>(back, "clip");
    ASSERT_NE(clipBack, nullptr);
    // The content came back into the media folder beside the file.
    const std::string extracted = clipBack->GetFileName().Text();
    // The extracted copy keeps the file name clip.png but lies at another path than the original.
    EXPECT_NE(extracted, media);
    EXPECT_EQ(Load(extracted), "PNGDATA");
    EXPECT_EQ(fs::path(extracted).filename(), "clip.png");
    auto* sequenceBack = Find<KrzVideo>(back, "sequence");
    ASSERT_NE(sequenceBack, nullptr);
    EXPECT_TRUE(sequenceBack->GetImageSequence());
    // Nothing is embedded for the sequence, so its original name is what still leads to the
    // images.
    EXPECT_STREQ(sequenceBack->GetOriginalFileName(), media.c_str());
}

// The file name stored in a record decides what an extracted file is called, never where it goes.
TEST_F(V7RecordsTest, EmbeddedContentNeverLeavesTheMediaFolder)
{
    const std::string outside = folder + "/outside";
    fs::create_directories(outside);
    const std::string media = Path("evil.png");
    Save(media, "EVIL");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzVideo* clip = KrzVideo::Create(scene, "clip");
    clip->SetFileName(media.c_str());
    SetOption("Export|AdvOptGrp|Krz|EMBEDDED", true);
    // The text form is used so that the stored paths can be replaced as plain text while the
    // embedded content stays as written.
    std::string text = Load(Write(scene, Text));
    // The record now names a file outside, by "../" and by an absolute name.
    std::string escaped = text;
    // The absolute path leads through "../" back into the same folder, so it names
    // outside/evil.png. Taking the name as it stands would create a file there.
    const std::string target = outside + "/../outside/evil.png";
    // The search continues behind the inserted text, so the new path is not scanned again and the
    // loop ends.
    for (std::size_t at = escaped.find(media); at != std::string::npos; at = escaped.find(media, at + target.size())) {
        escaped.replace(at, media.size(), target);
    }
    // Removes the source file, so the reader cannot simply use it in place of the embedded
    // content.
    fs::remove(media);
    Save(Path("escaped.krz"), escaped);
    KrzScene* back = Read(Path("escaped.krz"));
    auto* clipBack = Find<KrzVideo>(back, "clip");
    ASSERT_NE(clipBack, nullptr);
    // Nothing was created in the outside folder, and the video's file has kept only its last name
    // part, evil.png, below a folder that is not the outside one.
    EXPECT_FALSE(fs::exists(outside + "/evil.png"));
    EXPECT_EQ(fs::path(clipBack->GetFileName().Text()).filename(), "evil.png");
    EXPECT_EQ(fs::path(clipBack->GetFileName().Text()).parent_path().filename().string().find("outside"),
              std::string::npos);
}

// A small, well-formed text file: one video (with an empty property template) whose property block
// is empty and whose media file lies beside the file. The video's own table is sized for that
// empty block, then takes the media path and its link to the scene: each growth must make room
// (read under the sanitizers).
TEST_F(V7RecordsTest, VideoWithAnEmptyPropertyBlockAndItsMediaBesideReads)
{
    // The media file is put next to the .krz file, because the record names it without any folder.
    Save(Path("clip.avi"), "AVIDATA");
    const std::string text = "; KRZ 7.5.0 project file\n"
                             "Definitions:  {\n"
                             "\tVersion: 100\n"
                             "\tCount: 1\n"
                             "\tObjectType: \"Video\" {\n"
                             "\t\tCount: 1\n"
                             "\t\tPropertyTemplate: \"KrzVideo\" {\n"
                             "\t\t\tProperties70:  {\n"
                             "\t\t\t}\n"
                             "\t\t}\n"
                             "\t}\n"
                             "}\n"
                             "Objects:  {\n"
                             "\tVideo: 1, \"Video::clip\", \"Clip\" {\n"
                             "\t\tType: \"Clip\"\n"
                             "\t\tProperties70:  {\n"
                             "\t\t}\n"
                             "\t\tUseMipMap: 0\n"
                             "\t\tFilename: \"clip.avi\"\n"
                             "\t\tRelativeFilename: \"clip.avi\"\n"
                             "\t}\n"
                             "}\n"
                             "Connections:  {\n"
                             "}\n";
    Save(Path("video.krz"), text);
    KrzScene* back = Read(Path("video.krz"));
    auto* clip = Find<KrzVideo>(back, "clip");
    ASSERT_NE(clip, nullptr);
    // The bare name is resolved against the folder of the .krz file, giving a full path, while the
    // relative name stays as it was stored.
    EXPECT_EQ(clip->GetFileName().Text(), Path("clip.avi"));
    EXPECT_STREQ(clip->GetRelativeFileName(), "clip.avi");
    // The Connections section is empty, so the link between the video and the scene is made by the
    // reader and not by the file.
    EXPECT_EQ(clip->GetDocument(), back);
}

// Uses a plain document instead of a scene and reads it back as one. Of its two thumbnails, only
// the one with an image may appear in the file.
TEST_F(V7RecordsTest, ThumbnailsOfDocumentsThatAreNotScenes)
{
    for (Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        KrzDocument* document = KrzDocument::Create(manager, "library");
        KrzThumbnail* custom = KrzThumbnail::Create(document, "custom");
        custom->CustomWidth.SetInt(64);
        custom->CustomHeight.SetInt(32);
        // Width and height are set first, since the custom size takes its dimensions from them: 64
        // by 32 pixels with 3 bytes each are 6144 bytes. The buffer passed to SetThumbnailImage
        // must have that length.
        custom->SetSize(KrzThumbnail::eCustomSize);
        ASSERT_EQ(custom->GetSizeInBytes(), 64 * 32 * 3);
        std::vector<std::uint8_t> pixels(64 * 32 * 3);
        // The values count up and wrap at 256, so byte 1000 is 1000 - 3 * 256 = 232. A shifted or
        // truncated image would not have that value there.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
        custom->SetThumbnailImage(pixels.data());
        // This thumbnail never gets an image, so no record is written for it and reading does not
        // bring it back.
        KrzThumbnail::Create(document, "unset");

        const std::string path = Write(document, form);
        if (form == Text) {
            EXPECT_EQ(Load(path).find("Thumbnail::unset"), std::string::npos);
        }
        KrzDocument* back = Read<KrzDocument>(path);
        auto* read = Find<KrzThumbnail>(back, "custom");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetSize(), KrzThumbnail::eCustomSize);
        ASSERT_EQ(read->GetSizeInBytes(), 64 * 32 * 3);
        ASSERT_NE(read->GetThumbnailImage(), nullptr);
        // A byte far into the image is compared, past the first wrap of the pattern, so that more
        // than the start of the data is known to have arrived.
        EXPECT_EQ(read->GetThumbnailImage()[1000], pixels[1000]);
        EXPECT_EQ(Find<KrzThumbnail>(back, "unset"), nullptr);
    }
}

} // namespace
