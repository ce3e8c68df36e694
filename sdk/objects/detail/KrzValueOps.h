// Internal: the value operations the property layer builds on, in one place.
#pragma once

#include "foundation/KrzTypeCode.h"
#include "foundation/KrzTypeConvert.h"

#include <cstdint>

namespace krzsdk::detail {

inline bool ConvertValue(void* destination, KrzTypeCode destinationType, const void* source,
                         KrzTypeCode sourceType) noexcept
{
    if (!destination || !source) return false;
    return KrzTypeConvert(destination, destinationType, source, sourceType);
}

inline bool IsEnumType(KrzTypeCode code) noexcept
{
    return code == KrzTypeCode::Enum || code == KrzTypeCode::StringList;
}

// Types whose values are plain bytes (no constructor, no heap): a scratch value of them can live
// on the stack, zero-filled.
inline bool IsPlainType(KrzTypeCode code) noexcept
{
    const auto value = static_cast<std::int32_t>(code);
    return (value >= 1 && value <= 17) || value == -17 || value == 19;
}

// A scratch value of a type, on the stack for plain types and from KrzTypeAllocate otherwise.
class ScratchValue {
public:
    explicit ScratchValue(KrzTypeCode code) noexcept : mCode(code)
    {
        if (IsPlainType(code)) {
            for (auto& word : mInline) word = 0;
            mValue = mInline;
        } else {
            mValue = KrzTypeAllocate(code);
            mAllocated = mValue != nullptr;
        }
    }
    ~ScratchValue()
    {
        if (mAllocated) KrzTypeDeallocate(mCode, mValue);
    }
    ScratchValue(const ScratchValue&) = delete;
    ScratchValue& operator=(const ScratchValue&) = delete;

    void* Get() const noexcept { return mValue; }

private:
    KrzTypeCode mCode;
    void* mValue = nullptr;
    bool mAllocated = false;
    alignas(16) std::uint64_t mInline[16];  // the largest plain value: a 4x4 matrix of doubles
};

} // namespace krzsdk::detail
