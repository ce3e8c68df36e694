// Station/offset queries on alignments of 10 to 10,000 mixed elements, with
// the index, beside a linear scan over the elements in the same run, and the
// index rebuild after an edit. Indexed queries should grow about
// logarithmically (10 -> 1,000 elements: at most ~3x), the scan linearly.
#include "../tests/platform/AlignmentTestChains.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <map>
#include <random>
#include <vector>

using namespace RuxoAlignmentCDG;

namespace {

// The two vectors are paired by index: points[i] was taken from the alignment at stations[i], up
// to 1 to either side. A benchmark can therefore query by point or by station over the same
// places.
struct Fixture {
    HAlignment alignment;
    std::vector<Point2d> points;
    std::vector<double> stations;
};

// Builds the chain and its queries once per count and hands out the cached copy afterwards. The
// count is also the random seed, so the indexed and the scanning benchmark of one size see
// identical data. References stay valid while other sizes are added, because std::map does not
// move its nodes.
const Fixture& fixture(int count) {
    static std::map<int, Fixture> cache;
    auto it = cache.find(count);
    if (it != cache.end()) return it->second;
    std::mt19937_64 rng(static_cast<std::uint64_t>(count));
    Fixture f;
    f.alignment = ruxo_test::makeRandomChain(rng, count).alignment;
    std::uniform_real_distribution<double> u(0, 1);
    const double length = f.alignment.getLength();
    // 256 is a power of two, so the benchmarks can wrap their query counter with & 255 instead of
    // a division.
    for (int i = 0; i < 256; ++i) {
        Point2d p;
        const double station = length * u(rng);
        // Maps the draw from [0, 1) to an offset in [-1, 1): 0.25 becomes -0.5.
        f.alignment.getPointAtDistance(station, 2 * u(rng) - 1, p);
        f.points.push_back(p);
        f.stations.push_back(station);
    }
    return cache.emplace(count, std::move(f)).first->second;
}

void BM_PointToStationOffset_Indexed(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    double station = 0, offset = 0;
    f.alignment.getDistanceAtPoint(f.points[0], station, offset, false);  // builds the index
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.alignment.getDistanceAtPoint(f.points[i++ & 255], station, offset, false));
        benchmark::DoNotOptimize(station);
    }
}

// Reference: every element asked for its nearest point.
void BM_PointToStationOffset_LinearScan(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        const Point2d& q = f.points[i++ & 255];
        // start is the station where the current element begins. The strict comparison below keeps
        // the earlier element when two are equally near, as at a shared joint.
        double best = std::numeric_limits<double>::infinity(), bestStation = 0, start = 0;
        for (const HCurve& c : f.alignment.curves()) {
            double s = 0;
            Point2d foot;
            c.getNearestPoint(q, s, foot);
            const double d = (foot - q).length();
            if (d < best) {
                best = d;
                // s counts from the start of this element. With elements of 100 and 50, a foot 20
                // into the second gives station 120.
                bestStation = start + s;
            }
            start += c.getLength();
        }
        benchmark::DoNotOptimize(bestStation);
    }
}

void BM_StationToPoint_Indexed(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    Point2d p;
    // An untimed first query, so that one-time work it sets off stays out of the loop.
    f.alignment.getPointAtDistance(0, p);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.alignment.getPointAtDistance(f.stations[i++ & 255], p));
        benchmark::DoNotOptimize(p);
    }
}

// Reference: walking the elements and summing their lengths.
void BM_StationToPoint_LinearScan(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        const double station = f.stations[i++ & 255];
        double start = 0;
        Point2d p;
        for (const HCurve& c : f.alignment.curves()) {
            // Takes the first element whose end reaches the station, so a station exactly on a
            // joint belongs to the earlier element.
            if (station <= start + c.getLength()) {
                // The parameter is the share of the element's length: for elements of 100 and 50,
                // station 120 gives (120 - 100) / 50 = 0.4.
                c.getPointAtParam((station - start) / c.getLength(), p);
                break;
            }
            start += c.getLength();
        }
        benchmark::DoNotOptimize(p);
    }
}

// One edit (the last element replaced) and the first query after it.
void BM_IndexRebuildAfterEdit(benchmark::State& state) {
    // A copy, because the edits below must not reach the cached fixture that the other benchmarks
    // share.
    HAlignment alignment = fixture(static_cast<int>(state.range(0))).alignment;
    HCurve last;
    alignment.getLastConnectedCurve(last);
    double station = 0, offset = 0;
    for (auto _ : state) {
        // Putting the same curve back leaves the geometry as it was, so every iteration repeats
        // equal work. The query has to follow inside the loop: it is what builds the index, and
        // timing the edit alone would miss that.
        alignment.replaceCurve(last);
        benchmark::DoNotOptimize(alignment.getDistanceAtPoint(last.getMidPoint(), station, offset, false));
    }
}

BENCHMARK(BM_PointToStationOffset_Indexed)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK(BM_PointToStationOffset_LinearScan)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK(BM_StationToPoint_Indexed)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK(BM_StationToPoint_LinearScan)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK(BM_IndexRebuildAfterEdit)->RangeMultiplier(10)->Range(10, 10000);

} // namespace
