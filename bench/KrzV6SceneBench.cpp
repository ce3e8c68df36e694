// Version 6 write and read (binary) of a scene of n objects with 20 user properties each, beside
// the version 7 writer and reader on the same scene in the same run. Aims: version 6 within 1.5x of
// version 7 each way (of_v7 at least 0.67), and 10n within 12x of n. A smoke run makes one run at n.
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace krzsdk;

namespace {

// Together with kObjects this gives 40,000 properties at n and 400,000 at 10n.
constexpr int kProperties = 20;
constexpr int kObjects = 2000;

// Both times are in seconds; the counters multiply them by 1000 to show milliseconds.
struct Times {
    double write = 0;
    double read = 0;
};

// The objects belong to the manager and reach the scene through its root property. Every object
// gets the same property names, P0 to P19.
void BuildScene(KrzManager* manager, KrzScene* scene, int n)
{
    const KrzDataType number = KrzGetDataTypeFromName("Number");
    char name[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "O%d", i);
        KrzObject* object = KrzObjectMetaData::Create(manager, name);
        scene->GetRootProperty().ConnectSourceObject(object);
        for (int p = 0; p < kProperties; ++p) {
            std::snprintf(name, sizeof name, "P%d", p);
            KrzProperty property = KrzProperty::Create(object, number, name);
            property.ModifyFlag(0x10, true);
            // The values run from 0.5 to 19.5, so none of them is a whole number.
            property.SetDouble(p + 0.5);
        }
    }
}

// One write and one read of the scene by the writer and reader of a version.
template <typename Writer, typename Reader, typename MakeWriter>
Times WriteAndRead(KrzManager* manager, KrzScene* scene, const std::string& path, const MakeWriter& make)
{
    // Everything made here, including the file and the scene read back, is gone again on return,
    // so the second version starts from the same scene and a free path.
    Times times;
    KrzStatus status;
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    {
        // The caller supplies the creation because the two writers take different arguments; the
        // readers take the same ones and are built directly below.
        Writer* writer = make(exporter, &status);
        // Making and destroying the writer are not counted, but closing the file is, since work
        // may be left until then.
        double start = krzbench::ThreadSeconds();
        writer->CreateFile(path.c_str());
        writer->WriteDocument(scene);
        writer->CloseFile();
        times.write = krzbench::ThreadSeconds() - start;
        KrzDestroyFormatHandler(writer);
    }
    {
        KrzScene* copy = KrzScene::Create(manager, "copy");
        Reader reader(manager, importer, 0, &status);
        const double start = krzbench::ThreadSeconds();
        reader.OpenFile(path.c_str());
        reader.ReadDocument(copy);
        reader.CloseFile();
        times.read = krzbench::ThreadSeconds() - start;
        copy->Destroy(true);
    }
    exporter->Destroy();
    importer->Destroy();
    std::remove(path.c_str());
    return times;
}

struct Pair {
    Times v6;
    Times v7;
};

// Both versions get the very same scene object, version 6 first. They can share one path because
// each pass removes its file before the next begins.
Pair RunAt(int n)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    BuildScene(manager, scene, n);
    const std::string path = "/tmp/krzbench_v6_" + std::to_string(::getpid()) + ".krz";
    Pair pair;
    pair.v6 = WriteAndRead<KrzFormatWriterV6, KrzFormatReaderV6>(manager, scene, path, [&](KrzExporter* exporter, KrzStatus* status) {
        return KrzNewFormatHandler<KrzFormatWriterV6>(manager, exporter, 0, status);
    });
    pair.v7 = WriteAndRead<KrzFormatWriterV7, KrzFormatReaderV7>(manager, scene, path, [&](KrzExporter* exporter, KrzStatus* status) {
        return KrzNewFormatHandler<KrzFormatWriterV7>(manager, exporter, 1, 0, status);
    });
    manager->Destroy();
    return pair;
}

void BM_V6SceneBesideV7(benchmark::State& state)
{
    const bool smoke = std::getenv("KRZ_BENCH_SMOKE") != nullptr;
    // Each iteration overwrites both results, so the counters show the last iteration and not a
    // mean.
    Pair atN, atTenN;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        atN = RunAt(kObjects);
        if (!smoke) {
            krzbench::StartFromTrimmedHeap();
            atTenN = RunAt(10 * kObjects);
        }
    }
    state.counters["v6_write_ms"] = atN.v6.write * 1e3;
    state.counters["v7_write_ms"] = atN.v7.write * 1e3;
    state.counters["v6_read_ms"] = atN.v6.read * 1e3;
    state.counters["v7_read_ms"] = atN.v7.read * 1e3;
    // Version 7 time over version 6 time, so higher is better for version 6: 24 ms against 30 ms
    // gives 0.8, above the target of about 0.67. A zero time gives 0 instead of a division by
    // zero.
    state.counters["of_v7_write"] = atN.v6.write > 0 ? atN.v7.write / atN.v6.write : 0;
    state.counters["of_v7_read"] = atN.v6.read > 0 ? atN.v7.read / atN.v6.read : 0;
    state.counters["target_of_v7"] = 1.0 / 1.5;
    // In a smoke run atTenN still holds its initial zeros, so the growth ratios are left out
    // rather than shown as 0.
    if (!smoke) {
        state.counters["ratio_10n_write"] = atN.v6.write > 0 ? atTenN.v6.write / atN.v6.write : 0;
        state.counters["ratio_10n_read"] = atN.v6.read > 0 ? atTenN.v6.read / atN.v6.read : 0;
        state.counters["target_ratio"] = 12.0;
    }
}

} // namespace

BENCHMARK(BM_V6SceneBesideV7)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
