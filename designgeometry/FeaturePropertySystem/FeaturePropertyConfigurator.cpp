/*
 * Holds one JSON configuration document in memory, answers whether a named section is switched on,
 * and lets callers edit or save it. The constructors that take a name load the document through
 * read, and every later query, edit and save works on that same copy. An edit by addDom is
 * therefore seen by isSectionOn at once, but reaches the disk only through writeToFile.
 */
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"

#include "Quv_Json/DomJson.h"
#include "Quv_Platform/File.h"

namespace kiv::DesignGeometry {

FeaturePropertyConfigurator::FeaturePropertyConfigurator() = default;

FeaturePropertyConfigurator::FeaturePropertyConfigurator(const std::wstring& fileName) { read(fileName); }

FeaturePropertyConfigurator::FeaturePropertyConfigurator(const std::wstring& resourceDataPath,
                                                         const std::wstring& fileName)
    : resourceDataPath(resourceDataPath) {
    read(resourceDataPath + L"ToolConfigs/" + fileName);
}

FeaturePropertyConfigurator::~FeaturePropertyConfigurator() = default;

void FeaturePropertyConfigurator::read(const std::wstring& fileName) {
    if (fileName.empty()) return;
    kiv::DomReaderJson::FromFilename(document, kiv::FixFilename(fileName), nullptr);
}

const std::wstring& FeaturePropertyConfigurator::getResourceDataPath() const { return resourceDataPath; }

bool FeaturePropertyConfigurator::isSectionOn(const std::string& section) const {
    const kiv::Dom& sections = document[kSectionsKey];
    if (sections.isNull()) return false;
    // An "On" in any element wins, whatever earlier elements say: [{"A": "Off"}, {"A": "On"}]
    // gives true for "A".
    for (const kiv::Dom& element : sections.array()) {
        if (!element.has(section)) continue;
        if (element[section].asString() == "On") return true;
    }
    return false;
}

void FeaturePropertyConfigurator::addDom(const std::string& section, const kiv::Dom& given) {
    const kiv::Dom value = given;  // it may be a part of the document itself
    // A null document may still become an object below, so sections can be added without loading a
    // file; any other root that is not an object stays untouched.
    if (!document.isNull() && !document.isObject()) return;
    kiv::Dom& sections = document[kSectionsKey];
    if (sections.isNull()) sections = kiv::Dom::Array();
    if (!sections.isArray()) return;
    for (kiv::Dom& element : sections.array()) {
        if (element.has(section)) {
            element[section] = value;
            return;
        }
    }
    kiv::Dom entry = kiv::Dom::Object();
    entry[section] = value;
    sections.append(std::move(entry));
}

bool FeaturePropertyConfigurator::writeToFile(const std::wstring& path) const {
    if (path.empty()) return false;
    return kiv::DomWriterJson::ToFilename(kiv::FixFilename(path), document, kiv::DomWriterJson::Settings{"\t", "\r\n"});
}

} // namespace kiv::DesignGeometry
