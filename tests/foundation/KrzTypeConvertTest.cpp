// The conversion table between type codes: one table of pairs covering narrowing, signedness,
// NaN and range clamping, vector widths, text in both directions and the unsupported pairs
// (which must leave the destination untouched).
#include "foundation/KrzTypeConvert.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzHalfFloat.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

#include "KrzTestAllocHooks.h"
#include "KrzTestLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace krzsdk;
using Code = KrzTypeCode;

namespace {

// A copyable value of any type code for the table.
struct Value {
    // Selects which member holds the live value; the others stay at their defaults. Every helper
    // below sets it together with the matching member, and Ptr() depends on the two agreeing.
    Code code = Code::None;
    // Storage for every code without a member of its own. The largest value put here is a matrix
    // of 16 doubles, 16 * 8 = 128 bytes, and the alignment lets doubles and 64-bit integers be
    // read in place. Zero filling keeps the bytes behind a shorter value predictable.
    alignas(8) unsigned char bytes[128] = {};
    KrzString text;
    KrzBlob blob;
    KrzDistance distance;
    KrzDateTime date;

    // Gives the converter the address of the live value. The four class types need a constructed
    // object behind the pointer, so they can't share the byte buffer. The address points into this
    // Value and is good only while this Value exists.
    void* Ptr()
    {
        switch (code) {
        case Code::KString: return &text;
        case Code::Blob: return &blob;
        case Code::Distance: return &distance;
        case Code::DateTime: return &date;
        default: return bytes;
        }
    }

    // Readable form for failure messages. Text is quoted directly; other codes go through the
    // converter itself, and a code it refuses to turn into text, such as Reference, falls back to
    // its number.
    std::string Describe()
    {
        KrzString shown;
        if (code == Code::KString) return std::string("\"") + text.Text() + "\"";
        if (KrzTypeConvert(&shown, Code::KString, Ptr(), code)) return shown.Text();
        return "<code " + std::to_string(static_cast<int>(code)) + ">";
    }
};

// Copies the object representation of v to the start of the buffer. Nothing checks that T is the
// type the code stands for, so each caller must pair them correctly; T must also be trivially
// copyable and at most 128 bytes.
template <typename T>
Value Make(Code code, T v)
{
    Value value;
    value.code = code;
    std::memcpy(value.bytes, &v, sizeof(T));
    return value;
}

Value I8(std::int8_t v) { return Make(Code::Byte, v); }
Value U8(std::uint8_t v) { return Make(Code::UByte, v); }
Value I16(std::int16_t v) { return Make(Code::Short, v); }
Value U16(std::uint16_t v) { return Make(Code::UShort, v); }
Value U32(std::uint32_t v) { return Make(Code::UInteger, v); }
Value I64(std::int64_t v) { return Make(Code::LongLong, v); }
Value U64(std::uint64_t v) { return Make(Code::ULongLong, v); }
Value Half(float v) { return Make(Code::HalfFloat, KrzHalfFloat(v)); }
// Takes the raw byte rather than a bool so that a row can hold a bool whose byte is 2, which shows
// where the byte is passed on and where it becomes 0 or 1.
Value BoolByte(std::uint8_t raw) { return Make(Code::Bool, raw); }
Value I32(std::int32_t v) { return Make(Code::Integer, v); }
Value EnumV(std::int32_t v) { return Make(Code::Enum, v); }
Value ListV(std::int32_t v) { return Make(Code::StringList, v); }
Value F32(float v) { return Make(Code::Float, v); }
Value F64(double v) { return Make(Code::Number, v); }
Value Time(std::int64_t ticks) { return Make(Code::Time, KrzTimeValue(ticks)); }
// Stores the pointer itself as the value, not what it points to.
Value RefV(void* p) { return Make(Code::Reference, p); }
// Eight zero bytes under an arbitrary code, for sources that must be refused whatever they
// contain, such as None or the cast numbers 24 and -16.
Value Raw(Code code) { return Make(code, std::uint64_t{0}); }

// Lays the components out as consecutive doubles, the form in which vectors and matrices are read.
// At most 16 fit in the buffer, which is exactly what Identity() passes.
Value Doubles(Code code, std::initializer_list<double> components)
{
    Value value;
    value.code = code;
    std::memcpy(value.bytes, components.begin(), sizeof(double) * components.size());
    return value;
}

Value Vec2(double x, double y) { return Doubles(Code::Vector2, {x, y}); }
Value Vec3(double x, double y, double z) { return Doubles(Code::Vector, {x, y, z}); }
Value Vec4(double x, double y, double z, double w) { return Doubles(Code::Vector4, {x, y, z, w}); }
Value Identity()
{
    return Doubles(Code::Matrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

Value Text(const char* text)
{
    Value value;
    value.code = Code::KString;
    value.text = text;
    return value;
}

// The size is explicit because the data need not be terminated. A null pointer with size 0 makes
// the empty blob that the table expects from empty text.
Value BlobV(const void* data, int size)
{
    Value value;
    value.code = Code::Blob;
    value.blob.Assign(data, size);
    return value;
}

// The unit is given as text. A unit outside the known ones ends up as centimetres: the table
// expects 1 furlong to print as "1.000000 cm".
Value Dist(float v, const char* unit)
{
    Value value;
    value.code = Code::Distance;
    value.distance = KrzDistance(v, unit);
    return value;
}

Value Date(int day, int month, int year, int hour, int minute, int second, int ms)
{
    Value value;
    value.code = Code::DateTime;
    value.date = KrzDateTime(day, month, year, hour, minute, second, ms);
    return value;
}

// A recognisable destination value that must survive an unsupported pair.
Value Sentinel(Code code)
{
    // Class types need a real object and floating types get a plain 99, while the rest get a byte
    // pattern. A value here must not equal the expected result of a supported row with the same
    // destination, or a conversion that wrote nothing would pass.
    switch (code) {
    case Code::KString: return Text("sentinel");
    case Code::Blob: return BlobV("S", 1);
    case Code::Distance: return Dist(-7.0f, "yd");
    case Code::DateTime: return Date(9, 9, 1999, 9, 9, 9, 9);
    case Code::Vector2: return Vec2(99, 99);
    case Code::Vector: return Vec3(99, 99, 99);
    case Code::Vector4: return Vec4(99, 99, 99, 99);
    case Code::Float: return F32(99.0f);
    case Code::Number: return F64(99.0);
    case Code::HalfFloat: return Half(99.0f);
    default: {
        Value value = Make(code, std::uint64_t{0x5A5A5A5A5A5A5A5Aull});
        // Make() fills only the first eight bytes. The pattern is spread over all 128 because
        // codes without values and references are compared over the whole buffer.
        std::memset(value.bytes, 0x5A, sizeof(value.bytes));
        return value;
    }
    }
}

// One conversion to try. Rows are built through Yes() and No(), which keep the destination code
// and the code of the expected value the same.
struct Row {
    Value source;
    Code destination;
    bool ok;
    Value expected;  // ignored when !ok: the sentinel must then be unchanged
};

// The destination code comes from the expected value, so a supported row can't name one type and
// expect another.
Row Yes(Value source, Value expected) { Code c = expected.code; return {source, c, true, expected}; }
// The expected value is a second copy of the sentinel that the test converts into. One comparison
// after the call therefore serves both kinds of row: it finds either the result or the untouched
// sentinel.
Row No(Value source, Code destination) { return {source, destination, false, Sentinel(destination)}; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Four bytes without a terminator, so the table passes the size along with it.
const char kBytes4[] = {0x04, 0x03, 0x02, 0x01};

// Support depends on the exact pair and is not symmetrical: Integer converts to Byte, but Short
// does not. Text is stricter than numbers, since "300" is refused for Byte where the integer 300
// gives 44. A distance read as a number comes out in inches, so 2.5 ft gives 30.
std::vector<Row> Table()
{
    // Four different bytes, so a blob with a wrong byte order would show. The expected blobs are
    // taken from these locals in memory, which keeps the rows valid on either byte order.
    std::int32_t bits = 0x01020304;
    double one = 1.0;
    double firstThree[3] = {1, 2, 3};
    // Worked values: 300 is 0x12C, whose low byte 0x2C is 44. 70000.5 truncates to 70000, and
    // 70000 - 65536 = 4464. 1e10 to Byte saturates at 0x7FFFFFFF in the 32-bit step, so its low
    // byte is -1; to UShort it fits the 64-bit step as 0x2540BE400 and leaves 0xE400. 5e9 to
    // UInteger leaves 5000000000 - 4294967296 = 705032704. Infinity to UShort saturates at
    // INT64_MAX, whose low 16 bits are 65535, while minus infinity gives INT64_MIN and a low byte
    // of 0.
    return {
        // Integer narrowing keeps the low bits; widening follows the source's signedness.
        Yes(I32(300), I8(44)), Yes(I32(-1), U16(65535)), Yes(I32(0x12345678), I16(0x5678)),
        Yes(I8(-1), U32(0xFFFFFFFFu)), Yes(U8(255), I32(255)), Yes(I8(-1), U64(UINT64_MAX)),
        Yes(I16(-2), I64(-2)), Yes(U16(65535), I32(65535)), Yes(U32(0xFFFFFFFFu), I64(4294967295LL)),
        Yes(U32(0x80000000u), I32(INT32_MIN)), Yes(I64(4294967297LL), I32(1)), Yes(I8(-128), U8(128)),
        Yes(EnumV(5), I8(5)), Yes(ListV(7), EnumV(7)), Yes(I32(-3), ListV(-3)), Yes(EnumV(-1), I64(-1)),
        Yes(U64(UINT64_MAX), F64(18446744073709551615.0)), Yes(I64(-1), Half(-1.0f)),
        Yes(U32(3000000000u), F64(3000000000.0)), Yes(I32(-7), F32(-7.0f)), Yes(I32(2), Vec2(2, 2)),
        Yes(I32(0), BoolByte(0)), Yes(I16(-1), BoolByte(1)),
        // Floating to integer: truncation toward zero through a 32-bit (Byte, Short, Integer) or
        // a 64-bit signed integer (UByte, UShort, UInteger, LongLong), then the low bits; only the
        // intermediate saturates; NaN gives 0.
        Yes(F32(2.9f), I32(2)), Yes(F32(-2.9f), I32(-2)), Yes(F64(kNaN), I32(0)), Yes(F64(kNaN), U64(0)),
        Yes(F64(1e10), I32(INT32_MAX)), Yes(F64(-1e10), I32(INT32_MIN)), Yes(F64(300.7), I8(44)),
        Yes(F64(-300), I8(-44)), Yes(F64(-1), U32(UINT32_MAX)), Yes(F64(1e30), I64(INT64_MAX)),
        Yes(F32(-1.0f), U8(255)), Yes(F32(70000.5f), U16(4464)), Yes(F64(1e10), I8(-1)),
        Yes(F64(1e10), U16(0xE400)), Yes(F64(-70000.9), I16(-4464)), Yes(F64(kNaN), U8(0)),
        Yes(F64(5e9), U32(705032704u)), Yes(F64(-kInf), U8(0)),
        Yes(F64(-1e30), I64(INT64_MIN)), Yes(F64(1e30), U64(UINT64_MAX)), Yes(F64(kInf), U16(65535)),
        Yes(F64(9223372036854777856.0), U64(9223372036854777856ull)), Yes(F32(3e9f), U32(3000000000u)),
        Yes(F64(-0.5), U8(0)), Yes(F64(70000.7), EnumV(70000)),
        // Floating to bool, float and half.
        Yes(F64(0.0), BoolByte(0)), Yes(F64(kNaN), BoolByte(1)), Yes(F32(-0.0f), BoolByte(0)),
        Yes(F64(1e300), F32(std::numeric_limits<float>::infinity())), Yes(F64(0.1), F32(0.1f)),
        Yes(F64(65504), Half(65504.0f)), Yes(F64(1e300), Half(65536.0f)), Yes(F32(1.5f), F64(1.5)),
        Yes(Half(0.5f), F32(0.5f)), Yes(Half(-2.0f), Vec3(-2, -2, -2)), Yes(Half(3.0f), Half(3.0f)),
        // Bool: the same byte into 8-bit integers and bool, 0 or 1 elsewhere.
        Yes(BoolByte(2), I8(2)), Yes(BoolByte(2), BoolByte(2)), Yes(BoolByte(2), I32(1)),
        Yes(BoolByte(1), Vec3(1, 1, 1)), Yes(BoolByte(1), Half(1.0f)),
        // Vector widths.
        Yes(Vec4(1, 2, 3, 4), Vec3(1, 2, 3)), Yes(Vec2(0.5, 1), F64(0.5)), Yes(Vec3(7, 8, 9), F64(7)),
        Yes(Identity(), F64(1)), Yes(F64(2), Vec3(2, 2, 2)), Yes(Vec2(1, 2), Vec2(1, 2)),
        // Text out: all digits of wide and unsigned integers, every vector and matrix component.
        Yes(Vec2(0.5, 1), Text("0.500000,1.000000")), Yes(BoolByte(1), Text("true")),
        Yes(BoolByte(0), Text("false")), Yes(I64(4294967297LL), Text("4294967297")),
        Yes(I64(INT64_MIN), Text("-9223372036854775808")), Yes(U32(0xFFFFFFFFu), Text("4294967295")),
        Yes(U64(UINT64_MAX), Text("18446744073709551615")), Yes(I8(-5), Text("-5")), Yes(U8(250), Text("250")),
        Yes(ListV(-17), Text("-17")), Yes(F32(1.5f), Text("1.500000")), Yes(F64(-0.25), Text("-0.250000")),
        Yes(Half(2.0f), Text("2.000000")), Yes(Vec4(1, -2, 3.5, 0), Text("1.000000,-2.000000,3.500000,0.000000")),
        Yes(Identity(), Text("1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
                             "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000")),
        Yes(BlobV("abc", 3), Text("<blob>")), Yes(Dist(2.5f, "ft"), Text("2.500000 ft")),
        Yes(Dist(1.0f, "furlong"), Text("1.000000 cm")), Yes(Date(5, 3, 2016, 7, 8, 9, 10), Text("05/03/2016 07:08:09.010")),
        Yes(Text("copy me"), Text("copy me")),
        // Text in.
        Yes(Text("True"), BoolByte(0)), Yes(Text("true"), BoolByte(1)), Yes(Text("42"), I32(42)),
        Yes(Text("-1"), U32(0xFFFFFFFFu)), Yes(Text("1.5"), F64(1.5)), Yes(Text(" 7 "), EnumV(7)),
        Yes(Text("-128"), I8(-128)), Yes(Text("65535"), U16(65535)), Yes(Text("18446744073709551615"), U64(UINT64_MAX)),
        Yes(Text("05/03/2016 07:08:09.010"), Date(5, 3, 2016, 7, 8, 9, 10)), Yes(Text("abc"), BlobV("abc", 3)),
        No(Text("300"), Code::Byte), No(Text("12abc"), Code::Integer), No(Text("abc"), Code::Number),
        No(Text(""), Code::Integer), No(Text("bad"), Code::DateTime), No(Text("4294967296"), Code::UInteger),
        // Other sources.
        Yes(Dist(2.5f, "ft"), F64(30.0)), Yes(Dist(1.0f, "in"), F32(1.0f)), Yes(Dist(2.0f, "in"), Half(2.0f)),
        Yes(Dist(3.0f, "m"), Dist(3.0f, "m")), Yes(Date(1, 1, 2000, 0, 0, 0, 0), Date(1, 1, 2000, 0, 0, 0, 0)),
        Yes(Time(KrzTimeValue::TicksPerSecond / 2), F64(0.5)), Yes(Time(-5), Time(-5)),
        // Blob destinations take the source's bytes in memory order.
        Yes(I32(bits), BlobV(&bits, 4)), Yes(F64(1.0), BlobV(&one, 8)), Yes(Vec3(1, 2, 3), BlobV(firstThree, 24)),
        Yes(BlobV(kBytes4, 4), BlobV(kBytes4, 4)), Yes(BlobV(nullptr, 0), BlobV(nullptr, 0)),
        Yes(Text(""), BlobV(nullptr, 0)),
        // Unsupported pairs.
        No(I16(1), Code::Byte), No(I16(1), Code::UByte), No(U16(1), Code::Short), No(U16(1), Code::Byte),
        No(U32(1), Code::Short), No(U32(1), Code::UByte), No(I64(1), Code::Float), No(U64(1), Code::Float),
        No(I64(1), Code::Byte), No(U64(1), Code::UShort), No(Half(1), Code::Integer), No(Half(1), Code::Bool),
        No(Vec2(1, 2), Code::Vector), No(Vec3(1, 2, 3), Code::Vector2), No(Vec4(1, 2, 3, 4), Code::Vector2),
        No(Identity(), Code::Vector), No(Identity(), Code::Vector4), No(I32(1), Code::Vector4),
        No(I32(1), Code::Matrix), No(I32(1), Code::Time), No(I32(1), Code::Distance), No(I32(1), Code::DateTime),
        No(I32(1), Code::Reference), No(Text("1.5"), Code::Float), No(Text("1"), Code::HalfFloat),
        No(Text("{1,2,3}"), Code::Vector), No(Text("1"), Code::Time), No(Text("1 cm"), Code::Distance),
        No(Time(1), Code::Integer), No(Time(1), Code::Float), No(BlobV("a", 1), Code::Number),
        No(Dist(1, "cm"), Code::Integer), No(Dist(1, "cm"), Code::Blob), No(Date(1, 1, 2000, 0, 0, 0, 0), Code::Number),
        No(Date(1, 1, 2000, 0, 0, 0, 0), Code::Blob), No(RefV(nullptr), Code::Reference), No(RefV(nullptr), Code::Integer),
        No(RefV(nullptr), Code::KString), No(Raw(Code::None), Code::Number), No(F64(1), Code::None),
        No(Raw(static_cast<Code>(24)), Code::Number), No(F64(1), static_cast<Code>(24)),
        No(F64(1), static_cast<Code>(-1)), No(Raw(static_cast<Code>(-16)), Code::Integer),
    };
}

} // namespace

// Runs every row against a fresh sentinel and checks two things: the returned flag, and the
// destination afterwards. A refused pair that still wrote something fails on the second check.
TEST(KrzTypeConvert, TableOfPairs)
{
    // Declared outside the inner block so that the rows and all temporary values are destroyed
    // before the live blocks are counted at the end.
    krztest::KrzTestAllocGuard guard;
    {
        std::vector<Row> rows = Table();
        for (Row& row : rows) {
            Value destination = Sentinel(row.destination);
            const std::string label = row.source.Describe() + " (" + std::to_string(static_cast<int>(row.source.code)) +
                                      ") -> " + std::to_string(static_cast<int>(row.destination));
            EXPECT_EQ(KrzTypeConvert(destination.Ptr(), row.destination, row.source.Ptr(), row.source.code), row.ok)
                << label;
            // In the byte comparison below both buffers are filled with 0x5A throughout, so a
            // write at any offset would be noticed.
            Value& want = row.expected;  // the sentinel itself for unsupported pairs
            // References and codes without values never compare equal: check their bytes.
            const bool same = KrzTypeSize(row.destination) == 0 || row.destination == Code::Reference
                                  ? std::memcmp(destination.bytes, want.bytes, sizeof(want.bytes)) == 0
                                  : KrzTypeCompare(destination.Ptr(), want.Ptr(), row.destination);
            EXPECT_TRUE(same) << label << ": got " << destination.Describe() << ", want " << want.Describe();
        }
    }
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

// Repeats the supported rows that produce text or blobs while allocations fail. A conversion may
// report failure, but when it reports success the result must be complete and equal to the
// expected value.
TEST(KrzTypeConvert, AllocationFailuresNeverReportAWrongSuccess)
{
    std::vector<Row> rows;
    {
        // The rows hold strings and blobs of their own, so they are built with failures paused;
        // only the conversion is meant to meet a failing allocation.
        krztest::KrzAllocFailurePause pause;
        rows = Table();
    }
    for (Row& row : rows) {
        // Refused rows have no success to verify, and the other destinations are left out because
        // they are not text or blobs.
        if (!row.ok || (row.destination != Code::KString && row.destination != Code::Blob)) continue;
        krztest::KrzFailEachAllocation([&](int) {
            // A pointer lets the destination be created inside the paused block and still exist
            // after it, when failures are active again for the conversion. A plain local would
            // either end with the block or be constructed without the pause.
            Value* destination = nullptr;
            {
                krztest::KrzAllocFailurePause pause;
                destination = new Value(Sentinel(row.destination));
            }
            // A false return is accepted as it is; nothing is asserted about the destination in
            // that case.
            if (KrzTypeConvert(destination->Ptr(), row.destination, row.source.Ptr(), row.source.code)) {
                EXPECT_TRUE(KrzTypeCompare(destination->Ptr(), row.expected.Ptr(), row.destination))
                    << row.expected.Describe();
            }
            // Must come before the delete, so that the clean-up also runs with failures paused; it
            // lasts until the lambda returns.
            krztest::KrzAllocFailurePause pause;
            delete destination;
        });
    }
}

// Only three doubles are written, so the fourth keeps what the destination held before. Starting
// from 9 in all four places tells a kept component (9) from a cleared one (0).
TEST(KrzTypeConvert, VectorIntoVector4KeepsTheFourthComponent)
{
    Value source = Vec3(1, 2, 3);
    Value destination = Vec4(9, 9, 9, 9);
    ASSERT_TRUE(KrzTypeConvert(destination.Ptr(), Code::Vector4, source.Ptr(), Code::Vector));
    Value expected = Vec4(1, 2, 3, 9);
    EXPECT_TRUE(KrzTypeCompare(destination.Ptr(), expected.Ptr(), Code::Vector4));
}

// The expected text comes from FormatTimeText() with the same time instead of a literal, so the
// two forms are tied together. The "before" text exposes a conversion that wrote nothing, and the
// last check rules out both forms being empty.
TEST(KrzTypeConvert, TimeTextMatchesTheFrameCountForm)
{
    const KrzTimeValue time(KrzTimeValue::TicksPerSecond * 2);
    char text[128] = {};
    std::uint16_t size = sizeof(text);
    time.FormatTimeText(text, size, 5);
    KrzString converted("before");
    ASSERT_TRUE(KrzTypeConvert(&converted, Code::KString, &time, Code::Time));
    EXPECT_EQ(converted, text);
    EXPECT_NE(converted, "");
}

// Tries all 16 * 16 = 256 pairs of these codes, refused ones included, which is why the return
// value is ignored. Not even an attempted allocation is allowed.
TEST(KrzTypeConvert, NumericPairsDoNotAllocate)
{
    krztest::KrzTestAllocGuard guard;
    const Code numeric[] = {Code::Byte, Code::UByte, Code::Short, Code::UShort, Code::UInteger,
                            Code::LongLong, Code::ULongLong, Code::HalfFloat, Code::Bool, Code::Integer,
                            Code::Float, Code::Number, Code::Vector2, Code::Vector, Code::Vector4, Code::Enum};
    // 32 bytes hold four doubles, the size of Vector4, which is the widest type in the list.
    alignas(8) unsigned char source[32] = {1};
    alignas(8) unsigned char destination[32] = {};
    for (Code from : numeric) {
        for (Code to : numeric) KrzTypeConvert(destination, to, source, from);
    }
    EXPECT_EQ(guard.Counts().attempts, 0);
}

// Unlike the table version, the string here is created and destroyed with failures active and
// starts out empty. A success must deliver all 13 digits, never a shortened number.
TEST(KrzTypeConvert, TextAllocationFailureReportsFailure)
{
    const std::int64_t value = 1234567890123LL;
    krztest::KrzFailEachAllocation([&](int) {
        KrzString text;
        const bool ok = KrzTypeConvert(&text, Code::KString, &value, Code::LongLong);
        if (ok) {
            EXPECT_EQ(text, "1234567890123");
        }
    });
}

TEST(KrzTypeConvert, TextFormsIgnoreTheProcessLocale)
{
    // The name has to be copied because a later setlocale() call may overwrite the string it
    // returned. The buffer starts zeroed and one byte is held back, so the copy stays terminated.
    char saved[64] = {};
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::strncpy(saved, previous != nullptr ? previous : "C", sizeof(saved) - 1);
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    // One half is exact in binary, so the round trip can be compared with plain equality. A
    // conversion that followed a decimal comma would print "0,500000".
    const double half = 0.5;
    KrzString text;
    EXPECT_TRUE(KrzTypeConvert(&text, Code::KString, &half, Code::Number));
    EXPECT_EQ(text, "0.500000");
    double back = 0.0;
    EXPECT_TRUE(KrzTypeConvert(&back, Code::Number, &text, Code::KString));
    EXPECT_EQ(back, 0.5);
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above use EXPECT rather than ASSERT, so a failed one does not return before this
    // line.
    std::setlocale(LC_NUMERIC, saved);
}
