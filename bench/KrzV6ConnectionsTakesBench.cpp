// Version 6 connections and takes. (1) The "Connections" block of n = 10,000 and 10n objects with
// two connections each (an object and a property connection) written and read (binary): aim 10n
// within 12x of n. (2) A take of 1,000 properties x 3 channels x 1,000 keys written and read
// beside, in the same run, the curve-node store writing and retrieving the same trees on a bare
// file: aim within 1.3x (of_store at least 0.77). A smoke run makes one run at the small sizes.
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Builds scenes in memory, sends them through temporary files and reports the seconds as counters.
// ConnectionsAt runs the connection step of the version 6 writer and reader by itself, on a field
// file and an object map it prepares, while TakeAt sends a whole animated scene through
// WriteAndRead and then stores the same curve trees on a bare field file. The two benchmark
// functions turn the returned seconds into milliseconds and ratios. Each iteration overwrites the
// figures of the one before, so the counters show the last iteration and not a mean.
struct Times {
    double write = 0;
    double read = 0;
};

// The process id keeps simultaneous runs apart. Within one process the same stem gives the same
// path, so a file must be finished with before its stem is used again.
std::string TempFile(const char* stem)
{
    return std::string("/tmp/krzbench_") + stem + "_" + std::to_string(::getpid()) + ".krz";
}

// Writes the scene, reads it back into a throwaway scene and removes the file. The settings,
// exporter and importer are left to the caller, which destroys the manager they were created with.
Times WriteAndRead(KrzManager* manager, KrzScene* scene, const std::string& path)
{
    Times times;
    KrzStatus status;
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    // Both flag values are built into the one settings object, because the exporter and the
    // importer share it.
    KrzBuildStandardIOSettings(settings, false);
    KrzBuildStandardIOSettings(settings, true);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    exporter->SetIOSettings(settings);
    importer->SetIOSettings(settings);
    {
        KrzFormatWriterV6 writer(manager, exporter, 0, &status);
        // The writer is constructed before the clock starts, but the close is inside the timing,
        // so work the writer leaves until then is counted.
        const double start = krzbench::ThreadSeconds();
        writer.CreateFile(path.c_str());
        writer.WriteDocument(scene);
        writer.CloseFile();
        times.write = krzbench::ThreadSeconds() - start;
    }
    {
        // The target scene is created before the clock starts and destroyed after it stops, so
        // neither step weighs on the read time.
        KrzScene* copy = KrzScene::Create(manager, "copy");
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        const double start = krzbench::ThreadSeconds();
        reader.OpenFile(path.c_str());
        reader.GetOptions(true);
        reader.ReadDocument(copy);
        reader.CloseFile();
        times.read = krzbench::ThreadSeconds() - start;
        copy->Destroy(true);
    }
    std::remove(path.c_str());
    return times;
}

// --- Connections ----------------------------------------------------------------------------------------

// The "Connections" block alone: written by the writer's section step on a bare file, read by the
// reader's step with every object already in its object map.
Times ConnectionsAt(int n)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    const KrzDataType number = KrzGetDataTypeFromName("Number");
    std::vector<KrzObject*> objects;
    objects.reserve(static_cast<std::size_t>(n));
    // The largest n passed in is 100,000, so the longest name is O99999, six characters and the
    // terminator.
    char name[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "O%d", i);
        KrzObject* object = KrzObjectMetaData::Create(manager, name);
        // The object is created under the manager, not the scene, so this connection is what ties
        // it to the scene handed to the writer.
        scene->GetRootProperty().ConnectSourceObject(object);
        KrzProperty link = KrzProperty::Create(object, number, "Link");
        link.ModifyFlag(0x10, true);
        objects.push_back(object);
    }
    // Two connections each: the next object on the root, the one after on the property.
    for (int i = 0; i < n; ++i) {
        // This needs a loop of its own because object i refers to objects created after it. The
        // remainder closes the ring: with n = 1000, object 999 takes object 0 on its root and
        // object 1 on its property. Each object is thus the source of two such connections,
        // besides the one to the scene.
        objects[static_cast<std::size_t>(i)]->GetRootProperty().ConnectSourceObject(objects[static_cast<std::size_t>((i + 1) % n)]);
        objects[static_cast<std::size_t>(i)]->FindProperty("Link").ConnectSourceObject(objects[static_cast<std::size_t>((i + 2) % n)]);
    }
    Times times;
    const std::string path = TempFile("v6_connections");
    KrzStatus status;
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzBuildStandardIOSettings(settings, false);
    KrzBuildStandardIOSettings(settings, true);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    exporter->SetIOSettings(settings);
    importer->SetIOSettings(settings);
    {
        KrzFieldFile file(false, &status);
        KrzFileHeaderInfo info;
        // The header version is given by hand because the writer's own CreateFile is not used
        // here.
        info.fileVersion = 6100;
        file.CreateFile(path.c_str(), nullptr, true, false, &info);
        KrzFormatWriterV6 writer(manager, exporter, 0, &status);
        // The writer borrows the file declared above, so the section step can run without the rest
        // of the document.
        writer.GetImpl()->file = &file;
        const double start = krzbench::ThreadSeconds();
        writer.WriteConnectionsSection(scene);
        times.write = krzbench::ThreadSeconds() - start;
        // The file belongs to this scope. Clearing the pointer before the close leaves the writer
        // no closed file to touch when it is destroyed.
        writer.GetImpl()->file = nullptr;
        file.CloseWithEmbeddedData(nullptr, nullptr);
    }
    KrzScene* copy = KrzScene::Create(manager, "copy");
    {
        // The same objects again, entered in the reader's map under their record names.
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        reader.OpenFile(path.c_str());
        // ReadConnections is called directly and not through ReadDocument, so the first section
        // has to be read here beforehand.
        reader.GetFieldFile()->ReadFirstSection();
        for (int i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "O%d", i);
            KrzObject* object = KrzObjectMetaData::Create(manager, name);
            copy->GetRootProperty().ConnectSourceObject(object);
            KrzProperty link = KrzProperty::Create(object, number, "Link");
            link.ModifyFlag(0x10, true);
            // The names run from O0 in the same order as in the source scene, so each new object
            // has the key of its counterpart there. Filling the map before the clock starts keeps
            // object creation out of the read time.
            reader.EnterObject(object->GetNameWithNameSpace().Text(), object);
        }
        const double start = krzbench::ThreadSeconds();
        reader.ReadConnections(copy);
        times.read = krzbench::ThreadSeconds() - start;
        reader.CloseFile();
    }
    std::remove(path.c_str());
    manager->Destroy();
    return times;
}

void BM_V6Connections(benchmark::State& state)
{
    // The variable just has to exist; an empty value also selects the smoke run.
    const bool smoke = std::getenv("KRZ_BENCH_SMOKE") != nullptr;
    const int n = smoke ? 1000 : 10000;
    Times atN, atTenN;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        atN = ConnectionsAt(n);
        if (!smoke) {
            krzbench::StartFromTrimmedHeap();
            atTenN = ConnectionsAt(10 * n);
        }
    }
    state.counters["n_write_ms"] = atN.write * 1e3;
    state.counters["n_read_ms"] = atN.read * 1e3;
    // A smoke run never fills atTenN, so the 10n counters and the ratios are left out instead of
    // being shown as zero.
    if (!smoke) {
        state.counters["10n_write_ms"] = atTenN.write * 1e3;
        state.counters["10n_read_ms"] = atTenN.read * 1e3;
        // A time of zero at n gives a ratio of 0 instead of a division by zero. As an example, 10
        // ms at n and 115 ms at 10n give 11.5, just within the target.
        state.counters["ratio_write"] = atN.write > 0 ? atTenN.write / atN.write : 0;
        state.counters["ratio_read"] = atN.read > 0 ? atTenN.read / atN.read : 0;
        state.counters["target_ratio"] = 12.0;
    }
}

// --- Takes ----------------------------------------------------------------------------------------------

struct TakePair {
    // Seconds for the whole scene through the version 6 writer and reader.
    Times take;
    // Seconds for the curve trees alone, stored and retrieved on a bare field file.
    Times store;
};

// Builds properties x 3 curves of `keys` keys each on one node, so 1000 and 1000 make 3,000,000
// keys, then times both ways of storing them.
TakePair TakeAt(int properties, int keys)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "mover");
    scene->GetRootNode()->AddChild(node);
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    const KrzDataType vector = KrzGetDataTypeFromName("Vector");
    std::vector<KrzAnimCurveNode*> curveNodes;
    char name[32];
    for (int p = 0; p < properties; ++p) {
        std::snprintf(name, sizeof name, "P%d", p);
        KrzProperty property = KrzProperty::Create(node, vector, name);
        property.ModifyFlag(0x2 | 0x10, true);
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        for (int c = 0; c < 3; ++c) {
            KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "curve");
            curve->KeyModifyBegin();
            // Times rise with k, so each key goes in after the last. The 64-bit cast is needed
            // because at k = 2 the product is already 3,077,077,200, beyond a 32-bit int. Values
            // cycle from 0 to 16, so k = 17 starts again at 0.
            for (int k = 0; k < keys; ++k)
                curve->KeySetValue(curve->KeyAdd(KrzTimeValue(static_cast<std::int64_t>(k) * 1539538600)), static_cast<float>(k % 17));
            curve->KeyModifyEnd();
            curveNode->ConnectToChannel(curve, c);
        }
        curveNodes.push_back(curveNode);
    }
    TakePair pair;
    pair.take = WriteAndRead(manager, scene, TempFile("v6_take"));

    // The same trees through the curve-node store alone.
    const std::string path = TempFile("v6_store");
    {
        KrzStatus status;
        KrzFieldFile file(false, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = 6100;
        // Creating and closing the file are inside the timing here, as they are in WriteAndRead,
        // so the two write times cover the same kind of work.
        const double start = krzbench::ThreadSeconds();
        file.CreateFile(path.c_str(), nullptr, true, false, &info);
        for (KrzAnimCurveNode* curveNode : curveNodes) {
            // Each core is fetched, stored and released before the next one, and all three steps
            // count towards the store's write time.
            TzCurveNode* core = curveNode->GetCore();
            if (core != nullptr) core->Store(&file, false, true, true, "Channel", false, 4005);
            curveNode->ReleaseCore();
        }
        file.CloseWithEmbeddedData(nullptr, nullptr);
        pair.store.write = krzbench::ThreadSeconds() - start;
    }
    {
        KrzStatus status;
        KrzFieldFile file(false, &status);
        // The clock covers opening the file, retrieving trees until RetrieveNew returns null, and
        // destroying each tree as soon as it is read.
        const double start = krzbench::ThreadSeconds();
        file.OpenFile(path.c_str(), nullptr, false, true, nullptr);
        while (TzCurveNode* tree = TzCurveNode::RetrieveNew(&file, false, false)) TzCurveNode::Destroy(tree);
        file.CloseWithEmbeddedData(nullptr, nullptr);
        pair.store.read = krzbench::ThreadSeconds() - start;
    }
    std::remove(path.c_str());
    // The manager goes last because curveNodes holds plain pointers to objects created under it.
    manager->Destroy();
    return pair;
}

void BM_V6TakeBesideCurveStore(benchmark::State& state)
{
    const bool smoke = std::getenv("KRZ_BENCH_SMOKE") != nullptr;
    TakePair pair;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        pair = smoke ? TakeAt(100, 100) : TakeAt(1000, 1000);
    }
    state.counters["take_write_ms"] = pair.take.write * 1e3;
    state.counters["take_read_ms"] = pair.take.read * 1e3;
    state.counters["store_write_ms"] = pair.store.write * 1e3;
    state.counters["store_read_ms"] = pair.store.read * 1e3;
    // The store's time is divided by the take's, so higher is better for the take: 100 ms against
    // 130 ms gives 0.77, the target. A take time of zero reports 0.
    state.counters["of_store_write"] = pair.take.write > 0 ? pair.store.write / pair.take.write : 0;
    state.counters["of_store_read"] = pair.take.read > 0 ? pair.store.read / pair.take.read : 0;
    state.counters["target_of_store"] = 1.0 / 1.3;
}

} // namespace

// Neither benchmark uses manual time, so the library's own time column includes building the
// scenes. The counters hold the parts that were timed.
BENCHMARK(BM_V6Connections)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V6TakeBesideCurveStore)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
