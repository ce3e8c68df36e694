// Animation evaluator, curve-less part: states are kept in an array sorted by property handle.
#include "scene/animation/KrzAnimEvaluator.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzPropertyValue.h"

#include <new>

namespace krzsdk {

KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzAnimEvaluator)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimEvalClassic)

KrzAnimEvaluator::~KrzAnimEvaluator()
{
    KrzAnimEvaluator::ResetState();
    mStates.Free();
}

void KrzAnimEvaluator::ResetState() noexcept
{
    for (int i = 0; i < mStates.GetCount(); ++i) {
        KrzPropertyEvaluationState* state = mStates[i].state;
        KrzPropertyValue::Destroy(state->mValue);
        state->~KrzPropertyEvaluationState();
        KrzFree(state);
    }
    mStates.Free();
    mTime = KrzTimeValue(KrzTimeValue::InfiniteTicks);
}

KrzAnimCurveNode* KrzAnimEvaluator::GetPropertyCurveNode(const KrzProperty&, KrzAnimLayer*) noexcept
{
    return nullptr;
}

KrzPropertyEvaluationState* KrzAnimEvaluator::FindOrCreateState(const KrzPropertyRef& property) noexcept
{
    int low = 0;
    int high = mStates.GetCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (mStates[middle].property < property) low = middle + 1;
        else high = middle;
    }
    if (low < mStates.GetCount() && mStates[low].property == property) return mStates[low].state;

    void* memory = KrzMalloc(sizeof(KrzPropertyEvaluationState));
    if (!memory) return nullptr;
    auto* state = new (memory) KrzPropertyEvaluationState();
    if (property.IsValid()) state->mValue = KrzPropertyValue::Create(nullptr, property.GetType());
    if (mStates.InsertAt(low, StateSlot{property, state}) < 0) {
        KrzPropertyValue::Destroy(state->mValue);
        state->~KrzPropertyEvaluationState();
        KrzFree(memory);
        return nullptr;
    }
    return state;
}

const KrzPropertyEvaluationState* KrzAnimEvaluator::GetPropertyValue(const KrzProperty& property,
                                                                     const KrzTimeValue& time, bool force) noexcept
{
    if (time.Get() != mTime.Get()) {
        mTime = time;
        for (int i = 0; i < mStates.GetCount(); ++i) mStates[i].state->mValid = false;
    }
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
