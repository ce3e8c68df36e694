// KrzLayerElementArray: the typed, growable value array behind every layer element, with its
// single-thread lock bookkeeping (counted read locks, one write lock, borrowed buffers in place or
// converted to another type code) and a last-status code read after each call. Nothing throws;
// every size is checked in 64 bits and refused with status 3 past a sane cap.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzColor.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzTypeCode.h"
#include "foundation/math/KrzVector.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace krzsdk {

class KrzSurfaceMaterial;
class KrzTexture;

// A type-code argument: 0 stands for the array's own type. Takes both the enum and a plain int.
struct KrzArrayTypeCode {
    constexpr KrzArrayTypeCode() noexcept = default;
    constexpr KrzArrayTypeCode(KrzTypeCode value) noexcept : code(value) {}
    constexpr KrzArrayTypeCode(int value) noexcept : code(static_cast<KrzTypeCode>(value)) {}
    KrzTypeCode code = KrzTypeCode::None;
};

// The values behind one array: one heap block (a header of count and capacity, then the values).
// The capacity counts blocks of four values. The lock and unlock steps let a subclass keep the
// values in step with something else; they do nothing here.
class KrzLayerElementStorage {
public:
    // Above this many values (or 4 GiB of values) every sizing operation is refused.
    static constexpr std::int64_t kMaxCount = std::int64_t(1) << 28;

    explicit KrzLayerElementStorage(int elementSize) noexcept : mElementSize(elementSize) {}
    virtual ~KrzLayerElementStorage();
    KrzLayerElementStorage(const KrzLayerElementStorage&) = delete;
    KrzLayerElementStorage& operator=(const KrzLayerElementStorage&) = delete;

    // Runs when a write lock ends.
    virtual void UnlockStep() noexcept {}
    // Runs whenever a read or write lock is taken.
    virtual void LockStep() noexcept {}

    int GetCount() const noexcept { return mBlock ? mBlock->count : 0; }
    int GetCapacity() const noexcept { return mBlock ? mBlock->capacity : 0; }
    int GetElementSize() const noexcept { return mElementSize; }
    bool HasBlock() const noexcept { return mBlock != nullptr; }
    unsigned char* Data() const noexcept
    {
        return mBlock ? reinterpret_cast<unsigned char*>(mBlock) + sizeof(Header) : nullptr;
    }
    unsigned char* At(int index) const noexcept { return Data() + std::int64_t(index) * mElementSize; }

    // Appends n zeroed values (growth in blocks of four; a block that must grow takes at least half
    // again its capacity); false, nothing changed, when refused.
    bool GrowZeroed(std::int64_t n) noexcept { return Grow(n, true); }
    // As GrowZeroed, but the new values are left for the caller to write, every one of them.
    bool GrowUnset(std::int64_t n) noexcept { return Grow(n, false); }
    // Makes the block exactly the blocks of four that n needs (at least one); false when refused.
    bool FitExactly(std::int64_t n) noexcept;
    // Lowers the count; the block stays.
    void LowerCount(int n) noexcept
    {
        if (mBlock && n >= 0 && n < mBlock->count) mBlock->count = n;
    }
    // Inserts one value at index (clamped to the count); -1 when the block cannot grow.
    int Insert(int index, const void* value) noexcept;
    void Remove(int index) noexcept;
    void Free() noexcept;

    static bool CountIsSane(std::int64_t n, int elementSize) noexcept
    {
        return n >= 0 && n <= kMaxCount && n * elementSize <= (std::int64_t(1) << 32);
    }

private:
    struct Header {
        std::int32_t count;
        std::int32_t capacity;
    };
    static constexpr int kMaxElementSize = 128;
    bool Grow(std::int64_t n, bool zero) noexcept;
    bool Reallocate(std::int64_t blocks) noexcept;
    int InsertMoved(int index, const void* value) noexcept;

    Header* mBlock = nullptr;
    std::int32_t mElementSize;
};

class KrzLayerElementArray;

namespace detail {
// As SetCount, for a reader that writes every value the larger count exposes before the array is
// read: those values are not zeroed first. Sizing, status and memory answers are SetCount's.
void KrzSetCountUnset(KrzLayerElementArray& array, int n) noexcept;
} // namespace detail

class KrzLayerElementArray {
public:
    // Last-status codes.
    enum Status : std::int32_t {
        Success = 0,
        TypeMismatch = 1,
        CopyBackFailed = 2,
        BadArgument = 3,
        LockConflict = 4,
        WriteLockRefused = 5,
        ReadLockRefused = 6,
        UnknownBuffer = 7,
        BufferOut = 8,
    };
    // Access flags of a borrowed buffer.
    enum Access : std::uint32_t { ReadAccess = 1, WriteAccess = 2, ReadWriteAccess = 3 };

    explicit KrzLayerElementArray(KrzTypeCode typeCode) noexcept;
    virtual ~KrzLayerElementArray();
    KrzLayerElementArray(const KrzLayerElementArray&) = delete;
    KrzLayerElementArray& operator=(const KrzLayerElementArray&) = delete;

    KrzTypeCode GetTypeCode() const noexcept { return mTypeCode; }
    Status GetStatus() const noexcept { return mStatus; }
    int GetElementSize() const noexcept { return mStorage ? mStorage->GetElementSize() : 0; }
    // Room in values (four per capacity block), for callers that watch the growth.
    int GetCapacity() const noexcept { return mStorage ? mStorage->GetCapacity() : 0; }
    bool HasStorage() const noexcept { return mStorage != nullptr; }

    // Lock primitives.
    int ReadLock() const noexcept;
    int ReadUnlock() const noexcept;
    bool WriteLock() noexcept;
    bool WriteLockDiscard() noexcept;
    void WriteUnlock() noexcept;
    bool IsLocked() const noexcept;
    int GetReadLockCount() const noexcept { return mReadLockCount; }
    bool IsWriteLocked() const noexcept { return mWriteLocked; }

    // Counting and sizing.
    int Count() const noexcept;
    void SetCount(int n) noexcept;
    void ResizeToFit(int n) noexcept;
    void AddCount(int n) noexcept;
    void Empty() noexcept;

    // Element access; values are given by address and copied bytewise.
    int Append(const void* value, KrzArrayTypeCode type = {}) noexcept;
    int InsertAt(int index, const void* value, KrzArrayTypeCode type = {}) noexcept;
    bool Overwrite(int index, const void* value, KrzArrayTypeCode type = {}) noexcept;
    bool OverwriteLast(const void* value, KrzArrayTypeCode type = {}) noexcept;
    bool RemoveAt(int index, void* destination, KrzArrayTypeCode type = {}) noexcept;
    bool RemoveLast(void* destination, KrzArrayTypeCode type = {}) noexcept;
    bool RemoveValue(void* value, KrzArrayTypeCode type = {}) noexcept;
    bool CopyOut(int index, void* destination, KrzArrayTypeCode type = {}) const noexcept;
    bool CopyFirst(void* destination) const noexcept { return CopyOut(0, destination); }
    bool CopyLast(void* destination) const noexcept;
    int Find(const void* value, KrzArrayTypeCode type = {}) const noexcept { return FindAfter(-1, value, type); }
    int FindAfter(int start, const void* value, KrzArrayTypeCode type = {}) const noexcept;
    int FindBefore(int start, const void* value, KrzArrayTypeCode type = {}) const noexcept;
    // Same count and bytes; arrays of different value sizes are never equal.
    bool Equals(const KrzLayerElementArray& other) const noexcept;
    void* GetDirectPointer() noexcept;
    void* GetWritablePointer(int index, KrzArrayTypeCode type = {}) noexcept;
    bool GetWritablePointerIfLocked(int index, void** destination, KrzArrayTypeCode type = {}) noexcept;
    // Takes ownership of `storage` (allocated with KrzMalloc and placement new).
    void SetStorage(KrzLayerElementStorage* storage) noexcept;
    KrzLayerElementStorage* GetStorage() const noexcept { return mStorage; }

    // Borrowed buffers.
    virtual void* GetLocked(std::uint32_t access, KrzArrayTypeCode type = {}) noexcept;
    virtual void Release(void*& buffer, KrzArrayTypeCode type = {}) noexcept;
    virtual std::uint64_t GetStride() const noexcept { return mStride; }
    virtual void ConvertCopy(KrzArrayTypeCode type, void*& buffer, std::uint64_t& stride) noexcept;

    // Bulk copy of another array's values (same value size); true when copied.
    bool AssignFrom(const KrzLayerElementArray& other) noexcept;

    // Arrays are made on the SDK heap: Create gives null when memory is short.
    static KrzLayerElementArray* Create(KrzTypeCode typeCode) noexcept;
    static void Destroy(KrzLayerElementArray* array) noexcept;

    // The storage element size of a type code (8 for references).
    static int ElementSizeOf(KrzTypeCode code) noexcept;

protected:
    // The transient write lock of the element and sizing operations. Begin sets status 5 first;
    // End releases only a lock that Begin took and reports a buffer still out with status 8.
    bool BeginWrite(bool& took) noexcept;
    void EndWrite(bool took) noexcept;
    bool BeginRead(bool& took) const noexcept;
    void EndRead(bool took) const noexcept;
    bool TypeMatches(KrzArrayTypeCode type) const noexcept;
    template <typename Body>
    void Resize(int n, Body body) noexcept;

private:
    friend void detail::KrzSetCountUnset(KrzLayerElementArray& array, int n) noexcept;
    void SetCount(int n, bool zero) noexcept;

    struct ConvertedBuffer {
        void* buffer;
        std::int32_t count;
        KrzTypeCode type;
    };
    void CopyBack(const ConvertedBuffer& converted) noexcept;
    int InsertValue(int index, bool atEnd, const void* value, KrzArrayTypeCode type) noexcept;
    // First equal value from `from` walking by `step` (+1 or -1), under a transient read lock.
    int Search(int from, int step, const void* value) const noexcept;

    KrzTypeCode mTypeCode;
    mutable Status mStatus = Success;
    mutable std::int32_t mReadLockCount = 0;
    bool mWriteLocked = false;
    KrzLayerElementStorage* mStorage = nullptr;
    std::uint64_t mStride = 0;
    mutable std::uint32_t mBufferAccess = 0;
    bool mRawPointerTaken = false;
    KrzArray<ConvertedBuffer> mConverted;
};

using KrzLayerElementArrayStatus = KrzLayerElementArray::Status;

// The type code that stands for each value type of the typed arrays.
template <typename T> struct KrzLayerValueCode { static constexpr KrzTypeCode code = KrzTypeCode::Reference; };
template <> struct KrzLayerValueCode<bool> { static constexpr KrzTypeCode code = KrzTypeCode::Bool; };
template <> struct KrzLayerValueCode<std::int32_t> { static constexpr KrzTypeCode code = KrzTypeCode::Integer; };
template <> struct KrzLayerValueCode<float> { static constexpr KrzTypeCode code = KrzTypeCode::Float; };
template <> struct KrzLayerValueCode<double> { static constexpr KrzTypeCode code = KrzTypeCode::Number; };
template <> struct KrzLayerValueCode<KrzVector2> { static constexpr KrzTypeCode code = KrzTypeCode::Vector2; };
template <> struct KrzLayerValueCode<KrzVector4> { static constexpr KrzTypeCode code = KrzTypeCode::Vector4; };
template <> struct KrzLayerValueCode<KrzColor> { static constexpr KrzTypeCode code = KrzTypeCode::Vector4; };

// A typed array: the default value answers a typed read that cannot copy an element (white for
// colours, zero otherwise).
template <typename T>
class KrzLayerElementArrayTemplate : public KrzLayerElementArray {
public:
    explicit KrzLayerElementArrayTemplate(KrzTypeCode typeCode = KrzLayerValueCode<T>::code) noexcept
        : KrzLayerElementArray(typeCode)
    {
    }

    // The default value overwritten by the element; the default alone when it cannot be read.
    T GetAt(int index) const noexcept
    {
        T value = DefaultValue();
        CopyOut(index, static_cast<void*>(&value));
        return value;
    }
    T operator[](int index) const noexcept { return GetAt(index); }
    int Add(const T& value) noexcept { return Append(&value); }
    bool SetAt(int index, const T& value) noexcept { return Overwrite(index, &value); }
    T RemoveAt(int index) noexcept
    {
        T value = DefaultValue();
        KrzLayerElementArray::RemoveAt(index, static_cast<void*>(&value));
        return value;
    }
    using KrzLayerElementArray::RemoveAt;
    int Find(const T& value) const noexcept { return KrzLayerElementArray::Find(&value); }
    using KrzLayerElementArray::Find;

    // Copies the other's values; nothing when both are the same array.
    KrzLayerElementArrayTemplate& operator=(const KrzLayerElementArrayTemplate& other) noexcept
    {
        if (this != &other) AssignFrom(other);
        return *this;
    }

    static T DefaultValue() noexcept
    {
        if constexpr (std::is_same_v<T, KrzColor>) {
            return KrzColor();
        } else {
            T value;
            std::memset(static_cast<void*>(&value), 0, sizeof(T));
            return value;
        }
    }
};

using KrzLayerElementArrayBool = KrzLayerElementArrayTemplate<bool>;
using KrzLayerElementArrayInt = KrzLayerElementArrayTemplate<std::int32_t>;
using KrzLayerElementArrayFloat = KrzLayerElementArrayTemplate<float>;
using KrzLayerElementArrayDouble = KrzLayerElementArrayTemplate<double>;
using KrzLayerElementArrayVector2 = KrzLayerElementArrayTemplate<KrzVector2>;
using KrzLayerElementArrayVector4 = KrzLayerElementArrayTemplate<KrzVector4>;
using KrzLayerElementArrayColor = KrzLayerElementArrayTemplate<KrzColor>;
using KrzLayerElementArrayMaterial = KrzLayerElementArrayTemplate<KrzSurfaceMaterial*>;
using KrzLayerElementArrayTexture = KrzLayerElementArrayTemplate<KrzTexture*>;
using KrzLayerElementArrayPointer = KrzLayerElementArrayTemplate<void*>;

// Makes an array of a value type on the SDK heap; null when memory is short or the storage could
// not be made. Release with KrzLayerElementArray::Destroy.
template <typename ArrayType, typename... Args>
ArrayType* KrzNewLayerArray(Args... args) noexcept
{
    void* memory = KrzMalloc(sizeof(ArrayType));
    if (!memory) return nullptr;
    ArrayType* array = ::new (memory) ArrayType(args...);
    if (!array->HasStorage()) {
        KrzLayerElementArray::Destroy(array);
        return nullptr;
    }
    return array;
}

} // namespace krzsdk
