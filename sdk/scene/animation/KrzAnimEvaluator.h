// KrzAnimEvaluator: answers the value of a property and the transforms of a node at a time, and
// keeps one evaluation record per property and per node, so the references it returns stay valid
// until the next reset. Values come from what the objects store (a property that no curve animates
// evaluates to its own value); a child's global transform is its parent's global times its local
// transform. Evaluators are registered objects; KrzAnimEvalClassic is the one scenes and the
// manager create.
#pragma once

#include "foundation/KrzTime.h"
#include "foundation/detail/KrzNumberedRecords.h"
#include "foundation/math/KrzMatrix.h"
#include "objects/KrzObject.h"
#include "objects/KrzPropertyEvaluator.h"
#include "objects/KrzPropertyRef.h"

namespace krzsdk {

class KrzProperty;
class KrzPropertyValue;
class KrzAnimCurveNode;
class KrzAnimLayer;
class KrzNode;
class KrzNodeTransformData;

// The evaluated transforms of one node for the evaluator's time.
class KrzAnimEvalNodeState {
public:
    bool mValid = false;
    KrzVector4 mLocalTranslation{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mLocalRotation{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mLocalScaling{0.0, 0.0, 0.0, 0.0};
    KrzMatrix mLocalTransform;
    KrzMatrix mGlobalTransform;
    // The node's transform data, refreshed at every evaluation; not owned.
    KrzNodeTransformData* mTransformData = nullptr;
};

class KrzAnimEvaluator : public KrzObject, public KrzPropertyEvaluator {
public:
    static KrzClassInfo ClassId;
    KrzClassInfo GetClassInfo() const noexcept override { return ClassId; }
    KrzAnimEvaluator(const KrzAnimEvaluator&) = delete;
    KrzAnimEvaluator& operator=(const KrzAnimEvaluator&) = delete;

    // Forgets every evaluation state.
    void ResetState() noexcept override;
    // The curve node animating the property in the layer; null when none.
    virtual KrzAnimCurveNode* GetPropertyCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept;
    // The property's state at the time, evaluated anew when not valid or when forced; null only
    // when memory is short.
    const KrzPropertyEvaluationState* GetPropertyValue(const KrzProperty& property, const KrzTimeValue& time,
                                                       bool force) noexcept override;
    KrzObject* GetEvaluatorObject() noexcept override { return this; }
    KrzAnimEvaluator* GetAnimEvaluator() noexcept override { return this; }

    const KrzTimeValue& GetTime() const noexcept { return mTime; }

    // The node's state, evaluated (with its ancestors) when not valid or when forced. A null node
    // or a shortage of memory gives an empty state that holds identities.
    const KrzAnimEvalNodeState& GetNodeState(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                             bool applyTarget = false, bool force = false) noexcept;
    const KrzMatrix& GetNodeGlobalTransform(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                            bool applyTarget = false, bool force = false) noexcept;
    const KrzMatrix& GetNodeLocalTransform(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                           bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& GetNodeLocalTranslation(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                              bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& GetNodeLocalRotation(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                           bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& GetNodeLocalScaling(KrzNode* node, const KrzTimeValue& time, int pivotSet = 0,
                                          bool applyTarget = false, bool force = false) noexcept;
    // Marks the property's state for recomputation (its curve node or curves changed).
    void InvalidateProperty(const KrzProperty& property) noexcept;
    // Marks the node's state for recomputation.
    void InvalidateNode(const KrzNode* node) noexcept;
    // Drops the node's state; a node being destroyed calls it so that no state outlives it.
    void ForgetNode(const KrzNode* node) noexcept;

protected:
    // Fills the state from the node's stored values: T(t + pivot offset) * R(r) * S(s) locally,
    // the parent's global state (when valid) times that globally.
    virtual void EvaluateNodeTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue& time,
                                       int pivotSet, bool applyTarget) noexcept;
    // A new time invalidates every state.
    void ValidateTime(const KrzTimeValue& time) noexcept;

    KrzAnimEvaluator(KrzManager* manager, const char* name) noexcept : KrzObject(manager, name) {}
    ~KrzAnimEvaluator() override;

private:
    // A property's state, the handle it belongs to and its value holder, side by side (values up to
    // four numbers inline): a first evaluation writes one record where the last one ended.
    struct PropertyRecord {
        KrzPropertyEvaluationState state;
        KrzPropertyRef property;
        alignas(16) unsigned char holder[48];
    };
    struct NodeRecord {
        KrzAnimEvalNodeState state;
        const KrzNode* node;     // null while the record is free
        std::uint32_t nextFree;  // while free: the next free record, or none
    };
    struct NodeSlot {
        const KrzNode* node;
        KrzAnimEvalNodeState* state;
        KrzNode* parent;
    };
    PropertyRecord* PropertyAt(std::uint32_t number) const noexcept
    {
        return static_cast<PropertyRecord*>(mPropertyRecords.At(number));
    }
    NodeRecord* NodeAt(std::uint32_t number) const noexcept { return static_cast<NodeRecord*>(mNodeRecords.At(number)); }
    KrzPropertyEvaluationState* FindOrCreateState(const KrzPropertyRef& property) noexcept;
    KrzAnimEvalNodeState* FindNodeState(const KrzNode* node) const noexcept;
    KrzAnimEvalNodeState* FindOrCreateNodeState(const KrzNode* node) noexcept;
    void ClearNodeStates() noexcept;
    void ClearPropertyStates() noexcept;

    // Property states in creation order, found by a tag of their handle.
    detail::KrzNumberedRecords mPropertyRecords{sizeof(PropertyRecord)};
    detail::KrzTagIndex mPropertyIndex;
    // Node states, found by a tag of the node's address; a forgotten node's record is reused.
    detail::KrzNumberedRecords mNodeRecords{sizeof(NodeRecord)};
    detail::KrzTagIndex mNodeIndex;
    std::uint32_t mFreeNodeRecord = detail::KrzTagIndex::kNone;
    // The parent GetNodeState met while walking up from a node, so that evaluating the node need
    // not ask for it again.
    const KrzNode* mParentKnownFor = nullptr;
    KrzNode* mKnownParent = nullptr;
    KrzTimeValue mTime{KrzTimeValue::InfiniteTicks};
};

class KrzAnimEvalClassic : public KrzAnimEvaluator {
    KRZ_OBJECT_CLASS(KrzAnimEvalClassic, KrzAnimEvaluator)
};

} // namespace krzsdk
