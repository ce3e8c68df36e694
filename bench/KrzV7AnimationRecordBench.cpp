// Version 7 animation and rigging records. 1,000,000 keys in 1,000 curves written and read as
// curve records (the curve's stored form inside an "AnimationCurve" block) beside the reference in
// the same iteration: the same key arrays as plain fields of one block each. Counters: ms of both,
// their ratio and the ratio to beat (1.5 writing, 2 reading); reading also shows the ms of only
// reserving the same key storage on fresh curves. Then whole files of n and 10n
// curves, pose entries and characters read through the version 7 reader (ratio target about 12).
#include "KrzBenchRuns.h"
#include "KrzBenchMemoryFields.h"
#include "KrzBenchRatio.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

using namespace krzsdk;

namespace {

using Clock = std::chrono::steady_clock;

// 1000 curves of 1000 keys make the million keys; changing either constant changes the total that
// the benchmark names promise.
constexpr int kCurves = 1000;
constexpr int kKeysPerCurve = 1000;

// Wall-clock seconds since start, used for the storage trial; the whole-file reads further down
// use ThreadSeconds instead.
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// With `shared`, equal keys share one attribute record, as a read leaves them (one run per curve);
// otherwise every key keeps the record its creation gave it (one run per key).
std::vector<KrzAnimCurve*> BuildCurves(KrzManager* manager, bool shared)
{
    // The vector only lists the curves. They are created on the manager and go away with it, so
    // the callers do not destroy them one by one.
    std::vector<KrzAnimCurve*> curves;
    for (int c = 0; c < kCurves; ++c) {
        KrzAnimCurve* curve = KrzAnimCurve::Create(manager, "curve");
        curve->KeyModifyBegin();
        for (int k = 0; k < kKeysPerCurve; ++k) {
            // Keys are a thirtieth of a second apart, the first at 1/30 s and the last at 1000/30,
            // about 33.3 s. Multiplying in 64 bits before dividing keeps the rounding from adding
            // up over the keys. Times rise with k, so each key comes after the ones already there.
            const int index = curve->KeyAdd(KrzTimeValue(std::int64_t{k + 1} * KrzTimeValue::TicksPerSecond / 30));
            // Values are whole numbers from 0 to 100, which a float holds exactly. Curve 0 starts
            // 0, 7, 14 and wraps at k = 15, where 105 becomes 4, so neighbouring keys always
            // differ.
            curve->KeySetValue(index, static_cast<float>((k * 7 + c) % 101));
        }
        curve->KeyModifyEnd();
        // The range is given by the first and last key index, hence the minus one. It runs after
        // the edit is closed, when all keys have their attributes.
        if (shared) curve->GetTzCurve()->MergeAttributes(0, kKeysPerCurve - 1);
        curves.push_back(curve);
    }
    return curves;
}

// The key arrays of one curve as the plain reference writes them, prepared outside the timing.
struct PlainCurve {
    // Times and values have one entry per key; flags and counts have one per run of keys sharing a
    // record, and data has four per run. A curve with one run has 1000 times, 1 flag word, 4 data
    // words and the count 1000; with one run per key it has 1000 flag words, 4000 data words and
    // 1000 counts of 1.
    std::vector<std::int64_t> times;
    std::vector<float> values;
    std::vector<std::int32_t> flags;
    std::vector<float> data;
    std::vector<std::int32_t> counts;
};

// Finds the runs by comparing each key's attribute with that of the key before it. It must
// therefore see the curves after any merging, or the plain arrays would have other lengths than
// the records they are compared with.
std::vector<PlainCurve> CopyCurves(const std::vector<KrzAnimCurve*>& curves)
{
    std::vector<PlainCurve> plain(curves.size());
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const TzCurve* core = curves[c]->GetTzCurve();
        PlainCurve& out = plain[c];
        for (int k = 0; k < core->KeyGetCount(); ++k) {
            out.times.push_back(core->KeyGetTime(k).Get());
            out.values.push_back(core->KeyGetValue(k));
            // One flags word, four data words and one count per run, as the record has them.
            if (k > 0 && core->KeyGetAttribute(k) == core->KeyGetAttribute(k - 1)) {
                // There is a last count to raise here, because key 0 fails the k > 0 test and so
                // opens the first run.
                ++out.counts.back();
                continue;
            }
            out.flags.push_back(static_cast<std::int32_t>(core->KeyGetFlags(k)));
            // Zeros stand in for the attribute data. The reference needs only as many words as the
            // record has, not the same values.
            for (int w = 0; w < 4; ++w) out.data.push_back(0.0f);
            out.counts.push_back(1);
        }
    }
    return plain;
}

// Writes one curve as separate named fields, each array between its own begin and end. ReadPlain
// looks them up by these names, so a name changed here has to change there too.
void WritePlain(KrzFieldFile& file, const PlainCurve& curve)
{
    const auto n = static_cast<std::int32_t>(curve.times.size());
    file.WriteDoubleField("Default", 0.0);
    file.WriteIntField("KeyVer", 4009);
    file.BeginWriteField("KeyTime");
    file.PutInt64Array(n, curve.times.data());
    file.EndWriteField();
    file.BeginWriteField("KeyValueFloat");
    file.PutFloatArray(n, curve.values.data());
    file.EndWriteField();
    const auto runs = static_cast<std::int32_t>(curve.flags.size());
    file.BeginWriteField("KeyAttrFlags");
    file.PutIntArray(runs, curve.flags.data());
    file.EndWriteField();
    file.BeginWriteField("KeyAttrDataFloat");
    // The factor 4 must match the four words CopyCurves adds per run; a larger one would read past
    // the end of the vector.
    file.PutFloatArray(4 * runs, curve.data.data());
    file.EndWriteField();
    file.BeginWriteField("KeyAttrRefCount");
    file.PutIntArray(runs, curve.counts.data());
    file.EndWriteField();
}

// Fetches each array and adds its last element to a sum, which gives the caller a result that
// depends on every read. The scalar fields Default and KeyVer are not looked up.
double ReadPlain(KrzFieldFile& file)
{
    double sum = 0;
    if (file.FindField("KeyTime")) {
        std::int64_t count = 0;
        const std::int64_t* values = file.NextInt64Array(count);
        // An empty array has no last element, so count is tested before indexing.
        if (count > 0) sum += static_cast<double>(values[count - 1]);
        file.ReleaseField();
    }
    // The names are grouped by element type and not in the order written: KeyAttrDataFloat is
    // sought before KeyAttrFlags although it comes after it in the block. A missing field is
    // skipped without a release, as there is nothing to release.
    for (const char* name : {"KeyValueFloat", "KeyAttrDataFloat"}) {
        if (!file.FindField(name)) continue;
        std::int64_t count = 0;
        const float* values = file.NextFloatArray(count);
        if (count > 0) sum += values[count - 1];
        file.ReleaseField();
    }
    for (const char* name : {"KeyAttrFlags", "KeyAttrRefCount"}) {
        if (!file.FindField(name)) continue;
        std::int64_t count = 0;
        const std::int32_t* values = file.NextIntArray(count);
        if (count > 0) sum += values[count - 1];
        file.ReleaseField();
    }
    return sum;
}

void BM_WriteMillionKeys(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    // The argument runs opposite to the parameter: 0 passes shared as true, and 1 passes false.
    const std::vector<KrzAnimCurve*> curves = BuildCurves(manager, state.range(0) == 0);
    const std::vector<PlainCurve> plain = CopyCurves(curves);
    // Both sides use the same block name and the same number of blocks, so the difference lies in
    // what the two callbacks put inside. Each callback receives the curve index c.
    krzbench::WriteBesidePlainFields(state, "AnimationCurve", kCurves,
        [&](KrzFieldFile& file, int c, KrzStatus&) { curves[static_cast<std::size_t>(c)]->Store(&file, false); },
        [&](KrzFieldFile& file, int c, KrzStatus&) { WritePlain(file, plain[static_cast<std::size_t>(c)]); });
    manager->Destroy();
}

// Compares reading curve records with reading plain arrays, both from memory. The two files are
// written once before the loop, so every iteration reads the same bytes.
void BM_ReadMillionKeys(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    const std::vector<KrzAnimCurve*> curves = BuildCurves(manager, state.range(0) == 0);
    const std::vector<PlainCurve> plain = CopyCurves(curves);
    krzbench::MemoryFields recordFile, plainFile;
    krzbench::WriteMemoryFields(recordFile, "AnimationCurve", kCurves, [&](KrzFieldFile& file, int c, KrzStatus&) { curves[static_cast<std::size_t>(c)]->Store(&file, false); });
    krzbench::WriteMemoryFields(plainFile, "AnimationCurve", kCurves, [&](KrzFieldFile& file, int c, KrzStatus&) { WritePlain(file, plain[static_cast<std::size_t>(c)]); });
    double records = 0, reference = 0, storage = 0;
    for (auto _ : state) {
        std::vector<KrzAnimCurve*> read;
        // The target curves are created before the timed call, so that creating them does not
        // count as reading.
        for (int c = 0; c < kCurves; ++c) read.push_back(KrzAnimCurve::Create(manager, "read"));
        const double one = krzbench::ReadMemoryFields(recordFile, "AnimationCurve", kCurves, [&](KrzFieldFile& file, int c, KrzStatus&) { read[static_cast<std::size_t>(c)]->Retrieve(&file); });
        double sum = 0;
        const double two = krzbench::ReadMemoryFields(plainFile, "AnimationCurve", kCurves, [&](KrzFieldFile& file, int, KrzStatus&) { sum += ReadPlain(file); });
        // Without this use of the sum the compiler could drop the work that produced it.
        benchmark::DoNotOptimize(sum);
        records += one;
        reference += two;
        // The benchmark is registered with manual time, so the library counts just these two
        // reads. Creating and destroying curves and the storage trial below stay out of it; the
        // separate figures appear in the counters.
        state.SetIterationTime(one + two);
        for (KrzAnimCurve* curve : read) curve->Destroy();
        // What the key blocks alone cost: the same storage reserved on fresh curves.
        std::vector<KrzAnimCurve*> empty;
        for (int c = 0; c < kCurves; ++c) empty.push_back(KrzAnimCurve::Create(manager, "storage"));
        // Only the reservation is timed, with the curves created before it and destroyed after it.
        // It runs once the curves just read have been destroyed, so the two sets do not exist
        // together.
        const Clock::time_point start = Clock::now();
        for (KrzAnimCurve* curve : empty) curve->ResizeKeyBuffer(kKeysPerCurve);
        storage += Seconds(start);
        for (KrzAnimCurve* curve : empty) curve->Destroy();
    }
    krzbench::ReportBesidePlainFields(state, records, reference, 2.0);
    // The total in seconds becomes mean milliseconds per iteration: 0.03 s over 3 iterations shows
    // as 10.
    state.counters["ms_key_storage_only"] = storage * 1000 / static_cast<double>(state.iterations());
    // The benchmark owns the bytes of both files and frees them only after the last iteration has
    // read them.
    KrzFree(recordFile.bytes);
    KrzFree(plainFile.bytes);
    manager->Destroy();
}

// --- Whole files at n and 10n ---------------------------------------------------------------------

enum class Kind { Curves, PoseEntries, Characters };

// A scene of `count` objects of the kind written to a file; the seconds of reading it back.
double ReadSceneOf(Kind kind, int count)
{
    KrzManager* manager = KrzManager::Create();
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzBuildStandardIOSettings(settings, false);
    KrzBuildStandardIOSettings(settings, true);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    exporter->SetIOSettings(settings);
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    importer->SetIOSettings(settings);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    // The stack, layer and pose are made for every kind, so the fixed part of the file is the same
    // for all and only the objects added in the loop differ.
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzPose* bind = KrzPose::Create(scene, "bind");
    bind->SetPoseType(true);
    for (int i = 0; i < count; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "n%d", i);
        // Each character comes with a node of the same name under the root, which its one link
        // points to.
        if (kind == Kind::Characters) {
            KrzCharacter* character = KrzCharacter::Create(scene, name);
            KrzNode* node = KrzNode::Create(scene, name);
            scene->GetRootNode()->AddChild(node);
            KrzCharacterLink link;
            link.node = node;
            character->SetCharacterLink(1, link);
            continue;
        }
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        if (kind == Kind::PoseEntries) {
            bind->Add(node, KrzGeneralMatrix());
            continue;
        }
        // Each node's translation gets its own curve node, with one curve on channel 0.
        KrzAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, name);
        // Four keys at 0, 1, 2 and 3 seconds with the values 0 to 3. KeyAdd returns the index that
        // KeySetValue needs, so the two calls nest.
        for (int k = 0; k < 4; ++k) curve->KeySetValue(curve->KeyAdd(KrzTimeValue(k * KrzTimeValue::TicksPerSecond)), float(k));
        curveNode->ConnectToChannel(curve, 0);
    }
    char path[96];
    // The path does not include the kind or the count. That works because the calls follow one
    // another and each removes its file at the end.
    std::snprintf(path, sizeof path, "/tmp/krz_v7_animation_bench_%ld.krz", static_cast<long>(getpid()));
    KrzStatus status;
    {
        // The block closes the file and ends the writer before the clock starts, so writing is not
        // counted.
        KrzFormatWriterV7 writer(manager, exporter, 1, 0, &status);
        writer.CreateFile(path);
        writer.WriteDocument(scene);
        writer.CloseFile();
    }
    KrzScene* read = KrzScene::Create(manager, "read");
    // Covers making the reader, opening, reading, closing and destroying the reader. The scene
    // read into is created before, and destroyed with the manager after the clock has stopped.
    const double start = krzbench::ThreadSeconds();
    {
        KrzFormatReaderV7 reader(manager, importer, 0, &status);
        if (reader.OpenFile(path)) reader.ReadDocument(read);
        reader.CloseFile();
    }
    const double seconds = krzbench::ThreadSeconds() - start;
    std::remove(path);
    manager->Destroy();
    return seconds;
}

void BM_ReadCurvesAtNAndTenN(benchmark::State& state)
{
    // The lambda fixes the kind, because the helper expects a function of the count alone. The
    // sizes are 1000 and 10,000 curves.
    krzbench::ReportAtNAndTenN(state, [](int n) { return ReadSceneOf(Kind::Curves, n); }, 1000);
}

void BM_ReadPoseEntriesAtNAndTenN(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(state, [](int n) { return ReadSceneOf(Kind::PoseEntries, n); }, 2000);
}

void BM_ReadCharactersAtNAndTenN(benchmark::State& state)
{
    // A much smaller base than for the other kinds: 40 characters, then 400.
    krzbench::ReportAtNAndTenN(state, [](int n) { return ReadSceneOf(Kind::Characters, n); }, 40);
}

} // namespace

// Argument 0: keys sharing their attribute records; 1: one record per key.
BENCHMARK(BM_WriteMillionKeys)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
// Manual time must stay paired with the SetIterationTime call in the loop. The whole-file
// benchmarks below do not set it and are registered without it.
BENCHMARK(BM_ReadMillionKeys)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ReadCurvesAtNAndTenN)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_ReadPoseEntriesAtNAndTenN)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
BENCHMARK(BM_ReadCharactersAtNAndTenN)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(2));
