// KrzBlockPool: fixed-size blocks carved from large chunks obtained with KrzMalloc. Released blocks
// go on per-chunk free lists (last released, first reused); chunk memory goes back only through
// Clear or Destroy. Blocks never move and carry no header. One owner, one thread at a time.
#pragma once

#include <cstdint>

namespace krzsdk {

struct KrzBlockPoolRecord;

// The handle through which a pool is reached: one pointer that Create fills and Destroy nulls. A
// handle may live in memory from KrzMalloc; Create writes it before anything reads it.
class KrzBlockPool {
public:
    // Allocates the pool record. The block size is raised to 8 (a free block holds the free-list
    // link). A chunk must hold at least one block and stay below 2 GiB: for a chunk size below the
    // block size or above INT32_MAX, or when the record cannot be allocated, the handle is set to
    // null. Returns the handle.
    static KrzBlockPool* Create(KrzBlockPool* handle, std::uint64_t blockSize, std::uint64_t chunkSize) noexcept;

    // A block of block-size bytes, uninitialised; null when a needed chunk could not be allocated
    // (the pool is then unchanged) or when the handle holds no pool.
    static void* Allocate(KrzBlockPool* handle) noexcept;

    // Puts a block back on its chunk's free list. The block must come from this pool and must not
    // have been released since; the pool does not check.
    static void Free(KrzBlockPool* handle, void* block) noexcept;

    // Releases every chunk; the pool stays usable and every block handed out becomes invalid.
    static void Clear(KrzBlockPool* handle) noexcept;

    // Releases the chunks and the pool record, when there is one, and sets the handle to null.
    static void Destroy(KrzBlockPool* handle) noexcept;

    KrzBlockPoolRecord* GetPool() const noexcept { return mPool; }

    // What the pool holds, for callers that watch their memory use.
    std::uint64_t GetBlockSize() const noexcept;
    std::int64_t GetAvailable() const noexcept;
    int GetChunkCount() const noexcept;

private:
    KrzBlockPoolRecord* mPool = nullptr;
};

} // namespace krzsdk
