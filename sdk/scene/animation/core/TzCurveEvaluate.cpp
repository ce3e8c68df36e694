// Curve evaluation: extrapolation folding, segment interpolation, derivatives of each key side,
// auto-value mappings, clamping, Bezier control points and the one-entry cache.
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"

#include <cmath>
#include <utility>

namespace krzsdk {

using namespace tzdetail;

namespace {

// State shared by all curves: while it is true, the left derivative of a TCB key that has a next
// key is taken from its right derivative, so both sides agree.
bool gTCBSymmetric = false;

// 2^63 as a double, one past the largest 64-bit tick; FoldTime uses it to keep the repeat limits
// inside the time range.
constexpr double kTwoTo63 = 9223372036854775808.0;

float Lerp(float a, float b, float s) noexcept
{
    return a + (b - a) * s;
}

float Bezier(float p0, float p1, float p2, float p3, float s) noexcept
{
    // De Casteljau's construction: three rounds of Lerp shrink four control points to one. The
    // same routine serves values in EvaluateCubic and time fractions in SolveWeightedParameter.
    const float a = Lerp(p0, p1, s), b = Lerp(p1, p2, s), c = Lerp(p2, p3, s);
    const float d = Lerp(a, b, s), e = Lerp(b, c, s);
    return Lerp(d, e, s);
}

// Roots of a x² + b x + c = 0 (a ≠ 0); a negative discriminant is taken as 0.
void QuadraticRoots(double a, double b, double c, double* smaller, double* larger) noexcept
{
    double discriminant = b * b - 4.0 * a * c;
    // Written as a negated test so that NaN also becomes 0; both roots then equal -b / 2a.
    if (!(discriminant > 0.0)) discriminant = 0.0;
    const double root = std::sqrt(discriminant);
    // Which of the two is smaller depends on the sign of a, so they are sorted before being
    // returned.
    const double x1 = (-b + root) / (2.0 * a), x2 = (-b - root) / (2.0 * a);
    *smaller = x1 < x2 ? x1 : x2;
    *larger = x1 < x2 ? x2 : x1;
}

// Auto value for derivative D on one side of a key with slopes L and R.
double InverseAuto(double D, double L, double R, bool left) noexcept
{
    // Values this close to zero count as zero here and in a and b below, so rounding noise does
    // not push D outside the linear range.
    if (std::fabs(D) < 1e-5) D = 0.0;
    auto map = [&](double h) { return left ? LeftAutoMap(h, L, R) : RightAutoMap(h, L, R); };
    // The auto maps are linear in h between -500 and 500 and gain a quadratic term outside; a and
    // b are the derivatives at those two joints.
    double a = map(500.0), b = map(-500.0);
    if (std::fabs(a) < 1e-5) a = 0.0;
    if (std::fabs(b) < 1e-5) b = 0.0;
    // Change of the derivative per unit of h in the linear part.
    const double slope = left ? (L - R) / 200.0 : (R - L) / 200.0;
    const double low = a < b ? a : b, high = a < b ? b : a;
    if (D >= low && D <= high) {
        // With equal slopes every h in the linear range gives the same derivative, so h cannot be
        // recovered and 0 is chosen.
        if (std::fabs(L - R) < 1e-5) return 0.0;
        // The linear map solved for h. Left side with L = 10, R = 30, D = 15: (3000 - 1000 - 3000)
        // / -20 = 50, and LeftAutoMap(50, 10, 30) gives 15 again.
        return (200.0 * D - 100.0 * L - 100.0 * R) / (left ? (L - R) : (R - L));
    }
    // Sign of the quadratic term above 500. The tests must match those in LeftAutoMap and
    // RightAutoMap, including which way L == R falls.
    const double highSign = left ? (L > R ? 1.0 : -1.0) : (R >= L ? 1.0 : -1.0);
    // When the linear part is flat, the quadratic term alone decides which side of a lies above h
    // = 500.
    const double direction = slope != 0.0 ? (slope > 0.0 ? 1.0 : -1.0) : highSign;
    const bool beyondA = direction > 0.0 ? D > a : D < a;
    // Values of the linear formula at h = 500 and h = -500, used as the constant terms of the
    // quadratics below.
    const double linearHigh = left ? (600.0 * L - 400.0 * R) / 200.0 : (600.0 * R - 400.0 * L) / 200.0;
    const double linearLow = left ? (-400.0 * L + 600.0 * R) / 200.0 : (600.0 * L - 400.0 * R) / 200.0;
    double smaller, larger;
    if (beyondA) {
        // Solves for the distance z = h - 500, where D = linearHigh + slope z ± 0.004 z². The
        // slope and the quadratic term never have opposite signs, so the larger root is the
        // positive one. Left side with L = R = 10 and D = 6: z² = 1000, so h is about 531.6.
        QuadraticRoots(highSign * 1000.0 / 250000.0, slope, linearHigh - D, &smaller, &larger);
        return 500.0 + larger;
    }
    // The same for z = h + 500, with the quadratic sign reversed; z must be negative here, hence
    // the smaller root.
    QuadraticRoots(-highSign * 1000.0 / 250000.0, slope, linearLow - D, &smaller, &larger);
    return smaller - 500.0;
}

} // namespace

void TzCurve::SetTCBSymmetricDerivatives(bool on) noexcept
{
    gTCBSymmetric = on;
}

double TzCurve::SegmentSeconds(std::int32_t a, std::int32_t b) const noexcept
{
    // Both indices must name existing keys, since the slots are read unchecked. The result is
    // negative when b is earlier than a.
    return SecondsBetween(Slot(a)->time, Slot(b)->time);
}

void TzCurve::Slopes(std::int32_t i, double* left, double* right) const noexcept
{
    double L = 0.0, R = 0.0;
    if (mCount >= 2 && Valid(i)) {
        auto slope = [this](std::int32_t a, std::int32_t b) {
            const float difference = Slot(b)->value - Slot(a)->value;
            const float seconds = static_cast<float>(SegmentSeconds(a, b));
            // Two keys at the same time give a slope of 0 instead of a division by zero.
            return seconds == 0.0f ? 0.0 : static_cast<double>(difference / seconds);
        };
        if (i > 0) L = slope(i - 1, i);
        if (i < mCount - 1) R = slope(i, i + 1);
        // An end key has a neighbour on one side only, so the missing slope copies the other one.
        // The auto maps then see L == R.
        if (i == 0) L = R;
        if (i == mCount - 1) R = L;
    }
    *left = L;
    *right = R;
}

double TzCurve::LeftAutoToDerivative(std::int32_t i, double h) const noexcept
{
    double L, R;
    Slopes(i, &L, &R);
    return LeftAutoMap(h, L, R);
}

double TzCurve::RightAutoToDerivative(std::int32_t i, double h) const noexcept
{
    double L, R;
    Slopes(i, &L, &R);
    return RightAutoMap(h, L, R);
}

double TzCurve::LeftDerivativeToAuto(std::int32_t i, double d) const noexcept
{
    double L, R;
    Slopes(i, &L, &R);
    // Not a full inverse of LeftAutoToDerivative: where both slopes are equal, any auto value
    // within ±500 comes back as 0.
    return InverseAuto(d, L, R, true);
}

double TzCurve::RightDerivativeToAuto(std::int32_t i, double d) const noexcept
{
    double L, R;
    Slopes(i, &L, &R);
    return InverseAuto(d, L, R, false);
}

double TzCurve::Progressive(std::int32_t i) const noexcept
{
    // End keys have no slope on one side and are kept flat.
    if (i <= 0 || i >= mCount - 1) return 0.0;
    const double vp = Slot(i - 1)->value, vk = Slot(i)->value, vq = Slot(i + 1)->value;
    // The slope across both neighbours, to be limited to three times the slope towards each of
    // them so the curve does not overshoot. Values 0, 1, 10 one second apart give c = 5, r = 27, l
    // = 3, and the result is 3.
    const double c = SafeDivide(vq - vp, SegmentSeconds(i - 1, i + 1));
    const double r = SafeDivide(3.0 * (vq - vk), SegmentSeconds(i, i + 1));
    const double l = SafeDivide(3.0 * (vk - vp), SegmentSeconds(i - 1, i));
    const bool cp = c >= 0.0, rp = r >= 0.0, lp = l >= 0.0;
    // Differing signs mean the key is a local peak or dip, so its tangent is flat. Zero counts as
    // positive; a level neighbour still yields 0 in either direction.
    if (cp != rp || cp != lp) return 0.0;
    if (cp) return std::fmin(c, std::fmin(l, r));
    // All three are negative here, so the maximum is the one nearest zero.
    return std::fmax(c, std::fmax(l, r));
}

void TzCurve::KeyGetClamping(std::int32_t i, bool* left, bool* right) const noexcept
{
    bool l = false, r = false;
    const std::uint32_t flags = KeyGetFlags(i);
    if (Valid(i) && (flags & TzKeyFlags::TangeantAuto) && (flags & TzKeyFlags::GenericClamp)) {
        const bool broken = (flags & TzKeyFlags::GenericBreak) != 0;
        const double v = Slot(i)->value;
        // The left side lies in the segment that starts at the previous key, so it can be clamped
        // only when that key is cubic.
        const bool previousCubic = i > 0 && IsCubic(KeyGetFlags(i - 1));
        bool done = false;
        if (previousCubic && std::fabs(v - Slot(i - 1)->value) <= 1e-4) {
            l = true;
            // An unbroken key keeps one tangent direction, so flattening one side flattens the
            // other and the next key need not be tested. Values 5, 5, 8 clamp both sides of the
            // middle key.
            if (!broken) {
                r = true;
                done = true;
            }
        }
        if (!done && i < mCount - 1 && std::fabs(v - Slot(i + 1)->value) <= 1e-4) {
            r = true;
            if (!broken && previousCubic) l = true;
        }
    }
    // Either output may be null when the caller wants one side only.
    if (left) *left = l;
    if (right) *right = r;
}

float TzCurve::KeyGetLeftDerivative(std::int32_t i) const noexcept
{
    const std::int32_t n = mCount;
    if (!Valid(i)) return 0.0f;
    // The first key has no incoming segment and borrows its right derivative. The last key borrows
    // in the other direction; because both need n > 1, the two calls cannot chase each other.
    if (i == 0) return n > 1 ? KeyGetRightDerivative(0) : 0.0f;
    const TzKeyAttribute* p = Attr(i - 1);
    const TzKeyAttribute* k = Attr(i);
    const std::uint32_t pf = p ? p->flags : 0, kf = k ? k->flags : 0;
    const double vp = Slot(i - 1)->value, vk = Slot(i)->value;
    const double sp = SafeDivide(vk - vp, SegmentSeconds(i - 1, i));
    const bool hasNext = i < n - 1;
    const double sn = hasNext ? SafeDivide(static_cast<double>(Slot(i + 1)->value) - vk, SegmentSeconds(i, i + 1)) : 0.0;
    // Slope from the previous to the next key; the last key falls back to its incoming slope.
    auto central = [&]() {
        return hasNext ? SafeDivide(static_cast<double>(Slot(i + 1)->value) - vp, SegmentSeconds(i - 1, i + 1)) : sp;
    };
    // Order matters: progressive clamping overrides the auto value, and the time-independent rule
    // applies only while h is practically 0.
    auto autoDerivative = [&](std::uint32_t flags, double h) {
        if (TzHasAllBits(flags, TzKeyFlags::GenericClampProgressive)) return Progressive(i);
        if ((flags & TzKeyFlags::GenericTimeIndependent) && std::fabs(h) < 0.01) return central();
        return LeftAutoToDerivative(i, h);
    };
    auto tcb = [&](const TzKeyAttribute* record) {
        const double T = WordFloat(record->data[0]), C = WordFloat(record->data[1]), B = WordFloat(record->data[2]);
        // With T, C and B all 0 this is the mean of both slopes: sp = 2 and sn = 4 give 3. The
        // last key has no outgoing slope, so the half and the second term drop out.
        if (hasNext) return (1.0 - T) * 0.5 * ((1.0 - C) * (1.0 + B) * sp + (1.0 - B) * (1.0 + C) * sn);
        return (1.0 - T) * (1.0 - C) * (1.0 + B) * sp;
    };
    // The segment before key i takes its interpolation from key i - 1, so that key is consulted
    // before key i's own tangent mode.
    switch (Interp(pf)) {
    case TzKeyFlags::Constant:
        return 0.0f;
    case TzKeyFlags::Linear:
        return static_cast<float>(sp);
    case TzKeyFlags::Cubic:
        break;
    default:
        return 0.0f;
    }
    // The left value of key i is normally kept in word 1 of key i - 1. A TCB key uses that word
    // for its C parameter, so a substitute is needed below.
    const bool previousTCB = Mode(pf) == TzKeyFlags::TangeantTCB;
    if (IsCubic(kf)) {
        switch (Mode(kf)) {
        case TzKeyFlags::TangeantAuto:
        case TzKeyFlags::TangeantAutoBreak: {
            bool clampedLeft = false;
            KeyGetClamping(i, &clampedLeft, nullptr);
            if (clampedLeft) return 0.0f;
            double h;
            // Without a stored left value, a broken key uses 100, which LeftAutoMap turns into the
            // incoming slope. An unbroken key uses its negated right value, since LeftAutoMap(-h)
            // equals RightAutoMap(h) and both sides stay aligned.
            if (previousTCB)
                h = (kf & TzKeyFlags::GenericBreak) ? 100.0 : (hasNext ? -static_cast<double>(WordFloat(k->data[0])) : 0.0);
            else
                h = WordFloat(p->data[1]);
            return static_cast<float>(autoDerivative(kf, h));
        }
        case TzKeyFlags::TangeantTCB:
            if (gTCBSymmetric && hasNext) return KeyGetRightDerivative(i);
            return static_cast<float>(tcb(k));
        case TzKeyFlags::TangeantUser:
            if (!previousTCB) return WordFloat(p->data[1]);
            // An unbroken user key has the same derivative on both sides, so its own right value
            // stands in.
            return hasNext ? WordFloat(k->data[0]) : 0.0f;
        case TzKeyFlags::TangeantUserBreak:
            if (!previousTCB) return WordFloat(p->data[1]);
            // A broken key must not copy its right side, so the previous key's TCB parameters are
            // applied to the slopes around key i.
            return static_cast<float>(tcb(p));
        default:
            return 0.0f;
        }
    }
    const std::uint32_t ki = Interp(kf);
    if (ki != TzKeyFlags::Linear && ki != TzKeyFlags::Constant) return 0.0f;
    // Key i is linear or constant and has no tangent mode of its own to apply, so the mode of the
    // cubic key before it shapes the end of the segment.
    switch (Mode(pf)) {
    case TzKeyFlags::TangeantAuto:
    case TzKeyFlags::TangeantAutoBreak:
        return static_cast<float>(autoDerivative(pf, WordFloat(p->data[1])));
    case TzKeyFlags::TangeantTCB:
        // Before a linear key the curve arrives with that key's outgoing slope; before a constant
        // key, or at the end, it arrives flat.
        return (ki == TzKeyFlags::Linear && hasNext) ? KeyGetRightDerivative(i) : 0.0f;
    case TzKeyFlags::TangeantUser:
    case TzKeyFlags::TangeantUserBreak:
        return WordFloat(p->data[1]);
    default:
        return 0.0f;
    }
}

float TzCurve::KeyGetRightDerivative(std::int32_t i) const noexcept
{
    const std::int32_t n = mCount;
    if (!Valid(i)) return 0.0f;
    // The last key has no outgoing segment and reuses its left derivative; a lone key is flat.
    if (i >= n - 1) return n > 1 ? KeyGetLeftDerivative(i) : 0.0f;
    const TzKeyAttribute* k = Attr(i);
    const std::uint32_t kf = k ? k->flags : 0;
    const double vk = Slot(i)->value, vq = Slot(i + 1)->value;
    const double sn = SafeDivide(vq - vk, SegmentSeconds(i, i + 1));
    const double sp = i >= 1 ? SafeDivide(vk - static_cast<double>(Slot(i - 1)->value), SegmentSeconds(i - 1, i)) : 0.0;
    switch (Interp(kf)) {
    case TzKeyFlags::Constant:
        return 0.0f;
    case TzKeyFlags::Linear:
        return static_cast<float>(sn);
    case TzKeyFlags::Cubic:
        break;
    default:
        return 0.0f;
    }
    switch (Mode(kf)) {
    case TzKeyFlags::TangeantUser:
    case TzKeyFlags::TangeantUserBreak:
        return WordFloat(k->data[0]);
    case TzKeyFlags::TangeantTCB: {
        const double T = WordFloat(k->data[0]), C = WordFloat(k->data[1]), B = WordFloat(k->data[2]);
        // C enters with the opposite sign from the left side, so a nonzero C makes the two sides
        // differ unless symmetric derivatives are on. The first key uses its outgoing slope alone.
        if (i >= 1) return static_cast<float>((1.0 - T) * 0.5 * ((1.0 + C) * (1.0 + B) * sp + (1.0 - C) * (1.0 - B) * sn));
        return static_cast<float>((1.0 - T) * (1.0 - C) * (1.0 - B) * sn);
    }
    case TzKeyFlags::TangeantAuto:
    case TzKeyFlags::TangeantAutoBreak: {
        bool clampedRight = false;
        KeyGetClamping(i, nullptr, &clampedRight);
        // Clamping is tested first, so it wins over the progressive and time-independent rules.
        if (clampedRight) return 0.0f;
        const double h = WordFloat(k->data[0]);
        if (TzHasAllBits(kf, TzKeyFlags::GenericClampProgressive)) return static_cast<float>(Progressive(i));
        if ((kf & TzKeyFlags::GenericTimeIndependent) && std::fabs(h) < 0.01) {
            if (i == 0) return static_cast<float>(sn);
            return static_cast<float>(SafeDivide(vq - static_cast<double>(Slot(i - 1)->value), SegmentSeconds(i - 1, i + 1)));
        }
        return static_cast<float>(RightAutoToDerivative(i, h));
    }
    default:
        return 0.0f;
    }
}

float TzCurve::KeyGetLeftAuto(std::int32_t i, bool applyClamp) const noexcept
{
    if (!Valid(i)) return 0.0f;
    const TzKeyAttribute* k = Attr(i);
    const std::uint32_t kf = k ? k->flags : 0;
    const bool autoKey = IsCubic(kf) && IsAutoMode(kf);
    if (i == 0) return autoKey ? WordFloat(k->data[0]) : 0.0f;
    const TzKeyAttribute* p = Attr(i - 1);
    const std::uint32_t pf = p ? p->flags : 0;
    if (Interp(pf) == TzKeyFlags::Constant) return 0.0f;
    // 100 is the auto value that LeftAutoMap maps exactly to the incoming slope, which is the
    // tangent of a linear segment.
    if (Interp(pf) == TzKeyFlags::Linear) return 100.0f;
    bool clampedLeft = false;
    if (applyClamp) KeyGetClamping(i, &clampedLeft, nullptr);
    if (autoKey && !clampedLeft) {
        // Must stay the same substitution as in KeyGetLeftDerivative, or the reported auto value
        // would not match the evaluated tangent.
        if (IsCubic(pf) && Mode(pf) == TzKeyFlags::TangeantTCB) return (kf & TzKeyFlags::GenericBreak) ? 100.0f : -WordFloat(k->data[0]);
        return p ? WordFloat(p->data[1]) : 0.0f;
    }
    // Other keys, and clamped ones, are converted from their derivative. A clamped side with L = 0
    // and R = 30 has derivative 0, which becomes 100.
    return static_cast<float>(LeftDerivativeToAuto(i, KeyGetLeftDerivative(i)));
}

float TzCurve::KeyGetRightAuto(std::int32_t i, bool applyClamp) const noexcept
{
    if (!Valid(i)) return 0.0f;
    const TzKeyAttribute* k = Attr(i);
    const std::uint32_t kf = k ? k->flags : 0;
    bool clampedRight = false;
    if (applyClamp) KeyGetClamping(i, nullptr, &clampedRight);
    if (IsCubic(kf) && IsAutoMode(kf) && !clampedRight) return WordFloat(k->data[0]);
    // A last key without its own auto value has no outgoing side to convert.
    if (i >= mCount - 1) return 0.0f;
    return static_cast<float>(RightDerivativeToAuto(i, KeyGetRightDerivative(i)));
}

float TzCurve::KeyGetRightBezierTangent(std::int32_t i) const noexcept
{
    if (mCount == 0) return 0.0f;
    if (mCount == 1 || i < 0) return Slot(0)->value;
    if (i >= mCount - 1) return Slot(mCount - 1)->value;
    const float v = Slot(i)->value;
    switch (Interp(KeyGetFlags(i))) {
    case TzKeyFlags::Constant:
        return v;
    case TzKeyFlags::Linear:
    case TzKeyFlags::Cubic:
        // Value of the control point one third of the way into the segment, whatever the tangent
        // weights are. Value 2, derivative 6 and half a second give 3.
        return static_cast<float>(v + KeyGetRightDerivative(i) * SegmentSeconds(i, i + 1) / 3.0);
    default:
        return 0.0f;
    }
}

float TzCurve::KeyGetLeftBezierTangent(std::int32_t i) const noexcept
{
    if (mCount == 0) return 0.0f;
    if (mCount == 1 || i <= 0) return Slot(0)->value;
    if (i >= mCount) return Slot(mCount - 1)->value;
    const float v = Slot(i)->value;
    // The type of the incoming segment is stored on the previous key, unlike in
    // KeyGetRightBezierTangent.
    switch (Interp(KeyGetFlags(i - 1))) {
    case TzKeyFlags::Constant:
        return v;
    case TzKeyFlags::Linear:
    case TzKeyFlags::Cubic:
        return static_cast<float>(v - KeyGetLeftDerivative(i) * SegmentSeconds(i - 1, i) / 3.0);
    default:
        return 0.0f;
    }
}

// --- Evaluation ----------------------------------------------------------------------------------

double TzCurve::SolveWeightedParameter(double s, double wR, double wL) const noexcept
{
    // With weighted tangents, time is itself a Bezier curve with control points 0, wR, 1 - wL and
    // 1. The secant method below finds the parameter u at which it reaches s; weights of one third
    // would make u equal to s.
    const float fs = static_cast<float>(s), a = static_cast<float>(wR), b = static_cast<float>(1.0 - wL);
    auto g = [&](double u) { return static_cast<double>(Bezier(0.0f, a, b, 1.0f, static_cast<float>(u)) - fs); };
    double uOlder = 0.0, gOlder = g(0.0);
    double uNewer = 1.0, gNewer = g(1.0);
    // Starts from the end with the smaller error as the newer point, since each step is taken from
    // there.
    if (std::fabs(gOlder) <= std::fabs(gNewer)) {
        std::swap(uOlder, uNewer);
        std::swap(gOlder, gNewer);
    }
    double u = uNewer;
    for (int step = 1; step <= 15; ++step) {
        const double denominator = gNewer - gOlder;
        if (denominator == 0.0) return uNewer;
        const double delta = (uOlder - uNewer) * gNewer / denominator;
        u = uNewer + delta;
        const double gu = g(u);
        // An error that did not change would make the next denominator 0, so it ends the search
        // just like a tiny step or an exact hit.
        if (std::fabs(delta) < 1e-6 || gu == 0.0 || gu == gNewer) return u;
        uOlder = uNewer;
        gOlder = gNewer;
        uNewer = u;
        gNewer = gu;
    }
    return u;
}

float TzCurve::EvaluateIndex(double x) const noexcept
{
    if (mCount == 0) return mDefaultValue;
    if (mCount == 1) return Slot(0)->value;
    // Fractional indices from anywhere stay on the keys.
    if (!(x >= 0.0)) x = 0.0;
    // From here x = 2.25 means a quarter of the way from key 2 to key 3. After the clamp, the last
    // key has no fraction, so the next key exists whenever it is read.
    if (x > mCount - 1) x = mCount - 1;
    const auto d = static_cast<std::int32_t>(x);
    const TzStoredKey* from = Slot(d);
    // Exactly on a key its value is returned whatever the interpolation, even for a constant
    // segment that shows the next value.
    if (static_cast<double>(d) == x) return from->value;
    const std::int32_t e = d + 1;
    // Keys are contiguous only within a block, so the neighbour pointer is valid unless e starts a
    // new block.
    const TzStoredKey* to = e % KeysPerBlock ? from + 1 : Slot(e);
    const float s = static_cast<float>(x - d);
    const float vd = from->value, ve = to->value;
    const std::uint32_t flags = from->attribute ? from->attribute->flags : 0;
    switch (Interp(flags)) {
    case TzKeyFlags::Constant:
        return (flags & TzKeyFlags::ConstantNext) ? ve : vd;
    case TzKeyFlags::Linear:
        return vd + (ve - vd) * s;
    case TzKeyFlags::Cubic:
        return EvaluateCubic(d, e, s, vd, ve, flags);
    default:
        return 0.0f;
    }
}

// Kept apart so the constant and linear paths stay small.
__attribute__((noinline)) float TzCurve::EvaluateCubic(std::int32_t d, std::int32_t e, float s, float vd, float ve,
                                                       std::uint32_t flags) const noexcept
{
    const double dt = static_cast<float>(SegmentSeconds(d, e));
    const double r = KeyGetRightDerivative(d), l = KeyGetLeftDerivative(e);
    // The weight flags of the starting key decide for the whole segment, including the weight at
    // its far end. Without them the control points sit at thirds and s can be used directly as the
    // parameter.
    if (!(flags & TzKeyFlags::WeightedMask)) {
        const float p1 = vd + static_cast<float>(r * dt / 3.0);
        const float p2 = ve - static_cast<float>(l * dt / 3.0);
        return Bezier(vd, p1, p2, ve, s);
    }
    const double wR = KeyGetRightTangentWeight(d), wL = KeyGetLeftTangentWeight(e);
    // s is a fraction of time, so it must be turned into the curve parameter before the value
    // curve is evaluated.
    const double u = SolveWeightedParameter(s, wR, wL);
    const float p1 = vd + static_cast<float>(r * dt * wR);
    const float p2 = ve - static_cast<float>(l * dt * wL);
    return Bezier(vd, p1, p2, ve, static_cast<float>(u));
}

double TzCurve::FoldTime(KrzTimeValue time, std::int32_t* hint) noexcept
{
    std::int32_t& h = hint ? *hint : mSearchHint;
    // -1 is only a marker: EvaluateIndex returns the default value for an empty curve before
    // looking at the index.
    if (mCount == 0) return -1.0;
    const std::int64_t first = Slot(0)->time.Get(), last = Slot(mCount - 1)->time.Get();
    // The span of two 64-bit times can exceed 64 bits, so the folding is done in 128 bits.
    const __int128 period = static_cast<__int128>(last) - first;
    const std::int64_t t = time.Get();
    auto repeats = [](std::int32_t mode) {
        return mode == ExtrapolationRepeat || mode == ExtrapolationMirror || mode == ExtrapolationRepeatRelative;
    };
    if (t < first) {
        // Modes without a folding rule (and a zero period) hold the first key, as constant does.
        if (!repeats(mPreMode) || period <= 0) {
            h = 0;
            return 0.0;
        }
        const double p = static_cast<double>(period);
        // Earliest time covered by the repeats. A count of -1 becomes 4294967295 as unsigned,
        // which in practice means endless.
        double start = static_cast<double>(first) - static_cast<double>(static_cast<std::uint32_t>(mPreCount)) * p;
        // If that falls below the smallest 64-bit time, the start is moved back by whole periods
        // to stay within range.
        if (start < -kTwoTo63) start = static_cast<double>(first) + (1.0 - std::trunc((static_cast<double>(first) + kTwoTo63) / p)) * p;
        if (start >= static_cast<double>(t)) {
            h = 0;
            return 0.0;
        }
        const __int128 difference = static_cast<__int128>(t) - first;
        const __int128 k = -(difference / period);
        const __int128 o = difference + k * period;
        // k counts the full periods before the first key and o is the remainder, from 0 down to
        // just above -period. Keys from 100 to 200 and t = 70 give k = 0, o = -30 and a folded
        // time of 170.
        __int128 folded = first + period + o;
        // Copies next to the keys and every second one beyond run backwards, so t = 70 folds to
        // 130 instead.
        if (mPreMode == ExtrapolationMirror && k % 2 == 0) folded = first - o;
        return KeyFind(KrzTimeValue(static_cast<std::int64_t>(folded)), &h);
    }
    if (t > last) {
        if (!repeats(mPostMode) || period <= 0) {
            h = mCount - 1;
            return mCount - 1;
        }
        const double p = static_cast<double>(period);
        double end = static_cast<double>(last) + static_cast<double>(static_cast<std::uint32_t>(mPostCount)) * p;
        if (end > kTwoTo63) end = kTwoTo63;
        if (end <= static_cast<double>(t)) {
            h = mCount - 1;
            return mCount - 1;
        }
        const __int128 difference = static_cast<__int128>(t) - last;
        const __int128 k = difference / period;
        const __int128 o = difference - k * period;
        // Counterpart for times after the last key: with keys from 100 to 200, t = 230 folds to
        // 130, or to 170 when mirrored.
        __int128 folded = first + o;
        if (mPostMode == ExtrapolationMirror && k % 2 == 0) folded = last - o;
        return KeyFind(KrzTimeValue(static_cast<std::int64_t>(folded)), &h);
    }
    return KeyFind(time, &h);
}

float TzCurve::Evaluate(KrzTimeValue time, std::int32_t* hint) noexcept
{
    const std::int32_t n = mCount;
    const std::int64_t t = time.Get();
    // Inside the keys no extrapolation applies; sequential times find their segment next to the hint.
    if (n >= 2 && t >= Slot(0)->time.Get() && t <= Slot(n - 1)->time.Get()) {
        double x;
        // A miss only means the hint was too far away; the full search through FoldTime below
        // handles it.
        if (FindInBracket(t, hint ? *hint : mSearchHint, &x)) return EvaluateIndex(x);
    }
    if (n > 1 && (mPreMode == ExtrapolationSlope || mPostMode == ExtrapolationSlope)) {
        const std::int64_t first = Slot(0)->time.Get(), last = Slot(n - 1)->time.Get();
        const __int128 period = static_cast<__int128>(last) - first;
        if (t < first && mPreMode == ExtrapolationSlope) {
            const __int128 c = mPreCount;
            // A count of -1 extends the line without limit. Otherwise the distance stops at count
            // periods and the value stays level beyond: a period of 10 and a count of 2 cap t =
            // first - 25 at -20.
            const __int128 delta = (c != -1 && t < first - c * period) ? -c * period : static_cast<__int128>(t) - first;
            return static_cast<float>(Slot(0)->value + static_cast<double>(delta) / kTicksPerSecond * KeyGetRightDerivative(0));
        }
        if (t > last && mPostMode == ExtrapolationSlope) {
            const __int128 c = mPostCount;
            const __int128 delta = (c != -1 && t > last + c * period) ? c * period : static_cast<__int128>(t) - last;
            return static_cast<float>(Slot(n - 1)->value + static_cast<double>(delta) / kTicksPerSecond * KeyGetLeftDerivative(n - 1));
        }
    }
    float result = EvaluateIndex(FoldTime(time, hint));
    if (n > 1 && (mPreMode == ExtrapolationRepeatRelative || mPostMode == ExtrapolationRepeatRelative)) {
        const std::int64_t first = Slot(0)->time.Get(), last = Slot(n - 1)->time.Get();
        const __int128 period = static_cast<__int128>(last) - first;
        const float deltaValue = Slot(n - 1)->value - Slot(0)->value;
        // A zero period has no copies to count.
        if (period > 0 && t < first && mPreMode == ExtrapolationRepeatRelative) {
            // Number of copies between t and the keys, starting at 1 just before the first key.
            // Each copy shifts the folded value by the gain over one period, so the curve joins up
            // at every repeat.
            __int128 k = (static_cast<__int128>(first) - t) / period + 1;
            const __int128 limit = static_cast<std::uint32_t>(mPreCount);
            if (k > limit) k = limit;
            result = static_cast<float>(result - static_cast<double>(k) * deltaValue);
        } else if (period > 0 && t > last && mPostMode == ExtrapolationRepeatRelative) {
            __int128 k = (static_cast<__int128>(t) - last) / period + 1;
            const __int128 limit = static_cast<std::uint32_t>(mPostCount);
            // Past the last repeat FoldTime holds the last key, and the capped k keeps its offset
            // fixed as well.
            if (k > limit) k = limit;
            result = static_cast<float>(result + static_cast<double>(k) * deltaValue);
        }
    }
    return result;
}

double TzCurve::EvaluateCached(KrzTimeValue time, std::int32_t* hint) noexcept
{
    // The largest time marks the cache empty, so it is evaluated each time rather than cached.
    if (time.Get() == KrzTimeValue::InfiniteTicks) return Evaluate(time, hint);
    // Only the time is compared, so a change to the curve needs InvalidateCache before the same
    // time is asked for again.
    if (time != mCachedTime) {
        mCachedValue = Evaluate(time, hint);
        mCachedTime = time;
    }
    return mCachedValue;
}

bool TzCurve::InvalidateCache() noexcept
{
    // The largest time serves as the empty marker because EvaluateCached never looks it up.
    mCachedTime = KrzTimeValue(KrzTimeValue::InfiniteTicks);
    mCachedValue = 0.0f;
    return true;
}

bool TzCurve::SetCache(KrzTimeValue time, double value) noexcept
{
    // The next EvaluateCached for this time returns the given value, narrowed to float, without
    // evaluating. Passing the largest time leaves the cache empty.
    mCachedTime = time;
    mCachedValue = static_cast<float>(value);
    return true;
}

KrzTimeValue& TzCurve::GetCachedTime(KrzTimeValue& out) const noexcept
{
    // An empty cache gives the largest time. The returned reference is the caller's own object,
    // not the cache entry.
    out = mCachedTime;
    return out;
}

} // namespace krzsdk
