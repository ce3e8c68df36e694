#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "KrzTestAllocHooks.h"
#include "foundation/detail/KrzNumberedRecords.h"

using krzsdk::detail::KrzNumberedRecords;
using krzsdk::detail::KrzTagIndex;

namespace {

// Records cross several chunk boundaries (64, 192, 448, …): each number reaches its own record,
// records never move while others are added, and a chunk that cannot be made adds nothing.
TEST(KrzNumberedRecords, NumbersReachTheirRecordsAcrossChunks)
{
    krztest::KrzTestAllocGuard guard;
    KrzNumberedRecords records(24);
    std::vector<void*> addresses;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        if (i == 448) {  // the first record of a new chunk
            krztest::KrzTestAllocHooks::FailNth(0);
            EXPECT_EQ(records.Next(), nullptr);
            krztest::KrzTestAllocHooks::StopFailing();
            EXPECT_EQ(records.Count(), 448u);
        }
        void* memory = records.Next();
        ASSERT_NE(memory, nullptr);
        std::memset(memory, static_cast<int>(i & 0xff), 24);
        std::memcpy(memory, &i, sizeof i);
        records.Add();
        addresses.push_back(memory);
    }
    ASSERT_EQ(records.Count(), 3000u);
    std::set<void*> distinct;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        unsigned char* record = static_cast<unsigned char*>(records.At(i));
        EXPECT_EQ(record, addresses[i]) << i;
        std::uint32_t stored = 0;
        std::memcpy(&stored, record, sizeof stored);
        EXPECT_EQ(stored, i);
        EXPECT_EQ(record[23], static_cast<unsigned char>(i & 0xff)) << i;
        distinct.insert(record);
    }
    EXPECT_EQ(distinct.size(), 3000u);
    records.Clear();
    EXPECT_EQ(records.Count(), 0u);
    ASSERT_NE(records.Next(), nullptr);
}

// Tags from a small set (many equal, some at the top of the range so that runs wrap past the last
// slot) through insertions, removals and growth: the index always agrees with a model, and the
// matcher decides between entries of one tag.
TEST(KrzTagIndex, AgreesWithAModelThroughInsertionsRemovalsAndGrowth)
{
    krztest::KrzTestAllocGuard guard;
    const std::uint32_t tags[] = {0u, 1u, 0x80000000u, 0xfffffff0u, 0xffffffffu, 12345u, 0x7fffffffu};
    KrzTagIndex index;
    std::map<std::uint32_t, std::uint32_t> model;  // number -> tag
    std::mt19937 random(3);
    std::uint32_t nextNumber = 0;
    const auto find = [&](std::uint32_t tag, std::uint32_t number) {
        return index.Find(tag, [&](std::uint32_t candidate) { return candidate == number; });
    };
    for (int step = 0; step < 6000; ++step) {
        if (model.empty() || random() % 5 < 3) {
            const std::uint32_t tag = tags[random() % std::size(tags)];
            ASSERT_TRUE(index.Reserve(index.Count() + 1));
            index.Insert(tag, nextNumber);
            model[nextNumber++] = tag;
        } else {
            auto chosen = model.begin();
            std::advance(chosen, random() % model.size());
            EXPECT_TRUE(index.Remove(chosen->second, chosen->first));
            EXPECT_FALSE(index.Remove(chosen->second, chosen->first));
            model.erase(chosen);
        }
        if (step % 500 == 499) {
            ASSERT_EQ(index.Count(), model.size());
            for (std::uint32_t number = 0; number < nextNumber; ++number) {
                const auto found = model.find(number);
                if (found != model.end()) EXPECT_EQ(find(found->second, number), number);
                else EXPECT_EQ(find(tags[number % std::size(tags)], number), KrzTagIndex::kNone);
            }
        }
    }
    // A grown index that could not be allocated leaves the entries as they were.
    krztest::KrzTestAllocHooks::FailFrom(0);
    EXPECT_FALSE(index.Reserve(index.Count() * 4 + 100));
    krztest::KrzTestAllocHooks::StopFailing();
    for (const auto& [number, tag] : model) EXPECT_EQ(find(tag, number), number);
    index.Clear();
    EXPECT_EQ(index.Count(), 0u);
    EXPECT_EQ(find(0u, 0u), KrzTagIndex::kNone);
    EXPECT_FALSE(index.Remove(0u, 0u));
}

} // namespace
