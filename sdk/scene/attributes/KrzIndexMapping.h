// KrzIndexMapping: a two-sided weighted relation between the elements of side 0 and those of
// side 1 (for instance the control points of two geometries). Each relation is stored on both
// sides, so either side can be walked. Element numbers outside a side are refused, never stored;
// memory comes from the SDK hooks and a failed growth leaves the mapping as it was.
#pragma once

#include "foundation/KrzArray.h"

#include <cstdint>

namespace krzsdk {

class KrzIndexMapping {
public:
    struct Relation {
        std::int32_t other;
        double weight;
    };

    // Negative counts are taken as 0. When memory for the element lists is short the mapping has
    // no elements on either side (IsValid false).
    KrzIndexMapping(int countSide0, int countSide1) noexcept;
    ~KrzIndexMapping();
    KrzIndexMapping(const KrzIndexMapping&) = delete;
    KrzIndexMapping& operator=(const KrzIndexMapping&) = delete;

    // A mapping on the SDK heap; null when memory is short. Destroy accepts null.
    static KrzIndexMapping* Create(int countSide0, int countSide1) noexcept;
    static void Destroy(KrzIndexMapping* mapping) noexcept;
    // A heap copy with every relation; null when memory is short.
    KrzIndexMapping* Duplicate() const noexcept;

    bool IsValid() const noexcept { return mValid; }
    // 0 for a side other than 0 or 1.
    int ElementCount(int side) const noexcept;
    // False for an element outside its side or when memory is short (nothing stored then).
    bool AddRelation(int elementSide0, int elementSide1, double weight) noexcept;
    // 0 outside the sides.
    int RelationCount(int side, int element) const noexcept;
    // The n-th relation of the element: the other side's element and the weight; false (and -1,
    // 0.0) out of range. Either out pointer may be null.
    bool RelationAt(int side, int element, int n, int* other, double* weight) const noexcept;
    // Sum of the element's weights (of their absolute values with `absolute`); 0 out of range.
    double WeightSum(int side, int element, bool absolute) const noexcept;
    // Scales every element's weights on `side` to sum 1 (absolute values with `absolute`) and
    // scales the mirrored relations on the other side alike; elements summing to 0 stay.
    void NormalizeSide(int side, bool absolute) noexcept;

private:
    using List = KrzArray<Relation>;
    const List* ListOf(int side, int element) const noexcept;
    List* ListOf(int side, int element) noexcept;
    bool CopyRelationsFrom(const KrzIndexMapping& other) noexcept;

    List* mLists[2] = {nullptr, nullptr};
    std::int32_t mCounts[2] = {0, 0};
    bool mValid = false;
};

} // namespace krzsdk
