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
    // The n-th relation of the element by address; null out of range.
    const Relation* RelationAt(int side, int element, int n) const noexcept;
    // Position of the element's first relation whose other-side element is `index`; -1 when there
    // is none or the element is out of range.
    int FindRelation(int side, int element, int index) const noexcept;
    // Sum of the element's weights (of their absolute values with `absolute`); 0 out of range.
    double WeightSum(int side, int element, bool absolute) const noexcept;
    // Every relation of every element e of `side` becomes w / total(e), total taken before any
    // change (0 when the total is 0; the absolute value with `absolute`), and so does its mirror on
    // the other side: the k-th relation of e naming o and the k-th relation of o naming e are one
    // pair, so repeated pairs stay in step on both sides.
    void Normalise(int side, bool absolute) noexcept;
    void NormalizeSide(int side, bool absolute) noexcept { Normalise(side, absolute); }
    // Replaces the relations of every element of both sides that `other` has by other's, in order.
    // This mapping needs at least other's element counts; false (and every relation of this
    // mapping dropped, so both sides stay in step) when it has fewer or memory is short.
    bool CopyFrom(const KrzIndexMapping& other) noexcept;
    // Releases every relation list and empties both sides (element counts 0).
    void ClearAll() noexcept;

private:
    using List = KrzArray<Relation>;
    const List* ListOf(int side, int element) const noexcept;
    List* ListOf(int side, int element) noexcept;

    List* mLists[2] = {nullptr, nullptr};
    std::int32_t mCounts[2] = {0, 0};
    bool mValid = false;
};

} // namespace krzsdk
