// Synchronisation objects of the SDK: a re-entrant critical section, a counting semaphore and a
// manual-reset event (safe from any thread), a yielding spin lock and a spin-locked free list.
// Allocation failures leave an object without its platform part: its operations then fail.
#pragma once

#include <atomic>
#include <cstdint>

namespace krzsdk {

struct KrzPlatformCriticalSection;
struct KrzSemaphoreCell;
struct KrzEventCell;

// Free-standing forms; destroy accepts null.
KrzPlatformCriticalSection* KrzCriticalSectionCreate(bool enterAtOnce) noexcept;
void KrzCriticalSectionDestroy(KrzPlatformCriticalSection* section) noexcept;
// Initial count 0, limit 2,147,483,647.
KrzSemaphoreCell* KrzSemaphoreCreate() noexcept;
void KrzSemaphoreDestroy(KrzSemaphoreCell* cell) noexcept;
// Manual reset, not signalled.
KrzEventCell* KrzEventCreate() noexcept;
void KrzEventDestroy(KrzEventCell* cell) noexcept;

// Re-entrant: the holding thread may enter again (and leaves as often as it entered).
class KrzCriticalSection {
public:
    explicit KrzCriticalSection(bool initiallyLocked = false) noexcept;
    virtual ~KrzCriticalSection();
    KrzCriticalSection(const KrzCriticalSection&) = delete;
    KrzCriticalSection& operator=(const KrzCriticalSection&) = delete;

    void Enter() noexcept;
    // Retries the non-blocking enter (yielding between tries) until it succeeds; then true.
    bool TryEnter() noexcept;
    void Leave() noexcept;

private:
    KrzPlatformCriticalSection* mSection;
};

class KrzSemaphore {
public:
    KrzSemaphore() noexcept;
    virtual ~KrzSemaphore();
    KrzSemaphore(const KrzSemaphore&) = delete;
    KrzSemaphore& operator=(const KrzSemaphore&) = delete;

    // Takes `count` units, waiting as long as needed for each; true when all were taken.
    bool Wait(int count = 1) noexcept;
    // Releases `count` (> 0) units; false when that would pass the limit.
    bool Signal(int count = 1) noexcept;

private:
    KrzSemaphoreCell* mCell;
};

class KrzEvent {
public:
    KrzEvent() noexcept;
    virtual ~KrzEvent();
    KrzEvent(const KrzEvent&) = delete;
    KrzEvent& operator=(const KrzEvent&) = delete;

    bool Set() noexcept;
    bool Reset() noexcept;
    bool IsSignalled() noexcept;
    // Waits until the event is set.
    bool Wait() noexcept;

private:
    KrzEventCell* mCell;
};

// One 64-bit word: 0 free, 1 held. Acquire yields the time slice after each failed attempt.
struct KrzSpinLock {
    std::atomic<std::int64_t> word{0};

    void Initialize() noexcept { word.store(0, std::memory_order_relaxed); }
    void Acquire() noexcept;
    void Release() noexcept { word.store(0, std::memory_order_release); }
};

// A singly linked list of free blocks whose first pointer-sized word links to the next.
class KrzLockedFreeList {
public:
    void Push(void* block) noexcept;
    // Null when the list is empty. The empty test runs without the lock, so a Push racing with
    // it may be missed; the head is checked again under the lock before it is taken.
    void* Pop() noexcept;

private:
    KrzSpinLock mLock;
    std::atomic<void*> mHead{nullptr};
};

} // namespace krzsdk
