// Objects that scene classes hold by plain pointer, destroyed directly before their holder: the
// holder forgets them (its getter answers null) and its own destruction, or the manager's, touches
// nothing freed.
#include "KrzSceneTestSupport.h"

#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <functional>

using namespace krzsdk;

namespace {

// A switcher on a node of the scene, set as the scene's camera switcher.
KrzCameraSwitcher* AddSwitcher(KrzScene* scene)
{
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
    KrzNode* node = KrzNode::Create(scene, "Camera Switcher");
    node->SetNodeAttribute(switcher);
    scene->GetRootNode()->AddChild(node);
    scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
    return switcher;
}

struct HeldCase {
    const char* name;
    // Builds the holder in the manager, destroys the held object directly and answers what the
    // holder's getter answers now; the holder goes with the manager afterwards.
    std::function<const void*(KrzManager*)> run;
};

} // namespace

TEST(KrzHeldObjects, DestroyedDirectlyThenTheHolder)
{
    const HeldCase cases[] = {
        {"camera switcher",
         [](KrzManager* manager) -> const void* {
             KrzScene* scene = KrzScene::Create(manager, "scene");
             AddSwitcher(scene)->Destroy();
             return scene->GetSceneCameraSettings()->GetCameraSwitcher();
         }},
        {"camera switcher's node",
         [](KrzManager* manager) -> const void* {
             KrzScene* scene = KrzScene::Create(manager, "scene");
             AddSwitcher(scene)->GetNode(0)->Destroy();
             return scene->GetSceneCameraSettings()->GetCameraSwitcher();
         }},
        {"producer camera",
         [](KrzManager* manager) -> const void* {
             KrzScene* scene = KrzScene::Create(manager, "scene");
             scene->GetSceneCameraSettings()->GetCameraProducerTop()->Destroy();
             return scene->GetSceneCameraSettings()->GetCameraProducerTop();
         }},
        {"producer camera's node",
         [](KrzManager* manager) -> const void* {
             KrzScene* scene = KrzScene::Create(manager, "scene");
             scene->GetSceneCameraSettings()->GetCameraProducerFront()->GetNode(0)->Destroy();
             return scene->GetSceneCameraSettings()->GetCameraProducerFront();
         }},
        {"document information",
         [](KrzManager* manager) -> const void* {
             KrzScene* scene = KrzScene::Create(manager, "scene");
             scene->GetDocumentInfo()->Destroy();
             return scene->GetDocumentInfo();
         }},
        {"document information given",
         [](KrzManager* manager) -> const void* {
             KrzDocument* document = KrzDocument::Create(manager, "document");
             KrzDocumentInfo* info = KrzDocumentInfo::Create(manager, "info");
             document->SetDocumentInfo(info);
             info->Destroy();
             return document->GetDocumentInfo();
         }},
        {"character pose's scene",
         [](KrzManager* manager) -> const void* {
             KrzCharacterPose* pose = KrzCharacterPose::Create(manager, "pose");
             pose->GetPoseScene()->Destroy();
             return pose->GetPoseScene();
         }},
        {"container template",
         [](KrzManager* manager) -> const void* {
             KrzContainer* container = KrzContainer::Create(manager, "container");
             container->GetContainerTemplate()->Destroy();
             return container->GetContainerTemplate();
         }},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        KrzManager* manager = KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(c.run(manager), nullptr);
        manager->Destroy();
    }
}

using HeldObjectTest = krztest::SceneTest;

// A switcher on a member node goes once whichever way the scene goes.
TEST_F(HeldObjectTest, SwitcherOnAMemberNodeGoesOnceWithItsScene)
{
    KrzScene* all = KrzScene::Create(manager, "all");
    AddSwitcher(all);
    all->DestroyAll();
    KrzScene* one = KrzScene::Create(manager, "one");
    AddSwitcher(one);
    one->Destroy();
    KrzScene* cleared = KrzScene::Create(manager, "cleared");
    AddSwitcher(cleared);
    EXPECT_TRUE(cleared->Clear());
    EXPECT_EQ(cleared->GetSceneCameraSettings()->GetCameraSwitcher(), nullptr);
    AddSwitcher(cleared);
    // Left to the manager's tear-down.
}

// Information made as a member of its document and then set as its information goes once at the
// manager's tear-down; information or a switcher taken over by another holder is forgotten by the
// first one.
TEST_F(HeldObjectTest, OneHolderAtATime)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDocumentInfo* member = KrzDocumentInfo::Create(scene, "member");
    scene->SetDocumentInfo(member);
    EXPECT_EQ(scene->GetDocumentInfo(), member);

    KrzScene* first = KrzScene::Create(manager, "first");
    KrzScene* second = KrzScene::Create(manager, "second");
    KrzDocumentInfo* info = first->GetDocumentInfo();
    second->SetDocumentInfo(info);
    EXPECT_EQ(second->GetDocumentInfo(), info);
    EXPECT_EQ(first->GetDocumentInfo(), nullptr);

    KrzCameraSwitcher* switcher = AddSwitcher(first);
    second->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
    EXPECT_EQ(first->GetSceneCameraSettings()->GetCameraSwitcher(), nullptr);
    EXPECT_EQ(second->GetSceneCameraSettings()->GetCameraSwitcher(), switcher);
    // Its node is a member of the first scene and goes with it; the second scene forgets it.
    first->Destroy();
    EXPECT_EQ(second->GetSceneCameraSettings()->GetCameraSwitcher(), nullptr);
}
