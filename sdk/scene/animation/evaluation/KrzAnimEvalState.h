// KrzAnimEvalState: what an animation evaluator keeps between questions. One current time, one
// record per node and per property (valid only for that time) and a cache of the curve node that
// animates a property in a layer. Records are numbered in creation order and found through an
// index of tags of the node's address or the property handle; the state creates them on demand,
// marks them out of date when the time changes and forgets them on reset. It computes nothing.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "foundation/detail/KrzNumberedRecords.h"
#include "foundation/math/KrzMatrix.h"
#include "objects/KrzPropertyEvaluator.h"
#include "objects/KrzPropertyRef.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurveNode;
class KrzAnimLayer;
class KrzNode;
class KrzNodeTransformData;
class KrzProperty;

// The evaluated transforms of one node for the state's time.
class KrzAnimEvalNodeState {
public:
    bool mValid = false;
    KrzVector4 mLocalTranslation{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mLocalRotation{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mLocalScaling{0.0, 0.0, 0.0, 0.0};
    KrzMatrix mLocalTransform;
    KrzMatrix mGlobalTransform;
    // The node's transform data, taken at creation; not owned.
    KrzNodeTransformData* mTransformData = nullptr;
    // The pivot set and apply-target flag the record was computed for: a question with others
    // computes it again.
    std::int32_t mPivotSet = 0;
    bool mApplyTarget = false;
    // Set while the node is being computed: a loop of links or look-ats that comes back to it
    // takes the record as it stands instead of computing it again without end.
    bool mEvaluating = false;
    // The state's node generation when the record was last found up to date with its ancestors.
    std::uint64_t mGeneration = 0;
    // When the record was last computed, in the state's count of computations: a parent computed
    // later than its child makes the child's record stale.
    std::uint64_t mComputed = 0;

    bool AnswersFor(int pivotSet, bool applyTarget) const noexcept
    {
        return mValid && mPivotSet == pivotSet && mApplyTarget == applyTarget;
    }
};

class KrzAnimEvalState {
public:
    KrzAnimEvalState() noexcept = default;
    virtual ~KrzAnimEvalState();
    KrzAnimEvalState(const KrzAnimEvalState&) = delete;
    KrzAnimEvalState& operator=(const KrzAnimEvalState&) = delete;

    const KrzTimeValue& GetTime() const noexcept { return mTime; }
    // Stores the time and marks every node and property record out of date (contents stay). Only
    // the records looked up since the last time can have become valid: the marking costs those.
    void SetTime(const KrzTimeValue& time) noexcept;
    // SetTime when the time differs from the state's.
    void Validate(const KrzTimeValue& time) noexcept
    {
        if (time.Get() != mTime.Get()) SetTime(time);
    }
    // Time back to "none"; every record and cached curve node forgotten.
    void Reset() noexcept;

    // The node's record, created (not valid, its transform data taken from the node) when it has
    // none; null for a null node or when memory is short.
    KrzAnimEvalNodeState* GetNodeState(KrzNode* node) noexcept;
    KrzAnimEvalNodeState* FindNodeState(const KrzNode* node) const noexcept;
    // Drops the node's record (the node is going away).
    void ForgetNode(const KrzNode* node) noexcept;
    // Counts node invalidations: a record stamped with the present count has no ancestor that
    // went out of date since it was checked, so a question at the same time needs no walk.
    std::uint64_t GetNodeGeneration() const noexcept { return mNodeGeneration; }
    void NextNodeGeneration() noexcept { ++mNodeGeneration; }
    std::uint64_t NextComputation() noexcept { return ++mComputations; }

    // The property's record, created with a holder of the property's type (none for an invalid
    // handle); null when memory is short. A record left by a destroyed table whose address came
    // back is started again for the new table.
    KrzAnimEvalPropertyState* GetPropertyState(const KrzProperty& property) noexcept;
    KrzAnimEvalPropertyState* FindPropertyState(const KrzProperty& property) const noexcept;
    // Marks the record out of date and forgets the property's cached curve nodes.
    void InvalidateProperty(const KrzProperty& property) noexcept;
    // Marks the record out of date only.
    void InvalidatePropertyValue(const KrzProperty& property) noexcept;

    // The curve node of the property in the layer: from the cache, else the first curve node among
    // the property's sources that the layer holds (then cached). Null, nothing cached, when none.
    KrzAnimCurveNode* FindCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept;

    int GetNodeStateCount() const noexcept { return static_cast<int>(mNodeIndex.Count()); }
    int GetPropertyStateCount() const noexcept { return static_cast<int>(mPropertyIndex.Count()); }
    int GetCachedCurveNodeCount() const noexcept { return static_cast<int>(mCacheIndex.Count()); }

private:
    struct NodeRecord {
        KrzAnimEvalNodeState state;
        const KrzNode* node;     // null while the record is free
        std::uint32_t nextFree;  // while free: the next free record, or none
        std::uint64_t time;      // the state's time count the valid flag belongs to
    };
    // A property's record, its handle with the serial of the table it was made for, its holder (values of up
    // to four numbers inline; made on the first value question) and its first cached curve node.
    struct PropertyRecord {
        KrzAnimEvalPropertyState state;
        KrzPropertyRef property;
        std::uint64_t ownerId;
        std::uint32_t firstCache;
        std::uint64_t time;
        bool holderMade;
        alignas(16) unsigned char holder[48];
    };
    struct CacheRecord {
        const KrzAnimLayer* layer;  // null while the record is free
        KrzAnimCurveNode* curveNode;
        std::uint32_t property;  // the property record's number
        std::uint32_t next;      // the property's next cached entry, or (while free) the next free
    };

    NodeRecord* NodeAt(std::uint32_t number) const noexcept { return static_cast<NodeRecord*>(mNodeRecords.At(number)); }
    // Notes a record looked up at the present time, so that the next SetTime marks it.
    KrzAnimEvalNodeState* Current(NodeRecord* record, std::uint32_t number) const noexcept
    {
        if (record->time != mTimeCount) {
            record->time = mTimeCount;
            if (mTouchedNodes.Add(number) < 0) mMarkAll = true;
        }
        return &record->state;
    }
    void Touch(PropertyRecord* record, std::uint32_t number) const noexcept
    {
        if (record->time != mTimeCount) {
            record->time = mTimeCount;
            if (mTouchedProperties.Add(number) < 0) mMarkAll = true;
        }
    }
    PropertyRecord* PropertyAt(std::uint32_t number) const noexcept
    {
        return static_cast<PropertyRecord*>(mPropertyRecords.At(number));
    }
    CacheRecord* CacheAt(std::uint32_t number) const noexcept { return static_cast<CacheRecord*>(mCacheRecords.At(number)); }
    std::uint32_t FindProperty(const KrzPropertyRef& handle) const noexcept;
    std::uint32_t FindOrAddProperty(const KrzPropertyRef& handle) noexcept;
    void RestartProperty(PropertyRecord& record, std::uint64_t ownerId) noexcept;
    void DropCache(PropertyRecord& record) noexcept;
    void ClearAll() noexcept;
    // This state no longer holds a property record (see KrzAnyPropertyRecordsHeld).
    static void ReleaseHolderCount() noexcept;

    KrzTimeValue mTime{KrzTimeValue::InfiniteTicks};
    std::uint64_t mTimeCount = 1;  // advanced by every SetTime
    mutable KrzArray<std::uint32_t> mTouchedNodes;
    mutable KrzArray<std::uint32_t> mTouchedProperties;
    mutable bool mMarkAll = false;  // a list could not grow: the next SetTime marks every record
    std::uint64_t mNodeGeneration = 1;
    std::uint64_t mComputations = 0;
    detail::KrzNumberedRecords mNodeRecords{sizeof(NodeRecord)};
    detail::KrzTagIndex mNodeIndex;
    std::uint32_t mFreeNodeRecord = detail::KrzTagIndex::kNone;
    detail::KrzNumberedRecords mPropertyRecords{sizeof(PropertyRecord)};
    detail::KrzTagIndex mPropertyIndex;
    detail::KrzNumberedRecords mCacheRecords{sizeof(CacheRecord)};
    detail::KrzTagIndex mCacheIndex;
    std::uint32_t mFreeCacheRecord = detail::KrzTagIndex::kNone;
};

using KrzEvaluationStore = KrzAnimEvalState;
using KrzNodeEvaluationRecord = KrzAnimEvalNodeState;

} // namespace krzsdk
