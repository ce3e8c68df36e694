// Hashed tables of control-point pairs behind the mesh's edge operations: the neighbour set of
// the edge lookup, and the index that finds the first edge and the first side joining two control
// points without a scan. Open addressing through the allocation hooks; a failed growth leaves a
// table as it was and says so. Internal to the mesh sources; not synchronised.
#pragma once

#include <cstdint>

namespace krzsdk::detail {

// Two control points (neither negative) packed a << 32 | b: the ordered form.
inline std::uint64_t KrzPackPointPair(int a, int b) noexcept
{
    return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
}

// The same pair whichever way round it is given: the unordered form.
inline std::uint64_t KrzPackUnorderedPair(int a, int b) noexcept
{
    return a < b ? KrzPackPointPair(a, b) : KrzPackPointPair(b, a);
}

class KrzPointPairSet {
public:
    KrzPointPairSet() noexcept = default;
    ~KrzPointPairSet() { Clear(); }
    KrzPointPairSet(const KrzPointPairSet&) = delete;
    KrzPointPairSet& operator=(const KrzPointPairSet&) = delete;

    bool Contains(std::uint64_t pair) const noexcept;
    // True when the pair is in the set afterwards; false when memory is short.
    bool Insert(std::uint64_t pair) noexcept;
    // Room for `count` pairs without growing; false when memory is short.
    bool Reserve(std::uint32_t count) noexcept;
    std::uint32_t Count() const noexcept { return mCount; }
    void Clear() noexcept;

private:
    bool Rehash(std::uint32_t capacity) noexcept;

    std::uint64_t* mSlots = nullptr;  // pair + 1; 0 marks a free slot
    std::uint32_t mCapacity = 0;      // zero or a power of two
    std::uint32_t mCount = 0;
};

// Per unordered pair of control points: the first edge whose side joins them (when known), how
// many edges do, and the first corner that starts a side joining them. The mesh fills and reads
// it; the table only stores.
class KrzEdgePairIndex {
public:
    static constexpr std::int32_t kNone = -1;
    static constexpr std::int32_t kUnknown = -2;  // edges remain, the first of them is not known

    struct Entry {
        std::uint64_t keyPlusOne;  // 0 marks a free slot
        std::int32_t firstEdge;    // kNone or kUnknown without one
        std::int32_t edgeCount;
        std::int32_t firstCorner;  // kNone without one
    };

    KrzEdgePairIndex() noexcept = default;
    ~KrzEdgePairIndex() { Clear(); }
    KrzEdgePairIndex(const KrzEdgePairIndex&) = delete;
    KrzEdgePairIndex& operator=(const KrzEdgePairIndex&) = delete;

    bool IsBuilt() const noexcept { return mBuilt; }
    void MarkBuilt() noexcept { mBuilt = true; }
    // The entry of a pair, or null.
    Entry* Find(std::uint64_t key) const noexcept;
    // The entry of a pair, made empty (no edge, no corner) when new; null when memory is short.
    Entry* FindOrAdd(std::uint64_t key) noexcept;
    // Room for `count` pairs without growing; false when memory is short.
    bool Reserve(std::uint32_t count) noexcept;
    void Clear() noexcept;

    // What the index was built from: the lists' places and lengths. A list that moved or changed
    // length since makes the index stale.
    struct Shape {
        const void* polygons = nullptr;
        const void* corners = nullptr;
        const void* edges = nullptr;
        std::int32_t polygonCount = 0;
        std::int32_t cornerCount = 0;
        std::int32_t edgeCount = 0;
        bool operator==(const Shape&) const noexcept = default;
    };
    const Shape& GetShape() const noexcept { return mShape; }
    void SetShape(const Shape& shape) noexcept { mShape = shape; }

private:
    bool Rehash(std::uint32_t capacity) noexcept;

    Entry* mSlots = nullptr;
    std::uint32_t mCapacity = 0;  // zero or a power of two
    std::uint32_t mCount = 0;
    bool mBuilt = false;
    Shape mShape;
};

} // namespace krzsdk::detail
