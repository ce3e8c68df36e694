// kiv::Unit: a unit of measure code of the host (validation ranges of typed inputs carry one).
// Stand-in for the host enumeration: codes only, no names or conversions.
#pragma once

namespace kiv {

enum Unit : int {};

} // namespace kiv
