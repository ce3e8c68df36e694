// C3D reading and writing beside their references, and how reading scales.
//   Read: a made C3D file of 100 markers x 20,000 frames (integer and real points; options step and
//   read, nodes and keys made) within 1.5x of keying the same positions straight into reserved
//   curves of 100 marker nodes, as the marker reader keys them (of_keyed >= 0.67).
//   Write: the engine writing those frames to a file (header, labels, points) within 1.5x of
//   encoding the same points into a memory buffer (of_memory >= 0.67).
//   Scale: reading 2,000 and 20,000 frames (ratio within 12).
// With KRZ_BENCH_SMOKE set the made file is a hundredth of its size.
#include "KrzBenchHeap.h"
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"
#include "KrzBenchScratch.h"
#include "formats/motion/KrzC3dEngine.h"
#include "formats/motion/KrzC3dFormat.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

namespace fs = std::filesystem;

constexpr int kMarkers = 100;
constexpr double kRate = 100.0;

bool Smoke()
{
    return std::getenv("KRZ_BENCH_SMOKE") != nullptr;
}

int Frames()
{
    return Smoke() ? 200 : 20000;
}

const fs::path& Scratch()
{
    static const krzbench::ScratchFolder folder("krz_c3d_bench");
    return folder.Path();
}

// The position of marker k in frame f, centimetres; every eleventh marker of every fifth frame is
// occluded.
KrzVector4 At(int f, int k)
{
    return KrzVector4(50.0 + k + f * 0.01, -25.0 + k * 0.5, 100.0 - f * 0.005, (k % 11 == 3 && f % 5 == 0) ? 1.0 : 0.0);
}

KrzMotionNameList& Names()
{
    static KrzMotionNameList names;
    if (names.GetCount() == 0)
        for (int k = 0; k < kMarkers; ++k) names.Add(("Marker" + std::to_string(k)).c_str());
    return names;
}

// Writes the file through the engine; the seconds of the write.
double EngineWrite(const std::string& path, int frames, bool real)
{
    std::vector<KrzVector4> frame(kMarkers);
    const double start = krzbench::ThreadSeconds();
    KrzC3dEngine engine(nullptr);
    bool written = engine.Open(path.c_str(), "wb") &&
                   engine.WriteHeader(kMarkers, KrzTimeValue(0), frames, kRate, real ? -1.0 : 1.0) &&
                   engine.WriteMarkerNames(Names());
    for (int f = 0; written && f < frames; ++f) {
        for (int k = 0; k < kMarkers; ++k) frame[std::size_t(k)] = At(f, k);
        written = engine.WriteFrame(frame.data(), kMarkers, KrzTimeValue(0), f + 1);
    }
    written = written && engine.WriteEnd() && engine.Close();
    const double seconds = krzbench::ThreadSeconds() - start;
    if (!written) std::fprintf(stderr, "C3D write failed: %s\n", path.c_str());
    return seconds;
}

std::string Made(int frames, bool real)
{
    const std::string path =
        (Scratch() / ("made_" + std::to_string(frames) + (real ? "_real" : "_int") + ".c3d")).string();
    if (!fs::exists(path)) EngineWrite(path, frames, real);
    return path;
}

// The same points encoded into memory as the engine encodes them.
double MemoryEncode(int frames, bool real)
{
    const double start = krzbench::ThreadSeconds();
    std::vector<std::uint8_t> buffer;
    buffer.reserve(std::size_t(frames) * kMarkers * (real ? 16 : 8));
    const double quantum = double(KrzC3dEngine::kIntegerScale) * KrzC3dEngine::kWriteUnit;
    std::uint8_t bytes[16];
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < kMarkers; ++k) {
            const KrzVector4 marker = At(f, k);
            const double point[3] = {-marker.x, marker.z, marker.y};
            if (real) {
                for (int i = 0; i < 3; ++i) KrzC3dFile::EncodeDecFloat(float(point[i] / KrzC3dEngine::kWriteUnit), bytes + 4 * i);
                KrzC3dFile::EncodeDecFloat(marker.w <= 0.5 ? 0.0f : -1.0f, bytes + 12);
                buffer.insert(buffer.end(), bytes, bytes + 16);
            } else {
                for (int i = 0; i < 3; ++i) {
                    const std::uint16_t word = std::uint16_t(std::int16_t(point[i] / quantum));
                    bytes[2 * i] = std::uint8_t(word & 0xFF);
                    bytes[2 * i + 1] = std::uint8_t(word >> 8);
                }
                bytes[6] = 0;
                bytes[7] = marker.w <= 0.5 ? 0 : 128;
                buffer.insert(buffer.end(), bytes, bytes + 8);
            }
        }
    }
    benchmark::DoNotOptimize(buffer.data());
    return krzbench::ThreadSeconds() - start;
}

// Options step and read into a new scene; the seconds of the read.
double OurRead(const std::string& path)
{
    KrzManager* manager = KrzManager::Create();
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzStatus status;
    double seconds = 0.0;
    {
        KrzC3dReader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        const double start = krzbench::ThreadSeconds();
        const bool read = reader.OpenFile(path.c_str()) && reader.GetOptions(true) && reader.ReadDocument(scene);
        seconds = krzbench::ThreadSeconds() - start;
        if (!read) std::fprintf(stderr, "C3D read failed: %s\n", status.Message());
    }
    manager->Destroy();
    return seconds;
}

// The same positions keyed straight into reserved curves of marker nodes under a reference node.
double KeyedStraight(int frames)
{
    std::vector<KrzVector4> positions(std::size_t(frames) * kMarkers);
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < kMarkers; ++k) positions[std::size_t(f) * kMarkers + std::size_t(k)] = At(f, k);
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    const double start = krzbench::ThreadSeconds();
    KrzNode* reference = KrzNode::Create(manager, "C3D:optical");
    reference->SetNodeAttribute(KrzOpticalReference::Create(manager, ""));
    scene->GetRootNode()->AddChild(reference);
    KrzAnimLayer* layer = KrzMotionTakeLayer(scene, "made");
    KrzTimeValue period;
    period.SetSecondDouble(1.0 / kRate);
    for (int k = 0; k < kMarkers; ++k) {
        KrzNode* node = KrzNode::Create(manager, Names().At(k).Text());
        KrzMarker* marker = KrzMarker::Create(manager, "");
        marker->ChangeMarkerType(KrzMarker::Optical);
        node->SetNodeAttribute(marker);
        reference->AddChild(node);
        KrzAnimCurve* curves[4] = {node->LclTranslation.GetCurve(layer, "X", nullptr, true),
                                   node->LclTranslation.GetCurve(layer, "Y", nullptr, true),
                                   node->LclTranslation.GetCurve(layer, "Z", nullptr, true),
                                   marker->GetOcclusionProperty().GetCurve(layer, true)};
        for (KrzAnimCurve* curve : curves) {
            curve->ResizeKeyBuffer(frames);
            curve->KeyModifyBegin();
        }
        KrzMotionKeyRun runs[4] = {{curves[0], false}, {curves[1], false}, {curves[2], false}, {curves[3], true}};
        for (int f = 0; f < frames; ++f) {
            const KrzTimeValue time = KrzMotionFrameTime(KrzTimeValue(0), period, f);
            const KrzVector4& value = positions[std::size_t(f) * kMarkers + std::size_t(k)];
            runs[0].Add(time, value.x);
            runs[1].Add(time, value.y);
            runs[2].Add(time, value.z);
            runs[3].Add(time, value.w);
        }
        for (KrzAnimCurve* curve : curves) curve->KeyModifyEnd();
    }
    const double seconds = krzbench::ThreadSeconds() - start;
    manager->Destroy();
    return seconds;
}

void ReadBesideKeyed(benchmark::State& state, bool real)
{
    const std::string path = Made(Frames(), real);
    double ours = 0.0;
    double keyed = 0.0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        const double read = OurRead(path);
        krzbench::StartFromTrimmedHeap();
        const double reference = KeyedStraight(Frames());
        ours = ours == 0.0 ? read : std::min(ours, read);
        keyed = keyed == 0.0 ? reference : std::min(keyed, reference);
    }
    const double runs = static_cast<double>(state.iterations());
    krzbench::ReportBesideReference(state, ours * runs, keyed * runs, "keyed", 1.0 / 1.5);
}

void WriteBesideMemory(benchmark::State& state, bool real)
{
    const std::string path = (Scratch() / (real ? "written_real.c3d" : "written_int.c3d")).string();
    double ours = 0.0;
    double memory = 0.0;
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        const double written = EngineWrite(path, Frames(), real);
        krzbench::StartFromTrimmedHeap();
        const double encoded = MemoryEncode(Frames(), real);
        ours = ours == 0.0 ? written : std::min(ours, written);
        memory = memory == 0.0 ? encoded : std::min(memory, encoded);
    }
    const double runs = static_cast<double>(state.iterations());
    krzbench::ReportBesideReference(state, ours * runs, memory * runs, "memory", 1.0 / 1.5);
}

void BM_ReadIntegerBesideKeyed(benchmark::State& state) { ReadBesideKeyed(state, false); }
void BM_ReadRealBesideKeyed(benchmark::State& state) { ReadBesideKeyed(state, true); }
void BM_WriteIntegerBesideMemory(benchmark::State& state) { WriteBesideMemory(state, false); }
void BM_WriteRealBesideMemory(benchmark::State& state) { WriteBesideMemory(state, true); }

void BM_C3dFramesScale(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(state, [](int frames) { return OurRead(Made(frames, false)); }, Smoke() ? 20 : 2000);
}

} // namespace

BENCHMARK(BM_ReadIntegerBesideKeyed)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ReadRealBesideKeyed)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_WriteIntegerBesideMemory)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_WriteRealBesideMemory)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_C3dFramesScale)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
