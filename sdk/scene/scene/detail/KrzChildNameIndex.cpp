/*
 * Two open-addressing hash tables answer which child of a node comes first under a given name: one
 * holds a record per child, found by address, the other a group per name, found by name hash.
 * Children of one name form a doubly linked list through their records, sorted by a rising order
 * number, and the group holds its two ends. Build and Append go through AddRecord to Join, while
 * Remove goes through Leave to EraseRecord. The links are node pointers looked up again at each
 * step, because records change slots when a table grows or loses an entry. Names are read live
 * from the children, so a rename must be bracketed by Unname and Rename.
 */
#include "scene/scene/detail/KrzChildNameIndex.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzKeyedHash.h"
#include "foundation/detail/KrzOpenAddressing.h"
#include "foundation/detail/KrzPointerSet.h"
#include "objects/detail/KrzRenameWatch.h"
#include "scene/scene/KrzNode.h"

#include <cstring>
#include <new>

namespace krzsdk::detail {

namespace {

const char* NameOf(const KrzNode* node) noexcept
{
    const char* name = node->GetName();
    return name ? name : "";
}

std::uint32_t HashName(const char* name) noexcept
{
    const std::uint64_t hash = KrzKeyedHash(name, std::strlen(name));
    // Folds the upper half into the lower, since the tables keep 32 bits and pick slots from the
    // lowest ones.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// At most three quarters full.
bool Crowded(std::uint32_t count, std::uint32_t capacity) noexcept
{
    // With 32 slots, 24 entries pass (96 against 96) and 25 are crowded (100 against 96). Capacity
    // 0 is crowded for any entry, which makes the first insertion allocate. The free quarter also
    // guarantees that each probe loop meets an empty slot and ends. The products are 64-bit so
    // that they cannot overflow.
    return std::uint64_t(count) * 4 > std::uint64_t(capacity) * 3;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tables

void KrzChildNameIndex::Clear() noexcept
{
    KrzFreeIfSet(mRecords);
    KrzFreeIfSet(mGroups);
    mRecords = nullptr;
    mGroups = nullptr;
    mRecordCapacity = mRecordCount = 0;
    mGroupCapacity = mGroupCount = 0;
    mNextOrder = 0;
}

namespace {

// A capacity that holds `count` entries and at least doubles the present one; 0 when none does.
std::uint32_t GrownCapacity(std::uint32_t present, std::uint32_t count) noexcept
{
    // Starting from nothing, 100 entries go through 32, 64 and 128 (400 against 384, still
    // crowded) to 256. Doubling from 32 keeps capacities powers of two, which the slot masks rely
    // on.
    std::uint32_t capacity = present ? present * 2 : 32;
    while (Crowded(count, capacity)) {
        if (capacity > 0x20000000u) return 0;
        capacity *= 2;
    }
    return capacity;
}

std::uint32_t RecordHome(const KrzChildNameIndex::Record& r) noexcept { return KrzHashAddress(r.child); }
bool RecordUsed(const KrzChildNameIndex::Record& r) noexcept { return r.child != nullptr; }
std::uint32_t GroupHome(const KrzChildNameIndex::Group& g) noexcept { return g.nameHash; }
bool GroupUsed(const KrzChildNameIndex::Group& g) noexcept { return g.first != nullptr; }

} // namespace

bool KrzChildNameIndex::GrowRecords(std::uint32_t count) noexcept
{
    const std::uint32_t capacity = GrownCapacity(mRecordCapacity, count);
    // The old table is released only once the new one is filled, so a failed growth leaves the
    // index intact. A successful one makes earlier Record pointers stale.
    Record* slots = capacity ? KrzRehashSlots(mRecords, mRecordCapacity, capacity, RecordHome, RecordUsed) : nullptr;
    if (!slots) return false;
    KrzFreeIfSet(mRecords);
    mRecords = slots;
    mRecordCapacity = capacity;
    return true;
}

bool KrzChildNameIndex::GrowGroups(std::uint32_t count) noexcept
{
    const std::uint32_t capacity = GrownCapacity(mGroupCapacity, count);
    Group* slots = capacity ? KrzRehashSlots(mGroups, mGroupCapacity, capacity, GroupHome, GroupUsed) : nullptr;
    if (!slots) return false;
    KrzFreeIfSet(mGroups);
    mGroups = slots;
    mGroupCapacity = capacity;
    return true;
}

KrzChildNameIndex::Record* KrzChildNameIndex::FindRecord(const KrzNode* child) const noexcept
{
    if (!mRecordCapacity || !child) return nullptr;
    const std::uint32_t mask = mRecordCapacity - 1;
    for (std::uint32_t i = KrzHashAddress(child) & mask; mRecords[i].child; i = (i + 1) & mask) {
        if (mRecords[i].child == child) return &mRecords[i];
    }
    return nullptr;
}

KrzChildNameIndex::Group* KrzChildNameIndex::FindGroup(const char* name, std::uint32_t hash) const noexcept
{
    if (!mGroupCapacity) return nullptr;
    const std::uint32_t mask = mGroupCapacity - 1;
    for (std::uint32_t i = hash & mask; mGroups[i].first; i = (i + 1) & mask) {
        // The stored hash is compared first to spare most string comparisons. The group's name is
        // whatever its first child is called now, so a child renamed without Unname would make its
        // group unfindable.
        if (mGroups[i].nameHash == hash && std::strcmp(NameOf(mGroups[i].first), name) == 0) return &mGroups[i];
    }
    return nullptr;
}

bool KrzChildNameIndex::AddRecord(KrzNode* child, std::uint64_t order) noexcept
{
    if (Crowded(mRecordCount + 1, mRecordCapacity) && !GrowRecords(mRecordCount + 1)) return false;
    const std::uint32_t mask = mRecordCapacity - 1;
    std::uint32_t i = KrzHashAddress(child) & mask;
    while (mRecords[i].child) i = (i + 1) & mask;
    mRecords[i] = Record{child, order, nullptr, nullptr, 0, false};
    ++mRecordCount;
    if (Join(&mRecords[i])) return true;
    // Join fails only when the group table cannot grow, and it never moves records, so the slot is
    // still the right one to take back.
    EraseRecord(&mRecords[i]);
    return false;
}

void KrzChildNameIndex::EraseRecord(Record* record) noexcept
{
    // Later entries of the same probe run may have to move into the gap, hence the home function.
    // Record pointers held across this call can be stale.
    KrzEraseSlot(mRecords, mRecordCapacity, static_cast<std::uint32_t>(record - mRecords), RecordHome, RecordUsed);
    --mRecordCount;
}

void KrzChildNameIndex::EraseGroup(Group* group) noexcept
{
    KrzEraseSlot(mGroups, mGroupCapacity, static_cast<std::uint32_t>(group - mGroups), GroupHome, GroupUsed);
    --mGroupCount;
}

// ---------------------------------------------------------------------------------------------
// Name groups

bool KrzChildNameIndex::Join(Record* record) noexcept
{
    const char* name = NameOf(record->child);
    const std::uint32_t hash = HashName(name);
    Group* group = FindGroup(name, hash);
    if (!group) {
        if (Crowded(mGroupCount + 1, mGroupCapacity) && !GrowGroups(mGroupCount + 1)) return false;
        const std::uint32_t mask = mGroupCapacity - 1;
        std::uint32_t i = hash & mask;
        while (mGroups[i].first) i = (i + 1) & mask;
        mGroups[i] = Group{record->child, record->child, hash};
        ++mGroupCount;
        record->previous = record->next = nullptr;
    } else {
        // Most children join at the end; a renamed one walks back to its place.
        KrzNode* before = group->last;
        while (before && FindRecord(before)->order > record->order) before = FindRecord(before)->previous;
        // The walk stopped at the nearest member with a smaller order, or at null when there is
        // none. In a group with orders 4 and 7, a child of order 5 lands between them, and one of
        // order 2 becomes the new first.
        KrzNode* after = before ? FindRecord(before)->next : group->first;
        record->previous = before;
        record->next = after;
        if (before) FindRecord(before)->next = record->child;
        else group->first = record->child;
        if (after) FindRecord(after)->previous = record->child;
        else group->last = record->child;
    }
    record->nameHash = hash;
    record->named = true;
    return true;
}

void KrzChildNameIndex::Leave(Record* record) noexcept
{
    // A child between Unname and Rename is already unlinked, so removing it at that point skips
    // straight to erasing its record.
    if (!record->named) return;
    // The group is found by the name its first child still carries (the leaving child's name
    // has not changed yet).
    Group* group = FindGroup(NameOf(record->child), record->nameHash);
    record->named = false;
    if (!group) return;
    if (record->previous) FindRecord(record->previous)->next = record->next;
    else group->first = record->next;
    if (record->next) FindRecord(record->next)->previous = record->previous;
    else group->last = record->previous;
    record->previous = record->next = nullptr;
    // An emptied group must go at once: a null first child reads as a free slot and would cut
    // short the probe runs passing through it.
    if (!group->first) EraseGroup(group);
}

// ---------------------------------------------------------------------------------------------
// The index's operations

bool KrzChildNameIndex::Build(const KrzNode* parent) noexcept
{
    Clear();
    // No parent counts as success with an empty index.
    if (!parent) return true;
    // The children are read through the child view, which fetches the ends ahead of the walk; the
    // names, each in a block of its own, are requested a few children ahead of their hashing.
    // A view that cannot be built answers no children: the plain source list then decides.
    const int count = parent->GetChildCount();
    if (count == 0) return BuildFromSources(parent);
    KrzArray<KrzNode*> children;
    if (!children.Reserve(count)) return BuildFromSources(parent);
    // Sized once for every child (a group each at most), so that filling rehashes nothing.
    if (!GrowRecords(static_cast<std::uint32_t>(count)) || !GrowGroups(static_cast<std::uint32_t>(count))) {
        Clear();
        return false;
    }
    for (int i = 0; i < count; ++i) children.Add(parent->GetChild(i));
    constexpr int kAhead = 8;
    for (int i = 0; i < count; ++i) {
        // With 20 children, the last request is made at i = 11, for child 19.
        if (i + kAhead < count && children[i + kAhead]) __builtin_prefetch(children[i + kAhead]->GetName());
        KrzNode* child = children[i];
        // Orders start at 1 after Clear and follow the child list. A null or repeated child
        // abandons the whole index, as a partial one would give wrong answers.
        if (!child || FindRecord(child) || !AddRecord(child, ++mNextOrder)) {
            children.Free();
            Clear();
            return false;
        }
    }
    children.Free();
    return true;
}

// From the plain source list, which needs no filtered view: the children are the roots of nodes
// among the sources.
bool KrzChildNameIndex::BuildFromSources(const KrzNode* parent) noexcept
{
    const KrzProperty root = parent->GetRootProperty();
    for (int i = 0, count = root.GetSourceCount(); i < count; ++i) {
        const KrzPropertyRef end = root.GetSource(i).GetHandle();
        // Only a connection from an object's root property (id 0) makes a child; sources that are
        // other properties are passed over.
        KrzObject* owner = end.GetTable() && end.GetId() == 0 ? end.GetOwner() : nullptr;
        if (!owner || !owner->IsA(KrzNode::ClassId)) continue;
        auto* child = static_cast<KrzNode*>(owner);
        if (FindRecord(child) || !AddRecord(child, ++mNextOrder)) {
            Clear();
            return false;
        }
    }
    return true;
}

bool KrzChildNameIndex::Contains(const KrzNode* child) const noexcept
{
    return FindRecord(child) != nullptr;
}

KrzNode* KrzChildNameIndex::Find(const char* name) const noexcept
{
    if (!name) name = "";
    const Group* group = FindGroup(name, HashName(name));
    return group ? group->first : nullptr;
}

bool KrzChildNameIndex::Append(KrzNode* child) noexcept
{
    if (!child || FindRecord(child)) return false;
    // The new order exceeds all earlier ones, so Join places the child last without walking back.
    return AddRecord(child, ++mNextOrder);
}

bool KrzChildNameIndex::Remove(KrzNode* child) noexcept
{
    Record* record = FindRecord(child);
    if (!record) return false;
    // Leave comes first, because it needs the record and its links, and erasing may shift other
    // records. The gap left in the order numbers is harmless, since only their comparison counts.
    Leave(record);
    EraseRecord(record);
    return true;
}

void KrzChildNameIndex::Unname(KrzNode* child) noexcept
{
    if (Record* record = FindRecord(child)) Leave(record);
}

bool KrzChildNameIndex::Rename(KrzNode* child) noexcept
{
    Record* record = FindRecord(child);
    // The record kept its order while unnamed, so the child returns to its place in child order
    // under the new name. Nodes that are no child, or are still named, answer true unchanged.
    return !record || record->named || Join(record);
}

// ---------------------------------------------------------------------------------------------
// Holder

KrzChildNameIndex* KrzChildNameIndexHolder::Make(RenameHook hook) noexcept
{
    // An existing index is returned as it is, and the hook passed in is then not registered again.
    // Each index thus accounts for one watch, matched by the one unwatch in Reset.
    if (mIndex) return mIndex;
    void* memory = KrzMalloc(sizeof(KrzChildNameIndex));
    if (!memory) return nullptr;
    mIndex = ::new (memory) KrzChildNameIndex();
    KrzWatchRenames(hook);
    return mIndex;
}

void KrzChildNameIndexHolder::Reset() noexcept
{
    if (!mIndex) return;
    // The index was built by placement new in hook-allocated memory, so it is destroyed by hand,
    // which frees its tables, before its own block is released.
    mIndex->~KrzChildNameIndex();
    KrzFree(mIndex);
    mIndex = nullptr;
    KrzUnwatchRenames();
}

} // namespace krzsdk::detail
