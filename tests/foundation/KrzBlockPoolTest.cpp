/*
 * Exercises KrzBlockPool, which cuts fixed-size blocks from larger chunks and hands released
 * blocks out again. The fixture owns one pool per test: Create sets it up, Block allocates from
 * it, and TearDown destroys it. Tests compare block addresses and the chunk and available counts
 * to tell whether a block was newly cut, reused, or came from a new chunk. Allocation failures are
 * switched on around single calls and switched off again before the pool is used further.
 */
#include "foundation/KrzBlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "KrzTestAllocHooks.h"

using krzsdk::KrzBlockPool;

namespace {

// Returning char* lets the tests subtract and offset block addresses in bytes. The result is null
// when the pool cannot supply a block.
char* Block(KrzBlockPool& pool) { return static_cast<char*>(KrzBlockPool::Allocate(&pool)); }

class KrzBlockPoolTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        KrzBlockPool::Destroy(&mPool);
        EXPECT_EQ(mPool.GetPool(), nullptr);
    }

    // A failed ASSERT here leaves this helper and not the calling test, so the test body still
    // runs on after it.
    void Create(std::uint64_t blockSize, std::uint64_t chunkSize)
    {
        ASSERT_EQ(KrzBlockPool::Create(&mPool, blockSize, chunkSize), &mPool);
        ASSERT_NE(mPool.GetPool(), nullptr);
    }

    // Declared before the pool, so it is constructed first and destroyed last, and the pool's
    // whole lifetime falls within the guard's.
    krztest::KrzTestAllocGuard mGuard;
    KrzBlockPool mPool;
};

TEST_F(KrzBlockPoolTest, BlocksAreCarvedInOrderAndTheSizeIsAtLeastEight)
{
    // A block size of 1 is raised to 8. No chunk exists until the first allocation, hence the
    // count of 0 below.
    Create(1, 64);
    EXPECT_EQ(mPool.GetBlockSize(), 8u);
    EXPECT_EQ(mPool.GetChunkCount(), 0);
    char* first = Block(mPool);
    char* second = Block(mPool);
    EXPECT_EQ(second - first, 8);
    EXPECT_EQ(mPool.GetChunkCount(), 1);
    EXPECT_EQ(mPool.GetAvailable(), 64 / 8 - 2);
}

TEST_F(KrzBlockPoolTest, AChunkHoldsWholeBlocksOnly)
{
    // 100 / 24 gives four blocks, and the 4 bytes left over are never handed out. The fifth block
    // needs a second chunk, which then has three left.
    Create(24, 100);
    std::vector<char*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(Block(mPool));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(blocks[i], blocks[0] + 24 * i);
    EXPECT_EQ(mPool.GetChunkCount(), 1);
    EXPECT_EQ(mPool.GetAvailable(), 0);
    char* fifth = Block(mPool);
    EXPECT_EQ(mPool.GetChunkCount(), 2);
    EXPECT_TRUE(fifth < blocks[0] || fifth >= blocks[0] + 100);
    EXPECT_EQ(mPool.GetAvailable(), 3);
}

TEST_F(KrzBlockPoolTest, ReleasedBlocksAreReusedLastInFirstOut)
{
    Create(16, 160);
    char* a = Block(mPool);
    char* b = Block(mPool);
    Block(mPool);
    KrzBlockPool::Free(&mPool, a);
    KrzBlockPool::Free(&mPool, b);
    EXPECT_EQ(Block(mPool), b);
    EXPECT_EQ(Block(mPool), a);
}

TEST_F(KrzBlockPoolTest, AReleaseInAFullPoolIsReusedWithoutANewChunk)
{
    Create(8, 32);
    std::vector<char*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(Block(mPool));
    KrzBlockPool::Free(&mPool, blocks[2]);  // no chunk is current: this one becomes current
    EXPECT_EQ(Block(mPool), blocks[2]);
    EXPECT_EQ(mPool.GetChunkCount(), 1);
}

TEST_F(KrzBlockPoolTest, AnExhaustedCurrentChunkFallsBackToReleasedBlocksElsewhere)
{
    // Each chunk holds two blocks, so the third allocation opens the second chunk.
    Create(8, 16);
    char* a0 = Block(mPool);
    Block(mPool);
    char* b0 = Block(mPool);  // second chunk, now current
    KrzBlockPool::Free(&mPool, a0);  // a block of the older chunk; the current chunk stays
    char* b1 = Block(mPool);
    EXPECT_EQ(b1, b0 + 8);
    EXPECT_EQ(Block(mPool), a0);  // found by the scan, no third chunk
    EXPECT_EQ(mPool.GetChunkCount(), 2);
    EXPECT_EQ(mPool.GetAvailable(), 0);
}

TEST_F(KrzBlockPoolTest, ClearKeepsThePoolUsable)
{
    Create(32, 4096);
    for (int i = 0; i < 200; ++i) ASSERT_NE(Block(mPool), nullptr);
    KrzBlockPool::Clear(&mPool);
    EXPECT_EQ(mPool.GetChunkCount(), 0);
    EXPECT_EQ(mPool.GetAvailable(), 0);
    EXPECT_NE(Block(mPool), nullptr);
    EXPECT_EQ(mPool.GetChunkCount(), 1);
}

// Many chunks, releases in scattered order: every block handed out is distinct, lies inside one
// chunk, and after releasing all of them the pool hands out the same blocks again (plus the one
// block never carved) without growing.
TEST_F(KrzBlockPoolTest, ReleasesAcrossManyChunksFindTheirChunk)
{
    // A chunk of 173 bytes holds seven blocks and 5 unused bytes. 300 blocks need 43 chunks, which
    // have room for 301, so one block stays uncut.
    Create(24, 24 * 7 + 5);
    std::vector<char*> blocks;
    for (int i = 0; i < 300; ++i) blocks.push_back(Block(mPool));
    const int chunks = mPool.GetChunkCount();
    EXPECT_EQ(chunks, (300 + 6) / 7);
    const std::set<void*> handedOut(blocks.begin(), blocks.end());
    EXPECT_EQ(handedOut.size(), blocks.size());
    // 37 shares no factor with 300, so i * 37 % 300 reaches each index exactly once. Successive
    // releases lie 37 blocks apart and so land in different chunks.
    for (std::size_t i = 0; i < blocks.size(); ++i) KrzBlockPool::Free(&mPool, blocks[(i * 37) % blocks.size()]);
    // The available count includes the block that was never cut: 43 * 7 is 301, one more than was
    // released.
    EXPECT_EQ(mPool.GetAvailable(), chunks * 7);
    std::set<void*> again;
    for (int i = 0; i < 301; ++i) again.insert(Block(mPool));
    EXPECT_EQ(again.size(), 301u);
    for (void* block : handedOut) EXPECT_EQ(again.count(block), 1u);
    EXPECT_EQ(mPool.GetChunkCount(), chunks);
}

TEST_F(KrzBlockPoolTest, FailedChunkAllocationChangesNothing)
{
    Create(8, 16);
    char* a = Block(mPool);
    Block(mPool);
    // Both blocks of the single chunk are taken, so the next request has to allocate. Index 0
    // fails the first allocation of that request, the chunk memory.
    krztest::KrzTestAllocHooks::FailNth(0);
    EXPECT_EQ(Block(mPool), nullptr);
    krztest::KrzTestAllocHooks::StopFailing();
    EXPECT_EQ(mPool.GetChunkCount(), 1);
    EXPECT_EQ(mPool.GetAvailable(), 0);
    KrzBlockPool::Free(&mPool, a);
    // Taking the block back fills the pool again, so that the next request has to add a chunk.
    EXPECT_EQ(Block(mPool), a);

    // The chunk list's growth failing instead of the chunk memory.
    krztest::KrzTestAllocHooks::FailNth(1);
    EXPECT_EQ(Block(mPool), nullptr);
    krztest::KrzTestAllocHooks::StopFailing();
    EXPECT_EQ(mPool.GetChunkCount(), 1);
    EXPECT_NE(Block(mPool), nullptr);
}

TEST(KrzBlockPool, CreateAndDestroyEdgeCases)
{
    krztest::KrzTestAllocGuard guard;
    KrzBlockPool pool;
    KrzBlockPool::Destroy(&pool);
    EXPECT_EQ(pool.GetPool(), nullptr);

    struct Case {
        std::uint64_t blockSize;
        std::uint64_t chunkSize;
        bool created;
    };
    // Block sizes are raised to 8 before the comparison with the chunk size: {4, 8} fits, {1, 4}
    // does not. The largest accepted chunk size is 0x7fffffff.
    const Case cases[] = {
        {8, 8, true}, {4, 8, true}, {16, 8, false}, {1, 4, false},
        {8, 0x7fffffffu, true}, {8, 0x80000000u, false},
    };
    for (const Case& c : cases) {
        // The return value says nothing about success, because Create returns its argument even
        // when it fails. GetPool has to be asked instead.
        KrzBlockPool::Create(&pool, c.blockSize, c.chunkSize);
        EXPECT_EQ(pool.GetPool() != nullptr, c.created) << c.blockSize << " / " << c.chunkSize;
        KrzBlockPool::Destroy(&pool);
    }

    krztest::KrzTestAllocHooks::FailNth(0);
    EXPECT_EQ(KrzBlockPool::Create(&pool, 8, 64), &pool);
    krztest::KrzTestAllocHooks::StopFailing();
    EXPECT_EQ(pool.GetPool(), nullptr);
    EXPECT_EQ(KrzBlockPool::Allocate(&pool), nullptr);
}

} // namespace
