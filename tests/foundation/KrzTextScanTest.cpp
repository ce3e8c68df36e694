/*
 * Holds the SDK's number scanner to the results of std::from_chars, which rounds correctly. Each
 * text goes through both, and the outcome, the bits of the value and the number of characters used
 * must agree. Fixed edge cases come first, then 20,000 random decimals built from a fixed seed.
 */
#include "foundation/KrzTextScan.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

using krzsdk::KrzScanDouble;
using krzsdk::KrzTextCursor;

namespace {

// What a full correctly rounded conversion gives for `text` (sign handled as the scanner does).
struct Expected {
    bool read;
    double value;
    std::size_t consumed;
};

Expected FullConversion(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    // from_chars accepts a minus but no plus, so either sign is taken off here and applied to the
    // value at the end.
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    double value = 0.0;
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    // Nothing converted gives zero consumed even when a sign was passed, as for "-".
    if (result.ptr == p) return {false, 0.0, 0};
    return {true, negative ? -value : value, static_cast<std::size_t>(result.ptr - text.data())};
}

void ExpectSameAsFullConversion(const std::string& text)
{
    const Expected expected = FullConversion(text);
    KrzTextCursor cursor(text.data(), text.data() + text.size());
    double value = 0.0;
    ASSERT_EQ(KrzScanDouble(cursor, value), expected.read) << text;
    if (!expected.read) {
        EXPECT_EQ(cursor.position, text.data()) << text;
        return;
    }
    // Bits are compared because == would take -0.0 for 0.0 and would never match a NaN.
    EXPECT_EQ(std::memcmp(&value, &expected.value, sizeof value), 0)
        << text << ": " << value << " instead of " << expected.value;
    EXPECT_EQ(static_cast<std::size_t>(cursor.position - text.data()), expected.consumed) << text;
}

// Among the cases, 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the
// even one, 9007199254740992.
TEST(KrzTextScan, DecimalsReadAsTheFullConversionReadsThem)
{
    // Plain decimals at the edges of exact arithmetic, and the forms beside them.
    const char* const cases[] = {
        "0", "-0", "+0", "0.0", "-0.0", "5.", ".5", "-.5", ".", "-", "1.5x", "12 34",
        "0.1", "0.2", "0.3", "1.1", "2.675", "-123.456", "3.14159265358979", "0.000001",
        "9007199254740992", "9007199254740993", "90071992547409.93", "1234567890123456789",
        "12345678901234567890", "0.0000000000000000000001", "0.00000000000000000000001",
        "1.0000000000000000000000", "1e5", "1E-3", "1e", "2.5e+", "inf", "-nan",
        "00000000000000000001", "4503599627370497.5", "8.5", "0.1234567890123456789",
    };
    for (const char* text : cases) ExpectSameAsFullConversion(text);
}

TEST(KrzTextScan, RandomDecimalsReadAsTheFullConversionReadsThem)
{
    std::mt19937_64 random(76);
    for (int i = 0; i < 20000; ++i) {
        const int whole = static_cast<int>(random() % 10);
        const int fraction = static_cast<int>(random() % 23);
        std::string text = random() % 2 ? "-" : "";
        for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + random() % 10);
        // With no digits on either side this leaves "." or "-.", which both conversions must
        // refuse.
        if (fraction > 0 || whole == 0) text += '.';
        for (int d = 0; d < fraction; ++d) text += static_cast<char>('0' + random() % 10);
        ExpectSameAsFullConversion(text);
    }
}

} // namespace
