// Reads tool-configuration files made from bytes as the feature-property configurator does: the
// bytes go to a file and the configurator reads it, then answers section questions, takes
// sections with addDom and writes its document to memory. Checks: a section is on exactly when
// some object of the sections array maps it to the text "On"; addDom of "On" switches a section
// on unless the document cannot take it (its root or its sections member of another kind); the
// written document reads back equal.
#include "KrzFuzzSeeds.h"

#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "Quv_Json/DomJson.h"
#include "Quv_Platform/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const char* const kSections[] = {"_area", "_radius", "_gripPoint", "On", "", "DesignGeometry Configurator", "_x"};

// What the configurator must answer, worked out from the parsed document.
bool expectedOn(const kiv::Dom& document, const std::string& section) {
    for (const kiv::Dom& element : document["DesignGeometry Configurator"].array()) {
        if (element.isObject() && element.has(section) && element[section].isString() &&
            element[section].asString() == "On")
            return true;
    }
    return false;
}

const std::string& scratchFile() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/quv_toolconfig_fuzz_" + std::to_string(::getpid()) +
               ".json";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    krzfuzz::WriteTextSeedsIfAsked({
        R"({"DesignGeometry Configurator": [{"_area": "Off", "_radius": "on"}, {"_area": "On"}]})",
        R"({"DesignGeometry Configurator": [{"_radius": "On "}, "text", [1], {"_gripPoint": true}]})",
        R"({"DesignGeometry Configurator": {"_area": "On"}, "Colors": {"a": "#FF00FF"}})",
        R"([{"_area": "On"}])",
        R"({"DesignGeometry Configurator": [{"_area": "On"})",
        R"({"UseAnnoAPI": true, "EditingContext": {"GripsContext": {"GripType": "PassThruPtGrip"}},
            "AllowedLayoutStates": [{"StateType": 7, "StartingStateOnly": true}],
            "DesignGeometry Configurator": [{"_stations": "On", "_pvGrade": "On"}]})",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchFile();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    kiv::Dom parsed;
    const bool readable =
        kiv::DomReaderJson::FromString(parsed, std::string_view(reinterpret_cast<const char*>(data), size));
    kiv::DesignGeometry::FeaturePropertyConfigurator configurator(kiv::Utf8ToW(path));
    std::remove(path.c_str());
    if (!readable) parsed = kiv::Dom();
    if (!(configurator.getDocument() == parsed)) std::abort();
    for (const char* section : kSections) {
        if (configurator.isSectionOn(section) != expectedOn(parsed, section)) std::abort();
    }

    const kiv::Dom& members = parsed["DesignGeometry Configurator"];
    const bool canTake = (parsed.isNull() || parsed.isObject()) && (members.isNull() || members.isArray());
    configurator.addDom("_new", kiv::Dom("On"));
    configurator.addDom("_area", kiv::Dom("On"));
    if (canTake && (!configurator.isSectionOn("_new") || !configurator.isSectionOn("_area"))) std::abort();
    if (!canTake && !(configurator.getDocument() == parsed)) std::abort();

    std::string text;
    if (kiv::DomWriterJson::ToString(text, configurator.getDocument(), kiv::DomWriterJson::Settings{"\t", "\r\n"})) {
        kiv::Dom back;
        if (!kiv::DomReaderJson::FromString(back, text) || !(back == configurator.getDocument())) std::abort();
    }
    return 0;
}
