// Reads arbitrary bytes as an AOA, an MCD and a TRC file, through the options step and the read
// and through a plain read, then writes what was read as TRC and reads that back. Fails when a
// read that succeeded leaves a marker with curves of different lengths, or when our own file does
// not read back with the same markers.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes seeds there and exits.
#include "KrzFuzzFiles.h"
#include "KrzFuzzReaderSeeds.h"
#include "KrzFuzzSession.h"

#include "formats/motion/KrzAoaMcdFormat.h"
#include "formats/motion/KrzMotionFormat.h"
#include "formats/motion/KrzTrcFormat.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>


using namespace krzsdk;

namespace {

// The markers under the scene's reference node; aborts when a marker's curves disagree.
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

template <typename Reader, typename... Extra>
bool ReadInto(KrzManager* manager, KrzIOSettings* settings, KrzScene* scene, const std::string& path, bool options,
              Extra... extra)
{
    KrzStatus status;
    Reader reader(manager, 0, &status, extra...);
    reader.SetSettingsTree(settings);
    if (!reader.OpenFile(path.c_str())) return false;
    if (options && !reader.GetOptions(true)) return false;
    return reader.ReadDocument(scene);
}

} // namespace

// The longest input of a run (the -max_len of KrzMarkerReaderFuzz.flags): every seed fits in it.
constexpr std::size_t kLargestSeed = 4096;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return 0;
    const char* const seeds[] = {
        "frames = 2 markers = 2 Hz = 60\n1 2 3\n0 0 0\n4 5 6\n7 8 9\n",
        ("PathFileType\t4\t(X/Y/Z)\tx.trc\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\t"
         "OrigDataStartFrame\tOrigNumFrames\n100\t100\t2\t2\tm\t100\t1\t2\nFrame#\tTime\tm1\t\t\tUnnamed\t\t\n"
         "\t\tX1\tY1\tZ1\tX2\tY2\tZ2\n1\t0.01\t\t\t\t-0.152\t0.245\tNaN\n2\t0.02\t1\t2\t3\t4\t5\t6\t7\t8\t9\t\t\n"),
        ("PathFileType\t3\t(X/Y/Z)\tx.trc\nDataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\n60\t60\t1\t1\tMM\n"
         "Frame#\tTime\ta b\n\t\tX1\tY1\tZ1\n1\t0\t1e3\t-2E-1\tinf \n"),
    };
    bool ok = true;
    int index = 0;
    for (const char* seed : seeds)
        ok = krzfuzz::WriteSeedWithin(folder, "seed-" + std::to_string(index++), seed, kLargestSeed) && ok;
    std::exit(ok ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = krzfuzz::PrivateFolder("krz_marker_fuzz");
    const std::string aoa = folder + "/take.aoa";
    const std::string trc = folder + "/take.trc";
    const std::string written = folder + "/back.trc";
    if (!krzfuzz::SaveBytes(aoa, data, size) || !krzfuzz::SaveBytes(trc, data, size)) return 0;
    // One manager and scene serve the whole run; the settings start afresh for each input. The
    // TRC reads go into the scene emptied again (making a scene per read cost much of a run).
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzManager* manager = session.Manager();
    KrzScene* scene = session.Scene();
    KrzIOSettings* settings = krzfuzz::InputSettings(session);
    if (settings != nullptr && scene != nullptr) {
        for (bool options : {true, false}) {
            ReadInto<KrzAoaMcdReader>(manager, settings, scene, aoa, options, false);
            CheckMarkers(scene, "take");
        }
        ReadInto<KrzAoaMcdReader>(manager, settings, scene, aoa, true, true);
        session.EndInput();
        KrzScene* trcScene = scene;
        if (ReadInto<KrzTrcReader>(manager, settings, trcScene, trc, true)) {
            const int markers = CheckMarkers(trcScene, "take");
            // Our own file of what was read reads back with the same markers.
            KrzNode* root = trcScene->GetRootNode();
            for (int r = 0; r < root->GetChildCount(); ++r)
                for (int i = 0; i < root->GetChild(r)->GetChildCount(); ++i) root->GetChild(r)->GetChild(i)->SetMarked(true);
            settings->SetIntProp(KrzMotionOptions::ExportFrameCount, 3);
            KrzStatus status;
            bool wrote = false;
            {
                KrzTrcWriter writer(manager, 0, &status);
                writer.SetSettingsTree(settings);
                wrote = writer.CreateFile(written.c_str()) && writer.WriteDocument(trcScene) && writer.CloseFile();
            }
            session.EndInput();
            KrzScene* back = scene;
            if (wrote && markers > 0) {
                if (!ReadInto<KrzTrcReader>(manager, settings, back, written, true)) std::abort();
                if (CheckMarkers(back, "back") != markers) std::abort();
            }
        }
    }
    session.EndInput();
    return 0;
}
