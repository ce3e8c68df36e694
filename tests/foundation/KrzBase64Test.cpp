/*
 * Checks KrzBase64 through its return values: a count of characters or bytes on success, 0 when
 * there is nothing to convert, and -1 on refusal. Known pairs and a round trip over the byte
 * values establish the mapping in both directions. The remaining tests fix the limits: capacity,
 * null and negative arguments, sizes near the 32-bit limit, and malformed text.
 */
#include "foundation/KrzBase64.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "KrzTestAllocHooks.h"

using krzsdk::KrzBase64;
using krzsdk::KrzString;

namespace {

TEST(KrzBase64, EncodesAndDecodesTheStandardVectors)
{
    const struct {
        const char* plain;
        const char* encoded;
    } vectors[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    const KrzBase64 codec;
    for (const auto& v : vectors) {
        const int size = static_cast<int>(std::strlen(v.plain));
        char buffer[16];
        // The fill makes a stray write visible: buffer[written] must still be '#' afterwards, so
        // the result has to be taken from the returned count and not read as a C string.
        std::memset(buffer, '#', sizeof buffer);
        const int written = codec.Encode(v.plain, size, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, written > 0 ? written : 0), v.encoded);
        EXPECT_EQ(buffer[written], '#') << "no terminator written";

        KrzString text;
        EXPECT_EQ(codec.EncodeToString(v.plain, size, text), written);
        EXPECT_STREQ(text.Text(), v.encoded);

        unsigned char decoded[16] = {};
        EXPECT_EQ(codec.DecodeString(v.encoded, decoded, sizeof decoded), size) << v.encoded;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), size), v.plain);
    }
    EXPECT_STREQ(codec.GetAlphabet().Text(), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(KrzBase64, EveryByteValueRoundTrips)
{
    std::vector<unsigned char> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(255 - i);
    const KrzBase64 codec;
    KrzString text;
    // 256 bytes make 85 groups of three and one byte over, so 86 groups of four characters, 344 in
    // all.
    ASSERT_EQ(codec.EncodeToString(bytes.data(), 256, text), 344);
    std::vector<unsigned char> decoded(256 * 3 / 4 + 256);
    ASSERT_EQ(codec.Decode(text.Text(), 344, decoded.data(), static_cast<int>(decoded.size())), 256);
    decoded.resize(256);
    EXPECT_EQ(decoded, bytes);
}

TEST(KrzBase64, EncodeArgumentsAndCapacity)
{
    const KrzBase64 codec;
    const unsigned char one[1] = {0xff};
    char out[8];
    const struct {
        const void* data;
        int size;
        int capacity;
        int expected;
    } cases[] = {
        {one, 1, 3, -1}, {one, 1, 4, 4}, {nullptr, 0, 8, 0}, {nullptr, 1, 8, -1},
        {one, 0, 8, 0}, {one, -3, 8, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec.Encode(c.data, c.size, out, c.capacity), c.expected) << c.size << " into " << c.capacity;
    }
    EXPECT_EQ(codec.Encode(one, 1, nullptr, 8), -1);

    // A refused call keeps the old text, while a successful call with nothing to encode empties
    // it.
    KrzString text("kept");
    EXPECT_EQ(codec.EncodeToString(nullptr, 2, text), -1);
    EXPECT_STREQ(text.Text(), "kept");
    EXPECT_EQ(codec.EncodeToString(one, 0, text), 0);
    EXPECT_TRUE(text.IsEmpty());
    text = "kept";
    EXPECT_EQ(codec.EncodeToString(nullptr, 0, text), 0);
    EXPECT_TRUE(text.IsEmpty());
}

// Sizes whose capacity arithmetic overflows 32 bits are refused before any byte is touched: the
// buffers here are far smaller than the sizes claimed.
TEST(KrzBase64, HugeSizesAreRefusedNotOverflowed)
{
    krztest::KrzTestAllocGuard guard;
    const KrzBase64 codec;
    unsigned char small[8] = {};
    char out[8] = {};
    // A 32-bit size * 4 wraps to 0 for 0x40000000, which would seem to fit the 8-character buffer.
    // For 0x60000000 the encoded length itself is 0x80000000, one more than an int can hold.
    for (int size : {0x30000000, 0x40000000, 0x60000000, INT_MAX}) {
        EXPECT_EQ(codec.Encode(small, size, out, sizeof out), -1) << size;
    }
    KrzString text;
    EXPECT_EQ(codec.EncodeToString(small, INT_MAX, text), -1);
    EXPECT_EQ(guard.LiveBlocks(), 0);

    const char* fourChars = "QUJD";
    // These are multiples of four, so the length rule cannot be what refuses them. In 32 bits
    // 0x55555558 * 3 wraps to 8, and a quarter of that would seem to fit the output.
    for (int length : {0x2AAAAAB0, 0x55555558, 0x7FFFFFFC}) {
        EXPECT_EQ(codec.Decode(fourChars, length, small, sizeof small), -1) << length;
    }
}

TEST(KrzBase64, DecodeRefusesMalformedText)
{
    const KrzBase64 codec;
    unsigned char out[16];
    const struct {
        const char* text;
        int capacity;
        int expected;
    } cases[] = {
        {"QUI=", 3, 2},      // one "=": two bytes
        {"QQ==", 3, 1},
        {"QUJD", 3, 3},
        {"QUJ", 16, -1},     // not a multiple of four
        {"QU*D", 16, -1},    // outside the alphabet
        {"QUJD", 2, -1},     // capacity below three quarters of the length
        {"QQ==", 2, -1},     // even though the padded text would fit
        {"", 16, 0},
        {"QQ==QUJD", 16, 1}, // nothing after the first "=" is examined
        {"QQ=*", 16, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec.DecodeString(c.text, out, c.capacity), c.expected) << c.text;
    }
    EXPECT_EQ(codec.Decode("QUJD", 0, out, 16), 0);
    EXPECT_EQ(codec.Decode(nullptr, 4, out, 16), -1);
    // Null text counts as empty here, whereas Decode refuses null when it is given a length of 4.
    EXPECT_EQ(codec.DecodeString(nullptr, out, 16), 0);

    std::memset(out, 0, sizeof out);
    // "QUJD" gives "ABC", then 'R' and 'E' complete the byte 'D' before '*' is reached. A result
    // of -1 therefore does not mean that the output is untouched.
    EXPECT_EQ(codec.DecodeString("QUJDRE*G", out, sizeof out), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "ABCD");  // written before the bad character
}

} // namespace
