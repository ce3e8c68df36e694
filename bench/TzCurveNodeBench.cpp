// Curve-node evaluation beside the curves it reads, in the same run:
// - a "T", "R", "S" tree of nine 1,000-key curves at 100,000 rising times beside nine direct
//   TzCurve::Evaluate calls with hints (reference: within 1.5x);
// - the same tree in a three-layer additive chain beside 27 direct calls (within 1.5x);
// - a repeated candidate evaluation at one time beside a fresh one (at least 10x cheaper);
// - KrzAnimCurveNode::Evaluate of three channels beside three direct curve evaluations (within
//   1.5x), with the allocations it makes after its first call (reference: 0);
// - GetKeyRange over n and 10n channels (reference: within about 12x);
// - making, on each of n nodes, a translation curve node with three curves as the readers do and
//   destroying them, beside making and destroying as many plain objects (four per node).
#include "KrzBenchRuns.h"
#include "foundation/KrzDataTypeTraits.h"
#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzKeyPools.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace krzsdk;

namespace {

// With 100,000 times over 999 key intervals, about 100 consecutive times fall between the same two
// keys, so a hint left by one evaluation mostly still fits the next.
constexpr int kKeys = 1000;
constexpr int kTimes = 100000;
constexpr std::int64_t kStep = 46186158000LL / 30;  // one frame at 30 fps

// Keys sit one frame apart from time 0, so curves filled here share their key times and differ
// only in values. The values are whole numbers from 0 to 100 that jump about: seed 0 gives 0, 41,
// 82, 22. Seeds that differ by 101 give equal curves. The int product stays in range while i +
// seed is below about 271,000.
void Fill(TzCurve& curve, int seed)
{
    curve.ReserveKeys(kKeys, false);
    for (int i = 0; i < kKeys; ++i) {
        TzCurveKey key;
        key.value = static_cast<float>(((i + seed) * 7919) % 101);
        key.flags = TzKeyFlags::DefaultFlags;
        key.data[2] = TzKeyData::DefaultWeightWord;
        curve.KeyAdd(KrzTimeValue(kStep * i), key);
    }
}

// Another process can only slow a run down: the fastest run is the figure.
void KeepFastest(double& fastest, double run)
{
    fastest = fastest == 0.0 ? run : std::min(fastest, run);
}

std::vector<std::int64_t> RisingTimes()
{
    std::vector<std::int64_t> times(kTimes);
    const std::int64_t span = kStep * (kKeys - 1);
    // Dividing before multiplying truncates the step to 15,379,990, so the last time is
    // 1,537,983,620,010, just short of the last key at 1,537,999,061,400. The times therefore stay
    // inside the keyed range and never measure extrapolation.
    for (int i = 0; i < kTimes; ++i) times[i] = span / kTimes * i;
    return times;
}

// Builds one group with X, Y and Z channels, each holding its own filled curve. The seed is taken
// by reference and moves on by three, so the next group gets different values. The curves and
// channels are not released one by one: callers destroy only the top node.
TzCurveNode* Axes(const char* name, const char* trait, std::int32_t layerType, std::int32_t layerId, int& seed)
{
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    TzCurveNode* node = TzCurveNode::Create(name, KrzDataTypeTraits::FindByName(trait), 0, layerId);
    for (const char* axis : kAxes) {
        TzCurveNode* channel = TzCurveNode::Create(axis, KrzDataTypeTraits::FindByName("Number"), 0, layerId);
        TzCurve* curve = TzCurve::Create();
        Fill(*curve, seed++);
        channel->SetCurve(curve, false);
        node->AddChannel(channel);
    }
    node->SetLayerType(layerType, nullptr);
    return node;
}

// Starting from seed 0, T takes seeds 0 to 2, R 3 to 5 and S 6 to 8, and the caller's seed ends at
// 9. The three groups of three channels are what the nine-value buffer in TimeTree is sized for.
TzCurveNode* TranslationRotationScaling(std::int32_t layerId, int& seed)
{
    TzCurveNode* model = TzCurveNode::Create("model", nullptr, 0, layerId);
    model->AddChannel(Axes("T", "Lcl Translation", 1, layerId, seed));
    model->AddChannel(Axes("R", "Lcl Rotation", 2, layerId, seed));
    model->AddChannel(Axes("S", "Lcl Scaling", 3, layerId, seed));
    return model;
}

// Walks the layer chain and, in each layer, exactly two levels: groups, then their channels. It
// expects a curve on each of those channels. One layer yields 9 pointers and three layers yield
// 27. The pointers are borrowed and end with the tree, so they must not be used after the model is
// destroyed.
void CollectCurves(TzCurveNode* node, std::vector<TzCurve*>& curves)
{
    for (; node; node = node->GetLayerChannel()) {
        for (int c = 0; c < node->GetChannelCount(); ++c) {
            TzCurveNode* group = node->GetChannel(c);
            for (int a = 0; a < group->GetChannelCount(); ++a) curves.push_back(group->GetChannel(a)->GetCurve());
        }
    }
}

double TimeTree(TzCurveNode* model, const std::vector<std::int64_t>& times)
{
    double values[9];
    double sum = 0.0;
    const double start = krzbench::ThreadSeconds();
    // One hint serves the whole tree, whereas TimeDirect keeps one for each curve. It is carried
    // from one time to the next, which pays off because the times rise.
    std::int32_t hint = 0;
    for (const std::int64_t t : times) {
        model->Evaluate(values, KrzTimeValue(t), &hint, false);
        // Using the first and last of the nine values, and handing the sum to DoNotOptimize, keeps
        // the compiler from dropping the evaluations as unused.
        sum += values[0] + values[8];
    }
    const double seconds = krzbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(sum);
    return seconds;
}

double TimeDirect(const std::vector<TzCurve*>& curves, const std::vector<std::int64_t>& times)
{
    // The hints are made before the clock starts, so their allocation is not charged to the direct
    // side.
    std::vector<std::int32_t> hints(curves.size(), 0);
    double sum = 0.0;
    const double start = krzbench::ThreadSeconds();
    for (const std::int64_t t : times) {
        for (std::size_t c = 0; c < curves.size(); ++c) sum += curves[c]->Evaluate(KrzTimeValue(t), &hints[c]);
    }
    const double seconds = krzbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(sum);
    return seconds;
}

// The fastest of the runs of each, taken in turns.
void TreeBesideCurves(benchmark::State& state, int layers)
{
    TzKeyPoolSetUp();
    int seed = 0;
    TzCurveNode* model = TranslationRotationScaling(0, seed);
    for (int id = 1; id < layers; ++id) {
        model->EnsureLayer(id);
        TzCurveNode* layer = model->FindLayer(id);
        // After the base layer seed is 9, so layer 1 starts at 109 and layer 2 at 209, and each
        // then uses nine seeds in a row.
        int layerSeed = seed + 100 * id;
        // A new layer has empty curves: give them keys.
        for (int c = 0; c < layer->GetChannelCount(); ++c) {
            TzCurveNode* group = layer->GetChannel(c);
            for (int a = 0; a < group->GetChannelCount(); ++a) Fill(*group->GetChannel(a)->GetCurve(), layerSeed++);
        }
    }
    std::vector<TzCurve*> curves;
    CollectCurves(model, curves);
    const std::vector<std::int64_t> times = RisingTimes();
    double tree = 0.0, direct = 0.0;
    for (auto _ : state) {
        const double a = TimeTree(model, times);
        const double b = TimeDirect(curves, times);
        KeepFastest(tree, a);
        KeepFastest(direct, b);
    }
    state.counters["curves"] = static_cast<double>(curves.size());
    // This is the cost of one time over the whole tree, so with three layers it covers 27 curves,
    // not one.
    state.counters["tree_ns_per_time"] = tree * 1e9 / kTimes;
    state.counters["direct_ns_per_time"] = direct * 1e9 / kTimes;
    state.counters["ratio"] = tree / direct;
    state.counters["reference_ratio"] = 1.5;
    TzCurveNode::Destroy(model);
    TzKeyPoolTearDown();
}

void BM_TreeBesideNineCurves(benchmark::State& state) { TreeBesideCurves(state, 1); }
void BM_ThreeLayerChainBeside27Curves(benchmark::State& state) { TreeBesideCurves(state, 3); }

// The first loop asks for a new time on every call, and the second asks for one time over and
// over. Both pass the same arguments otherwise, so the gap between them shows what repeating a
// time saves.
void BM_RepeatedCandidateBesideAFreshOne(benchmark::State& state)
{
    TzKeyPoolSetUp();
    int seed = 0;
    TzCurveNode* translation = Axes("T", "Lcl Translation", 1, 0, seed);
    const std::vector<std::int64_t> times = RisingTimes();
    double values[3];
    double fresh = 0.0, repeated = 0.0;
    for (auto _ : state) {
        double sum = 0.0;
        double start = krzbench::ThreadSeconds();
        for (const std::int64_t t : times) {
            translation->EvaluateWithCandidates(values, KrzTimeValue(t), nullptr);
            sum += values[1];
        }
        const double a = krzbench::ThreadSeconds() - start;
        // A time from the middle of the range. It differs from the last time of the fresh loop, so
        // the first call of the next loop is still a fresh one: one call in 100,000, too few to
        // show in the average.
        const KrzTimeValue at(times[kTimes / 2]);
        start = krzbench::ThreadSeconds();
        for (int i = 0; i < kTimes; ++i) {
            translation->EvaluateWithCandidates(values, at, nullptr);
            sum += values[1];
        }
        const double b = krzbench::ThreadSeconds() - start;
        benchmark::DoNotOptimize(sum);
        KeepFastest(fresh, a);
        KeepFastest(repeated, b);
    }
    state.counters["fresh_ns"] = fresh * 1e9 / kTimes;
    state.counters["repeated_ns"] = repeated * 1e9 / kTimes;
    state.counters["fresh_over_repeated"] = fresh / repeated;
    state.counters["reference_at_least"] = 10.0;
    TzCurveNode::Destroy(translation);
    TzKeyPoolTearDown();
}

// The hooks are plain functions with no state of their own, so the count has to be a global. It is
// not atomic and suits allocations made on one thread.
std::int64_t gAllocations = 0;
// This and the two functions below count the call and pass it on to the C library. No free hook is
// set beside them, so the blocks they return must be ones that the ordinary free can release.
void* CountedMalloc(std::size_t size)
{
    ++gAllocations;
    return std::malloc(size);
}
void* CountedCalloc(std::size_t count, std::size_t size)
{
    ++gAllocations;
    return std::calloc(count, size);
}
void* CountedRealloc(void* pointer, std::size_t size)
{
    ++gAllocations;
    return std::realloc(pointer, size);
}

// Works through the object layer: the curve node comes from a node's translation property on an
// animation layer, and the direct side evaluates the core curves beneath the same three channels.
// Both sides therefore read the same keys.
void BM_CurveNodeBesideThreeCurves(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzNode* node = KrzNode::Create(scene, "node");
    KrzAnimCurveNode* curveNode = node->LclTranslation.GetCurveNode(layer, true);
    std::vector<TzCurve*> curves;
    for (int c = 0; c < 3; ++c) {
        KrzAnimCurve* curve = curveNode->CreateCurve("T", c);
        Fill(*curve->GetTzCurve(), c);
        curves.push_back(curve->GetTzCurve());
    }
    const std::vector<std::int64_t> times = RisingTimes();
    double values[3];
    // The first evaluation runs before the hooks are set, so whatever it allocates once is left
    // out of the count.
    curveNode->Evaluate(values, KrzTimeValue(0));
    KrzSetMallocHook(&CountedMalloc);
    KrzSetCallocHook(&CountedCalloc);
    KrzSetReallocHook(&CountedRealloc);
    // The count is reset once and not per iteration, so the reported figure is the total over the
    // whole loop, direct evaluations included.
    gAllocations = 0;
    double evaluated = 0.0, direct = 0.0;
    for (auto _ : state) {
        const double b = TimeDirect(curves, times);
        double sum = 0.0;
        const double start = krzbench::ThreadSeconds();
        for (const std::int64_t t : times) {
            curveNode->Evaluate(values, KrzTimeValue(t));
            sum += values[2];
        }
        const double a = krzbench::ThreadSeconds() - start;
        benchmark::DoNotOptimize(sum);
        KeepFastest(evaluated, a);
        KeepFastest(direct, b);
    }
    // The hooks are removed before the counters are filled and the manager is destroyed, so that
    // work is not counted and later benchmarks do not inherit the hooks.
    KrzSetMallocHook(nullptr);
    KrzSetCallocHook(nullptr);
    KrzSetReallocHook(nullptr);
    state.counters["node_ns_per_time"] = evaluated * 1e9 / kTimes;
    state.counters["direct_ns_per_time"] = direct * 1e9 / kTimes;
    state.counters["ratio"] = evaluated / direct;
    state.counters["reference_ratio"] = 1.5;
    state.counters["allocations_after_first"] = static_cast<double>(gAllocations);
    state.counters["reference_allocations"] = 0.0;
    manager->Destroy();
}

void BM_KeyRangeOverNAndTenNChannels(benchmark::State& state)
{
    TzKeyPoolSetUp();
    // Builds a flat node of count channels, times only the range queries, and destroys the node
    // outside the clock. The returned seconds cover all 20 rounds, so n_ms and ten_n_ms are for 20
    // calls, not one.
    auto run = [](int count) {
        TzCurveNode* node = TzCurveNode::Create("node", nullptr, 0, 0);
        for (int c = 0; c < count; ++c) {
            TzCurveNode* channel = TzCurveNode::Create("c", nullptr, 0, 0);
            TzCurve* curve = TzCurve::Create();
            TzCurveKey key;
            key.flags = TzKeyFlags::Linear;
            // Channel c has keys at c and c + 1000, so the ranges are staggered and each further
            // channel moves the end of the whole range. With 1,000 channels the range runs from 0
            // to 1999, and the last channel decides its end.
            curve->KeyAdd(KrzTimeValue(c), key);
            curve->KeyAdd(KrzTimeValue(c + 1000), key);
            channel->SetCurve(curve, false);
            node->AddChannel(channel);
        }
        KrzTimeValue first, last;
        const double start = krzbench::ThreadSeconds();
        for (int round = 0; round < 20; ++round) {
            node->GetKeyRange(&first, &last);
            benchmark::DoNotOptimize(first);
        }
        const double seconds = krzbench::ThreadSeconds() - start;
        TzCurveNode::Destroy(node);
        return seconds;
    };
    const krzbench::FastestRuns fastest = krzbench::RunAtNAndTenN(state, run, static_cast<int>(state.range(0)));
    state.counters["n_ms"] = fastest.atN * 1e3;
    state.counters["ten_n_ms"] = fastest.atTenN * 1e3;
    state.counters["growth"] = fastest.Ratio();
    state.counters["reference_growth"] = 12.0;
    TzKeyPoolTearDown();
}

void BM_TranslationCurveNodesBesidePlainObjects(benchmark::State& state)
{
    // Looked up by name first, as the readers do.
    static const char* const kAxisNames[3] = {"X", "Y", "Z"};
    const int count = static_cast<int>(state.range(0));
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    std::vector<KrzNode*> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(KrzNode::Create(scene, "node"));
    // Node i owns slots 4i to 4i + 3: the curve node first, then its X, Y and Z curves. For node 2
    // these are slots 8 to 11.
    std::vector<KrzObject*> made(static_cast<std::size_t>(count) * 4);
    // Curves first, then the curve node, newest node first: as a read's objects go.
    auto destroy = [&] {
        for (std::size_t i = made.size(); i-- > 0;)
            if (made[i]) made[i]->Destroy();
    };
    auto animated = [&] {
        const double start = krzbench::ThreadSeconds();
        for (int i = 0; i < count; ++i) {
            KrzAnimCurveNode* curveNode = nodes[static_cast<std::size_t>(i)]->LclTranslation.GetCurveNode(layer, true);
            made[static_cast<std::size_t>(i) * 4] = curveNode;
            for (int c = 0; c < 3; ++c) {
                const int index = curveNode->GetChannelIndex(kAxisNames[c]);
                KrzAnimCurve* curve = curveNode->GetCurve(index, 0);
                // Only a curve made here is recorded. If the channel already had one, the slot is
                // set to null and destroy skips it, which also clears the stale pointer of the
                // previous run.
                made[static_cast<std::size_t>(i) * 4 + 1 + c] = curve ? nullptr : curveNode->CreateCurve(index);
            }
        }
        destroy();
        return krzbench::ThreadSeconds() - start;
    };
    auto plain = [&] {
        const double start = krzbench::ThreadSeconds();
        // Fills the same number of slots and empties them through the same destroy, so the two
        // sides differ in the kind of object and the lookups, not in the object count.
        for (KrzObject*& object : made) object = KrzObject::Create(scene, "");
        destroy();
        return krzbench::ThreadSeconds() - start;
    };
    // One unrecorded run of each keeps first-time costs out of the figures.
    animated();
    plain();
    double animatedSeconds = 0.0, plainSeconds = 0.0;
    // The side that goes first changes with each iteration, so neither always runs in the state
    // the other left behind.
    bool animatedFirst = true;
    for (auto _ : state) {
        if (animatedFirst) KeepFastest(animatedSeconds, animated());
        KeepFastest(plainSeconds, plain());
        if (!animatedFirst) KeepFastest(animatedSeconds, animated());
        animatedFirst = !animatedFirst;
    }
    // Dividing by the node count makes both figures the cost for one node: a curve node with three
    // curves on one side, four plain objects on the other.
    state.counters["curve_node_us"] = animatedSeconds * 1e6 / count;
    state.counters["four_plain_objects_us"] = plainSeconds * 1e6 / count;
    state.counters["ratio"] = plainSeconds > 0.0 ? animatedSeconds / plainSeconds : 0.0;
    manager->Destroy();
}

} // namespace

// The figures to read are the counters: the time the library itself reports for an iteration
// covers both sides together.
BENCHMARK(BM_TreeBesideNineCurves)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ThreeLayerChainBeside27Curves)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_RepeatedCandidateBesideAFreshOne)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_CurveNodeBesideThreeCurves)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
// Each argument is the smaller size n, so the second row goes up to 100,000 channels.
BENCHMARK(BM_KeyRangeOverNAndTenNChannels)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_TranslationCurveNodesBesidePlainObjects)->Arg(krzbench::Size(2000, 100))->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
