// The link from the property layer to the objects that own property tables. Tables keep their
// owner as a KrzObject pointer; what the property layer needs of it (whether construction is
// complete, the property notifications, the object's name, its root property and its animation
// evaluator) goes through the functions the object layer installs here. With no link installed,
// owners are never notified and evaluate nothing, as for tables without an owner. Only the
// manager (and tests standing in for it) install it.
#pragma once

#include "objects/KrzPropertyRef.h"

namespace krzsdk {

class KrzObject;
class KrzProperty;
class KrzPropertyEvaluator;

struct KrzPropertyOwnerLink {
    // True once the object's construction is complete (its flag 0x1); only then is it notified.
    bool (*isConstructed)(const KrzObject* owner);
    // Codes 0 (may write), 1 (written), 2 (may read); false refuses codes 0 and 2.
    bool (*propertyNotify)(KrzObject* owner, int code, const KrzProperty& property);
    // The object's current name (never null).
    const char* (*getName)(const KrzObject* owner);
    // The object's root property (id 0 of its table); invalid for a null object.
    KrzPropertyRef (*getRootProperty)(KrzObject* owner);
    // The evaluator of the owner's scene, else the manager's default one; null when none.
    KrzPropertyEvaluator* (*getAnimEvaluator)(KrzObject* owner);
};

// Installs the link (null removes it). The link object must outlive its installation.
void KrzSetPropertyOwnerLink(const KrzPropertyOwnerLink* link) noexcept;
const KrzPropertyOwnerLink* KrzGetPropertyOwnerLink() noexcept;

} // namespace krzsdk
