// Key pools (block cache, attribute pool, free-list pool in both modes), their set-up by the
// managers, and the default key implementation with its hooks.
#include "TzCurveTestSupport.h"

#include "KrzTestAllocHooks.h"

#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimKeyStorage.h"
#include "scene/animation/core/KrzAnimCurveDefaultKey.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace krzsdk;
using namespace krztest;

// The pools belong to all managers together: the second one adds no set of its own, and they go,
// with the key hooks, only when the last manager is destroyed.
TEST(TzKeyPoolsTest, ManagersSetUpAndTearDownThePools)
{
    // The exact figures below, 1,024 and later 0, hold only if nothing else has the pools up, so
    // the test skips in that case.
    if (TzKeyPoolsExist()) GTEST_SKIP() << "the pools are held elsewhere";
    KrzTestAllocGuard guard;
    KrzManager* first = KrzManager::Create();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(TzKeyPoolsExist());
    EXPECT_EQ(TzKeyMemoryUsage(), 1024) << "one reserved free block";
    ASSERT_NE(KrzGetAnimCurveKeyHooks(), nullptr);
    KrzManager* second = KrzManager::Create();
    {
        // The scope ends the curve, and hands its key blocks back, before either manager is
        // destroyed.
        TzCurve curve;
        for (int i = 0; i < 100; ++i) curve.KeyAppend(KrzTimeValue(i), 0.0f);
    }
    second->Destroy();
    EXPECT_TRUE(TzKeyPoolsExist());
    first->Destroy();
    EXPECT_FALSE(TzKeyPoolsExist());
    EXPECT_EQ(TzKeyMemoryUsage(), 0);
    EXPECT_EQ(KrzGetAnimCurveKeyHooks(), nullptr);
}

class TzKeyPoolsFixture : public TzPoolFixture {};

// Usage counts the held free block too, so base already includes it. Taking a leaves usage at
// base, b adds 1,024, and usage falls again only when a second block comes back while one is held.
TEST_F(TzKeyPoolsFixture, BlockCacheHoldsOneFreeBlock)
{
    TzKeyBlockCache* cache = TzGetKeyBlockCache();
    ASSERT_NE(cache, nullptr);
    const std::int64_t base = TzKeyMemoryUsage();
    ASSERT_EQ(cache->GetFreeCount(), 1);
    void* a = TzKeyMemoryAllocate(1024);
    EXPECT_EQ(TzKeyMemoryUsage(), base) << "the held block is handed out";
    void* b = TzKeyMemoryAllocate(1024);
    EXPECT_EQ(TzKeyMemoryUsage(), base + 1024);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(static_cast<unsigned char*>(b)[i], 0);
    // Dirties the block that will be held, so the zero check after its reuse proves clearing and
    // not just untouched memory.
    static_cast<unsigned char*>(a)[100] = 7;
    TzKeyMemoryFree(a, 1024);
    EXPECT_EQ(TzKeyMemoryUsage(), base + 1024) << "the first block back is held";
    TzKeyMemoryFree(b, 1024);
    EXPECT_EQ(TzKeyMemoryUsage(), base) << "a second free block goes back to memory";
    void* again = TzKeyMemoryAllocate(1024);
    EXPECT_EQ(again, a);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(static_cast<unsigned char*>(again)[i], 0) << "held blocks are zeroed";
    TzKeyMemoryFree(again, 1024);

    void* table = TzKeyMemoryAllocate(512);
    EXPECT_EQ(TzKeyMemoryUsage(), base + 512) << "other lengths are counted directly";
    TzKeyMemoryFree(table, 512);
    EXPECT_EQ(TzKeyMemoryUsage(), base);
}

TEST_F(TzKeyPoolsFixture, A128EntryTableComesFromTheCache)
{
    TzCurve curve;
    ASSERT_TRUE(curve.ReserveKeys(4 * 1344, false));
    // 1,344 keys take 32 blocks, so a block holds 42. 4 * 1,344 = 5,376 keys then need 128 blocks,
    // and a table of 128 eight-byte entries is exactly 1,024 bytes, the length the cache serves.
    // With 160 blocks the table is 1,280 bytes and bypasses it.
    EXPECT_EQ(curve.KeyGetCapacity(), 4 * 1344);
    const std::int64_t withTable = TzKeyMemoryUsage();
    const std::int64_t handedOut = TzGetKeyBlockCache()->GetHandedOutCount();
    ASSERT_TRUE(curve.ReserveKeys(5 * 1344, false));
    // 32 new blocks out, the old 1,024-byte table back in the cache; the 1,280-byte table is counted.
    EXPECT_EQ(TzGetKeyBlockCache()->GetHandedOutCount(), handedOut + 32 - 1);
    // The old table is not subtracted: it becomes the held free block, which still counts as
    // usage.
    EXPECT_EQ(TzKeyMemoryUsage() - withTable, 1280 + 32 * 1024);
}

TEST_F(TzKeyPoolsFixture, AttributeRecordsComeCleared)
{
    TzKeyAttribute* record = TzKeyAttributeAllocate();
    ASSERT_NE(record, nullptr);
    // Both fields are made non-zero first, so the zeros read from the same record later must come
    // from the allocation or the release.
    record->flags = 5;
    record->refCount = 3;
    TzKeyAttributeFree(record);
    TzKeyAttribute* again = TzKeyAttributeAllocate();
    EXPECT_EQ(again, record);
    EXPECT_EQ(again->flags, 0u);
    EXPECT_EQ(again->refCount, 0u);
    TzKeyAttributeFree(again);
    TzKeyAttributeFree(TzKeyDefaultAttribute());
    EXPECT_EQ(TzKeyDefaultAttribute()->flags, 0x2108u) << "the shared record is never released";
}

TEST(TzFreeListPoolTest, BoundedPlainAndLockedPools)
{
    KrzTestAllocGuard guard;
    for (const bool locked : {false, true}) {
        TzFreeListPool pool;
        ASSERT_TRUE(pool.Create(24, 3, false, locked));
        EXPECT_EQ(pool.GetFreeCount(), 3);
        // A locked pool owns one more block than its three elements.
        EXPECT_EQ(guard.LiveBlocks(), locked ? 4 : 3);
        void* elements[4];
        for (int i = 0; i < 4; ++i) elements[i] = pool.Allocate();
        for (int i = 0; i < 4; ++i) EXPECT_NE(elements[i], nullptr) << "the fourth is new: 0 free is below the limit 3";
        // TryAllocate only hands out elements already in the list; it never makes a new one as
        // Allocate just did for the fourth.
        EXPECT_EQ(pool.TryAllocate(), nullptr);
        for (int i = 0; i < 4; ++i) pool.Free(elements[i]);
        EXPECT_EQ(pool.GetFreeCount(), 4) << "freed elements are always kept";
        pool.Destroy();

        TzFreeListPool empty;
        ASSERT_TRUE(empty.Create(24, 0, false, locked));
        EXPECT_EQ(empty.Allocate(), nullptr) << "bounded, empty and at its limit 0";
    }
    TzFreeListPool negative;
    // A negative element size is refused, and the pool then answers Allocate with null.
    EXPECT_FALSE(negative.Create(-1, 0, true, false));
    EXPECT_EQ(negative.Allocate(), nullptr);
}

TEST(TzFreeListPoolTest, LockedPoolServesSeveralThreads)
{
    TzFreeListPool pool;
    ASSERT_TRUE(pool.Create(sizeof(std::int64_t) * 2, 8, true, true));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pool, &failures, t] {
            for (int i = 0; i < 2000; ++i) {
                auto* element = static_cast<std::int64_t*>(pool.Allocate());
                if (!element) {
                    ++failures;
                    continue;
                }
                // Each thread marks its element with its own number; reading back another number
                // would mean two threads were given the same element.
                element[1] = t;
                if (element[1] != t) ++failures;
                pool.Free(element);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // After the joins every element is back in the list. Each thread holds at most one at a time,
    // so at most four can have been added to the eight reserved.
    EXPECT_GE(pool.GetFreeCount(), 8);
    EXPECT_LE(pool.GetFreeCount(), 12);
}

TEST(TzKeyPoolsSetUpTest, FailedSetUpLeavesNothing)
{
    if (TzKeyPoolsExist()) GTEST_SKIP() << "the pools are held elsewhere";
    const auto result = KrzFailEachAllocation([](int) {
        if (TzKeyPoolSetUp()) {
            EXPECT_EQ(TzKeyMemoryUsage(), 1024);
            TzKeyPoolTearDown();
        }
        // Checked after both outcomes: a successful set-up has just been torn down, and a failed
        // one must have undone its own partial work.
        EXPECT_FALSE(TzKeyPoolsExist());
    });
    EXPECT_TRUE(result.completed);
}

TEST(KrzAnimCurveDefaultKeyTest, FreshKeyAndSetters)
{
    KrzAnimCurveDefaultKey key;
    EXPECT_EQ(key.GetInterpolation(), 8u);
    EXPECT_EQ(key.GetTangentMode(false), 0x100u);
    // Passing true adds the 0x2000 bit. With interpolation 8 and mode 0x100 this gives 0x2108, the
    // flags of the shared default record.
    EXPECT_EQ(key.GetTangentMode(true), 0x2100u);
    EXPECT_NEAR(key.GetDataFloat(2), 0.33333, 1e-5);
    EXPECT_NEAR(key.GetDataFloat(3), 0.33333, 1e-5);
    EXPECT_EQ(key.GetDataFloat(4), 0.0f);
    EXPECT_EQ(key.GetDataFloat(5), 0.0f);
    EXPECT_EQ(key.GetDataFloat(6), 0.0f);
    EXPECT_EQ(key.GetDataFloat(-1), 0.0f);

    key.SetTCB(Sec(1), 2.0f, 0.5f, 0.1f, -0.2f);
    EXPECT_EQ(key.GetTangentMode(false), 0x200u);
    // In this mode index 2 is a full float: -0.2 and 0.3 read back exactly, which the packed
    // 16-bit form used for weights below could not do.
    EXPECT_EQ(key.GetDataFloat(2), -0.2f);
    key.SetDataFloat(2, 0.3f);
    EXPECT_EQ(key.GetDataFloat(2), 0.3f);

    KrzAnimCurveDefaultKey user;
    user.SetTangentMode(TzKeyFlags::TangeantUser);
    user.SetDataFloat(3, 2.0f);
    // Weights are stored as value * 9999 in 16 bits. 2.0 is first limited to 0.99, and 0.99 * 9999
    // gives 9899.
    EXPECT_EQ(user.GetKeyRecord().data[2] >> 16, 9899u);
    user.SetDataFloat(5, -1.5f);
    // This half word is signed and not limited to 1: -1.5 * 9999 = -14998.5, cut towards zero.
    EXPECT_EQ(static_cast<std::int16_t>(user.GetKeyRecord().data[3] >> 16), -14998);
    user.SetDataFloat(0, 10.0f);
    user.SetTangentWeightWithSlope(2, 0.005f);
    // 0.005 * 9999 = 49.995 is cut to 49, so the stored weight is a little below the one asked
    // for.
    EXPECT_EQ(user.GetKeyRecord().data[2] & 0xffffu, 49u);
    // The slope makes up for that loss: 10 * 49.995 / 49 = 10.2031, so slope times stored weight
    // is still 10 * 0.005.
    EXPECT_NEAR(user.GetDataFloat(0), 10.2031f, 1e-4);
    EXPECT_EQ(user.GetTangentWeightMode(), 0u) << "flags are not touched";

    KrzAnimCurveDefaultKey linear;
    linear.SetInterpolation(TzKeyFlags::Linear);
    linear.SetTangentWeightMode(0x3000000, 0xffffffff);
    linear.SetDataFloat(2, 0.5f);
    // Going from linear to cubic drops the weight flags and resets both weights: 0x0D05 is 3333,
    // and 3333 / 9999 is one third.
    linear.SetInterpolation(TzKeyFlags::Cubic);
    EXPECT_EQ(linear.GetTangentWeightMode(), 0u);
    EXPECT_EQ(linear.GetKeyRecord().data[2], 0x0D050D05u);
    linear.SetDataFloat(2, 0.5f);
    linear.SetInterpolation(TzKeyFlags::Cubic);
    EXPECT_NE(linear.GetKeyRecord().data[2], 0x0D050D05u) << "already cubic: nothing else changes";
}

TEST(KrzAnimCurveDefaultKeyTest, HooksCreateCopyAndDestroy)
{
    KrzTestAllocGuard guard;
    KrzAnimCurveKeyBase* key = KrzDefaultKeyCreate();
    ASSERT_NE(key, nullptr);
    key->SetValue(4.0f);
    key->SetBreak(true);
    // The copy is an allocation of its own, so copy and source are each destroyed once; null is
    // accepted by both the copy and the destroy hook.
    KrzAnimCurveKeyBase* copy = KrzDefaultKeyCopy(key);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetValue(), 4.0f);
    EXPECT_TRUE(copy->GetBreak());
    KrzAnimCurveDefaultKey target;
    target.CopyFrom(*copy);
    EXPECT_TRUE(target.GetBreak());
    EXPECT_EQ(KrzDefaultKeyCopy(nullptr), nullptr);
    KrzDefaultKeyDestroy(copy);
    KrzDefaultKeyDestroy(key);
    KrzDefaultKeyDestroy(nullptr);
}
