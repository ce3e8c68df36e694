// Scene files in the text encoding: one tree written in both encodings and both header widths
// reads back equal, a binary file copied to text and back keeps every value, and raw values keep
// to the limits of the text encoding.
#include "KrzFieldFileFixture.h"
#include "KrzIOTestUtil.h"
#include "KrzTestAllocHooks.h"

#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Ten bytes are not a multiple of three, so the base64 form has to end in padding (16 characters,
// two of them padding). The values sit at both ends of the byte range.
const unsigned char kRaw[10] = {0, 1, 2, 3, 250, 251, 252, 253, 254, 255};
const std::int8_t kInt8[3] = {-1, 2, -128};
// The integer tables hold the limits of their types, so a value narrowed or given the wrong sign
// on its way through a file does not compare equal.
const std::uint8_t kUInt8[2] = {0, 255};
const std::int16_t kInt16[3] = {-32768, 0, 32767};
const std::int32_t kInt32[4] = {INT32_MIN, -1, 0, INT32_MAX};
const std::int64_t kInt64[2] = {INT64_MIN, INT64_MAX};
// 1.5 and -2.25 are exact in binary floating point, but 1e-3 is not, so the float array is
// compared with a tolerance and not by equality.
const float kFloat[3] = {1.5f, -2.25f, 1e-3f};
const double kDouble[3] = {0.1, -1e300, 123456.789012345};
const bool kBool[3] = {true, false, true};

// Writes the tree that CheckTree reads back. The two must change together: the scalars, texts and
// arrays are read in the order they are put here. With `arrays` false the whole "Arrays" field is
// left out, which the caller needs for versions below 7000.
void WriteTree(KrzFieldFile& f, bool arrays)
{
    f.BeginWriteField("Scalars");
    f.PutChar('q');
    f.PutInt8(-7);
    f.PutUInt8(250);
    f.PutInt16(-300);
    f.PutUInt16(65000);
    f.PutInt(-123456);
    f.PutUInt32(4000000000u);
    f.PutInt64(-1234567890123ll);
    f.PutUInt64(0xFEDCBA9876543210ull);
    f.PutFloat(1.25f);
    f.PutDouble(0.1);
    f.PutBool(true);
    f.EndWriteField();
    f.BeginWriteField("Texts");
    // The second text holds a quote, a line feed, a carriage return, a comma and braces, which the
    // text encoding uses as syntax itself. The same list stands in CheckTree.
    for (const char* text : {"Model::Cube", "a\"b\nc\rd,{}", "", "A::B::C", "x:y"}) f.PutString(text);
    f.EndWriteField();
    f.WriteIntField("My Field", 1);
    // The name is given with its quotes here but looked up without them in CheckTree, so the
    // quotes must not become part of the stored name.
    f.WriteIntField("\"Quoted name\"", 2);
    f.WriteIntField("Caf\xC3\xA9", 3);
    f.WriteBytesField("Raw", kRaw, sizeof kRaw);
    if (arrays) {
        f.BeginWriteField("Arrays");
        f.PutInt8Array(3, kInt8);
        f.PutByteArray(2, kUInt8);
        f.PutInt16Array(3, kInt16);
        // Two tuples of two values each: all four elements of kInt32 are written, and the reader
        // gets them as one flat array of 4.
        f.PutIntArray(2, kInt32, 2);
        f.PutInt64Array(2, kInt64);
        f.PutFloatArray(3, kFloat);
        f.PutDoubleArray(3, kDouble);
        f.PutBoolArray(3, kBool);
        // An empty array from a null pointer still takes a place as a value of the field; it must
        // read back with a count of 0.
        f.PutDoubleArray(0, nullptr);
        f.EndWriteField();
    }
    // "Nest" has both a value and a block, "Inner" has a block but no value, and "Empty" has a
    // block with nothing in it. The value has to be put before the block is begun.
    f.BeginWriteField("Nest");
    f.PutString("outer");
    f.BeginWriteBlock();
    f.BeginWriteField("Inner");
    f.BeginWriteBlock();
    f.WriteIntField("Deep", 42);
    f.EndWriteBlockAndField();
    f.BeginWriteField("Empty");
    f.BeginWriteBlock();
    f.EndWriteBlockAndField();
    // Each of these calls closes a block and its field together, innermost first; this one ends
    // the outer "Nest".
    f.EndWriteBlockAndField();
    // A second field with a name already used at this level. CheckTree expects to reach it by name
    // once the first "Nest" has been found and released.
    f.WriteIntField("Nest", 2);
}

// The count is asserted first so that the loop does not run past a shorter array. A failed
// assertion leaves only this helper; the calling test goes on.
template <typename T>
void ExpectArray(const T* got, std::int32_t count, const T* expected, std::int32_t n, const char* what)
{
    ASSERT_EQ(count, n) << what;
    for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(got[i], expected[i]) << what << i;
}

// Reads the tree of WriteTree. Values come from a cursor in the found field, so each Next call
// must match the type and place of the Put call that wrote it. Each successful FindField is paired
// with ReleaseField, and each entered block is left before its field is released.
void CheckTree(KrzFieldFile& f, bool arrays)
{
    ASSERT_TRUE(f.FindField("Scalars"));
    // One value for each of the twelve Put calls on "Scalars".
    EXPECT_EQ(f.GetValueCount(), 12);
    EXPECT_EQ(f.NextChar(), 'q');
    EXPECT_EQ(f.NextInt8(), -7);
    EXPECT_EQ(f.NextUInt8(), 250);
    EXPECT_EQ(f.NextInt16(), -300);
    EXPECT_EQ(f.NextUInt16(), 65000);
    EXPECT_EQ(f.NextInt(), -123456);
    EXPECT_EQ(f.NextUInt32(), 4000000000u);
    EXPECT_EQ(f.NextInt64(), -1234567890123ll);
    EXPECT_EQ(f.NextUInt64(), 0xFEDCBA9876543210ull);
    EXPECT_EQ(f.NextFloat(), 1.25f);
    EXPECT_DOUBLE_EQ(f.NextDouble(), 0.1);
    EXPECT_TRUE(f.NextBool());
    f.ReleaseField();
    ASSERT_TRUE(f.FindField("Texts"));
    for (const char* text : {"Model::Cube", "a\"b\nc\rd,{}", "", "A::B::C", "x:y"}) EXPECT_STREQ(f.NextString(), text);
    f.ReleaseField();
    EXPECT_EQ(f.ReadIntField("My Field", 0), 1);
    EXPECT_EQ(f.ReadIntField("Quoted name", 0), 2);
    EXPECT_EQ(f.ReadIntField("Caf\xC3\xA9", 0), 3);
    std::int32_t size = 0;
    const void* raw = f.ReadBytesField("Raw", size);
    // The size is asserted before the comparison, since memcmp would otherwise read ten bytes from
    // a shorter value.
    ASSERT_EQ(size, static_cast<std::int32_t>(sizeof kRaw));
    EXPECT_EQ(std::memcmp(raw, kRaw, sizeof kRaw), 0);
    if (arrays) {
        ASSERT_TRUE(f.FindField("Arrays"));
        std::int32_t n = 0;
        const std::int8_t* i8 = f.NextInt8Array(n);
        ExpectArray(i8, n, kInt8, 3, "int8");
        const std::uint8_t* u8 = f.NextByteArray(n);
        ExpectArray(u8, n, kUInt8, 2, "uint8");
        const std::int16_t* i16 = f.NextInt16Array(n);
        ExpectArray(i16, n, kInt16, 3, "int16");
        const std::int32_t* i32 = f.NextIntArray(n);
        ExpectArray(i32, n, kInt32, 4, "int32");
        const std::int64_t* i64 = f.NextInt64Array(n);
        ExpectArray(i64, n, kInt64, 2, "int64");
        const float* floats = f.NextFloatArray(n);
        ASSERT_EQ(n, 3);
        // The tolerance is relative: 2.25e-6 for -2.25, but only 1e-9 for 1e-3.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(floats[i], kFloat[i], 1e-6 * std::abs(kFloat[i]));
        const double* doubles = f.NextDoubleArray(n);
        ASSERT_EQ(n, 3);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(doubles[i], kDouble[i]);
        const bool* bools = f.NextBoolArray(n);
        ExpectArray(bools, n, kBool, 3, "bool");
        f.NextDoubleArray(n);
        EXPECT_EQ(n, 0);
        // All nine arrays, the empty one included, must have been consumed by now.
        EXPECT_EQ(f.GetRemainingValueCount(), 0);
        f.ReleaseField();
    }
    ASSERT_TRUE(f.FindField("Nest"));
    EXPECT_STREQ(f.NextString(), "outer");
    ASSERT_TRUE(f.EnterFieldBlock());
    ASSERT_TRUE(f.FindField("Inner"));
    ASSERT_TRUE(f.EnterFieldBlock());
    EXPECT_EQ(f.ReadIntField("Deep", 0), 42);
    // Leaving the block makes "Inner" the current field again, so that it can be released and its
    // sibling "Empty" looked up.
    EXPECT_TRUE(f.LeaveFieldBlock());
    f.ReleaseField();
    ASSERT_TRUE(f.FindField("Empty"));
    ASSERT_TRUE(f.EnterFieldBlock());
    EXPECT_EQ(f.GetFieldCount(), 0);
    EXPECT_TRUE(f.LeaveFieldBlock());
    f.ReleaseField();
    EXPECT_TRUE(f.LeaveFieldBlock());
    f.ReleaseField();
    EXPECT_EQ(f.ReadIntField("Nest", 0), 2);
}

using Bytes = std::vector<unsigned char>;

// A file written in memory by `write` after the header.
template <typename Write>
Bytes WriteFile(int version, bool binary, Write write)
{
    // The file keeps a pointer to the status, so the status is declared first and destroyed last.
    KrzStatus status;
    KrzFieldFile file(version >= 7500, &status);
    krztest::ConfigureForVersion(file, version);
    KrzFileHeaderInfo info;
    info.fileVersion = version;
    // A small starting block that counts as empty, its size being passed as 0. The finished file
    // may come back in a different block from CloseWithEmbeddedData.
    void* block = KrzMalloc(1);
    // EXPECT and not ASSERT: the fatal assertions return without a value and do not compile in a
    // function that returns Bytes.
    EXPECT_TRUE(file.CreateInMemory(block, 0, nullptr, binary, false, &info)) << status.Message();
    write(file);
    // Checked before closing, so a `write` that provokes an error on purpose must clear the status
    // before it returns.
    EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();
    void* out = nullptr;
    std::int64_t length = 0;
    file.CloseWithEmbeddedData(&out, &length);
    Bytes bytes;
    if (out != nullptr) bytes.assign(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + length);
    // Exactly one block is freed: the one handed back on closing if there is one, otherwise the
    // starting block. The bytes have been copied out before this.
    KrzFree(out != nullptr ? out : block);
    return bytes;
}

// An open file over a copy of the bytes, section 0 read.
struct OpenedFile {
    // Takes its own copy of the bytes, so a temporary vector may be passed. A failed open is only
    // recorded in `opened`, and the caller must check it before reading.
    OpenedFile(const Bytes& bytes, int version) : file(version >= 7500, &status)
    {
        krztest::ConfigureForVersion(file, version);
        block = KrzMalloc(bytes.empty() ? 1 : bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        opened = file.OpenMemory(block, static_cast<std::int64_t>(bytes.size()), nullptr, false, true, nullptr);
    }
    ~OpenedFile()
    {
        // The file is closed before its memory is freed, as it was opened over that very block.
        file.CloseWithEmbeddedData(nullptr, nullptr);
        KrzFree(block);
    }
    // Must stay declared before `file`, which is constructed with the address of this member.
    KrzStatus status;
    KrzFieldFile file;
    void* block = nullptr;
    bool opened = false;
};

// Names that CopyBlock leaves out, because the destination gets its own header from WriteFile. The
// test is by name at each depth, so a nested field with one of these names would be left out too.
bool IsFramingField(const char* name)
{
    for (const char* framing : {"FileId", "CreationTime", "Creator", "KRZHeaderExtension"})
        if (std::strcmp(name, framing) == 0) return true;
    return false;
}

// Copies value by value: the type codes from `codes` (a binary file with the same tree), the
// values from `values`, written into `to`.
void CopyBlock(KrzFieldFile& codes, KrzFieldFile& values, KrzFieldFile& to)
{
    for (std::int32_t i = 0; i < values.GetFieldCount(); ++i) {
        const std::string name = values.GetFieldName(i);
        if (IsFramingField(name.c_str())) continue;
        // Repeated names are copied by instance, so both "Nest" fields arrive, and in their order.
        const std::int32_t instances = values.CountFieldInstances(name.c_str());
        for (std::int32_t n = 0; n < instances; ++n) {
            ASSERT_TRUE(values.FindFieldInstance(name.c_str(), n));
            ASSERT_TRUE(&codes == &values || codes.FindFieldInstance(name.c_str(), n)) << name;
            to.BeginWriteField(name.c_str());
            for (std::int32_t v = values.GetValueCount(); v > 0; --v) {
                // The type is peeked before either cursor moves. The two files must stay on the
                // same value, or a value would be read under its neighbour's type.
                const char code = codes.PeekValueType();
                if (&codes != &values) codes.NextInt();  // every read moves the cursor by one value
                std::int32_t count = 0;
                // PutInt8, PutInt16, PutUInt32, PutUInt64, PutBool and PutByteArray have no case
                // of their own. Their values have to come under one of the codes listed here and
                // still read back equal.
                switch (code) {
                case 'C': to.PutChar(values.NextChar()); break;
                case 'Z': to.PutUInt8(values.NextUInt8()); break;
                case 'Y': to.PutUInt16(values.NextUInt16()); break;
                case 'I': to.PutInt(values.NextInt()); break;
                case 'L': to.PutInt64(values.NextInt64()); break;
                case 'F': to.PutFloat(values.NextFloat()); break;
                case 'D': to.PutDouble(values.NextDouble()); break;
                case 'S': to.PutString(values.NextString()); break;
                case 'R': { const void* raw = values.NextBytes(count); to.PutBytes(raw, count); break; }
                case 'c': { const auto* a = values.NextInt8Array(count); to.PutInt8Array(count, a); break; }
                case 'h': { const auto* a = values.NextInt16Array(count); to.PutInt16Array(count, a); break; }
                case 'i': { const auto* a = values.NextIntArray(count); to.PutIntArray(count, a); break; }
                case 'l': { const auto* a = values.NextInt64Array(count); to.PutInt64Array(count, a); break; }
                case 'f': { const auto* a = values.NextFloatArray(count); to.PutFloatArray(count, a); break; }
                case 'd': { const auto* a = values.NextDoubleArray(count); to.PutDoubleArray(count, a); break; }
                case 'b': { const auto* a = values.NextBoolArray(count); to.PutBoolArray(count, a); break; }
                // Ends only this level of the recursion; the levels above carry on, but the test
                // is marked as failed.
                default: FAIL() << "code " << code;
                }
            }
            // The block is copied after the values, the same order in which WriteTree writes them.
            if (values.HasFieldBlock()) {
                to.BeginWriteBlock();
                ASSERT_TRUE(values.EnterFieldBlock());
                if (&codes != &values) {
                    ASSERT_TRUE(codes.EnterFieldBlock());
                }
                CopyBlock(codes, values, to);
                // Both readers go back to the enclosing block, so that the loops above continue
                // with the right fields.
                values.LeaveFieldBlock();
                if (&codes != &values) codes.LeaveFieldBlock();
                to.EndWriteBlock();
            }
            to.EndWriteField();
            values.ReleaseField();
            if (&codes != &values) codes.ReleaseField();
        }
    }
}

} // namespace

TEST(KrzAsciiFile, OneTreeReadsBackFromEveryEncoding)
{
    struct Case {
        int version;
        bool binary;
    };
    // Text files with version-7 mode on (arrays, lines of 256) and off; binary of both widths.
    const Case cases[] = {{7500, false}, {7400, false}, {5800, false}, {7500, true}, {7400, true}, {5800, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.binary ? " binary" : " text"));
        // The 5800 files are written and checked without the "Arrays" field.
        const bool arrays = c.version >= 7000;
        const Bytes bytes = WriteFile(c.version, c.binary, [&](KrzFieldFile& f) { WriteTree(f, arrays); });
        OpenedFile opened(bytes, c.version);
        ASSERT_TRUE(opened.opened) << opened.status.Message();
        // The reader is not told the encoding; it has to recognise it from the bytes.
        EXPECT_EQ(opened.file.UsesBinaryEncoding(), c.binary);
        CheckTree(opened.file, arrays);
        EXPECT_EQ(opened.status.code, KrzStatusCode::Success) << opened.status.Message();
    }
}

TEST(KrzAsciiFile, BinaryCopiedToTextAndBackKeepsEveryValue)
{
    const Bytes original = WriteFile(7500, true, [](KrzFieldFile& f) { WriteTree(f, true); });
    OpenedFile source(original, 7500);
    ASSERT_TRUE(source.opened);
    const Bytes text = WriteFile(7500, false, [&](KrzFieldFile& to) { CopyBlock(source.file, source.file, to); });
    OpenedFile textFile(text, 7500);
    ASSERT_TRUE(textFile.opened) << textFile.status.Message();
    // The original is opened a second time for its type codes, because the first copy has already
    // walked through `source`. The values come from the text file alone.
    OpenedFile codes(original, 7500);
    const Bytes back = WriteFile(7500, true, [&](KrzFieldFile& to) { CopyBlock(codes.file, textFile.file, to); });
    OpenedFile result(back, 7500);
    ASSERT_TRUE(result.opened) << result.status.Message();
    CheckTree(result.file, true);
}

// Tries sizes on both sides of the limit: 762 bytes give 254 groups of three, or 1016 base64
// characters, and 2688 bytes give 896 groups, or 3584 characters. One byte more must be refused.
TEST(KrzAsciiFile, RawValuesKeepToTheTextLimits)
{
    struct Case {
        int version;
        std::int64_t size;
        bool accepted;
    };
    const Case cases[] = {{5800, 700, true}, {5800, 762, true}, {5800, 763, false}, {5800, 800, false},
                          {7500, 2688, true}, {7500, 2689, false}};
    std::vector<unsigned char> data(4000);
    // The pattern wraps at 256 and repeats only after 256 bytes, so lost or shifted data shows up
    // in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.size));
        KrzStatus writeStatus;
        const Bytes bytes = WriteFile(c.version, false, [&](KrzFieldFile& f) {
            EXPECT_EQ(f.GetRawDataLimit(), c.version >= 7000 ? 2688 : 762);
            f.WriteBytesField("B", data.data(), c.size);
            // Copied before the status is cleared; the checks on the refusal below work on this
            // copy.
            writeStatus = *f.GetStatus();
            // After a refusal the rest of the section is not written: the status is left clear
            // here only so that the file can be closed and read.
            f.GetStatus()->Clear();
        });
        const std::string text(bytes.begin(), bytes.end());
        OpenedFile opened(bytes, c.version);
        ASSERT_TRUE(opened.opened);
        std::int32_t size = 0;
        const void* read = opened.file.ReadBytesField("B", size);
        if (c.accepted) {
            EXPECT_EQ(writeStatus.code, KrzStatusCode::Success);
            ASSERT_EQ(size, c.size);
            EXPECT_EQ(std::memcmp(read, data.data(), static_cast<std::size_t>(size)), 0);
            // One quoted base64 text on the field's line.
            const std::size_t at = text.find("B: \"");
            ASSERT_NE(at, std::string::npos);
            // Base64 contains no quote, so the next quote closes the value. For 700 bytes, (700 +
            // 2) / 3 * 4 is 936 characters, which puts it at `at` + 940. A value split into pieces
            // would close earlier.
            EXPECT_EQ(text.find('"', at + 4), at + 4 + static_cast<std::size_t>((c.size + 2) / 3 * 4));
        } else {
            EXPECT_EQ(writeStatus.code, KrzStatusCode::UnknownError);
            EXPECT_STREQ(writeStatus.Message(), "Raw data size too large for current file mode");
            EXPECT_EQ(size, 0);
            // The refusal comes after the field name has been written, so the text ends right
            // after the label, and the field reads back with size 0.
            EXPECT_EQ(text.substr(text.size() - 3), "B: ");
        }
    }
}

// Without the leading "; KRZ" line the text is not accepted at all, and the error is UnknownError,
// not the InvalidFile reported for damaged content.
TEST(KrzAsciiFile, TextWithoutHeaderLine)
{
    const std::string text = "A: 1\nB: 2\n";
    const Bytes bytes(text.begin(), text.end());
    OpenedFile strict(bytes, 7500);
    EXPECT_FALSE(strict.opened);
    EXPECT_EQ(strict.status.code, KrzStatusCode::UnknownError);
}

TEST(KrzAsciiFile, NestingBeyondTheFormatIsCorrupted)
{
    std::string text = "; KRZ 7.5.0 project file\n";
    // All 220 blocks are closed again, so the depth is the only thing wrong with this text.
    for (int i = 0; i < 220; ++i) text += "B:  {\n";
    for (int i = 0; i < 220; ++i) text += "}\n";
    const Bytes bytes(text.begin(), text.end());
    OpenedFile opened(bytes, 7500);
    ASSERT_TRUE(opened.opened);
    // Opening succeeds; the error appears only on the way down. The loop would also stop if it ran
    // out of fields, so the status is checked as well as the depth: 199 blocks can be entered, the
    // next one cannot.
    int depth = 0;
    while (opened.file.FindField("B") && opened.file.EnterFieldBlock()) ++depth;
    EXPECT_EQ(depth, 199);
    EXPECT_EQ(opened.status.code, KrzStatusCode::InvalidFile);
}

// Text that ends inside an open block (a file cut short) is corrupted, however deep the block;
// text whose blocks all closed reads as it is.
TEST(KrzAsciiFile, TextEndingInsideABlockIsCorrupted)
{
    const std::string head = "; KRZ 7.5.0 project file\nA: 1\n";
    // The first text closes "D" but not "B"; the second stops in the middle of a name, two blocks
    // deep. The intact field "A" before them does not save the file: opening fails as a whole.
    for (const std::string& cut : {std::string("B:  {\n\tC: 2\n\tD:  {\n\t\tE: 3\n\t}\n"), std::string("B:  {\n\tD:  {\n\t\tE")}) {
        const std::string text = head + cut;
        OpenedFile opened(Bytes(text.begin(), text.end()), 7500);
        EXPECT_FALSE(opened.opened);
        EXPECT_EQ(opened.status.code, KrzStatusCode::InvalidFile);
        // A search from the end limited to position 0 matches only at the start, so the message
        // may go on after these words.
        EXPECT_EQ(std::string(opened.status.Message()).rfind("File is corrupted", 0), 0u) << opened.status.Message();
    }
    {
        const std::string text = head + "B:  {\n\tC: 2\n}\nF: 4\n";
        OpenedFile opened(Bytes(text.begin(), text.end()), 7500);
        ASSERT_TRUE(opened.opened);
        EXPECT_EQ(opened.file.ReadIntField("A", 0), 1);
        EXPECT_EQ(opened.file.ReadIntField("F", 0), 4);
        ASSERT_TRUE(opened.file.FindField("B"));
        ASSERT_TRUE(opened.file.EnterFieldBlock());
        EXPECT_EQ(opened.file.ReadIntField("C", 0), 2);
        EXPECT_EQ(opened.status.code, KrzStatusCode::Success);
    }
}

// Text read while memory runs short either opens with every field under its own name and value
// or fails as out of memory: a name that could not be copied never leaves its values nameless.
TEST(KrzAsciiFile, FieldNamesUnderAllocationFailure)
{
    const std::string text = "; KRZ 7.5.0 project file\nFirstFieldWithALongName: 1\nSecondFieldWithALongName: 2, 3\n"
                             "Block:  {\n\tInnerFieldWithALongName: 4\n}\n";
    Bytes bytes(text.begin(), text.end());
    // Status and file are created inside the callback, so each run starts afresh and nothing is
    // carried over from an earlier failure. The shared bytes are made outside it.
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int failIndex) {
        KrzStatus status;
        KrzFieldFile file(true, &status);
        krztest::ConfigureForVersion(file, 7500);
        // A refused open is acceptable here, but only with the out-of-memory status; a failed
        // allocation must not be reported as a damaged file.
        if (!file.OpenMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), nullptr, false, true, nullptr)) {
            EXPECT_EQ(status.code, KrzStatusCode::InsufficientMemory) << status.Message() << " at " << failIndex;
            EXPECT_STREQ(status.Message(), "Insufficient memory");
            return;
        }
        EXPECT_EQ(file.ReadIntField("FirstFieldWithALongName", 0), 1);
        EXPECT_TRUE(file.FindField("SecondFieldWithALongName"));
        EXPECT_FALSE(file.FindField("")) << "no values under a lost name";
        // Not being able to enter the block is let pass, but once it is entered, the inner field
        // must be there under its name.
        if (file.FindField("Block") && file.EnterFieldBlock()) {
            EXPECT_EQ(file.ReadIntField("InnerFieldWithALongName", 0), 4);
            file.LeaveFieldBlock();
        }
        file.CloseWithEmbeddedData(nullptr, nullptr);
    });
    EXPECT_TRUE(result.completed);
}

TEST(KrzAsciiFile, RawTokensThatAreNotBase64ReadAsNothing)
{
    // Three and one characters are not whole base64 groups and the third token is empty; "AAEC" is
    // one full group and decodes to the bytes 0, 1, 2.
    const std::string text = "; KRZ 7.5.0 project file\nR: \"AAE\",\"A\",\"\",\"AAEC\"\n";
    OpenedFile opened(Bytes(text.begin(), text.end()), 7500);
    ASSERT_TRUE(opened.opened);
    ASSERT_TRUE(opened.file.FindField("R"));
    // Starts at -1 so that the checks show NextBytes setting the size to 0 itself when it returns
    // null.
    std::int32_t size = -1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(opened.file.NextBytes(size), nullptr) << i;
        EXPECT_EQ(size, 0);
    }
    // A rejected token still uses up its place, so the fourth read reaches the good one.
    EXPECT_NE(opened.file.NextBytes(size), nullptr);
    EXPECT_EQ(size, 3);
}
