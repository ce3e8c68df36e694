// KrzConnectNotification: the record an object receives (KrzObject::ConnectionNotify) for every
// change of the connections of its properties: what happens, on which side, and between which
// two properties.
#pragma once

#include <cstdint>

namespace krzsdk {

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

} // namespace krzsdk
