// Read-only questions about curve cores: slopes at any time, extrema of a cubic segment, key
// spacing, equality, the kinds of keys used, value ranges and times outside the keys.
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzStatus.h"

#include <cmath>
#include <utility>

namespace krzsdk {

using namespace tzdetail;

namespace {

std::int32_t gLastCollectionMixed = 0;

float Lerp(float a, float b, float s) noexcept
{
    return a + (b - a) * s;
}

bool NearlyEqual(double a, double b) noexcept
{
    // The tolerance is absolute; from a magnitude of 2 upward it is smaller than the step between
    // neighbouring doubles, so only exact equality passes. Two equal infinities pass because their
    // difference is NaN and the comparisons are negated.
    constexpr double kTolerance = 2.220446049250313e-16;
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return !(a - b > kTolerance) && !(b - a > kTolerance);
}

} // namespace

float TzCurve::EvaluateLeftDerivative(KrzTimeValue time, std::int32_t* lastIndex) noexcept
{
    if (mCount < 2) return 0.0f;
    const double F = KeyFind(time, lastIndex);
    const double fd = std::floor(F), ff = std::ceil(F);
    if (fd < 0.0 || ff > mCount - 1) return 0.0f;
    const auto d = static_cast<std::int32_t>(fd);
    const auto f = static_cast<std::int32_t>(ff);
    // On a key the slopes of the two sides may differ, so the key's own left slope is used.
    if (d == f) return KeyGetLeftDerivative(d);
    const double dt = SegmentSeconds(d, f);
    if (dt == 0.0) return 0.0f;
    const float u = static_cast<float>(F - d);
    const float yd = Slot(d)->value, yf = Slot(f)->value;
    const std::uint32_t flags = KeyGetFlags(d);
    switch (Interp(flags)) {
    case TzKeyFlags::Constant:
        return 0.0f;
    case TzKeyFlags::Linear:
        return static_cast<float>((static_cast<double>(yf) - yd) / dt);
    case TzKeyFlags::Cubic:
        break;
    default:
        return 0.0f;
    }
    if (!(flags & TzKeyFlags::WeightedMask)) {
        const double R = KeyGetRightDerivative(d), L = KeyGetLeftDerivative(f);
        // The control values lie a third of the segment along each tangent. Values 0 and 3, slopes
        // 3 and dt = 1 give 0, 1, 2, 3; the differences are all 1, and three times that over dt
        // returns the slope 3.
        const float p[4] = {yd, static_cast<float>(yd + R * dt / 3.0), static_cast<float>(yf - L * dt / 3.0), yf};
        const float q0 = p[1] - p[0], q1 = p[2] - p[1], q2 = p[3] - p[2];
        const float r0 = Lerp(q0, q1, u), r1 = Lerp(q1, q2, u);
        return static_cast<float>(3.0 * Lerp(r0, r1, u) / dt);
    }
    const KrzAnimCurveTangentInfo right = KeyGetRightDerivativeInfo(d);
    const KrzAnimCurveTangentInfo left = KeyGetLeftDerivativeInfo(f);
    const double wR = KeyGetRightTangentWeight(d), wL = KeyGetLeftTangentWeight(f);
    // Weights move the control points along the time axis, so time is a cubic as well and u cannot
    // serve as the curve parameter. The solved g is applied to both polygons.
    const float values[4] = {yd, static_cast<float>(yd + right.derivative * wR * dt), static_cast<float>(yf - left.derivative * wL * dt), yf};
    const float abscissae[4] = {0.0f, static_cast<float>(wR), static_cast<float>(1.0 - wL), 1.0f};
    const float g = static_cast<float>(SolveWeightedParameter(u, wR, wL));
    float m[3], x[3];
    for (int k = 0; k < 3; ++k) {
        m[k] = Lerp(values[k], values[k + 1], g);
        x[k] = Lerp(abscissae[k], abscissae[k + 1], g);
    }
    // The last two interpolated points lie on the tangent at g, so the slope is their rise over
    // their run. The factor 3 appears in both derivatives and cancels; dt converts the unit
    // segment to seconds.
    const float m0 = Lerp(m[0], m[1], g), m1 = Lerp(m[1], m[2], g);
    const float x0 = Lerp(x[0], x[1], g), x1 = Lerp(x[1], x[2], g);
    return static_cast<float>(SafeDivide(static_cast<double>(m1) - m0, (static_cast<double>(x1) - x0) * dt));
}

float TzCurve::EvaluateRightDerivative(KrzTimeValue time, std::int32_t* lastIndex) noexcept
{
    if (mCount < 2) return 0.0f;
    const double F = KeyFind(time, lastIndex);
    const double fd = std::floor(F), ff = std::ceil(F);
    if (ff > mCount - 1 || fd < 0.0) return 0.0f;
    // The two sides can differ only on a key; between keys the left version gives the one slope
    // there is.
    if (fd == ff) return KeyGetRightDerivative(static_cast<std::int32_t>(fd));
    return EvaluateLeftDerivative(time, lastIndex);
}

// Returns how many times with zero slope lie strictly between the two keys, in ascending order.
// The last key starts no segment and gives 0. Outputs beyond the count are left untouched.
std::int32_t TzCurve::ExtremumTimes(std::int32_t index, KrzTimeValue* first, KrzTimeValue* second) const noexcept
{
    if (index < 0 || index >= mCount - 1) return 0;
    const double dt = SegmentSeconds(index, index + 1);
    const double ya = Slot(index)->value, yb = Slot(index + 1)->value;
    const double p0 = ya, p1 = ya + KeyGetRightDerivative(index) * dt / 3.0;
    const double p2 = yb - KeyGetLeftDerivative(index + 1) * dt / 3.0, p3 = yb;
    // The slope over the unit segment is A * u * u + B * u + C. It is per u rather than per
    // second, which does not move its zeros.
    const double A = 3.0 * (p3 - 3.0 * p2 + 3.0 * p1 - p0);
    const double B = 6.0 * (p2 - 2.0 * p1 + p0);
    const double C = 3.0 * (p1 - p0);
    const KrzTimeValue ta = Slot(index)->time, tb = Slot(index + 1)->time;
    KrzTimeValue found[2];
    std::int32_t count = 0;
    auto consider = [&](double u) {
        if (!std::isfinite(u)) return;
        KrzTimeValue offset;
        offset.SetSecondDouble(u * dt);
        // The root is converted to a time before the test, so one that lands on either key is
        // dropped. At most two roots are offered, which is the room found has.
        const KrzTimeValue candidate = ta + offset;
        if (candidate > ta && candidate < tb) found[count++] = candidate;
    };
    // With both values 0, slopes 3 and -3 and dt = 1, A is 0, B is -6 and C is 3, giving the
    // single root u = 0.5.
    if (A == 0.0) {
        // The derivative is linear in u: one root when it is not constant.
        if (B != 0.0) consider(-C / B);
    } else {
        const float D = static_cast<float>(B * B - 4.0 * A * C);
        if (D > 0.0f) {
            const double root = std::sqrt(static_cast<double>(D));
            double u1 = (root - B) / (2.0 * A), u2 = (-B - root) / (2.0 * A);
            // For positive A, u1 is the larger root. Values 0, both slopes 3 and dt = 1 give A =
            // 18, B = -18, C = 3, so u1 = 0.789 and u2 = 0.211 before the swap.
            if (u1 > u2) std::swap(u1, u2);
            consider(u1);
            consider(u2);
        } else if (D == 0.0f) {
            consider(-B / (2.0 * A));
        }
    }
    if (first && count > 0) *first = found[0];
    if (second && count > 1) *second = found[1];
    return count;
}

std::int32_t TzCurve::FindExtremumTimes(std::int32_t index, KrzTimeValue* first, KrzTimeValue* second) noexcept
{
    return ExtremumTimes(index, first, second);
}

std::int32_t TzCurve::FindExtremumValues(std::int32_t index, float* first, float* second) noexcept
{
    return FindExtrema(index, nullptr, first, nullptr, second);
}

std::int32_t TzCurve::FindExtrema(std::int32_t index, KrzTimeValue* firstTime, float* firstValue, KrzTimeValue* secondTime,
                                  float* secondValue) noexcept
{
    KrzTimeValue times[2];
    // An output without a matching extremum keeps what the caller had in it, so the returned count
    // decides which ones to read.
    const std::int32_t count = ExtremumTimes(index, &times[0], &times[1]);
    if (count > 0) {
        if (firstTime) *firstTime = times[0];
        if (firstValue) *firstValue = Evaluate(times[0]);
    }
    if (count > 1) {
        if (secondTime) *secondTime = times[1];
        if (secondValue) *secondValue = Evaluate(times[1]);
    }
    return count;
}

void TzCurve::GetKeyPeriodStatistics(KrzTimeValue* average, KrzTimeValue* shortest, KrzTimeValue* longest) const noexcept
{
    const KrzTimeValue infinite(KrzTimeValue::InfiniteTicks);
    // With fewer than two keys, average and shortest stay infinite and longest keeps its default.
    KrzTimeValue mean = infinite, low = infinite, high;
    if (mCount >= 2) {
        // Differences of 64-bit ticks can exceed 64 bits, so the sum is wider and the mean is
        // clamped before it is narrowed. The division truncates: gaps of 10 and 11 ticks average
        // 10.
        __int128 sum = 0;
        for (std::int32_t i = 1; i < mCount; ++i) {
            const KrzTimeValue difference = Slot(i)->time - Slot(i - 1)->time;
            sum += static_cast<__int128>(Slot(i)->time.Get()) - Slot(i - 1)->time.Get();
            if (difference < low) low = difference;
            if (difference > high) high = difference;
        }
        __int128 quotient = sum / (mCount - 1);
        if (quotient > INT64_MAX) quotient = INT64_MAX;
        if (quotient < -INT64_MAX) quotient = -INT64_MAX;
        mean = KrzTimeValue(static_cast<std::int64_t>(quotient));
    }
    if (average) *average = mean;
    if (shortest) *shortest = low;
    if (longest) *longest = high;
}

bool TzCurve::IsEqual(const TzCurve& other) const noexcept
{
    if (!NearlyEqual(mDefaultValue, other.mDefaultValue) || mCount != other.mCount) return false;
    for (std::int32_t i = 0; i < mCount; ++i) {
        const TzCurveKey a = KeyGet(i), b = other.KeyGet(i);
        if (!NearlyEqual(a.time.GetSecondDouble(), b.time.GetSecondDouble()) || !NearlyEqual(a.value, b.value)) return false;
        if (Interp(a.flags) != Interp(b.flags)) return false;
        // Tangents matter only for cubic keys. TCB keys compare three data words, user modes two
        // and other modes none, so two automatic keys match even if their stored words differ.
        // Repeat counts are not compared either.
        if (!IsCubic(a.flags)) continue;
        if (Mode(a.flags) != Mode(b.flags)) return false;
        int words = 0;
        if (Mode(a.flags) == TzKeyFlags::TangeantTCB)
            words = 3;
        else if (IsUserMode(a.flags))
            words = 2;
        for (int w = 0; w < words; ++w)
            if (!NearlyEqual(WordFloat(a.data[w]), WordFloat(b.data[w]))) return false;
    }
    return true;
}

std::int32_t TzCurve::KeyGetExpandedCount() const noexcept
{
    if (mCount == 0) return 0;
    // Each repeat adds one key fewer than the curve has: five keys with one repeat before and two
    // after give 5 + 3 * 4 = 17. Read as unsigned, a count of -1 is huge, so with two or more keys
    // the total saturates.
    const __int128 repeats = static_cast<__int128>(static_cast<std::uint32_t>(mPreCount)) + static_cast<std::uint32_t>(mPostCount);
    const __int128 total = mCount + repeats * (mCount - 1);
    return total > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(total);
}

bool TzCurve::KeyCollectInValueRange(KrzArray<std::int32_t>& list, std::int32_t startIndex, std::int32_t endIndex, double low,
                                     double high) const noexcept
{
    // The end index is inclusive and both ends are clamped to existing keys, so an empty curve
    // adds nothing and returns true. Hits are appended to the list, and those already added remain
    // if Add fails.
    const std::int32_t end = endIndex < mCount - 1 ? endIndex : mCount - 1;
    for (std::int32_t i = startIndex < 0 ? 0 : startIndex; i <= end; ++i) {
        const double value = Slot(i)->value;
        if (low <= value && value <= high && list.Add(i) < 0) return false;
    }
    return true;
}

// --- Whole-core queries --------------------------------------------------------------------------

namespace {

bool Collect(std::int32_t* bits, const TzCurve& curve, KrzStatus* status, std::uint32_t mask) noexcept
{
    if (bits) *bits = 0;
    const std::int32_t count = curve.KeyGetCount();
    // An empty curve is the one failure. On success status is not written, so it keeps its
    // previous content.
    if (count == 0) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "No keys");
        gLastCollectionMixed = 0;
        return false;
    }
    std::uint32_t collected = curve.KeyGetFlags(0) & mask;
    for (std::int32_t i = 1; i < count; ++i) {
        const std::uint32_t kind = curve.KeyGetFlags(i) & mask;
        if (kind != collected) gLastCollectionMixed = 1;
        // Joining by OR tells which kinds occur but not how often; TzCurveCountKeyKinds gives the
        // numbers.
        collected |= kind;
    }
    if (bits) *bits = static_cast<std::int32_t>(collected);
    return true;
}

} // namespace

bool TzCurveCollectInterpolations(std::int32_t* bits, const TzCurve& curve, KrzStatus* status) noexcept
{
    return Collect(bits, curve, status, TzKeyFlags::InterpolationMask);
}

bool TzCurveCollectTangentModes(std::int32_t* bits, const TzCurve& curve, KrzStatus* status) noexcept
{
    return Collect(bits, curve, status, TzKeyFlags::TangentModeMask);
}

bool TzCurveCountKeyKinds(const TzCurve& curve, std::int32_t counters[7]) noexcept
{
    if (!counters) return true;
    for (int k = 0; k < 7; ++k) counters[k] = 0;
    for (std::int32_t i = 0; i < curve.KeyGetCount(); ++i) {
        const std::uint32_t flags = curve.KeyGetFlags(i);
        // Here continue ends the work on a key, while break sends a cubic one on to the tangent
        // tally. Kinds not listed are counted nowhere, so the counters can add up to less than the
        // key count.
        switch (Interp(flags)) {
        case TzKeyFlags::Constant:
            ++counters[0];
            continue;
        case TzKeyFlags::Linear:
            ++counters[1];
            continue;
        case TzKeyFlags::Cubic:
            break;
        default:
            continue;
        }
        switch (Mode(flags)) {
        case TzKeyFlags::TangeantAuto: ++counters[2]; break;
        case TzKeyFlags::TangeantAutoBreak: ++counters[3]; break;
        case TzKeyFlags::TangeantUser: ++counters[4]; break;
        case TzKeyFlags::TangeantUserBreak: ++counters[5]; break;
        case TzKeyFlags::TangeantTCB: ++counters[6]; break;
        default: break;
        }
    }
    return true;
}

std::int32_t TzCurveLastCollectionMixed() noexcept
{
    return gLastCollectionMixed;
}

KrzTimeValue TzCurveTimeBeforeFirstKey(const TzCurve& curve, KrzTimeValue time) noexcept
{
    if (curve.KeyGetCount() == 0) return KrzTimeValue();
    const KrzTimeValue first = curve.KeyGetTime(0);
    // Adding the result to time leads to the first key: a key at 10 and a time of 4 give 6.
    return time < first ? first - time : KrzTimeValue();
}

KrzTimeValue TzCurveTimeAfterLastKey(const TzCurve& curve, KrzTimeValue time) noexcept
{
    const std::int32_t count = curve.KeyGetCount();
    if (count == 0) return KrzTimeValue();
    const KrzTimeValue last = curve.KeyGetTime(count - 1);
    // The result is negative, so that adding it to time leads back to the last key: a key at 20
    // and a time of 25 give -5.
    return time > last ? last - time : KrzTimeValue();
}

} // namespace krzsdk
