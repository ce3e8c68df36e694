// KrzAnimEvaluator: answers the value of a property at a time and keeps one evaluation record per
// property, so the value holder it returns stays valid until the next reset. This is the part the
// object model relies on (objects/KrzPropertyEvaluator.h): a property that no curve animates
// evaluates to its own value. Evaluators are registered objects; KrzAnimEvalClassic is the one the
// manager creates as its default.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "objects/KrzObject.h"
#include "objects/KrzPropertyEvaluator.h"
#include "objects/KrzPropertyRef.h"

namespace krzsdk {

class KrzProperty;
class KrzPropertyValue;
class KrzAnimCurveNode;
class KrzAnimLayer;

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

protected:
    KrzAnimEvaluator(KrzManager* manager, const char* name) noexcept : KrzObject(manager, name) {}
    ~KrzAnimEvaluator() override;

private:
    struct StateSlot {
        KrzPropertyRef property;
        KrzPropertyEvaluationState* state;
    };
    KrzPropertyEvaluationState* FindOrCreateState(const KrzPropertyRef& property) noexcept;

    KrzArray<StateSlot> mStates;  // in creation order
    // Open-addressing hash from property handle to 1 + its index in mStates (0: empty slot).
    std::int32_t* mStateIndex = nullptr;
    std::uint32_t mStateIndexCapacity = 0;  // zero or a power of two
    KrzTimeValue mTime{KrzTimeValue::InfiniteTicks};
};

class KrzAnimEvalClassic : public KrzAnimEvaluator {
    KRZ_OBJECT_CLASS(KrzAnimEvalClassic, KrzAnimEvaluator)
};

} // namespace krzsdk
