// The type-erased ordered map against std::map in the same run, at n and 10n: the triangulator's
// vertex-index map (pointer -> int) filled, searched, and cleared and refilled (the refill reuses
// released nodes), and generic-array appends against std::vector::push_back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "scene/attributes/KrzCallbackMap.h"
#include "scene/attributes/KrzGenericArray.h"

namespace {

// Each benchmark of the type-erased containers has a standard library twin that does the same work
// on the same data, so their times can be compared line by line. The map benchmarks take their
// keys from this function: distinct multiples of 64, starting at 64, that serve as pointer values
// and are never dereferenced. The fixed seed gives both twins the same insertion order for a given
// count. The insert and append pairs build a new container in every iteration, so its destruction
// is timed too, while the refill and find pairs keep one map across iterations. Item counts are
// reported so that the two sizes can be compared per element.
std::vector<void*> ShuffledPointers(int count)
{
    std::vector<void*> keys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        keys[static_cast<std::size_t>(i)] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1) * 64);
    }
    std::mt19937 random(42);
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
}

void BM_KrzCallbackMapInsert(benchmark::State& state)
{
    const std::vector<void*> keys = ShuffledPointers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        krzsdk::KrzCallbackMap map(&krzsdk::KrzPointerToIntMapOps);
        std::int32_t index = 0;
        for (void* key : keys) {
            // The map has no static types, so key and value are both passed by address. The
            // pointed-to types must match the operations table given to the constructor.
            map.InsertUnique(&key, &index);
            ++index;
        }
        // Keeps the compiler from discarding the work as unused.
        benchmark::DoNotOptimize(map.Root());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_StdMapInsert(benchmark::State& state)
{
    const std::vector<void*> keys = ShuffledPointers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::map<void*, std::int32_t> map;
        std::int32_t index = 0;
        // Stores the same positions as values as the twin above.
        for (void* key : keys) map.emplace(key, index++);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_KrzCallbackMapClearAndRefill(benchmark::State& state)
{
    const std::vector<void*> keys = ShuffledPointers(static_cast<int>(state.range(0)));
    // Lives outside the loop so that nodes released by Clear can serve the next fill. The first
    // iteration starts from an empty map and therefore has none to reuse.
    krzsdk::KrzCallbackMap map(&krzsdk::KrzPointerToIntMapOps);
    for (auto _ : state) {
        map.Clear();
        // After Clear no key is present, so each Subscript call has to insert before it returns
        // the value's address. The cast must agree with the value type of the operations table.
        for (void* key : keys) *static_cast<std::int32_t*>(map.Subscript(&key)) = 1;
        benchmark::DoNotOptimize(map.Root());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_StdMapClearAndRefill(benchmark::State& state)
{
    const std::vector<void*> keys = ShuffledPointers(static_cast<int>(state.range(0)));
    std::map<void*, std::int32_t> map;
    for (auto _ : state) {
        // Hands every node back to the allocator, so each refill allocates them again; this is the
        // cost the reuse above is measured against.
        map.clear();
        for (void* key : keys) map[key] = 1;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_KrzCallbackMapFind(benchmark::State& state)
{
    const std::vector<void*> keys = ShuffledPointers(static_cast<int>(state.range(0)));
    krzsdk::KrzCallbackMap map(&krzsdk::KrzPointerToIntMapOps);
    // The fill happens once, before the loop, and is not timed.
    std::int32_t index = 0;
    for (void* key : keys) {
        map.InsertUnique(&key, &index);
        ++index;
    }
    for (auto _ : state) {
        // 64 bits are needed: the values 0 to 99,999 add up to 4,999,950,000, which does not fit
        // in 32.
        std::int64_t sum = 0;
        for (void* key : keys) sum += *static_cast<std::int32_t*>(map.ValueOf(map.Find(&key)));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_StdMapFind(benchmark::State& state)
{
    const std::vector<void*> keys = ShuffledPointers(static_cast<int>(state.range(0)));
    std::map<void*, std::int32_t> map;
    std::int32_t index = 0;
    for (void* key : keys) map.emplace(key, index++);
    for (auto _ : state) {
        std::int64_t sum = 0;
        // The result is dereferenced without a check against end, which holds because every key
        // searched was inserted above.
        for (void* key : keys) sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

// Describes the element by its size alone, with the other entries null. It has static storage, so
// the address handed to each array stays valid.
const krzsdk::KrzElementOps kPointerOps{nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(void*)};

void BM_KrzGenericArrayAppendPointer(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        krzsdk::KrzGenericArray array(&kPointerOps);
        // The array's own address is just a convenient pointer value. Nothing is reserved
        // beforehand, so growth from empty is part of the time.
        for (int i = 0; i < count; ++i) array.AppendPointer(&array);
        benchmark::DoNotOptimize(array.items);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_StdVectorPushBack(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<void*> vector;
        // Also starts without a reserve, to keep the growth cost comparable.
        for (int i = 0; i < count; ++i) vector.push_back(&vector);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

// The two sizes are a factor of ten apart. Ordered maps do O(n log n) work to fill, so time per
// item should rise somewhat even without cache effects.
BENCHMARK(BM_KrzCallbackMapInsert)->Arg(10000)->Arg(100000);
BENCHMARK(BM_StdMapInsert)->Arg(10000)->Arg(100000);
BENCHMARK(BM_KrzCallbackMapClearAndRefill)->Arg(10000)->Arg(100000);
BENCHMARK(BM_StdMapClearAndRefill)->Arg(10000)->Arg(100000);
BENCHMARK(BM_KrzCallbackMapFind)->Arg(10000)->Arg(100000);
BENCHMARK(BM_StdMapFind)->Arg(10000)->Arg(100000);
BENCHMARK(BM_KrzGenericArrayAppendPointer)->Arg(10000)->Arg(100000);
BENCHMARK(BM_StdVectorPushBack)->Arg(10000)->Arg(100000);
