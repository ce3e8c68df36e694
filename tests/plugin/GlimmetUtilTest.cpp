// Asset instances from identifiers and JSON descriptions: the asset or schema named, the values
// written by type code (texts, path lists, booleans, integers, scalars with units, colours),
// excluded names, connected assets, values that fail to parse (the standard errors, the new
// instance released), descriptions of the wrong shape and deep nesting.
#include "KrzAssetTestSupport.h"

#include "GlimmetUtil.h"

#include "Quv_Json/DomJson.h"

#include <stdexcept>

namespace {

using namespace assettest;
using kiv::Dom;
using kiv::GlimmetUtil;

// Fixture for tests that build asset instances from JSON and read the written values back through
// typed views. SetUp supplies two templates, "Generic" and "Bitmap"; a test splices a property
// description into JSON with WithProperty, then inspects the instance with ValueOf, Integers or
// Text. Instances handed to a test carry a reference that the test must release, and it has to
// finish reading values first, because the views point into the instance.
class GlimmetUtilTest : public AssetTest {
protected:
    void SetUp() override
    {
        AssetTest::SetUp();
        auto* generic = new AssetInstance(L"Generic", L"", L"material");
        // The numbers are the type codes that choose how a value is parsed. Texts have 2 and 11,
        // path lists 4, booleans 5, integers 6 and 10, scalars 7, colours 8. Codes 3 and 9 take no
        // value from "Values", though a property of code 3 can hold a connected asset. UVSet,
        // keyword and category have ordinary writable codes, so if they stay empty it is their
        // names that kept them so.
        for (const auto& [name, type] : std::vector<std::pair<const wchar_t*, int>>{
                 {L"name", 2}, {L"notes", 11}, {L"maps", 4}, {L"visible", 5}, {L"counts", 6}, {L"mode", 10},
                 {L"width", 7}, {L"tint", 8}, {L"reference", 3}, {L"other", 9}, {L"UVSet", 6}, {L"keyword", 2},
                 {L"category", 2}, {L"generic_bump_map", 3}})
            generic->AddProperty(name, type);
        auto* bitmap = new AssetInstance(L"Bitmap", L"", L"texture");
        bitmap->AddProperty(L"unifiedbitmap_Bitmap", 4);
        bitmap->AddProperty(L"scale", 7);
        // A reference from one Bitmap to another, which lets the nesting test build a chain of any
        // length from a single template.
        bitmap->AddProperty(L"next", 3);
        Library("generic.ymralib", L"generic-library", {generic, bitmap});
    }

    static Dom Json(const std::string& text)
    {
        Dom dom;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. After a parse failure the test goes on with whatever the reader left in
        // dom.
        EXPECT_TRUE(kiv::DomReaderJson::FromString(dom, text)) << text;
        return dom;
    }
    // An instance of "Generic" with one property object applied.
    static IAssetInstance* WithProperty(const std::string& property)
    {
        // The text lands between the array brackets as it is, so a caller may pass several
        // property objects separated by commas. They are then applied to the same instance.
        return GlimmetUtil::createAssetInstanceFromDom(Json(R"({"AssetID":"Generic","Properties":[)" + property + "]}"));
    }
    // Null when there is no asset, when the property holds no value, or when its value is of
    // another kind than asked for. The name must belong to the asset, since the property found is
    // dereferenced without a check.
    template <typename Value>
    static const Value* ValueOf(IAssetInstance* asset, const wchar_t* name)
    {
        return asset != nullptr ? dynamic_cast<const Value*>(asset->FindProperty(name)->Value()) : nullptr;
    }
    // A missing value and a value of no elements both come back as an empty vector, so an empty
    // result means only that no integer was written.
    static std::vector<std::int32_t> Integers(IAssetInstance* asset, const wchar_t* name)
    {
        std::vector<std::int32_t> out;
        const auto* value = ValueOf<IProperty::IIntegerValue>(asset, name);
        for (std::size_t i = 0; value != nullptr && i < value->Count(); ++i) out.push_back(value->Get(i));
        return out;
    }
    // The value's text at index 0 ("" without one).
    static std::wstring Text(IAssetInstance* asset, const wchar_t* name)
    {
        const auto* value = ValueOf<IProperty::IStringValue>(asset, name);
        return value != nullptr ? value->Get(0) : L"";
    }
};

// AssetID is tried first and Schema is the fallback, but only when an AssetID that is not null is
// present. {"AssetID":"Missing","Schema":"Generic"} gives Generic, and so does an AssetID of 7,
// while {"Schema":"Generic"} alone gives nothing. Malformed properties do not prevent the
// creation.
TEST_F(GlimmetUtilTest, IdentifiersAndSchemasNameTheAsset)
{
    qsv::WideString generic(L"Generic");
    IAssetInstance* byId = GlimmetUtil::createAssetInstance(generic);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->AssetIdentifier(), L"Generic");
    // The fixture's library is named "generic-library", yet the instance reports the system
    // library's identifier. This identifier therefore does not tell which library an instance came
    // from.
    EXPECT_EQ(byId->LibraryIdentifier(), assets::IAssetLibraryManager::kSystemLibraryIdentifier);
    byId->Release();
    qsv::WideString missing(L"Missing");
    EXPECT_EQ(GlimmetUtil::createAssetInstance(missing), nullptr);

    const struct {
        const char* json;
        const wchar_t* asset;  // null: no instance
    } cases[] = {
        {R"({"AssetID":"Missing"})", nullptr},
        {R"({"AssetID":"Missing","Schema":"Generic","Properties":[{"Name":"name","Values":["from schema"]}]})", L"Generic"},
        {R"({"AssetID":"Generic","Schema":"Bitmap"})", L"Generic"},
        {R"({"Schema":"Generic"})", nullptr},
        {R"({"AssetID":null,"Schema":"Generic"})", nullptr},
        {R"({"AssetID":7,"Schema":"Generic"})", L"Generic"},  // a number reads as no text
        {R"([{"AssetID":"Generic"}])", nullptr},
        {R"("Generic")", nullptr},
        {R"(null)", nullptr},
        {R"({"AssetID":"Generic","Properties":{"Name":"name"}})", L"Generic"},  // not an array: as created
        {R"({"AssetID":"Generic","Properties":[1,true,"name",null,{"Values":["x"]}]})", L"Generic"},
    };
    for (const auto& c : cases) {
        IAssetInstance* instance = GlimmetUtil::createAssetInstanceFromDom(Json(c.json));
        if (c.asset == nullptr) {
            EXPECT_EQ(instance, nullptr) << c.json;
            continue;
        }
        ASSERT_NE(instance, nullptr) << c.json;
        EXPECT_EQ(instance->AssetIdentifier(), c.asset) << c.json;
        // Only one case carries this text. It shows that properties are applied to an instance
        // made from the schema too, not just to one found by its AssetID.
        if (std::string(c.json).find("from schema") != std::string::npos) {
            EXPECT_EQ(Text(instance, L"name"), L"from schema");
        }
        instance->Release();
    }
}

// Number lists come out the same whether they sit in one text or several: "1,2,3" gives three
// integers, and "1","2" gives two. A text property takes the first value only. Parsing follows the
// standard conversions, so leading blanks are skipped and "7x" reads as 7. Colours have four
// slots: missing numbers become 0 and a fifth is ignored.
TEST_F(GlimmetUtilTest, ValuesAreWrittenByTypeCode)
{
    struct Case {
        const char* property;
        // A function instead of an expected value, because each type code is read through a
        // different value interface.
        std::function<void(IAssetInstance*)> check;
    };
    const Case cases[] = {
        {R"({"Name":"name","Values":["Ziegel \u00e4","second"]})", [](IAssetInstance* a) { EXPECT_EQ(Text(a, L"name"), L"Ziegel \u00e4"); }},
        {R"({"Name":"notes","Values":["eleven"]})", [](IAssetInstance* a) { EXPECT_EQ(Text(a, L"notes"), L"eleven"); }},
        {R"({"Name":"maps","Values":["a.png|b.png"]})",
         [](IAssetInstance* a) { EXPECT_EQ(Uris(*a, L"maps"), (std::vector<std::wstring>{L"a.png", L"b.png"})); }},
        // An empty piece takes no index; the list keeps the number of pieces.
        {R"({"Name":"maps","Values":["a.png||b.png"]})",
         [](IAssetInstance* a) { EXPECT_EQ(Uris(*a, L"maps"), (std::vector<std::wstring>{L"a.png", L"b.png", L""})); }},
        {R"({"Name":"counts","Values":["1,2,3"]})", [](IAssetInstance* a) { EXPECT_EQ(Integers(a, L"counts"), (std::vector<std::int32_t>{1, 2, 3})); }},
        {R"({"Name":"counts","Values":["1","2"]})", [](IAssetInstance* a) { EXPECT_EQ(Integers(a, L"counts"), (std::vector<std::int32_t>{1, 2})); }},
        {R"({"Name":"counts","Values":["7x"]})", [](IAssetInstance* a) { EXPECT_EQ(Integers(a, L"counts"), (std::vector<std::int32_t>{7})); }},
        {R"({"Name":"mode","Values":[" -4"]})", [](IAssetInstance* a) { EXPECT_EQ(Integers(a, L"mode"), (std::vector<std::int32_t>{-4})); }},
        {R"({"Name":"width","Values":["2.5"],"UnitType":"DUT_DECIMAL_FEET"})",
         [](IAssetInstance* a) {
             const auto* width = ValueOf<IProperty::IScalarValue>(a, L"width");
             // The number is stored as written, with the unit's code beside it; nothing is
             // converted to another unit.
             EXPECT_EQ(width->Get(0), 2.5);
             EXPECT_EQ(width->UnitType(), 0x2017);
         }},
        {R"({"Name":"width","Values":["1.5,3"],"UnitType":"DUT_FURLONGS"})",
         [](IAssetInstance* a) {
             const auto* width = ValueOf<IProperty::IScalarValue>(a, L"width");
             EXPECT_EQ(width->Count(), 2u);
             EXPECT_EQ(width->Get(1), 3.0);
             // An unknown unit word gives code 0 and does not stop the numbers from being written.
             EXPECT_EQ(width->UnitType(), 0);
         }},
        {R"({"Name":"tint","Values":["0.5 0.25 1"]})",
         [](IAssetInstance* a) { EXPECT_EQ(ValueOf<IProperty::IColorValue>(a, L"tint")->Get(), (std::array<float, 4>{0.5f, 0.25f, 1.0f, 0.0f})); }},
        {R"({"Name":"tint","Values":["1,0,0,1,5"]})",
         [](IAssetInstance* a) { EXPECT_EQ(ValueOf<IProperty::IColorValue>(a, L"tint")->Get(), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f})); }},
        {R"({"Name":"tint","Values":["0.1","0.2","0.3","0.4","0.5"]})",
         [](IAssetInstance* a) { EXPECT_EQ(ValueOf<IProperty::IColorValue>(a, L"tint")->Get(), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f})); }},
        {R"({"Name":"tint","Values":["0.5","0.25"]})",
         [](IAssetInstance* a) { EXPECT_EQ(ValueOf<IProperty::IColorValue>(a, L"tint")->Get(), (std::array<float, 4>{0.5f, 0.25f, 0.0f, 0.0f})); }},
        // Values that are no texts, and empty texts, are dropped.
        {R"({"Name":"counts","Values":[null,"",4,true,"5"]})", [](IAssetInstance* a) { EXPECT_EQ(Integers(a, L"counts"), (std::vector<std::int32_t>{5})); }},
        {R"({"Name":"counts","Values":[null,""]})", [](IAssetInstance* a) { EXPECT_TRUE(Integers(a, L"counts").empty()); }},
        {R"({"Name":"counts","Values":"1,2"})", [](IAssetInstance* a) { EXPECT_TRUE(Integers(a, L"counts").empty()); }},
        // Excluded names are never written, whatever their values.
        {R"({"Name":"UVSet","Values":["3"]},{"Name":"keyword","Values":["k"]},{"Name":"category","Values":["c"]})",
         [](IAssetInstance* a) {
             EXPECT_TRUE(Integers(a, L"UVSet").empty());
             EXPECT_EQ(Text(a, L"keyword"), L"");
             EXPECT_EQ(Text(a, L"category"), L"");
         }},
        // Types without a value, and unknown names, write nothing.
        {R"({"Name":"reference","Values":["x"]},{"Name":"other","Values":["x"]},{"Name":"missing","Values":["x"]})",
         [](IAssetInstance* a) { EXPECT_EQ(a->FindProperty(L"reference")->Value(), nullptr); }},
    };
    for (const Case& c : cases) {
        IAssetInstance* instance = WithProperty(c.property);
        ASSERT_NE(instance, nullptr) << c.property;
        // The checks do not print which case they belong to, so the trace adds the property text
        // to their failures.
        SCOPED_TRACE(c.property);
        c.check(instance);
        instance->Release();
    }
    // Booleans: only "True" is true.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {"True", true}, {"true", false}, {"TRUE", false}, {"1", false}, {"True ", false}}) {
        // The quotes belong to the raw strings on either side, so each text arrives as a JSON
        // string. The "1" case is thus a text that is not "True", not a number dropped for its
        // type.
        IAssetInstance* instance = WithProperty(R"({"Name":"visible","Values":[")" + text + R"("]})");
        EXPECT_EQ(ValueOf<IProperty::IBooleanValue>(instance, L"visible")->Get(0), expected) << text;
        instance->Release();
    }
}

TEST_F(GlimmetUtilTest, ConnectedAssetsAreCreatedOrUpdated)
{
    // "Asset" alone, without values, creates the connected asset; a second description updates it.
    IAssetInstance* instance = WithProperty(
        R"({"Name":"generic_bump_map","Asset":{"AssetID":"Bitmap","Properties":[{"Name":"unifiedbitmap_Bitmap","Values":["bump.png"]}]}})");
    ASSERT_NE(instance, nullptr);
    IProperty* bump = instance->FindProperty(L"generic_bump_map");
    // Fatal, because the lines below dereference the first connected asset.
    ASSERT_EQ(bump->ConnectedAssetCount(), 1u);
    IAssetInstance* bitmap = bump->ConnectedAsset(0);
    EXPECT_EQ(Uris(*bitmap, L"unifiedbitmap_Bitmap"), (std::vector<std::wstring>{L"bump.png"}));
    // ConnectedAsset hands out a reference of its own, to be released separately from the instance
    // that holds the connection.
    bitmap->Release();
    IAssetInstance* other = WithProperty(
        R"({"Name":"generic_bump_map","Asset":{"AssetID":"Missing"}},{"Name":"name","Asset":{"AssetID":"Bitmap"}})");
    // An unknown AssetID leaves the property unconnected, while the Generic instance around it is
    // still created.
    EXPECT_EQ(other->FindProperty(L"generic_bump_map")->ConnectedAssetCount(), 0u);
    other->Release();
    instance->Release();

    // Nesting far beyond the limit stops applying at 64 levels.
    Dom description = Dom::Object();
    description["AssetID"] = "Bitmap";
    // Built from the inside out: each turn wraps the description so far as the "next" asset of a
    // new Bitmap. After 1000 turns there are 1001 nested descriptions, far more than may be
    // applied.
    for (int level = 0; level < 1000; ++level) {
        Dom outer = Dom::Object();
        outer["AssetID"] = "Bitmap";
        Dom property = Dom::Object();
        property["Name"] = "next";
        property["Asset"] = std::move(description);
        outer["Properties"].append(std::move(property));
        description = std::move(outer);
    }
    IAssetInstance* chain = GlimmetUtil::createAssetInstanceFromDom(description);
    ASSERT_NE(chain, nullptr);
    int depth = 0;
    IAssetInstance* at = chain;
    // The extra reference lets the loop release every asset it leaves in the same way, the first
    // included, without using up the one chain holds until the end.
    at->AddRef();
    while (IAssetInstance* next = at->FindProperty(L"next")->ConnectedAsset(0)) {
        at->Release();
        at = next;
        ++depth;
    }
    at->Release();
    // Counts connections, not assets: 64 steps down from the top mean 65 Bitmaps in the chain.
    EXPECT_EQ(depth, GlimmetUtil::kMaxAssetNesting);
    chain->Release();
}

// An empty piece is an error in a number list, although a path list accepts it. Comma and blank
// both separate, so "0.5, 0.25" has an empty piece between them and fails. Range depends on the
// target type: -2147483649 is one below the smallest 32-bit integer, and 1e99 fits a double but
// not a float. The messages are compared word for word, in the wording of the Visual C++ standard
// library.
TEST_F(GlimmetUtilTest, ValuesThatAreNoNumbersRaiseTheStandardErrorsAndReleaseTheInstance)
{
    // Taken after SetUp, so the fixture's own instances are part of the baseline and only those
    // left behind by a failed creation change the count.
    const std::int64_t live = AssetInstance::LiveCount();
    const struct {
        const char* property;
        bool invalid;  // invalid argument, else out of range
        const char* text;
    } cases[] = {
        {R"({"Name":"counts","Values":["x7"]})", true, "invalid stoi argument"},
        {R"({"Name":"counts","Values":["1,,2"]})", true, "invalid stoi argument"},
        {R"({"Name":"counts","Values":["99999999999"]})", false, "stoi argument out of range"},
        {R"({"Name":"mode","Values":["-2147483649"]})", false, "stoi argument out of range"},
        {R"({"Name":"width","Values":["wide"]})", true, "invalid stod argument"},
        {R"({"Name":"width","Values":["1e999"]})", false, "stod argument out of range"},
        {R"({"Name":"tint","Values":["0.5, 0.25"]})", true, "invalid stof argument"},
        {R"({"Name":"tint","Values":[",1"]})", true, "invalid stof argument"},
        {R"({"Name":"tint","Values":["1e99","0"]})", false, "stof argument out of range"},
        // Inside a connected asset's description: the whole creation ends, nothing stays.
        {R"({"Name":"generic_bump_map","Asset":{"AssetID":"Bitmap","Properties":[{"Name":"scale","Values":["?"]}]}})", true,
         "invalid stod argument"},
    };
    for (const auto& c : cases) {
        try {
            // A valid property comes first, so the error strikes an instance that already exists
            // and has been written to. The result is ignored because the call must not return.
            WithProperty(std::string(R"({"Name":"name","Values":["written first"]},)") + c.property);
            ADD_FAILURE() << "no error for " << c.property;
        } catch (const std::invalid_argument& error) {
            EXPECT_TRUE(c.invalid) << c.property;
            EXPECT_STREQ(error.what(), c.text);
        } catch (const std::out_of_range& error) {
            EXPECT_FALSE(c.invalid) << c.property;
            EXPECT_STREQ(error.what(), c.text);
        }
        // In the nested case this covers both the outer Generic and the Bitmap being filled when
        // the error was raised.
        EXPECT_EQ(AssetInstance::LiveCount(), live) << c.property;
    }
    // A colour stops after four numbers: what follows is never read.
    IAssetInstance* instance = WithProperty(R"({"Name":"tint","Values":["1 1 1 1 oops"]})");
    EXPECT_EQ(ValueOf<IProperty::IColorValue>(instance, L"tint")->Get(), (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    instance->Release();
}

TEST_F(GlimmetUtilTest, TheSystemLibraryComesFirstAndUnitWordsAreExact)
{
    // A second Generic, added after the fixture's own, differs by its type name. That name has to
    // decide the test, because an instance from the other library reports the system identifier as
    // well.
    auto* system = new AssetInstance(L"Generic", L"", L"system-material");
    Library("system.ymralib", assets::IAssetLibraryManager::kSystemLibraryIdentifier, {system});
    qsv::WideString generic(L"Generic");
    IAssetInstance* instance = GlimmetUtil::createAssetInstance(generic);
    ASSERT_NE(instance, nullptr);
    assets::IAssetType* type = instance->GetAssetType();
    EXPECT_EQ(type->Name(), L"system-material");
    // GetAssetType returns a counted reference, which the caller gives back.
    type->Release();
    EXPECT_EQ(instance->LibraryIdentifier(), assets::IAssetLibraryManager::kSystemLibraryIdentifier);
    instance->Release();
    const std::pair<const char*, std::int32_t> words[] = {{"DUT_METERS", 0x2001},         {"DUT_CENTIMETERS", 0x200D},
                                                          {"DUT_MILLIMETERS", 0x200E},    {"DUT_DECIMAL_FEET", 0x2017},
                                                          {"DUT_DECIMAL_INCHES", 0x2016}, {"dut_meters", 0},
                                                          {"DUT_METERS ", 0},             {"", 0}};
    // The whole word must match, including case: "dut_meters" and "DUT_METERS " with its trailing
    // blank both give 0, the same as an empty word.
    for (const auto& [word, code] : words) EXPECT_EQ(GlimmetUtil::unitTypeOf(word), code) << word;
    for (const char* name : {"ShadingModel", "Texture alpha", "gradient_MapChannel", "category", "keyword", "UVSet"})
        EXPECT_TRUE(GlimmetUtil::isExcludedName(name)) << name;
    // Excluded names are case-sensitive too, so "uvset" and "Keyword" remain writable, and an
    // empty name is not excluded.
    for (const char* name : {"uvset", "Keyword", "generic_diffuse", ""}) EXPECT_FALSE(GlimmetUtil::isExcludedName(name)) << name;
}

} // namespace
