// KrzTypeConvert: the one conversion table between property type codes, under every typed
// property read and write. A supported pair writes the destination and returns true; any other
// pair (and a failed parse or allocation) returns false and leaves the destination untouched.
// Numeric pairs never allocate. Text forms are locale-independent ("." decimal point).
#pragma once

#include "foundation/KrzString.h"
#include "foundation/KrzTypeCode.h"

namespace krzsdk {

// destination must hold a constructed value of destinationType (strings, blobs, distances and
// date-times are assigned through their own operations); source a value of sourceType. Enum and
// StringList convert exactly like Integer. Float and double values convert to integers by
// truncation toward zero, clamped to the destination's range (NaN gives 0). Integers convert to
// text with all their digits, vectors and the matrix with every component ("%f", joined by ",").
bool KrzTypeConvert(void* destination, KrzTypeCode destinationType, const void* source,
                    KrzTypeCode sourceType) noexcept;

// Reads a value of the given code from text: the integer types, Bool, Enum, StringList and
// Number through the KrzParse* parsers, KString as a copy, Blob as the text's bytes, DateTime
// through KrzDateTime::FromString. False, destination untouched, for other codes and bad text.
bool KrzTypeFromText(void* destination, KrzTypeCode destinationType, const KrzString& text) noexcept;

} // namespace krzsdk
