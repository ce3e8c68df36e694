// Connections at scale: 100,000 source objects linked to one destination, and spread over 1,000
// destinations; typed queries by class; disconnect-all; removal of single links, latest first.
// Each figure is the time per link (per queried entry for the queries). The std::vector append of
// the same number of entries is the reference. One row removes, through a typed view, a quarter of
// the destinations of one object at n and 10n links (linear work gives a ratio of about 10); two
// more remove every destination of one object oldest first, destroyed or disconnected, and one
// takes a view's entries off its front.
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"
#include "foundation/KrzNamePool.h"
#include "objects/KrzClassInfo.h"
#include "objects/KrzConnectionFilter.h"
#include "objects/KrzConnectionPoint.h"
#include "objects/detail/KrzConnectionOwnerLink.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "objects/detail/KrzPropertyOwnerLink.h"
#include "objects/KrzPropertyTable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_set>
#include <vector>

using namespace krzsdk;

namespace {

constexpr int kSources = 100000;

// A minimal owner: a table, a class and a name; it agrees to every change.
struct BenchOwner {
    KrzPropertyRef root;
    KrzClassInfo classInfo;
};

struct Classes {
    KrzClassInfo object, node, mesh, scene;
};

const Classes& GetClasses()
{
    static const Classes classes = [] {
        Classes c;
        c.object = KrzClassInfo("KrzObject", KrzClassInfo(), nullptr, nullptr, nullptr);
        c.node = KrzClassInfo("KrzNode", c.object, nullptr, "Model", nullptr);
        c.mesh = KrzClassInfo("KrzMesh", c.node, nullptr, "Geometry", "Mesh");
        c.scene = KrzClassInfo("KrzScene", c.object, nullptr, "Scene", nullptr);
        return c;
    }();
    return classes;
}

BenchOwner* OwnerOf(const KrzObject* object) { return reinterpret_cast<BenchOwner*>(const_cast<KrzObject*>(object)); }
bool Agree(KrzObject*, KrzConnectNotification*) { return true; }
KrzClassInfo ClassOf(const KrzObject* object) { return OwnerOf(object)->classInfo; }
KrzClassInfo ObjectBase() { return GetClasses().object; }
bool Constructed(const KrzObject*) { return true; }
bool PropertyNotify(KrzObject*, int, const KrzProperty&) { return true; }
const char* NameOf(const KrzObject*) { return "owner"; }
KrzPropertyRef RootOf(KrzObject* object) { return OwnerOf(object)->root; }
KrzPropertyEvaluator* NoEvaluator(KrzObject*) { return nullptr; }

const KrzPropertyOwnerLink gPropertyLink{Constructed, PropertyNotify, NameOf, RootOf, NoEvaluator};
const KrzConnectionOwnerLink gConnectionLink{Agree, ClassOf, ObjectBase, nullptr, nullptr};

struct World {
    std::vector<std::unique_ptr<BenchOwner>> sources;
    std::vector<std::unique_ptr<BenchOwner>> destinations;

    World(int sourceCount, int destinationCount)
    {
        KrzNamePool::Create();
        KrzSetPropertyOwnerLink(&gPropertyLink);
        KrzSetConnectionOwnerLink(&gConnectionLink);
        const Classes& classes = GetClasses();
        for (int i = 0; i < sourceCount; ++i) sources.push_back(Make(i % 4 == 0 ? classes.mesh : classes.node));
        for (int i = 0; i < destinationCount; ++i) destinations.push_back(Make(classes.scene));
    }
    ~World()
    {
        for (auto& owner : sources) owner->root.Destroy();
        for (auto& owner : destinations) owner->root.Destroy();
        KrzQueryRegistry::Destroy();
    }
    static std::unique_ptr<BenchOwner> Make(const KrzClassInfo& classInfo)
    {
        auto owner = std::make_unique<BenchOwner>();
        owner->root = KrzPropertyTable::CreateEmpty();
        owner->root.GetTable()->SetOwner(reinterpret_cast<KrzObject*>(owner.get()));
        owner->classInfo = classInfo;
        return owner;
    }
    KrzProperty Destination(int sourceIndex) const
    {
        return KrzProperty(destinations[static_cast<std::size_t>(sourceIndex) % destinations.size()]->root);
    }
    KrzObject* Source(int index) const { return reinterpret_cast<KrzObject*>(sources[index].get()); }
    void ConnectAll() const
    {
        for (int i = 0; i < kSources; ++i) Destination(i).ConnectSourceObject(Source(i));
    }
};

void PerLink(benchmark::State& state, double links)
{
    state.counters["per_link"] =
        benchmark::Counter(links * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
}

void BM_Connect(benchmark::State& state)
{
    World world(kSources, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        world.ConnectAll();
        state.PauseTiming();
        for (auto& destination : world.destinations) KrzProperty(destination->root).DisconnectAllSources();
        state.ResumeTiming();
    }
    PerLink(state, kSources);
}

void BM_QueryByClass(benchmark::State& state)
{
    World world(kSources, static_cast<int>(state.range(0)));
    world.ConnectAll();
    const KrzClassInfo mesh = GetClasses().mesh;
    for (auto _ : state) {
        std::size_t found = 0;
        for (auto& owner : world.destinations) {
            const KrzProperty destination(owner->root);
            const KrzObjectFilter meshes = KrzObjectFilter::ObjectClass(mesh);
            const int count = destination.GetSourceObjectCount(meshes);
            for (int i = 0; i < count; ++i) found += destination.GetSourceObject(meshes, i) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    PerLink(state, kSources / 4.0);
}

void BM_DisconnectAll(benchmark::State& state)
{
    World world(kSources, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        world.ConnectAll();
        // A typed view on every destination, kept up to date by each removal.
        for (auto& owner : world.destinations) KrzProperty(owner->root).GetSourceObjectCountAny();
        state.ResumeTiming();
        for (auto& owner : world.destinations) KrzProperty(owner->root).DisconnectAllSources();
    }
    PerLink(state, kSources);
}

void BM_DisconnectLatestFirst(benchmark::State& state)
{
    World world(kSources, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        world.ConnectAll();
        state.ResumeTiming();
        for (int i = kSources - 1; i >= 0; --i) world.Destination(i).DisconnectSourceObject(world.Source(i));
    }
    PerLink(state, kSources);
}

// One object with `count` destinations, every fourth a mesh; the meshes are removed through the
// view of the mesh class, latest first (each removal leaves the other views' entries behind it).
void BM_DisconnectDestinationsThroughViewScale(benchmark::State& state)
{
    const KrzClassInfo mesh = GetClasses().mesh;
    krzbench::ReportAtNAndTenN(state, [&mesh](int count) {
        World world(count, 1);
        const KrzProperty root(world.destinations[0]->root);
        for (int i = 0; i < count; ++i) root.ConnectDestinationObject(world.Source(i));
        // A view of any object, as a read leaves it, is kept up to date by every removal too.
        root.GetDestinationObjectCountAny();
        const double start = krzbench::ThreadSeconds();
        root.DisconnectAllDestinationObjectsMatching(KrzObjectFilter::ObjectClass(mesh));
        const double seconds = krzbench::ThreadSeconds() - start;
        benchmark::DoNotOptimize(root.GetDestinationCount());
        // Latest first, so that the teardown does not shift the list for each owner.
        root.DisconnectAllDestinations();
        return seconds;
    }, krzbench::Size(10000, 1000));
}

// One object with `count` destinations, which leave it in the order they were linked: destroyed
// (a teardown walking the objects from first to last), or disconnected from the object.
void BM_DestinationsLeaveOldestFirstScale(benchmark::State& state)
{
    const bool destroy = state.range(0) != 0;
    krzbench::ReportAtNAndTenN(state, [destroy](int count) {
        World world(count, 1);
        const KrzProperty root(world.destinations[0]->root);
        for (int i = 0; i < count; ++i) root.ConnectDestinationObject(world.Source(i));
        // A view of any object, as a read leaves it, is kept up to date by every removal too.
        root.GetDestinationObjectCountAny();
        const double start = krzbench::ThreadSeconds();
        for (int i = 0; i < count; ++i) {
            if (destroy) world.sources[static_cast<std::size_t>(i)]->root.Destroy();
            else root.DisconnectDestinationObject(world.Source(i));
        }
        const double seconds = krzbench::ThreadSeconds() - start;
        benchmark::DoNotOptimize(root.GetDestinationCount());
        if (destroy) world.sources.clear();
        return seconds;
    }, krzbench::Size(10000, 1000));
}

// Bare points: one with `count` destinations and a view of every other one, whose entries are
// disconnected through the view from its front.
void BM_ViewDestinationsLeaveOldestFirstScale(benchmark::State& state)
{
    struct Accepted : KrzConnectionFilter {
        std::unordered_set<const KrzConnectionPoint*> points;
        bool Evaluate(const KrzConnectionPoint* point) const noexcept override { return points.count(point) != 0; }
    };
    krzbench::ReportAtNAndTenN(state, [](int count) {
        Accepted filter;
        std::vector<std::unique_ptr<KrzConnectionPoint>> points;
        auto hub = std::make_unique<KrzConnectionPoint>();
        for (int i = 0; i < count; ++i) {
            points.push_back(std::make_unique<KrzConnectionPoint>());
            if (i % 2 == 0) filter.points.insert(points.back().get());
            hub->ConnectDestination(points.back().get(), 0);
        }
        KrzConnectionPoint* view = hub->GetView(&filter);
        const double start = krzbench::ThreadSeconds();
        while (view->GetDestinationCount() > 0) view->DisconnectDestinationAt(0);
        const double seconds = krzbench::ThreadSeconds() - start;
        benchmark::DoNotOptimize(hub->GetDestinationCount());
        hub.reset();
        return seconds;
    }, krzbench::Size(10000, 1000));
}

void BM_ReferenceVectorAppend(benchmark::State& state)
{
    struct Entry {
        void* point;
        std::uint32_t type;
    };
    for (auto _ : state) {
        std::vector<Entry> sources;
        std::vector<Entry> destinations;
        for (int i = 0; i < kSources; ++i) {
            sources.push_back({&sources, 6});
            destinations.push_back({&destinations, 6});
        }
        benchmark::DoNotOptimize(sources.data());
        benchmark::DoNotOptimize(destinations.data());
    }
    PerLink(state, kSources);
}

} // namespace

BENCHMARK(BM_Connect)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_QueryByClass)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_DisconnectAll)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_DisconnectLatestFirst)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_DisconnectDestinationsThroughViewScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_DestinationsLeaveOldestFirstScale)->ArgName("destroy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ViewDestinationsLeaveOldestFirstScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ReferenceVectorAppend)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
