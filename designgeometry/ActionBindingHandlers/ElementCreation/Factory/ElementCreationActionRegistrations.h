// One flag per built-in creation action: its source file sets it from a static initialiser that
// registers the action with the factory. The factory refers to every flag, so that a link
// against the static library keeps each action's file and runs its registration.
#pragma once

namespace kiv::DesignGeometry::ActionRegistrations {

extern const bool FloatLineActionRegistered;
extern const bool FixedLineActionRegistered;

} // namespace kiv::DesignGeometry::ActionRegistrations
