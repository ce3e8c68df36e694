// Curve core storage: key blocks, shared attribute records, brackets, change delivery and the
// single-key edits.
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzKeyPools.h"

#include "foundation/KrzMemory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace krzsdk {

using namespace tzdetail;

namespace {

constexpr std::int64_t kPointerSize = static_cast<std::int64_t>(sizeof(void*));

// Byte length of a block table for this many keys, rounded up to whole steps: 0 keys need 0 bytes,
// 1 key needs one step, KeysPerTableStep + 1 keys need two. Tables are freed with a length
// computed here from the capacity, so both computations must agree.
std::int64_t TableLengthFor(std::int64_t keys) noexcept
{
    return (keys + TzCurve::KeysPerTableStep - 1) / TzCurve::KeysPerTableStep * TzCurve::TableStepBytes;
}

// Takes flags and data words out of a key as a loose value for comparing and copying. Its refCount
// means nothing; whoever stores it in a pool record sets the count.
TzKeyAttribute AttributeOf(const TzCurveKey& key) noexcept
{
    TzKeyAttribute attribute;
    attribute.flags = key.flags;
    for (int w = 0; w < 4; ++w) attribute.data[w] = key.data[w];
    return attribute;
}

} // namespace

TzCurve::TzCurve() noexcept
{
    // The spacing is set through a free function and not kept in a member, so creating a curve
    // sets it anew. KeySetTime, KeyOffset and ResortKey read it back.
    TzSetMinimumKeySpacing(KrzTimeValue(461861));
}

TzCurve::~TzCurve()
{
    KeyClear();
    // A curve destroyed inside an open bracket would still hold changes back after KeyClear.
    // Forcing immediate delivery lets the callbacks hear of the destruction while their arrays
    // still exist; those are freed afterwards.
    mStatus |= StatusDeliverAtOnce;
    RecordChange(TzCurveChange::ChangeDestroyed, -1);
    KrzFree(mCallbacks);
    KrzFree(mCallbackData);
    mCallbacks = nullptr;
    mCallbackData = nullptr;
    mCallbackCount = mCallbackCapacity = 0;
}

TzCurve* TzCurve::Create() noexcept
{
    void* memory = KrzMalloc(sizeof(TzCurve));
    return memory ? ::new (memory) TzCurve() : nullptr;
}

// Pairs with Create: the destructor is called by hand because the memory came from KrzMalloc. Null
// is ignored.
void TzCurve::Destroy(TzCurve* curve) noexcept
{
    if (!curve) return;
    curve->~TzCurve();
    KrzFree(curve);
}

void TzCurve::SetColor(const float* rgb) noexcept
{
    if (!rgb) return;
    for (int c = 0; c < 3; ++c) mColor[c] = rgb[c];
}

// Reports the change even when the value is the same as before; the index -1 stands for the curve
// as a whole and not for a key.
void TzCurve::SetDefaultValue(float value) noexcept
{
    mDefaultValue = value;
    RecordChange(TzCurveChange::ChangeDefaultValue, -1);
}

// --- Storage -------------------------------------------------------------------------------------

void TzCurve::ReleaseRecord(TzKeyAttribute* record) noexcept
{
    if (!record) return;
    // Gives up one key's reference and returns the record to the pool with the last one. The
    // caller must replace or clear the slot's pointer, since the record may be gone.
    if (record->refCount > 0) --record->refCount;
    if (record->refCount == 0) TzKeyAttributeFree(record);
}

bool TzCurve::ResizeKeyBuffer(std::int32_t n) noexcept
{
    return ReserveKeys(n, false);
}

bool TzCurve::ReserveKeys(std::int32_t n, bool dropKeys) noexcept
{
    return ReserveImpl(n, dropKeys);
}

// Makes room for n keys in two layers: a table of block pointers, grown in whole steps, and the
// key blocks it points to. The old table stays in use until everything has been allocated, so a
// failure returns false with keys and capacity as they were. With dropKeys the attribute
// references are released and the count goes to 0, while the blocks stay for reuse; no change is
// recorded.
bool TzCurve::ReserveImpl(std::int64_t n, bool dropKeys) noexcept
{
    if (n < 0) return false;
    std::int64_t steps = (n + KeysPerTableStep - 1) / KeysPerTableStep;
    // Key counts and indices are 32-bit, so a table that could address more than INT32_MAX keys is
    // refused.
    if (steps * KeysPerTableStep > INT32_MAX) return false;
    // Room for one more key (adding or reading keys one by one) doubles the table, so that n keys
    // cost n table entries copied, not one table per step; an explicit reserve gets what it asks.
    const std::int64_t held = mCapacity / KeysPerTableStep;
    // With 4 steps full and one key more wanted, 5 steps would do but 8 are taken. If doubling
    // would pass INT32_MAX, the needed number is used instead.
    if (mCapacity < n && n == static_cast<std::int64_t>(mCount) + 1 && steps < 2 * held)
        steps = 2 * held * KeysPerTableStep > INT32_MAX ? steps : 2 * held;

    TzStoredKey** table = mBlocks;
    std::int32_t capacity = mCapacity;
    const bool grow = mCapacity < n;
    if (grow) {
        const std::int64_t length = steps * TableStepBytes;
        table = static_cast<TzStoredKey**>(TzKeyMemoryAllocate(length));
        if (!table) return false;
        // The key memory comes zeroed: only the entries copied over are written.
        if (mBlocks) std::memcpy(table, mBlocks, static_cast<std::size_t>(mCapacity / KeysPerBlock) * sizeof(TzStoredKey*));
        // Capacity counts the keys the table can address, not the blocks present: one pointer
        // stands for KeysPerBlock keys. mLastBlock tells how far blocks are really allocated.
        capacity = static_cast<std::int32_t>(length / kPointerSize * KeysPerBlock);
    }
    std::int32_t lastBlock = mLastBlock;
    if (table) {
        // Index of the last block that n keys touch, -1 for none. Blocks up to mLastBlock exist
        // already, so the loop adds just the ones after it.
        const std::int64_t needed = n > 0 ? (n - 1) / KeysPerBlock : -1;
        for (std::int64_t b = mLastBlock + 1; b <= needed; ++b) {
            void* block = TzKeyMemoryAllocate(BlockLength);
            if (!block) {
                // Leave the curve as it was: give back what this call took.
                for (std::int64_t back = b - 1; back > mLastBlock; --back) {
                    TzKeyMemoryFree(table[back], BlockLength);
                    table[back] = nullptr;
                }
                if (grow) TzKeyMemoryFree(table, TableLengthFor(capacity));
                return false;
            }
            table[b] = static_cast<TzStoredKey*>(block);
            lastBlock = static_cast<std::int32_t>(b);
        }
    }
    if (grow) {
        // The former table is freed with the length of the former capacity, so this must come
        // before mCapacity is overwritten.
        if (mBlocks) TzKeyMemoryFree(mBlocks, TableLengthFor(mCapacity));
        mBlocks = table;
        mCapacity = capacity;
    }
    mLastBlock = lastBlock;
    // mFirstBlock mirrors table entry 0 and has to follow each change of table; CheckStorage tests
    // this.
    mFirstBlock = mBlocks ? mBlocks[0] : nullptr;
    if (dropKeys) {
        for (std::int32_t i = 0; i < mCount; ++i) {
            TzStoredKey* slot = Slot(i);
            ReleaseRecord(slot->attribute);
            slot->attribute = nullptr;
        }
        mCount = 0;
    }
    InvalidateCache();
    return true;
}

// Gives back the records, the blocks and then the table, in that order, because each is reached
// through the next. It records no change, which is left to the caller.
void TzCurve::ReleaseAllStorage() noexcept
{
    if (!mBlocks) {
        mCount = mCapacity = 0;
        mLastBlock = -1;
        mFirstBlock = nullptr;
        return;
    }
    for (std::int32_t i = 0; i < mCount; ++i) ReleaseRecord(Slot(i)->attribute);
    for (std::int32_t b = mCapacity / KeysPerBlock - 1; b >= 0; --b)
        if (mBlocks[b]) TzKeyMemoryFree(mBlocks[b], BlockLength);
    TzKeyMemoryFree(mBlocks, TableLengthFor(mCapacity));
    mBlocks = nullptr;
    mFirstBlock = nullptr;
    mCount = mCapacity = 0;
    mLastBlock = -1;
}

// Removes all keys and their storage. Unlike KeyRemove on a last key, it leaves the default value
// alone. An empty curve reports the change too.
void TzCurve::KeyClear() noexcept
{
    KeyModifyBegin();
    const std::int32_t former = mCount;
    ReleaseAllStorage();
    // The two records, at 0 and at the former count, stretch the pending range over all the
    // removed keys; the bracket joins them into one delivery.
    RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, 0);
    RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, former);
    KeyModifyEnd();
}

// Gives back what the present keys don't need: blocks behind the last key, then surplus table
// steps, and the whole storage if there are no keys. It finishes by letting equal neighbours share
// one attribute record. Indices, times and values stay the same.
void TzCurve::KeyShrink() noexcept
{
    if (mBlocks && mCount > 0) {
        const std::int32_t lastKeyBlock = (mCount - 1) / KeysPerBlock;
        std::int32_t released = 0;
        for (std::int32_t b = lastKeyBlock + 1; b <= mLastBlock && mBlocks[b]; ++b) {
            TzKeyMemoryFree(mBlocks[b], BlockLength);
            mBlocks[b] = nullptr;
            ++released;
        }
        mLastBlock -= released;
        // Shrinks the table only when it saves more than a marginal step. With 4 steps held and
        // keys for two and a half, 2 + 1 < 4 holds and the table drops to 3 steps; with keys for
        // exactly three, it stays.
        if (mCount / KeysPerTableStep + 1 < mCapacity / KeysPerTableStep) {
            // The table must still address every allocated block.
            const std::int64_t entries = static_cast<std::int64_t>(mLastBlock) + 1;
            std::int64_t length = TableLengthFor(mCount);
            const std::int64_t forEntries = (entries * kPointerSize + TableStepBytes - 1) / TableStepBytes * TableStepBytes;
            if (forEntries > length) length = forEntries;
            if (length < static_cast<std::int64_t>(mCapacity / KeysPerBlock) * kPointerSize) {
                auto* table = static_cast<TzStoredKey**>(TzKeyMemoryAllocate(length));
                // Without memory for the smaller table the larger one simply stays in use.
                if (table) {
                    std::memset(table, 0, static_cast<std::size_t>(length));
                    std::memcpy(table, mBlocks, static_cast<std::size_t>(entries) * sizeof(TzStoredKey*));
                    TzKeyMemoryFree(mBlocks, TableLengthFor(mCapacity));
                    mBlocks = table;
                    mFirstBlock = table[0];
                    mCapacity = static_cast<std::int32_t>(length / kPointerSize * KeysPerBlock);
                }
            }
        }
    } else if (mBlocks) {
        ReleaseAllStorage();
    }
    if (mCount > 1) MergeAttributes(0, mCount - 2);
}

// Tests the storage rules the other methods rely on: mFirstBlock equals entry 0, no table means no
// keys and mLastBlock -1, table entries are filled without gaps up to the last block and null
// behind it, and the count fits the capacity.
bool TzCurve::CheckStorage() const noexcept
{
    if (mFirstBlock != (mBlocks ? mBlocks[0] : nullptr)) return false;
    if (!mBlocks) return mCount == 0 && mLastBlock == -1;
    if (mLastBlock < 0) return false;
    const std::int32_t entries = mCapacity / KeysPerBlock;
    const std::int32_t keyBlock = mCount > 0 ? (mCount - 1) / KeysPerBlock : -1;
    const std::int32_t upTo = keyBlock > mLastBlock ? keyBlock : mLastBlock;
    if (upTo >= entries) return false;
    for (std::int32_t b = 0; b < entries; ++b)
        if ((b <= upTo) != (mBlocks[b] != nullptr)) return false;
    return mCount <= mCapacity;
}

// --- Brackets and delivery -----------------------------------------------------------------------

void TzCurve::KeyModifyBegin() noexcept
{
    // Brackets nest, and changes are held back until the outermost one closes. Each call needs its
    // KeyModifyEnd.
    if (mDepth < INT32_MAX) ++mDepth;
    mStatus &= ~StatusDeliverAtOnce;
}

// Closing an inner bracket only lowers the depth. The outermost one merges attributes if asked,
// drops the evaluation cache and delivers the gathered changes as one. It leaves immediate
// delivery on, whatever the setting was before the bracket.
void TzCurve::KeyModifyEnd() noexcept
{
    if (mDepth > 0) --mDepth;
    if (mDepth > 0) return;
    // Merging waits for the end of the bracket, so it runs once over the touched range. That range
    // starts one key early because MergeAttributes compares each key with the one after it, and
    // the first changed key must also meet its predecessor.
    if ((mStatus & StatusMergeAttributes) && mPending.count != 0 && mCount > mMergeThreshold &&
        (mPending.flags & (TzCurveChange::ChangeKeyAttributes | TzCurveChange::ChangeKeyAdded)))
        MergeAttributes(mPending.firstIndex - 1, mPending.lastIndex);
    InvalidateCache();
    // Immediate delivery can be on here if SetImmediateDelivery turned it on within the bracket;
    // pending changes were delivered then, and later ones as they came.
    if (mStatus & StatusDeliverAtOnce) return;
    if (mPending.count != 0) Deliver();
    mStatus |= StatusDeliverAtOnce;
}

// Adds one change to the pending summary: flags are joined, the count rises and the index range
// widens. Outside a bracket it normally delivers at once, so callers finish writing the slot
// before they call it; a callback could otherwise see a half-written key.
void TzCurve::RecordChange(std::uint32_t code, std::int32_t index) noexcept
{
    mPending.flags |= code;
    mPending.count = static_cast<std::int32_t>(static_cast<std::uint32_t>(mPending.count) + 1u);
    if (mPending.firstIndex == -1 || index < mPending.firstIndex) mPending.firstIndex = index;
    if (index > mPending.lastIndex) mPending.lastIndex = index;
    // Selection changes count in units of 0x10000 and others in units of 1. Three key changes and
    // two selection changes raise the counter by 0x20003.
    mModificationCounter += (code & TzCurveChange::ChangeSelection) ? 0x10000u : 1u;
    if (mStatus & StatusDeliverAtOnce) Deliver();
}

void TzCurve::Deliver() noexcept
{
    // Callbacks see the change while it is reset on the curve, and run over a snapshot of the
    // registrations, so they may change the curve or its callbacks.
    const TzCurveChange change = mPending;
    // The summary is emptied even when no callback is registered, so old changes do not reach one
    // that registers later.
    mPending = TzCurveChange();
    const std::int32_t count = mCallbackCount;
    if (count == 0) return;
    constexpr std::int32_t kInline = 8;
    TzCurveCallback inlineFunctions[kInline];
    void* inlineData[kInline];
    TzCurveCallback* functions = inlineFunctions;
    void** data = inlineData;
    void* heap = nullptr;
    if (count > kInline) {
        // One allocation holds both arrays, the function pointers first and the user data right
        // behind them.
        heap = KrzMalloc(static_cast<std::size_t>(count) * (sizeof(TzCurveCallback) + sizeof(void*)));
        if (!heap) {
            // Without room for a snapshot, deliver over the live list, re-reading its length.
            for (std::int32_t i = 0; i < mCallbackCount; ++i) mCallbacks[i](this, &change, mCallbackData[i]);
            return;
        }
        functions = static_cast<TzCurveCallback*>(heap);
        data = reinterpret_cast<void**>(functions + count);
    }
    std::memcpy(functions, mCallbacks, static_cast<std::size_t>(count) * sizeof(TzCurveCallback));
    std::memcpy(data, mCallbackData, static_cast<std::size_t>(count) * sizeof(void*));
    for (std::int32_t i = 0; i < count; ++i) functions[i](this, &change, data[i]);
    KrzFree(heap);
}

// Registers a pair of function and user data; the same pair may be added more than once and is
// then called as often. Room grows 4, 8, 16 and so on. Returns false for a null function or when
// memory is short.
bool TzCurve::CallbackAdd(TzCurveCallback function, void* userData) noexcept
{
    if (!function) return false;
    if (mCallbackCount == mCallbackCapacity) {
        if (mCallbackCapacity > INT32_MAX / 2) return false;
        const std::int32_t capacity = mCallbackCapacity ? mCallbackCapacity * 2 : 4;
        auto* functions = static_cast<TzCurveCallback*>(KrzRealloc(mCallbacks, static_cast<std::size_t>(capacity) * sizeof(TzCurveCallback)));
        if (!functions) return false;
        // Stored at once, because a successful realloc has already given up the old array. If the
        // second realloc fails, the capacity keeps its old value and the longer first array does
        // no harm.
        mCallbacks = functions;
        auto* data = static_cast<void**>(KrzRealloc(mCallbackData, static_cast<std::size_t>(capacity) * sizeof(void*)));
        if (!data) return false;
        mCallbackData = data;
        mCallbackCapacity = capacity;
    }
    mCallbacks[mCallbackCount] = function;
    mCallbackData[mCallbackCount] = userData;
    ++mCallbackCount;
    return true;
}

// Looks from the back, so of equal registrations the latest goes, and one call removes one. The
// rest keep their calling order. An unknown pair is ignored.
void TzCurve::CallbackRemove(TzCurveCallback function, void* userData) noexcept
{
    for (std::int32_t i = mCallbackCount - 1; i >= 0; --i) {
        if (mCallbacks[i] != function || mCallbackData[i] != userData) continue;
        for (std::int32_t k = i + 1; k < mCallbackCount; ++k) {
            mCallbacks[k - 1] = mCallbacks[k];
            mCallbackData[k - 1] = mCallbackData[k];
        }
        --mCallbackCount;
        return;
    }
}

// Turning it on first hands out what is pending, so no earlier change is left behind. The returned
// former state lets a caller restore it.
bool TzCurve::SetImmediateDelivery(bool on) noexcept
{
    const bool previous = (mStatus & StatusDeliverAtOnce) != 0;
    if (on) {
        if (mPending.count != 0) Deliver();
        mStatus |= StatusDeliverAtOnce;
    } else {
        mStatus &= ~StatusDeliverAtOnce;
    }
    return previous;
}

// Governs the merging done when a bracket closes; KeyShrink merges regardless of it.
void TzCurve::SetAttributeMerging(bool on) noexcept
{
    if (on)
        mStatus |= StatusMergeAttributes;
    else
        mStatus &= ~StatusMergeAttributes;
}

void TzCurve::AddToModificationCounter(std::int32_t n) noexcept
{
    // The conversion makes a negative n count down modulo 2^32, so -1 lowers the counter by one.
    mModificationCounter += static_cast<std::uint32_t>(n);
}

// Drops the gathered changes without telling the callbacks. The modification counter keeps what
// they added to it.
std::int32_t TzCurve::ClearPendingChange() noexcept
{
    mPending = TzCurveChange();
    return 0;
}

// --- Key access ----------------------------------------------------------------------------------

TzCurveKey TzCurve::KeyGet(std::int32_t i) const noexcept
{
    TzCurveKey key;
    // An index outside the keys gives a default-built key, and a slot without a record keeps the
    // default flags and data words.
    if (!Valid(i)) return key;
    const TzStoredKey* slot = Slot(i);
    key.time = slot->time;
    key.value = slot->value;
    if (const TzKeyAttribute* attribute = slot->attribute) {
        key.flags = attribute->flags;
        for (int w = 0; w < 4; ++w) key.data[w] = attribute->data[w];
    }
    return key;
}

KrzTimeValue TzCurve::KeyGetTime(std::int32_t i) const noexcept
{
    return Valid(i) ? Slot(i)->time : KrzTimeValue();
}

float TzCurve::KeyGetValue(std::int32_t i) const noexcept
{
    return Valid(i) ? Slot(i)->value : 0.0f;
}

const TzKeyAttribute* TzCurve::KeyGetAttribute(std::int32_t i) const noexcept
{
    return Attr(i);
}

// Finds where a time lies among the keys, as a fractional index. A whole number is the key at that
// very time; low plus a fraction lies between two keys. Before the first key it is -0.5, after the
// last mCount - 0.5, and -1 on an empty curve. So ceil gives the insertion index: with 3 keys, a
// time after the last gives 2.5 and inserts at 3. The hint speeds up nearby searches and is
// updated; with a null hint the curve's own is used.
double TzCurve::KeyFind(KrzTimeValue time, std::int32_t* hint) noexcept
{
    std::int32_t& h = hint ? *hint : mSearchHint;
    if (mCount == 0) return -1.0;
    double x;
    if (FindInBracket(time.Get(), h, &x)) return x;
    const std::int64_t t = time.Get();
    // A hint can be stale or one past the end, as the search itself leaves it after the last key,
    // so it is clamped before a slot is read.
    std::int32_t c = h < 0 ? 0 : (h > mCount - 1 ? mCount - 1 : h);
    const std::int64_t tc = Slot(c)->time.Get();
    auto at = [this](std::int64_t i) { return Slot(static_cast<std::int32_t>(i))->time.Get(); };
    auto fraction = [&](std::int64_t low, std::int64_t high) { return TimeFraction(at(low), t, at(high)); };
    if (t == tc) {
        h = c;
        return c;
    }
    // Galloping from the hint finds what a key-by-key walk finds, and leaves the hint where it would.
    if (t < tc) {
        if (at(0) > t) {
            h = 0;
            return -0.5;
        }
        // Here the key at high is later than t and key 0 is not. The steps double, so from hint 20
        // the probes are 19, 17, 13 and 5, and halving then closes the gap. Far jumps thus cost
        // logarithmic time.
        std::int64_t high = c, low = 0, step = 1;
        for (;;) {
            const std::int64_t probe = high - step;
            if (probe <= 0) break;
            if (at(probe) <= t) {
                low = probe;
                break;
            }
            high = probe;
            step *= 2;
        }
        while (high - low > 1) {
            const std::int64_t middle = low + (high - low) / 2;
            if (at(middle) <= t)
                low = middle;
            else
                high = middle;
        }
        // The leftward search leaves the hint on the key at or before the time; the rightward one
        // below leaves it on the key at or after.
        h = static_cast<std::int32_t>(low);
        return static_cast<double>(low) + fraction(low, low + 1);
    }
    if (at(mCount - 1) < t) {
        h = mCount;
        return mCount - 0.5;
    }
    // Mirror of the leftward search: the key at low is earlier than t and the one at high is not.
    // From hint 0 the probes are 1, 3, 7 and 15, cut off at the last key.
    std::int64_t low = c, high = mCount - 1, step = 1;
    for (;;) {
        const std::int64_t probe = low + step;
        if (probe >= mCount - 1) break;
        if (at(probe) >= t) {
            high = probe;
            break;
        }
        low = probe;
        step *= 2;
    }
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        if (at(middle) >= t)
            high = middle;
        else
            low = middle;
    }
    h = static_cast<std::int32_t>(high);
    const double result = static_cast<double>(low) + fraction(low, high);
    return result < -0.5 ? -0.5 : result;
}

// --- Attribute records ---------------------------------------------------------------------------

bool TzCurve::AssignRecord(std::int32_t i, const TzKeyAttribute& attribute) noexcept
{
    // Copy-on-write for one key. Equal contents change nothing; a record that other keys use, or
    // the default one, is replaced by a fresh record; a private record is written in place. The
    // fresh record is allocated before the old one is released, so on failure the key keeps its
    // attributes.
    TzStoredKey* slot = Slot(i);
    TzKeyAttribute* current = slot->attribute;
    if (current == &attribute) return true;
    if (current && SameAttributeData(current->flags, current->data, attribute.flags, attribute.data)) return true;
    TzKeyAttribute* record = current;
    if (!current || current->refCount >= 2 || current == TzKeyDefaultAttribute()) {
        record = TzKeyAttributeAllocate();
        if (!record) return false;
        if (current) ReleaseRecord(current);
    }
    record->flags = attribute.flags;
    for (int w = 0; w < 4; ++w) record->data[w] = attribute.data[w];
    record->refCount = 1;
    slot->attribute = record;
    return true;
}

// Raises the count to include index i, whose slot the caller has already filled. Any skipped slots
// without a record get the shared default one, each with its own reference. With 3 keys and i = 6,
// keys 3 to 5 are filled in, the count becomes 7 and the recorded range is 3 to 6.
void TzCurve::ExtendTo(std::int32_t i) noexcept
{
    const std::int32_t former = mCount;
    TzKeyAttribute* shared = TzKeyDefaultAttribute();
    for (std::int32_t k = former; k < i; ++k) {
        TzStoredKey* slot = Slot(k);
        if (slot->attribute) continue;
        slot->attribute = shared;
        ++shared->refCount;
    }
    mCount = i + 1;
    RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, former);
    RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, i);
}

// Last step of the setters: an existing key reports its change, an index at or past the end
// extends the curve. Either may deliver to callbacks, so the slot must be complete by now.
void TzCurve::FinishAttributes(std::int32_t i) noexcept
{
    if (i < mCount)
        RecordChange(0xE010, i);
    else
        ExtendTo(i);
}

// Sets flags and data words without touching time or value. An index past the end extends the
// curve. False for a negative index or short memory.
bool TzCurve::KeySetAttributes(std::int32_t i, const TzKeyAttribute& attribute) noexcept
{
    if (i < 0) return false;
    if (i >= mCount && !ReserveImpl(static_cast<std::int64_t>(i) + 1, false)) return false;
    if (!AssignRecord(i, attribute)) return false;
    InvalidateCache();
    FinishAttributes(i);
    return true;
}

// Gives the key a record that no other key uses, copying the present contents if needed. Required
// before flags or data words are edited in place, since a write to a shared record would change
// each key that points to it.
bool TzCurve::KeyMakeAttributePrivate(std::int32_t i) noexcept
{
    if (!Valid(i)) return false;
    TzStoredKey* slot = Slot(i);
    TzKeyAttribute* current = slot->attribute;
    if (current && current->refCount < 2 && current != TzKeyDefaultAttribute()) return true;
    TzKeyAttribute* record = TzKeyAttributeAllocate();
    if (!record) return false;
    if (current) {
        record->flags = current->flags;
        for (int w = 0; w < 4; ++w) record->data[w] = current->data[w];
        ReleaseRecord(current);
    }
    record->refCount = 1;
    slot->attribute = record;
    return true;
}

// Null for a bad index or when no record can be had. Whoever writes through the pointer records
// the change and invalidates the cache as needed.
TzKeyAttribute* TzCurve::PrivateAttr(std::int32_t i) noexcept
{
    return KeyMakeAttributePrivate(i) ? Slot(i)->attribute : nullptr;
}

// Lets key i + 1 use the record of key i when their contents match, or else the shared default
// record when it matches that. Going upwards collapses a whole run: if keys 2, 3 and 4 are equal,
// 3 takes the record of 2, and 4 then finds that same record at 3.
void TzCurve::MergeAttributes(std::int32_t from, std::int32_t to) noexcept
{
    TzKeyAttribute* shared = TzKeyDefaultAttribute();
    const std::int32_t end = to < mCount - 2 ? to : mCount - 2;
    for (std::int32_t i = from < 0 ? 0 : from; i <= end; ++i) {
        TzKeyAttribute* a = Slot(i)->attribute;
        TzStoredKey* next = Slot(i + 1);
        TzKeyAttribute* b = next->attribute;
        if (!a || !b || a == b || b == shared) continue;
        TzKeyAttribute* target = nullptr;
        if (SameAttributeData(a->flags, a->data, b->flags, b->data))
            target = a;
        else if (SameAttributeData(b->flags, b->data, shared->flags, shared->data))
            target = shared;
        if (!target) continue;
        // The new reference is counted before the old one is given up, and the slot is redirected
        // right after.
        ++target->refCount;
        ReleaseRecord(b);
        next->attribute = target;
    }
}

// --- Adding and setting keys ---------------------------------------------------------------------

void TzCurve::ShiftUp(std::int32_t r) noexcept
{
    // Opens a gap at r, running from the top so that no key is overwritten before it has moved.
    // Room for one more key must be reserved. Attribute pointers move with their references, so
    // slot r still shows the old pointer and the caller must overwrite it without releasing it.
    for (std::int32_t k = mCount; k > r; --k) *Slot(k) = *Slot(k - 1);
}

// Closes a gap by moving the keys from `from` on down by distance. The overwritten slots are not
// released here, so the caller keeps their records beforehand, and it also lowers the count. The
// freed tail is cleared because ExtendTo treats a slot with an attribute as already filled.
void TzCurve::ShiftDown(std::int32_t from, std::int32_t distance) noexcept
{
    for (std::int32_t k = from; k < mCount; ++k) *Slot(k - distance) = *Slot(k);
    for (std::int32_t k = mCount - distance; k < mCount; ++k) *Slot(k) = TzStoredKey();
}

// Adds a key at its place in time and returns its index, or -1 when memory is short or the count
// is at its limit. Slot and record are secured before keys shift, so a failure leaves the keys
// unchanged.
std::int32_t TzCurve::KeyAdd(KrzTimeValue time, const TzCurveKey& key, std::int32_t* hint) noexcept
{
    if (mCount == INT32_MAX || !ReserveImpl(static_cast<std::int64_t>(mCount) + 1, false)) return -1;
    InvalidateCache();
    std::int32_t r = 0;
    const TzKeyAttribute attribute = AttributeOf(key);
    // An empty curve skips the search: KeyFind would return -1, a whole number that looks like an
    // existing key.
    if (mCount > 0) {
        const double x = KeyFind(time, hint);
        if (x == std::floor(x)) {
            // A key already has this time: it is overwritten in place.
            const auto existing = static_cast<std::int32_t>(x);
            if (!AssignRecord(existing, attribute)) return -1;
            Slot(existing)->value = key.value;
            FinishAttributes(existing);
            return existing;
        }
        r = static_cast<std::int32_t>(std::ceil(x));
    }
    TzKeyAttribute* record = TzKeyAttributeAllocate();
    if (!record) return -1;
    *record = attribute;
    record->refCount = 1;
    ShiftUp(r);
    ++mCount;
    TzStoredKey* slot = Slot(r);
    slot->time = time;
    slot->value = key.value;
    slot->attribute = record;
    RecordChange(0xE010, r);
    if (hint) *hint = r;
    RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, r);
    return r;
}

// Like KeyAdd, but the new key shares the attribute record of key j instead of copying it, even
// across curves. A later edit through AssignRecord or PrivateAttr separates them. A source slot
// without a record gives the shared default one.
std::int32_t TzCurve::KeyAddFromCurve(KrzTimeValue time, const TzCurve& other, std::int32_t j, std::int32_t* hint) noexcept
{
    if (!other.Valid(j)) return -1;
    if (mCount == INT32_MAX || !ReserveImpl(static_cast<std::int64_t>(mCount) + 1, false)) return -1;
    InvalidateCache();
    // Value and record are read before any slot moves, so the source may be this same curve.
    const float value = other.Slot(j)->value;
    TzKeyAttribute* record = other.Slot(j)->attribute;
    if (!record) record = TzKeyDefaultAttribute();
    std::int32_t r = 0;
    if (mCount > 0) {
        const double x = KeyFind(time, hint);
        if (x == std::floor(x)) {
            TzStoredKey* slot = Slot(static_cast<std::int32_t>(x));
            slot->time = time;
            slot->value = value;
            if (slot->attribute != record) {
                ++record->refCount;
                ReleaseRecord(slot->attribute);
                slot->attribute = record;
            }
            return static_cast<std::int32_t>(x);
        }
        r = static_cast<std::int32_t>(std::ceil(x));
    }
    ++record->refCount;
    ShiftUp(r);
    ++mCount;
    TzStoredKey* slot = Slot(r);
    slot->time = time;
    slot->value = value;
    slot->attribute = record;
    if (hint) *hint = r;
    RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, r);
    return r;
}

// Evaluates first and adds afterwards, so the new key lies on the curve as it was. It gets default
// flags and weights; a key already at that time has its attributes replaced by these.
std::int32_t TzCurve::KeyAddAtCurrentValue(KrzTimeValue time, std::int32_t* hint) noexcept
{
    TzCurveKey key;
    key.value = Evaluate(time, hint);
    key.flags = TzKeyFlags::DefaultFlags;
    key.data[2] = TzKeyData::DefaultWeightWord;
    return KeyAdd(time, key, hint);
}

// Quick path for filling a curve in time order, without a search or a record of its own. A time
// before the last key is refused with -1. It raises the modification counter but records no
// change, so callbacks do not hear of it.
std::int32_t TzCurve::KeyAppend(KrzTimeValue time, float value) noexcept
{
    if (mCount > 0 && time < Slot(mCount - 1)->time) return -1;
    if (mCount == INT32_MAX || !ReserveImpl(static_cast<std::int64_t>(mCount) + 1, false)) return -1;
    TzKeyAttribute* shared = TzKeyDefaultAttribute();
    TzStoredKey* slot = Slot(mCount);
    slot->time = time;
    slot->attribute = shared;
    slot->value = value;
    ++shared->refCount;
    InvalidateCache();
    ++mModificationCounter;
    return mCount++;
}

// Appends with the source key's own record, shared by reference. In contrast to KeyAppend it
// records the change.
std::int32_t TzCurve::KeyAppendFromCurve(KrzTimeValue time, const TzCurve& other, std::int32_t j) noexcept
{
    if (!other.Valid(j)) return -1;
    if (mCount > 0 && time < Slot(mCount - 1)->time) return -1;
    if (mCount == INT32_MAX || !ReserveImpl(static_cast<std::int64_t>(mCount) + 1, false)) return -1;
    TzKeyAttribute* record = other.Slot(j)->attribute;
    if (!record) record = TzKeyDefaultAttribute();
    const float value = other.Slot(j)->value;
    TzStoredKey* slot = Slot(mCount);
    slot->time = time;
    slot->attribute = record;
    slot->value = value;
    ++record->refCount;
    InvalidateCache();
    const std::int32_t index = mCount++;
    RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, index);
    return index;
}

// Inserts a key that takes its interpolation and tangent mode from the key before it, and returns
// its index. A key already at that time is returned untouched. On an empty curve or after the last
// key, KeyAddAtCurrentValue does the work with default flags.
std::int32_t TzCurve::KeyInsert(KrzTimeValue time, std::int32_t* hint) noexcept
{
    if (mCount == 0) return KeyAddAtCurrentValue(time, hint) < 0 ? -1 : 0;
    if (time > Slot(mCount - 1)->time) return KeyAddAtCurrentValue(time, hint);
    // Before the first key the search gives -0.5, which rounds up to index 0. Between keys 1 and 2
    // it rounds up to 2, the index the new key will get.
    const double x = std::ceil(KeyFind(time, hint));
    std::int32_t i = x < 0 ? 0 : static_cast<std::int32_t>(x);
    if (i > mCount - 1) i = mCount - 1;
    if (Slot(i)->time == time) return i;
    const std::uint32_t model = KeyGetFlags(i > 0 ? i - 1 : 0);
    // KeyInsertAtCachedTime works from the cached time and value, so the cache must hold this very
    // time; an evaluation is saved when it already does.
    if (mCachedTime != time) SetCache(time, Evaluate(time, hint));
    if (!KeyInsertAtCachedTime(hint, model & TzKeyFlags::InterpolationMask, model & TzKeyFlags::TangentModeMask, 0, true,
                               KrzTimeValue(KrzTimeValue::InfiniteTicks), 0.0))
        return -1;
    return i;
}

// Writes a whole key at index i, and i at or past the end extends the curve.
bool TzCurve::KeySet(std::int32_t i, const TzCurveKey& key) noexcept
{
    if (i < 0) return false;
    const KrzTimeValue t = key.time;
    // The new time must lie strictly between its neighbours, or the searches would no longer work.
    // With keys at 10, 20 and 30, key 1 accepts 11 to 29. The last key has no upper limit.
    if ((i > 0 && i <= mCount && Slot(i - 1)->time >= t) || (i < mCount - 1 && t >= Slot(i + 1)->time)) return false;
    if (i >= mCount && !ReserveImpl(static_cast<std::int64_t>(i) + 1, false)) return false;
    if (!AssignRecord(i, AttributeOf(key))) return false;
    InvalidateCache();
    TzStoredKey* slot = Slot(i);
    slot->time = t;
    slot->value = key.value;
    FinishAttributes(i);
    return true;
}

// The same order check as KeySet, applied to the source key's time; the attribute record is
// shared, not copied.
bool TzCurve::KeySetFromCurve(std::int32_t i, const TzCurve& other, std::int32_t j) noexcept
{
    if (i < 0 || !other.Valid(j)) return false;
    const KrzTimeValue t = other.Slot(j)->time;
    if ((i > 0 && i <= mCount && Slot(i - 1)->time >= t) || (i < mCount - 1 && t >= Slot(i + 1)->time)) return false;
    if (i >= mCount && !ReserveImpl(static_cast<std::int64_t>(i) + 1, false)) return false;
    TzKeyAttribute* record = other.Slot(j)->attribute;
    if (!record) record = TzKeyDefaultAttribute();
    const float value = other.Slot(j)->value;
    InvalidateCache();
    TzStoredKey* slot = Slot(i);
    slot->time = t;
    slot->value = value;
    if (slot->attribute != record) {
        ++record->refCount;
        ReleaseRecord(slot->attribute);
        slot->attribute = record;
    }
    FinishAttributes(i);
    return true;
}

// Removes one key and keeps the left tangent of the key after it, which would otherwise follow its
// new neighbour.
bool TzCurve::KeyRemove(std::int32_t i) noexcept
{
    if (!Valid(i)) return false;
    KeyModifyBegin();
    if (mCount == 1) {
        // The last key leaves its value as the default, so an emptied curve keeps its level.
        mDefaultValue = Slot(0)->value;
        RecordChange(TzCurveChange::ChangeDefaultValue, -1);
    }
    const bool hasNext = i < mCount - 1;
    KrzAnimCurveTangentInfo saved;
    if (hasNext) saved = KeyGetLeftDerivativeInfo(i + 1);
    // ShiftDown overwrites the slot without releasing, so the record is remembered here and given
    // back afterwards.
    TzKeyAttribute* removed = Slot(i)->attribute;
    ShiftDown(i + 1, 1);
    if (!hasNext) *Slot(i) = TzStoredKey();
    ReleaseRecord(removed);
    --mCount;
    InvalidateCache();
    // Applied once the key is gone, so the tangent is computed against the new neighbour.
    if (hasNext) KeySetLeftDerivativeInfo(i, saved, false);
    RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, i);
    KeyModifyEnd();
    return true;
}

// Lets ResortKey remove a key knowing that the KeyAdd that follows will find both a slot and a
// record.
bool TzCurve::EnsureAddCapacity() noexcept
{
    if (mCount == INT32_MAX || !ReserveImpl(static_cast<std::int64_t>(mCount) + 1, false)) return false;
    // A free record held by the pool lets the following add succeed.
    TzKeyAttribute* spare = TzKeyAttributeAllocate();
    if (!spare) return false;
    TzKeyAttributeFree(spare);
    return true;
}

// Moves a key past or close to others by removing it and adding it again, and returns its new
// index. If no time is free or memory is short it returns i with the key unmoved. Tangents of the
// key and of the neighbours on both sides are read first and written back at the new indices.
std::int32_t TzCurve::ResortKey(std::int32_t i, KrzTimeValue t, float value, bool movingLeft, bool smallStep) noexcept
{
    TzCurveKey saved = KeyGet(i);
    saved.time = t;
    saved.value = value;
    const KrzTimeValue spacing = TzGetMinimumKeySpacing();
    // Looks for a free time by adding the spacing until no key is hit. With keys at 0 and 1000000
    // and a spacing of 461861, a move to 0 ends at 461861.
    std::int32_t findHint = i;
    for (;;) {
        const double x = KeyFind(saved.time, &findHint);
        if (x != std::floor(x)) break;
        const KrzTimeValue bumped = saved.time + spacing;
        // Ends the search where adding no longer changes the time, or where the spacing would not
        // move it forward; the loop could not finish otherwise.
        if (bumped == saved.time || spacing.Get() <= 0) break;
        saved.time = bumped;
    }
    const double found = KeyFind(saved.time, &findHint);
    if (found == std::floor(found)) return i; // no free time left up to infinity
    // Index, in the old numbering, of the key that will follow the moved one.
    const std::int32_t p = static_cast<std::int32_t>(std::ceil(found));
    const KrzAnimCurveTangentInfo ownLeft = KeyGetLeftDerivativeInfo(i);
    const bool hadNext = i + 1 < mCount;
    const KrzAnimCurveTangentInfo nextLeft = hadNext ? KeyGetLeftDerivativeInfo(i + 1) : KrzAnimCurveTangentInfo();
    const bool hasP = movingLeft ? p > 0 : p < mCount;
    const KrzAnimCurveTangentInfo pLeft = hasP ? KeyGetLeftDerivativeInfo(p) : KrzAnimCurveTangentInfo();
    if (!EnsureAddCapacity()) return i;
    KeyRemove(i);
    const std::int32_t r = KeyAdd(saved.time, saved, nullptr);
    if (r < 0) return -1;
    // Moving left from 4 to between 1 and 2: p and r are 2, old key 2 is now r + 1 = 3, and old
    // key 5 is still i + 1.
    if (movingLeft) {
        if (r > 0) KeySetLeftDerivativeInfo(r, ownLeft, false);
        KrzAnimCurveTangentInfo afterLeft = hasP ? pLeft : KrzAnimCurveTangentInfo();
        if (smallStep && r + 1 < mCount) afterLeft = KeyGetLeftDerivativeInfo(r + 1);
        if ((hasP || smallStep) && r + 1 < mCount) KeySetLeftDerivativeInfo(r + 1, afterLeft, false);
        if (hadNext && i + 1 < mCount) KeySetLeftDerivativeInfo(i + 1, nextLeft, false);
    } else {
        // Moving right from 1 to between 3 and 4: p is 4 and r is 3, old key 2 has slid down to i
        // = 1, and old key 4 is r + 1.
        KeySetLeftDerivativeInfo(r, ownLeft, false);
        if (hadNext && i < mCount) KeySetLeftDerivativeInfo(i, nextLeft, false);
        if (hasP && r + 1 < mCount) KeySetLeftDerivativeInfo(r + 1, pLeft, false);
    }
    return r;
}

// Moves a key in time and returns its index afterwards, which callers must use because the move
// may reorder keys. -1 for a bad index.
std::int32_t TzCurve::KeySetTime(std::int32_t i, KrzTimeValue time) noexcept
{
    if (!Valid(i)) return -1;
    KeyModifyBegin();
    // Differences are taken in 128 bits, since two 64-bit times may lie further apart than 64 bits
    // can hold.
    const __int128 spacing = TzGetMinimumKeySpacing().Get();
    const __int128 t = time.Get();
    const bool movingLeft = time <= Slot(i)->time;
    // Only the neighbour in the direction of travel matters. With a spacing of 461861 and the
    // previous key at 0, a move left to 500000 is done in place, one to 400000 is resorted.
    // Passing the neighbour makes the difference negative and resorts as well.
    const bool resort = movingLeft ? (i > 0 && t - Slot(i - 1)->time.Get() < spacing)
                                   : (i < mCount - 1 && Slot(i + 1)->time.Get() - t < spacing);
    std::int32_t result = i;
    if (resort) {
        result = ResortKey(i, time, Slot(i)->value, movingLeft, false);
    } else {
        Slot(i)->time = time;
        InvalidateCache();
        RecordChange(TzCurveChange::ChangeKeyTime | TzCurveChange::ChangeKeys, i);
    }
    KeyModifyEnd();
    return result;
}

// Shifts all or the selected keys in time and value. With keys present the default value stays; on
// an empty curve it takes the value offset unless only selected keys were asked for.
bool TzCurve::KeyOffset(bool selectedOnly, KrzTimeValue timeOffset, float valueOffset) noexcept
{
    KeyModifyBegin();
    InvalidateCache();
    if (mCount == 0) {
        if (!selectedOnly) {
            mDefaultValue += valueOffset;
            RecordChange(TzCurveChange::ChangeDefaultValue, -1);
        }
        KeyModifyEnd();
        return true;
    }
    // A shift to later times starts with the last key and any other with the first, so the
    // neighbour ahead has already moved when the distance to it is tested.
    const bool backwards = timeOffset.Get() >= 1;
    const __int128 spacing = TzGetMinimumKeySpacing().Get();
    const __int128 dt = timeOffset.Get();
    for (std::int32_t step = 0; step < mCount; ++step) {
        const std::int32_t i = backwards ? mCount - 1 - step : step;
        TzStoredKey* slot = Slot(i);
        // Distances matter just for a partial selection; when all keys move by the same amount,
        // their order holds.
        if (selectedOnly) {
            const TzKeyAttribute* attribute = slot->attribute;
            if (!attribute || !(attribute->flags & TzKeyFlags::Selected)) continue;
            const __int128 moved = slot->time.Get() + dt;
            const bool close = backwards ? (i < mCount - 1 && Slot(i + 1)->time.Get() - moved < spacing)
                                         : (i > 0 && moved - Slot(i - 1)->time.Get() < spacing);
            if (close) {
                ResortKey(i, slot->time + timeOffset, slot->value + valueOffset, !backwards, !backwards);
                continue;
            }
        }
        slot->time = slot->time + timeOffset;
        RecordChange(TzCurveChange::ChangeKeyTime | TzCurveChange::ChangeKeys, i);
        slot->value += valueOffset;
        RecordChange(TzCurveChange::ChangeKeyValue | TzCurveChange::ChangeKeys, i);
    }
    KeyModifyEnd();
    return true;
}

namespace {

// The tick nearest `seconds`; false when it leaves the tick range (or is not a number).
bool SecondsToTicks(double seconds, std::int64_t& ticks) noexcept
{
    const double t = seconds * static_cast<double>(KrzTimeValue::TicksPerSecond);
    // Written as a negated range test so that NaN fails too.
    if (!(t > -9.2233720368547748e18 && t < 9.2233720368547748e18)) return false;
    KrzTimeValue value;
    value.SetSecondDouble(seconds);
    ticks = value.Get();
    // The two infinite marks are reserved values and cannot serve as a scaled key time.
    return ticks != KrzTimeValue::InfiniteTicks && ticks != KrzTimeValue::MinusInfiniteTicks;
}

// (t + offset) × scale in ticks; false when a step leaves the tick range.
bool ScaledTime(std::int64_t t, std::int64_t offset, double scale, std::int64_t& out) noexcept
{
    // The offset is added before scaling: 2 s with offset 1 s and scale 2 gives 6 s.
    if (__builtin_add_overflow(t, offset, &out) || out == INT64_MIN) return false;
    return SecondsToTicks(KrzTimeValue(out).GetSecondDouble() * scale, out);
}

// visit(slot) over the slots of keys first..last, block by block; stops at the first false.
template <typename Visit>
bool WalkSlots(TzStoredKey* const* blocks, std::int32_t first, std::int32_t last, Visit visit) noexcept
{
    // Pointer steps are valid only inside one block, so each pass covers the rest of the range or
    // of the block, whichever is shorter. An empty range visits nothing and returns true.
    for (std::int32_t i = first; i <= last;) {
        TzStoredKey* slot = blocks[i / TzCurve::KeysPerBlock] + i % TzCurve::KeysPerBlock;
        const std::int32_t room = TzCurve::KeysPerBlock - i % TzCurve::KeysPerBlock;
        const std::int32_t run = last - i + 1 < room ? last - i + 1 : room;
        for (TzStoredKey* end = slot + run; slot != end; ++slot)
            if (!visit(*slot)) return false;
        i += run;
    }
    return true;
}

} // namespace

// Sums up one RecordChange per key from first to last in a single step; keys 2 to 5 add 4 to the
// count and to the counter. It does not deliver, so it belongs inside a bracket.
void TzCurve::RecordChanges(std::uint32_t code, std::int32_t first, std::int32_t last) noexcept
{
    const std::uint32_t count = static_cast<std::uint32_t>(last - first + 1);
    mPending.flags |= code;
    mPending.count = static_cast<std::int32_t>(static_cast<std::uint32_t>(mPending.count) + count);
    if (mPending.firstIndex == -1 || first < mPending.firstIndex) mPending.firstIndex = first;
    if (last > mPending.lastIndex) mPending.lastIndex = last;
    mModificationCounter += ((code & TzCurveChange::ChangeSelection) ? 0x10000u : 1u) * count;
}

bool TzCurve::KeyMoveTimes(std::int32_t first, std::int32_t last, KrzTimeValue timeOffset, double timeScale) noexcept
{
    // A null value offset means the values are neither changed nor reported.
    return MoveKeyRange(first, last, timeOffset, timeScale, nullptr);
}

bool TzCurve::KeyOffsetRange(std::int32_t first, std::int32_t last, KrzTimeValue timeOffset, float valueOffset) noexcept
{
    return MoveKeyRange(first, last, timeOffset, 1.0, &valueOffset);
}

// Moves a run of keys by (time + offset) × scale, all or none. It returns false, with all times as
// before, if the range is bad, a time leaves the tick range, or the moved keys would not rise
// strictly between the keys beside them.
bool TzCurve::MoveKeyRange(std::int32_t first, std::int32_t last, KrzTimeValue timeOffset, double timeScale,
                           const float* valueOffset) noexcept
{
    // The negated test refuses NaN along with zero and negative scales, which would collapse or
    // reverse the keys.
    if (first < 0 || last < first || last >= mCount || !(timeScale > 0.0)) return false;
    // The keys beside the range bound the moved ones; with no key before, INT64_MIN (which no
    // moved time may be).
    const std::int64_t before = first > 0 ? Slot(first - 1)->time.Get() : INT64_MIN;
    const bool bounded = last < mCount - 1;
    const std::int64_t after = bounded ? Slot(last + 1)->time.Get() : 0;
    const std::int64_t dt = timeOffset.Get();
    if (timeScale == 1.0) {
        // Shifted, rising keys overflow first at an end, so the ends and the keys beside the range
        // are checked at once and the walk checks only that the keys rise: it moves each time
        // (wrapping) as it goes, and a refusal moves them all back, which the wrapping undoes
        // exactly. A value offset that changes no value (0 on every value but -0 and signalling
        // NaNs) writes none.
        std::int64_t low, high;
        if (__builtin_add_overflow(Slot(first)->time.Get(), dt, &low) || low <= before ||
            __builtin_add_overflow(Slot(last)->time.Get(), dt, &high) || (bounded && high >= after))
            return false;
        const std::uint64_t step = static_cast<std::uint64_t>(dt);
        const float offset = valueOffset ? *valueOffset : 0.0f;
        // The first key is compared with none (its time may be INT64_MIN).
        std::int64_t previous = Slot(first)->time.Get();
        std::uint64_t falling = 0;
        std::uint32_t valueBits = 0;
        auto shift = [&](TzStoredKey& slot) {
            const std::int64_t old = slot.time.Get();
            // Gathered without a branch; the walk runs to the end and the result is looked at once
            // afterwards.
            falling |= old <= previous;
            previous = old;
            slot.time = KrzTimeValue(static_cast<std::int64_t>(static_cast<std::uint64_t>(old) + step));
            return true;
        };
        auto shiftAndCheckValue = [&](TzStoredKey& slot) {
            // Compares bit patterns, not numbers: -0 plus 0 gives +0, which compares equal but is
            // a change.
            valueBits |= FloatWord(slot.value + offset) ^ FloatWord(slot.value);
            return shift(slot);
        };
        Slot(first)->time = KrzTimeValue(low);
        if (valueOffset) {
            valueBits = FloatWord(Slot(first)->value + offset) ^ FloatWord(Slot(first)->value);
            WalkSlots(mBlocks, first + 1, last, shiftAndCheckValue);
        } else {
            WalkSlots(mBlocks, first + 1, last, shift);
        }
        if (falling) {
            WalkSlots(mBlocks, first, last, [&](TzStoredKey& slot) {
                const std::uint64_t moved = static_cast<std::uint64_t>(slot.time.Get());
                slot.time = KrzTimeValue(static_cast<std::int64_t>(moved - step));
                return true;
            });
            return false;
        }
        if (valueBits != 0) WalkSlots(mBlocks, first, last, [&](TzStoredKey& slot) {
            slot.value += offset;
            return true;
        });
    } else {
        // A scaled time cannot be moved back exactly: every one is checked before any moves.
        std::int64_t previous = before;
        bool any = first > 0;
        const bool ok = WalkSlots(mBlocks, first, last, [&](const TzStoredKey& slot) {
            std::int64_t t;
            // Scaling can bring keys onto one tick: times 10 and 11 scaled by 0.1 both round to 1,
            // and the call is refused.
            if (!ScaledTime(slot.time.Get(), dt, timeScale, t) || (any && t <= previous)) return false;
            previous = t;
            any = true;
            return true;
        });
        if (!ok || (bounded && previous >= after)) return false;
        // The second walk repeats the computation on unchanged times, so it gets the results just
        // checked.
        WalkSlots(mBlocks, first, last, [&](TzStoredKey& slot) {
            std::int64_t t = 0;
            ScaledTime(slot.time.Get(), dt, timeScale, t);
            slot.time = KrzTimeValue(t);
            return true;
        });
    }
    // Opened after the keys have moved, so a refused call reports nothing and a successful one is
    // delivered as one change.
    KeyModifyBegin();
    InvalidateCache();
    RecordChanges(TzCurveChange::ChangeKeyTime | TzCurveChange::ChangeKeys, first, last);
    if (valueOffset) RecordChanges(TzCurveChange::ChangeKeyValue | TzCurveChange::ChangeKeys, first, last);
    KeyModifyEnd();
    return true;
}

// --- Values and selection ------------------------------------------------------------------------

void TzCurve::KeySetValueAll(bool selectedOnly, float value) noexcept
{
    KeyModifyBegin();
    if (mCount == 0) {
        // An empty curve shows its default value, so that is what gets set; a call for selected
        // keys leaves it alone.
        if (!selectedOnly) SetDefaultValue(value);
    }
    for (std::int32_t i = 0; i < mCount; ++i) {
        if (selectedOnly && !(KeyGetFlags(i) & TzKeyFlags::Selected)) continue;
        Slot(i)->value = value;
        RecordChange(TzCurveChange::ChangeKeyValue | TzCurveChange::ChangeKeys, i);
    }
    KeyModifyEnd();
}

// Common part of the three scaling calls. Unless limited to selected keys it scales the default
// value too, with or without keys, and the bracket joins all changes into one delivery.
void TzCurve::ScaleKeys(bool selectedOnly, float factor, bool values, bool tangents) noexcept
{
    KeyModifyBegin();
    if (!selectedOnly) SetDefaultValue(mDefaultValue * factor);
    for (std::int32_t i = 0; i < mCount; ++i) {
        if (selectedOnly && !(KeyGetFlags(i) & TzKeyFlags::Selected)) continue;
        if (values) {
            Slot(i)->value *= factor;
            RecordChange(TzCurveChange::ChangeKeyValue | TzCurveChange::ChangeKeys, i);
        }
        if (tangents) KeyMultDerivative(i, factor);
    }
    KeyModifyEnd();
}

void TzCurve::KeyScaleValue(bool selectedOnly, float factor) noexcept
{
    ScaleKeys(selectedOnly, factor, true, false);
}

void TzCurve::KeyScaleTangent(bool selectedOnly, float factor) noexcept
{
    // An empty curve has no tangents, and ScaleKeys would otherwise scale its default value.
    if (mCount > 0) ScaleKeys(selectedOnly, factor, false, true);
}

void TzCurve::KeyScaleValueAndTangent(bool selectedOnly, float factor) noexcept
{
    ScaleKeys(selectedOnly, factor, true, true);
}

std::int32_t TzCurve::KeyGetSelectedCount() const noexcept
{
    std::int32_t selected = 0;
    for (std::int32_t i = 0; i < mCount; ++i)
        if (KeyGetFlags(i) & TzKeyFlags::Selected) ++selected;
    return selected;
}

void TzCurve::KeySelectAll() noexcept
{
    for (std::int32_t i = 0; i < mCount; ++i) {
        TzKeyAttribute* attribute = Slot(i)->attribute;
        if (!attribute) continue;
        attribute->flags = (attribute->flags & ~(TzKeyFlags::SelectLeft | TzKeyFlags::SelectRight)) | TzKeyFlags::Selected;
    }
    // One change with index -1 stands for the whole selection, where KeyUnselectAll reports key by
    // key.
    RecordChange(TzCurveChange::ChangeSelection, -1);
}

void TzCurve::KeyUnselectAll() noexcept
{
    KeyModifyBegin();
    for (std::int32_t i = 0; i < mCount; ++i) {
        if (!(KeyGetFlags(i) & TzKeyFlags::Selected)) continue;
        // Other keys may share this record, so the key gets its own before the bits are cleared.
        // If none can be allocated, the key stays selected.
        TzKeyAttribute* attribute = PrivateAttr(i);
        if (!attribute) continue;
        attribute->flags &= ~(TzKeyFlags::Selected | TzKeyFlags::SelectLeft | TzKeyFlags::SelectRight);
        RecordChange(TzCurveChange::ChangeSelection, i);
    }
    KeyModifyEnd();
}

// Touches just the bits in mask; a null word is ignored.
void TzSetBits(std::uint32_t* word, std::uint32_t mask, bool on) noexcept
{
    if (!word) return;
    if (on)
        *word |= mask;
    else
        *word &= ~mask;
}

// All bits of mask must be present: word 6 with mask 3 shares just the value 2 and gives false. An
// empty mask gives true.
bool TzHasAllBits(std::uint32_t word, std::uint32_t mask) noexcept
{
    return (word & mask) == mask;
}

} // namespace krzsdk
