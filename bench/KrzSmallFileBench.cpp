// The fixed costs of one import: a one-triangle OBJ, 3DS, COLLADA and DXF file read through the
// importer with no settings given (so it builds its own), into a fresh scene, beside the Open Asset
// Import Library's ReadFile of the same file in the same run. Goal: at least twice its speed
// (of_assimp >= 2). The files are written by our own writers and checked to read back in both.
// Two more rows show the parts of that fixed cost on their own: a settings tree and an empty scene,
// each created and destroyed.
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "krzsdk.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace krzsdk;

namespace {

constexpr const char* kExtensions[] = {"obj", "3ds", "dae", "dxf"};

std::string ScratchPath(const char* extension)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/krzsmallfile-" + std::to_string(::getpid()) + "." +
           extension;
}

// One node with a one-triangle mesh and a material, written by our writer for `extension`.
bool WriteTriangle(KrzManager* manager, const std::string& path)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzMesh* mesh = KrzMesh::Create(scene, "triangle");
    mesh->InitControlPoints(3);
    mesh->SetControlPointAt(KrzVector4(0, 0, 0), 0);
    mesh->SetControlPointAt(KrzVector4(1, 0, 0), 1);
    mesh->SetControlPointAt(KrzVector4(0, 1, 0), 2);
    mesh->OpenPolygon(-1);
    for (int k = 0; k < 3; ++k) mesh->AppendPolygonCorner(k);
    KrzNode* node = KrzNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    node->AddMaterial(KrzSurfacePhong::Create(scene, "grey"));
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    const bool written = exporter->Setup(path.c_str(), -1, nullptr) && exporter->Export(scene);
    exporter->Destroy();
    scene->Destroy(true);
    return written;
}

// Seconds of one whole import with no settings: importer and scene made, file read, both gone.
double ImportOnce(KrzManager* manager, const std::string& path, int reader, bool* read)
{
    const double start = krzbench::ThreadSeconds();
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    *read = importer->Setup(path.c_str(), reader, nullptr) && importer->Import(scene) && scene->GetNodeCount() >= 1;
    importer->Destroy();
    scene->Destroy(true);
    return krzbench::ThreadSeconds() - start;
}

double AssimpOnce(const std::string& path, bool* read)
{
    const double start = krzbench::ThreadSeconds();
    {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        *read = scene != nullptr && scene->mNumMeshes >= 1;
    }
    return krzbench::ThreadSeconds() - start;
}

// state.range(0) picks the format. Each iteration makes 200 imports each side, the fastest kept
// (another process can only slow a run down).
void BM_OneTriangleImportBesideAssimp(benchmark::State& state)
{
    const char* extension = kExtensions[state.range(0)];
    state.SetLabel(extension);
    KrzManager* manager = KrzManager::Create();
    const std::string path = ScratchPath(extension);
    if (!WriteTriangle(manager, path)) {
        state.SkipWithError("the file could not be written");
        manager->Destroy();
        return;
    }
    const int reader = manager->GetFormatRegistry()->ReaderIndexForExtension(extension);
    const int rounds = krzbench::Smoke() ? 5 : 200;
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        double fastestOurs = 1e9, fastestTheirs = 1e9;
        for (int i = 0; i < rounds; ++i) {
            bool read = false;
            fastestOurs = std::min(fastestOurs, ImportOnce(manager, path, reader, &read));
            if (!read) state.SkipWithError("our importer did not read the file");
            fastestTheirs = std::min(fastestTheirs, AssimpOnce(path, &read));
            if (!read) state.SkipWithError("assimp did not read the file");
        }
        ours += fastestOurs;
        theirs += fastestTheirs;
    }
    krzbench::ReportBesideReference(state, ours, theirs, "assimp", 2.0);
    std::remove(path.c_str());
    manager->Destroy();
}

// The parts on their own, in microseconds (fastest of 200): a settings tree made and destroyed,
// and an empty scene made and destroyed.
void BM_FixedPartsOfAnImport(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    const int rounds = krzbench::Smoke() ? 5 : 200;
    double settings = 1e9, scene = 1e9;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            double start = krzbench::ThreadSeconds();
            KrzIOSettings::Create(manager, "IOSRoot")->Destroy();
            settings = std::min(settings, krzbench::ThreadSeconds() - start);
            start = krzbench::ThreadSeconds();
            KrzScene::Create(manager, "scene")->Destroy(true);
            scene = std::min(scene, krzbench::ThreadSeconds() - start);
        }
    }
    state.counters["us_settings"] = settings * 1e6;
    state.counters["us_empty_scene"] = scene * 1e6;
    manager->Destroy();
}

} // namespace

BENCHMARK(BM_OneTriangleImportBesideAssimp)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedPartsOfAnImport)->Iterations(1)->Unit(benchmark::kMillisecond);
