// A Y-up centimetre scene with a camera, a skin and a bind pose, converted to the Z-up preset and
// metres, written as version 7 and read back: every node sits where the conversion put it.
#include "KrzV7SceneFileFixture.h"

#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "geometry/KrzMesh.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"

#include <map>
#include <string>

using namespace krzsdk;

namespace {

// Builds a small scene in memory, records the global position of four nodes, then converts the
// axes and the unit in place. The result goes through a binary and a text file, and each node read
// back is compared with its recorded position put through the same axis matrix and scaled by 0.01.
// The recording has to come before the conversion, which overwrites the scene it is taken from.
class V7SceneConversionFileTest : public krztest::V7SceneFileTest {};

// Passed to every evaluation, before and after the file, so both sides of the comparison are taken
// at the same time.
const KrzTimeValue kStored(KrzTimeValue::InfiniteTicks);

} // namespace

TEST_F(V7SceneConversionFileTest, ConvertedScenesKeepTheirPlacesThroughAFile)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->GetGlobalSettings()->SetAxisConvention(KrzAxisConvention(KrzAxisPreset::YUpRightHanded));
    scene->GetGlobalSettings()->SetSceneUnit(KrzSceneUnit::Centimetre);
    // The position is local to the parent; a null parent hangs the node under the scene root.
    auto child = [&](KrzNode* parent, const char* name, const KrzVectorTemplate3<double>& at) {
        KrzNode* node = KrzNode::Create(scene, name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        node->LclTranslation.SetVector(at);
        return node;
    };
    KrzNode* hips = child(nullptr, "hips", {0, 90, 0});
    // Turning the parent makes the knee's global place depend on the hips' rotation as well as on
    // their offset. The turn is about y, so the knee's height stays 90 - 40 = 50.
    hips->LclRotation.SetVector({0, 30, 0});
    KrzNode* knee = child(hips, "knee", {10, -40, 5});
    KrzNode* eye = child(nullptr, "eye", {0, 150, 500});
    eye->SetNodeAttribute(KrzCamera::Create(scene, "camera"));
    KrzNode* body = child(nullptr, "body", {0, 0, 0});
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    mesh->SetControlPoint(KrzVector4(0, 100, 0, 1), 0);
    body->SetNodeAttribute(mesh);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
    skin->AddCluster(cluster);
    cluster->SetLink(knee);
    // Taken once the knee is linked under the turned hips, so the matrix includes both nodes'
    // transforms.
    cluster->SetTransformLinkMatrix(knee->EvaluateGlobalTransform(kStored));
    KrzPose* pose = KrzPose::Create(scene, "bind");
    pose->SetPoseType(true);
    for (KrzNode* node : {hips, knee, body}) pose->Add(node, KrzGeneralMatrix(node->EvaluateGlobalTransform(kStored)));

    // Keyed by name because reading creates new node objects; the names must therefore stay
    // unique.
    std::map<std::string, KrzVector4> before;
    for (KrzNode* node : {hips, knee, eye, body}) before[node->GetName()] = node->EvaluateGlobalTransform(kStored).GetTranslation();
    const KrzAxisConvention zUp(KrzAxisPreset::ZUpRightHanded);
    KrzGeneralMatrix general;
    zUp.GetConversionMatrixFrom(KrzAxisConvention(KrzAxisPreset::YUpRightHanded), general);
    // Expected places use this matrix directly, not values read from the converted scene.
    const KrzMatrix c = general.ToAffine();
    zUp.ApplyToScene(scene);
    KrzSceneUnit::Metre.RescaleScene(scene, KrzUnitRescaleAll);

    for (Form form : {Binary, Text}) {
        KrzScene* read = Read(Write(scene, form));
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->GetGlobalSettings()->GetAxisConvention() == zUp);
        // A metre holds 100 centimetres.
        EXPECT_NEAR(read->GetGlobalSettings()->GetSceneUnit().GetScaleFactor(), 100.0, 1e-9);
        for (const auto& [name, place] : before) {
            KrzNode* node = read->FindNode(name.c_str());
            ASSERT_NE(node, nullptr) << name;
            // Axes first, then centimetres to metres: the eye's 500 along one axis is expected as
            // 5.
            const KrzVector4 expected = c.TransformPoint(place) * 0.01;
            const KrzVector4 now = node->EvaluateGlobalTransform(kStored, 0, false, true).GetTranslation();
            EXPECT_NEAR(now.x, expected.x, 1e-6) << name;
            EXPECT_NEAR(now.y, expected.y, 1e-6) << name;
            EXPECT_NEAR(now.z, expected.z, 1e-6) << name;
        }
        read->Destroy();
    }
}
