// TzCurveNode: the curve-node core, a named node that carries one curve core (TzCurve) or groups
// child nodes (its channels), with a shared identity record (name, user name, data type), a time
// warp, a chain of layer nodes (ascending layer ids from the layer root) and a candidate value.
// Value buffers hold doubles in walk order (own curve first, then the channels depth-first) and
// every operation returns the position just past what it used; GetValueCount tells how many
// values Evaluate writes. Nodes, identity and notification records come from KrzMalloc; a
// creation that runs out of memory answers null. One thread at a time per tree.
//
// Layer chains and time-warp chains are walked in loops, never by recursion on their length;
// recursion follows the channel tree only. A node refuses to become its own time warp, to take a
// warp whose warp chain reaches it, to add itself or an ancestor as a channel and to link a layer
// channel that is already in its chain.
//
// Candidates of quaternion nodes (layer type 4): the layer root's candidate holds what evaluation
// returns for it, three Euler angles (KrzMatrix::GetRotation order), after the own curve's value.
// Solving for one layer turns the wanted angles into a unit quaternion Qt and removes the other
// layers as evaluation composes them (q0 · q1 · ... · qn): the layer's quaternion is
// inverse(B) · Qt · inverse(A), B the product of the layers below it and A of those above it, in
// chain order, flipped to the hemisphere of the layer's present value. Every layer-level value of
// a quaternion node (SolveLayerValues, PushValuesToLayer, GetCandidate, KeyCandidate's keys) is
// that four-component form; its channels' own candidates hold the components of Qt.
//
// A node whose values do not fit the four candidate slots (more than four values, or channels
// that produce several values each) never caches a candidate; its channels keep their own.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "scene/animation/core/TzCurveTypes.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace krzsdk {

class KrzDataTypeTraits;
class KrzFieldFile;
class KrzMatrix;
class TzCurve;
class TzCurveNode;
struct TzCurveNodeNotifier;
struct TzLayerIdList;

// Shared by the nodes that stand for one channel (a layer node and the matching node of its layer
// root); freed when the last holder releases it.
struct TzCurveNodeIdentity {
    KrzString name;
    KrzString userName;
    const KrzDataTypeTraits* dataType = nullptr;
    std::int32_t refCount = 0;
};

using TzCurveNodeCallback = void (*)(TzCurveNode* node, TzCurveNodeNotifier* record, void* userData);

// The change-notification record of a node, made by its first AddChangeCallback.
struct TzCurveNodeNotifier {
    std::uint32_t pendingMask = 0;
    std::int32_t pendingCount = 0;
    KrzArray<TzCurveNodeCallback> callbacks;
    KrzArray<void*> userData;
    bool enabled = true;
    // Deliveries in progress; a record emptied meanwhile is freed when the last one ends.
    std::int32_t delivering = 0;
    bool releaseWhenDelivered = false;
};

// One snapshot of a node's candidates and of the chain behind it (SaveCandidates). A new record is
// all zero; destroying one destroys its channel records and the records of the following layers.
struct TzCurveNodeCandidateRecord {
    std::int32_t candidateState = 0;
    std::int32_t candidateCacheState = 0;
    double candidateValues[4] = {0.0, 0.0, 0.0, 0.0};
    KrzTimeValue candidateTime{0};
    double curveCachedValue = 0.0;
    double curveDefaultValue = 0.0;
    KrzTimeValue curveCachedTime{0};
    TzCurveNodeCandidateRecord* channels[4] = {nullptr, nullptr, nullptr, nullptr};
    TzCurveNodeCandidateRecord* nextLayer = nullptr;
    std::int32_t layerId = 0;

    TzCurveNodeCandidateRecord() noexcept = default;
    ~TzCurveNodeCandidateRecord();
    TzCurveNodeCandidateRecord(const TzCurveNodeCandidateRecord&) = delete;
    TzCurveNodeCandidateRecord& operator=(const TzCurveNodeCandidateRecord&) = delete;

    // Null when memory is short. Destroy accepts null.
    static TzCurveNodeCandidateRecord* Create() noexcept;
    static void Destroy(TzCurveNodeCandidateRecord* record) noexcept;
    // Destroys the owned records and zeroes every field.
    void Clear() noexcept;
};

// The keys and times of the rotation segment that holds a time (EvaluateRotation).
struct TzRotationSegment {
    std::int32_t key = 0;       // k: the segment runs from key k to key k + 1 of the first channel
    double fraction = 0.0;      // u
    double yIndex = 0.0;        // fractional key indices of the second and third channels
    double zIndex = 0.0;
    KrzTimeValue previousTime;  // tp, t0, t1, tn
    KrzTimeValue startTime;
    KrzTimeValue endTime;
    KrzTimeValue nextTime;
    bool hasPrevious = false;
    bool hasNext = false;
};

class TzCurveNode final {
public:
    // Flag bits.
    static constexpr std::uint32_t FlagA = 0x1;
    static constexpr std::uint32_t FlagMarked = 0x2;
    static constexpr std::uint32_t FlagBorrowedChannels = 0x8;
    static constexpr std::uint32_t FlagB = 0x10;
    static constexpr std::uint32_t FlagC = 0x20;
    static constexpr std::uint32_t FlagLayered = 0x40;
    static constexpr std::uint32_t FlagCandidateAnyTime = 0x80;
    static constexpr std::uint32_t DefaultFlags = FlagC | FlagLayered;

    // Change masks.
    static constexpr std::uint32_t ChangeMarked = 0x1;
    static constexpr std::uint32_t ChangeDestroyed = 0x2;
    static constexpr std::uint32_t ChangeCurve = 0x4;
    static constexpr std::uint32_t ChangeTimeWarp = 0x8;
    static constexpr std::uint32_t ChangeLayers = 0x10;

    // Layer types.
    static constexpr std::int32_t LayerAdditive = 0;
    static constexpr std::int32_t LayerAdditiveOther = 1;
    static constexpr std::int32_t LayerEulerRotation = 2;
    static constexpr std::int32_t LayerMultiplicative = 3;
    static constexpr std::int32_t LayerQuaternion = 4;

    // Quaternion interpolation modes of Euler rotation nodes.
    static constexpr std::uint16_t QuaternionModeOff = 0;
    static constexpr std::uint16_t QuaternionModeClassic = 1;
    static constexpr std::uint16_t QuaternionModeSlerp = 2;
    static constexpr std::uint16_t QuaternionModeCubic = 3;
    static constexpr std::uint16_t QuaternionModeTangentDependent = 4;

    // Candidate states.
    static constexpr std::int32_t CandidateNone = 1;
    static constexpr std::int32_t CandidateSet = 2;
    static constexpr std::int32_t CandidatePushed = 3;
    static constexpr std::int32_t CandidateCapacity = 4;

    // --- Creation ---------------------------------------------------------------------------------
    // The user name is the name, except for the data type "TimeWarp" (empty).
    static TzCurveNode* Create(const char* name, const KrzDataTypeTraits* dataType, std::int32_t layerType,
                               std::int32_t layerId) noexcept;
    static TzCurveNode* Create(const char* name, const char* userName, const KrzDataTypeTraits* dataType,
                               std::int32_t layerType, std::int32_t layerId) noexcept;
    // The data type looked up by name (none when unknown).
    static TzCurveNode* CreateByTypeName(const char* name, const char* userName, const char* typeName,
                                         std::int32_t layerType, std::int32_t layerId) noexcept;
    // Shares the source's identity; copies its interpolation mode, rotation order and candidate.
    static TzCurveNode* CreateDerived(TzCurveNode* source) noexcept;
    static void Destroy(TzCurveNode* node) noexcept;

    TzCurveNode(const TzCurveNode&) = delete;
    TzCurveNode& operator=(const TzCurveNode&) = delete;

    // --- The channel tree (virtual slots in this order) -------------------------------------------
    virtual ~TzCurveNode();
    virtual void RemoveAllChannels() noexcept;
    // Index of the new channel; -1 for null, the node itself or an ancestor, or short memory.
    virtual std::int32_t AddChannel(TzCurveNode* child) noexcept;
    virtual void DetachChannel(std::int32_t index) noexcept;
    virtual void RemoveChannel(std::int32_t index) noexcept;
    virtual std::int32_t GetChannelCount() const noexcept;
    virtual TzCurveNode* GetChannel(std::int32_t index) const noexcept;
    virtual bool HasChannel(const TzCurveNode* node, bool recursive) const noexcept;
    virtual TzCurveNode* FindChannelByDataType(const KrzDataTypeTraits* type) const noexcept;
    virtual std::int32_t GetChannelIndex(const TzCurveNode* node) const noexcept;
    // Case-insensitive; -1 when absent.
    virtual std::int32_t FindChannelIndex(const char* name) const noexcept;
    virtual void SetParent(TzCurveNode* node) noexcept;
    virtual TzCurveNode* GetParent() const noexcept;
    // Before the first channel whose name is not less (case-insensitive); -1 as AddChannel.
    virtual std::int32_t AddChannelSorted(TzCurveNode* child) noexcept;

    void RemoveChannelNode(TzCurveNode* child) noexcept;

    // --- Identity ---------------------------------------------------------------------------------
    const char* GetName() const noexcept;
    const char* GetUserName() const noexcept;
    void SetUserName(const char* text) noexcept;
    const KrzDataTypeTraits* GetDataType() const noexcept;
    const char* GetDataTypeName() const noexcept;
    TzCurveNodeIdentity* GetIdentity() const noexcept { return mIdentity; }
    void SetIdentity(TzCurveNodeIdentity* record) noexcept;

    // --- Curves -----------------------------------------------------------------------------------
    TzCurve* GetCurve() const noexcept { return mCurve; }
    // Null and no effect when the curve is already the node's; otherwise the old curve (null when
    // destroyed or absent).
    TzCurve* SetCurve(TzCurve* curve, bool destroyOld) noexcept;
    void ReplaceCurve(TzCurve* curve) noexcept;
    void EnsureCurves() noexcept;
    bool HasAllCurves() const noexcept;
    TzCurveNode* GetOrCreateChannel(const char* name, bool withCurve) noexcept;
    TzCurveNode* FindChannel(const char* name) const noexcept;
    TzCurveNode* FindChannelByDataTypeDeep(const KrzDataTypeTraits* type) const noexcept;
    bool GetTranslationRotationScalingCurves(TzCurve* t[3], TzCurve* r[3], TzCurve* s[3]) const noexcept;

    // --- Links ------------------------------------------------------------------------------------
    // Refuses the node itself and a warp whose own warp chain reaches this node.
    void SetTimeWarp(TzCurveNode* node) noexcept;
    TzCurveNode* GetTimeWarp() const noexcept { return mTimeWarp; }
    std::int32_t GetReferenceCount() const noexcept { return mReferenceCount; }
    // The count of holders, changed without deleting (a holder letting go of a node it does not own).
    void AddReference() noexcept { ++mReferenceCount; }
    void DropReference() noexcept { --mReferenceCount; }
    // Refuses the node itself and a node already in the chain from this node on.
    void SetLayerChannel(TzCurveNode* node, bool deleteOld) noexcept;
    TzCurveNode* GetLayerChannel() const noexcept { return mLayerChannel; }
    TzCurveNode* GetLayerRoot() const noexcept { return mLayerRoot; }
    void SetLayerRoot(TzCurveNode* node) noexcept { mLayerRoot = node ? node : this; }
    // False (nothing changed) for a type outside 0-4.
    bool SetLayerType(std::int32_t type, TzCurveNode* layerRoot) noexcept;
    std::int32_t GetLayerType() const noexcept { return mLayerType; }
    std::int32_t GetLayerId() const noexcept { return mLayerId; }
    void SetQuaternionInterpolation(std::uint16_t mode) noexcept;
    std::uint16_t GetQuaternionInterpolation() const noexcept { return mQuaternionInterpolation; }
    void SetRotationOrder(std::uint32_t order) noexcept;
    std::uint32_t GetRotationOrder() const noexcept { return mRotationOrder; }
    TzCurveNode* GetSource() const noexcept { return mSource; }
    void SetSource(TzCurveNode* node) noexcept;
    void SetLink(TzCurveNode* node, bool recursive) noexcept;
    TzCurveNode* GetLink() const noexcept { return mLink; }
    TzCurveNode* GetLastLink() noexcept;

    // --- Copies -----------------------------------------------------------------------------------
    // Null when memory is short (nothing is left behind).
    TzCurveNode* Clone(bool shareIdentity, bool copyCurves, bool emptyCurves, std::int32_t layerId) noexcept;
    TzCurveNode* CloneShared(bool shareIdentity) noexcept { return Clone(shareIdentity, true, false, -1); }
    void CopyFrom(TzCurveNode* other, bool move) noexcept;
    TzCurveNode* CopySpan(KrzTimeValue start, KrzTimeValue stop) noexcept;
    TzCurveNode* CopySpanWithLayers(KrzTimeValue start, KrzTimeValue stop) noexcept;

    // --- Flags ------------------------------------------------------------------------------------
    std::uint32_t GetFlags() const noexcept { return mFlags; }
    void SetMarked(bool value, bool channels, bool layers, std::int32_t channelIndex) noexcept;
    bool IsMarked() const noexcept { return (mFlags & FlagMarked) != 0; }
    bool IsMarkedWithCurve() const noexcept { return IsMarked() && mCurve != nullptr; }
    void SetLayered(bool value) noexcept;
    bool IsLayered() const noexcept { return (mFlags & FlagLayered) != 0; }
    // The word setters copy their own bit from the argument.
    std::uint32_t GetFlagA() const noexcept { return mFlags & FlagA; }
    void SetFlagA(std::uint32_t word) noexcept { CopyFlag(FlagA, word); }
    std::uint32_t GetFlagB() const noexcept { return mFlags & FlagB; }
    void SetFlagB(std::uint32_t word) noexcept { CopyFlag(FlagB, word); }
    bool GetFlagC() const noexcept { return (mFlags & FlagC) != 0; }
    void SetFlagC(bool on) noexcept { CopyFlag(FlagC, on ? FlagC : 0u); }
    std::uint32_t IsBorrowingChannels() const noexcept { return mFlags & FlagBorrowedChannels; }
    void SetBorrowingChannels(std::uint32_t word) noexcept { CopyFlag(FlagBorrowedChannels, word); }
    void SetCandidateAtAnyTime(bool on) noexcept { CopyFlag(FlagCandidateAnyTime, on ? FlagCandidateAnyTime : 0u); }

    void Lock() noexcept;
    void Unlock() noexcept;
    bool IsLocked() const noexcept { return mLockCount != 0; }
    std::int32_t GetLockCount() const noexcept { return mLockCount; }

    bool SetPreExtrapolation(std::int32_t mode, bool respectLock) noexcept;
    bool SetPreExtrapolationCount(std::int32_t count, bool respectLock) noexcept;
    bool SetPostExtrapolation(std::int32_t mode, bool respectLock) noexcept;
    bool SetPostExtrapolationCount(std::int32_t count, bool respectLock) noexcept;
    const float* GetCurveColor() const noexcept;
    void SetCurveColor(const float* colour) noexcept;

    // --- Change notification ----------------------------------------------------------------------
    // False when memory is short.
    bool AddChangeCallback(TzCurveNodeCallback function, void* data) noexcept;
    void RemoveChangeCallback(TzCurveNodeCallback function, void* data) noexcept;
    void NotifyChange(std::uint32_t mask) noexcept;
    bool SetNotificationsEnabled(bool enable) noexcept;
    bool GetNotificationsEnabled() const noexcept;
    void ClearPendingChanges() noexcept;
    std::int32_t GetChangeCount() const noexcept { return mChangeCount; }
    TzCurveNodeNotifier* GetNotifier() const noexcept { return mNotifier; }

    // --- Evaluation -------------------------------------------------------------------------------
    // The number of values Evaluate writes (EvaluateLayer: GetLayerValueCount).
    std::int32_t GetValueCount() const noexcept;
    std::int32_t GetLayerValueCount() const noexcept;
    // indexHint may be null (a hint of the curves' own).
    double* Evaluate(double* out, KrzTimeValue time, std::int32_t* indexHint, bool useCandidates) noexcept;
    double* EvaluateWithCandidates(double* out, KrzTimeValue time, std::int32_t* indexHint) noexcept
    {
        return Evaluate(out, time, indexHint, true);
    }
    double* EvaluateLayer(double* out, KrzTimeValue time, std::int32_t layerId, std::int32_t* indexHint) noexcept;
    double* EvaluateLayerCached(double* out, KrzTimeValue time, std::int32_t layerId, std::int32_t* indexHint) noexcept;

    // --- Rotation interpolation -------------------------------------------------------------------
    double* EvaluateRotation(double* out, KrzTimeValue time, std::int32_t* indexHint, bool useCandidates) noexcept;
    // False when the node lacks three channels or the first has no curve with two keys.
    bool FindRotationSegment(KrzTimeValue time, std::int32_t* indexHint, TzRotationSegment& segment) noexcept;
    void EvaluateKeyOrientations(const TzRotationSegment& segment, double qp[4], double q0[4], double q1[4],
                                 double qn[4], KrzMatrix& m0) noexcept;
    // Each writes three angles.
    void InterpolateClassic(double* out, KrzTimeValue time, const TzRotationSegment& segment,
                            std::int32_t* indexHint, bool useCandidates) noexcept;
    void InterpolateSlerp(double* out, const TzRotationSegment& segment) noexcept;
    void InterpolateCubic(double* out, const TzRotationSegment& segment) noexcept;
    void InterpolateTangentDependent(double* out, const TzRotationSegment& segment) noexcept;
    // False when the time lies in no interpolated segment.
    bool GetSegmentControlQuaternions(KrzTimeValue time, double c0[4], double c1[4], double c2[4], double c3[4]) noexcept;

    // --- Layers -----------------------------------------------------------------------------------
    std::int32_t LayerIdFor(std::int32_t id) const noexcept { return (mFlags & FlagLayered) ? id : 0; }
    TzCurveNode* FindLayer(std::int32_t id) noexcept { return FindLayerInChain(LayerIdFor(id)); }
    TzCurveNode* FindLayerInChain(std::int32_t id) noexcept;
    TzCurveNode* GetLayer(std::int32_t id, bool create) noexcept;
    TzCurveNode* FindLayerPredecessor(std::int32_t id) noexcept;
    // Null when flag 0x40 is clear or memory is short (the chain is then unchanged).
    TzCurveNode* CreateLayer(std::int32_t id, bool deleteOld) noexcept;
    void EnsureLayer(std::int32_t id) noexcept;
    TzCurveNode* RemoveLayer(std::int32_t id, bool destroy) noexcept;
    // Writes GetNeutralValueCount values.
    double* NeutralValues(double* out) const noexcept;
    std::int32_t GetNeutralValueCount() const noexcept;
    double* SolveLayerValues(double* out, const double* total, KrzTimeValue time, std::int32_t layerId,
                             std::int32_t* indexHint) noexcept;
    void CopyContent(TzCurveNode* other, bool move) noexcept;
    TzCurveNode* CopyIntoLayer(std::int32_t id, TzCurveNode* source) noexcept;
    void SyncLayerChain(TzCurveNode* other, bool move) noexcept;

    // --- Candidates -------------------------------------------------------------------------------
    const double* SetCandidate(KrzTimeValue time, const double* values, std::int32_t layerId) noexcept;
    void ClearCandidate(std::int32_t layerId, bool allLayers) noexcept;
    void PushCandidate(std::int32_t layerId) noexcept;
    const double* PushValuesToLayer(KrzTimeValue time, const double* values, std::int32_t layerId) noexcept;
    double* GetCandidate(double* values, KrzTimeValue* time, std::int32_t layerId) noexcept;
    double* GetCachedValues(double* values, KrzTimeValue* time) noexcept;
    bool KeyCandidate(std::int32_t* indexHint, std::int32_t layerId, const std::uint8_t* channelMask, bool neutral,
                      std::uint32_t interpolation, std::uint32_t tangentMode, std::uint32_t keyKind, bool overwrite,
                      KrzTimeValue time, double tolerance) noexcept;
    bool KeyLayerCurves(std::int32_t* indexHint, std::int32_t layerId, const std::uint8_t* channelMask,
                        std::uint32_t interpolation, std::uint32_t tangentMode, std::uint32_t keyKind, bool overwrite,
                        KrzTimeValue time, double tolerance) noexcept;
    std::int32_t GetCandidateState() const noexcept { return mCandidateState; }
    void SetCandidateState(std::int32_t state) noexcept { mCandidateState = state; }
    std::int32_t GetCandidateCacheState() const noexcept { return mCandidateCacheState; }
    void SetCandidateCacheState(std::int32_t state) noexcept { mCandidateCacheState = state; }
    KrzTimeValue GetCandidateTime() const noexcept { return mCandidateTime; }
    void SetCandidateTime(KrzTimeValue time) noexcept { mCandidateTime = time; }
    const double* GetCandidateValues() const noexcept { return mCandidateValues; }
    void SetCandidateValues(const double values[4]) noexcept;
    void ReadCandidate(double values[4], KrzTimeValue* time) const noexcept;
    bool HasCachedCandidate() const noexcept { return mCandidateCacheState == 2; }
    double* CopyCachedCandidate(double* out) const noexcept;
    std::int32_t GetCandidateCapacity() const noexcept { return CandidateCapacity; }
    // False when memory is short for a record (the part saved so far stays in the record).
    bool SaveCandidates(TzCurveNodeCandidateRecord* record) noexcept;
    void RestoreCandidates(const TzCurveNodeCandidateRecord* record, bool dropNewLayers) noexcept;

    // --- Tree walks -------------------------------------------------------------------------------
    std::int32_t GetKeyCount(bool withLayers) const noexcept;
    std::int32_t GetChannelKeyCount(std::int32_t index) const noexcept;
    void GetKeyCountStats(std::int32_t* curves, std::int32_t* keys, std::int32_t* smallest,
                          std::int32_t* largest) const noexcept;
    std::int32_t GetModificationStamp() const noexcept;
    std::int32_t GetValueModificationCount() const noexcept;
    KrzTimeValue GetFirstKeyTime(const std::uint8_t* mask, bool withLayers) const noexcept;
    KrzTimeValue GetLastKeyTime(const std::uint8_t* mask, bool withLayers) const noexcept;
    bool GetKeyRange(KrzTimeValue* first, KrzTimeValue* last) const noexcept;
    void WidenTimeRange(KrzTimeValue& start, KrzTimeValue& stop) const noexcept;
    KrzTimeValue GetNextKeyTime(KrzTimeValue time, const std::uint8_t* mask, bool withLayers) noexcept;
    KrzTimeValue GetPreviousKeyTime(KrzTimeValue time, const std::uint8_t* mask) noexcept;
    std::int32_t CountKeysAt(KrzTimeValue time, std::int32_t* indexHint, const std::uint8_t* mask, double tolerance,
                             double lowValue, double highValue) noexcept;
    bool RemoveKeysAt(KrzTimeValue time, const std::uint8_t* mask, double tolerance) noexcept;
    double* EvaluateCurves(double* out, KrzTimeValue time, std::int32_t* indexHint) noexcept;
    double* GetDefaultValues(double* out) const noexcept;
    const double* SetDefaultValues(const double* values) noexcept;
    void RemoveKeysInTimeSpan(KrzTimeValue start, KrzTimeValue stop) noexcept;
    const double* AddKeys(KrzTimeValue time, const double* values) noexcept;
    const double* AppendKeys(KrzTimeValue time, const double* values, bool unroll) noexcept;
    void CopyKeySpan(TzCurveNode* source, KrzTimeValue start, KrzTimeValue stop, bool exactSpan, bool insertOnEmpty,
                     KrzTimeValue timeOffset) noexcept;
    bool HasEvenlySpacedFlatAutoKeys(KrzTimeValue span) const noexcept;
    // Whole-turn offsets that bring the angles a next to b; true when the flipped form was taken.
    bool RotationOffsets(double out[3], const double a[3], const double b[3]) const noexcept;

    // --- Plot operations --------------------------------------------------------------------------
    // Value vectors follow the walk order: the own curve's value, then one per channel. Each
    // operation writes ComponentCount values and returns the position past them.
    std::int32_t GetComponentCount() const noexcept;
    // The neutral values of the layer type over ComponentCount values.
    double* NeutralComponentValues(double* out) const noexcept;
    // By the layer type: sum (0, 1), Euler composition (2), product (3), Hamilton product (4).
    double* CombineLayerValues(double* out, const double* a, const double* b) const noexcept;
    double* AddValues(double* out, const double* a, const double* b) const noexcept;
    double* MultiplyValues(double* out, const double* a, const double* b) const noexcept;
    // The values that combined with `a` give the neutral values (a multiplicative 0 gives 1).
    double* InvertLayerValues(double* out, const double* a) const noexcept;
    // Combines into `out` the layers of the chain from this node, all or those of the list.
    double* BlendLayers(double* out, KrzTimeValue time, const TzLayerIdList* ids, std::int32_t index,
                        std::int32_t* indexHint) noexcept;
    // The chain nodes below the layer and those above it (up to a node of layer id 0).
    static void SplitLayers(TzCurveNode* root, const TzLayerIdList* ids, std::int32_t layerId,
                            KrzArray<TzCurveNode*>& below, KrzArray<TzCurveNode*>& above) noexcept;
    // The values a layer needs so that below, it and above blend to `total`; Euler angles are
    // brought next to `reference` when it is given.
    double* IsolateLayerValue(double* out, const double* total, KrzTimeValue time, const KrzArray<TzCurveNode*>& below,
                              const KrzArray<TzCurveNode*>& above, const double* reference) noexcept;
    // all is cleared by a key whose interpolation is not in the mask; any is set by every key.
    std::int32_t ScanKeyInterpolation(std::uint32_t mask, bool withLayers, bool& all, bool& any) const noexcept;
    bool AllKeysInterpolatedBy(std::uint32_t mask, bool withLayers) const noexcept;
    // On an output node whose leaves have curves: the blend of the source's constant layers as
    // stepped keys; returns the last time reached.
    KrzTimeValue MergeSteppedLayers(TzCurveNode* source, KrzTimeValue start, KrzTimeValue stop) noexcept;
    void FitTangentsToReference(TzCurveNode* reference, KrzTimeValue step, double tolerance) noexcept;
    void RefineToReference(TzCurveNode* reference, double tolerance, std::int32_t subdivisions, bool fixTangents,
                           KrzTimeValue step, double tangentTolerance, bool withSiblings,
                           const KrzArray<TzCurveNode*>* curves, const KrzArray<TzCurveNode*>* references) noexcept;

    // --- Stored form (native field files) ----------------------------------------------------------
    // One field per node (its name as the value) whose block holds "UserName", "TimeWarpID", the
    // curve's fields, one "Channel" per child, "LayerID", "LayerType" and "LayerChannel". Reading
    // skips, with "Corrupted animation data.", fields nested more than MaxStoredDepth levels and a
    // layer channel whose layer id does not rise above its predecessor's.
    static constexpr std::int32_t MaxStoredDepth = 64;
    // Short names write "T", "R", "S" for the "Lcl Translation", "Lcl Rotation", "Lcl Scaling"
    // types. False only for a null file or a curve that could not be written.
    bool Store(KrzFieldFile* file, bool defaultOnly, bool shortNames, bool noUserName, const char* fieldName,
               bool withColor, std::int32_t keyVersion) noexcept;
    // Reads the block of the open field into this node; false when it cannot be entered.
    bool Retrieve(KrzFieldFile* file, bool defaultOnly, bool createMissing, bool withColor) noexcept;
    // The parent's child filled from the next "Channel" field; null when none is left.
    static TzCurveNode* RetrieveChildChannel(KrzFieldFile* file, TzCurveNode* parent, bool defaultOnly,
                                             bool createMissing, bool withColor) noexcept;
    // A new root from the next "Channel" field; null when there is none.
    static TzCurveNode* RetrieveNew(KrzFieldFile* file, bool defaultOnly, bool withColor) noexcept;
    // A new layer node derived from the node, read from "LayerChannel"; it replaces (and destroys)
    // the node's former layer channel. Null when there is none or it was skipped.
    static TzCurveNode* RetrieveLayerChannel(KrzFieldFile* file, TzCurveNode* node, bool defaultOnly) noexcept;
    static bool RetrieveFromChannelField(TzCurveNode* node, KrzFieldFile* file, bool defaultOnly, bool createMissing,
                                         bool withColor) noexcept;
    static bool RetrieveUserName(TzCurveNode* node, KrzFieldFile* file) noexcept;
    // Layer id and type, layer channel, time warp and the layer-type repair, on the current block.
    static void RetrieveLayerSettings(TzCurveNode* node, KrzFieldFile* file, bool defaultOnly) noexcept;
    // A node for a property of the type, with "X", "Y", "Z" (then " ") channels for each component
    // of a type with two or more.
    static TzCurveNode* CreateForDataType(const KrzDataTypeTraits* dataType, const char* name) noexcept;

private:
    // Nodes live in KrzMalloc memory; Destroy is the way to delete one.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;

    TzCurveNode(TzCurveNodeIdentity* identity, std::int32_t layerType, std::int32_t layerId) noexcept;
    static TzCurveNode* Allocate(TzCurveNodeIdentity* identity, std::int32_t layerType, std::int32_t layerId) noexcept;
    static TzCurveNodeIdentity* NewIdentity(const char* name, const char* userName,
                                            const KrzDataTypeTraits* dataType) noexcept;
    static void ReleaseIdentity(TzCurveNodeIdentity* identity) noexcept;
    // Reference count - 1; deletes the node at 0 or below.
    static void ReleaseLink(TzCurveNode* node) noexcept;
    // Deletes the chain from `node` on, last first.
    static void DeleteChain(TzCurveNode* node) noexcept;

    void CopyFlag(std::uint32_t bit, std::uint32_t word) noexcept { mFlags = (mFlags & ~bit) | (word & bit); }
    bool IsSelfOrAncestor(const TzCurveNode* node) const noexcept;
    bool InsertChannel(std::int32_t position, TzCurveNode* child, bool setParent) noexcept;
    void ClearCandidatesOnly() noexcept;
    void NotifyLayerRoot() noexcept;
    void LinkLayerAfter(TzCurveNode* predecessor, TzCurveNode* layer) noexcept;
    TzCurveNode* CloneWithin(bool shareIdentity, bool copyCurves, bool emptyCurves, std::int32_t layerId,
                             bool& failed) noexcept;
    // Adds a channel's copy to `copy`; false (and `failed` set) when there is none or it cannot be added.
    static bool Adopt(TzCurveNode* copy, TzCurveNode* channelCopy, bool& failed) noexcept;
    TzCurveNode* CopySpanWithin(KrzTimeValue start, KrzTimeValue stop, bool& failed) noexcept;
    bool CopyLayersOf(TzCurveNode* source, TzCurveNode* copy, KrzTimeValue start, KrzTimeValue stop) noexcept;
    void CountStats(std::int32_t* curves, std::int32_t* keys, std::int32_t* smallest, std::int32_t* largest) const noexcept;

    // Evaluation steps (TzCurveNodeEvaluate.cpp).
    KrzTimeValue WarpTime(KrzTimeValue time, bool useCandidates) noexcept;
    double* EvaluateOwn(double* out, KrzTimeValue time, std::int32_t* indexHint, bool useCandidates,
                        double quaternion[4]) noexcept;
    double* EvaluateUnwarped(double* out, KrzTimeValue time, std::int32_t* indexHint, bool useCandidates) noexcept;
    double* EvaluateLayerImpl(double* out, KrzTimeValue time, std::int32_t layerId, std::int32_t* indexHint,
                              bool cached) noexcept;
    // The first value `node` writes (its warp applied when `warp`); `fallback` when it writes none.
    static double FirstValue(TzCurveNode* node, KrzTimeValue time, std::int32_t* indexHint, bool useCandidates,
                             double fallback, bool warp) noexcept;
    // Values the node writes before its layer chain is blended: as a layer root, or as a layer.
    std::int32_t OwnValueCount(bool asRoot) const noexcept;
    void BlendLayerChain(double* values, std::int32_t count, double* quaternion, KrzTimeValue time,
                         bool useCandidates) noexcept;
    std::int32_t CandidateSlotCount() const noexcept;
    bool CanCacheCandidate() const noexcept;
    // 0 for a key that is neither linear nor cubic, 1 linear (c[0], c[3]), 2 cubic (all four).
    std::int32_t ClassicControlPoints(const TzRotationSegment& segment, bool clamp, double c[4][4],
                                      KrzMatrix& m0) noexcept;
    double* EvaluateRotationPerChannel(double* out, KrzTimeValue time, std::int32_t* indexHint,
                                       bool useCandidates) noexcept;
    void CombineLayer(double* values, std::int32_t count, const double* layer, std::int32_t layerCount) const noexcept;
    void AnglesToMatrix(const double angles[3], KrzMatrix& m) const noexcept;
    void MatrixToAngles(const KrzMatrix& m, double angles[3]) const noexcept;

    // Stored-form steps (TzCurveNodeStore.cpp).
    void StoreBody(KrzFieldFile& file, bool defaultOnly, bool shortNames, bool noUserName, bool withColor,
                   std::int32_t keyVersion, bool& ok) noexcept;
    bool RetrieveAt(KrzFieldFile& file, bool defaultOnly, bool createMissing, bool withColor, std::int32_t depth) noexcept;
    static TzCurveNode* RetrieveChildAt(KrzFieldFile& file, TzCurveNode* parent, bool defaultOnly, bool createMissing,
                                        bool withColor, std::int32_t depth) noexcept;
    static TzCurveNode* RetrieveLayerAt(KrzFieldFile& file, TzCurveNode* node, bool defaultOnly, std::int32_t depth) noexcept;
    void RetrieveSettingsAt(KrzFieldFile& file, bool defaultOnly, std::int32_t depth) noexcept;
    void RetrieveLayerAndWarp(KrzFieldFile& file, bool defaultOnly, std::int32_t depth) noexcept;
    void RepairLayerType(const KrzFieldFile& file) noexcept;
    TzCurveNode* FindStoredChannel(const char* name) const noexcept;

    // Candidate steps (TzCurveNodeLayers.cpp).
    double* EvaluateCandidateTotal(double* out, KrzTimeValue time, std::int32_t* indexHint) noexcept;
    std::uint64_t KeylessMask(bool* ownKeyless) const noexcept;
    bool HasKeysInChain() const noexcept;

    // What a walk over many channels reads of each, at the front: the curve, the layer and the
    // channel count in the object's first 32 bytes.
    TzCurve* mCurve = nullptr;
    TzCurveNode* mLayerChannel = nullptr;
    KrzArray<TzCurveNode*> mChannels;
    std::uint16_t mQuaternionInterpolation = 0;
    TzCurveNodeIdentity* mIdentity = nullptr;
    std::uint32_t mFlags = DefaultFlags;
    std::int32_t mReferenceCount = 0;
    TzCurveNode* mTimeWarp = nullptr;
    TzCurveNode* mLayerRoot = nullptr;
    TzCurveNode* mSource = nullptr;
    TzCurveNode* mLink = nullptr;
    TzCurveNode* mParent = nullptr;
    std::int32_t mLayerType = 0;
    std::int32_t mLayerId = 0;
    std::int32_t mChangeCount = 0;
    std::uint32_t mRotationOrder = 0;
    std::int32_t mCandidateState = CandidateNone;
    std::int32_t mCandidateCacheState = CandidateNone;
    double mCandidateValues[4] = {0.0, 0.0, 0.0, 0.0};
    KrzTimeValue mCandidateTime{KrzTimeValue::InfiniteTicks};
    TzCurveNodeNotifier* mNotifier = nullptr;
    std::int32_t mLockCount = 0;
};

// Layer ids in ascending order.
struct TzLayerIdList {
    std::int32_t count = 0;
    const std::int32_t* ids = nullptr;
};

// Up to four curves with a key index each.
struct TzKeyCursorGroup {
    TzCurve* curves[4] = {nullptr, nullptr, nullptr, nullptr};
    std::int32_t indices[4] = {0, 0, 0, 0};
};

// A cursor found by TzNextKeyTimeAcrossCurves: its position in its group and the group.
struct TzCursorRef {
    std::int32_t position = 0;
    std::int32_t group = 0;
};

// out = angles of R(a) · R(b) (XYZ degrees); out may be a or b.
void TzComposeEulerRotations(double* out, const double* a, const double* b) noexcept;
// out = a · b (x, y, z, w).
void TzComposeQuaternions(double* out, const double* a, const double* b) noexcept;
// The earliest next key time over the cursors (each moved past a key at or before `time`); the
// largest time when none is left. `found` (may be null) lists the cursors that have it.
KrzTimeValue TzNextKeyTimeAcrossCurves(KrzTimeValue* out, KrzTimeValue time, TzKeyCursorGroup* groups,
                                       std::int32_t groupCount, KrzArray<TzCursorRef>* found) noexcept;

// Quaternion operations on arrays of doubles; n is the component count (4 for quaternions).
void VectorAdd(double* out, const double* a, const double* b, std::int32_t n) noexcept;
void VectorScale(double* out, const double* a, double s, std::int32_t n) noexcept;
double QuaternionDot(const double* a, const double* b, std::int32_t n) noexcept;
// out = 2 (a · b) b - a.
void QuaternionDouble(double* out, const double* a, const double* b) noexcept;
void QuaternionSlerp(double* out, const double* a, const double* b, double u) noexcept;
// The linear de Casteljau construction, not normalised.
void QuaternionBezier(double* out, const double* p0, const double* p1, const double* p2, const double* p3, double u,
                      std::int32_t n) noexcept;
void QuaternionBezierControl(double* out, const double* a, const double* b, const double* c, bool outgoing) noexcept;

} // namespace krzsdk
