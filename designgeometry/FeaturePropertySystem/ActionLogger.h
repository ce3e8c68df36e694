// kiv::ActionLogger: the process-wide collector of usage-analytics records. It holds one
// operation waypoint at a time (name, state, attributes) and usage counters that grow while the
// library is loaded; the host fetches both as Dom records (wayPointInfo, wayPointUsageInfo) and
// hands them to the waypoint logger. Safe to call from several threads.
#pragma once

#include "Quv_Json/Dom.h"

#include <map>
#include <mutex>
#include <string>

namespace kiv {

class ActionLogger {
public:
    static ActionLogger& Instance();

    ActionLogger(const ActionLogger& other);
    ActionLogger& operator=(const ActionLogger& other);

    // Starts a new waypoint (dropping one not fetched) with the attributes "AssetType",
    // "ActionName" and "UIMethod"; the state stays as it was.
    void addWayPoint(const std::string& name, const std::string& assetType, const std::string& actionName,
                     const std::string& uiMethod);
    // Sets the state, then as above.
    void addWayPoint(const std::string& name, const std::string& state, const std::string& assetType,
                     const std::string& actionName, const std::string& uiMethod);
    // Appends {"AttrKey": "<waypoint name>.<key>", "AttrValue": value}.
    void addAttribute(const std::string& key, const std::string& value);
    void addAttribute(const std::string& key, int value);
    void addAttribute(const std::string& key, double value);
    void addAttribute(const std::string& key, const wchar_t* value);
    void addAttribute(const std::string& key, std::wstring value);
    void addAttribute(const std::string& key, bool value);
    // A text literal is a text, not the boolean its pointer would convert to.
    void addAttribute(const std::string& key, const char* value);
    // Counts one use of the key.
    void logUsage(std::string key);
    // {"WayPointType": 1, "Waypoint", "State" (the name when empty), "Attributes"}; Null before
    // any attribute. `clear` drops the attributes after copying them.
    kiv::Dom wayPointInfo(bool clear);
    // {"WayPointType": 2, "Waypoint": "Nqd.OperationUsage", "State": "Nqd.OperationUsage.Counter",
    // "Attributes": one per key in key order}; an empty Dom before any use.
    kiv::Dom wayPointUsageInfo();
    // Drops the attributes; name, state and counters stay.
    void clear();

protected:
    void addAttribute(const std::string& key, const kiv::Dom& value);

private:
    ActionLogger();
    ~ActionLogger();

    std::string wayPointStringFormat(const std::string& key, const std::string& name);
    void startWayPoint(const std::string& name, const std::string& assetType, const std::string& actionName,
                       const std::string& uiMethod);
    void appendAttribute(const std::string& key, const kiv::Dom& value);

    mutable std::mutex mutex;
    kiv::Dom attributes;
    std::string wayPointName;
    std::string wayPointState;
    std::map<std::string, int> usageCounters;
};

} // namespace kiv
