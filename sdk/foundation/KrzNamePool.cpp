// Name pool: nodes are packed one after another into blocks that never move, so a handle is simply
// the node's address. The index is open addressing over two arrays of one block: a tag byte per
// slot (seven bits of the hash) and the node's address. A probe reads the dense tags and opens a
// node only when its tag matches, and growth walks the blocks in the order the nodes were made
// (each node keeps its hash) instead of following pointers to scattered memory.
#include "foundation/KrzNamePool.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzKeyedHash.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace krzsdk {

struct KrzNamePoolNode {
    std::uint32_t hash;
    std::int32_t value;  // always 1; kept for callers that read the node's value
    std::uint32_t length;
    char text[1];  // length bytes and a terminating zero
};

namespace {

struct NameBlock {
    NameBlock* previous;    // the block filled before this one
    std::size_t used;       // bytes of nodes written after the header
    std::size_t capacity;   // bytes for nodes after the header
};

struct NamePoolState {
    std::uint8_t* tags = nullptr;              // 0: empty; else 0x80 | seven bits of the hash
    const KrzNamePoolNode** nodes = nullptr;   // in the same block as the tags
    std::uint32_t capacity = 0;                // a power of two
    std::int32_t count = 0;
    NameBlock* newestBlock = nullptr;
    std::size_t nextBlockBytes = 0;
};

NamePoolState* gNamePool = nullptr;

constexpr std::uint32_t kInitialSlots = 256;
constexpr std::size_t kFirstBlockBytes = 1024;
constexpr std::size_t kLargestBlockBytes = 64 * 1024;  // stays in the C library's heap
constexpr std::size_t kNodeAlign = alignof(KrzNamePoolNode);
constexpr std::size_t kBlockHeader = (sizeof(NameBlock) + kNodeAlign - 1) / kNodeAlign * kNodeAlign;

// Keyed: names come from files, and an unkeyed hash would let one choose names that share a probe run.
std::uint32_t HashText(const char* text, std::size_t length) noexcept
{
    const std::uint64_t hash = detail::KrzKeyedHash(text, length);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// The slot is chosen by the low bits, the tag by the top ones, so that they stay apart.
std::uint8_t TagOf(std::uint32_t hash) noexcept
{
    return static_cast<std::uint8_t>(0x80u | (hash >> 25));
}

std::size_t NodeBytes(std::size_t length) noexcept
{
    return (offsetof(KrzNamePoolNode, text) + length + 1 + kNodeAlign - 1) / kNodeAlign * kNodeAlign;
}

unsigned char* BlockData(NameBlock* block) noexcept
{
    return reinterpret_cast<unsigned char*>(block) + kBlockHeader;
}

// The slot holding an equal text, or the empty slot where it would go.
std::uint32_t Probe(const NamePoolState& pool, const char* text, std::size_t length, std::uint32_t hash) noexcept
{
    const std::uint32_t mask = pool.capacity - 1;
    const std::uint8_t tag = TagOf(hash);
    std::uint32_t position = hash & mask;
    for (;; position = (position + 1) & mask) {
        const std::uint8_t slotTag = pool.tags[position];
        if (slotTag == 0) return position;
        if (slotTag != tag) continue;
        const KrzNamePoolNode* node = pool.nodes[position];
        if (node->hash == hash && node->length == length && std::memcmp(node->text, text, length) == 0) {
            return position;
        }
    }
}

// Tags and node addresses of `capacity` slots in one block; false when memory is short.
bool AllocateSlots(std::uint32_t capacity, std::uint8_t*& tags, const KrzNamePoolNode**& nodes) noexcept
{
    const std::size_t tagBytes = (std::size_t(capacity) + alignof(void*) - 1) / alignof(void*) * alignof(void*);
    auto* block = static_cast<unsigned char*>(KrzMalloc(tagBytes + sizeof(void*) * std::size_t(capacity)));
    if (!block) return false;
    std::memset(block, 0, capacity);
    tags = block;
    nodes = reinterpret_cast<const KrzNamePoolNode**>(block + tagBytes);
    return true;
}

// Doubles the slots; on failure the pool keeps its slots, fuller.
bool Grow(NamePoolState& pool) noexcept
{
    const std::uint32_t capacity = pool.capacity * 2;
    if (capacity == 0) return false;
    std::uint8_t* tags = nullptr;
    const KrzNamePoolNode** nodes = nullptr;
    if (!AllocateSlots(capacity, tags, nodes)) return false;
    const std::uint32_t mask = capacity - 1;
    for (NameBlock* block = pool.newestBlock; block; block = block->previous) {
        for (std::size_t offset = 0; offset < block->used;) {
            const auto* node = reinterpret_cast<const KrzNamePoolNode*>(BlockData(block) + offset);
            std::uint32_t position = node->hash & mask;
            while (tags[position]) position = (position + 1) & mask;
            tags[position] = TagOf(node->hash);
            nodes[position] = node;
            offset += NodeBytes(node->length);
        }
    }
    KrzFree(pool.tags);
    pool.tags = tags;
    pool.nodes = nodes;
    pool.capacity = capacity;
    return true;
}

// Room for a node of `bytes`, at the end of the newest block or in a new one; null when memory is short.
KrzNamePoolNode* NewNode(NamePoolState& pool, std::size_t bytes) noexcept
{
    NameBlock* block = pool.newestBlock;
    if (!block || block->capacity - block->used < bytes) {
        std::size_t capacity = pool.nextBlockBytes - kBlockHeader;
        if (capacity < bytes) capacity = bytes;
        block = static_cast<NameBlock*>(KrzMalloc(kBlockHeader + capacity));
        if (!block) return nullptr;
        block->previous = pool.newestBlock;
        block->used = 0;
        block->capacity = capacity;
        pool.newestBlock = block;
        if (pool.nextBlockBytes < kLargestBlockBytes) pool.nextBlockBytes *= 2;
    }
    auto* node = reinterpret_cast<KrzNamePoolNode*>(BlockData(block) + block->used);
    block->used += bytes;
    return node;
}

KrzNameHandle InternBytes(const char* text, std::size_t length) noexcept
{
    if (!gNamePool || length > 0x7fffffffu) return KrzNameHandle();
    NamePoolState& pool = *gNamePool;
    const std::uint32_t hash = HashText(text, length);
    std::uint32_t position = Probe(pool, text, length, hash);
    if (pool.tags[position]) return KrzNameHandle(pool.nodes[position]);

    // At most three quarters full; past that only when growing failed, keeping one slot empty so
    // that every probe ends.
    if (std::uint64_t(pool.count + 1) * 4 > std::uint64_t(pool.capacity) * 3) {
        if (Grow(pool)) {
            position = Probe(pool, text, length, hash);
        } else if (std::uint32_t(pool.count) + 2 > pool.capacity) {
            return KrzNameHandle();
        }
    }
    KrzNamePoolNode* node = NewNode(pool, NodeBytes(length));
    if (!node) return KrzNameHandle();
    node->hash = hash;
    node->value = 1;
    node->length = static_cast<std::uint32_t>(length);
    if (length) std::memcpy(node->text, text, length);
    node->text[length] = '\0';
    pool.tags[position] = TagOf(hash);
    pool.nodes[position] = node;
    ++pool.count;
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
    if (!AllocateSlots(kInitialSlots, pool->tags, pool->nodes)) {
        KrzFree(memory);
        return false;
    }
    pool->capacity = kInitialSlots;
    pool->nextBlockBytes = kFirstBlockBytes;
    gNamePool = pool;
    return true;
}

void KrzNamePool::Destroy() noexcept
{
    if (!gNamePool) return;
    NamePoolState* pool = gNamePool;
    gNamePool = nullptr;
    for (NameBlock* block = pool->newestBlock; block;) {
        NameBlock* previous = block->previous;
        KrzFree(block);
        block = previous;
    }
    KrzFree(pool->tags);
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
    const NamePoolState& pool = *gNamePool;
    const std::uint32_t position = Probe(pool, text, length, HashText(text, length));
    return pool.tags[position] ? KrzNameHandle(pool.nodes[position]) : KrzNameHandle();
}

std::int32_t KrzNamePool::GetCount() noexcept
{
    return gNamePool ? gNamePool->count : 0;
}

} // namespace krzsdk
