// KrzAnimEvaluator: answers the value of a property at a time and keeps one evaluation record per
// property, so the value holder it returns stays valid until the next reset. This is the part the
// object model relies on: a property that no curve animates evaluates to its own value. Evaluators
// are registered objects; KrzAnimEvalClassic is the one the manager creates as its default.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzTime.h"
#include "objects/KrzObject.h"
#include "objects/KrzPropertyRef.h"

namespace krzsdk {

class KrzProperty;
class KrzPropertyValue;
class KrzAnimCurveNode;
class KrzAnimLayer;

// The evaluation state of one property: whether it is valid for the evaluator's time, and its
// value holder (of the property's type; null for an invalid property or when memory is short).
class KrzPropertyEvaluationState {
public:
    bool IsValid() const noexcept { return mValid; }
    const KrzPropertyValue* GetValue() const noexcept { return mValue; }

private:
    friend class KrzAnimEvaluator;
    bool mValid = false;
    KrzPropertyValue* mValue = nullptr;
};

class KrzAnimEvaluator : public KrzObject {
public:
    static KrzClassInfo ClassId;
    KrzClassInfo GetClassInfo() const noexcept override { return ClassId; }
    KrzAnimEvaluator(const KrzAnimEvaluator&) = delete;
    KrzAnimEvaluator& operator=(const KrzAnimEvaluator&) = delete;

    // Forgets every evaluation state.
    virtual void ResetState() noexcept;
    // The curve node animating the property in the layer; null when none.
    virtual KrzAnimCurveNode* GetPropertyCurveNode(const KrzProperty& property, KrzAnimLayer* layer) noexcept;
    // The property's state at the time, evaluated anew when not valid or when forced; null only
    // when memory is short.
    virtual const KrzPropertyEvaluationState* GetPropertyValue(const KrzProperty& property, const KrzTimeValue& time,
                                                               bool force) noexcept;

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

    KrzArray<StateSlot> mStates;  // sorted by property handle
    KrzTimeValue mTime{KrzTimeValue::InfiniteTicks};
};

class KrzAnimEvalClassic : public KrzAnimEvaluator {
    KRZ_OBJECT_CLASS(KrzAnimEvalClassic, KrzAnimEvaluator)
};

} // namespace krzsdk
