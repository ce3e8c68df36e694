// A flat scene of n nodes under the root, each with a one-triangle mesh of its own and the one
// material they all share: built, written and read back through the exporter and the importer
// as binary and as ASCII native files, at n = 20,000 and 200,000. Each row prints its time at
// both sizes and their ratio (processor time, the fastest of the runs); linear work gives about
// 10, the figure to beat is 12. Writing is the reference: it walks the same scene and writes the
// same bytes the read consumes. The last row tears down a read scene beside the same scene built
// in memory, at 10,000 and 100,000 nodes.
#include "KrzBenchRuns.h"
#include "geometry/KrzMesh.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzIOBase.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

using namespace krzsdk;

namespace {

// A smoke run builds, writes and reads 2,000 nodes once (RunAtNAndTenN runs only n there).
const int kSmall = krzbench::Size(20000, 2000);

using krzbench::ThreadSeconds;

KrzScene* BuildScene(KrzManager* manager, int count)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfaceLambert* material = KrzSurfaceLambert::Create(scene, "shared");
    KrzNode* root = scene->GetRootNode();
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "node%d", i);
        KrzNode* node = KrzNode::Create(scene, name);
        std::snprintf(name, sizeof name, "mesh%d", i);
        KrzMesh* mesh = KrzMesh::Create(scene, name);
        mesh->InitControlPoints(3);
        mesh->SetControlPointAt(KrzVector4(0.0, 0.0, 0.0, 1.0), 0);
        mesh->SetControlPointAt(KrzVector4(1.0, 0.0, 0.0, 1.0), 1);
        mesh->SetControlPointAt(KrzVector4(0.0, 1.0, 0.0, 1.0), 2);
        mesh->OpenPolygon(0);
        for (int corner = 0; corner < 3; ++corner) mesh->AppendPolygonCorner(corner);
        mesh->ClosePolygon();
        node->SetNodeAttribute(mesh);
        node->AddMaterial(material);
        root->AddChild(node);
    }
    return scene;
}

std::string TempFile(const char* stem, int count)
{
    return "/tmp/krzbench_large_" + std::string(stem) + "_" + std::to_string(count) + "_" +
           std::to_string(::getpid()) + ".krz";
}

bool Write(KrzManager* manager, KrzScene* scene, const std::string& path, bool ascii)
{
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    const int writer =
        manager->GetFormatRegistry()->WriterIndexForDescription(ascii ? "KRZ ascii (*.krz)" : "KRZ binary (*.krz)");
    const bool written = writer >= 0 && exporter->Setup(path.c_str(), writer, nullptr) && exporter->Export(scene);
    exporter->Destroy();
    return written;
}

void Report(benchmark::State& state, const std::function<double(int)>& run)
{
    krzbench::ReportAtNAndTenN(state, run, kSmall, "20k_ms", "200k_ms");
}

void BM_Build(benchmark::State& state)
{
    Report(state, [](int count) {
        KrzManager* manager = KrzManager::Create();
        const double start = ThreadSeconds();
        BuildScene(manager, count);
        const double seconds = ThreadSeconds() - start;
        manager->Destroy();
        return seconds;
    });
}

void WriteRow(benchmark::State& state, bool ascii)
{
    Report(state, [&state, ascii](int count) {
        KrzManager* manager = KrzManager::Create();
        KrzScene* scene = BuildScene(manager, count);
        const std::string path = TempFile(ascii ? "ascii" : "binary", count);
        const double start = ThreadSeconds();
        if (!Write(manager, scene, path, ascii)) state.SkipWithError("the scene could not be written");
        const double seconds = ThreadSeconds() - start;
        std::remove(path.c_str());
        manager->Destroy();
        return seconds;
    });
}

// The file is written outside the timed part; the read goes into a fresh manager, as an
// application opening the file would.
void ReadRow(benchmark::State& state, bool ascii)
{
    Report(state, [&state, ascii](int count) {
        const std::string path = TempFile(ascii ? "ascii" : "binary", count);
        {
            KrzManager* manager = KrzManager::Create();
            if (!Write(manager, BuildScene(manager, count), path, ascii))
                state.SkipWithError("the scene could not be written");
            manager->Destroy();
        }
        krzbench::StartFromTrimmedHeap();
        KrzManager* manager = KrzManager::Create();
        KrzImporter* importer = KrzImporter::Create(manager, "importer");
        KrzScene* scene = KrzScene::Create(manager, "read");
        const double start = ThreadSeconds();
        const bool read = importer->Setup(path.c_str(), -1, nullptr) && importer->Import(scene);
        const double seconds = ThreadSeconds() - start;
        if (!read || scene->GetRootNode()->GetChildCount() != count)
            state.SkipWithError("the scene did not come back whole");
        std::remove(path.c_str());
        manager->Destroy();
        return seconds;
    });
}

// The teardown of a scene read back from a binary file beside that of the same scene built in
// memory (the reference), at 10,000 and 100,000 nodes: only scene->Destroy() is timed. A read
// scene should tear down within 1.5x of a built one.
double DestroyBuilt(int count)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = BuildScene(manager, count);
    const double start = ThreadSeconds();
    scene->Destroy();
    const double seconds = ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

double DestroyRead(benchmark::State& state, int count)
{
    const std::string path = TempFile("teardown", count);
    {
        KrzManager* manager = KrzManager::Create();
        if (!Write(manager, BuildScene(manager, count), path, false))
            state.SkipWithError("the scene could not be written");
        manager->Destroy();
    }
    KrzManager* manager = KrzManager::Create();
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "read");
    if (!importer->Setup(path.c_str(), -1, nullptr) || !importer->Import(scene) ||
        scene->GetRootNode()->GetChildCount() != count)
        state.SkipWithError("the scene did not come back whole");
    std::remove(path.c_str());
    importer->Destroy();
    krzbench::StartFromTrimmedHeap();
    const double start = ThreadSeconds();
    scene->Destroy();
    const double seconds = ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

void BM_DestroyReadBesideBuilt(benchmark::State& state)
{
    const int kTeardownSmall = kSmall / 2;
    krzbench::FastestRuns built, read;
    const auto keep = [](double& fastest, double run) { fastest = fastest == 0.0 ? run : std::min(fastest, run); };
    for (auto _ : state) {
        keep(built.atN, DestroyBuilt(kTeardownSmall));
        keep(built.atTenN, DestroyBuilt(10 * kTeardownSmall));
        keep(read.atN, DestroyRead(state, kTeardownSmall));
        keep(read.atTenN, DestroyRead(state, 10 * kTeardownSmall));
    }
    state.counters["built_10k_ms"] = built.atN * 1e3;
    state.counters["built_100k_ms"] = built.atTenN * 1e3;
    state.counters["read_10k_ms"] = read.atN * 1e3;
    state.counters["read_100k_ms"] = read.atTenN * 1e3;
    state.counters["read_ratio"] = read.Ratio();
    state.counters["target_ratio"] = 12.0;
    state.counters["read_of_built_100k"] = built.atTenN > 0.0 ? read.atTenN / built.atTenN : 0.0;
    state.counters["target_of_built"] = 1.5;
}

void BM_WriteBinary(benchmark::State& state) { WriteRow(state, false); }
void BM_ReadBinary(benchmark::State& state) { ReadRow(state, false); }
void BM_WriteAscii(benchmark::State& state) { WriteRow(state, true); }
void BM_ReadAscii(benchmark::State& state) { ReadRow(state, true); }

using krzbench::Runs;

} // namespace

BENCHMARK(BM_Build)->Iterations(Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBinary)->Iterations(Runs(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBinary)->Iterations(Runs(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAscii)->Iterations(Runs(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAscii)->Iterations(Runs(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyReadBesideBuilt)->Iterations(Runs(1))->Unit(benchmark::kMillisecond);
