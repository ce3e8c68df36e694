// Option presets: what a save writes for each kind of option, what a load applies, hostile
// files, and the same bytes whatever the numeric locale.
#include "KrzIOSettingsFixture.h"
#include "KrzTestLocale.h"

#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace krzsdk;
namespace fs = std::filesystem;

using Attributes = std::map<std::string, std::string>;

// Reads in binary mode so that byte comparisons see exactly what was saved. A file that cannot be
// opened reads as an empty string, the same as an empty file, so the tests assert that a save
// succeeded before they compare its text.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content of the file. The string is written by its length and not up to a
// terminator, which lets a test put a NUL byte into the middle of a file.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Gives each test its own scratch folder and an empty group "TestGrp" below "Import", on top of
// the settings object from the base fixture. Options made with Add are therefore reached as
// "Import|TestGrp|<name>", and their elements sit under TestGrp in a saved file.
class KrzIOSettingsPresetsTest : public krztest::KrzIOSettingsFixture {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        mFolder = fs::temp_directory_path() /
                  ("krz-presets-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run could have the same name.
        // Stale files would upset the tests that look at what is in the folder.
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
        KrzIOSettingsFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the next lines would go on to use settings that may not have been created.
        if (HasFatalFailure()) return;
        mGroup = mSettings->AddPropertyGroup(mSettings->GetProperty("Import"), "TestGrp",
                                             KrzGetBuiltInDataType(KrzBuiltInDataType::KString), "Test group");
        ASSERT_TRUE(mGroup.IsValid());
    }
    // Lets the base fixture finish before the files go. The overload taking an error code does not
    // throw, so a folder that cannot be removed does not fail the test.
    void TearDown() override
    {
        KrzIOSettingsFixture::TearDown();
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
    }

    // Uses the name as the label too, which is why most expected "lbENU" values equal the element
    // name. The value pointer is untyped, so the caller must match it to the type: std::int32_t
    // for Integer and Enum, double for Number, bool for Bool, KrzString for KString.
    KrzProperty Add(const char* name, KrzBuiltInDataType type, const void* value)
    {
        return mSettings->AddProperty(mGroup, name, KrzGetBuiltInDataType(type), name, value);
    }

    // Saves "Import" and answers the attributes of the element at `path` below it.
    Attributes SavedAttributes(const std::vector<std::string>& path)
    {
        const fs::path file = mFolder / "saved.xml";
        EXPECT_TRUE(mSettings->WriteXMLFileFromProperty(file.c_str(), "Import"));
        return AttributesIn(file, path);
    }

    // Walks from the root element along the names in `path` and returns the attributes found
    // there; an empty path means the root itself. Failures come back as the keys "<error>" and
    // "<missing>", which cannot clash with real attributes because "<" is not allowed in an XML
    // name.
    static Attributes AttributesIn(const fs::path& file, const std::vector<std::string>& path)
    {
        Attributes attributes;
        // The network stays off while parsing, whatever the document refers to.
        xmlDocPtr document = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
        if (!document) return {{"<error>", "unreadable"}};
        xmlNodePtr element = xmlDocGetRootElement(document);
        // Each step takes the first child element with the wanted name and skips text and other
        // node types. Once a step finds nothing, `element` stays null through the remaining steps
        // and the result is marked "<missing>".
        for (const std::string& name : path) {
            xmlNodePtr child = element ? element->children : nullptr;
            while (child && (child->type != XML_ELEMENT_NODE ||
                             name != reinterpret_cast<const char*>(child->name)))
                child = child->next;
            element = child;
        }
        if (!element) attributes["<missing>"] = "";
        for (xmlAttrPtr attribute = element ? element->properties : nullptr; attribute; attribute = attribute->next) {
            // The last argument asks for entities to be replaced, so the expected tables hold
            // plain text such as a <b> instead of its escaped form. An attribute without content
            // can give a null pointer, which is stored as an empty string.
            xmlChar* value = xmlNodeListGetString(document, attribute->children, 1);
            attributes[reinterpret_cast<const char*>(attribute->name)] = value ? reinterpret_cast<char*>(value) : "";
            xmlFree(value);
        }
        // The nodes belong to the document and go with it; the map already holds its own copies of
        // names and values.
        xmlFreeDoc(document);
        return attributes;
    }

    fs::path mFolder;
    KrzProperty mGroup;
};

// Builds one option of each kind with the attributes that kind can have, saves "Import" once and
// compares complete attribute maps. An attribute too many fails just as a missing one does, but
// the order of attributes is not checked.
TEST_F(KrzIOSettingsPresetsTest, EachKindOfOptionIsWrittenWithItsAttributes)
{
    const std::int32_t five = 5;
    KrzProperty integer = Add("Int", KrzBuiltInDataType::Integer, &five);
    // The limit is a double, but an Integer option writes its limits as whole numbers: 0.5 is
    // expected as min="0" and 10 as max="10".
    integer.SetLowerLimit(0.5);
    integer.SetUpperLimit(10);
    const double tenth = 0.1;
    Add("Num", KrzBuiltInDataType::Number, &tenth);
    // One third needs 16 digits to read back as the same double, while 0.1 must stay "0.1" and not
    // become 0.10000000000000001. Together the two values pin the shortest text that loses
    // nothing.
    const double third = 1.0 / 3.0;
    KrzProperty limited = Add("Third", KrzBuiltInDataType::Number, &third);
    limited.SetLowerLimit(-0.25);
    const bool on = true;
    KrzProperty boolGroup = Add("BoolGroup", KrzBuiltInDataType::Bool, &on);
    // The first flag turns UIBG from "0" to "1", and with it the UIX attribute is written. NoLabel
    // below is the plain Bool for comparison: UIBG="0" and no UIX.
    boolGroup.ModifyFlag(KrzIOSettings::FlagUIBoolGroup | KrzIOSettings::FlagUIExpanded, true);
    const std::int32_t one = 1;
    KrzProperty choice = Add("Choice", KrzBuiltInDataType::Enum, nullptr);
    for (const char* item : {"A", "B", "C"}) choice.AddEnumValue(item);
    choice.Set(&one, KrzTypeCode::Integer);
    // Index -1 means that no item is selected. The save then leaves out both "v" and
    // "enumSelected" but still lists the items.
    const std::int32_t none = -1;
    KrzProperty unselected = Add("Unselected", KrzBuiltInDataType::Enum, nullptr);
    for (const char* item : {"A", "B"}) unselected.AddEnumValue(item);
    unselected.Set(&none, KrzTypeCode::Integer);
    const KrzString text("a <b> & \"c\"");
    Add("Text", KrzBuiltInDataType::KString, &text);
    Add("When", KrzBuiltInDataType::Time, nullptr);
    // With an empty label, "lbENU" is expected to fall back to the property name, here "NoLabel".
    mSettings->AddProperty(mGroup, "NoLabel", KrzGetBuiltInDataType(KrzBuiltInDataType::Bool), "", &on);

    struct Case {
        std::vector<std::string> path;
        Attributes expected;
    };
    // The file is saved from "Import", so Import is its root element and the paths start one level
    // below it.
    const Case kCases[] = {
        {{"TestGrp", "Int"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "Int"}, {"dt", "Integer"}, {"v", "5"}, {"min", "0"},
          {"max", "10"}}},
        {{"TestGrp", "Num"}, {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "Num"}, {"dt", "Number"}, {"v", "0.1"}}},
        {{"TestGrp", "Third"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "Third"}, {"dt", "Number"},
          {"v", "0.3333333333333333"}, {"min", "-0.25"}}},
        {{"TestGrp", "BoolGroup"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"UIBG", "1"}, {"UIX", "1"}, {"lbENU", "BoolGroup"},
          {"dt", "Bool"}, {"v", "1"}}},
        {{"TestGrp", "Choice"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "Choice"}, {"dt", "Enum"}, {"enumSelected", "B"},
          {"v", "1"}, {"enumItem_0", "A"}, {"enumItem_1", "B"}, {"enumItem_2", "C"}}},
        {{"TestGrp", "Unselected"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "Unselected"}, {"dt", "Enum"}, {"enumItem_0", "A"},
          {"enumItem_1", "B"}}},
        {{"TestGrp", "Text"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "Text"}, {"dt", "KString"}, {"v", "a <b> & \"c\""}}},
        {{"TestGrp", "NoLabel"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"UIBG", "0"}, {"lbENU", "NoLabel"}, {"dt", "Bool"}, {"v", "1"}}},
        // A group: expanded and panel bits, no type and no value.
        {{"TestGrp"}, {{"UIH", "0"}, {"UID", "0"}, {"UIG", "1"}, {"UIX", "0"}, {"UIP", "0"}, {"lbENU", "Test group"}}},
        {{"PresetsGrp"}, {{"UIH", "0"}, {"UID", "0"}, {"UIG", "1"}, {"UIX", "0"}, {"UIP", "1"}, {"lbENU", "Presets"}}},
        // Types without a value form: only the common attributes.
        {{"PresetsGrp", "Presets"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "Current Preset"}, {"dt", "Presets"}}},
        {{"KRZExtentionsSDK", "KRZExtentionsSDKWarning"},
         {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "KRZ Extensions SDK Warning"}, {"dt", "Warning"},
          {"v", "Add your custom properties here."}}},
        {{"TestGrp", "When"}, {{"UIH", "0"}, {"UID", "0"}, {"UIG", "0"}, {"lbENU", "When"}, {"dt", "Time"}, {"v", "0"}}},
    };
    const fs::path file = mFolder / "kinds.xml";
    ASSERT_TRUE(mSettings->WriteXMLFileFromProperty(file.c_str(), "Import"));
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.path.back());
        EXPECT_EQ(AttributesIn(file, entry.path), entry.expected);
    }
    // A path that names no property makes the save fail.
    EXPECT_FALSE(mSettings->WriteXMLFileFromProperty(file.c_str(), "Import|NoSuchGroup"));
}

// Saves the whole tree, so here the paths start with "Import" or "Export" below the root. The
// table checks only whether an element is there, not what it holds.
TEST_F(KrzIOSettingsPresetsTest, OptionsNotSavedAreLeftOutWithEverythingBelow)
{
    const fs::path file = mFolder / "whole.xml";
    ASSERT_TRUE(mSettings->WriteXMLFile(file.c_str()));
    struct Case {
        std::vector<std::string> path;
        bool present;
    };
    const Case kCases[] = {
        {{"Import", "IncludeGrp", "MergeModeDescription"}, false},
        {{"Import", "AdvOptGrp", "UI", "ShowUIMode"}, false},
        {{"Import", "AdvOptGrp", "Cache"}, false},
        {{"Import", "AdvOptGrp", "Cache", "CacheSize"}, false},
        // Below a group that is not saved, even saved options stay out.
        {{"Import", "AdvOptGrp", "FileFormat"}, false},
        {{"Export", "AdvOptGrp", "Krz", "EMBEDDED"}, false},
        {{"Export", "AdvOptGrp", "Krz", "ExportFileVersion"}, true},
        {{"Import", "IncludeGrp", "MergeMode"}, true},
        {{"Export", "IncludeGrp", "Animation", "BakeComplexAnimation", "BakeFrameEnd"}, true},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.path.back());
        EXPECT_EQ(AttributesIn(file, entry.path).count("<missing>") == 0, entry.present);
    }
    // The root element is the settings object itself.
    const Attributes root = AttributesIn(file, {});
    EXPECT_EQ(root.at("UIH"), "1");
    EXPECT_EQ(root.at("UIG"), "1");
    // The XML declaration starts at position 0, so the search for the next "<" begins at 1. That
    // it finds "<IOSRoot" shows that nothing, such as a document type or a comment, stands between
    // the declaration and the root.
    EXPECT_EQ(ReadText(file).find("<IOSRoot"), ReadText(file).find('<', 1));
}

// Changes options of several kinds, saves, loads the file into a second settings object and checks
// the values there. Then it saves that object too and expects identical bytes, which also catches
// differences that the single checks do not look at.
TEST_F(KrzIOSettingsPresetsTest, AWholeTreeReloadsIntoAFreshOne)
{
    // Only the built tree, so that a fresh object saves the same bytes.
    mSettings->DetachLabelList(mGroup);
    // The label list is detached first, while mGroup still refers to a living property.
    mGroup.Destroy();
    ASSERT_TRUE(mSettings->SetIntProp("Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEnd", 321));
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so it survives the trip through text only if
    // all 17 significant digits are written. The check below compares for exact equality.
    ASSERT_TRUE(mSettings->SetDoubleProp(
        "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec", 0.1 + 0.2));
    ASSERT_TRUE(mSettings->SetBoolProp("Import|IncludeGrp|CameraGrp|Camera", false));
    ASSERT_TRUE(mSettings->SetEnumProp("Export|AdvOptGrp|Krz|ExportFileVersion", 6));
    ASSERT_TRUE(mSettings->SetEnumProp("Import|IncludeGrp|MergeMode", 2));
    // The ampersand has to be escaped in the file and turned back on loading.
    ASSERT_TRUE(mSettings->SetStringProp("Import|PlugInGrp|PresetSelected", "mine & yours"));
    ASSERT_TRUE(mSettings->SetFlag("Import|IncludeGrp|LightGrp", KrzIOSettings::FlagUIHidden, true));
    ASSERT_TRUE(mSettings->SetDoubleProp("Import|AdvOptGrp|UnitsGrp|UnitsScale", 7.0));  // not saved
    const fs::path file = mFolder / "whole.xml";
    ASSERT_TRUE(mSettings->WriteXMLFile(file.c_str()));

    KrzIOSettings* fresh = KrzIOSettings::Create(mManager, "IOSRoot");
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->ReadXMLFile(file.c_str()));
    EXPECT_EQ(fresh->GetIntProp("Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEnd", 0), 321);
    EXPECT_EQ(fresh->GetDoubleProp(
                  "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec", 0.0),
              0.1 + 0.2);
    EXPECT_FALSE(fresh->GetBoolProp("Import|IncludeGrp|CameraGrp|Camera", true));
    EXPECT_EQ(fresh->GetEnumProp("Export|AdvOptGrp|Krz|ExportFileVersion", 0), 6);
    EXPECT_STREQ(fresh->GetEnumString("Export|AdvOptGrp|Krz|ExportFileVersion", "").Text(), "KRZ200900");
    EXPECT_EQ(fresh->GetEnumProp("Import|IncludeGrp|MergeMode", 0), 2);
    EXPECT_STREQ(fresh->GetStringProp("Import|PlugInGrp|PresetSelected", "").Text(), "mine & yours");
    EXPECT_TRUE(fresh->GetProperty("Import|IncludeGrp|LightGrp").GetFlag(KrzIOSettings::FlagUIHidden));
    // The 7.0 set above never reaches the file, so the fresh object must still have its own
    // default of 1.0.
    EXPECT_EQ(fresh->GetDoubleProp("Import|AdvOptGrp|UnitsGrp|UnitsScale", 0.0), 1.0);
    // The file lists the same items that the fresh object already has. A load that appended them
    // without matching would give more than 8.
    EXPECT_EQ(fresh->GetProperty("Export|AdvOptGrp|Krz|ExportFileVersion").GetEnumCount(), 8);

    // Saving the reloaded tree gives the same bytes.
    const fs::path again = mFolder / "again.xml";
    ASSERT_TRUE(fresh->WriteXMLFile(again.c_str()));
    EXPECT_EQ(ReadText(again), ReadText(file));
}

// Loads small handwritten files into the live tree. The first part goes through the ways an enum
// element can change its selection and its items; the rest covers flags, labels, files whose root
// is a subtree, and files that cannot be opened.
TEST_F(KrzIOSettingsPresetsTest, LoadingAppliesOnlyWhatTheFileSays)
{
    const std::int32_t zero = 0;
    KrzProperty choice = Add("Choice", KrzBuiltInDataType::Enum, nullptr);
    choice.AddEnumValue("A");
    choice.AddEnumValue("B");
    choice.Set(&zero, KrzTypeCode::Integer);
    // Hides the group so that UIH="0" in the loaded files has something to clear; the flag is
    // checked after the loop.
    ASSERT_TRUE(mSettings->SetFlag("Import", KrzIOSettings::FlagUIHidden, true));

    // `choice` is the index expected after the load, with -1 meaning that the index from before
    // the load is kept. `itemCount` is the number of items expected, starting from the two items A
    // and B.
    struct Case {
        const char* name;
        const char* element;  // inside <IOSRoot><Import><TestGrp>…
        int choice;
        int itemCount;
    };
    // Items are matched by text without regard to case, so "a" finds A and adds nothing, while "C"
    // is new and brings the count to 3. "enumSelected" wins over "v": v="0" with enumSelected="B"
    // gives index 1. Without "v" the element is passed over as a whole, and even its new item C is
    // not added.
    const Case kCases[] = {
        {"existing item in another case adds nothing", R"(<Choice dt="Enum" v="0" enumItem_0="a"/>)", 0, 2},
        {"new items are added, the index follows v", R"(<Choice dt="Enum" v="2" enumItem_0="A" enumItem_1="B" enumItem_2="C"/>)", 2, 3},
        {"enumSelected names the item", R"(<Choice dt="Enum" v="0" enumSelected="B" enumItem_0="A"/>)", 1, 2},
        {"no v: nothing changes", R"(<Choice dt="Enum" enumItem_0="A" enumItem_1="B" enumItem_2="C"/>)", -1, 2},
        {"v outside the items is skipped", R"(<Choice dt="Enum" v="7" enumItem_0="A"/>)", 0, 2},
        {"Alias is read as Enum", R"(<Choice dt="Alias" v="1"/>)", 1, 2},
        {"unknown element below", R"(<NoSuch dt="Enum" v="1"/>)", -1, 2},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.name);
        // Every row starts with B selected, and items beyond the first two are removed at the end
        // of the loop, so no row depends on the one before.
        const std::int32_t before = 1;
        choice.Set(&before, KrzTypeCode::Integer);
        const fs::path file = mFolder / "load.xml";
        WriteText(file, std::string("<IOSRoot><Import UIH=\"0\"><TestGrp>") + entry.element + "</TestGrp></Import></IOSRoot>");
        ASSERT_TRUE(mSettings->ReadXMLFile(file.c_str()));
        EXPECT_EQ(choice.GetInt(), entry.choice < 0 ? before : entry.choice);
        EXPECT_EQ(choice.GetEnumCount(), entry.itemCount);
        while (choice.GetEnumCount() > 2) choice.RemoveEnumValue(choice.GetEnumCount() - 1);
    }
    // "UIH" "0" cleared the hidden flag of the group.
    EXPECT_FALSE(mSettings->GetProperty("Import").GetFlag(KrzIOSettings::FlagUIHidden));

    // Labels go to the English entry of the label list, not to the property's label.
    const fs::path file = mFolder / "label.xml";
    WriteText(file, R"(<IOSRoot lbENU="Root"><Import><TestGrp lbENU="Renamed"/></Import></IOSRoot>)");
    ASSERT_TRUE(mSettings->ReadXMLFile(file.c_str()));
    EXPECT_STREQ(KrzIOSettings::GetLabelList(mGroup)->GetTextAt(0), "Renamed");
    EXPECT_STREQ(mGroup.GetLabel(false).Text(), "Test group");

    // A saved subtree whose top property is a path from the root applies to it.
    WriteText(file, R"(<Import><TestGrp UIP="1"/></Import>)");
    ASSERT_TRUE(mSettings->ReadXMLFile(file.c_str()));
    // Here the root element is Import and not IOSRoot, the same shape that
    // WriteXMLFileFromProperty produces for "Import".
    EXPECT_TRUE(mGroup.GetFlag(KrzIOSettings::FlagUIPanel));

    EXPECT_FALSE(mSettings->ReadXMLFile((mFolder / "missing.xml").c_str()));
    EXPECT_FALSE(mSettings->ReadXMLFile(nullptr));
}

// Loads broken or misleading files one after another into the same object and compares a one-line
// summary of five options after each. A file that cannot be parsed must return false and change
// nothing; a file that parses returns true, and values in it that do not read are skipped one by
// one.
TEST_F(KrzIOSettingsPresetsTest, HostileFilesChangeNothingOrOnlyWhatReadsCleanly)
{
    const std::int32_t five = 5;
    Add("Int", KrzBuiltInDataType::Integer, &five);
    const double half = 0.5;
    Add("Num", KrzBuiltInDataType::Number, &half);
    const KrzString text("keep");
    Add("Text", KrzBuiltInDataType::KString, &text);
    Add("When", KrzBuiltInDataType::Time, nullptr);
    const std::int32_t zero = 0;
    KrzProperty choice = Add("Choice", KrzBuiltInDataType::Enum, &zero);
    choice.AddEnumValue("A");
    choice.AddEnumValue("B");

    // Joins the current values with slashes: Int, Num, Text, When, Choice and the number of items
    // in Choice. std::to_string prints doubles with six decimals, hence "0.500000". The fallbacks
    // of -1 differ from the starting values, so a lookup that fails shows up.
    auto state = [&]() {
        return std::to_string(mSettings->GetIntProp("Import|TestGrp|Int", -1)) + "/" +
               std::to_string(mSettings->GetDoubleProp("Import|TestGrp|Num", -1)) + "/" +
               mSettings->GetStringProp("Import|TestGrp|Text", "").Text() + "/" +
               std::to_string(mSettings->GetTimeProp("Import|TestGrp|When", KrzTimeValue(-1)).Get()) + "/" +
               std::to_string(mSettings->GetEnumProp("Import|TestGrp|Choice", -1)) + "/" +
               std::to_string(choice.GetEnumCount());
    };
    const std::string initial = state();
    ASSERT_EQ(initial, "5/0.500000/keep/0/0/2");
    // The expected time is taken from the parser itself, so the test does not depend on the unit
    // of the stored value. It must not be 0, because When starts at 0 and a load that did nothing
    // would otherwise look right.
    KrzTimeValue thirty(0);
    ASSERT_TRUE(thirty.ParseTimeText("30"));
    ASSERT_NE(thirty.Get(), 0);
    const std::string wrap = "<IOSRoot><Import><TestGrp>";
    const std::string unwrap = "</TestGrp></Import></IOSRoot>";

    // `after` is the state once this row and all rows before it have been loaded, as nothing is
    // reset in between. Moving or inserting a row can change what the later ones must expect.
    struct Case {
        const char* name;
        std::string file;
        bool result;
        std::string after;
    };
    // The value "[&x;]" loads as "[]", so Text is no longer "keep" from that row on, and the rows
    // after it expect the same string.
    const std::string entityKept = "5/0.500000/[]/0/0/2";  // the reference adds no text
    // Numbers must read as a whole: "12abc" does not give 12, and "1,5" does not give 1.
    // 4294967296 is 2 to the power of 32 and would become 0 if cut to 32 bits, yet Int must stay
    // 5. The last row shows what is accepted: " +2.25" with its leading space and sign, and a
    // Warning type applied to a text option.
    const std::vector<Case> kCases = {
        {"empty file", "", false, initial},
        {"not XML", "not xml at all", false, initial},
        {"unclosed", wrap + R"(<Int dt="Integer" v="9"/>)", false, initial},
        {"root naming no property", R"(<Nowhere><Int dt="Integer" v="9"/></Nowhere>)", false, initial},
        {"NUL byte", wrap + R"(<Int dt="Integer" v="9"/>)" + std::string(1, '\0') + unwrap, false, initial},
        {"external entity is not fetched",
         "<!DOCTYPE IOSRoot [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>" + wrap +
             R"(<Text dt="KString" v="&x;"/>)" + unwrap,
         false, initial},
        {"internal entity is not expanded",
         "<!DOCTYPE IOSRoot [<!ENTITY x \"expanded\">]>" + wrap + R"(<Text dt="KString" v="[&x;]"/>)" + unwrap, true,
         entityKept},
        {"numbers that are no numbers",
         wrap + R"(<Int dt="Integer" v="12abc" min="x"/><Num dt="Number" v="1,5"/><When dt="Time" v="bogus"/>)" +
             unwrap,
         true, entityKept},
        {"overflow and NaN",
         wrap + R"(<Int dt="Integer" v="4294967296" max="99999999999"/><Num dt="Number" v="nan" min="1e999"/>)" +
             unwrap,
         true, entityKept},
        {"enum index outside the items", wrap + R"(<Choice dt="Enum" v="-3"/>)" + unwrap, true, entityKept},
        {"the rest still applies",
         wrap + R"(<Int dt="Integer" v="oops"/><Num dt="Number" v=" +2.25"/><Text dt="Warning" v="new"/>)" +
             R"(<Choice dt="Enum" v="1"/><When dt="Time" v="30"/>)" + unwrap,
         true, "5/2.250000/new/" + std::to_string(thirty.Get()) + "/1/2"},
    };
    const fs::path file = mFolder / "hostile.xml";
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.name);
        WriteText(file, entry.file);
        EXPECT_EQ(mSettings->ReadXMLFile(file.c_str()), entry.result);
        EXPECT_EQ(state(), entry.after);
    }
    // A file with very many items stays cheap: items past the limit are ignored.
    std::string many = wrap + "<Choice dt=\"Enum\" v=\"0\"";
    // The "v" attribute written before the items matters, since an enum element without it adds no
    // items. None of the names i0 to i19999 equals A or B, so every one of them counts as new.
    for (int index = 0; index < 20000; ++index)
        many += " enumItem_" + std::to_string(index) + "=\"i" + std::to_string(index) + "\"";
    WriteText(file, many + "/>" + unwrap);
    EXPECT_TRUE(mSettings->ReadXMLFile(file.c_str()));
    // The two items from the start plus 4096 from the file; the other 15904 are dropped, and the
    // load still returns true.
    EXPECT_EQ(choice.GetEnumCount(), 2 + 4096);
}

// Saves over an existing file, then makes several saves fail and checks that the good file is
// unchanged.
TEST_F(KrzIOSettingsPresetsTest, SavesReplaceWholeFilesOnly)
{
    const fs::path file = mFolder / "preset.xml";
    WriteText(file, "previous");
    ASSERT_TRUE(mSettings->WriteXMLFileFromProperty(file.c_str(), "Import|IncludeGrp"));
    const std::string saved = ReadText(file);
    EXPECT_NE(saved.find("<IncludeGrp"), std::string::npos);
    // A failed save leaves the file as it was and no temporary file behind.
    EXPECT_FALSE(mSettings->WriteXMLFileFromProperty(file.c_str(), "Import|Missing"));
    // The parent folders do not exist, and the save must fail without help from the caller; an
    // empty path fails as well.
    EXPECT_FALSE(mSettings->WriteXMLFile((mFolder / "no" / "such" / "folder.xml").c_str()));
    EXPECT_FALSE(mSettings->WriteXMLFile(""));
    EXPECT_EQ(ReadText(file), saved);
    int entries = 0;
    // Only preset.xml may be left. A temporary file from a failed save in this folder would make
    // the count 2.
    for (const auto& entry : fs::directory_iterator(mFolder)) entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

// Saves the same tree under the current locale and under one with a decimal comma, then reads the
// first file back while the comma is active. This covers both directions, writing and parsing.
TEST_F(KrzIOSettingsPresetsTest, TheSameBytesUnderADecimalCommaLocale)
{
    const double value = 1234.5678;
    KrzProperty number = Add("Num", KrzBuiltInDataType::Number, &value);
    number.SetLowerLimit(-0.5);
    const fs::path plain = mFolder / "plain.xml";
    ASSERT_TRUE(mSettings->WriteXMLFile(plain.c_str()));

    // Called with a null pointer, setlocale only reports the current setting. The text is copied
    // because later calls to setlocale may overwrite the returned string.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    const fs::path comma = mFolder / "comma.xml";
    // Results are kept in variables until the locale is back. An ASSERT at this point would return
    // from the test at once and leave the decimal comma set for the tests that follow.
    const bool written = mSettings->WriteXMLFile(comma.c_str());
    const double other = 0.25;
    // Moves the option away from 1234.5678, so that the check at the end can pass only if the load
    // really restored it.
    number.Set(&other, KrzTypeCode::Number);
    const bool read = mSettings->ReadXMLFile(plain.c_str());
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(ReadText(comma), ReadText(plain));
    EXPECT_EQ(number.GetDouble(), 1234.5678);
    EXPECT_EQ(number.GetLowerLimit(), -0.5);
}

// A store whose documents folder is a given text (empty: unreadable).
class DocumentsStore : public krzregistry::RegistryStore {
public:
    explicit DocumentsStore(std::string folder) : mFolder(std::move(folder)) {}
    bool KeyExists(krzregistry::Hive, const char*) const noexcept override { return false; }
    // Answers a single question, the "Personal" value under the current user's Shell Folders key,
    // and returns -1 for anything else or when the folder is empty. On success it returns the
    // number of characters copied, not counting the terminator.
    long ReadText(krzregistry::Hive hive, const char* key, const char* value, char* buffer,
                  std::size_t capacity) const noexcept override
    {
        if (capacity > 0) buffer[0] = '\0';
        if (mFolder.empty() || hive != krzregistry::Hive::CurrentUser || std::string(value) != "Personal" ||
            std::string(key) != "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")
            return -1;
        // One byte is kept for the terminator, so a longer folder is cut: 20 characters into a
        // buffer of 8 copies 7 and returns 7.
        const std::size_t length = std::min(mFolder.size(), capacity - 1);
        mFolder.copy(buffer, length);
        buffer[length] = '\0';
        return static_cast<long>(length);
    }

private:
    std::string mFolder;
};

// Puts a fake store in place of the registry so that the documents folder becomes the scratch
// folder. "/sub" and "mine.xml" must then end up as sub/mine.xml inside it.
TEST_F(KrzIOSettingsPresetsTest, PresetFolderCallsJoinTheDocumentsFolder)
{
    fs::create_directories(mFolder / "sub");
    const DocumentsStore documents(mFolder.string());
    // The store is a local object handed over by address. The last line of the test therefore sets
    // the registry store back to null before the two local stores are destroyed.
    krzregistry::SetRegistryStore(&documents);
    EXPECT_STREQ(KrzIOSettings::GetPersonalFolder().Text(), mFolder.c_str());
    ASSERT_TRUE(mSettings->SetIntProp("Export|PlugInGrp|PlugInUIWidth", 640));
    EXPECT_TRUE(mSettings->WriteToPresetFolder("/sub", "mine.xml", "Export"));
    EXPECT_TRUE(fs::exists(mFolder / "sub" / "mine.xml"));
    // Overwrites the saved 640, so that finding 640 again proves the value came from the file.
    ASSERT_TRUE(mSettings->SetIntProp("Export|PlugInGrp|PlugInUIWidth", 1));
    EXPECT_TRUE(mSettings->ReadFromPresetFolder("/sub", "mine.xml"));
    EXPECT_EQ(mSettings->GetIntProp("Export|PlugInGrp|PlugInUIWidth", 0), 640);
    EXPECT_FALSE(mSettings->WriteToPresetFolder("/sub", "other.xml", "Export|Missing"));

    // Without a documents folder the calls fail instead of writing beside the process.
    const DocumentsStore unreadable("");
    krzregistry::SetRegistryStore(&unreadable);
    EXPECT_STREQ(KrzIOSettings::GetPersonalFolder().Text(), "");
    EXPECT_FALSE(mSettings->WriteToPresetFolder("/sub", "mine.xml", "Export"));
    EXPECT_FALSE(mSettings->ReadFromPresetFolder("/sub", "mine.xml"));
    krzregistry::SetRegistryStore(nullptr);
}

// Exercises the static helpers on a small document in memory, with no settings tree involved.
// Names are compared by case, and a lookup that fails returns false.
TEST_F(KrzIOSettingsPresetsTest, ElementHelpersMatchNamesExactly)
{
    const std::string source = "<a Name=\"1\" other=\"x &amp; y\">text</a>";
    xmlDocPtr document = xmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, nullptr, 0);
    ASSERT_NE(document, nullptr);
    xmlNodePtr element = xmlDocGetRootElement(document);
    KrzString value("untouched");
    EXPECT_FALSE(KrzIOSettings::GetXMLAttribute(element, "name", value));
    // After a failed lookup the output argument keeps its old content, so a caller can fill in a
    // default beforehand.
    EXPECT_STREQ(value.Text(), "untouched");
    EXPECT_TRUE(KrzIOSettings::GetXMLAttribute(element, "other", value));
    EXPECT_STREQ(value.Text(), "x & y");
    EXPECT_NE(KrzIOSettings::FindXMLAttribute(element, "Name"), nullptr);
    EXPECT_EQ(KrzIOSettings::FindXMLAttribute(element, "Na me"), nullptr);
    // A space is not allowed in an XML name, so adding this attribute is refused. A null value, on
    // the other hand, is accepted on the next line.
    EXPECT_FALSE(KrzIOSettings::AddXMLAttribute(element, "bad name", "v"));
    EXPECT_TRUE(KrzIOSettings::AddXMLAttribute(element, "added", nullptr));
    EXPECT_TRUE(KrzIOSettings::SetXMLAttribute(element, "Name", "2"));
    EXPECT_TRUE(KrzIOSettings::GetXMLAttribute(element, "Name", value));
    EXPECT_STREQ(value.Text(), "2");
    // The text belongs to the child node, not to the element. Asking the element itself fails, and
    // the caller has to step down to its first child.
    EXPECT_FALSE(KrzIOSettings::GetXMLNodeText(element, value));
    EXPECT_TRUE(KrzIOSettings::GetXMLNodeText(element->children, value));
    EXPECT_STREQ(value.Text(), "text");
    EXPECT_FALSE(KrzIOSettings::GetXMLAttribute(nullptr, "Name", value));
    xmlFreeDoc(document);
}

} // namespace
