// The scene-level curve filters: unroll, matrix conversion, constant key reduction, scaling, scale
// compensation, time shift and scale, key synchronization, resampling, Bezier fitting and gimbal
// flip removal. Working copies are curve cores (or curves of the curve's manager), so a curve that
// belongs to no scene is filtered as any other. Every failure leaves the curves as they were.
#pragma once

#include "foundation/math/KrzMatrix.h"
#include "scene/animation/KrzNodeTransformData.h"
#include "scene/animation/filters/KrzCurveFilter.h"

#include <cstdint>

namespace krzsdk {

// A forward declaration is enough here, since the settings are passed only as pointers.
class KrzIOSettings;

// Works on three rotation curves at once or on one curve node. The single-curve, object and stack
// forms answer false without touching their arguments or the status, so a caller holding an object
// has to go down to its rotation node first. The using declarations keep the base overloads
// visible; without them the overrides below would hide the rest in calls made through this type.
class KrzUnrollFilter : public KrzCurveFilter {
public:
    KrzUnrollFilter() noexcept;
    using KrzCurveFilter::Apply;
    using KrzCurveFilter::CanApply;

    const char* GetName() const noexcept override { return "Unroll Filter"; }
    bool CanApply(KrzAnimCurve*, KrzStatus*) noexcept override { return false; }
    bool CanApply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept override;
    bool CanApply(KrzAnimCurveNode* node, KrzStatus* status) noexcept override;
    bool CanApply(KrzObject*, KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool CanApply(KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool Apply(KrzAnimCurve*, KrzStatus*) noexcept override { return false; }
    // Three curves x, y, z.
    bool Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept override;
    bool Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept override;
    bool Apply(KrzObject*, KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool Apply(KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    void Reset() noexcept override;

    double GetQualityTolerance() const noexcept { return mQualityTolerance; }
    void SetQualityTolerance(double value) noexcept { mQualityTolerance = value; }
    bool GetTestForPath() const noexcept { return mTestPath; }
    void SetTestForPath(bool on) noexcept { mTestPath = on; }
    bool GetFixTangentsOnFlip() const noexcept { return mFixTangents; }
    void SetFixTangentsOnFlip(bool on) noexcept { mFixTangents = on; }
    // The order is stored as given, without a range check, so the caller has to pass a valid one.
    void SetRotationOrder(int order) noexcept { mRotationOrder = order; }

    // Squared rotation angle over squared Euler distance of a step (100 for no distance).
    static double PathQuality(const KrzVector4& from, const KrzVector4& to) noexcept;

private:
    // Steps 1-3 of both curve-node forms: the node's layer type is recorded; false on refusal.
    bool CheckRotationNode(KrzAnimCurveNode* node, KrzStatus* status, bool takeOrder) noexcept;

    double mQualityTolerance = 0.25;
    bool mTestPath = false;
    bool mFixTangents = false;
    int mRotationOrder = 0;
    // Filled in from the node being checked, not by a caller, so it describes the last node seen
    // and is not a setting.
    std::int32_t mNodeLayerType = 0;
};

// Converts translation, rotation and scaling together, because a matrix mixes them: under a turned
// parent, movement along x can become movement along y. That is why the single-curve form answers
// false. The settings come in two halves, source and destination, each with thirteen matrices and
// its own rotation order, so curves can be read in one order and written back in another.
class KrzMatrixConverterFilter : public KrzCurveFilter {
public:
    // Valid indices run from 0 to 12. Both arrays of MatrixSet are sized by this, and entry i of
    // one belongs to entry i of the other.
    static constexpr int MatrixCount = 13;
    struct MatrixSet {
        KrzMatrix matrices[MatrixCount];
        // These flags have no initializer, unlike allIdentity, so the constructor has to give each
        // entry a value before it is read.
        bool identity[MatrixCount];
        bool allIdentity = true;
        MatrixSet() noexcept;
        void Set(int index, const KrzMatrix& matrix) noexcept;
        void MarkIdentity() noexcept;
    };
    // The defaults describe the neutral transform: no movement, no rotation and a scaling of 1. A
    // caller can fill in just the parts it knows and leave the others.
    struct StaticValues {
        KrzVector4 translation{0, 0, 0, 0};
        KrzVector4 rotation{0, 0, 0, 0};
        KrzVector4 scaling{1, 1, 1, 0};
    };

    KrzMatrixConverterFilter() noexcept;
    using KrzCurveFilter::Apply;
    using KrzCurveFilter::CanApply;

    const char* GetName() const noexcept override { return "FCurve Matrix Converter"; }
    bool CanApply(KrzAnimCurve*, KrzStatus*) noexcept override { return false; }
    bool CanApply(KrzObject*, KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool CanApply(KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool Apply(KrzAnimCurve*, KrzStatus*) noexcept override { return false; }
    // Nine curves: translation, rotation, scaling, x y z each.
    bool Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept override;
    bool Apply(KrzObject*, KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool Apply(KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    void Reset() noexcept override;
    // Translation, rotation and scaling curve nodes.
    virtual bool CanApply(KrzAnimCurveNode** nodes, KrzStatus* status) noexcept;
    // The array comes without a count, so it has to hold three entries in the order translation,
    // rotation, scaling. This is a new virtual and no override; the pointer-to-pointer type alone
    // tells it from the form for a single node.
    virtual bool Apply(KrzAnimCurveNode** nodes, KrzStatus* status) noexcept;
    // Nine curves with their static values, read and written back.
    bool Apply(KrzAnimCurve** curves, StaticValues& statics, KrzStatus* status) noexcept;

    // Indices outside 0-12 answer the identity and set nothing.
    KrzMatrix GetSourceMatrix(int index) const noexcept;
    void SetSourceMatrix(int index, const KrzMatrix& matrix) noexcept;
    KrzMatrix GetDestinationMatrix(int index) const noexcept;
    void SetDestinationMatrix(int index, const KrzMatrix& matrix) noexcept;
    KrzTimeValue GetResamplingPeriod() const noexcept { return mPeriod; }
    void SetResamplingPeriod(const KrzTimeValue& period) noexcept { mPeriod = period; }
    bool GetAlignToPeriod() const noexcept { return mAlignToPeriod; }
    void SetAlignToPeriod(bool on) noexcept { mAlignToPeriod = on; }
    bool GetApplyUnroll() const noexcept { return mApplyUnroll; }
    void SetApplyUnroll(bool on) noexcept { mApplyUnroll = on; }
    bool GetApplyKeyReducer() const noexcept { return mApplyKeyReducer; }
    void SetApplyKeyReducer(bool on) noexcept { mApplyKeyReducer = on; }
    bool GetSampleAtStop() const noexcept { return mSampleAtStop; }
    void SetSampleAtStop(bool on) noexcept { mSampleAtStop = on; }
    bool GetConvertTranslation() const noexcept { return mConvertTranslation; }
    void SetConvertTranslation(bool on) noexcept { mConvertTranslation = on; }
    bool GetForceApply() const noexcept { return mForceApply; }
    void SetForceApply(bool on) noexcept { mForceApply = on; }
    // Orders outside 0-5 are stored as 0.
    void SetSourceRotationOrder(int order) noexcept;
    void SetDestinationRotationOrder(int order) noexcept;
    void SetTranslationLimits(const KrzRangeLimits& limits) noexcept { mTranslationLimits = limits; }
    void SetRotationLimits(const KrzRangeLimits& limits) noexcept { mRotationLimits = limits; }
    void SetScalingLimits(const KrzRangeLimits& limits) noexcept { mScalingLimits = limits; }

private:
    bool Convert(KrzAnimCurve** curves, StaticValues& statics, KrzStatus* status) noexcept;
    KrzMatrix Compose(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s) noexcept;
    // A rotation matrix does not determine its Euler angles: 0, 0, 0 and 180, 180, 180 degrees
    // give the same matrix. Angles read back at neighbouring samples can therefore jump although
    // the orientation moves smoothly, which matters to whoever turns off the unroll step.
    void Decompose(const KrzMatrix& w, KrzVector4& t, KrzVector4& r, KrzVector4& s) const noexcept;
    void ConvertOne(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s, KrzVector4& to, KrzVector4& ro,
                    KrzVector4& so) noexcept;

    MatrixSet mSource;
    MatrixSet mDestination;
    KrzTimeValue mPeriod{0};
    bool mAlignToPeriod = true;
    bool mApplyUnroll = true;
    bool mApplyKeyReducer = true;
    int mSourceOrder = 0;
    int mDestinationOrder = 0;
    bool mSampleAtStop = true;
    bool mConvertTranslation = true;
    bool mForceApply = false;
    KrzRangeLimits mTranslationLimits;
    KrzRangeLimits mRotationLimits;
    KrzRangeLimits mScalingLimits;
    // A plain pointer, null until set. The class declares no destructor to release the node, so
    // the pointer is good only while the node itself lives.
    KrzAnimCurveNode* mLayeredRotationNode = nullptr;
};

// Has two levels of precision. The curve form reads mPrecision. The node form chooses among the
// rotation, scaling, translation and other precisions by the names of the node and its parent,
// lends the choice to mPrecision for the length of the call and then puts the old value back. A
// node call thus changes the object while it runs, so one instance must not serve two threads at
// once.
class KrzConstantKeyReducer : public KrzCurveFilter {
public:
    KrzConstantKeyReducer() noexcept;
    using KrzCurveFilter::Apply;

    const char* GetName() const noexcept override { return "Constant Key Reducer"; }
    bool Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept override;
    bool Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept override;
    void Reset() noexcept override;

    // The four precisions from the export or import options; on import keep one key too.
    void SetFromOptions(bool exporting, const KrzIOSettings* settings) noexcept;

    double GetSparePrecision() const noexcept { return mSparePrecision; }
    void SetSparePrecision(double value) noexcept { mSparePrecision = value; }
    double GetPrecision() const noexcept { return mPrecision; }
    // Counts for curves filtered directly. A node call replaces it while it runs, so for nodes set
    // the precision of the matching kind instead.
    void SetPrecision(double value) noexcept { mPrecision = value; }
    void SetTranslationPrecision(double value) noexcept { mTranslationPrecision = value; }
    void SetRotationPrecision(double value) noexcept { mRotationPrecision = value; }
    void SetScalingPrecision(double value) noexcept { mScalingPrecision = value; }
    void SetOtherPrecision(double value) noexcept { mOtherPrecision = value; }
    double GetTranslationPrecision() const noexcept { return mTranslationPrecision; }
    double GetRotationPrecision() const noexcept { return mRotationPrecision; }
    double GetScalingPrecision() const noexcept { return mScalingPrecision; }
    double GetOtherPrecision() const noexcept { return mOtherPrecision; }
    bool GetKeepFirstAndLastKeys() const noexcept { return mKeepFirstAndLast; }
    // Protects the end keys of the filtered span, not just those of the curve: with a span of keys
    // 2 to 9, only keys 3 to 8 can go.
    void SetKeepFirstAndLastKeys(bool on) noexcept { mKeepFirstAndLast = on; }
    bool GetKeepOneKey() const noexcept { return mKeepOneKey; }
    // Matters only when every key of the curve would be removed. The first key then stays and the
    // curve is not emptied; a curve that keeps some key anyway is reduced the same way with or
    // without it.
    void SetKeepOneKey(bool on) noexcept { mKeepOneKey = on; }
    // While on, a cubic key counts as flat only if its tangent mode shares a bit with
    // TangeantAuto. A cubic key with zero slopes but another mode then stays, and so do keys that
    // have it within two places in the span.
    void SetAutomaticTangentsOnly(bool on) noexcept { mAutoTangentsOnly = on; }

private:
    // None of the six precisions has an initializer. The constructor relies on Reset to fill them,
    // so a precision added here has to be set there too.
    double mSparePrecision;
    double mPrecision;
    double mTranslationPrecision;
    double mRotationPrecision;
    double mScalingPrecision;
    double mOtherPrecision;
    bool mKeepFirstAndLast = false;
    bool mKeepOneKey = false;
    bool mAutoTangentsOnly = true;
};

class KrzScaleFilter : public KrzCurveFilter {
public:
    // Can be defaulted because mScale starts at 1, the factor that leaves values as they are.
    KrzScaleFilter() noexcept = default;
    using KrzCurveFilter::Apply;

    const char* GetName() const noexcept override { return "Filter Scale"; }
    bool Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept override;
    // Scales the channels' values and their first curves.
    bool Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept override;
    void Reset() noexcept override;

    double GetScale() const noexcept { return mScale; }
    void SetScale(double scale) noexcept { mScale = scale; }

private:
    double mScale = 1.0;
};

// The two curves have different roles, so their order in the array matters: a child value of 6
// under a parent scaling of 2 becomes 3, and swapped curves would give a third. The class has no
// settings of its own. The sampling rate comes with the call, and as the Apply forms have no
// parameter for it, the work has its own virtual method.
class KrzScaleCompensateFilter : public KrzCurveFilter {
public:
    using KrzCurveFilter::Apply;

    const char* GetName() const noexcept override { return "ScaleCompensate"; }
    // "This filter only works on 2 curves".
    bool Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept override;
    // The child's curve (curves[0]) resampled at the import sampling rate and divided by the
    // parent's scaling (curves[1]); false without the parent curve or the settings.
    virtual bool ApplyCompensation(KrzAnimCurve** curves, int count, const KrzIOSettings* settings,
                                   KrzStatus* status) noexcept;
};

// The shift comes before the scale: with shift 10 and scale 2, a key at 5 goes to (5 + 10) * 2 =
// 30, not to 5 * 2 + 10 = 20. A scale of 0 or below counts as no scaling, so the shift alone
// applies. Shrinking is what brings keys together: at scale 0.1, keys at 10 and 11 would both end
// on tick 1, and the curve is then refused.
class KrzTimeShiftScaleFilter : public KrzCurveFilter {
public:
    using KrzCurveFilter::Apply;

    const char* GetName() const noexcept override { return "TimeShiftAndScaleFilter"; }
    // Every key moves: time + shift, then scaled about 0 when the scale is positive and not 1.
    // Nothing changes (false) when a time leaves the tick range or two keys would share a tick.
    bool Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept override;
    // The coarse forms report nothing through the status.
    bool Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept override;
    bool Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept override;
    bool Apply(KrzObject* object, KrzAnimStack* stack, KrzStatus* status) noexcept override;
    bool Apply(KrzAnimStack* stack, KrzStatus* status) noexcept override;
    // Shift 0 and scale 1; the span stays.
    void Reset() noexcept override;

    KrzTimeValue GetShift() const noexcept { return mShift; }
    void SetShift(const KrzTimeValue& shift) noexcept { mShift = shift; }
    double GetScale() const noexcept { return mScale; }
    void SetScale(double scale) noexcept { mScale = scale; }

private:
    KrzTimeValue mShift{0};
    double mScale = 1.0;
};

// CanApply answers whether work is needed, not whether it is possible. False for an array of
// curves can mean that their keys already agree, so a caller should not treat it as an error.
class KrzKeySyncFilter : public KrzCurveFilter {
public:
    using KrzCurveFilter::Apply;
    using KrzCurveFilter::CanApply;

    const char* GetName() const noexcept override { return "FCurve Key Synchronizer"; }
    bool CanApply(KrzAnimCurve*, KrzStatus*) noexcept override { return false; }
    // True when the curves need synchronizing (they differ in key count or key times).
    bool CanApply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept override;
    // One curve has no partner to differ from, so it counts as done and callers that stop on false
    // can carry on. CanApply says false for the same curve because there is nothing to
    // synchronize.
    bool Apply(KrzAnimCurve*, KrzStatus*) noexcept override { return true; }
    bool Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept override;
};

class KrzResampleFilter : public KrzCurveFilter {
public:
    KrzResampleFilter() noexcept;
    using KrzCurveFilter::Apply;

    const char* GetName() const noexcept override { return "FCurve Resample"; }
    bool Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept override;
    void Reset() noexcept override;

    bool GetAlignToPeriod() const noexcept { return mAlignToPeriod; }
    void SetAlignToPeriod(bool on) noexcept { mAlignToPeriod = on; }
    KrzTimeValue GetPeriod() const noexcept { return mPeriod; }
    void SetPeriod(const KrzTimeValue& period) noexcept { mPeriod = period; }
    bool GetKeepTangents() const noexcept { return mKeepTangents; }
    void SetKeepTangents(bool on) noexcept { mKeepTangents = on; }

private:
    // The initializer is false here but true for the setting of the same name in
    // KrzMatrixConverterFilter, so do not carry an assumption from one filter to the other.
    bool mAlignToPeriod = false;
    KrzTimeValue mPeriod{0};
    bool mKeepTangents = false;
};

// Fits a curve in a separate core and merges the result into the source only after Fit has
// succeeded. The array form hands the curves to the base class and can then synchronize them,
// because each fit picks its own split points and leaves the curves with different key times.
class KrzBezierFitFilter : public KrzCurveFilter {
public:
    using KrzCurveFilter::Apply;

    const char* GetName() const noexcept override { return "Bezier Fit/Key Reducer"; }
    bool Apply(KrzAnimCurve* curve, KrzStatus* status) noexcept override;
    bool Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept override;
    void Reset() noexcept override;

    double GetTolerance() const noexcept { return mTolerance; }
    // An absolute distance in the units of the curve's values, not a fraction of their range. The
    // default of 1.0 is a small error for an angle in degrees but a large one for a curve that
    // runs between 0 and 1.
    void SetTolerance(double tolerance) noexcept { mTolerance = tolerance; }
    bool GetSyncKeys() const noexcept { return mSyncKeys; }
    void SetSyncKeys(bool on) noexcept { mSyncKeys = on; }

private:
    // Only reads the source and writes to fitted. After false, fitted may be half built, so the
    // caller has to throw it away.
    bool Fit(TzCurve* source, TzCurve* fitted, KrzTimeValue start, KrzTimeValue stop) noexcept;

    double mTolerance = 1.0;
    // Working state of Fit, not a setting: the number of splits open at the moment. Fit sets it to
    // 0 when it starts, which is why Reset leaves it alone.
    std::int32_t mDepth = 0;
    bool mSyncKeys = false;
};

class KrzGimbleKillerFilter : public KrzCurveFilter {
public:
    using KrzCurveFilter::Apply;
    using KrzCurveFilter::CanApply;

    const char* GetName() const noexcept override { return "Gimble Killer"; }
    bool CanApply(KrzAnimCurve*, KrzStatus*) noexcept override { return false; }
    // The answer rests on the count alone. The pointers are not looked at, so true says nothing
    // about whether the curves exist or have keys.
    bool CanApply(KrzAnimCurve**, int count, KrzStatus*) noexcept override { return count == 3; }
    bool CanApply(KrzAnimCurveNode* node, KrzStatus* status) noexcept override;
    bool CanApply(KrzObject*, KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool CanApply(KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool Apply(KrzAnimCurve*, KrzStatus*) noexcept override { return false; }
    // Three Euler curves (four after a quaternion node).
    bool Apply(KrzAnimCurve** curves, int count, KrzStatus* status) noexcept override;
    bool Apply(KrzAnimCurveNode* node, KrzStatus* status) noexcept override;
    bool Apply(KrzObject*, KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    bool Apply(KrzAnimStack*, KrzStatus*) noexcept override { return false; }
    // Layer type 0, synchronize keys on, the span unbounded; the rotation order stays.
    void Reset() noexcept override;

    bool GetSyncKeys() const noexcept { return mSyncKeys; }
    void SetSyncKeys(bool on) noexcept { mSyncKeys = on; }
    int GetRotationOrder() const noexcept { return mRotationOrder; }
    void SetRotationOrder(int order) noexcept { mRotationOrder = order; }

private:
    bool NodeForms(KrzAnimCurveNode* node, KrzStatus* status, bool apply) noexcept;

    // Since Reset does not touch it, a filter object that is reused still has the order of its
    // earlier use until SetRotationOrder is called.
    int mRotationOrder = 0;
    bool mSyncKeys = true;
    std::int32_t mLayerType = 0;
};

} // namespace krzsdk
