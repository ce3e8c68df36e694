// The element helpers: number and text parsers, the semantic table, the source index look-up, the
// component extraction, the parameter scopes, naming and units, and the array and source writers.
#include "KrzColladaTestSupport.h"

#include "formats/collada/KrzColladaSources.h"
#include "formats/collada/KrzColladaUtils.h"
#include "foundation/KrzColor.h"
#include "objects/KrzObject.h"

#include <libxml/parser.h>

#include <cmath>
#include <limits>

using namespace krzsdk;
using namespace krzsdk::KrzColladaUtils;

namespace {

// A parsed fragment, freed with the test.
class Fragment {
public:
    // Tries the COLLADA helpers one by one on small inputs, often from tables of text and expected
    // result. Fragment parses a literal into a libxml2 document for the helpers that read
    // elements; Written is its counterpart, an empty document whose root collects what the writer
    // helpers append, to be compared as text. Both own their document, so a node taken from them
    // is valid only while the object lives. The plain text parsers need neither, and the naming
    // test uses the reader fixture for its scene.
    explicit Fragment(const std::string& text)
    {
        // Malformed text gives a null document, which Root and the destructor pass on to libxml2
        // calls that accept null. The option forbids fetching anything over the network.
        mDocument = xmlReadMemory(text.data(), static_cast<int>(text.size()), "fragment.xml", nullptr, XML_PARSE_NONET);
    }
    ~Fragment() { xmlFreeDoc(mDocument); }
    // A copy would free the same document a second time.
    Fragment(const Fragment&) = delete;
    Fragment& operator=(const Fragment&) = delete;
    xmlNodePtr Root() const { return xmlDocGetRootElement(mDocument); }

private:
    xmlDocPtr mDocument;
};

// A new document whose root holds what a writer makes, and its text.
class Written {
public:
    Written()
    {
        mDocument = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        mRoot = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("root"));
        // From here the document owns the root, so the destructor's xmlFreeDoc also frees whatever
        // the writers append to it.
        xmlDocSetRootElement(mDocument, mRoot);
    }
    ~Written() { xmlFreeDoc(mDocument); }
    Written(const Written&) = delete;
    Written& operator=(const Written&) = delete;
    xmlNodePtr Root() const { return mRoot; }
    std::string Content(xmlNodePtr element) const
    {
        xmlChar* text = xmlNodeGetContent(element);
        std::string result = text ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
        return result;
    }
    std::string Serialised(xmlNodePtr element) const
    {
        xmlBufferPtr buffer = xmlBufferCreate();
        // Level 0 and format 0 add no indentation or line breaks, so a test can compare the markup
        // character by character.
        xmlNodeDump(buffer, mDocument, element, 0, 0);
        std::string result = reinterpret_cast<const char*>(xmlBufferContent(buffer));
        xmlBufferFree(buffer);
        return result;
    }

private:
    xmlDocPtr mDocument;
    xmlNodePtr mRoot;
};

TEST(ColladaParseTest, DoublesFollowTheirOwnRules)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
        bool ok;
        int consumed;
    };
    // The consumed length includes leading blanks and stops right after the number: "  -2.25 "
    // gives 2 + 5 = 7 and leaves the last blank. "0x10" is the number 0 followed by an x, "1e" is
    // 1 with the bare exponent letter swallowed, and an overflow fails yet still delivers infinity
    // and its full length.
    const Case cases[] = {
        {"1.5e2", 150.0, true, 5}, {".5", 0.5, true, 2},    {"5.", 5.0, true, 2},       {"-", 0.0, false, 1},
        {".", 0.0, false, 1},      {"1e", 1.0, true, 2},    {"0x10", 0.0, true, 1},     {"  -2.25 ", -2.25, true, 7},
        {"1e400", inf, false, 5},  {"-1e400", -inf, false, 6}, {"abc", 0.0, false, 0}, {"+3E-2", 0.03, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -7, so a parser that left the value alone on failure would be caught.
        double value = -7.0;
        const char* end = nullptr;
        EXPECT_EQ(ParseDouble(c.text, value, &end), c.ok);
        // The difference of two equal infinities is NaN, which EXPECT_NEAR would reject.
        if (std::isinf(c.value)) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_NEAR(value, c.value, 1e-12);
        }
        EXPECT_EQ(end - c.text, c.consumed);
    }
}

TEST(ColladaParseTest, IntsTokensAndNamesStopAtTheEnd)
{
    std::int32_t value = 5;
    EXPECT_TRUE(ParseInt(" -12x", value));
    EXPECT_EQ(value, -12);
    EXPECT_FALSE(ParseInt("x", value));
    // A failed parse clears the value instead of keeping the -12.
    EXPECT_EQ(value, 0);
    // 32-bit arithmetic without a range check: the value wraps, nothing is undefined.
    EXPECT_TRUE(ParseInt("4000000000", value));
    // 4000000000 - 4294967296 = -294967296, the same number modulo 2 to the power of 32.
    EXPECT_EQ(value, -294967296);
    EXPECT_FALSE(ParseInt(nullptr, value));

    KrzString token;
    const char* end = nullptr;
    EXPECT_TRUE(ParseToken("  alpha beta", token, &end));
    EXPECT_EQ(token, "alpha");
    // The end of one token is the start of the next call; the blank before beta is skipped, and at
    // the end of the text the call fails.
    EXPECT_TRUE(ParseToken(end, token, &end));
    EXPECT_EQ(token, "beta");
    EXPECT_FALSE(ParseToken(end, token, &end));

    KrzColladaNameList names;
    EXPECT_EQ(ReadNameList("LINEAR STEP BEZIER", names, 3, 0, 1, 1, 0, 1, 1, ""), 3);
    ASSERT_EQ(names.GetCount(), 3);
    EXPECT_EQ(names.At(2), "BEZIER");
    KrzColladaNameList tooMany;
    // Three names against a limit of two: the list is refused as a whole, not cut to the first
    // two.
    EXPECT_EQ(ReadNameList("a b c", tooMany, 2, 0, 1, 1, 0, 1, 1, ""), 0);
}

TEST(ColladaParseTest, MatrixTransposesTheDocumentsListing)
{
    KrzMatrix matrix;
    EXPECT_TRUE(ParseMatrix("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", matrix));
    // Number n of the text, counted from 0, lands at Get(n % 4, n / 4): the 4 has n = 3 and goes
    // to Get(3, 0), the 13 has n = 12 and goes to Get(0, 3).
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(matrix.Get(row, 0), row + 1.0);
        EXPECT_EQ(matrix.Get(row, 3), row + 13.0);
    }
    KrzMatrix partial;
    EXPECT_FALSE(ParseMatrix("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", partial));
    // The failing component reads 0; those after it keep what they held.
    EXPECT_EQ(partial.Get(3, 3), 0.0);
    // Formatting undoes the transposition, so the numbers come out in the order they were read.
    EXPECT_EQ(FormatMatrix(matrix), "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000 "
                                    "10.000000 11.000000 12.000000 13.000000 14.000000 15.000000 16.000000");
    EXPECT_EQ(FormatMatrixLine(KrzMatrix()).Text()[std::strlen(FormatMatrixLine(KrzMatrix()).Text()) - 1], '\n');
}

TEST(ColladaParseTest, UriEscapesAndSemantics)
{
    struct Case {
        const char* text;
        const char* decoded;
    };
    // Only percent escapes change; the pipe after the drive letter stays. %00 is not decoded: a
    // zero character would end the C string after "nul".
    const Case cases[] = {
        {"wood%20grain.png", "wood grain.png"},
        {"C|/maps/a%2Fb", "C|/maps/a/b"},
        // Malformed escapes stay as written instead of emptying the path.
        {"ends%2", "ends%2"},
        {"bad%zzname", "bad%zzname"},
        {"nul%00cut", "nul%00cut"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeUriEscapes(c.text), c.decoded) << c.text;

    struct Semantic {
        const char* name;
        int kind;
        int components;
    };
    // UV and TEXCOORD share a kind. A name outside the table, which includes a known one in lower
    // case, answers kind 0.
    const Semantic semantics[] = {{"NORMAL", 1, 3}, {"COLOR", 7, 3}, {"UV", 6, 2}, {"TEXCOORD", 6, 2},
                                  {"TEXTANGENT", 3, 3}, {"TEXBINORMAL", 2, 3}, {"TANGENT", 0, 0}, {"normal", 0, 0}};
    for (const Semantic& s : semantics) {
        // Starting at -1 shows that the component count is written for unknown names too, as 0.
        int components = -1;
        EXPECT_EQ(SemanticToLayerElement(s.name, &components), s.kind) << s.name;
        EXPECT_EQ(components, s.components) << s.name;
    }
}

TEST(ColladaElementTest, ReferencesInputsAndUnits)
{
    Fragment fragment("<m><input semantic=\"POSITION\" source=\"#missing\"/><input semantic=\"POSITION\" source=\"#p\"/>"
                      "<input semantic=\"NORMAL\" source=\"#p\"/><source id=\"p\"/><unit meter=\"0.01\"/><unit/>"
                      "<unit meter=\"abc\"/><channel target=\"#n/translate\"/><channel target=\"n/translate\"/>"
                      "<input source=\"nohash\"/></m>");
    xmlNodePtr root = fragment.Root();
    KrzColladaSourceIndex index;
    // Only "p" is indexed, so "#missing" resolves to nothing. The key has no hash; the look-up
    // strips it from the reference.
    index.Insert(KrzString("p"), FindChildElement(root, "source"));
    // Only the first input of a semantic counts, even when a later one would be found.
    EXPECT_EQ(FindInputSource(root, "POSITION", index), nullptr);
    EXPECT_EQ(FindInputSource(root, "NORMAL", index), FindChildElement(root, "source"));
    EXPECT_EQ(FindInputSource(root, "COLOR", index), nullptr);

    xmlNodePtr unit = FindChildElement(root, "unit");
    // The factor is the unit in centimetres: meter 0.01 gives 0.01 * 100 = 1. Without the
    // attribute, or without the element, it is one metre, 100; text that is no number gives 0. The
    // third argument of FindChildElement is the element to search after, which is how the calls
    // step from one unit to the next.
    EXPECT_DOUBLE_EQ(ReadUnit(unit).GetScaleFactor(), 1.0);
    EXPECT_DOUBLE_EQ(ReadUnit(FindChildElement(root, "unit", unit)).GetScaleFactor(), 100.0);
    EXPECT_DOUBLE_EQ(ReadUnit(FindChildElement(root, "unit", FindChildElement(root, "unit", unit))).GetScaleFactor(), 0.0);
    EXPECT_DOUBLE_EQ(ReadUnit(nullptr).GetScaleFactor(), 100.0);

    xmlNodePtr channel = FindChildElement(root, "channel");
    EXPECT_EQ(GetTargetPath(channel), "n/translate");
    EXPECT_EQ(GetTargetPath(FindChildElement(root, "channel", channel)), "n/translate");
    // The nested calls walk to the fourth input. A source reference without a hash gives no id,
    // whereas the target path above takes both spellings.
    EXPECT_EQ(GetSourceId(FindChildElement(root, "input", FindChildElement(root, "input", FindChildElement(root, "input", FindChildElement(root, "input"))))), "");

    KrzArray<xmlNodePtr> inputs;
    CollectDescendants(root, "input", inputs);
    EXPECT_EQ(inputs.GetCount(), 4);
}

// Attribute values read in place must be what xmlGetProp answers: the first attribute of the name
// whatever its namespace, references decoded, an empty value empty, and a default the document
// type declares.
TEST(ColladaElementTest, AttributesReadAsXmlGetPropReadsThem)
{
    // In the first element x:sid stands before sid, so a look-up by local name answers "other".
    // Its kind is not written there at all: the value comes from the declaration in the document
    // type.
    Fragment fragment("<!DOCTYPE m [<!ATTLIST e kind CDATA \"declared\">]>"
                      "<m xmlns:x=\"urn:x\"><e id=\"plain\" x:sid=\"other\" sid=\"mine\" url=\"a&amp;b&#65;\" name=\"\"/>"
                      "<e x:id=\"only\" kind=\"given\"/></m>");
    xmlNodePtr first = FindChildElement(fragment.Root(), "e");
    xmlNodePtr second = FindChildElement(fragment.Root(), "e", first);
    ASSERT_NE(second, nullptr);
    const struct {
        xmlNodePtr element;
        const char* name;
        const char* expected;  // null: no such attribute
    } cases[] = {{first, "id", "plain"},  {first, "sid", "other"},    {first, "url", "a&bA"},    {first, "name", ""},
                 {first, "kind", "declared"}, {first, "missing", nullptr}, {second, "id", "only"}, {second, "kind", "given"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xmlChar* reference = xmlGetProp(c.element, reinterpret_cast<const xmlChar*>(c.name));
        EXPECT_EQ(reference != nullptr, c.expected != nullptr);
        if (reference) {
            EXPECT_STREQ(reinterpret_cast<const char*>(reference), c.expected);
        }
        xmlFree(reference);
        // GetAttribute answers an empty string both for an empty attribute and for a missing one,
        // so its result cannot tell them apart.
        EXPECT_EQ(GetAttribute(c.element, c.name), c.expected ? c.expected : "");
        if (c.expected) {
            EXPECT_TRUE(AttributeEquals(c.element, c.name, c.expected));
        }
        EXPECT_FALSE(AttributeEquals(c.element, c.name, "x"));
    }
}

TEST(ColladaElementTest, ExtractionHonoursStrideLimitAndFill)
{
    const char* twelve = "0 1 2 3 4 5 6 7 8 9 10 11";
    double out[16];
    // Takes three values per point and lays them out in groups of four with 1.0 in the free place:
    // 0 1 2 1, 3 4 5 1 and so on. The result counts the values taken, 12, not the 16 written.
    EXPECT_EQ(KrzColladaExtractComponents(twelve, out, 12, 0, 3, 3, 0, 3, 4, 1.0), 12);
    EXPECT_EQ(out[4], 3.0);
    EXPECT_EQ(out[7], 1.0);
    // The same source announced with three points holds more values than allowed.
    EXPECT_EQ(KrzColladaExtractComponents(twelve, out, 9, 0, 3, 3, 0, 3, 4, 1.0), 0);
    // Two of every three components, laid out in groups of two.
    double pairs[8];
    // Each third value is passed over, so the output is 1 2 4 5 and the result 4.
    EXPECT_EQ(KrzColladaExtractComponents("1 2 3 4 5 6", pairs, 4, 0, 2, 3, 0, 2, 2, 0.0), 4);
    EXPECT_EQ(pairs[2], 4.0);
    EXPECT_EQ(KrzColladaExtractComponents(nullptr, out, 4, 0, 1, 1, 0, 1, 1, 0.0), 0);
    EXPECT_EQ(KrzColladaExtractComponents(twelve, out, 12, 0, 1, 0, 0, 1, 1, 0.0), 0);
}

TEST(ColladaElementTest, SourceReaderTakesAccessorArrayAndOffset)
{
    Fragment fragment("<l><source id=\"a\"><float_array count=\"6\">1 2 3 4 5 6</float_array></source>"
                      "<source id=\"b\"><float_array>1 2 3 4 5 6</float_array><technique_common><accessor count=\"2\" "
                      "stride=\"2\" offset=\"2\"/></technique_common></source>"
                      "<source id=\"c\"><IDREF_array>j1 j2</IDREF_array></source>"
                      "<source id=\"d\"><Name_array>j1 j2</Name_array><technique_common/></source></l>");
    xmlNodePtr a = FindChildElement(fragment.Root(), "source");
    xmlNodePtr b = FindChildElement(fragment.Root(), "source", a);
    xmlNodePtr c = FindChildElement(fragment.Root(), "source", b);
    xmlNodePtr d = FindChildElement(fragment.Root(), "source", c);
    // Without an accessor the count comes from the array's own attribute and the stride is 1.
    KrzColladaSourceReader<double> plain(a);
    EXPECT_EQ(plain.count, 6);
    EXPECT_EQ(plain.stride, 1);
    // This array has no count, and the accessor supplies count, stride and offset. The offset is
    // in values, not in points: 2 skips the numbers 1 and 2.
    KrzColladaSourceReader<KrzVector2> offset(b);
    EXPECT_EQ(offset.count, 2);
    EXPECT_EQ(offset.offset, 2);
    double value = 0.0;
    ParseDouble(offset.GetPosition(), value);
    EXPECT_EQ(value, 3.0);  // reading starts at the accessor's offset
    KrzColladaSourceReader<KrzString> ids(c);
    KrzColladaSourceReader<KrzString> names(d);
    KrzString first;
    KrzString second;
    ParseToken(ids.GetPosition(), first);
    ParseToken(names.GetPosition(), second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(names.count, 0);  // a <technique_common> without accessor counts nothing
    KrzColladaSourceReader<double> none(nullptr);
    EXPECT_EQ(none.GetText(), nullptr);
    EXPECT_EQ(none.count, 0);
}

TEST(ColladaElementTest, ParamScopesFindTheInnermost)
{
    Fragment fragment("<r><outer><newparam sid=\"s\"><o/></newparam><setparam ref=\"x\"/></outer>"
                      "<inner><newparam sid=\"s\"><i/></newparam><newparam sid=\"t\"/></inner></r>");
    xmlNodePtr outer = FindChildElement(fragment.Root(), "outer");
    xmlNodePtr inner = FindChildElement(fragment.Root(), "inner");
    KrzColladaParamScope scope;
    // The scope pushed last is searched first. Both declare "s", and the child element, i or o,
    // tells which one was found.
    scope.Push(outer);
    scope.Push(inner);
    EXPECT_EQ(FindChildElement(scope.FindNewParam("s"), "i") != nullptr, true);
    // The only setparam is in the outer scope, so the count covers the scopes below the top as
    // well.
    EXPECT_EQ(scope.SetParamCount(), 1);
    scope.Pop();
    EXPECT_EQ(FindChildElement(scope.FindNewParam("s"), "o") != nullptr, true);
    EXPECT_EQ(scope.FindNewParam("t"), nullptr);
    EXPECT_NE(scope.FindSetParam("x"), nullptr);
    scope.Pop();
    scope.Pop();  // nothing open: nothing happens
    EXPECT_EQ(scope.FindNewParam("s"), nullptr);
}

TEST(ColladaWriterHelperTest, ArrayTextLayouts)
{
    Written written;
    KrzArray<double> seventeen;
    // One more than a line holds: the writer puts sixteen numbers on a line, so the seventeenth
    // shows the break.
    for (int i = 0; i < 17; ++i) seventeen.Add(i);
    xmlNodePtr doubles = WriteDoubleArray(written.Root(), "d", seventeen);
    std::string expected = "\n\n0.000000";
    for (int i = 1; i < 16; ++i) expected += ' ' + std::to_string(i) + ".000000";
    expected += "\n16.000000";
    EXPECT_EQ(written.Content(doubles), expected);
    EXPECT_EQ(written.Serialised(doubles).substr(0, 36), "<float_array id=\"d\" count=\"17\">\n\n0.0");

    KrzColladaNameList names;
    const std::string thirty(30, 'n');
    for (int i = 0; i < 3; ++i) names.Add(thirty.c_str());
    EXPECT_EQ(written.Content(WriteNameArray(written.Root(), "n", names)), "\n " + thirty + " " + thirty + "\n" + thirty);

    KrzArray<KrzVector4> vectors;
    vectors.Add(KrzVector4(1, 2, 3));
    EXPECT_EQ(written.Content(WriteVector3Array(written.Root(), "v", vectors)), "\n1.000000 2.000000 3.000000\n");
    EXPECT_EQ(written.Content(WriteVector3Array(written.Root(), "e", KrzArray<KrzVector4>())), "\n");

    // The colour is given without alpha and written with 1. The sid repeats the parameter's name,
    // so that a channel can target the value.
    xmlNodePtr color = WriteColorParameter(written.Root(), "diffuse", 0.5, 0.25, 0.0);
    EXPECT_EQ(written.Serialised(color),
              "<diffuse><color sid=\"diffuse\">0.500000 0.250000 0.000000 1.000000</color></diffuse>");
    EXPECT_EQ(written.Serialised(WriteFloatParameter(written.Root(), "shininess", 2.0)),
              "<shininess><float sid=\"shininess\">2.000000</float></shininess>");

    struct Type {
        const char* type;
        const char* element;
    };
    // "half" has no array element of its own; WriteArray then falls back to a plain array element
    // that carries the type as an attribute.
    const Type types[] = {{"float", "float_array"}, {"name", "Name_array"}, {"int", "int_array"},
                          {"bool", "bool_array"},   {"IDREF", "IDREF_array"}, {"half", ""}};
    for (const Type& t : types) EXPECT_STREQ(ArrayElementName(t.type), t.element);
    EXPECT_EQ(written.Serialised(WriteArray(written.Root(), "half", "1", "h", 1)),
              "<array type=\"half\" id=\"h\" count=\"1\">1</array>");
    EXPECT_EQ(WriteDoubleArray(nullptr, "x", seventeen), nullptr);
}

TEST(ColladaWriterHelperTest, SourcesAccessorsAndInputs)
{
    Written written;
    KrzArray<double> values;
    values.Add(0.0);
    values.Add(1.0);
    // With no component names the accessor gets one unnamed param; with one name, the param
    // carries it.
    KrzColladaNameList none;
    KrzColladaNameList time;
    time.Add("TIME");
    const std::string plain = written.Serialised(WriteFloatSource(written.Root(), "s", none, values));
    EXPECT_NE(plain.find("<accessor source=\"#s-array\" count=\"2\"><param type=\"float\"/></accessor>"), std::string::npos);
    const std::string named = written.Serialised(WriteFloatSource(written.Root(), "t", time, values));
    EXPECT_NE(named.find("<accessor source=\"#t-array\" count=\"2\"><param name=\"TIME\" type=\"float\"/></accessor>"),
              std::string::npos);

    const double flat[] = {1, 2, 3, 4};
    const std::string flatText = written.Serialised(WriteFlatFloatSource(written.Root(), "f", flat, 2, 2));
    EXPECT_NE(flatText.find("<float_array id=\"f-array\" count=\"4\">1.000000 2.000000 3.000000 4.000000</float_array>"),
              std::string::npos);
    EXPECT_NE(flatText.find("count=\"2\" stride=\"2\"><param type=\"float\"/><param type=\"float\"/>"), std::string::npos);
    EXPECT_EQ(WriteFlatFloatSource(written.Root(), "g", nullptr, 2, 2), nullptr);

    KrzArray<KrzMatrix> matrices;
    matrices.Add(KrzMatrix());
    const std::string matrixText = written.Serialised(WriteMatrixSource(written.Root(), "m", matrices));
    // A matrix counts as a single param over a stride of 16 numbers.
    EXPECT_NE(matrixText.find("count=\"1\" stride=\"16\"><param type=\"float4x4\"/>"), std::string::npos);

    KrzArray<KrzColor> colors;
    colors.Add(KrzColor(1, 0, 0, 1));
    const std::string colorText = written.Serialised(WriteColorSource(written.Root(), "c", colors));
    EXPECT_NE(colorText.find("<param name=\"A\" type=\"double\"/>"), std::string::npos);

    // A negative offset or set leaves the attribute out, while 0 is written; a null source is left
    // out as well. WriteInput adds the hash itself, but WriteAccessor below is given its source
    // with the hash already there.
    EXPECT_EQ(written.Serialised(WriteInput(written.Root(), "VERTEX", "v", 0, -1)),
              "<input semantic=\"VERTEX\" offset=\"0\" source=\"#v\"/>");
    EXPECT_EQ(written.Serialised(WriteInput(written.Root(), "TEXCOORD", nullptr, -1, 1)),
              "<input semantic=\"TEXCOORD\" set=\"1\"/>");
    xmlNodePtr technique = xmlNewChild(written.Root(), nullptr, reinterpret_cast<const xmlChar*>("technique_common"), nullptr);
    EXPECT_EQ(written.Serialised(WriteAccessor(technique, "#a", 3, 2, "", "float")),
              "<accessor source=\"#a\" count=\"3\" stride=\"2\"><param type=\"float\"/></accessor>");
    EXPECT_EQ(MakeIdReference("x"), "#x");
}

using ColladaNamingTest = krztest::ColladaTest;

TEST_F(ColladaNamingTest, NameOrIdAndTheDocumentId)
{
    KrzNode* named = KrzNode::Create(scene, "");
    SetObjectNameAndId(named, "Name", "id7");
    EXPECT_STREQ(named->GetName(), "Name");
    EXPECT_EQ(named->FindProperty("COLLADA_ID").GetString(), "id7");
    KrzNode* unnamed = KrzNode::Create(scene, "");
    SetObjectNameAndId(unnamed, "", "id8");
    EXPECT_STREQ(unnamed->GetName(), "id8");
    KrzNode* noId = KrzNode::Create(scene, "");
    SetObjectNameAndId(noId, "only", "");
    // An empty id creates no property, so a caller can tell from its absence that there was none.
    EXPECT_FALSE(noId->FindProperty("COLLADA_ID").IsValid());
}

} // namespace
