// The weighted index mapping.
#include "scene/attributes/KrzIndexMapping.h"

#include "foundation/KrzMemory.h"

#include <cmath>
#include <new>

namespace krzsdk {

namespace {

// Keeps weighted pairs in two arrays of lists, one list for each element of a side, and stores a
// pair once on either side with the same weight. The arrays are raw SDK memory with the lists
// built in place, so creation and release go through the two helpers here. ListOf is the range
// check that lookups and AddRelation pass through, and a null from it becomes a refusal or a
// neutral answer. AddRelation undoes its first half when the second fails, while Normalise
// rescales both copies of a pair from totals of the unchanged weights.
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
    // The lists were made with placement new, so their destructors must be run by hand before the
    // block goes back; KrzFree on its own would leak what the lists hold.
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
    // The members mCounts are still 0 here, so the local counts tell how many lists to destroy.
    // One failed side empties both, which leaves null arrays and zero counts for the destructor.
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
    if (copy && !copy->CopyFrom(*this)) {
        Destroy(copy);
        return nullptr;
    }
    return copy;
}

bool KrzIndexMapping::CopyFrom(const KrzIndexMapping& other) noexcept
{
    if (&other == this) return true;
    bool complete = other.mCounts[0] <= mCounts[0] && other.mCounts[1] <= mCounts[1];
    for (int side = 0; side < 2 && complete; ++side) {
        for (int element = 0; element < other.mCounts[side] && complete; ++element) {
            List& list = mLists[side][element];
            const List& source = other.mLists[side][element];
            list.Free();
            if (source.GetCount() == 0) continue;
            // Room for the whole list is asked for first, because the results of the Add calls
            // below are not looked at. A refusal ends both loops through `complete`.
            if (!list.Reserve(source.GetCount())) {
                complete = false;
                break;
            }
            for (const Relation& relation : source) list.Add(relation);
        }
    }
    if (complete) return true;
    // A half-copied mapping would hold relations on one side only.
    for (int side = 0; side < 2; ++side) {
        for (int element = 0; element < mCounts[side]; ++element) mLists[side][element].Free();
    }
    return false;
}

// With the counts at 0, ListOf refuses any element afterwards, so AddRelation returns false and
// the count queries give 0. mValid is not changed.
void KrzIndexMapping::ClearAll() noexcept
{
    DeleteLists(mLists[0], mCounts[0]);
    DeleteLists(mLists[1], mCounts[1]);
    mLists[0] = mLists[1] = nullptr;
    mCounts[0] = mCounts[1] = 0;
}

int KrzIndexMapping::ElementCount(int side) const noexcept
{
    return side == 0 || side == 1 ? mCounts[side] : 0;
}

const KrzIndexMapping::List* KrzIndexMapping::ListOf(int side, int element) const noexcept
{
    if (side != 0 && side != 1) return nullptr;
    // An empty side has count 0, so this test also keeps its null array from being offset.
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
    // The relation just added is the last one in the near list, so RemoveLast takes off that one
    // and leaves earlier relations alone. Adding the same pair twice stores two relations, not a
    // merged weight.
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
    // The null test comes first, so the list is not touched for an element out of range, and both
    // outputs then get their fallback values.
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

const KrzIndexMapping::Relation* KrzIndexMapping::RelationAt(int side, int element, int n) const noexcept
{
    const List* list = ListOf(side, element);
    if (!list || n < 0 || n >= list->GetCount()) return nullptr;
    return list->GetAddressAt(n);
}

int KrzIndexMapping::FindRelation(int side, int element, int index) const noexcept
{
    const List* list = ListOf(side, element);
    if (!list) return -1;
    // A linear search from the front, so of repeated pairs the earliest is reported.
    for (int i = 0; i < list->GetCount(); ++i) {
        if ((*list)[i].other == index) return i;
    }
    return -1;
}

namespace {

double NormalisedWeight(double weight, double total, bool absolute) noexcept
{
    // Signed weights can cancel: 1 and -1 total 0, and both become 0 instead of being divided by
    // zero. With `absolute`, -1 and 3 total 4 and become 0.25 and 0.75; without it they total 2
    // and become -0.5 and 1.5.
    const double f = total == 0.0 ? 0.0 : weight / total;
    return absolute ? std::fabs(f) : f;
}

} // namespace

void KrzIndexMapping::Normalise(int side, bool absolute) noexcept
{
    if (side != 0 && side != 1) return;
    const int otherSide = 1 - side;
    // A relation and its mirror carry the same weight, so each side can be scaled on its own from
    // the totals of `side`: the k-th mirror of a k-th repeated pair gets the k-th pair's value. The
    // totals are taken before anything changes.
    const int count = mCounts[side];
    // The table saves summing a list again for each mirror. When memory for it is short, the
    // pointer stays null and the totals are summed on demand, which gives the same results more
    // slowly.
    double* totals = count > 0 ? static_cast<double*>(KrzMalloc(sizeof(double) * std::size_t(count))) : nullptr;
    if (totals) {
        for (int element = 0; element < count; ++element) totals[element] = WeightSum(side, element, absolute);
    }
    // The mirrors first, while the totals can still be read from the unchanged lists.
    for (int element = 0; element < mCounts[otherSide]; ++element) {
        for (Relation& mirror : mLists[otherSide][element]) {
            if (mirror.other < 0 || mirror.other >= count) continue;
            // The mirror's `other` is the element of `side` whose total applies, not the element
            // being walked here. If element 0 of `side` has weights 1 and 3, its mirrors are
            // divided by 4, wherever they are stored.
            const double total = totals ? totals[mirror.other] : WeightSum(side, mirror.other, absolute);
            mirror.weight = NormalisedWeight(mirror.weight, total, absolute);
        }
    }
    for (int element = 0; element < count; ++element) {
        List& list = mLists[side][element];
        if (list.GetCount() == 0) continue;
        // Without the table the total is still the unchanged one: this list is not yet touched.
        const double total = totals ? totals[element] : WeightSum(side, element, absolute);
        // The total was fixed before this loop, so rewriting the first weight does not change the
        // divisor of the next.
        for (Relation& relation : list) relation.weight = NormalisedWeight(relation.weight, total, absolute);
    }
    KrzFreeIfSet(totals);
}

} // namespace krzsdk
