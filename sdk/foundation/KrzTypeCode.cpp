// Generic operations on values given by type code.
#include "foundation/KrzTypeCode.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzHalfFloat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzString.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// One table row. A components value of 0 marks a value that is not made of plain numbers; it does
// not mean the type has no size, as Time and Reference show.
struct TypeInfo {
    std::int32_t size;
    std::int32_t components;
};

// Rows 0-23 by code; -17 shares the row of 17.
constexpr TypeInfo kTypeInfo[24] = {
    {0, 0},                                   // None
    {1, 1}, {1, 1}, {2, 1}, {2, 1},           // Byte, UByte, Short, UShort
    {4, 1}, {8, 1}, {8, 1},                   // UInteger, LongLong, ULongLong
    {2, 1}, {1, 1}, {4, 1}, {4, 1}, {8, 1},   // HalfFloat, Bool, Integer, Float, Number
    {16, 2}, {24, 3}, {32, 4}, {128, 16},     // Vector2, Vector, Vector4, Matrix
    {4, 1},                                   // Enum
    {static_cast<std::int32_t>(sizeof(KrzString)), 0},  // KString
    {8, 0},                                   // Time
    {static_cast<std::int32_t>(sizeof(void*)), 0},      // Reference
    {static_cast<std::int32_t>(sizeof(KrzBlob)), 0},    // Blob
    {static_cast<std::int32_t>(sizeof(KrzDistance)), 0},  // Distance
    {static_cast<std::int32_t>(sizeof(KrzDateTime)), 0},  // DateTime
};

// Turns a code into its table index. None is refused together with the unknown codes, so 0 gives
// -1 and row 0 is not returned; the callers' tests "> 0" and "< 0" therefore split the codes the
// same way. Examples: 23 gives 23, -17 gives 17, 24 gives -1.
int Row(KrzTypeCode code) noexcept
{
    const auto value = static_cast<std::int32_t>(code);
    // Has to come before the range test, which would refuse -17 as being below 1.
    if (value == -17) return 17;
    if (value < 1 || value > 23) return -1;
    return value;
}

// T only supplies the number of bytes; nothing is read as a T, so the pointers need no particular
// alignment. Two encodings of one value, such as half-float +0 and -0, count as different.
template <typename T>
bool SameBits(const void* a, const void* b) noexcept
{
    return std::memcmp(a, b, sizeof(T)) == 0;
}

// Compares by value and stops at the first unequal pair, so -0.0 equals 0.0 and a matrix holding
// one NaN is not even equal to itself.
bool DoublesEqual(const void* a, const void* b, int count) noexcept
{
    const auto* x = static_cast<const double*>(a);
    const auto* y = static_cast<const double*>(b);
    for (int i = 0; i < count; ++i) {
        double u = 0.0;
        double v = 0.0;
        std::memcpy(&u, x + i, sizeof(u));
        std::memcpy(&v, y + i, sizeof(v));
        // Written as a negated equality because every comparison with NaN is false.
        if (!(u == v)) return false;
    }
    return true;
}

} // namespace

bool KrzIsKnownTypeCode(KrzTypeCode code) noexcept
{
    return Row(code) > 0;
}

std::int32_t KrzTypeSize(KrzTypeCode code) noexcept
{
    const int row = Row(code);
    return row < 0 ? 0 : kTypeInfo[row].size;
}

std::int32_t KrzTypeComponentCount(KrzTypeCode code) noexcept
{
    const int row = Row(code);
    return row < 0 ? 0 : kTypeInfo[row].components;
}

void* KrzTypeAllocate(KrzTypeCode code) noexcept
{
    const int row = Row(code);
    if (row <= 0) return nullptr;
    const auto size = static_cast<std::size_t>(kTypeInfo[row].size);
    void* value = KrzMalloc(size);
    if (value == nullptr) return nullptr;
    // The class types need a constructor run in the raw block. Each case here needs its partner in
    // KrzTypeDeallocate, and the row's size must be the sizeof of the class built here.
    switch (code) {
    case KrzTypeCode::KString: return new (value) KrzString();
    case KrzTypeCode::Blob: return new (value) KrzBlob();
    case KrzTypeCode::Distance: return new (value) KrzDistance();
    case KrzTypeCode::DateTime: return new (value) KrzDateTime();
    // Zero bytes read as 0, 0.0, false or a null pointer, which is the default for all the
    // remaining codes.
    default: std::memset(value, 0, size); return value;
    }
}

bool KrzTypeDeallocate(KrzTypeCode code, void* value) noexcept
{
    // The code is tested before the pointer, so a null value with an unknown code still reports
    // false.
    if (Row(code) <= 0) return false;
    if (value == nullptr) return true;
    // The block was filled by placement new, so the destructor is called by hand before the memory
    // is released. The code must be the one used to allocate: passing KString for a 4-byte Integer
    // block would run a string destructor on it.
    switch (code) {
    case KrzTypeCode::KString: static_cast<KrzString*>(value)->~KrzString(); break;
    case KrzTypeCode::Blob: static_cast<KrzBlob*>(value)->~KrzBlob(); break;
    case KrzTypeCode::Distance: static_cast<KrzDistance*>(value)->~KrzDistance(); break;
    case KrzTypeCode::DateTime: static_cast<KrzDateTime*>(value)->~KrzDateTime(); break;
    default: break;
    }
    KrzFree(value);
    return true;
}

bool KrzTypeCompare(const void* a, const void* b, KrzTypeCode code) noexcept
{
    // Two null pointers are not equal either.
    if (a == nullptr || b == nullptr) return false;
    switch (code) {
    case KrzTypeCode::Byte:
    case KrzTypeCode::UByte:
    // Bool is compared as its stored byte, so 1 and 2 differ although both count as true in
    // conversions.
    case KrzTypeCode::Bool: return SameBits<std::uint8_t>(a, b);
    case KrzTypeCode::Short:
    case KrzTypeCode::UShort:
    case KrzTypeCode::HalfFloat: return SameBits<std::uint16_t>(a, b);
    case KrzTypeCode::UInteger:
    case KrzTypeCode::Integer:
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: return SameBits<std::uint32_t>(a, b);
    case KrzTypeCode::LongLong:
    case KrzTypeCode::ULongLong:
    case KrzTypeCode::Time: return SameBits<std::uint64_t>(a, b);
    case KrzTypeCode::Float: {
        float u = 0.0f;
        float v = 0.0f;
        // Copied out before comparing so that the value's address need not be aligned for a float.
        std::memcpy(&u, a, sizeof(u));
        std::memcpy(&v, b, sizeof(v));
        return u == v;
    }
    case KrzTypeCode::Number: return DoublesEqual(a, b, 1);
    case KrzTypeCode::Vector2: return DoublesEqual(a, b, 2);
    case KrzTypeCode::Vector: return DoublesEqual(a, b, 3);
    case KrzTypeCode::Vector4: return DoublesEqual(a, b, 4);
    case KrzTypeCode::Matrix: return DoublesEqual(a, b, 16);
    case KrzTypeCode::KString: return *static_cast<const KrzString*>(a) == *static_cast<const KrzString*>(b);
    case KrzTypeCode::Blob: return *static_cast<const KrzBlob*>(a) == *static_cast<const KrzBlob*>(b);
    case KrzTypeCode::Distance:
        return *static_cast<const KrzDistance*>(a) == *static_cast<const KrzDistance*>(b);
    case KrzTypeCode::DateTime:
        return *static_cast<const KrzDateTime*>(a) == *static_cast<const KrzDateTime*>(b);
    default: return false;  // None, Reference, unknown codes
    }
}

} // namespace krzsdk
