// Meshes at scale beside plain std::vector references in the same run: a grid of about a million
// triangles built corner by corner, edge generation (reference: sorting (min, max) pairs) and
// normals flat and smoothed by edge (reference: per-corner cross products); figure to beat 3x.
// Coincident points and degenerate-polygon removal at n and 10n points: the 10n time should stay
// within about 12x the n time (items/s within a few percent of each other); so should polygons
// opened one at a time with per-polygon material and texture indexes.
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace krzsdk;

// 708 x 708 points: 707 x 707 quads, two triangles each, 999,698 triangles.
constexpr int kSide = 708;

// One manager for all benchmarks here, created on the first call and kept for the rest of the
// process. The shared grid depends on it staying alive; the other meshes are destroyed one by one
// by the benchmarks that make them.
KrzManager* Manager()
{
    static KrzManager* manager = KrzManager::Create();
    return manager;
}

// Lays out side * side points row by row, point (r, c) at index r * side + c, then splits every
// cell into two triangles. With side 3 the first cell has a = 0, b = 1, d = 3 and gives (0, 1, 3)
// and (1, 4, 3). Both wind the same way and share the diagonal 1-3, so neighbouring normals agree
// in direction. The caller destroys the mesh.
KrzMesh* BuildGrid(int side)
{
    KrzMesh* mesh = KrzMesh::Create(Manager(), "grid");
    mesh->ResetControlPoints(side * side);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) mesh->SetControlPoint(KrzVector4(c, r, std::sin(c * 0.01) * std::cos(r * 0.01)), r * side + c);
    }
    for (int r = 0; r + 1 < side; ++r) {
        for (int c = 0; c + 1 < side; ++c) {
            const int a = r * side + c;
            const int b = a + 1;
            const int d = a + side;
            mesh->OpenPolygon();
            mesh->AppendPolygonCorner(a);
            mesh->AppendPolygonCorner(b);
            mesh->AppendPolygonCorner(d);
            mesh->ClosePolygon();
            mesh->OpenPolygon();
            mesh->AppendPolygonCorner(b);
            mesh->AppendPolygonCorner(d + 1);
            mesh->AppendPolygonCorner(d);
            mesh->ClosePolygon();
        }
    }
    return mesh;
}

// The grid as bare vectors: the corners of all polygons lie end to end in corners, and a polygon
// finds its own at first to first + size - 1. The values in corners index points.
struct PlainGrid {
    struct Polygon {
        int first, size, group;
    };
    std::vector<KrzVector4> points;
    std::vector<Polygon> polygons;
    std::vector<int> corners;
};

// Must produce the same points, triangles and corner order as BuildGrid, or the reference timings
// would measure different work. The vectors grow without a reserve, so their reallocations count
// in the build time.
PlainGrid BuildPlainGrid(int side)
{
    PlainGrid grid;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) grid.points.push_back(KrzVector4(c, r, std::sin(c * 0.01) * std::cos(r * 0.01)));
    }
    for (int r = 0; r + 1 < side; ++r) {
        for (int c = 0; c + 1 < side; ++c) {
            const int a = r * side + c;
            const int b = a + 1;
            const int d = a + side;
            // The corner count is read before the insert below, which makes it the index of this
            // triangle's first corner: 0, 3, 6 and so on.
            grid.polygons.push_back({static_cast<int>(grid.corners.size()), 3, -1});
            grid.corners.insert(grid.corners.end(), {a, b, d});
            grid.polygons.push_back({static_cast<int>(grid.corners.size()), 3, -1});
            grid.corners.insert(grid.corners.end(), {b, d + 1, d});
        }
    }
    return grid;
}

// Built once and const, so the edge and normal references read the same data and do not pay for
// building it.
const PlainGrid& SharedPlainGrid()
{
    static const PlainGrid grid = BuildPlainGrid(kSide);
    return grid;
}

// Built once, with its edges already generated, because the by-edge smoothing benchmark sizes its
// array by EdgeCount. Several benchmarks use this mesh in turn, so none may destroy it, and one
// that changes its layer has to undo the change.
KrzMesh* SharedGrid()
{
    static KrzMesh* mesh = [] {
        KrzMesh* built = BuildGrid(kSide);
        built->GenerateEdges();
        return built;
    }();
    return mesh;
}

void BM_MeshBuildGrid(benchmark::State& state)
{
    for (auto _ : state) {
        KrzMesh* mesh = BuildGrid(kSide);
        benchmark::DoNotOptimize(mesh->PolygonCornerIndices());
        // Destroying the mesh is kept out of the time, and it must happen in every iteration or
        // about a million triangles would pile up per pass.
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
    // Two triangles per cell: 2 * 707 * 707 = 999,698 items per iteration.
    state.SetItemsProcessed(state.iterations() * 2 * (kSide - 1) * (kSide - 1));
}

void BM_ReferenceBuildGrid(benchmark::State& state)
{
    for (auto _ : state) {
        PlainGrid grid = BuildPlainGrid(kSide);
        benchmark::DoNotOptimize(grid.corners.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * (kSide - 1) * (kSide - 1));
}

// Regenerates edges on a mesh that already has them, so it measures the repeated call and not the
// first one. The edges counter can be checked against the one from the sorted-pairs reference.
void BM_MeshGenerateEdges(benchmark::State& state)
{
    KrzMesh* mesh = SharedGrid();
    for (auto _ : state) {
        mesh->GenerateEdges();
        benchmark::DoNotOptimize(mesh->EdgeCount());
    }
    state.counters["edges"] = mesh->EdgeCount();
    state.SetItemsProcessed(state.iterations() * mesh->CornerCount());
}

// Finds the unique edges by sorting. Each polygon side becomes a record, equal point pairs end up
// next to each other, and the first record of each run stands for the edge. On the 708 grid that
// gives 1,500,961 edges: 500,556 along the rows, as many along the columns and 499,849 diagonals.
void BM_ReferenceEdgesBySortedPairs(benchmark::State& state)
{
    const PlainGrid& grid = SharedPlainGrid();
    std::size_t edges = 0;
    for (auto _ : state) {
        struct Side {
            std::uint64_t pair;
            int corner;
        };
        std::vector<Side> sides;
        sides.reserve(grid.corners.size());
        for (const PlainGrid::Polygon& polygon : grid.polygons) {
            for (int k = 0; k < polygon.size; ++k) {
                const int a = grid.corners[static_cast<std::size_t>(polygon.first + k)];
                // The modulo closes the polygon: for k = 2 in a triangle the side runs back to
                // corner 0.
                const int b = grid.corners[static_cast<std::size_t>(polygon.first + (k + 1) % polygon.size)];
                // The smaller point goes in the high 32 bits and the larger in the low ones, so a
                // side walked from 5 to 2 and its neighbour's from 2 to 5 get the same key.
                sides.push_back({(std::uint64_t(std::min(a, b)) << 32) | std::uint32_t(std::max(a, b)), polygon.first + k});
            }
        }
        // Ties are broken by corner, so the first record of a run holds the lowest corner that
        // uses the edge. The filter below relies on that.
        std::sort(sides.begin(), sides.end(),
                  [](const Side& x, const Side& y) { return x.pair != y.pair ? x.pair < y.pair : x.corner < y.corner; });
        std::vector<int> result;
        for (std::size_t i = 0; i < sides.size(); ++i) {
            if (i == 0 || sides[i].pair != sides[i - 1].pair) result.push_back(sides[i].corner);
        }
        // The representatives come out in point-pair order; this puts them back in corner order.
        std::sort(result.begin(), result.end());
        edges = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["edges"] = static_cast<double>(edges);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(grid.corners.size()));
}

// Runs without a smoothing element on the layer, which is what separates it from the by-edge
// benchmark. That one takes its element off at its end, so the shared grid is in the same state
// here whenever this runs.
void BM_MeshComputeNormalsFlat(benchmark::State& state)
{
    KrzMesh* mesh = SharedGrid();
    for (auto _ : state) {
        mesh->ComputeNormals(true, false, false);
        benchmark::DoNotOptimize(mesh->LayerAt(0)->GetNormalElement());
    }
    state.SetItemsProcessed(state.iterations() * mesh->CornerCount());
}

void BM_MeshComputeNormalsByEdge(benchmark::State& state)
{
    KrzMesh* mesh = SharedGrid();
    KrzLayer* layer = mesh->LayerAt(0);
    if (!layer->GetSmoothingElement()) {
        // Setup before the timed loop. The element is removed at the end of this function, so it
        // is made anew each time the library calls the function again with another iteration
        // count.
        auto* smoothing = static_cast<KrzLayerElementSmoothing*>(layer->CreateElement(KrzLayerElementKind::Smoothing));
        smoothing->SetMappingMode(KrzMappingMode::ByEdge);
        // By-edge mapping needs one entry per edge, so the count comes from the edges generated in
        // SharedGrid. The loop below sets every second edge to 1, which mixes two kinds of edge
        // around the points.
        smoothing->GetDirectArray()->SetCount(mesh->EdgeCount());
        for (int e = 0; e < mesh->EdgeCount(); e += 2) smoothing->GetDirectArray()->SetAt(e, 1);
    }
    for (auto _ : state) {
        mesh->ComputeNormals(true, false, false);
        benchmark::DoNotOptimize(layer->GetNormalElement());
    }
    state.SetItemsProcessed(state.iterations() * mesh->CornerCount());
    // Later benchmarks want flat normals again.
    KrzLayerElementSmoothing* smoothing = layer->GetSmoothingElement();
    // The layer drops its pointer before the element is released, so it does not keep one to a
    // released object.
    layer->SetSmoothingElement(nullptr);
    smoothing->Release();
}

// For every corner, crosses the side to the next corner with the side to the previous one and
// normalizes the result. For corner a of a flat cell, next is (1, 0) away and previous (0, 1), so
// the normal is +z. It repeats this at all three corners of a triangle, matching output that has
// one normal per corner.
void BM_ReferenceCornerCrossProducts(benchmark::State& state)
{
    const PlainGrid& grid = SharedPlainGrid();
    for (auto _ : state) {
        std::vector<KrzVector4> normals(grid.corners.size());
        for (const PlainGrid::Polygon& polygon : grid.polygons) {
            for (int k = 0; k < polygon.size; ++k) {
                // Adding size - 1 instead of subtracting 1 keeps the index from going negative: k
                // = 0 in a triangle gives 2.
                const KrzVector4& p = grid.points[static_cast<std::size_t>(grid.corners[static_cast<std::size_t>(polygon.first + (k + polygon.size - 1) % polygon.size)])];
                const KrzVector4& c = grid.points[static_cast<std::size_t>(grid.corners[static_cast<std::size_t>(polygon.first + k)])];
                const KrzVector4& n = grid.points[static_cast<std::size_t>(grid.corners[static_cast<std::size_t>(polygon.first + (k + 1) % polygon.size)])];
                const double ux = n.x - c.x, uy = n.y - c.y, uz = n.z - c.z;
                const double vx = p.x - c.x, vy = p.y - c.y, vz = p.z - c.z;
                KrzVector4 cross(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 1);
                const double length = std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
                // A zero-area corner has a zero cross product; it is stored as it is instead of
                // being divided by zero.
                if (length > 0) cross = KrzVector4(cross.x / length, cross.y / length, cross.z / length, 1);
                normals[static_cast<std::size_t>(polygon.first + k)] = cross;
            }
        }
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(grid.corners.size()));
}

// An unshared grid: every corner has its own point, so each position is held by up to six points.
KrzMesh* UnsharedGrid(int side)
{
    KrzMesh* mesh = BuildGrid(side);
    // Unsharing needs layer 0.
    if (mesh->LayerCount() == 0) mesh->AppendLayer();
    mesh->UnshareControlPoints();
    return mesh;
}

// With a point per corner, side 100 gives 99 * 99 * 6 = 58,806 points and side 316 gives 595,350,
// about ten times as many. Building and unsharing happen before the loop, and the map is reused
// between iterations.
void BM_FindCoincidentPoints(benchmark::State& state)
{
    KrzMesh* mesh = UnsharedGrid(static_cast<int>(state.range(0)));
    KrzArray<std::int32_t> map;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mesh->FindCoincidentPoints(map));
    }
    state.counters["points"] = mesh->ControlPointCount();
    state.SetItemsProcessed(state.iterations() * mesh->ControlPointCount());
    mesh->Destroy();
}

void BM_RemoveDegeneratePolygons(benchmark::State& state)
{
    // Every tenth triangle collapses onto one point; edges, by-edge smoothing and by-corner UVs
    // follow every deletion.
    KrzMesh* model = BuildGrid(static_cast<int>(state.range(0)));
    std::int32_t* indices = model->PolygonCornerIndices();
    for (int p = 0; p < model->GetPolygonCount(); p += 10) {
        // Writes straight into the mesh's corner indices: triangle (a, b, d) becomes (a, a, d),
        // with two corners on one point. Side 100 has 19,602 triangles, of which 1,961 are changed
        // this way.
        indices[model->PolygonFirstCorner(p) + 1] = indices[model->PolygonFirstCorner(p)];
    }
    // Edges come from the corner indices, so they are generated after the indices are changed; the
    // smoothing array below is then sized by the final edge count.
    model->GenerateEdges();
    KrzLayer* layer = model->LayerAt(0);
    auto* smoothing = static_cast<KrzLayerElementSmoothing*>(layer->CreateElement(KrzLayerElementKind::Smoothing));
    smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    smoothing->GetDirectArray()->SetCount(model->EdgeCount());
    auto* uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst, true));
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // Per-corner mapping through an index array needs one index for each polygon corner.
    uv->GetIndexArray()->SetCount(model->CornerCount());
    int removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Removal changes the mesh, so each iteration works on a fresh copy of the model. The copy
        // and its destruction run with the timer paused, leaving the removal alone in the time.
        KrzMesh* mesh = KrzMesh::Create(Manager(), "work");
        mesh->Copy(*model);
        state.ResumeTiming();
        // Assigned, not summed: every copy starts from the same model, so the counter shows the
        // result of one pass.
        removed = mesh->RemoveDegeneratePolygons();
        state.PauseTiming();
        mesh->Destroy();
        state.ResumeTiming();
    }
    state.counters["points"] = model->ControlPointCount();
    state.counters["removed"] = removed;
    state.SetItemsProcessed(state.iterations() * model->CornerCount());
    model->Destroy();
}

// Polygons opened one at a time with a per-polygon material and diffuse texture index, as the
// readers do: n and 10n polygons, the 10n time within about 12x the n time; beside it, 10n
// std::vector::push_back calls of the two indexes (the floor of the work).
void BM_OpenPolygonsWithMaterialIndexes(benchmark::State& state)
{
    // Polygon 0 is opened and both mappings are prepared before the clock starts, so the time
    // covers the remaining polygons - 1 calls. No corners are added, which leaves the cost of
    // opening and of storing the indexes. The mesh is destroyed after the clock is read.
    const auto run = [](int polygons) {
        KrzMesh* mesh = KrzMesh::Create(Manager(), "indexed");
        mesh->OpenPolygon(0, 0, -1, true);
        mesh->PrepareMaterialMapping(3);
        mesh->PrepareTextureMapping(3, KrzTextureChannelFirst);
        const double start = krzbench::ThreadSeconds();
        // Materials cycle through 0 to 6 and textures through 0 to 4, so the pair changes with
        // every polygon and repeats after 35.
        for (int p = 1; p < polygons; ++p) mesh->OpenPolygon(p % 7, p % 5, -1, true);
        const double seconds = krzbench::ThreadSeconds() - start;
        mesh->Destroy();
        return seconds;
    };
    const int n = krzbench::Size(100000, 1000);
    krzbench::ReportAtNAndTenN(state, run, n);
    // Runs once, after the mesh measurement. The vectors start empty and are not reserved, so
    // their growth is included, and they receive the same p % 7 and p % 5 values as the mesh.
    const double start = krzbench::ThreadSeconds();
    std::vector<std::int32_t> materials;
    std::vector<std::int32_t> textures;
    for (int p = 0; p < 10 * n; ++p) {
        materials.push_back(p % 7);
        textures.push_back(p % 5);
    }
    benchmark::DoNotOptimize(materials.data());
    benchmark::DoNotOptimize(textures.data());
    state.counters["vector_10n_ms"] = (krzbench::ThreadSeconds() - start) * 1e3;
}

} // namespace

// By default the library runs benchmarks in the order they are registered, so each plain reference
// is listed right after the mesh work it is compared with.
BENCHMARK(BM_MeshBuildGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceBuildGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshGenerateEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceEdgesBySortedPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshComputeNormalsFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshComputeNormalsByEdge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCornerCrossProducts)->Unit(benchmark::kMillisecond);
// n and 10n points: sides 100 and 316 (unshared: six points per grid position).
BENCHMARK(BM_FindCoincidentPoints)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
// Sides 100 and 316 give 10,000 and 99,856 shared points here, again close to a factor of ten.
BENCHMARK(BM_RemoveDegeneratePolygons)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPolygonsWithMaterialIndexes)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
