// Locale-independent text helpers that stand in for the C runtime's case-insensitive compares,
// bounded formatting and reentrant tokenizer. Case folding and white space are plain ASCII, so
// orders built on these compares are the same on every machine and in every locale.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace krzsdk {

// ASCII only: bytes outside 'A'-'Z' / 'a'-'z' come back unchanged (any int is accepted).
int KrzAsciiToLower(int c) noexcept;
int KrzAsciiToUpper(int c) noexcept;
// True for blank, tab, line feed, vertical tab, form feed and carriage return.
bool KrzAsciiIsSpace(int c) noexcept;

// Compares bytes after folding 'A'-'Z' to lower case; returns the difference of the first unequal
// folded bytes (unsigned), so the sign orders and the value is not clamped. Null counts as "".
int KrzStrICmp(const char* a, const char* b) noexcept;
int KrzStrNICmp(const char* a, const char* b, std::size_t count) noexcept;

// printf-style formatting in the C locale into a buffer of `size` bytes. Never writes past the
// buffer, always terminates it when size > 0 and cuts a text that does not fit. Returns the length
// the full text has (so a result >= size means it was cut), or -1 on a format error.
int KrzFormatText(char* buffer, std::size_t size, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
int KrzFormatTextV(char* buffer, std::size_t size, const char* format, va_list args) noexcept
    __attribute__((format(printf, 3, 0)));

// Reentrant tokenizer: the first call passes the text (which it modifies), later calls pass null;
// `context` keeps the position. Returns the next run of bytes not in `delimiters`, or null.
char* KrzStrTok(char* text, const char* delimiters, char** context) noexcept;

} // namespace krzsdk
