// Layer element arrays: the block storage, the lock bookkeeping and the borrowed buffers.
#include "geometry/KrzLayerElementArray.h"

#include "foundation/KrzTypeConvert.h"

#include <algorithm>

namespace krzsdk {

// ---------------------------------------------------------------------------------------------
// Storage

KrzLayerElementStorage::~KrzLayerElementStorage()
{
    Free();
}

// Drops the values, the count and the capacity together, since all of them live in the one block
// behind mBlock. Clearing the pointer lets the next Reallocate start a fresh block.
void KrzLayerElementStorage::Free() noexcept
{
    KrzFreeIfSet(mBlock);
    mBlock = nullptr;
}

// Sizes the block to a header followed by blocks * 4 values: 3 blocks of 8-byte values take 96
// bytes after the header. Capacity is counted in blocks of four entries, not in entries. mBlock is
// replaced only after success, so a false return leaves the count and capacity as they were.
bool KrzLayerElementStorage::Reallocate(std::int64_t blocks) noexcept
{
    if (blocks < 1 || !CountIsSane(blocks * 4, mElementSize)) return false;
    const std::int64_t bytes = std::int64_t(sizeof(Header)) + blocks * 4 * mElementSize;
    const bool fresh = mBlock == nullptr;
    void* grown = KrzRealloc(mBlock, static_cast<std::size_t>(bytes));
    if (!grown) return false;
    mBlock = static_cast<Header*>(grown);
    // New memory holds no meaningful count yet, while a block that was moved brings its own along.
    if (fresh) mBlock->count = 0;
    mBlock->capacity = static_cast<std::int32_t>(blocks);
    return true;
}

// Raises the count by n and enlarges the block only when the spare room is too small. With 16
// entries in 4 blocks, one more entry needs 5 blocks but asks for 4 + 2 = 6, so the next 7 entries
// need no reallocation. With zero false the new entries hold whatever was in memory, and the
// caller must fill them.
bool KrzLayerElementStorage::Grow(std::int64_t n, bool zero) noexcept
{
    const std::int64_t oldCount = GetCount();
    const std::int64_t newCount = oldCount + n;
    if (n < 0 || !CountIsSane(newCount, mElementSize)) return false;
    // Rounds up to whole blocks: 9 entries need (9 + 3) / 4 = 3. At least one block is kept even
    // for n = 0 on an empty storage, because the count is written into the block's header below.
    std::int64_t blocks = (newCount + 3) / 4;
    if (blocks < 1) blocks = 1;
    const std::int64_t capacity = GetCapacity();
    if (blocks > capacity) {
        // A block that already exists grows by half again at least, so counts raised one entry at a
        // time (one per polygon) copy the values a bounded number of times; the first block is exact.
        // The larger size is only a wish: when it is past the cap or memory is short, the exact one.
        const std::int64_t limit = std::min(kMaxCount, (std::int64_t(1) << 32) / std::max(mElementSize, 1)) / 4;
        const std::int64_t wanted = std::min(capacity + capacity / 2, limit);
        if (!(wanted > blocks && Reallocate(wanted)) && !Reallocate(blocks)) return false;
    }
    // Only the new entries: zeroing the whole spare room made a count that falls and grows again
    // (one entry at a time) cost the capacity on every step.
    if (zero) std::memset(Data() + oldCount * mElementSize, 0, static_cast<std::size_t>(n * mElementSize));
    mBlock->count = static_cast<std::int32_t>(newCount);
    return true;
}

// Sets the count and also the capacity, rounded up to whole blocks, so this may shrink the block
// where Grow would keep spare room. Values below the smaller of the two counts stay; the rest is
// zeroed. A failure leaves the count unchanged.
bool KrzLayerElementStorage::FitExactly(std::int64_t n) noexcept
{
    if (!CountIsSane(n, mElementSize)) return false;
    const std::int64_t oldCount = GetCount();
    std::int64_t blocks = (n + 3) / 4;
    if (blocks < 1) blocks = 1;
    if (blocks != GetCapacity() && !Reallocate(blocks)) return false;
    const std::int64_t room = blocks * 4;
    // Zeroes up to the end of the room, not just to n. Going from 10 entries to 6 gives 2 blocks
    // with room for 8 and clears entries 6 and 7; going from 6 to 10 gives room for 12 and clears
    // 6 to 11.
    const std::int64_t zeroFrom = n < oldCount ? n : oldCount;
    std::memset(Data() + zeroFrom * mElementSize, 0, static_cast<std::size_t>((room - zeroFrom) * mElementSize));
    mBlock->count = static_cast<std::int32_t>(n);
    return true;
}

// Returns the position used, or -1 for a negative index, an oversized element or short memory. An
// index past the end is pulled back to the end, so a caller that wants it refused must check
// first, as InsertValue does.
int KrzLayerElementStorage::Insert(int index, const void* value) noexcept
{
    // The value may live in the block that is about to move: insert a copy.
    unsigned char copy[kMaxElementSize];
    if (index < 0 || mElementSize > kMaxElementSize) return -1;
    std::memcpy(copy, value, static_cast<std::size_t>(mElementSize));
    const int count = GetCount();
    if (index > count) index = count;
    // Doubles the blocks when the room is full, giving room for 4, 8, 16 and so on, so repeated
    // appends copy the old values only now and then.
    if (std::int64_t(count) >= std::int64_t(GetCapacity()) * 4) {
        const std::int64_t blocks = GetCapacity() ? std::int64_t(GetCapacity()) * 2 : 1;
        if (!Reallocate(blocks)) return -1;
    }
    return InsertMoved(index, copy);
}

// Needs a block with room for one more entry, which Insert has just ensured. The value must lie
// outside that block, because the shift below would move it before it is copied.
int KrzLayerElementStorage::InsertMoved(int index, const void* value) noexcept
{
    const int count = mBlock->count;
    unsigned char* at = At(index);
    if (index < count) {
        std::memmove(at + mElementSize, at, static_cast<std::size_t>(std::int64_t(count - index) * mElementSize));
    }
    std::memcpy(at, value, static_cast<std::size_t>(mElementSize));
    ++mBlock->count;
    return index;
}

// Closes the gap and keeps the order of the others: removing index 1 of 5 moves 3 entries down.
// The capacity stays, and an index out of range does nothing.
void KrzLayerElementStorage::Remove(int index) noexcept
{
    const int count = GetCount();
    if (index < 0 || index >= count) return;
    unsigned char* at = At(index);
    std::memmove(at, at + mElementSize, static_cast<std::size_t>(std::int64_t(count - index - 1) * mElementSize));
    --mBlock->count;
}

// ---------------------------------------------------------------------------------------------
// Array: construction

int KrzLayerElementArray::ElementSizeOf(KrzTypeCode code) noexcept
{
    // References are stored as plain 8-byte pointer values, so their size does not come from
    // KrzTypeSize.
    return code == KrzTypeCode::Reference ? 8 : KrzTypeSize(code);
}

KrzLayerElementArray::KrzLayerElementArray(KrzTypeCode typeCode) noexcept
    : mTypeCode(typeCode), mStride(static_cast<std::uint64_t>(ElementSizeOf(typeCode)))
{
    const int size = ElementSizeOf(typeCode);
    // A type without a size, or short memory just below, leaves mStorage null. The array still
    // exists then, which is why the methods test mStorage before they use it.
    if (size <= 0) return;
    void* memory = KrzMalloc(sizeof(KrzLayerElementStorage));
    if (memory) mStorage = ::new (memory) KrzLayerElementStorage(size);
}

KrzLayerElementArray::~KrzLayerElementArray()
{
    SetStorage(nullptr);
    // Converted buffers that were lent and not released are freed here without being copied back,
    // so pointers to them end with the array.
    for (const ConvertedBuffer& converted : mConverted) KrzFree(converted.buffer);
    mConverted.Free();
}

KrzLayerElementArray* KrzLayerElementArray::Create(KrzTypeCode typeCode) noexcept
{
    return KrzNewLayerArray<KrzLayerElementArray>(typeCode);
}

// Runs the destructor by hand and returns the memory with KrzFree, so the array must come from the
// SDK heap, not from the stack or a member. Null is accepted.
void KrzLayerElementArray::Destroy(KrzLayerElementArray* array) noexcept
{
    if (!array) return;
    array->~KrzLayerElementArray();
    KrzFree(array);
}

// Takes ownership of the new storage and destroys the old one. Passing the current storage must do
// nothing, or it would be destroyed and then kept.
void KrzLayerElementArray::SetStorage(KrzLayerElementStorage* storage) noexcept
{
    if (storage == mStorage) return;
    if (mStorage) {
        mStorage->~KrzLayerElementStorage();
        KrzFree(mStorage);
    }
    mStorage = storage;
}

// ---------------------------------------------------------------------------------------------
// Locks

int KrzLayerElementArray::ReadLock() const noexcept
{
    if (mWriteLocked) return 0;
    if (mBufferAccess & WriteAccess) {
        mStatus = BufferOut;
        return 0;
    }
    // The lock step runs before the lock is counted and may fill or change the values, so counts
    // and addresses taken earlier may no longer hold.
    if (mStorage) mStorage->LockStep();
    return ++mReadLockCount;
}

// Returns the number of read locks left, so 0 is a success here, unlike in ReadLock; -1 means that
// no lock could be dropped.
int KrzLayerElementArray::ReadUnlock() const noexcept
{
    if (mWriteLocked) return -1;
    if (mBufferAccess & WriteAccess) {
        mStatus = BufferOut;
        return -1;
    }
    if (mReadLockCount > 0) return --mReadLockCount;
    return -1;
}

// Refused while readers or a lent buffer with read access exist. Write locks do not nest: a second
// call succeeds without being counted, and a single WriteUnlock ends both.
bool KrzLayerElementArray::WriteLock() noexcept
{
    if (mReadLockCount > 0) return false;
    if (mBufferAccess & ReadAccess) {
        mStatus = BufferOut;
        return false;
    }
    if (mStorage) mStorage->LockStep();
    mWriteLocked = true;
    return true;
}

// For callers that will write every value: the content becomes zero but the count stays. The
// FitExactly call also trims spare room, so 6 entries in 4 blocks end up in 2 blocks with the two
// unused places zeroed.
bool KrzLayerElementArray::WriteLockDiscard() noexcept
{
    if (!WriteLock()) return false;
    if (mStorage && mStorage->HasBlock()) {
        const int count = mStorage->GetCount();
        std::memset(mStorage->Data(), 0, static_cast<std::size_t>(std::int64_t(count) * mStorage->GetElementSize()));
        mStorage->FitExactly(count);
    }
    return true;
}

void KrzLayerElementArray::WriteUnlock() noexcept
{
    // While a buffer is out the lock belongs to it and ends through Release, so the unlock is
    // refused and the flag stays.
    if (mBufferAccess != 0) {
        mStatus = BufferOut;
        return;
    }
    if (mStorage) mStorage->UnlockStep();
    mWriteLocked = false;
}

bool KrzLayerElementArray::IsLocked() const noexcept
{
    // GetDirectPointer takes no lock but sets mRawPointerTaken, so an array whose raw address was
    // given out reports itself as locked too.
    return mRawPointerTaken || mWriteLocked || mReadLockCount > 0 || mBufferAccess != 0;
}

// Write bracket for the editing methods; mStorage must not be null. The flag took tells EndWrite
// whether the lock was taken here or was already the caller's, in which case it must outlive the
// edit.
bool KrzLayerElementArray::BeginWrite(bool& took) noexcept
{
    took = false;
    // This status stays even when the lock succeeds, so the caller has to set its own result after
    // a true return.
    mStatus = WriteLockRefused;
    if (mReadLockCount > 0) return false;
    if (mBufferAccess & ReadAccess) {
        mStatus = BufferOut;
        return false;
    }
    took = !mWriteLocked;
    mStorage->LockStep();
    mWriteLocked = true;
    return true;
}

// Ends only a lock that BeginWrite took. With a buffer still out it leaves the lock alone and sets
// BufferOut, so callers save their own status before the call and let BufferOut win over it.
void KrzLayerElementArray::EndWrite(bool took) noexcept
{
    if (mBufferAccess != 0) {
        mStatus = BufferOut;
        return;
    }
    if (!took) return;
    mStorage->UnlockStep();
    mWriteLocked = false;
}

// Read bracket; mStorage must not be null. Read locks are counted, so took is true on every
// success and nests with the caller's own read locks.
bool KrzLayerElementArray::BeginRead(bool& took) const noexcept
{
    took = false;
    mStatus = ReadLockRefused;
    if (mWriteLocked) return false;
    if (mBufferAccess & WriteAccess) {
        mStatus = BufferOut;
        return false;
    }
    mStorage->LockStep();
    ++mReadLockCount;
    took = true;
    return true;
}

void KrzLayerElementArray::EndRead(bool took) const noexcept
{
    if (took && mReadLockCount > 0) --mReadLockCount;
}

// A type code of None means the caller states no type and is accepted. Otherwise the codes must be
// the same; equal sizes are not enough.
bool KrzLayerElementArray::TypeMatches(KrzArrayTypeCode type) const noexcept
{
    if (type.code == KrzTypeCode::None || type.code == mTypeCode) return true;
    mStatus = TypeMismatch;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Counting and sizing

int KrzLayerElementArray::Count() const noexcept
{
    if (!mStorage) {
        mStatus = BadArgument;
        return 0;
    }
    bool took = false;
    if (!BeginRead(took)) return -1;
    mStatus = Success;
    const int count = mStorage->GetCount();
    EndRead(took);
    return count;
}

// Shared frame of the sizing methods: takes the write lock, runs the body with n raised to at
// least 0, and turns its answer into a status. A false from the body gives BadArgument, also when
// memory was short.
template <typename Body>
void KrzLayerElementArray::Resize(int n, Body body) noexcept
{
    if (!mStorage) {
        mStatus = BadArgument;
        return;
    }
    bool took = false;
    if (!BeginWrite(took)) return;
    mStatus = body(n < 0 ? 0 : n) ? Success : BadArgument;
    const Status result = mStatus;
    EndWrite(took);
    if (mStatus == Success) mStatus = result;
}

void KrzLayerElementArray::SetCount(int n) noexcept
{
    SetCount(n, true);
}

void KrzLayerElementArray::SetCount(int n, bool zero) noexcept
{
    Resize(n, [this, zero](int count) {
        // Read inside the body, so after the lock step. From 5 entries, a count of 8 adds 3 and a
        // count of 3 takes the lowering path.
        const int current = mStorage->GetCount();
        if (count > current) return zero ? mStorage->GrowZeroed(count - current) : mStorage->GrowUnset(count - current);
        mStorage->LowerCount(count);
        return true;
    });
}

// Skips the zeroing for callers that fill the new entries themselves; they must write every entry
// from the old count up to n before anything reads them.
void detail::KrzSetCountUnset(KrzLayerElementArray& array, int n) noexcept
{
    array.SetCount(n, false);
}

// Unlike SetCount, this also brings the capacity to the exact number of blocks, which can move the
// block when the count falls.
void KrzLayerElementArray::ResizeToFit(int n) noexcept
{
    Resize(n, [this](int count) { return mStorage->FitExactly(count); });
}

void KrzLayerElementArray::AddCount(int n) noexcept
{
    if (n < 1) return;
    // Added in 64 bits, so a sum past INT32_MAX is refused instead of wrapping to a negative
    // count: 2,000,000,000 + 500,000,000 is over the limit of 2,147,483,647.
    const std::int64_t target = std::int64_t(mStorage ? mStorage->GetCount() : 0) + n;
    if (target > INT32_MAX) {
        mStatus = BadArgument;
        return;
    }
    SetCount(static_cast<int>(target));
}

// Gives the whole block back, where SetCount(0) goes through LowerCount and ResizeToFit(0) still
// keeps one block.
void KrzLayerElementArray::Empty() noexcept
{
    Resize(0, [this](int) {
        mStorage->Free();
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Element access

int KrzLayerElementArray::InsertValue(int index, bool atEnd, const void* value, KrzArrayTypeCode type) noexcept
{
    mStatus = BadArgument;
    if (!mStorage || !value) return -1;
    if (!TypeMatches(type)) return -1;
    if (!atEnd && (index < 0 || index > mStorage->GetCount())) {
        mStatus = BadArgument;
        return -1;
    }
    bool took = false;
    if (!BeginWrite(took)) return -1;
    // The lock step may have filled the values (node-synchronised arrays): the end is known now.
    const int count = mStorage->GetCount();
    const int at = mStorage->Insert(atEnd || index > count ? count : index, value);
    mStatus = at < 0 ? BadArgument : Success;
    const Status result = mStatus;
    EndWrite(took);
    if (mStatus == Success) mStatus = result;
    return at;
}

int KrzLayerElementArray::InsertAt(int index, const void* value, KrzArrayTypeCode type) noexcept
{
    return InsertValue(index, false, value, type);
}

int KrzLayerElementArray::Append(const void* value, KrzArrayTypeCode type) noexcept
{
    return InsertValue(0, true, value, type);
}

// Copies one element's worth of bytes over an existing entry and does not extend the array. The
// index is tested before and after the lock is taken.
bool KrzLayerElementArray::Overwrite(int index, const void* value, KrzArrayTypeCode type) noexcept
{
    mStatus = BadArgument;
    if (!mStorage || !value || index < 0 || index >= mStorage->GetCount()) return false;
    if (!TypeMatches(type)) return false;
    bool took = false;
    if (!BeginWrite(took)) return false;
    // The lock step may have changed the values (node-synchronised arrays).
    const bool inRange = index < mStorage->GetCount();
    if (inRange) std::memcpy(mStorage->At(index), value, static_cast<std::size_t>(mStorage->GetElementSize()));
    mStatus = inRange ? Success : BadArgument;
    EndWrite(took);
    return inRange && mStatus == Success;
}

bool KrzLayerElementArray::OverwriteLast(const void* value, KrzArrayTypeCode type) noexcept
{
    // An empty array gives index -1, which the range check in Overwrite refuses.
    return Overwrite(mStorage ? mStorage->GetCount() - 1 : -1, value, type);
}

// The destination is required and receives the removed value, so it must have room for one element
// of the array.
bool KrzLayerElementArray::RemoveAt(int index, void* destination, KrzArrayTypeCode type) noexcept
{
    mStatus = BadArgument;
    if (!mStorage || !destination || index < 0 || index >= mStorage->GetCount()) return false;
    if (!TypeMatches(type)) return false;
    bool took = false;
    if (!BeginWrite(took)) return false;
    const bool inRange = index < mStorage->GetCount();
    if (inRange) {
        // Has to come before Remove, which moves the following entries over this place.
        std::memcpy(destination, mStorage->At(index), static_cast<std::size_t>(mStorage->GetElementSize()));
        mStorage->Remove(index);
    }
    mStatus = inRange ? Success : BadArgument;
    const Status result = mStatus;
    EndWrite(took);
    if (mStatus == Success) mStatus = result;
    return mStatus == Success;
}

bool KrzLayerElementArray::RemoveLast(void* destination, KrzArrayTypeCode type) noexcept
{
    return RemoveAt(mStorage ? mStorage->GetCount() - 1 : -1, destination, type);
}

// Removes one entry whose bytes equal the value. The same memory is the search key and then the
// destination, so it ends with the bytes it started with.
bool KrzLayerElementArray::RemoveValue(void* value, KrzArrayTypeCode type) noexcept
{
    mStatus = BadArgument;
    if (!mStorage || !value) return false;
    if (!TypeMatches(type)) return false;
    const int found = Find(value);
    if (found < 0) return false;
    return RemoveAt(found, value);
}

// The type argument is not checked, so the destination must have room for the array's own element
// size whatever the caller passes.
bool KrzLayerElementArray::CopyOut(int index, void* destination, KrzArrayTypeCode) const noexcept
{
    mStatus = BadArgument;
    if (!mStorage || !destination) return false;
    const int size = mStorage->GetElementSize();
    if (index < 0 || index >= mStorage->GetCount()) {
        // An index out of range still leaves a defined zero value in the destination; a refused
        // lock, by contrast, leaves it untouched.
        std::memset(destination, 0, static_cast<std::size_t>(size));
        return false;
    }
    bool took = false;
    if (!BeginRead(took)) return false;
    const bool inRange = index < mStorage->GetCount();
    if (inRange) std::memcpy(destination, mStorage->At(index), static_cast<std::size_t>(size));
    mStatus = inRange ? Success : BadArgument;
    EndRead(took);
    return mStatus == Success;
}

bool KrzLayerElementArray::CopyLast(void* destination) const noexcept
{
    return CopyOut(mStorage ? mStorage->GetCount() - 1 : -1, destination);
}

// Walks from the given position by step, 1 or -1, until it leaves the array. Values are compared
// as bytes, so 0.0 and -0.0 differ and a NaN matches one with the same bits. Not found gives -1
// with status Success, while a refused lock also gives -1 but leaves its own status.
int KrzLayerElementArray::Search(int from, int step, const void* value) const noexcept
{
    bool took = false;
    if (!BeginRead(took)) return -1;
    const auto size = static_cast<std::size_t>(mStorage->GetElementSize());
    const int count = mStorage->GetCount();
    int found = -1;
    for (int i = from; i >= 0 && i < count; i += step) {
        if (std::memcmp(mStorage->At(i), value, size) == 0) {
            found = i;
            break;
        }
    }
    mStatus = Success;
    EndRead(took);
    return found;
}

int KrzLayerElementArray::FindAfter(int start, const void* value, KrzArrayTypeCode) const noexcept
{
    mStatus = BadArgument;
    // A start of -1 searches from entry 0. The sum is made in 64 bits so that it cannot overflow
    // at INT32_MAX; below, start is known to be less than the count.
    if (!mStorage || !value || std::int64_t(start) + 1 < 0 || start >= mStorage->GetCount()) return -1;
    return Search(start + 1, 1, value);
}

int KrzLayerElementArray::FindBefore(int start, const void* value, KrzArrayTypeCode) const noexcept
{
    mStatus = BadArgument;
    // A start equal to the count is allowed and begins at the last entry: 5 of 5 looks at 4 down
    // to 0. Below 1 nothing comes before it.
    if (!mStorage || !value || start < 1 || start > mStorage->GetCount()) return -1;
    return Search(start - 1, -1, value);
}

// Compares bytes without taking locks or touching mStatus, so the lock step does not fill an array
// first. Different types of the same size can be equal.
bool KrzLayerElementArray::Equals(const KrzLayerElementArray& other) const noexcept
{
    if (this == &other) return true;
    // Arrays without values are equal whatever their types; only bytes need equal value sizes.
    const int count = mStorage ? mStorage->GetCount() : 0;
    if (count != (other.mStorage ? other.mStorage->GetCount() : 0)) return false;
    if (count == 0) return true;
    if (mStorage->GetElementSize() != other.mStorage->GetElementSize()) return false;
    return std::memcmp(mStorage->Data(), other.mStorage->Data(),
                       static_cast<std::size_t>(std::int64_t(count) * mStorage->GetElementSize())) == 0;
}

// Hands out the start of the values with no lock and no lock step. The address holds only until
// the block is reallocated or freed.
void* KrzLayerElementArray::GetDirectPointer() noexcept
{
    mRawPointerTaken = true;
    return mStorage ? mStorage->Data() : nullptr;
}

// The lock covers just the lookup unless the caller already holds it, so the address outlives the
// lock. It stops being valid once an insert or resize moves the block.
void* KrzLayerElementArray::GetWritablePointer(int index, KrzArrayTypeCode type) noexcept
{
    mStatus = BadArgument;
    if (!mStorage) return nullptr;
    if (!TypeMatches(type)) return nullptr;
    bool took = false;
    if (!BeginWrite(took)) return nullptr;
    void* address = nullptr;
    if (index >= 0 && index < mStorage->GetCount()) {
        address = mStorage->At(index);
        mStatus = Success;
    } else {
        mStatus = BadArgument;
    }
    const Status result = mStatus;
    EndWrite(took);
    if (mStatus == Success) mStatus = result;
    return address;
}

// For callers inside their own write lock: it takes none and runs no lock step, so the address
// belongs to the locked content.
bool KrzLayerElementArray::GetWritablePointerIfLocked(int index, void** destination, KrzArrayTypeCode type) noexcept
{
    mStatus = BadArgument;
    if (!mStorage || !destination) return false;
    *destination = nullptr;
    if (!TypeMatches(type)) return false;
    if (!mWriteLocked) {
        mStatus = WriteLockRefused;
        return false;
    }
    if (index < 0 || index >= mStorage->GetCount()) {
        mStatus = BadArgument;
        return false;
    }
    *destination = mStorage->At(index);
    mStatus = Success;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Borrowed buffers

namespace {

// Conversions into and out of a borrowed buffer work on raw memory, so only value types without
// construction qualify.
bool IsPlainValueCode(KrzTypeCode code) noexcept
{
    switch (code) {
    case KrzTypeCode::None:
    case KrzTypeCode::KString:
    case KrzTypeCode::Blob:
    case KrzTypeCode::Distance:
    case KrzTypeCode::DateTime:
        return false;
    default:
        return KrzIsKnownTypeCode(code);
    }
}

} // namespace

// Lends the values as the wanted type and keeps the lock until Release. The array's own type gets
// the stored block itself; another type gets a converted copy. Write access without read access
// first zeroes the content. A null result leaves no lock or access behind that was not there
// before.
void* KrzLayerElementArray::GetLocked(std::uint32_t access, KrzArrayTypeCode type) noexcept
{
    if (!mStorage) {
        mStatus = BadArgument;
        return nullptr;
    }
    const bool read = (access & ReadAccess) != 0;
    const bool write = (access & WriteAccess) != 0;
    bool tookRead = false;
    bool tookWrite = false;
    // Remembered so that a failed call gives back only a write lock it took itself.
    const bool wasWriteLocked = mWriteLocked;
    if (write && !read) {
        if (mReadLockCount > 0) {
            mStatus = LockConflict;
            return nullptr;
        }
        if (!WriteLockDiscard()) return nullptr;
        tookWrite = !wasWriteLocked;
    } else if (write) {
        if (mReadLockCount > 0) return nullptr;
        if (mBufferAccess & ReadAccess) {
            mStatus = BufferOut;
            return nullptr;
        }
        mStorage->LockStep();
        mWriteLocked = true;
        tookWrite = !wasWriteLocked;
    } else if (read) {
        if (mWriteLocked) {
            mStatus = LockConflict;
            return nullptr;
        }
        if (mBufferAccess & WriteAccess) {
            mStatus = BufferOut;
            return nullptr;
        }
        // Must come before the data address is read, since the lock step may fill the array and so
        // move the block.
        mStorage->LockStep();
        ++mReadLockCount;
        tookRead = true;
    }
    const std::uint32_t previousAccess = mBufferAccess;
    mBufferAccess |= access & ReadWriteAccess;

    const KrzTypeCode wanted = type.code == KrzTypeCode::None ? mTypeCode : type.code;
    void* result = nullptr;
    if (wanted == mTypeCode) {
        result = mStorage->Data();
    } else {
        std::uint64_t stride = 0;
        ConvertCopy(wanted, result, stride);
        // The stride follows the converted copy while it is out: 8-byte values lent as a 4-byte
        // type have stride 4, and Release sets it back to 8.
        if (result) mStride = stride;
    }
    if (result) return result;

    // Nothing could be lent, for example because an empty array has nothing to convert, so access
    // flags and locks go back to their state at entry.
    mBufferAccess = previousAccess;
    if (tookRead && mReadLockCount > 0) --mReadLockCount;
    if (tookWrite) {
        mStorage->UnlockStep();
        mWriteLocked = false;
    }
    return nullptr;
}

// Builds a converted copy of all values and lists it with its count and type, which Release and
// CopyBack need later. The buffer stays null when a type does not qualify, the array is empty,
// memory is short or any single value cannot be converted.
void KrzLayerElementArray::ConvertCopy(KrzArrayTypeCode type, void*& buffer, std::uint64_t& stride) noexcept
{
    buffer = nullptr;
    const KrzTypeCode target = type.code;
    const int targetSize = ElementSizeOf(target);
    stride = static_cast<std::uint64_t>(targetSize);
    if (!mStorage || !IsPlainValueCode(target) || !IsPlainValueCode(mTypeCode) || targetSize <= 0) return;
    const int count = mStorage->GetCount();
    // The size is checked again for the target type, whose values may be larger than the stored
    // ones.
    if (count <= 0 || !KrzLayerElementStorage::CountIsSane(count, targetSize)) return;
    const std::size_t bytes = static_cast<std::size_t>(std::int64_t(count) * targetSize);
    void* converted = KrzMalloc(bytes);
    if (!converted) return;
    // Conversions that fill part of a value (three components into four) leave the rest zero.
    std::memset(converted, 0, bytes);
    unsigned char* to = static_cast<unsigned char*>(converted);
    for (int i = 0; i < count; ++i) {
        if (!KrzTypeConvert(to + std::int64_t(i) * targetSize, target, mStorage->At(i), mTypeCode)) {
            KrzFree(converted);
            return;
        }
    }
    // An unlisted buffer could not be recognised by Release, so a failed entry in the list means
    // the buffer is not lent at all.
    if (mConverted.Add(ConvertedBuffer{converted, count, target}) < 0) {
        KrzFree(converted);
        return;
    }
    buffer = converted;
}

// Ends a loan: first the locks and access flags, then the buffer. A null buffer still drops the
// lock. The pointer is set to null only when the buffer was recognised.
void KrzLayerElementArray::Release(void*& buffer, KrzArrayTypeCode) noexcept
{
    // Kept because the flags are cleared before the copy-back, which needs them cleared to take
    // and end its own write lock, yet still has to know whether the loan was for writing.
    const std::uint32_t entryAccess = mBufferAccess;
    if (entryAccess & WriteAccess) {
        mBufferAccess = 0;
        if (mStorage) mStorage->UnlockStep();
        mWriteLocked = false;
    }
    if (entryAccess & ReadAccess) {
        if (!mWriteLocked) {
            if (mBufferAccess & WriteAccess) {
                mStatus = BufferOut;
            } else {
                if (mReadLockCount > 0) --mReadLockCount;
                // Read loans share one flag, so it falls only with the last read lock: with two
                // loans out, the first release leaves count 1 and the flag set.
                if (mReadLockCount == 0) mBufferAccess &= ~static_cast<std::uint32_t>(ReadAccess);
            }
        }
    }
    if (!buffer) return;

    int listed = -1;
    for (int i = 0; i < mConverted.GetCount(); ++i) {
        if (mConverted[i].buffer == buffer) {
            listed = i;
            break;
        }
    }
    // The pointer must be a listed copy or the start of the stored block; an address further
    // inside the block is not recognised. The locks were already dropped above.
    if (listed < 0 && !(mStorage && buffer == mStorage->Data())) {
        mStatus = UnknownBuffer;
        return;
    }
    if (listed >= 0) {
        const ConvertedBuffer converted = mConverted.RemoveAt(listed);
        // A copy lent only for reading is thrown away, so changes made in it do not reach the
        // array.
        if (entryAccess & WriteAccess) CopyBack(converted);
        KrzFree(converted.buffer);
    }
    buffer = nullptr;
    mStride = static_cast<std::uint64_t>(ElementSizeOf(mTypeCode));
}

// Converts the lent copy back to the stored type. The array ends with the count it had when the
// buffer was lent, even if that count changed in between.
void KrzLayerElementArray::CopyBack(const ConvertedBuffer& converted) noexcept
{
    // Converted into scratch first: the content changes only when every value came back.
    const int count = converted.count;
    const int size = mStorage->GetElementSize();
    const int sourceSize = ElementSizeOf(converted.type);
    const std::size_t bytes = static_cast<std::size_t>(std::int64_t(count) * size);
    void* scratch = KrzMalloc(bytes);
    if (!scratch) {
        mStatus = CopyBackFailed;
        return;
    }
    unsigned char* to = static_cast<unsigned char*>(scratch);
    const int current = mStorage->GetCount();
    // Scratch starts with the current values, so parts that a conversion does not write keep their
    // content. With 6 values lent and 4 present now, entries 0 to 3 start from those and 4 and 5
    // from zero.
    const int kept = current < count ? current : count;
    std::memset(to, 0, bytes);
    if (kept > 0) std::memcpy(to, mStorage->Data(), static_cast<std::size_t>(std::int64_t(kept) * size));
    const unsigned char* from = static_cast<const unsigned char*>(converted.buffer);
    for (int i = 0; i < count; ++i) {
        if (!KrzTypeConvert(to + std::int64_t(i) * size, mTypeCode, from + std::int64_t(i) * sourceSize, converted.type)) {
            KrzFree(scratch);
            mStatus = CopyBackFailed;
            return;
        }
    }
    bool took = false;
    // A refusal leaves the content alone and keeps the status that BeginWrite set.
    if (!BeginWrite(took)) {
        KrzFree(scratch);
        return;
    }
    if (mStorage->FitExactly(count)) {
        if (count > 0) std::memcpy(mStorage->Data(), scratch, bytes);
        mStatus = Success;
    } else {
        mStatus = CopyBackFailed;
    }
    KrzFree(scratch);
    const Status result = mStatus;
    EndWrite(took);
    if (mStatus == Success) mStatus = result;
}

// ---------------------------------------------------------------------------------------------
// Assignment

bool KrzLayerElementArray::AssignFrom(const KrzLayerElementArray& other) noexcept
{
    if (this == &other) return true;
    // Set in advance because WriteLock sets no status of its own when readers refuse it.
    mStatus = WriteLockRefused;
    if (!mStorage || !other.mStorage || mStorage->GetElementSize() != other.mStorage->GetElementSize()) {
        mStatus = BadArgument;
        return false;
    }
    // WriteLock does not tell whether the lock was already held, so this keeps a caller's own lock
    // in place at the end.
    const bool wasWriteLocked = mWriteLocked;
    // Every value is overwritten below, so the discard's zeroing would be wasted work.
    if (!WriteLock()) return false;
    bool readTook = false;
    bool copied = false;
    if (other.BeginRead(readTook)) {
        const int count = other.mStorage->GetCount();
        if (mStorage->FitExactly(count)) {
            if (count > 0) {
                std::memcpy(mStorage->Data(), other.mStorage->Data(),
                            static_cast<std::size_t>(std::int64_t(count) * mStorage->GetElementSize()));
            }
            copied = true;
        }
        other.mStatus = Success;
        other.EndRead(readTook);
    }
    EndWrite(!wasWriteLocked);
    // BufferOut from EndWrite is kept in the status, while the return value still tells whether
    // the values were copied.
    if (mStatus != BufferOut) mStatus = copied ? Success : BadArgument;
    return copied;
}

} // namespace krzsdk
