// qsv::IDesignPropertyUnits: the platform core's design-property unit types (the identifiers the
// asset library and its consumers pass for lengths).
#pragma once

#include <cstdint>

namespace qsv {

struct IDesignPropertyUnits {
    enum teType : std::int32_t {
        DUT_UNKNOWN = 0x1001,
        DUT_METERS = 0x2001,
        DUT_KILOMETERS = 0x2009,
        DUT_DECIMETERS = 0x200C,
        DUT_CENTIMETERS = 0x200D,
        DUT_MILLIMETERS = 0x200E,
        DUT_DECIMAL_INCHES = 0x2016,
        DUT_DECIMAL_FEET = 0x2017,
        DUT_YARDS = 0x201D,
        DUT_MILES = 0x2021,
    };
};

} // namespace qsv
