/*
 * Checks the six converters between UTF-8, ANSI and UTF-16 text, grouped by signature so that one
 * table serves both members of a pair. Each converter allocates its result, which the test frees
 * with KrzFree, and reports the size of the buffer, not the length of the text. The allocation
 * guard confirms that size, catches leftover temporaries and shows that null input allocates
 * nothing. The expected texts treat ANSI as UTF-8.
 */
#include "foundation/KrzTextEncoding.h"

#include "foundation/KrzMemory.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace krzsdk;
using krztest::KrzTestAllocGuard;

namespace {

using NarrowConverter = void (*)(const char*, char16_t*&, std::size_t*) noexcept;
using WideConverter = void (*)(const char16_t*, char*&, std::size_t*) noexcept;
using ByteConverter = void (*)(const char*, char*&, std::size_t*) noexcept;

TEST(KrzTextEncoding, NarrowToWide)
{
    struct Case { const char* input; std::u16string expected; };
    // Some literals are split after a hex escape because an escape swallows every hex digit that
    // follows: "\xFF" "b" in one piece would read as \xFFb.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"h\xC3\xA9llo", u"h\u00e9llo"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},               // surrogate pair
        {"a\xFF" "b", u"a\ufffd" "b"},                       // invalid byte
        {"\xE2\x82" "A", u"\ufffd" "A"},                     // cut sequence
        {"\xC0\xAF", u"\ufffd\ufffd"},                       // overlong form
        {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},             // encoded surrogate
        {"\xE2\x82", u"\ufffd"},                             // cut by the terminator
    };
    for (NarrowConverter convert : {&KrzUtf8ToWide, &KrzAnsiToWide}) {
        for (const Case& c : cases) {
            // A new guard for each case ties the counts to this one conversion.
            KrzTestAllocGuard guard;
            char16_t* out = nullptr;
            std::size_t size = 0;
            convert(c.input, out, &size);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::u16string(out), c.expected) << c.input;
            // The size is input bytes plus one, in 16-bit units, since a UTF-8 text never needs
            // more units than it has bytes. The euro sign takes 3 bytes, so the size is 4 and 8
            // bytes are live, though the text is one unit.
            EXPECT_EQ(size, std::strlen(c.input) + 1);
            EXPECT_EQ(guard.Counts().liveBytes, static_cast<std::int64_t>(size * 2));
            KrzFree(out);
        }
    }
}

TEST(KrzTextEncoding, WideToNarrowBufferSizes)
{
    struct Case { std::u16string input; const char* utf8; const char* ansi; };
    const Case cases[] = {
        {u"", "", ""},
        {u"abc", "abc", "abc"},
        {u"h\u00e9", "h\xC3\xA9", "h\xC3\xA9"},
        {u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {u"a\xD800" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},  // lone surrogate
        // Three UTF-8 bytes per unit do not fit the 2 x units + 2 ANSI buffer: cut at a character.
        {u"\u20ac\u20ac\u20ac", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC"},
    };
    struct Converter { WideConverter convert; std::size_t bytesPerUnit; bool ansi; };
    for (Converter conv : {Converter{&KrzWideToUtf8, 8, false}, Converter{&KrzWideToAnsi, 2, true}}) {
        for (const Case& c : cases) {
            KrzTestAllocGuard guard;
            char* out = nullptr;
            std::size_t size = 0;
            conv.convert(c.input.c_str(), out, &size);
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, conv.ansi ? c.ansi : c.utf8);
            // Units are counted, not characters: U+1F600 is a pair, so its ANSI buffer is 2 x 3 =
            // 6 bytes and its UTF-8 buffer 8 x 3 = 24. For the three euro signs ANSI gets 2 x 4 =
            // 8 bytes, which hold two signs (6 bytes) and the terminator but not a third.
            const std::size_t expectedSize = conv.bytesPerUnit * (c.input.size() + 1);
            EXPECT_EQ(size, expectedSize);
            EXPECT_EQ(guard.Counts().liveBytes, static_cast<std::int64_t>(expectedSize));
            KrzFree(out);
        }
    }
}

TEST(KrzTextEncoding, NarrowToNarrow)
{
    struct Case { const char* input; const char* expected; std::size_t exactSize; };
    const Case cases[] = {
        {"", "", 1},
        {"abc", "abc", 4},
        {"h\xC3\xA9", "h\xC3\xA9", 4},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 5},
        {"a\xFF", "a\xEF\xBF\xBD", 5},  // U+FFFD needs three bytes
    };
    for (const Case& c : cases) {
        KrzTestAllocGuard guard;
        char* out = nullptr;
        std::size_t size = 0;
        KrzAnsiToUtf8(c.input, out, &size);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(size, c.exactSize);
        EXPECT_EQ(guard.Counts().liveBlocks, 1);  // the temporary is gone
        KrzFree(out);

        KrzUtf8ToAnsi(c.input, out, &size);
        ASSERT_NE(out, nullptr);
        // This direction sizes the buffer from the input, not the result: "a\xFF" gets 3 bytes, of
        // which "a" and the terminator take two, so the 3-byte U+FFFD is dropped whole.
        EXPECT_EQ(size, std::strlen(c.input) + 1);
        EXPECT_EQ(guard.Counts().liveBlocks, 1);
        // Valid text passes unchanged; grown invalid text is cut to the buffer.
        if (c.exactSize <= size) {
            EXPECT_STREQ(out, c.expected);
        } else {
            EXPECT_STREQ(out, "a");
        }
        KrzFree(out);
    }
}

TEST(KrzTextEncoding, NullInputLeavesSizeUntouched)
{
    KrzTestAllocGuard guard;
    const std::size_t untouched = 12345;
    for (NarrowConverter convert : {&KrzUtf8ToWide, &KrzAnsiToWide}) {
        // The output starts as a non-null address that is never read, so a null afterwards proves
        // that the converter wrote it.
        char16_t* out = reinterpret_cast<char16_t*>(&guard);
        std::size_t size = untouched;
        convert(nullptr, out, &size);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, untouched);
    }
    for (WideConverter convert : {&KrzWideToUtf8, &KrzWideToAnsi}) {
        char* out = reinterpret_cast<char*>(&guard);
        std::size_t size = untouched;
        convert(nullptr, out, &size);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, untouched);
    }
    for (ByteConverter convert : {&KrzAnsiToUtf8, &KrzUtf8ToAnsi}) {
        char* out = reinterpret_cast<char*>(&guard);
        std::size_t size = untouched;
        convert(nullptr, out, &size);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, untouched);
    }
    EXPECT_EQ(guard.Counts().attempts, 0);
}

TEST(KrzTextEncoding, AllocationFailureGivesNullAndLeaksNothing)
{
    for (NarrowConverter convert : {&KrzUtf8ToWide, &KrzAnsiToWide}) {
        krztest::KrzFailEachAllocation([&](int) {
            char16_t* out = nullptr;
            convert("h\xC3\xA9llo", out, nullptr);
            // A run with a failed allocation may leave null, but a result that is there must be
            // complete.
            if (out) {
                EXPECT_EQ(std::u16string(out), u"h\u00e9llo");
            }
            KrzFreeIfSet(out);
        });
    }
    for (WideConverter convert : {&KrzWideToUtf8, &KrzWideToAnsi}) {
        krztest::KrzFailEachAllocation([&](int) {
            char* out = nullptr;
            // Five units give the ANSI buffer 2 x 6 = 12 bytes, enough for the 7 that this text
            // needs, so both converters can return it whole.
            convert(u"h\u00e9llo", out, nullptr);
            if (out) {
                EXPECT_STREQ(out, "h\xC3\xA9llo");
            }
            KrzFreeIfSet(out);
        });
    }
    for (ByteConverter convert : {&KrzAnsiToUtf8, &KrzUtf8ToAnsi}) {
        const auto result = krztest::KrzFailEachAllocation([&](int) {
            char* out = nullptr;
            convert("h\xC3\xA9llo", out, nullptr);
            if (out) {
                EXPECT_STREQ(out, "h\xC3\xA9llo");
            }
            KrzFreeIfSet(out);
        });
        // Two runs fail, one at each allocation, and the third goes through.
        EXPECT_EQ(result.runs, 3);  // both two-step converters allocate twice
    }
}

} // namespace
