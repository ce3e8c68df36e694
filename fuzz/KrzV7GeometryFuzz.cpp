// Version 7 geometry bodies from untrusted files (binary or text): the mesh reader with its layer
// elements and layers, then per-corner queries over what was bound, and the mesh written again;
// then the NURBS, NURBS surface, patch, curve and line readers on the same block, each result
// written again. Seeds are meshes and the parametric bodies written by the writers in both
// encodings.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzV7File.h"

#include "formats/native7/KrzV7GeometryRecords.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayerContainer.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzSurfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Runs each input through one memory file: its "Geometry" block is entered once, read into a fresh
// mesh, then rewound and read again as each parametric body. The mesh queries and the second mesh
// write come after that file is closed, so they work only on what the mesh kept. Seed writing and
// re-writing share the same two helpers; during fuzzing the bytes they return are dropped, since
// running the writers is the point. One manager, made on first use, serves the whole process, so
// objects created on it for an input are destroyed before the next.
KrzManager* Manager()
{
    static KrzManager* manager = KrzManager::Create();
    return manager;
}

// The bytes of a file whose "Geometry" block holds the mesh body; empty on failure.
std::string WriteMeshFile(KrzMesh& mesh, bool binary)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    void* block = krzfuzz::OpenV7MemoryFile(file, binary);
    if (block == nullptr) return std::string();
    file.BeginWriteField("Geometry");
    // This number is the field's own value and comes before the block; the fuzz entry enters the
    // block without reading it.
    file.PutInt64(1);
    file.BeginWriteBlock();
    KrzV7GeometryWriter(file, kKrzV7DefaultVersionNumber, &status).WriteMeshBody(mesh);
    file.EndWriteBlockAndField();
    return krzfuzz::CloseV7MemoryFile(file, block);
}

// The bytes of a file whose "Geometry" block holds what `write` writes; empty on failure.
template <typename Write>
std::string WriteBodyFile(bool binary, const Write& write)
{
    KrzStatus status;
    KrzFieldFile file(true, &status);
    void* block = krzfuzz::OpenV7MemoryFile(file, binary);
    if (block == nullptr) return std::string();
    file.BeginWriteField("Geometry");
    file.PutInt64(1);
    file.BeginWriteBlock();
    // The callback gets a writer already inside the open block and must leave the block open. It
    // may write several bodies in a row, as ReadParametricBodies does.
    KrzV7GeometryWriter writer(file, kKrzV7DefaultVersionNumber, &status);
    write(writer);
    file.EndWriteBlockAndField();
    return krzfuzz::CloseV7MemoryFile(file, block);
}

// One file per parametric body and encoding.
std::vector<std::string> ParametricSeeds(KrzManager* manager)
{
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "nurbs");
    nurbs->SetOrders(3, 2);
    nurbs->SizeGrid(3, KrzNurbsGrid::Closed, 2, KrzNurbsGrid::Open);
    // The 3 by 2 grid needs exactly six points. Each has its own weight, from 1 to 6, so point 2
    // is (2, -2, 1) with weight 3.
    for (int i = 0; i < 6; ++i) nurbs->SetControlPoint(KrzVector4(i, -i, 0.5 * i, 1.0 + i), i);
    // The count is asked of the sized object, so this has to follow SetOrders and SizeGrid. The
    // knots rise evenly: 0, 1, 2 and so on.
    for (int i = 0; i < nurbs->UKnotCount(); ++i) nurbs->UKnots()[i] = i;
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    surface->SetOrders(2, 2);
    surface->SizeGrid(2, KrzNurbsGrid::Periodic, 2, KrzNurbsGrid::Open);
    for (int i = 0; i < 4; ++i) surface->SetControlPoint(KrzVector4(i, i * i, 1, 1), i);
    surface->SetFlipNormals(true);
    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    patch->SizeGrid(2, KrzPatch::Cardinal, 3, KrzPatch::Bezier);
    for (int i = 0; i < 6; ++i) patch->SetControlPoint(KrzVector4(i, 1, 2, 1), i);
    patch->SetClosedFlags(true, false);
    KrzNurbsCurve* curve = KrzNurbsCurve::Create(manager, "curve");
    curve->SetOrder(3);
    curve->SizeCurve(4, KrzNurbsCurve::Closed);
    for (int i = 0; i < 4; ++i) curve->SetControlPoint(KrzVector4(i, 1, 0, 1), i);
    KrzLine* line = KrzLine::Create(manager, "line");
    line->SetControlPointCount(4);
    line->SetIndexArraySize(4);
    // The flag is true for entries 1 and 3, the last of each pair (0, 1 and 2, 3), so the seed
    // holds both of its values.
    for (int i = 0; i < 4; ++i) line->SetPointIndexAt(i, i, i == 1 || i == 3);
    std::vector<std::string> seeds;
    for (const bool binary : {true, false}) {
        // Five files per encoding, all binary ones first. A body that fails leaves an empty string
        // in its place, which LLVMFuzzerInitialize looks for.
        seeds.push_back(WriteBodyFile(binary, [&](KrzV7GeometryWriter& w) { w.WriteNurbsBody(*nurbs); }));
        seeds.push_back(WriteBodyFile(binary, [&](KrzV7GeometryWriter& w) { w.WriteNurbsSurfaceBody(*surface); }));
        seeds.push_back(WriteBodyFile(binary, [&](KrzV7GeometryWriter& w) { w.WritePatchBody(*patch); }));
        seeds.push_back(WriteBodyFile(binary, [&](KrzV7GeometryWriter& w) { w.WriteNurbsCurveBody(*curve); }));
        seeds.push_back(WriteBodyFile(binary, [&](KrzV7GeometryWriter& w) { w.WriteLineBody(*line); }));
    }
    for (KrzObject* object : std::initializer_list<KrzObject*>{nurbs, surface, patch, curve, line}) object->Destroy();
    return seeds;
}

// Every parametric reader on the entered block, each result written again.
void ReadParametricBodies(KrzManager* manager, KrzFieldFile& file, KrzStatus& status, bool binary)
{
    KrzV7GeometryReader reader(file, &status);
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "nurbs");
    // The version field is read from the same block and falls back to 0 when the block has none.
    reader.ReadNurbsFields(*nurbs, file.ReadIntField("NurbVersion", 0));
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    reader.ReadNurbsSurfaceFields(*surface);
    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    reader.ReadPatchFields(*patch);
    KrzNurbsCurve* curve = KrzNurbsCurve::Create(manager, "curve");
    reader.ReadNurbsCurveFields(*curve);
    KrzLine* line = KrzLine::Create(manager, "line");
    reader.ReadLineFields(*line);
    // All five results go into one block, whatever kind of body the input really held, so every
    // writer runs on what its reader left, even an object that found no fields.
    WriteBodyFile(binary, [&](KrzV7GeometryWriter& w) {
        w.WriteNurbsBody(*nurbs);
        w.WriteNurbsSurfaceBody(*surface);
        w.WritePatchBody(*patch);
        w.WriteNurbsCurveBody(*curve);
        w.WriteLineBody(*line);
    });
    for (KrzObject* object : std::initializer_list<KrzObject*>{nurbs, surface, patch, curve, line}) object->Destroy();
}

KrzMesh* SeedMesh(KrzManager* manager)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "seed");
    for (int i = 0; i < 5; ++i) mesh->SetControlPoint(KrzVector4(i, i % 2, 0, 1), i);
    mesh->OpenPolygon();
    for (const int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
    mesh->OpenPolygon();
    // This quad shares the edge between points 1 and 2 with the triangle and runs along it the
    // other way, so both polygons wind consistently.
    for (const int c : {2, 1, 3, 4}) mesh->AppendPolygonCorner(c);
    mesh->GenerateEdges();
    mesh->SetSmoothness(2);
    mesh->ComputeNormals(true);
    auto* uv = KrzLayerElementUV::Create(mesh, "map");
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    uv->GetDirectArray()->Add(KrzVector2(0.5, 0.25));
    // Seven corners, three of the triangle and four of the quad, all point at the single
    // coordinate added above.
    for (int c = 0; c < 7; ++c) uv->GetIndexArray()->Add(0);
    mesh->LayerAt(0)->SetUVElement(uv, 14);
    auto* material = KrzLayerElementMaterial::Create(mesh, "");
    material->SetMappingMode(KrzMappingMode::ByPolygon);
    material->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // One index per polygon: the triangle gets 0 and the quad 1.
    material->GetIndexArray()->Add(0);
    material->GetIndexArray()->Add(1);
    mesh->LayerAt(0)->SetMaterialElement(material);
    auto* colours = KrzLayerElementVertexColor::Create(mesh, "");
    colours->SetMappingMode(KrzMappingMode::ByControlPoint);
    for (int i = 0; i < 5; ++i) colours->GetDirectArray()->Add(KrzColor(1, 0, 0, 1));
    // Only this second layer is appended here; the calls above rely on layer 0 being there
    // already.
    mesh->AppendLayer();
    mesh->LayerAt(1)->SetVertexColorElement(colours);
    return mesh;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Without a seed folder fuzzing starts normally; with one, the process always exits below and
    // no input is run.
    if (krzfuzz::SeedFolder() == nullptr) return 0;
    KrzMesh* mesh = SeedMesh(Manager());
    const std::string binary = WriteMeshFile(*mesh, true);
    const std::string text = WriteMeshFile(*mesh, false);
    mesh->Destroy();
    std::vector<std::string> parametric = ParametricSeeds(Manager());
    // Everything is checked before the first file is written, so a body that failed leaves no
    // partial seed set.
    if (binary.empty() || text.empty()) std::exit(1);
    for (const std::string& seed : parametric)
        if (seed.empty()) std::exit(1);
    const char* folder = krzfuzz::SeedFolder();
    bool ok = true;
    int index = 0;
    for (const std::string& seed : {binary, text})
        ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(index++), seed.data(), seed.size()) && ok;
    // Numbering continues after the two mesh seeds: seed-2 to seed-6 are the binary bodies, seed-7
    // to seed-11 the text ones. The write stands before "&& ok", so one failure does not stop the
    // rest.
    for (const std::string& seed : parametric)
        ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(index++), seed.data(), seed.size()) && ok;
    std::exit(ok ? 0 : 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KrzManager* manager = Manager();
    if (manager == nullptr || size == 0) return 0;
    KrzMesh* mesh = KrzMesh::Create(manager, "fuzz");
    if (mesh == nullptr) return 0;
    {
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        // The input is const and belongs to the fuzzer, so the file works on a copy. The copy must
        // outlive the file's use of it, hence the free after the close.
        void* block = KrzMalloc(size);
        if (block != nullptr) {
            std::memcpy(block, data, size);
            if (file.OpenMemory(block, static_cast<std::int64_t>(size), nullptr, false, true, nullptr) &&
                file.FindField("Geometry") && file.EnterFieldBlock()) {
                KrzV7GeometryReader(file, &status).ReadMeshBody(*mesh);
                // Reading the mesh moves the position within the block; the rewind lets the
                // parametric readers start from its first field.
                file.RewindBlock();
                // Bit 1 of the size picks the encoding here and bit 0 picks the mesh's below: size
                // 6 writes the parametric bodies in binary and the mesh as text, size 5 the
                // reverse.
                ReadParametricBodies(manager, file, status, (size & 2) != 0);
            }
            file.CloseWithEmbeddedData(nullptr, nullptr);
            KrzFree(block);
        }
    }
    KrzVector4 normal;
    KrzVector2 uv;
    bool unmapped = false;
    // Also runs when the read failed or stopped early; an empty mesh skips the loops. The bounds
    // come from the mesh, so the corners exist, while the layer data looked up for them came from
    // the input. The results are not checked.
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int c = 0; c < mesh->PolygonSize(p); ++c) {
            mesh->CornerNormal(p, c, normal);
            mesh->CornerUV(p, c, "", uv, unmapped);
            mesh->CornerUVIndex(p, c);
        }
    }
    WriteMeshFile(*mesh, (size & 1) != 0);
    mesh->Destroy();
    return 0;
}
