// Throughput of the binary record layer against its physical limits, in one run: writing and
// reading back 100 MB of double arrays in fields (compressed at level 1 and raw) and 100 MB of
// small scalar fields, beside memcpy and zlib's own deflate / inflate at level 1 of the same
// bytes. KRZ_BENCH_MB sets another size in MB.
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzTokenStream.h"

#include "KrzBulkReference.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace krzsdk;

namespace {

constexpr std::int32_t kDoublesPerField = 131072;  // 1 MB per array value

using krzbench::Doubles;
using krzbench::TotalBytes;
using krzbench::BM_Memcpy;
using krzbench::BM_MemcpyFreshBlock;

// A channel writing into a memory block of its own; the block is handed back and freed at the end.
struct MemoryTarget {
    MemoryTarget()
    {
        block = KrzMalloc(1);
        channel.OpenMemory(block, 0);
        const unsigned char flags = 1;
        channel.Write(&flags, 1);
    }
    ~MemoryTarget()
    {
        channel.TakeMemoryBlock(&block);
        channel.Close();
        KrzFree(block);
    }
    void* block;
    KrzTokenStream channel;
};

void WriteArrays(KrzTokenStream& channel, bool compress)
{
    KrzStatus status;
    KrzFieldStream64 stream(&status);
    stream.SetChannel(&channel);
    stream.SetVersion7Mode(true);
    stream.SetArrayCompression(compress);
    stream.SetCompressionLevel(1);
    stream.ResetRecordState();
    const std::vector<double>& data = Doubles();
    for (std::size_t start = 0; start + kDoublesPerField <= data.size(); start += kDoublesPerField) {
        stream.BeginField("Vertices");
        stream.PutDoubleArray(kDoublesPerField, data.data() + start);
        stream.EndField();
    }
    stream.WriteNullRecord();
    if (status.code != KrzStatusCode::Success) std::abort();
}

std::int64_t ScalarFieldCount()
{
    // "Node": I, D, F, L and a short text: 25 + 5 + 9 + 5 + 9 + 9 = 62 bytes per record.
    return TotalBytes() / 62;
}

void WriteScalars(KrzTokenStream& channel)
{
    KrzStatus status;
    KrzFieldStream64 stream(&status);
    stream.SetChannel(&channel);
    stream.ResetRecordState();
    const std::int64_t count = ScalarFieldCount();
    for (std::int64_t i = 0; i < count; ++i) {
        stream.BeginField("Node");
        stream.PutInt32Value(static_cast<std::int32_t>(i));
        stream.PutDouble(static_cast<double>(i) * 0.5);
        stream.PutFloat(1.25f);
        stream.PutInt64Value(i * 46186158);
        stream.PutString("Mesh");
        stream.EndField();
    }
    stream.WriteNullRecord();
    if (status.code != KrzStatusCode::Success) std::abort();
}

std::vector<unsigned char> ZlibCompress(const std::vector<double>& data)
{
    uLongf length = compressBound(static_cast<uLong>(data.size() * sizeof(double)));
    std::vector<unsigned char> out(length);
    compress2(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size() * sizeof(double)), 1);
    out.resize(length);
    return out;
}

void BM_ZlibDeflateLevel1(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    for (auto _ : state) benchmark::DoNotOptimize(ZlibCompress(data).size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size() * sizeof(double)));
}

void BM_ZlibInflate(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    const std::vector<unsigned char> compressed = ZlibCompress(data);
    std::vector<double> target(data.size());
    for (auto _ : state) {
        uLongf length = static_cast<uLongf>(target.size() * sizeof(double));
        uncompress(reinterpret_cast<Bytef*>(target.data()), &length, compressed.data(),
                   static_cast<uLong>(compressed.size()));
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size() * sizeof(double)));
}

void BM_WriteDoubleArrays(benchmark::State& state)
{
    const bool compress = state.range(0) != 0;
    for (auto _ : state) {
        MemoryTarget target;
        WriteArrays(target.channel, compress);
        benchmark::DoNotOptimize(target.channel.GetSize());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Doubles().size() * sizeof(double)));
}

void BM_ReadDoubleArrays(benchmark::State& state)
{
    const bool compress = state.range(0) != 0;
    MemoryTarget file;
    WriteArrays(file.channel, compress);
    for (auto _ : state) {
        KrzFieldTree tree(&file.channel, 1, true, false, 1);
        if (!tree.Parse()) std::abort();
        std::int32_t index = -1;
        KrzFieldList* list = tree.FindFieldList("Vertices", index);
        double sum = 0;
        for (std::int32_t i = 0; i < list->GetInstanceCount(); ++i) {
            const KrzFieldArray<double> array = list->GetInstance(i)->GetDoubleArray(0, false, &tree);
            sum += array.elements[array.count - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Doubles().size() * sizeof(double)));
}

void BM_WriteScalarFields(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto _ : state) {
        MemoryTarget target;
        WriteScalars(target.channel);
        bytes = target.channel.GetSize();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["fields"] = static_cast<double>(ScalarFieldCount());
}

void BM_ReadScalarFields(benchmark::State& state)
{
    MemoryTarget file;
    WriteScalars(file.channel);
    const std::int64_t bytes = file.channel.GetSize();
    for (auto _ : state) {
        KrzFieldTree tree(&file.channel, 1, true, false, 1);
        if (!tree.Parse()) std::abort();
        std::int32_t index = -1;
        KrzFieldList* list = tree.FindFieldList("Node", index);
        double sum = 0;
        for (std::int32_t i = 0; i < list->GetInstanceCount(); ++i) {
            KrzFieldInstance* node = list->GetInstance(i);
            sum += node->GetInt32(0, false) + node->GetDouble(1, false) + node->GetFloat(2, false) +
                   static_cast<double>(node->GetInt64(3, false)) + node->GetText(4, false)[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["fields"] = static_cast<double>(ScalarFieldCount());
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFreshBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibDeflateLevel1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteDoubleArrays)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadDoubleArrays)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteScalarFields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadScalarFields)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
