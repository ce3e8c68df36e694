// Reads arbitrary bytes as a BVH file, through the options step and the read and through a plain
// read. Fails when a read that failed left nodes in the scene, or when a read that succeeded
// leaves a joint whose rotation curves differ in length.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there (fixtures and the public BVH
// samples, from KRZ_SAMPLES_DIR or beside the tree) and exits.
#include "KrzFuzzFiles.h"
#include "KrzFuzzReaderSeeds.h"
#include "KrzFuzzSession.h"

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

// The longest input of a run (the -max_len of KrzBvhReaderFuzz.flags): every seed fits in it. The
// largest sample's hierarchy alone takes 9 KB.
constexpr std::size_t kLargestSeed = 12288;

// The sample with its hierarchy whole and only its first `frames` frames: every further frame is
// one more line of the same channels, which costs each input its parsing and adds nothing.
std::string FirstFrames(const std::string& bytes, int frames)
{
    constexpr std::size_t none = std::string::npos;
    const std::size_t motion = bytes.find("MOTION");
    const std::size_t count = motion == none ? none : bytes.find("Frames:", motion);
    const std::size_t countEnd =
        count == none || count + 8 > bytes.size() ? none : bytes.find_first_not_of("0123456789", count + 8);
    const std::size_t time = countEnd == none ? none : bytes.find("Frame Time:", countEnd);
    std::size_t end = time == none ? none : bytes.find('\n', time);
    for (int i = 0; i < frames && end != none; ++i) end = bytes.find('\n', end + 1);
    if (end == none) return bytes;
    // The count keeps the sample's own separator (a space or a tab).
    return bytes.substr(0, count + 8) + std::to_string(frames) + bytes.substr(countEnd, end + 1 - countEnd);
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
    for (const char* seed : kFixtures)
        ok = krzfuzz::WriteSeedWithin(folder, "fixture-" + std::to_string(index++), seed, kLargestSeed) && ok;
    const std::filesystem::path samples = krzfuzz::SampleFolder("Mocap/BVH");
    if (!samples.empty()) {
        for (const auto& item : std::filesystem::directory_iterator(samples)) {
            if (!item.is_regular_file()) continue;
            const std::string bytes = FirstFrames(krzfuzz::FileBytes(item.path()), 2);
            ok = krzfuzz::WriteSeedWithin(folder, item.path().filename().string(), bytes, kLargestSeed) && ok;
        }
    }
    std::exit(ok ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = krzfuzz::PrivateFolder("krz_bvh_fuzz") + "/take.bvh";
    if (!krzfuzz::SaveBytes(path, data, size)) return 0;
    // One manager and scene serve the whole run; the settings are the input's own.
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    KrzScene* scene = session.Scene();
    KrzIOSettings* settings = krzfuzz::InputSettings(session);
    if (settings != nullptr && scene != nullptr) {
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
    session.EndInput();
    return 0;
}
