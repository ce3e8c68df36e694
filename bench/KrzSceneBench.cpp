// A scene of N nodes under random parents: built, its member lists walked, cloned, cleared,
// destroyed, and torn down whole (DestroyAll), at N = 10,000 and 100,000, beside N free nodes
// made and destroyed in the same run as the reference; the teardowns and the reference again at
// 100,000 and 1,000,000. Each phase prints its time at both sizes and their ratio (processor time,
// the fastest of the runs; the 1M rows only without KRZ_BENCH_MB); linear work gives about 10,
// the figure to beat is 12.
#include "KrzBenchRuns.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

using namespace krzsdk;

namespace {

constexpr int kSmall = 10000;
constexpr int kLarge = 100000;

using krzbench::ThreadSeconds;

KrzScene* BuildScene(KrzManager* manager, int count)
{
    std::mt19937 random(12345);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    std::vector<KrzNode*> nodes{scene->GetRootNode()};
    nodes.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        KrzNode* node = KrzNode::Create(scene, "node");
        nodes[std::uniform_int_distribution<std::size_t>(0, nodes.size() - 1)(random)]->AddChild(node);
        nodes.push_back(node);
    }
    return scene;
}

// Seconds spent in `phase` on a fresh scene of `count` nodes; `phase` consumes the scene.
using Phase = std::function<void(KrzManager*, KrzScene*)>;

double TimeOnScene(int count, const Phase& phase)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = BuildScene(manager, count);
    const double start = ThreadSeconds();
    phase(manager, scene);
    const double seconds = ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

// Times `run` at `small` and at ten times as many nodes; the counters are named after the sizes.
void ReportSizes(benchmark::State& state, const std::function<double(int)>& run, int small,
                 const char* smallName, const char* largeName)
{
    krzbench::ReportAtNAndTenN(state, run, small, smallName, largeName);
}

void Report(benchmark::State& state, const std::function<double(int)>& run)
{
    ReportSizes(state, run, kSmall, "10k_ms", "100k_ms");
}

// The teardowns again at 100k and 1M nodes: a scene of 10k nodes fits in the processor's caches
// and one of 100k does not, so the rows above also measure that step; here neither size fits.
void ReportBeyondCache(benchmark::State& state, const std::function<double(int)>& run)
{
    ReportSizes(state, run, kLarge, "100k_ms", "1M_ms");
}

// Free nodes made and destroyed: the reference work, with no scene.
double FreeNodes(int count)
{
    KrzManager* manager = KrzManager::Create();
    const double start = ThreadSeconds();
    std::vector<KrzNode*> nodes;
    nodes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) nodes.push_back(KrzNode::Create(manager, "node"));
    for (KrzNode* node : nodes) node->Destroy();
    const double seconds = ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

void BM_FreeNodesReference(benchmark::State& state) { Report(state, FreeNodes); }

void BM_Build(benchmark::State& state)
{
    Report(state, [](int count) {
        KrzManager* manager = KrzManager::Create();
        const double start = ThreadSeconds();
        BuildScene(manager, count);
        const double seconds = ThreadSeconds() - start;
        manager->Destroy();
        return seconds;
    });
}

void BM_WalkLists(benchmark::State& state)
{
    Report(state, [](int count) {
        return TimeOnScene(count, [](KrzManager*, KrzScene* scene) {
            int found = 0;
            const int nodes = scene->GetNodeCount();
            for (int i = 0; i < nodes; ++i) found += scene->GetNode(i) != nullptr;
            found += scene->GetMaterialCount() + scene->GetTextureCount() + scene->GetPoseCount();
            found += scene->GetGlobalSettings() != nullptr;
            benchmark::DoNotOptimize(found);
        });
    });
}

void BM_Clone(benchmark::State& state)
{
    Report(state, [](int count) {
        return TimeOnScene(count, [](KrzManager*, KrzScene* scene) {
            benchmark::DoNotOptimize(scene->Clone(0));
        });
    });
}

double ClearScene(int count)
{
    return TimeOnScene(count, [](KrzManager*, KrzScene* scene) { scene->Clear(); });
}

double DestroyScene(int count)
{
    return TimeOnScene(count, [](KrzManager*, KrzScene* scene) { scene->Destroy(); });
}

double DestroyAllOfScene(int count)
{
    return TimeOnScene(count, [](KrzManager*, KrzScene* scene) { scene->DestroyAll(); });
}

void BM_Clear(benchmark::State& state) { Report(state, ClearScene); }
void BM_Destroy(benchmark::State& state) { Report(state, DestroyScene); }
void BM_DestroyAll(benchmark::State& state) { Report(state, DestroyAllOfScene); }

void BM_FreeNodesReferenceBeyondCache(benchmark::State& state) { ReportBeyondCache(state, FreeNodes); }
void BM_ClearBeyondCache(benchmark::State& state) { ReportBeyondCache(state, ClearScene); }
void BM_DestroyBeyondCache(benchmark::State& state) { ReportBeyondCache(state, DestroyScene); }
void BM_DestroyAllBeyondCache(benchmark::State& state) { ReportBeyondCache(state, DestroyAllOfScene); }

} // namespace

BENCHMARK(BM_FreeNodesReference)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkLists)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clone)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clear)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Destroy)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyAll)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);

// The 1M-node rows need several GB and minutes: a run whose data size KRZ_BENCH_MB limits (as the
// test script's) leaves them out.
namespace {
const bool gBeyondCacheRows = [] {
    if (std::getenv("KRZ_BENCH_MB") != nullptr) return false;
    benchmark::RegisterBenchmark("BM_FreeNodesReferenceBeyondCache", BM_FreeNodesReferenceBeyondCache)
        ->Iterations(krzbench::Runs(2))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ClearBeyondCache", BM_ClearBeyondCache)
        ->Iterations(krzbench::Runs(2))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DestroyBeyondCache", BM_DestroyBeyondCache)
        ->Iterations(krzbench::Runs(2))->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DestroyAllBeyondCache", BM_DestroyAllBeyondCache)
        ->Iterations(krzbench::Runs(2))->Unit(benchmark::kMillisecond);
    return true;
}();
} // namespace
