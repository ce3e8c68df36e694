// Rotation interpolation of Euler rotation nodes: between two keys of the first channel the
// orientations are interpolated in quaternion space (classic Bezier, slerp, cubic slerp, or by
// the key's interpolation) relative to the segment's first key, and turned back into angles.
#include "scene/animation/core/TzCurveNode.h"

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzCurveNodeInternal.h"

#include <cmath>

namespace krzsdk {

using namespace tzdetail;

// ---------------------------------------------------------------------------------------------
// Quaternion operations on arrays

void VectorAdd(double* out, const double* a, const double* b, std::int32_t n) noexcept
{
    for (std::int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void VectorScale(double* out, const double* a, double s, std::int32_t n) noexcept
{
    for (std::int32_t i = 0; i < n; ++i) out[i] = s * a[i];
}

double QuaternionDot(const double* a, const double* b, std::int32_t n) noexcept
{
    double sum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// Mirrors a across b: for a unit b the result lies as far beyond b as a lies before it, so 30
// degrees on one side becomes 30 degrees on the other. The local array lets out be the same as a
// or b, which QuaternionBezierControl relies on.
void QuaternionDouble(double* out, const double* a, const double* b) noexcept
{
    const double d = 2.0 * QuaternionDot(a, b, 4);
    double result[4];
    for (int i = 0; i < 4; ++i) result[i] = d * b[i] - a[i];
    for (int i = 0; i < 4; ++i) out[i] = result[i];
}

void QuaternionSlerp(double* out, const double* a, const double* b, double u) noexcept
{
    double d = QuaternionDot(a, b, 4);
    double s = 1.0;
    // q and -q are the same rotation. Flipping the sign of b when the dot product is negative
    // makes the interpolation take the shorter arc, and at u = 1 the result is then -b.
    if (d < 0.0) {
        d = -d;
        s = -1.0;
    }
    double wa, wb;
    // For nearly equal inputs the sine goes to zero and the division would break down, so plain
    // linear weights take over. The test also sends a dot product rounded to slightly above 1
    // there, outside the domain of acos.
    if (1.0 - d > 0x1p-52) {
        const double theta = std::acos(d);
        const double sine = std::sin(theta);
        wa = std::sin((1.0 - u) * theta) / sine;
        wb = s * std::sin(u * theta) / sine;
    } else {
        wa = 1.0 - u;
        wb = s * u;
    }
    double result[4];
    for (int i = 0; i < 4; ++i) result[i] = wa * a[i] + wb * b[i];
    for (int i = 0; i < 4; ++i) out[i] = result[i];
}

// Repeated linear interpolation (de Casteljau) on each component. For control values 0, 0, 1, 1 at
// u = 0.5 the steps give 0, 0.5, 1, then 0.25, 0.75, then 0.5. The result is not normalised, so
// for quaternions its length can fall below 1.
void QuaternionBezier(double* out, const double* p0, const double* p1, const double* p2, const double* p3, double u,
                      std::int32_t n) noexcept
{
    for (std::int32_t i = 0; i < n; ++i) {
        const double a = (1.0 - u) * p0[i] + u * p1[i];
        const double b = (1.0 - u) * p1[i] + u * p2[i];
        const double c = (1.0 - u) * p2[i] + u * p3[i];
        const double d = (1.0 - u) * a + u * b;
        const double e = (1.0 - u) * b + u * c;
        out[i] = (1.0 - u) * d + u * e;
    }
}

// Finds the control point beside b from its neighbours a and c. Mirroring a across b and averaging
// with c gives the direction in which the curve leaves b; for the incoming side that point is
// mirrored back across b. The control point lies a third of the way from b towards it, matching a
// cubic Bezier's handles.
void QuaternionBezierControl(double* out, const double* a, const double* b, const double* c, bool outgoing) noexcept
{
    double p[4];
    QuaternionDouble(p, a, b);
    for (int i = 0; i < 4; ++i) p[i] += c[i];
    const double length = std::sqrt(QuaternionDot(p, p, 4));
    // Opposite quaternions can cancel to length zero; the sum is then left as it is instead of
    // being divided by zero.
    if (length > 0.0) {
        for (int i = 0; i < 4; ++i) p[i] /= length;
    }
    if (!outgoing) QuaternionDouble(p, p, b);
    double base[4] = {b[0], b[1], b[2], b[3]};
    QuaternionSlerp(out, base, p, 1.0 / 3.0);
}

namespace {

void ToArray(const KrzQuaternion& q, double out[4]) noexcept
{
    for (int i = 0; i < 4; ++i) out[i] = q[i];
}

void Negate(double q[4]) noexcept
{
    for (int i = 0; i < 4; ++i) q[i] = -q[i];
}

double Seconds(KrzTimeValue from, KrzTimeValue to) noexcept
{
    return SecondsBetween(from, to);
}

// Tension, continuity and bias of a TCB key.
void TCBOf(const TzCurve& curve, std::int32_t key, double& tension, double& continuity, double& bias) noexcept
{
    // A key without attributes counts as tension, continuity and bias 0, for which
    // ClassicControlPoints yields the mean of the slopes on both sides.
    const TzKeyAttribute* attribute = curve.KeyGetAttribute(key);
    tension = attribute ? WordFloat(attribute->data[0]) : 0.0;
    continuity = attribute ? WordFloat(attribute->data[1]) : 0.0;
    bias = attribute ? WordFloat(attribute->data[2]) : 0.0;
}

// Converting a double outside the integer range is undefined, so NaN and values below -1 become -1
// and huge ones INT32_MAX. Callers then reject both with their ordinary range checks.
std::int32_t FloorIndex(double index) noexcept
{
    if (!(index == index) || index < -1.0) return -1;
    if (index > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(std::floor(index));
}

std::int32_t CeilIndex(double index) noexcept
{
    if (!(index == index) || index < -1.0) return -1;
    if (index > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(std::ceil(index));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Segments and orientations

bool TzCurveNode::FindRotationSegment(KrzTimeValue time, std::int32_t* indexHint, TzRotationSegment& segment) noexcept
{
    // The first channel alone defines the segment; the other two merely report where the time
    // falls among their own keys. The result is false with fewer than two keys, exactly on a key
    // and outside the keys, and EvaluateRotation then evaluates channel by channel. An index of
    // 2.25 gives key 2 and fraction 0.25.
    TzCurveNode* x = GetChannel(0);
    TzCurveNode* y = GetChannel(1);
    TzCurveNode* z = GetChannel(2);
    if (!x || !y || !z || !x->mCurve || x->mCurve->KeyGetCount() < 2) return false;
    TzCurve& curve = *x->mCurve;
    const double u0 = curve.FoldTime(time, indexHint);
    segment.yIndex = y->mCurve ? y->mCurve->FoldTime(time, indexHint) : -1.0;
    segment.zIndex = z->mCurve ? z->mCurve->FoldTime(time, indexHint) : -1.0;
    const double floorIndex = std::floor(u0);
    if (floorIndex == std::ceil(u0)) return false;
    const std::int32_t keys = x->GetKeyCount(false);
    const std::int32_t curveKeys = curve.KeyGetCount();
    if (floorIndex < 0.0 || floorIndex >= keys || floorIndex + 1.0 >= keys || floorIndex + 1.0 >= curveKeys) return false;
    const std::int32_t k = static_cast<std::int32_t>(floorIndex);
    segment.key = k;
    segment.fraction = u0 - floorIndex;
    segment.startTime = curve.KeyGetTime(k);
    segment.endTime = curve.KeyGetTime(k + 1);
    const KrzTimeValue span = SubtractTicks(segment.endTime, segment.startTime);
    segment.hasPrevious = k - 1 >= 0 && k - 1 < keys && k - 1 < curveKeys;
    segment.hasNext = k + 2 < keys && k + 2 < curveKeys;
    // A missing neighbour gets a time one segment length away. For a lone pair of keys at 1 s and
    // 3 s the previous time is -1 s and the next one 5 s, so the spans on both sides stay
    // positive.
    segment.previousTime = segment.hasPrevious ? curve.KeyGetTime(k - 1) : SubtractTicks(segment.startTime, span);
    segment.nextTime = segment.hasNext ? curve.KeyGetTime(k + 2) : AddTicks(segment.endTime, span);
    return true;
}

// Evaluates the angles at the four key times and expresses each orientation relative to the
// segment's first key. That makes q0 the identity, up to sign, and m0 is handed back so that
// callers can return to absolute orientations.
void TzCurveNode::EvaluateKeyOrientations(const TzRotationSegment& segment, double qp[4], double q0[4], double q1[4],
                                          double qn[4], KrzMatrix& m0) noexcept
{
    const KrzTimeValue times[4] = {segment.previousTime, segment.startTime, segment.endTime, segment.nextTime};
    KrzMatrix matrices[4];
    for (int s = 0; s < 4; ++s) {
        double angles[3] = {0.0, 0.0, 0.0};
        for (int j = 0; j < 3; ++j) {
            TzCurveNode* channel = GetChannel(j);
            // The hint is the key index expected for each time. For a segment starting at key 0
            // the previous one would be -1, hence the limit at 0.
            std::int32_t hint = segment.key - 1 + s;
            if (hint < 0) hint = 0;
            if (channel && channel->mCurve) angles[j] = channel->mCurve->Evaluate(times[s], &hint);
        }
        AnglesToMatrix(angles, matrices[s]);
    }
    m0 = matrices[1];
    const KrzMatrix inverse = m0.Inverse();
    double* outputs[4] = {qp, q0, q1, qn};
    for (int s = 0; s < 4; ++s) ToArray((inverse * matrices[s]).GetQuaternion(), outputs[s]);
    // Signs are settled in sequence so that neighbours lie in the same half of quaternion space.
    // The order matters: q1 is compared with q0 after q0 may have been flipped, and qn with the
    // final q1.
    if (QuaternionDot(qp, q0, 4) < 0.0) Negate(q0);
    if (QuaternionDot(q0, q1, 4) < 0.0) Negate(q1);
    if (QuaternionDot(qn, q1, 4) < 0.0) Negate(qn);
}

void TzCurveNode::InterpolateSlerp(double* out, const TzRotationSegment& segment) noexcept
{
    double qp[4], q0[4], q1[4], qn[4];
    KrzMatrix m0;
    EvaluateKeyOrientations(segment, qp, q0, q1, qn, m0);
    double r[4];
    QuaternionSlerp(r, q0, q1, segment.fraction);
    KrzMatrix relative;
    relative.SetQuaternion(KrzQuaternion(r[0], r[1], r[2], r[3]));
    // The relative rotation was formed with the inverse of m0 on the left, so m0 has to be
    // multiplied back on the left.
    MatrixToAngles(m0 * relative, out);
}

// The de Casteljau scheme of QuaternionBezier with slerps in place of linear steps, which keeps
// the intermediate points on the unit sphere. The neighbours qp and qn shape the two inner control
// points.
void TzCurveNode::InterpolateCubic(double* out, const TzRotationSegment& segment) noexcept
{
    double qp[4], q0[4], q1[4], qn[4];
    KrzMatrix m0;
    EvaluateKeyOrientations(segment, qp, q0, q1, qn, m0);
    const double u = segment.fraction;
    double a[4], b[4];
    QuaternionBezierControl(a, qp, q0, q1, true);
    QuaternionBezierControl(b, q0, q1, qn, false);
    double p01[4], p12[4], p23[4], p012[4], p123[4], r[4];
    QuaternionSlerp(p01, q0, a, u);
    QuaternionSlerp(p12, a, b, u);
    QuaternionSlerp(p23, b, q1, u);
    QuaternionSlerp(p012, p01, p12, u);
    QuaternionSlerp(p123, p12, p23, u);
    QuaternionSlerp(r, p012, p123, u);
    KrzMatrix relative;
    relative.SetQuaternion(KrzQuaternion(r[0], r[1], r[2], r[3]));
    MatrixToAngles(m0 * relative, out);
}

void TzCurveNode::InterpolateTangentDependent(double* out, const TzRotationSegment& segment) noexcept
{
    // A constant key holds one orientation over the whole segment: that of the second key in next
    // mode, otherwise that of the first. Other interpolations, linear included, use the cubic
    // slerp.
    TzCurveNode* x = GetChannel(0);
    const std::uint32_t flags = x && x->mCurve ? x->mCurve->KeyGetFlags(segment.key) : 0;
    if ((flags & TzKeyFlags::InterpolationMask) != TzKeyFlags::Constant) {
        InterpolateCubic(out, segment);
        return;
    }
    double qp[4], q0[4], q1[4], qn[4];
    KrzMatrix m0;
    EvaluateKeyOrientations(segment, qp, q0, q1, qn, m0);
    const double* r = (flags & TzKeyFlags::ConstantNext) ? q1 : q0;
    KrzMatrix relative;
    relative.SetQuaternion(KrzQuaternion(r[0], r[1], r[2], r[3]));
    MatrixToAngles(m0 * relative, out);
}

// ---------------------------------------------------------------------------------------------
// Classic interpolation

std::int32_t TzCurveNode::ClassicControlPoints(const TzRotationSegment& segment, bool clamp, double c[4][4],
                                               KrzMatrix& m0) noexcept
{
    // Builds the Bezier control points of the segment relative to its first key. The result tells
    // the caller how much of c is filled: 0 for nothing (no curve, or neither linear nor cubic), 1
    // for the end points c[0] and c[3] of a linear key, 2 for the four points of a cubic one.
    TzCurveNode* channels[3] = {GetChannel(0), GetChannel(1), GetChannel(2)};
    TzCurve* curves[3] = {nullptr, nullptr, nullptr};
    for (int j = 0; j < 3; ++j) curves[j] = channels[j] ? channels[j]->mCurve : nullptr;
    TzCurve* cx = curves[0];
    if (!cx) return 0;
    const std::int32_t k = segment.key;
    const std::uint32_t interpolation = cx->KeyGetFlags(k) & TzKeyFlags::InterpolationMask;
    if (interpolation != TzKeyFlags::Linear && interpolation != TzKeyFlags::Cubic) return 0;

    // Orientations as EvaluateKeyOrientations gives them, except that a missing neighbour key is
    // mirrored (before the segment) or doubled (after it).
    const KrzTimeValue t0 = segment.startTime, t1 = segment.endTime;
    const KrzTimeValue times[4] = {segment.previousTime, t0, t1, segment.nextTime};
    double angles[4][3] = {};
    for (int s = 0; s < 4; ++s) {
        for (int j = 0; j < 3; ++j) {
            std::int32_t hint = k - 1 + s < 0 ? 0 : k - 1 + s;
            if (curves[j]) angles[s][j] = curves[j]->Evaluate(times[s], &hint);
        }
    }
    KrzMatrix m1;
    AnglesToMatrix(angles[1], m0);
    AnglesToMatrix(angles[2], m1);
    const KrzMatrix inverse0 = m0.Inverse();
    const KrzMatrix r1 = inverse0 * m1;
    KrzMatrix rp, rn;
    if (segment.hasPrevious) {
        KrzMatrix mp;
        AnglesToMatrix(angles[0], mp);
        rp = inverse0 * mp;
    } else {
        // Without a previous key the segment's own turn is continued backwards, and without a next
        // key it is repeated. If the second key is 20 degrees from the first about one axis, the
        // neighbours stand at -20 and 40 degrees.
        rp = r1.Inverse();
    }
    if (segment.hasNext) {
        KrzMatrix mn;
        AnglesToMatrix(angles[3], mn);
        rn = inverse0 * mn;
    } else {
        rn = r1 * r1;
    }
    double qp[4], q0[4] = {0.0, 0.0, 0.0, 1.0}, q1[4], qn[4];
    ToArray(rp.GetQuaternion(), qp);
    ToArray(r1.GetQuaternion(), q1);
    ToArray(rn.GetQuaternion(), qn);
    // The order matters as in EvaluateKeyOrientations. The slopes below are differences of
    // components, so neighbours with opposite signs would look far apart although the rotations
    // are close.
    if (QuaternionDot(qp, q0, 4) < 0.0) Negate(q0);
    if (QuaternionDot(q0, q1, 4) < 0.0) Negate(q1);
    if (QuaternionDot(qn, q1, 4) < 0.0) Negate(qn);
    for (int i = 0; i < 4; ++i) {
        c[0][i] = q0[i];
        c[3][i] = q1[i];
    }
    if (interpolation == TzKeyFlags::Linear) return 1;

    const double dp = Seconds(segment.previousTime, t0);
    const double dc = Seconds(t0, t1);
    const double dn = Seconds(t1, segment.nextTime);
    double S[4], U[4], V[4];
    for (int i = 0; i < 4; ++i) {
        // Slopes per second before, within and after the segment. A span of zero keeps the plain
        // difference instead of dividing by zero.
        S[i] = q0[i] - qp[i];
        U[i] = q1[i] - q0[i];
        V[i] = qn[i] - q1[i];
        if (dp > 0.0) S[i] /= dp;
        if (dc > 0.0) U[i] /= dc;
        if (dn > 0.0) V[i] /= dn;
    }
    // The positions of the time among each channel's keys. Their floor and ceiling point at the y
    // and z keys that may coincide with the x keys at the ends of the segment.
    const double fractionalIndex[3] = {static_cast<double>(k) + segment.fraction, segment.yIndex, segment.zIndex};
    // The relative quaternion of three angles (control values of a Bezier tangent).
    auto relativeQuaternion = [&](const double values[3], double out[4]) {
        KrzMatrix m;
        AnglesToMatrix(values, m);
        ToArray((inverse0 * m).GetQuaternion(), out);
    };

    // The Bezier control values of the three channels next to key k (outgoing) or k + 1, as a
    // relative quaternion: a channel without a key at that time is evaluated a third of the way in.
    auto bezierControl = [&](bool outgoing, double out[4]) {
        const KrzTimeValue at = outgoing ? t0 : t1;
        double values[3];
        values[0] = outgoing ? cx->KeyGetRightBezierTangent(k) : cx->KeyGetLeftBezierTangent(k + 1);
        for (int j = 1; j < 3; ++j) {
            const std::int32_t index = outgoing ? FloorIndex(fractionalIndex[j]) : CeilIndex(fractionalIndex[j]);
            if (!curves[j]) {
                values[j] = 0.0;
            } else if (index >= 0 && index < curves[j]->KeyGetCount() && curves[j]->KeyGetTime(index) == at) {
                values[j] = outgoing ? curves[j]->KeyGetRightBezierTangent(index) : curves[j]->KeyGetLeftBezierTangent(index);
            } else {
                KrzTimeValue inside;
                // A third of the segment is where a cubic Bezier has its handle in time: with a
                // segment of 0.3 s starting at 1 s the outgoing value is read at 1.1 s.
                inside.SetSecondDouble(at.GetSecondDouble() + (outgoing ? dc : -dc) / 3.0);
                values[j] = curves[j]->Evaluate(inside);
            }
        }
        relativeQuaternion(values, out);
    };

    // Outgoing tangent at key k.
    double A[4];
    // Tells what A holds: a finished control point from the Bezier values, or a slope per second
    // that still has to be turned into one.
    bool aIsPoint = false;
    const std::uint32_t modeK = Mode(cx->KeyGetFlags(k));
    if (modeK == TzKeyFlags::TangeantTCB) {
        double T, C, B;
        TCBOf(*cx, k, T, C, B);
        // With tension, continuity and bias 0 this is the mean of both slopes: 1 before and 3
        // within give 2. Tension 1 reduces the tangent to zero. If there is no time before the
        // key, the segment's part stands in for the missing one.
        for (int i = 0; i < 4; ++i) {
            const double zPart = U[i] * (1.0 - B) * (1.0 - C);
            const double yPart = SubtractTicks(t0, segment.previousTime).Get() < 1 ? zPart : S[i] * (1.0 + B) * (1.0 + C);
            A[i] = (yPart + zPart) * (1.0 - T) / 2.0;
        }
    } else if (IsAutoMode(cx->KeyGetFlags(k))) {
        double a[4];
        a[0] = cx->KeyGetRightAuto(k, clamp);
        for (int j = 1; j < 3; ++j) {
            const std::int32_t index = FloorIndex(fractionalIndex[j]);
            a[j] = curves[j] && index >= 1 && index < curves[j]->KeyGetCount() && curves[j]->KeyGetTime(index) == t0
                       ? curves[j]->KeyGetRightAuto(index, clamp)
                       : 0.0;
        }
        // Three channels supply values but the quaternion has four components; the last one takes
        // their mean.
        a[3] = (a[0] + a[1] + a[2]) / 3.0;
        for (int i = 0; i < 4; ++i) A[i] = RightAutoMap(a[i], S[i], U[i]);
    } else {
        bezierControl(true, A);
        aIsPoint = true;
    }

    // Incoming tangent at key k + 1.
    double W[4];
    bool wIsPoint = false;
    const std::uint32_t flagsK1 = cx->KeyGetFlags(k + 1);
    if (Mode(flagsK1) == TzKeyFlags::TangeantTCB) {
        double T, C, B;
        TCBOf(*cx, k + 1, T, C, B);
        // The counterpart at the other end: the segment's slope is now the incoming part and V the
        // outgoing one, so the signs of continuity and bias change places accordingly.
        for (int i = 0; i < 4; ++i) {
            const double yPart = U[i] * (1.0 - C) * (1.0 + B);
            const double zPart = SubtractTicks(segment.nextTime, t1).Get() < 1 ? yPart : V[i] * (1.0 - B) * (1.0 + C);
            W[i] = (yPart + zPart) * (1.0 - T) / 2.0;
        }
    } else if (IsAutoMode(flagsK1)) {
        double a[4];
        a[0] = cx->KeyGetLeftAuto(k + 1, clamp);
        for (int j = 1; j < 3; ++j) {
            const std::int32_t index = CeilIndex(fractionalIndex[j]);
            a[j] = curves[j] && index >= 0 && index < curves[j]->KeyGetCount() - 1 && curves[j]->KeyGetTime(index) == t1
                       ? curves[j]->KeyGetLeftAuto(index, clamp)
                       : a[0];
        }
        a[3] = (a[0] + a[1] + a[2]) / 3.0;
        for (int i = 0; i < 4; ++i) W[i] = LeftAutoMap(a[i], U[i], V[i]);
    } else {
        bezierControl(false, W);
        wIsPoint = true;
    }

    for (int i = 0; i < 4; ++i) {
        // Turns a slope into a control point by moving a third of the segment along it: slope 0.6
        // over 0.5 s shifts the component by 0.1. The incoming side moves backwards from q1, hence
        // the minus.
        c[1][i] = aIsPoint ? A[i] : q0[i] + A[i] * dc / 3.0;
        c[2][i] = wIsPoint ? W[i] : q1[i] - W[i] * dc / 3.0;
    }
    // The new control points may have landed on the opposite sign. Aligning each with the one
    // before keeps the component-wise Bezier from passing close to zero; c[0] stays fixed and the
    // flips run on to c[3].
    if (QuaternionDot(c[1], c[0], 4) < 0.0) Negate(c[1]);
    if (QuaternionDot(c[2], c[1], 4) < 0.0) Negate(c[2]);
    if (QuaternionDot(c[3], c[2], 4) < 0.0) Negate(c[3]);
    return 2;
}

// Asks ClassicControlPoints for clamped automatic tangents, whereas GetSegmentControlQuaternions
// asks for unclamped ones, so the two can differ on the same segment.
void TzCurveNode::InterpolateClassic(double* out, KrzTimeValue time, const TzRotationSegment& segment,
                                     std::int32_t* indexHint, bool useCandidates) noexcept
{
    double c[4][4];
    KrzMatrix m0;
    const std::int32_t kind = ClassicControlPoints(segment, true, c, m0);
    if (kind == 0) {
        EvaluateRotationPerChannel(out, time, indexHint, useCandidates);
        return;
    }
    const double u = segment.fraction;
    double r[4];
    if (kind == 1) {
        // A linear key blends the two end quaternions directly, without the constant angular speed
        // of a slerp; c[1] and c[2] are not set in this case.
        for (int i = 0; i < 4; ++i) r[i] = (1.0 - u) * c[0][i] + u * c[3][i];
    } else {
        QuaternionBezier(r, c[0], c[1], c[2], c[3], u, 4);
    }
    KrzMatrix relative;
    relative.SetQuaternion(KrzQuaternion(r[0], r[1], r[2], r[3]));
    MatrixToAngles(m0 * relative, out);
}

// Returns false and leaves the outputs alone when the time lies in no segment, which includes a
// time exactly on a key.
bool TzCurveNode::GetSegmentControlQuaternions(KrzTimeValue time, double c0[4], double c1[4], double c2[4],
                                               double c3[4]) noexcept
{
    TzRotationSegment segment;
    if (!FindRotationSegment(time, nullptr, segment)) return false;
    double c[4][4];
    KrzMatrix m0;
    const std::int32_t kind = ClassicControlPoints(segment, false, c, m0);
    if (kind == 0) {
        // A constant key: the points of its two orientations, as the classic construction leaves them.
        double qp[4], qn[4];
        EvaluateKeyOrientations(segment, qp, c[0], c[3], qn, m0);
        for (int i = 0; i < 4; ++i) {
            c[2][i] = c[0][i];
            c[1][i] = c[3][i];
        }
    } else if (kind == 1) {
        // Points at one and two thirds make the cubic Bezier reproduce the straight line: end
        // components 0 and 3 get 1 and 2 between them.
        for (int i = 0; i < 4; ++i) {
            c[1][i] = c[0][i] + (c[3][i] - c[0][i]) / 3.0;
            c[2][i] = c[0][i] + 2.0 * (c[3][i] - c[0][i]) / 3.0;
        }
    }
    // Absolute orientations: the base orientation first, then the relative one.
    const KrzQuaternion base = m0.GetQuaternion();
    double* outputs[4] = {c0, c1, c2, c3};
    for (int p = 0; p < 4; ++p) {
        const KrzQuaternion absolute = base * KrzQuaternion(c[p][0], c[p][1], c[p][2], c[p][3]);
        ToArray(absolute, outputs[p]);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Rotation evaluation

double* TzCurveNode::EvaluateRotationPerChannel(double* out, KrzTimeValue time, std::int32_t* indexHint,
                                                bool useCandidates) noexcept
{
    for (std::int32_t j = 0; j < 3; ++j) out[j] = FirstValue(GetChannel(j), time, indexHint, useCandidates, 0.0, true);
    return out + 3;
}

// Chooses between interpolating the whole orientation and evaluating the three channels
// separately. The mode is tested before the segment is searched, so segment is filled in whenever
// the switch is reached. With a non-null out three values are written and the pointer behind them
// is returned.
double* TzCurveNode::EvaluateRotation(double* out, KrzTimeValue time, std::int32_t* indexHint,
                                      bool useCandidates) noexcept
{
    if (!out) return out;
    TzRotationSegment segment;
    // Modes outside 1-4 evaluate the channels one by one as mode 0 does, so the three values are
    // always written.
    const std::uint16_t mode = mQuaternionInterpolation;
    if (mode < QuaternionModeClassic || mode > QuaternionModeTangentDependent || !FindRotationSegment(time, indexHint, segment))
        return EvaluateRotationPerChannel(out, time, indexHint, useCandidates);
    switch (mode) {
    case QuaternionModeClassic: InterpolateClassic(out, time, segment, indexHint, useCandidates); break;
    case QuaternionModeSlerp: InterpolateSlerp(out, segment); break;
    case QuaternionModeCubic: InterpolateCubic(out, segment); break;
    // The range test above leaves the tangent-dependent mode as the sole case here.
    default: InterpolateTangentDependent(out, segment); break;
    }
    // The orientation was interpolated as a whole, so the angles differ from what each curve would
    // give by itself. The curve caches are dropped, and on the base layer the computed angles are
    // stored as the channels' candidate values for this time.
    if (useCandidates) {
        for (std::int32_t j = 0; j < 3; ++j) {
            TzCurveNode* channel = GetChannel(j);
            if (!channel) continue;
            if (channel->mCurve) channel->mCurve->InvalidateCache();
            if (mLayerId == 0) {
                channel->mCandidateCacheState = 2;
                channel->mCandidateTime = time;
                channel->mCandidateValues[0] = out[j];
            }
        }
    }
    return out + 3;
}

} // namespace krzsdk
