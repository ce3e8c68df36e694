/*
 * Runs worker threads against the foundation's threads, semaphores, events, critical sections and
 * locked free list, then checks the atomic operations and the performance counter from the test
 * thread alone. A test hands a worker the address of a struct on its own stack, and the worker
 * entries cast it back from void*. That struct is declared ahead of the thread using it, so it
 * outlives a thread object destroyed at the end of the scope. Semaphores and events put the steps
 * of both sides in order, and plain counters are read for their final value after the joins.
 */
#include "foundation/KrzAtomic.h"
#include "foundation/KrzSync.h"
#include "foundation/KrzThread.h"
#include "foundation/KrzTimer.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

using namespace krzsdk;

namespace {

// Polls a condition another thread makes true; bounded, and never a fixed sleep.
template <typename Condition>
bool Eventually(Condition condition)
{
    // The bound turns a condition that stays false into a failed expectation instead of a hang.
    // Yielding gives the other thread a chance to run between polls.
    for (int i = 0; i < 2000000; ++i) {
        if (condition()) return true;
        std::this_thread::yield();
    }
    return condition();
}

// The flags are atomic because the test thread may read them while the worker is still alive; the
// semaphore and the event carry the ordering.
struct Shared {
    KrzEvent go;
    KrzSemaphore started;
    std::atomic<bool> ran{false};
    std::atomic<bool> sawStop{false};
};

// Parks the worker at a known point. It returns after go is set, so a test must set go before it
// joins.
void WaitForGo(void* argument)
{
    Shared* shared = static_cast<Shared*>(argument);
    // Set before the signal, so whoever gets past started also sees ran as true.
    shared->ran = true;
    shared->started.Signal(1);
    shared->go.Wait();
}

// Leaves the loop when its own thread is asked to stop, so sawStop proves that the entry ended by
// itself and was not cut off.
void RunUntilStopped(void* argument)
{
    Shared* shared = static_cast<Shared*>(argument);
    shared->ran = true;
    shared->started.Signal(1);
    while (!KrzThreadStopRequested()) std::this_thread::yield();
    shared->sawStop = true;
}

void MarkRan(void* argument) { static_cast<Shared*>(argument)->ran = true; }

TEST(KrzThread, ActivityJoinAndHandle)
{
    Shared shared;
    KrzThread thread(&WaitForGo, &shared);
    // Once this returns the worker is inside its entry and blocked on go, which makes the active
    // state below certain rather than a matter of timing.
    ASSERT_TRUE(shared.started.Wait(1));
    EXPECT_EQ(thread.IsActive(), 1);
    EXPECT_EQ(thread.GetPriority(), KrzPriority::Normal);
    shared.go.Set();
    // Polls before joining because Join closes the handle and would hide this state: 1 is alive, 0
    // is finished but not joined, 2 is no handle.
    EXPECT_TRUE(Eventually([&] { return thread.IsActive() == 0; }));
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(thread.IsActive(), 2);  // the handle is closed
    // With the handle closed, a second Join and the other operations must report failure, and the
    // priority reads as Unknown.
    EXPECT_FALSE(thread.Join());
    EXPECT_FALSE(thread.Kill());
    EXPECT_EQ(thread.GetPriority(), KrzPriority::Unknown);
    EXPECT_FALSE(thread.SetPriority(KrzPriority::Normal));
}

TEST(KrzThread, RecordAllocationFailureLeavesNoThread)
{
    Shared shared;
    krztest::KrzTestAllocGuard guard;
    // Failure is switched on around the constructor alone, so the expectations below run with
    // normal allocation again.
    krztest::KrzTestAllocHooks::FailFrom(0);
    KrzThread thread(&MarkRan, &shared);
    krztest::KrzTestAllocHooks::StopFailing();
    // A failed construction looks like a closed handle: state 2, with Join and Resume refusing,
    // and the entry is not run.
    EXPECT_EQ(thread.IsActive(), 2);
    EXPECT_FALSE(thread.Join());
    EXPECT_FALSE(thread.Resume());
    EXPECT_FALSE(shared.ran);
}

TEST(KrzThread, SuspendedThreadRunsOnlyWhenResumed)
{
    Shared never;
    {
        KrzThread thread(&MarkRan, &never, true);
        // A thread created suspended already counts as active although its entry has not begun.
        EXPECT_EQ(thread.IsActive(), 1);
        EXPECT_TRUE(thread.Suspend());  // still before its entry: suspend counts stack
        // Creation holds the thread once and Suspend makes it two, so this Resume leaves one hold
        // and the entry still waits.
        EXPECT_TRUE(thread.Resume());
        EXPECT_TRUE(thread.Kill());     // stops it before the entry ever runs
    }
    EXPECT_FALSE(never.ran);

    Shared resumed;
    // Here a single Resume releases the creation hold, so Join can finish; the priority is
    // readable before the entry runs.
    KrzThread thread(&MarkRan, &resumed, KrzPriority::Lowest, true);
    EXPECT_EQ(thread.GetPriority(), KrzPriority::Lowest);
    EXPECT_TRUE(thread.Resume());
    EXPECT_TRUE(thread.Join());
    EXPECT_TRUE(resumed.ran);
}

TEST(KrzThread, KillAndDestructionStopCooperatively)
{
    Shared killed;
    KrzThread thread(&RunUntilStopped, &killed);
    ASSERT_TRUE(killed.started.Wait(1));
    EXPECT_FALSE(thread.Suspend());  // running threads are not frozen from outside
    EXPECT_TRUE(thread.Kill());
    // Read straight after Kill without polling: Kill has to wait until the entry returned, not
    // merely post the request.
    EXPECT_TRUE(killed.sawStop);
    EXPECT_EQ(thread.IsActive(), 2);

    Shared destroyed;
    {
        // Leaving this scope must stop and wait just as Kill does, or destroyed.sawStop could
        // still be false below.
        KrzThread scoped(&RunUntilStopped, &destroyed);
        ASSERT_TRUE(destroyed.started.Wait(1));
    }
    EXPECT_TRUE(destroyed.sawStop);
    // The stop request belongs to one thread: two workers were asked to stop, yet the test thread
    // sees none.
    EXPECT_FALSE(KrzThreadStopRequested());
}

// The created event guards the thread pointer: the worker may start before new has returned and
// the pointer is stored.
struct SelfOwned {
    KrzThread* thread = nullptr;
    KrzEvent created;
    KrzSemaphore done;
};

// Signalling done after the delete shows that the thread keeps running once its own object is
// gone.
void DestroyOwnThread(void* argument)
{
    SelfOwned* owned = static_cast<SelfOwned*>(argument);
    owned->created.Wait();
    delete owned->thread;  // from inside: cannot join itself, must not free the running record
    owned->done.Signal(1);
}

TEST(KrzThread, AThreadMayDestroyItsOwnObject)
{
    SelfOwned owned;
    owned.thread = new KrzThread(&DestroyOwnThread, &owned);
    // Must follow the assignment above, since the worker reads the pointer as soon as this event
    // is set.
    owned.created.Set();
    EXPECT_TRUE(owned.done.Wait(1));
}

TEST(KrzThread, Priorities)
{
    Shared shared;
    KrzThread thread(&WaitForGo, &shared);
    EXPECT_FALSE(thread.SetPriority(static_cast<KrzPriority>(8)));
    // GetPriority may return Unknown for a closed handle, but it cannot be set; neither can a
    // value such as 8.
    EXPECT_FALSE(thread.SetPriority(KrzPriority::Unknown));
    EXPECT_TRUE(thread.SetPriority(KrzPriority::Highest));
    EXPECT_EQ(thread.GetPriority(), KrzPriority::Highest);
    shared.go.Set();
    EXPECT_TRUE(thread.Join());
}

struct HandOff {
    KrzSemaphore items;
    KrzEvent ready;
    std::atomic<int> produced{0};
};

// Releases 5 single units and then 3 at once, 8 in total, and raises produced before each single
// signal.
void Produce(void* argument)
{
    HandOff* handOff = static_cast<HandOff*>(argument);
    handOff->ready.Wait();
    for (int i = 0; i < 5; ++i) {
        ++handOff->produced;
        handOff->items.Signal(1);
    }
    handOff->items.Signal(3);
}

TEST(KrzSync, SemaphoreAndEventHandOff)
{
    HandOff handOff;
    // Asking for zero units succeeds on an empty semaphore, while releasing zero units is refused.
    EXPECT_TRUE(handOff.items.Wait(0));
    EXPECT_FALSE(handOff.items.Signal(0));
    EXPECT_FALSE(handOff.ready.IsSignalled());
    KrzThread producer(&Produce, &handOff);
    EXPECT_TRUE(handOff.ready.Set());
    // Takes all 8 units in one call. The last 3 follow the fifth increment, so produced must
    // already be 5.
    EXPECT_TRUE(handOff.items.Wait(8));
    EXPECT_EQ(handOff.produced, 5);
    EXPECT_TRUE(producer.Join());
    // Manual reset: the event stays set until Reset.
    EXPECT_TRUE(handOff.ready.IsSignalled());
    EXPECT_TRUE(handOff.ready.Wait());
    EXPECT_TRUE(handOff.ready.Reset());
    EXPECT_FALSE(handOff.ready.IsSignalled());

    KrzSemaphore full;
    // 2147483647 is the largest 32-bit signed count; one more unit is refused instead of wrapping
    // to a negative count.
    EXPECT_TRUE(full.Signal(2147483647));
    EXPECT_FALSE(full.Signal(1));
}

// The value is a plain integer on purpose: the section alone protects it, so broken exclusion can
// show up as a lost increment.
struct Counter {
    explicit Counter(bool locked = false) : section(locked) {}
    KrzCriticalSection section;
    std::int64_t value = 0;
};

void CountUnderSection(void* argument)
{
    Counter* counter = static_cast<Counter*>(argument);
    for (int i = 0; i < 20000; ++i) {
        counter->section.Enter();
        // The second Enter by the same thread must not block, and the section opens to others
        // after the matching second Leave.
        counter->section.Enter();  // re-entrant
        ++counter->value;
        counter->section.Leave();
        counter->section.Leave();
    }
}

TEST(KrzSync, CriticalSectionIsReentrantAndExclusive)
{
    Counter counter;
    {
        KrzThread a(&CountUnderSection, &counter);
        KrzThread b(&CountUnderSection, &counter);
        EXPECT_TRUE(counter.section.TryEnter());
        counter.section.Leave();
        a.Join();
        b.Join();
    }
    // Two workers add 20000 each; a smaller total would mean that two increments overlapped.
    EXPECT_EQ(counter.value, 40000);

    KrzCriticalSectionDestroy(nullptr);
    // Created locked by this thread: another thread gets in only after Leave.
    Counter locked(true);
    // This thread still owns the section, so the waiter blocks in its first Enter and -1 is what
    // the next check reads.
    locked.value = -1;
    KrzThread waiter(&CountUnderSection, &locked);
    EXPECT_EQ(locked.value, -1);
    locked.section.Leave();
    EXPECT_TRUE(waiter.Join());
    // Counting starts from -1, so 20000 increments end at 19999.
    EXPECT_EQ(locked.value, 19999);
}

// Each vector belongs to one worker and needs no lock; the list is the shared part.
struct FreeListWork {
    KrzLockedFreeList list;
    std::vector<void*> blocks[4];
};

// Gives back its blocks and takes eight again in each round. The other three workers hold at most
// 24 of the 32 blocks, so a worker short of eight finds one and the inner loop ends.
void Churn(void* argument)
{
    auto* work = static_cast<std::pair<FreeListWork*, int>*>(argument);
    std::vector<void*>& mine = work->first->blocks[work->second];
    for (int round = 0; round < 2000; ++round) {
        for (void* block : mine) work->first->list.Push(block);
        mine.clear();
        while (mine.size() < 8) {
            void* block = work->first->list.Pop();
            if (block) mine.push_back(block);
        }
    }
}

TEST(KrzSync, LockedFreeListKeepsEveryBlockUnderContention)
{
    FreeListWork work;
    std::vector<std::int64_t> storage(32);
    std::set<void*> all;
    for (int i = 0; i < 32; ++i) {
        all.insert(&storage[i]);
        // Deals the blocks round robin, eight to a worker: worker 0 gets indices 0, 4, 8 up to 28.
        work.blocks[i % 4].push_back(&storage[i]);
    }
    EXPECT_EQ(work.list.Pop(), nullptr);
    std::pair<FreeListWork*, int> args[4] = {{&work, 0}, {&work, 1}, {&work, 2}, {&work, 3}};
    {
        KrzThread t0(&Churn, &args[0]), t1(&Churn, &args[1]), t2(&Churn, &args[2]),
            t3(&Churn, &args[3]);
        t0.Join();
        t1.Join();
        t2.Join();
        t3.Join();
    }
    std::set<void*> seen;
    for (auto& held : work.blocks) seen.insert(held.begin(), held.end());
    while (void* block = work.list.Pop()) EXPECT_TRUE(seen.insert(block).second) << "block twice";
    // Held and leftover blocks together must be the original 32. A lost block, or one held by two
    // workers, leaves the set smaller.
    EXPECT_EQ(seen, all);
}

TEST(KrzAtomic, OperationsReturnOldOrNewValues)
{
    std::int64_t v = 10;
    EXPECT_EQ(KrzAtomicFetchAndAdd(&v, 5), 10);
    EXPECT_EQ(v, 15);
    EXPECT_EQ(KrzAtomicAddAndFetch(&v, 5), 20);
    v = 3;
    // 3 & 6 is 2, and its complement is -3.
    EXPECT_TRUE(KrzAtomicNand(&v, 6));
    EXPECT_EQ(v, ~std::int64_t(2));
    v = 3;
    EXPECT_EQ(KrzAtomicFetchAndNand(&v, 6), 3);
    // The value is -3 from the line before; ~(-3 & -1) is 2, and the new value is returned.
    EXPECT_EQ(KrzAtomicNandAndFetch(&v, -1), std::int64_t(2));

    // One operation per row, with the returned value kept apart from the stored one. Lambdas
    // without captures convert to the plain function pointer.
    struct Case {
        const char* name;
        std::int64_t start;
        std::int64_t (*operation)(std::int64_t*);
        std::int64_t result;
        std::int64_t after;
    };
    const Case cases[] = {
        {"fetch inc", 7, [](std::int64_t* p) { return KrzAtomicFetchAndIncrement(p); }, 7, 8},
        {"fetch dec", 7, [](std::int64_t* p) { return KrzAtomicFetchAndDecrement(p); }, 7, 6},
        {"inc fetch", 7, [](std::int64_t* p) { return KrzAtomicIncrementAndFetch(p); }, 8, 8},
        {"dec fetch", 7, [](std::int64_t* p) { return KrzAtomicDecrementAndFetch(p); }, 6, 6},
        {"fetch sub", 7, [](std::int64_t* p) { return KrzAtomicFetchAndSubtract(p, 9); }, 7, -2},
        {"sub fetch", 7, [](std::int64_t* p) { return KrzAtomicSubtractAndFetch(p, 9); }, -2, -2},
        {"fetch or", 5, [](std::int64_t* p) { return KrzAtomicFetchAndOr(p, 2); }, 5, 7},
        {"or fetch", 5, [](std::int64_t* p) { return KrzAtomicOrAndFetch(p, 2); }, 7, 7},
        {"fetch and", 6, [](std::int64_t* p) { return KrzAtomicFetchAndAnd(p, 3); }, 6, 2},
        {"and fetch", 6, [](std::int64_t* p) { return KrzAtomicAndAndFetch(p, 3); }, 2, 2},
        {"fetch xor", 6, [](std::int64_t* p) { return KrzAtomicFetchAndXor(p, 3); }, 6, 5},
        {"xor fetch", 6, [](std::int64_t* p) { return KrzAtomicXorAndFetch(p, 3); }, 5, 5},
        {"exchange", 6, [](std::int64_t* p) { return KrzAtomicExchange(p, 42); }, 6, 42},
        {"test and set", 0, [](std::int64_t* p) { return KrzAtomicTestAndSet(p); }, 0, 1},
        {"cas hit", 4,
         [](std::int64_t* p) { return std::int64_t(KrzAtomicCompareExchange(p, 4, 9)); }, 1, 9},
        {"cas miss", 4,
         [](std::int64_t* p) { return std::int64_t(KrzAtomicCompareExchange(p, 5, 9)); }, 0, 4},
    };
    for (const Case& c : cases) {
        std::int64_t value = c.start;
        EXPECT_EQ(c.operation(&value), c.result) << c.name;
        EXPECT_EQ(value, c.after) << c.name;
    }
    // Runs 1, 2, 1, 0, then 12, 10, 11, 9 and finally 1, so a wrong step shows in the end value.
    v = 1;
    KrzAtomicIncrement(&v);
    KrzAtomicDecrement(&v);
    KrzAtomicDecrement(&v);
    EXPECT_TRUE(KrzAtomicAdd(&v, 12));
    EXPECT_TRUE(KrzAtomicSubtract(&v, 2));
    EXPECT_TRUE(KrzAtomicOr(&v, 1));
    EXPECT_TRUE(KrzAtomicAnd(&v, 9));
    EXPECT_TRUE(KrzAtomicXor(&v, 8));
    EXPECT_EQ(v, 1);
}

TEST(KrzTimer, CounterIsMonotonicWithAStableFrequency)
{
    const std::int64_t frequency = KrzGetPerformanceFrequency();
    EXPECT_EQ(frequency, 1000000000);
    // Read before the steady clock starts and again after it ends, so the counter's interval
    // encloses the measured sleep. For 5 ms the bound is 4500000 counts.
    const std::int64_t a = KrzGetPerformanceCounter();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto end = std::chrono::steady_clock::now();
    const std::int64_t b = KrzGetPerformanceCounter();
    EXPECT_GT(a, 0);
    // Counts at the stated frequency: at least the time the sleep took (a lower bound only, so a
    // loaded machine cannot fail it; 10 % allows for a clock slewed apart from the steady clock).
    const double slept = std::chrono::duration<double>(end - start).count();
    EXPECT_GE(static_cast<double>(b - a), 0.9 * slept * static_cast<double>(frequency));
}

} // namespace
