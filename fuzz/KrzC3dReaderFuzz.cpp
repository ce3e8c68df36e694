// Reads arbitrary bytes as a C3D file through the options step and the read and through a plain
// read, then writes what was read in the real format and reads that back. Fails when a read that
// succeeded leaves a marker with curves of different lengths, or when our own file does not read
// back with the same markers.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there (a made file and the sample files
// of KRZ_SAMPLES_DIR, or of the shared samples beside the tree) and exits.
#include "KrzFuzzFiles.h"
#include "KrzFuzzSeeds.h"

#include "formats/motion/KrzC3dFormat.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace krzsdk;

namespace {

std::filesystem::path SamplesFolder()
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder != nullptr && *folder)
        return std::filesystem::path(folder) / "Mocap" / "C3D";
    // From the target's own place in the build tree up to the folder that holds the samples.
    std::error_code error;
    std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (int up = 0; up < 6 && !at.empty(); ++up, at = at.parent_path()) {
        const std::filesystem::path samples = at / "shared" / "samples" / "Mocap" / "C3D";
        if (std::filesystem::is_directory(samples, error)) return samples;
        if (at == at.parent_path()) break;
    }
    return {};
}

std::string Word(std::uint16_t value)
{
    return std::string{char(value & 0xFF), char(value >> 8)};
}

std::string Real(float value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    return std::string(bytes, 4);
}

// Two integer points over two frames with labels, units, screen axes and a time code.
std::string MadeFile()
{
    std::string header = std::string{2, 0x50} + Word(2) + Word(2) + Word(1) + Word(2) + Word(0) + Real(0.5f) + Word(3) +
                         Word(1) + Real(60.0f);
    header.resize(512, '\0');
    const auto parameter = [](const std::string& name, int type, const std::string& dimensions, const std::string& data) {
        const std::string value = std::string{char(type), char(dimensions.size())} + dimensions + data + '\0';
        return std::string{char(name.size()), 1} + name + Word(std::uint16_t(value.size() + 2)) + value;
    };
    std::string section = std::string{1, 0x50, 1, 84} + std::string{5, -1} + "POINT" + Word(3) + '\0' +
                          parameter("UNITS", -1, "\x02", "mm") + parameter("X_SCREEN", -1, "\x02", "-Y") +
                          parameter("LABELS", -1, std::string{4, 2}, "A:B C   ") +
                          parameter("TIMECODES", 2, "\x04", Word(0) + Word(0) + Word(1) + Word(2)) + std::string(2, '\0');
    section.resize(512, '\0');
    std::string data;
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 2; ++k)
            data += Word(std::uint16_t(10 * f + k)) + Word(2) + Word(3) + std::string{0, char(k == 1 ? 0x80 : 0x01)} + Word(7) + Word(8);
    return header + section + data;
}

int CheckMarkers(KrzScene* scene, const char* take)
{
    KrzNode* root = scene->GetRootNode();
    KrzAnimStack* stack = scene->FindAnimStack(take);
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    int markers = 0;
    for (int r = 0; r < root->GetChildCount(); ++r) {
        KrzNode* reference = root->GetChild(r);
        for (int i = 0; i < reference->GetChildCount(); ++i) {
            KrzNode* marker = reference->GetChild(i);
            ++markers;
            if (layer == nullptr) continue;
            const KrzAnimCurve* x = marker->LclTranslation.GetCurve(layer, "X");
            const KrzAnimCurve* z = marker->LclTranslation.GetCurve(layer, "Z");
            if ((x == nullptr) != (z == nullptr)) std::abort();
            if (x != nullptr && x->KeyGetCount() != z->KeyGetCount()) std::abort();
        }
    }
    return markers;
}

bool ReadInto(KrzManager* manager, KrzIOSettings* settings, KrzScene* scene, const std::string& path, bool options)
{
    KrzStatus status;
    KrzC3dReader reader(manager, 0, &status);
    reader.SetSettingsTree(settings);
    if (!reader.OpenFile(path.c_str())) return false;
    if (options && !reader.GetOptions(true)) return false;
    return reader.ReadDocument(scene);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return 0;
    const std::string made = MadeFile();
    bool ok = krzfuzz::WriteSeed(folder, "made.c3d", made.data(), made.size());
    const std::filesystem::path samples = SamplesFolder();
    std::error_code error;
    if (!samples.empty() && std::filesystem::is_directory(samples, error)) {
        for (const auto& item : std::filesystem::directory_iterator(samples)) {
            if (!item.is_regular_file() || item.path().extension() != ".c3d") continue;
            std::ifstream in(item.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ok = krzfuzz::WriteSeed(folder, item.path().filename().string(), bytes.data(), bytes.size()) && ok;
        }
    }
    std::exit(ok ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = krzfuzz::PrivateFolder("krz_c3d_fuzz");
    const std::string path = folder + "/take.c3d";
    const std::string written = folder + "/back.c3d";
    if (!krzfuzz::SaveBytes(path, data, size)) return 0;
    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return 0;
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    if (settings != nullptr && scene != nullptr) {
        manager->FillIOSettings(settings, true);
        manager->FillIOSettings(settings, false);
        // A plain read first: the options step below sets what it reads.
        if (ReadInto(manager, settings, scene, path, false)) CheckMarkers(scene, "take");
        KrzScene* read = KrzScene::Create(manager, "read");
        if (read != nullptr && ReadInto(manager, settings, read, path, true)) {
            const int markers = CheckMarkers(read, "take");
            KrzNode* root = read->GetRootNode();
            for (int r = 0; r < root->GetChildCount(); ++r)
                for (int i = 0; i < root->GetChild(r)->GetChildCount(); ++i) root->GetChild(r)->GetChild(i)->SetMarked(true);
            settings->SetTimeProp(KrzMotionOptions::ExportStart, KrzTimeValue(0));
            settings->SetIntProp(KrzMotionOptions::ExportFrameCount, 3);
            settings->SetDoubleProp(KrzMotionOptions::ExportFrameRate, 30.0);
            settings->SetBoolProp(KrzMotionOptions::ExportC3DRealFormat, true);
            KrzStatus status;
            bool wrote = false;
            {
                KrzC3dWriter writer(manager, 0, &status);
                writer.SetSettingsTree(settings);
                wrote = writer.CreateFile(written.c_str()) && writer.WriteDocument(read) && writer.CloseFile();
            }
            KrzScene* back = KrzScene::Create(manager, "back");
            if (wrote && markers > 0 && back != nullptr) {
                if (!ReadInto(manager, settings, back, written, true)) std::abort();
                if (CheckMarkers(back, "back") != markers) std::abort();
            }
        }
    }
    manager->Destroy();
    return 0;
}
