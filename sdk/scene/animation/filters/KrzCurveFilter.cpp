// The filter framework: the shared bodies of both families, key ranges, the continuity offset and
// the process-wide settings.
#include "scene/animation/filters/KrzCurveFilter.h"

#include "foundation/KrzArray.h"
#include "foundation/math/KrzRotationOrder.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/filters/KrzAnimFilters.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <cmath>

namespace krzsdk {

namespace {

// Turns the fractional key index from KeyFind into the key at or before that position: 3.4 gives
// 3. A negative result becomes 0, so the callers can use it as an index for a curve that has at
// least one key.
int FloorIndex(double x) noexcept
{
    const double f = std::floor(x);
    return f < 0.0 ? 0 : static_cast<int>(f);
}

} // namespace

// --- KrzCurveFilter --------------------------------------------------------------------------------

bool KrzCurveFilter::CanApply(KrzAnimCurve*, KrzStatus*) noexcept
{
    return true;
}

// The per-curve answers are dropped, so asking each curve matters only for what an override does
// in that call, such as writing to the status. A filter that wants a real verdict on a set of
// curves has to override this form. A null array also gives true.
bool KrzCurveFilter::CanApply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
{
    for (int i = 0; curves && i < count; ++i) CanApply(curves[i], status);
    return true;
}

namespace {

// The curves a coarse form works on; false (nothing gathered) for a node that is not animated or
// a null object or stack.
bool Gather(KrzAnimCurveNode* node, KrzArray<KrzAnimCurve*>& curves) noexcept
{
    // The two false cases of the callers meet here: a null or unanimated node stops the && chain
    // before the array form runs. An animated node without curves still returns true and passes on
    // an empty array.
    if (!node || !node->IsAnimated(false)) return false;
    const int channels = node->GetChannelsCount();
    for (int i = 0; i < channels; ++i) {
        // A channel may carry several curves, and a slot may be null. Null slots are skipped, so
        // the array is packed and its positions do not map back to channel numbers.
        const int n = node->GetCurveCount(i);
        for (int j = 0; j < n; ++j)
            if (KrzAnimCurve* curve = node->GetCurve(i, j)) curves.Add(curve);
    }
    return true;
}

bool Gather(KrzObject* object, KrzAnimStack* stack, KrzArray<KrzAnimCurve*>& curves) noexcept
{
    if (!object || !stack) return false;
    CollectObjectCurveNodes(object, stack, curves);
    return true;
}

bool Gather(KrzAnimStack* stack, KrzArray<KrzAnimCurve*>& curves) noexcept
{
    if (!stack) return false;
    CollectStackCurves(stack, curves);
    return true;
}

} // namespace

bool KrzCurveFilter::CanApply(KrzAnimCurveNode* node, KrzStatus* status) noexcept
{
    KrzArray<KrzAnimCurve*> curves;
    // The array form is called virtually, so a filter that overrides only that form is reached
    // from the node, object and stack forms as well.
    return Gather(node, curves) && CanApply(curves.begin(), curves.GetCount(), status);
}

bool KrzCurveFilter::CanApply(KrzObject* object, KrzAnimStack* stack, KrzStatus* status) noexcept
{
    KrzArray<KrzAnimCurve*> curves;
    return Gather(object, stack, curves) && CanApply(curves.begin(), curves.GetCount(), status);
}

bool KrzCurveFilter::CanApply(KrzAnimStack* stack, KrzStatus* status) noexcept
{
    KrzArray<KrzAnimCurve*> curves;
    return Gather(stack, curves) && CanApply(curves.begin(), curves.GetCount(), status);
}

bool KrzCurveFilter::Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
{
    // A failing curve does not stop the loop: the later curves are still filtered, and changes
    // made to earlier ones stay. False therefore means partly done, not undone.
    bool all = true;
    for (int i = 0; curves && i < count; ++i)
        if (!Apply(curves[i], status)) all = false;
    return all;
}

bool KrzCurveFilter::Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept
{
    KrzArray<KrzAnimCurve*> curves;
    return Gather(node, curves) && Apply(curves.begin(), curves.GetCount(), status);
}

bool KrzCurveFilter::Apply(KrzObject* object, KrzAnimStack* stack, KrzStatus* status) noexcept
{
    KrzArray<KrzAnimCurve*> curves;
    return Gather(object, stack, curves) && Apply(curves.begin(), curves.GetCount(), status);
}

bool KrzCurveFilter::Apply(KrzAnimStack* stack, KrzStatus* status) noexcept
{
    KrzArray<KrzAnimCurve*> curves;
    return Gather(stack, curves) && Apply(curves.begin(), curves.GetCount(), status);
}

// Restores only the time span. A derived filter with settings of its own must override this and
// still call it, or the old span stays in force.
void KrzCurveFilter::Reset() noexcept
{
    mStart = KrzTimeValue::MinusInfinite;
    mStop = KrzTimeValue::Infinite;
}

void KrzCurveFilter::ReservedHook(int, int) noexcept {}

int KrzCurveFilter::GetStartKey(KrzAnimCurve* curve) const noexcept
{
    const int n = curve ? curve->KeyGetCount() : 0;
    if (n <= 0) return -1;
    const KrzTimeValue first = curve->KeyGetTime(0);
    // A start before the first key, including the default minus infinity, is moved to the first
    // key's time, so KeyFind is not asked about a time ahead of the curve.
    const KrzTimeValue t = mStart > first ? mStart : first;
    return FloorIndex(curve->KeyFind(t));
}

int KrzCurveFilter::GetStopKey(KrzAnimCurve* curve) const noexcept
{
    const int n = curve ? curve->KeyGetCount() : 0;
    if (n <= 0) return -1;
    const KrzTimeValue last = curve->KeyGetTime(n - 1);
    const KrzTimeValue t = mStop < last ? mStop : last;
    // Rounds up, where the start key rounds down, so the range encloses the span: a stop at index
    // 3.4 gives key 4. The result is held within 0 and n - 1 because rounding up may pass the last
    // key.
    const double c = std::ceil(curve->KeyFind(t));
    if (c < 0.0) return 0;
    return c > n - 1 ? n - 1 : static_cast<int>(c);
}

bool KrzCurveFilter::ComputeContinuityOffset(int rotationOrder, KrzVector4& offset, const KrzVector4& newTriple,
                                             const KrzVector4& reference) noexcept
{
    KrzRotationOrder order;
    order.SetOrderUnchecked(rotationOrder);
    KrzVector4 nearest;
    // Only the flag is used from this call; the vector it fills is dropped, because the caller
    // needs offsets rather than the finished angles.
    const bool flip = order.ClosestVector(nearest, newTriple, reference);
    KrzVector4 form = newTriple;
    if (flip) {
        int first, middle, last;
        KrzRotationOrder::GetAxisSequence(rotationOrder, first, middle, last);
        // The same rotation in its other Euler form: the outer angles move by 180 and the middle
        // one is mirrored. For example (10, 100, 20) in sequence order becomes (190, 80, 200).
        form[first] = newTriple[first] + 180.0;
        form[middle] = 180.0 - newTriple[middle];
        form[last] = newTriple[last] + 180.0;
    }
    // Picks the number of whole turns that brings each angle closest to the reference. With
    // reference 170 and form -170, d is 0.944, k starts at 0 and rises to 1, and the offset 360
    // gives 190, 20 degrees away instead of 340. Only the three angles are written; a fourth
    // component of offset keeps its old value.
    for (int c = 0; c < 3; ++c) {
        const double d = (reference[c] - form[c]) / 360.0;
        double k = std::trunc(d);
        const double f = d - k;
        // The limit lies a hair above one half so that an angle half a turn away, give or take
        // rounding noise, stays where it is instead of jumping a full turn.
        if (f > 0.5000000000000002) k += 1.0;
        if (f < -0.5000000000000002) k -= 1.0;
        // Angles read from files may be anything: a turn count beyond any real rotation is no offset.
        if (!std::isfinite(k)) k = 0.0;
        // On a flip the outer angles are new + offset, but the middle one is offset - new, since
        // its form is 180 - new: 100 with offset 180 must become 80, not 280. The caller needs the
        // returned flag to know that the middle angle has to be negated.
        offset[c] = k * 360.0 + (flip ? 180.0 : 0.0);
    }
    return flip;
}

void CollectCurveCores(KrzAnimCurve** curves, int count, TzCurve** cores, int* coreCount) noexcept
{
    // With a null argument the count is left untouched, so the caller should set it beforehand.
    // Otherwise cores needs room for count entries. Null curves are skipped, so a core's index may
    // be lower than its curve's.
    if (!curves || !cores || !coreCount) return;
    *coreCount = 0;
    for (int i = 0; i < count; ++i)
        if (curves[i]) cores[(*coreCount)++] = curves[i]->GetTzCurve();
}

// --- KrzAnimFilter ---------------------------------------------------------------------------------

bool KrzAnimFilter::CanApply(TzCurve*) noexcept
{
    return true;
}

bool KrzAnimFilter::CanApply(TzCurve** curves, int count) noexcept
{
    for (int i = 0; curves && i < count; ++i) CanApply(curves[i]);
    return true;
}

bool KrzAnimFilter::CanApply(TzCurveNode* node, bool recursive) noexcept
{
    if (!node) return false;
    if (recursive)
        for (int i = 0; i < node->GetChannelCount(); ++i) CanApply(node->GetChannel(i), recursive);
    // The node's own curve goes through the array form as an array of one, whereas ApplyNode hands
    // it to the per-curve form. The answers of the children and of the curve do not affect the
    // result.
    if (TzCurve* curve = node->GetCurve()) CanApply(&curve, 1);
    return true;
}

// The member initialisers set the span to 0 .. 0, unlike the scene-level filter, so this call is
// what opens it to all times.
void KrzAnimFilter::Reset() noexcept
{
    mStart = KrzTimeValue::MinusInfinite;
    mStop = KrzTimeValue::Infinite;
    mStatus.Clear();
}

// A body for derived filters to call from their array override. It must not be used by a filter
// whose per-curve Apply calls the array form, as the two would recurse without end.
bool KrzAnimFilter::ApplyEach(TzCurve** curves, int count) noexcept
{
    bool all = true;
    for (int i = 0; curves && i < count; ++i)
        if (!Apply(curves[i])) all = false;
    return all;
}

// Children go through the virtual node form, so an override applies at each level. A failure is
// remembered but siblings and the node's own curve are still processed. A node without a curve or
// children counts as success.
bool KrzAnimFilter::ApplyNode(TzCurveNode* node, bool recursive) noexcept
{
    if (!node) return false;
    bool all = true;
    if (recursive)
        for (int i = 0; i < node->GetChannelCount(); ++i)
            if (!Apply(node->GetChannel(i), recursive)) all = false;
    if (TzCurve* curve = node->GetCurve())
        if (!Apply(curve)) all = false;
    return all;
}

int KrzAnimFilter::GetStartKey(TzCurve* curve) const noexcept
{
    const int n = curve ? curve->KeyGetCount() : 0;
    if (n <= 0) return -1;
    const KrzTimeValue first = curve->KeyGetTime(0);
    const double x = std::trunc(curve->KeyFind(mStart > first ? mStart : first));
    return x < 0.0 ? 0 : static_cast<int>(x);
}

int KrzAnimFilter::GetStopKey(TzCurve* curve) const noexcept
{
    const int n = curve ? curve->KeyGetCount() : 0;
    if (n <= 0) return -1;
    const KrzTimeValue last = curve->KeyGetTime(n - 1);
    // Truncates where the scene-level version rounds up: a stop at index 3.4 gives key 3, so the
    // key after the stop is left out.
    const double x = std::trunc(curve->KeyFind(mStop < last ? mStop : last));
    if (x < 0.0) return 0;
    return x > n - 1 ? n - 1 : static_cast<int>(x);
}

// --- KrzFilterSettings ------------------------------------------------------------------------------

namespace {

// These defaults apply to filters set up through KrzFilterSettings. They differ from the reducer's
// own member defaults, for example 5e-13 against 9e-5 for translation, and keepOneKey is on here
// but off there.
struct FilterSettingValues {
    int rotationFilterKind = 2;
    bool constantKeyReducerEnabled = true;
    bool keepOneKey = true;
    double translationPrecision = 5e-13;
    double rotationPrecision = 0.0005;
    double scalingPrecision = 5e-13;
    double otherPrecision = 5e-13;
    double unrollQualityTolerance = 0.25;
    bool unrollTestPath = false;
    bool curveTcbFlag = false;
    KrzTimeValue layerMergePeriod{1539538600};
    bool reservedSwitch = true;
};

FilterSettingValues gSettings;

} // namespace

int KrzFilterSettings::GetRotationFilterKind() noexcept { return gSettings.rotationFilterKind; }
// The kind is stored unchecked; any value other than 1 or 2 switches the rotation filter off in
// ApplyRotationFilter.
void KrzFilterSettings::SetRotationFilterKind(int kind) noexcept { gSettings.rotationFilterKind = kind; }
bool KrzFilterSettings::GetConstantKeyReducerEnabled() noexcept { return gSettings.constantKeyReducerEnabled; }
void KrzFilterSettings::SetConstantKeyReducerEnabled(bool on) noexcept { gSettings.constantKeyReducerEnabled = on; }
bool KrzFilterSettings::GetKeyReducerKeepOneKey() noexcept { return gSettings.keepOneKey; }
void KrzFilterSettings::SetKeyReducerKeepOneKey(bool on) noexcept { gSettings.keepOneKey = on; }
double KrzFilterSettings::GetKeyReducerTranslationPrecision() noexcept { return gSettings.translationPrecision; }
void KrzFilterSettings::SetKeyReducerTranslationPrecision(double value) noexcept { gSettings.translationPrecision = value; }
double KrzFilterSettings::GetKeyReducerRotationPrecision() noexcept { return gSettings.rotationPrecision; }
void KrzFilterSettings::SetKeyReducerRotationPrecision(double value) noexcept { gSettings.rotationPrecision = value; }
double KrzFilterSettings::GetKeyReducerScalingPrecision() noexcept { return gSettings.scalingPrecision; }
void KrzFilterSettings::SetKeyReducerScalingPrecision(double value) noexcept { gSettings.scalingPrecision = value; }
double KrzFilterSettings::GetKeyReducerOtherPrecision() noexcept { return gSettings.otherPrecision; }
void KrzFilterSettings::SetKeyReducerOtherPrecision(double value) noexcept { gSettings.otherPrecision = value; }
double KrzFilterSettings::GetUnrollQualityTolerance() noexcept { return gSettings.unrollQualityTolerance; }
void KrzFilterSettings::SetUnrollQualityTolerance(double value) noexcept { gSettings.unrollQualityTolerance = value; }
bool KrzFilterSettings::GetUnrollTestPath() noexcept { return gSettings.unrollTestPath; }
void KrzFilterSettings::SetUnrollTestPath(bool on) noexcept { gSettings.unrollTestPath = on; }
bool KrzFilterSettings::GetCurveTcbFlag() noexcept { return gSettings.curveTcbFlag; }
void KrzFilterSettings::SetCurveTcbFlag(bool on) noexcept
{
    gSettings.curveTcbFlag = on;
    // The curve code keeps its own copy of this flag, so both must be set together or the getter
    // would disagree with how curves are evaluated.
    TzCurve::SetTCBSymmetricDerivatives(on);
}
KrzTimeValue KrzFilterSettings::GetLayerMergePeriod() noexcept { return gSettings.layerMergePeriod; }
void KrzFilterSettings::SetLayerMergePeriod(const KrzTimeValue& period) noexcept { gSettings.layerMergePeriod = period; }
bool KrzFilterSettings::GetReservedSwitch() noexcept { return gSettings.reservedSwitch; }
void KrzFilterSettings::SetReservedSwitch(bool on) noexcept { gSettings.reservedSwitch = on; }

void KrzFilterSettings::RestoreDefaults() noexcept
{
    gSettings = FilterSettingValues();
    // Assigning fresh values bypasses SetCurveTcbFlag, so the copy held by TzCurve is reset by
    // hand. The false here must match the default of curveTcbFlag.
    TzCurve::SetTCBSymmetricDerivatives(false);
}

void KrzFilterSettings::ApplyRotationFilter(TzCurveNode* node, const KrzTimeValue& start,
                                            const KrzTimeValue& stop) noexcept
{
    // The filter lives only for this call, so its result and status are not passed to the caller.
    const int kind = gSettings.rotationFilterKind;
    if (kind == 1) {
        KrzAnimGimbleKiller filter;
        filter.SetStartTime(start);
        filter.SetStopTime(stop);
        filter.Apply(node, true);
    } else if (kind == 2) {
        KrzAnimUnrollFilter filter;
        filter.SetStartTime(start);
        filter.SetStopTime(stop);
        filter.Apply(node, true);
    }
}

void KrzFilterSettings::ApplyConstantKeyReducer(TzCurveNode* node, const KrzTimeValue& start,
                                                const KrzTimeValue& stop) noexcept
{
    // Runs whatever constantKeyReducerEnabled says; testing that setting is up to the caller.
    // Settings not copied below, such as keeping the first and last keys, stay as the filter's
    // constructor leaves them.
    KrzAnimConstantKeyReducer filter;
    filter.SetStartTime(start);
    filter.SetStopTime(stop);
    filter.SetKeepOneKey(gSettings.keepOneKey);
    filter.SetTranslationPrecision(gSettings.translationPrecision);
    filter.SetRotationPrecision(gSettings.rotationPrecision);
    filter.SetScalingPrecision(gSettings.scalingPrecision);
    filter.SetOtherPrecision(gSettings.otherPrecision);
    filter.Apply(node, true);
}

} // namespace krzsdk
