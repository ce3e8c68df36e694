/*
 * Tests the producer cameras held by a scene's camera settings, the default camera name, copying,
 * and the camera switcher. The fixture gives each test a new scene and the settings object that
 * belongs to it. Tabled expectations fix the starting values; the restoring tests instead change
 * or destroy cameras, have them set up again, and compare the result with the settings of a second
 * scene left untouched. That second scene has to stay unmodified until the last comparison,
 * because it is the reference.
 */
#include "foundation/KrzStatus.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include "KrzSceneTestSupport.h"

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

class CameraSettingsTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the scene is created from the inherited manager. The
        // assertions below are fatal, so GoogleTest skips the test body if either pointer is null,
        // and the tests can use both without checking again.
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        ASSERT_NE(scene, nullptr);
        settings = scene->GetSceneCameraSettings();
        ASSERT_NE(settings, nullptr);
    }
    KrzScene* scene = nullptr;
    KrzSceneCameraSettings* settings = nullptr;
};

// Widens a three-component property value with a fourth component of 0 so that ExpectXYZ can take
// it.
KrzVector4 AsPoint(const KrzVectorTemplate3<double>& v)
{
    return KrzVector4(v[0], v[1], v[2], 0.0);
}

} // namespace

TEST_F(CameraSettingsTest, ProducerCamerasStandWhereTabled)
{
    struct Row {
        KrzCamera* camera;
        const char* node;
        int projection;
        double position[3];
        double up[3];
    };
    // Projection 0 goes with the perspective camera and 1 with the other six. The top and bottom
    // cameras stand on the Y axis, so their up vector is -Z: a Y up vector would be parallel to
    // the line from the camera to the origin.
    const Row rows[] = {
        {settings->GetCameraProducerPerspective(), "Producer Perspective", 0, {0, 75, 300}, {0, 1, 0}},
        {settings->GetCameraProducerFront(), "Producer Front", 1, {0, 0, 10000}, {0, 1, 0}},
        {settings->GetCameraProducerBack(), "Producer Back", 1, {0, 0, -10000}, {0, 1, 0}},
        {settings->GetCameraProducerLeft(), "Producer Left", 1, {-10000, 0, 0}, {0, 1, 0}},
        {settings->GetCameraProducerRight(), "Producer Right", 1, {10000, 0, 0}, {0, 1, 0}},
        {settings->GetCameraProducerTop(), "Producer Top", 1, {0, 10000, 0}, {0, 0, -1}},
        {settings->GetCameraProducerBottom(), "Producer Bottom", 1, {0, -10000, 0}, {0, 0, -1}},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.camera, nullptr) << row.node;
        // The camera object itself has an empty name. The name in the row belongs to the node that
        // carries it.
        EXPECT_STREQ(row.camera->GetName(), "");
        EXPECT_EQ(row.camera->CameraProjectionType.GetEnum(), row.projection) << row.node;
        ExpectXYZ(AsPoint(row.camera->Position.GetVector()), row.position[0], row.position[1], row.position[2]);
        ExpectXYZ(AsPoint(row.camera->UpVector.GetVector()), row.up[0], row.up[1], row.up[2]);
        EXPECT_EQ(row.camera->FieldOfView.GetDouble(), 40.0);
        // The set-up computes the focal length, so it is compared with a tolerance, while the
        // stored values around it must match exactly.
        EXPECT_NEAR(row.camera->FocalLength.GetDouble(), 21.354493494969105, 1e-12);
        EXPECT_EQ(row.camera->NearPlane.GetDouble(), 0.1);
        EXPECT_EQ(row.camera->FarPlane.GetDouble(), 10000.0);
        KrzNode* node = row.camera->GetNode(0);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->GetName(), row.node);
        EXPECT_FALSE(node->Show.GetBool());
        EXPECT_EQ(node->Visibility.GetDouble(), 0.0);
        // The position is held twice, on the camera and as its node's translation, and both must
        // agree.
        ExpectXYZ(AsPoint(node->LclTranslation.GetVector()), row.position[0], row.position[1], row.position[2]);
        // The node is no member of the scene, which is why the tests reach it through the camera's
        // GetNode(0).
        EXPECT_FALSE(scene->IsMember(node));
        EXPECT_TRUE(settings->IsProducerCamera(row.camera));
    }
    EXPECT_FALSE(settings->IsProducerCamera(nullptr));
}

using krztest::ExpectFreshCameras;

TEST_F(CameraSettingsTest, ClearingTheSceneRestoresEveryProducerCameraWhateverChanged)
{
    KrzScene* fresh = KrzScene::Create(manager, "fresh");
    ASSERT_NE(fresh, nullptr);
    // A clearing of untouched cameras, then of cameras changed in values the setup writes, in
    // values it does not (the aperture moves the focal length the setup computes), in the last
    // up direction and in their nodes' translation, show and visibility.
    ASSERT_TRUE(scene->Clear());
    ExpectFreshCameras(*settings, *fresh->GetSceneCameraSettings());
    settings->GetCameraProducerPerspective()->NearPlane.SetDouble(3.0);
    settings->GetCameraProducerFront()->SetApertureFormat(7);
    // 40 is already this camera's field of view, so this covers a write that leaves the value
    // equal.
    settings->GetCameraProducerBack()->FieldOfView.SetDouble(40.0);
    settings->GetCameraProducerBack()->Roll.SetDouble(5.0);
    KrzCamera* left = settings->GetCameraProducerLeft();
    // The up vector is turned to Z just for the evaluation and then put back to Y. The property
    // reads as before, and what differs is the remembered up direction, which a comparison of
    // vectors alone would miss.
    left->UpVector.SetVector({0, 0, 1});
    left->EvaluateUpDirection(KrzVector4(10, 0, 0), KrzVector4(0, 0, 0));
    left->UpVector.SetVector({0, 1, 0});
    settings->GetCameraProducerRight()->Position.SetVector({1, 2, 3});
    settings->GetCameraProducerTop()->GetNode(0)->LclTranslation.SetVector({4, 5, 6});
    settings->GetCameraProducerFront()->GetNode(0)->Show.SetBool(true);
    settings->GetCameraProducerFront()->GetNode(0)->SetVisibility(true);
    settings->GetCameraProducerBottom()->CameraProjectionType.SetEnum(0);
    ASSERT_TRUE(scene->Clear());
    ExpectFreshCameras(*settings, *fresh->GetSceneCameraSettings());
    // Restoring directly after a clear must leave the already restored cameras equal to the fresh
    // ones.
    settings->RestoreDefaults();
    ExpectFreshCameras(*settings, *fresh->GetSceneCameraSettings());
    fresh->Destroy();
}

// A camera destroyed elsewhere is made again, set up as a new scene's; those still there are
// set up again as a restore of the defaults does.
TEST_F(CameraSettingsTest, CamerasMadeAgainReadAsANewScenesAndTheOthersAreSetUpAgain)
{
    KrzScene* fresh = KrzScene::Create(manager, "fresh");
    ASSERT_NE(fresh, nullptr);
    // Two surviving cameras are altered first, so that the final comparison also shows whether
    // existing cameras are reset and not just the missing ones replaced.
    settings->GetCameraProducerTop()->FieldOfView.SetDouble(60.0);
    settings->GetCameraProducerBack()->GetNode(0)->Show.SetBool(true);
    // Two kinds of loss: the left camera loses its node, while the perspective camera is destroyed
    // itself.
    settings->GetCameraProducerLeft()->GetNode(0)->Destroy(false);
    settings->GetCameraProducerPerspective()->Destroy(false);
    ASSERT_FALSE(settings->HasProducerCameras());
    // Moves the default away from "Producer Perspective", so that finding that name again
    // afterwards proves the creation call reset it.
    ASSERT_TRUE(settings->SetDefaultCamera("Producer Top"));
    EXPECT_TRUE(settings->CreateProducerCameras());
    ASSERT_TRUE(settings->HasProducerCameras());
    ExpectFreshCameras(*settings, *fresh->GetSceneCameraSettings());
    EXPECT_STREQ(settings->GetDefaultCamera(), "Producer Perspective");
    fresh->Destroy();
}

TEST_F(CameraSettingsTest, TheDefaultCameraIsCheckedByExactName)
{
    // A plain node with no camera attached. Its name alone is enough for it to be accepted as
    // default camera.
    KrzNode::Create(scene, "My Camera");
    struct Row {
        const char* name;
        bool accepted;
        KrzStatusCode code;
    };
    // Null and empty names are reported as an invalid parameter, while a name that differs only in
    // case is a failed lookup with its own message.
    const Row rows[] = {
        {"Producer Top", true, KrzStatusCode::Success},
        {"Camera Switcher", true, KrzStatusCode::Success},
        {"My Camera", true, KrzStatusCode::Success},
        {"producer top", false, KrzStatusCode::UnknownError},
        {"", false, KrzStatusCode::InvalidParameter},
        {nullptr, false, KrzStatusCode::InvalidParameter},
    };
    for (const Row& row : rows) {
        // Starts each row from a known default, so a refusal can be seen to leave it alone: after
        // "producer top" the name is still "Producer Left".
        settings->SetDefaultCamera("Producer Left");
        KrzStatus status;
        EXPECT_EQ(settings->SetDefaultCamera(row.name, &status), row.accepted) << (row.name ? row.name : "null");
        EXPECT_EQ(status.code, row.code);
        EXPECT_STREQ(settings->GetDefaultCamera(), row.accepted ? row.name : "Producer Left");
        if (row.code == KrzStatusCode::UnknownError) {
            EXPECT_STREQ(status.Message(), "Unable to find specified camera");
        }
    }
}

TEST_F(CameraSettingsTest, CopiesGoToTheNamedCameraAndAssignmentKeepsTheSwitcher)
{
    KrzCamera* source = KrzCamera::Create(manager, "source");
    source->FieldOfView.SetDouble(12.0);
    EXPECT_TRUE(settings->CopyProducerCamera("Producer Left", source));
    EXPECT_EQ(settings->GetCameraProducerLeft()->FieldOfView.GetDouble(), 12.0);
    EXPECT_EQ(settings->GetCameraProducerRight()->FieldOfView.GetDouble(), 40.0);
    // The lower-case "left" matches no camera, so names are compared exactly here too.
    EXPECT_FALSE(settings->CopyProducerCamera("Producer left", source));
    EXPECT_FALSE(settings->CopyProducerCamera("Producer Left", nullptr));
    EXPECT_FALSE(settings->CopyProducerCamera(nullptr, source));

    KrzScene* other = KrzScene::Create(manager, "other");
    KrzSceneCameraSettings* target = other->GetSceneCameraSettings();
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(manager, "switcher");
    KrzNode* switcherNode = KrzNode::Create(manager, "switcher node");
    // The switcher gets a node so that its later replacement can show what happens to that node.
    switcherNode->SetNodeAttribute(switcher);
    target->SetCameraSwitcher(switcher);
    settings->SetDefaultViewingMode(4);
    *target = *settings;
    EXPECT_EQ(target->GetDefaultViewingMode(), 4);
    EXPECT_EQ(target->GetCameraProducerLeft()->FieldOfView.GetDouble(), 12.0);
    // The assignment brought over the viewing mode and the camera values, yet the target keeps the
    // switcher it had.
    EXPECT_EQ(target->GetCameraSwitcher(), switcher);

    // The same switcher again changes nothing; a new one takes the old one's node with it.
    target->SetCameraSwitcher(switcher);
    EXPECT_EQ(target->GetCameraSwitcher(), switcher);
    EXPECT_EQ(switcher->GetNode(0), switcherNode);
    // Counted while the old switcher and its node both exist. Replacing the switcher adds one
    // object and removes those two, so the count ends one lower.
    const int objects = manager->GetObjectCount();
    KrzCameraSwitcher* next = KrzCameraSwitcher::Create(manager, "next");
    target->SetCameraSwitcher(next);
    EXPECT_EQ(target->GetCameraSwitcher(), next);
    EXPECT_EQ(manager->GetObjectCount(), objects + 1 - 2);
    other->Destroy();

    settings->RestoreDefaults();
    EXPECT_EQ(settings->GetCameraProducerLeft()->FieldOfView.GetDouble(), 40.0);
    EXPECT_STREQ(settings->GetDefaultCamera(), "Producer Perspective");
    source->Destroy();
}
