// The AMC reader and writer on the sample skeleton (walk.asf of the public samples, Mocap/ASF).
//   Read: a made AMC of 10,000 frames within 3x of keying the same values straight into reserved
//   curves (parsed with std::from_chars) in the same run (of_keyed >= 0.33); once as an import
//   runs it (rotation filter and key reduction on), once with the filters off.
//   Write: exporting those frames within 1.5x of fprintf of the same evaluated values
//   (of_fprintf >= 0.67).
//   Scale (1,000 and 10,000 frames, ratio within 12): the AMC read.
// With KRZ_BENCH_SMOKE set the frame counts are a tenth.
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"
#include "KrzBenchScratch.h"
#include "formats/motion/KrzAmcFormat.h"
#include "formats/motion/KrzAsfFormat.h"
#include "formats/motion/KrzAsfScene.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/filters/KrzCurveFilter.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

namespace fs = std::filesystem;

bool Smoke()
{
    return std::getenv("KRZ_BENCH_SMOKE") != nullptr;
}

const fs::path& Scratch()
{
    static const krzbench::ScratchFolder folder("krz_acclaim_bench");
    return folder.Path();
}

// walk.asf of KRZ_SAMPLES_DIR, else beside the tree or beside the folder of worktrees (the tree
// found from the program's place in it: <tree>/<build>/<config>/bench/<program>).
std::string SampleSkeleton()
{
    std::error_code error;
    const fs::path tree = fs::read_symlink("/proc/self/exe", error).parent_path().parent_path().parent_path().parent_path();
    const char* samples = std::getenv("KRZ_SAMPLES_DIR");
    for (const fs::path& folder : {fs::path(samples != nullptr ? samples : "/nonexistent"), tree / "../shared/samples",
                                   tree / "../../shared/samples"}) {
        const fs::path path = folder / "Mocap" / "ASF" / "walk.asf";
        if (fs::exists(path)) return path.string();
    }
    std::fprintf(stderr, "walk.asf not found beside the tree\n");
    std::exit(1);
}

// The bones of the sample skeleton with their channel counts, in file order.
struct BoneLine {
    std::string name;
    int channels;
};

std::vector<BoneLine> SkeletonBones(KrzAsfScene* model)
{
    std::vector<BoneLine> bones;
    std::vector<KrzAsfBone*> pending{model->root};
    while (!pending.empty()) {
        KrzAsfBone* bone = pending.back();
        pending.pop_back();
        if (bone->dofCount > 0) bones.push_back({bone->name, bone->dofCount});
        for (int i = bone->GetChildCount() - 1; i >= 0; --i) pending.push_back(bone->ChildAt(i));
    }
    return bones;
}

// A manager with IO settings and a scene holding the imported sample skeleton.
struct Session {
    KrzManager* manager = KrzManager::Create();
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzStatus status;

    Session()
    {
        manager->FillIOSettings(settings, true);
        manager->FillIOSettings(settings, false);
        KrzAsfReader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        if (!reader.OpenFile(SampleSkeleton().c_str()) || !reader.ReadDocument(scene))
            std::fprintf(stderr, "ASF read failed: %s\n", status.Message());
    }
    ~Session() { manager->Destroy(); }
    KrzAsfScene* Model() const { return settings->GetImportInfo().GetAsfScene(); }
};

// A made AMC file of the sample skeleton: every channel moves a little each frame.
std::string MakeAmc(int frames)
{
    const std::string path = (Scratch() / ("made_" + std::to_string(frames) + ".amc")).string();
    if (fs::exists(path)) return path;
    Session session;
    const std::vector<BoneLine> bones = SkeletonBones(session.Model());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return path;
    std::fputs(":FULLY-SPECIFIED\n:DEGREES\n", file);
    for (int f = 1; f <= frames; ++f) {
        std::fprintf(file, "%d\n", f);
        for (std::size_t b = 0; b < bones.size(); ++b) {
            std::fputs(bones[b].name.c_str(), file);
            for (int c = 0; c < bones[b].channels; ++c)
                std::fprintf(file, " %.6g", std::sin(0.01 * f + 0.3 * double(b) + double(c)) * (10.0 + double(c)));
            std::fputs("\n", file);
        }
    }
    std::fclose(file);
    return path;
}

// The AMC read into the session's scene (plain import); the seconds of the read.
// With `filtered` false the rotation filter and key reduction are off for the read (the keys as
// the file has them, as the reference makes them).
double OurRead(const std::string& path, bool filtered = true)
{
    const int filter = KrzFilterSettings::GetRotationFilterKind();
    const bool reduce = KrzFilterSettings::GetConstantKeyReducerEnabled();
    if (!filtered) {
        KrzFilterSettings::SetRotationFilterKind(0);
        KrzFilterSettings::SetConstantKeyReducerEnabled(false);
    }
    Session session;
    KrzAmcReader reader(session.manager, 0, &session.status);
    reader.SetSettingsTree(session.settings);
    const double start = krzbench::ThreadSeconds();
    const bool read = reader.OpenFile(path.c_str()) && reader.ReadDocument(session.scene);
    const double seconds = krzbench::ThreadSeconds() - start;
    if (!read) std::fprintf(stderr, "AMC read failed: %s\n", session.status.Message());
    KrzFilterSettings::SetRotationFilterKind(filter);
    KrzFilterSettings::SetConstantKeyReducerEnabled(reduce);
    return seconds;
}

// The file read whole, its numbers parsed and keyed straight into reserved curves, one per
// channel of each bone line.
double KeyedStraight(const std::string& path, int frames)
{
    Session session;
    const std::vector<BoneLine> bones = SkeletonBones(session.Model());
    KrzAnimLayer* layer = KrzMotionTakeLayer(session.scene, "keyed");
    const double start = krzbench::ThreadSeconds();
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<KrzAnimCurve*> curves;
    for (const BoneLine& bone : bones) {
        for (int c = 0; c < bone.channels; ++c) {
            KrzAnimCurve* curve = KrzAnimCurve::Create(session.scene, bone.name.c_str());
            curve->ResizeKeyBuffer(frames);
            curve->KeyModifyBegin();
            curves.push_back(curve);
        }
    }
    std::vector<KrzMotionKeyRun> runs;
    runs.reserve(curves.size());
    for (KrzAnimCurve* curve : curves) runs.emplace_back(curve, false);
    const char* position = text.data();
    const char* end = position + text.size();
    const KrzTimeValue period(KrzTicksPerFrame(KrzGetGlobalTimeMode()));
    int frame = -1;
    std::size_t channel = 0;
    while (position < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(position, '\n', std::size_t(end - position)));
        if (lineEnd == nullptr) lineEnd = end;
        if (*position >= '0' && *position <= '9') {
            ++frame;
            channel = 0;
        } else if (*position != ':') {
            const char* cursor = static_cast<const char*>(std::memchr(position, ' ', std::size_t(lineEnd - position)));
            while (cursor != nullptr && cursor < lineEnd) {
                double value = 0.0;
                const std::from_chars_result read = std::from_chars(cursor + 1, lineEnd, value);
                if (read.ptr == cursor + 1) break;
                if (channel < runs.size()) runs[channel++].Add(KrzTimeValue(period.Get() * frame), value);
                cursor = read.ptr;
            }
        }
        position = lineEnd + 1;
    }
    for (KrzAnimCurve* curve : curves) curve->KeyModifyEnd();
    const double seconds = krzbench::ThreadSeconds() - start;
    if (layer == nullptr) std::fprintf(stderr, "no layer\n");
    return seconds;
}

void ReadBesideKeyed(benchmark::State& state, bool filtered)
{
    const int frames = Smoke() ? 1000 : 10000;
    const std::string path = MakeAmc(frames);
    double ours = 0.0;
    double keyed = 0.0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        const double read = OurRead(path, filtered);
        krzbench::StartFromTrimmedHeap();
        const double straight = KeyedStraight(path, frames);
        ours = ours == 0.0 ? read : std::min(ours, read);
        keyed = keyed == 0.0 ? straight : std::min(keyed, straight);
    }
    const double runs = static_cast<double>(state.iterations());
    krzbench::ReportBesideReference(state, ours * runs, keyed * runs, "keyed", 0.33);
}

// The read as an import runs it: unroll filter and constant-key reduction included.
void BM_ReadAmcBesideKeyedCurves(benchmark::State& state)
{
    ReadBesideKeyed(state, true);
}

// The read alone: filters off.
void BM_ReadAmcUnfilteredBesideKeyedCurves(benchmark::State& state)
{
    ReadBesideKeyed(state, false);
}

// Export of the read take as ASF then AMC; the seconds of the AMC write.
double OurWrite(Session& session, int frames)
{
    KrzNode* root = session.scene->GetRootNode()->FindChild("root", true);
    root->SetMarked(true);
    session.settings->SetIntProp(KrzMotionOptions::ExportFrameCount, frames);
    {
        KrzAsfWriter writer(session.manager, 0, &session.status);
        writer.SetSettingsTree(session.settings);
        const std::string asf = (Scratch() / "out.asf").string();
        if (!writer.CreateFile(asf.c_str()) || !writer.WriteDocument(session.scene) || !writer.CloseFile())
            std::fprintf(stderr, "ASF write failed: %s\n", session.status.Message());
    }
    KrzAmcWriter writer(session.manager, 0, &session.status);
    writer.SetSettingsTree(session.settings);
    const std::string amc = (Scratch() / "out.amc").string();
    const double start = krzbench::ThreadSeconds();
    const bool written = writer.CreateFile(amc.c_str()) && writer.WriteDocument(session.scene) && writer.CloseFile();
    const double seconds = krzbench::ThreadSeconds() - start;
    if (!written) std::fprintf(stderr, "AMC write failed: %s\n", session.status.Message());
    return seconds;
}

// The same frames: every bone's curve nodes evaluated at each frame and printed with fprintf.
double PlainPrint(Session& session, int frames)
{
    KrzAsfScene* model = session.settings->GetExportInfo().GetAsfScene();
    std::vector<KrzAsfBone*> bones;
    std::vector<KrzAsfBone*> pending{model->root};
    while (!pending.empty()) {
        KrzAsfBone* bone = pending.back();
        pending.pop_back();
        if (bone->dofCount > 0) bones.push_back(bone);
        for (int i = bone->GetChildCount() - 1; i >= 0; --i) pending.push_back(bone->ChildAt(i));
    }
    const KrzTimeValue period(KrzTicksPerFrame(KrzGetGlobalTimeMode()));
    const std::string path = (Scratch() / "plain.amc").string();
    const double start = krzbench::ThreadSeconds();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    for (int f = 1; f <= frames; ++f) {
        const KrzTimeValue time(period.Get() * (f - 1));
        std::fprintf(file, "%d\n", f);
        for (KrzAsfBone* bone : bones) {
            double values[2][3] = {{0, 0, 0}, {0, 0, 0}};
            if (bone->translationCurveNode) KrzAnimCurveNode::Evaluate(bone->translationCurveNode, values[0], 3, time);
            if (bone->rotationCurveNode) KrzAnimCurveNode::Evaluate(bone->rotationCurveNode, values[1], 3, time);
            std::fprintf(file, "%s ", bone->name);
            for (int c = 0; c < bone->dofCount; ++c) std::fprintf(file, " %.10g", values[c < 3 ? 0 : 1][c % 3]);
            std::fputs("\n", file);
        }
    }
    std::fclose(file);
    return krzbench::ThreadSeconds() - start;
}

void BM_WriteAmcBesideFprintf(benchmark::State& state)
{
    const int frames = Smoke() ? 1000 : 10000;
    const std::string path = MakeAmc(frames);
    double ours = 0.0;
    double plain = 0.0;
    for (auto _ : state) {
        Session session;
        KrzAmcReader reader(session.manager, 0, &session.status);
        reader.SetSettingsTree(session.settings);
        reader.OpenFile(path.c_str());
        reader.ReadDocument(session.scene);
        krzbench::StartFromTrimmedHeap();
        const double written = OurWrite(session, frames);
        krzbench::StartFromTrimmedHeap();
        const double printed = PlainPrint(session, frames);
        ours = ours == 0.0 ? written : std::min(ours, written);
        plain = plain == 0.0 ? printed : std::min(plain, printed);
    }
    const double runs = static_cast<double>(state.iterations());
    krzbench::ReportBesideReference(state, ours * runs, plain * runs, "fprintf", 0.67);
}

void BM_AmcFramesScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(state, [](int frames) { return OurRead(MakeAmc(frames)); }, Smoke() ? 100 : 1000);
}

} // namespace

BENCHMARK(BM_ReadAmcBesideKeyedCurves)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ReadAmcUnfilteredBesideKeyedCurves)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_WriteAmcBesideFprintf)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_AmcFramesScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
