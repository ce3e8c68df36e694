/*
 * Checks two sorted containers, one keyed by name and one by address, against hand-written orders
 * and against standard containers used as models. The tests add keys in scrambled order and then
 * compare look-ups by key with access by index, since both must agree on one order. Allocation
 * hooks make chosen allocations fail, and a map must then keep the entries it already held. A test
 * that switches failing on by itself switches it off again before its final checks. The guard
 * object, where used, is declared ahead of the maps so that it outlives them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "KrzTestAllocHooks.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzSortedPointerMap.h"

using krzsdk::KrzSortedNameMap;
using krzsdk::KrzSortedPointerMap;

namespace {

// Lists the names in index order, copying each one so that the list stays valid when the map
// changes later. GetAt has to set the pointer for each index below GetCount, because a std::string
// cannot be built from null.
std::vector<std::string> Names(KrzSortedNameMap& map)
{
    std::vector<std::string> names;
    for (int i = 0; i < map.GetCount(); ++i) {
        const char* name = nullptr;
        map.GetAt(i, &name);
        names.push_back(name);
    }
    return names;
}

// Turns a number into a distinct data pointer that is only compared, not dereferenced. The tests
// count from 1, because Tag(0) would be null, which is also what a failed Find returns.
void* Tag(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

TEST(KrzSortedNameMap, OrdersAndFindsByCaseFoldedOrExactNames)
{
    krztest::KrzTestAllocGuard guard;
    KrzSortedNameMap folded(20);
    KrzSortedNameMap exact(20, true);
    for (KrzSortedNameMap* map : {&folded, &exact}) {
        map->Add("alpha", Tag(1));
        map->Add("Gamma", Tag(3));
        map->Add("beta", Tag(2));
        map->Add("_under", Tag(4));  // '_' lies between the upper and the lower case letters
    }
    // The folded order shows that names compare as lower case: '_' is 0x5F, below 'a' (0x61) but
    // above 'A' (0x41), so folding to upper case would put "_under" last. In the exact map 'G'
    // (0x47) comes before '_'.
    EXPECT_EQ(Names(folded), (std::vector<std::string>{"_under", "alpha", "beta", "Gamma"}));
    EXPECT_EQ(Names(exact), (std::vector<std::string>{"Gamma", "_under", "alpha", "beta"}));

    int index = -1;
    EXPECT_EQ(folded.Find("BETA", &index), Tag(2));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(folded.FindEntry("gamma")->data, Tag(3));
    // A miss has to overwrite the index as well: it still holds 2 from the look-up in the other
    // map.
    EXPECT_EQ(exact.Find("BETA", &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(exact.Find("beta"), Tag(2));

    // Switching the comparison re-sorts before the next lookup.
    exact.SetCaseSensitive(false);
    EXPECT_EQ(exact.Find("GAMMA"), Tag(3));
    EXPECT_EQ(Names(exact), Names(folded));

    EXPECT_TRUE(folded.Remove("ALPHA"));
    EXPECT_FALSE(folded.Remove("alpha"));
    // Three entries are left after the removal, so 3 is the first index past the end.
    EXPECT_EQ(folded.GetAt(3), nullptr);
    EXPECT_EQ(folded.GetAt(-1), nullptr);
    // DataAt gives a reference into the entry, so the assignment changes what a later Find
    // returns. Slot 0 holds "_under".
    folded.DataAt(0) = Tag(9);
    EXPECT_EQ(folded.Find("_UNDER"), Tag(9));
}

TEST(KrzSortedNameMap, EqualNamesGoBeforeTheEqualEntryTheSearchMeets)
{
    // "b" and "B" are equal here, so only the insertion rule decides their order: the search for
    // "B" meets "b", and the new entry goes in front of it.
    KrzSortedNameMap map(4);
    map.Add("b", Tag(1));
    map.Add("B", Tag(2));
    map.Add("a", Tag(3));
    map.Add("c", Tag(4));
    EXPECT_EQ(Names(map), (std::vector<std::string>{"a", "B", "b", "c"}));
    map.Add(nullptr, Tag(5));  // a null name is stored as the empty name
    EXPECT_EQ(map.Find(""), Tag(5));
    EXPECT_EQ(map.GetAt(0), Tag(5));
}

// Growth by whole blocks: the 21st entry of a map with blocks of 20 grows it to 40 entries; with the
// growth failing, the entry is not added and nothing leaks.
TEST(KrzSortedNameMap, GrowsByBlocksAndSurvivesFailedGrowth)
{
    krztest::KrzTestAllocGuard guard;
    KrzSortedNameMap map(20);
    std::vector<std::string> names;
    // The names n100 to n119 fill the first block exactly, so the next addition has to grow the
    // entry array.
    for (int i = 0; i < 20; ++i) names.push_back('n' + std::to_string(100 + i));
    for (const std::string& name : names) ASSERT_TRUE(map.Add(name.c_str(), nullptr));

    for (int failing : {0, 1}) {  // the name copy, then the entry array
        krztest::KrzTestAllocHooks::FailNth(failing);
        EXPECT_FALSE(map.Add("extra", nullptr));
        krztest::KrzTestAllocHooks::StopFailing();
        EXPECT_EQ(map.GetCount(), 20);
        EXPECT_EQ(map.Find("extra"), nullptr);
    }
    // Taken after the failed attempts, so the difference covers just the successful Add: "extra"
    // with its terminator is 6 bytes, and the rest is the array going from 20 to 40 entries.
    const std::int64_t bytesBefore = guard.Counts().liveBytes;
    ASSERT_TRUE(map.Add("extra", Tag(7)));
    const std::int64_t grownBy = guard.Counts().liveBytes - bytesBefore - 6;  // minus the name copy
    EXPECT_EQ(grownBy, 20 * std::int64_t(sizeof(krzsdk::KrzSortedNameMapEntry)));
    EXPECT_EQ(map.Find("EXTRA"), Tag(7));

    map.RemoveAt(0);
    EXPECT_EQ(map.GetCount(), 20);
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    // The map is still alive at this point, so Clear itself has to release the entry array along
    // with the name copies.
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

TEST(KrzSortedPointerMap, KeepsKeysInAddressOrder)
{
    // Elements of one array have increasing addresses, so the index of a cell gives its expected
    // place in the order.
    int cells[5] = {};
    KrzSortedPointerMap map(2);
    EXPECT_TRUE(map.Add(&cells[3], 30));
    EXPECT_TRUE(map.Add(&cells[1], 10));
    EXPECT_TRUE(map.Add(&cells[4], 40));
    // A key that is already present is added a second time rather than replaced, which is why the
    // count is 4.
    EXPECT_TRUE(map.Add(&cells[1], 11));
    ASSERT_EQ(map.GetCount(), 4);
    const void* key = nullptr;
    std::vector<const void*> keys;
    for (int i = 0; i < map.GetCount(); ++i) {
        map.GetAt(i, &key);
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<const void*>{&cells[1], &cells[1], &cells[3], &cells[4]}));

    int index = -1;
    EXPECT_EQ(map.Find(&cells[3], &index), 30u);
    EXPECT_EQ(index, 2);
    // A value of 0 can also be stored, so the index of -1 is what tells a miss from a hit.
    EXPECT_EQ(map.Find(&cells[0], &index), 0u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(map.GetAt(4), 0u);

    EXPECT_TRUE(map.SetValue(&cells[4], 44));
    EXPECT_EQ(map.Find(&cells[4]), 44u);
    // SetValue changes an existing entry only; a key that is absent is not added.
    EXPECT_FALSE(map.SetValue(&cells[2], 1));
    EXPECT_TRUE(map.Remove(&cells[3]));
    EXPECT_FALSE(map.Remove(&cells[3]));
    // With cells[3] gone, the entries are the two for cells[1] and the one for cells[4], so 3 is
    // out of range and 2 is the last.
    EXPECT_FALSE(map.RemoveAt(3));
    EXPECT_TRUE(map.RemoveAt(2));
    EXPECT_EQ(map.GetCount(), 2);
}

// Unsorted additions after sorted ones (some waiting in runs) and sorted ones after them: every
// look-up and indexed access sees the keys in address order with their own values.
TEST(KrzSortedPointerMap, UnsortedAdditionsAreOrderedBeforeTheNextLookUp)
{
    static int cells[64];
    KrzSortedPointerMap map(3);
    std::map<std::uintptr_t, std::uint64_t> model;
    // Adds the same pair to the map and the model, with a value that names its cell: cell 33 gets
    // 133. A failed ASSERT_TRUE leaves only this lambda, before the model is changed.
    const auto add = [&](int cell, bool sorted) {
        const std::uint64_t value = static_cast<std::uint64_t>(cell) + 100;
        ASSERT_TRUE(sorted ? map.Add(&cells[cell], value) : map.AddUnsorted(&cells[cell], value));
        model.emplace(reinterpret_cast<std::uintptr_t>(&cells[cell]), value);
    };
    for (int cell : {60, 10, 62, 20}) add(cell, true);
    // 17 and 30 share no factor, so this visits cells 25 to 54 once each, out of order: 25, 42,
    // 29, 46 and so on. None of them repeats a cell added above, which the model relies on, as it
    // holds one value per key.
    for (int i = 0; i < 30; ++i) add((i * 17) % 30 + 25, false);
    int index = -1;
    EXPECT_EQ(map.Find(&cells[33], &index), 133u);
    add(5, true);
    add(63, false);
    ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
    int i = 0;
    // The model iterates in increasing address order, so its n-th pair must be the map's n-th
    // entry.
    for (const auto& [key, value] : model) {
        const void* at = nullptr;
        EXPECT_EQ(map.GetAt(i, &at), value) << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at), key) << i;
        ++i;
    }
    EXPECT_EQ(map.Find(&cells[5]), 105u);
    EXPECT_EQ(map.Find(&cells[63]), 163u);
}

TEST(KrzSortedPointerMap, InvertCopyAndRemoveValue)
{
    krztest::KrzTestAllocGuard guard;
    // The relative addresses of separate locals are not fixed, so this test looks entries up by
    // key and expects no particular index.
    int a = 0, b = 0, c = 0;
    const auto value = [](const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); };
    KrzSortedPointerMap map(0);
    // A block size of 0 is raised to 1, so that the map can still grow.
    EXPECT_EQ(map.GetBlockSize(), 1);
    map.Add(&a, value(&b));
    map.Add(&c, value(&a));
    // Each value becomes the key and each key the value: a->b and c->a turn into b->a and a->c.
    // Nothing pointed to c, so c is no longer a key.
    map.Invert();
    EXPECT_EQ(map.Find(&b), value(&a));
    EXPECT_EQ(map.Find(&a), value(&c));
    EXPECT_EQ(map.Find(&c), 0u);

    KrzSortedPointerMap copy(map);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.Find(&b), value(&a));
    map.Add(&c, 5);
    map.Add(&b, 5);
    // One call removes both entries holding 5, under different keys, so the second call finds none
    // and the count drops from 4 to 2.
    EXPECT_TRUE(map.RemoveValue(5));
    EXPECT_FALSE(map.RemoveValue(5));
    EXPECT_EQ(map.GetCount(), 2);

    krztest::KrzTestAllocHooks::FailNth(0);
    // The constructor must not allocate, or the injected failure would be spent here instead of in
    // Add.
    KrzSortedPointerMap target(20);
    target.Add(&a, 1);  // the failing allocation
    EXPECT_EQ(target.GetCount(), 0);
    krztest::KrzTestAllocHooks::StopFailing();
    target.Add(&a, 1);
    krztest::KrzTestAllocHooks::FailNth(0);
    // An assignment that cannot get memory leaves the target with its old entry instead of a
    // partial copy.
    target = map;
    krztest::KrzTestAllocHooks::StopFailing();
    EXPECT_EQ(target.GetCount(), 1);
    EXPECT_EQ(target.Find(&a), 1u);
    target = map;
    EXPECT_EQ(target.GetCount(), 2);
    EXPECT_EQ(target.Find(&b), value(&a));
}

// Whichever allocation fails, both maps hold exactly the entries whose Add reported success, in
// order, and free everything.
TEST(KrzSortedMaps, AnyFailedAllocationLosesOnlyThatEntry)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzSortedNameMap names(3);
        KrzSortedPointerMap pointers(3);
        static int cells[12];
        std::vector<std::string> added;
        int pointersAdded = 0;
        for (int i = 0; i < 12; ++i) {
            // 5 and 12 share no factor, so the names Name10 to Name21 come up once each. They
            // differ only in two digits, so std::sort gives the same order as the map's
            // case-folded comparison.
            const std::string name = "Name" + std::to_string((i * 5) % 12 + 10);
            if (names.Add(name.c_str(), Tag(i + 1))) added.push_back(name);
            if (pointers.Add(&cells[(i * 5) % 12], i)) ++pointersAdded;
        }
        std::sort(added.begin(), added.end());
        EXPECT_EQ(Names(names), added);
        for (const std::string& name : added) EXPECT_NE(names.Find(name.c_str()), nullptr) << name;
        ASSERT_EQ(pointers.GetCount(), pointersAdded);
        const void* previous = nullptr;
        for (int i = 0; i < pointers.GetCount(); ++i) {
            const void* key = nullptr;
            pointers.GetAt(i, &key);
            // Strictly less, because the keys are distinct. The first comparison is with null,
            // which lies below the address of each cell.
            EXPECT_LT(reinterpret_cast<std::uintptr_t>(previous), reinterpret_cast<std::uintptr_t>(key));
            previous = key;
        }
        KrzSortedPointerMap copy(pointers);
        // A copy is complete or empty; a partial one would mean that it stopped halfway.
        EXPECT_TRUE(copy.GetCount() == 0 || copy.GetCount() == pointers.GetCount());
    });
    EXPECT_TRUE(result.completed);
}

// Additions out of order wait in short sorted runs until indexed access merges them. Through any
// mix of additions, look-ups and removals the maps agree with an ordered model: look-ups find what
// was added, an index from Find names the entry GetAt gives, and equal keys come newest first. The
// second round fails every allocation after the first, so runs merge without a buffer.
TEST(KrzSortedMaps, AgreeWithAnOrderedModelWhateverTheOrderOfAdditions)
{
    for (bool buffersFail : {false, true}) {
        SCOPED_TRACE(buffersFail);
        krztest::KrzTestAllocGuard guard;
        static char cells[3000];
        KrzSortedPointerMap map(4096);  // one allocation holds every entry of the round
        std::multimap<std::uintptr_t, std::uint64_t> model;  // equal keys: oldest first
        std::mt19937 random(9);
        // Made before failing is switched on, so that the entry array exists in both rounds.
        ASSERT_TRUE(map.Add(&cells[0], 0));
        model.emplace(reinterpret_cast<std::uintptr_t>(&cells[0]), 0);
        if (buffersFail) krztest::KrzTestAllocHooks::FailFrom(0);
        // The step number is also the value, so it tells which of several equal keys was found.
        // Steps divisible by 7 hit the first 40 cells, which produces duplicates and gives the
        // removals below something to find.
        for (std::uint64_t step = 1; step < 4000; ++step) {
            // Mostly increasing keys with stretches of random ones, as objects come and go.
            const std::size_t cell = step % 7 == 0 ? random() % 40 : (step < 2000 ? step % 3000 : random() % 3000);
            ASSERT_TRUE(map.Add(&cells[cell], step));
            model.emplace(reinterpret_cast<std::uintptr_t>(&cells[cell]), step);
            if (step % 5 == 0) {
                const std::size_t probe = random() % 3000;
                // Neither a valid index nor the -1 of a miss, so an index that Find left unset
                // would show.
                int index = -2;
                const std::uint64_t value = map.Find(&cells[probe], &index);
                const auto range = model.equal_range(reinterpret_cast<std::uintptr_t>(&cells[probe]));
                if (range.first == range.second) {
                    EXPECT_EQ(index, -1);
                    continue;
                }
                ASSERT_GE(index, 0);
                EXPECT_EQ(value, std::prev(range.second)->second);  // the newest of its equals
                // Only every tenth look-up step can reach GetAt, so that runs have time to build
                // up between merges. Leaving the step here also skips the removal: it happens at
                // step 97 or 194, but not at 485.
                if (step % 50 != 0) continue;
                const void* key = nullptr;
                const std::uint64_t atIndex = map.GetAt(index, &key);  // merges the runs
                EXPECT_EQ(key, &cells[probe]);
                EXPECT_EQ(atIndex, value);
            }
            if (step % 97 == 0) {
                const std::size_t gone = random() % 40;
                const auto range = model.equal_range(reinterpret_cast<std::uintptr_t>(&cells[gone]));
                EXPECT_EQ(map.Remove(&cells[gone]), range.first != range.second);
                // Remove takes the newest of equal keys, which the multimap keeps last in its
                // range.
                if (range.first != range.second) model.erase(std::prev(range.second));
            }
        }
        krztest::KrzTestAllocHooks::StopFailing();
        ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
        std::vector<std::pair<std::uintptr_t, std::uint64_t>> expected;
        // Turns each group of equal keys around, as the map lists them newest first: values 3 and
        // 9 under one key become 9 and 3.
        for (auto it = model.begin(); it != model.end();) {
            const auto end = model.upper_bound(it->first);
            for (auto back = end; back != it;) {
                --back;
                expected.emplace_back(back->first, back->second);
            }
            it = end;
        }
        for (int i = 0; i < map.GetCount(); ++i) {
            const void* key = nullptr;
            const std::uint64_t value = map.GetAt(i, &key);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(key), expected[static_cast<std::size_t>(i)].first) << i;
            ASSERT_EQ(value, expected[static_cast<std::size_t>(i)].second) << i;
        }
    }
}

TEST(KrzSortedNameMap, NamesAddedInAnyOrderAreFoundAndListedInOrder)
{
    krztest::KrzTestAllocGuard guard;
    KrzSortedNameMap map(20);
    std::vector<std::string> names;
    // 7919 and 1500 share no factor, so N0 to N1499 come up once each: N0, N419, N838 and so on.
    for (int i = 0; i < 1500; ++i) names.push_back('N' + std::to_string((i * 7919) % 1500));
    std::vector<std::string> added;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(map.Add(names[i].c_str(), Tag(i + 1)));
        added.push_back(names[i]);
        if (i % 3 == 0) {
            const std::string& probe = added[(i * 31) % added.size()];
            int index = -1;
            void* data = map.Find(probe.c_str(), &index);
            ASSERT_NE(data, nullptr) << probe;
            // The data is the position plus one, so it leads back to the name it was added with.
            EXPECT_EQ(std::string(names[reinterpret_cast<std::uintptr_t>(data) - 1]), probe);
            if (i % 30 != 0) continue;
            const char* name = nullptr;
            // The index from Find must still name the same entry after GetAt has put the map in
            // order.
            EXPECT_EQ(map.GetAt(index, &name), data);
            EXPECT_EQ(std::string(name), probe);
        }
    }
    std::sort(added.begin(), added.end());
    EXPECT_EQ(Names(map), added);
    map.Clear();
}

} // namespace
