// Write the fixture tree through both stream widths, both byte orders, with and without array
// compression, over a memory file and a buffered file, and read every value back.
#include "KrzFieldFixture.h"
#include "KrzIOTestUtil.h"

#include "foundation/KrzFile.h"
#include "io/fieldfile/KrzFieldTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>

using namespace krzsdk;
using namespace krztest;

namespace {

// Returns the given instance of a named field, or null when the name is absent. The lookup ignores
// case, which the calls with "HEADER" and "arrays" rely on.
KrzFieldInstance* Only(KrzFieldTree& tree, const char* name, int instance = 0)
{
    std::int32_t index = -1;
    KrzFieldList* list = tree.FindFieldList(name, index);
    return list != nullptr ? list->GetInstance(instance) : nullptr;
}

// Joins the type codes of an instance's values into one string, so a single comparison checks the
// kind, the order and the number of the values.
std::string Types(const KrzFieldInstance& instance)
{
    std::string types;
    for (std::int32_t i = 0; i < instance.GetValueCount(); ++i) types += instance.PeekType(i);
    return types;
}

// Reads the encoding straight from the stored bytes of an array value: the element count takes
// bytes 0 to 3, the encoding starts at byte 4, the byte length at 8 and the payload at 12. Use it
// on array values only, since a single value has no such header.
int Encoding(const KrzFieldInstance& instance, int index)
{
    return instance.values->binaryValues[instance.values->valueOffsets[index] + 4];
}

// Compares a decoded array with plain values, converting each expected one to the element type.
// The count is asserted first so that the loop cannot run past either array; that assertion leaves
// only this helper, and the calling test goes on.
template <typename T, typename U>
void ExpectElements(KrzFieldArray<T> array, const U* expected, int count)
{
    ASSERT_EQ(array.count, count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(array.elements[i], static_cast<T>(expected[i])) << "element " << i;
}

// Parses the section and checks every field against a fresh KrzFixtureData. That data is built
// with its full sizes, so the options must not ask for the small fixture: 256 elements would fail
// the checks for 1000 and 2000.
void VerifyFixture(KrzTokenStream& channel, const KrzFixtureOptions& options)
{
    const KrzFixtureData d;
    const bool swap = options.bigEndian;
    // The section starts at offset 1, behind the flag byte. Byte order and header width come from
    // the options here, not from that byte.
    KrzFieldTree root(&channel, 1, true, swap, options.headerWidth);
    ASSERT_TRUE(root.Parse());

    // Names are numbered in case-insensitive order, not file order.
    const char* names[] = {"alpha", "Arrays", "Header", "Last", "Objects", "Raw"};
    ASSERT_EQ(root.GetFieldCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(root.GetFieldName(i), names[i]);

    KrzFieldInstance* header = Only(root, "HEADER");
    ASSERT_NE(header, nullptr);
    // Eleven values in the order they were put: seven single ones, then four texts, of which the
    // empty one still counts as a value.
    EXPECT_EQ(Types(*header), "ILDFCZYSSSS");
    EXPECT_EQ(header->GetInt32(0, swap), 7500);
    EXPECT_EQ(header->GetInt64(1, swap), 46186158000);
    EXPECT_EQ(header->GetDouble(2, swap), 0.1);
    EXPECT_EQ(header->GetFloat(3, swap), 1.5f);
    // A float is also readable as a double; 1.5 is exact in both types, so plain equality holds.
    EXPECT_EQ(header->GetDouble(3, swap), 1.5);
    EXPECT_EQ(header->GetChar(4), 'x');
    // The byte 200 must come back unsigned; read as a signed byte it would be -56.
    EXPECT_EQ(header->GetInt8(5), 200);
    EXPECT_EQ(header->GetInt16(6, swap), -2);
    // A text with "::" is stored with its parts swapped ("Cube", the bytes 0 and 1, then "Model"),
    // so the reader has to rebuild the original order.
    EXPECT_STREQ(header->GetText(7, swap), "Model::Cube");
    EXPECT_STREQ(header->GetText(8, swap), "plain");
    EXPECT_STREQ(header->GetText(9, swap), "A::B::C");
    EXPECT_STREQ(header->GetText(10, swap), "");
    // Zero means that the record has no child block. No block can start there, because the flag
    // byte occupies offset 0.
    EXPECT_EQ(header->GetChildOffset(), 0);

    KrzFieldInstance* raw = Only(root, "Raw");
    ASSERT_NE(raw, nullptr);
    std::int32_t rawLength = 0;
    const void* rawBytes = raw->GetRaw(0, swap, rawLength);
    // Asserted, not just expected, because the comparison below reads ten bytes.
    ASSERT_EQ(rawLength, 10);
    EXPECT_EQ(std::memcmp(rawBytes, d.raw, 10), 0);

    KrzFieldInstance* arrays = Only(root, "arrays");
    ASSERT_NE(arrays, nullptr);
    // Array codes are lower case, and the last "d" is the empty double array, which is still
    // stored as a value.
    EXPECT_EQ(Types(*arrays), "chilfdbd");
    ExpectElements(arrays->GetInt8Array(0, swap, &root), d.bytes, 3);
    ExpectElements(arrays->GetInt16Array(1, swap, &root), d.shorts, 3);
    ExpectElements(arrays->GetInt32Array(2, swap, &root), d.ints.data(), 1000);
    // 1000 ints are 4000 bytes, enough to be compressed whenever compression is on.
    EXPECT_EQ(Encoding(*arrays, 2), options.compress ? 1 : 0);
    ExpectElements(arrays->GetInt64Array(3, swap, &root), d.longs, 2);
    ExpectElements(arrays->GetFloatArray(4, swap, &root), d.floats, 2);
    // Each source row holds four doubles but only three are written, so the -999 at the end of
    // each row must not appear: 4 tuples of 3 give 12 elements.
    const double packed[] = {0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32};
    ExpectElements(arrays->GetDoubleArray(5, swap, &root), packed, 12);
    ExpectElements(arrays->GetBoolArray(6, swap, &root), d.bools, 3);
    // An empty array and a value of the wrong type are told apart by the malformed flag, not by
    // the count.
    EXPECT_EQ(arrays->GetDoubleArray(7, swap, &root).count, 0);
    EXPECT_FALSE(arrays->GetDoubleArray(7, swap, &root).malformed);
    EXPECT_TRUE(header->GetDoubleArray(0, swap, &root).malformed);  // an "I" value is no array

    KrzFieldInstance* objects = Only(root, "Objects");
    ASSERT_NE(objects, nullptr);
    ASSERT_NE(objects->GetChildOffset(), 0);
    // A child tree is limited by its record's end and has to be parsed before any lookup.
    // Everything obtained from it is used before the matching LeaveChild.
    KrzFieldTree* block = root.EnterChild(objects->GetChildOffset(), objects->GetRecordEnd());
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->Parse());
    // Two names for three records: both "Model" records share one list, as its two instances.
    ASSERT_EQ(block->GetFieldCount(), 2);
    std::int32_t index = -1;
    ASSERT_EQ(block->FindFieldList("Model", index)->GetInstanceCount(), 2);

    KrzFieldInstance* model = Only(*block, "Model", 0);
    EXPECT_STREQ(model->GetText(0, swap), "Model::Cube");
    KrzFieldTree* inner = block->EnterChild(model->GetChildOffset(), model->GetRecordEnd());
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->Parse());
    KrzFieldInstance* vertices = Only(*inner, "Vertices");
    ASSERT_NE(vertices, nullptr);
    // Written as 1000 tuples of 2, read back as a flat count of 2000.
    ExpectElements(vertices->GetDoubleArray(0, swap, inner), d.vertices.data(), 2000);
    EXPECT_EQ(Encoding(*vertices, 0), options.compress ? 1 : 0);
    KrzFieldInstance* empty = Only(*inner, "Empty");
    ASSERT_NE(empty, nullptr);
    // An empty block still has a child offset, unlike a field without a block; it parses
    // successfully and holds no fields.
    ASSERT_NE(empty->GetChildOffset(), 0);
    KrzFieldTree* emptyBlock = inner->EnterChild(empty->GetChildOffset(), empty->GetRecordEnd());
    ASSERT_TRUE(emptyBlock->Parse());
    EXPECT_EQ(emptyBlock->GetFieldCount(), 0);
    block->LeaveChild();

    // The second "Model" is read after the first one's block was left, so the outer block's lists
    // must survive that.
    KrzFieldInstance* second = Only(*block, "Model", 1);
    EXPECT_EQ(second->GetInt32(0, swap), 2);
    EXPECT_EQ(second->GetChildOffset(), 0);
    // Written with quotes around the name, found without them.
    KrzFieldInstance* quoted = Only(*block, "Quoted name");
    ASSERT_NE(quoted, nullptr);
    EXPECT_NE(quoted->GetChildOffset(), 0);
    root.LeaveChild();

    // A field with neither values nor a block is still kept as an instance.
    KrzFieldInstance* alpha = Only(root, "alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetValueCount(), 0);
    EXPECT_EQ(alpha->GetChildOffset(), 0);
    EXPECT_EQ(Only(root, "Last")->GetInt32(0, swap), 1);
}

using RoundTripParam = std::tuple<int, bool, bool>;  // header width, big-endian, compression

class KrzFieldRoundTrip : public ::testing::TestWithParam<RoundTripParam> {
protected:
    KrzFixtureOptions Options() const
    {
        KrzFixtureOptions options;
        // The order must match RoundTripParam. The small option keeps its default of false, as
        // VerifyFixture needs.
        std::tie(options.headerWidth, options.bigEndian, options.compress) = GetParam();
        return options;
    }
};

TEST_P(KrzFieldRoundTrip, MemoryFile)
{
    const KrzFixtureOptions options = Options();
    const Bytes bytes = FixtureBytes(options);
    // FixtureBytes does not pass on a write error and returns no bytes if the memory file cannot
    // be opened, so an empty result is caught here.
    ASSERT_GT(bytes.size(), 100u);
    KrzMemoryChannel channel(bytes);
    VerifyFixture(*channel, options);
}

TEST_P(KrzFieldRoundTrip, BufferedFile)
{
    const KrzFixtureOptions options = Options();
    const std::string path = TempPath("roundtrip");
    {
        // The writing channel is closed before the file is opened again for reading.
        KrzTokenStream channel;
        ASSERT_TRUE(channel.Open(path.c_str(), KrzFile::CreateReadWrite, true, 8));
        EXPECT_EQ(WriteFixture(channel, options), KrzStatusCode::Success);
        channel.Close();
    }
    {
        KrzTokenStream channel;
        ASSERT_TRUE(channel.Open(path.c_str(), KrzFile::ReadOnly, true, 8));
        VerifyFixture(channel, options);
        channel.Close();
    }
    // The file on disk holds exactly what the memory file holds.
    KrzTokenStream plain;
    ASSERT_TRUE(plain.Open(path.c_str(), KrzFile::ReadOnly, true, 0));
    const Bytes expected = FixtureBytes(options);
    // One byte more than expected, so that a file that is too long shows up in the count Read
    // returns; the spare byte is dropped before the comparison.
    Bytes onDisk(expected.size() + 1);
    EXPECT_EQ(plain.Read(onDisk.data(), static_cast<std::int64_t>(onDisk.size())),
              static_cast<std::int64_t>(expected.size()));
    onDisk.resize(expected.size());
    EXPECT_EQ(onDisk, expected);
    plain.Close();
    std::remove(path.c_str());
}

// Raw arrays are read where they lie when aligned and copied otherwise: after 0 to 8 leading
// bytes, at the top level and in a child block, in both widths and byte orders, every element
// reads back and every pointer is aligned for its type.
TEST(KrzFieldArrayInPlace, EveryLeadingOffsetReadsBack)
{
    const double doubles[5] = {1.5, -2.25, 1e300, 0.0, 42.0};
    const std::int64_t longs[3] = {std::int64_t{1} << 40, -5, 7};
    const bool bools[4] = {true, false, true, true};
    for (const int width : {0, 1}) {
        for (const bool bigEndian : {false, true}) {
            KrzStatus status;
            KrzFieldStream32 narrow(&status);
            KrzFieldStream64 wide(&status);
            KrzFieldStream& stream = width == 0 ? static_cast<KrzFieldStream&>(narrow) : wide;
            KrzTokenStream channel;
            ASSERT_TRUE(channel.OpenMemory(KrzMalloc(1), 0));
            const unsigned char flags = static_cast<unsigned char>(width | (bigEndian ? 2 : 0));
            channel.Write(&flags, 1);
            stream.SetChannel(&channel);
            stream.SetByteSwap(bigEndian);
            stream.SetVersion7Mode(true);
            stream.ResetRecordState();
            for (int lead = 0; lead <= 8; ++lead) {
                // All nine records share one name, so they parse into one list whose instance
                // number equals the lead.
                stream.BeginField("Lead");
                for (int i = 0; i < lead; ++i) stream.PutChar('a');
                // At most 40 bytes, far below the size at which arrays are compressed, so these
                // arrays are stored raw.
                stream.PutDoubleArray(5, doubles);
                stream.PutInt64Array(3, longs);
                stream.PutBoolArray(4, bools);
                stream.BeginBlock();
                stream.BeginField("Inner");
                for (int i = 0; i < lead; ++i) stream.PutChar('b');
                stream.PutDoubleArray(5, doubles);
                stream.EndField();
                stream.EndBlock();
                stream.EndField();
            }
            stream.WriteNullRecord();
            ASSERT_EQ(status.code, KrzStatusCode::Success);

            KrzFieldTree tree(&channel, 1, true, bigEndian, width);
            ASSERT_TRUE(tree.Parse());
            std::int32_t index = -1;
            KrzFieldList* list = tree.FindFieldList("Lead", index);
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->GetInstanceCount(), 9);
            for (int lead = 0; lead <= 8; ++lead) {
                SCOPED_TRACE(testing::Message() << "width " << width << " big-endian " << bigEndian << " lead " << lead);
                KrzFieldInstance* field = list->GetInstance(lead);
                // The leading chars are values too and shift the indexes: with a lead of 3 the
                // doubles are value 3, the longs 4 and the bools 5.
                const KrzFieldArray<double> d = field->GetDoubleArray(lead, bigEndian, &tree);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.elements) % alignof(double), 0u);
                ExpectElements(d, doubles, 5);
                const KrzFieldArray<std::int64_t> l = field->GetInt64Array(lead + 1, bigEndian, &tree);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(l.elements) % alignof(std::int64_t), 0u);
                ExpectElements(l, longs, 3);
                ExpectElements(field->GetBoolArray(lead + 2, bigEndian, &tree), bools, 4);

                KrzFieldTree* child = tree.EnterChild(field->GetChildOffset(), field->GetRecordEnd());
                ASSERT_NE(child, nullptr);
                ASSERT_TRUE(child->Parse());
                std::int32_t innerIndex = -1;
                KrzFieldList* inner = child->FindFieldList("Inner", innerIndex);
                ASSERT_NE(inner, nullptr);
                // The getter is given the child tree, because the field belongs to it and not to
                // the outer tree.
                const KrzFieldArray<double> c = inner->GetInstance(0)->GetDoubleArray(lead, bigEndian, child);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.elements) % alignof(double), 0u);
                ExpectElements(c, doubles, 5);
                tree.LeaveChild();
            }
            void* block = nullptr;
            // Growth may have moved the block since it was opened, so its current address is taken
            // from the channel; the test then owns it and frees it.
            channel.TakeMemoryBlock(&block);
            channel.Close();
            KrzFree(block);
        }
    }
}

// Two widths, two byte orders and compression on or off make 8 combinations, each run by both
// tests.
INSTANTIATE_TEST_SUITE_P(AllForms, KrzFieldRoundTrip,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Bool(), ::testing::Bool()));

} // namespace
