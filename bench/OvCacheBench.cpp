// The qc cache beside stdio in one run: a one-file "qcx" cache of 200 samples of a 50,000-point
// DoubleVectorArray channel written and read through OvCacheFile, beside fwrite / fread of the same
// big-endian bytes (swapped in the same run). Goal: within 1.5x (of_stdio at least 1 / 1.5).
// Reading every sample in order at n and 10n samples: ratio at most about 12 (the time search goes
// on from where it stopped). Processor time of the thread. KRZ_BENCH_SMOKE: 20 samples.
#include "components/cache/qc/OvCacheFile.h"

#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

// Compares the cache classes with plain stdio on the same samples, and checks how in-order reading
// scales with the number of samples. The files live in one folder per process, and the sample
// values come from one shared array. ReadCache and ReadStdio depend on files left by WriteCache
// and WriteStdio, so the writer must run first with matching sample and point counts. A failed
// file or cache step aborts the process, so no figures come from a partial run.
constexpr std::int32_t kPoints = 50000;

// Setting the variable to any value at all, even 0, selects the short run, because just its
// presence is tested.
int Samples() { return std::getenv("KRZ_BENCH_SMOKE") ? 20 : 200; }

// The folder is created on the first call and the path is reused after that. The process id keeps
// runs at the same time apart, and callers append file names directly, so the closing slash must
// stay.
std::string Folder()
{
    static const std::string folder = [] {
        std::string path = "/tmp/ovcachebench_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

OvWString W(const std::string& text) { return OvWString(text.c_str(), OvEncodingUtf8); }

// Holds 50,000 * 3 = 150,000 doubles. Multiples of 0.25 are exact in binary, and the last one is
// 149,999 * 0.25 = 37,499.75.
const std::vector<double>& Points()
{
    static const std::vector<double> points = [] {
        std::vector<double> values(static_cast<std::size_t>(kPoints) * 3);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.25;
        return values;
    }();
    return points;
}

// The points argument must not exceed kPoints, since the data comes straight from Points().
// Samples lie 250 time units apart, so 200 of them run from 0 to 49,750.
void WriteCache(int samples, std::int32_t points)
{
    OvCacheFile* cache = OvCacheFile::Create();
    cache->SetDirectory(W(Folder()));
    cache->SetBaseName(u"bench");
    cache->SetCacheType(OvCacheOneFile);
    cache->SetFormat(u"qcx");
    cache->SetIO(OvCacheCreateFileIO(OvCacheWrite, u"qcx"));
    std::int32_t index = 0;
    cache->AddChannel(u"points", u"Points", OvCacheDoubleVectorArray, index);
    OvWString name;
    // Evaluation stops at the first failure, so the file is opened only once its name is known and
    // the header is written only to an open file.
    if (!cache->GetDataFileName(name) || !cache->io->Open(name) || !cache->io->WriteHeader(u"0.1", 0, 1)) std::abort();
    for (int s = 0; s < samples; ++s) {
        cache->BeginWrite(s * 250);
        if (!cache->WriteChannelData(0, s * 250, Points().data(), points)) std::abort();
        cache->EndWrite();
    }
    // ReadCache starts from this description to find the cache again, so it has to be written
    // before the cache is released.
    if (!cache->WriteDescription()) std::abort();
    cache->Release();
}

double ReadCache(int samples, std::int32_t points)
{
    OvCacheFile* cache = OvCacheFile::Create();
    if (!cache->ReadDescription(u"bench", W(Folder()))) std::abort();
    cache->SetIO(OvCacheCreateFileIO(OvCacheRead, u"qcx"));
    OvWString name;
    if (!cache->GetDataFileName(name) || !cache->io->Open(name)) std::abort();
    std::vector<double> buffer(static_cast<std::size_t>(points) * 3);
    double sum = 0;
    // Asks for exactly the times WriteCache used, in rising order. The last double of each sample
    // goes into the sum; with 100 points that is 299 * 0.25 = 74.75.
    for (int s = 0; s < samples; ++s) {
        std::int32_t read = 0;
        if (!cache->ReadChannelData(0, s * 250, points, buffer.data(), read)) std::abort();
        sum += buffer[buffer.size() - 1];
    }
    cache->Release();
    return sum;
}

// Reverses each 8-byte word, so 0x0102030405060708 becomes 0x0807060504030201. Going through
// memcpy avoids alignment and aliasing trouble with the byte pointers. A tail shorter than 8 bytes
// is not copied.
void Swap8(unsigned char* to, const unsigned char* from, std::size_t bytes)
{
    for (std::size_t at = 0; at + 8 <= bytes; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, from + at, 8);
        word = __builtin_bswap64(word);
        std::memcpy(to + at, &word, 8);
    }
}

void WriteStdio(int samples)
{
    const std::size_t bytes = Points().size() * 8;
    std::vector<unsigned char> swapped(bytes);
    std::FILE* file = std::fopen((Folder() + "stdio.bin").c_str(), "wb");
    if (!file) std::abort();
    for (int s = 0; s < samples; ++s) {
        // Swapped again for each sample, although the data is the same, so that the reference pays
        // for the byte order every time.
        Swap8(swapped.data(), reinterpret_cast<const unsigned char*>(Points().data()), bytes);
        if (std::fwrite(swapped.data(), 1, bytes, file) != bytes) std::abort();
    }
    // Buffered bytes may reach the file only on closing, so a failed write can first show up here.
    if (std::fclose(file) != 0) std::abort();
}

double ReadStdio(int samples)
{
    const std::size_t bytes = Points().size() * 8;
    std::vector<unsigned char> raw(bytes);
    std::vector<double> values(Points().size());
    std::FILE* file = std::fopen((Folder() + "stdio.bin").c_str(), "rb");
    if (!file) std::abort();
    double sum = 0;
    for (int s = 0; s < samples; ++s) {
        if (std::fread(raw.data(), 1, bytes, file) != bytes) std::abort();
        Swap8(reinterpret_cast<unsigned char*>(values.data()), raw.data(), bytes);
        sum += values.back();
    }
    std::fclose(file);
    return sum;
}

void BM_WriteOneFileQcx(benchmark::State& state)
{
    double layer = 0, reference = 0;
    for (auto _ : state) {
        double start = krzbench::ThreadSeconds();
        WriteCache(Samples(), kPoints);
        const double one = krzbench::ThreadSeconds() - start;
        start = krzbench::ThreadSeconds();
        WriteStdio(Samples());
        const double two = krzbench::ThreadSeconds() - start;
        layer += one;
        reference += two;
        // The reported iteration time is that of the cache alone; the stdio time goes into the
        // comparison below.
        state.SetIterationTime(one);
    }
    krzbench::ReportBesideReference(state, layer, reference, "stdio", 1.0 / 1.5);
}

void BM_ReadOneFileQcx(benchmark::State& state)
{
    WriteCache(Samples(), kPoints);
    WriteStdio(Samples());
    double layer = 0, reference = 0;
    for (auto _ : state) {
        double start = krzbench::ThreadSeconds();
        const double a = ReadCache(Samples(), kPoints);
        const double one = krzbench::ThreadSeconds() - start;
        start = krzbench::ThreadSeconds();
        const double b = ReadStdio(Samples());
        const double two = krzbench::ThreadSeconds() - start;
        // Exact comparison is right here: both sums add the same doubles in the same order, so
        // even rounding would agree.
        if (a != b) state.SkipWithError("the values differ");
        layer += one;
        reference += two;
        state.SetIterationTime(one);
    }
    krzbench::ReportBesideReference(state, layer, reference, "stdio", 1.0 / 1.5);
}

// Every sample read in order, 100 points each, at n and 10n samples.
void BM_ReadInOrderScale(benchmark::State& state)
{
    const int n = std::getenv("KRZ_BENCH_SMOKE") ? 100 : 1000;
    krzbench::ReportAtNAndTenN(
        state,
        [](int samples) {
            // Writing comes before the clock starts, so the returned time covers reading alone.
            WriteCache(samples, 100);
            const double start = krzbench::ThreadSeconds();
            benchmark::DoNotOptimize(ReadCache(samples, 100));
            return krzbench::ThreadSeconds() - start;
        },
        n);
}

BENCHMARK(BM_WriteOneFileQcx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ReadOneFileQcx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ReadInOrderScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));

struct Cleanup {
    ~Cleanup()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
} cleanup;

} // namespace
