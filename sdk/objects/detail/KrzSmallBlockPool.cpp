/*
 * Hands out equal-size blocks from chunks that sit on one of two lists, roomy or full, and moves a
 * chunk between them as it fills and empties. Allocate takes from the first roomy chunk, reusing
 * released blocks before carving new ones, and makes a chunk only when the roomy list is empty.
 * Free works from the chunk alone, because the pool may be gone by then: the chunk's pool pointer
 * tells whether lists and counts still need upkeep. IsFull decides which list a chunk belongs on,
 * so Free has to ask it before the free list changes.
 */
#include "objects/detail/KrzSmallBlockPool.h"

#include "foundation/KrzMemory.h"

#include <cstring>
#include <initializer_list>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRZ_POOL_POISONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KRZ_POOL_POISONS 1
#endif
#if defined(KRZ_POOL_POISONS)
#include <sanitizer/asan_interface.h>
#endif

namespace krzsdk::detail {

namespace {

// Free blocks stay poisoned under the address sanitizer, so a use after release is still caught.
void Poison(void* block, std::size_t size) noexcept
{
#if defined(KRZ_POOL_POISONS)
    ASAN_POISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void Unpoison(void* block, std::size_t size) noexcept
{
#if defined(KRZ_POOL_POISONS)
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

// Below the size whose release makes the C library merge all its small free blocks at once.
constexpr std::size_t kChunkBytes = 32 * 1024 - 32;
// Below the C library's large-request size (1008 bytes with its header): a large request merges
// every small free block first, and a manager's first chunk comes while its heap is full of them.
constexpr std::size_t kFirstChunkBytes = 960;

} // namespace

struct KrzSmallBlockChunk {
    KrzSmallBlockPool* pool;  // null once detached
    KrzSmallBlockChunk* previous;
    KrzSmallBlockChunk* next;
    // Released blocks chained through their own first bytes, last released first; a null link ends
    // the chain.
    void* freeList;
    std::int32_t used;
    std::int32_t carved;
    std::int32_t capacity;  // blocks
    std::uint32_t bytes;    // header included

    static constexpr std::size_t kHeaderBytes = 48;

    unsigned char* Blocks() noexcept { return reinterpret_cast<unsigned char*>(this) + kHeaderBytes; }

    static void Unlink(KrzSmallBlockChunk*& head, KrzSmallBlockChunk* chunk) noexcept
    {
        if (chunk->previous) chunk->previous->next = chunk->next;
        else head = chunk->next;
        if (chunk->next) chunk->next->previous = chunk->previous;
        chunk->previous = nullptr;
        chunk->next = nullptr;
    }

    static void Push(KrzSmallBlockChunk*& head, KrzSmallBlockChunk* chunk) noexcept
    {
        chunk->previous = nullptr;
        chunk->next = head;
        if (head) head->previous = chunk;
        head = chunk;
    }

    // Looks at the free list and the carving mark, not at `used`: a fully carved chunk is roomy
    // again once a block has come back.
    bool IsFull() const noexcept { return freeList == nullptr && carved == capacity; }

    static void Release(KrzSmallBlockChunk* chunk) noexcept
    {
        // The heap may reuse this memory for anything, so none of it can go back poisoned.
        Unpoison(chunk, chunk->bytes);
        KrzFree(chunk);
    }
};

static_assert(sizeof(KrzSmallBlockChunk) <= KrzSmallBlockChunk::kHeaderBytes, "chunk header fits");

KrzSmallBlockPool::KrzSmallBlockPool(std::size_t blockSize) noexcept
{
    // Blocks keep the alignment of a pointer and hold the free-list link.
    if (blockSize < sizeof(void*)) blockSize = sizeof(void*);
    // Rounds up to a multiple of 8: a request of 100 bytes becomes 104, which gives 8 blocks in
    // the first chunk (912 / 104) and at most 314 in a later one (32688 / 104).
    mBlockSize = (blockSize + 7) & ~std::size_t(7);
    const std::size_t room = kChunkBytes - KrzSmallBlockChunk::kHeaderBytes;
    const std::size_t firstRoom = kFirstChunkBytes - KrzSmallBlockChunk::kHeaderBytes;
    // A block larger than the room leaves both capacities at 0, and Allocate then answers null.
    mMaxCapacity = mBlockSize <= room ? static_cast<std::int32_t>(room / mBlockSize) : 0;
    mNextCapacity = mMaxCapacity == 0 ? 0 : static_cast<std::int32_t>(firstRoom / mBlockSize);
    // Blocks of 920 to 32688 bytes miss the first chunk's room, so they start with one block per
    // chunk.
    if (mMaxCapacity != 0 && mNextCapacity == 0) mNextCapacity = 1;
}

KrzSmallBlockPool::~KrzSmallBlockPool()
{
    for (KrzSmallBlockChunk* list : {mRoomy, mFull}) {
        for (KrzSmallBlockChunk* chunk = list; chunk;) {
            KrzSmallBlockChunk* next = chunk->next;
            chunk->pool = nullptr;
            chunk->previous = nullptr;
            chunk->next = nullptr;
            chunk = next;
        }
    }
    mRoomy = nullptr;
    mFull = nullptr;
    mChunkCount = 0;
}

void* KrzSmallBlockPool::Allocate(KrzSmallBlockChunk*& chunkOut) noexcept
{
    chunkOut = nullptr;
    if (mNextCapacity == 0) return nullptr;
    KrzSmallBlockChunk* chunk = mRoomy;
    if (chunk == nullptr) {
        const std::size_t room = std::size_t(mNextCapacity) * mBlockSize;
        const std::size_t bytes = KrzSmallBlockChunk::kHeaderBytes + room;
        chunk = static_cast<KrzSmallBlockChunk*>(KrzMalloc(bytes));
        // mNextCapacity is untouched on failure, so a later call tries the same size again.
        if (chunk == nullptr) return nullptr;
        chunk->pool = this;
        chunk->freeList = nullptr;
        chunk->used = 0;
        chunk->carved = 0;
        // With 104-byte blocks the capacities run 8, 16, 32, 64, 128, 256 and then stay at 314.
        chunk->capacity = mNextCapacity;
        chunk->bytes = static_cast<std::uint32_t>(bytes);
        KrzSmallBlockChunk::Push(mRoomy, chunk);
        Poison(chunk->Blocks(), room);
        ++mChunkCount;
        // Doubling keeps the count of chunk allocations logarithmic in the blocks asked for.
        mNextCapacity = mNextCapacity <= mMaxCapacity / 2 ? mNextCapacity * 2 : mMaxCapacity;
    }
    void* block;
    if (chunk->freeList) {
        block = chunk->freeList;
        // The link to the next free block lies inside the poisoned block, so the block is opened
        // before the link is read.
        Unpoison(block, mBlockSize);
        std::memcpy(&chunk->freeList, block, sizeof(void*));
    } else {
        block = chunk->Blocks() + std::size_t(chunk->carved) * mBlockSize;
        ++chunk->carved;
        Unpoison(block, mBlockSize);
    }
    ++chunk->used;
    // A chunk that has just given its last block must leave the roomy list at once, since the next
    // call takes the first roomy chunk without checking it.
    if (chunk->IsFull()) {
        KrzSmallBlockChunk::Unlink(mRoomy, chunk);
        KrzSmallBlockChunk::Push(mFull, chunk);
    }
    chunkOut = chunk;
    return block;
}

void KrzSmallBlockPool::Free(KrzSmallBlockChunk* chunk, void* block) noexcept
{
    if (chunk == nullptr || block == nullptr) return;
    KrzSmallBlockPool* pool = chunk->pool;
    if (--chunk->used == 0) {
        if (pool) {
            // The block is not on the free list yet, so IsFull still tells which list holds the
            // chunk; a chunk of one block leaves from the full list.
            KrzSmallBlockChunk::Unlink(chunk->IsFull() ? pool->mFull : pool->mRoomy, chunk);
            --pool->mChunkCount;
        }
        KrzSmallBlockChunk::Release(chunk);
        return;
    }
    if (pool == nullptr) return;  // detached: only its count matters now
    const bool wasFull = chunk->IsFull();
    // The link is written before the block is poisoned; the other order would trip the sanitizer.
    std::memcpy(block, &chunk->freeList, sizeof(void*));
    chunk->freeList = block;
    Poison(block, pool->mBlockSize);
    if (wasFull) {
        KrzSmallBlockChunk::Unlink(pool->mFull, chunk);
        KrzSmallBlockChunk::Push(pool->mRoomy, chunk);
    }
}

KrzSmallBlockPool* KrzSmallBlockPool::PoolOf(const KrzSmallBlockChunk* chunk) noexcept
{
    return chunk ? chunk->pool : nullptr;
}

} // namespace krzsdk::detail
