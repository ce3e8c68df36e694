// The export road's model processor, each figure beside its reference in the same run:
// 10,000 objects x 10 meshes of 100 triangles over 20 effects through the processor into a ".krz"
// file beside building the same scene (the meshes each object's consolidation gives) directly with
// KrzMesh and writing it through KrzExporter (target: within 1.5x); n and 10n objects through the
// processor, file written (target: ratio ~12 at most); 100,000 effect2material calls on cached
// effects beside std::map look-ups of the same effects (target: within 3x). KRZ_BENCH_OBJECTS sets
// another object count for the first figure.
//
// Counters: ms_layer and ms_<reference> per iteration (thread processor time), of_<reference> =
// reference time / layer time (1 is the reference's speed), target = the share to reach.
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "KrzModelProcessor.h"
#include "KrzModelProcessorImpl.h"

#include "Quv_Platform/StringUtils.h"

#include "foundation/math/KrzAxisConvention.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using krzbench::ThreadSeconds;
namespace fs = std::filesystem;

constexpr int kMeshesPerObject = 10;
constexpr int kTrianglesPerMesh = 100;
constexpr int kEffects = 20;
constexpr int kEffectsPerObject = 2;  // meshes alternate between two effects of the twenty
constexpr int kClasses = 10;          // objects take turns among ten classes

int ObjectCount()
{
    const char* count = std::getenv("KRZ_BENCH_OBJECTS");
    const int value = count != nullptr ? std::atoi(count) : 0;
    return value > 0 ? value : krzbench::Size(10000, 1000);
}

// A strip of 100 triangles over two rows of 51 vertices, with normals.
kiv::TriangleMesh Strip(double x0)
{
    kiv::TriangleMesh mesh;
    const int columns = kTrianglesPerMesh / 2 + 1;
    for (int row = 0; row < 2; ++row) {
        for (int c = 0; c < columns; ++c) {
            mesh.positions.emplace_back(x0 + c, double(row), 0.5 * (c % 3));
            mesh.normals.emplace_back(0.0f, 0.0f, 1.0f);
        }
    }
    for (int c = 0; c + 1 < columns; ++c) {
        const std::uint32_t a = c, b = c + 1, d = c + columns, e = c + 1 + columns;
        mesh.indices.insert(mesh.indices.end(), {a, b, e, a, e, d});
    }
    return mesh;
}

struct Model {
    std::vector<kiv::TriangleMesh> meshes;  // one per mesh slot of an object
    std::vector<kiv::EffectDefinition> effects;
    Model() : effects(kEffects)
    {
        for (int m = 0; m < kMeshesPerObject; ++m) meshes.push_back(Strip(m * 60.0));
        for (int e = 0; e < kEffects; ++e) {
            effects[e].name = L"effect " + std::to_wstring(e);
            effects[e].diffuse = {std::uint8_t(10 * e), 128, 64, 255};
        }
    }
    const kiv::EffectDefinition& EffectOf(int object, int mesh) const
    {
        return effects[(kEffectsPerObject * object + mesh % kEffectsPerObject) % kEffects];
    }
};

const Model& TheModel()
{
    static const Model model;
    return model;
}

std::string TempFile(const char* name)
{
    return (fs::temp_directory_path() / ("krz_processor_bench_" + std::to_string(::getpid()) + "_" + name)).string();
}

// The processor road: objects in, file written at release.
double ThroughProcessor(int objects, const std::string& path)
{
    const Model& model = TheModel();
    kiv::KrzExportConfig config;
    config.path = kiv::Utf8ToW(path);
    config.tempFolder = kiv::Utf8ToW(fs::temp_directory_path().string());
    const double start = ThreadSeconds();
    {
        kiv::KrzModelProcessor processor(config);
        processor.BeginModel();
        for (int o = 0; o < objects; ++o) {
            processor.BeginObject((static_cast<long long>(o % kClasses) << 48) | o);
            for (int m = 0; m < kMeshesPerObject; ++m) processor.AddMesh(&model.meshes[m], &model.EffectOf(o, m));
            processor.EndObject();
        }
        processor.EndModel();
    }
    return ThreadSeconds() - start;
}

// The same scene built directly: a node per class, and for each object, per effect of the object,
// one mesh holding its five strips (indices rebased) with normals and a material element, under a
// "Mesh n" node of the class node.
double DirectScene(int objects, const std::string& path)
{
    using namespace krzsdk;
    const Model& model = TheModel();
    const double start = ThreadSeconds();
    KrzManager* manager = KrzManager::Create();
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    KrzScene* scene = KrzScene::Create(manager, "Scene");
    scene->GetGlobalSettings()->SetAxisConvention(KrzAxisConvention(3, -2, 0));
    // Made at first use, as the processor makes them.
    std::map<int, KrzSurfacePhong*> materials;
    auto materialOf = [&](int effect) {
        KrzSurfacePhong*& material = materials[effect];
        if (material == nullptr) {
            material = KrzSurfacePhong::Create(manager, "Material");
            material->DiffuseColor.SetVector({effect * 10 / 255.0, 128 / 255.0, 64 / 255.0});
        }
        return material;
    };
    const int perGroup = kMeshesPerObject / kEffectsPerObject;
    const int vertices = static_cast<int>(model.meshes[0].positions.size());
    long long meshCount = 0;
    std::vector<KrzNode*> classNodes(kClasses, nullptr);
    for (int o = 0; o < objects; ++o) {
        KrzNode*& object = classNodes[o % kClasses];
        if (object == nullptr) object = KrzNode::Create(manager, ("Object " + std::to_string(o)).c_str());
        for (int g = 0; g < kEffectsPerObject; ++g) {
            char name[80];
            std::snprintf(name, sizeof name, "Mesh %lld", ++meshCount);
            KrzMesh* mesh = KrzMesh::Create(manager, name);
            mesh->AppendLayer();
            mesh->InitControlPoints(vertices * perGroup);
            KrzVector4* points = mesh->GetControlPoints();
            auto* normals = KrzLayerElementNormal::Create(mesh, "Normals");
            normals->SetMappingMode(KrzMappingMode::ByControlPoint);
            normals->SetReferenceMode(KrzReferenceMode::Direct);
            KrzLayerElementArray* normalArray = normals->GetDirectArray();
            normalArray->ResizeToFit(vertices * perGroup);
            auto* normalData = static_cast<KrzVector4*>(normalArray->GetLocked(KrzLayerElementArray::ReadWriteAccess));
            for (int k = 0; k < perGroup; ++k) {
                const kiv::TriangleMesh& strip = model.meshes[g + kEffectsPerObject * k];
                const int base = k * vertices;
                for (int i = 0; i < vertices; ++i) {
                    const auto& p = strip.positions[i];
                    points[base + i] = KrzVector4(p[0], p[1], p[2], 1.0);
                    const auto& n = strip.normals[i];
                    normalData[base + i] = KrzVector4(n[0], n[1], n[2], 0.0);
                }
                for (std::size_t t = 0; t + 2 < strip.indices.size(); t += 3) {
                    mesh->OpenPolygon(-1, -1, -1, false);
                    for (int c = 0; c < 3; ++c) mesh->AppendPolygonCorner(base + int(strip.indices[t + c]), -1);
                    mesh->ClosePolygon();
                }
            }
            void* release = normalData;
            normalArray->Release(release);
            mesh->LayerAt(0)->SetNormalElement(normals);
            auto* element = KrzLayerElementMaterial::Create(mesh, "Diffuse Material");
            element->SetMappingMode(KrzMappingMode::ByPolygon);
            element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
            element->GetIndexArray()->SetCount(mesh->GetPolygonCount());
            mesh->LayerAt(0)->SetMaterialElement(element);
            KrzNode* holder = KrzNode::Create(manager, ("Mesh " + std::to_string(g + 1)).c_str());
            holder->SetNodeAttribute(mesh);
            holder->SetShadingMode(4);
            holder->AddMaterial(materialOf((kEffectsPerObject * o + g) % kEffects));
            object->AddChild(holder);
        }
    }
    for (KrzNode* node : classNodes)
        if (node != nullptr) scene->GetRootNode()->AddChild(node);
    KrzExporter* exporter = KrzExporter::Create(manager, "");
    if (!exporter->Setup(path.c_str(), -1, settings)) std::abort();
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
    if (!exporter->Export(scene, false)) std::abort();
    exporter->Destroy();
    scene->Destroy();
    manager->Destroy();
    return ThreadSeconds() - start;
}

void BM_ObjectsThroughProcessorToKrz(benchmark::State& state)
{
    const int objects = ObjectCount();
    const std::string processorFile = TempFile("processor.krz");
    const std::string directFile = TempFile("direct.krz");
    // The process's first runs pay for the SDK's start-up and fresh heap pages: one small untimed run
    // of each first.
    ThroughProcessor(std::max(1, objects / 10), processorFile);
    DirectScene(std::max(1, objects / 10), directFile);
    double layer = 0, reference = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        // Alternating which runs first, each from a trimmed heap.
        for (int turn = 0; turn < 2; ++turn) {
            krzbench::StartFromTrimmedHeap();
            if ((turn == 0) == (round % 2 == 0)) {
                layer += ThroughProcessor(objects, processorFile);
            } else {
                reference += DirectScene(objects, directFile);
            }
        }
    }
    std::error_code error;
    const double processorBytes = double(fs::file_size(processorFile, error));
    const double directBytes = double(fs::file_size(directFile, error));
    if (!(processorBytes > 0) || !(directBytes > 0)) state.SkipWithError("a file was not written");
    fs::remove(processorFile, error);
    fs::remove(directFile, error);
    krzbench::ReportBesideReference(state, layer, reference, "direct", 1.0 / 1.5);
    state.counters["objects"] = objects;
    state.counters["MB_file"] = processorBytes / 1e6;
    state.counters["MB_direct"] = directBytes / 1e6;
}

void BM_ProcessorAtNAndTenNObjects(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string file = TempFile("scale.krz");
    const krzbench::FastestRuns fastest =
        krzbench::RunAtNAndTenN(state, [&](int count) { return ThroughProcessor(count, file); }, n);
    std::error_code error;
    fs::remove(file, error);
    state.counters["n_ms"] = fastest.atN * 1e3;
    state.counters["10n_ms"] = fastest.atTenN * 1e3;
    state.counters["ratio"] = fastest.Ratio();
    state.counters["target"] = 12;
}

void BM_Effect2MaterialHits(benchmark::State& state)
{
    constexpr int kCalls = 100000;
    const Model& model = TheModel();
    kiv::KrzExportConfig config;
    config.path = kiv::Utf8ToW(TempFile("hits.krz"));
    config.tempFolder = kiv::Utf8ToW(fs::temp_directory_path().string());
    kiv::KrzModelProcessor processor(config);
    kiv::KrzModelProcessorImpl& impl = *processor.impl();
    std::map<kiv::EffectDefinition, krzsdk::KrzSurfacePhong*> reference;
    for (const kiv::EffectDefinition& effect : model.effects) reference[effect] = impl.effect2material(effect);
    double layer = 0, lookups = 0;
    for (auto _ : state) {
        double start = ThreadSeconds();
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(impl.effect2material(model.effects[i % kEffects]));
        layer += ThreadSeconds() - start;
        start = ThreadSeconds();
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(reference.find(model.effects[i % kEffects])->second);
        lookups += ThreadSeconds() - start;
    }
    krzbench::ReportBesideReference(state, layer, lookups, "map", 1.0 / 3.0);
}

} // namespace

BENCHMARK(BM_ObjectsThroughProcessorToKrz)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_ProcessorAtNAndTenNObjects)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_Effect2MaterialHits)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(20));
