// Number conversions of the text encoding, independent of the process locale: "." is always the
// decimal point, whatever LC_NUMERIC says, and nothing here changes the locale. The integer forms
// follow the C conversions of a platform whose long is 32 bits wide (they saturate there), so a
// file reads the same everywhere. Inputs are NUL-terminated texts; null reads as "".
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

// atof: leading whitespace, sign, decimal or hexadecimal forms, "inf" and "nan"; 0 when nothing
// converts.
double KrzAsciiToDouble(const char* text) noexcept;
// strtol (base 10) with a 32-bit long: saturates at INT32_MIN and INT32_MAX.
std::int32_t KrzAsciiToLong32(const char* text) noexcept;
// strtoul (base 10) with a 32-bit unsigned long: a magnitude above UINT32_MAX gives UINT32_MAX;
// a leading "-" negates modulo 2^32.
std::uint32_t KrzAsciiToULong32(const char* text) noexcept;
// strtoll and strtoull (base 10), saturating the same way in 64 bits.
std::int64_t KrzAsciiToInt64(const char* text) noexcept;
std::uint64_t KrzAsciiToUInt64(const char* text) noexcept;

// printf forms in the "C" locale, written into `out` (at least 64 bytes) without a NUL; the
// number of characters written.
int KrzFormatDouble15g(char* out, double value) noexcept;   // "%.15g"
int KrzFormatFloat7g(char* out, float value) noexcept;      // "%.7g" of the widened value
// "%f" with its trailing zeros and then one trailing point removed (2.0 gives "2").
int KrzFormatFloatTrimmed(char* out, double value) noexcept;
int KrzFormatInt64(char* out, std::int64_t value) noexcept;
int KrzFormatUInt64(char* out, std::uint64_t value) noexcept;

} // namespace krzsdk::detail
