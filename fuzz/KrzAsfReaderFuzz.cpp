// Reads arbitrary bytes as an ASF file, through the options step and through a plain read. A read
// either succeeds or leaves a status; a skeleton read is written back as ASF and AMC, and our own
// ASF must read back with the same bone count.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzAcclaimFuzzSeeds.h"
#include "KrzFuzzFiles.h"
#include "KrzFuzzReaderSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/motion/KrzAmcFormat.h"
#include "formats/motion/KrzAsfFormat.h"
#include "formats/motion/KrzAsfScene.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace krzsdk;

namespace {

bool ReadAsf(KrzManager* manager, KrzIOSettings* settings, KrzScene* scene, const std::string& path, bool options)
{
    KrzStatus status;
    KrzAsfReader reader(manager, 0, &status);
    reader.SetSettingsTree(settings);
    bool read = reader.OpenFile(path.c_str()) && (!options || reader.GetOptions(true)) && reader.ReadDocument(scene);
    // Every failure carries a status.
    if (!read && status.code == KrzStatusCode::Success) std::abort();
    return read;
}

int CountBones(const KrzAsfBone* bone)
{
    int count = 1;
    for (const KrzAsfBone* child : bone->children) count += CountBones(child);
    return count;
}

} // namespace

// The longest input of a run (the -max_len of KrzAsfReaderFuzz.flags): every seed fits in it.
constexpr std::size_t kLargestSeed = 8192;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return 0;
    bool ok = krzfuzz::WriteSeedWithin(folder, "seed-0", krzfuzz::kAcclaimSeedAsf, kLargestSeed);
    const std::string asf = krzfuzz::AcclaimSample("walk.asf");
    if (!asf.empty()) ok = krzfuzz::WriteSeedWithin(folder, "walk.asf", krzfuzz::AsfKeptBones(asf), kLargestSeed) && ok;
    std::exit(ok ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = krzfuzz::PrivateFolder("krz_asf_fuzz");
    const std::string path = folder + "/take.asf";
    if (!krzfuzz::SaveBytes(path, data, size)) return 0;
    // One manager and scene serve the whole run; the settings start afresh for each input. Each
    // read after the first goes into the scene emptied again (making a scene per read cost a third
    // of a run).
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    KrzScene* scene = session.Scene();
    KrzIOSettings* settings = krzfuzz::InputSettings(session);
    if (settings != nullptr && scene != nullptr) {
        ReadAsf(manager, settings, scene, path, true);
        session.EndInput();
        KrzScene* plain = scene;
        if (ReadAsf(manager, settings, plain, path, false)) {
            const KrzAsfScene* model = settings->GetImportInfo().GetAsfScene();
            if (model == nullptr || model->root == nullptr) std::abort();
            KrzNode* root = plain->GetRootNode()->FindChild("root", true);
            if (root == nullptr) std::abort();
            root->SetMarked(true);
            const std::string asf = folder + "/back.asf";
            const std::string amc = folder + "/back.amc";
            settings->SetIntProp(KrzMotionOptions::ExportFrameCount, 2);
            KrzStatus status;
            bool wrote = false;
            {
                KrzAsfWriter writer(manager, 0, &status);
                writer.SetSettingsTree(settings);
                wrote = writer.CreateFile(asf.c_str()) && writer.WriteDocument(plain) && writer.CloseFile();
            }
            if (wrote) {
                KrzAmcWriter writer(manager, 0, &status);
                writer.SetSettingsTree(settings);
                if (writer.CreateFile(amc.c_str()) && writer.WriteDocument(plain)) writer.CloseFile();
                const int bones = CountBones(settings->GetExportInfo().GetAsfScene()->root);
                session.EndInput();
                KrzScene* back = scene;
                // Dummy bones have no channels: they stay only with dummy nodes on.
                settings->SetBoolProp(KrzAcclaimOptions::AsfImportDummyNodes, true);
                if (!ReadAsf(manager, settings, back, asf, false)) std::abort();
                if (CountBones(settings->GetImportInfo().GetAsfScene()->root) != bones) std::abort();
            } else if (status.code == KrzStatusCode::Success) {
                std::abort();
            }
        }
    }
    session.EndInput();
    return 0;
}
