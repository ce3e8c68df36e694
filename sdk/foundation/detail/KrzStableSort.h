// A stable sort of plain entries of any size with a qsort-style comparison. Its scratch memory
// comes through the allocation hooks; when none can be had it sorts in place, still stable and
// still in n log^2 n comparisons. Never throws.
#pragma once

#include <cstddef>

namespace krzsdk::detail {

using KrzSortCompare = int (*)(const void*, const void*);

// Sorts `count` entries of `size` bytes at `base`, equal entries keeping their order. Entries are
// moved as bytes: only for trivially copyable types.
void KrzStableSort(void* base, std::size_t count, std::size_t size, KrzSortCompare compare) noexcept;

} // namespace krzsdk::detail
