/*
 * Exercises an allocation layer whose malloc, calloc, realloc and free can be replaced through
 * hook slots, with the C runtime doing the work while a slot is null. The slots outlive a single
 * test, so code that fills them has to put null back, either by hand or through a guard object
 * whose destructor does it. The later tests turn to the fault-injecting hooks themselves, which
 * keep counts of live memory and refuse requests picked by a zero-based index.
 */
#include "foundation/KrzMemory.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace krzsdk;
using krztest::KrzTestAllocGuard;
using krztest::KrzTestAllocHooks;

namespace {

// Shared by the four hooks below and never reset by them, so a test that reads it must zero it
// first.
int gHookCalls = 0;
void* NullMalloc(std::size_t) { ++gHookCalls; return nullptr; }
void* NullCalloc(std::size_t, std::size_t) { ++gHookCalls; return nullptr; }
void* NullRealloc(void*, std::size_t) { ++gHookCalls; return nullptr; }
// Has to release the block for real, because the hook test passes it memory taken from
// std::malloc.
void RecordFree(void* p) { ++gHookCalls; std::free(p); }

TEST(KrzMemory, SlotsStartNullAndDefaultsAreTheRuntime)
{
    EXPECT_EQ(KrzGetMallocHook(), nullptr);
    EXPECT_EQ(KrzGetCallocHook(), nullptr);
    EXPECT_EQ(KrzGetReallocHook(), nullptr);
    EXPECT_EQ(KrzGetFreeHook(), nullptr);
    EXPECT_EQ(KrzDefaultMalloc(), static_cast<KrzMallocHookFn>(&std::malloc));
    EXPECT_EQ(KrzDefaultCalloc(), static_cast<KrzCallocHookFn>(&std::calloc));
    EXPECT_EQ(KrzDefaultRealloc(), static_cast<KrzReallocHookFn>(&std::realloc));
    EXPECT_EQ(KrzDefaultFree(), static_cast<KrzFreeHookFn>(&std::free));

    void* block = KrzMalloc(16);
    ASSERT_NE(block, nullptr);
    block = KrzRealloc(block, 64);
    ASSERT_NE(block, nullptr);
    KrzFree(block);
    auto* zeros = static_cast<unsigned char*>(KrzCalloc(8, 4));
    ASSERT_NE(zeros, nullptr);
    // 8 elements of 4 bytes give the 32 bytes checked here.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(zeros[i], 0);
    KrzFree(zeros);
    KrzFree(nullptr);
    KrzFreeIfSet(nullptr);
}

TEST(KrzMemory, HooksAreCalledAndNullRestoresTheRuntime)
{
    gHookCalls = 0;
    KrzSetMallocHook(&NullMalloc);
    KrzSetCallocHook(&NullCalloc);
    KrzSetReallocHook(&NullRealloc);
    KrzSetFreeHook(&RecordFree);
    EXPECT_EQ(KrzGetMallocHook(), &NullMalloc);
    EXPECT_EQ(KrzMalloc(8), nullptr);
    EXPECT_EQ(KrzCalloc(2, 8), nullptr);
    // Taken straight from the runtime, since KrzMalloc would return null while NullMalloc is
    // installed.
    void* old = std::malloc(4);
    EXPECT_EQ(KrzRealloc(old, 400), nullptr);  // old block stays valid
    KrzFree(old);
    KrzFreeIfSet(nullptr);  // does not reach the hook
    // One call each for malloc, calloc, realloc and free make 4; the null passed to KrzFreeIfSet
    // adds none.
    EXPECT_EQ(gHookCalls, 4);
    // Both duplicators pass a failed allocation on as null. They run after the count check, so
    // their own hook calls do not disturb it.
    EXPECT_EQ(KrzStrDup("abc"), nullptr);
    EXPECT_EQ(KrzWideStrDup(u"abc"), nullptr);

    // Without this reset, later tests would still allocate through the failing hooks.
    KrzSetMallocHook(nullptr);
    KrzSetCallocHook(nullptr);
    KrzSetReallocHook(nullptr);
    KrzSetFreeHook(nullptr);
    EXPECT_EQ(KrzGetMallocHook(), nullptr);
    void* block = KrzMalloc(8);
    EXPECT_NE(block, nullptr);
    KrzFree(block);
}

TEST(KrzMemory, RuntimeHookSetWorksAsHooks)
{
    KrzSetMallocHook(&KrzRuntimeMalloc);
    KrzSetReallocHook(&KrzRuntimeRealloc);
    KrzSetFreeHook(&KrzRuntimeFree);
    void* block = KrzRealloc(KrzMalloc(3), 300);
    EXPECT_NE(block, nullptr);
    KrzFree(block);
    KrzSetMallocHook(nullptr);
    KrzSetReallocHook(nullptr);
    KrzSetFreeHook(nullptr);
}

TEST(KrzMemory, Duplication)
{
    KrzTestAllocGuard guard;
    EXPECT_EQ(KrzStrDup(nullptr), nullptr);
    EXPECT_EQ(KrzWideStrDup(nullptr), nullptr);

    char* empty = KrzStrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    // Only the terminator is allocated for an empty text.
    EXPECT_EQ(guard.Counts().liveBytes, 1);
    KrzFree(empty);

    char* text = KrzStrDup("h\xC3\xA9llo");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "h\xC3\xA9llo");
    // The accented letter takes two bytes in UTF-8: 1 + 2 + 3 bytes of text plus the terminator
    // make 7.
    EXPECT_EQ(guard.Counts().liveBytes, 7);
    KrzFree(text);

    char16_t* wide = KrzWideStrDup(u"ab\u00e9");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::memcmp(wide, u"ab\u00e9", 8), 0);
    // Three 2-byte units and a 2-byte terminator make 8 bytes, which is also why the comparison
    // above covers 8.
    EXPECT_EQ(guard.Counts().liveBytes, 8);
    KrzFree(wide);
}

TEST(KrzMemory, BufferHolderFreesOnEveryPath)
{
    KrzTestAllocGuard guard;
    {
        KrzBufferHolder holder(KrzMalloc(10));
        EXPECT_NE(holder.Get(), nullptr);
        // Reset frees the block of 10 before or after taking the new one, so one block is live,
        // not two.
        holder.Reset(KrzMalloc(20));
        EXPECT_EQ(guard.LiveBlocks(), 1);
    }
    EXPECT_EQ(guard.LiveBlocks(), 0);
    KrzBufferHolder holder(KrzMalloc(4));
    // Unlike std::unique_ptr::release, this frees the block and leaves the holder null; the second
    // call then has nothing to do.
    holder.Release();
    EXPECT_EQ(holder.Get(), nullptr);
    holder.Release();
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

// The fault-injecting hooks are the base of every allocation-failure test; check them once here.
TEST(KrzTestAllocHooksSelf, FailNthAndFailFrom)
{
    KrzTestAllocGuard guard;
    // The index counts from zero: a is request 0 and succeeds, b is request 1 and fails, c is
    // request 2 and succeeds.
    KrzTestAllocHooks::FailNth(1);
    void* a = KrzMalloc(1);
    void* b = KrzMalloc(1);
    void* c = KrzMalloc(1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    // Counting starts again here, so the realloc to 100 is request 0 and passes, while everything
    // after it fails.
    KrzTestAllocHooks::FailFrom(1);
    void* d = KrzRealloc(a, 100);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(KrzRealloc(d, 200), nullptr);
    EXPECT_EQ(KrzCalloc(1, 1), nullptr);
    KrzTestAllocHooks::StopFailing();
    // The total spans both failure modes: b, the realloc to 200 and the calloc.
    EXPECT_EQ(guard.Counts().injectedFailures, 3);
    EXPECT_EQ(guard.Counts().liveBlocks, 2);
    // The failed realloc leaves d at 100 bytes, and c adds 1.
    EXPECT_EQ(guard.Counts().liveBytes, 101);
    KrzFree(d);
    KrzFree(c);
}

// A pause inside a pause (set-up code calling set-up code) keeps failures off until the outer one
// ends, and paused requests do not move the failure index.
TEST(KrzTestAllocHooksSelf, PausesNest)
{
    KrzTestAllocGuard guard;
    KrzTestAllocHooks::FailFrom(0);
    {
        krztest::KrzAllocFailurePause outer;
        {
            krztest::KrzAllocFailurePause inner;
            void* block = KrzMalloc(1);
            EXPECT_NE(block, nullptr);
            KrzFree(block);
        }
        // The inner pause is over, but the outer one still holds failures off.
        void* block = KrzMalloc(1);
        EXPECT_NE(block, nullptr);
        KrzFree(block);
    }
    EXPECT_EQ(KrzMalloc(1), nullptr);
    KrzTestAllocHooks::FailNth(1);
    {
        krztest::KrzAllocFailurePause pause;
        void* block = KrzMalloc(1);
        KrzFree(block);
    }
    // The paused request was not counted, so this is request 0 and the next one is request 1,
    // which fails.
    void* first = KrzMalloc(1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(KrzMalloc(1), nullptr);
    KrzFree(first);
    KrzTestAllocHooks::StopFailing();
}

TEST(KrzTestAllocHooksSelf, GuardRestoresSlotsAndFailEachWalksEveryAllocation)
{
    {
        KrzTestAllocGuard guard;
        EXPECT_NE(KrzGetMallocHook(), nullptr);
    }
    EXPECT_EQ(KrzGetMallocHook(), nullptr);
    EXPECT_EQ(KrzGetFreeHook(), nullptr);

    int failedAt = -1;
    krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int index) {
        char* parts[3] = {KrzStrDup("a"), KrzStrDup("b"), KrzStrDup("c")};
        for (int i = 0; i < 3; ++i) {
            if (!parts[i]) failedAt = i;
            KrzFreeIfSet(parts[i]);
        }
        // Runs 0 to 2 each lose the string with the same index. Run 3 has no request left to fail,
        // so it is exempt, and it brings the number of runs to 4.
        if (index < 3) {
            EXPECT_EQ(failedAt, index);
        }
        // Captured by reference and kept between runs, so it must be cleared before the next one.
        failedAt = -1;
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
    EXPECT_EQ(result.runs, 4);
}

} // namespace
