// Curve filters at n and 10n keys in one run (processor time, the fastest of three runs; linear
// work gives a ratio near 10), each beside a reference that does the least work of its kind:
// - the constant key reducer on a curve of plateaus, beside appending the keys it keeps;
// - key synchronization of three curves with interleaved times, beside evaluating each curve at
//   the merged times and appending the values;
// - the time shift, beside shifting a plain array of key times, an array of slots laid out as the
//   curve's keys (time, record pointer, value) and writing the shifted times into the curve key by
//   key;
// - unroll, both gimbal killers, resampling and the Bezier fit, on their own.
#include "KrzBenchRuns.h"
#include "objects/KrzManager.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/filters/KrzAnimFilters.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimCurve.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Measures animation curve filters by building fresh curves, timing only the filter call with the
// thread clock, and destroying the curves again. Each benchmark wraps its work in functions that
// take a key count and return seconds; RunAll, or the shared bench helper where there is no
// reference, calls them at both sizes and keeps the fastest times, and Report turns those into
// counters. The figures to read are therefore the counters, since the loop in RunAll also spends
// time on building and destroying curves. One manager serves a whole benchmark and is destroyed
// after the last curve made with it.
constexpr std::int64_t kFrame = 46186158000LL / 30;

// Every iteration runs each of the parts at n and at 10n (each from a trimmed heap); the fastest
// run of each part at each size is kept. A smoke run runs n only.
std::vector<krzbench::FastestRuns> RunAll(benchmark::State& state, const std::vector<std::function<double(int)>>& parts,
                                          int n)
{
    // One entry per part, in the order of the parts list; callers pick their results by that
    // position.
    std::vector<krzbench::FastestRuns> fastest(parts.size());
    const bool smoke = krzbench::Smoke();
    for (auto _ : state) {
        for (std::size_t p = 0; p < parts.size(); ++p) {
            krzbench::StartFromTrimmedHeap();
            const double one = parts[p](n);
            if (smoke) {
                // A stored 0.0 means that no run has been kept yet, so the first time is taken as
                // it is; a plain minimum would stay at zero. Times of 4, 3 and 5 ms leave 3 ms.
                fastest[p].atN = fastest[p].atN == 0.0 ? one : std::min(fastest[p].atN, one);
                // Leaves atTenN untouched, which is why the code that divides by it tests for zero
                // first.
                continue;
            }
            krzbench::StartFromTrimmedHeap();
            const double ten = parts[p](10 * n);
            fastest[p].atN = fastest[p].atN == 0.0 ? one : std::min(fastest[p].atN, one);
            fastest[p].atTenN = fastest[p].atTenN == 0.0 ? ten : std::min(fastest[p].atTenN, ten);
        }
    }
    return fastest;
}

// Writes the times, held in seconds, as millisecond counters. With a reference it adds that part's
// time and the quotient at 10n: a filter at 30 ms beside an "append" of 10 ms gives vs_append = 3.
// A null reference leaves both out.
void Report(benchmark::State& state, const krzbench::FastestRuns& filter, const krzbench::FastestRuns* reference,
            const char* referenceName = "reference")
{
    state.counters["n_ms"] = filter.atN * 1e3;
    state.counters["10n_ms"] = filter.atTenN * 1e3;
    state.counters["ratio"] = filter.Ratio();
    if (reference) {
        state.counters[std::string(referenceName) + "_10n_ms"] = reference->atTenN * 1e3;
        state.counters[std::string("vs_") + referenceName] =
            reference->atTenN > 0.0 ? filter.atTenN / reference->atTenN : 0.0;
    }
}

// Builds a curve with key i at offset + step * i and the value value(i). The step is positive, so
// keys are appended in ascending time. The caller owns the curve and must destroy it before the
// manager goes.
KrzAnimCurve* NewCurve(KrzManager* manager, int keys, const std::function<float(int)>& value,
                       std::int64_t step = kFrame, std::int64_t offset = 0, std::uint32_t kind = TzKeyFlags::Linear)
{
    KrzAnimCurve* curve = KrzAnimCurve::Create(manager, "");
    TzCurve* core = curve->GetTzCurve();
    core->ReserveKeys(keys, false);
    for (int i = 0; i < keys; ++i) {
        const std::int32_t index = core->KeyAppend(KrzTimeValue(offset + step * i), value(i));
        TzKeyAttribute attribute;
        attribute.flags = kind;
        attribute.data[2] = TzKeyData::DefaultWeightWord;
        // With DefaultFlags the keys keep whatever attributes KeyAppend gave them; the resampling
        // benchmark is the one that asks for this.
        if (kind != TzKeyFlags::DefaultFlags) core->KeySetAttributes(index, attribute);
    }
    return curve;
}

// Each group of eight keys has the values 0, 5, 5, 5, 5, 5, 5, 0, so flat stretches alternate with
// steps between 0 and 5.
float Plateau(int i)
{
    const int k = i % 8;
    return k == 0 || k == 7 ? 0.0f : 5.0f;
}

void BM_ConstantKeyReducer(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    const int n = static_cast<int>(state.range(0));
    auto reference = [&](int keys) {
        KrzAnimCurve* curve = NewCurve(manager, keys, Plateau);
        std::vector<int> kept;
        // Leaves out the two middle keys of each plateau, so six of every eight remain, the same
        // number the filter is checked for below. The list is made before the clock starts, so
        // choosing the keys costs the reference nothing.
        for (int i = 0; i < keys; ++i)
            if (i % 8 != 3 && i % 8 != 4) kept.push_back(i);
        TzCurve* out = TzCurve::Create();
        const double start = krzbench::ThreadSeconds();
        out->ReserveKeys(static_cast<std::int32_t>(kept.size()), false);
        for (int i : kept) out->KeyAppendFromCurve(curve->KeyGetTime(i), *curve->GetTzCurve(), i);
        const double seconds = krzbench::ThreadSeconds() - start;
        TzCurve::Destroy(out);
        curve->Destroy();
        return seconds;
    };
    auto filter = [&](int keys) {
        KrzAnimCurve* curve = NewCurve(manager, keys, Plateau);
        KrzConstantKeyReducer reducer;
        const double start = krzbench::ThreadSeconds();
        reducer.Apply(curve, nullptr);
        const double seconds = krzbench::ThreadSeconds() - start;
        // Guards against timing a filter that did nothing or removed too much: 100,000 keys must
        // leave 12,500 * 6 = 75,000. The formula expects a key count divisible by 8, which any new
        // size has to respect.
        if (curve->KeyGetCount() != keys / 8 * 6) state.SkipWithError("unexpected key count");
        curve->Destroy();
        return seconds;
    };
    // The order in this list fixes the indexes below: runs[0] is the filter, runs[1] the
    // reference.
    const auto runs = RunAll(state, {filter, reference}, n);
    Report(state, runs[0], &runs[1], "append");
    manager->Destroy();
}

void BM_KeySync(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    const int n = static_cast<int>(state.range(0));
    auto make = [&](int keys, KrzAnimCurve** curves) {
        // Curve c has its keys at frames c, c + 3, c + 6 and so on, so the three never share a
        // time and together fill every frame from 0 to 3 * keys - 1. The values step by 7 modulo
        // 13, so neighbouring keys are never equal.
        for (int c = 0; c < 3; ++c)
            curves[c] = NewCurve(manager, keys, [c](int i) { return static_cast<float>((i * 7 + c) % 13); }, 3 * kFrame,
                                 c * kFrame);
    };
    auto reference = [&](int keys) {
        KrzAnimCurve* curves[3];
        make(keys, curves);
        TzCurve* out[3] = {TzCurve::Create(), TzCurve::Create(), TzCurve::Create()};
        const double start = krzbench::ThreadSeconds();
        for (int c = 0; c < 3; ++c) {
            TzCurve* core = curves[c]->GetTzCurve();
            // Each curve starts with its own hint, which is then passed along through that curve's
            // evaluations in ascending time.
            std::int32_t hint = -1;
            out[c]->ReserveKeys(3 * keys, false);
            for (int i = 0; i < 3 * keys; ++i) {
                const KrzTimeValue t(i * kFrame);
                out[c]->KeyAppend(t, core->Evaluate(t, &hint));
            }
        }
        const double seconds = krzbench::ThreadSeconds() - start;
        for (int c = 0; c < 3; ++c) {
            TzCurve::Destroy(out[c]);
            curves[c]->Destroy();
        }
        return seconds;
    };
    auto filter = [&](int keys) {
        KrzAnimCurve* curves[3];
        make(keys, curves);
        KrzKeySyncFilter sync;
        const double start = krzbench::ThreadSeconds();
        sync.Apply(curves, 3, nullptr);
        const double seconds = krzbench::ThreadSeconds() - start;
        // Each key time of the three curves is distinct, so the merged set has 3 * keys entries:
        // 300,000 for 100,000 keys per curve. Only the first curve is checked.
        if (curves[0]->KeyGetCount() != 3 * keys) state.SkipWithError("unexpected key count");
        for (KrzAnimCurve* curve : curves) curve->Destroy();
        return seconds;
    };
    const auto runs = RunAll(state, {filter, reference}, n);
    Report(state, runs[0], &runs[1], "evaluate_append");
    manager->Destroy();
}

void BM_TimeShift(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    const int n = static_cast<int>(state.range(0));
    KrzTimeValue shift;
    shift.SetSecondDouble(1.0);
    auto array = [&](int keys) {
        std::vector<std::int64_t> times(static_cast<std::size_t>(keys));
        for (int i = 0; i < keys; ++i) times[i] = i * kFrame;
        const double start = krzbench::ThreadSeconds();
        for (std::int64_t& t : times) t += shift.Get();
        // Placed before the clock is read again, so that the shifted array counts as used and the
        // loop is kept.
        benchmark::DoNotOptimize(times.data());
        return krzbench::ThreadSeconds() - start;
    };
    // The same walk over slots of the curve's key layout: three times the bytes of the plain array.
    auto slots = [&](int keys) {
        std::vector<TzStoredKey> stored(static_cast<std::size_t>(keys));
        for (int i = 0; i < keys; ++i) stored[i].time = KrzTimeValue(i * kFrame);
        const double start = krzbench::ThreadSeconds();
        for (TzStoredKey& slot : stored) slot.time = KrzTimeValue(slot.time.Get() + shift.Get());
        benchmark::DoNotOptimize(stored.data());
        return krzbench::ThreadSeconds() - start;
    };
    auto written = [&](int keys) {
        KrzAnimCurve* curve = NewCurve(manager, keys, [](int i) { return float(i % 5); });
        TzCurve* core = curve->GetTzCurve();
        const double start = krzbench::ThreadSeconds();
        // Begin and end enclose all the key writes and both lie inside the timed stretch, so
        // whatever the end call does counts towards the reference.
        core->KeyModifyBegin();
        // Goes from the last key to the first because the shift is positive. With keys at frames
        // 0, 1, 2 and a shift of 30, key 2 moves to 32, then key 1 to 31, and the times stay
        // ascending after every write; starting at the front would put key 0 at 30, beyond key 1.
        for (int i = keys - 1; i >= 0; --i) core->KeyWriteTime(i, core->KeyGetTime(i) + shift);
        core->KeyModifyEnd();
        const double seconds = krzbench::ThreadSeconds() - start;
        curve->Destroy();
        return seconds;
    };
    auto filter = [&](int keys) {
        KrzAnimCurve* curve = NewCurve(manager, keys, [](int i) { return float(i % 5); });
        KrzTimeShiftScaleFilter shifter;
        shifter.SetShift(shift);
        const double start = krzbench::ThreadSeconds();
        shifter.Apply(curve, nullptr);
        const double seconds = krzbench::ThreadSeconds() - start;
        curve->Destroy();
        return seconds;
    };
    // This order differs from the order in which the functions are defined: runs[2] is the
    // key-by-key write and runs[3] the slot walk, and the counters below rely on it.
    const auto runs = RunAll(state, {filter, array, written, slots}, n);
    Report(state, runs[0], &runs[1], "array_shift");
    state.counters["key_write_10n_ms"] = runs[2].atTenN * 1e3;
    // In a smoke run there is no time at 10n, so the quotient is reported as 0 instead of dividing
    // by zero.
    state.counters["vs_key_write"] = runs[2].atTenN > 0.0 ? runs[0].atTenN / runs[2].atTenN : 0.0;
    state.counters["slot_shift_10n_ms"] = runs[3].atTenN * 1e3;
    state.counters["vs_slot_shift"] = runs[3].atTenN > 0.0 ? runs[0].atTenN / runs[3].atTenN : 0.0;
    manager->Destroy();
}

// Three Euler curves whose z angle steps by 10 degrees (one key inserted per step by the gimbal
// killers) and wraps every 36 keys.
void MakeRotation(KrzManager* manager, int keys, KrzAnimCurve** curves)
{
    curves[0] = NewCurve(manager, keys, [](int i) { return float(i % 3); });
    curves[1] = NewCurve(manager, keys, [](int) { return 0.0f; });
    // Key 35 has 350 degrees and key 36 has 0, so once per turn the value drops by 350 where the
    // rotation itself only moves on by 10.
    curves[2] = NewCurve(manager, keys, [](int i) { return float((i * 10) % 360); });
}

// Shared body for three filters, so that all of them get identical curves; which selects 0 for
// unroll, 1 for the killer that works on KrzAnimCurve and any other value for the one that works
// on the TzCurve cores.
void BM_Rotation(benchmark::State& state, int which)
{
    KrzManager* manager = KrzManager::Create();
    krzbench::FastestRuns filter = krzbench::RunAtNAndTenN(state, [&](int keys) {
        KrzAnimCurve* curves[3];
        MakeRotation(manager, keys, curves);
        TzCurve* cores[3] = {curves[0]->GetTzCurve(), curves[1]->GetTzCurve(), curves[2]->GetTzCurve()};
        const double start = krzbench::ThreadSeconds();
        // The filter objects live inside the branches, so their construction and destruction are
        // timed too, unlike in the benchmarks that create the filter before starting the clock.
        if (which == 0) {
            KrzUnrollFilter unroll;
            unroll.Apply(curves, 3, nullptr);
        } else if (which == 1) {
            KrzGimbleKillerFilter gimbal;
            gimbal.Apply(curves, 3, nullptr);
        } else {
            KrzAnimGimbleKiller gimbal;
            gimbal.Apply(cores, 3);
        }
        const double seconds = krzbench::ThreadSeconds() - start;
        for (KrzAnimCurve* curve : curves) curve->Destroy();
        return seconds;
    }, static_cast<int>(state.range(0)));
    Report(state, filter, nullptr);
    manager->Destroy();
}

// These wrappers give each variant a function that takes only the state, as registration needs,
// and its own name in the results.
void BM_Unroll(benchmark::State& state) { BM_Rotation(state, 0); }
void BM_GimbleKillerScene(benchmark::State& state) { BM_Rotation(state, 1); }
void BM_GimbleKillerCore(benchmark::State& state) { BM_Rotation(state, 2); }

void BM_Resample(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    krzbench::FastestRuns filter = krzbench::RunAtNAndTenN(state, [&](int keys) {
        KrzAnimCurve* curve =
            NewCurve(manager, keys, [](int i) { return float(std::sin(i * 0.1)); }, kFrame, 0, TzKeyFlags::DefaultFlags);
        KrzResampleFilter resample;
        // Half the key spacing, so every second sample time falls between two keys. A curve of
        // 100,000 keys spans 99,999 frames, or 199,998 periods.
        resample.SetPeriod(KrzTimeValue(kFrame / 2));
        const double start = krzbench::ThreadSeconds();
        resample.Apply(curve, nullptr);
        const double seconds = krzbench::ThreadSeconds() - start;
        curve->Destroy();
        return seconds;
    }, static_cast<int>(state.range(0)));
    Report(state, filter, nullptr);
    manager->Destroy();
}

void BM_BezierFit(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    krzbench::FastestRuns filter = krzbench::RunAtNAndTenN(state, [&](int keys) {
        KrzAnimCurve* curve = NewCurve(manager, keys, [](int i) { return float(std::sin(i * 0.05) * 10.0); });
        KrzBezierFitFilter fit;
        // The curve swings between -10 and 10, one wave taking about 126 keys, so the tolerance is
        // 0.5 percent of the amplitude.
        fit.SetTolerance(0.05);
        const double start = krzbench::ThreadSeconds();
        fit.Apply(curve, nullptr);
        const double seconds = krzbench::ThreadSeconds() - start;
        curve->Destroy();
        return seconds;
    }, static_cast<int>(state.range(0)));
    Report(state, filter, nullptr);
    manager->Destroy();
}

} // namespace

// The argument is n; outside a smoke run each benchmark also works at ten times that, here
// 1,000,000 keys. The iteration count is fixed because each iteration is one more candidate for
// the fastest run.
BENCHMARK(BM_ConstantKeyReducer)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_KeySync)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_TimeShift)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_Unroll)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_GimbleKillerScene)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_GimbleKillerCore)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_Resample)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_BezierFit)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
