/*
 * Runs one entry function on a pthread and lets its owner hold, stop and wait for it. Each thread
 * has a heap record shared by the owner and the thread body, with a mutex and condition variable
 * guarding the suspend count and the stop, running and finished flags. The body waits on that
 * record until it is released or told to stop, then runs the entry and marks itself finished.
 * Stopping sets a flag and joins, so the entry has to poll for the request and return.
 */
#include "foundation/KrzThread.h"

#include "foundation/KrzMemory.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>

namespace krzsdk {

struct KrzThreadRecord {
    KrzThreadEntry entry = nullptr;
    void* argument = nullptr;
    pthread_t handle{};
    bool hasHandle = false;

    std::mutex mutex;
    std::condition_variable changed;
    int suspendCount = 0;
    bool running = false;       // the entry has begun
    bool finished = false;      // the thread body has returned
    bool stopRequested = false;
    KrzPriority priority = KrzPriority::Normal;
};

namespace {

// Set only while this thread's entry runs, so a stop query from a thread without a record finds
// null and answers false.
thread_local KrzThreadRecord* tCurrentRecord = nullptr;

void* ThreadBody(void* argument)
{
    KrzThreadRecord* record = static_cast<KrzThreadRecord*>(argument);
    bool run = false;
    {
        std::unique_lock<std::mutex> lock(record->mutex);
        // The predicate is tested before sleeping and after each wake-up, so a release that came
        // before the wait is not lost. A stop request also ends the wait, otherwise joining a
        // suspended thread would hang.
        record->changed.wait(lock, [record] {
            return record->suspendCount == 0 || record->stopRequested;
        });
        // A stop request wins over a release: when both are set the entry is skipped.
        run = !record->stopRequested;
        record->running = run;
    }
    if (run) {
        tCurrentRecord = record;
        record->entry(record->argument);
        tCurrentRecord = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->finished = true;
    }
    record->changed.notify_all();
    return nullptr;
}

bool IsValidPriority(KrzPriority priority) noexcept
{
    const int value = static_cast<int>(priority);
    return value >= 1 && value <= 7;
}

bool IsCallingThread(const KrzThreadRecord* record) noexcept
{
    return pthread_equal(record->handle, pthread_self()) != 0;
}

// Asks the thread to stop and joins it; the handle is closed afterwards.
bool StopAndJoin(KrzThreadRecord* record) noexcept
{
    if (!record || !record->hasHandle || IsCallingThread(record)) return false;
    {
        // The flag changes under the mutex so that it cannot slip in between the thread's test of
        // the predicate and its sleep.
        std::lock_guard<std::mutex> lock(record->mutex);
        record->stopRequested = true;
    }
    record->changed.notify_all();
    const bool joined = pthread_join(record->handle, nullptr) == 0;
    // Cleared even when the join failed, so later calls do not join the same handle again.
    record->hasHandle = false;
    return joined;
}

} // namespace

KrzThreadRecord* KrzThreadCreateRecord(KrzThreadEntry entry, void* argument, bool suspended) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzThreadRecord));
    if (!memory) return nullptr;
    KrzThreadRecord* record = new (memory) KrzThreadRecord();
    record->entry = entry;
    record->argument = argument;
    record->suspendCount = suspended ? 1 : 0;
    // A null entry yields a record without a handle, which the owner's methods answer with false,
    // Unknown or 2.
    if (!entry) return record;
    record->hasHandle = pthread_create(&record->handle, nullptr, &ThreadBody, record) == 0;
    return record;
}

KrzThreadRecord* KrzThreadCreateRecordWithPriority(KrzThreadEntry entry, void* argument,
                                                   KrzPriority priority, bool suspended) noexcept
{
    // Created suspended whatever the caller asked, so the priority is stored before the entry can
    // begin.
    KrzThreadRecord* record = KrzThreadCreateRecord(entry, argument, true);
    if (!record || !record->hasHandle) return record;
    if (IsValidPriority(priority)) record->priority = priority;
    if (!suspended) {
        {
            std::lock_guard<std::mutex> lock(record->mutex);
            record->suspendCount = 0;
        }
        record->changed.notify_all();
    }
    return record;
}

void KrzThreadFreeRecord(KrzThreadRecord* record) noexcept
{
    if (!record) return;
    if (record->hasHandle && IsCallingThread(record)) {
        // A thread freeing its own record cannot wait for itself: let it end on its own.
        pthread_detach(record->handle);
        record->hasHandle = false;
    }
    StopAndJoin(record);
    // The record was built by placement new in KrzMalloc memory, so it is destroyed and freed in
    // two steps.
    record->~KrzThreadRecord();
    KrzFree(record);
}

bool KrzThreadStopRequested() noexcept
{
    KrzThreadRecord* record = tCurrentRecord;
    if (!record) return false;
    std::lock_guard<std::mutex> lock(record->mutex);
    return record->stopRequested;
}

KrzThread::KrzThread(KrzThreadEntry entry, void* argument, bool suspended) noexcept
    : mRecord(KrzThreadCreateRecord(entry, argument, suspended))
{
}

KrzThread::KrzThread(KrzThreadEntry entry, void* argument, KrzPriority priority,
                     bool suspended) noexcept
    : mRecord(KrzThreadCreateRecordWithPriority(entry, argument, priority, suspended))
{
}

KrzThread::~KrzThread()
{
    KrzThreadFreeRecord(mRecord);
    mRecord = nullptr;
}

bool KrzThread::Suspend() noexcept
{
    if (!mRecord || !mRecord->hasHandle) return false;
    std::lock_guard<std::mutex> lock(mRecord->mutex);
    // The count is read only before the entry starts, so a later suspend could have no effect and
    // is refused.
    if (mRecord->running || mRecord->finished) return false;
    ++mRecord->suspendCount;
    return true;
}

bool KrzThread::Resume() noexcept
{
    if (!mRecord || !mRecord->hasHandle) return false;
    {
        std::lock_guard<std::mutex> lock(mRecord->mutex);
        // Surplus resumes are ignored. A thread created suspended and suspended once more has
        // count 2 and needs two resumes.
        if (mRecord->suspendCount > 0) --mRecord->suspendCount;
    }
    mRecord->changed.notify_all();
    return true;
}

bool KrzThread::Join() noexcept
{
    if (!mRecord || !mRecord->hasHandle || IsCallingThread(mRecord)) return false;
    const bool joined = pthread_join(mRecord->handle, nullptr) == 0;
    mRecord->hasHandle = false;
    return joined;
}

bool KrzThread::Kill() noexcept { return StopAndJoin(mRecord); }

KrzPriority KrzThread::GetPriority() const noexcept
{
    if (!mRecord || !mRecord->hasHandle) return KrzPriority::Unknown;
    return mRecord->priority;
}

bool KrzThread::SetPriority(KrzPriority priority) noexcept
{
    if (!IsValidPriority(priority) || !mRecord || !mRecord->hasHandle) return false;
    mRecord->priority = priority;
    return true;
}

int KrzThread::IsActive() const noexcept
{
    if (!mRecord || !mRecord->hasHandle) return 2;
    std::lock_guard<std::mutex> lock(mRecord->mutex);
    return mRecord->finished ? 0 : 1;
}

} // namespace krzsdk
