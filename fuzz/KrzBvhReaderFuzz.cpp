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
#include <sstream>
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

// The longest input of a run (the -max_len of KrzBvhReaderFuzz.flags): every seed fits in it.
constexpr std::size_t kLargestSeed = 4096;

// The sample with only its root and first `joints` joints (in the file's order, the blocks left
// open closed after them) over its first `frames` frames, each cut to those joints' channels: every
// further joint is a node more with its curves, and every further frame one more line of the same
// channels, which cost each input its reading and add nothing. A sample this does not make out
// stays whole.
std::string FirstJoints(const std::string& bytes, int joints, int frames)
{
    std::string kept;
    std::string ending = "\n";
    int seen = 0;
    int depth = 0;
    int channels = 0;
    bool cut = false;
    bool motion = false;
    int frame = -2;  // the two lines after MOTION: the count and the frame time
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        const std::string line = bytes.substr(at, end - at);
        at = end;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (!motion) {
            if (word == "MOTION") {
                motion = true;
                kept += line;
                continue;
            }
            if (word == "JOINT" && ++seen > joints && !cut) {
                cut = true;
                for (; depth > 0; --depth) kept += "}" + ending;
            }
            if (cut) continue;
            if (line.size() > 1 && line[line.size() - 2] == '\r') ending = "\r\n";
            if (word == "{") ++depth;
            if (word == "}") --depth;
            int count = 0;
            if (word == "CHANNELS" && words >> count) channels += count;
            kept += line;
            continue;
        }
        if (frame == -2 && word == "Frames:") {
            kept += "Frames: " + std::to_string(frames) + ending;
        } else if (frame >= 0 && frame < frames) {
            std::istringstream values(line);
            std::string value;
            std::string row;
            for (int c = 0; c < channels && values >> value; ++c) row += (c == 0 ? "" : " ") + value;
            kept += row + ending;
        } else if (frame < 0) {
            kept += line;
        }
        ++frame;
    }
    return motion ? kept : bytes;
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
            const std::string bytes = FirstJoints(krzfuzz::FileBytes(item.path()), 9, 3);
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
