// The OBJ and DXF readers and the OBJ writer beside the peer libraries on the same files in the
// same run. Before any figure, a textured two-material scene written by our OBJ and DXF writers is
// read by the Open Asset Import Library and its counts checked.
//   Reads: spider.obj, WusonOBJ.obj and a made 1,000,000-triangle OBJ within 2x of tinyobjloader
//   (of_tinyobj >= 0.5) and no slower than assimp without post-processing (of_assimp >= 1);
//   wuson.dxf and a made 100,000-3DFACE DXF no slower than assimp (of_assimp >= 1).
//   Write: 1,000,000 triangles as OBJ within 1.5x of fprintf of the same numbers (of_fprintf >= 0.67).
//   Scale (n and 10n, ratio within ~12): 3DFACEs on one welded layer, OBJ groups, "usemtl" names
//   and INSERTs.
// With KRZ_BENCH_SMOKE set the made files are a hundredth of their size.
#include "KrzBenchRuns.h"
#include "formats/polymodel/dxf/KrzDxfReader.h"
#include "formats/polymodel/dxf/KrzDxfWriter.h"
#include "formats/polymodel/obj/KrzObjReader.h"
#include "formats/polymodel/obj/KrzObjWriter.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

namespace fs = std::filesystem;

// Only the presence of the variable counts, so an empty value or "0" also selects the small sizes.
bool Smoke() { return std::getenv("KRZ_BENCH_SMOKE") != nullptr; }

fs::path Samples()
{
    // The environment wins over the folder fixed at build time, but an empty value counts as unset
    // and falls through to KRZ_BENCH_SAMPLES_DIR.
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder != nullptr && *folder) return folder;
    return KRZ_BENCH_SAMPLES_DIR;
}

// A private folder for the made files, removed when the program ends.
struct ScratchFolder {
    fs::path path;
    // The process id in the name keeps two runs at the same time out of each other's files.
    // create_directories accepts a folder that already exists.
    ScratchFolder() : path(fs::temp_directory_path() / ("krz_objdxf_bench_" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        // The overload taking an error_code reports a failed removal here instead of throwing,
        // which would end the program if it escaped the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& Scratch()
{
    // Made on the first call and destroyed with the other statics at normal exit. Paths taken from
    // it are therefore good for every benchmark, but a run that is aborted leaves the folder
    // behind.
    static const ScratchFolder folder;
    return folder.path;
}

void WriteFile(const fs::path& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so a reader may
    // open the file as soon as the function returns. Binary mode keeps each "\n" as one byte.
    std::ofstream(path, std::ios::binary) << text;
}

// The manager every read of ours goes through, with its option tree: its classes are set up once,
// as in an application that imports more than one file.
KrzManager* Manager()
{
    // Shared by the reads only. The write benchmark and the assimp check make managers of their
    // own, because they destroy them when they finish.
    static KrzManager* manager = KrzManager::Create();
    return manager;
}

KrzIOSettings* Settings()
{
    // The tree is built and filled once, on the first call. OurRead makes that call before it
    // starts its clock, so the filling is not charged to the first file read.
    static KrzIOSettings* settings = [] {
        KrzIOSettings* tree = KrzIOSettings::Create(Manager(), "IOSRoot");
        Manager()->FillIOSettings(tree, true);
        return tree;
    }();
    return settings;
}

// One read by our reader into a fresh scene, destroyed after; the seconds of the read.
template <typename Reader>
double OurRead(const std::string& path)
{
    KrzManager* manager = Manager();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzStatus status;
    double seconds = 0.0;
    {
        // The inner block ends the reader before the scene it filled is destroyed. Constructing
        // the reader and handing it the settings also stay outside the timed span.
        Reader reader(manager, 0, &status);
        reader.SetSettingsTree(Settings());
        const double start = krzbench::ThreadSeconds();
        // The clock covers opening and reading together, as the peers' single calls do. If
        // OpenFile fails, ReadDocument is not called; the message goes to stderr and the time
        // spent is still returned.
        const bool read = reader.OpenFile(path.c_str()) && reader.ReadDocument(scene);
        seconds = krzbench::ThreadSeconds() - start;
        if (!read) std::fprintf(stderr, "our reader refused %s: %s\n", path.c_str(), status.Message());
    }
    scene->DestroyAll();
    return seconds;
}

double TinyObjRead(const std::string& path)
{
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    // LoadObj looks for the files named by "mtllib" under this folder, so the material library is
    // read within the timed call, as part of the same work.
    const std::string folder = fs::path(path).parent_path().string() + "/";
    const double start = krzbench::ThreadSeconds();
    // The last argument turns triangulation off, so faces keep the corners the file gives them.
    // The result containers are locals and are freed after the clock has been read.
    tinyobj::LoadObj(&attributes, &shapes, &materials, &warning, &error, path.c_str(), folder.c_str(), false);
    const double seconds = krzbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(shapes.data());
    return seconds;
}

// An Importer owns the scene it returns. A caller that wants to use the scene through keep must
// also pass its own importer, since the local one takes the scene with it on return. The timing
// rows pass neither.
double AssimpRead(const std::string& path, const aiScene** keep = nullptr, Assimp::Importer* importer = nullptr)
{
    Assimp::Importer own;
    Assimp::Importer& use = importer != nullptr ? *importer : own;
    const double start = krzbench::ThreadSeconds();
    // Flags of 0 ask for no post-processing, so faces are not triangulated and vertices are not
    // joined after the import.
    const aiScene* scene = use.ReadFile(path, 0);
    const double seconds = krzbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(scene);
    if (keep != nullptr) *keep = scene;
    return seconds;
}

// --- Made files -------------------------------------------------------------------------------------

// A k x k grid of quads split into triangles, with a UV and a normal per vertex.
const std::string& MillionTriangleObj()
{
    // The lambda runs on the first call only; later calls return the path of the file already
    // written.
    static const std::string path = [] {
        // Each cell gives two triangles: 2 * 707 * 707 = 999,698 at full size and 2 * 71 * 71 =
        // 10,082 in a smoke run.
        const int k = Smoke() ? 71 : 707;
        std::string text;
        char line[256];
        for (int y = 0; y <= k; ++y) {
            for (int x = 0; x <= k; ++x) {
                // Position, UV and normal are written together for each vertex, so the three lists
                // run in step and one index serves all of them in the face lines below. The vertex
                // x = 3, y = 2 becomes "v 3.25 2.5 0.125".
                std::snprintf(line, sizeof line, "v %d.25 %d.5 0.125\nvt %g %g\nvn 0 0 1\n", x, y, x / double(k), y / double(k));
                text += line;
            }
        }
        text += "g grid\n";
        for (int y = 0; y < k; ++y) {
            for (int x = 0; x < k; ++x) {
                // OBJ indices start at 1 and a row holds k + 1 vertices. With k = 707 the first
                // cell has a = 1, b = 2, c = 709 and d = 710, and its triangles a b d and a d c
                // share the diagonal from a to d.
                const int a = y * (k + 1) + x + 1, b = a + 1, c = a + k + 1, d = c + 1;
                std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b,
                              b, d, d, d, a, a, a, d, d, d, c, c, c);
                text += line;
            }
        }
        const fs::path file = Scratch() / "grid.obj";
        WriteFile(file, text);
        return file.string();
    }();
    return path;
}

std::string Face(double x, double y, double size)
{
    char text[512];
    // Group codes 10/20/30 to 13/23/33 carry the four corners of a 3DFACE and code 8 its layer.
    // The fourth corner repeats the third, which makes the face a triangle. %g keeps six
    // significant digits, enough for the whole-number coordinates used here.
    std::snprintf(text, sizeof text,
                  "  0\n3DFACE\n  8\n0\n 10\n%g\n 20\n%g\n 30\n0.0\n 11\n%g\n 21\n%g\n 31\n0.0\n 12\n%g\n 22\n%g\n 32\n0.0\n"
                  " 13\n%g\n 23\n%g\n 33\n0.0\n",
                  x, y, x + size, y, x + size, y + size, x + size, y + size);
    return text;
}

// n triangular 3DFACEs over a grid of shared points on the layer "0".
std::string GridFaces(int n)
{
    std::string text = "  0\nSECTION\n  2\nENTITIES\n";
    // Two faces fill one cell, so n faces need n / 2 cells, laid out in a nearly square grid. For
    // n = 100,000 the root is 223.6 and side becomes 224; the added 1 also keeps side above zero
    // for the divisions below.
    const int side = static_cast<int>(std::sqrt(n / 2.0)) + 1;
    for (int i = 0; i < n; ++i) {
        const int cell = i / 2;
        const double x = cell % side, y = cell / side;
        // Even faces take the lower right half of the cell and odd faces the upper left half.
        // Corners fall on whole numbers, so neighbouring faces print exactly the same coordinates
        // and a reader can weld them.
        if (i % 2 == 0) {
            text += Face(x, y, 1.0);
        } else {
            char face[512];
            std::snprintf(face, sizeof face,
                          "  0\n3DFACE\n  8\n0\n 10\n%g\n 20\n%g\n 30\n0.0\n 11\n%g\n 21\n%g\n 31\n0.0\n 12\n%g\n 22\n%g\n"
                          " 32\n0.0\n 13\n%g\n 23\n%g\n 33\n0.0\n",
                          x, y, x + 1, y + 1, x, y + 1, x, y + 1);
            text += face;
        }
    }
    return text + "  0\nENDSEC\n  0\nEOF\n";
}

const std::string& HundredThousandFaceDxf()
{
    static const std::string path = [] {
        const fs::path file = Scratch() / "faces.dxf";
        WriteFile(file, GridFaces(Smoke() ? 1000 : 100000));
        return file.string();
    }();
    return path;
}

// --- Reads beside the peers -----------------------------------------------------------------------------

void ReadObjBesidePeers(benchmark::State& state, const std::string& path)
{
    // A missing sample marks this row as failed with its path and lets the other benchmarks go on.
    // The check has to come before the loop, because the readers are not meant to be timed on an
    // absent file.
    if (!fs::exists(path)) {
        state.SkipWithError(("missing " + path).c_str());
        return;
    }
    // Sums over all iterations. Every iteration runs each reader once on the same file, so a slow
    // spell of the machine is more likely to touch all of them than just one.
    double ours = 0.0, tiny = 0.0, assimp = 0.0;
    for (auto _ : state) {
        ours += OurRead<KrzObjReader>(path);
        tiny += TinyObjRead(path);
        assimp += AssimpRead(path);
    }
    krzbench::ReportBesideReference(state, ours, tiny, "tinyobj", 0.5);
    state.counters["ms_assimp"] = assimp * 1e3 / static_cast<double>(state.iterations());
    // The peer's time over ours, so a larger figure is better for us: 3 s for assimp against 2 s
    // for ours gives 1.5. Both sums cover the same iterations, so no division by their number is
    // needed.
    state.counters["of_assimp"] = assimp / ours;
    state.counters["target_assimp"] = 1.0;
}

void ReadDxfBesideAssimp(benchmark::State& state, const std::string& path)
{
    if (!fs::exists(path)) {
        state.SkipWithError(("missing " + path).c_str());
        return;
    }
    double ours = 0.0, assimp = 0.0;
    for (auto _ : state) {
        ours += OurRead<KrzDxfReader>(path);
        assimp += AssimpRead(path);
    }
    krzbench::ReportBesideReference(state, ours, assimp, "assimp", 1.0);
}

void BM_ReadSpiderObj(benchmark::State& state) { ReadObjBesidePeers(state, (Samples() / "OBJ/spider.obj").string()); }
void BM_ReadWusonObj(benchmark::State& state) { ReadObjBesidePeers(state, (Samples() / "OBJ/WusonOBJ.obj").string()); }
// The argument is evaluated before the call, so the first use writes the file before any timing
// begins.
void BM_ReadMillionTriangleObj(benchmark::State& state) { ReadObjBesidePeers(state, MillionTriangleObj()); }
void BM_ReadWusonDxf(benchmark::State& state) { ReadDxfBesideAssimp(state, (Samples() / "DXF/wuson.dxf").string()); }
void BM_ReadHundredThousandFaceDxf(benchmark::State& state) { ReadDxfBesideAssimp(state, HundredThousandFaceDxf()); }

// --- Writing -----------------------------------------------------------------------------------------

// The grid of MillionTriangleObj as a scene mesh.
KrzScene* GridScene(KrzManager* manager, int k)
{
    // Only points and triangles are set, without the UVs and normals the text file carries, so the
    // writer's output stays comparable with the "v" and "f" lines of the fprintf reference.
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "grid");
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints((k + 1) * (k + 1));
    KrzVector4* points = mesh->ControlPoints();
    for (int y = 0; y <= k; ++y)
        for (int x = 0; x <= k; ++x) points[y * (k + 1) + x] = KrzVector4(x + 0.25, y + 0.5, 0.125);
    for (int y = 0; y < k; ++y) {
        for (int x = 0; x < k; ++x) {
            // The same corners and winding as in MillionTriangleObj, but control points count from
            // 0: with k = 707 the first cell is 0, 1, 708, 709.
            const int a = y * (k + 1) + x, b = a + 1, c = a + k + 1, d = c + 1;
            mesh->OpenPolygon(-1);
            mesh->AppendPolygonCorner(a);
            mesh->AppendPolygonCorner(b);
            mesh->AppendPolygonCorner(d);
            mesh->OpenPolygon(-1);
            mesh->AppendPolygonCorner(a);
            mesh->AppendPolygonCorner(d);
            mesh->AppendPolygonCorner(c);
        }
    }
    node->SetNodeAttribute(mesh);
    // BM_WriteMillionTriangleObj fetches the mesh back as the root's child 0, so this node has to
    // stay the first child.
    scene->GetRootNode()->AddChild(node);
    return scene;
}

void BM_WriteMillionTriangleObj(benchmark::State& state)
{
    // Has to match the sizes in MillionTriangleObj for the written grid to be the one that is
    // read.
    const int k = Smoke() ? 71 : 707;
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = GridScene(manager, k);
    KrzMesh* mesh = scene->GetRootNode()->GetChild(0)->GetMesh();
    const std::string path = (Scratch() / "written.obj").string();
    const std::string plain = (Scratch() / "printed.obj").string();
    double ours = 0.0, printed = 0.0;
    for (auto _ : state) {
        KrzStatus status;
        {
            KrzObjWriter writer(manager, 0, &status);
            const double start = krzbench::ThreadSeconds();
            // The chain stops at the first step that fails. CloseFile is inside the timed span, as
            // fclose is for the reference, so both sides pay for writing out what they have
            // buffered.
            if (!writer.CreateFile(path.c_str()) || !writer.WriteDocument(scene) || !writer.CloseFile())
                state.SkipWithError("our writer failed");
            ours += krzbench::ThreadSeconds() - start;
        }
        // The reference: the same lines straight through fprintf.
        const double start = krzbench::ThreadSeconds();
        std::FILE* file = std::fopen(plain.c_str(), "w");
        const KrzVector4* points = mesh->ControlPoints();
        for (int i = 0; i < mesh->ControlPointCount(); ++i) std::fprintf(file, "v %lf %lf %lf\n", points[i].x, points[i].y, points[i].z);
        // Polygon corners are 0-based in the mesh and 1-based in OBJ, hence the + 1. Reading
        // exactly three corners relies on GridScene making nothing but triangles.
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
            std::fprintf(file, "f %d %d %d\n", mesh->PolygonCornerPoint(p, 0) + 1, mesh->PolygonCornerPoint(p, 1) + 1,
                         mesh->PolygonCornerPoint(p, 2) + 1);
        std::fclose(file);
        printed += krzbench::ThreadSeconds() - start;
    }
    // 0.67 is 1 / 1.5 rounded: taking one and a half times as long as fprintf is the most the
    // target allows.
    krzbench::ReportBesideReference(state, ours, printed, "fprintf", 0.67);
    manager->Destroy();
}

// --- Scale rows --------------------------------------------------------------------------------------

double ReadTextWith(bool dxf, const std::string& name, const std::string& text, const std::string& library = "")
{
    const fs::path file = Scratch() / name;
    // The files are written before OurRead starts its clock, so building and saving the text does
    // not count in the returned seconds. A later call with the same name replaces the file.
    WriteFile(file, text);
    // The name has to agree with the "mtllib scale.mtl" line that BM_ObjMaterialNamesScale puts in
    // its text.
    if (!library.empty()) WriteFile(Scratch() / "scale.mtl", library);
    return dxf ? OurRead<KrzDxfReader>(file.string()) : OurRead<KrzObjReader>(file.string());
}

void BM_WeldedFacesScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(state, [](int n) { return ReadTextWith(true, "weld.dxf", GridFaces(n)); }, Smoke() ? 200 : 10000);
}

void BM_ObjGroupsScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(
        state,
        [](int n) {
            std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
            // 7919 is prime and does not divide the sizes used, so the product modulo n visits
            // every number below n exactly once in scattered order: for n = 5000 it gives 0, 2919,
            // 838 and so on. Every group is thus new, and its name does not follow from the one
            // before. The product stays within int, at about 396 million for n = 50,000.
            for (int i = 0; i < n; ++i) text += "g group" + std::to_string((i * 7919) % n) + "\nf 1 2 3\n";
            return ReadTextWith(false, "groups.obj", text);
        },
        Smoke() ? 200 : 5000);
}

void BM_ObjMaterialNamesScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(
        state,
        [](int n) {
            std::string library, text = "mtllib scale.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
            for (int i = 0; i < n; ++i) library += "newmtl m" + std::to_string(i) + "\nKd 0.5 0.5 0.5\n";
            // The library defines the names in rising order while the faces ask for them
            // scattered, each once. A look-up that walks the list of materials would therefore
            // show up as growth well beyond tenfold.
            for (int i = 0; i < n; ++i) text += "usemtl m" + std::to_string((i * 7919) % n) + "\nf 1 2 3\n";
            return ReadTextWith(false, "materials.obj", text, library);
        },
        Smoke() ? 200 : 5000);
}

void BM_DxfInsertsScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(
        state,
        [](int n) {
            std::string text = "  0\nSECTION\n  2\nBLOCKS\n";
            // Every block holds a single face, so the cost of the row lies in the number of blocks
            // and inserts rather than in geometry. BLOCKS comes before ENTITIES, so each name is
            // defined before an INSERT uses it.
            for (int i = 0; i < n; ++i) text += "  0\nBLOCK\n  2\nB" + std::to_string(i) + "\n 10\n0\n 20\n0\n 30\n0\n" + Face(i, 0, 1) + "  0\nENDBLK\n";
            text += "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
            // Each block is inserted exactly once, in scattered order: for n = 2000 the names
            // start B0, B1919, B1838.
            for (int i = 0; i < n; ++i) text += "  0\nINSERT\n  2\nB" + std::to_string((i * 7919) % n) + "\n 10\n1\n 20\n2\n 30\n3\n";
            text += "  0\nENDSEC\n  0\nEOF\n";
            return ReadTextWith(true, "inserts.dxf", text);
        },
        Smoke() ? 100 : 2000);
}

// --- Our written files through the peer -------------------------------------------------------------

// A scene of two placed nodes: one textured two-material mesh of quads and triangles, one plain.
KrzScene* TexturedScene(KrzManager* manager, const fs::path& image)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "textured");
    node->LclTranslation.SetVector({5, 0, 0});
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(6);
    // Six points in two rows of three: i % 3 is the column and the integer division i / 3 the row,
    // so point 4 lies at (1, 1, 0).
    for (int i = 0; i < 6; ++i) mesh->SetControlPointAt(KrzVector4(i % 3, i / 3, 0), i);
    mesh->PrepareMaterialMapping(3);
    mesh->PrepareUVMapping(2);
    // The quad covers the left cell and the two triangles split the right one. AssimpReadsOurFiles
    // expects a face count that follows from this list, so the two have to change together.
    const std::vector<std::vector<int>> polygons = {{0, 1, 4, 3}, {1, 2, 5}, {1, 5, 4}};
    int corner = 0;
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        // Material indices alternate 0, 1, 0, so both materials are in use and the first one is
        // returned to after the second.
        mesh->OpenPolygon(static_cast<int>(p % 2));
        for (int point : polygons[p]) {
            // One UV is appended for every corner, even where corners share a point, so the
            // running corner number is also the index of the UV just added: 4 + 3 + 3 = 10 in all.
            // Dividing by 2.0 spreads the columns over 0, 0.5 and 1; point 4 gets (0.5, 1).
            mesh->AppendUV(KrzVector2((point % 3) / 2.0, point / 3));
            mesh->AppendPolygonCorner(point, corner++);
        }
    }
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "wood");
    texture->SetFileName(image.string().c_str());
    mesh->AttachTexture(texture, 0, KrzTextureChannelFirst);
    mesh->PrepareTextureMapping(5);
    node->SetNodeAttribute(mesh);
    KrzSurfacePhong* red = KrzSurfacePhong::Create(scene, "red");
    red->DiffuseColor.SetVector({1, 0, 0});
    KrzSurfaceLambert* blue = KrzSurfaceLambert::Create(scene, "blue");
    blue->DiffuseColor.SetVector({0, 0, 1});
    // The order matters: the polygons refer to materials by position, so red has to be 0 and blue
    // 1.
    node->AddMaterial(red);
    node->AddMaterial(blue);
    scene->GetRootNode()->AddChild(node);
    KrzNode* plain = KrzNode::Create(scene, "plain");
    KrzMesh* triangle = KrzMesh::Create(scene, "");
    triangle->InitControlPoints(3);
    // The comparisons turn into 0 or 1 and give the corners (0, 0, 1), (1, 0, 1) and (0, 1, 1).
    for (int i = 0; i < 3; ++i) triangle->SetControlPointAt(KrzVector4(i == 1, i == 2, 1), i);
    triangle->OpenPolygon(-1);
    for (int i = 0; i < 3; ++i) triangle->AppendPolygonCorner(i);
    plain->SetNodeAttribute(triangle);
    scene->GetRootNode()->AddChild(plain);
    return scene;
}

// Our OBJ and DXF files of the textured scene read by assimp: five triangles in all (the quad
// split), and the OBJ's two materials and the default one, the texture named.
bool AssimpReadsOurFiles()
{
    const fs::path image = Scratch() / "wood.png";
    // The check below counts the textures the materials name and does not look at pixels, so the
    // content of this file has no bearing on it.
    WriteFile(image, "png");
    bool ok = true;
    for (const char* name : {"ours.obj", "ours.dxf"}) {
        // Each format gets a fresh manager and scene, so nothing the first writer did to the scene
        // can affect the second file.
        KrzManager* manager = KrzManager::Create();
        KrzScene* scene = TexturedScene(manager, image);
        KrzStatus status;
        const std::string path = (Scratch() / name).string();
        const bool obj = fs::path(name).extension() == ".obj";
        bool written = false;
        if (obj) {
            KrzObjWriter writer(manager, 0, &status);
            written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
        } else {
            KrzDxfWriter writer(manager, 0, &status);
            written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
        }
        // The writer's block has ended by now, and our scene goes before assimp starts, so what is
        // compared comes from the file alone.
        manager->Destroy();
        // Declared out here because it owns the scene that the counting below walks through.
        Assimp::Importer importer;
        const aiScene* read = nullptr;
        // After a failed write read stays null; both loops are then skipped and the file is
        // reported as a mismatch.
        if (written) AssimpRead(path, &read, &importer);
        unsigned faces = 0;
        for (unsigned i = 0; read != nullptr && i < read->mNumMeshes; ++i) faces += read->mMeshes[i]->mNumFaces;
        bool textured = false;
        for (unsigned i = 0; read != nullptr && i < read->mNumMaterials; ++i)
            textured = textured || read->mMaterials[i]->GetTextureCount(aiTextureType_DIFFUSE) > 0;
        // Five is two halves of the quad, its two neighbouring triangles and the plain one. Assimp
        // runs without triangulation here, so a quad written whole would leave four. The texture
        // and the three materials are asked of the OBJ only; the DXF is judged by its faces.
        const bool counts = read != nullptr && faces == 5 && (!obj || (textured && read->mNumMaterials >= 3));
        std::fprintf(stderr, "assimp reads our %s: %s (%u faces, %u materials%s)\n", name, counts ? "ok" : "MISMATCH", faces,
                     read != nullptr ? read->mNumMaterials : 0, textured ? ", textured" : "");
        // The loop goes on after a mismatch, so both files get their line on stderr.
        ok = ok && counts;
    }
    return ok;
}

void BM_AssimpReadsOurFiles(benchmark::State& state)
{
    bool ok = true;
    // The call stands before ok so that it runs on every pass; the other way round, an earlier
    // failure would skip it.
    for (auto _ : state) ok = AssimpReadsOurFiles() && ok;
    if (!ok) state.SkipWithError("assimp's counts of our written files differ");
}

} // namespace

// Google Benchmark runs benchmarks in the order they are registered by default, so this line has
// to stay first for the check to precede the timings.
BENCHMARK(BM_AssimpReadsOurFiles)->Iterations(1);
BENCHMARK(BM_ReadSpiderObj)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadWusonObj)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
// The rows with made files run a single iteration, since one pass over so much data is long enough
// to time; the small samples are repeated instead.
BENCHMARK(BM_ReadMillionTriangleObj)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadWusonDxf)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadHundredThousandFaceDxf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteMillionTriangleObj)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WeldedFacesScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ObjGroupsScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ObjMaterialNamesScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DxfInsertsScale)->Unit(benchmark::kMillisecond)->Iterations(1);
