// The matrix converter: a node's translation, rotation and scaling animation rewritten so that it
// keeps its global motion under another transform setup (thirteen matrices and a rotation order
// each side). Samples are taken at a fixed period, composed with the source setup and split again
// with the destination setup; static values are converted the same way.
#include "scene/animation/filters/KrzCurveFilters.h"

#include "foundation/KrzArray.h"
#include "scene/animation/filters/KrzFilterReport.h"
#include "foundation/math/KrzRotationOrder.h"
#include "objects/KrzProperty.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <cmath>
#include <cstdint>

namespace krzsdk {

namespace {

using filterdetail::Order;
using filterdetail::Report;

constexpr const char* kNoChange = "No key were changed by filter";
// Passed twice to KeySet for every sampled key, so each sample gets the same pair of values on all
// nine curves.
constexpr float kThird = 1.0f / 3.0f;

KrzMatrix Translation(const KrzVector4& t) noexcept
{
    KrzMatrix m;
    m.SetTranslationOnly(t);
    return m;
}

KrzMatrix Scaling(const KrzVector4& s) noexcept
{
    KrzMatrix m;
    m.SetScaling(s);
    return m;
}

KrzMatrix RotationXYZ(const KrzVector4& r) noexcept
{
    KrzMatrix m;
    m.SetRotationPart(r);
    return m;
}

// Whitelist of tangent modes that a sampled key may take over from its source key. Anything else
// is replaced in sample(): by the automatic mode for cubic keys, by 0 for the others.
bool KnownTangentMode(std::uint32_t mode) noexcept
{
    return mode == 0x100 || mode == 0x200 || mode == 0x400 || mode == 0x900 || mode == 0xC00;
}

// Writes the order to the node and to its direct channels, one level deep. A null node is
// accepted, but each channel the node counts must exist, because GetChannel's result is used
// unchecked.
void SetRotationOrderDeep(TzCurveNode* core, int order) noexcept
{
    if (!core) return;
    core->SetRotationOrder(static_cast<std::uint32_t>(order));
    for (std::int32_t c = 0; c < core->GetChannelCount(); ++c)
        core->GetChannel(c)->SetRotationOrder(static_cast<std::uint32_t>(order));
}

} // namespace

KrzMatrixConverterFilter::MatrixSet::MatrixSet() noexcept
{
    MarkIdentity();
}

// The index is not checked here; the two public setters do that. The identity flag lets Compose
// skip a product, with a tolerance of 1e-6. allIdentity can only fall in this method: once one
// matrix differs, setting it back to identity does not raise it again, only MarkIdentity does.
void KrzMatrixConverterFilter::MatrixSet::Set(int index, const KrzMatrix& matrix) noexcept
{
    matrices[index] = matrix;
    identity[index] = matrix.IsIdentity(1e-6);
    allIdentity = allIdentity && identity[index];
}

void KrzMatrixConverterFilter::MatrixSet::MarkIdentity() noexcept
{
    for (bool& flag : identity) flag = true;
    allIdentity = true;
}

KrzMatrixConverterFilter::KrzMatrixConverterFilter() noexcept
{
    Reset();
}

void KrzMatrixConverterFilter::Reset() noexcept
{
    KrzCurveFilter::Reset();
    mAlignToPeriod = mApplyUnroll = mApplyKeyReducer = mSampleAtStop = mConvertTranslation = true;
    mForceApply = false;
    // The node Apply sets this pointer when the rotation uses quaternion interpolation, and it
    // stays set between calls. Clearing it makes Convert read rotations from the three curves
    // again.
    mLayeredRotationNode = nullptr;
    mSource.MarkIdentity();
    mDestination.MarkIdentity();
}

// An index outside 0 to MatrixCount - 1 yields a default matrix, and the setter ignores such an
// index, so neither touches memory beyond the array.
KrzMatrix KrzMatrixConverterFilter::GetSourceMatrix(int index) const noexcept
{
    return index >= 0 && index < MatrixCount ? mSource.matrices[index] : KrzMatrix();
}

void KrzMatrixConverterFilter::SetSourceMatrix(int index, const KrzMatrix& matrix) noexcept
{
    if (index >= 0 && index < MatrixCount) mSource.Set(index, matrix);
}

KrzMatrix KrzMatrixConverterFilter::GetDestinationMatrix(int index) const noexcept
{
    return index >= 0 && index < MatrixCount ? mDestination.matrices[index] : KrzMatrix();
}

void KrzMatrixConverterFilter::SetDestinationMatrix(int index, const KrzMatrix& matrix) noexcept
{
    if (index >= 0 && index < MatrixCount) mDestination.Set(index, matrix);
}

// Orders outside 0 to 5 fall back to 0, the value for which ConvertOne skips its reordering step.
void KrzMatrixConverterFilter::SetSourceRotationOrder(int order) noexcept
{
    mSourceOrder = order >= 0 && order <= 5 ? order : 0;
}

void KrzMatrixConverterFilter::SetDestinationRotationOrder(int order) noexcept
{
    mDestinationOrder = order >= 0 && order <= 5 ? order : 0;
}

// Multiplies from left to right in the order 0, 1, T, 2, the turned part of 8, 11, 3, R, 4,
// inverse of 11, 12, 5, S, 6, inverse of 12, 7. The order is the contract: matrix products do not
// commute. It also raises mConvertTranslation as a side effect, which depends only on the identity
// flags, so the static conversion at the start of Convert settles it before the first sample.
KrzMatrix KrzMatrixConverterFilter::Compose(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s) noexcept
{
    const MatrixSet& m = mSource;
    auto times = [&m](KrzMatrix& w, int k) {
        if (!m.identity[k]) w = w * m.matrices[k];
    };
    KrzMatrix rm;
    Order(mSourceOrder).VectorToMatrix(r, rm);
    KrzMatrix w;
    times(w, 0);
    times(w, 1);
    w = w * Translation(t);
    times(w, 2);
    // Only the translation of this side product enters the result. With the other matrices
    // identity, a 90 degree turn about Z and a matrix 8 that moves by (1, 0, 0) add a move of (0,
    // 1, 0). The move changes with the rotation, so constant translation curves no longer suffice
    // and must be rewritten too.
    if (!m.identity[8]) {
        KrzMatrix x = !m.identity[3] ? m.matrices[3] : (!m.identity[9] ? m.matrices[9] : KrzMatrix());
        x = x * rm;
        x = x * (!m.identity[4] ? m.matrices[4] : (!m.identity[10] ? m.matrices[10] : KrzMatrix()));
        x = x * m.matrices[8];
        w = w * Translation(x.GetTranslation());
        mConvertTranslation = true;
    }
    times(w, 11);
    times(w, 3);
    w = w * rm;
    times(w, 4);
    // Undoes the matrix applied before the rotation, so the rotation acts around the point it
    // moved to. What remains is a translation that varies with the angles, hence the flag. Matrix
    // 12 does the same around the scaling below.
    if (!m.identity[11]) {
        w = w * m.matrices[11].Inverse();
        mConvertTranslation = true;
    }
    times(w, 12);
    times(w, 5);
    w = w * Scaling(s);
    times(w, 6);
    if (!m.identity[12]) {
        w = w * m.matrices[12].Inverse();
        mConvertTranslation = true;
    }
    times(w, 7);
    return w;
}

void KrzMatrixConverterFilter::Decompose(const KrzMatrix& w, KrzVector4& t, KrzVector4& r, KrzVector4& s) const noexcept
{
    const MatrixSet& d = mDestination;
    // With no destination matrices w is simply T * R * S. The scaling sits rightmost, so
    // multiplying by its inverse on the right leaves T * R, from which angles and translation can
    // be read directly. This needs a scaling without zeros, since a zero has no inverse.
    if (d.allIdentity) {
        s = w.GetScaling();
        const KrzMatrix x = w * Scaling(s).Inverse();
        r = x.GetRotation();
        t = x.GetTranslation();
        return;
    }
    auto times = [&d](KrzMatrix& a, int k) {
        if (!d.identity[k]) a = a * d.matrices[k];
    };
    KrzMatrix a;
    times(a, 0);
    times(a, 1);
    a = a * w;
    times(a, 7);
    times(a, 6);
    KrzMatrix q;
    times(q, 2);
    times(q, 3);
    times(q, 4);
    times(q, 5);
    const KrzMatrix p = q.Inverse() * a;
    s = p.GetScaling();
    a = a * p.Inverse();
    times(a, 5);
    times(a, 4);
    KrzMatrix b;
    if (!d.identity[3]) b.SetRotation(d.matrices[3].GetRotation());
    if (!d.identity[2]) b.SetRotation(d.matrices[2].GetRotation());
    b = b.Inverse() * RotationXYZ(a.GetRotation());
    r = b.GetRotation();
    a = a * b.Inverse();
    times(a, 3);
    times(a, 2);
    t = a.GetTranslation();
}

void KrzMatrixConverterFilter::ConvertOne(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s, KrzVector4& to,
                                          KrzVector4& ro, KrzVector4& so) noexcept
{
    // Limits act on the source values, before they are composed, so the destination receives the
    // motion as the limited source showed it. Translation limits are skipped while the translation
    // curves are to be left alone.
    const KrzVector4 sc = mScalingLimits.GetActive() ? mScalingLimits.Apply(s) : s;
    const KrzVector4 rc = mRotationLimits.GetActive() ? mRotationLimits.Apply(r) : r;
    const KrzVector4 tc = mTranslationLimits.GetActive() && mConvertTranslation ? mTranslationLimits.Apply(t) : t;
    Decompose(Compose(tc, rc, sc), to, ro, so);
    // Decompose delivers XYZ angles. For another order the rotation is rebuilt as a matrix and
    // read again in that order: same orientation, different three numbers.
    if (mDestinationOrder != 0) {
        KrzVector4 angles(0, 0, 0, 0);
        Order(mDestinationOrder).MatrixToVector(RotationXYZ(ro), angles);
        ro = angles;
    }
}

// Expects nine curves: translation X, Y, Z, then rotation, then scaling. All samples go into
// temporary curves, and the sources and statics are overwritten only after every one succeeded, so
// a failure leaves both as they were. Without any keys only the statics are converted, which
// counts as success.
bool KrzMatrixConverterFilter::Convert(KrzAnimCurve** curves, StaticValues& statics, KrzStatus* status) noexcept
{
    TzCurve* source[9];
    for (int c = 0; c < 9; ++c) {
        source[c] = curves[c] ? curves[c]->GetTzCurve() : nullptr;
        if (!source[c]) {
            Report(status, "9 curves required");
            return false;
        }
    }
    // Runs before the keys are looked at for two reasons: its result is the whole answer when
    // nothing is animated, and its call to Compose settles mConvertTranslation for the samples
    // that follow.
    KrzVector4 t0, r0, s0;
    ConvertOne(statics.translation, statics.rotation, statics.scaling, t0, r0, s0);
    KrzVector4 firstT = t0, firstR = r0, firstS = s0;
    bool anyKeys = false;
    KrzTimeValue first = KrzTimeValue::Infinite, last = KrzTimeValue::MinusInfinite;
    for (TzCurve* curve : source) {
        const std::int32_t n = curve->KeyGetCount();
        if (n == 0) continue;
        anyKeys = true;
        if (curve->KeyGetTime(0) < first) first = curve->KeyGetTime(0);
        if (curve->KeyGetTime(n - 1) > last) last = curve->KeyGetTime(n - 1);
    }
    if (!anyKeys) {
        statics = StaticValues{firstT, firstR, firstS};
        return true;
    }
    // Sampling needs a positive period and a number of samples that key indices can hold.
    const double periodSeconds = mPeriod.GetSecondDouble();
    // The sampled span is the key span cut to the filter's limits. With keys from 0 to 2 s and
    // mStop at 1 s, stop becomes 1 s and start 0 s. Taking the smaller of first and stop covers
    // keys that all lie after mStop.
    KrzTimeValue stop = last < mStop ? last : mStop;
    KrzTimeValue start = first < stop ? first : stop;
    if (start < mStart) start = mStart;
    if (mPeriod.Get() <= 0 ||
        (static_cast<double>(stop.Get()) - static_cast<double>(start.Get())) / static_cast<double>(mPeriod.Get()) + 2.0 >
            static_cast<double>(INT32_MAX)) {
        Report(status, kNoChange);
        return false;
    }
    // A fortieth of the period. A regular sample that would land closer than this before stop is
    // left out, since the closing sample takes its place and two nearly coincident keys would give
    // extreme slopes.
    KrzTimeValue tolerance;
    tolerance.SetSecondDouble(0.025 * periodSeconds);
    // Moves start onto a whole multiple of the period, so that keys from separate conversions fall
    // on the same time grid.
    if (mAlignToPeriod) start = (start / mPeriod) * mPeriod;

    TzCurve* temp[9] = {};
    bool ok = true;
    const double reserve = (static_cast<double>(stop.Get()) - static_cast<double>(start.Get())) /
                               static_cast<double>(mPeriod.Get()) + 2.0 - tolerance.GetSecondDouble();
    for (int c = 0; c < 9 && ok; ++c) {
        temp[c] = TzCurve::Create();
        if (!temp[c]) {
            ok = false;
            break;
        }
        temp[c]->CopyFrom(source[c], false);
        temp[c]->ResizeKeyBuffer(reserve > 0 ? static_cast<std::int32_t>(reserve) : 0);
        temp[c]->KeyModifyBegin();
    }
    if (mLayeredRotationNode) SetRotationOrderDeep(mLayeredRotationNode->GetCore(true), mDestinationOrder);

    const KrzRotationOrder destination = Order(mDestinationOrder);
    KrzVector4 previous[3] = {KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0)};
    // One search position per curve. Samples are taken at rising times, so each KeyFind can go on
    // from where the last one ended; a shared hint would jump between unrelated curves.
    std::int32_t hints[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t index = 0;
    // Adds key number index to all nine temporary curves. Calls must come in rising time order,
    // because the slopes are formed against the values kept from the preceding call.
    auto sample = [&](KrzTimeValue at) {
        std::uint32_t interpolation[9], mode[9];
        for (int c = 0; c < 9; ++c) {
            // KeyFind gives a fractional key position, so the floor is the key that governs the
            // segment: 2.4 takes the flags of key 2. A negative result means no key lies before
            // this time, and the cubic, automatic defaults stay.
            const double x = std::floor(source[c]->KeyFind(at, &hints[c]));
            interpolation[c] = TzKeyFlags::Cubic;
            mode[c] = TzKeyFlags::TangeantAuto;
            if (x >= 0.0) {
                const auto k = static_cast<std::int32_t>(x);
                interpolation[c] = source[c]->KeyGetFlags(k) & TzKeyFlags::InterpolationMask;
                mode[c] = source[c]->KeyGetFlags(k) & TzKeyFlags::TangentModeMask;
            }
            if (!KnownTangentMode(mode[c])) mode[c] = interpolation[c] == TzKeyFlags::Cubic ? TzKeyFlags::TangeantAuto : 0;
        }
        KrzVector4 v[3] = {KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0)};
        // The flat index splits into group and axis: c = 5 gives v[1][2], the third rotation
        // angle.
        for (int c = 0; c < 9; ++c) v[c / 3][c % 3] = source[c]->Evaluate(at);
        // Quaternion interpolation blends the three angles together, so evaluating each curve
        // alone would give another rotation between keys. If the node cannot be evaluated, the
        // curve values read above remain.
        if (mLayeredRotationNode) {
            double values[8] = {};
            if (KrzAnimCurveNode::Evaluate(mLayeredRotationNode, values, 8, at))
                v[1] = KrzVector4(values[0], values[1], values[2], 0);
        }
        KrzVector4 out[3];
        ConvertOne(v[0], v[1], v[2], out[0], out[1], out[2]);
        for (int c = 0; c < 9; ++c)
            if (!temp[c]->KeySet(index, at, static_cast<float>(out[c / 3][c % 3]), interpolation[c], mode[c], 0.0f, 0.0f,
                                 0, kThird, kThird, 0.0f, 0.0f))
                ok = false;
        // Read back from the keys, so continuity is judged on the values as stored in float. The
        // keys keep these angles; the nearest equivalent serves only the slopes and the first
        // static value. From 179 to -179 degrees it continues at 181, a step of 2 instead of -358.
        KrzVector4 stored(temp[3]->KeyGetValue(index), temp[4]->KeyGetValue(index), temp[5]->KeyGetValue(index), 0);
        KrzVector4 continuous;
        destination.ClosestVector(continuous, stored, previous[1]);
        const KrzVector4 current[3] = {out[0], continuous, out[2]};
        if (index > 0) {
            for (int c = 0; c < 9; ++c) {
                // Modes with one of these bits get an explicit slope on both ends of the segment
                // just closed. A rise from 10 to 12 over a period of 0.5 s gives 4 per second. The
                // right side of the previous key can only be set now, when the next value is
                // known.
                if (!(mode[c] & 0xC00)) continue;
                const auto slope =
                    static_cast<float>((current[c / 3][c % 3] - previous[c / 3][c % 3]) / periodSeconds);
                temp[c]->KeySetRightDerivative(index - 1, slope);
                temp[c]->KeySetLeftDerivative(index, slope);
            }
        } else {
            // The first sample also becomes the static value handed back, so channel values and
            // curve start agree.
            firstT = out[0];
            firstR = continuous;
            firstS = out[2];
        }
        for (int g = 0; g < 3; ++g) previous[g] = current[g];
        ++index;
    };
    if (ok) {
        // With a period of 10, start 0 and stop 25, keys fall at 0, 10 and 20, then at 25, or at
        // 30 when mSampleAtStop is off. With stop 20, the tolerance ends the loop after 10, and
        // the closing sample supplies 20 just once.
        const KrzTimeValue end = stop - tolerance;
        if (start < end) {
            KrzTimeValue at = start;
            sample(at);
            at = at + mPeriod;
            while (ok && at < end) {
                sample(at);
                at = at + mPeriod;
            }
            if (ok) sample(mSampleAtStop ? stop : at);
        } else {
            sample(mSampleAtStop ? stop : start + mPeriod);
        }
    }
    // temp starts zero-filled, so after a failed Create exactly the curves that received
    // KeyModifyBegin are closed here.
    for (TzCurve* curve : temp)
        if (curve) curve->KeyModifyEnd();
    if (ok) {
        // The copy back waits until sampling is over, because every sample still reads the
        // sources. Translation curves keep their original keys unless the conversion affects them.
        for (int c = 0; c < 9; ++c)
            if (c >= 3 || mConvertTranslation) source[c]->CopyFrom(temp[c], true);
        statics = StaticValues{firstT, firstR, firstS};
    }
    for (TzCurve* curve : temp) TzCurve::Destroy(curve);
    return ok;
}

bool KrzMatrixConverterFilter::Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (!curves || count != 9) {
        Report(status, "9 curves required");
        return false;
    }
    StaticValues statics;
    return Convert(curves, statics, status);
}

// Reads curves[0] to curves[8] without a count, so the caller's array must have nine entries.
bool KrzMatrixConverterFilter::Apply(KrzAnimCurve** curves, StaticValues& statics, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (!curves) return false;
    return Convert(curves, statics, status);
}

bool KrzMatrixConverterFilter::CanApply(KrzAnimCurveNode** nodes, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    return nodes && nodes[0] && nodes[1] && nodes[2];
}

// Takes the translation, rotation and scaling nodes in that order. The post-steps run even when
// the setups are equal and no conversion took place; the return value speaks only for the
// conversion.
bool KrzMatrixConverterFilter::Apply(KrzAnimCurveNode** nodes, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (!nodes) return false;
    KrzArray<KrzAnimCurve*> curves;
    for (int n = 0; n < 3; ++n) {
        KrzAnimCurveNode* node = nodes[n];
        if (!node) return false;
        for (int i = 0; i < node->GetChannelsCount(); ++i) {
            KrzAnimCurve* curve = node->GetCurve(i);
            // Convert needs a curve in every slot, so missing ones are created. Those still
            // without keys at the end are removed by the last loop.
            if (!curve) curve = node->CreateCurve(node->GetName(), i);
            if (curve) curves.Add(curve);
        }
    }
    if (curves.GetCount() != 9) {
        Report(status, "Not enough curves provided");
        return false;
    }
    KrzAnimCurveNode* t = nodes[0];
    KrzAnimCurveNode* r = nodes[1];
    KrzAnimCurveNode* s = nodes[2];
    bool differs = mForceApply || mSourceOrder != mDestinationOrder;
    for (int k = 0; !differs && k < MatrixCount; ++k)
        differs = mSource.matrices[k].Compare(mDestination.matrices[k], 1e-6) != 0;
    bool result = false;
    if (!differs) {
        Report(status, kNoChange);
    } else {
        StaticValues statics;
        for (int c = 0; c < 3; ++c) {
            const KrzProperty tc = t->GetChannel(c), rc = r->GetChannel(c), sc = s->GetChannel(c);
            statics.translation[c] = tc.IsValid() ? tc.GetDouble() : 0.0;
            statics.rotation[c] = rc.IsValid() ? rc.GetDouble() : 0.0;
            const double scale = sc.IsValid() ? sc.GetDouble() : 1.0;
            // A scale of zero would make the scaling matrix impossible to invert in Decompose, so
            // a value within 1e-6 of zero is converted as 1.
            statics.scaling[c] = std::fabs(scale) <= 1e-6 ? 1.0 : scale;
        }
        if (r->GetQuaternionInterpolation() != 0) mLayeredRotationNode = r;
        result = Convert(curves.begin(), statics, status);
        for (int c = 0; c < 3; ++c) {
            t->SetChannelValue(c, statics.translation[c]);
            r->SetChannelValue(c, statics.rotation[c]);
            s->SetChannelValue(c, statics.scaling[c]);
        }
    }
    // The post-steps report only when the conversion itself reported nothing.
    KrzStatus later;
    if (mApplyUnroll) {
        // The unroll filter takes its rotation order from this core, so the destination order has
        // to be in place before it runs.
        SetRotationOrderDeep(r->GetCore(), mDestinationOrder);
        KrzUnrollFilter unroll;
        unroll.SetFixTangentsOnFlip(true);
        unroll.Apply(r, nullptr);
        KrzResampleFilter resample;
        resample.SetKeepTangents(true);
        resample.SetPeriod(mPeriod);
        resample.SetAlignToPeriod(mAlignToPeriod);
        resample.Apply(r, &later);
        r->ReleaseCore();
    }
    if (mApplyKeyReducer) {
        KrzConstantKeyReducer reducer;
        reducer.Apply(curves.begin(), 9, later.code == KrzStatusCode::Success ? &later : nullptr);
    }
    if (status && status->code == KrzStatusCode::Success && later.code != KrzStatusCode::Success) *status = later;
    for (KrzAnimCurveNode* node : {t, r, s}) {
        for (int c = 0; c < 3; ++c) {
            KrzAnimCurve* curve = node->GetCurve(c);
            if (curve && curve->KeyGetCount() == 0) {
                // The curve is taken off its channel before it is destroyed, so the channel never
                // refers to a dead curve. The static value written above then stands for the
                // animation.
                node->DisconnectFromChannel(curve, c);
                curve->Destroy();
            }
        }
    }
    return result;
}

} // namespace krzsdk
