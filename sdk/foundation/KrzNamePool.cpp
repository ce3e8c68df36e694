// Name pool: a chained hash set of individually allocated nodes. Nodes never move, so a handle is
// simply the node's address; the bucket array grows by doubling while the pool fills.
#include "foundation/KrzNamePool.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzKeyedHash.h"

#include <cstring>
#include <new>

namespace krzsdk {

struct KrzNamePoolNode {
    KrzNamePoolNode* next;
    std::uint32_t hash;
    std::int32_t value;   // always 1; kept for callers that read the node's value
    std::uint32_t length;
    char text[1];
};

namespace {

struct NamePoolState {
    KrzNamePoolNode** buckets = nullptr;
    std::uint32_t bucketCount = 0;  // a power of two
    std::int32_t count = 0;
};

NamePoolState* gNamePool = nullptr;

constexpr std::uint32_t kInitialBuckets = 256;

// Keyed: names come from files, and an unkeyed hash would let one choose names that share a chain.
std::uint32_t HashText(const char* text, std::size_t length) noexcept
{
    const std::uint64_t hash = detail::KrzKeyedHash(text, length);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

KrzNamePoolNode* FindNode(const NamePoolState& pool, const char* text, std::size_t length,
                          std::uint32_t hash) noexcept
{
    KrzNamePoolNode* node = pool.buckets[hash & (pool.bucketCount - 1)];
    for (; node; node = node->next) {
        if (node->hash == hash && node->length == length && std::memcmp(node->text, text, length) == 0) {
            return node;
        }
    }
    return nullptr;
}

// Doubles the bucket array; on allocation failure the pool keeps its current (longer) chains.
void Grow(NamePoolState& pool) noexcept
{
    const std::uint32_t newCount = pool.bucketCount * 2;
    if (newCount == 0) return;
    auto* newBuckets = static_cast<KrzNamePoolNode**>(KrzCalloc(newCount, sizeof(KrzNamePoolNode*)));
    if (!newBuckets) return;
    for (std::uint32_t i = 0; i < pool.bucketCount; ++i) {
        KrzNamePoolNode* node = pool.buckets[i];
        while (node) {
            KrzNamePoolNode* next = node->next;
            KrzNamePoolNode*& slot = newBuckets[node->hash & (newCount - 1)];
            node->next = slot;
            slot = node;
            node = next;
        }
    }
    KrzFree(pool.buckets);
    pool.buckets = newBuckets;
    pool.bucketCount = newCount;
}

KrzNameHandle InternBytes(const char* text, std::size_t length) noexcept
{
    if (!gNamePool || length > 0x7fffffffu) return KrzNameHandle();
    NamePoolState& pool = *gNamePool;
    const std::uint32_t hash = HashText(text, length);
    if (KrzNamePoolNode* found = FindNode(pool, text, length, hash)) return KrzNameHandle(found);

    auto* node = static_cast<KrzNamePoolNode*>(KrzMalloc(offsetof(KrzNamePoolNode, text) + length + 1));
    if (!node) return KrzNameHandle();
    node->hash = hash;
    node->value = 1;
    node->length = static_cast<std::uint32_t>(length);
    if (length) std::memcpy(node->text, text, length);
    node->text[length] = '\0';
    KrzNamePoolNode*& slot = pool.buckets[hash & (pool.bucketCount - 1)];
    node->next = slot;
    slot = node;
    ++pool.count;
    if (static_cast<std::uint32_t>(pool.count) > pool.bucketCount) Grow(pool);
    return KrzNameHandle(node);
}

} // namespace

const char* KrzNameHandle::GetText() const noexcept
{
    return mNode ? mNode->text : "";
}

std::size_t KrzNameHandle::GetLength() const noexcept
{
    return mNode ? mNode->length : 0;
}

bool KrzNamePool::Create() noexcept
{
    if (gNamePool) return true;
    void* memory = KrzMalloc(sizeof(NamePoolState));
    if (!memory) return false;
    auto* pool = new (memory) NamePoolState();
    pool->buckets = static_cast<KrzNamePoolNode**>(KrzCalloc(kInitialBuckets, sizeof(KrzNamePoolNode*)));
    if (!pool->buckets) {
        KrzFree(memory);
        return false;
    }
    pool->bucketCount = kInitialBuckets;
    gNamePool = pool;
    return true;
}

void KrzNamePool::Destroy() noexcept
{
    if (!gNamePool) return;
    NamePoolState* pool = gNamePool;
    gNamePool = nullptr;
    for (std::uint32_t i = 0; i < pool->bucketCount; ++i) {
        KrzNamePoolNode* node = pool->buckets[i];
        while (node) {
            KrzNamePoolNode* next = node->next;
            KrzFree(node);
            node = next;
        }
    }
    KrzFree(pool->buckets);
    pool->~NamePoolState();
    KrzFree(pool);
}

bool KrzNamePool::Exists() noexcept
{
    return gNamePool != nullptr;
}

KrzNameHandle KrzNamePool::Intern(const char* text) noexcept
{
    if (!text) text = "";
    return InternBytes(text, std::strlen(text));
}

KrzNameHandle KrzNamePool::InternText(const char* text) noexcept
{
    if (!text) return KrzNameHandle();
    return InternBytes(text, std::strlen(text));
}

KrzNameHandle KrzNamePool::Find(const char* text) noexcept
{
    if (!text) text = "";
    return Find(text, std::strlen(text));
}

KrzNameHandle KrzNamePool::Find(const char* text, std::size_t length) noexcept
{
    if (!gNamePool || !text || length > 0x7fffffffu) return KrzNameHandle();
    return KrzNameHandle(FindNode(*gNamePool, text, length, HashText(text, length)));
}

std::int32_t KrzNamePool::GetCount() noexcept
{
    return gNamePool ? gNamePool->count : 0;
}

} // namespace krzsdk
