// Triangulation of a mesh of 1M corners (quads and hexagons, a tenth of the hexagons concave) with
// UVs and normals by polygon vertex and materials by polygon, through the projected and the strip
// builder, beside the triangulation step of Debian's Open Asset Import Library on the same
// polygons in the same run (its read of the same mesh as OBJ with and without the triangulation
// step; the difference is the step). The projected path should stay within 2x of the reference
// (of_assimp >= 0.5), the strip path beat it (of_assimp >= 1). The scale rows run TriangulateAll,
// EdgeSmoothingToGroups and SplitMeshByMaterial at n and 10n (ratio within ~12).
#include "KrzBenchRuns.h"
#include "foundation/math/KrzGeomQueries.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"
#include "scene/scene/KrzShading.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#if defined(KRZ_BENCH_WITH_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Polygon p: a quad (even p) or a hexagon (odd p), an L where p % 20 == 1; each polygon on its own
// points, laid out on a grid.
struct PolygonSoup {
    // Polygons index into points in the order they were added and share none, so corner i of the
    // whole soup is point i. MeshOf and ObjText both depend on that.
    std::vector<KrzVector4> points;
    std::vector<std::vector<int>> polygons;
};

// Adds whole polygons until there are enough points. A quad and a hexagon make 10, so a million
// corners come to exactly 200000 polygons; a count that is no multiple of 10 can be overshot by a
// few.
PolygonSoup Soup(int corners)
{
    PolygonSoup soup;
    for (int p = 0; int(soup.points.size()) < corners; ++p) {
        // Cells are 3 apart and shapes at most 2 wide, so polygons never touch. The row uses
        // integer division: p = 1203 lands at x = 609, y = 3.
        const double x = (p % 1000) * 3.0, y = (p / 1000) * 3.0;
        std::vector<KrzVector4> shape;
        if (p % 2 == 0) {
            shape = {{x, y, 0}, {x + 2, y, 0}, {x + 2, y + 2, 0}, {x, y + 2, 0}};
        } else if (p % 20 == 1) {
            // The fourth point, (x + 1, y + 1), is the inward corner. Like the other two shapes
            // this one winds counter-clockwise seen from +z, which agrees with the (0, 0, 1)
            // normals given in MeshOf.
            shape = {{x, y, 0}, {x + 2, y, 0}, {x + 2, y + 1, 0}, {x + 1, y + 1, 0}, {x + 1, y + 2, 0}, {x, y + 2, 0}};
        } else {
            shape = {{x + 0.5, y, 0}, {x + 1.5, y, 0}, {x + 2, y + 1, 0}, {x + 1.5, y + 2, 0}, {x + 0.5, y + 2, 0}, {x, y + 1, 0}};
        }
        std::vector<int> polygon;
        for (const KrzVector4& point : shape) {
            polygon.push_back(int(soup.points.size()));
            soup.points.push_back(point);
        }
        soup.polygons.push_back(polygon);
    }
    return soup;
}

// Builds in a fixed order: points, layer, material element, polygons, and then the UVs and
// normals, whose arrays are sized by the corner count that the polygons bring about.
KrzMesh* MeshOf(KrzManager* manager, const PolygonSoup& soup)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "soup");
    mesh->ResetControlPoints(int(soup.points.size()));
    for (size_t i = 0; i < soup.points.size(); ++i) mesh->SetControlPoint(soup.points[i], int(i));
    mesh->AppendLayer();
    KrzLayer* layer = mesh->LayerAt(0);
    // Set up before the polygons, because OpenPolygon below hands over a material index for each
    // of them, cycling through 0, 1 and 2.
    auto* material = layer->CreateElement(KrzLayerElementKind::Material);
    material->SetMappingMode(KrzMappingMode::ByPolygon);
    material->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    for (size_t p = 0; p < soup.polygons.size(); ++p) {
        mesh->OpenPolygon(int(p % 3), -1, -1, false);
        for (int point : soup.polygons[p]) mesh->AppendPolygonCorner(point);
        mesh->ClosePolygon();
    }
    auto* uv = static_cast<KrzLayerElementUV*>(layer->CreateElement(KrzTextureChannelFirst, true));
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    auto* normals = static_cast<KrzLayerElementNormal*>(layer->CreateElement(KrzLayerElementKind::Normal));
    normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    normals->SetReferenceMode(KrzReferenceMode::Direct);
    // Valid only once all polygons are closed. It equals the number of points, so soup.points[i]
    // can be read for corner i below.
    const int corners = mesh->CornerCount();
    uv->GetIndexArray()->ResizeToFit(corners);
    uv->GetDirectArray()->ResizeToFit(corners);
    normals->GetDirectArray()->ResizeToFit(corners);
    for (int i = 0; i < corners; ++i) {
        // An identity index: corner i uses UV i and no entry is shared, even though the element is
        // indexed.
        uv->GetIndexArray()->SetAt(i, i);
        uv->GetDirectArray()->SetAt(i, KrzVector2(soup.points[i].x, soup.points[i].y));
        normals->GetDirectArray()->SetAt(i, KrzVector4(0, 0, 1, 0));
    }
    return mesh;
}

#if defined(KRZ_BENCH_WITH_ASSIMP)
// Writes a position, a UV and a normal for each point, so one number serves all three parts of a
// face corner. OBJ counts from 1: the first quad becomes "f 1/1/1 2/2/2 3/3/3 4/4/4".
std::string ObjText(const PolygonSoup& soup)
{
    std::string text;
    text.reserve(soup.points.size() * 40);
    char line[128];
    for (const KrzVector4& p : soup.points) {
        // %g keeps six significant digits. Coordinates go up to 2999 in steps of a half, five
        // digits at most, so the text holds them exactly.
        snprintf(line, sizeof(line), "v %g %g 0\nvt %g %g\nvn 0 0 1\n", p.x, p.y, p.x, p.y);
        text += line;
    }
    for (const auto& polygon : soup.polygons) {
        text += "f";
        for (int point : polygon) {
            snprintf(line, sizeof(line), " %d/%d/%d", point + 1, point + 1, point + 1);
            text += line;
        }
        text += "\n";
    }
    return text;
}

// Seconds of one read of the text with the given post-processing flags.
double AssimpRead(const std::string& text, unsigned flags)
{
    // A new importer for each read, so nothing carries over from the one before. Its construction
    // and the freeing of the scene both fall outside the two clock readings.
    Assimp::Importer importer;
    const double start = krzbench::ThreadSeconds();
    // Text in memory has no file name, so the "obj" hint tells the library which format to expect.
    const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), flags, "obj");
    const double seconds = krzbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(scene);
    return seconds;
}
#endif

// Shared body of the two path rows. The soup, the mesh and the OBJ text are made once; each
// iteration triangulates the same source mesh into a new one and destroys that. Without the
// reference library the reference time stays 0.
void Builder(benchmark::State& state, bool fast)
{
    KrzManager* manager = KrzManager::Create();
    const PolygonSoup soup = Soup(krzbench::Size(1000000, 100000));
    KrzMesh* mesh = MeshOf(manager, soup);
#if defined(KRZ_BENCH_WITH_ASSIMP)
    const std::string text = ObjText(soup);
#endif
    double layer = 0.0, reference = 0.0;
    for (auto _ : state) {
        KrzGeometryOps ops(manager);
        const double start = krzbench::ThreadSeconds();
        KrzMesh* triangles = fast ? ops.BuildTriangleMeshFast(mesh) : ops.BuildTriangleMesh(mesh);
        // The clock is read before Destroy, so freeing the result isn't charged to the builder.
        layer += krzbench::ThreadSeconds() - start;
        benchmark::DoNotOptimize(triangles);
        triangles->Destroy();
#if defined(KRZ_BENCH_WITH_ASSIMP)
        // Two full reads whose difference leaves the triangulation step: 900 ms with it and 700 ms
        // without would count as 200 ms.
        reference += AssimpRead(text, aiProcess_Triangulate) - AssimpRead(text, 0);
#endif
    }
    krzbench::ReportBesideReference(state, layer, reference, "assimp", fast ? 1.0 : 0.5);
    manager->Destroy();
}

void BM_ProjectedPath(benchmark::State& state) { Builder(state, false); }
void BM_StripPath(benchmark::State& state) { Builder(state, true); }
BENCHMARK(BM_ProjectedPath)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_StripPath)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));

// A scene of `count` nodes with a quad mesh each (TriangulateAll), one mesh of `count` quads in a
// strip with all edges smooth but every tenth (EdgeSmoothingToGroups), and one of `count` quads
// over four materials (SplitMeshByMaterial).
double TriangulateAllRun(int count)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    for (int i = 0; i < count; ++i) {
        // Each node gets a mesh of its own, so the pass meets `count` separate meshes and none
        // twice.
        KrzMesh* mesh = KrzMesh::Create(scene, "quad");
        mesh->ResetControlPoints(4);
        const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) mesh->SetControlPoint(KrzVector4(xy[k][0], xy[k][1], 0), k);
        mesh->OpenPolygon();
        for (int k = 0; k < 4; ++k) mesh->AppendPolygonCorner(k);
        KrzNode* node = KrzNode::Create(scene, "node");
        // All nodes hang directly below the root, so a larger count makes the tree wider but not
        // deeper.
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
    }
    KrzGeometryOps ops(manager);
    // Only the operation is timed; building the scene and tearing it down stay outside, as in the
    // other scale runs.
    const double start = krzbench::ThreadSeconds();
    ops.TriangulateAll(scene, true, false);
    const double seconds = krzbench::ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

// Makes the points and an empty layer but no polygons, so a caller can add a material element
// before AddStripQuads assigns indices. Points come in pairs: even ones at y = 0, odd ones at y =
// 1, with x = i / 2 in integers, so point 5 is (2, 1).
KrzMesh* QuadStrip(KrzManager* manager, int count)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "strip");
    mesh->ResetControlPoints(2 * count + 2);
    for (int i = 0; i < 2 * count + 2; ++i) mesh->SetControlPoint(KrzVector4(i / 2, i % 2, 0), i);
    mesh->AppendLayer();
    return mesh;
}

// With `materials` at 0 each quad gets index -1, which also avoids a remainder by zero; otherwise
// the indices cycle from 0 to materials - 1.
void AddStripQuads(KrzMesh* mesh, int count, int materials)
{
    for (int q = 0; q < count; ++q) {
        mesh->OpenPolygon(materials > 0 ? q % materials : -1, -1, -1, false);
        // The order goes round the outline; swapping the last two would cross it. Quad 1 takes 2,
        // 3, 5, 4, that is (1,0), (1,1), (2,1), (2,0), and shares points 4 and 5 with quad 2.
        for (int point : {2 * q, 2 * q + 1, 2 * q + 3, 2 * q + 2}) mesh->AppendPolygonCorner(point);
        mesh->ClosePolygon();
    }
}

double SmoothingRun(int count)
{
    KrzManager* manager = KrzManager::Create();
    KrzMesh* mesh = QuadStrip(manager, count);
    AddStripQuads(mesh, count, 0);
    // Has to come after the quads and before the loop over EdgeCount, which needs the edge list. A
    // strip has 3 * count + 1 distinct edges, 60001 for 20000 quads.
    mesh->BuildEdgeArray();
    auto* smoothing = static_cast<KrzLayerElementSmoothing*>(mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Smoothing));
    smoothing->SetMappingMode(KrzMappingMode::ByEdge);
    smoothing->SetReferenceMode(KrzReferenceMode::Direct);
    // Values are appended in edge order, so entry e belongs to edge e. Edges 0, 10, 20 and so on
    // get 0 and are the hard ones.
    for (int e = 0; e < mesh->EdgeCount(); ++e) smoothing->GetDirectArray()->Add(e % 10 != 0 ? 1 : 0);
    KrzGeometryOps ops(manager);
    const double start = krzbench::ThreadSeconds();
    ops.EdgeSmoothingToGroups(mesh, 0);
    const double seconds = krzbench::ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

double SplitRun(int count)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzMesh* mesh = QuadStrip(manager, count);
    // Created before AddStripQuads so that the element exists when the quads bring in their
    // material indices.
    auto* material = mesh->LayerAt(0)->CreateElement(KrzLayerElementKind::Material);
    material->SetMappingMode(KrzMappingMode::ByPolygon);
    material->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    AddStripQuads(mesh, count, 4);
    KrzNode* node = KrzNode::Create(scene, "Box");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    // Four materials on the node, one for each of the indices 0 to 3 that AddStripQuads handed
    // out.
    for (int m = 0; m < 4; ++m) node->AddMaterial(KrzSurfacePhong::Create(manager, "material"));
    KrzGeometryOps ops(manager);
    const double start = krzbench::ThreadSeconds();
    ops.SplitMeshByMaterial(mesh, true);
    const double seconds = krzbench::ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

// Here one unit of the count is a whole node with its mesh; in the next two rows it is one quad of
// a single mesh.
void BM_TriangulateAllScale(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, TriangulateAllRun, 2000); }
void BM_EdgeSmoothingToGroupsScale(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, SmoothingRun, 20000); }
void BM_SplitMeshByMaterialScale(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, SplitRun, 20000); }
BENCHMARK(BM_TriangulateAllScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_EdgeSmoothingToGroupsScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_SplitMeshByMaterialScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));

} // namespace

// Normal-ray mapping of a lifted copy of a triangle grid back onto the grid (count triangles, one
// new point per grid point), beside a scan of every triangle for every point at the first size.
namespace {

// Input shared by RayMappingRun and RayScanRun. The data follows from the triangle count alone, so
// both get identical meshes. The case owns the manager and both meshes go with it, so neither
// pointer may be used once the case is gone.
struct RayMappingCase {
    KrzManager* manager = nullptr;
    KrzMesh* from = nullptr;
    KrzMesh* to = nullptr;
    explicit RayMappingCase(int triangles)
    {
        // Points along one side, rounded down: 20000 triangles give 101 points and 100 * 100 * 2 =
        // 20000 triangles again, while 2000 give 32 points and only 31 * 31 * 2 = 1922.
        const int side = int(std::sqrt(triangles / 2.0)) + 1;
        manager = KrzManager::Create();
        from = KrzMesh::Create(manager, "grid");
        to = KrzMesh::Create(manager, "lifted");
        from->ResetControlPoints(side * side);
        to->ResetControlPoints(side * side);
        // Comes first because no layer is appended here, and the next line already reaches into
        // layer 0 for the normals.
        to->PrepareNormalElement(side * side);
        KrzLayerElementArrayVector4* normals = to->LayerAt(0)->GetNormalElement()->GetDirectArray();
        for (int i = 0; i < side * side; ++i) {
            // Each point moves by 0.1 from its grid place, too little to turn over a triangle with
            // sides near 1. i / side is an integer division and gives the row.
            const double x = i % side + 0.1 * std::sin(i), y = i / side + 0.1 * std::cos(i);
            from->SetControlPoint(KrzVector4(x, y, 0.05 * std::sin(0.3 * i)), i);
            // The sideways shift moves the rays off the grid's own corners, and z = 0.5 stays
            // clear of a surface that lies within 0.05 of zero.
            to->SetControlPoint(KrzVector4(x + 0.2, y + 0.1, 0.5), i);
            normals->SetAt(i, KrzVector4(0, 0, 1, 0));
        }
        for (int y = 0; y + 1 < side; ++y) {
            for (int x = 0; x + 1 < side; ++x) {
                const int p = y * side + x;
                // Both triangles of a cell share the diagonal from p + 1 to p + side and wind the
                // same way. With side = 101, cell 0 gives (0, 1, 101) and (1, 102, 101).
                const int cells[2][3] = {{p, p + 1, p + side}, {p + 1, p + side + 1, p + side}};
                for (const auto& cell : cells) {
                    from->OpenPolygon();
                    for (int c : cell) from->AppendPolygonCorner(c);
                    from->ClosePolygon();
                }
            }
        }
    }
    ~RayMappingCase() { manager->Destroy(); }
};

// Times the mapping alone. The elapsed time is worked out before the locals are destroyed, so the
// teardown isn't in it.
double RayMappingRun(int triangles)
{
    RayMappingCase c(triangles);
    KrzGeometryOps ops(c.manager);
    // Sized by source points first, then target points. Locals are destroyed in reverse order, so
    // the mapping and ops are gone before c destroys the manager they work with.
    KrzIndexMapping mapping(c.from->ControlPointCount(), c.to->ControlPointCount());
    const double start = krzbench::ThreadSeconds();
    ops.MapByNormalRays(c.from, c.to, &mapping);
    return krzbench::ThreadSeconds() - start;
}

// Every triangle tried for every point, keeping the nearest.
double RayScanRun(int triangles)
{
    RayMappingCase c(triangles);
    const double start = krzbench::ThreadSeconds();
    double sum = 0.0;
    for (int k = 0; k < c.to->ControlPointCount(); ++k) {
        const KrzVector4 o = c.to->GetControlPoint(k);
        // A ray that misses the grid, as in the last column after the 0.2 shift, keeps HUGE_VAL
        // and makes the sum infinite. That does no harm, since the sum only keeps the loop from
        // being removed.
        double best = HUGE_VAL;
        // No early exit and no search structure: at 20000 triangles this makes 10201 * 20000
        // tests, about 204 million.
        for (int p = 0; p < c.from->PolygonCount(); ++p) {
            KrzPoint3D corner[3];
            for (int i = 0; i < 3; ++i) {
                const KrzVector4 v = c.from->GetControlPoint(c.from->PolygonCornerPoint(p, i));
                corner[i] = KrzPoint3D(v.x, v.y, v.z);
            }
            double t = 0, u = 0, v = 0;
            // The direction is +z while the grid lies below the points, so hits are ranked by
            // fabs(t), the distance to either side. The fixed direction equals the normal that
            // RayMappingCase gives every point.
            if (KrzRayHitsTriangle(KrzPoint3D(o.x, o.y, o.z), KrzPoint3D(0, 0, 1), corner[0], corner[1], corner[2], t, u, v))
                best = std::min(best, std::fabs(t));
        }
        sum += best;
    }
    benchmark::DoNotOptimize(sum);
    return krzbench::ThreadSeconds() - start;
}

} // namespace

void BM_MapByNormalRaysScale(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, RayMappingRun, 20000); }
void BM_MapByNormalRaysBesideScan(benchmark::State& state)
{
    double layer = 0.0, reference = 0.0;
    // The scan is quadratic: a smoke run maps a tenth of the triangles.
    const int triangles = krzbench::Size(20000, 2000);
    for (auto _ : state) {
        layer += RayMappingRun(triangles);
        reference += RayScanRun(triangles);
    }
    // The last argument is the goal: the mapping should be at least 10 times as fast as the scan.
    krzbench::ReportBesideReference(state, layer, reference, "scan", 10.0);
}
BENCHMARK(BM_MapByNormalRaysScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_MapByNormalRaysBesideScan)->Unit(benchmark::kMillisecond)->Iterations(1);
