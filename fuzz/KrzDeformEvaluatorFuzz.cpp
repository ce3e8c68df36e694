// A skinned, blend-shaped mesh built from untrusted bytes the way the readers fill one (point
// counts, cluster index and weight pairs, link modes, matrices, blend weights, target shapes and
// full weights, a pose), then Prepare, ApplyBlendShapes and ApplySkin in all three skinning types.
// Nothing may read outside an array, hang or leak.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzDeformEvaluator.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace krzsdk;

// Builds a small scene from each input, deforms its mesh several times and discards the scene. A
// single cursor feeds every choice, so a count or flag read early shifts the meaning of all bytes
// after it. Counts are bounded to keep each run short, but they are chosen independently of each
// other, so arrays that would normally match in length often do not. The manager is created on the
// first input and kept; whatever was built under it is destroyed after each run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Any bytes drive the scene this target builds; a few varied ones start the corpus.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x04\x03\x02\x01\x10\x20\x30\x40\x05\x06\x07\x08\x01\x00\xff\x7f\x02\x03\x04\x05\x06\x07\x08\x09", 24),
        std::string_view("\x08\x01\x00\x02\x40\x00\x00\x00\x00\x00\xf0\x3f\x03\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 28),
        std::string_view("\xff\xff\xff\xff\x00\x00\x80\x7f\x00\x00\xc0\x7f\x01\x01\x01\x01\x02\x02\x02\x02\x03\x03\x03\x03", 24),
    });
    return 0;
}

using krzfuzz::ByteCursor;

namespace {

// Gives 0 to limit inclusive: byte 200 with limit 40 is 200 % 41 = 36. The limit must not be -1,
// which would divide by zero.
int Small(ByteCursor& in, int limit)
{
    return static_cast<int>(in.Byte()) % (limit + 1);
}

// An even byte leaves the default matrix and consumes nothing more. An odd one fills all sixteen
// entries with unchecked doubles, so singular matrices and NaN occur.
KrzMatrix Matrix(ByteCursor& in)
{
    KrzMatrix m;
    if (in.Byte() & 1) {
        for (int r = 0; r < 4; ++r) m.SetRow(r, KrzVector4(in.Double(), in.Double(), in.Double(), in.Double()));
    }
    return m;
}

void Run(KrzManager* manager, ByteCursor& in)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    if (in.Byte() & 1) scene->SetCurrentAnimationStack(stack);
    KrzNode* node = KrzNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    const int points = Small(in, 40);
    mesh->SetControlPointCount(points);
    for (int i = 0; i < points; ++i) mesh->SetControlPoint(KrzVector4(in.Double(), in.Double(), in.Double(), 0.0), i);
    // The mesh may stay unattached. The evaluator is handed node and mesh separately, so the
    // passes below are tried either way.
    if (in.Byte() & 1) node->SetNodeAttribute(mesh);

    // Blend shapes: channels with targets of any point count and full weights of any count.
    const int channels = Small(in, 3);
    // Stays null only when there are no channels, and then the loop that uses it does not run.
    KrzBlendShape* blendShape = channels ? KrzBlendShape::Create(scene, "blend") : nullptr;
    if (blendShape) mesh->AttachDeformer(blendShape);
    for (int c = 0; c < channels; ++c) {
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "");
        blendShape->AttachChannel(channel);
        const int targets = Small(in, 3);
        for (int t = 0; t < targets; ++t) {
            KrzShape* shape = KrzShape::Create(scene, "");
            // Up to 50 points against at most 40 in the mesh, so a target can be shorter or longer
            // than what it deforms.
            const int held = Small(in, 50);
            shape->SetControlPointCount(held);
            for (int i = 0; i < held; ++i) shape->SetControlPoint(KrzVector4(in.Double(), 0.0, 0.0, 0.0), i);
            channel->AttachTarget(shape, in.Double());
        }
        // Can leave more or fewer full weights than there are targets.
        if (in.Byte() & 1) channel->SetTargetFullWeightCount(Small(in, 5));
        if (KrzAnimCurve* curve = mesh->GetShapeChannel(0, c, layer, true)) {
            TzCurveKey key;
            key.flags = TzKeyFlags::Linear;
            key.value = static_cast<float>(in.Double());
            curve->GetTzCurve()->KeyAdd(KrzTimeValue(0), key);
        }
    }

    // Skins with clusters of any indices, weights and link modes.
    const int skins = Small(in, 2);
    std::vector<KrzNode*> bones;
    for (int s = 0; s < skins; ++s) {
        KrzSkin* skin = KrzSkin::Create(scene, "");
        mesh->AttachDeformer(skin);
        // The passes at the end overwrite this for the first skin only; a second skin keeps the
        // type read here.
        skin->SetSkinningType(Small(in, 4));
        const int blend = Small(in, 60);
        skin->SetBlendCount(blend);
        for (int i = 0; i < blend; ++i) skin->BlendWeights()[i] = in.Double();
        const int clusters = Small(in, 3);
        for (int c = 0; c < clusters; ++c) {
            KrzCluster* cluster = KrzCluster::Create(scene, "");
            // The first bone always goes under the root, because back() on an empty vector is
            // undefined; it also consumes no byte for the choice. Later bones hang from the root
            // or from the previous bone, which builds chains but no cycles.
            KrzNode* bone = KrzNode::Create(scene, "");
            ((bones.empty() || (in.Byte() & 1)) ? scene->GetRootNode() : bones.back())->AddChild(bone);
            bone->LclTranslation.SetVector({in.Double(), in.Double(), in.Double()});
            bone->LclRotation.SetVector({in.Double(), in.Double(), in.Double()});
            bones.push_back(bone);
            if (in.Byte() & 1) cluster->SetLink(bone);
            if (in.Byte() & 1) cluster->SetAssociateModel(bones.front());
            cluster->SetLinkMode(Small(in, 3));
            cluster->SetTransformMatrix(Matrix(in));
            cluster->SetTransformLinkMatrix(Matrix(in));
            cluster->SetTransformAssociateModelMatrix(Matrix(in));
            const int pairs = Small(in, 60);
            // Sizes both arrays before the loop writes into them.
            cluster->SetControlPointCount(pairs);
            for (int j = 0; j < pairs; ++j) {
                // The remainder keeps its sign, so indices run from -63 to 63 (-70 gives -6).
                // Negative ones and ones past the mesh's points are both intended input.
                cluster->GetControlPointIndices()[j] = in.Int() % 64;
                cluster->GetControlPointWeights()[j] = in.Double();
            }
            skin->AddCluster(cluster);
        }
    }

    KrzPose* pose = nullptr;
    if (in.Byte() & 1) {
        pose = KrzPose::Create(scene, "pose");
        pose->SetPoseType(in.Byte() & 1);
        for (KrzNode* bone : bones) {
            // Some bones are left out of the pose, and without a pose ApplySkin receives null.
            if (in.Byte() & 1) pose->Add(bone, Matrix(in), in.Byte() & 1);
        }
    }

    const KrzTimeValue time(static_cast<std::int64_t>(in.Int()) * 1000);
    // One extra element keeps data() pointing at real storage when the mesh has no points.
    std::vector<KrzVector4> buffer(points + 1);
    for (int type = 0; type < 4; ++type) {
        KrzDeformEvaluator evaluator;
        if (!evaluator.Prepare(node, mesh)) break;
        // Both Apply calls work in this buffer, so each pass has to start again from the
        // undeformed points.
        for (int i = 0; i < points; ++i) buffer[i] = mesh->GetControlPoint(i);
        evaluator.ApplyBlendShapes(buffer.data(), points, time);
        if (KrzSkin* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin)))
            skin->SetSkinningType(type);
        const KrzMatrix global = Matrix(in);
        evaluator.ApplySkin(buffer.data(), points, time, &global, pose);
    }
    KrzVector4 low, high, centre;
    node->EvaluateBoundingBox(low, high, centre, time);
}

} // namespace

// Clearing the manager after each input keeps scenes from piling up over a long run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static KrzManager* manager = KrzManager::Create();
    if (!manager) return 0;
    ByteCursor in{data, size};
    Run(manager, in);
    manager->DestroyNonSystemObjects();
    return 0;
}
