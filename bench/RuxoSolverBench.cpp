// One call of each solver family beside a plain evaluation (mid point) of the
// curves it returns, in the same run.
#include "RuxoAlignment/RuxoAlignment.h"

#include <benchmark/benchmark.h>

#include <limits>

using namespace RuxoAlignmentCDG;

namespace {

const HLine kIn(Point2d(0, 0), Point2d(500, 0));
const HLine kOut(Point2d(500, 0), Point2d(800, 400));

void BM_SolveArcBetweenLinesByRadius(benchmark::State& state) {
    for (auto _ : state) {
        HLine a = kIn, b = kOut;
        HArc arc;
        benchmark::DoNotOptimize(HSolver::solveArc_BetweenLinesByRadius(a, b, 120, false, arc));
    }
}

void BM_SolveArcBetweenLinesByPoint(benchmark::State& state) {
    for (auto _ : state) {
        HLine a = kIn, b = kOut;
        HArc arc;
        benchmark::DoNotOptimize(HSolver::solveArc_BetweenLinesByPoint(a, b, Point2d(480, 40), false, arc));
    }
}

void BM_SolveSCSBetweenLines(benchmark::State& state) {
    for (auto _ : state) {
        HLine a = kIn, b = kOut;
        HSpiral s1, s2;
        HArc arc;
        benchmark::DoNotOptimize(HSolver::solveSCS_BetweenLinesByRadiusSpLen(a, b, 150, 40, 40, s1, arc, s2, false));
    }
}

void BM_MakeSpiralToPoint(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(HSolver::makeSpiral_ByPt1DirAndPt2(Point2d(0, 0), Point2d(1, 0), Point2d(80, 20), true));
}

void BM_MakeArcThreePoints(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(HSolver::makeArc(Point2d(0, 0), Point2d(40, 10), Point2d(70, 40)));
}

// Reference: evaluating the pieces a solver returns.
void BM_EvaluateArcMidPoint(benchmark::State& state) {
    const HArc arc(Point2d(0, 0), Point2d(1, 0), 120, 80, false);
    for (auto _ : state) benchmark::DoNotOptimize(arc.getMidPoint());
}

void BM_EvaluateSpiralMidPoint(benchmark::State& state) {
    const HSpiral spiral(Point2d(0, 0), Point2d(1, 0), std::numeric_limits<double>::infinity(), 150, 40, false);
    for (auto _ : state) benchmark::DoNotOptimize(spiral.getMidPoint());
}

BENCHMARK(BM_SolveArcBetweenLinesByRadius);
BENCHMARK(BM_SolveArcBetweenLinesByPoint);
BENCHMARK(BM_SolveSCSBetweenLines);
BENCHMARK(BM_MakeSpiralToPoint);
BENCHMARK(BM_MakeArcThreePoints);
BENCHMARK(BM_EvaluateArcMidPoint);
BENCHMARK(BM_EvaluateSpiralMidPoint);

} // namespace
