// Throughput of the binary record layer against its physical limits, each figure beside its
// reference in the same run: writing and reading back 100 MB of double arrays in fields (raw
// in host order, raw byte-swapped, compressed at level 1) beside memcpy and zlib's own deflate /
// inflate at level 1 of the same bytes, and 100 MB of small scalar fields. KRZ_BENCH_MB sets another
// size in MB; the scalar rows print their time beside a plain loop over the same record bytes
// (layer_to_plain, aim 3). Array benchmarks: encoding 0 raw, 1 compressed, 2 byte-swapped (a big-endian file).
//
// Counters: ms_layer and ms_<reference> per iteration, and of_<reference> = reference time / layer
// time (1 is the reference's speed; "target" is the share to reach). <reference> is memcpy, deflate1
// or inflate into a kept buffer whose pages are mapped already. A row whose destination is new
// memory (a file written into a new memory file, arrays read into new storage) also prints
// <reference>_newblock: the same work into a new block obtained as the layer obtains its own (for
// writes as the memory file grows: KrzMalloc of the rounded capacity with huge-page advice; for
// reads as a tree takes its storage: detail::KrzNewLargeBlock), freed at the end, all timed: what
// any writer or reader of new memory pays at least on this machine.
#include "KrzBenchRuns.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzLargeBlock.h"

#include "KrzBenchRatio.h"
#include "KrzBulkReference.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace krzsdk;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kDoublesPerField = 131072;  // 1 MB per array value

using krzbench::Doubles;
using krzbench::TotalBytes;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::int64_t ArrayBytes()
{
    return static_cast<std::int64_t>(Doubles().size() * sizeof(double));
}

// Encodings of the array benchmarks.
enum Encoding { kRaw = 0, kCompressed = 1, kSwapped = 2 };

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

void WriteArrays(KrzTokenStream& channel, Encoding encoding)
{
    KrzStatus status;
    KrzFieldStream64 stream(&status);
    stream.SetChannel(&channel);
    stream.SetVersion7Mode(true);
    stream.SetArrayCompression(encoding == kCompressed);
    stream.SetCompressionLevel(1);
    stream.SetByteSwap(encoding == kSwapped);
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

double ReadArrays(KrzTokenStream& channel, Encoding encoding)
{
    const bool swapped = encoding == kSwapped;
    KrzFieldTree tree(&channel, 1, true, swapped, 1);
    if (!tree.Parse()) std::abort();
    std::int32_t index = -1;
    KrzFieldList* list = tree.FindFieldList("Vertices", index);
    double sum = 0;
    for (std::int32_t i = 0; i < list->GetInstanceCount(); ++i) {
        const KrzFieldArray<double> array = list->GetInstance(i)->GetDoubleArray(0, swapped, &tree);
        if (array.count != kDoublesPerField) std::abort();
        sum += array.elements[array.count - 1];
    }
    return sum;
}

// memcpy of the bulk data into `target`; its time.
double TimeMemcpy(void* target)
{
    const std::vector<double>& data = Doubles();
    const Clock::time_point start = Clock::now();
    std::memcpy(target, data.data(), data.size() * sizeof(double));
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
    return Seconds(start);
}

// A new block of `bytes` obtained the way the memory file grows its block: the rounded capacity
// from KrzMalloc, advised for huge pages. Aborts when memory runs out.
void* NewFileBlock(std::uint64_t bytes)
{
    const std::uint64_t capacity = detail::KrzLargeBlockCapacity(bytes);
    void* block = KrzMalloc(static_cast<std::size_t>(capacity));
    if (block == nullptr) std::abort();
    detail::KrzAdviseLargeBlock(block, capacity);
    return block;
}

// A new block of `bytes` as a tree takes its buffer and decode storage when none is cached.
detail::KrzLargeBlock NewReadBlock(std::uint64_t bytes)
{
    detail::KrzLargeBlock block = detail::KrzNewLargeBlock(bytes);
    if (block.data == nullptr) std::abort();
    return block;
}

// memcpy of the bulk data into a new block, freed at the end: one as a file written in memory
// grows, or (`read`) one as a read's storage; its time.
double TimeMemcpyNewBlock(bool read)
{
    const Clock::time_point start = Clock::now();
    const auto bytes = static_cast<std::uint64_t>(ArrayBytes());
    if (read) {
        detail::KrzLargeBlock block = NewReadBlock(bytes);
        TimeMemcpy(block.data);
        detail::KrzFreeLargeBlock(block);
    } else {
        void* block = NewFileBlock(bytes);
        TimeMemcpy(block);
        KrzFree(block);
    }
    return Seconds(start);
}

// zlib's own deflate at level 1 of the bulk data into `target` (compressBound bytes); its time.
double TimeDeflate(unsigned char* target, uLong capacity, uLongf* length = nullptr)
{
    const std::vector<double>& data = Doubles();
    uLongf produced = capacity;
    const Clock::time_point start = Clock::now();
    if (compress2(target, &produced, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size() * sizeof(double)), 1) != Z_OK) {
        std::abort();
    }
    benchmark::DoNotOptimize(target);
    const double seconds = Seconds(start);
    if (length != nullptr) *length = produced;
    return seconds;
}

double TimeDeflateNewBlock(uLong capacity)
{
    const Clock::time_point start = Clock::now();
    auto* block = static_cast<unsigned char*>(NewFileBlock(capacity));
    TimeDeflate(block, capacity);
    KrzFree(block);
    return Seconds(start);
}

// zlib's own inflate of `compressed` into `target` (the bulk size); its time.
double TimeInflate(const std::vector<unsigned char>& compressed, void* target)
{
    uLongf length = static_cast<uLongf>(ArrayBytes());
    const Clock::time_point start = Clock::now();
    if (uncompress(static_cast<Bytef*>(target), &length, compressed.data(), static_cast<uLong>(compressed.size())) !=
        Z_OK) {
        std::abort();
    }
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
    return Seconds(start);
}

double TimeInflateNewBlock(const std::vector<unsigned char>& compressed)
{
    const Clock::time_point start = Clock::now();
    detail::KrzLargeBlock block = NewReadBlock(static_cast<std::uint64_t>(ArrayBytes()));
    TimeInflate(compressed, block.data);
    detail::KrzFreeLargeBlock(block);
    return Seconds(start);
}

const std::vector<unsigned char>& Compressed()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> out(compressBound(static_cast<uLong>(ArrayBytes())));
        uLongf length = 0;
        TimeDeflate(out.data(), static_cast<uLong>(out.size()), &length);
        out.resize(length);
        return out;
    }();
    return bytes;
}

// Sums of the timed parts of all iterations.
struct Totals {
    double layer = 0;
    double reference = 0;
    double referenceNewBlock = 0;
};

void Report(benchmark::State& state, const Totals& t, const char* reference, bool newMemory, double target)
{
    const double n = static_cast<double>(state.iterations());
    const std::string name(reference);
    state.counters["ms_layer"] = t.layer * 1000 / n;
    state.counters["ms_" + name] = t.reference * 1000 / n;
    state.counters["of_" + name] = t.reference / t.layer;
    if (newMemory) {
        state.counters["ms_" + name + "_newblock"] = t.referenceNewBlock * 1000 / n;
        state.counters["of_" + name + "_newblock"] = t.referenceNewBlock / t.layer;
    }
    if (target > 0) state.counters["target"] = target;
    state.SetBytesProcessed(state.iterations() * ArrayBytes());
}

// Runs the layer's operation, its kept-buffer reference and (rows into new memory) its new-block
// reference once per iteration, side by side under the same conditions; the iteration time is the
// layer's. One untimed round of the layer and the new-block reference first: the first large
// blocks a process fills with huge pages cost far more than later ones on some virtual machines
// (the host backs the guest's memory on first use), which is no part of either.
template <typename Layer, typename Kept, typename NewBlock>
Totals RunPaired(benchmark::State& state, Layer layer, Kept kept, NewBlock newBlock)
{
    layer();
    newBlock();
    Totals t;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        layer();
        const double seconds = Seconds(start);
        t.layer += seconds;
        t.reference += kept();
        t.referenceNewBlock += newBlock();
        state.SetIterationTime(seconds);
    }
    return t;
}

// The references of a write (memcpy, or deflate at level 1 for compressed arrays) and of a read
// (memcpy, or inflate): into a kept buffer, and for rows that fill new memory also into a new
// block taken as the layer takes its own.
struct References {
    References(Encoding encoding, bool write, bool newMemory) : encoding(encoding), write(write), newMemory(newMemory)
    {}
    double Kept()
    {
        if (encoding != kCompressed) return TimeMemcpy(kept.data());
        if (write) return TimeDeflate(deflated.data(), static_cast<uLong>(deflated.size()));
        return TimeInflate(Compressed(), kept.data());
    }
    double NewBlock() const
    {
        if (!newMemory) return 0;
        if (encoding != kCompressed) return TimeMemcpyNewBlock(!write);
        if (write) return TimeDeflateNewBlock(static_cast<uLong>(deflated.size()));
        return TimeInflateNewBlock(Compressed());
    }
    const char* Name() const { return encoding != kCompressed ? "memcpy" : write ? "deflate1" : "inflate"; }
    // Raw arrays aim at half of memcpy, compressed ones at 0.8 of zlib; swapped ones have no aim.
    double Target() const { return encoding == kCompressed ? 0.8 : encoding == kRaw ? 0.5 : 0; }

    Encoding encoding;
    bool write;
    bool newMemory;
    std::vector<double> kept = std::vector<double>(Doubles().size());
    std::vector<unsigned char> deflated =
        std::vector<unsigned char>(write ? compressBound(static_cast<uLong>(ArrayBytes())) : 0);
};

template <typename Layer>
void RunRow(benchmark::State& state, References& references, Layer layer)
{
    const Totals t = RunPaired(
        state, layer, [&] { return references.Kept(); }, [&] { return references.NewBlock(); });
    Report(state, t, references.Name(), references.newMemory, references.Target());
}

// Each iteration writes a new file into a memory file of its own, handed back and freed at its end.
void BM_WriteDoubleArrays(benchmark::State& state)
{
    const auto encoding = static_cast<Encoding>(state.range(0));
    References references(encoding, true, true);
    RunRow(state, references, [&] {
        MemoryTarget target;
        WriteArrays(target.channel, encoding);
        benchmark::DoNotOptimize(target.channel.GetSize());
    });
}

// Each read's tree fills new memory: the blocks the record layer would keep for the next read go
// back to the system at the end of each read (timed), as they all did before the layer kept any.
void BM_ReadDoubleArrays(benchmark::State& state)
{
    const auto encoding = static_cast<Encoding>(state.range(0));
    MemoryTarget file;
    WriteArrays(file.channel, encoding);
    References references(encoding, false, true);
    RunRow(state, references, [&] {
        benchmark::DoNotOptimize(ReadArrays(file.channel, encoding));
        KrzFieldTree::ReleaseCachedBlocks();
    });
}

// A reader that reads file after file: after the untimed first round every read's tree takes its
// buffer and decode storage from the blocks the record layer kept of the read before (and the
// file's own pages have been read once).
void BM_ReadDoubleArraysWarm(benchmark::State& state)
{
    const auto encoding = static_cast<Encoding>(state.range(0));
    MemoryTarget file;
    WriteArrays(file.channel, encoding);
    References references(encoding, false, false);
    RunRow(state, references, [&] { benchmark::DoNotOptimize(ReadArrays(file.channel, encoding)); });
    KrzFieldTree::ReleaseCachedBlocks();
}

// The layer's own work with the memory in place: the arrays are written over a memory file that
// already holds a file of the same size, as a writer that reuses one memory file for file after
// file. The untimed first round matters here too: the file's growth moved its pages (realloc
// remaps large blocks), and on some virtual machines the first touch of a moved page costs a fault
// as dear as a new page's, which is no part of writing the next file.
void BM_OverwriteDoubleArrays(benchmark::State& state)
{
    MemoryTarget file;
    WriteArrays(file.channel, kRaw);
    References references(kRaw, true, false);
    auto overwrite = [&] {
        file.channel.Seek(1, 0);
        WriteArrays(file.channel, kRaw);
    };
    RunRow(state, references, overwrite);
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

// The scalar rows count processor time of the thread (the machine is shared).
struct CpuClock {
    using time_point = double;
    static double now() { return krzbench::ThreadSeconds(); }
};
double CpuSeconds(double start) { return krzbench::ThreadSeconds() - start; }

// The plain loop the scalar rows are measured beside: the same records (64-bit header words, the
// name, then each value's type byte and payload) written into a kept buffer by hand, each header
// patched once its values are in; and read back by walking the headers and copying each value
// into a local by its type. What any code that writes or reads these bytes does at least.
class PlainRecords {
public:
    explicit PlainRecords(std::size_t bytes) : mBytes(bytes) {}

    // The same bytes as WriteScalars; returns their count.
    std::size_t Write()
    {
        unsigned char* out = mBytes.data();
        std::size_t at = 0;
        out[at++] = 1;  // the channel's flags byte
        const std::int64_t count = ScalarFieldCount();
        for (std::int64_t i = 0; i < count; ++i) {
            const std::size_t header = at;
            at += 24;
            out[at++] = 4;
            std::memcpy(out + at, "Node", 4);
            at += 4;
            const std::size_t values = at;
            const auto int32 = static_cast<std::int32_t>(i);
            const double number = static_cast<double>(i) * 0.5;
            const float single = 1.25f;
            const std::int64_t int64 = i * 46186158;
            at = Put(out, at, 'I', &int32, 4);
            at = Put(out, at, 'D', &number, 8);
            at = Put(out, at, 'F', &single, 4);
            at = Put(out, at, 'L', &int64, 8);
            const std::uint32_t length = 4;
            out[at++] = 'S';
            std::memcpy(out + at, &length, 4);
            std::memcpy(out + at + 4, "Mesh", 4);
            at += 8;
            const std::uint64_t words[3] = {at, 5, at - values};
            std::memcpy(out + header, words, sizeof words);
        }
        std::memset(out + at, 0, 25);
        return at + 25;
    }

    // Walks the records of `bytes` (as WriteScalars left them), copying each value; their sum.
    static double Read(const unsigned char* bytes, std::size_t size)
    {
        double sum = 0;
        std::size_t at = 1;
        while (at + 25 <= size) {
            std::uint64_t words[3];
            std::memcpy(words, bytes + at, sizeof words);
            if (words[0] == 0 || words[0] > size) break;
            std::size_t value = at + 25 + bytes[at + 24];
            for (std::uint64_t v = 0; v < words[1] && value < words[0]; ++v) {
                const char type = static_cast<char>(bytes[value++]);
                switch (type) {
                case 'I': { std::int32_t x; std::memcpy(&x, bytes + value, 4); sum += x; value += 4; break; }
                case 'F': { float x; std::memcpy(&x, bytes + value, 4); sum += x; value += 4; break; }
                case 'D': { double x; std::memcpy(&x, bytes + value, 8); sum += x; value += 8; break; }
                case 'L': { std::int64_t x; std::memcpy(&x, bytes + value, 8); sum += static_cast<double>(x); value += 8; break; }
                case 'S': {
                    std::uint32_t length;
                    std::memcpy(&length, bytes + value, 4);
                    char text[16] = {};
                    std::memcpy(text, bytes + value + 4, length < sizeof text ? length : sizeof text - 1);
                    sum += text[0];
                    value += 4 + length;
                    break;
                }
                default: value = words[0]; break;
                }
            }
            at = static_cast<std::size_t>(words[0]);
        }
        return sum;
    }

private:
    static std::size_t Put(unsigned char* out, std::size_t at, char type, const void* value, std::size_t size)
    {
        out[at] = static_cast<unsigned char>(type);
        std::memcpy(out + at + 1, value, size);
        return at + 1 + size;
    }

    std::vector<unsigned char> mBytes;
};

// FNV-1a of a byte range, so that two builds can show they write the same file.
double Fnv32(const void* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return static_cast<double>(hash);
}

// The bytes of a file written into a memory channel.
std::vector<unsigned char> FileBytes(KrzTokenStream& channel)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(channel.GetSize()));
    channel.Seek(0, 0);
    if (channel.Read(bytes.data(), static_cast<std::int64_t>(bytes.size())) != static_cast<std::int64_t>(bytes.size()))
        std::abort();
    return bytes;
}

// Counters of a scalar row: the layer's time beside the plain loop's, their ratio and its aim.
void ReportScalars(benchmark::State& state, double layer, double plain, std::int64_t bytes)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_layer"] = layer * 1e3 / n;
    state.counters["ms_plain_loop"] = plain * 1e3 / n;
    state.counters["layer_to_plain"] = layer / plain;
    state.counters["layer_to_plain_aim"] = 3.0;
    state.counters["fields"] = static_cast<double>(ScalarFieldCount());
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_WriteScalarFields(benchmark::State& state)
{
    std::int64_t bytes = 0;
    double layer = 0, plain = 0, hash = 0;
    PlainRecords records(static_cast<std::size_t>(ScalarFieldCount()) * 80 + 4096);
    for (auto _ : state) {
        double start = CpuClock::now();
        {
            MemoryTarget target;
            WriteScalars(target.channel);
            bytes = target.channel.GetSize();
            layer += CpuSeconds(start);
            hash = Fnv32(FileBytes(target.channel).data(), static_cast<std::size_t>(bytes));
        }
        start = CpuClock::now();
        const std::size_t written = records.Write();
        benchmark::ClobberMemory();
        plain += CpuSeconds(start);
        if (static_cast<std::int64_t>(written) != bytes) std::abort();
    }
    ReportScalars(state, layer, plain, bytes);
    state.counters["file_fnv32"] = hash;
}

void BM_ReadScalarFields(benchmark::State& state)
{
    MemoryTarget file;
    WriteScalars(file.channel);
    const std::int64_t bytes = file.channel.GetSize();
    const std::vector<unsigned char> copy = FileBytes(file.channel);
    double layer = 0, plain = 0;
    for (auto _ : state) {
        double start = CpuClock::now();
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
        layer += CpuSeconds(start);
        start = CpuClock::now();
        const double walked = PlainRecords::Read(copy.data(), copy.size());
        benchmark::DoNotOptimize(walked);
        plain += CpuSeconds(start);
    }
    ReportScalars(state, layer, plain, bytes);
}

BENCHMARK(BM_WriteDoubleArrays)
    ->ArgName("encoding")->Arg(kRaw)->Arg(kCompressed)->Arg(kSwapped)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadDoubleArrays)
    ->ArgName("encoding")->Arg(kRaw)->Arg(kCompressed)->Arg(kSwapped)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadDoubleArraysWarm)
    ->ArgName("encoding")->Arg(kRaw)->Arg(kCompressed)->Arg(kSwapped)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_OverwriteDoubleArrays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_WriteScalarFields)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_ReadScalarFields)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));

} // namespace
