// Animation utilities.
#include "scene/animation/objects/KrzAnimUtilities.h"

#include "objects/KrzObjectFilter.h"
#include "scene/animation/core/KrzAnimCurveDefaultKey.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

constexpr float kOneThird = 0.33333334f;

// Looks at index 0 alone: further curve nodes on the property play no part in the two animation
// tests below.
KrzAnimCurveNode* FirstCurveNode(const KrzProperty& property) noexcept
{
    return static_cast<KrzAnimCurveNode*>(
        property.GetSourceObject(KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId), 0));
}

// Takes the word's bits as a float without converting the number: 0x3F800000 gives 1.0.
float WordAsFloat(std::uint32_t word) noexcept
{
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// The tolerance is absolute, not relative. From 2.0 upwards neighbouring doubles are further apart
// than 2^-52, so there only equal values pass. A NaN is near nothing, not even itself.
bool Near(double a, double b) noexcept
{
    constexpr double e = 2.220446049250313e-16;
    return std::fabs(a - b) <= e;
}

// A time step the key indices can hold, from start on up to stop.
bool CountSamples(KrzTimeValue start, KrzTimeValue stop, KrzTimeValue period, std::int64_t& steps) noexcept
{
    if (!(start < stop) || period.Get() <= 0) return false;
    // Counts whole periods, so callers write one key more than this. Start 0, stop 10 and period 4
    // give 2 steps and keys at 0, 4 and 8. The difference is taken in 128 bits, as it may not fit
    // 64.
    const __int128 count = (static_cast<__int128>(stop.Get()) - start.Get()) / period.Get();
    // Leaves room for the key at start and for one extra key at stop.
    if (count + 2 > INT32_MAX) return false;
    steps = static_cast<std::int64_t>(count);
    return true;
}

} // namespace

bool HasAnimatedProperty(const KrzObject* object) noexcept
{
    if (!object) return false;
    for (KrzProperty property = object->GetFirstProperty(); property.IsValid(); property = object->GetNextProperty(property)) {
        if (!property.GetFlag(0x2)) continue;
        const KrzAnimCurveNode* node = FirstCurveNode(property);
        if (!node) continue;
        // One channel with keys is enough. A channel whose first curve is empty does not count,
        // even when a second curve on it has keys.
        for (int c = 0; c < node->GetChannelsCount(); ++c) {
            const KrzAnimCurve* curve = node->GetCurve(c, 0);
            if (curve && curve->KeyGetCount() > 0) return true;
        }
    }
    return false;
}

// Applies the test of HasAnimatedProperty to a single channel; an unknown property or channel
// gives false.
bool IsPropertyChannelAnimated(const KrzObject* object, const char* propertyName, const char* channelName) noexcept
{
    if (!object || !propertyName) return false;
    const KrzProperty property = object->FindProperty(propertyName, true);
    if (!property.IsValid() || !property.GetFlag(0x2)) return false;
    const KrzAnimCurveNode* node = FirstCurveNode(property);
    if (!node) return false;
    const int channel = node->GetChannelIndex(channelName);
    if (channel < 0) return false;
    const KrzAnimCurve* curve = node->GetCurve(channel, 0);
    return curve && curve->KeyGetCount() > 0;
}

// Connects the source's own curve objects rather than copies, so a later key edit shows on both
// properties. A layer without a source curve node is passed over before the destination is asked
// for one, so no empty node is made there.
void ShareAnimationCurves(const KrzProperty& destination, const KrzProperty& source, KrzAnimStack* stack) noexcept
{
    if (!stack) return;
    const int layers = stack->GetSrcObjectCount(KrzAnimLayer::ClassId);
    for (int l = 0; l < layers; ++l) {
        KrzAnimLayer* layer = stack->AnimLayerAt(l);
        KrzAnimCurveNode* from = source.GetCurveNode(layer, false);
        if (!from) continue;
        KrzAnimCurveNode* to = destination.GetCurveNode(layer, true);
        if (!to) continue;
        for (int c = 0; c < from->GetChannelsCount(); ++c) {
            const int curves = from->GetCurveCount(c);
            for (int k = 0; k < curves; ++k) to->ConnectToChannel(from->GetCurve(c, k), c, false);
        }
    }
}

// Null spans are skipped. A return of 2 stops at once and leaves the objects made so far in the
// container, while 3 is only noted and the copying goes on.
std::int32_t CopyStackTimeSpans(KrzObject* container, std::int32_t spanCount, KrzStackSpan* const* spans,
                                KrzAnimStack* source, KrzArray<KrzAnimStack*>& stacks) noexcept
{
    if (!container || spanCount <= 0 || !spans || !source) return 1;
    std::int32_t result = 0;
    const KrzObjectFilter curveNodes = KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
    for (std::int32_t s = 0; s < spanCount; ++s) {
        const KrzStackSpan* span = spans[s];
        if (!span) continue;
        KrzAnimStack* stack = KrzAnimStack::Create(container, span->name.Text());
        if (!stack) return 2;
        stack->Description.SetString(KrzString());
        stack->LocalStart.SetTime(span->start);
        stack->ReferenceStart.SetTime(span->start);
        stack->LocalStop.SetTime(span->stop);
        stack->ReferenceStop.SetTime(span->stop);
        // Added before its layers are filled, so after a return of 2 the caller finds the partly
        // filled stack in the array as well.
        stacks.Add(stack);
        const int layerCount = source->GetSrcObjectCount(KrzAnimLayer::ClassId);
        for (int l = 0; l < layerCount; ++l) {
            KrzAnimLayer* from = source->AnimLayerAt(l);
            KrzAnimLayer* layer = KrzAnimLayer::Create(container, from->GetName());
            if (!layer) return 2;
            layer->Copy(*from);
            stack->AddMember(layer);
            const int nodeCount = from->GetRootProperty().GetSourceObjectCount(curveNodes);
            for (int n = 0; n < nodeCount; ++n) {
                auto* node = static_cast<KrzAnimCurveNode*>(from->GetRootProperty().GetSourceObject(curveNodes, n));
                if (!node) continue;
                if (node->IsContainerOnly()) {
                    result = 3;
                    continue;
                }
                // A node can feed several properties: each gets its own copy with its own curves,
                // and a node that feeds none is not copied.
                const int properties = node->GetRootProperty().GetDestinationPropertyCount();
                for (int p = 0; p < properties; ++p) {
                    const KrzProperty property = node->GetRootProperty().GetDestinationProperty(p);
                    KrzAnimCurveNode* copy = layer->CreateCurveNode(property);
                    if (!copy) return 2;
                    copy->Copy(*node);
                    // The copied node stays, but without curves made here.
                    if (!node->IsAnimated(false) || node->GetChannelsCount() == 0) continue;
                    for (int c = 0; c < node->GetChannelsCount(); ++c) {
                        const int curves = node->GetCurveCount(c);
                        for (int k = 0; k < curves; ++k) {
                            KrzAnimCurve* fromCurve = node->GetCurve(c, k);
                            // Made even when the source curve is null, so that the curves are
                            // created in step with the source's index k.
                            KrzAnimCurve* curve = copy->CreateCurve(c);
                            if (!curve) return 2;
                            if (!fromCurve) continue;
                            curve->KeyModifyBegin();
                            int hint = 0;
                            for (int i = 0; i < fromCurve->KeyGetCount(); ++i) {
                                const KrzTimeValue t = fromCurve->KeyGetTime(i);
                                // Both ends belong to the span and times are not shifted. From
                                // keys at 5, 10, 20 and 25 a span of 10..20 keeps 10 and 20. No
                                // key is made at the borders, so 12..18 gives an empty curve.
                                if (t < span->start || span->stop < t) continue;
                                KrzAnimCurveKey key = fromCurve->KeyGet(i);
                                curve->KeyAdd(t, key, &hint);
                            }
                            curve->KeyModifyEnd();
                        }
                    }
                }
            }
        }
    }
    return result;
}

// Goes from cheap to costly and stops at the first difference: default value, key count, then key
// by key. Two null pointers do not count as equal.
bool AnimCurvesEqual(const KrzAnimCurve* a, const KrzAnimCurve* b) noexcept
{
    if (!a || !b) return false;
    if (!Near(a->GetValue(0), b->GetValue(0))) return false;
    const int count = a->KeyGetCount();
    if (count != b->KeyGetCount()) return false;
    for (int i = 0; i < count; ++i) {
        if (!Near(a->KeyGetTime(i).GetSecondDouble(), b->KeyGetTime(i).GetSecondDouble())) return false;
        if (!Near(a->KeyGetValue(i), b->KeyGetValue(i))) return false;
        const std::uint32_t interpolation = a->KeyGetInterpolation(i);
        if (interpolation != b->KeyGetInterpolation(i)) return false;
        // Tangent mode and data are compared for cubic keys alone; other kinds are settled by
        // time, value and interpolation.
        if (interpolation != TzKeyFlags::Cubic) continue;
        const std::uint32_t mode = a->KeyGetTangentMode(i, false);
        if (mode != b->KeyGetTangentMode(i, false)) return false;
        // How many leading data words are compared as floats: three for TCB, two for user
        // tangents. With any other mode, equal modes are enough.
        int words = 0;
        if (mode == TzKeyFlags::TangeantTCB) words = 3;
        if (mode == TzKeyFlags::TangeantUser || mode == TzKeyFlags::TangeantUserBreak) words = 2;
        if (words == 0) continue;
        const KrzAnimCurveKey ka = a->KeyGet(i), kb = b->KeyGet(i);
        const TzCurveKey* ra = ka.GetKeyRecord();
        const TzCurveKey* rb = kb.GetKeyRecord();
        if (!ra || !rb) return false;
        for (int w = 0; w < words; ++w)
            if (!Near(WordAsFloat(ra->data[w]), WordAsFloat(rb->data[w]))) return false;
    }
    return true;
}

// Passes the work to the core curves and does nothing when either scene curve has none.
void ResampleAnimCurve(KrzAnimCurve* source, KrzAnimCurve* target, KrzTimeValue start, KrzTimeValue stop,
                       KrzTimeValue period, std::uint32_t interpolation, std::uint32_t tangentMode,
                       bool includeStop) noexcept
{
    if (!source || !target) return;
    TzCurve* from = source->GetTzCurve();
    TzCurve* into = target->GetTzCurve();
    if (from && into) from->ResampleTo(into, start, stop, period, interpolation, tangentMode, includeStop);
}

void ResampleAnimCurveKeepingTangents(KrzAnimCurve* source, KrzAnimCurve* target, KrzTimeValue start,
                                      KrzTimeValue stop, KrzTimeValue period, bool includeStop) noexcept
{
    std::int64_t n = 0;
    if (!source || !target || !CountSamples(start, stop, period, n)) return;
    TzCurve* into = target->GetTzCurve();
    TzCurve* from = source->GetTzCurve();
    if (!into || !from) return;
    TzCurve copy;
    // When source and target share one core curve, the samples must come from a copy, as the keys
    // are overwritten while they are still being read.
    if (from == into) {
        copy.CopyFrom(from, true);
        from = &copy;
    }
    // True when the regular times miss stop. Start 0, stop 10 and period 4 leave a remainder of 2,
    // so keys go to 0, 4, 8 and 10, which is n + 2 = 4 keys. With stop 8 there is no extra key.
    const bool extra = includeStop && (static_cast<__int128>(stop.Get()) - start.Get()) % period.Get() != 0;
    // The storage is had before the old keys go: a target that cannot be resampled stays as it was.
    if (!into->ReserveKeys(static_cast<std::int32_t>(n + 1 + (extra ? 1 : 0)), true)) return;
    into->KeyModifyBegin();
    std::int32_t hint = 0;
    // Writes key i at time t. It is called with rising i and t, and the evaluation hint is carried
    // from one call to the next.
    auto put = [&](std::int32_t i, KrzTimeValue t) {
        const float value = from->Evaluate(t, &hint);
        // These stay in force when the source has no key at or before t, or when t lies after its
        // last key.
        std::uint32_t interp = TzKeyFlags::Cubic, mode = TzKeyFlags::TangeantAuto;
        float right = 0.0f, left = 0.0f;
        bool user = false;
        const std::int32_t count = from->KeyGetCount();
        const double x = count > 0 ? from->KeyFind(t) : -1.0;
        // KeyFind gives a fractional position whose whole part is the key at or before t: 2.4
        // selects key 2. The last key's own time still counts as inside.
        if (x >= 0.0 && t <= from->KeyGetTime(count - 1)) {
            const std::uint32_t flags = from->KeyGetFlags(static_cast<std::int32_t>(x));
            interp = flags & TzKeyFlags::InterpolationMask;
            mode = flags & TzKeyFlags::TangentModeMask;
            if (interp == TzKeyFlags::Cubic) {
                // TCB parameters are not carried over, so such a key becomes an auto key with the
                // same value.
                if (mode == TzKeyFlags::TangeantTCB) mode = TzKeyFlags::TangeantAuto;
                mode |= flags & 0x6000u;
                // Tests the source flags and not mode, which may by now hold the extra bits added
                // above and would then match neither constant.
                user = (flags & TzKeyFlags::TangentModeMask) == TzKeyFlags::TangeantUser ||
                       (flags & TzKeyFlags::TangentModeMask) == TzKeyFlags::TangeantUserBreak;
                if (user) {
                    // The slopes are measured on the source curve at t, not taken from the key
                    // before it, so a sample between two keys gets the slope the curve has there.
                    right = from->EvaluateRightDerivative(t);
                    left = from->EvaluateLeftDerivative(t);
                }
            }
        }
        into->KeySet(i, t, value, interp, mode, right, left, 0, kOneThird, kOneThird, 0.0f, 0.0f);
        // Follows KeySet, which writes the key as a whole. For other modes both slopes were passed
        // as 0 and are not set again.
        if (user) {
            into->KeySetRightDerivative(i, right);
            into->KeySetLeftDerivative(i, left);
        }
    };
    for (std::int64_t i = 0; i <= n; ++i)
        put(static_cast<std::int32_t>(i), KrzTimeValue(start.Get() + period.Get() * i));
    if (extra) put(static_cast<std::int32_t>(n + 1), stop);
    into->KeyModifyEnd();
}

// start and stop are local copies that are narrowed before use. The curve keeps its keys whenever
// the resulting span is empty or storage cannot be had.
void ResampleAnimCurveInPlace(KrzAnimCurve* curve, KrzTimeValue period, KrzTimeValue start, KrzTimeValue stop,
                              bool alignToPeriod) noexcept
{
    if (!curve || !(start < stop) || period.Get() <= 0) return;
    TzCurve* core = curve->GetTzCurve();
    if (!core) return;
    const std::int32_t count = core->KeyGetCount();
    // With no keys an infinite start becomes 0 and an infinite stop becomes start.
    if (start.Get() == KrzTimeValue::MinusInfiniteTicks) start = count > 0 ? core->KeyGetTime(0) : KrzTimeValue(0);
    if (stop.Get() == KrzTimeValue::InfiniteTicks) stop = count > 0 ? core->KeyGetTime(count - 1) : start;
    const std::int64_t p = period.Get();
    if (alignToPeriod && start.Get() % p != 0) {
        // For start 7 and period 5 the division gives 1, aligned is 5, and sampling begins at 10.
        const std::int64_t aligned = p * (start.Get() / p);
        if (aligned > 0) start = KrzTimeValue(aligned + p);
    }
    std::int64_t steps = 0;
    // Checks the order again because the steps above may have closed the span: a curve with one
    // key and two infinite ends has start equal to stop, and alignment can move start past stop.
    if (!CountSamples(start, stop, period, steps)) return;
    // The curve's present shape, read while its keys are replaced.
    TzCurve shape;
    shape.CopyFrom(core, true);
    if (!core->ReserveKeys(static_cast<std::int32_t>(steps + 1), true)) return;
    curve->KeyModifyBegin();
    // A single default key serves all samples: only its time and value change, so the remaining
    // fields keep their defaults.
    KrzAnimCurveDefaultKey key;
    // Two hints, because one follows a position in the old shape and the other a position in the
    // curve being filled.
    std::int32_t hint = 0, addHint = 0;
    // Covers whole periods only: 0..10 with period 4 ends with the key at 8, and stop gets no key
    // of its own.
    for (std::int64_t i = 0; i <= steps; ++i) {
        const KrzTimeValue t(start.Get() + p * i);
        TzCurveKey& record = key.GetKeyRecord();
        record.time = t;
        record.value = shape.Evaluate(t, &hint);
        core->KeyAdd(t, record, &addHint);
    }
    curve->KeyModifyEnd();
}

} // namespace krzsdk
