// The COLLADA reader on large documents, beside the Open Asset Import Library reading the same
// file in the same run (when its Debian package is installed). BM_LargeMesh: one mesh of 1,000,000
// triangles with per-corner normals and one UV set; the reader should take at most twice the
// reference's time (of_assimp >= 0.5). BM_ManyNodes: 1,000 and 10,000 nodes, each instancing one
// shared geometry; the 10n run should cost at most 12 times the n run (ratio <= 12) and at most 12
// times the reference's (of_assimp_10n >= 1/12). A smoke run
// (KRZ_BENCH_SMOKE set) reads a tenth of the mesh once.
// A C library header ahead of the heap set-up: KrzBenchHeap.h pins and trims glibc's heap only
// where __GLIBC__ is defined, and nothing else defines it there. Without it no run started from a
// trimmed heap, and whether a free inside a timed read handed the heap top back (to be faulted in
// again) depended on where the C library had put the last blocks.
#include <cstdlib>

#include "KrzBenchRatio.h"

#include "formats/collada/KrzColladaReader.h"
#include "foundation/KrzStatus.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#if defined(KRZ_BENCH_WITH_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

using namespace krzsdk;

namespace {

bool Smoke()
{
    return std::getenv("KRZ_BENCH_SMOKE") != nullptr;
}

std::string TempFile(const char* stem)
{
    return (std::filesystem::temp_directory_path() /
            (std::string("krz-collada-bench-") + stem + "-" + std::to_string(static_cast<long>(getpid())) + ".dae"))
        .string();
}

void Append(std::string& text, double value)
{
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.6g ", value);
    text.append(buffer, static_cast<std::size_t>(n));
}

void Append(std::string& text, int value)
{
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%d ", value);
    text.append(buffer, static_cast<std::size_t>(n));
}

std::string Header()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n";
}

std::string Footer()
{
    return "<scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>\n";
}

// A grid of `triangles` triangles (two per cell), one normal and one UV per point.
std::string MeshDocument(int triangles)
{
    const int cells = static_cast<int>(std::ceil(std::sqrt(triangles / 2.0)));
    const int side = cells + 1;
    const int points = side * side;
    std::string text = Header();
    text.reserve(static_cast<std::size_t>(triangles) * 60 + static_cast<std::size_t>(points) * 60);
    text += "<library_geometries><geometry id=\"g\" name=\"grid\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"" +
            std::to_string(points * 3) + "\">";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            Append(text, x * 0.5);
            Append(text, y * 0.5);
            Append(text, std::sin(x * 0.1) * std::cos(y * 0.1));
        }
    }
    text += "</float_array><technique_common><accessor source=\"#pa\" count=\"" + std::to_string(points) +
            "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
            "type=\"float\"/></accessor></technique_common></source>\n<source id=\"n\"><float_array id=\"na\" count=\"" +
            std::to_string(points * 3) + "\">";
    for (int i = 0; i < points; ++i) {
        Append(text, 0.0);
        Append(text, 0.0);
        Append(text, 1.0);
    }
    text += "</float_array><technique_common><accessor source=\"#na\" count=\"" + std::to_string(points) +
            "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
            "type=\"float\"/></accessor></technique_common></source>\n<source id=\"uv\"><float_array id=\"uva\" count=\"" +
            std::to_string(points * 2) + "\">";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            Append(text, x / static_cast<double>(cells));
            Append(text, y / static_cast<double>(cells));
        }
    }
    text += "</float_array><technique_common><accessor source=\"#uva\" count=\"" + std::to_string(points) +
            "\" stride=\"2\"><param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/></accessor>"
            "</technique_common></source>\n<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
            "<triangles count=\"" + std::to_string(triangles) + "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
            "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" "
            "set=\"0\"/><p>";
    int made = 0;
    for (int y = 0; y < cells && made < triangles; ++y) {
        for (int x = 0; x < cells && made < triangles; ++x) {
            const int a = y * side + x;
            const int corners[2][3] = {{a, a + 1, a + side + 1}, {a, a + side + 1, a + side}};
            for (int t = 0; t < 2 && made < triangles; ++t, ++made) {
                for (int corner : corners[t]) {
                    for (int k = 0; k < 3; ++k) Append(text, corner);
                }
            }
        }
    }
    text += "</p></triangles></mesh></geometry></library_geometries>\n<library_visual_scenes><visual_scene id=\"vs\">"
            "<node id=\"grid\" name=\"grid\"><instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes>\n";
    return text + Footer();
}

std::string NodesDocument(int nodes)
{
    std::string text = Header();
    text += "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0"
            "</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" "
            "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor>"
            "</technique_common></source><vertices "
            "id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\"><input semantic=\"VERTEX\" "
            "source=\"#v\"/><p>0 1 2</p></triangles></mesh></geometry></library_geometries><library_visual_scenes>"
            "<visual_scene id=\"vs\">\n";
    for (int i = 0; i < nodes; ++i) {
        text += "<node id=\"n" + std::to_string(i) + "\" name=\"node" + std::to_string(i) + "\"><translate sid=\"translate\">" +
                std::to_string(i) + " 0 0</translate><instance_geometry url=\"#g\"/></node>\n";
    }
    text += "</visual_scene></library_visual_scenes>\n";
    return text + Footer();
}

std::string WriteFile(const std::string& text, const char* stem)
{
    const std::string path = TempFile(stem);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Seconds of one read by this reader into a new scene of a new manager (the teardown not timed).
double ReadOnce(const std::string& path)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzStatus status;
    const double start = krzbench::ThreadSeconds();
    double seconds = 0.0;
    {
        KrzColladaReader reader(manager, 0, &status);
        const bool ok = reader.OpenFile(path.c_str()) && reader.ReadDocument(scene);
        seconds = krzbench::ThreadSeconds() - start;
        if (!ok) std::fprintf(stderr, "read failed: %s\n", status.Message());
        reader.CloseFile();
    }
    manager->Destroy();
    return seconds;
}

double AssimpOnce(const std::string& path)
{
#if defined(KRZ_BENCH_WITH_ASSIMP)
    Assimp::Importer importer;
    const double start = krzbench::ThreadSeconds();
    const aiScene* scene = importer.ReadFile(path, 0);
    const double seconds = krzbench::ThreadSeconds() - start;
    if (!scene) std::fprintf(stderr, "assimp failed: %s\n", importer.GetErrorString());
    benchmark::DoNotOptimize(scene);
    return seconds;
#else
    (void)path;
    return 0.0;
#endif
}

void BM_LargeMesh(benchmark::State& state)
{
    const int triangles = Smoke() ? 100000 : 1000000;
    const std::string path = WriteFile(MeshDocument(triangles), "mesh");
    double layer = 0.0;
    double reference = 0.0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        layer += ReadOnce(path);
        krzbench::StartFromTrimmedHeap();
        reference += AssimpOnce(path);
    }
    krzbench::ReportBesideReference(state, layer, reference, "assimp", 0.5);
    state.counters["triangles"] = triangles;
    std::remove(path.c_str());
}
BENCHMARK(BM_LargeMesh)->Unit(benchmark::kMillisecond)->Iterations(Smoke() ? 1 : 3);

void BM_ManyNodes(benchmark::State& state)
{
    const int n = Smoke() ? 100 : 1000;
    const std::string small = WriteFile(NodesDocument(n), "nodes-n");
    const std::string large = WriteFile(NodesDocument(10 * n), "nodes-10n");
    krzbench::ReportAtNAndTenN(state, [&](int count) { return ReadOnce(count == n ? small : large); }, n);
    // The reference's figures on the same files, and this reader's share of its 10n time (the
    // reader should stay within 12 times it: of_assimp_10n >= 1/12).
    // From a trimmed heap as well, as this reader's runs start.
    krzbench::StartFromTrimmedHeap();
    const double assimpN = AssimpOnce(small);
    krzbench::StartFromTrimmedHeap();
    const double assimpTenN = AssimpOnce(large);
    state.counters["assimp_n_ms"] = assimpN * 1e3;
    state.counters["assimp_10n_ms"] = assimpTenN * 1e3;
    state.counters["of_assimp_10n"] = state.counters["10n_ms"] > 0 ? assimpTenN * 1e3 / state.counters["10n_ms"] : 0.0;
    std::remove(small.c_str());
    std::remove(large.c_str());
}
BENCHMARK(BM_ManyNodes)->Unit(benchmark::kMillisecond)->Iterations(Smoke() ? 1 : 3);

} // namespace
