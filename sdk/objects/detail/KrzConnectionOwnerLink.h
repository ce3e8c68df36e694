// The link from the connection layer to the objects that own property tables: the owners'
// connection notifications and their classes go through the functions the object layer installs
// here. Without a link every owner agrees to every change and no object passes a class filter.
// Only the manager installs it.
#pragma once

#include "objects/KrzClassInfo.h"
#include "objects/KrzConnectNotification.h"

namespace krzsdk {

class KrzObject;
namespace detail {
class KrzSmallBlockPool;
}

struct KrzConnectionOwnerLink {
    // Kinds 0-5; the answer counts only for kinds 0 and 3.
    bool (*connectionNotify)(KrzObject* owner, KrzConnectNotification* notification);
    // The object's run-time class when set, else its static class.
    KrzClassInfo (*getClassInfo)(const KrzObject* owner);
    // The class record of the object base, which every object class derives from.
    KrzClassInfo (*getObjectBaseClass)();
    // Where the connection points of the owner's table are allocated; null (or no function) for
    // the heap.
    detail::KrzSmallBlockPool* (*getPointPool)(KrzObject* owner);
    // The same for the connection records of the owner's table.
    detail::KrzSmallBlockPool* (*getRecordPool)(KrzObject* owner);
};

// Installs the link (null removes it). The link object must outlive its installation.
void KrzSetConnectionOwnerLink(const KrzConnectionOwnerLink* link) noexcept;
const KrzConnectionOwnerLink* KrzGetConnectionOwnerLink() noexcept;

} // namespace krzsdk
