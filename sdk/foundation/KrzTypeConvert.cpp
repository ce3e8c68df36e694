// The conversion table between property type codes. A constant table of supported pairs is
// checked first; the conversion itself is a switch on the source kind, then on the destination.
#include "foundation/KrzTypeConvert.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzHalfFloat.h"
#include "foundation/KrzTime.h"
#include "foundation/KrzValueParsers.h"
#include "foundation/detail/KrzNumberText.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

using Code = KrzTypeCode;

// Enum and StringList behave as Integer on both sides; unknown codes map to None.
constexpr int Slot(Code code) noexcept
{
    const auto value = static_cast<std::int32_t>(code);
    // Runs before the range test, which would turn -17 into 0. The result 10 is Integer's code, so
    // rows and cases for 17 are not reached through a slot.
    if (value == 17 || value == -17) return 10;
    // None and unknown codes share slot 0, which KrzTypeConvert refuses.
    if (value < 1 || value > 23) return 0;
    return value;
}

// Valid for codes 0 to 23. StringList must not be passed: its -17 would be a negative shift, which
// is undefined; the table uses Integer's bit for it.
constexpr std::uint32_t Bit(Code code) noexcept
{
    return std::uint32_t{1} << static_cast<int>(code);
}

// Also decides, through IsIntegerSlot, which destinations StoreInteger handles, so adding a code
// here changes more than the table.
constexpr std::uint32_t kAllIntegers = Bit(Code::Byte) | Bit(Code::UByte) | Bit(Code::Short) |
                                       Bit(Code::UShort) | Bit(Code::UInteger) | Bit(Code::LongLong) |
                                       Bit(Code::ULongLong) | Bit(Code::Integer);
// The 32-bit and 64-bit integers. Sources whose row has this set without the narrow codes cannot
// be converted to Byte or UByte, for example UInteger.
constexpr std::uint32_t kWideIntegers =
    Bit(Code::UInteger) | Bit(Code::Integer) | Bit(Code::LongLong) | Bit(Code::ULongLong);
// Vector4, Matrix, Time, Distance and DateTime are absent, so no single number converts to them.
constexpr std::uint32_t kScalarTargets = Bit(Code::HalfFloat) | Bit(Code::Float) | Bit(Code::Number) |
                                         Bit(Code::Bool) | Bit(Code::Vector2) | Bit(Code::Vector) |
                                         Bit(Code::KString) | Bit(Code::Blob);

// Supported destinations of each source slot (bit n = destination code n).
constexpr std::uint32_t kTargets[24] = {
    0,                                                                   // None
    kAllIntegers | kScalarTargets,                                       // Byte
    kAllIntegers | kScalarTargets,                                       // UByte
    (kWideIntegers | Bit(Code::Short) | Bit(Code::UShort)) | kScalarTargets,  // Short
    (kWideIntegers | Bit(Code::UShort)) | kScalarTargets,                // UShort
    kWideIntegers | kScalarTargets,                                      // UInteger
    kWideIntegers | (kScalarTargets & ~Bit(Code::Float)),                // LongLong
    kWideIntegers | (kScalarTargets & ~Bit(Code::Float)),                // ULongLong
    Bit(Code::HalfFloat) | Bit(Code::Float) | Bit(Code::Number) | Bit(Code::Vector2) | Bit(Code::Vector) |
        Bit(Code::KString) | Bit(Code::Blob),                            // HalfFloat
    kAllIntegers | kScalarTargets,                                       // Bool
    kAllIntegers | kScalarTargets,                                       // Integer, Enum, StringList
    kAllIntegers | kScalarTargets,                                       // Float
    kAllIntegers | kScalarTargets,                                       // Number
    Bit(Code::Number) | Bit(Code::Vector2) | Bit(Code::KString) | Bit(Code::Blob),  // Vector2
    Bit(Code::Number) | Bit(Code::Vector) | Bit(Code::Vector4) | Bit(Code::KString) | Bit(Code::Blob),  // Vector
    Bit(Code::Number) | Bit(Code::Vector) | Bit(Code::Vector4) | Bit(Code::KString) | Bit(Code::Blob),  // Vector4
    Bit(Code::Number) | Bit(Code::Matrix) | Bit(Code::KString) | Bit(Code::Blob),  // Matrix
    0,                                                                   // (17 maps to Integer)
    kAllIntegers | Bit(Code::Bool) | Bit(Code::Number) | Bit(Code::KString) | Bit(Code::Blob) |
        Bit(Code::DateTime),                                             // KString
    Bit(Code::Number) | Bit(Code::KString) | Bit(Code::Time) | Bit(Code::Blob),  // Time
    0,                                                                   // Reference
    Bit(Code::KString) | Bit(Code::Blob),                                // Blob
    Bit(Code::HalfFloat) | Bit(Code::Float) | Bit(Code::Number) | Bit(Code::KString) | Bit(Code::Distance),  // Distance
    Bit(Code::KString) | Bit(Code::DateTime),                            // DateTime
};

// Byte sizes of the plain codes 1-16, for the same-type copy.
constexpr std::size_t kPlainSizes[17] = {0, 1, 1, 2, 2, 4, 8, 8, 2, 1, 4, 4, 8, 16, 24, 32, 128};

// Fixed-size copies the compiler can inline; the buffers may overlap only when identical.
void CopyPlain(void* destination, const void* source, std::size_t size) noexcept
{
    // memcpy on overlapping buffers is undefined, even when both are the same address, so an
    // in-place conversion ends here.
    if (destination == source) return;
    switch (size) {
    case 1: std::memcpy(destination, source, 1); break;
    case 2: std::memcpy(destination, source, 2); break;
    case 4: std::memcpy(destination, source, 4); break;
    case 8: std::memcpy(destination, source, 8); break;
    case 16: std::memcpy(destination, source, 16); break;
    case 24: std::memcpy(destination, source, 24); break;
    case 32: std::memcpy(destination, source, 32); break;
    default: std::memmove(destination, source, size); break;
    }
}

// Reads through memcpy, so the source may be unaligned and no aliasing rule is broken. T must be
// trivially copyable.
template <typename T>
T Load(const void* source) noexcept
{
    T value;
    std::memcpy(&value, source, sizeof(T));
    return value;
}

// The type of the argument decides how many bytes are written, so callers cast to the exact
// destination type first; passing a 64-bit value for a 2-byte destination would overwrite its
// neighbours.
template <typename T>
void Store(void* destination, T value) noexcept
{
    std::memcpy(destination, &value, sizeof(T));
}

// A numeric source value in the widest form of its kind.
struct Scalar {
    // Tells which member holds the value: Signed uses s (mirrored in u), Unsigned u, Real d,
    // Boolean raw and Half half. The other members keep their defaults.
    enum class Kind { Signed, Unsigned, Real, Boolean, Half };
    Kind kind = Kind::Signed;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    double d = 0.0;
    std::uint8_t raw = 0;  // the stored byte of a Bool
    KrzHalfFloat half;
    // Read only for a Blob destination, where the original bytes are copied and not the widened
    // value.
    int width = 0;         // bytes of the source value

    // Exact for all sources except 64-bit integers beyond 2^53, which are rounded:
    // 9007199254740993 becomes 9007199254740992 in the default rounding mode.
    double AsDouble() const noexcept
    {
        switch (kind) {
        case Kind::Signed: return static_cast<double>(s);
        case Kind::Unsigned: return static_cast<double>(u);
        case Kind::Boolean: return raw != 0 ? 1.0 : 0.0;
        case Kind::Half: return static_cast<double>(half.ToFloat());
        case Kind::Real: break;
        }
        return d;
    }

    // Integers go straight to float and not by way of AsDouble, so they are rounded once.
    float AsFloat() const noexcept
    {
        switch (kind) {
        case Kind::Signed: return static_cast<float>(s);
        case Kind::Unsigned: return static_cast<float>(u);
        case Kind::Boolean: return raw != 0 ? 1.0f : 0.0f;
        case Kind::Half: return half.ToFloat();
        case Kind::Real: break;
        }
        // Beyond the float range the rounded value is the infinity of that sign.
        if (std::isnan(d) || std::fabs(d) <= static_cast<double>(FLT_MAX)) return static_cast<float>(d);
        // Converting an out-of-range double to float is undefined in C++, so the infinity is
        // chosen by hand: 1e39 gives +infinity. An infinite d also ends here and keeps its sign.
        return d > 0.0 ? HUGE_VALF : -HUGE_VALF;
    }
};

// Widens the stored value and notes its kind and size. The slot must be one of the scalar codes 1
// to 12, because the default branch reads eight bytes as a double, which fits only Number.
Scalar LoadScalar(const void* source, int slot) noexcept
{
    Scalar value;
    switch (static_cast<Code>(slot)) {
    case Code::Byte: value.s = Load<std::int8_t>(source); value.width = 1; break;
    case Code::Short: value.s = Load<std::int16_t>(source); value.width = 2; break;
    case Code::Integer: value.s = Load<std::int32_t>(source); value.width = 4; break;
    case Code::LongLong: value.s = Load<std::int64_t>(source); value.width = 8; break;
    case Code::UByte:
        value.kind = Scalar::Kind::Unsigned; value.u = Load<std::uint8_t>(source); value.width = 1; break;
    case Code::UShort:
        value.kind = Scalar::Kind::Unsigned; value.u = Load<std::uint16_t>(source); value.width = 2; break;
    case Code::UInteger:
        value.kind = Scalar::Kind::Unsigned; value.u = Load<std::uint32_t>(source); value.width = 4; break;
    case Code::ULongLong:
        value.kind = Scalar::Kind::Unsigned; value.u = Load<std::uint64_t>(source); value.width = 8; break;
    case Code::Bool:
        value.kind = Scalar::Kind::Boolean; value.raw = Load<std::uint8_t>(source); value.width = 1; break;
    case Code::HalfFloat:
        value.kind = Scalar::Kind::Half; value.half = Load<KrzHalfFloat>(source); value.width = 2; break;
    case Code::Float:
        // Widening a float to double loses nothing, so Float and Number can share one kind; only
        // width still tells them apart.
        value.kind = Scalar::Kind::Real; value.d = Load<float>(source); value.width = 4; break;
    default:
        value.kind = Scalar::Kind::Real; value.d = Load<double>(source); value.width = 8; break;
    }
    // Signed and unsigned sources reach integer destinations as the same 64-bit pattern.
    if (value.kind == Scalar::Kind::Signed) value.u = static_cast<std::uint64_t>(value.s);
    return value;
}

// Truncation toward zero, clamped to [-2^(bits-1), 2^(bits-1) - 1]; NaN gives 0. Every double
// strictly between the two powers of two truncates to a representable value.
template <int Bits>
std::uint64_t ClampSigned(double value) noexcept
{
    // A power of two, so exact in a double. The largest int64, 2^63 - 1, is not representable,
    // which is why the test below is "at or above 2^(Bits-1)" and not "above the maximum".
    constexpr double limit = static_cast<double>(std::uint64_t{1} << (Bits - 1));
    // Only NaN differs from itself. It has to be caught here, since it would fail both range tests
    // and reach the cast, which is undefined for it.
    if (!(value == value)) return 0;
    std::int64_t result = 0;
    // Casting an out-of-range double is undefined, so both ends are set directly. With 32 bits,
    // 3e9 gives 2147483647 and -3e9 gives -2147483648; the lower bound is formed by unsigned
    // wrap-around to avoid signed overflow.
    if (value >= limit) result = static_cast<std::int64_t>((std::uint64_t{1} << (Bits - 1)) - 1u);
    else if (value <= -limit) result = static_cast<std::int64_t>(std::uint64_t{0} - (std::uint64_t{1} << (Bits - 1)));
    else result = static_cast<std::int64_t>(value);
    // Returned as a 64-bit pattern, with negative results sign-extended, so that StoreInteger can
    // cut it to any width.
    return static_cast<std::uint64_t>(result);
}

// Truncation toward zero, clamped to [0, 2^64 - 1]; NaN gives 0.
std::uint64_t ClampUnsigned64(double value) noexcept
{
    if (!(value > -1.0)) return 0;  // NaN, and everything that truncates below 0
    // The constant is 2^64, the first double too large for the cast. UINT64_MAX itself has no
    // exact double. A value such as -0.5 passes both tests and truncates to 0.
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

// Works on slots, so Enum and StringList count through Integer. Bool and HalfFloat are not
// integers here.
bool IsIntegerSlot(int slot) noexcept
{
    return (kAllIntegers & (std::uint32_t{1} << slot)) != 0;
}

// Works in two steps: choose a 64-bit pattern for the source kind, then store its low bytes at the
// destination's width. A Half value does not get this far, because its row in kTargets has no
// integer destination; its u would be just the default 0.
void StoreInteger(void* destination, int slot, const Scalar& value) noexcept
{
    const auto code = static_cast<Code>(slot);
    // Holds the sign-extended pattern for signed sources, so integers wrap when narrowed or
    // reinterpreted: Integer 300 to UByte gives 44, and Byte -1 to UShort gives 65535.
    std::uint64_t bits = value.u;
    if (value.kind == Scalar::Kind::Boolean) {
        bits = value.raw != 0 ? 1u : 0u;
        // One-byte destinations keep an unusual Bool byte as it is: a stored 2 becomes Byte 2, but
        // Integer 1.
        if (code == Code::Byte || code == Code::UByte) bits = value.raw;  // the same byte
    } else if (value.kind == Scalar::Kind::Real) {
        // Truncated through a 32-bit or a 64-bit signed integer, then stored as its low bits, so
        // -1.0 gives UByte 255 as an integer -1 does; only the intermediate itself saturates.
        switch (code) {
        // Saturation happens at 32 bits and not at the destination's width. 300.7 to Byte becomes
        // 300 and then its low byte, 44; 3e9 becomes 2147483647, whose low byte reads as -1.
        case Code::Byte:
        case Code::Short:
        case Code::Integer: bits = ClampSigned<32>(value.d); break;
        // The 64-bit step lets UInteger hold values above the int32 range, so 3000000000.0 arrives
        // unchanged, while -5.0 wraps to 4294967295 - 4 = 4294967291.
        case Code::UByte:
        case Code::UShort:
        case Code::UInteger:
        case Code::LongLong: bits = ClampSigned<64>(value.d); break;
        // ULongLong is the exception to wrapping: negative reals give 0 here, not a large number.
        default: bits = ClampUnsigned64(value.d); break;
        }
    }
    // Signed and unsigned codes of one width share a case because the stored bytes are the same.
    switch (code) {
    case Code::Byte:
    case Code::UByte: Store(destination, static_cast<std::uint8_t>(bits)); break;
    case Code::Short:
    case Code::UShort: Store(destination, static_cast<std::uint16_t>(bits)); break;
    case Code::Integer:
    case Code::UInteger: Store(destination, static_cast<std::uint32_t>(bits)); break;
    default: Store(destination, bits); break;
    }
}

// The destination must already be a constructed KrzString. AssignBuffer takes the length first,
// and its result becomes the result of the whole conversion.
bool AssignText(void* destination, const char* text, std::size_t length) noexcept
{
    return static_cast<KrzString*>(destination)->AssignBuffer(length, text);
}

bool AssignText(void* destination, const detail::KrzTextSink& sink) noexcept
{
    return AssignText(destination, sink.Text(), sink.Length());
}

// Builds the text on the stack and then assigns it in one step. Float, Number and HalfFloat share
// the fixed format, since AsDouble brings them to one type.
bool ScalarToText(void* destination, const Scalar& value) noexcept
{
    char text[detail::kKrzFixedTextMax];
    detail::KrzTextSink sink(text, sizeof(text));
    switch (value.kind) {
    case Scalar::Kind::Signed: sink.AppendSigned(value.s); break;
    case Scalar::Kind::Unsigned: sink.AppendUnsigned(value.u); break;
    case Scalar::Kind::Boolean: sink.Append(value.raw != 0 ? "true" : "false"); break;
    case Scalar::Kind::Half:
    case Scalar::Kind::Real: sink.AppendFixed(value.AsDouble(), 6); break;
    }
    return AssignText(destination, sink);
}

// Writes one loaded value in the destination's form. The source pointer comes along only for Blob,
// which needs the bytes as they were stored.
bool StoreScalar(void* destination, int slot, const Scalar& value, const void* source) noexcept
{
    if (IsIntegerSlot(slot)) {
        StoreInteger(destination, slot, value);
        return true;
    }
    switch (static_cast<Code>(slot)) {
    case Code::HalfFloat:
        // A half value is kept as it is; all others pass through float first, so a double is
        // rounded twice on its way to half.
        Store(destination, value.kind == Scalar::Kind::Half ? value.half : KrzHalfFloat(value.AsFloat()));
        return true;
    case Code::Bool: {
        std::uint8_t result = 0;
        if (value.kind == Scalar::Kind::Boolean) result = value.raw;  // the same byte
        else if (value.kind == Scalar::Kind::Real) result = value.d == 0.0 ? 0 : 1;  // NaN is true
        else result = value.u != 0 ? 1 : 0;
        Store(destination, result);
        return true;
    }
    case Code::Float: Store(destination, value.AsFloat()); return true;
    case Code::Number: Store(destination, value.AsDouble()); return true;
    case Code::Vector2:
    case Code::Vector: {
        const double d = value.AsDouble();
        // A scalar is spread over all components: 2.5 becomes (2.5, 2.5) or (2.5, 2.5, 2.5). The
        // array has room for the longer case, and the copy size picks 16 or 24 bytes.
        const double components[3] = {d, d, d};
        std::memcpy(destination, components, sizeof(double) * (slot == static_cast<int>(Code::Vector2) ? 2 : 3));
        return true;
    }
    case Code::KString: return ScalarToText(destination, value);
    // Copies width bytes of the source, so a Float gives a 4-byte blob although it is held here as
    // a double.
    case Code::Blob: return static_cast<KrzBlob*>(destination)->Assign(source, value.width);
    default: return false;
    }
}

// The default stands for Matrix, so only the codes 13 to 16 may be passed.
int ComponentCount(int slot) noexcept
{
    switch (static_cast<Code>(slot)) {
    case Code::Vector2: return 2;
    case Code::Vector: return 3;
    case Code::Vector4: return 4;
    default: return 16;
    }
}

// Handles sources made of doubles laid out one after another. Equal types were already copied by
// KrzTypeConvert, so the table leaves only Vector to Vector4 and back for the vector cases below.
bool ConvertVector(void* destination, int destinationSlot, const void* source, int sourceSlot) noexcept
{
    const int count = ComponentCount(sourceSlot);
    const auto code = static_cast<Code>(destinationSlot);
    switch (code) {
    // Takes the first component, which for a matrix is the first element of row 0. memmove allows
    // the destination to lie inside the source.
    case Code::Number: std::memmove(destination, source, sizeof(double)); return true;
    case Code::Vector2:
    case Code::Vector:
    case Code::Vector4:
    case Code::Matrix: {
        // Vector into Vector4 fills the first three and keeps the fourth; Vector4 into Vector
        // takes the first three.
        const int target = ComponentCount(destinationSlot);
        // The smaller count keeps the copy inside both values: 3 against 4 copies 24 bytes in
        // either direction. After Vector to Vector4 the last component is whatever the caller had
        // there, so it should be set beforehand.
        const int copied = count < target ? count : target;
        std::memmove(destination, source, sizeof(double) * static_cast<std::size_t>(copied));
        return true;
    }
    case Code::KString: {
        // Room for the largest source, a matrix of 16 numbers, with one extra character each for
        // the comma.
        char text[16 * (detail::kKrzFixedTextMax + 1)];
        detail::KrzTextSink sink(text, sizeof(text));
        for (int i = 0; i < count; ++i) {
            if (i > 0) sink.Append(',');
            sink.AppendFixed(Load<double>(static_cast<const double*>(source) + i), 6);
        }
        return AssignText(destination, sink);
    }
    case Code::Blob:
        // The components are copied in their stored form: 16, 24, 32 or 128 bytes.
        return static_cast<KrzBlob*>(destination)->Assign(source, static_cast<std::int32_t>(sizeof(double)) * count);
    default: return false;
    }
}

// Time to Time is handled here because the plain copy in KrzTypeConvert stops at Matrix.
bool ConvertTime(void* destination, int destinationSlot, const void* source) noexcept
{
    const KrzTimeValue time = Load<KrzTimeValue>(source);
    switch (static_cast<Code>(destinationSlot)) {
    case Code::Number: Store(destination, time.GetSecondDouble()); return true;
    case Code::Time: Store(destination, time); return true;
    case Code::KString: {
        // Filled with zeros so that strlen below finds an end even if the formatter writes
        // nothing; the result is then an empty string.
        char text[128] = {};
        std::uint16_t size = sizeof(text);
        time.FormatTimeText(text, size, 5, KrzTimeMode::Default, KrzTimeProtocol::DefaultProtocol);
        return AssignText(destination, text, std::strlen(text));
    }
    // Stores the raw bytes of the time value, not the seconds that the Number destination gets.
    case Code::Blob: return static_cast<KrzBlob*>(destination)->Assign(source, sizeof(KrzTimeValue));
    default: return false;
    }
}

// Numbers come out in inches whatever unit the distance has, while text keeps the distance's own
// value and unit. Both the source and a Distance or KString destination must be constructed
// objects.
bool ConvertDistance(void* destination, int destinationSlot, const void* source) noexcept
{
    const auto& distance = *static_cast<const KrzDistance*>(source);
    switch (static_cast<Code>(destinationSlot)) {
    case Code::HalfFloat: Store(destination, KrzHalfFloat(distance.GetValueInInches())); return true;
    // Store takes its size from the getter's return type, so this line depends on that type being
    // float.
    case Code::Float: Store(destination, distance.GetValueInInches()); return true;
    case Code::Number: Store(destination, static_cast<double>(distance.GetValueInInches())); return true;
    case Code::Distance: *static_cast<KrzDistance*>(destination) = distance; return true;
    case Code::KString: {
        char text[detail::kKrzFixedTextMax + 32];
        detail::KrzTextSink sink(text, sizeof(text));
        // Kept in a local variable because the text pointer appended below has to stay valid until
        // the sink has copied it.
        const KrzString unit = distance.GetUnitName();
        if (unit.Length() == 0) return false;  // the name could not be allocated
        sink.AppendFixed(distance.GetValue(), 6);
        sink.Append(' ');
        sink.Append(unit.Text());
        return AssignText(destination, sink);
    }
    default: return false;
    }
}

bool ConvertText(void* destination, int destinationSlot, const void* source) noexcept
{
    const auto& text = *static_cast<const KrzString*>(source);
    if (static_cast<Code>(destinationSlot) == Code::KString) {
        // Assigning a string to itself is skipped, so AssignBuffer is not handed a pointer into
        // the string it is changing.
        if (destination == source) return true;
        return AssignText(destination, text.Text(), text.Length());
    }
    // Only slots arrive here, so an Enum or StringList destination is parsed as Integer.
    return KrzTypeFromText(destination, static_cast<Code>(destinationSlot), text);
}

} // namespace

// Can be called directly, so it checks the destination itself and takes real codes, not slots;
// that is why Enum and StringList have their own cases. The accepted codes match the KString row
// of kTargets and must change together with it.
bool KrzTypeFromText(void* destination, KrzTypeCode destinationType, const KrzString& text) noexcept
{
    if (destination == nullptr) return false;
    switch (destinationType) {
    // The integer cases hand the parser a typed reference into the destination, so unlike the
    // Store cases they need it aligned for that type.
    case Code::Byte: return KrzParseInt8(*static_cast<std::int8_t*>(destination), text);
    case Code::UByte: return KrzParseUInt8(*static_cast<std::uint8_t*>(destination), text);
    case Code::Short: return KrzParseInt16(*static_cast<std::int16_t*>(destination), text);
    case Code::UShort: return KrzParseUInt16(*static_cast<std::uint16_t*>(destination), text);
    case Code::UInteger: return KrzParseUInt32(*static_cast<std::uint32_t*>(destination), text);
    case Code::LongLong: return KrzParseInt64(*static_cast<std::int64_t*>(destination), text);
    case Code::ULongLong: return KrzParseUInt64(*static_cast<std::uint64_t*>(destination), text);
    case Code::Bool: {
        bool value = false;
        // The parser's result is not passed on: any text counts as converted, and value stays
        // false unless the parser sets it.
        KrzParseBool(value, text);
        Store(destination, static_cast<std::uint8_t>(value ? 1 : 0));
        return true;
    }
    case Code::Integer:
    case Code::Enum:
    case Code::StringList: return KrzParseInt(*static_cast<std::int32_t*>(destination), text);
    case Code::Number: {
        // Parsed into a local variable, so a failed parse leaves the destination as it was.
        double value = 0.0;
        if (!KrzParseDouble(value, text)) return false;
        Store(destination, value);
        return true;
    }
    case Code::KString: return AssignText(destination, text.Text(), text.Length());
    case Code::Blob:
        // The blob receives the characters counted by Length(), so no terminator is added to its
        // size.
        return static_cast<KrzBlob*>(destination)->Assign(text.Text(), static_cast<std::int32_t>(text.Length()));
    case Code::DateTime: return static_cast<KrzDateTime*>(destination)->FromString(text.Text());
    default: return false;
    }
}

// Maps both codes to slots, refuses pairs the table does not list, copies equal plain types and
// passes the rest to the helper for the source kind. For strings, blobs, distances and date-times
// both pointers must refer to constructed objects, such as KrzTypeAllocate makes.
bool KrzTypeConvert(void* destination, KrzTypeCode destinationType, const void* source,
                    KrzTypeCode sourceType) noexcept
{
    const int from = Slot(sourceType);
    const int to = Slot(destinationType);
    if (from == 0 || to == 0 || destination == nullptr || source == nullptr) return false;
    // The gate for every pair. A new conversion needs its bit in kTargets as well as a case in the
    // helper; with only one of the two the call returns false. Reference has an empty row, so
    // pointers are not converted even to Reference.
    if ((kTargets[from] & (std::uint32_t{1} << to)) == 0) return false;

    // Same representation on both sides (Enum and StringList share Integer's): a plain copy.
    if (from == to && from <= static_cast<int>(Code::Matrix)) {
        // Copies the bytes untouched, so a NaN payload or a Bool byte of 2 survives. Enum to
        // StringList is also a 4-byte copy.
        CopyPlain(destination, source, kPlainSizes[from]);
        return true;
    }

    switch (static_cast<Code>(from)) {
    case Code::Byte:
    case Code::UByte:
    case Code::Short:
    case Code::UShort:
    case Code::UInteger:
    case Code::LongLong:
    case Code::ULongLong:
    case Code::HalfFloat:
    case Code::Bool:
    case Code::Integer:
    case Code::Float:
    // The scalar sources share one path: load into the widest form, then store by destination.
    case Code::Number: return StoreScalar(destination, to, LoadScalar(source, from), source);
    case Code::Vector2:
    case Code::Vector:
    case Code::Vector4:
    case Code::Matrix: return ConvertVector(destination, to, source, from);
    case Code::KString: return ConvertText(destination, to, source);
    case Code::Time: return ConvertTime(destination, to, source);
    case Code::Blob: {
        // The text is a fixed marker of 6 characters; the blob's content and size do not show in
        // it.
        if (static_cast<Code>(to) == Code::KString) return AssignText(destination, "<blob>", 6);
        const auto& blob = *static_cast<const KrzBlob*>(source);
        return static_cast<KrzBlob*>(destination)->Assign(blob.Access(), blob.Size());
    }
    case Code::Distance: return ConvertDistance(destination, to, source);
    case Code::DateTime: {
        const auto& value = *static_cast<const KrzDateTime*>(source);
        if (static_cast<Code>(to) == Code::DateTime) {
            *static_cast<KrzDateTime*>(destination) = value;
            return true;
        }
        const KrzString text = value.ToString();
        // An empty result of a valid value means the text could not be allocated.
        if (text.Length() == 0 && value.IsValid()) return false;
        // An invalid date-time whose text is empty also comes here, so the destination is set to
        // an empty string and the call can still succeed.
        return AssignText(destination, text.Text(), text.Length());
    }
    default: return false;
    }
}

} // namespace krzsdk
