// KrzSmallBlockPool: equal-size blocks of one manager's object model, carved from chunks taken
// with KrzMalloc, the first one small, later ones doubling up to 32 KiB. Each block names its
// chunk, so a release finds its way back without a search and never merges neighbours; a chunk
// goes back to the heap as soon as its last block does. Chunks left when the owner ends are
// detached and freed by their last block. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

struct KrzSmallBlockChunk;

class KrzSmallBlockPool {
public:
    explicit KrzSmallBlockPool(std::size_t blockSize) noexcept;
    // Detaches the chunks still in use; each is freed with its last block.
    ~KrzSmallBlockPool();
    KrzSmallBlockPool(const KrzSmallBlockPool&) = delete;
    KrzSmallBlockPool& operator=(const KrzSmallBlockPool&) = delete;

    // A block of the pool's size, uninitialised, and its chunk in `chunk`; null when a new chunk
    // cannot be allocated.
    void* Allocate(KrzSmallBlockChunk*& chunk) noexcept;
    // Gives a block back to the chunk Allocate named for it (its pool may have ended since).
    static void Free(KrzSmallBlockChunk* chunk, void* block) noexcept;
    // The pool a chunk still belongs to; null once its pool has ended.
    static KrzSmallBlockPool* PoolOf(const KrzSmallBlockChunk* chunk) noexcept;

    std::size_t GetBlockSize() const noexcept { return mBlockSize; }
    int GetChunkCount() const noexcept { return mChunkCount; }

private:
    friend struct KrzSmallBlockChunk;
    std::size_t mBlockSize;
    std::int32_t mNextCapacity;  // blocks of the next chunk; 0 when no chunk holds a block
    std::int32_t mMaxCapacity;
    std::int32_t mChunkCount = 0;
    KrzSmallBlockChunk* mRoomy = nullptr;  // chunks with a free or uncarved block
    KrzSmallBlockChunk* mFull = nullptr;
};

} // namespace krzsdk::detail
