// Version 7 write and read of a flat scene of n nodes under the root, each with 70 properties of
// its own value, in nanoseconds of processor time per node; beside it, in the same iteration, the record layer alone
// writing and walking the same shape of records (one field per node holding 70 "P" records), the
// floor the scene writer and reader build on. Aims: 10x the nodes at most ~12x the time, reading
// within 1.5x of writing, reading and writing each within 2x of the record layer's. The larger run
// prints its growth over the smaller one beside the aim; file_fnv32 is a hash of the written file,
// so that two builds show they write the same bytes.
#include "KrzBenchRuns.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iterator>
#include <map>
#include <string>

using namespace krzsdk;

namespace {

// Time on this thread's processor, kernel work such as page faults included: the machine is
// shared, and waiting for a processor is no cost of the code measured.
struct Clock {
    using time_point = double;
    static double now() noexcept
    {
        timespec at{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) * 1e-9;
    }
};
constexpr int kProperties = 70;

struct Figures {
    double write;  // seconds for the whole scene
    double read;
};
// Figures of the runs so far by node count, so that a later run can print its growth.
std::map<std::int64_t, Figures>& Earlier()
{
    static std::map<std::int64_t, Figures> figures;
    return figures;
}

double Seconds(Clock::time_point start)
{
    return Clock::now() - start;
}

// FNV-1a of a file's bytes; -1 when it cannot be read.
double FileHash(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    std::uint32_t hash = 2166136261u;
    unsigned char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (std::size_t i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 16777619u;
    }
    std::fclose(file);
    return static_cast<double>(hash);
}

std::string TempFile(const char* stem)
{
    return "/tmp/krzbench_" + std::string(stem) + "_" + std::to_string(::getpid()) + ".krz";
}

void BuildScene(KrzManager* manager, KrzScene* scene, std::int64_t n)
{
    const KrzDataType number = KrzGetDataTypeFromName("Number");
    char name[32];
    for (std::int64_t i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "N%lld", static_cast<long long>(i));
        KrzNode* node = KrzNode::Create(manager, name);
        scene->GetRootNode()->AddChild(node);
        scene->GetRootProperty().ConnectSourceObject(node);
        for (int p = 0; p < kProperties; ++p) {
            std::snprintf(name, sizeof name, "P%d", p);
            KrzProperty property = KrzProperty::Create(node, number, name);
            property.ModifyFlag(0x10, true);
            property.SetDouble(p + 0.5);
        }
    }
}

// The record layer alone: n "Model" fields, each with a "Properties70" block of 70 records.
double RecordLayerWrite(const std::string& path, std::int64_t n)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    KrzFileHeaderInfo info;
    info.fileVersion = 7500;
    const auto start = Clock::now();
    file.CreateFile(path.c_str(), nullptr, true, false, &info);
    file.BeginWriteField("Objects");
    file.BeginWriteBlock();
    char name[32];
    for (std::int64_t i = 0; i < n; ++i) {
        file.BeginWriteField("Model");
        file.PutInt64(i + 1);
        std::snprintf(name, sizeof name, "Model::N%lld", static_cast<long long>(i));
        file.PutString(name);
        file.PutString("Null");
        file.BeginWriteBlock();
        file.BeginWriteField("Properties70");
        file.BeginWriteBlock();
        for (int p = 0; p < kProperties; ++p) {
            std::snprintf(name, sizeof name, "P%d", p);
            file.BeginWriteField("P");
            file.PutString(name);
            file.PutString("double");
            file.PutString("Number");
            file.PutString("U");
            file.PutDouble(p + 0.5);
            file.EndWriteField();
        }
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();
    file.CloseWithEmbeddedData(nullptr, nullptr);
    return Seconds(start);
}

double RecordLayerRead(const std::string& path)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    KrzFileHeaderInfo info;
    double sum = 0;
    const auto start = Clock::now();
    if (file.OpenFile(path.c_str(), nullptr, false, false, &info) && file.ReadFirstSection() &&
        file.FindField("Objects") && file.EnterFieldBlock()) {
        const std::int32_t models = file.CountFieldInstances("Model");
        for (std::int32_t i = 0; i < models; ++i) {
            if (!file.FindFieldInstance("Model", i)) continue;
            file.NextInt64();
            file.NextString();
            file.NextString();
            if (!file.EnterFieldBlock()) continue;
            if (file.FindField("Properties70") && file.EnterFieldBlock()) {
                const std::int32_t records = file.CountFieldInstances("P");
                for (std::int32_t p = 0; p < records; ++p) {
                    if (!file.FindFieldInstance("P", p)) continue;
                    for (int t = 0; t < 4; ++t) file.NextString();
                    sum += file.NextDouble();
                }
                file.LeaveFieldBlock();
            }
            file.LeaveFieldBlock();
        }
        file.LeaveFieldBlock();
    }
    benchmark::DoNotOptimize(sum);
    file.CloseWithEmbeddedData(nullptr, nullptr);
    return Seconds(start);
}

void BM_V7WriteAndRead(benchmark::State& state)
{
    const std::int64_t n = state.range(0);
    KrzManager* manager = KrzManager::Create();
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    BuildScene(manager, scene, n);
    const std::string path = TempFile("v7");
    const std::string records = TempFile("records");
    double write = 0, read = 0, layerWrite = 0, layerRead = 0, hash = 0;
    for (auto _ : state) {
        KrzStatus status;
        auto start = Clock::now();
        {
            KrzFormatWriterV7 writer(manager, exporter, 1, 0, &status);
            // A fixed time stamp: the same scene then makes the same bytes in any build.
            const std::int32_t stamp[7] = {2026, 1, 2, 3, 4, 5, 6};
            writer.SetCreationTime(stamp);
            writer.CreateFile(path.c_str());
            writer.WriteDocument(scene);
            writer.CloseFile();
        }
        write += Seconds(start);
        hash = FileHash(path);
        KrzScene* copy = KrzScene::Create(manager, "copy");
        start = Clock::now();
        {
            KrzFormatReaderV7 reader(manager, importer, 0, &status);
            reader.OpenFile(path.c_str());
            reader.ReadDocument(copy);
        }
        read += Seconds(start);
        state.PauseTiming();
        copy->Destroy(true);
        state.ResumeTiming();
        layerWrite += RecordLayerWrite(records, n);
        layerRead += RecordLayerRead(records);
    }
    const double per = 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(n));
    state.counters["write_ns_per_node"] = write * per;
    state.counters["read_ns_per_node"] = read * per;
    state.counters["record_layer_write_ns_per_node"] = layerWrite * per;
    state.counters["record_layer_read_ns_per_node"] = layerRead * per;
    state.counters["read_to_write"] = read / write;
    state.counters["read_to_write_aim"] = 1.5;
    state.counters["read_to_record_layer"] = read / layerRead;
    state.counters["read_to_record_layer_aim"] = 2.0;
    state.counters["write_to_record_layer"] = write / layerWrite;
    state.counters["write_to_record_layer_aim"] = 2.0;
    state.counters["file_fnv32"] = hash;
    const double runs = static_cast<double>(state.iterations());
    // Growth over the latest run of the largest smaller size (with repetitions, each run of n
    // beside the last of the smaller size): at most ~12x for 10x the nodes.
    auto& earlier = Earlier();
    auto below = earlier.lower_bound(n);
    if (below != earlier.begin()) {
        const auto& [smaller, figures] = *std::prev(below);
        state.counters["nodes_ratio"] = static_cast<double>(n) / static_cast<double>(smaller);
        state.counters["write_growth"] = write / runs / figures.write;
        state.counters["read_growth"] = read / runs / figures.read;
        state.counters["growth_aim"] = 1.2 * static_cast<double>(n) / static_cast<double>(smaller);
    }
    earlier[n] = Figures{write / runs, read / runs};
    std::remove(path.c_str());
    std::remove(records.c_str());
    manager->Destroy();
}

BENCHMARK(BM_V7WriteAndRead)->ArgsProduct({krzbench::Sizes({10000, 100000})})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
