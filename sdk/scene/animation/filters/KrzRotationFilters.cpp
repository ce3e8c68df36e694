// Rotation filters of both levels: unrolling (each key's Euler triple the equivalent nearest to
// the previous key's) and gimbal flip removal (also inserting keys along the shortest rotation
// where two keys still differ by a large angle).
#include "scene/animation/filters/KrzAnimFilters.h"
#include "scene/animation/filters/KrzCurveFilters.h"

#include "foundation/KrzArray.h"
#include "scene/animation/filters/KrzFilterReport.h"
#include "foundation/math/KrzRotationOrder.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <cmath>
#include <cstdint>

namespace krzsdk {

namespace {

using filterdetail::Order;
using filterdetail::Report;

constexpr const char* kNot3 = "Number of animation curves is not 3";
constexpr const char* kNoKeys = "No keys";
constexpr const char* kNoKeyToFilter = "No key to be filtered";
constexpr const char* kOnlyRotation = "Works only on rotation CurveNodes";
constexpr const char* kNotRotation = "Not a Rotation node";
constexpr const char* kNotEnough = "Not enough animation curves";
constexpr const char* kCountsDiffer = "Key count is different in the Curves to be filtered";
constexpr double kGimbalStep = 75.0;
// In seconds, 1/1200: keys are not inserted into a gap shorter than this.
constexpr double kGimbalGap = 0.0008333333333333334;
// Keys one segment may receive: a real rotation needs a few dozen; damaged values must not make
// the subdivision run for the length of the segment.
constexpr int kMaxInsertedPerSegment = 1024;

// Gathers key k of each curve into one vector; components from count on stay 0. The result is one
// pose only if index k means the same time on every curve, hence the key synchronization before
// the filters run. count may be at most 4.
KrzVector4 Values(TzCurve* const* curves, int count, std::int32_t k) noexcept
{
    KrzVector4 v(0.0, 0.0, 0.0, 0.0);
    for (int c = 0; c < count; ++c) v[c] = curves[c]->KeyGetValue(k);
    return v;
}

// Squared, to spare a square root, and without w: callers compare it with squared thresholds, and
// only the three angles matter.
double Distance2(const KrzVector4& a, const KrzVector4& b) noexcept
{
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Earliest first and latest last key over the curves with keys; false when none has keys.
bool KeySpan(TzCurve* const* curves, int count, KrzTimeValue& first, KrzTimeValue& last) noexcept
{
    bool any = false;
    for (int c = 0; c < count; ++c) {
        const std::int32_t n = curves[c]->KeyGetCount();
        if (n == 0) continue;
        // The first and last keys suffice because keys are kept in time order. The outputs are not
        // written when no curve has keys, so a caller must check the result or know that keys
        // exist.
        const KrzTimeValue f = curves[c]->KeyGetTime(0), l = curves[c]->KeyGetTime(n - 1);
        if (!any || f < first) first = f;
        if (!any || l > last) last = l;
        any = true;
    }
    return any;
}

void DestroyAll(TzCurve** curves, int count) noexcept
{
    for (int c = 0; c < count; ++c) TzCurve::Destroy(curves[c]);
}

// All or nothing: on success the caller owns every copy and must pass them to DestroyAll; on
// failure nothing is left to free.
bool CloneAll(TzCurve* const* curves, int count, TzCurve** copies) noexcept
{
    // Cleared up front, so that a failure halfway lets DestroyAll run over the whole array without
    // meeting unset pointers.
    for (int c = 0; c < count; ++c) copies[c] = nullptr;
    for (int c = 0; c < count; ++c) {
        copies[c] = curves[c]->Clone(KrzTimeValue::MinusInfinite, KrzTimeValue::Infinite);
        if (!copies[c]) {
            DestroyAll(copies, count);
            return false;
        }
    }
    return true;
}

// Offset write-back of an Euler rotation: the pasted span continues the keys before it, and the
// keys after it continue the span.
void ReplaceWithOffsets(TzCurve* const* given, TzCurve* const* work, int order, KrzTimeValue start,
                        KrzTimeValue stop) noexcept
{
    // All four end values are read before the first ReplaceOffset, since pasting alters the given
    // curves. The o vectors hold the given curves at start and stop, the t vectors the filtered
    // ones.
    KrzVector4 o0(0, 0, 0, 0), o1(0, 0, 0, 0), t0(0, 0, 0, 0), t1(0, 0, 0, 0);
    double ahead = -1.0;
    for (int c = 0; c < 3; ++c) {
        o0[c] = given[c]->Evaluate(start);
        o1[c] = given[c]->Evaluate(stop);
        t0[c] = work[c]->Evaluate(start);
        t1[c] = work[c]->Evaluate(stop);
        const double x = given[c]->KeyFind(start);
        if (x > ahead) ahead = x;
    }
    KrzVector4 d0(0, 0, 0, 0), d1(0, 0, 0, 0);
    bool flip0 = false;
    // A position above 0 on at least one curve means a key precedes start, and the span must
    // connect to it. Otherwise the span keeps its own values and d0 stays zero.
    if (ahead > 0.0) {
        flip0 = KrzCurveFilter::ComputeContinuityOffset(order, d0, t0, o0);
        // The pasted end moves together with the start, so t1 needs the same shift before the keys
        // after it are matched. In a flip Y is mirrored: with d0.y = 180 and t1.y = 30 the end is
        // at 150, without a flip at 210.
        t1.x += d0.x;
        t1.z += d0.z;
        t1.y = flip0 ? d0.y - t1.y : t1.y + d0.y;
    }
    // The arguments are the other way round from the start: here the old curve is shifted to meet
    // the end of the span.
    const bool flip1 = KrzCurveFilter::ComputeContinuityOffset(order, d1, o1, t1);
    // Only the middle angle is mirrored by a flip, so only c = 1 passes the flip flags on; X and Z
    // are merely shifted.
    for (int c = 0; c < 3; ++c)
        given[c]->ReplaceOffset(work[c], start, stop, static_cast<float>(d0[c]), static_cast<float>(d1[c]),
                                c == 1 && flip0, c == 1 && flip1, false, true, KrzTimeValue(0));
}

// Takes over the remaining flag bits of an earlier key but forces cubic interpolation and one
// tangent mode, so that inserted and original keys run into each other in the same way. For output
// slots beyond the original keys previous is 0.
TzKeyAttribute GimbalAttribute(std::uint32_t previous) noexcept
{
    std::uint32_t f = previous;
    if ((f & TzKeyFlags::InterpolationMask) != TzKeyFlags::Cubic) f &= ~0x33000000u;
    f = (f & ~TzKeyFlags::InterpolationMask) | TzKeyFlags::Cubic;
    f = (f & ~TzKeyFlags::TangentModeWithOverridesMask) | 0x2100u;
    f &= ~0x03300000u;
    TzKeyAttribute attribute;
    attribute.flags = f;
    attribute.data[2] = TzKeyData::DefaultWeightWord;
    return attribute;
}

} // namespace

namespace KrzFilterSteps {

// Rewrites the copies in place and returns -1 when there is no key to start from, 0 when the span
// holds a single key, and 1 when the result should be pasted back. One index k addresses all three
// copies and the span is located on the first, so their keys must already be synchronized.
int UnrollCopiesImpl(TzCurve* const* copies, KrzTimeValue spanStart, KrzTimeValue spanStop, int rotationOrder,
                     bool testPath, double tolerance, bool fixTangents) noexcept
{
    std::int32_t hint = -1;
    const double xs = copies[0]->KeyFind(spanStart, &hint);
    if (xs == -1.0) return -1;
    const int s = static_cast<int>(std::trunc(xs));
    const int e = static_cast<int>(std::trunc(copies[0]->KeyFind(spanStop, &hint)));
    const KrzRotationOrder order = Order(rotationOrder);
    // Past the first key, key s serves as its own reference and keeps its value, which leaves the
    // join to the earlier keys intact. When s is 0 the reference is zero, so a first key of (370,
    // 0, 0) comes down to (10, 0, 0).
    KrzVector4 reference = s > 0 ? Values(copies, 3, s) : KrzVector4(0, 0, 0, 0);
    for (int k = s; k <= e; ++k) {
        const KrzVector4 v = Values(copies, 3, k);
        KrzVector4 nearest;
        const bool flip = order.ClosestVector(nearest, v, reference);
        for (int c = 0; c < 3; ++c) copies[c]->KeyWriteValue(k, static_cast<float>(nearest[c]));
        // A user tangent holds a slope that belonged to the old angles. After a flip it would bend
        // the curve the wrong way, so it is levelled, with both weights at one third. Keys that
        // are not cubic, or not in one of the two user modes, are left as they are.
        if (fixTangents && flip) {
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t flags = copies[c]->KeyGetFlags(k);
                const std::uint32_t mode = flags & TzKeyFlags::TangentModeMask;
                if ((flags & TzKeyFlags::InterpolationMask) != TzKeyFlags::Cubic ||
                    (mode != TzKeyFlags::TangeantUser && mode != TzKeyFlags::TangeantUserBreak))
                    continue;
                copies[c]->KeySetTangentMode(k, 0x6100, true);
                copies[c]->KeySetLeftDerivative(k, 0.0f);
                copies[c]->KeySetRightDerivative(k, 0.0f);
                copies[c]->KeySetLeftTangentWeight(k, 0.3333333f, true);
                copies[c]->KeySetRightTangentWeight(k, 0.3333333f, true);
            }
        }
        // With the path test on, a key reached by a poor path does not become the reference; the
        // next key is then compared with the last good one, so a single odd key does not carry the
        // rest of the curve with it.
        if (!testPath || KrzUnrollFilter::PathQuality(reference, nearest) >= tolerance) reference = nearest;
    }
    return s == e ? 0 : 1;
}

// Builds new curves beside the given ones: keys 0 to s unchanged, then each later key as the
// equivalent nearest to its predecessor, with keys inserted where the step is still large. The
// given curves are changed only when all of that succeeded. count may be at most 4, key counts
// must be equal, and segment times are read from the first curve.
bool KillGimbal(TzCurve* const* curves, int count, int rotationOrder, std::int32_t layerType, KrzTimeValue start,
                KrzTimeValue stop, int s) noexcept
{
    const std::int32_t n = curves[0]->KeyGetCount();
    for (int c = 1; c < count; ++c)
        if (curves[c]->KeyGetCount() != n) return false;
    // s comes from a key search by the callers, so a start outside the keys ends here with nothing
    // changed.
    if (n == 0 || s < 0 || s >= n) return false;
    TzCurve* work[4] = {nullptr, nullptr, nullptr, nullptr};
    bool ok = true;
    for (int c = 0; ok && c < count; ++c) {
        work[c] = TzCurve::Create();
        if (!work[c]) {
            ok = false;
            break;
        }
        work[c]->CopyFrom(curves[c], false);
        ok = work[c]->ReserveKeys(n, false);
        // Called even when the reservation failed, so that every curve in work has a matching
        // KeyModifyEnd below.
        work[c]->KeyModifyBegin();
        for (std::int32_t k = 0; ok && k <= s; ++k)
            ok = work[c]->KeyAppendFromCurve(curves[c]->KeyGetTime(k), *curves[c], k) >= 0;
    }
    const KrzRotationOrder order = Order(rotationOrder);
    // p and tp are always the angles and time in seconds of the last key written, original or
    // inserted. j counts output slots and so runs ahead of v once keys are inserted.
    KrzVector4 p = Values(curves, count, s);
    double tp = curves[0]->KeyGetTime(s).GetSecondDouble();
    std::int32_t j = s + 1;
    // Appends one output key at slot j: the attributes start from what that slot held.
    auto write = [&](int c, KrzTimeValue time, double value) {
        // Room grows by doubling: the inserted keys are not known in advance.
        const std::int32_t capacity = work[c]->KeyGetCapacity();
        // The first growth gives at least 64 keys, later ones go from 64 to 128 to 256. Above half
        // of INT32_MAX doubling would overflow, so the request stops at the maximum.
        if (work[c]->KeyGetCount() >= capacity &&
            !work[c]->ReserveKeys(capacity > INT32_MAX / 2 ? INT32_MAX : (capacity < 64 ? 64 : 2 * capacity), false)) {
            ok = false;
            return;
        }
        const std::int32_t index = work[c]->KeyAppend(time, static_cast<float>(value));
        if (index < 0 || !work[c]->KeySetAttributes(index, GimbalAttribute(j < n ? curves[c]->KeyGetFlags(j) : 0u)))
            ok = false;
    };
    for (std::int32_t v = s + 1; ok && v < n; ++v) {
        KrzVector4 current = Values(curves, count, v);
        const double tc = curves[0]->KeyGetTime(v).GetSecondDouble();
        KrzMatrix mc;
        // Computed once per key: current is later exchanged for other angle triples, but they all
        // describe this same rotation.
        order.VectorToMatrix(current, mc);
        KrzVector4 nearest;
        order.ClosestVector(nearest, current, p);
        // The search for the nearest triple concerns three angles; the fourth component has to be
        // carried over by hand, or the key of a fourth curve would lose its value.
        nearest.w = current.w;
        current = nearest;
        int inserted = 0;
        // Three ways out: the remaining step is under about 8.66 degrees, less than 1/1200 s is
        // left, or the segment has its full number of inserted keys. A jump from 0 to 90 degrees
        // has a squared distance of 8100 and enters the loop.
        while (ok && Distance2(current, p) >= kGimbalStep && tc - tp >= kGimbalGap && inserted < kMaxInsertedPerSegment) {
            KrzMatrix mp;
            order.VectorToMatrix(p, mp);
            // The turn that leads from the last written key to key v, so that mp times this
            // rotation gives mc.
            const KrzQuaternion q = (mp.Inverse() * mc).GetQuaternion();
            double g = 0.5;
            KrzVector4 between;
            double tI = 0.0;
            auto step = [&]() {
                KrzMatrix relative;
                // Blends from the identity quaternion (0, 0, 0, 1) at g = 0 to the full turn q at
                // g = 1. Going through the rotation instead of the angles is what avoids the
                // detour of the Euler path.
                relative.SetQuaternion(KrzQuaternion(g * q.x, g * q.y, g * q.z, g * q.w + (1.0 - g)));
                const KrzMatrix m = mp * relative;
                KrzVector4 angles(0, 0, 0, 0);
                order.MatrixToVector(m, angles);
                order.ClosestVector(between, angles, p);
                between.w = 0.0;
                // Time is shared out by the same fraction: tp = 1, tc = 2 and g = 0.25 give 1.25.
                tI = (1.0 - g) * tp + g * tc;
            };
            step();
            // Halves g until the new key is near enough to the last one or would come too close to
            // it in time. With tp = 1 and tc = 2 the times tried are 1.5, 1.25, 1.125 and so on.
            while (Distance2(between, p) >= kGimbalStep && tI - tp >= kGimbalGap) {
                g *= 0.5;
                step();
            }
            KrzTimeValue time;
            time.SetSecondDouble(tI);
            for (int c = 0; ok && c < count; ++c) write(c, time, between[c]);
            p = between;
            ++j;
            ++inserted;
            // The target is chosen again relative to the inserted key, because another equivalent
            // triple may now be the nearest; the loop condition then measures the step that really
            // remains.
            order.ClosestVector(nearest, current, p);
            nearest.w = current.w;
            current = nearest;
            tp = tI;
        }
        // The original key is written however the subdivision ended, at its own curve's time, so
        // no key of the input is lost.
        for (int c = 0; ok && c < count; ++c) write(c, curves[c]->KeyGetTime(v), current[c]);
        p = current;
        tp = tc;
        ++j;
    }
    for (int c = 0; c < count; ++c)
        if (work[c]) work[c]->KeyModifyEnd();
    if (ok) {
        if (layerType == TzCurveNode::LayerEulerRotation && count == 3) {
            ReplaceWithOffsets(curves, work, rotationOrder, start, stop);
        } else if (layerType == TzCurveNode::LayerQuaternion && count == 4) {
            // Lengths of the four-component value at both ends, handed to the paste as scales: (0,
            // 0, 0.6, 0.8) sums to 0.36 + 0.64 = 1. Both sums must be finished before the first
            // paste, which changes the curves they are read from.
            double qs = 0.0, qe = 0.0;
            for (int c = 0; c < 4; ++c) {
                const double a = curves[c]->Evaluate(start), b = curves[c]->Evaluate(stop);
                qs += a * a;
                qe += b * b;
            }
            for (int c = 0; c < 4; ++c)
                curves[c]->ReplaceScaled(work[c], start, stop, static_cast<float>(std::sqrt(qs)),
                                         static_cast<float>(std::sqrt(qe)), false, true, KrzTimeValue(0));
        } else {
            for (int c = 0; c < count; ++c) curves[c]->Replace(work[c], start, stop, false, true, KrzTimeValue(0));
        }
    }
    // Reached on success and failure alike; slots that were never filled are null.
    DestroyAll(work, count);
    return ok;
}

} // namespace KrzFilterSteps

// --- KrzUnrollFilter --------------------------------------------------------------------------------

KrzUnrollFilter::KrzUnrollFilter() noexcept
{
    Reset();
}

// Tolerance and path test come from the shared filter settings, read at this moment, so a later
// change there reaches the filter only with the next Reset. Layer type 0 makes the curve form
// paste without offsets until a node has been checked.
void KrzUnrollFilter::Reset() noexcept
{
    KrzCurveFilter::Reset();
    mQualityTolerance = KrzFilterSettings::GetUnrollQualityTolerance();
    mTestPath = KrzFilterSettings::GetUnrollTestPath();
    mFixTangents = false;
    mRotationOrder = 0;
    mNodeLayerType = 0;
}

// Ratio of the squared angle of the direct turn to the squared length of the Euler step. From (0,
// 0, 0) to (90, 0, 0) it is 8100 / 8100 = 1; a detour through the angles gives less.
double KrzUnrollFilter::PathQuality(const KrzVector4& from, const KrzVector4& to) noexcept
{
    const double d2 = Distance2(from, to);
    // Equal triples would divide by zero and count as a good path instead. The negated comparison
    // also catches values that are not numbers.
    if (!(d2 > 2.220446049250313e-16)) return 100.0;
    KrzMatrix a, b;
    a.SetRotationPart(from);
    b.SetRotationPart(to);
    const KrzQuaternion q = (a.Inverse() * b).GetQuaternion();
    // Rounding can push w just past 1, where acos has no result.
    const double w = q.w > 1.0 ? 1.0 : (q.w < -1.0 ? -1.0 : q.w);
    const double angle = 2.0 * std::acos(w) * 57.29577951308232;
    return angle * angle / d2;
}

bool KrzUnrollFilter::CanApply(KrzAnimCurve**, int count, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (count == 3) return true;
    Report(status, kNot3);
    return false;
}

// Besides checking, it stores the layer type, which later decides how the curve form pastes its
// result. The rotation order is taken over only for Apply, so CanApply leaves an order set by the
// caller alone. Each path after GetCore succeeds releases the core once.
bool KrzUnrollFilter::CheckRotationNode(KrzAnimCurveNode* node, KrzStatus* status, bool takeOrder) noexcept
{
    if (status) status->Clear();
    if (!node) return false;
    if (!node->IsAnimated(false)) {
        Report(status, "At least one of the 3 channels should have one or more animation keys");
        return false;
    }
    TzCurveNode* core = node->GetCore();
    if (!core) return false;
    mNodeLayerType = core->GetLayerType();
    if (mNodeLayerType != TzCurveNode::LayerEulerRotation) {
        node->ReleaseCore();
        Report(status, "Not an Euler rotation node");
        return false;
    }
    if (takeOrder) mRotationOrder = static_cast<int>(core->GetRotationOrder());
    node->ReleaseCore();
    return true;
}

bool KrzUnrollFilter::CanApply(KrzAnimCurveNode* node, KrzStatus* status) noexcept
{
    if (!CheckRotationNode(node, status, false)) return false;
    int found = 0;
    for (int i = 0; i < node->GetChannelsCount(); ++i)
        if (node->GetCurve(i)) ++found;
    if (found == 3) return true;
    Report(status, kNot3);
    return false;
}

bool KrzUnrollFilter::Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept
{
    if (!CheckRotationNode(node, status, true)) return false;
    KrzArray<KrzAnimCurve*> curves;
    for (int i = 0; i < node->GetChannelsCount(); ++i)
        if (KrzAnimCurve* curve = node->GetCurve(i)) curves.Add(curve);
    if (curves.GetCount() != 3) {
        Report(status, kNot3);
        return false;
    }
    // Continues with the order and layer type just taken from the node. No status goes along, so a
    // refusal in the curve form shows only in the return value.
    return Apply(curves.begin(), 3, nullptr);
}

bool KrzUnrollFilter::Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (count != 3 || !curves) {
        Report(status, kNot3);
        return false;
    }
    TzCurve* given[3];
    int keys = 0;
    for (int c = 0; c < 3; ++c) {
        given[c] = curves[c] ? curves[c]->GetTzCurve() : nullptr;
        if (!given[c]) {
            Report(status, "Not enough animation curves found");
            return false;
        }
        // One curve with keys is enough: synchronization gives the others keys at the same times.
        // It also guarantees that KeySpan below fills first and last.
        keys += given[c]->KeyGetCount() > 0 ? 1 : 0;
    }
    if (keys == 0) {
        Report(status, kNoKeys);
        return false;
    }
    KrzTimeValue first, last;
    KeySpan(given, 3, first, last);
    // The part of the filter's range that really has keys: with keys from 0 to 10 s, mStart at 2 s
    // and an open end, it runs from 2 to 10 s.
    const KrzTimeValue spanStart = mStart > first ? mStart : first;
    const KrzTimeValue spanStop = mStop < last ? mStop : last;
    TzCurve* copies[3];
    if (!CloneAll(given, 3, copies)) return false;
    // Works on the copies, so the keys added here reach the caller's curves only through the
    // paste, and a failure leaves those curves unchanged.
    if (KrzFilterSteps::SyncState(copies, 3) != 0 && !KrzFilterSteps::SynchronizeCores(copies, 3, mStart, mStop)) {
        DestroyAll(copies, 3);
        return false;
    }
    const int result = KrzFilterSteps::UnrollCopiesImpl(copies, spanStart, spanStop, mRotationOrder, mTestPath,
                                                        mQualityTolerance, mFixTangents);
    if (result < 0) {
        Report(status, kNoKeyToFilter);
        DestroyAll(copies, 3);
        return false;
    }
    // A result of 0 skips the paste but is still a success: a lone key has no predecessor to
    // follow.
    if (result > 0) {
        // Curves known to be an Euler node are joined to the keys around the span as a whole
        // rotation; without that knowledge the span is pasted as it is.
        if (mNodeLayerType == TzCurveNode::LayerEulerRotation)
            ReplaceWithOffsets(given, copies, mRotationOrder, mStart, mStop);
        else
            for (int c = 0; c < 3; ++c) given[c]->Replace(copies[c], mStart, mStop, false, true, KrzTimeValue(0));
    }
    DestroyAll(copies, 3);
    return true;
}

// --- KrzAnimUnrollFilter ----------------------------------------------------------------------------

namespace {

// A temporary rotation node "R" with channels "X", "Y", "Z" borrowing the three cores.
TzCurveNode* WrapRotation(TzCurve** curves, bool setOrder, std::uint32_t order) noexcept
{
    TzCurveNode* node = TzCurveNode::CreateByTypeName("R", "R", "Lcl Rotation", TzCurveNode::LayerEulerRotation, 0);
    if (!node) return nullptr;
    // Without setOrder the node keeps the order it was created with.
    if (setOrder) node->SetRotationOrder(order);
    static const char* const names[3] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
        TzCurveNode* channel = TzCurveNode::CreateByTypeName(names[c], names[c], "Number", 0, 0);
        if (!channel || node->AddChannel(channel) < 0) {
            TzCurveNode::Destroy(channel);
            // The curves belong to the caller, so they are detached from the channels already
            // added before the node is destroyed. A channel that could not be added does not
            // belong to the node and is destroyed separately.
            for (int k = 0; k < node->GetChannelCount(); ++k) node->GetChannel(k)->SetCurve(nullptr, false);
            TzCurveNode::Destroy(node);
            return nullptr;
        }
        channel->SetCurve(curves[c], false);
    }
    return node;
}

void Unwrap(TzCurveNode* node) noexcept
{
    // Detaching comes first for the same reason: destroying the node must not reach the borrowed
    // curves.
    for (int k = 0; k < node->GetChannelCount(); ++k) node->GetChannel(k)->SetCurve(nullptr, false);
    TzCurveNode::Destroy(node);
}

// The curves of the channels "X", "Y", "Z"; false when one is missing.
bool NamedXYZ(TzCurveNode* node, TzCurve** curves) noexcept
{
    static const char* const names[3] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
        TzCurveNode* channel = node->FindChannel(names[c]);
        curves[c] = channel ? channel->GetCurve() : nullptr;
        // Stops at the first gap and leaves the later entries unset, so the array may be read only
        // after a true result.
        if (!curves[c]) return false;
    }
    return true;
}

} // namespace

KrzAnimUnrollFilter::KrzAnimUnrollFilter() noexcept : KrzAnimFilter("Unroll Filter")
{
    Reset();
}

void KrzAnimUnrollFilter::Reset() noexcept
{
    KrzAnimFilter::Reset();
    mQualityTolerance = KrzFilterSettings::GetUnrollQualityTolerance();
    mTestPath = KrzFilterSettings::GetUnrollTestPath();
    mRotationOrder = 0;
}

bool KrzAnimUnrollFilter::Apply(TzCurve*) noexcept
{
    Fail(kOnlyRotation);
    return false;
}

bool KrzAnimUnrollFilter::Apply(TzCurve** curves, int count) noexcept
{
    if (!curves || count != 3 || !curves[0] || !curves[1] || !curves[2]) {
        Fail(kOnlyRotation);
        return false;
    }
    // The node form takes its order from the node, so the filter's own order is put on the
    // temporary node first.
    TzCurveNode* node = WrapRotation(curves, true, static_cast<std::uint32_t>(mRotationOrder));
    if (!node) return false;
    const bool result = Apply(node, true);
    Unwrap(node);
    return result;
}

bool KrzAnimUnrollFilter::Apply(TzCurveNode* node, bool) noexcept
{
    TzCurve* named[3];
    // The named curves serve only as a check that X, Y and Z are there; Unroll fetches the curves
    // again by channel position.
    if (!node || node->GetLayerType() != TzCurveNode::LayerEulerRotation || !NamedXYZ(node, named)) {
        Fail(kOnlyRotation);
        return false;
    }
    mRotationOrder = static_cast<std::int32_t>(node->GetRotationOrder());
    return Unroll(node);
}

bool KrzAnimUnrollFilter::Unroll(TzCurveNode* node) noexcept
{
    // Three named channels may have further siblings; exactly three are accepted, because the
    // curves are taken by index.
    if (node->GetChannelCount() != 3) {
        Fail(kOnlyRotation);
        return false;
    }
    TzCurve* given[3];
    for (int c = 0; c < 3; ++c) {
        given[c] = node->GetChannel(c)->GetCurve();
        if (!given[c]) {
            Fail(kOnlyRotation);
            return false;
        }
    }
    KrzTimeValue first, last;
    if (!KeySpan(given, 3, first, last)) {
        Fail(kNoKeyToFilter);
        return false;
    }
    TzCurve* copies[3];
    if (!CloneAll(given, 3, copies)) return false;
    if (KrzFilterSteps::SyncState(copies, 3) != 0 && !KrzFilterSteps::SynchronizeCores(copies, 3, mStart, mStop)) {
        DestroyAll(copies, 3);
        return false;
    }
    // The same unrolling as in the scene filter, but tangents are never levelled and the paste is
    // always plain, without offsets.
    const int result = KrzFilterSteps::UnrollCopiesImpl(copies, mStart > first ? mStart : first,
                                                        mStop < last ? mStop : last, mRotationOrder, mTestPath,
                                                        mQualityTolerance, false);
    if (result < 0) Fail(kNoKeyToFilter);
    if (result > 0)
        for (int c = 0; c < 3; ++c) given[c]->Replace(copies[c], mStart, mStop, false, true, KrzTimeValue(0));
    DestroyAll(copies, 3);
    return result >= 0;
}

// --- KrzAnimGimbleKiller ----------------------------------------------------------------------------

KrzAnimGimbleKiller::KrzAnimGimbleKiller() noexcept : KrzAnimFilter("Gimble Killer")
{
    Reset();
}

void KrzAnimGimbleKiller::Reset() noexcept
{
    KrzAnimFilter::Reset();
    mSyncKeys = true;
}

bool KrzAnimGimbleKiller::Apply(TzCurve*) noexcept
{
    Fail("Need 3 TzCurve to apply a gimble killer filter");
    return false;
}

bool KrzAnimGimbleKiller::Apply(TzCurve** curves, int count) noexcept
{
    if (!curves || count != 3 || !curves[0] || !curves[1] || !curves[2]) {
        Fail("Need 3 TzCurve to apply a gimble killer filter");
        return false;
    }
    // No order is passed on, so the curves are treated in the order a new node starts with.
    // Callers that need another one have to use the node form.
    TzCurveNode* node = WrapRotation(curves, false, 0);
    if (!node) return false;
    const bool result = Apply(node, true);
    Unwrap(node);
    return result;
}

bool KrzAnimGimbleKiller::Apply(TzCurveNode* node, bool) noexcept
{
    TzCurve* xyz[3];
    if (!node || node->GetChannelCount() != 3 || !NamedXYZ(node, xyz)) {
        Fail("CurveNode does not have 3 childs");
        return false;
    }
    if (node->GetLayerType() != TzCurveNode::LayerEulerRotation) {
        Fail(kNotRotation);
        return false;
    }
    // Only X is checked for keys. Differences to Y and Z are evened out by the synchronization or
    // caught by the count check after it.
    if (xyz[0]->KeyGetCount() == 0) {
        Fail(kNoKeys);
        return false;
    }
    // Synchronizes the caller's curves themselves, not copies, so the added keys remain even if a
    // later step fails. The result is not needed: the state check that follows refuses curves
    // whose key counts still differ.
    if (mSyncKeys) {
        KrzAnimKeySyncFilter sync;
        if (sync.CanApply(xyz, 3)) {
            sync.SetStartTime(mStart);
            sync.SetStopTime(mStop);
            sync.Apply(xyz, 3);
        }
    }
    if (KrzFilterSteps::SyncState(xyz, 3) == 1) {
        Fail(kCountsDiffer);
        return false;
    }
    // Layer type 0 selects the plain paste in KillGimbal, without offsets. The start key is looked
    // up after synchronization, since added keys shift the indices.
    return KrzFilterSteps::KillGimbal(xyz, 3, static_cast<int>(node->GetRotationOrder()), 0, mStart, mStop,
                                      GetStartKey(xyz[0]));
}

// --- KrzGimbleKillerFilter --------------------------------------------------------------------------

void KrzGimbleKillerFilter::Reset() noexcept
{
    KrzCurveFilter::Reset();
    // Stands for no node seen yet: the curve form then expects three curves and pastes plainly.
    mLayerType = 0;
    mSyncKeys = true;
}

// Shared by CanApply and Apply, which differ only in the last step and in taking over the rotation
// order. The layer type is stored in both cases, and the curve form relies on it to tell three
// Euler curves from four quaternion curves.
bool KrzGimbleKillerFilter::NodeForms(KrzAnimCurveNode* node, KrzStatus* status, bool apply) noexcept
{
    if (status) status->Clear();
    if (!node) return false;
    if (!node->IsAnimated(false)) {
        Report(status, "Not all channels are animated");
        return false;
    }
    TzCurveNode* core = node->GetCore();
    if (!core) return false;
    mLayerType = core->GetLayerType();
    const bool rotation = mLayerType == TzCurveNode::LayerEulerRotation || mLayerType == TzCurveNode::LayerQuaternion;
    if (apply && rotation) mRotationOrder = static_cast<int>(core->GetRotationOrder());
    // Type and order are already copied to members, so the core can be released before the type is
    // judged, and one release serves both outcomes.
    node->ReleaseCore();
    if (!rotation) {
        Report(status, kNotRotation);
        return false;
    }
    KrzArray<KrzAnimCurve*> curves;
    for (int i = 0; i < node->GetChannelsCount(); ++i)
        if (KrzAnimCurve* curve = node->GetCurve(i)) curves.Add(curve);
    if (curves.GetCount() != (mLayerType == TzCurveNode::LayerQuaternion ? 4 : 3)) {
        Report(status, kNotEnough);
        return false;
    }
    return !apply || Apply(curves.begin(), curves.GetCount(), nullptr);
}

bool KrzGimbleKillerFilter::CanApply(KrzAnimCurveNode* node, KrzStatus* status) noexcept
{
    return NodeForms(node, status, false);
}

bool KrzGimbleKillerFilter::Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept
{
    return NodeForms(node, status, true);
}

bool KrzGimbleKillerFilter::Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    // The expected count follows the layer type left by the last node check or Reset. It also
    // bounds the cores array below, which has room for four.
    if (!curves || count != (mLayerType == TzCurveNode::LayerQuaternion ? 4 : 3)) {
        Report(status, kNotEnough);
        return false;
    }
    TzCurve* cores[4];
    for (int c = 0; c < count; ++c) {
        cores[c] = curves[c] ? curves[c]->GetTzCurve() : nullptr;
        if (!cores[c]) {
            Report(status, kNotEnough);
            return false;
        }
    }
    if (cores[0]->KeyGetCount() == 0) {
        Report(status, kNoKeys);
        return false;
    }
    if (mSyncKeys) {
        KrzKeySyncFilter sync;
        // True only when counts or times differ, so curves already in step are not rebuilt.
        if (sync.CanApply(curves, count, nullptr)) {
            sync.SetStartTime(mStart);
            sync.SetStopTime(mStop);
            sync.Apply(curves, count, nullptr);
        }
    }
    if (KrzFilterSteps::SyncState(cores, count) == 1) {
        Report(status, kCountsDiffer);
        return false;
    }
    // Key indices are final only now, after synchronization, so the start key is searched here and
    // not earlier. The stored layer type picks the paste: offsets for Euler, scales for
    // quaternions.
    return KrzFilterSteps::KillGimbal(cores, count, mRotationOrder, mLayerType, mStart, mStop, GetStartKey(curves[0]));
}

} // namespace krzsdk
