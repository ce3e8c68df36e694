// Property type codes and the operations that work on a value given only its code: size,
// component count, allocation with the default value, destruction and equality. Codes 1-23 and
// -17 are known; 0 is "no value"; every other code is unknown (size 0, never equal).
#pragma once

#include <cstdint>

namespace krzsdk {

enum class KrzTypeCode : std::int32_t {
    None = 0,
    Byte = 1,        // int8
    UByte = 2,       // uint8
    Short = 3,       // int16
    UShort = 4,      // uint16
    UInteger = 5,    // uint32
    LongLong = 6,    // int64
    ULongLong = 7,   // uint64
    HalfFloat = 8,   // KrzHalfFloat
    Bool = 9,        // bool in one byte
    Integer = 10,    // int32
    Float = 11,      // float
    Number = 12,     // double
    Vector2 = 13,    // two doubles
    Vector = 14,     // KrzVectorTemplate3<double>
    Vector4 = 15,    // KrzVectorTemplate4<double>
    Matrix = 16,     // KrzVectorTemplate4<KrzVectorTemplate4<double>>, row 0 first
    Enum = 17,       // int32 index into the property's enum texts
    StringList = -17,  // int32 index, enum kind whose texts may repeat
    KString = 18,    // KrzString
    Time = 19,       // KrzTimeValue (int64 ticks)
    Reference = 20,  // pointer to an object
    Blob = 21,       // KrzBlob
    Distance = 22,   // KrzDistance
    DateTime = 23,   // KrzDateTime
};

// True for 1-23 and -17.
bool KrzIsKnownTypeCode(KrzTypeCode code) noexcept;

// Byte size of one value; 0 for None and unknown codes.
std::int32_t KrzTypeSize(KrzTypeCode code) noexcept;

// Number of numeric components (1 for scalars, 2/3/4/16 for vectors and the matrix, 0 for
// text, time, reference, blob, distance, date-time, None and unknown codes).
std::int32_t KrzTypeComponentCount(KrzTypeCode code) noexcept;

// A new value from KrzMalloc holding the code's default (strings, blobs, distances and
// date-times constructed, everything else zero-filled). Null for None, unknown codes and when
// the allocation fails. Release with KrzTypeDeallocate and the same code.
void* KrzTypeAllocate(KrzTypeCode code) noexcept;

// Destroys and frees a value made by KrzTypeAllocate; a null value is accepted. True for every
// known code; false, freeing nothing, for None and unknown codes.
bool KrzTypeDeallocate(KrzTypeCode code, void* value) noexcept;

// Equality by the code's rule: exact bits for integers, bool, half float, enum and time; IEEE
// equality for float, double and each vector or matrix component (a NaN is never equal);
// string, blob, distance and date-time equality of their classes. False for None, Reference,
// unknown codes and a null value.
bool KrzTypeCompare(const void* a, const void* b, KrzTypeCode code) noexcept;

} // namespace krzsdk
