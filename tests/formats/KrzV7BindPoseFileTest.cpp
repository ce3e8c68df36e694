// A skinned mesh read from a native file gets from the manager a bind pose that passes the check.
#include "KrzV7SceneFileFixture.h"

#include "geometry/KrzMesh.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"

#include <string>

namespace krztest {
namespace {

using namespace krzsdk;

using V7BindPoseFileTest = V7SceneFileTest;

// Builds a body mesh skinned to two bones, reads it back in each form, and lets the manager create
// the bind pose for the scene that was read. The pose then has to pass its own validity check
// without leaving an active category in the log.
TEST_F(V7BindPoseFileTest, ReadSkinnedMeshGetsAValidBindPose)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* hips = KrzNode::Create(scene, "Hips");
    scene->GetRootNode()->AddChild(hips);
    hips->LclTranslation.SetVector({0.0, 10.0, 0.0});
    KrzNode* spine = KrzNode::Create(scene, "Spine");
    hips->AddChild(spine);
    spine->LclTranslation.SetVector({0.0, 5.0, 0.0});
    spine->LclRotation.SetVector({0.0, 0.0, 30.0});
    KrzNode* body = KrzNode::Create(scene, "Body");
    scene->GetRootNode()->AddChild(body);
    body->LclTranslation.SetVector({1.0, 0.0, 0.0});
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    // The two low bits of i give the corners of a unit square: 0 is (0,0), 1 is (1,0), 2 is (0,1)
    // and 3 is (1,1).
    for (int i = 0; i < 4; ++i) mesh->SetControlPoint(KrzVector4(i & 1, i >> 1, 0, 1), i);
    mesh->OpenPolygon();
    // The order 0, 1, 3, 2 walks around the square, while 0, 1, 2, 3 would cross it.
    for (const int c : {0, 1, 3, 2}) mesh->AppendPolygonCorner(c);
    mesh->ClosePolygon();
    body->SetNodeAttribute(mesh);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    for (KrzNode* bone : {hips, spine}) {
        KrzCluster* cluster = KrzCluster::Create(scene, bone->GetName());
        skin->AddCluster(cluster);
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(bone == hips ? 0 : 3, 1.0);
        // The matrices are taken from the nodes' current transforms, so the local translations and
        // rotation must be set before this loop.
        cluster->SetTransformLinkMatrix(bone->EvaluateGlobalTransform());
        cluster->SetTransformMatrix(body->EvaluateGlobalTransform());
    }
    for (const Form form : {Binary, Text}) {
        SCOPED_TRACE(form);
        KrzScene* read = Read(Write(scene, form));
        // No pose before the call shows that the one counted after it comes from the manager and
        // not from the file.
        ASSERT_EQ(manager->GetBindPoseCount(read), 0);
        manager->CreateMissingBindPose(read);
        ASSERT_EQ(manager->GetBindPoseCount(read), 1);
        KrzPose* pose = read->GetPose(0);
        EXPECT_STREQ(pose->GetName(), "KrzSDKBindPose");
        // The three nodes are the body, which carries the mesh, and its two bones.
        ASSERT_EQ(pose->GetCount(), 3);
        EXPECT_STREQ(pose->GetNode(0)->GetName(), "Body");
        EXPECT_STREQ(pose->GetNode(2)->GetName(), "Spine");
        KrzNotificationLog* log = manager->CreateNotificationLog(nullptr, nullptr);
        ASSERT_NE(log, nullptr);
        KrzStatus check;
        EXPECT_TRUE(pose->IsValidBindPose(read->GetRootNode(), log, 1e-6, &check)) << check.Message();
        for (int i = 0; i < log->GetCategoryCount(); ++i) EXPECT_TRUE(log->GetCategoryAt(i)->IsInactive()) << i;
        manager->DestroyNotificationLog();
    }
}

} // namespace
} // namespace krztest
