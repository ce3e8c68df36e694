// Scene conversions at n and 10n nodes in one run: the axis conversion, the unit conversion and the
// pivot conversion of a flat scene whose every node has a 100-key translation curve and sits in one
// bind pose. Each row prints the fastest processor time at n and at 10n and their ratio (linear
// work gives about 10; the figure to beat is 12), and, for the axis and unit rows, the time at 10n
// beside a plain loop over the same nodes that maps each "Lcl Translation" and scales its keys
// through the curve interface (of_loop = conversion / loop; the figure to beat is 3). The copy row
// sets the external-reference copy of 1,000 files beside a KrzFileCopy loop over the same files
// (the figure to beat is 1.5).
#include "KrzBenchRuns.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/core/TzCurveTypes.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/deformation/KrzPose.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;
using krzbench::ThreadSeconds;

namespace {

using krzbench::Runs;

struct BenchScene {
    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzAnimLayer* layer = nullptr;
    std::vector<KrzNode*> nodes;
    ~BenchScene()
    {
        if (manager) manager->Destroy();
    }
};

// n root children in centimetres, Y up, each with a 100-key "X" translation curve, a rotation
// pivot (so that the pivot conversion has work) and an entry in one bind pose.
void Build(BenchScene& out, int n)
{
    out.manager = KrzManager::Create();
    out.scene = KrzScene::Create(out.manager, "scene");
    out.scene->GetGlobalSettings()->SetAxisConvention(KrzAxisConvention(KrzAxisPreset::YUpRightHanded));
    out.scene->GetGlobalSettings()->SetSceneUnit(KrzSceneUnit::Centimetre);
    KrzAnimStack* stack = KrzAnimStack::Create(out.scene, "Take 1");
    out.layer = KrzAnimLayer::Create(stack, "base");
    KrzPose* pose = KrzPose::Create(out.scene, "bind");
    pose->SetPoseType(true);
    const std::string stem = "node";
    for (int i = 0; i < n; ++i) {
        KrzNode* node = KrzNode::Create(out.scene, (stem + std::to_string(i)).c_str());
        out.scene->GetRootNode()->AddChild(node);
        node->LclTranslation.SetVector({1.0 * i, 2.0, 3.0});
        node->SetRotationPivot(0, KrzVector4(0.0, 1.0, 0.0, 0.0));
        KrzAnimCurve* curve = node->LclTranslation.GetCurve(out.layer, "X", nullptr, true);
        curve->KeyModifyBegin();
        for (int k = 0; k < 100; ++k) {
            KrzTimeValue time;
            time.SetSecondDouble(k / 30.0);
            const int index = curve->KeyAdd(time);
            curve->KeySetValue(index, static_cast<float>(i + k));
            curve->KeySetInterpolation(index, TzKeyFlags::Linear);
        }
        curve->KeyModifyEnd();
        pose->Add(node, KrzGeneralMatrix(node->EvaluateGlobalTransform()));
        out.nodes.push_back(node);
    }
}

// The reference: each node's translation mapped as the axis conversion maps it, and its keys
// scaled through the curve interface.
double ReferenceLoop(int n)
{
    BenchScene bench;
    Build(bench, n);
    const KrzAxisConvention target(KrzAxisPreset::ZUpRightHanded), source(KrzAxisPreset::YUpRightHanded);
    const double start = ThreadSeconds();
    for (KrzNode* node : bench.nodes) {
        const KrzVector4 mapped = target.ConvertVectorFrom(source, KrzVector4(node->LclTranslation.GetVector()));
        node->LclTranslation.SetVector({mapped.x, mapped.y, mapped.z});
        KrzAnimCurve* curve = node->LclTranslation.GetCurve(bench.layer, "X", nullptr, false);
        curve->KeyModifyBegin();
        for (int k = 0; k < curve->KeyGetCount(); ++k) {
            curve->KeyMultValue(k, -1.0f);
            curve->KeyMultDerivative(k, -1.0f);
        }
        curve->KeyModifyEnd();
    }
    return ThreadSeconds() - start;
}

double TimeOnScene(int n, const std::function<void(BenchScene&)>& work)
{
    BenchScene bench;
    Build(bench, n);
    const double start = ThreadSeconds();
    work(bench);
    return ThreadSeconds() - start;
}

void Row(benchmark::State& state, const std::function<void(BenchScene&)>& work, bool besideLoop)
{
    const int n = static_cast<int>(state.range(0));
    auto run = [&](int count) { return TimeOnScene(count, work); };
    krzbench::ReportAtNAndTenN(state, run, n);
    if (!besideLoop) return;
    // The fastest of a few runs of both at 10n.
    double conversion = 0.0, loop = 0.0, loopAtN = 0.0;
    for (int r = 0; r < Runs(2); ++r) {
        krzbench::StartFromTrimmedHeap();
        const double c = run(10 * n);
        krzbench::StartFromTrimmedHeap();
        const double l = ReferenceLoop(10 * n);
        krzbench::StartFromTrimmedHeap();
        const double ln = ReferenceLoop(n);
        conversion = r == 0 ? c : std::min(conversion, c);
        loop = r == 0 ? l : std::min(loop, l);
        loopAtN = r == 0 ? ln : std::min(loopAtN, ln);
    }
    // The loop's own growth shows what the memory of the larger scene costs any walk over it.
    state.counters["loop_ratio"] = loopAtN > 0.0 ? loop / loopAtN : 0.0;
    state.counters["loop_10n_ms"] = loop * 1e3;
    state.counters["of_loop"] = loop > 0.0 ? conversion / loop : 0.0;
    state.counters["target_of_loop"] = 3.0;
}

void BM_AxisConversion(benchmark::State& state)
{
    Row(state, [](BenchScene& bench) { KrzAxisConvention(KrzAxisPreset::ZUpRightHanded).ApplyToScene(bench.scene); }, true);
}

void BM_UnitConversion(benchmark::State& state)
{
    Row(state, [](BenchScene& bench) { KrzSceneUnit::Metre.RescaleScene(bench.scene, KrzUnitRescaleAll); }, true);
}

void BM_PivotConversion(benchmark::State& state)
{
    Row(state, [](BenchScene& bench) { bench.scene->GetRootNode()->ResetPivotSetAndConvertAnimation(30.0, false, true, true); },
        false);
}

// ---- External-reference copying of 1,000 files beside a KrzFileCopy loop

void BM_XRefCopy(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/krz-xref-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string root = pattern;
    const std::string sources = root + "/src";
    std::filesystem::create_directories(sources);
    const std::string payload(4096, 'x');
    for (int i = 0; i < files; ++i) std::ofstream(sources + "/file" + std::to_string(i) + ".png") << payload;

    double copying = 0.0, loop = 0.0;
    int round = 0;
    for (auto _ : state) {
        std::error_code ignored;
        std::filesystem::remove_all(root + "/out", ignored);
        std::filesystem::remove_all(root + "/loop", ignored);
        KrzManager* manager = KrzManager::Create();
        manager->GetXRefManager()->SetEntry("sources", sources.c_str());
        KrzScene* scene = KrzScene::Create(manager, "scene");
        const KrzDataType xref = KrzGetBuiltInDataType(KrzBuiltInDataType::XRefUrl);
        for (int i = 0; i < files; ++i) {
            KrzObject* object = KrzObject::Create(scene, "holder");
            KrzProperty::Create(object, xref, "File").SetString(("file" + std::to_string(i) + ".png").c_str());
        }
        KrzProcessorXRefCopy* copier = KrzProcessorXRefCopy::Create(manager, "copy");
        copier->OutputDirectory.SetString((root + "/out").c_str());
        krzbench::StartFromTrimmedHeap();
        double start = ThreadSeconds();
        copier->ApplyToCollection(scene);
        const double one = ThreadSeconds() - start;
        manager->Destroy();

        std::filesystem::create_directories(root + "/loop");
        start = ThreadSeconds();
        for (int i = 0; i < files; ++i) {
            const std::string name = "/file" + std::to_string(i) + ".png";
            KrzFileCopy((root + "/loop" + name).c_str(), (sources + name).c_str());
        }
        const double reference = ThreadSeconds() - start;
        copying = round == 0 ? one : std::min(copying, one);
        loop = round == 0 ? reference : std::min(loop, reference);
        ++round;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    state.counters["copy_ms"] = copying * 1e3;
    state.counters["loop_ms"] = loop * 1e3;
    state.counters["of_loop"] = loop > 0.0 ? copying / loop : 0.0;
    state.counters["target_of_loop"] = 1.5;
}

} // namespace

BENCHMARK(BM_AxisConversion)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
BENCHMARK(BM_UnitConversion)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
BENCHMARK(BM_PivotConversion)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(Runs(2));
BENCHMARK(BM_XRefCopy)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
