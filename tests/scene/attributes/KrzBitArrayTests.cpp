/*
 * Tests a growable bit array at its size limits, in its forward and backward searches, and when
 * memory runs out. Bit i lives in byte i / 8, and both Set and Reset grow the buffer when that
 * byte is missing. Searches exclude their start bit and answer -1 when nothing is found, so a full
 * walk starts at FirstSet or LastSet and feeds each result back in. Random edits are compared with
 * a std::set, and injected allocation failures must leave the old buffer in use.
 */
#include "scene/attributes/KrzBitArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "KrzTestAllocHooks.h"

using namespace krzsdk;

namespace {

// A need of n bytes becomes n + n mod 4, but never fewer than 4: Set(0) needs one byte, which
// would give 2, and gets 4. Constructing for b bits asks for b / 8 + 1 bytes, so 64 bits ask for 9
// and get 10.
TEST(KrzBitArray, SizesFollowTheGrowthRule)
{
    struct Case {
        const char* name;
        unsigned constructBits;
        std::vector<unsigned> setBits;
        int byteCount;
    };
    const Case cases[] = {
        {"no bits", 0, {}, 0},
        {"Set(0) on an empty array", 0, {0}, 4},
        {"Set(100): 13 + 13 mod 4", 0, {100}, 14},
        {"construct 10 bits: 2 + 2", 10, {}, 4},
        {"construct 64 bits: 9 + 1", 64, {}, 10},
        {"Set(31) stays in 4 bytes", 0, {0, 31}, 4},
        {"Set(32) needs byte 4: 5 + 1", 0, {0, 32}, 6},
    };
    for (const Case& c : cases) {
        KrzBitArray bits(c.constructBits);
        for (unsigned i : c.setBits) ASSERT_TRUE(bits.Set(i)) << c.name;
        EXPECT_EQ(bits.ByteCount(), c.byteCount) << c.name;
        EXPECT_EQ(bits.bits == nullptr, c.byteCount == 0) << c.name;
        // Goes over every byte, spare ones included, so a stray bit in the padding is caught. Bit
        // 100, for example, must appear only in byte 12 as 1 << 4.
        for (int byte = 0; byte < bits.ByteCount(); ++byte) {
            unsigned char expected = 0;
            for (unsigned i : c.setBits) {
                if (int(i / 8) == byte) expected = static_cast<unsigned char>(expected | (1u << (i % 8)));
            }
            EXPECT_EQ(bits.bits[byte], expected) << c.name << " byte " << byte;
        }
    }
}

TEST(KrzBitArray, QueriesOnEmptyAndEdgeBits)
{
    KrzBitArray empty;
    EXPECT_FALSE(empty.Test(5));
    EXPECT_EQ(empty.FirstSet(), -1);
    EXPECT_EQ(empty.LastSet(), -1);
    EXPECT_EQ(empty.NextSet(0), -1);
    EXPECT_EQ(empty.PreviousSet(9), -1);
    // With no buffer there is nothing to fill, and SetAll does not allocate one.
    empty.SetAll(true);
    EXPECT_EQ(empty.bits, nullptr);

    KrzBitArray bits;
    ASSERT_TRUE(bits.Set(0));
    EXPECT_EQ(bits.LastSet(), 0);
    EXPECT_EQ(bits.FirstSet(), 0);
    // Bit 0 is set, yet neither search reports it, because the start itself is excluded.
    EXPECT_EQ(bits.PreviousSet(0), -1);
    EXPECT_EQ(bits.NextSet(0), -1);

    // The highest bit of the 4-byte buffer: nothing lies above it, and i + 1 is past the buffer.
    ASSERT_TRUE(bits.Set(31));
    EXPECT_EQ(bits.NextSet(30), 31);
    EXPECT_EQ(bits.NextSet(31), -1);
    // UINT_MAX + 1 wraps to 0, so an unchecked search would start over and report bit 0.
    EXPECT_EQ(bits.NextSet(UINT_MAX), -1);
    EXPECT_EQ(bits.PreviousSet(UINT_MAX), -1);
    // A start past the buffer searches from its last bit.
    EXPECT_EQ(bits.PreviousSet(1000), 31);
    EXPECT_EQ(bits.PreviousSet(31), 0);
    EXPECT_FALSE(bits.Test(1000));

    // Reset past the buffer grows it, and clears nothing else.
    ASSERT_TRUE(bits.Reset(200));
    // Bit 200 is in byte 25, so 26 bytes are needed and 28 are made.
    EXPECT_EQ(bits.ByteCount(), 26 + 26 % 4);
    EXPECT_TRUE(bits.Test(0));
    EXPECT_TRUE(bits.Test(31));
    EXPECT_FALSE(bits.Test(200));
    EXPECT_EQ(bits.LastSet(), 31);

    bits.SetAll(true);
    // SetAll also sets the spare bytes: the last bit is 28 * 8 - 1 = 223, not 200.
    EXPECT_EQ(bits.LastSet(), std::int64_t(bits.ByteCount()) * 8 - 1);
    EXPECT_EQ(bits.FirstSet(), 0);
    bits.SetAll(false);
    EXPECT_EQ(bits.FirstSet(), -1);
    EXPECT_EQ(bits.LastSet(), -1);
}

// Random sets and resets against std::set; walking forward and backward gives the set in order.
TEST(KrzBitArray, WalksMatchAStdSet)
{
    KrzBitArray bits;
    std::set<unsigned> model;
    std::mt19937 random(124);
    for (int step = 0; step < 2000; ++step) {
        const unsigned i = static_cast<unsigned>(random() % 700);
        if (random() % 3 == 0) {
            ASSERT_TRUE(bits.Reset(i));
            model.erase(i);
        } else {
            ASSERT_TRUE(bits.Set(i));
            model.insert(i);
        }
        // Probes go past the edited range of 0 to 699, so some of them fall beyond the buffer,
        // where Test must answer false.
        const unsigned probe = static_cast<unsigned>(random() % 800);
        ASSERT_EQ(bits.Test(probe), model.count(probe) == 1);
    }
    std::vector<std::int64_t> forward;
    for (std::int64_t i = bits.FirstSet(); i != -1; i = bits.NextSet(static_cast<unsigned>(i))) forward.push_back(i);
    std::vector<std::int64_t> backward;
    for (std::int64_t i = bits.LastSet(); i != -1; i = bits.PreviousSet(static_cast<unsigned>(i))) {
        backward.insert(backward.begin(), i);
    }
    const std::vector<std::int64_t> expected(model.begin(), model.end());
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
}

TEST(KrzBitArray, GrowthKeepsTheOldBits)
{
    KrzBitArray bits;
    for (unsigned i : {3u, 17u, 40u}) ASSERT_TRUE(bits.Set(i));
    ASSERT_TRUE(bits.Grow(61));  // 61 + 1
    EXPECT_EQ(bits.ByteCount(), 62);
    // Bit 40 is in byte 5, so everything from byte 6 on is spare or newly added and must be zero.
    for (int byte = 6; byte < 62; ++byte) EXPECT_EQ(bits.bits[byte], 0) << byte;
    EXPECT_EQ(bits.FirstSet(), 3);
    EXPECT_EQ(bits.NextSet(3), 17);
    EXPECT_EQ(bits.LastSet(), 40);

    // A size past INT32_MAX bytes is refused before anything is allocated.
    krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
    EXPECT_FALSE(bits.Grow(UINT_MAX));
    EXPECT_EQ(guard.Counts().attempts, 0);
    EXPECT_EQ(bits.ByteCount(), 62);
    EXPECT_EQ(bits.LastSet(), 40);
}

// Whichever growth fails, the array keeps its buffer and bits and the operation says false.
TEST(KrzBitArray, FailedGrowthLeavesTheArrayUnchanged)
{
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([](int) {
        KrzBitArray bits;
        {
            // The pause lets this first Set succeed on every run, so that there is a buffer and a
            // bit to lose.
            krztest::KrzAllocFailurePause pause;
            ASSERT_TRUE(bits.Set(5));
        }
        const unsigned char* buffer = bits.bits;
        const bool set = bits.Set(500);
        const bool reset = bits.Reset(900);
        const bool grown = bits.Grow(2000);
        EXPECT_TRUE(bits.Test(5));
        // Reset(900) may still have grown the buffer over bit 500 after Set failed; the bit must
        // then read as clear.
        if (!set) {
            EXPECT_FALSE(bits.Test(500));
        }
        // One success is enough to replace the buffer, so the pointer and size are compared only
        // when all three growths failed.
        if (!set && !reset && !grown) {
            EXPECT_EQ(bits.bits, buffer);
            EXPECT_EQ(bits.ByteCount(), 4);
            EXPECT_EQ(bits.LastSet(), 5);
        }
        if (grown) {
            EXPECT_EQ(bits.ByteCount(), 2000);
        }
    });
    EXPECT_TRUE(result.completed);
    // Three growths can each fail once, and one more run goes through without a failure.
    EXPECT_GE(result.runs, 4);
}

} // namespace
