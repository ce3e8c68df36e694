/*
 * Checks JSON reading and writing of Dom values through strings and files, and the UTF-8
 * conversion behind paths and texts. File tests work in a scratch folder of their own: they write
 * through the writer or as raw bytes, then compare the exact bytes or read the value back. Refused
 * input is expected to leave the Dom, an existing file and the folder as they were. The number
 * checks run a second time under a locale with a decimal comma, which has to be restored
 * afterwards because it applies to the whole process.
 */
#include "Quv_Json/DomJson.h"
#include "Quv_Platform/StringUtils.h"

#include "KrzTestCi.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using kiv::Dom;
using kiv::DomReaderJson;
using kiv::DomWriterJson;

namespace {

// The test name and process id keep tests that run at the same time apart. Removing the folder
// first clears what an earlier process with the same id may have left, so that counting its
// entries is reliable.
std::filesystem::path scratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = std::filesystem::temp_directory_path() /
                  ("quv_json_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::wstring wide(const std::filesystem::path& path) { return kiv::Utf8ToW(path.string()); }

// Binary mode keeps \r\n as it is on disk, which the byte comparisons depend on.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// test reads it.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DomJson, BadInputIsRefusedAndLeavesTheDom) {
    const std::string deep(100000, '[');
    struct Row {
        const char* name;
        std::string text;
        const char* place;  // part of the message that names where
    };
    const Row rows[] = {
        {"truncated", R"({"a": [1, 2)", "line 1"},
        {"trailing comma", "{\"a\": 1,\n}", "line 2"},
        {"NaN", R"({"a": NaN})", "line 1, column"},
        {"invalid UTF-8", "[\"a\xC3\x28\"]", "line 1, column"},
        {"lone surrogate", R"(["\ud800"])", "line 1, column"},
        {"deep nesting", deep, "line 1, column 513"},
        {"empty", "", "line 1, column"},
        {"trailing text", "{} x", "line 1, column"},
        {"overflowing number", "[1e999]", "line 1, column"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dom dom;
        // Filled beforehand, so that a parser which clears or half fills its target on failure is
        // caught by the comparison.
        dom["kept"] = 1;
        const Dom before = dom;
        std::string error;
        EXPECT_FALSE(DomReaderJson::FromString(dom, row.text, &error));
        EXPECT_EQ(dom, before);
        EXPECT_NE(error.find(row.place), std::string::npos) << error;
    }
    Dom nested;
    // Nesting of exactly kMaxDepth is still accepted, which pins the limit from the other side.
    const std::string ok = std::string(DomReaderJson::kMaxDepth, '[') + std::string(DomReaderJson::kMaxDepth, ']');
    EXPECT_TRUE(DomReaderJson::FromString(nested, ok));
}

TEST(DomJson, FilesThatCannotBeRead) {
    const auto folder = scratchFolder();
    Dom dom = 3;
    std::string error;
    EXPECT_FALSE(DomReaderJson::FromFilename(dom, wide(folder), &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(DomReaderJson::FromFilename(dom, wide(folder / "missing.json"), &error));
    EXPECT_NE(error.find("missing.json"), std::string::npos) << error;
    // The error text is optional, so a failure has to cope with a null pointer.
    EXPECT_FALSE(DomReaderJson::FromFilename(dom, L"", nullptr));
    writeBytes(folder / "empty.json", "");
    EXPECT_FALSE(DomReaderJson::FromFilename(dom, wide(folder / "empty.json"), &error));
    EXPECT_EQ(dom, Dom(3));

    // Writing where no file can be made, and texts that are not UTF-8.
    EXPECT_FALSE(DomWriterJson::ToFilename(wide(folder / "no" / "such.json"), dom, {"\t", "\r\n"}, &error));
    Dom bad = Dom::Array();
    // The byte 0xFF cannot occur in UTF-8. Writing such a text to a file is refused, while ToJson
    // puts U+FFFD in its place.
    bad.append(std::string("a\xFF"));
    writeBytes(folder / "old.json", "[1]");
    EXPECT_FALSE(DomWriterJson::ToFilename(wide(folder / "old.json"), bad, {"\t", "\r\n"}, &error));
    EXPECT_EQ(readBytes(folder / "old.json"), "[1]");
    // The two entries are empty.json and old.json; a temporary file left by the refused write
    // would be a third.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);  // no temporary left
    EXPECT_EQ(bad.ToJson(), "[\"a\xEF\xBF\xBD\"]");
    std::filesystem::remove_all(folder);
}

TEST(DomJson, FixtureBytesAndOrder) {
    const auto folder = scratchFolder();
    Dom dom;
    dom["zeta"] = 1;
    dom["alpha"] = Dom::Array();
    dom["alpha"].append(true);
    dom["alpha"].append(Dom());
    dom["alpha"].append(Dom::Object());
    dom["mid"] = Dom::Object();
    dom["mid"]["text"] = "tab\there \"quoted\"\n";
    // The largest 64-bit unsigned value, which fits neither a signed integer nor a double exactly.
    dom["mid"]["u"] = 18446744073709551615ull;
    const auto path = folder / "fixture.json";
    ASSERT_TRUE(DomWriterJson::ToFilename(wide(path), dom, {"\t", "\r\n"}));
    // The file ends without a line break after the last brace, and an empty object stays on one
    // line.
    const std::string expected =
        "{\r\n\t\"zeta\": 1,\r\n\t\"alpha\": [\r\n\t\ttrue,\r\n\t\tnull,\r\n\t\t{}\r\n\t],\r\n"
        "\t\"mid\": {\r\n\t\t\"text\": \"tab\\there \\\"quoted\\\"\\n\",\r\n\t\t\"u\": 18446744073709551615\r\n\t}\r\n}";
    EXPECT_EQ(readBytes(path), expected);

    Dom back;
    ASSERT_TRUE(DomReaderJson::FromFilename(back, wide(path)));
    EXPECT_EQ(back, dom);
    std::string keys;
    for (const auto& member : back.objects()) keys += member.first + ",";
    // Members come back in the order they were added; sorting would put alpha first.
    EXPECT_EQ(keys, "zeta,alpha,mid,");
    EXPECT_EQ(back.ToJson(), dom.ToJson());
    EXPECT_EQ(dom.ToJson(), R"({"zeta":1,"alpha":[true,null,{}],"mid":{"text":"tab\there \"quoted\"\n","u":18446744073709551615}})");
    EXPECT_EQ(dom["alpha"].ToJson("  ", "\n"), "[\n  true,\n  null,\n  {}\n]");
    std::filesystem::remove_all(folder);
}

// Numbers keep their kind and exact value, whatever the process locale says about decimals.
void checkNumbers() {
    Dom dom;
    // 9007199254740993 is 2^53 + 1, which a double would round to ...992, so it has to be held as
    // an integer.
    ASSERT_TRUE(DomReaderJson::FromString(dom, "[9007199254740993, -0.0, 0.1, 5.0, -12, 1.5e300]"));
    EXPECT_TRUE(dom[0].isUnsigned());
    EXPECT_EQ(dom[0].asInt(), 9007199254740993);
    EXPECT_TRUE(dom[1].isDouble());
    // -0.0 compares equal to 0.0, so the sign bit is tested directly.
    EXPECT_TRUE(std::signbit(dom[1].asDouble()));
    EXPECT_EQ(dom[2].asDouble(), 0.1);
    EXPECT_TRUE(dom[3].isDouble());
    EXPECT_EQ(dom[4].asInt(), -12);
    EXPECT_EQ(dom.ToJson(), "[9007199254740993,-0.0,0.1,5.0,-12,1.5e+300]");
    Dom nan = Dom::Array();
    nan.append(std::nan(""));
    nan.append(-INFINITY);
    // JSON has no notation for NaN or infinity, so both are written as null.
    EXPECT_EQ(nan.ToJson(), "[null,null]");
}

TEST(DomJson, NumbersRoundTrip) {
    checkNumbers();
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because later setlocale calls may overwrite the string behind the returned pointer.
    const std::string saved = previous ? previous : "C";
    bool commaLocale = false;
    for (const char* name : krztest::kDecimalCommaLocales) {
        if (std::setlocale(LC_ALL, name)) {
            commaLocale = true;
            break;
        }
    }
    if (!commaLocale) {
        // On CI a missing locale is a failure, so that the second run cannot drop out unnoticed;
        // elsewhere the test is skipped.
        if (krztest::KrzRunningOnCi()) FAIL() << "no locale with a decimal comma installed";
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    checkNumbers();
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(DomJson, NonAsciiPathsAndTexts) {
    const auto folder = scratchFolder();
    const std::wstring path = wide(folder) + L"/Stra\u00dfe \u9053\u8def.json";
    Dom dom;
    dom["name"] = "Straße 道路";
    ASSERT_TRUE(DomWriterJson::ToFilename(path, dom, {"\t", "\r\n"}));
    Dom back;
    ASSERT_TRUE(DomReaderJson::FromFilename(back, path));
    EXPECT_EQ(back["name"].asString(), "Straße 道路");
    std::filesystem::remove_all(folder);
}

TEST(Utf8, MalformedSequencesBecomeOneReplacementEach) {
    struct Row {
        const char* name;
        std::string bytes;
        std::wstring text;
    };
    // Literals are split before a letter such as b, because a hex escape would otherwise take it
    // in as another digit. A malformed sequence gives one replacement however many bytes it has,
    // but \xFF and \xFE are two bad leads and give two.
    const Row rows[] = {
        {"overlong", "a\xC0\xAF" "b", L"a\uFFFDb"},
        {"surrogate", "a\xED\xA0\x80" "b", L"a\uFFFDb"},
        {"beyond U+10FFFF", "a\xF4\x90\x80\x80" "b", L"a\uFFFDb"},
        {"cut short at the end", "a\xE2\x82", L"a\uFFFD"},
        {"stray continuation", "\x80" "a", L"\uFFFDa"},
        {"bad lead", "\xFF\xFE", L"\uFFFD\uFFFD"},
        {"valid", "Stra\xC3\x9F" "e \xE9\x81\x93 \xF0\x9F\x98\x80", L"Stra\u00dfe \u9053 \U0001F600"},
        {"empty", "", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kiv::Utf8ToW(row.bytes), row.text);
    }
    EXPECT_EQ(kiv::ToUtf8(L"Stra\u00dfe \u9053 \U0001F600"), "Stra\xC3\x9F" "e \xE9\x81\x93 \xF0\x9F\x98\x80");
    EXPECT_EQ(kiv::ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(kiv::ToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

} // namespace
