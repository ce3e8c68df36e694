// kiv::UnitType: the unit in which a presented or typed value is shown (2 distance, 4 station,
// 6 area, 12 angle in degrees).
#pragma once

namespace kiv {

enum class UnitType : int {
    Length = 2,
    Station = 4,
    Area = 6,
    Angle = 12,
};

} // namespace kiv
