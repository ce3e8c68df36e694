// kiv::VerticalUtils::IsAssociatedWithConstrainedDefinition: whether a stored object belongs to a
// constrained definition, and which. Stand-in for the Quv_VerticalUtils module reading the
// associations that kiv::Database keeps.
#pragma once

#include "Quv_Data/ObjectInfo.h"

namespace kiv::VerticalUtils {

// On true, `definition` describes the definition (same database). False, leaving `definition`
// unchanged, when the object has no database or no association.
bool IsAssociatedWithConstrainedDefinition(const ObjectInfo& object, ObjectInfo& definition);

} // namespace kiv::VerticalUtils
