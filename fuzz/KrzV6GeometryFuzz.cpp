// Version 6 model, attribute and geometry bodies from untrusted bytes. An input whose first byte
// is even is a whole version 6 file read through the reader (a scene of every geometry kind and
// attribute is its seed); an odd one is a memory file whose "Geometry" block every body reader of
// the version 6 reader reads in turn (mesh, subdivision, NURBS, NURBS surface, patch, curve,
// trimmed surface, boundary, the attribute of each type word, and the version 5 Model reader in
// either layout), what was read written again by both writers.
#include "KrzFuzzKeptImporter.h"
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace krzsdk;

namespace {

// The longest input of a run (the -max_len of KrzV6GeometryFuzz.flags): every seed fits in it, and
// longer inputs cost a run far more inputs than they add coverage.
constexpr std::size_t kLargestSeed = 14336;

const char* const kTypeWords[] = {"LodGroup", "Null", "Marker", "OpticalMarker", "IKEffector", "FKEffector",
                                  "Root", "Limb", "LimbNode", "Effector", "Nurb", "Patch", "Mesh", "Light",
                                  "Camera", "CameraStereo", "CameraSwitcher", "Optical"};

void* CreateMemoryFile(KrzFieldFile& file, bool binary)
{
    KrzFileHeaderInfo info;
    info.fileVersion = 6100;
    void* block = KrzMalloc(1);
    if (block != nullptr && file.CreateInMemory(block, 0, nullptr, binary, false, &info)) return block;
    KrzFree(block);
    return nullptr;
}

std::string CloseMemoryFile(KrzFieldFile& file, void* block)
{
    void* out = nullptr;
    std::int64_t length = 0;
    file.CloseWithEmbeddedData(&out, &length);
    std::string bytes;
    if (out != nullptr && length > 0) bytes.assign(static_cast<const char*>(out), static_cast<std::size_t>(length));
    KrzFree(out != nullptr ? out : block);
    return bytes;
}

KrzMesh* SeedMesh(KrzScene* scene)
{
    KrzMesh* mesh = KrzMesh::Create(scene, "Body");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) mesh->ControlPoints()[i] = KrzVector4(i, i * i, 1.0, 1.0);
    mesh->OpenPolygon();
    for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
    mesh->OpenPolygon();
    for (int c : {2, 3, 0}) mesh->AppendPolygonCorner(c);
    mesh->BuildEdgeArray();
    mesh->AppendLayer();
    auto* normals = KrzLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    normals->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    const KrzVector4 up(0.0, 0.0, 1.0, 0.0);
    normals->GetDirectArrayBase()->Append(&up);
    for (int c = 0; c < 6; ++c) {
        const std::int32_t zero = 0;
        normals->GetIndexArray()->Append(&zero);
    }
    mesh->LayerAt(0)->SetNormalElement(normals);
    auto* uv = KrzLayerElementUV::Create(mesh, "map");
    uv->SetMappingMode(KrzMappingMode::ByControlPoint);
    for (int i = 0; i < 4; ++i) {
        const KrzVector2 value(i, 0.5);
        uv->GetDirectArrayBase()->Append(&value);
    }
    mesh->LayerAt(0)->SetUVElement(uv);
    auto* texture = KrzLayerElementTexture::Create(mesh, "");
    texture->SetMappingMode(KrzMappingMode::ByPolygon);
    texture->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    for (std::int32_t id : {0, -1}) texture->GetIndexArray()->Append(&id);
    mesh->LayerAt(0)->SetTextureElement(KrzTextureChannelFirst, texture);
    KrzShape* shape = KrzShape::Create(scene, "Blend.Up");
    shape->InitControlPoints(4);
    for (int i = 0; i < 4; ++i) shape->ControlPoints()[i] = KrzVector4(i, i * i, 2.0, 1.0);
    KrzBlendShape* blendShape = KrzBlendShape::Create(scene, "Blend");
    mesh->AttachDeformer(blendShape);
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "Up");
    blendShape->AttachChannel(channel);
    channel->AttachTarget(shape, 100.0);
    return mesh;
}

// The seed scene of one part (0 to kSeedParts - 1): a scene of every kind at once made files far
// longer than the run's -max_len.
constexpr int kSeedParts = 8;

KrzScene* SeedScene(KrzManager* manager, int part)
{
    KrzScene* scene = KrzScene::Create(manager, "seed");
    auto add = [scene](const char* name, KrzNodeAttribute* attribute) {
        KrzNode* node = KrzNode::Create(scene, name);
        node->SetNodeAttribute(attribute);
        scene->GetRootNode()->AddChild(node);
    };
    switch (part) {
    case 0: add("Body", SeedMesh(scene)); break;
    case 1: {
        KrzNurbs* nurbs = KrzNurbs::Create(scene, "Sheet");
        nurbs->SetOrders(2, 2);
        if (nurbs->SizeGrid(2, KrzNurbsGrid::Open, 3, KrzNurbsGrid::Periodic))
            for (int i = 0; i < 6; ++i) nurbs->ControlPoints()[i] = KrzVector4(i, 0.0, 0.0, 1.0);
        add("Sheet", nurbs);
        break;
    }
    case 2: {
        KrzPatch* patch = KrzPatch::Create(scene, "Lid");
        patch->SizeGrid(2, KrzPatch::Bezier, 2, KrzPatch::BSpline);
        add("Lid", patch);
        break;
    }
    case 3: {
        KrzNurbsSurface* surface = KrzNurbsSurface::Create(scene, "Skin");
        surface->SetOrders(2, 2);
        surface->SizeGrid(2, KrzNurbsGrid::Open, 2, KrzNurbsGrid::Open);
        KrzNurbsCurve* curve = KrzNurbsCurve::Create(scene, "Edge");
        curve->SetOrder(2);
        curve->SizeCurve(3, 0);
        KrzBoundary* boundary = KrzBoundary::Create(scene, "Rim");
        boundary->AddCurve(curve);
        KrzTrimNurbsSurface* trim = KrzTrimNurbsSurface::Create(scene, "Cut");
        trim->SetNurbsSurface(surface);
        trim->AddBoundary(boundary);
        add("Cut", trim);
        break;
    }
    case 4: {
        KrzMarker* marker = KrzMarker::Create(scene, "Mark");
        marker->ChangeMarkerType(KrzMarker::IKEffector);
        add("Mark", marker);
        break;
    }
    case 5: {
        KrzSkeleton* joint = KrzSkeleton::Create(scene, "Joint");
        joint->ChangeSkeletonType(KrzSkeleton::Limb);
        add("Joint", joint);
        break;
    }
    case 6: add("Lamp", KrzLight::Create(scene, "Lamp")); break;
    default: add("Empty", KrzNull::Create(scene, "Empty")); break;
    }
    return scene;
}

// False, with a word on standard error, for a seed that -max_len would cut.
bool Fits(const std::string& bytes, const std::string& name)
{
    if (bytes.size() <= kLargestSeed) return true;
    std::fprintf(stderr, "seed %s has %zu bytes, more than the %zu of -max_len\n", name.c_str(), bytes.size(), kLargestSeed);
    return false;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteSeeds(const char* folder)
{
    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return false;
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzBuildStandardIOSettings(settings, true);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    exporter->SetIOSettings(settings);
    bool ok = true;
    int index = 0;
    const std::string temporary = std::string(folder) + "/v6-geometry.tmp";
    // Each scene is written in the text form, then in the binary form: the first write leaves the
    // mesh a default material, which the second, shorter, then holds. In the text form only the
    // mesh and the NURBS scenes: its files of the others add length, not coverage (the reader of
    // the bodies does not care about the form).
    for (int part = 0; part < kSeedParts; ++part) {
        KrzScene* scene = SeedScene(manager, part);
        for (const std::int32_t kind : {1, 0}) {
            if (kind == 1 && part > 1) continue;
            KrzStatus status;
            {
                KrzFormatWriterV6 writer(manager, exporter, 0, &status);
                writer.SetFileKind(kind);
                ok = writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile() && ok;
            }
            const std::string whole = std::string(1, '\0') + ReadWhole(temporary);
            const std::string name = "seed-" + std::to_string(index++);
            ok = Fits(whole, name) && krzfuzz::WriteSeed(folder, name, whole.data(), whole.size()) && ok;

            // The mesh and the NURBS bodies alone, each in a "Geometry" block.
            if (part <= 1) {
                KrzFieldFile file(false, &status);
                void* block = CreateMemoryFile(file, kind == 1);
                if (block == nullptr) return false;
                KrzFormatWriterV6 writer(manager, exporter, 0, &status);
                writer.GetImpl()->file = &file;
                file.BeginWriteField("Geometry");
                file.PutString("Geometry::Body");
                file.PutString(part == 0 ? "Mesh" : "Nurb");
                file.BeginWriteBlock();
                KrzNode* node = scene->FindNode(part == 0 ? "Body" : "Sheet");
                writer.WriteNodeAttributeBody(node->GetNodeAttribute());
                file.EndWriteBlockAndField();
                writer.GetImpl()->file = nullptr;
                const std::string bytes = std::string(1, '\1') + CloseMemoryFile(file, block);
                const std::string bodyName = "seed-" + std::to_string(index++);
                ok = bytes.size() > 1 && Fits(bytes, bodyName) && krzfuzz::WriteSeed(folder, bodyName, bytes.data(), bytes.size()) && ok;
            }
        }
        scene->Destroy(true);
    }
    std::remove(temporary.c_str());
    manager->Destroy();
    return ok;
}

void ReadBodies(KrzManager* manager, KrzFormatReaderV6& reader, KrzFieldFile& file, int word)
{
    KrzMesh* mesh = KrzMesh::Create(manager, "");
    reader.ReadMeshBody(mesh);
    auto run = [&](auto* object, auto read) {
        file.RewindBlock();
        if (object != nullptr) (reader.*read)(object);
        return object;
    };
    KrzObject* made[] = {
        run(KrzSubDiv::Create(manager, ""), &KrzFormatReaderV6::ReadSubdivBody),
        run(KrzNurbs::Create(manager, ""), &KrzFormatReaderV6::ReadNurbsBody),
        run(KrzNurbsSurface::Create(manager, ""), &KrzFormatReaderV6::ReadNurbsSurfaceBody),
        run(KrzPatch::Create(manager, ""), &KrzFormatReaderV6::ReadPatchBody),
        run(KrzNurbsCurve::Create(manager, ""), &KrzFormatReaderV6::ReadNurbsCurveBody),
        run(KrzTrimNurbsSurface::Create(manager, ""), &KrzFormatReaderV6::ReadTrimNurbsSurfaceBody),
        run(KrzBoundary::Create(manager, ""), &KrzFormatReaderV6::ReadBoundaryBody),
    };
    file.RewindBlock();
    KrzNodeAttribute* attribute = reader.ReadNodeAttribute(kTypeWords[word % std::size(kTypeWords)], "", "", nullptr);

    // The version 5 forms of the same block, in either layout, written again by version 5.
    file.RewindBlock();
    file.SetLegacyLayout((word & 2) != 0);
    KrzNode* node = KrzNode::Create(manager, "v5");
    {
        KrzStatus status;
        KrzFormatReaderV5 older(manager, nullptr, 0, &status);
        older.SetRecordFile(&file);
        older.ReadModel(node);
    }

    // What was read is written again.
    KrzStatus status;
    KrzFieldFile out(false, &status);
    void* block = CreateMemoryFile(out, (word & 1) != 0);
    if (block != nullptr) {
        KrzFormatWriterV6 writer(manager, nullptr, 0, &status);
        writer.GetImpl()->file = &out;
        out.BeginWriteField("Geometry");
        out.BeginWriteBlock();
        writer.WriteMeshBody(mesh);
        writer.WriteNodeAttributeBody(attribute);
        out.EndWriteBlockAndField();
        writer.GetImpl()->file = nullptr;
        KrzFormatWriterV5 older(manager, nullptr, 0, &status);
        older.SetRecordFile(&out);
        older.BeginModel(node);
        older.WriteModelBody(node);
        out.EndWriteBlockAndField();
        CloseMemoryFile(out, block);
    }
    if (attribute != nullptr) attribute->Destroy();
    node->Destroy();
    for (KrzObject* object : made)
        if (object != nullptr) object->Destroy();
    mesh->Destroy();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    // One manager, its settings, the importer and one scene serve the whole run (making them costs
    // far more than reading a small input).
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzImporter* importer = krzfuzz::KeptImporter(session);
    KrzManager* manager = session.Manager();
    KrzIOSettings* settings = session.StandardSettings();
    const bool wholeFile = (data[0] & 1) == 0;
    void* block = KrzMalloc(size - 1);
    if (settings != nullptr && importer != nullptr && block != nullptr) {
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", (data[0] & 2) != 0);
        std::memcpy(block, data + 1, size - 1);
        KrzStatus status;
        std::int64_t length = 0;
        void* out = nullptr;
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        KrzFieldFile file(false, &status);
        KrzFileHeaderInfo info;
        if (file.OpenMemory(block, static_cast<std::int64_t>(size - 1), &reader, false, false, &info)) {
            if (wholeFile) {
                reader.Read(session.Scene(), &file);
            } else if (file.FindField("Geometry") && file.EnterFieldBlock()) {
                reader.GetImpl()->file = &file;
                ReadBodies(manager, reader, file, data[0] >> 2);
                reader.GetImpl()->file = nullptr;
            }
        }
        // A read that appends a summary can move the block.
        file.CloseWithEmbeddedData(&out, &length);
        if (out != nullptr) block = out;
    }
    KrzFree(block);
    // A whole file may take its cameras into the scene's camera settings: the scene is cleared.
    session.EndInput(wholeFile);
    return 0;
}
