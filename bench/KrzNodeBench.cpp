// Nodes: making and destroying 100,000 nodes beside a plain class that declares the node's 71
// property names the plain way (find or create each by name, default written for the template,
// no fields or operations of its own), time and bytes
// per object with their ratio (reference: 1.5); and GetChild(i) over every child of a node with
// 100 and 10,000 children beside indexing a std::vector, nanoseconds per child (the growth from
// 100 to 10,000 children should stay within twice the vector's).
#include "KrzBenchRuns.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/scene/KrzNode.h"

#include "KrzBenchMakeAndDestroy.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace krzbench {

using namespace krzsdk;

// The node's property names, filled from a node before the plain class is first made.
KrzString gNames[71];

class PlainWidget final : public KrzObject {
    KRZ_OBJECT_CLASS(PlainWidget, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override
    {
        for (int i = 0; i < 71; ++i) {
            bool existed = false;
            mProperties[i] = KrzProperty::Create(this, KrzGetBuiltInDataType(KrzBuiltInDataType::Number),
                                                 gNames[i].Text(), "", true, &existed);
            if (buildingTemplate || !existed) mProperties[i].SetDouble(i);
            mProperties[i].ModifyFlag(0x1, true);
        }
    }

    KrzProperty mProperties[71];
};

KRZ_IMPLEMENT_OBJECT_CLASS(PlainWidget)

} // namespace krzbench

namespace {

using namespace krzsdk;
using krzbench::CountingHooks;
using krzbench::PlainWidget;

constexpr int kObjects = 100000;

void BM_NodesBesideAPlainClass(benchmark::State& state)
{
    CountingHooks hooks;
    KrzManager* manager = KrzManager::Create();
    PlainWidget::ClassId =
        manager->RegisterRuntimeClass("PlainWidget", KrzObject::ClassId, &PlainWidget::Allocate, nullptr, nullptr);
    // Keepers hold both class templates for the whole run.
    KrzNode* keeper = KrzNode::Create(manager, "keeper");
    int index = 0;
    for (KrzProperty p = keeper->GetFirstProperty(); p.IsValid() && index < 71; p = keeper->GetNextProperty(p)) {
        krzbench::gNames[index++] = p.GetNameText();
    }
    benchmark::DoNotOptimize(PlainWidget::Create(manager, "keeper"));
    auto makeNode = [&] { return static_cast<KrzObject*>(KrzNode::Create(manager, "n")); };
    auto makePlain = [&] { return static_cast<KrzObject*>(PlainWidget::Create(manager, "p")); };
    const krzbench::PairTimes times = krzbench::MakeAndDestroyInTurns(state, kObjects, makeNode, makePlain);
    const double nodeSeconds = times.subjectSeconds, plainSeconds = times.plainSeconds;
    const double nodeBytes = times.subjectBytes, plainBytes = times.plainBytes;
    const double made = static_cast<double>(kObjects) * static_cast<double>(state.iterations());
    state.counters["node_ns"] = nodeSeconds * 1e9 / made;
    state.counters["plain_ns"] = plainSeconds * 1e9 / made;
    state.counters["time_ratio"] = nodeSeconds / plainSeconds;
    state.counters["node_bytes"] = nodeBytes;
    state.counters["plain_bytes"] = plainBytes;
    state.counters["bytes_ratio"] = nodeBytes / plainBytes;
    state.counters["reference_ratio"] = 1.5;
    manager->Destroy();
    for (KrzString& name : krzbench::gNames) name = KrzString();
}
BENCHMARK(BM_NodesBesideAPlainClass)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(4));

double NodeChildNanoseconds(KrzManager* manager, int count, int rounds)
{
    KrzNode* parent = KrzNode::Create(manager, "parent");
    for (int i = 0; i < count; ++i) parent->AddChild(KrzNode::Create(manager, "c"));
    benchmark::DoNotOptimize(parent->GetChild(0));  // the cached view is built outside the timing
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(parent->GetChild(i));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds * 1e9 / (static_cast<double>(count) * rounds);
}

double VectorChildNanoseconds(int count, int rounds)
{
    std::vector<void*> children(static_cast<std::size_t>(count), &children);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) {
            void* child = children[static_cast<std::size_t>(i)];
            benchmark::DoNotOptimize(child);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds * 1e9 / (static_cast<double>(count) * rounds);
}

void BM_GetChildBesideAVector(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    double small = 0.0, large = 0.0, vectorSmall = 0.0, vectorLarge = 0.0;
    for (auto _ : state) {
        small = NodeChildNanoseconds(manager, 100, 2000);
        large = NodeChildNanoseconds(manager, 10000, 20);
        vectorSmall = VectorChildNanoseconds(100, 2000);
        vectorLarge = VectorChildNanoseconds(10000, 20);
    }
    state.counters["node_ns_100"] = small;
    state.counters["node_ns_10000"] = large;
    state.counters["node_growth"] = large / small;
    state.counters["vector_ns_100"] = vectorSmall;
    state.counters["vector_ns_10000"] = vectorLarge;
    state.counters["vector_growth"] = vectorLarge / vectorSmall;
    state.counters["reference_growth_factor"] = 2.0;
    manager->Destroy();
}
BENCHMARK(BM_GetChildBesideAVector)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
