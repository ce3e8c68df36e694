// Creating and destroying objects of a class with 70 declared properties in one manager: the time
// per object and the bytes per object, for growing object counts (the figures per object stay flat
// when neither creation nor the manager's teardown is quadratic). The reference is a plain
// malloc/free of blocks of the object's size.
// The scene look-up of the nodes of a scene (each a child of another node too), beside a virtual
// call that reads a member of each node, timed in the same run.
#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzPropertyTable.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

#include "KrzBenchCountingHooks.h"
#include "KrzBenchRuns.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace krzsdk;

using krzbench::CountingHooks;
using krzbench::gLiveBytes;

constexpr int kPropertyCount = 70;
KrzPropertyRef gNumberType;

} // namespace

namespace krzbench {

using namespace krzsdk;

class BenchWidget final : public KrzObject {
    KRZ_OBJECT_CLASS(BenchWidget, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override
    {
        if (!buildingTemplate) return;
        char name[16];
        for (int i = 0; i < kPropertyCount; ++i) {
            std::snprintf(name, sizeof name, "P%02d", i);
            KrzProperty::Create(this, gNumberType, name).SetDouble(i);
        }
    }
};

KRZ_IMPLEMENT_OBJECT_CLASS(BenchWidget)

} // namespace krzbench

namespace {

using krzbench::BenchWidget;

struct BenchManager {
    BenchManager()
    {
        manager = KrzManager::Create();
        BenchWidget::ClassId =
            manager->RegisterRuntimeClass("BenchWidget", KrzObject::ClassId, &BenchWidget::Allocate, nullptr, nullptr);
        gNumberType = KrzPropertyTable::CreateNamed("Number", KrzTypeCode::Number);
    }
    void Destroy()
    {
        manager->DestroyNonSystemObjects();
        gNumberType.Destroy();
        gNumberType = KrzPropertyRef();
        manager->Destroy();
    }
    KrzManager* manager;
};

// N objects created, then the manager destroyed with all of them.
void BM_CreateObjectsThenDestroyManager(benchmark::State& state)
{
    CountingHooks hooks;
    const int count = static_cast<int>(state.range(0));
    double bytesPerObject = 0.0;
    double createSeconds = 0.0;
    double teardownSeconds = 0.0;
    // A manager that lives for the whole run holds the class and keeps its template built.
    BenchManager base;
    benchmark::DoNotOptimize(BenchWidget::Create(base.manager, "keeper"));
    for (auto _ : state) {
        KrzManager* manager = KrzManager::Create();
        const std::int64_t before = gLiveBytes;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(BenchWidget::Create(manager, "w"));
        const auto created = std::chrono::steady_clock::now();
        bytesPerObject = static_cast<double>(gLiveBytes - before) / count;
        // The teardown of interest: the manager's own end with every object still registered.
        manager->Destroy();
        const auto ended = std::chrono::steady_clock::now();
        createSeconds += std::chrono::duration<double>(created - start).count();
        teardownSeconds += std::chrono::duration<double>(ended - created).count();
    }
    base.Destroy();
    const double objects = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["create_ns_per_object"] = createSeconds * 1e9 / objects;
    state.counters["teardown_ns_per_object"] = teardownSeconds * 1e9 / objects;
    state.counters["bytes_per_object"] = bytesPerObject;
    state.SetItemsProcessed(static_cast<std::int64_t>(objects));
}
BENCHMARK(BM_CreateObjectsThenDestroyManager)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// N objects created and destroyed one by one, newest first, in a manager that lives on.
void BM_CreateAndDestroyEachObject(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchManager bench;
    BenchWidget* keeper = BenchWidget::Create(bench.manager, "keeper");  // keeps the class template alive
    benchmark::DoNotOptimize(keeper);
    std::vector<BenchWidget*> objects(static_cast<std::size_t>(count));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) objects[static_cast<std::size_t>(i)] = BenchWidget::Create(bench.manager, "w");
        for (int i = count - 1; i >= 0; --i) objects[static_cast<std::size_t>(i)]->Destroy();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(count) * state.iterations());
    bench.Destroy();
}
BENCHMARK(BM_CreateAndDestroyEachObject)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reference: malloc and free of as many blocks of the object's size.
void BM_ReferenceMallocFree(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<void*> blocks(static_cast<std::size_t>(count));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) blocks[static_cast<std::size_t>(i)] = std::malloc(sizeof(BenchWidget));
        benchmark::DoNotOptimize(blocks.data());
        for (int i = 0; i < count; ++i) std::free(blocks[static_cast<std::size_t>(i)]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(count) * state.iterations());
}
BENCHMARK(BM_ReferenceMallocFree)->Arg(100000)->Unit(benchmark::kMillisecond);

// N GetScene() calls, one on each node of a scene, and as many GetClassInfo() calls (a virtual
// call returning a member) on the same nodes as the reference.
void BM_GetSceneOfSceneNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    std::vector<KrzObject*> nodes;
    KrzNode* parent = KrzNode::Create(scene, "parent");
    for (int i = 0; i < count; ++i) {
        KrzNode* node = KrzNode::Create(scene, "n");
        parent->AddChild(node);
        nodes.push_back(node);
    }
    double lookUpSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (KrzObject* node : nodes) benchmark::DoNotOptimize(node->GetScene());
        const auto middle = std::chrono::steady_clock::now();
        for (KrzObject* node : nodes) benchmark::DoNotOptimize(node->GetClassInfo());
        const auto end = std::chrono::steady_clock::now();
        lookUpSeconds += std::chrono::duration<double>(middle - start).count();
        referenceSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const bool right = nodes.empty() || nodes.front()->GetScene() == scene;
    manager->Destroy();
    if (!right) state.SkipWithError("GetScene did not find the scene");
    const double calls = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["getscene_ns_per_call"] = lookUpSeconds * 1e9 / calls;
    state.counters["reference_ns_per_call"] = referenceSeconds * 1e9 / calls;
    state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}
BENCHMARK(BM_GetSceneOfSceneNodes)->Arg(krzbench::Size(10000, 100))->Unit(benchmark::kMillisecond);

} // namespace
