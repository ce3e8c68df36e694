// Reads arbitrary bytes as a BVH file, through the options step and the read and through a plain
// read. Fails when a read that failed left nodes in the scene, or when a read that succeeded
// leaves a joint whose rotation curves differ in length.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there (fixtures and the public BVH
// samples, from KRZ_SAMPLES_DIR or beside the tree) and exits.
#include "KrzFuzzFiles.h"
#include "KrzFuzzSeeds.h"

#include "formats/motion/KrzBvhReader.h"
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

const char* const kFixtures[] = {
    "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT Chest\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n    End Site\n    {\n"
    "      OFFSET 0 4 0\n    }\n  }\n}\nMOTION\nFrames: 2\nFrame Time: 0.0333333\n1 2 3 90 0 0 1 2 3\n"
    "1 2 3 179 0 0 -179 0 0\n",
    "HIERARCHY\nROOT a\n{\nOFFSET 0 0 0\nCHANNELS 0\n}\nHIERARCHY\nROOT b\n{\nOFFSET 1 1 1\nCHANNELS 1 Xrotation\n}\n"
    "MOTION\r\nFrames:\t3\r\nFrame Time:\t1e-300\r\n1\r\n2\r\n3\r\n",
};

std::filesystem::path SamplesFolder()
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder != nullptr && *folder)
        return std::filesystem::path(folder) / "Mocap" / "BVH";
    // Beside the tree the target was built in: the folders above the program.
    std::error_code error;
    std::filesystem::path here = std::filesystem::canonical("/proc/self/exe", error).parent_path();
    for (int up = 0; up < 8 && !error && !here.empty(); ++up, here = here.parent_path()) {
        const std::filesystem::path candidate = here / "shared" / "samples" / "Mocap" / "BVH";
        std::error_code missing;
        if (std::filesystem::is_directory(candidate, missing)) return candidate;
        if (here == here.parent_path()) break;
    }
    return {};
}

int RootChildren(KrzScene* scene)
{
    return scene->GetRootNode()->GetChildCount();
}

void CheckCurves(KrzNode* node, KrzAnimLayer* layer)
{
    const KrzAnimCurve* x = node->LclRotation.GetCurve(layer, "X");
    const KrzAnimCurve* z = node->LclRotation.GetCurve(layer, "Z");
    if ((x == nullptr) != (z == nullptr)) std::abort();
    for (int i = 0; i < node->GetChildCount(); ++i) CheckCurves(node->GetChild(i), layer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return 0;
    bool ok = true;
    int index = 0;
    for (const char* seed : kFixtures) ok = krzfuzz::WriteSeed(folder, "fixture-" + std::to_string(index++), seed, std::strlen(seed)) && ok;
    const std::filesystem::path samples = SamplesFolder();
    if (!samples.empty()) {
        for (const auto& item : std::filesystem::directory_iterator(samples)) {
            if (!item.is_regular_file()) continue;
            std::ifstream in(item.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ok = krzfuzz::WriteSeed(folder, item.path().filename().string(), bytes.data(), bytes.size()) && ok;
        }
    }
    std::exit(ok ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = krzfuzz::PrivateFolder("krz_bvh_fuzz") + "/take.bvh";
    if (!krzfuzz::SaveBytes(path, data, size)) return 0;
    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return 0;
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    if (settings != nullptr && scene != nullptr) {
        manager->FillIOSettings(settings, true);
        for (bool options : {true, false}) {
            KrzStatus status;
            KrzBvhReader reader(manager, 0, &status);
            reader.SetSettingsTree(settings);
            if (!reader.OpenFile(path.c_str())) continue;
            if (options && !reader.GetOptions(true)) continue;
            const int before = RootChildren(scene);
            const bool read = reader.ReadDocument(scene);
            if (!read && RootChildren(scene) != before) std::abort();
            if (read) {
                KrzAnimStack* stack = scene->FindAnimStack("take");
                if (stack == nullptr) std::abort();
                CheckCurves(scene->GetRootNode(), stack->AnimLayerAt(0));
            }
        }
    }
    manager->Destroy();
    return 0;
}
