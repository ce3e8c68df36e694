/*
 * Exercises the typed layer element arrays: counting and sizing, element operations, locks, and
 * buffers lent in another value type. Calls report through a status kept in the array, and reads
 * as well as writes pass through its locks, so a test must fetch the status before a later call
 * replaces it. Capacity is counted in blocks of four values. The allocation tests use hooks that
 * make chosen requests fail, and expect the old values to survive.
 */
#include "geometry/KrzLayerElementArray.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

using namespace krzsdk;
using Status = KrzLayerElementArray::Status;

namespace {

// Reads through Count and GetAt, so it needs an array that is not write-locked: Count answers -1
// there and the result would be empty.
std::vector<int> Values(const KrzLayerElementArrayInt& array)
{
    std::vector<int> values;
    for (int i = 0; i < array.Count(); ++i) values.push_back(array.GetAt(i));
    return values;
}

// Appends to what is already there; it does not clear the array first.
void Fill(KrzLayerElementArrayInt& array, std::initializer_list<int> values)
{
    for (int value : values) array.Add(value);
}

} // namespace

// Before the first value there is nothing to lend. GetLocked answers null and must not leave a
// lock behind for a buffer nobody can release.
TEST(KrzLayerElementArray, NewArrayCountsZeroAndLendsNothing)
{
    KrzLayerElementArrayInt array;
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.GetStatus(), Status::Success);
    EXPECT_EQ(array.GetLocked(KrzLayerElementArray::ReadAccess, KrzTypeCode::Integer), nullptr);
    EXPECT_FALSE(array.IsLocked());
    EXPECT_EQ(array.GetTypeCode(), KrzTypeCode::Integer);
}

// Each row: a set-up, the call under test, its expected result and status.
TEST(KrzLayerElementArray, StatusesOfRefusedCalls)
{
    // The result is a long long so that one column can hold counts, indices, flags and values.
    struct Case {
        const char* name;
        std::function<long long(KrzLayerElementArrayInt&)> call;
        long long result;
        Status status;
    };
    const Case cases[] = {
        {"append of a double", [](KrzLayerElementArrayInt& a) { double d = 1; return (long long)a.Append(&d, 12); }, -1,
         Status::TypeMismatch},
        {"copy out past the end",
         [](KrzLayerElementArrayInt& a) {
             // Starting from 99 shows that a failed copy clears the output to 0. The -100 would
             // mark a call that wrongly succeeded.
             int d = 99;
             const bool ok = a.CopyOut(7, &d);
             return ok ? -100LL : (long long)d;
         },
         0, Status::BadArgument},
        {"write-only borrow while read-locked",
         [](KrzLayerElementArrayInt& a) {
             // A borrow for writing under a read lock reports LockConflict, while
             // GetWritablePointer in the same state reports WriteLockRefused further down.
             a.ReadLock();
             return (long long)(a.GetLocked(KrzLayerElementArray::WriteAccess) != nullptr);
         },
         0, Status::LockConflict},
        {"set count inside a read borrow",
         [](KrzLayerElementArrayInt& a) {
             // The count is taken from the storage, because Count reports through the same status
             // and could cover that of the refused SetCount.
             a.GetLocked(KrzLayerElementArray::ReadAccess);
             a.SetCount(10);
             return (long long)a.GetStorage()->GetCount();
         },
         3, Status::WriteLockRefused},
        {"count inside a write borrow",
         [](KrzLayerElementArrayInt& a) {
             // Even counting needs a read lock, so it answers -1 while a buffer is out for
             // writing.
             a.GetLocked(KrzLayerElementArray::WriteAccess);
             return (long long)a.Count();
         },
         -1, Status::ReadLockRefused},
        {"release of a foreign buffer",
         [](KrzLayerElementArrayInt& a) {
             // Release clears the caller's pointer when it takes a buffer back. A pointer the
             // array never lent must stay as it was.
             int other = 0;
             void* pointer = &other;
             a.Release(pointer);
             return (long long)(pointer == &other);
         },
         1, Status::UnknownBuffer},
        {"write unlock with a buffer out",
         [](KrzLayerElementArrayInt& a) {
             // The write lock has to outlast the call while its buffer is still out, otherwise
             // another caller could change the block under it.
             a.GetLocked(KrzLayerElementArray::ReadWriteAccess);
             a.WriteUnlock();
             return (long long)a.IsWriteLocked();
         },
         1, Status::BufferOut},
        {"insert past the end", [](KrzLayerElementArrayInt& a) { int v = 5; return (long long)a.InsertAt(4, &v); }, -1,
         Status::BadArgument},
        {"overwrite at a negative index",
         [](KrzLayerElementArrayInt& a) { int v = 5; return (long long)a.Overwrite(-1, &v); }, 0, Status::BadArgument},
        {"find from past the end", [](KrzLayerElementArrayInt& a) { int v = 1; return (long long)a.FindAfter(3, &v); },
         -1, Status::BadArgument},
        {"writable pointer while read-locked",
         [](KrzLayerElementArrayInt& a) {
             a.ReadLock();
             return (long long)(a.GetWritablePointer(0) != nullptr);
         },
         0, Status::WriteLockRefused},
        {"pointer only while write-locked",
         [](KrzLayerElementArrayInt& a) {
             // The pointer starts non-null, so the result shows that the refused call set it to
             // null.
             void* p = &a;
             a.GetWritablePointerIfLocked(0, &p);
             return (long long)(p != nullptr);
         },
         0, Status::WriteLockRefused},
    };
    // Each row gets a new array of 1, 2, 3, since several rows end with a lock or a buffer still
    // held.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KrzLayerElementArrayInt array;
        Fill(array, {1, 2, 3});
        EXPECT_EQ(c.call(array), c.result);
        EXPECT_EQ(array.GetStatus(), c.status);
    }
}

// Five values need two blocks of four. SetCount never gives room back when it lowers the count, as
// the step to 2 shows; ResizeToFit does and comes down to one block.
TEST(KrzLayerElementArray, CapacityMovesInBlocksOfFour)
{
    KrzLayerElementArrayInt array;
    array.SetCount(5);
    EXPECT_EQ(array.Count(), 5);
    EXPECT_EQ(array.GetStorage()->GetCapacity(), 2);
    EXPECT_EQ(Values(array), (std::vector<int>{0, 0, 0, 0, 0}));
    array.SetCount(2);
    EXPECT_EQ(array.GetStorage()->GetCapacity(), 2);
    EXPECT_EQ(array.Count(), 2);
    array.ResizeToFit(2);
    EXPECT_EQ(array.GetStorage()->GetCapacity(), 1);
    // A negative count is taken as 0 and is not an error.
    array.SetCount(-3);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.GetStatus(), Status::Success);
}

// Lowering the count keeps the block, so 8 to 11 may still lie in memory behind the end. Growing
// again must clear those entries before they can be read.
TEST(KrzLayerElementArray, GrowingAfterShrinkingShowsZerosNotOldValues)
{
    KrzLayerElementArrayInt array;
    Fill(array, {7, 8, 9, 10, 11});
    array.SetCount(1);
    array.SetCount(5);
    EXPECT_EQ(Values(array), (std::vector<int>{7, 0, 0, 0, 0}));
    array.AddCount(2);
    EXPECT_EQ(array.Count(), 7);
    // Adding zero entries is allowed and changes nothing.
    array.AddCount(0);
    EXPECT_EQ(array.Count(), 7);
}

TEST(KrzLayerElementArray, CountsRaisedOneAtATimeGrowTheBlockGeometrically)
{
    // One entry per step, as readers do per polygon: the values stay, new entries read zero, and
    // the block is moved a logarithmic number of times, not once per four entries.
    const int steps = 20000;
    // Counts the reallocations of both arrays; the inner scope ends them before the guard goes.
    krztest::KrzTestAllocGuard guard;
    {
        KrzLayerElementArrayInt setCount;
        KrzLayerElementArrayInt addCount;
        for (int i = 0; i < steps; ++i) {
            setCount.SetCount(i + 1);
            ASSERT_EQ(setCount.GetStatus(), Status::Success);
            setCount.SetAt(i, i + 1);
            addCount.AddCount(1);
            ASSERT_EQ(addCount.Count(), i + 1);
            // Writes every third entry only. The other entries have to read zero even after the
            // block has moved many times.
            if (i % 3 == 0) addCount.SetAt(i, -i);
        }
        const int capacity = setCount.GetCapacity();
        EXPECT_GE(capacity * 4, steps);
        // Growth adds about half the block count, so the room may exceed the 20000 values by half
        // and a little rounding, 30008 in all.
        EXPECT_LE(capacity * 4, steps + steps / 2 + 8);
        bool same = true;
        for (int i = 0; i < steps && same; ++i) {
            same = setCount.GetAt(i) == i + 1 && addCount.GetAt(i) == (i % 3 == 0 ? -i : 0);
        }
        EXPECT_TRUE(same);
        // Growing by half takes some twenty moves per array to reach 5000 blocks. One move per
        // block would take about 5000.
        EXPECT_LT(guard.Counts().reallocations, 100);

        // An exact fit stays exact after geometric growth, and growing from there is geometric again.
        setCount.ResizeToFit(steps);
        EXPECT_EQ(setCount.GetCapacity(), steps / 4);
        setCount.SetCount(steps + 1);
        // 20000 values fit 5000 blocks exactly. One more value asks for half as many again, 5000 +
        // 2500 = 7500, and not just 5001.
        EXPECT_EQ(setCount.GetCapacity(), steps / 4 + steps / 8);
        EXPECT_EQ(setCount.GetAt(steps), 0);
        EXPECT_EQ(setCount.GetAt(steps - 1), steps);
    }
}

// Growing first asks for half as much room again and, if that fails, for just the blocks needed.
// From 4 blocks to 17 values that is 6 blocks first, then 5. If both fail, count, room and values
// stay as they were.
TEST(KrzLayerElementArray, FailedGeometricGrowthFallsBackToTheExactBlockOrKeepsTheArray)
{
    struct Case {
        const char* name;
        int failing;  // -1: none; 0: the first request (the larger size); 1: every request
        int count;
        int capacity;
        Status status;
    };
    const Case cases[] = {
        {"nothing fails", -1, 17, 6, Status::Success},
        {"only the larger size fails", 0, 17, 5, Status::Success},
        {"every request fails", 1, 16, 4, Status::BadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        krztest::KrzTestAllocGuard guard;
        KrzLayerElementArrayInt array;
        for (int i = 0; i < 6; ++i) array.Add(i + 1);
        // Raises the count to 16 as well as the room to 4 blocks, so the array is exactly full and
        // the next SetCount has to allocate.
        array.ResizeToFit(16);
        ASSERT_EQ(array.GetCapacity(), 4);
        // FailNth fails a single request, so the second, smaller one succeeds. FailFrom fails that
        // one too.
        if (c.failing == 0) krztest::KrzTestAllocHooks::FailNth(0);
        if (c.failing == 1) krztest::KrzTestAllocHooks::FailFrom(0);
        array.SetCount(17);
        const Status status = array.GetStatus();
        // The status is stored and the failing stopped before the checks, because building the
        // vectors below allocates.
        krztest::KrzTestAllocHooks::StopFailing();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(array.Count(), c.count);
        EXPECT_EQ(array.GetCapacity(), c.capacity);
        EXPECT_FALSE(array.IsLocked());
        // The six values added come first; the entries up to the new count read zero.
        std::vector<int> expected(static_cast<std::size_t>(c.count), 0);
        for (int i = 0; i < 6; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
        EXPECT_EQ(Values(array), expected);
    }
}

// Follows one array through inserts, searches and removals; each step relies on the order left by
// the one before.
TEST(KrzLayerElementArray, ElementOperationsKeepOrder)
{
    KrzLayerElementArrayInt array;
    Fill(array, {1, 2, 3});
    int value = 9;
    EXPECT_EQ(array.InsertAt(1, &value), 1);
    // An index equal to the count is allowed and appends. One further is refused.
    EXPECT_EQ(array.InsertAt(4, &value), 4);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 9, 2, 3, 9}));
    EXPECT_EQ(array.Find(9), 1);
    // The searches leave out the start index: after 1 the next 9 is at 4, and before 4 the
    // previous one is at 1.
    EXPECT_EQ(array.FindAfter(1, &value), 4);
    EXPECT_EQ(array.FindBefore(4, &value), 1);
    int removed = 0;
    EXPECT_TRUE(array.RemoveAt(0, &removed));
    EXPECT_EQ(removed, 1);
    // Removes just the first match. From 9, 2, 3, 9 the leading 9 goes and the last one stays.
    EXPECT_TRUE(array.RemoveValue(&value));
    EXPECT_EQ(Values(array), (std::vector<int>{2, 3, 9}));
    int last = 0;
    EXPECT_TRUE(array.RemoveLast(&last));
    EXPECT_EQ(last, 9);
    value = 5;
    EXPECT_TRUE(array.OverwriteLast(&value));
    EXPECT_EQ(Values(array), (std::vector<int>{2, 5}));
    int first = 0;
    EXPECT_TRUE(array.CopyFirst(&first));
    EXPECT_EQ(first, 2);
}

// The value to append lies inside the array's own block. Growing moves that block, so the value
// must be copied before the move or it would be read from freed memory.
TEST(KrzLayerElementArray, AppendingAnOwnElementWhileGrowingCopiesItFirst)
{
    KrzLayerElementArrayInt array;
    Fill(array, {1, 2, 3, 4});  // full: the next insert moves the block
    void* raw = array.GetDirectPointer();
    EXPECT_EQ(array.Append(static_cast<int*>(raw) + 3), 4);
    EXPECT_EQ(array.GetAt(4), 4);
    EXPECT_TRUE(array.IsLocked());  // a raw pointer was handed out
}

// Read locks can be shared, so Count works beside a read borrow, while WriteLock is refused until
// the buffer is back.
TEST(KrzLayerElementArray, ReadBorrowBlocksWritersButNotCounting)
{
    KrzLayerElementArrayInt array;
    Fill(array, {1, 2});
    void* buffer = array.GetLocked(KrzLayerElementArray::ReadAccess, KrzTypeCode::Integer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(array.WriteLock());
    EXPECT_EQ(array.Count(), 2);
    array.Release(buffer, KrzTypeCode::Integer);
    // Release takes the pointer by reference and clears it, so the caller cannot go on using the
    // buffer by accident.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_FALSE(array.IsLocked());
    EXPECT_TRUE(array.WriteLock());
    array.WriteUnlock();
    EXPECT_FALSE(array.IsLocked());
}

// A borrow in another type converts the values on the way out, and a borrow for writing converts
// them back on Release, dropping the fraction.
TEST(KrzLayerElementArray, IntegersBorrowedAsDoublesComeBackTruncated)
{
    KrzLayerElementArrayInt array;
    Fill(array, {1, 2});
    auto* doubles = static_cast<double*>(array.GetLocked(KrzLayerElementArray::ReadAccess, KrzTypeCode::Number));
    ASSERT_NE(doubles, nullptr);
    EXPECT_EQ(doubles[0], 1.0);
    EXPECT_EQ(doubles[1], 2.0);
    // The stride follows the type being lent and returns to that of int with the release.
    EXPECT_EQ(array.GetStride(), sizeof(double));
    void* buffer = doubles;
    array.Release(buffer, KrzTypeCode::Number);
    EXPECT_EQ(array.GetStride(), sizeof(int));
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2}));

    doubles = static_cast<double*>(array.GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Number));
    ASSERT_NE(doubles, nullptr);
    // 1.5 and 2.5 come back as 1 and 2, equal to the old values, so this pair shows truncation but
    // not that anything was written.
    doubles[0] = 1.5;
    doubles[1] = 2.5;
    buffer = doubles;
    array.Release(buffer, KrzTypeCode::Number);
    EXPECT_EQ(array.GetStatus(), Status::Success);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2}));
    doubles = static_cast<double*>(array.GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Number));
    // 7.9 comes back as 7, which proves the copy back. The untouched second value makes the round
    // trip as 2.
    doubles[0] = 7.9;
    buffer = doubles;
    array.Release(buffer, KrzTypeCode::Number);
    EXPECT_EQ(Values(array), (std::vector<int>{7, 2}));
    EXPECT_FALSE(array.IsLocked());
}

// Some conversions work one way only. If a buffer cannot be converted back, its changes are
// dropped, the status tells so and the lock still ends.
TEST(KrzLayerElementArray, FailedCopyBackKeepsTheContent)
{
    // Integers lend as Vector2 but a Vector2 never converts back to an integer.
    KrzLayerElementArrayInt lent;
    Fill(lent, {4, 6});
    auto* pairs = static_cast<double*>(lent.GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Vector2));
    ASSERT_NE(pairs, nullptr);
    // Each integer fills both components of its pair, so 6 appears at positions 2 and 3.
    EXPECT_EQ(pairs[2], 6.0);
    EXPECT_EQ(pairs[3], 6.0);
    // This edit must not reach the array: the copy back fails as a whole and 4 stays.
    pairs[0] = 100.0;
    void* lentBuffer = pairs;
    lent.Release(lentBuffer, KrzTypeCode::Vector2);
    EXPECT_EQ(lent.GetStatus(), Status::CopyBackFailed);
    EXPECT_EQ(Values(lent), (std::vector<int>{4, 6}));
    EXPECT_FALSE(lent.IsLocked());

    // Vector2 values lent as text cannot come back: the content must stay as it was.
    KrzLayerElementArrayVector2 array;
    array.Add(KrzVector2(1, 2));
    void* buffer = array.GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Vector);
    EXPECT_EQ(buffer, nullptr);  // no Vector2 -> Vector conversion: nothing lent, no lock left
    EXPECT_FALSE(array.IsLocked());

    KrzLayerElementArrayDouble numbers;
    numbers.Add(3.0);
    numbers.Add(4.0);
    auto* vectors = static_cast<double*>(numbers.GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Vector2));
    ASSERT_NE(vectors, nullptr);  // a number widens into both components
    // Only the first component of the first pair changes. The second still holds 3, which the way
    // back ignores.
    vectors[0] = 30.0;
    buffer = vectors;
    numbers.Release(buffer, KrzTypeCode::Vector2);
    // Vector2 -> Number takes the first component.
    EXPECT_EQ(numbers.GetAt(0), 30.0);
    EXPECT_EQ(numbers.GetAt(1), 4.0);

    // A small integer goes out as a byte and comes back unchanged, so both directions exist for
    // this pair of types.
    KrzLayerElementArrayInt ints;
    ints.Add(5);
    auto* bytes = ints.GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Byte);
    ASSERT_NE(bytes, nullptr);
    buffer = bytes;
    ints.Release(buffer, KrzTypeCode::Byte);
    EXPECT_EQ(ints.GetAt(0), 5);
    // Text values need construction: never lent as raw memory.
    EXPECT_EQ(ints.GetLocked(KrzLayerElementArray::ReadAccess, KrzTypeCode::KString), nullptr);
    EXPECT_FALSE(ints.IsLocked());
}

// Discarding gives up the old values but not the size: three entries remain, all zero.
TEST(KrzLayerElementArray, WriteLockDiscardZeroesAndKeepsTheCount)
{
    KrzLayerElementArrayInt array;
    Fill(array, {4, 5, 6});
    ASSERT_TRUE(array.WriteLockDiscard());
    array.WriteUnlock();
    EXPECT_EQ(Values(array), (std::vector<int>{0, 0, 0}));
}

// Reading past the end gives a value with zero components, including the fourth one of a colour,
// and does not touch memory outside the array.
TEST(KrzLayerElementArray, TypedReadsGiveDefaultsAndZeros)
{
    KrzLayerElementArrayColor colors;
    colors.Add(KrzColor(0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(colors.GetAt(0), KrzColor(0.1, 0.2, 0.3, 0.4));
    const KrzColor outside = colors.GetAt(3);
    EXPECT_EQ(outside[0], 0.0);
    EXPECT_EQ(outside[3], 0.0);
    KrzLayerElementArrayVector4 vectors;
    EXPECT_EQ(vectors.GetAt(0).w, 0.0);
}

// Assignment copies the values, leaves the target unlocked and makes the two arrays independent,
// so a later change to one makes them unequal.
TEST(KrzLayerElementArray, AssignmentCopiesAndEqualsCompares)
{
    KrzLayerElementArrayInt source;
    Fill(source, {3, 1, 4, 1, 5});
    KrzLayerElementArrayInt target;
    Fill(target, {9});
    target = source;
    EXPECT_EQ(Values(target), Values(source));
    EXPECT_TRUE(target.Equals(source));
    EXPECT_FALSE(target.IsLocked());
    auto& alias = target;
    // Assigning an array to itself must keep its five values; clearing the target before copying
    // would lose them.
    target = alias;
    EXPECT_EQ(target.Count(), 5);
    int value = 2;
    target.Overwrite(4, &value);
    EXPECT_FALSE(target.Equals(source));

    KrzLayerElementArrayInt empty;
    KrzLayerElementArrayInt otherEmpty;
    EXPECT_TRUE(empty.Equals(otherEmpty));
    // Without values, arrays of any types are equal: never filled, or emptied with a block kept.
    KrzLayerElementArrayBool emptyFlags;
    KrzLayerElementArrayDouble emptied;
    const double half = 0.5;
    emptied.Append(&half);
    // The count is 0 but the block stays, so equality has to go by the count and not by whether
    // there is storage.
    emptied.SetCount(0);
    EXPECT_TRUE(empty.Equals(emptyFlags));
    EXPECT_TRUE(emptyFlags.Equals(empty));
    EXPECT_TRUE(emptied.Equals(empty));
    EXPECT_TRUE(empty.Equals(emptied));
    // Different value sizes are never equal, whatever the bytes.
    KrzLayerElementArrayBool flags;
    bool on = true;
    flags.Append(&on);
    KrzLayerElementArrayInt one;
    Fill(one, {1});
    // A flag of true and the integer 1 differ in value size, so they are unequal, whichever side
    // is asked.
    EXPECT_FALSE(flags.Equals(one));
    EXPECT_FALSE(one.Equals(flags));
    EXPECT_FALSE(emptied.Equals(one));
    EXPECT_FALSE(one.Equals(emptyFlags));
}

// Sizes whose arithmetic would overflow an int have to be refused before anything changes, with
// count and values kept.
TEST(KrzLayerElementArray, SizesNearTheLimitAreRefused)
{
    KrzLayerElementArrayInt array;
    Fill(array, {1, 2});
    // INT_MAX overflows when rounded up to a multiple of four. INT_MAX - 3 is such a multiple
    // already, but its byte size is far too large. 1 << 29 integers take 2^31 bytes, one more than
    // INT_MAX.
    const int sizes[] = {INT_MAX, INT_MAX - 3, 1 << 29};
    for (int size : sizes) {
        SCOPED_TRACE(size);
        array.SetCount(size);
        EXPECT_EQ(array.GetStatus(), Status::BadArgument);
        array.ResizeToFit(size);
        EXPECT_EQ(array.GetStatus(), Status::BadArgument);
        EXPECT_EQ(Values(array), (std::vector<int>{1, 2}));
    }
    // The sum of 2 and INT_MAX overflows, so the addition itself needs the check.
    array.AddCount(INT_MAX);
    EXPECT_EQ(array.GetStatus(), Status::BadArgument);
    EXPECT_EQ(array.Count(), 2);
    EXPECT_FALSE(array.IsLocked());
}

// Runs a resize, an append and a borrow as doubles with each allocation failing in turn. After
// each of them the first four values must still be 0 to 3.
TEST(KrzLayerElementArray, FailedAllocationsLeaveTheValues)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzLayerElementArrayInt* array = nullptr;
        {
            // The array is built without failures, so each run starts from the same full block.
            krztest::KrzAllocFailurePause pause;
            array = KrzNewLayerArray<KrzLayerElementArrayInt>(KrzTypeCode::Integer);
            for (int i = 0; i < 4; ++i) array->Add(i);
        }
        array->ResizeToFit(9);
        const Status status = array->GetStatus();
        const int count = array->Count();
        // There is no state in between: either the resize failed and the count is still 4, or it
        // is 9.
        EXPECT_TRUE(count == 4 || count == 9);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(array->GetAt(i), i);
        if (count == 4) {
            EXPECT_EQ(status, Status::BadArgument);
        }
        int value = 7;
        const int at = array->Append(&value);
        EXPECT_TRUE(at == -1 || array->GetAt(at) == 7);
        void* doubles = array->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Number);
        // The borrow needs a buffer of its own and may give null. Nothing is lent then, and no
        // lock may remain either way.
        if (doubles) array->Release(doubles, KrzTypeCode::Number);
        EXPECT_FALSE(array->IsLocked());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(array->GetAt(i), i);
        krztest::KrzAllocFailurePause pause;
        KrzLayerElementArray::Destroy(array);
    });
    EXPECT_TRUE(result.completed);
}

// Sizing for a caller that writes every value sizes as SetCount does: the same counts, room,
// statuses and refusals, the values below the old count kept, and a failed allocation the same
// answer and the same values.
TEST(KrzLayerElementArray, UnsetSizingSizesAsSetCount)
{
    // Covers growing, shrinking, an unchanged size, zero, a negative count and one that is
    // refused.
    const int steps[] = {5, 3, 9, 9, 40, 0, 7, -2, 1 << 29};
    KrzLayerElementArrayInt zeroed;
    KrzLayerElementArrayInt unset;
    Fill(zeroed, {1, 2});
    Fill(unset, {1, 2});
    for (int n : steps) {
        SCOPED_TRACE(n);
        // Only entries that existed before and still exist can be compared. Going from 5 to 3 that
        // is 3, and a negative count is taken as 0.
        const int kept = std::min(zeroed.Count(), std::max(n, 0));
        zeroed.SetCount(n);
        krzsdk::detail::KrzSetCountUnset(unset, n);
        EXPECT_EQ(unset.GetStatus(), zeroed.GetStatus());
        ASSERT_EQ(unset.Count(), zeroed.Count());
        EXPECT_EQ(unset.GetCapacity(), zeroed.GetCapacity());
        for (int i = 0; i < kept; ++i) EXPECT_EQ(unset.GetAt(i), zeroed.GetAt(i)) << i;
        // Entries gained through the unset call have no defined value until written, so both
        // arrays are filled alike before the next step compares them.
        for (int i = 0; i < unset.Count(); ++i) unset.SetAt(i, i * 3), zeroed.SetAt(i, i * 3);
    }
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzLayerElementArrayInt* array = nullptr;
        {
            krztest::KrzAllocFailurePause pause;
            array = KrzNewLayerArray<KrzLayerElementArrayInt>(KrzTypeCode::Integer);
            Fill(*array, {4, 5, 6, 7});
        }
        krzsdk::detail::KrzSetCountUnset(*array, 50);
        const Status status = array->GetStatus();
        const int count = array->Count();
        // Either the old four values with BadArgument or the full 50 with Success. With 50, the
        // entries from 4 on are unset and are not read.
        EXPECT_TRUE(count == 4 || count == 50);
        EXPECT_EQ(status, count == 4 ? Status::BadArgument : Status::Success);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(array->GetAt(i), i + 4);
        EXPECT_FALSE(array->IsLocked());
        krztest::KrzAllocFailurePause pause;
        KrzLayerElementArray::Destroy(array);
    });
    EXPECT_TRUE(result.completed);
}
