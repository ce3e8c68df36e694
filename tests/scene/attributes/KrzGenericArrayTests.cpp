/*
 * Exercises a type-erased array whose element size, copying, destruction and distance come from a
 * table of functions, using plain integers, heap-owning elements and raw pointers. Fill helpers
 * append known values, the operation under test runs, and the content is read back as ints and
 * compared with a written list or a std::vector that received the same edits. Allocation guards
 * count attempts and live blocks, so they are read only after the arrays they cover have released
 * what they own. Later tests feed the array its own elements, bad positions and failing
 * allocations, and check that a refused call leaves content, storage and capacity as they were.
 */
#include "scene/attributes/KrzGenericArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "foundation/KrzMemory.h"

#include "KrzTestAllocHooks.h"

using namespace krzsdk;

namespace {

// Plain 32-bit elements: every table entry left to the array's byte-wise defaults except distance.
int IntDistance(const void* last, const void* first)
{
    // The result is in elements, not bytes: pointers 12 bytes apart give 3.
    return static_cast<int>(static_cast<const std::int32_t*>(last) - static_cast<const std::int32_t*>(first));
}

// The slots are copy one, copy many, destroy one, destroy many, distance and element size, in the
// same order as kOwnedOps fills them.
const KrzElementOps kIntOps{nullptr, nullptr, nullptr, nullptr, IntDistance, 4};

// Elements that own a heap block: a missed destruction leaks, a double one is a double free, and a
// copy that aliases its source shows up as a use after free.
struct Owned {
    // Block from KrzMalloc that belongs to this element alone; OwnedDestroyOne gives it back with
    // KrzFree.
    int* value;
};

// Treats the destination as raw storage: whatever pointer it held is overwritten, not freed. A
// live element must therefore be destroyed before its slot is copied into. The slot is returned
// because AppendWithArg also takes this function as its constructor.
void* OwnedCopyOne(void* destination, const void* source)
{
    auto* target = static_cast<Owned*>(destination);
    target->value = static_cast<int*>(KrzMalloc(sizeof(int)));
    *target->value = *static_cast<const Owned*>(source)->value;
    return target;
}

// Copies front to back into raw slots, under the same rule as the single copy; a count of zero
// touches neither pointer.
void OwnedCopyMany(void* destination, const void* source, int n)
{
    for (int i = 0; i < n; ++i) OwnedCopyOne(static_cast<Owned*>(destination) + i, static_cast<const Owned*>(source) + i);
}

// Frees the block but leaves the old pointer in the slot, so afterwards the slot counts as raw
// storage and must be filled again before it is read or destroyed.
void OwnedDestroyOne(void* element) { KrzFree(static_cast<Owned*>(element)->value); }

void OwnedDestroyMany(void* items, int n)
{
    for (int i = 0; i < n; ++i) OwnedDestroyOne(static_cast<Owned*>(items) + i);
}

int OwnedDistance(const void* last, const void* first)
{
    return static_cast<int>(static_cast<const Owned*>(last) - static_cast<const Owned*>(first));
}

// Values tells owning arrays from integer ones by the address of this very object, so an array of
// Owned has to point here and not at a copy of the table.
const KrzElementOps kOwnedOps{OwnedCopyOne, OwnedCopyMany, OwnedDestroyOne, OwnedDestroyMany, OwnedDistance,
                              sizeof(Owned)};

// Gives each raw slot a block of its own holding -1, a value the fill helpers are not given here,
// so slots made by construction stand out from copied ones.
void OwnedConstructMany(void* items, int n)
{
    for (int i = 0; i < n; ++i) {
        Owned& element = static_cast<Owned*>(items)[i];
        element.value = static_cast<int*>(KrzMalloc(sizeof(int)));
        *element.value = -1;
    }
}

// A source element on the stack, destroyed with the scope.
struct OwnedValue {
    // The block belongs to this object and goes at the end of its scope, so an array that kept the
    // pointer instead of copying the int would read freed memory. Copying an OwnedValue itself
    // would make two owners of one block.
    explicit OwnedValue(int v) : element{static_cast<int*>(KrzMalloc(sizeof(int)))} { *element.value = v; }
    ~OwnedValue() { KrzFree(element.value); }
    Owned element;
};

// Reads the content through At in index order. Any table other than kOwnedOps is taken to mean
// 32-bit integers, so pointer arrays are read directly in their own test instead.
std::vector<int> Values(const KrzGenericArray& array)
{
    std::vector<int> values;
    for (int i = 0; i < array.Count(); ++i) {
        if (array.ops == &kOwnedOps) {
            values.push_back(*static_cast<Owned*>(array.At(i))->value);
        } else {
            values.push_back(*static_cast<std::int32_t*>(array.At(i)));
        }
    }
    return values;
}

// Appends one at a time, so an array without storage ends up with capacity 8 for one to eight
// values. A failed ASSERT leaves only this helper, not the calling test.
void FillInts(KrzGenericArray& array, std::initializer_list<int> values)
{
    for (int v : values) ASSERT_NE(array.AppendCopy(&v), nullptr);
}

void FillOwned(KrzGenericArray& array, std::initializer_list<int> values)
{
    // Each source dies at the end of its turn, before the next append, so only deep copies remain
    // in the array.
    for (int v : values) {
        OwnedValue source(v);
        ASSERT_NE(array.AppendCopy(&source.element), nullptr);
    }
}

// Plain address arithmetic with no range check, unlike At. Tests need it for the end position, for
// positions deliberately past the end, and for index 0 of an array without storage, where it
// yields null.
void* ElementAt(KrzGenericArray& array, int index)
{
    return static_cast<unsigned char*>(array.items) + std::ptrdiff_t(index) * array.ops->elementSize;
}

TEST(KrzGenericArray, OneByOneGrowthAddsEightBelowThirtyTwoThenDoubles)
{
    struct Case {
        // Zero skips the Reserve call, so the array starts without storage.
        int reserveFirst;
        std::vector<int> capacities;  // each capacity the array passes through while appending
        // One more than the second-last capacity, just enough to force the last growth: 33 appends
        // overflow 32 and reach 64.
        int appends;
    };
    // Starting from 5 the steps are 5 + 8 = 13, 21, 29 and 37, since 29 is still below 32; 37 is
    // not, so the next growth doubles it to 74. Starting from 32 doubles at once.
    const Case cases[] = {
        {0, {8, 16, 24, 32, 64}, 33},
        {5, {5, 13, 21, 29, 37, 74}, 38},
        {32, {32, 64, 128}, 65},
    };
    for (const Case& c : cases) {
        KrzGenericArray array(&kIntOps);
        if (c.reserveFirst) {
            ASSERT_TRUE(array.Reserve(c.reserveFirst));
        }
        std::vector<int> seen;
        // A reserved capacity is the first one recorded; an array without storage records nothing
        // until its first append.
        if (array.Capacity()) seen.push_back(array.Capacity());
        for (int i = 0; i < c.appends; ++i) {
            ASSERT_NE(array.AppendCopy(&i), nullptr);
            // Only changes are recorded, so the list holds the growth steps and not one entry per
            // append.
            if (seen.empty() || seen.back() != array.Capacity()) seen.push_back(array.Capacity());
        }
        EXPECT_EQ(seen, c.capacities) << "reserved " << c.reserveFirst;
        std::vector<int> expected(static_cast<std::size_t>(c.appends));
        for (int i = 0; i < c.appends; ++i) expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(Values(array), expected);
    }
}

// Every operation that sizes the storage to a need takes exactly that need; AppendAll reallocates
// to count + other.count even when it shrinks the storage.
TEST(KrzGenericArray, ExactGrowthTakesTheNeededCount)
{
    struct Case {
        const char* name;
        std::function<bool(KrzGenericArray& array, KrzGenericArray& other)> run;
        // Capacity expected afterwards; each array starts at 8.
        int capacity;
        std::vector<int> values;
    };
    const int five = 5;
    const std::int32_t source[] = {7, 8, 9};
    // With three elements in capacity 8, InsertCopies needs 3 + 7 = 10 and gets 10, where
    // one-by-one growth would give 16. InsertRange needs 6 and Assign 2, so both keep 8. AppendAll
    // ends at 3 + 2 = 5, or 3 + 3 = 6 with itself, and AssignFrom takes the 2 of its source. The
    // second Resize and Reserve show that a smaller request does not give storage back.
    const Case cases[] = {
        {"Resize", [](KrzGenericArray& a, KrzGenericArray&) { return a.Resize(11) && a.Resize(2); }, 11, {1, 2}},
        {"ResizeFilled", [&](KrzGenericArray& a, KrzGenericArray&) { return a.ResizeFilled(12, &five); }, 12,
         {1, 2, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"Reserve", [](KrzGenericArray& a, KrzGenericArray&) { return a.Reserve(9) && a.Reserve(3); }, 9, {1, 2, 3}},
        {"InsertCopies",
         [&](KrzGenericArray& a, KrzGenericArray&) { return a.InsertCopies(ElementAt(a, 1), 7, &five); }, 10,
         {1, 5, 5, 5, 5, 5, 5, 5, 2, 3}},
        {"InsertRange",
         [&](KrzGenericArray& a, KrzGenericArray&) { return a.InsertRange(a.End(), source, source + 3); }, 8,
         {1, 2, 3, 7, 8, 9}},
        {"Assign", [&](KrzGenericArray& a, KrzGenericArray&) { return a.Assign(source, source + 2); }, 8, {7, 8}},
        {"AppendAll", [](KrzGenericArray& a, KrzGenericArray& o) { return a.AppendAll(o); }, 5, {1, 2, 3, 4, 6}},
        {"AppendAll self", [](KrzGenericArray& a, KrzGenericArray&) { return a.AppendAll(a); }, 6,
         {1, 2, 3, 1, 2, 3}},
        {"AssignFrom", [](KrzGenericArray& a, KrzGenericArray& o) { return a.AssignFrom(o); }, 2, {4, 6}},
    };
    for (const Case& c : cases) {
        KrzGenericArray array(&kIntOps);
        FillInts(array, {1, 2, 3});  // capacity 8
        KrzGenericArray other(&kIntOps);
        FillInts(other, {4, 6});
        EXPECT_TRUE(c.run(array, other)) << c.name;
        EXPECT_EQ(array.Capacity(), c.capacity) << c.name;
        EXPECT_EQ(Values(array), c.values) << c.name;
    }
}

TEST(KrzGenericArray, ConstructionForms)
{
    // Lives outside the inner block so that the arrays and the prototype are destroyed before the
    // live blocks are counted at the end.
    krztest::KrzTestAllocGuard guard;
    {
        // Starts without an element table; the Construct call supplies it.
        KrzGenericArray array;
        // A count of zero succeeds without an allocation, which the attempt count below confirms.
        ASSERT_TRUE(array.Construct(0, OwnedConstructMany, &kOwnedOps));
        EXPECT_EQ(array.items, nullptr);
        EXPECT_EQ(array.Capacity(), 0);
        array.Destroy();  // nothing to do, and nothing breaks
        EXPECT_EQ(guard.Counts().attempts, 0);

        ASSERT_TRUE(array.Construct(3, OwnedConstructMany, &kOwnedOps));
        EXPECT_EQ(Values(array), (std::vector<int>{-1, -1, -1}));
        EXPECT_EQ(array.Capacity(), 3);

        // The old elements go (the guard sees their blocks freed) before the filled content stands.
        OwnedValue prototype(4);
        // Replaces three elements by two and takes storage for exactly two, not keeping the
        // earlier capacity of 3.
        ASSERT_TRUE(array.ConstructFilled(2, &prototype.element, &kOwnedOps));
        EXPECT_EQ(Values(array), (std::vector<int>{4, 4}));
        EXPECT_EQ(array.Capacity(), 2);

        // A prototype taken from the array itself is copied before the old elements are destroyed.
        ASSERT_TRUE(array.ConstructFilled(3, array.At(1), &kOwnedOps));
        EXPECT_EQ(Values(array), (std::vector<int>{4, 4, 4}));

        // Zero and negative counts both succeed here and drop the storage as well as the elements,
        // whereas Resize refuses a negative count.
        for (int n : {0, -1}) {
            // Each round needs an element and a block to lose, since the previous round left the
            // array without storage.
            FillOwned(array, {1});
            ASSERT_TRUE(array.ConstructFilled(n, &prototype.element, &kOwnedOps)) << n;
            EXPECT_EQ(array.Count(), 0) << n;
            EXPECT_EQ(array.items, nullptr) << n;
        }

        KrzGenericArray copy;
        FillOwned(array, {5, 6});
        // The target has no table, so it has to take the one of its source. Its capacity is the
        // source's count of 2, not the 8 the source grew to.
        ASSERT_TRUE(copy.CopyConstruct(array));
        EXPECT_EQ(copy.ops, &kOwnedOps);
        EXPECT_EQ(Values(copy), (std::vector<int>{5, 6}));
        EXPECT_EQ(copy.Capacity(), 2);
        // Equal values at different addresses show that the elements were copied deeply and not
        // shared.
        EXPECT_NE(static_cast<Owned*>(copy.At(0))->value, static_cast<Owned*>(array.At(0))->value);
    }
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

TEST(KrzGenericArray, ResizeAndClearKeepStorage)
{
    krztest::KrzTestAllocGuard guard;
    KrzGenericArray array(&kOwnedOps);
    FillOwned(array, {1, 2, 3, 4});
    void* storage = array.items;
    // Four element blocks plus the storage are live at this point.
    const std::int64_t blocks = guard.LiveBlocks();

    ASSERT_TRUE(array.Resize(4));
    EXPECT_EQ(array.items, storage);
    EXPECT_EQ(guard.LiveBlocks(), blocks);

    ASSERT_TRUE(array.Resize(2));
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2}));
    // Only the three added slots go through the constructor; 1 and 2 stay. Five elements fit in
    // capacity 8, so the storage does not move.
    ASSERT_TRUE(array.Resize(5, OwnedConstructMany));
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, -1, -1, -1}));

    ASSERT_TRUE(array.Resize(0));
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.items, storage);
    EXPECT_EQ(array.Capacity(), 8);
    EXPECT_EQ(guard.LiveBlocks(), 1);  // the storage alone

    FillOwned(array, {7});
    array.Clear();
    EXPECT_EQ(array.items, storage);
    EXPECT_EQ(guard.LiveBlocks(), 1);

    // AssignFrom of the array itself changes nothing, not even the storage.
    FillOwned(array, {8, 9});
    ASSERT_TRUE(array.AssignFrom(array));
    EXPECT_EQ(array.items, storage);
    EXPECT_EQ(Values(array), (std::vector<int>{8, 9}));
    // Unlike Clear and Resize(0), this also releases the storage, so no block is left.
    array.Destroy();
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

// Random edits against std::vector, with owning elements: content, order and ownership must match
// after every step (ASan/LSan catch a lost or doubled destruction).
TEST(KrzGenericArray, RandomEditsMatchAVector)
{
    krztest::KrzTestAllocGuard guard;
    {
        KrzGenericArray array(&kOwnedOps);
        std::vector<int> model;
        // The fixed seed repeats the same sequence of edits on each run, so a reported step number
        // can be reproduced.
        std::mt19937 random(23);
        // Gives 0 to bound, both included. The bound must not be negative: -1 would make the
        // modulus zero, which is why the erase and self-append cases leave early on an empty
        // array.
        auto pick = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound + 1)); };
        for (int step = 0; step < 3000; ++step) {
            const int size = static_cast<int>(model.size());
            // The step number serves as the value, so elements added in different steps differ and
            // a misplaced one shows up in the comparison.
            const int value = step;
            OwnedValue source(value);
            switch (random() % 9) {
            case 0:
                ASSERT_NE(array.AppendCopy(&source.element), nullptr);
                model.push_back(value);
                break;
            case 1: {
                // May equal the size, in which case the insertion is an append.
                const int at = pick(size);
                ASSERT_NE(array.InsertCopyAt(ElementAt(array, at), &source.element), nullptr);
                model.insert(model.begin() + at, value);
                break;
            }
            case 2:
                if (size == 0) break;
                {
                    const int at = pick(size - 1);
                    ASSERT_TRUE(array.EraseAt(ElementAt(array, at)));
                    model.erase(model.begin() + at);
                }
                break;
            case 3: {
                const int first = pick(size);
                // Keeps first <= last <= size, so the half-open range is valid and is sometimes
                // empty.
                const int last = first + pick(size - first);
                ASSERT_TRUE(array.EraseRange(ElementAt(array, first), ElementAt(array, last)));
                model.erase(model.begin() + first, model.begin() + last);
                break;
            }
            case 4: {
                const int at = pick(size);
                const int n = pick(3);
                ASSERT_TRUE(array.InsertCopies(ElementAt(array, at), n, &source.element));
                model.insert(model.begin() + at, static_cast<std::size_t>(n), value);
                break;
            }
            case 5: {
                // A range taken from the array itself, inserted anywhere in it.
                const int first = pick(size);
                const int last = first + pick(size - first);
                const int at = pick(size);
                // The model's range is copied out first because std::vector::insert does not
                // accept iterators into the vector itself. The array gets no such help and has to
                // cope with the overlap.
                const std::vector<int> range(model.begin() + first, model.begin() + last);
                ASSERT_TRUE(array.InsertRange(ElementAt(array, at), ElementAt(array, first), ElementAt(array, last)));
                model.insert(model.begin() + at, range.begin(), range.end());
                break;
            }
            case 6:
                // PopBack reports false on an empty array, and the model must then be left alone,
                // since pop_back on an empty vector is undefined.
                if (array.PopBack()) model.pop_back();
                break;
            case 7: {
                // Ranges from 0 to four above the current size, so the same case both shrinks and
                // grows the array.
                const int n = pick(size + 4);
                ASSERT_TRUE(array.ResizeFilled(n, &source.element));
                model.resize(static_cast<std::size_t>(n), value);
                break;
            }
            default:
                if (size == 0) break;
                {
                    // A copy of one of its own elements appended (the storage may move under it).
                    const int at = pick(size - 1);
                    ASSERT_NE(array.AppendCopy(array.At(at)), nullptr);
                    model.push_back(model[static_cast<std::size_t>(at)]);
                }
                break;
            }
            // Comparing after each edit stops the test at the first wrong step, before later edits
            // hide the cause.
            ASSERT_EQ(Values(array), model) << "step " << step;
            ASSERT_LE(array.Count(), array.Capacity());
        }
    }
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

// A source inside the array stays valid when the array grows or shifts under it.
TEST(KrzGenericArray, OwnElementsAsSources)
{
    struct Case {
        const char* name;
        std::function<bool(KrzGenericArray&)> run;
        std::vector<int> values;
    };
    // All cases start from 1 to 8 in a full array, so any added element forces a move to new
    // storage while the source points into the old one. InsertRange takes indices 1 to 3, the
    // values 2, 3, 4, and inserts them at index 2, in the middle of its own source: 1, 2, then 2,
    // 3, 4, then 3 to 8. Assign needs no growth but copies 3, 4, 5 over the front of the same
    // storage.
    const Case cases[] = {
        {"AppendCopy into a full array",
         [](KrzGenericArray& a) { return a.AppendCopy(a.At(0)) != nullptr; }, {1, 2, 3, 4, 5, 6, 7, 8, 1}},
        {"InsertCopyAt before the source",
         [](KrzGenericArray& a) { return a.InsertCopyAt(a.Begin(), a.At(7)) != nullptr; },
         {8, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"InsertCopyAt the source's own place",
         [](KrzGenericArray& a) { return a.InsertCopyAt(a.At(2), a.At(2)) != nullptr; }, {1, 2, 3, 3, 4, 5, 6, 7, 8}},
        {"InsertCopies before the source",
         [](KrzGenericArray& a) { return a.InsertCopies(a.At(1), 2, a.At(6)); }, {1, 7, 7, 2, 3, 4, 5, 6, 7, 8}},
        {"ResizeFilled from the last",
         [](KrzGenericArray& a) { return a.ResizeFilled(10, a.At(7)); }, {1, 2, 3, 4, 5, 6, 7, 8, 8, 8}},
        {"Assign a part of itself",
         [](KrzGenericArray& a) { return a.Assign(a.At(2), a.At(5)); }, {3, 4, 5}},
        {"InsertRange across the gap",
         [](KrzGenericArray& a) { return a.InsertRange(a.At(2), a.At(1), a.At(4)); },
         {1, 2, 2, 3, 4, 3, 4, 5, 6, 7, 8}},
        {"AppendWithArg of its own element",
         [](KrzGenericArray& a) { return a.AppendWithArg(a.At(3), OwnedCopyOne) != nullptr; },
         {1, 2, 3, 4, 5, 6, 7, 8, 4}},
    };
    krztest::KrzTestAllocGuard guard;
    for (const Case& c : cases) {
        KrzGenericArray array(&kOwnedOps);
        FillOwned(array, {1, 2, 3, 4, 5, 6, 7, 8});  // full: capacity 8
        // The cases depend on a full array; with spare room the appends would not have to
        // reallocate.
        ASSERT_EQ(array.Capacity(), 8);
        EXPECT_TRUE(c.run(array)) << c.name;
        EXPECT_EQ(Values(array), c.values) << c.name;
    }
    EXPECT_EQ(guard.LiveBlocks(), 0);
}

// The general forms measure and copy a source of another type through the given functions.
int DoubleDistance(const void* last, const void* first)
{
    // Counts source elements, not array elements: the 24 bytes of three doubles give 3, where the
    // array's own 4-byte distance would give 6.
    return static_cast<int>(static_cast<const double*>(last) - static_cast<const double*>(first));
}

// The source advances by 8 bytes and the destination by 4 for each element, and the cast cuts off
// the fraction, so 2.5 becomes 2.
void DoublesToInts(void* destination, const void* source, int n)
{
    for (int i = 0; i < n; ++i) {
        static_cast<std::int32_t*>(destination)[i] = static_cast<std::int32_t>(static_cast<const double*>(source)[i]);
    }
}

TEST(KrzGenericArray, GeneralFormsConvertThroughTheGivenFunctions)
{
    const double source[] = {1.5, 2.5, 3.5};
    KrzGenericArray array(&kIntOps);
    ASSERT_TRUE(array.Assign(source, source + 3, DoubleDistance, DoublesToInts));
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3}));
    // Converts 2.5 and 3.5 to 2 and 3 and puts them between 1 and the old 2. The needed count of 3
    // + 2 = 5 becomes the capacity.
    ASSERT_TRUE(array.InsertRange(array.At(1), source + 1, source + 3, DoubleDistance, DoublesToInts));
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3, 2, 3}));
    EXPECT_EQ(array.Capacity(), 5);
}

TEST(KrzGenericArray, PointerArrays)
{
    // No distance function is given; the pointer calls below take single values and have no source
    // range to measure.
    const KrzElementOps pointerOps{nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(void*)};
    int a = 0, b = 0, c = 0;
    KrzGenericArray array(&pointerOps);
    ASSERT_NE(array.AppendPointer(&a), nullptr);
    // Inserting at the front moves the first pointer to index 1.
    ASSERT_NE(array.InsertPointerAt(array.Begin(), &b), nullptr);
    EXPECT_EQ(*static_cast<int**>(array.At(0)), &b);
    EXPECT_EQ(*static_cast<int**>(array.At(1)), &a);

    // A caller that has counted the element already: the array grows and the value lands last.
    for (int i = 2; i < 8; ++i) ASSERT_NE(array.AppendPointer(&c), nullptr);
    ASSERT_EQ(array.Count(), array.Capacity());
    // Makes the count 9 with capacity 8, the state AppendPointerGrow expects. It enlarges the
    // storage to 16 and writes to the slot already counted, index 8, without counting again.
    ++array.count;
    ASSERT_NE(array.AppendPointerGrow(&a), nullptr);
    EXPECT_EQ(array.Capacity(), 16);
    EXPECT_EQ(array.Count(), 9);
    EXPECT_EQ(*static_cast<int**>(array.At(8)), &a);

    KrzGenericArray ints(&kIntOps);
    // A pointer does not fit a 4-byte element, so the call is refused and the count stays at zero.
    EXPECT_EQ(ints.AppendPointer(&a), nullptr);
    EXPECT_EQ(ints.Count(), 0);
}

// Positions outside the array, negative counts and sizes past the 32-bit count or the storage cap
// are refused before anything is allocated or moved.
TEST(KrzGenericArray, BadInputChangesNothing)
{
    // Supplies an address that is valid for another array but foreign to the one under test.
    KrzGenericArray other(&kIntOps);
    FillInts(other, {9});
    const std::int32_t source[] = {1, 2};
    // Elements of 8 bytes, so that Swap and AppendAll meet a size that differs from the 4 of
    // kIntOps.
    const KrzElementOps wideOps{nullptr, nullptr, nullptr, nullptr, nullptr, 8};
    KrzGenericArray wide(&wideOps);
    struct Case {
        const char* name;
        std::function<bool(KrzGenericArray&)> run;  // true when the operation reported success
    };
    // Index 4 lies past the end at 3 but inside capacity 8, so positions are judged by the count
    // and not by the storage. InsertCopies of INT_MAX - 2 onto three elements would make INT_MAX +
    // 1, which overflows a 32-bit count. The byte-cap case asks for one element more than the cap
    // holds. Both Construct forms have to refuse before they drop the old content.
    const Case cases[] = {
        {"position past the end", [](KrzGenericArray& a) { return a.InsertSlotAt(ElementAt(a, 4)) != nullptr; }},
        {"position before the start",
         [](KrzGenericArray& a) { return a.InsertCopyAt(static_cast<char*>(a.items) - 4, a.At(0)) != nullptr; }},
        {"misaligned position",
         [](KrzGenericArray& a) { return a.InsertSlotAt(static_cast<char*>(a.items) + 2) != nullptr; }},
        {"another array's position", [&](KrzGenericArray& a) { return a.EraseAt(other.items); }},
        {"erase at the end", [](KrzGenericArray& a) { return a.EraseAt(a.End()); }},
        {"reversed range", [](KrzGenericArray& a) { return a.EraseRange(a.At(2), a.At(1)); }},
        {"range past the end", [](KrzGenericArray& a) { return a.EraseRange(a.At(1), ElementAt(a, 5)); }},
        {"negative Resize", [](KrzGenericArray& a) { return a.Resize(-1); }},
        {"negative Reserve", [](KrzGenericArray& a) { return a.Reserve(-5); }},
        {"negative InsertCopies", [](KrzGenericArray& a) { return a.InsertCopies(a.Begin(), -2, a.At(0)); }},
        {"reversed Assign range", [&](KrzGenericArray& a) { return a.Assign(source + 2, source); }},
        {"Reserve INT_MAX", [](KrzGenericArray& a) { return a.Reserve(INT_MAX); }},
        {"Resize near INT_MAX", [](KrzGenericArray& a) { return a.Resize(INT_MAX - 1); }},
        {"InsertCopies to INT_MAX", [](KrzGenericArray& a) { return a.InsertCopies(a.Begin(), INT_MAX - 2, a.At(0)); }},
        {"ResizeFilled past the byte cap",
         [](KrzGenericArray& a) { return a.ResizeFilled(int(KrzGenericArrayMaxBytes / 4) + 1, a.At(0)); }},
        {"ConstructFilled INT_MAX", [](KrzGenericArray& a) { return a.ConstructFilled(INT_MAX, a.At(0), &kIntOps); }},
        {"Construct INT_MAX", [](KrzGenericArray& a) { return a.Construct(INT_MAX, nullptr, &kIntOps); }},
        {"Swap with another element size", [&](KrzGenericArray& a) { return a.Swap(wide); }},
        {"AppendAll of another element size", [&](KrzGenericArray& a) { return a.AppendAll(wide); }},
        {"null copy source", [](KrzGenericArray& a) { return a.AppendCopy(nullptr) != nullptr; }},
    };
    for (const Case& c : cases) {
        KrzGenericArray array(&kIntOps);
        FillInts(array, {1, 2, 3});
        void* storage = array.items;
        // Starts after the fill, so the attempt count covers the operation alone.
        krztest::KrzTestAllocGuard guard;
        EXPECT_FALSE(c.run(array)) << c.name;
        EXPECT_EQ(guard.Counts().attempts, 0) << c.name;
        EXPECT_EQ(array.items, storage) << c.name;
        EXPECT_EQ(array.Capacity(), 8) << c.name;
        EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3})) << c.name;
    }

    KrzGenericArray empty(&kIntOps);
    EXPECT_FALSE(empty.PopBack());
    EXPECT_EQ(empty.At(0), nullptr);
    // Without a table there is no element size, so no slot can be added, and Construct does not
    // accept a null table either.
    KrzGenericArray noTable;
    EXPECT_EQ(noTable.AppendSlot(), nullptr);
    EXPECT_FALSE(noTable.Construct(2, nullptr, nullptr));
}

// Whichever allocation fails, the operation reports it and the array keeps its content, count
// and capacity.
TEST(KrzGenericArray, FailedAllocationsLeaveTheArrayUnchanged)
{
    // Nine values, one more than the capacity of 8, so that Assign cannot reuse the existing
    // storage.
    const std::int32_t source[] = {7, 8, 9, 10, 11, 12, 13, 14, 15};
    const int five = 5;
    struct Case {
        const char* name;
        std::function<bool(KrzGenericArray& array, const KrzGenericArray& other)> run;
    };
    // The array is full, so each append or insertion has to allocate. AssignFrom allocates even
    // though its two elements would fit, because it takes storage of exactly that size, and
    // assigning a part of the array to itself is expected to allocate too.
    const Case cases[] = {
        {"AppendSlot", [](KrzGenericArray& a, const KrzGenericArray&) { return a.AppendSlot() != nullptr; }},
        {"AppendCopy", [](KrzGenericArray& a, const KrzGenericArray&) { return a.AppendCopy(a.At(0)) != nullptr; }},
        {"InsertSlotAt", [](KrzGenericArray& a, const KrzGenericArray&) { return a.InsertSlotAt(a.Begin()) != nullptr; }},
        {"InsertCopies", [&](KrzGenericArray& a, const KrzGenericArray&) { return a.InsertCopies(a.At(1), 3, &five); }},
        {"InsertRange", [&](KrzGenericArray& a, const KrzGenericArray&) { return a.InsertRange(a.At(1), source, source + 9); }},
        {"InsertRange of itself",
         [](KrzGenericArray& a, const KrzGenericArray&) { return a.InsertRange(a.At(1), a.At(0), a.End()); }},
        {"Assign", [&](KrzGenericArray& a, const KrzGenericArray&) { return a.Assign(source, source + 9); }},
        {"Assign of itself", [](KrzGenericArray& a, const KrzGenericArray&) { return a.Assign(a.At(1), a.End()); }},
        {"Resize", [](KrzGenericArray& a, const KrzGenericArray&) { return a.Resize(20); }},
        {"ResizeFilled", [](KrzGenericArray& a, const KrzGenericArray&) { return a.ResizeFilled(20, a.At(0)); }},
        {"Reserve", [](KrzGenericArray& a, const KrzGenericArray&) { return a.Reserve(20); }},
        {"AppendAll", [](KrzGenericArray& a, const KrzGenericArray& o) { return a.AppendAll(o); }},
        {"AssignFrom", [](KrzGenericArray& a, const KrzGenericArray& o) { return a.AssignFrom(o); }},
        {"CopyConstruct", [](KrzGenericArray& a, const KrzGenericArray& o) { return a.CopyConstruct(o); }},
        {"ConstructFilled", [&](KrzGenericArray& a, const KrzGenericArray&) { return a.ConstructFilled(4, &five, &kIntOps); }},
        {"Construct", [](KrzGenericArray& a, const KrzGenericArray&) { return a.Construct(4, nullptr, &kIntOps); }},
    };
    for (const Case& c : cases) {
        // The body runs repeatedly, with a different allocation failing, so both arrays are built
        // afresh inside it and no run sees what an earlier one left behind.
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
            KrzGenericArray array(&kIntOps);
            KrzGenericArray other(&kIntOps);
            {
                // Keeps the setup from failing, so the induced failure falls on the operation
                // under test.
                krztest::KrzAllocFailurePause pause;
                FillInts(array, {1, 2, 3, 4, 5, 6, 7, 8});
                FillInts(other, {20, 21});
            }
            void* storage = array.items;
            // Once the operation succeeds its result is legitimately different, so only failed
            // runs are checked for unchanged content.
            if (c.run(array, other)) return;
            EXPECT_EQ(array.items, storage) << c.name;
            EXPECT_EQ(array.Count(), 8) << c.name;
            EXPECT_EQ(array.Capacity(), 8) << c.name;
            EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << c.name;
        });
        EXPECT_TRUE(result.completed) << c.name;
        EXPECT_GE(result.runs, 2) << c.name;  // the operation did allocate, and its failure was seen
    }

    // The caller's early count is taken back when the growth behind it fails.
    const KrzElementOps pointerOps{nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(void*)};
    krztest::KrzFailEachAllocation([&](int) {
        KrzGenericArray array(&pointerOps);
        {
            krztest::KrzAllocFailurePause pause;
            // The address serves merely as some pointer value; eight of them fill the capacity, so
            // the next one has to grow the storage.
            for (int i = 0; i < 8; ++i) array.AppendPointer(&array);
        }
        // Raises the count to 9 ahead of the element, as AppendPointerGrow requires; after a
        // failed growth it has to be 8 again, or the last element would lie outside the storage.
        ++array.count;
        // The null argument is the value to store; the returned slot address is what tells success
        // from failure.
        if (array.AppendPointerGrow(nullptr)) return;
        EXPECT_EQ(array.Count(), 8);
        EXPECT_EQ(array.Capacity(), 8);
    });
}

} // namespace
