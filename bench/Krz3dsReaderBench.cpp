// The 3DS reader on a file of 100 meshes of 60,000 triangles each (texture vertices, one smoothing
// group, one material group), read through the importer beside the Open Asset Import Library
// reading the same file in the same run: within 1.5x of it (of_assimp >= 0.67). The scale rows
// write and read scenes of n and 10n nodes (1,000 and 10,000, a mesh and a material each,
// in groups of ten under the root), each on its own: linear work gives a ratio of about 10 (target
// 12). A smoke run (KRZ_BENCH_SMOKE set, as CI does) reads 10 meshes, once.
#include "formats/polymodel/3ds/Krz3ds.h"
#include "formats/polymodel/3ds/Krz3dsWriter.h"
#include "io/KrzIOBase.h"
#include "io/KrzFormatRegistry.h"
#include "krzsdk.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#if defined(KRZ_BENCH_WITH_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace krzsdk;

namespace {

bool Smoke() { return std::getenv("KRZ_BENCH_SMOKE") != nullptr; }

std::string ScratchPath(const char* tag)
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/krz3dsbench-" + tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    return pattern;
}

// 100 (or 10) grid meshes of 301 x 101 vertices: 60,000 triangles each.
bool WriteGridFile(const std::string& path, int meshes)
{
    Krz3dsResetToolkit();
    Krz3dsDatabase* db = nullptr;
    Krz3dsInitDatabase(&db);
    Krz3dsNewDatabase(db, Krz3dsMeshFile);
    Krz3dsMaterial* material = nullptr;
    Krz3dsInitMaterial(&material);
    std::strcpy(material->name, "grey");
    Krz3dsPutMaterial(db, material);
    Krz3dsReleaseMaterial(&material);
    const int columns = 301, rows = 101;
    const int faces = 2 * (columns - 1) * (rows - 1);
    for (int m = 0; m < meshes; ++m) {
        Krz3dsMesh* mesh = nullptr;
        Krz3dsInitMesh(&mesh, columns * rows, static_cast<std::uint16_t>(faces), Krz3dsTexVertexArray | Krz3dsSmoothingArray);
        std::snprintf(mesh->name, sizeof mesh->name, "grid%d", m);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const int v = r * columns + c;
                mesh->vertices[v] = Krz3dsPoint{float(c), float(r), float(m)};
                mesh->texVertices[v] = Krz3dsTexVertex{float(c) / (columns - 1), float(r) / (rows - 1)};
            }
        int f = 0;
        for (int r = 0; r + 1 < rows; ++r)
            for (int c = 0; c + 1 < columns; ++c) {
                const auto v = static_cast<std::uint16_t>(r * columns + c);
                const auto right = static_cast<std::uint16_t>(v + 1), up = static_cast<std::uint16_t>(v + columns);
                mesh->faces[f++] = Krz3dsFace{v, right, static_cast<std::uint16_t>(up + 1), 7};
                mesh->faces[f++] = Krz3dsFace{v, static_cast<std::uint16_t>(up + 1), up, 7};
            }
        for (int i = 0; i < faces; ++i) mesh->smoothingGroups[i] = 1;
        mesh->faceGroupCount = 1;
        Krz3dsAllocMeshArrays(mesh, Krz3dsFaceGroupArray);
        std::strcpy(mesh->faceGroups[0].name, "grey");
        Krz3dsAllocFaceGroupFaces(mesh, 0, static_cast<std::uint16_t>(faces));
        mesh->faceGroups[0].faceCount = static_cast<std::uint16_t>(faces);
        for (int i = 0; i < faces; ++i) mesh->faceGroups[0].faces[i] = static_cast<std::uint16_t>(i);
        Krz3dsPutMesh(db, mesh);
        Krz3dsReleaseMesh(&mesh);
    }
    Krz3dsFile* file = Krz3dsOpenFile(path.c_str(), "wb");
    const bool saved = file && Krz3dsSaveDatabase(file, db);
    Krz3dsReleaseDatabase(&db);
    Krz3dsCloseAllFiles();
    return saved && !Krz3dsErrorPending();
}

// Seconds of one import of the file into a fresh scene; the node count out.
double ReadWithImporter(KrzManager* manager, const std::string& path, int* nodes)
{
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    const int reader = manager->GetFormatRegistry()->ReaderIndexForExtension("3ds");
    const double start = krzbench::ThreadSeconds();
    const bool read = importer->Setup(path.c_str(), reader, nullptr) && importer->Import(scene);
    const double seconds = krzbench::ThreadSeconds() - start;
    *nodes = read ? scene->GetNodeCount() : -1;
    importer->Destroy();
    scene->Destroy(true);
    return seconds;
}

void BM_ReadGridMeshes(benchmark::State& state)
{
    const int meshes = Smoke() ? 10 : 100;
    const std::string path = ScratchPath("grid") + ".3ds";
    if (!WriteGridFile(path, meshes)) {
        state.SkipWithError("the file could not be written");
        return;
    }
    KrzManager* manager = KrzManager::Create();
    double layer = 0.0, reference = 0.0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        int nodes = 0;
        layer += ReadWithImporter(manager, path, &nodes);
        if (nodes < meshes) state.SkipWithError("the file did not read whole");
#if defined(KRZ_BENCH_WITH_ASSIMP)
        krzbench::StartFromTrimmedHeap();
        Assimp::Importer importer;
        const double start = krzbench::ThreadSeconds();
        const aiScene* scene = importer.ReadFile(path, 0);
        reference += krzbench::ThreadSeconds() - start;
        if (!scene || scene->mNumMeshes < static_cast<unsigned>(meshes)) state.SkipWithError("assimp did not read the file");
#endif
    }
    krzbench::ReportBesideReference(state, layer, reference, "assimp", 1.0 / 1.5);
    manager->Destroy();
    std::remove(path.c_str());
}

// A scene of `count` nodes in groups of ten under the root, each with a two-triangle mesh and a
// Phong material of its own.
KrzScene* NodeScene(KrzManager* manager, int count)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* group = nullptr;
    char name[32];
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0) {
            std::snprintf(name, sizeof name, "g%d", i / 10);
            group = KrzNode::Create(scene, name);
            scene->GetRootNode()->AddChild(group);
        }
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(4);
        for (int k = 0; k < 4; ++k) mesh->SetControlPointAt(KrzVector4(k & 1, k >> 1, 0), k);
        mesh->OpenPolygon(-1);
        for (int k : {0, 1, 3, 2}) mesh->AppendPolygonCorner(k);
        std::snprintf(name, sizeof name, "n%d", i);
        KrzNode* node = KrzNode::Create(scene, name);
        group->AddChild(node);
        node->SetNodeAttribute(mesh);
        std::snprintf(name, sizeof name, "m%d", i);
        node->AddMaterial(KrzSurfacePhong::Create(scene, name));
    }
    return scene;
}

bool WriteScene(KrzManager* manager, KrzScene* scene, const std::string& path)
{
    auto* writer = KrzNewFormatHandler<Krz3dsWriter>(manager, 0, nullptr);
    const bool written = writer->CreateFile(path.c_str()) && writer->WriteDocument(scene);
    KrzDestroyFormatHandler(writer);
    return written;
}

// The 3DS writer on the scene of `count` nodes (the scene is built outside the time).
double WriteRun(int count)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = NodeScene(manager, count);
    const std::string path = ScratchPath("write") + ".3ds";
    const double start = krzbench::ThreadSeconds();
    const bool written = WriteScene(manager, scene, path);
    const double seconds = krzbench::ThreadSeconds() - start;
    if (!written) std::fprintf(stderr, "the %d-node scene was not written\n", count);
    std::remove(path.c_str());
    manager->Destroy();
    return seconds;
}

// The importer reading the file the writer made of that scene (written outside the time).
double ReadRun(int count)
{
    KrzManager* manager = KrzManager::Create();
    const std::string path = ScratchPath("read") + ".3ds";
    WriteScene(manager, NodeScene(manager, count), path);
    int nodes = 0;
    const double seconds = ReadWithImporter(manager, path, &nodes);
    if (nodes < count) std::fprintf(stderr, "the %d-node scene did not come back whole\n", count);
    std::remove(path.c_str());
    manager->Destroy();
    return seconds;
}

void BM_WriteNodesScale(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, WriteRun, 1000); }
void BM_ReadNodesScale(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, ReadRun, 1000); }

int Runs(int runs) { return Smoke() ? 1 : runs; }

} // namespace

BENCHMARK(BM_ReadGridMeshes)->Iterations(Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNodesScale)->Iterations(Runs(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNodesScale)->Iterations(Runs(2))->Unit(benchmark::kMillisecond);
