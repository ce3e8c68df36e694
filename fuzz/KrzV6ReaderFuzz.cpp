// Reads arbitrary bytes as a whole version 6 scene file through the version 6 reader on a memory
// file (option pass, then the read); bit 0 of the first byte turns the relaxed check on, bit 1 reads
// into a plain document instead of the scene. With
// KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there (a scene with display layers, an object
// of a run-time class and user properties of many types written for every version name in the
// binary, ASCII and encrypted forms; hand-made definitions, dispatch and property blocks) and
// exits.
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"
#include "KrzFuzzV6RecordsIIISeeds.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "foundation/KrzBlob.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace krzsdk;

namespace {

// The longest input of a run (the -max_len of KrzV6ReaderFuzz.flags): every seed fits in it, so that
// none is cut, and longer inputs cost a run far more inputs than they add coverage.
constexpr std::size_t kLargestSeed = 8704;

// False, with a word on standard error, for a seed that -max_len would cut.
bool Fits(const std::string& bytes, const std::string& name)
{
    if (bytes.size() <= kLargestSeed) return true;
    std::fprintf(stderr, "seed %s has %zu bytes, more than the %zu of -max_len\n", name.c_str(), bytes.size(), kLargestSeed);
    return false;
}

// A scene of a few kinds of record.
KrzScene* SeedScene(KrzManager* manager)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDisplayLayer* layer = KrzDisplayLayer::Create(manager, "Layer1");
    scene->GetRootProperty().ConnectSourceObject(layer);
    KrzClassInfo gear = KrzManager::FindClass("Widget_Gear");
    if (gear.IsNull())
        gear = manager->RegisterRuntimeClass("Widget_Gear", KrzObject::ClassId, KrzObject::ClassId.GetRecord()->allocate, "Widget",
                                             "Gear");
    KrzObject* widget = manager->CreateObject(gear, "Gear1");
    scene->GetRootProperty().ConnectSourceObject(widget);
    const KrzBuiltInDataType types[] = {KrzBuiltInDataType::Byte,    KrzBuiltInDataType::Integer, KrzBuiltInDataType::Number,
                                        KrzBuiltInDataType::Vector,  KrzBuiltInDataType::Enum,    KrzBuiltInDataType::KString,
                                        KrzBuiltInDataType::Blob,    KrzBuiltInDataType::Time,    KrzBuiltInDataType::Distance,
                                        KrzBuiltInDataType::DateTime, KrzBuiltInDataType::Matrix, KrzBuiltInDataType::Compound};
    int n = 0;
    for (KrzBuiltInDataType type : types) {
        const std::string name = "p" + std::to_string(n++);
        KrzProperty property = KrzProperty::Create(widget, KrzGetBuiltInDataType(type), name.c_str(), "", false);
        property.ModifyFlag(0x2 | 0x10, true);
        if (type == KrzBuiltInDataType::Enum) {
            property.AddEnumValue("Low");
            property.AddEnumValue("High");
        }
        if (type == KrzBuiltInDataType::Blob) property.SetBlob(KrzBlob("0123456789abcdef", 16));
        if (type == KrzBuiltInDataType::Number) property.SetDouble(2.5);
    }
    KrzObject* data = KrzObjectMetaData::Create(manager, "Data");
    scene->GetRootProperty().ConnectSourceObject(data);
    return scene;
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
    KrzScene* scene = SeedScene(manager);
    bool ok = true;
    int index = 0;
    const std::string temporary = std::string(folder) + "/v6-seed.tmp.krz";
    for (const char* version : {"KRZ201000", "KRZ200900", "KRZ200611", "KRZ200900v7"}) {
        for (std::int32_t kind : {0, 1, 2}) {
            KrzStatus status;
            KrzFormatWriterV6 writer(manager, exporter, 0, &status);
            writer.SetFileKind(kind);
            writer.SetFileVersion(KrzString(version));
            const bool written = writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
            // The newest version's files are read into a plain document as well.
            for (const char mode : {'\0', '\2'}) {
                if (mode == '\2' && std::strcmp(version, "KRZ201000") != 0) continue;
                const std::string bytes = std::string(1, mode) + ReadWhole(temporary);
                const std::string name = "writer-" + std::to_string(index++);
                ok = written && Fits(bytes, name) && krzfuzz::WriteSeed(folder, name, bytes.data(), bytes.size()) && ok;
            }
        }
    }
    std::remove(temporary.c_str());
    // Hand-made: definitions with "Character", a reference, unknown kinds and a damaged blob.
    {
        KrzStatus status;
        KrzFieldFile file(false, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = 6100;
        if (file.CreateFile(temporary.c_str(), nullptr, false, false, &info)) {
            file.BeginWriteField("Definitions");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 100);
            for (const char* type : {"Character", "Constraint", "Gizmo", "Deformer", "Material"}) {
                file.BeginWriteField("ObjectType");
                file.PutString(type);
                file.BeginWriteBlock();
                file.WriteIntField("Count", 1);
                file.EndWriteBlockAndField();
            }
            file.EndWriteBlockAndField();
            file.BeginWriteField("Objects");
            file.BeginWriteBlock();
            for (const char* type : {"Constraint", "Gizmo", "Deformer", "Material", "Material"}) {
                file.BeginWriteField(type);
                file.PutString((std::string(type) + "::One").c_str());
                file.PutString("Knob");
                file.PutString("ReferenceTo");
                file.PutString("Reference_1");
                file.BeginWriteBlock();
                file.BeginWriteField("Properties60");
                file.BeginWriteBlock();
                file.BeginWriteField("Property");
                file.PutString("Bytes");
                file.PutString("Blob");
                file.PutString("U");
                file.PutInt(2147483647);
                file.BeginWriteBlock();
                file.BeginWriteField("BinaryData");
                file.PutBytes("0123456789", 10);
                file.EndWriteField();
                file.EndWriteBlock();
                file.EndWriteField();
                file.EndWriteBlockAndField();
                file.EndWriteBlockAndField();
            }
            file.EndWriteBlockAndField();
            ok = file.CloseWithEmbeddedData(nullptr, nullptr) && ok;
            const std::string bytes = "\1" + ReadWhole(temporary);
            ok = Fits(bytes, "hand-0") && krzfuzz::WriteSeed(folder, "hand-0", bytes.data(), bytes.size()) && ok;
        } else {
            ok = false;
        }
    }
    std::remove(temporary.c_str());
    ok = krzfuzz::WriteRecordsIIISeeds(folder, manager, exporter, "records-iii", '\0', kLargestSeed) && ok;
    manager->Destroy();
    return ok;
}

// A class's property template goes with its last object and the next object builds it anew: one
// object of each class that inputs make most lives through the run, so that its template is built
// once instead of in every input (a character's declares hundreds of properties). Made in the
// first input, whose coverage then holds the building of these templates.
void KeepClassTemplates(krzfuzz::Session& session)
{
    KrzManager* manager = session.Manager();
    if (manager == nullptr) return;
    KrzObject* kept[] = {KrzCharacter::Create(manager, ""), KrzDocumentInfo::Create(manager, ""), KrzNode::Create(manager, ""),
                         KrzNull::Create(manager, "")};
    for (KrzObject* object : kept)
        if (object != nullptr) session.Keep(object);
}

// The importer that hands the settings to the reader, which reads nothing else of it: one serves
// the whole run.
KrzImporter* KeptImporter(krzfuzz::Session& session)
{
    KrzIOSettings* settings = session.StandardSettings();
    KrzImporter* importer = settings != nullptr ? KrzImporter::Create(session.Manager(), "importer") : nullptr;
    if (importer == nullptr) return nullptr;
    importer->SetIOSettings(settings);
    session.Keep(importer);
    return importer;
}

void SetRelaxed(KrzIOSettings* settings, bool on)
{
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", on);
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
    // One manager, its settings, the importer and one scene serve the whole run (making them costs
    // far more than reading a small input).
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    static const bool templatesKept = (KeepClassTemplates(session), true);
    (void)templatesKept;
    static KrzImporter* const importer = KeptImporter(session);
    KrzManager* manager = session.Manager();
    KrzIOSettings* settings = session.StandardSettings();
    if (settings != nullptr && importer != nullptr) {
        SetRelaxed(settings, (data[0] & 1) != 0);
        KrzScene* scene = session.Scene();
        void* block = KrzMalloc(size);
        if (block != nullptr) {
            std::memcpy(block, data + 1, size - 1);
            KrzStatus status;
            std::int64_t length = 0;
            void* out = nullptr;
            {
                KrzFormatReaderV6 reader(manager, importer, 0, &status);
                KrzFieldFile file(false, &status);
                KrzFileHeaderInfo info;
                if (file.OpenMemory(block, static_cast<std::int64_t>(size - 1), &reader, false, false, &info)) {
                    reader.ReadOptions(&file, true);
                    // One read per input: reading every input twice, into the scene and into a
                    // document, halved the inputs a run reaches.
                    if ((data[0] & 2) != 0)
                        reader.Read(KrzDocument::Create(manager, "plain"), &file);
                    else
                        reader.Read(scene, &file);
                }
                // The option pass may append a summary, which can move the block.
                file.CloseWithEmbeddedData(&out, &length);
            }
            KrzFree(out != nullptr ? out : block);
        }
    }
    // The reader may take the file's cameras into the scene's camera settings: the scene is cleared.
    session.EndInput(true);
    return 0;
}
