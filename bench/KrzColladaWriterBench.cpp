// The COLLADA writer on large scenes. BM_LargeMesh: one mesh of 1,000,000 triangles with normals
// and one UV set, written beside libxml2 building and saving the same arrays as plain text nodes
// in the same run; the writer should take at most 1.5 times the reference's time
// (of_libxml2 >= 1/1.5). The Open Asset Import Library then loads the written file (when its Debian
// package is installed) and its face count is printed as a sanity check. BM_ManyNodes: 1,000 and
// 10,000 nodes, each with its own small mesh, sharing 10 materials; the 10n write should cost at
// most 12 times the n write (ratio <= 12). A smoke run (KRZ_BENCH_SMOKE set) writes a tenth of
// the mesh once.
#include "KrzBenchRatio.h"

#include "formats/collada/KrzColladaWriter.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <libxml/tree.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#if defined(KRZ_BENCH_WITH_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

using namespace krzsdk;

namespace {

// Builds scenes in memory and times how long the COLLADA writer takes to put them on disk. For the
// large mesh, one Grid supplies the arrays both to BuildMesh, which turns them into a scene, and
// to ReferenceOnce, which writes them through libxml2, so both sides handle the same numbers. The
// scene is built once and written again in each iteration. For the node count test, ManyNodesOnce
// makes a new manager and scene per size. In both cases WriteOnce holds the clock, so building and
// teardown stay outside the measured time.
bool Smoke()
{
    return std::getenv("KRZ_BENCH_SMOKE") != nullptr;
}

std::string TempFile(const char* stem)
{
    // The process id keeps runs at the same time apart, and the stem separates the files within
    // one run.
    return (std::filesystem::temp_directory_path() /
            (std::string("krz-collada-write-bench-") + stem + "-" + std::to_string(static_cast<long>(getpid())) + ".dae"))
        .string();
}

// A grid of `triangles` triangles (two per cell) with one normal and one UV per control point.
struct Grid {
    // Points along one edge of the square grid, which is one more than the cells along it.
    int side = 0;
    // Counts up as triangles are made and ends at the number asked for.
    int triangles = 0;
    KrzArray<KrzVector4> points;
    KrzArray<KrzVector4> normals;
    KrzArray<KrzVector2> uvs;
    // Three point indices per triangle, so triangle t starts at 3 * t.
    KrzArray<std::int32_t> corners;

    explicit Grid(int wanted)
    {
        // Rounds up so that two triangles per cell are enough. For 1,000,000 triangles the root is
        // 707.1, giving 708 cells, 709 points a side and 502,681 points in all.
        const int cells = static_cast<int>(std::ceil(std::sqrt(wanted / 2.0)));
        side = cells + 1;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                points.Add(KrzVector4(x * 0.5, y * 0.5, std::sin(x * 0.1) * std::cos(y * 0.1)));
                normals.Add(KrzVector4(0.0, 0.0, 1.0, 0.0));
                uvs.Add(KrzVector2(x / static_cast<double>(cells), y / static_cast<double>(cells)));
            }
        }
        // All three loops test the count, because the cells usually hold more than is wanted: 708
        // * 708 * 2 is 1,002,528, so the last 2,528 are left out.
        for (int y = 0; y < cells && triangles < wanted; ++y) {
            for (int x = 0; x < cells && triangles < wanted; ++x) {
                const int a = y * side + x;
                // Both triangles share the diagonal from a to a + side + 1 and run the same way
                // round. For a = 0 and side = 709 they are 0, 1, 710 and 0, 710, 709,
                // counter-clockwise seen from +Z, which agrees with the normals.
                const int cell[2][3] = {{a, a + 1, a + side + 1}, {a, a + side + 1, a + side}};
                for (int t = 0; t < 2 && triangles < wanted; ++t, ++triangles) {
                    for (int corner : cell[t]) corners.Add(corner);
                }
            }
        }
    }
};

KrzMesh* BuildMesh(KrzScene* scene, const Grid& grid, const char* name)
{
    KrzMesh* mesh = KrzMesh::Create(scene, name);
    const int count = grid.points.GetCount();
    // The points must exist before the pointer to them is taken and filled.
    mesh->InitControlPoints(count);
    KrzVector4* points = mesh->ControlPoints();
    for (int i = 0; i < count; ++i) points[i] = grid.points[i];
    for (int t = 0; t < grid.triangles; ++t) {
        mesh->OpenPolygon();
        for (int k = 0; k < 3; ++k) mesh->AppendPolygonCorner(grid.corners[3 * t + k]);
        mesh->ClosePolygon();
    }
    // A layer has to be there before elements can be created on it, so one is added if the new
    // mesh has none.
    if (mesh->LayerCount() == 0) mesh->AppendLayer();
    KrzLayer* layer = mesh->LayerAt(0);
    auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(KrzLayerElementKind::Normal));
    // One normal per control point, stored directly without an index array. The array length must
    // therefore equal the point count.
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    normals->SetReferenceMode(KrzReferenceMode::Direct);
    normals->GetDirectArray()->SetCount(count);
    auto* uvs = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzLayerElementKind::UV));
    uvs->SetMappingMode(KrzMappingMode::ByControlPoint);
    uvs->SetReferenceMode(KrzReferenceMode::Direct);
    uvs->GetDirectArray()->SetCount(count);
    // Sized above, then locked, so the loop can write through raw pointers. The casts must match
    // the element types: four doubles' vector for normals, two for UVs. Each buffer is given back
    // to its own array below.
    void* normalBuffer = normals->GetDirectArray()->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    void* uvBuffer = uvs->GetDirectArray()->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    for (int i = 0; i < count; ++i) {
        static_cast<KrzVector4*>(normalBuffer)[i] = grid.normals[i];
        static_cast<KrzVector2*>(uvBuffer)[i] = grid.uvs[i];
    }
    normals->GetDirectArray()->Release(normalBuffer);
    uvs->GetDirectArray()->Release(uvBuffer);
    return mesh;
}

// Seconds of one write of the scene (the scene is built before and torn down after the timing).
double WriteOnce(KrzManager* manager, KrzScene* scene, const std::string& path)
{
    KrzStatus status;
    // The time covers creating the writer, opening, writing and closing the file, so output that
    // is held back until the close is still counted.
    const double start = krzbench::ThreadSeconds();
    KrzColladaWriter writer(manager, 0, &status);
    // WriteDocument is skipped if the file could not be created, but CloseFile runs either way.
    const bool ok = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene);
    writer.CloseFile();
    const double seconds = krzbench::ThreadSeconds() - start;
    // A failure is printed and the time is still returned, so check stderr before trusting a
    // figure.
    if (!ok) std::fprintf(stderr, "write failed: %s\n", status.Message());
    return seconds;
}

xmlNodePtr TextNode(xmlNodePtr parent, const char* name, const KrzColladaTextBuilder& text)
{
    // xmlNewTextChild copies the text and escapes special characters. The copy is what lets the
    // caller clear and refill one builder for every array.
    return xmlNewTextChild(parent, nullptr, reinterpret_cast<const xmlChar*>(name),
                           reinterpret_cast<const xmlChar*>(text.Get()));
}

// The reference: the same arrays formatted as "%f" and "%d" texts, built as libxml2 text nodes
// and saved the same way.
double ReferenceOnce(const Grid& grid, const std::string& path)
{
    const double start = krzbench::ThreadSeconds();
    xmlNodePtr root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("COLLADA"));
    xmlNodePtr mesh = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("mesh"), nullptr);
    // One builder serves all four arrays; each use must clear it first, or the previous text would
    // be written again.
    KrzColladaTextBuilder text;
    auto vectors = [&](const char* name, const KrzArray<KrzVector4>& values) {
        text.Clear();
        for (const KrzVector4& v : values) {
            // Three of the four components are written, ending in a newline after the third.
            for (int c = 0; c < 3; ++c) {
                text.AppendDouble(v[c]);
                text.Append(c < 2 ? ' ' : '\n');
            }
        }
        TextNode(mesh, name, text);
    };
    vectors("positions", grid.points);
    vectors("normals", grid.normals);
    text.Clear();
    for (const KrzVector2& uv : grid.uvs) {
        text.AppendDouble(uv.x);
        text.Append(' ');
        text.AppendDouble(uv.y);
        text.Append('\n');
    }
    TextNode(mesh, "uvs", text);
    text.Clear();
    for (std::int32_t corner : grid.corners) {
        text.Append(' ');
        text.AppendInt(corner);
    }
    TextNode(mesh, "p", text);
    xmlDocPtr document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    // The document takes over the root here, so xmlFreeDoc releases the whole tree.
    xmlDocSetRootElement(document, root);
    xmlSaveFormatFileEnc(path.c_str(), document, "utf-8", 1);
    xmlFreeDoc(document);
    // Read after the tree is freed, so the reference time includes building, saving and releasing
    // it.
    return krzbench::ThreadSeconds() - start;
}

void AssimpCount(const std::string& path, benchmark::State& state)
{
#if defined(KRZ_BENCH_WITH_ASSIMP)
    Assimp::Importer importer;
    // No post-processing flags are passed, so the faces are counted as imported. The importer owns
    // the scene, which is valid only while it lives.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene) {
        std::fprintf(stderr, "assimp failed: %s\n", importer.GetErrorString());
        return;
    }
    double faces = 0;
    // Summed over all meshes, since an importer may split one mesh into several.
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
    state.counters["assimp_faces"] = faces;
#else
    (void)path;
    (void)state;
#endif
}

void BM_LargeMesh(benchmark::State& state)
{
    const int triangles = Smoke() ? 100000 : 1000000;
    // Must outlive the loop: the reference reads its arrays in every iteration.
    const Grid grid(triangles);
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "grid");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(BuildMesh(scene, grid, "gridMesh"));
    const std::string path = TempFile("mesh");
    const std::string reference = TempFile("reference");
    double layer = 0.0;
    double libxml = 0.0;
    for (auto _ : state) {
        // Done before each side, so neither starts with heap memory left over from the other.
        krzbench::StartFromTrimmedHeap();
        layer += WriteOnce(manager, scene, path);
        krzbench::StartFromTrimmedHeap();
        libxml += ReferenceOnce(grid, reference);
    }
    // The last argument is the lowest acceptable share, about 0.67.
    krzbench::ReportBesideReference(state, layer, libxml, "libxml2", 1.0 / 1.5);
    state.counters["triangles"] = grid.triangles;
    // Runs after the loop, so it is not timed, and before the file is removed.
    AssimpCount(path, state);
    manager->Destroy();
    std::remove(path.c_str());
    std::remove(reference.c_str());
}
BENCHMARK(BM_LargeMesh)->Unit(benchmark::kMillisecond)->Iterations(Smoke() ? 1 : 3);

// `count` nodes, each with its own quad, the materials shared round robin.
double ManyNodesOnce(int count, const std::string& path)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfaceMaterial* materials[10];
    // Made once and shared, so the number of materials stays at ten whatever the node count.
    for (int m = 0; m < 10; ++m) materials[m] = KrzSurfacePhong::Create(scene, ("material" + std::to_string(m)).c_str());
    for (int i = 0; i < count; ++i) {
        const std::string name = "node" + std::to_string(i);
        KrzNode* node = KrzNode::Create(scene, name.c_str());
        scene->GetRootNode()->AddChild(node);
        node->LclTranslation.SetVector({static_cast<double>(i), 0.0, 0.0});
        KrzMesh* mesh = KrzMesh::Create(scene, (name + "Mesh").c_str());
        mesh->InitControlPoints(4);
        // The two bits of k give the corners (0,0), (1,0), (0,1) and (1,1).
        for (int k = 0; k < 4; ++k) mesh->SetControlPointAt(KrzVector4(k & 1, k >> 1, 0.0), k);
        mesh->OpenPolygon();
        // Point 3 comes before point 2 to walk round the outline; in plain order the edges would
        // cross.
        for (int k : {0, 1, 3, 2}) mesh->AppendPolygonCorner(k);
        mesh->ClosePolygon();
        mesh->AppendLayer();
        auto* element = static_cast<KrzLayerElementMaterial*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Material));
        element->SetMappingMode(KrzMappingMode::AllSame);
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        // The single index 0 applies to the whole polygon set and refers to the node's first
        // material, which is the one added below.
        element->GetIndexArray()->Add(0);
        node->SetNodeAttribute(mesh);
        // Node 23 gets material3, for example.
        node->AddMaterial(materials[i % 10]);
    }
    const double seconds = WriteOnce(manager, scene, path);
    manager->Destroy();
    return seconds;
}

void BM_ManyNodes(benchmark::State& state)
{
    const int n = Smoke() ? 100 : 1000;
    const std::string path = TempFile("nodes");
    // Both sizes write to the same path, so it is removed once, after the last run.
    krzbench::ReportAtNAndTenN(state, [&](int count) { return ManyNodesOnce(count, path); }, n);
    std::remove(path.c_str());
}
BENCHMARK(BM_ManyNodes)->Unit(benchmark::kMillisecond)->Iterations(Smoke() ? 1 : 3);

} // namespace
