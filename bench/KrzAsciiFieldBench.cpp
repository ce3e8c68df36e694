// Throughput of the text encoding of field records, in one run: writing and reading back 20 MB of
// doubles as text arrays (131072 per field) and as scalar fields (16 per field), beside the plain
// loop of the same number conversions ("%.15g" out, strtod back in) that bounds them. The target:
// within twice the plain loop. KRZ_BENCH_MB sets another size in MB. BM_TextNestingDepth reads the
// same fields in blocks nested 2 and 20 deep, every block parsed: the time should not grow with
// the depth (target ratio 1.5).
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzTokenStream.h"

#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

constexpr std::int32_t kDoublesPerArray = 131072;
constexpr int kDoublesPerScalarField = 16;

std::int64_t TotalBytes()
{
    const char* mb = std::getenv("KRZ_BENCH_MB");
    const long value = mb != nullptr ? std::atol(mb) : 20;
    return static_cast<std::int64_t>(value > 0 ? value : 20) << 20;
}

// Vertex-like values with a full range of digits.
const std::vector<double>& Doubles()
{
    static const std::vector<double> data = [] {
        std::vector<double> values(static_cast<std::size_t>(TotalBytes() / 8));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<double>(i) * 0.001) * 1000.0;
        return values;
    }();
    return data;
}

// A text stream writing into a memory block; the text is kept for the read benchmarks.
class TextTarget {
public:
    TextTarget()
    {
        mBlock = KrzMalloc(1);
        mChannel.OpenMemory(mBlock, 0);
        mStream.SetChannel(&mChannel);
        mStream.SetBinary(false);
        mStream.SetVersion7Mode(true);
        mStream.ResetRecordState();
    }
    ~TextTarget()
    {
        mChannel.TakeMemoryBlock(&mBlock);
        mChannel.Close();
        KrzFree(mBlock);
    }
    KrzFieldStream& Stream() { return mStream; }
    KrzTokenStream& Channel() { return mChannel; }
    void Check() const
    {
        if (mStatus.code != KrzStatusCode::Success) std::abort();
    }

private:
    void* mBlock;
    KrzTokenStream mChannel;
    KrzStatus mStatus;
    KrzFieldStream32 mStream{&mStatus};
};

void WriteArrays(KrzFieldStream& stream)
{
    const std::vector<double>& data = Doubles();
    for (std::size_t start = 0; start + kDoublesPerArray <= data.size(); start += kDoublesPerArray) {
        stream.BeginField("Vertices");
        stream.PutDoubleArray(kDoublesPerArray, data.data() + start);
        stream.EndField();
    }
}

void WriteScalars(KrzFieldStream& stream)
{
    const std::vector<double>& data = Doubles();
    for (std::size_t start = 0; start + kDoublesPerScalarField <= data.size(); start += kDoublesPerScalarField) {
        stream.BeginField("P");
        for (int i = 0; i < kDoublesPerScalarField; ++i) stream.PutDouble(data[start + static_cast<std::size_t>(i)]);
        stream.EndField();
    }
}

double ReadAll(KrzTokenStream& channel, bool arrays)
{
    KrzFieldTree tree(&channel, 0, false, false, 0);
    if (!tree.Parse()) std::abort();
    double sum = 0;
    std::int32_t index = -1;
    KrzFieldList* list = tree.FindFieldList(arrays ? "Vertices" : "P", index);
    for (std::int32_t n = 0; list != nullptr && n < list->GetInstanceCount(); ++n) {
        KrzFieldInstance* instance = list->GetInstance(n);
        if (arrays) {
            const KrzFieldArray<double> array = instance->GetDoubleArray(0, false, &tree);
            for (std::int32_t i = 0; i < array.count; ++i) sum += array.elements[i];
        } else {
            for (std::int32_t v = 0; v < instance->GetValueCount(); ++v) sum += instance->GetDouble(v, false);
        }
    }
    return sum;
}

void Count(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TotalBytes());
}

void BM_PlainConversionsOutAndBack(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    char text[64];
    for (auto _ : state) {
        double sum = 0;
        for (double value : data) {
            const auto end = std::to_chars(text, text + 63, value, std::chars_format::general, 15).ptr;
            *end = '\0';
            sum += std::strtod(text, nullptr);
        }
        benchmark::DoNotOptimize(sum);
    }
    Count(state);
}

void BM_TextArraysWrite(benchmark::State& state)
{
    for (auto _ : state) {
        TextTarget target;
        WriteArrays(target.Stream());
        target.Check();
    }
    Count(state);
}

void BM_TextArraysRead(benchmark::State& state)
{
    TextTarget target;
    WriteArrays(target.Stream());
    for (auto _ : state) benchmark::DoNotOptimize(ReadAll(target.Channel(), true));
    Count(state);
}

void BM_TextArraysWriteAndRead(benchmark::State& state)
{
    for (auto _ : state) {
        TextTarget target;
        WriteArrays(target.Stream());
        benchmark::DoNotOptimize(ReadAll(target.Channel(), true));
    }
    Count(state);
}

void BM_TextScalarsWriteAndRead(benchmark::State& state)
{
    for (auto _ : state) {
        TextTarget target;
        WriteScalars(target.Stream());
        benchmark::DoNotOptimize(ReadAll(target.Channel(), false));
    }
    Count(state);
}

// 64 chains of blocks `depth` deep, the innermost holding `fields` fields of three values each:
// almost all bytes are the fields, whatever the depth.
std::string NestedText(int depth, int fields)
{
    std::string text;
    for (int chain = 0; chain < 64; ++chain) {
        for (int level = 0; level < depth; ++level) {
            const std::string indent(static_cast<std::size_t>(level), '\t');
            text += indent + "Level" + std::to_string(level) + ": \"n\" {\n";
        }
        for (int field = 0; field < fields / 64; ++field)
            text += "\tP: " + std::to_string(field) + ",2.5,\"text\"\n";
        for (int level = depth - 1; level >= 0; --level)
            text += std::string(static_cast<std::size_t>(level), '\t') + "}\n";
    }
    return text;
}

// Parses the tree and every block inside it; the number of fields read.
std::int64_t ParseAll(KrzFieldTree& tree)
{
    if (!tree.Parse()) std::abort();
    std::int64_t fields = 0;
    for (std::int32_t f = 0; f < tree.GetFieldCount(); ++f) {
        KrzFieldList* list = tree.GetFieldList(f);
        for (std::int32_t n = 0; n < list->GetInstanceCount(); ++n) {
            ++fields;
            const std::int64_t child = list->GetInstance(n)->GetChildOffset();
            if (child == 0) continue;
            KrzFieldTree* inner = tree.EnterChild(child);
            if (inner == nullptr) std::abort();
            fields += ParseAll(*inner);
            tree.LeaveChild();
        }
    }
    return fields;
}

// Seconds to parse all blocks of the text, the fastest of three rounds.
double SecondsToParse(const std::string& text)
{
    void* block = KrzMalloc(text.size());
    if (block == nullptr) std::abort();
    std::memcpy(block, text.data(), text.size());
    KrzTokenStream channel;
    channel.OpenMemory(block, static_cast<std::int64_t>(text.size()));
    const double seconds = krzbench::SecondsPerCall(1, [&](int) {
        KrzFieldTree tree(&channel, 0, false, false, 0);
        benchmark::DoNotOptimize(ParseAll(tree));
    });
    void* taken = nullptr;
    channel.TakeMemoryBlock(&taken);
    channel.Close();
    KrzFree(taken != nullptr ? taken : block);
    return seconds;
}

void BM_TextNestingDepth(benchmark::State& state)
{
    const int fields = krzbench::Size(262144, 4096);
    const std::string shallow = NestedText(2, fields);
    const std::string deep = NestedText(20, fields);
    double atTwo = 0.0;
    double atTwenty = 0.0;
    for (auto _ : state) {
        atTwo = SecondsToParse(shallow);
        atTwenty = SecondsToParse(deep);
    }
    state.counters["depth2_ms"] = atTwo * 1e3;
    state.counters["depth20_ms"] = atTwenty * 1e3;
    state.counters["bytes20_over_2"] = static_cast<double>(deep.size()) / static_cast<double>(shallow.size());
    state.counters["ratio"] = atTwo > 0.0 ? atTwenty / atTwo : 0.0;
    state.counters["target_ratio"] = 1.5;
}

} // namespace

BENCHMARK(BM_PlainConversionsOutAndBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextArraysWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextArraysRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextArraysWriteAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextScalarsWriteAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextNestingDepth)->Unit(benchmark::kMillisecond)->Iterations(1);
