// Cost of KrzTypeConvert for the pairs that property reads and writes use most, against a plain
// cast of the same values as the reference.
#include "foundation/KrzString.h"
#include "foundation/KrzTypeConvert.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

using namespace krzsdk;
using Code = KrzTypeCode;

namespace {

// One instance per pair, with both codes fixed at compile time. The buffers are raw bytes aligned
// for doubles, and 32 of them hold the largest value used here, a four-double vector.
template <Code From, Code To>
void BM_Convert(benchmark::State& state)
{
    alignas(8) unsigned char source[32] = {};
    alignas(8) unsigned char destination[32] = {};
    const double seed[4] = {1.25, -2.5, 3.75, 1.0};
    std::memcpy(source, seed, sizeof(seed));
    // The remaining source types read an integer, so the first four bytes are overwritten with
    // 12345. A new instance with another floating-point source has to be added to this condition.
    if (From != Code::Number && From != Code::Vector && From != Code::Vector4 && From != Code::Float) {
        const std::int32_t integer = 12345;
        std::memcpy(source, &integer, sizeof(integer));
    }
    for (auto _ : state) {
        // DoNotOptimize keeps the returned value, and ClobberMemory makes the bytes written to
        // destination count as used.
        benchmark::DoNotOptimize(KrzTypeConvert(destination, To, source, From));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Reference: the cast a caller would write by hand for double -> float.
void BM_ReferenceCast(benchmark::State& state)
{
    double source = 1.25;
    float destination = 0.0f;
    for (auto _ : state) {
        // Makes the compiler treat source as unknown on every pass; otherwise the cast would be
        // worked out once at compile time.
        benchmark::DoNotOptimize(source);
        destination = static_cast<float>(source);
        benchmark::DoNotOptimize(destination);
    }
    state.SetItemsProcessed(state.iterations());
}

// Reference: copying a three-double vector.
void BM_ReferenceMemcpy24(benchmark::State& state)
{
    double source[3] = {1, 2, 3};
    double destination[3] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        // source is an array, so sizeof gives all 24 bytes; with a pointer it would give only the
        // pointer's size.
        std::memcpy(destination, source, sizeof(source));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_NumberToText(benchmark::State& state)
{
    const double source = 1234.5678;
    KrzString destination;
    // The same string takes every result, so constructing and destroying it is not timed.
    for (auto _ : state) benchmark::DoNotOptimize(KrzTypeConvert(&destination, Code::KString, &source, Code::Number));
    state.SetItemsProcessed(state.iterations());
}

void BM_TextToNumber(benchmark::State& state)
{
    const KrzString source("1234.5678");
    double destination = 0.0;
    // The text is built once before the loop, which leaves only the conversion to be measured.
    for (auto _ : state) benchmark::DoNotOptimize(KrzTypeConvert(&destination, Code::Number, &source, Code::KString));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Read this row beside Number to Float, and the 24-byte copy beside Vector to Vector: they do the
// same work without the call that picks the conversion by type code.
BENCHMARK(BM_ReferenceCast);
BENCHMARK(BM_ReferenceMemcpy24);
BENCHMARK(BM_Convert<Code::Number, Code::Number>);
BENCHMARK(BM_Convert<Code::Number, Code::Float>);
BENCHMARK(BM_Convert<Code::Float, Code::Number>);
BENCHMARK(BM_Convert<Code::Integer, Code::Number>);
BENCHMARK(BM_Convert<Code::Number, Code::Integer>);
BENCHMARK(BM_Convert<Code::Integer, Code::Integer>);
BENCHMARK(BM_Convert<Code::Enum, Code::Integer>);
BENCHMARK(BM_Convert<Code::Bool, Code::Integer>);
BENCHMARK(BM_Convert<Code::Integer, Code::Bool>);
BENCHMARK(BM_Convert<Code::Vector, Code::Vector>);
BENCHMARK(BM_Convert<Code::Vector, Code::Vector4>);
BENCHMARK(BM_Convert<Code::Vector4, Code::Vector>);
BENCHMARK(BM_Convert<Code::Number, Code::HalfFloat>);
BENCHMARK(BM_NumberToText);
BENCHMARK(BM_TextToNumber);
