// Reads arbitrary bytes as an HTR file, through the options step and the read and through a plain
// read. Fails when a read that failed left nodes in the scene, or when a read that succeeded
// leaves a segment with some but not all rotation curves.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there (fixtures and the public HTR
// samples, from KRZ_SAMPLES_DIR or beside the tree) and exits.
#include "KrzFuzzFiles.h"
#include "KrzFuzzReaderSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/motion/KrzHtrReader.h"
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
    "[Header]\nFileType htr\nDataType HTRS\nFileVersion 1\nNumSegments 2 NumFrames 2\nDataFrameRate 60\n"
    "EulerRotationOrder ZYX\nCalibrationUnits mm\nRotationUnits Degrees\nGlobalAxisofGravity Y\nBoneLengthAxis Y\n"
    "ScaleFactor 1.0\n[SegmentNames&Hierarchy]\nHips\tGLOBAL\nSpine\tHips\n[BasePosition]\n"
    "Hips\t0\t0\t0\t0\t0\t0\t100\nSpine\t0\t100\t0\t0\t90\t0\t50\n[Spine]\n1\t0\t0\t0\t5\t0\t0\t1.0\n"
    "2\t0\t0\t0\t6\t0\t0\t1.0\n[Hips]\n1\t1\t2\t3\t0\t0\t0\t1.0\n2\t1\t2\t3\t0\t0\t90\t1.0\n[EndOfFile]\n",
    "# comment\r\n[Header]\r\nFileType htr DataType HTRS\r\nNumSegments 1\r\nNumFrames 1\r\nDataFrameRate 0\r\n"
    "EulerRotationOrder XYZ\r\nCalibrationUnits in\r\nRotationUnits Radians\r\nBoneLengthAxis Z\r\nScaleFactor 2\r\n"
    "[SegmentNames&Hierarchy]\r\nRoot GLOBAL\r\n[BasePosition]\r\nRoot 1 2 3 0.1 0.2 0.3 4\r\n[Root]\r\n"
    "1 1 2 3 1.5707963 0 0 1\r\n[EndOfFile]\r\n",
};

// The longest input of a run (the -max_len of KrzHtrReaderFuzz.flags): every seed fits in it.
constexpr std::size_t kLargestSeed = 4096;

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
    const std::filesystem::path samples = krzfuzz::SampleFolder("Mocap/HTR");
    if (!samples.empty()) {
        for (const auto& item : std::filesystem::directory_iterator(samples)) {
            if (!item.is_regular_file()) continue;
            const std::string bytes = krzfuzz::FileBytes(item.path());
            ok = krzfuzz::WriteSeedWithin(folder, item.path().filename().string(), bytes, kLargestSeed) && ok;
        }
    }
    std::exit(ok ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = krzfuzz::PrivateFolder("krz_htr_fuzz") + "/take.htr";
    if (!krzfuzz::SaveBytes(path, data, size)) return 0;
    // One manager and scene serve the whole run; the settings are the input's own.
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    KrzScene* scene = session.Scene();
    KrzIOSettings* settings = krzfuzz::InputSettings(session);
    if (settings != nullptr && scene != nullptr) {
        for (bool options : {true, false}) {
            KrzStatus status;
            KrzHtrReader reader(manager, 0, &status);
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
