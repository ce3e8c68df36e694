// Service operations of the curve core: key spacing, hiding tangents, copying keys from a block
// table, making a shared record private, and the creation and release functions of the curve and
// curve-node records.
#include "scene/animation/core/TzCurveServices.h"

#include "scene/animation/core/TzCurveInternal.h"

#include <cstring>
#include <new>

namespace krzsdk {

using namespace tzdetail;

// Reports on key spacing, edits key records in bulk, loads a curve from a table of key blocks, and
// wraps the making and releasing of the helper objects. Records are counted by the keys that use
// them, so the loading code has to replace the borrowed record pointers with its own before the
// curve is usable. Creation functions build objects in KrzMalloc memory and, if a second step
// fails, release the half-made object and answer null. Their release counterparts free what an
// object holds before the object itself.
std::int32_t TzCurve::GetKeySpacing(KrzTimeValue* firstTime, KrzTimeValue* period) const noexcept
{
    // 2 means evenly spaced, 1 uneven spacing or fewer than two keys, and 0 keys of differing
    // interpolation or with cubic tangents that are not auto.
    std::int32_t result = mCount > 1 ? 2 : 1;
    __int128 first = 0;
    for (std::int32_t i = 0; i < mCount; ++i) {
        const std::int64_t t = Slot(i)->time.Get();
        if (i == 0) {
            if (firstTime) *firstTime = Slot(0)->time;
            continue;
        }
        const __int128 interval = static_cast<__int128>(t) - Slot(i - 1)->time.Get();
        if (i == 1) {
            first = interval;
            // Filled from the first interval before the rest is checked, so it describes the whole
            // curve only when the result is 2. With fewer than two keys it is not written.
            if (period) *period = KrzTimeValue(static_cast<std::int64_t>(interval));
        } else if (interval < first - 1 || interval > first + 1) {
            // One tick of rounding either way is tolerated: keys at 0, 10, 21, 30 have intervals
            // 10, 11, 9 and still count as even, while 0, 10, 22 do not. The loop goes on because
            // a later key may still turn the answer into 0.
            result = 1;
        }
        const std::uint32_t flags = KeyGetFlags(i);
        if (Interp(flags) != Interp(KeyGetFlags(i - 1))) return 0;
        if (IsCubic(flags) && !IsAutoMode(flags)) return 0;
    }
    return result;
}

void TzCurve::KeyHideAllTangents() noexcept
{
    KeyModifyBegin();
    for (std::int32_t i = mCount - 1; i >= 0; --i) {
        TzKeyAttribute* record = Slot(i)->attribute;
        // The bits are cleared on the record itself, so keys sharing one are handled by the first
        // of them and skipped afterwards.
        if (record && (record->flags & TzKeyFlags::TangeantShowMask)) record->flags &= ~TzKeyFlags::TangeantShowMask;
    }
    // Recorded once for the whole pass, even when no tangent was shown.
    RecordChange(TzCurveChange::ChangeSelection, -1);
    KeyModifyEnd();
}

// Takes over the slots block by block, then gives the keys records of this curve's own. Existing
// keys go first, so a count of zero or a null table leaves an empty curve.
void TzCurve::KeyCopyFromBlocks(const TzStoredKey* const* blocks, std::int32_t count) noexcept
{
    if (mCount > 0) KeyClear();
    if (count <= 0 || !blocks) return;
    // With a storage lock nothing is reserved; a table too small for the keys is then refused.
    if (IsStorageLocked() ? HeldKeys() < count : !ReserveImpl(count, false)) return;
    // Rounds up, so a partly filled last block counts as a whole one. The copy below reads
    // KeysPerBlock slots from it too, so the table must supply blocks of full size.
    const std::int32_t blockCount = (count + KeysPerBlock - 1) / KeysPerBlock;
    for (std::int32_t b = 0; b < blockCount; ++b) {
        if (!blocks[b]) {
            ReleaseAllStorage();
            return;
        }
        std::memcpy(mBlocks[b], blocks[b], sizeof(TzStoredKey) * KeysPerBlock);
    }
    // Slots past the count in the last block are not this core's keys.
    for (std::int32_t i = count; i < blockCount * KeysPerBlock; ++i) *Slot(i) = TzStoredKey();
    // Set once every block has been copied, so the early return for a null block does not count
    // slots that still point at the source's records.
    mCount = count;
    TzKeyAttribute* shared = TzKeyDefaultAttribute();
    auto ownRecordFor = [shared](const TzKeyAttribute* source) -> TzKeyAttribute* {
        if (source == shared || SameAttributeData(source->flags, source->data, shared->flags, shared->data)) return shared;
        TzKeyAttribute* copy = TzKeyAttributeAllocate();
        if (!copy) return nullptr;
        *copy = *source;
        // The copy starts unreferenced; each key that takes it adds one below.
        copy->refCount = 0;
        return copy;
    };
    const TzKeyAttribute* previousSource = nullptr;
    TzKeyAttribute* current = nullptr;
    for (std::int32_t i = 0; i < mCount; ++i) {
        TzStoredKey* slot = Slot(i);
        const TzKeyAttribute* source = slot->attribute;
        // A key without a record gets the default one: every key of a core has a record.
        if (!source) source = shared;
        // Comparison is with the previous key only, by pointer first and then by content. Records
        // A, A, B, A therefore end up as three: one shared by the first two keys, one for B and
        // another for the last.
        const bool sameAsPrevious = previousSource && (source == previousSource ||
                                                       SameAttributeData(source->flags, source->data,
                                                                         previousSource->flags, previousSource->data));
        if (!sameAsPrevious || !current) {
            current = ownRecordFor(source);
            if (!current) {
                // Out of memory: the keys from here on cannot be given records of their own.
                for (std::int32_t k = i; k < mCount; ++k) Slot(k)->attribute = nullptr;
                // Cuts the curve back to the keys whose records were counted, so the release does
                // not touch records belonging to the source.
                mCount = i;
                ReleaseAllStorage();
                return;
            }
        }
        previousSource = source;
        slot->attribute = current;
        ++current->refCount;
    }
    InvalidateCache();
}

void TzCurve::KeyMakeAttributePrivateIfShared(std::int32_t i) noexcept
{
    if (!Valid(i)) return;
    const TzKeyAttribute* record = Slot(i)->attribute;
    // A record used by this key alone is already private and is kept; a missing one is created by
    // the same call.
    if (!record || record->refCount > 1) KeyMakeAttributePrivate(i);
}

// --- Creation and release --------------------------------------------------------------------------

namespace {

// Constructs the object in place in KrzMalloc memory, so it must be released through
// TzReleaseObject, which runs the destructor and calls KrzFree, and not with delete.
template <typename T>
T* NewInKrzMemory() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? ::new (memory) T() : nullptr;
}

} // namespace

TzCurve* TzNewCurve() noexcept
{
    return TzCurve::Create();
}

TzCurve* TzNewCurveCore() noexcept
{
    return TzCurve::Create();
}

TzKeyBlockCache* TzNewKeyBlockCache(std::int32_t blockLength, std::int32_t reserveCount) noexcept
{
    TzKeyBlockCache* cache = NewInKrzMemory<TzKeyBlockCache>();
    if (!cache) return nullptr;
    // The sizes have to be set before Fill can build up the reserve.
    cache->Initialize(blockLength, reserveCount);
    cache->Fill();
    return cache;
}

void TzReleaseKeyBlockCache(TzKeyBlockCache* cache) noexcept
{
    TzReleaseObject(cache);
}

TzKeyAttributePool* TzNewKeyAttributePool() noexcept
{
    TzKeyAttributePool* pool = NewInKrzMemory<TzKeyAttributePool>();
    if (!pool) return nullptr;
    // A pool whose Create fails is released without Destroy, and the caller sees null.
    if (!pool->Create()) {
        TzReleaseObject(pool);
        return nullptr;
    }
    return pool;
}

void TzReleaseKeyAttributePool(TzKeyAttributePool* pool) noexcept
{
    if (!pool) return;
    // Destroy needs the living object, so it comes before the release of the pool itself.
    pool->Destroy();
    TzReleaseObject(pool);
}

TzFreeListPool* TzNewFreeListPool(std::int64_t elementSize, std::int64_t initialCount, bool unbounded, bool locked) noexcept
{
    TzFreeListPool* pool = NewInKrzMemory<TzFreeListPool>();
    if (!pool) return nullptr;
    if (!pool->Create(elementSize, initialCount, unbounded, locked)) {
        TzReleaseObject(pool);
        return nullptr;
    }
    return pool;
}

void TzReleaseFreeListPool(TzFreeListPool* pool) noexcept
{
    TzReleaseObject(pool);
}

// The entry starts without a block. One attached later must come from the Krz allocator, since the
// release function hands it to KrzFree.
TzKeyBlockEntry* TzNewKeyBlockEntry() noexcept
{
    return NewInKrzMemory<TzKeyBlockEntry>();
}

TzKeyBlockEntry* TzNewKeyBlockEntry(std::int64_t blockLength) noexcept
{
    if (blockLength < 0) return nullptr;
    TzKeyBlockEntry* entry = NewInKrzMemory<TzKeyBlockEntry>();
    if (!entry) return nullptr;
    // A length of 0 still allocates one byte, so a null block can only mean failure; the stored
    // length remains 0. Negative lengths were refused above, before the cast could turn them into
    // huge sizes.
    entry->block = KrzCalloc(static_cast<std::size_t>(blockLength > 0 ? blockLength : 1), 1);
    if (!entry->block) {
        TzReleaseObject(entry);
        return nullptr;
    }
    entry->length = blockLength;
    return entry;
}

void TzReleaseKeyBlockEntry(TzKeyBlockEntry* entry) noexcept
{
    if (!entry) return;
    // The entry has a plain pointer and no destructor that frees it, so the block goes first.
    KrzFree(entry->block);
    TzReleaseObject(entry);
}

TzCurveNode* TzNewCurveNode(const char* name, const char* userName, const KrzDataTypeTraits* dataType) noexcept
{
    return TzCurveNode::Create(name, userName, dataType, 0, 0);
}

TzCurveNode* TzNewCurveNode(const char* name, const char* userName, const KrzDataTypeTraits* dataType,
                            std::int32_t layerType, std::int32_t layerId) noexcept
{
    return TzCurveNode::Create(name, userName, dataType, layerType, layerId);
}

TzCurveNode* TzNewDerivedCurveNode(TzCurveNode* source) noexcept
{
    return TzCurveNode::CreateDerived(source);
}

TzCurveNodeIdentity* TzNewCurveNodeIdentity() noexcept
{
    return NewInKrzMemory<TzCurveNodeIdentity>();
}

void TzReleaseCurveNodeIdentity(TzCurveNodeIdentity* identity) noexcept
{
    TzReleaseObject(identity);
}

TzCurveNodeNotifier* TzNewCurveNodeNotifier() noexcept
{
    TzCurveNodeNotifier* notifier = NewInKrzMemory<TzCurveNodeNotifier>();
    if (!notifier) return nullptr;
    notifier->pendingMask = 0x200;
    notifier->enabled = false;
    return notifier;
}

void TzReleaseCurveNodeNotifier(TzCurveNodeNotifier* notifier) noexcept
{
    if (!notifier) return;
    // Both lists are released before the destructor runs and the memory goes back.
    notifier->callbacks.Free();
    notifier->userData.Free();
    TzReleaseObject(notifier);
}

TzCurveNodeCandidateRecord* TzNewCandidateRecord() noexcept
{
    return TzCurveNodeCandidateRecord::Create();
}

} // namespace krzsdk
