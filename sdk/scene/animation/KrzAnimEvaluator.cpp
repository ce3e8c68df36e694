// Animation evaluator, curve-less part: property states are kept in an array, found through a hash
// of the property handle; node states in a hash of the node's address.
#include "scene/animation/KrzAnimEvaluator.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzPropertyValue.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"

#include <cstdint>
#include <new>

namespace krzsdk {

KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzAnimEvaluator)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimEvalClassic)

namespace {
// Handed out for a null node or when no state can be made; rewritten before each use.
KrzAnimEvalNodeState gEmptyNodeState;

const KrzAnimEvalNodeState& EmptyNodeState() noexcept
{
    gEmptyNodeState = KrzAnimEvalNodeState();
    return gEmptyNodeState;
}

constexpr std::uint64_t kStatesPerChunk = 64;

// A block for one state of `size` bytes, the pool made when it has none yet; null when memory is short.
void* AllocateState(KrzBlockPool& pool, std::uint64_t size) noexcept
{
    if (!pool.GetPool()) KrzBlockPool::Create(&pool, size, size * kStatesPerChunk);
    return KrzBlockPool::Allocate(&pool);  // null without a pool
}

std::uint32_t HashHandle(const KrzPropertyRef& property) noexcept
{
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(property.GetTable()) ^
                              (static_cast<std::uint64_t>(static_cast<std::uint32_t>(property.GetId())) << 3);
    return static_cast<std::uint32_t>((key * 0x9e3779b97f4a7c15ull) >> 32);
}

} // namespace

KrzAnimEvaluator::~KrzAnimEvaluator()
{
    ClearPropertyStates();
    ClearNodeStates();
}

void KrzAnimEvaluator::ClearPropertyStates() noexcept
{
    for (int i = 0; i < mStates.GetCount(); ++i) {
        KrzPropertyEvaluationState* state = mStates[i].state;
        KrzPropertyValue::Destroy(state->mValue);
        state->~KrzPropertyEvaluationState();
    }
    mStates.Free();
    KrzBlockPool::Destroy(&mPropertyStatePool);
    KrzFreeIfSet(mStateIndex);
    mStateIndex = nullptr;
    mStateIndexCapacity = 0;
}

void KrzAnimEvaluator::ResetState() noexcept
{
    ClearPropertyStates();
    ClearNodeStates();
    mTime = KrzTimeValue(KrzTimeValue::InfiniteTicks);
    KrzManager* manager = GetManager();
    KrzAnimEvaluator* fallback = manager ? manager->PeekDefaultEvaluator() : nullptr;
    if (fallback && fallback != this) fallback->ResetState();
}

void KrzAnimEvaluator::ClearNodeStates() noexcept
{
    mNodeStates.ForEachValue([](void* value) { static_cast<KrzAnimEvalNodeState*>(value)->~KrzAnimEvalNodeState(); });
    mNodeStates.Clear();
    KrzBlockPool::Destroy(&mNodeStatePool);
}

void KrzAnimEvaluator::ValidateTime(const KrzTimeValue& time) noexcept
{
    if (time.Get() == mTime.Get()) return;
    mTime = time;
    for (int i = 0; i < mStates.GetCount(); ++i) mStates[i].state->mValid = false;
    mNodeStates.ForEachValue([](void* value) { static_cast<KrzAnimEvalNodeState*>(value)->mValid = false; });
}

KrzAnimCurveNode* KrzAnimEvaluator::GetPropertyCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept
{
    return KrzFindCurveNodeInLayer(property, layer);
}

KrzAnimEvalNodeState* KrzAnimEvaluator::FindNodeState(const KrzNode* node) const noexcept
{
    return static_cast<KrzAnimEvalNodeState*>(mNodeStates.Find(node));
}

KrzAnimEvalNodeState* KrzAnimEvaluator::FindOrCreateNodeState(const KrzNode* node) noexcept
{
    if (KrzAnimEvalNodeState* found = FindNodeState(node)) return found;
    void* memory = AllocateState(mNodeStatePool, sizeof(KrzAnimEvalNodeState));
    if (!memory) return nullptr;
    auto* state = new (memory) KrzAnimEvalNodeState();
    if (!mNodeStates.Insert(node, state)) {
        state->~KrzAnimEvalNodeState();
        KrzBlockPool::Free(&mNodeStatePool, memory);
        return nullptr;
    }
    return state;
}

void KrzAnimEvaluator::InvalidateNode(const KrzNode* node) noexcept
{
    if (KrzAnimEvalNodeState* state = FindNodeState(node)) state->mValid = false;
}

void KrzAnimEvaluator::ForgetNode(const KrzNode* node) noexcept
{
    auto* state = static_cast<KrzAnimEvalNodeState*>(mNodeStates.Remove(node));
    if (!state) return;
    state->~KrzAnimEvalNodeState();
    KrzBlockPool::Free(&mNodeStatePool, state);
}

const KrzAnimEvalNodeState& KrzAnimEvaluator::GetNodeState(KrzNode* node, const KrzTimeValue& time, int pivotSet,
                                                           bool applyTarget, bool force) noexcept
{
    if (!node) return EmptyNodeState();
    ValidateTime(time);
    // The chain from the node up to its root: an invalid ancestor makes everything below it stale.
    // A repeated node (raw links can loop) ends the chain.
    KrzArray<NodeSlot> chain;
    // Short chains are checked for repeats by reading them; long ones through a set.
    constexpr int kScannedChain = 16;
    detail::KrzPointerSet seen;
    int firstStale = force ? 0 : -1;
    for (KrzNode* current = node; current; current = current->GetParent()) {
        KrzAnimEvalNodeState* state = FindOrCreateNodeState(current);
        if (!state) {
            if (current == node) return EmptyNodeState();
            break;
        }
        bool repeated = false;
        if (chain.GetCount() < kScannedChain) {
            for (const NodeSlot& entry : chain) repeated = repeated || entry.node == current;
        } else {
            if (chain.GetCount() == kScannedChain) {
                for (const NodeSlot& entry : chain) seen.Insert(entry.node);
            }
            repeated = !seen.Insert(current);  // also ends the walk when the set cannot grow
        }
        if (repeated || chain.Add(NodeSlot{current, state}) < 0) break;
        if (!state->mValid) firstStale = chain.GetCount() - 1;
    }
    for (int i = firstStale; i >= 0; --i) {
        chain[i].state->mValid = false;
        EvaluateNodeTransform(*chain[i].state, const_cast<KrzNode*>(chain[i].node), time, pivotSet, applyTarget);
    }
    KrzAnimEvalNodeState* result = chain.GetCount() ? chain[0].state : nullptr;
    chain.Free();
    return result ? *result : EmptyNodeState();
}

const KrzMatrix& KrzAnimEvaluator::GetNodeGlobalTransform(KrzNode* node, const KrzTimeValue& time, int pivotSet,
                                                          bool applyTarget, bool force) noexcept
{
    return GetNodeState(node, time, pivotSet, applyTarget, force).mGlobalTransform;
}

const KrzMatrix& KrzAnimEvaluator::GetNodeLocalTransform(KrzNode* node, const KrzTimeValue& time, int pivotSet,
                                                         bool applyTarget, bool force) noexcept
{
    return GetNodeState(node, time, pivotSet, applyTarget, force).mLocalTransform;
}

const KrzVector4& KrzAnimEvaluator::GetNodeLocalTranslation(KrzNode* node, const KrzTimeValue& time, int pivotSet,
                                                            bool applyTarget, bool force) noexcept
{
    return GetNodeState(node, time, pivotSet, applyTarget, force).mLocalTranslation;
}

const KrzVector4& KrzAnimEvaluator::GetNodeLocalRotation(KrzNode* node, const KrzTimeValue& time, int pivotSet,
                                                         bool applyTarget, bool force) noexcept
{
    return GetNodeState(node, time, pivotSet, applyTarget, force).mLocalRotation;
}

const KrzVector4& KrzAnimEvaluator::GetNodeLocalScaling(KrzNode* node, const KrzTimeValue& time, int pivotSet,
                                                        bool applyTarget, bool force) noexcept
{
    return GetNodeState(node, time, pivotSet, applyTarget, force).mLocalScaling;
}

void KrzAnimEvaluator::EvaluateNodeTransform(KrzAnimEvalNodeState& state, KrzNode* node, const KrzTimeValue&,
                                             int pivotSet, bool) noexcept
{
    KrzNodeTransformData& data = node->GetTransformData();
    if (pivotSet == 1) node->UpdateTransformDataFromPivotSet(1);
    data.SetInheritType(node->InheritType.GetEnum());

    const KrzVector4 translation(node->LclTranslation.GetVector());
    const KrzVector4 rotation(node->LclRotation.GetVector());
    const KrzVector4 scaling(node->LclScaling.GetVector());
    KrzMatrix rotationMatrix;
    data.GetRotationMatrix(rotationMatrix, rotation, false);
    KrzMatrix scalingMatrix;
    scalingMatrix.SetScaling(scaling);
    KrzVector4 position;
    data.AddPivotOffset(position, translation, rotationMatrix, scalingMatrix);
    KrzMatrix positionMatrix;
    positionMatrix.SetTranslationOnly(position);
    state.mLocalTransform = positionMatrix * rotationMatrix * scalingMatrix;
    state.mLocalTranslation = KrzVector4(position.x, position.y, position.z, 0.0);
    state.mLocalRotation = KrzVector4(rotation.x, rotation.y, rotation.z, 0.0);
    state.mLocalScaling = KrzVector4(scaling.x, scaling.y, scaling.z, 0.0);
    state.mGlobalTransform = state.mLocalTransform;
    if (KrzNode* parent = node->GetParent()) {
        const KrzAnimEvalNodeState* parentState = FindNodeState(parent);
        if (parentState && parentState->mValid) state.mGlobalTransform = parentState->mGlobalTransform * state.mLocalTransform;
    }
    state.mTransformData = &data;
    state.mValid = true;
    if (pivotSet == 1) node->UpdateTransformDataFromPivotSet(0);
}

KrzPropertyEvaluationState* KrzAnimEvaluator::FindOrCreateState(const KrzPropertyRef& property) noexcept
{
    std::uint32_t mask = mStateIndexCapacity - 1;
    std::uint32_t position = HashHandle(property) & mask;
    if (mStateIndexCapacity != 0) {
        for (; mStateIndex[position].state != nullptr; position = (position + 1) & mask) {
            if (mStateIndex[position].property == property) return mStateIndex[position].state;
        }
    }
    // Grown at three quarters full; the slot is found again in the grown index.
    const std::uint32_t needed = static_cast<std::uint32_t>(mStates.GetCount()) + 1;
    if (needed * 4 > mStateIndexCapacity * 3) {
        if (mStateIndexCapacity > 0x3fffffffu) return nullptr;
        const std::uint32_t capacity = mStateIndexCapacity ? mStateIndexCapacity * 2 : 64;
        auto* index = static_cast<StateSlot*>(KrzCalloc(capacity, sizeof(StateSlot)));
        if (!index) return nullptr;
        for (int i = 0; i < mStates.GetCount(); ++i) {
            std::uint32_t at = HashHandle(mStates[i].property) & (capacity - 1);
            while (index[at].state != nullptr) at = (at + 1) & (capacity - 1);
            index[at] = mStates[i];
        }
        KrzFreeIfSet(mStateIndex);
        mStateIndex = index;
        mStateIndexCapacity = capacity;
        mask = capacity - 1;
        position = HashHandle(property) & mask;
        while (mStateIndex[position].state != nullptr) position = (position + 1) & mask;
    }

    void* memory = AllocateState(mPropertyStatePool, sizeof(KrzPropertyEvaluationState));
    if (!memory) return nullptr;
    auto* state = new (memory) KrzPropertyEvaluationState();
    if (property.IsValid()) state->mValue = KrzPropertyValue::Create(nullptr, property.GetType());
    // A state kept without its value holder would answer "no value" until the next reset.
    if ((property.IsValid() && !state->mValue) || mStates.Add(StateSlot{property, state}) < 0) {
        KrzPropertyValue::Destroy(state->mValue);
        state->~KrzPropertyEvaluationState();
        KrzBlockPool::Free(&mPropertyStatePool, memory);
        return nullptr;
    }
    mStateIndex[position] = StateSlot{property, state};
    return state;
}

const KrzPropertyEvaluationState* KrzAnimEvaluator::GetPropertyValue(const KrzProperty& property,
                                                                     const KrzTimeValue& time, bool force) noexcept
{
    ValidateTime(time);
    KrzPropertyEvaluationState* state = FindOrCreateState(property.GetHandle());
    if (!state) return nullptr;
    // Without a curve the value is the property's own, which may have been written since the last
    // evaluation at this time; reading it again is as cheap as checking.
    (void)force;
    const KrzPropertyRef& handle = property.GetHandle();
    state->mValid = state->mValue && handle.IsValid() &&
                    handle.GetTable()->GetValue(handle.GetId(), state->mValue->GetValue(), state->mValue->GetType());
    return state;
}

} // namespace krzsdk
