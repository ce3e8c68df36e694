// Large blocks the record layer fills in one go (a block's value lists, a file written in memory, a
// decoded array): advice for huge pages, and a small bounded cache of the blocks the layer let go
// of, so that reading file after file refills warm memory instead of new pages. Advice is only a
// hint: contents, ownership and allocation are unchanged. Cached blocks come from and return to the
// runtime library through the SDK allocation entry points; with allocation hooks installed nothing
// is kept, every block goes back at once.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

// Blocks from this size on are advised and may be cached.
constexpr std::uint64_t kKrzLargeBlockSize = std::uint64_t{4} << 20;
// The cache keeps at most this many blocks and bytes; the oldest go first.
constexpr int kKrzLargeBlockCacheCount = 8;
constexpr std::uint64_t kKrzLargeBlockCacheBytes = std::uint64_t{256} << 20;

// The bytes to allocate for a large block of at least `size` that must be a plain KrzMalloc block
// (a memory file's, which goes to the caller): whole 2 MiB units less one page, so that an
// allocator which maps a large block by itself (with a header under a page) maps whole huge pages,
// which the system can place on huge-page boundaries and move as such when the block grows. Sizes
// under kKrzLargeBlockSize, or too close to the top of the range, are returned unchanged.
std::uint64_t KrzLargeBlockCapacity(std::uint64_t size) noexcept;

// Huge-page advice (KrzAdviseHugeBlock) for a block of kKrzLargeBlockSize or more; smaller blocks
// are left alone. On machines where a page fault is dear, faults are most of the cost of reading or
// writing a large file in memory.
void KrzAdviseLargeBlock(void* block, std::uint64_t size) noexcept;
// Advice for a block just allocated, of any size: KrzAdviseHugePages, and the first 2 MiB region of
// the block made one huge page at once where it lies wholly in the block's pages. The allocator
// writes its header into that region before advice can be given, and a region with one small page
// in it stays small pages: 511 faults where one would do. Contents are kept.
void KrzAdviseHugeBlock(void* block, std::uint64_t size) noexcept;

// True when the runtime library serves the SDK and `block` (of `capacity` bytes, from it) lies in
// its heap rather than in a mapping of its own: realloc grows such a block by copying it into new
// pages before any advice can be given, so they stay small pages; a mapped block is remapped
// without a copy. False when it cannot be told (other allocators, hooks installed).
bool KrzGrowthCopies(const void* block, std::uint64_t capacity) noexcept;

// A block taken for the record layer: its usable bytes, and whether the runtime library made it
// (only such blocks are cached).
struct KrzLargeBlock {
    void* data = nullptr;
    std::uint64_t capacity = 0;
    bool runtime = false;
};

// A new block of at least `size` bytes, from KrzMalloc. From kKrzLargeBlockSize on its data start
// on a 2 MiB boundary and span whole 2 MiB regions, all advised before any is touched (the
// allocation is 2 MiB larger, and only its first bytes before the data are written), so that every
// region of the data is one huge page wherever the allocator placed the block; smaller blocks are
// plain KrzMalloc blocks of `size` bytes. Null data when `size` is 0, too large for the host or
// memory runs out. Free it with KrzFreeLargeBlock or give it to KrzReleaseLargeBlock.
KrzLargeBlock KrzNewLargeBlock(std::uint64_t size) noexcept;
// Frees a block of KrzNewLargeBlock or KrzTakeLargeBlock at once, by the allocator that made it.
void KrzFreeLargeBlock(KrzLargeBlock& block) noexcept;

// A block of at least `size` bytes: a cached one no more than twice as large when there is one,
// else a new one (KrzNewLargeBlock). Give it back with KrzReleaseLargeBlock (not KrzFree: a cached
// block may be larger than asked, and one made before hooks were installed belongs to the runtime
// library).
KrzLargeBlock KrzTakeLargeBlock(std::uint64_t size) noexcept;
// Keeps the block for reuse, or frees it (small, over the bounds, hooks installed). Null data is
// ignored; the block is empty afterwards.
void KrzReleaseLargeBlock(KrzLargeBlock& block) noexcept;
// Frees every cached block.
void KrzDropLargeBlockCache() noexcept;
// Blocks and bytes held by the cache now.
void KrzLargeBlockCacheUse(int& blocks, std::uint64_t& bytes) noexcept;

} // namespace krzsdk::detail
