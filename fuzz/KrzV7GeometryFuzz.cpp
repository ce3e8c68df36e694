// Version 7 mesh bodies from untrusted files (binary or text): the mesh reader with its layer
// elements and layers, then per-corner queries over what was bound, and the mesh written again.
// Seeds are meshes written by the mesh writer in both encodings.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzV7File.h"

#include "formats/native7/KrzV7GeometryRecords.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayerContainer.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace krzsdk;

namespace {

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
    file.PutInt64(1);
    file.BeginWriteBlock();
    KrzV7GeometryWriter(file, kKrzV7DefaultVersionNumber, &status).WriteMeshBody(mesh);
    file.EndWriteBlockAndField();
    return krzfuzz::CloseV7MemoryFile(file, block);
}

KrzMesh* SeedMesh(KrzManager* manager)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "seed");
    for (int i = 0; i < 5; ++i) mesh->SetControlPoint(KrzVector4(i, i % 2, 0, 1), i);
    mesh->OpenPolygon();
    for (const int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
    mesh->OpenPolygon();
    for (const int c : {2, 1, 3, 4}) mesh->AppendPolygonCorner(c);
    mesh->GenerateEdges();
    mesh->SetSmoothness(2);
    mesh->ComputeNormals(true);
    auto* uv = KrzLayerElementUV::Create(mesh, "map");
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    uv->GetDirectArray()->Add(KrzVector2(0.5, 0.25));
    for (int c = 0; c < 7; ++c) uv->GetIndexArray()->Add(0);
    mesh->LayerAt(0)->SetUVElement(uv, 14);
    auto* material = KrzLayerElementMaterial::Create(mesh, "");
    material->SetMappingMode(KrzMappingMode::ByPolygon);
    material->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    material->GetIndexArray()->Add(0);
    material->GetIndexArray()->Add(1);
    mesh->LayerAt(0)->SetMaterialElement(material);
    auto* colours = KrzLayerElementVertexColor::Create(mesh, "");
    colours->SetMappingMode(KrzMappingMode::ByControlPoint);
    for (int i = 0; i < 5; ++i) colours->GetDirectArray()->Add(KrzColor(1, 0, 0, 1));
    mesh->AppendLayer();
    mesh->LayerAt(1)->SetVertexColorElement(colours);
    return mesh;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (krzfuzz::SeedFolder() == nullptr) return 0;
    KrzMesh* mesh = SeedMesh(Manager());
    const std::string binary = WriteMeshFile(*mesh, true);
    const std::string text = WriteMeshFile(*mesh, false);
    mesh->Destroy();
    if (binary.empty() || text.empty()) std::exit(1);
    krzfuzz::WriteTextSeedsIfAsked({binary, text});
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
        void* block = KrzMalloc(size);
        if (block != nullptr) {
            std::memcpy(block, data, size);
            if (file.OpenMemory(block, static_cast<std::int64_t>(size), nullptr, false, true, nullptr) &&
                file.FindField("Geometry") && file.EnterFieldBlock()) {
                KrzV7GeometryReader(file, &status).ReadMeshBody(*mesh);
            }
            file.CloseWithEmbeddedData(nullptr, nullptr);
            KrzFree(block);
        }
    }
    KrzVector4 normal;
    KrzVector2 uv;
    bool unmapped = false;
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
