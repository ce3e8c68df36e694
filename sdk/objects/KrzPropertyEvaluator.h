// KrzPropertyEvaluator: what the object model asks of an animation evaluator, which implements
// it. A property evaluates through the evaluator its owner link names; the manager resets and
// tracks its default evaluator through this interface too. KrzAnimEvalPropertyState is the
// per-property record an evaluator hands back; it stays valid until the evaluator's next reset.
#pragma once

#include <atomic>
#include <cstdint>

namespace krzsdk {

class KrzAnimEvaluator;
class KrzObject;
class KrzProperty;
class KrzPropertyValue;
class KrzTimeValue;

// The evaluation state of one property: whether it is valid for the evaluator's time, and its
// value holder (of the property's type; null for an invalid property or when memory is short).
class KrzAnimEvalPropertyState {
public:
    bool IsValid() const noexcept { return mValid; }
    void SetValid(bool valid) noexcept { mValid = valid; }
    const KrzPropertyValue* GetValue() const noexcept { return mValue; }
    KrzPropertyValue* GetValue() noexcept { return mValue; }

private:
    friend class KrzAnimEvalState;
    bool mValid = false;
    KrzPropertyValue* mValue = nullptr;
};
using KrzPropertyEvaluationState = KrzAnimEvalPropertyState;
using KrzPropertyEvaluationRecord = KrzAnimEvalPropertyState;

class KrzPropertyEvaluator {
public:
    // Forgets every evaluation state.
    virtual void ResetState() noexcept = 0;
    // The property's state at the time, evaluated anew when not valid or when forced; null only
    // when memory is short.
    virtual const KrzPropertyEvaluationState* GetPropertyValue(const KrzProperty& property, const KrzTimeValue& time,
                                                               bool force) noexcept = 0;
    // The same evaluator as the registered object it is, and as the animation class the public
    // getters hand out.
    virtual KrzObject* GetEvaluatorObject() noexcept = 0;
    virtual KrzAnimEvaluator* GetAnimEvaluator() noexcept = 0;
    // The property was written: a value cached for it is computed again on the next query. Writes
    // call it only while some evaluation state holds a property record (nothing to forget otherwise).
    virtual void PropertyWritten(const KrzProperty& property) noexcept = 0;

protected:
    KrzPropertyEvaluator() noexcept = default;
    KrzPropertyEvaluator(const KrzPropertyEvaluator&) = default;
    KrzPropertyEvaluator& operator=(const KrzPropertyEvaluator&) = default;
    ~KrzPropertyEvaluator() = default;
};

namespace detail {
// The evaluation states in the process that hold at least one property record.
extern std::atomic<std::uint32_t> gPropertyRecordHolders;
} // namespace detail

// Whether any evaluation state anywhere holds a property record. While none does, a written value
// has nothing cached to mark out of date, and the write need not look for its owner's evaluator.
inline bool KrzAnyPropertyRecordsHeld() noexcept
{
    return detail::gPropertyRecordHolders.load(std::memory_order_relaxed) != 0;
}

} // namespace krzsdk
