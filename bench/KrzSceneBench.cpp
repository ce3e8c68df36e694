// A scene of N nodes under random parents: built, its member lists walked, cloned, cleared,
// destroyed, and torn down whole (DestroyAll), at N = 10,000 and 100,000, beside N free nodes
// made and destroyed in the same run as the reference. Each phase prints its time at both sizes
// and their ratio (processor time, the fastest of three runs); linear work gives about 10, the
// figure to beat is 12.
#include "objects/KrzManager.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

using namespace krzsdk;

namespace {

constexpr int kSmall = 10000;
constexpr int kLarge = 100000;

// Processor time of this thread: the machine is shared, and waiting must not count as work.
double Now()
{
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) * 1e-9;
}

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
    const double start = Now();
    phase(manager, scene);
    const double seconds = Now() - start;
    manager->Destroy();
    return seconds;
}

// Every run starts from a heap that holds no free memory, as the first of a process does:
// otherwise the small run reuses pages the large one freed while the large run (whose memory the C
// library gives back) pays a page fault per 4 KiB, and the ratio measures that instead of the work.
//
// glibc also raises its trim and mapping thresholds each time the process frees a large mapped
// block, so whether a run hands freed memory back to the system inside its timed part would depend
// on the rows run before it (a 5k run keeping its 3 MB, a 50k run giving its 32 MB back). Both are
// pinned at glibc's documented starting values, so every run behaves as in a fresh process.
void StartFromTrimmedHeap()
{
#if defined(__GLIBC__)
    static const bool pinned =
        mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 0 && mallopt(M_TRIM_THRESHOLD, 128 * 1024) != 0;
    (void)pinned;
    malloc_trim(0);
#endif
}

void Report(benchmark::State& state, const std::function<double(int)>& run)
{
    // The fastest of the runs at each size: another process can only slow a run down, so the
    // minimum is the figure least disturbed by the machine.
    double small = 0.0;
    double large = 0.0;
    for (auto _ : state) {
        StartFromTrimmedHeap();
        const double one = run(kSmall);
        StartFromTrimmedHeap();
        const double ten = run(kLarge);
        small = small == 0.0 ? one : std::min(small, one);
        large = large == 0.0 ? ten : std::min(large, ten);
    }
    state.counters["10k_ms"] = small * 1e3;
    state.counters["100k_ms"] = large * 1e3;
    state.counters["ratio"] = small > 0.0 ? large / small : 0.0;
    state.counters["target_ratio"] = 12.0;
}

void BM_FreeNodesReference(benchmark::State& state)
{
    Report(state, [](int count) {
        KrzManager* manager = KrzManager::Create();
        const double start = Now();
        std::vector<KrzNode*> nodes;
        nodes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) nodes.push_back(KrzNode::Create(manager, "node"));
        for (KrzNode* node : nodes) node->Destroy();
        const double seconds = Now() - start;
        manager->Destroy();
        return seconds;
    });
}

void BM_Build(benchmark::State& state)
{
    Report(state, [](int count) {
        KrzManager* manager = KrzManager::Create();
        const double start = Now();
        BuildScene(manager, count);
        const double seconds = Now() - start;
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

void BM_Clear(benchmark::State& state)
{
    Report(state, [](int count) { return TimeOnScene(count, [](KrzManager*, KrzScene* scene) { scene->Clear(); }); });
}

void BM_Destroy(benchmark::State& state)
{
    Report(state, [](int count) { return TimeOnScene(count, [](KrzManager*, KrzScene* scene) { scene->Destroy(); }); });
}

void BM_DestroyAll(benchmark::State& state)
{
    Report(state, [](int count) { return TimeOnScene(count, [](KrzManager*, KrzScene* scene) { scene->DestroyAll(); }); });
}

} // namespace

BENCHMARK(BM_FreeNodesReference)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkLists)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clone)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clear)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Destroy)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyAll)->Iterations(3)->Unit(benchmark::kMillisecond);
