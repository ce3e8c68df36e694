// The n and 10n runs of a scale bench: processor time of the thread, the fastest run at each size.
#pragma once

#include "KrzBenchHeap.h"
#include "KrzBenchRuns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

namespace krzbench {

// Processor time of this thread: the machine is shared, and waiting must not count as work.
inline double ThreadSeconds()
{
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) * 1e-9;
}

struct FastestRuns {
    double atN = 0.0;
    double atTenN = 0.0;
    double Ratio() const { return atN > 0.0 ? atTenN / atN : 0.0; }
};

// `run(count)` returns the seconds of the part it times; each iteration runs it at n and at 10n,
// each from a trimmed heap. The fastest of the runs at each size is kept: another process can
// only slow a run down, so the minimum is the figure least disturbed by the machine. A smoke run
// runs n only (the 10n figure and the ratio stay 0).
inline FastestRuns RunAtNAndTenN(benchmark::State& state, const std::function<double(int)>& run, int n)
{
    FastestRuns fastest;
    const bool smoke = Smoke();
    for (auto _ : state) {
        StartFromTrimmedHeap();
        const double one = run(n);
        if (smoke) {
            fastest.atN = fastest.atN == 0.0 ? one : std::min(fastest.atN, one);
            continue;
        }
        StartFromTrimmedHeap();
        const double ten = run(10 * n);
        fastest.atN = fastest.atN == 0.0 ? one : std::min(fastest.atN, one);
        fastest.atTenN = fastest.atTenN == 0.0 ? ten : std::min(fastest.atTenN, ten);
    }
    return fastest;
}

// The counters of a figure beside its reference: ms_layer and ms_<name> per iteration, of_<name> =
// reference time / layer time (1 is the reference's speed) and the share to reach.
inline void ReportBesideReference(benchmark::State& state, double layer, double reference, const char* name,
                                  double target)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_layer"] = layer * 1e3 / n;
    state.counters[std::string("ms_") + name] = reference * 1e3 / n;
    state.counters[std::string("of_") + name] = reference / layer;
    state.counters["target"] = target;
}

// Runs `run` at n and 10n and prints the fastest time at each size under the given counter names,
// their ratio and the figure it should stay under (linear work gives about 10).
inline void ReportAtNAndTenN(benchmark::State& state, const std::function<double(int)>& run, int n,
                             const char* nName = "n_ms", const char* tenNName = "10n_ms")
{
    const FastestRuns fastest = RunAtNAndTenN(state, run, n);
    state.counters[nName] = fastest.atN * 1e3;
    state.counters[tenNName] = fastest.atTenN * 1e3;
    state.counters["ratio"] = fastest.Ratio();
    state.counters["target_ratio"] = 12.0;
}

// Seconds per call of `work(i)` over `calls` calls, the fastest of three rounds (one in a smoke
// run), each from a trimmed heap (the machine is shared).
template <typename Work>
double SecondsPerCall(int calls, Work&& work)
{
    double best = 0;
    const int rounds = Runs(3);
    for (int round = 0; round < rounds; ++round) {
        StartFromTrimmedHeap();
        const double start = ThreadSeconds();
        for (int i = 0; i < calls; ++i) work(i);
        const double seconds = (ThreadSeconds() - start) / calls;
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

} // namespace krzbench
