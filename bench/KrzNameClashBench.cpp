// Name-clash renaming at n and 10n names: the renamer's two encoding passes and decoding over
// distinct names and over names that all clash, the repeat counter over the same, beside a
// std::unordered_map that numbers repeats as the reference; and a whole scene renamed for
// writing (mode 1) and back (mode 7) at 100,000 and 1,000,000 nodes with 10% repeated names, each
// timed on its own.
// Each row prints its times at both sizes and their ratio (processor time, fastest run); linear
// work gives about 10, the figure to beat is 12.
#include "KrzBenchRuns.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNameClash.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace krzsdk;

namespace {

using krzbench::ThreadSeconds;

// A smoke run renames 10,000 names and nodes once, without the 10n size (see RunAtNAndTenN).
const int kNames = krzbench::Size(100000, 10000);
const int kNodes = krzbench::Size(100000, 10000);

enum class Kind { Distinct, Clashing, CaseClashing };

std::vector<std::string> MakeNames(int count, Kind kind)
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        switch (kind) {
        case Kind::Distinct: names.push_back("Object" + std::to_string(i)); break;
        case Kind::Clashing: names.push_back(i % 2 == 0 ? "Cube" : "Cube_ncl1_" + std::to_string(i / 2 + 1)); break;
        case Kind::CaseClashing: {
            // One spelling per object of the same 20 letters: every name clashes with the first.
            std::string name = "abcdefghijklmnopqrst";
            for (int bit = 0; bit < 20; ++bit)
                if ((i >> bit) & 1) name[static_cast<std::size_t>(bit)] = static_cast<char>(name[static_cast<std::size_t>(bit)] - 32);
            names.push_back(name);
            break;
        }
        }
    }
    return names;
}

double TimeRenamer(const std::vector<std::string>& names)
{
    std::vector<KrzObjectNameRecord> records;
    records.reserve(names.size());
    for (const std::string& name : names) records.emplace_back(name.c_str());
    const double start = ThreadSeconds();
    {
        KrzNameClashRenamer encoder(0);
        encoder.SetPass(2);
        for (KrzObjectNameRecord& record : records) encoder.ResolveName(record);
        encoder.SetPass(1);
        for (KrzObjectNameRecord& record : records) encoder.ResolveName(record);
        KrzNameClashRenamer decoder(1);
        for (KrzObjectNameRecord& record : records) decoder.ResolveName(record);
    }
    const double seconds = ThreadSeconds() - start;
    benchmark::DoNotOptimize(records.data());
    return seconds;
}

double TimeCounter(const std::vector<std::string>& names)
{
    std::vector<KrzObjectNameRecord> records;
    records.reserve(names.size());
    for (const std::string& name : names) records.emplace_back(name.c_str());
    const double start = ThreadSeconds();
    {
        KrzNumberingResolver counter;
        for (KrzObjectNameRecord& record : records) counter.ResolveName(record);
    }
    const double seconds = ThreadSeconds() - start;
    benchmark::DoNotOptimize(records.data());
    return seconds;
}

// The reference: a hash map from name to count that numbers repeats, names held as std::string.
double TimeReference(const std::vector<std::string>& names)
{
    std::vector<std::string> out(names);
    const double start = ThreadSeconds();
    {
        std::unordered_map<std::string, int> seen;
        for (std::string& name : out) {
            auto [it, inserted] = seen.try_emplace(name, 0);
            if (inserted) continue;
            for (;;) {
                std::string candidate = name + "_ncl1_" + std::to_string(++it->second);
                if (seen.try_emplace(candidate, 0).second) {
                    name.swap(candidate);
                    break;
                }
            }
        }
    }
    const double seconds = ThreadSeconds() - start;
    benchmark::DoNotOptimize(out.data());
    return seconds;
}

void ReportRatio(benchmark::State& state, const krzbench::FastestRuns& fastest, const char* small,
                 const char* large)
{
    state.counters[small] = fastest.atN * 1e3;
    state.counters[large] = fastest.atTenN * 1e3;
    state.counters["ratio"] = fastest.Ratio();
    state.counters["target_ratio"] = 12.0;
}

void NameRows(benchmark::State& state, Kind kind, double (*timed)(const std::vector<std::string>&))
{
    const bool smoke = krzbench::Smoke();
    const std::vector<std::string> small = MakeNames(kNames, kind);
    // A smoke run has no 10n size: its reference runs once at n.
    const std::vector<std::string> large = smoke ? small : MakeNames(10 * kNames, kind);
    const krzbench::FastestRuns fastest = krzbench::RunAtNAndTenN(
        state, [&](int count) { return timed(count == kNames ? small : large); }, kNames);
    ReportRatio(state, fastest, "100k_ms", "1M_ms");
    // The reference at 10n in the same run, and how many times its time the row takes.
    double reference = 0.0;
    for (int run = 0; run < krzbench::Runs(3); ++run) {
        const double seconds = TimeReference(large);
        reference = run == 0 ? seconds : std::min(reference, seconds);
    }
    state.counters["1M_ms_reference"] = reference * 1e3;
    state.counters["of_reference"] = reference > 0.0 ? fastest.atTenN / reference : 0.0;
}

void BM_RenamerDistinct(benchmark::State& state) { NameRows(state, Kind::Distinct, &TimeRenamer); }
void BM_RenamerClashing(benchmark::State& state) { NameRows(state, Kind::Clashing, &TimeRenamer); }
void BM_RenamerCaseClashing(benchmark::State& state) { NameRows(state, Kind::CaseClashing, &TimeRenamer); }
void BM_CounterDistinct(benchmark::State& state) { NameRows(state, Kind::Distinct, &TimeCounter); }
void BM_CounterClashing(benchmark::State& state) { NameRows(state, Kind::Clashing, &TimeCounter); }
void BM_ReferenceClashing(benchmark::State& state) { NameRows(state, Kind::Clashing, &TimeReference); }

// A flat scene of `count` nodes, one in ten named like an earlier one, one in twenty in a name
// space shared with others; the seconds of renaming it for writing (mode 1) or, after that, back
// (mode 7).
double TimeSceneRename(int count, bool back)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    std::mt19937 random(4711);
    KrzNode* root = scene->GetRootNode();
    for (int i = 0; i < count; ++i) {
        std::string name = i % 10 == 9 ? "Node" + std::to_string(std::uniform_int_distribution<int>(0, i - 1)(random))
                                       : "Node" + std::to_string(i);
        if (i % 20 == 3) name = "Lib" + std::to_string(i % 100) + ":Inner:" + name;
        KrzNode* node = KrzNode::Create(scene, name.c_str());
        const std::size_t colon = name.rfind(':');
        if (colon != std::string::npos) node->SetNameSpacePrefix(KrzString(name.substr(0, colon).c_str()));
        root->AddChild(node);
    }
    KrzSceneRenamer renamer(scene);
    if (back) renamer.RenameFor(1);
    const double start = ThreadSeconds();
    renamer.RenameFor(back ? 7 : 1);
    const double seconds = ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

void BM_SceneRenameFor1(benchmark::State& state)
{
    const krzbench::FastestRuns fastest =
        krzbench::RunAtNAndTenN(state, [](int count) { return TimeSceneRename(count, false); }, kNodes);
    ReportRatio(state, fastest, "100k_ms", "1M_ms");
}

void BM_SceneRenameFor7(benchmark::State& state)
{
    const krzbench::FastestRuns fastest =
        krzbench::RunAtNAndTenN(state, [](int count) { return TimeSceneRename(count, true); }, kNodes);
    ReportRatio(state, fastest, "100k_ms", "1M_ms");
}

BENCHMARK(BM_RenamerDistinct)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_RenamerClashing)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_RenamerCaseClashing)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_CounterDistinct)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_CounterClashing)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_ReferenceClashing)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_SceneRenameFor1)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_SceneRenameFor7)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));

} // namespace
