// Object-model operations at n and 10n in one run, in the orders that hurt: a scene destroyed with
// its nodes, the manager's teardown, objects destroyed oldest first, a class unregistered with its
// instances, sources disconnected in creation order, first evaluations in random order, an object
// copied with its properties, a catalogue's entries read by index, the descendants of many small
// subtrees, an object's destinations of a class counted, properties found or created by distinct
// names after creation, a deep chain of nodes built and searched, first node evaluations in random
// order, content unloaded into the file channel in creation and in random order, the nodes of one
// bind pose destroyed one by one newest first and oldest first. Each benchmark
// prints the time at n, at 10n and their ratio (processor time, the fastest of three runs); linear
// work gives a ratio near 10.
#include "KrzBenchRuns.h"
#include "foundation/KrzIOChannel.h"
#include "foundation/KrzLocalization.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyEvaluator.h"
#include "objects/KrzPropertyTable.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

struct Clock {
    using time_point = double;
    static double now() { return krzbench::ThreadSeconds(); }
};

// `run(count)` returns the seconds of the part it times.
void Ratio(benchmark::State& state, const std::function<double(int)>& run)
{
    const krzbench::FastestRuns fastest = krzbench::RunAtNAndTenN(state, run, static_cast<int>(state.range(0)));
    state.counters["n_ms"] = fastest.atN * 1e3;
    state.counters["10n_ms"] = fastest.atTenN * 1e3;
    state.counters["ratio"] = fastest.Ratio();
}

double Seconds(double start) { return Clock::now() - start; }

KrzScene* MakeScene(KrzManager* manager, int nodes)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (int i = 0; i < nodes; ++i) KrzNode::Create(scene, "node");
    return scene;
}

void BM_DestroyScene(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        KrzScene* scene = MakeScene(manager, n);
        const auto start = Clock::now();
        scene->Destroy();
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

void BM_DestroyNonSystemObjects(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        MakeScene(manager, n);
        const auto start = Clock::now();
        manager->DestroyNonSystemObjects();
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

void BM_ManagerTeardown(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        MakeScene(manager, n);
        const auto start = Clock::now();
        manager->Destroy();
        return Seconds(start);
    });
}

void BM_DestroyOldestFirst(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        std::vector<KrzObject*> objects;
        for (int i = 0; i < n; ++i) objects.push_back(KrzObject::Create(manager, "object"));
        const auto start = Clock::now();
        for (KrzObject* object : objects) object->Destroy();
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

void BM_UnregisterClass(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        const KrzClassInfo classId =
            manager->RegisterRuntimeClass("ScaleNode", KrzNode::ClassId, &KrzNode::Allocate, nullptr, nullptr);
        for (int i = 0; i < n; ++i) manager->CreateObject(classId, "instance");
        const auto start = Clock::now();
        manager->UnregisterClass(classId);
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

void BM_DisconnectInCreationOrder(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        KrzObject* destination = KrzObject::Create(manager, "destination");
        std::vector<KrzObject*> sources;
        for (int i = 0; i < n; ++i) {
            sources.push_back(KrzObject::Create(manager, "source"));
            destination->GetRootProperty().ConnectSourceObject(sources.back());
        }
        const auto start = Clock::now();
        for (KrzObject* source : sources) destination->GetRootProperty().DisconnectSourceObject(source);
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

// One number property on each of n objects, evaluated once each in a shuffled order.
void BM_FirstEvaluationInRandomOrder(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        const KrzDataType number = KrzManager::GetDataTypeFromName("Number");
        std::vector<KrzProperty> properties;
        for (int i = 0; i < n; ++i) {
            properties.push_back(KrzProperty::Create(KrzObject::Create(manager, "object"), number, "Value"));
        }
        std::shuffle(properties.begin(), properties.end(), std::mt19937(7));
        KrzPropertyEvaluator* evaluator = manager->GetDefaultPropertyEvaluator();
        const KrzTimeValue time(0);
        const auto start = Clock::now();
        for (const KrzProperty& property : properties)
            benchmark::DoNotOptimize(evaluator->GetPropertyValue(property, time, false));
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

// An object with p number properties copied onto a fresh one (each copied property is first
// looked for by name in the target).
void BM_CopyObjectWithProperties(benchmark::State& state)
{
    Ratio(state, [](int p) {
        KrzManager* manager = KrzManager::Create();
        const KrzDataType number = KrzManager::GetDataTypeFromName("Number");
        KrzObject* source = KrzObject::Create(manager, "source");
        KrzPropertyRef table = source->GetRootProperty().GetHandle();
        table.BeginNameIndex();  // the set-up is not what is measured
        char name[16];
        for (int i = 0; i < p; ++i) {
            std::snprintf(name, sizeof name, "P%d", i);
            KrzProperty::Create(source, number, name);
        }
        table.EndNameIndex();
        KrzObject* target = KrzObject::Create(manager, "target");
        const auto start = Clock::now();
        target->Copy(*source);
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

// Every entry of a catalogue of n entries read by index (each used to walk from the first).
void BM_LocalizationEntriesByIndex(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzLocalization* catalogue = KrzLocalization::Create("fr");
        char id[16];
        for (int key = 0; key < n; ++key) {
            std::snprintf(id, sizeof id, "id%08d", key);
            catalogue->AddEntry(id, nullptr, "text");
        }
        KrzString text;
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) catalogue->GetEntry(i, &text, nullptr, nullptr);
        const double seconds = Seconds(start);
        KrzLocalization::Destroy(catalogue);
        return seconds;
    });
}

// n groups, then one child for each: the descendants of every group walked in turn (each walk's
// end used to scan the rest of the table).
void BM_DescendantsOfEachGroup(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzPropertyRef root = KrzPropertyTable::CreateEmpty();
        KrzPropertyTable* table = root.GetTable();
        std::vector<std::int32_t> groups;
        char name[16];
        for (int i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "G%d", i);
            groups.push_back(table->CreateProperty(0, name, KrzTypeCode::None));
        }
        for (std::int32_t group : groups) table->CreateProperty(group, "C", KrzTypeCode::Number);
        std::int64_t found = 0;
        const auto start = Clock::now();
        for (std::int32_t group : groups) {
            for (std::int32_t id = table->GetNextDescendant(group); id != -1;
                 id = table->GetNextDescendantAfter(group, id)) {
                ++found;
            }
        }
        const double seconds = Seconds(start);
        benchmark::DoNotOptimize(found);
        root.Destroy();
        return seconds;
    });
}

// The clone engine's count of an object's destinations of a class, over n of them (it used to
// ask for each index in turn, reading the list again each time).
void BM_CountDestinationsOfClass(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        KrzObject* object = KrzObject::Create(manager, "object");
        for (int i = 0; i < n; ++i)
            object->GetRootProperty().ConnectDestinationObject(KrzBlendShapeChannel::Create(manager, "channel"));
        int counted = 0;
        const auto start = Clock::now();
        for (int round = 0; round < 10; ++round) counted += KrzCountDestinationBlendShapeChannels(object);
        const double seconds = Seconds(start);
        benchmark::DoNotOptimize(counted);
        manager->Destroy();
        return seconds;
    });
}

// p number properties found-or-created by distinct names on one object after its creation: each
// is looked for by name first.
void BM_FindOrCreatePropertiesByName(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        const KrzDataType number = KrzManager::GetDataTypeFromName("Number");
        KrzObject* object = KrzObject::Create(manager, "object");
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) names.push_back("Value" + std::to_string(i));
        const auto start = Clock::now();
        for (int round = 0; round < 2; ++round) {  // the second round finds every one
            for (const std::string& name : names) benchmark::DoNotOptimize(KrzProperty::Create(object, number, name.c_str()));
        }
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

// A chain of n nodes built by adding each node under the one before, then searched from its top
// for a name no node has.
void BM_DeepChainAddAndFindChild(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        std::vector<KrzNode*> nodes;
        for (int i = 0; i < n; ++i) nodes.push_back(KrzNode::Create(manager, "node"));
        const auto start = Clock::now();
        for (int i = 1; i < n; ++i) nodes[static_cast<std::size_t>(i) - 1]->AddChild(nodes[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(nodes.front()->FindChild("absent", true));
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

// n nodes outside any scene, each asked once for its global transform in a shuffled order (each
// new node state used to be inserted into an array sorted by address).
void BM_FirstNodeEvaluationInRandomOrder(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        std::vector<KrzNode*> nodes;
        for (int i = 0; i < n; ++i) nodes.push_back(KrzNode::Create(manager, "node"));
        std::shuffle(nodes.begin(), nodes.end(), std::mt19937(11));
        const KrzTimeValue time(0);
        const auto start = Clock::now();
        for (KrzNode* node : nodes) benchmark::DoNotOptimize(&node->EvaluateGlobalTransform(time));
        const double seconds = Seconds(start);
        manager->Destroy();
        return seconds;
    });
}

// Content of eight bytes, always loaded.
class SmallContent final : public KrzContentHolder {
public:
    bool IsContentLoaded() const override { return true; }
    bool WriteContent(KrzStream* stream) override { return stream->Write(&mBytes, sizeof mBytes) == sizeof mBytes; }
    bool ReadContent(KrzStream* stream) override { return stream->Read(&mBytes, sizeof mBytes) == sizeof mBytes; }

private:
    std::uint64_t mBytes = 0x0123456789abcdefull;
};

// n objects unloaded once each into a fresh file channel, by increasing address or shuffled (each
// new record used to be inserted into the channel's sorted map with a move of all above it).
void ChannelUnloads(benchmark::State& state, bool shuffled)
{
    Ratio(state, [shuffled](int n) {
        std::vector<SmallContent> contents(static_cast<std::size_t>(n));
        std::vector<SmallContent*> order;
        for (SmallContent& content : contents) order.push_back(&content);
        if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(13));
        KrzFileChannel channel;
        channel.Reset();
        const auto start = Clock::now();
        for (SmallContent* content : order) benchmark::DoNotOptimize(channel.UnloadContent(content));
        const double seconds = Seconds(start);
        return seconds;
    });
}

// Every node leaves the pose as it goes: a look-up and a removal that moves no other entry. The
// same nodes destroyed without a pose are the reference (their own cost grows with the heap).
void PoseNodesDestroyed(benchmark::State& state, bool newestFirst)
{
    const auto run = [newestFirst, &state](int n, bool inPose) {
        KrzManager* manager = KrzManager::Create();
        KrzPose* pose = inPose ? KrzPose::Create(manager, "bind") : nullptr;
        std::vector<KrzNode*> nodes;
        for (int i = 0; i < n; ++i) {
            nodes.push_back(KrzNode::Create(manager, "node"));
            if (pose) pose->Add(nodes.back(), KrzMatrix());
        }
        if (newestFirst) std::reverse(nodes.begin(), nodes.end());
        const auto start = Clock::now();
        for (KrzNode* node : nodes) node->Destroy();
        const double seconds = Seconds(start);
        if (pose && pose->GetCount() != 0) state.SkipWithError("entries left in the pose");
        manager->Destroy();
        return seconds;
    };
    const int n = static_cast<int>(state.range(0));
    const krzbench::FastestRuns posed = krzbench::RunAtNAndTenN(state, [&run](int count) { return run(count, true); }, n);
    // The reference runs outside the timed loop, once per size.
    krzbench::StartFromTrimmedHeap();
    const double plainN = run(n, false);
    krzbench::StartFromTrimmedHeap();
    const double plainTenN = run(10 * n, false);
    state.counters["n_ms"] = posed.atN * 1e3;
    state.counters["10n_ms"] = posed.atTenN * 1e3;
    state.counters["ratio"] = posed.Ratio();
    state.counters["no_pose_ratio"] = plainN > 0.0 ? plainTenN / plainN : 0.0;
}

void BM_PoseNodesDestroyedNewestFirst(benchmark::State& state) { PoseNodesDestroyed(state, true); }
void BM_PoseNodesDestroyedOldestFirst(benchmark::State& state) { PoseNodesDestroyed(state, false); }

void BM_ChannelUnloadInCreationOrder(benchmark::State& state) { ChannelUnloads(state, false); }
void BM_ChannelUnloadInRandomOrder(benchmark::State& state) { ChannelUnloads(state, true); }

} // namespace

BENCHMARK(BM_DestroyScene)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_DestroyNonSystemObjects)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ManagerTeardown)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_DestroyOldestFirst)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_UnregisterClass)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_DisconnectInCreationOrder)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_FirstEvaluationInRandomOrder)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_CopyObjectWithProperties)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_LocalizationEntriesByIndex)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_DescendantsOfEachGroup)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_CountDestinationsOfClass)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_FindOrCreatePropertiesByName)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_DeepChainAddAndFindChild)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_FirstNodeEvaluationInRandomOrder)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ChannelUnloadInCreationOrder)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ChannelUnloadInRandomOrder)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_PoseNodesDestroyedNewestFirst)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_PoseNodesDestroyedOldestFirst)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
