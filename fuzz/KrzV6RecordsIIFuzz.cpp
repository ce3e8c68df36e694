// Reads arbitrary bytes as a version 6 scene file whose records are the ones of takes, time warps,
// embedded content, thumbnails, bindings and containers (option pass, then the read); the first
// byte chooses the relaxed check. Everything a read extracts goes into a temporary folder of the
// run, removed after each input. With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there (a
// scene with two takes, layers and a time warp, an embedded clip, a scene thumbnail, a binding
// table with two description files, a binding operator and a container with its templates, in
// the binary and ASCII forms) and exits.
#include "KrzFuzzKeptImporter.h"
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

using namespace krzsdk;

namespace {

// The longest input of a run (the -max_len of KrzV6RecordsIIFuzz.flags): every seed fits in it (the
// seed writer fails on one that does not), and longer inputs cost a run more than they add.
constexpr std::size_t kLargestSeed = 15360;

KrzTimeValue Seconds(double s)
{
    return KrzTimeValue(static_cast<std::int64_t>(s * KrzTimeValue::TicksPerSecond));
}

void Animate(KrzScene* scene, KrzAnimLayer* layer, const KrzProperty& property, int channel, float scale)
{
    KrzAnimCurveNode* node = property.GetCurveNode(layer, true);
    KrzAnimCurve* curve = node != nullptr ? KrzAnimCurve::Create(scene, "curve") : nullptr;
    if (curve == nullptr) return;
    curve->KeyModifyBegin();
    for (int k = 0; k < 4; ++k) curve->KeySetValue(curve->KeyAdd(Seconds(k)), scale * static_cast<float>(k));
    curve->KeyModifyEnd();
    node->ConnectToChannel(curve, channel);
}

// The seed scene of one part (0 to kSeedParts - 1): takes, layers and a time warp; an embedded clip;
// a scene thumbnail; a binding table and operator; a container. One scene of all of them made files
// far longer than the run's -max_len.
constexpr int kSeedParts = 5;

KrzScene* SeedScene(KrzManager* manager, const std::string& folder, int part)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    const std::string image = folder + "/image.png";
    const std::string description = folder + "/shader.xml";
    const std::string mainTemplate = folder + "/phong.template";
    std::ofstream(image, std::ios::binary) << "png bytes";
    std::ofstream(description, std::ios::binary) << "<shader/>";
    std::ofstream(mainTemplate, std::ios::binary)
        << "<templates><template id=\"lib.phong\"><extends template=\"core.util\"/></template></templates>";
    switch (part) {
    case 0: {
        KrzNode* node = KrzNode::Create(scene, "mover");
        scene->GetRootNode()->AddChild(node);
        const KrzProperty translation = node->FindProperty("Lcl Translation");
        for (const char* name : {"Walk", "Run"}) {
            KrzAnimStack* stack = KrzAnimStack::Create(scene, name);
            for (const char* layerName : {"Base", "Extra"}) stack->AddMember(KrzAnimLayer::Create(scene, layerName));
            Animate(scene, stack->AnimLayerAt(0), translation, 0, 1.0f);
            Animate(scene, stack->AnimLayerAt(1), translation, 1, 2.0f);
        }
        if (KrzTimeWarpSet* warps = scene->AddTakeTimeWarpSet("Walk")) {
            KrzAnimCurve* warp = KrzAnimCurve::Create(scene, "Warp");
            warp->KeyModifyBegin();
            warp->KeySetValue(warp->KeyAdd(Seconds(0)), 0.0f);
            warp->KeySetValue(warp->KeyAdd(Seconds(2)), 1.0f);
            warp->KeyModifyEnd();
            warps->mCurves.Add(reinterpret_cast<const void*>(std::uintptr_t{3}), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(warp)));
            KrzAnimStack* walk = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
            if (KrzAnimCurveNode* curveNode = translation.GetCurveNode(walk->AnimLayerAt(0), false))
                curveNode->GetRootProperty().ConnectSourceObject(warp);
        }
        break;
    }
    case 1: {
        KrzVideo* clip = KrzVideo::Create(scene, "Clip");
        clip->SetFileName(image.c_str());
        KrzFileTexture* texture = KrzFileTexture::Create(scene, "Tex");
        texture->SetFileName(image.c_str());
        texture->SetMediaName("Clip");
        break;
    }
    case 2: {
        KrzThumbnail* thumbnail = KrzThumbnail::Create(manager, "thumb");
        thumbnail->SetDataFormat(0);
        thumbnail->CustomWidth.SetInt(4);
        thumbnail->CustomHeight.SetInt(2);
        thumbnail->SetSize(-1);
        const std::uint8_t pixels[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
        thumbnail->SetThumbnailImage(pixels);
        scene->GetDocumentInfo()->SetSceneThumbnail(thumbnail);
        break;
    }
    case 3: {
        KrzBindingTable* table = KrzBindingTable::Create(scene, "Table");
        KrzBindingRecord& entry = table->AddEntry();
        entry.SetSource("DiffuseColor");
        entry.SetDestination("diffuse");
        table->DescAbsoluteURL.SetString(KrzString((description + "|" + image).c_str()));
        KrzBindingOperator* op = KrzBindingOperator::Create(scene, "Op");
        op->AddEntry().SetSource("a");
        break;
    }
    default: {
        auto* container = static_cast<KrzContainer*>(manager->CreateObject(KrzContainer::ClassId, "Box"));
        if (container != nullptr) {
            scene->GetRootProperty().ConnectSourceObject(container);
            container->TemplateName.SetString(KrzString("lib.phong"));
            container->TemplatePath.SetString(KrzString(mainTemplate.c_str()));
            container->GetContainerTemplate()->AddExtendTemplate(description.c_str());
        }
        break;
    }
    }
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
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    exporter->SetIOSettings(settings);
    const std::string work = std::string(folder) + "/v6-records-ii.tmp";
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);
    bool ok = true;
    int index = 0;
    const std::string temporary = work + "/seed.krz";
    for (int part = 0; part < kSeedParts; ++part) {
        KrzScene* scene = SeedScene(manager, work, part);
        for (std::int32_t kind : {0, 1}) {
            KrzStatus status;
            KrzFormatWriterV6 writer(manager, exporter, 0, &status);
            writer.SetFileKind(kind);
            const bool written = writer.CreateFile(temporary.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
            const std::string bytes = std::string(1, static_cast<char>(kind)) + ReadWhole(temporary);
            const std::string name = "records-ii-" + std::to_string(index++);
            if (bytes.size() > kLargestSeed) {
                std::fprintf(stderr, "seed %s has %zu bytes, more than the %zu of -max_len\n", name.c_str(), bytes.size(), kLargestSeed);
                ok = false;
            }
            ok = written && krzfuzz::WriteSeed(folder, name, bytes.data(), bytes.size()) && ok;
        }
        scene->Destroy(true);
    }
    manager->Destroy();
    std::filesystem::remove_all(work, ignored);
    return ok;
}

std::string RunFolder()
{
    static const std::string folder =
        (std::filesystem::temp_directory_path() / ("krz_v6_records_ii_fuzz_" + std::to_string(::getpid()))).string();
    return folder;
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
    const std::string extractFolder = RunFolder();
    std::error_code ignored;
    // Made once and removed when the run ends.
    static const bool made = [&extractFolder] {
        std::error_code error;
        std::filesystem::create_directories(extractFolder, error);
        std::atexit([] {
            std::error_code left;
            std::filesystem::remove_all(RunFolder(), left);
        });
        return true;
    }();
    (void)made;
    // One manager, its settings, the importer and one scene serve the whole run (making them costs
    // far more than reading a small input).
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzImporter* importer = krzfuzz::KeptImporter(session);
    KrzManager* manager = session.Manager();
    KrzIOSettings* settings = session.StandardSettings();
    if (settings != nullptr && importer != nullptr) {
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", (data[0] & 1) != 0);
        settings->SetStringProp("Import|IncludeGrp|EmbedTexture|ExtractFolder", KrzString(extractFolder.c_str()));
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
                    file.SetEmbeddedMediaFolder(extractFolder.c_str());
                    reader.ReadOptions(&file, true);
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
    // What the read extracted goes; the folder stays for the next input.
    if (!std::filesystem::is_empty(extractFolder, ignored)) {
        std::filesystem::remove_all(extractFolder, ignored);
        std::filesystem::create_directories(extractFolder, ignored);
    }
    return 0;
}
