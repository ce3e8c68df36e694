/*
 * Checks how a JSON configuration is loaded, queried, edited and written back, where the
 * "DesignGeometry Configurator" array holds objects that map section names to "On" or other
 * values. The tests write a file into a temporary folder, build a configurator from a folder and a
 * name or from one full path, and ask whether sections are on. Input that cannot be used shows up
 * as sections being off, not as an exception. Edits change the document in memory and reach the
 * disk only through writeToFile, which the last test reads back.
 */
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"

#include "Quv_Json/DomJson.h"
#include "Quv_Platform/StringUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using kiv::Dom;
using kiv::DesignGeometry::FeaturePropertyConfigurator;

namespace {

// Owns a folder on disk for the length of one test. The process id keeps parallel test processes
// apart, but two instances alive in one process would share the folder, and the first to be
// destroyed would remove the other's files.
struct TempFolder {
    TempFolder() : path(std::filesystem::temp_directory_path() / ("quv_fpconfig_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path / "ToolConfigs");
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    // The result has no trailing separator. Callers add one, or leave it out on purpose, since the
    // configurator does not supply it.
    std::wstring wide(const std::string& relative = std::string()) const {
        return kiv::Utf8ToW(relative.empty() ? path.string() : (path / relative).string());
    }
    void write(const std::string& relative, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read. Binary mode keeps the bytes exactly as given.
        std::ofstream(path / relative, std::ios::binary) << text;
    }
    std::filesystem::path path;
};

// Overwrites the same t.json on each call. Configurators made earlier keep the document they
// loaded.
FeaturePropertyConfigurator fromText(const TempFolder& folder, const std::string& text) {
    folder.write("ToolConfigs/t.json", text);
    return FeaturePropertyConfigurator(folder.wide() + L"/", L"t.json");
}

TEST(FeaturePropertyConfigurator, SectionsOnlyForExactlyOn) {
    const TempFolder folder;
    // "_area" is "Off" in the first element and "On" in the second, and counts as on. The near
    // misses differ in case, a trailing space or type. The string and the nested array in the list
    // are passed over without spoiling their neighbours.
    const auto configurator = fromText(folder, R"({"DesignGeometry Configurator": [{"_area": "Off", "_radius": "on"},
        {"_area": "On", "_length": "On ", "_angle": true, "_stations": 1}, "notAnObject", [{"_gripPoint": "On"}]],
        "Colors": {"x": "#FF0000"}})");
    EXPECT_EQ(configurator.getResourceDataPath(), folder.wide() + L"/");
    EXPECT_TRUE(configurator.isSectionOn("_area"));
    for (const char* off : {"_radius", "_length", "_angle", "_stations", "_gripPoint", "Colors", "x", ""})
        EXPECT_FALSE(configurator.isSectionOn(off)) << off;
    EXPECT_FALSE(FeaturePropertyConfigurator().isSectionOn("_area"));
}

TEST(FeaturePropertyConfigurator, BadFilesLeaveEverySectionOff) {
    const TempFolder folder;
    // In turn: a text cut off before its closing brackets, an array as root, an object where the
    // section array belongs, an empty file, bytes that are not UTF-8, and a repeated key whose
    // second value is a number.
    for (const char* text : {R"({"DesignGeometry Configurator": [{"_area": "On"})", R"([{"_area": "On"}])",
                             R"({"DesignGeometry Configurator": {"_area": "On"}})", "", "\xff\xfe",
                             R"({"DesignGeometry Configurator": [{"_area": "On"}], "DesignGeometry Configurator": 5})"}) {
        const auto configurator = fromText(folder, text);
        EXPECT_FALSE(configurator.isSectionOn("_area")) << text;
    }
    // A missing file and an empty path must still give a usable object: an exception here would
    // fail the test.
    EXPECT_FALSE(FeaturePropertyConfigurator(folder.wide("missing.json")).isSectionOn("_area"));
    EXPECT_FALSE(FeaturePropertyConfigurator(std::wstring()).isSectionOn("_area"));
}

TEST(FeaturePropertyConfigurator, FileNames) {
    const TempFolder folder;
    folder.write("ToolConfigs/t.json", R"({"DesignGeometry Configurator": [{"_area": "On"}]})");
    // Backslashes are fixed, no separator is added: a path without one runs into "ToolConfigs/".
    EXPECT_TRUE(FeaturePropertyConfigurator(folder.wide() + L"\\", L"t.json").isSectionOn("_area"));
    EXPECT_FALSE(FeaturePropertyConfigurator(folder.wide(), L"t.json").isSectionOn("_area"));
    // This sibling folder carries the run-together name, so the same call that failed above now
    // finds a file. It turns on "_radius" instead of "_area", which proves which file was read. It
    // lies outside the temporary folder and has to be removed by hand below.
    std::filesystem::create_directories(folder.path.string() + "ToolConfigs");
    std::ofstream(folder.path.string() + "ToolConfigs/t.json") << R"({"DesignGeometry Configurator": [{"_radius": "On"}]})";
    EXPECT_TRUE(FeaturePropertyConfigurator(folder.wide(), L"t.json").isSectionOn("_radius"));
    std::filesystem::remove_all(folder.path.string() + "ToolConfigs");
    // The one-argument form takes a full path, adds no "ToolConfigs/", and fixes backslashes as
    // well.
    EXPECT_TRUE(FeaturePropertyConfigurator(folder.wide("ToolConfigs\\t.json")).isSectionOn("_area"));
}

TEST(FeaturePropertyConfigurator, AddDomAndWrite) {
    const TempFolder folder;
    FeaturePropertyConfigurator configurator;
    configurator.addDom("_radius", Dom("Off"));
    // The second call replaces the value instead of adding another entry; the first had to create
    // the array and its first object.
    configurator.addDom("_radius", Dom("On"));
    Dom expected;
    expected["DesignGeometry Configurator"].append(Dom::Object())["_radius"] = "On";
    EXPECT_EQ(configurator.getDocument(), expected);
    EXPECT_TRUE(configurator.isSectionOn("_radius"));

    auto twoElements = fromText(folder, R"({"DesignGeometry Configurator": [{"_a": "On"}, {"_b": "Off"}]})");
    // The name is found in the second element and changed there, so the array keeps its size of 2.
    twoElements.addDom("_b", Dom("On"));
    EXPECT_EQ(twoElements.getDocument()["DesignGeometry Configurator"][1]["_b"], Dom("On"));
    EXPECT_EQ(twoElements.getDocument()["DesignGeometry Configurator"].size(), 2u);
    // "_c" occurs nowhere yet and gets an element of its own, which takes the size from 2 to 3.
    twoElements.addDom("_c", twoElements.getDocument());  // a value taken from the document itself
    EXPECT_EQ(twoElements.getDocument()["DesignGeometry Configurator"].size(), 3u);

    // Sections that are not an array, or a root that is not an object, are left alone.
    auto notArray = fromText(folder, R"({"DesignGeometry Configurator": {"_a": "On"}})");
    const Dom before = notArray.getDocument();
    notArray.addDom("_a", Dom("On"));
    EXPECT_EQ(notArray.getDocument(), before);
    auto rootArray = fromText(folder, R"([1, 2])");
    rootArray.addDom("_a", Dom("On"));
    EXPECT_FALSE(rootArray.isSectionOn("_a"));

    // The whole document goes out, tab-indented with CR LF; a failed write answers false and
    // leaves the file as it was.
    const std::wstring out = folder.wide("out.json");
    ASSERT_TRUE(twoElements.writeToFile(out));
    std::ifstream in(folder.path / "out.json", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A search that may only match at position 0 is a starts-with test; the rest of the bytes are
    // covered by the round trip below.
    EXPECT_EQ(bytes.rfind("{\r\n\t\"DesignGeometry Configurator\": [\r\n\t\t{\r\n\t\t\t\"_a\": \"On\"", 0), 0u) << bytes;
    const FeaturePropertyConfigurator back(out);
    EXPECT_EQ(back.getDocument(), twoElements.getDocument());
    const FeaturePropertyConfigurator copy = back;
    EXPECT_TRUE(copy.isSectionOn("_b"));

    FeaturePropertyConfigurator bad;
    bad.addDom("_x", Dom(std::string("\xff")));  // not UTF-8: the writer refuses
    EXPECT_FALSE(bad.writeToFile(out));
    // The refused write was aimed at an existing file, so reading it again shows that its earlier
    // content survived.
    EXPECT_EQ(FeaturePropertyConfigurator(out).getDocument(), twoElements.getDocument());
    EXPECT_FALSE(bad.writeToFile(folder.wide("no/such/folder/x.json")));
    EXPECT_FALSE(bad.writeToFile(std::wstring()));
}

} // namespace
