// Building curves out of others: inserting a whole curve, merging an overlay, resampling at a
// fixed period (new keys, keys of the source's kinds, or in place), converting keys to another
// interpolation, and setting the key kind over a curve-node tree.
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzCurveNodeInternal.h"
#include "scene/animation/core/TzKeyPools.h"

#include <cmath>

namespace krzsdk {

using namespace tzdetail;

namespace {

// Writes keys into a target curve by reading another curve's values, slopes and records. The
// sampling and merging routines work out how many keys they need first, then open a modification
// bracket, empty the target through ClearForKeys and fill it by ascending index. Where the target
// may also be an input, the work is done from or into a temporary copy, because clearing would
// destroy the keys still to be read. A key's record holds its own right slope and also the left
// slope of the key after it, so cutting or joining segments means patching the record of the key
// before the seam.
constexpr std::uint32_t kAttributesChanged = TzCurveChange::ChangeKeyAttributes | TzCurveChange::ChangeKeys;
constexpr float kOneThird = 0.33333334f;

// The whole mode is compared, not one bit, so a mode that merely shares a bit with the user modes
// does not pass. Merging relies on this to patch seams only where slopes are explicit.
bool IsExactlyUser(std::uint32_t flags) noexcept
{
    const std::uint32_t mode = Mode(flags);
    return IsCubic(flags) && (mode == TzKeyFlags::TangeantUser || mode == TzKeyFlags::TangeantUserBreak);
}

// Samples at start + i period for i = 0 .. n, plus one at stop when `extra`; false for a span or a
// count the key indices cannot hold.
bool SampleCount(KrzTimeValue start, KrzTimeValue stop, KrzTimeValue period, bool includeStop, std::int64_t& n,
                 bool& extra) noexcept
{
    if (!(start < stop) || period.Get() <= 0) return false;
    // The difference of two 64-bit times can exceed 64 bits, hence the wide type.
    const __int128 span = static_cast<__int128>(stop.Get()) - start.Get();
    const __int128 steps = span / period.Get();
    // With start 0, stop 10 and period 4 there are 2 whole steps and a remainder of 2, so the
    // samples fall at 0, 4, 8 and, when stop is wanted, 10. With stop 8 the last regular sample
    // already lands on it and no extra one is made.
    extra = includeStop && span % period.Get() != 0;
    if (steps + 1 + (extra ? 1 : 0) > INT32_MAX) return false;
    // n is the index of the last regular sample, not a count: callers loop up to and including n
    // and reserve n + 1 keys.
    n = static_cast<std::int64_t>(steps);
    return true;
}

// Each time is computed from start rather than by adding to the previous one. The product is
// formed in 128 bits; for an i within the range SampleCount accepted, the result lies between
// start and stop and fits the cast.
KrzTimeValue SampleTime(KrzTimeValue start, KrzTimeValue period, std::int64_t i) noexcept
{
    return KrzTimeValue(static_cast<std::int64_t>(static_cast<__int128>(start.Get()) + static_cast<__int128>(period.Get()) * i));
}

} // namespace

// The old count is read before ReserveImpl so that the removal can be recorded against the size
// the curve had. A curve that was already empty records no removal, and a failed reservation
// returns before anything is recorded.
bool TzCurve::ClearForKeys(std::int64_t n) noexcept
{
    const std::int32_t former = mCount;
    if (!ReserveImpl(n, true)) return false;
    if (former > 0) {
        RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, 0);
        RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, former);
    }
    return true;
}

// --- InsertCurve -----------------------------------------------------------------------------------

void TzCurve::InsertCurve(const TzCurve* source, KrzTimeValue time, float derivative, bool weighted, float weight) noexcept
{
    // Packs the loose arguments into a tangent description without velocity and forwards to the
    // other overload, which applies it as the left tangent of the first pasted key.
    KrzAnimCurveTangentInfo junction;
    junction.derivative = derivative;
    junction.weighted = weighted;
    junction.weight = weight;
    junction.velocity = 0.0f;
    junction.autoValue = 0.0f;
    junction.hasVelocity = false;
    InsertCurve(source, time, junction);
}

// Shifts the source so that its first key lands on `time`, then takes one of two paths: keys are
// placed by search when the target has a key at or after that point, and appended otherwise. With
// target keys at 0, 10 and 20, pasting at 15 or 20 searches, while pasting at 25 appends.
void TzCurve::InsertCurve(const TzCurve* source, KrzTimeValue time, const KrzAnimCurveTangentInfo& junction) noexcept
{
    if (!source || source->mCount == 0) return;
    if (source == this) {
        // Pasting a core into itself reads from a copy: the source must not move under the paste.
        TzCurve copy;
        copy.CopyFrom(this, true);
        // A copy that came out with fewer keys than this curve is not pasted, so the curve stays
        // as it was instead of receiving part of itself.
        if (copy.mCount == mCount) InsertCurve(&copy, time, junction);
        return;
    }
    const std::int32_t sourceCount = source->mCount;
    const KrzTimeValue first = source->Slot(0)->time;
    const KrzTimeValue delta = SubtractTicks(time, first);
    std::int32_t hint = mSearchHint;
    if (mCount > 0 && Slot(mCount - 1)->time >= AddTicks(first, delta)) {
        ReserveImpl(static_cast<std::int64_t>(mCount) + sourceCount, false);
        KeyModifyBegin();
        for (std::int32_t i = 0; i < sourceCount; ++i) {
            // The hint is carried from one key to the next, since the landing times ascend with
            // the source keys. A negative index means the key was not placed, and it is skipped.
            const std::int32_t l = KeyAddFromCurve(AddTicks(source->Slot(i)->time, delta), *source, i, &hint);
            if (l < 0) continue;
            if (l > 0) {
                // Key l now starts the segment whose left end key l - 1 described.
                const TzKeyAttribute* before = Attr(l - 1);
                if (before) {
                    // The old segment from l - 1 is now split at l, so its arrival slope, weight
                    // and weighted bit move to key l. On the next round key l is the one before,
                    // and the same values move on again, so they end up on the last pasted key,
                    // which leads into the target's next key.
                    const float nextLeft = WordFloat(before->data[TzKeyData::NextLeftSlope]);
                    const float weight = DecodeHalf(before->data, TzKeyData::NextLeftWeight);
                    const std::uint32_t weightedBit = before->flags & TzKeyFlags::WeightedNextLeft;
                    KeySetDataFloat(l, TzKeyData::NextLeftSlope, nextLeft);
                    KeySetDataFloat(l, TzKeyData::NextLeftWeight, weight);
                    KeySetTangentWeightedFlags(l, weightedBit, TzKeyFlags::WeightedNextLeft);
                }
            }
            if (i > 0) {
                // The left side of source key i is described by the record of key i - 1, so weight
                // and weighted mode are fetched there. Without a record the weight is one third
                // and the tangent counts as unweighted.
                const TzKeyAttribute* previous = source->Attr(i - 1);
                const bool weightedLeft = previous && (previous->flags & TzKeyFlags::WeightedNextLeft);
                const float weight = previous ? DecodeHalf(previous->data, TzKeyData::NextLeftWeight) : kOneThird;
                KeySetLeftTangentWeight(l, weight, false);
                KeySetLeftTangentWeightedMode(l, weightedLeft);
            }
            // The first pasted key has no source segment on its left, so the caller's junction
            // describes how the target arrives at it. Later keys keep the left derivative they had
            // in the source.
            KeySetLeftDerivativeInfo(l, i == 0 ? junction : source->KeyGetLeftDerivativeInfo(i), false);
        }
        KeyModifyEnd();
    } else {
        const bool hadKeys = mCount > 0;
        const std::int32_t firstIndex = mCount;
        ReserveImpl(static_cast<std::int64_t>(mCount) + sourceCount, false);
        KeyModifyBegin();
        for (std::int32_t i = 0; i < sourceCount; ++i) KeyAppendFromCurve(AddTicks(source->Slot(i)->time, delta), *source, i);
        // firstIndex is where the first appended key lands. The junction needs a key before it, so
        // it is skipped for a target that was empty, and also when nothing could be appended.
        if (hadKeys && firstIndex < mCount) KeySetLeftDerivativeInfo(firstIndex, junction, false);
        KeyModifyEnd();
    }
    InvalidateCache();
}

// --- MergeInto -------------------------------------------------------------------------------------

void TzCurve::MergeInto(const TzCurve* overlay, TzCurve* result) noexcept
{
    // Overlay keys replace the base keys within the overlay's time span, and base keys outside the
    // span are kept around them. Both inputs stay unchanged unless one of them is the result.
    if (!overlay || !result) return;
    if (result == this || result == overlay) {
        // The merge reads both inputs while it writes the result: build it apart, then copy.
        TzCurve merged;
        MergeInto(overlay, &merged);
        result->CopyFrom(&merged, true);
        return;
    }
    // With no base keys the result is the overlay; if the overlay is empty too, the result is left
    // untouched.
    if (mCount == 0) {
        if (overlay->mCount > 0) result->CopyFrom(overlay, true);
        return;
    }
    if (overlay->mCount == 0) {
        result->CopyFrom(this, true);
        return;
    }
    const KrzTimeValue a = overlay->Slot(0)->time;
    const KrzTimeValue c = overlay->Slot(overlay->mCount - 1)->time;
    // When the overlay's span covers every base key, none of them survives, so a plain copy is
    // enough and there are no seams to patch.
    if (Slot(0)->time >= a && Slot(mCount - 1)->time <= c) {
        result->CopyFrom(overlay, true);
        return;
    }
    std::int32_t hint = 0;
    // KeyFind answers a fractional index between keys, so rounding up gives the number of base
    // keys before the overlay, and rounding down at c gives the last base key to drop. With base
    // keys at 0, 10, 20, 30 and an overlay from 12 to 18, n is 2 and g is 1: two base keys come
    // before it and two after. A base key exactly at a or c gives way to the overlay.
    const double na = std::ceil(KeyFind(a, &hint));
    hint = 0;
    const double gc = std::floor(KeyFind(c, &hint));
    const std::int32_t n = na < 0.0 ? 0 : static_cast<std::int32_t>(na);
    const std::int32_t g = gc < 0.0 ? -1 : static_cast<std::int32_t>(gc);
    // Added in 64 bits, so the sum cannot overflow before the reservation judges it.
    const std::int64_t total = static_cast<std::int64_t>(n) + overlay->mCount + (mCount - 1 - g);
    result->KeyModifyBegin();
    if (!result->ClearForKeys(total)) {
        result->KeyModifyEnd();
        return;
    }
    std::int32_t at = 0;
    for (std::int32_t i = 0; i < n; ++i) result->KeySetFromCurve(at++, *this, i);
    for (std::int32_t i = 0; i < overlay->mCount; ++i) result->KeySetFromCurve(at++, *overlay, i);
    const std::int32_t lastOverlay = at - 1;
    for (std::int32_t i = g + 1; i < mCount; ++i) result->KeySetFromCurve(at++, *this, i);
    // The last base key before the overlay used to lead to another base key, and its segment now
    // ends at a. Its stored arrival slope is therefore replaced by the base curve's own slope at
    // a. n < mCount makes sure there was such a segment to cut.
    if (n - 1 >= 0 && n < mCount && IsExactlyUser(KeyGetFlags(n - 1)))
        result->KeySetDataFloat(n - 1, TzKeyData::NextLeftSlope, EvaluateRightDerivative(a));
    if (g >= 0 && g < mCount - 1 && IsExactlyUser(KeyGetFlags(g))) {
        // The last overlay key takes over the rest of the base segment that c cuts. It becomes a
        // cubic key with broken user tangents, leaving with the base slope at c and arriving at
        // base key g + 1 with the slope stored on key g.
        result->KeySetInterpolation(lastOverlay, TzKeyFlags::Cubic);
        if (result->WriteFlags(lastOverlay, TzKeyFlags::TangeantUserBreak, 0x7300 | TzKeyFlags::TangeantUserBreak))
            result->RecordChange(kAttributesChanged, lastOverlay);
        result->KeySetDataFloat(lastOverlay, TzKeyData::RightSlope, EvaluateLeftDerivative(c));
        const TzKeyAttribute* base = Attr(g);
        result->KeySetDataFloat(lastOverlay, TzKeyData::NextLeftSlope, base ? WordFloat(base->data[TzKeyData::NextLeftSlope]) : 0.0f);
    }
    result->KeyModifyEnd();
}

// --- Resampling ------------------------------------------------------------------------------------

void TzCurve::ResampleTo(TzCurve* target, KrzTimeValue start, KrzTimeValue stop, KrzTimeValue period,
                         std::uint32_t interpolation, std::uint32_t tangentMode, bool includeStop) noexcept
{
    std::int64_t n = 0;
    bool extra = false;
    // All refusals come before the target is touched, so a bad span, period or count leaves its
    // keys as they were.
    if (!target || !SampleCount(start, stop, period, includeStop, n, extra)) return;
    if (target == this) {
        TzCurve copy;
        copy.CopyFrom(this, true);
        copy.ResampleTo(target, start, stop, period, interpolation, tangentMode, includeStop);
        return;
    }
    target->KeyModifyBegin();
    // Samples 0 to n make n + 1 keys, plus one at stop when the period does not divide the span.
    if (target->ClearForKeys(n + 1 + (extra ? 1 : 0))) {
        std::int32_t hint = 0;
        auto put = [&](std::int32_t i, KrzTimeValue t) {
            // The value comes from the source at t, while slopes are zero and weights one third.
            // Times ascend, so the shared hint lets each evaluation start near the last one.
            target->KeySet(i, t, Evaluate(t, &hint), interpolation, tangentMode, 0.0f, 0.0f, 0, kOneThird, kOneThird, 0.0f, 0.0f);
        };
        for (std::int64_t i = 0; i <= n; ++i) put(static_cast<std::int32_t>(i), SampleTime(start, period, i));
        if (extra) put(static_cast<std::int32_t>(n + 1), stop);
    }
    target->KeyModifyEnd();
}

// Like ResampleTo, but each new key takes its interpolation and tangent mode from the source key
// whose segment contains it. Samples outside the source's key range become cubic keys with auto
// tangents.
void TzCurve::ResampleKeepingTangents(TzCurve* target, KrzTimeValue start, KrzTimeValue stop, KrzTimeValue period,
                                      bool includeStop) noexcept
{
    std::int64_t n = 0;
    bool extra = false;
    if (!target || !SampleCount(start, stop, period, includeStop, n, extra)) return;
    if (target == this) {
        TzCurve copy;
        copy.CopyFrom(this, true);
        copy.ResampleKeepingTangents(target, start, stop, period, includeStop);
        return;
    }
    target->KeyModifyBegin();
    if (target->ClearForKeys(n + 1 + (extra ? 1 : 0))) {
        std::int32_t hint = 0;
        auto put = [&](std::int32_t i, KrzTimeValue t) {
            const float value = Evaluate(t, &hint);
            std::uint32_t interpolation = TzKeyFlags::Cubic, mode = TzKeyFlags::TangeantAuto;
            float right = 0.0f, left = 0.0f;
            bool user = false;
            const double x = mCount > 0 ? KeyFind(t) : -1.0;
            if (x >= 0.0 && t <= Slot(mCount - 1)->time) {
                // Truncating the fractional index picks the key that starts the segment: 2.7 gives
                // key 2.
                const std::uint32_t flags = KeyGetFlags(static_cast<std::int32_t>(x));
                interpolation = Interp(flags);
                if (IsCubic(flags)) {
                    mode = flags & TzKeyFlags::TangentModeWithOverridesMask;
                    // TCB parameters are not carried over to the new keys, so such a segment is
                    // sampled as auto, keeping just the 0x7000 bits of its mode.
                    if (Mode(flags) == TzKeyFlags::TangeantTCB) mode = TzKeyFlags::TangeantAuto | (mode & 0x7000);
                    user = IsUserMode(flags);
                    if (user) {
                        // The source key's stored slopes hold at its own time, not at t, so both
                        // sides are measured on the curve at the sample.
                        right = EvaluateRightDerivative(t);
                        left = EvaluateLeftDerivative(t);
                    }
                } else {
                    mode = flags & TzKeyFlags::TangentModeMask;
                }
            }
            target->KeySet(i, t, value, interpolation, mode, right, left, 0, kOneThird, kOneThird, 0.0f, 0.0f);
            if (user) {
                target->KeySetRightDerivative(i, right);
                // The left slope of key i is kept with key i - 1, which is why the samples are
                // written in ascending order.
                target->KeySetLeftDerivative(i, left);
            }
        };
        for (std::int64_t i = 0; i <= n; ++i) put(static_cast<std::int32_t>(i), SampleTime(start, period, i));
        if (extra) put(static_cast<std::int32_t>(n + 1), stop);
    }
    target->KeyModifyEnd();
}

// Samples the curve into a temporary one, then replaces the span with the result, so evaluation is
// finished before any key of the curve changes.
void TzCurveResampleInPlace(TzCurve* curve, KrzTimeValue period, KrzTimeValue start, KrzTimeValue stop,
                            bool alignToPeriod) noexcept
{
    if (!curve || !(start < stop) || period.Get() <= 0) return;
    const std::int32_t count = curve->KeyGetCount();
    // Infinite bounds shrink to the first and last key. An empty curve, or one with a single key
    // when both bounds are infinite, ends with start equal to stop and is left alone by the check
    // below.
    if (start.Get() == KrzTimeValue::MinusInfiniteTicks) start = count > 0 ? curve->KeyGetTime(0) : KrzTimeValue(0);
    if (stop.Get() == KrzTimeValue::InfiniteTicks) stop = count > 0 ? curve->KeyGetTime(count - 1) : start;
    KrzTimeValue t = start;
    const std::int64_t p = period.Get();
    if (alignToPeriod && start.Get() % p != 0) {
        // Moves the first sample up to the next multiple of the period: start 10 with period 4
        // gives 8, then 12. When the rounded value is zero or negative, as for start 3, sampling
        // begins at start itself.
        const std::int64_t aligned = p * (start.Get() / p);
        t = aligned <= 0 ? start : KrzTimeValue(aligned + p);
    }
    if (!(t < stop)) return;
    // Counts the samples that fit up to stop: from 12 to 30 with period 4 there are 5, the last at
    // 28. No additional sample is made at stop.
    const __int128 samples = (static_cast<__int128>(stop.Get()) - t.Get()) / p + 1;
    if (samples > INT32_MAX) return;
    TzCurve keys;
    if (!keys.ResizeKeyBuffer(static_cast<std::int32_t>(samples))) return;
    std::int32_t hint = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(samples); ++i) {
        const KrzTimeValue at = SampleTime(t, period, i);
        keys.KeyAppend(at, curve->Evaluate(at, &hint));
    }
    // The span replaced is start to stop, not first to last sample, so old keys between start and
    // an aligned first sample go as well.
    curve->Replace(&keys, start, stop, true, true, KrzTimeValue(0));
}

// --- Converting the interpolation ------------------------------------------------------------------

TzCurve* TzCurveConvertInterpolation(TzCurve* source, TzCurve* target, std::uint32_t interpolation,
                                     std::uint32_t tangentMode, KrzTimeValue step) noexcept
{
    if (!source || !target) return target;
    if (source == target) {
        TzCurve copy;
        copy.CopyFrom(source, true);
        return TzCurveConvertInterpolation(&copy, target, interpolation, tangentMode, step);
    }
    // The target begins as a full copy, and the loop below overwrites or adds keys at times read
    // from the source. Those indices stay valid because the source does not change.
    target->CopyFrom(source, true);
    // A step below one tick would never reach the next key.
    if (step.Get() <= 0) return target;
    const bool wantCubic = (interpolation & TzKeyFlags::InterpolationMask) == TzKeyFlags::Cubic;
    const std::uint32_t wantMode = tangentMode & TzKeyFlags::TangentModeMask;
    TzCurveKey sampled;
    // Template for the sampled keys; only time and value differ from one to the next.
    sampled.flags = (interpolation & TzKeyFlags::InterpolationMask) | (tangentMode & TzKeyFlags::TangentModeWithOverridesMask);
    if (wantCubic && (tangentMode & TzKeyFlags::TangeantAuto)) sampled.flags |= TzKeyFlags::GenericTimeIndependent;
    sampled.data[2] = TzKeyData::DefaultWeightWord;
    const std::int32_t count = source->KeyGetCount();
    std::int32_t hint = 0;
    target->KeyModifyBegin();
    auto resample = [&](KrzTimeValue t, KrzTimeValue end, const TzCurveKey& kind) {
        std::int32_t addHint = 0;
        for (KrzTimeValue at = t;;) {
            TzCurveKey key = kind;
            key.value = source->Evaluate(at, &hint);
            target->KeyAdd(at, key, &addHint);
            const KrzTimeValue next = AddTicks(at, step);
            // A key is written before the end is tested, so the last source key, whose end equals
            // its own time, still yields one. From 0 to 10 with step 4 the keys are at 0, 4 and 8;
            // the one at 10 belongs to the next round. The second test stops the loop when adding
            // the step no longer advances the time.
            if (!(next < end) || next == at) break;
            at = next;
        }
    };
    for (std::int32_t k = 0; k < count; ++k) {
        const KrzTimeValue t = source->KeyGetTime(k);
        const KrzTimeValue end = k + 1 < count ? source->KeyGetTime(k + 1) : t;
        const std::uint32_t flags = source->KeyGetFlags(k);
        const bool cubic = IsCubic(flags);
        // A segment of another interpolation cannot be expressed by its end keys alone, so it is
        // sampled along its whole length.
        if (Interp(flags) != (interpolation & TzKeyFlags::InterpolationMask)) {
            resample(t, end, sampled);
            continue;
        }
        if (!cubic) {
            target->KeyAddFromCurve(t, *source, k);
            continue;
        }
        const std::uint32_t mode = Mode(flags);
        if (mode == wantMode) {
            target->KeyAddFromCurve(t, *source, k);
            continue;
        }
        const bool fromAuto = mode == TzKeyFlags::TangeantAuto || mode == TzKeyFlags::TangeantAutoBreak;
        // Going from auto to user, or from joined to broken user tangents, needs no extra keys:
        // the slopes the curve has now are written down as explicit ones.
        const bool toUser = wantMode == TzKeyFlags::TangeantUser && fromAuto;
        const bool toBreak = wantMode == TzKeyFlags::TangeantUserBreak && (fromAuto || mode == TzKeyFlags::TangeantUser);
        if (toUser || toBreak) {
            TzCurveKey key;
            key.value = source->KeyGetValue(k);
            key.flags = TzKeyFlags::Cubic | wantMode;
            // Both slopes of the segment are stored on its starting key. The last key starts no
            // segment, so its slopes are zero.
            key.data[TzKeyData::RightSlope] = FloatWord(k + 1 < count ? source->KeyGetRightDerivative(k) : 0.0f);
            key.data[TzKeyData::NextLeftSlope] = FloatWord(k + 1 < count ? source->KeyGetLeftDerivative(k + 1) : 0.0f);
            key.data[2] = TzKeyData::DefaultWeightWord;
            target->KeyAdd(t, key);
            continue;
        }
        // The remaining cubic mode changes, such as user to auto, could alter the shape between
        // keys, so the segment is sampled at the step instead.
        TzCurveKey kind = sampled;
        kind.flags = (kind.flags & ~TzKeyFlags::InterpolationMask) | TzKeyFlags::Cubic;
        if (tangentMode & TzKeyFlags::TangeantAuto) kind.flags |= TzKeyFlags::GenericTimeIndependent;
        resample(t, end, kind);
    }
    target->KeyModifyEnd();
    return target;
}

// --- Key kinds over a tree -------------------------------------------------------------------------

void TzCurve::KeySetKind(std::int32_t i, std::uint32_t interpolation, std::uint32_t tangentMode) noexcept
{
    if (!Valid(i)) return;
    // The interpolation is written first because the cubic test below reads it back from the key.
    KeySetInterpolation(i, interpolation);
    std::uint32_t bits = tangentMode & TzKeyFlags::TangentModeWithOverridesMask;
    if (IsCubic(KeyGetFlags(i)) && (tangentMode & TzKeyFlags::TangeantAuto)) bits |= TzKeyFlags::GenericTimeIndependent;
    if (WriteFlags(i, bits, TzKeyFlags::TangentModeWithOverridesMask)) RecordChange(kAttributesChanged, i);
}

// Visits the child channels first, then the node's own curve. Every curve gets one modification
// bracket around all its keys, and a null node ends the descent.
void TzCurveNodeSetKeyKindRecursive(std::uint32_t interpolation, std::uint32_t tangentMode, TzCurveNode* node) noexcept
{
    if (!node) return;
    for (std::int32_t c = 0; c < node->GetChannelCount(); ++c)
        TzCurveNodeSetKeyKindRecursive(interpolation, tangentMode, node->GetChannel(c));
    if (TzCurve* curve = node->GetCurve()) {
        curve->KeyModifyBegin();
        for (std::int32_t i = 0; i < curve->KeyGetCount(); ++i) curve->KeySetKind(i, interpolation, tangentMode);
        curve->KeyModifyEnd();
    }
}

} // namespace krzsdk
