// The weighted index mapping.
#include "scene/attributes/KrzIndexMapping.h"

#include "foundation/KrzMemory.h"

#include <cmath>
#include <new>

namespace krzsdk {

namespace {

KrzArray<KrzIndexMapping::Relation>* NewLists(int count) noexcept
{
    if (count <= 0) return nullptr;
    const std::uint64_t bytes = std::uint64_t(count) * sizeof(KrzArray<KrzIndexMapping::Relation>);
    void* memory = KrzMalloc(static_cast<std::size_t>(bytes));
    if (!memory) return nullptr;
    auto* lists = static_cast<KrzArray<KrzIndexMapping::Relation>*>(memory);
    for (int i = 0; i < count; ++i) ::new (lists + i) KrzArray<KrzIndexMapping::Relation>();
    return lists;
}

void DeleteLists(KrzArray<KrzIndexMapping::Relation>* lists, int count) noexcept
{
    if (!lists) return;
    for (int i = 0; i < count; ++i) lists[i].~KrzArray<KrzIndexMapping::Relation>();
    KrzFree(lists);
}

} // namespace

KrzIndexMapping::KrzIndexMapping(int countSide0, int countSide1) noexcept
{
    const int counts[2] = {countSide0 > 0 ? countSide0 : 0, countSide1 > 0 ? countSide1 : 0};
    mValid = true;
    for (int side = 0; side < 2; ++side) {
        if (counts[side] == 0) continue;
        mLists[side] = NewLists(counts[side]);
        if (!mLists[side]) mValid = false;
    }
    if (!mValid) {
        DeleteLists(mLists[0], counts[0]);
        DeleteLists(mLists[1], counts[1]);
        mLists[0] = mLists[1] = nullptr;
        return;
    }
    mCounts[0] = counts[0];
    mCounts[1] = counts[1];
}

KrzIndexMapping::~KrzIndexMapping()
{
    DeleteLists(mLists[0], mCounts[0]);
    DeleteLists(mLists[1], mCounts[1]);
}

KrzIndexMapping* KrzIndexMapping::Create(int countSide0, int countSide1) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzIndexMapping));
    if (!memory) return nullptr;
    auto* mapping = ::new (memory) KrzIndexMapping(countSide0, countSide1);
    if (!mapping->mValid && (countSide0 > 0 || countSide1 > 0)) {
        Destroy(mapping);
        return nullptr;
    }
    return mapping;
}

void KrzIndexMapping::Destroy(KrzIndexMapping* mapping) noexcept
{
    if (!mapping) return;
    mapping->~KrzIndexMapping();
    KrzFree(mapping);
}

KrzIndexMapping* KrzIndexMapping::Duplicate() const noexcept
{
    KrzIndexMapping* copy = Create(mCounts[0], mCounts[1]);
    if (copy && !copy->CopyRelationsFrom(*this)) {
        Destroy(copy);
        return nullptr;
    }
    return copy;
}

bool KrzIndexMapping::CopyRelationsFrom(const KrzIndexMapping& other) noexcept
{
    for (int side = 0; side < 2; ++side) {
        for (int element = 0; element < mCounts[side]; ++element) {
            mLists[side][element] = other.mLists[side][element];
            if (mLists[side][element].GetCount() != other.mLists[side][element].GetCount()) return false;
        }
    }
    return true;
}

int KrzIndexMapping::ElementCount(int side) const noexcept
{
    return side == 0 || side == 1 ? mCounts[side] : 0;
}

const KrzIndexMapping::List* KrzIndexMapping::ListOf(int side, int element) const noexcept
{
    if (side != 0 && side != 1) return nullptr;
    if (element < 0 || element >= mCounts[side]) return nullptr;
    return mLists[side] + element;
}

KrzIndexMapping::List* KrzIndexMapping::ListOf(int side, int element) noexcept
{
    return const_cast<List*>(static_cast<const KrzIndexMapping*>(this)->ListOf(side, element));
}

bool KrzIndexMapping::AddRelation(int elementSide0, int elementSide1, double weight) noexcept
{
    List* near = ListOf(0, elementSide0);
    List* far = ListOf(1, elementSide1);
    if (!near || !far) return false;
    if (near->Add(Relation{elementSide1, weight}) < 0) return false;
    if (far->Add(Relation{elementSide0, weight}) < 0) {
        near->RemoveLast();
        return false;
    }
    return true;
}

int KrzIndexMapping::RelationCount(int side, int element) const noexcept
{
    const List* list = ListOf(side, element);
    return list ? list->GetCount() : 0;
}

bool KrzIndexMapping::RelationAt(int side, int element, int n, int* other, double* weight) const noexcept
{
    const List* list = ListOf(side, element);
    const bool found = list && n >= 0 && n < list->GetCount();
    if (other) *other = found ? (*list)[n].other : -1;
    if (weight) *weight = found ? (*list)[n].weight : 0.0;
    return found;
}

double KrzIndexMapping::WeightSum(int side, int element, bool absolute) const noexcept
{
    const List* list = ListOf(side, element);
    if (!list) return 0.0;
    double sum = 0.0;
    for (const Relation& relation : *list) sum += absolute ? std::fabs(relation.weight) : relation.weight;
    return sum;
}

void KrzIndexMapping::NormalizeSide(int side, bool absolute) noexcept
{
    if (side != 0 && side != 1) return;
    const int otherSide = 1 - side;
    for (int element = 0; element < mCounts[side]; ++element) {
        const double sum = WeightSum(side, element, absolute);
        if (sum == 0.0 || !std::isfinite(sum)) continue;
        const double factor = 1.0 / sum;
        List& list = mLists[side][element];
        for (int i = 0; i < list.GetCount(); ++i) {
            list[i].weight *= factor;
            // The mirrored entries of one partner are scaled once, however often it appears here.
            bool seen = false;
            for (int j = 0; j < i && !seen; ++j) seen = list[j].other == list[i].other;
            if (seen) continue;
            List* mirror = ListOf(otherSide, list[i].other);
            if (!mirror) continue;
            for (Relation& back : *mirror) {
                if (back.other == element) back.weight *= factor;
            }
        }
    }
}

} // namespace krzsdk
