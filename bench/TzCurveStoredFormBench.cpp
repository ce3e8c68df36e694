// The stored form of curves beside the field-file work it is made of, in the same run:
// - a 1,000,000-key curve stored in the binary array form beside the same five arrays written
//   straight through KrzFieldFile (reference: within 1.3x), and read back by Retrieve, records
//   merged, beside the five arrays read straight (within 1.5x);
// - the per-key form (key version 4005) and the text array form (4009), stored and read, at n and
//   10n keys (reference: within about 12x);
// - PlotCurveNodeLayers of a three-channel two-layer node at n and 10n samples (within about 12x),
//   and beside evaluating the layers' curves and appending the keys by hand (within 3x).
// Array compression is off but in the array-form row's second run (argument 1), where zlib's work
// is in both sides.
#include "KrzBenchRuns.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzCurveNodePlot.h"
#include "scene/animation/core/TzKeyPools.h"

#include "KrzBenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace krzsdk;

namespace {

constexpr std::int64_t kFrame = 46186158000LL / 30;  // one frame at 30 fps
constexpr int kArrayKeys = 1000000;

void KeepFastest(double& fastest, double run)
{
    fastest = fastest == 0.0 ? run : std::min(fastest, run);
}

// Runs of 100 keys alternate between automatic cubic and linear keys, so that the array form
// holds many runs and their records.
void Fill(TzCurve& curve, int count)
{
    curve.ReserveKeys(count, false);
    TzCurveKey cubic;
    cubic.flags = TzKeyFlags::DefaultFlags;
    cubic.data[2] = TzKeyData::DefaultWeightWord;
    TzCurveKey linear;
    linear.flags = TzKeyFlags::Linear;
    for (int i = 0; i < count; ++i) {
        TzCurveKey key = (i / 100) % 2 == 0 ? cubic : linear;
        key.value = static_cast<float>((i * 7919) % 1013);
        curve.KeyAdd(KrzTimeValue(kFrame * i), key);
    }
    // Neighbours of equal attributes share one record, as a reader leaves them.
    if (count > 1) curve.MergeAttributes(0, count - 2);
}

// A file written in memory; `bytes` keeps what it held once closed.
struct MemoryWrite {
    KrzStatus status;
    KrzFieldFile file{true, &status};
    bool open = false;
    explicit MemoryWrite(bool binary, bool compress = false)
    {
        file.SetVersion7Mode(true);
        file.SetArrayCompression(compress);
        KrzFileHeaderInfo info;
        info.fileVersion = 7500;
        void* block = KrzMalloc(1);
        open = block && file.CreateInMemory(block, 0, nullptr, binary, false, &info);
        if (!open) KrzFree(block);
    }
    std::vector<unsigned char> Close()
    {
        std::vector<unsigned char> bytes;
        void* out = nullptr;
        std::int64_t length = 0;
        file.CloseWithEmbeddedData(&out, &length);
        if (out) bytes.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + length);
        KrzFree(out);
        return bytes;
    }
};

// A file read from memory, at its first section.
struct MemoryRead {
    KrzStatus status;
    KrzFieldFile file{true, &status};
    void* block = nullptr;
    bool open = false;
    explicit MemoryRead(const std::vector<unsigned char>& bytes)
    {
        file.SetVersion7Mode(true);
        block = KrzMalloc(bytes.size());
        if (!block) return;
        std::memcpy(block, bytes.data(), bytes.size());
        KrzFileHeaderInfo info;
        open = file.OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, &info);
    }
    ~MemoryRead()
    {
        file.CloseWithEmbeddedData(nullptr, nullptr);
        KrzFree(block);
    }
};

// The five arrays of the array form, gathered once.
struct FiveArrays {
    std::vector<std::int64_t> times;
    std::vector<float> values;
    std::vector<std::uint32_t> flags, lengths;
    std::vector<float> data;

    explicit FiveArrays(const TzCurve& curve)
    {
        const std::int32_t n = curve.KeyGetCount();
        const TzKeyAttribute* current = nullptr;
        for (std::int32_t i = 0; i < n; ++i) {
            times.push_back(curve.KeyGetTime(i).Get());
            values.push_back(curve.KeyGetValue(i));
            const TzKeyAttribute* record = curve.KeyGetAttribute(i);
            if (record == current) {
                ++lengths.back();
                continue;
            }
            current = record;
            flags.push_back(record->flags);
            const auto* words = reinterpret_cast<const float*>(record->data);
            data.insert(data.end(), words, words + 4);
            lengths.push_back(1);
        }
    }
    void Write(KrzFieldFile& file) const
    {
        file.WriteDoubleField("Default", 0.0);
        file.WriteIntField("KeyVer", 4009);
        file.BeginWriteField("KeyTime");
        file.PutInt64Array(static_cast<std::int32_t>(times.size()), times.data());
        file.EndWriteField();
        file.BeginWriteField("KeyValueFloat");
        file.PutFloatArray(static_cast<std::int32_t>(values.size()), values.data());
        file.EndWriteField();
        file.BeginWriteField("KeyAttrFlags");
        file.PutUIntArray(static_cast<std::int32_t>(flags.size()), flags.data());
        file.EndWriteField();
        file.BeginWriteField("KeyAttrDataFloat");
        file.PutFloatArray(static_cast<std::int32_t>(data.size()), data.data());
        file.EndWriteField();
        file.BeginWriteField("KeyAttrRefCount");
        file.PutUIntArray(static_cast<std::int32_t>(lengths.size()), lengths.data());
        file.EndWriteField();
    }
};

// Reads the five arrays into `into` as a reader that keeps them would.
std::size_t ReadFiveArrays(KrzFieldFile& file, FiveArrays& into)
{
    std::size_t read = 0;
    auto take = [&](const char* name, auto& target, auto next) {
        if (!file.FindField(name)) return;
        std::int32_t count = 0;
        const auto* values = next(count);
        if (values && count > 0) {
            target.resize(static_cast<std::size_t>(count));
            std::memcpy(target.data(), values, sizeof(target[0]) * static_cast<std::size_t>(count));
            read += static_cast<std::size_t>(count);
        }
        file.ReleaseField();
    };
    if (file.FindField("Default")) {
        file.NextDouble();
        file.ReleaseField();
    }
    file.ReadIntField("KeyVer", 0);
    take("KeyTime", into.times, [&](std::int32_t& c) { return file.NextInt64Array(c); });
    take("KeyValueFloat", into.values, [&](std::int32_t& c) { return file.NextFloatArray(c); });
    take("KeyAttrFlags", into.flags, [&](std::int32_t& c) { return file.NextUIntArray(c); });
    take("KeyAttrDataFloat", into.data, [&](std::int32_t& c) { return file.NextFloatArray(c); });
    take("KeyAttrRefCount", into.lengths, [&](std::int32_t& c) { return file.NextUIntArray(c); });
    return read;
}

void BM_ArrayFormBesideFiveArrays(benchmark::State& state)
{
    TzKeyPoolSetUp();
    TzCurve curve;
    Fill(curve, kArrayKeys);
    const FiveArrays arrays(curve);
    const bool compress = state.range(0) != 0;
    double storeSeconds = 0.0, writeSeconds = 0.0, retrieveSeconds = 0.0, readSeconds = 0.0;
    std::vector<unsigned char> stored, straight;
    for (auto _ : state) {
        {
            MemoryWrite out(true, compress);
            double start = krzbench::ThreadSeconds();
            curve.Store(&out.file, false, false, 4009);
            stored = out.Close();
            KeepFastest(storeSeconds, krzbench::ThreadSeconds() - start);
        }
        {
            MemoryWrite out(true, compress);
            double start = krzbench::ThreadSeconds();
            arrays.Write(out.file);
            straight = out.Close();
            KeepFastest(writeSeconds, krzbench::ThreadSeconds() - start);
        }
        {
            MemoryRead in(stored);
            TzCurve back;
            const double start = krzbench::ThreadSeconds();
            back.RetrieveIfPresent(&in.file, false, false);
            KeepFastest(retrieveSeconds, krzbench::ThreadSeconds() - start);
            if (back.KeyGetCount() != kArrayKeys) state.SkipWithError("the stored curve did not come back whole");
        }
        {
            MemoryRead in(straight);
            FiveArrays into(TzCurve{});
            const double start = krzbench::ThreadSeconds();
            const std::size_t read = ReadFiveArrays(in.file, into);
            KeepFastest(readSeconds, krzbench::ThreadSeconds() - start);
            benchmark::DoNotOptimize(read);
        }
    }
    state.counters["runs"] = static_cast<double>(arrays.flags.size());
    state.counters["store_ms"] = storeSeconds * 1e3;
    state.counters["arrays_write_ms"] = writeSeconds * 1e3;
    state.counters["write_ratio"] = storeSeconds / writeSeconds;
    state.counters["reference_write_ratio"] = 1.3;
    state.counters["retrieve_ms"] = retrieveSeconds * 1e3;
    state.counters["arrays_read_ms"] = readSeconds * 1e3;
    state.counters["read_ratio"] = retrieveSeconds / readSeconds;
    state.counters["reference_read_ratio"] = 1.5;
    TzKeyPoolTearDown();
}

void ReportGrowth(benchmark::State& state, const krzbench::FastestRuns& fastest)
{
    state.counters["n_ms"] = fastest.atN * 1e3;
    state.counters["ten_n_ms"] = fastest.atTenN * 1e3;
    state.counters["growth"] = fastest.Ratio();
    state.counters["reference_growth"] = 12.0;
}

// Store and read back at n and 10n keys in one form.
void FormAtNAndTenN(benchmark::State& state, bool binary, int keyVersion)
{
    TzKeyPoolSetUp();
    auto run = [binary, keyVersion, &state](int count) {
        TzCurve curve;
        Fill(curve, count);
        const double start = krzbench::ThreadSeconds();
        MemoryWrite out(binary);
        curve.Store(&out.file, false, false, keyVersion);
        const std::vector<unsigned char> bytes = out.Close();
        TzCurve back;
        {
            MemoryRead in(bytes);
            back.RetrieveIfPresent(&in.file, false, false);
        }
        const double seconds = krzbench::ThreadSeconds() - start;
        if (back.KeyGetCount() != count) state.SkipWithError("the stored curve did not come back whole");
        return seconds;
    };
    ReportGrowth(state, krzbench::RunAtNAndTenN(state, run, static_cast<int>(state.range(0))));
    TzKeyPoolTearDown();
}

void BM_PerKey4005AtNAndTenN(benchmark::State& state) { FormAtNAndTenN(state, true, 4005); }
void BM_TextArrays4009AtNAndTenN(benchmark::State& state) { FormAtNAndTenN(state, false, 4009); }

// Keys added one by one with no reserve (as a reader or an editor adds them) at n and 10n: the key
// table must grow by doubling, not by a constant step, for the time to grow like n.
void BM_KeyAddUnreservedAtNAndTenN(benchmark::State& state)
{
    TzKeyPoolSetUp();
    auto run = [&state](int count) {
        TzCurve curve;
        TzCurveKey key;
        key.flags = TzKeyFlags::Linear;
        const double start = krzbench::ThreadSeconds();
        for (int i = 0; i < count; ++i) {
            key.value = static_cast<float>(i % 1013);
            curve.KeyAdd(KrzTimeValue(kFrame * i), key);
        }
        const double seconds = krzbench::ThreadSeconds() - start;
        if (curve.KeyGetCount() != count) state.SkipWithError("keys were lost");
        return seconds;
    };
    ReportGrowth(state, krzbench::RunAtNAndTenN(state, run, static_cast<int>(state.range(0))));
    TzKeyPoolTearDown();
}

// "V" with channels X, Y, Z of 1,000 keys each, and an additive layer of the same.
TzCurveNode* TwoLayerNode()
{
    TzCurveNode* node = TzCurveNode::Create("V", nullptr, 0, 0);
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    for (const char* axis : kAxes) {
        TzCurveNode* channel = TzCurveNode::Create(axis, nullptr, 0, 0);
        TzCurve* curve = TzCurve::Create();
        Fill(*curve, 1000);
        channel->SetCurve(curve, false);
        node->AddChannel(channel);
    }
    TzCurveNode* layer = node->CreateLayer(1, true);
    for (std::int32_t c = 0; layer && c < layer->GetChannelCount(); ++c) Fill(*layer->GetChannel(c)->GetCurve(), 1000);
    return node;
}

TzCurveNode* EmptyOutput()
{
    TzCurveNode* output = TzCurveNode::Create("Out", nullptr, 0, 0);
    for (const char* axis : {"X", "Y", "Z"}) {
        TzCurveNode* channel = TzCurveNode::Create(axis, nullptr, 0, 0);
        channel->SetCurve(TzCurve::Create(), false);
        output->AddChannel(channel);
    }
    return output;
}

// The period that puts `samples` samples over the 1,000 frames of the node's keys.
KrzTimeValue PeriodFor(int samples)
{
    return KrzTimeValue(kFrame * 999 / samples);
}

double TimePlot(TzCurveNode* node, int samples)
{
    TzCurveNode* output = EmptyOutput();
    const KrzTimeValue period = PeriodFor(samples);
    const double start = krzbench::ThreadSeconds();
    PlotCurveNodeLayers(node, nullptr, 0, 0, KrzTimeValue(0), KrzTimeValue(period.Get() * (samples - 1)), period, output,
                        nullptr, false, nullptr);
    const double seconds = krzbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(output->GetChannel(0)->GetCurve()->KeyGetCount());
    TzCurveNode::Destroy(output);
    return seconds;
}

// The same samples by hand: each layer's curves evaluated, summed, appended as keys.
double TimeByHand(TzCurveNode* node, int samples)
{
    TzCurveNode* layer = node->GetLayerChannel();
    TzCurve out[3];
    for (TzCurve& curve : out) curve.ReserveKeys(samples + 1, false);
    const KrzTimeValue period = PeriodFor(samples);
    const KrzTimeValue stop(period.Get() * (samples - 1));
    double base[3], added[3];
    std::int32_t baseHint = 0, layerHint = 0;
    const double start = krzbench::ThreadSeconds();
    for (KrzTimeValue t(0);; t = KrzTimeValue(t.Get() + period.Get())) {
        node->EvaluateCurves(base, t, &baseHint);
        layer->EvaluateCurves(added, t, &layerHint);
        for (int c = 0; c < 3; ++c) out[c].KeyAppend(t, static_cast<float>(base[c] + added[c]));
        if (t > stop) break;
    }
    const double seconds = krzbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(out[0].KeyGetCount());
    return seconds;
}

void BM_PlotAtNAndTenNSamples(benchmark::State& state)
{
    TzKeyPoolSetUp();
    TzCurveNode* node = TwoLayerNode();
    ReportGrowth(state, krzbench::RunAtNAndTenN(
                            state, [node](int samples) { return TimePlot(node, samples); }, static_cast<int>(state.range(0))));
    TzCurveNode::Destroy(node);
    TzKeyPoolTearDown();
}

void BM_PlotBesideEvaluatingByHand(benchmark::State& state)
{
    TzKeyPoolSetUp();
    TzCurveNode* node = TwoLayerNode();
    const int samples = static_cast<int>(state.range(0));
    double plot = 0.0, byHand = 0.0;
    for (auto _ : state) {
        KeepFastest(plot, TimePlot(node, samples));
        KeepFastest(byHand, TimeByHand(node, samples));
    }
    state.counters["plot_ms"] = plot * 1e3;
    state.counters["by_hand_ms"] = byHand * 1e3;
    state.counters["ratio"] = plot / byHand;
    state.counters["reference_ratio"] = 3.0;
    TzCurveNode::Destroy(node);
    TzKeyPoolTearDown();
}

} // namespace

BENCHMARK(BM_ArrayFormBesideFiveArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_PerKey4005AtNAndTenN)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_KeyAddUnreservedAtNAndTenN)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_TextArrays4009AtNAndTenN)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_PlotAtNAndTenNSamples)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_PlotBesideEvaluatingByHand)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
