// Huge-page advice for the large arrays a mesh is built into (corners, polygons, layer values) and
// that a reader gathers them in. Filling hundreds of MiB of fresh memory costs one page fault per
// 4 KiB, which was most of the time of reading a large model; with the advice it is one per 2 MiB.
// Only a hint: contents, ownership and allocation answers are unchanged.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/detail/KrzHugePages.h"

#include <cstdint>

namespace krzsdk::detail {

// Blocks from this size on are advised: smaller ones would gain little for a system call.
inline constexpr std::uint64_t kKrzLargeArrayBytes = std::uint64_t{4} << 20;

inline void KrzAdviseLargeArrayBlock(void* block, std::uint64_t bytes) noexcept
{
    if (bytes >= kKrzLargeArrayBytes) KrzAdviseHugePages(block, bytes);
}

// Advice for an array that grows by appending, called after an append that may have grown it: a
// grown block is advised before its new room is touched (an append writes only its own slot).
template <typename T>
inline void KrzAdviseIfGrown(KrzArray<T>& array, int capacityBefore) noexcept
{
    if (array.GetCapacity() != capacityBefore && array.GetCapacity() > 0)
        KrzAdviseLargeArrayBlock(array.GetAddressAt(0), std::uint64_t(array.GetCapacity()) * sizeof(T));
}

} // namespace krzsdk::detail
