// Memory-backed binary field files for the record benches: the records a reader or writer makes
// beside the same arrays as plain fields, each timed from the first field to the end of the last.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace krzbench {

struct MemoryFields {
    void* bytes = nullptr;
    std::int64_t length = 0;
};

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A version 7 memory file of `count` fields named `name` (ids 1, 2, ...), the block of field i
// filled by `body(file, i, status)`; the seconds the fields took. The caller frees out.bytes.
template <typename Body>
double WriteMemoryFields(MemoryFields& out, const char* name, int count, Body body)
{
    krzsdk::KrzStatus status;
    krzsdk::KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    void* block = krzsdk::KrzMalloc(1);
    file.CreateInMemory(block, 0, nullptr, true, false, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        file.BeginWriteField(name);
        file.PutInt64(i + 1);
        file.BeginWriteBlock();
        body(file, i, status);
        file.EndWriteBlockAndField();
    }
    const double seconds = SecondsSince(start);
    file.CloseWithEmbeddedData(&out.bytes, &out.length);
    if (out.bytes == nullptr) out.bytes = block;
    return seconds;
}

// Opens a copy of the file and runs `body(file, i, status)` inside each of its first `count`
// fields named `name`; the seconds from opening to the end of the last.
template <typename Body>
double ReadMemoryFields(const MemoryFields& in, const char* name, int count, Body body)
{
    krzsdk::KrzStatus status;
    krzsdk::KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    void* copy = krzsdk::KrzMalloc(static_cast<std::size_t>(in.length));
    std::memcpy(copy, in.bytes, static_cast<std::size_t>(in.length));
    const auto start = std::chrono::steady_clock::now();
    if (file.OpenMemory(copy, in.length, nullptr, false, true, nullptr)) {
        for (int i = 0; i < count && file.FindField(name); ++i) {
            if (file.EnterFieldBlock()) {
                body(file, i, status);
                file.LeaveFieldBlock();
            }
            file.ReleaseField();
        }
    }
    const double seconds = SecondsSince(start);
    file.CloseWithEmbeddedData(nullptr, nullptr);
    krzsdk::KrzFree(copy);
    return seconds;
}

// The records' time per iteration beside the plain fields' and the ratio to beat.
inline void ReportBesidePlainFields(benchmark::State& state, double records, double plain, double limit)
{
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms_records"] = records * 1000 / iterations;
    state.counters["ms_plain_fields"] = plain * 1000 / iterations;
    state.counters["ratio"] = records / plain;
    state.counters["ratio_to_beat"] = limit;
}

// Each iteration writes `records` and then `plain` (bodies as for WriteMemoryFields) into fresh
// files and times both; the report holds them beside each other with the ratio to beat, 1.5.
template <typename Records, typename Plain>
void WriteBesidePlainFields(benchmark::State& state, const char* name, int count, Records records, Plain plain)
{
    double recordSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        MemoryFields a, b;
        const double one = WriteMemoryFields(a, name, count, records);
        const double two = WriteMemoryFields(b, name, count, plain);
        recordSeconds += one;
        plainSeconds += two;
        state.SetIterationTime(one + two);
        krzsdk::KrzFree(a.bytes);
        krzsdk::KrzFree(b.bytes);
    }
    ReportBesidePlainFields(state, recordSeconds, plainSeconds, 1.5);
}

} // namespace krzbench
