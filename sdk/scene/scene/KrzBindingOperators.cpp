// Binding operators: operand evaluation through entries, the function instance, the process-wide
// function registry and the eighteen built-in functions with their operand conversions.
#include "foundation/KrzDistance.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzTypeConvert.h"
#include "foundation/KrzValueParsers.h"
#include "foundation/math/KrzAxisConvention.h"
#include "foundation/math/KrzMatrix.h"
#include "io/KrzSymbolRegistry.h"
#include "objects/KrzDataType.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

using Built = KrzBuiltInDataType;
using Vector3 = KrzVectorTemplate3<double>;
using Vector4d = KrzVectorTemplate4<double>;

// Matches on the data type's name rather than its type code, which is how "Reference" properties
// and the "Vector" and "Float" cases of a switch are told apart. A data type without a name
// matches nothing.
bool DataTypeNamed(const KrzProperty& property, const char* name) noexcept
{
    const KrzDataType type(property.GetPropertyDataType());
    const char* typeName = type.GetName();
    return typeName && std::strcmp(typeName, name) == 0;
}

// A property an entry may read: present and not of the data type "Reference".
bool Readable(const KrzProperty& property) noexcept
{
    return property.IsValid() && !DataTypeNamed(property, "Reference");
}

// The property's value as a new buffer of its own type code.
bool ReadPropertyValue(const KrzProperty& property, KrzTypeCode* type, void** value) noexcept
{
    // The property's own code serves both for the allocation and for Get, so no conversion takes
    // place here. The code travels with the buffer because FreeValue needs it again. When the
    // allocation fails, the caller's outputs stay as they were.
    const KrzTypeCode code = property.GetType();
    void* buffer = KrzTypeAllocate(code);
    if (!buffer) return false;
    property.Get(buffer, code);
    *type = code;
    *value = buffer;
    return true;
}

// A value produced by a function: the buffer and its code handed to the caller.
template <typename T>
bool Produce(KrzTypeCode code, const T& result, KrzTypeCode* type, void** value) noexcept
{
    // T has to be the C++ type stored under the code, since nothing checks the pair: float with
    // Float, Vector3 with Vector, std::int32_t with Integer. A wrong pair would write past the
    // buffer or leave part of it unset.
    void* buffer = KrzTypeAllocate(code);
    if (!buffer) return false;
    *static_cast<T*>(buffer) = result;
    *type = code;
    *value = buffer;
    return true;
}

// An operand read through its entry and released when it goes.
struct Operand {
    // With these defaults the destructor has nothing to free, which is the state a failed read and
    // a finished MoveTo both return to.
    KrzTypeCode type = KrzTypeCode::None;
    void* value = nullptr;
    bool ok = false;

    // Evaluating in the constructor ties the buffer to a scope: a function can return early at any
    // point and the operand is still released.
    Operand(KrzBindingOperator* op, KrzObject* object, const char* name) noexcept
    {
        ok = op->EvaluateOperand(object, name, &type, &value);
        // The failing paths of EvaluateOperand hand over no buffer, so the fields are simply put
        // back to empty and the destructor frees nothing.
        if (!ok) {
            type = KrzTypeCode::None;
            value = nullptr;
        }
    }
    // A copy would hold the same buffer, and both destructors would free it.
    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;
    ~Operand() { KrzBindingOperator::FreeValue(type, value); }
    // Hands the value over to the caller.
    void MoveTo(KrzTypeCode* outType, void** outValue) noexcept
    {
        *outType = type;
        *outValue = value;
        // Ownership has passed to the caller; without this reset the destructor would free the
        // buffer that was just handed out.
        type = KrzTypeCode::None;
        value = nullptr;
    }
};

// Copies the bytes, so the buffer needs no particular alignment for T. This suits plain values
// only: KrzString and KrzDistance operands are reached through a pointer cast instead. The caller
// picks T from the type code.
template <typename T>
T Read(const void* value) noexcept
{
    T result;
    std::memcpy(&result, value, sizeof(T));
    return result;
}

// Float and double to int32 truncated toward zero; NaN and values outside the range give the
// lowest int32, never an undefined conversion.
std::int32_t TruncateToInt(double value) noexcept
{
    // The test is written as a negation so that NaN, for which both comparisons are false, takes
    // this branch. The bounds are open and lie one past the int32 range on the low side:
    // -2147483648.5 passes and truncates to -2147483648, while 2147483648.0 is refused.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// ---- Operand conversions ----

bool ToFloat(KrzTypeCode type, const void* value, float& out) noexcept
{
    // A null value or a type outside the list gives false and leaves `out` alone. 64-bit integers,
    // text and vectors are refused here, so a function that reads X as a float fails on them,
    // although ToInt accepts the first two.
    if (!value) return false;
    switch (type) {
    case KrzTypeCode::Byte: out = static_cast<float>(Read<std::int8_t>(value)); return true;
    case KrzTypeCode::UByte: out = static_cast<float>(Read<std::uint8_t>(value)); return true;
    case KrzTypeCode::Short: out = static_cast<float>(Read<std::int16_t>(value)); return true;
    case KrzTypeCode::UShort: out = static_cast<float>(Read<std::uint16_t>(value)); return true;
    // A float holds 24 significant bits, so large integers are rounded: 16777217 becomes 16777216.
    case KrzTypeCode::UInteger: out = static_cast<float>(Read<std::uint32_t>(value)); return true;
    case KrzTypeCode::HalfFloat: out = static_cast<const KrzHalfFloat*>(value)->ToFloat(); return true;
    case KrzTypeCode::Bool: out = Read<bool>(value) ? 1.0f : 0.0f; return true;
    case KrzTypeCode::Integer:
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: out = static_cast<float>(Read<std::int32_t>(value)); return true;
    case KrzTypeCode::Float: out = Read<float>(value); return true;
    case KrzTypeCode::Number: out = static_cast<float>(Read<double>(value)); return true;
    // A distance counts by its length in inches, so 2.54 cm becomes 1. MultiplyDistOp avoids this
    // path for its X and works in metres.
    case KrzTypeCode::Distance: out = static_cast<const KrzDistance*>(value)->GetValueInInches(); return true;
    default: return false;
    }
}

// Brings an operand to int32 with a fixed rule per kind: wide integers keep their low 32 bits,
// floating values go through TruncateToInt, text is parsed. What a refusal means is up to the
// caller: SwitchOperator goes on with 0, SpotDistributionChooser fails.
bool ToInt(KrzTypeCode type, const void* value, std::int32_t& out) noexcept
{
    if (!value) return false;
    switch (type) {
    case KrzTypeCode::Byte: out = Read<std::int8_t>(value); return true;
    case KrzTypeCode::UByte: out = Read<std::uint8_t>(value); return true;
    case KrzTypeCode::Short: out = Read<std::int16_t>(value); return true;
    case KrzTypeCode::UShort: out = Read<std::uint16_t>(value); return true;
    case KrzTypeCode::Bool: out = Read<bool>(value) ? 1 : 0; return true;
    // The bits are kept and the sign reinterpreted: 4294967295 becomes -1.
    case KrzTypeCode::UInteger: out = static_cast<std::int32_t>(Read<std::uint32_t>(value)); return true;
    case KrzTypeCode::LongLong:
        // Keeps the low 32 bits: 4294967298, which is 2^32 + 2, becomes 2. Going through uint32
        // makes the narrowing a plain modulo.
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(Read<std::int64_t>(value)));
        return true;
    case KrzTypeCode::ULongLong:
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(Read<std::uint64_t>(value)));
        return true;
    case KrzTypeCode::Integer:
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: out = Read<std::int32_t>(value); return true;
    // -2.7 becomes -2, and 1e10 lies outside the range and becomes the lowest int32.
    case KrzTypeCode::Float: out = TruncateToInt(Read<float>(value)); return true;
    case KrzTypeCode::Number: out = TruncateToInt(Read<double>(value)); return true;
    case KrzTypeCode::KString: {
        // atoi-like: a text that is no decimal gives 0.
        std::int32_t parsed = 0;
        // The result is set to 0 on failure whatever the parser left in `parsed`. Text therefore
        // counts as converted in both cases, and the caller cannot tell "0" from a word.
        if (!KrzParseInt(parsed, *static_cast<const KrzString*>(value))) parsed = 0;
        out = parsed;
        return true;
    }
    default: return false;
    }
}

// Numbers count as true when they differ from zero. Half floats, distances and vectors are
// refused; ConditionalOperator takes a refusal as false, while SphericalToCartesian fails on it.
bool ToBool(KrzTypeCode type, const void* value, bool& out) noexcept
{
    if (!value) return false;
    switch (type) {
    case KrzTypeCode::Byte: out = Read<std::int8_t>(value) != 0; return true;
    case KrzTypeCode::UByte: out = Read<std::uint8_t>(value) != 0; return true;
    case KrzTypeCode::Short: out = Read<std::int16_t>(value) != 0; return true;
    case KrzTypeCode::UShort: out = Read<std::uint16_t>(value) != 0; return true;
    case KrzTypeCode::UInteger: out = Read<std::uint32_t>(value) != 0; return true;
    case KrzTypeCode::LongLong: out = Read<std::int64_t>(value) != 0; return true;
    case KrzTypeCode::ULongLong: out = Read<std::uint64_t>(value) != 0; return true;
    case KrzTypeCode::Integer:
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: out = Read<std::int32_t>(value) != 0; return true;
    case KrzTypeCode::Bool: out = Read<bool>(value); return true;
    // NaN is not equal to 0, so it counts as true.
    case KrzTypeCode::Float: out = Read<float>(value) != 0.0f; return true;
    // There is no rounding before the comparison: 0.5 is true here although ToInt turns it into 0.
    // Negative zero equals zero and is false.
    case KrzTypeCode::Number: out = Read<double>(value) != 0.0; return true;
    case KrzTypeCode::KString: {
        // Starting from false gives that answer to text for which the parser stores nothing; the
        // conversion itself still succeeds.
        bool parsed = false;
        KrzParseBool(parsed, *static_cast<const KrzString*>(value));
        out = parsed;
        return true;
    }
    default: return false;
    }
}

// Accepts a vector as it is, the first three components of a four-component one, or a single
// number, which is spread over all three components. Bool, text and distance operands are refused
// and leave `out` unchanged.
bool ToVector(KrzTypeCode type, const void* value, Vector3& out) noexcept
{
    if (!value) return false;
    double scalar = 0.0;
    switch (type) {
    case KrzTypeCode::Byte: scalar = Read<std::int8_t>(value); break;
    case KrzTypeCode::UByte: scalar = Read<std::uint8_t>(value); break;
    case KrzTypeCode::Short: scalar = Read<std::int16_t>(value); break;
    case KrzTypeCode::UShort: scalar = Read<std::uint16_t>(value); break;
    case KrzTypeCode::UInteger: scalar = Read<std::uint32_t>(value); break;
    case KrzTypeCode::LongLong: scalar = static_cast<double>(Read<std::int64_t>(value)); break;
    case KrzTypeCode::ULongLong: {
        // Read signed, then corrected by 2^64 when negative: the unsigned value.
        const auto signedValue = static_cast<double>(static_cast<std::int64_t>(Read<std::uint64_t>(value)));
        // For 2^63 the signed reading is -2^63, and adding 2^64 gives 2^63 again. Values below
        // 2^63 are not negative when read signed and pass through as they are.
        scalar = signedValue < 0.0 ? signedValue + 18446744073709551616.0 : signedValue;
        break;
    }
    case KrzTypeCode::HalfFloat: scalar = static_cast<const KrzHalfFloat*>(value)->ToFloat(); break;
    case KrzTypeCode::Integer:
    case KrzTypeCode::Enum:
    case KrzTypeCode::StringList: scalar = Read<std::int32_t>(value); break;
    case KrzTypeCode::Float: scalar = Read<float>(value); break;
    case KrzTypeCode::Number: scalar = Read<double>(value); break;
    case KrzTypeCode::Vector: out = Read<Vector3>(value); return true;
    case KrzTypeCode::Vector4: {
        // The fourth component is dropped: (1, 2, 3, 4) becomes (1, 2, 3).
        const auto v = Read<Vector4d>(value);
        out = Vector3{v[0], v[1], v[2]};
        return true;
    }
    default: return false;
    }
    // Reached by the scalar cases alone, as the two vector cases have returned. A scale operand of
    // 2 becomes (2, 2, 2), a uniform scale.
    out = Vector3{scalar, scalar, scalar};
    return true;
}

// A plain number carries no unit, so nothing but a Distance is accepted. MultiplyDistOp::ReadX
// decides what a refusal stands for.
bool ToDistance(KrzTypeCode type, const void* value, KrzDistance& out) noexcept
{
    if (!value || type != KrzTypeCode::Distance) return false;
    out = *static_cast<const KrzDistance*>(value);
    return true;
}

// Bool, text and Blob have their own forms; other known types go through KrzTypeConvert. A Blob
// gives a fixed placeholder, not its bytes.
bool ToText(KrzTypeCode type, const void* value, KrzString& out) noexcept
{
    if (!value) return false;
    switch (type) {
    case KrzTypeCode::Bool: out = Read<bool>(value) ? "true" : "false"; return true;
    case KrzTypeCode::KString: out = *static_cast<const KrzString*>(value); return true;
    case KrzTypeCode::Blob: out = "<blob>"; return true;
    case KrzTypeCode::Reference:
    case KrzTypeCode::None: return false;
    default:
        // Codes outside the known set are stopped here, before the converter has to interpret a
        // buffer of unknown layout.
        if (!KrzIsKnownTypeCode(type)) return false;
        return KrzTypeConvert(&out, KrzTypeCode::KString, value, type);
    }
}

// Reads an operand and converts it in one step. False covers both an operand that does not
// evaluate and a type that `convert` refuses. Functions that must treat these two cases
// differently, such as ConditionalOperator and SwitchOperator, hold an Operand themselves. The
// operand's buffer is freed before this returns, so `out` must own its value.
template <typename T, typename Convert>
bool ReadConverted(KrzBindingOperator* op, KrzObject* object, const char* name, Convert convert, T& out) noexcept
{
    const Operand operand(op, object, name);
    return operand.ok && convert(operand.type, operand.value, out);
}

// Writes an inverse result back into the object. This works for operands bound by a property
// entry; one fed by another operator or by a constant has no property to write into, and the
// result is false. True says that a property was found.
bool WriteInto(KrzBindingOperator* op, KrzObject* object, const char* name, const void* value,
               KrzTypeCode code) noexcept
{
    KrzProperty property;
    if (!op->GetOperandProperty(object, name, property)) return false;
    property.Set(value, code, true);
    return true;
}

// Takes untyped pointers so that the object, the input and the output addresses can be tested in
// one call.
bool AllSet(const void* a, const void* b, const void* c) noexcept
{
    return a && b && c;
}

// ---- Built-in functions ----

// A function without an inverse.
class ForwardOnly : public KrzBindingFunction {
public:
    // The outputs are not touched. KrzBindingOperator::EvaluateInverse has already cleared the
    // caller's, so the caller sees None and null.
    bool EvaluateInverse(KrzBindingOperator*, KrzObject*, const void*, void**, KrzTypeCode*, bool, int) noexcept override
    {
        return false;
    }
};

// Passes X through with its own type code and without copying: the buffer read for the operand
// becomes the result.
class AssignOp final : public ForwardOnly {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        Operand x(op, object, "X");
        if (!x.ok) return false;
        x.MoveTo(type, value);
        return true;
    }
};

// Evaluates "predicate" and then just one of the two branches. The inverse treats its input as the
// predicate itself.
class ConditionalOperator final : public KrzBindingFunction {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        bool predicate = false;
        {
            // A predicate that does not evaluate fails the whole function, but one of a type
            // ToBool refuses selects "ifFalse". The inner scope frees the predicate's buffer
            // before the branch is evaluated.
            const Operand p(op, object, "predicate");
            if (!p.ok) return false;
            if (!ToBool(p.type, p.value, predicate)) predicate = false;
        }
        // The other branch is not evaluated, so a missing or failing entry there does no harm. The
        // result takes the type of the chosen branch, and the two may differ.
        Operand chosen(op, object, predicate ? "ifTrue" : "ifFalse");
        if (!chosen.ok) return false;
        chosen.MoveTo(type, value);
        return true;
    }
    bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                         KrzTypeCode* type, bool writeBack, int) noexcept override
    {
        if (!op || !AllSet(target, input, value) || !type) return false;
        // The input comes without a type code; it must point to an int32. An input of 1 is written
        // to "predicate" as 1, which makes the forward direction choose "ifTrue".
        const auto v = Read<std::int32_t>(input);
        // Asked to write back without a property to write into: nothing is produced.
        if (writeBack && !WriteInto(op, target, "predicate", &v, KrzTypeCode::Integer)) return false;
        return Produce(KrzTypeCode::Integer, v, type, value);
    }
};

// Turns an integer into an operand name and returns that operand. The inverse searches the cases
// for a given value and answers with the number of the case.
class SwitchOperator final : public KrzBindingFunction {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        std::int32_t which = 0;
        {
            // As with the conditional, a "switch" operand that does not evaluate is a failure,
            // while a type ToInt refuses counts as 0 and selects "case_0".
            const Operand s(op, object, "switch");
            if (!s.ok) return false;
            if (!ToInt(s.type, s.value, which)) which = 0;
        }
        char name[32];
        // 2 gives "case_2" and -1 gives "case_-1". The longest name, for the lowest int32, has 16
        // characters and fits the buffer with its terminator.
        std::snprintf(name, sizeof name, "case_%d", static_cast<int>(which));
        Operand chosen(op, object, name);
        if (chosen.ok) {
            chosen.MoveTo(type, value);
            return true;
        }
        // Reached when the case has no entry and also when its entry exists but cannot be
        // evaluated. Without a usable "default" the function fails.
        Operand fallback(op, object, "default");
        if (!fallback.ok) return false;
        fallback.MoveTo(type, value);
        return true;
    }
    bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                         KrzTypeCode* type, bool writeBack, int) noexcept override
    {
        if (!op || !AllSet(target, input, value) || !type) return false;
        KrzProperty first;
        // "case_0" must be bound to a property, because its data type decides how the untyped
        // input is read: as three doubles for "Vector", as a float for "Float". For other data
        // types the search is skipped and the result is 0.
        if (!op->GetOperandProperty(target, "case_0", first)) return false;
        const bool vector = DataTypeNamed(first, "Vector");
        const bool scalar = DataTypeNamed(first, "Float");
        // 0 stands both for a match with "case_0" and for no match, which is why the loop can
        // start at 1.
        std::int32_t result = 0;
        if (vector || scalar) {
            // The number of entries bounds the search, so a case numbered at or above it is not
            // tried. With "switch", "case_0", "case_1", "case_2" and "default" there are five
            // entries, and the loop tries 1 to 4, skipping the names that do not exist. The second
            // limit keeps the index within int.
            const std::uint64_t count = op->GetEntryCount();
            for (std::uint64_t i = 1; i < count && i < 0x7fffffff; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "case_%d", static_cast<int>(i));
                const Operand c(op, target, name);
                if (!c.ok || !c.value) continue;
                bool equal = false;
                // The case's own type code is checked as well, since a later case may hold another
                // type than "case_0" and its buffer would be read wrongly. The comparison is
                // exact, without a tolerance, and NaN matches nothing.
                if (vector && c.type == KrzTypeCode::Vector) {
                    const auto wanted = Read<Vector3>(input);
                    const auto have = Read<Vector3>(c.value);
                    equal = wanted[0] == have[0] && wanted[1] == have[1] && wanted[2] == have[2];
                } else if (scalar && c.type == KrzTypeCode::Float) {
                    equal = Read<float>(input) == Read<float>(c.value);
                }
                // The lowest matching number wins when several cases hold the same value.
                if (equal) {
                    result = static_cast<std::int32_t>(i);
                    break;
                }
            }
        }
        // Writing comes before the result is allocated, so a case number that cannot be written
        // back gives no result either.
        if (writeBack && !WriteInto(op, target, "switch", &result, KrzTypeCode::Integer)) return false;
        return Produce(KrzTypeCode::Integer, result, type, value);
    }
};

class TRSToMatrix final : public ForwardOnly {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        Vector3 t, r, s;
        // Each operand goes through ToVector, so a single number is enough for any of them: S
        // bound to a Float of 2 scales evenly by 2. One missing operand fails the function; there
        // is no identity default.
        if (!ReadConverted(op, object, "T", ToVector, t) || !ReadConverted(op, object, "R", ToVector, r) ||
            !ReadConverted(op, object, "S", ToVector, s))
            return false;
        const KrzMatrix matrix(KrzVector4(t[0], t[1], t[2], 0.0), KrzVector4(r[0], r[1], r[2], 0.0),
                               KrzVector4(s[0], s[1], s[2], 0.0));
        // The cast fixes the T that Produce writes into the Matrix buffer; a KrzMatrix passed as
        // it is would be assigned as a different type.
        return Produce(KrzTypeCode::Matrix, static_cast<KrzPropertyMatrix>(matrix), type, value);
    }
};

// X and Y as floats, one float result.
template <typename Combine>
class BinaryFloat final : public ForwardOnly {
public:
    // Combine supplies a static Apply, so the arithmetic functions differ in that one call. The
    // result is a Float whatever the operand types: with Add, an Integer 3 and a Number 0.5 give
    // 3.5.
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        float x = 0.0f, y = 0.0f;
        if (!ReadConverted(op, object, "X", ToFloat, x) || !ReadConverted(op, object, "Y", ToFloat, y)) return false;
        return Produce(KrzTypeCode::Float, Combine::Apply(x, y), type, value);
    }
};

struct Add {
    static float Apply(float x, float y) noexcept { return x + y; }
};
struct Subtract {
    static float Apply(float x, float y) noexcept { return x - y; }
};
struct Multiply {
    static float Apply(float x, float y) noexcept { return x * y; }
};
struct Power {
    static float Apply(float x, float y) noexcept
    {
        // Computed as exp(y * log(x)) in double: 2 and 3 give 8 up to rounding. x should be
        // positive: 0 with a positive y still gives 0, through exp of minus infinity, but a
        // negative x has no logarithm and gives NaN, even for a whole y.
        return static_cast<float>(std::exp(static_cast<double>(y) * std::log(static_cast<double>(x))));
    }
};

// Multiplies a distance by a factor and gives a plain float in metres. The inverse puts the whole
// value into X and sets Y to 1, so that the product comes out as the input again.
class MultiplyDistOp final : public KrzBindingFunction {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        KrzDistance x;
        float y = 0.0f;
        if (!ReadX(op, object, x) || !ReadConverted(op, object, "Y", ToFloat, y)) return false;
        // X is brought to metres whatever unit it is held in: 250 cm times 2 gives 5.
        return Produce(KrzTypeCode::Float, x.GetValueIn(KrzSceneUnit::Metre) * y, type, value);
    }
    // `index` says which form the input has: 0 for a KrzDistance, 1 for a float in metres. Other
    // values fail. The pointer carries no type, so a wrong index would read the wrong kind of
    // object.
    bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                         KrzTypeCode* type, bool writeBack, int index) noexcept override
    {
        if (!op || !AllSet(target, input, value) || !type) return false;
        const float one = 1.0f;
        if (index == 0) {
            // The distance is returned and written with the unit it came in; no conversion is
            // needed, as Evaluate converts X itself.
            const KrzDistance distance = *static_cast<const KrzDistance*>(input);
            if (writeBack && !WriteBoth(op, target, distance, one)) return false;
            return Produce(KrzTypeCode::Distance, distance, type, value);
        }
        if (index != 1) return false;
        KrzDistance x;
        // X is read for its unit, in which the input is expressed; its present amount is not used.
        // An X that is no distance counts as 0 cm, so the unit is then centimetres.
        if (!ReadX(op, target, x)) return false;
        // With X held in centimetres the factor is 100: an input of 2.5 becomes 250, written as
        // 250 cm with Y = 1, and the forward direction gives 2.5 again.
        const float factor = static_cast<float>(KrzSceneUnit::Metre.GetConversionFactorTo(x.GetUnit()));
        const float v = factor * Read<float>(input);
        if (writeBack) {
            const KrzDistance written(v, x.GetUnit());
            if (!WriteBoth(op, target, written, one)) return false;
        }
        return Produce(KrzTypeCode::Float, v, type, value);
    }

private:
    // Both are written when they can be; false when either has no property.
    static bool WriteBoth(KrzBindingOperator* op, KrzObject* target, const KrzDistance& x, float y) noexcept
    {
        // Both calls are made before the results are combined; joined directly with &&, a missing
        // X would keep Y from being written.
        const bool wroteX = WriteInto(op, target, "X", &x, KrzTypeCode::Distance);
        const bool wroteY = WriteInto(op, target, "Y", &y, KrzTypeCode::Float);
        return wroteX && wroteY;
    }
    // X must evaluate; a value that is no distance counts as 0 cm.
    static bool ReadX(KrzBindingOperator* op, KrzObject* object, KrzDistance& x) noexcept
    {
        const Operand operand(op, object, "X");
        if (!operand.ok) return false;
        if (!ToDistance(operand.type, operand.value, x)) x = KrzDistance(0.0f, KrzSceneUnit::Centimetre);
        return true;
    }
};

class OneOverXOp final : public KrzBindingFunction {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        float x = 0.0f;
        if (!ReadConverted(op, object, "X", ToFloat, x)) return false;
        // 4 gives 0.25. Zero is not treated as a failure: the float division gives infinity, with
        // the sign of the zero.
        return Produce(KrzTypeCode::Float, 1.0f / x, type, value);
    }
    bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                         KrzTypeCode* type, bool writeBack, int) noexcept override
    {
        if (!op || !AllSet(target, input, value) || !type) return false;
        // The function is its own inverse, so the same formula applies: 0.25 gives 4 back. The
        // input must point to a float.
        const float v = 1.0f / Read<float>(input);
        if (writeBack && !WriteInto(op, target, "X", &v, KrzTypeCode::Float)) return false;
        return Produce(KrzTypeCode::Float, v, type, value);
    }
};

constexpr double kPi = 3.14159265358979323846;

class DegreeToRadian final : public KrzBindingFunction {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        float x = 0.0f;
        if (!ReadConverted(op, object, "X", ToFloat, x)) return false;
        // The factor is narrowed to float first and the product is a float product: 180 gives
        // about 3.14159.
        const float factor = static_cast<float>(kPi / 180.0);
        return Produce(KrzTypeCode::Float, x * factor, type, value);
    }
    bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                         KrzTypeCode* type, bool writeBack, int) noexcept override
    {
        if (!op || !AllSet(target, input, value) || !type) return false;
        // A separately rounded factor, not the exact reciprocal of the forward one, so a value
        // taken there and back may differ in its last digits.
        const float factor = static_cast<float>(180.0 / kPi);
        const float v = Read<float>(input) * factor;
        if (writeBack && !WriteInto(op, target, "X", &v, KrzTypeCode::Float)) return false;
        return Produce(KrzTypeCode::Float, v, type, value);
    }
};

// The three-component form of the degree conversion, calculated in double throughout. X goes
// through ToVector, so a single 90 gives about 1.5708 in each component. The inverse reads its
// input as three doubles.
class VectorDegreeToVectorRadian final : public KrzBindingFunction {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        Vector3 x;
        if (!ReadConverted(op, object, "X", ToVector, x)) return false;
        const double factor = kPi / 180.0;
        return Produce(KrzTypeCode::Vector, Vector3{x[0] * factor, x[1] * factor, x[2] * factor}, type, value);
    }
    bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                         KrzTypeCode* type, bool writeBack, int) noexcept override
    {
        if (!op || !AllSet(target, input, value) || !type) return false;
        const auto v = Read<Vector3>(input);
        const double factor = 180.0 / kPi;
        const Vector3 result{v[0] * factor, v[1] * factor, v[2] * factor};
        if (writeBack && !WriteInto(op, target, "X", &result, KrzTypeCode::Vector)) return false;
        return Produce(KrzTypeCode::Vector, result, type, value);
    }
};

// Maps a radius and two angles in radians to a point. phi is measured from the up axis and theta
// runs around it; "YUp" selects which axis that is.
class SphericalToCartesian final : public KrzBindingFunction {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        float rho = 0.0f, theta = 0.0f, phi = 0.0f;
        bool yUp = false;
        // "YUp" has no default: if any of the four operands is missing or cannot be converted, the
        // function fails.
        if (!ReadConverted(op, object, "rho", ToFloat, rho) || !ReadConverted(op, object, "theta", ToFloat, theta) ||
            !ReadConverted(op, object, "phi", ToFloat, phi) || !ReadConverted(op, object, "YUp", ToBool, yUp))
            return false;
        const double r = rho, t = theta, p = phi;
        // The Y-up form is the other one with (x, y, z) turned into (x, z, -y). For rho 2 and phi
        // 0 the results are (0, 2, 0) and (0, 0, 2); with theta and phi both at a quarter turn
        // they are (0, 0, -2) and (0, 2, 0), up to rounding.
        const Vector3 result = yUp ? Vector3{r * std::sin(p) * std::cos(t), r * std::cos(p), -r * std::sin(p) * std::sin(t)}
                                   : Vector3{r * std::sin(p) * std::cos(t), r * std::sin(p) * std::sin(t), r * std::cos(p)};
        return Produce(KrzTypeCode::Vector, result, type, value);
    }
    // (x, y, z) back to (rho, theta, phi) for the same "YUp" form as the forward mapping; nothing
    // is written back.
    bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                         KrzTypeCode* type, bool, int) noexcept override
    {
        if (!op || !AllSet(target, input, value) || !type) return false;
        bool yUp = false;
        // The input holds just the point, so the form is read from the target. It has to be the
        // one the point was made with, or the angles come out for the wrong axis.
        if (!ReadConverted(op, target, "YUp", ToBool, yUp)) return false;
        const auto v = Read<Vector3>(input);
        // The radius is worked out in float, while the angles below use the full doubles.
        const float fx = static_cast<float>(v[0]), fy = static_cast<float>(v[1]), fz = static_cast<float>(v[2]);
        const double rho = std::sqrt(static_cast<double>(fx * fx + fy * fy + fz * fz));
        // atan2 needs no division, so points on the up axis are no special case, and the origin
        // gives zero for both angles. phi lies between 0 and pi and the radius is not negative.
        // Y-up (0, 0, -2) gives rho 2 and a quarter turn for each angle.
        double theta = 0.0, phi = 0.0;
        if (yUp) {
            // x = r sin(phi) cos(theta), y = r cos(phi), z = -r sin(phi) sin(theta)
            theta = std::atan2(-v[2], v[0]);
            phi = std::atan2(std::sqrt(v[0] * v[0] + v[2] * v[2]), v[1]);
        } else {
            // x = r sin(phi) cos(theta), y = r sin(phi) sin(theta), z = r cos(phi)
            theta = std::atan2(v[1], v[0]);
            phi = std::atan2(std::sqrt(v[0] * v[0] + v[1] * v[1]), v[2]);
        }
        return Produce(KrzTypeCode::Vector, Vector3{rho, theta, phi}, type, value);
    }
};

// Takes the first scene among the object's destination connections; the result is null for an
// object connected to none.
KrzScene* SceneOf(KrzObject* object) noexcept
{
    return static_cast<KrzScene*>(object->GetDstObject(KrzScene::ClassId, 0));
}

class IsSceneYUp final : public ForwardOnly {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        KrzScene* scene = SceneOf(object);
        KrzGlobalSettings* settings = scene ? scene->GetGlobalSettings() : nullptr;
        // Without a scene or its settings the function fails; it does not answer false, which
        // would read as a scene with another up axis.
        if (!settings) return false;
        // Needed to call GetUpVector but not looked at afterwards: the answer depends on the axis,
        // not on its direction.
        int sign = 0;
        // Only a Y up axis counts: an X-up scene is not Y-up.
        const bool yUp = settings->GetAxisConvention().GetUpVector(sign) == 2;
        return Produce(KrzTypeCode::Bool, yUp, type, value);
    }
};

// Shared by both directions of SymbolIDOp, so that a name gets its id from the same group of
// symbols either way.
constexpr const char* kUVMapRealm = "UVMapName";

class SymbolIDOp final : public KrzBindingFunction {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        KrzString text;
        {
            // The operand has to evaluate, but a type ToText refuses is looked up as an empty text
            // and does not fail.
            const Operand operand(op, object, "StringEntry");
            if (!operand.ok) return false;
            if (!ToText(operand.type, operand.value, text)) text = KrzString();
        }
        return Produce(KrzTypeCode::Integer, KrzSymbolRegistry::GetId(text, kUVMapRealm), type, value);
    }
    bool EvaluateInverse(KrzBindingOperator* op, KrzObject* target, const void* input, void** value,
                         KrzTypeCode* type, bool writeBack, int) noexcept override
    {
        if (!op || !AllSet(target, input, value) || !type) return false;
        // Builds a channel name from the number: an input of 3 looks up "UVChannel_3", and the id
        // of that name is the result.
        KrzString channel("UVChannel_");
        channel += static_cast<int>(Read<std::int32_t>(input));
        const std::int32_t id = KrzSymbolRegistry::GetId(channel, kUVMapRealm);
        if (writeBack) {
            KrzString written("UVChannel_");
            written += static_cast<int>(id);
            if (!WriteInto(op, target, "StringEntry", &written, KrzTypeCode::KString)) return false;
        }
        return Produce(KrzTypeCode::Integer, id, type, value);
    }
};

class SpotDistributionChooser final : public ForwardOnly {
public:
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        std::int32_t x = 0;
        if (!ReadConverted(op, object, "X", ToInt, x)) return false;
        // 1 becomes 4 and other values pass unchanged. As 1 and 4 then give the same result, X
        // cannot be recovered from it.
        return Produce(KrzTypeCode::Integer, x == 1 ? std::int32_t{4} : x, type, value);
    }
};

// The node found through the property entry named like the function.
template <bool Position>
class NodeFunction final : public ForwardOnly {
public:
    // Looks up its entry directly, not through EvaluateOperand, because it needs the node
    // connected to the property and not the property's value. An entry that leads to an operator
    // or a constant is therefore refused.
    bool Evaluate(KrzBindingOperator* op, KrzObject* object, KrzTypeCode* type, void** value) noexcept override
    {
        if (!op || !AllSet(object, type, value)) return false;
        const char* own = Position ? "NodePosition" : "NodeDirection";
        const KrzBindingRecord* entry = op->FindEntryByDestination(own);
        if (!entry || std::strcmp(entry->GetEntryType(true), KrzPropertyEntryTypeName) != 0) return false;
        const KrzProperty property = object->FindPropertyHierarchical(entry->GetSource(), true);
        if (!Readable(property)) return false;
        // The first node connected to the property as a source is used. A property with no node
        // connected fails the function.
        auto* node = static_cast<KrzNode*>(
            property.GetSourceObject(KrzObjectFilter::ObjectClass(KrzNode::ClassId), 0));
        if (!node) return false;
        // The transform is evaluated at time 0, so for an animated node the result does not follow
        // the current time.
        const KrzMatrix& global = node->EvaluateGlobalTransform(KrzTimeValue(0), 0, true, false);
        // The position variant takes the translation of the global transform, the other its
        // rotation part, which is a set of angles and not a unit vector. The fourth component of
        // the result is set to 0 in both.
        const KrzVector4 part = Position ? global.GetTranslation() : global.GetRotation();
        return Produce(KrzTypeCode::Vector4, Vector4d{part.x, part.y, part.z, 0.0}, type, value);
    }
};

// ---- Creators and the registry ----

template <typename Function>
class Creator final : public KrzBindingFunctionCreator {
public:
    // Keeps the pointer, not a copy, so the name must outlive the creator. The built-in creators
    // pass string literals, which do.
    explicit constexpr Creator(const char* name) noexcept : mName(name) {}
    const char* GetName() const noexcept override { return mName; }
    KrzBindingFunction* Create() const noexcept override
    {
        // KrzMalloc with placement new pairs with KrzBindingFunctionCreator::Destroy, which runs
        // the destructor and calls KrzFree; a plain new here would be released by the wrong
        // allocator. When memory runs out the result is null, and EnsureFunction reports that as
        // having no function.
        void* memory = KrzMalloc(sizeof(Function));
        return memory ? ::new (memory) Function() : nullptr;
    }

private:
    const char* mName;
};

// One creator per built-in function, for the life of the library.
const Creator<AssignOp> kAssign("AssignOp");
const Creator<ConditionalOperator> kConditional("ConditionalOperator");
const Creator<SwitchOperator> kSwitch("SwitchOperator");
const Creator<TRSToMatrix> kTrsToMatrix("TRSToMatrix");
const Creator<BinaryFloat<Add>> kAdd("AddOp");
// The spelling is the key that FunctionName is compared with byte by byte. Changing it would leave
// operators that carry this name without a function.
const Creator<BinaryFloat<Subtract>> kSubtract("SubstractOp");
const Creator<BinaryFloat<Multiply>> kMultiply("MultiplyOp");
const Creator<MultiplyDistOp> kMultiplyDist("MultiplyDistOp");
const Creator<OneOverXOp> kOneOverX("OneOverXOp");
const Creator<BinaryFloat<Power>> kPower("PowerOp");
const Creator<DegreeToRadian> kDegreeToRadian("DegreeToRadian");
const Creator<VectorDegreeToVectorRadian> kVectorDegreeToRadian("VectorDegreeToVectorRadian");
const Creator<SphericalToCartesian> kSphericalToCartesian("SphericalToCartesian");
const Creator<IsSceneYUp> kIsSceneYUp("IsSceneYUp");
const Creator<SymbolIDOp> kSymbolId("SymbolIDOp");
const Creator<SpotDistributionChooser> kSpotDistribution("SpotDistributionChooser");
const Creator<NodeFunction<true>> kNodePosition("NodePosition");
const Creator<NodeFunction<false>> kNodeDirection("NodeDirection");

// Registration order.
const KrzBindingFunctionCreator* const kBuiltInCreators[] = {
    &kAssign,        &kConditional,          &kSwitch,      &kTrsToMatrix,
    &kAdd,           &kSubtract,             &kMultiply,    &kMultiplyDist,
    &kOneOverX,      &kPower,                &kDegreeToRadian, &kVectorDegreeToRadian,
    &kSphericalToCartesian, &kIsSceneYUp,    &kSymbolId,    &kSpotDistribution,
    &kNodePosition,  &kNodeDirection,
};

// Byte-wise comparison as unsigned characters, a shorter prefix first.
struct NameOrder {
    static int Compare(const char* a, const char* b) noexcept
    {
        // Keys are compared by their text, not by address, so a name held in a KrzString finds the
        // entry registered under a literal. strcmp may return any magnitude; the result is reduced
        // to -1, 0 or 1.
        const int order = std::strcmp(a, b);
        return (order > 0) - (order < 0);
    }
};

using RegistryMap = KrzMap<const char*, const KrzBindingFunctionCreator*, NameOrder>;

RegistryMap& Registry() noexcept
{
    // Constructed on first use, so a creator registered during static initialisation in another
    // source file finds a ready map.
    static RegistryMap map;
    return map;
}

// Records which of the two calls below ran last. It is not derived from the map, so removing a
// single built-in by name does not change it.
bool gBuiltInsRegistered = false;

} // namespace

// ---- Registry ----

bool KrzBindingFunctionRegistry::Register(const char* name, const KrzBindingFunctionCreator* creator) noexcept
{
    // The map holds both pointers as given: the name's text and the creator must stay alive and
    // unchanged while the entry exists. The result is false when nothing was inserted.
    if (!name || !creator) return false;
    return Registry().Insert(name, creator).inserted;
}

bool KrzBindingFunctionRegistry::Unregister(const char* name) noexcept
{
    // Operators that already hold a function keep it; the removal shows when EnsureFunction next
    // has to look the name up.
    return name && Registry().Remove(name);
}

const KrzBindingFunctionCreator* KrzBindingFunctionRegistry::Find(const char* name) noexcept
{
    if (!name) return nullptr;
    const auto* node = Registry().Find(name);
    // Null stands for an unknown name as well as for a null one, and EnsureFunction treats both as
    // having no function.
    return node ? node->element.value : nullptr;
}

int KrzBindingFunctionRegistry::GetCount() noexcept
{
    return Registry().GetCount();
}

// The counterpart of Creator::Create. Any other creator must also build its functions in memory
// from KrzMalloc, because this is how operators release them. Null is accepted, so
// FunctionHolder::Reset can call it without a check.
void KrzBindingFunctionCreator::Destroy(KrzBindingFunction* function) noexcept
{
    if (!function) return;
    function->~KrzBindingFunction();
    KrzFree(function);
}

void KrzRegisterBindingFunctions() noexcept
{
    // The creators and their names last as long as the library, which meets the map's need for
    // lasting pointers.
    for (const KrzBindingFunctionCreator* creator : kBuiltInCreators)
        KrzBindingFunctionRegistry::Register(creator->GetName(), creator);
    gBuiltInsRegistered = true;
}

void KrzUnregisterBindingFunctions() noexcept
{
    // Removal goes by name, so a different creator registered under one of these names is taken
    // out too.
    for (const KrzBindingFunctionCreator* creator : kBuiltInCreators)
        KrzBindingFunctionRegistry::Unregister(creator->GetName());
    gBuiltInsRegistered = false;
}

bool KrzBindingFunctionsRegistered() noexcept
{
    return gBuiltInsRegistered;
}

// ---- Operator ----

void KrzBindingOperator::FunctionHolder::Reset() noexcept
{
    KrzBindingFunctionCreator::Destroy(function);
    // Cleared so that a second Reset does not destroy the function again and EnsureFunction sees
    // that it has to create a new one.
    function = nullptr;
}

bool KrzBindingOperator::InitProperties(KrzObject* source) noexcept
{
    if (!KrzBindingTableBase::InitProperties(source)) return false;
    // After the base has initialised the properties, FunctionName may name another function.
    // Dropping the held one makes the next evaluation look the name up again. If the base fails,
    // the held function stays.
    mFunction.Reset();
    return true;
}

void KrzBindingOperator::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzBindingTableBase::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    const KrzString empty;
    // This is the registry key EnsureFunction looks up. It starts empty, so an operator can do
    // nothing until a registered name is set.
    FunctionName = declare.Add("FunctionName", Built::KString, empty);
    TargetName = declare.Add("TargetName", Built::KString, empty);
}

void KrzBindingOperator::Destruct(bool recursive) noexcept
{
    // The function is released while the operator is still whole; the base's Destruct comes last.
    mFunction.Reset();
    KrzBindingTableBase::Destruct(recursive);
}

bool KrzBindingOperator::EnsureFunction() noexcept
{
    // The function is created once and then reused, so a change of FunctionName after the first
    // evaluation has no effect until InitProperties resets the holder. A failure is not
    // remembered: once the function is registered, the next call succeeds.
    if (mFunction.function) return true;
    const KrzString name = FunctionName.GetString();
    const KrzBindingFunctionCreator* creator = KrzBindingFunctionRegistry::Find(name);
    if (creator) mFunction.function = creator->Create();
    return mFunction.function != nullptr;
}

// Releases values handed out by Evaluate, EvaluateInverse and EvaluateOperand. The code must be
// the one returned with the buffer, since it decides how the memory is released.
void KrzBindingOperator::FreeValue(KrzTypeCode type, void* value) noexcept
{
    if (value) KrzTypeDeallocate(type, value);
}

KrzImplementation* KrzBindingOperator::GetImplementation() const noexcept
{
    // Null when the operator is connected to no implementation. Operands bound to properties still
    // work then; those bound to operators or constants fail.
    return static_cast<KrzImplementation*>(GetDstObject(KrzImplementation::ClassId, 0));
}

bool KrzBindingOperator::Evaluate(KrzObject* object, KrzTypeCode* type, void** value) noexcept
{
    // Null arguments return before anything is written. Past this check the outputs are cleared
    // first, so the later failures leave None and null.
    if (!object || !type || !value) return false;
    *type = KrzTypeCode::None;
    *value = nullptr;
    // An operator reached again through its own operator entries (A -> B -> A) ends the cycle.
    if (mEvaluating > 0 || !EnsureFunction()) return false;
    // The function writes to locals, so a half-finished result does not reach the caller.
    KrzTypeCode resultType = KrzTypeCode::None;
    void* result = nullptr;
    // The counter belongs to this operator, so different operators can nest freely. There must be
    // no return between the two steps: a count left above 0 would make the operator refuse further
    // evaluations.
    ++mEvaluating;
    const bool ok = mFunction.function->Evaluate(this, object, &resultType, &result);
    --mEvaluating;
    if (!ok) {
        // A function may have stored a buffer before it failed; it is freed here, and null is
        // accepted.
        FreeValue(resultType, result);
        return false;
    }
    *type = resultType;
    *value = result;
    // The buffer now belongs to the caller, who releases it with FreeValue.
    return true;
}

bool KrzBindingOperator::EvaluateInverse(KrzObject* target, const void* input, void** value, KrzTypeCode* type,
                                         bool writeBack, int index) noexcept
{
    // The input has no type code. Each function reads it as the type it expects, for instance a
    // float for DegreeToRadian and three doubles for VectorDegreeToVectorRadian, so the caller
    // must know which function is bound.
    if (!target || !input || !value || !type) return false;
    *type = KrzTypeCode::None;
    *value = nullptr;
    // The counter is shared with Evaluate: an inverse that reads its operands through other
    // operators cannot lead back into this one.
    if (mEvaluating > 0 || !EnsureFunction()) return false;
    KrzTypeCode resultType = KrzTypeCode::None;
    void* result = nullptr;
    ++mEvaluating;
    // The value comes before the type here, the reverse of Evaluate. Among the built-in functions
    // `index` matters to MultiplyDistOp alone.
    const bool ok = mFunction.function->EvaluateInverse(this, target, input, &result, &resultType, writeBack, index);
    --mEvaluating;
    if (!ok) {
        FreeValue(resultType, result);
        return false;
    }
    *type = resultType;
    *value = result;
    return true;
}

bool KrzBindingOperator::EvaluateOperand(KrzObject* object, const char* operand, KrzTypeCode* type,
                                         void** value) noexcept
{
    if (!object || !operand || !type || !value) return false;
    // Entries are found by destination, which is the operand's name, for example "X" or "case_2".
    // The entry's source then says where the value comes from, and its type says how to read that
    // source.
    const KrzBindingRecord* entry = FindEntryByDestination(operand);
    if (!entry) return false;
    const char* kind = entry->GetEntryType(true);
    if (std::strcmp(kind, KrzPropertyEntryTypeName) == 0) {
        // A property entry reads from the object being evaluated, so one operator can serve many
        // objects with different values.
        const KrzProperty property = object->FindPropertyHierarchical(entry->GetSource(), true);
        return Readable(property) && ReadPropertyValue(property, type, value);
    }
    if (std::strcmp(kind, KrzOperatorEntryTypeName) == 0) {
        KrzImplementation* implementation = GetImplementation();
        // The other operator is evaluated for the same object, and its result buffer is passed on
        // unchanged. Chains of any length work this way; a chain that returns to an operator still
        // being evaluated fails there.
        KrzBindingOperator* other =
            implementation ? implementation->FindOperatorByTargetName(entry->GetSource()) : nullptr;
        return other && other->Evaluate(object, type, value);
    }
    if (std::strcmp(kind, KrzConstantEntryTypeName) == 0) {
        KrzImplementation* implementation = GetImplementation();
        if (!implementation) return false;
        // Constants belong to the implementation and not to the object, so they give the same
        // value whichever object is evaluated.
        const KrzProperty constants = implementation->GetConstants();
        if (!constants.IsValid()) return false;
        const KrzProperty property = constants.FindHierarchical(entry->GetSource(), true);
        return Readable(property) && ReadPropertyValue(property, type, value);
    }
    // Entries of any other type yield no value, and the operand counts as missing.
    return false;
}

bool KrzBindingOperator::GetOperandProperty(KrzObject* object, const char* operand, KrzProperty& property) noexcept
{
    if (!object || !operand) return false;
    const KrzBindingRecord* entry = FindEntryByDestination(operand);
    // A value from an operator or a constant has no property on the object to write into, so these
    // entries are refused. This is what makes an inverse with writeBack fail for such operands.
    if (!entry || std::strcmp(entry->GetEntryType(true), KrzPropertyEntryTypeName) != 0) return false;
    const KrzProperty found = object->FindPropertyHierarchical(entry->GetSource(), true);
    if (!Readable(found)) return false;
    // Assigned after the checks, so the caller's property stays as it was on failure.
    property = found;
    return true;
}

} // namespace krzsdk
