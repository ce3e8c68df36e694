// Instances made one after another from the same class template: each later one holds what the
// first declared, and a template changed between two of them is declared against as it now is.
#include "objects/KrzPropertyTable.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"

#include "KrzSceneTestSupport.h"

#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

constexpr std::uint32_t kDeclared = 0x1;

class RepeatedDeclarationTest : public krztest::SceneTest {};

// The handles of `later` stand in its own table for what the same handles of `first` stand
// for: the first, last, enumeration and reference rows, and some between.
template <typename T>
void ExpectSameHandles(const T& later, const T& first, const std::vector<KrzProperty T::*>& members)
{
    const KrzPropertyTable* table = later.GetRootProperty().GetHandle().GetTable();
    for (KrzProperty T::*member : members) {
        const KrzProperty& mine = later.*member;
        const KrzProperty& theirs = first.*member;
        ASSERT_TRUE(mine.IsValid());
        EXPECT_EQ(mine.GetHandle().GetTable(), table);
        EXPECT_EQ(mine.GetHandle().GetId(), theirs.GetHandle().GetId());
        EXPECT_STREQ(mine.GetNameText(), theirs.GetNameText());
        EXPECT_EQ(mine.GetType(), theirs.GetType()) << mine.GetNameText();
        EXPECT_EQ(mine.GetEnumCount(), theirs.GetEnumCount()) << mine.GetNameText();
        EXPECT_TRUE(mine.GetFlag(kDeclared)) << mine.GetNameText();
    }
    krztest::ExpectSameValues(later, first);
}

const std::vector<KrzProperty KrzCamera::*> kCameraMembers = {
    &KrzCamera::Color,        &KrzCamera::Position,         &KrzCamera::UpVector,
    &KrzCamera::FieldOfView,  &KrzCamera::FocalLength,      &KrzCamera::CameraProjectionType,
    &KrzCamera::NearPlane,    &KrzCamera::FarPlane,         &KrzCamera::BackgroundTexture,
    &KrzCamera::AspectRatioMode, &KrzCamera::FrameSamplingType,
};

const std::vector<KrzProperty KrzNode::*> kNodeMembers = {
    &KrzNode::QuaternionInterpolate, &KrzNode::RotationOrder,  &KrzNode::InheritType,
    &KrzNode::LookAtProperty,        &KrzNode::Show,           &KrzNode::AxisLen,
    &KrzNode::LclTranslation,        &KrzNode::Visibility,     &KrzNode::VisibilityInheritance,
};

} // namespace

TEST_F(RepeatedDeclarationTest, LaterInstancesOfATemplateHoldWhatTheFirstDeclared)
{
    KrzCamera* cameras[3] = {};
    KrzNode* nodes[3] = {};
    for (int i = 0; i < 3; ++i) {
        cameras[i] = KrzCamera::Create(manager, ("camera" + std::to_string(i)).c_str());
        nodes[i] = KrzNode::Create(manager, ("node" + std::to_string(i)).c_str());
        ASSERT_TRUE(cameras[i] && nodes[i]);
    }
    for (int i = 1; i < 3; ++i) {
        ExpectSameHandles(*cameras[i], *cameras[0], kCameraMembers);
        ExpectSameHandles(*nodes[i], *nodes[0], kNodeMembers);
    }
    // A camera of a class below declares the camera's rows, then its own.
    KrzCameraStereo* stereo = KrzCameraStereo::Create(manager, "stereo");
    ASSERT_NE(stereo, nullptr);
    EXPECT_STREQ(stereo->FrameSamplingType.GetNameText(), "FrameSamplingType");
    EXPECT_EQ(stereo->CameraProjectionType.GetEnumCount(), 2);

    // Producer cameras of two scenes, each scene's made from a template of its own life.
    KrzScene* one = KrzScene::Create(manager, "one");
    KrzScene* two = KrzScene::Create(manager, "two");
    ASSERT_TRUE(one && two);
    const KrzCamera* first = one->GetSceneCameraSettings()->GetCameraProducerPerspective();
    const KrzCamera* later = two->GetSceneCameraSettings()->GetCameraProducerPerspective();
    const KrzCamera* top = two->GetSceneCameraSettings()->GetCameraProducerTop();
    ASSERT_TRUE(first && later && top);
    ExpectSameHandles(*later, *first, kCameraMembers);
    EXPECT_EQ(top->CameraProjectionType.GetEnum(), 1);
    EXPECT_EQ(later->GetNode(0)->LclTranslation.GetVector()[1], 75.0);
    ExpectSameHandles(*later->GetNode(0), *first->GetNode(0), kNodeMembers);
    one->Destroy();
    two->Destroy();
    for (int i = 0; i < 3; ++i) {
        cameras[i]->Destroy();
        nodes[i]->Destroy();
    }
    stereo->Destroy();
}

TEST_F(RepeatedDeclarationTest, AnInstanceAfterATemplateChangeDeclaresAgainstTheChangedTemplate)
{
    struct Case {
        const char* what;
        bool enumeration;  // the rows changed: enumerations, else numbers
        std::function<void(KrzProperty&)> change;  // on the template's property
        std::function<void(const KrzProperty&)> expect;  // on the next instance's
    };
    const Case cases[] = {
        {"declared flag cleared", false, [](KrzProperty& p) { p.ModifyFlag(kDeclared, false); },
         [](const KrzProperty& p) { EXPECT_TRUE(p.GetFlag(kDeclared)); }},
        {"enumeration texts removed", true,
         [](KrzProperty& p) {
             while (p.GetEnumCount() > 0) p.RemoveEnumValue(0);
         },
         [](const KrzProperty& p) { EXPECT_GT(p.GetEnumCount(), 1); }},
        {"property destroyed", false, [](KrzProperty& p) { EXPECT_TRUE(p.Destroy()); },
         [](const KrzProperty& p) {
             EXPECT_TRUE(p.GetFlag(kDeclared));
             EXPECT_TRUE(p.GetHandle().GetTable()->HasOwnEntry(p.GetHandle().GetId()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool enumeration = c.enumeration;
        // Two of each class first, so that the next one would take what the last one found.
        KrzCamera* cameras[3] = {KrzCamera::Create(manager, "a"), KrzCamera::Create(manager, "b"), nullptr};
        KrzNode* nodes[3] = {KrzNode::Create(manager, "a"), KrzNode::Create(manager, "b"), nullptr};
        ASSERT_TRUE(cameras[0] && cameras[1] && nodes[0] && nodes[1]);
        KrzProperty cameraRow = cameras[1]->GetClassTemplateProperty().Find(enumeration ? "CameraProjectionType" : "Roll");
        KrzProperty nodeRow = nodes[1]->GetClassTemplateProperty().Find(enumeration ? "InheritType" : "AxisLen");
        ASSERT_TRUE(cameraRow.IsValid() && nodeRow.IsValid());
        c.change(cameraRow);
        c.change(nodeRow);
        cameras[2] = KrzCamera::Create(manager, "c");
        nodes[2] = KrzNode::Create(manager, "c");
        ASSERT_TRUE(cameras[2] && nodes[2]);
        const KrzProperty& cameraHandle = enumeration ? cameras[2]->CameraProjectionType : cameras[2]->Roll;
        const KrzProperty& nodeHandle = enumeration ? nodes[2]->InheritType : nodes[2]->AxisLen;
        ASSERT_TRUE(cameraHandle.IsValid() && nodeHandle.IsValid());
        EXPECT_STREQ(cameraHandle.GetNameText(), enumeration ? "CameraProjectionType" : "Roll");
        EXPECT_STREQ(nodeHandle.GetNameText(), enumeration ? "InheritType" : "AxisLen");
        c.expect(cameraHandle);
        c.expect(nodeHandle);
        // The template goes with its class's last object: the next case starts from a new one.
        for (KrzCamera* camera : cameras) camera->Destroy();
        for (KrzNode* node : nodes) node->Destroy();
    }
}
