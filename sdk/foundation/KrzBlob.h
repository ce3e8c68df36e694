// KrzBlob: a shared, reference-counted byte buffer. Copies share the buffer (constant time); the
// last owner frees it through KrzFree. Modify() gives a private copy before writing. Counter and
// data are null exactly when the size is 0. Not thread-safe: the count is a plain integer.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzBlob {
public:
    KrzBlob() noexcept = default;
    // size > 0: a new, uninitialised buffer; size <= 0 or allocation failure: empty.
    explicit KrzBlob(std::int32_t size) noexcept;
    KrzBlob(const void* data, std::int32_t size) noexcept;
    KrzBlob(const KrzBlob& other) noexcept;
    KrzBlob& operator=(const KrzBlob& other) noexcept;
    ~KrzBlob();

    // Replaces the content by a private copy of size bytes from data. A size <= 0, a null data
    // pointer or an allocation failure leaves the blob empty; false on an allocation failure.
    bool Assign(const void* data, std::int32_t size) noexcept;

    // Writable bytes: takes a private copy first when the buffer is shared. Null for an empty
    // blob, and null (blob unchanged, still shared) when that copy cannot be allocated.
    void* Modify() noexcept;
    const void* Access() const noexcept { return mData; }
    std::int32_t Size() const noexcept { return mSize; }

    void Reset() noexcept { Release(); }
    // Exchanges the contents; allocates nothing, so it cannot fail.
    void Swap(KrzBlob& other) noexcept;

    // Same size and, unless empty, the same bytes.
    bool operator==(const KrzBlob& other) const noexcept;
    bool operator!=(const KrzBlob& other) const noexcept { return !(*this == other); }

private:
    void Release() noexcept;

    std::int32_t* mCounter = nullptr;
    void* mData = nullptr;
    std::int32_t mSize = 0;
};

} // namespace krzsdk
