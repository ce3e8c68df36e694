// Animation evaluator, curve-less part: property and node states are numbered records in creation
// order, found through an index of tags of the property handle or the node's address.
#include "scene/animation/KrzAnimEvaluator.h"

#include "foundation/KrzArray.h"
#include "foundation/detail/KrzPointerSet.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzPropertyValue.h"
#include "scene/animation/objects/KrzAnimObjects.h"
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

constexpr std::uint32_t kNone = detail::KrzTagIndex::kNone;
constexpr std::size_t kInlineValueBytes = 4 * sizeof(double);

std::uint32_t Mix(std::uint64_t key) noexcept
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ull;
    key ^= key >> 33;
    return static_cast<std::uint32_t>(key >> 32);
}

std::uint32_t PropertyTag(const KrzPropertyRef& property) noexcept
{
    return Mix(reinterpret_cast<std::uintptr_t>(property.GetTable()) +
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(property.GetId())) * 0x9e3779b97f4a7c15ull);
}

std::uint32_t NodeTag(const KrzNode* node) noexcept
{
    return Mix(reinterpret_cast<std::uintptr_t>(node));
}

} // namespace

KrzAnimEvaluator::~KrzAnimEvaluator()
{
    ClearPropertyStates();
    ClearNodeStates();
}

void KrzAnimEvaluator::ClearPropertyStates() noexcept
{
    for (std::uint32_t i = 0; i < mPropertyRecords.Count(); ++i) {
        PropertyRecord* record = PropertyAt(i);
        if (KrzPropertyValue* value = record->state.mValue) {
            value->DestroyValue();
            value->~KrzPropertyValue();
        }
        record->~PropertyRecord();
    }
    mPropertyRecords.Clear();
    mPropertyIndex.Clear();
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
    for (std::uint32_t i = 0; i < mNodeRecords.Count(); ++i) {
        NodeRecord* record = NodeAt(i);
        if (record->node) record->~NodeRecord();
    }
    mNodeRecords.Clear();
    mNodeIndex.Clear();
    mFreeNodeRecord = kNone;
}

void KrzAnimEvaluator::ValidateTime(const KrzTimeValue& time) noexcept
{
    if (time.Get() == mTime.Get()) return;
    mTime = time;
    for (std::uint32_t i = 0; i < mPropertyRecords.Count(); ++i) PropertyAt(i)->state.mValid = false;
    for (std::uint32_t i = 0; i < mNodeRecords.Count(); ++i) {
        NodeRecord* record = NodeAt(i);
        if (record->node) record->state.mValid = false;
    }
}

KrzAnimCurveNode* KrzAnimEvaluator::GetPropertyCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept
{
    return KrzFindCurveNodeInLayer(property, layer);
}

KrzAnimEvalNodeState* KrzAnimEvaluator::FindNodeState(const KrzNode* node) const noexcept
{
    const std::uint32_t found =
        mNodeIndex.Find(NodeTag(node), [&](std::uint32_t number) { return NodeAt(number)->node == node; });
    return found == kNone ? nullptr : &NodeAt(found)->state;
}

KrzAnimEvalNodeState* KrzAnimEvaluator::FindOrCreateNodeState(const KrzNode* node) noexcept
{
    const std::uint32_t tag = NodeTag(node);
    const std::uint32_t found =
        mNodeIndex.Find(tag, [&](std::uint32_t number) { return NodeAt(number)->node == node; });
    if (found != kNone) return &NodeAt(found)->state;
    if (!mNodeIndex.Reserve(mNodeIndex.Count() + 1)) return nullptr;
    std::uint32_t number = mFreeNodeRecord;
    NodeRecord* record;
    if (number != kNone) {
        record = NodeAt(number);
        mFreeNodeRecord = record->nextFree;
    } else {
        number = mNodeRecords.Count();
        void* memory = mNodeRecords.Next();
        if (!memory) return nullptr;
        record = static_cast<NodeRecord*>(memory);
        mNodeRecords.Add();
    }
    new (record) NodeRecord{KrzAnimEvalNodeState(), node, kNone};
    mNodeIndex.Insert(tag, number);
    return &record->state;
}

void KrzAnimEvaluator::InvalidateProperty(const KrzProperty& property) noexcept
{
    const KrzPropertyRef& handle = property.GetHandle();
    if (!handle.IsValid()) return;
    const std::uint32_t found = mPropertyIndex.Find(
        PropertyTag(handle), [&](std::uint32_t number) { return PropertyAt(number)->property == handle; });
    if (found != kNone) PropertyAt(found)->state.mValid = false;
}

void KrzAnimEvaluator::InvalidateNode(const KrzNode* node) noexcept
{
    if (KrzAnimEvalNodeState* state = FindNodeState(node)) state->mValid = false;
}

void KrzAnimEvaluator::ForgetNode(const KrzNode* node) noexcept
{
    const std::uint32_t tag = NodeTag(node);
    const std::uint32_t found =
        mNodeIndex.Find(tag, [&](std::uint32_t number) { return NodeAt(number)->node == node; });
    if (found == kNone) return;
    mNodeIndex.Remove(tag, found);
    NodeRecord* record = NodeAt(found);
    record->~NodeRecord();
    record->node = nullptr;
    record->nextFree = mFreeNodeRecord;
    mFreeNodeRecord = found;
}

const KrzAnimEvalNodeState& KrzAnimEvaluator::GetNodeState(KrzNode* node, const KrzTimeValue& time, int pivotSet,
                                                           bool applyTarget, bool force) noexcept
{
    if (!node) return EmptyNodeState();
    ValidateTime(time);
    // The chain from the node up to its root: an invalid ancestor makes everything below it stale.
    // A repeated node (raw links can loop) ends the chain. Short chains live on the stack and are
    // checked for repeats by reading them; longer ones go on in an array, checked through a set.
    constexpr int kScannedChain = 16;
    NodeSlot near[kScannedChain];
    KrzArray<NodeSlot> far;
    detail::KrzPointerSet seen;
    int count = 0;
    int firstStale = force ? 0 : -1;
    for (KrzNode* current = node; current;) {
        KrzAnimEvalNodeState* state = FindOrCreateNodeState(current);
        if (!state) {
            if (current == node) return EmptyNodeState();
            break;
        }
        bool repeated = false;
        if (count < kScannedChain) {
            for (int i = 0; i < count; ++i) repeated = repeated || near[i].node == current;
        } else {
            if (count == kScannedChain) {
                for (const NodeSlot& entry : near) seen.Insert(entry.node);
            }
            repeated = !seen.Insert(current);  // also ends the walk when the set cannot grow
        }
        if (repeated) break;
        KrzNode* parent = current->GetParent();
        const NodeSlot entry{current, state, parent};
        if (count < kScannedChain) near[count] = entry;
        else if (far.Add(entry) < 0) break;
        if (!state->mValid) firstStale = count;
        ++count;
        current = parent;
    }
    for (int i = firstStale; i >= 0; --i) {
        const NodeSlot& entry = i < kScannedChain ? near[i] : far[i - kScannedChain];
        entry.state->mValid = false;
        mParentKnownFor = entry.node;
        mKnownParent = entry.parent;
        EvaluateNodeTransform(*entry.state, const_cast<KrzNode*>(entry.node), time, pivotSet, applyTarget);
    }
    mParentKnownFor = nullptr;
    mKnownParent = nullptr;
    far.Free();
    return count ? *near[0].state : EmptyNodeState();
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
    // What SetScaling on an identity matrix gives, without taking the identity apart each time.
    static const KrzMatrix kIdentity;
    static const KrzVector4 kIdentityTranslation = kIdentity.GetTranslation();
    static const KrzVector4 kIdentityRotation = kIdentity.GetRotation();
    KrzMatrix scalingMatrix;
    scalingMatrix.SetTranslationRotationScaling(kIdentityTranslation, kIdentityRotation, scaling);
    KrzVector4 position;
    data.AddPivotOffset(position, translation, rotationMatrix, scalingMatrix);
    KrzMatrix positionMatrix;
    positionMatrix.SetTranslationOnly(position);
    state.mLocalTransform = positionMatrix * rotationMatrix * scalingMatrix;
    state.mLocalTranslation = KrzVector4(position.x, position.y, position.z, 0.0);
    state.mLocalRotation = KrzVector4(rotation.x, rotation.y, rotation.z, 0.0);
    state.mLocalScaling = KrzVector4(scaling.x, scaling.y, scaling.z, 0.0);
    state.mGlobalTransform = state.mLocalTransform;
    KrzNode* parent = node == mParentKnownFor ? mKnownParent : node->GetParent();
    if (parent) {
        const KrzAnimEvalNodeState* parentState = FindNodeState(parent);
        if (parentState && parentState->mValid) state.mGlobalTransform = parentState->mGlobalTransform * state.mLocalTransform;
    }
    state.mTransformData = &data;
    state.mValid = true;
    if (pivotSet == 1) node->UpdateTransformDataFromPivotSet(0);
}

KrzPropertyEvaluationState* KrzAnimEvaluator::FindOrCreateState(const KrzPropertyRef& property) noexcept
{
    static_assert(sizeof(PropertyRecord::holder) >= KrzPropertyValue::InlineBytes(kInlineValueBytes),
                  "a record keeps values of up to four numbers inline");
    const std::uint32_t tag = PropertyTag(property);
    const std::uint32_t found =
        mPropertyIndex.Find(tag, [&](std::uint32_t number) { return PropertyAt(number)->property == property; });
    if (found != kNone) return &PropertyAt(found)->state;
    if (!mPropertyIndex.Reserve(mPropertyIndex.Count() + 1)) return nullptr;
    void* memory = mPropertyRecords.Next();
    if (!memory) return nullptr;
    auto* record = new (memory) PropertyRecord{KrzPropertyEvaluationState(), property, {}};
    if (property.IsValid()) {
        record->state.mValue =
            KrzPropertyValue::CreateIn(record->holder, sizeof record->holder, nullptr, property.GetType());
    }
    // A state kept without its value holder would answer "no value" until the next reset.
    if (property.IsValid() && !record->state.mValue) {
        record->~PropertyRecord();
        return nullptr;
    }
    const std::uint32_t number = mPropertyRecords.Count();
    mPropertyRecords.Add();
    mPropertyIndex.Insert(tag, number);
    return &record->state;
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
