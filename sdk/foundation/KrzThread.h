// KrzThread: a thread running one entry function, optionally started suspended and with a priority.
// Stopping is cooperative: Kill (and the destructor) ask the thread to stop, which its entry sees
// through KrzThreadStopRequested, and then wait for it to end; a thread is never terminated from
// outside. Priorities are kept per thread; ordinary Linux scheduling does not act on them.
#pragma once

namespace krzsdk {

enum class KrzPriority : int {
    Unknown = 0,
    Idle = 1,
    Lowest = 2,
    BelowNormal = 3,
    Normal = 4,
    AboveNormal = 5,
    Highest = 6,
    TimeCritical = 7
};

using KrzThreadEntry = void (*)(void* argument);

struct KrzThreadRecord;

// Record functions behind KrzThread: a record whose thread starts (unless suspended) at once.
// Null when the record cannot be allocated; a record whose thread could not start has no handle.
KrzThreadRecord* KrzThreadCreateRecord(KrzThreadEntry entry, void* argument, bool suspended) noexcept;
KrzThreadRecord* KrzThreadCreateRecordWithPriority(KrzThreadEntry entry, void* argument,
                                                   KrzPriority priority, bool suspended) noexcept;
// Stops and joins the thread (as Kill), then frees the record; accepts null.
void KrzThreadFreeRecord(KrzThreadRecord* record) noexcept;

// True inside a thread's entry once Kill has asked that thread to stop; false on other threads.
bool KrzThreadStopRequested() noexcept;

class KrzThread {
public:
    KrzThread(KrzThreadEntry entry, void* argument, bool suspended = false) noexcept;
    KrzThread(KrzThreadEntry entry, void* argument, KrzPriority priority,
              bool suspended = false) noexcept;
    // Kill, then frees the record.
    virtual ~KrzThread();
    KrzThread(const KrzThread&) = delete;
    KrzThread& operator=(const KrzThread&) = delete;

    // Suspend holds a thread that has not begun its entry yet (false once it runs); Resume lets
    // it go when every Suspend has been matched. Both false without a handle.
    bool Suspend() noexcept;
    bool Resume() noexcept;
    // Waits until the thread has ended, then Kill (which closes the handle). False without a
    // handle and when called from the thread itself.
    bool Join() noexcept;
    // Asks the thread to stop (a suspended thread never runs its entry), waits until it has ended
    // and closes the handle. False without a handle and when called from the thread itself.
    bool Kill() noexcept;
    // Unknown without a handle.
    KrzPriority GetPriority() const noexcept;
    // False outside Idle ... TimeCritical or without a handle.
    bool SetPriority(KrzPriority priority) noexcept;
    // 1 while the thread runs (or waits to start), 0 after it ended, 2 without a handle.
    int IsActive() const noexcept;

private:
    KrzThreadRecord* mRecord;
};

} // namespace krzsdk
