// The record reader: block structure, section search, buffer reuse, a hand-built big-endian file,
// value decoding rules, and malformed input of every kind.
#include "KrzFieldFixture.h"
#include "KrzIOTestUtil.h"

#include "KrzTestAllocHooks.h"
#include "foundation/KrzPortableText.h"
#include "io/fieldfile/KrzFieldTree.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// Word size in bytes of the 32-bit record layout. A header then takes 13 bytes plus the name
// (three 4-byte words and one name-length byte) and the null record takes 13, which is where the
// 13, 14 and 16 in the offsets below come from. Trees over such bytes are built with 0 as their
// last argument, and trees over the 8-byte layout with 1.
constexpr int k32 = 4;

// A one-record section at offset 1 (32-bit words) whose value list is `values` (holding `count`
// values), followed by the closing null record.
Bytes OneRecord(const Bytes& values, std::uint64_t count, bool bigEndian = false)
{
    // One filler byte goes first because the trees here start reading at offset 1. End offsets in
    // headers are absolute, so this byte counts in them too.
    KrzByteBuilder b(bigEndian);
    b.U8(0xEE);
    // The record's end is its start (1), the fixed header part (13), the one-letter name and the
    // value list. With a 5-byte list that gives 20, the offset at which the null record then
    // begins. The count is not checked against the list, so tests can pass one that is wrong.
    const std::uint64_t end = 1 + 13 + 1 + values.size();
    b.Header(end, count, values.size(), "A", k32).Append(values).Null(k32);
    return b.Get();
}

// For callers that need only the list: the index FindFieldList reports is dropped.
KrzFieldList* ListNamed(KrzFieldTree& tree, const char* name)
{
    std::int32_t index = -1;
    return tree.FindFieldList(name, index);
}

// Gives null when the name is absent, so a test can assert on the result before using it. An
// unparsed or failed tree may be asked in the same way.
KrzFieldInstance* First(KrzFieldTree& tree, const char* name)
{
    KrzFieldList* list = ListNamed(tree, name);
    return list != nullptr ? list->GetInstance(0) : nullptr;
}

Bytes Compress(const void* data, std::size_t size)
{
    // compressBound gives the worst-case size for the buffer. compress2 then overwrites length
    // with the size really used, and the resize drops the unused tail, which would otherwise count
    // as bytes left after the stream.
    uLongf length = compressBound(static_cast<uLong>(size));
    Bytes out(length);
    compress2(out.data(), &length, static_cast<const Bytef*>(data), static_cast<uLong>(size), 6);
    out.resize(length);
    return out;
}

// Builds an array value: type code, element count, encoding, payload length, payload. Encoding 0
// means raw elements and 1 a zlib stream. Nothing is checked for consistency, so the malformed
// cases can declare a count or an encoding that the payload does not match.
Bytes ArrayValue(char code, std::uint32_t count, int encoding, const Bytes& payload, bool bigEndian = false)
{
    KrzByteBuilder b(bigEndian);
    // The encoding is written as one byte and three zeros whatever the byte order, while the count
    // and the payload length follow bigEndian.
    b.U8(static_cast<std::uint8_t>(code)).U32(count).U8(static_cast<std::uint8_t>(encoding)).U8(0).U8(0).U8(0);
    b.U32(payload.size()).Append(payload);
    return b.Get();
}

// Three records named P hold 0, 1 and 2. They must end up in one list in file order, with the last
// one as the newest instance.
TEST(KrzFieldTree, InstancesOfOneNameKeepFileOrder)
{
    KrzByteBuilder b;
    b.U8(0xEE);
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t start = b.Size();
        // Each record is a 14-byte header and a 5-byte value (the code and four bytes), so the
        // records span 1..20, 20..39 and 39..58. The end offset must be worked out from the start
        // taken before the header is written.
        b.Header(start + 14 + 5, 1, 5, "P", k32).U8('I').U32(static_cast<std::uint64_t>(i));
    }
    b.Null(k32);
    KrzMemoryChannel channel(b.Get());
    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(tree.Parse());
    std::int32_t index = -1;
    // The record is stored as "P": this lookup ignores case, unlike FindSection.
    KrzFieldList* list = tree.FindFieldList("p", index);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(list->GetInstanceCount(), 3);
    EXPECT_EQ(list->GetNewestInstance(), list->GetInstance(2));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->GetInstance(i)->GetInt32(0, false), i);
    EXPECT_EQ(list->GetInstance(3), nullptr);
    // A failed lookup must also reset the index to -1, not leave the 0 from the lookup above.
    EXPECT_EQ(tree.FindFieldList("Q", index), nullptr);
    EXPECT_EQ(index, -1);
}

// A block holding nothing but its terminator parses successfully with no fields. This one uses
// 8-byte words, hence the 1 as the tree's last argument.
TEST(KrzFieldTree, OnlyTheNullRecordIsAnEmptyBlock)
{
    KrzMemoryChannel channel(KrzByteBuilder().U8(0xEE).Null(8).Get());
    KrzFieldTree tree(channel.get(), 1, true, false, 1);
    EXPECT_TRUE(tree.Parse());
    EXPECT_EQ(tree.GetFieldCount(), 0);
    EXPECT_EQ(tree.GetFieldList(0), nullptr);
}

// Leaving a child block gives its buffer space back, and the next child entered takes the same
// space. Values of a child are therefore good only until LeaveChild, and a caller who needs them
// longer has to copy them.
TEST(KrzFieldTree, SiblingChildBlocksReuseTheSameBufferSpace)
{
    KrzMemoryChannel channel(FixtureBytes({0, false, false}));
    KrzFieldTree root(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(root.Parse());
    KrzFieldInstance* objects = First(root, "Objects");
    KrzFieldTree* block = root.EnterChild(objects->GetChildOffset(), objects->GetRecordEnd());
    ASSERT_TRUE(block->Parse());
    std::int32_t index = -1;
    KrzFieldList* models = block->FindFieldList("Model", index);
    KrzFieldInstance* model = models->GetInstance(0);
    KrzFieldTree* first = block->EnterChild(model->GetChildOffset(), model->GetRecordEnd());
    ASSERT_TRUE(first->Parse());
    // Only the address is kept. After LeaveChild it is compared with the new one and not read
    // through.
    const unsigned char* firstValues = First(*first, "Vertices")->values->binaryValues;
    block->LeaveChild();
    // The same record is entered again so that the block has the same size and layout, which makes
    // equal addresses a fair expectation.
    KrzFieldTree* again = block->EnterChild(model->GetChildOffset(), model->GetRecordEnd());
    ASSERT_TRUE(again->Parse());
    EXPECT_EQ(First(*again, "Vertices")->values->binaryValues, firstValues);
}

// FindSection moves a tree to the child block of a named top-level record and reports where the
// record after it starts. A failed search must leave both the tree's start and the caller's offset
// as they were.
TEST(KrzFieldTree, FindSectionEntersTheNamedRecordsBlock)
{
    // "Ext" with one child record, then "Next" at top level.
    KrzByteBuilder b;
    b.U8(0xEE);
    // The end offset covers the child block as well: 1 + 16 (header with a three-letter name) + 14
    // + 5 (the child record) + 13 (its null record) = 49, which is where "Next" starts.
    b.Header(1 + 16 + 14 + 5 + 13, 0, 0, "Ext", k32);     // 1..17, child at 17
    b.Header(1 + 16 + 14 + 5, 1, 5, "C", k32).U8('I').U32(9);
    b.Null(k32);                                             // child block's null record
    const std::uint64_t next = b.Size();
    // The end offset equals the end of the 17-byte header, so this record has neither values nor a
    // child block.
    b.Header(next + 17, 0, 0, "Next", k32).Null(k32);
    const Bytes bytes = b.Get();
    KrzMemoryChannel channel(bytes);

    KrzFieldTree other(channel.get(), 1, true, false, 0);
    // An arbitrary marker that no search would produce, so an untouched output can be told from a
    // written one.
    std::int64_t nextOffset = -7;
    EXPECT_FALSE(other.FindSection("ext", nextOffset));  // case matters
    // The name matches here, but the record has no child block to enter, so the search fails.
    EXPECT_FALSE(other.FindSection("Next", nextOffset));
    EXPECT_EQ(other.GetStartOffset(), 1);
    EXPECT_EQ(nextOffset, -7);

    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(tree.FindSection("Ext", nextOffset));
    EXPECT_EQ(tree.GetStartOffset(), 17);
    EXPECT_EQ(nextOffset, static_cast<std::int64_t>(next));
    ASSERT_TRUE(tree.Parse());
    EXPECT_EQ(First(tree, "C")->GetInt32(0, false), 9);
}

// One record carries ten values, one for each kind of scalar, text, raw and array value listed
// below, all stored most significant byte first. The bytes are put together by hand, so the reader
// is checked against the layout and not against the library's own writer.
TEST(KrzFieldTree, HandBuiltBigEndianFile)
{
    std::vector<std::int32_t> ints(600);
    Bytes bigInts;
    for (std::size_t i = 0; i < ints.size(); ++i) {
        // Runs from -900 to 897 in steps of 3, so negative and positive numbers both pass through
        // the byte swap.
        ints[i] = static_cast<std::int32_t>(i * 3) - 900;
        const auto u = static_cast<std::uint32_t>(ints[i]);
        // Shifts by 24, 16, 8 and 0 bits put the most significant byte first on any host. The
        // bytes must be in file order before they are compressed, since the reader can swap only
        // after inflating.
        for (int k = 3; k >= 0; --k) bigInts.push_back(static_cast<unsigned char>(u >> (8 * k)));
    }
    KrzByteBuilder v(true);
    // 0xFFFE is -2 as a signed 16-bit number, so reading it back also checks the sign extension.
    v.U8('I').U32(1).U8('Y').U16(0xFFFE).U8('F').U32(std::bit_cast<std::uint32_t>(1.5f));
    v.U8('D').U64(std::bit_cast<std::uint64_t>(-2.5)).U8('L').U64(0x0102030405060708);
    // The stored length of 11 counts both separator bytes: 4 + 1 + 1 + 5. The part after the
    // separator comes first in the text read back, which gives "Model::Cube".
    v.U8('S').U32(11).Text("Cube").U8(0).U8(1).Text("Model");
    v.U8('R').U32(3).U8(7).U8(8).U8(9);
    v.Append(ArrayValue('h', 2, 0, KrzByteBuilder(true).U16(0x0102).U16(0xFFFF).Get(), true));
    v.Append(ArrayValue('i', 600, 1, Compress(bigInts.data(), bigInts.size()), true));
    v.Append(ArrayValue('d', 1, 0, KrzByteBuilder(true).U64(std::bit_cast<std::uint64_t>(0.75)).Get(), true));
    // The second argument must equal the number of values appended above; a list that holds fewer
    // than claimed fails the parse.
    KrzMemoryChannel channel(OneRecord(v.Get(), 10, true));

    KrzFieldTree tree(channel.get(), 1, true, true, 0);
    ASSERT_TRUE(tree.Parse());
    KrzFieldInstance* a = First(tree, "A");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetValueCount(), 10);
    EXPECT_EQ(a->GetInt32(0, true), 1);
    EXPECT_EQ(a->GetInt16(1, true), -2);
    EXPECT_EQ(a->GetFloat(2, true), 1.5f);
    EXPECT_EQ(a->GetDouble(3, true), -2.5);
    EXPECT_EQ(a->GetUInt64(4, true), 0x0102030405060708u);
    EXPECT_STREQ(a->GetText(5, true), "Model::Cube");
    std::int32_t rawLength = 0;
    const auto* raw = static_cast<const unsigned char*>(a->GetRaw(6, true, rawLength));
    ASSERT_EQ(rawLength, 3);
    EXPECT_EQ(raw[2], 9);
    const auto shorts = a->GetUInt16Array(7, true, &tree);
    ASSERT_EQ(shorts.count, 2);
    EXPECT_EQ(shorts.elements[0], 0x0102);
    // The same bits would be -1 as a signed number, so this pins the unsigned result.
    EXPECT_EQ(shorts.elements[1], 0xFFFF);
    const auto decoded = a->GetInt32Array(8, true, &tree);
    ASSERT_EQ(decoded.count, 600);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(decoded.elements[i], ints[i]);
    const auto doubles = a->GetDoubleArray(9, true, &tree);
    ASSERT_EQ(doubles.count, 1);
    EXPECT_EQ(doubles.elements[0], 0.75);
}

// A stored text of any short length reads back up to its first NUL, or rebuilt as name::class
// when stored as class, 0x00 0x01, name: the lengths copied word-wise and those past them.
TEST(KrzFieldTree, ShortTextsReadUpToTheirFirstNul)
{
    // Distinct letters make a dropped, repeated or shifted byte show up in the comparison.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t length = 1; length <= 20; ++length) {
        // No NUL, then a NUL at the start, inside and at the end.
        for (const std::size_t nul : {length, std::size_t{0}, length / 2, length - 1}) {
            std::string stored = letters.substr(0, length);
            if (nul < length) stored[nul] = '\0';
            // The 0x01 needs a byte after the NUL. With the NUL in the last byte there is no room
            // for it, and the text is simply cut there.
            const bool classForm = nul + 1 < length;
            if (classForm) stored[nul + 1] = '\x01';
            KrzByteBuilder v;
            v.U8('S').U32(length).Text(stored);
            KrzMemoryChannel channel(OneRecord(v.Get(), 1));
            KrzFieldTree tree(channel.get(), 1, true, false, 0);
            ASSERT_TRUE(tree.Parse());
            // With length 6 and the NUL at 3 the stored bytes are "abc", 0x00, 0x01, "f", read
            // back as "f::abc". With length 4 and the NUL at 2 nothing follows the separator:
            // substr(4) of a four-byte string is a valid empty string, and the result is "::ab".
            const std::string expected =
                nul >= length ? stored
                : classForm   ? stored.substr(nul + 2) + "::" + stored.substr(0, nul)
                              : stored.substr(0, nul);
            EXPECT_EQ(std::string(First(tree, "A")->GetText(0, false)), expected) << length << " " << nul;
        }
    }
}

// Covers what scalar getters give when the stored type is not the one asked for or the value does
// not fit. They report no error: the answer is a zero or an empty text.
TEST(KrzFieldTree, BinaryScalarDecodingRules)
{
    KrzByteBuilder v;
    v.U8('D').U64(std::bit_cast<std::uint64_t>(1e-300));
    v.U8('F').U32(std::bit_cast<std::uint32_t>(std::numeric_limits<float>::denorm_min()));
    v.U8('D').U64(std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity()));
    v.U8('S').U32(7).Text("ab").U8(0).Text("cdef");  // read up to the first NUL
    v.U8('Z').U8(0xF0);                               // last value: wider getters have no bytes
    KrzMemoryChannel channel(OneRecord(v.Get(), 5));
    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(tree.Parse());
    KrzFieldInstance* a = First(tree, "A");
    // 1e-300 is far below the float range, so the float getter gives zero while the double getter
    // keeps the value.
    EXPECT_EQ(a->GetFloat(0, false), 0.0f);
    EXPECT_EQ(a->GetDouble(0, false), 1e-300);
    EXPECT_EQ(a->GetFloat(1, false), 0.0f);
    // The smallest float subnormal is an ordinary number once widened to double, so it survives
    // here although the float getter turns the same value into zero.
    EXPECT_EQ(a->GetDouble(1, false), static_cast<double>(std::numeric_limits<float>::denorm_min()));
    EXPECT_TRUE(std::isinf(a->GetDouble(2, false)));
    EXPECT_STREQ(a->GetText(3, false), "ab");
    EXPECT_STREQ(a->GetText(0, false), "");  // not a text
    // The eight-bit getter gives the byte as 240, not as a negative number.
    EXPECT_EQ(a->GetInt8(4), 0xF0);
    EXPECT_EQ(a->GetInt32(4, false), 0);
    EXPECT_EQ(a->GetChar(4), 0);  // not a character
    EXPECT_EQ(a->GetInt32(5, false), 0);
    // An index past the list peeks as 'S', the same code a plain token gets, so the code alone
    // does not prove that a value is there.
    EXPECT_EQ(a->PeekType(5), 'S');
}

// A text read in place is the text GetText gives, for every way a value can hold one; only a
// text stored as class and name (which GetText rebuilds) is refused.
TEST(KrzFieldTree, TextInPlaceIsTheTextGetTextGives)
{
    KrzFieldList list;
    ASSERT_EQ(list.AddInstance(), 0);
    KrzFieldInstance* tokens = list.GetInstance(0);
    // This token already has the joined form, so it can be handed out where it lies. The same text
    // stored in binary with its separator bytes cannot.
    ASSERT_TRUE(tokens->AppendToken("Model::Cube"));
    ASSERT_TRUE(tokens->AppendToken(""));

    KrzByteBuilder whole;
    whole.U8('S').U32(4).Text("Cube").U8('S').U32(7).Text("ab").U8(0).Text("cdef");
    // Value 3 is a stored text of length zero and value 4 is not a text at all. Both must read as
    // an empty text in place and count as success.
    whole.U8('S').U32(11).Text("Cube").U8(0).U8(1).Text("Model").U8('S').U32(0).U8('I').U32(5);
    KrzMemoryChannel wholeChannel(OneRecord(whole.Get(), 5));
    KrzFieldTree wholeTree(wholeChannel.get(), 1, true, false, 0);
    ASSERT_TRUE(wholeTree.Parse());
    KrzFieldInstance* a = First(wholeTree, "A");
    ASSERT_NE(a, nullptr);
    struct Case {
        KrzFieldInstance* instance;
        std::int32_t index;
        bool inPlace;
    };
    // Index 9 of the record and index 2 of the tokens lie past the end. They too succeed with an
    // empty text; a false result is kept for the one form that has to be rebuilt.
    for (const Case& c : {Case{a, 0, true}, Case{a, 1, true}, Case{a, 2, false}, Case{a, 3, true},
                          Case{a, 4, true}, Case{a, 9, true}, Case{tokens, 0, true}, Case{tokens, 1, true},
                          Case{tokens, 2, true}}) {
        // Starts non-empty so that a getter which returns true without setting its output is
        // caught.
        std::string_view text = "stale";
        ASSERT_EQ(c.instance->GetTextInPlace(c.index, false, text), c.inPlace) << c.index;
        if (c.inPlace) {
            EXPECT_EQ(std::string(text), std::string(c.instance->GetText(c.index, false))) << c.index;
        }
    }
    std::string_view text;
    ASSERT_TRUE(a->GetTextInPlace(1, false, text));
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(std::string(a->GetText(2, false)), "Model::Cube");
}

// The texts of many records, each read once, all stay as read while the others are decoded (they
// share the tree's memory); a second text of one record leaves the others alone.
TEST(KrzFieldTree, TextsOfManyRecordsStayValidTogether)
{
    KrzByteBuilder b;
    b.U8(0xEE);
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        KrzByteBuilder values;
        // Records 3, 10, 17 and so on take the form that GetText has to rebuild; the rest are
        // plain texts.
        if (i % 7 == 3) {
            // Stored as class, 0x00 0x01, name.
            const std::string name = 'N' + std::to_string(i);
            values.U8('S').U32(5 + 2 + name.size()).Text("Model").U8(0).U8(1).Text(name.c_str());
            expected.push_back(name + "::Model");
        } else {
            // Plain texts grow with the record number, from one byte for record 0 to sixty for
            // record 59, so the shared memory serves many different sizes.
            const std::string text = 't' + std::string(static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
            values.U8('S').U32(text.size()).Text(text.c_str());
            expected.push_back(text);
        }
        values.U8('S').U32(6).Text("second");
        const Bytes list = values.Get();
        const std::uint64_t start = b.Size();
        // 14 is the header with its one-letter name. The list size has to be known before the
        // header is written, which is why the values are built separately first.
        b.Header(start + 14 + list.size(), 2, list.size(), "P", k32).Append(list);
    }
    b.Null(k32);
    KrzMemoryChannel channel(b.Get());
    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(tree.Parse());
    std::int32_t index = -1;
    KrzFieldList* list = tree.FindFieldList("P", index);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetInstanceCount(), 60);
    std::vector<const char*> texts;
    // The pointers are collected first and compared only after every record has been read.
    // Comparing each at once would miss a later read overwriting an earlier text.
    for (int i = 0; i < 60; ++i) texts.push_back(list->GetInstance(i)->GetText(0, false));
    // Record 10 is one of the rebuilt texts (10 % 7 is 3). Reading its second value may replace
    // its first, so it is read anew on the next line and its old pointer is left out of the loop
    // below.
    EXPECT_STREQ(list->GetInstance(10)->GetText(1, false), "second");
    EXPECT_STREQ(list->GetInstance(10)->GetText(0, false), expected[10].c_str());
    for (int i = 0; i < 60; ++i) {
        if (i != 10) {
            EXPECT_STREQ(texts[i], expected[i].c_str()) << i;
        }
    }
}

// Fields can also hold text tokens, appended here without a file. Numbers are then parsed on
// request from the start of the token, and anything after the number is ignored.
TEST(KrzFieldTree, TextTokenDecodingRules)
{
    KrzFieldList list;
    ASSERT_EQ(list.AddInstance(), 0);
    KrzFieldInstance* a = list.GetInstance(0);
    for (const char* token : {"-5", "12abc", "0x1F", "1.5e-39", "1e-310", "*3", "300", "AAEC/w==", "A*"})
        ASSERT_TRUE(a->AppendToken(token));
    EXPECT_EQ(a->GetValueCount(), 9);
    std::int32_t rawLength = 0;
    // "AAEC" decodes to the bytes 0, 1, 2 and "/w==" to the single byte 0xFF, four in all.
    const auto* raw = static_cast<const unsigned char*>(a->GetRaw(7, false, rawLength));
    ASSERT_EQ(rawLength, 4);
    EXPECT_EQ(raw[3], 0xFF);
    EXPECT_EQ(a->GetRaw(8, false, rawLength), nullptr);  // not base64
    // A failed decode must also clear the length, which still held 4 from the call before.
    EXPECT_EQ(rawLength, 0);
    EXPECT_EQ(a->GetInt32(0, false), -5);
    EXPECT_EQ(a->GetInt32(1, false), 12);
    // Parsing is decimal: it takes the 0 and stops at the x.
    EXPECT_EQ(a->GetInt32(2, false), 0);
    EXPECT_EQ(a->GetFloat(3, false), 0.0f);
    EXPECT_EQ(a->GetDouble(3, false), 1.5e-39);
    EXPECT_EQ(a->GetDouble(4, false), 0.0);
    // A token starting with '*' announces an array's element count and peeks as 'a'. Any other
    // token here peeks as a text, even one that holds a number.
    EXPECT_EQ(a->PeekType(5), 'a');
    EXPECT_EQ(a->PeekType(0), 'S');
    // Only the low eight bits are kept: 300 - 256 = 44.
    EXPECT_EQ(a->GetInt8(6), 44);  // 300 in eight bits
    EXPECT_STREQ(a->GetText(1, false), "12abc");
    EXPECT_EQ(a->GetChar(2), '0');
}

// Each case breaks one structural rule and leaves the rest of the file plausible, so the parse has
// to fail on that rule. A tree whose parse failed must still be fit to walk.
TEST(KrzFieldTree, MalformedBlocksFailTheParse)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    KrzByteBuilder decreasing;
    // A takes 1..15 and is sound. B starts at 15 but claims to end at 10, which would send the
    // reader backwards.
    decreasing.U8(0xEE).Header(15, 0, 0, "A", k32).Header(10, 0, 0, "B", k32).Null(k32);
    KrzByteBuilder pastFile;
    pastFile.U8(0xEE).Header(1000, 0, 0, "A", k32).Null(k32);
    KrzByteBuilder insideHeader;
    // The header alone fills 1..15, so an end of 5 lies within it.
    insideHeader.U8(0xEE).Header(5, 0, 0, "A", k32).Null(k32);
    KrzByteBuilder countTooLarge;
    // 1000 values cannot fit in a five-byte list, as each needs at least its type code.
    countTooLarge.U8(0xEE).Header(1 + 14 + 5, 1000, 5, "A", k32).U8('I').U32(5).Null(k32);
    KrzByteBuilder listPastRecord;
    listPastRecord.U8(0xEE).Header(1 + 14 + 5, 1, 50, "A", k32).U8('I').U32(5).Null(k32);
    KrzByteBuilder namePastRecord;
    // The five-letter name stretches the header to 1..19 while the record claims to end at 15. The
    // second null record keeps bytes in the file past that point, so the failure does not come
    // from running out of file.
    namePastRecord.U8(0xEE).Header(15, 0, 0, "Hello", k32).Null(k32).Null(k32);
    const Case cases[] = {
        {"decreasing end offsets", decreasing.Get()},
        {"end offset past the file", pastFile.Get()},
        {"end offset inside its own header", insideHeader.Get()},
        {"unknown type code", OneRecord(KrzByteBuilder().U8('Q').U8(0).Get(), 1)},
        {"text running past its list", OneRecord(KrzByteBuilder().U8('S').U32(100).Text("xx").Get(), 1)},
        {"array running past its list",
         OneRecord(KrzByteBuilder().U8('d').U32(4).U32(0).U32(32).Append(Bytes(8)).Get(), 1)},
        {"two values claimed, one present", OneRecord(KrzByteBuilder().U8('I').U32(1).Get(), 2)},
        {"more values than the list can hold", countTooLarge.Get()},
        {"value list longer than its record", listPastRecord.Get()},
        {"name running past its record", namePastRecord.Get()},
        {"no null record", KrzByteBuilder().U8(0xEE).Header(15, 0, 0, "A", k32).Get()},
        {"empty file", Bytes{0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the channel and the tree, so it is destroyed after them and their memory
        // has been returned by then.
        KrzTestAllocGuard guard;
        KrzMemoryChannel channel(c.bytes);
        KrzFieldTree tree(channel.get(), 1, true, false, 0);
        EXPECT_FALSE(tree.Parse());
        WalkFieldTree(tree, false);
    }
}

// Here the parse succeeds, because the array's stated payload length fits its value list. The
// contents are examined only when an array getter asks for them, and a bad array comes back empty
// with its malformed flag set.
TEST(KrzFieldTree, MalformedArraysDecodeAsEmpty)
{
    std::vector<unsigned char> zeros(10000, 0);
    // 10000 zeros shrink to a short stream, which a case below passes off as ten doubles (80
    // bytes). The inflating has to stop at the declared size.
    const Bytes bomb = Compress(zeros.data(), zeros.size());
    const Bytes eightyBytes = Compress(zeros.data(), 80);
    Bytes truncated = eightyBytes;
    // A zlib stream ends with a four-byte checksum. Cutting three bytes leaves the data whole but
    // the stream unfinished, and that must be refused too.
    truncated.resize(truncated.size() - 3);
    Bytes trailing = eightyBytes;
    trailing.push_back(0x55);
    const Bytes eight(8, 1);
    struct Case {
        const char* what;
        Bytes value;
    };
    const Case cases[] = {
        {"encoding byte 2", ArrayValue('d', 1, 2, eight)},
        {"raw byte length differs from count x size", ArrayValue('d', 3, 0, Bytes(20))},
        // 0x20000001 doubles wrap to 8 bytes in 32-bit arithmetic.
        {"element count overflowing 32-bit byte arithmetic", ArrayValue('d', 0x20000001, 0, eight)},
        {"element count above the format's limit", ArrayValue('c', 0x40000001, 0, eight)},
        {"declared size beyond what the stream can inflate to", ArrayValue('d', 0x3FFFFFFF, 1, eightyBytes)},
        {"stream inflating past the declared size", ArrayValue('d', 10, 1, bomb)},
        {"truncated stream", ArrayValue('d', 10, 1, truncated)},
        {"bytes left after the stream", ArrayValue('d', 10, 1, trailing)},
        {"not a zlib stream", ArrayValue('d', 10, 1, eight)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KrzTestAllocGuard guard;
        KrzMemoryChannel channel(OneRecord(c.value, 1));
        KrzFieldTree tree(channel.get(), 1, true, false, 0);
        ASSERT_TRUE(tree.Parse());
        KrzFieldInstance* a = First(tree, "A");
        const auto array = a->GetDoubleArray(0, false, &tree);
        EXPECT_EQ(array.count, 0);
        // The element pointer is not null even for an empty result; the count and the flag tell
        // the outcome.
        EXPECT_NE(array.elements, nullptr);
        EXPECT_TRUE(array.malformed);
        // Asking for another element type does not get round the check.
        EXPECT_EQ(a->GetInt8Array(0, false, &tree).count, 0);
        // Nothing of the size the value declares was ever allocated.
        EXPECT_LT(guard.Counts().liveBytes, 1 << 20);
    }
    // An array stored with no elements is empty, not malformed.
    {
        KrzMemoryChannel channel(OneRecord(ArrayValue('d', 0, 0, Bytes()), 1));
        KrzFieldTree tree(channel.get(), 1, true, false, 0);
        ASSERT_TRUE(tree.Parse());
        const auto array = First(tree, "A")->GetDoubleArray(0, false, &tree);
        EXPECT_EQ(array.count, 0);
        EXPECT_FALSE(array.malformed);
    }
    // A stream that ends early is accepted; the rest reads as zero.
    KrzMemoryChannel channel(OneRecord(ArrayValue('d', 20, 1, eightyBytes), 1));
    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(tree.Parse());
    const auto array = First(tree, "A")->GetDoubleArray(0, false, &tree);
    ASSERT_EQ(array.count, 20);
    EXPECT_EQ(array.elements[19], 0.0);
}

// Stored bytes are turned into true or false by a test against zero, so 2 and 0xFF both read as
// true.
TEST(KrzFieldTree, BooleanBytesOtherThanOneReadAsTrue)
{
    KrzMemoryChannel channel(OneRecord(ArrayValue('b', 3, 0, Bytes{0, 2, 0xFF}), 1));
    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(tree.Parse());
    const auto array = First(tree, "A")->GetBoolArray(0, false, &tree);
    ASSERT_EQ(array.count, 3);
    EXPECT_FALSE(array.elements[0]);
    EXPECT_TRUE(array.elements[1]);
    EXPECT_TRUE(array.elements[2]);
}

// A child block is bounded by its parent record and not just by the file.
TEST(KrzFieldTree, ChildBlockLargerThanItsParentFails)
{
    // P (1..15) holds a child record C whose end offset passes P's own end (42).
    KrzByteBuilder b;
    b.U8(0xEE).Header(42, 0, 0, "P", k32);
    // The file runs on to 68, so C's end at 50 lies inside it. Only the bound given to EnterChild,
    // P's end at 42, makes this record invalid.
    b.Header(50, 0, 0, "C", k32).Null(k32);  // 15..29, null at 29..42
    b.Null(k32).Null(k32);
    KrzMemoryChannel channel(b.Get());
    KrzFieldTree root(channel.get(), 1, true, false, 0);
    // The root still parses: it steps over P by its end offset and finds a null record at 42,
    // without looking into the child block.
    ASSERT_TRUE(root.Parse());
    KrzFieldInstance* p = First(root, "P");
    ASSERT_EQ(p->GetChildOffset(), 15);
    KrzFieldTree* child = root.EnterChild(p->GetChildOffset(), p->GetRecordEnd());
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->Parse());
}

// EnterChild gives null at the depth limit. Nothing is parsed on the way down; all the trees
// simply start at the same null record.
TEST(KrzFieldTree, NestingBeyondTheFormatIsRefused)
{
    KrzMemoryChannel channel(KrzByteBuilder().U8(0xEE).Null(k32).Get());
    KrzFieldTree root(channel.get(), 1, true, false, 0);
    KrzFieldTree* tree = &root;
    int depth = 0;
    while (KrzFieldTree* child = tree->EnterChild(1)) {
        tree = child;
        ++depth;
    }
    // With the root that makes 200 trees in all.
    EXPECT_EQ(depth, 199);
}

// A file cut short at any length, zero included, must fail, and the whole file must pass. This
// covers cuts inside headers, values and null records in both word widths.
TEST(KrzFieldTree, TruncationAtEveryByteFailsCleanly)
{
    for (int width : {0, 1}) {
        const Bytes full = FixtureBytes({width, width == 1, true});
        for (std::size_t length = 0; length < full.size(); ++length) {
            KrzMemoryChannel channel(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
            ASSERT_FALSE(ParseAndWalkFixture(*channel)) << "width " << width << ", length " << length;
        }
        KrzMemoryChannel channel(full);
        long visited = 0;
        EXPECT_TRUE(ParseAndWalkFixture(*channel, &visited));
        // Ensures the walk really visits values; a walk that stopped at once would make the loop
        // above prove little.
        EXPECT_GT(visited, 20);
    }
}

// Whatever byte is corrupted, nothing leaks; the section itself still parses when the byte lies
// inside a child block (entered only by the walk), and fails when it breaks the first record's
// end offset (its top byte sends the offset past the file).
TEST(KrzFieldTree, CorruptingAnyByteNeverCrashes)
{
    KrzFixtureOptions options{0, false, true};
    // Every byte costs three full parse and walk passes, so the work grows quickly with the size
    // of the file.
    options.small = true;
    const Bytes full = FixtureBytes(options);
    std::int64_t childStart = 0, childEnd = 0;
    {
        KrzMemoryChannel channel(full);
        KrzFieldTree root(channel.get(), 1, true, false, 0);
        ASSERT_TRUE(root.Parse());
        KrzFieldInstance* objects = First(root, "Objects");
        ASSERT_NE(objects, nullptr);
        childStart = objects->GetChildOffset();
        childEnd = objects->GetRecordEnd();
        ASSERT_GT(childStart, 0);
    }
    // Starts at 1 because byte 0 lies before the first record and belongs to no block.
    for (std::size_t i = 1; i < full.size(); ++i) {
        // The masks flip all bits, the top bit and the lowest bit, so a size or an offset is
        // changed by a large amount in some runs and by a small one in others.
        for (unsigned char mask : {0xFF, 0x80, 0x01}) {
            Bytes bytes = full;
            bytes[i] ^= mask;
            KrzTestAllocGuard guard;
            KrzMemoryChannel channel(bytes);
            const bool parsed = ParseAndWalkFixture(*channel);
            const auto at = static_cast<std::int64_t>(i);
            // The range is half-open, since the record's end offset is where the next record
            // starts. Damage inside it is not seen by the section's own parse, which steps over
            // child blocks by their parent's end offset.
            if (at >= childStart && at < childEnd) {
                EXPECT_TRUE(parsed) << i;
            }
            // The first record's end offset fills bytes 1 to 4, least significant byte first, so
            // byte 4 is its top byte.
            if (i == 4 && mask != 0x01) {
                EXPECT_FALSE(parsed) << i;
            }
        }
    }
}

// Every allocation of a read may fail: the read then reports it (a failed parse, an allocation
// flag on a text, a malformed array) or recovers, and never hands out a wrong value as if it were
// stored.
TEST(KrzFieldTree, ShortMemoryNeverReadsAsAnotherValue)
{
    const Bytes fixture = FixtureBytes({1, false, true});
    const KrzFixtureData data;
    const char* const texts[] = {"Model::Cube", "plain", "A::B::C", ""};
    int textsFailed = 0;
    const KrzFailEachResult result = KrzFailEachAllocation([&](int failIndex) {
        KrzMemoryChannel channel(fixture);
        // Failing to open or to parse is an honest report of short memory, so the run ends here
        // without an error. Past this point the records must be present.
        if (!channel->IsOpen()) return;
        KrzFieldTree root(channel.get(), 1, true, false, 1);
        if (!root.Parse()) return;
        KrzFieldInstance* header = First(root, "Header");
        ASSERT_NE(header, nullptr) << failIndex;
        for (int t = 0; t < 4; ++t) {
            // Reset for each text so that one failure is not counted again for the next. The flag
            // is what tells a failed read from a stored empty text, since both give "".
            bool outOfMemory = false;
            const std::string text = header->GetText(7 + t, false, &outOfMemory);
            if (outOfMemory) {
                ++textsFailed;
                EXPECT_EQ(text, "") << failIndex;
            } else {
                EXPECT_EQ(text, texts[t]) << failIndex << " " << t;
            }
        }
        KrzFieldInstance* arrays = First(root, "Arrays");
        ASSERT_NE(arrays, nullptr) << failIndex;
        const KrzFieldArray<std::int32_t> ints = arrays->GetInt32Array(2, false, &root);
        // The flag also covers an allocation that failed while decoding. Without it the array has
        // to be complete.
        if (!ints.malformed) {
            // Must stop the run on a mismatch: the comparison below reads as many elements as the
            // fixture has, which would run past a shorter array.
            ASSERT_EQ(ints.count, static_cast<std::int32_t>(data.ints.size())) << failIndex;
            EXPECT_TRUE(std::equal(data.ints.begin(), data.ints.end(), ints.elements)) << failIndex;
        }
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    EXPECT_GE(textsFailed, 3);  // the three stored texts each met a failing scratch allocation
}

// Many distinct names, interleaved with repeats, in an order far from sorted: the tree numbers
// them in case-insensitive order and keeps each name's instances in file order.
TEST(KrzFieldTree, DistinctNamesAreNumberedInNameOrder)
{
    KrzMemoryChannel channel(Bytes{0xEE});
    // Moves to the end of the one-byte content (2 is the C library's value for seeking from the
    // end), so the records are written from offset 1, where the tree starts.
    channel->Seek(0, 2);
    KrzStatus status;
    KrzFieldStream32 stream(&status);
    stream.SetChannel(channel.get());
    stream.ResetRecordState();
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) {
        // 7919 and 500 share no factor, so each number from 0 to 499 comes up exactly once, in
        // scattered order: 0, 419, 338 and so on. Changing the case of the prefix creates no
        // duplicates, as the digits differ.
        std::string name = (i % 3 == 0 ? "Name" : "name") + std::to_string((i * 7919) % 500);
        names.push_back(name);
        stream.BeginField(name.c_str());
        stream.PutInt32Value(i);
        stream.EndField();
        // Two spellings that must land in a single list, with an instance between each pair of
        // distinct names.
        stream.BeginField(i % 2 == 0 ? "Repeat" : "REPEAT");
        stream.PutInt32Value(i);
        stream.EndField();
    }
    stream.WriteNullRecord();
    ASSERT_EQ(status.code, KrzStatusCode::Success);

    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(tree.Parse());
    // The 500 numbered names and one for both spellings of "Repeat".
    ASSERT_EQ(tree.GetFieldCount(), 501);
    // Strictly less, so this rules out a name listed twice as well as a wrong order.
    for (std::int32_t i = 1; i < tree.GetFieldCount(); ++i)
        EXPECT_LT(KrzStrICmp(tree.GetFieldName(i - 1), tree.GetFieldName(i)), 0) << i;
    std::int32_t index = -1;
    KrzFieldList* repeat = tree.FindFieldList("repeat", index);
    ASSERT_NE(repeat, nullptr);
    ASSERT_EQ(repeat->GetInstanceCount(), 500);
    for (std::int32_t i = 0; i < 500; ++i) EXPECT_EQ(repeat->GetInstance(i)->GetInt32(0, false), i);
    for (int i = 0; i < 500; ++i) {
        KrzFieldList* list = tree.FindFieldList(names[static_cast<std::size_t>(i)].c_str(), index);
        ASSERT_NE(list, nullptr) << names[static_cast<std::size_t>(i)];
        // The tree keeps the spelling of the file, although it compares names without regard to
        // case.
        EXPECT_STREQ(tree.GetFieldName(index), names[static_cast<std::size_t>(i)].c_str());
        EXPECT_EQ(list->GetInstance(0)->GetInt32(0, false), i);
    }
}

// Names that agree in their first eight bytes or more (up to 300) and differ past them, around the
// case-folding boundaries ('@', '[', '`', '{', bytes above 0x7F), some added after the tree has
// been ordered once (those are merged in). The tree's numbering must match KrzStrICmp order,
// keep the first spelling of names equal ignoring case, and find every name at its number.
TEST(KrzFieldTree, NameOrderPastTheFirstEightBytesAndAfterLateAdditions)
{
    const std::vector<std::string> early = {
        "PropertyTemplateB", "propertytemplatea", "PropertyTemplate", "PropertyTemplate_",
        "PropertyTemplate[",  "PropertyTemplate@",  "Zz", "PropertyTemplate`", "PropertyTemplate{",
        "PropertyTemplate\xC3\xA9", "PropertyTemplate\xC3\x89", "", "PROPERTYTEMPLATEAB", "Property",
        "PropertyTemplateZZZZZZZZZZ", "PropertyTemplate\xC5", std::string(300, 'q') + "b",
        std::string(300, 'Q') + "A",
    };
    const std::vector<std::string> late = {
        "PropertyTemplateZZZZZZZZZz", "PropertyTemplateZZZZZZZZZ", "Propert", "PropertyTemplateA",
        "propertytemplatez", "A", "PropertyTemplate\x7F", "PropertyTemplate~", "zz", "Propertx",
        "PropertyTemplate\xDB", std::string(300, 'q') + "C", std::string(300, 'q'),
    };
    // The expected numbering: first spellings, each once ignoring case, in folded order.
    std::vector<std::string> expected;
    for (const std::vector<std::string>* names : {&early, &late}) {
        for (const std::string& name : *names) {
            const bool seen = std::any_of(expected.begin(), expected.end(),
                                          [&](const std::string& e) { return KrzStrICmp(e.c_str(), name.c_str()) == 0; });
            if (!seen) expected.push_back(name);
        }
    }
    // The expected names differ even ignoring case, so no two compare equal and the sort has just
    // one possible outcome.
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return KrzStrICmp(a.c_str(), b.c_str()) < 0; });

    // No channel is needed: names are added directly and nothing is parsed.
    KrzFieldTree tree(nullptr, 0, true, false, 0);
    for (const std::string& name : early) ASSERT_NE(tree.AddFieldInstance(name.c_str()), nullptr) << name;
    // Names are put in order when numbering is first asked for. Without this call the late names
    // would join the first sort and the merge would go untested.
    ASSERT_NE(tree.GetFieldName(0), nullptr);  // orders the names so far
    for (const std::string& name : late) ASSERT_NE(tree.AddFieldInstance(name.c_str()), nullptr) << name;

    ASSERT_EQ(tree.GetFieldCount(), static_cast<std::int32_t>(expected.size()));
    for (std::int32_t i = 0; i < tree.GetFieldCount(); ++i) {
        EXPECT_STREQ(tree.GetFieldName(i), expected[static_cast<std::size_t>(i)].c_str()) << i;
        std::int32_t index = -1;
        KrzFieldList* list = tree.FindFieldList(expected[static_cast<std::size_t>(i)].c_str(), index);
        EXPECT_EQ(index, i);
        // Looking a name up and asking for its number must lead to the same list object.
        EXPECT_EQ(list, tree.GetFieldList(i));
    }
    std::int32_t index = -1;
    KrzFieldList* repeated = tree.FindFieldList("propertytemplatezzzzzzzzzz", index);
    ASSERT_NE(repeated, nullptr);
    // One instance came with the early names and one with the late ones in another spelling, so
    // the merge must add to the existing list.
    EXPECT_EQ(repeated->GetInstanceCount(), 2);
    // Shares a long prefix with stored names but was itself not added, so a match on the prefix
    // alone would be caught here.
    EXPECT_EQ(tree.FindFieldList("PropertyTemplateZZZZZZZZ", index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(tree.GetFieldName(tree.GetFieldCount()), nullptr);
    EXPECT_EQ(tree.GetFieldList(-1), nullptr);
}

// A tree ordered, then given more names while allocations fail one at a time: whatever was added
// stays numbered in name order and nothing leaks.
TEST(KrzFieldTree, LateNamesUnderFailingAllocationsStayOrdered)
{
    const KrzFailEachResult result = KrzFailEachAllocation([](int) {
        KrzFieldTree tree(nullptr, 0, true, false, 0);
        // 17 and 40 share no factor, so this adds each number from 0 to 39 once, out of order; 13
        // does the same for the second batch. Results are ignored, because any single addition may
        // fail here.
        for (int i = 0; i < 40; ++i) tree.AddFieldInstance(("Name" + std::to_string((i * 17) % 40)).c_str());
        // Orders the first batch so that the second has to be merged into it. This call may itself
        // run short of memory, and the tree must stay usable.
        tree.GetFieldName(0);
        for (int i = 0; i < 40; ++i) tree.AddFieldInstance(("name" + std::to_string((i * 13) % 40) + "x").c_str());
        // The loops go by the count the tree reports, not by the 80 names offered, as some may be
        // missing.
        for (std::int32_t i = 1; i < tree.GetFieldCount(); ++i)
            EXPECT_LT(KrzStrICmp(tree.GetFieldName(i - 1), tree.GetFieldName(i)), 0) << i;
        for (std::int32_t i = 0; i < tree.GetFieldCount(); ++i) {
            std::int32_t index = -1;
            EXPECT_EQ(tree.FindFieldList(tree.GetFieldName(i), index), tree.GetFieldList(i));
            EXPECT_EQ(index, i);
        }
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

// Lets each allocation fail in turn, first while reading a fixture and then while writing one.
// Whether a run succeeds does not matter, only that it ends and gives back its memory.
TEST(KrzFieldTree, AllocationFailuresLeaveNoLeakAndNoCrash)
{
    Bytes fixture;
    {
        // Built outside the failing runs, so that only the reading is put under pressure.
        fixture = FixtureBytes({1, false, true});
    }
    const KrzFailEachResult result = KrzFailEachAllocation([&](int) {
        KrzMemoryChannel channel(fixture);
        ParseAndWalkFixture(*channel);
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);

    const KrzFailEachResult writing = KrzFailEachAllocation([&](int) { FixtureBytes({0, true, true}); });
    EXPECT_TRUE(writing.completed);
    EXPECT_TRUE(writing.balanced);
}

} // namespace

// The run getters (a list of single values read in one call) give, value for value and bit for
// bit, what the single getters give: every code, both byte orders, text tokens, indices outside
// the list. The flush of tiny magnitudes is pinned at its edges: 2^-1021 (2^-125 for floats) and
// above stay, smaller ones read as zero, and zero keeps its sign.
TEST(KrzFieldTree, RunGettersGiveWhatTheSingleGettersGive)
{
    // The order matters: the kept values further down are matched with these by position. 2^-1022
    // is still a normal double, so the flush begins one power of two above the subnormals.
    const double doubles[] = {1.5, -0.0, 0x1p-1021, std::nextafter(0x1p-1021, 0.0), -0x1p-1022, 4.9e-324,
                              std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 1e300};
    const float floats[] = {2.5f, -0.0f, 0x1p-125f, std::nextafter(0x1p-125f, 0.0f), 0x1p-126f, 1e-45f, 3e38f};
    for (const bool bigEndian : {false, true}) {
        KrzByteBuilder v(bigEndian);
        std::uint64_t count = 0;
        for (double d : doubles) {
            v.U8('D').U64(std::bit_cast<std::uint64_t>(d));
            ++count;
        }
        for (float f : floats) {
            v.U8('F').U32(std::bit_cast<std::uint32_t>(f));
            ++count;
        }
        for (std::uint32_t i : {0u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
            v.U8('I').U32(i);
            ++count;
        }
        v.U8('L').U64(5).U8('Z').U8(3).U8('Y').U16(9).U8('C').U8('x').U8('S').U32(2).Text("ab");
        v.Append(ArrayValue('d', 1, 0, KrzByteBuilder(bigEndian).U64(std::bit_cast<std::uint64_t>(0.75)).Get(), bigEndian));
        // One each for L, Z, Y, C, S and the array, which brings the total to 9 + 7 + 4 + 6 = 26.
        count += 6;
        KrzMemoryChannel channel(OneRecord(v.Get(), count, bigEndian));
        KrzFieldTree tree(channel.get(), 1, true, bigEndian, 0);
        ASSERT_TRUE(tree.Parse());
        KrzFieldInstance* a = First(tree, "A");
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->GetValueCount(), static_cast<std::int32_t>(count));

        KrzFieldList tokenList;
        ASSERT_EQ(tokenList.AddInstance(), 0);
        KrzFieldInstance* tokens = tokenList.GetInstance(0);
        for (const char* token : {"1.5", "-0", "1e-310", "x", "-7", "*2"}) ASSERT_TRUE(tokens->AppendToken(token));

        for (KrzFieldInstance* field : {a, tokens}) {
            // Three more than the list holds: starting at -1, the run covers one index before the
            // list and two past it. Slot i of a run therefore belongs to index i - 1.
            const std::int32_t n = field->GetValueCount() + 3;
            std::vector<double> runDoubles(n);
            std::vector<float> runFloats(n);
            std::vector<std::int32_t> runInts(n);
            field->GetDoubles(-1, n, bigEndian, runDoubles.data());
            field->GetFloats(-1, n, bigEndian, runFloats.data());
            field->GetInt32s(-1, n, bigEndian, runInts.data());
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t index = i - 1;
                // Bits are compared and not values, because a NaN is unequal to itself and -0.0
                // equals 0.0, so a plain comparison would fail on the first and miss a lost sign
                // on the second.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(runDoubles[i]),
                          std::bit_cast<std::uint64_t>(field->GetDouble(index, bigEndian))) << index;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(runFloats[i]),
                          std::bit_cast<std::uint32_t>(field->GetFloat(index, bigEndian))) << index;
                EXPECT_EQ(runInts[i], field->GetInt32(index, bigEndian)) << index;
            }
        }
        // Only a stored -0.0 keeps its sign: the fifth value, -2^-1022, is flushed to a positive
        // zero.
        const double kept[] = {1.5, -0.0, 0x1p-1021, 0.0, 0.0, 0.0};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a->GetDouble(i, bigEndian)), std::bit_cast<std::uint64_t>(kept[i])) << i;
        EXPECT_TRUE(std::isnan(a->GetDouble(6, bigEndian)));
        EXPECT_TRUE(std::isinf(a->GetDouble(7, bigEndian)));
        const float keptFloats[] = {2.5f, -0.0f, 0x1p-125f, 0.0f, 0.0f, 0.0f, 3e38f};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a->GetFloat(9 + i, bigEndian)), std::bit_cast<std::uint32_t>(keptFloats[i]))
                << i;
    }
}

// Lists longer than the inline offsets whose values share one fixed-size type are indexed by
// stride: they read as the eager index read them, and a damaged one fails the parse just as well.
TEST(KrzFieldTree, LongListsOfOneTypeReadAsTheirValues)
{
    constexpr int kCount = 20;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // A list of doubles 0.5 i, with value `odd` (when in range) stored as the int32 i instead.
        auto list = [bigEndian](int odd) {
            KrzByteBuilder v(bigEndian);
            for (int i = 0; i < kCount; ++i) {
                if (i == odd) v.U8('I').U32(static_cast<std::uint64_t>(i));
                else v.U8('D').U64(std::bit_cast<std::uint64_t>(0.5 * i));
            }
            return v.Get();
        };
        // No odd value, then one at the start, in the middle and at the end. A list that is nearly
        // uniform must not be read by stride, since the int32 takes 5 bytes where a double takes 9
        // and everything after it would be shifted.
        for (const int odd : {-1, 0, 9, kCount - 1}) {
            SCOPED_TRACE(odd);
            KrzMemoryChannel channel(OneRecord(list(odd), kCount, bigEndian));
            KrzFieldTree tree(channel.get(), 1, true, bigEndian, 0);
            ASSERT_TRUE(tree.Parse());
            KrzFieldInstance* a = First(tree, "A");
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(a->GetValueCount(), kCount);
            // Filled with -1, which no value in the list equals, so an entry the run getter skips
            // is noticed. The two extra slots are for the indices just before and just after the
            // list.
            std::vector<double> run(kCount + 2, -1.0);
            a->GetDoubles(-1, kCount + 2, bigEndian, run.data());
            std::vector<double> inRange(kCount, -1.0);
            a->GetDoubles(0, kCount, bigEndian, inRange.data());
            std::vector<std::int32_t> ints(kCount, -1);
            a->GetInt32s(0, kCount, bigEndian, ints.data());
            for (int i = 0; i < kCount; ++i) {
                EXPECT_EQ(a->PeekType(i), i == odd ? 'I' : 'D') << i;
                // The double getter does not convert a stored integer; it gives zero.
                EXPECT_EQ(a->GetDouble(i, bigEndian), i == odd ? 0.0 : 0.5 * i) << i;
                EXPECT_EQ(run[i + 1], a->GetDouble(i, bigEndian)) << i;
                EXPECT_EQ(inRange[i], a->GetDouble(i, bigEndian)) << i;
                EXPECT_EQ(ints[i], a->GetInt32(i, bigEndian)) << i;
                if (i == odd) {
                    EXPECT_EQ(ints[i], i);
                }
            }
            EXPECT_EQ(run[0], 0.0);
            EXPECT_EQ(run[kCount + 1], 0.0);
            EXPECT_EQ(a->GetDouble(kCount, bigEndian), 0.0);
        }
        Bytes unknownCode = list(-1);
        // Each double takes 9 bytes, its code and 8 more, so byte 108 is the type code of value
        // 12. Checking only the first or last value of a uniform list would miss it.
        unknownCode[9 * 12] = 'Q';
        Bytes cut = list(-1);
        // The header is built from the shortened size, so the record itself stays consistent and
        // only the last value lacks a byte.
        cut.resize(cut.size() - 1);
        const struct {
            const char* what;
            Bytes bytes;
        } damaged[] = {
            {"one more value claimed than the list holds", OneRecord(list(-1), kCount + 1, bigEndian)},
            {"an unknown code inside the list", OneRecord(unknownCode, kCount, bigEndian)},
            {"the last value cut", OneRecord(cut, kCount, bigEndian)},
        };
        for (const auto& c : damaged) {
            SCOPED_TRACE(c.what);
            KrzMemoryChannel channel(c.bytes);
            KrzFieldTree tree(channel.get(), 1, true, bigEndian, 0);
            EXPECT_FALSE(tree.Parse());
            WalkFieldTree(tree, bigEndian);
        }
    }
}

// Most instances of a binary parse are made when first asked for: each is made once, keeps its
// address whatever is asked after it, and reads as its record, whatever its value list holds.
TEST(KrzFieldTree, InstancesMadeOnRequestKeepTheirAddressAndValues)
{
    KrzStatus status;
    KrzFieldStream32 stream(&status);
    KrzMemoryChannel channel(Bytes{0xEE});
    channel->Seek(0, 2);
    stream.SetChannel(channel.get());
    stream.ResetRecordState();
    stream.BeginField("A");  // a few values of every kind
    stream.PutInt32Value(-5);
    stream.PutDouble(0.5);
    stream.PutFloat(2.0f);
    stream.PutInt64Value(1LL << 40);
    stream.PutString("Model::Cube");
    stream.EndField();
    stream.BeginField("A");  // no values, a child block
    stream.BeginBlock();
    stream.BeginField("C");
    stream.PutInt32Value(9);
    stream.EndField();
    stream.EndBlock();
    stream.EndField();
    stream.BeginField("A");  // more values than the inline offsets, of two types
    // Alternating types rule out a fixed stride: even positions hold int32 values and odd ones
    // doubles.
    for (int i = 0; i < 12; ++i) i % 2 != 0 ? stream.PutDouble(i) : stream.PutInt32Value(i);
    stream.EndField();
    stream.BeginField("A");  // a long list of one type
    for (int i = 0; i < 20; ++i) stream.PutInt32Value(100 + i);
    stream.EndField();
    stream.WriteNullRecord();
    ASSERT_EQ(status.code, KrzStatusCode::Success);

    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    ASSERT_TRUE(tree.Parse());
    KrzFieldList* list = ListNamed(tree, "A");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetInstanceCount(), 4);
    KrzFieldInstance* seen[4] = {};
    // Asked for from last to first, so each instance is made before those that precede it in the
    // file. The next loop then asks in file order and must get the same addresses.
    for (int i = 3; i >= 0; --i) seen[i] = list->GetInstance(i);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list->GetInstance(i), seen[i]) << i;
    EXPECT_EQ(list->GetNewestInstance(), seen[3]);

    KrzFieldInstance& mixed = *seen[0];
    ASSERT_EQ(mixed.GetValueCount(), 5);
    EXPECT_EQ(mixed.GetInt32(0, false), -5);
    EXPECT_EQ(mixed.GetDouble(1, false), 0.5);
    EXPECT_EQ(mixed.GetFloat(2, false), 2.0f);
    EXPECT_EQ(mixed.GetDouble(2, false), 2.0);
    // Float and double convert into each other, but an integer read as a float gives zero, as the
    // next line shows.
    EXPECT_EQ(mixed.GetFloat(1, false), 0.5f);
    EXPECT_EQ(mixed.GetFloat(0, false), 0.0f);
    EXPECT_EQ(mixed.GetInt64(3, false), 1LL << 40);
    EXPECT_STREQ(mixed.GetText(4, false), "Model::Cube");
    EXPECT_EQ(mixed.GetInt32(5, false), 0);
    EXPECT_EQ(mixed.GetDouble(-1, false), 0.0);
    // A value's offset points just past its type code, so the byte before it is the code.
    EXPECT_EQ(mixed.values->binaryValues[mixed.values->valueOffsets[3] - 1], 'L');
    // An offset of 0 means the record has no child block.
    EXPECT_EQ(mixed.GetChildOffset(), 0);

    KrzFieldInstance& parent = *seen[1];
    EXPECT_EQ(parent.GetValueCount(), 0);
    EXPECT_FALSE(parent.IsBinary());
    ASSERT_NE(parent.GetChildOffset(), 0);
    KrzFieldTree* child = tree.EnterChild(parent.GetChildOffset(), parent.GetRecordEnd());
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->Parse());
    EXPECT_EQ(First(*child, "C")->GetInt32(0, false), 9);
    tree.LeaveChild();

    ASSERT_EQ(seen[2]->GetValueCount(), 12);
    ASSERT_EQ(seen[3]->GetValueCount(), 20);
    // Odd positions hold doubles; the integers at even positions read as 0.0 here and as
    // themselves in the next loop.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(seen[2]->GetDouble(i, false), i % 2 != 0 ? i : 0.0) << i;
    for (int i = 0; i < 12; i += 2) EXPECT_EQ(seen[2]->GetInt32(i, false), i) << i;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(seen[3]->GetInt32(i, false), 100 + i) << i;
    // Growing end offsets show that every instance was tied to its own record although they were
    // made in reverse order.
    for (int i = 1; i < 4; ++i) EXPECT_GT(seen[i]->GetRecordEnd(), seen[i - 1]->GetRecordEnd()) << i;
}

// A record whose value list cannot be indexed fails the parse; it stays with the records before
// it, with its end and no values.
TEST(KrzFieldTree, ARecordThatFailsTheParseKeepsItsInstance)
{
    KrzByteBuilder b;
    b.U8(0xEE);
    b.Header(1 + 14 + 5, 1, 5, "A", k32).U8('I').U32(5);
    const std::uint64_t second = b.Size();
    // The lengths are right, so only the unknown type code stops this record from being indexed.
    // It spans 20..39.
    b.Header(second + 14 + 5, 1, 5, "A", k32).U8('Q').U32(6);
    b.Null(k32);
    KrzMemoryChannel channel(b.Get());
    KrzFieldTree tree(channel.get(), 1, true, false, 0);
    EXPECT_FALSE(tree.Parse());
    KrzFieldList* list = ListNamed(tree, "A");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetInstanceCount(), 2);
    EXPECT_EQ(list->GetInstance(0)->GetInt32(0, false), 5);
    KrzFieldInstance* failed = list->GetInstance(1);
    EXPECT_EQ(failed->GetValueCount(), 0);
    // The failed instance still counts as binary although it has no values, so IsBinary does not
    // imply that there is something to read.
    EXPECT_TRUE(failed->IsBinary());
    EXPECT_EQ(failed->GetRecordEnd(), static_cast<std::int64_t>(second + 14 + 5));
    EXPECT_EQ(failed->GetInt32(0, false), 0);
}
