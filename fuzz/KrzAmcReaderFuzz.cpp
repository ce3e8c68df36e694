// Reads a fixed ASF skeleton (once for the run), then arbitrary bytes as its AMC motion, through
// a plain read and after the options step (which releases the skeleton, so that read must fail
// with a status). A read either succeeds or leaves a status and no curve behind.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzAcclaimFuzzSeeds.h"
#include "KrzFuzzFiles.h"
#include "KrzFuzzReaderSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/motion/KrzAmcFormat.h"
#include "formats/motion/KrzAsfFormat.h"
#include "formats/motion/KrzAsfScene.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

namespace {

// The skeleton every input's motion goes with, read once for the run (reading it and making its
// nodes took half of each input): its nodes stay in the scene through the run, kept by the
// session with the values the read gave them, and each input gets a copy of the model the read
// left, as an ASF read leaves one in the import settings (a motion read changes the model it uses).
struct Skeleton {
    KrzAsfScene* model = nullptr;
    struct Values {
        KrzNode* node;
        KrzVectorTemplate3<double> translation;
        KrzVectorTemplate3<double> rotation;
    };
    std::vector<Values> nodes;
};

// Reads the skeleton into the scene, its model left in the import settings. With `keep` the read
// serves the rest of the run: the skeleton kept, null without. Once kept, the kept one.
const Skeleton* ReadSkeleton(krzfuzz::Session& session, KrzIOSettings* settings, const std::string& folder, bool keep)
{
    static Skeleton skeleton;
    if (skeleton.model != nullptr) return &skeleton;
    // The sample skeleton's kept bones when it is at hand (the sample motion's seeds move those),
    // else the small one.
    static const std::string text = [] {
        const std::string sample = krzfuzz::AcclaimSample("walk.asf");
        return sample.empty() ? std::string(krzfuzz::kAcclaimSeedAsf) : krzfuzz::AsfKeptBones(sample);
    }();
    const std::string asf = folder + "/skeleton.asf";
    if (!krzfuzz::SaveBytes(asf, reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) std::abort();
    KrzManager* manager = session.Manager();
    KrzScene* scene = session.Scene();
    KrzNode* root = scene->GetRootNode();
    const int before = root->GetChildCount();
    KrzStatus status;
    {
        KrzAsfReader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        if (!reader.OpenFile(asf.c_str()) || !reader.ReadDocument(scene)) std::abort();
    }
    if (!keep) return nullptr;
    const KrzAsfScene* read = settings->GetImportInfo().GetAsfScene();
    skeleton.model = read != nullptr ? read->Copy() : nullptr;
    if (skeleton.model == nullptr) std::abort();
    for (int i = 0; i < manager->GetObjectCount(); ++i) session.Keep(manager->GetObject(i));
    for (int i = 0; i < manager->GetDocumentCount(); ++i) session.Keep(manager->GetDocument(i));
    std::vector<KrzNode*> pending;
    for (int i = before; i < root->GetChildCount(); ++i) pending.push_back(root->GetChild(i));
    while (!pending.empty()) {
        KrzNode* node = pending.back();
        pending.pop_back();
        skeleton.nodes.push_back({node, node->LclTranslation.GetVector(), node->LclRotation.GetVector()});
        for (int c = 0; c < node->GetChildCount(); ++c) pending.push_back(node->GetChild(c));
    }
    return &skeleton;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = krzfuzz::PrivateFolder("krz_amc_fuzz");
    const std::string path = folder + "/take.amc";
    if (!krzfuzz::SaveBytes(path, data, size)) return 0;
    // One manager and scene serve the whole run; the settings start afresh for each input.
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    KrzScene* scene = session.Scene();
    KrzIOSettings* settings = krzfuzz::InputSettings(session);
    if (settings != nullptr && scene != nullptr) {
        // libFuzzer's first call, its empty input, counts no coverage: the skeleton that serves
        // the run is the first input with bytes' read, so that what reading it covers counts.
        if (const Skeleton* skeleton = ReadSkeleton(session, settings, folder, size > 0)) {
            // The nodes as the skeleton's read left them (a motion read sets their static
            // values), and a model of their own.
            for (const Skeleton::Values& values : skeleton->nodes) {
                values.node->LclTranslation.SetVector(values.translation);
                values.node->LclRotation.SetVector(values.rotation);
            }
            if (!settings->GetImportInfo().SetAsfScene(skeleton->model->Copy(), true) ||
                settings->GetImportInfo().GetAsfScene() == nullptr)
                std::abort();
        }
        KrzStatus status;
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
