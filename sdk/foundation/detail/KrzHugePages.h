// Huge-page advice for memory the SDK fills in one go. Only a hint to the operating system: the
// memory's contents, ownership and allocation are unchanged, and a system without the hint (or one
// that refuses it) is left alone.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

// Asks for the pages that hold [block, block + size) to be backed by huge pages where they can,
// so that filling the memory costs one page fault per 2 MiB instead of one per 4 KiB. Whole pages
// are advised (rounded outwards), so that a block the allocator mapped by itself stays one mapping
// and can still grow by remapping.
void KrzAdviseHugePages(void* block, std::uint64_t size) noexcept;

} // namespace krzsdk::detail
