#include "io/fieldfile/detail/KrzLargeBlock.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzHugePages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace krzsdk::detail {

#if defined(__linux__)
namespace {
// Synchronous collapse into a huge page (Linux 6.1); older C library headers lack the name.
#if defined(MADV_COLLAPSE)
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;
#endif
} // namespace
#endif

void KrzAdviseHugeBlock(void* block, std::uint64_t size) noexcept
{
    KrzAdviseHugePages(block, size);
#if defined(__linux__)
    if (block == nullptr) return;
    constexpr std::uintptr_t kRegion = std::uintptr_t{2} << 20, kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    if (size > UINTPTR_MAX - start) return;
    const std::uintptr_t region = start & ~(kRegion - 1);
    // Only a region of the block's own pages; a kernel without the request refuses it harmlessly.
    if (region < (start & ~(kPage - 1)) || region + kRegion > start + size) return;
    (void)madvise(reinterpret_cast<void*>(region), kRegion, kCollapse);
#endif
}

void KrzAdviseLargeBlock(void* block, std::uint64_t size) noexcept
{
    if (size >= kKrzLargeBlockSize) KrzAdviseHugeBlock(block, size);
}

std::uint64_t KrzLargeBlockCapacity(std::uint64_t size) noexcept
{
    constexpr std::uint64_t kUnit = std::uint64_t{2} << 20, kPage = 4096;
    if (size < kKrzLargeBlockSize || size > SIZE_MAX - 2 * kUnit) return size;
    return ((size + kPage + kUnit - 1) & ~(kUnit - 1)) - kPage;
}

namespace {

struct CachedBlock {
    void* block;
    std::uint64_t capacity;
};

// Newest last. Constant-initialised with nothing to run at exit, so that a tree destroyed during
// process exit still finds it.
struct BlockCache {
    std::mutex lock;
    CachedBlock blocks[kKrzLargeBlockCacheCount] = {};
    int count = 0;
    std::uint64_t bytes = 0;
};

constinit BlockCache gCache;

// Blocks are kept only while the runtime library serves the SDK: a block of an installed allocator
// goes back to it at once, and one cached before hooks were installed is freed by the library.
bool RuntimeAllocator() noexcept
{
    return KrzGetMallocHook() == nullptr && KrzGetReallocHook() == nullptr && KrzGetFreeHook() == nullptr &&
           KrzGetCallocHook() == nullptr;
}

void RemoveAt(int index) noexcept
{
    gCache.bytes -= gCache.blocks[index].capacity;
    for (int i = index + 1; i < gCache.count; ++i) gCache.blocks[i - 1] = gCache.blocks[i];
    --gCache.count;
}

// Takes every block out of the cache (under the lock) into `out`; their count.
int TakeAll(CachedBlock (&out)[kKrzLargeBlockCacheCount]) noexcept
{
    const int count = gCache.count;
    for (int i = 0; i < count; ++i) out[i] = gCache.blocks[i];
    gCache.count = 0;
    gCache.bytes = 0;
    return count;
}

constexpr std::uint64_t kRegion = std::uint64_t{2} << 20;

// The allocation a block's data lie in: large blocks keep its address just before their data.
void* AllocationOf(void* data, std::uint64_t capacity) noexcept
{
    if (capacity < kKrzLargeBlockSize) return data;
    void* base = nullptr;
    std::memcpy(&base, static_cast<unsigned char*>(data) - sizeof base, sizeof base);
    return base;
}

void FreeData(void* data, std::uint64_t capacity, bool runtime) noexcept
{
    if (data == nullptr) return;
    void* base = AllocationOf(data, capacity);
    if (runtime) KrzRuntimeFree(base);
    else KrzFree(base);
}

void FreeAll(const CachedBlock* blocks, int count) noexcept
{
    for (int i = 0; i < count; ++i) FreeData(blocks[i].block, blocks[i].capacity, true);
}

} // namespace

KrzLargeBlock KrzNewLargeBlock(std::uint64_t size) noexcept
{
    KrzLargeBlock result;
    if (size == 0 || size > SIZE_MAX) return result;
    // Decided before the allocation: a hook installed meanwhile keeps the block out of the cache.
    const bool runtime = RuntimeAllocator();
    if (size < kKrzLargeBlockSize) {
        result.data = KrzMalloc(static_cast<std::size_t>(size));
        if (result.data == nullptr) return KrzLargeBlock{};
        result.capacity = size;
        result.runtime = runtime;
        return result;
    }
    // Whole regions of data, on a region boundary at most a region and the address further in.
    constexpr std::uint64_t kSlack = kRegion + 2 * sizeof(void*);
    if (size > SIZE_MAX - 2 * kSlack) return result;
    const std::uint64_t capacity = (size + kRegion - 1) & ~(kRegion - 1);
    void* base = KrzMalloc(static_cast<std::size_t>(capacity + kSlack));
    if (base == nullptr) return result;
    const auto at = reinterpret_cast<std::uintptr_t>(base) + sizeof base;
    auto* data = reinterpret_cast<unsigned char*>((at + kRegion - 1) & ~static_cast<std::uintptr_t>(kRegion - 1));
    std::memcpy(data - sizeof base, &base, sizeof base);
    KrzAdviseHugePages(data, capacity);
    result.data = data;
    result.capacity = capacity;
    result.runtime = runtime;
    return result;
}

void KrzFreeLargeBlock(KrzLargeBlock& block) noexcept
{
    FreeData(block.data, block.capacity, block.runtime);
    block = KrzLargeBlock{};
}

bool KrzGrowthCopies(const void* block, std::uint64_t capacity) noexcept
{
#if defined(__GLIBC__)
    if (block == nullptr || !RuntimeAllocator()) return false;
    // A block the library maps by itself spans whole pages less its 16-byte header; a heap block
    // has at most 15 bytes beyond what was asked. Capacities here are whole pages less one page
    // (KrzLargeBlockCapacity), so the two differ by thousands of bytes.
    const std::size_t usable = malloc_usable_size(const_cast<void*>(block));
    return usable >= capacity && usable - capacity < 2048;
#else
    (void)block;
    (void)capacity;
    return false;
#endif
}

KrzLargeBlock KrzTakeLargeBlock(std::uint64_t size) noexcept
{
    KrzLargeBlock result;
    if (size == 0 || size > SIZE_MAX) return result;
    if (size >= kKrzLargeBlockSize) {
        CachedBlock stale[kKrzLargeBlockCacheCount] = {};
        int staleCount = 0;
        {
            std::lock_guard<std::mutex> guard(gCache.lock);
            if (!RuntimeAllocator()) {
                staleCount = TakeAll(stale);
            } else {
                // The smallest block that holds the request, and not more than twice it.
                int best = -1;
                for (int i = 0; i < gCache.count; ++i) {
                    const std::uint64_t c = gCache.blocks[i].capacity;
                    if (c < size || c / 2 > size) continue;
                    if (best < 0 || c < gCache.blocks[best].capacity) best = i;
                }
                if (best >= 0) {
                    result = KrzLargeBlock{gCache.blocks[best].block, gCache.blocks[best].capacity, true};
                    RemoveAt(best);
                }
            }
        }
        FreeAll(stale, staleCount);
        if (result.data != nullptr) return result;
    }
    return KrzNewLargeBlock(size);
}

void KrzReleaseLargeBlock(KrzLargeBlock& block) noexcept
{
    if (block.data == nullptr) return;
    CachedBlock evicted[kKrzLargeBlockCacheCount] = {};
    int evictedCount = 0;
    bool kept = false;
    const std::uint64_t capacity = block.capacity;
    if (block.runtime && capacity >= kKrzLargeBlockSize && capacity <= kKrzLargeBlockCacheBytes) {
        std::lock_guard<std::mutex> guard(gCache.lock);
        if (!RuntimeAllocator()) {
            evictedCount = TakeAll(evicted);
        } else {
            // The oldest make room for the newest.
            while (gCache.count == kKrzLargeBlockCacheCount || gCache.bytes + capacity > kKrzLargeBlockCacheBytes) {
                evicted[evictedCount++] = gCache.blocks[0];
                RemoveAt(0);
            }
            gCache.blocks[gCache.count++] = CachedBlock{block.data, capacity};
            gCache.bytes += capacity;
            kept = true;
        }
    }
    // Freed outside the lock, each by the allocator that made it.
    FreeAll(evicted, evictedCount);
    if (!kept) FreeData(block.data, capacity, block.runtime);
    block = KrzLargeBlock{};
}

void KrzDropLargeBlockCache() noexcept
{
    CachedBlock blocks[kKrzLargeBlockCacheCount] = {};
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(gCache.lock);
        count = TakeAll(blocks);
    }
    FreeAll(blocks, count);
}

void KrzLargeBlockCacheUse(int& blocks, std::uint64_t& bytes) noexcept
{
    std::lock_guard<std::mutex> guard(gCache.lock);
    blocks = gCache.count;
    bytes = gCache.bytes;
}

} // namespace krzsdk::detail
