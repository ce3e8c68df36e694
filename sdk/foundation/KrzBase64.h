// KrzBase64: a stateless Base64 codec with the standard alphabet, "=" padding and no line breaks.
// Sizes are checked in 64-bit arithmetic before any byte is written; every failure is -1 and
// nothing is reported elsewhere. Safe for untrusted text: decoding never writes past `capacity`.
#pragma once

#include "foundation/KrzString.h"

namespace krzsdk {

class KrzBase64 {
public:
    // Encodes `size` bytes into `output` (no NUL written). Needs capacity >= 4 and
    // >= (size * 4 + 8) / 3. Returns the characters written, 0 for no input, -1 on failure
    // (null data with a non-zero size, too small or null output).
    int Encode(const void* data, int size, char* output, int capacity) const noexcept;

    // As Encode, with the text put in `out`. Null data with size 0 empties `out` and gives 0; null
    // data with another size gives -1 and leaves `out` alone; any other result of 0 or less empties it.
    int EncodeToString(const void* data, int size, KrzString& out) const noexcept;

    // Decodes `length` characters (a multiple of 4) up to the first "="; needs capacity >=
    // length * 3 / 4. Returns the bytes written, 0 for length < 1, -1 on failure. A character
    // outside the alphabet gives -1 with the bytes before it already written.
    int Decode(const char* text, int length, void* output, int capacity) const noexcept;

    // Decode of a NUL-terminated text (null counts as the empty text).
    int DecodeString(const char* text, void* output, int capacity) const noexcept;

    KrzString GetAlphabet() const noexcept;
};

} // namespace krzsdk
