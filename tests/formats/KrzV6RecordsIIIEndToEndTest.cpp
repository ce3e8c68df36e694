// Cameras, a camera switcher and a skin exported through the registry's version 6 entries and
// imported back: the switcher names and numbers its cameras as written, and the skin's cluster
// finds its link node again.
#include "KrzV6RecordsIFixture.h"

#include "geometry/KrzMesh.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>

using namespace krzsdk;

namespace {

// Builds one scene with two cameras, a switcher and a skinned triangle, sends it through RoundTrip
// in each encoding and follows the links in the copy. What matters is that references survive: the
// scene settings must lead to the switcher, the mesh to its skin, and the cluster to the bone.
// Objects of the copy are reached by node name or through those links, with null and count checks
// before each further step.
class V6RecordsIIIEndToEndTest : public krztest::V6RecordsTest {
protected:
    static KrzScene* BuildScene(KrzManager* manager)
    {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        AddNode(scene, "CamA", KrzCamera::Create(scene, "camA"));
        // The focal length is set on the second camera alone, so the later check also shows that
        // "CamB" got its own camera back.
        KrzCamera* second = KrzCamera::Create(scene, "camB");
        second->FocalLength.SetDouble(50.0);
        AddNode(scene, "CamB", second);
        KrzCameraSwitcher* switcher = KrzCameraSwitcher::Create(scene, "switcher");
        // The index is 2 with two names in the list, while CameraNameAt counts from 0; the number
        // must come back as written, not shifted.
        switcher->WriteCameraIndex(2);
        switcher->AppendCameraName("CamA");
        switcher->AppendCameraName("CamB");
        AddNode(scene, "Camera Switcher", switcher);
        scene->GetSceneCameraSettings()->SetCameraSwitcher(switcher);

        // The bone is a node without an attribute, which is enough for a cluster link.
        KrzNode* bone = AddNode(scene, "Bone", nullptr);
        KrzMesh* mesh = KrzMesh::Create(scene, "body");
        // Three control points are set up first, because the polygon's corners refer to them by
        // index.
        mesh->InitControlPoints(3);
        mesh->OpenPolygon();
        for (int i = 0; i < 3; ++i) mesh->AppendPolygonCorner(i);
        mesh->ClosePolygon();
        AddNode(scene, "Body", mesh);
        KrzSkin* skin = KrzSkin::Create(scene, "skin");
        KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
        cluster->SetLink(bone);
        // Points 1 and 2 get different weights and point 0 is left out, so the count of 2 and the
        // weight at position 1 show that index and weight order were kept.
        cluster->AddControlPointIndex(1, 0.5);
        cluster->AddControlPointIndex(2, 1.0);
        skin->AddCluster(cluster);
        mesh->AttachDeformer(skin);
        return scene;
    }
};

TEST_F(V6RecordsIIIEndToEndTest, SwitcherAndSkinLinksReadBackFromBothEncodings)
{
    KrzScene* scene = BuildScene(manager);
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        KrzScene* copy = RoundTrip(scene, ascii);
        ASSERT_NE(copy, nullptr);
        KrzCameraSwitcher* switcher = copy->GetSceneCameraSettings()->GetCameraSwitcher();
        ASSERT_NE(switcher, nullptr);
        ASSERT_EQ(switcher->CameraNameCount(), 2);
        EXPECT_STREQ(switcher->CameraNameAt(0), "CamA");
        EXPECT_STREQ(switcher->CameraNameAt(1), "CamB");
        EXPECT_EQ(switcher->ReadCameraIndex(), 2);
        KrzNode* camB = copy->FindNode("CamB");
        ASSERT_NE(camB, nullptr);
        ASSERT_NE(camB->GetCamera(), nullptr);
        EXPECT_EQ(camB->GetCamera()->FocalLength.GetDouble(), 50.0);

        KrzNode* body = copy->FindNode("Body");
        ASSERT_NE(body, nullptr);
        auto* mesh = static_cast<KrzMesh*>(body->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        // The count is checked first, so that the cast below works on an existing deformer of the
        // skin type.
        ASSERT_EQ(mesh->DeformerCount(KrzDeformer::TypeSkin), 1);
        auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
        ASSERT_EQ(skin->GetClusterCount(), 1);
        KrzCluster* cluster = skin->GetCluster(0);
        ASSERT_NE(cluster->GetLink(), nullptr);
        EXPECT_STREQ(cluster->GetLink()->GetName(), "Bone");
        ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
        EXPECT_EQ(cluster->GetControlPointWeights()[1], 1.0);
        copy->Destroy(true);
    }
    scene->Destroy(true);
}

} // namespace
