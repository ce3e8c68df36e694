// kiv::WaypointLogger: reports one usage-analytics waypoint record (a kiv::Dom object with
// "WayPointType", "Waypoint", "State" and "Attributes") to the host's analytics. Records of
// any shape are accepted: what cannot be reported is skipped silently.
#pragma once

#include "Quv_Json/Dom.h"

namespace kiv {

class WaypointLogger {
public:
    WaypointLogger() = default;
    WaypointLogger(const WaypointLogger&) = default;
    WaypointLogger& operator=(const WaypointLogger&) = default;
    virtual ~WaypointLogger() = default;

    virtual void logWaypoint(const kiv::Dom& record);
};

} // namespace kiv
