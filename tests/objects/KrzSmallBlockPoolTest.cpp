#include "objects/detail/KrzSmallBlockPool.h"

#include "objects/KrzConnectionPoint.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using krzsdk::detail::KrzSmallBlockChunk;
using krzsdk::detail::KrzSmallBlockPool;

namespace {

struct Block {
    void* memory;
    KrzSmallBlockChunk* chunk;
};

} // namespace

// Blocks are distinct, writable over their whole size, and go back in any order; every chunk
// returns to the heap with its last block, whether the pool still lives or ended first.
TEST(KrzSmallBlockPoolTest, ChunksGoBackWithTheirLastBlockInAnyOrder)
{
    struct Case {
        std::size_t blockSize;
        int blocks;
        bool poolEndsFirst;
    };
    const Case cases[] = {{1, 10, false}, {200, 1000, false}, {200, 1000, true}, {4000, 50, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " x " << c.blocks);
        krztest::KrzTestAllocGuard guard;
        auto* pool = new KrzSmallBlockPool(c.blockSize);
        ASSERT_GE(pool->GetBlockSize(), c.blockSize);
        std::vector<Block> blocks;
        std::set<std::uintptr_t> starts;
        for (int i = 0; i < c.blocks; ++i) {
            Block block{nullptr, nullptr};
            block.memory = pool->Allocate(block.chunk);
            ASSERT_NE(block.memory, nullptr);
            ASSERT_EQ(KrzSmallBlockPool::PoolOf(block.chunk), pool);
            std::memset(block.memory, i & 0xff, c.blockSize);
            ASSERT_TRUE(starts.insert(reinterpret_cast<std::uintptr_t>(block.memory)).second);
            blocks.push_back(block);
        }
        for (int i = 0; i < c.blocks; ++i) {
            const auto* bytes = static_cast<const unsigned char*>(blocks[static_cast<std::size_t>(i)].memory);
            ASSERT_EQ(bytes[0], i & 0xff);
            ASSERT_EQ(bytes[c.blockSize - 1], i & 0xff);
        }
        std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
        // Half back, half taken again: freed blocks are reused before new chunks are made.
        const int chunksBefore = pool->GetChunkCount();
        for (std::size_t i = 0; i < blocks.size() / 2; ++i) KrzSmallBlockPool::Free(blocks[i].chunk, blocks[i].memory);
        for (std::size_t i = 0; i < blocks.size() / 2; ++i) blocks[i].memory = pool->Allocate(blocks[i].chunk);
        EXPECT_LE(pool->GetChunkCount(), chunksBefore);
        std::shuffle(blocks.begin(), blocks.end(), std::mt19937(6));
        if (c.poolEndsFirst) {
            delete pool;
            pool = nullptr;
            EXPECT_EQ(KrzSmallBlockPool::PoolOf(blocks.front().chunk), nullptr);
        }
        for (const Block& block : blocks) KrzSmallBlockPool::Free(block.chunk, block.memory);
        if (pool) {
            EXPECT_EQ(pool->GetChunkCount(), 0);
            delete pool;
        }
        EXPECT_EQ(guard.LiveBlocks(), 0);
    }
}

// A new pool's first chunk stays under the C library's large-request size (1008 bytes with its
// header), which would merge every small free block of the heap first; later chunks double up to
// 32 KiB, so a pool of many blocks still takes few chunks.
TEST(KrzSmallBlockPoolTest, ChunksStartSmallAndGrowTo32KiB)
{
    struct Case {
        std::size_t blockSize;
        std::int64_t firstChunkBelow;
    };
    const Case cases[] = {{8, 1000}, {48, 1000}, {200, 1000}, {4000, 4100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block size " << c.blockSize);
        krztest::KrzTestAllocGuard guard;
        std::vector<Block> blocks;
        std::vector<std::int64_t> chunkBytes;
        {
            KrzSmallBlockPool pool(c.blockSize);
            while (chunkBytes.size() < 12) {
                const std::int64_t before = guard.Counts().liveBytes;
                const int chunks = pool.GetChunkCount();
                Block block{nullptr, nullptr};
                block.memory = pool.Allocate(block.chunk);
                ASSERT_NE(block.memory, nullptr);
                blocks.push_back(block);
                if (pool.GetChunkCount() != chunks) chunkBytes.push_back(guard.Counts().liveBytes - before);
            }
        }
        EXPECT_LT(chunkBytes.front(), c.firstChunkBelow);
        for (std::size_t i = 1; i < chunkBytes.size(); ++i) {
            EXPECT_GE(chunkBytes[i], chunkBytes[i - 1]);
            EXPECT_LE(chunkBytes[i], 32 * 1024);
        }
        EXPECT_GT(chunkBytes.back(), 16 * 1024);
        for (const Block& block : blocks) KrzSmallBlockPool::Free(block.chunk, block.memory);
        EXPECT_EQ(guard.LiveBlocks(), 0);
    }
}

TEST(KrzSmallBlockPoolTest, AChunkThatCannotBeAllocatedGivesNull)
{
    krztest::KrzTestAllocGuard guard;
    KrzSmallBlockPool pool(64);
    KrzSmallBlockChunk* chunk = nullptr;
    krztest::KrzTestAllocHooks::FailFrom(0);
    EXPECT_EQ(pool.Allocate(chunk), nullptr);
    EXPECT_EQ(chunk, nullptr);
    EXPECT_EQ(pool.GetChunkCount(), 0);
    krztest::KrzTestAllocHooks::StopFailing();
    void* block = pool.Allocate(chunk);
    ASSERT_NE(block, nullptr);
    KrzSmallBlockPool::Free(chunk, block);
}

// Connected objects take their points (and views) and connection records from their manager's
// pools: destroying them
// while the manager lives on hands every chunk back, and an object left to the manager's end
// still releases its points then.
TEST(KrzSmallBlockPoolTest, ObjectPointsComeFromTheirManagerAndGoBackWithTheObjects)
{
    using namespace krzsdk;
    KrzManager* manager = KrzManager::Create();
    ASSERT_NE(manager, nullptr);
    KrzSmallBlockPool* pool = manager->GetConnectionPointPool();
    KrzSmallBlockPool* records = manager->GetConnectionRecordPool();
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(records, nullptr);
    {
        // The class's template and other lazily made state come first, outside the count.
        KrzObject* first = KrzObject::Create(manager, "first");
        KrzObject* second = KrzObject::Create(manager, "second");
        ASSERT_TRUE(first->GetRootProperty().ConnectSourceObject(second));
        second->Destroy();
        first->Destroy();
    }
    const int chunksBefore = pool->GetChunkCount();
    const int recordChunksBefore = records->GetChunkCount();
    {
        // The manager's own lists keep the room they grew to; the chunks are what is counted.
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        KrzObject* hub = KrzObject::Create(manager, "hub");
        std::vector<KrzObject*> objects;
        for (int i = 0; i < 2000; ++i) {  // more than a chunk of records holds
            objects.push_back(KrzObject::Create(manager, "leaf"));
            ASSERT_TRUE(hub->GetRootProperty().ConnectSourceObject(objects.back()));
        }
        EXPECT_GT(pool->GetChunkCount(), chunksBefore);
        EXPECT_GT(records->GetChunkCount(), recordChunksBefore);
        EXPECT_EQ(hub->GetSrcObjectCount(KrzObject::ClassId), 2000);
        std::shuffle(objects.begin(), objects.end(), std::mt19937(9));
        for (KrzObject* object : objects) object->Destroy();
        EXPECT_EQ(hub->GetRootProperty().GetSourceCount(), 0);
        hub->Destroy();
        EXPECT_EQ(pool->GetChunkCount(), chunksBefore);
        EXPECT_EQ(records->GetChunkCount(), recordChunksBefore);
    }
    KrzObject* kept = KrzObject::Create(manager, "kept");
    KrzObject* source = KrzObject::Create(manager, "source");
    ASSERT_TRUE(kept->GetRootProperty().ConnectSourceObject(source));
    manager->Destroy();  // under ASan and its leak check, the points must be gone with the objects
}
