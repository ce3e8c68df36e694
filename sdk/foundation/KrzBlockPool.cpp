/*
 * Hands out blocks of one size, cut from large chunks, and takes them back in any order. Allocate
 * serves from the current chunk, reusing freed blocks before cutting new ones; when that chunk is
 * used up it looks for another with room, and it adds a chunk when no block is left at all. Free
 * finds the owning chunk by binary search on the address, so the chunk list must stay sorted. The
 * available count and the current index must be updated with every change, since Allocate chooses
 * its path by them. Create comes before any other call on a handle, Destroy last.
 */
#include "foundation/KrzBlockPool.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"

namespace krzsdk {

namespace {

// Blocks below carved have been handed out at least once and are now in use or on the free list;
// those from carved on are untouched.
struct KrzBlockPoolChunk {
    unsigned char* memory;
    void* freeListHead;
    std::int32_t carved;
};

} // namespace

// The available count covers free-list blocks and blocks not yet cut, over all chunks.
struct KrzBlockPoolRecord {
    std::uint64_t blockSize;
    std::uint64_t chunkSize;
    std::int64_t available;
    int currentChunk;  // index into chunks, -1 for none
    KrzArray<KrzBlockPoolChunk> chunks;  // sorted by ascending memory address
};

namespace {

constexpr std::uint64_t kMinimumBlockSize = 8;

// Rounds down: a chunk of 100 bytes with blocks of 24 gives 4 blocks and leaves 4 bytes unused.
// The result fits because Create limits the chunk size to INT32_MAX.
std::int32_t BlocksPerChunk(const KrzBlockPoolRecord& pool)
{
    return static_cast<std::int32_t>(pool.chunkSize / pool.blockSize);
}

bool HasBlockToGive(const KrzBlockPoolRecord& pool, const KrzBlockPoolChunk& chunk)
{
    return chunk.freeListHead != nullptr || chunk.carved < BlocksPerChunk(pool);
}

// The first chunk whose memory is not below `address`, or the first whose end lies above it.
int LowerBoundByStart(const KrzBlockPoolRecord& pool, std::uintptr_t address)
{
    int low = 0;
    int high = pool.chunks.GetCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (reinterpret_cast<std::uintptr_t>(pool.chunks[middle].memory) < address) low = middle + 1;
        else high = middle;
    }
    return low;
}

int LowerBoundByEnd(const KrzBlockPoolRecord& pool, std::uintptr_t address)
{
    int low = 0;
    int high = pool.chunks.GetCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        // The end is exclusive. With 1000-byte chunks at 1000 and 5000, address 1999 finds index 0
        // and address 2000 finds index 1.
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(pool.chunks[middle].memory) + pool.chunkSize;
        if (end <= address) low = middle + 1;
        else high = middle;
    }
    return low;
}

bool AddChunk(KrzBlockPoolRecord& pool)
{
    void* memory = KrzMalloc(static_cast<std::size_t>(pool.chunkSize));
    if (memory == nullptr) return false;
    // Inserted at its place by address: the list stays sorted without sorting it again.
    const int position = LowerBoundByStart(pool, reinterpret_cast<std::uintptr_t>(memory));
    if (pool.chunks.InsertAt(position, KrzBlockPoolChunk{static_cast<unsigned char*>(memory), nullptr, 0}) < 0) {
        KrzFree(memory);
        return false;
    }
    // The insertion may have shifted the indexes of other chunks, so the current index is set
    // anew, to the chunk with fresh blocks.
    pool.currentChunk = position;
    pool.available += BlocksPerChunk(pool);
    return true;
}

void ReleaseChunks(KrzBlockPoolRecord& pool)
{
    for (KrzBlockPoolChunk& chunk : pool.chunks) KrzFree(chunk.memory);
    pool.chunks.RemoveRange(0, pool.chunks.GetCount());
    pool.currentChunk = -1;
    pool.available = 0;
}

} // namespace

KrzBlockPool* KrzBlockPool::Create(KrzBlockPool* handle, std::uint64_t blockSize, std::uint64_t chunkSize) noexcept
{
    if (handle == nullptr) return nullptr;
    // The old pointer is overwritten unread, so a handle that still holds a pool must go through
    // Destroy first.
    handle->mPool = nullptr;
    if (blockSize < kMinimumBlockSize) blockSize = kMinimumBlockSize;
    if (chunkSize < blockSize || chunkSize > static_cast<std::uint64_t>(INT32_MAX)) return handle;

    void* memory = KrzMalloc(sizeof(KrzBlockPoolRecord));
    if (memory == nullptr) return handle;
    // The memory is raw, and the chunk list in the record needs its constructor; Destroy runs the
    // matching destructor by hand.
    handle->mPool = ::new (memory) KrzBlockPoolRecord{blockSize, chunkSize, 0, -1, {}};
    return handle;
}

void* KrzBlockPool::Allocate(KrzBlockPool* handle) noexcept
{
    if (handle == nullptr || handle->mPool == nullptr) return nullptr;
    KrzBlockPoolRecord& pool = *handle->mPool;

    // Nothing left anywhere calls for a new chunk. Blocks left but no current chunk means another
    // chunk has room, and the lowest address is taken.
    if (pool.available == 0) {
        if (!AddChunk(pool)) return nullptr;
    } else if (pool.currentChunk < 0) {
        for (int i = 0; i < pool.chunks.GetCount(); ++i) {
            if (HasBlockToGive(pool, pool.chunks[i])) {
                pool.currentChunk = i;
                break;
            }
        }
        if (pool.currentChunk < 0) return nullptr;  // only reachable through a caller error
    }

    KrzBlockPoolChunk& chunk = pool.chunks[pool.currentChunk];
    void* block;
    if (chunk.freeListHead != nullptr) {
        block = chunk.freeListHead;
        void* next;
        // The link lies in the first bytes of the free block. It is copied bytewise because a
        // block size such as 12 does not align every block for a pointer.
        std::memcpy(&next, block, sizeof(next));
        chunk.freeListHead = next;
    } else {
        block = chunk.memory + static_cast<std::uint64_t>(chunk.carved) * pool.blockSize;
        ++chunk.carved;
    }
    --pool.available;
    // A used-up chunk must not stay current: the next call would cut a block past its end.
    if (!HasBlockToGive(pool, chunk)) pool.currentChunk = -1;
    return block;
}

void KrzBlockPool::Free(KrzBlockPool* handle, void* block) noexcept
{
    if (handle == nullptr || handle->mPool == nullptr || block == nullptr) return;
    KrzBlockPoolRecord& pool = *handle->mPool;
    const auto address = reinterpret_cast<std::uintptr_t>(block);

    int owner = -1;
    // The current chunk is tried first, which saves the search when blocks are freed soon after
    // they were allocated.
    if (pool.currentChunk >= 0) {
        const auto start = reinterpret_cast<std::uintptr_t>(pool.chunks[pool.currentChunk].memory);
        if (start <= address && address < start + pool.chunkSize) owner = pool.currentChunk;
    }
    if (owner < 0) owner = LowerBoundByEnd(pool, address);
    if (owner >= pool.chunks.GetCount()) return;  // not a block of this pool

    KrzBlockPoolChunk& chunk = pool.chunks[owner];
    std::memcpy(block, &chunk.freeListHead, sizeof(chunk.freeListHead));
    chunk.freeListHead = block;
    ++pool.available;
    // An existing current chunk is kept; otherwise the owner now has at least this block to give.
    if (pool.currentChunk < 0) pool.currentChunk = owner;
}

void KrzBlockPool::Clear(KrzBlockPool* handle) noexcept
{
    if (handle == nullptr || handle->mPool == nullptr) return;
    ReleaseChunks(*handle->mPool);
}

void KrzBlockPool::Destroy(KrzBlockPool* handle) noexcept
{
    if (handle == nullptr) return;
    if (KrzBlockPoolRecord* pool = handle->mPool) {
        ReleaseChunks(*pool);
        pool->~KrzBlockPoolRecord();  // releases the chunk list's storage
        KrzFree(pool);
    }
    handle->mPool = nullptr;
}

std::uint64_t KrzBlockPool::GetBlockSize() const noexcept
{
    return mPool != nullptr ? mPool->blockSize : 0;
}

std::int64_t KrzBlockPool::GetAvailable() const noexcept
{
    return mPool != nullptr ? mPool->available : 0;
}

int KrzBlockPool::GetChunkCount() const noexcept
{
    return mPool != nullptr ? mPool->chunks.GetCount() : 0;
}

} // namespace krzsdk
