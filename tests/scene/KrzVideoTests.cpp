/*
 * Tests video clips: their defaults and copying, the exchange of file names between a clip and the
 * objects it feeds, and the creation of clips for media references that have none. Names travel in
 * two ways, when a clip is connected as a source and when a name is set on either side afterwards,
 * so the tests connect first and then read the opposite end. CreateMissingVideos is checked
 * against both the clips connected to an object and the manager's total. The last test repeats a
 * block of creating, wiring and destroying under failing allocations; it needs warm-up runs first,
 * because it compares object counts.
 */
#include "objects/KrzObjectFilter.h"
#include "objects/KrzTextList.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include <cstring>

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

// Two views of the same clips: the first two helpers follow an object's source connections, the
// third counts what the manager holds. Comparing them shows a clip that was created but connected
// nowhere, or one that was created twice.
class VideoTest : public krztest::SceneTest {
protected:
    int ClipCount(const KrzObject* object) const { return object->GetSrcObjectCount(KrzVideo::ClassId); }
    // The class id in the query is what makes the cast valid. The callers assert ClipCount first,
    // so index 0 exists when the result is dereferenced.
    KrzVideo* Clip(const KrzObject* object) const
    {
        return static_cast<KrzVideo*>(object->GetSrcObject(KrzVideo::ClassId, 0));
    }
    int ManagerClipCount() const
    {
        int count = 0;
        for (int i = 0; i < manager->GetObjectCount(); ++i) {
            if (manager->GetObject(i)->IsA(KrzVideo::ClassId)) ++count;
        }
        return count;
    }
};

} // namespace

TEST_F(VideoTest, DefaultsAndMembers)
{
    KrzVideo* clip = KrzVideo::Create(manager, "clip");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetInterlaceMode(), 0);
    EXPECT_STREQ(clip->InterlaceMode.GetEnumValue(0), "None");
    EXPECT_STREQ(clip->InterlaceMode.GetEnumValue(6), "FullEvenOdd");
    EXPECT_EQ(clip->InterlaceMode.GetEnumCount(), 7);
    EXPECT_EQ(clip->GetAccessMode(), 0);
    EXPECT_STREQ(clip->AccessMode.GetEnumValue(2), "DiskAsync");
    EXPECT_EQ(clip->AccessMode.GetEnumCount(), 3);
    EXPECT_TRUE(clip->GetFileName().IsEmpty());
    EXPECT_STREQ(clip->Path.GetPropertyDataType().GetName(), "XRefUrl");
    EXPECT_STREQ(clip->Offset.GetPropertyDataType().GetName(), "Time");
    // The total is pinned, so adding or removing a property of the clip class means changing this
    // number too.
    EXPECT_EQ(clip->GetPropertyCount(), 15);
    EXPECT_TRUE(clip->GetOriginalFileNameKnown());
    EXPECT_FALSE(clip->GetUseMipMap());
    EXPECT_STREQ(clip->GetOriginalFileName(), "");
    KrzTextList words;
    clip->GetTypeWords(words);
    ASSERT_EQ(words.GetCount(), 1);
    EXPECT_STREQ(words.GetTextAt(0), "Clip");
    EXPECT_STREQ(clip->GetRuntimeClassInfo().GetObjectTypePrefix(), "Video::");

    // All the values set here differ from the defaults checked above, so the copy cannot pass by
    // simply holding its own defaults.
    clip->SetUseMipMap(true);
    clip->SetOriginalFileNameKnown(false);
    clip->SetOriginalFileName("/old/a.png");
    ASSERT_TRUE(clip->SetRelativeFileName("a.png"));
    clip->SetStopFrame(24);
    KrzVideo* copy = KrzVideo::Create(manager, "copy");
    copy->Copy(*clip);
    EXPECT_TRUE(copy->GetUseMipMap());
    EXPECT_FALSE(copy->GetOriginalFileNameKnown());
    EXPECT_STREQ(copy->GetOriginalFileName(), "/old/a.png");
    EXPECT_STREQ(copy->GetRelativeFileName(), "a.png");
    EXPECT_EQ(copy->GetStopFrame(), 24);
    // Reset is partial: the mip map flag, the known flag and the original file name go back to
    // their defaults, while the relative file name and the stop frame keep the copied values.
    copy->Reset();
    EXPECT_FALSE(copy->GetUseMipMap());
    EXPECT_TRUE(copy->GetOriginalFileNameKnown());
    EXPECT_STREQ(copy->GetOriginalFileName(), "");
    EXPECT_STREQ(copy->GetRelativeFileName(), "a.png");
    EXPECT_EQ(copy->GetStopFrame(), 24);
}

TEST_F(VideoTest, NamesFlowBetweenClipAndTexture)
{
    KrzVideo* clip = KrzVideo::Create(manager, "Video::wood");
    ASSERT_TRUE(clip->SetFileName("/maps/wood.png"));
    ASSERT_TRUE(clip->SetRelativeFileName("maps/wood.png"));
    // Empty and null names are refused with false and leave the stored name alone, so a name once
    // set cannot be cleared through these setters.
    EXPECT_FALSE(clip->SetFileName(""));
    EXPECT_FALSE(clip->SetFileName(nullptr));
    EXPECT_FALSE(clip->SetRelativeFileName(""));
    EXPECT_EQ(clip->GetFileName(), "/maps/wood.png");

    // Connecting the clip writes its names into the texture.
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "texture");
    ASSERT_TRUE(texture->GetRootProperty().ConnectSourceObject(clip));
    EXPECT_STREQ(texture->GetFileName(), "/maps/wood.png");
    EXPECT_STREQ(texture->GetRelativeFileName(), "maps/wood.png");
    // The media name is the clip's name exactly as given at creation, with its "Video::" prefix.
    EXPECT_EQ(texture->GetMediaName(), "Video::wood");
    // The clip can list the textures it is connected to; an index past the last one gives null.
    EXPECT_EQ(clip->GetFileTexture(0), texture);
    EXPECT_EQ(clip->GetFileTexture(1), nullptr);

    // Either side passes a new name to the other.
    ASSERT_TRUE(texture->SetFileName("/maps/oak.png"));
    EXPECT_EQ(clip->GetFileName(), "/maps/oak.png");
    ASSERT_TRUE(clip->SetRelativeFileName("oak.png"));
    EXPECT_STREQ(texture->GetRelativeFileName(), "oak.png");
    ASSERT_TRUE(clip->SetFileName("/maps/elm.png"));
    EXPECT_STREQ(texture->GetFileName(), "/maps/elm.png");

    // The same name again reaches nobody.
    texture->SetMediaName("kept");
    // The media name serves as a marker here. Setting the name the clip already has still returns
    // true, but the texture is not written again and the marker stays.
    EXPECT_TRUE(clip->SetFileName("/maps/elm.png"));
    EXPECT_STREQ(texture->GetFileName(), "/maps/elm.png");
    EXPECT_EQ(texture->GetMediaName(), "kept");
}

TEST_F(VideoTest, RefusedPathWriteEndsTheExchange)
{
    KrzVideo* clip = KrzVideo::Create(manager, "clip");
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "texture");
    ASSERT_TRUE(texture->GetRootProperty().ConnectSourceObject(clip));
    // With its handle cleared every "Path" write fails, as one refused by the owner does.
    clip->Path = KrzProperty();
    EXPECT_FALSE(clip->SetFileName("/maps/a.png"));
    // A name the clip could not store is not passed on either, so both ends still agree.
    EXPECT_STREQ(texture->GetFileName(), "");
    // The texture keeps its name; handing it to the clip stops at the refused write.
    EXPECT_TRUE(texture->SetFileName("/maps/b.png"));
    // The texture's own success does not depend on the clip: its setter returned true although the
    // clip at the other end refused the name.
    EXPECT_STREQ(texture->GetFileName(), "/maps/b.png");
}

TEST_F(VideoTest, ConnectionWritesIntoLightsAndBindingTables)
{
    KrzVideo* clip = KrzVideo::Create(manager, "clip");
    clip->SetFileName("/ies/spot.ies");
    clip->SetRelativeFileName("ies/spot.ies");
    KrzLight* light = KrzLight::Create(manager, "light");
    ASSERT_TRUE(light->GetRootProperty().ConnectSourceObject(clip));
    EXPECT_EQ(light->FileName.GetString(), "/ies/spot.ies");

    KrzBindingTable* table = KrzBindingTable::Create(manager, "table");
    // The property that takes the connection decides what is written. A clip on CodeAbsoluteURL
    // leaves the Desc pair empty, while one on DescAbsoluteURL fills both DescAbsoluteURL and
    // DescRelativeURL from the clip's two names.
    ASSERT_TRUE(table->CodeAbsoluteURL.ConnectSourceObject(clip));
    EXPECT_TRUE(table->DescAbsoluteURL.GetString().IsEmpty());
    ASSERT_TRUE(table->DescAbsoluteURL.ConnectSourceObject(clip));
    EXPECT_EQ(table->DescAbsoluteURL.GetString(), "/ies/spot.ies");
    EXPECT_EQ(table->DescRelativeURL.GetString(), "ies/spot.ies");

    // A clip connected to another object's property or to a plain node writes nothing.
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "texture");
    ASSERT_TRUE(texture->Translation.ConnectSourceObject(clip));
    EXPECT_STREQ(texture->GetFileName(), "");
}

TEST_F(VideoTest, CreateMissingVideosGivesEveryMediaReferenceOneClip)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "wood");
    texture->SetFileName("/maps/wood.png");
    texture->SetRelativeFileName("maps/wood.png");
    KrzFileTexture* mediaOnly = KrzFileTexture::Create(scene, "mediaOnly");
    mediaOnly->SetMediaName("Movie");
    // With neither a file name nor a media name there is nothing to make a clip from.
    KrzFileTexture* bare = KrzFileTexture::Create(scene, "bare");

    KrzNode* lightNode = KrzNode::Create(scene, "lamp");
    KrzLight* light = KrzLight::Create(scene, "light");
    lightNode->AddNodeAttribute(light);
    light->FileName.SetString(KrzString("/lights/gobo.tif"));
    KrzNode* darkNode = KrzNode::Create(scene, "dark");
    darkNode->AddNodeAttribute(KrzLight::Create(scene, "off"));

    KrzBindingTable* described = KrzBindingTable::Create(scene, "shader");
    described->DescAbsoluteURL.SetString(KrzString("/fx/shader.xml"));
    described->DescRelativeURL.SetString(KrzString("fx/shader.xml"));
    KrzBindingTable* undescribed = KrzBindingTable::Create(scene, "plain");

    // Taken as a difference, so clips already in the manager do not matter. Four of the seven
    // candidates below name some media: "wood", "mediaOnly", "light" and "shader". The objects
    // "bare", "off" and "plain" name none, hence before + 4.
    const int before = ManagerClipCount();
    scene->CreateMissingVideos();
    EXPECT_EQ(ManagerClipCount(), before + 4);

    ASSERT_EQ(ClipCount(texture), 1);
    KrzVideo* clip = Clip(texture);
    // The clip takes the texture's object name, and connecting it then writes that name back as
    // the texture's media name.
    EXPECT_STREQ(clip->GetName(), "wood");
    EXPECT_EQ(clip->GetFileName(), "/maps/wood.png");
    EXPECT_STREQ(clip->GetRelativeFileName(), "maps/wood.png");
    EXPECT_EQ(texture->GetMediaName(), "wood");

    ASSERT_EQ(ClipCount(mediaOnly), 1);
    // A media name alone is enough for a clip. It becomes the clip's name, and the file name stays
    // empty.
    EXPECT_STREQ(Clip(mediaOnly)->GetName(), "Movie");
    EXPECT_TRUE(Clip(mediaOnly)->GetFileName().IsEmpty());
    EXPECT_EQ(ClipCount(bare), 0);

    // The light's clip sits on its node, named after the file with its extension.
    EXPECT_EQ(ClipCount(light), 0);
    ASSERT_EQ(ClipCount(lightNode), 1);
    EXPECT_STREQ(Clip(lightNode)->GetName(), "gobo.tif");
    EXPECT_EQ(Clip(lightNode)->GetFileName(), "/lights/gobo.tif");
    EXPECT_EQ(ClipCount(darkNode), 0);

    // A table's clip hangs on its DescAbsoluteURL property, so it is looked up there with a class
    // filter and not through the table object.
    const KrzObjectFilter clips = KrzObjectFilter::ObjectClass(KrzVideo::ClassId);
    ASSERT_EQ(described->DescAbsoluteURL.GetSourceObjectCount(clips), 1);
    KrzObject* tableClip = described->DescAbsoluteURL.GetSourceObject(clips, 0);
    EXPECT_STREQ(tableClip->GetName(), "shader");
    EXPECT_STREQ(static_cast<KrzVideo*>(tableClip)->GetRelativeFileName(), "fx/shader.xml");
    EXPECT_TRUE(scene->IsMember(tableClip));
    EXPECT_EQ(undescribed->DescAbsoluteURL.GetSourceObjectCount(clips), 0);

    // A second call must add nothing, since the references that needed a clip now have one.
    // Without that check, repeated calls would pile up clips.
    scene->CreateMissingVideos();
    EXPECT_EQ(ManagerClipCount(), before + 4);
    EXPECT_EQ(ClipCount(texture), 1);
    EXPECT_EQ(ClipCount(lightNode), 1);
}

TEST_F(VideoTest, SceneWithCameraAndTexturedPhong)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "shot");
    KrzCamera* camera = KrzCamera::Create(scene, "camera");
    ASSERT_TRUE(node->AddNodeAttribute(camera));
    node->LclTranslation.SetVector({0, 5, 20});
    KrzNode* target = KrzNode::Create(scene, "target");
    // From the camera at (0, 5, 20) to the target at (0, 5, 0) is (0, 0, -20), which normalises to
    // (0, 0, -1). That is the direction expected below for pixel (400, 300), the middle of an 800
    // by 600 view.
    target->LclTranslation.SetVector({0, 5, 0});
    node->SetTarget(target);

    KrzSurfacePhong* phong = KrzSurfacePhong::Create(scene, "phong");
    node->AddMaterial(phong);
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "bricks");
    texture->SetFileName("/maps/bricks.jpg");
    ASSERT_TRUE(phong->DiffuseColor.ConnectSourceObject(texture));

    // A texture that feeds a material property gets its clip on itself, just like the unattached
    // textures of the previous test.
    scene->CreateMissingVideos();
    ASSERT_EQ(ClipCount(texture), 1);
    EXPECT_STREQ(Clip(texture)->GetName(), "bricks");
    EXPECT_EQ(Clip(texture)->GetFileName(), "/maps/bricks.jpg");
    EXPECT_EQ(texture->GetMediaName(), "bricks");

    // The centre ray runs from the camera to its look-at target.
    ExpectXYZ(camera->ComputeScreenRayDirection(400, 300, 800, 600), 0, 0, -1, 1e-9);
}

namespace {

// Cameras, textures, layers and clips made, wired, copied and destroyed again in a manager that
// already holds every class template the work needs. (Evaluations are left out: the evaluator
// keeps results cached per object.)
void ShadingWork(KrzManager* manager)
{
    // Any Create here may return null while allocations are being failed. Uses are therefore
    // guarded one by one, and whatever did get made is still destroyed, or the caller's object
    // count would not match.
    KrzCamera* camera = KrzCamera::Create(manager, "camera");
    if (camera) {
        camera->SetFormat(5);
        camera->SetApertureFormat(7);
        camera->SetMediaName("back");
        camera->ComputeProjectionMatrix(640, 480, true);
        if (KrzCamera* copy = KrzCamera::Create(manager, "copy")) {
            copy->Copy(*camera);
            copy->Destroy();
        }
        camera->Destroy();
    }
    KrzLayeredTexture* layered = KrzLayeredTexture::Create(manager, "layered");
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "texture");
    KrzVideo* clip = KrzVideo::Create(manager, "clip");
    if (clip) clip->SetFileName("/maps/a.png");
    if (texture && clip) texture->GetRootProperty().ConnectSourceObject(clip);
    if (texture) texture->SetRelativeFileName("a.png");
    if (layered && texture) layered->GetRootProperty().ConnectSourceObject(texture);
    if (layered) layered->ResizeLayers(3);
    // The objects go while still connected, sources first: the clip feeds the texture and the
    // texture feeds the layered one, so destruction has to undo the connections as well.
    if (clip) clip->Destroy();
    if (texture) texture->Destroy();
    if (layered) layered->Destroy();
}

class ShadingAllocationTest : public krztest::SceneTest {};

} // namespace

TEST_F(ShadingAllocationTest, EveryFailedAllocationInShadingWorkIsSurvivedWithoutLeaks)
{
    // One object of each class used by the work stays alive throughout, so what the manager holds
    // for these classes does not come and go with the runs.
    KrzCamera* keeperCamera = KrzCamera::Create(manager, "keeperCamera");
    KrzLayeredTexture* keeperLayered = KrzLayeredTexture::Create(manager, "keeperLayered");
    KrzFileTexture* keeperTexture = KrzFileTexture::Create(manager, "keeperTexture");
    KrzVideo* keeperClip = KrzVideo::Create(manager, "keeperClip");
    // These runs come before the count is taken, so anything the work leaves in the manager just
    // once is already part of the baseline.
    ShadingWork(manager);
    ShadingWork(manager);
    const int objects = manager->GetObjectCount();
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) { ShadingWork(manager); });
    EXPECT_TRUE(result.completed);
    // The lower bound shows that the work really reached a fair number of allocations, so the test
    // cannot pass on a run that did almost nothing.
    EXPECT_GT(result.runs, 10);
    EXPECT_EQ(manager->GetObjectCount(), objects);
    keeperCamera->Destroy();
    keeperLayered->Destroy();
    keeperTexture->Destroy();
    keeperClip->Destroy();
}
