// Reads arbitrary bytes as a version 5 scene file through the version 5 reader on a memory file
// (option pass, then the read), or, with bit 1 of the first byte, as the scene of a pose nested in
// the first record's block; bit 0 turns the relaxed check on. With KRZ_FUZZ_WRITE_SEEDS set to a
// folder, writes seeds there (a scene of a hierarchy, a mesh and a look-at target from our
// writer; a hand-built older-layout file with children names and a loop) and exits.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzMesh.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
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
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* body = KrzNode::Create(scene, "Body");
    KrzNode* arm = KrzNode::Create(scene, "Arm");
    scene->GetRootNode()->AddChild(body);
    body->AddChild(arm);
    arm->SetTarget(body);
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(3);
    mesh->OpenPolygon();
    for (int c : {0, 1, 2}) mesh->AppendPolygonCorner(c);
    body->SetNodeAttribute(mesh);
    bool ok = true;
    const std::string temporary = std::string(folder) + "/v5-seed.tmp.krz";
    {
        KrzStatus status;
        KrzFormatWriterV5 writer(manager, exporter, 0, &status);
        const bool written =
            writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
        for (const char mode : {'\0', '\2'}) {
            const std::string bytes = std::string(1, mode) + ReadWhole(temporary);
            ok = written && krzfuzz::WriteSeed(folder, std::string("writer-") + char('0' + mode), bytes.data(), bytes.size()) && ok;
        }
    }
    {
        KrzStatus status;
        KrzFieldFile file(false, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = 5800;
        if (file.CreateFile(temporary.c_str(), nullptr, false, false, &info)) {
            for (const char* name : {"Model::A", "Model::B", "Model::C"}) {
                file.BeginWriteField("Model");
                file.PutString(name);
                file.BeginWriteBlock();
                file.WriteIntField("Version", 194);
                file.BeginWriteField("Children");
                file.PutString(name[7] == 'A' ? "Model::B" : "Model::A");
                file.PutString("");
                file.PutString("Model::C");
                file.EndWriteField();
                file.WriteStringField("LookAtModel", "Model::C");
                file.EndWriteBlockAndField();
            }
            ok = file.CloseWithEmbeddedData(nullptr, nullptr) && ok;
            const std::string bytes = "\1" + ReadWhole(temporary);
            ok = krzfuzz::WriteSeed(folder, "hand-0", bytes.data(), bytes.size()) && ok;
        } else {
            ok = false;
        }
    }
    std::remove(temporary.c_str());
    manager->Destroy();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // One manager, its settings and one scene serve the whole run (making them costs far more
    // than reading a small input); the importer is made anew for each input.
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    KrzIOSettings* settings = session.StandardSettings();
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    if (settings != nullptr && importer != nullptr) {
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", (data[0] & 1) != 0);
        importer->SetIOSettings(settings);
        KrzScene* scene = session.Scene();
        void* block = KrzMalloc(size);
        if (block != nullptr) {
            std::memcpy(block, data + 1, size - 1);
            KrzStatus status;
            std::int64_t length = 0;
            void* out = nullptr;
            {
                KrzFormatReaderV5 reader(manager, importer, 0, &status);
                KrzFieldFile file(false, &status);
                KrzFileHeaderInfo info;
                if (file.OpenMemory(block, static_cast<std::int64_t>(size - 1), &reader, false, false, &info)) {
                    if ((data[0] & 2) != 0) {
                        // The scene of a pose: the first record's block, header and password skipped.
                        if (file.ReadFirstSection()) {
                            file.SetLegacyLayout(true);
                            if (file.FindField("PoseScene") || file.FindField("Model")) {
                                if (file.EnterFieldBlock()) {
                                    reader.Read(scene, &file);
                                    file.LeaveFieldBlock();
                                }
                                file.ReleaseField();
                            }
                            file.EndSection();
                        }
                    } else {
                        reader.ReadOptions(&file, true);
                        reader.Read(scene, &file);
                    }
                }
                // The option pass may append a summary, which can move the block.
                file.CloseWithEmbeddedData(&out, &length);
            }
            KrzFree(out != nullptr ? out : block);
        }
    }
    if (importer != nullptr) importer->Destroy();
    // The reader may take the file's cameras into the scene's camera settings: the scene is cleared.
    session.EndInput(true);
    return 0;
}
