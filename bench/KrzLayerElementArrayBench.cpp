// Layer element arrays beside their plain references, in the same run: appends beside
// std::vector::push_back (figure to beat: 5x), vectors written through a borrowed buffer and then
// assigned beside memcpy, and integers borrowed as doubles beside a plain conversion loop (3x).
// Counts raised one entry at a time (as the mesh does per polygon) at n and 10n entries, through
// hooks whose reallocation always moves the block: the 10n time within about 12x the n time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "geometry/KrzLayerElementArray.h"

#include "KrzBenchCountingHooks.h"
#include "KrzBenchRatio.h"

namespace {

using namespace krzsdk;

void BM_LayerArrayAppend(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KrzLayerElementArrayInt array;
        for (int i = 0; i < count; ++i) array.Append(&i);
        benchmark::DoNotOptimize(array.GetStorage()->Data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_StdVectorPushBack(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::int32_t> values;
        for (int i = 0; i < count; ++i) values.push_back(i);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_LayerArrayBorrowWriteAndAssign(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    KrzLayerElementArrayVector4 source;
    source.SetCount(count);
    KrzLayerElementArrayVector4 target;
    for (auto _ : state) {
        auto* values = static_cast<KrzVector4*>(source.GetLocked(KrzLayerElementArray::WriteAccess));
        for (int i = 0; i < count; ++i) values[i] = KrzVector4(i, i, i, 1.0);
        void* buffer = values;
        source.Release(buffer);
        target = source;
        benchmark::DoNotOptimize(target.GetStorage()->Data());
    }
    state.SetBytesProcessed(state.iterations() * count * std::int64_t(sizeof(KrzVector4)));
}

void BM_MemcpyVector4(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<KrzVector4> source(static_cast<std::size_t>(count));
    std::vector<KrzVector4> target(static_cast<std::size_t>(count));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) source[static_cast<std::size_t>(i)] = KrzVector4(i, i, i, 1.0);
        std::memcpy(static_cast<void*>(target.data()), source.data(), source.size() * sizeof(KrzVector4));
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * count * std::int64_t(sizeof(KrzVector4)));
}

void BM_LayerArrayIntsBorrowedAsDoubles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    KrzLayerElementArrayInt array;
    array.SetCount(count);
    for (auto _ : state) {
        void* doubles = array.GetLocked(KrzLayerElementArray::ReadAccess, KrzTypeCode::Number);
        benchmark::DoNotOptimize(doubles);
        array.Release(doubles, KrzTypeCode::Number);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PlainIntsToDoubles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<std::int32_t> ints(static_cast<std::size_t>(count));
    for (auto _ : state) {
        std::vector<double> doubles(ints.size());
        for (std::size_t i = 0; i < ints.size(); ++i) doubles[i] = ints[i];
        benchmark::DoNotOptimize(doubles.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A reallocation that always moves the block, as a pool or arena allocator installed through the
// SDK's hooks does: every growth of the array copies all its values.
void* MovingRealloc(void* pointer, std::size_t size)
{
    if (!pointer) return krzbench::CountingMalloc(size);
    const std::size_t old = *reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(pointer) - 16);
    void* moved = krzbench::CountingMalloc(size);
    if (!moved) return nullptr;
    std::memcpy(moved, pointer, std::min(old, size));
    krzbench::CountingFree(pointer);
    return moved;
}

void BM_LayerArrayCountRaisedByOne(benchmark::State& state)
{
    // The array lives and dies under the hooks: every block it holds has their header.
    krzbench::CountingHooks hooks;
    krzsdk::KrzSetReallocHook(&MovingRealloc);
    const auto run = [](int count) {
        KrzLayerElementArrayInt array;
        const double start = krzbench::ThreadSeconds();
        for (int i = 0; i < count; ++i) array.SetCount(i + 1);
        const double seconds = krzbench::ThreadSeconds() - start;
        benchmark::DoNotOptimize(array.GetStorage()->Data());
        return seconds;
    };
    krzbench::ReportAtNAndTenN(state, run, krzbench::Size(20000, 1000));
}

} // namespace

BENCHMARK(BM_LayerArrayAppend)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdVectorPushBack)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerArrayBorrowWriteAndAssign)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyVector4)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerArrayIntsBorrowedAsDoubles)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainIntsToDoubles)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerArrayCountRaisedByOne)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
