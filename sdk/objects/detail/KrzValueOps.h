// Internal: the value operations the property layer builds on, in one place.
#pragma once

#include "foundation/KrzBlob.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTypeCode.h"
#include "foundation/KrzTypeConvert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krzsdk::detail {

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

// Byte size of a plain type's value; 0 for every other code.
inline std::size_t PlainSize(KrzTypeCode code) noexcept
{
    switch (code) {
    case KrzTypeCode::Byte:
    case KrzTypeCode::UByte:
    case KrzTypeCode::Bool: return 1;
    case KrzTypeCode::Short:
    case KrzTypeCode::UShort:
    case KrzTypeCode::HalfFloat: return 2;
    case KrzTypeCode::UInteger:
    case KrzTypeCode::Integer:
    case KrzTypeCode::Float:
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: return 4;
    case KrzTypeCode::LongLong:
    case KrzTypeCode::ULongLong:
    case KrzTypeCode::Number:
    case KrzTypeCode::Time: return 8;
    case KrzTypeCode::Vector2: return 16;
    case KrzTypeCode::Vector: return 24;
    case KrzTypeCode::Vector4: return 32;
    case KrzTypeCode::Matrix: return 128;
    default: return 0;
    }
}

// Every property read and write lands here: a value of a plain type read as its own type is a
// byte copy; everything else goes through the conversion table.
inline bool ConvertValue(void* destination, KrzTypeCode destinationType, const void* source,
                         KrzTypeCode sourceType) noexcept
{
    if (!destination || !source) return false;
    if (destinationType == sourceType) {
        // One copy of a known size per case: a move or two instead of a call to memcpy.
        switch (PlainSize(sourceType)) {
        case 1: std::memcpy(destination, source, 1); return true;
        case 2: std::memcpy(destination, source, 2); return true;
        case 4: std::memcpy(destination, source, 4); return true;
        case 8: std::memcpy(destination, source, 8); return true;
        case 16: std::memcpy(destination, source, 16); return true;
        case 24: std::memcpy(destination, source, 24); return true;
        case 32: std::memcpy(destination, source, 32); return true;
        case 128: std::memcpy(destination, source, 128); return true;
        default: break;
        }
    }
    return KrzTypeConvert(destination, destinationType, source, sourceType);
}

// Stores `converted` (a value of `type`, which the caller gives up) into `destination`. A text or
// blob takes the converted bytes over instead of copying them: a copy short of memory would empty
// the old value, while a hand-over cannot fail.
inline bool TakeConvertedValue(void* destination, KrzTypeCode type, void* converted) noexcept
{
    if (!destination || !converted) return false;
    if (type == KrzTypeCode::KString) {
        static_cast<KrzString*>(destination)->Swap(*static_cast<KrzString*>(converted));
        return true;
    }
    if (type == KrzTypeCode::Blob) {
        static_cast<KrzBlob*>(destination)->Swap(*static_cast<KrzBlob*>(converted));
        return true;
    }
    return ConvertValue(destination, type, converted, type);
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
