// The SDK containers against their standard-library counterparts, in the same run: KrzArray append
// vs std::vector, KrzMap insert and find vs std::map, KrzBlockPool vs malloc/free.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "foundation/KrzArray.h"
#include "foundation/KrzBlockPool.h"
#include "foundation/KrzRedBlackTree.h"

namespace {

// Runs each container and its standard counterpart through the same steps on the same data, so
// that the rates the library prints can be compared row by row. ShuffledKeys hands both maps
// distinct multiples of 7 in one order: the fixed seed gives the same shuffle at every call, so
// 1000 keys are always 0 to 6993, equally mixed. Insert benchmarks build a map in each iteration,
// find benchmarks build it once before the loop, and the churn benchmarks keep one array of block
// pointers that is full before each release of all blocks.
std::vector<int> ShuffledKeys(int count)
{
    std::vector<int> keys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) keys[static_cast<std::size_t>(i)] = i * 7;
    std::mt19937 random(42);
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
}

void BM_KrzArrayAdd(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The array is built inside the loop, so its growth from empty and its destruction are
        // timed along with the appends, as they are for the vector.
        krzsdk::KrzArray<std::int64_t> array;
        for (int i = 0; i < count; ++i) array.Add(i);
        // Makes the contents observable, so the appends cannot be optimized away. It takes the
        // address of element 0, so count must be at least 1.
        benchmark::DoNotOptimize(array.GetAddressAt(0));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_StdVectorPushBack(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::int64_t> vector;
        for (int i = 0; i < count; ++i) vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_KrzMapInsert(benchmark::State& state)
{
    const std::vector<int> keys = ShuffledKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        krzsdk::KrzMap<int, int> map;
        for (int key : keys) map.Insert(key, key);
        benchmark::DoNotOptimize(map.GetRoot());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_StdMapInsert(benchmark::State& state)
{
    const std::vector<int> keys = ShuffledKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::map<int, int> map;
        for (int key : keys) map.emplace(key, key);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_KrzMapFind(benchmark::State& state)
{
    const std::vector<int> keys = ShuffledKeys(static_cast<int>(state.range(0)));
    krzsdk::KrzMap<int, int> map;
    for (int key : keys) map.Insert(key, key);
    for (auto _ : state) {
        // 64 bits are needed: for 100,000 keys the sum is 7 * 4,999,950,000 = 34,999,650,000, far
        // beyond an int.
        std::int64_t sum = 0;
        // Each key looked up was inserted before the loop, so the result is dereferenced without a
        // test. A key set that differs from the inserted one would break this.
        for (int key : keys) sum += map.Find(key)->element.value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_StdMapFind(benchmark::State& state)
{
    const std::vector<int> keys = ShuffledKeys(static_cast<int>(state.range(0)));
    std::map<int, int> map;
    for (int key : keys) map.emplace(key, key);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int key : keys) sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}

// Allocate a batch of 32-byte records, release every other one, allocate them again, release all:
// the pattern of the mesh topology records.
constexpr std::size_t kRecordSize = 32;

void BM_KrzBlockPoolChurn(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<void*> blocks(static_cast<std::size_t>(count));
    krzsdk::KrzBlockPool pool;
    // The pool is created once, outside the timed loop, so later iterations work on a pool that
    // has already served earlier ones.
    krzsdk::KrzBlockPool::Create(&pool, kRecordSize, 0x100000);
    for (auto _ : state) {
        for (auto& block : blocks) block = krzsdk::KrzBlockPool::Allocate(&pool);
        // Releases indexes 0, 2, 4 and so on, leaving each freed block between two that are still
        // held in allocation order.
        for (std::size_t i = 0; i < blocks.size(); i += 2) krzsdk::KrzBlockPool::Free(&pool, blocks[i]);
        // Refills exactly the slots just released. Without this the next loop would free the even
        // blocks a second time.
        for (std::size_t i = 0; i < blocks.size(); i += 2) blocks[i] = krzsdk::KrzBlockPool::Allocate(&pool);
        for (void* block : blocks) krzsdk::KrzBlockPool::Free(&pool, block);
        benchmark::DoNotOptimize(blocks.data());
    }
    krzsdk::KrzBlockPool::Destroy(&pool);
    // An item is one allocation: count in the first pass and half as many in the refill, so 1000
    // blocks give 1500 items per iteration. The division is exact only for an even count.
    state.SetItemsProcessed(state.iterations() * count * 3 / 2);
}

void BM_MallocChurn(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<void*> blocks(static_cast<std::size_t>(count));
    for (auto _ : state) {
        for (auto& block : blocks) block = std::malloc(kRecordSize);
        for (std::size_t i = 0; i < blocks.size(); i += 2) std::free(blocks[i]);
        for (std::size_t i = 0; i < blocks.size(); i += 2) blocks[i] = std::malloc(kRecordSize);
        for (void* block : blocks) std::free(block);
        benchmark::DoNotOptimize(blocks.data());
    }
    // Must stay the same formula as in the pool benchmark, or the two item rates no longer
    // compare.
    state.SetItemsProcessed(state.iterations() * count * 3 / 2);
}

} // namespace

BENCHMARK(BM_KrzArrayAdd)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdVectorPushBack)->Arg(1000)->Arg(100000);
BENCHMARK(BM_KrzMapInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_KrzMapFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_KrzBlockPoolChurn)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MallocChurn)->Arg(1000)->Arg(100000);
