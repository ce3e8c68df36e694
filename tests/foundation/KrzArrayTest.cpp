/*
 * Checks how KrzArray grows, inserts, searches, removes, copies and survives failed allocations,
 * by comparing contents, counts and capacities with worked-out values. Make builds an array with
 * an exact number of spare slots, because an insertion may either use room or need new memory, and
 * Values copies out the counted elements. Subtract is tested with pointers, since its result order
 * depends on addresses, the rest with 64-bit integers. The last test arms the allocation hooks
 * after the array is built and stops them before it is inspected.
 */
#include "foundation/KrzArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "KrzTestAllocHooks.h"

using krzsdk::KrzArray;

namespace {

using IntArray = KrzArray<std::int64_t>;

// AddGrowByOne leaves no room to spare, so the capacity is exactly the count plus extraCapacity:
// Make({1, 2, 3}, 5) has capacity 8. Reserve takes the total, not the extra slots.
IntArray Make(std::initializer_list<std::int64_t> values, int extraCapacity = 0)
{
    IntArray array;
    for (std::int64_t v : values) array.AddGrowByOne(v);
    if (extraCapacity > 0) array.Reserve(array.GetCount() + extraCapacity);
    return array;
}

std::vector<std::int64_t> Values(const IntArray& array)
{
    return std::vector<std::int64_t>(array.begin(), array.end());
}

TEST(KrzArray, CapacityGrowsByDoublingOrByOne)
{
    IntArray doubling;
    IntArray byOne;
    std::vector<int> doublingCapacities;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(doubling.Add(i), i);
        EXPECT_EQ(byOne.AddGrowByOne(i), i);
        doublingCapacities.push_back(doubling.GetCapacity());
    }
    // The capacity doubles only when the array is full: the fourth Add fits into 4 slots, the
    // fifth finds 4 of 4 used and goes to 8.
    EXPECT_EQ(doublingCapacities, (std::vector<int>{1, 2, 4, 4, 8}));
    EXPECT_EQ(doubling.GetCount(), 5);
    EXPECT_EQ(byOne.GetCapacity(), 5);
    EXPECT_EQ(Values(doubling), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
}

TEST(KrzArray, InsertAtClipsTheIndexAndRefusesNegativeOnes)
{
    struct Case {
        int index;
        int expected;
        std::vector<std::int64_t> result;
    };
    // An index past the end is clipped to the count, so 10 inserts at 3. A negative one returns -1
    // and changes nothing.
    const Case cases[] = {
        {0, 0, {9, 1, 2, 3}},
        {1, 1, {1, 9, 2, 3}},
        {3, 3, {1, 2, 3, 9}},
        {10, 3, {1, 2, 3, 9}},
        {-1, -1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        for (int spare : {0, 4}) {  // full array and array with room
            IntArray array = Make({1, 2, 3}, spare);
            EXPECT_EQ(array.InsertAt(c.index, 9), c.expected) << c.index;
            EXPECT_EQ(Values(array), c.result) << c.index << " spare " << spare;
        }
    }
}

TEST(KrzArray, InsertingAnOwnElementInsertsItsValue)
{
    for (int spare : {0, 3}) {
        IntArray array = Make({10, 20, 30}, spare);
        // The value has to be taken before the elements move up or the storage is replaced: after
        // the move slot 2 holds 20, no longer 30.
        EXPECT_EQ(array.InsertAt(0, array.GetAt(2)), 0);
        EXPECT_EQ(Values(array), (std::vector<std::int64_t>{30, 10, 20, 30})) << spare;
        EXPECT_EQ(array.InsertAt(1, array.GetLast()), 1);
        EXPECT_EQ(Values(array), (std::vector<std::int64_t>{30, 30, 10, 20, 30})) << spare;
    }
}

TEST(KrzArray, GrowingTheCountExposesZerosNeverStaleElements)
{
    // Count 1, capacity 4, the three slots behind the count still hold old elements.
    const std::function<void(IntArray&)> grow[] = {
        [](IntArray& a) { EXPECT_TRUE(a.Resize(4)); },
        [](IntArray& a) { EXPECT_TRUE(a.GrowBy(3)); },
        [](IntArray& a) { a.SetAt(3, 0); },
    };
    // SetAt(3, 0) writes a single slot but raises the count to 4, so slots 1 and 2, which held 2
    // and 3, must be cleared as well.
    for (const auto& operation : grow) {
        IntArray array = Make({1, 2, 3, 4});
        array.RemoveRange(1, 3);
        ASSERT_EQ(array.GetCapacity(), 4);
        operation(array);
        EXPECT_EQ(Values(array), (std::vector<std::int64_t>{1, 0, 0, 0}));
    }

    IntArray reserved = Make({5});
    EXPECT_TRUE(reserved.Reserve(6));
    EXPECT_TRUE(reserved.Resize(6));
    EXPECT_EQ(Values(reserved), (std::vector<std::int64_t>{5, 0, 0, 0, 0, 0}));
}

TEST(KrzArray, ResizeAndReserve)
{
    IntArray array = Make({1, 2, 3}, 5);
    EXPECT_FALSE(array.Resize(-1));
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetCapacity(), 8);

    // Shrinking by one also gives up the spare room: the capacity falls from 8 to 2.
    EXPECT_TRUE(array.ShrinkBy(1));
    EXPECT_EQ(Values(array), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(array.GetCapacity(), 2);

    EXPECT_FALSE(array.Reserve(0));
    EXPECT_TRUE(array.Reserve(1));
    EXPECT_EQ(array.GetCapacity(), 2);

    EXPECT_TRUE(array.Resize(0));
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetAddressAt(0), nullptr);

    IntArray spare = Make({1, 2}, 3);
    EXPECT_TRUE(spare.ShrinkToFit());
    EXPECT_EQ(spare.GetCapacity(), 2);
    EXPECT_EQ(Values(spare), (std::vector<std::int64_t>{1, 2}));
}

TEST(KrzArray, FindForwardAndBackward)
{
    const IntArray array = Make({7, 8, 7, 9, 8});
    struct Case {
        bool backward;
        std::int64_t value;
        int start;
        int expected;
    };
    // A backward start past the end is clipped, so 100 searches from 4, while a forward start at
    // the count finds nothing. A start of -1 finds nothing either way. The start itself is
    // searched.
    const Case cases[] = {
        {false, 7, 0, 0}, {false, 7, 1, 2}, {false, 8, 4, 4}, {false, 8, 5, -1},
        {false, 8, -1, -1}, {false, 6, 0, -1}, {true, 8, 100, 4}, {true, 8, 3, 1},
        {true, 7, 1, 0}, {true, 9, 2, -1}, {true, 7, -1, -1},
    };
    for (const Case& c : cases) {
        const int found = c.backward ? array.FindBackward(c.value, c.start) : array.Find(c.value, c.start);
        EXPECT_EQ(found, c.expected) << (c.backward ? "backward " : "forward ") << c.value << " from " << c.start;
    }
}

TEST(KrzArray, SetAtStaysWithinTheCapacity)
{
    IntArray array = Make({1}, 3);
    // Index 4 equals the capacity and is ignored, as is -1. Index 3 lies beyond the count but
    // within the capacity, so it is written and the count becomes 4.
    array.SetAt(4, 5);
    array.SetAt(-1, 5);
    EXPECT_EQ(Values(array), (std::vector<std::int64_t>{1}));
    array.SetAt(3, 5);
    EXPECT_EQ(Values(array), (std::vector<std::int64_t>{1, 0, 0, 5}));

    IntArray empty;
    empty.SetFirst(1);
    empty.SetLast(1);
    EXPECT_EQ(empty.GetCount(), 0);
    // With room reserved, SetFirst creates element 0 with the value 4; SetLast then overwrites
    // that same element with 6.
    empty.Reserve(2);
    empty.SetFirst(4);
    empty.SetLast(6);
    EXPECT_EQ(Values(empty), (std::vector<std::int64_t>{6}));
}

TEST(KrzArray, RemovalOperations)
{
    IntArray array = Make({1, 2, 3, 2, 4});
    EXPECT_EQ(array.RemoveAt(1), 2);
    EXPECT_EQ(array.RemoveFirst(), 1);
    EXPECT_EQ(array.RemoveLast(), 4);
    EXPECT_EQ(Values(array), (std::vector<std::int64_t>{3, 2}));
    EXPECT_TRUE(array.RemoveValue(2));
    EXPECT_FALSE(array.RemoveValue(2));

    struct Range {
        int index;
        int count;
        std::vector<std::int64_t> result;
    };
    // A negative index or count and an index at the end change nothing. A count that reaches too
    // far is cut, so 10 from index 3 removes two elements. The capacity stays 5 even when all are
    // removed, unlike after Resize(0).
    const Range ranges[] = {
        {1, 2, {1, 4, 5}}, {-1, 2, {1, 2, 3, 4, 5}}, {1, -2, {1, 2, 3, 4, 5}},
        {3, 10, {1, 2, 3}}, {5, 1, {1, 2, 3, 4, 5}}, {0, 5, {}},
    };
    for (const Range& r : ranges) {
        IntArray values = Make({1, 2, 3, 4, 5});
        values.RemoveRange(r.index, r.count);
        EXPECT_EQ(Values(values), r.result) << r.index << "," << r.count;
        EXPECT_EQ(values.GetCapacity(), 5);
    }

    IntArray each = Make({1, 2, 2, 3});
    each.RemoveEach(Make({2, 3, 7}));
    EXPECT_EQ(Values(each), (std::vector<std::int64_t>{1, 2}));
    // The array shrinks while it is also the list of what to remove, and still has to end up
    // empty.
    each.RemoveEach(each);
    EXPECT_EQ(each.GetCount(), 0);
}

TEST(KrzArray, SubtractRemovesOneMatchPerElementAndEmptiesTheOther)
{
    int a = 0, b = 0, c = 0;
    struct Case {
        std::vector<int*> mine;
        std::vector<int*> other;
        std::vector<int*> result;
    };
    // Addresses ordered as unsigned numbers decide the result order.
    std::vector<int*> sorted{&a, &b, &c};
    // std::less gives a total order even for pointers to separate objects, which the plain < does
    // not promise.
    std::sort(sorted.begin(), sorted.end(), std::less<int*>());
    int* p0 = sorted[0];
    int* p1 = sorted[1];
    int* p2 = sorted[2];
    // Matches are removed one for one, so {p0, p0, p1} less {p0} keeps one p0. An empty other list
    // still sorts mine but leaves its null in place.
    const Case cases[] = {
        {{p1, p0, p2}, {p2, p0}, {p1}},
        {{p0, p0, p1}, {p0}, {p0, p1}},
        {{p2, nullptr, p0}, {p1}, {p0, p2}},  // no match, still sorted and cleared of nulls
        {{p2, nullptr, p0}, {}, {nullptr, p0, p2}},
        {{}, {p0}, {}},
        {{p0, p1}, {p1, p1, p0, p2}, {}},
    };
    for (const Case& test : cases) {
        KrzArray<int*> mine;
        KrzArray<int*> other;
        for (int* p : test.mine) mine.Add(p);
        for (int* p : test.other) other.Add(p);
        mine.Subtract(other);
        EXPECT_EQ(std::vector<int*>(mine.begin(), mine.end()), test.result);
        EXPECT_EQ(other.GetCount(), 0);
        EXPECT_EQ(other.GetCapacity(), 0);
    }
}

TEST(KrzArray, CopyAppendAndCompare)
{
    IntArray source = Make({1, 2, 3}, 5);
    IntArray copy(source);
    // The two are equal although their capacities are 3 and 8: a copy takes only the room its
    // elements need, and comparison ignores spare slots.
    EXPECT_TRUE(copy == source);
    EXPECT_EQ(copy.GetCapacity(), 3);
    copy.SetLast(4);
    EXPECT_FALSE(copy == source);

    copy = source;
    EXPECT_TRUE(copy == source);
    auto& alias = copy;
    copy = alias;
    EXPECT_EQ(Values(copy), (std::vector<std::int64_t>{1, 2, 3}));

    EXPECT_TRUE(copy.AppendArray(copy));
    EXPECT_EQ(Values(copy), (std::vector<std::int64_t>{1, 2, 3, 1, 2, 3}));
    // 3 and 1 are already present, and the second 4 finds the one just added, so only 4 and 5 are
    // new.
    EXPECT_TRUE(source.AppendIfAbsent(Make({3, 4, 4, 1, 5})));
    EXPECT_EQ(Values(source), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(source.AddIfAbsent(2), 1);
    EXPECT_EQ(source.AddIfAbsent(6), 5);
}

// Every growing operation, with its allocation failing, reports failure and leaves the array as
// it was; nothing leaks.
TEST(KrzArray, FailedAllocationsLeaveTheArrayUnchanged)
{
    struct Operation {
        const char* name;
        std::function<bool(IntArray&)> run;
    };
    const Operation operations[] = {
        {"Add", [](IntArray& a) { return a.Add(9) >= 0; }},
        {"AddGrowByOne", [](IntArray& a) { return a.AddGrowByOne(9) >= 0; }},
        {"InsertAt own element", [](IntArray& a) { return a.InsertAt(0, a.GetAt(1)) >= 0; }},
        {"Reserve", [](IntArray& a) { return a.Reserve(100); }},
        {"Resize up", [](IntArray& a) { return a.Resize(10); }},
        {"Resize down", [](IntArray& a) { return a.Resize(1); }},
        {"AppendArray", [](IntArray& a) { return a.AppendArray(a); }},
        {"assignment", [](IntArray& a) {
             // Success of the assignment is judged by comparing the arrays. The source is filled
             // with failures paused, so that the armed failure falls on the assignment itself,
             // which needs new memory to put 7 elements into an array of capacity 4.
             IntArray other;
             {
                 krztest::KrzAllocFailurePause pause;
                 for (int i = 0; i < 7; ++i) other.Add(i);
             }
             a = other;
             return a == other;
         }},
    };
    for (const Operation& operation : operations) {
        krztest::KrzTestAllocGuard guard;
        IntArray array;
        // Four elements fill the capacity of 4 exactly, so the growing operations cannot do
        // without an allocation; shrinking to 1 needs one too.
        for (int i = 1; i <= 4; ++i) array.Add(i * 11);
        const std::vector<std::int64_t> before = Values(array);
        const int capacity = array.GetCapacity();

        krztest::KrzTestAllocHooks::FailNth(0);
        EXPECT_FALSE(operation.run(array)) << operation.name;
        krztest::KrzTestAllocHooks::StopFailing();
        EXPECT_EQ(Values(array), before) << operation.name;
        EXPECT_EQ(array.GetCapacity(), capacity) << operation.name;

        EXPECT_TRUE(operation.run(array)) << operation.name;
    }
}

} // namespace
