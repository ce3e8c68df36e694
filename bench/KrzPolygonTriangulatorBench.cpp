// The constrained Delaunay triangulator on comb outlines of 1,000 and 10,000 corners (long thin
// teeth, half the corners reflex) beside an ear-clipping reference written here, O(n^2) on such
// outlines, in the same run. The triangulator should be faster at 10k, and its 10k run within
// ~15x of its 1k run (triangulator_ratio).
#include "KrzBenchRuns.h"
#include "scene/attributes/KrzPolygonTriangulator.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace krzsdk;

namespace {

// A counter-clockwise comb of teeth of height 40 on a spine of height 1. With `pointedBack` the
// spine's back has a corner under every tooth (6 corners a tooth); without, the back is one edge
// from end to end (4 corners a tooth), which crosses an edge of the Delaunay triangulation per
// tooth and makes one pseudo-polygon of them all.
std::vector<KrzPoint2D> Comb(int corners, bool pointedBack)
{
    const int teeth = corners / (pointedBack ? 6 : 4);
    std::vector<KrzPoint2D> points;
    if (pointedBack) {
        for (int x = 0; x < 2 * teeth; ++x) points.push_back({double(x), 0});
    } else {
        points.push_back({0, 0});
        points.push_back({2.0 * teeth - 1, 0});
    }
    for (int t = teeth - 1; t >= 0; --t) {
        const double left = 2.0 * t;
        points.push_back({left + 1, 41});
        points.push_back({left, 41});
        if (t > 0) {
            points.push_back({left, 1});
            points.push_back({left - 1, 1});
        }
    }
    return points;
}

double Cross(const KrzPoint2D& o, const KrzPoint2D& a, const KrzPoint2D& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Ear clipping with a reflex list: an ear test looks at the reflex corners only and a clip
// re-tests its two neighbours, O(n r) for r reflex corners.
int EarClip(const std::vector<KrzPoint2D>& p, std::vector<int>& triangles)
{
    const int n = int(p.size());
    const size_t count = static_cast<size_t>(n);
    std::vector<int> prev(count), next(count);
    std::vector<char> reflex(count), alive(count, 1);
    std::vector<int> reflexList;
    for (int i = 0; i < n; ++i) {
        prev[size_t(i)] = (i + n - 1) % n;
        next[size_t(i)] = (i + 1) % n;
    }
    auto isReflex = [&](int i) { return Cross(p[size_t(prev[size_t(i)])], p[size_t(i)], p[size_t(next[size_t(i)])]) <= 0; };
    for (int i = 0; i < n; ++i) {
        reflex[size_t(i)] = isReflex(i);
        if (reflex[size_t(i)]) reflexList.push_back(i);
    }
    auto isEar = [&](int i) {
        if (reflex[size_t(i)]) return false;
        const int a = prev[size_t(i)], c = next[size_t(i)];
        for (int r : reflexList) {
            if (!alive[size_t(r)] || !reflex[size_t(r)] || r == a || r == i || r == c) continue;
            if (Cross(p[size_t(a)], p[size_t(i)], p[size_t(r)]) >= 0 && Cross(p[size_t(i)], p[size_t(c)], p[size_t(r)]) >= 0 &&
                Cross(p[size_t(c)], p[size_t(a)], p[size_t(r)]) >= 0)
                return false;
        }
        return true;
    };
    std::vector<int> ears;
    for (int i = 0; i < n; ++i) {
        if (isEar(i)) ears.push_back(i);
    }
    int remaining = n;
    while (remaining > 3 && !ears.empty()) {
        const int i = ears.back();
        ears.pop_back();
        if (!alive[size_t(i)] || !isEar(i)) continue;
        const int a = prev[size_t(i)], c = next[size_t(i)];
        triangles.push_back(a);
        triangles.push_back(i);
        triangles.push_back(c);
        alive[size_t(i)] = 0;
        next[size_t(a)] = c;
        prev[size_t(c)] = a;
        --remaining;
        for (int neighbour : {a, c}) {
            reflex[size_t(neighbour)] = isReflex(neighbour);
            if (isEar(neighbour)) ears.push_back(neighbour);
        }
    }
    if (remaining == 3) {
        int i = 0;
        while (!alive[size_t(i)]) ++i;
        triangles.push_back(prev[size_t(i)]);
        triangles.push_back(i);
        triangles.push_back(next[size_t(i)]);
    }
    return int(triangles.size() / 3);
}

struct Timing {
    double triangulator = 0.0;
    double earClipping = 0.0;
    int triangles = 0;
    int earTriangles = 0;
};

Timing RunOnce(int corners, bool pointedBack)
{
    const std::vector<KrzPoint2D> outline = Comb(corners, pointedBack);
    KrzArray<KrzPoint2D> points;
    KrzArray<std::int32_t> indices, sizes, output;
    for (const KrzPoint2D& p : outline) points.Add(p);
    for (int i = 0; i < points.GetCount(); ++i) indices.Add(i);
    indices.Add(0);
    sizes.Add(indices.GetCount());
    Timing timing;
    krzbench::StartFromTrimmedHeap();
    double start = krzbench::ThreadSeconds();
    {
        KrzPolygonTriangulator triangulator;
        if (triangulator.Triangulate(points, points.GetCount(), indices, sizes, true, output))
            timing.triangles = output.GetCount() / 3;
    }
    timing.triangulator = krzbench::ThreadSeconds() - start;
    krzbench::StartFromTrimmedHeap();
    std::vector<int> ears;
    start = krzbench::ThreadSeconds();
    timing.earTriangles = EarClip(outline, ears);
    timing.earClipping = krzbench::ThreadSeconds() - start;
    return timing;
}

void BM_TriangulatorOnCombsBesideEarClipping(benchmark::State& state, bool pointedBack)
{
    Timing small, large;
    for (auto _ : state) {
        const Timing a = RunOnce(1000, pointedBack);
        const Timing b = RunOnce(10000, pointedBack);
        auto keep = [](Timing& best, const Timing& t) {
            best.triangulator = best.triangulator == 0.0 ? t.triangulator : std::min(best.triangulator, t.triangulator);
            best.earClipping = best.earClipping == 0.0 ? t.earClipping : std::min(best.earClipping, t.earClipping);
            best.triangles = t.triangles;
            best.earTriangles = t.earTriangles;
        };
        keep(small, a);
        keep(large, b);
    }
    state.counters["triangles_1k"] = small.triangles;
    state.counters["triangles_10k"] = large.triangles;
    state.counters["ear_triangles_10k"] = large.earTriangles;
    state.counters["triangulator_1k_ms"] = small.triangulator * 1e3;
    state.counters["triangulator_10k_ms"] = large.triangulator * 1e3;
    state.counters["ear_clipping_1k_ms"] = small.earClipping * 1e3;
    state.counters["ear_clipping_10k_ms"] = large.earClipping * 1e3;
    state.counters["triangulator_ratio"] = small.triangulator > 0.0 ? large.triangulator / small.triangulator : 0.0;
    state.counters["ear_clipping_ratio"] = small.earClipping > 0.0 ? large.earClipping / small.earClipping : 0.0;
    state.counters["ear_over_triangulator_10k"] = large.triangulator > 0.0 ? large.earClipping / large.triangulator : 0.0;
}

} // namespace

BENCHMARK_CAPTURE(BM_TriangulatorOnCombsBesideEarClipping, pointed_back, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(krzbench::Runs(3));
BENCHMARK_CAPTURE(BM_TriangulatorOnCombsBesideEarClipping, straight_back, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(krzbench::Runs(3));
