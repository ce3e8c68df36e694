// Animation evaluator, curve-less part: states are kept in an array, found through a hash of the
// property handle.
#include "scene/animation/KrzAnimEvaluator.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzProperty.h"
#include "objects/KrzPropertyTable.h"
#include "objects/KrzPropertyValue.h"

#include <cstdint>
#include <new>

namespace krzsdk {

KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzAnimEvaluator)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimEvalClassic)

namespace {

std::uint32_t HashHandle(const KrzPropertyRef& property) noexcept
{
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(property.GetTable()) ^
                              (static_cast<std::uint64_t>(static_cast<std::uint32_t>(property.GetId())) << 3);
    return static_cast<std::uint32_t>((key * 0x9e3779b97f4a7c15ull) >> 32);
}

} // namespace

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
    KrzFreeIfSet(mStateIndex);
    mStateIndex = nullptr;
    mStateIndexCapacity = 0;
    mTime = KrzTimeValue(KrzTimeValue::InfiniteTicks);
}

KrzAnimCurveNode* KrzAnimEvaluator::GetPropertyCurveNode(const KrzProperty&, KrzAnimLayer*) noexcept
{
    return nullptr;
}

KrzPropertyEvaluationState* KrzAnimEvaluator::FindOrCreateState(const KrzPropertyRef& property) noexcept
{
    std::uint32_t mask = mStateIndexCapacity - 1;
    std::uint32_t position = HashHandle(property) & mask;
    if (mStateIndexCapacity != 0) {
        for (; mStateIndex[position] != 0; position = (position + 1) & mask) {
            const StateSlot& slot = mStates[mStateIndex[position] - 1];
            if (slot.property == property) return slot.state;
        }
    }
    // Grown at three quarters full; the slot is found again in the grown index.
    const std::uint32_t needed = static_cast<std::uint32_t>(mStates.GetCount()) + 1;
    if (needed * 4 > mStateIndexCapacity * 3) {
        if (mStateIndexCapacity > 0x3fffffffu) return nullptr;
        const std::uint32_t capacity = mStateIndexCapacity ? mStateIndexCapacity * 2 : 64;
        auto* index = static_cast<std::int32_t*>(KrzCalloc(capacity, sizeof(std::int32_t)));
        if (!index) return nullptr;
        for (int i = 0; i < mStates.GetCount(); ++i) {
            std::uint32_t at = HashHandle(mStates[i].property) & (capacity - 1);
            while (index[at] != 0) at = (at + 1) & (capacity - 1);
            index[at] = i + 1;
        }
        KrzFreeIfSet(mStateIndex);
        mStateIndex = index;
        mStateIndexCapacity = capacity;
        mask = capacity - 1;
        position = HashHandle(property) & mask;
        while (mStateIndex[position] != 0) position = (position + 1) & mask;
    }

    void* memory = KrzMalloc(sizeof(KrzPropertyEvaluationState));
    if (!memory) return nullptr;
    auto* state = new (memory) KrzPropertyEvaluationState();
    if (property.IsValid()) state->mValue = KrzPropertyValue::Create(nullptr, property.GetType());
    if (mStates.Add(StateSlot{property, state}) < 0) {
        KrzPropertyValue::Destroy(state->mValue);
        state->~KrzPropertyEvaluationState();
        KrzFree(memory);
        return nullptr;
    }
    mStateIndex[position] = mStates.GetCount();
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
