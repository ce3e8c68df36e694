// The core-level curve filters, on curve cores and curve-node cores: constant key reduction,
// key synchronization (at most 20 curves), unrolling of Euler rotations and gimbal flip removal.
// Each reports into its own status, which keeps the last message until Reset.
#pragma once

#include "scene/animation/filters/KrzCurveFilter.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimConstantKeyReducer : public KrzAnimFilter {
public:
    KrzAnimConstantKeyReducer() noexcept;
    using KrzAnimFilter::Apply;

    bool Apply(TzCurve* curve) noexcept override;
    bool Apply(TzCurve** curves, int count) noexcept override { return ApplyEach(curves, count); }
    // Each node chooses its precision by its own and its parent's name.
    bool Apply(TzCurveNode* node, bool recursive) noexcept override;
    void Reset() noexcept override;

    double GetSparePrecision() const noexcept { return mSparePrecision; }
    void SetSparePrecision(double value) noexcept { mSparePrecision = value; }
    double GetPrecision() const noexcept { return mPrecision; }
    void SetPrecision(double value) noexcept { mPrecision = value; }
    double GetTranslationPrecision() const noexcept { return mTranslationPrecision; }
    void SetTranslationPrecision(double value) noexcept { mTranslationPrecision = value; }
    double GetRotationPrecision() const noexcept { return mRotationPrecision; }
    void SetRotationPrecision(double value) noexcept { mRotationPrecision = value; }
    double GetScalingPrecision() const noexcept { return mScalingPrecision; }
    void SetScalingPrecision(double value) noexcept { mScalingPrecision = value; }
    double GetOtherPrecision() const noexcept { return mOtherPrecision; }
    void SetOtherPrecision(double value) noexcept { mOtherPrecision = value; }
    bool GetKeepFirstAndLastKeys() const noexcept { return mKeepFirstAndLast; }
    void SetKeepFirstAndLastKeys(bool on) noexcept { mKeepFirstAndLast = on; }
    bool GetKeepOneKey() const noexcept { return mKeepOneKey; }
    void SetKeepOneKey(bool on) noexcept { mKeepOneKey = on; }
    void SetAutomaticTangentsOnly(bool on) noexcept { mAutoTangentsOnly = on; }

private:
    double mSparePrecision = 0.009;
    double mPrecision = 0.009;
    double mTranslationPrecision = 9e-5;
    double mRotationPrecision = 0.009;
    double mScalingPrecision = 0.004;
    double mOtherPrecision = 0.009;
    bool mKeepFirstAndLast = false;
    bool mKeepOneKey = false;
    bool mAutoTangentsOnly = true;
};

class KrzAnimKeySyncFilter : public KrzAnimFilter {
public:
    static constexpr int MaxCurves = 20;

    KrzAnimKeySyncFilter() noexcept;
    using KrzAnimFilter::Apply;
    using KrzAnimFilter::CanApply;

    bool CanApply(TzCurve*) noexcept override { return false; }
    // True when the curves need synchronizing.
    bool CanApply(TzCurve** curves, int count) noexcept override;
    // The node's channels' curves (at most 20).
    bool CanApply(TzCurveNode* node, bool recursive) noexcept override;
    bool Apply(TzCurve* curve) noexcept override;
    bool Apply(TzCurve** curves, int count) noexcept override;
    bool Apply(TzCurveNode* node, bool recursive) noexcept override;

private:
    bool GatherChannels(TzCurveNode* node, TzCurve** curves, int& count) noexcept;
};

class KrzAnimUnrollFilter : public KrzAnimFilter {
public:
    KrzAnimUnrollFilter() noexcept;
    using KrzAnimFilter::Apply;

    bool Apply(TzCurve* curve) noexcept override;
    // Three cores x, y, z.
    bool Apply(TzCurve** curves, int count) noexcept override;
    // An Euler rotation node with "X", "Y", "Z" curves.
    bool Apply(TzCurveNode* node, bool recursive) noexcept override;
    void Reset() noexcept override;

    double GetQualityTolerance() const noexcept { return mQualityTolerance; }
    void SetQualityTolerance(double value) noexcept { mQualityTolerance = value; }
    bool GetTestForPath() const noexcept { return mTestPath; }
    void SetTestForPath(bool on) noexcept { mTestPath = on; }

private:
    bool Unroll(TzCurveNode* node) noexcept;

    double mQualityTolerance = 0.25;
    bool mTestPath = false;
    std::int32_t mRotationOrder = 0;
};

class KrzAnimGimbleKiller : public KrzAnimFilter {
public:
    KrzAnimGimbleKiller() noexcept;
    using KrzAnimFilter::Apply;

    bool Apply(TzCurve* curve) noexcept override;
    bool Apply(TzCurve** curves, int count) noexcept override;
    bool Apply(TzCurveNode* node, bool recursive) noexcept override;
    void Reset() noexcept override;

    bool GetSyncKeys() const noexcept { return mSyncKeys; }
    void SetSyncKeys(bool on) noexcept { mSyncKeys = on; }

private:
    bool mSyncKeys = true;
};

// Shared steps of both levels.
namespace KrzFilterSteps {
// Gives the cores common key times over [start, stop], each new key holding the value its curve had
// there; linear in the keys. False (nothing changed) when memory is short.
bool SynchronizeCores(TzCurve* const* curves, int count, KrzTimeValue start, KrzTimeValue stop) noexcept;
// 0: synchronized; 1: key counts differ; 2: key times differ.
int SyncState(TzCurve* const* curves, int count) noexcept;
// The gimbal step on three (or four) cores, written back by layer type (2 offsets, 4 scaled,
// other plain). False (nothing changed) when the key counts differ or memory is short.
bool KillGimbal(TzCurve* const* curves, int count, int rotationOrder, std::int32_t layerType, KrzTimeValue start,
                KrzTimeValue stop, int startKey) noexcept;
// The keys of three synchronized working copies made continuous over the span: -1 when there is
// no key to filter, 0 when the span holds one key (the copies are then not to be used), 1 otherwise.
int UnrollCopiesImpl(TzCurve* const* copies, KrzTimeValue spanStart, KrzTimeValue spanStop, int rotationOrder,
                     bool testPath, double tolerance, bool fixTangents) noexcept;
// The constant-key reduction of one core with its settings.
struct ReduceSettings {
    double precision;
    bool keepFirstAndLast;
    bool keepOneKey;
    bool autoTangentsOnly;
    bool singleBand;     // the band ends in single precision
    bool keepValue;      // a curve emptied keeps its first key's value as its value
};
bool ReduceConstantKeys(TzCurve* curve, int startKey, int stopKey, const ReduceSettings& settings) noexcept;
// "R" / "Lcl Rotation" 1, "S" / "Lcl Scaling" 2, "T" / "Lcl Translation" 3, else 0, by the name
// then the parent name.
int PrecisionKind(const char* name, const char* parentName) noexcept;
// The precision of that kind.
inline double PrecisionOf(int kind, double rotation, double scaling, double translation, double other) noexcept
{
    return kind == 1 ? rotation : kind == 2 ? scaling : kind == 3 ? translation : other;
}
} // namespace KrzFilterSteps

} // namespace krzsdk
