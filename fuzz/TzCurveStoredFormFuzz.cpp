// The stored form of curves and curve nodes read from untrusted bytes. The first byte chooses the
// road: bit 1 set, the rest is a whole scene file (binary or text) opened as it is; clear, the rest
// is a small program of field writes (fields from the stored form's names, values of every type,
// nested blocks) that becomes a block in a binary (bit 0 set) or text file. Each file is read by
// TzCurve::Retrieve and TzCurveNode::RetrieveNew; after each read every curve's keys rise
// strictly, each key has an attribute record, both extrapolation modes are 1-5 and change
// delivery is on, and every layer chain rises in layer id. With KRZ_FUZZ_WRITE_SEEDS set to a
// folder, writes seeds there (real stored curves and trees, and the damaged blocks the reader
// must survive) and exits.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzKeyPools.h"
#include "scene/animation/timewarp/KrzTimeWarpSet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The longest input of a run (the -max_len of TzCurveStoredFormFuzz.flags): every seed fits in it
// (the seed writer fails on one that does not). Without it the run took the largest seed's length,
// and programs grown that long cost far more than they added.
constexpr std::size_t kLargestSeed = 4608;

const char* const kNames[] = {"Default", "KeyVer", "KeyCount", "Key", "KeyTime", "KeyValueFloat", "KeyValueDouble",
                              "KeyAttrFlags", "KeyAttrDataFloat", "KeyAttrRefCount", "Pre-Extrapolation",
                              "Post-Extrapolation", "Type", "Repetition", "Color", "Channel", "LayerChannel",
                              "LayerID", "LayerType", "UserName", "TimeWarpID", "X"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];
const char kLetters[] = "CLUsbadpqtTnBHIORAZxrlcik0 ";

enum Op : std::uint8_t { OpBeginField, OpPutValue, OpEndField, OpBeginBlock, OpEndBlock };
enum ValueType : std::uint8_t { VTime, VDouble, VChar, VText, VInt, VInt64s, VFloats, VDoubles, VInts, VUInts };

using Cursor = krzfuzz::ByteCursor;

// Writes the program into the file, keeping the field and block nesting well formed; the program
// ends where the nesting would reach `maxDepth` fields.
void RunProgram(Cursor& in, KrzFieldFile& file, std::size_t maxDepth)
{
    // true: a block is open; false: a field is open (values allowed).
    std::vector<bool> stack;
    while (in.Left() > 0 && stack.size() < maxDepth) {
        const std::uint8_t op = in.Read<std::uint8_t>() % 5;
        const bool inField = !stack.empty() && !stack.back();
        switch (op) {
        case OpBeginField:
            if (inField) break;
            file.BeginWriteField(kNames[in.Read<std::uint8_t>() % kNameCount]);
            stack.push_back(false);
            break;
        case OpPutValue: {
            if (!inField) break;
            const std::uint8_t type = in.Read<std::uint8_t>() % 10;
            std::uint8_t count = in.Read<std::uint8_t>() % 48;
            switch (type) {
            case VTime: file.PutTime(KrzTimeValue(in.Read<std::int64_t>())); break;
            case VDouble: file.PutDouble(in.Read<double>()); break;
            case VChar: {
                const std::uint8_t c = in.Read<std::uint8_t>();
                file.PutChar(c < 200 ? kLetters[c % (sizeof kLetters - 1)] : static_cast<char>(c));
                break;
            }
            case VText: file.PutString(kNames[count % kNameCount]); break;
            case VInt: file.PutInt(in.Read<std::int32_t>()); break;
            case VInt64s: {
                std::int64_t values[48];
                for (int i = 0; i < count; ++i) values[i] = in.Read<std::int64_t>() % 100000;
                file.PutInt64Array(count, values);
                break;
            }
            case VFloats: {
                float values[48];
                for (int i = 0; i < count; ++i) values[i] = in.Read<float>();
                file.PutFloatArray(count, values);
                break;
            }
            case VDoubles: {
                double values[48];
                for (int i = 0; i < count; ++i) values[i] = in.Read<double>();
                file.PutDoubleArray(count, values);
                break;
            }
            case VInts: {
                std::int32_t values[48];
                for (int i = 0; i < count; ++i) values[i] = in.Read<std::int32_t>();
                file.PutIntArray(count, values);
                break;
            }
            default: {
                std::uint32_t values[48];
                for (int i = 0; i < count; ++i) values[i] = in.Read<std::uint8_t>();
                file.PutUIntArray(count, values);
                break;
            }
            }
            break;
        }
        case OpEndField:
            if (!inField) break;
            file.EndWriteField();
            stack.pop_back();
            break;
        case OpBeginBlock:
            if (!inField) break;
            file.BeginWriteBlock();
            stack.back() = true;
            break;
        default:
            if (stack.empty() || !stack.back()) break;
            file.EndWriteBlock();
            file.EndWriteField();
            stack.pop_back();
            break;
        }
    }
    while (!stack.empty()) {
        if (stack.back()) file.EndWriteBlock();
        file.EndWriteField();
        stack.pop_back();
    }
}

std::vector<unsigned char> WriteFile(bool binary, const std::function<void(KrzFieldFile&)>& body)
{
    std::vector<unsigned char> bytes;
    KrzStatus status;
    KrzFieldFile file(true, &status);
    file.SetVersion7Mode(true);
    KrzFileHeaderInfo info;
    info.fileVersion = 7500;
    void* block = KrzMalloc(1);
    if (!block || !file.CreateInMemory(block, 0, nullptr, binary, false, &info)) {
        KrzFree(block);
        return bytes;
    }
    body(file);
    void* out = nullptr;
    std::int64_t length = 0;
    file.CloseWithEmbeddedData(&out, &length);
    if (out) bytes.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + length);
    KrzFree(out ? out : block);
    return bytes;
}

void Require(bool condition)
{
    if (!condition) std::abort();
}

void CheckCurve(const TzCurve* curve)
{
    if (!curve) return;
    for (std::int32_t i = 0; i < curve->KeyGetCount(); ++i) {
        Require(curve->KeyGetAttribute(i) != nullptr);
        if (i > 0) Require(curve->KeyGetTime(i - 1) < curve->KeyGetTime(i));
    }
    // Mode 0 is what unknown extrapolation letters read as.
    Require(curve->GetPreExtrapolation() >= 0 && curve->GetPreExtrapolation() <= 5);
    Require(curve->GetPostExtrapolation() >= 0 && curve->GetPostExtrapolation() <= 5);
    Require((curve->GetStatusBits() & TzCurve::StatusDeliverAtOnce) != 0);
    Require(curve->CheckStorage());
    // Evaluation over the keys and beyond stays defined.
    TzCurve* writable = const_cast<TzCurve*>(curve);
    for (std::int32_t i = 0; i < curve->KeyGetCount() && i < 64; ++i) writable->Evaluate(curve->KeyGetTime(i));
}

void CheckTree(const TzCurveNode* node, int depth)
{
    Require(depth <= TzCurveNode::MaxStoredDepth + 2);
    CheckCurve(node->GetCurve());
    for (std::int32_t c = 0; c < node->GetChannelCount(); ++c) CheckTree(node->GetChannel(c), depth + 1);
    std::int32_t id = node->GetLayerId();
    for (const TzCurveNode* layer = node->GetLayerChannel(); layer; layer = layer->GetLayerChannel()) {
        Require(layer->GetLayerId() > id);
        id = layer->GetLayerId();
        CheckTree(layer, depth + 1);
    }
}

void ReadAll(const std::vector<unsigned char>& bytes)
{
    for (int pass = 0; pass < 2; ++pass) {
        void* block = KrzMalloc(bytes.empty() ? 1 : bytes.size());
        if (!block) return;
        if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
        KrzStatus status;
        {
            KrzFieldFile file(true, &status);
            file.SetVersion7Mode(true);
            KrzFileHeaderInfo info;
            if (file.OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, &info)) {
                if (pass == 0) {
                    TzCurve curve;
                    curve.SetPreExtrapolation(2);
                    curve.RetrieveIfPresent(&file, false, true);
                    CheckCurve(&curve);
                    if (TzCurve* again = TzCurve::RetrieveNew(&file, false, false)) {
                        CheckCurve(again);
                        TzCurve::Destroy(again);
                    }
                } else {
                    while (TzCurveNode* node = TzCurveNode::RetrieveNew(&file, false, true)) {
                        CheckTree(node, 0);
                        TzCurveNode::Destroy(node);
                    }
                }
                file.ReleaseSection();
            }
            file.CloseWithEmbeddedData(nullptr, nullptr);
        }
        KrzFree(block);
    }
}

// --- Seeds -----------------------------------------------------------------------------------------

// A program under construction.
struct Program {
    std::vector<unsigned char> bytes;
    explicit Program(std::uint8_t mode) { bytes.push_back(mode); }
    template <typename T>
    void Raw(T value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof value);
    }
    static std::uint8_t Name(const char* name)
    {
        for (int i = 0; i < kNameCount; ++i)
            if (std::strcmp(kNames[i], name) == 0) return static_cast<std::uint8_t>(i);
        return 0;
    }
    Program& Field(const char* name)
    {
        bytes.push_back(OpBeginField);
        bytes.push_back(Name(name));
        return *this;
    }
    Program& End()
    {
        bytes.push_back(OpEndField);
        return *this;
    }
    Program& Block()
    {
        bytes.push_back(OpBeginBlock);
        return *this;
    }
    Program& EndBlock()
    {
        bytes.push_back(OpEndBlock);
        return *this;
    }
    Program& Put(std::uint8_t type, std::uint8_t count = 0)
    {
        bytes.push_back(OpPutValue);
        bytes.push_back(type);
        bytes.push_back(count);
        return *this;
    }
    Program& TimeValue(std::int64_t t) { Put(VTime); Raw(t); return *this; }
    Program& DoubleValue(double d) { Put(VDouble); Raw(d); return *this; }
    Program& IntValue(std::int32_t v) { Put(VInt); Raw(v); return *this; }
    Program& Letter(char c)
    {
        Put(VChar);
        for (std::size_t i = 0; i < sizeof kLetters - 1; ++i)
            if (kLetters[i] == c) {
                bytes.push_back(static_cast<std::uint8_t>(i));
                return *this;
            }
        bytes.push_back(0);
        return *this;
    }
    Program& Int64s(std::initializer_list<std::int64_t> values)
    {
        Put(VInt64s, static_cast<std::uint8_t>(values.size()));
        for (std::int64_t v : values) Raw(v);
        return *this;
    }
    Program& Floats(std::initializer_list<float> values)
    {
        Put(VFloats, static_cast<std::uint8_t>(values.size()));
        for (float v : values) Raw(v);
        return *this;
    }
    Program& UInts(std::initializer_list<std::uint8_t> values)
    {
        Put(VUInts, static_cast<std::uint8_t>(values.size()));
        for (std::uint8_t v : values) bytes.push_back(v);
        return *this;
    }
    Program& IntField(const char* name, std::int32_t v) { return Field(name).IntValue(v).End(); }
};

Program ArrayCurve(std::uint8_t mode, int times, int values, int flags, int data, std::initializer_list<std::uint8_t> counts)
{
    Program p(mode);
    p.Field("Default").DoubleValue(0.0).End().IntField("KeyVer", 4009);
    std::vector<std::int64_t> t = {0, 10, 20, 30, 40, 50};
    p.Field("KeyTime").Put(VInt64s, static_cast<std::uint8_t>(times));
    for (int i = 0; i < times; ++i) p.Raw(t[static_cast<std::size_t>(i)]);
    p.End();
    p.Field("KeyValueFloat").Put(VFloats, static_cast<std::uint8_t>(values));
    for (int i = 0; i < values; ++i) p.Raw(1.0f * i);
    p.End();
    p.Field("KeyAttrFlags").Put(VUInts, static_cast<std::uint8_t>(flags));
    for (int i = 0; i < flags; ++i) p.bytes.push_back(4);
    p.End();
    p.Field("KeyAttrDataFloat").Put(VFloats, static_cast<std::uint8_t>(data));
    for (int i = 0; i < data; ++i) p.Raw(0.0f);
    p.End();
    p.Field("KeyAttrRefCount").UInts(counts).End();
    return p;
}

bool WriteSeeds(const char* folder)
{
    std::vector<std::vector<unsigned char>> seeds;
    // Whole files written by the stored form itself, every written version, both encodings.
    for (bool binary : {true, false}) {
        for (int version : {4004, 4005, 4007, 4009}) {
            TzCurve curve;
            TzCurveKey key;
            key.flags = TzKeyFlags::DefaultFlags;
            key.data[2] = TzKeyData::DefaultWeightWord;
            for (int i = 0; i < 4; ++i) {
                key.value = static_cast<float>(i * i);
                curve.KeyAdd(KrzTimeValue(1000 * i), key);
            }
            curve.SetPostExtrapolation(5);
            TzCurveNode* node = TzCurveNode::Create("T", nullptr, 0, 0);
            for (const char* axis : {"X", "Y", "Z"}) {
                TzCurveNode* channel = TzCurveNode::Create(axis, nullptr, 0, 0);
                TzCurve* copy = TzCurve::Create();
                copy->CopyFrom(&curve, true);
                channel->SetCurve(copy, false);
                node->AddChannel(channel);
            }
            node->CreateLayer(1, true);
            auto bytes = WriteFile(binary, [&](KrzFieldFile& file) {
                curve.Store(&file, false, true, version);
                node->Store(&file, false, true, false, "Channel", true, version);
            });
            TzCurveNode::Destroy(node);
            bytes.insert(bytes.begin(), static_cast<unsigned char>(0x2 | (binary ? 1 : 0)));
            seeds.push_back(bytes);
        }
    }
    // A key count far beyond its three values.
    {
        Program p(1);
        p.Field("Default").DoubleValue(0).End().IntField("KeyVer", 4005).IntField("KeyCount", 2147483647);
        p.Field("Key").TimeValue(0).DoubleValue(1).Letter('L').End();
        seeds.push_back(p.bytes);
    }
    // Array forms: values n - 1, empty flags, data 4m - 1, run lengths above and below n.
    seeds.push_back(ArrayCurve(1, 3, 2, 1, 4, {3}).bytes);
    seeds.push_back(ArrayCurve(1, 3, 3, 0, 4, {3}).bytes);
    seeds.push_back(ArrayCurve(0, 3, 3, 1, 3, {3}).bytes);
    seeds.push_back(ArrayCurve(1, 3, 3, 1, 4, {5}).bytes);
    seeds.push_back(ArrayCurve(1, 3, 3, 2, 8, {1, 1}).bytes);
    // Binary type mismatches and unknown letters in the per-key form.
    {
        Program p(1);
        p.Field("Default").DoubleValue(0).End().IntField("KeyVer", 4005).IntField("KeyCount", 4);
        p.Field("Key").TimeValue(0).Letter('L').TimeValue(10).DoubleValue(2).DoubleValue(3).TimeValue(20).DoubleValue(1);
        p.Letter('U').Letter('x').TimeValue(30).DoubleValue(1).Letter('Q').End();
        p.Field("Pre-Extrapolation").Block().Field("Type").Letter('x').End().EndBlock();
        seeds.push_back(p.bytes);
    }
    for (int version : {0, 4000, 4002, 4006}) {
        Program p(0);
        p.Field("Default").DoubleValue(0).End();
        if (version) p.IntField("KeyVer", version);
        p.IntField("KeyCount", 3);
        p.Field("Key").TimeValue(0).DoubleValue(1).Letter('B').Letter('b').DoubleValue(1).DoubleValue(2);
        p.TimeValue(10).DoubleValue(2).Letter('U').Letter('s').DoubleValue(0.5).DoubleValue(0.5).Letter('a').DoubleValue(1.0).DoubleValue(0.0);
        p.TimeValue(10).DoubleValue(3).Letter('T').DoubleValue(0).DoubleValue(0).DoubleValue(0).End();
        seeds.push_back(p.bytes);
    }
    // Curve-node trees: layers that do not rise, a time-warp id, nesting.
    {
        Program p(1);
        p.Field("Channel").Put(VText, Program::Name("X")).Block().IntField("LayerID", 2).IntField("TimeWarpID", 1);
        p.Field("LayerChannel").Put(VText, Program::Name("X")).Block().IntField("LayerID", 1).EndBlock();
        for (int d = 0; d < 80; ++d) p.Field("Channel").Put(VText, Program::Name("Channel")).Block();
        seeds.push_back(p.bytes);
    }
    // 300 nested "Channel" fields as text, past every depth cap of the tree and of the text
    // parse (64, 200 and the 256 braces a parse keeps room for), written tight to fit -max_len.
    {
        std::string text = "\x02; KRZ 7.5.0 project file\n";
        for (int d = 0; d < 300; ++d) text += "Channel:\"N\"{\n";
        text.append(300, '}');
        text += "\n";
        seeds.emplace_back(text.begin(), text.end());
    }
    bool ok = true;
    int index = 0;
    for (const auto& seed : seeds) {
        const std::string name = "seed-" + std::to_string(index++);
        if (seed.size() > kLargestSeed) {
            std::fprintf(stderr, "seed %s has %zu bytes, more than the %zu of -max_len\n", name.c_str(), seed.size(), kLargestSeed);
            ok = false;
        }
        ok = !seed.empty() && krzfuzz::WriteSeed(folder, name, seed.data(), seed.size()) && ok;
    }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) {
        const bool pools = TzKeyPoolSetUp();
        const bool ok = pools && WriteSeeds(folder);
        TzKeyPoolTearDown();
        std::exit(ok ? 0 : 1);
    }
    if (!TzKeyPoolSetUp()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    // A warp the stored ids 1 and 2 resolve to; held here, so the trees only borrow it.
    TzCurveNode* warp = TzCurveNode::Create("Warp", nullptr, 0, 0);
    if (!warp) return 0;
    warp->AddReference();
    KrzSortedPointerMap set(20);
    set.Add(reinterpret_cast<const void*>(std::uintptr_t(1)), reinterpret_cast<std::uintptr_t>(warp));
    set.Add(reinterpret_cast<const void*>(std::uintptr_t(2)), reinterpret_cast<std::uintptr_t>(warp));
    InstallTimeWarpSet(&set);
    if (mode & 0x2) {
        ReadAll(std::vector<unsigned char>(data + 1, data + size));
    } else {
        Cursor in{data + 1, size - 1};
        // Text nests by indenting each line one tab deeper, so a text file grows with the square
        // of its depth: with 300 levels the text programs of a run's corpus cost six times what
        // they cost with 24. Text programs stop at 24 fields (the text file among the seeds nests
        // past every cap), binary ones past every cap.
        const bool binary = (mode & 0x1) != 0;
        const std::size_t maxDepth = binary ? 300 : 24;
        const auto bytes = WriteFile(binary, [&](KrzFieldFile& file) { RunProgram(in, file, maxDepth); });
        ReadAll(bytes);
    }
    InstallTimeWarpSet(nullptr);
    Require(warp->GetReferenceCount() == 1);
    warp->DropReference();
    TzCurveNode::Destroy(warp);
    return 0;
}
