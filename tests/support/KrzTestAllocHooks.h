// Counting and fault-injecting allocation hooks for tests. A KrzTestAllocGuard installs them for its
// scope (and checks that every block allocated under it was freed); KrzFailEachAllocation runs a
// piece of code once per allocation it makes, with that allocation failing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace krztest {

struct KrzAllocCounts {
    std::int64_t allocations = 0;    // successful malloc / calloc / realloc(null) calls
    std::int64_t reallocations = 0;  // successful realloc calls on a live block
    std::int64_t frees = 0;          // frees of blocks allocated under the hooks
    std::int64_t foreignFrees = 0;   // frees of blocks the hooks never saw (null excluded)
    std::int64_t liveBlocks = 0;     // blocks allocated under the hooks and not yet freed
    std::int64_t liveBytes = 0;
    std::int64_t injectedFailures = 0;
    std::int64_t attempts = 0;       // every allocation request, failed or not (realloc included)
};

// Process-wide state behind the hooks; safe to use from several threads.
class KrzTestAllocHooks {
public:
    static void Install();    // installs the four hooks into the SDK slots
    static void Uninstall();  // restores null slots (the runtime library)

    static KrzAllocCounts Counts();
    static void ResetCounts();  // zero counts; blocks still alive are forgotten

    // Fault injection, counted over allocation requests from now on (0 = the very next one).
    static void FailNth(std::int64_t index);         // only that request fails
    static void FailFrom(std::int64_t index);        // that request and every later one fail
    static void StopFailing();

    // While paused, requests are neither failed nor counted toward the failure index. Pauses nest:
    // failures resume when every pause has ended (a false ends one, never more than were begun).
    static void PauseFailures(bool paused);
    static void EndAllPauses();
};

// Installs the hooks for a scope with fresh counts, restores the previous slots at its end and
// reports a test failure when blocks allocated inside the scope are still alive (unless told not to).
// Guards do not nest (the counts are process-wide); KrzFailEachAllocation installs its own.
class KrzTestAllocGuard {
public:
    enum class LeakCheck { On, Off };
    explicit KrzTestAllocGuard(LeakCheck check = LeakCheck::On);
    ~KrzTestAllocGuard();
    KrzTestAllocGuard(const KrzTestAllocGuard&) = delete;
    KrzTestAllocGuard& operator=(const KrzTestAllocGuard&) = delete;

    KrzAllocCounts Counts() const { return KrzTestAllocHooks::Counts(); }
    std::int64_t LiveBlocks() const { return Counts().liveBlocks; }

private:
    LeakCheck mCheck;
    void* mPrevious[4];
};

// Allocations inside this scope never fail and do not advance the failure index (set-up work).
class KrzAllocFailurePause {
public:
    KrzAllocFailurePause() { KrzTestAllocHooks::PauseFailures(true); }
    ~KrzAllocFailurePause() { KrzTestAllocHooks::PauseFailures(false); }
    KrzAllocFailurePause(const KrzAllocFailurePause&) = delete;
    KrzAllocFailurePause& operator=(const KrzAllocFailurePause&) = delete;
};

struct KrzFailEachResult {
    int runs = 0;                 // runs made, the last one without an injected failure
    bool completed = false;       // false when maxRuns was reached first
    bool balanced = true;         // every run freed all it allocated
};

// Runs body(failIndex) with the hooks installed for failIndex = 0, 1, 2, ...: in run i the i-th
// allocation request of the body fails. Stops after the first run in which no failure was injected
// (the body then ran through untouched). Each run must free everything it allocates; a run that
// does not is reported as a test failure naming its index.
KrzFailEachResult KrzFailEachAllocation(const std::function<void(int failIndex)>& body,
                                        int maxRuns = 100000);

} // namespace krztest
