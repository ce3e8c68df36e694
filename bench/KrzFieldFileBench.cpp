// Throughput of whole scene files through the full framing (magic, header extension, identity,
// footer), in one run beside memcpy and zlib level 1 of the same bytes: writing and reading 100 MB
// of 1 MB double arrays in memory, raw and compressed at level 1, plus the same by path and
// enciphered. KRZ_BENCH_MB sets another size in MB. The in-memory rows time their reference in the
// same iteration: ms_layer beside ms_<reference> and of_<reference> = reference time / layer time
// (1 is the reference's speed), the reference being memcpy of the arrays (raw and enciphered
// files) or zlib level 1 of them one stream per array (compressed: deflate for writes, inflate for
// reads), into a kept buffer and (_newblock) into a new block from the SDK hooks, freed at the
// end, as the file's own memory is new.
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"

#include "KrzBulkReference.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace krzsdk;

namespace {

constexpr std::int32_t kDoublesPerArray = 131072;  // 1 MB per array value

using krzbench::Doubles;
using krzbench::BM_Memcpy;
using krzbench::BM_MemcpyFreshBlock;

void WriteArrays(KrzFieldFile& file)
{
    const std::vector<double>& data = Doubles();
    for (std::size_t at = 0; at < data.size(); at += kDoublesPerArray) {
        file.BeginWriteField("Vertices");
        file.PutDoubleArray(kDoublesPerArray, data.data() + at);
        file.EndWriteField();
    }
}

double ReadArrays(KrzFieldFile& file)
{
    double sum = 0;
    while (file.FindField("Vertices")) {
        std::int32_t count = 0;
        const double* values = file.NextDoubleArray(count);
        if (count > 0) sum += values[count - 1];
        file.ReleaseField();
    }
    return sum;
}

void Configure(KrzFieldFile& file, bool compressed)
{
    file.SetVersion7Mode(true);
    file.SetArrayCompression(compressed);
    file.SetCompressionLevel(1);
}

// A whole file in memory, in a block of the SDK hooks that the caller frees.
struct FileBlock {
    void* bytes = nullptr;
    std::int64_t length = 0;
};

FileBlock MemoryFile(bool compressed, bool encrypted)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    Configure(file, compressed);
    void* block = KrzMalloc(1);
    file.CreateInMemory(block, 0, nullptr, true, encrypted, nullptr);
    WriteArrays(file);
    FileBlock result;
    file.CloseWithEmbeddedData(&result.bytes, &result.length);
    if (result.bytes == nullptr) result.bytes = block;
    return result;
}

void BM_ZlibLevel1(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    std::vector<unsigned char> out(compressBound(static_cast<uLong>(data.size() * sizeof(double))));
    for (auto _ : state) {
        // The same pieces the file compresses: one stream per 1 MB array.
        for (std::size_t at = 0; at < data.size(); at += kDoublesPerArray) {
            uLongf length = static_cast<uLongf>(out.size());
            compress2(out.data(), &length, reinterpret_cast<const Bytef*>(data.data() + at),
                      kDoublesPerArray * sizeof(double), 1);
            benchmark::DoNotOptimize(length);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size() * sizeof(double)));
}

// One zlib stream at level 1 per 1 MB array, as the file holds them.
std::vector<std::vector<unsigned char>> CompressedArrays(const std::vector<double>& data)
{
    const uLong arrayBytes = kDoublesPerArray * sizeof(double);
    std::vector<std::vector<unsigned char>> pieces;
    for (std::size_t at = 0; at < data.size(); at += kDoublesPerArray) {
        uLongf length = compressBound(arrayBytes);
        std::vector<unsigned char> piece(length);
        compress2(piece.data(), &length, reinterpret_cast<const Bytef*>(data.data() + at), arrayBytes, 1);
        piece.resize(length);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

void BM_ZlibInflateLevel1(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    const uLong arrayBytes = kDoublesPerArray * sizeof(double);
    const std::vector<std::vector<unsigned char>> pieces = CompressedArrays(data);
    std::vector<double> target(kDoublesPerArray);
    for (auto _ : state) {
        for (const std::vector<unsigned char>& piece : pieces) {
            uLongf length = arrayBytes;
            uncompress(reinterpret_cast<Bytef*>(target.data()), &length, piece.data(), static_cast<uLong>(piece.size()));
            benchmark::DoNotOptimize(target.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size() * sizeof(double)));
}

// The same inflation into a block of its own per array, all kept to the end as a reader keeps them.
void BM_ZlibInflateLevel1FreshBlocks(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    const uLong arrayBytes = kDoublesPerArray * sizeof(double);
    const std::vector<std::vector<unsigned char>> pieces = CompressedArrays(data);
    std::vector<void*> blocks(pieces.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            blocks[i] = KrzMalloc(arrayBytes);
            uLongf length = arrayBytes;
            uncompress(static_cast<Bytef*>(blocks[i]), &length, pieces[i].data(), static_cast<uLong>(pieces[i].size()));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void* block : blocks) KrzFree(block);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size() * sizeof(double)));
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t DataBytes()
{
    return Doubles().size() * sizeof(double);
}

// The reference of an in-memory row, timed once per iteration beside the layer.
class Reference {
public:
    Reference(bool compressed, bool write) : mCompressed(compressed), mWrite(write)
    {
        if (compressed && write) mOut.resize(compressBound(kDoublesPerArray * sizeof(double)));
        if (compressed && !write) mPieces = CompressedArrays(Doubles());
    }
    const char* Name() const { return !mCompressed ? "memcpy" : mWrite ? "deflate1" : "inflate"; }
    double Kept() { return Run(mKept.data()); }
    double NewBlock()
    {
        const Clock::time_point start = Clock::now();
        void* block = KrzMalloc(DataBytes());
        if (block == nullptr) std::abort();
        Run(static_cast<unsigned char*>(block));
        KrzFree(block);
        return Seconds(start);
    }

private:
    // The reference's work with `target` (the data size) as its destination; its time.
    double Run(unsigned char* target)
    {
        const std::vector<double>& data = Doubles();
        const uLong arrayBytes = kDoublesPerArray * sizeof(double);
        const Clock::time_point start = Clock::now();
        if (!mCompressed) {
            std::memcpy(target, data.data(), DataBytes());
        } else if (mWrite) {
            // Deflate's output goes into the target, one stream after the other.
            std::size_t at = 0;
            for (std::size_t first = 0; first < data.size(); first += kDoublesPerArray) {
                uLongf length = static_cast<uLongf>(mOut.size());
                unsigned char* out = at + length <= DataBytes() ? target + at : mOut.data();
                compress2(out, &length, reinterpret_cast<const Bytef*>(data.data() + first), arrayBytes, 1);
                at += length;
            }
        } else {
            std::size_t at = 0;
            for (const std::vector<unsigned char>& piece : mPieces) {
                uLongf length = arrayBytes;
                uncompress(target + at, &length, piece.data(), static_cast<uLong>(piece.size()));
                at += arrayBytes;
            }
        }
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
        return Seconds(start);
    }

    bool mCompressed;
    bool mWrite;
    std::vector<unsigned char> mKept = std::vector<unsigned char>(DataBytes());
    std::vector<unsigned char> mOut;
    std::vector<std::vector<unsigned char>> mPieces;
};

// Runs the layer and its reference side by side; the iteration time is the layer's.
template <typename Layer>
void RunBeside(benchmark::State& state, Reference& reference, Layer layer)
{
    double layerSeconds = 0, kept = 0, newBlock = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        layer();
        const double seconds = Seconds(start);
        layerSeconds += seconds;
        kept += reference.Kept();
        newBlock += reference.NewBlock();
        state.SetIterationTime(seconds);
    }
    const double n = static_cast<double>(state.iterations());
    const std::string name = reference.Name();
    state.counters["ms_layer"] = layerSeconds * 1e3 / n;
    state.counters["ms_" + name] = kept * 1e3 / n;
    state.counters["of_" + name] = kept / layerSeconds;
    state.counters["ms_" + name + "_newblock"] = newBlock * 1e3 / n;
    state.counters["of_" + name + "_newblock"] = newBlock / layerSeconds;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(DataBytes()));
}

void BM_WriteInMemory(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const bool encrypted = state.range(1) != 0;
    Reference reference(compressed, true);
    RunBeside(state, reference, [&] {
        const FileBlock file = MemoryFile(compressed, encrypted);
        benchmark::DoNotOptimize(file.bytes);
        KrzFree(file.bytes);
    });
}

void BM_ReadInMemory(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const bool encrypted = state.range(1) != 0;
    // A memory file only reads its block: one block serves every iteration.
    const FileBlock bytes = MemoryFile(compressed, encrypted);
    Reference reference(compressed, false);
    RunBeside(state, reference, [&] {
        KrzStatus status;
        KrzFieldFile file(true, &status);
        Configure(file, compressed);
        file.OpenMemory(bytes.bytes, bytes.length, nullptr, false, true, nullptr);
        benchmark::DoNotOptimize(ReadArrays(file));
    });
    KrzFree(bytes.bytes);
}

void BM_WriteReadByPath(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const std::string path = "/tmp/krzbench_" + std::to_string(::getpid()) + ".krz";
    for (auto _ : state) {
        KrzStatus status;
        {
            KrzFieldFile file(true, &status);
            Configure(file, compressed);
            file.CreateFile(path.c_str(), nullptr, true, false, nullptr);
            WriteArrays(file);
        }
        KrzFieldFile file(true, &status);
        Configure(file, compressed);
        file.OpenFile(path.c_str(), nullptr, false, true, nullptr);
        benchmark::DoNotOptimize(ReadArrays(file));
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Doubles().size() * sizeof(double)));
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFreshBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibLevel1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflateLevel1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflateLevel1FreshBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteInMemory)->ArgNames({"compressed", "enciphered"})->Args({0, 0})->Args({1, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReadInMemory)->ArgNames({"compressed", "enciphered"})->Args({0, 0})->Args({1, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_WriteReadByPath)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
