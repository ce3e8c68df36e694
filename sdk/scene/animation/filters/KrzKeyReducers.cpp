// Key reducers: the constant key reducer of both levels (keys inside a stretch that stays within
// a tolerance of one value, with flat tangents, go) and the Bezier-fit key reducer (the keys of a
// span replaced by cubic keys found by subdivision until every source key is met within the
// tolerance). Both work in one pass over the keys; removals are gathered and done at once.
#include "scene/animation/filters/KrzAnimFilters.h"
#include "scene/animation/filters/KrzCurveFilters.h"

#include "foundation/KrzArray.h"
#include "scene/animation/filters/KrzFilterReport.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

using filterdetail::Report;

constexpr const char* kNoKeyToFilter = "No key to be filtered";
constexpr const char* kNoChange = "No key were changed by filter";

// Exact, case-sensitive match against either of two spellings. A null name answers false before
// strcmp can see it.
bool Is(const char* name, const char* a, const char* b) noexcept
{
    return name && (std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0);
}

// Whether key p has flat tangents (cubic keys) and lies in the band.
bool KeyFlat(TzCurve* curve, std::int32_t p, double low, double high, bool singleBand, bool autoOnly) noexcept
{
    const std::uint32_t flags = curve->KeyGetFlags(p);
    // Only cubic keys have slopes to check. Keys with constant or linear interpolation go straight
    // to the band test below.
    if ((flags & TzKeyFlags::InterpolationMask) == TzKeyFlags::Cubic) {
        const bool flat = curve->KeyGetLeftAuto(p, false) == 0.0f && curve->KeyGetRightAuto(p, false) == 0.0f;
        if (autoOnly && !((flags & TzKeyFlags::TangentModeMask) & TzKeyFlags::TangeantAuto)) return false;
        if (!flat) return false;
    }
    const float value = curve->KeyGetValue(p);
    // The single band rounds its limits to float before comparing. The rounding can let in one
    // more float value at either edge but never shuts one out, so the two bands differ only for
    // values right at the limit. A NaN value fails both, and its key stays.
    if (singleBand) {
        const float lo = static_cast<float>(low), hi = static_cast<float>(high);
        return lo <= value && value <= hi;
    }
    return low <= value && value <= high;
}

} // namespace

namespace KrzFilterSteps {

// Returns 1 for rotation, 2 for scaling, 3 for translation and 0 for anything else; PrecisionOf
// takes this number, so the two have to agree. The parent's name is tested with the node's own, so
// a node X under Lcl Scaling gives 2. Rotation is tested first: a node T under a parent R gives 1,
// not 3.
int PrecisionKind(const char* name, const char* parentName) noexcept
{
    if (Is(name, "R", "Lcl Rotation") || Is(parentName, "R", "Lcl Rotation")) return 1;
    if (Is(name, "S", "Lcl Scaling") || Is(parentName, "S", "Lcl Scaling")) return 2;
    if (Is(name, "T", "Lcl Translation") || Is(parentName, "T", "Lcl Translation")) return 3;
    return 0;
}

bool ReduceConstantKeys(TzCurve* curve, int a, int b, const ReduceSettings& settings) noexcept
{
    const std::int32_t count = curve->KeyGetCount();
    if (count == 0 || a < 0 || b >= count || b < a) return true;
    std::int32_t lo = a, n = b;
    if (settings.keepFirstAndLast) {
        n = b - 1;
        lo = a + 1;
        if (n < 0) return true;
    }
    // Kept keys above the current one inside the span, nearest last: the keys the window sees
    // there once the runs found so far are gone.
    KrzArray<std::int32_t> above;
    // Runs only when the ends are kept. It puts b on the list, so that the keys just below still
    // see it as a neighbour.
    for (std::int32_t k = b; k > n; --k)
        if (above.Add(k) < 0) return false;
    KrzArray<std::int32_t> removed; // falling
    bool removeAll = false;
    // Tests the window k - 2 to k + 2. Positions below k are plain indices, since nothing there
    // has been decided yet. Positions above k are looked up from the end of above, because the
    // next index up may belong to a run already marked for removal. Places past either end of the
    // span are passed over and do not count against the key.
    auto flatAt = [&](std::int32_t k, double low, double high) {
        for (std::int32_t j = k + 2; j >= k - 2; --j) {
            if (j < a) break;
            std::int32_t p = j;
            if (j > k) {
                const std::int32_t up = j - k;
                if (up > above.GetCount()) continue;
                p = above[above.GetCount() - up];
            }
            if (!KeyFlat(curve, p, low, high, settings.singleBand, settings.autoTangentsOnly)) return false;
        }
        return true;
    };
    // Keys of the whole curve not yet marked, including those outside the span. A run as long as
    // this number means that no key would remain.
    std::int32_t left = count;
    while (n >= lo) {
        // The band is fixed by the key where a run starts and does not move along with it. With
        // precision 0.1 and values 1.0, 1.06 and 1.12 met in turn, 1.12 is outside although it is
        // only 0.06 from its neighbour, so a slow drift is not flattened away.
        const double v = curve->KeyGetValue(n);
        const double low = v - settings.precision, high = v + settings.precision;
        std::int32_t i = 0, e = n, failing = -1;
        for (;;) {
            if (flatAt(n, low, high)) {
                e = n;
                ++i;
                // The key joins the list for now, so that the next ones down see it in their
                // window while the run grows.
                if (above.Add(n) < 0) return false;
                if (--n < lo) break;
            } else {
                // This key stays, even if it would pass a test around its own value. The next run
                // starts one key below it with a new band.
                failing = n--;
                break;
            }
        }
        if (i > 0) {
            // The run is about to go, so its keys leave the list again and later windows look past
            // them to the keys that stay.
            for (std::int32_t r = 0; r < i; ++r) above.RemoveLast();
            if (i < left) {
                // Collected from the top down. As the runs themselves are found from the top down,
                // the whole list ends up in falling order.
                for (std::int32_t k = e + i - 1; k >= e; --k)
                    if (removed.Add(k) < 0) return false;
            } else {
                removeAll = true;
            }
            left -= i;
        }
        if (failing >= 0 && above.Add(failing) < 0) return false;
    }
    // Nothing has been removed up to here, so all collected indices still refer to the original
    // keys, and a failure during the search leaves the curve unchanged.
    curve->KeyModifyBegin();
    if (removeAll) {
        // This branch needs a run over the entire curve, so a is 0 and b is the last key; key 0 is
        // the one that stays.
        if (settings.keepOneKey) {
            curve->KeyRemove(a + 1, b);
        } else {
            // Read before KeyClear, as there is no key to ask afterwards. With keepValue the
            // cleared curve gets this value as its default.
            const float first = curve->KeyGetValue(0);
            curve->KeyClear();
            if (settings.keepValue) curve->SetDefaultValue(first);
        }
    } else if (removed.GetCount() > 0) {
        KrzArray<std::int32_t> rising;
        for (int k = removed.GetCount() - 1; k >= 0; --k)
            if (rising.Add(removed[k]) < 0) {
                // The modify bracket has to be closed on this way out too. No key has been removed
                // yet at this point.
                curve->KeyModifyEnd();
                return false;
            }
        curve->KeyRemoveAtIndices(rising.begin(), rising.GetCount());
    }
    curve->KeyModifyEnd();
    return true;
}

} // namespace KrzFilterSteps

// --- KrzConstantKeyReducer ----------------------------------------------------------------------------

KrzConstantKeyReducer::KrzConstantKeyReducer() noexcept
{
    // The precisions have no initializers, so this call gives them their first values. Inside a
    // constructor the virtual call runs this class's own Reset.
    Reset();
}

void KrzConstantKeyReducer::Reset() noexcept
{
    KrzCurveFilter::Reset();
    // The defaults go through float, so they are not equal to the double 0.009 that SetFromOptions
    // falls back on and that KrzAnimConstantKeyReducer uses. Exact comparisons between the two
    // filters' precisions would fail.
    mSparePrecision = mPrecision = mRotationPrecision = mOtherPrecision = static_cast<double>(0.009f);
    mTranslationPrecision = static_cast<double>(9e-5f);
    mScalingPrecision = static_cast<double>(0.004f);
    mKeepFirstAndLast = false;
    mKeepOneKey = false;
    mAutoTangentsOnly = true;
}

// Fills only the four precisions that the node form chooses from; mPrecision, which the curve form
// reads, stays as it was. Without settings nothing changes, not even mKeepOneKey, and an export
// leaves that flag at its earlier value.
void KrzConstantKeyReducer::SetFromOptions(bool exporting, const KrzIOSettings* settings) noexcept
{
    if (!settings) return;
    const char* prefix = exporting ? "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|"
                                   : "Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|";
    auto read = [&](const char* leaf, double fallback) {
        KrzString path(prefix);
        path += leaf;
        return settings->GetDoubleProp(path.Text(), fallback);
    };
    mOtherPrecision = read("CurveFilterCstKeyRedOPrec", 0.009);
    mTranslationPrecision = read("CurveFilterCstKeyRedTPrec", 9e-5);
    mRotationPrecision = read("CurveFilterCstKeyRedRPrec", 0.009);
    mScalingPrecision = read("CurveFilterCstKeyRedSPrec", 0.004);
    if (!exporting) mKeepOneKey = true;
}

bool KrzConstantKeyReducer::Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    TzCurve* core = curve ? curve->GetTzCurve() : nullptr;
    if (!core || core->KeyGetCount() == 0) {
        Report(status, kNoKeyToFilter);
        return false;
    }
    // The last two flags are the single band and keepValue, both off: the band is compared in
    // double, and a curve that loses all its keys gets no default value. The core-level reducer
    // below turns both on, so the two can differ on the same keys.
    const KrzFilterSteps::ReduceSettings settings{mPrecision, mKeepFirstAndLast, mKeepOneKey, mAutoTangentsOnly, false,
                                                  false};
    return KrzFilterSteps::ReduceConstantKeys(core, GetStartKey(curve), GetStopKey(curve), settings);
}

bool KrzConstantKeyReducer::Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept
{
    // Refusals in this method return false without writing the status, so the caller sees no
    // message for them.
    if (!node || !node->IsAnimated(false) || node->GetQuaternionInterpolation() != 0) return false;
    const double spare = mSparePrecision, precision = mPrecision;
    TzCurveNode* core = node->GetCore();
    if (!core) return false;
    bool all = false, any = false;
    core->ScanKeyInterpolation(TzKeyFlags::Constant, false, all, any);
    if (all && any) {
        // From here on GetCore has to be matched by ReleaseCore on each way out. The names are
        // read before the second release because they come from the core and its parent.
        node->ReleaseCore();
        return false;
    }
    TzCurveNode* parent = core->GetParent();
    const int kind = KrzFilterSteps::PrecisionKind(core->GetName(), parent ? parent->GetName() : "");
    node->ReleaseCore();
    // The curve form knows nothing of kinds and reads mPrecision, so the precision for this node's
    // kind stands there while the base class runs. Both fields go back afterwards; otherwise a
    // later call on a single curve would use the precision of this node.
    mSparePrecision = mPrecision =
        KrzFilterSteps::PrecisionOf(kind, mRotationPrecision, mScalingPrecision, mTranslationPrecision, mOtherPrecision);
    const bool result = KrzCurveFilter::Apply(node, status);
    mSparePrecision = spare;
    mPrecision = precision;
    return result;
}

// --- KrzAnimConstantKeyReducer ------------------------------------------------------------------------

KrzAnimConstantKeyReducer::KrzAnimConstantKeyReducer() noexcept : KrzAnimFilter("Constant Key Reducer")
{
    Reset();
}

void KrzAnimConstantKeyReducer::Reset() noexcept
{
    KrzAnimFilter::Reset();
    mSparePrecision = mPrecision = mRotationPrecision = mOtherPrecision = 0.009;
    mTranslationPrecision = 9e-5;
    mScalingPrecision = 0.004;
    mKeepFirstAndLast = false;
    mKeepOneKey = false;
    mAutoTangentsOnly = true;
}

bool KrzAnimConstantKeyReducer::Apply(TzCurve* curve) noexcept
{
    if (!curve || curve->KeyGetCount() == 0) {
        Fail(kNoKeyToFilter);
        return false;
    }
    const KrzFilterSteps::ReduceSettings settings{mPrecision, mKeepFirstAndLast, mKeepOneKey, mAutoTangentsOnly, true,
                                                  true};
    return KrzFilterSteps::ReduceConstantKeys(curve, GetStartKey(curve), GetStopKey(curve), settings);
}

bool KrzAnimConstantKeyReducer::Apply(TzCurveNode* node, bool recursive) noexcept
{
    // Unlike the scene form, this one does not ask whether the node is animated, and it has no
    // core to fetch or release, since the node is the core itself.
    if (!node || node->GetQuaternionInterpolation() != 0) return false;
    const double spare = mSparePrecision, precision = mPrecision;
    bool all = false, any = false;
    node->ScanKeyInterpolation(TzKeyFlags::Constant, false, all, any);
    if (all && any) return false;
    TzCurveNode* parent = node->GetParent();
    const int kind = KrzFilterSteps::PrecisionKind(node->GetName(), parent ? parent->GetName() : "");
    mSparePrecision = mPrecision =
        KrzFilterSteps::PrecisionOf(kind, mRotationPrecision, mScalingPrecision, mTranslationPrecision, mOtherPrecision);
    const bool result = ApplyNode(node, recursive);
    mSparePrecision = spare;
    mPrecision = precision;
    return result;
}

// --- KrzBezierFitFilter -------------------------------------------------------------------------------

void KrzBezierFitFilter::Reset() noexcept
{
    KrzCurveFilter::Reset();
    mSyncKeys = false;
    mTolerance = 1.0;
}

bool KrzBezierFitFilter::Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
{
    if (!curves || count <= 0) return false;
    // The base form gets no status, so messages about single curves do not reach the caller.
    const bool result = KrzCurveFilter::Apply(curves, count, nullptr);
    if (mSyncKeys && count >= 2) {
        KrzKeySyncFilter sync;
        // The synchronizer gets the same time span as the fit. Its result and status then stand
        // for the whole call.
        sync.SetStartTime(mStart);
        sync.SetStopTime(mStop);
        return sync.Apply(curves, count, status);
    }
    return result;
}

bool KrzBezierFitFilter::Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    TzCurve* source = curve ? curve->GetTzCurve() : nullptr;
    const std::int32_t n = source ? source->KeyGetCount() : 0;
    // A fit needs two keys to span a segment, so a curve with none or one is refused together with
    // a missing curve.
    if (n <= 1) {
        Report(status, kNoChange);
        return false;
    }
    const KrzTimeValue first = source->KeyGetTime(0), last = source->KeyGetTime(n - 1);
    // The span is cut to the range of the keys. With keys from 0 to 100, a span of 40 to 200
    // becomes 40 to 100, while 150 to 200 gives start 150 and stop 100 and is refused below.
    const KrzTimeValue start = mStart > first ? mStart : first;
    const KrzTimeValue stop = mStop < last ? mStop : last;
    if (!(stop > start)) {
        Report(status, "Invalid Time Span. No key were changed by filter");
        return false;
    }
    TzCurve* fitted = TzCurve::Create();
    TzCurve* copy = source->Clone(KrzTimeValue::MinusInfinite, KrzTimeValue::Infinite);
    bool ok = fitted && copy;
    if (ok) {
        fitted->CopyFrom(source, false);
        ok = Fit(source, fitted, start, stop);
    }
    // The source is written only here. Until now Fit has just read it, so a failed allocation or
    // fit leaves the curve as it was.
    if (ok) copy->MergeInto(fitted, source);
    TzCurve::Destroy(copy);
    TzCurve::Destroy(fitted);
    return ok;
}

// Starts with one cubic segment over the whole span and splits it at the source key it misses by
// most, until each segment is within the tolerance. New keys take their times, values and slopes
// from source keys, so the result never has a key at a time the source lacks.
bool KrzBezierFitFilter::Fit(TzCurve* source, TzCurve* fitted, KrzTimeValue start, KrzTimeValue stop) noexcept
{
    constexpr float kWeight = 0.33333334f;
    mDepth = 0;
    const std::int32_t n = source->KeyGetCount();
    // The negated test also catches NaN, which would fail x < 0 and reach the cast. A position
    // past the last key gives n - 1.
    auto clampIndex = [n](double x) {
        if (!(x >= 0.0)) return 0;
        return x > n - 1 ? n - 1 : static_cast<int>(x);
    };
    // Rounding goes outward, so the fit covers the segments that the span cuts through: positions
    // 2.4 and 6.3 give keys 2 and 7.
    const int a0 = clampIndex(std::floor(source->KeyFind(start)));
    const int b0 = clampIndex(std::ceil(source->KeyFind(stop)));
    if (b0 <= a0) return false;
    fitted->KeyModifyBegin();
    // A key holds its own right slope and also the left slope of the key after it, so the first
    // key carries both slopes of the opening segment.
    bool ok = fitted->KeySet(0, source->KeyGetTime(a0), source->KeyGetValue(a0), TzKeyFlags::Cubic,
                             TzKeyFlags::TangeantUser, source->KeyGetRightDerivative(a0),
                             source->KeyGetLeftDerivative(b0), 0, kWeight, kWeight, 0.0f, 0.0f) &&
              fitted->KeySet(1, source->KeyGetTime(b0), source->KeyGetValue(b0), TzKeyFlags::Cubic,
                             TzKeyFlags::TangeantAuto, 0.0f, 0.0f, 0, kWeight, kWeight, 0.0f, 0.0f);
    // The refinement as an explicit stack: a segment is split at its worst source key, then its
    // two halves are refined in turn, each followed by the range hook.
    struct Frame {
        // Here a and b are key indices in the source, not in fitted, and m is the split key. Stage
        // 0 is a segment still to be measured, 1 means the left half is finished, and 2 the right
        // half as well.
        int a, b, m, stage;
    };
    KrzArray<Frame> stack;
    const double tolerance2 = mTolerance * mTolerance;
    if (ok && stack.Add(Frame{a0, b0, -1, 0}) < 0) ok = false;
    while (ok && stack.GetCount() > 0) {
        Frame& frame = stack.GetLast();
        if (frame.stage == 0) {
            std::int32_t hint = -1;
            double worst = -1.0;
            int m = -1;
            // The end key b is left out because the fitted curve already passes through it. The
            // worst error starts at -1, so an exact segment still picks a key with error 0 and
            // ends at the test below, even with a tolerance of 0.
            for (int k = frame.a; k < frame.b; ++k) {
                const double d = static_cast<double>(fitted->Evaluate(source->KeyGetTime(k), &hint)) - source->KeyGetValue(k);
                const double e = d * d;
                if (e > worst) {
                    worst = e;
                    m = k;
                }
            }
            // Both sides are squared: with tolerance 1.0, a miss of 1.5 gives 2.25 and splits,
            // while a miss of exactly 1.0 is accepted.
            if (m < 0 || !(worst > tolerance2)) {
                stack.RemoveLast();
                continue;
            }
            ++mDepth;
            const KrzTimeValue tm = source->KeyGetTime(m);
            // The slope with which the segment being split arrives at its end moves to the new key.
            const double before = std::floor(fitted->KeyFind(tm));
            const std::uint32_t word = before >= 0.0 ? fitted->KeyGet(static_cast<std::int32_t>(before)).data[1] : 0u;
            float hL;
            std::memcpy(&hL, &word, sizeof hL);
            std::int32_t j = fitted->KeyAdd(tm, source->KeyGet(m));
            // The new key needs one before it, since j - 1 is written below, so index 0 is refused
            // along with a failed insertion.
            if (j <= 0) {
                ok = false;
                break;
            }
            const float fR = source->KeyGetRightDerivative(m), fL = source->KeyGetLeftDerivative(m);
            // Equal slopes on both sides make a smooth key; different ones need the broken mode,
            // so that a corner in the source stays a corner.
            const std::uint32_t mode = fR == fL ? TzKeyFlags::TangeantUser : TzKeyFlags::TangeantUserBreak;
            fitted->KeySet(j, tm, source->KeyGetValue(m), TzKeyFlags::Cubic, mode, fR, hL, 0, kWeight, kWeight, 0.0f,
                           0.0f);
            // The left part of the split segment now ends at the new key, so its arrival slope
            // becomes the source's left slope there.
            fitted->KeySetDataFloat(j - 1, TzKeyData::NextLeftSlope, fL);
            frame.m = m;
            frame.stage = 1;
            // A half without a source key between its ends has nothing left to measure: split at m
            // = 1, a segment 0 to 8 gets only a right half.
            if (m - frame.a >= 2) {
                // Add may move the stack's storage and leave frame dangling. The values are
                // therefore copied first, and frame is not used after the call.
                const int a = frame.a;
                if (stack.Add(Frame{a, m, -1, 0}) < 0) ok = false;
            }
            continue;
        }
        if (frame.stage == 1) {
            frame.stage = 2;
            // The depth limits only these hook calls; the subdivision itself goes on as deep as
            // the tolerance demands.
            if (frame.m - frame.a >= 2 && mDepth < 10) ReservedHook(frame.a, frame.m);
            if (frame.b - frame.m >= 2) {
                const int m = frame.m, b = frame.b;
                if (stack.Add(Frame{m, b, -1, 0}) < 0) ok = false;
            }
            continue;
        }
        if (frame.b - frame.m >= 2 && mDepth < 10) ReservedHook(frame.m, frame.b);
        --mDepth;
        stack.RemoveLast();
    }
    // Reached on failure too, so the modify bracket is closed either way. The depth may not be
    // back at 0 then, but the next Fit resets it.
    fitted->KeyModifyEnd();
    return ok;
}

} // namespace krzsdk
