// Reference-counted byte buffer on the SDK's memory hooks.
#include "foundation/KrzBlob.h"

#include "foundation/KrzMemory.h"

#include <cstring>
#include <utility>

namespace krzsdk {

namespace {

// Allocates counter (set to 1) and buffer together or not at all.
bool AllocateShared(std::int32_t size, std::int32_t*& counter, void*& data) noexcept
{
    // The size must be positive; the callers test that first. When the second allocation fails the
    // counter is freed again, so the caller has nothing to clean up.
    counter = static_cast<std::int32_t*>(KrzMalloc(sizeof(std::int32_t)));
    if (counter == nullptr) return false;
    data = KrzMalloc(static_cast<std::size_t>(size));
    if (data == nullptr) {
        KrzFree(counter);
        counter = nullptr;
        return false;
    }
    *counter = 1;
    return true;
}

} // namespace

KrzBlob::KrzBlob(std::int32_t size) noexcept
{
    if (size <= 0) return;
    std::int32_t* counter = nullptr;
    void* data = nullptr;
    // A failure leaves the members at their defaults, so the blob looks like any empty one; Size()
    // tells the caller.
    if (!AllocateShared(size, counter, data)) return;
    mCounter = counter;
    mData = data;
    mSize = size;
}

KrzBlob::KrzBlob(const void* data, std::int32_t size) noexcept
{
    Assign(data, size);
}

KrzBlob::KrzBlob(const KrzBlob& other) noexcept
    : mCounter(other.mCounter), mData(other.mData), mSize(other.mSize)
{
    if (mCounter != nullptr) ++*mCounter;
}

KrzBlob& KrzBlob::operator=(const KrzBlob& other) noexcept
{
    if (this == &other) return *this;
    if (other.mCounter != nullptr) ++*other.mCounter;  // before releasing: the buffer may be ours
    Release();
    mCounter = other.mCounter;
    mData = other.mData;
    mSize = other.mSize;
    return *this;
}

KrzBlob::~KrzBlob()
{
    Release();
}

bool KrzBlob::Assign(const void* data, std::int32_t size) noexcept
{
    // Emptying the blob counts as success, also for a null pointer with a positive size.
    if (size <= 0 || data == nullptr) {
        Release();
        return true;
    }
    std::int32_t* counter = nullptr;
    void* copy = nullptr;
    // Copy before releasing: data may point into our own buffer.
    if (!AllocateShared(size, counter, copy)) {
        Release();
        return false;
    }
    std::memcpy(copy, data, static_cast<std::size_t>(size));
    Release();
    mCounter = counter;
    mData = copy;
    mSize = size;
    return true;
}

void* KrzBlob::Modify() noexcept
{
    // A sole owner gets the buffer itself. If the blob is copied afterwards, the pointer writes
    // into both blobs, so Modify must be called again after a copy.
    if (mCounter == nullptr || *mCounter <= 1) return mData;
    std::int32_t* counter = nullptr;
    void* copy = nullptr;
    if (!AllocateShared(mSize, counter, copy)) return nullptr;
    // Release sets mSize to 0, so the size is saved first. The count was above 1, so Release just
    // gives up one share here.
    const std::int32_t size = mSize;
    std::memcpy(copy, mData, static_cast<std::size_t>(size));
    Release();
    mCounter = counter;
    mData = copy;
    mSize = size;
    return mData;
}

// Each buffer keeps its number of owners, so the counters need no change.
void KrzBlob::Swap(KrzBlob& other) noexcept
{
    std::swap(mCounter, other.mCounter);
    std::swap(mData, other.mData);
    std::swap(mSize, other.mSize);
}

// Gives up this blob's share and frees buffer and counter when it was the last. The members are
// cleared, so a second call does nothing.
void KrzBlob::Release() noexcept
{
    if (mCounter != nullptr) {
        if (*mCounter <= 1) {
            KrzFree(mData);
            KrzFree(mCounter);
        } else {
            --*mCounter;
        }
    }
    mCounter = nullptr;
    mData = nullptr;
    mSize = 0;
}

bool KrzBlob::operator==(const KrzBlob& other) const noexcept
{
    if (mSize != other.mSize) return false;
    // The size test keeps null pointers away from memcmp; blobs sharing one buffer are equal
    // without reading it.
    if (mSize == 0 || mData == other.mData) return true;
    return std::memcmp(mData, other.mData, static_cast<std::size_t>(mSize)) == 0;
}

} // namespace krzsdk
