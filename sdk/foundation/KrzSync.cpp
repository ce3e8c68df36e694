/*
 * Wraps the standard mutex and condition variable in heap cells that the lock, semaphore and event
 * classes own through one pointer, created in the constructor and released in the destructor. A
 * cell that could not be allocated leaves that pointer null, which the operations test first.
 * Signal and Set change the state under the cell's mutex and notify after unlocking it. The free
 * list allocates nothing: its spin lock guards a chain threaded through the blocks themselves.
 */
#include "foundation/KrzSync.h"

#include "foundation/KrzMemory.h"

#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace krzsdk {

struct KrzPlatformCriticalSection {
    std::recursive_mutex mutex;
};

struct KrzSemaphoreCell {
    std::mutex mutex;
    std::condition_variable available;
    std::int64_t count = 0;
};

struct KrzEventCell {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

namespace {

template <typename T>
T* CreateCell() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

// The memory came from KrzMalloc, so the destructor runs by hand before KrzFree; a plain delete
// would not match. No thread may still hold or wait on the cell.
template <typename T>
void DestroyCell(T* cell) noexcept
{
    if (!cell) return;
    cell->~T();
    KrzFree(cell);
}

constexpr std::int64_t kSemaphoreLimit = INT_MAX;

} // namespace

KrzPlatformCriticalSection* KrzCriticalSectionCreate(bool enterAtOnce) noexcept
{
    KrzPlatformCriticalSection* section = CreateCell<KrzPlatformCriticalSection>();
    if (section && enterAtOnce) section->mutex.lock();
    return section;
}

void KrzCriticalSectionDestroy(KrzPlatformCriticalSection* section) noexcept
{
    DestroyCell(section);
}

KrzSemaphoreCell* KrzSemaphoreCreate() noexcept { return CreateCell<KrzSemaphoreCell>(); }
void KrzSemaphoreDestroy(KrzSemaphoreCell* cell) noexcept { DestroyCell(cell); }
KrzEventCell* KrzEventCreate() noexcept { return CreateCell<KrzEventCell>(); }
void KrzEventDestroy(KrzEventCell* cell) noexcept { DestroyCell(cell); }

KrzCriticalSection::KrzCriticalSection(bool initiallyLocked) noexcept
    : mSection(KrzCriticalSectionCreate(initiallyLocked))
{
}

KrzCriticalSection::~KrzCriticalSection() { KrzCriticalSectionDestroy(mSection); }

void KrzCriticalSection::Enter() noexcept
{
    if (mSection) mSection->mutex.lock();
}

bool KrzCriticalSection::TryEnter() noexcept
{
    if (!mSection) return false;
    while (!mSection->mutex.try_lock()) std::this_thread::yield();
    return true;
}

void KrzCriticalSection::Leave() noexcept
{
    if (mSection) mSection->mutex.unlock();
}

KrzSemaphore::KrzSemaphore() noexcept : mCell(KrzSemaphoreCreate()) {}
KrzSemaphore::~KrzSemaphore() { KrzSemaphoreDestroy(mCell); }

// Units are taken one by one and the mutex is dropped between them, so a call for 3 can hold 2
// while it waits for the third. A count of zero or less takes nothing and succeeds.
bool KrzSemaphore::Wait(int count) noexcept
{
    if (!mCell) return false;
    for (int i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> lock(mCell->mutex);
        mCell->available.wait(lock, [this] { return mCell->count > 0; });
        --mCell->count;
    }
    return true;
}

bool KrzSemaphore::Signal(int count) noexcept
{
    if (!mCell || count <= 0) return false;
    {
        std::lock_guard<std::mutex> lock(mCell->mutex);
        // The sum is 64-bit, so 2,147,483,647 plus 1 is compared without overflow; a refused call
        // adds nothing.
        if (mCell->count + count > kSemaphoreLimit) return false;
        mCell->count += count;
    }
    if (count == 1)
        mCell->available.notify_one();
    else
        mCell->available.notify_all();
    return true;
}

KrzEvent::KrzEvent() noexcept : mCell(KrzEventCreate()) {}
KrzEvent::~KrzEvent() { KrzEventDestroy(mCell); }

bool KrzEvent::Set() noexcept
{
    if (!mCell) return false;
    {
        std::lock_guard<std::mutex> lock(mCell->mutex);
        mCell->signalled = true;
    }
    mCell->changed.notify_all();
    return true;
}

bool KrzEvent::Reset() noexcept
{
    if (!mCell) return false;
    std::lock_guard<std::mutex> lock(mCell->mutex);
    mCell->signalled = false;
    return true;
}

bool KrzEvent::IsSignalled() noexcept
{
    if (!mCell) return false;
    std::lock_guard<std::mutex> lock(mCell->mutex);
    return mCell->signalled;
}

bool KrzEvent::Wait() noexcept
{
    if (!mCell) return false;
    std::unique_lock<std::mutex> lock(mCell->mutex);
    // The predicate absorbs spurious wake-ups and returns at once when the event is already set.
    // The flag stays set afterwards, so later waits pass too until Reset.
    mCell->changed.wait(lock, [this] { return mCell->signalled; });
    return true;
}

void KrzSpinLock::Acquire() noexcept
{
    while (word.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
}

// The link overwrites the block's first bytes, so a block must be pointer-aligned, at least
// pointer-sized and no longer in use.
void KrzLockedFreeList::Push(void* block) noexcept
{
    if (!block) return;
    mLock.Acquire();
    *static_cast<void**>(block) = mHead.load(std::memory_order_relaxed);
    mHead.store(block, std::memory_order_relaxed);
    mLock.Release();
}

void* KrzLockedFreeList::Pop() noexcept
{
    if (!mHead.load(std::memory_order_relaxed)) return nullptr;
    mLock.Acquire();
    void* block = mHead.load(std::memory_order_relaxed);
    if (block) mHead.store(*static_cast<void**>(block), std::memory_order_relaxed);
    mLock.Release();
    return block;
}

} // namespace krzsdk
