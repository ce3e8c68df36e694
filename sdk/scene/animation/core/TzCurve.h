// TzCurve: the curve core, one float function of time given by keys sorted by time. Keys live in
// blocks of 42 from the key-block cache and point to shared, reference-counted attribute records
// (copied before they change). Edits are grouped in KeyModifyBegin / KeyModifyEnd brackets and
// reported to callbacks once per outermost bracket. Every index, count, time and flag word gives
// a defined result: indices outside what an operation allows do nothing (false, -1, a zeroed key).
// One thread at a time per curve; all curves share the unlocked process-wide pools.
#pragma once

#include "scene/animation/core/TzCurveTypes.h"

#include <cstdint>

namespace krzsdk {

class KrzFieldFile;
class KrzStatus;
class TzCurveNode;
template <typename T>
class KrzArray;

class TzCurve;
using TzCurveCallback = void (*)(TzCurve* curve, const TzCurveChange* change, void* userData);

class TzCurve {
public:
    static constexpr int KeysPerBlock = 42;
    static constexpr int BlockLength = 1024;
    static constexpr int KeysPerTableStep = 1344;
    static constexpr int TableStepBytes = 256;

    static constexpr std::int32_t ExtrapolationConstant = 1;
    static constexpr std::int32_t ExtrapolationRepeat = 2;
    static constexpr std::int32_t ExtrapolationMirror = 3;
    static constexpr std::int32_t ExtrapolationSlope = 4;
    static constexpr std::int32_t ExtrapolationRepeatRelative = 5;

    static constexpr std::uint32_t StatusDeliverAtOnce = 0x1;
    static constexpr std::uint32_t StatusMergeAttributes = 0x2;
    static constexpr std::uint32_t StatusStorageLock4 = 0x4;
    static constexpr std::uint32_t StatusStorageLock8 = 0x8;

    // Kinds of KeyInsertAtCachedTime.
    static constexpr std::uint32_t InsertBreakTension = 0x100000;
    static constexpr std::uint32_t InsertBreakContinuity = 0x200000;
    static constexpr std::uint32_t InsertOnlyKeepShape = 0x400000;

    TzCurve() noexcept;
    virtual ~TzCurve();
    TzCurve(const TzCurve&) = delete;
    TzCurve& operator=(const TzCurve&) = delete;

    // A new core from KrzMalloc; null when memory is short. Destroy accepts null.
    static TzCurve* Create() noexcept;
    static void Destroy(TzCurve* curve) noexcept;

    // --- Properties --------------------------------------------------------------------------------
    const float* GetColor() const noexcept { return mColor; }
    void SetColor(const float* rgb) noexcept;
    float GetDefaultValue() const noexcept { return mDefaultValue; }
    void SetDefaultValue(float value) noexcept;
    std::int32_t GetTag() const noexcept { return mTag; }
    void SetTag(std::int32_t tag) noexcept { mTag = tag; }
    std::int32_t GetPreExtrapolation() const noexcept { return mPreMode; }
    std::int32_t GetPreExtrapolationCount() const noexcept { return mPreCount; }
    std::int32_t GetPostExtrapolation() const noexcept { return mPostMode; }
    std::int32_t GetPostExtrapolationCount() const noexcept { return mPostCount; }
    void SetPreExtrapolation(std::int32_t mode) noexcept { mPreMode = mode; }
    void SetPreExtrapolationCount(std::int32_t count) noexcept { mPreCount = count; }
    void SetPostExtrapolation(std::int32_t mode) noexcept { mPostMode = mode; }
    void SetPostExtrapolationCount(std::int32_t count) noexcept { mPostCount = count; }
    std::uint32_t GetStatusBits() const noexcept { return mStatus; }
    std::int32_t GetSearchHint() const noexcept { return mSearchHint; }

    // --- Storage and notification ------------------------------------------------------------------
    bool ResizeKeyBuffer(std::int32_t n) noexcept;
    // False (nothing changed) for a negative n, a capacity beyond int32 or short memory.
    bool ReserveKeys(std::int32_t n, bool dropKeys) noexcept;
    std::int32_t KeyGetCount() const noexcept { return mCount; }
    std::int32_t KeyGetCapacity() const noexcept { return mCapacity; }
    std::int32_t GetLastAllocatedBlock() const noexcept { return mLastBlock; }
    void KeyClear() noexcept;
    void KeyShrink() noexcept;
    void KeyModifyBegin() noexcept;
    void KeyModifyEnd() noexcept;
    std::int32_t GetModifyDepth() const noexcept { return mDepth; }
    void RecordChange(std::uint32_t code, std::int32_t index) noexcept;
    const TzCurveChange& GetPendingChange() const noexcept { return mPending; }
    // False when memory is short.
    bool CallbackAdd(TzCurveCallback function, void* userData) noexcept;
    void CallbackRemove(TzCurveCallback function, void* userData) noexcept;
    std::int32_t GetCallbackCount() const noexcept { return mCallbackCount; }
    bool SetImmediateDelivery(bool on) noexcept;
    void SetAttributeMerging(bool on) noexcept;
    void SetMergeThreshold(std::int32_t n) noexcept { mMergeThreshold = n < 3 ? 2 : n; }
    std::int32_t GetMergeThreshold() const noexcept { return mMergeThreshold; }
    void AddToModificationCounter(std::int32_t n) noexcept;
    bool CheckStorage() const noexcept;

    // --- Keys --------------------------------------------------------------------------------------
    // A zeroed key for an index outside 0 .. count - 1.
    TzCurveKey KeyGet(std::int32_t i) const noexcept;
    KrzTimeValue KeyGetTime(std::int32_t i) const noexcept;
    // The times of the first and the last key; false, outputs untouched, without keys. A curve of
    // one block's keys reads them without its block table.
    bool KeyGetTimeRange(KrzTimeValue& first, KrzTimeValue& last) const noexcept
    {
        if (mCount <= 0 || !mFirstBlock) return false;
        first = mFirstBlock[0].time;
        last = mCount <= KeysPerBlock ? mFirstBlock[mCount - 1].time : Slot(mCount - 1)->time;
        return true;
    }
    float KeyGetValue(std::int32_t i) const noexcept;
    std::uint32_t KeyGetFlags(std::int32_t i) const noexcept
    {
        const TzKeyAttribute* attribute = Attr(i);
        return attribute ? attribute->flags : 0;
    }
    // The record of key i (null outside the count or when the key has none); shared with other keys.
    const TzKeyAttribute* KeyGetAttribute(std::int32_t i) const noexcept;
    double KeyFind(KrzTimeValue time, std::int32_t* hint = nullptr) noexcept;
    std::int32_t KeyAdd(KrzTimeValue time, const TzCurveKey& key, std::int32_t* hint = nullptr) noexcept;
    std::int32_t KeyAddFromCurve(KrzTimeValue time, const TzCurve& other, std::int32_t j, std::int32_t* hint = nullptr) noexcept;
    std::int32_t KeyAddAtCurrentValue(KrzTimeValue time, std::int32_t* hint = nullptr) noexcept;
    std::int32_t KeyAppend(KrzTimeValue time, float value) noexcept;
    std::int32_t KeyAppendFromCurve(KrzTimeValue time, const TzCurve& other, std::int32_t j) noexcept;
    std::int32_t KeyInsert(KrzTimeValue time, std::int32_t* hint = nullptr) noexcept;
    bool KeySet(std::int32_t i, const TzCurveKey& key) noexcept;
    bool KeySetFromCurve(std::int32_t i, const TzCurve& other, std::int32_t j) noexcept;
    // attribute: flags in .flags and four data words; false for a negative index or short memory.
    bool KeySetAttributes(std::int32_t i, const TzKeyAttribute& attribute) noexcept;
    bool KeyRemove(std::int32_t i) noexcept;
    // -1 for an index outside the count.
    std::int32_t KeySetTime(std::int32_t i, KrzTimeValue time) noexcept;
    bool KeyOffset(bool selectedOnly, KrzTimeValue timeOffset, float valueOffset) noexcept;
    // Keys first..last moved in place to time + timeOffset, with a timeScale other than 1 then to
    // the tick nearest those seconds × timeScale; reported as a time change per key. False, nothing
    // changed, for a range outside the keys, a scale not above 0, or when a new time would leave
    // the tick range or the keys, those beside the range included, would not rise strictly.
    bool KeyMoveTimes(std::int32_t first, std::int32_t last, KrzTimeValue timeOffset, double timeScale) noexcept;
    // KeyOffset over keys first..last with KeyMoveTimes' checks: a time and a value change per key.
    bool KeyOffsetRange(std::int32_t first, std::int32_t last, KrzTimeValue timeOffset, float valueOffset) noexcept;

    void KeySetValueAll(bool selectedOnly, float value) noexcept;
    void KeyScaleValue(bool selectedOnly, float factor) noexcept;
    void KeyScaleTangent(bool selectedOnly, float factor) noexcept;
    void KeyScaleValueAndTangent(bool selectedOnly, float factor) noexcept;
    std::int32_t KeyGetSelectedCount() const noexcept;
    void KeySelectAll() noexcept;
    void KeyUnselectAll() noexcept;
    bool KeyMakeAttributePrivate(std::int32_t i) noexcept;
    void MergeAttributes(std::int32_t from, std::int32_t to) noexcept;

    // --- Attributes: flag and data writers ---------------------------------------------------------
    void KeySetDataFloat(std::int32_t i, std::int32_t column, float x) noexcept;
    void KeySetDataWord(std::int32_t i, std::int32_t word, float x) noexcept;
    void KeySetTangentMode(std::int32_t i, std::uint32_t mode, bool exact) noexcept;
    void KeySetTangentWeightedFlags(std::int32_t i, std::uint32_t value, std::uint32_t mask) noexcept;
    void KeySetTangentVelocityFlags(std::int32_t i, std::uint32_t value, std::uint32_t mask) noexcept;
    void KeySetTangentVisibility(std::int32_t i, std::uint32_t bits) noexcept;
    bool KeySetTCB(std::int32_t i, KrzTimeValue time, float value, float tension, float continuity, float bias) noexcept;
    bool KeySet(std::int32_t i, KrzTimeValue time, float value, std::uint32_t interpolation, std::uint32_t tangentMode,
                float rightSlope, float nextLeftSlope, std::uint32_t weightedMode, float rightWeight, float nextLeftWeight,
                float rightVelocity, float nextLeftVelocity) noexcept;
    void KeyMultDerivative(std::int32_t i, float factor) noexcept;

    // --- Attributes: derivatives, auto values, tangents --------------------------------------------
    float KeyGetLeftDerivative(std::int32_t i) const noexcept;
    float KeyGetRightDerivative(std::int32_t i) const noexcept;
    float KeyGetLeftAuto(std::int32_t i, bool applyClamp) const noexcept;
    float KeyGetRightAuto(std::int32_t i, bool applyClamp) const noexcept;
    void KeyGetClamping(std::int32_t i, bool* left, bool* right) const noexcept;
    void KeySetLeftDerivative(std::int32_t i, float d) noexcept;
    void KeySetRightDerivative(std::int32_t i, float d) noexcept;
    void KeySetLeftAuto(std::int32_t i, float a) noexcept;
    void KeySetRightAuto(std::int32_t i, float a) noexcept;
    KrzAnimCurveTangentInfo KeyGetLeftDerivativeInfo(std::int32_t i) const noexcept;
    KrzAnimCurveTangentInfo KeyGetRightDerivativeInfo(std::int32_t i) const noexcept;
    void KeySetLeftDerivativeInfo(std::int32_t i, const KrzAnimCurveTangentInfo& info, bool derivativeOnly) noexcept;
    void KeySetRightDerivativeInfo(std::int32_t i, const KrzAnimCurveTangentInfo& info, bool derivativeOnly) noexcept;
    void KeyIncLeftDerivative(std::int32_t i, float delta) noexcept;
    void KeyIncRightDerivative(std::int32_t i, float delta) noexcept;
    float KeyGetLeftBezierTangent(std::int32_t i) const noexcept;
    float KeyGetRightBezierTangent(std::int32_t i) const noexcept;
    void KeySetLeftBezierTangent(std::int32_t i, float v) noexcept;
    void KeySetRightBezierTangent(std::int32_t i, float v) noexcept;
    void KeyScaleDerivatives(std::int32_t i, float factor) noexcept;
    bool KeyIsAutoDefault(std::int32_t i) const noexcept;
    void KeySetInterpolationAll(bool selectedOnly, std::uint32_t interpolation) noexcept;
    void KeySetTangentModeAll(bool selectedOnly, std::uint32_t mode) noexcept;
    // Continuity and bias (and the tension, which may be reset) at key i for two derivatives.
    void KeyTCBFromDerivatives(float incoming, float outgoing, float* tension, float* continuity, float* bias,
                               std::int32_t i) const noexcept;

    // --- Evaluation --------------------------------------------------------------------------------
    float Evaluate(KrzTimeValue time, std::int32_t* hint = nullptr) noexcept;
    float EvaluateIndex(double x) const noexcept;
    double FoldTime(KrzTimeValue time, std::int32_t* hint = nullptr) noexcept;
    double EvaluateCached(KrzTimeValue time, std::int32_t* hint = nullptr) noexcept;
    bool InvalidateCache() noexcept;
    bool SetCache(KrzTimeValue time, double value) noexcept;
    bool IsCacheValid() const noexcept { return mCachedTime.Get() != KrzTimeValue::InfiniteTicks; }
    double GetCachedValue() const noexcept { return mCachedValue; }
    KrzTimeValue& GetCachedTime(KrzTimeValue& out) const noexcept;
    // Off by default: the left derivative of a TCB key then equals its right one.
    static void SetTCBSymmetricDerivatives(bool on) noexcept;

    // --- Key editing -------------------------------------------------------------------------------
    bool KeyInsertAtCachedTime(std::int32_t* lastIndex, std::uint32_t interpolation, std::uint32_t tangentMode,
                               std::uint32_t kind, bool overwrite, KrzTimeValue time, double tolerance) noexcept;
    void KeySetInterpolation(std::int32_t i, std::uint32_t interpolation) noexcept;
    void KeySetConstantMode(std::int32_t i, std::uint32_t mode) noexcept;
    void KeySetBreak(std::int32_t i, bool on) noexcept;
    bool KeyIsLeftTangentWeighted(std::int32_t i) const noexcept;
    bool KeyIsRightTangentWeighted(std::int32_t i) const noexcept;
    void KeySetLeftTangentWeightedMode(std::int32_t i, bool on) noexcept;
    void KeySetRightTangentWeightedMode(std::int32_t i, bool on) noexcept;
    float KeyGetLeftTangentWeight(std::int32_t i) const noexcept;
    float KeyGetRightTangentWeight(std::int32_t i) const noexcept;
    void KeySetLeftTangentWeight(std::int32_t i, float weight, bool adjustTangent) noexcept;
    void KeySetRightTangentWeight(std::int32_t i, float weight, bool adjustTangent) noexcept;
    bool KeyIsLeftTangentVelocity(std::int32_t i) const noexcept;
    bool KeyIsRightTangentVelocity(std::int32_t i) const noexcept;
    void KeySetLeftTangentVelocityMode(std::int32_t i, bool on) noexcept;
    void KeySetRightTangentVelocityMode(std::int32_t i, bool on) noexcept;
    float KeyGetLeftTangentVelocity(std::int32_t i) const noexcept;
    float KeyGetRightTangentVelocity(std::int32_t i) const noexcept;
    void KeySetLeftTangentVelocity(std::int32_t i, float velocity) noexcept;
    void KeySetRightTangentVelocity(std::int32_t i, float velocity) noexcept;
    // Removes keys startIndex .. endIndex; false without keys or for a range outside the keys
    // (startIndex > endIndex removes nothing and answers true).
    bool KeyRemove(std::int32_t startIndex, std::int32_t endIndex) noexcept;
    // Removes the keys at the rising indices in one pass, as KeyRemove would one by one from the
    // highest down.
    void KeyRemoveAtIndices(const std::int32_t* indices, std::int32_t count) noexcept
    {
        RemoveKeysAtIndices(indices, count);
    }
    bool KeyRemoveTimeSpan(KrzTimeValue start, KrzTimeValue stop, bool inclusive) noexcept;
    // Null or this core itself changes nothing.
    void CopyFrom(const TzCurve* source, bool withKeys) noexcept;
    // Null when memory is short.
    TzCurve* Clone(KrzTimeValue start, KrzTimeValue stop) const noexcept;

    // --- Splicing ----------------------------------------------------------------------------------
    // The keys of `source` within start..stop (the infinities take the source's first or last key)
    // pasted at their time + timeOffset, in place of this core's keys there; the slopes this core
    // had at the seams are kept where the seam keys are auto or user. Without exactSpan the span
    // snaps to the source keys it holds; with insertOnEmpty a span without source keys becomes a
    // flat step at the source's default value. Nothing happens for a null source, this core
    // itself, or when neither core has keys.
    void Replace(const TzCurve* source, KrzTimeValue start, KrzTimeValue stop, bool exactSpan, bool insertOnEmpty,
                 KrzTimeValue timeOffset) noexcept;
    // Pasted values scaled by a factor ramped linearly from startFactor to stopFactor over the span.
    void ReplaceScaled(const TzCurve* source, KrzTimeValue start, KrzTimeValue stop, float startFactor, float stopFactor,
                       bool exactSpan, bool insertOnEmpty, KrzTimeValue timeOffset) noexcept;
    // Pasted values offset (or, with mirror, reflected: offset - value) by valueOffset, and the keys
    // after the span by followingOffset (mirrorFollowing likewise); user tangents follow a mirror.
    void ReplaceOffset(const TzCurve* source, KrzTimeValue start, KrzTimeValue stop, float valueOffset,
                       float followingOffset, bool mirror, bool mirrorFollowing, bool exactSpan, bool insertOnEmpty,
                       KrzTimeValue timeOffset) noexcept;
    // Some key from index 1 on is cubic, exactly auto, with both auto values 0.
    bool HasFlatAutoKey() const noexcept;
    // The source's keys pasted from `time` on (its first key lands at `time`); where they overlap
    // this core's keys the tangents of both are kept, and the first pasted key's left tangent
    // becomes the junction. A source that is this core is pasted from a copy.
    void InsertCurve(const TzCurve* source, KrzTimeValue time, const KrzAnimCurveTangentInfo& junction) noexcept;
    void InsertCurve(const TzCurve* source, KrzTimeValue time, float derivative, bool weighted, float weight) noexcept;
    // Into `result`: this core's keys outside the overlay's span, the overlay's keys inside it, with
    // the seams of user tangents kept. `result` may be this core or the overlay.
    void MergeInto(const TzCurve* overlay, TzCurve* result) noexcept;
    // Keys of the given kind at start, start + period, ... (and at stop with includeStop when the
    // period does not divide the span), holding this core's values. Nothing for an empty span, a
    // period below one tick, more samples than key indices hold or storage that cannot be reserved
    // (the target is then left as it was).
    void ResampleTo(TzCurve* target, KrzTimeValue start, KrzTimeValue stop, KrzTimeValue period,
                    std::uint32_t interpolation, std::uint32_t tangentMode, bool includeStop) noexcept;
    // The same, each sample taking the kind of this core's key at or before it.
    void ResampleKeepingTangents(TzCurve* target, KrzTimeValue start, KrzTimeValue stop, KrzTimeValue period,
                                 bool includeStop) noexcept;
    // Key i gets the interpolation and the tangent bits 0x7f00 of tangentMode (auto on a cubic key
    // adds time independence).
    void KeySetKind(std::int32_t i, std::uint32_t interpolation, std::uint32_t tangentMode) noexcept;

    // --- Following a reference curve (plotting) ----------------------------------------------------
    // Key i becomes user-broken with the slopes of the reference over one step on either side when
    // its own slopes differ from them by more than the tolerance. Nothing without a reference, for
    // a step below one tick or an index outside the keys.
    void FitKeyTangents(std::int32_t i, TzCurve* reference, KrzTimeValue step, double tolerance) noexcept;
    // Inserts keys where this core leaves the reference by more than the tolerance, testing
    // subdivisions - 1 points of the span and refining around each difference down to one frame.
    // With siblings the same keys go into each curve of `curves` at its reference's value.
    void RefineSpan(KrzTimeValue t0, KrzTimeValue t1, TzCurve* reference, double tolerance, std::int32_t subdivisions,
                    bool fixTangents, KrzTimeValue step, double tangentTolerance, bool withSiblings,
                    const KrzArray<TzCurveNode*>* curves, const KrzArray<TzCurveNode*>* references) noexcept;
    void InsertMatchingKey(KrzTimeValue time, float value, TzCurve* reference, bool fixTangents, KrzTimeValue step,
                           double tangentTolerance) noexcept;

    // --- Service operations ------------------------------------------------------------------------
    void KeyWriteTime(std::int32_t i, KrzTimeValue time) noexcept;
    void KeyWriteValue(std::int32_t i, float value) noexcept;
    static void FillKeyRecord(TzCurveKey& record, KrzTimeValue time, float value, std::uint32_t interpolation,
                              std::uint32_t tangentMode, float word0, float word1, std::uint32_t weightedMode,
                              float rightWeight, float nextLeftWeight, float rightVelocity, float nextLeftVelocity) noexcept;
    static void FillAttribute(TzKeyAttribute& attribute, std::uint32_t interpolation, std::uint32_t tangentMode, float word0,
                              float word1, std::uint32_t weightedMode, float rightWeight, float nextLeftWeight,
                              float rightVelocity, float nextLeftVelocity) noexcept;
    std::uint32_t GetModificationCounter() const noexcept { return mModificationCounter; }
    std::uint32_t GetKeyChangeCount() const noexcept { return mModificationCounter & 0xffffu; }
    std::int32_t ClearPendingChange() noexcept;
    // Bits 0x4 and 0x8: while either is set, storage is not reserved before keys are copied or read
    // (writes past the reserved storage are refused then).
    bool IsStorageLocked() const noexcept { return (mStatus & (StatusStorageLock4 | StatusStorageLock8)) != 0; }
    std::int32_t GetStatusBit4() const noexcept { return (mStatus & StatusStorageLock4) ? 1 : 0; }
    std::int32_t GetStatusBit8() const noexcept { return (mStatus & StatusStorageLock8) ? 1 : 0; }
    void SetStatusBit4(bool on) noexcept { TzSetStatus(StatusStorageLock4, on); }
    void SetStatusBit8(bool on) noexcept { TzSetStatus(StatusStorageLock8, on); }
    // 2: evenly spaced keys (within a tick) of one interpolation with automatic tangents; 1: uneven
    // spacing or fewer than two keys; 0: mixed interpolation or explicit tangents. The first key's
    // time and the first interval go to the outputs that are given.
    std::int32_t GetKeySpacing(KrzTimeValue* firstTime, KrzTimeValue* period) const noexcept;
    // Clears the tangent-display bits of every key's record, in place (shared records included).
    void KeyHideAllTangents() noexcept;
    // Replaces the keys by `count` keys of a block table laid out as this core's (another core's
    // GetKeyBlockTable); the keys get records of this core's own, shared where contents are equal.
    void KeyCopyFromBlocks(const TzStoredKey* const* blocks, std::int32_t count) noexcept;
    const TzStoredKey* const* GetKeyBlockTable() const noexcept { return mBlocks; }
    // The table's first block (null without a table).
    const TzStoredKey* GetFirstKeyBlock() const noexcept { return mFirstBlock; }
    void KeyMakeAttributePrivateIfShared(std::int32_t i) noexcept;

    // --- Stored form (native field files) -----------------------------------------------------------
    // Key versions below 4007 store each key as a run of values in "Key"; 4007 and later store five
    // parallel arrays. Reading accepts every version up to 4009 (and files without "KeyVer"),
    // drops and reports damaged keys, and leaves the keys' times strictly rising, each key with an
    // attribute record, both extrapolation modes in 1-5 and change delivery on.
    static constexpr std::int32_t KeyVersionArrays = 4007;
    static constexpr std::int32_t KeyVersionCurrent = 4009;
    // Writes the fields into the current block. False only for a null file or when memory for the
    // arrays is short.
    bool Store(KrzFieldFile* file, bool defaultOnly, bool withColor, std::int32_t keyVersion) const noexcept;
    bool StoreKeyArrays(KrzFieldFile* file, std::int32_t keyVersion) const noexcept;
    // False when the current block has no "Default"; else Retrieve.
    bool RetrieveIfPresent(KrzFieldFile* file, bool defaultOnly, bool withColor) noexcept;
    // With "Default" open: replaces the curve by the stored one and releases the field. False when
    // the array form was found damaged (the keys read so far stay).
    bool Retrieve(KrzFieldFile* file, bool defaultOnly, bool withColor) noexcept;
    bool RetrieveKeyArrays(KrzFieldFile* file, std::int32_t keyVersion) noexcept;
    void RetrieveExtrapolation(KrzFieldFile* file) noexcept;
    // Null when the block has no "Default" (or memory is short); the curve is returned even when
    // its retrieval failed.
    static TzCurve* RetrieveNew(KrzFieldFile* file, bool defaultOnly, bool withColor) noexcept;
    // Into the given curve (a new one for null).
    static TzCurve* RetrieveInto(KrzFieldFile* file, TzCurve* curve, bool defaultOnly, bool withColor) noexcept;

    // --- Queries -----------------------------------------------------------------------------------
    float EvaluateLeftDerivative(KrzTimeValue time, std::int32_t* lastIndex = nullptr) noexcept;
    float EvaluateRightDerivative(KrzTimeValue time, std::int32_t* lastIndex = nullptr) noexcept;
    std::int32_t FindExtremumTimes(std::int32_t index, KrzTimeValue* first, KrzTimeValue* second) noexcept;
    std::int32_t FindExtremumValues(std::int32_t index, float* first, float* second) noexcept;
    std::int32_t FindExtrema(std::int32_t index, KrzTimeValue* firstTime, float* firstValue, KrzTimeValue* secondTime,
                             float* secondValue) noexcept;
    void GetKeyPeriodStatistics(KrzTimeValue* average, KrzTimeValue* shortest, KrzTimeValue* longest) const noexcept;
    bool IsEqual(const TzCurve& other) const noexcept;
    // Saturates at the int32 limits; 0 without keys.
    std::int32_t KeyGetExpandedCount() const noexcept;
    // False when memory is short for the list.
    bool KeyCollectInValueRange(KrzArray<std::int32_t>& list, std::int32_t startIndex, std::int32_t endIndex, double low,
                                double high) const noexcept;

private:
    // Reserves for n keys, then drops the keys (the storage stays); false, nothing changed, when
    // the storage cannot be had.
    bool ClearForKeys(std::int64_t n) noexcept;
    void TzSetStatus(std::uint32_t bit, bool on) noexcept { mStatus = on ? (mStatus | bit) : (mStatus & ~bit); }
    // Stored-form steps.
    void StoreKeyValues(KrzFieldFile& file, std::int32_t keyVersion) const noexcept;
    bool ReadKeyRun(KrzFieldFile& file, std::int32_t keyVersion, std::int32_t count) noexcept;
    void ConvertOldTangentConventions() noexcept;
    // Removes the keys at the (rising) indices as KeyRemove does one by one from the highest down,
    // in one pass.
    void RemoveKeysAtIndices(const std::int32_t* indices, std::int32_t count) noexcept;
    // Keys whose time does not rise above the key kept before them go; true when any went.
    bool DropKeysNotRising() noexcept;
    // RetrieveKeyArrays; with `merged`, also shares the records as MergeAttributes over all keys
    // would when the arrays were sound, and tells whether it did.
    bool ReadKeyArrays(KrzFieldFile* file, std::int32_t keyVersion, bool* merged) noexcept;
    // visit(slot, index) for the keys first..last - 1.
    template <typename Visit>
    void ForEachSlot(std::int32_t first, std::int32_t last, Visit visit) noexcept;
    bool ReserveImpl(std::int64_t n, bool dropKeys) noexcept;
    bool AssignRecord(std::int32_t i, const TzKeyAttribute& attribute) noexcept;
    void FinishAttributes(std::int32_t i) noexcept;
    bool EnsureAddCapacity() noexcept;
    TzStoredKey* Slot(std::int32_t i) const noexcept { return mBlocks[i / KeysPerBlock] + i % KeysPerBlock; }
    // Keys the allocated blocks hold: the block table reaches further than the blocks behind it.
    std::int32_t HeldKeys() const noexcept { return (mLastBlock + 1) * KeysPerBlock; }
    bool Valid(std::int32_t i) const noexcept { return i >= 0 && i < mCount; }
    TzKeyAttribute* Attr(std::int32_t i) const noexcept { return Valid(i) ? Slot(i)->attribute : nullptr; }
    bool FindInBracket(std::int64_t t, std::int32_t& hint, double* x) const noexcept;
    void ReleaseRecord(TzKeyAttribute* record) noexcept;
    void Deliver() noexcept;
    TzKeyAttribute* PrivateAttr(std::int32_t i) noexcept;
    void ShiftUp(std::int32_t r) noexcept;
    void ShiftDown(std::int32_t from, std::int32_t distance) noexcept;
    void ExtendTo(std::int32_t i) noexcept;
    std::int32_t ResortKey(std::int32_t i, KrzTimeValue t, float value, bool movingLeft, bool smallStep) noexcept;
    void Slopes(std::int32_t i, double* left, double* right) const noexcept;
    double LeftAutoToDerivative(std::int32_t i, double h) const noexcept;
    double RightAutoToDerivative(std::int32_t i, double h) const noexcept;
    double LeftDerivativeToAuto(std::int32_t i, double d) const noexcept;
    double RightDerivativeToAuto(std::int32_t i, double d) const noexcept;
    double Progressive(std::int32_t i) const noexcept;
    double SegmentSeconds(std::int32_t a, std::int32_t b) const noexcept;
    float EvaluateCubic(std::int32_t d, std::int32_t e, float s, float vd, float ve, std::uint32_t flags) const noexcept;
    double SolveWeightedParameter(double s, double wR, double wL) const noexcept;
    std::int32_t ExtremumTimes(std::int32_t index, KrzTimeValue* first, KrzTimeValue* second) const noexcept;
    bool WriteFlags(std::int32_t i, std::uint32_t value, std::uint32_t mask) noexcept;
    void ScaleKeys(bool selectedOnly, float factor, bool values, bool tangents) noexcept;
    void SetWeightSide(std::int32_t i, bool left, float weight, bool adjustTangent) noexcept;
    void ReleaseAllStorage() noexcept;
    bool MoveKeyRange(std::int32_t first, std::int32_t last, KrzTimeValue timeOffset, double timeScale,
                      const float* valueOffset) noexcept;
    // RecordChange of each index first..last inside a bracket, in one step.
    void RecordChanges(std::uint32_t code, std::int32_t first, std::int32_t last) noexcept;

    float mColor[3] = {1.0f, 1.0f, 1.0f};
    float mDefaultValue = 0.0f;
    std::uint32_t mModificationCounter = 0;
    std::uint32_t mStatus = StatusDeliverAtOnce | StatusMergeAttributes;
    std::int32_t mMergeThreshold = 16;
    std::int32_t mDepth = 0;
    TzStoredKey** mBlocks = nullptr;
    // mBlocks[0], null without a table, set by every step that replaces the table or its first
    // block (the reserve, the release of all storage, the shrink): the walks over many curves read
    // a short curve's first and last key without the table. Beside the count, in one aligned
    // 16 bytes of the object.
    TzStoredKey* mFirstBlock = nullptr;
    std::int32_t mCount = 0;
    std::int32_t mCapacity = 0;
    std::int32_t mLastBlock = -1;
    std::int32_t mPreMode = ExtrapolationConstant;
    std::int32_t mPreCount = 0;
    std::int32_t mPostMode = ExtrapolationConstant;
    std::int32_t mPostCount = 0;
    std::int32_t mTag = 0;
    std::int32_t mSearchHint = 0;
    KrzTimeValue mCachedTime{KrzTimeValue::InfiniteTicks};
    float mCachedValue = 0.0f;
    TzCurveChange mPending;
    TzCurveCallback* mCallbacks = nullptr;
    void** mCallbackData = nullptr;
    std::int32_t mCallbackCount = 0;
    std::int32_t mCallbackCapacity = 0;
};

// Queries over a whole core.
bool TzCurveCollectInterpolations(std::int32_t* bits, const TzCurve& curve, KrzStatus* status) noexcept;
bool TzCurveCollectTangentModes(std::int32_t* bits, const TzCurve& curve, KrzStatus* status) noexcept;
// counters: constant, linear, cubic auto, auto-break, user, user-break, TCB.
bool TzCurveCountKeyKinds(const TzCurve& curve, std::int32_t counters[7]) noexcept;
std::int32_t TzCurveLastCollectionMixed() noexcept;
// 0 without keys.
KrzTimeValue TzCurveTimeBeforeFirstKey(const TzCurve& curve, KrzTimeValue time) noexcept;
KrzTimeValue TzCurveTimeAfterLastKey(const TzCurve& curve, KrzTimeValue time) noexcept;

class TzCurveNode;

// Resamples the curve in place at the period over start..stop (the infinities take the first or
// last key), optionally from the first multiple of the period after start.
void TzCurveResampleInPlace(TzCurve* curve, KrzTimeValue period, KrzTimeValue start, KrzTimeValue stop,
                            bool alignToPeriod) noexcept;
// The target becomes the source with its keys turned into the asked kind, segments that cannot
// keep their shape sampled at `step` (a step below one tick only copies). Returns the target.
TzCurve* TzCurveConvertInterpolation(TzCurve* source, TzCurve* target, std::uint32_t interpolation,
                                     std::uint32_t tangentMode, KrzTimeValue step) noexcept;
// KeySetKind on every key of every curve of the node's tree, children first.
void TzCurveNodeSetKeyKindRecursive(std::uint32_t interpolation, std::uint32_t tangentMode, TzCurveNode* node) noexcept;

void TzSetBits(std::uint32_t* word, std::uint32_t mask, bool on) noexcept;
bool TzHasAllBits(std::uint32_t word, std::uint32_t mask) noexcept;

} // namespace krzsdk
