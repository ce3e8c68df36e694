// Alembic archives. Open: the access object's Open (walk, entries, channel lists) of built archives
// of n = 2,000 and 10n animated poly meshes, each under its own Xform; the ratio should stay within
// about 12. Reads: ReadFloats of a 1M-point positions sample beside a pread of its payload from the
// same file in the same run (within 2×), and of hdf5/cube.abc's positions beside a direct H5Dread
// of the same dataset (within 3×).
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include "../tests/components/KrzAlembicTestArchive.h"

#include "components/alembic/KrzAlembicCache.h"

#include <benchmark/benchmark.h>
#include <hdf5.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace krzsdk;
namespace build = krztest::abcbuild;

// Prepares an Alembic archive, built here or taken from a samples folder, and times the cache's
// calls on it between two ThreadSeconds readings. The open benchmark writes its inputs in child
// processes and uses a new cache for each run. The two read benchmarks keep one open cache and one
// channel id, and time the cache and its reference in the same iteration. Setup and checks stay
// off the clock, and failures are reported through SkipWithError.
std::string BenchFile(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("krz_alembic_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

void SaveMeshes(int meshes, const std::string& path)
{
    build::Archive archive;
    archive.samplings.push_back(build::TimeSamplingRecord{2, 1.0 / 24.0, {0.0}});
    for (int i = 0; i < meshes; ++i) {
        const float f = static_cast<float>(i);
        // One triangle with two position samples: the first lies at z = 0, the second at z = i.
        // For mesh 0 the two samples are therefore equal; for mesh 5 the triangle moves from z = 0
        // to z = 5.
        build::Object mesh = build::PolyMesh("mesh", {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, f, 1, 0, f, 1, 1, f}}, {0, 1, 2}, {3}, 1);
        // The mesh name can repeat because each mesh has its own parent, and only the parents need
        // distinct names: /x0/mesh, /x1/mesh.
        archive.top.children.push_back(build::Xform("x" + std::to_string(i), {0x10}, {{f, 0, 0}}, 0, {mesh}));
    }
    build::Writer::Save(path, build::Build(archive));
}

// The archives are written by a child process: the builder's many freed blocks would otherwise
// leave warm pages in this heap that the smaller run reuses and the larger one cannot.
bool SaveMeshesApart(int meshes, std::string& path)
{
    // The path is made before the fork because it contains the process id: made in the child, it
    // would name a file the parent never opens.
    path = BenchFile("meshes_" + std::to_string(meshes) + ".abc");
    const pid_t child = ::fork();
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // stdio buffers it inherited from the parent.
    if (child == 0) {
        SaveMeshes(meshes, path);
        ::_exit(0);
    }
    int status = 0;
    // A failed fork returns -1 and must be ruled out before waitpid, which would take -1 as any
    // child. A child ended by a signal fails WIFEXITED and counts as a failed save.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_OpenAtNAndTenNAnimatedMeshes(benchmark::State& state)
{
    const int n = 2000;
    std::string small, large;
    if (!SaveMeshesApart(n, small) || !SaveMeshesApart(10 * n, large)) {
        state.SkipWithError("the archives could not be written");
        return;
    }
    krzbench::ReportAtNAndTenN(
        state,
        [&](int meshes) {
            // A new cache for each run makes every Open start from nothing. Its construction and
            // destruction both fall outside the measured span.
            KrzAlembicCache cache(1);
            const double start = krzbench::ThreadSeconds();
            const bool opened = cache.Open((meshes == n ? small : large).c_str(), 1);
            const double seconds = krzbench::ThreadSeconds() - start;
            // Each mesh brings two entries, its Xform and itself, so 2,000 meshes must give 4,000.
            // Without this check a partial open would pass as a fast one.
            if (!opened || cache.entries.GetCount() != 2 * meshes) state.SkipWithError("the archive did not open whole");
            return seconds;
        },
        n);
    std::remove(small.c_str());
    std::remove(large.c_str());
}

void BM_ReadFloatsOfMillionPointsBesidePread(benchmark::State& state)
{
    const int points = 1000000;
    std::vector<float> first(static_cast<std::size_t>(points) * 3), second(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<float>(i % 9973) * 0.5f + 0.25f;
        second[i] = first[i] + 1.0f;
    }
    build::Archive archive;
    archive.top.children.push_back(build::PolyMesh("big", {first, second}, {0, 1, 2}, {3}));
    const std::string path = BenchFile("million.abc");
    const std::string bytes = build::Build(archive);
    build::Writer::Save(path, bytes);
    // The payload of the second sample, found by its bytes.
    const char* payload = reinterpret_cast<const char*>(second.data());
    const auto at = std::search(bytes.begin(), bytes.end(), payload, payload + 256);
    const off_t offset = static_cast<off_t>(at - bytes.begin());

    KrzAlembicCache cache(1);
    std::int32_t id = -1;
    if (!cache.Open(path.c_str(), 1) || !cache.FindChannel("/big[P]", id) || at == bytes.end()) {
        state.SkipWithError("the archive did not open");
        return;
    }
    const int file = ::open(path.c_str(), O_RDONLY);
    std::vector<float> buffer(first.size());
    // ReadFloats is given the number of points, pread the number of bytes: 1,000,000 points are
    // 3,000,000 floats, or 12,000,000 bytes.
    const std::size_t payloadBytes = buffer.size() * sizeof(float);
    const KrzTimeValue time(KrzTimeValue::TicksPerSecond);
    // The first reads of a file just written cost the page cache its settling: both sides read warm.
    if (!cache.ReadFloats(id, buffer.data(), points, &time) ||
        ::pread(file, buffer.data(), payloadBytes, offset) != static_cast<ssize_t>(payloadBytes))
        state.SkipWithError("the warm-up reads failed");
    double layer = 0, reference = 0;
    for (auto _ : state) {
        double start = krzbench::ThreadSeconds();
        if (!cache.ReadFloats(id, buffer.data(), points, &time)) state.SkipWithError("ReadFloats failed");
        layer += krzbench::ThreadSeconds() - start;
        // Element 5 is 3.75 in the second sample and 2.75 in the first, so one comparison tells
        // them apart. It has to come before the pread, which overwrites the same buffer.
        if (buffer[5] != second[5]) state.SkipWithError("ReadFloats read the wrong sample");
        start = krzbench::ThreadSeconds();
        if (::pread(file, buffer.data(), payloadBytes, offset) != static_cast<ssize_t>(payloadBytes)) state.SkipWithError("pread failed");
        reference += krzbench::ThreadSeconds() - start;
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(file);
    std::remove(path.c_str());
    // The limit is passed as the inverse of the allowed factor: within 2× becomes 1/2.
    krzbench::ReportBesideReference(state, layer, reference, "pread", 1.0 / 2.0);
}

std::filesystem::path Samples()
{
    // A variable that is set but empty counts as unset, and a set one wins over the folder
    // compiled in.
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder != nullptr && *folder) return folder;
#ifdef KRZ_BENCH_SAMPLES_DIR
    return KRZ_BENCH_SAMPLES_DIR;
#else
    // With an empty path the sample's name stays relative, so it is looked up from the working
    // directory.
    return {};
#endif
}

void BM_Hdf5CubePositionsBesideH5Dread(benchmark::State& state)
{
    const std::string path = (Samples() / "Alembic" / "hdf5" / "cube.abc").string();
    KrzAlembicCache cache(1);
    std::int32_t id = -1;
    if (!cache.Open(path.c_str(), 1) || !cache.FindChannel("/root/world/xform/pCube1/pCubeShape1[P]", id)) {
        state.SkipWithError("hdf5/cube.abc did not open (KRZ_SAMPLES_DIR)");
        return;
    }
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const char* dataset = "/ABC/root/world/xform/pCube1/pCubeShape1/.prop/.geom/P.smp0";
    float ours[24], theirs[24];
    KrzTimeValue time;
    // About 41.7 s. This time has to select the sample stored as P.smp0, or the comparison after
    // the reads fails.
    time.SetSecondDouble(1001.0 / 24.0);
    // One read moves only 96 bytes (8 points of 3 floats), too little to time alone, so each side
    // is timed over a batch.
    const int calls = 200;
    double layer = 0, reference = 0;
    for (auto _ : state) {
        double start = krzbench::ThreadSeconds();
        for (int i = 0; i < calls; ++i) {
            if (!cache.ReadFloats(id, ours, 8, &time)) state.SkipWithError("ReadFloats failed");
        }
        layer += krzbench::ThreadSeconds() - start;
        start = krzbench::ThreadSeconds();
        for (int i = 0; i < calls; ++i) {
            // Opening and closing the dataset is part of the reference's time. H5S_ALL reads the
            // whole dataset, so it must fit the 24 floats of the target.
            const hid_t set = H5Dopen2(file, dataset, H5P_DEFAULT);
            H5Dread(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, theirs);
            H5Dclose(set);
        }
        reference += krzbench::ThreadSeconds() - start;
        // Compares bit for bit, after both clocks have stopped.
        if (std::memcmp(ours, theirs, sizeof ours) != 0) state.SkipWithError("the two reads differ");
    }
    H5Fclose(file);
    krzbench::ReportBesideReference(state, layer, reference, "H5Dread", 1.0 / 3.0);
}

} // namespace

BENCHMARK(BM_OpenAtNAndTenNAnimatedMeshes)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ReadFloatsOfMillionPointsBesidePread)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(10));
BENCHMARK(BM_Hdf5CubePositionsBesideH5Dread)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
