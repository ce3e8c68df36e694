// Text parsers for scalar property values, independent of the process locale. Each reads the
// whole text: leading and trailing blanks are allowed, anything else after the number, a text
// without a number and a value outside the destination's range are refused. On success the
// destination is written and true returned; on failure it is left untouched.
#pragma once

#include "foundation/KrzHalfFloat.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

// Decimal or hexadecimal floating text, "inf" and "nan" included; refuses values beyond the
// double range.
bool KrzParseDouble(double& destination, const KrzString& text) noexcept;

// True exactly for the text "true" (byte comparison); every other text gives false. Never fails.
bool KrzParseBool(bool& destination, const KrzString& text) noexcept;

// Decimal integers with an optional sign, checked against the destination's range.
bool KrzParseInt(std::int32_t& destination, const KrzString& text) noexcept;
bool KrzParseInt8(std::int8_t& destination, const KrzString& text) noexcept;
bool KrzParseUInt8(std::uint8_t& destination, const KrzString& text) noexcept;
bool KrzParseInt16(std::int16_t& destination, const KrzString& text) noexcept;
bool KrzParseUInt16(std::uint16_t& destination, const KrzString& text) noexcept;
bool KrzParseInt64(std::int64_t& destination, const KrzString& text) noexcept;

// Unsigned 32- and 64-bit decimals. Older files wrote unsigned values of the upper half of the
// range as negative numbers, so a negative text down to -2^31 (-2^63 for 64 bits) is read as
// the same bits; anything beyond is refused.
bool KrzParseUInt32(std::uint32_t& destination, const KrzString& text) noexcept;
bool KrzParseUInt64(std::uint64_t& destination, const KrzString& text) noexcept;

// A double narrowed to float, then to a half float (truncating, see KrzHalfFloat).
bool KrzParseHalfFloat(KrzHalfFloat& destination, const KrzString& text) noexcept;

} // namespace krzsdk
