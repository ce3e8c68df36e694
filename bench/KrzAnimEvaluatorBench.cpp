// The animation evaluator beside its references, in the same run:
// - every global transform of n and 10n nodes (chains of depth 10, the three transform properties
//   animated in two layers by 30-key curves) at a new time: growth within about 12x, and within
//   3x of the curves evaluated directly and T * R * S composed with the parent over a std::vector;
// - the same question again at the same time: at least 20x cheaper than at a new time;
// - both skinnings of 100,000 points bound to four clusters beside a plain loop of four weighted
//   matrix products per point (within 2x);
// - FlattenLayers of n and 10n animated properties (growth within about 12x).
#include "KrzBenchRuns.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzDeformEvaluator.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace krzsdk;

namespace {

// Measures animation evaluation, skinning and layer flattening on scenes built in memory. A Rig
// holds chains of keyed nodes together with their parent indices and curves; Evaluated asks the
// scene's evaluator for every global transform, while Reference computes transforms straight from
// the curves. Both walk the nodes in creation order, which puts parents before children. The
// evaluation and skinning benchmarks keep the fastest time over the iterations, and all results
// leave as counters, with the limits beside them as plain numbers that nothing here enforces.
constexpr int kDepth = 10;
constexpr int kKeys = 30;
// The division leaves no remainder (1,539,538,600 ticks), so key times at multiples of the step
// carry no rounding error.
constexpr std::int64_t kStep = 46186158000LL / 30;  // one frame at 30 fps

// Zero stands for no run yet, so each total has to start at 0.0. Runs of 5, 3 and 4 ms leave 5,
// then 3, then 3.
void KeepFastest(double& fastest, double run)
{
    fastest = fastest == 0.0 ? run : std::min(fastest, run);
}

// Nodes, parents and curves share one index. The pointers belong to the manager and last until the
// destructor destroys it, so pass a Rig by reference: a copy would share that manager.
struct Rig {
    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* layers[2] = {nullptr, nullptr};
    std::vector<KrzNode*> nodes;
    std::vector<int> parents;               // index of the parent in `nodes`, -1 for a chain's root
    // The channel index is layer * 9 + property * 3 + axis, with properties in the order
    // translation, rotation, scaling. Rotation Y in the upper layer is 9 + 3 + 1 = 13. Reference
    // reads the curves by these positions.
    std::vector<std::vector<TzCurve*>> curves;  // per node: 2 layers x 9 channels

    explicit Rig(int count)
    {
        manager = KrzManager::Create();
        scene = KrzScene::Create(manager, "scene");
        stack = KrzAnimStack::Create(scene, "Take");
        layers[0] = KrzAnimLayer::Create(stack, "Base");
        layers[1] = KrzAnimLayer::Create(stack, "Upper");
        // The weight is in percent; Reference applies it as the factor 0.5.
        layers[1]->Weight.SetDouble(50.0);
        scene->SetCurrentAnimationStack(stack);
        nodes.reserve(count);
        for (int i = 0; i < count; ++i) {
            KrzNode* node = KrzNode::Create(scene, "");
            // Every tenth node starts a new chain: node 9 hangs under node 8, node 10 under the
            // scene's root, node 11 under node 10. A parent's index is therefore always lower than
            // its child's.
            const int parent = i % kDepth == 0 ? -1 : i - 1;
            (parent < 0 ? scene->GetRootNode() : nodes[parent])->AddChild(node);
            nodes.push_back(node);
            parents.push_back(parent);
            std::vector<TzCurve*> own;
            // The order matters twice: it fixes the curve positions, and p == 2 below has to mean
            // scaling.
            const KrzProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
            for (KrzAnimLayer* layer : layers) {
                for (int p = 0; p < 3; ++p) {
                    KrzAnimCurveNode* curveNode = properties[p]->GetCurveNode(layer, true);
                    for (int c = 0; c < 3; ++c) {
                        KrzAnimCurve* curve = curveNode->CreateCurve(c);
                        TzCurve* core = curve->GetTzCurve();
                        for (int k = 0; k < kKeys; ++k) {
                            TzCurveKey key;
                            key.flags = TzKeyFlags::Linear;
                            // Scaling stays between 1.00 and 1.06, so it never collapses a matrix;
                            // translation and rotation run through 0 to 10. For key 2, axis 1 and
                            // node 0 that is 1.03 for scaling and 15 % 11 = 4 for the others.
                            key.value = p == 2 ? 1.0f + 0.01f * float((k + c + i) % 7)
                                               : float((k * 7 + c + i) % 11);
                            core->KeyAdd(KrzTimeValue(kStep * k), key);
                        }
                        own.push_back(core);
                    }
                }
            }
            curves.push_back(own);
        }
    }
    ~Rig() { manager->Destroy(); }
};

// The reference: the curves evaluated directly and T * R * S times the parent.
double Reference(const Rig& rig, std::int64_t time, std::vector<KrzMatrix>& globals)
{
    const double start = krzbench::ThreadSeconds();
    const KrzTimeValue at(time);
    // One pass is enough because a parent's global matrix is already stored when its child needs
    // it. The caller must size globals to at least the number of nodes.
    for (std::size_t i = 0; i < rig.nodes.size(); ++i) {
        const std::vector<TzCurve*>& own = rig.curves[i];
        double v[18];
        for (int c = 0; c < 18; ++c) v[c] = own[c]->Evaluate(at);
        // Translation and rotation add half of the upper layer to the base: 4 and 6 give 7.
        const KrzVector4 t(v[0] + 0.5 * v[9], v[1] + 0.5 * v[10], v[2] + 0.5 * v[11], 1.0);
        const KrzVector4 r(v[3] + 0.5 * v[12], v[4] + 0.5 * v[13], v[5] + 0.5 * v[14], 0.0);
        // Scaling combines as a product instead of a sum: 1.02 and 1.03 give 1.0506.
        const KrzVector4 s(v[6] * v[15], v[7] * v[16], v[8] * v[17], 0.0);
        const KrzMatrix local(t, r, s);
        // The parent goes on the left, so the child's own transform acts first. A chain's root
        // sits directly under the scene's root node, and its local matrix is taken as its global
        // one.
        globals[i] = rig.parents[i] < 0 ? local : globals[rig.parents[i]] * local;
    }
    benchmark::DoNotOptimize(globals.data());
    return krzbench::ThreadSeconds() - start;
}

double Evaluated(const Rig& rig, KrzAnimEvaluator* evaluator, std::int64_t time)
{
    const double start = krzbench::ThreadSeconds();
    const KrzTimeValue at(time);
    // Reading one element of each result and handing it to DoNotOptimize keeps the compiler from
    // dropping the calls.
    for (KrzNode* node : rig.nodes) benchmark::DoNotOptimize(evaluator->GetNodeGlobalTransform(node, at).Get(3, 0));
    return krzbench::ThreadSeconds() - start;
}

void BM_GlobalTransformsOfChains(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Rig small(n);
    Rig large(10 * n);
    std::vector<KrzMatrix> globals(10 * n);
    double atN = 0.0, atTenN = 0.0, reference = 0.0, repeated = 0.0;
    std::int64_t frame = 1;
    for (auto _ : state) {
        KrzAnimEvaluator* smallEvaluator = small.scene->GetAnimationEvaluator();
        KrzAnimEvaluator* largeEvaluator = large.scene->GetAnimationEvaluator();
        // A third of a frame past a key, so the curves have to interpolate. The remainder stays
        // within 0 to 28, which keeps the time before the last key at frame 29: frame 1 gives 1.33
        // and frame 29 wraps round to 0.33. Consecutive iterations therefore never ask for the
        // same time.
        const std::int64_t time = kStep * (frame % (kKeys - 1)) + kStep / 3;
        ++frame;
        KeepFastest(atN, Evaluated(small, smallEvaluator, time));
        KeepFastest(atTenN, Evaluated(large, largeEvaluator, time));
        // Has to follow the previous call directly, with the same rig and time: it measures the
        // question asked again.
        KeepFastest(repeated, Evaluated(large, largeEvaluator, time));
        KeepFastest(reference, Reference(large, time, globals));
    }
    state.counters["n_ms"] = atN * 1e3;
    state.counters["ten_n_ms"] = atTenN * 1e3;
    state.counters["growth"] = atTenN / atN;
    // A fixed limit, like the other reference_ counters except reference_ms, which is the measured
    // time of Reference.
    state.counters["reference_growth"] = 12.0;
    state.counters["reference_ms"] = reference * 1e3;
    state.counters["over_reference"] = atTenN / reference;
    state.counters["reference_over_reference"] = 3.0;
    state.counters["repeat_ms"] = repeated * 1e3;
    state.counters["new_over_repeat"] = atTenN / repeated;
    state.counters["reference_new_over_repeat_at_least"] = 20.0;
}

void BM_SkinningOfFourClusters(benchmark::State& state)
{
    constexpr int kPoints = 100000;
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer::Create(stack, "Base");
    scene->SetCurrentAnimationStack(stack);
    KrzNode* node = KrzNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    mesh->SetControlPointCount(kPoints);
    for (int i = 0; i < kPoints; ++i) mesh->SetControlPoint(KrzVector4(i * 0.001, 1.0, 2.0, 0.0), i);
    node->SetNodeAttribute(mesh);
    KrzSkin* skin = KrzSkin::Create(scene, "skin");
    mesh->AttachDeformer(skin);
    std::vector<KrzMatrix> bones;
    // The bones differ in both position and angle: bone 3 stands at x = 3, turned 30 degrees about
    // y.
    for (int b = 0; b < 4; ++b) {
        KrzNode* bone = KrzNode::Create(scene, "");
        scene->GetRootNode()->AddChild(bone);
        bone->LclTranslation.SetVector({double(b), 0.0, 0.0});
        bone->LclRotation.SetVector({0.0, 10.0 * b, 0.0});
        KrzCluster* cluster = KrzCluster::Create(scene, "");
        cluster->SetLink(bone);
        // The count is set before the index and weight arrays are filled in place. Every cluster
        // holds every point at 0.25, so the four weights of a point add up to 1.
        cluster->SetControlPointCount(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            cluster->GetControlPointIndices()[i] = i;
            cluster->GetControlPointWeights()[i] = 0.25;
        }
        skin->AddCluster(cluster);
        // Taken at time 0, the same time that ApplySkin is given below, so the plain loop works
        // with the bones' pose at that moment.
        bones.push_back(bone->EvaluateGlobalTransform(KrzTimeValue(0)));
    }
    std::vector<KrzVector4> points(kPoints);
    // An untouched copy: both skinnings and the plain loop overwrite points, so each must start
    // again from here or it would deform points already moved.
    const std::vector<KrzVector4> source(mesh->ControlPoints(), mesh->ControlPoints() + kPoints);
    double linear = 0.0, dual = 0.0, plain = 0.0;
    for (auto _ : state) {
        for (int type : {KrzSkin::SkinLinear, KrzSkin::SkinDualQuaternion}) {
            skin->SetSkinningType(type);
            points = source;
            // Prepare allocates the buffers once for every later call: the skinning is timed.
            KrzDeformEvaluator evaluator;
            evaluator.Prepare(node, mesh);
            const double start = krzbench::ThreadSeconds();
            evaluator.ApplySkin(points.data(), kPoints, KrzTimeValue(0));
            // The conditional yields one of the two variables itself, not a copy, so KeepFastest
            // updates the right total.
            KeepFastest(type == KrzSkin::SkinLinear ? linear : dual, krzbench::ThreadSeconds() - start);
            benchmark::DoNotOptimize(points.data());
        }
        points = source;
        const double start = krzbench::ThreadSeconds();
        for (int i = 0; i < kPoints; ++i) {
            KrzVector4 sum(0.0, 0.0, 0.0, 0.0);
            for (const KrzMatrix& bone : bones) {
                const KrzVector4 q = bone.TransformPoint(points[i]);
                sum = KrzVector4(sum.x + 0.25 * q.x, sum.y + 0.25 * q.y, sum.z + 0.25 * q.z, 0.0);
            }
            // Stored only after all four products are summed; writing earlier would feed a moved
            // point to the next bone.
            points[i] = sum;
        }
        benchmark::DoNotOptimize(points.data());
        KeepFastest(plain, krzbench::ThreadSeconds() - start);
    }
    state.counters["linear_ms"] = linear * 1e3;
    state.counters["dual_ms"] = dual * 1e3;
    state.counters["plain_ms"] = plain * 1e3;
    state.counters["linear_over_plain"] = linear / plain;
    state.counters["dual_over_plain"] = dual / plain;
    state.counters["reference_ratio"] = 2.0;
    manager->Destroy();
}

void BM_FlattenNAndTenNProperties(benchmark::State& state)
{
    // Builds, flattens and destroys a whole scene per call, so every run meets two layers that
    // have not been flattened yet. Each node contributes one animated property, its visibility,
    // with a curve in both layers.
    auto run = [](int count) {
        KrzManager* manager = KrzManager::Create();
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
        KrzAnimLayer* base = KrzAnimLayer::Create(stack, "Base");
        KrzAnimLayer* upper = KrzAnimLayer::Create(stack, "Upper");
        scene->SetCurrentAnimationStack(stack);
        for (int i = 0; i < count; ++i) {
            KrzNode* node = KrzNode::Create(scene, "");
            scene->GetRootNode()->AddChild(node);
            for (KrzAnimLayer* layer : {base, upper}) {
                KrzAnimCurveNode* curveNode = node->Visibility.GetCurveNode(layer, true);
                TzCurve* core = curveNode->CreateCurve(0)->GetTzCurve();
                TzCurveKey key;
                key.flags = TzKeyFlags::Linear;
                key.value = 0.5f;
                core->KeyAdd(KrzTimeValue(0), key);
                // The same key again at frame 10, so the curve is constant at 0.5 and its two keys
                // mark the ends of the range flattened below.
                core->KeyAdd(KrzTimeValue(kStep * 10), key);
            }
        }
        // Only FlattenLayers is timed, over ten frames in steps of one frame; building and
        // destroying the scene stay outside.
        const double start = krzbench::ThreadSeconds();
        stack->FlattenLayers(scene->GetAnimationEvaluator(), KrzTimeValue(0), KrzTimeValue(kStep * 10),
                             KrzTimeValue(kStep));
        const double seconds = krzbench::ThreadSeconds() - start;
        manager->Destroy();
        return seconds;
    };
    const krzbench::FastestRuns fastest = krzbench::RunAtNAndTenN(state, run, static_cast<int>(state.range(0)));
    state.counters["n_ms"] = fastest.atN * 1e3;
    state.counters["ten_n_ms"] = fastest.atTenN * 1e3;
    state.counters["growth"] = fastest.Ratio();
    state.counters["reference_growth"] = 12.0;
}

} // namespace

// The argument arrives as state.range(0), so the rigs have 1,000 and 10,000 nodes, or 100 and
// 1,000 chains.
BENCHMARK(BM_GlobalTransformsOfChains)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_SkinningOfFourClusters)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_FlattenNAndTenNProperties)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
