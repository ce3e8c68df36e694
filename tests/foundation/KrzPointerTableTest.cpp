/*
 * Compares the pointer table with a standard map under a long random mix of operations, then makes
 * one growth fail to see that nothing is lost. Values are made-up pointers that are compared and
 * never followed. The random seed is fixed, so a failing step can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "KrzTestAllocHooks.h"
#include "foundation/detail/KrzPointerSet.h"

using krzsdk::detail::KrzPointerTable;

namespace {

// Callers pass numbers from 1 up, since 0 would make a null pointer, which the table refuses as a
// value and returns for an absent key.
void* Value(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

// Removal shifts later entries of a probe run back: after any mix of insertions, replacements and
// removals (keys packed closely so that runs form and wrap), every key still present is found with
// its value and no removed key is.
TEST(KrzPointerTable, AgreesWithAModelThroughInsertionsAndRemovals)
{
    krztest::KrzTestAllocGuard guard;
    // The keys are 4,096 neighbouring byte addresses, few enough for 20,000 steps to meet the same
    // key many times.
    static char cells[4096];
    KrzPointerTable table;
    std::unordered_map<const void*, void*> model;
    std::mt19937 random(5);
    for (int step = 0; step < 20000; ++step) {
        const void* key = &cells[random() % sizeof cells];
        const bool present = model.count(key) != 0;
        // An absent key is inserted about two times in three; otherwise the last branch checks
        // that replacing and removing it do nothing.
        if (!present && random() % 3 != 0) {
            ASSERT_TRUE(table.Insert(key, Value(step + 1)));
            model[key] = Value(step + 1);
        } else if (present && random() % 4 == 0) {
            ASSERT_TRUE(table.Replace(key, Value(step + 1)));
            model[key] = Value(step + 1);
        } else if (present) {
            // Removal hands back the stored value, so the model entry may only be erased after the
            // comparison.
            EXPECT_EQ(table.Remove(key), model[key]);
            model.erase(key);
        } else {
            EXPECT_FALSE(table.Replace(key, Value(step + 1)));
            EXPECT_EQ(table.Remove(key), nullptr);
        }
        if (step % 1000 == 999) {
            ASSERT_EQ(table.Count(), model.size());
            // Every possible key is looked up, not just those in the model, so a removed key that
            // can still be found shows up as well.
            for (const char& cell : cells) {
                const auto found = model.find(&cell);
                EXPECT_EQ(table.Find(&cell), found == model.end() ? nullptr : found->second);
            }
            std::size_t visited = 0;
            table.ForEachValue([&](void*) { ++visited; });
            EXPECT_EQ(visited, model.size());
        }
    }
    EXPECT_FALSE(table.Insert(nullptr, Value(1)));
    EXPECT_FALSE(table.Insert(&cells[0], nullptr));
    EXPECT_EQ(table.Find(nullptr), nullptr);
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Find(&cells[1]), nullptr);
}

TEST(KrzPointerTable, AFailedGrowthChangesNothing)
{
    krztest::KrzTestAllocGuard guard;
    static int cells[24];
    KrzPointerTable table;
    // Filling the table to its limit makes the next insertion the one that has to allocate.
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(table.Insert(&cells[i], Value(i + 1)));  // full at 24 of 32
    krztest::KrzTestAllocHooks::FailNth(0);
    static int extra = 0;
    EXPECT_FALSE(table.Insert(&extra, Value(99)));
    krztest::KrzTestAllocHooks::StopFailing();
    EXPECT_EQ(table.Count(), 24u);
    EXPECT_EQ(table.Find(&extra), nullptr);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(table.Find(&cells[i]), Value(i + 1));
    // The same insertion works once memory is available, so the failure left the table usable.
    EXPECT_TRUE(table.Insert(&extra, Value(99)));
    EXPECT_EQ(table.Find(&extra), Value(99));
}

} // namespace
