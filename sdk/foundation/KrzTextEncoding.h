// Converters between UTF-8, UTF-16 (char16_t) and the ANSI code page, which is UTF-8 on this
// system. Each sets the output pointer to null first, allocates the result through KrzMalloc (the
// caller frees it with KrzFree) and optionally reports the size given in the table below.
#pragma once

#include <cstddef>

namespace krzsdk {

// A null input leaves the output null and the size untouched; an allocation failure leaves the
// output null. Invalid sequences become U+FFFD and are not reported. The buffers have fixed sizes:
//   KrzUtf8ToWide  (strlen + 1) units, zero-filled      size = strlen + 1 (units)
//   KrzWideToUtf8  8 x units + 8 bytes                  size = 8 x units + 8
//   KrzWideToAnsi  2 x units + 2 bytes                  size = 2 x units + 2
//   KrzAnsiToWide  (strlen + 1) units                   size = strlen + 1 (units)
//   KrzAnsiToUtf8  exact                                size = exact byte count with terminator
//   KrzUtf8ToAnsi  strlen + 1 bytes                     size = strlen + 1
// Where a fixed buffer is too small for the text (characters of three UTF-8 bytes in the 2-bytes-
// per-unit ANSI buffer, or invalid input that grows) the text is cut at a character boundary; the
// result is always terminated.
void KrzUtf8ToWide(const char* input, char16_t*& output, std::size_t* size = nullptr) noexcept;
void KrzWideToUtf8(const char16_t* input, char*& output, std::size_t* size = nullptr) noexcept;
void KrzWideToAnsi(const char16_t* input, char*& output, std::size_t* size = nullptr) noexcept;
void KrzAnsiToWide(const char* input, char16_t*& output, std::size_t* size = nullptr) noexcept;
void KrzAnsiToUtf8(const char* input, char*& output, std::size_t* size = nullptr) noexcept;
void KrzUtf8ToAnsi(const char* input, char*& output, std::size_t* size = nullptr) noexcept;

// Counted forms: exactly `bytes` (or `units`) of input, NULs included, without a terminator, into
// a caller buffer that holds the result (at most one unit per byte, at most 3 bytes per unit); a
// null output only counts. The same replacement rules as above. A null input gives 0.
std::size_t KrzUtf8ToUtf16Counted(const char* input, std::size_t bytes, char16_t* output) noexcept;
std::size_t KrzUtf16ToUtf8Counted(const char16_t* input, std::size_t units, char* output) noexcept;

// Decodes the UTF-8 sequence at `p` (NUL-terminated text) into `out`: invalid input gives U+FFFD
// for its longest valid prefix (at least one byte); overlong forms, surrogates and values above
// U+10FFFF are invalid. Returns the bytes consumed (at least 1; the NUL reads as U+0000).
std::size_t KrzDecodeUtf8(const unsigned char* p, char32_t& out) noexcept;

} // namespace krzsdk
