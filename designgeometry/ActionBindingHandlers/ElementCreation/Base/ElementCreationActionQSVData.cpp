/*
 * Turns an action property key into its analytics name and adds one to that name's count; a key
 * without such a name changes no count and is only logged.
 */
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionQSVData.h"

#include "Quv_Platform/Log.h"
#include "Quv_Platform/StringUtils.h"

namespace kiv::DesignGeometry {

namespace {

std::wstring usageKey(const std::string& key) {
    if (key == "_length") return L"PropertyUsage.Length";
    if (key == "_radius") return L"PropertyUsage.Radius";
    if (key == "_piDistance") return L"PropertyUsage.PIDistance";
    return std::wstring();
}

} // namespace

void ElementCreationActionQSVData::logPropertyUsage(const std::string& key) {
    const std::wstring usage = usageKey(key);
    if (!usage.empty()) {
        // The map's operator[] starts a name it does not hold yet at 0, so the first "_length"
        // makes its count 1.
        ++propertyUsageData[usage];
        return;
    }
    if (kiv::Log::DoAdd(4)) {
        kiv::Log::Add(4, kiv::Utf8ToW(key) + L" is not supported by QSV.",
                      "ActionBindingHandlers\\ElementCreation\\Base\\ElementCreationActionQSVData", __LINE__,
                      "kiv::DesignGeometry::ElementCreationActionQSVData::logPropertyUsage");
    }
}

} // namespace kiv::DesignGeometry
