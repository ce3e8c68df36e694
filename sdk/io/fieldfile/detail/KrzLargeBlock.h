// Advice for the large blocks the record layer fills in one go (a block's value lists, a file
// written in memory, a decoded array). Only a hint to the operating system: the block's contents,
// ownership and allocation are unchanged, and a block too small or a system without the hint is
// left alone.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

// Blocks from this size on are advised.
constexpr std::uint64_t kKrzLargeBlockSize = std::uint64_t{4} << 20;

// Asks for the pages that hold [block, block + size) to be backed by huge pages where they can,
// so that filling the block costs one page fault per 2 MiB instead of one per 4 KiB (on machines
// where a fault is dear this is most of the cost of reading or writing a large file in memory).
// Whole pages are advised, so that a block the allocator mapped by itself stays one mapping and
// can still grow by remapping.
void KrzAdviseLargeBlock(void* block, std::uint64_t size) noexcept;

} // namespace krzsdk::detail
