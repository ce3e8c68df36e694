// Edits and look-ups by name at n and 10n in one run, in the orders that hurt: direct children
// resolved by name (every 7th of a long list, and each one as it is added, as an importer does),
// properties found or created by names compared without case after creation, mesh edge edits
// (every second edge removed, adjacency over shuffled point numbers, every side appended with the
// existence check, without and with the edge lookup), pivot states set over a wide tree, and media
// of one file name extracted side by side. Each benchmark prints the time at n, at 10n and their
// ratio (processor time, the fastest of the runs); linear work gives about 10, the figure to beat
// is 12. The node rows run again from 20,000: 2,000 nodes fit in the processor's caches and
// 20,000 do not, so their first rows also measure that step.
#include "KrzBenchRuns.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

using krzbench::ThreadSeconds;

void Ratio(benchmark::State& state, const std::function<double(int)>& run)
{
    krzbench::ReportAtNAndTenN(state, run, static_cast<int>(state.range(0)));
}

std::vector<std::string> Names(const char* stem, int count)
{
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(i));
    return names;
}

// ---- Children by name

void BM_FindEvery7thChild(benchmark::State& state)
{
    Ratio(state, [&state](int n) {
        KrzManager* manager = KrzManager::Create();
        KrzNode* parent = KrzNode::Create(manager, "parent");
        const std::vector<std::string> names = Names("child", n);
        for (const std::string& name : names) parent->AddChild(KrzNode::Create(manager, name.c_str()));
        int found = 0;
        const double start = ThreadSeconds();
        for (int i = 0; i < n; i += 7) found += parent->FindChild(names[static_cast<std::size_t>(i)].c_str(), false) != nullptr;
        const double seconds = ThreadSeconds() - start;
        if (found != (n + 6) / 7) state.SkipWithError("a child was not found");
        manager->Destroy();
        return seconds;
    });
}

// Each new child named, added and looked up before the next: the look-ups follow the additions.
void BM_AddAndResolveEachChild(benchmark::State& state)
{
    Ratio(state, [&state](int n) {
        KrzManager* manager = KrzManager::Create();
        KrzNode* parent = KrzNode::Create(manager, "parent");
        const std::vector<std::string> names = Names("child", n);
        std::vector<KrzNode*> nodes;
        for (int i = 0; i < n; ++i) nodes.push_back(KrzNode::Create(manager, "unnamed"));
        int found = 0;
        const double start = ThreadSeconds();
        for (int i = 0; i < n; ++i) {
            nodes[static_cast<std::size_t>(i)]->SetName(names[static_cast<std::size_t>(i)].c_str());
            parent->AddChild(nodes[static_cast<std::size_t>(i)]);
            found += parent->FindChild(names[static_cast<std::size_t>(i)].c_str(), false) != nullptr;
        }
        const double seconds = ThreadSeconds() - start;
        if (found != n) state.SkipWithError("a child was not found");
        manager->Destroy();
        return seconds;
    });
}

// ---- Properties by name, case ignored

void BM_FindOrCreatePropertiesIgnoringCase(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        const KrzDataType number = KrzManager::GetDataTypeFromName("Number");
        KrzObject* object = KrzObject::Create(manager, "object");
        const std::vector<std::string> names = Names("Value", n);
        const double start = ThreadSeconds();
        for (int round = 0; round < 2; ++round) {  // the second round finds every one
            for (const std::string& name : names) {
                KrzProperty property = object->FindProperty(name.c_str(), false);
                if (!property.IsValid()) property = KrzProperty::Create(object, number, name.c_str(), nullptr, false);
                benchmark::DoNotOptimize(property);
            }
        }
        const double seconds = ThreadSeconds() - start;
        manager->Destroy();
        return seconds;
    });
}

// ---- Mesh edges

// `triangles` triangles in a strip of quads (two triangles each) over rows of 101 points; with
// `shuffled` the point numbers are a random permutation.
KrzMesh* BuildTriangles(KrzManager* manager, int triangles, bool shuffled)
{
    constexpr int kRow = 101;
    const int rows = (triangles / 2 + kRow - 2) / (kRow - 1) + 1;
    const int points = rows * kRow;
    std::vector<int> number(static_cast<std::size_t>(points));
    std::iota(number.begin(), number.end(), 0);
    if (shuffled) std::shuffle(number.begin(), number.end(), std::mt19937(17));
    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    mesh->ResetControlPoints(points);
    for (int i = 0; i < points; ++i) mesh->SetControlPoint(KrzVector4(i % kRow, i / kRow, 0.0), number[static_cast<std::size_t>(i)]);
    int made = 0;
    for (int r = 0; r + 1 < rows && made < triangles; ++r) {
        for (int c = 0; c + 1 < kRow && made < triangles; ++c) {
            const int a = number[static_cast<std::size_t>(r * kRow + c)];
            const int b = number[static_cast<std::size_t>(r * kRow + c + 1)];
            const int d = number[static_cast<std::size_t>((r + 1) * kRow + c)];
            const int e = number[static_cast<std::size_t>((r + 1) * kRow + c + 1)];
            for (const std::array<int, 3>& triangle : {std::array<int, 3>{a, b, d}, std::array<int, 3>{b, e, d}}) {
                if (made++ >= triangles) break;
                mesh->OpenPolygon();
                for (int corner : triangle) mesh->AppendPolygonCorner(corner);
                mesh->ClosePolygon();
            }
        }
    }
    return mesh;
}

void BM_RemoveEverySecondEdge(benchmark::State& state)
{
    Ratio(state, [](int triangles) {
        KrzManager* manager = KrzManager::Create();
        KrzMesh* mesh = BuildTriangles(manager, triangles, false);
        mesh->GenerateEdges();
        auto* smoothing =
            static_cast<KrzLayerElementSmoothing*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Smoothing));
        smoothing->SetMappingMode(KrzMappingMode::ByEdge);
        smoothing->SetReferenceMode(KrzReferenceMode::Direct);
        for (int e = 0; e < mesh->EdgeCount(); ++e) smoothing->GetDirectArray()->Add(e % 3 == 0);
        KrzArray<std::int32_t> remove;
        for (int e = 0; e < mesh->EdgeCount(); e += 2) remove.Add(e);
        const double start = ThreadSeconds();
        benchmark::DoNotOptimize(mesh->RemoveEdges(remove));
        const double seconds = ThreadSeconds() - start;
        manager->Destroy();
        return seconds;
    });
}

void BM_EdgeAdjacencyOfShuffledPoints(benchmark::State& state)
{
    Ratio(state, [](int triangles) {
        KrzManager* manager = KrzManager::Create();
        KrzMesh* mesh = BuildTriangles(manager, triangles, true);
        mesh->GenerateEdges();
        KrzArray<std::int32_t> edgePolygons, edgeOffsets, polygonEdges, polygonOffsets;
        const double start = ThreadSeconds();
        benchmark::DoNotOptimize(mesh->BuildEdgeAdjacency(edgePolygons, edgeOffsets, polygonEdges, polygonOffsets));
        const double seconds = ThreadSeconds() - start;
        manager->Destroy();
        return seconds;
    });
}

// Every side of every polygon appended with the check (each shared side is refused the second
// time), through AddEdge and AppendPolygonEdge in turn.
void AppendEverySide(benchmark::State& state, bool lookup)
{
    Ratio(state, [&state, lookup](int triangles) {
        KrzManager* manager = KrzManager::Create();
        KrzMesh* mesh = BuildTriangles(manager, triangles, true);
        if (lookup) mesh->BuildEdgeLookup();
        const std::int32_t* corners = static_cast<const KrzMesh*>(mesh)->PolygonCornerIndices();
        const double start = ThreadSeconds();
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            const int first = mesh->PolygonFirstCorner(p);
            for (int k = 0; k < 3; ++k) {
                if (k % 2) mesh->AppendPolygonEdge(p, k);
                else mesh->AddEdge(corners[first + k], corners[first + (k + 1) % 3], true);
            }
        }
        const double seconds = ThreadSeconds() - start;
        const int appended = mesh->EdgeCount();
        if (lookup) mesh->EndEdgeLookup();
        mesh->GenerateEdges();
        if (mesh->EdgeCount() != appended) state.SkipWithError("an edge was missed or doubled");
        manager->Destroy();
        return seconds;
    });
}

void BM_AppendEverySideChecked(benchmark::State& state) { AppendEverySide(state, false); }
void BM_AppendEverySideCheckedWithLookup(benchmark::State& state) { AppendEverySide(state, true); }

// ---- Pivot states

void BM_SetPivotStateOverWideTree(benchmark::State& state)
{
    Ratio(state, [](int n) {
        KrzManager* manager = KrzManager::Create();
        KrzNode* root = KrzNode::Create(manager, "root");
        for (int i = 0; i < n; ++i) root->AddChild(KrzNode::Create(manager, "child"));
        const double start = ThreadSeconds();
        KrzNode::SetPivotStateRecursive(root, 0, 0);
        const double seconds = ThreadSeconds() - start;
        manager->Destroy();
        return seconds;
    });
}

// ---- Media of one name

// k media all named "wood.png" extracted from one file into one folder: the first keeps the
// name, the others go to the numbered folders "1/", "2/", ...
void BM_ExtractMediaOfOneName(benchmark::State& state)
{
    Ratio(state, [&state](int k) {
        std::string text = "; KRZ 7.5.0 project file\n";
        for (int i = 0; i < k; ++i) text += "M: \"AAEC\"\n";
        void* block = KrzMalloc(text.size());
        std::memcpy(block, text.data(), text.size());
        const std::string folder =
            "/tmp/krzbench_media_" + std::to_string(::getpid()) + "_" + std::to_string(k) + "/";
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        if (!file.OpenMemory(block, static_cast<std::int64_t>(text.size()), nullptr, false, true, nullptr))
            state.SkipWithError("the media file could not be opened");
        char source[64];
        int written = 0;
        const double start = ThreadSeconds();
        for (int i = 0; i < k && file.FindFieldInstance("M", i); ++i) {
            std::snprintf(source, sizeof source, "from/%d/wood.png", i);
            KrzString path(source);
            KrzString relative;
            bool wrote = false;
            file.ExtractEmbeddedFile(path, relative, folder.c_str(), wrote);
            written += wrote;
            file.ReleaseField();
        }
        const double seconds = ThreadSeconds() - start;
        if (written != k) state.SkipWithError("a medium was not written");
        file.CloseWithEmbeddedData(nullptr, nullptr);
        KrzFree(block);
        std::filesystem::remove_all(folder, ignored);
        return seconds;
    });
}

} // namespace

BENCHMARK(BM_FindEvery7thChild)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_AddAndResolveEachChild)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_FindOrCreatePropertiesIgnoringCase)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_RemoveEverySecondEdge)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_EdgeAdjacencyOfShuffledPoints)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_AppendEverySideChecked)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_AppendEverySideCheckedWithLookup)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_SetPivotStateOverWideTree)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ExtractMediaOfOneName)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
