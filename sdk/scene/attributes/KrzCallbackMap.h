// KrzCallbackMap: a type-erased ordered map (or set) kept as a red-black tree with a header node.
// Node layout, key order, key and value construction and destruction and the tree searches come
// from a constant table, KrzCallbackMapOps. Released nodes stay on the map's free list for reuse
// until FreeNodes; an insertion that cannot allocate changes nothing and returns null.
#pragma once

#include <cstdint>

namespace krzsdk {

// The four fields that start every node; the map's header has the same shape.
struct KrzCallbackMapNode {
    KrzCallbackMapNode* left;
    KrzCallbackMapNode* right;
    KrzCallbackMapNode* parent;
    std::int32_t colour;  // 1 red, 0 black
};

inline constexpr std::int32_t KrzCallbackMapRed = 1;
inline constexpr std::int32_t KrzCallbackMapBlack = 0;

class KrzCallbackMap;

// Operations of one key and value type. A null construct entry copies bytes, null default value and
// destroy entries do nothing, and null release or search entries use the plain routines below.
struct KrzCallbackMapOps {
    std::int32_t nodeSize;     // bytes per node
    std::int32_t keyOffset;    // where the key starts in a node
    std::int32_t valueOffset;  // where the value starts; equal to nodeSize for a set
    bool (*less)(const void* a, const void* b);
    void (*constructKey)(void* destination, const void* sourceKey);
    void (*constructValue)(void* destination, const void* sourceValue);
    void (*defaultValue)(void* destination);
    void (*destroyKey)(void* key);
    void (*destroyValue)(void* value);
    void (*releaseSubtree)(KrzCallbackMap* map, KrzCallbackMapNode* node);
    KrzCallbackMapNode* (*lowerBound)(const KrzCallbackMap* map, const void* key);
    KrzCallbackMapNode* (*upperBound)(const KrzCallbackMap* map, const void* key);
    bool (*insertPosition)(const KrzCallbackMap* map, const void* key, KrzCallbackMapNode** parent);
};

struct KrzCallbackMapInsertResult {
    KrzCallbackMapNode* node;  // the new or the present node; null when no node could be had
    bool inserted;
};

struct KrzCallbackMapRange {
    KrzCallbackMapNode* first;
    KrzCallbackMapNode* second;
};

class KrzCallbackMap {
public:
    explicit KrzCallbackMap(const KrzCallbackMapOps* mapOps = nullptr) noexcept { Init(mapOps); }
    // Releases every node and frees the free list.
    ~KrzCallbackMap();
    // Nodes point at the header inside the map: a map cannot be copied or moved bytewise.
    KrzCallbackMap(const KrzCallbackMap&) = delete;
    KrzCallbackMap& operator=(const KrzCallbackMap&) = delete;

    // An empty map for the table (any nodes held before are released to the free list first).
    void Init(const KrzCallbackMapOps* mapOps) noexcept;
    // An empty map with the source's table, then Assign(source).
    bool InitCopy(const KrzCallbackMap& source) noexcept;
    // Replaces the content by copies of the source's nodes, in order, equal keys kept. Every node is
    // secured before the old content goes, so a failure leaves the map as it was.
    bool Assign(const KrzCallbackMap& source) noexcept;
    void Clear() noexcept;
    // The destruction pair: all nodes onto the free list (the header reset, so the map stays
    // usable), then every free node back to the allocator.
    void ReleaseAll() noexcept;
    void FreeNodes() noexcept;

    // Searches; the header (End()) stands for "none".
    KrzCallbackMapNode* Find(const void* key) const noexcept;
    KrzCallbackMapNode* LowerBound(const void* key) const noexcept;
    KrzCallbackMapNode* UpperBound(const void* key) const noexcept;
    KrzCallbackMapRange EqualRange(const void* key) const noexcept;
    int Count(const void* key) const noexcept;

    // The value slot of the key, inserted with the default value when absent; null when no node
    // could be had.
    void* Subscript(const void* key) noexcept;
    // A null value gives the table's default value.
    KrzCallbackMapInsertResult InsertUnique(const void* key, const void* value = nullptr) noexcept;
    KrzCallbackMapNode* InsertUniqueHint(KrzCallbackMapNode* hint, const void* key, const void* value = nullptr) noexcept;
    KrzCallbackMapNode* InsertEqual(const void* key, const void* value = nullptr) noexcept;
    KrzCallbackMapNode* InsertEqualHint(KrzCallbackMapNode* hint, const void* key, const void* value = nullptr) noexcept;

    // Erasing; the header and null are ignored.
    void Erase(KrzCallbackMapNode* node) noexcept;
    void EraseRange(KrzCallbackMapNode* first, KrzCallbackMapNode* last) noexcept;
    int EraseKey(const void* key) noexcept;

    // In-order neighbours: Next(last) is the header, Prev(header) the last node.
    static KrzCallbackMapNode* Next(KrzCallbackMapNode* node) noexcept;
    static KrzCallbackMapNode* Prev(KrzCallbackMapNode* node) noexcept;

    KrzCallbackMapNode* Begin() const noexcept { return header.left; }
    KrzCallbackMapNode* End() const noexcept { return const_cast<KrzCallbackMapNode*>(&header); }
    KrzCallbackMapNode* Leftmost() const noexcept { return header.left; }
    KrzCallbackMapNode* Rightmost() const noexcept { return header.right; }
    KrzCallbackMapNode* Root() const noexcept { return header.parent; }
    int Size() const noexcept { return count; }
    bool Empty() const noexcept { return count == 0; }
    void* KeyOf(KrzCallbackMapNode* node) const noexcept;
    void* ValueOf(KrzCallbackMapNode* node) const noexcept;

    // Puts a node on the free list (its key and value already destroyed or trivial).
    void PushFreeNode(KrzCallbackMapNode* node) noexcept;

    // Header: left = leftmost, right = rightmost, parent = root, colour always red.
    KrzCallbackMapNode header{};
    std::int32_t count = 0;
    const KrzCallbackMapOps* ops = nullptr;
    KrzCallbackMapNode* freeNodes = nullptr;  // linked through their right field

private:
    void ResetHeader() noexcept;
    void ReleaseRoot() noexcept;
    bool Less(const void* a, const void* b) const noexcept;
    KrzCallbackMapNode* TakeNode(const void* key, const void* value) noexcept;
    KrzCallbackMapNode* Link(KrzCallbackMapNode* parent, bool goLeft, const void* key, const void* value) noexcept;
    KrzCallbackMapNode* InsertEqualAtPosition(const void* key, const void* value) noexcept;
};

// The plain routines a table may name (or leave null for): release a subtree onto the free list
// (right subtree, the node, then its left subtree; keys and values destroyed when the table says
// how), and the three tree searches through the table's less.
void KrzCallbackMapReleaseSubtree(KrzCallbackMap* map, KrzCallbackMapNode* node);
KrzCallbackMapNode* KrzCallbackMapLowerBound(const KrzCallbackMap* map, const void* key);
KrzCallbackMapNode* KrzCallbackMapUpperBound(const KrzCallbackMap* map, const void* key);
bool KrzCallbackMapInsertPosition(const KrzCallbackMap* map, const void* key, KrzCallbackMapNode** parent);

// The tables of the system. Keys follow the node fields, values follow the key; key and value
// construction are plain copies; pointer keys order as unsigned addresses.
extern const KrzCallbackMapOps KrzPointerToIntMapOps;      // vertex -> point index (default 0)
extern const KrzCallbackMapOps KrzPointerToBoolMapOps;     // face -> mark (default false)
extern const KrzCallbackMapOps KrzPointerToPointerMapOps;  // original -> copy (default null)
extern const KrzCallbackMapOps KrzPoint2SetOps;            // 2D points (x, then y, doubles), no value

} // namespace krzsdk
