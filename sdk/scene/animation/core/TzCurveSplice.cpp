// Curve splicing: the keys of a time span of a source core pasted into this core, plain, with a
// linearly ramped scale, or offset and mirrored by whole turns; the target keeps the slopes it
// had at the seams. Everything runs inside one modification bracket on this core.
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzCurveNodeInternal.h"

#include <cmath>

namespace krzsdk {

using namespace tzdetail;

namespace {

// Replaces a time span of one curve with keys from another. The three public replace functions
// fill a settings record and hand over to Paste, which does the whole job. Paste resolves the
// span, measures the target's slopes at both seams, clears the span, adds the source keys and
// finally puts the slopes back. The measuring has to come before the clearing, since the old
// slopes cannot be evaluated once the keys are gone. If no source key falls in the span, a flat
// step can be inserted instead.
constexpr std::int64_t kMinusInfinity = KrzTimeValue::MinusInfiniteTicks;
constexpr std::int64_t kInfinity = KrzTimeValue::InfiniteTicks;

enum class PasteKind { Plain, Scaled, Offset };

// The defaults are neutral: factors of 1 and offsets of 0 leave values as they are. valueOffset
// and mirror act on the pasted keys, followingOffset and mirrorFollowing on the target keys after
// them.
struct PasteSettings {
    PasteKind kind = PasteKind::Plain;
    float startFactor = 1.0f;
    float stopFactor = 1.0f;
    float valueOffset = 0.0f;
    float followingOffset = 0.0f;
    bool mirror = false;
    bool mirrorFollowing = false;
};

// A search with a hint of its own leaves the source core unchanged.
double FindIn(const TzCurve& curve, KrzTimeValue time) noexcept
{
    std::int32_t hint = 0;
    return const_cast<TzCurve&>(curve).KeyFind(time, &hint);
}

std::int32_t ToIndex(double index) noexcept
{
    // NaN is the one value that differs from itself, and it maps to -1 like anything below the
    // 32-bit range. Larger values are capped, since converting an out-of-range double to an
    // integer is undefined.
    if (!(index == index) || index < -2147483648.0) return -1;
    if (index > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(index);
}

// Tests for either bit, so broken variants that include one of them pass too; IsExactlyUser below
// compares the whole mode.
bool IsUserOrAuto(std::uint32_t flags) noexcept
{
    return (flags & (TzKeyFlags::TangeantUser | TzKeyFlags::TangeantAuto)) != 0;
}

bool IsExactlyUser(std::uint32_t flags) noexcept
{
    const std::uint32_t mode = flags & TzKeyFlags::TangentModeMask;
    return mode == TzKeyFlags::TangeantUser || mode == TzKeyFlags::TangeantUserBreak;
}

void NegateRightSlope(TzCurve& curve, std::int32_t i) noexcept
{
    const TzKeyAttribute* attribute = curve.KeyGetAttribute(i);
    if (!attribute) return;
    const float slope = WordFloat(attribute->data[TzKeyData::RightSlope]);
    // Zero equals its own negation, so a flat slope is not written and causes no change.
    if (-slope != slope) curve.KeySetDataFloat(i, TzKeyData::RightSlope, -slope);
}

void NegateNextLeftSlope(TzCurve& curve, std::int32_t i) noexcept
{
    const TzKeyAttribute* attribute = curve.KeyGetAttribute(i);
    if (!attribute) return;
    const float slope = WordFloat(attribute->data[TzKeyData::NextLeftSlope]);
    if (-slope != slope) curve.KeySetDataFloat(i, TzKeyData::NextLeftSlope, -slope);
}

// A user key at `time` with the value, its derivatives left to the caller.
void InsertStepKey(TzCurve& curve, KrzTimeValue time, double value) noexcept
{
    // The insertion takes its value from the curve's cache, so the cache must be set for this very
    // time first.
    curve.SetCache(time, value);
    std::int32_t hint = 0;
    curve.KeyInsertAtCachedTime(&hint, TzKeyFlags::Cubic, TzKeyFlags::TangeantUser, 0, true, time, 0.0);
}

std::int32_t IndexAt(TzCurve& curve, KrzTimeValue time) noexcept
{
    std::int32_t hint = 0;
    const double x = curve.KeyFind(time, &hint);
    // KeyFind gives a whole number only on a key, so a fraction, meaning a time between keys,
    // answers -1.
    return x >= 0.0 && x == std::floor(x) ? ToIndex(x) : -1;
}

void Paste(TzCurve& target, const TzCurve* source, KrzTimeValue start, KrzTimeValue stop, bool exactSpan,
           bool insertOnEmpty, KrzTimeValue offset, const PasteSettings& settings) noexcept
{
    // Pasting a curve into itself does nothing here, because the span is cleared before the source
    // is read.
    if (!source || source == &target) return;
    const std::int32_t sourceCount = source->KeyGetCount();
    if (sourceCount == 0 && target.KeyGetCount() == 0) return;
    target.KeyModifyBegin();

    // An infinite bound becomes the source's first or last key. start and stop keep their original
    // values, which later tell whether that side is open.
    const KrzTimeValue s0 = start.Get() == kMinusInfinity && sourceCount > 0 ? source->KeyGetTime(0) : start;
    const KrzTimeValue s1 = stop.Get() == kInfinity && sourceCount > 0 ? source->KeyGetTime(sourceCount - 1) : stop;
    // The span in the target's time: source times 100 to 200 with offset 50 cover 150 to 250. With
    // an empty source the given bounds are used without the offset.
    const KrzTimeValue t0 = sourceCount > 0 ? AddTicks(s0, offset) : start;
    const KrzTimeValue t1 = sourceCount > 0 ? AddTicks(s1, offset) : stop;
    const float leftSlope = target.EvaluateLeftDerivative(t0);
    const float rightSlope = target.EvaluateRightDerivative(t1);
    const bool scaled = settings.kind == PasteKind::Scaled;

    // The first and last source keys of the span.
    std::int32_t first = -1, last = -1;
    if (scaled) {
        // The first source key at or after start - 1 tick, and the first at or after stop.
        first = 0;
        if (sourceCount > 0) {
            const double a = std::ceil(FindIn(*source, AddTicks(start, -1)));
            // -1 marks that no source key lies at or after the start, and pasting is then skipped.
            first = a >= sourceCount ? -1 : ToIndex(a < 0.0 ? 0.0 : a);
            const double b = std::ceil(FindIn(*source, stop));
            last = ToIndex(b < 0.0 ? 0.0 : (b > sourceCount - 1 ? sourceCount - 1 : b));
        }
    } else if (sourceCount > 0) {
        // Rounding up at the start and down at the stop picks the keys lying inside the span.
        const double a = std::ceil(FindIn(*source, s0));
        first = a >= sourceCount ? -1 : ToIndex(a);
        const double b = std::floor(FindIn(*source, s1));
        last = ToIndex(b > sourceCount - 1 ? sourceCount - 1 : b);
    }
    KrzTimeValue startBound = start, stopBound = stop;
    // Unless the exact span is asked for, the bounds tighten to the keys found. With a span of 0
    // to 100 and keys at 10 and 90, the scaling ramp then runs from 10 to 90.
    if (!exactSpan) {
        if (first >= 0 && first < sourceCount) startBound = source->KeyGetTime(first);
        if (last >= 0 && last < sourceCount) stopBound = source->KeyGetTime(last);
    }

    // The start-seam key, found before the span is cleared.
    std::int32_t seamBase = 0;
    if (target.KeyGetCount() > 0) {
        std::int32_t hint = 0;
        const double x = target.KeyFind(t0, &hint);
        // A scaled paste remembers the key at or before t0 and steps forward later if needed; the
        // others remember the first key at or after t0. Keys before the span keep their indices
        // when it is cleared, so the number stays usable.
        seamBase = scaled ? ToIndex(std::floor(x) < 0.0 ? 0.0 : std::floor(x)) : ToIndex(std::ceil(x));
        if (seamBase < 0) seamBase = 0;
    }
    // The range reaches one tick past t1, and one tick before t0 unless scaled. Those are the
    // places where the empty-span branch below puts its outer keys.
    if (scaled) target.KeyRemoveTimeSpan(t0, AddTicks(t1, 1), false);
    else target.KeyRemoveTimeSpan(AddTicks(t0, -1), AddTicks(t1, 1), false);

    // A source whose keys all lie beyond the span has none to paste either: the span is empty.
    const bool pasting = sourceCount > 0 && first >= 0 && first < sourceCount && source->KeyGetTime(first) <= s1;
    std::int32_t lastPasted = 0;
    std::int32_t firstPasted = -1;
    if (pasting) {
        target.InvalidateCache();
        std::int32_t hint = 0;
        double begin = std::ceil(FindIn(*source, startBound));
        std::int32_t i = ToIndex(begin < 0.0 ? 0.0 : begin);
        if (scaled && i < first) i = first;
        // An offset of at most 0.000001 counts as none, and the values are pasted unchanged.
        const bool offsetValues = settings.kind == PasteKind::Offset && std::fabs(settings.valueOffset) > 0.000001f;
        const double spanTicks = static_cast<double>(stopBound.Get()) - static_cast<double>(startBound.Get());
        for (; i >= 0 && i < sourceCount && source->KeyGetTime(i) <= stopBound; ++i) {
            const KrzTimeValue at = AddTicks(source->KeyGetTime(i), offset);
            const std::int32_t landed = target.KeyAddFromCurve(at, *source, i, &hint);
            if (landed < 0) continue;
            lastPasted = landed;
            if (firstPasted < 0) firstPasted = landed;
            const float value = source->KeyGetValue(i);
            if (scaled) {
                const float elapsed = static_cast<float>(static_cast<double>(source->KeyGetTime(i).Get()) -
                                                         static_cast<double>(startBound.Get()));
                // Position within the span from 0 to 1, blending the two factors. Over 0 to 100
                // with factors 1 and 3, a key at 25 gets 0.75 * 1 + 0.25 * 3 = 1.5, so a value of
                // 4 becomes 6. A span of zero length uses the start factor.
                const float along = spanTicks != 0.0 ? elapsed / static_cast<float>(spanTicks) : 0.0f;
                const float factor = (1.0f - along) * settings.startFactor + along * settings.stopFactor;
                target.KeyWriteValue(landed, value * factor);
            } else if (offsetValues) {
                // With offset 360 a value of 30 becomes 390, or 330 when mirrored. Mirroring
                // reverses the direction of the curve, so explicit user slopes must change sign
                // with it.
                target.KeyWriteValue(landed, settings.mirror ? settings.valueOffset - value : settings.valueOffset + value);
                if (settings.mirror && IsExactlyUser(target.KeyGetFlags(landed))) {
                    NegateRightSlope(target, landed);
                    NegateNextLeftSlope(target, landed);
                }
            }
        }
        // The slope arriving at the first pasted key is stored on the key before it, so that one
        // is negated there.
        if (offsetValues && settings.mirror && firstPasted > 0 && IsExactlyUser(target.KeyGetFlags(firstPasted - 1)))
            NegateNextLeftSlope(target, firstPasted - 1);

        const std::int32_t count = target.KeyGetCount();
        // An open start has no seam to preserve. Otherwise the key at or just after t0 gets back
        // the left slope the target had there before the span was cleared.
        if (startBound.Get() != kMinusInfinity && count > 0 && seamBase < count) {
            std::int32_t seam = seamBase;
            if (scaled) {
                if (target.KeyGetTime(seamBase) < t0 && seamBase + 1 < count) seam = seamBase + 1;
                target.KeySetLeftDerivative(seam, leftSlope);
            } else if (target.KeyGetTime(seamBase) <= t1) {
                if (seamBase + 1 < count && target.KeyGetTime(seamBase) < t0) seam = seamBase + 1;
                // Outside scaled pastes the slope is restored only on keys with a user or auto
                // mode.
                if (IsUserOrAuto(target.KeyGetFlags(seam))) target.KeySetLeftDerivative(seam, leftSlope);
            }
        }
        // The counterpart at the other end: the last pasted key leaves with the slope the target
        // had at t1.
        if (stopBound.Get() != kInfinity && count > 0 && IsUserOrAuto(target.KeyGetFlags(lastPasted)))
            target.KeySetRightDerivative(lastPasted, rightSlope);

        if (settings.kind == PasteKind::Offset && firstPasted >= 0 && std::fabs(settings.followingOffset) > 0.000001f) {
            // Moves the target keys behind the span, so that they can continue from the shifted
            // values. The count was taken after the paste and includes the new keys.
            for (std::int32_t k = lastPasted + 1; k < count; ++k) {
                const float value = target.KeyGetValue(k);
                if (settings.mirrorFollowing) {
                    target.KeyWriteValue(k, settings.followingOffset - value);
                    if (IsExactlyUser(target.KeyGetFlags(k))) {
                        NegateRightSlope(target, k);
                        NegateNextLeftSlope(target, k);
                    }
                } else {
                    target.KeyWriteValue(k, settings.followingOffset + value);
                }
            }
            if (settings.mirrorFollowing && IsExactlyUser(target.KeyGetFlags(lastPasted)))
                NegateNextLeftSlope(target, lastPasted);
        }
    } else if (insertOnEmpty && !scaled) {
        // No source key in the span: a flat step at the source's default value.
        const bool open = startBound.Get() != kMinusInfinity;
        const bool close = stopBound.Get() != kInfinity;
        // The outer keys, one tick outside the span, hold the target's own values, so the step to
        // the default value takes a single tick. A span of 100 to 200 gives keys at 99, 100, 200
        // and 201; an open side leaves out its outer key.
        const KrzTimeValue before = AddTicks(t0, -1), after = AddTicks(t1, 1);
        if (open) InsertStepKey(target, before, target.Evaluate(before));
        if (close) InsertStepKey(target, after, target.Evaluate(after));
        InsertStepKey(target, t0, source->GetDefaultValue());
        InsertStepKey(target, t1, source->GetDefaultValue());
        if (open) {
            const std::int32_t at = IndexAt(target, t0);
            // Zero slopes into and out of the key at t0. Together with the same treatment at t1,
            // they keep the stretch between the two keys flat.
            if (at > 0) target.KeySetDataFloat(at - 1, TzKeyData::NextLeftSlope, 0.0f);
            if (at >= 0) target.KeySetDataFloat(at, TzKeyData::RightSlope, 0.0f);
        }
        if (close) {
            const std::int32_t at = IndexAt(target, t1);
            if (at >= 0) target.KeySetDataFloat(at, TzKeyData::RightSlope, 0.0f);
            if (at > 0) target.KeySetDataFloat(at - 1, TzKeyData::NextLeftSlope, 0.0f);
        }
    }
    target.KeyModifyEnd();
}

} // namespace

// The default settings make this a plain paste with values unchanged. Resampling in place uses it
// to swap a span for its samples.
void TzCurve::Replace(const TzCurve* source, KrzTimeValue start, KrzTimeValue stop, bool exactSpan, bool insertOnEmpty,
                      KrzTimeValue timeOffset) noexcept
{
    Paste(*this, source, start, stop, exactSpan, insertOnEmpty, timeOffset, PasteSettings{});
}

void TzCurve::ReplaceScaled(const TzCurve* source, KrzTimeValue start, KrzTimeValue stop, float startFactor,
                            float stopFactor, bool exactSpan, bool insertOnEmpty, KrzTimeValue timeOffset) noexcept
{
    PasteSettings settings;
    settings.kind = PasteKind::Scaled;
    // The factors hold at the two ends of the span, and keys in between get a linear blend.
    settings.startFactor = startFactor;
    settings.stopFactor = stopFactor;
    Paste(*this, source, start, stop, exactSpan, insertOnEmpty, timeOffset, settings);
}

void TzCurve::ReplaceOffset(const TzCurve* source, KrzTimeValue start, KrzTimeValue stop, float valueOffset,
                            float followingOffset, bool mirror, bool mirrorFollowing, bool exactSpan, bool insertOnEmpty,
                            KrzTimeValue timeOffset) noexcept
{
    // Only offset pastes reach the target keys after the span, through followingOffset.
    PasteSettings settings;
    settings.kind = PasteKind::Offset;
    settings.valueOffset = valueOffset;
    settings.followingOffset = followingOffset;
    settings.mirror = mirror;
    settings.mirrorFollowing = mirrorFollowing;
    Paste(*this, source, start, stop, exactSpan, insertOnEmpty, timeOffset, settings);
}

// Answers true at the first cubic key in plain auto mode whose stored auto slopes are zero on both
// sides. The search starts at the second key, so curves with fewer than two keys answer false.
bool TzCurve::HasFlatAutoKey() const noexcept
{
    for (std::int32_t i = 1; i < mCount; ++i) {
        const TzKeyAttribute* attribute = Attr(i);
        if (!attribute || !IsCubic(attribute->flags) || Mode(attribute->flags) != TzKeyFlags::TangeantAuto) continue;
        if (WordFloat(attribute->data[TzKeyData::RightAuto]) == 0.0f && WordFloat(attribute->data[TzKeyData::NextLeftAuto]) == 0.0f)
            return true;
    }
    return false;
}

} // namespace krzsdk
