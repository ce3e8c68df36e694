// One call of each solver family beside a plain evaluation (mid point) of the
// curves it returns, in the same run; and one editor call in the middle of
// 100- and 1,000-element alignments beside a plain copy of the alignment
// (which every edit makes once). 10x the elements should cost at most ~12x.
#include "RuxoAlignment/RuxoAlignment.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace RuxoAlignmentCDG;

namespace {

const HLine kIn(Point2d(0, 0), Point2d(500, 0));
const HLine kOut(Point2d(500, 0), Point2d(800, 400));

void BM_SolveArcBetweenLinesByRadius(benchmark::State& state) {
    for (auto _ : state) {
        // Fresh copies each time, so that nothing the solver does to a and b carries over into the
        // next iteration. Making them is part of the measured time.
        HLine a = kIn, b = kOut;
        HArc arc;
        benchmark::DoNotOptimize(HSolver::solveArc_BetweenLinesByRadius(a, b, 120, false, arc));
    }
}

void BM_SolveArcBetweenLinesByPoint(benchmark::State& state) {
    for (auto _ : state) {
        HLine a = kIn, b = kOut;
        HArc arc;
        // The point lies inside the corner, 40 from both lines and so on the bisector.
        benchmark::DoNotOptimize(HSolver::solveArc_BetweenLinesByPoint(a, b, Point2d(480, 40), false, arc));
    }
}

void BM_SolveSCSBetweenLines(benchmark::State& state) {
    for (auto _ : state) {
        HLine a = kIn, b = kOut;
        HSpiral s1, s2;
        HArc arc;
        // A clothoid of length 40 ending at radius 150 turns by 40 / 300 = 0.133 rad. Two of them
        // leave about 0.66 of the corner's 0.927 rad to the arc, so all three pieces have room.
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
    // The infinite radius stands for a straight end; 150 and 40 repeat the values given to the
    // spiral-arc-spiral solver above.
    const HSpiral spiral(Point2d(0, 0), Point2d(1, 0), std::numeric_limits<double>::infinity(), 150, 40, false);
    for (auto _ : state) benchmark::DoNotOptimize(spiral.getMidPoint());
}

// A zig-zag of lines with an arc fitted at every inner vertex: line, arc,
// line, ... about `count` elements.
struct EditFixture {
    HAlignment alignment;
    // Guid by which the editor benchmarks address their arc.
    std::string middleArc;
};

const EditFixture& editFixture(int count) {
    static std::map<int, EditFixture> cache;
    if (auto it = cache.find(count); it != cache.end()) return it->second;
    EditFixture f;
    // A count of 100 gives 51 segments with 50 inner vertices, hence 51 lines and 50 arcs: 101
    // elements.
    const int segments = count / 2 + 1;
    std::vector<Point2d> vertices;
    // Each segment is about 107.7 long and the half turn at a vertex has tangent 0.4. Radius 30
    // uses 12 at each end of a line, and the 35 set later uses 14, so neighbouring arcs do not
    // collide.
    for (int i = 0; i <= segments; ++i) vertices.emplace_back(100.0 * i, i % 2 ? 40.0 : 0.0);
    HLine previous(vertices[0], vertices[1]);
    std::vector<HCurve> curves;
    for (int i = 1; i < segments; ++i) {
        HLine next(vertices[i], vertices[i + 1]);
        HArc arc;
        // previous is stored only after this call, so its end already fits the arc; next then
        // carries its own start into the following corner. A failure ends the chain early, still
        // closed by a line.
        if (HSolver::solveArc_BetweenLinesByRadius(previous, next, 30, false, arc) != kSuccess) break;
        curves.push_back(previous);
        curves.push_back(arc);
        previous = next;
    }
    curves.push_back(previous);
    for (const HCurve& c : curves) f.alignment.addCurve(c);
    // Lines sit at even indices and arcs at odd ones, so setting the lowest bit picks an arc: 101
    // elements give 50 | 1 = 51. This needs a chain with at least one arc.
    f.middleArc = curves[(curves.size() / 2) | 1].getGuid();
    return cache.emplace(count, std::move(f)).first->second;
}

void BM_ArcEditorSetRadiusInTheMiddle(benchmark::State& state) {
    const EditFixture& f = editFixture(static_cast<int>(state.range(0)));
    double radius = 25;
    for (auto _ : state) {
        HAlignment result;
        EditorChange change;
        benchmark::DoNotOptimize(ArcEditor::setRadius(f.alignment, f.middleArc, radius, result, change));
        // Alternates between 25 and 35, neither of which is the fixture's 30, so each call has a
        // real change to make. The edit goes into result and every call starts from the same
        // source.
        radius = radius == 25 ? 35 : 25;
    }
    // Reports the real size, as the chain has slightly more elements than the argument asks for.
    state.counters["elements"] = static_cast<double>(f.alignment.getCurveCount());
}

void BM_HPIEditorMoveInTheMiddle(benchmark::State& state) {
    const EditFixture& f = editFixture(static_cast<int>(state.range(0)));
    HPI pi;
    Point2d vertex;
    f.alignment.getHPI(f.middleArc, pi);
    pi.getHPIPoint(vertex);
    const ContinuityConstraint constraint(ContinuityConstraint::KeepTangential);
    double dy = 1;
    for (auto _ : state) {
        HAlignment result;
        EditorChange change;
        // The offset is applied to the original vertex, so the moves swing 1 up and 1 down without
        // adding up.
        benchmark::DoNotOptimize(HPIEditor::move(f.alignment, f.middleArc, vertex + Point2d(0, dy), constraint, result,
                                                 change));
        dy = -dy;
    }
}

// Reference: the copy of the alignment an edit cannot avoid.
void BM_AlignmentCopy(benchmark::State& state) {
    const EditFixture& f = editFixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The copy also dies inside the loop, so freeing it is timed too, as it is for result in
        // the editor benchmarks.
        HAlignment copy = f.alignment;
        benchmark::DoNotOptimize(copy);
    }
}

BENCHMARK(BM_ArcEditorSetRadiusInTheMiddle)->Arg(100)->Arg(1000);
BENCHMARK(BM_HPIEditorMoveInTheMiddle)->Arg(100)->Arg(1000);
BENCHMARK(BM_AlignmentCopy)->Arg(100)->Arg(1000);
BENCHMARK(BM_SolveArcBetweenLinesByRadius);
BENCHMARK(BM_SolveArcBetweenLinesByPoint);
BENCHMARK(BM_SolveSCSBetweenLines);
BENCHMARK(BM_MakeSpiralToPoint);
BENCHMARK(BM_MakeArcThreePoints);
BENCHMARK(BM_EvaluateArcMidPoint);
BENCHMARK(BM_EvaluateSpiralMidPoint);

} // namespace
