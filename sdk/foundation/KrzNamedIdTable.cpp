// Named id table: a chained hash set keyed by (category, text). It is constant-initialised, so it
// is usable from any static initialiser, and frees its nodes at process exit.
#include "foundation/KrzNamedIdTable.h"

#include "foundation/KrzMemory.h"

#include <cstddef>
#include <cstring>

namespace krzsdk {

namespace {

// One allocation holds the header and both strings. Text "ab" with category "c" is stored as a, b,
// NUL, c, NUL: five bytes, with the category at offset textLength + 1 = 3.
struct NamedIdNode {
    NamedIdNode* next;
    std::uint32_t hash;
    std::int32_t id;
    std::uint32_t textLength;
    std::uint32_t categoryLength;
    char bytes[1];  // text, NUL, category, NUL
};

std::uint32_t HashPair(const char* text, std::size_t textLength, const char* category,
                       std::size_t categoryLength) noexcept
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < categoryLength; ++i) {
        // The cast keeps bytes above 0x7f from being sign-extended where char is signed, which
        // would change the upper bits of the hash.
        hash ^= static_cast<unsigned char>(category[i]);
        hash *= 16777619u;
    }
    hash ^= 0xffu;  // separates "ab"+"c" from "a"+"bc"
    hash *= 16777619u;
    for (std::size_t i = 0; i < textLength; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 16777619u;
    }
    return hash;
}

class NamedIdStore {
public:
    constexpr NamedIdStore() noexcept = default;
    NamedIdStore(const NamedIdStore&) = delete;
    NamedIdStore& operator=(const NamedIdStore&) = delete;
    ~NamedIdStore() { Clear(); }

    std::int32_t GetId(const char* text, const char* category) noexcept
    {
        if (!text) text = "";
        if (!category) category = "";
        const std::size_t textLength = std::strlen(text);
        const std::size_t categoryLength = std::strlen(category);
        // Keeps both lengths within the node's 32-bit fields. 0 means failure throughout, as real
        // ids start at 1.
        if (textLength > 0x7fffffffu || categoryLength > 0x7fffffffu) return 0;
        const std::uint32_t hash = HashPair(text, textLength, category, categoryLength);
        if (mBuckets) {
            // The bucket count starts at 64 and only doubles, so the mask acts as a remainder:
            // hash 200 falls in bucket 200 & 63 = 8.
            for (NamedIdNode* node = mBuckets[hash & (mBucketCount - 1)]; node; node = node->next) {
                // The hash and lengths are compared first; equal lengths also make it valid to
                // read that many bytes of the node.
                if (node->hash == hash && node->textLength == textLength &&
                    node->categoryLength == categoryLength &&
                    std::memcmp(node->bytes, text, textLength) == 0 &&
                    std::memcmp(node->bytes + textLength + 1, category, categoryLength) == 0) {
                    return node->id;
                }
            }
        }
        // Growing comes before the insertion slot is worked out, because it replaces the bucket
        // array. With 64 buckets, the 65th distinct pair triggers it.
        if (!mBuckets || static_cast<std::uint32_t>(mCount) >= mBucketCount) Grow();
        if (!mBuckets) return 0;
        auto* node = static_cast<NamedIdNode*>(
            KrzMalloc(offsetof(NamedIdNode, bytes) + textLength + categoryLength + 2));
        if (!node) return 0;
        node->hash = hash;
        // The id is taken only once the node exists, so a failed allocation uses up no number.
        node->id = mNextId++;
        node->textLength = static_cast<std::uint32_t>(textLength);
        node->categoryLength = static_cast<std::uint32_t>(categoryLength);
        std::memcpy(node->bytes, text, textLength + 1);
        std::memcpy(node->bytes + textLength + 1, category, categoryLength + 1);
        // A reference to the bucket's head, so that assigning to it below links the node in at the
        // front of the chain.
        NamedIdNode*& slot = mBuckets[hash & (mBucketCount - 1)];
        node->next = slot;
        slot = node;
        ++mCount;
        return node->id;
    }

    std::int32_t GetCount() const noexcept { return mCount; }

private:
    // Moves the existing nodes to a larger array by their stored hashes, with no rehashing and no
    // change of id. Going from 64 to 128 buckets, hash 200 moves from bucket 8 to bucket 72.
    void Grow() noexcept
    {
        const std::uint32_t newCount = mBucketCount ? mBucketCount * 2 : 64;
        auto* buckets = static_cast<NamedIdNode**>(KrzCalloc(newCount, sizeof(NamedIdNode*)));
        if (!buckets) return;  // keep the old array (longer chains) when there is one
        for (std::uint32_t i = 0; i < mBucketCount; ++i) {
            NamedIdNode* node = mBuckets[i];
            while (node) {
                // Saved first, since relinking overwrites node->next.
                NamedIdNode* next = node->next;
                NamedIdNode*& slot = buckets[node->hash & (newCount - 1)];
                node->next = slot;
                slot = node;
                node = next;
            }
        }
        KrzFreeIfSet(mBuckets);
        mBuckets = buckets;
        mBucketCount = newCount;
    }

    void Clear() noexcept
    {
        for (std::uint32_t i = 0; i < mBucketCount; ++i) {
            NamedIdNode* node = mBuckets[i];
            while (node) {
                // Read before the node is freed, as the link lives inside it.
                NamedIdNode* next = node->next;
                KrzFree(node);
                node = next;
            }
        }
        KrzFreeIfSet(mBuckets);
        mBuckets = nullptr;
        mBucketCount = 0;
        mCount = 0;
    }

    NamedIdNode** mBuckets = nullptr;
    std::uint32_t mBucketCount = 0;
    std::int32_t mCount = 0;
    std::int32_t mNextId = 1;
};

// With constinit the build fails if this initialisation ever stops being constant, which use from
// other static initialisers depends on.
constinit NamedIdStore gNamedIds;

} // namespace

// Ids are handed out in order of first request, so the same pair can get another id in another
// run; they should not be stored beyond the process.
std::int32_t KrzNamedIdTable::GetId(const char* text, const char* category) noexcept
{
    return gNamedIds.GetId(text, category);
}

std::int32_t KrzNamedIdTable::GetCount() noexcept
{
    return gNamedIds.GetCount();
}

} // namespace krzsdk
