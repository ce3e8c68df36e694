// Alembic import. ReadScene of built archives of n = 500 and 10n animated 1,000-point meshes,
// each under its own 24-sample Xform (the ratio should stay within about 12). CreateMesh of a
// 1M-point grid beside building the same mesh corner by corner from arrays already in memory
// (within 1.5×).
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include "../tests/components/KrzAlembicTestArchive.h"

#include "components/alembic/KrzAlembicCache.h"
#include "foundation/math/KrzVector.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzScene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace krzsdk;
namespace build = krztest::abcbuild;

// Times two ways of bringing Alembic meshes into a scene: ReadScene on whole archives, and the
// mesh reader's CreateMesh on a single large grid. Grid supplies the points and quads for both.
// The first benchmark writes its archives in child processes and gives each run its own manager,
// scene and cache. The second opens its archive once, then alternates between CreateMesh and a
// hand-built mesh in one scene, destroying both meshes each time round.
std::string BenchFile(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("krz_alembic_import_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A grid of columns × rows points and its quads.
void Grid(int columns, int rows, std::vector<float>& points, std::vector<std::int32_t>& indices, std::vector<std::int32_t>& counts)
{
    points.clear();
    indices.clear();
    counts.clear();
    // Points are stored row by row, so point (c, r) has index r * columns + c; the quads below
    // rely on this.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) points.insert(points.end(), {float(c), float(r), 0.0f});
    // The last row and column start no quad, which leaves (columns - 1) * (rows - 1) of them. A
    // single row or column gives points but no quads.
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const int a = r * columns + c;
            // The corners go round the cell, counter-clockwise seen from +z. With 2 columns the
            // first quad is 0, 1, 3, 2.
            indices.insert(indices.end(), {a, a + 1, a + columns + 1, a + columns});
            counts.push_back(4);
        }
    }
}

void SaveScene(int meshes, const std::string& path)
{
    build::Archive archive;
    archive.samplings.push_back(build::TimeSamplingRecord{24, 1.0 / 24.0, {0.0}});
    std::vector<float> points;
    std::vector<std::int32_t> indices, counts;
    // 2 × 500 gives 1,000 points and 499 quads.
    Grid(2, 500, points, indices, counts);
    std::vector<float> moved = points;
    // Starting at 2 in steps of 3 touches only the z values, so the second sample is the same grid
    // raised from z = 0 to z = 1.
    for (std::size_t i = 2; i < moved.size(); i += 3) moved[i] = 1.0f;
    std::vector<std::vector<double>> values;
    // The translation moves along x from 0 to 23, one unit per sample, so no two transform samples
    // are equal.
    for (int s = 0; s < 24; ++s) values.push_back({double(s), 0, 0});
    for (int i = 0; i < meshes; ++i) {
        build::Object mesh = build::PolyMesh("mesh", {points, moved}, indices, counts, 1);
        archive.top.children.push_back(build::Xform("x" + std::to_string(i), {0x10}, values, 1, {mesh}));
    }
    build::Writer::Save(path, build::Build(archive));
}

// Written by a child process, so the builder's freed blocks leave no warm pages in this heap.
bool SaveSceneApart(int meshes, std::string& path)
{
    // Named before the fork, so that the parent's process id is in the name and both processes use
    // the same file.
    path = BenchFile("scene_" + std::to_string(meshes) + ".abc");
    const pid_t child = ::fork();
    if (child == 0) {
        SaveScene(meshes, path);
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ReadSceneAtNAndTenNAnimatedMeshes(benchmark::State& state)
{
    const int n = 500;
    std::string small, large;
    if (!SaveSceneApart(n, small) || !SaveSceneApart(10 * n, large)) {
        state.SkipWithError("the archives could not be written");
        return;
    }
    krzbench::ReportAtNAndTenN(
        state,
        [&](int meshes) {
            KrzManager* manager = KrzManager::Create();
            KrzScene* scene = KrzScene::Create(manager, "scene");
            KrzAlembicCache cache(1);
            // Opening stays outside the clock; only ReadScene is measured.
            if (!cache.Open((meshes == n ? small : large).c_str(), 1)) state.SkipWithError("the archive did not open");
            const double start = krzbench::ThreadSeconds();
            const bool read = cache.ReadScene(scene);
            const double seconds = krzbench::ThreadSeconds() - start;
            // Every Xform holds one mesh, so the scene must end up with 500 or 5,000 of them. A
            // short read would otherwise look fast.
            if (!read || scene->GetSrcObjectCount(KrzMesh::ClassId) != meshes) state.SkipWithError("the scene was not read whole");
            // The elapsed time is already taken, so tearing the scene down does not count.
            manager->Destroy();
            return seconds;
        },
        n);
    std::remove(small.c_str());
    std::remove(large.c_str());
}

void BM_CreateMeshOfMillionPointsBesideCornerByCorner(benchmark::State& state)
{
    std::vector<float> points;
    std::vector<std::int32_t> indices, counts;
    Grid(1000, 1000, points, indices, counts);
    build::Archive archive;
    archive.top.children.push_back(build::PolyMesh("grid", {points}, indices, counts));
    const std::string path = BenchFile("grid.abc");
    build::Writer::Save(path, build::Build(archive));
    KrzAlembicCache cache(1);
    if (!cache.Open(path.c_str(), 1)) {
        state.SkipWithError("the archive did not open");
        return;
    }
    // Looked up once before the loop, so finding the object by name is not part of CreateMesh's
    // time.
    const abc::IObject grid(cache.archive.getTop(), "grid");
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    double layer = 0, reference = 0;
    for (auto _ : state) {
        double start = krzbench::ThreadSeconds();
        KrzMesh* mesh = cache.meshReader->CreateMesh(grid, scene, false, 0.0);
        layer += krzbench::ThreadSeconds() - start;
        // The 1000 × 1000 grid has 999 × 999 = 998,001 quads, and the mesh must have as many
        // polygons.
        if (mesh == nullptr || mesh->GetPolygonCount() != static_cast<int>(counts.size())) state.SkipWithError("CreateMesh failed");
        // Destroyed off the clock in each iteration, so million-point meshes do not pile up in the
        // scene and weigh on later rounds.
        if (mesh != nullptr) mesh->Destroy();

        start = krzbench::ThreadSeconds();
        KrzMesh* built = KrzMesh::Create(scene, "");
        const int n = static_cast<int>(points.size() / 3);
        built->InitControlPoints(n);
        for (int i = 0; i < n; ++i) built->SetControlPointAt(KrzVector4(points[3 * i], points[3 * i + 1], points[3 * i + 2], 1.0), i);
        std::size_t offset = 0;
        for (std::int32_t k : counts) {
            built->OpenPolygon(-1, -1, -1, true);
            // Corners are appended from last to first, which reverses the winding: the first quad,
            // stored as 0, 1, 1001, 1000, goes in as 1000, 1001, 1, 0. The counter is signed so
            // that the loop can end below zero.
            for (std::int32_t c = k - 1; c >= 0; --c) built->AppendPolygonCorner(indices[offset + static_cast<std::size_t>(c)]);
            built->ClosePolygon();
            // The index array has no separators, so each polygon starts where the counts before it
            // add up to.
            offset += static_cast<std::size_t>(k);
        }
        // Computing the normals is part of the time that CreateMesh is held against.
        built->ComputeNormals(false, false, false);
        reference += krzbench::ThreadSeconds() - start;
        built->Destroy();
    }
    manager->Destroy();
    std::remove(path.c_str());
    krzbench::ReportBesideReference(state, layer, reference, "corners", 1.0 / 1.5);
}

} // namespace

BENCHMARK(BM_ReadSceneAtNAndTenNAnimatedMeshes)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_CreateMeshOfMillionPointsBesideCornerByCorner)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
