// Reads a fixed ASF skeleton, then arbitrary bytes as its AMC motion, through a plain read and
// after the options step (which releases the skeleton, so that read must fail with a status). A
// read either succeeds or leaves a status and no curve behind.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzAcclaimFuzzSeeds.h"
#include "KrzFuzzFiles.h"
#include "KrzFuzzReaderSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/motion/KrzAmcFormat.h"
#include "formats/motion/KrzAsfFormat.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace krzsdk;

// The longest input of a run (the -max_len of KrzAmcReaderFuzz.flags): every seed fits in it.
constexpr std::size_t kLargestSeed = 4096;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return 0;
    bool ok = krzfuzz::WriteSeedWithin(folder, "seed-0", krzfuzz::kAcclaimSeedAmc, kLargestSeed);
    // The sample's first frames, and frames from its middle (a take that starts later).
    const std::string amc = krzfuzz::AcclaimSample("walk_01.amc");
    if (!amc.empty()) {
        ok = krzfuzz::WriteSeedWithin(folder, "walk_01-first", krzfuzz::AmcFrames(amc, 0, 3), kLargestSeed) && ok;
        ok = krzfuzz::WriteSeedWithin(folder, "walk_01-middle", krzfuzz::AmcFrames(amc, 200, 2), kLargestSeed) && ok;
    }
    std::exit(ok ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = krzfuzz::PrivateFolder("krz_amc_fuzz");
    const std::string asf = folder + "/skeleton.asf";
    const std::string path = folder + "/take.amc";
    // The sample skeleton's kept bones when it is at hand (the sample motion's seeds move those),
    // else the small one.
    static const std::string skeleton = [] {
        const std::string sample = krzfuzz::AcclaimSample("walk.asf");
        return sample.empty() ? std::string(krzfuzz::kAcclaimSeedAsf) : krzfuzz::AsfKeptBones(sample);
    }();
    if (!krzfuzz::SaveBytes(asf, reinterpret_cast<const std::uint8_t*>(skeleton.data()), skeleton.size()) ||
        !krzfuzz::SaveBytes(path, data, size))
        return 0;
    // One manager and scene serve the whole run; the settings start afresh for each input.
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    KrzScene* scene = session.Scene();
    KrzIOSettings* settings = krzfuzz::InputSettings(session);
    if (settings != nullptr && scene != nullptr) {
        KrzStatus status;
        {
            KrzAsfReader reader(manager, 0, &status);
            reader.SetSettingsTree(settings);
            if (!reader.OpenFile(asf.c_str()) || !reader.ReadDocument(scene)) std::abort();
        }
        for (bool options : {false, true}) {
            const int curves = scene->GetSrcObjectCount(KrzAnimCurve::ClassId);
            status.Clear();
            KrzAmcReader reader(manager, 0, &status);
            reader.SetSettingsTree(settings);
            if (!reader.OpenFile(path.c_str())) continue;
            const bool scanned = !options || reader.GetOptions(true);
            const bool read = scanned && reader.ReadDocument(scene);
            if (read) continue;
            if (status.code == KrzStatusCode::Success) std::abort();
            if (scene->GetSrcObjectCount(KrzAnimCurve::ClassId) != curves) std::abort();
        }
    }
    session.EndInput();
    return 0;
}
