// kiv::Analytics::Waypoint and kiv::Analytics::WaypointReached: the host's usage-analytics
// waypoints. Stand-in for the Quv_CoreAPI module that records each reached waypoint in
// memory for tests (thread-safe); nothing is sent anywhere.
#pragma once

#include "Quv_Json/Dom.h"

#include <string>
#include <utility>
#include <vector>

namespace kiv::Analytics {

class Waypoint {
public:
    // Null texts read as empty.
    Waypoint(const wchar_t* name, const wchar_t* state);
    void addAttribute(const wchar_t* name, const kiv::Dom& value);

    const std::wstring& getName() const { return m_name; }
    const std::wstring& getState() const { return m_state; }
    const std::vector<std::pair<std::wstring, kiv::Dom>>& getAttributes() const { return m_attributes; }

private:
    std::wstring m_name;
    std::wstring m_state;
    std::vector<std::pair<std::wstring, kiv::Dom>> m_attributes;
};

void WaypointReached(const Waypoint& waypoint);

// Test double: the waypoints reached so far, in order, and a reset.
std::vector<Waypoint> ReachedWaypoints();
void ClearReachedWaypoints();

} // namespace kiv::Analytics
