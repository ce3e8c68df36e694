// The evaluation state: numbered records with tag indexes, free lists for the records a node or a
// property's cache gives back.
#include "scene/animation/evaluation/KrzAnimEvalState.h"

#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzPropertyValue.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"

#include <new>

namespace krzsdk {

namespace {

// Keeps evaluated node transforms and property values for one current time, in numbered records
// found by a hashed tag and then by comparing the real identity. A lookup stamps the record with
// the time count and lists it; the next SetTime clears the valid flags of the listed records, or
// of all when a list could not grow. Property records stay until everything is cleared and are
// restarted in place when their table's serial differs. Node and cache records go back to free
// lists linked through the records themselves. Cached curve nodes hang in a chain from their
// property record.
constexpr std::uint32_t kNone = detail::KrzTagIndex::kNone;
constexpr std::size_t kInlineValueBytes = 4 * sizeof(double);

// Multiplying carries low bits upward and the shifts bring high bits back down, so keys that
// differ in few bits, such as nearby addresses, get unlike tags. Two keys may still share a tag,
// which is why each Find also compares the record itself.
std::uint32_t Mix(std::uint64_t key) noexcept
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ull;
    key ^= key >> 33;
    return static_cast<std::uint32_t>(key >> 32);
}

std::uint32_t PropertyTag(const KrzPropertyRef& property) noexcept
{
    return Mix(reinterpret_cast<std::uintptr_t>(property.GetTable()) +
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(property.GetId())) * 0x9e3779b97f4a7c15ull);
}

std::uint32_t PointerTag(const void* pointer) noexcept
{
    return Mix(reinterpret_cast<std::uintptr_t>(pointer));
}

// Keyed by the property record's number, not its handle. DropCache can therefore rebuild the tag
// from the cache entry alone.
std::uint32_t CacheTag(std::uint32_t property, const void* layer) noexcept
{
    return Mix(reinterpret_cast<std::uintptr_t>(layer) ^ (static_cast<std::uint64_t>(property) * 0x9e3779b97f4a7c15ull));
}

// The table's serial: a record made for a destroyed object's table never answers for a new table
// at the same address.
std::uint64_t OwnerId(const KrzPropertyRef& handle) noexcept
{
    return handle.GetTable() ? handle.GetTable()->GetSerial() : 0;
}

} // namespace

KrzAnimEvalState::~KrzAnimEvalState()
{
    ClearAll();
}

// Does not compare times: setting the same time again also puts the records out of date. Advancing
// the count makes each stamp old, so the first lookup afterwards lists the record anew. If records
// 3 and 8 were looked up since the last call, only those two flags are cleared; the others were
// cleared by an earlier call.
void KrzAnimEvalState::SetTime(const KrzTimeValue& time) noexcept
{
    mTime = time;
    ++mTimeCount;
    if (mMarkAll) {
        for (std::uint32_t i = 0; i < mPropertyRecords.Count(); ++i) PropertyAt(i)->state.mValid = false;
        for (std::uint32_t i = 0; i < mNodeRecords.Count(); ++i) NodeAt(i)->state.mValid = false;
    } else {
        // A listed node may have been forgotten since, or its number reused and listed twice.
        // Clearing the flag of a free record, or clearing it twice, changes nothing.
        for (const std::uint32_t number : mTouchedProperties) PropertyAt(number)->state.mValid = false;
        for (const std::uint32_t number : mTouchedNodes) NodeAt(number)->state.mValid = false;
    }
    mMarkAll = false;
    mTouchedProperties.RemoveRange(0, mTouchedProperties.GetCount());
    mTouchedNodes.RemoveRange(0, mTouchedNodes.GetCount());
}

void KrzAnimEvalState::ClearAll() noexcept
{
    // Must come before the records are cleared, because a count above zero is what tells that this
    // state was counted as a holder.
    if (mPropertyRecords.Count() != 0) ReleaseHolderCount();
    for (std::uint32_t i = 0; i < mPropertyRecords.Count(); ++i) {
        PropertyRecord* record = PropertyAt(i);
        if (KrzPropertyValue* value = record->state.mValue) {
            // The holder was built inside the record's own bytes, so it is ended by an explicit
            // destructor call and not by delete.
            value->DestroyValue();
            value->~KrzPropertyValue();
        }
        record->~PropertyRecord();
    }
    mPropertyRecords.Clear();
    mPropertyIndex.Clear();
    for (std::uint32_t i = 0; i < mNodeRecords.Count(); ++i) {
        NodeRecord* record = NodeAt(i);
        // A null node marks a record that ForgetNode has already destroyed; destroying it again
        // here would end its members twice.
        if (record->node) record->~NodeRecord();
    }
    mNodeRecords.Clear();
    mNodeIndex.Clear();
    // The free list holds record numbers, which mean nothing once the records are cleared. A head
    // left over would hand out a record that no longer exists.
    mFreeNodeRecord = kNone;
    mCacheRecords.Clear();
    mCacheIndex.Clear();
    mFreeCacheRecord = kNone;
    mTouchedNodes.Free();
    mTouchedProperties.Free();
    mMarkAll = false;
}

void KrzAnimEvalState::Reset() noexcept
{
    ClearAll();
    mTime = KrzTimeValue(KrzTimeValue::InfiniteTicks);
}

// ---------------------------------------------------------------------------------------------
// Nodes

KrzAnimEvalNodeState* KrzAnimEvalState::FindNodeState(const KrzNode* node) const noexcept
{
    if (!node) return nullptr;
    const std::uint32_t found =
        mNodeIndex.Find(PointerTag(node), [&](std::uint32_t number) { return NodeAt(number)->node == node; });
    return found == kNone ? nullptr : Current(NodeAt(found), found);
}

KrzAnimEvalNodeState* KrzAnimEvalState::GetNodeState(KrzNode* node) noexcept
{
    if (!node) return nullptr;
    const std::uint32_t tag = PointerTag(node);
    const std::uint32_t found =
        mNodeIndex.Find(tag, [&](std::uint32_t number) { return NodeAt(number)->node == node; });
    if (found != kNone) return Current(NodeAt(found), found);
    // Room in the index is reserved before a record is taken, so a shortage of memory leaves
    // neither a record without an index entry nor a free record lost from its list.
    if (!mNodeIndex.Reserve(mNodeIndex.Count() + 1)) return nullptr;
    std::uint32_t number = mFreeNodeRecord;
    NodeRecord* record;
    if (number != kNone) {
        record = NodeAt(number);
        // The link has to be read before the record is built anew below, which overwrites it.
        mFreeNodeRecord = record->nextFree;
    } else {
        number = mNodeRecords.Count();
        void* memory = mNodeRecords.Next();
        if (!memory) return nullptr;
        record = static_cast<NodeRecord*>(memory);
        mNodeRecords.Add();
    }
    // The time stamp 0 differs from every time count, which starts at 1, so Current lists the new
    // record at once.
    new (record) NodeRecord{KrzAnimEvalNodeState(), node, kNone, 0};
    record->state.mTransformData = &node->GetTransformData();
    mNodeIndex.Insert(tag, number);
    return Current(record, number);
}

void KrzAnimEvalState::ForgetNode(const KrzNode* node) noexcept
{
    if (!node) return;
    const std::uint32_t tag = PointerTag(node);
    const std::uint32_t found =
        mNodeIndex.Find(tag, [&](std::uint32_t number) { return NodeAt(number)->node == node; });
    if (found == kNone) return;
    // Stamps taken from the earlier generation no longer match, so records checked against their
    // ancestors before this node went away are checked again.
    ++mNodeGeneration;
    mNodeIndex.Remove(tag, found);
    NodeRecord* record = NodeAt(found);
    record->~NodeRecord();
    // Marks the record as free for ClearAll. The number goes to the head of the free list and is
    // the first to be reused.
    record->node = nullptr;
    record->state.mValid = false;
    record->nextFree = mFreeNodeRecord;
    mFreeNodeRecord = found;
}

// ---------------------------------------------------------------------------------------------
// Properties

std::uint32_t KrzAnimEvalState::FindProperty(const KrzPropertyRef& handle) const noexcept
{
    const std::uint32_t found = mPropertyIndex.Find(
        PropertyTag(handle), [&](std::uint32_t number) { return PropertyAt(number)->property == handle; });
    // Even a plain lookup lists the record, since the caller may then make it valid and the next
    // SetTime must find it.
    if (found != kNone) Touch(PropertyAt(found), found);
    return found;
}

// Returns a record that belongs to the handle's present table, restarting an older one under the
// same number. A new record has no holder yet: a curve node lookup needs only the record, and
// GetPropertyState makes the holder later.
std::uint32_t KrzAnimEvalState::FindOrAddProperty(const KrzPropertyRef& handle) noexcept
{
    const std::uint64_t ownerId = OwnerId(handle);
    const std::uint32_t found = FindProperty(handle);
    if (found != kNone) {
        PropertyRecord* record = PropertyAt(found);
        if (record->ownerId != ownerId) RestartProperty(*record, ownerId);
        return found;
    }
    if (!mPropertyIndex.Reserve(mPropertyIndex.Count() + 1)) return kNone;
    void* memory = mPropertyRecords.Next();
    if (!memory) return kNone;
    new (memory) PropertyRecord{KrzAnimEvalPropertyState(), handle, ownerId, kNone, 0, false, {}};
    const std::uint32_t number = mPropertyRecords.Count();
    mPropertyRecords.Add();
    // A state counts once however many property records it has: the first one adds the count and
    // ClearAll takes it back.
    if (number == 0) detail::gPropertyRecordHolders.fetch_add(1, std::memory_order_relaxed);
    Touch(PropertyAt(number), number);
    mPropertyIndex.Insert(PropertyTag(handle), number);
    return number;
}

void KrzAnimEvalState::RestartProperty(PropertyRecord& record, std::uint64_t ownerId) noexcept
{
    // The table of a destroyed object was given to a new one: nothing of the old record holds.
    DropCache(record);
    if (KrzPropertyValue* value = record.state.mValue) {
        value->DestroyValue();
        value->~KrzPropertyValue();
    }
    // The time stamp stays as it is, because the lookup that led here has already listed the
    // record for the next SetTime.
    record.state = KrzAnimEvalPropertyState();
    record.holderMade = false;
    record.ownerId = ownerId;
}

KrzAnimEvalPropertyState* KrzAnimEvalState::FindPropertyState(const KrzProperty& property) const noexcept
{
    const KrzPropertyRef& handle = property.GetHandle();
    const std::uint32_t found = FindProperty(handle);
    if (found == kNone) return nullptr;
    PropertyRecord* record = PropertyAt(found);
    // A record made only to carry cached curve nodes has no holder and counts as not found. One
    // from an earlier table is refused too, but left for a non-const call to restart.
    if (!record->holderMade || record->ownerId != OwnerId(handle)) return nullptr;
    return &record->state;
}

KrzAnimEvalPropertyState* KrzAnimEvalState::GetPropertyState(const KrzProperty& property) noexcept
{
    static_assert(sizeof(PropertyRecord::holder) >= KrzPropertyValue::InlineBytes(kInlineValueBytes),
                  "a record keeps values of up to four numbers inline");
    const KrzPropertyRef& handle = property.GetHandle();
    const std::uint32_t number = FindOrAddProperty(handle);
    if (number == kNone) return nullptr;
    PropertyRecord* record = PropertyAt(number);
    if (!record->holderMade) {
        // An invalid handle has no type to build a holder from, yet the record is marked as made,
        // so its state is returned without a value.
        if (handle.IsValid()) {
            record->state.mValue = KrzPropertyValue::CreateIn(record->holder, sizeof record->holder, nullptr,
                                                              handle.GetType());
            // A record kept without its holder would answer "no value" until the next reset.
            if (!record->state.mValue) return nullptr;
        }
        record->holderMade = true;
        record->state.mValid = false;
    }
    return &record->state;
}

void KrzAnimEvalState::InvalidatePropertyValue(const KrzProperty& property) noexcept
{
    const std::uint32_t found = FindProperty(property.GetHandle());
    if (found != kNone) PropertyAt(found)->state.mValid = false;
}

void KrzAnimEvalState::InvalidateProperty(const KrzProperty& property) noexcept
{
    const std::uint32_t found = FindProperty(property.GetHandle());
    if (found == kNone) return;
    PropertyRecord* record = PropertyAt(found);
    record->state.mValid = false;
    DropCache(*record);
}

// Moves the property's whole chain to the free list. With chain 5, 2 and free head 7, entry 5 is
// linked to 7 and entry 2 to 5, so the free list becomes 2, 5, 7.
void KrzAnimEvalState::DropCache(PropertyRecord& record) noexcept
{
    std::uint32_t number = record.firstCache;
    while (number != kNone) {
        CacheRecord* entry = CacheAt(number);
        const std::uint32_t next = entry->next;
        // The tag is computed from the layer, so the entry must leave the index before its layer
        // is set to null.
        mCacheIndex.Remove(CacheTag(entry->property, entry->layer), number);
        entry->layer = nullptr;
        entry->curveNode = nullptr;
        entry->next = mFreeCacheRecord;
        mFreeCacheRecord = number;
        number = next;
    }
    record.firstCache = kNone;
}

KrzAnimCurveNode* KrzAnimEvalState::FindCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept
{
    const KrzPropertyRef& handle = property.GetHandle();
    if (!layer || !handle.IsValid()) return nullptr;
    std::uint32_t propertyNumber = FindProperty(handle);
    if (propertyNumber != kNone) {
        PropertyRecord* record = PropertyAt(propertyNumber);
        if (record->ownerId != OwnerId(handle)) {
            RestartProperty(*record, OwnerId(handle));
        } else if (record->firstCache != kNone) {
            const std::uint32_t hit =
                mCacheIndex.Find(CacheTag(propertyNumber, layer), [&](std::uint32_t number) {
                    const CacheRecord* entry = CacheAt(number);
                    return entry->property == propertyNumber && entry->layer == layer;
                });
            // A hit is returned without asking the property's sources again, so changed
            // connections show only after InvalidateProperty, a restart or a reset has dropped the
            // entry.
            if (hit != kNone) return CacheAt(hit)->curveNode;
        }
    }
    // A miss is not remembered: a property without a curve node in the layer is searched again at
    // each question.
    KrzAnimCurveNode* curveNode = KrzFindCurveNodeInLayer(property, layer);
    if (!curveNode) return nullptr;
    // Caching is a saving only: when memory is short the answer is still given.
    if (propertyNumber == kNone) propertyNumber = FindOrAddProperty(handle);
    if (propertyNumber == kNone || !mCacheIndex.Reserve(mCacheIndex.Count() + 1)) return curveNode;
    std::uint32_t number = mFreeCacheRecord;
    CacheRecord* entry;
    if (number != kNone) {
        entry = CacheAt(number);
        mFreeCacheRecord = entry->next;
    } else {
        number = mCacheRecords.Count();
        void* memory = mCacheRecords.Next();
        if (!memory) return curveNode;
        entry = static_cast<CacheRecord*>(memory);
        mCacheRecords.Add();
    }
    // Fetched again by number, since the record may have been added only just now. The new entry
    // goes to the head of the property's chain, in front of its entries for other layers.
    PropertyRecord* record = PropertyAt(propertyNumber);
    *entry = CacheRecord{layer, curveNode, propertyNumber, record->firstCache};
    record->firstCache = number;
    mCacheIndex.Insert(CacheTag(propertyNumber, layer), number);
    return curveNode;
}

// Out of line: inlined, it grew ClearAll and moved the node look-ups into a slower code alignment.
void KrzAnimEvalState::ReleaseHolderCount() noexcept
{
    detail::gPropertyRecordHolders.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace krzsdk
