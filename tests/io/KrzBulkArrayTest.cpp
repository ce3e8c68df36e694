// The bulk paths of the record layer: byte-swapped arrays of every layout swapped a piece at a
// time, a compressed array shorter than its count, blocks and memory files large enough to be laid
// out for huge pages, instances made in chunks, large decoded arrays kept in their tree, and the
// cache of large blocks that later reads take their storage from.
#include "KrzIOTestUtil.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/detail/KrzByteOrder.h"
#include "io/fieldfile/detail/KrzLargeBlock.h"
#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// A 64-bit section in memory: the flag byte, the records `write` makes and the closing null record.
template <typename Write>
Bytes WriteSection(bool bigEndian, bool compress, Write write)
{
    KrzMemoryChannel channel;
    KrzStatus status;
    KrzFieldStream64 stream(&status);
    const unsigned char flags = static_cast<unsigned char>(1 | (bigEndian ? 2 : 0));
    channel->Write(&flags, 1);
    stream.SetChannel(channel.get());
    stream.SetByteSwap(bigEndian);
    stream.SetVersion7Mode(true);
    stream.SetArrayCompression(compress);
    stream.SetCompressionLevel(1);
    stream.ResetRecordState();
    write(stream);
    stream.WriteNullRecord();
    EXPECT_EQ(status.code, KrzStatusCode::Success);
    return channel.Contents();
}

KrzFieldInstance* First(KrzFieldTree& tree, const char* name)
{
    std::int32_t index = -1;
    KrzFieldList* list = tree.FindFieldList(name, index);
    return list != nullptr ? list->GetInstance(0) : nullptr;
}

template <typename T>
std::vector<T> Ramp(std::size_t count)
{
    std::vector<T> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<T>(static_cast<std::int64_t>(i * 2654435761u) - 7);
    return values;
}

template <typename T>
bool Put(KrzFieldStream& stream, std::int32_t tuples, const T* data, std::int32_t tupleSize, std::int32_t stride)
{
    if constexpr (sizeof(T) == 2) return stream.PutInt16Array(tuples, data, tupleSize, stride);
    if constexpr (sizeof(T) == 4) return stream.PutInt32Array(tuples, data, tupleSize, stride);
    if constexpr (sizeof(T) == 8) return stream.PutInt64Array(tuples, data, tupleSize, stride);
    return false;
}

template <typename T>
KrzFieldArray<T> Get(KrzFieldInstance* field, bool bigEndian, KrzFieldTree* tree)
{
    if constexpr (sizeof(T) == 2) return field->GetInt16Array(0, bigEndian, tree);
    if constexpr (sizeof(T) == 4) return field->GetInt32Array(0, bigEndian, tree);
    if constexpr (sizeof(T) == 8) return field->GetInt64Array(0, bigEndian, tree);
}

// Tuples of three with a gap between them, 3000 elements in all: the pieces that are swapped at
// a time end inside a tuple. The file must be the one a packed array of the same elements gives,
// byte for byte, each element stored most significant byte first, and read back as written.
template <typename T>
void CheckSwappedLayouts(bool compress)
{
    SCOPED_TRACE(testing::Message() << sizeof(T) << "-byte elements, compressed " << compress);
    constexpr std::int32_t kTuples = 1000;
    constexpr std::int32_t kStride = 5 * static_cast<std::int32_t>(sizeof(T));
    const std::vector<T> spread = Ramp<T>(kTuples * 5);
    std::vector<T> packed;
    for (std::int32_t i = 0; i < kTuples; ++i)
        for (int j = 0; j < 3; ++j) packed.push_back(spread[static_cast<std::size_t>(i * 5 + j)]);
    const Bytes strided = WriteSection(true, compress, [&](KrzFieldStream& s) {
        s.BeginField("A");
        EXPECT_TRUE(Put(s, kTuples, spread.data(), 3, kStride));
        s.EndField();
    });
    const Bytes flat = WriteSection(true, compress, [&](KrzFieldStream& s) {
        s.BeginField("A");
        EXPECT_TRUE(Put(s, kTuples * 3, packed.data(), 1, 0));
        s.EndField();
    });
    EXPECT_EQ(strided, flat);

    KrzMemoryChannel channel(strided);
    KrzFieldTree tree(channel.get(), 1, true, true, 1);
    ASSERT_TRUE(tree.Parse());
    KrzFieldInstance* field = First(tree, "A");
    ASSERT_NE(field, nullptr);
    if (!compress) {
        // The first element's bytes, right after the type code and the 12-byte array header.
        const unsigned char* stored = field->values->binaryValues + field->values->valueOffsets[0] + 12;
        std::uint64_t value = 0;
        for (std::size_t b = 0; b < sizeof(T); ++b) value = (value << 8) | stored[b];
        EXPECT_EQ(static_cast<T>(value), packed[0]);
    }
    const KrzFieldArray<T> array = Get<T>(field, true, &tree);
    ASSERT_EQ(array.count, kTuples * 3);
    EXPECT_EQ(std::memcmp(array.elements, packed.data(), packed.size() * sizeof(T)), 0);
}

} // namespace

TEST(KrzBulkArrays, SwappedArraysOfEveryLayoutAreStoredAlike)
{
    for (const bool compress : {false, true}) {
        CheckSwappedLayouts<std::int16_t>(compress);
        CheckSwappedLayouts<std::int32_t>(compress);
        CheckSwappedLayouts<std::int64_t>(compress);
    }
}

// A compressed array whose stream ends before its count is filled reads its bytes and zeros after
// them, in either byte order; a stream that ends inside an element gives that element its bytes
// completed with zeros, in the file's byte order (a swapped array is swapped as it is inflated, so
// the element cut short must still be swapped whole).
TEST(KrzBulkArrays, CompressedArrayShorterThanItsCountReadsZerosAfterItsBytes)
{
    const std::int64_t values[3] = {0x0102030405060708, -2, 77};
    for (const bool bigEndian : {false, true}) {
        for (const std::size_t streamBytes : {std::size_t{24}, std::size_t{20}}) {
            SCOPED_TRACE(testing::Message() << (bigEndian ? "big-endian" : "little-endian") << ", " << streamBytes
                                            << " bytes in the stream");
            unsigned char stored[24];
            for (int i = 0; i < 3; ++i)
                for (int b = 0; b < 8; ++b)
                    stored[i * 8 + b] =
                        static_cast<unsigned char>(static_cast<std::uint64_t>(values[i]) >> (8 * (bigEndian ? 7 - b : b)));
            uLongf length = compressBound(sizeof stored);
            Bytes deflated(length);
            ASSERT_EQ(compress2(deflated.data(), &length, stored, static_cast<uLong>(streamBytes), 1), Z_OK);
            deflated.resize(length);
            // One record "A" holding an 'l' array of 5 elements whose stream gives at most 3.
            KrzByteBuilder value(bigEndian);
            value.U8('l').U32(5);
            value.U8(1).U8(0).U8(0).U8(0);  // the encoding word is little-endian in either order
            value.U32(deflated.size());
            value.Append(deflated);
            const Bytes list = value.Get();
            const std::uint64_t headerSize = 3 * 8 + 1 + 1;
            KrzByteBuilder file(bigEndian);
            file.U8(3);
            file.Header(1 + headerSize + list.size(), 1, list.size(), "A", 8).Append(list).Null(8);
            KrzMemoryChannel channel(file.Get());
            KrzFieldTree tree(channel.get(), 1, true, bigEndian, 1);
            ASSERT_TRUE(tree.Parse());
            const KrzFieldArray<std::int64_t> array = First(tree, "A")->GetInt64Array(0, bigEndian, &tree);
            ASSERT_EQ(array.count, 5);
            EXPECT_FALSE(array.malformed);
            // The first four stored bytes of the third element: its high half in a big-endian file,
            // its low half in a little-endian one.
            const std::uint64_t third = static_cast<std::uint64_t>(values[2]);
            const std::int64_t cutThird = static_cast<std::int64_t>(bigEndian ? third & 0xFFFFFFFF00000000u
                                                                               : third & 0xFFFFFFFFu);
            const std::int64_t expected[5] = {values[0], values[1], streamBytes == 24 ? values[2] : cutThird, 0, 0};
            EXPECT_EQ(std::memcmp(array.elements, expected, sizeof expected), 0);
        }
    }
}

// Elements of 2, 4 and 8 bytes reversed sixteen bytes a step: every count around the step and an
// odd start give each element its own bytes reversed, copied or in place, and nothing past the end.
TEST(KrzBulkArrays, SwappingReversesEveryElementWhateverTheCountOrStart)
{
    for (const int size : {2, 4, 8}) {
        for (std::size_t count = 0; count <= 40; ++count) {
            SCOPED_TRACE(testing::Message() << size << "-byte elements, " << count);
            const std::size_t bytes = count * static_cast<std::size_t>(size);
            Bytes source(bytes + 1), target(bytes + 2, 0xEE), expected(bytes + 2, 0xEE);
            for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 37 + 1);
            for (std::size_t e = 0; e < count; ++e)
                for (int b = 0; b < size; ++b)
                    expected[1 + e * size + b] = source[1 + e * size + (size - 1 - b)];
            detail::KrzCopySwapped(target.data() + 1, source.data() + 1, count, size);
            EXPECT_EQ(target, expected);
            Bytes inPlace = source;
            detail::KrzSwapElements(inPlace.data() + 1, count, size);
            EXPECT_EQ(std::memcmp(inPlace.data() + 1, expected.data() + 1, bytes), 0);
            EXPECT_EQ(inPlace[0], source[0]);
        }
    }
}

// Blocks past the size at which the layer advises huge pages: a section of a few MB read in place
// with its child block, and a memory file grown past it by doubling, still exact when taken.
TEST(KrzBulkArrays, LargeBlocksAndMemoryFilesKeepEveryByte)
{
    const std::vector<std::int64_t> big = Ramp<std::int64_t>(700000);  // 5.6 MB
    const Bytes section = WriteSection(false, false, [&](KrzFieldStream& s) {
        s.BeginField("Big");
        s.PutChar('x');
        EXPECT_TRUE(Put(s, static_cast<std::int32_t>(big.size()), big.data(), 1, 0));
        s.BeginBlock();
        s.BeginField("Inner");
        EXPECT_TRUE(Put(s, static_cast<std::int32_t>(big.size()), big.data(), 1, 0));
        s.EndField();
        s.EndBlock();
        s.EndField();
    });
    KrzMemoryChannel channel(section);
    KrzFieldTree tree(channel.get(), 1, true, false, 1);
    ASSERT_TRUE(tree.Parse());
    KrzFieldInstance* field = First(tree, "Big");
    ASSERT_NE(field, nullptr);
    const KrzFieldArray<std::int64_t> outer = field->GetInt64Array(1, false, &tree);
    ASSERT_EQ(outer.count, static_cast<std::int32_t>(big.size()));
    EXPECT_EQ(std::memcmp(outer.elements, big.data(), big.size() * 8), 0);
    KrzFieldTree* child = tree.EnterChild(field->GetChildOffset(), field->GetRecordEnd());
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->Parse());
    const KrzFieldArray<std::int64_t> inner = First(*child, "Inner")->GetInt64Array(0, false, child);
    ASSERT_EQ(inner.count, static_cast<std::int32_t>(big.size()));
    EXPECT_EQ(std::memcmp(inner.elements, big.data(), big.size() * 8), 0);
    tree.LeaveChild();

    // Under hooks the block grows by realloc; with the runtime library's own blocks it may move
    // into new blocks advised before the copy.
    const auto* bytes = reinterpret_cast<const unsigned char*>(big.data());
    const std::size_t total = big.size() * 8 + 3;
    for (const bool hooked : {true, false}) {
        SCOPED_TRACE(hooked ? "hooks installed" : "runtime library");
        std::optional<KrzTestAllocGuard> guard;
        if (hooked) guard.emplace();
        KrzMemoryFile file;
        ASSERT_TRUE(file.Attach(KrzMalloc(1), 0));
        for (std::size_t done = 0; done < total;) {
            const std::size_t piece = total - done < 65537 ? total - done : 65537;
            const unsigned char* from = done + piece <= big.size() * 8 ? bytes + done : nullptr;
            if (from == nullptr) {
                Bytes tail(piece);
                for (std::size_t i = 0; i < piece; ++i) tail[i] = done + i < big.size() * 8 ? bytes[done + i] : 0xEE;
                ASSERT_EQ(file.Write(tail.data(), piece), piece);
            } else {
                ASSERT_EQ(file.Write(from, piece), piece);
            }
            done += piece;
        }
        void* taken = nullptr;
        file.GetBuffer(&taken);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(file.GetSize(), static_cast<std::int64_t>(total));
        if (hooked) {
            EXPECT_EQ(guard->Counts().liveBytes, static_cast<std::int64_t>(total));
        }
        EXPECT_EQ(std::memcmp(taken, bytes, big.size() * 8), 0);
        EXPECT_EQ(static_cast<unsigned char*>(taken)[total - 1], 0xEE);
        file.Close();
        KrzFree(taken);
    }
}

// Instances of one name are made in chunks: many of them keep their values and file order, and an
// allocation failing anywhere in the parse fails it cleanly, leaving nothing behind.
TEST(KrzBulkArrays, ManyInstancesOfOneNameSurviveChunkingAndFailures)
{
    constexpr std::int32_t kCount = 9000;  // past the largest chunk
    const Bytes section = WriteSection(false, false, [&](KrzFieldStream& s) {
        for (std::int32_t i = 0; i < kCount; ++i) {
            s.BeginField(i % 3 == 0 ? "Other" : "P");
            s.PutInt32Value(i);
            for (int v = 0; v < (i % 11); ++v) s.PutChar('v');  // inline and separate value offsets
            s.EndField();
        }
    });
    {
        KrzMemoryChannel channel(section);
        KrzFieldTree tree(channel.get(), 1, true, false, 1);
        ASSERT_TRUE(tree.Parse());
        std::int32_t index = -1;
        KrzFieldList* p = tree.FindFieldList("P", index);
        KrzFieldList* other = tree.FindFieldList("Other", index);
        ASSERT_EQ(p->GetInstanceCount() + other->GetInstanceCount(), kCount);
        std::int32_t seenP = 0, seenOther = 0;
        for (std::int32_t i = 0; i < kCount; ++i) {
            KrzFieldInstance* field = i % 3 == 0 ? other->GetInstance(seenOther++) : p->GetInstance(seenP++);
            ASSERT_EQ(field->GetInt32(0, false), i);
            ASSERT_EQ(field->GetValueCount(), 1 + i % 11);
            if (i % 11 != 0) {
                EXPECT_EQ(field->GetChar(i % 11), 'v');
            }
        }
    }
    // Only the first records: a run per allocation stays short.
    const Bytes small = WriteSection(false, false, [&](KrzFieldStream& s) {
        for (std::int32_t i = 0; i < 40; ++i) {
            s.BeginField("P");
            s.PutInt32Value(i);
            for (int v = 0; v < (i % 11); ++v) s.PutChar('v');
            s.EndField();
        }
    });
    KrzMemoryChannel channel(small);
    const KrzFailEachResult result = KrzFailEachAllocation([&](int) {
        KrzFieldTree tree(channel.get(), 1, true, false, 1);
        if (tree.Parse()) {
            std::int32_t index = -1;
            EXPECT_EQ(tree.FindFieldList("P", index)->GetInstanceCount(), 40);
        }
    });
    EXPECT_TRUE(result.completed);
}

// Large decoded arrays live in their tree's own blocks: decoding again, decoding a parent's value
// with a child tree given, and allocations failing on the way all give the stored elements and
// leave nothing behind once the tree is gone.
TEST(KrzBulkArrays, LargeDecodedArraysLiveInTheirTree)
{
    const std::vector<std::int64_t> values = Ramp<std::int64_t>(50000);  // 400 KB decoded
    for (const bool compress : {false, true}) {
        for (const bool bigEndian : {false, true}) {
            SCOPED_TRACE(testing::Message() << "compressed " << compress << " big-endian " << bigEndian);
            const Bytes section = WriteSection(bigEndian, compress, [&](KrzFieldStream& s) {
                s.BeginField("Outer");
                s.PutChar('x');  // leaves the raw elements unaligned, so that they are copied
                EXPECT_TRUE(Put(s, static_cast<std::int32_t>(values.size()), values.data(), 1, 0));
                s.BeginBlock();
                s.BeginField("Inner");
                s.PutChar('y');
                EXPECT_TRUE(Put(s, static_cast<std::int32_t>(values.size()), values.data(), 1, 0));
                s.EndField();
                s.EndBlock();
                s.EndField();
                s.BeginField("Second");
                s.PutChar('z');
                EXPECT_TRUE(Put(s, static_cast<std::int32_t>(values.size()), values.data(), 1, 0));
                s.EndField();
            });
            KrzMemoryChannel channel(section);
            auto same = [&](const KrzFieldArray<std::int64_t>& array) {
                return array.count == static_cast<std::int32_t>(values.size()) &&
                       std::memcmp(array.elements, values.data(), values.size() * 8) == 0;
            };
            // strict: no allocation fails, so every decode must give the elements; otherwise a
            // decode may come back empty, but never wrong.
            auto check = [&](const KrzFieldArray<std::int64_t>& array, bool strict, const char* what) {
                if (strict || array.count != 0) {
                    EXPECT_TRUE(same(array)) << what << (strict ? " (no failure injected)" : "");
                }
            };
            auto run = [&](bool strict) {
                KrzFieldTree tree(channel.get(), 1, true, bigEndian, 1);
                if (!tree.Parse()) {
                    EXPECT_FALSE(strict);
                    return;
                }
                KrzFieldInstance* outer = First(tree, "Outer");
                check(outer->GetInt64Array(1, bigEndian, &tree), strict, "first decode");
                check(outer->GetInt64Array(1, bigEndian, &tree), strict, "second decode");  // a block of its own
                KrzFieldTree* child = tree.EnterChild(outer->GetChildOffset(), outer->GetRecordEnd());
                if (child == nullptr || !child->Parse()) {
                    EXPECT_FALSE(strict);
                    return;
                }
                // A parent's value first decoded with the child given: its block must outlive the
                // child.
                const KrzFieldArray<std::int64_t> parentThroughChild =
                    First(tree, "Second")->GetInt64Array(1, bigEndian, child);
                check(First(*child, "Inner")->GetInt64Array(1, bigEndian, child), strict, "child value");
                tree.LeaveChild();
                check(parentThroughChild, strict, "parent value through the child");
            };
            {
                KrzTestAllocGuard guard;
                run(true);
            }
            const KrzFailEachResult result = KrzFailEachAllocation([&](int) { run(false); });
            EXPECT_TRUE(result.completed);
        }
    }
}

// Sizes of large blocks: whole 2 MiB units less a page from the large-block size on, anything
// else unchanged.
TEST(KrzLargeBlocks, CapacityFillsWholeHugePages)
{
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const struct {
        std::uint64_t size, capacity;
    } cases[] = {
        {1, 1},
        {4 * kMiB - 1, 4 * kMiB - 1},
        {4 * kMiB, 6 * kMiB - 4096},
        {6 * kMiB - 4096, 6 * kMiB - 4096},
        {6 * kMiB - 4095, 8 * kMiB - 4096},
        {100 * kMiB + 46, 102 * kMiB - 4096},
        {SIZE_MAX - kMiB, SIZE_MAX - kMiB},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::KrzLargeBlockCapacity(c.size), c.capacity) << c.size;
}

// The cache hands a block back only for a request it holds and at most twice over, keeps the
// newest within its bounds, and keeps nothing made or given back while hooks are installed.
TEST(KrzLargeBlocks, CacheReusesWithinItsBounds)
{
    KrzFieldTree::ReleaseCachedBlocks();
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    int blocks = -1;
    std::uint64_t bytes = 1;
    detail::KrzLargeBlock small = detail::KrzTakeLargeBlock(kMiB);
    ASSERT_NE(small.data, nullptr);
    EXPECT_EQ(small.capacity, kMiB);
    detail::KrzReleaseLargeBlock(small);  // under the cached size: freed
    EXPECT_EQ(small.data, nullptr);
    detail::KrzLargeBlockCacheUse(blocks, bytes);
    EXPECT_EQ(blocks, 0);

    detail::KrzLargeBlock first = detail::KrzTakeLargeBlock(10 * kMiB);
    ASSERT_NE(first.data, nullptr);
    const std::uint64_t capacity = first.capacity;
    void* const address = first.data;
    std::memset(first.data, 0xEE, static_cast<std::size_t>(capacity));
    detail::KrzReleaseLargeBlock(first);
    detail::KrzLargeBlockCacheUse(blocks, bytes);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(bytes, capacity);
    // Too small a request for it (less than half), then one it holds.
    detail::KrzLargeBlock other = detail::KrzTakeLargeBlock(4 * kMiB);
    EXPECT_NE(other.data, address);
    detail::KrzLargeBlock again = detail::KrzTakeLargeBlock(8 * kMiB);
    EXPECT_EQ(again.data, address);
    EXPECT_EQ(again.capacity, capacity);
    detail::KrzReleaseLargeBlock(other);
    detail::KrzReleaseLargeBlock(again);

    // More blocks than it keeps: the count and bytes stay within the bounds.
    std::vector<detail::KrzLargeBlock> many;
    for (int i = 0; i < detail::kKrzLargeBlockCacheCount + 3; ++i) many.push_back(detail::KrzTakeLargeBlock(40 * kMiB));
    for (detail::KrzLargeBlock& block : many) detail::KrzReleaseLargeBlock(block);
    detail::KrzLargeBlockCacheUse(blocks, bytes);
    EXPECT_LE(blocks, detail::kKrzLargeBlockCacheCount);
    EXPECT_GT(blocks, 0);
    EXPECT_LE(bytes, detail::kKrzLargeBlockCacheBytes);
    KrzFieldTree::ReleaseCachedBlocks();
    detail::KrzLargeBlockCacheUse(blocks, bytes);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(bytes, 0u);

    // A block of the runtime library given back under hooks goes back to the library, not to the
    // hooks; a block made under hooks goes back to them and is not kept.
    detail::KrzLargeBlock before = detail::KrzTakeLargeBlock(5 * kMiB);
    ASSERT_NE(before.data, nullptr);
    {
        KrzTestAllocGuard guard;
        detail::KrzReleaseLargeBlock(before);
        detail::KrzLargeBlock hooked = detail::KrzTakeLargeBlock(5 * kMiB);
        ASSERT_NE(hooked.data, nullptr);
        EXPECT_FALSE(hooked.runtime);
        detail::KrzReleaseLargeBlock(hooked);
        EXPECT_EQ(guard.Counts().foreignFrees, 0);
        detail::KrzLargeBlockCacheUse(blocks, bytes);
        EXPECT_EQ(blocks, 0);
    }
}

// A read after a read takes the blocks the first left behind, full of its elements: a compressed
// array whose stream ends early still reads zeros after its bytes, in either byte order, and under
// hooks a read leaves nothing alive.
TEST(KrzLargeBlocks, ReadsIntoReusedBlocksGiveOnlyTheirOwnElements)
{
    KrzFieldTree::ReleaseCachedBlocks();
    const std::vector<std::int64_t> values = Ramp<std::int64_t>(700000);  // 5.6 MB
    std::vector<std::int64_t> shortValues = Ramp<std::int64_t>(600000);
    for (std::int64_t& v : shortValues) v = ~v;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // Fills every large block a read takes with elements that the later read must not show.
        const Bytes full = WriteSection(bigEndian, true, [&](KrzFieldStream& s) {
            s.BeginField("A");
            EXPECT_TRUE(Put(s, static_cast<std::int32_t>(values.size()), values.data(), 1, 0));
            s.EndField();
        });
        // A compressed array of 700000 elements whose stream holds only 600000.
        const auto* stored = reinterpret_cast<const unsigned char*>(shortValues.data());
        Bytes payload(shortValues.size() * 8);
        for (std::size_t i = 0; i < shortValues.size(); ++i)
            for (int b = 0; b < 8; ++b)
                payload[i * 8 + b] = stored[i * 8 + (bigEndian ? 7 - b : b)];
        uLongf length = compressBound(static_cast<uLong>(payload.size()));
        Bytes deflated(length);
        ASSERT_EQ(compress2(deflated.data(), &length, payload.data(), static_cast<uLong>(payload.size()), 1), Z_OK);
        deflated.resize(length);
        KrzByteBuilder value(bigEndian);
        value.U8('l').U32(static_cast<std::uint32_t>(values.size()));
        value.U8(1).U8(0).U8(0).U8(0);
        value.U32(static_cast<std::uint32_t>(deflated.size()));
        value.Append(deflated);
        const Bytes list = value.Get();
        KrzByteBuilder file(bigEndian);
        file.U8(3);
        file.Header(1 + 3 * 8 + 1 + 1 + list.size(), 1, list.size(), "B", 8).Append(list).Null(8);
        const Bytes cut = file.Get();

        auto read = [&](const Bytes& section, const char* name) {
            KrzMemoryChannel channel(section);
            KrzFieldTree tree(channel.get(), 1, true, bigEndian, 1);
            EXPECT_TRUE(tree.Parse());
            KrzFieldInstance* field = First(tree, name);
            const KrzFieldArray<std::int64_t> array =
                field != nullptr ? field->GetInt64Array(0, bigEndian, &tree) : KrzFieldArray<std::int64_t>{};
            return std::vector<std::int64_t>(array.elements, array.elements + array.count);
        };
        EXPECT_EQ(read(full, "A"), values);
        int blocks = 0;
        std::uint64_t bytes = 0;
        detail::KrzLargeBlockCacheUse(blocks, bytes);
        EXPECT_GT(blocks, 0);
        std::vector<std::int64_t> expected(values.size(), 0);
        std::copy(shortValues.begin(), shortValues.end(), expected.begin());
        EXPECT_EQ(read(cut, "B"), expected);
        EXPECT_EQ(read(full, "A"), values);
        {
            KrzTestAllocGuard guard;
            EXPECT_EQ(read(full, "A"), values);
        }
    }
    KrzFieldTree::ReleaseCachedBlocks();
}
