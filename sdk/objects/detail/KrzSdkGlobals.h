// The SDK-wide state that the first manager builds and the last one tears down, kept in one place:
// the manager count and list, the default manager, the class map and the two content channels. The other
// process-wide services (name pool, key storage, filter cache, binding-operator functions) keep
// their own state; KrzSdkGlobalStateIsClear checks them all. Not synchronised (one thread drives
// the SDK at a time); never destroyed, so the last manager may go from a static destructor.
#pragma once

#include "foundation/KrzArray.h"
#include "objects/KrzManager.h"

#include <cstdint>

namespace krzsdk {

class KrzFileChannel;
class KrzNullChannel;
struct KrzPropertyOwnerLink;
struct KrzConnectionOwnerLink;

struct KrzSdkGlobals {
    std::int32_t managerCount = 0;
    KrzManager* defaultManager = nullptr;
    KrzArray<KrzManager*> managers;  // every live manager, in creation order
    KrzClassNameMap classMap;
    KrzFileChannel* fileChannel = nullptr;
    KrzNullChannel* nullChannel = nullptr;
    // What the first manager found in place and so leaves for its owner to release.
    bool namePoolCreated = false;
    bool sdkServicesCreated = false;  // see KrzCreateSdkServices
    const KrzPropertyOwnerLink* previousPropertyLink = nullptr;
    const KrzConnectionOwnerLink* previousConnectionLink = nullptr;
};

KrzSdkGlobals& KrzGetSdkGlobals() noexcept;

// The two content channels the first manager creates; null while no manager lives.
KrzFileChannel* KrzGetFileChannel() noexcept;
KrzNullChannel* KrzGetNullChannel() noexcept;

// True when nothing of the SDK-wide state is left: no manager, no default manager, no class
// record, no data type, no content channel, no name pool, no key storage, no filter cache, no key hooks and no
// binding-operator functions.
bool KrzSdkGlobalStateIsClear() noexcept;

} // namespace krzsdk
