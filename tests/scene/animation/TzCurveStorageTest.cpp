// Curve-core storage: blocks and the block table, shared records and merging, brackets and change
// delivery, key search, index and allocation-failure handling.
#include "TzCurveTestSupport.h"

#include "KrzTestAllocHooks.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// Copies of the fields of one TzCurveChange, so a test can compare them after the callback that
// received the pointer has returned.
struct Delivery {
    std::uint32_t flags;
    std::int32_t first;
    std::int32_t last;
    std::int32_t count;
};

// The data pointer must be the address of a std::vector<Delivery>, because the cast is unchecked.
// That vector has to stay alive for as long as the callback is registered.
void Record(TzCurve*, const TzCurveChange* change, void* data)
{
    static_cast<std::vector<Delivery>*>(data)->push_back({change->flags, change->firstIndex, change->lastIndex, change->count});
}

class TzCurveStorageTest : public TzPoolFixture {};

} // namespace

TEST_F(TzCurveStorageTest, FreshCurveFields)
{
    TzCurve curve;
    EXPECT_EQ(curve.KeyGetCount(), 0);
    // An empty curve gives -1.0, which differs from the -0.5 that a curve with keys gives for a
    // time before its first key.
    EXPECT_EQ(curve.KeyFind(Sec(1)), -1.0);
    EXPECT_FALSE(curve.KeyRemove(0));
    EXPECT_EQ(curve.GetStatusBits(), 3u);
    EXPECT_EQ(curve.GetMergeThreshold(), 16);
    EXPECT_EQ(curve.GetPreExtrapolation(), 1);
    EXPECT_EQ(curve.GetPostExtrapolationCount(), 0);
    EXPECT_FALSE(curve.IsCacheValid());
    EXPECT_EQ(curve.GetColor()[0], 1.0f);
    EXPECT_TRUE(curve.CheckStorage());
    // The same number of ticks appears in SettingTimesAndOffsets as the distance a key is moved on
    // when its new time is already taken.
    EXPECT_EQ(TzGetMinimumKeySpacing().Get(), 461861);
}

TEST_F(TzCurveStorageTest, BlocksOpenPerFortyTwoKeysAndTheTableGrowsPer1344)
{
    TzCurve curve;
    // KeyAppend returns the new key's index. Keys 0 to 41 fill block 0 exactly, and the capacity
    // is already 1344 because it counts the whole 32-entry table (32 * 42), not just the blocks
    // opened so far.
    for (int i = 0; i < 42; ++i) ASSERT_EQ(curve.KeyAppend(KrzTimeValue(i), 1.0f), i);
    EXPECT_EQ(curve.GetLastAllocatedBlock(), 0);
    EXPECT_EQ(curve.KeyGetCapacity(), 1344);
    curve.KeyAppend(KrzTimeValue(42), 1.0f);
    EXPECT_EQ(curve.GetLastAllocatedBlock(), 1) << "the 43rd key opens a second block";
    // Brings the count to 1344, the last one that fits the 32-entry table, so the next append is
    // the one that has to grow it.
    for (int i = 43; i < 1344; ++i) curve.KeyAppend(KrzTimeValue(i), 1.0f);
    EXPECT_EQ(curve.KeyGetCapacity(), 1344);
    curve.KeyAppend(KrzTimeValue(1344), 1.0f);
    EXPECT_EQ(curve.KeyGetCapacity(), 2688) << "the 1,345th key grows the table to 64 entries";
    EXPECT_TRUE(curve.CheckStorage());
    // Each key's time equals its index, so a key lost, doubled or shifted while the table was
    // replaced shows up here.
    for (int i = 0; i < 1345; ++i) ASSERT_EQ(curve.KeyGetTime(i).Get(), i);
    EXPECT_EQ(curve.KeyGetAttribute(0), TzKeyDefaultAttribute());
    // Both ends of the range are included: 0 to 1300 is 1301 keys, which leaves 1345 - 1301 = 44.
    // Those need two blocks, so after the shrink a 32-entry table is enough again.
    curve.KeyRemove(0, 1300);
    curve.KeyShrink();
    EXPECT_EQ(curve.KeyGetCount(), 44);
    EXPECT_EQ(curve.KeyGetCapacity(), 1344);
    EXPECT_TRUE(curve.CheckStorage());
}

// The first and last key times read through the first key block stay those of the keys through
// every step that replaces the block table or its blocks.
TEST_F(TzCurveStorageTest, KeyTimeRangeFollowsEveryStorageChange)
{
    TzCurve curve, other;
    for (int i = 0; i < 100; ++i) other.KeyAppend(KrzTimeValue(5 * i), 2.0f);
    // Key i goes to 10 * i ticks. KeyAppend refuses a time before the last key, so the steps that
    // use this must pass rising indices unless the curve has been emptied in between.
    const auto append = [&curve](int from, int to) {
        for (int i = from; i < to; ++i) curve.KeyAppend(KrzTimeValue(10 * i), 1.0f);
    };
    // The steps build on each other and their order matters. With 1400 keys, removing 0 to 1350
    // leaves 49, and removing 10 to 48 leaves 10, which fit one block. The last step starts at
    // 1000 ticks, above the last time in the other curve (99 * 5 = 495), so its appends are
    // accepted after the copies.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"first key", [&] { append(0, 1); }},
        {"one block", [&] { append(1, 42); }},
        {"second block", [&] { append(42, 43); }},
        {"table grown", [&] { append(43, 1400); }},
        {"front removed", [&] { curve.KeyRemove(0, 1350); }},
        {"shrunk", [&] { curve.KeyShrink(); }},
        {"down to one block", [&] { curve.KeyRemove(10, curve.KeyGetCount() - 1); }},
        {"shrunk again", [&] { curve.KeyShrink(); }},
        {"cleared", [&] { curve.KeyClear(); }},
        {"reserved", [&] { curve.ReserveKeys(5000, false); }},
        {"refilled", [&] { append(0, 3); }},
        {"reserved and dropped", [&] { curve.ReserveKeys(10, true); }},
        {"copied", [&] { curve.CopyFrom(&other, true); }},
        {"copied from blocks", [&] { curve.KeyCopyFromBlocks(other.GetKeyBlockTable(), 30); }},
        {"last key removed", [&] { curve.KeyRemove(curve.KeyGetCount() - 1); }},
        {"grown past its first block", [&] { append(100, 150); }},
    };
    for (const auto& step : steps) {
        step.second();
        ASSERT_TRUE(curve.CheckStorage()) << step.first;
        // The starting values are negative while the keys' times are not, so a range that was
        // reported but never written would fail the comparisons below.
        KrzTimeValue first(-1), last(-1);
        const std::int32_t n = curve.KeyGetCount();
        // On an empty curve the call must return false. The cleared and reserved steps reach this
        // case, since reserving blocks adds no keys.
        ASSERT_EQ(curve.KeyGetTimeRange(first, last), n > 0) << step.first;
        if (n == 0) continue;
        EXPECT_EQ(first, curve.KeyGetTime(0)) << step.first;
        EXPECT_EQ(last, curve.KeyGetTime(n - 1)) << step.first;
    }
}

TEST_F(TzCurveStorageTest, ReserveKeysRefusesNegativeAndOversizedCounts)
{
    TzCurve curve;
    EXPECT_FALSE(curve.ReserveKeys(-1, false));
    // A count this large has to be turned down before any rounding up to blocks or table entries
    // could overflow.
    EXPECT_FALSE(curve.ReserveKeys(INT32_MAX, false));
    EXPECT_TRUE(curve.ReserveKeys(100, false));
    EXPECT_EQ(curve.KeyGetCapacity(), 1344);
    // 100 keys need three blocks (2 * 42 = 84 is too few), so the last block index is 2. The table
    // keeps its 32 entries and the capacity its 1344.
    EXPECT_EQ(curve.GetLastAllocatedBlock(), 2);
    EXPECT_TRUE(curve.CheckStorage());
}

TEST_F(TzCurveStorageTest, MergingNeedsMoreKeysThanTheThreshold)
{
    // The threshold of a new curve is 16 and the count must exceed it: 16 keys keep separate
    // records, 17 are merged.
    for (const int count : {16, 17}) {
        TzCurve curve;
        curve.KeyModifyBegin();
        // The keys differ in value and still end up sharing one record, so the value is held per
        // key and does not prevent merging.
        for (int i = 0; i < count; ++i) curve.KeyAdd(Sec(i), LinearKey(static_cast<float>(i)));
        curve.KeyModifyEnd();
        const bool shared = curve.KeyGetAttribute(0) == curve.KeyGetAttribute(1);
        EXPECT_EQ(shared, count == 17) << count << " keys";
        if (count == 17) {
            for (int i = 1; i < count; ++i) EXPECT_EQ(curve.KeyGetAttribute(i), curve.KeyGetAttribute(0));
            // One reference for each of the 17 keys and no other holder. A higher count would mean
            // that a reference was left behind by the merge.
            EXPECT_EQ(curve.KeyGetAttribute(0)->refCount, 17u);
        }
    }
}

TEST_F(TzCurveStorageTest, CopyOnWriteChangesOnlyTheEditedKey)
{
    TzCurve curve;
    for (int i = 0; i < 3; ++i) curve.KeyAppend(Sec(i), 0.0f);
    // Appended keys start out sharing one record. Its address is kept to show which keys still use
    // it after the edit.
    const TzKeyAttribute* shared = curve.KeyGetAttribute(0);
    curve.KeySetBreak(1, true);
    EXPECT_EQ(curve.KeyGetAttribute(0), shared);
    EXPECT_EQ(curve.KeyGetAttribute(2), shared);
    EXPECT_NE(curve.KeyGetAttribute(1), shared);
    // The break adds the bit 0x800 to 0x2108. Key 0 keeps 0x2108, which shows that the edit went
    // to a private copy and not to the shared record.
    EXPECT_EQ(curve.KeyGetFlags(1), 0x2908u);
    EXPECT_EQ(curve.KeyGetFlags(0), 0x2108u);
}

TEST_F(TzCurveStorageTest, ChangeRecordsAndDelivery)
{
    std::vector<Delivery> deliveries;
    TzCurve curve;
    curve.CallbackAdd(&Record, &deliveries);

    // Clearing a curve that has no keys is still reported, with 0 for both ends of the range.
    curve.KeyClear();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].flags, 0x1010u);
    EXPECT_EQ(deliveries[0].first, 0);
    EXPECT_EQ(deliveries[0].last, 0);

    // Outside brackets each change is delivered at once; inside, once per outermost bracket.
    deliveries.clear();
    curve.KeyAdd(Sec(0), LinearKey(0));
    // A single KeyAdd outside a bracket records two changes, so two deliveries arrive.
    EXPECT_EQ(deliveries.size(), 2u);
    deliveries.clear();
    curve.KeyModifyBegin();
    curve.KeyModifyBegin();
    curve.KeyAdd(Sec(1), LinearKey(1));
    // This closes only the inner bracket. The change stays pending until the outer one ends.
    curve.KeyModifyEnd();
    EXPECT_TRUE(deliveries.empty());
    curve.KeyAdd(Sec(2), LinearKey(2));
    curve.KeyWriteValue(0, 5.0f);
    curve.KeyModifyEnd();
    ASSERT_EQ(deliveries.size(), 1u);
    // The flags of all the changes in the bracket are combined with OR, and the index range widens
    // to cover each of them: the write at 0 and the adds at 1 and 2.
    EXPECT_EQ(deliveries[0].flags, 0xE010u | 0x810u | 0x2010u);
    EXPECT_EQ(deliveries[0].first, 0);
    EXPECT_EQ(deliveries[0].last, 2);
    // The count adds up the recorded changes, not the keys: two for each of the two adds and one
    // for the value write.
    EXPECT_EQ(deliveries[0].count, 5);
    EXPECT_EQ(curve.GetPendingChange().count, 0);

    const std::uint32_t before = curve.GetModificationCounter();
    curve.KeySelectAll();
    // Selecting raises the upper half of the counter by one. The lower 16 bits, which
    // GetKeyChangeCount returns, stay as they were, so a selection does not look like a key
    // change.
    EXPECT_EQ(curve.GetModificationCounter() - before, 0x10000u);
    EXPECT_EQ(curve.GetKeyChangeCount(), before & 0xffffu);
    curve.CallbackRemove(&Record, &deliveries);
    deliveries.clear();
    curve.SetDefaultValue(1.0f);
    EXPECT_TRUE(deliveries.empty());
}

namespace {

struct CallbackState {
    int calls = 0;
    int lateCalls = 0;
};

void LateCallback(TzCurve*, const TzCurveChange*, void* data)
{
    ++static_cast<CallbackState*>(data)->lateCalls;
}

// Removes itself and adds ten more callbacks while the curve is still delivering, so the delivery
// must cope with its list shrinking and growing underneath it.
void SelfRemovingCallback(TzCurve* curve, const TzCurveChange*, void* data)
{
    ++static_cast<CallbackState*>(data)->calls;
    curve->CallbackRemove(&SelfRemovingCallback, data);
    for (int i = 0; i < 10; ++i) curve->CallbackAdd(&LateCallback, data);
}

} // namespace

TEST_F(TzCurveStorageTest, CallbacksMayChangeTheCallbackListWhileBeingCalled)
{
    CallbackState state;  // outlives the curve, whose teardown still calls back
    TzCurve curve;
    curve.CallbackAdd(&SelfRemovingCallback, &state);
    curve.CallbackAdd(&LateCallback, &state);
    curve.SetDefaultValue(2.0f);
    EXPECT_EQ(state.calls, 1);
    // The one late call comes from the registration made before the change. It must still be
    // reached although the entry ahead of it was removed during the same delivery.
    EXPECT_EQ(state.lateCalls, 1) << "callbacks added during delivery wait for the next change";
    curve.SetDefaultValue(3.0f);
    EXPECT_EQ(state.calls, 1);
    // Registering the same function and data again is not folded into one entry: the original and
    // the ten added ones are each called, which makes 11 more calls.
    EXPECT_EQ(state.lateCalls, 1 + 11);
}

TEST_F(TzCurveStorageTest, ModificationCounterWrapsUnsigned)
{
    TzCurve curve;
    // A new curve's counter is 0, so adding -1 gives the largest unsigned value, and the next
    // change must bring it round to 0.
    curve.AddToModificationCounter(-1);
    EXPECT_EQ(curve.GetModificationCounter(), 0xffffffffu);
    curve.SetDefaultValue(1.0f);
    EXPECT_EQ(curve.GetModificationCounter(), 0u);
}

TEST_F(TzCurveStorageTest, KeyFindResultsAndHints)
{
    TzCurve curve;
    for (int i = 0; i < 200; ++i) curve.KeyAdd(Sec(i), LinearKey(0));
    struct Case {
        double seconds;
        std::int32_t hint;
        double result;
        std::int32_t hintAfter;
    };
    // A time between keys gives the left index plus the fraction of the gap: 7.25 seconds gives
    // 7.25. Before the first key the result is -0.5, past the last it is 199.5. Inside a gap the
    // returned hint depends on the side the search came from: starting at 150 it ends on key 7,
    // starting at 0 on key 8. Hints outside the keys, such as -9 and 500, are accepted.
    const Case cases[] = {
        {-1.0, 100, -0.5, 0},    {250.0, 3, 199.5, 200},  {7.0, 150, 7.0, 7},       {7.25, 150, 7.25, 7},
        {7.25, 0, 7.25, 8},      {7.25, -9, 7.25, 8},     {150.5, 500, 150.5, 150}, {0.0, 199, 0.0, 0},
        {199.0, 0, 199.0, 199},  {198.75, 198, 198.75, 199},
    };
    for (const Case& c : cases) {
        // KeyFind reads the hint and writes it back, so each case works on its own copy.
        std::int32_t hint = c.hint;
        EXPECT_NEAR(curve.KeyFind(Sec(c.seconds), &hint), c.result, 1e-9) << c.seconds << " from " << c.hint;
        EXPECT_EQ(hint, c.hintAfter) << c.seconds << " from " << c.hint;
    }
}

TEST_F(TzCurveStorageTest, AddingSettingAndAppending)
{
    TzCurve curve;
    EXPECT_EQ(curve.KeyAdd(Sec(1), LinearKey(1)), 0);
    EXPECT_EQ(curve.KeyAdd(Sec(3), LinearKey(3)), 1);
    // Inserted between the two existing keys, so it takes index 1 and the key at 3 seconds moves
    // up to 2.
    EXPECT_EQ(curve.KeyAdd(Sec(2), LinearKey(2)), 1);
    EXPECT_EQ(curve.KeyAdd(Sec(2), LinearKey(20)), 1) << "a key at the same time is overwritten";
    EXPECT_EQ(curve.KeyGetCount(), 3);
    EXPECT_EQ(curve.KeyGetValue(1), 20.0f);

    TzCurveKey moved = LinearKey(5);
    moved.time = Sec(3);
    EXPECT_FALSE(curve.KeySet(1, moved)) << "a neighbour's time is refused";
    EXPECT_EQ(curve.KeyGetTime(1), Sec(2));
    moved.time = Sec(2.5);
    EXPECT_TRUE(curve.KeySet(1, moved));

    // KeyAppend never sorts: a time before the last key's, here 2 against 3, is refused with -1.
    EXPECT_EQ(curve.KeyAppend(Sec(2), 0.0f), -1);
    EXPECT_EQ(curve.KeyAppend(Sec(3), 7.0f), 3) << "the last key's time is accepted";
    EXPECT_EQ(curve.KeyGetCount(), 4);
    // Shared times give a defined value, never a division by zero.
    EXPECT_TRUE(std::isfinite(curve.Evaluate(Sec(3))));
    // Keys 2 and 3 now both sit at 3 seconds, so the derivatives on the sides facing each other
    // span a gap of zero length.
    EXPECT_TRUE(std::isfinite(curve.KeyGetLeftDerivative(3)));
    EXPECT_TRUE(std::isfinite(curve.KeyGetRightDerivative(2)));

    TzCurve other;
    other.KeyAdd(Sec(0), LinearKey(9));
    std::vector<Delivery> deliveries;
    curve.CallbackAdd(&Record, &deliveries);
    EXPECT_EQ(curve.KeyAddFromCurve(Sec(1), other, 0), 0);
    EXPECT_TRUE(deliveries.empty()) << "onto an existing key's time nothing is recorded";
    // The key takes the other curve's record by pointer, so records can be shared across curves
    // and not just within one.
    EXPECT_EQ(curve.KeyGetAttribute(0), other.KeyGetAttribute(0));
    EXPECT_EQ(curve.KeyAddFromCurve(Sec(10), other, 0), 4);
    // A new key added this way is delivered once, whereas KeyAdd outside a bracket delivers twice.
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].flags, 0x810u);
    // The vector is declared after the curve and is destroyed before it. As the curve's teardown
    // still calls back, the callback has to be removed first.
    curve.CallbackRemove(&Record, &deliveries);
}

TEST_F(TzCurveStorageTest, IndicesOutsideTheKeysAreRefusedOrExtend)
{
    TzCurve curve;
    curve.KeyAdd(Sec(0), LinearKey(1));
    EXPECT_EQ(curve.KeyGet(5).time.Get(), 0);
    EXPECT_EQ(curve.KeyGet(-1).flags, 0u);
    EXPECT_EQ(curve.KeySetTime(3, Sec(1)), -1);
    EXPECT_FALSE(curve.KeySet(-2, LinearKey(0)));
    EXPECT_FALSE(curve.KeyMakeAttributePrivate(7));
    // Index 1 equals the count and is the first one outside the keys; the two extremes would
    // expose index arithmetic that overflows. The setters must do nothing, and the getters return
    // their fixed values of 0 and 1.
    for (const std::int32_t i : {-1, 1, 2, INT32_MAX, INT32_MIN}) {
        curve.KeySetDataFloat(i, 2, 0.5f);
        curve.KeySetLeftDerivative(i, 1.0f);
        curve.KeySetRightAuto(i, 1.0f);
        curve.KeySetInterpolation(i, 8);
        EXPECT_EQ(curve.KeyGetLeftDerivative(i), 0.0f);
        EXPECT_EQ(curve.KeyGetRightBezierTangent(i), 1.0f);
    }
    // KeySet may extend the curve, but the count needed for this index, INT32_MAX + 1, does not
    // fit in 32 bits, so it is refused.
    EXPECT_FALSE(curve.KeySet(INT32_MAX, LinearKey(0)));

    // A write past the count reserves and extends on its own; the gap takes the shared default.
    TzCurveKey far = LinearKey(3);
    far.time = Sec(5);
    ASSERT_TRUE(curve.KeySet(100, far));
    // Writing index 100 makes the count 101: the old key 0, the 99 keys that fill the gap and the
    // key itself.
    EXPECT_EQ(curve.KeyGetCount(), 101);
    EXPECT_EQ(curve.KeyGetAttribute(50), TzKeyDefaultAttribute());
    EXPECT_EQ(curve.KeyGetValue(100), 3.0f);
    EXPECT_TRUE(curve.CheckStorage());
}

TEST_F(TzCurveStorageTest, SettingTimesAndOffsets)
{
    TzCurve curve;
    for (int i = 0; i < 3; ++i) curve.KeyAdd(Sec(i), CubicKey(static_cast<float>(i), TzKeyFlags::TangeantUser, 1.0f, 1.0f));
    // Key 1 already holds this time. The return value is the key's index after the move, which is
    // unchanged because one spacing on still lies behind key 1.
    EXPECT_EQ(curve.KeySetTime(2, Sec(1)), 2);
    EXPECT_EQ(curve.KeyGetTime(2).Get(), Sec(1).Get() + 461861) << "onto a key's time the key moves one spacing on";
    EXPECT_EQ(curve.KeyGetValue(2), 2.0f);
    EXPECT_EQ(curve.KeySetTime(2, Sec(4)), 2);
    // The keys from 1 and 4 seconds move down to indices 0 and 1. The moved key is found at 2,
    // still with its value of 0.
    EXPECT_EQ(curve.KeySetTime(0, Sec(5)), 2) << "past a neighbour the key is re-sorted";
    EXPECT_EQ(curve.KeyGetValue(2), 0.0f);
    EXPECT_TRUE(curve.KeyGetTime(0) < curve.KeyGetTime(1));

    EXPECT_TRUE(curve.KeyOffset(false, Sec(1), 1.0f));
    EXPECT_EQ(curve.KeyGetTime(0), Sec(2));
    // Index 0 is now the key that began at 1 second with value 1, so the offset brings it to 2
    // seconds and value 2.
    EXPECT_EQ(curve.KeyGetValue(0), 2.0f);
    EXPECT_EQ(curve.KeyGetTime(2), Sec(6));
    TzCurve empty;
    // Without keys the value offset is applied to the default value instead: 0 + 2.5.
    empty.KeyOffset(false, Sec(1), 2.5f);
    EXPECT_EQ(empty.GetDefaultValue(), 2.5f);
}

// Keys moved as a range, over several blocks: the same keys, values and reports as KeyOffset,
// the keys beside the range bounding the move, and a refusal changing nothing.
TEST_F(TzCurveStorageTest, MovingTheTimesOfAKeyRange)
{
    constexpr int kKeys = 130; // four blocks
    auto fill = [](TzCurve& curve) {
        for (int i = 0; i < kKeys; ++i) curve.KeyAppend(Sec(i), static_cast<float>(i));
        // A negative zero compares equal to zero but has different bits, and adding 0.0f to it
        // gives positive zero. Comparing bits therefore shows whether a zero value offset is
        // handled the same way in both calls.
        curve.KeyWriteValue(50, -0.0f);
    };
    auto times = [](const TzCurve& curve) {
        std::vector<std::int64_t> out;
        for (int i = 0; i < curve.KeyGetCount(); ++i) out.push_back(curve.KeyGetTime(i).Get());
        return out;
    };
    std::vector<Delivery> offsetDeliveries, rangeDeliveries;
    TzCurve offset, range;
    fill(offset);
    fill(range);
    offset.CallbackAdd(&Record, &offsetDeliveries);
    range.CallbackAdd(&Record, &rangeDeliveries);
    const std::uint32_t offsetCounter = offset.GetModificationCounter();
    const std::uint32_t rangeCounter = range.GetModificationCounter();
    ASSERT_TRUE(offset.KeyOffset(false, Sec(-3), 0.0f));
    // Moving every key through the range call has to match KeyOffset in times, value bits, the
    // single delivery and the counter step, so callers can exchange one for the other.
    ASSERT_TRUE(range.KeyOffsetRange(0, kKeys - 1, Sec(-3), 0.0f));
    EXPECT_EQ(times(range), times(offset));
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(Bits(range.KeyGetValue(i)), Bits(offset.KeyGetValue(i))) << i;
    ASSERT_EQ(rangeDeliveries.size(), 1u);
    ASSERT_EQ(offsetDeliveries.size(), 1u);
    EXPECT_EQ(rangeDeliveries[0].flags, offsetDeliveries[0].flags);
    EXPECT_EQ(rangeDeliveries[0].first, offsetDeliveries[0].first);
    EXPECT_EQ(rangeDeliveries[0].last, offsetDeliveries[0].last);
    EXPECT_EQ(rangeDeliveries[0].count, offsetDeliveries[0].count);
    EXPECT_EQ(range.GetModificationCounter() - rangeCounter, offset.GetModificationCounter() - offsetCounter);
    EXPECT_TRUE(range.KeyOffsetRange(0, kKeys - 1, Sec(3), 0.5f));
    EXPECT_EQ(range.KeyGetValue(7), 7.5f);

    // A middle range across block seams: only its times move, and only its keys are reported.
    std::vector<Delivery> deliveries;
    TzCurve curve;
    fill(curve);
    curve.CallbackAdd(&Record, &deliveries);
    ASSERT_TRUE(curve.KeyMoveTimes(40, 90, Sec(0.25), 1.0));
    for (int i = 0; i < kKeys; ++i)
        ASSERT_EQ(curve.KeyGetTime(i), Sec(i + (i >= 40 && i <= 90 ? 0.25 : 0.0))) << i;
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].flags, TzCurveChange::ChangeKeyTime | TzCurveChange::ChangeKeys);
    EXPECT_EQ(deliveries[0].first, 40);
    EXPECT_EQ(deliveries[0].last, 90);
    EXPECT_EQ(deliveries[0].count, 51);
    // The offset is added before the scale is applied. Key 40 stands at 40.25, and (40.25 + 89.75)
    // * 0.5 = 65; key 90 goes to (90.25 + 89.75) * 0.5 = 90, just below key 91.
    ASSERT_TRUE(curve.KeyMoveTimes(40, 90, Sec(89.75), 0.5)); // (i + 90) / 2 seconds, between 39 and 91
    for (int i = 39; i <= 91; ++i) ASSERT_EQ(curve.KeyGetTime(i), Sec(i >= 40 && i <= 90 ? (i + 90) / 2.0 : i)) << i;

    // Refusals: a range outside the keys, a scale not above 0, a key pushed onto or past a
    // neighbour, a time leaving the tick range, keys that do not rise.
    deliveries.clear();
    const std::vector<std::int64_t> kept = times(curve);
    const std::uint32_t counter = curve.GetModificationCounter();
    struct Refused {
        std::int32_t first, last;
        std::int64_t offset;
        double scale;
    };
    const std::int64_t second = Sec(1).Get();
    // The neighbour cases depend on the times left by the move above. Key 89 is at 89.5 seconds,
    // so half a second more lands on key 90. Key 1 moved back a second lands on key 0, and key 110
    // moved on a second lands on key 111. A scale of 1.1 takes key 110 to 121 seconds, past key
    // 111.
    const Refused refusals[] = {
        {-1, 5, 0, 1.0},       {5, 4, 0, 1.0},         {0, kKeys, 0, 1.0},      {0, 5, 0, 0.0},
        {0, 5, 0, std::nan("")}, {0, 89, second / 2, 1.0}, {1, 5, -second, 1.0},  {100, 110, second, 1.0},
        {100, 110, 0, 1.1},    {0, kKeys - 1, INT64_MAX, 1.0}, {0, kKeys - 1, INT64_MIN, 1.0},
        {0, kKeys - 1, 0, 1e300},
    };
    for (const Refused& r : refusals) {
        EXPECT_FALSE(curve.KeyMoveTimes(r.first, r.last, KrzTimeValue(r.offset), r.scale)) << r.first << " " << r.offset;
        // KeyOffsetRange has no scale, so only the cases that are refused for their range or
        // offset apply to it.
        if (r.scale == 1.0) {
            EXPECT_FALSE(curve.KeyOffsetRange(r.first, r.last, KrzTimeValue(r.offset), 0.0f)) << r.first << " " << r.offset;
        }
    }
    EXPECT_EQ(times(curve), kept);
    EXPECT_EQ(curve.GetModificationCounter(), counter);
    EXPECT_TRUE(deliveries.empty());
    // KeyWriteTime stores the time without sorting or refusing, which is how two neighbouring keys
    // come to share one time here.
    curve.KeyWriteTime(120, curve.KeyGetTime(119)); // not rising: refused after the walk began
    std::vector<std::int64_t> unsorted = kept;
    unsorted[120] = unsorted[119];
    deliveries.clear();
    // Read after the direct write, so that only the refused moves are measured.
    const std::uint32_t unsortedCounter = curve.GetModificationCounter();
    EXPECT_FALSE(curve.KeyOffsetRange(0, kKeys - 1, Sec(1), 0.0f));
    // (100 + 1) * 2 = 202 seconds is well above key 99, and no key follows the range. The equal
    // times of keys 119 and 120 are the only reason left to refuse.
    EXPECT_FALSE(curve.KeyMoveTimes(100, kKeys - 1, Sec(1), 2.0));
    EXPECT_EQ(times(curve), unsorted);
    // An offset that began adding 0.0f to the values before refusing would have turned this into
    // positive zero.
    EXPECT_EQ(Bits(curve.KeyGetValue(50)), Bits(-0.0f));
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(curve.GetModificationCounter(), unsortedCounter);
}

TEST_F(TzCurveStorageTest, RemovingTheOnlyKeyKeepsItsValue)
{
    TzCurve curve;
    curve.KeyAdd(Sec(1), LinearKey(4));
    EXPECT_TRUE(curve.KeyRemove(0));
    // The last key's value moves into the default value, so the emptied curve still evaluates to 4
    // at any time instead of jumping to 0.
    EXPECT_EQ(curve.GetDefaultValue(), 4.0f);
    EXPECT_EQ(curve.Evaluate(Sec(9)), 4.0f);
}

TEST_F(TzCurveStorageTest, ValuesAndSelection)
{
    TzCurve curve;
    for (int i = 0; i < 4; ++i) curve.KeyAppend(Sec(i), static_cast<float>(i));
    curve.KeySelectAll();
    EXPECT_EQ(curve.KeyGetSelectedCount(), 4);
    curve.KeyUnselectAll();
    EXPECT_EQ(curve.KeyGetSelectedCount(), 0);
    // The values 0 to 3 are all replaced by 2 and then scaled to 6. While keys exist the default
    // value is left alone by both calls.
    curve.KeySetValueAll(false, 2.0f);
    curve.KeyScaleValue(false, 3.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(curve.KeyGetValue(i), 6.0f);
    EXPECT_EQ(curve.GetDefaultValue(), 0.0f);
}

// Without the pools' memory an operation fails and leaves the curve as it was.
TEST(TzCurveAllocationTest, FailedAllocationsLeaveTheCurveUnchanged)
{
    // The body has to create the pools itself for their allocations to be among those that fail.
    // That is also why this test does not use the pool fixture.
    if (TzKeyPoolsExist()) GTEST_SKIP() << "the pools are held elsewhere";
    const auto result = KrzFailEachAllocation([](int) {
        // Setting up the pools can be the step that fails. Nothing has been created for the test
        // to check then, so the run ends here.
        if (!TzKeyPoolSetUp()) return;
        {
            // The inner scope destroys the curve, and with it its blocks and records, before the
            // pools are torn down.
            TzCurve curve;
            for (int i = 0; i < 100; ++i) {
                const std::int32_t before = curve.KeyGetCount();
                // Times fall from 99 to 0 seconds, so each key goes in at the front and the
                // existing ones must shift. A failure halfway through would leave them out of
                // order or counted wrongly.
                const std::int32_t index = curve.KeyAdd(Sec(99 - i), LinearKey(static_cast<float>(i)));
                ASSERT_TRUE(curve.CheckStorage()) << "key " << i;
                if (index < 0) {
                    ASSERT_EQ(curve.KeyGetCount(), before);
                    // A failed add is not the end of the run: later adds must still work on the
                    // curve it left behind.
                    continue;
                }
                ASSERT_EQ(curve.KeyGetCount(), before + 1);
            }
            const std::int32_t capacity = curve.KeyGetCapacity();
            // 3000 keys need 72 blocks, more than a 32-entry table holds, so both the table and
            // the blocks have to be allocated. On failure the old capacity must remain.
            if (!curve.ReserveKeys(3000, false)) {
                EXPECT_EQ(curve.KeyGetCapacity(), capacity);
            }
            EXPECT_TRUE(curve.CheckStorage());
            // Either outcome is allowed, so the result is not checked. What must hold is that the
            // times still rise strictly, even when the move lands on the key already at 50
            // seconds.
            curve.KeySetTime(0, Sec(50));
            EXPECT_TRUE(curve.CheckStorage());
            for (int i = 1; i < curve.KeyGetCount(); ++i) ASSERT_TRUE(curve.KeyGetTime(i - 1) < curve.KeyGetTime(i));
        }
        TzKeyPoolTearDown();
    });
    EXPECT_TRUE(result.completed);
}
