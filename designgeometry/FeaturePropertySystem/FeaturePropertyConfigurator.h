// kiv::DesignGeometry::FeaturePropertyConfigurator: one tool-configuration document (JSON under
// "ToolConfigs/") as the feature-property system reads it: the member "DesignGeometry
// Configurator", an array of objects that switch sections (feature-property names) on with the
// exact text "On". An unreadable, malformed or oddly shaped file leaves every section off; nothing
// is thrown.
#pragma once

#include "Quv_Json/Dom.h"

#include <string>

namespace kiv::DesignGeometry {

class FeaturePropertyConfigurator {
public:
    static constexpr const char* kSectionsKey = "DesignGeometry Configurator";

    FeaturePropertyConfigurator();
    // Reads the file of that name.
    explicit FeaturePropertyConfigurator(const std::wstring& fileName);
    // Reads resourceDataPath + "ToolConfigs/" + fileName; the path must end with a separator.
    FeaturePropertyConfigurator(const std::wstring& resourceDataPath, const std::wstring& fileName);
    FeaturePropertyConfigurator(const FeaturePropertyConfigurator&) = default;
    FeaturePropertyConfigurator& operator=(const FeaturePropertyConfigurator&) = default;
    virtual ~FeaturePropertyConfigurator();

    const std::wstring& getResourceDataPath() const;
    const kiv::Dom& getDocument() const { return document; }

    // Some element of the sections array maps `section` to exactly "On".
    bool isSectionOn(const std::string& section) const;
    // Sets `section` in the first element that has it, else appends {section: value}; a sections
    // member that is neither absent nor an array is left alone.
    void addDom(const std::string& section, const kiv::Dom& value);
    // The whole document, tab-indented with CR LF line ends. False when it could not be written
    // (an existing file then stays as it was); the document is never changed.
    bool writeToFile(const std::wstring& path) const;

private:
    void read(const std::wstring& fileName);

    std::wstring resourceDataPath;
    kiv::Dom document;
};

} // namespace kiv::DesignGeometry
