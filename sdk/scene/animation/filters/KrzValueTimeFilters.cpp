// Filters on values and times: scaling, scale compensation, time shift and scale, resampling.
#include "scene/animation/filters/KrzCurveFilters.h"

#include "foundation/KrzArray.h"
#include "scene/animation/filters/KrzFilterReport.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzProperty.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <cmath>
#include <cstdint>

namespace krzsdk {

namespace {

using filterdetail::Report;

// Reported by the time shift and scale filter both for neutral settings and for a move that the
// core turned down.
constexpr const char* kNoChange = "No key were changed by filter";
constexpr const char* kOnlyTwo = "This filter only works on 2 curves";

} // namespace

// --- KrzScaleFilter ---------------------------------------------------------------------------------

void KrzScaleFilter::Reset() noexcept
{
    KrzCurveFilter::Reset();
    // Apply turns down a factor of 1.0, so a reset filter does nothing until a scale is set.
    mScale = 1.0;
}

bool KrzScaleFilter::Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (mScale == 0.0 || mScale == 1.0) {
        Report(status, "FilterScale, No key were changed by filter");
        return false;
    }
    // A curve without keys counts as success, so one empty channel does not make the node overload
    // return false.
    if (!curve || curve->KeyGetCount() == 0) return true;
    const int a = GetStartKey(curve), b = GetStopKey(curve);
    const float factor = static_cast<float>(mScale);
    curve->KeyModifyBegin();
    for (int k = a; k <= b; ++k) {
        curve->KeyMultValue(k, factor);
        // A negative factor mirrors the curve, so the slopes of cubic keys with user or auto
        // tangents must change sign too. With a factor of -1, values 2 and 5 become -2 and -5, and
        // a slope of 3 becomes -3.
        if (mScale > 0.0 || curve->KeyGetInterpolation(k) != TzKeyFlags::Cubic) continue;
        const std::uint32_t mode = curve->KeyGetTangentMode(k) & TzKeyFlags::TangentModeMask;
        if (!(mode & (TzKeyFlags::TangeantUser | TzKeyFlags::TangeantAuto))) continue;
        // Both slopes are read before either is written, so the second write does not depend on
        // what the first did to the key.
        const float right = curve->KeyGetRightDerivative(k), left = curve->KeyGetLeftDerivative(k);
        curve->KeySetRightDerivative(k, -right);
        curve->KeySetLeftDerivative(k, -left);
    }
    curve->KeyModifyEnd();
    return true;
}

// Scales the value held by each valid channel as well as its curve. The loop goes on after a
// failure, and one failing curve is enough to make the result false. The curve overload clears the
// status on entry, so afterwards it describes the last curve handled.
bool KrzScaleFilter::Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept
{
    if (!node) return false;
    bool result = true;
    for (int i = 0; i < node->GetChannelsCount(); ++i) {
        KrzProperty channel = node->GetChannel(i);
        const float value = channel.IsValid() ? channel.GetFloat() : 0.0f;
        if (channel.IsValid()) channel.SetFloat(value * static_cast<float>(mScale));
        if (KrzAnimCurve* curve = node->GetCurve(i))
            if (!Apply(curve, status)) result = false;
    }
    return result;
}

// --- KrzScaleCompensateFilter -------------------------------------------------------------------------

bool KrzScaleCompensateFilter::Apply(KrzAnimCurve*, KrzStatus* status) noexcept
{
    // Compensation needs a child and a parent curve together, so the single-curve form fails
    // whatever it is given.
    if (status) status->Clear();
    Report(status, kOnlyTwo);
    return false;
}

// Divides the child curve, curves[0], by the parent curve, curves[1], at each child key. The child
// is first resampled over the joint time span of both curves, so that it has keys where the parent
// varies between the child's own keys.
bool KrzScaleCompensateFilter::ApplyCompensation(KrzAnimCurve** curves, int count, const KrzIOSettings* settings,
                                                 KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (!curves || count != 2) {
        Report(status, kOnlyTwo);
        return false;
    }
    TzCurve* child = curves[0] ? curves[0]->GetTzCurve() : nullptr;
    TzCurve* parent = curves[1] ? curves[1]->GetTzCurve() : nullptr;
    if (!child || !parent || !settings) return false;
    // The inverted start values let the first key found replace both. If neither curve has keys,
    // start stays after stop and the resampling below is skipped.
    KrzTimeValue start = KrzTimeValue::Infinite, stop = KrzTimeValue::MinusInfinite;
    for (TzCurve* curve : {child, parent}) {
        const std::int32_t n = curve->KeyGetCount();
        if (n == 0) continue;
        if (curve->KeyGetTime(0) < start) start = curve->KeyGetTime(0);
        if (curve->KeyGetTime(n - 1) > stop) stop = curve->KeyGetTime(n - 1);
    }
    const double rate = settings->GetDoubleProp("Import|IncludeGrp|Animation|SamplingPanel|CurveFilterSamplingRate", 30.0);
    KrzTimeValue period;
    period.SetSecondDouble(1.0 / rate);
    if (period.Get() > 0) {
        // Moves both ends onto multiples of the period, so the samples fall on a grid that does
        // not depend on where the first key lies.
        start = (start / period) * period;
        stop = (stop / period) * period;
    }
    // The child is rewritten key by key below, so its old shape must be read from a copy.
    TzCurve* copy = child->Clone(KrzTimeValue::MinusInfinite, KrzTimeValue::Infinite);
    if (!copy) return false;
    child->KeyModifyBegin();
    if (start < stop && period.Get() > 0) copy->ResampleKeepingTangents(child, start, stop, period, false);
    // Each curve has its own search hint, because a key position in one list means nothing in the
    // other.
    std::int32_t copyHint = -1, parentHint = -1;
    for (std::int32_t i = 0; i < child->KeyGetCount(); ++i) {
        const KrzTimeValue t = child->KeyGetTime(i);
        const double m = copy->Evaluate(t, &copyHint);
        double s = parent->Evaluate(t, &parentHint);
        // Keeps the division finite: a parent scale of 0 becomes 1e-6, and a tiny negative one
        // keeps its sign as -1e-6.
        if (std::fabs(s) <= 1e-6) s = s < 0.0 ? -1e-6 : 1e-6;
        // With a child value of 6 and a parent scale of 2, the key becomes 0.5 * 6 = 3. A parent
        // scale within 1e-6 of 1 leaves the key as it is.
        if (std::fabs(s - 1.0) > 1e-6) child->KeyWriteValue(i, static_cast<float>((1.0 / s) * m));
    }
    child->KeyModifyEnd();
    TzCurve::Destroy(copy);
    return true;
}

// --- KrzTimeShiftScaleFilter --------------------------------------------------------------------------

void KrzTimeShiftScaleFilter::Reset() noexcept
{
    // Shift 0 with scale 1 is the neutral pair for which Apply reports that no key changed.
    mShift = KrzTimeValue(0);
    mScale = 1.0;
}

bool KrzTimeShiftScaleFilter::Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    // A scale of zero or below counts as no scaling. Shift 10 with scale -2 therefore only shifts,
    // and shift 0 with scale -2 is turned down.
    const bool scaling = mScale > 0.0 && mScale != 1.0;
    if (mShift.Get() == 0 && !scaling) {
        Report(status, kNoChange);
        return false;
    }
    TzCurve* core = curve ? curve->GetTzCurve() : nullptr;
    const std::int32_t n = core ? core->KeyGetCount() : 0;
    if (n == 0) {
        Report(status, "No key to be filtered");
        return false;
    }
    // A shift or scale that leaves the tick range or puts two keys on one tick changes nothing.
    const bool moved =
        scaling ? core->KeyMoveTimes(0, n - 1, mShift, mScale) : core->KeyOffsetRange(0, n - 1, mShift, 0.0f);
    if (!moved) Report(status, kNoChange);
    return moved;
}

bool KrzTimeShiftScaleFilter::Apply(KrzAnimCurve** curves, int count, KrzStatus*) noexcept
{
    // The caller's status is left untouched in this and the next three overloads, so the return
    // value is the only result.
    return KrzCurveFilter::Apply(curves, count, nullptr);
}

bool KrzTimeShiftScaleFilter::Apply(KrzAnimCurveNode* node, KrzStatus*) noexcept
{
    return KrzCurveFilter::Apply(node, nullptr);
}

bool KrzTimeShiftScaleFilter::Apply(KrzObject* object, KrzAnimStack* stack, KrzStatus*) noexcept
{
    return KrzCurveFilter::Apply(object, stack, nullptr);
}

bool KrzTimeShiftScaleFilter::Apply(KrzAnimStack* stack, KrzStatus*) noexcept
{
    return KrzCurveFilter::Apply(stack, nullptr);
}

// --- KrzResampleFilter --------------------------------------------------------------------------------

KrzResampleFilter::KrzResampleFilter() noexcept
{
    Reset();
}

void KrzResampleFilter::Reset() noexcept
{
    KrzCurveFilter::Reset();
    mAlignToPeriod = false;
    mPeriod.SetTime(0, 0, 0, 1, 0, KrzTimeMode::Default);
    mKeepTangents = false;
}

bool KrzResampleFilter::Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    // The period is a divisor in the alignment and in the sample count below, so zero must be
    // turned down first.
    if (mPeriod.Get() <= 0) {
        Report(status, "Bad period");
        return false;
    }
    TzCurve* core = curve ? curve->GetTzCurve() : nullptr;
    if (!core) return false;
    const std::int32_t n = core->KeyGetCount();
    // An empty curve has no ends to offer. The infinite values make an open start or stop fail the
    // interval test below.
    const KrzTimeValue first = n > 0 ? core->KeyGetTime(0) : KrzTimeValue::MinusInfinite;
    const KrzTimeValue last = n > 0 ? core->KeyGetTime(n - 1) : KrzTimeValue::Infinite;
    KrzTimeValue start = mStart.Get() == KrzTimeValue::MinusInfiniteTicks ? first : mStart;
    const KrzTimeValue stop = mStop.Get() == KrzTimeValue::InfiniteTicks ? last : mStop;
    if (start.Get() == KrzTimeValue::MinusInfiniteTicks || stop.Get() == KrzTimeValue::InfiniteTicks) {
        Report(status, "Bad interval");
        return false;
    }
    if (mAlignToPeriod && start.Get() % mPeriod.Get() != 0) {
        // Rounds the start up to the next multiple: with period 10, a start of 25 gives q = 2 and
        // becomes 30. If the truncated multiple is not positive, as for 5 or -25, the start is
        // kept.
        const std::int64_t q = start.Get() / mPeriod.Get();
        if (q * mPeriod.Get() > 0) start = KrzTimeValue(q + 1) * mPeriod;
    }
    // Tested after the alignment, which can push the start past the stop: 25 to 28 with period 10
    // would begin at 30. A curve with one key and open ends fails here too, since both ends are
    // equal.
    if (!(start < stop)) {
        Report(status, "Bad interval");
        return false;
    }
    // More samples than key indices hold cannot be made.
    const double samples = (static_cast<double>(stop.Get()) - static_cast<double>(start.Get())) /
                           static_cast<double>(mPeriod.Get());
    if (samples + 2.0 > static_cast<double>(INT32_MAX)) {
        Report(status, "Bad period");
        return false;
    }
    // Sampling reads a clone and writes to a separate target, so the curve itself keeps its keys
    // until the merge. If an allocation fails or no sample is made, it is left as it was.
    TzCurve* source = core->Clone(KrzTimeValue::MinusInfinite, KrzTimeValue::Infinite);
    TzCurve* target = TzCurve::Create();
    bool ok = source && target;
    if (ok) {
        target->CopyFrom(core, false);
        if (mKeepTangents)
            source->ResampleKeepingTangents(target, start, stop, mPeriod, true);
        else
            source->ResampleTo(target, start, stop, mPeriod, TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto, true);
        ok = target->KeyGetCount() > 0;
        if (ok) source->MergeInto(target, core);
    }
    // Both temporaries belong to this method and are released on the failure path as well.
    TzCurve::Destroy(source);
    TzCurve::Destroy(target);
    return ok;
}

} // namespace krzsdk
