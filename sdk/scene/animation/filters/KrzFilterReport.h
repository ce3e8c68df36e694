// Small helpers the filter sources share: reporting into an optional status, and a rotation
// order taken as given (spheric XYZ included).
#pragma once

#include "foundation/KrzStatus.h"
#include "foundation/math/KrzRotationOrder.h"

namespace krzsdk::filterdetail {

inline void Report(KrzStatus* status, const char* message) noexcept
{
    if (status) status->SetCode(KrzStatusCode::UnknownError, "%s", message);
}

inline KrzRotationOrder Order(int order) noexcept
{
    KrzRotationOrder r;
    r.SetOrderUnchecked(order);
    return r;
}

} // namespace krzsdk::filterdetail
