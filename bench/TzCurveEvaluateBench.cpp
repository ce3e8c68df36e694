// Curve evaluation at sorted times with a caller hint and at random times, for linear, cubic auto
// and weighted keys, beside a plain linear interpolation over std::vector (cached index when
// sorted, std::upper_bound when random). Arguments: key count; every iteration evaluates 1,000,000
// times. Sorted evaluation should stay flat per call from 1,000 to 100,000 keys.
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzKeyPools.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace krzsdk;

namespace {

constexpr int kEvaluations = 1000000;
// The literal needs LL because it does not fit in 32 bits. The division is exact, so key times
// carry no rounding.
constexpr std::int64_t kStep = 46186158000LL / 30; // one frame at 30 fps

// CubicAuto uses the default key flags; Weighted adds the weight mask and its own weight word to
// them.
enum class Kind { Linear, CubicAuto, Weighted };

// Both vectors hold the same times, so sorted and random runs differ only in the order of access.
struct Samples {
    std::vector<std::int64_t> sorted;
    std::vector<std::int64_t> random;
};

Samples MakeSamples(int keys)
{
    Samples samples;
    // The time of the last key, since the first one is at 0.
    const std::int64_t span = kStep * (keys - 1);
    samples.sorted.resize(kEvaluations);
    // Divides before multiplying: with 100,000 keys span is about 1.5e14, and a million times that
    // would overflow 64 bits. The lost remainder only keeps the samples slightly short of the last
    // key.
    for (int i = 0; i < kEvaluations; ++i) samples.sorted[i] = span / kEvaluations * i;
    samples.random = samples.sorted;
    // The fixed seed gives every benchmark of one key count the same shuffled order.
    std::shuffle(samples.random.begin(), samples.random.end(), std::mt19937_64(7));
    return samples;
}

void FillCurve(TzCurve& curve, int keys, Kind kind)
{
    curve.ReserveKeys(keys, false);
    TzCurveKey key;
    for (int i = 0; i < keys; ++i) {
        // Scatters values over 0 to 100 in a repeatable way: 0, 41, 82, 22 and so on. The vector
        // reference uses the same formula, so both interpolate the same data.
        key.value = static_cast<float>((i * 7919) % 101);
        key.flags = kind == Kind::Linear ? TzKeyFlags::Linear : TzKeyFlags::DefaultFlags;
        if (kind == Kind::Weighted) key.flags |= TzKeyFlags::WeightedMask;
        // Each 16-bit half holds 0x1F40 = 8000, one weight apiece. The word is set for both cases
        // because key is reused from one pass to the next.
        key.data[2] = kind == Kind::Weighted ? 0x1F401F40u : TzKeyData::DefaultWeightWord; // weights 0.8
        curve.KeySet(i, TzCurveKey{KrzTimeValue(kStep * i), key.value, key.flags, {key.data[0], key.data[1], key.data[2], key.data[3]}});
    }
}

void BM_TzCurveEvaluate(benchmark::State& state, Kind kind, bool sorted)
{
    // The pools must be set up before the curve exists and torn down after it is gone.
    TzKeyPoolSetUp();
    const int keys = static_cast<int>(state.range(0));
    const Samples samples = MakeSamples(keys);
    const std::vector<std::int64_t>& times = sorted ? samples.sorted : samples.random;
    {
        // The inner block ends the curve's life before TzKeyPoolTearDown runs.
        TzCurve curve;
        FillCurve(curve, keys, kind);
        for (auto _ : state) {
            // Starts again at 0 with each pass, because the sorted times do too; within a pass the
            // curve gets the same variable on each call.
            std::int32_t hint = 0;
            float sum = 0.0f;
            for (const std::int64_t t : times) sum += curve.Evaluate(KrzTimeValue(t), &hint);
            benchmark::DoNotOptimize(sum);
        }
    }
    // Counts single evaluations, so the reported rate compares directly across key counts and with
    // the reference.
    state.SetItemsProcessed(state.iterations() * kEvaluations);
    TzKeyPoolTearDown();
}

// Reference: linear interpolation over sorted std::vector keys.
void BM_ReferenceVectorLerp(benchmark::State& state, bool sorted)
{
    const int keys = static_cast<int>(state.range(0));
    const Samples samples = MakeSamples(keys);
    const std::vector<std::int64_t>& times = sorted ? samples.sorted : samples.random;
    std::vector<std::int64_t> keyTimes(keys);
    std::vector<float> values(keys);
    for (int i = 0; i < keys; ++i) {
        keyTimes[i] = kStep * i;
        values[i] = static_cast<float>((i * 7919) % 101);
    }
    for (auto _ : state) {
        // Must be reset per pass: the sorted walk below only moves forward.
        std::size_t index = 0;
        float sum = 0.0f;
        for (const std::int64_t t : times) {
            // The sorted walk stops at the second last key, so index + 1 stays valid. Over a whole
            // pass it takes fewer steps than there are keys, however many times are evaluated.
            if (sorted) {
                while (index + 2 < keyTimes.size() && keyTimes[index + 1] <= t) ++index;
            } else {
                // Finds the first key later than t; the one before it starts the segment. A time
                // halfway between keys 2 and 3 yields 3, hence index 2, and so does a time exactly
                // on key 2.
                const auto upper = std::upper_bound(keyTimes.begin(), keyTimes.end(), t);
                index = upper == keyTimes.begin() ? 0 : static_cast<std::size_t>(upper - keyTimes.begin()) - 1;
                // A time on or after the last key would leave no right neighbour, so the last
                // segment is used. This relies on at least two keys.
                if (index + 1 >= keyTimes.size()) index = keyTimes.size() - 2;
            }
            // Subtracting as integers first keeps large times exact. Halfway between keys 2 and 3,
            // s is 0.5 and the result 82 + (22 - 82) * 0.5 = 52.
            const double s = static_cast<double>(t - keyTimes[index]) / static_cast<double>(keyTimes[index + 1] - keyTimes[index]);
            sum += values[index] + (values[index + 1] - values[index]) * static_cast<float>(s);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluations);
}

} // namespace

// Linear sorted runs cover three sizes to show growth with the key count; cubic and weighted ones
// run only at 10,000 and are to be read against the linear row of that size.
BENCHMARK_CAPTURE(BM_ReferenceVectorLerp, sorted, true)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TzCurveEvaluate, linear_sorted, Kind::Linear, true)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TzCurveEvaluate, cubic_auto_sorted, Kind::CubicAuto, true)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TzCurveEvaluate, weighted_sorted, Kind::Weighted, true)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReferenceVectorLerp, random, false)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TzCurveEvaluate, linear_random, Kind::Linear, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TzCurveEvaluate, cubic_auto_random, Kind::CubicAuto, false)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TzCurveEvaluate, weighted_random, Kind::Weighted, false)->Arg(10000)->Unit(benchmark::kMillisecond);
