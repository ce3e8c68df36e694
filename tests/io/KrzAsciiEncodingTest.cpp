// The text encoding of field records: the writer byte for byte, the block reader on small texts,
// the value conversions and their independence from the process locale.
#include "KrzIOTestUtil.h"
#include "KrzTestLocale.h"

#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The text a sequence of stream calls writes (a 32-bit stream in the text encoding).
std::string Written(const std::function<void(KrzFieldStream&)>& write, bool version7 = true,
                    KrzStatus* statusOut = nullptr)
{
    krztest::KrzMemoryChannel channel;
    KrzStatus status;
    KrzFieldStream32 stream(&status);
    stream.SetChannel(channel.get());
    stream.SetBinary(false);
    stream.SetVersion7Mode(version7);
    stream.ResetRecordState();
    write(stream);
    if (statusOut != nullptr) *statusOut = status;
    const krztest::Bytes bytes = channel.Contents();
    return std::string(bytes.begin(), bytes.end());
}

std::function<void(KrzFieldStream&)> Field(const char* name, const std::function<void(KrzFieldStream&)>& values)
{
    return [=](KrzFieldStream& s) {
        s.BeginField(name);
        values(s);
        s.EndField();
    };
}

} // namespace

TEST(KrzAsciiWriter, FieldsAndValuesByteForByte)
{
    struct Case {
        const char* expected;
        std::function<void(KrzFieldStream&)> write;
    };
    const double zeroes[1] = {0};
    const Case cases[] = {
        {"Model: \"Model::Cube\"\n", Field("Model", [](KrzFieldStream& s) { s.PutString("Model::Cube"); })},
        {"T: \"a&quot;b\", \"x&lf;y&cr;\\\"\n",
         Field("T", [](KrzFieldStream& s) { s.PutString("a\"b"); s.PutString("x\ny\r\\"); })},
        {"F: 2,0,-0,1.5\n", Field("F", [](KrzFieldStream& s) {
             s.PutFloat(2.0f); s.PutFloat(0.0000001f); s.PutFloat(-0.0f); s.PutFloat(1.5f); })},
        {"D: 0.1,1e+20,-2\n", Field("D", [](KrzFieldStream& s) { s.PutDouble(0.1); s.PutDouble(1e20); s.PutDouble(-2.0); })},
        {"I: -5,4294967295,-32768,65535,200,-1,-9223372036854775808\n", Field("I", [](KrzFieldStream& s) {
             s.PutInt32(-5, 'I'); s.PutUInt32(4294967295u, 'I'); s.PutInt16(-32768, 'Y'); s.PutUInt16(65535, 'Y');
             s.PutUInt8(200, 'Z'); s.PutInt8(-1, 'Z'); s.PutInt64(INT64_MIN, 'L'); })},
        {"C: x,&quot;,&lf;\n", Field("C", [](KrzFieldStream& s) { s.PutChar('x'); s.PutChar('"'); s.PutChar('\n'); })},
        {"Empty: \n", Field("Empty", [](KrzFieldStream&) {})},
        {"P:  {\n\tC: 1\n\tE:  {\n\t}\n}\n", [](KrzFieldStream& s) {
             s.BeginField("P"); s.BeginBlock();
             s.BeginField("C"); s.PutInt32Value(1); s.EndField();
             s.BeginField("E"); s.BeginBlock(); s.EndBlock(); s.EndField();
             s.EndBlock(); s.EndField(); }},
        {"A: *0 {\n\ta: \n} \n", Field("A", [](KrzFieldStream& s) { s.PutDoubleArray(0, nullptr); })},
        {"A: 1,*1 {\n\ta: 0\n} ,*3 {\n\ta: 1,0,1\n} \n", [&](KrzFieldStream& s) {
             const bool bits[3] = {true, false, true};
             s.BeginField("A"); s.PutInt32Value(1); s.PutDoubleArray(1, zeroes); s.PutBoolArray(3, bits); s.EndField(); }},
        {"V: *6 {\n\ta: 1.5,-2,3,1e-07,0.1,3.4e+38\n} \n", Field("V", [](KrzFieldStream& s) {
             // Two tuples of three floats, 16 bytes apart.
             const float tuples[2][4] = {{1.5f, -2.f, 3.f, 99.f}, {1e-7f, 0.1f, 3.4e38f, 99.f}};
             s.PutFloatArray(2, &tuples[0][0], 3, sizeof tuples[0]); })},
        {"R: ,\n \"AAEC\",\n \"/w==\"\n", Field("R", [](KrzFieldStream& s) {
             const unsigned char a[3] = {0, 1, 2}, b[1] = {0xFF};
             s.BeginRawValue(4); s.PutBase64(a, 3); s.PutBase64(b, 1); })},
        {"R: \"AAEC\"\n", Field("R", [](KrzFieldStream& s) { const unsigned char a[3] = {0, 1, 2}; s.PutBase64(a, 3); })},
    };
    for (const Case& c : cases) EXPECT_EQ(Written(c.write), c.expected);
}

TEST(KrzAsciiWriter, NameRule)
{
    struct Case {
        const char* name;
        const char* written;
    };
    const Case cases[] = {{"Plain", "Plain"},           {"My Field", "\"My Field\""}, {"\"Quoted", "\"Quoted\""},
                          {"Quoted\"", "\"Quoted\""},   {"\"Both\"", "\"Both\""},     {"a@b", "\"a@b\""},
                          {"a:b", "\"a:b\""},           {"a;b", "\"a;b\""},           {"a,b", "\"a,b\""},
                          {"a\tb", "\"a\tb\""},         {"", ""},                     {"Caf\xC3\xA9", "\"Caf\xC3\xA9\""}};
    for (const Case& c : cases) {
        EXPECT_EQ(KrzFieldStream::QuoteName(c.name).Text(), std::string(c.written)) << c.name;
        EXPECT_EQ(Written(Field(c.name, [](KrzFieldStream&) {})), std::string(c.written) + ": \n");
    }
}

TEST(KrzAsciiWriter, ScalarsWrapPastTheLineWidthWithDepthSquaredPlusFourSpaces)
{
    // One-character values: the first adds 1 to the counter, every later one 2 (its comma).
    struct Case {
        int depth;
        bool version7;
        int valuesOnFirstLine;
    };
    const Case cases[] = {{0, false, 59}, {2, false, 57}, {3, false, 55}, {0, true, 127}, {1, true, 127}, {4, true, 119}};
    for (const Case& c : cases) {
        const std::string text = Written(
            [&](KrzFieldStream& s) {
                for (int d = 0; d < c.depth; ++d) {
                    s.BeginField("B");
                    s.BeginBlock();
                }
                s.BeginField("W");
                for (int i = 0; i < 300; ++i) s.PutInt32Value(7);
                s.EndField();
            },
            c.version7);
        const std::string head = std::string(static_cast<std::size_t>(c.depth), '\t') + "W: ";
        const std::size_t start = text.find(head);
        ASSERT_NE(start, std::string::npos);
        const std::size_t lineEnd = text.find('\n', start);
        const std::string first = text.substr(start + head.size(), lineEnd - start - head.size());
        EXPECT_EQ(first.size(), static_cast<std::size_t>(2 * c.valuesOnFirstLine - 1)) << c.depth << c.version7;
        const std::string indent(static_cast<std::size_t>(c.depth * c.depth + 4), ' ');
        EXPECT_EQ(text.substr(lineEnd + 1, indent.size() + 2), indent + ",7");
    }
}

TEST(KrzAsciiWriter, ArraysBreakAfter2048CountedCharacters)
{
    // Counter 4 after "A: ", 8 for "*2000 {\n", 3 for "a: ": the line breaks once 15 + 2k > 2048.
    std::vector<std::int32_t> sevens(2000, 7);
    std::string expected = "A: *2000 {\n\ta: ";
    for (int i = 0; i < 1017; ++i) expected += "7,";
    expected += "\n";
    for (int i = 0; i < 982; ++i) expected += "7,";
    expected += "7\n} \n";
    EXPECT_EQ(Written(Field("A", [&](KrzFieldStream& s) { s.PutInt32Array(2000, sevens.data()); })), expected);
}

TEST(KrzAsciiWriter, RefusalsWriteNothing)
{
    KrzStatus status;
    const std::string noArrays = Written(Field("A", [](KrzFieldStream& s) { const int v[1] = {1}; s.PutInt32Array(1, v); }),
                                         false, &status);
    EXPECT_EQ(noArrays, "A: ");
    EXPECT_STREQ(status.Message(), "Write field error : Arrays are not supported in KRZ files versions prior to 7.0");
    const std::string unopened = Written([](KrzFieldStream& s) { s.BeginRawValue(3); }, true, &status);
    EXPECT_EQ(unopened, "");
    EXPECT_EQ(status.code, KrzStatusCode::InvalidParameter);
    EXPECT_STREQ(status.Message(), "Write field error : Field not opened");
}

// --- Reading ---------------------------------------------------------------------------------

namespace {

struct ParsedField {
    std::string name;
    std::vector<std::string> values;
    bool hasBlock;
};

// The fields of a parsed text block in name order, each instance with its tokens.
std::vector<ParsedField> Parse(const std::string& text, std::int64_t start = 0)
{
    krztest::KrzMemoryChannel channel(krztest::Bytes(text.begin(), text.end()));
    KrzFieldTree tree(channel.get(), start, false, false, 0);
    EXPECT_TRUE(tree.Parse());
    std::vector<ParsedField> fields;
    for (std::int32_t f = 0; f < tree.GetFieldCount(); ++f) {
        KrzFieldList* list = tree.GetFieldList(f);
        for (std::int32_t n = 0; n < list->GetInstanceCount(); ++n) {
            KrzFieldInstance* instance = list->GetInstance(n);
            ParsedField field{tree.GetFieldName(f), {}, instance->GetChildOffset() != 0};
            for (std::int32_t v = 0; v < instance->GetValueCount(); ++v) field.values.push_back(instance->GetText(v, false));
            fields.push_back(field);
        }
    }
    return fields;
}

} // namespace

TEST(KrzAsciiReader, BlocksTokeniseIntoFieldsAndValues)
{
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        std::vector<ParsedField> fields;
    };
    const Case cases[] = {
        {"Name: 1,2,3\n4,5\n", {{"Name", V{"1", "2", "3", "4", "5"}, false}}},
        {"Name: 1 2 3\n", {{"Name", V{"1", "2", "3"}, false}}},
        {"Some Name: 7\n", {{"Some Name", V{"7"}, false}}},
        {"Name : 7\n", {{"Name ", V{"7"}, false}}},
        {"A: \"x,y\",\"\",,,5\n", {{"A", V{"x,y", "", "5"}, false}}},
        {"A: \"a&quot;b&lf;c\", \"&amp;\"\n", {{"A", V{"a\"b\nc", "&amp;"}, false}}},
        {"A: \"{x}\" {\n\tB: 1\n}\n", {{"A", V{"{x}"}, true}}},
        {"; comment\n\n   \nA: 1 ; text\n", {{"A", V{"1", ";", "text"}, false}}},
        {"A: 1 {\n\tB: 2 {\n\t\tC: 3\n\t}\n}\nD: 4\n", {{"A", V{"1"}, true}, {"D", V{"4"}, false}}},
        {"A:  {\n\tB: 2\n}\n", {{"A", V{}, true}}},
        {"A: 1,2\r\nB: 3\r\n", {{"A", V{"1", "2"}, false}, {"B", V{"3"}, false}}},
        {"\"Caf\xC3\xA9\": \xC3\xA9t\xC3\xA9\n", {{"Caf\xC3\xA9", V{"\xC3\xA9t\xC3\xA9"}, false}}},
        // An unpaired quote opens no span for the braces of its line; its value runs to the end
        // of the taken text and swallows the block.
        {"A: \"x {\n\tB: 1\n}\nC: 2\n", {{"A", V{"x  @\n"}, false}, {"C", V{"2"}, false}}},
        // Missing closing brace: the nested block runs to the end.
        {"A: {\n\tB: 1\n", {{"A", V{}, true}}},
        // Text after the block's own closing brace (here the top level's) is ignored.
        {"A: 1\n} B: 2\n", {{"A", V{"1"}, false}}},
        // No line end at the end of the file: the last value still counts.
        {"A: 1\nB: 7", {{"A", V{"1"}, false}, {"B", V{"7"}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<ParsedField> fields = Parse(c.text);
        ASSERT_EQ(fields.size(), c.fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i].name, c.fields[i].name);
            EXPECT_EQ(fields[i].values, c.fields[i].values);
            EXPECT_EQ(fields[i].hasBlock, c.fields[i].hasBlock);
        }
    }
}

TEST(KrzAsciiReader, ChildBlocksStartAfterTheirBraceAndAreReadOnEntry)
{
    const std::string text = "A: 1 {\n\tB: 2\n\tC:  {\n\t\tD: 3\n\t}\n} ignored\nE: 5\n";
    krztest::KrzMemoryChannel channel(krztest::Bytes(text.begin(), text.end()));
    KrzFieldTree root(channel.get(), 0, false, false, 0);
    ASSERT_TRUE(root.Parse());
    std::int32_t index = -1;
    KrzFieldInstance* a = root.FindFieldList("a", index)->GetInstance(0);
    EXPECT_EQ(a->GetChildOffset(), static_cast<std::int64_t>(text.find('{') + 1));
    KrzFieldTree* child = root.EnterChild(a->GetChildOffset());
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(child->Parse());
    EXPECT_EQ(child->GetFieldCount(), 2);
    EXPECT_EQ(child->FindFieldList("E", index), nullptr);
    KrzFieldInstance* c = child->FindFieldList("C", index)->GetInstance(0);
    KrzFieldTree* grandchild = child->EnterChild(c->GetChildOffset());
    ASSERT_TRUE(grandchild->Parse());
    EXPECT_STREQ(grandchild->FindFieldList("D", index)->GetInstance(0)->GetText(0, false), "3");
    EXPECT_NE(root.FindFieldList("E", index), nullptr);
}

TEST(KrzAsciiReader, OffsetsAndBytesOfTheFileNeverForgeABlock)
{
    // "@" in the text separates values; only a brace makes a child block.
    const std::string texts[] = {"A: 5@\n", "A: 1e30@\n", "A: @2\n", "A: \"7\"@\n", std::string("A: 1\0@3\n", 8)};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (const ParsedField& field : Parse(text)) EXPECT_FALSE(field.hasBlock) << field.name;
    }
    EXPECT_EQ(Parse("A: 5@6\n")[0].values, (std::vector<std::string>{"5", "6"}));
}

TEST(KrzAsciiReader, LongLinesArriveInPiecesAndJoin)
{
    // A token cut at the 6143-byte boundary of the line read is joined again.
    std::string text = "A: " + std::string(6138, '1') + ",22\n";
    const std::vector<ParsedField> fields = Parse(text);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].values, (std::vector<std::string>{std::string(6138, '1'), "22"}));
    // A piece that begins with ';' counts as a comment.
    const std::string commented = "A: 1," + std::string(6138, ' ') + ";x\nB: 2\n";
    const std::vector<ParsedField> rest = Parse(commented);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].values, (std::vector<std::string>{"1"}));
    EXPECT_EQ(rest[1].values, (std::vector<std::string>{"2"}));
}

namespace {

// A parsed block and its child blocks, each field with its tokens and block offsets, and where
// each parse left the channel: all a reader can tell of a parse.
std::string Describe(KrzFieldTree& tree)
{
    std::string out;
    if (!tree.Parse()) out += "[out of memory]";
    if (tree.EndedInsideABlock()) out += "[cut]";
    out += '@' + std::to_string(tree.GetChannel()->Tell()) + "\n";
    for (std::int32_t f = 0; f < tree.GetFieldCount(); ++f) {
        KrzFieldList* list = tree.GetFieldList(f);
        for (std::int32_t n = 0; n < list->GetInstanceCount(); ++n) {
            KrzFieldInstance* instance = list->GetInstance(n);
            out += std::string(tree.GetFieldName(f)) + ":";
            for (std::int32_t v = 0; v < instance->GetValueCount(); ++v)
                out += " <" + std::string(instance->GetText(v, false)) + ">" + std::to_string(instance->GetTokenChildOffset(v));
            out += "\n";
            if (instance->GetChildOffset() == 0) continue;
            KrzFieldTree* child = tree.EnterChild(instance->GetChildOffset());
            out += '{' + std::to_string(instance->GetChildOffset()) + (child != nullptr ? Describe(*child) : "") + "}\n";
            tree.LeaveChild();
        }
    }
    return out;
}

} // namespace

TEST(KrzAsciiReader, InPlaceAndLineAreaReadsAgree)
{
    // A file in memory is read in place; a channel stacked on it reads through the line area.
    const std::string longValue(6200, '7');
    const std::string texts[] = {
        "A: 1 {\n\tB: 2\n\tC:  {\n\t\tD: \"}\", 3\n\t}\n} ignored\nE: 5\n",
        "A: \"x {\n\tB: 1\n}\nC: 2\n",
        "; c {\nA: *2 {\n\ta: 1,2\n} *1 {\n\ta: 3\n}\n",
        "A: {\n\tB: {\n\t\tC: 1\n",
        "A: " + longValue + ",\"" + longValue + "{\" {\n\tB: " + longValue + "\n}\n",
        "A: 1," + std::string(6138, ' ') + ";x {\nB: 2\n",
        std::string("A: 1\0{\n\tB: \"\0\"\n}\n", 17),
        "A: 1\r\nB: 2 {\r\n}\r\nC",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        krztest::KrzMemoryChannel memory(krztest::Bytes(text.begin(), text.end()));
        krztest::KrzMemoryChannel under(krztest::Bytes(text.begin(), text.end()));
        KrzTokenStream stacked(0, under.get());
        KrzFieldTree inPlace(memory.get(), 0, false, false, 0);
        KrzFieldTree throughArea(&stacked, 0, false, false, 0);
        EXPECT_EQ(Describe(inPlace), Describe(throughArea));
    }
}

TEST(KrzAsciiReader, EachBlockReadsTheBracesItsOwnPiecesHold)
{
    // A child block is read from the byte after its brace, in pieces of its own: a comment right
    // after the brace hides the braces of that line from the child alone, and a line longer than
    // the line area is cut at other points, so that quotes pair (and pieces start with ';')
    // otherwise than in the parent.
    struct Case {
        std::string text;
        const char* read;
    };
    const Case cases[] = {
        {"A: 1 {\n\tB: \"{\" {\n\t\tC: 3 {\n\t\t\tD: 4 {\n\t\t\t\tE: 5 {\n\t\t\t\t\tF: \"}\", 6\n\t\t\t\t}\n"
         "\t\t\t\tE: 7 {\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t} B: 8\n\tG: \"9 {\n\t}\n}\nZ: 11\n",
         "@122\nA: <1>0\n{6@116\nB: <{>0\n{16@102\nC: <3>0\n{25@94\nD: <4>0\n{35@90\nE: <5>0\n{46@68\nF: <}>0 <6>0\n}\n"
         "E: <7>0\n{78@85\n}\n}\n}\n}\nB: <8>0\nG: <9   @ \n>0\n}\nZ: <11>0\n"},
        {"A: 1 { B: 2 { C: 3 { D: \"}\" } } E: 5 { F: 6 } } G: 7\n",
         "@53\nA: <1>0\n{6@53\nB: <2>0\n{13@53\nC: <3>0\n{20@53\n}\n}\nE: <5>0\n{38@53\n}\n}\nG: <7>0\n"},
        {"A: { ; {\n\tB: 1 {\n\t\tC: 2\n\t}\n}\nD: 3 {\n\tE: 4\n}\n}\nF: 5\n",
         "@51\nA:\n{4@29\nB: <1>0\n{16@27\nC: <2>0\n}\n}\nF: <5>0\n"},
        {"A: { ; }\n\tB: 1 {\n\t\tC: 2\n\t}\n}\nD: 3\n",
         "@29\nA:\n{4@29\nB: <1>0\n{16@27\nC: <2>0\n}\n}\nB: <1>0\n{16@27\nC: <2>0\n}\n"},
        {"A: {\n\tB: {\n\t\tC: {\n\t\t\tD: 1\n",
         "[cut]@26\nA:\n{4[cut]@26\nB:\n{10[cut]@26\nC:\n{17[cut]@26\nD: <1>0\n}\n}\n}\n"},
        // The quotes at 6140 and 6145 pair in the child's first piece, not in the parent's, and
        // the child's second piece (from 6147) is a comment.
        {"A: {" + std::string(6136, ' ') + "\"q  {\"  ; B: { C: 1 } }\n}\nD: 2\n",
         "@6171\nA:\n{4@6166\n: <q  {>0\n}\nD: <2>0\n"},
        {"A: {\n\tB: {" + std::string(6200, ' ') + "C: { D: 1 } }\n\tE: 2\n}\n",
         "@6232\nA:\n{4@6232\nB:\n{10@6224\nC:\n{6214@6224\n}\n}\nE: <2>0\n}\n"},
        // The quotes at 6144 and 6151 pair in the parent's second piece (from 6143) and in B's
        // first one, not in A's: only A counts the brace at 6148, which closes B there.
        {"A: { B: {" + std::string(6135, ' ') + "\"   } x\" C: 1\n}\nD: 2\n}\nE: 3\n",
         "@6172\nA:\n{4@6160\nB: < C: 1\n>0\n{9@6160\n: <   } x>0\nC: <1>0\n}\n}\nE: <3>0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        krztest::KrzMemoryChannel memory(krztest::Bytes(c.text.begin(), c.text.end()));
        KrzFieldTree tree(memory.get(), 0, false, false, 0);
        EXPECT_EQ(Describe(tree), c.read);
    }
}

TEST(KrzAsciiReader, DeepNestingReadsInPlaceAsThroughTheLineArea)
{
    // Forty levels, each with values before and after its child, sibling blocks, a quoted brace,
    // a comment after some braces (whose braces pair, so that every level sees the same nesting)
    // and a long line at some levels; and the same text cut short.
    std::string text;
    for (int level = 0; level < 40; ++level) {
        const std::string indent(static_cast<std::size_t>(level), '\t');
        text += indent + "V" + std::to_string(level) + ": " + std::to_string(level) + ",\"{\" {\n";
        text += indent + "\tS: 1 {" + (level % 7 == 3 ? " ; { }" : "") + "\n" + indent + "\t}\n";
        if (level % 9 == 4) text += indent + "\tL: " + std::string(7000, '5') + " { X: \"}\" }\n";
        if (level % 5 == 2) text += indent + "\tC: { ; {}\n" + indent + "\t}\n";
    }
    for (int level = 39; level >= 0; --level) text += std::string(static_cast<std::size_t>(level), '\t') + "} W: 2\n";
    for (const std::string& read : {text, text.substr(0, text.size() * 2 / 3)}) {
        krztest::KrzMemoryChannel memory(krztest::Bytes(read.begin(), read.end()));
        krztest::KrzMemoryChannel under(krztest::Bytes(read.begin(), read.end()));
        KrzTokenStream stacked(0, under.get());
        KrzFieldTree inPlace(memory.get(), 0, false, false, 0);
        KrzFieldTree throughArea(&stacked, 0, false, false, 0);
        const std::string described = Describe(inPlace);
        EXPECT_EQ(described, Describe(throughArea));
        EXPECT_NE(described.find(read.size() == text.size() ? "V39: <39>0 <{>0" : "[cut]"), std::string::npos);
    }
}

TEST(KrzAsciiReader, TreesSharingALineBufferSpareReadAsTreesOnTheirOwn)
{
    // Trees of one file keep what they learnt of its braces in the spare they share: a tree read
    // after others, from any brace (one inside quotes or a comment too), reads as alone.
    const std::string texts[] = {
        "A: 1 { B: 2 { C: 3 { D: \"}\" } } E: 5 { F: 6 } } G: 7\n",
        "A: { ; {\n\tB: 1 {\n\t\tC: \"{\" {\n\t\t}\n\t}\n}\nD: 3 {\n\tE: 4 { ; }\n}\n}\n}\nF: 5 {\n",
        "A: {" + std::string(6136, ' ') + "\"q  {\"  ; B: { C: 1 } }\n\t{ D: {\n} }\n}\nD: 2 {\n\tE: { }\n}\n",
        "A: { B: {" + std::string(6135, ' ') + "\"   } x\" C: 1\n}\nD: 2\n}\nE: 3\n",
        // After a comment line a fill takes the lines up to the end of its block, where an
        // unpaired quote's value ends; and a block the file cuts short.
        "A: {\n; c\n}\nB: \"x\nC: \"y\"\nD: {\n\tE: {\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        std::vector<std::int64_t> blocks;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '{') blocks.push_back(static_cast<std::int64_t>(i) + 1);
        // The file, every block on its own and the file again; and so after the middle block.
        std::vector<std::int64_t> orders[2];
        orders[0].push_back(0);
        orders[0].insert(orders[0].end(), blocks.begin(), blocks.end());
        orders[0].push_back(0);
        orders[1] = orders[0];
        orders[1].insert(orders[1].begin(), blocks[blocks.size() / 2]);
        krztest::KrzMemoryChannel memory(krztest::Bytes(text.begin(), text.end()));
        for (const std::vector<std::int64_t>& starts : orders) {
            KrzLineBufferSpare spare;
            for (const std::int64_t start : starts) {
                SCOPED_TRACE(start);
                KrzFieldTree shared(memory.get(), start, false, false, 0);
                shared.UseLineBufferSpare(&spare);
                const std::string read = Describe(shared);
                KrzFieldTree alone(memory.get(), start, false, false, 0);
                EXPECT_EQ(read, Describe(alone));
            }
        }
    }
}

TEST(KrzAsciiReader, SectionSearchComparesTheFirstNameExactly)
{
    struct Case {
        const char* text;
        bool found;
    };
    const Case cases[] = {{"; head\nH:  {\n\tX: 1\n}\nY: 2\n", true}, {"h:  {\n\tX: 1\n}\n", false},
                          {"G:  {\n}\nH:  {\n}\n", false},          {"H: 1\n", false},
                          {"", false}};
    for (const Case& c : cases) {
        const std::string text = c.text;
        krztest::KrzMemoryChannel channel(krztest::Bytes(text.begin(), text.end()));
        KrzFieldTree tree(channel.get(), 0, false, false, 0);
        std::int64_t unused = -7;
        EXPECT_EQ(tree.FindSection("H", unused), c.found) << c.text;
        if (!c.found) continue;
        EXPECT_EQ(tree.GetStartOffset(), static_cast<std::int64_t>(text.find('{') + 1));
        ASSERT_TRUE(tree.Parse());
        std::int32_t index = -1;
        EXPECT_NE(tree.FindFieldList("X", index), nullptr);
        EXPECT_EQ(tree.FindFieldList("Y", index), nullptr);
    }
}

TEST(KrzAsciiReader, EscapesDecodeInPlaceInTableOrder)
{
    char token[] = "&quot;&lf;x&cr;&quot;&amp;&quot";
    for (const KrzAsciiEscape& entry : KrzAsciiEscapeTable) KrzDecodeEscape(token, entry);
    EXPECT_STREQ(token, "\"\nx\r\"&amp;&quot");
    EXPECT_EQ(KrzFieldTree::FindNameColon("a b: 1", 1), 3);
    EXPECT_EQ(KrzFieldTree::FindNameColon("a b, c: 1", 1), -1);
    EXPECT_EQ(KrzFieldTree::FindNameColon("a \"b\": 1", 1), -1);
}

// --- Values ----------------------------------------------------------------------------------

namespace {

// The single instance of "A" in a parsed text, and its tree, for the value getters.
struct ParsedValues {
    explicit ParsedValues(const std::string& text)
        : channel(krztest::Bytes(text.begin(), text.end())), tree(channel.get(), 0, false, false, 0)
    {
        tree.Parse();
        std::int32_t index = -1;
        KrzFieldList* list = tree.FindFieldList("A", index);
        instance = list != nullptr ? list->GetInstance(0) : nullptr;
    }
    krztest::KrzMemoryChannel channel;
    KrzFieldTree tree;
    KrzFieldInstance* instance = nullptr;
};

} // namespace

TEST(KrzAsciiValues, IntegerTokensConvertAsOnAThirtyTwoBitLong)
{
    ParsedValues parsed("A: -5,12abc,0x1F,99999999999,-99999999999,4294967295,\"5\"\n");
    ASSERT_NE(parsed.instance, nullptr);
    KrzFieldInstance& a = *parsed.instance;
    const std::int32_t int32[] = {-5, 12, 0, -1, -1, -1, 5};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a.GetInt32(i, false), int32[i]) << i;
    EXPECT_EQ(a.GetUInt32(3, false), 4294967295u);
    EXPECT_EQ(a.GetInt16(0, false), -5);
    EXPECT_EQ(a.GetInt16(3, false), -1);  // saturated at INT32_MAX, then its low 16 bits
    EXPECT_EQ(a.GetInt64(3, false), 99999999999ll);
    EXPECT_EQ(a.GetUInt64(0, false), static_cast<std::uint64_t>(-5));
    EXPECT_EQ(a.PeekType(6), 'S');
}

TEST(KrzAsciiValues, ArrayTokensNeedExactlyTheirCount)
{
    struct Case {
        const char* text;
        std::int32_t count;
    };
    const Case cases[] = {{"A: *3 {\n\ta: 1,2,3\n} \n", 3}, {"A: *3 {\n\ta: 1,2\n} \n", 0},
                          {"A: *-1 {\n\ta: 1\n} \n", 0},     {"A: *2147483648 {\n\ta: 1\n} \n", 0},
                          {"A: *2 {\n\ta: 1,2\n\tb: 3\n} \n", 0}, {"A: *2\n", 0},
                          {"A: *0 {\n\ta: \n} \n", 0}};
    for (const Case& c : cases) {
        ParsedValues parsed(c.text);
        ASSERT_NE(parsed.instance, nullptr) << c.text;
        EXPECT_EQ(parsed.instance->PeekType(0), 'a');
        const KrzFieldArray<std::int32_t> ints = parsed.instance->GetInt32Array(0, false, &parsed.tree);
        EXPECT_EQ(ints.count, c.count) << c.text;
        ASSERT_NE(ints.elements, nullptr);
        if (c.count == 3) {
            EXPECT_EQ(ints.elements[2], 3);
        }
        const KrzFieldArray<double> doubles = parsed.instance->GetDoubleArray(0, false, &parsed.tree);
        EXPECT_EQ(doubles.count, c.count);
    }
}

TEST(KrzAsciiValues, NumbersIgnoreADecimalCommaLocale)
{
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    ParsedValues parsed("A: 1.5,-0.25,1e-310,1.5e-39\n");
    const std::string text = Written(Field("D", [](KrzFieldStream& s) {
        s.PutDouble(1.5); s.PutFloat(-0.25f); const double d[2] = {0.5, 2.25}; s.PutDoubleArray(2, d); }));
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_NE(parsed.instance, nullptr);
    EXPECT_EQ(parsed.instance->GetDouble(0, false), 1.5);
    EXPECT_EQ(parsed.instance->GetFloat(1, false), -0.25f);
    EXPECT_EQ(parsed.instance->GetDouble(2, false), 0.0);
    EXPECT_EQ(parsed.instance->GetFloat(3, false), 0.0f);
    EXPECT_EQ(text, "D: 1.5,-0.25,*2 {\n\ta: 0.5,2.25\n} \n");
    // The process locale is left as it was.
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), saved);
}
