// The file library's stream beside stdio in one run: WriteRaw of 256 MiB in 4 KiB pieces with a
// 4-byte back-patch every 64 KiB (inside the write buffer, as the chunk engine patches its sizes),
// and ReadRaw of the file in 4 KiB pieces, each beside fwrite / fread of the same bytes in the same
// pieces. Goal: the stream within 1.2x of stdio (of_stdio at least 1 / 1.2). Processor time of the
// thread, user and system. KRZ_BENCH_SMOKE: 16 MiB, one run.
#include "components/iff/VfilStream.h"

#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

constexpr std::size_t kPiece = 4096;
constexpr std::size_t kPatchEvery = 65536;

std::size_t TotalBytes()
{
    return std::getenv("KRZ_BENCH_SMOKE") ? std::size_t(16) << 20 : std::size_t(256) << 20;
}

std::string Path(const char* what)
{
    return "/tmp/ovvfilbench_" + std::to_string(::getpid()) + "_" + what;
}

const std::vector<char>& Piece()
{
    static const std::vector<char> piece = [] {
        std::vector<char> bytes(kPiece);
        for (std::size_t i = 0; i < kPiece; ++i) bytes[i] = static_cast<char>(i * 31);
        return bytes;
    }();
    return piece;
}

// The stream: each 64 KiB a size field at the start of the group is patched.
void WriteStream(const std::string& path, std::size_t total)
{
    VfilStream8* stream = VfilOpen(path.c_str(), "w");
    if (!stream) std::abort();
    const std::vector<char>& piece = Piece();
    for (std::size_t written = 0; written < total; written += kPiece) {
        if (WriteRaw(stream, piece.data(), kPiece) != static_cast<std::int64_t>(kPiece)) std::abort();
        if ((written + kPiece) % kPatchEvery == 0) {
            const std::int64_t end = VfilTell(stream);
            const std::uint32_t size = static_cast<std::uint32_t>(kPatchEvery);
            if (SeekDirect(stream, end - static_cast<std::int64_t>(kPatchEvery), 0) != 0) std::abort();
            if (WriteRaw(stream, &size, 4) != 4) std::abort();
            if (SeekDirect(stream, end, 0) != 0) std::abort();
        }
    }
    if (VfilClose(stream) != 0) std::abort();
}

// stdio: the same bytes (patches included) in the same pieces.
void WriteStdio(const std::string& path, std::size_t total)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::vector<char> piece = Piece();
    const std::uint32_t size = static_cast<std::uint32_t>(kPatchEvery);
    for (std::size_t written = 0; written < total; written += kPiece) {
        const bool patched = written % kPatchEvery == 0 && written + kPatchEvery <= total;
        if (patched) std::memcpy(piece.data(), &size, 4);
        if (std::fwrite(piece.data(), 1, kPiece, file) != kPiece) std::abort();
        if (patched) piece = Piece();
    }
    if (std::fclose(file) != 0) std::abort();
}

long long ReadStream(const std::string& path)
{
    VfilStream8* stream = VfilOpen(path.c_str(), "r");
    if (!stream) std::abort();
    std::vector<char> piece(kPiece);
    long long sum = 0;
    while (ReadRaw(stream, piece.data(), kPiece) > 0) sum += piece[kPiece - 1];
    VfilClose(stream);
    return sum;
}

long long ReadStdio(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) std::abort();
    std::vector<char> piece(kPiece);
    long long sum = 0;
    while (std::fread(piece.data(), 1, kPiece, file) > 0) sum += piece[kPiece - 1];
    std::fclose(file);
    return sum;
}

void BM_WriteRawWithBackPatches(benchmark::State& state)
{
    const std::size_t total = TotalBytes();
    const std::string streamPath = Path("stream");
    const std::string stdioPath = Path("stdio");
    double layer = 0, reference = 0;
    for (auto _ : state) {
        double start = krzbench::ThreadSeconds();
        WriteStream(streamPath, total);
        const double one = krzbench::ThreadSeconds() - start;
        start = krzbench::ThreadSeconds();
        WriteStdio(stdioPath, total);
        const double two = krzbench::ThreadSeconds() - start;
        layer += one;
        reference += two;
        state.SetIterationTime(one);
    }
    // Both wrote the same file.
    if (ReadStream(streamPath) != ReadStdio(stdioPath)) state.SkipWithError("the files differ");
    std::remove(streamPath.c_str());
    std::remove(stdioPath.c_str());
    krzbench::ReportBesideReference(state, layer, reference, "stdio", 1.0 / 1.2);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}

void BM_ReadRaw(benchmark::State& state)
{
    const std::size_t total = TotalBytes();
    const std::string path = Path("read");
    WriteStdio(path, total);
    double layer = 0, reference = 0;
    for (auto _ : state) {
        double start = krzbench::ThreadSeconds();
        benchmark::DoNotOptimize(ReadStream(path));
        const double one = krzbench::ThreadSeconds() - start;
        start = krzbench::ThreadSeconds();
        benchmark::DoNotOptimize(ReadStdio(path));
        const double two = krzbench::ThreadSeconds() - start;
        layer += one;
        reference += two;
        state.SetIterationTime(one);
    }
    std::remove(path.c_str());
    krzbench::ReportBesideReference(state, layer, reference, "stdio", 1.0 / 1.2);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}

BENCHMARK(BM_WriteRawWithBackPatches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadRaw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));

} // namespace
