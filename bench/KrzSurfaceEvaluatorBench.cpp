// A 64 x 64 bicubic B-spline patch at step 16 (977 x 977 vertices) through Evaluate, tables built
// in the timed part, beside a per-vertex reference in the same run: KrzSurfaceBasis at each
// vertex's parameters over the equivalent uniform knot vector, positions only. Evaluate also writes
// derivatives and normals and should be at least as fast (evaluate_over_reference <= 1).
#include "KrzBenchRuns.h"
#include "geometry/ops/KrzGeometrySupport.h"
#include "scene/attributes/KrzSurfaceEvaluator.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace krzsdk;

namespace {

// A cubic patch has one span fewer per side for each of three control points, so 64 points give 61
// spans, and 61 * 16 + 1 = 977 vertices a side. EvaluateSeconds, ReferenceSeconds and the buffer
// sizes in the benchmark all rest on these two numbers.
constexpr int kCount = 64;
constexpr unsigned kStep = 16;

// Row-major: the point of row r, column c is at r * kCount + c, the order ReferenceSeconds indexes
// by. Only z is curved, x and y follow the column and row.
std::vector<KrzVector4> Grid()
{
    std::vector<KrzVector4> grid;
    for (int r = 0; r < kCount; ++r) {
        for (int c = 0; c < kCount; ++c) grid.emplace_back(c, r, std::sin(0.3 * c) * std::cos(0.2 * r));
    }
    return grid;
}

// Times the whole life of an evaluator, from creation to destruction. The caller allocates both
// outputs beforehand, one entry per vertex, so no buffer allocation is timed. Returns 0 when
// Evaluate fails.
double EvaluateSeconds(const std::vector<KrzVector4>& grid, std::vector<KrzVector4>& positions,
                       std::vector<KrzVector4>& normals, int& vertices)
{
    const double start = krzbench::ThreadSeconds();
    KrzSurfaceEvaluator* evaluator = CreatePatchEvaluator(3, 3);
    evaluator->SetStepU(kStep);
    evaluator->SetStepV(kStep);
    evaluator->SetControlPoints(grid.data(), kCount, kCount);
    // Asked for after the steps and control points are set. The buffers passed in hold 977 * 977 =
    // 954529 entries, which this product must not exceed.
    vertices = evaluator->GetVertexCountU() * evaluator->GetVertexCountV();
    evaluator->SetPositionOutput(positions.data());
    evaluator->SetNormalOutput(normals.data());
    const bool evaluated = evaluator->Evaluate(nullptr);
    DestroyEvaluator(evaluator);
    const double seconds = krzbench::ThreadSeconds() - start;
    return evaluated ? seconds : 0.0;
}

// The same vertices from the tensor basis: the uniform cubic patch's span j is the knot interval
// [j + 3, j + 4] of the knots 0, 1, ..., count + 3.
double ReferenceSeconds(const std::vector<KrzVector4>& grid, std::vector<KrzVector4>& positions)
{
    // Order 4 over 64 control points takes 68 knots, 0 to 67. They and the parameters are built
    // before the clock starts.
    std::vector<double> knots(kCount + 4);
    for (int i = 0; i < kCount + 4; ++i) knots[size_t(i)] = i;
    const int spans = kCount - 3;
    const int side = spans * int(kStep) + 1;
    std::vector<double> parameters(static_cast<size_t>(side));
    // The valid range runs from knot 3 to knot 64: i = 0 gives 3.0, i = 16 gives 4.0 and the last,
    // i = 976, gives 3 + 61 = 64.0.
    for (int i = 0; i < side; ++i) parameters[size_t(i)] = 3.0 + double(i) / kStep;
    const double start = krzbench::ThreadSeconds();
    double uScratch[4], vScratch[4], basis[16];
    size_t vertex = 0;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column, ++vertex) {
            int firstU = 0, firstV = 0;
            // Columns step along u and rows along v. The call gives 16 weights and the first
            // control point they apply to in each direction.
            KrzSurfaceBasis(parameters[size_t(column)], parameters[size_t(row)], kCount, kCount, 4, 4, knots.data(),
                            knots.data(), uScratch, vScratch, basis, firstU, firstV);
            double x = 0.0, y = 0.0, z = 0.0;
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    // i walks rows (v) and j columns (u), matching the weight at i * 4 + j. With
                    // firstV = 1, firstU = 2, i = 0, j = 3 this reads grid[64 + 5] = grid[69].
                    const KrzVector4& p = grid[size_t((firstV + i) * kCount + firstU + j)];
                    const double w = basis[i * 4 + j];
                    x += w * p.x;
                    y += w * p.y;
                    z += w * p.z;
                }
            }
            // B-spline weights sum to 1, so no division by a summed weight is needed.
            positions[vertex].Set(x, y, z, 1.0);
        }
    }
    return krzbench::ThreadSeconds() - start;
}

void BM_PatchEvaluateBesideSurfaceBasis(benchmark::State& state)
{
    const std::vector<KrzVector4> grid = Grid();
    const size_t side = size_t(kCount - 3) * kStep + 1;
    std::vector<KrzVector4> positions(side * side), normals(side * side), reference(side * side);
    // 0 stands for no reading yet, so the first iteration's time is taken as it is and later ones
    // go through min.
    double fastestEvaluate = 0.0, fastestReference = 0.0;
    int vertices = 0;
    for (auto _ : state) {
        const double evaluate = EvaluateSeconds(grid, positions, normals, vertices);
        const double basis = ReferenceSeconds(grid, reference);
        fastestEvaluate = fastestEvaluate == 0.0 ? evaluate : std::min(fastestEvaluate, evaluate);
        fastestReference = fastestReference == 0.0 ? basis : std::min(fastestReference, basis);
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(reference.data());
    }
    // Both give the same surface.
    double largestDifference = 0.0;
    // Runs after the timed loop on the vertices the last iteration left. Index i must mean the
    // same vertex in both arrays, so both sides have to write in the same row and column order.
    for (size_t i = 0; i < positions.size(); ++i) {
        largestDifference = std::max(largestDifference, std::fabs(positions[i].z - reference[i].z));
    }
    state.counters["vertices"] = vertices;
    state.counters["evaluate_ms"] = fastestEvaluate * 1e3;
    state.counters["reference_ms"] = fastestReference * 1e3;
    state.counters["evaluate_over_reference"] = fastestReference > 0.0 ? fastestEvaluate / fastestReference : 0.0;
    state.counters["largest_difference"] = largestDifference;
}

} // namespace

BENCHMARK(BM_PatchEvaluateBesideSurfaceBasis)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
