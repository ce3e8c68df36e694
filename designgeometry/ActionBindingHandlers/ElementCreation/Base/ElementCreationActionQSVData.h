// kiv::DesignGeometry::ElementCreationActionQSVData: how often each typed (locked) parameter of
// one creation action went into an appended element, for the host's usage analytics. Only
// "_length", "_radius" and "_piDistance" are counted, under "PropertyUsage.Length",
// "PropertyUsage.Radius" and "PropertyUsage.PIDistance".
#pragma once

#include <map>
#include <string>

namespace kiv::DesignGeometry {

class ElementCreationActionQSVData {
public:
    ElementCreationActionQSVData() = default;
    ElementCreationActionQSVData(const ElementCreationActionQSVData&) = default;
    ElementCreationActionQSVData& operator=(const ElementCreationActionQSVData&) = default;
    virtual ~ElementCreationActionQSVData() = default;

    const std::map<std::wstring, int>& getPropertyUsageData() const { return propertyUsageData; }
    // Counts one use of an action property key; another key is logged (level 4) and not counted.
    void logPropertyUsage(const std::string& key);

private:
    std::map<std::wstring, int> propertyUsageData;
};

} // namespace kiv::DesignGeometry
