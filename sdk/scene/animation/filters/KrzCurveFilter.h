// The curve-filter framework. KrzCurveFilter works on scene animation curves and can be pointed at
// one curve, an array, a curve node, the curves of one object in a stack or every curve of a
// stack; KrzAnimFilter works on curve cores and curve-node cores and keeps its own status. In both,
// every coarse form gathers curves and funnels into the array form, and the array form into the
// per-curve form, so a filter overrides only what it needs. A time span [start, stop] limits the
// keys a filter touches. KrzFilterSettings holds the process-wide settings that readers and layer
// merging read (unsynchronised, like the rest of the animation globals).
#pragma once

#include "foundation/KrzStatus.h"
#include "foundation/KrzTime.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurve;
class KrzAnimCurveNode;
class KrzAnimStack;
class KrzObject;
class KrzVector4;
class TzCurve;
class TzCurveNode;
template <typename T>
class KrzArray;

class KrzCurveFilter {
public:
    KrzCurveFilter() noexcept = default;
    virtual ~KrzCurveFilter() = default;
    KrzCurveFilter(const KrzCurveFilter&) = delete;
    KrzCurveFilter& operator=(const KrzCurveFilter&) = delete;

    // Null in the base; every concrete filter answers its display name.
    virtual const char* GetName() const noexcept { return nullptr; }

    virtual bool CanApply(KrzAnimCurve* curve, KrzStatus* status) noexcept;
    // Every curve is asked; the answer is true.
    virtual bool CanApply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept;
    // False for a node that is not animated; otherwise the array form on its channels' curves.
    virtual bool CanApply(KrzAnimCurveNode* node, KrzStatus* status) noexcept;
    virtual bool CanApply(KrzObject* object, KrzAnimStack* stack, KrzStatus* status) noexcept;
    virtual bool CanApply(KrzAnimStack* stack, KrzStatus* status) noexcept;

    virtual bool Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept = 0;
    // Every curve is filtered; false when any of them failed (true for no curves).
    virtual bool Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept;
    virtual bool Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept;
    virtual bool Apply(KrzObject* object, KrzAnimStack* stack, KrzStatus* status) noexcept;
    virtual bool Apply(KrzAnimStack* stack, KrzStatus* status) noexcept;

    // The span back to minus infinity .. infinity.
    virtual void Reset() noexcept;
    // Told the key range after each fitted range; does nothing here.
    virtual void ReservedHook(int firstKey, int lastKey) noexcept;

    // The same operations under their second names.
    bool ShouldApply(KrzAnimCurve* curve, KrzStatus* status) noexcept { return CanApply(curve, status); }
    bool ShouldApply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept
    {
        return CanApply(curves, count, status);
    }
    bool ShouldApply(KrzAnimCurveNode* node, KrzStatus* status) noexcept { return CanApply(node, status); }
    bool ShouldApply(KrzObject* object, KrzAnimStack* stack, KrzStatus* status) noexcept
    {
        return CanApply(object, stack, status);
    }
    bool ShouldApply(KrzAnimStack* stack, KrzStatus* status) noexcept { return CanApply(stack, status); }
    void NotifyKeyRange(int firstKey, int lastKey) noexcept { ReservedHook(firstKey, lastKey); }

    KrzTimeValue GetStartTime() const noexcept { return mStart; }
    void SetStartTime(const KrzTimeValue& time) noexcept { mStart = time; }
    KrzTimeValue GetStopTime() const noexcept { return mStop; }
    void SetStopTime(const KrzTimeValue& time) noexcept { mStop = time; }

    // The first and last key indices inside the span (the key before the start, the key after the
    // stop); -1 for a curve without keys.
    int GetStartKey(KrzAnimCurve* curve) const noexcept;
    int GetStopKey(KrzAnimCurve* curve) const noexcept;
    int GetStartKeyIndex(KrzAnimCurve* curve) const noexcept { return GetStartKey(curve); }
    int GetStopKeyIndex(KrzAnimCurve* curve) const noexcept { return GetStopKey(curve); }

    // The whole-turn offsets (plus 180 when the alternate Euler form was nearer) that bring the new
    // triple next to the reference; true when the alternate form was taken.
    static bool ComputeContinuityOffset(int rotationOrder, KrzVector4& offset, const KrzVector4& newTriple,
                                        const KrzVector4& reference) noexcept;

protected:
    KrzTimeValue mStart{KrzTimeValue::MinusInfiniteTicks};
    KrzTimeValue mStop{KrzTimeValue::InfiniteTicks};
};

// The cores of the non-null curves; nothing when either array is null.
void CollectCurveCores(KrzAnimCurve** curves, int count, TzCurve** cores, int* coreCount) noexcept;

class KrzAnimFilter {
public:
    explicit KrzAnimFilter(const char* name) noexcept : mName(name) {}
    virtual ~KrzAnimFilter() = default;
    KrzAnimFilter(const KrzAnimFilter&) = delete;
    KrzAnimFilter& operator=(const KrzAnimFilter&) = delete;

    virtual bool CanApply(TzCurve* curve) noexcept;
    virtual bool CanApply(TzCurve** curves, int count) noexcept;
    // Children first when recursive, then the node's own curve.
    virtual bool CanApply(TzCurveNode* node, bool recursive) noexcept;
    virtual bool Apply(TzCurve* curve) noexcept = 0;
    virtual bool Apply(TzCurve** curves, int count) noexcept = 0;
    virtual bool Apply(TzCurveNode* node, bool recursive) noexcept = 0;
    // The span back to minus infinity .. infinity, the status cleared.
    virtual void Reset() noexcept;
    virtual void ReservedHook() noexcept {}

    const char* GetName() const noexcept { return mName; }
    const KrzStatus& GetStatus() const noexcept { return mStatus; }
    KrzTimeValue GetStartTime() const noexcept { return mStart; }
    void SetStartTime(const KrzTimeValue& time) noexcept { mStart = time; }
    KrzTimeValue GetStopTime() const noexcept { return mStop; }
    void SetStopTime(const KrzTimeValue& time) noexcept { mStop = time; }

    // As the scene-level ones, but both truncate the fractional index toward zero.
    int GetStartKey(TzCurve* curve) const noexcept;
    int GetStopKey(TzCurve* curve) const noexcept;

protected:
    // The shared bodies: every curve (false when any failed); the children (when recursive), then
    // the node's own curve.
    bool ApplyEach(TzCurve** curves, int count) noexcept;
    bool ApplyNode(TzCurveNode* node, bool recursive) noexcept;
    void Fail(const char* message) noexcept { mStatus.SetCode(KrzStatusCode::UnknownError, "%s", message); }

    const char* mName = nullptr;
    KrzTimeValue mStart{0};
    KrzTimeValue mStop{0};
    KrzStatus mStatus;
};

// Process-wide filter settings.
class KrzFilterSettings {
public:
    // 1 gimbal killer, 2 unroll, anything else none.
    static int GetRotationFilterKind() noexcept;
    static void SetRotationFilterKind(int kind) noexcept;
    static bool GetConstantKeyReducerEnabled() noexcept;
    static void SetConstantKeyReducerEnabled(bool on) noexcept;
    static bool GetKeyReducerKeepOneKey() noexcept;
    static void SetKeyReducerKeepOneKey(bool on) noexcept;
    static double GetKeyReducerTranslationPrecision() noexcept;
    static void SetKeyReducerTranslationPrecision(double value) noexcept;
    static double GetKeyReducerRotationPrecision() noexcept;
    static void SetKeyReducerRotationPrecision(double value) noexcept;
    static double GetKeyReducerScalingPrecision() noexcept;
    static void SetKeyReducerScalingPrecision(double value) noexcept;
    static double GetKeyReducerOtherPrecision() noexcept;
    static void SetKeyReducerOtherPrecision(double value) noexcept;
    static double GetUnrollQualityTolerance() noexcept;
    static void SetUnrollQualityTolerance(double value) noexcept;
    static bool GetUnrollTestPath() noexcept;
    static void SetUnrollTestPath(bool on) noexcept;
    static bool GetCurveTcbFlag() noexcept;
    static void SetCurveTcbFlag(bool on) noexcept;
    // Sampling period of layer merging (1/30 s).
    static KrzTimeValue GetLayerMergePeriod() noexcept;
    static void SetLayerMergePeriod(const KrzTimeValue& period) noexcept;
    static bool GetReservedSwitch() noexcept;
    static void SetReservedSwitch(bool on) noexcept;
    // Every setting back to its default.
    static void RestoreDefaults() noexcept;

    // The rotation filter the kind names over [start, stop], recursively; nothing for other kinds.
    static void ApplyRotationFilter(TzCurveNode* node, const KrzTimeValue& start, const KrzTimeValue& stop) noexcept;
    // The core-level constant key reducer with the settings' precisions and keep-one-key.
    static void ApplyConstantKeyReducer(TzCurveNode* node, const KrzTimeValue& start, const KrzTimeValue& stop) noexcept;
};

} // namespace krzsdk
