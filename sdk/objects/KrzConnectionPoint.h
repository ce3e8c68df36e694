// KrzConnectionPoint: one end of the directed connection graph. A point records its sources and its
// destinations (each entry: the point at the other end and the connection type) in caller order,
// and keeps filtered views of both lists that stay in step with every change. All changes return
// false and leave every list as it was when they are refused or memory is short.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzConnectionFilter;
struct KrzPropertyConnectionRecord;
namespace detail {
class KrzSmallBlockPool;
struct KrzSmallBlockChunk;
}

struct KrzConnectionEntry {
    class KrzConnectionPoint* point;
    std::uint32_t type;
    // In a destination list: a number that grows along the list, copied with the entry into the
    // views, so that a view's entry finds its parent's by search (set by the point; no meaning
    // in a source list).
    std::uint32_t order = 0;
};

class KrzConnectionPoint {
public:
    enum : std::uint32_t {
        AcceptsSources = 0x1,
        AcceptsDestinations = 0x2,
        OneWaySources = 0x4,     // links ending here are recorded only in this point's sources
        ViewOfParent = 0x8,
        OwnedByParent = 0x10,
        Constructed = 0x20,
        BeingDestroyed = 0x40,
    };
    static constexpr std::uint32_t OneWayTypeBit = 0x80;

    // Notification codes passed to ConnectionNotify.
    enum : int {
        MaySourceBeAdded = 0, MayDestinationBeAdded = 1,
        SourceAboutToBeAdded = 2, DestinationAboutToBeAdded = 3,
        SourceAdded = 4, DestinationAdded = 5,
        SourceAboutToBeRemoved = 6, DestinationAboutToBeRemoved = 7,
        SourceRemoved = 8, DestinationRemoved = 9,
        DestinationAboutToBeReplaced = 10, DestinationReplaced = 11,
        SourceAboutToBeReplaced = 12, SourceReplaced = 13,
        SourceAboutToMove = 14, SourceMoved = 15,
    };

    explicit KrzConnectionPoint(KrzPropertyConnectionRecord* owner = nullptr) noexcept;
    // Disconnects every link (unless this is a view), destroys the owned views, frees the lists.
    virtual ~KrzConnectionPoint();
    KrzConnectionPoint(const KrzConnectionPoint&) = delete;
    KrzConnectionPoint& operator=(const KrzConnectionPoint&) = delete;

    // A heap point (KrzMalloc) without owner; null when memory is short. Release with Destroy.
    static KrzConnectionPoint* Create(KrzPropertyConnectionRecord* owner = nullptr) noexcept;
    // The same, in a block of `pool` when there is one (the point's views then come from it too).
    static KrzConnectionPoint* Create(KrzPropertyConnectionRecord* owner, detail::KrzSmallBlockPool* pool) noexcept;
    // Marks the point as being destroyed, disconnects it, destroys it and frees its memory.
    void Destroy() noexcept;
    // Drops both lists without notifying or touching the other ends (all ends die together), then
    // destroys the owned views.
    void ClearConnections() noexcept;
    void DestroyViews() noexcept;

    KrzPropertyConnectionRecord* GetOwner() const noexcept { return mOwner; }
    void SetOwner(KrzPropertyConnectionRecord* owner) noexcept { mOwner = owner; }
    std::uint32_t GetFlags() const noexcept { return mFlags & ~kOwnFlags; }
    void SetFlags(std::uint32_t flags) noexcept { mFlags = (flags & ~kOwnFlags) | (mFlags & kOwnFlags); }
    KrzConnectionPoint* GetParent() const noexcept { return mParent; }
    const KrzConnectionFilter* GetFilter() const noexcept { return mFilter; }

    // Hooks. The base of ConnectionQuery asks the parent (false without one); ConnectionNotify
    // answers true unless a view that its parent does not own forwards to the parent;
    // ConnectionChanged forwards to the parent.
    virtual bool ConnectionQuery(KrzConnectionPoint* other, KrzConnectionPoint* self, int code) noexcept;
    virtual bool ConnectionNotify(int code, KrzConnectionPoint* point, int index, KrzConnectionPoint* other,
                                  std::uint32_t type, KrzConnectionPoint* replacement) noexcept;
    virtual void ConnectionChanged() noexcept;
    virtual bool SetParent(KrzConnectionPoint* parent) noexcept;

    // Connecting: append, or insert before the entry at an index (append when out of range).
    bool ConnectSource(KrzConnectionPoint* source, std::uint32_t type) noexcept;
    bool ConnectDestination(KrzConnectionPoint* destination, std::uint32_t type) noexcept;
    bool ConnectSourceAt(int index, KrzConnectionPoint* source, std::uint32_t type) noexcept;
    bool ConnectDestinationAt(int index, KrzConnectionPoint* destination, std::uint32_t type) noexcept;
    // Both positions: before sourceIndex in this point's sources and before destinationIndex in the
    // source's destinations.
    bool ConnectSourceAt(int sourceIndex, KrzConnectionPoint* source, int destinationIndex,
                         std::uint32_t type) noexcept;

    // Disconnecting the first link with the point, or the entry at an index.
    bool DisconnectSource(KrzConnectionPoint* source) noexcept;
    bool DisconnectDestination(KrzConnectionPoint* destination) noexcept;
    bool DisconnectSourceAt(int index) noexcept;
    bool DisconnectDestinationAt(int index) noexcept;

    // Replacing. A replacement the new end refuses leaves the old link in place.
    bool ReplaceSource(KrzConnectionPoint* oldSource, KrzConnectionPoint* newSource, int index) noexcept;
    bool ReplaceDestination(KrzConnectionPoint* oldDestination, KrzConnectionPoint* newDestination,
                            int index) noexcept;
    bool ReplaceSourceAt(int index, KrzConnectionPoint* newSource) noexcept;
    bool ReplaceDestinationAt(int index, KrzConnectionPoint* newDestination) noexcept;

    // Room for `sources` more sources and `destinations` more destinations in this point's lists
    // and in those of its views that take them, so that as many links made next cannot fail for
    // memory (a view may get room it never uses). False when memory is short; the room made by
    // then stays, and no list changes otherwise.
    bool ReserveLinks(int sources, int destinations) noexcept;

    // Reordering this point's sources.
    bool MoveSource(int from, int to) noexcept;
    bool MoveSourceTo(KrzConnectionPoint* source, KrzConnectionPoint* target) noexcept;
    bool SwapSources(int first, int second) noexcept;

    // Queries.
    int GetSourceCount() const noexcept;
    int GetDestinationCount() const noexcept
    {
        if (mFlags & kClearedDestinations) SqueezeDestinations();
        return mDestinationSlots.count;
    }
    KrzConnectionPoint* GetSource(int index) const noexcept;
    KrzConnectionPoint* GetDestination(int index) const noexcept;
    std::uint32_t GetSourceType(int index) const noexcept;
    std::uint32_t GetDestinationType(int index) const noexcept;
    int FindSource(const KrzConnectionPoint* source) const noexcept;
    int FindDestination(const KrzConnectionPoint* destination) const noexcept;
    // Answered from this point's own lists by address: the other point is never read, so it may
    // already be gone.
    bool IsConnectedSource(const KrzConnectionPoint* source) const noexcept;
    bool IsConnectedDestination(const KrzConnectionPoint* destination) const noexcept;
    // The version of the source list: a generation and a count of changes (entries added,
    // removed or moved), so that a caller that keeps something derived from the list can tell
    // whether it still holds. Between two equal versions the list did not change. False for a
    // short list (it has no version) or when memory is short.
    bool GetSourceListVersion(std::uint64_t& generation, std::uint64_t& changes) const noexcept;

    // A hint for a caller about to remove links from long source lists one after another: asks
    // the cache for what removing the link from `source` reads here and in this point's views,
    // the index slots (`entries` false) or, once those are at hand, the entries they name. Changes
    // nothing.
    void PrefetchSourceLink(const KrzConnectionPoint* source, bool entries) const noexcept;

    // The point itself for a null filter; else the view of an equal filter, built on first use.
    // Null when a new view cannot be built.
    KrzConnectionPoint* GetView(KrzConnectionFilter* filter) noexcept;
    int GetViewCount() const noexcept { return mViews.count; }

    struct EntryList {
        std::int32_t count = 0;
        std::int32_t capacity = 0;
        KrzConnectionEntry* entries = nullptr;
    };
    struct ViewList {
        std::int32_t count = 0;
        std::int32_t capacity = 0;
        KrzConnectionPoint** views = nullptr;
    };

private:
    friend struct KrzConnectionPointAccess;
    struct SourceIndex;
    // Flag bits of the point's own bookkeeping, kept out of GetFlags and SetFlags.
    static constexpr std::uint32_t kClearedDestinations = 0x100;  // mDestinationSlots holds cleared entries
    // mDestinationSlots has free slots in front of its first entry, their number kept in the type
    // of the free slot just before it (a member would make every point a word larger).
    static constexpr std::uint32_t kDestinationGap = 0x200;
    static constexpr std::uint32_t kOwnFlags = kClearedDestinations | kDestinationGap;
    void SqueezeDestinations() const noexcept;

    KrzPropertyConnectionRecord* mOwner;
    std::uint32_t mFlags = 0x23;
    std::int32_t mSourceGap = 0;  // free slots in front of mSources.entries
    KrzConnectionPoint* mParent = nullptr;
    EntryList mSources;
    // A removal through a view from a long list where no hook reads positions may clear its entry
    // (null point) instead of shifting the rest; every other use squeezes them out first, so the
    // list is read through the accessors of the algorithms only. Removals near the front of a long
    // list leave free slots in front of it instead of shifting the rest, as on the source side.
    EntryList mDestinationSlots;
    ViewList mViews;
    KrzConnectionFilter* mFilter = nullptr;
    // Working state of one change: the index a view takes part with (-1 when left out).
    std::int32_t mChangeIndex = -1;
    std::int32_t mOneWaySourceCount = 0;  // entries of mSources that the other end does not record
    // The destinations that record this point as a one-way source (one entry per link). Never
    // answered by the queries: it only lets a destroyed point leave no entry naming it behind.
    EntryList mOneWayDestinations;
    // Link counts by source point, built by the first membership query on a long source list and
    // kept by every change of that list; null when absent (queries then scan). With it, a removal
    // from the middle of the list may clear its entry instead of shifting the rest: the next use
    // of the list by position squeezes the cleared entries out.
    mutable SourceIndex* mSourceIndex = nullptr;
    // Most points hold a couple of links and one view: those live here, so that such a point
    // costs one block (heap buffers take over when a list grows past these slots).
    static constexpr std::int32_t kInlineEntries = 2;
    KrzConnectionEntry mInlineSources[kInlineEntries];
    KrzConnectionEntry mInlineDestinations[kInlineEntries];
    KrzConnectionPoint* mInlineViews[1];
    detail::KrzSmallBlockChunk* mChunk = nullptr;  // the pool chunk of a pooled point
};

} // namespace krzsdk
