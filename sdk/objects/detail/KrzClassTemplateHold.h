// A share of a class's property template held by something other than an instance: the template
// stays built while the share is held, as it does while an instance lives, and goes with the last
// share or instance. For owners that know a class will be instanced again and again (an empty
// scene is made of the same few classes each time).
#pragma once

#include "objects/KrzClassInfo.h"

namespace krzsdk::detail {

// False (nothing held) when the class has no built template.
bool KrzHoldClassTemplate(KrzClassInfo classId) noexcept;
// Gives back a share taken by KrzHoldClassTemplate.
void KrzReleaseClassTemplate(KrzClassInfo classId) noexcept;

} // namespace krzsdk::detail
