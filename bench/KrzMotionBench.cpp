// The motion formats: reading a TRC file beside a plain parse of the same text, and how TRC reads
// and unique names scale.
//   Read: a made TRC of 200 markers x 20,000 frames (options step and read, nodes and keys made)
//   within 3x of reading the file into memory and std::from_chars of every number into one array
//   (of_plain >= 0.33).
//   Scale (n and 10n, ratio within ~12): TRC frames; equal names through the unique name table.
// With KRZ_BENCH_SMOKE set the made file is a hundredth of its size.
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"
#include "KrzBenchScratch.h"
#include "formats/motion/KrzTrcFormat.h"
#include "formats/motion/KrzUniqueNameTable.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>


#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

namespace fs = std::filesystem;

bool Smoke()
{
    return std::getenv("KRZ_BENCH_SMOKE") != nullptr;
}

const fs::path& Scratch()
{
    static const krzbench::ScratchFolder folder("krz_motion_bench");
    return folder.Path();
}

// A type-4 TRC file in millimetres at 100 Hz; every tenth marker of every seventh frame is a gap.
std::string MakeTrc(int markers, int frames)
{
    const std::string path = (Scratch() / ("made_" + std::to_string(markers) + "_" + std::to_string(frames) + ".trc")).string();
    if (fs::exists(path)) return path;
    std::string text = "PathFileType\t4\t(X/Y/Z)\tmade.trc\n"
                       "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFrames\n"
                       "100\t100\t" + std::to_string(frames) + "\t" + std::to_string(markers) + "\tmm\t100\t1\t" +
                       std::to_string(frames) + "\nFrame#\tTime";
    for (int m = 1; m <= markers; ++m) text += "\tM" + std::to_string(m) + "\t\t";
    text += "\n\t";
    for (int m = 1; m <= markers; ++m) {
        const std::string n = std::to_string(m);
        text += "\tX" + n + "\tY" + n + "\tZ" + n;
    }
    text += "\n\n";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return path;
    std::fwrite(text.data(), 1, text.size(), file);
    char line[64];
    for (int f = 0; f < frames; ++f) {
        std::fprintf(file, "%d\t%.3f", f + 1, f / 100.0);
        for (int m = 0; m < markers; ++m) {
            if (m % 10 == 3 && f % 7 == 0) {
                std::fputs("\t\t\t", file);
                continue;
            }
            std::snprintf(line, sizeof line, "\t%.5f\t%.5f\t%.5f", 100.0 + m + f * 0.01, -250.5 + m * 0.5, 1000.0 - f * 0.02);
            std::fputs(line, file);
        }
        std::fputs("\n", file);
    }
    std::fclose(file);
    return path;
}

// Options step and read of the file into a new scene; the seconds of the read alone.
double OurRead(const std::string& path)
{
    KrzManager* manager = KrzManager::Create();
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzStatus status;
    double seconds = 0.0;
    {
        KrzTrcReader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        const double start = krzbench::ThreadSeconds();
        const bool read = reader.OpenFile(path.c_str()) && reader.GetOptions(true) && reader.ReadDocument(scene);
        seconds = krzbench::ThreadSeconds() - start;
        if (!read) std::fprintf(stderr, "TRC read failed: %s\n", status.Message());
    }
    manager->Destroy();
    return seconds;
}

// The file read whole and every number of it parsed into one array.
double PlainParse(const std::string& path)
{
    const double start = krzbench::ThreadSeconds();
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> numbers;
    numbers.reserve(text.size() / 8);
    const char* position = text.data();
    const char* end = position + text.size();
    while (position < end) {
        double value = 0.0;
        const std::from_chars_result read = std::from_chars(position, end, value);
        if (read.ptr == position) {
            ++position;
            continue;
        }
        numbers.push_back(value);
        position = read.ptr;
    }
    benchmark::DoNotOptimize(numbers.data());
    return krzbench::ThreadSeconds() - start;
}

void BM_ReadTrcBesidePlainParse(benchmark::State& state)
{
    const std::string path = Smoke() ? MakeTrc(20, 2000) : MakeTrc(200, 20000);
    // The fastest run of each: the machine is shared, and another process only slows a run down.
    double ours = 0.0;
    double plain = 0.0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        const double read = OurRead(path);
        krzbench::StartFromTrimmedHeap();
        const double parsed = PlainParse(path);
        ours = ours == 0.0 ? read : std::min(ours, read);
        plain = plain == 0.0 ? parsed : std::min(plain, parsed);
    }
    const double runs = static_cast<double>(state.iterations());
    krzbench::ReportBesideReference(state, ours * runs, plain * runs, "plain", 0.33);
}

void BM_TrcFramesScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(state, [](int frames) { return OurRead(MakeTrc(20, frames)); }, Smoke() ? 100 : 2000);
}

void BM_UniqueNamesScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(
        state,
        [](int names) {
            const double start = krzbench::ThreadSeconds();
            KrzUniqueNameTable table(8, 64);
            for (int i = 0; i < names; ++i) benchmark::DoNotOptimize(table.Add("Marker", static_cast<std::uint64_t>(i) + 1));
            return krzbench::ThreadSeconds() - start;
        },
        Smoke() ? 1000 : 10000);
}

} // namespace

BENCHMARK(BM_ReadTrcBesidePlainParse)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_TrcFramesScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_UniqueNamesScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
