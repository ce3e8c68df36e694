#include "foundation/KrzStatus.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzPropertyTable.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"

#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

class SceneTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        krztest::SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        ASSERT_NE(scene, nullptr);
    }
    KrzAnimStack* AddStack(const char* name)
    {
        EXPECT_TRUE(scene->CreateAnimStack(name));
        const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
        for (int i = 0; i < scene->GetMemberCount(stacks); ++i) {
            KrzObject* stack = scene->GetMember(stacks, i);
            if (std::strcmp(stack->GetName(), name) == 0) return static_cast<KrzAnimStack*>(stack);
        }
        return nullptr;
    }
    KrzScene* scene = nullptr;
};

} // namespace

TEST_F(SceneTest, AFreshSceneHoldsOnlyItsFixedMembers)
{
    EXPECT_EQ(scene->GetNodeCount(), 1);
    ASSERT_NE(scene->GetRootNode(), nullptr);
    EXPECT_EQ(scene->GetNode(0), scene->GetRootNode());
    EXPECT_STREQ(scene->GetRootNode()->GetName(), "RootNode");
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    EXPECT_STREQ(scene->GetGlobalSettings()->GetName(), "GlobalSettings");
    ASSERT_NE(scene->GetAnimationEvaluator(), nullptr);
    EXPECT_STREQ(scene->GetAnimationEvaluator()->GetName(), "KrzSdkSceneEvaluator");
    EXPECT_TRUE(scene->IsMember(scene->GetAnimationEvaluator()));
    EXPECT_EQ(scene->GetMaterialCount(), 0);
    EXPECT_EQ(scene->GetTextureCount(), 0);
    EXPECT_EQ(scene->GetGeometryCount(), 0);
    EXPECT_EQ(scene->GetPoseCount(), 0);
    EXPECT_EQ(scene->GetCurrentAnimationStack(), nullptr);
    ASSERT_NE(scene->GetSceneLightSettings(), nullptr);
    EXPECT_EQ(scene->GetSceneLightSettings()->GetAmbientColor(), KrzColor(0.4, 0.4, 0.4, 0.0));
    ASSERT_NE(scene->GetSceneCameraSettings(), nullptr);
    EXPECT_STREQ(scene->GetSceneCameraSettings()->GetDefaultCamera(), "Producer Perspective");
    // The producer cameras are no members.
    EXPECT_EQ(scene->FindNode("Producer Perspective"), nullptr);
}

TEST_F(SceneTest, MemberListsRefuseNullAndOutOfRangeIndices)
{
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(manager, "phong");
    KrzNode* node = KrzNode::Create(manager, "node");
    EXPECT_TRUE(scene->AddMaterial(phong));
    EXPECT_TRUE(scene->AddNode(node));
    EXPECT_FALSE(scene->AddNode(nullptr));
    EXPECT_FALSE(scene->RemoveMaterial(nullptr));
    EXPECT_EQ(scene->FindMaterial("phong"), phong);
    EXPECT_EQ(scene->FindMaterial(nullptr), nullptr);
    EXPECT_EQ(scene->FindNode("node"), node);
    EXPECT_EQ(scene->FindNode("Node"), nullptr);
    for (int index : {-1, 2}) EXPECT_EQ(scene->GetNode(index), nullptr) << index;
    EXPECT_EQ(scene->GetMaterial(1), nullptr);
    EXPECT_FALSE(scene->RemovePose(0));
    scene->DestroyCharacter(0);
    scene->DestroyCharacterPose(-1);

    KrzArray<KrzSurfaceMaterial*> materials;
    scene->FillMaterialArray(materials);
    ASSERT_EQ(materials.GetCount(), 1);
    EXPECT_EQ(materials[0], phong);
    EXPECT_TRUE(scene->RemoveMaterial(phong));
    scene->FillMaterialArray(materials);
    EXPECT_EQ(materials.GetCount(), 0);
    phong->Destroy();

    EXPECT_EQ(scene->CreateCharacterPose("first"), 0);
    EXPECT_EQ(scene->CreateCharacterPose("second"), 1);
    EXPECT_EQ(scene->CreateCharacterPose("third"), 2);
    ASSERT_NE(scene->GetCharacterPose(2), nullptr);
    EXPECT_NE(scene->GetCharacterPose(2)->GetPoseScene(), nullptr);
    EXPECT_EQ(scene->CreateCharacter("character"), 0);
    EXPECT_EQ(scene->CreateControlSetPlug("plug"), 0);
    scene->DestroyCharacterPose(0);
    EXPECT_EQ(scene->GetCharacterPoseCount(), 2);
    EXPECT_STREQ(scene->GetCharacterPose(0)->GetName(), "second");
}

TEST_F(SceneTest, TheCurrentStackFollowsTheActiveNameUntilSetAndIsForgottenWhenItDies)
{
    KrzAnimStack* a = AddStack("A");
    EXPECT_EQ(scene->GetCurrentAnimationStack(), a);  // one stack answers whatever the name says
    KrzAnimStack* b = AddStack("B");
    scene->SetCurrentAnimationStack(nullptr);
    scene->ActiveAnimStackName.SetString(KrzString("B"));
    EXPECT_EQ(scene->GetCurrentAnimationStack(), b);
    scene->SetCurrentAnimationStack(nullptr);
    scene->ActiveAnimStackName.SetString(KrzString("none"));
    EXPECT_EQ(scene->GetCurrentAnimationStack(), a);
    scene->SetCurrentAnimationStack(a);
    scene->ActiveAnimStackName.SetString(KrzString("B"));
    EXPECT_EQ(scene->GetCurrentAnimationStack(), a);

    // The cached stack dies: the next question is answered afresh, not from a dead pointer.
    a->Destroy();
    EXPECT_EQ(scene->GetCurrentAnimationStack(), b);
    scene->RemoveMember(b);
    EXPECT_EQ(scene->GetCurrentAnimationStack(), nullptr);
    b->Destroy();
}

TEST_F(SceneTest, ClearKeepsRootAndEvaluatorAndStartsAfresh)
{
    KrzNode* root = scene->GetRootNode();
    KrzAnimEvaluator* evaluator = scene->GetAnimationEvaluator();
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    settings->SetDefaultCamera("custom");
    KrzNode* child = KrzNode::Create(scene, "child");
    root->AddChild(child);
    root->AddChild(KrzNode::Create(scene, "second"));
    AddStack("A");
    scene->GetCurrentAnimationStack();
    scene->ActiveAnimStackName.SetString(KrzString("A"));
    scene->GetSceneLightSettings()->SetFogEnable(true);
    KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(manager, "switcher");
    KrzNode* switcherNode = KrzNode::Create(scene, "Camera Switcher");
    switcherNode->SetNodeAttribute(switcher);
    root->AddChild(switcherNode);
    scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);
    scene->GetSceneCameraSettings()->SetDefaultViewingMode(3);
    scene->GetDocumentInfo()->mTitle = "title";
    const int objectsBefore = manager->GetObjectCount();

    EXPECT_TRUE(scene->Clear());
    EXPECT_EQ(scene->GetRootNode(), root);
    EXPECT_EQ(root->GetChildCount(), 0);
    EXPECT_EQ(scene->GetNodeCount(), 1);
    EXPECT_EQ(scene->GetAnimationEvaluator(), evaluator);
    EXPECT_TRUE(scene->IsMember(evaluator));
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    EXPECT_STREQ(scene->GetGlobalSettings()->GetName(), "GlobalSettings");
    EXPECT_STREQ(scene->GetGlobalSettings()->GetDefaultCamera().Text(), "Producer Perspective");
    EXPECT_EQ(scene->GetCurrentAnimationStack(), nullptr);
    EXPECT_STREQ(scene->ActiveAnimStackName.GetString().Text(), "");
    EXPECT_FALSE(scene->GetSceneLightSettings()->GetFogEnable());
    EXPECT_EQ(scene->GetSceneCameraSettings()->GetCameraSwitcher(), nullptr);
    EXPECT_EQ(scene->GetSceneCameraSettings()->GetDefaultViewingMode(), 0);
    ASSERT_NE(scene->GetDocumentInfo(), nullptr);
    EXPECT_TRUE(scene->GetDocumentInfo()->mTitle.IsEmpty());
    // Settings, two nodes, the switcher, its node, the stack and its layer went; settings came.
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore - 7 + 1);
    scene->Destroy();
    scene = nullptr;
}

TEST_F(SceneTest, CopiesShareTimeWarpSetsAndSettings)
{
    KrzTimeWarpSet* set = scene->AddTakeTimeWarpSet("Take 001");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(scene->GetTakeTimeWarpSet("TAKE 001"), set);
    EXPECT_EQ(scene->GetTakeTimeWarpSet("other"), nullptr);
    scene->GetSceneLightSettings()->SetShadowIntensity(12.0);
    scene->GetGlobalSettings()->SetDefaultCamera("Producer Top");
    scene->GetSceneCameraSettings()->SetDefaultViewingMode(2);

    KrzScene* copy = KrzScene::Create(manager, "copy");
    copy->Copy(*scene);
    EXPECT_EQ(copy->GetTakeTimeWarpSet("Take 001"), set);
    EXPECT_EQ(set->mRefCount, 2);
    EXPECT_EQ(copy->GetSceneLightSettings()->GetShadowIntensity(), 12.0);
    EXPECT_STREQ(copy->GetGlobalSettings()->GetDefaultCamera().Text(), "Producer Top");
    EXPECT_EQ(copy->GetSceneCameraSettings()->GetDefaultViewingMode(), 2);
    scene->Destroy();
    scene = nullptr;
    ASSERT_EQ(copy->GetTakeTimeWarpSet("Take 001"), set);
    EXPECT_EQ(set->mRefCount, 1);
    EXPECT_TRUE(set->mCurves.Add(copy, 1));  // still alive: ASan would object otherwise
    copy->Destroy();
}

// The takes' time-warp sets name curves of the scene's content: a clear destroys those curves, so
// the sets go with them (a copy that shares one keeps it).
TEST_F(SceneTest, ClearReleasesTheTakesTimeWarpSets)
{
    KrzTimeWarpSet* set = scene->AddTakeTimeWarpSet("Walk");
    ASSERT_NE(set, nullptr);
    KrzAnimCurve* warp = KrzAnimCurve::Create(scene, "Slow");
    ASSERT_TRUE(set->mCurves.Add(reinterpret_cast<const void*>(std::uintptr_t{7}),
                                 static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(warp))));
    KrzScene* copy = KrzScene::Create(manager, "copy");
    copy->Copy(*scene);
    ASSERT_EQ(set->mRefCount, 2);

    ASSERT_TRUE(scene->Clear());
    EXPECT_EQ(scene->GetTakeTimeWarpSet("Walk"), nullptr);
    EXPECT_EQ(set->mRefCount, 1);
    EXPECT_EQ(copy->GetTakeTimeWarpSet("Walk"), set);
    // A take read again after the clear gets a set of its own, the only one under its name.
    KrzTimeWarpSet* again = scene->AddTakeTimeWarpSet("Walk");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, set);
    EXPECT_EQ(scene->GetTakeTimeWarpSet("Walk"), again);
    EXPECT_EQ(again->mCurves.GetCount(), 0);
    copy->Destroy();
}

TEST_F(SceneTest, ACloneHasItsOwnTreeUnderARootNode)
{
    KrzNode* child = KrzNode::Create(scene, "child");
    scene->GetRootNode()->AddChild(child);
    child->AddChild(KrzNode::Create(scene, "grandchild"));
    scene->GetGlobalSettings()->SetDefaultCamera("Producer Left");

    KrzObject* object = scene->Clone(0);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->IsA(KrzScene::ClassId));
    KrzScene* clone = static_cast<KrzScene*>(object);
    ASSERT_NE(clone->GetRootNode(), nullptr);
    EXPECT_NE(clone->GetRootNode(), scene->GetRootNode());
    EXPECT_STREQ(clone->GetRootNode()->GetName(), "RootNode");
    EXPECT_EQ(clone->GetNodeCount(), 3);
    ASSERT_EQ(clone->GetRootNode()->GetChildCount(), 1);
    KrzNode* clonedChild = clone->GetRootNode()->GetChild(0);
    EXPECT_STREQ(clonedChild->GetName(), "child");
    EXPECT_NE(clonedChild, child);
    EXPECT_EQ(clonedChild->GetChildCount(), 1);
    EXPECT_EQ(clone->GetSrcObjectCount(KrzGlobalSettings::ClassId), 1);
    EXPECT_STREQ(clone->GetGlobalSettings()->GetDefaultCamera().Text(), "Producer Left");
    clone->Destroy();
}

TEST_F(SceneTest, CollectObjectsInOrderPutsHoldersFirstAndKeepsLoops)
{
    KrzNode* a = KrzNode::Create(scene, "a");
    KrzNode* b = KrzNode::Create(scene, "b");
    KrzNode* c = KrzNode::Create(scene, "c");
    a->GetRootProperty().ConnectSourceObject(b);
    b->GetRootProperty().ConnectSourceObject(c);
    c->GetRootProperty().ConnectSourceObject(b);  // b and c hold each other
    KrzArray<KrzObject*> objects;
    ASSERT_TRUE(scene->CollectObjectsInOrder(objects));
    EXPECT_EQ(objects[0], scene);
    auto position = [&](KrzObject* object) { return objects.Find(object); };
    EXPECT_GE(position(a), 0);
    EXPECT_GE(position(b), 0);
    EXPECT_GE(position(c), 0);
    EXPECT_LT(position(a), position(b));
    EXPECT_EQ(objects.GetCount(), scene->GetMemberCount() + 1);
    objects.Free();
}

TEST_F(SceneTest, CollectObjectsInOrderWalksSharedAndRepeatedSourcesDepthFirst)
{
    KrzNode* a = KrzNode::Create(scene, "a");
    KrzNode* b = KrzNode::Create(scene, "b");
    KrzNode* c = KrzNode::Create(scene, "c");
    KrzNode* d = KrzNode::Create(scene, "d");
    KrzNode* e = KrzNode::Create(scene, "e");
    KrzNode* f = KrzNode::Create(scene, "f");
    a->GetRootProperty().ConnectSourceObject(b);
    a->GetRootProperty().ConnectSourceObject(c);
    b->GetRootProperty().ConnectSourceObject(d);
    c->GetRootProperty().ConnectSourceObject(d);
    c->GetRootProperty().ConnectSourceObject(d);  // held twice by c: both links count
    ASSERT_EQ(c->GetRootProperty().GetSourceObjectCountAny(), 2);
    e->GetRootProperty().ConnectSourceObject(f);
    f->GetRootProperty().ConnectSourceObject(e);
    KrzArray<KrzObject*> objects;
    ASSERT_TRUE(scene->CollectObjectsInOrder(objects));
    ASSERT_EQ(objects.GetCount(), scene->GetMemberCount() + 1);
    EXPECT_EQ(objects[0], scene);
    // The last source found free is walked first; a loop follows at the end in the order reached.
    EXPECT_GE(objects.Find(a), 1);
    EXPECT_LT(objects.Find(a), objects.Find(c));
    EXPECT_EQ(objects.Find(c), objects.Find(b) - 1);
    EXPECT_EQ(objects[objects.GetCount() - 3], d);  // freed by c's second link, after b
    EXPECT_EQ(objects[objects.GetCount() - 2], e);
    EXPECT_EQ(objects[objects.GetCount() - 1], f);
    for (int i = 0; i < objects.GetCount(); ++i) EXPECT_EQ(objects.Find(objects[i]), i);
    objects.Free();
}

TEST_F(SceneTest, DestroyAllTearsDownNestedPoseScenesAndLoopsOnce)
{
    KrzNode* a = KrzNode::Create(scene, "a");
    KrzNode* b = KrzNode::Create(scene, "b");
    a->GetRootProperty().ConnectSourceObject(b);
    b->GetRootProperty().ConnectSourceObject(a);
    scene->CreateCharacterPose("pose");
    KrzScene* inner = scene->GetCharacterPose(0)->GetPoseScene();
    ASSERT_NE(inner, nullptr);
    KrzNode::Create(inner, "inner node");
    KrzScene* nested = KrzScene::Create(scene, "nested");
    ASSERT_NE(nested, nullptr);
    KrzNode::Create(nested, "nested node");
    const int objects = manager->GetObjectCount();
    const int documents = manager->GetDocumentCount();
    scene->DestroyAll();
    scene = nullptr;
    EXPECT_EQ(manager->GetDocumentCount(), documents - 2);
    // a, b, the pose, the inner and the nested node, the pose's character, and the three fixed
    // members of the scene, the nested scene and the pose's inner scene (which the manager does
    // not list).
    EXPECT_EQ(manager->GetObjectCount(), objects - 6 - 3 * 3);
}

TEST_F(SceneTest, DestroyAllLeavesNothingBehindWhateverAllocationFails)
{
    const auto work = [this] {
        KrzScene* made = KrzScene::Create(manager, "made");
        if (!made) return;
        KrzNode* parent = made->GetRootNode();
        for (const char* name : {"a", "b", "c"}) {
            KrzNode* node = KrzNode::Create(made, name);
            if (node && parent && parent->AddChild(node)) parent = node;
        }
        made->DestroyAll();
    };
    work();  // first uses that outlive the work
    const int objects = manager->GetObjectCount();
    const int documents = manager->GetDocumentCount();
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        work();
        EXPECT_EQ(manager->GetObjectCount(), objects);
        EXPECT_EQ(manager->GetDocumentCount(), documents);
    });
    EXPECT_TRUE(result.completed);
}

// DestroyAll hands the objects' tables and memory back only after the last destruction: links
// between properties of two destroyed nodes, and the template of a class whose last instances
// went, must still be torn down then, and the class must be usable again afterwards.
TEST_F(SceneTest, DestroyAllReleasesTablesLinkedByPropertiesAndTheLastInstancesOfAClass)
{
    KrzScene* made = KrzScene::Create(manager, "made");
    ASSERT_NE(made, nullptr);
    KrzNode* a = KrzNode::Create(made, "a");
    KrzNode* b = KrzNode::Create(made, "b");
    ASSERT_TRUE(a && b && made->GetRootNode()->AddChild(a) && a->AddChild(b));
    const KrzProperty showA = a->FindProperty("Show", true);
    const KrzProperty showB = b->FindProperty("Show", true);
    ASSERT_TRUE(showA.IsValid() && showB.IsValid());
    ASSERT_TRUE(showA.ConnectSourceProperty(showB));
    ASSERT_TRUE(showB.ConnectSourceProperty(showA));
    KrzNull* null = KrzNull::Create(made, "null");  // the only instance of its class
    ASSERT_NE(null, nullptr);
    ASSERT_TRUE(b->SetNodeAttribute(null) == nullptr);
    const int objects = manager->GetObjectCount();
    made->DestroyAll();
    EXPECT_EQ(manager->GetObjectCount(), objects - 6);  // a, b, the null and three fixed members

    KrzNull* again = KrzNull::Create(scene, "again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Size.GetDouble(), KrzNull::DefaultSize);
    KrzNode* holder = KrzNode::Create(scene, "holder");
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->FindProperty("Show", true).IsValid());
}

TEST_F(SceneTest, AWholeSceneComesBackToTheAllocationCounterStart)
{
    // The fixture's scene stays: it keeps the class templates built, which outlive the work.
    const auto work = [this] {
        KrzScene* full = KrzScene::Create(manager, "full");
        if (!full) return;
        if (KrzNode* child = KrzNode::Create(full, "child")) full->GetRootNode()->AddChild(child);
        full->AddTakeTimeWarpSet("take");
        full->CreateCharacterPose("pose");
        full->GetGlobalSettings()->AddTimeMarker(KrzTimeMarker());
        if (KrzObject* clone = full->Clone(0)) clone->Destroy();
        if (KrzScene* copy = KrzScene::Create(manager, "copy")) {
            copy->Copy(*full);
            copy->Clear();
            copy->Destroy();
        }
        full->Clear();
        full->Destroy();
    };
    scene->CreateCharacterPose("keeper");
    work();  // first uses: filter views and list capacity that outlive the work
    work();
    {
        krztest::KrzTestAllocGuard guard;
        work();
    }
    const int objects = manager->GetObjectCount();
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzScene* made = KrzScene::Create(manager, "made");
        // Made whole or not at all.
        if (made) {
            EXPECT_NE(made->GetRootNode(), nullptr);
            EXPECT_NE(made->GetGlobalSettings(), nullptr);
            EXPECT_NE(made->GetAnimationEvaluator(), nullptr);
            EXPECT_TRUE(made->GetSceneCameraSettings()->HasProducerCameras());
            made->Destroy();
        }
        EXPECT_EQ(manager->GetObjectCount(), objects);
    });
    EXPECT_TRUE(result.completed);
}

namespace {

// The producer cameras and the default camera as a new scene has them, read with no allocation
// failing.
void ExpectSameProducerCameras(const KrzScene& made, const KrzScene& normal)
{
    krztest::KrzAllocFailurePause pause;
    ASSERT_TRUE(made.GetSceneCameraSettings() && normal.GetSceneCameraSettings());
    krztest::ExpectFreshCameras(*made.GetSceneCameraSettings(), *normal.GetSceneCameraSettings());
    EXPECT_STREQ(made.GetSceneCameraSettings()->GetDefaultCamera(), normal.GetSceneCameraSettings()->GetDefaultCamera());
}

} // namespace

// A producer camera whose setup a failed allocation cut short fails the creation: no scene
// holds a camera set up half-way (a field of view left at the class default, say).
TEST_F(SceneTest, AProducerCameraSetupCutShortFailsTheSceneCreation)
{
    for (int i = 0; i < 2; ++i) KrzScene::Create(manager, "first uses")->Destroy();
    const int objects = manager->GetObjectCount();
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzScene* made = KrzScene::Create(manager, "made");
        if (made) {
            ExpectSameProducerCameras(*made, *scene);
            made->Destroy();
        }
        EXPECT_EQ(manager->GetObjectCount(), objects);
    });
    EXPECT_TRUE(result.completed);
}

// A clearing whose camera setup fails answers false and leaves the scene whole; one that
// answers true leaves the cameras as a new scene holds them.
TEST_F(SceneTest, AClearingWhoseCameraSetupFailsAnswersFalseAndLeavesTheSceneWhole)
{
    KrzScene* made = KrzScene::Create(manager, "made");
    ASSERT_NE(made, nullptr);
    KrzAnimEvaluator* evaluator = made->GetAnimationEvaluator();
    KrzNode* root = made->GetRootNode();
    const KrzSceneCameraSettings* cameras = made->GetSceneCameraSettings();
    const auto change = [&] {
        krztest::KrzAllocFailurePause pause;
        for (KrzCamera* camera : {cameras->GetCameraProducerPerspective(), cameras->GetCameraProducerBottom()}) {
            ASSERT_TRUE(camera->FieldOfView.SetDouble(60.0));
            ASSERT_TRUE(camera->Position.SetVector({1.0, 2.0, 3.0}));
            ASSERT_TRUE(camera->GetNode(0)->Show.SetBool(true));
        }
        if (KrzNode* child = KrzNode::Create(made, "child")) root->AddChild(child);
    };
    change();
    ASSERT_TRUE(made->Clear());  // first uses
    // The clearing alone fails in turn: the blocks the changes leave are not its to free.
    krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
    int failed = 0;
    for (int index = 0;; ++index) {
        change();
        const std::int64_t injected = guard.Counts().injectedFailures;
        krztest::KrzTestAllocHooks::FailNth(index);
        const bool cleared = made->Clear();
        krztest::KrzTestAllocHooks::StopFailing();
        SCOPED_TRACE(index);
        EXPECT_EQ(made->GetRootNode(), root);
        EXPECT_EQ(made->GetAnimationEvaluator(), evaluator);
        EXPECT_EQ(made->GetNodeCount(), 1);
        EXPECT_TRUE(cameras->HasProducerCameras());
        if (cleared) {
            ExpectSameProducerCameras(*made, *scene);
            // The fixed members a fresh scene has: the root and evaluator kept, new settings.
            EXPECT_TRUE(made->IsMember(root));
            EXPECT_TRUE(made->IsMember(evaluator));
            ASSERT_NE(made->GetGlobalSettings(), nullptr);
            EXPECT_TRUE(made->IsMember(made->GetGlobalSettings()));
        }
        failed += cleared ? 0 : 1;
        if (guard.Counts().injectedFailures == injected) break;
    }
    EXPECT_GT(failed, 0);
    ASSERT_TRUE(made->Clear());
    ExpectSameProducerCameras(*made, *scene);
    made->Destroy();
}

namespace {

// The values an empty scene's own objects answer, read together so that two scenes compare.
void ExpectSameEmptySceneValues(KrzScene* made, KrzScene* fresh)
{
    ASSERT_TRUE(made && fresh);
    KrzGlobalSettings* settings = made->GetGlobalSettings();
    KrzGlobalSettings* freshSettings = fresh->GetGlobalSettings();
    ASSERT_TRUE(settings && freshSettings);
    krztest::ExpectSameValues(*settings, *freshSettings);
    EXPECT_EQ(settings->UnitScaleFactor.GetDouble(), 1.0);
    EXPECT_STREQ(settings->GetDefaultCamera().Text(), "Producer Perspective");
    EXPECT_EQ(settings->GetTimeMarkerCount(), 0);
    const KrzSceneCameraSettings* cameras = made->GetSceneCameraSettings();
    const KrzSceneCameraSettings* freshCameras = fresh->GetSceneCameraSettings();
    const KrzCamera* mine[] = {cameras->GetCameraProducerPerspective(), cameras->GetCameraProducerTop(),
                               cameras->GetCameraProducerBottom()};
    const KrzCamera* theirs[] = {freshCameras->GetCameraProducerPerspective(), freshCameras->GetCameraProducerTop(),
                                 freshCameras->GetCameraProducerBottom()};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(mine[i] && theirs[i]);
        krztest::ExpectSameValues(*mine[i], *theirs[i]);
        krztest::ExpectSameValues(*mine[i]->GetNode(0), *theirs[i]->GetNode(0));
    }
    EXPECT_EQ(mine[0]->FieldOfView.GetDouble(), 40.0);
    krztest::ExpectSameValues(*made->GetRootNode(), *fresh->GetRootNode());
}

} // namespace

// A scene made after the last one went, after another manager came and went, or beside a scene
// whose objects were changed, reads the class defaults all the same.
TEST_F(SceneTest, ScenesMadeAfterOthersWentOrBesideChangedOnesReadTheDefaults)
{
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    settings->UnitScaleFactor.SetDouble(2.5);
    settings->SetDefaultCamera("custom");
    KrzCamera* perspective = scene->GetSceneCameraSettings()->GetCameraProducerPerspective();
    perspective->FieldOfView.SetDouble(12.0);
    perspective->GetNode(0)->LclTranslation.SetVector(KrzVectorTemplate3<double>{1.0, 2.0, 3.0});
    scene->GetRootNode()->LclRotation.SetVector(KrzVectorTemplate3<double>{0.0, 90.0, 0.0});

    KrzScene* beside = KrzScene::Create(manager, "beside");
    KrzScene* reference = KrzScene::Create(manager, "reference");
    ExpectSameEmptySceneValues(beside, reference);
    EXPECT_EQ(settings->UnitScaleFactor.GetDouble(), 2.5);
    EXPECT_EQ(perspective->FieldOfView.GetDouble(), 12.0);
    beside->Destroy();
    reference->Destroy();
    scene->Destroy();
    scene = nullptr;

    // Another manager's scenes share the class records.
    KrzManager* other = KrzManager::Create();
    ASSERT_NE(other, nullptr);
    KrzScene* elsewhere = KrzScene::Create(other, "elsewhere");
    ASSERT_NE(elsewhere, nullptr);
    elsewhere->Destroy();
    other->Destroy();

    scene = KrzScene::Create(manager, "again");
    KrzScene* fresh = KrzScene::Create(manager, "fresh");
    ExpectSameEmptySceneValues(scene, fresh);
    fresh->Destroy();
}

// The class templates of a scene's objects go with the last object of each class, and a change
// made to one goes with it: the next scene's objects read the class defaults again.
TEST_F(SceneTest, TheLastSceneTakesItsClassTemplatesAndTheirChangesWithIt)
{
    for (int round = 0; round < 2; ++round) {
        KrzCamera* perspective = scene->GetSceneCameraSettings()->GetCameraProducerPerspective();
        ASSERT_NE(perspective, nullptr);
        EXPECT_EQ(perspective->FieldOfView.GetDouble(), 40.0);
        EXPECT_EQ(scene->GetGlobalSettings()->UnitScaleFactor.GetDouble(), 1.0);
        KrzProperty fieldOfView = perspective->GetClassTemplateProperty().Find("FieldOfView");
        ASSERT_TRUE(fieldOfView.IsValid());
        ASSERT_TRUE(fieldOfView.SetDouble(12.0));
        KrzProperty unitScale = scene->GetGlobalSettings()->GetClassTemplateProperty().Find("UnitScaleFactor");
        ASSERT_TRUE(unitScale.IsValid());
        ASSERT_TRUE(unitScale.SetDouble(2.5));
        EXPECT_EQ(scene->GetGlobalSettings()->UnitScaleFactor.GetDouble(), 2.5);
        for (const KrzClassInfo* classId : {&KrzScene::ClassId, &KrzNode::ClassId, &KrzCamera::ClassId}) {
            EXPECT_GT(classId->GetInstanceCount(), 0) << classId->GetName();
            ASSERT_NE(classId->GetRootProperty(), nullptr);
            EXPECT_TRUE(classId->GetRootProperty()->IsValid()) << classId->GetName();
        }

        scene->Destroy();
        scene = nullptr;
        for (const KrzClassInfo* classId : {&KrzScene::ClassId, &KrzNode::ClassId, &KrzCamera::ClassId,
                                            &KrzGlobalSettings::ClassId}) {
            EXPECT_EQ(classId->GetInstanceCount(), 0) << classId->GetName();
            ASSERT_NE(classId->GetRootProperty(), nullptr);
            EXPECT_FALSE(classId->GetRootProperty()->IsValid()) << classId->GetName();
        }
        scene = KrzScene::Create(manager, "next");
        ASSERT_NE(scene, nullptr);
    }
    EXPECT_EQ(scene->GetSceneCameraSettings()->GetCameraProducerPerspective()->FieldOfView.GetDouble(), 40.0);
    EXPECT_EQ(scene->GetGlobalSettings()->UnitScaleFactor.GetDouble(), 1.0);
}

namespace {

const KrzClassInfo* const kEmptySceneClasses[] = {&KrzScene::ClassId, &KrzNode::ClassId, &KrzCamera::ClassId,
                                                  &KrzGlobalSettings::ClassId, &KrzAnimEvalClassic::ClassId};

// What a class template's properties declare besides their values, depth first.
struct TemplateRow {
    std::string name;
    std::string label;
    KrzTypeCode type;
    std::uint32_t flags;
    std::vector<std::string> enumTexts;
    bool lower, upper;
    double lowerLimit, upperLimit;
    bool operator==(const TemplateRow& o) const
    {
        return name == o.name && label == o.label && type == o.type && flags == o.flags && enumTexts == o.enumTexts &&
               lower == o.lower && upper == o.upper && (!lower || lowerLimit == o.lowerLimit) &&
               (!upper || upperLimit == o.upperLimit);
    }
};

void AddRows(const KrzProperty& property, std::vector<TemplateRow>& rows)
{
    TemplateRow row{property.GetNameText(), property.GetLabel().Text(), property.GetType(), property.GetFlags(), {},
                    property.HasLowerLimit(), property.HasUpperLimit(), 0.0, 0.0};
    for (int i = 0; i < property.GetEnumCount(); ++i) row.enumTexts.emplace_back(property.GetEnumValue(i));
    if (row.lower) row.lowerLimit = property.GetLowerLimit();
    if (row.upper) row.upperLimit = property.GetUpperLimit();
    rows.push_back(row);
    for (KrzProperty child = property.GetChild(); child.IsValid(); child = child.GetSibling()) AddRows(child, rows);
}

std::vector<TemplateRow> RowsOf(const KrzClassInfo& classId)
{
    std::vector<TemplateRow> rows;
    if (classId.GetRootProperty() && classId.GetRootProperty()->IsValid()) AddRows(KrzProperty(*classId.GetRootProperty()), rows);
    return rows;
}

// The same tree with the same values, walked side by side.
void ExpectSameTreeValues(const KrzProperty& actual, const KrzProperty& expected)
{
    ASSERT_EQ(actual.IsValid(), expected.IsValid());
    ASSERT_STREQ(actual.GetNameText(), expected.GetNameText());
    if (actual.GetType() != KrzTypeCode::None && actual.GetType() != KrzTypeCode::Reference) {
        EXPECT_TRUE(actual.CompareValue(expected)) << actual.GetNameText();
    }
    KrzProperty mine = actual.GetChild();
    KrzProperty theirs = expected.GetChild();
    for (; mine.IsValid() && theirs.IsValid(); mine = mine.GetSibling(), theirs = theirs.GetSibling())
        ExpectSameTreeValues(mine, theirs);
    EXPECT_EQ(mine.IsValid(), theirs.IsValid()) << actual.GetNameText();
}

void ExpectNoClassTemplates()
{
    for (const KrzClassInfo* classId : kEmptySceneClasses) {
        EXPECT_EQ(classId->GetInstanceCount(), 0) << classId->GetName();
        EXPECT_FALSE(classId->GetRootProperty()->IsValid()) << classId->GetName();
        EXPECT_EQ(classId->GetRecord()->declarations, nullptr) << classId->GetName();
    }
}

} // namespace

// Each life of the scene classes builds templates that declare the same: every property, name,
// label, type, value, flag, enum text and limit in the same order, and the objects of the next
// scene hold as little of their own as those of the first.
TEST_F(SceneTest, EveryLifeOfTheSceneClassesBuildsTheSameTemplates)
{
    constexpr int kClasses = sizeof(kEmptySceneClasses) / sizeof(kEmptySceneClasses[0]);
    std::vector<TemplateRow> rows[kClasses];
    KrzPropertyRef values[kClasses];  // instances of the first templates, which keep their values
    for (int i = 0; i < kClasses; ++i) {
        rows[i] = RowsOf(*kEmptySceneClasses[i]);
        ASSERT_FALSE(rows[i].empty()) << kEmptySceneClasses[i]->GetName();
        values[i] = KrzPropertyTable::CreateInstance(*kEmptySceneClasses[i]->GetRootProperty());
        ASSERT_TRUE(values[i].IsValid());
    }
    const auto ownEntries = [](KrzScene* of) {
        std::vector<std::int32_t> counts;
        const KrzSceneCameraSettings* cameras = of->GetSceneCameraSettings();
        const KrzObject* objects[] = {of,
                                      of->GetRootNode(),
                                      of->GetGlobalSettings(),
                                      of->GetAnimationEvaluator(),
                                      cameras->GetCameraProducerPerspective(),
                                      cameras->GetCameraProducerTop(),
                                      cameras->GetCameraProducerPerspective()->GetNode(0)};
        for (const KrzObject* object : objects) {
            const KrzPropertyTable* table = object->GetRootProperty().GetHandle().GetTable();
            counts.push_back(table->CountOwnEntriesBelow(std::numeric_limits<std::int32_t>::max()));
            EXPECT_EQ(table->GetTemplate(), object->GetClassTemplateProperty().GetHandle().GetTable());
        }
        return counts;
    };
    const std::vector<std::int32_t> firstOwn = ownEntries(scene);

    for (int life = 0; life < 2; ++life) {
        scene->Destroy();
        scene = nullptr;
        ExpectNoClassTemplates();
        scene = KrzScene::Create(manager, "next");
        ASSERT_NE(scene, nullptr);
        for (int i = 0; i < kClasses; ++i) {
            const KrzClassInfo& classId = *kEmptySceneClasses[i];
            EXPECT_GT(classId.GetInstanceCount(), 0) << classId.GetName();
            EXPECT_TRUE(rows[i] == RowsOf(classId)) << classId.GetName();
            ExpectSameTreeValues(KrzProperty(*classId.GetRootProperty()), KrzProperty(values[i]));
        }
        EXPECT_EQ(ownEntries(scene), firstOwn);
        KrzScene* fresh = KrzScene::Create(manager, "fresh");
        ExpectSameEmptySceneValues(scene, fresh);
        fresh->Destroy();
    }
    for (KrzPropertyRef& table : values) table.Destroy();
}

// Clearing the manager's only scene ends the life of its settings' class: the new settings get a
// new template that declares what the first did, and a change made to the old one is gone.
TEST_F(SceneTest, ClearingTheOnlySceneGivesItsSettingsANewTemplate)
{
    const KrzClassInfo& classId = KrzGlobalSettings::ClassId;
    const std::vector<TemplateRow> rows = RowsOf(classId);
    KrzPropertyRef values = KrzPropertyTable::CreateInstance(*classId.GetRootProperty());
    ASSERT_TRUE(values.IsValid());
    ASSERT_TRUE(scene->Clear());
    EXPECT_EQ(classId.GetInstanceCount(), 1);
    EXPECT_TRUE(rows == RowsOf(classId));
    ExpectSameTreeValues(KrzProperty(*classId.GetRootProperty()), KrzProperty(values));
    values.Destroy();

    KrzProperty unitScale = scene->GetGlobalSettings()->GetClassTemplateProperty().Find("UnitScaleFactor");
    ASSERT_TRUE(unitScale.IsValid());
    ASSERT_TRUE(unitScale.SetDouble(2.5));
    ASSERT_TRUE(scene->Clear());
    EXPECT_EQ(scene->GetGlobalSettings()->UnitScaleFactor.GetDouble(), 1.0);
    EXPECT_EQ(scene->GetGlobalSettings()->GetClassTemplateProperty().Find("UnitScaleFactor").GetDouble(), 1.0);
}

// A scene made while its classes have no templates is made whole or not at all, whichever
// allocation fails; one that failed leaves no template behind.
TEST_F(SceneTest, ASceneAfterTheLastOneIsMadeWholeOrNotAtAllWhateverAllocationFails)
{
    scene->Destroy();
    scene = nullptr;
    const int objects = manager->GetObjectCount();
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        KrzScene* made = KrzScene::Create(manager, "made");
        if (made) {
            EXPECT_TRUE(made->GetSceneCameraSettings()->HasProducerCameras());
            EXPECT_EQ(made->GetGlobalSettings()->UnitScaleFactor.GetDouble(), 1.0);
            made->Destroy();
        }
        ExpectNoClassTemplates();
        EXPECT_EQ(manager->GetObjectCount(), objects);
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

// A cleared scene's own objects answer what a fresh scene's do, once and again.
TEST_F(SceneTest, AClearedSceneReadsWhatAFreshSceneReads)
{
    for (int round = 0; round < 2; ++round) {
        KrzGlobalSettings* settings = scene->GetGlobalSettings();
        settings->UnitScaleFactor.SetDouble(0.5);
        settings->SetTimeMode(KrzTimeMode::PAL);
        settings->AddTimeMarker(KrzTimeMarker());
        KrzCamera* top = scene->GetSceneCameraSettings()->GetCameraProducerTop();
        top->NearPlane.SetDouble(3.0);
        top->GetNode(0)->Show.SetBool(true);
        ASSERT_TRUE(scene->Clear());
        KrzScene* fresh = KrzScene::Create(manager, "fresh");
        ExpectSameEmptySceneValues(scene, fresh);
        fresh->Destroy();
    }
}

// An instance declares what its class template holds by the template build's trace; a template
// that lost a property since declares that one and every later one by name, each as before.
TEST_F(SceneTest, AnInstanceOfAnEditedTemplateStillDeclaresEveryProperty)
{
    KrzNull* first = KrzNull::Create(manager, "first");
    ASSERT_NE(first, nullptr);
    KrzProperty templateSize = first->GetClassTemplateProperty().Find("Size");
    ASSERT_TRUE(templateSize.IsValid());
    ASSERT_TRUE(templateSize.Destroy());
    // A flag the template lost is given to the instance again.
    KrzProperty templateColor = first->GetClassTemplateProperty().Find("Color");
    ASSERT_TRUE(templateColor.IsValid());
    templateColor.ModifyFlag(0x1, false);

    KrzNull* second = KrzNull::Create(manager, "second");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->Size.IsValid());
    EXPECT_STREQ(second->Size.GetNameText(), "Size");
    EXPECT_EQ(second->Size.GetDouble(), KrzNull::DefaultSize);
    EXPECT_TRUE(second->Size.GetFlag(0x1));
    ASSERT_TRUE(second->LookProperty.IsValid());
    EXPECT_STREQ(second->LookProperty.GetNameText(), "Look");
    EXPECT_EQ(second->LookProperty.GetEnum(), static_cast<int>(KrzNull::Cross));
    EXPECT_EQ(second->LookProperty.GetEnumCount(), 2);
    // The attribute base's properties, declared before the lost one, read the template's.
    const KrzProperty color = second->FindProperty("Color", true);
    ASSERT_TRUE(color.IsValid());
    EXPECT_TRUE(color.GetFlag(0x1));
    EXPECT_FALSE(templateColor.GetFlag(0x1));
    second->Destroy();
    first->Destroy();
}
