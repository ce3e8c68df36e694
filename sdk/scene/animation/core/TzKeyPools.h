// Process-wide key storage of every curve core: the key-block cache (recycled 1,024-byte blocks,
// also used for block tables of that length), the attribute pool with the shared default record,
// the general free-list pool (plain, or locked for use from several threads) and the byte total.
// Set up by the first manager and torn down by the last; the cache and the attribute pool are
// unlocked, so key storage is changed by one thread at a time.
#pragma once

#include "scene/animation/core/TzCurveTypes.h"

#include <atomic>
#include <cstdint>

namespace krzsdk {

class KrzLockedFreeList;

// Fixed-size elements recycled through a free list. Locked mode serialises the list with a spin
// lock and keeps the free count with atomic adds, so several threads may share one pool.
class TzFreeListPool {
public:
    TzFreeListPool() noexcept = default;
    ~TzFreeListPool() { Destroy(); }
    TzFreeListPool(const TzFreeListPool&) = delete;
    TzFreeListPool& operator=(const TzFreeListPool&) = delete;

    // Makes initialCount elements at once. False (and nothing held) when memory is short or the
    // sizes are negative. Elements are at least one pointer wide (the free list links through them).
    bool Create(std::int64_t elementSize, std::int64_t initialCount, bool unbounded, bool locked) noexcept;
    // Releases every free element; elements still handed out stay with their holders.
    void Destroy() noexcept;
    // A free element (its contents as left) or a new one; null when bounded and at the limit, or
    // when memory is short.
    void* Allocate() noexcept;
    // A free element only; null when none is held.
    void* TryAllocate() noexcept;
    void Free(void* element) noexcept;

    std::int64_t GetFreeCount() const noexcept { return mFreeCount.load(std::memory_order_relaxed); }
    std::int64_t GetLimit() const noexcept { return mLimit; }
    std::int64_t GetElementSize() const noexcept { return mElementSize; }
    bool IsLocked() const noexcept { return mLocked; }
    bool IsCreated() const noexcept { return mCreated; }

private:
    void* Pop() noexcept;

    std::int64_t mLimit = 0;
    std::atomic<std::int64_t> mFreeCount{0};
    KrzLockedFreeList* mLockedList = nullptr; // locked mode
    void* mPlainHead = nullptr;               // plain mode: intrusive list
    std::int64_t mElementSize = 0;
    bool mUnbounded = false;
    bool mLocked = false;
    bool mCreated = false;
};

// Recycles blocks of one length; keeps up to the reserve count free (zero-filled) and returns the
// rest to memory at once.
class TzKeyBlockCache {
public:
    TzKeyBlockCache() noexcept = default;
    ~TzKeyBlockCache() { Destroy(); }
    TzKeyBlockCache(const TzKeyBlockCache&) = delete;
    TzKeyBlockCache& operator=(const TzKeyBlockCache&) = delete;

    void Initialize(std::int32_t blockLength, std::int32_t reserveCount) noexcept;
    // Zero-filled block; null when memory is short.
    void* Allocate() noexcept;
    // block must be one this cache handed out.
    void Free(void* block) noexcept;
    // False when the free blocks could not all be made (those made are kept).
    bool SetReserveCount(std::int32_t count) noexcept;
    bool Fill() noexcept;
    // Releases every free block. Blocks still handed out stay allocated with their holders.
    void Destroy() noexcept;

    std::int32_t GetBlockLength() const noexcept { return mBlockLength; }
    std::int32_t GetReserveCount() const noexcept { return mReserveCount; }
    std::int32_t GetFreeCount() const noexcept { return mFreeCount; }
    std::int64_t GetHandedOutCount() const noexcept { return mHandedOut; }

private:
    bool MakeFreeBlock() noexcept;
    void ReleaseFreeBlock() noexcept;

    void* mFreeHead = nullptr; // free blocks, linked through their first word
    std::int64_t mHandedOut = 0;
    std::int32_t mReserveCount = 0;
    std::int32_t mBlockLength = 0;
    std::int32_t mFreeCount = 0;
};

// Attribute records: recycled without limit; the shared default record is held by the pool.
class TzKeyAttributePool {
public:
    bool Create() noexcept;
    void Destroy() noexcept;
    // A record cleared to zeros (reference count 0 included); null when memory is short.
    TzKeyAttribute* Allocate() noexcept;
    void Free(TzKeyAttribute* record) noexcept;
    TzKeyAttribute* GetDefaultRecord() const noexcept { return mDefault; }
    std::int32_t GetHandedOutCount() const noexcept { return mHandedOut; }
    TzFreeListPool& GetFreeListPool() noexcept { return mPool; }

private:
    TzFreeListPool mPool;
    TzKeyAttribute* mDefault = nullptr;
    std::int32_t mHandedOut = 0;
};

// Set-up (first manager) and tear-down (last manager). Set-up is false, leaving nothing behind,
// when memory is short; running it again while set up changes nothing.
bool TzKeyPoolSetUp() noexcept;
void TzKeyPoolTearDown() noexcept;
bool TzKeyPoolsExist() noexcept;

// Key storage memory: a length equal to the cache's block length comes from (and goes back to)
// the cache; any other length is zero-filled from KrzCalloc and counted in the byte total.
void* TzKeyMemoryAllocate(std::int64_t length) noexcept;
void TzKeyMemoryFree(void* pointer, std::int64_t length) noexcept;
// Bytes of key storage obtained from memory (free cached blocks included).
std::int64_t TzKeyMemoryUsage() noexcept;

TzKeyBlockCache* TzGetKeyBlockCache() noexcept;
TzKeyAttributePool* TzGetKeyAttributePool() noexcept;
// Without pools (no manager) records come straight from memory and the default record is a static
// one, so a curve core works on its own too.
TzKeyAttribute* TzKeyAttributeAllocate() noexcept;
void TzKeyAttributeFree(TzKeyAttribute* record) noexcept;
TzKeyAttribute* TzKeyDefaultAttribute() noexcept;

// 1e-5 s; written again by every curve constructor.
KrzTimeValue TzGetMinimumKeySpacing() noexcept;
void TzSetMinimumKeySpacing(KrzTimeValue spacing) noexcept;

} // namespace krzsdk
