// KrzAnimEvaluator: answers the value of a property and the transforms of a node at a time, and
// keeps one evaluation record per property and per node, so the references it returns stay valid
// until the next reset. Values come from what the objects store (a property that no curve animates
// evaluates to its own value); a child's global transform is its parent's global times its local
// transform. Evaluators are registered objects; KrzAnimEvalClassic is the one scenes and the
// manager create.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzBlockPool.h"
#include "foundation/KrzTime.h"
#include "foundation/detail/KrzPointerSet.h"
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
    struct StateSlot {
        KrzPropertyRef property;
        KrzPropertyEvaluationState* state;
    };
    struct NodeSlot {
        const KrzNode* node;
        KrzAnimEvalNodeState* state;
    };
    KrzPropertyEvaluationState* FindOrCreateState(const KrzPropertyRef& property) noexcept;
    KrzAnimEvalNodeState* FindNodeState(const KrzNode* node) const noexcept;
    KrzAnimEvalNodeState* FindOrCreateNodeState(const KrzNode* node) noexcept;
    void ClearNodeStates() noexcept;
    void ClearPropertyStates() noexcept;

    KrzArray<StateSlot> mStates;  // in creation order
    // Open-addressing hash of the same slots (a null state: empty), the handle kept in the slot
    // so that a probe reads no other memory.
    StateSlot* mStateIndex = nullptr;
    std::uint32_t mStateIndexCapacity = 0;  // zero or a power of two
    detail::KrzPointerTable mNodeStates;  // node -> its owned KrzAnimEvalNodeState
    // States come from chunks of many, made on first use: one allocation per state made first
    // evaluations of large scenes wait on the allocator.
    KrzBlockPool mNodeStatePool;
    KrzBlockPool mPropertyStatePool;
    KrzTimeValue mTime{KrzTimeValue::InfiniteTicks};
};

class KrzAnimEvalClassic : public KrzAnimEvaluator {
    KRZ_OBJECT_CLASS(KrzAnimEvalClassic, KrzAnimEvaluator)
};

} // namespace krzsdk
