// Allocation helpers of the archive layer: objects and owned pointer lists on the SDK's allocation
// hooks. Nothing throws; a failed allocation is a null object or an append that answers false (the
// object offered is then destroyed, so the caller never leaks it).
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

namespace krzsdk::abc {

template <typename T, typename... Args>
T* AbcNew(Args&&... args) noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory != nullptr ? ::new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// Types deleted through a base pointer derive from that base alone, so the base sits at the block's start.
template <typename T>
void AbcDelete(T* object) noexcept
{
    if (object == nullptr) return;
    object->~T();
    KrzFree(const_cast<void*>(static_cast<const void*>(object)));
}

// A list of owned objects, destroyed with the list.
template <typename T>
class AbcOwnedList {
public:
    AbcOwnedList() noexcept = default;
    AbcOwnedList(const AbcOwnedList&) = delete;
    AbcOwnedList& operator=(const AbcOwnedList&) = delete;
    ~AbcOwnedList() { Clear(); }

    int GetCount() const noexcept { return mItems.GetCount(); }
    T* operator[](int index) const noexcept { return mItems[index]; }
    // Takes the object; false (and the object destroyed) when it is null or cannot be stored.
    bool Add(T* object) noexcept
    {
        if (object == nullptr) return false;
        if (mItems.Add(object) < 0) {
            AbcDelete(object);
            return false;
        }
        return true;
    }
    void Clear() noexcept
    {
        for (int i = 0; i < mItems.GetCount(); ++i) AbcDelete(mItems[i]);
        mItems.Free();
    }

private:
    KrzArray<T*> mItems;
};

// A double as a float without the undefined conversion of values beyond the float range: those
// become the infinity of their sign, NaN stays NaN.
inline float AbcToFloat(double value) noexcept
{
    if (std::isnan(value)) return NAN;
    if (value > double(FLT_MAX)) return INFINITY;
    if (value < -double(FLT_MAX)) return -INFINITY;
    return static_cast<float>(value);
}

} // namespace krzsdk::abc
