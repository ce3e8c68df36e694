#include "objects/KrzConnectionPoint.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzConnectionFilter.h"
#include "objects/detail/KrzSmallBlockPool.h"

#include <cstring>
#include <new>
#include <typeinfo>

namespace krzsdk {

namespace {

using EntryList = KrzConnectionPoint::EntryList;
using ViewList = KrzConnectionPoint::ViewList;

bool SameEntry(const KrzConnectionEntry& a, const KrzConnectionEntry& b) noexcept
{
    return a.point == b.point && a.type == b.type;
}

// Room for one more element; the list is unchanged when the buffer cannot grow. A buffer equal to
// `inlineBuffer` lives inside the point: it is copied out on growth and never freed.
template <typename List, typename Element>
bool ReserveOne(List& list, Element*& buffer, Element* inlineBuffer) noexcept
{
    if (list.count < list.capacity) return true;
    if (list.capacity > 0x3fffffff) return false;
    const std::int32_t capacity = list.capacity > 0 ? list.capacity * 2 : 1;
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(Element);
    if (buffer != nullptr && buffer == inlineBuffer) {
        void* moved = KrzMalloc(bytes);
        if (moved == nullptr) return false;
        std::memcpy(moved, buffer, static_cast<std::size_t>(list.count) * sizeof(Element));
        buffer = static_cast<Element*>(moved);
    } else {
        void* grown = KrzRealloc(buffer, bytes);
        if (grown == nullptr) return false;
        buffer = static_cast<Element*>(grown);
    }
    list.capacity = capacity;
    return true;
}

bool Reserve(EntryList& list, KrzConnectionEntry* inlineEntries = nullptr) noexcept
{
    return ReserveOne(list, list.entries, inlineEntries);
}

// A list may have free slots in front of its first entry (`gap`), left by removals near the
// front, so that taking entries off the front costs no shift of the rest. `entries` points at the
// first entry and `capacity` counts the slots from there. This shifts the entries down over them.
void CloseGap(EntryList& list, std::int32_t& gap) noexcept
{
    KrzConnectionEntry* base = list.entries - gap;
    std::memmove(base, list.entries, static_cast<std::size_t>(list.count) * sizeof(KrzConnectionEntry));
    list.entries = base;
    list.capacity += gap;
    gap = 0;
}

// Doubles the buffer (gap included) until it holds `needed` entries; an inline buffer moves to
// the heap and loses its gap, a heap one keeps it.
bool GrowBuffer(EntryList& list, std::int32_t& gap, KrzConnectionEntry* inlineEntries, std::int64_t needed) noexcept
{
    KrzConnectionEntry* base = list.entries - gap;
    const std::int64_t total = static_cast<std::int64_t>(gap) + list.capacity;
    std::int64_t grownTotal = total > 0 ? total * 2 : 1;
    while (grownTotal < needed) grownTotal *= 2;
    const std::size_t bytes = static_cast<std::size_t>(grownTotal) * sizeof(KrzConnectionEntry);
    if (base == inlineEntries) {
        void* moved = KrzMalloc(bytes);
        if (moved == nullptr) return false;
        if (list.count > 0)
            std::memcpy(moved, list.entries, static_cast<std::size_t>(list.count) * sizeof(KrzConnectionEntry));
        list.entries = static_cast<KrzConnectionEntry*>(moved);
        list.capacity = static_cast<std::int32_t>(grownTotal);
        gap = 0;
        return true;
    }
    void* grown = KrzRealloc(base, bytes);
    if (grown == nullptr) return false;
    list.entries = static_cast<KrzConnectionEntry*>(grown) + gap;
    list.capacity = static_cast<std::int32_t>(grownTotal) - gap;
    return true;
}

// Room for one more source; the gap is closed when it holds the list, else kept while it grows.
bool Reserve(EntryList& list, std::int32_t& gap, KrzConnectionEntry* inlineEntries) noexcept
{
    if (list.count < list.capacity) return true;
    if (gap > 0 && gap >= list.count) {
        // The removals that made the gap pay for this shift.
        CloseGap(list, gap);
        return true;
    }
    const std::int64_t total = static_cast<std::int64_t>(gap) + list.capacity;
    if (total > 0x3fffffff) return false;
    return GrowBuffer(list, gap, inlineEntries, total + 1);
}

// Removes an entry by shifting the shorter side: entries before it move up into the gap.
void RemoveAt(EntryList& list, std::int32_t& gap, std::int32_t position) noexcept
{
    if (position < list.count / 2) {
        std::memmove(list.entries + 1, list.entries, static_cast<std::size_t>(position) * sizeof(KrzConnectionEntry));
        ++list.entries;
        ++gap;
        --list.capacity;
        --list.count;
        return;
    }
    std::memmove(list.entries + position, list.entries + position + 1,
                 static_cast<std::size_t>(list.count - position - 1) * sizeof(KrzConnectionEntry));
    --list.count;
}

// Frees a heap buffer and points the list back at its inline slots.
void ResetEntries(EntryList& list, std::int32_t& gap, KrzConnectionEntry* inlineEntries,
                  std::int32_t inlineCapacity) noexcept
{
    KrzConnectionEntry* base = list.entries ? list.entries - gap : nullptr;
    if (base != nullptr && base != inlineEntries) KrzFree(base);
    list.count = 0;
    list.capacity = inlineEntries ? inlineCapacity : 0;
    list.entries = inlineEntries;
    gap = 0;
}

// Inserts at a position clamped to the count; room must have been reserved.
template <typename Element>
void InsertAt(Element* buffer, std::int32_t& count, std::int32_t position, Element element) noexcept
{
    if (position < 0 || position > count) position = count;
    std::memmove(buffer + position + 1, buffer + position,
                 static_cast<std::size_t>(count - position) * sizeof(Element));
    buffer[position] = element;  // copied by value first, so a source inside the buffer is safe
    ++count;
}

template <typename Element>
void RemoveAt(Element* buffer, std::int32_t& count, std::int32_t position) noexcept
{
    std::memmove(buffer + position, buffer + position + 1,
                 static_cast<std::size_t>(count - position - 1) * sizeof(Element));
    --count;
}

int FindPoint(const EntryList& list, const KrzConnectionPoint* point) noexcept
{
    for (std::int32_t i = 0; i < list.count; ++i) {
        if (list.entries[i].point == point) return i;
    }
    return -1;
}

// A view's list is the subsequence of its parent's list whose entries pass the view's filter, and
// the filter depends only on the entry, so equal entries match exactly. The number of view entries
// that stand before parent position `position`, found by walking from the nearer end.
std::int32_t MapToView(const EntryList& parent, std::int32_t position, const EntryList& view) noexcept
{
    if (position <= 0) return 0;
    if (position >= parent.count) return view.count;
    if (position <= parent.count - position) {
        std::int32_t j = 0;
        for (std::int32_t i = 0; i < position && j < view.count; ++i) {
            if (SameEntry(parent.entries[i], view.entries[j])) ++j;
        }
        return j;
    }
    std::int32_t j = view.count;
    for (std::int32_t i = parent.count - 1; i >= position && j > 0; --i) {
        if (SameEntry(parent.entries[i], view.entries[j - 1])) --j;
    }
    return j;
}

// The parent position of the view entry at `index`, walking from the nearer end; -1 when out of
// range.
std::int32_t MapToParent(const EntryList& parent, const EntryList& view, std::int32_t index) noexcept
{
    if (index < 0 || index >= view.count) return -1;
    if (index <= view.count - index) {
        std::int32_t j = 0;
        for (std::int32_t i = 0; i < parent.count; ++i) {
            if (!SameEntry(parent.entries[i], view.entries[j])) continue;
            if (j == index) return i;
            ++j;
        }
        return -1;
    }
    std::int32_t j = view.count - 1;
    for (std::int32_t i = parent.count - 1; i >= 0; --i) {
        if (!SameEntry(parent.entries[i], view.entries[j])) continue;
        if (j == index) return i;
        --j;
    }
    return -1;
}

bool Passes(const KrzConnectionFilter* filter, const KrzConnectionPoint* point, std::uint32_t type) noexcept
{
    return filter == nullptr || filter->Evaluate(point, type);
}

bool Passes(const KrzConnectionFilter* filter, const KrzConnectionPoint* point) noexcept
{
    return filter == nullptr || filter->Evaluate(point);
}

} // namespace

// Open-addressing table from source point to the number of its entries in the source list.
struct KrzConnectionPoint::SourceIndex {
    struct Slot {
        const KrzConnectionPoint* point;  // null: empty slot
        std::int32_t count;
        // Where its first entry stood when last seen, counted from the start of the buffer (the
        // free slots in front included): checked against the list before use, since a shift of the
        // list does not update it. Counted so, it holds while entries near either end are shifted
        // out (those move only the entries between the removed one and that end).
        std::int32_t position;
    };
    Slot* slots = nullptr;
    std::uint32_t capacity = 0;  // a power of two
    std::uint32_t used = 0;
    std::int32_t holes = 0;  // cleared entries in the list (null point)
    // Unlike that of any index before it, and the changes of the list counted since it was built:
    // together they tell a caller whether the list is as it last saw it.
    std::uint64_t generation = 0;
    std::uint64_t changes = 0;
};

namespace {
std::uint64_t gSourceIndexGenerations = 0;
}

// The algorithms, with access to the lists of every point involved.
struct KrzConnectionPointAccess {
    using P = KrzConnectionPoint;
    using Index = P::SourceIndex;

    // Shorter source lists are scanned: the index would cost more than it saves.
    static constexpr std::int32_t kIndexThreshold = 16;

    static std::uint32_t HashPoint(const void* point) noexcept
    {
        std::uint64_t key = reinterpret_cast<std::uintptr_t>(point);
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return static_cast<std::uint32_t>(key);
    }

    static Index::Slot* IndexSlot(const Index& index, const P* source) noexcept
    {
        const std::uint32_t mask = index.capacity - 1;
        std::uint32_t position = HashPoint(source) & mask;
        while (index.slots[position].point && index.slots[position].point != source) position = (position + 1) & mask;
        return &index.slots[position];
    }

    // Squeezes the cleared entries out of the point's own source list, keeping the order.
    static void Squeeze(const P* point) noexcept
    {
        Index* index = point->mSourceIndex;
        if (!index || index->holes == 0) return;
        EntryList& list = const_cast<P*>(point)->mSources;
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < list.count; ++i) {
            if (list.entries[i].point) list.entries[kept++] = list.entries[i];
        }
        list.count = kept;
        index->holes = 0;
    }

    // The point's destination list with its cleared entries squeezed out (the order kept). Every
    // use of the list goes through here, but for the two uses of DestinationSlots below and the
    // writes that empty or fill a list (construction, reset, a view's fill).
    static EntryList& Destinations(const P* point) noexcept
    {
        P* self = const_cast<P*>(point);
        if (self->mFlags & P::kClearedDestinations) SqueezeDestinations(self);
        return self->mDestinationSlots;
    }

    // Out of line: most uses find nothing to squeeze.
    [[gnu::noinline]] static void SqueezeDestinations(P* point) noexcept
    {
        EntryList& list = point->mDestinationSlots;
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < list.count; ++i) {
            if (list.entries[i].point) list.entries[kept++] = list.entries[i];
        }
        list.count = kept;
        point->mFlags &= ~P::kClearedDestinations;
    }

    // The free slots in front of the destination list (see kDestinationGap).
    static std::int32_t DestinationGap(const P* point) noexcept
    {
        if (!(point->mFlags & P::kDestinationGap)) return 0;
        return static_cast<std::int32_t>(point->mDestinationSlots.entries[-1].type);
    }

    static void SetDestinationGap(P* point, std::int32_t gap) noexcept
    {
        if (gap == 0) {
            point->mFlags &= ~P::kDestinationGap;
            return;
        }
        point->mDestinationSlots.entries[-1].type = static_cast<std::uint32_t>(gap);
        point->mFlags |= P::kDestinationGap;
    }

    // Removes the entry at `position` of the point's squeezed destination list. A long list
    // shifts its shorter side, so that taking entries off the front (a source's destinations
    // destroyed in the order they were linked) costs no shift of the rest.
    static void RemoveDestinationEntry(P* point, std::int32_t position) noexcept
    {
        EntryList& list = point->mDestinationSlots;
        if (list.count < kIndexThreshold) {
            RemoveAt(list.entries, list.count, position);
            return;
        }
        std::int32_t gap = DestinationGap(point);
        RemoveAt(list, gap, position);
        SetDestinationGap(point, gap);
    }

    // The destination list as it stands, cleared entries (null point, order kept) included: for a
    // count of the entries naming a point, which never counts them, and for the removal that
    // clears them.
    static EntryList& DestinationSlots(const P* point) noexcept { return const_cast<P*>(point)->mDestinationSlots; }

    // Squeezes every list that is read together with the point's: its top point's and the views'
    // below it (a view's list is matched entry by entry against its parent's).
    static void Settle(const P* point) noexcept
    {
        while ((point->mFlags & P::ViewOfParent) && point->mParent) point = point->mParent;
        SettleTree(point);
    }

    static void SettleTree(const P* point) noexcept
    {
        Squeeze(point);
        for (std::int32_t i = 0; i < point->mViews.count; ++i) SettleTree(point->mViews.views[i]);
    }

    static void DropIndex(const P* point) noexcept
    {
        if (!point->mSourceIndex) return;
        Squeeze(point);
        KrzFreeIfSet(point->mSourceIndex->slots);
        KrzFree(point->mSourceIndex);
        point->mSourceIndex = nullptr;
    }

    // Doubles the table, or makes it room for `points` points at once when that is more.
    static bool GrowIndex(Index& index, std::uint32_t points = 0) noexcept
    {
        if (index.capacity > 0x20000000u || points > 0x18000000u) return false;
        std::uint32_t capacity = index.capacity ? index.capacity * 2 : 64;
        while (static_cast<std::uint64_t>(points) * 4 > static_cast<std::uint64_t>(capacity) * 3) capacity *= 2;
        auto* slots = static_cast<Index::Slot*>(KrzCalloc(capacity, sizeof(Index::Slot)));
        if (!slots) return false;
        Index grown{slots, capacity, index.used};
        for (std::uint32_t i = 0; i < index.capacity; ++i) {
            if (index.slots[i].point) *IndexSlot(grown, index.slots[i].point) = index.slots[i];
        }
        KrzFreeIfSet(index.slots);
        // Only the table moves: the version and the cleared entries belong to the list.
        index.slots = grown.slots;
        index.capacity = grown.capacity;
        return true;
    }

    // Counts one more entry of `source`, which stands at `position`; when memory is short the
    // index goes (queries scan).
    static void IndexAdd(const P* point, const P* source, std::int32_t position) noexcept
    {
        Index* index = point->mSourceIndex;
        if (!index) return;
        ++index->changes;
        if (index->capacity == 0 && !GrowIndex(*index)) {
            DropIndex(point);
            return;
        }
        Index::Slot* slot = IndexSlot(*index, source);
        if (slot->point) {
            ++slot->count;
            return;
        }
        if ((index->used + 1) * 4 > index->capacity * 3) {
            if (!GrowIndex(*index)) {
                DropIndex(point);
                return;
            }
            slot = IndexSlot(*index, source);
        }
        *slot = Index::Slot{source, 1, position + point->mSourceGap};
        ++index->used;
    }

    static void IndexRemove(const P* point, const P* source) noexcept
    {
        Index* index = point->mSourceIndex;
        if (!index) return;
        ++index->changes;
        if (index->capacity == 0) return;
        Index::Slot* slot = IndexSlot(*index, source);
        if (!slot->point || --slot->count > 0) return;
        // Backward-shift deletion keeps every probe sequence unbroken.
        const std::uint32_t mask = index->capacity - 1;
        std::uint32_t hole = static_cast<std::uint32_t>(slot - index->slots);
        for (std::uint32_t next = (hole + 1) & mask; index->slots[next].point; next = (next + 1) & mask) {
            const std::uint32_t home = HashPoint(index->slots[next].point) & mask;
            const bool movable = next > hole ? (home <= hole || home > next) : (home <= hole && home > next);
            if (movable) {
                index->slots[hole] = index->slots[next];
                hole = next;
            }
        }
        index->slots[hole] = Index::Slot{nullptr, 0, 0};
        --index->used;
    }

    // The index of a long source list, built on first use; null for a short list or when memory
    // is short.
    static const Index* SourceIndexOf(const P* point) noexcept
    {
        if (point->mSourceIndex || point->mSources.count < kIndexThreshold) return point->mSourceIndex;
        auto* index = static_cast<Index*>(KrzCalloc(1, sizeof(Index)));
        if (!index) return nullptr;
        index->generation = ++gSourceIndexGenerations;
        // Sized for every entry at once: growing step by step would rehash the table about as
        // often as it doubles, each time into a fresh block.
        if (!GrowIndex(*index, static_cast<std::uint32_t>(point->mSources.count))) {
            KrzFree(index);
            return nullptr;
        }
        point->mSourceIndex = index;
        for (std::int32_t i = 0; i < point->mSources.count && point->mSourceIndex; ++i) {
            if (point->mSources.entries[i].point) IndexAdd(point, point->mSources.entries[i].point, i);
        }
        return point->mSourceIndex;
    }

    // Inlined where used: a function made of loads and cache requests only would count as one
    // without effect, and its calls be dropped.
    [[gnu::always_inline]] static void PrefetchSourceLink(const P* point, const P* source, bool entries) noexcept
    {
        const Index* index = point->mSourceIndex;
        if (!index || index->capacity == 0 || !source) return;
        if (!entries) {
            // A probe, and the backward shift of a removal, run on past the home slot's line.
            const std::uint32_t mask = index->capacity - 1;
            const std::uint32_t home = HashPoint(source) & mask;
            constexpr std::uint32_t kSlotsPerLine = 64 / sizeof(Index::Slot);
            __builtin_prefetch(&index->slots[home], 1);
            __builtin_prefetch(&index->slots[(home + kSlotsPerLine) & mask], 1);
            return;
        }
        const Index::Slot* slot = IndexSlot(*index, source);
        const std::int32_t at = slot->position - point->mSourceGap;
        if (slot->point && at >= 0 && at < point->mSources.count) __builtin_prefetch(&point->mSources.entries[at], 1);
    }

    // Number of entries of `source` in the point's source list; -1 when unknown without a scan.
    // Only membership queries build the index: a removal that finds its entry by a short walk
    // would pay for an index it never needed.
    static std::int32_t IndexedCount(const P* point, const P* source, bool build = true) noexcept
    {
        const Index* index = build ? SourceIndexOf(point) : point->mSourceIndex;
        if (!index || !source) return -1;
        if (index->capacity == 0) return 0;
        const Index::Slot* slot = IndexSlot(*index, source);
        return slot->point ? slot->count : 0;
    }

    static std::int32_t FindSourcePosition(const P* point, const P* source, bool build = true) noexcept
    {
        if (IndexedCount(point, source, build) == 0) return -1;
        return FindPoint(point->mSources, source);
    }

    static bool AcceptsSource(P* destination, P* source, std::uint32_t type) noexcept
    {
        return (destination->mFlags & P::AcceptsSources) && Passes(destination->mFilter, source, type) &&
               destination->ConnectionNotify(P::MaySourceBeAdded, destination, -1, source, type, nullptr);
    }

    static bool AcceptsDestination(P* source, P* destination, std::uint32_t type) noexcept
    {
        return (source->mFlags & P::AcceptsDestinations) && Passes(source->mFilter, destination, type) &&
               source->ConnectionNotify(P::MayDestinationBeAdded, source, -1, destination, type, nullptr);
    }

    // Runs the acceptance checks level by level up to the non-view points; the indices (insert
    // before; out of range appends) are carried over into the parents' lists.
    static bool Resolve(P*& source, std::int32_t& sourceIndex, P*& destination, std::int32_t& destinationIndex,
                        std::uint32_t& type) noexcept
    {
        for (;;) {
            if (source == nullptr || destination == nullptr || source == destination) return false;
            if (destination->mFlags & P::OneWaySources) type |= P::OneWayTypeBit;
            const bool oneWay = (destination->mFlags & P::OneWaySources) != 0;
            if (!AcceptsSource(destination, source, type)) return false;
            if (!oneWay && !AcceptsDestination(source, destination, type)) return false;
            const bool sourceIsView = (source->mFlags & P::ViewOfParent) && source->mParent;
            const bool destinationIsView = (destination->mFlags & P::ViewOfParent) && destination->mParent;
            if (!sourceIsView && !destinationIsView) break;
            if (sourceIsView) {
                sourceIndex = MapToParent(Destinations(source->mParent), Destinations(source), sourceIndex);
                source = source->mParent;
            }
            if (destinationIsView) {
                destinationIndex =
                    MapToParent(destination->mParent->mSources, destination->mSources, destinationIndex);
                destination = destination->mParent;
            }
        }
        // Only links into a one-way point carry the bit, so it tells which links the source records.
        if (!(destination->mFlags & P::OneWaySources)) type &= ~P::OneWayTypeBit;
        return true;
    }

    // Source lists at least this long may clear a removed entry in place; entries this close to
    // either end are removed by a short shift instead.
    static constexpr std::int32_t kInPlaceLength = 64;
    static constexpr std::int32_t kNearEnd = 16;
    static constexpr std::int32_t kUnknown = -2;

    // Whether no hook of the point or of its views can read the position passed with a change:
    // a plain point without a parent ignores it, and its plain views forward to it.
    static bool IndexBlind(const P* point) noexcept
    {
        if (point->mParent || typeid(*point) != typeid(P)) return false;
        for (std::int32_t i = 0; i < point->mViews.count; ++i) {
            const P* view = point->mViews.views[i];
            if (typeid(*view) != typeid(P) || view->mViews.count != 0) return false;
        }
        return true;
    }

    static void RebuildPositions(const P* point) noexcept
    {
        Index& index = *point->mSourceIndex;
        for (std::uint32_t i = 0; i < index.capacity; ++i) index.slots[i].position = -1;
        const EntryList& list = point->mSources;
        for (std::int32_t i = 0; i < list.count; ++i) {
            if (!list.entries[i].point) continue;
            Index::Slot* slot = IndexSlot(index, list.entries[i].point);
            if (slot->point && slot->position < 0) slot->position = i + point->mSourceGap;
        }
    }

    // The position of the only entry of `source` in the point's source list (cleared entries
    // count); -1 when there is none; kUnknown when the list may hold it more than once (unless
    // `unique` says it cannot) or memory is short.
    static std::int32_t UniquePosition(const P* point, const P* source, bool unique) noexcept
    {
        const EntryList& list = point->mSources;
        const std::int32_t indexed = IndexedCount(point, source, false);
        if (indexed == 0) return -1;
        if (!unique && indexed > 1) return kUnknown;
        if (!unique && indexed < 0) {
            // Without an index: each two-way entry is recorded at the source too.
            if (point->mOneWaySourceCount != 0) return kUnknown;
            int links = 0;
            const EntryList& destinations = DestinationSlots(source);
            for (std::int32_t i = 0; i < destinations.count && links < 2; ++i)
                if (destinations.entries[i].point == point) ++links;
            if (links != 1) return kUnknown;
        }
        for (std::int32_t k = 0; k < kNearEnd && k < list.count; ++k) {
            if (list.entries[k].point == source) return k;
            if (list.entries[list.count - 1 - k].point == source) return list.count - 1 - k;
        }
        if (list.count <= 2 * kNearEnd) return -1;
        const Index* index = SourceIndexOf(point);
        if (!index) return kUnknown;
        const Index::Slot* slot = IndexSlot(*index, source);
        if (!slot->point) return -1;
        const auto at = [point, slot]() { return slot->position - point->mSourceGap; };
        if (at() < 0 || at() >= list.count || list.entries[at()].point != source) RebuildPositions(point);
        const std::int32_t position = at();
        return position >= 0 && position < list.count && list.entries[position].point == source ? position
                                                                                                  : kUnknown;
    }

    // Removes the source entry at `position`: cleared in place when allowed and far from both
    // ends of an indexed list, else shifted out; cleared entries left at either end go with it.
    static void RemoveSourceEntry(P* point, std::int32_t position, bool mayClear) noexcept
    {
        EntryList& list = point->mSources;
        Index* index = point->mSourceIndex;
        if (mayClear && index && position >= kNearEnd && position < list.count - kNearEnd) {
            list.entries[position] = KrzConnectionEntry{nullptr, 0};
            ++index->holes;
            // Squeezed when they are half the list, so each costs a constant share of a pass.
            if (index->holes > kNearEnd && index->holes * 2 > list.count) Squeeze(point);
            return;
        }
        RemoveAt(list, point->mSourceGap, position);
        if (!index) return;
        while (index->holes > 0 && list.count > 0 && !list.entries[list.count - 1].point) {
            --list.count;
            --index->holes;
        }
        while (index->holes > 0 && list.count > 0 && !list.entries[0].point) {
            ++list.entries;
            ++point->mSourceGap;
            --list.capacity;
            --list.count;
            --index->holes;
        }
    }

    // The first entry of `source` among the sources of `destination`. When that entry is the only
    // one (counted by the index, or the source holds exactly one two-way link to a destination
    // without one-way sources), it is searched from both ends at once (removing a recent link from
    // a long list costs no walk).
    static std::int32_t FindFirstSource(const P* destination, const P* source) noexcept
    {
        const EntryList& sources = destination->mSources;
        const std::int32_t indexed = IndexedCount(destination, source, false);
        if (indexed == 0) return -1;
        if (indexed < 0) {
            if (destination->mOneWaySourceCount != 0 || sources.count < 16) return FindPoint(sources, source);
            int links = 0;
            const EntryList& destinations = DestinationSlots(source);
            for (std::int32_t i = 0; i < destinations.count && links < 2; ++i)
                if (destinations.entries[i].point == destination) ++links;
            if (links != 1) return FindPoint(sources, source);
        } else if (indexed > 1) {
            return FindPoint(sources, source);
        }
        for (std::int32_t front = 0, back = sources.count - 1; front <= back; ++front, --back) {
            if (sources.entries[front].point == source) return front;
            if (sources.entries[back].point == source) return back;
        }
        return -1;
    }

    // The entries of `source` among the sources of `destination`, counted by the index or on a short
    // list (up to 2: more count as 2); -1 when only a walk of a long list could tell.
    static std::int32_t SourceLinks(const P* destination, const P* source) noexcept
    {
        std::int32_t links = IndexedCount(destination, source, false);
        if (links >= 0) return links;
        const EntryList& back = destination->mSources;
        if (back.count >= kIndexThreshold) return -1;
        links = 0;
        for (std::int32_t i = 0; i < back.count && links < 2; ++i)
            if (back.entries[i].point == source) ++links;
        return links;
    }

    // The first entry of `destination` among the destinations of `source`. Each such entry stands
    // for a two-way link that `destination` records among its sources, so when those hold `source`
    // once at most (counted on a short list or by the index), the entry is searched from both ends
    // at once: a destination that leaves a long list near its end costs no walk from the front.
    static std::int32_t FindFirstDestination(const P* source, const P* destination) noexcept
    {
        const EntryList& destinations = Destinations(source);
        if (destinations.count < kIndexThreshold) return FindPoint(destinations, destination);
        const std::int32_t links = SourceLinks(destination, source);
        if (links < 0 || links > 1) return FindPoint(destinations, destination);
        for (std::int32_t front = 0, end = destinations.count - 1; front <= end; ++front, --end) {
            if (destinations.entries[front].point == destination) return front;
            if (destinations.entries[end].point == destination) return end;
        }
        return -1;
    }

    static void NotifyViews(P* point, int code, bool sourceList, P* other, std::uint32_t type, P* replacement,
                            bool chosenOnly) noexcept
    {
        (void)sourceList;
        for (std::int32_t i = 0; i < point->mViews.count; ++i) {
            P* view = point->mViews.views[i];
            if (chosenOnly && view->mChangeIndex < 0) continue;
            view->ConnectionNotify(code, view, chosenOnly ? view->mChangeIndex : -1, other, type, replacement);
        }
    }

    // Spreads the orders of the point's destination list evenly and carries them into its views'
    // lists (each a part of it in the same order, matched by the old orders).
    static void Renumber(P* point) noexcept
    {
        EntryList& list = Destinations(point);
        const std::uint64_t step = 0x100000000ull / (static_cast<std::uint64_t>(list.count) + 2);
        const auto order = [step](std::int32_t i) { return static_cast<std::uint32_t>(step * static_cast<std::uint64_t>(i + 1)); };
        for (std::int32_t v = 0; v < point->mViews.count; ++v) {
            EntryList& view = Destinations(point->mViews.views[v]);
            std::int32_t j = 0;
            for (std::int32_t i = 0; i < list.count && j < view.count; ++i) {
                if (view.entries[j].order == list.entries[i].order) view.entries[j++].order = order(i);
            }
        }
        for (std::int32_t i = 0; i < list.count; ++i) list.entries[i].order = order(i);
    }

    // An order for an entry about to be inserted at `position` of the point's (squeezed)
    // destination list, between its neighbours' (the list is renumbered when they leave no room).
    static std::uint32_t NewOrder(P* point, const EntryList& list, std::int32_t position) noexcept
    {
        for (;;) {
            const std::uint64_t low = position > 0 ? std::uint64_t{list.entries[position - 1].order} + 1 : 0;
            const std::uint64_t high = position < list.count ? list.entries[position].order : 0x100000000ull;
            if (low < high) return static_cast<std::uint32_t>(position < list.count ? low + (high - low) / 2 : low);
            Renumber(point);
        }
    }

    // The slot of the entry of `order` in a destination list (cleared entries count); -1 when none.
    // Appends step the order by one and clearing leaves the slots in place, so the slot is guessed
    // from the orders at both ends; the search widens from the guess, then halves.
    static std::int32_t OrderSlot(const EntryList& list, std::uint32_t order) noexcept
    {
        const std::int64_t count = list.count;
        if (count == 0 || order < list.entries[0].order || order > list.entries[count - 1].order) return -1;
        const std::uint64_t span = list.entries[count - 1].order - list.entries[0].order;
        const std::int64_t guess =
            span == 0 ? 0 : static_cast<std::int64_t>(std::uint64_t{order - list.entries[0].order} *
                                                      static_cast<std::uint64_t>(count - 1) / span);
        // The slot lies in [low, high]: every entry before low orders earlier, the one at high
        // (when there is one) not.
        std::int64_t low = guess;
        std::int64_t high = guess;
        std::int64_t step = 1;
        if (list.entries[guess].order < order) {
            low = high = guess + 1;
            while (high < count && list.entries[high].order < order) {
                low = high + 1;
                high += step;
                step *= 2;
            }
            if (high > count) high = count;
        } else {
            std::int64_t below = guess - 1;
            while (below >= 0 && list.entries[below].order >= order) {
                high = below;
                below -= step;
                step *= 2;
            }
            low = below < 0 ? 0 : below + 1;
        }
        while (low < high) {
            const std::int64_t middle = low + (high - low) / 2;
            if (list.entries[middle].order < order) low = middle + 1;
            else high = middle;
        }
        return low < count && list.entries[low].order == order ? static_cast<std::int32_t>(low) : -1;
    }

    // Clears the destination entry at `slot`; the cleared entries that end the list go at once,
    // and those that start it become free slots in front (so that a list taken from the front
    // leaves nothing to squeeze).
    static void ClearDestinationEntry(P* point, std::int32_t slot) noexcept
    {
        EntryList& list = DestinationSlots(point);
        list.entries[slot].point = nullptr;
        while (list.count > 0 && !list.entries[list.count - 1].point) --list.count;
        std::int32_t leading = 0;
        while (leading < list.count && !list.entries[leading].point) ++leading;
        if (leading > 0) {
            const std::int32_t gap = DestinationGap(point) + leading;
            list.entries += leading;
            list.capacity -= leading;
            list.count -= leading;
            SetDestinationGap(point, gap);
        }
        if (slot >= leading && slot - leading < list.count) point->mFlags |= P::kClearedDestinations;
    }

    static bool Link(P* source, std::int32_t sourceIndex, P* destination, std::int32_t destinationIndex,
                     std::uint32_t type) noexcept
    {
        if (destination) Settle(destination);
        if (!Resolve(source, sourceIndex, destination, destinationIndex, type)) return false;
        const bool oneWay = (type & P::OneWayTypeBit) != 0;
        const std::int32_t destinationPosition =
            destinationIndex >= 0 && destinationIndex < destination->mSources.count ? destinationIndex
                                                                                    : destination->mSources.count;
        EntryList& sourceDestinations = Destinations(source);
        const std::int32_t sourcePosition = sourceIndex >= 0 && sourceIndex < sourceDestinations.count
                                                ? sourceIndex
                                                : sourceDestinations.count;

        // Choose the views that take the new entry and reserve room everywhere before anything
        // changes, so that a short buffer leaves every list as it was.
        bool roomEverywhere = ReserveSources(destination) &&
                              (oneWay ? Reserve(source->mOneWayDestinations) : ReserveDestinations(source));
        for (std::int32_t i = 0; i < destination->mViews.count; ++i) {
            P* view = destination->mViews.views[i];
            view->mChangeIndex = -1;
            if (!(view->mFlags & P::AcceptsSources) || !Passes(view->mFilter, source, type)) continue;
            if (!view->ConnectionNotify(P::MaySourceBeAdded, view, -1, source, type, nullptr)) continue;
            view->mChangeIndex = MapToView(destination->mSources, destinationPosition, view->mSources);
            roomEverywhere = roomEverywhere && ReserveSources(view);
        }
        for (std::int32_t i = 0; i < source->mViews.count; ++i) {
            P* view = source->mViews.views[i];
            view->mChangeIndex = -1;
            if (oneWay) continue;
            if (!(view->mFlags & P::AcceptsDestinations) || !Passes(view->mFilter, destination, type)) continue;
            if (!view->ConnectionNotify(P::MayDestinationBeAdded, view, -1, destination, type, nullptr)) continue;
            view->mChangeIndex = MapToView(sourceDestinations, sourcePosition, Destinations(view));
            roomEverywhere = roomEverywhere && ReserveDestinations(view);
        }
        if (!roomEverywhere) return false;

        destination->ConnectionNotify(P::SourceAboutToBeAdded, destination, destinationPosition, source, type, nullptr);
        if (!oneWay)
            source->ConnectionNotify(P::DestinationAboutToBeAdded, source, sourcePosition, destination, type, nullptr);
        NotifyViews(destination, P::SourceAboutToBeAdded, true, source, type, nullptr, true);
        NotifyViews(source, P::DestinationAboutToBeAdded, false, destination, type, nullptr, true);

        InsertAt(destination->mSources.entries, destination->mSources.count, destinationPosition,
                 KrzConnectionEntry{source, type});
        IndexAdd(destination, source, destinationPosition);
        if (oneWay) {
            ++destination->mOneWaySourceCount;
            EntryList& back = source->mOneWayDestinations;
            InsertAt(back.entries, back.count, back.count, KrzConnectionEntry{destination, type});
        } else {
            const KrzConnectionEntry entry{destination, type, NewOrder(source, sourceDestinations, sourcePosition)};
            InsertAt(sourceDestinations.entries, sourceDestinations.count, sourcePosition, entry);
        }
        for (std::int32_t i = 0; i < destination->mViews.count; ++i) {
            P* view = destination->mViews.views[i];
            if (view->mChangeIndex < 0) continue;
            InsertAt(view->mSources.entries, view->mSources.count, view->mChangeIndex, KrzConnectionEntry{source, type});
            IndexAdd(view, source, view->mChangeIndex);
        }
        for (std::int32_t i = 0; i < source->mViews.count; ++i) {
            P* view = source->mViews.views[i];
            if (view->mChangeIndex < 0) continue;
            // The parent's entry, its order with it.
            EntryList& destinations = Destinations(view);
            InsertAt(destinations.entries, destinations.count, view->mChangeIndex,
                     sourceDestinations.entries[sourcePosition]);
        }

        destination->ConnectionNotify(P::SourceAdded, destination, destinationPosition, source, type, nullptr);
        if (!oneWay) source->ConnectionNotify(P::DestinationAdded, source, sourcePosition, destination, type, nullptr);
        NotifyViews(destination, P::SourceAdded, true, source, type, nullptr, true);
        NotifyViews(source, P::DestinationAdded, false, destination, type, nullptr, true);
        return true;
    }

    // A view's entry whose source stands once in the long list of a top point where no hook reads
    // positions is that list's only entry of the source: it is removed as the first link with the
    // source, found through the indexes and cleared in place, without squeezing the lists or
    // walking them to map the index (a walk over a view would otherwise cost the length of the
    // list for each entry). For a view only; false when that does not apply, and then nothing
    // changed. Kept out of line: the plain removal by index stays as short as it was.
    [[gnu::noinline]] static bool DisconnectUniqueSourceAt(P* view, std::int32_t index) noexcept
    {
        P* top = view;
        while ((top->mFlags & P::ViewOfParent) && top->mParent) top = top->mParent;
        if (top->mSources.count < kInPlaceLength || !IndexBlind(top)) return false;
        Squeeze(view);
        if (index < 0 || index >= view->mSources.count) return false;
        P* source = view->mSources.entries[index].point;
        const std::int32_t e = UniquePosition(top, source, false);
        if (e < 0 || !SameEntry(top->mSources.entries[e], view->mSources.entries[index])) return false;
        return Unlink(source, top, -1, -1, false);
    }

    // A view's destination entry whose point stands once in the long destination list of a top
    // point where no hook reads positions is found in that list and in the other views' by its
    // order, and cleared in place there (mapping its index by a walk would cost the length of the
    // list for each entry, and the shifts of the middle as much again). For a direct view only;
    // false when that does not apply, and then nothing changed.
    [[gnu::noinline]] static bool DisconnectUniqueDestinationAt(P* view, std::int32_t index) noexcept
    {
        P* top = view->mParent;
        if (top->mParent || DestinationSlots(top).count < kInPlaceLength || !IndexBlind(top)) return false;
        const EntryList& own = Destinations(view);
        if (index < 0 || index >= own.count) return false;
        const KrzConnectionEntry entry = own.entries[index];
        // Links record the top points at both ends; an entry naming a view is left to Unlink.
        if ((entry.point->mFlags & P::ViewOfParent) && entry.point->mParent) return false;
        const EntryList& list = DestinationSlots(top);
        const std::int32_t slot = OrderSlot(list, entry.order);
        const std::int32_t links = SourceLinks(entry.point, top);
        if (slot < 0 || !SameEntry(list.entries[slot], entry) || links < 0 || links > 1) return false;
        // The views that take part, as Unlink chooses them; a view's list is the part of its
        // parent's that passes its filter, so a view that should hold the entry and holds none of
        // that order has orders out of step with its parent's.
        for (std::int32_t i = 0; i < top->mViews.count; ++i) {
            P* other = top->mViews.views[i];
            other->mChangeIndex = -1;
            if (!(other->mFlags & P::AcceptsDestinations) || !Passes(other->mFilter, entry.point)) continue;
            const EntryList& held = DestinationSlots(other);
            const std::int32_t at = other == view ? index : OrderSlot(held, entry.order);
            if (at >= 0 && SameEntry(held.entries[at], entry)) other->mChangeIndex = at;
            else if (Passes(other->mFilter, entry.point, entry.type)) return false;
        }
        return Unlink(top, entry.point, -1, slot, false, true);
    }

    // Removes the link from source to destination: the entry at the hinted index when it names the
    // other end, else the first one. `force` skips the acceptance tests (a point being destroyed
    // must not leave the other end pointing at it). With `clearDestination`, the source hint is a
    // slot of the source's destination list that names the destination, the source's views' slots
    // are chosen (see DisconnectUniqueDestinationAt), and those entries are cleared in place.
    static bool Unlink(P* source, P* destination, std::int32_t destinationHint, std::int32_t sourceHint,
                       bool force, bool clearDestination = false) noexcept
    {
        while (source && (source->mFlags & P::ViewOfParent) && source->mParent) source = source->mParent;
        while (destination && (destination->mFlags & P::ViewOfParent) && destination->mParent)
            destination = destination->mParent;
        if (source == nullptr || destination == nullptr) return false;
        if (!force) {
            if (!(destination->mFlags & P::AcceptsSources) || !Passes(destination->mFilter, source)) return false;
            if (!(source->mFlags & P::AcceptsDestinations) || !Passes(source->mFilter, destination)) return false;
        }

        EntryList& sources = destination->mSources;
        EntryList& destinations = clearDestination ? DestinationSlots(source) : Destinations(source);
        // A removal from a long list without a position, where no hook reads positions, finds its
        // entries through the indexes and may clear them in place (in the views too). Otherwise
        // the lists are squeezed first and the entry found by position or by search.
        bool inPlace = destinationHint < 0 && sources.count >= kInPlaceLength && IndexBlind(destination);
        std::int32_t e = -1;
        if (inPlace) {
            e = UniquePosition(destination, source, false);
            inPlace = e != kUnknown;
        }
        for (std::int32_t i = 0; inPlace && i < destination->mViews.count; ++i) {
            P* view = destination->mViews.views[i];
            view->mChangeIndex = -1;
            if (e < 0 || !(view->mFlags & P::AcceptsSources) || !Passes(view->mFilter, source)) continue;
            const std::int32_t index = UniquePosition(view, source, true);
            if (index == kUnknown) inPlace = false;
            else if (index >= 0 && SameEntry(view->mSources.entries[index], sources.entries[e]))
                view->mChangeIndex = index;
        }
        if (!inPlace) {
            Settle(destination);
            e = destinationHint >= 0 && destinationHint < sources.count && sources.entries[destinationHint].point == source
                    ? destinationHint
                    : FindFirstSource(destination, source);
        }
        // A one-way link is recorded only at the destination.
        const bool oneWay = e >= 0 && (sources.entries[e].type & P::OneWayTypeBit);
        std::int32_t d = -1;
        if (!oneWay) {
            d = sourceHint >= 0 && sourceHint < destinations.count && destinations.entries[sourceHint].point == destination
                    ? sourceHint
                    : FindFirstDestination(source, destination);
        }
        if (e < 0 && d < 0) return false;
        const KrzConnectionEntry sourceEntry = e >= 0 ? sources.entries[e] : KrzConnectionEntry{source, 0};
        const KrzConnectionEntry destinationEntry =
            d >= 0 ? destinations.entries[d] : KrzConnectionEntry{destination, 0};

        for (std::int32_t i = 0; !inPlace && i < destination->mViews.count; ++i) {
            P* view = destination->mViews.views[i];
            view->mChangeIndex = -1;
            if (e < 0 || !(view->mFlags & P::AcceptsSources) || !Passes(view->mFilter, source)) continue;
            const std::int32_t index = MapToView(sources, e, view->mSources);
            if (index < view->mSources.count && SameEntry(view->mSources.entries[index], sourceEntry))
                view->mChangeIndex = index;
        }
        for (std::int32_t i = 0; i < source->mViews.count; ++i) {
            if (clearDestination && d >= 0) break;  // chosen already
            P* view = source->mViews.views[i];
            view->mChangeIndex = -1;
            if (d < 0 || !(view->mFlags & P::AcceptsDestinations) || !Passes(view->mFilter, destination)) continue;
            const EntryList& held = Destinations(view);
            const std::int32_t index = MapToView(destinations, d, held);
            if (index < held.count && SameEntry(held.entries[index], destinationEntry)) view->mChangeIndex = index;
        }

        if (e >= 0)
            destination->ConnectionNotify(P::SourceAboutToBeRemoved, destination, e, source, sourceEntry.type, nullptr);
        if (d >= 0)
            source->ConnectionNotify(P::DestinationAboutToBeRemoved, source, d, destination, destinationEntry.type,
                                     nullptr);
        NotifyViews(destination, P::SourceAboutToBeRemoved, true, source, sourceEntry.type, nullptr, true);
        NotifyViews(source, P::DestinationAboutToBeRemoved, false, destination, destinationEntry.type, nullptr, true);

        if (e >= 0) {
            RemoveSourceEntry(destination, e, inPlace);
            IndexRemove(destination, source);
            if (oneWay) {
                --destination->mOneWaySourceCount;
                EntryList& back = source->mOneWayDestinations;
                const std::int32_t at = FindPoint(back, destination);
                if (at >= 0) RemoveAt(back.entries, back.count, at);
            }
        }
        if (d >= 0 && clearDestination) ClearDestinationEntry(source, d);
        else if (d >= 0) RemoveDestinationEntry(source, d);
        for (std::int32_t i = 0; i < destination->mViews.count; ++i) {
            P* view = destination->mViews.views[i];
            if (view->mChangeIndex < 0) continue;
            RemoveSourceEntry(view, view->mChangeIndex, inPlace);
            IndexRemove(view, source);
        }
        for (std::int32_t i = 0; i < source->mViews.count; ++i) {
            P* view = source->mViews.views[i];
            if (view->mChangeIndex < 0) continue;
            if (clearDestination) {
                ClearDestinationEntry(view, view->mChangeIndex);
                continue;
            }
            Destinations(view);
            RemoveDestinationEntry(view, view->mChangeIndex);
        }

        if (e >= 0) destination->ConnectionNotify(P::SourceRemoved, destination, e, source, sourceEntry.type, nullptr);
        if (d >= 0)
            source->ConnectionNotify(P::DestinationRemoved, source, d, destination, destinationEntry.type, nullptr);
        NotifyViews(destination, P::SourceRemoved, true, source, sourceEntry.type, nullptr, true);
        NotifyViews(source, P::DestinationRemoved, false, destination, destinationEntry.type, nullptr, true);

        if (!source->ConnectionQuery(destination, source, 0)) {
            destination->ConnectionChanged();
            source->ConnectionChanged();
        }
        return true;
    }

    static void AnnounceReplacement(P* point, int code, std::int32_t index, P* other, std::uint32_t type,
                                    P* replacement) noexcept
    {
        point->ConnectionNotify(code, point, index, other, type, replacement);
        NotifyViews(point, code, true, other, type, replacement, false);
    }

    // Replaces the destination at `position` of `source` by `replacement`, inserted before its
    // source at `replacementIndex`.
    static bool ReplaceDestination(P* source, std::int32_t position, P* replacement,
                                   std::int32_t replacementIndex) noexcept
    {
        const KrzConnectionEntry old = Destinations(source).entries[position];
        P* oldDestination = old.point;
        // The new link is checked before the old one goes: a refused replacement changes nothing.
        {
            P* s = source;
            P* n = replacement;
            std::int32_t si = position;
            std::int32_t ni = replacementIndex;
            std::uint32_t type = 0;
            if (replacement) Settle(replacement);
            if (!Resolve(s, si, n, ni, type)) return false;
        }
        Settle(oldDestination);
        const std::int32_t oldIndex = FindPoint(oldDestination->mSources, source);
        AnnounceReplacement(oldDestination, P::SourceAboutToBeReplaced, oldIndex, source, old.type, replacement);
        AnnounceReplacement(source, P::DestinationAboutToBeReplaced, position, oldDestination, old.type, replacement);
        bool result = false;
        if (Unlink(source, oldDestination, oldIndex, position, false)) {
            result = Link(source, position, replacement, replacementIndex, 0);
            if (!result) Link(source, position, oldDestination, oldIndex, old.type);  // put the old link back
        }
        AnnounceReplacement(oldDestination, P::SourceReplaced, oldIndex, source, old.type, replacement);
        AnnounceReplacement(source, P::DestinationReplaced, position, oldDestination, old.type, replacement);
        source->ConnectionChanged();
        oldDestination->ConnectionChanged();
        return result;
    }

    // Replaces the source at `position` of `destination` by `replacement`, inserted before its
    // destination at `replacementIndex`.
    static bool ReplaceSource(P* destination, std::int32_t position, P* replacement,
                              std::int32_t replacementIndex) noexcept
    {
        const KrzConnectionEntry old = destination->mSources.entries[position];
        P* oldSource = old.point;
        {
            P* n = replacement;
            P* d = destination;
            std::int32_t ni = replacementIndex;
            std::int32_t di = position;
            std::uint32_t type = 0;
            if (!Resolve(n, ni, d, di, type)) return false;
        }
        const std::int32_t oldIndex =
            (old.type & P::OneWayTypeBit) ? -1 : FindPoint(Destinations(oldSource), destination);
        AnnounceReplacement(destination, P::SourceAboutToBeReplaced, position, oldSource, old.type, replacement);
        AnnounceReplacement(oldSource, P::DestinationAboutToBeReplaced, oldIndex, destination, old.type, replacement);
        bool result = false;
        if (Unlink(oldSource, destination, position, oldIndex, false)) {
            result = Link(replacement, replacementIndex, destination, position, 0);
            if (!result) Link(oldSource, oldIndex, destination, position, old.type);
        }
        AnnounceReplacement(destination, P::SourceReplaced, position, oldSource, old.type, replacement);
        AnnounceReplacement(oldSource, P::DestinationReplaced, oldIndex, destination, old.type, replacement);
        destination->ConnectionChanged();
        oldSource->ConnectionChanged();
        return result;
    }

    // Moves the source at `from` into the slot before `slot` (slots counted before the removal).
    static bool RawMove(P* point, std::int32_t from, std::int32_t slot) noexcept
    {
        EntryList& list = point->mSources;
        if (slot == from || slot == from + 1) return false;
        const KrzConnectionEntry entry = list.entries[from];
        for (std::int32_t i = 0; i < point->mViews.count; ++i) {
            P* view = point->mViews.views[i];
            if (!(view->mFlags & P::AcceptsSources)) continue;
            const std::int32_t viewFrom = MapToView(list, from, view->mSources);
            if (viewFrom >= view->mSources.count || !SameEntry(view->mSources.entries[viewFrom], entry)) continue;
            RawMove(view, viewFrom, MapToView(list, slot, view->mSources));
        }
        point->ConnectionNotify(P::SourceAboutToMove, point, from, entry.point, entry.type, nullptr);
        if (point->mSourceIndex) ++point->mSourceIndex->changes;  // the order is part of the list
        const std::int32_t to = from < slot ? slot - 1 : slot;
        if (from < to) {
            std::memmove(list.entries + from, list.entries + from + 1,
                         static_cast<std::size_t>(to - from) * sizeof(KrzConnectionEntry));
        } else {
            std::memmove(list.entries + to + 1, list.entries + to,
                         static_cast<std::size_t>(from - to) * sizeof(KrzConnectionEntry));
        }
        list.entries[to] = entry;
        point->ConnectionNotify(P::SourceMoved, point, to, entry.point, entry.type, nullptr);
        return true;
    }

    // The longest list of another view of the parent whose filter no entry can pass together with
    // the new view's: its entries need no test (they fail), and it is read in list order where a
    // test would reach every end's blocks. Null when there is none.
    static const EntryList* ExcludedEntries(const P* parent, const P* view, bool sourceList) noexcept
    {
        if (view->mFilter == nullptr) return nullptr;
        const EntryList* best = nullptr;
        for (std::int32_t i = 0; i < parent->mViews.count; ++i) {
            const P* other = parent->mViews.views[i];
            if (other == view || other->mFilter == nullptr) continue;
            const EntryList& list = sourceList ? other->mSources : Destinations(other);
            if (list.count == 0 || (best && best->count >= list.count)) continue;
            if (view->mFilter->IsDisjoint(other->mFilter)) best = &list;
        }
        return best;
    }

    // Appends the entries of `from` that pass the view's filter, tested a block at a time so that
    // the filter can load what it reads for the whole block at once. Every view's list is the
    // subsequence of its parent's that passed, so an excluded list is matched in step with `from`.
    static bool FillList(P* view, const EntryList& from, bool sourceList) noexcept
    {
        constexpr std::int32_t kBlock = 64;
        KrzConnectionEntry pending[kBlock];
        bool passes[kBlock];
        const EntryList* excluded = ExcludedEntries(view->mParent, view, sourceList);
        std::int32_t next = 0;  // the first entry of `excluded` not yet matched
        std::int32_t count = 0;
        for (std::int32_t i = 0; i <= from.count; ++i) {
            if (i < from.count) {
                const KrzConnectionEntry entry = from.entries[i];
                if (excluded && next < excluded->count && SameEntry(entry, excluded->entries[next])) {
                    ++next;
                    continue;
                }
                pending[count++] = entry;
                if (count < kBlock) continue;
            }
            if (view->mFilter) view->mFilter->EvaluateEntries(pending, count, passes);
            else std::memset(passes, 1, sizeof passes);
            for (std::int32_t k = 0; k < count; ++k) {
                if (!passes[k]) continue;
                if (!(sourceList ? ReserveSources(view) : ReserveDestinations(view))) return false;
                EntryList& list = sourceList ? view->mSources : view->mDestinationSlots;
                list.entries[list.count++] = pending[k];
                if (sourceList && (pending[k].type & P::OneWayTypeBit)) ++view->mOneWaySourceCount;
            }
            count = 0;
        }
        return true;
    }

    static bool Fill(P* view) noexcept
    {
        const P* parent = view->mParent;
        DropIndex(view);
        view->mSources.count = 0;
        view->mDestinationSlots.count = 0;
        view->mFlags &= ~P::kClearedDestinations;
        view->mOneWaySourceCount = 0;
        if ((view->mFlags & P::AcceptsSources) && !FillList(view, parent->mSources, true)) return false;
        if ((view->mFlags & P::AcceptsDestinations) && !FillList(view, Destinations(parent), false)) return false;
        return true;
    }

    static void RemoveView(P* parent, P* view) noexcept
    {
        ViewList& views = parent->mViews;
        for (std::int32_t i = views.count - 1; i >= 0; --i) {
            if (views.views[i] != view) continue;
            RemoveAt(views.views, views.count, i);
            return;
        }
    }

    static void DisconnectEverything(P* point) noexcept
    {
        Settle(point);
        for (std::int32_t i = point->mSources.count - 1; i >= 0;) {
            Unlink(point->mSources.entries[i].point, point, i, -1, true);
            i = i - 1 < point->mSources.count - 1 ? i - 1 : point->mSources.count - 1;
        }
        for (std::int32_t i = Destinations(point).count - 1; i >= 0;) {
            Unlink(point, Destinations(point).entries[i].point, -1, i, true);
            i = i - 1 < Destinations(point).count - 1 ? i - 1 : Destinations(point).count - 1;
        }
        // Two-way links are gone, so what still names this point at those destinations is one-way.
        EntryList& back = point->mOneWayDestinations;
        while (back.count > 0) {
            const std::int32_t before = back.count;
            P* destination = back.entries[back.count - 1].point;
            const std::int32_t e = FindSourcePosition(destination, point, false);
            if (e < 0 || !Unlink(point, destination, e, -1, true) || back.count >= before) --back.count;
        }
    }

    static bool ReserveSources(P* point) noexcept
    {
        return Reserve(point->mSources, point->mSourceGap, point->mInlineSources);
    }
    static bool ReserveDestinations(P* point) noexcept
    {
        EntryList& list = Destinations(point);
        if (list.count < list.capacity) return true;
        std::int32_t gap = DestinationGap(point);
        if (gap == 0) return Reserve(list, point->mInlineDestinations);
        // The list grows only when its whole buffer is full, so that it asks for memory exactly
        // when it did without free slots in front; the removals that made them paid for the shift.
        CloseGap(list, gap);
        SetDestinationGap(point, gap);
        return true;
    }
    // Room for `more` entries past the count; free slots in front stay while the buffer grows, as
    // they do when it grows by one.
    static bool ReserveRoom(EntryList& list, std::int32_t& gap, KrzConnectionEntry* inlineEntries,
                            std::int32_t more) noexcept
    {
        if (more <= 0 || list.capacity - list.count >= more) return true;
        const std::int64_t needed = std::int64_t{gap} + list.count + more;
        if (gap > 0 && gap >= list.count && std::int64_t{gap} + list.capacity - list.count >= more) {
            CloseGap(list, gap);
            return true;
        }
        if (needed > 0x3fffffff) return false;
        return GrowBuffer(list, gap, inlineEntries, needed);
    }
    static bool ReserveSourceRoom(P* point, std::int32_t more) noexcept
    {
        return ReserveRoom(point->mSources, point->mSourceGap, point->mInlineSources, more);
    }
    static bool ReserveDestinationRoom(P* point, std::int32_t more) noexcept
    {
        EntryList& list = Destinations(point);
        if (more <= 0 || list.capacity - list.count >= more) return true;
        std::int32_t gap = DestinationGap(point);
        if (gap > 0) {
            CloseGap(list, gap);
            SetDestinationGap(point, gap);
        }
        return ReserveRoom(list, gap, point->mInlineDestinations, more);
    }
    static bool ReserveLinks(P* point, std::int32_t sources, std::int32_t destinations) noexcept
    {
        if (!ReserveSourceRoom(point, sources) || !ReserveDestinationRoom(point, destinations)) return false;
        for (std::int32_t i = 0; i < point->mViews.count; ++i) {
            P* view = point->mViews.views[i];
            if ((view->mFlags & P::AcceptsSources) && !ReserveSourceRoom(view, sources)) return false;
            if ((view->mFlags & P::AcceptsDestinations) && !ReserveDestinationRoom(view, destinations)) return false;
        }
        return true;
    }
    static bool ReserveViews(P* point) noexcept
    {
        return ReserveOne(point->mViews, point->mViews.views, point->mInlineViews);
    }

    // Points every list back at the inline slots, freeing the heap buffers (views not included).
    static void ResetLists(P* point) noexcept
    {
        ResetEntries(point->mSources, point->mSourceGap, point->mInlineSources, P::kInlineEntries);
        std::int32_t gap = DestinationGap(point);
        ResetEntries(point->mDestinationSlots, gap, point->mInlineDestinations, P::kInlineEntries);
        point->mFlags &= ~(P::kClearedDestinations | P::kDestinationGap);
        std::int32_t noGap = 0;
        ResetEntries(point->mOneWayDestinations, noGap, nullptr, 0);
        point->mOneWaySourceCount = 0;
        if (point->mSourceIndex) point->mSourceIndex->holes = 0;
    }

    static void FreeViewList(P* point) noexcept
    {
        if (point->mViews.views != point->mInlineViews) KrzFreeIfSet(point->mViews.views);
        point->mViews.views = point->mInlineViews;
        point->mViews.capacity = 1;
        point->mViews.count = 0;
    }

    static void Free(P* point) noexcept
    {
        detail::KrzSmallBlockChunk* chunk = point->mChunk;
        point->~P();
        if (chunk) detail::KrzSmallBlockPool::Free(chunk, point);
        else KrzFree(point);
    }
};

using Access = KrzConnectionPointAccess;

void KrzConnectionFilter::EvaluateEntries(const KrzConnectionEntry* entries, std::int32_t count,
                                          bool* passes) const noexcept
{
    for (std::int32_t i = 0; i < count; ++i) passes[i] = Evaluate(entries[i].point, entries[i].type);
}

KrzConnectionPoint::KrzConnectionPoint(KrzPropertyConnectionRecord* owner) noexcept : mOwner(owner)
{
    mSources = EntryList{0, kInlineEntries, mInlineSources};
    mDestinationSlots = EntryList{0, kInlineEntries, mInlineDestinations};
    mViews = ViewList{0, 1, mInlineViews};
}

KrzConnectionPoint::~KrzConnectionPoint()
{
    if (!(mFlags & ViewOfParent)) Access::DisconnectEverything(this);
    DestroyViews();
    if (mParent && (mFlags & ViewOfParent)) Access::RemoveView(mParent, this);
    mParent = nullptr;
    if (mFilter) mFilter->Release();
    mFilter = nullptr;
    Access::ResetLists(this);
    Access::DropIndex(this);
    Access::FreeViewList(this);
}

KrzConnectionPoint* KrzConnectionPoint::Create(KrzPropertyConnectionRecord* owner) noexcept
{
    return Create(owner, nullptr);
}

KrzConnectionPoint* KrzConnectionPoint::Create(KrzPropertyConnectionRecord* owner, detail::KrzSmallBlockPool* pool) noexcept
{
    detail::KrzSmallBlockChunk* chunk = nullptr;
    void* memory = pool && pool->GetBlockSize() >= sizeof(KrzConnectionPoint) ? pool->Allocate(chunk)
                                                                              : KrzMalloc(sizeof(KrzConnectionPoint));
    if (memory == nullptr) return nullptr;
    auto* point = ::new (memory) KrzConnectionPoint(owner);
    point->mChunk = chunk;
    return point;
}

void KrzConnectionPoint::Destroy() noexcept
{
    mFlags |= BeingDestroyed;
    if (!(mFlags & ViewOfParent)) Access::DisconnectEverything(this);
    DestroyViews();
    Access::Free(this);
}

void KrzConnectionPoint::ClearConnections() noexcept
{
    Access::ResetLists(this);
    Access::DropIndex(this);
    DestroyViews();
}

void KrzConnectionPoint::DestroyViews() noexcept
{
    // The membership index is a cache like the views: a list about to be emptied (a scene's
    // members at teardown) would otherwise update it, one cold slot per removal.
    Access::DropIndex(this);
    while (mViews.count > 0) {
        KrzConnectionPoint* view = mViews.views[mViews.count - 1];
        --mViews.count;
        view->mParent = nullptr;
        if (view->mFlags & OwnedByParent) Access::Free(view);
    }
}

bool KrzConnectionPoint::ConnectionQuery(KrzConnectionPoint* other, KrzConnectionPoint* self, int code) noexcept
{
    return mParent ? mParent->ConnectionQuery(other, self, code) : false;
}

bool KrzConnectionPoint::ConnectionNotify(int code, KrzConnectionPoint* point, int index, KrzConnectionPoint* other,
                                          std::uint32_t type, KrzConnectionPoint* replacement) noexcept
{
    if (mParent == nullptr || (mFlags & OwnedByParent)) return true;
    return mParent->ConnectionNotify(code, point, index, other, type, replacement);
}

void KrzConnectionPoint::ConnectionChanged() noexcept
{
    if (mParent) mParent->ConnectionChanged();
}

bool KrzConnectionPoint::SetParent(KrzConnectionPoint* parent) noexcept
{
    if (parent == mParent) return false;
    if (mParent && (mFlags & ViewOfParent)) Access::RemoveView(mParent, this);
    mParent = nullptr;
    if (parent == nullptr) return true;
    mParent = parent;
    if (mFlags & ViewOfParent) {
        Access::Settle(parent);
        if (!Access::ReserveViews(parent) || !Access::Fill(this)) {
            mParent = nullptr;
            return false;
        }
        parent->mViews.views[parent->mViews.count++] = this;
    }
    return true;
}

bool KrzConnectionPoint::ConnectSource(KrzConnectionPoint* source, std::uint32_t type) noexcept
{
    return Access::Link(source, -1, this, -1, type);
}

bool KrzConnectionPoint::ConnectDestination(KrzConnectionPoint* destination, std::uint32_t type) noexcept
{
    return Access::Link(this, -1, destination, -1, type);
}

bool KrzConnectionPoint::ConnectSourceAt(int index, KrzConnectionPoint* source, std::uint32_t type) noexcept
{
    return Access::Link(source, -1, this, index, type);
}

bool KrzConnectionPoint::ConnectDestinationAt(int index, KrzConnectionPoint* destination,
                                              std::uint32_t type) noexcept
{
    return Access::Link(this, index, destination, -1, type);
}

bool KrzConnectionPoint::ConnectSourceAt(int sourceIndex, KrzConnectionPoint* source, int destinationIndex,
                                         std::uint32_t type) noexcept
{
    return Access::Link(source, destinationIndex, this, sourceIndex, type);
}

bool KrzConnectionPoint::ReserveLinks(int sources, int destinations) noexcept
{
    return Access::ReserveLinks(this, sources, destinations);
}

bool KrzConnectionPoint::DisconnectSource(KrzConnectionPoint* source) noexcept
{
    return Access::Unlink(source, this, -1, -1, false);
}

bool KrzConnectionPoint::DisconnectDestination(KrzConnectionPoint* destination) noexcept
{
    return Access::Unlink(this, destination, -1, -1, false);
}

bool KrzConnectionPoint::DisconnectSourceAt(int index) noexcept
{
    if ((mFlags & ViewOfParent) && mParent && Access::DisconnectUniqueSourceAt(this, index)) return true;
    Access::Settle(this);
    if (index < 0 || index >= mSources.count) return false;
    KrzConnectionPoint* point = this;
    while ((point->mFlags & ViewOfParent) && point->mParent) {
        index = MapToParent(point->mParent->mSources, point->mSources, index);
        point = point->mParent;
    }
    if (index < 0) return false;
    return Access::Unlink(point->mSources.entries[index].point, point, index, -1, false);
}

bool KrzConnectionPoint::DisconnectDestinationAt(int index) noexcept
{
    if ((mFlags & ViewOfParent) && mParent && Access::DisconnectUniqueDestinationAt(this, index)) return true;
    if (index < 0 || index >= Access::Destinations(this).count) return false;
    KrzConnectionPoint* point = this;
    while ((point->mFlags & ViewOfParent) && point->mParent) {
        index = MapToParent(Access::Destinations(point->mParent), Access::Destinations(point), index);
        point = point->mParent;
    }
    if (index < 0) return false;
    return Access::Unlink(point, Access::Destinations(point).entries[index].point, -1, index, false);
}

bool KrzConnectionPoint::ReplaceSource(KrzConnectionPoint* oldSource, KrzConnectionPoint* newSource,
                                       int index) noexcept
{
    Access::Settle(this);
    KrzConnectionPoint* point = this;
    while ((point->mFlags & ViewOfParent) && point->mParent) point = point->mParent;
    const int position = Access::FindSourcePosition(point, oldSource);
    if (position < 0) return false;
    return Access::ReplaceSource(point, position, newSource, index);
}

bool KrzConnectionPoint::ReplaceDestination(KrzConnectionPoint* oldDestination, KrzConnectionPoint* newDestination,
                                            int index) noexcept
{
    KrzConnectionPoint* point = this;
    while ((point->mFlags & ViewOfParent) && point->mParent) point = point->mParent;
    const int position = FindPoint(Access::Destinations(point), oldDestination);
    if (position < 0) return false;
    return Access::ReplaceDestination(point, position, newDestination, index);
}

bool KrzConnectionPoint::ReplaceSourceAt(int index, KrzConnectionPoint* newSource) noexcept
{
    Access::Settle(this);
    KrzConnectionPoint* point = this;
    while ((point->mFlags & ViewOfParent) && point->mParent) {
        index = index >= 0 && index < point->mSources.count
                    ? MapToParent(point->mParent->mSources, point->mSources, index)
                    : point->mParent->mSources.count;
        point = point->mParent;
    }
    if (index < 0 || index >= point->mSources.count) return point->ConnectSource(newSource, 0);
    return Access::ReplaceSource(point, index, newSource, -1);
}

bool KrzConnectionPoint::ReplaceDestinationAt(int index, KrzConnectionPoint* newDestination) noexcept
{
    KrzConnectionPoint* point = this;
    while ((point->mFlags & ViewOfParent) && point->mParent) {
        index = index >= 0 && index < Access::Destinations(point).count
                    ? MapToParent(Access::Destinations(point->mParent), Access::Destinations(point), index)
                    : Access::Destinations(point->mParent).count;
        point = point->mParent;
    }
    if (index < 0 || index >= Access::Destinations(point).count) return point->ConnectDestination(newDestination, 0);
    return Access::ReplaceDestination(point, index, newDestination, -1);
}

bool KrzConnectionPoint::MoveSource(int from, int to) noexcept
{
    Access::Settle(this);
    if (from < 0 || from >= mSources.count || to < 0 || to >= mSources.count || from == to) return false;
    if ((mFlags & ViewOfParent) && mParent) {
        return mParent->MoveSource(MapToParent(mParent->mSources, mSources, from),
                                   MapToParent(mParent->mSources, mSources, to));
    }
    return Access::RawMove(this, from, to > from ? to + 1 : to);
}

bool KrzConnectionPoint::MoveSourceTo(KrzConnectionPoint* source, KrzConnectionPoint* target) noexcept
{
    Access::Squeeze(this);
    return MoveSource(FindPoint(mSources, source), FindPoint(mSources, target));
}

bool KrzConnectionPoint::SwapSources(int first, int second) noexcept
{
    const int earlier = first < second ? first : second;
    const int later = first < second ? second : first;
    MoveSource(later, earlier);
    MoveSource(earlier + 1, later);
    return true;
}

int KrzConnectionPoint::GetSourceCount() const noexcept
{
    return mSources.count - (mSourceIndex ? mSourceIndex->holes : 0);
}

KrzConnectionPoint* KrzConnectionPoint::GetSource(int index) const noexcept
{
    Access::Squeeze(this);
    return index >= 0 && index < mSources.count ? mSources.entries[index].point : nullptr;
}

void KrzConnectionPoint::SqueezeDestinations() const noexcept
{
    Access::Destinations(this);
}

KrzConnectionPoint* KrzConnectionPoint::GetDestination(int index) const noexcept
{
    const EntryList& list = Access::Destinations(this);
    return index >= 0 && index < list.count ? list.entries[index].point : nullptr;
}

std::uint32_t KrzConnectionPoint::GetSourceType(int index) const noexcept
{
    Access::Squeeze(this);
    return index >= 0 && index < mSources.count ? mSources.entries[index].type : 0;
}

std::uint32_t KrzConnectionPoint::GetDestinationType(int index) const noexcept
{
    const EntryList& list = Access::Destinations(this);
    return index >= 0 && index < list.count ? list.entries[index].type : 0;
}

int KrzConnectionPoint::FindSource(const KrzConnectionPoint* source) const noexcept
{
    Access::Squeeze(this);
    return Access::FindSourcePosition(this, source);
}

int KrzConnectionPoint::FindDestination(const KrzConnectionPoint* destination) const noexcept
{
    return FindPoint(Access::Destinations(this), destination);
}

bool KrzConnectionPoint::IsConnectedSource(const KrzConnectionPoint* source) const noexcept
{
    if (source == nullptr) return false;
    const std::int32_t indexed = Access::IndexedCount(this, source);
    return indexed >= 0 ? indexed > 0 : FindPoint(mSources, source) >= 0;
}

bool KrzConnectionPoint::GetSourceListVersion(std::uint64_t& generation, std::uint64_t& changes) const noexcept
{
    const SourceIndex* index = Access::SourceIndexOf(this);
    if (!index) return false;
    generation = index->generation;
    changes = index->changes;
    return true;
}

bool KrzConnectionPoint::IsConnectedDestination(const KrzConnectionPoint* destination) const noexcept
{
    return destination != nullptr && FindPoint(Access::Destinations(this), destination) >= 0;
}

void KrzConnectionPoint::PrefetchSourceLink(const KrzConnectionPoint* source, bool entries) const noexcept
{
    Access::PrefetchSourceLink(this, source, entries);
    for (std::int32_t i = 0; i < mViews.count; ++i) Access::PrefetchSourceLink(mViews.views[i], source, entries);
}

KrzConnectionPoint* KrzConnectionPoint::GetView(KrzConnectionFilter* filter) noexcept
{
    if (filter == nullptr) return this;
    for (std::int32_t i = mViews.count - 1; i >= 0; --i) {
        KrzConnectionPoint* view = mViews.views[i];
        if (view->mFilter == filter || (view->mFilter && view->mFilter->IsEqual(filter))) return view;
    }
    if (!Access::ReserveViews(this)) return nullptr;
    KrzConnectionPoint* view = Create(nullptr, detail::KrzSmallBlockPool::PoolOf(mChunk));
    if (view == nullptr) return nullptr;
    view->mParent = this;
    view->mFilter = filter->AddRef();
    view->mFlags |= ViewOfParent;
    Access::Settle(this);
    if (!Access::Fill(view)) {
        view->mParent = nullptr;
        Access::Free(view);
        return nullptr;
    }
    mViews.views[mViews.count++] = view;
    view->mFlags |= OwnedByParent;
    return view;
}

} // namespace krzsdk
