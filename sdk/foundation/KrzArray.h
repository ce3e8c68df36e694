// KrzArray: the SDK's growable array of fixed-size elements (pointers, integers, small handles).
// Its buffer comes from KrzMalloc/KrzRealloc and is released with KrzFree; elements are relocated with
// byte copies and never destroyed, so they must be trivially destructible. Counts and indices are
// signed 32-bit. Nothing throws: a failed allocation leaves the array as it was.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzStableSort.h"

namespace krzsdk {

template <typename T>
class KrzArray {
    static_assert(std::is_trivially_destructible_v<T>,
                  "KrzArray relocates elements with byte copies and never destroys them");

public:
    using ElementType = T;
    using Comparator = int (*)(const void*, const void*);

    KrzArray() noexcept = default;

    explicit KrzArray(int reserve) noexcept
    {
        if (reserve > 0) Reserve(reserve);
    }

    // A copy that cannot allocate its buffer stays empty.
    KrzArray(const KrzArray& other) noexcept { CopyFrom(other); }

    KrzArray(KrzArray&& other) noexcept
        : mCount(other.mCount), mCapacity(other.mCapacity), mBuffer(other.mBuffer)
    {
        other.mCount = 0;
        other.mCapacity = 0;
        other.mBuffer = nullptr;
    }

    // On allocation failure the target keeps its previous elements.
    KrzArray& operator=(const KrzArray& other) noexcept
    {
        if (this != &other) CopyFrom(other);
        return *this;
    }

    KrzArray& operator=(KrzArray&& other) noexcept
    {
        if (this == &other) return *this;
        Free();
        mCount = other.mCount;
        mCapacity = other.mCapacity;
        mBuffer = other.mBuffer;
        other.mCount = 0;
        other.mCapacity = 0;
        other.mBuffer = nullptr;
        return *this;
    }

    ~KrzArray() { Free(); }

    bool operator==(const KrzArray& other) const noexcept
    {
        if (this == &other) return true;
        if (mCount != other.mCount) return false;
        for (int i = 0; i < mCount; ++i) {
            if (!ElementsEqual(mBuffer[i], other.mBuffer[i])) return false;
        }
        return true;
    }

    void Free() noexcept
    {
        KrzFreeIfSet(mBuffer);
        mBuffer = nullptr;
        mCount = 0;
        mCapacity = 0;
    }

    int GetCount() const noexcept { return mCount; }
    int GetCapacity() const noexcept { return mCapacity; }

    // Unchecked access: the index must lie in [0, count).
    T& GetAt(int index) noexcept { return mBuffer[index]; }
    const T& GetAt(int index) const noexcept { return mBuffer[index]; }
    T& operator[](int index) noexcept { return mBuffer[index]; }
    const T& operator[](int index) const noexcept { return mBuffer[index]; }
    T& GetFirst() noexcept { return mBuffer[0]; }
    const T& GetFirst() const noexcept { return mBuffer[0]; }
    T& GetLast() noexcept { return mBuffer[mCount - 1]; }
    const T& GetLast() const noexcept { return mBuffer[mCount - 1]; }
    T* GetAddressAt(int index) noexcept { return mBuffer + index; }
    const T* GetAddressAt(int index) const noexcept { return mBuffer + index; }

    T* begin() noexcept { return mBuffer; }
    T* end() noexcept { return mBuffer + mCount; }
    const T* begin() const noexcept { return mBuffer; }
    const T* end() const noexcept { return mBuffer + mCount; }

    // Inserts before `index` (clipped to count). A full array grows to twice its capacity, or by one
    // slot with growByOne, at least to 1. The value may be one of the array's own elements.
    // Returns the index used, or -1 for a negative index or a failed allocation.
    int InsertAt(int index, const T& value, bool growByOne = false) noexcept
    {
        if (index < 0) return -1;
        if (mCount < mCapacity) {
            if (index > mCount) index = mCount;
            if (index < mCount && IsOwnElement(&value)) {
                // The move below would shift the value itself.
                T copy(value);
                return InsertAt(index, copy, growByOne);
            }
            if (index < mCount) {
                std::memmove(static_cast<void*>(mBuffer + index + 1),
                             static_cast<const void*>(mBuffer + index),
                             static_cast<std::size_t>(mCount - index) * sizeof(T));
            }
            ::new (static_cast<void*>(mBuffer + index)) T(value);
            ++mCount;
            return index;
        }

        // The value may live in the buffer that is about to move.
        T copy(value);
        std::int64_t newCapacity = growByOne ? std::int64_t(mCapacity) + 1 : std::int64_t(mCapacity) * 2;
        if (newCapacity < 1) newCapacity = 1;
        if (newCapacity > INT32_MAX) {
            if (mCapacity == INT32_MAX) return -1;
            newCapacity = INT32_MAX;
        }
        if (!Reallocate(static_cast<int>(newCapacity))) return -1;
        mCapacity = static_cast<int>(newCapacity);
        return InsertAt(index, copy, growByOne);
    }

    int Add(const T& value) noexcept { return InsertAt(mCount, value, false); }
    int AddGrowByOne(const T& value) noexcept { return InsertAt(mCount, value, true); }

    // Index of the first equal element, else the index Add gives (-1 on failure).
    int AddIfAbsent(const T& value) noexcept
    {
        int found = Find(value, 0);
        return found >= 0 ? found : Add(value);
    }

    // Appends every element of `other` (which may be this array). The array is resized to the exact
    // new count. False when the allocation fails; the array is then unchanged.
    bool AppendArray(const KrzArray& other) noexcept
    {
        const int oldCount = mCount;
        const int otherCount = other.mCount;
        if (otherCount == 0) return true;
        if (std::int64_t(oldCount) + otherCount > INT32_MAX) return false;
        if (!Resize(oldCount + otherCount)) return false;
        // After the resize `other.mBuffer` is the new buffer when other is this array.
        std::memcpy(static_cast<void*>(mBuffer + oldCount), static_cast<const void*>(other.mBuffer),
                    static_cast<std::size_t>(otherCount) * sizeof(T));
        return true;
    }

    // Adds, in order, each element of `other` that is not present yet. False when an Add failed.
    bool AppendIfAbsent(const KrzArray& other) noexcept
    {
        if (this == &other) return true;
        bool allAdded = true;
        for (int i = 0; i < other.mCount; ++i) {
            if (Find(other.mBuffer[i], 0) < 0 && Add(other.mBuffer[i]) < 0) allAdded = false;
        }
        return allAdded;
    }

    // First index >= start holding an equal element; -1 when start is outside [0, count) or none.
    int Find(const T& value, int start = 0) const noexcept
    {
        if (start < 0 || start >= mCount) return -1;
        for (int i = start; i < mCount; ++i) {
            if (ElementsEqual(mBuffer[i], value)) return i;
        }
        return -1;
    }

    // Last index <= start (clipped to count - 1) holding an equal element; -1 when none.
    int FindBackward(const T& value, int start) const noexcept
    {
        if (start < 0) return -1;
        if (start >= mCount) start = mCount - 1;
        for (int i = start; i >= 0; --i) {
            if (ElementsEqual(mBuffer[i], value)) return i;
        }
        return -1;
    }

    // Unchecked: the index must be valid and the array not empty.
    T RemoveAt(int index) noexcept
    {
        T removed(mBuffer[index]);
        const int following = mCount - index - 1;
        if (following > 0) {
            std::memmove(static_cast<void*>(mBuffer + index), static_cast<const void*>(mBuffer + index + 1),
                         static_cast<std::size_t>(following) * sizeof(T));
        }
        --mCount;
        return removed;
    }

    T RemoveFirst() noexcept { return RemoveAt(0); }
    T RemoveLast() noexcept { return RemoveAt(mCount - 1); }

    bool RemoveValue(const T& value) noexcept
    {
        int found = Find(value, 0);
        if (found < 0) return false;
        RemoveAt(found);
        return true;
    }

    // For each element of `other`, removes its first equal element here, if any.
    void RemoveEach(const KrzArray& other) noexcept
    {
        if (this == &other) {
            RemoveRange(0, mCount);
            return;
        }
        for (int i = 0; i < other.mCount && mCount > 0; ++i) {
            int found = Find(other.mBuffer[i], 0);
            if (found >= 0) RemoveAt(found);
        }
    }

    // Removes n elements from index. Negative arguments or an index at or past the end do nothing;
    // a range reaching past the end stops at the end. The capacity stays.
    void RemoveRange(int index, int n) noexcept
    {
        if (index < 0 || n < 0 || index >= mCount) return;
        if (n > mCount - index) n = mCount - index;
        const int following = mCount - index - n;
        if (following > 0) {
            std::memmove(static_cast<void*>(mBuffer + index), static_cast<const void*>(mBuffer + index + n),
                         static_cast<std::size_t>(following) * sizeof(T));
        }
        mCount -= n;
    }

    // Removes from this array one equal element per element of `other`, then empties `other`. Both
    // arrays end sorted ascending (as unsigned numbers); this one is also cleared of null elements.
    // Only for pointer and integer elements.
    void Subtract(KrzArray& other) noexcept
    {
        static_assert(std::is_pointer_v<T> || std::is_integral_v<T>,
                      "Subtract works on pointer and integer elements");
        if (this == &other) {
            Free();
            return;
        }
        SortUnsigned();
        other.SortUnsigned();
        if (other.mCount > 0) {
            int cursor = 0;
            int afterLastMatch = 0;
            for (int i = 0; i < other.mCount; ++i) {
                int found = -1;
                for (int j = cursor; j < mCount; ++j) {
                    if (mBuffer[j] == other.mBuffer[i]) {
                        found = j;
                        break;
                    }
                }
                if (found >= 0) {
                    mBuffer[found] = T{};
                    afterLastMatch = found + 1;
                }
                cursor = afterLastMatch;
            }
            int kept = 0;
            for (int j = 0; j < mCount; ++j) {
                if (mBuffer[j] != T{}) mBuffer[kept++] = mBuffer[j];
            }
            mCount = kept;
        }
        other.Free();
    }

    // Stores at i in [0, capacity); an index at or past count raises the count to i + 1, and the
    // slots exposed in between read as zero. An index outside the capacity does nothing.
    void SetAt(int index, const T& value) noexcept
    {
        if (index < 0 || index >= mCapacity) return;
        if (index >= mCount) {
            ZeroSlots(mCount, index);
            mCount = index + 1;
        }
        ::new (static_cast<void*>(mBuffer + index)) T(value);
    }

    void SetFirst(const T& value) noexcept
    {
        if (mCapacity <= 0) return;
        ::new (static_cast<void*>(mBuffer)) T(value);
        if (mCount < 1) mCount = 1;
    }

    void SetLast(const T& value) noexcept
    {
        if (mCount <= 0) return;
        ::new (static_cast<void*>(mBuffer + mCount - 1)) T(value);
    }

    // Grows the capacity to at least n slots (new slots zeroed); false for n < 1 or a failed
    // allocation. Never shrinks.
    bool Reserve(int n) noexcept
    {
        if (n < 1) return false;
        if (mCapacity >= n) return true;
        if (!Reallocate(n)) return false;
        ZeroSlots(mCount, n);
        mCapacity = n;
        return true;
    }

    // Makes count and capacity n. 0 releases the buffer; a negative n fails. Elements exposed by a
    // larger count are zero. False when the allocation fails; the array is then unchanged.
    bool Resize(int n) noexcept
    {
        if (n == mCount && mCount == mCapacity) return true;
        if (n == 0) {
            Free();
            return true;
        }
        if (n < 0) return false;
        if (n != mCapacity && !Reallocate(n)) return false;
        if (n > mCount) ZeroSlots(mCount, n);
        mCount = n;
        mCapacity = n;
        return true;
    }

    bool GrowBy(int n) noexcept
    {
        const std::int64_t target = std::int64_t(mCount) + n;
        if (target < INT32_MIN || target > INT32_MAX) return false;
        return Resize(static_cast<int>(target));
    }

    bool ShrinkBy(int n) noexcept
    {
        const std::int64_t target = std::int64_t(mCount) - n;
        if (target < INT32_MIN || target > INT32_MAX) return false;
        return Resize(static_cast<int>(target));
    }

    bool ShrinkToFit() noexcept { return Resize(mCount); }

    void Sort(Comparator comparator) noexcept
    {
        // Stable, and its scratch memory goes through the allocation hooks.
        if (mCount > 1) {
            detail::KrzStableSort(static_cast<void*>(mBuffer), static_cast<std::size_t>(mCount), sizeof(T), comparator);
        }
    }

private:
    static bool ElementsEqual(const T& a, const T& b) noexcept
    {
        if constexpr (std::equality_comparable<T>) {
            return a == b;
        } else {
            return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(T)) == 0;
        }
    }

    bool IsOwnElement(const T* address) const noexcept
    {
        std::less_equal<const T*> lessEqual;
        std::less<const T*> less;
        return mBuffer != nullptr && lessEqual(mBuffer, address) && less(address, mBuffer + mCount);
    }

    bool Reallocate(int slots) noexcept
    {
        void* grown = KrzRealloc(mBuffer, static_cast<std::size_t>(slots) * sizeof(T));
        if (grown == nullptr) return false;
        mBuffer = static_cast<T*>(grown);
        return true;
    }

    void ZeroSlots(int from, int to) noexcept
    {
        if (to > from) {
            std::memset(static_cast<void*>(mBuffer + from), 0, static_cast<std::size_t>(to - from) * sizeof(T));
        }
    }

    static int CompareUnsigned(const void* a, const void* b) noexcept
    {
        using Unsigned = std::conditional_t<std::is_pointer_v<T>, std::uintptr_t, std::make_unsigned_t<
                             std::conditional_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, T, unsigned>>>;
        Unsigned x;
        Unsigned y;
        if constexpr (std::is_pointer_v<T>) {
            x = reinterpret_cast<std::uintptr_t>(*static_cast<const T*>(a));
            y = reinterpret_cast<std::uintptr_t>(*static_cast<const T*>(b));
        } else {
            x = static_cast<Unsigned>(*static_cast<const T*>(a));
            y = static_cast<Unsigned>(*static_cast<const T*>(b));
        }
        return (x > y) - (x < y);
    }

    void SortUnsigned() noexcept { Sort(&CompareUnsigned); }

    void CopyFrom(const KrzArray& other) noexcept
    {
        if (!Resize(other.mCount)) return;
        if (mCount > 0) {
            std::memcpy(static_cast<void*>(mBuffer), static_cast<const void*>(other.mBuffer),
                        static_cast<std::size_t>(mCount) * sizeof(T));
        }
    }

    std::int32_t mCount = 0;
    std::int32_t mCapacity = 0;
    T* mBuffer = nullptr;
};

} // namespace krzsdk
