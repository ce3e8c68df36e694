// The connection operations of KrzProperty: the owner protocol around the links that the
// connection points keep, and the typed queries over their cached filtered views.
#include "objects/KrzProperty.h"

#include "objects/detail/KrzConnectionOwnerLink.h"
#include "objects/KrzConnectionPoint.h"
#include "objects/KrzObjectFilter.h"
#include "objects/detail/KrzObjectQueries.h"
#include "objects/detail/KrzPropertyOwnerLink.h"
#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzPropertyDefinition.h"

#include <cstring>

namespace krzsdk {

namespace {

// The pool the owner of the table names for its points; null for the heap.
detail::KrzSmallBlockPool* PointPoolOf(const KrzPropertyTable* table) noexcept
{
    // A missing table, owner, link or getPointPool entry each lead to null, so points can be made
    // before the owner side has installed anything.
    KrzObject* owner = table ? table->GetOwner() : nullptr;
    const KrzConnectionOwnerLink* link = KrzGetConnectionOwnerLink();
    return owner && link && link->getPointPool ? link->getPointPool(owner) : nullptr;
}

// Hook for the record class. The point starts with a null owner because no record is passed in;
// OwnPoint fills the owner in before the point takes part in a link. The id argument is not used.
KrzConnectionPoint* CreatePoint(KrzPropertyTable* table, std::int32_t)
{
    return KrzConnectionPoint::Create(nullptr, PointPoolOf(table));
}
void DestroyPoint(KrzConnectionPoint* point) { point->Destroy(); }

// Runs from this file's static initialiser and again from OwnPoint. C++ leaves the order of static
// initialisers across files open, so a connection made from another file's initialiser may come
// first; the second call site covers that case.
void InstallPointFunctions() noexcept
{
    // Constant-initialised, so it holds false even before any dynamic initialiser of the program
    // has run.
    static bool installed = false;
    if (installed) return;
    KrzPropertyConnectionRecord::SetPointFunctions(CreatePoint, DestroyPoint);
    installed = true;
}

// Records made from now on carry a point from the start.
const bool gPointFunctionsInstalled = (InstallPointFunctions(), true);

// The point of the property's own connection record (inherited records count as none).
KrzConnectionPoint* ExistingPoint(const KrzPropertyRef& handle) noexcept
{
    KrzPropertyTable* table = handle.GetTable();
    // Id -1 names no property. The lookup creates nothing, so queries and disconnects on a
    // property that was never connected leave its table as it was.
    if (table == nullptr || handle.GetId() == -1) return nullptr;
    KrzPropertyConnectionRecord* record = table->GetOwnConnectionRecord(handle.GetId());
    return record ? record->point : nullptr;
}

// The property's own point, made together with its record when the table holds none; every point
// that takes part in a link knows its record, so the other end can name it.
KrzConnectionPoint* OwnPoint(const KrzPropertyRef& handle) noexcept
{
    // Must come before the record is made, so that the record can get its point through the
    // installed functions.
    InstallPointFunctions();
    KrzPropertyTable* table = handle.GetTable();
    if (table == nullptr || handle.GetId() == -1) return nullptr;
    KrzPropertyConnectionRecord* record = table->GetOrCreateOwnConnectionRecord(handle.GetId());
    if (record == nullptr) return nullptr;
    // A record made before the functions were installed has no point yet; this one is given its
    // record straight away.
    if (record->point == nullptr) {
        record->point = KrzConnectionPoint::Create(record, PointPoolOf(table));
        if (record->point == nullptr) return nullptr;
    }
    // Repeated on each call because a point from CreatePoint has no owner yet. Without it HandleOf
    // would return an empty handle for this end, and the other side could not tell what it is
    // linked to.
    record->point->SetOwner(record);
    return record->point;
}

// Goes from the point to its record and takes table and id from there. A null point or one without
// a record gives the empty handle, which the public getters pass on as "no such end".
KrzPropertyRef HandleOf(const KrzConnectionPoint* point) noexcept
{
    const KrzPropertyConnectionRecord* record = point ? point->GetOwner() : nullptr;
    return record ? KrzPropertyRef(record->table, record->id) : KrzPropertyRef();
}

// Only id 0, the root property, stands for the object itself. An end with id 5 in the same table
// gives null, although that table has an owner too.
KrzObject* ObjectOf(const KrzConnectionPoint* point) noexcept
{
    const KrzPropertyRef handle = HandleOf(point);
    if (handle.GetTable() == nullptr || handle.GetId() != 0) return nullptr;
    return handle.GetTable()->GetOwner();
}

// Null for an invalid property or a table without an owner. Link and Unlink both rely on this as
// their check of the arguments.
KrzObject* OwnerOf(const KrzProperty& property) noexcept
{
    KrzPropertyTable* table = property.GetHandle().GetTable();
    return property.IsValid() && table ? table->GetOwner() : nullptr;
}

// Needs the property owner link to be installed. Without it, or for a null object, the result is
// the default property, and the callers need no check of their own for that case.
KrzProperty RootOf(KrzObject* object) noexcept
{
    const KrzPropertyOwnerLink* link = KrzGetPropertyOwnerLink();
    if (object == nullptr || link == nullptr || link->getRootProperty == nullptr) return KrzProperty();
    return KrzProperty(link->getRootProperty(object));
}

// Tells both owners of a change, the source's first; false when either refuses (the destination
// is not asked then). The owners' link is read once for the six notifications of a change.
class Teller {
public:
    Teller(KrzObject* sourceOwner, KrzObject* destinationOwner) noexcept
        : mNotify(NotifyOf(KrzGetConnectionOwnerLink())), mSource(sourceOwner), mDestination(destinationOwner)
    {
    }
    bool Ask(KrzConnectNotification& notification) const noexcept
    {
        // With no notify function installed, no one can object and the change goes ahead. If the
        // source agrees and the destination refuses, no further message follows, so an owner must
        // not take a request as proof that the change will happen.
        if (mNotify == nullptr) return true;
        return mNotify(mSource, &notification) && mNotify(mDestination, &notification);
    }
    // Both owners are told whatever the first one returns, since the answers no longer count at
    // this stage. An owner that holds both ends gets each message twice.
    void Tell(KrzConnectNotification& notification) const noexcept
    {
        if (mNotify == nullptr) return;
        mNotify(mSource, &notification);
        mNotify(mDestination, &notification);
    }

private:
    using Notify = bool (*)(KrzObject*, KrzConnectNotification*);
    static Notify NotifyOf(const KrzConnectionOwnerLink* link) noexcept
    {
        return link ? link->connectionNotify : nullptr;
    }
    Notify mNotify;
    KrzObject* mSource;
    KrzObject* mDestination;
};

// Fills in a default for each of two bit groups that the caller left empty. 0 becomes 0x6, 0x1
// becomes 0x5, 0x8 becomes 0xa, and 0x6 stays as it is because both groups are already set.
std::uint32_t CompleteType(std::uint32_t type) noexcept
{
    if (!(type & 0x3u)) type |= 0x2u;
    if (!(type & 0x1cu)) type |= 0x4u;
    return type;
}

bool Link(const KrzProperty& source, const KrzProperty& destination, std::uint32_t type,
          std::int32_t direction) noexcept
{
    // Both ends need an owner before anyone is asked; otherwise the call fails without a single
    // notification.
    KrzObject* sourceOwner = OwnerOf(source);
    KrzObject* destinationOwner = OwnerOf(destination);
    if (sourceOwner == nullptr || destinationOwner == nullptr) return false;
    type = CompleteType(type);
    // One notification object serves all three phases; only kind and succeeded change. It points
    // at the caller's two properties, so it is valid only for the duration of this call.
    KrzConnectNotification notification{KrzConnectNotification::ConnectRequest, direction, &source, &destination, true};
    const Teller owners(sourceOwner, destinationOwner);
    if (!owners.Ask(notification)) return false;
    notification.kind = KrzConnectNotification::ConnectBegin;
    owners.Tell(notification);

    // Fetched after the owners have been told, because their handlers may themselves change
    // connections. This is also the first step that may allocate: a refused request leaves no new
    // record or point behind.
    KrzConnectionPoint* destinationPoint = OwnPoint(destination.GetHandle());
    KrzConnectionPoint* sourcePoint = OwnPoint(source.GetHandle());
    // The link is made through the destination's point whichever end the caller started from;
    // `direction` only tells the owners which side was called.
    const bool linked = destinationPoint && sourcePoint && destinationPoint->ConnectSource(sourcePoint, type);

    // Sent even when a point could not be made or the link failed, so each begin is followed by an
    // end. Owners must read `succeeded` to learn the outcome.
    notification.kind = KrzConnectNotification::ConnectEnd;
    notification.succeeded = linked;
    owners.Tell(notification);
    return linked;
}

// `view` and `index` name the entry to remove when the caller walks a list (disconnect-all); the
// first link between the two ends is removed otherwise, or when the entry has moved meanwhile.
bool Unlink(const KrzProperty& source, const KrzProperty& destination, std::int32_t direction,
            KrzConnectionPoint* view = nullptr, int index = -1) noexcept
{
    // The same three phases as in Link: request, begin, end. A refusal at the request leaves the
    // link in place and returns false.
    KrzObject* sourceOwner = OwnerOf(source);
    KrzObject* destinationOwner = OwnerOf(destination);
    if (sourceOwner == nullptr || destinationOwner == nullptr) return false;
    KrzConnectNotification notification{KrzConnectNotification::DisconnectRequest, direction, &source, &destination,
                                        true};
    const Teller owners(sourceOwner, destinationOwner);
    if (!owners.Ask(notification)) return false;
    notification.kind = KrzConnectNotification::DisconnectBegin;
    owners.Tell(notification);

    // Looked up only after the begin message, and without creating anything. A missing point means
    // there is no link, which ends as succeeded = false.
    KrzConnectionPoint* sourcePoint = ExistingPoint(source.GetHandle());
    KrzConnectionPoint* destinationPoint = ExistingPoint(destination.GetHandle());
    bool unlinked = false;
    if (sourcePoint && destinationPoint) {
        // The entry is compared again because the handlers have just run and may have shifted the
        // list. Removing by index matters when two ends are linked twice: with the same source at
        // 0 and 3, a walk that stands at 3 must drop entry 3, since dropping entry 0 would move
        // those it has yet to visit.
        if (view && direction == KrzConnectNotification::CalledOnDestination && view->GetSource(index) == sourcePoint)
            unlinked = view->DisconnectSourceAt(index);
        else if (view && direction == KrzConnectNotification::CalledOnSource &&
                 view->GetDestination(index) == destinationPoint)
            unlinked = view->DisconnectDestinationAt(index);
        else
            unlinked = destinationPoint->DisconnectSource(sourcePoint);
    }

    notification.kind = KrzConnectNotification::DisconnectEnd;
    notification.succeeded = unlinked;
    owners.Tell(notification);
    return unlinked;
}

// The default filter stands for "no base class known": the owner link is not installed, lacks the
// entry, or returned a null class.
KrzObjectFilter ObjectBaseFilter() noexcept
{
    const KrzConnectionOwnerLink* link = KrzGetConnectionOwnerLink();
    if (link == nullptr || link->getObjectBaseClass == nullptr) return KrzObjectFilter();
    const KrzClassInfo base = link->getObjectBaseClass();
    return base.IsNull() ? KrzObjectFilter() : KrzObjectFilter::ObjectClass(base);
}

// The view of the property's point for the filter (the point itself without a filter); null when
// the property has no point of its own, the filter is null or memory is short.
KrzConnectionPoint* ViewOf(const KrzProperty& property, const KrzObjectFilter* criteria) noexcept
{
    // Looked up before the filter is touched, so a property without a point never causes a view to
    // be built.
    KrzConnectionPoint* point = ExistingPoint(property.GetHandle());
    if (point == nullptr) return nullptr;
    if (criteria == nullptr) return point;
    // A null pointer means "no filter" and gives every end; a filter object that is itself null
    // gives no ends at all. The two must not be mixed up.
    if (criteria->IsNull()) return nullptr;
    return point->GetView(criteria->GetConnectionFilter());
}

// The same for a filter of the registry's (null: none could be had, so no view either).
KrzConnectionPoint* ViewOf(const KrzProperty& property, KrzConnectionFilter* filter) noexcept
{
    if (filter == nullptr) return nullptr;
    KrzConnectionPoint* point = ExistingPoint(property.GetHandle());
    return point ? point->GetView(filter) : nullptr;
}

// A null view counts as empty, so a property that was never connected and a filter that could not
// be had both report 0.
int CountIn(const KrzConnectionPoint* view, bool sources) noexcept
{
    if (view == nullptr) return 0;
    return sources ? view->GetSourceCount() : view->GetDestinationCount();
}

// The index goes to the point unchecked; only the null view is handled here.
KrzConnectionPoint* EndIn(const KrzConnectionPoint* view, bool sources, int index) noexcept
{
    if (view == nullptr) return nullptr;
    return sources ? view->GetSource(index) : view->GetDestination(index);
}

// The object at an index of a view. Lists are mostly read index after index, and each end's object
// is three scattered blocks away (point, record, table): for a long list the blocks of the entries
// a few indices ahead are requested now, each level from the one an earlier call requested, so a
// walk does not wait on every block in turn. Reading ahead changes nothing and reads only live
// blocks of the list.
KrzObject* ObjectAt(const KrzConnectionPoint* view, bool sources, int index) noexcept
{
    if (view == nullptr) return nullptr;
    const int count = sources ? view->GetSourceCount() : view->GetDestinationCount();
    constexpr int kAhead = 8;  // indices between two levels
    // Lists of up to 64 entries are read plainly. The last test keeps the farthest look-ahead
    // inside the list, so the final 24 entries send no new requests, having been requested by
    // earlier calls of the walk.
    if (count > 8 * kAhead && index >= 0 && index + 3 * kAhead < count) {
        const auto end = [view, sources](int at) { return sources ? view->GetSource(at) : view->GetDestination(at); };
        // For index 10 of 100 this requests point 34, then the record of 26 and the table of 18.
        // Seen from entry 34: its point is requested at index 10, its record at 18, its table at
        // 26, and it is used at 34.
        __builtin_prefetch(end(index + 3 * kAhead));
        if (const KrzPropertyConnectionRecord* record = end(index + 2 * kAhead)->GetOwner()) __builtin_prefetch(record);
        // Reads the record requested eight calls earlier to find its table. A random access gains
        // nothing from this but still gets the right object, since the result does not depend on
        // the requests.
        const KrzPropertyConnectionRecord* record = end(index + kAhead)->GetOwner();
        if (record && record->table) {
            // The head of the table holds its owner: its first 64 bytes span one line or two.
            __builtin_prefetch(record->table);
            // Byte 63 falls in the next line unless the table starts on a line boundary; in that
            // case the same line is simply requested twice.
            __builtin_prefetch(reinterpret_cast<const char*>(record->table) + 63);
        }
    }
    return ObjectOf(EndIn(view, sources, index));
}

int CountOf(const KrzProperty& property, const KrzObjectFilter* criteria, bool sources) noexcept
{
    return CountIn(ViewOf(property, criteria), sources);
}

KrzConnectionPoint* EndOf(const KrzProperty& property, const KrzObjectFilter* criteria, bool sources,
                          int index) noexcept
{
    return EndIn(ViewOf(property, criteria), sources, index);
}

// Scans forward from startIndex and returns the first end whose name is equal, case included. A
// negative start counts as 0, a start at or past the count finds nothing, and ends without a name
// are skipped.
KrzConnectionPoint* FindIn(KrzConnectionPoint* view, bool sources, const char* name, int startIndex) noexcept
{
    if (name == nullptr || view == nullptr) return nullptr;
    const int count = sources ? view->GetSourceCount() : view->GetDestinationCount();
    for (int i = startIndex < 0 ? 0 : startIndex; i < count; ++i) {
        KrzConnectionPoint* end = sources ? view->GetSource(i) : view->GetDestination(i);
        const char* endName = KrzProperty(HandleOf(end)).GetNameText();
        if (endName && std::strcmp(endName, name) == 0) return end;
    }
    return nullptr;
}

KrzConnectionPoint* FindEnd(const KrzProperty& property, const KrzObjectFilter* criteria, bool sources,
                            const char* name, int startIndex) noexcept
{
    // Tested before ViewOf so that a null name does not build a view for nothing.
    if (name == nullptr) return nullptr;
    return FindIn(ViewOf(property, criteria), sources, name, startIndex);
}

// Disconnect-all walks a list from its end, and each removal waits on the other end's blocks in
// turn (point, record, table, owner). For a long destination list the blocks of the entries a few
// turns before `index` are requested now, each level from the one an earlier turn requested, so
// that they arrive while the turns between run. Only live entries of the list are read; nothing
// changes.
void PrefetchEndsBefore(const KrzConnectionPoint* view, bool sources, int index, int count) noexcept
{
    constexpr int kAhead = 8;  // turns between two levels
    constexpr std::size_t kLine = 64;
    // Source lists are left alone: their walk ran slower with the requests (about 120 -> 210 ns a
    // link over 100,000 sources of one object).
    if (sources || count <= 16 * kAhead || index - 4 * kAhead < 0 || index >= count) return;
    // At turn 100 of a list of 200 this requests the point of entry 68, the record of 76, the
    // table of 84 and the owner of 92. Entry 68 thus gets its record at turn 92, its table at 84
    // and its owner at 76, before its own turn comes.
    const auto end = [view](int at) { return view->GetDestination(at); };
    if (const char* point = reinterpret_cast<const char*>(end(index - 4 * kAhead))) {
        // The whole point is requested, not just its first line; a size of 150 bytes would take
        // three requests, at 0, 64 and 128.
        for (std::size_t line = 0; line < sizeof(KrzConnectionPoint); line += kLine) __builtin_prefetch(point + line);
    }
    if (const KrzConnectionPoint* next = end(index - 3 * kAhead)) __builtin_prefetch(next->GetOwner());
    if (const KrzConnectionPoint* next = end(index - 2 * kAhead)) {
        const KrzPropertyConnectionRecord* record = next->GetOwner();
        if (record && record->table) {
            // The head of the table holds its owner: its first 64 bytes span one line or two.
            __builtin_prefetch(record->table);
            __builtin_prefetch(reinterpret_cast<const char*>(record->table) + 63);
        }
    }
    // The owner object comes last because its address is in the table head requested eight turns
    // before. Unlink will notify that owner, so its block is needed too.
    if (const KrzConnectionPoint* next = end(index - kAhead)) {
        const KrzPropertyConnectionRecord* record = next->GetOwner();
        if (record && record->table && record->table->GetOwner()) __builtin_prefetch(record->table->GetOwner());
    }
}

// Sends every link through Unlink, so owners are asked about each one separately. A refused link
// stays, the walk goes on with the rest, and the result is false. Having no point at all counts as
// success, as there is nothing to remove.
bool DisconnectAll(const KrzProperty& property, const KrzObjectFilter* criteria, bool sources) noexcept
{
    // Checked before the point, so a null filter fails even on a property without connections
    // instead of being taken for "all".
    if (criteria && criteria->IsNull()) return false;
    KrzConnectionPoint* point = ExistingPoint(property.GetHandle());
    if (point == nullptr) return true;
    KrzConnectionPoint* view = criteria ? point->GetView(criteria->GetConnectionFilter()) : point;
    if (view == nullptr) return false;
    bool all = true;
    const int count = sources ? view->GetSourceCount() : view->GetDestinationCount();
    // Walks backwards so that removing entry i does not move the entries still to be visited.
    for (int i = count - 1; i >= 0; --i) {
        // Owners may change the lists while they are told; the walk re-reads the count.
        const int current = sources ? view->GetSourceCount() : view->GetDestinationCount();
        // If i would be 3 but the owners have cut the list to 2 entries, the walk goes on at 1; if
        // the list is now empty, i becomes -1 and the loop ends.
        if (i >= current) i = current - 1;
        if (i < 0) break;
        PrefetchEndsBefore(view, sources, i, current);
        const KrzProperty end(HandleOf(sources ? view->GetSource(i) : view->GetDestination(i)));
        // The source is always the first argument: in a source list the far end is the source, in
        // a destination list this property is. The view and index let Unlink take out exactly this
        // entry.
        const bool done = sources ? Unlink(end, property, KrzConnectNotification::CalledOnDestination, view, i)
                                  : Unlink(property, end, KrzConnectNotification::CalledOnSource, view, i);
        all = all && done;
    }
    return all;
}

} // namespace

// This property is the destination. False covers an end without an owner, a refusal by either
// owner and a failure to make the link.
bool KrzProperty::ConnectSourceProperty(const KrzProperty& source, std::uint32_t type) const noexcept
{
    return Link(source, *this, type, KrzConnectNotification::CalledOnDestination);
}

// The mirror case: the same Link, with this property as the source, so its owner is asked first.
bool KrzProperty::ConnectDestinationProperty(const KrzProperty& destination, std::uint32_t type) const noexcept
{
    return Link(*this, destination, type, KrzConnectNotification::CalledOnSource);
}

// An object is connected through its root property, which is what lets ObjectOf turn the end back
// into the object later.
bool KrzProperty::ConnectSourceObject(KrzObject* object, std::uint32_t type) const noexcept
{
    if (object == nullptr) return false;
    return ConnectSourceProperty(RootOf(object), type);
}

bool KrzProperty::ConnectDestinationObject(KrzObject* object, std::uint32_t type) const noexcept
{
    if (object == nullptr) return false;
    return ConnectDestinationProperty(RootOf(object), type);
}

// Removes one link, the first between the two ends. False when there is none or when an owner
// refuses.
bool KrzProperty::DisconnectSourceProperty(const KrzProperty& source) const noexcept
{
    return Unlink(source, *this, KrzConnectNotification::CalledOnDestination);
}

bool KrzProperty::DisconnectDestinationProperty(const KrzProperty& destination) const noexcept
{
    return Unlink(*this, destination, KrzConnectNotification::CalledOnSource);
}

// Reaches only links to the object's root property; links to its other properties stay.
bool KrzProperty::DisconnectSourceObject(KrzObject* object) const noexcept
{
    if (object == nullptr) return false;
    return DisconnectSourceProperty(RootOf(object));
}

bool KrzProperty::DisconnectDestinationObject(KrzObject* object) const noexcept
{
    if (object == nullptr) return false;
    return DisconnectDestinationProperty(RootOf(object));
}

// Walks the unfiltered lists, so ends that are plain properties and ends that are objects both go.
bool KrzProperty::DisconnectAllSources() const noexcept { return DisconnectAll(*this, nullptr, true); }
bool KrzProperty::DisconnectAllDestinations() const noexcept { return DisconnectAll(*this, nullptr, false); }

// Walks the filter's view instead of the full list, so ends that do not match are neither asked
// about nor removed.
bool KrzProperty::DisconnectAllSourcesMatching(const KrzObjectFilter& criteria) const noexcept
{
    return DisconnectAll(*this, &criteria, true);
}

bool KrzProperty::DisconnectAllDestinationsMatching(const KrzObjectFilter& criteria) const noexcept
{
    return DisconnectAll(*this, &criteria, false);
}

// If no base class is known the filter is null, and DisconnectAll then returns false without
// removing anything.
bool KrzProperty::DisconnectAllSourceObjects() const noexcept
{
    const KrzObjectFilter objects = ObjectBaseFilter();
    return DisconnectAll(*this, &objects, true);
}

bool KrzProperty::DisconnectAllDestinationObjects() const noexcept
{
    const KrzObjectFilter objects = ObjectBaseFilter();
    return DisconnectAll(*this, &objects, false);
}

// Both conditions must hold: the end passes the object base filter and the caller's own.
bool KrzProperty::DisconnectAllSourceObjectsMatching(const KrzObjectFilter& criteria) const noexcept
{
    const KrzObjectFilter objects = ObjectBaseFilter().And(criteria);
    return DisconnectAll(*this, &objects, true);
}

bool KrzProperty::DisconnectAllDestinationObjectsMatching(const KrzObjectFilter& criteria) const noexcept
{
    const KrzObjectFilter objects = ObjectBaseFilter().And(criteria);
    return DisconnectAll(*this, &objects, false);
}

// Asks the destination's point. When either side has no point there can be no link, and none is
// created to find out.
bool KrzProperty::IsConnectedSourceProperty(const KrzProperty& source) const noexcept
{
    KrzConnectionPoint* destinationPoint = ExistingPoint(GetHandle());
    KrzConnectionPoint* sourcePoint = ExistingPoint(source.GetHandle());
    return destinationPoint && sourcePoint && destinationPoint->IsConnectedSource(sourcePoint);
}

// Turns the question round, so both directions are answered by the same lookup.
bool KrzProperty::IsConnectedDestinationProperty(const KrzProperty& destination) const noexcept
{
    return destination.IsConnectedSourceProperty(*this);
}

// A null object is never connected; the test also spares the lookup of its root.
bool KrzProperty::IsConnectedSourceObject(KrzObject* object) const noexcept
{
    return object != nullptr && IsConnectedSourceProperty(RootOf(object));
}

bool KrzProperty::IsConnectedDestinationObject(KrzObject* object) const noexcept
{
    return object != nullptr && IsConnectedDestinationProperty(RootOf(object));
}

// Without criteria this counts the point's own list, whatever kind of end each link has.
int KrzProperty::GetSourceCount() const noexcept { return CountOf(*this, nullptr, true); }
int KrzProperty::GetSourceCount(const KrzObjectFilter& criteria) const noexcept { return CountOf(*this, &criteria, true); }
int KrzProperty::GetDestinationCount() const noexcept { return CountOf(*this, nullptr, false); }

int KrzProperty::GetDestinationCount(const KrzObjectFilter& criteria) const noexcept
{
    return CountOf(*this, &criteria, false);
}

KrzProperty KrzProperty::GetSource(int index) const noexcept { return HandleOf(EndOf(*this, nullptr, true, index)); }

// The index counts within the filter's view, so the same number may name a different end than in
// the overload without criteria. Pair it with the count taken for the same criteria.
KrzProperty KrzProperty::GetSource(const KrzObjectFilter& criteria, int index) const noexcept
{
    return HandleOf(EndOf(*this, &criteria, true, index));
}

KrzProperty KrzProperty::GetDestination(int index) const noexcept
{
    return HandleOf(EndOf(*this, nullptr, false, index));
}

KrzProperty KrzProperty::GetDestination(const KrzObjectFilter& criteria, int index) const noexcept
{
    return HandleOf(EndOf(*this, &criteria, false, index));
}

// startIndex also counts within the view. The empty property is returned when nothing matches, the
// name is null or there is no view.
KrzProperty KrzProperty::FindSource(const KrzObjectFilter& criteria, const char* name, int startIndex) const noexcept
{
    return HandleOf(FindEnd(*this, &criteria, true, name, startIndex));
}

KrzProperty KrzProperty::FindDestination(const KrzObjectFilter& criteria, const char* name,
                                         int startIndex) const noexcept
{
    return HandleOf(FindEnd(*this, &criteria, false, name, startIndex));
}

// Goes through the filtered overload, so this count and GetSourceProperty use the same view and
// the same indices.
int KrzProperty::GetSourcePropertyCount() const noexcept { return GetSourceCount(KrzObjectFilter::IsProperty()); }

int KrzProperty::GetDestinationPropertyCount() const noexcept
{
    return GetDestinationCount(KrzObjectFilter::IsProperty());
}

KrzProperty KrzProperty::GetSourceProperty(int index) const noexcept
{
    return GetSource(KrzObjectFilter::IsProperty(), index);
}

KrzProperty KrzProperty::GetDestinationProperty(int index) const noexcept
{
    return GetDestination(KrzObjectFilter::IsProperty(), index);
}

KrzProperty KrzProperty::FindSourceProperty(const char* name, int startIndex) const noexcept
{
    return FindSource(KrzObjectFilter::IsProperty(), name, startIndex);
}

KrzProperty KrzProperty::FindDestinationProperty(const char* name, int startIndex) const noexcept
{
    return FindDestination(KrzObjectFilter::IsProperty(), name, startIndex);
}

// Here the filter comes from the detail function as a KrzConnectionFilter, which selects the
// second ViewOf; a null filter gives 0.
int KrzProperty::GetSourceObjectCountAny() const noexcept
{
    return CountIn(ViewOf(*this, detail::KrzObjectBaseFilter()), true);
}

int KrzProperty::GetSourceObjectCount(const KrzObjectFilter& criteria) const noexcept
{
    return CountIn(ViewOf(*this, detail::KrzObjectsMatchingFilter(criteria)), true);
}

// Uses the same filter as GetSourceObjectCountAny, so indices from 0 up to that count fit. Null
// also comes back for an end that is not a root property.
KrzObject* KrzProperty::GetSourceObjectAt(int index) const noexcept
{
    return ObjectOf(EndIn(ViewOf(*this, detail::KrzObjectBaseFilter()), true, index));
}

KrzObject* KrzProperty::GetSourceObject(const KrzObjectFilter& criteria, int index) const noexcept
{
    return ObjectOf(EndIn(ViewOf(*this, detail::KrzObjectsMatchingFilter(criteria)), true, index));
}

// Finds the end by the name of its root property, then turns it into the object. The filter is a
// local that has to live until FindEnd returns, since only its address is passed.
KrzObject* KrzProperty::FindSourceObject(const char* name, int startIndex) const noexcept
{
    const KrzObjectFilter objects = ObjectBaseFilter();
    return ObjectOf(FindEnd(*this, &objects, true, name, startIndex));
}

KrzObject* KrzProperty::FindSourceObject(const KrzObjectFilter& criteria, const char* name,
                                         int startIndex) const noexcept
{
    const KrzObjectFilter objects = ObjectBaseFilter().And(criteria);
    return ObjectOf(FindEnd(*this, &objects, true, name, startIndex));
}

// The destination side mirrors the source functions above; only the `sources` flag differs.
int KrzProperty::GetDestinationObjectCountAny() const noexcept
{
    return CountIn(ViewOf(*this, detail::KrzObjectBaseFilter()), false);
}

int KrzProperty::GetDestinationObjectCount(const KrzObjectFilter& criteria) const noexcept
{
    return CountIn(ViewOf(*this, detail::KrzObjectsMatchingFilter(criteria)), false);
}

KrzObject* KrzProperty::GetDestinationObjectAt(int index) const noexcept
{
    return ObjectOf(EndIn(ViewOf(*this, detail::KrzObjectBaseFilter()), false, index));
}

// Takes its view from the same detail function as GetDestinationObjectCount, so count and index
// belong together when the criteria are the same.
KrzObject* KrzProperty::GetDestinationObject(const KrzObjectFilter& criteria, int index) const noexcept
{
    return ObjectOf(EndIn(ViewOf(*this, detail::KrzObjectsMatchingFilter(criteria)), false, index));
}

KrzObject* KrzProperty::FindDestinationObject(const char* name, int startIndex) const noexcept
{
    const KrzObjectFilter objects = ObjectBaseFilter();
    return ObjectOf(FindEnd(*this, &objects, false, name, startIndex));
}

// The name is compared only for ends that pass both filters, and startIndex skips entries of that
// combined view.
KrzObject* KrzProperty::FindDestinationObject(const KrzObjectFilter& criteria, const char* name,
                                              int startIndex) const noexcept
{
    const KrzObjectFilter objects = ObjectBaseFilter().And(criteria);
    return ObjectOf(FindEnd(*this, &objects, false, name, startIndex));
}

int detail::KrzSourceObjectCountOfClass(const KrzProperty& property, const KrzClassInfo& classInfo) noexcept
{
    return CountIn(ViewOf(property, detail::KrzObjectsOfClassFilter(classInfo)), true);
}

// Goes through ObjectAt, so a caller that reads the indices in rising order benefits from the
// read-ahead on lists of more than 64 entries.
KrzObject* detail::KrzSourceObjectOfClass(const KrzProperty& property, const KrzClassInfo& classInfo,
                                          int index) noexcept
{
    return ObjectAt(ViewOf(property, detail::KrzObjectsOfClassFilter(classInfo)), true, index);
}

// Without a point the result is false and both outputs keep their old values, so test the result
// before using them.
bool detail::KrzSourceListVersion(const KrzProperty& property, std::uint64_t& generation, std::uint64_t& changes) noexcept
{
    const KrzConnectionPoint* point = ExistingPoint(property.GetHandle());
    return point != nullptr && point->GetSourceListVersion(generation, changes);
}

// Acts only on an existing point and makes none. Later filtered queries ask the point for their
// view again.
void KrzProperty::ClearConnectCache() const noexcept
{
    if (KrzConnectionPoint* point = ExistingPoint(GetHandle())) point->DestroyViews();
}

// Unlike the queries, this makes the record and point if needed, even though no link exists yet.
// The validity test comes first because OwnPoint itself checks only the table and the id.
bool KrzProperty::ReserveConnections(int sources, int destinations) const noexcept
{
    if (!IsValid()) return false;
    KrzConnectionPoint* point = OwnPoint(GetHandle());
    return point != nullptr && point->ReserveLinks(sources, destinations);
}

// ---- Raw-handle forms ----

bool KrzPropertyRef::ConnectSource(const KrzPropertyRef& source, std::uint32_t type) const noexcept
{
    // Wraps both handles in properties so that raw callers go through the same owner protocol and
    // can be refused just the same.
    return KrzProperty(*this).ConnectSourceProperty(KrzProperty(source), type);
}

bool KrzPropertyRef::DisconnectSource(const KrzPropertyRef& source) const noexcept
{
    return KrzProperty(*this).DisconnectSourceProperty(KrzProperty(source));
}

int KrzPropertyRef::GetSourceCount() const noexcept { return KrzProperty(*this).GetSourceCount(); }

KrzPropertyRef KrzPropertyRef::GetSource(int index) const noexcept
{
    // An index without an end comes back as the empty handle.
    return KrzProperty(*this).GetSource(index).GetHandle();
}

bool KrzPropertyRef::ConnectDestination(const KrzPropertyRef& destination, std::uint32_t type) const noexcept
{
    return KrzProperty(*this).ConnectDestinationProperty(KrzProperty(destination), type);
}

bool KrzPropertyRef::DisconnectDestination(const KrzPropertyRef& destination) const noexcept
{
    return KrzProperty(*this).DisconnectDestinationProperty(KrzProperty(destination));
}

int KrzPropertyRef::GetDestinationCount() const noexcept { return KrzProperty(*this).GetDestinationCount(); }

KrzPropertyRef KrzPropertyRef::GetDestination(int index) const noexcept
{
    return KrzProperty(*this).GetDestination(index).GetHandle();
}

// This and ResetConnectionCaches do the same thing.
void KrzPropertyRef::DropConnectionCaches() const noexcept { KrzProperty(*this).ClearConnectCache(); }

void KrzPropertyRef::ResetConnectionCaches() const noexcept { KrzProperty(*this).ClearConnectCache(); }

} // namespace krzsdk
