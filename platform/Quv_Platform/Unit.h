// kiv::Unit: a unit of measure code of the host (validation ranges of typed inputs carry one);
// kiv::UnitCulture: the host's unit system.
// Stand-in for the host enumeration: codes only, no names or conversions.
#pragma once

namespace kiv {

enum Unit : int {};

// The unit system values are shown in (the host's metric, imperial and the like); codes only.
enum class UnitCulture : int {};

} // namespace kiv
