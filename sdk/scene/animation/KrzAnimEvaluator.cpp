// Animation evaluator: when a record must be computed again, the walk of a node's ancestors, and
// the operations that need no blending.
#include "scene/animation/KrzAnimEvaluator.h"

#include "foundation/KrzArray.h"
#include "foundation/detail/KrzPointerSet.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyValue.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzAnimEvaluator)

namespace {
// Handed out for a null node or when no state can be made; rewritten before each use.
KrzAnimEvalNodeState gEmptyNodeState;

const KrzAnimEvalNodeState& EmptyNodeState() noexcept
{
    gEmptyNodeState = KrzAnimEvalNodeState();
    return gEmptyNodeState;
}

// One step of the walk in GetNodeState. It keeps pointers to records while further ones are made,
// so a record must stay where it is when others are added.
struct NodeSlot {
    KrzNode* node;
    KrzAnimEvalNodeState* state;
    KrzNode* parent;
};

} // namespace

void KrzAnimEvaluator::Destruct(bool recursive) noexcept
{
    mState.Reset();
    KrzObject::Destruct(recursive);
}

// Clears the default evaluator's records as well as its own; the test against `this` keeps the
// default evaluator from clearing itself twice.
void KrzAnimEvaluator::ResetState() noexcept
{
    mState.Reset();
    KrzManager* manager = GetManager();
    KrzAnimEvaluator* fallback = manager ? manager->PeekDefaultEvaluator() : nullptr;
    if (fallback && fallback != this) fallback->mState.Reset();
}

KrzAnimCurveNode* KrzAnimEvaluator::GetPropertyCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept
{
    return mState.FindCurveNode(property, layer);
}

// Marks the node's own record stale and moves the generation on, so that records below it no
// longer pass as fresh by their old stamp: the next GetNodeState walks up again and meets the
// stale one. A node with no record has nothing to mark.
void KrzAnimEvaluator::InvalidateNode(const KrzNode* node) noexcept
{
    if (KrzAnimEvalNodeState* state = mState.FindNodeState(node)) {
        state->mValid = false;
        mState.NextNodeGeneration();
    }
}

// While GetNodeState evaluates a node it leaves that node's parent in mKnownParent, which saves
// asking the node again. A nested evaluation clears the pair when it ends, and this then falls
// back to GetParent.
KrzNode* KrzAnimEvaluator::ParentOf(KrzNode* node) const noexcept
{
    return node == mParentKnownFor ? mKnownParent : node->GetParent();
}

KrzAnimStack* KrzAnimEvaluator::GetCurrentStack() const noexcept
{
    KrzScene* scene = GetScene();
    return scene ? scene->GetCurrentAnimationStack() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Properties

const KrzAnimEvalPropertyState* KrzAnimEvaluator::GetPropertyValue(const KrzProperty& property,
                                                                   const KrzTimeValue& time, bool force) noexcept
{
    mState.Validate(time);
    KrzAnimEvalPropertyState* state = mState.GetPropertyState(property);
    if (!state) return nullptr;
    // A record without a value to fill is returned as it is, even with `force`.
    if ((!state->IsValid() || force) && state->GetValue()) EvaluatePropertyValue(*state, property, time);
    return state;
}

const KrzPropertyValue* KrzAnimEvaluator::GetPropertyValueHolder(const KrzProperty& property,
                                                                 const KrzTimeValue& time, bool force) noexcept
{
    if (!property.IsValid()) return nullptr;
    const KrzAnimEvalPropertyState* state = GetPropertyValue(property, time, force);
    return state ? state->GetValue() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Nodes

const KrzAnimEvalNodeState& KrzAnimEvaluator::GetNodeState(KrzNode* node, const KrzTimeValue& time, int pivotSet,
                                                           bool applyTarget, bool force) noexcept
{
    if (!node) return EmptyNodeState();
    // Folds anything but 1 to 0, so that requests for 0 and 5, say, share one record instead of
    // making it look stale to each other.
    pivotSet = pivotSet == 1 ? 1 : 0;
    mState.Validate(time);
    // Read after Validate, so that a generation changed there is the one compared and stamped
    // below.
    const std::uint64_t generation = mState.GetNodeGeneration();
    const auto fresh = [&](const KrzAnimEvalNodeState& state) {
        // The right settings are not enough: a record can answer for the request although an
        // ancestor has changed since, which only the generation stamp shows.
        return !state.mEvaluating && state.AnswersFor(pivotSet, applyTarget) && state.mGeneration == generation;
    };
    if (!force) {
        KrzAnimEvalNodeState* state = mState.FindNodeState(node);
        if (state && fresh(*state)) return *state;
    }
    // The chain from the node up to its root, walked without recursion: a stale ancestor makes
    // everything below it stale, and the chain is then computed top-down. An ancestor found up to
    // date since the last invalidation ends the walk (its own ancestors are too), and so does a
    // repeated node (raw links can loop). Short chains live on the stack and are checked for
    // repeats by reading them; longer ones go on in an array, checked through a set.
    constexpr int kScannedChain = 16;
    NodeSlot near[kScannedChain];
    KrzArray<NodeSlot> far;
    detail::KrzPointerSet seen;
    int count = 0;
    // Index 0 is the asked node and higher indexes lie nearer the root. Records from firstStale
    // down to 0 are computed, those above it are only stamped: with node 0, parent 1 and
    // grandparent 2, a stale parent gives 1, so the parent and then the node are computed.
    // Starting at 0 forces the asked node alone; -1 means nothing stale so far.
    int firstStale = force ? 0 : -1;
    for (KrzNode* current = node; current;) {
        KrzAnimEvalNodeState* state = mState.GetNodeState(current);
        if (!state) {
            if (current == node) return EmptyNodeState();
            break;
        }
        // A parent computed after the record below it (asked first after a change above) leaves
        // that record stale.
        const KrzAnimEvalNodeState* below = count == 0 ? nullptr : count <= kScannedChain ? near[count - 1].state : far[count - 1 - kScannedChain].state;
        // For example, a child computed as number 5 under a parent computed later as number 8
        // still answers for the request but was built on the old parent, so it counts as stale.
        // This runs before the fresh test, which could otherwise end the walk with the child
        // unmarked.
        if (below && !state->mEvaluating && state->AnswersFor(pivotSet, applyTarget) && state->mComputed > below->mComputed &&
            firstStale < count - 1)
            firstStale = count - 1;
        // The asked node is let through even when fresh, as it can be under `force`, since its
        // record is the result and must be in slot 0.
        if (count > 0 && fresh(*state)) break;
        bool repeated = false;
        if (count < kScannedChain) {
            for (int i = 0; i < count; ++i) repeated = repeated || near[i].node == current;
        } else {
            // The set is filled once, when the walk outgrows the 16 stack slots; from then on
            // Insert both tests and records a node.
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
        // The count only grows, so the last assignment marks the stale record nearest the root. A
        // record under evaluation is left to the call that is computing it.
        if (!state->mEvaluating && !state->AnswersFor(pivotSet, applyTarget)) firstStale = count;
        ++count;
        current = parent;
    }
    // Goes from the top of the chain down, so that a parent's record is settled before the node
    // below it is computed.
    for (int i = count - 1; i >= 0; --i) {
        const NodeSlot& entry = i < kScannedChain ? near[i] : far[i - kScannedChain];
        if (entry.state->mEvaluating) continue;
        if (i <= firstStale) {
            entry.state->mValid = false;
            entry.state->mPivotSet = pivotSet;
            entry.state->mApplyTarget = applyTarget;
            // If the evaluation asks for node states again, the flag makes those calls pass over
            // this record instead of computing it a second time.
            entry.state->mEvaluating = true;
            mParentKnownFor = entry.node;
            mKnownParent = entry.parent;
            EvaluateNodeTransform(*entry.state, entry.node, time, pivotSet, applyTarget);
            // Numbered after the evaluation, so that it ranks later than the ancestors it was
            // built on; the comparison in the walk relies on that order.
            entry.state->mComputed = mState.NextComputation();
            mParentKnownFor = nullptr;
            mKnownParent = nullptr;
            entry.state->mEvaluating = false;
        }
        // A record that still does not answer gets no stamp, so the next request tries to compute
        // it again.
        if (entry.state->AnswersFor(pivotSet, applyTarget)) entry.state->mGeneration = generation;
    }
    far.Free();
    return count ? *near[0].state : EmptyNodeState();
}

// Returns the parent's record directly when it is under evaluation, which stops a loop of links
// from recursing, or when it answers for the same settings at the state's current time. The
// generation is not compared here; other cases take the full walk of GetNodeState.
const KrzAnimEvalNodeState& KrzAnimEvaluator::GetParentState(KrzNode* parent, const KrzTimeValue& time, int pivotSet,
                                                             bool applyTarget) noexcept
{
    KrzAnimEvalNodeState* state = mState.FindNodeState(parent);
    if (state && (state->mEvaluating || (state->AnswersFor(pivotSet, applyTarget) && time.Get() == mState.GetTime().Get())))
        return *state;
    return GetNodeState(parent, time, pivotSet, applyTarget, false);
}

// The result refers to the node's cached record, or to the shared empty one for a null node, so a
// later evaluation can change what it reads; copy it to keep it. The same holds for the four
// getters below.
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

// ---------------------------------------------------------------------------------------------
// Local values from a global transform, and the local time span

void KrzAnimEvaluator::ComputeLocalTRSFromGlobal(KrzVector4& translation, KrzVector4& rotation, KrzVector4& scaling,
                                                 KrzNode* node, const KrzMatrix& global, const KrzTimeValue& time,
                                                 int pivotSet, bool applyTarget, bool force) noexcept
{
    // A null node leaves these values: no translation or rotation, and a scaling of 1.
    translation = KrzVector4(0.0, 0.0, 0.0, 0.0);
    rotation = KrzVector4(0.0, 0.0, 0.0, 0.0);
    scaling = KrzVector4(1.0, 1.0, 1.0, 0.0);
    if (!node) return;
    pivotSet = pivotSet == 1 ? 1 : 0;
    // Called for its effect on the records, not for its result. `force` reaches the node only; the
    // parent is asked without it.
    GetNodeState(node, time, pivotSet, applyTarget, force);
    KrzMatrix local = global;
    if (KrzNode* parent = node->GetParent()) {
        const KrzMatrix parentGlobal = GetNodeState(parent, time, pivotSet, applyTarget, false).mGlobalTransform;
        // A global matrix is the parent's times the local one, so the parent's inverse on the left
        // takes the parent out: a parent moved by 10 in X and a global position of 15 leave 5.
        local = parentGlobal.Inverse() * global;
    }
    KrzMatrix rotationMatrix;
    rotationMatrix.SetRotationPart(local.GetRotation());
    // Switches the node's transform data to pivot set 1 for the conversions below, and the last
    // line switches it to set 0; a return added in between would leave set 1 in place.
    if (pivotSet == 1) node->UpdateTransformDataFromPivotSet(1);
    const KrzNodeTransformData& data = node->GetTransformData();
    data.GetRotationVector(rotation, rotationMatrix, false);
    scaling = local.GetScaling();
    KrzMatrix scalingMatrix;
    scalingMatrix.SetScaling(scaling);
    // Comes last because removing the pivot offset needs the rotation and scaling found above.
    data.RemovePivotOffset(translation, local.GetTranslation(), rotationMatrix, scalingMatrix);
    if (pivotSet == 1) node->UpdateTransformDataFromPivotSet(0);
}

KrzTimeValue KrzAnimEvaluator::ClampToLocalTimeSpan(const KrzObject* object, const KrzTimeValue& time) noexcept
{
    KrzScene* scene = object ? object->GetScene() : nullptr;
    KrzAnimStack* stack = scene ? scene->GetCurrentAnimationStack() : nullptr;
    // Without an object, a scene or a current stack the answer is time 0, not the time passed in.
    if (!stack) return KrzTimeValue(0);
    const KrzTimeRange span = stack->GetLocalRange();
    // Both ends belong to the span: with 10 to 50, a time of 5 gives 10, 60 gives 50, and 50
    // stays.
    if (time < span.start) return span.start;
    if (time > span.stop) return span.stop;
    return time;
}

} // namespace krzsdk
