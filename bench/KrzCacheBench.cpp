// The point-cache object on PC2 files beside stdio in one run: ReadSample over every frame of a
// PC2 file of 500 samples of 100,000 points beside fread of the same blocks. Goal: within 1.3x
// (of_fread at least 1 / 1.3) and no allocation after the first frame (allocs_after_first 0,
// counted through the allocation hooks). KrzConvertPc2ToQc at n and 10n samples: ratio at most
// about 12. Processor time of the thread. KRZ_BENCH_SMOKE: 20 samples.
#include "components/cache/KrzCache.h"
#include "components/cache/KrzPc2CacheIO.h"
#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"

#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

// Times two readers over one PC2 file of generated floats and compares the sums they return, so
// that a reader giving different data fails the run. The allocation hooks and ReadWithCache share
// gAllocations and gCounting: the reader switches counting on once its first frame is in and off
// at its end, and the hooks add to the total in between. BM_ReadSamplePc2 needs its steps in
// order: write the file, install the hooks, create the manager and cache, then measure. The second
// benchmark writes a smaller file for each sample count and times the conversion alone.
constexpr std::int32_t kPoints = 100000;

int Samples() { return krzbench::Size(500, 20); }

std::string Folder()
{
    // Built on the first call and then kept. The process id separates runs that go on at the same
    // time, and the trailing slash matters because callers append the file name directly.
    static const std::string folder = [] {
        std::string path = "/tmp/krzcachebench_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void WritePc2(const std::string& path, int samples, std::int32_t points)
{
    // Three floats per point, so 100,000 points give a block of 300,000 floats.
    std::vector<float> block(static_cast<std::size_t>(points) * 3);
    KrzPc2CacheIO file;
    if (!file.Open(path.c_str(), true) || !file.WriteHeader(points, samples, 0.0f, 1.0f)) std::abort();
    for (int s = 0; s < samples; ++s) {
        // The values depend on both frame and position, so reading the wrong frame changes the
        // sum: the last float of frame 2 is about 2 + 299.999.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(s) + static_cast<float>(i) * 1e-3f;
        if (!file.WriteFrame(s, block.data())) std::abort();
    }
    if (!file.Close()) std::abort();
}

// Allocation calls through the SDK hooks while counting is on.
long gAllocations = 0;
// Plain variables without synchronisation, so the hooks must be called from one thread while this
// is set.
bool gCounting = false;
void* CountMalloc(std::size_t size)
{
    if (gCounting) ++gAllocations;
    return std::malloc(size);
}
void* CountCalloc(std::size_t count, std::size_t size)
{
    if (gCounting) ++gAllocations;
    return std::calloc(count, size);
}
void* CountRealloc(void* pointer, std::size_t size)
{
    if (gCounting) ++gAllocations;
    return std::realloc(pointer, size);
}
// Installs the counting functions for the life of the object and passes null for each hook
// afterwards. The counters forward to the C library, which is why std::free can serve as the
// matching release.
struct Hooks {
    Hooks()
    {
        KrzSetMallocHook(&CountMalloc);
        KrzSetCallocHook(&CountCalloc);
        KrzSetReallocHook(&CountRealloc);
        KrzSetFreeHook(&std::free);
    }
    ~Hooks()
    {
        KrzSetMallocHook(nullptr);
        KrzSetCallocHook(nullptr);
        KrzSetReallocHook(nullptr);
        KrzSetFreeHook(nullptr);
    }
};

double ReadWithCache(KrzCache* cache, int samples)
{
    double sum = 0;
    for (int s = 0; s < samples; ++s) {
        KrzTimeValue at;
        at.SetFrameCount(s);
        float* data = nullptr;
        std::uint32_t count = 0;
        // Both outputs must be filled in, since the last float is read through them below.
        if (!cache->ReadSample(data, count, at, 0)) std::abort();
        // Set after the read of frame 0, so that frame's allocations stay out of the count. With
        // 500 samples the count covers frames 1 to 499.
        if (s == 0) gCounting = true;
        sum += data[count - 1];
    }
    gCounting = false;
    return sum;
}

double ReadWithFread(const std::string& path, int samples, std::int32_t points)
{
    std::vector<float> block(static_cast<std::size_t>(points) * 3);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) std::abort();
    double sum = 0;
    for (int s = 0; s < samples; ++s) {
        // Frames follow a 32-byte header and take 12 bytes per point, so frame 2 of 100,000 points
        // starts at 32 + 2 * 1,200,000 = 2,400,032. Widening s first keeps the product in long; in
        // 32 bits it would overflow from frame 1,790 on.
        if (std::fseek(file, 32 + static_cast<long>(s) * points * 12, SEEK_SET) != 0) std::abort();
        if (std::fread(block.data(), sizeof(float), block.size(), file) != block.size()) std::abort();
        sum += block.back();
    }
    std::fclose(file);
    return sum;
}

void BM_ReadSamplePc2(benchmark::State& state)
{
    const std::string path = Folder() + "bench.pc2";
    WritePc2(path, Samples(), kPoints);
    // Declared ahead of the manager and still alive when the manager is destroyed below, so the
    // SDK objects are made and released under the same hooks.
    Hooks hooks;
    KrzManager* manager = KrzManager::Create();
    KrzCache* cache = KrzCache::Create(manager, "bench");
    cache->SetFileType(KrzCachePc2);
    cache->SetFileNames("bench.pc2", path.c_str());
    if (!cache->OpenForReading()) std::abort();
    double layer = 0, reference = 0;
    long after = 0;
    for (auto _ : state) {
        // Reset for each pass and added to the total afterwards, so one late allocation in one
        // pass still shows in the counter.
        gAllocations = 0;
        double start = krzbench::ThreadSeconds();
        const double a = ReadWithCache(cache, Samples());
        const double one = krzbench::ThreadSeconds() - start;
        after += gAllocations;
        start = krzbench::ThreadSeconds();
        const double b = ReadWithFread(path, Samples(), kPoints);
        const double two = krzbench::ThreadSeconds() - start;
        // Exact comparison is right here: both readers add the same floats in the same order.
        if (a != b) state.SkipWithError("the values differ");
        layer += one;
        reference += two;
        // Reports the cache pass alone as the iteration's time; the fread pass goes only into the
        // ratio.
        state.SetIterationTime(one);
    }
    krzbench::ReportBesideReference(state, layer, reference, "fread", 1.0 / 1.3);
    state.counters["allocs_after_first"] = static_cast<double>(after);
    cache->Close();
    manager->Destroy();
    std::remove(path.c_str());
}

void BM_ConvertPc2ToQcScale(benchmark::State& state)
{
    const int n = krzbench::Size(200, 20);
    krzbench::ReportAtNAndTenN(
        state,
        [](int samples) {
            const std::string path = Folder() + "scale.pc2";
            WritePc2(path, samples, 1000);
            // The clock starts after the input is written, so its cost does not blur the scaling
            // ratio.
            const double start = krzbench::ThreadSeconds();
            if (!KrzConvertPc2ToQc(path.c_str(), Folder().c_str(), "scale", false, "qcx", 250)) std::abort();
            return krzbench::ThreadSeconds() - start;
        },
        n);
}

// UseManualTime makes the library take the time given to SetIterationTime.
BENCHMARK(BM_ReadSamplePc2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ConvertPc2ToQcScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));

struct Cleanup {
    ~Cleanup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
} cleanup;

} // namespace
