/*
 * Checks a waypoint record and passes it to analytics as one event, with its attributes attached
 * first. A record with a zero type, or without a name or state, is dropped whole.
 */
#include "Alignment/WaypointLogger.h"

#include "Quv_CoreAPI/Analytics.h"
#include "Quv_Platform/StringUtils.h"

#include <vector>

namespace kiv {

void WaypointLogger::logWaypoint(const kiv::Dom& record) {
    if (record.isNull() || record["WayPointType"].asInt(0) == 0) return;
    const std::string name = record["Waypoint"].asString("");
    const std::string state = record["State"].asString("");
    if (name.empty() || state.empty()) return;
    Analytics::Waypoint waypoint(Utf8ToW(name).c_str(), Utf8ToW(state).c_str());
    const std::vector<kiv::Dom> attributes = record["Attributes"].array();
    for (const kiv::Dom& attribute : attributes) {
        const std::string key = attribute["AttrKey"].asString("");
        // An attribute without a key drops only itself; the waypoint still goes out with the
        // others.
        if (key.empty()) continue;
        waypoint.addAttribute(Utf8ToW(key).c_str(), kiv::Dom(attribute["AttrValue"]));
    }
    Analytics::WaypointReached(waypoint);
}

} // namespace kiv
