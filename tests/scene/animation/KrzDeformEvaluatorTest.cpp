// The deformation evaluator: blend-shape targets by full weight, linear skinning in its three link
// modes (and, on random rigs, bit for bit as a plain pair-by-pair sum forms it), dual quaternions,
// their blend, and the preconditions of Prepare.
#include "../KrzSceneTestSupport.h"
#include "TzCurveTestSupport.h"

#include "geometry/KrzMesh.h"
#include "scene/animation/KrzDeformEvaluator.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// Fixture with one scene, a current animation stack holding one layer, and a node under the root
// carrying a two-point mesh. The mesh starts without deformers; the helpers below attach them, so
// a test builds its rig first and calls Prepare afterwards.
class DeformEvaluatorTest : public SceneTest {
protected:
    // The base SetUp comes first because manager is used on the next line. The stack has to be
    // made current: Prepare refuses a scene without a current stack, as the last test checks.
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        stack = KrzAnimStack::Create(scene, "Take");
        layer = KrzAnimLayer::Create(stack, "Base");
        scene->SetCurrentAnimationStack(stack);
        node = KrzNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        mesh = KrzMesh::Create(scene, "mesh");
        mesh->SetControlPointCount(2);
        mesh->SetControlPoint(KrzVector4(1.0, 0.0, 0.0, 0.0), 0);
        mesh->SetControlPoint(KrzVector4(0.0, 1.0, 0.0, 0.0), 1);
        node->SetNodeAttribute(mesh);
    }
    // Copies the undeformed points, so the evaluator can write in place without touching the mesh.
    // The length is fixed at the two points set up above.
    std::vector<KrzVector4> Points() const { return {mesh->ControlPoints(), mesh->ControlPoints() + 2}; }
    // A channel with targets (each shape: both points moved by `offset`) at the full weights,
    // and a constant percentage curve.
    void Channel(std::initializer_list<std::pair<double, double>> targets, float percent)
    {
        KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "blend");
        mesh->AttachDeformer(blendShape);
        KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "channel");
        blendShape->AttachChannel(channel);
        // A shape holds whole positions, not offsets: a target moved by 10 stores (11, 0, 0) and
        // (10, 1, 0) for base points (1, 0, 0) and (0, 1, 0).
        for (const auto& target : targets) {
            KrzShape* shape = KrzShape::Create(scene, "");
            shape->SetControlPointCount(2);
            shape->SetControlPoint(KrzVector4(1.0 + target.second, 0.0, 0.0, 0.0), 0);
            shape->SetControlPoint(KrzVector4(target.second, 1.0, 0.0, 0.0), 1);
            channel->AttachTarget(shape, target.first);
        }
        // Indices 0, 0 address the mesh's first blend shape and its first channel, so an earlier
        // blend shape must be detached before this helper is called again.
        KrzAnimCurve* curve = mesh->GetShapeChannel(0, 0, layer, true);
        ASSERT_NE(curve, nullptr);
        curve->GetTzCurve()->KeyAdd(Sec(0.0), LinearKey(percent));
    }
    // The bone hangs directly under the root with only an x translation, so its global matrix is a
    // plain shift by x until the caller adds more.
    KrzNode* Bone(const char* name, double x)
    {
        KrzNode* bone = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(bone);
        bone->LclTranslation.SetVector({x, 0.0, 0.0});
        return bone;
    }
    // The bind matrices are left as created; the values expected in the tests are those of an
    // identity bind, where a bone at x = 2 shifts a point fully weighted to it by 2.
    KrzCluster* Cluster(KrzSkin* skin, KrzNode* bone, std::initializer_list<std::pair<int, double>> pairs)
    {
        KrzCluster* cluster = KrzCluster::Create(scene, "");
        cluster->SetLink(bone);
        for (const auto& pair : pairs) cluster->AddControlPointIndex(pair.first, pair.second);
        skin->AddCluster(cluster);
        return cluster;
    }
    KrzSkin* Skin(int type)
    {
        KrzSkin* skin = KrzSkin::Create(scene, "skin");
        skin->SetSkinningType(type);
        mesh->AttachDeformer(skin);
        return skin;
    }
    KrzScene* scene = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* layer = nullptr;
    KrzNode* node = nullptr;
    KrzMesh* mesh = nullptr;
};

// Linear skinning as a plain pass over every pair in cluster order forms it: per point, the sum
// of weighted cluster matrices (additive: the composition of (w d + (1 - w) I)), then the point
// through it, divided by the weight sum (mode 0) or with the rest of the point added (mode 2).
std::vector<KrzVector4> PairByPairLinear(KrzDeformEvaluator& evaluator, const KrzGeometry& geometry,
                                         std::vector<KrzVector4> points, int count, const KrzMatrix& global)
{
    // Points from n onwards are returned as they came in, which matches an ApplySkin call with a
    // smaller count.
    const int n = std::min<int>(count, static_cast<int>(points.size()));
    // The geometry must have at least one skin, since the result is used without a check.
    auto* first = static_cast<KrzSkin*>(geometry.DeformerAt(0, KrzDeformer::TypeSkin));
    // One link mode governs the whole sum: that of the first cluster of the first skin. Without
    // such a cluster it falls back to normalizing.
    const int mode = first->GetCluster(0) ? first->GetCluster(0)->GetLinkMode() : KrzCluster::LinkNormalize;
    std::vector<KrzMatrix> sums(static_cast<std::size_t>(n));
    // Zero also means "nothing summed yet". If weights cancel exactly, as with 1.0, -0.5, -0.5,
    // the point counts as untouched again: a later pair starts a new sum, and without one the
    // point stays where it was.
    std::vector<double> weights(static_cast<std::size_t>(n), 0.0);
    for (int s = 0; s < geometry.DeformerCount(KrzDeformer::TypeSkin); ++s) {
        auto* skin = static_cast<KrzSkin*>(geometry.DeformerAt(s, KrzDeformer::TypeSkin));
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            KrzCluster* cluster = skin->GetCluster(c);
            if (!cluster->GetLink() || !cluster->GetControlPointIndices()) continue;
            KrzMatrix deformation;
            // The cluster matrix comes from the evaluator under test, so the comparison covers the
            // summing and the final point step, not the matrices themselves. The time has to be
            // the one the caller passes to ApplySkin.
            evaluator.ComputeClusterDeformation(Sec(1.0), global, cluster, deformation, nullptr);
            const double* d = deformation.Buffer();
            for (int j = 0; j < cluster->GetControlPointIndicesCount(); ++j) {
                const int i = cluster->GetControlPointIndices()[j];
                const double w = cluster->GetControlPointWeights()[j];
                // Out-of-range indices and weights that are zero, NaN or infinite add nothing.
                // Negative zero compares equal to 0.0, so it is skipped too.
                if (i < 0 || i >= n || w == 0.0 || !std::isfinite(w)) continue;
                double* m = sums[static_cast<std::size_t>(i)].Buffer();
                if (mode == KrzCluster::LinkAdditive) {
                    double a[16];
                    for (int k = 0; k < 16; ++k) a[k] = d[k] * w;
                    // Elements 0, 5 and 10 are the diagonal. For a pure shift by 2 with w = 0.3
                    // the diagonal becomes 0.3 + 0.7 = 1 and the translation 0.6, so a partial
                    // weight shortens the movement without shrinking the point.
                    for (int k = 0; k < 3; ++k) a[5 * k] += 1.0 - w;
                    for (int r = 0; r < 4; ++r) {
                        // The product is written back into m, so the row's three values are saved
                        // before the first one is overwritten.
                        const double b0 = m[4 * r], b1 = m[4 * r + 1], b2 = m[4 * r + 2];
                        for (int k = 0; k < 3; ++k) m[4 * r + k] = b0 * a[k] + b1 * a[4 + k] + b2 * a[8 + k];
                    }
                    // The translation sits in elements 12 to 14. The loop above only turned and
                    // scaled the earlier translation; this adds the new cluster's own. The fourth
                    // column is never computed.
                    for (int k = 0; k < 3; ++k) m[12 + k] += a[12 + k];
                    // Only marks the point as touched; additive mode does not divide by a weight
                    // sum.
                    weights[static_cast<std::size_t>(i)] = 1.0;
                } else if (weights[static_cast<std::size_t>(i)] == 0.0) {
                    // The first pair assigns instead of adding, because a new KrzMatrix is not a
                    // zero matrix to sum onto. It also replaces what is left when earlier weights
                    // cancelled to zero.
                    for (int k = 0; k < 16; ++k) m[k] = d[k] * w;
                    weights[static_cast<std::size_t>(i)] = w;
                } else {
                    for (int k = 0; k < 16; ++k) m[k] += w * d[k];
                    weights[static_cast<std::size_t>(i)] += w;
                }
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        const double weight = weights[static_cast<std::size_t>(i)];
        if (weight == 0.0) continue;
        // The fourth component follows the mode as well. With a weight sum of 0.5, additive keeps
        // p.w, total one gives 1.5 times p.w and normalize gives twice p.w.
        KrzVector4& p = points[static_cast<std::size_t>(i)];
        // The point goes in with a fourth component of 1 so that the translation applies in full,
        // whatever p.w holds.
        const KrzVector4 q = sums[static_cast<std::size_t>(i)].TransformPoint(KrzVector4(p.x, p.y, p.z, 1.0));
        if (mode == KrzCluster::LinkAdditive) p = KrzVector4(q.x, q.y, q.z, p.w);
        else if (mode == KrzCluster::LinkTotalOne)
            p = KrzVector4(q.x + p.x * (1.0 - weight), q.y + p.y * (1.0 - weight), q.z + p.z * (1.0 - weight),
                           p.w + p.w * (1.0 - weight));
        else {
            // Multiplying by the reciprocal can round differently from dividing each component,
            // and the caller compares bits, so the form matters. A negative sum is used as it is:
            // -0.5 gives k = -2.
            const double k = 1.0 / weight;
            p = KrzVector4(q.x * k, q.y * k, q.z * k, p.w * k);
        }
    }
    return points;
}

} // namespace

TEST_F(DeformEvaluatorTest, LinearSkinningOfRandomRigsBitForBitAsPairByPair)
{
    // The fixed seed repeats the same rigs from run to run with the same library. All values come
    // from this one generator, so adding or removing a draw changes every rig after it.
    std::mt19937 random(20261217);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    // Returns 0 to bound - 1, so bound must be at least 1.
    const auto below = [&random](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
    // The first four entries must be skipped; 1.0 and -0.5 are ordinary weights that must count.
    const double specialWeights[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(), 1.0, -0.5};
    std::vector<KrzNode*> bones;
    for (int b = 0; b < 6; ++b) {
        KrzNode* bone = Bone("", uniform(-3.0, 3.0));
        bone->LclRotation.SetVector({uniform(-90.0, 90.0), uniform(-90.0, 90.0), uniform(-90.0, 90.0)});
        bone->LclScaling.SetVector({uniform(0.5, 2.0), uniform(0.5, 2.0), uniform(0.5, 2.0)});
        // About half of the later bones move from the root to under an earlier bone. Choosing an
        // index below b rules out cycles.
        if (b > 0 && below(2)) bones[static_cast<std::size_t>(below(b))]->AddChild(bone);
        bones.push_back(bone);
    }
    for (int rig = 0; rig < 40; ++rig) {
        KrzNode* holder = KrzNode::Create(scene, "");
        scene->GetRootNode()->AddChild(holder);
        KrzMesh* geometry = KrzMesh::Create(scene, "");
        const int points = 1 + below(2600);  // across runs of points
        geometry->SetControlPointCount(points);
        // The fourth component varies between 0.5 and 1.5, so a mode that treats it wrongly shows
        // up in the comparison.
        for (int i = 0; i < points; ++i)
            geometry->SetControlPoint(KrzVector4(uniform(-5, 5), uniform(-5, 5), uniform(-5, 5), uniform(0.5, 1.5)),
                                      i);
        holder->SetNodeAttribute(geometry);
        const int mode = rig % 3;  // normalize, additive, total one
        // Three modes against a cycle of four means that any twelve consecutive rigs cover every
        // mode with both sorted and shuffled pairs.
        const bool sorted = rig % 4 != 3;
        for (int s = 0, skins = 1 + below(2); s < skins; ++s) {
            KrzSkin* skin = KrzSkin::Create(scene, "");
            skin->SetSkinningType(KrzSkin::SkinLinear);
            geometry->AttachDeformer(skin);
            for (int c = 0, clusters = 1 + below(5); c < clusters; ++c) {
                KrzCluster* cluster = KrzCluster::Create(scene, "");
                // About one cluster in eight gets no link and must contribute nothing.
                if (below(8)) cluster->SetLink(bones[static_cast<std::size_t>(below(6))]);
                // Every cluster of a rig gets the same mode, so it makes no difference which one
                // the mode is read from.
                cluster->SetLinkMode(mode);
                cluster->SetTransformLinkMatrix(KrzMatrix(KrzVector4(uniform(-1, 1), 0.0, uniform(-1, 1)),
                                                          KrzVector4(0.0, uniform(-30, 30), 0.0), KrzVector4(1, 1, 1)));
                std::vector<std::pair<int, double>> pairs;
                for (int i = 0; i < points; ++i) {
                    if (below(3) == 0) pairs.emplace_back(i, uniform(-0.5, 1.5));
                    if (below(50) == 0) pairs.emplace_back(i, specialWeights[below(6)]);  // twice, or an odd weight
                }
                // Adds up to two pairs just outside the mesh, with indices -5 to -1 or points to
                // points + 4; they must be ignored.
                for (int bad = below(3); bad > 0; --bad)
                    pairs.emplace_back(below(2) ? -1 - below(5) : points + below(5), 1.0);
                const auto byIndex = [](const auto& a, const auto& b) { return a.first < b.first; };
                // The stable sort keeps a point's ordinary weight ahead of its special one.
                // Shuffling can put the two far apart in the list.
                if (sorted) std::stable_sort(pairs.begin(), pairs.end(), byIndex);
                else std::shuffle(pairs.begin(), pairs.end(), random);
                // The arrays are sized first because the loop below writes through their pointers.
                cluster->SetControlPointCount(static_cast<int>(pairs.size()));
                for (std::size_t j = 0; j < pairs.size(); ++j) {
                    cluster->GetControlPointIndices()[j] = pairs[j].first;
                    cluster->GetControlPointWeights()[j] = pairs[j].second;
                }
                skin->AddCluster(cluster);
            }
        }
        const KrzMatrix moved(KrzVector4(1.0, 2.0, 3.0), KrzVector4(10.0, 0.0, 5.0), KrzVector4(1.0, 2.0, 1.0));
        const KrzMatrix global = rig % 2 ? moved : KrzMatrix();
        // Every fifth rig skins only a leading part of the points. The draw may be 0, and
        // ApplySkin is still expected to succeed.
        const int count = rig % 5 == 4 ? below(points + 1) : points;
        const std::vector<KrzVector4> source(geometry->ControlPoints(), geometry->ControlPoints() + points);
        KrzDeformEvaluator evaluator;
        ASSERT_TRUE(evaluator.Prepare(holder, geometry));
        std::vector<KrzVector4> skinned = source;
        ASSERT_TRUE(evaluator.ApplySkin(skinned.data(), count, Sec(1.0), &global));
        const std::vector<KrzVector4> expected = PairByPairLinear(evaluator, *geometry, source, count, global);
        // Compares the whole buffer, including points past count, so a write beyond count fails as
        // well. Unlike ==, memcmp also tells 0.0 from -0.0.
        ASSERT_EQ(std::memcmp(skinned.data(), expected.data(), sizeof(KrzVector4) * skinned.size()), 0)
            << "rig " << rig << " mode " << mode << (sorted ? " sorted" : " unsorted");
    }
}

TEST_F(DeformEvaluatorTest, TargetsByTheirFullWeights)
{
    // The full weight picks the target, while percent / 100 scales it. 30 picks target 0 and gives
    // 10 * 0.3 = 3, not 10 * 30 / 50 = 6; 50 still picks target 0, and 75 picks target 1 for 15.
    // Above the last full weight, as at 120, nothing moves.
    struct Case {
        float percent;
        double expectedShift;  // of point 0's x
    };
    // Target 0 (full weight 50) moves by 10, target 1 (100) by 20.
    const Case cases[] = {{75.0f, 20.0 * 0.75}, {30.0f, 10.0 * 0.3}, {100.0f, 20.0}, {50.0f, 10.0 * 0.5},
                          {0.0f, 0.0},          {120.0f, 0.0}};
    for (const Case& c : cases) {
        Channel({{50.0, 10.0}, {100.0, 20.0}}, c.percent);
        KrzDeformEvaluator evaluator;
        ASSERT_TRUE(evaluator.Prepare(node, mesh));
        std::vector<KrzVector4> points = Points();
        ASSERT_TRUE(evaluator.ApplyBlendShapes(points.data(), Sec(1.0)));
        EXPECT_NEAR(points[0].x, 1.0 + c.expectedShift, 1e-5) << c.percent;
        // Blend shapes alone: no skin, the points stay where the shapes put them.
        EXPECT_FALSE(evaluator.ApplySkin(points.data(), Sec(1.0)));
        // The refused skin call must not have changed the points.
        EXPECT_NEAR(points[0].x, 1.0 + c.expectedShift, 1e-5);
        // Clears the way for the next case, whose curve is again looked up on blend shape 0.
        mesh->DetachBlendShapes();
    }
}

TEST_F(DeformEvaluatorTest, LinearSkinningByLinkMode)
{
    KrzNode* a = Bone("a", 2.0);
    KrzNode* b = Bone("b", 4.0);
    KrzSkin* skin = Skin(KrzSkin::SkinLinear);
    KrzCluster* first = Cluster(skin, a, {{0, 0.5}, {1, 0.3}});
    // Indices 7 and -1 lie outside the two-point mesh and must have no effect.
    KrzCluster* second = Cluster(skin, b, {{0, 0.5}, {1, 0.3}, {7, 1.0}, {-1, 1.0}});
    struct Case {
        int mode;
        // Applies to point 0 only; point 1 keeps 0.3 + 0.3 = 0.6 throughout, which is where the
        // modes differ.
        double scale;  // weights multiplied by this
        // For point 1, normalize gives (0.3 * 2 + 0.3 * 4) / 0.6 = 3, while the other two modes
        // give 1.8. Those two agree here because the bones only translate.
        double x0, x1;
    };
    // Mode 0 divides by the weight sum (0.25/0.25 as 0.5/0.5); "Total1" adds the rest of the
    // undeformed point; "Additive" composes the weighted clusters.
    const Case cases[] = {{KrzCluster::LinkNormalize, 1.0, 1.0 + 3.0, 0.0 + 3.0},
                          {KrzCluster::LinkNormalize, 0.5, 1.0 + 3.0, 0.0 + 3.0},
                          {KrzCluster::LinkTotalOne, 1.0, 1.0 + 3.0, 0.6 * 0.0 + 0.3 * 2.0 + 0.3 * 4.0 + 0.0},
                          {KrzCluster::LinkAdditive, 1.0, 1.0 + 1.0 + 2.0, 0.3 * 2.0 + 0.3 * 4.0}};
    for (const Case& c : cases) {
        first->SetLinkMode(c.mode);
        second->SetLinkMode(c.mode);
        first->GetControlPointWeights()[0] = 0.5 * c.scale;
        second->GetControlPointWeights()[0] = 0.5 * c.scale;
        KrzDeformEvaluator evaluator;
        ASSERT_TRUE(evaluator.Prepare(node, mesh));
        std::vector<KrzVector4> points = Points();
        ASSERT_TRUE(evaluator.ApplySkin(points.data(), Sec(1.0)));
        EXPECT_NEAR(points[0].x, c.x0, 1e-9) << c.mode << " " << c.scale;
        EXPECT_NEAR(points[1].x, c.x1, 1e-9) << c.mode;
        // The bones shift along x only, so y must survive a weight sum of 0.6: divided back in
        // mode 0, topped up with 0.4 of the point in total one, and kept by the diagonal in
        // additive.
        EXPECT_NEAR(points[1].y, 1.0, 1e-9) << c.mode;
    }
}

TEST_F(DeformEvaluatorTest, DualQuaternionsAndTheirBlend)
{
    KrzNode* a = Bone("a", 2.0);
    a->LclRotation.SetVector({0.0, 0.0, 90.0});
    KrzSkin* skin = Skin(KrzSkin::SkinDualQuaternion);
    // Both points belong wholly to one bone, so the expected result is simply that bone's global
    // matrix applied to the point.
    Cluster(skin, a, {{0, 1.0}, {1, 1.0}});
    // A NaN weight is skipped.
    Cluster(skin, Bone("b", 100.0), {{0, std::numeric_limits<double>::quiet_NaN()}});
    // The expected positions are taken from the node's own transform at the same time as the
    // skinning, not written out by hand.
    const KrzMatrix bone = a->EvaluateGlobalTransform(Sec(1.0));

    KrzDeformEvaluator evaluator;
    ASSERT_TRUE(evaluator.Prepare(node, mesh));
    std::vector<KrzVector4> rigid = Points();
    ASSERT_TRUE(evaluator.ApplySkin(rigid.data(), Sec(1.0)));
    const KrzVector4 expected = bone.TransformPoint(KrzVector4(1.0, 0.0, 0.0, 1.0));
    ExpectXYZ(rigid[0], expected.x, expected.y, expected.z, 1e-9);

    // Type 3: blend weight 0 is the linear result, 1 the dual-quaternion one (here both rigid).
    skin->SetSkinningType(KrzSkin::SkinBlend);
    // The count comes first, as it makes room for the two weights written next. The evaluator
    // prepared above is used again without another Prepare.
    skin->SetBlendCount(2);
    skin->BlendWeights()[0] = 0.0;
    skin->BlendWeights()[1] = 1.0;
    std::vector<KrzVector4> blended = Points();
    ASSERT_TRUE(evaluator.ApplySkin(blended.data(), Sec(1.0)));
    ExpectXYZ(blended[0], expected.x, expected.y, expected.z, 1e-9);
    const KrzVector4 second = bone.TransformPoint(KrzVector4(0.0, 1.0, 0.0, 1.0));
    ExpectXYZ(blended[1], second.x, second.y, second.z, 1e-9);

    // The mesh's bounds follow the bone.
    KrzVector4 low, high, centre;
    // The box is evaluated through the node, without the evaluator above, and must match the
    // skinned points, not the stored ones.
    ASSERT_TRUE(node->EvaluateBoundingBox(low, high, centre, Sec(1.0)));
    EXPECT_NEAR(low.x, std::min(expected.x, second.x), 1e-9);
    EXPECT_NEAR(high.y, std::max(expected.y, second.y), 1e-9);
}

TEST_F(DeformEvaluatorTest, PrepareRefusesWhatCannotBeEvaluated)
{
    KrzDeformEvaluator evaluator;
    EXPECT_FALSE(evaluator.Prepare(nullptr, mesh));
    EXPECT_FALSE(evaluator.Prepare(node, nullptr));
    // This mesh is in the same scene but is not set as the node's attribute.
    KrzMesh* loose = KrzMesh::Create(scene, "loose");
    EXPECT_FALSE(evaluator.Prepare(node, loose)) << "not the node's geometry";
    // Node and mesh belong together here, so the missing current stack is what remains to refuse.
    KrzScene* bare = KrzScene::Create(manager, "bare");
    KrzNode* bareNode = KrzNode::Create(bare, "node");
    KrzMesh* bareMesh = KrzMesh::Create(bare, "mesh");
    bareNode->SetNodeAttribute(bareMesh);
    EXPECT_FALSE(evaluator.Prepare(bareNode, bareMesh)) << "no current stack";
    // After refused Prepare calls both Apply methods must return false and leave the buffer alone,
    // hence the exact comparison.
    std::vector<KrzVector4> points = Points();
    EXPECT_FALSE(evaluator.ApplyBlendShapes(points.data(), Sec(1.0)));
    EXPECT_FALSE(evaluator.ApplySkin(points.data(), Sec(1.0)));
    EXPECT_EQ(points[0].x, 1.0);

    // Earlier refusals do not spoil the evaluator. Prepare also accepts a mesh without deformers,
    // so its success does not mean that ApplySkin has anything to do.
    ASSERT_TRUE(evaluator.Prepare(node, mesh));
    EXPECT_FALSE(evaluator.ApplySkin(points.data(), Sec(1.0))) << "no skin";
    EXPECT_FALSE(evaluator.ApplySkin(nullptr, Sec(1.0)));
}
