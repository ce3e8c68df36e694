// Every non-geometry node attribute kind written by the version 7 writer and read back by its
// reader, in binary and text form: every declared property equal, kinds and links kept.
#include "KrzV7SceneFileFixture.h"
#include "KrzDocumentCompare.h"

#include "components/cache/KrzCache.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <gtest/gtest.h>

#include <string>

using namespace krzsdk;

namespace {

// Adds to the scene file fixture the two helpers that the round trip needs. AddNode hangs an
// attribute in the scene on a node of its own, and Find gets the attribute back from the read
// document by class and name. The test builds one scene for each form, writes and reads it,
// compares the two documents as a whole, and then checks chosen values on the attributes that Find
// returns.
class V7AttributeKindsTest : public krztest::V7SceneFileTest {
protected:
    // The node goes under the root node before it takes the attribute, so the attribute is
    // reachable from the scene's node tree. The attribute has to be created by the caller, in the
    // same scene.
    KrzNode* AddNode(KrzScene* scene, const char* name, KrzNodeAttribute* attribute)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(attribute);
        return node;
    }

    // Scans the document's source objects of class T and returns the first one with the name, so
    // names must be unique within a class. The class filter is what makes the static_cast valid.
    // Without a match the result is null, which is why the callers assert on it before they use
    // it.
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
};

} // namespace

TEST_F(V7AttributeKindsTest, EveryAttributeKindReadsBackEqual)
{
    // The scene is built anew in each pass, so the text pass doesn't compare against objects that
    // the binary pass has written.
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

        const std::int32_t kinds[] = {KrzMarker::Standard, KrzMarker::Optical, KrzMarker::FKEffector,
                                      KrzMarker::IKEffector};
        for (std::int32_t kind : kinds) {
            // Name and size are both derived from the kind, so a marker that came back with
            // another marker's values would fail its size check below.
            const std::string name = "marker" + std::to_string(kind);
            KrzMarker* marker = KrzMarker::Create(scene, name.c_str());
            marker->ChangeMarkerType(kind);
            marker->Size.SetDouble(10.0 + kind);
            // Occlusion and pull are set on all four markers, although only one kind is expected
            // to report each of them after reading.
            marker->SetOcclusion(0.75);
            marker->SetPull(0.5);
            AddNode(scene, (name + "Node").c_str(), marker);
        }

        AddNode(scene, "opticalNode", KrzOpticalReference::Create(scene, "optical"));

        KrzLODGroup* lod = KrzLODGroup::Create(scene, "lod");
        for (float distance : {5.0f, 50.0f, 500.0f}) ASSERT_TRUE(lod->AddThreshold(KrzDistance(distance, KrzSceneUnit::Metre)));
        // One display level against three thresholds keeps the two counts apart: a reader that
        // mixed them up would fail one of the count checks below.
        ASSERT_TRUE(lod->AddDisplayLevel(1));
        lod->MinMaxDistance.SetBool(true);
        lod->MaxDistance.SetDouble(900.0);
        AddNode(scene, "lodNode", lod);

        KrzCameraStereo* stereo = KrzCameraStereo::Create(scene, "stereo");
        stereo->Stereo.SetEnum(KrzCameraStereo::OffAxis);
        stereo->InteraxialSeparation.SetDouble(6.5);
        stereo->ZeroParallax.SetDouble(120.0);
        stereo->FocalLength.SetDouble(42.0);
        KrzCamera* left = KrzCamera::Create(scene, "left");
        KrzCamera* right = KrzCamera::Create(scene, "right");
        // Both cameras get nodes of their own as well as the links from the stereo camera, so the
        // links are checked between attributes that each have a place in the scene.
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
        // The effect takes the cache and its category in one call. The cache hangs on no node, so
        // the effect's link to it is checked on its own below.
        ASSERT_TRUE(effect->SetCache(KrzCache::Create(scene, "cache"), 5));
        AddNode(scene, "effectNode", effect);

        KrzScene* back = Read(Write(scene, form));
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        // CompareDocuments returns its differences as text, so an empty string means that the
        // documents are equal.
        EXPECT_EQ(krztest::CompareDocuments(scene, back), "");

        // The checks from here on pin absolute values. The comparison alone would also pass if a
        // setter had dropped its value, because both documents would then agree on the wrong one.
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
            KrzMarker* marker = Find<KrzMarker>(back, ("marker" + std::to_string(kind)).c_str());
            ASSERT_NE(marker, nullptr);
            EXPECT_EQ(marker->MarkerType(), kind);
            EXPECT_DOUBLE_EQ(marker->Size.GetDouble(), 10.0 + kind);
            // Expected are 0.75 for the optical marker and 0.0 for the other three. Pull follows
            // the same pattern, with 0.5 for the IK effector alone.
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
        // Index 2 is the third threshold added, 500 metres. Value and unit are checked separately
        // because 500 in another unit would be a different distance.
        ASSERT_TRUE(lodBack->GetThreshold(2, threshold));
        EXPECT_FLOAT_EQ(threshold.GetValue(), 500.0f);
        EXPECT_TRUE(threshold.GetUnit() == KrzSceneUnit::Metre);
        EXPECT_DOUBLE_EQ(lodBack->MaxDistance.GetDouble(), 900.0);
        KrzCameraStereo* stereoBack = Find<KrzCameraStereo>(back, "stereo");
        ASSERT_NE(stereoBack, nullptr);
        EXPECT_EQ(stereoBack->Stereo.GetEnum(), KrzCameraStereo::OffAxis);
        ASSERT_NE(stereoBack->GetLeftCamera(), nullptr);
        EXPECT_STREQ(stereoBack->GetLeftCamera()->GetName(), "left");
        ASSERT_NE(stereoBack->GetRightCamera(), nullptr);
        EXPECT_STREQ(stereoBack->GetRightCamera()->GetName(), "right");
        KrzCameraSwitcher* switcherBack = Find<KrzCameraSwitcher>(back, "switcher");
        ASSERT_NE(switcherBack, nullptr);
        EXPECT_EQ(switcherBack->ReadCameraIndex(), 2);
        ASSERT_EQ(switcherBack->CameraNameCount(), 2);
        // Names count from 0, so index 1 is the second one appended. This checks their order as
        // well as their number.
        EXPECT_STREQ(switcherBack->CameraNameAt(1), "right");
        KrzCachedEffect* effectBack = Find<KrzCachedEffect>(back, "effect");
        ASSERT_NE(effectBack, nullptr);
        EXPECT_EQ(effectBack->GetCategory(), 5);
        ASSERT_NE(effectBack->GetCache(), nullptr);
        EXPECT_STREQ(effectBack->GetCache()->GetName(), "cache");
        EXPECT_STREQ(effectBack->GetTypeName(), "CachedEffect");
    }
}
