// Cache hints for a loop that removes the links of many objects one after another: each is asked a
// few turns ahead of the turn that reads what it names, so that the blocks of a long source list
// and its index arrive while earlier turns run. None changes anything.
#pragma once

namespace krzsdk {

class KrzProperty;

namespace detail {

// Stage 0: the property's connection point; 1: the index slots that removing each of its links
// from the destinations' source lists (and their views) reads; 2: the entries those slots name.
void KrzPrefetchDestinationLinks(const KrzProperty& property, int stage) noexcept;

} // namespace detail
} // namespace krzsdk
