// KrzDateTime: a calendar date and time of day to the millisecond. A value is valid when every
// field lies in its range (the day is not checked against the month); setters that would make
// it invalid clear it instead. Text form "DD/MM/YYYY hh:mm:ss.mmm", empty for an invalid value.
#pragma once

#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzDateTime {
public:
    KrzDateTime() noexcept = default;  // cleared (invalid)
    // Cleared when any value is out of range (day 1-31, month 1-12, year 0-32767, hour 0-23,
    // minute 0-59, second 0-59, millisecond 0-999).
    KrzDateTime(int day, int month, int year, int hour, int minute, int second, int millisecond) noexcept;

    void Clear() noexcept;
    bool IsValid() const noexcept;

    // Stores the given fields; clears the whole value when the result is invalid.
    void SetDate(int day, int month, int year) noexcept;
    void SetTime(int hour, int minute, int second, int millisecond) noexcept;

    // Current date and time of the system clock in UTC, to the millisecond.
    static KrzDateTime Now() noexcept;

    KrzString ToString() const noexcept;
    // Reads the text form (leading blanks before each number allowed, each number at most its
    // width, five digits for the year, text after the milliseconds ignored). False, value unchanged, for a null text, a
    // missing field or a field out of range.
    bool FromString(const char* text) noexcept;

    bool operator==(const KrzDateTime& other) const noexcept;
    bool operator!=(const KrzDateTime& other) const noexcept { return !(*this == other); }

private:
    std::uint16_t mMillisecond = 0;
    std::int16_t mYear = 0;
    std::uint8_t mMonth = 0;
    std::uint8_t mDay = 0;
    std::uint8_t mHour = 0;
    std::uint8_t mMinute = 0;
    std::uint8_t mSecond = 0;
};

static_assert(sizeof(KrzDateTime) == 10);

} // namespace krzsdk
