// Character classes, case mapping, conversions between 8-bit text (C runtime locale or UTF-8) and
// UTF-16 (char16_t), and length-limited printf-style formatting into caller buffers. Every
// classification and case function has an 8-bit and a 16-bit form of one name; the 16-bit forms
// count nine letter-like code points as letters. Results follow the process's current C locale.
// Nothing here allocates except OvFormatWide (a copy of its format) and throws nothing.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace krzsdk {

// 8-bit forms: the byte as 0-255 through the C runtime's is... functions.
bool OvIsAscii(unsigned char c) noexcept;
bool OvIsUpper(unsigned char c) noexcept;
bool OvIsLower(unsigned char c) noexcept;
bool OvIsDigit(unsigned char c) noexcept;
bool OvIsHexDigit(unsigned char c) noexcept;
bool OvIsSpace(unsigned char c) noexcept;
bool OvIsCntrl(unsigned char c) noexcept;
bool OvIsAlnum(unsigned char c) noexcept;
bool OvIsAlpha(unsigned char c) noexcept;  // alnum and not digit
bool OvIsPunct(unsigned char c) noexcept;
bool OvIsPrint(unsigned char c) noexcept;
bool OvIsGraph(unsigned char c) noexcept;
bool OvIsLineBreak(unsigned char c) noexcept;  // line feed or carriage return, a control character
bool OvIsTab(unsigned char c) noexcept;        // the tab, when it is a control character
bool OvIsExtraLetter(unsigned char c) noexcept;  // always false
unsigned char OvToLower(unsigned char c) noexcept;
unsigned char OvToUpper(unsigned char c) noexcept;

// 16-bit forms: the C runtime's isw... functions, plus the extra letters where stated.
bool OvIsAscii(char16_t c) noexcept;
bool OvIsUpper(char16_t c) noexcept;
bool OvIsLower(char16_t c) noexcept;
bool OvIsDigit(char16_t c) noexcept;
bool OvIsHexDigit(char16_t c) noexcept;
bool OvIsSpace(char16_t c) noexcept;
bool OvIsCntrl(char16_t c) noexcept;
bool OvIsAlnum(char16_t c) noexcept;  // or an extra letter
bool OvIsAlpha(char16_t c) noexcept;  // (alnum or extra letter) and not digit
bool OvIsPunct(char16_t c) noexcept;  // and not an extra letter
bool OvIsPrint(char16_t c) noexcept;  // false for a tab that is a control character; or extra letter
bool OvIsGraph(char16_t c) noexcept;  // or an extra letter
bool OvIsLineBreak(char16_t c) noexcept;
bool OvIsTab(char16_t c) noexcept;
bool OvIsExtraLetter(char16_t c) noexcept;  // U+2103, U+3005, U+309B-U+309E, U+30FC-U+30FE
char16_t OvToLower(char16_t c) noexcept;
char16_t OvToUpper(char16_t c) noexcept;

// The replacement character of each width ("?"), used by the lossy locale conversions.
char OvNarrowReplacement() noexcept;
char16_t OvWideReplacement() noexcept;

// 3 when `text` is not null, `byteCount` is at least 3 or -1 (NUL-terminated), and the text begins
// with the UTF-8 byte-order mark EF BB BF; else 0.
int OvUtf8BomLength(const char* text, long long byteCount) noexcept;

// Locale text to UTF-16. The whole NUL-terminated text is counted (byteCount stands in for the
// count when the runtime rejects the text). Without a destination: the count. A count not below
// `capacity` gives 0. Bytes the locale rejects become OvWideReplacement(). The destination is
// NUL-terminated; the result excludes the terminator.
std::size_t OvLocaleToWide(const char* text, long long byteCount, char16_t* destination,
                           std::size_t capacity) noexcept;

// UTF-16 to locale text; `characterCount` is ignored (the whole NUL-terminated text is converted).
// Without a destination: the byte count (the wide character count when the locale cannot represent
// the text). A count not below `size` gives 0. Characters the locale cannot represent become
// OvNarrowReplacement() and clear *lossless.
std::size_t OvWideToLocale(const char16_t* text, long long characterCount, char* destination,
                           std::size_t size, bool* lossless = nullptr) noexcept;

// UTF-8 to UTF-16: `byteCount` bytes, or -1 for the NUL-terminated text with its NUL counted. A
// leading byte-order mark is skipped unless keepMark. Without a destination: the unit count; a
// capacity below the count gives 0. No terminator is added beyond what the count includes. Invalid
// bytes become U+FFFD.
std::size_t OvUtf8ToWide(const char* text, long long byteCount, char16_t* destination,
                         std::size_t capacity, bool keepMark = false) noexcept;

// UTF-16 to UTF-8: `characterCount` units, or -1 for the NUL-terminated text with its NUL counted.
// Without a destination: the byte count; a size below it gives 0. Unpaired surrogates become U+FFFD.
std::size_t OvWideToUtf8(const char16_t* text, long long characterCount, char* destination,
                         std::size_t size) noexcept;

// std::mbstowcs(destination, text, capacity), straight through.
std::size_t OvMbsToWcs(wchar_t* destination, const char* text, std::size_t capacity) noexcept;

// printf-style formatting into `buffer` of `size` characters: the formatted length when it is
// below size - 1, else -1 (a text of exactly size - 1 characters does not fit; nor does a formatter
// error). The buffer is always NUL-terminated when size > 0.
int OvFormatText(char* buffer, std::size_t size, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
int OvFormatTextV(char* buffer, std::size_t size, const char* format, va_list arguments) noexcept;

// The wide form. In the format %s and %c take 8-bit arguments (char*, char) and %S and %C wide
// ones (char16_t*, char16_t); %ls, %ws and %lc are wide and %hs and %hc 8-bit whatever the letter.
// 8-bit text arguments are taken in the locale encoding. %n is refused (-1).
int OvFormatWide(char16_t* buffer, std::size_t size, const char16_t* format, ...) noexcept;
int OvFormatWideV(char16_t* buffer, std::size_t size, const char16_t* format, va_list arguments) noexcept;

// The letter exchange of wide formats, in place: after each "%" (not "%%"), an optional "-",
// digits, an optional "." and digits are skipped; an s, S, c or C reached is exchanged (s with S,
// c with C). Any other flag or a length modifier stops the skipping and leaves the letter alone.
void OvExchangeFormatLetters(char16_t* format) noexcept;

// The formatters behind the two above without the fit rule: the length the whole text needs
// (written as far as `size` allows, NUL-terminated when size > 0), or -1 for a formatter error.
long long OvFormatTextCountV(char* buffer, std::size_t size, const char* format, va_list arguments) noexcept;
long long OvFormatWideCountV(char16_t* buffer, std::size_t size, const char16_t* format,
                             va_list arguments) noexcept;

} // namespace krzsdk
