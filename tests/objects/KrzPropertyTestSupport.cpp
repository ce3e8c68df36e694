/*
 * Defines the owner link through which the property layer reaches a PropertyOwnerDouble: each
 * callback casts the object pointer back to the double, then reads its switches or logs the
 * notification.
 */
#include "KrzPropertyTestSupport.h"

#include "objects/KrzPropertyEvaluator.h"

namespace krztest {

const krzsdk::KrzPropertyOwnerLink PropertyOwnerDouble::kLink = {
    [](const krzsdk::KrzObject* owner) { return From(owner)->constructed; },
    [](krzsdk::KrzObject* owner, int code, const krzsdk::KrzProperty& property) {
        PropertyOwnerDouble* self = From(owner);
        // Logged before the answer is decided, so a refused notification appears in the list too.
        self->notifications.push_back({code, property.GetHandle()});
        // As the manager's link does: the owner's evaluator computes a written value again.
        if (code == 1 && self->evaluator) self->evaluator->PropertyWritten(property);
        if (code == 1) return self->answerToWritten;
        // The range check keeps other codes, which are accepted, from indexing past the three
        // refuse switches.
        return !(code >= 0 && code <= 2 && self->refuse[code]);
    },
    [](const krzsdk::KrzObject* owner) { return From(owner)->name.c_str(); },
    [](krzsdk::KrzObject* owner) { return From(owner)->RootRef(); },
    [](krzsdk::KrzObject* owner) { return From(owner)->evaluator; },
};

} // namespace krztest
