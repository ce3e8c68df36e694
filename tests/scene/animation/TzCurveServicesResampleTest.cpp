// Curve-core service operations (spacing, tangent display, copying from block tables, records,
// creation functions) and building curves from others (inserting, merging, resampling, converting).
#include "TzCurveNodeTestSupport.h"

#include "KrzTestAllocHooks.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveServices.h"

#include <cstdint>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// TEST_F takes the suite's name from the word written in it, so the alias below gives a second
// suite that runs on this same class, with its pools and node cleanup.
class TzCurveServices : public TzNodeFixture {};
using TzCurveBuild = TzCurveServices;

// Ticks are integers, so whole lists of key times can be compared exactly, and an extra, missing
// or misplaced key fails the comparison.
std::vector<std::int64_t> Times(const TzCurve& curve)
{
    std::vector<std::int64_t> times;
    for (std::int32_t i = 0; i < curve.KeyGetCount(); ++i) times.push_back(curve.KeyGetTime(i).Get());
    return times;
}

// Every key gets the same record, so the keys differ in time alone.
void AddTicks(TzCurve& curve, std::initializer_list<std::int64_t> times, const TzCurveKey& key)
{
    for (std::int64_t t : times) curve.KeyAdd(KrzTimeValue(t), key);
}

} // namespace

TEST_F(TzCurveServices, KeySpacing)
{
    const TzCurveKey autoKey = CubicKey(0.0f, TzKeyFlags::TangeantAuto);
    struct Case {
        std::vector<std::int64_t> times;
        std::int32_t linearAt;
        std::int32_t expected;
    };
    // The result is 2 for even spacing, 1 for uneven and 0 when a key has explicit tangents or is
    // linear. One tick of difference is tolerated: gaps of 10 and 11, or 10 and 9, count as even,
    // while 10 and 12 do not. A single key gives 1.
    const Case cases[] = {{{0, 10, 21}, -1, 2}, {{0, 10, 22}, -1, 1}, {{0, 10, 20}, 1, 0}, {{5}, -1, 1}, {{0, 10, 9 + 10}, -1, 2}};
    for (const Case& c : cases) {
        TzCurve curve;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            curve.KeyAdd(KrzTimeValue(c.times[i]), static_cast<std::int32_t>(i) == c.linearAt ? LinearKey(0.0f) : autoKey);
        // The -1 seeds show that both outputs are written. The first time is expected in every
        // case, even for result 0, and the period is the first gap, which is checked only when
        // there are two keys or more.
        KrzTimeValue first(-1), period(-1);
        EXPECT_EQ(curve.GetKeySpacing(&first, &period), c.expected) << c.times.size();
        EXPECT_EQ(first.Get(), c.times[0]);
        if (c.times.size() > 1) {
            EXPECT_EQ(period.Get(), c.times[1] - c.times[0]);
        }
    }
    // A user tangent after the first key means explicit tangents.
    TzCurve user;
    user.KeyAdd(KrzTimeValue(0), autoKey);
    user.KeyAdd(KrzTimeValue(10), CubicKey(0.0f, TzKeyFlags::TangeantUser));
    // Both outputs are optional; with null for each, the kind of spacing is still returned.
    EXPECT_EQ(user.GetKeySpacing(nullptr, nullptr), 0);
}

TEST_F(TzCurveServices, RecordsFromTheirParts)
{
    TzKeyAttribute attribute;
    // These old flags must be gone afterwards: FillAttribute replaces the whole flag word and does
    // not add to it. The time-independent bit expected below is not passed in but comes with the
    // auto tangent.
    attribute.flags = TzKeyFlags::Linear | TzKeyFlags::TangeantShowMask;
    TzCurve::FillAttribute(attribute, TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto, 1.5f, -2.0f, TzKeyFlags::WeightedRight,
                           1.0f, 0.0f, 1.0f, -1.0f);
    EXPECT_EQ(attribute.flags, TzKeyFlags::Cubic | TzKeyFlags::TangeantAuto | TzKeyFlags::GenericTimeIndependent |
                                   TzKeyFlags::WeightedRight);
    EXPECT_EQ(Float(attribute.data[0]), 1.5f);
    // Two signed 16-bit values share each word, the first of a pair in the low half. Weights stay
    // short of both ends, 1.0 being stored as 9899 and 0.0 as 1, while the last two arguments use
    // the full scale of 9999 and -9999. The cast to int16 brings back the sign.
    EXPECT_EQ(static_cast<std::int16_t>(attribute.data[2] & 0xffff), 9899);
    EXPECT_EQ(static_cast<std::int16_t>(attribute.data[2] >> 16), 1);
    EXPECT_EQ(static_cast<std::int16_t>(attribute.data[3] & 0xffff), 9999);
    EXPECT_EQ(static_cast<std::int16_t>(attribute.data[3] >> 16), -9999);

    // HasFlatAutoKey ignores the first key.
    TzCurve flat;
    flat.KeyAdd(Sec(0), CubicKey(1.0f, TzKeyFlags::TangeantAuto));
    // This key's slope of 3 keeps it from being flat, so the first key is the only flat one until
    // the key at 2 s arrives.
    flat.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantAuto, 3.0f, 0.0f));
    EXPECT_FALSE(flat.HasFlatAutoKey());
    flat.KeyAdd(Sec(2), CubicKey(1.0f, TzKeyFlags::TangeantAuto));
    EXPECT_TRUE(flat.HasFlatAutoKey());

    // Shared records become private only when shared.
    TzCurve curve;
    curve.KeyAppend(Sec(0), 1.0f);
    curve.KeyAppend(Sec(1), 2.0f);
    // Appended keys share one attribute record, so writing through one key's record would change
    // the other key too. That is why a key needs its own record before an edit.
    ASSERT_EQ(curve.KeyGetAttribute(0), curve.KeyGetAttribute(1));
    curve.KeyMakeAttributePrivateIfShared(0);
    const TzKeyAttribute* own = curve.KeyGetAttribute(0);
    EXPECT_NE(own, curve.KeyGetAttribute(1));
    // Key 0 is now the sole user of its record, so the second call must keep the pointer and not
    // allocate another record.
    curve.KeyMakeAttributePrivateIfShared(0);
    EXPECT_EQ(curve.KeyGetAttribute(0), own);
}

TEST_F(TzCurveServices, HidingTangentsAndStorageLocks)
{
    TzCurve curve;
    TzCurveKey shown = CubicKey(1.0f, TzKeyFlags::TangeantUser);
    shown.flags |= TzKeyFlags::TangeantShowMask;
    curve.KeyAdd(Sec(0), shown);
    curve.KeyAdd(Sec(1), shown);
    curve.MergeAttributes(0, 0);
    curve.KeyHideAllTangents();
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_EQ(curve.KeyGetFlags(i) & TzKeyFlags::TangeantShowMask, 0u);
    EXPECT_EQ(curve.GetPendingChange().count, 0);

    TzCurve locked;
    EXPECT_FALSE(locked.IsStorageLocked());
    // Either status bit locks the storage on its own: bit 8 does so here while bit 4 stays 0, and
    // the curve named small below is locked through bit 4.
    locked.SetStatusBit8(true);
    EXPECT_TRUE(locked.IsStorageLocked());
    EXPECT_EQ(locked.GetStatusBit8(), 1);
    EXPECT_EQ(locked.GetStatusBit4(), 0);
    // Without reserved storage a locked core takes no copied keys.
    locked.KeyCopyFromBlocks(curve.GetKeyBlockTable(), curve.KeyGetCount());
    EXPECT_EQ(locked.KeyGetCount(), 0);
    locked.SetStatusBit8(false);
    // The same call now copies both keys, which shows that the lock, and not the arguments, kept
    // the curve empty.
    locked.KeyCopyFromBlocks(curve.GetKeyBlockTable(), curve.KeyGetCount());
    EXPECT_EQ(locked.KeyGetCount(), 2);

    // A lock over one block of keys refuses more keys than that block holds, however large the
    // block table is.
    TzCurve many;
    for (int i = 0; i < 100; ++i) many.KeyAppend(KrzTimeValue(i), static_cast<float>(i));
    TzCurve small;
    // The reservation must come before the lock, since a locked core without storage takes no keys
    // at all.
    ASSERT_TRUE(small.ReserveKeys(1, false));
    small.SetStatusBit4(true);
    small.KeyCopyFromBlocks(many.GetKeyBlockTable(), many.KeyGetCount());
    // The refusal is all or nothing: the block could hold the first KeysPerBlock keys, but none
    // are copied and the storage stays consistent.
    EXPECT_EQ(small.KeyGetCount(), 0);
    EXPECT_TRUE(small.CheckStorage());
    // Exactly one full block is accepted. Key i holds the value i, so the last value must be
    // KeysPerBlock - 1.
    small.KeyCopyFromBlocks(many.GetKeyBlockTable(), TzCurve::KeysPerBlock);
    EXPECT_EQ(small.KeyGetCount(), TzCurve::KeysPerBlock);
    EXPECT_EQ(small.KeyGetValue(TzCurve::KeysPerBlock - 1), TzCurve::KeysPerBlock - 1.0f);
}

TEST_F(TzCurveServices, CopyingKeysFromABlockTable)
{
    // Keys on the shared default record stay on it, one reference each.
    TzCurve plain;
    for (int i = 0; i < 100; ++i) plain.KeyAppend(KrzTimeValue(i), static_cast<float>(i));
    const TzKeyAttribute* shared = plain.KeyGetAttribute(0);
    // The count is read first because the source's own keys are already in it; the test then looks
    // at the increase alone.
    const std::uint32_t before = shared->refCount;
    TzCurve copy;
    // This key must disappear: the copy replaces what the curve held, so the count below is 100
    // and not 101.
    copy.KeyAdd(Sec(5), LinearKey(1.0f));
    copy.KeyCopyFromBlocks(plain.GetKeyBlockTable(), plain.KeyGetCount());
    ASSERT_EQ(copy.KeyGetCount(), 100);
    for (std::int32_t i = 0; i < 100; ++i) ASSERT_EQ(copy.KeyGetAttribute(i), shared);
    // One reference per copied key is needed exactly. Too few would release the record while keys
    // still use it, and too many would keep it alive for good.
    EXPECT_EQ(shared->refCount, before + 100);
    EXPECT_EQ(copy.KeyGetValue(99), 99.0f);
    EXPECT_TRUE(copy.CheckStorage());

    // Other records are copied; equal neighbours share the copy; the source keeps its own.
    TzCurve mixed;
    mixed.KeyAdd(Sec(0), LinearKey(1.0f));
    // The values 1 and 2 differ, but they live in the keys and not in the attribute records. The
    // two records are therefore equal, and the copies of these keys can share one.
    mixed.KeyAdd(Sec(1), LinearKey(2.0f));
    mixed.KeyAdd(Sec(2), CubicKey(3.0f, TzKeyFlags::TangeantUser, 0.5f));
    TzCurve target;
    target.KeyCopyFromBlocks(mixed.GetKeyBlockTable(), mixed.KeyGetCount());
    ASSERT_EQ(target.KeyGetCount(), 3);
    EXPECT_EQ(target.KeyGetAttribute(0), target.KeyGetAttribute(1));
    EXPECT_NE(target.KeyGetAttribute(0), mixed.KeyGetAttribute(0));
    EXPECT_EQ(target.KeyGetAttribute(0)->refCount, 2u);
    EXPECT_EQ(target.KeyGetRightDerivative(2), mixed.KeyGetRightDerivative(2));
    EXPECT_EQ(mixed.KeyGetAttribute(0)->refCount, 1u);
    // A count of 0 is a valid copy of nothing: it empties the target and does not leave the old
    // three keys in place.
    target.KeyCopyFromBlocks(mixed.GetKeyBlockTable(), 0);
    EXPECT_EQ(target.KeyGetCount(), 0);
}

TEST_F(TzCurveServices, CreationAndReleaseFunctions)
{
    TzCurveNodeNotifier* notifier = TzNewCurveNodeNotifier();
    ASSERT_NE(notifier, nullptr);
    EXPECT_EQ(notifier->pendingMask, 0x200u);
    EXPECT_FALSE(notifier->enabled);
    TzReleaseCurveNodeNotifier(notifier);
    TzCurveNodeIdentity* identity = TzNewCurveNodeIdentity();
    ASSERT_NE(identity, nullptr);
    EXPECT_TRUE(identity->name.IsEmpty());
    EXPECT_EQ(identity->dataType, nullptr);
    TzReleaseCurveNodeIdentity(identity);
    TzKeyBlockEntry* entry = TzNewKeyBlockEntry(1024);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->length, 1024);
    // Reading the last of the 1024 bytes checks that the block reaches its full length and is
    // zeroed there.
    EXPECT_EQ(static_cast<unsigned char*>(entry->block)[1023], 0);
    TzReleaseKeyBlockEntry(entry);
    TzKeyBlockCache* cache = TzNewKeyBlockCache(256, 3);
    ASSERT_NE(cache, nullptr);
    // The cache makes its blocks up front, so all three are free before anything has been taken
    // from it.
    EXPECT_EQ(cache->GetFreeCount(), 3);
    TzReleaseKeyBlockCache(cache);
    TzFreeListPool* pool = TzNewFreeListPool(32, 4, false, true);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetLimit(), 4);
    TzReleaseFreeListPool(pool);
    TzCurveNode* node = Keep(TzNewCurveNode("N", "U", Trait("Number")));
    EXPECT_STREQ(node->GetUserName(), "U");
    EXPECT_EQ(node->GetLayerId(), 0);
    // Both nodes point to one identity, and the fixture destroys them in the order they were kept.
    // The identity must therefore outlive the first node until the derived one is gone.
    TzCurveNode* derived = Keep(TzNewDerivedCurveNode(node));
    EXPECT_EQ(derived->GetIdentity(), node->GetIdentity());
    // Releasing null must do nothing, so cleanup code can call these functions without testing the
    // pointer first.
    TzReleaseCurveNodeNotifier(nullptr);
    TzReleaseKeyBlockCache(nullptr);
    TzReleaseKeyAttributePool(nullptr);
}

// --- Building curves from others -------------------------------------------------------------------

TEST_F(TzCurveBuild, ResampleTo)
{
    TzCurve source;
    source.KeyAdd(KrzTimeValue(0), LinearKey(0.0f));
    // On this line the value equals the tick, so the expected value of each sample can be read
    // from its time.
    source.KeyAdd(KrzTimeValue(10), LinearKey(10.0f));
    TzCurve target;
    // Samples fall at 0, 3, 6 and 9. The step misses the end at 10, and the final argument adds a
    // key there; the next call passes false and stops at 9, after dropping the five keys made
    // here.
    source.ResampleTo(&target, KrzTimeValue(0), KrzTimeValue(10), KrzTimeValue(3), TzKeyFlags::Linear, 0, true);
    EXPECT_EQ(Times(target), (std::vector<std::int64_t>{0, 3, 6, 9, 10}));
    EXPECT_EQ(target.KeyGetValue(2), 6.0f);
    EXPECT_EQ(target.KeyGetFlags(1) & TzKeyFlags::InterpolationMask, TzKeyFlags::Linear);
    source.ResampleTo(&target, KrzTimeValue(0), KrzTimeValue(10), KrzTimeValue(3), TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto, false);
    EXPECT_EQ(Times(target), (std::vector<std::int64_t>{0, 3, 6, 9}));
    // Nothing for an empty span, a period below one tick or more samples than key indices hold.
    source.ResampleTo(&target, KrzTimeValue(10), KrzTimeValue(10), KrzTimeValue(3), TzKeyFlags::Linear, 0, true);
    source.ResampleTo(&target, KrzTimeValue(0), KrzTimeValue(10), KrzTimeValue(0), TzKeyFlags::Linear, 0, true);
    source.ResampleTo(&target, KrzTimeValue(KrzTimeValue::MinusInfiniteTicks), KrzTimeValue(KrzTimeValue::InfiniteTicks),
                      KrzTimeValue(1), TzKeyFlags::Linear, 0, true);
    // The target still has the four keys of the last good call, so a refused call returns before
    // it clears anything.
    EXPECT_EQ(target.KeyGetCount(), 4);
    // Into itself: resampled from what it was.
    source.ResampleTo(&source, KrzTimeValue(0), KrzTimeValue(10), KrzTimeValue(5), TzKeyFlags::Linear, 0, false);
    EXPECT_EQ(Times(source), (std::vector<std::int64_t>{0, 5, 10}));
    EXPECT_EQ(source.KeyGetValue(1), 5.0f);
}

TEST_F(TzCurveBuild, ResamplingThatCannotReserveLeavesTheTargetAsItWas)
{
    TzCurve source;
    source.KeyAdd(KrzTimeValue(0), LinearKey(0.0f));
    // A span of 100000 ticks at a step of 10 needs about ten thousand keys, far more than the
    // target holds, so the resampling has to allocate.
    source.KeyAdd(KrzTimeValue(100000), LinearKey(1.0f));
    TzCurve target;
    target.KeyAdd(KrzTimeValue(7), LinearKey(7.0f));
    {
        KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
        // Every allocation from the first one on fails until StopFailing. The curves are therefore
        // filled before this point, and the checks come after it.
        KrzTestAllocHooks::FailFrom(0);
        source.ResampleTo(&target, KrzTimeValue(0), KrzTimeValue(100000), KrzTimeValue(10), TzKeyFlags::Linear, 0, true);
        source.ResampleKeepingTangents(&target, KrzTimeValue(0), KrzTimeValue(100000), KrzTimeValue(10), true);
        KrzTestAllocHooks::StopFailing();
    }
    // Storage has to be reserved before the old keys are dropped; in the opposite order the target
    // would end up empty here.
    ASSERT_EQ(target.KeyGetCount(), 1);
    EXPECT_EQ(target.KeyGetValue(0), 7.0f);
}

TEST_F(TzCurveBuild, ResampleKeepingTangents)
{
    TzCurve source;
    source.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 2.0f, 2.0f));
    TzCurveKey tcb;
    tcb.flags = TzKeyFlags::Cubic | TzKeyFlags::TangeantTCB | TzKeyFlags::GenericClamp;
    tcb.value = 2.0f;
    source.KeyAdd(Sec(1), tcb);
    source.KeyAdd(Sec(2), LinearKey(1.0f));
    source.KeyAdd(Sec(3), LinearKey(0.0f));
    TzCurve target;
    // Five samples fall at -1, 0, 1, 2 and 3 s. Each takes its kind from the source key at its
    // time, and the one at -1 s, before the first key, becomes cubic auto.
    source.ResampleKeepingTangents(&target, Sec(-1), Sec(3), Sec(1), false);
    ASSERT_EQ(target.KeyGetCount(), 5);
    // The mask 0xf0e leaves out the time-independent bit that auto keys also carry. The check on
    // the key at index 2 uses 0x7f0e, which takes in that bit and the clamp.
    EXPECT_EQ(target.KeyGetFlags(0) & 0xf0e, TzKeyFlags::Cubic | TzKeyFlags::TangeantAuto);  // before the keys
    EXPECT_EQ(target.KeyGetFlags(1) & 0xf0e, TzKeyFlags::Cubic | TzKeyFlags::TangeantUser);
    EXPECT_EQ(target.KeyGetRightDerivative(1), 2.0f);
    // TCB becomes auto (time-independent, as every auto key made from its parts) and keeps its clamp.
    EXPECT_EQ(target.KeyGetFlags(2) & 0x7f0e, TzKeyFlags::Cubic | TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClamp |
                                                  TzKeyFlags::GenericTimeIndependent);
    EXPECT_EQ(target.KeyGetFlags(3) & TzKeyFlags::InterpolationMask, TzKeyFlags::Linear);
}

TEST_F(TzCurveBuild, ResampleInPlace)
{
    TzCurve curve;
    curve.KeyAdd(KrzTimeValue(0), LinearKey(0.0f));
    curve.KeyAdd(KrzTimeValue(40), LinearKey(40.0f));
    // The period comes first, then the span from 5 to 20. Samples lie on multiples of the period
    // and do not count from the start, so the first one is at 8 and not at 5. The keys at 0 and 40
    // lie outside the span and stay.
    TzCurveResampleInPlace(&curve, KrzTimeValue(4), KrzTimeValue(5), KrzTimeValue(20), true);
    EXPECT_EQ(Times(curve), (std::vector<std::int64_t>{0, 8, 12, 16, 20, 40}));
    EXPECT_EQ(curve.KeyGetValue(2), 12.0f);
    // An empty span or a period of 0 changes nothing.
    TzCurveResampleInPlace(&curve, KrzTimeValue(0), KrzTimeValue(5), KrzTimeValue(20), true);
    // Here the start, 20, lies after the stop, 5. This counts as an empty span and leaves the six
    // keys alone.
    TzCurveResampleInPlace(&curve, KrzTimeValue(4), KrzTimeValue(20), KrzTimeValue(5), true);
    EXPECT_EQ(curve.KeyGetCount(), 6);
}

TEST_F(TzCurveBuild, ConvertInterpolation)
{
    TzCurve source;
    source.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantAuto));
    source.KeyAdd(Sec(1), CubicKey(2.0f, TzKeyFlags::TangeantAuto));
    source.KeyAdd(Sec(2), CubicKey(0.0f, TzKeyFlags::TangeantAuto));
    // Auto to user keeps the keys and their derivatives.
    TzCurve user;
    // The step plays no part in this conversion: three keys go in and three come out, not one for
    // every quarter second.
    TzCurveConvertInterpolation(&source, &user, TzKeyFlags::Cubic, TzKeyFlags::TangeantUser, Sec(0.25));
    ASSERT_EQ(user.KeyGetCount(), 3);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(user.KeyGetFlags(i) & 0xf0e, TzKeyFlags::Cubic | TzKeyFlags::TangeantUser);
        EXPECT_NEAR(user.KeyGetRightDerivative(i), source.KeyGetRightDerivative(i), 1e-5);
    }
    // To linear: every segment sampled at the step.
    TzCurve linear;
    TzCurveConvertInterpolation(&source, &linear, TzKeyFlags::Linear, 0, Sec(0.25));
    // Two seconds at a step of 0.25 s make 8 steps and so 9 keys. Index 2 is then the sample at
    // 0.5 s, which is compared with the source's own curve.
    EXPECT_EQ(linear.KeyGetCount(), 9);
    EXPECT_NEAR(linear.KeyGetValue(2), source.Evaluate(Sec(0.5)), 1e-6);
    // A step below one tick only copies.
    TzCurve copy;
    TzCurveConvertInterpolation(&source, &copy, TzKeyFlags::Linear, 0, KrzTimeValue(0));
    EXPECT_EQ(copy.KeyGetCount(), 3);
    // The keys stay cubic although linear was asked for, so a caller that passes a step of 0 gets
    // a copy and no conversion.
    EXPECT_EQ(copy.KeyGetFlags(0) & TzKeyFlags::InterpolationMask, TzKeyFlags::Cubic);
    // Into itself.
    TzCurveConvertInterpolation(&source, &source, TzKeyFlags::Linear, 0, Sec(0.5));
    EXPECT_EQ(source.KeyGetCount(), 5);
}

TEST_F(TzCurveBuild, InsertCurve)
{
    TzCurve target;
    AddTicks(target, {0, 100}, CubicKey(1.0f, TzKeyFlags::TangeantUserBreak, 0.0f, 0.0f));
    TzCurve source;
    source.KeyAdd(KrzTimeValue(10), CubicKey(5.0f, TzKeyFlags::TangeantUser, 1.0f, 1.0f));
    source.KeyAdd(KrzTimeValue(20), CubicKey(6.0f, TzKeyFlags::TangeantUser, 1.0f, 1.0f));
    // After the target's last key: appended, the first gets the junction's left tangent.
    TzCurve appended;
    appended.CopyFrom(&target, true);
    // The given time is where the source's first key lands, so the keys at 10 and 20 both move by
    // 190, to 200 and 210. The 3.0 is the left slope for the key at 200.
    appended.InsertCurve(&source, KrzTimeValue(200), 3.0f, false, 0.33333334f);
    EXPECT_EQ(Times(appended), (std::vector<std::int64_t>{0, 100, 200, 210}));
    EXPECT_EQ(appended.KeyGetValue(3), 6.0f);
    EXPECT_NEAR(appended.KeyGetLeftDerivative(2), 3.0f, 1e-6);
    // Overlapping: pasted between the target's keys.
    TzCurve overlapped;
    overlapped.CopyFrom(&target, true);
    // The shift is now 30 ticks, which puts the keys at 40 and 50, inside the target's single
    // segment. The target's key at 100 stays as the last one.
    overlapped.InsertCurve(&source, KrzTimeValue(40), 0.5f, false, 0.33333334f);
    EXPECT_EQ(Times(overlapped), (std::vector<std::int64_t>{0, 40, 50, 100}));
    EXPECT_EQ(overlapped.KeyGetValue(1), 5.0f);
    // Onto itself: from a copy.
    TzCurve self;
    self.CopyFrom(&source, true);
    // The curve grows while it is also the source, so reading it directly could pick up keys just
    // inserted. The copied keys at 10 and 20 move by 90, to 100 and 110.
    self.InsertCurve(&self, KrzTimeValue(100), 0.0f, false, 0.33333334f);
    EXPECT_EQ(Times(self), (std::vector<std::int64_t>{10, 20, 100, 110}));
}

TEST_F(TzCurveBuild, MergeInto)
{
    TzCurve base;
    AddTicks(base, {0, 10, 20, 30, 40}, CubicKey(1.0f, TzKeyFlags::TangeantUser, 0.5f, 0.5f));
    TzCurve overlay;
    AddTicks(overlay, {15, 25}, LinearKey(9.0f));
    TzCurve result;
    // The overlay owns the range from its first to its last key, so the base's key at 20 drops out
    // between 15 and 25. The base's keys at 0, 10, 30 and 40 stay.
    base.MergeInto(&overlay, &result);
    EXPECT_EQ(Times(result), (std::vector<std::int64_t>{0, 10, 15, 25, 30, 40}));
    EXPECT_EQ(result.KeyGetValue(2), 9.0f);
    // The user key before the overlay takes the base's slope there as its next-left one.
    EXPECT_NEAR(Float(result.KeyGet(1).data[1]), base.EvaluateRightDerivative(KrzTimeValue(15)), 1e-6);
    // The last overlay key becomes a broken user key.
    EXPECT_EQ(result.KeyGetFlags(3) & 0xf0e, TzKeyFlags::Cubic | TzKeyFlags::TangeantUserBreak);
    // An overlay covering the base gives a copy of the overlay.
    TzCurve wide;
    AddTicks(wide, {-5, 50}, LinearKey(2.0f));
    // The result still holds the six keys of the previous merge, and these are replaced, not added
    // to.
    base.MergeInto(&wide, &result);
    EXPECT_EQ(Times(result), (std::vector<std::int64_t>{-5, 50}));
    // Into the base itself.
    base.MergeInto(&overlay, &base);
    EXPECT_EQ(Times(base), (std::vector<std::int64_t>{0, 10, 15, 25, 30, 40}));
}

TEST_F(TzCurveBuild, KeyKindsOverATree)
{
    // Z has a curve without keys, so the recursive call must also cope with an empty channel.
    TzCurveNode* node = Keep(Vector("T", "Lcl Translation", 1, {MakeCurve({{0, 1}, {1, 2}}), MakeCurve({{0, 3}}), MakeCurve({})}));
    // The call passes no time-independent bit, yet the check expects it, because setting the auto
    // tangent on a key brings it along.
    TzCurveNodeSetKeyKindRecursive(TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClamp, node);
    for (std::int32_t c = 0; c < 2; ++c) {
        const TzCurve* curve = node->GetChannel(c)->GetCurve();
        EXPECT_EQ(curve->KeyGetFlags(0) & 0x7f0e, TzKeyFlags::Cubic | TzKeyFlags::TangeantAuto | TzKeyFlags::GenericClamp |
                                                      TzKeyFlags::GenericTimeIndependent);
    }
}
