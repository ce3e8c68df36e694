// The timing loop of the benchmarks that set one class beside a plain one: make many objects,
// count the bytes they hold, destroy them newest first; the two classes take turns going first
// after one untimed round each, so that neither pays for growing the heap.
#pragma once

#include "objects/KrzObject.h"

#include "KrzBenchCountingHooks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace krzbench {

// Adds the seconds taken to `seconds`; `bytes` is what one object holds while alive.
template <typename Make>
void MakeAndDestroy(Make make, std::vector<krzsdk::KrzObject*>& objects, double& seconds, double& bytes)
{
    const int count = static_cast<int>(objects.size());
    const std::int64_t before = gLiveBytes;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) objects[static_cast<std::size_t>(i)] = make();
    bytes = static_cast<double>(gLiveBytes - before) / count;
    for (int i = count - 1; i >= 0; --i) objects[static_cast<std::size_t>(i)]->Destroy();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct PairTimes {
    double subjectSeconds = 0.0, plainSeconds = 0.0, subjectBytes = 0.0, plainBytes = 0.0;
};

template <typename MakeSubject, typename MakePlain>
PairTimes MakeAndDestroyInTurns(benchmark::State& state, int count, MakeSubject makeSubject, MakePlain makePlain)
{
    std::vector<krzsdk::KrzObject*> objects(static_cast<std::size_t>(count));
    PairTimes times;
    double warmSeconds = 0.0, warmBytes = 0.0;
    MakeAndDestroy(makeSubject, objects, warmSeconds, warmBytes);
    MakeAndDestroy(makePlain, objects, warmSeconds, warmBytes);
    bool subjectFirst = true;
    for (auto _ : state) {
        if (subjectFirst) MakeAndDestroy(makeSubject, objects, times.subjectSeconds, times.subjectBytes);
        MakeAndDestroy(makePlain, objects, times.plainSeconds, times.plainBytes);
        if (!subjectFirst) MakeAndDestroy(makeSubject, objects, times.subjectSeconds, times.subjectBytes);
        subjectFirst = !subjectFirst;
    }
    return times;
}

} // namespace krzbench
