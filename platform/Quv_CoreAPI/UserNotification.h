// kiv::UserNotification and kiv::UserNotificationDispatcher: the host's user notifications.
// Stand-in for the Quv_CoreAPI module that records shown and hidden notifications in memory
// for tests (thread-safe); nothing is displayed.
#pragma once

#include <string>
#include <vector>

namespace kiv {

struct UserNotification {
    int kind = 0;
    // Passed on as the alignment tools set them; their meaning is the notification service's.
    bool flag = false;
    int number = 0;
    std::string identifier;
    std::string text;
};

class UserNotificationDispatcher {
public:
    struct Event {
        bool shown;  // false: hidden
        UserNotification notification;
    };

    static UserNotificationDispatcher& Instance();

    void showNotification(const UserNotification& notification);
    void hideNotification(const std::string& identifier);
    // Hides whatever notification is shown now.
    void hideNotification();

    // Test double: everything shown or hidden so far, in order, and a reset.
    std::vector<Event> events() const;
    void clear();

private:
    UserNotificationDispatcher() = default;
};

} // namespace kiv
