// BVH and HTR: reading a generated 60-joint skeleton beside the Open Asset Import Library loading
// the same BVH file (within 2x of its time) and beside the same HTR values keyed straight into
// reserved curves (within 3x); each writer beside fprintf of the same evaluated transforms
// (within 1.5x); and each reader at 2,000 and 20,000 frames (at most 12x).
#include "KrzBenchHeap.h"
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"
#include "KrzBenchScratch.h"

#include "formats/motion/KrzBvhReader.h"
#include "formats/motion/KrzBvhWriter.h"
#include "formats/motion/KrzHtrReader.h"
#include "formats/motion/KrzHtrWriter.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzStatus.h"
#include "scene/animation/filters/KrzCurveFilter.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#if defined(KRZ_BENCH_WITH_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

constexpr int kJoints = 60;

const krzbench::ScratchFolder& Scratch()
{
    static const krzbench::ScratchFolder folder("krz_bvh_htr_bench");
    return folder;
}

double Value(int joint, int frame, int channel)
{
    return std::sin(0.01 * frame + 0.3 * joint + channel) * 40.0;
}

// A chain of joints in groups of ten from the root, the root with six channels, the others three.
std::string WriteBvh(int frames)
{
    const std::string path = (Scratch().Path() / ("skeleton_" + std::to_string(frames) + ".bvh")).string();
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return "";
    std::fprintf(file, "HIERARCHY\nROOT J0\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n");
    int open = 0;
    for (int j = 1; j < kJoints; ++j) {
        std::fprintf(file, "JOINT J%d\n{\n  OFFSET 0 %d 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n", j, 5 + j % 7);
        ++open;
        if (j % 10 == 9 || j == kJoints - 1) {
            std::fprintf(file, "End Site\n{\n  OFFSET 0 3 0\n}\n");
            for (; open > 0; --open) std::fprintf(file, "}\n");
        }
    }
    std::fprintf(file, "}\nMOTION\nFrames: %d\nFrame Time: 0.0333333\n", frames);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < 6; ++c) std::fprintf(file, "%g ", Value(0, f, c));
        for (int j = 1; j < kJoints; ++j)
            for (int c = 0; c < 3; ++c) std::fprintf(file, "%g ", Value(j, f, c));
        std::fprintf(file, "\n");
    }
    std::fclose(file);
    return path;
}

// The same skeleton as HTR: the chain's segments with their frame sections.
std::string WriteHtr(int frames)
{
    const std::string path = (Scratch().Path() / ("skeleton_" + std::to_string(frames) + ".htr")).string();
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return "";
    std::fprintf(file, "[Header]\nFileType htr\nDataType HTRS\nFileVersion 1\nNumSegments %d\nNumFrames %d\n"
                       "DataFrameRate 30\nEulerRotationOrder ZYX\nCalibrationUnits mm\nRotationUnits Degrees\n"
                       "GlobalAxisofGravity Y\nBoneLengthAxis Y\nScaleFactor 1.0\n[SegmentNames&Hierarchy]\n",
                 kJoints, frames);
    for (int j = 0; j < kJoints; ++j) {
        const int parent = j % 10 == 0 ? 0 : j - 1;
        if (j == 0) std::fprintf(file, "J0\tGLOBAL\n");
        else std::fprintf(file, "J%d\tJ%d\n", j, j % 10 == 0 ? 0 : parent);
    }
    std::fprintf(file, "[BasePosition]\n");
    for (int j = 0; j < kJoints; ++j) std::fprintf(file, "J%d\t0\t%d\t0\t0\t0\t0\t50\n", j, j == 0 ? 0 : 50 + j % 7);
    for (int j = 0; j < kJoints; ++j) {
        std::fprintf(file, "[J%d]\n", j);
        for (int f = 0; f < frames; ++f)
            std::fprintf(file, "%d\t%g\t%g\t%g\t%g\t%g\t%g\t1.0\n", f + 1, Value(j, f, 0), Value(j, f, 1), Value(j, f, 2),
                         Value(j, f, 3), Value(j, f, 4), Value(j, f, 5));
    }
    std::fprintf(file, "[EndOfFile]\n");
    std::fclose(file);
    return path;
}

struct Session {
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzStatus status;
    Session()
    {
        manager->FillIOSettings(settings, true);
        manager->FillIOSettings(settings, false);
    }
    ~Session() { manager->Destroy(); }
};

template <typename Reader>
double TimedRead(Session& session, const std::string& path)
{
    Reader reader(session.manager, 0, &session.status);
    reader.SetSettingsTree(session.settings);
    const double start = krzbench::ThreadSeconds();
    const bool read = reader.OpenFile(path.c_str()) && reader.ReadDocument(session.scene) && reader.CloseFile();
    const double seconds = krzbench::ThreadSeconds() - start;
    if (!read) std::fprintf(stderr, "%s did not read: %s\n", path.c_str(), session.status.Message());
    return seconds;
}

void BM_BvhReadBesideAssimp(benchmark::State& state)
{
    const std::string path = WriteBvh(std::getenv("KRZ_BENCH_SMOKE") ? 200 : 20000);
    double layer = 0.0, reference = 0.0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        {
            Session session;
            layer += TimedRead<KrzBvhReader>(session, path);
        }
#if defined(KRZ_BENCH_WITH_ASSIMP)
        krzbench::StartFromTrimmedHeap();
        Assimp::Importer importer;
        const double start = krzbench::ThreadSeconds();
        const aiScene* scene = importer.ReadFile(path, 0);
        reference += krzbench::ThreadSeconds() - start;
        if (scene == nullptr || scene->mNumAnimations == 0) state.SkipWithError("assimp did not read the file");
#endif
    }
    krzbench::ReportBesideReference(state, layer, reference, "assimp", 1.0 / 2.0);
}

// The HTR values keyed straight into reserved curves of the same nodes: the floor of any reader.
double KeyDirectly(Session& session, int frames)
{
    const double start = krzbench::ThreadSeconds();
    KrzAnimLayer* layer = KrzMotionTakeLayer(session.scene, "direct");
    KrzNode* parent = session.scene->GetRootNode();
    const KrzTimeValue period(KrzTimeValue::TicksPerSecond / 30);
    for (int j = 0; j < kJoints; ++j) {
        KrzNode* node = KrzNode::Create(session.manager, ('J' + std::to_string(j)).c_str());
        parent->AddChild(node);
        static const char* const kAxes[3] = {"X", "Y", "Z"};
        for (int c = 0; c < 9; ++c) {
            KrzProperty& property = c < 3 ? node->LclTranslation : c < 6 ? node->LclRotation : node->LclScaling;
            KrzAnimCurve* curve = property.GetCurve(layer, kAxes[c % 3], nullptr, true);
            curve->ResizeKeyBuffer(frames);
            curve->KeyModifyBegin();
            KrzMotionKeyRun run(curve, false);
            for (int f = 0; f < frames; ++f)
                run.Add(KrzMotionFrameTime(KrzTimeValue(0), period, f), c < 6 ? Value(j, f, c) * (c < 3 ? 0.1 : 1.0) : 1.0);
            curve->KeyModifyEnd();
        }
    }
    return krzbench::ThreadSeconds() - start;
}

void HtrReadBesideDirectKeys(benchmark::State& state, bool filtered)
{
    const int kind = KrzFilterSettings::GetRotationFilterKind();
    const bool reduce = KrzFilterSettings::GetConstantKeyReducerEnabled();
    if (!filtered) {
        KrzFilterSettings::SetRotationFilterKind(0);
        KrzFilterSettings::SetConstantKeyReducerEnabled(false);
    }
    const int frames = std::getenv("KRZ_BENCH_SMOKE") ? 200 : 20000;
    const std::string path = WriteHtr(frames);
    double layer = 0.0, reference = 0.0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        {
            Session session;
            layer += TimedRead<KrzHtrReader>(session, path);
        }
        krzbench::StartFromTrimmedHeap();
        Session session;
        reference += KeyDirectly(session, frames);
    }
    krzbench::ReportBesideReference(state, layer, reference, "direct_keys", 1.0 / 3.0);
    KrzFilterSettings::SetRotationFilterKind(kind);
    KrzFilterSettings::SetConstantKeyReducerEnabled(reduce);
}

// As an import runs (unroll filter and key reduction on), and without the filters: the reader's
// own share.
void BM_HtrReadBesideDirectKeys(benchmark::State& state) { HtrReadBesideDirectKeys(state, true); }
void BM_HtrReadUnfilteredBesideDirectKeys(benchmark::State& state) { HtrReadBesideDirectKeys(state, false); }

// A read scene's skeleton marked for writing from its root joint.
KrzNode* MarkSkeleton(Session& session, const char* reference)
{
    KrzNode* root = session.scene->GetRootNode()->FindChild(reference);
    if (root == nullptr || root->GetChildCount() == 0) return nullptr;
    std::vector<KrzNode*> pending{root->GetChild(0)};
    while (!pending.empty()) {
        KrzNode* node = pending.back();
        pending.pop_back();
        node->SetMarked(true);
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
    }
    return root->GetChild(0);
}

// fprintf of every node's local translation and rotation per frame, evaluated as the writers do.
double PrintTransforms(KrzNode* root, int frames, const std::string& path)
{
    std::vector<KrzNode*> nodes;
    std::vector<KrzNode*> pending{root};
    while (!pending.empty()) {
        KrzNode* node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
    }
    const double start = krzbench::ThreadSeconds();
    std::FILE* file = std::fopen(path.c_str(), "w");
    const KrzTimeValue period(KrzTimeValue::TicksPerSecond / 30);
    for (int f = 0; f < frames; ++f) {
        const KrzTimeValue time = KrzMotionFrameTime(KrzTimeValue(0), period, f);
        for (KrzNode* node : nodes) {
            const KrzMatrix m = node->EvaluateLocalTransform(time);
            const KrzVector4 t = m.GetTranslation();
            const KrzVector4 r = m.GetRotation();
            std::fprintf(file, "%g %g %g %g %g %g ", t.x, t.y, t.z, r.x, r.y, r.z);
        }
        std::fprintf(file, "\n");
    }
    std::fclose(file);
    return krzbench::ThreadSeconds() - start;
}

template <typename Reader, typename Writer>
void WriterBesideFprintf(benchmark::State& state, const std::string& source, const char* reference,
                         const char* extension)
{
    const int frames = std::getenv("KRZ_BENCH_SMOKE") ? 200 : 20000;
    double layer = 0.0, printed = 0.0;
    const std::string target = (Scratch().Path() / (std::string("written.") + extension)).string();
    const std::string plain = (Scratch().Path() / "printed.txt").string();
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        Session session;
        TimedRead<Reader>(session, source);
        KrzNode* root = MarkSkeleton(session, reference);
        if (root == nullptr) {
            state.SkipWithError("nothing read");
            return;
        }
        session.settings->SetIntProp(KrzMotionOptions::ExportFrameCount, frames);
        {
            Writer writer(session.manager, 0, &session.status);
            writer.SetSettingsTree(session.settings);
            const double start = krzbench::ThreadSeconds();
            const bool written = writer.CreateFile(target.c_str()) && writer.WriteDocument(session.scene) && writer.CloseFile();
            layer += krzbench::ThreadSeconds() - start;
            if (!written) state.SkipWithError("not written");
        }
        // After the write the pivots are baked, so both sides evaluate the same transforms.
        printed += PrintTransforms(root, frames, plain);
    }
    krzbench::ReportBesideReference(state, layer, printed, "fprintf", 1.0 / 1.5);
}

void BM_BvhWriteBesideFprintf(benchmark::State& state)
{
    WriterBesideFprintf<KrzBvhReader, KrzBvhWriter>(state, WriteBvh(std::getenv("KRZ_BENCH_SMOKE") ? 200 : 20000),
                                                    "BVH:reference", "bvh");
}

void BM_HtrWriteBesideFprintf(benchmark::State& state)
{
    WriterBesideFprintf<KrzHtrReader, KrzHtrWriter>(state, WriteHtr(std::getenv("KRZ_BENCH_SMOKE") ? 200 : 20000),
                                                    "HTR:reference", "htr");
}

template <typename Reader>
double ReadRun(int frames, bool bvh)
{
    const std::string path = bvh ? WriteBvh(frames) : WriteHtr(frames);
    Session session;
    return TimedRead<Reader>(session, path);
}

void BM_BvhReadScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(state, [](int n) { return ReadRun<KrzBvhReader>(n, true); },
                               std::getenv("KRZ_BENCH_SMOKE") ? 20 : 2000);
}

void BM_HtrReadScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(state, [](int n) { return ReadRun<KrzHtrReader>(n, false); },
                               std::getenv("KRZ_BENCH_SMOKE") ? 20 : 2000);
}

} // namespace

BENCHMARK(BM_BvhReadBesideAssimp)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtrReadBesideDirectKeys)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtrReadUnfilteredBesideDirectKeys)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BvhWriteBesideFprintf)->Iterations(krzbench::Runs(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtrWriteBesideFprintf)->Iterations(krzbench::Runs(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BvhReadScale)->Iterations(krzbench::Runs(2))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtrReadScale)->Iterations(krzbench::Runs(2))->Unit(benchmark::kMillisecond);
