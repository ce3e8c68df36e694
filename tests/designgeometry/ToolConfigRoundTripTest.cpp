/*
 * Chains three parts of the library in one run: JSON text is parsed into a Dom, written to a
 * temporary file, read back, and a record of the reread Dom is handed to the waypoint logger. The
 * order matters, because the file checks need the writer to have finished and the logger gets what
 * came from disk, not the parsed original. The reached waypoints are static state of the
 * analytics, so they are cleared before the logger runs and again at the end.
 */
#include "Alignment/WaypointLogger.h"

#include "Quv_CoreAPI/Analytics.h"
#include "Quv_Json/DomJson.h"
#include "Quv_Platform/StringUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using kiv::Dom;

namespace {

// A tool configuration with non-ASCII texts goes to disk with tabs and CR LF, comes back equal
// and in order, and one of its records reaches the analytics through the waypoint logger.
TEST(ToolConfiguration, FileRoundTripFeedsTheWaypointLogger) {
    const char* source = R"({
        "DesignGeometry Configurator": [{"_radius": "On"}, {"_area": "Off"}],
        "Colors": {"Linie": "#FF00FF", "Bogen": "#00FF00"},
        "LayoutStateOverrides": [{"PropertyDisplayName": "Länge der Straße", "Hide": true, "DimensionLineOffset": 5}],
        "Usage": {"WayPointType": 1, "Waypoint": "Straße entwerfen", "State": "道路 gezeichnet",
                  "Attributes": [{"AttrKey": "Kurve", "AttrValue": 2.5}, {"AttrKey": "", "AttrValue": 0}]}
    })";
    Dom config;
    std::string error;
    ASSERT_TRUE(kiv::DomReaderJson::FromString(config, source, &error)) << error;
    EXPECT_EQ(config["LayoutStateOverrides"][0]["DimensionLineOffset"].asDouble(), 5.0);

    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("quv_toolconfig_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "ToolConfigs");
    const std::wstring path = kiv::Utf8ToW((folder / "ToolConfigs").string()) + L"/Stra\u00dfenentwurf.json";
    ASSERT_TRUE(kiv::DomWriterJson::ToFilename(path, config, {"\t", "\r\n"}, &error)) << error;
    {
        // Binary mode hands over the bytes untranslated, so the CR LF pairs stay visible to the
        // check; the enclosing block closes the stream before the file is read again and removed.
        std::ifstream in(kiv::ToUtf8(path), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // rfind with start position 0 can match at the very beginning and nowhere else, so this is
        // a starts-with test.
        EXPECT_EQ(bytes.rfind("{\r\n\t\"DesignGeometry Configurator\": [\r\n\t\t{\r\n\t\t\t\"_radius\": \"On\"", 0), 0u);
        EXPECT_NE(bytes.find("Länge der Straße"), std::string::npos);
    }

    Dom back;
    ASSERT_TRUE(kiv::DomReaderJson::FromFilename(back, path, &error)) << error;
    EXPECT_EQ(back, config);
    EXPECT_EQ(back.ToJson(), config.ToJson());  // same member order throughout
    std::filesystem::remove_all(folder);

    kiv::Analytics::ClearReachedWaypoints();
    kiv::WaypointLogger().logWaypoint(back["Usage"]);
    const auto reached = kiv::Analytics::ReachedWaypoints();
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].getName(), L"Stra\u00dfe entwerfen");
    EXPECT_EQ(reached[0].getState(), L"\u9053\u8def gezeichnet");
    // Usage holds two attributes, but the one with the empty AttrKey is dropped, which leaves
    // Kurve.
    ASSERT_EQ(reached[0].getAttributes().size(), 1u);
    EXPECT_EQ(reached[0].getAttributes()[0].first, L"Kurve");
    EXPECT_EQ(reached[0].getAttributes()[0].second, Dom(2.5));
    kiv::Analytics::ClearReachedWaypoints();
}

} // namespace
