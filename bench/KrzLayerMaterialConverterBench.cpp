// The material conversion between layer elements and connections, both directions, on one mesh
// whose polygons pick one of 4 materials and one of 16 diffuse textures by polygon. Each row prints
// the fastest processor time at n and at 10n polygons and their ratio (linear work gives about 10;
// the figure to beat is 12), and the time at 10n beside a plain pass that maps the same
// (material, texture) index pairs of every polygon through a std::unordered_map (of_map =
// conversion / map pass; the figure to beat is 4).
#include "KrzBenchRuns.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzLayerMaterialConverter.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

using namespace krzsdk;
using krzbench::ThreadSeconds;

namespace {

constexpr int kMaterials = 4;
constexpr int kTextures = 16;

using krzbench::Runs;

int MaterialOf(int p) { return p % kMaterials; }
int TextureOf(int p) { return (p / kMaterials + p * 7) % kTextures; }

struct LayerFormScene {
    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzMesh* mesh = nullptr;
    ~LayerFormScene()
    {
        if (manager) manager->Destroy();
    }
};

// One node, one mesh of n triangles in the layer form.
void Build(LayerFormScene& out, int n)
{
    out.manager = KrzManager::Create();
    out.scene = KrzScene::Create(out.manager, "scene");
    KrzObject* container = out.scene;
    KrzNode* node = KrzNode::Create(container, "node");
    out.mesh = KrzMesh::Create(container, "mesh");
    node->SetNodeAttribute(out.mesh);
    out.mesh->ResetControlPoints(3);
    for (int p = 0; p < n; ++p) {
        out.mesh->OpenPolygon();
        for (int c = 0; c < 3; ++c) out.mesh->AppendPolygonCorner(c);
        out.mesh->ClosePolygon();
    }
    if (out.mesh->LayerCount() == 0) out.mesh->AppendLayer();
    KrzLayer* layer = out.mesh->LayerAt(0);
    for (int m = 0; m < kMaterials; ++m) node->AddMaterial(KrzSurfacePhong::Create(container, "material"));
    auto* materials = KrzLayerElementMaterial::Create(out.mesh, "");
    materials->SetMappingMode(KrzMappingMode::ByPolygon);
    materials->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    auto* textures = KrzLayerElementTexture::Create(out.mesh, "");
    textures->SetMappingMode(KrzMappingMode::ByPolygon);
    textures->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    for (int t = 0; t < kTextures; ++t) textures->GetDirectArray()->Add(KrzFileTexture::Create(container, "texture"));
    materials->GetIndexArray()->SetCount(n);
    textures->GetIndexArray()->SetCount(n);
    auto* m = static_cast<std::int32_t*>(materials->GetIndexArray()->GetLocked(KrzLayerElementArray::ReadWriteAccess));
    for (int p = 0; p < n; ++p) m[p] = MaterialOf(p);
    void* mv = m;
    materials->GetIndexArray()->Release(mv);
    auto* t = static_cast<std::int32_t*>(textures->GetIndexArray()->GetLocked(KrzLayerElementArray::ReadWriteAccess));
    for (int p = 0; p < n; ++p) t[p] = TextureOf(p);
    void* tv = t;
    textures->GetIndexArray()->Release(tv);
    layer->SetMaterialElement(materials);
    layer->SetTextureElement(KrzTextureChannelFirst, textures);
}

struct Times {
    double toConnections = 0.0;
    double toLayers = 0.0;
};

Times Convert(int n)
{
    LayerFormScene form;
    Build(form, n);
    Times times;
    {
        const double start = ThreadSeconds();
        KrzLayerMaterialConverter converter(form.manager);
        const bool ok = converter.LayerElementsToConnections(form.scene);
        times.toConnections = ThreadSeconds() - start;
        benchmark::DoNotOptimize(ok);
    }
    {
        const double start = ThreadSeconds();
        KrzLayerMaterialConverter converter(form.manager);
        benchmark::DoNotOptimize(converter.ConnectionsToLayerElements(form.scene));
        times.toLayers = ThreadSeconds() - start;
    }
    return times;
}

// The same index pairs of every polygon mapped to a value through a hash map.
double MapPass(int n)
{
    std::vector<std::int32_t> materials(n), textures(n), out(n);
    for (int p = 0; p < n; ++p) {
        materials[p] = MaterialOf(p);
        textures[p] = TextureOf(p);
    }
    const double start = ThreadSeconds();
    std::unordered_map<std::uint64_t, std::int32_t> map;
    for (int p = 0; p < n; ++p) {
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(materials[p])) << 32) |
                                  static_cast<std::uint32_t>(textures[p]);
        auto found = map.try_emplace(key, static_cast<std::int32_t>(map.size())).first;
        out[p] = found->second;
    }
    benchmark::DoNotOptimize(out.data());
    return ThreadSeconds() - start;
}

void BM_LayerMaterialConversion(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Times atN, atTenN;
    double map = 0.0;
    for (auto _ : state) {
        for (int run = 0; run < Runs(3); ++run) {
            krzbench::StartFromTrimmedHeap();
            const Times one = Convert(n);
            krzbench::StartFromTrimmedHeap();
            const Times ten = Convert(10 * n);
            const double reference = MapPass(10 * n);
            const auto keep = [run](double& best, double value) { best = run == 0 ? value : std::min(best, value); };
            keep(atN.toConnections, one.toConnections);
            keep(atN.toLayers, one.toLayers);
            keep(atTenN.toConnections, ten.toConnections);
            keep(atTenN.toLayers, ten.toLayers);
            keep(map, reference);
        }
    }
    state.counters["to_connections_n_ms"] = atN.toConnections * 1e3;
    state.counters["to_connections_10n_ms"] = atTenN.toConnections * 1e3;
    state.counters["to_connections_ratio"] = atTenN.toConnections / atN.toConnections;
    state.counters["to_layers_n_ms"] = atN.toLayers * 1e3;
    state.counters["to_layers_10n_ms"] = atTenN.toLayers * 1e3;
    state.counters["to_layers_ratio"] = atTenN.toLayers / atN.toLayers;
    state.counters["target_ratio"] = 12.0;
    state.counters["map_10n_ms"] = map * 1e3;
    state.counters["to_connections_of_map"] = atTenN.toConnections / map;
    state.counters["to_layers_of_map"] = atTenN.toLayers / map;
    state.counters["target_of_map"] = 4.0;
}

} // namespace

// n = 100,000 polygons; 10n is the 1,000,000-polygon mesh.
BENCHMARK(BM_LayerMaterialConversion)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
