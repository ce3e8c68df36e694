// The round-trip fixture of the record layer: a field tree holding every value code, texts with
// "::", raw values, packed, strided and compressed arrays, nested and empty blocks. Written by the
// field stream into a memory block; shared by the tests and by the fuzz target's seed corpus.
// The first byte of a fixture is a flag byte (bit 0: 64-bit header words, bit 1: big-endian) and
// the section's records start right after it.
#pragma once

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzTokenStream.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace krztest {

struct KrzFixtureOptions {
    int headerWidth = 1;
    bool bigEndian = false;
    bool compress = true;
    // Shorter arrays (still long enough to be compressed), for tests that parse many variants.
    bool small = false;
};

// Values the fixture holds, for the checks of the reader.
struct KrzFixtureData {
    std::int16_t shorts[3] = {1, -2, 300};
    std::int8_t bytes[3] = {-1, 2, -3};
    std::int64_t longs[2] = {std::int64_t{1} << 40, -5};
    float floats[2] = {1.5f, -2.25f};
    bool bools[3] = {true, false, true};
    std::uint8_t raw[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
    // Four tuples of three doubles spaced 32 bytes apart.
    double strided[4][4];
    std::vector<std::int32_t> ints;     // 1000 elements: compressed when compression is on
    std::vector<double> vertices;       // 2000 elements: compressed when compression is on

    explicit KrzFixtureData(bool small = false)
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) strided[i][j] = j == 3 ? -999.0 : i * 10.0 + j;
        for (int i = 0; i < (small ? 256 : 1000); ++i) ints.push_back(i * 7 - 3000);
        for (int i = 0; i < (small ? 256 : 2000); ++i) vertices.push_back(i * 0.25 - 100.0);
    }
};

inline void WriteFixtureFields(krzsdk::KrzFieldStream& s, const KrzFixtureData& d)
{
    s.BeginField("Header");
    s.PutInt32Value(7500);
    s.PutInt64Value(46186158000);
    s.PutDouble(0.1);
    s.PutFloat(1.5f);
    s.PutChar('x');
    s.PutUInt8(200, 'Z');
    s.PutInt16(-2, 'Y');
    s.PutString("Model::Cube");
    s.PutString("plain");
    s.PutString("A::B::C");
    s.PutString("");
    s.EndField();

    s.BeginField("Raw");
    s.BeginRawValue(sizeof d.raw);
    s.PutRawBytes(d.raw, sizeof d.raw);
    s.EndField();

    s.BeginField("Arrays");
    s.PutInt8Array(3, d.bytes);
    s.PutInt16Array(3, d.shorts);
    s.PutInt32Array(static_cast<std::int32_t>(d.ints.size()), d.ints.data());
    s.PutInt64Array(2, d.longs);
    s.PutFloatArray(2, d.floats);
    s.PutDoubleArray(4, &d.strided[0][0], 3, sizeof d.strided[0]);
    s.PutBoolArray(3, d.bools);
    s.PutDoubleArray(0, nullptr);
    s.EndField();

    s.BeginField("Objects");
    s.BeginBlock();
    {
        s.BeginField("Model");
        s.PutString("Model::Cube");
        s.BeginBlock();
        {
            s.BeginField("Vertices");
            s.PutDoubleArray(static_cast<std::int32_t>(d.vertices.size() / 2), d.vertices.data(), 2);
            s.EndField();
            s.BeginField("Empty");
            s.BeginBlock();
            s.EndBlock();
            s.EndField();
        }
        s.EndBlock();
        s.EndField();

        s.BeginField("Model");
        s.PutInt32Value(2);
        s.EndField();

        s.BeginField("\"Quoted name\"");
        s.BeginBlock();
        s.EndBlock();
        s.EndField();
    }
    s.EndBlock();
    s.EndField();

    s.BeginField("alpha");
    s.EndField();

    s.BeginField("Last");
    s.PutInt32Value(1);
    s.EndField();
    // End of the section.
    s.WriteNullRecord();
}

// Writes the fixture through a stream on `channel` (open for writing, empty): the flag byte, then
// the section. Returns the stream's status code.
inline krzsdk::KrzStatusCode WriteFixture(krzsdk::KrzTokenStream& channel, const KrzFixtureOptions& options)
{
    const KrzFixtureData data(options.small);
    krzsdk::KrzStatus status;
    krzsdk::KrzFieldStream32 narrow(&status);
    krzsdk::KrzFieldStream64 wide(&status);
    krzsdk::KrzFieldStream& stream = options.headerWidth == 1 ? static_cast<krzsdk::KrzFieldStream&>(wide) : narrow;
    stream.SetChannel(&channel);
    stream.SetVersion7Mode(true);
    stream.SetArrayCompression(options.compress);
    stream.SetByteSwap(options.bigEndian);
    const unsigned char flags = static_cast<unsigned char>((options.headerWidth == 1 ? 1 : 0) | (options.bigEndian ? 2 : 0));
    if (channel.Write(&flags, 1) != 1) return krzsdk::KrzStatusCode::UnknownError;
    stream.ResetRecordState();
    WriteFixtureFields(stream, data);
    return status.code;
}

// The fixture's bytes, written through a memory file.
inline std::vector<unsigned char> FixtureBytes(const KrzFixtureOptions& options)
{
    std::vector<unsigned char> bytes;
    void* block = krzsdk::KrzMalloc(1);
    krzsdk::KrzTokenStream channel;
    if (!channel.OpenMemory(block, 0)) {
        krzsdk::KrzFree(block);
        return bytes;
    }
    WriteFixture(channel, options);
    const std::int64_t size = channel.GetSize();
    void* result = nullptr;
    channel.TakeMemoryBlock(&result);
    if (result != nullptr) bytes.assign(static_cast<unsigned char*>(result), static_cast<unsigned char*>(result) + size);
    channel.Close();
    krzsdk::KrzFree(result);
    return bytes;
}

} // namespace krztest

#include "io/fieldfile/KrzFieldTree.h"

namespace krztest {

// Decodes every value of every instance of a parsed tree through every getter and walks into each
// child block (parsed on entry). Returns the number of values visited. Used on malformed input:
// whatever the bytes, this must neither crash nor leak.
inline long WalkFieldTree(krzsdk::KrzFieldTree& tree, bool swap)
{
    long visited = 0;
    for (std::int32_t f = 0; f < tree.GetFieldCount(); ++f) {
        krzsdk::KrzFieldList* list = tree.GetFieldList(f);
        (void)tree.GetFieldName(f);
        for (std::int32_t n = 0; list != nullptr && n < list->GetInstanceCount(); ++n) {
            krzsdk::KrzFieldInstance* instance = list->GetInstance(n);
            for (std::int32_t v = 0; v < instance->GetValueCount(); ++v, ++visited) {
                (void)instance->PeekType(v);
                (void)instance->GetChar(v);
                (void)std::strlen(instance->GetText(v, swap));
                (void)instance->GetInt8(v);
                (void)instance->GetInt16(v, swap);
                (void)instance->GetUInt16(v, swap);
                (void)instance->GetInt32(v, swap);
                (void)instance->GetUInt32(v, swap);
                (void)instance->GetInt64(v, swap);
                (void)instance->GetUInt64(v, swap);
                (void)instance->GetFloat(v, swap);
                (void)instance->GetDouble(v, swap);
                std::int32_t rawLength = 0;
                const auto* raw = static_cast<const unsigned char*>(instance->GetRaw(v, swap, rawLength));
                unsigned sum = 0;
                for (std::int32_t i = 0; raw != nullptr && i < rawLength; ++i) sum += raw[i];
                (void)sum;
                auto touch = [](auto array) {
                    double total = 0;
                    for (std::int32_t i = 0; i < array.count; ++i) total += static_cast<double>(array.elements[i]);
                    return total;
                };
                touch(instance->GetInt8Array(v, swap, &tree));
                touch(instance->GetUInt8Array(v, swap, &tree));
                touch(instance->GetInt16Array(v, swap, &tree));
                touch(instance->GetUInt16Array(v, swap, &tree));
                touch(instance->GetInt32Array(v, swap, &tree));
                touch(instance->GetUInt32Array(v, swap, &tree));
                touch(instance->GetInt64Array(v, swap, &tree));
                touch(instance->GetUInt64Array(v, swap, &tree));
                touch(instance->GetFloatArray(v, swap, &tree));
                touch(instance->GetDoubleArray(v, swap, &tree));
                touch(instance->GetBoolArray(v, swap, &tree));
            }
            if (instance->GetChildOffset() != 0) {
                krzsdk::KrzFieldTree* child = tree.EnterChild(instance->GetChildOffset(), instance->GetRecordEnd());
                if (child != nullptr) {
                    child->Parse();
                    visited += WalkFieldTree(*child, swap);
                }
                tree.LeaveChild();
            }
        }
    }
    return visited;
}

// Parses `channel` as a fixture (flag byte, then a section) and walks it. False when the parse fails.
inline bool ParseAndWalkFixture(krzsdk::KrzTokenStream& channel, long* visited = nullptr)
{
    unsigned char flags = 0;
    channel.Seek(0, 0);
    if (channel.Read(&flags, 1) != 1) return false;
    const bool swap = (flags & 2) != 0;
    krzsdk::KrzFieldTree root(&channel, 1, true, swap, flags & 1);
    const bool parsed = root.Parse();
    const long count = WalkFieldTree(root, swap);
    if (visited != nullptr) *visited = count;
    return parsed;
}

} // namespace krztest
