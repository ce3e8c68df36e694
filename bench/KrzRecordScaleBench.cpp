// How the record layer scales: each benchmark runs its operation at n and at 10n in the same
// iteration and reports the ratio of the two times (about 10 for linear work; the reference).
// Rows: parsing a block of n records with distinct names in random order (thread processor time,
// tree teardown included); reading n records that each hold a child block through an 8 KiB
// buffered channel (also the bytes read per file byte); writing n fields into a memory file
// through allocation hooks whose realloc never grows in place.
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzTokenStream.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

using namespace krzsdk;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `once(n)` and `once(10 n)` per iteration, each returning the seconds of its measured part
// (set-up excluded); reports both times and their ratio.
template <typename Once>
void RunScaled(benchmark::State& state, std::int64_t n, Once once)
{
    // The fastest run at each size: another process can only slow a run down.
    double small = 0, large = 0;
    for (auto _ : state) {
        const double one = once(n);
        const double ten = once(10 * n);
        small = small == 0 ? one : std::min(small, one);
        large = large == 0 ? ten : std::min(large, ten);
        state.SetIterationTime(one + ten);
    }
    state.counters["n"] = static_cast<double>(n);
    state.counters["ms_n"] = small * 1000;
    state.counters["ms_10n"] = large * 1000;
    state.counters["ratio_10n_n"] = large / small;
    state.counters["ratio_reference"] = 10;
}

// A memory block with a flag byte and a section written by `write`; freed by the destructor.
// Writes a flag byte and a section of 32-bit records through `write` into an open channel.
template <typename Write>
void WriteSection(KrzTokenStream& channel, Write write)
{
    const unsigned char flag = 0;
    channel.Write(&flag, 1);
    KrzStatus status;
    KrzFieldStream32 stream(&status);
    stream.SetChannel(&channel);
    stream.ResetRecordState();
    write(stream);
    stream.WriteNullRecord();
    if (status.code != KrzStatusCode::Success) std::abort();
}

struct MemorySection {
    template <typename Write>
    explicit MemorySection(Write write)
    {
        void* block = KrzMalloc(1);
        channel.OpenMemory(block, 0);
        WriteSection(channel, write);
    }
    ~MemorySection()
    {
        void* block = nullptr;
        channel.TakeMemoryBlock(&block);
        channel.Close();
        KrzFree(block);
    }
    KrzTokenStream channel;
};

// Processor time of the calling thread: other processes on a shared machine do not count.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// A bijection of 64-bit numbers that scatters consecutive ones: distinct names in random order.
std::uint64_t Scatter(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Parses a block of n records, each with its own name (`prefix` then random hex digits), reads
// the first name in name order and destroys the tree, in thread processor time.
void ParseDistinctNames(benchmark::State& state, const char* prefix)
{
    RunScaled(state, 20000, [prefix](std::int64_t n) {
        MemorySection section([n, prefix](KrzFieldStream& stream) {
            char name[64];
            for (std::int64_t i = 0; i < n; ++i) {
                std::snprintf(name, sizeof name, "%s%016llx", prefix,
                              static_cast<unsigned long long>(Scatter(static_cast<std::uint64_t>(i))));
                stream.BeginField(name);
                stream.PutInt32Value(static_cast<std::int32_t>(i));
                stream.EndField();
            }
        });
#if defined(__GLIBC__)
        // Both sizes start from a heap that holds no free memory, as the first parse of a process
        // does: otherwise n reuses the pages of the previous run while 10n (whose memory the C
        // library gives back) pays a page fault per 4 KiB, and the ratio measures that.
        malloc_trim(0);
#endif
        const double start = ThreadSeconds();
        {
            KrzFieldTree tree(&section.channel, 1, true, false, 0);
            if (!tree.Parse() || tree.GetFieldCount() != n) std::abort();
            benchmark::DoNotOptimize(tree.GetFieldName(0));
        }
        return ThreadSeconds() - start;
    });
}

void BM_ParseDistinctNames(benchmark::State& state)
{
    ParseDistinctNames(state, "N");
}

// Names that agree in their first sixteen bytes, so that ordering them reads past the start.
void BM_ParseDistinctNamesLongPrefix(benchmark::State& state)
{
    ParseDistinctNames(state, "PropertyTemplate");
}

std::int64_t BytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

void BM_ReadChildBlocksBuffered(benchmark::State& state)
{
    const std::string path = "/tmp/krz_scale_bench_" + std::to_string(::getpid());
    double readPerByte = 0;
    RunScaled(state, 10000, [&](std::int64_t n) {
        std::int64_t fileSize = 0;
        {
            KrzTokenStream channel;
            if (!channel.Open(path.c_str(), 4, true, 8)) std::abort();
            WriteSection(channel, [n](KrzFieldStream& stream) {
                for (std::int64_t i = 0; i < n; ++i) {
                    stream.BeginField("Object");
                    stream.PutInt32Value(static_cast<std::int32_t>(i));
                    stream.BeginBlock();
                    stream.BeginField("Property");
                    stream.PutDouble(static_cast<double>(i));
                    stream.PutString("Lcl Translation");
                    stream.EndField();
                    stream.EndBlock();
                    stream.EndField();
                }
            });
            fileSize = channel.Tell();
            if (!channel.Close()) std::abort();
        }
        const std::int64_t before = BytesReadByProcess();
        const Clock::time_point start = Clock::now();
        KrzTokenStream channel;
        if (!channel.Open(path.c_str(), 1, true, 8)) std::abort();
        KrzFieldTree root(&channel, 1, true, false, 0);
        if (!root.Parse()) std::abort();
        std::int32_t index = -1;
        KrzFieldList* objects = root.FindFieldList("Object", index);
        double sum = 0;
        for (std::int32_t i = 0; i < objects->GetInstanceCount(); ++i) {
            KrzFieldInstance* object = objects->GetInstance(i);
            KrzFieldTree* child = root.EnterChild(object->GetChildOffset(), object->GetRecordEnd());
            if (child == nullptr || !child->Parse()) std::abort();
            sum += child->GetFieldList(0)->GetInstance(0)->GetDouble(0, false);
            root.LeaveChild();
        }
        benchmark::DoNotOptimize(sum);
        channel.Close();
        const double seconds = Seconds(start);
        readPerByte = static_cast<double>(BytesReadByProcess() - before) / static_cast<double>(fileSize);
        return seconds;
    });
    state.counters["bytes_read_per_file_byte_10n"] = readPerByte;
    std::remove(path.c_str());
}

// Hooks whose realloc always moves the block (as under ASan): a size prefix tells the old size.
constexpr std::size_t kPrefix = 16;

void* MovingMalloc(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kPrefix;
}

void* MovingCalloc(std::size_t count, std::size_t size)
{
    void* block = MovingMalloc(count * size);
    if (block != nullptr) std::memset(block, 0, count * size);
    return block;
}

void MovingFree(void* pointer)
{
    if (pointer != nullptr) std::free(static_cast<unsigned char*>(pointer) - kPrefix);
}

void* MovingRealloc(void* pointer, std::size_t size)
{
    void* block = MovingMalloc(size);
    if (block == nullptr || pointer == nullptr) return block;
    std::size_t old = 0;
    std::memcpy(&old, static_cast<unsigned char*>(pointer) - kPrefix, sizeof old);
    std::memcpy(block, pointer, old < size ? old : size);
    MovingFree(pointer);
    return block;
}

void BM_WriteMemoryFileMovingRealloc(benchmark::State& state)
{
    KrzSetMallocHook(MovingMalloc);
    KrzSetCallocHook(MovingCalloc);
    KrzSetReallocHook(MovingRealloc);
    KrzSetFreeHook(MovingFree);
    RunScaled(state, 2000, [](std::int64_t n) {
        const Clock::time_point start = Clock::now();
        MemorySection section([n](KrzFieldStream& stream) {
            for (std::int64_t i = 0; i < n; ++i) {
                stream.BeginField("Node");
                stream.PutInt32Value(static_cast<std::int32_t>(i));
                stream.PutDouble(0.5 * static_cast<double>(i));
                stream.PutString("Model::Cube");
                stream.EndField();
            }
        });
        benchmark::DoNotOptimize(section.channel.GetSize());
        return Seconds(start);
    });
    KrzSetMallocHook(nullptr);
    KrzSetCallocHook(nullptr);
    KrzSetReallocHook(nullptr);
    KrzSetFreeHook(nullptr);
}

BENCHMARK(BM_ParseDistinctNames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDistinctNamesLongPrefix)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadChildBlocksBuffered)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMemoryFileMovingRealloc)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
