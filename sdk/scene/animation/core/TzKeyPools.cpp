// Key-block cache, attribute pool, free-list pool and the key-storage byte total.
#include "scene/animation/core/TzKeyPools.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzSync.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// Recycles the memory that animation curves keep their keys in and counts the bytes taken for it.
// TzKeyPoolSetUp builds a block cache and an attribute pool and publishes both through file-level
// pointers, which TzKeyPoolTearDown clears again. The key memory and attribute functions look at
// those pointers on each call and fall back to KrzMemory calls when a pool is absent, so the
// counts balance when memory goes back under the same set-up state it came from. Free elements are
// linked through their own first bytes, so their old contents do not survive a stay in a list.
constexpr std::int32_t kKeyBlockLength = 1024;
constexpr std::int32_t kKeyBlockReserve = 1;

TzKeyBlockCache* gBlockCache = nullptr;
TzKeyAttributePool* gAttributePool = nullptr;
std::int64_t gByteTotal = 0;
KrzTimeValue gMinimumKeySpacing(461861);

// Used while no pool exists; the hold of one reference keeps it from ever being released.
TzKeyAttribute gStaticDefault = {TzKeyFlags::DefaultFlags, {0, 0, TzKeyData::DefaultWeightWord, 0}, 1};

void*& LinkOf(void* element) noexcept
{
    return *static_cast<void**>(element);
}

// Value-initialises the object, so plain members start at zero. The memory does not come from
// operator new, hence the matching DeleteWithKrzMemory below.
template <typename T>
T* NewWithKrzMemory() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? ::new (memory) T() : nullptr;
}

// Runs the destructor by hand before the memory goes back. Null is accepted, so failure paths can
// call it without a test.
template <typename T>
void DeleteWithKrzMemory(T* object) noexcept
{
    if (!object) return;
    object->~T();
    KrzFree(object);
}

} // namespace

// --- TzFreeListPool ------------------------------------------------------------------------------

bool TzFreeListPool::Create(std::int64_t elementSize, std::int64_t initialCount, bool unbounded, bool locked) noexcept
{
    // Old elements are released before the sizes change. An element still out from an earlier
    // creation must not come back afterwards if the size differs, since Free would link it among
    // the new ones.
    Destroy();
    if (elementSize < 0 || initialCount < 0) return false;
    // With 8-byte pointers, a requested size of 5 becomes 8.
    mElementSize = elementSize < static_cast<std::int64_t>(sizeof(void*)) ? static_cast<std::int64_t>(sizeof(void*)) : elementSize;
    mLimit = unbounded ? INT64_MAX : initialCount;
    mUnbounded = unbounded;
    mLocked = locked;
    mFreeCount.store(0, std::memory_order_relaxed);
    if (locked) {
        mLockedList = NewWithKrzMemory<KrzLockedFreeList>();
        if (!mLockedList) return false;
    }
    // Has to be set before the loop: Free ignores elements while the pool is not created, and
    // Destroy on the failure path would release nothing.
    mCreated = true;
    for (std::int64_t i = 0; i < initialCount; ++i) {
        void* element = KrzMalloc(static_cast<std::size_t>(mElementSize));
        if (!element) {
            Destroy();
            return false;
        }
        Free(element);
    }
    return true;
}

// Takes the head of the list the mode uses and leaves mFreeCount to the caller: TryAllocate
// subtracts one, Destroy sets it to zero once the list is empty.
void* TzFreeListPool::Pop() noexcept
{
    if (mLocked) return mLockedList ? mLockedList->Pop() : nullptr;
    void* element = mPlainHead;
    if (element) mPlainHead = LinkOf(element);
    return element;
}

void TzFreeListPool::Destroy() noexcept
{
    if (!mCreated) return;
    while (void* element = Pop()) KrzFree(element);
    DeleteWithKrzMemory(mLockedList);
    mLockedList = nullptr;
    mPlainHead = nullptr;
    mFreeCount.store(0, std::memory_order_relaxed);
    mCreated = false;
}

void* TzFreeListPool::TryAllocate() noexcept
{
    if (!mCreated) return nullptr;
    void* element = Pop();
    if (element) mFreeCount.fetch_sub(1, std::memory_order_relaxed);
    return element;
}

void* TzFreeListPool::Allocate() noexcept
{
    if (!mCreated) return nullptr;
    if (void* element = TryAllocate()) return element;
    if (!mUnbounded && GetFreeCount() >= mLimit) return nullptr;
    return KrzMalloc(static_cast<std::size_t>(mElementSize));
}

void TzFreeListPool::Free(void* element) noexcept
{
    if (!element || !mCreated) return;
    if (mLocked) {
        mLockedList->Push(element);
    } else {
        LinkOf(element) = mPlainHead;
        mPlainHead = element;
    }
    // The element is in the list before the count rises, so in locked mode another thread can take
    // it in between and the count can briefly differ from the list's length.
    mFreeCount.fetch_add(1, std::memory_order_relaxed);
}

// --- TzKeyBlockCache -----------------------------------------------------------------------------

void TzKeyBlockCache::Initialize(std::int32_t blockLength, std::int32_t reserveCount) noexcept
{
    // Runs before mBlockLength changes, because ReleaseFreeBlock subtracts that length from the
    // byte total for each old block.
    Destroy();
    mBlockLength = blockLength < static_cast<std::int32_t>(sizeof(void*)) ? static_cast<std::int32_t>(sizeof(void*)) : blockLength;
    mReserveCount = reserveCount < 0 ? 0 : reserveCount;
}

bool TzKeyBlockCache::MakeFreeBlock() noexcept
{
    void* block = KrzCalloc(static_cast<std::size_t>(mBlockLength), 1);
    if (!block) return false;
    gByteTotal += mBlockLength;
    LinkOf(block) = mFreeHead;
    mFreeHead = block;
    ++mFreeCount;
    return true;
}

void TzKeyBlockCache::ReleaseFreeBlock() noexcept
{
    void* block = mFreeHead;
    if (!block) return;
    mFreeHead = LinkOf(block);
    --mFreeCount;
    gByteTotal -= mBlockLength;
    KrzFree(block);
}

void* TzKeyBlockCache::Allocate() noexcept
{
    void* block = mFreeHead;
    if (block) {
        mFreeHead = LinkOf(block);
        LinkOf(block) = nullptr; // the rest was cleared when the block came back
        --mFreeCount;
    } else {
        block = KrzCalloc(static_cast<std::size_t>(mBlockLength), 1);
        if (!block) return nullptr;
        gByteTotal += mBlockLength;
    }
    ++mHandedOut;
    return block;
}

void TzKeyBlockCache::Free(void* block) noexcept
{
    if (!block) return;
    --mHandedOut;
    // With a reserve of 1, the first block returned is kept and a second one goes straight back to
    // memory.
    if (mFreeCount >= mReserveCount) {
        gByteTotal -= mBlockLength;
        KrzFree(block);
        return;
    }
    // Clear first, link second: the other order would wipe the link and lose the rest of the list.
    std::memset(block, 0, static_cast<std::size_t>(mBlockLength));
    LinkOf(block) = mFreeHead;
    mFreeHead = block;
    ++mFreeCount;
}

bool TzKeyBlockCache::SetReserveCount(std::int32_t count) noexcept
{
    // With three free blocks, a count of 1 releases two of them and a count of 5 makes two more.
    mReserveCount = count < 0 ? 0 : count;
    while (mFreeCount > mReserveCount) ReleaseFreeBlock();
    return Fill();
}

bool TzKeyBlockCache::Fill() noexcept
{
    while (mFreeCount < mReserveCount)
        if (!MakeFreeBlock()) return false;
    return true;
}

void TzKeyBlockCache::Destroy() noexcept
{
    while (mFreeHead) ReleaseFreeBlock();
    mFreeCount = 0;
}

// --- TzKeyAttributePool --------------------------------------------------------------------------

bool TzKeyAttributePool::Create() noexcept
{
    if (!mPool.Create(sizeof(TzKeyAttribute), 0, true, false)) return false;
    void* memory = mPool.Allocate();
    if (!memory) {
        mPool.Destroy();
        return false;
    }
    mDefault = ::new (memory) TzKeyAttribute{TzKeyFlags::DefaultFlags, {0, 0, TzKeyData::DefaultWeightWord, 0}, 1};
    // The default record came from mPool directly, so it is not part of this count.
    mHandedOut = 0;
    return true;
}

void TzKeyAttributePool::Destroy() noexcept
{
    // To mPool the default record is a handed-out element, so it has to rejoin the list before
    // mPool.Destroy can release it.
    if (mDefault) mPool.Free(mDefault);
    mDefault = nullptr;
    mPool.Destroy();
    mHandedOut = 0;
}

TzKeyAttribute* TzKeyAttributePool::Allocate() noexcept
{
    void* memory = mPool.Allocate();
    if (!memory) return nullptr;
    ++mHandedOut;
    // A recycled element still holds its list link and old fields; value-initialising it here is
    // what clears them.
    return ::new (memory) TzKeyAttribute();
}

void TzKeyAttributePool::Free(TzKeyAttribute* record) noexcept
{
    if (!record) return;
    --mHandedOut;
    mPool.Free(record);
}

// --- Process-wide functions ----------------------------------------------------------------------

bool TzKeyPoolSetUp() noexcept
{
    // Works on local pointers and publishes both at the end, so a failure leaves the globals as
    // they were. Where pool differs from gAttributePool, this call made the pool and has to undo
    // it.
    TzKeyAttributePool* pool = gAttributePool;
    if (!pool) {
        pool = NewWithKrzMemory<TzKeyAttributePool>();
        if (!pool || !pool->Create()) {
            DeleteWithKrzMemory(pool);
            return false;
        }
    }
    TzKeyBlockCache* cache = gBlockCache;
    if (!cache) {
        cache = NewWithKrzMemory<TzKeyBlockCache>();
        if (!cache) {
            if (pool != gAttributePool) {
                // Deleting alone would not release the default record, because it is no free
                // element until Destroy hands it back.
                pool->Destroy();
                DeleteWithKrzMemory(pool);
            }
            return false;
        }
        // The total restarts with a new cache: after a successful Fill it stands at 1,024 bytes,
        // the one reserve block.
        const std::int64_t savedTotal = gByteTotal;
        gByteTotal = 0;
        cache->Initialize(kKeyBlockLength, kKeyBlockReserve);
        if (!cache->Fill()) {
            // The cache goes before the total is restored, since its destructor subtracts the
            // blocks it releases from gByteTotal.
            DeleteWithKrzMemory(cache);
            gByteTotal = savedTotal;
            if (pool != gAttributePool) {
                pool->Destroy();
                DeleteWithKrzMemory(pool);
            }
            return false;
        }
    }
    gAttributePool = pool;
    gBlockCache = cache;
    return true;
}

void TzKeyPoolTearDown() noexcept
{
    if (gAttributePool) {
        gAttributePool->Destroy();
        DeleteWithKrzMemory(gAttributePool);
    }
    DeleteWithKrzMemory(gBlockCache);
    gAttributePool = nullptr;
    gBlockCache = nullptr;
    gByteTotal = 0;
}

bool TzKeyPoolsExist() noexcept
{
    return gAttributePool != nullptr && gBlockCache != nullptr;
}

void* TzKeyMemoryAllocate(std::int64_t length) noexcept
{
    if (length <= 0) return nullptr;
    if (gBlockCache && length == gBlockCache->GetBlockLength()) return gBlockCache->Allocate();
    void* memory = KrzCalloc(static_cast<std::size_t>(length), 1);
    if (memory) gByteTotal += length;
    return memory;
}

// The length must be the one given to TzKeyMemoryAllocate: it decides between cache and KrzFree,
// and it is the amount taken off the total.
void TzKeyMemoryFree(void* pointer, std::int64_t length) noexcept
{
    if (!pointer) return;
    if (gBlockCache && length == gBlockCache->GetBlockLength()) {
        gBlockCache->Free(pointer);
        return;
    }
    gByteTotal -= length;
    KrzFree(pointer);
}

std::int64_t TzKeyMemoryUsage() noexcept
{
    return gByteTotal;
}

TzKeyBlockCache* TzGetKeyBlockCache() noexcept
{
    return gBlockCache;
}

TzKeyAttributePool* TzGetKeyAttributePool() noexcept
{
    return gAttributePool;
}

TzKeyAttribute* TzKeyAttributeAllocate() noexcept
{
    if (gAttributePool) return gAttributePool->Allocate();
    void* memory = KrzCalloc(1, sizeof(TzKeyAttribute));
    return memory ? ::new (memory) TzKeyAttribute() : nullptr;
}

// Does not look at the reference count, so the caller must have dropped the last reference. The
// default records are shared and are turned away here.
void TzKeyAttributeFree(TzKeyAttribute* record) noexcept
{
    if (!record || record == &gStaticDefault) return;
    if (gAttributePool) {
        if (record == gAttributePool->GetDefaultRecord()) return;
        gAttributePool->Free(record);
        return;
    }
    KrzFree(record);
}

// The answer changes with set-up and tear-down; a pointer to the pool's record must not be kept
// past TzKeyPoolTearDown.
TzKeyAttribute* TzKeyDefaultAttribute() noexcept
{
    return gAttributePool ? gAttributePool->GetDefaultRecord() : &gStaticDefault;
}

KrzTimeValue TzGetMinimumKeySpacing() noexcept
{
    return gMinimumKeySpacing;
}

void TzSetMinimumKeySpacing(KrzTimeValue spacing) noexcept
{
    gMinimumKeySpacing = spacing;
}

} // namespace krzsdk
