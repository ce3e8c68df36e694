/*
 * Holds the single link pointer shared by the whole program; installing replaces the previous one,
 * and readers get null until then.
 */
#include "objects/detail/KrzConnectionOwnerLink.h"

namespace krzsdk {

namespace {
const KrzConnectionOwnerLink* gConnectionOwnerLink = nullptr;
} // namespace

void KrzSetConnectionOwnerLink(const KrzConnectionOwnerLink* link) noexcept { gConnectionOwnerLink = link; }

const KrzConnectionOwnerLink* KrzGetConnectionOwnerLink() noexcept { return gConnectionOwnerLink; }

} // namespace krzsdk
