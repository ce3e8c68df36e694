// kiv::Utf8ToW and kiv::ToUtf8: text conversions between UTF-8 and wide strings. Stand-in for
// the Quv_Platform string utilities. Never fails: each malformed UTF-8 sequence (bad lead,
// stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short) becomes one
// U+FFFD and the rest is kept; a wide text with an invalid code point writes U+FFFD for it.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::wstring Utf8ToW(std::string_view text);
std::string ToUtf8(std::wstring_view text);

} // namespace kiv
