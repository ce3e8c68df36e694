// kiv::Utf8ToW and kiv::ToUtf8: text conversions between UTF-8 and wide strings. Stand-in for
// the Quv_Platform string utilities. Never fails: each malformed UTF-8 sequence (bad lead,
// stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short) becomes one
// U+FFFD and the rest is kept; a wide text with an invalid code point writes U+FFFD for it.
#pragma once

#include "Quv_Platform/Color.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

std::wstring Utf8ToW(std::string_view text);
std::string ToUtf8(std::wstring_view text);

// kiv::StringUtils: small wide-text helpers of the host's string utilities.
namespace StringUtils {

// `value` in decimal, padded on the left with `fill` to at least `width` characters (a '0' fill
// goes after the sign).
std::wstring Int2String(long long value, int width = 0, wchar_t fill = L' ');
// `text` with every occurrence of `from` replaced by `to`, left to right; an empty `from` changes
// nothing.
std::wstring Replace(const std::wstring& text, const std::wstring& from, const std::wstring& to);
// Whether `text` holds `part` (ASCII letters compared case-insensitively when `ignoreCase`); an
// empty part is always held.
bool Contains(const std::wstring& text, const std::wstring& part, bool ignoreCase);
// `text` without its trailing white space.
std::wstring TrimRight(const std::wstring& text);

// A new random identifier in the 8-4-4-4-12 hexadecimal form (version 4 layout, lower case).
std::wstring CreateGuid();

// Decides about one token: answers whether to keep it; clearing `keepGoing` ends the split after it.
using SplitCallback = std::function<bool(const std::string& token, bool& keepGoing)>;
// Cuts `text` at every character of `delimiters` (empty tokens included, in order) and keeps the
// tokens the callback accepts; an empty callback keeps every token. No delimiters: one token.
std::vector<std::string> Split(const std::string& text, const std::string& delimiters, const SplitCallback& callback);

// "#RRGGBB" or "#RRGGBBAA" (hexadecimal, alpha 255 when absent) or "R,G,B" / "R,G,B,A" (decimal
// 0-255, blanks around the numbers allowed). False, `color` unchanged, for anything else.
bool String2Color(const std::wstring& text, kiv::Color& color);

} // namespace StringUtils

} // namespace kiv
