// Key synchronizers: every curve of a group gets a key wherever one of them has a key inside the
// span, holding the value the curve had there. Each curve is rebuilt in one pass from a copy: its
// keys are appended in order and a new key is inserted just before the next two original keys, so
// the shape-keeping insertion sees the same neighbours as in the whole curve and moves only them.
#include "scene/animation/filters/KrzAnimFilters.h"
#include "scene/animation/filters/KrzCurveFilters.h"

#include "foundation/KrzArray.h"
#include "scene/animation/filters/KrzFilterReport.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimCurve.h"

#include <cmath>
#include <cstdint>

namespace krzsdk {

namespace {

using filterdetail::Report;

constexpr const char* kSyncName = "FCurve Key Synchronizer";
constexpr const char* kNoChange = "No key were changed by filter";
constexpr const char* kTooMany = "Curve count is too high. No support above 20 curves";

// The key times of all curves inside [start, stop], rising and distinct.
bool MergedTimes(TzCurve* const* curves, int count, KrzTimeValue start, KrzTimeValue stop,
                 KrzArray<KrzTimeValue>& times) noexcept
{
    if (stop < start) return true;
    KrzArray<std::int32_t> next;
    for (int c = 0; c < count; ++c) {
        TzCurve* curve = curves[c];
        std::int32_t i = 0;
        const std::int32_t n = curve->KeyGetCount();
        if (n > 0 && start.Get() != KrzTimeValue::MinusInfiniteTicks) {
            const double x = std::ceil(curve->KeyFind(start));
            i = x < 0.0 ? 0 : static_cast<std::int32_t>(x);
        }
        if (next.Add(i) < 0) return false;
    }
    for (;;) {
        bool found = false;
        KrzTimeValue d{KrzTimeValue::InfiniteTicks};
        for (int c = 0; c < count; ++c) {
            if (next[c] >= curves[c]->KeyGetCount()) continue;
            const KrzTimeValue t = curves[c]->KeyGetTime(next[c]);
            if (!found || t < d) d = t;
            found = true;
        }
        if (!found || d > stop) return true;
        if (times.Add(d) < 0) return false;
        for (int c = 0; c < count; ++c)
            while (next[c] < curves[c]->KeyGetCount() && curves[c]->KeyGetTime(next[c]) <= d) ++next[c];
    }
}

// The curve rebuilt in place from its copy, with keys at every merged time; false when memory is
// short (the curve is then half built: the caller restores it from the copy).
bool Rebuild(TzCurve* curve, const TzCurve& original, const KrzArray<KrzTimeValue>& times) noexcept
{
    const std::int32_t n = original.KeyGetCount();
    const std::int64_t total = static_cast<std::int64_t>(n) + times.GetCount();
    // Storage for every key first; the keys are dropped, the storage stays.
    if (total > INT32_MAX || !curve->ReserveKeys(static_cast<std::int32_t>(total), true)) return false;
    std::int32_t appended = 0, past = 0, hint = -1, evaluateHint = -1;
    bool ok = true;
    auto append = [&](std::int32_t j) {
        if (curve->KeyAppendFromCurve(original.KeyGetTime(j), original, j) < 0) ok = false;
    };
    TzCurve& source = const_cast<TzCurve&>(original);
    for (int k = 0; ok && k < times.GetCount(); ++k) {
        const KrzTimeValue d = times[k];
        while (past < n && original.KeyGetTime(past) <= d) ++past;
        if (past > 0 && original.KeyGetTime(past - 1) == d) {
            while (ok && appended < past) append(appended++);
            continue;
        }
        const std::int32_t ahead = past + 2 < n ? past + 2 : n;
        while (ok && appended < ahead) append(appended++);
        if (!ok) break;
        // The value the curve had there, handed to the insertion as the curve's value at that time.
        const float value = source.Evaluate(d, &evaluateHint);
        curve->SetCache(d, value);
        const std::int32_t index = curve->KeyInsert(d, &hint);
        if (index < 0) return false;
        if (curve->KeyGetValue(index) != value) curve->KeyWriteValue(index, value);
    }
    while (ok && appended < n) append(appended++);
    return ok;
}

} // namespace

namespace KrzFilterSteps {

int SyncState(TzCurve* const* curves, int count) noexcept
{
    const std::int32_t n = curves[0] ? curves[0]->KeyGetCount() : 0;
    for (int c = 1; c < count; ++c)
        if ((curves[c] ? curves[c]->KeyGetCount() : 0) != n) return 1;
    for (std::int32_t j = 0; j < n; ++j)
        for (int c = 1; c < count; ++c)
            if (curves[c]->KeyGetTime(j) != curves[0]->KeyGetTime(j)) return 2;
    return 0;
}

bool SynchronizeCores(TzCurve* const* curves, int count, KrzTimeValue start, KrzTimeValue stop) noexcept
{
    for (int c = 0; c < count; ++c)
        if (!curves[c]) return false;
    KrzArray<KrzTimeValue> times;
    if (!MergedTimes(curves, count, start, stop, times)) return false;
    // Unchanged copies, kept until every curve is rebuilt: a failure restores them all.
    KrzArray<TzCurve*> copies;
    bool ok = true;
    for (int c = 0; ok && c < count; ++c) {
        TzCurve* copy = curves[c]->Clone(KrzTimeValue::MinusInfinite, KrzTimeValue::Infinite);
        if (!copy || copies.Add(copy) < 0) {
            TzCurve::Destroy(copy);
            ok = false;
        }
    }
    for (int c = 0; c < count; ++c) curves[c]->KeyModifyBegin();
    int built = 0;
    for (; ok && built < count; ++built) ok = Rebuild(curves[built], *copies[built], times);
    if (!ok)
        for (int c = 0; c < built && c < copies.GetCount(); ++c) curves[c]->CopyFrom(copies[c], true);
    for (int c = 0; c < count; ++c) curves[c]->KeyModifyEnd();
    for (TzCurve* copy : copies) TzCurve::Destroy(copy);
    return ok;
}

} // namespace KrzFilterSteps

// --- Scene level -------------------------------------------------------------------------------------

bool KrzKeySyncFilter::CanApply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
{
    if (!curves || count < 2) return false;
    if (status) status->Clear();
    KrzArray<TzCurve*> cores;
    for (int i = 0; i < count; ++i)
        if (!curves[i] || cores.Add(curves[i]->GetTzCurve()) < 0) return false;
    const int state = KrzFilterSteps::SyncState(cores.begin(), count);
    if (state == 1) Report(status, "Key count is different in the Curves to be filtered");
    if (state == 2) Report(status, "Keys are not synchronized");
    return state != 0;
}

bool KrzKeySyncFilter::Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    if (!curves || count < 2) {
        Report(status, kNoChange);
        return false;
    }
    KrzArray<TzCurve*> cores;
    for (int i = 0; i < count; ++i) {
        TzCurve* core = curves[i] ? curves[i]->GetTzCurve() : nullptr;
        if (!core || cores.Add(core) < 0) return false;
    }
    return KrzFilterSteps::SynchronizeCores(cores.begin(), count, mStart, mStop);
}

// --- Core level --------------------------------------------------------------------------------------

KrzAnimKeySyncFilter::KrzAnimKeySyncFilter() noexcept : KrzAnimFilter(kSyncName)
{
    Reset();
}

bool KrzAnimKeySyncFilter::CanApply(TzCurve** curves, int count) noexcept
{
    if (!curves || count < 2 || count > MaxCurves) return false;
    for (int i = 0; i < count; ++i)
        if (!curves[i]) return false;
    return KrzFilterSteps::SyncState(curves, count) != 0;
}

bool KrzAnimKeySyncFilter::GatherChannels(TzCurveNode* node, TzCurve** curves, int& count) noexcept
{
    count = node ? node->GetChannelCount() : 0;
    if (count > MaxCurves) {
        Fail(kTooMany);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        TzCurveNode* channel = node->GetChannel(i);
        curves[i] = channel ? channel->GetCurve() : nullptr;
    }
    return node != nullptr;
}

bool KrzAnimKeySyncFilter::CanApply(TzCurveNode* node, bool) noexcept
{
    TzCurve* curves[MaxCurves];
    int count = 0;
    return GatherChannels(node, curves, count) && CanApply(curves, count);
}

bool KrzAnimKeySyncFilter::Apply(TzCurve*) noexcept
{
    Fail("No keys were changed by filter");
    return false;
}

bool KrzAnimKeySyncFilter::Apply(TzCurve** curves, int count) noexcept
{
    if (!curves || count < 2) {
        Fail(kNoChange);
        return false;
    }
    if (count > MaxCurves) {
        Fail(kTooMany);
        return false;
    }
    return KrzFilterSteps::SynchronizeCores(curves, count, mStart, mStop);
}

bool KrzAnimKeySyncFilter::Apply(TzCurveNode* node, bool) noexcept
{
    TzCurve* curves[MaxCurves];
    int count = 0;
    return GatherChannels(node, curves, count) && Apply(curves, count);
}

} // namespace krzsdk
