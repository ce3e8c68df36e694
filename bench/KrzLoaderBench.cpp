// The import road, each figure beside its reference in the same run: a ".krz" of 1,000 nodes
// sharing 100 meshes of 10,000 triangles (normals and UVs by control point, two materials by
// polygon) through kiv::KRZLoader::Load (read, walk, mesh conversion, converter made and released)
// beside reading the same file alone through KrzImporter::Import (target: within 2x); n and 10n
// nodes (1,000 and 10,000 nodes over one mesh per ten nodes of 200 triangles, distinct names,
// target: ratio ~12 at most); buildMeshShapes of a 1,000,000-triangle mesh beside copying its
// corners (position, normal, UV) into a std::vector (target: within 3x).
//
// Counters: ms_layer and ms_<reference> per iteration (thread processor time), of_<reference> =
// reference time / layer time (1 is the reference's speed), target = the share to reach.
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "KrzExportDetail.h"
#include "KrzLoader.h"
#include "Skelder/SkelderMeshShapes.h"

#include "Quv_Platform/StringUtils.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using krzbench::ThreadSeconds;
using namespace krzsdk;
namespace fs = std::filesystem;

std::string TempFile(const std::string& name)
{
    return (fs::temp_directory_path() / ("krz_loader_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A grid of `triangles` triangles (two per cell, rows of 50 cells) with normals and UVs by control
// point and the material element by polygon (cells alternate between materials 0 and 1).
KrzMesh* Grid(KrzManager* manager, int triangles, const char* name)
{
    const int columns = 50;
    const int rows = (triangles / 2 + columns - 1) / columns;
    const int width = columns + 1;
    const int points = width * (rows + 1);
    KrzMesh* mesh = KrzMesh::Create(manager, name);
    mesh->AppendLayer();
    mesh->InitControlPoints(points);
    KrzVector4* positions = mesh->GetControlPoints();
    auto* normals = KrzLayerElementNormal::Create(mesh, "normals");
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    auto* uvs = KrzLayerElementUV::Create(mesh, "uvs");
    uvs->SetMappingMode(KrzMappingMode::ByControlPoint);
    normals->GetDirectArray()->ResizeToFit(points);
    uvs->GetDirectArray()->ResizeToFit(points);
    for (int i = 0; i < points; ++i) {
        const int x = i % width, y = i / width;
        positions[i] = KrzVector4(x, y, 0.01 * (x % 7), 1.0);
        normals->GetDirectArray()->SetAt(i, KrzVector4(0, 0, 1, 0));
        uvs->GetDirectArray()->SetAt(i, KrzVector2(x / double(columns), y / double(rows)));
    }
    mesh->LayerAt(0)->SetNormalElement(normals);
    mesh->LayerAt(0)->SetUVElement(uvs, KrzTextureChannelFirst);
    auto* materials = KrzLayerElementMaterial::Create(mesh, "materials");
    materials->SetMappingMode(KrzMappingMode::ByPolygon);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    int made = 0;
    for (int cell = 0; made < triangles; ++cell) {
        const int x = cell % columns, y = cell / columns;
        const int a = y * width + x, b = a + 1, c = a + width + 1, d = a + width;
        const int triangle[2][3] = {{a, b, c}, {a, c, d}};
        for (int t = 0; t < 2 && made < triangles; ++t, ++made) {
            mesh->OpenPolygon(-1, -1, -1, false);
            for (int k = 0; k < 3; ++k) mesh->AppendPolygonCorner(triangle[t][k], -1);
            materials->GetIndexArray()->Add(cell % 2);
        }
    }
    mesh->LayerAt(0)->SetMaterialElement(materials);
    return mesh;
}

// `nodes` nodes, node i showing mesh i % meshes, each with the same two Phong materials.
void WriteScene(const std::string& path, int nodes, int meshes, int triangles)
{
    KrzManager* manager = KrzManager::Create();
    manager->SetIOSettings(KrzIOSettings::Create(manager, "IOSRoot"));
    KrzScene* scene = KrzScene::Create(manager, "Scene");
    std::vector<KrzMesh*> shared;
    for (int m = 0; m < meshes; ++m) shared.push_back(Grid(manager, triangles, ("mesh " + std::to_string(m)).c_str()));
    KrzSurfacePhong* red = KrzSurfacePhong::Create(manager, "red");
    red->DiffuseColor.SetVector({1.0, 0.0, 0.0});
    KrzSurfacePhong* blue = KrzSurfacePhong::Create(manager, "blue");
    blue->DiffuseColor.SetVector({0.0, 0.0, 1.0});
    for (int n = 0; n < nodes; ++n) {
        KrzNode* node = KrzNode::Create(manager, ("node " + std::to_string(n)).c_str());
        node->SetNodeAttribute(shared[static_cast<std::size_t>(n % meshes)]);
        node->AddMaterial(red);
        node->AddMaterial(blue);
        node->LclTranslation.SetVector({double(n % 100), double(n / 100), 0.0});
        scene->GetRootNode()->AddChild(node);
    }
    if (!kiv::detail::writeSceneFile(manager, scene, kiv::Utf8ToW(path), nullptr, "bench")) std::abort();
    manager->Destroy();
}

double ThroughLoader(const std::string& path)
{
    const double start = ThreadSeconds();
    int flags = 0;
    {
        std::shared_ptr<kiv::ModelConverter> converter = kiv::KRZLoader::Load(kiv::Utf8ToW(path), flags);
        if (!converter || flags != 0) std::abort();
        benchmark::DoNotOptimize(converter->sceneGraph().shapes.size());
    }
    return ThreadSeconds() - start;
}

double ThroughImporter(const std::string& path)
{
    const double start = ThreadSeconds();
    KrzManager* manager = KrzManager::Create();
    KrzImporter* importer = KrzImporter::Create(manager, "TPX Import");
    KrzScene* scene = KrzScene::Create(manager, "KRZ Scene");
    if (!importer->Setup(path.c_str(), -1, nullptr) || !importer->Import(scene, false)) std::abort();
    importer->Destroy();
    manager->Destroy();
    return ThreadSeconds() - start;
}

void BM_LoaderBesideImporter(benchmark::State& state)
{
    const std::string file = TempFile("shared.krz");
    WriteScene(file, 1000, 100, 10000);
    ThroughImporter(file);  // the process's first read pays for the SDK's start-up
    double layer = 0, reference = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int turn = 0; turn < 2; ++turn) {
            krzbench::StartFromTrimmedHeap();
            if ((turn == 0) == (round % 2 == 0)) {
                layer += ThroughLoader(file);
            } else {
                reference += ThroughImporter(file);
            }
        }
    }
    std::error_code error;
    state.counters["MB_file"] = double(fs::file_size(file, error)) / 1e6;
    fs::remove(file, error);
    krzbench::ReportBesideReference(state, layer, reference, "import", 1.0 / 2.0);
}

void BM_LoaderAtNAndTenNNodes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string small = TempFile("nodes_n.krz");
    const std::string large = TempFile("nodes_10n.krz");
    WriteScene(small, n, n / 10, 200);
    WriteScene(large, 10 * n, n, 200);
    // The read alone at the same sizes beside it, for what the walk adds.
    krzbench::FastestRuns load, read;
    auto keep = [](double& best, double seconds) { best = best == 0.0 ? seconds : std::min(best, seconds); };
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        keep(load.atN, ThroughLoader(small));
        krzbench::StartFromTrimmedHeap();
        keep(load.atTenN, ThroughLoader(large));
        krzbench::StartFromTrimmedHeap();
        keep(read.atN, ThroughImporter(small));
        krzbench::StartFromTrimmedHeap();
        keep(read.atTenN, ThroughImporter(large));
    }
    state.counters["n_ms"] = load.atN * 1e3;
    state.counters["10n_ms"] = load.atTenN * 1e3;
    state.counters["ratio"] = load.Ratio();
    state.counters["target_ratio"] = 12.0;
    state.counters["import_n_ms"] = read.atN * 1e3;
    state.counters["import_10n_ms"] = read.atTenN * 1e3;
    state.counters["import_ratio"] = read.Ratio();
    std::error_code error;
    fs::remove(small, error);
    fs::remove(large, error);
}

// Each corner's position, normal and UV gathered through the mesh's arrays by polygon-vertex order:
// the least work that gives the unindexed corner data.
double CopyCorners(KrzMesh* mesh, std::vector<SkelderCorner>& out)
{
    const double start = ThreadSeconds();
    const int corners = mesh->CornerCount();
    const std::int32_t* indices = mesh->PolygonCornerIndices();
    const KrzVector4* points = mesh->GetControlPoints();
    KrzLayer* layer = mesh->LayerAt(0);
    const auto* normals = static_cast<const KrzVector4*>(
        layer->GetNormalElement()->GetDirectArray()->GetLocked(KrzLayerElementArray::ReadAccess));
    const auto* uvs = static_cast<const KrzVector2*>(
        layer->GetUVElement(KrzTextureChannelFirst)->GetDirectArray()->GetLocked(KrzLayerElementArray::ReadAccess));
    out.clear();
    out.reserve(static_cast<std::size_t>(corners));
    for (int c = 0; c < corners; ++c) {
        const int point = indices[c];
        SkelderCorner& corner = out.emplace_back();
        for (int i = 0; i < 3; ++i) {
            corner.position[i] = static_cast<float>(points[point][i]);
            corner.normal[i] = static_cast<float>(normals[point][i]);
        }
        corner.uv[0] = static_cast<float>(uvs[point].x);
        corner.uv[1] = static_cast<float>(uvs[point].y);
    }
    void* normalBuffer = const_cast<KrzVector4*>(normals);
    layer->GetNormalElement()->GetDirectArray()->Release(normalBuffer);
    void* uvBuffer = const_cast<KrzVector2*>(uvs);
    layer->GetUVElement(KrzTextureChannelFirst)->GetDirectArray()->Release(uvBuffer);
    benchmark::DoNotOptimize(out.data());
    return ThreadSeconds() - start;
}

void BM_MeshShapesBesideCornerCopy(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzMesh* mesh = Grid(manager, 1000000, "million");
    std::vector<SkelderCorner> copy;
    double layer = 0, reference = 0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        double start = ThreadSeconds();
        {
            std::vector<kiv::Shape> shapes = buildMeshShapes(mesh, 2);
            benchmark::DoNotOptimize(shapes.data());
            layer += ThreadSeconds() - start;
        }
        krzbench::StartFromTrimmedHeap();
        reference += CopyCorners(mesh, copy);
        std::vector<SkelderCorner>().swap(copy);
    }
    manager->Destroy();
    krzbench::ReportBesideReference(state, layer, reference, "copy", 1.0 / 3.0);
}

using krzbench::Runs;

} // namespace

BENCHMARK(BM_LoaderBesideImporter)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
BENCHMARK(BM_LoaderAtNAndTenNNodes)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(Runs(2));
BENCHMARK(BM_MeshShapesBesideCornerCopy)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
