// Helpers shared by the curve-node core sources: name comparison, saturating tick arithmetic, the
// well-known data-type records and two small buffers that live on the stack until they outgrow it
// (node lists for chain walks, doubles for scratch values).
#pragma once

#include "foundation/KrzDataTypeTraits.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzTime.h"
#include "scene/animation/core/TzCurveNode.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace krzsdk::tzdetail {

inline bool NamesEqualIgnoringCase(const char* a, const char* b) noexcept
{
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// Negative, 0 or positive like strcmp, ignoring the case of ASCII letters.
inline int CompareNamesIgnoringCase(const char* a, const char* b) noexcept
{
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y || x == 0) return x - y;
    }
}

// Sum of tick counts held within the tick range (the infinities included).
inline KrzTimeValue AddTicks(KrzTimeValue a, KrzTimeValue b) noexcept
{
    std::int64_t sum;
    if (!__builtin_add_overflow(a.Get(), b.Get(), &sum)) {
        if (sum < KrzTimeValue::MinusInfiniteTicks) sum = KrzTimeValue::MinusInfiniteTicks;
        return KrzTimeValue(sum);
    }
    return KrzTimeValue(b.Get() > 0 ? KrzTimeValue::InfiniteTicks : KrzTimeValue::MinusInfiniteTicks);
}

inline KrzTimeValue AddTicks(KrzTimeValue a, std::int64_t ticks) noexcept { return AddTicks(a, KrzTimeValue(ticks)); }

inline KrzTimeValue SubtractTicks(KrzTimeValue a, KrzTimeValue b) noexcept
{
    if (b.Get() == INT64_MIN) return KrzTimeValue(KrzTimeValue::InfiniteTicks);
    return AddTicks(a, KrzTimeValue(-b.Get()));
}

// Seconds to ticks; NaN and values beyond the range saturate at the infinities.
inline KrzTimeValue SecondsToTicks(double seconds) noexcept
{
    if (seconds != seconds)
        return KrzTimeValue(std::signbit(seconds) ? KrzTimeValue::MinusInfiniteTicks : KrzTimeValue::InfiniteTicks);
    KrzTimeValue time;
    time.SetSecondDouble(seconds);
    return time;
}

struct KnownTypes {
    const KrzDataTypeTraits* number;
    const KrzDataTypeTraits* timeWarp;
    const KrzDataTypeTraits* lclTranslation;
    const KrzDataTypeTraits* lclRotation;
    const KrzDataTypeTraits* lclScaling;
};

// The registry is complete once the library is loaded; looked up once.
inline const KnownTypes& Types() noexcept
{
    static const KnownTypes types{KrzDataTypeTraits::FindByName("Number"), KrzDataTypeTraits::FindByName("TimeWarp"),
                                  KrzDataTypeTraits::FindByName("Lcl Translation"),
                                  KrzDataTypeTraits::FindByName("Lcl Rotation"),
                                  KrzDataTypeTraits::FindByName("Lcl Scaling")};
    return types;
}

// A list on the stack, moved to the heap past its inline room (plain values only). When the heap
// refuses, Add answers false and the list keeps what it has.
template <typename T>
class SmallList {
public:
    SmallList() noexcept = default;
    ~SmallList() { if (mItems != mInline) KrzFree(mItems); }
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;

    bool Add(const T& item) noexcept
    {
        if (mCount == mCapacity) {
            const std::int64_t grown = static_cast<std::int64_t>(mCapacity) * 2;
            if (grown > INT32_MAX / 2) return false;
            auto* items = static_cast<T*>(KrzMalloc(sizeof(T) * static_cast<std::size_t>(grown)));
            if (!items) return false;
            std::memcpy(static_cast<void*>(items), mItems, sizeof(T) * static_cast<std::size_t>(mCount));
            if (mItems != mInline) KrzFree(mItems);
            mItems = items;
            mCapacity = static_cast<std::int32_t>(grown);
        }
        mItems[mCount++] = item;
        return true;
    }
    std::int32_t Count() const noexcept { return mCount; }
    const T& operator[](std::int32_t i) const noexcept { return mItems[i]; }

private:
    static constexpr std::int32_t kInline = 16;
    T mInline[kInline];
    T* mItems = mInline;
    std::int32_t mCount = 0;
    std::int32_t mCapacity = kInline;
};

using NodeList = SmallList<TzCurveNode*>;

// Scratch doubles, zeroed; on the stack up to 32 values. Data() is null when the heap refused.
class Scratch {
public:
    explicit Scratch(std::int32_t count) noexcept
    {
        if (count < 0) count = 0;
        if (count > kInline) {
            mData = static_cast<double*>(KrzMalloc(sizeof(double) * static_cast<std::size_t>(count)));
            if (!mData) return;
        }
        mCount = count;
        for (std::int32_t i = 0; i < count; ++i) mData[i] = 0.0;
    }
    ~Scratch() { if (mData != mInline) KrzFree(mData); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    double* Data() noexcept { return mData; }
    std::int32_t Count() const noexcept { return mCount; }

private:
    static constexpr std::int32_t kInline = 32;
    double mInline[kInline];
    double* mData = mInline;
    std::int32_t mCount = 0;
};

} // namespace krzsdk::tzdetail
