// The record writer: documented byte layouts, header patching, the compression rule and level,
// strided and big-endian payloads, and every refusal.
#include "KrzIOTestUtil.h"

#include "KrzTestAllocHooks.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "KrzFieldFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// A stream of either width on a fresh memory channel that already holds one preamble byte, so
// that records never start at offset 0.
struct Writer {
    explicit Writer(int width = 0, bool bigEndian = false)
        : channel(Bytes{0xEE})
    {
        if (width == 1)
            stream = std::make_unique<KrzFieldStream64>(&status);
        else
            stream = std::make_unique<KrzFieldStream32>(&status);
        channel->Seek(0, 2);
        stream->SetChannel(channel.get());
        stream->SetVersion7Mode(true);
        stream->SetByteSwap(bigEndian);
        stream->ResetRecordState();
    }
    KrzFieldStream& operator*() { return *stream; }
    KrzFieldStream* operator->() { return stream.get(); }

    KrzStatus status;
    KrzMemoryChannel channel;
    std::unique_ptr<KrzFieldStream> stream;
};

TEST(KrzFieldStream, ByteExactRecordsWith32BitHeaders)
{
    Writer w(0);
    w->BeginField("A");
    w->PutInt32(5, 'I');
    w->EndField();
    w->BeginField("B");
    w->EndField();
    w->WriteNullRecord();
    ASSERT_EQ(w.status.code, KrzStatusCode::Success);

    KrzByteBuilder expected;
    expected.U8(0xEE);
    expected.Header(20, 1, 5, "A", 4).U8('I').U32(5);  // B begins at 20
    expected.Header(34, 0, 0, "B", 4);                  // the null record begins at 34
    expected.Null(4);
    EXPECT_EQ(w.channel.Contents(), expected.Get());
}

TEST(KrzFieldStream, ByteExactNestedBlockAndClassNameWith64BitHeaders)
{
    Writer w(1);
    w->BeginField("P");
    w->BeginBlock();
    w->BeginField("C");
    w->PutString("Model::Cube");
    w->EndField();
    w->EndBlock();
    w->EndField();
    w->WriteNullRecord();
    ASSERT_EQ(w.status.code, KrzStatusCode::Success);

    KrzByteBuilder expected;
    expected.U8(0xEE);
    expected.Header(94, 0, 0, "P", 8);  // ends after its child block's null record
    expected.Header(69, 1, 16, "C", 8).U8('S').U32(11).Text("Cube").U8(0).U8(1).Text("Model");
    expected.Null(8);  // at 69
    expected.Null(8);  // at 94, closes the top level
    EXPECT_EQ(w.channel.Contents(), expected.Get());
}

TEST(KrzFieldStream, ByteExactBigEndianValues)
{
    Writer w(0, true);
    w->BeginField("N");
    w->PutInt32Value(1);
    w->PutInt16(0x0102, 'Y');
    w->PutDouble(2.0);
    const std::uint16_t shorts[] = {0x0A0B, 0x0C0D};
    w->PutUInt16Array(2, shorts);
    w->EndField();
    w->WriteNullRecord();
    ASSERT_EQ(w.status.code, KrzStatusCode::Success);

    KrzByteBuilder values(true);
    values.U8('I').U32(1).U8('Y').U16(0x0102).U8('D').U64(0x4000000000000000);
    values.U8('h').U32(2).U8(0).U8(0).U8(0).U8(0).U32(4).U16(0x0A0B).U16(0x0C0D);
    KrzByteBuilder expected(true);
    expected.U8(0xEE);
    const std::uint64_t end = 1 + 14 + values.Size();
    expected.Header(end, 4, values.Size(), "N", 4).Append(values.Get()).Null(4);
    EXPECT_EQ(w.channel.Contents(), expected.Get());
}

TEST(KrzFieldStream, NamesAreStoredWithoutTheirQuotes)
{
    Writer w(0);
    w->BeginField("\"Quoted\"");
    w->EndField();
    w->BeginField("My Field");
    w->EndField();
    w->WriteNullRecord();
    const Bytes bytes = w.channel.Contents();
    EXPECT_EQ(bytes[13], 6);
    EXPECT_EQ(std::string(bytes.begin() + 14, bytes.begin() + 20), "Quoted");
    EXPECT_EQ(bytes[20 + 12], 8);
    EXPECT_EQ(std::string(bytes.begin() + 33, bytes.begin() + 41), "My Field");
}

// Writes one array field and reads back the stored header of its value.
struct StoredArray {
    int encoding;
    std::uint32_t elementCount;
    std::uint32_t byteLength;
    Bytes payload;
};

StoredArray WriteArray(const std::function<void(KrzFieldStream&)>& configure,
                       const std::function<void(KrzFieldStream&)>& put)
{
    Writer w(1);
    configure(*w);
    w->BeginField("V");
    put(*w);
    w->EndField();
    w->WriteNullRecord();
    EXPECT_EQ(w.status.code, KrzStatusCode::Success) << w.status.Message();
    KrzFieldTree tree(w.channel.get(), 1, true, false, 1);
    EXPECT_TRUE(tree.Parse());
    std::int32_t index = -1;
    KrzFieldInstance* instance = tree.FindFieldList("V", index)->GetInstance(0);
    const unsigned char* p = instance->values->binaryValues + instance->values->valueOffsets[0];
    StoredArray stored{p[4], 0, 0, {}};
    std::memcpy(&stored.elementCount, p, 4);
    std::memcpy(&stored.byteLength, p + 8, 4);
    stored.payload.assign(p + 12, p + 12 + stored.byteLength);
    return stored;
}

TEST(KrzFieldStream, CompressionRule)
{
    std::vector<double> doubles(2000);
    for (std::size_t i = 0; i < doubles.size(); ++i) doubles[i] = static_cast<double>(i % 17);
    std::vector<std::int32_t> ints(1000, 42);
    struct Case {
        const char* what;
        bool compress;
        std::int32_t minimum;
        bool useInts;
        std::int32_t count;
        int expectedEncoding;
    };
    const Case cases[] = {
        {"2000 doubles, minimum 1024", true, 1024, false, 2000, 1},
        {"2000 doubles, minimum 100000", true, 100000, false, 2000, 0},
        {"100 ints (400 bytes) are never compressed", true, 0, true, 100, 0},
        {"1000 ints, default minimum", true, 1024, true, 1000, 1},
        {"1000 ints, compression off", false, 1024, true, 1000, 0},
        {"256 ints (1024 bytes), minimum 0", true, 0, true, 256, 1},
        {"255 ints (1020 bytes), minimum 0", true, 0, true, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StoredArray stored = WriteArray(
            [&](KrzFieldStream& s) {
                s.SetArrayCompression(c.compress);
                s.SetCompressionMinimumSize(c.minimum);
            },
            [&](KrzFieldStream& s) {
                if (c.useInts)
                    s.PutInt32Array(c.count, ints.data());
                else
                    s.PutDoubleArray(c.count, doubles.data());
            });
        const std::size_t raw = static_cast<std::size_t>(c.count) * (c.useInts ? 4 : 8);
        EXPECT_EQ(stored.encoding, c.expectedEncoding);
        EXPECT_EQ(stored.elementCount, static_cast<std::uint32_t>(c.count));
        if (c.expectedEncoding == 0) {
            EXPECT_EQ(stored.byteLength, raw);
            continue;
        }
        EXPECT_LT(stored.byteLength, raw);
        Bytes inflated(raw);
        uLongf size = static_cast<uLongf>(raw);
        ASSERT_EQ(uncompress(inflated.data(), &size, stored.payload.data(), stored.byteLength), Z_OK);
        ASSERT_EQ(size, raw);
        EXPECT_EQ(std::memcmp(inflated.data(), c.useInts ? static_cast<const void*>(ints.data()) : doubles.data(), raw), 0);
    }
}

TEST(KrzFieldStream, CompressionLevelOutsideZeroToNineKeepsLevelThree)
{
    std::vector<std::int32_t> data(20000);
    std::uint32_t x = 12345;
    for (auto& v : data) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::int32_t>((x >> 16) & 0x3FF);
    }
    auto payloadAt = [&](std::int32_t level) {
        return WriteArray(
                   [&](KrzFieldStream& s) {
                       s.SetArrayCompression(true);
                       s.SetCompressionLevel(level);
                   },
                   [&](KrzFieldStream& s) { s.PutInt32Array(static_cast<std::int32_t>(data.size()), data.data()); })
            .payload;
    };
    const Bytes level3 = payloadAt(3);
    EXPECT_EQ(payloadAt(12), level3);
    EXPECT_EQ(payloadAt(-1), level3);
    EXPECT_NE(payloadAt(1), payloadAt(9));
}

TEST(KrzFieldStream, StridedTuplesSkipTheGap)
{
    const double tuples[2][4] = {{1, 2, 3, -1}, {4, 5, 6, -1}};
    for (bool compress : {false, true}) {
        const StoredArray stored = WriteArray(
            [&](KrzFieldStream& s) {
                s.SetArrayCompression(compress);
                s.SetCompressionMinimumSize(0);
            },
            [&](KrzFieldStream& s) { s.PutDoubleArray(2, &tuples[0][0], 3, 32); });
        EXPECT_EQ(stored.elementCount, 6u);
        ASSERT_EQ(stored.encoding, 0);  // 48 bytes: below the compression floor
        const double expected[] = {1, 2, 3, 4, 5, 6};
        ASSERT_EQ(stored.payload.size(), sizeof expected);
        EXPECT_EQ(std::memcmp(stored.payload.data(), expected, sizeof expected), 0);
    }
}

TEST(KrzFieldStream, EmptyArrayIsItsHeaderOnly)
{
    const StoredArray stored = WriteArray([](KrzFieldStream&) {}, [](KrzFieldStream& s) { s.PutDoubleArray(0, nullptr); });
    EXPECT_EQ(stored.elementCount, 0u);
    EXPECT_EQ(stored.encoding, 0);
    EXPECT_EQ(stored.byteLength, 0u);
}

TEST(KrzFieldStream, RefusalsReportAndWriteNothing)
{
    const std::int32_t ints[] = {1, 2, 3};
    struct Case {
        const char* message;
        KrzStatusCode code;
        std::function<void(KrzFieldStream&)> act;
    };
    const std::string longName(256, 'n');
    const Case cases[] = {
        {"Write field error : Field not opened", KrzStatusCode::InvalidParameter,
         [&](KrzFieldStream& s) { s.PutInt32Array(3, ints); }},
        {"Write field error : Field not opened", KrzStatusCode::InvalidParameter,
         [](KrzFieldStream& s) { s.BeginRawValue(4); }},
        {"Write field error : NULL value", KrzStatusCode::InvalidParameter,
         [](KrzFieldStream& s) { s.BeginField("F"); s.PutString(nullptr); }},
        {"Write field error : NULL value", KrzStatusCode::InvalidParameter,
         [](KrzFieldStream& s) { s.BeginField("F"); s.BeginRawValue(4); s.PutRawBytes(nullptr, 4); }},
        {"Write Array Count : negative count", KrzStatusCode::InvalidParameter,
         [&](KrzFieldStream& s) { s.BeginField("F"); s.PutInt32Array(-1, ints); }},
        {"Write Field Error : NULL pointer received", KrzStatusCode::InvalidParameter,
         [](KrzFieldStream& s) { s.BeginField("F"); s.PutInt32Array(3, nullptr); }},
        {"Write field error : Arrays are not supported in KRZ files versions prior to 7.0",
         KrzStatusCode::InvalidParameter,
         [&](KrzFieldStream& s) { s.SetVersion7Mode(false); s.BeginField("F"); s.PutInt32Array(3, ints); }},
        {"Write Array Error : Size must be at least one", KrzStatusCode::InvalidParameter,
         [&](KrzFieldStream& s) { s.BeginField("F"); s.PutInt32Array(3, ints, 0); }},
        {"Write Array Error : Attempt to write too many entries in the array", KrzStatusCode::InvalidParameter,
         [&](KrzFieldStream& s) { s.BeginField("F"); s.PutInt32Array(0x20000001, ints, 2); }},
        // 2^29 + 1 doubles fit the element limit but not the 32-bit byte length.
        {"Write Array Error : Attempt to write too many entries in the array", KrzStatusCode::InvalidParameter,
         [](KrzFieldStream& s) {
             static const double one = 1.0;
             s.BeginField("F");
             s.PutDoubleArray(0x20000001, &one);
         }},
        {"Write field error : Field name too long", KrzStatusCode::InvalidParameter,
         [&](KrzFieldStream& s) { s.BeginField(longName.c_str()); }},
        {"Write field error : Too many nested blocks", KrzStatusCode::InvalidParameter,
         [](KrzFieldStream& s) {
             for (int i = 0; i < 200; ++i) {
                 s.BeginField("F");
                 s.BeginBlock();
             }
         }},
        {"Write field error : No block opened", KrzStatusCode::InvalidParameter,
         [](KrzFieldStream& s) { s.EndBlock(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Writer w(0);
        c.act(*w);
        EXPECT_EQ(w.status.code, c.code);
        EXPECT_STREQ(w.status.Message(), c.message);
        // Nothing more reaches the file once the status holds an error.
        const Bytes before = w.channel.Contents();
        w->BeginField("After");
        w->PutInt32Value(1);
        w->PutString("x");
        w->PutInt32Array(3, ints);
        w->BeginBlock();
        w->EndBlock();
        w->EndField();
        EXPECT_EQ(w.channel.Contents(), before);
    }
}

TEST(KrzFieldStream, OpeningAFieldWhileOneIsOpenIsReportedButWritten)
{
    Writer w(0);
    w->BeginField("A");
    w->BeginField("B");
    EXPECT_EQ(w.status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(w.status.Message(), "Begin Field error: last field not closed");
    EXPECT_EQ(w.channel.Contents().size(), 1u + 14 + 14);
}

TEST(KrzFieldStream, FailedGrowthOfAMemoryFileIsAWriteError)
{
    KrzTestAllocGuard guard;
    Writer w(0);
    w->BeginField("A");
    KrzTestAllocHooks::FailNth(0);  // the growth of the block
    w->PutInt32Value(1);
    KrzTestAllocHooks::StopFailing();
    EXPECT_EQ(w.status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(w.status.Message(), "Write error");
    w.status.Clear();
    w->EndField();
    w->BeginField("B");
    KrzTestAllocHooks::FailNth(0);
    w->PutDouble(1.0);
    KrzTestAllocHooks::StopFailing();
    EXPECT_EQ(w.status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(w.status.Message(), "Unknown error");
}

// Opens the channel on a new empty memory file; false (nothing left allocated) when memory runs out.
bool OpenEmptyMemory(KrzTokenStream& channel)
{
    void* block = KrzMalloc(1);
    if (block == nullptr) return false;
    if (channel.OpenMemory(block, 0)) return true;
    KrzFree(block);
    return false;
}

// Compressed arrays are deflated straight into a memory file's block: the file is byte for byte
// the one a channel that copies every piece writes (a derived channel is never written in place),
// its size exact although room was reserved past it; growth failing at any point, before or in
// the middle of the deflate output, is reported and leaves nothing behind.
TEST(KrzFieldStream, CompressedArraysDeflatedInPlaceMatchCopiedOnes)
{
    std::vector<std::int64_t> values(400000);  // 3.2 MB, through several growths of the block
    std::uint64_t x = 88172645463325252u;
    for (auto& v : values) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = static_cast<std::int64_t>(x % 5000);
    }
    auto write = [&](KrzTokenStream& channel, std::size_t count) {
        KrzStatus status;
        KrzFieldStream64 stream(&status);
        const unsigned char flags = 1;
        if (channel.Write(&flags, 1) != 1) return KrzStatusCode::InsufficientMemory;
        stream.SetChannel(&channel);
        stream.SetVersion7Mode(true);
        stream.SetArrayCompression(true);
        stream.SetCompressionLevel(1);
        stream.ResetRecordState();
        for (int field = 0; field < 2; ++field) {
            stream.BeginField("A");
            stream.PutInt64Array(static_cast<std::int32_t>(count), values.data());
            stream.EndField();
        }
        stream.WriteNullRecord();
        return status.code;
    };
    auto contents = [](KrzTokenStream& channel) {
        const std::int64_t size = channel.GetSize();
        void* block = nullptr;
        channel.TakeMemoryBlock(&block);
        channel.Close();
        const auto* p = static_cast<const unsigned char*>(block);
        Bytes bytes = p != nullptr ? Bytes(p, p + size) : Bytes();
        KrzFree(block);
        return bytes;
    };
    for (const std::size_t count : {std::size_t{3000}, values.size()}) {
        SCOPED_TRACE(count);
        KrzTokenStream direct;
        ASSERT_TRUE(OpenEmptyMemory(direct));
        ASSERT_EQ(write(direct, count), KrzStatusCode::Success);
        KrzTokenStreamDerived copied;
        ASSERT_TRUE(OpenEmptyMemory(copied));
        ASSERT_EQ(write(copied, count), KrzStatusCode::Success);
        const Bytes expected = contents(copied);
        {
            KrzTestAllocGuard guard;
            // The caller's block is exactly the file, and its bytes are the copied file's.
            const Bytes inPlace = contents(direct);
            EXPECT_EQ(inPlace, expected);
        }
        const KrzFailEachResult result = KrzFailEachAllocation([&](int failIndex) {
            KrzTokenStream channel;
            if (!OpenEmptyMemory(channel)) return;
            const KrzStatusCode code = write(channel, count);
            KrzAllocFailurePause pause;
            const Bytes written = contents(channel);
            if (code == KrzStatusCode::Success) {
                EXPECT_EQ(written.size(), expected.size()) << failIndex;
                EXPECT_TRUE(written == expected) << failIndex;
            }
        });
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(result.balanced);
    }
}

// A caller's block that holds the whole compressed output stays where it is: the deflate output
// area reserved ahead of the write must not move it, so the caller reads its own block in place.
TEST(KrzFieldStream, CompressedArrayThatFitsLeavesTheCallersBlockInPlace)
{
    constexpr std::int64_t kBlock = 65536;
    std::vector<std::int32_t> values(2000);  // about 2 KiB once compressed
    std::uint32_t x = 2463534242u;
    for (auto& v : values) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::int32_t>(x % 3000);
    }
    // The record written at offset 16 of a channel; its bytes when the channel grows its own block.
    auto write = [&](KrzTokenStream& channel) {
        KrzStatus status;
        KrzFieldStream64 stream(&status);
        stream.SetChannel(&channel);
        stream.SetVersion7Mode(true);
        stream.SetArrayCompression(true);
        stream.ResetRecordState();
        const unsigned char zeros[16] = {};
        channel.Write(zeros, 16);
        stream.BeginField("A");
        EXPECT_TRUE(stream.PutInt32Array(static_cast<std::int32_t>(values.size()), values.data()));
        stream.EndField();
        EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
        return channel.Tell();
    };
    KrzTokenStream grown;
    ASSERT_TRUE(OpenEmptyMemory(grown));
    const std::int64_t end = write(grown);
    void* reference = nullptr;
    grown.TakeMemoryBlock(&reference);
    grown.Close();
    ASSERT_NE(reference, nullptr);
    ASSERT_GT(end, 1024);
    ASSERT_LT(end, kBlock);

    void* block = KrzCalloc(1, kBlock);
    ASSERT_NE(block, nullptr);
    KrzTokenStream channel;
    ASSERT_TRUE(channel.OpenMemory(block, kBlock));
    EXPECT_EQ(write(channel), end);
    EXPECT_EQ(channel.GetSize(), kBlock);
    void* taken = nullptr;
    channel.TakeMemoryBlock(&taken);
    channel.Close();
    EXPECT_EQ(taken, block);
    if (taken == block) {
        EXPECT_EQ(std::memcmp(block, reference, static_cast<std::size_t>(end)), 0);
    }
    KrzFree(taken);
    KrzFree(reference);
}

// A channel that counts the bytes written without keeping them, so that files of gigabytes can be
// written in a test: it holds an open memory file only for the open state.
class CountingChannel : public KrzTokenStream {
public:
    CountingChannel()
    {
        mBlock = KrzMalloc(1);
        mFile.Attach(mBlock, 0);
        Attach(&mFile);
    }
    ~CountingChannel() override
    {
        KrzTokenStream::Close();
        KrzFree(mBlock);
    }
    int Seek(std::int64_t offset, int origin) override
    {
        mPosition = origin == 0 ? offset : origin == 1 ? mPosition + offset : mEnd + offset;
        return 0;
    }
    std::int64_t Tell() override { return mPosition; }
    std::int64_t Write(const void*, std::int64_t count) override
    {
        mPosition += count;
        if (mPosition > mEnd) mEnd = mPosition;
        return count;
    }
    std::int64_t GetEnd() const { return mEnd; }

private:
    void* mBlock = nullptr;
    KrzMemoryFile mFile;
    std::int64_t mPosition = 0;
    std::int64_t mEnd = 0;
};

// The writer refuses what the reader would refuse: a value list past 2^31 - 1 bytes, and with
// 32-bit headers a record whose end a header word cannot hold. Nothing is read from the array
// data (the channel only counts), so a dummy address stands for gigabytes.
TEST(KrzFieldStream, WriterRefusesWhatTheReaderCannotRead)
{
    const auto* huge = reinterpret_cast<const double*>(std::uintptr_t{0x1000});
    {
        // One 3 GiB array in a file with 64-bit headers.
        CountingChannel channel;
        KrzStatus status;
        KrzFieldStream64 stream(&status);
        stream.SetChannel(&channel);
        stream.SetVersion7Mode(true);
        stream.ResetRecordState();
        stream.BeginField("A");
        const std::int64_t before = channel.Tell();
        EXPECT_FALSE(stream.PutDoubleArray(402653184, huge));
        EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
        EXPECT_EQ(channel.Tell(), before);
    }
    struct Case {
        int width;
        int arrays;         // 1 GiB arrays written, each in its own field
        bool oneField;      // all in one field instead
        bool success;
    };
    for (const Case c : {Case{0, 5, false, false}, Case{1, 5, false, true}, Case{0, 3, false, true},
                         Case{1, 2, true, false}}) {
        CountingChannel channel;
        KrzStatus status;
        KrzFieldStream32 narrow(&status);
        KrzFieldStream64 wide(&status);
        KrzFieldStream& stream = c.width == 1 ? static_cast<KrzFieldStream&>(wide) : narrow;
        stream.SetChannel(&channel);
        stream.SetVersion7Mode(true);
        stream.ResetRecordState();
        channel.Write(nullptr, 1);  // records never start at 0
        if (c.oneField) stream.BeginField("Big");
        for (int i = 0; i < c.arrays; ++i) {
            if (!c.oneField) stream.BeginField("Big");
            stream.PutDoubleArray(134217728, huge);
            if (!c.oneField) stream.EndField();
        }
        if (c.oneField) stream.EndField();
        stream.WriteNullRecord();
        EXPECT_EQ(status.code == KrzStatusCode::Success, c.success) << c.width << " " << c.arrays;
        if (c.width == 0) {
            EXPECT_LE(channel.GetEnd(), std::int64_t{0xFFFFFFFF} + 13);
        }
    }
}

// Whatever allocation fails while a compressed file is written into memory, the writer either
// reports the failure or wrote a file that reads back whole.
TEST(KrzFieldStream, NoAllocationFailureIsReportedAsSuccess)
{
    for (bool bigEndian : {false, true}) {
        const KrzFailEachResult result = KrzFailEachAllocation([&](int failIndex) {
            KrzTokenStream channel;
            if (!OpenEmptyMemory(channel)) return;
            KrzFixtureOptions options{0, bigEndian, true};
            const KrzStatusCode code = WriteFixture(channel, options);
            void* taken = nullptr;
            const std::int64_t size = channel.GetSize();
            channel.TakeMemoryBlock(&taken);
            channel.Close();
            if (code == KrzStatusCode::Success) {
                KrzAllocFailurePause pause;
                KrzMemoryChannel copy(Bytes(static_cast<unsigned char*>(taken), static_cast<unsigned char*>(taken) + size));
                long visited = 0;
                EXPECT_TRUE(ParseAndWalkFixture(*copy, &visited)) << failIndex;
                const Bytes expected = FixtureBytes(options);
                EXPECT_EQ(copy.Contents(), expected) << failIndex;
            }
            KrzFree(taken);
        });
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(result.balanced);
    }
}

} // namespace

namespace {

// Values for the run tests: more than one write block of each type, odd values included.
struct RunValues {
    std::vector<double> doubles;
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
    bool bools[5] = {true, false, false, true, true};
    double strided[4][4];

    RunValues()
    {
        for (int i = 0; i < 1500; ++i) doubles.push_back(i == 7 ? -0.0 : i * 0.1 - 3.0);
        for (int i = 0; i < 1100; ++i) floats.push_back(i * 0.5f - 7.0f);
        for (int i = 0; i < 1100; ++i) ints.push_back(i * 1000003 - 5);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) strided[i][j] = j == 3 ? -999.0 : i * 10.0 + j;
    }
};

void PutRuns(KrzFieldStream& s, const RunValues& v, bool asRun)
{
    const auto doubleTuples = static_cast<std::int32_t>(v.doubles.size() / 3);
    const auto floatCount = static_cast<std::int32_t>(v.floats.size());
    const auto intTuples = static_cast<std::int32_t>(v.ints.size() / 2);
    if (asRun) {
        s.PutDoubleRun(doubleTuples, v.doubles.data(), 3);
        s.PutDoubleRun(4, &v.strided[0][0], 3, sizeof v.strided[0]);
        s.PutFloatRun(floatCount, v.floats.data());
        s.PutInt32Run(intTuples, v.ints.data(), 2);
        s.PutBoolRun(5, v.bools);
        s.PutDoubleRun(0, v.doubles.data());
        s.PutDoubleRun(3, nullptr);
        return;
    }
    for (std::int32_t k = 0; k < doubleTuples * 3; ++k) s.PutDouble(v.doubles[k]);
    for (const auto& tuple : v.strided)
        for (int j = 0; j < 3; ++j) s.PutDouble(tuple[j]);
    for (float f : v.floats) s.PutFloat(f);
    for (std::int32_t k = 0; k < intTuples * 2; ++k) s.PutInt32(v.ints[k], kKrzTypeInt32);
    for (bool b : v.bools) s.PutInt32(b ? 1 : 0, kKrzTypeInt32);
}

} // namespace

// A run of single values writes the bytes, value counts and status of the same values put one at a
// time: both header widths and byte orders, text, packed and strided tuples, runs longer than one
// write block, and runs written with no field open (reported, as each single value is).
TEST(KrzFieldStream, RunsOfSingleValuesWriteWhatSingleValuesWrite)
{
    struct Case {
        const char* what;
        int width;
        bool bigEndian;
        bool binary;
        bool openField;
    };
    const Case cases[] = {
        {"32-bit words", 0, false, true, true},  {"64-bit words", 1, false, true, true},
        {"big-endian", 1, true, true, true},     {"text", 0, false, false, true},
        {"no open field", 1, false, true, false}, {"text, no open field", 0, false, false, false},
    };
    const RunValues values;
    for (const Case& c : cases) {
        Writer one(c.width, c.bigEndian);
        Writer run(c.width, c.bigEndian);
        std::int32_t counters[2] = {};
        int at = 0;
        for (Writer* w : {&one, &run}) {
            (*w)->SetBinary(c.binary);
            if (!c.binary) (*w)->SetVersion7Mode(false);
            if (c.openField) (*w)->BeginField("Values");
            PutRuns(**w, values, w == &run);
            counters[at++] = (*w)->GetValueCounter();
            if (c.openField) (*w)->EndField();
            (*w)->WriteNullRecord();
        }
        EXPECT_EQ(run.channel.Contents(), one.channel.Contents()) << c.what;
        EXPECT_EQ(counters[1], counters[0]) << c.what;
        EXPECT_EQ(run.status.code, one.status.code) << c.what;
        EXPECT_STREQ(run.status.Message(), one.status.Message()) << c.what;
        EXPECT_EQ(one.status.code == KrzStatusCode::Success, c.openField) << c.what;
    }
}

// A run into a memory file that cannot grow is a write error (the message itself cannot be
// allocated then) and writes nothing after it.
TEST(KrzFieldStream, FailedGrowthDuringARunIsAWriteError)
{
    const RunValues values;
    const std::function<void(KrzFieldStream&)> puts[] = {
        [&](KrzFieldStream& s) { s.PutDoubleRun(1500, values.doubles.data()); },
        [&](KrzFieldStream& s) { s.PutInt32Run(1100, values.ints.data()); },
        [&](KrzFieldStream& s) { s.PutFloatRun(4, values.floats.data()); },
    };
    for (const auto& put : puts) {
        KrzTestAllocGuard guard;
        Writer w(1);
        w->BeginField("A");
        KrzTestAllocHooks::FailFrom(0);
        put(*w);
        KrzTestAllocHooks::StopFailing();
        EXPECT_EQ(w.status.code, KrzStatusCode::UnknownError);
        const std::size_t size = w.channel.Contents().size();
        put(*w);
        EXPECT_EQ(w.channel.Contents().size(), size);
    }
}

// What a memory file's block takes in place is what a channel stacked on the same file writes
// call by call, in every header width and byte order, also while the block grows mid-record.
TEST(KrzFieldStream, RecordsWrittenInPlaceAreTheBytesOfAStackedChannel)
{
    struct Case {
        const char* what;
        int width;
        bool bigEndian;
    };
    const Case cases[] = {{"32-bit words", 0, false}, {"64-bit words", 1, false}, {"big-endian", 1, true}};
    const std::string longText(300, 'x');
    auto write = [&](KrzFieldStream& s) {
        for (int i = 0; i < 200; ++i) {
            s.BeginField(i % 2 != 0 ? "Node" : "\"Quoted Name\"");
            s.PutInt32Value(i);
            s.PutInt64Value(-i * 46186158LL);
            s.PutDouble(i * 0.25);
            s.PutFloat(1.5f);
            s.PutChar('c');
            s.PutInt8(-3, 'Z');
            s.PutUInt16(7, 'Y');
            s.PutString("Mesh");
            s.PutString("Model::Cube");
            s.PutString(longText.c_str());
            s.PutString("");
            if (i % 50 == 0) {
                s.BeginBlock();
                s.BeginField("Child");
                s.PutInt32Value(i);
                s.EndField();
                s.EndBlock();
            }
            s.EndField();
        }
        s.WriteNullRecord();
    };
    for (const Case& c : cases) {
        Writer direct(c.width, c.bigEndian);
        Writer stacked(c.width, c.bigEndian);
        KrzTokenStream onTop(0, stacked.channel.get());
        stacked->SetChannel(&onTop);
        write(*direct);
        write(*stacked);
        EXPECT_EQ(direct.status.code, KrzStatusCode::Success) << c.what;
        EXPECT_EQ(stacked.status.code, KrzStatusCode::Success) << c.what;
        EXPECT_EQ(direct.channel.Contents(), stacked.channel.Contents()) << c.what;
    }
}

// A stream writes into whatever file its channel holds: once the channel has opened another
// memory block, the next records go there, as a new stream would write them.
TEST(KrzFieldStream, RecordsFollowTheChannelToItsNextFile)
{
    auto records = [](KrzFieldStream& s, const char* name) {
        s.BeginField(name);
        s.PutInt32Value(7);
        s.PutString("Text");
        s.EndField();
        s.BeginField(name);
        s.PutDouble(2.5);
        s.EndField();
        s.WriteNullRecord();
    };
    KrzStatus status;
    KrzFieldStream64 stream(&status);
    KrzTokenStream channel;
    std::vector<Bytes> files;
    for (const char* name : {"First", "Second"}) {
        void* block = KrzMalloc(1);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(channel.OpenMemory(block, 0));
        const unsigned char preamble = 0xEE;
        channel.Write(&preamble, 1);
        if (files.empty()) stream.SetChannel(&channel);
        stream.ResetRecordState();
        records(stream, name);
        channel.TakeMemoryBlock(&block);
        const auto* bytes = static_cast<const unsigned char*>(block);
        files.emplace_back(bytes, bytes + channel.GetSize());
        channel.Close();
        KrzFree(block);
    }
    ASSERT_EQ(status.code, KrzStatusCode::Success);
    Writer first(1), second(1);
    records(*first, "First");
    records(*second, "Second");
    EXPECT_EQ(files[0], first.channel.Contents());
    EXPECT_EQ(files[1], second.channel.Contents());
}

// Names and texts of every short length (those copied word-wise and those past them) land in a
// memory file's block as a stacked channel writes them, in either header width and byte order;
// also when the records are written over a file that already holds longer content.
TEST(KrzFieldStream, ShortNamesAndTextsInPlaceAreTheBytesOfAStackedChannel)
{
    auto write = [](KrzFieldStream& s) {
        const std::string letters = "abcdefghijklmnopqrstuvwxyz";
        for (std::size_t n = 0; n <= 20; ++n) {
            s.BeginField(letters.substr(0, n).c_str());
            s.PutString(letters.substr(n % 5, n).c_str());
            s.PutString(('M' + letters.substr(0, n) + "::C").c_str());
            s.PutInt32Value(static_cast<std::int32_t>(n));
            s.EndField();
        }
        s.WriteNullRecord();
    };
    for (const int width : {0, 1}) {
        for (const bool bigEndian : {false, true}) {
            Writer direct(width, bigEndian), stacked(width, bigEndian), over(width, bigEndian);
            KrzTokenStream onTop(0, stacked.channel.get());
            stacked->SetChannel(&onTop);
            write(*direct);
            write(*stacked);
            // A longer file first, then the same records again from the first record on.
            write(*over);
            write(*over);
            over.channel->Seek(1, 0);
            over->ResetRecordState();
            write(*over);
            const std::string what = std::to_string(width) + (bigEndian ? " big-endian" : "");
            EXPECT_EQ(direct.status.code, KrzStatusCode::Success) << what;
            EXPECT_EQ(direct.channel.Contents(), stacked.channel.Contents()) << what;
            const Bytes once = direct.channel.Contents();
            const Bytes overwritten = over.channel.Contents();
            ASSERT_GT(overwritten.size(), once.size()) << what;
            EXPECT_EQ(Bytes(overwritten.begin(), overwritten.begin() + static_cast<std::ptrdiff_t>(once.size())), once)
                << what;
        }
    }
}

// Where the values of a memory file go in place, a stream that has failed, a value without an
// open field or a file that changed under the channel take the same way as on any channel: the
// same bytes, the same status.
TEST(KrzFieldStream, ScalarsInPlaceStopAndReportAsOnAStackedChannel)
{
    auto puts = [](KrzFieldStream& s) {
        s.PutInt32Value(1);
        s.PutInt64Value(2);
        s.PutDouble(3.5);
        s.PutFloat(4.5f);
    };
    struct Case {
        const char* what;
        std::function<void(KrzFieldStream&, KrzStatus&)> write;
    };
    const Case cases[] = {
        {"failed mid-field",
         [&](KrzFieldStream& s, KrzStatus& status) {
             s.BeginField("A");
             puts(s);
             status.SetCode(KrzStatusCode::InvalidParameter, "%s", "failed elsewhere");
             puts(s);
             s.EndField();
             s.BeginField("B");
             puts(s);
         }},
        {"no field open",
         [&](KrzFieldStream& s, KrzStatus&) {
             s.BeginField("A");
             s.PutInt32Value(1);
             s.EndField();
             puts(s);
         }},
        {"field open after a closed one",
         [&](KrzFieldStream& s, KrzStatus&) {
             for (int i = 0; i < 3; ++i) {
                 s.BeginField("A");
                 puts(s);
                 s.EndField();
             }
             s.WriteNullRecord();
         }},
    };
    for (const Case& c : cases) {
        Writer direct(1), stacked(1);
        KrzTokenStream onTop(0, stacked.channel.get());
        stacked->SetChannel(&onTop);
        c.write(*direct, direct.status);
        c.write(*stacked, stacked.status);
        EXPECT_EQ(direct.status.code, stacked.status.code) << c.what;
        EXPECT_STREQ(direct.status.Message(), stacked.status.Message()) << c.what;
        EXPECT_EQ(direct->GetValueCounter(), stacked->GetValueCounter()) << c.what;
        EXPECT_EQ(direct.channel.Contents(), stacked.channel.Contents()) << c.what;
    }
}

// Texts and field openings take the same in-place way as the scalars: where the stream has
// failed, no field is open, the text is just over the short length, holds a class name, or the
// header words are 32-bit, the bytes and the status are those of a stacked channel.
TEST(KrzFieldStream, TextsInPlaceStopAndReportAsOnAStackedChannel)
{
    const std::string shortest(64, 's'), longer(65, 'l');
    auto texts = [&](KrzFieldStream& s) {
        s.PutString("Mesh");
        s.PutString(shortest.c_str());
        s.PutString(longer.c_str());
        s.PutString("Model::Cube");
        s.PutString("");
    };
    struct Case {
        const char* what;
        std::function<void(KrzFieldStream&, KrzStatus&)> write;
    };
    const Case cases[] = {
        {"records of texts",
         [&](KrzFieldStream& s, KrzStatus&) {
             s.BeginField("T");
             texts(s);
             s.EndField();
             s.BeginField("U");
             s.PutInt32Value(1);
             texts(s);
             s.EndField();
             s.WriteNullRecord();
         }},
        {"a failure between two texts",
         [&](KrzFieldStream& s, KrzStatus& status) {
             s.BeginField("A");
             s.PutString("Mesh");
             s.PutFloat(1.0f);
             status.SetCode(KrzStatusCode::InvalidParameter, "%s", "failed elsewhere");
             texts(s);
         }},
        {"no field open",
         [&](KrzFieldStream& s, KrzStatus&) {
             s.BeginField("A");
             s.PutString("x");
             s.EndField();
             texts(s);
         }},
        {"a failure between two fields",
         [&](KrzFieldStream& s, KrzStatus& status) {
             s.BeginField("A");
             texts(s);
             s.EndField();
             status.SetCode(KrzStatusCode::InvalidParameter, "%s", "failed elsewhere");
             s.BeginField("B");
             texts(s);
         }},
    };
    // Status, message, value counter and bytes after the case, in place or through a channel on top.
    using Outcome = std::tuple<KrzStatusCode, std::string, std::int32_t, Bytes>;
    auto outcome = [](const Case& c, int width, bool onTopOfIt) {
        Writer writer(width);
        KrzTokenStream onTop(0, writer.channel.get());
        if (onTopOfIt) writer->SetChannel(&onTop);
        c.write(*writer, writer.status);
        return Outcome{writer.status.code, writer.status.Message(), writer->GetValueCounter(), writer.channel.Contents()};
    };
    for (const int width : {0, 1})
        for (const Case& c : cases)
            EXPECT_EQ(outcome(c, width, false), outcome(c, width, true)) << c.what << ", header width " << width;
}
