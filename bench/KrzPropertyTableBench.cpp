// Property tables at object scale: 100,000 tables instanced from one template of 70 properties,
// 5 values set on each, all 70 read back. Reports time per table and the bytes an instance costs
// (counted through the allocation hooks) beside the template's own bytes; the reference is the
// same work on a plain per-object copy of 70 doubles in a std::vector.
// Also: single writes of a double, a vector, a bool and an enum through the properties of a camera
// in a scene (nobody listening, nothing connected), beside the same four values stored in a struct.
#include "KrzBenchRuns.h"
#include "foundation/KrzNamePool.h"
#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "objects/KrzPropertyTable.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

constexpr int kTables = 100000;
constexpr int kProperties = 70;
constexpr int kChanged = 5;

// Counting hooks: each block carries its size in a 16-byte prefix.
std::int64_t gLiveBytes = 0;

// Returns the address 16 bytes into the block, so the caller never sees the stored size. The
// counter grows by the requested size alone, leaving out the prefix and the C library's own
// overhead.
void* CountingMalloc(std::size_t size)
{
    auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
    if (!block) return nullptr;
    block[0] = size;
    gLiveBytes += static_cast<std::int64_t>(size);
    return reinterpret_cast<char*>(block) + 16;
}
void* CountingCalloc(std::size_t count, std::size_t size)
{
    void* memory = CountingMalloc(count * size);
    if (memory) std::memset(memory, 0, count * size);
    return memory;
}
// Steps back 16 bytes to the prefix to learn how much to subtract, so it may only be given
// pointers handed out by these hooks.
void CountingFree(void* pointer)
{
    if (!pointer) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - 16);
    gLiveBytes -= static_cast<std::int64_t>(block[0]);
    std::free(block);
}
void* CountingRealloc(void* pointer, std::size_t size)
{
    if (!pointer) return CountingMalloc(size);
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - 16);
    // Read before the realloc, which may move the block and leave the old prefix unreadable.
    const std::size_t old = block[0];
    auto* grown = static_cast<std::size_t*>(std::realloc(block, size + 16));
    // On failure realloc leaves the old block allocated, so its prefix and the byte count stay as
    // they were.
    if (!grown) return nullptr;
    grown[0] = size;
    gLiveBytes += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old);
    return reinterpret_cast<char*>(grown) + 16;
}

// Installs the four hooks together for the lifetime of a scope, because a block allocated by one
// of them must also be resized and freed by this set.
struct CountingHooks {
    CountingHooks()
    {
        KrzSetMallocHook(CountingMalloc);
        KrzSetCallocHook(CountingCalloc);
        KrzSetReallocHook(CountingRealloc);
        KrzSetFreeHook(CountingFree);
    }
    ~CountingHooks()
    {
        KrzSetMallocHook(nullptr);
        KrzSetCallocHook(nullptr);
        KrzSetReallocHook(nullptr);
        KrzSetFreeHook(nullptr);
    }
};

void BM_InstancedTables(benchmark::State& state)
{
    // Declared first so that it is destroyed last: the property references below go out of scope
    // while the counting hooks are still installed.
    CountingHooks hooks;
    KrzNamePool::Create();
    // Taken after the name pool exists, so creating the pool does not count towards the template's
    // bytes.
    const std::int64_t before = gLiveBytes;
    KrzPropertyRef templateRoot = KrzPropertyTable::CreateNamed("KrzBenchClass", KrzTypeCode::None);
    KrzPropertyTable* templ = templateRoot.GetTable();
    std::vector<std::int32_t> ids;
    for (int i = 0; i < kProperties; ++i) {
        const std::string name = "Property" + std::to_string(i);
        const std::int32_t id = templ->CreateProperty(0, name.c_str(), KrzTypeCode::Number);
        const double value = i * 0.5;
        templ->SetValue(id, &value, KrzTypeCode::Number, false);
        templ->SetFlag(id, 0x1 | 0x2, true, false);
        ids.push_back(id);
    }
    const std::int64_t templateBytes = gLiveBytes - before;

    // Sized before the loop, so the array of references is not part of the bytes counted per
    // instance.
    std::vector<KrzPropertyRef> instances(kTables);
    std::int64_t instanceBytes = 0;
    double checksum = 0.0;
    for (auto _ : state) {
        const std::int64_t start = gLiveBytes;
        for (int t = 0; t < kTables; ++t) {
            instances[t] = KrzPropertyTable::CreateInstance(templateRoot);
            KrzPropertyTable* table = instances[t].GetTable();
            for (int c = 0; c < kChanged; ++c) {
                const double value = t + c;
                // The steps of 13 pick five different properties for each table, and t shifts the
                // choice from table to table. For t = 69 the indices are 69, 12, 25, 38 and 51,
                // set to 69 through 73.
                table->SetValue(ids[(t + c * 13) % kProperties], &value, KrzTypeCode::Number, true);
            }
            for (const std::int32_t id : ids) {
                double value = 0.0;
                table->GetValue(id, &value, KrzTypeCode::Number);
                checksum += value;
            }
        }
        // Measured while all the instances are still alive, as an average rounded down to whole
        // bytes. The last iteration's figure is the one reported.
        instanceBytes = (gLiveBytes - start) / kTables;
        for (KrzPropertyRef& instance : instances) instance.Destroy();
    }
    benchmark::DoNotOptimize(checksum);
    // The teardown runs in reverse order of creation: instances in the loop, then their template,
    // then the name pool.
    templateRoot.Destroy();
    KrzNamePool::Destroy();
    // A rate divides the count by the elapsed time and the invert flag turns that over, giving
    // seconds per table. Three iterations taking 0.6 s in total give 0.6 / 300,000 = 2e-6.
    // Destroying the instances is part of the time.
    state.counters["ns_per_table"] = benchmark::Counter(
        static_cast<double>(kTables) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_instance"] = static_cast<double>(instanceBytes);
    state.counters["template_bytes"] = static_cast<double>(templateBytes);
}
BENCHMARK(BM_InstancedTables)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));

// Reference: every object holds a full copy of the 70 values.
void BM_ReferenceVectorCopies(benchmark::State& state)
{
    std::vector<double> templateValues(kProperties);
    for (int i = 0; i < kProperties; ++i) templateValues[i] = i * 0.5;
    std::vector<std::vector<double>> objects(kTables);
    double checksum = 0.0;
    for (auto _ : state) {
        for (int t = 0; t < kTables; ++t) {
            objects[t] = templateValues;
            for (int c = 0; c < kChanged; ++c) objects[t][(t + c * 13) % kProperties] = t + c;
            for (const double value : objects[t]) checksum += value;
        }
        // Swapping with an empty temporary releases the storage, which clear() would keep. Every
        // iteration therefore pays for allocating its copies again, as the instanced tables do.
        for (auto& object : objects) std::vector<double>().swap(object);
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["ns_per_table"] = benchmark::Counter(
        static_cast<double>(kTables) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The values alone, 70 * 8 = 560 bytes with 8-byte doubles, without the vector object or
    // allocator overhead.
    state.counters["bytes_per_instance"] = static_cast<double>(kProperties * sizeof(double));
}
BENCHMARK(BM_ReferenceVectorCopies)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));

constexpr int kWrites = 1000000;  // of each type, every one a change

void BM_CameraPropertyWrites(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzCamera* camera = KrzCamera::Create(scene, "camera");
    bool ok = true;
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) {
            // Even passes write 45 and odd ones 40. As kWrites is even, an iteration ends on 40
            // and the next begins with 45, so the value changes across that boundary too.
            const double d = i & 1 ? 40.0 : 45.0;
            // Results are gathered with &= and looked at once after the loop, so one failed write
            // is enough to mark the run as an error.
            ok &= camera->FieldOfView.SetAs(d);
            ok &= camera->Position.SetAs(KrzVectorTemplate3<double>(d, 1.0, 2.0));
            ok &= camera->ShowGrid.SetAs((i & 1) != 0);
            ok &= camera->GateFit.SetEnum(i & 1);
        }
    }
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("a write failed");
    manager->Destroy();
    // The factor 4 counts one write per property, so the three-component position counts once.
    state.counters["ns_per_write"] = benchmark::Counter(
        4.0 * kWrites * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CameraPropertyWrites)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));

// Reference: the same four values stored in a plain struct.
void BM_ReferencePlainStores(benchmark::State& state)
{
    struct Values {
        double fieldOfView;
        double position[3];
        bool showGrid;
        std::int32_t gateFit;
    };
    Values values{};
    // The pointer itself is volatile, so each pass must load it again and the compiler cannot tie
    // the stores to the local struct.
    Values* volatile target = &values;
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) {
            const double d = i & 1 ? 40.0 : 45.0;
            Values* v = target;
            v->fieldOfView = d;
            v->position[0] = d;
            v->position[1] = 1.0;
            v->position[2] = 2.0;
            v->showGrid = (i & 1) != 0;
            v->gateFit = i & 1;
            // Makes the compiler treat memory as read here, so the stores of one pass cannot be
            // dropped because the next overwrites them.
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(values);
    // Uses the same count of four writes a pass as the camera benchmark, so the two figures
    // compare directly.
    state.counters["ns_per_write"] = benchmark::Counter(
        4.0 * kWrites * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferencePlainStores)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));

} // namespace
