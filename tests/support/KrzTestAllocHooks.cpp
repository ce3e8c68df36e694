/*
 * Replaces the SDK's four allocation hooks with versions that count requests, track live blocks
 * and can refuse chosen requests, passing the rest to the C runtime. The state sits in one
 * process-wide HookState, whose mutex is taken by the hooks and by the KrzTestAllocHooks methods
 * that touch it. KrzTestAllocGuard saves the current hooks, resets the state and installs the test
 * hooks, then puts the saved ones back in its destructor. KrzFailEachAllocation keeps one guard
 * around repeated runs, each armed with the next failure index.
 */
#include "KrzTestAllocHooks.h"

#include "foundation/KrzMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace krztest {

namespace {

// The bookkeeping containers allocate through operator new, which never reaches the SDK slots,
// so the hooks cannot recurse into themselves.
struct HookState {
    std::mutex mutex;
    KrzAllocCounts counts;
    // Maps each tracked block to the size that was asked for, so that a free takes exactly that
    // amount off liveBytes.
    std::unordered_map<void*, std::size_t> live;
    std::int64_t failIndex = -1;  // request index (relative to arming) that fails; -1 none
    bool failOnward = false;
    std::int64_t sinceArmed = 0;
    int pauses = 0;  // pauses begun and not yet ended
};

HookState& State()
{
    static HookState* state = new HookState;  // never destroyed: hooks may run during exit
    return *state;
}

// Called with the mutex held; true when this request must fail.
bool ShouldFail(HookState& s)
{
    ++s.counts.attempts;
    // Paused requests return before sinceArmed moves, so they do not shift which request fails,
    // though they still count as attempts.
    if (s.pauses > 0) return false;
    const std::int64_t index = s.sinceArmed++;
    if (s.failIndex < 0) return false;
    // With failIndex 2, requests 0 and 1 pass and request 2 fails. Request 3 passes after FailNth
    // but fails after FailFrom.
    const bool fail = s.failOnward ? index >= s.failIndex : index == s.failIndex;
    if (fail) ++s.counts.injectedFailures;
    return fail;
}

void Track(HookState& s, void* block, std::size_t size)
{
    s.live[block] = size;
    ++s.counts.allocations;
    ++s.counts.liveBlocks;
    s.counts.liveBytes += static_cast<std::int64_t>(size);
}

void* TestMalloc(std::size_t size)
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (ShouldFail(s)) return nullptr;
    // A zero size is raised to one byte because malloc(0) may return null, which would look like a
    // failure. The recorded size stays 0.
    void* block = std::malloc(size ? size : 1);
    if (block) Track(s, block, size);
    return block;
}

void* TestCalloc(std::size_t count, std::size_t size)
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (ShouldFail(s)) return nullptr;
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    // The product cannot have overflowed here, since calloc returns null in that case.
    if (block) Track(s, block, count * size);
    return block;
}

void* TestRealloc(void* pointer, std::size_t size)
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A refused request leaves the old block valid and tracked, just as a real failed realloc
    // does.
    if (ShouldFail(s)) return nullptr;
    // A zero size still yields a live block, so the result is always freed the same way.
    void* block = std::realloc(pointer, size ? size : 1);
    if (!block) return nullptr;
    if (!pointer) {
        Track(s, block, size);
        return block;
    }
    auto found = s.live.find(pointer);
    if (found == s.live.end()) {
        // A block from before the hooks: from now on it is ours.
        Track(s, block, size);
        return block;
    }
    // Only the difference counts: growing from 16 to 40 bytes adds 24, and liveBlocks stays as it
    // is.
    s.counts.liveBytes += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(found->second);
    s.live.erase(found);
    s.live[block] = size;
    ++s.counts.reallocations;
    return block;
}

void TestFree(void* pointer)
{
    if (!pointer) return;
    HookState& s = State();
    {
        // The entry is erased before the memory is released. In the other order, another thread
        // could be given the same address and have its fresh entry erased here.
        std::lock_guard<std::mutex> lock(s.mutex);
        auto found = s.live.find(pointer);
        if (found == s.live.end()) {
            ++s.counts.foreignFrees;
        } else {
            ++s.counts.frees;
            --s.counts.liveBlocks;
            s.counts.liveBytes -= static_cast<std::int64_t>(found->second);
            s.live.erase(found);
        }
    }
    std::free(pointer);
}

} // namespace

void KrzTestAllocHooks::Install()
{
    krzsdk::KrzSetMallocHook(&TestMalloc);
    krzsdk::KrzSetCallocHook(&TestCalloc);
    krzsdk::KrzSetReallocHook(&TestRealloc);
    krzsdk::KrzSetFreeHook(&TestFree);
}

void KrzTestAllocHooks::Uninstall()
{
    krzsdk::KrzSetMallocHook(nullptr);
    krzsdk::KrzSetCallocHook(nullptr);
    krzsdk::KrzSetReallocHook(nullptr);
    krzsdk::KrzSetFreeHook(nullptr);
}

KrzAllocCounts KrzTestAllocHooks::Counts()
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counts;
}

void KrzTestAllocHooks::ResetCounts()
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.counts = KrzAllocCounts{};
    // A block forgotten here and freed later counts as a foreign free and leaves liveBlocks alone.
    s.live.clear();
}

void KrzTestAllocHooks::FailNth(std::int64_t index)
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failIndex = index;
    s.failOnward = false;
    // Restarting the count makes the index relative to this call.
    s.sinceArmed = 0;
}

void KrzTestAllocHooks::FailFrom(std::int64_t index)
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failIndex = index;
    s.failOnward = true;
    s.sinceArmed = 0;
}

void KrzTestAllocHooks::StopFailing()
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failIndex = -1;
    s.failOnward = false;
    s.sinceArmed = 0;
}

void KrzTestAllocHooks::PauseFailures(bool paused)
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unmatched false is ignored. Below zero, the next pause would only bring the count back to
    // 0 and have no effect.
    if (paused) ++s.pauses;
    else if (s.pauses > 0) --s.pauses;
}

void KrzTestAllocHooks::EndAllPauses()
{
    HookState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pauses = 0;
}

KrzTestAllocGuard::KrzTestAllocGuard(LeakCheck check) : mCheck(check)
{
    // The previous hooks must be read before Install overwrites them.
    mPrevious[0] = reinterpret_cast<void*>(krzsdk::KrzGetMallocHook());
    mPrevious[1] = reinterpret_cast<void*>(krzsdk::KrzGetCallocHook());
    mPrevious[2] = reinterpret_cast<void*>(krzsdk::KrzGetReallocHook());
    mPrevious[3] = reinterpret_cast<void*>(krzsdk::KrzGetFreeHook());
    // Clears whatever was left armed or paused before the hooks go in.
    KrzTestAllocHooks::StopFailing();
    KrzTestAllocHooks::EndAllPauses();
    KrzTestAllocHooks::ResetCounts();
    KrzTestAllocHooks::Install();
}

KrzTestAllocGuard::~KrzTestAllocGuard()
{
    // The shared state outlives the guard, so injection has to be switched off explicitly.
    KrzTestAllocHooks::StopFailing();
    const KrzAllocCounts counts = KrzTestAllocHooks::Counts();
    krzsdk::KrzSetMallocHook(reinterpret_cast<krzsdk::KrzMallocHookFn>(mPrevious[0]));
    krzsdk::KrzSetCallocHook(reinterpret_cast<krzsdk::KrzCallocHookFn>(mPrevious[1]));
    krzsdk::KrzSetReallocHook(reinterpret_cast<krzsdk::KrzReallocHookFn>(mPrevious[2]));
    krzsdk::KrzSetFreeHook(reinterpret_cast<krzsdk::KrzFreeHookFn>(mPrevious[3]));
    if (mCheck == LeakCheck::On && counts.liveBlocks != 0) {
        ADD_FAILURE() << counts.liveBlocks << " block(s) (" << counts.liveBytes
                      << " bytes) allocated under the test hooks were not freed";
    }
}

// A body that makes 3 requests gets 4 runs: indexes 0 to 2 each refuse one, and index 3 is never
// reached, so nothing is injected and the loop ends as completed. The body must therefore be
// repeatable and cope with a refused allocation.
KrzFailEachResult KrzFailEachAllocation(const std::function<void(int failIndex)>& body, int maxRuns)
{
    KrzFailEachResult result;
    KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
    for (int index = 0; index < maxRuns; ++index) {
        // Blocks left alive by one run are forgotten here, so they are not blamed on the next.
        KrzTestAllocHooks::ResetCounts();
        KrzTestAllocHooks::FailNth(index);
        body(index);
        KrzTestAllocHooks::StopFailing();
        const KrzAllocCounts counts = KrzTestAllocHooks::Counts();
        ++result.runs;
        if (counts.liveBlocks != 0) {
            result.balanced = false;
            ADD_FAILURE() << "run with allocation " << index << " failing left " << counts.liveBlocks
                          << " block(s) alive";
        }
        if (counts.injectedFailures == 0) {
            result.completed = true;
            break;
        }
    }
    if (!result.completed)
        ADD_FAILURE() << "body still allocating after " << maxRuns << " runs";
    return result;
}

} // namespace krztest
