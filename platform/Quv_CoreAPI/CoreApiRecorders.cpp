/*
 * Keeps two process-wide lists in memory, one of reached waypoints and one of shown and hidden
 * notifications, both guarded by a single mutex. Recording appends a copy under the lock, reading
 * returns a copy of the whole list, and clearing empties only the list it belongs to. Nothing is
 * trimmed, so entries pile up until a test clears them.
 */
#include "Quv_CoreAPI/Analytics.h"
#include "Quv_CoreAPI/UserNotification.h"

#include <mutex>

namespace kiv {
namespace {

// Built on first use, so recording works even during static initialisation. The mutex is not
// recursive: code that holds it must not call another function here that locks it.
std::mutex& recorderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Analytics::Waypoint>& waypoints() {
    static std::vector<Analytics::Waypoint> reached;
    return reached;
}

std::vector<UserNotificationDispatcher::Event>& notificationEvents() {
    static std::vector<UserNotificationDispatcher::Event> events;
    return events;
}

} // namespace

namespace Analytics {

Waypoint::Waypoint(const wchar_t* name, const wchar_t* state)
    : m_name(name ? name : L""), m_state(state ? state : L"") {}

void Waypoint::addAttribute(const wchar_t* name, const kiv::Dom& value) {
    // A repeated name adds another entry instead of replacing the earlier one.
    m_attributes.emplace_back(name ? name : L"", value);
}

void WaypointReached(const Waypoint& waypoint) {
    std::lock_guard<std::mutex> lock(recorderMutex());
    waypoints().push_back(waypoint);
}

std::vector<Waypoint> ReachedWaypoints() {
    std::lock_guard<std::mutex> lock(recorderMutex());
    // The copy is made before the guard releases the lock, so later recordings do not change what
    // the caller holds.
    return waypoints();
}

void ClearReachedWaypoints() {
    std::lock_guard<std::mutex> lock(recorderMutex());
    waypoints().clear();
}

} // namespace Analytics

UserNotificationDispatcher& UserNotificationDispatcher::Instance() {
    static UserNotificationDispatcher dispatcher;
    return dispatcher;
}

void UserNotificationDispatcher::showNotification(const UserNotification& notification) {
    std::lock_guard<std::mutex> lock(recorderMutex());
    notificationEvents().push_back(Event{true, notification});
}

void UserNotificationDispatcher::hideNotification(const std::string& identifier) {
    std::lock_guard<std::mutex> lock(recorderMutex());
    UserNotification hidden;
    // Only the identifier is filled in; the event is recorded whether or not such a notification
    // was ever shown.
    hidden.identifier = identifier;
    notificationEvents().push_back(Event{false, hidden});
}

void UserNotificationDispatcher::hideNotification() {
    std::lock_guard<std::mutex> lock(recorderMutex());
    notificationEvents().push_back(Event{false, UserNotification{}});
}

std::vector<UserNotificationDispatcher::Event> UserNotificationDispatcher::events() const {
    std::lock_guard<std::mutex> lock(recorderMutex());
    return notificationEvents();
}

void UserNotificationDispatcher::clear() {
    std::lock_guard<std::mutex> lock(recorderMutex());
    notificationEvents().clear();
}

} // namespace kiv
