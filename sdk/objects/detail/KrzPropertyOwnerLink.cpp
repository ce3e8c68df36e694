// The installed owner link (see KrzPropertyOwnerLink.h).
#include "objects/detail/KrzPropertyOwnerLink.h"

namespace krzsdk {

namespace {
const KrzPropertyOwnerLink* gOwnerLink = nullptr;
} // namespace

void KrzSetPropertyOwnerLink(const KrzPropertyOwnerLink* link) noexcept
{
    gOwnerLink = link;
}

const KrzPropertyOwnerLink* KrzGetPropertyOwnerLink() noexcept
{
    return gOwnerLink;
}

} // namespace krzsdk
