/*
 * Checks helpers for GUIDs, text splitting, colour texts, file paths and class/feature ids by
 * feeding them literal inputs and comparing the results. The file test works on a real folder
 * under the system temp directory and removes it at the end; the others stay in memory. For
 * colours and ids, a refused parse must also leave the target object as it was. The tests share no
 * state, so their order does not matter.
 */
#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Json/DomJson.h"
#include "Quv_Platform/File.h"
#include "Quv_Platform/StringUtils.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using kiv::Dom;

namespace {

TEST(StringUtils, GuidsAreFreshAndWellFormed) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 200; ++i) {
        const std::wstring guid = kiv::StringUtils::CreateGuid();
        // A wrong length ends the test here, because guid[14] below is read without a check of its
        // own.
        ASSERT_EQ(guid.size(), 36u);
        for (std::size_t c = 0; c < guid.size(); ++c) {
            if (c == 8 || c == 13 || c == 18 || c == 23) EXPECT_EQ(guid[c], L'-');
            else EXPECT_TRUE(std::iswxdigit(static_cast<wint_t>(guid[c])) && !std::iswupper(static_cast<wint_t>(guid[c])));
        }
        // Index 14 opens the third group, where a GUID carries its version digit; 4 marks a random
        // one.
        EXPECT_EQ(guid[14], L'4');
        seen.insert(guid);
    }
    // The set drops duplicates, so one repeat would leave 199 entries.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(StringUtils, SplitKeepsWhatTheCallbackAccepts) {
    using kiv::StringUtils::Split;
    const auto all = [](const std::string&, bool&) { return true; };
    // Two separators in a row enclose an empty token, and empty text gives one empty token, not an
    // empty list.
    EXPECT_EQ(Split("a  b", " ", all), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Split("", " ", all), (std::vector<std::string>{""}));
    // Each character of the second argument separates on its own, and a null callback keeps these
    // tokens.
    EXPECT_EQ(Split("a,b;c", ",;", nullptr), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Split("a b", "", all), (std::vector<std::string>{"a b"}));
    // The flag and the return value act separately: "stop" ends the scan yet is itself kept, so
    // "y" is never reached, while the empty token before "x" is dropped.
    const auto nonEmptyUntilStop = [](const std::string& token, bool& keepGoing) {
        keepGoing = token != "stop";
        return !token.empty();
    };
    EXPECT_EQ(Split(" x stop y", " ", nonEmptyUntilStop), (std::vector<std::string>{"x", "stop"}));
}

TEST(StringUtils, ColourTexts) {
    struct Case {
        const wchar_t* text;
        bool parsed;
        kiv::Color color;
    };
    // No accepted case yields this value, so a refused text that had already written some channels
    // would show.
    const kiv::Color untouched{9, 9, 9, 9};
    // Alpha is 255 unless given; hex 80 gives 128.
    const Case cases[] = {{L"#FF00FF", true, {255, 0, 255, 255}}, {L"#00ff0080", true, {0, 255, 0, 128}},
                          {L"12, 34,56", true, {12, 34, 56, 255}},  {L"1,2,3,4", true, {1, 2, 3, 4}},
                          {L"#FF00F", false, untouched},            {L"#GG0000", false, untouched},
                          {L"256,0,0", false, untouched},           {L"1,2", false, untouched},
                          {L"1,2,3,4,5", false, untouched},         {L"", false, untouched},
                          {L"red", false, untouched},               {L"1,,3", false, untouched}};
    for (const Case& c : cases) {
        kiv::Color color = untouched;
        EXPECT_EQ(kiv::StringUtils::String2Color(c.text, color), c.parsed) << kiv::ToUtf8(c.text);
        EXPECT_EQ(color, c.color) << kiv::ToUtf8(c.text);
    }
}

TEST(File, FixFilenameAndIsFile) {
    EXPECT_EQ(kiv::FixFilename(L"a\\b\\c.json"), L"a/b/c.json");
    EXPECT_EQ(kiv::FixFilename(L""), L"");
    const auto folder = std::filesystem::temp_directory_path() / ("quv_isfile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is tested.
    std::ofstream(folder / "f.txt") << "x";
    EXPECT_TRUE(kiv::File::IsFile(kiv::Utf8ToW((folder / "f.txt").string())));
    EXPECT_FALSE(kiv::File::IsFile(kiv::Utf8ToW(folder.string())));
    EXPECT_FALSE(kiv::File::IsFile(kiv::Utf8ToW((folder / "missing").string())));
    std::filesystem::remove_all(folder);
}

TEST(ClassFeatureID, DomForm) {
    // The feature id needs more than 32 bits, so narrowing it on the way would break the equality.
    const kiv::ClassFeatureID id(12, 1234567890123LL);
    kiv::ClassFeatureID back;
    ASSERT_TRUE(back.fromDom(id.toDom()));
    EXPECT_EQ(back, id);
    for (const char* bad : {"null", "{}", R"({"ClassID": 1})", R"({"ClassID": "1", "FeatureID": 2})",
                            R"({"ClassID": 40000, "FeatureID": 2})", R"({"ClassID": 1, "FeatureID": 2.5})",
                            R"({"ClassID": 1, "FeatureID": 18446744073709551615})", "[1, 2]"}) {
        Dom value;
        // The text has to be valid JSON, so that the refusal below comes from fromDom and not from
        // the reader.
        ASSERT_TRUE(kiv::DomReaderJson::FromString(value, bad)) << bad;
        kiv::ClassFeatureID kept(3, 4);
        EXPECT_FALSE(kept.fromDom(value)) << bad;
        EXPECT_EQ(kept, kiv::ClassFeatureID(3, 4)) << bad;
    }
}

} // namespace
