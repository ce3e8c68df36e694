// Class template shares held outside the instances.
#include "objects/detail/KrzClassTemplateHold.h"

#include "objects/KrzPropertyRef.h"
#include "objects/detail/KrzDeclarationTrace.h"

namespace krzsdk::detail {

bool KrzHoldClassTemplate(KrzClassInfo classId) noexcept
{
    const KrzPropertyRef* root = classId.GetRootProperty();
    if (!root || !root->IsValid()) return false;
    classId.IncreaseInstanceCount();
    return true;
}

void KrzReleaseClassTemplate(KrzClassInfo classId) noexcept
{
    // As the last instance's release does: the template and its declaration trace go together.
    if (classId.DecreaseInstanceCount() > 0) return;
    if (KrzPropertyRef* root = classId.GetRootProperty()) {
        if (root->IsValid()) root->Destroy();
        *root = KrzPropertyRef();
    }
    if (KrzClassRecord* record = classId.GetRecord()) KrzFreeDeclarationTrace(*record);
}

} // namespace krzsdk::detail
