// Reads arbitrary bytes as a whole version 7 scene file through the version 7 reader on a memory
// file; the first byte chooses whether the relaxed check is on. With KRZ_FUZZ_WRITE_SEEDS set to a
// folder, writes seeds there (a small scene in the binary, text, enciphered and 7400 forms) and
// exits.
#include "KrzFuzzSeeds.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

void SetRelaxed(KrzIOSettings* settings, bool on)
{
    const char* parts[] = {"Import", "AdvOptGrp", "FileFormat", "Krz"};
    KrzProperty parent = settings->GetProperty("Import");
    if (!parent.IsValid()) parent = settings->AddRootPropertyGroup("Import", KrzGetDataTypeFromName("Compound"), "Import");
    std::string path = "Import";
    for (int i = 1; i < 4; ++i) {
        path += std::string("|") + parts[i];
        KrzProperty here = settings->GetProperty(path.c_str());
        if (!here.IsValid()) here = settings->AddPropertyGroup(parent, parts[i], KrzGetDataTypeFromName("Compound"), parts[i]);
        parent = here;
    }
    KrzProperty option = settings->GetProperty("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck");
    if (!option.IsValid())
        option = settings->AddProperty(parent, "RelaxedKrzCheck", KrzGetDataTypeFromName("Bool"), "RelaxedKrzCheck", nullptr);
    option.SetBool(on);
}

bool WriteSeeds(const char* folder)
{
    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return false;
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzNode* a = KrzNode::Create(manager, "A");
    KrzNode* b = KrzNode::Create(manager, "B");
    scene->GetRootNode()->AddChild(a);
    a->AddChild(b);
    scene->GetRootProperty().ConnectSourceObject(a);
    scene->GetRootProperty().ConnectSourceObject(b);
    KrzSurfaceMaterial* material = KrzSurfaceMaterial::Create(scene, "Paint");
    a->GetRootProperty().ConnectSourceObject(material);
    // A reference clone, so that the seeds hold a "References" entry and a "ReferenceTo" header.
    material->Clone(1, scene);
    KrzProperty weight = KrzProperty::Create(b, KrzGetDataTypeFromName("Number"), "Weight");
    weight.ModifyFlag(0x2 | 0x10, true);
    weight.SetDouble(2.5);
    KrzProperty choice = KrzProperty::Create(b, KrzGetDataTypeFromName("Enum"), "Choice");
    choice.ModifyFlag(0x10, true);
    choice.AddEnumValue("a");
    choice.AddEnumValue("b");
    choice.SetEnum(1);
    bool ok = true;
    int index = 0;
    struct Form {
        std::int32_t mode;
        const char* version;
    };
    const std::string temporary = std::string(folder) + "/.written.krz";
    for (const Form& form : {Form{1, ""}, Form{0, ""}, Form{2, ""}, Form{1, "KRZ201400"}}) {
        KrzStatus status;
        {
            KrzFormatWriterV7 writer(manager, exporter, form.mode, 0, &status);
            writer.SetFileVersion(KrzString(form.version));
            ok = writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile() && ok;
        }
        std::ifstream in(temporary, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (char relaxed : {'\0', '\1'}) {
            bytes.insert(bytes.begin(), relaxed);
            ok = krzfuzz::WriteSeed(folder, "v7-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
            bytes.erase(bytes.begin());
        }
    }
    std::remove(temporary.c_str());
    manager->Destroy();
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return 0;
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    if (settings != nullptr && importer != nullptr) {
        SetRelaxed(settings, (data[0] & 1) != 0);
        importer->SetIOSettings(settings);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        for (bool wide : {true, false}) {
            void* block = KrzMalloc(size);
            if (block == nullptr) break;
            std::memcpy(block, data + 1, size - 1);
            KrzStatus status;
            {
                KrzFormatReaderV7 reader(manager, importer, 0, &status);
                KrzFieldFile file(wide, &status);
                file.SetVersion7Mode(true);
                KrzFileHeaderInfo info;
                if (file.OpenMemory(block, static_cast<std::int64_t>(size - 1), &reader, false, false, &info) &&
                    file.ReadFirstSection()) {
                    reader.ReadInto(scene, &file, &status);
                }
                file.CloseWithEmbeddedData(nullptr, nullptr);
            }
            KrzFree(block);
        }
    }
    manager->Destroy();
    return 0;
}
