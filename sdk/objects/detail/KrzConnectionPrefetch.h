// Cache hints for a loop that removes the links of many objects one after another: each is asked a
// few turns ahead of the turn that reads what it names, so that the blocks of a long source list
// and its index arrive while earlier turns run. None changes anything.
#pragma once

#include "objects/KrzConnectionPoint.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzPropertyDefinition.h"

#include <cstddef>

namespace krzsdk {
namespace detail {

// Stage 0: the head of the property's table; 1: the property's connection point; 2: the index
// slots that removing each of its links from the destinations' source lists (and their views)
// reads; 3: the entries those slots name. Inline: only the loops that ask for them carry them.
inline void KrzPrefetchDestinationLinks(const KrzProperty& property, int stage) noexcept
{
    // An object's root reaches a few destinations; a point with many is left alone.
    constexpr int kFewDestinations = 4;
    constexpr std::size_t kLine = 64;
    const KrzPropertyRef handle = property.GetHandle();
    const KrzPropertyTable* table = handle.GetTable();
    if (table == nullptr || handle.GetId() == -1) return;
    if (stage == 0) {
        __builtin_prefetch(table);
        __builtin_prefetch(reinterpret_cast<const char*>(table) + kLine);
        return;
    }
    // The property's own record only, as the links are recorded there.
    const KrzPropertyConnectionRecord* record = table->GetOwnConnectionRecord(handle.GetId());
    const KrzConnectionPoint* point = record ? record->point : nullptr;
    if (point == nullptr) return;
    if (stage == 1) {
        const char* at = reinterpret_cast<const char*>(point);
        for (std::size_t line = 0; line < sizeof(KrzConnectionPoint); line += kLine) __builtin_prefetch(at + line);
        return;
    }
    const int count = point->GetDestinationCount();
    if (count > kFewDestinations) return;
    for (int d = 0; d < count; ++d) {
        if (const KrzConnectionPoint* destination = point->GetDestination(d))
            destination->PrefetchSourceLink(point, stage >= 3);
    }
}

} // namespace detail
} // namespace krzsdk
