// Version 5 (older layout) files: reading a file of n and 10n models (aim: 10n within 12x of n);
// merging duplicate textures and materials among n and 10n of each (aim: within 12x), and the
// same textures all different (the finding alone, without removals); and a
// 1,000,000-triangle mesh (normals by polygon vertex, one UV set by polygon vertex through an
// index) written and read as a version 5 file, each beside the record layer writing or reading the
// very same arrays as plain fields of one block of a file with the same header, in the same
// iteration (aims: writing within 1.5x, reading within 2x). A smoke run makes one run at n.
#include "KrzBenchMemoryFields.h"
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"
#include "KrzBenchStripMesh.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOBase.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// A strip of quads, two triangles each (a smoke run takes a short one).
int Quads() { return krzbench::Size(500000, 5000); }
constexpr int kModels = 200;
constexpr int kMergeObjects = 2000;

std::string TempFile(const char* stem)
{
    return std::string("/tmp/krzbench_v5_") + stem + "_" + std::to_string(::getpid()) + ".krz";
}

KrzMesh* BuildStrip(KrzScene* scene, int quads) { return krzbench::FillStrip(KrzMesh::Create(scene, "strip"), quads); }

KrzNode* AddMeshedNode(KrzScene* scene, const char* name, int quads)
{
    KrzNode* node = KrzNode::Create(scene, name);
    node->SetNodeAttribute(BuildStrip(scene, quads));
    scene->GetRootNode()->AddChild(node);
    return node;
}

// The whole file through the version 5 writer; the seconds of the write.
double WriteV5(KrzManager* manager, KrzExporter* exporter, KrzScene* scene, const std::string& path)
{
    KrzStatus status;
    KrzFormatWriterV5 writer(manager, exporter, 0, &status);
    const double start = krzbench::ThreadSeconds();
    const bool written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene);
    const bool closed = writer.CloseFile();
    const double seconds = krzbench::ThreadSeconds() - start;
    if (!written || !closed) std::fprintf(stderr, "version 5 write failed: %s\n", status.Message());
    return seconds;
}

// The whole file through the version 5 reader into `copy`; the seconds of the read.
double ReadV5(KrzManager* manager, KrzImporter* importer, KrzScene* copy, const std::string& path)
{
    KrzStatus status;
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    const double start = krzbench::ThreadSeconds();
    const bool read = reader.OpenFile(path.c_str()) && reader.ReadDocument(copy);
    reader.CloseFile();
    const double seconds = krzbench::ThreadSeconds() - start;
    if (!read) std::fprintf(stderr, "version 5 read failed: %s\n", status.Message());
    return seconds;
}

// --- Models -------------------------------------------------------------------------------------

void BM_ReadModelsV5(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    const std::string path = TempFile("models");
    int models = 0;
    const krzbench::FastestRuns runs = krzbench::RunAtNAndTenN(state, [&](int count) {
        KrzScene* scene = KrzScene::Create(manager, "models");
        for (int i = 0; i < count; ++i) {
            KrzNode* node = AddMeshedNode(scene, ("node" + std::to_string(i)).c_str(), 4);
            // Every other model is the child of the one before: the names link the hierarchy.
            if (i % 2 == 1) scene->GetRootNode()->GetChild(scene->GetRootNode()->GetChildCount() - 2)->AddChild(node);
        }
        WriteV5(manager, exporter, scene, path);
        scene->Destroy(true);
        KrzScene* copy = KrzScene::Create(manager, "copy");
        const double seconds = ReadV5(manager, importer, copy, path);
        models = copy->GetNodeCount() - 1;
        copy->Destroy(true);
        return seconds;
    }, kModels);
    std::remove(path.c_str());
    state.counters["models_read_last"] = models;
    state.counters["ms_n"] = runs.atN * 1000;
    state.counters["ms_10n"] = runs.atTenN * 1000;
    state.counters["ratio"] = runs.Ratio();
    state.counters["ratio_to_beat"] = 12;
    importer->Destroy();
    exporter->Destroy();
    manager->Destroy();
}

// --- Duplicate merging --------------------------------------------------------------------------

// `count` file textures and as many Phong materials; with duplicates every fourth one repeats the
// one before it (equal settings and file name, equal property values), so a quarter of each merge
// away; without, all differ and the merge only compares.
void BuildMergeScene(KrzScene* scene, int count, bool duplicates)
{
    char name[48];
    for (int i = 0; i < count; ++i) {
        const int look = duplicates && i % 4 == 3 ? i - 1 : i;
        // Equal textures share their name too.
        std::snprintf(name, sizeof name, "wood%d", look);
        KrzFileTexture* texture = KrzFileTexture::Create(scene, name);
        std::snprintf(name, sizeof name, "/maps/wood%d.png", look);
        texture->SetFileName(name);
        std::snprintf(name, sizeof name, "material%d", i);
        KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, name);
        material->DiffuseColor.SetVector({0.001 * look, 0.5, 0.25});
        material->DiffuseFactor.SetDouble(0.5 + 0.0001 * (look % 1000));
    }
}

template <typename Merge>
void MergeAtNAndTenN(benchmark::State& state, Merge merge, bool duplicates = true)
{
    KrzManager* manager = KrzManager::Create();
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    int merged = 0;
    const krzbench::FastestRuns runs = krzbench::RunAtNAndTenN(state, [&](int count) {
        KrzScene* scene = KrzScene::Create(manager, "merge");
        BuildMergeScene(scene, count, duplicates);
        KrzStatus status;
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        const double start = krzbench::ThreadSeconds();
        merged = merge(reader, *scene);
        const double seconds = krzbench::ThreadSeconds() - start;
        scene->Destroy(true);
        return seconds;
    }, kMergeObjects);
    state.counters["merged_last"] = merged;
    state.counters["ms_n"] = runs.atN * 1000;
    state.counters["ms_10n"] = runs.atTenN * 1000;
    state.counters["ratio"] = runs.Ratio();
    state.counters["ratio_to_beat"] = 12;
    importer->Destroy();
    manager->Destroy();
}

void BM_MergeDuplicateTexturesV5(benchmark::State& state)
{
    MergeAtNAndTenN(state, [](KrzFormatReaderV5& reader, KrzScene& scene) { return reader.MergeDuplicateTextures(scene); });
}

// The same textures all different: the finding alone, without the removals.
void BM_MergeDistinctTexturesV5(benchmark::State& state)
{
    MergeAtNAndTenN(state, [](KrzFormatReaderV5& reader, KrzScene& scene) { return reader.MergeDuplicateTextures(scene); }, false);
}

void BM_MergeDuplicateMaterialsV5(benchmark::State& state)
{
    MergeAtNAndTenN(state, [](KrzFormatReaderV5& reader, KrzScene& scene) { return reader.MergeDuplicateMaterials(scene); });
}

// --- A million triangles ------------------------------------------------------------------------

// Files before version 7 know no array values: a list is a run of single values, which the plain
// form puts in one call of the record layer's stream.
void PutTuples(KrzFieldFile& file, const char* name, const double* data, std::size_t values, int tupleSize, int stride)
{
    file.BeginWriteField(name);
    file.GetFieldStream()->PutDoubleRun(static_cast<std::int32_t>(values / static_cast<std::size_t>(stride)), data, tupleSize,
                                        stride * static_cast<int>(sizeof(double)));
    file.EndWriteField();
}

void PutInts(KrzFieldFile& file, const char* name, const std::vector<std::int32_t>& values)
{
    file.BeginWriteField(name);
    file.GetFieldStream()->PutInt32Run(static_cast<std::int32_t>(values.size()), values.data());
    file.EndWriteField();
}

// A file with the version 5 header (5800, 32-bit record headers, binary) holding the arrays as
// plain fields of one "Model" block; the seconds from creating it to its close.
double WritePlain(const std::string& path, const krzbench::PlainArrays& plain)
{
    KrzStatus status;
    KrzFieldFile file(false, &status);
    KrzFileHeaderInfo info;
    info.fileVersion = 5800;
    const double start = krzbench::ThreadSeconds();
    if (!file.CreateFile(path.c_str(), nullptr, true, false, &info)) {
        std::fprintf(stderr, "plain create failed: %s\n", status.Message());
        return 0;
    }
    file.BeginWriteField("Model");
    file.PutString("Model::strip");
    file.BeginWriteBlock();
    PutTuples(file, "Vertices", plain.points.data(), plain.points.size(), 3, 4);
    PutTuples(file, "Normals", plain.normals.data(), plain.normals.size(), 3, 4);
    PutInts(file, "PolygonVertexIndex", plain.encodedCorners);
    PutTuples(file, "TextureUV", plain.uv.data(), plain.uv.size(), 2, 2);
    PutInts(file, "TextureUVVerticeIndex", plain.uvIndex);
    file.EndWriteBlockAndField();
    if (!file.EndSection() || !file.CloseWithEmbeddedData(nullptr, nullptr))
        std::fprintf(stderr, "plain write failed: %s\n", status.Message());
    return krzbench::ThreadSeconds() - start;
}

// Opens the plain file and reads every list of its "Model" block into arrays, each in one call of
// the record layer; the seconds of it.
double ReadPlain(const std::string& path, double& sum)
{
    KrzStatus status;
    KrzFieldFile file(false, &status);
    std::vector<double> doubles;
    std::vector<std::int32_t> ints;
    const double start = krzbench::ThreadSeconds();
    const bool opened = file.OpenFile(path.c_str(), nullptr, true, true, nullptr);
    if (!opened) std::fprintf(stderr, "plain open failed: %s\n", status.Message());
    if (opened && file.FindField("Model") && file.EnterFieldBlock()) {
        for (const char* name : {"Vertices", "Normals", "TextureUV"}) {
            if (!file.FindField(name)) continue;
            KrzFieldInstance* field = file.GetFieldStream()->GetReadField();
            doubles.resize(static_cast<std::size_t>(file.GetValueCount()));
            field->GetDoubles(0, static_cast<std::int32_t>(doubles.size()), file.UsesByteSwap(), doubles.data());
            if (!doubles.empty()) sum += doubles.back();
            file.ReleaseField();
        }
        for (const char* name : {"PolygonVertexIndex", "TextureUVVerticeIndex"}) {
            if (!file.FindField(name)) continue;
            KrzFieldInstance* field = file.GetFieldStream()->GetReadField();
            ints.resize(static_cast<std::size_t>(file.GetValueCount()));
            field->GetInt32s(0, static_cast<std::int32_t>(ints.size()), file.UsesByteSwap(), ints.data());
            if (!ints.empty()) sum += ints.back();
            file.ReleaseField();
        }
        file.LeaveFieldBlock();
        file.ReleaseField();
    }
    file.CloseWithEmbeddedData(nullptr, nullptr);
    return krzbench::ThreadSeconds() - start;
}

void BM_WriteMillionTriangleMeshV5(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = AddMeshedNode(scene, "strip", Quads());
    const krzbench::PlainArrays plain = krzbench::CopyArrays(node->GetMesh());
    const std::string recordPath = TempFile("mesh"), plainPath = TempFile("plain");
    double records = 0, reference = 0;
    for (auto _ : state) {
        const double one = WriteV5(manager, exporter, scene, recordPath);
        const double two = WritePlain(plainPath, plain);
        records += one;
        reference += two;
        state.SetIterationTime(one + two);
    }
    krzbench::ReportBesidePlainFields(state, records, reference, 1.5);
    std::remove(recordPath.c_str());
    std::remove(plainPath.c_str());
    exporter->Destroy();
    manager->Destroy();
}

void BM_ReadMillionTriangleMeshV5(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = AddMeshedNode(scene, "strip", Quads());
    const krzbench::PlainArrays plain = krzbench::CopyArrays(node->GetMesh());
    const std::string recordPath = TempFile("mesh"), plainPath = TempFile("plain");
    WriteV5(manager, exporter, scene, recordPath);
    WritePlain(plainPath, plain);
    double records = 0, reference = 0;
    int corners = 0;
    for (auto _ : state) {
        KrzScene* copy = KrzScene::Create(manager, "copy");
        const double one = ReadV5(manager, importer, copy, recordPath);
        KrzNode* strip = copy->GetRootNode()->FindChild("strip", true);
        corners = strip != nullptr && strip->GetMesh() != nullptr ? strip->GetMesh()->CornerCount() : 0;
        double sum = 0;
        const double two = ReadPlain(plainPath, sum);
        benchmark::DoNotOptimize(sum);
        records += one;
        reference += two;
        state.SetIterationTime(one + two);
        copy->Destroy(true);
    }
    state.counters["corners_read"] = corners;
    krzbench::ReportBesidePlainFields(state, records, reference, 2.0);
    std::remove(recordPath.c_str());
    std::remove(plainPath.c_str());
    importer->Destroy();
    exporter->Destroy();
    manager->Destroy();
}

} // namespace

BENCHMARK(BM_ReadModelsV5)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_MergeDuplicateTexturesV5)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_MergeDistinctTexturesV5)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_MergeDuplicateMaterialsV5)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_WriteMillionTriangleMeshV5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadMillionTriangleMeshV5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));

BENCHMARK_MAIN();
