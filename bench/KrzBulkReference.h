// The bulk data and the memory-speed references the record-layer benchmarks share: 100 MB of
// smooth, vertex-like doubles (KRZ_BENCH_MB sets another size in MB), memcpy into a kept buffer
// and into a block allocated for it, as a file written in memory must be.
#pragma once

#include "foundation/KrzMemory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace krzbench {

inline std::int64_t TotalBytes()
{
    const char* mb = std::getenv("KRZ_BENCH_MB");
    const long value = mb != nullptr ? std::atol(mb) : 100;
    return static_cast<std::int64_t>(value > 0 ? value : 100) << 20;
}

// Compressible, but not trivially.
inline const std::vector<double>& Doubles()
{
    static const std::vector<double> data = [] {
        std::vector<double> values(static_cast<std::size_t>(TotalBytes() / 8));
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = std::round(std::sin(static_cast<double>(i) * 0.001) * 1000.0) / 8.0;
        return values;
    }();
    return data;
}

inline void BM_Memcpy(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    std::vector<double> target(data.size());
    for (auto _ : state) {
        std::memcpy(target.data(), data.data(), data.size() * sizeof(double));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size() * sizeof(double)));
}

inline void BM_MemcpyFreshBlock(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    const std::size_t bytes = data.size() * sizeof(double);
    for (auto _ : state) {
        void* block = krzsdk::KrzMalloc(bytes);
        std::memcpy(block, data.data(), bytes);
        benchmark::DoNotOptimize(block);
        krzsdk::KrzFree(block);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

} // namespace krzbench
