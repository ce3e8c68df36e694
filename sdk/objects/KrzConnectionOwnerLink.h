// The link from the connection layer to the objects that own property tables: the owners'
// connection notifications and their classes go through the functions the object layer installs
// here. Without a link every owner agrees to every change and no object passes a class filter.
#pragma once

#include "objects/KrzClassInfo.h"

#include <cstdint>

namespace krzsdk {

class KrzObject;
class KrzProperty;

// The record passed to an owner for every connection change.
struct KrzConnectNotification {
    enum : std::int32_t {
        ConnectRequest = 0,     // false refuses the connection
        ConnectBegin = 1,
        ConnectEnd = 2,         // `succeeded` tells whether the link was made
        DisconnectRequest = 3,  // false refuses the disconnection
        DisconnectBegin = 4,
        DisconnectEnd = 5,      // `succeeded` tells whether the link was removed
    };
    enum : std::int32_t {
        CalledOnDestination = 0,  // connect, disconnect or disconnect-all sources
        CalledOnSource = 1,       // the destination-side operations
    };

    std::int32_t kind;
    std::int32_t direction;
    const KrzProperty* source;
    const KrzProperty* destination;
    // For kinds 2 and 5, whether the link or unlink took place; true for the other kinds. Owners
    // must not act on a connection that was announced as finished but not made.
    bool succeeded;
};

struct KrzConnectionOwnerLink {
    // Kinds 0-5; the answer counts only for kinds 0 and 3.
    bool (*connectionNotify)(KrzObject* owner, KrzConnectNotification* notification);
    // The object's run-time class when set, else its static class.
    KrzClassInfo (*getClassInfo)(const KrzObject* owner);
    // The class record of the object base, which every object class derives from.
    KrzClassInfo (*getObjectBaseClass)();
};

// Installs the link (null removes it). The link object must outlive its installation.
void KrzSetConnectionOwnerLink(const KrzConnectionOwnerLink* link) noexcept;
const KrzConnectionOwnerLink* KrzGetConnectionOwnerLink() noexcept;

} // namespace krzsdk
