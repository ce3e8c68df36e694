// Scalar text parsers: whole-text reading, range checks, and the destination left alone on failure.
#include "foundation/KrzValueParsers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace krzsdk;

namespace {

// The 64-bit signed value covers every type run through these tables. The largest unsigned 64-bit
// number does not fit, so that parser is checked by hand.
struct IntCase {
    const char* text;
    bool ok;
    std::int64_t value;  // the expected value as the destination type holds it
};

// The parser is a template argument, and its reference parameter must be exactly T. Each case
// starts again from 99, which no successful case expects, so a refused text must leave 99 behind.
template <typename T, bool (*Parse)(T&, const KrzString&)>
void RunIntegerCases(const IntCase* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        T value = static_cast<T>(99);
        EXPECT_EQ(Parse(value, KrzString(cases[i].text)), cases[i].ok) << cases[i].text;
        EXPECT_EQ(value, cases[i].ok ? static_cast<T>(cases[i].value) : static_cast<T>(99)) << cases[i].text;
    }
}

} // namespace

TEST(KrzValueParsers, IntegersRefuseGarbageAndOutOfRange)
{
    // Limits are tested in pairs, the last accepted value and the first refused one. Blanks and a
    // newline around the number are accepted, but anything else left over refuses the whole text:
    // "1.5" is not cut to 1.
    const IntCase int8Cases[] = {
        {"-128", true, -128}, {"127", true, 127}, {" +5 ", true, 5}, {"128", false, 0},
        {"-129", false, 0},   {"300", false, 0},  {"", false, 0},    {"x", false, 0},
        {"12abc", false, 0},  {"1.5", false, 0},  {"-", false, 0},   {"5\n", true, 5},
    };
    RunIntegerCases<std::int8_t, KrzParseInt8>(int8Cases, std::size(int8Cases));

    // "-1" is refused here and for 16 bits, while the 32-bit and 64-bit unsigned parsers accept
    // it.
    const IntCase uint8Cases[] = {{"255", true, 255}, {"0", true, 0}, {"256", false, 0}, {"-1", false, 0}};
    RunIntegerCases<std::uint8_t, KrzParseUInt8>(uint8Cases, std::size(uint8Cases));

    const IntCase int16Cases[] = {{"-32768", true, -32768}, {"32767", true, 32767}, {"32768", false, 0}};
    RunIntegerCases<std::int16_t, KrzParseInt16>(int16Cases, std::size(int16Cases));

    const IntCase uint16Cases[] = {{"65535", true, 65535}, {"65536", false, 0}, {"-1", false, 0}};
    RunIntegerCases<std::uint16_t, KrzParseUInt16>(uint16Cases, std::size(uint16Cases));

    // Integers are decimal only, so "0x10" is refused, although the double parser reads it as 16.
    const IntCase intCases[] = {
        {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX}, {"2147483648", false, 0},
        {"-2147483649", false, 0},        {"0x10", false, 0},              {"42", true, 42},
    };
    RunIntegerCases<std::int32_t, KrzParseInt>(intCases, std::size(intCases));

    // Negative text is accepted down to INT32_MIN and wraps: -1 becomes 4294967296 - 1, and
    // -2147483648 becomes 2147483648. One lower is refused.
    const IntCase uint32Cases[] = {
        {"4294967295", true, 4294967295LL}, {"4294967296", false, 0},
        {"-1", true, 4294967295LL},  // written as a signed number by older files
        {"-2147483648", true, 2147483648LL}, {"-2147483649", false, 0},
    };
    RunIntegerCases<std::uint32_t, KrzParseUInt32>(uint32Cases, std::size(uint32Cases));

    // One refused value is just past the signed limit and would still fit an unsigned 64-bit
    // integer; the 20-digit one fits neither.
    const IntCase int64Cases[] = {
        {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},         {"99999999999999999999", false, 0},
        {"4294967297", true, 4294967297LL},
    };
    RunIntegerCases<std::int64_t, KrzParseInt64>(int64Cases, std::size(int64Cases));

    std::uint64_t u64 = 7;
    EXPECT_TRUE(KrzParseUInt64(u64, KrzString("18446744073709551615")));
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_FALSE(KrzParseUInt64(u64, KrzString("18446744073709551616")));
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_TRUE(KrzParseUInt64(u64, KrzString("-1")));
    EXPECT_EQ(u64, UINT64_MAX);
}

TEST(KrzValueParsers, DoublesAndHalfFloats)
{
    // A number too large for a double is refused, yet infinity written as "inf" is accepted. The
    // decimal separator is a point only. The accepted values are exact in binary, so plain
    // equality is enough.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},   {"  -2e3 ", true, -2000.0}, {"0x10", true, 16.0}, {".25", true, 0.25},
        {"1.5x", false, 0},   {"", false, 0},             {"abc", false, 0},   {"1e999", false, 0},
        {"-1e999", false, 0}, {"1,5", false, 0},          {"inf", true, INFINITY},
    };
    for (const Case& c : cases) {
        double value = 99.0;
        EXPECT_EQ(KrzParseDouble(value, KrzString(c.text)), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99.0) << c.text;
    }
    // Kept out of the table because NaN is not equal to itself and EXPECT_EQ would fail.
    double nan = 0.0;
    EXPECT_TRUE(KrzParseDouble(nan, KrzString("nan")));
    EXPECT_TRUE(std::isnan(nan));

    KrzHalfFloat half;
    EXPECT_TRUE(KrzParseHalfFloat(half, KrzString("1.0009765625")));  // 1 + 2^-10
    EXPECT_EQ(half, KrzHalfFloat(1.0f + 0x1p-10f));
    EXPECT_TRUE(KrzParseHalfFloat(half, KrzString("1e300")));  // beyond float: infinite half
    EXPECT_EQ(half, KrzHalfFloat(INFINITY));
    // The destination still holds infinity from the step before, and the refused text must leave
    // it so.
    EXPECT_FALSE(KrzParseHalfFloat(half, KrzString("2 3")));
    EXPECT_EQ(half, KrzHalfFloat(INFINITY));
}

// Parsing a bool succeeds for every text tried here; only the exact lower-case word gives true.
// Blanks are not trimmed as they are for numbers, so "true " is false.
TEST(KrzValueParsers, BoolIsExactlyTrue)
{
    bool value = true;
    for (const char* text : {"True", "TRUE", "1", "yes", "true ", "", "false"}) {
        // Reset before each text so that a parser that did not write false would be caught.
        value = true;
        EXPECT_TRUE(KrzParseBool(value, KrzString(text)));
        EXPECT_FALSE(value) << text;
    }
    EXPECT_TRUE(KrzParseBool(value, KrzString("true")));
    EXPECT_TRUE(value);
}
