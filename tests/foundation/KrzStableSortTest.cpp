#include "foundation/detail/KrzStableSort.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using krzsdk::detail::KrzStableSort;

namespace {

// A key that repeats often and the position it started at; the padding makes entries of odd sizes.
template <std::size_t kPadding>
struct Entry {
    int key;
    int origin;
    unsigned char padding[kPadding];
};

template <std::size_t kPadding>
int CompareKeys(const void* a, const void* b)
{
    const int ka = static_cast<const Entry<kPadding>*>(a)->key;
    const int kb = static_cast<const Entry<kPadding>*>(b)->key;
    return (ka > kb) - (ka < kb);
}

template <std::size_t kPadding>
void SortAndCheck(std::size_t count, int distinctKeys, bool withoutMemory)
{
    std::mt19937 random(static_cast<unsigned>(count * 31 + kPadding));
    std::vector<Entry<kPadding>> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries[i].key = std::uniform_int_distribution<int>(0, distinctKeys - 1)(random);
        entries[i].origin = static_cast<int>(i);
        std::memset(entries[i].padding, static_cast<int>(i & 0xff), kPadding);
    }
    std::vector<Entry<kPadding>> expected = entries;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
    {
        krztest::KrzTestAllocGuard guard;
        if (withoutMemory) krztest::KrzTestAllocHooks::FailFrom(0);
        KrzStableSort(entries.data(), count, sizeof(Entry<kPadding>), &CompareKeys<kPadding>);
        krztest::KrzTestAllocHooks::StopFailing();
    }
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(entries[i].key, expected[i].key) << count << " at " << i;
        ASSERT_EQ(entries[i].origin, expected[i].origin) << count << " at " << i;
        const auto fill = static_cast<unsigned char>(entries[i].origin & 0xff);
        for (unsigned char byte : entries[i].padding) ASSERT_EQ(byte, fill);
    }
}

} // namespace

// Equal keys keep their order whether scratch memory is had or not, across the sizes where the
// sort changes method (short runs, the first merge, deep merges) and entry sizes that are not a
// multiple of the word, or larger than the swap chunk.
TEST(KrzStableSort, SortsStablyWithAndWithoutMemory)
{
    for (bool withoutMemory : {false, true}) {
        for (std::size_t count : {0u, 1u, 2u, 3u, 16u, 17u, 33u, 100u, 1000u, 5000u}) {
            for (int distinctKeys : {1, 3, 1000000}) {
                SortAndCheck<1>(count, distinctKeys, withoutMemory);
                SortAndCheck<4>(count, distinctKeys, withoutMemory);
                SortAndCheck<93>(count, distinctKeys, withoutMemory);
            }
        }
    }
}

// Already sorted and reversed input: the cases a merge's short cuts and an in-place rotation get
// wrong first.
TEST(KrzStableSort, SortedAndReversedInput)
{
    for (bool withoutMemory : {false, true}) {
        for (std::size_t count : {17u, 64u, 1025u}) {
            std::vector<Entry<4>> entries(count);
            for (std::size_t i = 0; i < count; ++i) {
                entries[i] = Entry<4>{static_cast<int>(count - i) / 2, static_cast<int>(i), {}};
            }
            krztest::KrzTestAllocGuard guard;
            if (withoutMemory) krztest::KrzTestAllocHooks::FailFrom(0);
            KrzStableSort(entries.data(), count, sizeof(Entry<4>), &CompareKeys<4>);
            KrzStableSort(entries.data(), count, sizeof(Entry<4>), &CompareKeys<4>);
            krztest::KrzTestAllocHooks::StopFailing();
            for (std::size_t i = 1; i < count; ++i) {
                ASSERT_LE(entries[i - 1].key, entries[i].key);
                if (entries[i - 1].key == entries[i].key) {
                    ASSERT_LT(entries[i - 1].origin, entries[i].origin);
                }
            }
        }
    }
}
